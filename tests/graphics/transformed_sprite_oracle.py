#!/usr/bin/env python3
"""numpy's side of the transformed-sprite tests.

  rot90     lines "W H K HEX" (a W x H frame of bytes, row by row) give
            "ROWS COLS HEX" of numpy.rot90(frame, K)[:-1, :-1]
  shoelace  lines "X0 Y0 X1 Y1 X2 Y2 X3 Y3" give "AREA PERIMETER" of that
            polygon (absolute shoelace area)
"""

import sys

import numpy as np


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if mode == "rot90":
            w, h, k = int(f[0]), int(f[1]), int(f[2])
            frame = np.frombuffer(bytes.fromhex(f[3]), dtype=np.uint8).reshape(h, w)
            r = np.rot90(frame, k)[:-1, :-1]
            print(r.shape[0], r.shape[1], r.tobytes().hex() or "-")
        elif mode == "shoelace":
            p = np.array([float(v) for v in f[:8]]).reshape(4, 2)
            x, y = p[:, 0], p[:, 1]
            area = 0.5 * abs(np.dot(x, np.roll(y, -1)) - np.dot(y, np.roll(x, -1)))
            perimeter = np.sum(np.hypot(np.roll(x, -1) - x, np.roll(y, -1) - y))
            print("%.6f %.6f" % (area, perimeter))
        else:
            sys.exit(__doc__)


if __name__ == "__main__":
    main()
