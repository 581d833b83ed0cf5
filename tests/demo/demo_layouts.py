"""Readers of the demo tree's files, from the file layouts alone (struct), so
the checks do not lean on the project's own readers."""
import os
import struct
import subprocess
import sys


def member(tree, name):
    with open(os.path.join(tree, *name.split("\\")), "rb") as f:
        return f.read()


def screen(data):
    """SCREEN: (width, height, palette bytes, pixels)."""
    assert data[1:8] == b"SCREEN\0"
    w, h = struct.unpack_from("<HH", data, 16)
    pal_off, = struct.unpack_from("<i", data, 20)
    pix_off, size = struct.unpack_from("<ii", data, 28)
    assert size == w * h
    return w, h, data[pal_off:pal_off + 768], data[pix_off:pix_off + size]


def depth_map(data):
    """Z-BUFFER: (width, height, camera dict, depths)."""
    assert data[:9] == b"Z-BUFFER\0"
    w, h = struct.unpack_from("<ii", data, 16)
    fx, fy, cx, cy = struct.unpack_from("<4f", data, 24)
    m = struct.unpack_from("<12f", data, 40)
    z_high, z_low = struct.unpack_from("<ff", data, 92)
    ox, oy = struct.unpack_from("<ii", data, 100)
    depths = struct.unpack_from("<%dh" % (w * h), data, 108)
    cam = dict(fx=fx, fy=fy, cx=cx, cy=cy, m=m, z_high=z_high, z_low=z_low, ox=ox, oy=oy)
    return w, h, cam, depths


def depth_layers(data):
    assert data[:10] == b"Z-BUFFERS\0"
    w, h, n = struct.unpack_from("<iii", data, 16)
    ox, oy = struct.unpack_from("<ii", data, 104)
    layers = [struct.unpack_from("<%dh" % (w * h), data, 128 + i * w * h * 2) for i in range(n)]
    return w, h, ox, oy, layers


def sprite_mode0(data):
    """SPRITE stored plain (mode 0): (palettes, [(w, h, pixels)])."""
    assert data[:7] == b"SPRITE\0"
    count, = struct.unpack_from("<i", data, 12)
    pal_count, mode = struct.unpack_from("<ii", data, 20)
    packed, = struct.unpack_from("<i", data, 48)
    assert mode == 0
    pos = 104
    records = []
    for i in range(count):
        w, h, hx, hy, n, stored = struct.unpack_from("<6i", data, pos)
        records.append((w, h, stored))
        pos += 68
    palettes = data[pos:pos + 768 * pal_count]
    pos += 768 * pal_count + abs(packed)
    frames = []
    for w, h, stored in records:
        frames.append((w, h, data[pos:pos + stored]))
        pos += stored
    return palettes, frames


def table_to_world(x, y, z=0.0):
    """The game's table-to-world mapping (base height 20)."""
    x3 = (x - 24.0) * (788.68 - (-906.215)) / (933.0 - 24.0) - 906.215
    y3 = (y - 31.0) * (-566.636 - 3034.822) / (1961.0 - 31.0) + 3034.822
    return x3, y3, 20.0 + z


def camera_point(cam, p):
    m = cam["m"]
    x, y, z = p
    return (x * m[0] + y * m[3] + z * m[6] + m[9], x * m[1] + y * m[4] + z * m[7] + m[10],
            x * m[2] + y * m[5] + z * m[8] + m[11])


def run(args):
    return subprocess.run(args, check=True, capture_output=True).stdout


class Checks:
    def __init__(self):
        self.failures = 0

    def check(self, ok, what):
        if not ok:
            self.failures += 1
            print("FAIL:", what)

    def done(self):
        print("%d failures" % self.failures)
        sys.exit(1 if self.failures else 0)


def djpeg(data):
    """Decodes JPEG bytes with djpeg: (width, height, RGB bytes)."""
    ppm = subprocess.run(["djpeg", "-rgb", "-ppm"], input=data, check=True, capture_output=True).stdout
    # P6, width, height and maxval, each ended by one whitespace byte; the
    # pixels follow (they may start with whitespace values themselves).
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not ppm[pos:pos + 1].isspace():
            pos += 1
        fields.append(ppm[start:pos])
    assert fields[0] == b"P6" and fields[3] == b"255"
    w, h = int(fields[1]), int(fields[2])
    return w, h, ppm[pos + 1:pos + 1 + w * h * 3]
