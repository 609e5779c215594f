#!/usr/bin/env python3
"""Draws the default edition's named bitmaps: simple pictures in 24-bit BMP files.

usage: make_resources.py LIST OUTDIR
LIST holds one file name a line. Glyphs (small pictures for buttons, menus and
lists) have a magenta background, the colour the image lists treat as clear.
"""
import hashlib
import os
import struct
import sys

MAGENTA = (255, 0, 255)


def size_of(name):
    if name.startswith(("sm", "m")):
        return 16, 16
    if name in ("wizardwelcome.bmp", "wizardfinish.bmp"):
        return 164, 314
    if name == "wizardback.bmp":
        return 500, 60
    if name == "logosmall.bmp":
        return 150, 50
    if name == "splash.bmp":
        return 400, 250
    if name.startswith("wzd"):
        return 48, 48
    return 32, 32


def colour_of(name):
    h = hashlib.sha1(name.encode()).digest()
    return (64 + h[0] % 160, 64 + h[1] % 160, 64 + h[2] % 160)


def draw(name):
    w, h = size_of(name)
    glyph = w <= 48
    ink = colour_of(name)
    dark = tuple(c // 2 for c in ink)
    back = MAGENTA if glyph else (250, 250, 250)
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            px = back
            inset = max(1, min(w, h) // 8)
            if inset <= x < w - inset and inset <= y < h - inset:
                edge = x in (inset, w - inset - 1) or y in (inset, h - inset - 1)
                px = dark if edge else ink
                if "folder" in name and y < h // 3 and x > w // 2:
                    px = back
                if "del" in name and abs((x - inset) - (y - inset)) <= max(1, w // 16):
                    px = (200, 0, 0)
            row.append(px)
        rows.append(row)
    return w, h, rows


def write_bmp(path, w, h, rows):
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for (r, g, b) in rows[y]:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def main():
    names = [l.strip() for l in open(sys.argv[1]) if l.strip()]
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name in names:
        w, h, rows = draw(name)
        write_bmp(os.path.join(out, name), w, h, rows)


if __name__ == "__main__":
    main()
