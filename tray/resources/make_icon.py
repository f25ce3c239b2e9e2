#!/usr/bin/env python3
"""Draws the application icon and writes it as a Windows .ico with one 32-bit image per size.

The glyph is our own: a rounded green tile with three white level bars. Each pixel's coverage
is found by 4 x 4 supersampling, so the small sizes stay smooth. With --muted the same tile
carries a red slash with a white edge (the icon shown while the speaker is muted). Standard
library only.

usage: make_icon.py [--muted] OUTPUT.ico [PREVIEW.ppm]
"""

import struct
import sys

SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)
SUB = 4

TILE_TOP = (0x0B, 0x85, 0x5E)
TILE_BOTTOM = (0x00, 0x5E, 0x41)
BAR = (0xFF, 0xFF, 0xFF)
# Bars as (centre x, half height) in units of the icon's side. At 16 px they fall on whole
# pixels: two wide with one-pixel gaps.
BARS = ((0.3125, 0.15), (0.5, 0.28), (0.6875, 0.19))
BAR_HALF_WIDTH = 0.0625
# The slash of the muted icon, from top left to bottom right, in units of the side.
SLASH = (0.2, 0.2, 0.8, 0.8)
SLASH_HALF_WIDTH = 0.07
SLASH_EDGE = 0.05
SLASH_COLOUR = (0xD1, 0x34, 0x38)
EDGE_COLOUR = (0xFF, 0xFF, 0xFF)


def inside_round_rect(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def slash_distance(x, y, size):
    """Distance in pixels from (x, y) to the slash's centre line."""
    x0, y0, x1, y1 = (v * size for v in SLASH)
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
    px, py = x0 + t * dx, y0 + t * dy
    return ((x - px) ** 2 + (y - py) ** 2) ** 0.5


def render(size, muted=False):
    """Returns rows of (r, g, b, a), top row first."""
    inset = max(0.5, size / 32.0)
    radius = size * 0.22
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            tile = 0
            bar = 0
            slash = 0
            edge = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    if not inside_round_rect(x, y, inset, inset, size - inset, size - inset, radius):
                        continue
                    tile += 1
                    if muted:
                        d = slash_distance(x, y, size)
                        # At least a pixel wide, and an edge of at least half a pixel.
                        core = max(0.5, SLASH_HALF_WIDTH * size)
                        if d <= core:
                            slash += 1
                            continue
                        if d <= core + max(0.5, SLASH_EDGE * size):
                            edge += 1
                            continue
                    for cx, half in BARS:
                        w = BAR_HALF_WIDTH * size
                        if inside_round_rect(x, y, (cx * size) - w, (0.5 - half) * size, (cx * size) + w,
                                             (0.5 + half) * size, w):
                            bar += 1
                            break
            total = SUB * SUB
            if tile == 0:
                row.append((0, 0, 0, 0))
                continue
            t = py / max(1, size - 1)
            base = tuple(TILE_TOP[i] + (TILE_BOTTOM[i] - TILE_TOP[i]) * t for i in range(3))
            # Each sample is tile, bar, slash or edge colour; the pixel is their average.
            plain = tile - bar - slash - edge
            colour = tuple(int(round((base[i] * plain + BAR[i] * bar + SLASH_COLOUR[i] * slash +
                                      EDGE_COLOUR[i] * edge) / tile)) for i in range(3))
            row.append(colour + (int(round(255 * tile / total)),))
        rows.append(row)
    return rows


def dib(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, size * size * 4, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(pixels) + bytes(mask)


def write_ico(path, images):
    count = len(images)
    out = bytearray(struct.pack("<HHH", 0, 1, count))
    offset = 6 + 16 * count
    blobs = []
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs.append(data)
    for data in blobs:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def write_preview(path, rows):
    size = len(rows)
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (size, size))
        for row in rows:
            for r, g, b, a in row:
                # Over white, as the file viewer would show it.
                f.write(bytes(int(round(c * a / 255 + 255 * (1 - a / 255))) for c in (r, g, b)))


def main(argv):
    muted = len(argv) > 1 and argv[1] == "--muted"
    if muted:
        argv = argv[:1] + argv[2:]
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    images = []
    largest = None
    for size in SIZES:
        rows = render(size, muted)
        images.append((size, dib(size, rows)))
        largest = rows
    write_ico(argv[1], images)
    if len(argv) == 3:
        write_preview(argv[2], largest)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
