#!/usr/bin/env bash
# Makes the release files into build/release/:
#   qorm_<version>_amd64.deb          the Debian 12 package
#   qorm_<version>_windows-x64.zip    when scripts/build-windows.sh exists
#   SHA256SUMS                        for the files above
# Installs what is missing and builds (scripts/setup.sh), installs the
# executables from the build tree (their installed run path
# $ORIGIN/../lib/qorm finds the Dawn library in /usr/lib/qorm), lays out the
# desktop entry, icons, MIME types, manual pages and documents from
# packaging/, and computes the dependencies with dpkg-shlibdeps.
# Idempotent: each run starts from an empty staging tree and output folder.
#   scripts/release.sh        the release
#   scripts/release.sh --ci   for the checks of scripts/test.sh, which has just
#                             set up and built: no set-up run, no Windows zip,
#                             quick compression (xz -1: 7 s instead of 35 here)
# scripts/check-release.sh checks the result.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QORM_BUILD_DIR:-$root/build}
out=$build/release
stage=$build/release-staging
ci=0
case "${1:-}" in
  "") ;;
  --ci) ci=1 ;;
  *) echo "usage: scripts/release.sh [--ci]" >&2; exit 2 ;;
esac

[ $ci = 1 ] || "$root/scripts/setup.sh" "$build"
sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
missing=()
for p in dpkg-dev binutils imagemagick python3 gzip; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The version is project(qorm VERSION ...)'s, as the build has it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "No project version in $build/CMakeCache.txt" >&2; exit 1; }
if ! head -1 "$root/packaging/debian/changelog" | grep -q "^qorm ($version) "; then
  echo "packaging/debian/changelog has no entry for $version at the top" >&2
  exit 1
fi
# Every file of the package gets the commit's time (reproducible archives).
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

rm -rf "$stage" "$out"
mkdir -p "$out" "$stage/debian"
pkg=$stage/debian/qorm
cmake --install "$build" --prefix "$pkg/usr" >/dev/null
# Stripped as Debian's own packages are (the build keeps its debug info).
strip --remove-section=.comment --remove-section=.note "$pkg"/usr/bin/*
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$pkg"/usr/lib/qorm/*.so

share=$pkg/usr/share
install -D -m0644 "$root/packaging/qorm.desktop" "$share/applications/qorm.desktop"
install -D -m0644 "$root/packaging/qorm-mime.xml" "$share/mime/packages/qorm.xml"
install -D -m0644 "$root/assets/logo.png" "$share/qorm/logo.png"
for size in 48 64 128 256 512; do
  mkdir -p "$share/icons/hicolor/${size}x${size}/apps"
  convert "$root/assets/logo.png" -strip -resize "${size}x${size}" \
    "PNG32:$share/icons/hicolor/${size}x${size}/apps/qorm.png"
done
mkdir -p "$share/man/man1"
for page in "$root"/packaging/man/*.1; do
  sed "s/@VERSION@/$version/g" "$page" | gzip -9n >"$share/man/man1/$(basename "$page").gz"
done
doc=$share/doc/qorm
install -D -m0644 "$root/packaging/debian/copyright" "$doc/copyright"
install -m0644 "$root/THIRD_PARTY_NOTICES" "$doc/THIRD_PARTY_NOTICES"
gzip -9n <"$root/packaging/debian/changelog" >"$doc/changelog.Debian.gz"
install -D -m0644 "$root/packaging/debian/lintian-overrides" "$share/lintian/overrides/qorm"

# Dependencies from the binaries. dpkg-shlibdeps reads debian/control and
# skips libraries inside the package's own tree (debian/qorm: the Dawn
# library, found through $ORIGIN); the Vulkan loader, which Dawn opens at
# run time, is named in the control file.
# (It resolves $ORIGIN only in a tree with a DEBIAN folder.) The prebuilt
# Dawn library's needless links to libdl and libpthread are not ours to fix.
cp "$root/packaging/debian/control" "$stage/debian/control"
mkdir -p "$pkg/DEBIAN"
shlibs=$(cd "$stage" && dpkg-shlibdeps -O debian/qorm/usr/bin/* debian/qorm/usr/lib/qorm/*.so \
           2> >(grep -v 'libwebgpu_wrapper.so was not linked against' >&2) |
         sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

# The binary package's control file: the template's source fields and
# binary stanza merged, ${shlibs:Depends} filled in.
installed_size=$(du -sk --apparent-size "$pkg/usr" | cut -f1)
python3 - "$stage/debian/control" "$version" "$installed_size" "$shlibs" >"$pkg/DEBIAN/control" <<'EOF'
import sys
path, version, size, shlibs = sys.argv[1:]
source, binary = open(path).read().strip().split("\n\n", 1)
def fields(text):
    out, key = [], None
    for line in text.split("\n"):
        if line.startswith((" ", "\t")):
            out[-1][1] += "\n" + line
        else:
            key, value = line.split(":", 1)
            out.append([key, value.strip()])
    return out
src = dict(fields(source))
out = []
for key, value in fields(binary):
    value = value.replace("${shlibs:Depends}", shlibs)
    out.append((key, value))
    if key == "Package":
        out.append(("Version", version))
    if key == "Architecture":
        out += [("Maintainer", src["Maintainer"]), ("Installed-Size", size),
                ("Section", src["Section"]), ("Priority", src["Priority"])]
for key, value in out:
    print(f"{key}: {value}")
EOF
(cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$pkg/DEBIAN/md5sums"

find "$pkg" -type d -exec chmod 0755 {} +
find "$pkg" -type f -exec chmod 0644 {} +
chmod 0755 "$pkg"/usr/bin/*
find "$pkg" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
deb=$out/qorm_${version}_amd64.deb
level=6
[ $ci = 1 ] && level=1
dpkg-deb --root-owner-group -Zxz -z$level --build "$pkg" "$deb" >/dev/null
echo "Made $deb"

# The Windows zip, with the licence and the notices added when it lacks them.
if [ $ci = 1 ]; then
  echo "--ci: no Windows zip"
elif [ -f "$root/scripts/build-windows.sh" ]; then
  "$root/scripts/build-windows.sh"
  zip_out=$out/qorm_${version}_windows-x64.zip
  cp "$build/windows/qorm-windows-x64.zip" "$zip_out"
  python3 - "$zip_out" "$root/LICENSE" "$root/THIRD_PARTY_NOTICES" <<'EOF'
import os, re, sys, zipfile
path, *documents = sys.argv[1:]
with zipfile.ZipFile(path) as z:
    names = z.namelist()
# The documents go where the program is: the zip's one top folder, if any.
tops = {n.split("/", 1)[0] + "/" for n in names if "/" in n}
prefix = tops.pop() if len(tops) == 1 and all("/" in n for n in names) else ""
# Present under the name or with ".txt" (what a Windows user opens); added
# with ".txt" when missing.
with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z:
    for doc in documents:
        name = prefix + os.path.basename(doc)
        if name not in names and name + ".txt" not in names:
            z.write(doc, name + ".txt")
# A zip with GPL components must say so (THIRD_PARTY_NOTICES, "GPL components"):
# FFmpeg's DLLs, or programs with FFmpeg and x264 linked in (libavcodec names
# its x264 encoder "libx264").
with zipfile.ZipFile(path) as z:
    gpl = [n for n in names if re.search(r"(avcodec|avformat|avutil|swscale|x264)[^/]*\.dll$", n, re.I)
           or (n.lower().endswith(".exe") and b"libx264" in z.read(n))]
if gpl and not any(re.search(r"GPL", n) for n in names):
    sys.exit(f"{path} holds GPL components ({', '.join(gpl)}) but no GPL notice file")
EOF
  echo "Made $zip_out"
else
  echo "scripts/build-windows.sh does not exist yet: no Windows zip"
fi

(cd "$out" && sha256sum qorm_* >SHA256SUMS)
echo "Made $out/SHA256SUMS"
