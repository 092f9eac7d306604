#!/usr/bin/python3
"""Writes the update images the NMEA 2000 tests send to the unit.

Each image is a 256-byte header and a program of synthetic bytes (a fixed
pseudo-random sequence, so the files never change). The header carries the
image id 56 in bytes 12-13 and, in bytes 4-5, the low 16 bits of the sum of
the program's bytes, computed with Python's own sum. Bytes 0-2 are the
header bytes the reprogram request repeats.

With --fuzz-corpus DIR it writes the seeds of the update fuzz target
instead: an image of the fluid level sensor (id 604) behind the reader byte
0, a reply series behind byte 1 and receiver answers behind byte 2.

Usage: make_image.py OUTDIR
       make_image.py --fuzz-corpus DIR
"""
import random
import struct
import sys
from pathlib import Path


def image(length, seed, image_id=56):
    rng = random.Random(seed)
    program = bytes(rng.randrange(256) for _ in range(length - 256))
    header = bytearray(256)
    header[0:3] = b"\x01\x02\x03"
    header[4:6] = struct.pack("<H", sum(program) & 0xFFFF)
    header[12:14] = struct.pack("<H", image_id)
    return bytes(header) + program


def fuzz_corpus(out):
    out.mkdir(parents=True, exist_ok=True)
    (out / "image_604").write_bytes(b"\x00" + image(1200, 604, 604))
    # {source, clock step, length, reply}: status 6, block request 3, status 8.
    replies = bytes([70, 1, 7, 0x41, 0x87, 0, 6, 0, 0, 0,
                     70, 1, 7, 0x41, 0x87, 1, 3, 0, 0, 0,
                     70, 250, 7, 0x41, 0x87, 0, 8, 0, 0, 0])
    (out / "replies").write_bytes(b"\x01" + replies)
    (out / "receiver").write_bytes(b"\x02" + bytes([0, ord("N"), 1, 0, ord("Y"), 1, 1, ord("Y"), 250]))


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--fuzz-corpus":
        fuzz_corpus(Path(sys.argv[2]))
        return
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parents[2] / "tests" / "nmea2000" / "data")
    out.mkdir(parents=True, exist_ok=True)
    for length in (4096, 4000):
        (out / f"image_{length}.bin").write_bytes(image(length, length))


if __name__ == "__main__":
    main()
