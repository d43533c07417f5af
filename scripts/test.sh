#!/usr/bin/env bash
# Sets up and builds QORM, then runs the whole test suite: unit tests, GPU
# tests on the software Vulkan driver, window tests under a private Xvfb
# display, and a bounded run of each fuzzer. Extra arguments go to ctest
# (for example: scripts/test.sh -R PlySplatReader).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/setup.sh" "$build"
cd "$build"
# Both PLY readers under libFuzzer for a bounded time (about a minute, the
# two in parallel); a fault found fails the run. Runs with the whole suite
# only (not when ctest arguments pick tests); QORM_FUZZ_SECONDS=0 skips it.
if [ $# -eq 0 ]; then
  "$root/fuzz/run.sh" "$build/fuzz"
fi
# Window tests need a display; give them a private one with a known size.
# -noreset: by default the server resets whenever its last client leaves, and
# a test connecting during that reset is refused ("Can't open display").
exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \
  ctest --output-on-failure --timeout 600 -j"$(nproc)" "$@"
