"""The demo's full-screen pictures, decoded by djpeg: 1024 x 768 RGB each;
GAMEOVER progressive (SOF2), YOUWON with restart markers; the backdrops dark
(mean luma at most 40) and unlike each other (8 levels or more on average);
the splash's loading rect plain."""
import sys

from demo_layouts import Checks, djpeg, member

tree, zdat = sys.argv[1], sys.argv[2]
c = Checks()

NAMES = ["FS_0000", "F_0000", "PF_0000", "MISSIONC", "GAMEOVER", "YOUWON",
         "BG_0001", "BG_0002", "BG_0004", "BG_0005", "BG_0006", "BG_0007"]


def markers(data):
    """The marker codes of the JPEG stream, entropy-coded data skipped."""
    out, pos = [], 2
    while pos + 4 <= len(data):
        if data[pos] != 0xFF:
            pos += 1
            continue
        code = data[pos + 1]
        if code == 0x00 or code == 0xFF:
            pos += 1
            continue
        out.append(code)
        if 0xD0 <= code <= 0xD9:
            pos += 2
            continue
        pos += 2 + (data[pos + 2] << 8 | data[pos + 3])
    return out


lumas = {}
for n in NAMES:
    data = member(tree, "RES\\TGA\\%s.JPG" % n)
    w, h, rgb = djpeg(data)
    c.check((w, h) == (1024, 768) and len(rgb) == w * h * 3, "%s: %d x %d" % (n, w, h))
    m = markers(data)
    if n == "GAMEOVER":
        c.check(0xC2 in m, "GAMEOVER is not progressive")
    if n == "YOUWON":
        c.check(any(0xD0 <= x <= 0xD7 for x in m), "YOUWON has no restart markers")
    if n.startswith("BG_"):
        luma = [(299 * rgb[i] + 587 * rgb[i + 1] + 114 * rgb[i + 2]) // 1000 for i in range(0, len(rgb), 12)]
        lumas[n] = luma
        c.check(sum(luma) / len(luma) <= 40, "%s: mean luma %.1f" % (n, sum(luma) / len(luma)))
    if n == "FS_0000":
        rect = [rgb[3 * (y * 1024 + x) + k] for y in range(700, 740) for x in range(412, 612) for k in range(3)]
        mean = sum(rect) / len(rect)
        c.check(max(abs(v - mean) for v in rect) <= 4, "the splash's loading rect is not plain")
names = sorted(lumas)
for i in range(len(names)):
    for j in range(i + 1, len(names)):
        a, b = lumas[names[i]], lumas[names[j]]
        d = sum(abs(x - y) for x, y in zip(a, b)) / len(a)
        c.check(d >= 8, "%s and %s differ by %.1f" % (names[i], names[j], d))

c.done()
