#!/usr/bin/python3
"""The coastline lines of the second-format demo set follow its land.

Reads tools/charts/demo/DEMOSET.NV2 with the independent dumper
(chartdump.py) and checks, for each map:
  - it holds a coastline line layer (class byte 61) with features;
  - every coastline segment is a segment of a land area's outline (class
    byte 62), and none lies along the map's edges, where the land was cut;
  - every outline segment of the land off the map's edges is a coastline
    segment;
  - the coastline lies on the GSHHG shoreline (intermediate, read here with
    `gmt coast` over the map's area), projected
    with this file's own transcription of the engine's Mercator: every
    coastline point within 1.5 pixels of it, and the points of the shoreline
    3 pixels or more inside the map (every pixel, or evenly spread, 50,000
    at most a map) within 1.5 pixels of the coastline.

Prints one line per fault and exits 1 when there is one.
"""
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
DUMP = os.path.join(ROOT, "tools", "charts", "chartdump.py")
DEMO = os.path.join(ROOT, "tools", "charts", "demo", "DEMOSET.NV2")
# GSHHG's resolution of each map's shoreline: general, harbour.
RESOLUTIONS = ("i", "i")
MOST_POINTS = 50000

RADIUS = 6378388.0
LATITUDE_FACTOR = 1.0067642927
DEGREES_PER_METRE = 8.982799339438e-6


def mercator(lon, lat):
    reduced = math.atan(math.tan(math.radians(lat)) / LATITUDE_FACTOR)
    return lon / DEGREES_PER_METRE, RADIUS * math.log(math.tan(math.pi / 4 + reduced / 2))


def latitude(y):
    reduced = 2 * math.atan(math.exp(y / RADIUS)) - math.pi / 2
    return math.degrees(math.atan(math.tan(reduced) * LATITUDE_FACTOR))


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout.splitlines()


def maps():
    out = []
    for line in run(sys.executable, DUMP, DEMO):
        if line.startswith("map "):
            f = dict(kv.split("=") for kv in line.split()[2:])
            out.append({k: int(v) for k, v in f.items()})
    return out


def parts_by_class():
    """{(map, class byte): [list of points]} from the dumper's part lines."""
    classes, out = {}, {}
    for line in run(sys.executable, DUMP, "--features", DEMO):
        words = line.split()
        if words[0] == "layer":
            classes[(words[1], words[2])] = int(words[3].split("=")[1])
        elif words[0] == "part":
            pts = [tuple(int(v) for v in w.lstrip("*").split(",")) for w in words[5:]]
            out.setdefault((int(words[1]), classes[(words[1], words[2])]), []).append(pts)
    return out


def segments(part):
    return {frozenset((a, b)) for a, b in zip(part, part[1:]) if a != b}


def shoreline(m, resolution):
    """The shoreline between land and sea (lakes' shores left out: the
    charts' land holds its lakes) over the map's area, in degrees."""
    w, e = m["minx"] * DEGREES_PER_METRE, m["maxx"] * DEGREES_PER_METRE
    s, n = latitude(m["miny"]), latitude(m["maxy"])
    lines, current = [], []
    for line in run("gmt", "coast", "-R%.7f/%.7f/%.7f/%.7f" % (w, e, s, n), "-D" + resolution, "-A0/1/1", "-W", "-M"):
        if line.startswith(">"):
            current = []
            lines.append(current)
        elif line.strip():
            current.append(tuple(map(float, line.split()[:2])))
    return [l for l in lines if len(l) > 1]


def main():
    from shapely.geometry import LineString, MultiLineString, Point, box
    faults = []
    parts = parts_by_class()
    for index, m in enumerate(maps()):
        width, height = m["width"], m["height"]
        coast = parts.get((index, 61), [])
        land = parts.get((index, 62), [])
        if not coast:
            faults.append("map %d: no coastline layer" % index)
            continue

        def on_edge(seg):
            a, b = tuple(seg)
            return any(a[k] == b[k] == v for k, v in ((0, 0), (0, width - 1), (1, 0), (1, height - 1)))

        coast_segments = set().union(*map(segments, coast))
        land_segments = set().union(*map(segments, land))
        for seg in sorted(coast_segments - land_segments, key=sorted)[:5]:
            faults.append("map %d: coastline segment %s not on the land's outline" % (index, sorted(seg)))
        for seg in sorted(s for s in coast_segments if on_edge(s))[:5]:
            faults.append("map %d: coastline segment %s along the map's edge" % (index, sorted(seg)))
        missing = [s for s in land_segments - coast_segments if not on_edge(s)]
        for seg in sorted(missing, key=sorted)[:5]:
            faults.append("map %d: land outline segment %s without coastline" % (index, sorted(seg)))

        # Against the shoreline, in map pixels.
        sx = (m["maxx"] - m["minx"]) / width
        sy = (m["maxy"] - m["miny"]) / height

        def pixel(lon, lat):
            x, y = mercator(lon, lat)
            return (x - m["minx"]) / sx, (y - m["miny"]) / sy

        shore = shoreline(m, RESOLUTIONS[index])
        shore_px = MultiLineString([[pixel(*p) for p in l] for l in shore])
        drawn = MultiLineString([p for p in coast if len(set(p)) > 1])
        far = [p for part in coast for p in part if shore_px.distance(Point(p)) > 1.5]
        for p in far[:5]:
            faults.append("map %d: coastline point %s %.1f pixels off the shoreline" %
                          (index, p, shore_px.distance(Point(p))))
        inner = box(3, 3, width - 4, height - 4)
        pieces = []
        for line in shore_px.geoms:
            piece = line.intersection(inner)
            pieces += [g for g in getattr(piece, "geoms", [piece]) if not g.is_empty and g.geom_type == "LineString"]
        stride = max(1.0, sum(g.length for g in pieces) / MOST_POINTS)
        checked = 0
        for g in pieces:
            steps = max(1, int(g.length / stride))
            for k in range(steps + 1):
                p = g.interpolate(k / steps, normalized=True)
                checked += 1
                if drawn.distance(p) > 1.5:
                    faults.append("map %d: shoreline at %.1f,%.1f %.1f pixels from the coastline" %
                                  (index, p.x, p.y, drawn.distance(p)))
                    break
        if checked < 100:
            faults.append("map %d: only %d shoreline points in the map" % (index, checked))
        print("map %d: %d coastline parts, %d shoreline points checked" % (index, len(coast), checked))
    print("\n".join(faults) if faults else "coastline ok")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
