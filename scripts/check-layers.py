#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer above its own.

Layers, lowest first: platform/, brisa/scene/, brisa/gpu/, then
src/gpu_renderer/ and src/sharp/ (side by side, neither includes the other),
src/app/, and on top src/main.cpp, tools/, bench/, fuzz/ and tests/, which
may include anything. A quoted include names its layer by its first path
parts ("platform/...", "brisa/scene/...", "app/...")."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)

# (folder, layer of the files in it, layers it may include)
rooms = [
    ("platform", "platform", {"platform"}),
    ("brisa/scene", "brisa/scene", {"platform", "brisa/scene"}),
    ("brisa/gpu", "brisa/gpu", {"platform", "brisa/scene", "brisa/gpu"}),
    ("src/gpu_renderer", "gpu_renderer", {"platform", "brisa/scene", "brisa/gpu", "gpu_renderer"}),
    ("src/sharp", "sharp", {"platform", "sharp"}),
    ("src/app", "app", {"platform", "brisa/scene", "brisa/gpu", "gpu_renderer", "sharp", "app"}),
]


def layer_of(include):
    for layer in ("brisa/scene", "brisa/gpu", "platform", "gpu_renderer", "sharp", "app"):
        if include.startswith(layer + "/"):
            return layer
    if include.startswith("brisa/"):
        return "brisa"  # a header outside both brisa layers: always a fault
    return None  # generated headers, system and third-party headers


include_line = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
faults = []
for folder, layer, allowed in rooms:
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in"):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = include_line.match(line)
            if not match:
                continue
            target = layer_of(match.group(1))
            if target is not None and target not in allowed:
                faults.append(f"{path.relative_to(root)}:{number}: {layer} includes {match.group(1)}")

for fault in faults:
    print(fault)
if faults:
    print(f"{len(faults)} include(s) point up a layer", file=sys.stderr)
    sys.exit(1)
print("Every include points down or sideways within its layer")
