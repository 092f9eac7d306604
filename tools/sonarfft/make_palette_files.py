#!/usr/bin/python3
"""Writes version-2 sonar palette files: one band, three bands and malformed
ones (the seeds of fuzz/sonar_palette and files to load from a card).

Usage: make_palette_files.py OUTDIR
"""
import os
import struct
import sys


def palette(kind, bands, version=2):
    """bands: three tuples (line width, line rgb, background rgb, [(entry, rgb)])."""
    out = struct.pack('<hhh', version, 0, kind)
    out += struct.pack('<hhh', *[len(b[3]) for b in bands])
    out += struct.pack('<hhh', *[b[0] for b in bands])
    colour = lambda c: struct.pack('<BBBB', c[0], c[1], c[2], 0)
    out += b''.join(colour(b[1]) for b in bands)
    out += b''.join(colour(b[2]) for b in bands)
    for b in bands:
        out += b''.join(struct.pack('<h', e) + colour(c) for e, c in b[3])
    return out


def main():
    d = sys.argv[1]
    os.makedirs(d, exist_ok=True)
    empty = (0, (0, 0, 0), (0, 0, 0), [])
    sea = (2, (255, 255, 255), (0, 0, 64),
           [(0, (0, 0, 64)), (96, (0, 96, 192)), (192, (255, 200, 0)), (255, (255, 32, 0))])
    files = {
        'one_band.pal': palette(0, [empty, sea, empty]),
        'three_bands.pal': palette(1, [
            (2, (255, 255, 255), (0, 0, 0), [(0, (0, 0, 0)), (255, (120, 120, 255))]),
            sea,
            (0, (0, 0, 0), (40, 20, 0), [(0, (40, 20, 0)), (128, (160, 90, 10)), (255, (255, 200, 80))]),
        ]),
        'bad_version.pal': palette(0, [empty, sea, empty], version=1),
        'bad_descending.pal': palette(0, [empty, (2, (0, 0, 0), (0, 0, 0), [(200, (1, 2, 3)), (100, (4, 5, 6))]), empty]),
        'bad_entry.pal': palette(0, [empty, (2, (0, 0, 0), (0, 0, 0), [(0, (1, 2, 3)), (300, (4, 5, 6))]), empty]),
        'bad_short.pal': palette(1, [sea, sea, sea])[:60],
    }
    for name, data in files.items():
        with open(os.path.join(d, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
