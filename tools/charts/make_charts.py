#!/usr/bin/python3
"""Builds the demo chart sets of docs/chart-format.md.

The coast comes from the GSHHG shoreline (intermediate resolution) of the
Solent and the Isle of Wight, 50.55-50.95 N, 0.95-1.65 W, read with
`gmt coast -Di -W -M` and closed into land polygons with shapely; GMT's
own land mask says which closed piece is land. On it sits a small scene of
our own, in S-57 object and attribute terms, checked against the S-57
tables of gdal-data before anything is written.

Writes, into tools/charts/demo (or the folder given):
  DEMOSET.NV2  second format: a general and a harbour map, English and
               French texts
  DEMOSET.NAV  first format: the same two charts, coastline as coded lines
  scene.txt    the scene as written, one object per line
  PORTS180.NV2, HARBOUR.NV2  port test sets (chart_ports.py); the dense
               harbour also holds 200 marks (dense_harbour_scene)

Needs gmt, gmt-gshhg-low, python3-shapely and gdal-data.
  /usr/bin/python3 tools/charts/make_charts.py [folder]
  /usr/bin/python3 tools/charts/make_charts.py --check-scene

--check-scene checks the scene and the charts' water (check_scene,
check_water) and writes nothing.
"""
import csv
import math
import os
import struct
import subprocess
import sys

import chart_features
import chart_point_scene
import chart_water

REGION = (-1.65, -0.95, 50.55, 50.95)  # west, east, south, north
HARBOUR = (-1.42, -1.30, 50.80, 50.90)
# The second-format set's charts. A view shows one chart only, so each
# reaches beyond the demo area as far as the windows it is drawn for around
# any point of the area: the harbour chart (2 m a pixel) over the whole area
# and a margin, the general chart (24 m a pixel) a wide margin further.
# Beyond the general chart's coarsest level no chart serves a view, and the
# map page draws its own maps there; the set holds no chart of the wider
# world, so away from the demo area the map page's maps draw at every range.
HARBOUR_CHART = (REGION[0] - 0.1, REGION[1] + 0.1, REGION[2] - 0.06, REGION[3] + 0.06)
GENERAL_CHART = (REGION[0] - 1.42, REGION[1] + 1.42, REGION[2] - 0.9, REGION[3] + 0.9)
HARBOUR_METRES, GENERAL_METRES = 2.0, 24.0
# The first-format harbour chart: the demo area and a margin wider than half
# the diagonal of its widest window (3 miles), squared at 2.7 m a pixel, so
# that the square is 32768 pixels wide, as far as the format places texts
# (soundings).
HARBOUR_AREA_V1 = (REGION[0] - 0.047, REGION[1] + 0.047, REGION[2] - 0.03, REGION[3] + 0.03)
HARBOUR_METRES_V1 = 2.7
HARBOUR_ZOOM_OUT_V1 = 3
# The first-format general chart (20 m a pixel) serves two levels above its
# own, out to windows of about 20 miles: as the second-format general
# chart's soundings, its soundings and descriptions are not drawn at ranges
# far coarser than its scale. The first format has no range bands of its
# own: the chart's levels are its only bound.
GENERAL_ZOOM_OUT_V1 = 2
EDITION_DAYS = 9800  # days since 1 January 2000
GDAL = "/usr/share/gdal"

R = 6378388.0
DEG_PER_M = 8.982799339438e-6


def engine_y(lat):
    reduced = math.atan(math.tan(math.radians(lat)) / 1.0067642927)
    return int(round(R * math.log(math.tan(math.pi / 4 + reduced / 2))))


def engine_x(lon):
    return int(round(lon / DEG_PER_M))


def engine_lat(y):
    """The latitude of an engine Mercator y: the inverse of engine_y."""
    reduced = 2 * math.atan(math.exp(y / R)) - math.pi / 2
    return math.degrees(math.atan(math.tan(reduced) * 1.0067642927))


# ---------------------------------------------------------------- scene
# Each object: acronym, geometry kind, positions (lon, lat), attributes.
# OBJNAM values name texts of the chart (by their English text). The water
# itself (depth areas, contours, soundings, the dredged channel) comes from
# chart_water.py; the aids of the dredged channel stand on its line
# (chart_water.DREDGED_AXIS).
SCENE = [
    ("RESARE", "Area", [(-1.15, 50.80), (-1.05, 50.80), (-1.05, 50.76), (-1.15, 50.76)],
     {"CATREA": [8], "RESTRN": [7], "OBJNAM": "Firing range"}),
    ("ACHARE", "Area", [(-1.25, 50.79), (-1.20, 50.79), (-1.20, 50.77), (-1.25, 50.77)],
     {"CATACH": [1], "OBJNAM": "East anchorage"}),
    ("BOYLAT", "Point", [(-1.362, 50.853)], {"BOYSHP": 2, "CATLAM": 1, "COLOUR": [3], "OBJNAM": "Red Pile"}),
    ("BOYLAT", "Point", [(-1.352, 50.853)], {"BOYSHP": 1, "CATLAM": 2, "COLOUR": [4], "OBJNAM": "Green Cone"}),
    ("BOYCAR", "Point", [(-1.28, 50.775)], {"BOYSHP": 2, "CATCAM": 1, "COLOUR": [2, 6],
                                             "COLPAT": [1], "OBJNAM": "North Bank"}),
    ("BCNLAT", "Point", [(-1.379, 50.859)], {"BCNSHP": 1, "CATLAM": 1, "COLOUR": [3], "OBJNAM": "Quay Perch"}),
    ("MORFAC", "Point", [(-1.385, 50.865)], {"CATMOR": 3, "OBJNAM": "Visitors dolphin"}),
    ("LIGHTS", "Point", [(-1.30, 50.785)], {"CATLIT": [1], "COLOUR": [1], "LITCHR": 2, "SIGPER": 5.0,
                                             "SECTR1": 245.0, "SECTR2": 275.0, "VALNMR": 10.0,
                                             "OBJNAM": "Point light white sector"}),
    ("LIGHTS", "Point", [(-1.30, 50.785)], {"CATLIT": [1], "COLOUR": [3], "LITCHR": 2, "SIGPER": 5.0,
                                             "SECTR1": 275.0, "SECTR2": 300.0, "VALNMR": 8.0}),
    ("LIGHTS", "Point", [(-1.30, 50.785)], {"CATLIT": [1], "COLOUR": [4], "LITCHR": 2, "SIGPER": 5.0,
                                             "SECTR1": 215.0, "SECTR2": 245.0, "VALNMR": 8.0}),
    ("HRBFAC", "Point", [(-1.395, 50.87)], {"CATHAF": [4, 5], "OBJNAM": "Northwood Marina"}),
    ("SMCFAC", "Point", [(-1.393, 50.871)], {"CATSCF": [1, 4, 13], "OBJNAM": "Northwood services"}),
    ("T_HMON", "Point", [(-1.40, 50.875)], {"OBJNAM": "Northwood Quay tide"}),
    ("TS_PAD", "Point", [(-1.32, 50.79)], {"OBJNAM": "Mid Channel stream"}),
    ("MAGVAR", "Point", [(-1.22, 50.86)], {"VALMAG": 1.5, "VALACM": 8.0, "RYRMGV": "2026"}),
    # The dredged channel's lateral buoys, 60 m either side of its line:
    # port hand (red cans) to the south-west, starboard hand (green cones)
    # to the north-east of a vessel bound in.
    ("BOYLAT", "Point", [(-1.3687, 50.8563)], {"BOYSHP": 2, "CATLAM": 1, "COLOUR": [3]}),
    ("BOYLAT", "Point", [(-1.3679, 50.8573)], {"BOYSHP": 1, "CATLAM": 2, "COLOUR": [4]}),
    ("BOYLAT", "Point", [(-1.3790, 50.8605)], {"BOYSHP": 2, "CATLAM": 1, "COLOUR": [3]}),
    ("BOYLAT", "Point", [(-1.3780, 50.8615)], {"BOYSHP": 1, "CATLAM": 2, "COLOUR": [4]}),
    ("BOYLAT", "Point", [(-1.3895, 50.8661)], {"BOYSHP": 2, "CATLAM": 1, "COLOUR": [3]}),
    ("BOYLAT", "Point", [(-1.3885, 50.8669)], {"BOYSHP": 1, "CATLAM": 2, "COLOUR": [4]}),
    # Cardinal buoys: south of the wreck, west of the obstruction.
    ("BOYCAR", "Point", [(-1.322, 50.823)], {"BOYSHP": 2, "CATCAM": 3, "COLOUR": [6, 2], "COLPAT": [1],
                                             "OBJNAM": "Wreck South"}),
    ("BOYCAR", "Point", [(-1.329, 50.841)], {"BOYSHP": 2, "CATCAM": 4, "COLOUR": [6, 2, 6], "COLPAT": [1],
                                             "OBJNAM": "Bank West"}),
    # The leading lights of the dredged channel's last leg (front and rear,
    # on its line, 314.5 degrees), and the leading line seaward of them.
    ("LIGHTS", "Point", [(-1.3935, 50.8693)], {"CATLIT": [4], "COLOUR": [1], "LITCHR": 1, "ORIENT": 314.5,
                                                "VALNMR": 3.0, "OBJNAM": "Marina front light"}),
    ("LIGHTS", "Point", [(-1.3975, 50.8718)], {"CATLIT": [4], "COLOUR": [1], "LITCHR": 2, "SIGPER": 4.0,
                                                "ORIENT": 314.5, "VALNMR": 4.0, "OBJNAM": "Marina rear light"}),
    ("NAVLNE", "Line", [(-1.3975, 50.8718), (-1.3854, 50.8642)], {"CATNAV": 3, "ORIENT": 314.5}),
    # A sector light at the mouth of Southampton Water: white over the
    # fairway, red and green either side.
    ("LIGHTS", "Point", [(-1.315, 50.808)], {"CATLIT": [1], "COLOUR": [1], "LITCHR": 3, "SIGPER": 10.0,
                                              "SECTR1": 320.0, "SECTR2": 330.0, "VALNMR": 12.0,
                                              "OBJNAM": "Calshot sector light"}),
    ("LIGHTS", "Point", [(-1.315, 50.808)], {"CATLIT": [1], "COLOUR": [3], "LITCHR": 3, "SIGPER": 10.0,
                                              "SECTR1": 300.0, "SECTR2": 320.0, "VALNMR": 9.0}),
    ("LIGHTS", "Point", [(-1.315, 50.808)], {"CATLIT": [1], "COLOUR": [4], "LITCHR": 3, "SIGPER": 10.0,
                                              "SECTR1": 330.0, "SECTR2": 350.0, "VALNMR": 9.0}),
]

# Free texts of the chart (annotations), English and French; French lacks
# some on purpose: those fall back to English.
ANNOTATIONS = [
    ("Shingle bank", "Banc de galets"),
    ("Mud", "Vase"),
    ("Foul ground", None),
    ("Caution: ferry traffic", "Attention : trafic des traversiers"),
    ("Overhead cable 25 m", None),
]

# French for the scene's names, where it differs.
FRENCH = {
    "Inner dredged channel": "Chenal dragu\u00e9 int\u00e9rieur",
    "Firing range": "Zone de tir",
    "East anchorage": "Mouillage est",
    "Red Pile": "Pieu rouge",
    "Green Cone": "C\u00f4ne vert",
    "North Bank": "Banc nord",
    "Quay Perch": "Perche du quai",
    "Visitors dolphin": "Duc-d'albe visiteurs",
    "Point light white sector": "Feu de la pointe, secteur blanc",
    "Wreck South": "\u00c9pave sud",
    "Bank West": "Banc ouest",
    "Marina front light": "Feu ant\u00e9rieur de la marina",
    "Marina rear light": "Feu post\u00e9rieur de la marina",
    "Calshot sector light": "Feu \u00e0 secteurs de Calshot",
}


# ------------------------------------------------- the dense harbour
# Where the dense harbour's marks stand: a 20 x 10 grid, 5 engine metres
# (2.5 pixels of its chart) apart, north-west of its berths' middle, so that
# a cursor among them has some 50 marks within its 9-pixel reach (five
# pages of picks).
HARBOUR_MARKS_CORNER = (-155650, 6560650)  # engine metres, south-west mark
HARBOUR_MARKS_STEP = 5
HARBOUR_MARKS_COLUMNS, HARBOUR_MARKS_ROWS = 20, 10


def engine_lat(y):
    """The latitude whose engine_y is y (bisection; to well under a metre)."""
    lo, hi = -85.0, 85.0
    for _ in range(60):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if engine_y(mid) < y else (lo, mid)
    return (lo + hi) / 2


def dense_harbour_marks():
    """The 200 marks: lateral buoys, port and starboard in turn."""
    x0, y0 = HARBOUR_MARKS_CORNER
    marks = []
    for i in range(HARBOUR_MARKS_COLUMNS * HARBOUR_MARKS_ROWS):
        x = x0 + HARBOUR_MARKS_STEP * (i % HARBOUR_MARKS_COLUMNS)
        y = y0 + HARBOUR_MARKS_STEP * (i // HARBOUR_MARKS_COLUMNS)
        port = i % 2 == 0
        marks.append(("BOYLAT", "Point", [(x * DEG_PER_M, engine_lat(y + 0.25))],
                      {"BOYSHP": 2 if port else 1, "CATLAM": 1 if port else 2, "COLOUR": [3 if port else 4]}))
    return marks


def dense_harbour_scene():
    """The dense harbour test set's scene: the demo scene and its marks."""
    return SCENE + dense_harbour_marks()


def gdal_tables():
    def rows(name):
        path = os.path.join(GDAL, name)
        if not os.path.exists(path):
            sys.exit("missing %s (install gdal-data)" % path)
        with open(path, newline="", encoding="latin-1") as f:
            return list(csv.reader(f))
    objects = {r[2]: r for r in rows("s57objectclasses.csv")[1:] if len(r) > 7}
    attributes = {r[2]: r for r in rows("s57attributes.csv")[1:] if len(r) > 3}
    expected = {}
    for r in rows("s57expectedinput.csv")[1:]:
        if len(r) >= 2 and r[0].isdigit() and r[1].isdigit():
            expected.setdefault(int(r[0]), set()).add(int(r[1]))
    return objects, attributes, expected


def check_scene(extra=()):
    """Every acronym, attribute and enumerated value against gdal-data: the
    scene's, and those of the extra objects given (the charts' water)."""
    objects, attributes, expected = gdal_tables()
    faults = []
    for acronym, kind, points, attrs in [o[:4] for o in SCENE + chart_point_scene.POINT_SCENE +
                                         dense_harbour_marks() + list(extra)]:
        row = objects.get(acronym)
        if row is None:
            faults.append("object %s unknown" % acronym)
            continue
        allowed = set(";".join(row[3:6]).split(";")) - {""}
        if kind not in row[7].split(";"):
            faults.append("%s has no %s geometry" % (acronym, kind))
        for name, value in attrs.items():
            a = attributes.get(name)
            if a is None:
                faults.append("attribute %s unknown" % name)
                continue
            if name not in allowed:
                faults.append("%s does not take %s" % (acronym, name))
            kind_letter = a[3]
            code = int(a[0])
            if kind_letter in ("E", "L"):
                values = value if isinstance(value, list) else [value]
                if kind_letter == "E" and isinstance(value, list):
                    faults.append("%s.%s takes one value" % (acronym, name))
                for v in values:
                    if v not in expected.get(code, set()):
                        faults.append("%s.%s value %s not expected" % (acronym, name, v))
            elif kind_letter in ("F", "I") and not isinstance(value, (int, float)):
                faults.append("%s.%s must be a number" % (acronym, name))
            elif kind_letter in ("A", "S") and not isinstance(value, str):
                faults.append("%s.%s must be a text" % (acronym, name))
    return faults


def check_water(name, area, land_rings, objects):
    """The water of one chart (water_objects) against its land: the depth
    areas and the dredged area tile the water (the chart's area less its
    land) without gap or overlap; every sounding lies inside a depth or
    dredged area whose DRVAL1..DRVAL2 holds it, and in water by GMT's own
    land/water test of the shoreline."""
    from shapely.geometry import Point, Polygon, box
    from shapely.ops import unary_union
    w, e, s, n = area
    water = box(w, s, e, n).difference(unary_union([Polygon(r).buffer(0) for r in land_rings]))
    areas = [(o[3]["DRVAL1"], o[3]["DRVAL2"], Polygon(o[2][0], o[2][1:]))
             for o in objects if o[0] in ("DEPARE", "DRGARE")]
    faults = []
    union = unary_union([p for _, _, p in areas])
    tolerance = 1e-9 * water.area
    gap = water.difference(union).area
    outside = union.difference(water).area
    overlap = sum(p.area for _, _, p in areas) - union.area
    if gap > tolerance:
        faults.append("%s: the depth areas leave %.3g square degrees of water uncovered" % (name, gap))
    if outside > tolerance:
        faults.append("%s: the depth areas cover %.3g square degrees off the water" % (name, outside))
    if overlap > tolerance:
        faults.append("%s: the depth areas overlap by %.3g square degrees" % (name, overlap))
    for d1, d2, p in areas:
        if not p.is_valid or d1 >= d2:
            faults.append("%s: depth area %g-%g invalid" % (name, d1, d2))
    soundings = [o[2][0] for o in objects if o[0] == "SOUNDG"]
    for lon, lat, value in soundings:
        q = Point(lon, lat)
        if not any(d1 <= value <= d2 and p.contains(q) for d1, d2, p in areas):
            faults.append("%s: sounding %g at %.5f,%.5f in no area whose range holds it" % (name, value, lon, lat))
    probes = "".join("%.7f %.7f\n" % (lon, lat) for lon, lat, _ in soundings)
    wet = subprocess.run(["gmt", "select", "-R%.7f/%.7f/%.7f/%.7f" % (w, e, s, n), "-Di", "-Nk/s"], input=probes,
                         check=True, capture_output=True, text=True).stdout
    wet_count = sum(1 for line in wet.splitlines() if line.strip())
    if wet_count != len(soundings):
        faults.append("%s: GMT finds %d of %d soundings on land" % (name, len(soundings) - wet_count, len(soundings)))
    if not soundings or not areas:
        faults.append("%s: no soundings or no depth areas" % name)
    return faults


def check_coded_lines(name, m, rings):
    """The first format's coded lines of the rings, read back by the
    dumper's reader of docs/chart-format.md, pass through every pixel
    vertex of each ring in turn."""
    import chartdump
    faults = []
    for k, ring in enumerate(rings):
        path = [p for line in chartdump.coded_lines(coded_lines(m, [ring]), 0) for p in line]
        at = 0
        for vertex in ring_pixels(m, ring):
            while at < len(path) and path[at] != vertex:
                at += 1
            if at == len(path):
                faults.append("%s: coded line %d misses its vertex %d,%d" % (name, k, *vertex))
                break
    return faults


def water_checks():
    """check_water for the demo charts of both formats, and the water's
    objects against gdal-data."""
    land = land_polygons(coast_lines())
    faults, objects = [], []
    maps, chart_rings = second_format_charts()
    for name, m, rings in zip(("general", "harbour"), maps, chart_rings):
        water = water_objects(m, rings)
        faults += check_water(name, m.area, rings, water)
        objects += water
    squares, square_land = first_format_squares()
    rings = clip_rings(square_land, squares[0].area)
    faults += check_water("first-format general", squares[0].area, rings, water_objects(squares[0], rings))
    faults += check_coded_lines("first-format general", squares[0], rings)
    rings = clip_rings(square_land, HARBOUR_AREA_V1)
    faults += check_water("first-format harbour", HARBOUR_AREA_V1, rings,
                          water_objects(squares[1], rings, HARBOUR_AREA_V1, chart_water.HARBOUR_V1))
    return faults + check_scene(objects)


# ---------------------------------------------------------------- coast
def coast_lines(region=REGION, resolution="i"):
    w, e, s, n = region
    out = subprocess.run(["gmt", "coast", "-R%g/%g/%g/%g" % (w, e, s, n), "-D" + resolution, "-A0/1/1", "-W", "-M"],
                         check=True, capture_output=True, text=True).stdout
    lines, current = [], []
    for line in out.splitlines():
        if line.startswith(">"):
            if len(current) > 1:
                lines.append(current)
            current = []
        elif line.strip():
            lon, lat = map(float, line.split()[:2])
            current.append((lon, lat))
    if len(current) > 1:
        lines.append(current)
    return lines


def land_polygons(lines, region=REGION, resolution="i"):
    from shapely.geometry import LineString, box
    from shapely.ops import polygonize, unary_union
    w, e, s, n = region
    frame = box(w, s, e, n)
    merged = unary_union([LineString(l) for l in lines] + [frame.exterior])
    pieces = [p for p in polygonize(merged) if p.area > 1e-9]
    probes = "\n".join("%.9f %.9f" % tuple(p.representative_point().coords[0]) for p in pieces)
    dry = subprocess.run(["gmt", "select", "-R%g/%g/%g/%g" % (w, e, s, n), "-D" + resolution, "-A0/1/1", "-Ns/k"],
                         input=probes + "\n", check=True, capture_output=True, text=True).stdout
    dry_points = {tuple(round(float(v), 6) for v in l.split()[:2]) for l in dry.splitlines() if l.strip()}
    land = []
    for p in pieces:
        q = tuple(round(v, 6) for v in p.representative_point().coords[0])
        if q in dry_points:
            ring = list(p.exterior.coords)
            land.append(ring)
    land.sort(key=lambda r: (round(min(x for x, _ in r), 6), round(min(y for _, y in r), 6)))
    return land


def clip_rings(land, area):
    """The land polygons cut to a map's area, as closed rings."""
    from shapely.geometry import Polygon, box
    w, e, s, n = area
    frame = box(w, s, e, n)
    out = []
    for ring in land:
        part = Polygon(ring).buffer(0).intersection(frame)
        for p in getattr(part, "geoms", [part]):
            if p.geom_type == "Polygon" and not p.is_empty:
                out.append(list(p.exterior.coords))
    return out


# ---------------------------------------------------------------- records
def header_word(tag, width, mark, unit=0):
    bits = {1: 0, 2: 1, 4: 2}[width]
    return tag | (bits << 6) | (unit << 8) | (0x8000 if mark else 0)


def record(tag, data, mark=True, width=None, unit=0):
    if width is None:
        width = 1 if len(data) < 256 else (2 if len(data) < 65536 else 4)
    fmt = {1: "<B", 2: "<H", 4: "<I"}[width]
    return struct.pack("<H", header_word(tag, width, mark, unit)) + struct.pack(fmt, len(data)) + data


def link(position=0xFFFFFFFF):
    return record(0, struct.pack("<I", position), mark=False)


class Map:
    def __init__(self, kind, area, metres_per_pixel):
        w, e, s, n = area
        self.kind = kind
        self.area = area
        self.min_x, self.max_x = engine_x(w), engine_x(e)
        self.min_y, self.max_y = engine_y(s), engine_y(n)
        self.width = int(round((self.max_x - self.min_x) / metres_per_pixel))
        self.height = int(round((self.max_y - self.min_y) / metres_per_pixel))
        self.mpp = metres_per_pixel
        # First format: the levels above native the chart serves.
        self.zoom_out = 6

    def pixel(self, lon, lat):
        return ((engine_x(lon) - self.min_x) / self.mpp, (engine_y(lat) - self.min_y) / self.mpp)

    def squared(self):
        """The map as a first-format chart holds it: square, one size and
        one scale for both axes, grown east and north of its lower-left
        corner. The size is the larger side made up to 512 pixels times a
        power of two, so that the levels of the demo charts are whole
        halvings of the map."""
        larger = max(self.max_x - self.min_x, self.max_y - self.min_y) / self.mpp
        size = 512
        while size < larger:
            size *= 2
        m = Map(self.kind, self.area, self.mpp)
        m.zoom_out = self.zoom_out
        m.max_x, m.max_y = m.min_x + int(round(size * self.mpp)), m.min_y + int(round(size * self.mpp))
        m.width = m.height = size
        w, _, s, _ = self.area
        m.area = (w, m.max_x * DEG_PER_M, s, engine_lat(m.max_y))
        return m


def chart_texts():
    """Text ids from 9: the scene's names, then the annotations."""
    english, french = [], []
    names = chart_water.NAMES + [a["OBJNAM"] for _, _, _, a in SCENE if "OBJNAM" in a]
    for name in names:
        english.append(name)
        french.append(FRENCH.get(name, name if name not in FRENCH else None))
    for en, fr in ANNOTATIONS:
        english.append(en)
        french.append(fr)
    ids = list(range(9, 9 + len(english)))
    # Leave a gap in the ids between the names and the annotations so the
    # blocks hold disjoint, non-touching ranges.
    ids = ids[:len(names)] + [i + 11 for i in ids[len(names):]]
    return ids, english, french


def text_blocks(ids, texts, two_byte, per_block=4):
    entries = [(i, t) for i, t in zip(ids, texts) if t is not None]
    out = b""
    for start in range(0, len(entries), per_block):
        chunk = entries[start:start + per_block]
        data = struct.pack("<HH", chunk[0][0], chunk[-1][0])
        for i, t in chunk:
            raw = t.encode("utf-16-le") if two_byte else t.encode("latin-1")
            data += struct.pack("<HH", i, len(raw)) + raw
        out += record(48, data)
    return out + link()


def chart_info(area_map, name):
    data = bytes(4)
    data += struct.pack("<BHIHHHHHHH", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
    data += name.encode("ascii")[:8].ljust(8, b" ") + b"2026    "
    data += struct.pack("<iiii", area_map.min_x, area_map.min_y, area_map.max_x, area_map.max_y)
    data += struct.pack("<H", 0) + bytes(20) + struct.pack("<BHHBBH", 0, 0, 0, 0, 0, 0)
    data += bytes(28) + struct.pack("<HIH", 0, 0, 0) + bytes(6)
    assert len(data) >= 130, len(data)
    return data


def set_entry(kind, languages, base, length, win_start, win_end, title, short, bounds):
    e = struct.pack("<BBHIIIIIII", kind, 1, languages, base, length, win_start, win_end, EDITION_DAYS, 0, 0)
    e += title.encode("latin-1")[:20].ljust(20, b" ") + short.encode("ascii")[:8].ljust(8, b" ")
    e += struct.pack("<iiii", *bounds)
    e = e.ljust(200, b"\0")
    assert len(e) == 200
    return struct.pack("<H", 202) + e


# Range codes (the base-2 logarithm of the view's range, rounded, plus 3):
# the unit draws the second-format general chart at its own scale at range
# code 5 (windows of about 15 miles) and coarser, the harbour chart at its
# own scale at code 1 and coarser up to code 4, where the general chart
# takes over. A chart's soundings and the harbour's details are not
# shown at ranges far coarser than their chart's scale, where they would
# cover the water and the boat. Each range code doubles the metres a window
# pixel stands for, and each grade of a chart's sounding grid
# (chart_water.py's: every second row and column, every fourth) doubles the
# soundings' spacing: a grade is shown up to the range code whose widest
# windows still set its soundings some 36 pixels apart or more, room for a
# figure with its tenths and a gap. The general chart's full grid (1500 m)
# up to its own scale's code 5, every second row and column (3000 m) up to
# 6, every fourth (6000 m) up to 7; the harbour chart's full grid (250 m) up
# to code 2, 500 m up to 3 and 1000 m up to 4, its coarsest. The general
# chart's lights, aids, landmarks and annotations (the harbour's details)
# up to its own scale.
SOUNDINGS = {1: ((0, 5), (0, 6), (0, 7)), 2: ((0, 2), (0, 3), (0, 4))}
DETAIL_MAX = {1: 5, 2: 15}


def scene_details(scene, kind):
    """The scene for a demo map of the kind: its points and lines shown up
    to the kind's DETAIL_MAX range code (the areas at every range)."""
    out = []
    for entry in scene:
        if entry[1] == "Area":
            out.append(entry)
        else:
            low, high = entry[4] if len(entry) > 4 else (0, 15)
            out.append(tuple(entry[:4]) + ((low, min(high, DETAIL_MAX[kind])),))
    return out


def water_objects(m, rings, area=None, detail=None):
    """The water of a map (chart_water.py) over its area (or the one given),
    around its land rings: the general chart's coarser, the harbour's
    finer (or as detailed as given)."""
    detail = detail or (chart_water.GENERAL if m.kind == 1 else chart_water.HARBOUR)
    water = chart_water.Water(area or m.area, rings, detail)
    return chart_water.scene_objects(water, m.kind, SOUNDINGS[m.kind])


def second_format(maps, title, rings=None, scene=None, waters=None):
    """The second-format set of the maps: the scene (by default the demo
    scene with each map's water, as given or made from its land rings)."""
    ids, english, french = chart_texts()
    head = record(1, struct.pack("<III", 0x081273AB, 2, 0), mark=False, width=2)
    assert len(head) == 16
    # Fixed-size parts first, to know every position.
    directory_pos = len(head)
    directory_len = 2 + 1 + 4 * len(maps)
    header_len = 2 + 1 + 52
    headers_pos = directory_pos + directory_len
    language_pos = headers_pos + header_len * len(maps)
    language_len = 2 + 1 + 7 * 2
    data_pos = language_pos + language_len
    data_rec = record(6, struct.pack("<II", 0, 0))
    info_pos = data_pos + len(data_rec)
    info_rec = record(16, chart_info(maps[0], "DEMOSET"))
    end_link = link()
    texts_pos = info_pos + len(info_rec) + len(end_link)
    en_blocks = text_blocks(ids, english, False)
    fr_blocks = text_blocks(ids, french, True)
    layers_pos = texts_pos + len(en_blocks) + len(fr_blocks)
    text_id = dict(zip(english, ids)).get
    layer_sections, sections = [], []
    pos = layers_pos
    for i, m in enumerate(maps):
        layer_sections.append(pos)
        # The demo maps (those given their land) get their water.
        detail_max = 15
        if scene is not None:
            map_scene = scene
        elif waters:
            # A map given no water holds its land only.
            map_scene = scene_details(SCENE, m.kind) + waters[i] if waters[i] else []
            detail_max = DETAIL_MAX[m.kind]
        else:
            map_scene = SCENE + (water_objects(m, rings[i]) if rings else [])
        sections.append(chart_features.layer_section(m, pos, map_scene, rings[i] if rings else [], text_id, record,
                                                     detail_max))
        pos += len(sections[-1])
    body = bytearray(head)
    body += record(4, b"".join(struct.pack("<I", headers_pos + header_len * i) for i in range(len(maps))))
    for i, m in enumerate(maps):
        h = struct.pack("<HHiiiiHHiiHH", m.kind, 0, m.min_x, m.min_y, m.max_x, m.max_y, 0, 0,
                        m.width, m.height, 0, 0)
        h += struct.pack("<iiii", 0, 0, 0, layer_sections[i])
        body += record(17, h)
    window_end = len(body)
    body += record(5, struct.pack("<BBBI", ord("e"), ord("n"), 0, texts_pos) +
                   struct.pack("<BBBI", ord("f"), ord("r"), 1, texts_pos + len(en_blocks)))
    assert len(body) == data_pos
    body += data_rec + info_rec + end_link
    assert len(body) == texts_pos
    body += en_blocks + fr_blocks
    assert len(body) == layers_pos
    for section in sections:
        body += section
    struct.pack_into("<I", body, 12, len(body))
    set_header_pos = 16
    base = (set_header_pos + 204 + 15) // 16 * 16
    bounds = (maps[0].min_x, maps[0].min_y, maps[0].max_x, maps[0].max_y)
    entry = set_entry(2, 2, base, len(body), directory_pos, window_end, title, "DEMOSET", bounds)
    out = bytearray(struct.pack("<III", set_header_pos, 0x5354434E, 0)).ljust(set_header_pos, b"\0")
    out += entry
    out = out.ljust(base, b"\0") + body
    struct.pack_into("<I", out, 8, len(out))
    return bytes(out)


def ring_pixels(m, ring):
    pts = [m.pixel(lon, lat) for lon, lat in ring]
    return [(min(65535, max(0, int(round(x)))), min(65535, max(0, int(round(y))))) for x, y in pts]


def long_step(dx, dy):
    """The longest step toward (dx, dy) that a long step holds: both axes
    scaled alike, so that the line keeps its direction."""
    n = max(abs(dx), abs(dy))
    if n <= 127:
        return dx, dy
    return int(round(dx * 127 / n)), int(round(dy * 127 / n))


def border_step(cx, cy, dx, dy):
    """A step that would cross a cell border is shortened to end on the
    first pixel past it: the piece of the line in the new cell then belongs
    to the record that begins there, all but that one pixel."""
    def room(c, d):
        return 255 - (c & 255) if d > 0 else ((c & 255) if d < 0 else 1 << 20)
    rx, ry = room(cx, dx), room(cy, dy)
    if abs(dx) <= rx and abs(dy) <= ry:
        return dx, dy
    f = min((rx + 1) / abs(dx) if dx else 1e9, (ry + 1) / abs(dy) if dy else 1e9)
    sx, sy = int(round(dx * f)), int(round(dy * f))
    if (sx, sy) == (0, 0):
        sx, sy = (1 if dx > 0 else -1) if abs(dx) >= abs(dy) else 0, 0 if abs(dx) >= abs(dy) else (1 if dy > 0 else -1)
    return sx, sy


def sign_magnitude(d, sign):
    """A step value as its magnitude with the sign bit given when negative."""
    return sign | -d if d < 0 else d


def coded_lines(m, rings):
    """Coastline rings in chart pixels from the map's lower-left corner.
    A record begins afresh (with a move) where a line enters another cell
    of 256 x 256 pixels, so that a view drawing the cells it covers gets
    every piece of the line that lies in them."""
    records = []
    for ring in rings:
        pts = ring_pixels(m, ring)
        cell = None
        ops = None
        cx, cy = pts[0]
        for x, y in pts:
            while True:
                if (cx >> 8, cy >> 8) != cell:
                    if ops is not None:
                        ops.append(137)
                        records.append(ops)
                    cell = (cx >> 8, cy >> 8)
                    ops = bytearray([136]) + struct.pack("<HH", cx, cy)
                if (x, y) == (cx, cy):
                    break
                dx, dy = border_step(cx, cy, *long_step(x - cx, y - cy))
                if -7 <= dx <= 7 and -7 <= dy <= 7:
                    # A short step: each nibble a sign bit (8) and a magnitude.
                    # No step reads as an opcode: 136 and 152 would be a step
                    # of -0, and 137 one of (-0, 1).
                    ops.append((sign_magnitude(dx, 8) << 4) | sign_magnitude(dy, 8))
                else:
                    ops += bytes([152, sign_magnitude(dx, 0x80), sign_magnitude(dy, 0x80)])
                cx, cy = cx + dx, cy + dy
        ops.append(137)
        records.append(ops)
    out = b"".join(struct.pack("<H", len(ops) + 2) + ops for ops in records)
    return out + struct.pack("<H", 0)


SEED_ROW_STEP = 48
SEED_MIN_WIDTH = 40
# A view fetches the seeds about its own area only: a stretch longer than
# this holds a seed every SEED_COLUMN_STEP pixels besides its middle.
SEED_COLUMN_STEP = 1024


def land_seeds(m, rings):
    """Fill seeds (y, x) inside the land rings: on every 48th pixel row, the
    middle of each stretch of land at least 40 pixels wide, so that the seed
    stays inside the land at the coarser levels too, and along a stretch
    longer than SEED_COLUMN_STEP a seed every SEED_COLUMN_STEP pixels from
    its middle both ways, so that a view of it finds one about its area."""
    seeds = []
    for ring in rings:
        pts = ring_pixels(m, ring)
        ys = [y for _, y in pts]
        for row in range((min(ys) // SEED_ROW_STEP + 1) * SEED_ROW_STEP, max(ys), SEED_ROW_STEP):
            yc = row + 0.5
            xs = sorted(x0 + (yc - y0) * (x1 - x0) / (y1 - y0)
                        for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]) if (y0 < yc) != (y1 < yc))
            for a, b in zip(xs[0::2], xs[1::2]):
                if b - a >= SEED_MIN_WIDTH:
                    middle = int((a + b) / 2)
                    seeds.append((row, middle))
                    for k in range(1, int((b - a) / 2 - SEED_MIN_WIDTH / 2) // SEED_COLUMN_STEP + 1):
                        seeds += [(row, middle - k * SEED_COLUMN_STEP), (row, middle + k * SEED_COLUMN_STEP)]
    return seeds



# ---------------------------------------------------------------- first-format view data
# Text objects (data kind 2): the water's soundings (depth labels with their
# mark, written by sounding_texts), free texts and names without one. Each: (lon, lat), text, flag byte, text offset (dx, dy)
# in pixels from the position (y up). Flag bits: 0x40 no mark, 0x06 bold.
TEXT_NO_MARK = 0x40
TEXT_BOLD = 0x06
SOUNDING_OFFSET = (3, -4)
VIEW_TEXTS = [
    ((-1.352, 50.850), "Shingle bank", TEXT_NO_MARK, (0, 0)),
    ((-1.240, 50.760), "Foul ground", TEXT_NO_MARK, (0, 0)),
    ((-1.300, 50.565), "Overfalls", TEXT_NO_MARK, (0, 0)),
    ((-1.395, 50.870), "Northwood Marina", TEXT_NO_MARK | TEXT_BOLD, (8, 2)),
    ((-1.150, 50.790), "Firing range", TEXT_NO_MARK | TEXT_BOLD, (0, 0)),
]

# Descriptions of lights, buoys and beacons (data kind 3), as a chart
# prints them beside the object: colour code first, then the light.
# The lateral pair and the isolated danger mark stand in the channel of the
# shoreline the charts draw.
VIEW_LABELS = [
    ((-1.3687, 50.8563), "R"),
    ((-1.3679, 50.8573), "G"),
    ((-1.3790, 50.8605), "R"),
    ((-1.3780, 50.8615), "G"),
    ((-1.3895, 50.8661), "R"),
    ((-1.3885, 50.8669), "G"),
    ((-1.322, 50.823), "YB Q(6) 15s"),
    ((-1.329, 50.841), "YBY Q(9) 15s"),
    ((-1.3935, 50.8693), "F W"),
    ((-1.3975, 50.8718), "FL W 4s"),
    ((-1.315, 50.808), "FL WRG 10s"),
    ((-1.360, 50.850), "R"),
    ((-1.352, 50.850), "G"),
    ((-1.28, 50.775), "BY Q"),
    ((-1.39, 50.855), "R"),
    ((-1.385, 50.865), "MB"),
    ((-1.30, 50.785), "FL(2)WRG 5s"),
    ((-1.345, 50.845), "R FL R"),
    ((-1.372, 50.852), "BYB Q(3) W"),
    ((-1.357, 50.862), "RW MO(A)"),
    ((-1.365, 50.855), "BRB FL(2)"),
    ((-1.336, 50.856), "Y"),
    ((-1.350, 50.826), "!"),
    ((-1.297, 50.576), "FL(3) W 15s"),
    ((-1.420, 50.560), "YB VQ"),
]


def view_object_block(entries):
    """A kind-2 or kind-3 block: u16 0, u16 length of the entries in u16
    words, entries {text (last byte with bit 7 set, zero padded to 4 bytes),
    i16 x, i16 y, i16 dx, i16 dy}."""
    body = bytearray()
    for text, x, y, dx, dy in entries:
        t = bytearray(text)
        t[-1] |= 0x80
        t = bytes(t).ljust((len(t) + 3) // 4 * 4, b"\0")
        body += t + struct.pack("<hhhh", x, y, dx, dy)
    return struct.pack("<HH", 0, len(body) // 2) + bytes(body)


def inside(m, lon, lat):
    x, y = m.pixel(lon, lat)
    return 0 <= x < m.width and 0 <= y < m.height


def sounding_texts(water):
    """The soundings of a map's water (water_objects), all of them (the
    first format has no range bands), as text objects: metres as the chart prints them ("12.4", "-1.5" for a
    drying height), those of the dredged channel in whole feet ("15 FT"),
    as the channel's depths are kept in the second format."""
    from shapely.geometry import Point, Polygon
    dredged = [Polygon(points[0], points[1:]) for a, _, points, _ in (o[:4] for o in water) if a == "DRGARE"]
    out = []
    for entry in water:
        acronym, _, points, _ = entry[:4]
        if acronym != "SOUNDG":
            continue
        lon, lat, value = points[0]
        if any(p.contains(Point(lon, lat)) for p in dredged):
            text = "%d FT" % int(value * 3.280839895)
        else:
            text = "%d" % value if value == int(value) else "%.1f" % value
        out.append(((lon, lat), text, 0, SOUNDING_OFFSET))
    return out


def text_objects(m, water=()):
    out = []
    for (lon, lat), text, flags, (dx, dy) in sounding_texts(water) + VIEW_TEXTS:
        if inside(m, lon, lat):
            x, y = (int(round(v)) for v in m.pixel(lon, lat))
            out.append((bytes([flags]) + text.encode("ascii"), x, y, dx, dy))
    return view_object_block(out)


def label_objects(m):
    out = []
    for (lon, lat), text in VIEW_LABELS:
        if inside(m, lon, lat):
            x, y = (int(round(v)) for v in m.pixel(lon, lat))
            out.append((text.encode("ascii"), x, y, 0, 0))
    return view_object_block(out)


# Depth contours as coded lines: kind 17 the water's depth contours
# (DEPCNT) but the 0 m one, kind 18 the low-water line (the 0 m contour, the
# edge of the drying areas), kind 19 the limit of the dredged channel
# (DRGARE, drawn dashed). Each is cut to the chart's area.
CONTOUR_KINDS = ((17, lambda a, v: a == "DEPCNT" and v.get("VALDCO") != 0.0),
                 (18, lambda a, v: a == "DEPCNT" and v.get("VALDCO") == 0.0),
                 (19, lambda a, v: a == "DRGARE"))


def contour_lines(m, water=()):
    """{kind: bytes} of the contour kinds: a u16 word 0, then coded-line
    records as for the coastline."""
    from shapely.geometry import LineString, box
    w, e, s, n = m.area
    frame = box(w, s, e, n)
    out = {}
    for kind, wanted in CONTOUR_KINDS:
        lines = []
        for entry in water:
            a, geometry, points, attrs = entry[:4]
            if not wanted(a, attrs):
                continue
            parts = points if geometry == "Area" else [points]
            for pts in parts:
                pts = [tuple(p[:2]) for p in pts]
                if geometry == "Area" and pts[0] != pts[-1]:
                    pts.append(pts[0])
                part = LineString(pts).intersection(frame)
                for g in getattr(part, "geoms", [part]):
                    if g.geom_type == "LineString" and not g.is_empty:
                        lines.append(list(g.coords))
        out[kind] = struct.pack("<H", 0) + coded_lines(m, lines)
    return out


def first_format(maps, rings, title, waters=None):
    """The first-format set of the maps with their land rings and (when
    given) their water (water_objects)."""
    header_table_pos = 62
    table_len = 4 * (len(maps) + 1)
    info_block_pos = header_table_pos + table_len
    info_block = struct.pack("<HB", 0x8004, 8) + b"DEMOSET ".ljust(8) + bytes(6)
    tag_list_pos = info_block_pos + len(info_block) + 2
    info_block += struct.pack("<H", tag_list_pos - 7)
    tags = struct.pack("<HH", 1, 8) + b"DEMOSET " + struct.pack("<HH", 3, len(title)) + title.encode("latin-1")
    tags += struct.pack("<HH", 12, 0)
    set_header_pos = tag_list_pos + len(tags)
    port_pos = set_header_pos + 202
    port_area = bytes(16)
    charts_pos = port_pos + len(port_area)
    charts = bytearray()
    positions = []
    for m in maps:
        p = charts_pos + len(charts)
        positions.append(p)
        header_len = 6 + 16 + 2 + 2 + 3 + 36
        directory_pos = p + header_len
        water = waters[maps.index(m)] if waters else ()
        contours = contour_lines(m, water)
        directory_len = 4 * (5 + len(contours))
        lines_pos = directory_pos + directory_len
        lines = coded_lines(m, rings[maps.index(m)])
        seeds_pos = lines_pos + len(lines)
        seed_points = land_seeds(m, rings[maps.index(m)])
        seeds = struct.pack("<H", 2 * len(seed_points)) + b"".join(struct.pack("<HH", y, x) for y, x in seed_points)
        objects_pos = seeds_pos + len(seeds)
        objects = text_objects(m, water)
        labels_pos = objects_pos + len(objects)
        labels = label_objects(m)
        contour_pos = labels_pos + len(labels)
        data_kinds = [(lines_pos, 1), (seeds_pos, 4), (objects_pos, 2), (labels_pos, 3)]
        contour_data = b""
        for kind in sorted(contours):
            data_kinds.append((contour_pos + len(contour_data), kind))
            contour_data += contours[kind]
        object_pos = contour_pos + len(contour_data)
        cell_objects = chart_features.object_area(m, object_pos, SCENE)
        h = struct.pack("<HI", header_len - 6, 0)
        h += struct.pack("<IIII", *[(v + 0x2000000) & 0xFFFFFFFF for v in (m.min_x, m.min_y, m.max_x, m.max_y)])
        h += bytes(2) + struct.pack("<H", 12) + struct.pack("<I", directory_pos)[:3]
        h += struct.pack("<iiiiiiiii", m.min_x, m.min_y, m.max_x, m.max_y, m.width, m.height, object_pos,
                         m.zoom_out, -12)
        assert len(h) == header_len
        d = b"".join(struct.pack("<I", pos)[:3] + bytes([kind]) for pos, kind in data_kinds)
        d += b"\0\0\0\xff"
        assert len(d) == directory_len
        charts += h + d + lines + seeds + objects + labels + contour_data + cell_objects
    out = bytearray(62)
    struct.pack_into("<HHHHIIBH", out, 0, 58, info_block_pos - 4, 0x9753, 0x8642, set_header_pos, 0, 1, 3)
    struct.pack_into("<I", out, 54, port_pos)
    out[61] = 237
    for p in positions:
        out += struct.pack("<I", p)[:3] + b"\0"
    out += b"\0\0\0\xff"
    assert len(out) == info_block_pos
    out += info_block
    assert len(out) == tag_list_pos
    out += tags
    bounds = (maps[0].min_x, maps[0].min_y, maps[0].max_x, maps[0].max_y)
    length = charts_pos + len(charts)
    out += set_entry(0, 0, 0, length, 0, 0, title, "DEMOSET", bounds)
    assert len(out) == port_pos
    out += port_area + charts
    struct.pack_into("<I", out, 12, len(out))
    return bytes(out)


# A first-format test set whose one map is not 512 pixels times a power of
# two: the general chart's area squared to EDGE_SIDE pixels of EDGE_METRES.
# Its views at the far edges have origins off the 256-pixel cells, and its
# coarsest level's 512-pixel view is smaller than the map.
EDGE_SIDE, EDGE_METRES = 6000, 13.0


def edge_map():
    m = Map(1, REGION, EDGE_METRES)
    m.max_x, m.max_y = m.min_x + int(round(EDGE_SIDE * EDGE_METRES)), m.min_y + int(round(EDGE_SIDE * EDGE_METRES))
    m.width = m.height = EDGE_SIDE
    w, _, s, _ = REGION
    m.area = (w, m.max_x * DEG_PER_M, s, engine_lat(m.max_y))
    return m


def write_edge_set(folder):
    m = edge_map()
    w, e, s, n = m.area
    region = (math.floor(w * 100) / 100, math.ceil(e * 100) / 100, math.floor(s * 100) / 100,
              math.ceil(n * 100) / 100)
    land = land_polygons(coast_lines(region), region)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "EDGES.NAV"), "wb") as f:
        f.write(first_format([m], [clip_rings(land, m.area)], "Solent Edge Test"))
    return 0


def second_format_charts():
    """The second-format set's charts (general, harbour) and the land of
    each: the shoreline read over the chart's own area."""
    maps = [Map(1, GENERAL_CHART, GENERAL_METRES), Map(2, HARBOUR_CHART, HARBOUR_METRES)]
    rings = []
    for m in maps:
        rings.append(clip_rings(land_polygons(coast_lines(m.area), m.area), m.area))
    return maps, rings


def first_format_squares():
    """The first format's square charts and their land. The harbour chart
    squares the demo area and a margin (HARBOUR_AREA_V1), so that the
    windows closer than the general chart serves show it anywhere in the
    demo area; the general chart squares the demo area. They reach beyond
    their areas on the shorter side: their coast is read over both squares,
    widened to whole hundredths of a degree (edges the coast reader takes as
    they are)."""
    squares = [Map(1, REGION, 20.0).squared(), Map(2, HARBOUR_AREA_V1, HARBOUR_METRES_V1).squared()]
    # The harbour chart serves the close ranges only: beyond 8 times its
    # scale, where the general chart serves, its windows would reach past
    # its area.
    squares[0].zoom_out = GENERAL_ZOOM_OUT_V1
    squares[1].zoom_out = HARBOUR_ZOOM_OUT_V1
    w, e, s, n = (min(m.area[0] for m in squares), max(m.area[1] for m in squares),
                  min(m.area[2] for m in squares), max(m.area[3] for m in squares))
    square_region = (math.floor(w * 100) / 100, math.ceil(e * 100) / 100,
                     math.floor(s * 100) / 100, math.ceil(n * 100) / 100)
    return squares, land_polygons(coast_lines(square_region), square_region)


def main():
    if "--edge-set" in sys.argv:
        return write_edge_set(sys.argv[sys.argv.index("--edge-set") + 1])
    if "--check-scene" in sys.argv:
        scene_faults, water_faults = check_scene(), water_checks()
        print("\n".join(scene_faults) if scene_faults else "scene ok")
        print("\n".join(water_faults) if water_faults else "water ok")
        return 1 if scene_faults or water_faults else 0
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo")
    faults = check_scene()
    if faults:
        sys.exit("scene faults:\n" + "\n".join(faults))
    os.makedirs(folder, exist_ok=True)
    land = land_polygons(coast_lines())
    maps, rings = second_format_charts()
    general_water, harbour_water = water_objects(maps[0], rings[0]), water_objects(maps[1], rings[1])
    with open(os.path.join(folder, "DEMOSET.NV2"), "wb") as f:
        f.write(second_format(maps, "Solent Demo Charts", rings, waters=[general_water, harbour_water]))
    squares, square_land = first_format_squares()
    # Their water: the general chart's over its square, the harbour's over
    # its area (its square reaches far beyond).
    square_rings = [clip_rings(square_land, m.area) for m in squares]
    waters = [water_objects(squares[0], square_rings[0]),
              water_objects(squares[1], clip_rings(square_land, HARBOUR_AREA_V1), HARBOUR_AREA_V1,
                            chart_water.HARBOUR_V1)]
    with open(os.path.join(folder, "DEMOSET.NAV"), "wb") as f:
        f.write(first_format(squares, square_rings, "Solent Demo Classic", waters))
    # The service area (ports, services, categories, tokens) and the port
    # test sets.
    import chart_ports
    chart_ports.add_service_areas(folder, engine_x, engine_y)
    chart_ports.write_port_sets(folder, second_format, Map, engine_x, engine_y, dense_harbour_scene())
    with open(os.path.join(folder, "scene.txt"), "w") as f:
        for acronym, kind, points, attrs in SCENE:
            f.write("%s\t%s\t%s\t%s\n" % (acronym, kind, " ".join(",".join("%.4f" % v for v in p) for p in points),
                                          " ".join("%s=%s" % kv for kv in sorted(attrs.items()))))
        f.write("LNDARE\tArea\t%d polygons from GSHHG\n" % len(land))
        # The water (chart_water.py), summed up per chart.
        for name, objects in (("general", general_water), ("harbour", harbour_water)):
            for acronym in ("DEPARE", "DEPCNT", "DRGARE", "SOUNDG"):
                mine = [o for o in objects if o[0] == acronym]
                values = sorted({(o[3]["DRVAL1"], o[3]["DRVAL2"]) for o in mine} if acronym in ("DEPARE", "DRGARE")
                                else {o[3]["VALDCO"] for o in mine} if acronym == "DEPCNT" else set())
                f.write("%s\t%s\t%s: %d from chart_water.py %s\n" % (acronym, mine[0][1], name, len(mine),
                                                                     " ".join(map(str, values))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
