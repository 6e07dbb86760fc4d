#!/usr/bin/env python3
"""Writes the sample textures as uncompressed 24-bit TGA files.

Usage: texwriter.py OUTDIR

Each texture (and sky-box side) is a solid colour with a faint two-tone pattern of 8-texel
squares (a difference of 4 levels), so that pictures show surfaces apart
while probe pixels stay near the base colour.

The blob shadow's image is black with 32-bit alpha: opaque at the centre,
falling smoothly to none at the inscribed circle and beyond, so that the
square it is drawn on never shows its edges.
"""

import os
import struct
import sys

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


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    images = {name: tga(colour) for name, colour in TEXTURES.items()}
    images[SHADOW] = shadow_tga()
    for name, data in images.items():
        path = os.path.join(argv[1], name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
