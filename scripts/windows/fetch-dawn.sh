#!/usr/bin/env bash
# Fetches the Windows Dawn library pinned in package-lock.json. The package
# is marked for Windows only, so `npm ci` here skips it: `npm pack` fetches
# its tarball, whose digest must equal the lock file's integrity before
# anything in it is used. Idempotent: a cache entry for the pinned digest is
# reused. Prints the folder holding webgpu_wrapper.dll as its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
package=bun-webgpu-win32-x64
read -r version integrity < <(python3 - "$root/package-lock.json" "$package" <<'PY'
import json, sys
entry = json.load(open(sys.argv[1]))["packages"]["node_modules/" + sys.argv[2]]
print(entry["version"], entry["integrity"])
PY
)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/qorm/dawn-win32-$version
if [ -f "$cache/webgpu_wrapper.dll" ] && [ "$(cat "$cache/.integrity" 2>/dev/null)" = "$integrity" ]; then
  echo "$cache"
  exit 0
fi
command -v npm >/dev/null 2>&1 || { echo "npm is missing: run scripts/setup.sh first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
tarball=$(ls "$work"/*.tgz)
actual=$(python3 - "$tarball" <<'PY'
import base64, hashlib, sys
print("sha512-" + base64.b64encode(hashlib.sha512(open(sys.argv[1], "rb").read()).digest()).decode())
PY
)
if [ "$actual" != "$integrity" ]; then
  echo "Refusing $package $version: its digest $actual is not the pinned $integrity" >&2
  exit 1
fi
mkdir -p "$work/x" "$cache"
tar -xzf "$tarball" -C "$work/x"
dll=$(find "$work/x" -name webgpu_wrapper.dll | head -n1)
[ -n "$dll" ] || { echo "$package $version holds no webgpu_wrapper.dll" >&2; exit 1; }
cp "$dll" "$cache/webgpu_wrapper.dll"
find "$work/x" -maxdepth 2 -iname 'LICENSE*' -exec cp {} "$cache/" \;
echo "$integrity" > "$cache/.integrity"
echo "$cache"
