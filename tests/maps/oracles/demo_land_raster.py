#!/usr/bin/python3
"""Even-odd raster of the land areas of an MV7 library's block array, the
oracle of the map drawing tests.

Arguments: library file, block-array index, origin x, origin y, width,
height (Mercator metres of the view), screen width, screen height, output
file. The rings are decoded by tools/maps/mv7_check.py's reader (which
shares no code with the firmware), each distinct ring once, and rasterised
with shapely at the pixel centres (x, y). Output bytes as area_raster.py:
1 inside, 0 outside, 2 within 1.5 pixels of a ring edge.
"""
import os
import sys

import numpy as np
from shapely.geometry import LineString, Polygon
from shapely.ops import unary_union
import shapely.vectorized as sv

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "maps"))
import mv7_check  # noqa: E402


def main():
    path, index = sys.argv[1], int(sys.argv[2])
    ox, oy, w, h, sw, sh = (int(v) for v in sys.argv[3:9])
    lib = mv7_check.Library(open(path, "rb").read())
    feats = lib.features(lib.arrays[index], [])
    ys, xs = np.mgrid[0:sh, 0:sw]
    xs = xs.astype(float)
    ys = ys.astype(float)
    inside = np.zeros((sh, sw), dtype=np.uint8)
    edges = []
    seen = set()
    for number, f, _ in feats:
        if lib.definitions[number]["name"] != "Land" or "rings" not in f:
            continue
        for ring in f["rings"]:
            if tuple(ring) in seen or len(ring) < 3:
                continue
            seen.add(tuple(ring))
            pts = [((x - ox) * (sw - 1) / w, (h - (y - oy)) * (sh - 1) / h) for x, y in ring]
            inside ^= sv.contains(Polygon(pts), xs, ys).astype(np.uint8)
            edges.append(LineString(pts + [pts[0]]).buffer(1.5))
    out = inside.copy()
    if edges:
        out[sv.contains(unary_union(edges), xs, ys)] = 2
    with open(sys.argv[9], "wb") as f:
        f.write(out.tobytes())


if __name__ == "__main__":
    main()
