#!/usr/bin/env bash
# Sets up and builds QORM, then runs the whole test suite: unit tests, GPU
# tests on the software Vulkan driver, window tests under a private Xvfb
# display, the sanitizer stage, a bounded run of each fuzzer, the release
# stage (the Debian package made and checked) and the Windows stage (the
# cross-built programs under Wine). Extra
# arguments go to ctest (for example: scripts/test.sh -R PlySplatReader).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/setup.sh" "$build"
cd "$build"

# Sanitizer stage, with the whole suite only (not when ctest arguments pick
# tests): the CPU-side test programs and the command-line tools built apart
# in build/asan under AddressSanitizer and UndefinedBehaviorSanitizer
# (-fno-sanitize-recover: the first fault ends the program) and run there;
# the tests that call a tool call its sanitized build. GPU and window tests
# run in the plain build only.
asan=$build/asan
asan_tests=(ply_tests ply_tool_tests app_tests camera_tests export_tests log_config_tests process_test
            sharp_setup_test sharp_predict_test brisa_shader_text_test utf8_text_tests)
asan_tools=(qorm-info qorm-render qorm-convert make-demo-scene)
if [ $# -eq 0 ]; then
  if [ ! -f "$asan/CMakeCache.txt" ]; then
    # -O1 with line tables: faults are still found and located, and the
    # build takes far less time than an optimised one with full debug info.
    flags="-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    launcher=()
    command -v ccache >/dev/null 2>&1 &&
      launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=None -DQORM_BUILD_BENCH=OFF "${launcher[@]}" \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
  fi
  cmake --build "$asan" -j"$(nproc)" --target "${asan_tests[@]}" "${asan_tools[@]}"
  failed=()
  for t in "${asan_tests[@]}"; do
    echo "sanitized: $t"
    (cd "$asan" && UBSAN_OPTIONS=print_stacktrace=1 "$asan/bin/$t" --gtest_brief=1) || failed+=("$t")
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "Failed under the sanitizers: ${failed[*]}" >&2
    exit 1
  fi
  # Every scene reader under libFuzzer for a bounded time (about a minute
  # in all, two at a time), built by clang with the same sanitizers into
  # build/asan/fuzz; a fault found fails the run. QORM_FUZZ_SECONDS=0 skips
  # the run.
  "$root/fuzz/run.sh" "$asan/fuzz"
  # Release stage: the Debian package made from this build tree
  # (scripts/release.sh --ci: no Windows zip) and checked without installing
  # it (scripts/check-release.sh: file list, lintian, the unpacked programs).
  "$root/scripts/release.sh" --ci
  "$root/scripts/check-release.sh"

  # The Windows stage: the cross-built programs and CPU-side test programs
  # under Wine, on a private display of their own (scripts/windows/test.sh).
  xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$root/scripts/windows/test.sh"
fi
# Window tests need a display; give them a private one with a known size.
# -noreset: by default the server resets whenever its last client leaves, and
# a test connecting during that reset is refused ("Can't open display").
exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \
  ctest --output-on-failure --timeout 600 -j"$(nproc)" "$@"
