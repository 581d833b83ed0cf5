"""The table's true-colour sets against the playfield picture and the depth
map: each object's frame 0 is the playfield inside its mask, the flippers'
depth layer 0 is the table's depth in their rects, the saver overlay's rest
frame is the two flippers' frame 0."""
import struct
import sys

from demo_layouts import Checks, depth_layers, depth_map, djpeg, member

tree = sys.argv[1]
c = Checks()


def spr24(data):
    assert data[:6] == b"SPR24\0"
    fw, fh, x, y, count, comp = struct.unpack_from("<6i", data, 24)
    masks, = struct.unpack_from("<i", data, 56)
    pos = 312
    mask = None
    if masks == 1:
        mask = data[pos:pos + fw * fh]
        pos += fw * fh
    if comp == 0:
        frames = [data[pos + i * fw * fh * 3:pos + (i + 1) * fw * fh * 3] for i in range(count)]
    else:
        border, = struct.unpack_from("<i", data, 52)
        cw, ch = (fw + 2 * border + 7) // 8 * 8, (fh + 2 * border + 7) // 8 * 8
        sw, sh, rgb = djpeg(data[pos:])
        assert (sw, sh) == (cw * count, ch)
        frames = []
        for i in range(count):
            fr = bytearray()
            for j in range(fh):
                start = ((border + j) * sw + i * cw + border) * 3
                fr += rgb[start:start + fw * 3]
            frames.append(bytes(fr))
    return dict(fw=fw, fh=fh, x=x, y=y, count=count, mask=mask, frames=frames)


_, _, pf = djpeg(member(tree, "RES\\TGA\\PF_0000.JPG"))
OBJECTS = ["REBOUNDL", "REBOUNDR", "ROLL", "ROLR", "DISPL", "DISPR", "FLAMPL", "FLAMPR", "INDIL", "INDIR"]
for name in OBJECTS:
    s = spr24(member(tree, "RES\\ANIM\\%s.J24" % name))
    diff = [0, 0, 0]
    n = 0
    for j in range(s["fh"]):
        for i in range(s["fw"]):
            if s["mask"] is not None and s["mask"][j * s["fw"] + i] == 0:
                continue
            n += 1
            a = s["frames"][0][(j * s["fw"] + i) * 3:(j * s["fw"] + i) * 3 + 3]
            k = ((s["y"] + j) * 1024 + s["x"] + i) * 3
            for ch in range(3):
                diff[ch] += abs(a[ch] - pf[k + ch])
    c.check(n > 0 and all(d / n <= 3.0 for d in diff), "%s frame 0 against the playfield: %s" % (
        name, [round(d / max(n, 1), 2) for d in diff]))
    # Frames after 0 show the object's states.
    c.check(any(f != s["frames"][0] for f in s["frames"][1:]), "%s frames all alike" % name)

_, _, _, table_depth = depth_map(member(tree, "RES\\Z\\P_FIELD.Z16"))
flippers = {}
for side in ("L", "R"):
    w, h, ox, oy, layers = depth_layers(member(tree, "RES\\Z\\F%s.ZS2" % side))
    c.check(len(layers) == 24, "F%s.ZS2 layers" % side)
    want = [table_depth[(oy + j) * 1024 + ox + i] for j in range(h) for i in range(w)]
    c.check(list(layers[0]) == want, "F%s.ZS2 layer 0 is the table's depth in its rect" % side)
    flippers[side] = spr24(member(tree, "RES\\ANIM\\F%s.J24" % side))
    f = flippers[side]
    c.check((f["x"], f["y"], f["fw"], f["fh"]) == (ox, oy, w, h), "F%s picture and depth share a rect" % side)

overlay = spr24(member(tree, "RES\\ANIM\\FLIT.J24"))
c.check(overlay["count"] == 97, "FLIT frames")
left, right = flippers["L"], flippers["R"]
total = n = 0
for j in range(overlay["fh"]):
    for i in range(overlay["fw"]):
        x = overlay["x"] + i
        src = left if x < right["x"] else right
        k = (j * src["fw"] + x - src["x"]) * 3
        a = overlay["frames"][96][(j * overlay["fw"] + i) * 3:(j * overlay["fw"] + i) * 3 + 3]
        total += sum(abs(a[ch] - src["frames"][0][k + ch]) for ch in range(3))
        n += 3
c.check(total / n <= 3.0, "FLIT frame 96 against the flippers' frame 0: %.2f" % (total / n))

# The displays' labels on the open LCD (frame 7): lit pixels in each display,
# none where the HUD panels draw their values (the panels' text places with
# the 14-px digits, as wide as their longest values).
LCD = (0x0E, 0x24, 0x18)
PLACES = {"DISPL": [(105, 3, 136, 17), (95, 39, 136, 53), (37, 100, 98, 114)],
          "DISPR": [(20, 6, 121, 20), (20, 58, 121, 72), (96, 87, 127, 101)]}
for name, places in PLACES.items():
    s = spr24(member(tree, "RES\\ANIM\\%s.J24" % name))
    fr = s["frames"][7]
    lit = [(i, j) for j in range(3, s["fh"] - 3) for i in range(3, s["fw"] - 3)
           if tuple(fr[(j * s["fw"] + i) * 3:(j * s["fw"] + i) * 3 + 3]) != LCD]
    c.check(len(lit) > 150, "%s: %d label pixels on the open display" % (name, len(lit)))
    under = [(i, j) for i, j in lit if any(x0 <= i < x1 and y0 <= j < y1 for x0, y0, x1, y1 in places)]
    c.check(not under, "%s: label pixels under the panel's text places, e.g. %s" % (name, under[:3]))
    # Three labels: three bands of rows with lit pixels.
    rows = sorted({j for _, j in lit})
    bands = sum(1 for a, b in zip([-9] + rows, rows) if b - a > 1)
    c.check(bands == 3, "%s: %d label rows, not 3" % (name, bands))
c.done()
