#!/usr/bin/env python3
"""Draws the two icons of totem in the 16 colours of the classic palette and
writes each as .ico (for the Windows build) and .png (for Qt), and the panel's
picture at the other sizes a desktop menu asks for (icons/totem-panel-N.png;
its 32 px picture is panel.png).

    python3 res/make_icons.py        # rewrites the files next to this script

The pictures are sources: the files are committed, this script only redraws
them when a picture changes.
"""
import os
import struct
import zlib

# The 16-colour palette every 4-bit icon uses.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, NAVY, SILVER, GREY, RED, YELLOW, WHITE = 0, 1, 4, 7, 8, 9, 11, 15
CLEAR = None  # transparent: the icon's mask shows the background


class Picture:
    """A square picture drawn on a 32 x 32 grid; a larger or smaller picture
    covers each grid cell with its share of pixels, so strokes stay whole."""

    GRID = 32

    def __init__(self, size):
        self.size = size
        self.px = [[CLEAR] * size for _ in range(size)]

    def _first(self, v):
        return v * self.size // self.GRID

    def _last(self, v):
        return -(-(v + 1) * self.size // self.GRID) - 1

    def rect(self, x0, y0, x1, y1, colour):
        """Fills grid cells x0..x1, y0..y1 inclusive."""
        for y in range(max(self._first(y0), 0), min(self._last(y1), self.size - 1) + 1):
            for x in range(max(self._first(x0), 0), min(self._last(x1), self.size - 1) + 1):
                self.px[y][x] = colour

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0, colour)
        self.rect(x0, y1, x1, y1, colour)
        self.rect(x0, y0, x0, y1, colour)
        self.rect(x1, y0, x1, y1, colour)

    def halved(self):
        """The 16x16 image: one pixel of every 2x2 square, drawn on even
        coordinates so that no two-pixel stroke is lost."""
        small = Picture(self.size // 2)
        for y in range(small.size):
            for x in range(small.size):
                small.px[y][x] = self.px[2 * y][2 * x]
        return small


def digit_row(p, x, y, colour):
    """A row of lit segments, like prices on the sign."""
    for dx in (0, 4, 10, 14):
        p.rect(x + dx, y, x + dx + 2, y + 2, colour)
    p.rect(x + 8, y + 2, x + 8, y + 2, colour)  # the decimal comma


def panel_icon(size=32):
    """IDI_PANEL: the price sign by the road, with its prices lit."""
    p = Picture(size)
    p.rect(14, 24, 17, 29, GREY)  # the pole
    p.rect(10, 29, 21, 31, BLACK)  # its foot
    p.rect(4, 0, 27, 24, NAVY)  # the sign's frame
    p.rect(6, 2, 25, 6, RED)  # the brand band
    p.rect(8, 4, 23, 4, WHITE)
    p.rect(6, 8, 25, 22, BLACK)  # the price board
    for y in (9, 14, 19):
        digit_row(p, 7, y, YELLOW)
    return p


def about_icon():
    """IDI_ABOUT: a fuel pump with its hose and nozzle."""
    p = Picture(32)
    p.rect(4, 28, 23, 31, GREY)  # the island
    p.rect(6, 2, 19, 27, RED)  # the pump body
    p.frame(6, 2, 19, 27, MAROON)
    p.rect(8, 6, 17, 13, WHITE)  # the meter
    p.rect(10, 8, 11, 11, BLACK)
    p.rect(14, 8, 15, 11, BLACK)
    p.rect(8, 16, 17, 17, YELLOW)  # the grade stripe
    p.rect(20, 6, 25, 7, BLACK)  # the hose, out of the body
    p.rect(24, 6, 25, 19, BLACK)  # and down
    p.rect(22, 18, 27, 23, SILVER)  # the nozzle
    p.rect(22, 24, 23, 25, SILVER)
    return p


def ico_image(p):
    """One image of an .ico file: a 4-bit bitmap, bottom-up, then its mask."""
    n = p.size
    row_xor = (n // 2 + 3) // 4 * 4
    row_and = (n // 8 + 3) // 4 * 4
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(n)):
        line = bytearray(row_xor)
        bits = bytearray(row_and)
        for x in range(n):
            c = p.px[y][x]
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
                c = 0
            line[x // 2] |= c << (4 if x % 2 == 0 else 0)
        xor += line
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    return header + palette + bytes(xor) + bytes(mask)


def write_ico(path, pictures):
    images = [ico_image(p) for p in pictures]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for p, img in zip(pictures, images):
        out += struct.pack('<BBBBHHII', p.size, p.size, 16, 0, 1, 4, len(img), offset)
        offset += len(img)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


def write_png(path, p):
    raw = bytearray()
    for row in p.px:
        raw.append(0)
        for c in row:
            raw += bytes(PALETTE[c]) + b'\xff' if c is not None else b'\0\0\0\0'

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    ihdr = struct.pack('>IIBBBBB', p.size, p.size, 8, 6, 0, 0, 0)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(bytes(raw), 9))
    with open(path, 'wb') as f:
        f.write(png + chunk(b'IEND', b''))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    panel, about = panel_icon(), about_icon()
    write_ico(os.path.join(here, 'panel.ico'), [panel])
    write_ico(os.path.join(here, 'about.ico'), [about, about.halved()])
    write_png(os.path.join(here, 'panel.png'), panel)
    write_png(os.path.join(here, 'about.png'), about)
    write_png(os.path.join(here, 'about16.png'), about.halved())
    os.makedirs(os.path.join(here, 'icons'), exist_ok=True)
    for size in (16, 48, 64, 128, 256):
        write_png(os.path.join(here, 'icons', 'totem-panel-%d.png' % size), panel_icon(size))


if __name__ == '__main__':
    main()
