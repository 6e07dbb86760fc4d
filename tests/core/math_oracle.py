#!/usr/bin/env python3
"""Writes math_oracle.txt: inputs and double-precision results of the
angle, axis and rotation routines, computed here with Python's math module.

Run from this folder: python3 math_oracle.py > math_oracle.txt
Each line: routine name, inputs, expected outputs (space separated).
"""
import math
import random

rng = random.Random(20011217)


def angles_to_vectors(a):
    p, y, r = (math.radians(v) for v in a)
    sp, cp = math.sin(p), math.cos(p)
    sy, cy = math.sin(y), math.cos(y)
    sr, cr = math.sin(r), math.cos(r)
    forward = (cp * cy, cp * sy, -sp)
    right = (-sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp)
    up = (cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp)
    return forward, right, up


def vector_to_angles(d):
    x, y, z = d
    if x == 0 and y == 0:
        return (-90.0 if z > 0 else -270.0, 0.0, 0.0)
    yaw = math.degrees(math.atan2(y, x))
    if yaw < 0:
        yaw += 360
    pitch = math.degrees(math.atan2(z, math.hypot(x, y)))
    if pitch < 0:
        pitch += 360
    return (-pitch, yaw, 0.0)


def rotate(v, k, degrees):
    """Rodrigues' rotation of v about the unit axis k."""
    t = math.radians(degrees)
    c, s = math.cos(t), math.sin(t)
    kv = sum(a * b for a, b in zip(k, v))
    cross = (k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0])
    return tuple(v[i] * c + cross[i] * s + k[i] * kv * (1 - c) for i in range(3))


def normalize(v):
    n = math.sqrt(sum(a * a for a in v))
    return tuple(a / n for a in v)


def perpendicular_pair(f):
    right = (f[2], -f[0], f[1])
    d = sum(a * b for a, b in zip(right, f))
    right = normalize(tuple(right[i] - d * f[i] for i in range(3)))
    up = (right[1] * f[2] - right[2] * f[1], right[2] * f[0] - right[0] * f[2],
          right[0] * f[1] - right[1] * f[0])
    return right, up


def axis_to_angles(axis):
    pitch, yaw, _ = vector_to_angles(axis[0])
    turned = rotate(axis[1], (0, 0, 1), -yaw)
    left = rotate(turned, (0, 1, 0), -pitch)
    q = vector_to_angles(left)[0]
    if q < -180:
        q += 360
    elif q > 180:
        q -= 360
    if left[1] < 0:
        q = -180 - q if q < 0 else 180 - q
    return (pitch, yaw, -q)


def fmt(values):
    return " ".join("%.9g" % v for v in values)


def random_angles():
    return (rng.uniform(5, 80) * rng.choice((-1, 1)), rng.uniform(5, 355),
            rng.uniform(-170, 170))


def random_unit():
    while True:
        v = tuple(rng.uniform(-1, 1) for _ in range(3))
        n = math.sqrt(sum(a * a for a in v))
        if 0.2 < n <= 1:
            return tuple(a / n for a in v)


def main():
    for _ in range(200):
        a = random_angles()
        f, r, u = angles_to_vectors(a)
        print("AnglesToVectors", fmt(a), fmt(f + r + u))
    for _ in range(200):
        d = tuple(rng.uniform(-100, 100) for _ in range(3))
        if abs(d[0]) + abs(d[1]) < 1:
            continue
        print("VectorToAngles", fmt(d), fmt(vector_to_angles(d)))
    for _ in range(200):
        a = random_angles()
        f, r, u = angles_to_vectors(a)
        axis = (f, tuple(-c for c in r), u)
        print("AxisToAngles", fmt(axis[0] + axis[1] + axis[2]), fmt(axis_to_angles(axis)))
    for _ in range(200):
        k = random_unit()
        p = tuple(rng.uniform(-50, 50) for _ in range(3))
        deg = rng.uniform(-360, 360)
        print("RotatePointAroundAxis", fmt(k + p + (deg,)), fmt(rotate(p, k, deg)))
    for _ in range(200):
        f = random_unit()
        r, u = perpendicular_pair(f)
        print("PerpendicularPair", fmt(f), fmt(r + u))


if __name__ == "__main__":
    main()
