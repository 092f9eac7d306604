#!/usr/bin/env python3
"""Writes the map library of the query and search tests and its scene.

    tools/maps/make_query_scene.py [output folder]   (default tests/maps/fixtures/query)

Writes `query_scene.mv7` (version 7) and `query_scene.txt`, one line per
feature the tests look for: kind, name, latitude, longitude, Mercator y and x
(whole metres of the unit's sphere) and the value the tests expect.

The scene (invented, about 10-11 N, 20-21 E): towns at known distances from
the centre (10.5 N, 20.5 E), two of them sharing a name prefix; a lake with an
island park inside it; three streets named through the street-name table (a
prefix and suffix code, a plain one and one whose prefix code lies outside
the table, and one across the lake with an address range); a search index of
the towns; two depth contours (10 m and 20 m) north of the lake in the
compact geometry form and two lines of the same values in the framed form
far east of them; and a highway exit. One searchable block array (flags 0x11, source 2) holds all of
it in a 16 x 16 grid; towns sit in a sub-block grid of their cell.
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mv7_writer as mw  # noqa: E402
import mv7_blocks as mb  # noqa: E402
import make_fixtures as mf  # noqa: E402

CENTRE = (10.5, 20.5)
NM = 1852.0
EARTH = 6378137.0  # for placing towns at a distance (the tests measure with GeodSolve)


def offset(lat, lon, north_nm, east_nm):
    """A point about north_nm, east_nm from (lat, lon) on a sphere (placement only)."""
    dlat = math.degrees(north_nm * NM / EARTH)
    dlon = math.degrees(east_nm * NM / (EARTH * math.cos(math.radians(lat))))
    return lat + dlat, lon + dlon


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


GEOMETRY_HEADER = mw.framed(0x0001, 0x0010, u16(0))
# Points with their address ranges (shapes).
ADDRESS_GEOMETRY_HEADER = mw.framed(0x0021, 0x0010, u16(0))


def packed_i32(v):
    """The stream's signed packed form: 7, 14, 21 or 29 bits of two's complement."""
    for width, size, tag in ((7, 1, 1), (14, 2, 2), (21, 3, 4), (29, 4, 0)):
        if -(1 << (width - 1)) <= v < 1 << (width - 1):
            bits = (v & ((1 << width) - 1)) << (size * 8 - width) | tag
            return bits.to_bytes(4, "little")[:size]
    raise ValueError("packed i32 out of range: %r" % v)


def address_point_list(points, ranges, unit):
    """A two-point street with one address range (shape kind 1, repeat 1, read
    with the first point): ranges = (first start, first step, second start,
    second step)."""
    (ax, ay), (bx, by) = points
    shape = u8(0x11) + b"".join(packed_i32(v) for v in ranges)
    return (mw.packed_u32(2) + mw.position(ax, ay) + shape + mb.packed_i16((bx - ax) // unit) +
            mb.packed_i16((by - ay) // unit))


def labelled_point_style(symbol, flags):
    """One level of detail (pass 0) with a label (flags 0x01, size 12, colours 1 and 2) and the symbol.

    flags: the fields each feature holds (the style itself holds none of them)."""
    return mf.point_style_levels([(5000.0, 0.0, 0, mf.label_appearance(symbol, 0x01, 12, 1, 2))], flags, symbol)


def line_style(colour, flags, header=GEOMETRY_HEADER):
    """flags: the fields each feature holds. Without the geometry field
    (0x0020) the records carry compact geometry after their fields, and the
    style holds no geometry header."""
    pen = mw.framed(0x0013, 0x0013, u8(0) + u16(2) + u8(colour))
    entry = mw.framed(0x000D, 0x000D, mw.fixed24_8(5000.0) + u8(0) + pen)
    if not flags & 0x0020:
        return mw.framed(flags, 0x0018, u8(0) + u16(0) + mw.packed_u32(1) + entry)
    return mw.framed(flags, 0x0038, u8(0) + u16(0) + mw.packed_u32(1) + entry + header)


DEFINITIONS = [
    dict(kind=3, name="Lake", second="Water", upper=5000.0, lower=0.0, top=3, bottom=3, passes=1, extra1=0x02,
         style=mf.area_style(20, -1, flags=0x0007, upper=1e6, pass_=0)),
    dict(kind=3, name="Park", second="Land", upper=5000.0, lower=0.0, top=4, bottom=4, passes=1, extra1=0x02,
         style=mf.area_style(12, -1, flags=0x0007, upper=1e6, pass_=0)),
    dict(kind=2, name="Streets", second="Roads", upper=5000.0, lower=0.0, top=5, bottom=5, passes=1,
         extra1=0x06, style=line_style(1, 0x0022)),
    # Contours in the compact geometry form (name, value, then the points).
    dict(kind=2, name="Depth contours", second="Marine", upper=5000.0, lower=0.0, top=3, bottom=3, passes=1,
         extra1=0x02, style=line_style(21, 0x0009)),
    dict(kind=1, name="Cities", second="Towns", upper=5000.0, lower=0.0, top=9, bottom=9, passes=1, extra1=0x02,
         style=labelled_point_style(0, 0x0011)),
    dict(kind=4, name="Sub-blocks", second="", upper=5000.0, lower=0.0),
    dict(kind=1, name="Highway exits", second="Roads", upper=5000.0, lower=0.0, top=8, bottom=8, passes=1,
         extra1=0x02, style=labelled_point_style(0, 0x0111)),
    # Lines with a value in the framed geometry form (point list field).
    dict(kind=2, name="Survey lines", second="Marine", upper=5000.0, lower=0.0, top=3, bottom=3, passes=1,
         extra1=0x02, style=line_style(22, 0x0029)),
    # Streets whose points carry address ranges (house numbers).
    dict(kind=2, name="Addressed streets", second="Roads", upper=5000.0, lower=0.0, top=5, bottom=5, passes=1,
         extra1=0x06, style=line_style(1, 0x0022, ADDRESS_GEOMETRY_HEADER)),
]

# Feature fields this scene writes, by definition kind and style bit.
mb.FIELDS[1] = mb.FIELDS[1] + [
    (0x0100, lambda f, u: mw.text(f.get("exit", "")) + mw.text("") + mw.packed_u32(f.get("mile", 0)) +
     mw.packed_u32(0) + mw.packed_u32(0))]
mb.FIELDS[2] = [
    (0x0001, mb._name), (0x0002, lambda f, u: mw.packed_u32(f.get("street", 0))), (0x0004, mb._empty_list),
    (0x0008, lambda f, u: struct.pack("<Bh", 0, f.get("value", -10000))),
    (0x0010, mb._empty_list),
    (0x0020, lambda f, u: address_point_list(f["points"], f["ranges"], u) if "ranges" in f else
     mb.point_list(f["points"], u))]


def pt(lat, lon):
    return mf.merc(lat, lon)


def scene_features():
    c_lat, c_lon = CENTRE
    towns = [("Ardmere", 0.5, 0.0), ("Ardmore", 0.0, 8.0), ("Belcove", 20.0, 0.0), ("Carrow", -28.0, -28.0)]
    rows = []
    feats = {n: [] for n in range(len(DEFINITIONS))}
    for name, north, east in towns:
        lat, lon = offset(c_lat, c_lon, north, east)
        feats[4].append(dict(name=name, points=[pt(lat, lon)]))
        rows.append(("town", name, lat, lon, 0))
    # Lake with an island park (a ring inside the lake's ring), south-west of the centre.
    lake = [(10.40, 20.40), (10.40, 20.46), (10.46, 20.46), (10.46, 20.40), (10.40, 20.40)]
    park = [(10.42, 20.42), (10.42, 20.44), (10.44, 20.44), (10.44, 20.42), (10.42, 20.42)]
    feats[0].append(dict(name="Mere", rings=[[pt(*p) for p in lake]]))
    feats[1].append(dict(name="Isle Park", rings=[[pt(*p) for p in park]]))
    rows.append(("lake", "Mere", 10.41, 20.41, 0))
    rows.append(("park", "Isle Park", 10.43, 20.43, 0))
    # Streets east of the centre, named by the street-name table.
    streets = [(0, [(10.52, 20.56), (10.52, 20.60)]), (1, [(10.54, 20.56), (10.54, 20.60)]),
               (2, [(10.56, 20.56), (10.56, 20.60)])]
    for index, points in streets:
        feats[2].append(dict(street=index, points=[pt(*p) for p in points]))
        rows.append(("street", str(index), points[0][0], (points[0][1] + points[1][1]) / 2, index))
    # A street across the lake (north of the park) with one address range:
    # odd numbers from 101 by 20 on its north side, even ones from 102 on
    # its south side; halfway along, the north side is number 111.
    lake_road = [(10.45, 20.39), (10.45, 20.47)]
    feats[8].append(dict(street=3, ranges=(101, 20, 102, 20), points=[pt(*p) for p in lake_road]))
    rows.append(("addressed", "Lake Rd", 10.45, 20.43, 111))
    # Compact contours north-west: 10 m at 10.60 N, 20 m at 10.62 N, each
    # a few short steps east (one-byte deltas) and one long one (0x88).
    for value, lat in ((10, 10.60), (20, 10.62)):
        x0, y0 = pt(lat, 20.36)
        x1, y1 = pt(lat, 20.44)
        steps = [(x0 + 21 * k, y0) for k in range(6)]
        feats[3].append(dict(name="", value=value, points=steps + [(x1, y0)]))
        rows.append(("contour", "%d m" % value, lat, 20.40, value))
    # The same values on framed lines far to the east: 20.70 to 20.78 E.
    for value, lat in ((10, 10.60), (20, 10.62)):
        feats[7].append(dict(name="", value=value, points=[pt(lat, 20.70), pt(lat, 20.78)]))
        rows.append(("framed", "%d m" % value, lat, 20.74, value))
    # A highway exit.
    exit_at = (10.48, 20.62)
    feats[6].append(dict(name="", exit="4", mile=12, points=[pt(*exit_at)]))
    rows.append(("exit", "Exit 4", exit_at[0], exit_at[1], 0))
    return feats, rows


def build(out_dir):
    feats, rows = scene_features()
    sw = pt(10.0, 20.0)
    ne = pt(11.0, 21.0)
    lib = mf.scene(7)
    lib["name"] = "Query Scene"
    lib["definitions"] = DEFINITIONS
    lib["block_arrays"] = [
        dict(flags=0x11, source=2, name="All", sw=sw, ne=ne, upper=5000.0, preferred=100.0, overzoom=0.5,
             lower=0.0, layers=[(3, 1), (4, 1), (5, 1), (8, 1), (9, 1)], outline=mf.outline(10.0, 20.0, 11.0, 21.0)),
    ]
    # The towns' search index (sorted by name), its records pointing to
    # copies of the town records in the tail; version 7 records carry no
    # name, so the search reads it from the record.
    cities = next(n for n, d in enumerate(DEFINITIONS) if d["name"] == "Cities")
    towns = sorted(feats[cities], key=lambda f: mw.collation_key(f["name"]))
    lib["search"] = [dict(name="Cities", second="Towns", definitions=[cities],
                          items=[(cities, f["name"], mb.feature_record(DEFINITIONS[cities], f, 1)) for f in towns])]
    # Street-name table texts of version 7: name, type, code (prefix << 4 | suffix).
    lib["streets"] = [mw.text("95") + mw.text("") + u8(0x92), mw.text("Quay") + mw.text("St") + u8(0x00),
                      mw.text("Mill") + mw.text("") + u8(0xF0), mw.text("Lake") + mw.text("Rd") + u8(0x00)]
    cells = mb.Cells(sw, ne, 16, 16)
    for n, fs in feats.items():
        for f in fs:
            {1: cells.add_point, 2: cells.add_line, 3: cells.add_area}[DEFINITIONS[n]["kind"]](n, f)
    lib["block_arrays"][0]["grid"] = cells.build(DEFINITIONS, 3, (5, {4}, 2, 2))
    data, layout = mw.build(lib)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "query_scene.mv7"), "wb") as f:
        f.write(data)
    with open(os.path.join(out_dir, "query_scene.txt"), "w") as f:
        f.write("# kind\tname\tlatitude\tlongitude\ty\tx\tvalue\n")
        for kind, name, lat, lon, value in rows:
            x, y = mf.merc(lat, lon)
            f.write("%s\t%s\t%.9f\t%.9f\t%d\t%d\t%d\n" % (kind, name, lat, lon, y, x, value))
    # What tools/maps/mv7_check.py must find in it: the header, the towns,
    # and the lines with values in both geometry forms along their parallels.
    lines = ["compact:%d:%.2f:20.36:20.44" % vl for vl in ((10, 10.60), (20, 10.62))] + \
            ["framed:%d:%.2f:20.70:20.78" % vl for vl in ((10, 10.60), (20, 10.62))]
    expect = dict(header_ok=1, length_ok=1, usable=1, name=lib["name"], base=layout.base, block_arrays=1,
                  lines=",".join(lines), addresses="3:1:1:101:20:102:20",
                  towns=";".join("%s:%.9f:%.9f" % (name, lat, lon) for kind, name, lat, lon, _ in rows if kind == "town"),
                  sw_x=sw[0], sw_y=sw[1], ne_x=ne[0], ne_y=ne[1], sw_lat=10.0, sw_lon=20.0,
                  ne_lat=11.0, ne_lon=21.0)
    with open(os.path.join(out_dir, "manifest.txt"), "w") as f:
        f.write("# Expected values per file (written by tools/maps/make_query_scene.py)\n")
        f.write("query_scene.mv7\t" + "\t".join("%s=%s" % kv for kv in sorted(expect.items())) + "\n")


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "maps", "fixtures", "query"))
