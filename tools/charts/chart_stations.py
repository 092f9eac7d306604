#!/usr/bin/python3
"""Writes the tide and current station data of the chart tests: a station blob
(tests/charts/fixtures/chart_stations.bin) holding a constituent table and the
tide (service kind 13) and current (14) service data with their object
indexes, and stations.txt, one line per object.

Source: the harmonics database of Debian's xtide-data, dumped by tcd-utils'
restore_tide_db (through tools/tides/make_tide_fixtures.py's reader).

Blob layout (all little-endian):
   0  "CTSB"
   4  u32 position, u32 length of the constituent table
  12  u32 position, u32 length of the tide service data
  20  u32 position, u32 length of the current service data
  28  u32 position, u32 count of the tide object index
  36  u32 position, u32 count of the current object index
  44  (end of header)
Object index entry: u32 object number, u32 port data header position within
the service data (0: the object has no port data).
Port data header (20 bytes): u16 fonte, u16 SourceDataLen, u16 tablecode,
u16 continuation length, u32 MainPort, u32 record position, u32 continuation
position (positions within the service data).
Constituent table: u32 first year, u32 years N, u32 constituents C, then per
constituent: float speed (arc-seconds per second), N pairs of floats (V0+u in
degrees at 00:00 UTC on 1 January, node factor f).
Station records as the chart format lays them out (float = IEEE single).

Stations (objects): tides 1 Boston (harmonic, feet), 2 San Francisco
(harmonic, metres), 3 Pensacola (harmonic kind 0x40, metres), 4 and 5 two
subordinate stations of Boston, 6 four-constituent fixed layout (Boston's M2,
S2, K1, O1 in metres), 7 varying layout 0x90 (San Francisco's, monthly M2
amplitude, mean level by spring age), 8 varying layout 0x20 (Pensacola's),
9 secondary of 6 with interpolated time differences, 10 secondary of 6 with
springs-only differences, 11 unknown kind, 12 151 constituents, 13 150
constituents, 14 an 88-byte and 15 an 89-byte fixed-layout record, 16 no
port data, 17 a varying layout with counts beyond their storage.
Currents: 101 Pollock Rip (knots), 102 Bush Point (knots), 103 Hell Gate
(knots squared, hydraulic), 104 subordinate of Pollock Rip, 105 a 28-byte
subordinate, 106 two components north/east (layout 8: Pollock Rip, Bush
Point), 107 layout 12 (turned by 45 degrees), 108 subordinate of 106,
109 layout 4, 110 tidal-stream table on tide station 6, 111 a tidal-stream
table without a reference port.

Run: /usr/bin/python3 tools/charts/chart_stations.py [output directory]
"""
import math
import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tides"))
import make_tide_fixtures as xt  # noqa: E402

OUT = os.path.join(HERE, "..", "..", "tests", "charts", "fixtures")
FIRST_YEAR, LAST_YEAR = 1999, 2065
TABLE_SIZE = 150
FEET = 0.3048

BOSTON = "Boston, Boston Harbor, Massachusetts"
SAN_FRANCISCO = "San Francisco, San Francisco Bay, California"
PENSACOLA = "Pensacola, Florida"
POLLOCK = "Pollock Rip Channel (Butler Hole), Massachusetts Current"
BUSH = "Admiralty Inlet (off Bush Point) (Depth 68.4ft), Washington Current"
HELL_GATE = "Hell Gate (off Mill Rock), New York Current"


def f32(v):
    return struct.pack("<f", v)


def zone_u16(hours):
    return struct.pack("<H", int(round(hours * 60)) & 0xFFFF)


def table_order(names, speeds):
    """Constituent names in table order: the unit's named slots, then the rest."""
    order = [n for n in xt.slot_map(names, speeds) if n is not None]
    order += [n for n in names if n not in order]
    return order[:TABLE_SIZE]


def constituent_table(order, speeds, first, args, factors):
    out = struct.pack("<III", FIRST_YEAR, LAST_YEAR - FIRST_YEAR + 1, len(order))
    for name in order:
        out += f32(speeds[name])
        for year in range(FIRST_YEAR, LAST_YEAR + 1):
            k = year - first
            out += f32(args[name][k] % 360.0) + f32(factors[name][k])
    return out


# Standard time zones of the stations, hours east.
ZONES = {BOSTON: -5.0, SAN_FRANCISCO: -8.0, PENSACOLA: -6.0, POLLOCK: -5.0, BUSH: -8.0, HELL_GATE: -5.0}


def zone_of(station):
    return ZONES.get(station["name"], station["meridian"])


def epoch_in_zone(station, name, zone):
    """The station's epoch of a constituent referred to the given time zone."""
    return (station["consts"][name][1] - SPEEDS[name] * station["meridian"] + SPEEDS[name] * zone) % 360.0


def pairs_of(station, order, unit=1.0, zone=None):
    """(amplitude, epoch in degrees in the station's zone) per table constituent, up to the last used."""
    z = zone_of(station) if zone is None else zone
    pairs = [(station["consts"][n][0] * unit, epoch_in_zone(station, n, z)) if n in station["consts"] else (0.0, 0.0)
             for n in order]
    while pairs and pairs[-1][0] == 0.0:
        pairs.pop()
    return pairs


SPEEDS = {}


class Service:
    """Port data headers first, records after them."""

    def __init__(self):
        self.headers = []   # (object, fonte, length, tablecode, main_object, record, continuation)
        self.index = []

    def add(self, obj, fonte, record, length=None, tablecode=0, main=None, continuation=b""):
        self.headers.append((obj, fonte, len(record) if length is None else length, tablecode, main, record,
                             continuation))

    def no_data(self, obj):
        self.index.append((obj, 0))

    def build(self, positions_of_other=None):
        pos = {}
        at = 4  # position 0 means "no port data"
        for h in self.headers:
            pos[h[0]] = at
            at += 20
        body = bytearray(at)
        records = bytearray()
        for h in self.headers:
            obj, fonte, length, tablecode, main, record, cont = h
            rec_at = at + len(records)
            records += record
            cont_at = at + len(records)
            records += cont
            if main is None:
                main_pos = 0
            elif isinstance(main, tuple):  # (service, object) of another service's station
                main_pos = positions_of_other[main[1]]
            else:
                main_pos = pos[main]
            struct.pack_into("<HHHHIII", body, pos[obj], fonte, length, tablecode, len(cont), main_pos, rec_at,
                             cont_at)
        self.positions = pos
        index = b"".join(struct.pack("<II", o, pos[o]) for o in sorted(pos)) + \
            b"".join(struct.pack("<II", o, p) for o, p in self.index)
        return bytes(body + records), index


def harmonic_main(station, order, unit_code, zone=None):
    unit = 1.0 if unit_code == 1 else FEET
    pairs = pairs_of(station, order, unit, zone)
    z0 = station["datum"] * unit
    m2 = station["consts"]["M2"][0] * unit
    s2 = station["consts"].get("S2", (0, 0))[0] * unit
    heights = [z0 + m2 + s2, z0 + m2 - s2, z0 - m2 + s2, z0 - m2 - s2]
    rec = bytes(2) + zone_u16(zone_of(station) if zone is None else zone) + bytes(12) + b"".join(f32(h) for h in heights) + f32(z0)
    rec += b"".join(f32(a) + f32(g) for a, g in pairs)
    return rec, pairs


def four_constituent_constants(station, zone=None):
    """M2, S2, K1, O1 amplitude (metres) and epoch in the station's zone (or the given one)."""
    z = zone_of(station) if zone is None else zone
    return [(station["consts"][n][0] * FEET, epoch_in_zone(station, n, z)) for n in ("M2", "S2", "K1", "O1")]


def standard_heights(z0, c):
    m2, s2 = c[0][0], c[1][0]
    return [z0 + m2 + s2, z0 + m2 - s2, z0 - m2 + s2, z0 - m2 - s2]


SEASONAL = [-0.04, -0.05, -0.03, 0.0, 0.02, 0.04, 0.05, 0.06, 0.05, 0.02, -0.01, -0.03]
SHALLOW = (30.0, 0.01, 60.0, 0.002)  # F4 (deg), f4, F6 (deg), f6


def fixed_layout(station, length=132, zone=None):
    c = four_constituent_constants(station, zone)
    z0 = station["datum"] * FEET
    rec = bytes(2) + zone_u16(zone_of(station) if zone is None else zone) + bytes(12) + b"".join(f32(h) for h in standard_heights(z0, c))
    rec += f32(z0) + b"".join(f32(g) + f32(h) for h, g in c)
    rec += b"".join(f32(v) for v in SHALLOW) + b"".join(f32(v) for v in SEASONAL)
    return rec[:length]


def field(values):
    return bytes([len(values)]) + b"".join(f32(v) for v in values)


def varying_layout(station, monthly_m2=True, spring_age=True, oversize=False, zone=None):
    c = four_constituent_constants(station, zone)
    z0 = station["datum"] * FEET
    rec = bytes(2) + zone_u16(zone_of(station) if zone is None else zone) + bytes(12) + b"".join(f32(h) for h in standard_heights(z0, c))
    if spring_age:
        # Age of the tide 2 days; level beyond 7 days; levels 0..7 days from springs.
        rec += field([2.0, z0] + [z0 + 0.01 * (7 - d) for d in range(8)])
    else:
        rec += field([z0])
    for k, (h, g) in enumerate(c):
        rec += field([g])
        if k == 0 and monthly_m2:
            rec += field([h * (1.0 + 0.01 * math.sin(m * math.pi / 6)) for m in range(12)])
        else:
            rec += field([h] * (14 if oversize else 1))
    rec += field([SHALLOW[0]]) + field([SHALLOW[1]]) + field([SHALLOW[2]]) + field([SHALLOW[3]])
    rec += field(SEASONAL)
    return rec


def four_secondary(times, diffs, seasonal=True):
    rec = bytes(16) + b"".join(f32(t) for t in times) + b"".join(f32(d) for d in diffs)
    if seasonal:
        rec += b"".join(f32(-v / 2) for v in SEASONAL)
    return rec


NO_VALUE = b"\xff\xff\xff\xff"


_DATABASE = []


def database():
    """(names, speeds, first, args, factors, stations, root) of xtide-data, read once."""
    if not _DATABASE:
        with tempfile.TemporaryDirectory() as work:
            lines, root = xt.dump_database(work)
        names, speeds, first, args, factors, stations = xt.parse_text(lines)
        for key, st in stations.items():
            st["name"] = key
        SPEEDS.update(speeds)
        _DATABASE.append((names, speeds, first, args, factors, stations, root))
    return _DATABASE[0]


# The stations in a chart's service area (docs/chart-format.md, section 6):
#   12  the constituent table: no entries; the table (as in the blob) behind
#       the header
# and, for each service kind (13 tides, 14 currents), a token pair {kind,
# service id} whose data table holds one 6-byte entry {u16 fonte, u32
# reference} per station, the reference naming {u16 tablecode, u32 MainPort
# (the main station's entry offset), u16 SourceDataLen, the record}; a
# two-component current's continuation record is the entry after its own
# (fonte 0xFFFF, its reference {0, 0, length, the record}). A station object
# lists the service id among its services, with its entry offset as the
# data position.
STATION_SERVICE_IDS = {13: 0x10D, 14: 0x10E}
STATION_ENTRY_SIZE = 6
CONTINUATION = 0xFFFF


def station_entries(service):
    """The token data table rows of a Service and each object's entry offset."""
    rows, offsets = [], {}
    for obj, fonte, length, tablecode, main, record, cont in service.headers:
        assert length == len(record), "the record's length is its SourceDataLen"
        offsets[obj] = 12 + STATION_ENTRY_SIZE * len(rows)
        rows.append([fonte, tablecode, main, record])
        if cont:
            rows.append([CONTINUATION, 0, 0, cont])
    return rows, offsets


def station_data(tides, currents, table):
    """(tokens for ServiceArea.tokens, {object: (service id, entry offset)}
    for the objects' service lists, [(12, builder)] for extra_sections)."""
    tide_rows, tide_at = station_entries(tides)
    current_rows, current_at = station_entries(currents)
    at = {13: tide_at, 14: current_at}
    tokens, items = [], {}
    for kind, rows in ((13, tide_rows), (14, current_rows)):
        for row in rows:
            main = row[2]
            if isinstance(main, tuple):  # (service kind, object) of another service's station
                row[2] = at[main[0]][main[1]]
            elif main is not None and row[0] != CONTINUATION:
                row[2] = at[kind][main]
            else:
                row[2] = 0
        tokens.append((kind, STATION_SERVICE_IDS[kind], STATION_ENTRY_SIZE, [tuple(r) for r in rows]))
        for obj, offset in at[kind].items():
            items[obj] = (STATION_SERVICE_IDS[kind], offset)
    return tokens, items, [(12, lambda start: section(12, 0, [], table))]


def two_components(dirs, first, second):
    """(record, continuation) of a two-component current in universal time:
    flood and ebb directions, then (mean, pairs) of each component; both
    pair lists have the same length."""
    (mean1, pairs1), (mean2, pairs2) = first, second
    n = len(pairs1)
    rec = bytes(2) + zone_u16(0) + bytes(16) + f32(dirs[0]) + bytes(12) + f32(dirs[1])
    rec += f32(mean1) + b"".join(f32(a) + f32(g) for a, g in pairs1)
    rec += bytes(48 + 16 * n - len(rec))
    cont = f32(mean2) + b"".join(f32(a) + f32(g) for a, g in pairs2)
    return rec, cont


def section(stype, entry_size, entries, tail=b""):
    body = b"".join(entries) + tail
    return struct.pack("<IHHHH", 12 + len(body), stype, 0, entry_size, len(entries)) + body


def stream_rows():
    """13 rows of a tidal-stream table, hours -6 to +6 from high water at the
    reference port: flood (070 degrees) from about two hours before high
    water, ebb (250) from four after; neap rates half the spring rates."""
    rows = b""
    for hour in range(-6, 7):
        phase = math.cos((hour + 0.5) * math.pi / 6.2)
        direction = 70 if phase > 0 else 250
        spring = round(abs(phase) * 2.4, 2)
        rows += struct.pack("<bH", hour, direction) + f32(spring) + struct.pack("<H", 0) + f32(round(spring * 0.5, 2))
    return rows


# The demo's secondary tide station, in minutes, ratios and metres of its
# main station: high water 25 minutes later and 0.9 of the height, low water
# 40 minutes later and 0.85 of it plus 0.05 m.
DEMO_TIDE_SECONDARY = dict(high=25, high_ratio=0.9, high_offset=0.0, low=40, low_ratio=0.85, low_offset=0.05)

# The flood and ebb directions of the demo's harmonic current station.
DEMO_STREAM_DIRECTIONS = (65.0, 245.0)

# The demo's secondary current station, in minutes and ratios of its main
# station: slack before flood 20 minutes later, maximum flood 35, slack
# before ebb 15, maximum ebb 40; flood 0.8 and ebb 0.7 of the main station's
# speeds; its own flood and ebb directions 080 and 260 degrees.
DEMO_CURRENT_SECONDARY = dict(slack_flood=20, flood=35, slack_ebb=15, ebb=40, flood_ratio=0.8, ebb_ratio=0.7,
                              flood_direction=80.0, ebb_direction=260.0)


def demo_station_data(quay, hamble, stream, rotary, four=None):
    """The demo area's stations: `quay` a harmonic tide station in metres
    (Boston's constants referred to universal time), `hamble` its harmonic
    secondary, `stream` a harmonic current (Pollock Rip's constants, universal
    time), `rotary` a two-component current turned by its flood direction
    (along the axis Pollock Rip's constants, across it the same at 0.35 of
    the amplitude and a quarter turn later: the current turns round an
    ellipse and never falls slack); all four are object numbers of the area.
    `four`, when given, names the objects of the four-constituent stations
    and what hangs on them, all in universal time: "fixed" (kind 0x80,
    Boston's M2, S2, K1 and O1 in metres with the shallow-water terms and
    monthly seasonal corrections), "varying" (kind 0x90, San Francisco's,
    the M2 amplitude by month and the mean level by the age of the tide),
    "varying20" (kind 0x20, San Francisco's, one value a field), "secondary"
    (a harmonic current secondary of `stream`, DEMO_CURRENT_SECONDARY) and
    "table" (a tidal-stream table on "fixed", stream_rows())."""
    names, speeds, first, args, factors, stations, root = database()
    order = table_order(names, speeds)
    table = constituent_table(order, speeds, first, args, factors)
    tides = Service()
    rec, _ = harmonic_main(stations[BOSTON], order, 0, zone=0.0)
    tides.add(quay, 0x00, rec)
    h = DEMO_TIDE_SECONDARY
    sub = bytes(2) + zone_u16(0) + f32(h["high"]) + f32(h["high_ratio"]) + f32(h["high_offset"]) + f32(h["low"]) \
        + f32(h["low_ratio"]) + f32(h["low_offset"])
    tides.add(hamble, 0x00, sub, main=quay)
    currents = Service()
    st = stations[POLLOCK]
    pairs = pairs_of(st, order, zone=0.0)
    flood, ebb = DEMO_STREAM_DIRECTIONS
    crec = bytes(2) + zone_u16(0) + bytes(16) + f32(flood) + bytes(12) + f32(ebb)
    crec += f32(st["datum"]) + b"".join(f32(a) + f32(g) for a, g in pairs)
    currents.add(stream, 0x00, crec)
    across = [(a * 0.35, (g + 90.0) % 360.0) for a, g in pairs]
    rec, cont = two_components(DEMO_STREAM_DIRECTIONS, (st["datum"], pairs), (0.0, across))
    currents.add(rotary, 0x0C, rec, continuation=cont)
    if four is not None:
        tides.add(four["fixed"], 0x80, fixed_layout(stations[BOSTON], zone=0.0))
        tides.add(four["varying"], 0x90, varying_layout(stations[SAN_FRANCISCO], zone=0.0))
        tides.add(four["varying20"], 0x20,
                  varying_layout(stations[SAN_FRANCISCO], monthly_m2=False, spring_age=False, zone=0.0))
        d = DEMO_CURRENT_SECONDARY
        sub = bytes(2) + zone_u16(0) + f32(d["slack_flood"]) + f32(d["flood"]) + f32(d["slack_ebb"]) \
            + f32(d["ebb"]) + f32(d["flood_ratio"]) + f32(d["ebb_ratio"]) + bytes(16) + f32(d["flood_direction"]) \
            + bytes(12) + f32(d["ebb_direction"])
        currents.add(four["secondary"], 0x00, sub, main=stream)
        table_rows = bytes(2) + zone_u16(0) + bytes(4) + stream_rows()
        currents.add(four["table"], 0x20, table_rows, tablecode=13, main=(13, four["fixed"]))
    return station_data(tides, currents, table)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else OUT
    names, speeds, first, args, factors, stations, root = database()
    order = table_order(names, speeds)
    table = constituent_table(order, speeds, first, args, factors)
    listing = []

    tides = Service()
    boston, _ = harmonic_main(stations[BOSTON], order, 1)
    tides.add(1, 0x01, boston)
    sf, _ = harmonic_main(stations[SAN_FRANCISCO], order, 0)
    tides.add(2, 0x00, sf)
    pens, _ = harmonic_main(stations[PENSACOLA], order, 0)
    tides.add(3, 0x40, pens)
    subs = []
    for sub in root.iter("subordinatestation"):
        if len(subs) == 2:
            break
        if sub.get("reference") == BOSTON and sub.find("offsets/max/levelmultiply") is not None \
                and sub.find("offsets/max/timeadd") is not None and sub.find("offsets/min/timeadd") is not None \
                and sub.find("offsets/min/levelmultiply") is not None:
            subs.append(sub)
    for k, sub in enumerate(subs):
        mx, mn = sub.find("offsets/max"), sub.find("offsets/min")
        hh, hmin = xt.hm(mx.find("timeadd").get("value"))
        lh, lmin = xt.hm(mn.find("timeadd").get("value"))
        add_h = mx.find("leveladd")
        add_l = mn.find("leveladd")
        rec = bytes(2) + zone_u16(zone_of(stations[BOSTON])) + f32(hh * 60 + hmin) \
            + f32(float(mx.find("levelmultiply").get("value"))) \
            + f32(float(add_h.get("value")) if add_h is not None else 0.0) + f32(lh * 60 + lmin) \
            + f32(float(mn.find("levelmultiply").get("value"))) \
            + f32(float(add_l.get("value")) if add_l is not None else 0.0)
        tides.add(4 + k, 0x00, rec, main=1)
        listing.append("tide %d harmonic secondary of 1: %s" % (4 + k, sub.get("name")))
    tides.add(6, 0x80, fixed_layout(stations[BOSTON]))
    tides.add(7, 0x90, varying_layout(stations[SAN_FRANCISCO]))
    tides.add(8, 0x20, varying_layout(stations[PENSACOLA], monthly_m2=False, spring_age=False))
    # High-water standard times 1 and 2 with their differences, then low water (minutes).
    tides.add(9, 0x88, four_secondary([60, 10, 420, 30, 240, -15, 600, 5], [0.10, 0.06, 0.02, -0.03]), main=6)
    # Springs only: the MHWN and MLWN differences are missing.
    springs = bytes(16) + b"".join(f32(t) for t in [0, 20, 0, 20, 0, -10, 0, -10]) \
        + f32(0.12) + NO_VALUE + NO_VALUE + f32(0.02)
    tides.add(10, 0x80, springs, main=6)
    tides.add(11, 0x30, boston)
    tides.add(12, 0x00, boston + bytes(36 + 8 * 151 - len(boston)))
    tides.add(13, 0x01, boston + bytes(36 + 8 * 150 - len(boston)))
    tides.add(14, 0x80, fixed_layout(stations[BOSTON], 88))
    tides.add(15, 0x80, fixed_layout(stations[BOSTON], 89))
    tides.no_data(16)
    tides.add(17, 0x90, varying_layout(stations[SAN_FRANCISCO], monthly_m2=False, oversize=True))
    listing += ["tide 1 harmonic feet: " + BOSTON, "tide 2 harmonic: " + SAN_FRANCISCO,
                "tide 3 harmonic 0x40: " + PENSACOLA, "tide 6 four-constituent fixed (Boston constants)",
                "tide 7 four-constituent varying 0x90 (San Francisco constants)",
                "tide 8 four-constituent varying 0x20 (Pensacola constants)",
                "tide 9 four-constituent secondary of 6, interpolated",
                "tide 10 four-constituent secondary of 6, springs only", "tide 11 unknown kind 0x30",
                "tide 12 151 constituents", "tide 13 150 constituents", "tide 14 88-byte fixed layout",
                "tide 15 89-byte fixed layout", "tide 16 no port data", "tide 17 varying layout, oversize counts"]
    tide_data, tide_index = tides.build()

    # Currents.
    currents = Service()
    current_sub = xt.find_sub(root, POLLOCK, True)
    mx, mn = current_sub.find("offsets/max"), current_sub.find("offsets/min")
    pollock_dirs = (float(mx.find("direction").get("value")), float(mn.find("direction").get("value")))

    def current_main(name, dirs, layout_pairs=None):
        st = stations[name]
        pairs = pairs_of(st, order)
        rec = bytes(2) + zone_u16(zone_of(st)) + bytes(16) + f32(dirs[0]) + bytes(12) + f32(dirs[1])
        rec += f32(st["datum"]) + b"".join(f32(a) + f32(g) for a, g in pairs)
        return rec

    currents.add(101, 0x00, current_main(POLLOCK, pollock_dirs))
    currents.add(102, 0x00, current_main(BUSH, (160.0, 340.0)))
    currents.add(103, 0x02, current_main(HELL_GATE, (45.0, 225.0)))
    sf_ = xt.hm(current_sub.find("offsets/floodbegins").get("value"))
    mf = xt.hm(mx.find("timeadd").get("value"))
    se = xt.hm(current_sub.find("offsets/ebbbegins").get("value"))
    me = xt.hm(mn.find("timeadd").get("value"))
    sub_rec = bytes(2) + zone_u16(zone_of(stations[POLLOCK])) + f32(sf_[0] * 60 + sf_[1]) \
        + f32(mf[0] * 60 + mf[1]) + f32(se[0] * 60 + se[1]) + f32(me[0] * 60 + me[1]) \
        + f32(float(mx.find("levelmultiply").get("value"))) + f32(float(mn.find("levelmultiply").get("value")))
    sub_rec += bytes(16) + f32(pollock_dirs[0] + 10) + bytes(12) + f32(pollock_dirs[1] + 10)
    currents.add(104, 0x00, sub_rec, main=101)
    currents.add(105, 0x00, sub_rec[:28], main=101)
    # Two components in universal time: Greenwich phases of both stations.
    p1 = pairs_of(stations[POLLOCK], order, zone=0.0)
    p2 = pairs_of(stations[BUSH], order, zone=0.0)
    n = max(len(p1), len(p2))
    p1 += [(0.0, 0.0)] * (n - len(p1))
    p2 += [(0.0, 0.0)] * (n - len(p2))
    g1, g2 = p1, p2
    for obj, fonte, dirs in ((106, 0x08, (45.0, 225.0)), (107, 0x0C, (45.0, 225.0))):
        rec, cont = two_components(dirs, (stations[POLLOCK]["datum"], g1), (stations[BUSH]["datum"], g2))
        currents.add(obj, fonte, rec, continuation=cont)
    rot_sub = bytes(2) + zone_u16(0) + f32(-20) + f32(15) + f32(-10) + f32(25) + f32(0.8) + f32(0.9) \
        + bytes(16) + f32(60.0) + bytes(12) + f32(250.0)
    currents.add(108, 0x00, rot_sub, main=106)
    currents.add(109, 0x04, current_main(POLLOCK, pollock_dirs))
    stream = bytes(2) + zone_u16(zone_of(stations[BOSTON])) + bytes(4) + stream_rows()
    currents.add(110, 0x20, stream, tablecode=13, main=(13, 6))
    currents.add(111, 0x20, stream, tablecode=13)
    listing += ["current 101 harmonic knots: " + POLLOCK, "current 102 harmonic knots: " + BUSH,
                "current 103 harmonic knots squared: " + HELL_GATE,
                "current 104 secondary of 101: " + current_sub.get("name"), "current 105 28-byte secondary of 101",
                "current 106 two components layout 8", "current 107 two components layout 12",
                "current 108 secondary of 106", "current 109 layout 4", "current 110 tidal-stream table on tide 6",
                "current 111 tidal-stream table without reference port"]
    current_data, current_index = currents.build(tides.positions)

    header_size = 44
    parts = [table, tide_data, current_data, tide_index, current_index]
    positions = []
    at = header_size
    for p in parts:
        positions.append(at)
        at += len(p)
    blob = b"CTSB" + struct.pack("<II", positions[0], len(table)) + struct.pack("<II", positions[1], len(tide_data)) \
        + struct.pack("<II", positions[2], len(current_data)) \
        + struct.pack("<II", positions[3], len(tide_index) // 8) + struct.pack("<II", positions[4], len(current_index) // 8)
    blob += b"".join(parts)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "chart_stations.bin"), "wb") as f:
        f.write(blob)
    with open(os.path.join(out, "chart_stations.txt"), "w") as f:
        f.write("\n".join(sorted(listing, key=lambda l: (l.split()[0], int(l.split()[1].rstrip(":"))))) + "\n")


if __name__ == "__main__":
    main()
