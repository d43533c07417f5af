#!/usr/bin/env bash
# Checks what scripts/release.sh made in build/release/, without installing
# anything of it on this machine:
#   - the package's control fields and file list (dpkg-deb --field/--contents):
#     executables in /usr/bin, each with its manual page, the Dawn library in
#     /usr/lib/qorm, desktop entry, icon, MIME types, copyright, notices;
#   - lintian reports no error (warnings are printed, not fatal);
#   - the executables unpacked by dpkg-deb -x into a temporary folder run
#     with the build and source trees hidden (an empty file system mounted
#     over them where user namespaces allow): --version, make-demo-scene,
#     qorm-info on its scene, qorm-convert of it into compressed PLY (which
#     qorm-info reads back), qorm-render to a PNG on the software Vulkan
#     driver, and the window for two frames under Xvfb;
#   - the desktop entry is valid, and with the MIME and desktop databases
#     built as installation would, .ply, .spz, .sog and .splat files open
#     with QORM by default;
#   - the Windows zip, when there is one, holds LICENSE and THIRD_PARTY_NOTICES
#     (either may end in .txt);
#   - SHA256SUMS matches every file it names and names the package.
#   scripts/check-release.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QORM_BUILD_DIR:-$root/build}
out=$build/release
fail() { echo "check-release: $*" >&2; exit 1; }
stage_start=$SECONDS
stage_done() { echo "check-release: $1 ($((SECONDS - stage_start)) s)"; stage_start=$SECONDS; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$out/qorm_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb (run scripts/release.sh)"

missing=()
for p in lintian desktop-file-utils libglib2.0-bin imagemagick xvfb; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- Control fields -------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = qorm ] || fail "Package is not qorm"
[ "$(field Version)" = "$version" ] || fail "Version $(field Version), expected $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is not amd64"
names() { tr ',|' '\n' | sed 's/^ *//; s/[ (].*//'; }
depends=$(field Depends | names)
for d in libc6 libstdc++6 libglfw3 libvulkan1 libzip4 libwebp7 libzstd1 zlib1g libfmt9 libgtk-3-0; do
  grep -qxF "$d" <<<"$depends" || fail "Depends lacks $d: $(field Depends)"
done
if grep -qxF mesa-vulkan-drivers <<<"$depends"; then fail "mesa-vulkan-drivers is required, not recommended"; fi
field Recommends | names | grep -qxF mesa-vulkan-drivers || fail "mesa-vulkan-drivers is not recommended"
dpkg-deb --info "$deb" >/dev/null

# --- File list ------------------------------------------------------------
contents=$(dpkg-deb --contents "$deb")
paths=$(awk '{print $6}' <<<"$contents")
has() { grep -qxF "./$1" <<<"$paths" || fail "the package lacks /$1"; }
programs=(qorm qorm-info qorm-render qorm-convert make-demo-scene)
for p in "${programs[@]}"; do
  has "usr/bin/$p"
  grep -Eq "^-rwxr-xr-x root/root .* \./usr/bin/$p$" <<<"$contents" || fail "/usr/bin/$p is not an executable owned by root"
done
# Every executable has its manual page (a new program without one fails).
while read -r exe; do
  has "usr/share/man/man1/$(basename "$exe").1.gz"
done < <(grep '^\./usr/bin/.' <<<"$paths")
for f in usr/lib/qorm/libwebgpu_wrapper.so usr/share/applications/qorm.desktop \
         usr/share/mime/packages/qorm.xml usr/share/icons/hicolor/256x256/apps/qorm.png \
         usr/share/qorm/logo.png usr/share/doc/qorm/copyright usr/share/doc/qorm/changelog.Debian.gz \
         usr/share/doc/qorm/THIRD_PARTY_NOTICES; do
  has "$f"
done
if grep -v '^\./$' <<<"$paths" | grep -qv '^\./usr/'; then fail "files outside /usr"; fi
stage_done "control fields and file list"

# --- lintian --------------------------------------------------------------
lintian_out=$(lintian --fail-on error --tag-display-limit 0 "$deb") || {
  echo "$lintian_out" >&2
  fail "lintian reports errors"
}
[ -z "$lintian_out" ] || echo "$lintian_out"
stage_done "lintian: no errors"

# --- The unpacked executables ----------------------------------------------
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qorm-check-release.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
bin=$tmp/root/usr/bin
for p in "${programs[@]}"; do
  runpath=$(readelf -d "$bin/$p" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  # shellcheck disable=SC2016  # the literal $ORIGIN
  [ "$runpath" = '$ORIGIN/../lib/qorm' ] || fail "$p has run path '$runpath', expected \$ORIGIN/../lib/qorm"
done

# Runs a command with the source and build trees hidden when a private mount
# namespace can be had, and without LD_LIBRARY_PATH either way.
hide=()
if unshare -rm true 2>/dev/null; then
  # shellcheck disable=SC2016  # expanded by the inner sh
  hide=(unshare -rm sh -c 'mount -t tmpfs none "$0" && exec "$@"' "$root")
else
  echo "check-release: no private mount namespace here; the build tree stays visible"
fi
# Warnings and errors of the programs are logged, not their progress.
run() { (cd "$tmp" && env -u LD_LIBRARY_PATH SPDLOG_LEVEL=warn "${hide[@]}" "$@"); }

commit=""
if top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) &&
   [ "$(realpath "$top")" = "$(realpath "$root")" ]; then
  commit=" ($(git -C "$root" rev-parse --short=7 HEAD))"
fi
for p in "${programs[@]}"; do
  got=$(run "$bin/$p" --version) || fail "$p --version failed"
  [ "$got" = "$p $version$commit" ] || fail "$p --version printed '$got', expected '$p $version$commit'"
done

run "$bin/make-demo-scene" "$tmp/demo.ply" --count 3000
info=$(run "$bin/qorm-info" "$tmp/demo.ply") || fail "qorm-info failed: $info"
[ "$(head -1 <<<"$info")" = "Loaded demo.ply (3000 gaussians)" ] || fail "qorm-info printed: $info"
converted=$(run "$bin/qorm-convert" "$tmp/demo.ply" "$tmp/demo.compressed.ply") ||
  fail "qorm-convert failed: $converted"
[ "$converted" = "Wrote $tmp/demo.compressed.ply (3000 splats)" ] || fail "qorm-convert printed: $converted"
info=$(run "$bin/qorm-info" "$tmp/demo.compressed.ply") || fail "qorm-info failed on the converted scene: $info"
[ "$(head -1 <<<"$info")" = "Loaded demo.compressed.ply (3000 gaussians)" ] || fail "qorm-info printed: $info"

run "$bin/qorm-render" "$tmp/demo.ply" -o "$tmp/demo.png" --size 320x180 ||
  fail "qorm-render failed"
# The demo scene fills much of the view with many colours; the background
# alone is one.
read -r w h colours < <(identify -format '%w %h %k\n' "$tmp/demo.png")
[ "$w x $h" = "320 x 180" ] || fail "demo.png is $w x $h, expected 320 x 180"
[ "$colours" -gt 100 ] || fail "demo.png has $colours colours: the scene was not drawn"

(cd "$tmp" && xvfb-run -a -s "-screen 0 1280x800x24" \
   env -u LD_LIBRARY_PATH SPDLOG_LEVEL=warn QORM_EXIT_AFTER_FRAMES=2 "${hide[@]}" "$bin/qorm" "$tmp/demo.ply") \
  2>"$tmp/window.log" || { cat "$tmp/window.log" >&2; fail "the window did not draw two frames and close"; }
if grep -q "Error: " "$tmp/window.log"; then cat "$tmp/window.log" >&2; fail "the window reported an error"; fi
stage_done "unpacked executables run without the build tree"

# --- Desktop integration ----------------------------------------------------
# What the desktop's triggers do on installation (MIME database, desktop
# database), done inside the unpacked tree: each scene format is recognised
# by its MIME type and opens with QORM by default.
share=$tmp/root/usr/share
desktop-file-validate "$share/applications/qorm.desktop" || fail "qorm.desktop is not valid"
XDG_DATA_DIRS=$share:/usr/share update-mime-database "$share/mime" >/dev/null
update-desktop-database "$share/applications"
mkdir -p "$tmp/home"
for scene in "$root"/tests/ply/data/formats/scene.{ply,spz,sog,splat}; do
  type=$(HOME=$tmp/home XDG_DATA_DIRS=$share:/usr/share gio info -a standard::content-type "$scene" |
         sed -n 's/.*standard::content-type: //p')
  default=$(HOME=$tmp/home PATH=$bin:$PATH XDG_DATA_DIRS=$share:/usr/share gio mime "$type" | sed -n 1p)
  grep -q 'qorm.desktop' <<<"$default" || fail "$(basename "$scene") ($type) does not open with QORM: $default"
done
stage_done "desktop entry and scene types"

# --- Windows zip and sums ---------------------------------------------------
zip=$out/qorm_${version}_windows-x64.zip
if [ -f "$zip" ]; then
  python3 - "$zip" <<'EOF' || fail "$zip lacks LICENSE or THIRD_PARTY_NOTICES"
import sys, zipfile
names = {n.rsplit("/", 1)[-1].removesuffix(".txt") for n in zipfile.ZipFile(sys.argv[1]).namelist()}
sys.exit(0 if {"LICENSE", "THIRD_PARTY_NOTICES"} <= names else 1)
EOF
fi
(cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
grep -q " qorm_${version}_amd64.deb$" "$out/SHA256SUMS" || fail "SHA256SUMS does not name the package"
if [ -f "$zip" ]; then
  grep -q " qorm_${version}_windows-x64.zip$" "$out/SHA256SUMS" || fail "SHA256SUMS does not name the zip"
fi
stage_done "zip and sums"
echo "check-release: $deb passes"
