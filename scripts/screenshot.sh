#!/usr/bin/env bash
# Makes the README's picture of the window: the demo scene in the running
# application on a virtual X display (Xvfb, software GPU), captured with
# ImageMagick and written as docs/screenshot.png (or the path given).
# Needs the build (scripts/run.sh or scripts/test.sh makes it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
out=${1:-$root/docs/screenshot.png}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/make-demo-scene" "$work/demo.ply" >/dev/null
mkdir -p "$(dirname "$out")"

cat >"$work/shoot.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
qorm=$1; scene=$2; shot=$3
"$qorm" "$scene" 2>/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT
for _ in $(seq 1 200); do
  xdotool search --name '^QORM' >/dev/null 2>&1 && break
  sleep 0.3
done
xdotool search --name '^QORM' windowmove %@ 0 0 windowsize %@ 1280 800
xdotool mousemove 1270 790
sleep 15  # the first frames on the software GPU
import -window root -crop 1280x800+0+0 +repage "$shot"
INNER
chmod +x "$work/shoot.sh"
xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$work/shoot.sh" "$build/bin/qorm" "$work/demo.ply" "$work/full.png"
# Three quarters of the size, and a palette: the picture stays under 300 KB.
convert "$work/full.png" -resize 75% -strip -colors 256 "PNG8:$out"
echo "$out: $(stat -c %s "$out") bytes"
