#!/usr/bin/env python3
"""An independent encoder and decoder of the score report, for the tests.

  encode   reads lines "SCORE WORLD MISSION DIFFICULTY ID NAMEHEX NONCE [HOST]"
           (NAMEHEX: the name's bytes in hex, "-" for none) and prints for each
           "BYTESHEX LETTERS ADDRESS" (ADDRESS "none" without a usable host)
  decode   reads lines of 208 letters and prints for each the 104 bytes in hex
           and "ok" when the score check, both CRCs and the hash verify, else
           "bad"

The constants are this file's own copy; the CRCs are zlib's.
"""

import struct
import sys
import zlib

SCORE_CHECK_XOR = 0x5A3C96E1
NONCE_XOR = 0x1F2E3D4C  # used by the game for the nonce, not here
HASH_SEED = 0x2545F491
ALPHABET_A = "HKMNPRSTVWXZBCDF"
ALPHABET_B = "aeiouyjlgqwtnsrm"
VERSION = 150
HOST_CHARS = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/@%[]")


def report_hash(data):
    h = HASH_SEED
    for b in data:
        h ^= ((h << 5) + (h >> 2) + b) & 0xFFFFFFFF
    return h & 0xFFFFFFFF


def mask_byte(i, nonce):
    return ((nonce >> (8 * (i % 4))) ^ (i << 3) ^ (i >> 1)) & 0xFF


def build(score, world, mission, difficulty, sender, name, nonce):
    b = bytearray(104)
    struct.pack_into("<iiIiii", b, 0, score, sender, 0, VERSION + difficulty, world, mission)
    # The user name (24..75) stays empty.
    cut = name.split(b"\0")[0][:11]
    b[76:76 + len(cut)] = cut
    struct.pack_into("<I", b, 100, nonce)
    struct.pack_into("<I", b, 8, zlib.crc32(struct.pack("<I", (score & 0xFFFFFFFF) ^ SCORE_CHECK_XOR)))
    struct.pack_into("<I", b, 88, zlib.crc32(bytes(b[24:76])))
    struct.pack_into("<I", b, 92, report_hash(b[0:92]))
    struct.pack_into("<I", b, 96, zlib.crc32(bytes(b[0:96])))
    return bytes(b)


def letters_of(data):
    nonce = struct.unpack_from("<I", data, 100)[0]
    out = []
    for i, v in enumerate(data):
        if i < 100:
            v ^= mask_byte(i, nonce)
        out.append(ALPHABET_A[v & 15] + ALPHABET_B[v >> 4])
    return "".join(out)


def usable_host(host):
    for scheme in ("http://", "https://"):
        if host.startswith(scheme):
            h = host.rstrip("/")
            if len(h) <= len(scheme) or any(c not in HOST_CHARS for c in h):
                return None
            return h
    return None


def decode(letters):
    if len(letters) != 208:
        return None
    raw = bytearray()
    for i in range(104):
        lo, hi = letters[2 * i], letters[2 * i + 1]
        if lo not in ALPHABET_A or hi not in ALPHABET_B:
            return None
        raw.append(ALPHABET_A.index(lo) | ALPHABET_B.index(hi) << 4)
    nonce = struct.unpack_from("<I", raw, 100)[0]
    for i in range(100):
        raw[i] ^= mask_byte(i, nonce)
    return bytes(raw)


def verifies(b):
    u = lambda at: struct.unpack_from("<I", b, at)[0]
    score = u(0)
    return (u(8) == zlib.crc32(struct.pack("<I", score ^ SCORE_CHECK_XOR))
            and u(88) == zlib.crc32(b[24:76]) and u(92) == report_hash(b[0:92])
            and u(96) == zlib.crc32(b[0:96]))


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if mode == "encode":
            score, world, mission, difficulty, sender = (int(x) for x in f[:5])
            name = b"" if f[5] == "-" else bytes.fromhex(f[5])
            nonce = int(f[6])
            data = build(score, world, mission, difficulty, sender, name, nonce)
            letters = letters_of(data)
            host = usable_host(f[7]) if len(f) > 7 else None
            address = host + "/hico.php?tt=z&sc=" + letters if host else "none"
            print(data.hex(), letters, address)
        elif mode == "decode":
            data = decode(f[0])
            if data is None:
                print("undecodable")
            else:
                print(data.hex(), "ok" if verifies(data) else "bad")
        else:
            sys.exit(__doc__)


if __name__ == "__main__":
    main()
