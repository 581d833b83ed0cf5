"""The demo's font strips: cells from the glyph widths written out here, every
glyph with ink, nothing past the last cell, no two glyphs alike; each strip
loads with the game's font loading (`zdat font render`)."""
import os
import subprocess
import sys
import tempfile

from demo_layouts import Checks, member, sprite_mode0

tree, zdat = sys.argv[1], sys.argv[2]
c = Checks()

MSG = ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789~!@#$%^&*()_+-=?/{}[]|\\.,;:'\"",
       [19, 17, 18, 18, 15, 16, 17, 18, 8, 15, 18, 16, 26, 18, 18, 15, 18, 17, 17, 17, 18, 18, 26, 18, 17, 17,
        14, 15, 14, 14, 14, 12, 15, 14, 7, 8, 15, 8, 20, 14, 15, 14, 14, 11, 14, 11, 14, 15, 20, 14, 15, 15,
        18, 8, 19, 18, 19, 18, 18, 17, 18, 17,
        16, 8, 20, 19, 17, 20, 15, 20, 13, 9, 8, 16, 16, 15, 16, 14, 16, 9, 11, 9, 9, 6, 16, 8, 7, 8, 7, 5, 8])
DIGITS = "0123456789.,:;/"
FONTS = {
    "MSG_FONT": (MSG[0], MSG[1], 22),
    "DIG_1024": (DIGITS, [13, 6, 12, 12, 15, 13, 13, 10, 13, 14, 4, 4, 4, 4, 12], 14),
    "DIG_800": (DIGITS, [10, 6, 10, 10, 12, 10, 10, 9, 11, 10, 4, 4, 4, 4, 10], 10),
    "DIG_640": (DIGITS, [8, 4, 7, 7, 8, 8, 8, 6, 8, 8, 2, 2, 2, 2, 6], 8),
}

for name, (chars, widths, height) in sorted(FONTS.items()):
    path = "RES\\FONT\\%s.IMG" % name
    _, frames = sprite_mode0(member(tree, path))
    c.check(len(frames) == 1, name + ": one frame")
    w, h, px = frames[0]
    c.check(w == sum(widths) and h == height, "%s: strip %d x %d" % (name, w, h))
    cells, x = [], 0
    for ch, cw in zip(chars, widths):
        cell = bytes(px[y * w + x + i] for y in range(min(h, height)) for i in range(cw))
        c.check(any(cell), "%s: '%s' has no ink" % (name, ch))
        c.check(all(v == 0 or 10 <= v <= 245 for v in cell), "%s: '%s' outside the game colours" % (name, ch))
        cells.append((cw, cell))
        x += cw
    c.check(all(px[y * w + i] == 0 for y in range(h) for i in range(x, w)), name + ": ink past the last cell")
    c.check(len(set(cells)) == len(cells), name + ": two glyphs alike")
    with tempfile.TemporaryDirectory() as d:
        r = subprocess.run([zdat, "font", "render", name, os.path.join(tree, *path.split("\\")), chars[:8],
                            "--canvas", "400x30", os.path.join(d, "out.png")], capture_output=True)
        c.check(r.returncode == 0, "%s: the game's font loading refuses it: %s" % (name, r.stderr[:200]))

c.done()
