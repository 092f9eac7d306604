#!/usr/bin/env python3
"""Writes the map library of the road-shield drawing test.

    tools/maps/make_shield_scene.py [output folder]   (default tests/maps/fixtures/shield)

Writes `shield_road.mv7` (version 7), its `manifest.txt` for mv7_check.py and
`shield_road.txt`: one line per road
point (Mercator x and y, whole metres of the unit's sphere), then the shield
text. The scene (invented, about 10.5 N, 20.5 E): one road drawn east to west
in 15 steps of 402 m, in a single block cell so that it is one line record.
Its line style lists one related point definition ("Shields", kind 1), so the
road record is followed by that definition's fields: the shield text.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mv7_writer as mw  # noqa: E402
import mv7_blocks as mb  # noqa: E402
import make_fixtures as mf  # noqa: E402
import make_query_scene as qs  # noqa: E402

CENTRE = (10.5, 20.5)
STEP = 402  # Mercator units between road points (a whole number of block units)
STEPS = 15
SHIELD_TEXT = "A7"
SHIELD_DEFINITION = 1  # number of the "Shields" definition below


def road_style(colour):
    """A line style (records: name and points) listing the shield definition as related."""
    pen = mw.framed(0x0013, 0x0013, qs.u8(0) + qs.u16(3) + qs.u8(colour))
    entry = mw.framed(0x000D, 0x000D, mw.fixed24_8(5000.0) + qs.u8(0) + pen)
    related = mw.packed_u32(1) + mw.packed_u32(SHIELD_DEFINITION)
    return mw.framed(0x0021, 0x0838,
                     qs.u8(0) + qs.u16(0) + mw.packed_u32(1) + entry + qs.GEOMETRY_HEADER + related)


DEFINITIONS = [
    dict(kind=2, name="Highways", second="Roads", upper=5000.0, lower=0.0, top=5, bottom=5, passes=1,
         extra1=0x02, style=road_style(1)),
    # Drawn only as shields along the roads: its records follow the road records.
    dict(kind=1, name="Shields", second="Roads", upper=5000.0, lower=0.0, top=9, bottom=9, passes=1,
         extra1=0x02, style=qs.labelled_point_style(0, 0x0001)),
]


def road_points():
    cx, cy = mf.merc(*CENTRE)
    x0 = cx - STEP * STEPS // 2
    return [(x0 + STEP * i, cy) for i in range(STEPS + 1)]


def build(out_dir):
    # The road record: its name and points, then the shield definition's fields (its text).
    mb.FIELDS[2] = [(0x0001, mb._name),
                    (0x0020, lambda f, u: mb.point_list(f["points"], u) + mw.text(f["shield"]))]
    sw = mf.merc(10.0, 20.0)
    ne = mf.merc(11.0, 21.0)
    lib = mf.scene(7)
    lib["name"] = "Shield Road"
    lib["definitions"] = DEFINITIONS
    lib["block_arrays"] = [
        dict(flags=0x11, source=2, name="All", sw=sw, ne=ne, upper=5000.0, preferred=100.0, overzoom=0.5,
             lower=0.0, layers=[(5, 1), (9, 1)], outline=mf.outline(10.0, 20.0, 11.0, 21.0)),
    ]
    lib["search"] = []
    cells = mb.Cells(sw, ne, 1, 1)
    cells.add_line(0, dict(name="Coast Road", shield=SHIELD_TEXT, points=road_points()))
    lib["block_arrays"][0]["grid"] = cells.build(DEFINITIONS, 3)
    data, layout = mw.build(lib)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "shield_road.mv7"), "wb") as f:
        f.write(data)
    with open(os.path.join(out_dir, "shield_road.txt"), "w") as f:
        f.write("# road points: x y (Mercator), then the shield text\n")
        for x, y in road_points():
            f.write("%d %d\n" % (x, y))
        f.write("%s\n" % SHIELD_TEXT)
    # What tools/maps/mv7_check.py must find in it.
    expect = dict(header_ok=1, length_ok=1, usable=1, name=lib["name"], base=layout.base, block_arrays=1,
                  block_features=1, shields="Coast Road:" + SHIELD_TEXT,
                  sw_x=sw[0], sw_y=sw[1], ne_x=ne[0], ne_y=ne[1], sw_lat=10.0, sw_lon=20.0, ne_lat=11.0, ne_lon=21.0)
    with open(os.path.join(out_dir, "manifest.txt"), "w") as f:
        f.write("# Expected values per file (written by tools/maps/make_shield_scene.py)\n")
        f.write("shield_road.mv7\t" + "\t".join("%s=%s" % kv for kv in sorted(expect.items())) + "\n")


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "maps", "fixtures", "shield"))
