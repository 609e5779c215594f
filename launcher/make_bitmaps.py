#!/usr/bin/env python3
"""Draws the launcher's bitmaps as 24-bit BMP files named bitmapNNN.bmp after
their resource numbers (and icon128.bmp), for the folder beside the program.

usage: make_bitmaps.py OUTDIR

Pixels of the key colour RGB(0, 128, 0) are cut out of the shaped windows, so
the window shapes are drawn without blending into the key colour.
"""
import os
import struct
import sys

KEY = (0, 128, 0)
WHITE = (255, 255, 255)
NAVY = (20, 40, 70)
HEADER = (32, 72, 122)
PANEL = (26, 56, 96)

# A 5x7 pixel font: each glyph is seven rows of five bits, high bit on the left.
FONT = {
    " ": (0, 0, 0, 0, 0, 0, 0),
    "-": (0, 0, 0, 31, 0, 0, 0),
    "_": (0, 0, 0, 0, 0, 0, 31),
    ".": (0, 0, 0, 0, 0, 12, 12),
    "0": (14, 17, 19, 21, 25, 17, 14),
    "3": (31, 2, 4, 2, 1, 17, 14),
    "A": (14, 17, 17, 31, 17, 17, 17),
    "B": (30, 17, 17, 30, 17, 17, 30),
    "C": (14, 17, 16, 16, 16, 17, 14),
    "D": (30, 17, 17, 17, 17, 17, 30),
    "E": (31, 16, 16, 30, 16, 16, 31),
    "F": (31, 16, 16, 30, 16, 16, 16),
    "G": (14, 17, 16, 23, 17, 17, 15),
    "H": (17, 17, 17, 31, 17, 17, 17),
    "I": (14, 4, 4, 4, 4, 4, 14),
    "K": (17, 18, 20, 24, 20, 18, 17),
    "L": (16, 16, 16, 16, 16, 16, 31),
    "M": (17, 27, 21, 21, 17, 17, 17),
    "N": (17, 17, 25, 21, 19, 17, 17),
    "O": (14, 17, 17, 17, 17, 17, 14),
    "P": (30, 17, 17, 30, 16, 16, 16),
    "R": (30, 17, 17, 30, 20, 18, 17),
    "S": (15, 16, 16, 14, 1, 1, 30),
    "T": (31, 4, 4, 4, 4, 4, 4),
    "U": (17, 17, 17, 17, 17, 17, 14),
    "V": (17, 17, 17, 17, 17, 10, 4),
    "X": (17, 17, 10, 4, 10, 17, 17),
    "Y": (17, 17, 10, 4, 4, 4, 4),
    "i": (4, 0, 12, 4, 4, 4, 14),
}


class Canvas:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x1, y1, x2, y2, c):
        for y in range(max(0, y1), min(self.h, y2)):
            for x in range(max(0, x1), min(self.w, x2)):
                self.px[y][x] = c

    def disc(self, cx, cy, r, c):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 < r * r:
                    self.put(x, y, c)

    def rounded(self, x1, y1, x2, y2, r, c):
        self.rect(x1 + r, y1, x2 - r, y2, c)
        self.rect(x1, y1 + r, x2, y2 - r, c)
        for cx, cy in ((x1 + r, y1 + r), (x2 - r - 1, y1 + r), (x1 + r, y2 - r - 1), (x2 - r - 1, y2 - r - 1)):
            self.disc(cx, cy, r, c)

    def text(self, x, y, s, c, scale=1, bold=False):
        for ch in s:
            rows = FONT[ch]
            for ry, bits in enumerate(rows):
                for rx in range(5):
                    if bits & (16 >> rx):
                        for dy in range(scale):
                            for dx in range(scale + (1 if bold else 0)):
                                self.put(x + rx * scale + dx, y + ry * scale + dy, c)
            x += 6 * scale + (1 if bold else 0)

    def centred_text(self, cx, cy, s, c, scale=1, bold=False):
        width = len(s) * (6 * scale + (1 if bold else 0)) - scale
        self.text(cx - width // 2, cy - 7 * scale // 2, s, c, scale, bold)


def shade(c, f):
    return tuple(max(0, min(255, int(v * f))) for v in c)


def round_window(lit):
    """The floating round window: a ring round the clickable centre (150, 130),
    a tab for the close button and a name plate below."""
    ring = (60, 150, 205) if lit else (40, 110, 165)
    centre = (90, 190, 245) if lit else (55, 145, 210)
    cv = Canvas(300, 338, KEY)
    cv.rounded(224, 24, 284, 76, 14, HEADER)       # the close button's tab
    cv.disc(150, 130, 118, NAVY)
    cv.disc(150, 130, 110, ring)
    cv.disc(150, 130, 92, NAVY)
    cv.disc(150, 130, 88, centre)
    cv.disc(150, 130, 60, shade(centre, 1.12))
    cv.centred_text(150, 130, "OPEN", WHITE, scale=4, bold=True)
    cv.rounded(40, 262, 260, 330, 18, NAVY)
    cv.rounded(46, 268, 254, 324, 14, HEADER)
    cv.centred_text(150, 287, "FERNLIGHT HOLD", WHITE, scale=2)
    cv.centred_text(150, 310, "KORVEX", shade(ring, 1.3), scale=1, bold=True)
    return cv


def dialog():
    """The launcher dialog: a panel with a header, a column for the four large
    buttons and a darker field behind the texts."""
    cv = Canvas(480, 500, KEY)
    cv.rounded(40, 60, 472, 492, 26, NAVY)
    cv.rounded(48, 68, 464, 126, 18, HEADER)
    cv.disc(92, 78, 52, NAVY)                      # emblem over the panel's corner
    cv.disc(92, 78, 46, (40, 110, 165))
    cv.disc(92, 78, 34, (55, 145, 210))
    cv.centred_text(92, 78, "FH", WHITE, scale=3, bold=True)
    cv.text(156, 90, "FERNLIGHT HOLD", WHITE, scale=2)
    cv.rounded(62, 186, 200, 390, 12, PANEL)
    cv.rounded(200, 186, 462, 472, 12, PANEL)
    cv.centred_text(130, 420, "BETA 3.0", shade(HEADER, 1.8), scale=2)
    return cv


def big_button(label, state):
    face = {0: (40, 100, 160), 1: (70, 150, 215), 2: (25, 70, 120)}[state]
    cv = Canvas(116, 41, PANEL)
    off = 1 if state == 2 else 0
    cv.rounded(1 + off, 1 + off, 115, 40, 9, shade(face, 0.6))
    cv.rounded(2 + off, 2 + off, 114 - 1 + off, 39 - 1 + off, 8, face)
    cv.centred_text(58 + off, 20 + off, label, WHITE, scale=1, bold=True)
    return cv


def small_button(glyph, state):
    face = {0: (40, 100, 160), 1: (200, 70, 60) if glyph == "X" else (70, 150, 215), 2: (25, 70, 120)}[state]
    cv = Canvas(21, 23, HEADER)
    off = 1 if state == 2 else 0
    cv.rounded(0 + off, 0 + off, 21, 23, 5, shade(face, 0.6))
    cv.rounded(1 + off, 1 + off, 20, 22, 4, face)
    cv.centred_text(10 + off, 11 + off, glyph, WHITE, scale=2)
    return cv


def icon():
    cv = Canvas(32, 32, KEY)
    cv.disc(16, 16, 16, NAVY)
    cv.disc(16, 16, 13, (40, 110, 165))
    cv.disc(16, 16, 9, (90, 190, 245))
    return cv


def write_bmp(path, cv):
    stride = (cv.w * 3 + 3) & ~3
    data = bytearray()
    for y in range(cv.h - 1, -1, -1):
        line = bytearray()
        for (r, g, b) in cv.px[y]:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, cv.w, cv.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = {129: round_window(False), 131: round_window(True), 154: dialog()}
    for first, label in ((141, "ANTI-VIRUS"), (144, "DATA RECOVERY"), (147, "ONLINE BACKUP"), (150, "USER MANUAL")):
        for state in range(3):
            pictures[first + state] = big_button(label, state)
    for first, glyph in ((155, "_"), (158, "X"), (161, "i")):
        for state in range(3):
            pictures[first + state] = small_button(glyph, state)
    for number, cv in pictures.items():
        write_bmp(os.path.join(out, "bitmap%d.bmp" % number), cv)
    write_bmp(os.path.join(out, "icon128.bmp"), icon())


if __name__ == "__main__":
    main()
