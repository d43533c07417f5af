#!/usr/bin/env bash
# The Windows stage of the test suite: cross-builds the Windows programs and
# test programs (scripts/build-windows.sh) and runs them under Wine on the
# current X display (Wine reaches the software Vulkan driver only through
# X), from a folder whose name has blanks and non-ASCII characters:
#   - the CPU-side test programs (text, readers and packing, camera and
#     presets, frame outputs and MP4 files read back through the
#     cross-built FFmpeg, the process runner against a stand-in tool, files);
#   - make-demo-scene.exe writes the Linux build's header and size;
#   - qorm-info.exe --json prints what the Linux qorm-info prints;
#   - qorm-render.exe draws the picture of the Linux qorm-render (PSNR of at
#     least 45 dB), and writes an MP4 video that Debian's FFmpeg (the Linux
#     build's mp4-frames) decodes to the frames, size and mean colour of
#     the Linux qorm-render's;
#   - qorm.exe opens the scene in its window, draws it, and closes with 0
#     when Windows asks it to.
# Needs the Linux build in build/ (scripts/setup.sh) for the comparisons;
# its mp4-frames is built here when missing.
#   xvfb-run -a -s "-screen 0 1600x1000x24" scripts/windows/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$root/build/bin
wine_run=$root/scripts/windows/wine-run.sh
[ -n "${DISPLAY:-}" ] || { echo "The Windows stage needs an X display (run it under xvfb-run)" >&2; exit 1; }

[ -x "$linux/mp4-frames" ] || cmake --build "$root/build" --target mp4-frames >/dev/null

tests=(utf8_text_tests ply_tests camera_tests export_tests windows_platform_tests qorm-stand-in)
"$root/scripts/build-windows.sh" "${tests[@]}"
bin=$root/build/windows/build/bin

# Everything runs from a folder named like a user's might be.
run_dir=$root/build/windows/test\ run/сцены\ 场景
rm -rf "$root/build/windows/test run"
mkdir -p "$run_dir"
cp "$bin"/*.exe "$bin/webgpu_wrapper.dll" "$run_dir/"
cd "$run_dir"

failed=()
checks=0
check() {  # check NAME COMMAND...: runs one check, remembers a failure
  local name=$1
  shift
  checks=$((checks + 1))
  echo "windows: $name"
  if "$@"; then echo "windows: $name passed"; else echo "windows: $name FAILED" >&2; failed+=("$name"); fi
}

# Left out under Wine: which thread converts how many blocks when the
# conversion is slow depends on the scheduler's timing, and under Wine the
# helper thread takes none while the reader converts everything (the result
# is complete and right, which the other pipeline tests check).
wine_skips='-BlockPipeline.TheSideThatWaitsLeavesTheOtherToConvert'
for t in utf8_text_tests ply_tests camera_tests export_tests windows_platform_tests; do
  check "$t" "$wine_run" "./$t.exe" --gtest_brief=1 --gtest_filter="$wine_skips"
done

scene="demo scene ü.ply"
# The same header and size as the Linux build's file (the values may differ
# in their last bits: the two C libraries' sin and cos round differently).
same_demo_scene() {
  "$wine_run" ./make-demo-scene.exe "$scene" &&
    "$linux/make-demo-scene" linux-demo.ply || return 1
  python3 - "$scene" linux-demo.ply <<'PY'
import sys
a, b = (open(p, "rb").read() for p in sys.argv[1:3])
end = b.index(b"end_header\n") + len(b"end_header\n")
sys.exit(0 if len(a) == len(b) and a[:end] == b[:end] else 1)
PY
}
check "make-demo-scene.exe writes the Linux layout" same_demo_scene

same_info() {
  "$wine_run" ./qorm-info.exe --json "$scene" | tr -d '\r' > info-windows.json &&
    "$linux/qorm-info" --json "$scene" > info-linux.json &&
    diff info-linux.json info-windows.json
}
check "qorm-info.exe --json equals the Linux output" same_info

same_picture() {
  "$wine_run" ./qorm-render.exe "$scene" -o "picture windows.png" --size 640x360 &&
    "$linux/qorm-render" "$scene" -o "picture linux.png" --size 640x360 || return 1
  local psnr
  psnr=$(compare -metric PSNR "picture linux.png" "picture windows.png" null: 2>&1 || true)
  echo "PSNR: $psnr dB"
  python3 -c 'import sys; v = sys.argv[1]; sys.exit(0 if v == "inf" or float(v) >= 45 else 1)' "${psnr%% *}"
}
check "qorm-render.exe draws the Linux picture" same_picture

# A one-second orbit at 12 frames a second: 12 frames. The mean colours of
# the two videos may differ as little as the two pictures do.
same_video() {
  "$wine_run" ./qorm-render.exe "$scene" --orbit-video 1 --fps 12 -o "orbit windows.mp4" --size 320x180 &&
    "$linux/qorm-render" "$scene" --orbit-video 1 --fps 12 -o "orbit linux.mp4" --size 320x180 || return 1
  local from_windows from_linux
  from_windows=$("$linux/mp4-frames" "orbit windows.mp4") && from_linux=$("$linux/mp4-frames" "orbit linux.mp4") || return 1
  echo "Windows: $from_windows"
  echo "Linux:   $from_linux"
  python3 - "$from_windows" "$from_linux" <<'PY'
import sys
def parse(line):  # "12 frames 320x180, mean colour 23.4 20.2 30.4"
    head, colour = line.split(", mean colour ")
    return head, [float(v) for v in colour.split()]
(w_head, w_colour), (l_head, l_colour) = parse(sys.argv[1]), parse(sys.argv[2])
same_colour = all(abs(a - b) <= 0.5 for a, b in zip(w_colour, l_colour))
sys.exit(0 if w_head == l_head == "12 frames 320x180" and same_colour else 1)
PY
}
check "qorm-render.exe writes the Linux MP4 video" same_video

check "qorm.exe draws the scene and closes with 0" \
  python3 "$root/tests/windows/window_check.py" "$wine_run" "$run_dir/qorm.exe" "$run_dir/$scene" "$run_dir/window.png"

echo "windows: $((checks - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed in the Windows stage: ${failed[*]}" >&2
  exit 1
fi
