#!/usr/bin/env python3
"""Prints edge and random UUIDs as: text bytes_le-hex fields-sort-key dce-hash."""
import random
import sys
import uuid

EDGE = [
    "00000000-0000-0000-0000-000000000000",
    "ffffffff-ffff-ffff-ffff-ffffffffffff",
    "80000000-0000-0000-0000-000000000000",
    "00000000-8000-0000-0000-000000000000",
    "00000000-0000-8000-0000-000000000000",
    "00000000-0000-0000-8000-000000000000",
    "00000000-0000-0000-0080-000000000000",
    "00000000-0000-0000-0000-000000000080",
    "7fffffff-ffff-ffff-ffff-ffffffffffff",
    "A4643EE0-9C81-11D0-9737-0060975E770C",
    "201f5a10-a17c-11d0-9740-0060975e76ef",
]


def short(v):
    return (v + 0x8000) % 0x10000 - 0x8000


def dce_hash(memory_bytes):
    c0 = c1 = 0
    for b in memory_bytes:
        c0 = short(c0 + b)
        c1 = short(c1 + c0)
    x = -c1 % 255  # Python's % is already non-negative here
    y = (c1 - c0) % 255
    return y * 256 + x


def main():
    rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 15)
    texts = list(EDGE)
    for i in range(300):
        text = str(uuid.UUID(int=rng.getrandbits(128)))
        texts.append(text.upper() if i % 3 == 0 else text)
    for text in texts:
        u = uuid.UUID(text)
        key = "%08x%04x%04x%02x%02x%012x" % u.fields
        print(text, u.bytes_le.hex(), key, dce_hash(u.bytes_le))


main()
