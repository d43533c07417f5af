#!/usr/bin/env python3
"""Draws the QORM logo: three overlapping splats inside a "Q" ring.

Writes an 8-bit RGB PNG of 1254 x 1254 pixels (no alpha) with the standard
library only. Flat colours with anti-aliased edges keep the file small.
    python3 assets/make_logo.py assets/logo.png
"""
import math
import struct
import sys
import zlib

SIZE = 1254
BACKGROUND = (22, 24, 38)
RING = (232, 238, 250)
C = SIZE / 2.0

# Splats: centre, semi-axes, rotation (radians), colour, opacity.
SPLATS = [
    ((C - 120, C + 80), (250, 150), math.radians(35), (70, 150, 255), 0.9),
    ((C + 125, C + 70), (240, 140), math.radians(-40), (240, 90, 140), 0.82),
    ((C, C - 140), (230, 135), math.radians(90), (255, 190, 80), 0.82),
]
RING_RADIUS = 500.0
RING_HALF_WIDTH = 42.0
# The tail of the "Q": a rounded bar from inside the ring towards the corner.
TAIL_FROM = (C + 270, C + 270)
TAIL_TO = (C + 470, C + 470)
TAIL_HALF_WIDTH = 44.0


def coverage(distance):
    """Pixel coverage of a shape whose signed edge distance (in pixels) is given."""
    return min(1.0, max(0.0, 0.5 - distance))


def ellipse_distance(x, y, splat):
    (cx, cy), (a, b), angle, _, _ = splat
    dx, dy = x - cx, y - cy
    ca, sa = math.cos(angle), math.sin(angle)
    u = dx * ca + dy * sa
    v = -dx * sa + dy * ca
    q = math.sqrt((u / a) ** 2 + (v / b) ** 2)
    return (q - 1.0) * min(a, b)


def segment_distance(x, y, p, q, half_width):
    px, py = x - p[0], y - p[1]
    dx, dy = q[0] - p[0], q[1] - p[1]
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - t * dx, py - t * dy) - half_width


def blend(dst, src, alpha):
    return tuple(d + (s - d) * alpha for d, s in zip(dst, src))


def pixel(x, y):
    colour = BACKGROUND
    for splat in SPLATS:
        a = coverage(ellipse_distance(x, y, splat)) * splat[4]
        if a > 0.0:
            colour = blend(colour, splat[3], a)
    ring = abs(math.hypot(x - C, y - C) - RING_RADIUS) - RING_HALF_WIDTH
    tail = segment_distance(x, y, TAIL_FROM, TAIL_TO, TAIL_HALF_WIDTH)
    a = coverage(min(ring, tail))
    if a > 0.0:
        colour = blend(colour, RING, a)
    return bytes(int(round(c)) for c in colour)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "logo.png"
    rows = [b"".join(pixel(x + 0.5, y + 0.5) for x in range(SIZE)) for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
