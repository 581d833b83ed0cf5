"""The demo's table depth map against rays cast here through its header's
camera: a ray meeting a top face (rim, posts, bumpers, deflectors, slingshots)
2 px or more inside its edges with nothing nearer holds trunc(d) - 2 +- 1;
a ray meeting the floor far from every solid, or missing the table, holds
"empty"; the display and gauge bezels hold 16384."""
import math
import random
import sys

from demo_layouts import Checks, depth_map, djpeg, member, screen

tree = sys.argv[1]
c = Checks()
w, h, cam, depth = depth_map(member(tree, "RES\\Z\\P_FIELD.Z16"))
c.check((w, h, cam["ox"], cam["oy"]) == (1024, 768, 0, 0), "depth map 1024 x 768 at (0, 0)")
_, _, _, surface = screen(member(tree, "RES\\MASK\\P_MASK2.LSC"))
m = cam["m"]


def to_world(v):
    """Camera-space vector to world (the rotation's transpose)."""
    return (v[0] * m[0] + v[1] * m[1] + v[2] * m[2], v[0] * m[3] + v[1] * m[4] + v[2] * m[5],
            v[0] * m[6] + v[1] * m[7] + v[2] * m[8])


t = (m[9], m[10], m[11])
eye = tuple(-c_ for c_ in to_world(t))


def table_xy(p):
    x = (p[0] + 906.215) * (933.0 - 24.0) / (788.68 + 906.215) + 24.0
    y = (p[1] - 3034.822) * (1961.0 - 31.0) / (-566.636 - 3034.822) + 31.0
    return x, y


def seg_dist(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    tt = max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / (dx * dx + dy * dy)))
    return math.hypot(p[0] - a[0] - tt * dx, p[1] - a[1] - tt * dy)


def tri_inside(p, tri):
    """Signed distance inside a triangle (positive inside)."""
    s = 0
    area = (tri[1][0] - tri[0][0]) * (tri[2][1] - tri[0][1]) - (tri[2][0] - tri[0][0]) * (tri[1][1] - tri[0][1])
    inside = True
    for i in range(3):
        a, b = tri[i], tri[(i + 1) % 3]
        cr = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])
        if cr * area < 0:
            inside = False
    d = min(seg_dist(p, tri[i], tri[(i + 1) % 3]) for i in range(3))
    return d if inside else -d


# Margin inside each solid's outline (negative outside), and its height.
def disc(cx, cy, r):
    return lambda p: r - math.hypot(p[0] - cx, p[1] - cy)


def capsule(a, b, r):
    return lambda p: r - seg_dist(p, a, b)


def tri(pts):
    return lambda p: tri_inside(p, pts)


def rim_side(p):
    x = p[0] if p[0] < 512 else 1024 - p[0]
    return min(x, 24 - x, p[1] - 512, 1360 - p[1])


def arch(p):
    x, y = p
    return min(math.hypot(x - 512, y - 512) - 488, 512 - y, x, 1024 - x, y)


SOLIDS = [(disc(300, 540, 30), 50), (disc(724, 540, 30), 50), (disc(512, 400, 30), 50), (disc(412, 200, 10), 40),
          (disc(612, 200, 10), 40), (disc(350, 1740, 8), 40), (disc(674, 1740, 8), 40),
          (capsule((110, 880), (230, 1080), 8), 40), (capsule((914, 880), (794, 1080), 8), 40),
          (tri([(390, 1730), (390, 1850), (444, 1820)]), 30), (tri([(628, 1730), (628, 1850), (574, 1820)]), 30),
          (rim_side, 40), (arch, 40)]
BEZELS = [(35, 616, 150, 120), (850, 636, 150, 120), (192, 600, 22, 120), (810, 600, 22, 120)]


def in_bezel(x, y):
    return any(bx <= x < bx + bw and by <= y < by + bh for bx, by, bw, bh in BEZELS)


def point_at(d, tt):
    return (eye[0] + d[0] * tt, eye[1] + d[1] * tt, eye[2] + d[2] * tt)


def blocked_unknown(x, y):
    """A map pixel near a solid that the list above does not describe."""
    ix, iy = int(x), int(y)
    if not (0 <= ix < 1024 and 0 <= iy < 2048):
        return False
    return surface[iy * 1024 + ix] not in (0, 18, 23)


def occluded(d, t_hit, own):
    """Anything between the eye and the hit: sample back along the ray until it
    is above every solid's height."""
    tt = t_hit
    while True:
        tt -= 1.0
        p = point_at(d, tt)
        if p[2] > 52:
            return False
        xy = table_xy(p)
        known = False
        for i, (inside, height) in enumerate(SOLIDS):
            if inside(xy) >= 0:
                known = True
                if p[2] < height + 1e-9 and i != own:
                    return True
                if i == own and p[2] < height - 1e-6:
                    return True
        if not known and blocked_unknown(*xy) and p[2] < 41:
            return True


z_low, z_high = cam["z_low"], cam["z_high"]
rng = random.Random(3141)
tops = floors = 0
bad = []
tries = 0
while (tops < 2000 or floors < 2000) and tries < 400000:
    tries += 1
    sx, sy = rng.randrange(1024), rng.randrange(768)
    if in_bezel(sx, sy):
        continue
    X = -((sx + 0.5) - cam["cx"]) / cam["fx"]
    Y = -((sy + 0.5) - cam["cy"]) / cam["fy"]
    d = to_world((X, Y, -1.0))
    stored = depth[sy * 1024 + sx]
    best = None
    for i, (inside, height) in enumerate(SOLIDS):
        tt = (height - eye[2]) / d[2]
        xy = table_xy(point_at(d, tt))
        if inside(xy) >= 2.0 and (best is None or tt < best[0]):
            best = (tt, i)
    if best is not None:
        if tops >= 2000 or occluded(d, best[0], best[1]):
            continue
        tops += 1
        # Camera Z of the hit is -t (the ray's camera Z step is -1).
        dd = (-best[0] - z_low) * 16384.0 / (z_high - z_low)
        want = int(dd) - 2
        if abs(stored - want) > 1:
            bad.append((sx, sy, stored, want))
        continue
    tt = (0.0 - eye[2]) / d[2]
    x, y = table_xy(point_at(d, tt))
    if floors >= 2000:
        continue
    if not (0 <= x < 1024 and 0 <= y < 2048):
        if occluded(d, tt, -1):
            continue
        floors += 1
        if stored != -32768:
            bad.append((sx, sy, stored, -32768))
        continue
    # On the floor with every map pixel within 7 px free: 20 px or more from every solid.
    ix, iy = int(x), int(y)
    if all(0 <= ix + dx < 1024 and 0 <= iy + dy < 2048 and surface[(iy + dy) * 1024 + ix + dx] in (0, 18, 23)
           for dx in range(-7, 8, 7) for dy in range(-7, 8, 7)) and not any(
               inside((x, y)) > -21 for inside, _ in SOLIDS) and not occluded(d, tt, -1):
        floors += 1
        if stored != -32768:
            bad.append((sx, sy, stored, -32768))
for b in bad[:10]:
    print("pixel (%d, %d): depth %d, the ray gives %d" % b)
c.check(tops == 2000 and floors == 2000, "only %d top-face and %d floor rays found" % (tops, floors))
c.check(not bad, "%d rays disagree with the depth map" % len(bad))
for bx, by, bw, bh in BEZELS:
    c.check(all(depth[y * 1024 + x] == 16384 for y in range(by, by + bh) for x in range(bx, bx + bw)),
            "bezel at (%d, %d) holds 16384" % (bx, by))
# The playfield picture, decoded by djpeg: dark where the backdrop will show.
pw, ph, rgb = djpeg(member(tree, "RES\\TGA\\PF_0000.JPG"))
c.check((pw, ph) == (1024, 768), "PF_0000 is 1024 x 768 RGB")
total = count = 0
for i, v in enumerate(depth):
    if v == -32768:
        r, g, b = rgb[3 * i:3 * i + 3]
        total += 0.299 * r + 0.587 * g + 0.114 * b
        count += 1
c.check(count and total / count <= 40, "mean luma %.1f over the empty depth" % (total / max(count, 1)))
c.done()
