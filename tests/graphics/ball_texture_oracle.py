#!/usr/bin/env python3
"""Independent evaluations for the ball texture tests, in double precision.

usage:
  ball_texture_oracle.py cycle PALETTEHEX I1 I2 ... [/ I1 I2 ...]
      one line per group: the cycle list of a picture using those palette
      indices: ordered by
      brightness (sum, green, red, index, all descending), then run back from
      the last colour while shorter than 235 entries.
  ball_texture_oracle.py draw W H R ANGLE OFFX OFFY [W H R ANGLE OFFX OFFY ...]
      for each case c, one line "c dx dy tx ty" per disc point (dx, dy) inside
      three quarters of the radius: the texel the mapping samples there, or
      -1 -1 where a value lies within 1e-3 of a truncation boundary.
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def cycle(args):
    pal = bytes.fromhex(args[0])
    for group in " ".join(args[1:]).split("/"):
        cycle_list(pal, [int(a) for a in group.split()])


def cycle_list(pal, indices):
    used = sorted(set(indices))
    order = sorted(used, key=lambda i: (-(pal[3 * i] + pal[3 * i + 1] + pal[3 * i + 2]),
                                        -pal[3 * i + 1], -pal[3 * i], -i))
    out = list(order)
    n = len(order)
    if n > 2:
        for i in range(n - 1, 0, -1):
            if len(out) >= 235:
                break
            out.append(order[i])
    print(" ".join(str(v) for v in out))


def near_boundary(x):
    return abs(x - round(x)) < 1e-3


def draw(args):
    for c in range(len(args) // 6):
        draw_case(c, args[6 * c:6 * c + 6])


def draw_case(case, args):
    w, h, r = int(args[0]), int(args[1]), int(args[2])
    angle, offx, offy = f32(float(args[3])), f32(float(args[4])), f32(float(args[5]))
    r = min(r, 127)
    if r <= 0:
        return
    limit = math.trunc(r * 0.75)
    column = min(math.trunc(r * 2.0 + 0.5), 255)
    s, co = math.sin(angle), math.cos(angle)
    k = (128.0 / r) * w / 128.0
    ox = offx + 0.5 + w // 2
    oy = offy + 0.5 + h // 2
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            d = f32(math.sqrt(dx * dx + dy * dy))
            if not d < limit:
                continue
            e = d + 0.5
            if column < 128:
                q = f32(math.trunc(e) / column)
                bulge = f32(f32(q * q) + 0.25)
            else:
                bulge = 0.0
            f = bulge * k
            u, v = dx * f, dy * f
            x = u * co + v * s + ox
            y = -u * s + v * co + oy
            if near_boundary(e) or near_boundary(x) or near_boundary(y):
                print(case, dx, dy, -1, -1)
            else:
                print(case, dx, dy, math.trunc(x) % w, math.trunc(y) % h)


if __name__ == "__main__":
    {"cycle": cycle, "draw": draw}[sys.argv[1]](sys.argv[2:])
