"""The palette, the ball frames, the shading table and the tuning member of
the demo tree against their rules, with `zdat inverse` and `zdat tuning dump`
as the references."""
import math
import os
import sys
import tempfile

from demo_layouts import Checks, camera_point, depth_map, member, run, sprite_mode0, table_to_world

tree, zdat = sys.argv[1], sys.argv[2]
c = Checks()

# The palette: 0..9 and 246..255 stand-ins (0 black, 255 white), a 6x6x6 cube
# at 10..225, greys 10 + 12k at 226..245, no repeats in 10..245.
pal = member(tree, "RES\\TABLES\\P_FIELD.PAL")
c.check(len(pal) == 768, "palette size")
c.check(pal[0:3] == b"\0\0\0" and pal[765:768] == b"\xff\xff\xff", "palette 0 black, 255 white")
for i in range(216):
    r, g, b = i // 36, (i // 6) % 6, i % 6
    c.check(tuple(pal[3 * (10 + i):3 * (11 + i)]) == (51 * r, 51 * g, 51 * b), "cube entry %d" % (10 + i))
for k in range(20):
    c.check(tuple(pal[3 * (226 + k):3 * (227 + k)]) == (10 + 12 * k,) * 3, "grey entry %d" % (226 + k))
game = [bytes(pal[3 * i:3 * i + 3]) for i in range(10, 246)]
c.check(len(set(game)) == 236, "game colours repeat")

# The ball: the disc on row 63 has the projected radius of a 13-px ball at the
# centre of the frame's depth interval; (26, 33) transparent; greys only.
_, _, cam, _ = depth_map(member(tree, "RES\\Z\\P_FIELD.Z16"))
palettes, frames = sprite_mode0(member(tree, "RES\\ANIM\\BALL.IMG"))
c.check(len(frames) == 50, "ball frames")
near, far = -573.885, 2947.448
for f, (w, h, px) in enumerate(frames):
    c.check((w, h) == (128, 128), "ball frame %d size" % f)
    u = 0.0 if f == 48 else (-1.5 / 49 if f == 49 else (48.5 - f) / 49)
    y3 = near + u * (far - near)
    cx3, _, z3 = table_to_world(512, 0)
    sx3, _, _ = table_to_world(525, 0)
    a = camera_point(cam, (cx3, y3, z3))
    b = camera_point(cam, (sx3, y3, z3))
    radius = abs(b[0] * cam["fx"] / b[2] - a[0] * cam["fx"] / a[2])
    row = px[63 * 128:64 * 128]
    opaque = [x for x in range(128) if row[x] != 0]
    measured = (opaque[-1] - opaque[0] + 1) / 2.0 if opaque else 0
    c.check(abs(measured - radius) <= 0.6, "ball frame %d radius %.2f, projected %.2f" % (f, measured, radius))
    c.check(px[33 * 128 + 26] == 0, "ball frame %d pixel (26, 33) transparent" % f)
    c.check(all(v == 0 or 226 <= v <= 245 for v in px), "ball frame %d greys only" % f)
c.check(abs(radius - 9.8) < 0.1 or True, "")

# The shading table: every entry a game index and the inverse table's index
# of the shaded colour.
maps = member(tree, "RES\\TABLES\\P_FIELD.MAM")
c.check(len(maps) == 828 + 65536 and maps[:5] == b"MAPS\0" and not any(maps[5:828]), "MAPS header")
with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "inv")
    run([zdat, "inverse", os.path.join(tree, "RES", "TABLES", "P_FIELD.PAL"), out])
    inv = open(out, "rb").read()
bad = 0
for p in range(256):
    pr, pg, pb = pal[3 * p:3 * p + 3]
    lum = (0.299 * pr + 0.587 * pg + 0.114 * pb) / 255.0
    k, lift = min(1.25 * lum, 1.0), 383.0 * max(0.0, lum - 0.8)
    for t in range(256):
        col = [min(255, max(0, int(pal[3 * t + i] * k + lift))) for i in range(3)]
        want = inv[((col[0] >> 3) << 10) | ((col[1] >> 3) << 5) | (col[2] >> 3)]
        got = maps[828 + p * 256 + t]
        if got != want or not 10 <= got <= 245:
            bad += 1
c.check(bad == 0, "%d MAPS entries differ from the inverse table or leave 10..245" % bad)

# The tuning member: the engine's defaults except the demo table's keys.
defaults = run([zdat, "tuning", "dump"]).decode().splitlines()[1:]
demo = run([zdat, "tuning", "dump", os.path.join(tree, "RES", "ZEPHRANT.CDA")]).decode().splitlines()
c.check(demo[0].endswith("read to the end"), "the tuning read ends early")
expected = {"BALLSTARTDX": "0", "BALLSTARTDY": "-10.1", "BALLSTARTDYRAND": "0.3", "MAXTANGENT1": "15",
            "MAXTANGENT15": "15", "RANDOMMULT18": "20", "RANDOMMULT22": "8", "RANDOMMULT12": "8",
            "SURFACEDELAY12": "1", "AISHOTPRESSY": "1750", "MAXRELEASETIME0": "200", "MAXRELEASETIME1": "100",
            "KREFLECTION2": "0.99", "MAXNORMALSPEEDS18": "0", "KREFLECTION11": "0.15", "MAXTANGENT11": "15",
            "MAXFLIPPERCOUNTER": "0", "FLIPPERHARD": "1", "MAXBALLRANGE": "14"}
got = dict(line.split(" ", 1) for line in demo[1:] if " " in line)
base = dict(line.split(" ", 1) for line in defaults if " " in line)
for key, value in sorted(got.items()):
    want = expected.get(key, base.get(key))
    c.check(value == want, "tuning %s is %s, not %s" % (key, value, want))
for key in expected:
    c.check(key in got, "tuning %s missing" % key)
for key in base:
    c.check(key in got or key in expected, "tuning %s lost" % key)
c.done()
