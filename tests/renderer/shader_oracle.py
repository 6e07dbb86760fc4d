#!/usr/bin/env python3
"""Independent reference values for the renderer's wave tables, noise and
generators, computed step by step in single precision (each operation's
result rounded to float32 with struct).

Usage: shader_oracle.py noise | sine | noise4d X Y Z T ...
Prints one value a line."""
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def noise_tables():
    state = 1001
    noise, perm = [], []
    for _ in range(256):
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        r1 = (state >> 16) & 0x7FFF
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        r2 = (state >> 16) & 0x7FFF
        noise.append(f32(f32(f32(2.0 * r1) * f32(1.0 / 32767)) - 1.0))
        perm.append(int(f32(r2 * f32(255.0 / 32767))) & 0xFF)
    return noise, perm


def noise4d(noise, perm, x, y, z, t):
    def p(v):
        return perm[v & 255]

    def value(a, b, c, d):
        return noise[p(a + p(b + p(c + p(d))))]

    def lerp(a, b, f):
        return f32(f32(a * f32(1.0 - f)) + f32(b * f))

    i = [math.floor(v) for v in (x, y, z, t)]
    f = [f32(v - iv) for v, iv in zip((x, y, z, t), i)]

    def blend(d):
        zs = []
        for k in range(2):
            ys = []
            for j in range(2):
                ys.append(lerp(value(i[0], i[1] + j, i[2] + k, d),
                               value(i[0] + 1, i[1] + j, i[2] + k, d), f[0]))
            zs.append(lerp(ys[0], ys[1], f[1]))
        return lerp(zs[0], zs[1], f[2])

    return lerp(blend(i[3]), blend(i[3] + 1), f[3])


def sine():
    out = []
    # One step of 360/1023 degrees, rounded to single precision first.
    step = f32(360.0 / 1023.0)
    for i in range(1024):
        deg = f32(i * step)
        rad = f32(f32(deg * f32(math.pi)) / 180.0)
        out.append(f32(math.sin(rad)))
    return out


def main():
    kind = sys.argv[1]
    if kind == 'noise':
        noise, perm = noise_tables()
        for n, q in zip(noise, perm):
            print('%.9g %d' % (n, q))
    elif kind == 'sine':
        for v in sine():
            print('%.9g' % v)
    elif kind == 'noise4d':
        noise, perm = noise_tables()
        args = [f32(float(a)) for a in sys.argv[2:]]
        for k in range(0, len(args), 4):
            print('%.9g' % noise4d(noise, perm, *args[k:k + 4]))


if __name__ == '__main__':
    main()
