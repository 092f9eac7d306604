#!/usr/bin/python3
"""Writes the unit's real-world demo maps from data that Debian packages ship.

    tools/maps/make_demo_maps.py [output folder]   (default tools/maps/demo)

  - BackGroundMap16.sp0: the background-map device's file (a directory
    block, then one library), the world background map "BakRom1" (GSHHG crude
    shore lines as land and lake areas, GSHHG crude national borders, the
    capitals of Locations.xml with a "Cities" search index), two levels of
    detail, background serial 1001 and its date; then the built-in sonar
    chart "Demo Sonar Chart.blg" of tools/sonarlog/charts as the file of
    code 2000, added by tools/sonarlog/make_sonar_log.py --rom;
  - DEMO.MV7: a regional map of the Danish straits (GSHHG intermediate shore lines,
    lakes, islands, all rivers, borders, every city of Locations.xml in the
    region with a "Cities" search index; ports, marinas and highway exits
    with search indexes of their own; the streets of the street search),
    two levels of detail, the finer with GSHHG's full-resolution shore lines
    in boxes around the towns whose streets it holds.

Sources: `gmt coast ... -M` (packages gmt, gmt-gshhg-low, gmt-gshhg-full) and
/usr/share/libgweather-4/Locations.xml (libgweather-4-common). Positions go
through pyproj's Mercator on the unit's sphere (+R=6356752.3142), rounded
to whole metres half away from zero. Needs /usr/bin/python3 with
python3-pyproj. demo.txt lists per map the dump commands and the counts
that tools/maps/mv7_check.py compares against.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET

import pyproj

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_fixtures as mf  # noqa: E402
import make_search_scene as mss  # noqa: E402
import mv7_blocks as mb  # noqa: E402
import mv7_writer as mw  # noqa: E402

LOCATIONS = "/usr/share/libgweather-4/Locations.xml"
SONARLOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sonarlog")
DEMO_SONAR_CHART = os.path.join(SONARLOG, "charts", "Demo Sonar Chart.blg")
MERC = pyproj.Proj("+proj=merc +R=6356752.3142 +units=m +no_defs")


def whole(v):
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


def project(lon, lat):
    x, y = MERC(lon, lat)
    return whole(x), whole(y)


def gmt_segments(args):
    """Runs one `gmt coast ... -M` dump (fixed arguments, no shell); returns [(header, [(lon, lat)])]."""
    with tempfile.TemporaryDirectory() as scratch:  # gmt leaves its gmt.history in the folder it runs in
        out = subprocess.run(["gmt", "coast"] + args + ["-M"], cwd=scratch, check=True, capture_output=True,
                             text=True).stdout
    segs = []
    for line in out.splitlines():
        if line.startswith(">"):
            segs.append((line, []))
        elif line.strip() and segs:
            lon, lat = line.split()[:2]
            segs[-1][1].append((float(lon), float(lat)))
    return [s for s in segs if len(s[1]) >= 2]


def join_shore_pieces(segs, box, walk=False):
    """The dump cuts shorelines at the edges of the data's bins: a piece that
    is not closed continues in the piece of the same level that starts where
    it ends. Chains the pieces into whole rings, whatever order the pieces
    come in; [(header, [(lon, lat)])], the header of a chain's first piece.
    A chain that stays open ends on the region's edge (box: lon0, lat0,
    lon1, lat1) at both ends: it is closed along the edge, through the
    region's corners on the way from its end round to its start, the
    shorter way round (the way that encloses less). With walk set the open
    chains are closed by walking the edge instead (walk_edge)."""
    closed = [s for s in segs if s[1][0] == s[1][-1]]
    chains = [(header, list(pts)) for header, pts in segs if pts[0] != pts[-1]]
    joined = True
    while joined:
        joined = False
        starts = {}
        for i, (header, pts) in enumerate(chains):
            if pts[0] != pts[-1]:
                starts.setdefault((level_of(header), pts[0]), i)
        for i, (header, pts) in enumerate(chains):
            j = starts.get((level_of(header), pts[-1]))
            if pts[0] == pts[-1] or j is None or j == i:
                continue
            chains[i] = (header, pts + chains[j][1][1:])
            del chains[j]
            joined = True
            break
    if walk:
        return closed + walk_edge(chains, box)
    return closed + [(header, close_along_edge(pts, box)) for header, pts in chains]


def edge_position(p, box):
    """Distance round the box's edge counter-clockwise from its south-west
    corner to a point on the edge; None off the edge."""
    lon0, lat0, lon1, lat1 = box
    width, height = lon1 - lon0, lat1 - lat0
    lon, lat = p
    eps = 1e-6
    if abs(lat - lat0) < eps:
        return lon - lon0
    if abs(lon - lon1) < eps:
        return width + lat - lat0
    if abs(lat - lat1) < eps:
        return width + height + lon1 - lon
    if abs(lon - lon0) < eps:
        return 2 * width + height + lat1 - lat
    return None


def walk_edge(chains, box):
    """Rings from the open chains of a box in which the shore lines run
    counter-clockwise round what they enclose (GSHHG's order: land on the
    left): from a chain's end the ring follows the edge counter-clockwise,
    through the corners it passes, to the nearest start of a chain of the
    same level, goes on along that one, and so on until it is back at its
    first chain. A box smaller than a land mass thus holds the land's part
    inside it, however many pieces of shore line cross the box."""
    lon0, lat0, lon1, lat1 = box
    perimeter = 2 * ((lon1 - lon0) + (lat1 - lat0))
    corners = [((lon1, lat0), lon1 - lon0), ((lon1, lat1), (lon1 - lon0) + (lat1 - lat0)),
               ((lon0, lat1), 2 * (lon1 - lon0) + (lat1 - lat0)), ((lon0, lat0), perimeter)]
    rings = []
    left = [c for c in chains if edge_position(c[1][0], box) is not None and edge_position(c[1][-1], box) is not None]
    rings += [c for c in chains if c not in left]  # ends inside the box: left as they are
    while left:
        header, first = left.pop(0)
        ring = list(first)
        while True:
            a = edge_position(ring[-1], box)
            candidates = [(header, first)] + [c for c in left if level_of(c[0]) == level_of(header)]
            nxt = min(candidates, key=lambda c: ((edge_position(c[1][0], box) - a) % perimeter or perimeter))
            b = edge_position(nxt[1][0], box)
            span = (b - a) % perimeter or perimeter
            ring += [p for p, t in sorted(corners, key=lambda ct: (ct[1] - a) % perimeter)
                     if 0 < (t - a) % perimeter < span]
            if nxt[1] is first:
                break
            left.remove(nxt)
            ring += nxt[1]
        rings.append((header, ring))
    return rings


def close_along_edge(pts, box):
    """An open chain whose ends lie on the box's edge, with the corners that
    close it along the edge the shorter way round; other chains as they are."""
    if pts[0] == pts[-1]:
        return pts
    lon0, lat0, lon1, lat1 = box
    width, height = lon1 - lon0, lat1 - lat0
    perimeter = 2 * (width + height)

    corners = [((lon1, lat0), width), ((lon1, lat1), width + height), ((lon0, lat1), 2 * width + height),
               ((lon0, lat0), perimeter)]
    a, b = edge_position(pts[-1], box), edge_position(pts[0], box)
    if a is None or b is None:
        return pts
    # Counter-clockwise from the end to the start, and clockwise.
    ccw = [c for c, t in sorted(corners, key=lambda ct: (ct[1] - a) % perimeter) if 0 < (t - a) % perimeter < (b - a) % perimeter]
    cw = [c for c, t in sorted(corners, key=lambda ct: (a - ct[1]) % perimeter) if 0 < (a - t) % perimeter < (a - b) % perimeter]

    def area(ring):
        return abs(sum(p[0] * q[1] - q[0] * p[1] for p, q in zip(ring, ring[1:] + ring[:1])))

    return min((pts + ccw, pts + cw), key=area)


def level_of(header):
    return int(header.rsplit("Level", 1)[1].split()[0]) if "Level" in header else 1


def cities(box, capitals_only):
    """Cities with coordinates of Locations.xml inside box (lon0, lat0, lon1, lat1): [(name, lon, lat)]."""
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))
    root = ET.parse(LOCATIONS, parser).getroot()
    found = []
    for city in root.iter("city"):
        name = city.findtext("_name") or city.findtext("name")
        coords = city.findtext("coordinates")
        if not name or not coords:
            continue
        capital = any(c.tag is ET.Comment and "capital of" in (c.text or "") for c in city)
        if capitals_only and not capital:
            continue
        lat, lon = (float(v) for v in coords.split())
        if box[0] <= lon <= box[2] and box[1] <= lat <= box[3]:
            name = latin1_name(name)
            found.append((name, lon, lat))
    found.sort(key=lambda c: mw.collation_key(c[0]))
    return found


def latin1_name(name):
    """The name in the unit's narrow text: characters outside Latin-1 lose
    their accents (Rīga becomes Riga); what is left outside becomes '?'."""
    out = ""
    for c in name:
        try:
            c.encode("latin-1")
        except UnicodeEncodeError:
            c = "".join(d for d in unicodedata.normalize("NFKD", c) if not unicodedata.combining(d))
        out += c
    return out.encode("latin-1", "replace").decode("latin-1")


def simplify(points, tolerance, closed=False):
    """Douglas-Peucker: drops the points that lie within tolerance (map
    metres) of the straight line between the points kept around them; the
    kept points stay points of the dump, the ends (or, for a ring, its first
    point and the point farthest from it) always stay. Tolerance 0 keeps all."""
    if tolerance <= 0 or len(points) <= 4:
        return list(points)
    if closed:
        x0, y0 = points[0]
        far = max(range(len(points)), key=lambda i: (points[i][0] - x0) ** 2 + (points[i][1] - y0) ** 2)
        if far == 0:
            return list(points)
        first = simplify(points[:far + 1], tolerance)
        second = simplify(points[far:] + [points[0]], tolerance)
        return first + second[1:-1]
    keep = [False] * len(points)
    keep[0] = keep[-1] = True
    stack = [(0, len(points) - 1)]
    limit = tolerance * tolerance
    while stack:
        a, b = stack.pop()
        (ax, ay), (bx, by) = points[a], points[b]
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        worst, where = -1.0, -1
        for i in range(a + 1, b):
            px, py = points[i][0] - ax, points[i][1] - ay
            if length2 == 0:
                d2 = px * px + py * py
            else:
                t = max(0.0, min(1.0, (px * dx + py * dy) / length2))
                ex, ey = px - t * dx, py - t * dy
                d2 = ex * ex + ey * ey
            if d2 > worst:
                worst, where = d2, i
        if where >= 0 and worst > limit:
            keep[where] = True
            stack += [(a, where), (where, b)]
    return [p for p, k in zip(points, keep) if k]


# Scale limits (metres per pixel) of the names. About 2.9 m a pixel per
# statute mile of range: 2000 m a pixel is a range near 700 mi.
TOWN_SYMBOL = 30000.0    # town marks from here down (the regional map's from its upper scale)
PORT_SYMBOL = 1500.0     # port marks and names from here down
OCEAN_ONLY = 12000.0     # above this only the oceans are named (their names carry a larger text size)


def town_levels(label_below):
    """A town's levels: its mark alone, then mark and name (right of the
    mark, black on a white outline; the night colours turn them round) from
    label_below metres a pixel down; a town named wherever its mark shows
    has the second level alone. Ports and water names are black too, water
    names without an outline. Where names crowd, the unit leaves out a name
    that would print over one placed before it (water names come first)."""
    named = (label_below, 0.0, 0, mf.label_appearance(0, 0x04, 12, 0, 15, offset=(6, 0)))
    if label_below >= TOWN_SYMBOL:
        return [named]
    return [(TOWN_SYMBOL, label_below, 0, mf.label_appearance(0, 0, 12, 0, 15)), named]


def definitions(with_rivers, town_label=TOWN_SYMBOL):
    defs = [
        dict(kind=3, name="Land", second="Coast", upper=1.0e6, lower=0.0, top=2, bottom=1,
             style=mf.area_style(20, -1, flags=0x0004, upper=1.0e6, pass_=0)),
        dict(kind=3, name="Lake", second="Water", upper=1.0e6, lower=0.0, top=3, bottom=3, extra1=2,
             style=mf.area_style(16, -1, flags=0x0004, upper=1.0e6, pass_=0)),
    ]
    if with_rivers:
        defs.append(dict(kind=2, name="River", second="Water", upper=500.0, lower=0.0, top=4, bottom=4, extra1=2,
                         style=mf.line_style(16, width_mode=0, width=1)))
    defs += [
        dict(kind=2, name="Border", second="Boundaries", upper=1.0e6, lower=0.0, top=5, bottom=5,
             style=mf.line_style(9, width_mode=0, width=2)),
        dict(kind=1, name="Cities", second="Towns", upper=1.0e5, lower=0.0, top=9, bottom=9, extra1=3,
             style=mf.point_style_levels(town_levels(town_label), symbol=0)),
        dict(kind=1, name="Ports", second="Marine", upper=PORT_SYMBOL, lower=0.0, top=9, bottom=9,
             style=mf.point_style_levels([
                 (PORT_SYMBOL, 0.0, 0, mf.label_appearance(2, 0x04, 12, 0, 15, offset=(7, 0)))], symbol=2)),
        dict(kind=1, name="Water Names", second="Water", upper=1.0e5, lower=0.0, top=8, bottom=8,
             style=mf.point_style_levels([
                 (1.0e5, OCEAN_ONLY, 0, mf.label_appearance(None, 0x44, 18, 0, 255)),
                 (OCEAN_ONLY, 0.0, 0, mf.label_appearance(None, 0x44, 14, 0, 255))])),
        dict(kind=4, name="Sub-blocks", second="", upper=1.0e6, lower=0.0, top=0, bottom=0),
    ]
    return defs


ANCHOR = ["..11111..",
          "...1.1...",
          "....1....",
          ".1111111.",
          "....1....",
          "1...1...1",
          "11..1..11",
          ".1111111.",
          "...111..."]

# An exit's mark: a diamond (1 inside, 2 its edge; 255 is left out when drawn).
EXIT_MARK = ["....2....",
             "...212...",
             "..21112..",
             ".2111112.",
             "211111112",
             ".2111112.",
             "..21112..",
             "...212...",
             "....2...."]

BITMAPS = [
    dict(name="Town dot", width=6, height=6, attr1=3, attr2=3, pixels=mf.pattern(6, 6, 1, 2)),
    dict(name="Capital", width=8, height=8, attr1=4, attr2=4,
         pixels=[1 if 2 <= x <= 5 and 2 <= y <= 5 else (2 if x in (0, 7) or y in (0, 7) else 0)
                 for y in range(8) for x in range(8)]),
    # A port: a navy anchor (255 is left out when drawn).
    dict(name="Port", width=9, height=9, attr1=4, attr2=4,
         pixels=[1 if c == "1" else 255 for row in ANCHOR for c in row]),
]


def clip_ring(ring, inside, cross):
    """Sutherland-Hodgman: the part of a ring inside one half-plane; inside(p)
    tells the side, cross(a, b) the whole-metre point where a-b meets its edge."""
    out = []
    for i, p in enumerate(ring):
        q = ring[i - 1]
        if inside(p):
            if not inside(q):
                out.append(cross(q, p))
            out.append(p)
        elif inside(q):
            out.append(cross(q, p))
    return out


def cut_box(ring, box):
    """The parts of a ring outside a box (x0, y0, x1, y1): clipped to the
    west and east of it and to the south and north of it between its sides.
    Rings that stay off the box come back whole."""
    x0, y0, x1, y1 = box
    xs = [p[0] for p in ring]
    ys = [p[1] for p in ring]
    if max(xs) <= x0 or min(xs) >= x1 or max(ys) <= y0 or min(ys) >= y1:
        return [ring]

    def at_x(x):
        return lambda a, b: (x, whole(a[1] + (b[1] - a[1]) * (x - a[0]) / (b[0] - a[0])))

    def at_y(y):
        return lambda a, b: (whole(a[0] + (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1])), y)

    west = [(lambda p: p[0] <= x0, at_x(x0))]
    east = [(lambda p: p[0] >= x1, at_x(x1))]
    between = [(lambda p: p[0] >= x0, at_x(x0)), (lambda p: p[0] <= x1, at_x(x1))]
    south = between + [(lambda p: p[1] <= y0, at_y(y0))]
    north = between + [(lambda p: p[1] >= y1, at_y(y1))]
    pieces = []
    for planes in (west, east, south, north):
        piece = ring
        for inside, cross in planes:
            piece = clip_ring(piece, inside, cross) if piece else piece
        area = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(piece, piece[1:] + piece[:1]))
        if len(set(piece)) >= 3 and area != 0:
            pieces.append(piece)
    return pieces


def cut_line(points, box):
    """The runs of a line outside a box (x0, y0, x1, y1): each segment's part
    inside the box (Liang-Barsky) is left out, the line cut where it crosses
    the box's sides (whole metres)."""
    x0, y0, x1, y1 = box
    runs, run = [], []

    def inside_span(a, b):
        """The parameters (t0, t1) of the part of a-b strictly inside the box, or None."""
        t0, t1 = 0.0, 1.0
        dx, dy = b[0] - a[0], b[1] - a[1]
        for p, q in ((-dx, a[0] - x0), (dx, x1 - a[0]), (-dy, a[1] - y0), (dy, y1 - a[1])):
            if p == 0:
                if q <= 0:
                    return None
                continue
            t = q / p
            if p < 0:
                t0 = max(t0, t)
            else:
                t1 = min(t1, t)
        return (t0, t1) if t0 < t1 else None

    def at(a, b, t):
        return (whole(a[0] + (b[0] - a[0]) * t), whole(a[1] + (b[1] - a[1]) * t))

    if all(inside_span(a, b) is None for a, b in zip(points, points[1:])):
        return [points]  # off the box: the line as it is
    for a, b in zip(points, points[1:]):
        span = inside_span(a, b)
        if not run:
            run = [a]
        if span is None:
            run.append(b)
            continue
        t0, t1 = span
        if t0 > 0:
            run.append(at(a, b, t0))
        if len(set(run)) >= 2:
            runs.append(run)
        run = [at(a, b, t1), b] if t1 < 1 else []
    if len(set(run)) >= 2:
        runs.append(run)
    return runs


def source_features(spec, defs, number, resolution, counts, walk=False):
    """The map's features from the dumps of one resolution: {definition number: [feature]}."""
    lon0, lat0, lon1, lat1 = spec["box"]
    region = "-R%g/%g/%g/%g" % (lon0, lon1, lat0, lat1)
    res = "-D" + resolution
    features = {i: [] for i in range(len(defs))}
    dumps = {"shore": [region, res, "-W"], "border": [region, res, "-N1"]}
    if spec["rivers"]:
        dumps["river"] = [region, res, "-Ia"]
    for kind, args in dumps.items():
        segs = gmt_segments(args)
        counts[kind] = len(segs)
        if kind == "shore":
            # A small box cuts land masses: its rings close along its edge
            # by the shore lines' own direction.
            segs = join_shore_pieces(segs, spec["box"], walk)
        for header, pts in segs:
            xy = [project(lon, lat) for lon, lat in pts]
            if kind == "shore":
                # Levels 1 and 3 are land (islands in lakes too), 2 and 4 water.
                target = "Land" if level_of(header) % 2 == 1 else "Lake"
                if xy[0] == xy[-1] and len(xy) > 2:
                    xy = xy[:-1]  # a ring closes itself
                if len(set(xy)) < 3:
                    continue  # a piece of the region's edge, no area
                # The unit places a ring's first point within half a world
                # of the view and runs the deltas from there: a ring as wide
                # as a continent starts at its point nearest the middle of
                # its box, so that no view takes it for its copy a world away.
                mx = (min(p[0] for p in xy) + max(p[0] for p in xy)) / 2
                my = (min(p[1] for p in xy) + max(p[1] for p in xy)) / 2
                first = min(range(len(xy)), key=lambda i: ((xy[i][0] - mx) ** 2 + (xy[i][1] - my) ** 2, i))
                xy = xy[first:] + xy[:first]
                features[number[target]].append(dict(rings=[xy]))
            else:
                features[number["River" if kind == "river" else "Border"]].append(dict(points=xy))
    towns = cities(spec["box"], spec["capitals_only"])
    counts["cities"] = len(towns)
    for name, lon, lat in towns:
        features[number["Cities"]].append(dict(name=name, points=[project(lon, lat)]))
    town_names = {t[0] for t in towns}
    for key, definition in (("ports", "Ports"), ("waters", "Water Names")):
        counts[key] = len(spec[key])
        for name, lon, lat in spec[key]:
            # A port of a town of the same name shows its anchor beside the
            # town's mark and name, not the name once more.
            shown = "" if key == "ports" and name in town_names else name
            features[number[definition]].append(dict(name=shown, points=[project(lon, lat)]))
    return features


def search_index(defs, number, name, features):
    """A search index of a definition's features: in the unit's name order,
    each item its name and a copy of its record (what a search reads)."""
    d = defs[number[name]]
    items = [(number[name], f["name"], mb.feature_record(d, f, 1)) for f in features]
    items.sort(key=lambda item: mw.collation_key(item[1]))
    return dict(name=d["name"], second=d["second"], definitions=[number[name]], items=items)


# Marinas: an anchor and a name like the ports, and the texts of a point of
# interest (a telephone block: feature bit 0x0080), which Find shows.
MARINA_DEFINITION = dict(
    kind=1, name="Marinas", second="Harbour services", upper=PORT_SYMBOL, lower=0.0, top=9, bottom=9, extra1=3,
    style=mf.point_style_levels([(PORT_SYMBOL, 0.0, 0, mf.label_appearance(2, 0x04, 12, 0, 15, offset=(7, 0)))],
                                mf.POINT_FEATURE | 0x0080, symbol=2))


def build_map(spec):
    """spec: name, box, resolution (of the finest array; an array may name
    its own), version, third, arrays, rivers; returns (bytes, counts), the
    counts those of the finest resolution's dumps."""
    lon0, lat0, lon1, lat1 = spec["box"]
    defs = definitions(spec["rivers"], spec["town_label"])
    search = spec.get("search")
    first_search_definition = len(defs)
    if search:
        # The scene's street and exit definitions, which the search sections
        # number (its places of interest are not on the demo card); the
        # streets carry house numbers, so their line type is flagged as
        # address-bearing and the unit offers Find Address.
        streets, exits = mss.DEFINITIONS[0], mss.DEFINITIONS[1]
        # Exits are listed by Find too (extra bit 0x01: searchable).
        defs += [dict(streets, style=mss.line_style(mss.RANGED_HEADER, pen_flags=0x0033)), dict(exits, extra1=3)]
    if spec.get("marinas"):
        defs.append(MARINA_DEFINITION)
    if spec["ports"]:
        # A map with ports lists them in Find (extra bit 0x01: searchable).
        ports = next(i for i, d in enumerate(defs) if d["name"] == "Ports")
        defs[ports] = dict(defs[ports], extra1=3)
    number = {d["name"]: i for i, d in enumerate(defs)}
    counts = {}
    by_resolution = {}
    for res in [a.get("resolution", spec["resolution"]) for a in spec["arrays"]] + [spec["resolution"]]:
        if res not in by_resolution:
            by_resolution[res] = source_features(spec, defs, number, res, counts if res == spec["resolution"] else {})
    features = by_resolution[spec["resolution"]]
    for name, lon, lat, telephone in spec.get("marinas", []):
        for fs in by_resolution.values():
            fs[number["Marinas"]].append(dict(name=name, points=[project(lon, lat)], telephone=telephone))
    if spec.get("marinas"):
        counts["marinas"] = len(spec["marinas"])

    sw, ne = project(lon0, lat0), project(lon1, lat1)
    arrays = []
    fine_arrays = []  # after every other array (the road array too)
    for a in spec["arrays"]:
        cells = mb.Cells(sw, ne, a["cols"], a["rows"])
        array_features = by_resolution[a.get("resolution", spec["resolution"])]
        # One pixel at the finest scale the array is drawn at: what the
        # simplification drops cannot be seen there. The finest array keeps
        # every point of the dump.
        tolerance = a["lower"]
        cut = None
        if a.get("cut"):
            (cx0, cy0), (cx1, cy1) = project(*a["cut"][:2]), project(*a["cut"][2:])
            cut = (cx0, cy0, cx1, cy1)
        # Boxes near the demo towns whose shore lines, rivers and borders
        # come from the finer resolution: the array's own are cut along
        # their sides, and the finer dump of each box fills it.
        fine = [tuple(v for p in (project(*b[:2]), project(*b[2:])) for v in p) for b in a.get("fine", [])]
        for n, fs in array_features.items():
            kind = defs[n]["kind"]
            for f in fs:
                if kind == 3:
                    pieces = [simplify(f["rings"][0], tolerance, closed=True)]
                    for box in ([cut] if cut else []) + fine:
                        pieces = [q for piece in pieces if len(piece) >= 3 for q in cut_box(piece, box)]
                    for piece in pieces:
                        if len(piece) >= 3:
                            cells.add_area(n, dict(f, rings=[piece]))
                elif kind == 2:
                    pieces = [simplify(f["points"], tolerance)]
                    for box in ([cut] if cut else []) + fine:
                        pieces = [q for piece in pieces for q in cut_line(piece, box)]
                    for piece in pieces:
                        cells.add_line(n, dict(f, points=piece))
                elif kind == 1:
                    # The regional map names its own towns inside its box.
                    x, y = f["points"][0]
                    if not (cut and cut[0] < x < cut[2] and cut[1] < y < cut[3]):
                        cells.add_point(n, f)
        sub = (number["Sub-blocks"], {number["Cities"]}, 2, 2) if a["sub"] else None
        layers = sorted({(d["top"], 1) for d in defs if d["kind"] in (1, 2, 3)})
        if cut:
            # What the cut leaves out, in an array of its own whose one block
            # is the cut box: a regional map over the box hides the block (its
            # array covers it), and where none is drawn, because its file is
            # missing or refused, the world's own land shows there instead of
            # open water. Its shapes come from this array's resolution dumped
            # over the box widened by FINE_MARGIN (closed along the wider
            # box's edge), so that they overlap the land cut along its sides.
            cbox = a["cut"]
            wider = (cbox[0] - FINE_MARGIN, cbox[1] - FINE_MARGIN, cbox[2] + FINE_MARGIN, cbox[3] + FINE_MARGIN)
            inset_cells = mb.Cells(cut[:2], cut[2:], 1, 1)
            within = source_features(dict(spec, box=wider), defs, number, a.get("resolution", spec["resolution"]),
                                     {}, walk=True)
            for n, fs in within.items():
                for f in fs:
                    if defs[n]["kind"] == 3:
                        inset_cells.add_area(n, dict(f, rings=[simplify(f["rings"][0], tolerance, closed=True)]))
                    elif defs[n]["kind"] == 2:
                        inset_cells.add_line(n, dict(f, points=simplify(f["points"], tolerance)))
                    elif n == number["Cities"]:
                        x, y = f["points"][0]
                        if cut[0] < x < cut[2] and cut[1] < y < cut[3]:
                            inset_cells.add_point(n, f)
            fine_arrays.append(dict(flags=a["flags"], name=INSET_ARRAY, sw=cut[:2], ne=cut[2:], word=1,
                                    upper=a["upper"], preferred=a["preferred"], overzoom=a["overzoom"],
                                    lower=a["lower"], layers=layers, outline=[],
                                    grid=inset_cells.build(defs, 1, None)))
        arrays.append(dict(flags=a["flags"], name=a["name"], sw=sw, ne=ne, word=1, upper=a["upper"],
                           preferred=a["preferred"], overzoom=a["overzoom"], lower=a["lower"], layers=layers,
                           outline=[sw, (ne[0], sw[1]), ne, (sw[0], ne[1]), sw],
                           grid=cells.build(defs, 1, sub)))
        for k, box in enumerate(a.get("fine", [])):
            # Each box's finer shore lines, rivers and borders in an array of
            # their own, drawn at the same scales as this one: its shapes
            # reach a little past the box, over this array's land cut along
            # the box's sides (the arrays are painted one over the other;
            # shapes that met edge to edge would leave a pixel of water). No
            # outline: the map's own stays the map's edge.
            wider = (box[0] - FINE_MARGIN, box[1] - FINE_MARGIN, box[2] + FINE_MARGIN, box[3] + FINE_MARGIN)
            bsw, bne = project(*wider[:2]), project(*wider[2:])
            fine_cells = mb.Cells(bsw, bne, 2, 2)
            within = source_features(dict(spec, box=wider), defs, number, a["fine_resolution"], {}, walk=True)
            for n, fs in within.items():
                for f in fs:
                    if defs[n]["kind"] == 3:
                        fine_cells.add_area(n, f)
                    elif defs[n]["kind"] == 2:
                        fine_cells.add_line(n, f)
            fine_arrays.append(dict(flags=a["flags"], name="%s %d" % (FINE_ARRAY, k + 1), sw=bsw, ne=bne, word=1,
                               upper=a["upper"], preferred=a["preferred"], overzoom=a["overzoom"], lower=a["lower"],
                               layers=layers, outline=[], grid=fine_cells.build(defs, 1, None)))
    indexes = [search_index(defs, number, "Cities", features[number["Cities"]])]
    if spec["ports"]:
        # The index's copy of a port record carries the port's name even
        # where the drawn one leaves it to the town's label.
        ports = [dict(name=name, points=[project(lon, lat)]) for name, lon, lat in spec["ports"]]
        indexes.append(search_index(defs, number, "Ports", ports))
    if spec.get("marinas"):
        indexes.append(search_index(defs, number, "Marinas", features[number["Marinas"]]))
    if search:
        exits = [dict(name=mss.exit_label(e), record=mss.exit_record(e))
                 for h in demo_search(search)["highways"] for e in h["exits"]]
        indexes.append(search_index(defs, number, mss.DEFINITIONS[1]["name"], exits))
        # The street lines by name (line records; the street definition is
        # not one Find lists, the searches by name and nearest read it).
        lines = [dict(name=st["name"], record=mss.street_record(dict(part, name=st["name"])))
                 for st in demo_search(search)["streets"] for part in st["parts"]]
        indexes.append(search_index(defs, number, mss.DEFINITIONS[0]["name"], lines))
    lib = dict(
        version=spec["version"], name=spec["name"], second=spec["second"], third=spec["third"],
        rank=spec["rank"], sw=sw, ne=ne, displays=[(320, 240, 1, 64), (640, 480, 1, 64), (800, 600, 1, 64)],
        bitmaps=BITMAPS, definitions=defs, block_arrays=arrays,
        search=indexes,
        streets=[], places=[], table_b=[], table_c=[],
        notices=mw.packed_u32(1) + struct.pack("<H", 1) + mw.text(spec["notice"]),
    )
    if search:
        data = build_with_roads(lib, search, spec.get("roads", []), first_search_definition, sw, ne, fine_arrays)
        counts["streets"] = len(search["streets"])
        counts["exits"] = sum(len(h["exits"]) for h in search["highways"])
        counts["roads"] = len(spec.get("roads", []))
        counts["street_lines"] = sum(len(st["parts"]) for st in search["streets"])
    else:
        lib["block_arrays"] = arrays + fine_arrays
        data, _ = mw.build(lib)
    counts["areas"] = len(features[number["Land"]]) + len(features[number["Lake"]])
    return data, counts


# ----- highway roads and exits on the map ---------------------------------------------------

# A highway exit's mark, which only maps with highway roads carry, after BITMAPS.
EXIT_BITMAP = dict(name="Exit", width=9, height=9, attr1=4, attr2=4,
                   pixels=[{"1": 1, "2": 2}.get(c, 255) for row in EXIT_MARK for c in row])
EXIT_SYMBOL = len(BITMAPS)
EXIT_MARKS = 1500.0  # exit marks from here down (metres a pixel)
EXIT_LABELS = 400.0  # and their labels from here down
ROAD_COLOUR = 12
ROAD_SCALES = (2000.0, 500.0, 5.0)  # upper, preferred, overzoom (metres a pixel)


def exit_style():
    """Exits drawn with their mark, and their label beside it closer in."""
    return mf.point_style_levels([
        (EXIT_MARKS, EXIT_LABELS, 0, mf.label_appearance(EXIT_SYMBOL, 0, 12, 0, 15)),
        (EXIT_LABELS, 0.0, 0, mf.label_appearance(EXIT_SYMBOL, 0x04, 12, 0, 15, offset=(7, 0)))],
        0x0111, EXIT_SYMBOL)


def build_with_roads(lib, search, roads, first_definition, sw, ne, fine_arrays=()):
    """The regional map's bytes with its search sections, its highways'
    road lines (roads: [(name, [(longitude, latitude)])]) and their exits
    drawn in a searchable overlay block array: the unit names the highway
    near the boat from the nearest road line, and the map cursor finds the
    exits. The highway index refers to the drawn exit records (the first
    build finds where they lie, the second writes their offsets from the
    tail's start; the body before the index does not move)."""
    xy = demo_search(search)
    exit_def = first_definition + 1
    defs = lib["definitions"]
    road_def = len(defs)
    number_of = {s["name"]: n + 1 for n, s in enumerate(mss.sorted_streets(xy))}
    lines = [dict(street=number_of[name], points=[project(*p) for p in points]) for name, points in roads]
    exits = [e for h in xy["highways"] for e in h["exits"]]
    marks = [dict(points=[tuple(e["point"])], record=mss.exit_record(e)) for e in exits]
    # The streets are drawn as the search finds them: each part a line of
    # the street definition carrying the street's name (the map cursor
    # names it), beside the copies the street index refers to.
    street_lines = [dict(points=[tuple(p) for p in part["points"]],
                         record=mss.street_record(dict(part, name=st["name"])))
                    for st in xy["streets"] for part in st["parts"]]
    if lines:
        defs[exit_def] = dict(defs[exit_def], style=exit_style())
        defs.append(dict(mss.ROAD_DEFINITION, upper=ROAD_SCALES[0],
                         style=mss.road_style(ROAD_COLOUR, 3, ROAD_SCALES[0])))
        lib["bitmaps"] = list(lib["bitmaps"]) + [EXIT_BITMAP]
        lib["block_arrays"] = list(lib["block_arrays"]) + [
            mss.road_array({road_def: lines, exit_def: marks, first_definition: street_lines}, defs, sw, ne, "Roads",
                           ROAD_SCALES, (6, 6))]
    lib["block_arrays"] = list(lib["block_arrays"]) + list(fine_arrays)
    lib.update(mss.search_sections(xy, first_definition))
    data, layout = mw.build(lib)
    if not lines:
        return data
    drawn = [data.find(mss.exit_record(e)) for e in exits]
    if not all(0 <= at < layout.body_end for at in drawn):
        raise ValueError("an exit is not drawn in the body")
    for e, at in zip(exits, drawn):
        e["record_offset"] = at - layout.body_end
    lib.update(mss.search_sections(xy, first_definition))
    data, layout = mw.build(lib)
    if [data.find(mss.exit_record(e)) for e in exits] != drawn:
        raise ValueError("the drawn exits moved")
    return data


def rom_file(library):
    """The background-map device's file: a 512-byte directory (0xA5 0x5A,
    count at byte 10, entries of u32 offset, u32 length and u16 code from
    byte 14) naming one file of code 5, the background map, at byte 512."""
    head = bytearray(512)
    head[0:2] = b"\xa5\x5a"
    struct.pack_into("<I", head, 10, 1)
    struct.pack_into("<IIH", head, 14, 512, len(library), 5)
    return bytes(head) + library


REGION_BOX = (8.0, 54.5, 15.5, 57.8)

# Names of the seas and oceans on the world map: (name, longitude, latitude)
# of a point in open water where the name is centred.
WORLD_WATERS = [
    ("North Atlantic Ocean", -40.0, 35.0), ("South Atlantic Ocean", -15.0, -25.0),
    ("North Pacific Ocean", -150.0, 30.0), ("South Pacific Ocean", -120.0, -30.0),
    ("Indian Ocean", 80.0, -20.0), ("Arctic Ocean", 0.0, 82.0), ("Southern Ocean", 90.0, -62.0),
    ("North Sea", 3.0, 56.5), ("Norwegian Sea", 3.0, 68.0), ("Baltic Sea", 19.8, 58.2),
    ("Gulf of Bothnia", 19.8, 61.8), ("Mediterranean Sea", 18.0, 34.5), ("Black Sea", 34.0, 43.2),
    ("Caspian Sea", 50.5, 42.0), ("Red Sea", 38.5, 20.0), ("Arabian Sea", 65.0, 15.0),
    ("Bay of Bengal", 88.0, 15.0), ("South China Sea", 114.0, 14.0), ("Sea of Japan", 135.0, 40.0),
    ("Coral Sea", 155.0, -16.0), ("Tasman Sea", 160.0, -38.0), ("Caribbean Sea", -75.0, 15.0),
    ("Gulf of Mexico", -90.0, 25.0), ("Hudson Bay", -85.0, 60.0), ("Bay of Biscay", -5.0, 45.5),
]

# The regional map's water names and ports (harbour positions).
REGION_WATERS = [
    ("Kattegat", 11.95, 56.45), ("The Sound", 12.72, 55.93), ("Great Belt", 10.95, 55.55),
    ("Baltic Sea", 14.2, 54.9), ("Fehmarn Belt", 11.05, 54.58), ("Køge Bay", 12.35, 55.50),
    ("Aalborg Bay", 10.62, 56.78), ("Hanö Bay", 14.5, 55.75),
]
REGION_PORTS = [
    ("Helsingør", 12.613, 56.036), ("Rødby", 11.350, 54.655),
    ("Gedser", 11.928, 54.575), ("Frederikshavn", 10.545, 57.440), ("Grenå", 10.925, 56.410),
    ("Kalundborg", 11.085, 55.678), ("Aarhus", 10.225, 56.150), ("Korsør", 11.140, 55.330),
    ("Nyborg", 10.800, 55.310), ("Ystad", 13.825, 55.425), ("Trelleborg", 13.155, 55.370),
    ("Malmö", 12.985, 55.615), ("Copenhagen", 12.600, 55.690), ("Varberg", 12.245, 57.105),
    ("Halmstad", 12.850, 56.660), ("Rønne", 14.690, 55.100), ("Køge", 12.197, 55.457),
]

WORLD = dict(rom_directory=True,
    file="BackGroundMap16.sp0", name="BakRom1", second="World background map", third="1001~12~14~2026",
    box=(-180.0, -80.0, 180.0, 84.0), resolution="l", version=6, rivers=False, capitals_only=True,
    # Below every card map: a regional map on the card is listed first and
    # its blocks hide the background map's where it covers them. The world's
    # blocks are far larger than the demo region, so none is hidden: the
    # detail array leaves the region's box empty of land, lakes and borders instead
    # (the regional map fills it), and it starts at the regional map's upper
    # scale. What it leaves out lies in the box's own array (INSET_ARRAY),
    # which the regional map hides where it is drawn: without it (a card
    # without the map, or a map file refused) the world's land fills the box.
    rank=100,
    notice="Coast and borders: GSHHG (LGPL-3.0); cities: libgweather (GPL-2.0+)",
    # Capitals are named wherever their marks show; the seas and oceans of
    # WORLD_WATERS lie outside the regional map's box.
    town_label=TOWN_SYMBOL, ports=[], waters=WORLD_WATERS,
    arrays=[
        # The crude shore lines hold too few points for less than about 6000 m
        # a pixel (2000 mi): drawn closer they show their corners as spikes
        # and saw teeth. The low-resolution ones take over from there.
        dict(name="World overview", resolution="c", flags=0x08 | 0x02 | 0x01, upper=1.0e6, preferred=1.0e5,
             overzoom=2.0e4, lower=6000.0, cols=4, rows=2, sub=False),
        dict(name="World", flags=0x08 | 0x01, upper=6000.0, preferred=4000.0, overzoom=2000.0, lower=2000.0,
             cols=4, rows=2, sub=False),
        dict(name="World detail", flags=0x08 | 0x01, upper=2000.0, preferred=1000.0, overzoom=200.0, lower=0.0,
             cols=8, rows=4, sub=True, cut=REGION_BOX),
    ],
)

def demo_search(search):
    """The regional map's search data in the search scene's form: points
    given as (longitude, latitude) become map metres."""
    def xy(p):
        return list(project(*p))
    streets = [dict(name=st["name"], parts=[dict(p, points=[xy(q) for q in p["points"]]) for p in st["parts"]])
               for st in search["streets"]]
    highways = [dict(name=h["name"], exits=[dict(e, point=xy(e["point"])) for e in h["exits"]])
                for h in search["highways"]]
    return dict(search, streets=streets, highways=highways)


# Streets with house numbers in three towns of the region, and a coast
# highway with exits at three towns (names and numbers of our own; the
# postal codes are the towns' own).
REGION_SEARCH = dict(
    places=[["Helsing\xf8r", "", "", "Denmark"], ["K\xf8ge", "", "", "Denmark"], ["Nyborg", "", "", "Denmark"]],
    place_numbers=[1, 2, 3],
    addresses=[[0, "3000"], [1, "4600"], [2, "5800"]],
    # Texts 0-6 name the exits' services, 7 on the marinas' texts.
    strings=["Food", "Fuel", "Lodging", "Harbour Cafe", "Coast Fuel", "Station Inn", "Services",
             "Marina", "berths", "Yacht harbour", "Fuel dock", "VHF 12", "VHF 16", "Guest harbour"],
    streets=[
        dict(name="Harbour Street", parts=[
            dict(points=[(12.600, 56.0335), (12.612, 56.0345), (12.622, 56.0360)], blocks=[0, 0],
                 ranges=[[1, 2, 1, 58, 2, 58]])]),
        dict(name="Station Road", parts=[
            dict(points=[(12.606, 56.0300), (12.606, 56.0400)], blocks=[0, 0], ranges=[[1, 1, 1, 38, 2, 38]])]),
        dict(name="Church Street", parts=[
            dict(points=[(12.175, 55.4550), (12.195, 55.4580)], blocks=[1, 1], ranges=[[4, 1, 2, 80]])]),
        dict(name="Market Street", parts=[
            dict(points=[(10.795, 55.3110), (10.812, 55.3130)], blocks=[2, 2], ranges=[[1, 1, 1, 48, 2, 48]])]),
        dict(name="Coast Highway", parts=[]),
    ],
    highways=[
        dict(name="Coast Highway", exits=[
            dict(point=(12.160, 55.470), exit="31", second="K\xf8ge", mile=24, order=10, groups=[
                dict(names=[0, 1], value=2, description=6, category=14, items=[3, 4])]),
            dict(point=(12.480, 55.690), exit="", second="Copenhagen", mile=45, order=20, groups=[]),
            dict(point=(12.580, 56.020), exit="47", second="Helsing\xf8r", mile=71, order=30, groups=[
                dict(names=[2], value=1, description=6, category=15, items=[5])]),
        ]),
    ],
)

# Marinas of the region (name, longitude, latitude of the harbour basin) and
# their point-of-interest texts, numbers of REGION_SEARCH's strings (our own
# texts; the berth counts are round figures of our own): "second" stands for
# the second name; the title is the "title" text, the "number" and the
# "after" text; with number -2 the telephone line is the text numbered by
# "value" (a harbour's VHF working channel).
MARINA, BERTHS, YACHT_HARBOUR, FUEL_DOCK, VHF_12, VHF_16, GUEST_HARBOUR = range(7, 14)
REGION_MARINAS = [
    ("Tuborg Havn", 12.5850, 55.7270, dict(second=YACHT_HARBOUR, title=MARINA, number=400, after=BERTHS)),
    ("Skovshoved Havn", 12.5985, 55.7590, dict(second=YACHT_HARBOUR, title=MARINA, number=500, after=BERTHS)),
    ("Rungsted Havn", 12.5560, 55.8840, dict(second=GUEST_HARBOUR, number=-2, value=VHF_12, after=FUEL_DOCK)),
    ("Dragør Havn", 12.6740, 55.5920, dict(second=GUEST_HARBOUR, title=MARINA, number=-1)),
    ("Køge Marina", 12.2010, 55.4490, dict(second=YACHT_HARBOUR, title=MARINA, number=700, after=BERTHS)),
    ("Nordhavn Helsingør", 12.6160, 56.0410, dict(second=GUEST_HARBOUR, number=-2, value=VHF_16)),
    ("Nyborg Lystbådehavn", 10.7980, 55.3130, dict(second=YACHT_HARBOUR, title=MARINA, number=300, after=BERTHS)),
]

# The coast highway's road (longitude, latitude), through its exits.
REGION_ROADS = [
    ("Coast Highway", [(12.100, 55.380), (12.160, 55.470), (12.180, 55.570), (12.480, 55.690), (12.520, 55.850),
                       (12.580, 56.020), (12.600, 56.050)]),
]

# Boxes (west, south, east, north) of the regional map drawn from GSHHG's
# full resolution (package gmt-gshhg-full) at its finest scales.
FINE_BOXES = [(12.05, 55.40, 12.75, 56.10), (10.70, 55.26, 10.90, 55.36)]
FINE_MARGIN = 0.004  # degrees: the finer dump's overlap past each box (about 250 m)
FINE_ARRAY = "Harbour detail"  # the names of their block arrays, numbered
INSET_ARRAY = "Regional box"  # the world map's array of what its detail array cuts out

REGION = dict(
    file="DEMO.MV7", name="Danish Straits", second="Demo regional map", third="Region 2",
    box=REGION_BOX, resolution="i", version=8, rivers=True, capitals_only=False, rank=1000,
    # Towns are named wherever their marks show (from the map's upper scale,
    # 2000 m a pixel, about 700 mi, down).
    town_label=TOWN_SYMBOL, ports=REGION_PORTS, waters=REGION_WATERS, search=REGION_SEARCH, roads=REGION_ROADS,
    marinas=REGION_MARINAS,
    notice="Coast, rivers and borders: GSHHG (LGPL-3.0); cities: libgweather (GPL-2.0+)",
    arrays=[
        dict(name="Regional overview", flags=0x02 | 0x01, upper=2000.0, preferred=500.0, overzoom=100.0,
             lower=200.0, cols=2, rows=2, sub=False),
        # Around the towns whose streets the card holds (Køge, Copenhagen,
        # Helsingør; Nyborg) the full-resolution shore lines.
        dict(name="Regional detail", flags=0x01, upper=200.0, preferred=50.0, overzoom=5.0, lower=0.0,
             cols=6, rows=6, sub=True, fine=FINE_BOXES, fine_resolution="f"),
    ],
)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo")
    os.makedirs(out_dir, exist_ok=True)
    lines = ["# Demo maps (written by tools/maps/make_demo_maps.py): file, box, resolution, counts"]
    for spec in (WORLD, REGION):
        data, counts = build_map(spec)
        if spec.get("rom_directory"):
            data = rom_file(data)
        path = os.path.join(out_dir, spec["file"])
        with open(path, "wb") as f:
            f.write(data)
        if spec.get("rom_directory"):
            # The sonar's built-in chart rides in the same file (code 2000).
            subprocess.run(["/usr/bin/python3", os.path.join(SONARLOG, "make_sonar_log.py"), "--rom", path,
                            DEMO_SONAR_CHART], check=True, stdout=subprocess.DEVNULL)
        fields = [spec["file"], "box=%g/%g/%g/%g" % spec["box"], "resolution=" + spec["resolution"],
                  "rivers=%d" % spec["rivers"], "capitals_only=%d" % spec["capitals_only"], "name=" + spec["name"]]
        fields.append("resolutions=" + ",".join(a.get("resolution", spec["resolution"]) for a in spec["arrays"]))
        fields += ["%s=%d" % kv for kv in sorted(counts.items())]
        cuts = [a["cut"] for a in spec["arrays"] if a.get("cut")]
        if cuts:
            fields.append("cut=%g/%g/%g/%g" % cuts[0])
            fields.append("inset_margin=%g" % FINE_MARGIN)
        for a in spec["arrays"]:
            if a.get("fine"):
                fields.append("fine=%s:%s:%g" % (";".join("%g/%g/%g/%g" % b for b in a["fine"]), a["fine_resolution"],
                                                 FINE_MARGIN))
        lines.append("\t".join(fields))
        print("%s: %d bytes, %s" % (spec["file"], len(data), counts))
    with open(os.path.join(out_dir, "demo.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
