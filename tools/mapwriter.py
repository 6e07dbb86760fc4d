#!/usr/bin/env python3
"""Writes a world map file (version 47, 17 lumps) from a small description.

Usage:
    mapwriter.py DESCRIPTION.json OUT.bsp     (DESCRIPTION may be "-" for stdin)
    mapwriter.py --example                    (prints an example description)

The description is one JSON object; every key is optional:

  "shaders":   [{"name": "textures/base/wall", "surfaceFlags": 0, "contents": 1}, ...]
               Shader 0 is used where no shader is named. Default: one solid
               shader "textures/common/solid" with contents 1.
  "brushes":   world brushes, each
               {"mins": [x,y,z], "maxs": [x,y,z], "shader": 0,
                "sideShaders": [six shader numbers, -X +X -Y +Y -Z +Z] (optional),
                "planes": [[nx,ny,nz,dist], ...]  extra (non-axial) sides,
                "draw": true  (false: no drawable faces for this brush),
                "detail": true  (the tree is not split by this brush's
                           faces, and no leaf counts as solid by it: it
                           is only listed in every leaf its bounds touch),
                "fog": n  (optional: the fog number written for its faces
                           instead of the one found from "fogs")}
  "rooms":     hollow boxes, each {"mins": [...], "maxs": [...], "wall": 16,
               "shader": 0, "floorShader": s, "ceilingShader": s,
               "cluster": 0, "area": 0}. The interior is
               mins..maxs; six wall brushes of thickness "wall" enclose it.
               "openings": [{"mins": [...], "maxs": [...]}] cut holes
               (doorways) into the walls: a wall brush overlapping an opening
               is split into the pieces around it.
  "regions":   open space labels without walls, each {"mins", "maxs",
               "cluster", "area"}; rooms add their interiors here too.
               A leaf of the tree takes the cluster and area of the first
               region holding its centre; leaves in no region, or inside a
               brush whose shader has the solid bit (contents & 1), get
               cluster -1 and area -1 unless "solidArea"/"solidCluster" say
               otherwise.
  "models":    inline models 1, 2, ...: [{"brushes": [...], "patches": [...]}]
               (brushes and patches as for the world; a door is a model).
  "patches":   world patches, each {"width": 3, "height": 3, "shader": 0,
               "points": [[x,y,z], ...]} with width*height points in rows
               of width points. {"flat": {"mins": [x,y], "maxs": [x,y],
               "z": 0}} is a shorthand for a flat 3x3 patch at height z
               facing up, and {"cylinder": {"centre": [x,y], "radius": r,
               "z": [z0,z1], "quarter": true}} for a quarter (or with
               "quarter": false, half) cylinder of 3 x 3 or 5 x 3 control
               points from angle 0 on, facing away from its axis. A patch
               faces the side from which its first row of points runs left
               to right and the later rows follow upwards (as the flat one
               seen from above); it collides from that side only.
  "flares":    world flare surfaces, each {"origin": [x,y,z], "color": [r,g,b],
               "normal": [x,y,z], "shader": 0, "fog": 0}; the fog number is
               written as given (default 0, whether or not there are fogs).
  "entities":  a text, or a list of objects whose keys and values are written
               as  { "key" "value" ... }  blocks. Default: one worldspawn.
  "visibility": omitted or null: an empty visibility lump. Otherwise a list
               with one entry per cluster: the list of clusters it sees, or
               "all". "clusterBytes" may force the row size (default: the
               fewest bytes holding every cluster).
  "numClusters": overrides the cluster count of the visibility lump.
  "lightmaps": number of 128x128 lightmaps (default 1), each grey 128; or a
               list of {"color": [r,g,b], "spots": [{"centre": [s,t],
               "radius": r, "color": [r,g,b]}]} (s, t, r in 0..1 of the
               lightmap). A shader's "lightmap": n picks the lightmap of its
               faces (default 0). With "lightmapProjection": true a face's
               lightmap coordinates are its corners' place in the world's
               bounds along its two in-plane axes (in axis order), else 0.5.
  "fogs":      [{"shader": "fogs/name", "brush": n, "visibleSide": -1}]
               (brush numbers count the world brushes first, in file order);
               or {"shader": ..., "box": {"mins": [...], "maxs": [...]},
               "visibleSide": n}: the fog's brush is the world brush of that
               box. A drawn surface whose bounds overlap a fog's brush (more
               than along an edge) lies in that fog (the first such fog).

The file holds what both readers of a map need: the collision lumps (planes,
nodes, leaves, leaf brushes and surfaces, models, brushes, sides, patches)
and the renderer's (a planar face per drawn brush side, draw vertices and
indexes, fogs, lightmaps, a light grid matching model 0's bounds and the
worldspawn "gridsize", and the visibility rows). The node tree is built
automatically: space is split by axial planes through brush faces and region
bounds until no face cuts a leaf, so every leaf is wholly solid or wholly
open (detail brushes aside). World brushes and patches are listed in every
leaf their bounds touch;
inline models keep theirs out of the tree.

The layout written is independent of the engine's loader: it follows the
lump tables of the map format only.
"""

import json
import math
import struct
import sys

VERSION = 47
NUM_LUMPS = 17
HEADER_SIZE = 8 + NUM_LUMPS * 8

(LUMP_ENTITIES, LUMP_SHADERS, LUMP_PLANES, LUMP_NODES, LUMP_LEAFS,
 LUMP_LEAFSURFACES, LUMP_LEAFBRUSHES, LUMP_MODELS, LUMP_BRUSHES,
 LUMP_BRUSHSIDES, LUMP_DRAWVERTS, LUMP_DRAWINDEXES, LUMP_FOGS, LUMP_SURFACES,
 LUMP_LIGHTMAPS, LUMP_LIGHTGRID, LUMP_VISIBILITY) = range(NUM_LUMPS)

MST_PLANAR = 1
MST_PATCH = 2
MST_FLARE = 4

LIGHTMAP_BYTES = 128 * 128 * 3

EXAMPLE = {
    "shaders": [
        {"name": "textures/base/wall", "contents": 1},
        {"name": "textures/base/door", "contents": 1},
        {"name": "textures/base/curve", "contents": 1},
        {"name": "textures/common/areaportal", "contents": 0x8000, "surfaceFlags": 0x80},
    ],
    "rooms": [
        {"mins": [0, 0, 0], "maxs": [256, 256, 128], "cluster": 0, "area": 0,
         "openings": [{"mins": [256, 96, 0], "maxs": [272, 160, 96]}]},
        {"mins": [272, 0, 0], "maxs": [528, 256, 128], "cluster": 1, "area": 1,
         "openings": [{"mins": [256, 96, 0], "maxs": [272, 160, 96]}]},
    ],
    "brushes": [
        {"mins": [260, 96, 0], "maxs": [268, 160, 96], "shader": 3, "draw": False},
    ],
    "regions": [
        {"mins": [256, 96, 0], "maxs": [272, 160, 96], "cluster": 0, "area": 0},
    ],
    "models": [
        {"brushes": [{"mins": [256, 96, 0], "maxs": [272, 160, 96], "shader": 1}]},
    ],
    "patches": [
        {"cylinder": {"centre": [128, 128], "radius": 64, "z": [0, 64], "quarter": True},
         "shader": 2},
    ],
    "visibility": [[0, 1], [0, 1]],
    "entities": [
        {"classname": "worldspawn", "message": "two rooms"},
        {"classname": "func_door", "model": "*1"},
        {"classname": "info_player_start", "origin": "64 64 24"},
    ],
}


# ---------------------------------------------------------------- geometry

def box_overlap(amin, amax, bmin, bmax, touch=True):
    for i in range(3):
        if touch:
            if amin[i] > bmax[i] or amax[i] < bmin[i]:
                return False
        else:
            if amin[i] >= bmax[i] or amax[i] <= bmin[i]:
                return False
    return True


def box_inside(p, mins, maxs):
    return all(mins[i] <= p[i] <= maxs[i] for i in range(3))


def subtract_box(mins, maxs, hmin, hmax):
    """Pieces of box (mins, maxs) outside the box (hmin, hmax)."""
    if not box_overlap(mins, maxs, hmin, hmax, touch=False):
        return [(list(mins), list(maxs))]
    pieces = []
    cur_min, cur_max = list(mins), list(maxs)
    for axis in range(3):
        if cur_min[axis] < hmin[axis]:
            lo, hi = list(cur_min), list(cur_max)
            hi[axis] = hmin[axis]
            pieces.append((lo, hi))
            cur_min[axis] = hmin[axis]
        if cur_max[axis] > hmax[axis]:
            lo, hi = list(cur_min), list(cur_max)
            lo[axis] = hmax[axis]
            pieces.append((lo, hi))
            cur_max[axis] = hmax[axis]
    return pieces


def vec3(v):
    return [float(x) for x in v]


def quadratic_points(p0, p1, p2):
    return [p0, p1, p2]


# ---------------------------------------------------------------- description

class Brush:
    def __init__(self, d):
        self.mins = [float(v) for v in d["mins"]]
        self.maxs = [float(v) for v in d["maxs"]]
        self.shader = int(d.get("shader", 0))
        self.side_shaders = d.get("sideShaders")
        self.extra = [list(map(float, p)) for p in d.get("planes", [])]
        self.draw = d.get("draw", True)
        self.fog = d.get("fog")
        self.detail = bool(d.get("detail", False))


class Patch:
    def __init__(self, d):
        self.shader = int(d.get("shader", 0))
        if "flat" in d:
            f = d["flat"]
            x0, y0 = f["mins"]
            x1, y1 = f["maxs"]
            z = f.get("z", 0)
            xs = [x0, (x0 + x1) / 2.0, x1]
            ys = [y0, (y0 + y1) / 2.0, y1]
            self.width, self.height = 3, 3
            self.points = [[x, y, z] for y in ys for x in xs]
        elif "cylinder" in d:
            c = d["cylinder"]
            cx, cy = c["centre"]
            r = float(c["radius"])
            z0, z1 = c["z"]
            if c.get("quarter", True):
                ring = [[cx + r, cy], [cx + r, cy + r], [cx, cy + r]]
            else:
                ring = [[cx + r, cy], [cx + r, cy + r], [cx, cy + r],
                        [cx - r, cy + r], [cx - r, cy]]
            zs = [z0, (z0 + z1) / 2.0, z1]
            self.width, self.height = len(ring), 3
            self.points = [[p[0], p[1], z] for z in zs for p in ring]
        else:
            self.width = int(d["width"])
            self.height = int(d["height"])
            self.points = [list(map(float, p)) for p in d["points"]]
            if len(self.points) != self.width * self.height:
                raise SystemExit("patch: %d points for %d x %d" %
                                 (len(self.points), self.width, self.height))
        self.mins = [min(p[i] for p in self.points) for i in range(3)]
        self.maxs = [max(p[i] for p in self.points) for i in range(3)]


class Region:
    def __init__(self, d):
        self.mins = [float(v) for v in d["mins"]]
        self.maxs = [float(v) for v in d["maxs"]]
        self.cluster = int(d.get("cluster", 0))
        self.area = int(d.get("area", 0))


def room_brushes(room):
    mins = [float(v) for v in room["mins"]]
    maxs = [float(v) for v in room["maxs"]]
    w = float(room.get("wall", 16))
    shader = int(room.get("shader", 0))
    walls = []
    for axis in range(3):
        lo_min = [mins[i] - w for i in range(3)]
        lo_max = [maxs[i] + w for i in range(3)]
        lo_max[axis] = mins[axis]
        walls.append((lo_min, lo_max))
        hi_min = [mins[i] - w for i in range(3)]
        hi_max = [maxs[i] + w for i in range(3)]
        hi_min[axis] = maxs[axis]
        walls.append((hi_min, hi_max))
    # The side walls stop at the floor and ceiling slabs and at each other, so
    # that no two wall brushes overlap.
    pieces = []
    for axis in range(3):
        for k in range(2):
            lo, hi = walls[2 * axis + k]
            for other in range(axis):
                lo[other] = mins[other]
                hi[other] = maxs[other]
            pieces.append((lo, hi))
    for opening in room.get("openings", []):
        omin = [float(v) for v in opening["mins"]]
        omax = [float(v) for v in opening["maxs"]]
        cut = []
        for lo, hi in pieces:
            cut.extend(subtract_box(lo, hi, omin, omax))
        pieces = cut
    floor = int(room.get("floorShader", shader))
    ceiling = int(room.get("ceilingShader", shader))
    brushes = []
    for lo, hi in pieces:
        side_shaders = None
        if floor != shader or ceiling != shader:
            # The floor slab's top and the ceiling slab's bottom face the room.
            side_shaders = [shader] * 6
            if hi[2] <= mins[2]:
                side_shaders[5] = floor
            if lo[2] >= maxs[2]:
                side_shaders[4] = ceiling
        brushes.append(Brush({"mins": lo, "maxs": hi, "shader": shader, "sideShaders": side_shaders}))
    return brushes


# ---------------------------------------------------------------- writer

class Writer:
    def __init__(self, desc):
        self.desc = desc
        self.shaders = desc.get("shaders") or [{"name": "textures/common/solid", "contents": 1}]
        self.planes = []
        self.plane_index = {}
        self.nodes = []
        self.leafs = []
        self.leaf_surfaces = []
        self.leaf_brushes = []
        self.models = []
        self.brushes = []
        self.sides = []
        self.verts = []
        self.indexes = []
        self.surfaces = []

        world_brushes = []
        self.regions = []
        for room in desc.get("rooms", []):
            world_brushes.extend(room_brushes(room))
            self.regions.append(Region(room))
        world_brushes.extend(Brush(b) for b in desc.get("brushes", []))
        self.regions.extend(Region(r) for r in desc.get("regions", []))
        world_patches = [Patch(p) for p in desc.get("patches", [])]
        self.solid_cluster = int(desc.get("solidCluster", -1))
        self.solid_area = int(desc.get("solidArea", -1))

        self.model_items = [(world_brushes, world_patches)]
        if world_brushes:
            self.world_bounds = ([min(b.mins[k] for b in world_brushes) for k in range(3)],
                                 [max(b.maxs[k] for b in world_brushes) for k in range(3)])
        else:
            self.world_bounds = ([0.0] * 3, [1.0] * 3)
        for m in desc.get("models", []):
            self.model_items.append(([Brush(b) for b in m.get("brushes", [])],
                                     [Patch(p) for p in m.get("patches", [])]))

    def plane(self, normal, dist):
        key = (tuple(float(n) for n in normal), float(dist))
        if key not in self.plane_index:
            self.plane_index[key] = len(self.planes)
            self.planes.append(key)
        return self.plane_index[key]

    # Each brush: six axial sides -X +X -Y +Y -Z +Z, then its extra planes.
    def add_brush(self, b):
        first = len(self.sides)
        axial = [((-1, 0, 0), -b.mins[0]), ((1, 0, 0), b.maxs[0]),
                 ((0, -1, 0), -b.mins[1]), ((0, 1, 0), b.maxs[1]),
                 ((0, 0, -1), -b.mins[2]), ((0, 0, 1), b.maxs[2])]
        for i, (n, d) in enumerate(axial):
            shader = b.side_shaders[i] if b.side_shaders else b.shader
            self.sides.append((self.plane(n, d), shader))
        for p in b.extra:
            self.sides.append((self.plane(p[:3], p[3]), b.shader))
        self.brushes.append((first, len(self.sides) - first, b.shader))

    def add_face(self, b, side):
        axis = side // 2
        positive = side % 2
        normal = [0.0, 0.0, 0.0]
        normal[axis] = 1.0 if positive else -1.0
        # (u, v, normal) right-handed, so the corners below run
        # anticlockwise seen from the +axis side.
        u, v = (axis + 1) % 3, (axis + 2) % 3
        coord = b.maxs[axis] if positive else b.mins[axis]
        corners = []
        for cu, cv in ((0, 0), (1, 0), (1, 1), (0, 1)):
            p = [0.0, 0.0, 0.0]
            p[axis] = coord
            p[u] = b.maxs[u] if cu else b.mins[u]
            p[v] = b.maxs[v] if cv else b.mins[v]
            corners.append(p)
        # Drawn faces run clockwise seen from the side they face.
        if positive:
            corners.reverse()
        first = len(self.verts)
        shader = b.side_shaders[side] if b.side_shaders else b.shader
        for p in corners:
            self.verts.append((p, (p[u] / 64.0, p[v] / 64.0), self.lightmap_coords(p, axis), normal))
        first_index = len(self.indexes)
        self.indexes.extend([0, 1, 2, 0, 2, 3])
        mins = [min(c[i] for c in corners) for i in range(3)]
        maxs = [max(c[i] for c in corners) for i in range(3)]
        self.surfaces.append({
            "shader": shader, "type": MST_PLANAR, "firstVert": first, "numVerts": 4,
            "firstIndex": first_index, "numIndexes": 6, "origin": corners[0],
            "vecs": [[0, 0, 0], [0, 0, 0], normal], "width": 0, "height": 0,
            "mins": mins, "maxs": maxs, "fog": b.fog})

    def fog_brush(self, f):
        if "box" not in f:
            return int(f["brush"])
        mins = [float(v) for v in f["box"]["mins"]]
        maxs = [float(v) for v in f["box"]["maxs"]]
        for i, b in enumerate(self.model_items[0][0]):
            if b.mins == mins and b.maxs == maxs:
                return i
        raise SystemExit("fog: no world brush at %s %s" % (mins, maxs))

    def surface_fog(self, s, fog_brushes):
        world = self.model_items[0][0]

        def inside(b):
            # A flat face lies in the fog when its plane is within the box
            # on its own axis and it overlaps more than an edge on the others.
            for i in range(3):
                lo, hi = s["mins"][i], s["maxs"][i]
                if lo == hi:
                    if lo < b.mins[i] or lo > b.maxs[i]:
                        return False
                elif lo >= b.maxs[i] or hi <= b.mins[i]:
                    return False
            return True
        for n, b in enumerate(fog_brushes):
            if 0 <= b < len(world) and inside(world[b]):
                return n
        return -1

    def lightmap_coords(self, p, axis):
        if not self.desc.get("lightmapProjection"):
            return (0.5, 0.5)
        a, b = [k for k in range(3) if k != axis]
        lo, hi = self.world_bounds
        return tuple((p[k] - lo[k]) / max(hi[k] - lo[k], 1.0) for k in (a, b))

    def add_patch(self, p):
        first = len(self.verts)
        for q in p.points:
            self.verts.append((q, (q[0] / 64.0, q[1] / 64.0), (0.5, 0.5), [0.0, 0.0, 1.0]))
        self.surfaces.append({
            "shader": p.shader, "type": MST_PATCH, "firstVert": first,
            "numVerts": len(p.points), "firstIndex": 0, "numIndexes": 0,
            "origin": [0, 0, 0], "vecs": [p.mins, p.maxs, [0, 0, 0]],
            "width": p.width, "height": p.height, "mins": p.mins, "maxs": p.maxs})

    def add_flare(self, f):
        origin = [float(v) for v in f["origin"]]
        self.surfaces.append({
            "shader": int(f.get("shader", 0)), "type": MST_FLARE, "firstVert": 0, "numVerts": 0,
            "firstIndex": 0, "numIndexes": 0, "origin": origin,
            "vecs": [vec3(f.get("color", [1, 1, 1])), [0, 0, 0], vec3(f.get("normal", [0, 0, 1]))],
            "width": 0, "height": 0, "mins": origin, "maxs": origin, "fog": int(f.get("fog", 0))})

    def build_models(self):
        self.world_brush_range = None
        for index, (brushes, patches) in enumerate(self.model_items):
            first_brush = len(self.brushes)
            first_surface = len(self.surfaces)
            surface_bounds = []
            for b in brushes:
                self.add_brush(b)
                if b.draw:
                    for side in range(6):
                        self.add_face(b, side)
            for p in patches:
                self.add_patch(p)
            if index == 0:
                for f in self.desc.get("flares", []):
                    self.add_flare(f)
            mins = [99999.0] * 3
            maxs = [-99999.0] * 3
            for item in list(brushes) + list(patches):
                for i in range(3):
                    mins[i] = min(mins[i], item.mins[i])
                    maxs[i] = max(maxs[i], item.maxs[i])
            if index == 0:
                for r in self.regions:
                    for i in range(3):
                        mins[i] = min(mins[i], r.mins[i])
                        maxs[i] = max(maxs[i], r.maxs[i])
            if mins[0] > maxs[0]:
                mins, maxs = [0.0] * 3, [0.0] * 3
            self.models.append((mins, maxs, first_surface, len(self.surfaces) - first_surface,
                                first_brush, len(self.brushes) - first_brush))

    # ------------------------------------------------------------ tree

    def build_tree(self):
        world = self.models[0]
        first_brush, num_brushes = world[4], world[5]
        first_surface, num_surfaces = world[2], world[3]
        brushes = list(range(first_brush, first_brush + num_brushes))
        surfaces = list(range(first_surface, first_surface + num_surfaces))
        self.brush_bounds = {}
        self.brush_solid = {}
        self.brush_detail = {}
        world_brushes = self.model_items[0][0]
        for k, b in enumerate(world_brushes):
            self.brush_bounds[first_brush + k] = (b.mins, b.maxs)
            contents = int(self.shaders[b.shader].get("contents", 1)) if b.shader < len(self.shaders) else 1
            self.brush_solid[first_brush + k] = bool(contents & 1) and not b.detail
            self.brush_detail[first_brush + k] = b.detail
        mins = [world[0][i] - 64 for i in range(3)]
        maxs = [world[1][i] + 64 for i in range(3)]
        self.split(mins, maxs, brushes, surfaces)

    def candidates(self, mins, maxs, brushes):
        out = []
        coords = []
        for b in brushes:
            bmin, bmax = self.brush_bounds[b]
            for axis in range(3):
                coords.append((axis, bmin[axis]))
                coords.append((axis, bmax[axis]))
        for r in self.regions:
            if box_overlap(mins, maxs, r.mins, r.maxs, touch=False):
                for axis in range(3):
                    coords.append((axis, r.mins[axis]))
                    coords.append((axis, r.maxs[axis]))
        for axis, c in coords:
            if mins[axis] < c < maxs[axis]:
                out.append((axis, c))
        return sorted(set(out))

    def split(self, mins, maxs, brushes, surfaces):
        inside = [b for b in brushes
                  if box_overlap(mins, maxs, *self.brush_bounds[b], touch=True)]
        cands = self.candidates(mins, maxs,
                                [b for b in inside
                                 if not self.brush_detail[b] and
                                 box_overlap(mins, maxs, *self.brush_bounds[b], touch=False)])
        if not cands:
            return self.make_leaf(mins, maxs, inside, surfaces)
        # The cut nearest the middle of the box, relative to its size.
        def score(c):
            axis, v = c
            return abs((v - mins[axis]) / (maxs[axis] - mins[axis]) - 0.5)
        axis, value = min(cands, key=score)
        normal = [0.0, 0.0, 0.0]
        normal[axis] = 1.0
        node = len(self.nodes)
        self.nodes.append(None)
        front_min, back_max = list(mins), list(maxs)
        front_min[axis] = value
        back_max[axis] = value
        front = self.split(front_min, maxs, inside, surfaces)
        back = self.split(mins, back_max, inside, surfaces)
        self.nodes[node] = (self.plane(normal, value), front, back,
                            [int(math.floor(v)) for v in mins],
                            [int(math.ceil(v)) for v in maxs])
        return node

    def make_leaf(self, mins, maxs, brushes, surfaces):
        centre = [(mins[i] + maxs[i]) / 2.0 for i in range(3)]
        solid = any(self.brush_solid[b]
                    and all(self.brush_bounds[b][0][i] <= mins[i] and
                            maxs[i] <= self.brush_bounds[b][1][i] for i in range(3))
                    for b in brushes)
        cluster, area = -1, -1
        if solid:
            cluster, area = self.solid_cluster, self.solid_area
        else:
            for r in self.regions:
                if box_inside(centre, r.mins, r.maxs):
                    cluster, area = r.cluster, r.area
                    break
        first_brush = len(self.leaf_brushes)
        self.leaf_brushes.extend(brushes)
        first_surface = len(self.leaf_surfaces)
        for s in surfaces:
            surf = self.surfaces[s]
            if box_overlap(mins, maxs, surf["mins"], surf["maxs"], touch=True):
                self.leaf_surfaces.append(s)
        leaf = len(self.leafs)
        self.leafs.append((cluster, area, [int(math.floor(v)) for v in mins],
                           [int(math.ceil(v)) for v in maxs],
                           first_surface, len(self.leaf_surfaces) - first_surface,
                           first_brush, len(brushes)))
        return -1 - leaf

    # ------------------------------------------------------------ lumps

    def entity_text(self):
        ents = self.desc.get("entities")
        if ents is None:
            ents = [{"classname": "worldspawn"}]
        if isinstance(ents, str):
            return ents.encode("latin-1") + b"\0"
        text = ""
        for e in ents:
            text += "{\n"
            for k, v in e.items():
                text += '"%s" "%s"\n' % (k, v)
            text += "}\n"
        return text.encode("latin-1") + b"\0"

    def visibility(self):
        vis = self.desc.get("visibility")
        if vis is None:
            return b""
        clusters = [l[0] for l in self.leafs if l[0] >= 0]
        num = int(self.desc.get("numClusters", max(clusters + [len(vis) - 1]) + 1))
        row_bytes = int(self.desc.get("clusterBytes", (num + 7) // 8))
        out = struct.pack("<ii", num, row_bytes)
        for c in range(num):
            row = bytearray(row_bytes)
            seen = vis[c] if c < len(vis) else [c]
            if seen == "all":
                seen = range(num)
            for j in seen:
                row[j >> 3] |= 1 << (j & 7)
            out += bytes(row)
        return out

    def light_grid(self):
        size = [64.0, 64.0, 128.0]
        ents = self.desc.get("entities")
        if isinstance(ents, list) and ents:
            for k, v in ents[0].items():
                if k.lower() == "gridsize":
                    size = [float(x) for x in str(v).split()[:3]]
        mins, maxs = self.models[0][0], self.models[0][1]
        cells = []
        for i in range(3):
            origin = size[i] * math.ceil(mins[i] / size[i])
            top = size[i] * math.floor(maxs[i] / size[i])
            cells.append(int((top - origin) / size[i] + 1))
        count = cells[0] * cells[1] * cells[2]
        if count <= 0:
            return b""
        return bytes([64, 64, 64, 128, 128, 128, 0, 0]) * count

    def lumps(self):
        self.build_models()
        self.build_tree()
        lumps = [b""] * NUM_LUMPS
        lumps[LUMP_ENTITIES] = self.entity_text()
        lumps[LUMP_SHADERS] = b"".join(
            struct.pack("<64sii", s["name"].encode("latin-1"), int(s.get("surfaceFlags", 0)),
                        int(s.get("contents", 1)))
            for s in self.shaders)
        lumps[LUMP_PLANES] = b"".join(struct.pack("<4f", *n, d) for n, d in self.planes)
        lumps[LUMP_NODES] = b"".join(
            struct.pack("<iii3i3i", p, f, b, *mn, *mx) for p, f, b, mn, mx in self.nodes)
        lumps[LUMP_LEAFS] = b"".join(
            struct.pack("<ii3i3iiiii", c, a, *mn, *mx, fs, ns, fb, nb)
            for c, a, mn, mx, fs, ns, fb, nb in self.leafs)
        lumps[LUMP_LEAFSURFACES] = b"".join(struct.pack("<i", s) for s in self.leaf_surfaces)
        lumps[LUMP_LEAFBRUSHES] = b"".join(struct.pack("<i", b) for b in self.leaf_brushes)
        lumps[LUMP_MODELS] = b"".join(
            struct.pack("<3f3fiiii", *mn, *mx, fs, ns, fb, nb)
            for mn, mx, fs, ns, fb, nb in self.models)
        lumps[LUMP_BRUSHES] = b"".join(struct.pack("<iii", *b) for b in self.brushes)
        lumps[LUMP_BRUSHSIDES] = b"".join(struct.pack("<ii", *s) for s in self.sides)
        lumps[LUMP_DRAWVERTS] = b"".join(
            struct.pack("<3f2f2f3f4B", *xyz, *st, *lm, *n, 255, 255, 255, 255)
            for xyz, st, lm, n in self.verts)
        lumps[LUMP_DRAWINDEXES] = b"".join(struct.pack("<i", i) for i in self.indexes)
        fogs = self.desc.get("fogs", [])
        fog_brushes = [self.fog_brush(f) for f in fogs]
        lumps[LUMP_FOGS] = b"".join(
            struct.pack("<64sii", f["shader"].encode("latin-1"), b,
                        int(f.get("visibleSide", -1)))
            for f, b in zip(fogs, fog_brushes))
        lightmaps = self.desc.get("lightmaps", 1)
        num_lightmaps = len(lightmaps) if isinstance(lightmaps, list) else int(lightmaps)
        surfs = []
        for s in self.surfaces:
            fog = s.get("fog")
            if fog is None:
                fog = self.surface_fog(s, fog_brushes)
            lm = -1
            if s["type"] in (MST_PLANAR, MST_PATCH) and num_lightmaps > 0:
                lm = min(int(self.shaders[s["shader"]].get("lightmap", 0)), num_lightmaps - 1)
            surfs.append(struct.pack(
                "<12i3f9fii", s["shader"], fog, s["type"], s["firstVert"], s["numVerts"],
                s["firstIndex"], s["numIndexes"], lm, 0, 0, 0, 0,
                *s["origin"], *s["vecs"][0], *s["vecs"][1], *s["vecs"][2],
                s["width"], s["height"]))
        lumps[LUMP_SURFACES] = b"".join(surfs)
        lumps[LUMP_LIGHTMAPS] = lightmap_lump(lightmaps)
        lumps[LUMP_LIGHTGRID] = self.light_grid()
        lumps[LUMP_VISIBILITY] = self.visibility()
        return lumps


def lightmap_lump(lightmaps):
    if not isinstance(lightmaps, list):
        return bytes([128]) * (LIGHTMAP_BYTES * int(lightmaps))
    out = bytearray()
    for lm in lightmaps:
        base = bytes(int(c) for c in lm.get("color", [128, 128, 128]))
        pixels = bytearray(base * (128 * 128))
        for spot in lm.get("spots", []):
            cs, ct = spot["centre"]
            r = float(spot["radius"])
            colour = bytes(int(c) for c in spot["color"])
            for y in range(128):
                for x in range(128):
                    s_, t_ = (x + 0.5) / 128.0, (y + 0.5) / 128.0
                    if (s_ - cs) ** 2 + (t_ - ct) ** 2 <= r * r:
                        at = (y * 128 + x) * 3
                        pixels[at:at + 3] = colour
        out += pixels
    return bytes(out)


def write_map(desc):
    """The map file's bytes for a description (a dict)."""
    lumps = Writer(desc).lumps()
    offset = HEADER_SIZE
    directory = b""
    body = b""
    for data in lumps:
        directory += struct.pack("<ii", offset if data else 0, len(data))
        padded = data + b"\0" * (-len(data) % 4)
        body += padded
        offset += len(padded)
    return b"KBSP" + struct.pack("<i", VERSION) + directory + body


def main(argv):
    if len(argv) == 2 and argv[1] == "--example":
        print(json.dumps(EXAMPLE, indent=2))
        return 0
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    text = sys.stdin.read() if argv[1] == "-" else open(argv[1]).read()
    data = write_map(json.loads(text))
    with open(argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
