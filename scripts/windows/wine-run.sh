#!/usr/bin/env bash
# Runs a cross-built Windows program under wine64: the CMake toolchain file's
# CMAKE_CROSSCOMPILING_EMULATOR, usable by hand too:
#   scripts/windows/wine-run.sh build-win/tests/qorm_tests.exe --gtest_brief=1
# Uses a private wine prefix (WINEPREFIX, default ~/.cache/qorm/wineprefix),
# silences wine's debug output, and creates the prefix quietly on first use
# without the Mono/Gecko installer prompts. Several processes may start at
# once: the first creation is serialized with flock. The wine server stays
# up QORM_WINE_PERSIST seconds (default 60, 0 = wine's default) after the
# last program ends.
set -euo pipefail

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "wine-run.sh: $wine missing (apt-get install wine64)" >&2; exit 127; }

export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/qorm/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
export WINEARCH=win64

if [ ! -f "$WINEPREFIX/.qorm-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.qorm-ready" ]; then
    echo "wine-run.sh: creating wine prefix $WINEPREFIX" >&2
    "$wine" wineboot.exe -i >/dev/null 2>&1 </dev/null
    server=/usr/lib/wine/wineserver64
    [ -x "$server" ] || server=/usr/lib/wine/wineserver
    "$server" -w || true
    touch "$WINEPREFIX/.qorm-ready"
  fi
  exec 9>&-
fi

# Keep the wine server (and its services) alive between runs, so that a build
# discovering the tests of one executable after another does not pay wine's
# start-up each time. Fails harmlessly when a server is already running.
persist=${QORM_WINE_PERSIST:-60}
if [ "$persist" -gt 0 ]; then
  server=/usr/lib/wine/wineserver64
  [ -x "$server" ] || server=/usr/lib/wine/wineserver
  "$server" -p"$persist" </dev/null >/dev/null 2>&1 || true
fi

exec "$wine" "$@"
