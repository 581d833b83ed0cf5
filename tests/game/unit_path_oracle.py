#!/usr/bin/env python3
"""Independent evaluation of a unit flying a closed path, in double: the
curve between path points with tension 0.9, sampled at phase elapsed/time,
run LOOPS times, shifted by OFFSET, anchored so that the start position is the
path's point at the offset. One line per frame: x y index u (the frames after
the path time ends print the last position with index -1).

usage: unit_path_oracle.py X0 Y0 PATHTIME FRAME_S FRAMES LOOPS OFFSET SX SY x0 y0 x1 y1 ...
"""
import math
import sys


def spline(p0, p1, p2, p3, k, t):
    w = 1.0 - t
    return p1 * t + p2 * w + (p2 - p3) * k * t * w * w + (p1 - p0) * k * t * t * w


def sample(pts, phase, loops, offset):
    n = len(pts)
    q = math.fmod(phase + offset, 1.0)
    if q < 0:
        q += 1.0
    p = n * q
    if loops > 1:
        p *= loops
    r = math.floor(p)
    u = p - r
    t = 1.0 - u
    i1 = int(r) % n
    i0, i2, i3 = (i1 - 1) % n, (i1 + 1) % n, (i1 + 2) % n
    x = spline(pts[i0][0], pts[i1][0], pts[i2][0], pts[i3][0], 0.9, t)
    y = spline(pts[i0][1], pts[i1][1], pts[i2][1], pts[i3][1], 0.9, t)
    return x, y, i1, u


def main(argv):
    x0, y0, time, frame, frames = float(argv[0]), float(argv[1]), float(argv[2]), float(argv[3]), int(argv[4])
    loops, offset, sx, sy = int(argv[5]), float(argv[6]), float(argv[7]), float(argv[8])
    nums = [float(v) for v in argv[9:]]
    pts = [(nums[i] * sx, nums[i + 1] * sy) for i in range(0, len(nums), 2)]
    ax, ay = x0, y0
    if offset > 0.00001:
        x, y, _, _ = sample(pts, offset, loops, 0.0)
        ax, ay = x0 - x, y0 - y
    px, py = x0, y0
    for k in range(1, frames + 1):
        elapsed = k * frame
        if elapsed >= time:
            print(f"{px:.6f} {py:.6f} -1 0")
            continue
        x, y, i, u = sample(pts, elapsed / time, loops, offset)
        px, py = ax + x, ay + y
        print(f"{px:.6f} {py:.6f} {i} {u:.9f}")


if __name__ == "__main__":
    main(sys.argv[1:])
