#!/usr/bin/env python3
"""Independent flight of an enemy shot, in double: the launch velocity towards
the target, then frame by frame the flipper box test (boxes widened by 20)
before each move, and the passed-target test after it.

usage: shot_flight_oracle.py X0 Y0 X1 Y1 SPEED FRAME_S FRAMES bx by bw bh ...
prints: "v VX VY", then either "arm FRAME ZONE RVX RVY" (the rolling
velocity, 0.0066 of the flight's), "burst FRAME X Y" or "flying".
"""
import math
import sys


def main(argv):
    x0, y0, x1, y1, speed, dt = (float(v) for v in argv[:6])
    frames = int(argv[6])
    nums = [int(v) for v in argv[7:]]
    boxes = [nums[i:i + 4] for i in range(0, len(nums), 4)]
    d = max(math.hypot(x1 - x0, y1 - y0), 0.1)
    if speed <= 0.1:
        speed = 500.0
    vx, vy = (x1 - x0) * speed / d, (y1 - y0) * speed / d
    print("v %.9g %.9g" % (vx, vy))
    x, y = x0, y0
    for frame in range(1, frames + 1):
        ix, iy = int(x), int(y)
        for zone, (bx, by, bw, bh) in enumerate(boxes):
            if bx - 20 <= ix < bx + bw + 20 and by - 20 <= iy < by + bh + 20:
                print("arm %d %d %.9g %.9g" % (frame, zone, 0.0066 * vx, 0.0066 * vy))
                return 0
        nx, ny = x + dt * vx, y + dt * vy
        if abs(x - x1) + abs(y - y1) < abs(nx - x1) + abs(ny - y1):
            print("burst %d %.9g %.9g" % (frame, x, y))
            return 0
        x, y = nx, ny
    print("flying")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
