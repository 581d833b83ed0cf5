"""The quick tips and the saved-game prompt of the demo tree, read by
`zdat spr24 info` and `zdat spr24 dump` (the game's loader): their rects,
frame counts and storage; the tips' rect holds the indicator point. The two
side masks: 64 x 64 "IMMASK" files, the first raw, the second RDC-compressed."""
import os
import struct
import subprocess
import sys
import tempfile

from demo_layouts import Checks

tree, zdat = sys.argv[1], sys.argv[2]
c = Checks()

# name: (frames, w, h, x, y, compression)
SETS = {"QTIPS": (4, 600, 400, 212, 184, 1), "LOADGAME": (1, 400, 100, 312, 334, 0)}
for name, (frames, w, h, x, y, comp) in SETS.items():
    p = os.path.join(tree, "RES", "UI", name + ".J24")
    out = subprocess.run([zdat, "spr24", "info", p], check=True, capture_output=True).stdout.decode()
    c.check("frame size %dx%d" % (w, h) in out, "%s: frame size" % name)
    c.check("\nframes %d\n" % frames in out, "%s: frame count" % name)
    c.check("position %d,%d" % (x, y) in out, "%s: position" % name)
    c.check("compression %d" % comp in out, "%s: storage" % name)
    with tempfile.TemporaryDirectory() as d:
        r = subprocess.run([zdat, "spr24", "dump", p, d, "--format", "4", "--width", "1024"], capture_output=True)
        c.check(r.returncode == 0 and len(os.listdir(d)) == frames, "%s: the game's loader refuses it" % name)

for name, compression in [("R_MASK_1", 0), ("R_MASK_2", 1)]:
    d = open(os.path.join(tree, "RES", "IMMASK", name + ".IMS"), "rb").read()
    magic, version, w, h, size, comp = struct.unpack_from("<8s5i", d, 0)
    c.check(magic == b"IMMASK\0\0" and version == 1 and (w, h) == (64, 64), "%s: header %s" % (name, (magic, w, h)))
    c.check(comp == compression and size == len(d) - 44 and (size == 4096) == (comp == 0),
            "%s: compression %d, %d bytes of data" % (name, comp, size))
    if comp == 0:
        c.check(set(d[44:]) == {0, 255}, "%s: values %s" % (name, sorted(set(d[44:]))))

c.done()
