#!/usr/bin/python3
"""Writes the benchmark's large search-index library.

    tools/maps/make_bench_index.py [output file]   (default bench/fixtures/CITIES.MV7)

A synthetic scene: a version 8 library "Bench Towns" covering a square of
sea and coast at 40-42 N, 10-12 E, holding nothing but towns. Each town
name is two made-up syllables and a made-up ending (all different, first
letter upper case, the rest lower case), placed on a regular grid over the
square; every town is an item of the "Cities" index, so the index holds
COUNT names in the unit's name order. The names, grid and order are fixed:
a rerun writes the same bytes. Needs /usr/bin/python3 with python3-pyproj
(the demo-map writer's projection and collation are shared).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_demo_maps as dm  # noqa: E402
import mv7_blocks as mb  # noqa: E402
import mv7_writer as mw  # noqa: E402

COUNT = 4000
BOX = (10.0, 40.0, 12.0, 42.0)

FIRST = ["Ab", "Bel", "Cor", "Dun", "Ell", "Fen", "Gar", "Hol", "Ist", "Jor", "Kel", "Lun", "Mor", "Nor",
         "Ost", "Pel", "Quin", "Ros", "Sal", "Tor", "Ul", "Var", "Wes", "Yar", "Zel"]
SECOND = ["a", "be", "ci", "do", "ek", "fa", "gi", "ho", "in", "ju", "ka", "lo", "mi", "nu", "or", "pe"]
ENDING = ["by", "ford", "ham", "mere", "ness", "stead", "ton", "wick", "more", "dale", "port", "holm",
          "field", "burg", "ville", "mouth"]


def town_names(count):
    """count different names, in a fixed order before sorting."""
    names = []
    for end in ENDING:
        for second in SECOND:
            for first in FIRST:
                names.append(first + second + end)
                if len(names) == count:
                    return names
    raise ValueError("not enough name parts for %d towns" % count)


def build(count):
    defs = dm.definitions(False)
    number = {d["name"]: i for i, d in enumerate(defs)}
    lon0, lat0, lon1, lat1 = BOX
    side = 1
    while side * side < count:
        side += 1
    towns = []
    for k, name in enumerate(town_names(count)):
        lon = lon0 + (lon1 - lon0) * ((k % side) + 0.5) / side
        lat = lat0 + (lat1 - lat0) * ((k // side) + 0.5) / side
        towns.append(dict(name=name, points=[dm.project(lon, lat)]))
    towns.sort(key=lambda t: mw.collation_key(t["name"]))

    sw, ne = dm.project(lon0, lat0), dm.project(lon1, lat1)
    cells = mb.Cells(sw, ne, 8, 8)
    for t in towns:
        cells.add_point(number["Cities"], t)
    layers = sorted({(d["top"], 1) for d in defs if d["kind"] in (1, 2, 3)})
    array = dict(flags=0x02 | 0x01, name="Towns", sw=sw, ne=ne, word=1, upper=2000.0, preferred=500.0,
                 overzoom=100.0, lower=0.0, layers=layers, outline=[sw, (ne[0], sw[1]), ne, (sw[0], ne[1]), sw],
                 grid=cells.build(defs, 1, None))
    city_def = defs[number["Cities"]]
    items = [(number["Cities"], t["name"], mb.feature_record(city_def, t, 1)) for t in towns]
    lib = dict(
        version=8, name="Bench Towns", second="Benchmark index", third="Synthetic",
        sw=sw, ne=ne, displays=[(320, 240, 1, 64), (640, 480, 1, 64), (800, 600, 1, 64)],
        bitmaps=dm.BITMAPS, definitions=defs, block_arrays=[array],
        search=[dict(name="Cities", second="Towns", definitions=[number["Cities"]], items=items)],
        streets=[], places=[], table_b=[], table_c=[],
        notices=mw.packed_u32(1) + b"\x01\x00" + mw.text("Synthetic towns for the benchmarks"),
    )
    data, _ = mw.build(lib)
    return data


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "bench", "fixtures", "CITIES.MV7")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    data = build(COUNT)
    with open(out, "wb") as f:
        f.write(data)
    print("%s: %d bytes, %d towns" % (out, len(data), COUNT))


if __name__ == "__main__":
    main()
