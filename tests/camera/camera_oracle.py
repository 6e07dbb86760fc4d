#!/usr/bin/env python3
"""Expected camera views for the camera-file fixtures, computed from the
path formulas on their own (double precision, spline parameter steps in
single precision). Writes camera_views.txt: one line per evaluation,
"file start time result x y z pitch yaw fov", in evaluation order per file.
"""
import math
import struct
import sys

DEG = 57.29582790879778


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def dist(a, b):
    return math.sqrt(sum((b[i] - a[i]) ** 2 for i in range(3)))


class Pos:
    def __init__(self):
        self.vel = []          # (start, duration, speed)
        self.base = 0.0
        self.run = 0
        self.start = 0
        self.last = 0
        self.d = 0.0

    def speed(self, t):
        r = t - self.start
        for s, du, sp in self.vel:
            if s <= r <= s + du:
                return sp
        return self.base

    def advance(self, t):
        self.d += self.speed(t) * (t - self.last) * 0.001
        self.last = t


class Fixed(Pos):
    def __init__(self, p):
        super().__init__()
        self.p = p

    def start_at(self, t):
        self.start = t

    def at(self, t):
        return self.p


class Interp(Pos):
    def __init__(self, a, b):
        super().__init__()
        self.a, self.b = a, b

    def start_at(self, t):
        self.d = 0.0
        self.start = self.last = t
        self.base = dist(self.a, self.b) / (self.run * 0.001)

    def at(self, t):
        self.advance(t)
        f = min(1.0, max(0.0, self.d / dist(self.a, self.b)))
        return [self.a[i] * (1 - f) + self.b[i] * f for i in range(3)]


def bspline_samples(points, g):
    g = f32(g)
    out = []
    for i in range(3, len(points)):
        p = points[i - 3:i + 1]
        t = 0.0
        while True:
            w = [(1 - t) ** 3 / 6, (3 * t ** 3 - 6 * t ** 2 + 4) / 6,
                 (-3 * t ** 3 + 3 * t ** 2 + 3 * t + 1) / 6, t ** 3 / 6]
            out.append([sum(w[j] * p[j][k] for j in range(4)) for k in range(3)])
            t = f32(t + g)
            if not t < 1.001:
                break
    return out


class Spline(Pos):
    def __init__(self, points, g):
        super().__init__()
        self.s = bspline_samples(points, g)
        self.length = sum(dist(self.s[i - 1], self.s[i]) for i in range(1, len(self.s)))

    def start_at(self, t):
        self.start = self.last = t
        self.d = 0.0
        self.base = self.length / (self.run * 0.001)

    def at(self, t):
        self.advance(t)
        s, n = self.s, len(self.s)
        c_prev = 0.0
        for i in range(1, n):
            c = c_prev + dist(s[i - 1], s[i])
            if c >= self.d:
                if i == n - 1:
                    return s[n - 2]
                C = (c - self.d) / (c - c_prev)
                return [C * s[i - 1][k] + (1 - C) * s[i][k] for k in range(3)]
            c_prev = c
        return s[n - 1]


class Path:
    def __init__(self, base_time, camera, targets, events, fov=90.0):
        self.base = base_time
        self.camera = camera
        self.targets = targets      # list of (name, Pos)
        self.events = events        # list of [kind, param, time]
        self.fov = fov
        self.active = 0

    def build(self):
        self.total = self.base
        self.camera.run = int(self.base * 1000)
        waits = 0.0
        tevents = []
        for e in self.events:
            e[3] = False
            kind, param, t = e[0], e[1], e[2]
            if kind == 1:
                w = float(param)
                waits += w
                s = max(0, t - 1000)
                v = self.camera.base
                n = (t - s) // 10
                step = v / n
                for k in range(s, t - 10 + 1, 10):
                    self.camera.vel.append((k, 10, v))
                    v -= step
                self.camera.vel.append((t, int(w * 1000), 0.0))
                r = int(w * 1000 + t)
                u = 0.0
                for k in range(r, r + 1000 + 1, 10):
                    self.camera.vel.append((k, 10, u))
                    u += step
            if kind == 4:
                tevents.append(e)
        self.total += waits
        T = int(self.total * 1000)
        S = 0
        for i, e in enumerate(tevents):
            d = tevents[i + 1][2] - e[2] if i + 1 < len(tevents) else T - S
            self.select(e[1])
            self.targets[self.active][1].run = d
            S += d

    def select(self, name):
        for i, (n, _) in enumerate(self.targets):
            if n.lower() == name.lower():
                self.active = i
                return

    def start(self, t):
        self.build()
        self.camera.start_at(t)
        self.startFOV = self.endFOV = 90.0
        self.tstart = t
        self.tlen = 0.0
        self.t0 = t

    def advance_fov(self, t):
        x = min(1.0, max(0.0, (t - self.tstart) / self.tlen))
        self.fov = self.startFOV + x * (self.endFOV - self.startFOV)
        if x == 1.0:
            self.tlen = 0.0

    def evaluate(self, t, fades):
        e_sec = int((t - self.t0) / 1000)
        if e_sec > self.total:
            return None
        for e in self.events:
            if e[3] or t < self.t0 + e[2]:
                continue
            e[3] = True
            kind, param = e[0], e[1]
            if kind == 4:
                self.select(param)
                self.targets[self.active][1].start_at(self.t0 + e[2])
            elif kind == 6:
                f = param.replace(',', ' ').split()
                new = float(f[0]) if f else 90.0
                sec = float(f[1]) if len(f) > 1 else 0.0
                if self.tlen:
                    self.advance_fov(t)
                self.startFOV = self.fov
                self.tstart = t
                self.endFOV = new
                self.tlen = sec * 1000
            elif kind == 9:
                return None
            elif kind == 11:
                fades.append('fade 0 0 0 255 %f' % float(param))
            elif kind == 12:
                fades.append('fade 0 0 0 0 %f' % float(param))
        o = self.camera.at(t)
        if self.tlen:
            self.advance_fov(t)
        look = self.targets[self.active][1].at(t) if self.targets else o
        d = [look[i] - o[i] for i in range(3)]
        n = math.sqrt(sum(x * x for x in d))
        if n:
            d = [x / n for x in d]
        pitch = math.asin(max(-1.0, min(1.0, d[2]))) * DEG
        yaw = math.atan2(d[1], d[0]) * DEG
        return o, pitch, yaw, self.fov


def scenarios():
    s = []
    s.append(('fixed', 1000, [1000, 2000, 3500, 6000, 6999, 7000],
              Path(5, Fixed([10, 20, 30]),
                   [('look', Interp([110, 20, 30], [110, 120, 30]))],
                   [[4, 'look', 0, False]])))
    cam = Interp([0, 0, 0], [100, 0, 0])
    cam.vel.append((0, 500, 0.0))
    s.append(('interp', 0, [0, 250, 500, 1000, 1500, 2500, 2999, 3000],
              Path(2, cam, [('t1', Fixed([50, 100, 50]))], [])))
    sp = Spline([[0, 0, 0], [100, 0, 0], [100, 100, 0], [0, 100, 50], [-50, 50, 100]], 0.1)
    s.append(('spline', 0, [0, 500, 1000, 1500, 2000, 3000, 3500, 3900, 4999, 5000],
              Path(4, sp, [('position', Fixed([0, 0, 100]))], [[6, '60 2', 1000, False]], fov=75.0)))
    cam = Interp([0, 0, 0], [1000, 0, 0])
    cam.base = 50.0
    s.append(('wait', 0, list(range(0, 12001, 250)) + [12999, 13000],
              Path(10, cam, [('position', Fixed([0, 500, 0]))], [[1, '2', 3000, False]])))
    s.append(('targets', 0, [0, 1500, 3000, 5000, 7000, 8500, 10999, 11000],
              Path(10, Fixed([0, 0, 0]),
                   [('a', Interp([100, 0, 0], [100, 100, 0])),
                    ('b', Interp([0, 100, 0], [-100, 100, 0])),
                    ('c', Interp([0, 0, 100], [100, 0, 100]))],
                   [[4, 'a', 0, False], [4, 'B', 3000, False], [4, 'c', 7000, False]])))
    s.append(('stop', 0, [500, 1000, 2000, 3999, 4000, 4500, 10999, 11000],
              Path(10, Fixed([1, 2, 3]), [('position', Fixed([1, 2, 13]))],
                   [[9, '', 4000, False], [11, '1.5', 1000, False], [12, '0.5', 2000, False]])))
    return s


def main(out):
    lines = []
    for name, start, times, path in scenarios():
        path.start(start)
        for t in times:
            fades = []
            r = path.evaluate(t, fades)
            if r is None:
                lines.append('%s %d %d 0 0 0 0 0 0 0' % (name, start, t))
            else:
                o, pitch, yaw, fov = r
                lines.append('%s %d %d 1 %.6f %.6f %.6f %.6f %.6f %.6f' %
                             (name, start, t, o[0], o[1], o[2], pitch, yaw, fov))
            for f in fades:
                lines.append('%s %d %d fade %s' % (name, start, t, f))
    with open(out, 'w') as fh:
        fh.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'camera_views.txt')
