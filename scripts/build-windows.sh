#!/usr/bin/env bash
# Cross-builds QORM for Windows x64 on Debian 12 with mingw-w64 and makes
# the folder a Windows user unzips:
#   build/windows/qorm-windows-x64/      the programs, the Dawn DLL, README.txt,
#                                        the licences and notices
#   build/windows/qorm-windows-x64.zip
# Installs what it needs (the cross compiler, Wine for the tests), builds the
# libraries once into caches outside the clone (scripts/windows/build-deps.sh,
# and FFmpeg with x264 for MP4 export: scripts/windows/build-video-deps.sh),
# fetches the pinned Windows Dawn package (scripts/windows/fetch-dawn.sh) and
# builds incrementally into build/windows/build, configured anew when one of
# those prefixes changed. Idempotent, and fast when nothing changed.
#   scripts/build-windows.sh [extra targets...]   (test programs, for example)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/windows
tree=$out/build
sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)

host=()
for p in cmake make python3 nodejs npm; do
  command -v "$p" >/dev/null 2>&1 || host+=("$p")
done
if [ ${#host[@]} -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${host[@]}"
fi

prefix=$("$root/scripts/windows/build-deps.sh" | tail -n1)
video=$("$root/scripts/windows/build-video-deps.sh" | tail -n1)
dawn=$("$root/scripts/windows/fetch-dawn.sh" | tail -n1)

# The zip is under the GPL because of FFmpeg and x264, so the notices must
# name the very source packages they were built from.
while read -r _ name version; do
  grep -qF "Debian source package $name $version" "$root/THIRD_PARTY_NOTICES" || {
    echo "THIRD_PARTY_NOTICES does not name the source the Windows build links: $name $version" >&2
    exit 1
  }
done < <(grep '^source ' "$video/.qorm-deps-stamp")

# pkg-config results stay in the cache, so a new prefix needs a new cache.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$tree/CMakeCache.txt" 2>/dev/null; }
if [ "$(cached QORM_MINGW_DEPS)" != "$prefix" ] || [ "$(cached QORM_MINGW_VIDEO_DEPS)" != "$video" ] ||
  [ "$(cached QORM_DAWN_DIR)" != "$dawn" ]; then
  rm -f "$tree/CMakeCache.txt"
  cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DQORM_MINGW_DEPS="$prefix" -DQORM_MINGW_VIDEO_DEPS="$video" -DQORM_VIDEO_EXPORT=ON \
    -DQORM_DAWN_DIR="$dawn" -DQORM_BUILD_BENCH=OFF >/dev/null
fi
programs=(qorm qorm-info qorm-render qorm-convert make-demo-scene)
cmake --build "$tree" -j"$(nproc)" --target "${programs[@]}" "$@"

# The folder and the zip: the programs, the DLL they load, what a user reads
# first, and the licences; the logo and the interface texts are inside
# qorm.exe.
stage=$out/qorm-windows-x64
rm -rf "$stage"
mkdir -p "$stage"
for p in "${programs[@]}"; do
  cp "$tree/bin/$p.exe" "$stage/"
  x86_64-w64-mingw32-strip "$stage/$p.exe"  # the symbols stay in the build tree
done
cp "$tree/bin/webgpu_wrapper.dll" "$stage/"
cp "$root/scripts/windows/README.txt" "$stage/README.txt"
for f in LICENSE THIRD_PARTY_NOTICES; do
  [ -f "$root/$f" ] && cp "$root/$f" "$stage/$f.txt"
done
[ -f "$dawn/LICENSE" ] && cp "$dawn/LICENSE" "$stage/webgpu_wrapper.LICENSE.txt"
# FFmpeg and x264 (GNU GPL version 2 or later) are linked into qorm-render.exe:
# the zip as a whole is distributed under the GNU GPL version 3 or later
# (THIRD_PARTY_NOTICES, "GPL components").
licences=$video/share/licenses
cp "$licences/ffmpeg/COPYING.GPLv3" "$stage/COPYING.GPLv3.txt"
cp "$licences/ffmpeg/COPYING.GPLv2" "$stage/COPYING.GPLv2.txt"
cp "$licences/ffmpeg/LICENSE.md" "$stage/FFmpeg.LICENSE.txt"
cp "$licences/x264/COPYING" "$stage/x264.COPYING.txt"
python3 - "$out" qorm-windows-x64 <<'PY'
import os, sys, zipfile
out, name = sys.argv[1], sys.argv[2]
target = os.path.join(out, name + ".zip")
with zipfile.ZipFile(target + ".part", "w", zipfile.ZIP_DEFLATED) as z:
    for folder, _, files in sorted(os.walk(os.path.join(out, name))):
        for f in sorted(files):
            path = os.path.join(folder, f)
            z.write(path, os.path.relpath(path, out))
os.replace(target + ".part", target)
PY
echo "Made $stage and $out/qorm-windows-x64.zip"
