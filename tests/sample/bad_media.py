#!/usr/bin/env python3
"""Writes one damaged picture into a game folder, for the client's media
tests: written here from the TGA layout, apart from the engine's reader.

    bad_media.py GAMEFOLDER PATH KIND LAYOUT

KIND is "colourmapped" (a true colour-mapped TGA: image type 1, a palette
of 256 RGB entries, 8-bit indexes; a valid picture the engine does not
read) or "truncated" (a 256 x 256 32-bit TGA whose pixels stop after its
first rows). LAYOUT is "loose" (the file at GAMEFOLDER/PATH) or "pk3"
(PATH inside GAMEFOLDER/zz_media.pk3, written with zipfile).
"""
import os
import struct
import sys
import zipfile


def colour_mapped():
    width = height = 8
    header = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, 0, 256, 24, 0, 0, width, height, 8, 0)
    palette = b"".join(bytes((i, i, i)) for i in range(256))
    pixels = bytes((x * 32) & 255 for x in range(width * height))
    return header + palette + pixels


def truncated():
    width = height = 256
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 8)
    rows = b"\xff\xff\xff\xff" * width * 3
    return header + rows


def main():
    folder, path, kind, layout = sys.argv[1:5]
    data = {"colourmapped": colour_mapped, "truncated": truncated}[kind]()
    os.makedirs(folder, exist_ok=True)
    if layout == "loose":
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
    elif layout == "pk3":
        with zipfile.ZipFile(os.path.join(folder, "zz_media.pk3"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(path, data)
    else:
        raise SystemExit("layout must be loose or pk3")


if __name__ == "__main__":
    main()
