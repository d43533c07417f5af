#!/usr/bin/env bash
# Sets up and builds QORM, generates the demo scene once, and starts the
# application on it. Extra arguments go to the application instead of the
# demo scene.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/setup.sh" "$build"
demo=$root/demo/demo.ply
if [ ! -f "$demo" ]; then
  mkdir -p "$root/demo"
  "$build/bin/make-demo-scene" "$demo"
fi
if [ $# -gt 0 ]; then
  exec "$build/bin/qorm" "$@"
elif [ -x "$build/bin/qorm" ]; then
  exec "$build/bin/qorm" "$demo"
else
  exec "$build/bin/qorm-info" "$demo"
fi
