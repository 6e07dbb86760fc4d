#!/usr/bin/env python3
"""Writes model files (mesh "JXP3", compressed mesh "JXPC", skeletal "MDSK")
and skin files from a small JSON description.

Usage:
    modelwriter.py DESCRIPTION.json OUT         (DESCRIPTION may be "-" for stdin)
    modelwriter.py --example KIND OUT           (KIND: md3, mdc, mds, skin)

The description is one JSON object with "format": "md3", "mdc", "mds" or
"skin". Every other key is optional unless said.

md3 / mdc:
  "name": model name (64 bytes), "flags", "numSkins", "version" (15 / 2)
  "frames": [{"mins": [x,y,z], "maxs": [x,y,z], "origin": [x,y,z],
              "radius": r, "name": "f0"}, ...]   at least the frame count
  "tags":   one list per frame of {"name", "origin": [x,y,z],
            "axis": [[fx,fy,fz],[lx,ly,lz],[ux,uy,uz]]} (md3) or
            {"name", "origin", "angles": [pitch, yaw, roll]} (both; mdc
            stores angles, md3 turns them into an axis)
  "surfaces": [{"name", "flags", "shaders": ["name", ...],
                "triangles": [[a,b,c], ...], "texcoords": [[s,t], ...],
                "frames": one list per frame of vertices, each
                          {"xyz": [x,y,z], "normal": [nx,ny,nz]}}]
              A surface may instead give "box": {"mins", "maxs"} (24
              vertices, 12 triangles, the same in every frame, moved by the
              frame's "move": [dx,dy,dz]) or "strip": {"verts": n,
              "triangles": t} (a zig-zag of n vertices along x).
  mdc only: "baseFrames": frame numbers stored whole (default: frame 0 and
  every frame some vertex of which moves 6.35 units or more on an axis from
  the last base frame).

mds:
  "name", "version" (4), "distanceScale", "distanceBias", "torsoBone"
  "bones":  [{"name", "parent": -1, "torsoWeight": 0, "parentDist": 0,
              "flags": 0}, ...]
  "frames": [{"mins", "maxs", "origin", "radius", "parentOffset": [x,y,z],
              "bones": one [pitch, yaw, roll, offsetPitch, offsetYaw] per
                       bone, in degrees}]
  "tags":   [{"name", "torsoWeight", "bone"}]
  "surfaces": [{"name", "shader", "minVerts",
                "verts": [{"normal": [..], "st": [s,t],
                           "weights": [[bone, weight, [ox,oy,oz]], ...],
                           "anchorWeight": 0, "anchorDistance": 0}],
                "triangles": [[a,b,c]], "collapse": [..one per vertex..],
                "boneRefs": [..]}]

skin:
  "lines": text lines written as given, joined by newlines.

The layouts follow the format tables only (little-endian, offsets in bytes
from the start of the file or of the surface header); nothing here is
shared with the engine's loaders.
"""

import json
import math
import struct
import sys

MD3_IDENT = b"JXP3"
MDC_IDENT = b"JXPC"
MDS_IDENT = b"MDSK"


def name_bytes(text, size):
    raw = text.encode("latin-1")[: size - 1]
    return raw + b"\0" * (size - len(raw))


def vec(v, n=3):
    v = list(v) if v is not None else [0.0] * n
    return [float(x) for x in v]


# ---------------------------------------------------------------- shapes

def box_surface(spec):
    lo = vec(spec.get("mins", [-8, -8, -8]))
    hi = vec(spec.get("maxs", [8, 8, 8]))
    verts, tris, st = [], [], []
    # Six faces, four corners each, normals outward; corners listed
    # counter-clockwise seen from outside, triangles wound clockwise seen
    # from outside (the side a mesh triangle is seen from).
    faces = [
        ((1, 0, 0), [(hi[0], lo[1], lo[2]), (hi[0], hi[1], lo[2]), (hi[0], hi[1], hi[2]), (hi[0], lo[1], hi[2])]),
        ((-1, 0, 0), [(lo[0], hi[1], lo[2]), (lo[0], lo[1], lo[2]), (lo[0], lo[1], hi[2]), (lo[0], hi[1], hi[2])]),
        ((0, 1, 0), [(hi[0], hi[1], lo[2]), (lo[0], hi[1], lo[2]), (lo[0], hi[1], hi[2]), (hi[0], hi[1], hi[2])]),
        ((0, -1, 0), [(lo[0], lo[1], lo[2]), (hi[0], lo[1], lo[2]), (hi[0], lo[1], hi[2]), (lo[0], lo[1], hi[2])]),
        ((0, 0, 1), [(lo[0], lo[1], hi[2]), (hi[0], lo[1], hi[2]), (hi[0], hi[1], hi[2]), (lo[0], hi[1], hi[2])]),
        ((0, 0, -1), [(lo[0], hi[1], lo[2]), (hi[0], hi[1], lo[2]), (hi[0], lo[1], lo[2]), (lo[0], lo[1], lo[2])]),
    ]
    for normal, corners in faces:
        base = len(verts)
        for i, c in enumerate(corners):
            verts.append({"xyz": list(c), "normal": list(normal)})
            st.append([[0, 0], [1, 0], [1, 1], [0, 1]][i])
        tris.append([base, base + 2, base + 1])
        tris.append([base, base + 3, base + 2])
    return verts, tris, st


def strip_surface(spec):
    n = int(spec["verts"])
    t = int(spec.get("triangles", max(0, n - 2)))
    verts = [{"xyz": [i * 0.5 - n * 0.25, (i % 2) * 2.0, 0.0], "normal": [0, 0, 1]} for i in range(n)]
    tris = [[i % n, (i + 1) % n, (i + 2) % n] for i in range(t)]
    st = [[i / max(1, n - 1), float(i % 2)] for i in range(n)]
    return verts, tris, st


def mesh_surface_frames(surf, frames):
    """Vertices per frame, triangles and texture coordinates of a surface."""
    if "box" in surf or "strip" in surf:
        verts, tris, st = box_surface(surf["box"]) if "box" in surf else strip_surface(surf["strip"])
        per_frame = []
        for f in frames:
            move = vec(f.get("move", [0, 0, 0]))
            per_frame.append([{"xyz": [v["xyz"][k] + move[k] for k in range(3)], "normal": v["normal"]}
                              for v in verts])
        return per_frame, tris, st
    return surf["frames"], surf.get("triangles", []), surf.get("texcoords", [])


# ---------------------------------------------------------------- encodings

def to_fixed64(x):
    v = int(round(x * 64.0))
    return max(-32768, min(32767, v))


def normal_to_latlong(n):
    """Two angle bytes a (around z from +x) and b (down from +z)."""
    x, y, z = n
    length = math.sqrt(x * x + y * y + z * z) or 1.0
    x, y, z = x / length, y / length, z / length
    b = math.degrees(math.acos(max(-1.0, min(1.0, z))))
    a = math.degrees(math.atan2(y, x)) if (x or y) else 0.0
    a_byte = int(round(a * 256.0 / 360.0)) & 0xFF
    b_byte = int(round(b * 256.0 / 360.0)) & 0xFF
    return (a_byte << 8) | b_byte


def angles_to_axis(angles):
    """Forward, left, up rows of pitch, yaw, roll in degrees."""
    p, y, r = (math.radians(a) for a in angles)
    sp, cp, sy, cy, sr, cr = math.sin(p), math.cos(p), math.sin(y), math.cos(y), math.sin(r), math.cos(r)
    forward = [cp * cy, cp * sy, -sp]
    right = [-sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp]
    up = [cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp]
    return [forward, [-c for c in right], up]


def mdc_normal_table():
    rows = []
    for k in range(8):
        count = 32 - 4 * k
        radius = math.cos(math.radians(11.25 * k))
        for j in range(count):
            az = math.radians(j * 360.0 / count)
            rows.append((k, j, radius * math.cos(az), radius * math.sin(az)))
    ring0 = [(x, y, 0.0) for k, j, x, y in rows if k == 0]
    down = [(x, y, -math.sin(math.radians(11.25 * k))) for k, j, x, y in rows if k > 0]
    up = [(x, y, math.sin(math.radians(11.25 * k))) for k, j, x, y in rows if k > 0]
    table = ring0 + down + up
    assert len(table) == 256
    return table


MDC_NORMALS = mdc_normal_table()


def mdc_normal_index(n):
    length = math.sqrt(sum(c * c for c in n)) or 1.0
    n = [c / length for c in n]
    best, best_dot = 0, -2.0
    for i, row in enumerate(MDC_NORMALS):
        d = row[0] * n[0] + row[1] * n[1] + row[2] * n[2]
        if d > best_dot + 1e-9:
            best, best_dot = i, d
    return best


# ---------------------------------------------------------------- mesh

FRAME_FMT = "<3f3f3ff16s"  # 56 bytes


def frame_bytes(f, i):
    return struct.pack(FRAME_FMT, *vec(f.get("mins", [-16, -16, -16])), *vec(f.get("maxs", [16, 16, 16])),
                       *vec(f.get("origin", [0, 0, 0])), float(f.get("radius", 28.0)),
                       name_bytes(f.get("name", "frame%d" % i), 16))


def write_md3(d):
    frames = d.get("frames") or [{}]
    nframes = len(frames)
    tags = d.get("tags") or [[] for _ in frames]
    ntags = len(tags[0]) if tags else 0
    surfaces = d.get("surfaces", [])

    body_frames = b"".join(frame_bytes(f, i) for i, f in enumerate(frames))
    body_tags = b""
    for frame_tags in tags:
        for t in frame_tags:
            axis = t.get("axis") or angles_to_axis(t.get("angles", [0, 0, 0]))
            body_tags += struct.pack("<64s3f9f", name_bytes(t["name"], 64), *vec(t.get("origin")),
                                     *[float(c) for row in axis for c in row])
    body_surfs = b""
    for s in surfaces:
        per_frame, tris, st = mesh_surface_frames(s, frames)
        nverts = len(per_frame[0]) if per_frame else 0
        shaders = s.get("shaders", [])
        tri_b = b"".join(struct.pack("<3i", *t) for t in tris)
        sh_b = b"".join(struct.pack("<64si", name_bytes(n, 64), 0) for n in shaders)
        st_b = b"".join(struct.pack("<2f", *vec(c, 2)) for c in st)
        v_b = b""
        for fv in per_frame:
            for v in fv:
                x, y, z = vec(v["xyz"])
                v_b += struct.pack("<3hH", to_fixed64(x), to_fixed64(y), to_fixed64(z),
                                   normal_to_latlong(vec(v.get("normal", [0, 0, 1]))))
        ofs_tri = 108
        ofs_sh = ofs_tri + len(tri_b)
        ofs_st = ofs_sh + len(sh_b)
        ofs_v = ofs_st + len(st_b)
        ofs_end = ofs_v + len(v_b)
        head = struct.pack("<4s64siiiiiiiiii", MD3_IDENT, name_bytes(s.get("name", "surf"), 64),
                           int(s.get("flags", 0)), len(per_frame), len(shaders), nverts, len(tris),
                           ofs_tri, ofs_sh, ofs_st, ofs_v, ofs_end)
        assert len(head) == 108
        body_surfs += head + tri_b + sh_b + st_b + v_b

    ofs_frames = 108
    ofs_tags = ofs_frames + len(body_frames)
    ofs_surfs = ofs_tags + len(body_tags)
    ofs_end = ofs_surfs + len(body_surfs)
    head = struct.pack("<4si64siiiiiiiii", MD3_IDENT, int(d.get("version", 15)),
                       name_bytes(d.get("name", "model"), 64), int(d.get("flags", 0)), nframes, ntags,
                       len(surfaces), int(d.get("numSkins", 0)), ofs_frames, ofs_tags, ofs_surfs, ofs_end)
    assert len(head) == 108
    return head + body_frames + body_tags + body_surfs


def choose_base_frames(positions):
    """positions[f][v] = (x, y, z) as stored; a new base wherever an offset
    from the last base reaches 6.35 on some axis."""
    bases = [0]
    for f in range(1, len(positions)):
        base = positions[bases[-1]]
        if any(abs(positions[f][v][k] - base[v][k]) >= 6.35 - 1e-6 for v in range(len(base)) for k in range(3)):
            bases.append(f)
    return bases


def write_mdc(d):
    frames = d.get("frames") or [{}]
    nframes = len(frames)
    tags = d.get("tags") or [[] for _ in frames]
    ntags = len(tags[0]) if tags else 0
    surfaces = d.get("surfaces", [])

    body_frames = b"".join(frame_bytes(f, i) for i, f in enumerate(frames))
    tag_names = b"".join(name_bytes(t["name"], 64) for t in (tags[0] if tags else []))
    body_tags = b""
    for frame_tags in tags:
        for t in frame_tags:
            ang = vec(t.get("angles", [0, 0, 0]))
            o = vec(t.get("origin"))
            body_tags += struct.pack("<6h", *[to_fixed64(c) for c in o],
                                     *[int(round(a * 32700.0 / 360.0)) for a in ang])
    body_surfs = b""
    for s in surfaces:
        per_frame, tris, st = mesh_surface_frames(s, frames)
        nverts = len(per_frame[0]) if per_frame else 0
        stored = [[tuple(to_fixed64(c) / 64.0 for c in vec(v["xyz"])) for v in fv] for fv in per_frame]
        bases = d.get("baseFrames") or choose_base_frames(stored)
        shaders = s.get("shaders", [])
        tri_b = b"".join(struct.pack("<3i", *t) for t in tris)
        sh_b = b"".join(struct.pack("<64si", name_bytes(n, 64), 0) for n in shaders)
        st_b = b"".join(struct.pack("<2f", *vec(c, 2)) for c in st)
        base_b = b""
        for f in bases:
            for v in per_frame[f]:
                x, y, z = vec(v["xyz"])
                base_b += struct.pack("<3hH", to_fixed64(x), to_fixed64(y), to_fixed64(z),
                                      normal_to_latlong(vec(v.get("normal", [0, 0, 1]))))
        packed_b = b""
        frame_base, frame_packed = [], []
        slot, last_base = 0, 0
        for f in range(nframes):
            if f in bases:
                last_base = bases.index(f)
                frame_base.append(last_base)
                frame_packed.append(-1)
                continue
            frame_base.append(last_base)
            frame_packed.append(slot)
            slot += 1
            for vi, v in enumerate(per_frame[f]):
                word = 0
                for k in range(3):
                    off = stored[f][vi][k] - stored[bases[last_base]][vi][k]
                    byte = int(round(off / 0.05)) + 127
                    if byte < 0 or byte > 254:
                        raise SystemExit("vertex offset %.3f does not pack; list a base frame" % off)
                    word |= byte << (8 * k)
                word |= mdc_normal_index(vec(v.get("normal", [0, 0, 1]))) << 24
                packed_b += struct.pack("<I", word)
        fb_b = struct.pack("<%dh" % nframes, *frame_base)
        fp_b = struct.pack("<%dh" % nframes, *frame_packed)
        ofs_tri = 124
        ofs_sh = ofs_tri + len(tri_b)
        ofs_st = ofs_sh + len(sh_b)
        ofs_base = ofs_st + len(st_b)
        ofs_packed = ofs_base + len(base_b)
        ofs_fb = ofs_packed + len(packed_b)
        ofs_fp = ofs_fb + len(fb_b)
        ofs_end = ofs_fp + len(fp_b)
        head = struct.pack("<4s64siiiiiiiiiiiiii", MDC_IDENT, name_bytes(s.get("name", "surf"), 64),
                           int(s.get("flags", 0)), slot, len(bases), len(shaders), nverts, len(tris),
                           ofs_tri, ofs_sh, ofs_st, ofs_base, ofs_packed, ofs_fb, ofs_fp, ofs_end)
        assert len(head) == 124
        body_surfs += head + tri_b + sh_b + st_b + base_b + packed_b + fb_b + fp_b

    ofs_frames = 112
    ofs_names = ofs_frames + len(body_frames)
    ofs_tags = ofs_names + len(tag_names)
    ofs_surfs = ofs_tags + len(body_tags)
    ofs_end = ofs_surfs + len(body_surfs)
    head = struct.pack("<4si64siiiiiiiiii", MDC_IDENT, int(d.get("version", 2)),
                       name_bytes(d.get("name", "model"), 64), int(d.get("flags", 0)), nframes, ntags,
                       len(surfaces), int(d.get("numSkins", 0)), ofs_frames, ofs_names, ofs_tags, ofs_surfs,
                       ofs_end)
    assert len(head) == 112
    return head + body_frames + tag_names + body_tags + body_surfs


# ---------------------------------------------------------------- skeletal

def angle16(deg):
    v = int(round(deg * 65536.0 / 360.0))
    v = ((v + 32768) % 65536) - 32768
    return v


def write_mds(d):
    bones = d.get("bones", [])
    frames = d.get("frames") or [{}]
    tags = d.get("tags", [])
    surfaces = d.get("surfaces", [])
    nb = len(bones)

    fr_b = b""
    for i, f in enumerate(frames):
        fr_b += struct.pack("<3f3f3ff3f", *vec(f.get("mins", [-16, -16, -16])), *vec(f.get("maxs", [16, 16, 16])),
                            *vec(f.get("origin", [0, 0, 0])), float(f.get("radius", 28.0)),
                            *vec(f.get("parentOffset", [0, 0, 0])))
        fb = f.get("bones") or [[0, 0, 0, 0, 0]] * nb
        for b in fb:
            p, y, r, op, oy = (list(b) + [0] * 5)[:5]
            fr_b += struct.pack("<6h", angle16(p), angle16(y), angle16(r), 0, angle16(op), angle16(oy))
    bone_b = b"".join(struct.pack("<64siffi", name_bytes(b["name"], 64), int(b.get("parent", -1)),
                                  float(b.get("torsoWeight", 0)), float(b.get("parentDist", 0)),
                                  int(b.get("flags", 0))) for b in bones)
    tag_b = b"".join(struct.pack("<64sfi", name_bytes(t["name"], 64), float(t.get("torsoWeight", 0)),
                                 int(t.get("bone", 0))) for t in tags)

    ofs_frames = 120
    ofs_bones = ofs_frames + len(fr_b)
    ofs_tags = ofs_bones + len(bone_b)
    ofs_surfs = ofs_tags + len(tag_b)

    surf_b = b""
    for s in surfaces:
        verts = s.get("verts", [])
        v_b = b""
        for v in verts:
            w = v.get("weights", [])
            v_b += struct.pack("<3f2fiif", *vec(v.get("normal", [0, 0, 1])), *vec(v.get("st", [0, 0]), 2),
                               len(w), int(v.get("anchorWeight", 0)), float(v.get("anchorDistance", 0)))
            for bone, weight, off in w:
                v_b += struct.pack("<if3f", int(bone), float(weight), *vec(off))
        tris = s.get("triangles", [])
        tri_b = b"".join(struct.pack("<3i", *t) for t in tris)
        collapse = s.get("collapse") or [-1] * len(verts)
        col_b = struct.pack("<%di" % len(collapse), *collapse)
        refs = s.get("boneRefs")
        if refs is None:
            refs = list(range(nb))
        ref_b = struct.pack("<%di" % len(refs), *refs)
        ofs_verts = 176
        ofs_tri = ofs_verts + len(v_b)
        ofs_col = ofs_tri + len(tri_b)
        ofs_refs = ofs_col + len(col_b)
        ofs_end = ofs_refs + len(ref_b)
        here = ofs_surfs + len(surf_b)
        head = struct.pack("<i64s64siiiiiiiiiii", 8, name_bytes(s.get("name", "surf"), 64),
                           name_bytes(s.get("shader", ""), 64), 0, int(s.get("minVerts", 0)), -here,
                           len(verts), ofs_verts, len(tris), ofs_tri, ofs_col, len(refs), ofs_refs, ofs_end)
        assert len(head) == 176
        surf_b += head + v_b + tri_b + col_b + ref_b

    ofs_end = ofs_surfs + len(surf_b)
    head = struct.pack("<4si64sffiiiiiiiiii", MDS_IDENT, int(d.get("version", 4)),
                       name_bytes(d.get("name", "model"), 64), float(d.get("distanceScale", 1.0)),
                       float(d.get("distanceBias", 0.0)), len(frames), nb, ofs_frames, ofs_bones,
                       int(d.get("torsoBone", 0)), len(surfaces), ofs_surfs, len(tags), ofs_tags, ofs_end)
    assert len(head) == 120
    return head + fr_b + bone_b + tag_b + surf_b


def write_skin(d):
    return ("\n".join(d.get("lines", [])) + "\n").encode("latin-1")


WRITERS = {"md3": write_md3, "mdc": write_mdc, "mds": write_mds, "skin": write_skin}


# ---------------------------------------------------------------- examples

def example(kind):
    if kind in ("md3", "mdc"):
        return {
            "format": kind, "name": "models/sample/crate." + kind,
            "frames": [
                {"mins": [-16, -16, 0], "maxs": [16, 16, 32], "origin": [0, 0, 16], "radius": 28, "name": "rest"},
                {"mins": [-16, -16, 2], "maxs": [16, 16, 34], "origin": [0, 0, 18], "radius": 28,
                 "name": "lift", "move": [0, 0, 2]},
            ],
            "tags": [
                [{"name": "tag_top", "origin": [0, 0, 32], "angles": [0, 0, 0]}],
                [{"name": "tag_top", "origin": [0, 0, 34], "angles": [0, 90, 0]}],
            ],
            "surfaces": [{"name": "crate", "shaders": ["models/sample/crate"],
                          "box": {"mins": [-16, -16, 0], "maxs": [16, 16, 32]}}],
        }
    if kind == "mds":
        verts = []
        for i, (x, y) in enumerate([(-8, -8), (8, -8), (8, 8), (-8, 8)]):
            verts.append({"normal": [0, 0, 1], "st": [0 if x < 0 else 1, 0 if y < 0 else 1],
                          "weights": [[1, 1.0, [x, y, 0]]]})
        verts.append({"normal": [0, 0, 1], "st": [0.5, 0.5], "weights": [[1, 0.5, [0, 0, 0]], [2, 0.5, [0, 0, 0]]]})
        return {
            "format": "mds", "name": "models/sample/totem.mds", "torsoBone": 1,
            "bones": [
                {"name": "root", "parent": -1},
                {"name": "body", "parent": 0, "torsoWeight": 0.5, "parentDist": 24},
                {"name": "tag_head", "parent": 1, "parentDist": 16, "flags": 1},
            ],
            "frames": [
                {"mins": [-16, -16, 0], "maxs": [16, 16, 48], "origin": [0, 0, 24], "radius": 32,
                 "parentOffset": [0, 0, 0], "bones": [[0, 0, 0, 0, 0], [0, 0, 0, -90, 0], [0, 0, 0, -90, 0]]},
                {"mins": [-16, -16, 0], "maxs": [16, 16, 48], "origin": [0, 0, 24], "radius": 32,
                 "parentOffset": [0, 0, 0], "bones": [[0, 0, 0, 0, 0], [0, 45, 0, -90, 0], [0, 0, 0, -90, 0]]},
            ],
            "tags": [{"name": "tag_head", "bone": 2}],
            "surfaces": [{"name": "totem", "shader": "models/sample/totem", "minVerts": 4, "verts": verts,
                          "triangles": [[0, 1, 4], [1, 2, 4], [2, 3, 4], [3, 0, 4]],
                          "collapse": [-1, 0, 1, 2, 3], "boneRefs": [0, 1, 2]}],
        }
    if kind == "skin":
        return {"format": "skin", "lines": ["crate,models/sample/crate", "tag_top,", "md3_head,models/sample/crate.md3"]}
    raise SystemExit("unknown kind " + kind)


def main(argv):
    if len(argv) == 4 and argv[1] == "--example":
        desc = example(argv[2])
        out = argv[3]
    elif len(argv) == 3:
        text = sys.stdin.read() if argv[1] == "-" else open(argv[1]).read()
        desc = json.loads(text)
        out = argv[2]
    else:
        sys.stderr.write(__doc__)
        return 2
    data = WRITERS[desc["format"]](desc)
    with open(out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
