#!/usr/bin/env python3
"""Writes the MV7 test libraries and their expected values.

    tools/maps/make_fixtures.py [output folder]   (default tests/maps/fixtures)

The scene is synthetic and stated here in full: a bay at about 10-11 N,
20-21 E with a coast, a lake, a river, named streets with a highway and an
exit, depth contours, a tide and a current station and four towns. Every
variant file starts from it and changes one thing; manifest.txt lists per
file the values the library reader must arrive at (tab-separated key=value).
"""

import copy
import math
import struct
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mv7_writer as mw  # noqa: E402
import mv7_blocks as mb  # noqa: E402

R = 6356752.3142


def merc(lat, lon):
    """Whole metres of the unit's Mercator sphere, rounded half away from zero."""
    def rnd(v):
        return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)
    x = math.radians(lon) * R
    y = math.log(math.tan(math.pi / 4 + math.radians(lat) / 2)) * R
    return rnd(x), rnd(y)


def pattern(w, h, a, b):
    return [a if (x + y) % 2 else b for y in range(h) for x in range(w)]


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


GEOMETRY_HEADER = mw.framed(0x0001, 0x0010, u16(0))  # point lists of positions only

POINT_FEATURE = 0x0011  # a feature holds its name and one position
LINE_FEATURE = 0x0021   # a feature holds its name and its point list
AREA_FEATURE = 0x0006   # a feature holds an empty fill-layer list and its rings
NAME_PARTS_POINT = 0x0400  # ... and the numbers of its name's texts in table B
NAME_PARTS_LINE = 0x0200

# Table B's string table: the texts that name parts number.
TABLE_B_TEXTS = ["Ardmere", "Belcove", "Carrow", "Dunlin", "Harbour", "Road", "Quay", "Street", "Mill", "Lane"]


def name_parts(name):
    return [TABLE_B_TEXTS.index(w) for w in name.split()]


def point_style(symbol, flags=POINT_FEATURE, pass_=1):
    """Label (empty), symbol, one level of detail whose appearance names the symbol, one-point geometry.

    pass_: the level of detail's pass (layers are drawn in passes from 0)."""
    appearance = mw.framed(0x0100, 0x0100, u16(symbol))
    return point_style_levels([(2000.0, 0.0, pass_, appearance)], flags, symbol)


def point_style_levels(levels, flags=POINT_FEATURE, symbol=None):
    """A point style of several levels of detail: levels = [(upper, lower,
    pass, appearance)], listed from the coarsest (largest scale limits) to the
    finest; with one pass for all, a level is chosen from its upper limit down
    to the lower limit of the level before it. symbol: the style's symbol
    (None: the style has none), then a one-point geometry header."""
    entries = b"".join(mw.framed(0x000F, 0x000F, mw.fixed24_8(upper) + mw.fixed24_8(lower) + u8(p) + appearance)
                       for upper, lower, p, appearance in levels)
    symbol_field = mw.packed_u32(symbol) if symbol is not None else b""
    mask = 0x0015 | (0x0002 if symbol is not None else 0)
    return mw.framed(flags, mask, mw.text("") + symbol_field + mw.packed_u32(len(levels)) + entries + GEOMETRY_HEADER)


def label_appearance(symbol, label_flags, size, colour, outline, offset=None):
    """A level's appearance with a label: label flags (0x40 centre the text
    on the point across, 0x04 centre it up and down, 0x02 end it above the
    point), text size (below 13 the small map font, up to 19 larger ones),
    text colour, outline colour (255: none), the label's pixel offset
    (dx, dy) from the point (None: at the point) and the symbol (None: no
    symbol)."""
    mask = 0x000F | (0x0080 if offset else 0) | (0x0100 if symbol is not None else 0)
    fields = u8(label_flags) + u16(size) + u8(colour) + u8(outline)
    if offset:
        fields += struct.pack("<hh", *offset)
    if symbol is not None:
        fields += u16(symbol)
    return mw.framed(mask, mask, fields)


def line_style(colour, flags=LINE_FEATURE, pen_flags=0x0013, width_mode=1, width=2):
    """No line value (0/0), one level of detail with its pen, point-list geometry.

    The pen's width is in metres (width_mode 1) or whole pixels (0)."""
    pen = mw.framed(pen_flags, 0x0013, u8(width_mode) + u16(width) + u8(colour))
    entry = mw.framed(0x0009, 0x0009, mw.fixed24_8(500.0) + pen)
    return mw.framed(flags, 0x0038, u8(0) + u16(0) + mw.packed_u32(1) + entry + GEOMETRY_HEADER)


def area_style(colour, pattern, flags=AREA_FEATURE, upper=None, pass_=1):
    """One fill layer (colour, border pen, pattern) and a geometry header of points only.

    upper: the fill layer's upper scale limit (metres per pixel); without one
    the layer carries no limits and its fill is never chosen. pass_: the
    fill layer's pass (layers are drawn in passes from 0)."""
    pen = mw.framed(0, 0x0010, u8(colour))
    part_b = mw.framed(0, 0x0007, u8(colour) + pen + mw.packed_u32(pattern))
    if upper is None:
        layer = mw.framed(0, 0x000C, u8(pass_) + part_b)
    else:
        layer = mw.framed(0, 0x000D, mw.fixed24_8(upper) + u8(pass_) + part_b)
    rings = mw.framed(0x0001, 0x0010, u16(0))
    return mw.framed(flags, 0x0006, mw.packed_u32(1) + layer + rings)


def sixth_style():
    return mw.framed(0x0008, 0x0008, struct.pack("<hh", 3, 4))


SW = merc(10.0, 20.0)
NE = merc(11.0, 21.0)

DEFINITIONS = [
    dict(kind=3, name="Land", second="Coast", upper=5000.0, lower=0.0, top=2, bottom=1, style=area_style(12, 2)),
    dict(kind=3, name="Lake", second="Water", upper=500.0, lower=0.0, top=3, bottom=3, style=area_style(20, -1)),
    dict(kind=2, name="River", second="Water", upper=200.0, lower=0.0, top=4, bottom=4, style=line_style(20)),
    dict(kind=2, name="Streets", second="Roads", upper=20.0, lower=0.0, top=6, bottom=5,
         style=line_style(1, flags=LINE_FEATURE | NAME_PARTS_LINE)),
    dict(kind=1, name="Cities", second="Towns", upper=2000.0, lower=0.0, top=9, bottom=9, extra1=1, extra2=2,
         style=point_style(0, flags=POINT_FEATURE | NAME_PARTS_POINT)),
    dict(kind=4, name="Sub-blocks", second="", upper=5000.0, lower=0.0),
    dict(kind=2, name="Highway", second="Roads", upper=500.0, lower=0.0, top=7, bottom=7, style=line_style(3)),
    dict(kind=1, name="Highway exits", second="Roads", upper=50.0, lower=0.0, top=8, bottom=8, style=point_style(0)),
    dict(kind=2, name="Depth contours", second="Marine", upper=100.0, lower=0.0, top=3, bottom=3,
         style=line_style(21)),
    dict(kind=1, name="Tide stations", second="Marine", upper=300.0, lower=0.0, top=9, bottom=9,
         style=point_style(2)),
    dict(kind=1, name="Current stations", second="Marine", upper=300.0, lower=0.0, top=9, bottom=9,
         style=point_style(2)),
    dict(kind=6, name="Soundings", second="Marine", upper=50.0, lower=0.0, top=3, bottom=3, style=sixth_style()),
]

BITMAPS = [
    dict(name="Town dot", width=6, height=6, attr1=3, attr2=3, pixels=pattern(6, 6, 1, 2)),
    dict(name="FILL_TESTS", width=8, height=8, pixels=pattern(8, 8, 4, 0)),
    dict(name="Marsh", width=8, height=4, pixels=pattern(8, 4, 5, 0)),
    dict(name="Oversize", width=300, height=10, pixels=[7] * 3000),
    dict(name="Unmarked", marker=0x01, width=4, height=4, pixels=[1] * 16),
]

TOWNS = [("Ardmere", 10.2, 20.3), ("Belcove", 10.5, 20.6), ("Carrow", 10.8, 20.2), ("Dunlin", 10.4, 20.9)]


def line_of(*latlons):
    return [merc(lat, lon) for lat, lon in latlons]


# The scene's features per definition number: what the block grids hold.
# Streets carry the address ranges of the place table ("1-99", "2-40").
SCENE_FEATURES = {
    0: [dict(name="Harbour Bay coast",
             rings=[line_of((10.0, 20.0), (10.0, 21.0), (10.35, 21.0), (10.45, 20.75), (10.6, 20.7),
                            (10.7, 20.45), (11.0, 20.4), (11.0, 20.0), (10.0, 20.0))])],
    1: [dict(name="Mere", rings=[line_of((10.25, 20.3), (10.25, 20.4), (10.32, 20.4), (10.32, 20.3))])],
    2: [dict(name="Ard River", points=line_of((10.9, 20.1), (10.75, 20.25), (10.6, 20.3), (10.5, 20.55)))],
    3: [dict(name="Harbour Road", name_parts=name_parts("Harbour Road"),
             points=line_of((10.45, 20.55), (10.5, 20.6), (10.55, 20.62))),
        dict(name="Quay Street", name_parts=name_parts("Quay Street"), points=line_of((10.5, 20.6), (10.5, 20.66))),
        dict(name="Mill Lane", name_parts=name_parts("Mill Lane"), points=line_of((10.52, 20.52), (10.58, 20.56)))],
    4: [dict(name=t[0], name_parts=name_parts(t[0]), points=[merc(t[1], t[2])]) for t in TOWNS],
    6: [dict(name="Coast Highway", points=line_of((10.22, 20.25), (10.4, 20.5), (10.55, 20.65), (10.78, 20.78)))],
    7: [dict(name="Exit 4", points=[merc(10.42, 20.52)]), dict(name="Exit 5", points=[merc(10.56, 20.66)])],
    8: [dict(name="5 m", points=line_of((10.3, 20.8), (10.45, 20.78), (10.55, 20.72))),
        dict(name="10 m", points=line_of((10.25, 20.9), (10.45, 20.85), (10.6, 20.8)))],
    9: [dict(name="Harbour Bay tide", points=[merc(10.48, 20.7)])],
    10: [dict(name="Bay entrance current", points=[merc(10.4, 20.78)])],
}

# Which definitions each block array holds, its grid and sub-block grid.
SCENE_BLOCKS = [
    dict(numbers=(0, 4), cols=2, rows=2, sub=(5, {4}, 2, 2)),
    dict(numbers=(1, 2, 4, 6, 8, 9, 10), cols=3, rows=3, sub=None),
    dict(numbers=(3, 7), cols=2, rows=2, sub=None),
]


def block_unit(array):
    return array.get("word", 0) or 3


def attach_blocks(lib, features, layout):
    """Writes the block grids of the library's block arrays."""
    defs = lib["definitions"]
    lib["block_features"] = 0
    for array, plan in zip(lib["block_arrays"], layout):
        cells = mb.Cells(array["sw"], array["ne"], plan["cols"], plan["rows"])
        for n in plan["numbers"]:
            for f in features.get(n, []):
                {1: cells.add_point, 2: cells.add_line, 3: cells.add_area}[defs[n]["kind"]](n, f)
        array["grid"] = cells.build(defs, block_unit(array), plan["sub"])
        lib["block_features"] += cells.added


def search_record(lib, number, name, features):
    f = next(f for f in features[number] if f["name"] == name)
    return (number, name, mb.feature_record(lib["definitions"][number], f, 3))


def outline(lat0, lon0, lat1, lon1):
    return [merc(lat0, lon0), merc(lat0, lon1), merc(lat1, lon1), merc(lat1, lon0), merc(lat0, lon0)]


def scene(version):
    return dict(
        version=version,
        name="Harbour Bay",
        second="Synthetic scene",
        third="Region 1",
        sw=SW,
        ne=NE,
        sw_deg=(10.0, 20.0),
        ne_deg=(11.0, 21.0),
        displays=[(320, 240, 1, 64), (640, 480, 1, 64), (800, 600, 1, 64), (640, 480, 1, 16)],
        bitmaps=copy.deepcopy(BITMAPS),
        definitions=copy.deepcopy(DEFINITIONS),
        block_arrays=[
            dict(flags=0x01, name="Overview", sw=SW, ne=NE, upper=5000.0, preferred=1000.0, overzoom=8000.0,
                 lower=200.0, layers=[(1, 1), (2, 2), (9, 1)], outline=outline(10.0, 20.0, 11.0, 21.0),
                 grid=b"\x01\x00\x01\x00" + b"\x00" * 12),
            dict(flags=0x02, name="Regional", sw=merc(10.2, 20.2), ne=merc(10.8, 20.8), upper=200.0,
                 preferred=50.0, overzoom=400.0, lower=10.0, layers=[(1, 1), (3, 1), (4, 1), (7, 1), (9, 2)],
                 outline=outline(10.2, 20.2, 10.8, 20.8), grid=b"\x02\x00\x02\x00" + b"\x00" * 24),
            dict(flags=0x10, name="Harbour detail", sw=merc(10.4, 20.5), ne=merc(10.6, 20.7), upper=10.0,
                 preferred=2.0, overzoom=20.0, lower=0.0, layers=[(5, 1), (6, 2), (8, 1)],
                 outline=outline(10.4, 20.5, 10.6, 20.7), grid=b"\x04\x00\x04\x00" + b"\x00" * 40),
        ],
        search=[
            dict(name="Cities", second="Towns", definitions=[4], items=[(4, t[0]) for t in TOWNS]),
            dict(name="Search All", second="", definitions=[3, 6], items=[(3, "Harbour Road"), (6, "Coast Highway")]),
        ],
        streets=["Harbour Road", "Quay Street", "Mill Lane", "Coast Highway"],
        places=[(("", "Harbour Road", "1-99", "Ardmere"), 0x102030),
                (("", "Mill Lane", "2-40", "Belcove"), 0x102030),
                (("Ardmere", "Harbour Road", "1-99", "Bay"), 0x405060),
                (("Belcove", "Quay Street", "1-20", "Bay"), 0x405060),
                (("Dunlin", "Coast Highway", "Exit 4", "Bay"), 0x708090)],
        table_b_texts=list(TABLE_B_TEXTS),
        table_c=[0, 8],
    )


def variants():
    """(file name, library, expectation overrides)."""
    out = []
    for v in range(2, 10):
        out.append(("scene_v%d.mv7" % v, scene(v), {}))
    lib = scene(6)
    lib["word5"] = 1000
    out.append(("scene_v6_w1000.mv7", lib, {}))
    lib = scene(6)
    lib["level"] = 150
    out.append(("scene_v6_level150.mv7", lib, {"ext_level": 0, "ext_offset": 0}))
    lib = scene(3)
    out.append(("sum_ignored_v3.mv7", lib, {"corrupt_sum": 1}))
    out.append(("bad_sum_v5.mv7", scene(5), {"corrupt_sum": 1, "usable": 0}))
    out.append(("bad_sum_v6_w1000.mv7", dict(scene(6), word5=1000), {"corrupt_sum": 1, "usable": 0}))
    out.append(("bad_crc_v6.mv7", scene(6), {"corrupt_header_block": 1, "usable": 0}))
    out.append(("truncated_v5.mv7", scene(5), {"truncate_definitions": 1, "usable": 0}))
    lib = scene(5)
    lib["displays"] = [(320, 240, 1, 64), (800, 600, 1, 64)]
    out.append(("display_800.mv7", lib, {"display": 1}))
    lib = scene(5)
    lib["displays"] = [(640, 480, 1, 16), (640, 480, 2, 64)]
    out.append(("no_display.mv7", lib, {"usable": 0, "display": -1}))
    lib = scene(5)
    lib["block_arrays"][1]["display_pairs"] = 0
    out.append(("no_display_part.mv7", lib, {"block_arrays": 0}))
    lib = scene(5)
    lib["definitions"][2]["missing_displays"] = (1, 2, 3)
    out.append(("definition_without_display.mv7", lib, {"usable": 0}))
    lib = scene(5)
    lib["search"][0]["definitions"] = [4] * 1001
    out.append(("index_too_many_definitions.mv7", lib, {"usable": 0}))
    # A line pen flagged in its flags word, and a line style that needs
    # version 6 in libraries of versions 5 and 6.
    lib = scene(5)
    lib["definitions"][2]["style"] = line_style(20, pen_flags=0x0033)
    out.append(("flagged_line.mv7", lib, {"flagged_line": 1}))
    lib = scene(5)
    lib["definitions"][3]["style"] = line_style(1, flags=LINE_FEATURE | 0x0800)
    out.append(("line_needs_v6_in_v5.mv7", lib, {"usable": 0}))
    lib = scene(6)
    lib["definitions"][3]["style"] = line_style(1, flags=LINE_FEATURE | 0x0800)
    out.append(("line_needs_v6_in_v6.mv7", lib, {}))
    lib = scene(5)
    lib["places"] = [(("", "A", "", ""), 1), (("", "B", "", ""), 2)]
    out.append(("places_all_empty.mv7", lib, {}))
    lib = scene(5)
    lib["places"] = [(("P%d" % i, "S", "", ""), i) for i in range(7)]
    out.append(("places_all_named.mv7", lib, {}))
    lib = scene(5)
    lib["streets"] = []
    out.append(("no_streets.mv7", lib, {}))
    lib = scene(5)
    lib["tail_size_delta"] = 10
    out.append(("sizes_do_not_add_up.mv7", lib, {}))
    lib = scene(2)
    lib["table_b"] = []
    lib["table_b_texts"] = []
    lib["table_c"] = []
    out.append(("tables_v2.mv7", lib, {}))
    lib = scene(9)
    lib["total_length"] = 765630
    out.append(("length_765630.mv7", lib, {}))
    # Background maps: serial, month, day and year in the third text.
    for serial, date in ((1002, "1~15~2019"), (1003, "12~31~2020"), (1005, "2~30~2021")):
        lib = scene(5)
        lib["name"] = "BakRom1"
        lib["third"] = "%d~%s" % (serial, date)
        lib["block_arrays"][0]["flags"] = 0x08 | 0x01
        out.append(("background_%d.mv7" % serial, lib, {"background": 1}))
    # A background map with 54 definitions: the trimming under a newer
    # background serial releases numbers from 16 to 53.
    lib = scene(5)
    lib["name"] = "BakRom1"
    lib["third"] = "1002~6~1~2022"
    lib["block_arrays"][0]["flags"] = 0x08 | 0x01
    lib["definitions"] += [dict(kind=1, name="Place kind %d" % n, second="Places", upper=100.0, lower=0.0, top=9,
                                bottom=9, style=point_style(0)) for n in range(len(lib["definitions"]), 54)]
    out.append(("background_54_definitions.mv7", lib, {"background": 1}))
    # Data notices: the same text in two libraries, and a different one.
    for name, notices in (("notices_a.mv7", [(20, "Chart data: Harbour Bay survey"), (5, "Not for navigation")]),
                          ("notices_b.mv7", [(10, "Not for navigation")])):
        lib = scene(6)
        lib["notices"] = mw.packed_u32(len(notices)) + b"".join(u16(k) + mw.text(t) for k, t in notices)
        out.append((name, lib, {}))
    # A companion header file and its main file share identification texts.
    lib = scene(5)
    out.append(("companion.hdr", lib, {"keep_offsets": 1}))
    out.append(("companion.mv7", scene(5), {}))
    return out


def expectations(lib, lay, data):
    v = lib["version"]
    base = lay.base
    ok = 1
    places = lib["places"]
    named = [i for i, (t, _) in enumerate(places) if t[0]]
    streets = len(lib["streets"])
    if streets == 0 or not places or not places[-1][0][0]:
        place_count, place_first = 0, 0
    else:
        place_count = len(named)
        place_first = base + lay.place_start_rel + 4 * named[0]
    grid = lay.block_grids[0]
    e = dict(
        usable=ok, version=v, name=lib["name"], display=1, definitions=len(lib["definitions"]),
        block_arrays=len(lib["block_arrays"]), background=0, search_indexes=len(lib["search"]),
        record_size=lay.record_size, street_names=streets, place_count=place_count, place_first=place_first,
        base=base, body_end=lay.body_end, length=len(data),
        sort_rank=lib.get("rank", 500) if v >= 6 else 1000,
        ext_offset=(base + lay.offsets["extension"]) if v >= 6 else 0,
        ext_level=200 if v >= 6 else 0,
        notice_offset=(base + lay.offsets["notices"]) if v >= 6 else 0,
        extra_offset=(base + lay.offsets["extra"]) if v >= 7 else 0,
        block_grid0=base + grid[0] + grid[1],
        outline0_x=lib["block_arrays"][0]["outline"][0][0], outline0_y=lib["block_arrays"][0]["outline"][0][1],
        sw_x=lib["sw"][0], sw_y=lib["sw"][1], ne_x=lib["ne"][0], ne_y=lib["ne"][1],
        layers0=len(lib["block_arrays"][0]["layers"]),
        upper0=lib["block_arrays"][0]["upper"],
        items0=len(lib["search"][0]["items"]),
        index_name1=lib["definitions"][lib["search"][1]["definitions"][0]]["name"],
        index_data0=base + lay.index_data_base_rel + len(mw.packed_u32(len(lib["search"][0]["items"]))),
        table_b_start=0, table_b_end=0, table_c_data=0,
        sw_lat=lib["sw_deg"][0], sw_lon=lib["sw_deg"][1], ne_lat=lib["ne_deg"][0], ne_lon=lib["ne_deg"][1],
        header_ok=1, length_ok=1, flagged_line=0,
        block_features=lib["block_features"], towns=";".join("%s:%s:%s" % t for t in TOWNS),
        checked=int(lay.checked),
    )
    if v >= 3:
        tb_start, tb_n = lay.table_b_rel
        if lib.get("table_b") or lib.get("table_b_texts"):
            e["table_b_start"] = base + tb_start
            e["table_b_end"] = base + tb_start + 4 * tb_n
        e["table_c_data"] = base + (lay.table_c_rel if lib.get("table_c") else lay.offsets["table_c"])
    return e


def corrupt(data, lay, how):
    b = bytearray(data)
    if how.get("corrupt_sum"):
        b[24] ^= 0x01
    if how.get("corrupt_header_block"):
        b[lay.P + 3] ^= 0x20  # a letter of the library name; the header sum does not cover it
    if how.get("truncate_definitions"):
        b = b[: lay.base + lay.offsets["definitions"] + 40]
    return bytes(b)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "maps", "fixtures")
    os.makedirs(out_dir, exist_ok=True)
    lines = []
    for name, lib, over in variants():
        attach_blocks(lib, SCENE_FEATURES, SCENE_BLOCKS)
        for ix in lib["search"]:
            ix["items"] = [search_record(lib, it[0], it[1], SCENE_FEATURES) for it in ix["items"]]
        data, lay = mw.build(lib)
        e = expectations(lib, lay, data)
        e.update({k: v for k, v in over.items() if k in e})
        if over.get("corrupt_sum") and lib["version"] >= 4 or over.get("corrupt_header_block"):
            e["header_ok"] = 0
        if over.get("truncate_definitions") or lib.get("tail_size_delta"):
            e["length_ok"] = 0
        if any(k.startswith("corrupt") or k.startswith("truncate") for k in over):
            e["corrupt"] = 1
        data = corrupt(data, lay, over)
        e["length"] = len(data)
        if over.get("keep_offsets"):
            e["keep_offsets"] = 1
            e["block_grid0"] = lay.block_grids[0][1]
        if over.get("display") == 1 and name == "display_800.mv7":
            e["display"] = 1
        if over.get("corrupt_sum") and e["usable"] == 0 or over.get("corrupt_header_block"):
            e["display"] = -1  # refused before the display list is read
        if e["usable"] == 0:
            for k in ("definitions", "block_arrays", "search_indexes"):
                e.pop(k, None)
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        lines.append("\t".join([name] + ["%s=%s" % (k, e[k]) for k in sorted(e)]))
    with open(os.path.join(out_dir, "manifest.txt"), "w") as f:
        f.write("# Expected values of the library reader per file (written by tools/maps/make_fixtures.py)\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
