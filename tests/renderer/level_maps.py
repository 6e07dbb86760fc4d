#!/usr/bin/env python3
"""Writes three maps of different sizes, each with textures of its own, for
level-change loops.

Usage: level_maps.py SOURCE_DIR GAME_DIR

Under GAME_DIR (a game folder such as HOME/main) it writes maps/lc_small.bsp,
maps/lc_medium.bsp and maps/lc_large.bsp, written by the project's map
writer, and their textures textures/lc_<size>/t<n>.tga. A map is a grid of
rooms joined by doorways, its pillars and walls spread over its own
textures; the player starts in the first room. The large map has many
rooms, brushes and textures, so that its collision data and texture table
are much larger than the small one's.
"""

import os
import struct
import sys

# name: (rooms along x, rooms along y, textures, texture size, pillars per room)
MAPS = {
    "lc_small": (1, 1, 3, 32, 1),
    "lc_medium": (3, 2, 8, 64, 2),
    "lc_large": (6, 5, 24, 128, 4),
}
ROOM = 256
WALL = 16
HEIGHT = 160


def tga(size, colour):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, size, size, 24, 0)
    rows = bytearray()
    for y in range(size):
        for x in range(size):
            d = 6 if ((x // 8) + (y // 8)) % 2 else 0
            rows += bytes(max(0, c - d) for c in (colour[2], colour[1], colour[0]))
    return header + bytes(rows)


def colour(map_index, n):
    return ((40 + 37 * n + 60 * map_index) % 200 + 40, (90 + 53 * n) % 200 + 40,
            (150 + 71 * n + 30 * map_index) % 200 + 40)


def description(name, nx, ny, textures, pillars):
    shaders = [{"name": "textures/%s/t%d" % (name, n), "contents": 1} for n in range(textures)]
    rooms, regions, brushes = [], [], []
    step = ROOM + WALL
    cluster = 0
    for j in range(ny):
        for i in range(nx):
            x0, y0 = i * step, j * step
            openings = []
            if i + 1 < nx:
                openings.append({"mins": [x0 + ROOM, y0 + 96, 0], "maxs": [x0 + ROOM + WALL, y0 + 160, 128]})
            if i > 0:
                openings.append({"mins": [x0 - WALL, y0 + 96, 0], "maxs": [x0, y0 + 160, 128]})
            if j + 1 < ny:
                openings.append({"mins": [x0 + 96, y0 + ROOM, 0], "maxs": [x0 + 160, y0 + ROOM + WALL, 128]})
            if j > 0:
                openings.append({"mins": [x0 + 96, y0 - WALL, 0], "maxs": [x0 + 160, y0, 128]})
            k = j * nx + i
            rooms.append({"mins": [x0, y0, 0], "maxs": [x0 + ROOM, y0 + ROOM, HEIGHT], "wall": WALL,
                          "shader": k % textures, "floorShader": (k + 1) % textures,
                          "ceilingShader": (k + 2) % textures, "cluster": 0, "area": 0,
                          "openings": openings})
            for o in openings:
                regions.append({"mins": o["mins"], "maxs": o["maxs"], "cluster": 0, "area": 0})
            for p in range(pillars):
                px = x0 + 40 + (p % 2) * 140
                py = y0 + 170 - (p // 2) * 100
                brushes.append({"mins": [px, py, 0], "maxs": [px + 24, py + 24, 64 + 16 * p],
                                "shader": (k + p + 3) % textures})
            cluster += 1
    return {
        "shaders": shaders,
        "rooms": rooms,
        "regions": regions,
        "brushes": brushes,
        "visibility": [[0]],
        "entities": [
            {"classname": "worldspawn", "message": name},
            {"classname": "info_player_start", "origin": "48 48 24", "angle": "45"},
        ],
    }


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    sys.path.insert(0, os.path.join(argv[1], "tools"))
    import mapwriter
    game = argv[2]
    os.makedirs(os.path.join(game, "maps"), exist_ok=True)
    for index, (name, (nx, ny, textures, size, pillars)) in enumerate(MAPS.items()):
        folder = os.path.join(game, "textures", name)
        os.makedirs(folder, exist_ok=True)
        for n in range(textures):
            with open(os.path.join(folder, "t%d.tga" % n), "wb") as f:
                f.write(tga(size, colour(index, n)))
        with open(os.path.join(game, "maps", name + ".bsp"), "wb") as f:
            f.write(mapwriter.write_map(description(name, nx, ny, textures, pillars)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
