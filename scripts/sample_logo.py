#!/usr/bin/env python3
"""Writes a deterministic RGBA logo PNG: a rounded crimson tile with a white star and a soft
transparent edge. Used for the README's sample kit and by the benchmarks. Standard library only."""

import math
import struct
import sys
import zlib


def star_distance(x, y, cx, cy, outer, inner, points=5):
    """Signed distance-like value: negative inside a star centred at (cx, cy)."""
    angle = math.atan2(y - cy, x - cx) + math.pi / 2 + math.pi / points  # a tip points up
    sector = 2 * math.pi / points
    a = (angle % sector) / sector  # 0..1 across one point
    t = abs(a - 0.5) * 2  # 1 at the tips' sides, 0 in the middle of a sector
    radius = inner + (outer - inner) * (1 - t) ** 2.2
    return math.hypot(x - cx, y - cy) - radius


def rounded_box_distance(x, y, cx, cy, half, corner):
    qx = abs(x - cx) - (half - corner)
    qy = abs(y - cy) - (half - corner)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - corner


def coverage(distance):
    return min(1.0, max(0.0, 0.5 - distance))


def render(size):
    c = size / 2
    rows = []
    for j in range(size):
        row = bytearray([0])  # filter type 0
        y = j + 0.5
        for i in range(size):
            x = i + 0.5
            tile = coverage(rounded_box_distance(x, y, c, c, size * 0.42, size * 0.12))
            star = coverage(star_distance(x, y, c, c * 1.04, size * 0.3, size * 0.13))
            shade = 0.75 + 0.25 * (1 - y / size)
            r, g, b = 178 * shade, 13 * shade, 24 * shade
            r, g, b = r + (255 - r) * star, g + (255 - g) * star, b + (255 - b) * star
            row += bytes((round(r), round(g), round(b), round(255 * tile)))
        rows.append(bytes(row))
    return b"".join(rows)


def write_png(path, size, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "logo.png"
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    write_png(path, size, render(size))


if __name__ == "__main__":
    main()
