#!/usr/bin/python3
"""Writes the demo card's tide station library from the xtide-data harmonics.

    tools/tides/make_demo_stations.py [output folder]   (default tools/tides/demo)

Output: STATIONS.MV7, a small MV7 map library (version 7) of real stations
of Massachusetts Bay and Nantucket Sound, and of the stations and ports of
the demo chart set's area (the Solent, tools/charts/chart_ports.py), which
the build copies beside the program and a new card gets on its second
volume, so that Find lists them by name and nearest first:

  - tide stations (point definition 0, presence bit 0x2000): Boston and
    Boston Light, both reference stations; the chart area's harmonic tide
    station (Boston's constants in universal time, as the chart holds them)
    and its secondary station with the chart's differences;
  - current stations (point definition 1, presence bit 0x4000): Pollock Rip
    Channel (Butler Hole), reversing, in knots; the chart area's harmonic
    current station (Pollock Rip's constants with the chart's flood and ebb
    directions) and its secondary station with the chart's differences;
  - ports (point definition 2): the chart area's harbours, marinas and other
    ports, named and placed as the chart's port records have them;
  - the extra section: the tide section of those stations (the record
    layout of tools/tides/make_tide_fixtures.py), with the yearly node
    factors and equilibrium arguments for 2000-2064 in universal time (the
    library's standard time is UTC: the unit's clock with no zone offset).

The chart area's other stations (the four-constituent ones, the two-component
current and the tidal-stream table) have no harmonic record of this section
that predicts what the chart's own tables do, and are left to the chart.

Positions are the database's station coordinates (the chart's positions for
the chart area) on the unit's Mercator sphere. Needs /usr/bin/python3,
tcd-utils and xtide-data; stations.txt lists each station with its position
for the tests.
"""
import math
import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "maps"))
sys.path.insert(0, os.path.join(HERE, "..", "charts"))
import chart_ports  # noqa: E402
import chart_stations  # noqa: E402
import make_tide_fixtures as tf  # noqa: E402
import make_fixtures as mf  # noqa: E402
import mv7_blocks as mb  # noqa: E402
import mv7_writer as mw  # noqa: E402

TIDES = ["Boston, Boston Harbor, Massachusetts", "Boston Light, Boston Harbor, Massachusetts"]
CURRENTS = [("Pollock Rip Channel (Butler Hole), Massachusetts Current", "Pollock Rip Channel")]
SHORT = {TIDES[0]: "Boston", TIDES[1]: "Boston Light"}

# The xtide-data stations whose constants the chart area's harmonic stations
# carry (tools/charts/chart_stations.py, demo_station_data).
CHART_TIDE_SOURCE = chart_stations.BOSTON
CHART_CURRENT_SOURCE = chart_stations.POLLOCK
assert CHART_TIDE_SOURCE in TIDES and CHART_CURRENT_SOURCE in [c[0] for c in CURRENTS]

TIDE_STATION = 0x2000
CURRENT_STATION = 0x4000

# Port kinds of the chart's port records (chart_ports.KIND_CODE): 5 tide
# station, 6 current station; the others are ports.
KIND_OF_CODE = {code: kind for kind, code in chart_ports.KIND_CODE.items()}


def chart_area():
    """The chart area's ports as (name, kind, lon, lat, main port's name or
    None), in the chart's order."""
    area = chart_ports.demo_area(lambda lon: lon, lambda lat: lat)
    return [(p.name, KIND_OF_CODE[p.code >> 5], p.x, p.y, area.ports[p.main - 1].name if p.main else None)
            for p in area.ports]


def chart_stations_carried(area):
    """The chart area's harmonic stations that secondaries hang on and those
    secondaries, which the tide section carries: tides and currents, each
    [(name, lon, lat, main port's name or None)], mains first."""
    mains = {main for _, _, _, _, main in area if main is not None}
    out = []
    for kind in (5, 6):
        main = [(n, lon, lat, m) for n, k, lon, lat, m in area if k == kind and n in mains]
        out.append(main + [(n, lon, lat, m) for n, k, lon, lat, m in area if k == kind and m is not None])
    return out


def station_field(key):
    return lambda f, unit: mw.packed_u32(f[key])


# The feature fields of a point definition, in the reader's order: the tide
# and current station numbers follow the name parts.
mb.FIELDS[1] = mb.FIELDS[1] + [(TIDE_STATION, station_field("tide")), (CURRENT_STATION, station_field("current"))]


def positions(lines, names):
    """(lat, lon) of each station from the dump's comment lines."""
    out = {}
    for i, line in enumerate(lines):
        if line in names:
            lat = lon = None
            for back in lines[max(0, i - 30):i]:
                if back.startswith("# !latitude:"):
                    lat = float(back.split(":")[1])
                if back.startswith("# !longitude:"):
                    lon = float(back.split(":")[1])
            out[line] = (lat, lon)
    return out


def minutes(m):
    """(hours, minutes) of a time difference in minutes, both of its sign."""
    sign = -1 if m < 0 else 1
    return sign * (abs(int(m)) // 60), sign * (abs(int(m)) % 60)


def tide_section(lines, names, speeds, first_year, args, factors, stations, mapping, current_dirs, chart):
    """chart: the chart area's tide and current stations (chart_stations_carried)."""
    chart_tides, chart_currents = chart
    tide_stations = b""
    tide_constants = b""
    for k, name in enumerate(TIDES):
        tide_stations += tf.pad(bytes([1, 0, 0, 0, 0]) + tf.fixed8(1) + tf.fixed8(0) + tf.fixed8(1) + tf.fixed8(0)
                                + struct.pack("<H", k), 15)
        st = stations[name]
        assert st["units"] == "feet", name
        pairs = tf.greenwich_pairs(st, mapping, speeds, 124)
        rec = struct.pack("<H", k) + tf.fixed16(st["datum"]) + struct.pack("<H", 124) + tf.packed(124)
        rec += b"".join(tf.fixed16(a) + tf.fixed16(g) for a, g in pairs)
        tide_constants += tf.pad(rec, 1001)
    # The chart area's harmonic tide station has Boston's constants in
    # universal time, the Greenwich constants of Boston's record; its
    # secondary the chart's differences, ratios and offsets (metres).
    boston = TIDES.index(CHART_TIDE_SOURCE)
    h = chart_stations.DEMO_TIDE_SECONDARY
    for name, _, _, main in chart_tides:
        if main is None:
            head = bytes([1, 0, 0, 0, 0]) + tf.fixed8(1) + tf.fixed8(0) + tf.fixed8(1) + tf.fixed8(0)
        else:
            head = bytes([0]) + struct.pack("<bbbb", *minutes(h["high"]), *minutes(h["low"])) \
                + tf.fixed8(h["high_ratio"]) + tf.fixed8(h["high_offset"]) + tf.fixed8(h["low_ratio"]) \
                + tf.fixed8(h["low_offset"])
        tide_stations += tf.pad(head + struct.pack("<H", boston), 15)
    current_stations = b""
    current_constants = b""
    for k, (name, _) in enumerate(CURRENTS):
        flood, ebb = current_dirs[name]
        current_stations += tf.pad(bytes([1]) + bytes(8) + tf.fixed8(1) + tf.fixed8(1)
                                   + struct.pack("<HHH", flood, ebb, k), 19)
        st = stations[name]
        assert st["units"] == "knots", name
        pairs = tf.greenwich_pairs(st, mapping, speeds, 37)
        rec = struct.pack("<HBBHH", k, 0, 0, flood, ebb) + tf.fixed16(st["datum"]) + tf.fixed16(0)
        rec += tf.packed(37) + b"".join(tf.fixed16(a) + tf.fixed16(g) for a, g in pairs)
        current_constants += tf.pad(rec, 609)
    # The chart area's harmonic current station: Pollock Rip's constants
    # with the chart's flood and ebb directions, a constants record of its
    # own; its secondary the chart's differences, ratios and directions.
    k = len(CURRENTS)
    st = stations[CHART_CURRENT_SOURCE]
    flood, ebb = (int(d) for d in chart_stations.DEMO_STREAM_DIRECTIONS)
    pairs = tf.greenwich_pairs(st, mapping, speeds, 37)
    rec = struct.pack("<HBBHH", k, 0, 0, flood, ebb) + tf.fixed16(st["datum"]) + tf.fixed16(0)
    rec += tf.packed(37) + b"".join(tf.fixed16(a) + tf.fixed16(g) for a, g in pairs)
    current_constants += tf.pad(rec, 609)
    d = chart_stations.DEMO_CURRENT_SECONDARY
    for name, _, _, main in chart_currents:
        if main is None:
            rec = bytes([1]) + bytes(8) + tf.fixed8(1) + tf.fixed8(1) + struct.pack("<HHH", flood, ebb, k)
        else:
            rec = bytes([0]) + struct.pack("<bbbbbbbb", *minutes(d["slack_flood"]), *minutes(d["flood"]),
                                           *minutes(d["slack_ebb"]), *minutes(d["ebb"])) \
                + tf.fixed8(d["flood_ratio"]) + tf.fixed8(d["ebb_ratio"]) \
                + struct.pack("<HHH", int(d["flood_direction"]), int(d["ebb_direction"]), k)
        current_stations += tf.pad(rec, 19)
    yearly = b""
    for year in tf.YEARS:
        rec = struct.pack("<HB", year, 1) + tf.packed(128)
        for n in range(128):
            name = mapping[n] if n < 124 else None
            if name is None:
                rec += tf.fixed16(1.0) + tf.fixed16(0.0)
                continue
            k = year - first_year
            rec += tf.fixed16(factors[name][k]) + tf.fixed16(math.radians(args[name][k] % 360.0))
        yearly += tf.pad(rec, 1029)
    return (tf.packed(len(TIDES) + len(chart_tides)) + tide_stations + tf.packed(len(TIDES)) + tide_constants
            + tf.packed(len(CURRENTS) + len(chart_currents)) + current_stations + tf.packed(len(CURRENTS) + 1)
            + current_constants
            + tf.packed(len(tf.YEARS)) + yearly)


def flood_ebb(root, reference):
    """Flood and ebb directions of a current station from a subordinate's offsets."""
    sub = tf.find_sub(root, reference, True)
    return (int(sub.find("offsets/max/direction").get("value")),
            int(sub.find("offsets/min/direction").get("value")))


def point_definition(name, presence):
    # extra1 0x02: the stations answer queries at a point; 0x01: Find lists
    # them (by their search index).
    return dict(kind=1, name=name, second="Marine", upper=2000.0, lower=0.0, top=9, bottom=9, extra1=0x03,
                style=mf.point_style(2, flags=mf.POINT_FEATURE | presence, pass_=0))


def with_extra_section(data, lay, section):
    """The library with its extra section's bytes in place of the writer's
    four-byte placeholder (the last piece of the body): the body grows and
    the fixed header's body size and sum follow."""
    at = lay.base + lay.offsets["extra"]
    assert data[at:at + 4] == b"XTRA" and at + 4 == lay.body_end
    out = bytearray(data[:at] + section + data[at + 4:])
    e = struct.unpack_from("<I", out, 8)[0] + len(section) - 4
    struct.pack_into("<I", out, 8, e)
    s = sum(out[0:24]) + (sum(out[26:44]) if lay.checked else 0)
    struct.pack_into("<H", out, 24, (~s) & 0xFFFF)
    return bytes(out)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "demo")
    with tempfile.TemporaryDirectory() as work:
        lines, root = tf.dump_database(work)
    names, speeds, first_year, args, factors, stations = tf.parse_text(lines)
    mapping = tf.slot_map(names, speeds)
    current_names = [c[0] for c in CURRENTS]
    where = positions(lines, set(TIDES + current_names))
    current_dirs = {name: flood_ebb(root, name) for name in current_names}
    area = chart_area()
    chart_tides, chart_currents = chart_stations_carried(area)
    chart_ports_listed = [(n, lon, lat) for n, kind, lon, lat, _ in area if kind not in (5, 6)]
    section = tide_section(lines, names, speeds, first_year, args, factors, stations, mapping, current_dirs,
                           (chart_tides, chart_currents))

    # One block array per area (xtide-data's stations, the chart area), each
    # over a box half a degree round its places; the library's box holds both.
    def box(points):
        lats, lons = [p[0] for p in points], [p[1] for p in points]
        s_deg, n_deg = math.floor(min(lats) * 2) / 2 - 0.5, math.ceil(max(lats) * 2) / 2 + 0.5
        w_deg, e_deg = math.floor(min(lons) * 2) / 2 - 0.5, math.ceil(max(lons) * 2) / 2 + 0.5
        return mf.merc(s_deg, w_deg), mf.merc(n_deg, e_deg)
    boxes = [box([where[n] for n in where]),
             box([(lat, lon) for _, lon, lat, *_ in chart_tides + chart_currents + chart_ports_listed])]
    sw = (min(b[0][0] for b in boxes), min(b[0][1] for b in boxes))
    ne = (max(b[1][0] for b in boxes), max(b[1][1] for b in boxes))
    areas = [{
        0: [dict(name=SHORT[n], points=[mf.merc(*where[n])], tide=k) for k, n in enumerate(TIDES)],
        1: [dict(name=short, points=[mf.merc(*where[n])], current=k) for k, (n, short) in enumerate(CURRENTS)],
    }, {
        0: [dict(name=n, points=[mf.merc(lat, lon)], tide=len(TIDES) + k) for k, (n, lon, lat, _) in enumerate(chart_tides)],
        1: [dict(name=n, points=[mf.merc(lat, lon)], current=len(CURRENTS) + k)
            for k, (n, lon, lat, _) in enumerate(chart_currents)],
        2: [dict(name=n, points=[mf.merc(lat, lon)]) for n, lon, lat in chart_ports_listed],
    }]
    features = {number: [f for a in areas for f in a.get(number, [])] for number in (0, 1, 2)}
    lib = dict(
        version=7, name="Tide Stations", second="Massachusetts Bay, Solent", third="xtide-data 20191229",
        sw=sw, ne=ne, displays=[(320, 240, 1, 64), (640, 480, 1, 64), (800, 600, 1, 64), (640, 480, 1, 16)],
        bitmaps=[], definitions=[point_definition("Tide stations", TIDE_STATION),
                                 point_definition("Current stations", CURRENT_STATION),
                                 point_definition("Ports", 0)],
        block_arrays=[dict(flags=0x01, name="Stations", sw=a_sw, ne=a_ne, word=1, upper=5000.0, preferred=100.0,
                           overzoom=8000.0, lower=0.0, layers=[(9, 1)],
                           outline=[a_sw, (a_ne[0], a_sw[1]), a_ne, (a_sw[0], a_ne[1]), a_sw],
                           grid=b"\x01\x00\x01\x00" + b"\x00" * 12) for a_sw, a_ne in boxes],
        search=[], streets=[], places=[], table_b_texts=[], table_c=[],
    )
    # A search index per kind, in the unit's name order: each item a copy of
    # the station's record, which the searches by name and nearest read.
    for number, d in enumerate(lib["definitions"]):
        items = sorted(((number, f["name"], mb.feature_record(d, f, 1)) for f in features[number]),
                       key=lambda item: mw.collation_key(item[1]))
        lib["search"].append(dict(name=d["name"], second=d["second"], definitions=[number], items=items))
    lib["block_features"] = 0
    for array, area_features in zip(lib["block_arrays"], areas):
        one = dict(lib, block_arrays=[array])
        mf.attach_blocks(one, area_features, [dict(numbers=(0, 1, 2), cols=2, rows=2, sub=None)])
        lib["block_features"] += one["block_features"]
    data, lay = mw.build(lib)
    data = with_extra_section(data, lay, section)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "STATIONS.MV7"), "wb") as f:
        f.write(data)
    with open(os.path.join(out_dir, "stations.txt"), "w") as f:
        for k, n in enumerate(TIDES):
            f.write("tide %d %.4f %.4f %s\n" % (k, where[n][0], where[n][1], SHORT[n]))
        for k, (n, lon, lat, _) in enumerate(chart_tides):
            f.write("tide %d %.4f %.4f %s\n" % (len(TIDES) + k, lat, lon, n))
        for k, (n, short) in enumerate(CURRENTS):
            f.write("current %d %.4f %.4f %s\n" % (k, where[n][0], where[n][1], short))
        for k, (n, lon, lat, _) in enumerate(chart_currents):
            f.write("current %d %.4f %.4f %s\n" % (len(CURRENTS) + k, lat, lon, n))
        for n, lon, lat in chart_ports_listed:
            f.write("port - %.4f %.4f %s\n" % (lat, lon, n))


if __name__ == "__main__":
    main()
