#!/usr/bin/python3
"""Independent check of MV7 library files, kept apart from the writer.

For every file listed in a manifest written by make_fixtures.py it
  - parses the fixed header and recomputes the header sum,
  - recomputes the header-block CRC-16/ARC with crcmod,
  - checks that header, body and tail sizes add up to the file length,
  - decodes the header block's name, corners (stored x first) and BASE,
  - projects the stated corner latitude/longitude with pyproj on the
    unit's Mercator sphere and compares them with the decoded corners (1 m),
and compares all of it with the manifest's expectations.

    mv7_check.py tests/maps/fixtures/manifest.txt
Exit status 0 when every file agrees.
"""

import os
import struct
import sys

import crcmod.predefined
import pyproj

crc_arc = crcmod.predefined.mkCrcFun("crc-16")  # reflected 0x8005, init 0, no final XOR
merc = pyproj.Proj("+proj=merc +R=6356752.3142 +units=m +no_defs")


def packed_u16(b, at):
    if b[at] == 0xFF:
        return struct.unpack_from("<H", b, at + 1)[0], at + 3
    return b[at], at + 1


def counted(b, at):
    n, at = packed_u16(b, at)
    if n == 0 or n >= 20000:
        return b"", at
    return bytes(b[at:at + n]), at + n


def check(path, expect):
    problems = []
    b = open(path, "rb").read()
    sig, fmt, version = struct.unpack_from("<HHH", b, 0)
    body, tail, _, hsize = struct.unpack_from("<IIII", b, 8)
    hsum = struct.unpack_from("<H", b, 24)[0]
    p = 26 if version < 6 else 44
    if sig != 0xAA55 or fmt != 5:
        problems.append("signature or format word")
    at = p
    name, at = counted(b, at)
    second, at = counted(b, at)
    third, at = counted(b, at)
    swx, swy, nex, ney = struct.unpack_from("<iiii", b, at)
    at += 16 + 8 * 4 + 8 + 14 * 4
    word5 = struct.unpack_from("<I", b, at + 16)[0] if version >= 6 else 0
    checked = version >= 6 and word5 < 1000
    total = sum(b[0:24]) + (sum(b[26:44]) if checked else 0)
    sum_ok = version < 4 or ((~total) & 0xFFFF) == hsum
    crc_ok = True
    if checked:
        crc_ok = crc_arc(b[p:p + hsize]) == struct.unpack_from("<H", b, 26)[0]
    header_ok = int(sum_ok and crc_ok)
    if header_ok != int(expect["header_ok"]):
        problems.append("header sum/CRC %d, expected %s" % (header_ok, expect["header_ok"]))
    length_ok = int(p + body + tail == len(b))
    if length_ok != int(expect["length_ok"]):
        problems.append("sizes add up: %d, expected %s" % (length_ok, expect["length_ok"]))
    if int(expect["usable"]) or "corrupt" not in expect:
        if name.decode("latin-1") != expect["name"]:
            problems.append("name %r" % name)
        if p + hsize != int(expect["base"]):
            problems.append("base %d" % (p + hsize))
        got = (swx, swy, nex, ney)
        want = tuple(int(expect[k]) for k in ("sw_x", "sw_y", "ne_x", "ne_y"))
        if got != want:
            problems.append("corners %r, expected %r" % (got, want))
        for corner, (x, y) in (("sw", (swx, swy)), ("ne", (nex, ney))):
            px, py = merc(float(expect[corner + "_lon"]), float(expect[corner + "_lat"]))
            if abs(px - x) > 1 or abs(py - y) > 1:
                problems.append("%s corner %d,%d is not %.1f,%.1f" % (corner, x, y, px, py))
    return problems


def main():
    manifest = sys.argv[1]
    folder = os.path.dirname(manifest)
    failed = 0
    for line in open(manifest):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.rstrip("\n").split("\t")
        expect = dict(f.split("=", 1) for f in fields[1:])
        problems = check(os.path.join(folder, fields[0]), expect)
        if problems:
            failed += 1
            print("%s: %s" % (fields[0], "; ".join(problems)))
    print("mv7_check: %s" % ("all files agree" if not failed else "%d files differ" % failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
