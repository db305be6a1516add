#!/usr/bin/env python3
"""Draws the program's two icons and writes them as 16-colour .ico files.

res/idi_about.ico: a fuel pump, 32x32 and 16x16 (the program file's icon).
res/idi_panel.ico: the roadside price sign, 32x32 (the main window's icon).

The pictures are small drawings in the standard 16-colour palette; run this
again after changing one and commit the .ico files it writes.
"""
import struct
import sys
from pathlib import Path

# The standard Windows 16-colour palette, as (r, g, b).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_RED, GREEN, GREY, WHITE = 0, 1, 2, 8, 15
RED, YELLOW, BLUE, LIGHT_GREY, DARK_GREY = 9, 11, 12, 7, 8
TRANSPARENT = None


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[TRANSPARENT] * size for _ in range(size)]

    def rect(self, x0, y0, x1, y1, colour):
        """Fills the rectangle from (x0, y0) to (x1, y1), both included."""
        for y in range(max(0, y0), min(self.size - 1, y1) + 1):
            for x in range(max(0, x0), min(self.size - 1, x1) + 1):
                self.px[y][x] = colour

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0, colour)
        self.rect(x0, y1, x1, y1, colour)
        self.rect(x0, y0, x0, y1, colour)
        self.rect(x1, y0, x1, y1, colour)


def pump(size):
    """A red fuel pump with its window, its hose and its nozzle."""
    c = Canvas(size)
    if size == 32:
        c.rect(5, 3, 20, 27, RED)
        c.frame(5, 3, 20, 27, DARK_RED)
        c.rect(8, 6, 17, 12, WHITE)
        c.frame(8, 6, 17, 12, BLACK)
        c.rect(10, 9, 15, 9, BLACK)
        c.rect(3, 27, 22, 29, DARK_GREY)
        c.rect(21, 8, 24, 9, BLACK)
        c.rect(24, 8, 25, 22, BLACK)
        c.rect(25, 21, 27, 22, BLACK)
        c.rect(26, 14, 28, 21, DARK_GREY)
        c.rect(9, 16, 16, 18, YELLOW)
    else:
        c.rect(2, 1, 10, 13, RED)
        c.frame(2, 1, 10, 13, DARK_RED)
        c.rect(4, 3, 8, 6, WHITE)
        c.rect(1, 13, 11, 14, DARK_GREY)
        c.rect(11, 4, 12, 4, BLACK)
        c.rect(12, 4, 12, 11, BLACK)
        c.rect(13, 8, 14, 11, DARK_GREY)
        c.rect(4, 8, 8, 9, YELLOW)
    return c


def price_sign(size):
    """The tall sign by the road: a blue panel of price rows on a post."""
    c = Canvas(size)
    c.rect(14, 24, 17, 31, DARK_GREY)
    c.rect(7, 0, 24, 24, BLUE)
    c.frame(7, 0, 24, 24, BLACK)
    for row, colour in enumerate([GREEN, YELLOW, WHITE, YELLOW, WHITE]):
        y = 3 + row * 4
        c.rect(9, y, 11, y + 2, colour)
        c.rect(13, y, 22, y + 2, BLACK)
        for digit in range(3):
            c.rect(14 + digit * 3, y + 1, 15 + digit * 3, y + 1, RED)
    return c


def dib(canvas):
    """The icon image: BITMAPINFOHEADER, palette, 4-bit pixels, AND mask."""
    n = canvas.size
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    xor_rows, and_rows = [], []
    for y in reversed(range(n)):  # bottom-up
        row = canvas.px[y]
        nibbles = [0 if p is TRANSPARENT else p for p in row]
        packed = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, n, 2))
        xor_rows.append(packed.ljust((len(packed) + 3) // 4 * 4, b"\0"))
        bits = 0
        mask = bytearray()
        for i, p in enumerate(row):
            bits = (bits << 1) | (1 if p is TRANSPARENT else 0)
            if i % 8 == 7:
                mask.append(bits)
                bits = 0
        and_rows.append(bytes(mask).ljust((len(mask) + 3) // 4 * 4, b"\0"))
    return header + palette + b"".join(xor_rows) + b"".join(and_rows)


def ico(canvases):
    images = [dib(c) for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.size, c.size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    res = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "res"
    (res / "idi_about.ico").write_bytes(ico([pump(32), pump(16)]))
    (res / "idi_panel.ico").write_bytes(ico([price_sign(32)]))


if __name__ == "__main__":
    main()
