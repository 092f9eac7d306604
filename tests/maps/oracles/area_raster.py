#!/usr/bin/python3
"""Even-odd raster of polygon rings, the oracle of the map area fill tests.

Input (argv[1]): a text file, first line "width height", then one ring per
line as "x0 y0 x1 y1 ..." in screen pixels (y down). Output (argv[2]):
width x height bytes, row after row: 1 for a pixel whose centre point (x, y)
lies inside an odd number of rings, 0 outside, 2 for pixels within 1.5
pixels of a ring's edge, where a scan-line fill and the exact area may
differ. Computed with shapely, sharing nothing with the firmware's code.
"""
import sys

import numpy as np
from shapely.geometry import LineString, Polygon
from shapely.ops import unary_union
import shapely.vectorized as sv


def main():
    with open(sys.argv[1]) as f:
        width, height = (int(v) for v in f.readline().split())
        rings = []
        for line in f:
            v = [float(t) for t in line.split()]
            if len(v) >= 6:
                rings.append(list(zip(v[0::2], v[1::2])))
    ys, xs = np.mgrid[0:height, 0:width]
    xs = xs.astype(float)
    ys = ys.astype(float)
    inside = np.zeros((height, width), dtype=np.uint8)
    edges = []
    for ring in rings:
        inside ^= sv.contains(Polygon(ring), xs, ys).astype(np.uint8)
        edges.append(LineString(ring + [ring[0]]).buffer(1.5))
    out = inside.copy()
    if edges:
        band = sv.contains(unary_union(edges), xs, ys)
        out[band] = 2
    with open(sys.argv[2], "wb") as f:
        f.write(out.tobytes())


if __name__ == "__main__":
    main()
