#!/usr/bin/env python3
"""Writes the program's standard text font (data/support/plain.fnt) from its stroke table.

The font is an ordinary vector font file: signature, version tag and header text up to the
byte 26, the glyph range and index (16-bit little-endian numbers), the glyph definitions and
the trailer tag. Each glyph is its empty name, then pen-up moves and pen-down lines in the
glyph byte code, and a last move to where the next character begins.

Usage: tools/make_standard_font.py [strokes-file [output-file]]
"""
import os
import struct
import sys

SIGNATURE = b"TRACERY SHAPEFONT"
VERSION_TAG = b"2.0"
TRAILER = b"END"
ABOVE, BELOW = 9, 3

PEN_DOWN, PEN_UP, DISPLACEMENT = 1, 2, 8
# Directions of the vector bytes that the strokes use: the axes and the diagonals.
DIRECTIONS = {(1, 0): 0, (1, 1): 2, (0, 1): 4, (-1, 1): 6, (-1, 0): 8, (-1, -1): 10, (0, -1): 12, (1, -1): 14}


def sign(v):
    return (v > 0) - (v < 0)


def signed_byte(v):
    if not -128 <= v <= 127:
        raise ValueError("displacement %d out of range" % v)
    return v & 0xFF


def step(dx, dy):
    """The byte code of one pen movement of (dx, dy) units."""
    length = max(abs(dx), abs(dy))
    key = (sign(dx), sign(dy))
    straight = dx == 0 or dy == 0 or abs(dx) == abs(dy)
    if straight and 1 <= length <= 15 and key in DIRECTIONS:
        return bytes([(length << 4) | DIRECTIONS[key]])
    return bytes([DISPLACEMENT, signed_byte(dx), signed_byte(dy)])


def encode_glyph(advance, strokes):
    code = bytearray(b"\0")  # empty name
    x = y = 0
    for stroke in strokes:
        (sx, sy), rest = stroke[0], stroke[1:]
        code += bytes([PEN_UP])
        if (sx, sy) != (x, y):
            code += step(sx - x, sy - y)
        code += bytes([PEN_DOWN])
        x, y = sx, sy
        for px, py in rest:
            code += step(px - x, py - y)
            x, y = px, py
    code += bytes([PEN_UP])
    if (advance, 0) != (x, y):
        code += step(advance - x, -y)
    code += b"\0"
    return bytes(code)


def read_table(path):
    glyphs = []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split(None, 2)
            glyph, advance = int(fields[0]), int(fields[1])
            strokes = []
            if len(fields) > 2:
                for part in fields[2].split("|"):
                    points = [tuple(int(v) for v in p.split(",")) for p in part.split()]
                    if len(points) < 2:
                        raise ValueError("line %d: a stroke needs two points" % number)
                    strokes.append(points)
            glyphs.append((glyph, encode_glyph(advance, strokes)))
    return glyphs


def build_font(glyphs):
    header_glyph = b"Tracery standard\0" + bytes([ABOVE, BELOW, 0, 0])
    glyphs = [(0, header_glyph)] + sorted(glyphs)
    out = bytearray(SIGNATURE + b" " + VERSION_TAG + b"\r\nTracery standard text font\x1a")
    numbers = [g for g, _ in glyphs]
    out += struct.pack("<HHH", min(numbers), max(numbers), len(glyphs))
    for g, d in glyphs:
        out += struct.pack("<HH", g, len(d))
    for _, d in glyphs:
        out += d
    out += TRAILER
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    table = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "standard_font.strokes")
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "data", "support", "plain.fnt")
    data = build_font(read_table(table))
    with open(output, "wb") as f:
        f.write(data)
    print("wrote %s (%d bytes)" % (output, len(data)))


if __name__ == "__main__":
    main()
