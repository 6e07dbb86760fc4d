#!/usr/bin/env python3
"""Writes a navigation file ("EAAS", version 8) of box areas from the map
description that tools/mapwriter.py reads.

Usage:
    navwriter.py DESCRIPTION.json OUT.aas [--checksum=N | --checksum-of=MAP.bsp]
                 [--reverse-lumps] [--counts=COUNTS.json]
    (DESCRIPTION may be "-" for stdin)

The areas come from the description's "navigation" object:

  "navigation": {
    "areas": [{"mins": [x,y,z], "maxs": [x,y,z],
               "contents": 0,        area contents bits (1 water, 0x40 teleporter...)
               "presence": 6,        presence-type bits (2 normal, 4 crouch)
               "ladder": ["+x"],     sides whose solid faces are ladder faces
               "ground": true}]      false: the floor is not a ground face
  }

Without it every room's interior becomes one area, shrunk to the space a
standing box's origin can take (15 units from the walls, 24 above the
floor, 32 below the ceiling).

Area boxes are in origin space and must not overlap. Where two boxes touch,
the shared rectangle becomes a face between them; every other part of a
box side is a solid face (a ground face on the floor). The face plane's
normal points into the front area (a floor's up); a face's edges run
clockwise seen from the side its normal points to. Planes come in pairs,
number n ^ 1 facing the other way. The area tree splits space by axial
planes at box sides until every leaf is one box or solid.

Reachabilities, portals and clusters are left empty for the library to
compute. The layout follows the navigation file format only, not the
library's reader.
"""

import bisect
import json
import struct
import sys

IDENT = b"EAAS"
VERSION = 8
HEADER_SIZE = 124
NUM_LUMPS = 14

FACE_SOLID, FACE_LADDER, FACE_GROUND = 1, 2, 4
AREA_GROUNDED, AREA_LADDER, AREA_LIQUID = 1, 2, 4
LIQUID_CONTENTS = 1 | 2 | 4


def scramble(data):
    """The header scrambler: XOR keyed by the position in the range."""
    return bytes(b ^ (((i * 37 + 101) ^ (i >> 3)) & 0xFF) for i, b in enumerate(data))


def md4(data):
    """MD4 digest (RFC 1320)."""
    def rol(x, n):
        x &= 0xFFFFFFFF
        return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF
    msg = bytearray(data) + b"\x80"
    while len(msg) % 64 != 56:
        msg.append(0)
    msg += struct.pack("<Q", (len(data) * 8) & 0xFFFFFFFFFFFFFFFF)
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    for off in range(0, len(msg), 64):
        x = struct.unpack("<16I", msg[off:off + 64])
        a, b, c, d = h
        f = lambda x_, y, z: (x_ & y) | (~x_ & z)
        g = lambda x_, y, z: (x_ & y) | (x_ & z) | (y & z)
        hh = lambda x_, y, z: x_ ^ y ^ z
        for i in range(16):
            k, s_ = i, (3, 7, 11, 19)[i % 4]
            a, b, c, d = d, rol(a + f(b, c, d) + x[k], s_), b, c
        for i in range(16):
            k, s_ = (i % 4) * 4 + i // 4, (3, 5, 9, 13)[i % 4]
            a, b, c, d = d, rol(a + g(b, c, d) + x[k] + 0x5A827999, s_), b, c
        order = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)
        for i in range(16):
            k, s_ = order[i], (3, 9, 11, 15)[i % 4]
            a, b, c, d = d, rol(a + hh(b, c, d) + x[k] + 0x6ED9EBA1, s_), b, c
        h = [(h[0] + a) & 0xFFFFFFFF, (h[1] + b) & 0xFFFFFFFF,
             (h[2] + c) & 0xFFFFFFFF, (h[3] + d) & 0xFFFFFFFF]
    return struct.pack("<4I", *h)


def map_checksum(path):
    """The checksum a server publishes for a map file: the four words of
    its MD4 digest XORed, as a signed number."""
    with open(path, "rb") as f:
        w = struct.unpack("<4I", md4(f.read()))
    v = w[0] ^ w[1] ^ w[2] ^ w[3]
    return v - (1 << 32) if v >= 1 << 31 else v


def derive_areas(desc):
    areas = []
    for room in desc.get("rooms", []):
        mn, mx = room["mins"], room["maxs"]
        areas.append({"mins": [mn[0] + 15, mn[1] + 15, mn[2] + 24],
                      "maxs": [mx[0] - 15, mx[1] - 15, mx[2] - 32]})
    return areas


class World:
    def __init__(self):
        self.planes = []        # (nx, ny, nz, dist, type)
        self.plane_of = {}      # (axis, dist) -> even plane number
        self.vertexes = []
        self.vertex_of = {}
        self.edges = [(0, 0)]
        self.edge_of = {}
        self.edge_index = []
        self.faces = [(0, 0, 0, 0, 0, 0)]
        self.face_index = []
        self.areas = [(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)]
        self.settings = [(0,) * 7 + (0.0,)]
        self.nodes = [(0, 0, 0)]

    def plane(self, axis, dist):
        key = (axis, float(dist))
        if key not in self.plane_of:
            n = [0.0, 0.0, 0.0]
            n[axis] = 1.0
            self.plane_of[key] = len(self.planes)
            self.planes.append((n[0], n[1], n[2], float(dist), axis))
            self.planes.append((-n[0], -n[1], -n[2], -float(dist), axis))
        return self.plane_of[key]

    def vertex(self, p):
        key = tuple(float(c) for c in p)
        if key not in self.vertex_of:
            self.vertex_of[key] = len(self.vertexes)
            self.vertexes.append(key)
        return self.vertex_of[key]

    def edge(self, a, b):
        """Signed edge number from vertex a to vertex b."""
        if (a, b) in self.edge_of:
            return self.edge_of[(a, b)]
        if (b, a) in self.edge_of:
            return -self.edge_of[(b, a)]
        self.edge_of[(a, b)] = len(self.edges)
        self.edges.append((a, b))
        return len(self.edges) - 1

    def face(self, axis, value, sign, rect, flags, front, back):
        """A rectangle on the side sign * axis of the front area, on the
        plane coordinate[axis] = value; rect = (u0, v0, u1, v1) over the two other axes. Its
        outline is finished by finish(), once every face is known."""
        u, v = (axis + 1) % 3, (axis + 2) % 3
        u0, v0, u1, v1 = rect

        def point(a, b):
            p = [0.0, 0.0, 0.0]
            p[axis], p[u], p[v] = value, a, b
            return tuple(float(c) for c in p)
        # The normal points back into the front area, whose side this is.
        if sign < 0:
            corners = [point(u0, v0), point(u0, v1), point(u1, v1), point(u1, v0)]
        else:
            corners = [point(u0, v0), point(u1, v0), point(u1, v1), point(u0, v1)]
        plane = self.plane(axis, value) ^ (1 if sign > 0 else 0)
        self.faces.append([plane, flags, corners, front, back])
        return len(self.faces) - 1

    def finish(self):
        """Splits every face side at the corners of other faces lying on
        it, so that faces meeting along a line share their edges."""
        lines = {}
        for f in self.faces[1:]:
            for c in f[2]:
                for k in range(3):
                    key = (k,) + tuple(c[j] for j in range(3) if j != k)
                    lines.setdefault(key, set()).add(c[k])
        lines = {key: sorted(vals) for key, vals in lines.items()}
        out = [(0, 0, 0, 0, 0, 0)]
        for plane, flags, corners, front, back in self.faces[1:]:
            outline = []
            for i in range(4):
                a, b = corners[i], corners[(i + 1) % 4]
                k = next(j for j in range(3) if a[j] != b[j])
                key = (k,) + tuple(a[j] for j in range(3) if j != k)
                lo, hi = min(a[k], b[k]), max(a[k], b[k])
                between = bisect.bisect_right(lines[key], lo), bisect.bisect_left(lines[key], hi)
                inner = lines[key][between[0]:between[1]]
                if a[k] > b[k]:
                    inner = inner[::-1]
                outline.append(a)
                for t in inner:
                    p = list(a)
                    p[k] = t
                    outline.append(tuple(p))
            ids = [self.vertex(c) for c in outline]
            first = len(self.edge_index)
            for i in range(len(ids)):
                self.edge_index.append(self.edge(ids[i], ids[(i + 1) % len(ids)]))
            out.append((plane, flags, len(ids), first, front, back))
        self.faces = out


def overlap(a0, a1, b0, b1):
    return max(a0, b0), min(a1, b1)


def build(desc):
    nav = desc.get("navigation") or {}
    specs = nav.get("areas") or derive_areas(desc)
    boxes = [(list(map(float, s["mins"])), list(map(float, s["maxs"]))) for s in specs]
    for i, (mn, mx) in enumerate(boxes):
        if any(mn[k] >= mx[k] for k in range(3)):
            raise SystemExit("area %d is empty" % (i + 1))
        for j in range(i):
            on, ox = boxes[j]
            if all(mn[k] < ox[k] and on[k] < mx[k] for k in range(3)):
                raise SystemExit("areas %d and %d overlap" % (j + 1, i + 1))
    w = World()
    n = len(boxes)
    area_faces = [[] for _ in range(n + 1)]    # signed face numbers
    area_flags = [0] * (n + 1)
    shared = {}                                # (area, axis, sign) -> rects

    # Faces between touching areas, made once from the lower area's + side.
    starting = {}
    for j, (jmn, _) in enumerate(boxes):
        for axis in range(3):
            starting.setdefault((axis, jmn[axis]), []).append(j)
    for i in range(n):
        for axis in range(3):
            for j in starting.get((axis, boxes[i][1][axis]), []):
                (imn, imx), (jmn, jmx) = boxes[i], boxes[j]
                u, v = (axis + 1) % 3, (axis + 2) % 3
                u0, u1 = overlap(imn[u], imx[u], jmn[u], jmx[u])
                v0, v1 = overlap(imn[v], imx[v], jmn[v], jmx[v])
                if u0 >= u1 or v0 >= v1:
                    continue
                rect = (u0, v0, u1, v1)
                f = w.face(axis, imx[axis], +1, rect, 0, i + 1, j + 1)
                area_faces[i + 1].append(f)
                area_faces[j + 1].append(-f)
                shared.setdefault((i + 1, axis, +1), []).append(rect)
                shared.setdefault((j + 1, axis, -1), []).append(rect)

    # Solid faces: each side less the shared rectangles, as grid cells.
    for i, (mn, mx) in enumerate(boxes):
        spec = specs[i]
        ladders = spec.get("ladder", [])
        for axis in range(3):
            u, v = (axis + 1) % 3, (axis + 2) % 3
            for sign in (-1, +1):
                value = mx[axis] if sign > 0 else mn[axis]
                rects = shared.get((i + 1, axis, sign), [])
                us = sorted({mn[u], mx[u]} | {c for r in rects for c in (r[0], r[2])})
                vs = sorted({mn[v], mx[v]} | {c for r in rects for c in (r[1], r[3])})
                side = ("+" if sign > 0 else "-") + "xyz"[axis]
                flags = FACE_SOLID
                if side in ladders:
                    flags |= FACE_LADDER
                if axis == 2 and sign < 0 and spec.get("ground", True):
                    flags |= FACE_GROUND
                for a in range(len(us) - 1):
                    for b in range(len(vs) - 1):
                        cu, cv = (us[a] + us[a + 1]) / 2, (vs[b] + vs[b + 1]) / 2
                        if any(r[0] <= cu <= r[2] and r[1] <= cv <= r[3] for r in rects):
                            continue
                        if cu < mn[u] or cu > mx[u] or cv < mn[v] or cv > mx[v]:
                            continue
                        f = w.face(axis, value, sign, (us[a], vs[b], us[a + 1], vs[b + 1]),
                                   flags, i + 1, 0)
                        area_faces[i + 1].append(f)
                        if flags & FACE_GROUND:
                            area_flags[i + 1] |= AREA_GROUNDED
                        if flags & FACE_LADDER:
                            area_flags[i + 1] |= AREA_LADDER

    for i, (mn, mx) in enumerate(boxes):
        spec = specs[i]
        first = len(w.face_index)
        w.face_index.extend(area_faces[i + 1])
        centre = [(mn[k] + mx[k]) / 2 for k in range(3)]
        w.areas.append((i + 1, len(area_faces[i + 1]), first) + tuple(mn) + tuple(mx) +
                       tuple(centre))
        contents = int(spec.get("contents", 0))
        flags = area_flags[i + 1]
        if contents & LIQUID_CONTENTS:
            flags |= AREA_LIQUID
        w.settings.append((contents, flags, int(spec.get("presence", 6)), 0, 0, 0, 0, 0.0))

    w.finish()

    # The area tree. Node 0 is unused; node 1 is the root.
    def make(items, lo, hi):
        if not items:
            return 0
        if len(items) == 1:
            num, (bmn, bmx) = items[0]
            if all(bmn[k] <= lo[k] and bmx[k] >= hi[k] for k in range(3)):
                return -num
        for axis in range(3):
            cuts = sorted({c for _, (bmn, bmx) in items for c in (bmn[axis], bmx[axis])
                           if lo[axis] < c < hi[axis]})
            if cuts:
                cut = cuts[len(cuts) // 2]
                break
        else:
            return -items[0][0]
        node = len(w.nodes)
        w.nodes.append(None)
        front_hi, back_lo = list(hi), list(lo)
        front_lo, back_hi = list(lo), list(hi)
        front_lo[axis] = cut
        back_hi[axis] = cut
        front = [(num, (bmn, bmx)) for num, (bmn, bmx) in items if bmx[axis] > cut]
        back = [(num, (bmn, bmx)) for num, (bmn, bmx) in items if bmn[axis] < cut]
        c0 = make(front, front_lo, front_hi)
        c1 = make(back, back_lo, back_hi)
        w.nodes[node] = (w.plane(axis, cut), c0, c1)
        return node

    big = 1e6
    items = list(enumerate(boxes, start=1))
    if items:
        make(items, [-big] * 3, [big] * 3)
    return w


def lumps(w):
    bboxes = struct.pack("<ii3f3f", 2, 0, -15, -15, -24, 15, 15, 32) + \
        struct.pack("<ii3f3f", 4, 0, -15, -15, -24, 15, 15, 8)
    out = [bboxes]
    out.append(b"".join(struct.pack("<3f", *v) for v in w.vertexes))
    out.append(b"".join(struct.pack("<4fi", *p) for p in w.planes))
    out.append(b"".join(struct.pack("<2i", *e) for e in w.edges))
    out.append(b"".join(struct.pack("<i", e) for e in w.edge_index))
    out.append(b"".join(struct.pack("<6i", *f) for f in w.faces))
    out.append(b"".join(struct.pack("<i", f) for f in w.face_index))
    out.append(b"".join(struct.pack("<3i9f", *a) for a in w.areas))
    out.append(b"".join(struct.pack("<7if", *s) for s in w.settings))
    out.append(b"")                                     # reachabilities
    out.append(b"".join(struct.pack("<3i", *n) for n in w.nodes))
    out.extend([b"", b"", b""])                         # portals, index, clusters
    return out


LUMP_NAMES = ("bboxes", "vertexes", "planes", "edges", "edgeIndex", "faces", "faceIndex",
              "areas", "areaSettings", "reachability", "nodes", "portals", "portalIndex",
              "clusters")
RECORD_SIZES = (32, 12, 20, 8, 4, 24, 4, 48, 32, 44, 12, 20, 4, 16)


def write(path, w, checksum=0, reverse=False, counts=None):
    data = lumps(w)
    if counts:
        with open(counts, "w") as f:
            json.dump({LUMP_NAMES[i]: len(data[i]) // RECORD_SIZES[i]
                       for i in range(NUM_LUMPS)}, f)
    order = list(range(NUM_LUMPS))
    if reverse:
        order.reverse()
    offsets = [0] * NUM_LUMPS
    body = b""
    for lump in order:
        offsets[lump] = HEADER_SIZE + len(body)
        body += data[lump]
    table = b"".join(struct.pack("<ii", offsets[i], len(data[i])) for i in range(NUM_LUMPS))
    header = IDENT + struct.pack("<i", VERSION) + scramble(struct.pack("<i", checksum) + table)
    assert len(header) == HEADER_SIZE
    with open(path, "wb") as f:
        f.write(header + body)


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    checksum = 0
    counts = None
    for a in argv:
        if a.startswith("--counts="):
            counts = a.split("=", 1)[1]
        if a.startswith("--checksum="):
            checksum = int(a.split("=", 1)[1])
        elif a.startswith("--checksum-of="):
            checksum = map_checksum(a.split("=", 1)[1])
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    src = sys.stdin if args[0] == "-" else open(args[0])
    desc = json.load(src)
    write(args[1], build(desc), checksum, "--reverse-lumps" in argv, counts)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
