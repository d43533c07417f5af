#!/usr/bin/env bash
# Builds the static Windows x64 libraries QORM links against, from Debian
# bookworm's source packages, with mingw-w64 through
# cmake/mingw-w64-x86_64.cmake, into a cache prefix outside the clone:
#   prefix=$(scripts/windows/build-deps.sh | tail -n1)
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DQORM_MINGW_DEPS="$prefix"
# The prefix is ${QORM_MINGW_DEPS:-~/.cache/qorm/mingw-<tag>}, where the tag
# hashes this script, the toolchain file and the versions of the host packages
# the libraries come from, so a changed recipe builds a new prefix. A complete
# prefix (stamp file written last) returns at once.
#
# Contents: glfw3, zstd, webp, libzip (Windows crypto, zlib only), fmt, spdlog
# (external fmt), Dear ImGui (core, GLFW backend, imgui_stdlib; headers flat in
# include/imgui), stb (headers plus libstb.a with the image/truetype
# implementations), googletest + gmock (from /usr/src/googletest), zlib (from
# libz-mingw-w64-dev), nlohmann-json (header-only). pkg-config files list
# everything a static link needs in their plain Libs: line; fmt, spdlog, GTest
# and nlohmann_json also have CMake package configs.
#
# Only the prefix path goes to stdout (last line); progress goes to stderr and
# the build output to <prefix>.log.
set -euo pipefail
exec 3>&1 1>&2

self=$(readlink -f "${BASH_SOURCE[0]}")
root=$(cd "$(dirname "$self")/../.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)
sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
apt_opts=(-q -o DPkg::Lock::Timeout=900)
[ "$(id -u)" = 0 ] && apt_opts+=(-o APT::Sandbox::User=root)

say() { echo "build-deps: $*" >&2; }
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
debs=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev wine64 dpkg-dev cmake pkg-config
  libgtest-dev nlohmann-json3-dev libstb-dev
)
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

# --- Prefix and stamp -------------------------------------------------------
tag=$(
  {
    sha256sum <"$self"
    sha256sum <"$toolchain"
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix \
      mingw-w64-x86-64-dev libz-mingw-w64-dev libgtest-dev nlohmann-json3-dev libstb-dev 2>/dev/null || true
  } | sha256sum | cut -c1-12
)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/qorm
prefix=${QORM_MINGW_DEPS:-$cache/mingw-$tag}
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
mkdir -p "$prefix"/{include,lib/pkgconfig,share/cmake}
touch "$prefix/.qorm-deps"
work=$prefix.work
rm -rf "$work"
mkdir -p "$work/src" "$work/build"
logf=$prefix.log
: >"$logf"
start=$SECONDS
trap 'rc=$?; [ $rc = 0 ] || { say "FAILED; last lines of $logf:"; tail -n 40 "$logf" >&2; }' EXIT
say "building into $prefix (log: $logf)"

# --- Sources ----------------------------------------------------------------
src_pkgs=(glfw3 libzstd libwebp libzip fmtlib spdlog imgui)
source "$root/scripts/lib/apt_sources.sh"
if ! apt-cache showsrc glfw3 2>/dev/null | grep -q '^Package: glfw3'; then
  say "adding a deb-src entry for bookworm"
  QORM_SUDO="${sudo_cmd[*]}" qorm_add_debian_suite src deb-src bookworm
  apt_update
fi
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

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cm() { # name source-dir cmake-args...
  local name=$1 src=$2
  shift 2
  say "building $name"
  {
    cmake -S "$src" -B "$work/build/$name" "${generator[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQORM_MINGW_DEPS="$prefix" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
    cmake --build "$work/build/$name" -j"$jobs"
    cmake --install "$work/build/$name"
  } >>"$logf" 2>&1
}

# --- zlib: the sysroot's static archive, so -lz never means zlib1.dll --------
mingw=/usr/x86_64-w64-mingw32
cp "$mingw/include/zlib.h" "$mingw/include/zconf.h" "$prefix/include/"
cp "$mingw/lib/libz.a" "$prefix/lib/"
zlib_version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)".*/\1/p' "$mingw/include/zlib.h")
cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library (static, mingw-w64)
Version: $zlib_version
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF

# --- Libraries from source packages -------------------------------------------
cm glfw3 "$(srcdir glfw3)" \
  -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF -DGLFW_INSTALL=ON

cm zstd "$(srcdir libzstd)/build/cmake" \
  -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF \
  -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON

cm webp "$(srcdir libwebp)" \
  -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
  -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
  -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF

cm libzip "$(srcdir libzip)" \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"

cm fmt "$(srcdir fmtlib)" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_FUZZ=OFF -DFMT_INSTALL=ON

cm spdlog "$(srcdir spdlog)" \
  -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_SHARED=OFF -DSPDLOG_INSTALL=ON \
  -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF

cm googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# --- Dear ImGui and stb: no usable build system upstream, a small project here -
imgui_src=$(srcdir imgui)
mkdir -p "$work/extras"
cat >"$work/extras/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(qorm_mingw_extras C CXX)
set(CMAKE_CXX_STANDARD 17)
add_library(imgui STATIC
  ${IMGUI_SRC}/imgui.cpp ${IMGUI_SRC}/imgui_draw.cpp ${IMGUI_SRC}/imgui_tables.cpp
  ${IMGUI_SRC}/imgui_widgets.cpp ${IMGUI_SRC}/imgui_demo.cpp
  ${IMGUI_SRC}/backends/imgui_impl_glfw.cpp ${IMGUI_SRC}/misc/cpp/imgui_stdlib.cpp)
target_include_directories(imgui PRIVATE ${IMGUI_SRC} ${CMAKE_INSTALL_PREFIX}/include)
# One object per header, as Debian's libstb: a program that defines an
# implementation itself never pulls the archive's copy.
set(stb_sources)
foreach(part image image_write image_resize rect_pack_truetype)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/stb_${part}.c)
  if(part STREQUAL "rect_pack_truetype")
    file(WRITE ${file} "#define STB_RECT_PACK_IMPLEMENTATION\n#include <stb_rect_pack.h>\n#define STB_TRUETYPE_IMPLEMENTATION\n#include <stb_truetype.h>\n")
  else()
    string(TOUPPER ${part} upper)
    file(WRITE ${file} "#define STB_${upper}_IMPLEMENTATION\n#include <stb_${part}.h>\n")
  endif()
  list(APPEND stb_sources ${file})
endforeach()
add_library(stb STATIC ${stb_sources})
target_include_directories(stb PRIVATE ${CMAKE_INSTALL_PREFIX}/include/stb)
install(TARGETS imgui stb ARCHIVE DESTINATION lib)
EOF
mkdir -p "$prefix/include/stb" "$prefix/include/imgui"
cp /usr/include/stb/*.h "$prefix/include/stb/"
cp "$imgui_src"/imgui.h "$imgui_src"/imconfig.h "$imgui_src"/imgui_internal.h "$imgui_src"/imstb_*.h \
  "$imgui_src"/backends/imgui_impl_glfw.h "$imgui_src"/misc/cpp/imgui_stdlib.h "$prefix/include/imgui/"
cm extras "$work/extras" -DIMGUI_SRC="$imgui_src"
imgui_version=$(sed -n 's/^#define IMGUI_VERSION *"\([^"]*\)".*/\1/p' "$imgui_src/imgui.h")
cat >"$prefix/lib/pkgconfig/imgui.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: imgui
Description: Dear ImGui with the GLFW platform backend and imgui_stdlib (static, mingw-w64)
Version: $imgui_version
Requires: glfw3
Libs: -L\${libdir} -limgui
Cflags: -I\${includedir}/imgui
EOF
cat >"$prefix/lib/pkgconfig/stb.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: stb
Description: stb single-file libraries (headers; libstb holds the image and truetype implementations)
Version: 0.0
Libs: -L\${libdir} -lstb
Cflags: -I\${includedir}/stb -I\${includedir}
EOF

# --- nlohmann-json: header-only; its CMake config finds the prefix from its own place
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
json_version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/-[^-]*$//')
cat >"$prefix/lib/pkgconfig/nlohmann_json.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include

Name: nlohmann_json
Description: JSON for Modern C++ (header-only)
Version: $json_version
Cflags: -I\${includedir}
EOF

# --- pkg-config files: plain Libs must link statically ---------------------------
# Libs.private is folded into Libs; thread flags are dropped (the libraries use
# Windows threads, and -lpthread would resolve to the winpthread DLL import
# library when CMake turns it into a full path).
fold_pc() {
  local pc=$1 libs private
  libs=$(sed -n 's/^Libs:[[:space:]]*//p' "$pc")
  private=$(sed -n 's/^Libs.private:[[:space:]]*//p' "$pc")
  local out=() t
  for t in $libs $private; do
    case $t in -pthread | -lpthread | -lwinpthread | -Wl,-rpath*) continue ;; esac
    [[ " ${out[*]} " == *" $t "* ]] || out+=("$t")
  done
  sed -i -e '/^Libs.private:/d' -e "s|^Libs:.*|Libs: ${out[*]}|" "$pc"
}
for pc in "$prefix"/lib/pkgconfig/*.pc; do fold_pc "$pc"; done
# A static libzip's header must not declare its functions dllimport.
sed -i '/^Cflags:/{/-DZIP_STATIC/!s/$/ -DZIP_STATIC/}' "$prefix/lib/pkgconfig/libzip.pc"

export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
for m in zlib glfw3 imgui libzstd libwebp libzip stb; do
  pkg-config --exists "$m" || { say "pkg-config cannot find $m in the prefix"; exit 1; }
  echo "$m: $(pkg-config --cflags --libs "$m")" >>"$logf"
done
for c in fmt spdlog GTest nlohmann_json; do
  compgen -G "$prefix/lib/cmake/$c/*onfig.cmake" >/dev/null \
    || compgen -G "$prefix/share/cmake/$c/*onfig.cmake" >/dev/null \
    || { say "no CMake config for $c in the prefix"; exit 1; }
done

{
  echo "$tag"
  echo "built $(date -u +%Y-%m-%dT%H:%M:%SZ) in $((SECONDS - start)) s from:"
  (cd "$work/src" && ls -- *.dsc)
  dpkg-query -W -f='${Package}_${Version}\n' libz-mingw-w64-dev libgtest-dev nlohmann-json3-dev libstb-dev
} >"$stamp.tmp"
rm -rf "$prefix/share/doc" "$prefix/share/man" "$work"
say "done in $((SECONDS - start)) s"
mv "$stamp.tmp" "$stamp"
echo "$prefix" >&3
