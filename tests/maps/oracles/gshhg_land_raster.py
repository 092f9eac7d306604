#!/usr/bin/python3
"""Even-odd raster of the GSHHG shore lines of one resolution over a view,
the oracle of the world map's drawing at a range: what the shore looks like
in the source data, independent of the map file and its generator.

Arguments: GSHHG resolution letter (c, l, i), origin x, origin y, width,
height (Mercator metres of the view), screen width, screen height, output
file. The world's shore lines are dumped with `gmt coast -W -M` (packages
gmt, gmt-gshhg-low), their pieces chained into rings by the chaining of
tools/maps/mv7_check.py (which shares no code with the generator), and
every ring crossing the view is projected with pyproj's Mercator on the
unit's sphere and rasterised with shapely at the pixel centres, even-odd
over all levels (land, lakes, islands in lakes, ponds).
Output bytes as area_raster.py: 1 land, 0 water, 2 within 1.5 pixels of a
shore.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import pyproj
from shapely.geometry import LineString, Polygon
from shapely.ops import unary_union
import shapely.vectorized as sv

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "maps"))
import mv7_check  # noqa: E402


def dump(resolution):
    """The world's shore-line pieces of one resolution as (lon, lat) lists."""
    with tempfile.TemporaryDirectory() as scratch:  # gmt leaves its gmt.history in the folder it runs in
        out = subprocess.run(["gmt", "coast", "-R-180/180/-80/84", "-D" + resolution, "-W", "-M"], cwd=scratch,
                             check=True, capture_output=True, text=True).stdout
    segs = []
    for line in out.splitlines():
        if line.startswith(">"):
            segs.append([])
        elif line.strip() and segs:
            segs[-1].append(tuple(float(v) for v in line.split()[:2]))
    return [s for s in segs if len(s) >= 2]


def main():
    resolution = sys.argv[1]
    ox, oy, w, h, sw, sh = (int(v) for v in sys.argv[2:8])
    merc = pyproj.Proj("+proj=merc +R=6356752.3142 +units=m +no_defs")
    (lon0, lon1), (lat0, lat1) = merc([ox, ox + w], [oy, oy + h], inverse=True)
    ys, xs = np.mgrid[0:sh, 0:sw]
    xs = xs.astype(float)
    ys = ys.astype(float)
    inside = np.zeros((sh, sw), dtype=np.uint8)
    edges = []
    for ring in mv7_check.chain_segments(dump(resolution)):
        lons = [p[0] for p in ring]
        lats = [p[1] for p in ring]
        if len(set(ring)) < 3 or max(lons) < lon0 or min(lons) > lon1 or max(lats) < lat0 or min(lats) > lat1:
            continue
        rx, ry = merc(lons, lats)
        pts = [((x - ox) * (sw - 1) / w, (h - (y - oy)) * (sh - 1) / h) for x, y in zip(rx, ry)]
        # Only the pixels inside the ring's box can be inside it.
        x0 = max(0, int(min(p[0] for p in pts)))
        x1 = min(sw, int(max(p[0] for p in pts)) + 2)
        y0 = max(0, int(min(p[1] for p in pts)))
        y1 = min(sh, int(max(p[1] for p in pts)) + 2)
        if x0 < x1 and y0 < y1:
            inside[y0:y1, x0:x1] ^= sv.contains(Polygon(pts), xs[y0:y1, x0:x1], ys[y0:y1, x0:x1]).astype(np.uint8)
        edges.append(LineString(pts + [pts[0]]).buffer(1.5))
    out = inside.copy()
    if edges:
        out[sv.contains(unary_union(edges), xs, ys)] = 2
    with open(sys.argv[8], "wb") as f:
        f.write(out.tobytes())


if __name__ == "__main__":
    main()
