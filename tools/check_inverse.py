#!/usr/bin/env python3
"""Checks a colour-to-index table against a brute-force search of its palette.

usage: check_inverse.py PALFILE TABLEFILE

The table has 32768 entries, one per 15-bit colour (r << 10 | g << 5 | b).
Each must be the index of 10..245 whose colour, with channels cut to 6 bits,
is nearest to (2r, 2g, 2b) in summed absolute difference; the lowest such
index on a tie. Exit 0 when every entry agrees, else 1 with the first few
disagreements.
"""
import sys


def expected_table(palette):
    game = range(10, 246)
    six = [(palette[3 * i] >> 2, palette[3 * i + 1] >> 2, palette[3 * i + 2] >> 2) for i in range(256)]
    # dist[c][v] lists |channel c of entry i - 2v| over the game's indices.
    dist = [[[abs(six[i][c] - 2 * v) for i in game] for v in range(32)] for c in range(3)]
    table = bytearray(32768)
    for r in range(32):
        for g in range(32):
            rg = [a + b for a, b in zip(dist[0][r], dist[1][g])]
            for b in range(32):
                sums = [a + c for a, c in zip(rg, dist[2][b])]
                # list.index finds the first occurrence: the lowest index wins.
                table[(r << 10) | (g << 5) | b] = 10 + sums.index(min(sums))
    return table


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    palette = open(sys.argv[1], "rb").read()
    table = open(sys.argv[2], "rb").read()
    if len(palette) != 768 or len(table) != 32768:
        print(f"sizes {len(palette)} and {len(table)}: want 768 and 32768", file=sys.stderr)
        return 1
    want = expected_table(palette)
    bad = [k for k in range(32768) if table[k] != want[k]]
    for k in bad[:5]:
        print(f"colour ({k >> 10}, {(k >> 5) & 31}, {k & 31}): table {table[k]}, nearest {want[k]}",
              file=sys.stderr)
    if bad:
        print(f"{len(bad)} of 32768 entries differ", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
