#!/usr/bin/env python3
"""Writes the sample textures as uncompressed 24-bit TGA files, and the
character sheet, its font and the console's pictures.

Usage: texwriter.py OUTDIR

Each texture (and sky-box side) is a solid colour with a faint two-tone pattern of 8-texel
squares (a difference of 4 levels), so that pictures show surfaces apart
while probe pixels stay near the base colour.

The blob shadow's image is black with 32-bit alpha: opaque at the centre,
falling smoothly to none at the inscribed circle and beyond, so that the
square it is drawn on never shows its edges.

The character sheet "gfx/2d/hudchars.tga" holds the printable characters
(and the two edit-line cursors, 10 and 11) in 16 x 16 cells of a 256 x 256
image, cell (c % 16, c // 16) for character c: white ink, clear elsewhere.
Each glyph is drawn below from a 5 x 8 table (rows 0-6 above the baseline,
row 7 below it) whose every dot is 2 x 2 texels, placed one dot from the
cell's left. The console draws a cell 8 pixels wide and 16 high, so each
of its columns is one dot column, sampled between two equal texels.

The font "fonts/fontImage_16.dat" describes the same sheet for the user
interface: 256 records of 80 bytes (seven 32-bit integers, four floats,
a shader handle, a 32-byte shader name), a float scale and a 64-byte
name, little-endian. Of the integers this data uses three: the glyph's
picture width and height in pixels and the pen's advance; the floats are
the picture's corners (s1, t1, s2, t2) on the sheet, the first 12 of its
cell's 16 columns, so that a glyph drawn at 12 x 16 pixels shows the
texels one to one.

The console's background "console-16bit.tga" is a plain dark colour, and
"console2-16bit.tga", the picture in its middle, the word "Kest" in the
glyphs' dots; "white.tga" is the plain white the console's bars and the
interface's panels are tinted from.
"""

import os
import struct
import sys

# The glyphs: eight rows of five dots each ('#' ink), rows left out at the
# end are blank. Drawn for this sheet, plain and monospaced.
GLYPHS = {
    " ": "",
    "!": "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#..",
    '"': ".#.#. .#.#. .#.#.",
    "#": ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#.",
    "$": "..#.. .#### #.#.. .###. ..#.# ####. ..#..",
    "%": "##... ##..# ...#. ..#.. .#... #..## ...##",
    "&": ".##.. #..#. #.#.. .#... #.#.# #..#. .##.#",
    "'": "..#.. ..#.. .#...",
    "(": "...#. ..#.. .#... .#... .#... ..#.. ...#.",
    ")": ".#... ..#.. ...#. ...#. ...#. ..#.. .#...",
    "*": "..... ..#.. #.#.# .###. #.#.# ..#..",
    "+": "..... ..#.. ..#.. ##### ..#.. ..#..",
    ",": "..... ..... ..... ..... ..... .##.. ..#.. .#...",
    "-": "..... ..... ..... #####",
    ".": "..... ..... ..... ..... ..... .##.. .##..",
    "/": "..... ....# ...#. ..#.. .#... #....",
    "0": ".###. #...# #..## #.#.# ##..# #...# .###.",
    "1": "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.",
    "2": ".###. #...# ....# ...#. ..#.. .#... #####",
    "3": "##### ...#. ..#.. ...#. ....# #...# .###.",
    "4": "...#. ..##. .#.#. #..#. ##### ...#. ...#.",
    "5": "##### #.... ####. ....# ....# #...# .###.",
    "6": "..##. .#... #.... ####. #...# #...# .###.",
    "7": "##### ....# ...#. ..#.. .#... .#... .#...",
    "8": ".###. #...# #...# .###. #...# #...# .###.",
    "9": ".###. #...# #...# .#### ....# ...#. .##..",
    ":": "..... .##.. .##.. ..... .##.. .##..",
    ";": "..... .##.. .##.. ..... .##.. ..#.. .#...",
    "<": "...#. ..#.. .#... #.... .#... ..#.. ...#.",
    "=": "..... ..... ##### ..... #####",
    ">": ".#... ..#.. ...#. ....# ...#. ..#.. .#...",
    "?": ".###. #...# ....# ...#. ..#.. ..... ..#..",
    "@": ".###. #...# ....# .##.# #.#.# #.#.# .###.",
    "A": ".###. #...# #...# ##### #...# #...# #...#",
    "B": "####. #...# #...# ####. #...# #...# ####.",
    "C": ".###. #...# #.... #.... #.... #...# .###.",
    "D": "###.. #..#. #...# #...# #...# #..#. ###..",
    "E": "##### #.... #.... ####. #.... #.... #####",
    "F": "##### #.... #.... ####. #.... #.... #....",
    "G": ".###. #...# #.... #.### #...# #...# .####",
    "H": "#...# #...# #...# ##### #...# #...# #...#",
    "I": ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",
    "J": "..### ...#. ...#. ...#. ...#. #..#. .##..",
    "K": "#...# #..#. #.#.. ##... #.#.. #..#. #...#",
    "L": "#.... #.... #.... #.... #.... #.... #####",
    "M": "#...# ##.## #.#.# #.#.# #...# #...# #...#",
    "N": "#...# #...# ##..# #.#.# #..## #...# #...#",
    "O": ".###. #...# #...# #...# #...# #...# .###.",
    "P": "####. #...# #...# ####. #.... #.... #....",
    "Q": ".###. #...# #...# #...# #.#.# #..#. .##.#",
    "R": "####. #...# #...# ####. #.#.. #..#. #...#",
    "S": ".#### #.... #.... .###. ....# ....# ####.",
    "T": "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",
    "U": "#...# #...# #...# #...# #...# #...# .###.",
    "V": "#...# #...# #...# #...# #...# .#.#. ..#..",
    "W": "#...# #...# #...# #.#.# #.#.# #.#.# .#.#.",
    "X": "#...# #...# .#.#. ..#.. .#.#. #...# #...#",
    "Y": "#...# #...# #...# .#.#. ..#.. ..#.. ..#..",
    "Z": "##### ....# ...#. ..#.. .#... #.... #####",
    "[": ".###. .#... .#... .#... .#... .#... .###.",
    "\\": "..... #.... .#... ..#.. ...#. ....#",
    "]": ".###. ...#. ...#. ...#. ...#. ...#. .###.",
    "^": "..#.. .#.#. #...#",
    "_": "..... ..... ..... ..... ..... ..... ..... #####",
    "`": ".#... ..#.. ...#.",
    "a": "..... ..... .###. ....# .#### #...# .####",
    "b": "#.... #.... #.##. ##..# #...# #...# ####.",
    "c": "..... ..... .###. #.... #.... #...# .###.",
    "d": "....# ....# .##.# #..## #...# #...# .####",
    "e": "..... ..... .###. #...# ##### #.... .###.",
    "f": "..##. .#..# .#... ###.. .#... .#... .#...",
    "g": "..... ..... .#### #...# #...# .#### ....# .###.",
    "h": "#.... #.... #.##. ##..# #...# #...# #...#",
    "i": "..#.. ..... .##.. ..#.. ..#.. ..#.. .###.",
    "j": "...#. ..... ..##. ...#. ...#. ...#. #..#. .##..",
    "k": "#.... #.... #..#. #.#.. ##... #.#.. #..#.",
    "l": ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",
    "m": "..... ..... ##.#. #.#.# #.#.# #...# #...#",
    "n": "..... ..... #.##. ##..# #...# #...# #...#",
    "o": "..... ..... .###. #...# #...# #...# .###.",
    "p": "..... ..... ####. #...# #...# ####. #.... #....",
    "q": "..... ..... .#### #...# #...# .#### ....# ....#",
    "r": "..... ..... #.##. ##..# #.... #.... #....",
    "s": "..... ..... .#### #.... .###. ....# ####.",
    "t": ".#... .#... ###.. .#... .#... .#..# ..##.",
    "u": "..... ..... #...# #...# #...# #..## .##.#",
    "v": "..... ..... #...# #...# #...# .#.#. ..#..",
    "w": "..... ..... #...# #...# #.#.# #.#.# .#.#.",
    "x": "..... ..... #...# .#.#. ..#.. .#.#. #...#",
    "y": "..... ..... #...# #...# #...# .#### ....# .###.",
    "z": "..... ..... ##### ...#. ..#.. .#... #####",
    "{": "...## ..#.. ..#.. .#... ..#.. ..#.. ...##",
    "|": "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",
    "}": "##... ..#.. ..#.. ...#. ..#.. ..#.. ##...",
    "~": "..... ..... .#... #.#.# ...#.",
    # The edit line's cursors: insert and overstrike.
    "\n": "..... ..... ..... ..... ..... ..... ##### #####",
    "\x0b": "##### ##### ##### ##### ##### ##### ##### #####",
}
CELL = 16
DOT = 2
SHEET = "gfx/2d/hudchars.tga"
FONT = "fonts/fontImage_16.dat"
FONT_PICTURE_WIDTH = 12  # the cell's first six dot columns
FONT_SIZE = 20548

TEXTURES = {
    "textures/sample/wall.tga": (170, 90, 60),
    "textures/sample/floor.tga": (90, 110, 150),
    "textures/sample/curve.tga": (60, 160, 80),
    "textures/sample/door.tga": (200, 180, 40),
    "textures/sample/mirror.tga": (200, 210, 240),
    # The six sides of the sky box.
    "env/yard_up.tga": (120, 170, 230),
    "env/yard_dn.tga": (40, 50, 70),
    "env/yard_rt.tga": (90, 130, 200),
    "env/yard_lf.tga": (90, 130, 200),
    "env/yard_ft.tga": (90, 130, 200),
    "env/yard_bk.tga": (90, 130, 200),
}
SIZE = 64


def tga(colour):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIZE, SIZE, 24, 0)
    rows = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            d = 4 if ((x // 8) + (y // 8)) % 2 else 0
            r, g, b = (max(0, c - d) for c in colour)
            rows += bytes((b, g, r))
    return header + bytes(rows)


SHADOW = "gfx/sample/shadow.tga"


def shadow_tga():
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIZE, SIZE, 32, 8)
    rows = bytearray()
    half = SIZE / 2
    for y in range(SIZE):
        for x in range(SIZE):
            # Distance of the texel's centre from the image's, 1 at the edge.
            r = ((x + 0.5 - half) ** 2 + (y + 0.5 - half) ** 2) ** 0.5 / half
            a = round(255 * (1 - r * r) ** 2) if r < 1 else 0
            rows += bytes((0, 0, 0, a))
    return header + bytes(rows)


def glyph_dots(text):
    """The ink dots (column, row) of a glyph."""
    rows = text.split()
    if len(rows) > 8 or any(len(r) != 5 or set(r) - set(".#") for r in rows):
        raise ValueError("bad glyph " + repr(text))
    return [(x, y) for y, r in enumerate(rows) for x, c in enumerate(r) if c == "#"]


def tga32(width, height, pixel):
    """An uncompressed 32-bit TGA, its first row the picture's top."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 8 | 0x20)
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b, a = pixel(x, y)
            rows += bytes((b, g, r, a))
    return header + bytes(rows)


def sheet_ink():
    """The set of inked texels (x, y) of the character sheet."""
    ink = set()
    for ch, text in GLYPHS.items():
        code = ord(ch)
        left, top = (code % 16) * CELL + DOT, (code // 16) * CELL
        for x, y in glyph_dots(text):
            for dx in range(DOT):
                for dy in range(DOT):
                    ink.add((left + x * DOT + dx, top + y * DOT + dy))
    return ink


def sheet_tga():
    ink = sheet_ink()
    return tga32(256, 256, lambda x, y: (255, 255, 255, 255 if (x, y) in ink else 0))


def font_dat():
    """The font of the sheet: every glyph names it, the printable ones and
    the cursors measure 12 x 16 with an advance of 12, the rest nothing."""
    out = bytearray()
    for code in range(256):
        drawn = chr(code) in GLYPHS
        left, top = (code % 16) * CELL, (code // 16) * CELL
        metrics = (FONT_PICTURE_WIDTH, CELL, FONT_PICTURE_WIDTH, 0, 0, 0, 0) if drawn else (0,) * 7
        corners = (left / 256, top / 256, (left + FONT_PICTURE_WIDTH) / 256, (top + CELL) / 256)
        name = SHEET[: -len(".tga")].encode()
        out += struct.pack("<7i4fi32s", *metrics, *corners, 0, name)
    out += struct.pack("<f64s", 1.0, FONT.encode())
    assert len(out) == FONT_SIZE
    return bytes(out)


def logo_tga():
    """The word "Kest" in the glyphs' dots, 8 x 8 texels each, centred on a
    clear 256 x 128 picture."""
    word, dot = "Kest", 8
    ink = set()
    for i, ch in enumerate(word):
        for x, y in glyph_dots(GLYPHS[ch]):
            ink.add((i * 6 + x, y))
    left, top = (256 - (len(word) * 6 - 1) * dot) // 2, (128 - 7 * dot) // 2

    def pixel(x, y):
        on = x >= left and y >= top and ((x - left) // dot, (y - top) // dot) in ink
        return (70, 90, 120, 255 if on else 0)

    return tga32(256, 128, pixel)


def solid_tga(colour):
    return tga32(8, 8, lambda x, y: colour + (255,))


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    images = {name: tga(colour) for name, colour in TEXTURES.items()}
    images[SHADOW] = shadow_tga()
    images[SHEET] = sheet_tga()
    images[FONT] = font_dat()
    images["console-16bit.tga"] = solid_tga((16, 22, 34))
    images["console2-16bit.tga"] = logo_tga()
    images["white.tga"] = solid_tga((255, 255, 255))
    for name, data in images.items():
        path = os.path.join(argv[1], name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
