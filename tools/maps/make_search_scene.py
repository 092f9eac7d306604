#!/usr/bin/env python3
"""Writes the street, address, intersection and highway-exit search scene.

    tools/maps/make_search_scene.py [output folder]   (default tests/search/fixtures)
    tools/maps/make_search_scene.py --names N file    (a library of N street names, for benchmarks)
    tools/maps/make_search_scene.py --places N file [scene.json]
        (a library of N places of interest along the world's shores and
        their twins, for benchmarks and volume tests; with its plain data
        as a scene for tools/maps/search_oracle.py)

The scene is kept as JSON (search_scene.json, written from SCENE below): two
version-8 libraries of an invented bay at 10-11 N, 20-21 E that share street
and highway names. Each library lists its places (the city index, sorted),
its address blocks (place and postal code), its string table, its streets
(name-index entries, each with street parts: points in map metres, the
left/right address block, house-number ranges and an optional own name)
and its highways (name entry and exits with mile marker, order value, texts
and service groups). The builder turns each into an MV7 library with
tools/maps/mv7_writer.py: the street parts and exits are tail records that
only the indexes reach. tools/maps/search_oracle.py answers the searches
over the same JSON.

Places of interest ("Marinas", category "Harbour services"): per library a
list of [name, [x, y]] behind a search index sorted by name; their point
records (definition 2: own name and position) are tail records too. They
hold two equal names 1 m apart, two names 1 m apart that differ only in
case, a run of 40 equal names at different places, a name both libraries
carry at the same place, and plain names.

The shore library (--places, places_library): places of interest ("Marinas")
along GSHHG's low-resolution shore lines (see shore_points and
shore_place_list for the rule), a tenth of them one name, some equal names
1 m apart and names differing only in case.

Road lines (SCENE_ROADS, "roads" in the JSON): per library, lines in a
searchable overlay block array whose street value is the name number of
the highway they carry (or of a plain street); the unit names the highway
near a position from the nearest of them.

Street parts: line records of definition 0 ("Streets", fields: own name,
points with ranges, left and right address block); a range is
[type, covered steps, values...] (types 4 to 7 two values F and W, the
others left first, left span, right first, right span) and the ranges of a
part follow each other from its first step. Exits: point records of
definition 1 ("Highway exits").
"""

import json
import math
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_fixtures as mf  # noqa: E402
import mv7_blocks as mb  # noqa: E402
import mv7_writer as mw  # noqa: E402

ORDINAL_MARK = "\x02"


def ordinal(n):
    suffix = "th" if 10 <= n % 100 <= 20 else {1: "st", 2: "nd", 3: "rd"}.get(n % 10, "th")
    return "%d%s%s" % (n, ORDINAL_MARK, suffix)


def m(lat, lon):
    x, y = mf.merc(lat, lon)
    return [x, y]


def scene():
    """The scene as plain data (what search_scene.json holds)."""
    # Library A: the harbour town; B: the hill town beside it.
    grid = []
    for k in range(501):
        lat = 10.30 + 0.0004 * (k // 25)
        lon = 20.30 + 0.0008 * (k % 25)
        grid.append(dict(points=[m(lat, lon), m(lat, lon + 0.0005)], blocks=[0, 0], ranges=[[8, 1, 1, 0, 1, 0]]))
    harbour_y = 10.50

    def poi(name, lat, lon, east_m=0):
        x, y = m(lat, lon)
        return [name, [x + east_m, y]]

    plain = ["Anchor Bay", "Boat House", "Crane Wharf", "Fish Market", "Gull Rock", "Jetty Bar", "Keel Yard",
             "Lighthouse", "Net Loft", "Oyster Bed", "Quay Shop", "Rope Walk", "Sail Loft", "Tide Mill",
             "Yacht Club"]
    pois_a = [poi(n, 10.46 + 0.011 * k, 20.45 + 0.007 * k) for k, n in enumerate(plain)]
    pois_a += [poi("Pier Cafe", 10.505, 20.505), poi("Pier Cafe", 10.505, 20.505, 1),
               poi("Dock Store", 10.495, 20.515), poi("DOCK STORE", 10.495, 20.515, 1),
               poi("Ferry Pier", 10.52, 20.48)]
    pois_a += [poi("Harbour Light", 10.40 + 0.003 * k, 20.60) for k in range(40)]
    pois_b = [poi("Ferry Pier", 10.52, 20.48), poi("Harbour Light", 10.80, 20.80), poi("Zephyr Point", 10.75, 20.70)]
    a = dict(
        # Libraries are listed by rank, highest first: A before B.
        file="search_a.mv7", name="Search Bay A", rank=600, pois=pois_a,
        places=[["", "", "", ""], ["Ashby", "Ash County", "NL", "Northland"],
                ["Bexley", "", "NL", "Northland"], ["Corby", "", "SL", "Southland"]],
        place_numbers=[0, 1001, 1002, 1003],
        addresses=[[1, "2134"], [2, "30110"], [3, "40220"]],
        strings=["Food", "Fuel", "Lodging", "I- 5", "Burger Barn", "Gas Stop", "Harbour Inn", "Services"],
        streets=[
            dict(name="Harbour Rd", parts=[
                # West to east; left (north) Ashby, right (south) Bexley;
                # one shared run 100 to 198 (left even, right odd).
                dict(points=[m(harbour_y, 20.50), m(harbour_y, 20.52), m(harbour_y, 20.54)], blocks=[0, 1],
                     ranges=[[4, 2, 100, 98]]),
            ]),
            dict(name="Mill Ln", parts=[
                # North to south across Harbour Rd (vertical across horizontal).
                dict(points=[m(10.52, 20.51), m(10.48, 20.51)], blocks=[0, 0], ranges=[[1, 1, 1, 10, 2, 10]]),
                # A zigzag in two parts that crosses Main St twice.
                dict(points=[m(10.56, 20.50), m(10.54, 20.51)], blocks=[2, 2], ranges=[]),
                dict(points=[m(10.54, 20.51), m(10.56, 20.52)], blocks=[2, 2], ranges=[]),
            ]),
            dict(name="Main St", parts=[
                dict(points=[m(10.55, 20.49), m(10.55, 20.53)], blocks=[2, 2], ranges=[[1, 1, 1, 98, 2, 98]]),
            ]),
            dict(name="Quay St", parts=[
                # Along Harbour Rd, on the same line: collinear, never a crossing.
                dict(points=[m(harbour_y, 20.53), m(harbour_y, 20.56)], blocks=[1, 1], ranges=[]),
            ]),
            dict(name="Empty Way", parts=[dict(points=[], blocks=[0, 0], ranges=[])]),
            dict(name="Overlap Rd", parts=[
                # Two parts over the same line with one range: one address.
                dict(points=[m(10.45, 20.50), m(10.45, 20.52)], blocks=[0, 0], ranges=[[1, 1, 1, 20, 2, 20]]),
                dict(points=[m(10.45, 20.50), m(10.45, 20.52)], blocks=[0, 0], ranges=[[1, 1, 1, 20, 2, 20]]),
            ]),
            dict(name="Grid Ave", parts=grid),
            dict(name="Eden Rd", parts=[]),
            dict(name="\xc9den Rd", parts=[]),
            dict(name="Coast Hwy", parts=[]),
            dict(name="Ridge Hwy", parts=[]),
        ] + [dict(name=ordinal(n), parts=[]) for n in range(1, 43)],
        highways=[
            dict(name="Coast Hwy", exits=[
                dict(point=m(10.40, 20.40), exit="1", second="Shore", mile=5, order=10, groups=[
                    dict(names=[0, 3], value=2, description=7, category=14, items=[4, 6])]),
                dict(point=m(10.42, 20.44), exit="", second="", mile=12, order=20, groups=[]),
                dict(point=m(10.44, 20.48), exit="3B", second="Town", mile=20, order=30, groups=[
                    dict(names=[1], value=1, description=7, category=15, items=[5])]),
            ]),
            dict(name="Ridge Hwy", exits=[
                dict(point=m(10.60, 20.60), exit="9", second="", mile=40, order=5, groups=[])]),
        ],
    )
    b = dict(
        file="search_b.mv7", name="Search Bay B", rank=500, pois=pois_b,
        places=[["Ashby", "Ash County", "NL", "Northland"], ["Dunmore", "", "NL", "Northland"]],
        place_numbers=[1001, 1004],
        addresses=[[0, "2134"], [1, "50330"]],
        strings=["Fuel"],
        streets=[
            dict(name="Harbour Rd", parts=[
                dict(points=[m(10.70, 20.50), m(10.70, 20.54)], blocks=[1, 1], ranges=[[1, 1, 1, 98, 2, 98]])]),
            dict(name="Main St", parts=[
                dict(points=[m(10.72, 20.49), m(10.72, 20.53)], blocks=[1, 1], ranges=[])]),
            dict(name="Coast Hwy", parts=[]),
            dict(name="Zeal Ct", parts=[]),
        ],
        highways=[
            dict(name="Coast Hwy", exits=[
                dict(point=m(10.42, 20.44), exit="", second="", mile=12, order=20, groups=[]),
                dict(point=m(10.46, 20.52), exit="4", second="Hill", mile=28, order=40, groups=[])]),
        ],
    )
    return dict(libraries=[a, b])


def edge_scene():
    """A second scene (search_edges.json) of three libraries south of the
    first one, for what the first does not hold:

    - "BakRom1", the built-in background map (block-array flag 0x08), with
      street names and a highway index of its own: its highways are searched
      only while no other loaded library declares highways;
    - "Search Edge" (version 8): two streets that cross twelve times, one
      part of the first across each part of the second; a street with a gap
      step (a zero step lifts the pen, so the step after it is no line) and
      a street that crosses it once in the gap and once on the line; and a
      highway named "I- 5" whose services name "I- 5" and "I- " in the
      string table;
    - "Search Old" (version 7): name entries with a detail text and a kind
      byte, and references of three packed numbers; no highway index.
    """
    def across(k):
        lon = 20.201 + 0.005 * k
        return dict(points=[m(10.21, lon), m(10.19, lon + 0.002)], blocks=[0, 0], ranges=[])

    gap_line = [m(10.15, 20.20), m(10.15, 20.21), m(10.15, 20.21), m(10.15, 20.23), m(10.15, 20.24)]
    world = dict(
        file="search_world.mv7", name="BakRom1", third="1001~1~15~2026", background=True, rank=100,
        places=[["Worldly", "", "", ""]], place_numbers=[1], addresses=[[0, "9000"]], strings=["Rest Area"],
        streets=[dict(name="Cape Hwy", parts=[]), dict(name="Shore Hwy", parts=[]),
                 dict(name="World Rd", parts=[dict(points=[m(10.05, 20.20), m(10.05, 20.30)], blocks=[0, 0],
                                                   ranges=[[1, 1, 1, 98, 2, 98]])])],
        highways=[
            dict(name="Shore Hwy", exits=[dict(point=m(10.02, 20.10), exit="1", second="", mile=3, order=1,
                                               groups=[])]),
            dict(name="Cape Hwy", exits=[
                dict(point=m(10.00, 20.00), exit="", second="Cape", mile=1, order=1, groups=[
                    dict(names=[0], value=3, description=0, category=2, items=[])]),
                dict(point=m(10.01, 20.05), exit="2", second="", mile=4, order=2, groups=[])]),
        ],
    )
    edge = dict(
        file="search_edge.mv7", name="Search Edge", rank=600,
        places=[["Eastport", "", "EL", "Eastland"], ["Westport", "", "EL", "Eastland"]], place_numbers=[2001, 2002],
        addresses=[[0, "6100"], [1, "6200"]],
        strings=["I- 5", "I- ", "I-5", "i- 5", "Fuel", "I"],
        streets=[
            dict(name="Long Rd", parts=[dict(points=[m(10.20, 20.19), m(10.20, 20.27)], blocks=[0, 0], ranges=[])]),
            dict(name="Zig Rd", parts=[across(k) for k in range(12)]),
            # Left Eastport 1 to 99, right Westport 2 to 100, over all four
            # steps (the zero step and the gap step count).
            dict(name="Gap Ln", parts=[dict(points=gap_line, blocks=[0, 1], ranges=[[1, 4, 1, 98, 2, 98]])]),
            dict(name="Cut Rd", parts=[
                dict(points=[m(10.16, 20.22), m(10.14, 20.22)], blocks=[1, 1], ranges=[]),
                dict(points=[m(10.16, 20.235), m(10.14, 20.235)], blocks=[1, 1], ranges=[])]),
            dict(name="I- 5", parts=[]),
        ],
        highways=[
            dict(name="I- 5", exits=[
                dict(point=m(10.25, 20.25), exit="7", second="North", mile=70, order=7, groups=[
                    dict(names=[0, 5], value=1, description=1, category=3, items=[0, 2, 3, 4])]),
                dict(point=m(10.26, 20.26), exit="", second="", mile=75, order=8, groups=[
                    dict(names=[2], value=0, description=0, category=3, items=[1])])]),
        ],
    )
    old = dict(
        file="search_old.mv7", name="Search Old", version=7, rank=500,
        places=[["Oldham", "", "OL", "Oldland"]], place_numbers=[3001], addresses=[[0, "7001"]], strings=[],
        streets=[
            dict(name="Oak St", detail="North", kind=0x31, parts=[
                dict(points=[m(10.12, 20.20), m(10.12, 20.22)], blocks=[0, 0], ranges=[[1, 1, 1, 48, 2, 48]])]),
            dict(name="Pine Rd", detail="", kind=0x02, parts=[
                dict(points=[m(10.13, 20.21), m(10.11, 20.21)], blocks=[0, 0], ranges=[])]),
            dict(name="Ash Ct", detail="West", kind=0x45, parts=[]),
        ],
        highways=[],
    )
    return dict(libraries=[world, edge, old])


STREET_HEADER = mw.framed(0x0001, 0x0010, struct.pack("<H", 1))
RANGED_HEADER = mw.framed(0x0021, 0x0010, struct.pack("<H", 1))


def line_style(header, pen_flags=0x0013):
    """A street's line style; pen flag 0x20 marks streets that carry
    addresses (a library with such a line type offers the address search)."""
    pen = mw.framed(pen_flags, 0x0013, b"\x00" + struct.pack("<H", 2) + b"\x01")
    entry = mw.framed(0x000D, 0x000D, mw.fixed24_8(5000.0) + b"\x00" + pen)
    # Feature fields: own name (0x01), points (0x20), two address blocks (0x80).
    return mw.framed(0x00A1, 0x0038, b"\x00" + struct.pack("<H", 0) + mw.packed_u32(1) + entry + header)


DEFINITIONS = [
    dict(kind=2, name="Streets", second="Roads", upper=5000.0, lower=0.0, top=5, bottom=5, passes=1, extra1=0x06,
         style=line_style(RANGED_HEADER)),
    dict(kind=1, name="Highway exits", second="Roads", upper=5000.0, lower=0.0, top=8, bottom=8, passes=1,
         extra1=0x02, style=mf.point_style_levels([(5000.0, 0.0, 0, mf.label_appearance(0, 0x01, 12, 1, 2))],
                                                  0x0111, 0)),
    dict(kind=1, name="Marinas", second="Harbour services", upper=5000.0, lower=0.0, top=9, bottom=9, passes=1,
         extra1=0x02, style=mf.point_style_levels([(5000.0, 0.0, 0, mf.label_appearance(0, 0x01, 12, 1, 2))],
                                                  0x0011, 0)),
]
POI_DEFINITION = 2


packed_i32 = mw.packed_i32


def shape(r):
    kind, covered, values = r[0], r[1], r[2:]
    head = bytes([kind << 4 | covered]) if covered < 15 else bytes([kind << 4 | 15, covered])
    return head + b"".join(packed_i32(v) for v in values)


def street_record(part):
    """A street part: own name, points (first absolute, then steps of
    metres) with the ranges read at the points where they start, and the
    left and right address block."""
    pts = part["points"]
    out = bytearray(mw.text(part.get("name", "")))
    out += mw.packed_u32(len(pts))
    ranges = list(part["ranges"]) or [[0, max(len(pts) - 1, 1)]]
    if pts:
        out += mw.position(*pts[0]) + shape(ranges[0])
        left, k = ranges[0][1], 0
        for i in range(1, len(pts)):
            out += mb.packed_i16(pts[i][0] - pts[i - 1][0]) + mb.packed_i16(pts[i][1] - pts[i - 1][1])
            if i + 1 < len(pts):
                left -= 1
                if left == 0:
                    k += 1
                    out += shape(ranges[k])
                    left = ranges[k][1]
    out += mw.packed_u32(part["blocks"][0]) + mw.packed_u32(part["blocks"][1])
    return bytes(out)


def exit_label(e):
    """The name the unit gives an exit: "Exit " and its number, else "Mile " and its mile."""
    return "Exit " + e["exit"] if e["exit"] else "Mile %d" % e["mile"]


def exit_record(e):
    """An exit: empty label, its position, the exit block."""
    out = bytearray(mw.text("") + mw.position(*e["point"]))
    out += mw.text(e["exit"]) + mw.text(e["second"]) + mw.packed_u32(e["mile"]) + mw.packed_u32(e["order"])
    out += mw.packed_u32(len(e["groups"]))
    for g in e["groups"]:
        out += mw.packed_u32(len(g["names"])) + b"".join(mw.packed_u32(n) for n in g["names"])
        out += struct.pack("<b", g["value"]) + mw.packed_u32(g["description"])
        out += mw.packed_u32(len(g["items"])) + b"".join(mw.packed_u32(n) for n in g["items"])
        out += mw.packed_u32(g["category"])
    return bytes(out)


def place_offsets(places):
    offsets, at = [], 0
    for texts in places:
        offsets.append(at)
        at += sum(len(mw.text(t)) for t in texts) + 3
    return offsets


def sorted_streets(library):
    """Name-index order: name, then detail, then the kind byte (libraries
    before version 8 carry the last two; later ones leave them empty)."""
    return sorted(library["streets"], key=lambda s: (mw.collation_key(s["name"]),
                                                     mw.collation_key(s.get("detail", "")), s.get("kind", 0)))


def search_sections(library, first_definition, version=8):
    """The library fields that carry the scene library's search data, its
    street and exit definitions numbered from first_definition (they are
    DEFINITIONS, to be placed there). Before version 8 a name entry holds
    its detail text and kind byte after the name, and a reference is three
    packed numbers (definition, offset, one unused)."""
    street_def, exit_def = first_definition, first_definition + 1
    offsets = place_offsets(library["places"])
    tail = []
    at = 0

    def put(rec):
        nonlocal at
        tail.append(rec)
        at += len(rec)
        return at - len(rec)

    entries = [b"\x01"]  # slot 0 is no entry
    number_of = {}
    for n, street in enumerate(sorted_streets(library)):
        refs = bytearray()
        for part in street["parts"]:
            offset = put(street_record(part))
            left = offsets[library["addresses"][part["blocks"][0]][0]]
            right = offsets[library["addresses"][part["blocks"][1]][0]]
            refs += mw.packed_u32(street_def) + mw.packed_u32(offset)
            if version < 8:
                refs += mw.packed_u32(0)
            else:
                refs += struct.pack("<i", left) if left == right else struct.pack("<iii", -1, left, right)
        key = mw.text(street["name"])
        if version < 8:
            key += mw.text(street.get("detail", "")) + bytes([street.get("kind", 0)])
        entries.append(key + mw.packed_u32(len(street["parts"])) + bytes(refs))
        number_of[street["name"]] = n + 1
    highways = []
    for h in sorted(library["highways"], key=lambda h: mw.collation_key(h["name"])):
        rec = bytearray(mw.packed_u32(number_of[h["name"]]) + mw.packed_u32(len(h["exits"])))
        for e in h["exits"]:
            # An exit drawn in a block array is referred to where it is drawn
            # ("record_offset", from the tail's start); the others are tail records.
            drawn = e.get("record_offset")
            rec += struct.pack("<iHH", put(exit_record(e)) if drawn is None else drawn, 0, exit_def)
        highways.append(bytes(rec))
    return dict(streets=entries, tail_records=tail, highways=highways, table_b=[], table_b_texts=library["strings"],
                places=[(tuple(p), n) for p, n in zip(library["places"], library["place_numbers"])],
                addresses=[(p, 0) for p, _ in library["addresses"]],
                postal_codes=[c for _, c in library["addresses"]])


# ----- road lines ------------------------------------------------------------------------

# The roads that carry the scene's highways, as lines of a searchable block
# array (flags 0x01, source 2, an overlay), each holding its highway's name
# number as its street value: the unit names the highway near a position
# from the nearest of them. Per library: (name-index name, points as
# (latitude, longitude)). Each library's lines run through its own exits;
# Ridge Hwy's runs far west of its one exit, and "Zeal Ct" is a road line
# whose name no highway carries.
SCENE_ROADS = {
    "search_a.mv7": [("Coast Hwy", [(10.38, 20.36), (10.40, 20.40), (10.42, 20.44), (10.44, 20.48)]),
                     ("Ridge Hwy", [(10.60, 20.30), (10.60, 20.60), (10.64, 20.70)])],
    "search_b.mv7": [("Coast Hwy", [(10.42, 20.44), (10.46, 20.52), (10.48, 20.58)]),
                     ("Zeal Ct", [(10.90, 20.90), (10.90, 20.96)])],
}


def add_roads(data):
    """Puts each library's road lines (map metres) into the scene's data."""
    for library in data["libraries"]:
        library["roads"] = [dict(name=name, points=[m(*p) for p in points])
                            for name, points in SCENE_ROADS.get(library["file"], [])]


def road_style(colour, width, upper):
    """A road line's style: its street value (0x0002) and its points (0x0020),
    one level of detail up to `upper` metres a pixel, a pen of `width`
    pixels in `colour`."""
    pen = mw.framed(0x0013, 0x0013, b"\x00" + struct.pack("<H", width) + bytes([colour]))
    entry = mw.framed(0x000D, 0x000D, mw.fixed24_8(upper) + b"\x00" + pen)
    header = mw.framed(0x0001, 0x0010, struct.pack("<H", 0))
    return mw.framed(0x0022, 0x0038, b"\x00" + struct.pack("<H", 0) + mw.packed_u32(1) + entry + header)


# extra1 0x06: found by queries at a point and by the nearest-line search.
ROAD_DEFINITION = dict(kind=2, name="Highways", second="Roads", upper=5000.0, lower=0.0, top=6, bottom=6, passes=1,
                       extra1=0x06, style=road_style(1, 3, 5000.0))


def road_features(library):
    """The library's road lines as features whose street value is the name
    number of their name (its 1-based place in the sorted name index)."""
    number_of = {s["name"]: n + 1 for n, s in enumerate(sorted_streets(library))}
    return [dict(street=number_of[r["name"]], points=[tuple(p) for p in r["points"]])
            for r in library.get("roads", [])]


def road_array(features, definitions, sw, ne, name, scales, cells=(4, 4)):
    """The searchable overlay block array (source 2) that holds features
    ({definition number: [feature]}: road lines, and points drawn with
    them); scales = (upper, preferred, overzoom) in metres a pixel."""
    grid = mb.Cells(sw, ne, *cells)
    for n, fs in features.items():
        for f in fs:
            (grid.add_line if definitions[n]["kind"] == 2 else grid.add_point)(n, f)
    upper, preferred, overzoom = scales
    return dict(flags=0x01, source=2, overlay=1, name=name, sw=sw, ne=ne, word=1, upper=upper, preferred=preferred,
                overzoom=overzoom, lower=0.0, layers=sorted({(definitions[n]["top"], 1) for n in features}),
                outline=[sw, (ne[0], sw[1]), ne, (sw[0], ne[1]), sw], grid=grid.build(definitions, 1))


def add_road_array(lib, library):
    """Gives the built library (lib) the scene library's road lines."""
    roads = road_features(library)
    if not roads:
        return
    lib["definitions"] = list(lib["definitions"]) + [ROAD_DEFINITION]
    lib["block_arrays"] = list(lib["block_arrays"]) + [
        road_array({len(lib["definitions"]) - 1: roads}, lib["definitions"], tuple(mf.SW), tuple(mf.NE), "Roads",
                   (5000.0, 100.0, 0.5))]


def build_library(library):
    """The library's bytes."""
    version = library.get("version", 8)
    lib = mf.scene(version)
    background = mf.scene(version)["block_arrays"][:1]
    background[0]["flags"] = 0x08 | 0x01
    lib.update(name=library["name"], rank=library["rank"], definitions=DEFINITIONS,
               block_arrays=background if library.get("background") else [], search=[], table_c=[], bitmaps=[])
    if "third" in library:
        lib["third"] = library["third"]
    lib.update(search_sections(library, 0, version))
    pois = sorted(library.get("pois", []), key=lambda p: mw.collation_key(p[0]))
    if pois:
        d = DEFINITIONS[POI_DEFINITION]
        lib["search"] = [dict(name=d["name"], second=d["second"], definitions=[POI_DEFINITION],
                              items=[(POI_DEFINITION, name, mb.feature_record(d, dict(name=name, points=[xy]), 1))
                                     for name, xy in pois])]
    add_road_array(lib, library)
    data, _ = mw.build(lib)
    return data


WORDS = ["Alder", "Birch", "Cedar", "Dock", "Elm", "Ferry", "Grove", "Harbour", "Inlet", "Jetty", "Keel", "Lark",
         "Mill", "North", "Oak", "Pier", "Quay", "Reed", "Sand", "Tide", "Upper", "Vale", "Wharf", "Yard"]


def names_library(n):
    """A library of n street names (no street parts): two words and a number."""
    streets = [dict(name="%s %s %d" % (WORDS[k % 24], WORDS[(k // 24) % 24], k), parts=[]) for k in range(n)]
    library = dict(name="Street names", rank=400, places=[["Bench", "", "", ""]], place_numbers=[1],
                   addresses=[[0, "1000"]], strings=[], streets=streets, highways=[])
    return build_library(library)


def shore_pieces():
    """GSHHG's low-resolution shore lines of land against sea (level 1) as
    `gmt coast -Dl -W1 -M` lists them (packages gmt, gmt-gshhg-low): a list
    of pieces of (lon, lat), in GMT's order."""
    with tempfile.TemporaryDirectory() as scratch:  # gmt leaves its gmt.history where it runs
        out = subprocess.run(["gmt", "coast", "-R-180/180/-80/84", "-Dl", "-W1", "-M"], cwd=scratch, check=True,
                             capture_output=True, text=True).stdout
    pieces = []
    for line in out.splitlines():
        if line.startswith(">"):
            pieces.append([])
        elif line.strip() and pieces:
            pieces[-1].append(tuple(float(v) for v in line.split()[:2]))
    return [p for p in pieces if len(p) >= 2]


def wet(points):
    """Which of the (lon, lat) points lie in water by GSHHG's low-resolution
    land (`gmt select -Dl -Nk/s`: wet kept, dry skipped)."""
    text = "".join("%.7f\t%.7f\t%d\n" % (lon, lat, k) for k, (lon, lat) in enumerate(points))
    with tempfile.TemporaryDirectory() as scratch:
        out = subprocess.run(["gmt", "select", "-Dl", "-Nk/s", "-fg"], cwd=scratch, check=True, input=text,
                             capture_output=True, text=True).stdout
    kept = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and not line.startswith(">"):
            kept.add(int(fields[2]))
    return kept


SHORE_OFFSET = 200.0  # metres off the shore line, toward the sea
PLACE_RUN_NAME = "Harbour Light"


def shore_points(count):
    """`count` points along the shore lines, evenly spaced by length: the
    pieces are walked in GMT's order and measured on the unit's sphere
    (lengths of steps by the local flat-earth rule), and a point is taken at
    every (k + 1/2) / count of the whole length. Each point is moved
    SHORE_OFFSET metres square off its step: to the right of the step's
    direction when that lies in water, else to the left (wet or dry, the
    left then). Returns (lon, lat) pairs."""
    pieces = shore_pieces()
    r = mf.R

    def step_metres(a, b):
        c = math.cos(math.radians((a[1] + b[1]) / 2))
        return math.radians(b[0] - a[0]) * r * c, math.radians(b[1] - a[1]) * r

    steps = [(a, b) + step_metres(a, b) for piece in pieces for a, b in zip(piece, piece[1:])]
    total = sum(math.hypot(dx, dy) for _, _, dx, dy in steps)
    spacing = total / count
    on_line = []
    walked = 0.0
    k = 0
    for a, b, dx, dy in steps:
        length = math.hypot(dx, dy)
        while k < count and (k + 0.5) * spacing <= walked + length:
            t = ((k + 0.5) * spacing - walked) / length if length else 0.0
            lon, lat = a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])
            ux, uy = dx / length, dy / length
            on_line.append((lon, lat, uy, -ux))  # (uy, -ux): the right of the direction
            k += 1
        walked += length
    while len(on_line) < count:  # rounding at the very end
        on_line.append(on_line[-1])

    def moved(p, side):
        lon, lat, nx, ny = p
        c = math.cos(math.radians(lat))
        return (lon + math.degrees(side * SHORE_OFFSET * nx / (r * c)), lat + math.degrees(side * SHORE_OFFSET * ny / r))

    right = [moved(p, 1) for p in on_line]
    sea = wet(right)
    return [right[k] if k in sea else moved(p, -1) for k, p in enumerate(on_line)]


def shore_place_list(n):
    """The places of interest of the shore library, as [name, [x, y]] in map
    metres: n shore points and 2 * (n // 1000) twins. Shore point k is named
    PLACE_RUN_NAME when k is a multiple of 10 (a run of n / 10 equal names
    over the whole world), else "<word> <word> <k>" from WORDS. Each shore
    point k with k % 1000 == 1 has a twin of exactly its name 1 m east, and
    each one with k % 1000 == 3 a twin 1 m east whose name is the same in
    capitals."""
    points = shore_points(n)
    out = []
    for k, (lon, lat) in enumerate(points):
        name = PLACE_RUN_NAME if k % 10 == 0 else "%s %s %d" % (WORDS[k % 24], WORDS[(k // 24) % 24], k)
        x, y = mf.merc(lat, lon)
        out.append([name, [x, y]])
        if k % 1000 == 1:
            out.append([name, [x + 1, y]])
        elif k % 1000 == 3:
            out.append([name.upper(), [x + 1, y]])
    return out


def places_library(n):
    """The shore library (a scene library, see shore_place_list) of n shore places and their twins."""
    return dict(file="places.mv7", name="Places", rank=400, places=[["Bench", "", "", ""]], place_numbers=[1],
                addresses=[[0, "1000"]], strings=[], streets=[], highways=[], pois=shore_place_list(n))


def main():
    if len(sys.argv) in (4, 5) and sys.argv[1] == "--places":
        library = places_library(int(sys.argv[2]))
        with open(sys.argv[3], "wb") as f:
            f.write(build_library(library))
        if len(sys.argv) == 5:
            with open(sys.argv[4], "w", encoding="utf-8") as f:
                json.dump(dict(libraries=[library]), f, separators=(",", ":"), ensure_ascii=True)
                f.write("\n")
        return
    if len(sys.argv) == 4 and sys.argv[1] == "--names":
        with open(sys.argv[3], "wb") as f:
            f.write(names_library(int(sys.argv[2])))
        return
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "search", "fixtures")
    os.makedirs(out, exist_ok=True)
    data = scene()
    add_roads(data)
    with open(os.path.join(out, "search_scene.json"), "w", encoding="utf-8") as f:
        json.dump(data, f, separators=(",", ":"), ensure_ascii=True)
        f.write("\n")
    edges = edge_scene()
    with open(os.path.join(out, "search_edges.json"), "w", encoding="utf-8") as f:
        json.dump(edges, f, separators=(",", ":"), ensure_ascii=True)
        f.write("\n")
    for library in data["libraries"] + edges["libraries"]:
        with open(os.path.join(out, library["file"]), "wb") as f:
            f.write(build_library(library))


if __name__ == "__main__":
    main()
