#!/usr/bin/env bash
# Builds the static Windows x64 libraries of QORM's MP4 export from Debian
# bookworm's source packages with the mingw-w64 compilers (posix threads),
# into a cache prefix of its own beside the one of build-deps.sh, so that
# either recipe is rebuilt only when its own inputs change:
#   video=$(scripts/windows/build-video-deps.sh | tail -n1)
#   cmake ... -DQORM_MINGW_VIDEO_DEPS="$video"     (platform/video.cmake)
# The prefix is ${QORM_MINGW_VIDEO_DEPS:-~/.cache/qorm/mingw-video-<tag>},
# where the tag hashes this script, the versions of the compiler, the
# mingw-w64 headers and nasm, and the versions of the source packages the
# apt lists offer. A complete prefix (stamp file written last) returns at
# once.
#
# Contents:
#   x264 (source package x264): the encoder library, 8-bit 4:2:0 only (what
#     QORM writes), with its assembly (nasm).
#   FFmpeg (source package ffmpeg), with x264 hence under the GPL (version 3,
#     as the rest of the Windows zip, THIRD_PARTY_NOTICES): libavutil,
#     libswscale, libavcodec with the libx264 encoder and, for reading the
#     files back in the tests, the h264 decoder and parser; libavformat with
#     the mp4 muxer, the mov demuxer and the file protocol. Nothing else:
#     --disable-autodetect keeps the result independent of what the machine
#     has installed (threads are then Windows threads, --enable-w32threads).
#   share/licenses/{ffmpeg,x264}/: the licence files of both sources.
# pkg-config files list everything a static link needs in their plain
# Libs: and Requires: lines; a program links avformat avcodec swscale avutil
# x264 and the system's bcrypt.
#
# Only the prefix path goes to stdout (last line); progress goes to stderr and
# the build output to <prefix>.log.
set -euo pipefail
exec 3>&1 1>&2

self=$(readlink -f "${BASH_SOURCE[0]}")
root=$(cd "$(dirname "$self")/../.." && pwd)
triple=x86_64-w64-mingw32
jobs=$(nproc)
sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
apt_opts=(-q -o DPkg::Lock::Timeout=900)
[ "$(id -u)" = 0 ] && apt_opts+=(-o APT::Sandbox::User=root)

say() { echo "build-video-deps: $*" >&2; }
wait_apt() {
  command -v fuser >/dev/null 2>&1 || return 0
  while fuser /var/lib/dpkg/lock-frontend >/dev/null 2>&1 || fuser /var/lib/apt/lists/lock >/dev/null 2>&1; do
    sleep 5
  done
}
apt_update() {
  say "apt-get update"
  wait_apt
  "${sudo_cmd[@]}" apt-get update "${apt_opts[@]}" >&2
}

# --- Host packages ----------------------------------------------------------
debs=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix nasm dpkg-dev pkg-config make)
missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  wait_apt
  export DEBIAN_FRONTEND=noninteractive
  if ! "${sudo_cmd[@]}" apt-get install -y "${apt_opts[@]}" --no-install-recommends "${missing[@]}" >&2; then
    apt_update
    "${sudo_cmd[@]}" apt-get install -y "${apt_opts[@]}" --no-install-recommends "${missing[@]}" >&2
  fi
fi

src_pkgs=(x264 ffmpeg)
source "$root/scripts/lib/apt_sources.sh"
if ! apt-cache showsrc x264 2>/dev/null | grep -q '^Package: x264'; then
  say "adding a deb-src entry for bookworm"
  QORM_SUDO="${sudo_cmd[*]}" qorm_add_debian_suite src deb-src bookworm
  apt_update
fi

# --- Prefix and stamp -------------------------------------------------------
tag=$(
  {
    sha256sum <"$self"
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev nasm 2>/dev/null || true
    apt-cache showsrc --only-source "${src_pkgs[@]}" 2>/dev/null | grep -E '^(Package|Version):' || true
  } | sha256sum | cut -c1-12
)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/qorm
prefix=${QORM_MINGW_VIDEO_DEPS:-$cache/mingw-video-$tag}
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
stamp=$prefix/.qorm-deps-stamp

complete() { [ -f "$stamp" ] && [ "$(head -n1 "$stamp")" = "$tag" ]; }
if complete; then
  echo "$prefix" >&3
  exit 0
fi

# One builder per prefix; the others wait and then find it complete.
exec 8>"$prefix.lock"
flock 8
if complete; then
  echo "$prefix" >&3
  exit 0
fi

if [ -e "$prefix" ]; then
  if [ -f "$prefix/.qorm-deps" ] || [ -z "$(ls -A "$prefix")" ]; then
    rm -rf "$prefix"
  else
    say "$prefix exists and was not made by this script; refusing to overwrite it"
    exit 1
  fi
fi
mkdir -p "$prefix"/{include,lib/pkgconfig}
touch "$prefix/.qorm-deps"
work=$prefix.work
rm -rf "$work"
mkdir -p "$work/src"
logf=$prefix.log
: >"$logf"
start=$SECONDS
trap 'rc=$?; [ $rc = 0 ] || { say "FAILED; last lines of $logf:"; tail -n 40 "$logf" >&2; }' EXIT
say "building into $prefix (log: $logf)"

# --- Sources ----------------------------------------------------------------
fetch() { (cd "$work/src" && apt-get source "${apt_opts[@]}" "${src_pkgs[@]}") >>"$logf" 2>&1; }
say "fetching source packages: ${src_pkgs[*]}"
if ! fetch; then
  apt_update
  rm -rf "$work/src" && mkdir -p "$work/src"
  fetch
fi
srcdir() {
  local d
  d=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n1)
  [ -n "$d" ] || { say "no unpacked source for $1"; return 1; }
  echo "$d"
}
x264_src=$(srcdir x264)
ffmpeg_src=$(srcdir ffmpeg)

export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
unset PKG_CONFIG_SYSROOT_DIR
cc=$triple-gcc-posix

# --- x264 ---------------------------------------------------------------------
say "building x264"
(
  cd "$x264_src"
  CC=$cc ./configure --prefix="$prefix" --host=$triple --cross-prefix=$triple- \
    --enable-static --disable-cli --disable-opencl --bit-depth=8 --chroma-format=420
  make -j"$jobs"
  make install-lib-static
) >>"$logf" 2>&1

# --- FFmpeg -------------------------------------------------------------------
say "building FFmpeg"
(
  cd "$ffmpeg_src"
  ./configure --prefix="$prefix" --enable-cross-compile --target-os=mingw32 --arch=x86_64 \
    --cross-prefix=$triple- --cc="$cc" --cxx=$triple-g++-posix --pkg-config=pkg-config \
    --pkg-config-flags=--static --extra-cflags="-I$prefix/include" --extra-ldflags="-L$prefix/lib" \
    --enable-static --disable-shared --disable-autodetect --enable-w32threads \
    --enable-gpl --enable-version3 --enable-libx264 \
    --disable-programs --disable-doc --disable-network --disable-debug \
    --disable-avdevice --disable-avfilter --disable-swresample --disable-postproc \
    --disable-everything \
    --enable-encoder=libx264 --enable-muxer=mp4 --enable-protocol=file \
    --enable-decoder=h264 --enable-demuxer=mov --enable-parser=h264
  make -j"$jobs"
  make install
) >>"$logf" 2>&1

mkdir -p "$prefix/share/licenses/x264" "$prefix/share/licenses/ffmpeg"
cp "$x264_src/COPYING" "$prefix/share/licenses/x264/"
cp "$ffmpeg_src/LICENSE.md" "$ffmpeg_src/COPYING.GPLv2" "$ffmpeg_src/COPYING.GPLv3" \
  "$ffmpeg_src/COPYING.LGPLv2.1" "$prefix/share/licenses/ffmpeg/"

# --- pkg-config files: plain Libs and Requires must link statically ------------
# The private fields are folded into the plain ones; thread flags are dropped
# (both libraries use Windows threads, and -lpthread would resolve to the
# winpthread DLL import library when CMake turns it into a full path).
fold_pc() {
  local pc=$1 t entry libs=() requires=()
  for t in $(sed -n 's/^Libs\(\.private\)\?:[[:space:]]*//p' "$pc"); do
    case $t in -pthread | -lpthread | -lwinpthread | -Wl,-rpath*) continue ;; esac
    [[ " ${libs[*]} " == *" $t "* ]] || libs+=("$t")
  done
  # Requires entries are separated by commas, each a module with an
  # optional version condition ("libavutil >= 57.28.100").
  while IFS= read -r entry; do
    entry=$(sed 's/^[[:space:]]*//; s/[[:space:]]*$//' <<<"$entry")
    if [ -n "$entry" ] && ! printf '%s\n' "${requires[@]}" | grep -qxF -- "$entry"; then
      requires+=("$entry")
    fi
  done < <(sed -n 's/^Requires\(\.private\)\?:[[:space:]]*//p' "$pc" | tr ',' '\n')
  sed -i -e '/^Libs\(\.private\)\?:/d' -e '/^Requires\(\.private\)\?:/d' "$pc"
  echo "Libs: ${libs[*]}" >>"$pc"
  if [ ${#requires[@]} -gt 0 ]; then
    entry=$(printf '%s, ' "${requires[@]}")
    echo "Requires: ${entry%, }" >>"$pc"
  fi
}
for pc in "$prefix"/lib/pkgconfig/*.pc; do fold_pc "$pc"; done

# A program that opens every part QORM uses links with nothing but the
# prefix's libraries and the system's.
modules=(libavformat libavcodec libswscale libavutil)
cat >"$work/check.c" <<'EOF'
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
int main(void) {
  AVFormatContext* out = NULL;
  avformat_alloc_output_context2(&out, NULL, "mp4", "x.mp4");
  int ok = out != NULL && avcodec_find_encoder_by_name("libx264") != NULL &&
           avcodec_find_decoder(AV_CODEC_ID_H264) != NULL && av_find_input_format("mov") != NULL &&
           sws_getContext(16, 16, AV_PIX_FMT_RGBA, 16, 16, AV_PIX_FMT_YUV420P, SWS_BILINEAR, NULL, NULL, NULL) != NULL;
  avformat_free_context(out);
  return ok ? 0 : 1;
}
EOF
# shellcheck disable=SC2046 # pkg-config prints separate words
$cc -static -o "$work/check.exe" "$work/check.c" $(pkg-config --cflags --libs "${modules[@]}") >>"$logf" 2>&1 \
  || { say "a program cannot link the libraries"; exit 1; }
for m in "${modules[@]}" x264; do
  echo "$m: $(pkg-config --modversion "$m"): $(pkg-config --cflags --libs "$m")" >>"$logf"
done

{
  echo "$tag"
  echo "built $(date -u +%Y-%m-%dT%H:%M:%SZ) in $((SECONDS - start)) s from:"
  for dsc in "$work"/src/*.dsc; do
    echo "source $(sed -n 's/^Source: //p' "$dsc") $(sed -n 's/^Version: //p' "$dsc")"
  done
} >"$stamp.tmp"
rm -rf "$prefix/share/doc" "$prefix/share/man" "$prefix/share/ffmpeg" "$work"
say "done in $((SECONDS - start)) s"
mv "$stamp.tmp" "$stamp"
echo "$prefix" >&3
