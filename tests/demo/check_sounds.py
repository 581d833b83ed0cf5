"""The WAC files of the demo tree: the frame headers (ISO/IEC 11172-3 and
13818-3) read after the unscrambling run contiguously to the end in the
recipe's encoding, mpg123's decode fits the game's capacity estimate, the
levels and lengths of the sounds are those of their recipes, and `zdat
sound-table` (the game's sound table loaded headless) fills all 43 slots with
mpg123's frame and sample counts and the capacity as each slot's bytes."""
import math
import struct
import subprocess
import sys

from demo_layouts import Checks, member

tree, zdat = sys.argv[1], sys.argv[2]
c = Checks()
SCRAMBLE = 0xA7

# file: (layer, rate, mode letter, kbps, crc, peak dBFS or None)
M = "RES\\WAVE\\MECH\\"
E = "RES\\WAVE\\EFFECTS\\"
S = "RES\\WAVE\\SPEECH\\"
G = "RES\\WAVE\\GUNS\\"
SOUNDS = {
    M + "Rebounds.WAC": (2, 44100, "m", 96, False, -1),
    M + "WALLS.WAC": (2, 44100, "m", 96, False, -1),
    M + "FlippersUp.WAC": (2, 44100, "m", 96, False, -1),
    M + "FlippersDown.WAC": (2, 44100, "m", 96, False, -6),
    E + "Menu.wac": (2, 44100, "m", 64, False, -8),
    E + "alarm.wac": (2, 44100, "m", 96, False, -1),
    E + "Display.wac": (2, 44100, "m", 96, True, -1),
    E + "Bonus.wac": (3, 44100, "m", 64, False, -1),
    E + "AddEnemy.wac": (3, 44100, "m", 64, False, -1),
    E + "WIND1.wac": (2, 44100, "j", 160, False, -1),
    E + "WIND2.wac": (2, 44100, "s", 192, False, -1),
    G + "RayGun01.wac": (3, 44100, "m", 64, False, -1),
    G + "RayGun02.wac": (2, 44100, "m", 96, False, -1),
    G + "RayGun03.wac": (3, 44100, "m", 64, False, -1),
    G + "RayGun04.wac": (2, 44100, "m", 96, False, -1),
    G + "RayGun05.wac": (3, 44100, "m", 64, False, -1),
    G + "Explosion01.wac": (3, 44100, "j", 128, True, -1),
    G + "Explosion02.wac": (3, 44100, "j", 128, False, -1),
    G + "Explosion03.wac": (3, 44100, "j", 128, False, -1),
    G + "S_Expl01.wac": (3, 44100, "m", 80, False, -1),
    G + "S_Expl02.wac": (3, 44100, "m", 80, False, -1),
    G + "S_Expl03.wac": (3, 44100, "m", 80, False, -1),
}
# The speech slots 50..62 and the greeting (69, never throttled).
SPEECH = ["extralife", "Fireball", "multiball", "Repair", "Shield collected", "Level complete",
          "Area Cleared", "Mission complete", "Explode", "Freeze collected", "Time extend collected",
          "Gameover", "YouWon"]
for s in SPEECH:
    SOUNDS[S + s + ".wac"] = (3, 22050, "m", 48, False, -2)
SOUNDS[S + "Beginning1.wac"] = (3, 22050, "m", 32, False, -2)

# Bitrates (kbps) by version (1 = MPEG-1, 0 = lower rates) and layer.
BITRATES = {
    (1, 1): [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    (1, 2): [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    (1, 3): [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    (0, 1): [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    (0, 2): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
    (0, 3): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = {1: [44100, 48000, 32000], 0: [22050, 24000, 16000]}
MODES = "sjdm"
# Frame durations in ms by layer, at 44.1, 48 and 32 kHz (the game's estimate).
DURATIONS = {1: [8.707483, 8.0, 12.0], 2: [26.12245, 24.0, 36.0], 3: [26.12245, 24.0, 36.0]}


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def parse(data):
    """Frame headers from byte 0 to the end: [(version, layer, rate, mode, kbps, crc, length)] or an error."""
    frames, pos = [], 0
    while pos < len(data):
        if len(data) - pos < 4:
            return None, "a short tail at %d" % pos
        h = struct.unpack_from(">I", data, pos)[0]
        if h >> 21 != 0x7FF:
            return None, "no sync at %d" % pos
        vbits, lbits = (h >> 19) & 3, (h >> 17) & 3
        if vbits == 1 or lbits == 0:
            return None, "reserved version or layer at %d" % pos
        version, layer = (1 if vbits == 3 else 0), 4 - lbits
        protected = not (h >> 16) & 1
        bi, ri, pad, mode = (h >> 12) & 15, (h >> 10) & 3, (h >> 9) & 1, MODES[(h >> 6) & 3]
        if bi in (0, 15) or ri == 3 or vbits == 0:
            return None, "free format, bad bitrate or rate, or MPEG 2.5 at %d" % pos
        rate, kbps = RATES[version][ri], BITRATES[(version, layer)][bi]
        if layer == 1:
            length = (12000 * kbps // rate + pad) * 4
        elif layer == 3 and version == 0:
            length = 72000 * kbps // rate + pad
        else:
            length = 144000 * kbps // rate + pad
        frames.append((version, layer, rate, mode, kbps, protected, length, ri, pad))
        pos += length
    if pos != len(data):
        return None, "the last frame runs past the end"
    return frames, None


def pcm(data, channels):
    out = subprocess.run(["mpg123", "-q", "-s", "-"], input=data, check=True, capture_output=True).stdout
    n = len(out) // 2
    return struct.unpack("<%dh" % n, out[:2 * n])


# zdat sound-table: "slot N FILE layer L rate R channels C frames F samples S bytes B".
table = subprocess.run([zdat, "sound-table", tree], capture_output=True).stdout.decode().splitlines()
slots = {}
for line in table:
    f = line.split()
    if "bytes" not in f or "frames" not in f:
        c.check(False, "sound-table: " + line)
        continue
    slots[int(f[1])] = (line[line.index(" RES") + 1:line.index(" layer ")],
                        {k: int(f[f.index(k) + 1]) for k in ("layer", "rate", "channels", "frames", "samples", "bytes")})
c.check(len(slots) == 43, "sound-table: %d slots filled, not 43" % len(slots))

for name, (layer, rate, mode, kbps, crc, peak) in sorted(SOUNDS.items()):
    raw = member(tree, name)
    data = bytes(b ^ SCRAMBLE for b in raw)
    c.check(data[:3] != b"ID3" and b"TAG" != data[-128:-125], name + ": a tag")
    c.check(b"Xing" not in data[:1024] and b"Info" not in data[:1024], name + ": an Info frame")
    frames, error = parse(data)
    c.check(frames is not None, name + ": " + str(error))
    if not frames:
        continue
    # A joint-stereo encoder marks the frames it codes as plain stereo 's'.
    kinds = {(f[0], f[1], f[2], "j" if mode == "j" and f[3] == "s" else f[3], f[4], f[5]) for f in frames}
    version = 1 if rate in RATES[1] else 0
    c.check(kinds == {(version, layer, rate, mode, kbps, crc)},
            "%s: encoding %s, want layer %d %d Hz %s %d kbps crc %s" % (name, sorted(kinds), layer, rate, mode,
                                                                          kbps, crc))
    c.check(not (frames[0][1] == 2 and frames[0][0] == 0), name + ": Layer II at a lower rate")
    c.check(not (frames[0][1] == 3 and frames[0][2] == 24000), name + ": 24 kHz Layer III")
    # The game's capacity: frames estimated from the file size over the
    # unpadded length of the first frame, as a single-precision float, times
    # the table's single-precision frame duration, in double precision.
    first = frames[0]
    unpadded = first[6] - first[8] * (4 if first[1] == 1 else 1)
    count = len(data) // unpadded
    ms = f32(float(count)) * f32(DURATIONS[first[1]][first[7]])
    channels = 1 if mode == "m" else 2
    capacity = int(rate * ms * channels * 0.001) + 64
    samples = pcm(data, channels)
    c.check(capacity - len(samples) >= 64, "%s: capacity %d for %d samples" % (name, capacity, len(samples)))
    mine = [v for (file, v) in slots.values() if file == name]
    c.check(len(mine) >= 1 and all(v == {"layer": layer, "rate": rate, "channels": channels, "frames": len(frames),
                                         "samples": len(samples) // channels, "bytes": 2 * capacity} for v in mine),
            "%s: sound-table %s, mpg123 %d frames %d samples, capacity %d" % (name, mine, len(frames),
                                                                               len(samples) // channels, capacity))
    if not samples:
        continue
    top = max(abs(s) for s in samples)
    peak_db = 20 * math.log10(max(top, 1) / 32768.0)
    rms = math.sqrt(sum(s * s for s in samples) / len(samples))
    rms_db = 20 * math.log10(max(rms, 1e-9) / 32768.0)
    c.check(abs(peak_db - peak) <= 1.0, "%s: peak %.2f dBFS, recipe %d" % (name, peak_db, peak))
    c.check(rms_db >= -40.0, "%s: RMS %.1f dBFS" % (name, rms_db))
    seconds = len(samples) / channels / rate
    if name.startswith(S) and "Beginning1" not in name:
        c.check(seconds <= 1.1, "%s: %.2f s of speech" % (name, seconds))
    if "WIND" in name:
        # Across the loop's seam (the end followed by the start) no run of
        # near-silence longer than 25 ms.
        frames_pcm = [max(abs(samples[i + k]) for k in range(channels)) for i in range(0, len(samples), channels)]
        seam = frames_pcm[-rate // 2:] + frames_pcm[:rate // 2]
        longest = run = 0
        for v in seam:
            run = run + 1 if v < 33 else 0
            longest = max(longest, run)
        c.check(longest <= rate * 0.025, "%s: %d silent samples across the seam" % (name, longest))

c.done()
