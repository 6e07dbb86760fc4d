#!/usr/bin/env python3
"""Prints the map description (for tools/mapwriter.py) of the renderer
benchmark's pillared hall: one long hall and a side room seen through a
wide opening, rows of round pillars made of curved patches that bulge in
both directions, vaulted ceiling patches, a staircase, crates and wall
trim; surfaces of plain lightmapped, multi-stage, wave-coloured,
environment-mapped and vertex-deformed shaders.

Usage: pillared_hall.py > hall.json
"""

import json
import math

WALL, FLOOR, CURVE, GLOW, CHROME, BANNER, TRIM = range(7)
SHADERS = [
    {"name": "textures/sample/wall", "contents": 1},
    {"name": "textures/sample/floor", "contents": 1, "lightmap": 1},
    {"name": "textures/sample/curve", "contents": 1},
    {"name": "textures/bench/glow", "contents": 1},
    {"name": "textures/bench/chrome", "contents": 1},
    {"name": "textures/bench/banner", "contents": 0},
    {"name": "textures/bench/trim", "contents": 1},
]

HALL = ([0, 0, 0], [2048, 1024, 384])
SIDE = ([2064, 256, 0], [2576, 768, 256])


def quarter_ring(cx, cy, r, quarter):
    """The three control points of a quarter circle from angle 90*quarter
    degrees on, anticlockwise seen from above."""
    pts = [(r, 0), (r, r), (0, r)]
    out = []
    for x, y in pts:
        for _ in range(quarter):
            x, y = -y, x
        out.append((cx + x, cy + y))
    return out


def pillar(cx, cy, r, z0, z1, shader):
    """A round pillar of four patches that bulge outwards twice."""
    patches = []
    scales = (1.0, 1.6, 1.0, 1.6, 1.0, 1.6, 1.0)
    for q in range(4):
        rows = []
        for k, scale in enumerate(scales):
            z = z0 + (z1 - z0) * k / 6.0
            ring = quarter_ring(cx, cy, r * scale, q)
            rows += [[x, y, z] for x, y in ring]
        patches.append({"width": 3, "height": 7, "shader": shader, "points": rows})
    return patches


def vault(x0, y0, x1, y1, z, depth, shader):
    """A ceiling patch facing down of two by two bays, each sagging by
    about depth at its centre."""
    xs = [x1 + (x0 - x1) * i / 4.0 for i in range(5)]  # reversed: faces down
    ys = [y0 + (y1 - y0) * j / 4.0 for j in range(5)]
    sag = [0, 1, 0.3, 1, 0]
    pts = [[x, y, z - depth * sag[i] * sag[j]] for j, y in enumerate(ys) for i, x in enumerate(xs)]
    return {"width": 5, "height": 5, "shader": shader, "points": pts}


def describe():
    brushes, patches = [], []
    # Two rows of eight pillars on square bases.
    for row, y in enumerate((320, 704)):
        for i in range(8):
            x = 176 + i * 240
            shader = (CURVE, CHROME)[(i + row) % 2]
            brushes.append({"mins": [x - 48, y - 48, 0], "maxs": [x + 48, y + 48, 24], "shader": TRIM})
            patches += pillar(x, y, 48, 24, 384, shader)
    # Vaulted bays between the pillar rows and along the walls.
    for i in range(8):
        x0 = 56 + i * 240
        for (y0, y1) in ((0, 320), (320, 704), (704, 1024)):
            patches.append(vault(x0, y0, x0 + 240, y1, 384, 200, CURVE))
    # A staircase up the far wall.
    for s in range(12):
        brushes.append({"mins": [1600 + s * 32, 16, 0], "maxs": [2048, 176, 16 + s * 16], "shader": FLOOR})
    # Crates, stacked in places.
    seed = 7
    for k in range(15):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        x = 64 + seed % 1400
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        y = 400 + seed % 220 if k % 3 else 40 + seed % 200
        size = 24 + (k % 4) * 8
        z = 0 if k % 5 else 48
        brushes.append({"mins": [x, y, z], "maxs": [x + size, y + size, z + size],
                        "shader": (WALL, GLOW, TRIM)[k % 3]})
    # Trim along the hall's long walls and glowing strips above it.
    for i in range(4):
        x = i * 512
        brushes.append({"mins": [x, 0, 96], "maxs": [x + 504, 8, 112], "shader": TRIM})
        brushes.append({"mins": [x, 1016, 96], "maxs": [x + 504, 1024, 112], "shader": TRIM})
        brushes.append({"mins": [x + 16, 0, 200], "maxs": [x + 488, 4, 216], "shader": GLOW})
        brushes.append({"mins": [x + 16, 1020, 200], "maxs": [x + 488, 1024, 216], "shader": GLOW})
    # Banners hanging between the pillars: thin two-sided, waving.
    for i in range(7):
        x = 296 + i * 240
        patches.append({"width": 3, "height": 3, "shader": BANNER, "points": [
            [x - 40, 512, 160], [x, 512, 160], [x + 40, 512, 160],
            [x - 40, 512, 240], [x, 512, 240], [x + 40, 512, 240],
            [x - 40, 512, 320], [x, 512, 320], [x + 40, 512, 320]]})
    opening = {"mins": [2048, 320, 0], "maxs": [2064, 704, 224]}
    return {
        "shaders": SHADERS,
        "lightmaps": [{"color": [140, 130, 120]},
                      {"color": [60, 60, 70],
                       "spots": [{"centre": [0.3, 0.6], "radius": 0.2, "color": [255, 240, 200]}]}],
        "lightmapProjection": True,
        "rooms": [
            {"mins": HALL[0], "maxs": HALL[1], "cluster": 0, "area": 0, "floorShader": FLOOR,
             "openings": [opening]},
            {"mins": SIDE[0], "maxs": SIDE[1], "cluster": 1, "area": 0, "floorShader": FLOOR,
             "openings": [opening]},
        ],
        "regions": [dict(opening, cluster=0, area=0)],
        "brushes": brushes + [
            {"mins": [2200, 400, 0], "maxs": [2440, 620, 64], "shader": CHROME},
        ],
        "patches": patches + pillar(2320, 512, 40, 64, 256, GLOW),
        "visibility": [[0, 1], [0, 1]],
        "entities": [{"classname": "worldspawn", "message": "the pillared hall"}],
    }


# The shader scripts of the hall's own shaders (the sample's are copied
# beside them).
SCRIPT = """
textures/bench/glow
{
	{
		map $lightmap
		rgbGen identity
	}
	{
		map textures/sample/door.tga
		blendfunc filter
	}
	{
		map textures/sample/curve.tga
		blendfunc add
		rgbGen wave sin 0.5 0.5 0 0.7
		tcMod scale 2 2
	}
}

textures/bench/chrome
{
	{
		map textures/sample/mirror.tga
		tcGen environment
	}
	{
		map $lightmap
		blendfunc filter
	}
}

textures/bench/banner
{
	cull none
	deformVertexes wave 64 sin 0 4 0 0.5
	{
		map textures/sample/door.tga
		rgbGen vertex
		alphaGen const 0.8
		blendfunc blend
	}
}

textures/bench/trim
{
	{
		map textures/sample/wall.tga
		rgbGen identity
	}
	{
		map $lightmap
		blendfunc filter
		tcMod turb 0 0.02 0 0.2
	}
}
"""

if __name__ == "__main__":
    import sys
    if sys.argv[1:] == ["--shaders"]:
        sys.stdout.write(SCRIPT)
    else:
        json.dump(describe(), sys.stdout)
