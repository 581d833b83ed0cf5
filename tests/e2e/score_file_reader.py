#!/usr/bin/env python3
"""A reader of the score file "CFPB_ZE.DAT" that shares no code with the game.

usage: score_file_reader.py FILE           the saved game, one line:
           present score counter lives world mission difficulty backdrop
           settings-difficulty
       score_file_reader.py --table FILE   the ten high-score entries, best
           first, a line each: place score level extra check name
           (check: "ok" when both check words are the ones the entry's
           name, score and reserved words give, "empty" for score 0, else
           "bad")

Both check the size, the three ids and the title; the saved game's line also
its version, its CRC-32 and its zero reserved bytes. A file that breaks one
of them is refused: exit code 1 and the reason on stderr.
"""
import struct
import sys
import zlib

FILE_SIZE = 1924
IDENT = b'CFPB_ZEPHRANT'.ljust(16, b'\0')
TITLE = b'ZEPHRANT'.ljust(16, b'\0')
SETTINGS_AT = 20
TABLE_AT = 556
ENTRY_SIZE = 104
SAVED_AT = 1612

# The constant byte each check word mixes into every character.
CHECK_KEYS = (0x6B, 0xD3)


def check_word(text, key):
    """Each character plus the key goes into byte i mod 4; the word then
    turns left by one bit."""
    w = 0
    for i, c in enumerate(text):
        shift = 8 * (i % 4)
        b = (((w >> shift) & 0xFF) + (c ^ key)) & 0xFF
        w = (w & ~(0xFF << shift) & 0xFFFFFFFF) | (b << shift)
        w = ((w << 1) | (w >> 31)) & 0xFFFFFFFF
    return struct.unpack('<i', struct.pack('<I', w))[0]


def entry_check(e):
    name = e[:40].split(b'\0')[0]
    score, = struct.unpack_from('<i', e, 40)
    r1, r2, w1, w2 = struct.unpack_from('<IIii', e, 88)
    if score < 0:
        return 'bad'
    if score == 0:
        return 'empty'
    want1 = check_word(name + b' %d' % score, CHECK_KEYS[0])
    want2 = check_word(name + b' %d %x %x' % (score, r1, r2), CHECK_KEYS[1])
    return 'ok' if (w1, w2) == (want1, want2) else 'bad'


def read(path):
    d = open(path, 'rb').read()
    assert len(d) == FILE_SIZE, len(d)
    assert d[0:16] == IDENT and d[1596:1612] == IDENT and d[1908:1924] == IDENT, 'ids'
    assert d[540:556] == TITLE, 'title'
    return d


def saved_game_line(d):
    settings = struct.unpack_from('<10i', d, SETTINGS_AT)
    saved = d[SAVED_AT:SAVED_AT + 296]
    present, version, score, counter, lives, world, mission, difficulty, backdrop = \
        struct.unpack_from('<9i', saved, 0)
    assert version == 150, version
    assert struct.unpack_from('<I', saved, 292)[0] == zlib.crc32(saved[:292]), 'saved game CRC'
    assert saved[36:292] == bytes(256), 'saved game reserved bytes'
    return ' '.join(str(v) for v in (present, score, counter, lives, world, mission, difficulty,
                                     backdrop, settings[7]))


def table_lines(d):
    lines = []
    for i in range(10):
        e = d[TABLE_AT + ENTRY_SIZE * i:TABLE_AT + ENTRY_SIZE * (i + 1)]
        score, level, extra = struct.unpack_from('<i4xii', e, 40)
        name = e[:40].split(b'\0')[0].decode('latin-1')
        lines.append('%d %d %d %d %s %s' % (i, score, level, extra, entry_check(e), name))
    return lines


def main(argv):
    args = argv[1:]
    table = bool(args) and args[0] == '--table'
    if table:
        args = args[1:]
    if len(args) != 1:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        d = read(args[0])
        out = table_lines(d) if table else [saved_game_line(d)]
    except (AssertionError, OSError, struct.error) as e:
        print(e, file=sys.stderr)
        return 1
    # Names are bytes: written out as they stand.
    sys.stdout.buffer.write(('\n'.join(out) + '\n').encode('latin-1'))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
