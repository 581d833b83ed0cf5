#!/usr/bin/env python3
"""Finds a sound of the demo archive in a mix the SDL disk driver wrote.

usage: window_mix_sounds.py MIX TREE MEMBER FROM TO [FROM TO ...]

MIX is 16-bit stereo at 22050 Hz as the game's device plays it; MEMBER a
sound of the demo archive's loose tree TREE (a scrambled MPEG audio file),
decoded by mpg123, which shares no code with the game, and taken at the
device's rate. For each window of mix frames FROM to TO one line: the frame
where the sound, lying wholly inside the window, matches best, and the
normalised cross-correlation there (1.0: the mix there is the sound alone,
scaled). Both are compared as first differences, which weigh a noisy sound
above the low rumble of the loops and the table under it.
"""
import os
import re
import subprocess
import sys
import tempfile

import numpy

SCRAMBLE = 0xA7
DEVICE_RATE = 22050


def template(tree, member):
    path = os.path.join(tree, *member.replace('\\', '/').split('/'))
    data = bytes(b ^ SCRAMBLE for b in open(path, 'rb').read())
    with tempfile.NamedTemporaryFile(suffix='.mp2') as f:
        f.write(data)
        f.flush()
        # Mono samples on stdout; the stream's line ("MPEG 1.0 L II cbr96
        # 44100 mono") on stderr.
        out = subprocess.run(['mpg123', '-v', '--mono', '-s', f.name], capture_output=True, check=True)
    rate = int(re.search(rb'MPEG \S+ L \S+ \S+ (\d+)', out.stderr).group(1))
    pcm = numpy.frombuffer(out.stdout, dtype='<i2').astype(numpy.float64)
    # The mixer steps through the source by its rate over the device's and
    # interpolates; the demo's sounds are at whole multiples of it.
    assert rate % DEVICE_RATE == 0, rate
    return pcm[::rate // DEVICE_RATE]


def best_match(mono, t, start, stop):
    n = len(t)
    start = max(0, start)
    seg = mono[start:min(len(mono), stop)]
    if len(seg) < n:
        return start, 0.0
    dots = numpy.correlate(seg, t, mode='valid')
    energy = numpy.concatenate(([0.0], numpy.cumsum(seg * seg)))
    norms = numpy.sqrt(energy[n:] - energy[:-n]) * numpy.sqrt(numpy.dot(t, t))
    scores = numpy.where(norms > 0, dots / numpy.maximum(norms, 1e-9), 0.0)
    k = int(numpy.argmax(scores))
    return start + k, float(scores[k])


def main(argv):
    if len(argv) < 6 or (len(argv) - 4) % 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    mix = numpy.fromfile(argv[1], dtype='<i2')
    mix = mix[:len(mix) // 2 * 2].reshape(-1, 2).astype(numpy.float64)
    mono = numpy.diff(mix[:, 0] + mix[:, 1])
    t = numpy.diff(template(argv[2], argv[3]))
    windows = [int(v) for v in argv[4:]]
    for a, b in zip(windows[0::2], windows[1::2]):
        at, score = best_match(mono, t, a, b)
        print('%d %.3f' % (at, score))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
