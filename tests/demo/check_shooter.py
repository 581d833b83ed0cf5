"""The shooter sprites of the demo tree: frame counts (per row x rows), storage
modes, sizes and hot spots at the frame centre, read by `zdat sprite info`;
the loaded pixels (`zdat sprite extract`) of the small ships grow from the far
row to the near one, and the shots' discs grow from frame 0 to 99."""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

from demo_layouts import Checks, camera_point, depth_map, member, table_to_world

tree, zdat = sys.argv[1], sys.argv[2]
c = Checks()

# name: (frames, mode, width, height)
FILES = {
    "SSHIPS\\S_CRABBY": (240, 1, 64, 64), "SSHIPS\\S_ANT": (200, 1, 64, 64), "SSHIPS\\S_SNAKE": (160, 1, 64, 64),
    "SSHIPS\\S_CLAW": (200, 1, 64, 64), "SSHIPS\\S_DFNDR": (120, 1, 64, 64),
    "SSHIPS\\M_ULITKA": (30, 1, 200, 192), "SSHIPS\\M_BALL": (40, 1, 144, 144),
    "SSHIPS\\M_GATES": (46, 1, 128, 128), "SSHIPS\\M_TRI": (48, 1, 128, 128), "SSHIPS\\M_CANNON": (33, 1, 128, 128),
    "EXPLS\\EXPLOS_1": (90, 1, 128, 128), "EXPLS\\EXPLOS_2": (78, 1, 128, 128),
    "EXPLS\\FL_FLIP2": (90, 1, 128, 128), "EXPLS\\FL_FLIPP": (90, 1, 128, 128),
    "EXPLS\\FL_GREEN": (7, 2, 32, 32),
    "SHOTS\\A_MAGENT": (100, 1, 32, 32), "SHOTS\\A_GREEN": (100, 1, 32, 32), "SHOTS\\A_GOLDEN": (100, 1, 32, 32),
    "SHOTS\\A_RED": (100, 1, 32, 32), "SHOTS\\M_RED": (100, 1, 44, 44),
}
for s in ["S_BLUE", "S_GREEN", "S_ORANGE", "S_RED", "S_YELLOW"]:
    FILES["BONUSES\\" + s] = (7, 2, 32, 32)
for s in ["BON_EL", "BON_MB2", "BON_FB", "BON_SH", "BON_RE", "BON_ICE", "BON_FAT", "BON_TIME"]:
    FILES["BONUSES\\" + s] = (8, 2, 36, 36)


def path(name):
    return os.path.join(tree, "RES", "ANIM" if not name.startswith("MASK") else "", *name.split("\\"))


def info(p):
    out = subprocess.run([zdat, "sprite", "info", p], check=True, capture_output=True).stdout.decode()
    mode = int(re.search(r"storage mode (\d+)", out).group(1))
    frames = [tuple(map(int, m)) for m in re.findall(r"frame \d+: (\d+)x(\d+) hot spot (-?\d+),(-?\d+)", out)]
    return mode, frames


def png_opaque_rows(p):
    """Per row, which pixels of a PNG written by zdat sprite extract are opaque."""
    d = open(p, "rb").read()
    pos, idat = 8, b""
    while pos < len(d):
        n, = struct.unpack(">I", d[pos:pos + 4])
        t = d[pos + 4:pos + 8]
        if t == b"IHDR":
            w, h, _, ct = struct.unpack(">IIBB", d[pos + 8:pos + 18])
        if t == b"IDAT":
            idat += d[pos + 8:pos + 8 + n]
        pos += 12 + n
    raw = zlib.decompress(idat)
    bpp = 4 if ct == 6 else 3
    stride, prev, rows = w * bpp, bytearray(w * bpp), []
    i = 0
    for y in range(h):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, cc = prev[x], (prev[x - bpp] if x >= bpp else 0)
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                pp = a + b - cc
                pa, pb, pc = abs(pp - a), abs(pp - b), abs(pp - cc)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else cc)) & 255
        rows.append([bool(line[x * bpp + 3]) if bpp == 4 else any(line[x * bpp:x * bpp + 3]) for x in range(w)])
        prev = line
    return rows


def png_opaque_extent(p):
    """The counts of columns and of rows holding an opaque pixel."""
    rows = png_opaque_rows(p)
    cols = {x for r in rows for x, o in enumerate(r) if o}
    return len(cols), sum(1 for r in rows if any(r))


def run_through(row, x):
    """Length of the opaque run of a row through column x."""
    if not row[x]:
        return 0
    a = b = x
    while a > 0 and row[a - 1]:
        a -= 1
    while b + 1 < len(row) and row[b + 1]:
        b += 1
    return b - a + 1


def png_alpha_widths(p):
    return png_opaque_extent(p)[0]


for name, (count, mode, w, h) in sorted(FILES.items()):
    m, frames = info(path(name + ".IMG"))
    c.check(m == mode, "%s: mode %d" % (name, m))
    c.check(len(frames) == count, "%s: %d frames" % (name, len(frames)))
    c.check(all(f == (w, h, w // 2, h // 2) for f in frames), "%s: sizes or hot spots %s" % (name, frames[:1]))

m, frames = info(path("MASK\\M_ULI10.IMG"))
c.check(len(frames) == 10 and all(f == (286, 276, 0, 0) for f in frames), "M_ULI10 frames")
# A ball stopped by the rim has its centre on the first free pixel past it: that
# pixel must still lie in the boss's hit rectangle, the mask's box, or the hit
# is lost. So the rim keeps clear of every edge of the box.
with tempfile.TemporaryDirectory() as d:
    subprocess.run([zdat, "sprite", "extract", path("MASK\\M_ULI10.IMG"), d], check=True, capture_output=True)
    extents = [png_opaque_extent(os.path.join(d, "frame_%04d.png" % k)) for k in range(10)]
    c.check(all(w <= 286 - 4 and h <= 276 - 4 for w, h in extents), "M_ULI10 rim clear of the box: %s" % extents)

with tempfile.TemporaryDirectory() as d:
    subprocess.run([zdat, "sprite", "extract", path("SSHIPS\\S_CRABBY.IMG"), d], check=True, capture_output=True)
    widths = [png_alpha_widths(os.path.join(d, "frame_%04d.png" % (6 * r))) for r in range(40)]
    c.check(all(b >= a for a, b in zip(widths, widths[1:])), "ship widths fall from far to near: %s" % widths)
    c.check(24 <= widths[0] <= 36 * 1.2 and 32 <= widths[-1] <= 48 * 1.2, "ship widths at the ends %s" % widths[::39])
with tempfile.TemporaryDirectory() as d:
    subprocess.run([zdat, "sprite", "extract", path("SHOTS\\A_RED.IMG"), d], check=True, capture_output=True)
    discs = [png_alpha_widths(os.path.join(d, "frame_%04d.png" % f)) for f in range(0, 100, 3)]
    c.check(all(b >= a for a, b in zip(discs, discs[1:])) and discs[-1] > discs[0], "shot discs %s" % discs)

# The bosses' art against their collision shapes. Boss 0: the hull as wide as
# the mask's footprint without its 13-px rim, projected at the boss's home;
# boss 1: a sphere about 50 art px across (its core square is +-50 table px).
_, _, cam, _ = depth_map(member(tree, "RES\\Z\\P_FIELD.Z16"))


def art_x(x, y):
    X, _, Z = camera_point(cam, table_to_world(x, y))
    return X * cam["fx"] / Z + cam["cx"]


with tempfile.TemporaryDirectory() as d:
    subprocess.run([zdat, "sprite", "extract", path("MASK\\M_ULI10.IMG"), d], check=True, capture_output=True)
    mask_rows = png_opaque_rows(os.path.join(d, "frame_0000.png"))
    footprint = run_through(mask_rows[len(mask_rows) // 2], 143) - 2 * 13
    subprocess.run([zdat, "sprite", "extract", path("SSHIPS\\M_ULITKA.IMG"), d], check=True, capture_output=True)
    hull_rows = png_opaque_rows(os.path.join(d, "frame_0000.png"))
    hull = max(run_through(r, len(r) // 2) for r in hull_rows)
    want = abs(art_x(514 + footprint / 2, 1004) - art_x(514 - footprint / 2, 1004))
    c.check(abs(hull - want) <= 0.1 * want, "boss 0: hull %d art px, footprint %d table px -> %.1f" %
            (hull, footprint, want))
    subprocess.run([zdat, "sprite", "extract", path("SSHIPS\\M_BALL.IMG"), d], check=True, capture_output=True)
    ball_rows = png_opaque_rows(os.path.join(d, "frame_0010.png"))
    sphere = run_through(ball_rows[len(ball_rows) // 2], len(ball_rows[0]) // 2)
    c.check(45 <= sphere <= 55, "boss 1: sphere %d art px across" % sphere)

c.done()
