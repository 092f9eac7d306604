#!/usr/bin/python3
"""Writes the update images the NMEA 2000 tests send to the unit.

Each image is a 256-byte header and a program of synthetic bytes (a fixed
pseudo-random sequence, so the files never change). The header carries the
image id 56 in bytes 12-13 and, in bytes 4-5, the low 16 bits of the sum of
the program's bytes, computed with Python's own sum. Bytes 0-2 are the
header bytes the reprogram request repeats.

Usage: make_image.py OUTDIR
"""
import random
import struct
import sys
from pathlib import Path


def image(length, seed):
    rng = random.Random(seed)
    program = bytes(rng.randrange(256) for _ in range(length - 256))
    header = bytearray(256)
    header[0:3] = b"\x01\x02\x03"
    header[4:6] = struct.pack("<H", sum(program) & 0xFFFF)
    header[12:14] = struct.pack("<H", 56)
    return bytes(header) + program


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parents[2] / "tests" / "nmea2000" / "data")
    out.mkdir(parents=True, exist_ok=True)
    for length in (4096, 4000):
        (out / f"image_{length}.bin").write_bytes(image(length, length))


if __name__ == "__main__":
    main()
