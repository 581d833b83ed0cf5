"""The demo's surface map and flipper masks against the table's walls, written
here from the design page: a pixel centre within 13 of a solid is blocked with
the nearest solid's code, farther than 13 it is free (lane, gate band or floor).
Pixels within half a pixel of the 13-px line are not judged."""
import math
import os
import random
import sys
import tempfile

from demo_layouts import Checks, member, run, screen, sprite_mode0

tree, zdat = sys.argv[1], sys.argv[2]
c = Checks()
W, H = 1024, 2048
w, h, _, px = screen(member(tree, "RES\\MASK\\P_MASK2.LSC"))
c.check((w, h) == (W, H), "map size %dx%d" % (w, h))

# ---- the lane: a straight run (272, 2048) -> (300, 1800), then an arc
# tangent to it through (322, 1706); 44 wide.
BOTTOM, BEND, EXIT, HALF = (272.0, 2048.0), (300.0, 1800.0), (322.0, 1706.0), 22.0
d0 = (BEND[0] - BOTTOM[0], BEND[1] - BOTTOM[1])
l0 = math.hypot(*d0)
d0 = (d0[0] / l0, d0[1] / l0)
right = (-d0[1], d0[0])
chord = (EXIT[0] - BEND[0], EXIT[1] - BEND[1])
R = (chord[0] ** 2 + chord[1] ** 2) / (2 * (chord[0] * right[0] + chord[1] * right[1]))
O = (BEND[0] + R * right[0], BEND[1] + R * right[1])
A0 = math.atan2(BEND[1] - O[1], BEND[0] - O[0])
A1 = math.atan2(EXIT[1] - O[1], EXIT[0] - O[0])
c.check(A1 > A0, "lane arc turns inwards")
# The exit leaves at 15 degrees or more inward of straight up.
exit_dir = (-math.sin(A1), math.cos(A1))
if exit_dir[1] > 0:
    exit_dir = (-exit_dir[0], -exit_dir[1])
c.check(math.degrees(math.atan2(exit_dir[0], -exit_dir[1])) >= 15.0, "lane exit angle")


def seg_dist(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / l2))
    return math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy)


def arc_dist(p, radius):
    """Distance to the lane arc offset to `radius` around O."""
    a = math.atan2(p[1] - O[1], p[0] - O[0])
    if A0 <= a <= A1:
        return abs(math.hypot(p[0] - O[0], p[1] - O[1]) - radius)
    ends = [(O[0] + radius * math.cos(t), O[1] + radius * math.sin(t)) for t in (A0, A1)]
    return min(math.hypot(p[0] - e[0], p[1] - e[1]) for e in ends)


def face_point_line(side, y):
    """x of the lane face (side -1 outer, +1 inner) on its straight run at y."""
    bx, by = BOTTOM[0] + side * HALF * right[0], BOTTOM[1] + side * HALF * right[1]
    return bx + (y - by) * d0[0] / d0[1]


def face_x(side, y):
    """x of a lane face at y (the face is monotone in y)."""
    ey = BEND[1] + side * HALF * right[1]
    if y >= ey:
        return face_point_line(side, y)
    radius = R - side * HALF
    dy = y - O[1]
    return O[0] - math.sqrt(max(0.0, radius * radius - dy * dy))


def face_dist(side, p):
    radius = R - side * HALF
    start = (BEND[0] + side * HALF * right[0], BEND[1] + side * HALF * right[1])
    low = (start[0] - 400 * d0[0], start[1] - 400 * d0[1])
    return min(seg_dist(p, start, low), arc_dist(p, radius))


FACE_TOP_Y = O[1] + (R + HALF) * math.sin(A1)  # outer face's top = the funnel's end
FUNNEL_END = (face_x(-1, FACE_TOP_Y), FACE_TOP_Y)


# The lane faces have a wall code of their own.
LANE_WALL = 2


def rim(p):
    """Distance and code of the rim: frame, arch, funnel, outer lane face."""
    x, y = p
    code = lambda yy: 15 if yy < 1680 else 1
    best = []
    # The side wall x <= 24 down to 1360.
    ny = min(y, 1360.0)
    best.append((math.hypot(max(0.0, x - 24), max(0.0, y - 1360)), code(ny)))
    # The arch: outside radius 488 above y 512.
    if y <= 512:
        best.append((max(0.0, 488 - math.hypot(x - 512, y - 512)), 15))
    # The corner below the funnel and left of the lane.
    inside = y >= 1360 and (x < (24 + (FUNNEL_END[0] - 24) * (y - 1360) / (FUNNEL_END[1] - 1360))
                            if y <= FUNNEL_END[1] else x < face_x(-1, y))
    if inside:
        best.append((0.0, code(y)))
    else:
        # Nearest point on the funnel or the face: its code by the point's y.
        a, b = (24.0, 1360.0), FUNNEL_END
        dx, dy = b[0] - a[0], b[1] - a[1]
        t = max(0.0, min(1.0, ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy)))
        best.append((math.hypot(x - a[0] - t * dx, y - a[1] - t * dy), code(a[1] + t * dy)))
        best.append((face_dist(-1, p), LANE_WALL))
    return min(best)


def inside_polygon(poly, p):
    inside = False
    j = len(poly) - 1
    for i in range(len(poly)):
        (xi, yi), (xj, yj) = poly[i], poly[j]
        if (yi > p[1]) != (yj > p[1]) and p[0] < (xj - xi) * (p[1] - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def polygon(poly, codes, p):
    if inside_polygon(poly, p):
        return 0.0, codes[0]
    return min((seg_dist(p, poly[i], poly[(i + 1) % len(poly)]), codes[i]) for i in range(len(poly)))


# Apron: the lane's inner face, the guide (right face x 356 from the post at
# (350, 1740) to y 1872, then to (426, 1918) on the resting blade), round the pivot,
# under the resting blade to (489, 1974), down past the bottom.
INNER_TOP_Y = O[1] + (R - HALF) * math.sin(A1)
inner = [(face_x(1, y), y) for y in [2100 - 2 * k for k in range(200)]]
apron = [pt for pt in inner if pt[1] > INNER_TOP_Y] + [(face_x(1, INNER_TOP_Y), INNER_TOP_Y)]
# The inner face, on down the lane's side of the guide to its top.
apron_codes = [LANE_WALL] * len(apron)
# The guide's top moved below the lane's mouth (y 1740), clear of launched balls.
apron += [(344.0, 1740.0), (356.0, 1740.0), (356.0, 1872.0), (426.0, 1918.0)]
apron += [(428 + 16 * math.cos(math.radians(a)), 1931 + 16 * math.sin(math.radians(a))) for a in range(200, 117, -4)]
apron += [(489.0, 1974.0), (489.0, 2100.0)]
apron_codes += [1] * (len(apron) - len(apron_codes))
sling = [(390.0, 1730.0), (390.0, 1850.0), (444.0, 1820.0)]


def mirror(poly, shift=0.0):
    return [(1024 - x + shift, y) for x, y in poly]


discs = [((350, 1740), 8, 1), ((674, 1740), 8, 1), ((300, 540), 30, 12), ((724, 540), 30, 12),
         ((512, 400), 30, 12), ((412, 200), 10, 15), ((612, 200), 10, 15)]
capsules = [((110, 880), (230, 1080), 8, 15), ((914, 880), (794, 1080), 8, 15)]
polys = [(apron, apron_codes), (mirror(apron), apron_codes), (sling, [1, 1, 22]),
         (mirror(sling, -6.0), [1, 1, 22])]


# A solid farther than 14 from a pixel decides nothing about it: skipped by
# its box.
REACH = 14.0
poly_boxes = [(min(q[0] for q in poly) - REACH, max(q[0] for q in poly) + REACH, min(q[1] for q in poly) - REACH,
               max(q[1] for q in poly) + REACH) for poly, _ in polys]


def nearest(p):
    x, y = p
    best = [rim(p) if x < 560 else rim((1024 - x, y))]
    for (cx, cy), r, code in discs:
        if abs(x - cx) < r + REACH and abs(y - cy) < r + REACH:
            best.append((max(0.0, math.hypot(x - cx, y - cy) - r), code))
    for a, b, r, code in capsules:
        if min(a[0], b[0]) - r - REACH < x < max(a[0], b[0]) + r + REACH and \
                min(a[1], b[1]) - r - REACH < y < max(a[1], b[1]) + r + REACH:
            best.append((max(0.0, seg_dist(p, a, b) - r), code))
    for (poly, codes), (x0, x1, y0, y1) in zip(polys, poly_boxes):
        if x0 <= x <= x1 and y0 <= y <= y1:
            best.append(polygon(poly, codes, p))
    return min(best)


def in_lane(p):
    x, y = p
    if x > 512:
        x = 1024 - x
    return face_x(-1, y) < x < face_x(1, y)


FREE = (0, 17, 18, 23, 32)
rng = random.Random(27)
wrong = 0
for _ in range(int(os.environ.get("DEMO_MAP_SAMPLES", "200000"))):
    x, y = rng.randrange(W), rng.randrange(H)
    p = (x + 0.5, y + 0.5)
    d, code = nearest(p)
    got = px[y * W + x]
    if d > 13.5:
        want = (18 if y < 1730 else 23) if y >= 1706 and in_lane(p) else 0
        ok = got == want
    elif d < 12.5:
        ok = got not in FREE and (d == 0 or got == code)
    else:
        ok = True
    if not ok:
        wrong += 1
        if wrong <= 10:
            print("pixel (%d, %d): code %d, solid at %.2f with code %d" % (x, y, got, d, code))
c.check(wrong == 0, "%d sampled pixels disagree with the walls" % wrong)

# Fixed points and zones.
c.check(px[2030 * W + 277] == 23 and px[2030 * W + 748] == 23, "launch points in code 23")
c.check(all(px[y * W + x] == 0 for y in range(670, 1147) for x in range(370, 656)), "boss zone free")
c.check(all(v not in FREE for v in px[:24 * W]), "rows 0..23 wall")
c.check(not any(v in (64, 128, 255) for v in px), "no raised-level or dead codes")
boxes = [(404, 1884, 106, 100), (518, 1884, 102, 100)]
for bx, by, bw, bh in boxes:
    vals = {px[y * W + x] for y in range(by, by + bh) for x in range(bx, bx + bw)}
    c.check(all(v < 64 and v % 64 != 11 for v in vals), "flipper box bytes")
outside11 = sum(1 for i, v in enumerate(px) if v == 11 and not any(
    bx <= i % W < bx + bw and by <= i // W < by + bh for bx, by, bw, bh in boxes))
c.check(outside11 == 0, "code 11 outside the flipper boxes")

# The region reachable from the launch points leaves the map only through row
# 2047 of the lanes and the drain.
seen = bytearray(W * H)
stack = [2030 * W + 277, 2030 * W + 748]
for s in stack:
    seen[s] = 1
leaks = 0
while stack:
    i = stack.pop()
    x, y = i % W, i // W
    if x == 0 or y == 0 or x == W - 1 or (y == H - 1 and not (in_lane((x + 0.5, y + 0.5)) or 489 <= x <= 535)):
        leaks += 1
    for dy in (-1, 0, 1):
        ny = y + dy
        if ny < 0 or ny >= H:
            continue
        for dx in (-1, 0, 1):
            nx = x + dx
            if 0 <= nx < W:
                n = ny * W + nx
                if not seen[n] and px[n] in FREE:
                    seen[n] = 1
                    stack.append(n)
c.check(leaks == 0, "the launch region reaches the map's edge at %d pixels" % leaks)
c.check(any(seen[(H - 1) * W + x] for x in range(489, 536)), "the drain is open")

# ---- the flipper masks: the blade (pivot radius 11, tip radius 2 whose
# extreme is the tip point) dilated by 13, clipped to the box; 28 on the outer
# 40 % of its length.
PIVOTS = [(428, 1931), (596, 1931)]
TIPS = [[(497, 1968), (499, 1965), (500, 1963), (501, 1961), (502, 1959), (502, 1959), (503, 1957), (504, 1954),
         (505, 1951), (505, 1950), (506, 1947), (506, 1946), (506, 1944), (507, 1940), (507, 1939), (507, 1937),
         (507, 1935), (507, 1932), (507, 1930), (506, 1929), (506, 1927), (506, 1924), (505, 1923), (505, 1919),
         (504, 1918), (503, 1917), (503, 1913), (502, 1911), (501, 1910), (500, 1908)],
        [(527, 1968), (526, 1966), (525, 1964), (524, 1962), (523, 1960), (522, 1958), (522, 1957), (521, 1955),
         (520, 1952), (520, 1951), (519, 1948), (519, 1946), (518, 1942), (518, 1941), (518, 1939), (518, 1937),
         (518, 1935), (518, 1933), (518, 1930), (518, 1928), (519, 1927), (519, 1924), (519, 1920), (520, 1920),
         (521, 1919), (521, 1915), (522, 1914), (523, 1912), (524, 1910), (525, 1908)]]


def blade_dist(p, pivot, tip):
    """Distance to the hull of the pivot circle (11) and the tip circle (2)."""
    L = math.hypot(tip[0] - pivot[0], tip[1] - pivot[1])
    u = ((tip[0] - pivot[0]) / L, (tip[1] - pivot[1]) / L)
    b = (tip[0] - 2 * u[0], tip[1] - 2 * u[1])
    # Sampled boundary of the hull: both circles and the tangent lines.
    h = L - 2
    s = (11 - 2) / h
    ca = math.sqrt(1 - s * s)
    ax = (p[0] - pivot[0]) * u[0] + (p[1] - pivot[1]) * u[1]
    ay = abs(-(p[0] - pivot[0]) * u[1] + (p[1] - pivot[1]) * u[0])
    # Tangent point angle on each circle, measured from the axis.
    theta = math.acos(s)
    def circle(cx, r):
        return math.hypot(ax - cx, ay) - r
    # The tangent line through the points at angle theta on both circles.
    t1 = (11 * math.cos(theta), 11 * math.sin(theta))
    t2 = (h + 2 * math.cos(theta), 2 * math.sin(theta))
    dxl, dyl = t2[0] - t1[0], t2[1] - t1[1]
    tt = ((ax - t1[0]) * dxl + (ay - t1[1]) * dyl) / (dxl * dxl + dyl * dyl)
    side = (ax - t1[0]) * dyl - (ay - t1[1]) * dxl  # > 0 outside the hull side
    d = min(circle(0, 11), circle(h, 2))
    if 0 <= tt <= 1:
        line = abs(side) / math.hypot(dxl, dyl)
        d = min(d, line if side < 0 else -line) if side < 0 else min(d, -line)
    inside = circle(0, 11) < 0 or circle(h, 2) < 0 or (0 <= tt <= 1 and side > 0)
    return 0.0 if inside else max(0.0, d), ax / L


with tempfile.TemporaryDirectory() as tmp:
    for f, name in enumerate(["F_L", "F_R"]):
        plain = os.path.join(tmp, name)
        run([zdat, "sprite", "pack", os.path.join(tree, "RES", "MASK", name + ".IMG"), plain, "--mode", "0"])
        _, frames = sprite_mode0(open(plain, "rb").read())
        bx, by, bw, bh = boxes[f]
        c.check(len(frames) == 30, "%s frames" % name)
        bad = 0
        for phase, (fw, fh, pix) in enumerate(frames):
            c.check((fw, fh) == (bw, bh), "%s frame %d size" % (name, phase))
            # Every pixel of the rest and full-stroke phases, a sample of the others.
            every = phase in (0, 28, 29)
            cells = [(i, j) for j in range(fh) for i in range(fw)] if every else \
                [(rng.randrange(fw), rng.randrange(fh)) for _ in range(1500)]
            for i, j in cells:
                if True:
                    p = (bx + i + 0.5, by + j + 0.5)
                    d, along = blade_dist(p, PIVOTS[f], TIPS[f][phase])
                    v = pix[j * fw + i]
                    if abs(d - 13) < 0.5 or abs(along - 0.6) * math.hypot(
                            TIPS[f][phase][0] - PIVOTS[f][0], TIPS[f][phase][1] - PIVOTS[f][1]) < 0.5:
                        continue
                    want = 0 if d > 13 else (28 if along >= 0.6 else 11)
                    if v != want:
                        bad += 1
            # The centre saver's point: free, and 1 px clear of the dilated blade.
            sx, sy = TIPS[f][phase][0], TIPS[f][phase][1] - 20
            d, _ = blade_dist((sx, sy), PIVOTS[f], TIPS[f][phase])
            c.check(d >= 14.0, "%s phase %d saver point only %.2f from the blade" % (name, phase, d))
            c.check(px[sy * W + sx] in FREE, "%s phase %d saver point blocked in the map" % (name, phase))
        c.check(bad == 0, "%s: %d mask pixels differ from the dilated blade" % (name, bad))
c.done()
