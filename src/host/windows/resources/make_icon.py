#!/usr/bin/env python3
"""Draws the program icon (an orange coin with a darker rim and a stacked
"L" mark) at 16, 32, 48, 64, 128 and 256 pixels and writes one PNG per size
plus app_icon.ico, whose entries are those PNGs. Standard library only; run
it again after changing the drawing and commit the results."""
import struct
import zlib
from pathlib import Path

SIZES = (16, 32, 48, 64, 128, 256)
RIM = (0xC2, 0x57, 0x00)
FACE = (0xF5, 0x8A, 0x1F)
MARK = (0xFF, 0xF1, 0xD6)


def coverage(px, py, size, inside):
    """Fraction of a pixel covered by a shape, from 4 x 4 samples."""
    hits = 0
    for sy in range(4):
        for sx in range(4):
            x = (px + (sx + 0.5) / 4) / size
            y = (py + (sy + 0.5) / 4) / size
            hits += inside(x, y)
    return hits / 16


def in_circle(r):
    return lambda x, y: (x - 0.5) ** 2 + (y - 0.5) ** 2 <= r * r


def in_mark(x, y):
    # An "L": a vertical bar and a foot, centred on the coin.
    stem = 0.38 <= x <= 0.50 and 0.27 <= y <= 0.73
    foot = 0.38 <= x <= 0.66 and 0.61 <= y <= 0.73
    return stem or foot


def draw(size):
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter: none
        for px in range(size):
            outer = coverage(px, py, size, in_circle(0.48))
            face = coverage(px, py, size, in_circle(0.40))
            mark = coverage(px, py, size, in_mark) if size >= 32 else 0.0
            colour = [RIM[i] * (1 - face) + FACE[i] * face for i in range(3)]
            colour = [colour[i] * (1 - mark) + MARK[i] * mark for i in range(3)]
            row += bytes(round(c) for c in colour) + bytes([round(255 * outer)])
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    here = Path(__file__).resolve().parent
    images = []
    for size in SIZES:
        data = draw(size)
        (here / f"app_icon_{size}.png").write_bytes(data)
        images.append((size, data))
    (here / "app_icon.ico").write_bytes(ico(images))


if __name__ == "__main__":
    main()
