#!/usr/bin/env bash
# Installs everything QORM needs on Debian 12 and builds it.
# Idempotent: packages already present are skipped, npm ci runs only when the
# lock file changed, and the build is incremental.
#   scripts/setup.sh [build-dir]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
# shellcheck source=lib/apt_sources.sh
source "$root/scripts/lib/apt_sources.sh"

debs=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libglfw3-dev libimgui-dev libspdlog-dev libfmt-dev nlohmann-json3-dev libstb-dev
  libgtk-3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev xvfb xdotool xclip x11-apps imagemagick fonts-noto-core fonts-dejavu-core fonts-noto-cjk fonts-noto-color-emoji
  libvulkan1 python3
  zlib1g-dev libzstd-dev libwebp-dev libzip-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
)
command -v npm >/dev/null 2>&1 || debs+=(nodejs npm)

missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Dawn rejects the lavapipe of bookworm itself; version 25 comes from backports.
need_mesa=1
if dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null | grep -qE '^(2[4-9]|[3-9][0-9])\.'; then
  need_mesa=0
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_mesa = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if [ $need_mesa = 1 ] && ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    QORM_SUDO="${sudo_cmd[*]}" qorm_add_debian_suite backports deb bookworm-backports
  fi
  "${sudo_cmd[@]}" apt-get update -q
  [ ${#missing[@]} -gt 0 ] && "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  [ $need_mesa = 1 ] && "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends -t bookworm-backports mesa-vulkan-drivers
fi

# The pinned Dawn library comes from the project's own lock file.
stamp=$root/node_modules/.qorm-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s "$root/package-lock.json" "$stamp"; then
  (cd "$root" && npm ci --no-audit --no-fund)
  cp "$root/package-lock.json" "$stamp"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)"
