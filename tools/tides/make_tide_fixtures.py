#!/usr/bin/python3
"""Writes map-library tide sections with real stations for the tide tests.

Source: the harmonics database of Debian's xtide-data, dumped to its text and
XML forms by tcd-utils' restore_tide_db. Output: tests/tides/fixtures/
tide_section_utc.bin and tide_section_utc-8.bin, the tide section of a map
library (packed counts, then fixed-size records, all little-endian):

  tide stations      S x 15 bytes   kind, 4 x i8 time differences, 4 x 8.8, u16 constants index
  tide constants     K x 1001 bytes u16 key, 16.16 datum (ft), u16 count, packed count, pairs 16.16
  current stations   M x 19 bytes   kind, 8 x i8, 2 x 8.8 speed factors, u16 flood, u16 ebb, u16 index
  current constants  L x 609 bytes  u16 key, u8 flag, u8 kind, u16 flood, u16 ebb, 2 x 16.16 means,
                                    packed count, pairs 16.16 (37, or 74 for two components)
  yearly factors     Y x 1029 bytes u16 year, u8 flag, packed count 128, pairs 16.16 (f, V0+u rad)

Constituents go to the unit's 128 slots by speed (TCD spells LAM2 "LDA2" and
RHO "RHO1"). Phases are Greenwich epochs (a station calibrated to a time
meridian M hours east has its epochs moved by speed x M); the yearly V0+u are
for 00:00 on 1 January in the library's standard time (UTC, or UTC-8 where
they are advanced by speed x 8 h). Node factors are the database's mid-year
values. Years 2000-2064.

Stations (tide): Boston (semidiurnal), San Francisco (mixed), Pensacola
(diurnal), and two subordinate stations of Boston from the XML offsets.
Currents: Pollock Rip Channel and Admiralty Inlet off Bush Point (68.4 ft),
both reversing in knots; one subordinate station of Pollock Rip; and a
rotary station made from the two: component 1 is Pollock Rip's constants,
component 2 Bush Point's (kind 1, no turning; flood axis 45, ebb axis 225).
Also writes stations.txt, one line per station, for the tests.
"""
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

TCD = "/usr/share/xtide/harmonics-dwf-20191229-free.tcd"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "tides", "fixtures")
YEARS = range(2000, 2065)

# Speeds of the unit's 128 slots, degrees per hour (slots 124-127 unused).
SLOT_SPEEDS = [
    28.9841042, 30.0000000, 28.4397295, 15.0410686, 57.9682084, 13.9430356, 86.9523127, 44.0251729,
    60.0000000, 57.4238337, 28.5125831, 90.0000000, 27.9682084, 27.8953548, 16.1391017, 29.4556253,
    15.0000000, 14.4966939, 15.5854433, 0.5443747, 0.0821373, 0.0410686, 1.0158958, 1.0980331,
    13.4715145, 13.3986609, 29.9589333, 30.0410667, 12.8542862, 14.9589314, 31.0158958, 43.4761563,
    29.5284789, 42.9271398, 30.0821373, 115.9364169, 58.9841042, 12.9271398, 14.0251729, 14.5695476,
    15.9748272, 16.0569644, 30.5443747, 27.4238337, 28.9019669, 29.0662415, 26.8794590, 26.9523126,
    27.4966873, 31.0980331, 27.8039338, 28.5947204, 29.1483788, 29.3734880, 30.7086493, 43.9430356,
    45.0410686, 42.3827651, 59.0662415, 58.4397295, 57.4966873, 56.9523127, 58.5125831, 56.8794590,
    59.5284789, 71.3668693, 71.9112440, 73.0092770, 74.0251728, 74.1073100, 72.9271398, 71.9933813,
    72.4649023, 88.9841042, 86.4079380, 87.4238337, 87.9682084, 85.3920421, 85.8635632, 88.5125831,
    87.4966873, 89.0662415, 85.9364168, 86.4807916, 88.0503457, 100.3509735, 100.9046318, 101.9112440,
    103.0092771, 116.4079380, 116.9523127, 117.9682084, 114.8476674, 115.3920422, 117.4966873, 115.4648958,
    116.4807916, 117.0344500, 118.0503457, 129.8887360, 130.4331108, 130.9774855, 131.9933813, 144.3761464,
    144.9205211, 145.3920422, 145.9364169, 146.4807916, 146.9523127, 160.9774855, 174.3761464, 174.9205211,
    175.4648958, 175.9364169, 14.9178647, 15.0821353, 15.1232059, 15.5125897, 30.6265119, 27.3416965,
    42.9271398, 60.0821373, 16.1391016, 12.8450026, 0.0, 0.0, 0.0, 0.0,
]
SLOT_NAMES = ["M2", "S2", "N2", "K1", "M4", "O1", "M6", "MK3", "S4", "MN4", "NU2", "S6", "MU2", "2N2", "OO1",
              "LDA2", "S1", "M1", "J1", "MM", "SSA", "SA", "MSF", "MF", "RHO1", "Q1", "T2", "R2", "2Q1", "P1",
              "2SM2", "M3", "L2", "2MK3", "K2", "M8", "MS4"]


def dump_database(workdir):
    subprocess.run(["restore_tide_db", TCD, os.path.join(workdir, "db")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(workdir, "db.txt"), encoding="latin-1") as f:
        text = f.read().split("\n")
    with open(os.path.join(workdir, "db.xml"), encoding="latin-1") as f:
        xml = f.read()
    # The dump writes bare ampersands in names.
    xml = re.sub(r"&(?!amp;|lt;|gt;|quot;|apos;|#)", "&amp;", xml)
    xml = xml.split("?>", 1)[1]
    return text, ET.fromstring(xml)


def data_lines(lines, i):
    while lines[i].startswith("#") or not lines[i].strip():
        i += 1
    return i


def parse_text(lines):
    i = data_lines(lines, 0)
    count = int(lines[i]); i += 1
    names, speeds = [], []
    for _ in range(count):
        i = data_lines(lines, i)
        name, speed = lines[i].split()
        names.append(name); speeds.append(float(speed)); i += 1
    i = data_lines(lines, i)
    first_year = int(lines[i]); i += 1

    def table(i):
        i = data_lines(lines, i)
        years = int(lines[i]); i += 1
        rows = {}
        for name in names:
            i = data_lines(lines, i)
            assert lines[i].strip() == name, (lines[i], name)
            i += 1
            values = []
            while len(values) < years:
                values += [float(v) for v in lines[i].split()]; i += 1
            rows[name] = values
        i = data_lines(lines, i)
        assert lines[i].strip() == "*END*"
        return rows, i + 1

    args, i = table(i)
    factors, i = table(i)
    stations = {}
    while i < len(lines) - 2:
        if re.match(r"^[+-]\d\d:\d\d :", lines[i + 1]) and re.match(r"^-?[\d.]+ \S", lines[i + 2]):
            name = lines[i]
            sign = -1 if lines[i + 1][0] == "-" else 1
            hh, mm = lines[i + 1][1:6].split(":")
            meridian = sign * (int(hh) + int(mm) / 60.0)
            datum, units = lines[i + 2].split()
            consts = {}
            j = i + 3
            for name_c in names:
                parts = lines[j].split()
                if parts[0] != "x":
                    consts[name_c] = (float(parts[1]), float(parts[2]))
                j += 1
            stations[name] = dict(meridian=meridian, datum=float(datum), units=units, consts=consts)
            i = j
        else:
            i += 1
    return names, dict(zip(names, speeds)), first_year, args, factors, stations


def slot_map(names, speeds):
    """TCD constituent name of each slot, or None."""
    mapping = [None] * 128
    used = set()
    for n, name in enumerate(SLOT_NAMES):
        assert abs(speeds[name] - SLOT_SPEEDS[n]) < 2e-7, name
        mapping[n] = name; used.add(name)
    for n in range(37, 124):
        for name in names:
            if name not in used and abs(speeds[name] - SLOT_SPEEDS[n]) < 2e-7:
                mapping[n] = name; used.add(name); break
    return mapping


def fixed16(v):
    return struct.pack("<i", int(round(v * 65536.0)))


def fixed8(v):
    return struct.pack("<h", int(round(v * 256.0)))


def packed(v):
    if v < 1 << 7:
        return bytes([(v << 1) | 1])
    return struct.pack("<H", (v << 2) | 2)


def pad(record, size):
    assert len(record) <= size, (len(record), size)
    return record + bytes(size - len(record))


def hm(text):
    """'+01:03' -> (1, 3); '-00:16' -> (0, -16)."""
    sign = -1 if text.startswith("-") else 1
    h, m = text.lstrip("+-").split(":")
    return sign * int(h), sign * int(m)


def greenwich_pairs(station, mapping, speeds, slots):
    pairs = []
    for n in range(slots):
        name = mapping[n]
        if name is None or name not in station["consts"]:
            pairs.append((0.0, 0.0)); continue
        amp, epoch = station["consts"][name]
        g = (epoch - speeds[name] * station["meridian"]) % 360.0
        pairs.append((amp, math.radians(g)))
    return pairs


def find_sub(root, reference, need_current):
    for sub in root.iter("subordinatestation"):
        if sub.get("reference") != reference:
            continue
        off = sub.find("offsets")
        if off is None or off.find("max") is None or off.find("min") is None:
            continue
        if need_current and (off.find("floodbegins") is None or off.find("ebbbegins") is None):
            continue
        if not need_current and (off.find("max/levelmultiply") is None or off.find("min/levelmultiply") is None):
            continue
        return sub
    sys.exit("no subordinate station of " + reference)


def main():
    with tempfile.TemporaryDirectory() as work:
        lines, root = dump_database(work)
    names, speeds, first_year, args, factors, stations = parse_text(lines)
    mapping = slot_map(names, speeds)

    tide_refs = ["Boston, Boston Harbor, Massachusetts", "San Francisco, San Francisco Bay, California",
                 "Pensacola, Florida"]
    pollock = "Pollock Rip Channel (Butler Hole), Massachusetts Current"
    bush = "Admiralty Inlet (off Bush Point) (Depth 68.4ft), Washington Current"
    subs = []
    seen = set()
    for sub in root.iter("subordinatestation"):
        if len(subs) == 2:
            break
        if sub.get("reference") == tide_refs[0] and sub.find("offsets/max/levelmultiply") is not None \
                and sub.find("offsets/max/timeadd") is not None and sub.find("offsets/min/timeadd") is not None \
                and sub.find("offsets/min/levelmultiply") is not None and sub.get("name") not in seen:
            subs.append(sub); seen.add(sub.get("name"))
    current_sub = find_sub(root, pollock, True)

    listing = []
    tide_stations = b""
    for k, name in enumerate(tide_refs):
        tide_stations += pad(bytes([1, 0, 0, 0, 0]) + fixed8(1) + fixed8(0) + fixed8(1) + fixed8(0)
                             + struct.pack("<H", k), 15)
        listing.append("tide %d ref %d %s" % (len(listing), k, name))
    for sub in subs:
        mx, mn = sub.find("offsets/max"), sub.find("offsets/min")
        hh, hm_ = hm(mx.find("timeadd").get("value"))
        lh, lm = hm(mn.find("timeadd").get("value"))
        hf = float(mx.find("levelmultiply").get("value"))
        lf = float(mn.find("levelmultiply").get("value"))
        tide_stations += pad(struct.pack("<Bbbbb", 0, hh, hm_, lh, lm) + fixed8(hf) + fixed8(0) + fixed8(lf)
                             + fixed8(0) + struct.pack("<H", 0), 15)
        listing.append("tide %d sub 0 %s" % (len([l for l in listing if l.startswith("tide")]), sub.get("name")))

    tide_constants = b""
    for k, name in enumerate(tide_refs):
        st = stations[name]
        assert st["units"] == "feet"
        pairs = greenwich_pairs(st, mapping, speeds, 124)
        rec = struct.pack("<H", k) + fixed16(st["datum"]) + struct.pack("<H", 124) + packed(124)
        rec += b"".join(fixed16(a) + fixed16(g) for a, g in pairs)
        tide_constants += pad(rec, 1001)

    # Current stations: flood/ebb directions from the subordinate's offsets for Pollock Rip.
    mx, mn = current_sub.find("offsets/max"), current_sub.find("offsets/min")
    pollock_dirs = (int(mx.find("direction").get("value")), int(mn.find("direction").get("value")))
    bush_dirs = (160, 340)
    rotary_dirs = (45, 225)
    current_stations = b""
    cur_names = []
    for k, (name, dirs) in enumerate([(pollock, pollock_dirs), (bush, bush_dirs)]):
        current_stations += pad(bytes([1]) + bytes(8) + fixed8(1) + fixed8(1) + struct.pack("<HHH", dirs[0], dirs[1], k), 19)
        cur_names.append(name)
    sf = hm(current_sub.find("offsets/floodbegins").get("value"))
    mf = hm(mx.find("timeadd").get("value"))
    se = hm(current_sub.find("offsets/ebbbegins").get("value"))
    me = hm(mn.find("timeadd").get("value"))
    current_stations += pad(struct.pack("<Bbbbbbbbb", 0, sf[0], sf[1], mf[0], mf[1], se[0], se[1], me[0], me[1])
                            + fixed8(float(mx.find("levelmultiply").get("value")))
                            + fixed8(float(mn.find("levelmultiply").get("value")))
                            + struct.pack("<HHH", pollock_dirs[0], pollock_dirs[1], 0), 19)
    cur_names.append(current_sub.get("name"))
    current_stations += pad(bytes([1]) + bytes(8) + fixed8(1) + fixed8(1) + struct.pack("<HHH", 45, 225, 2), 19)
    cur_names.append("Rotary station from Pollock Rip and Bush Point")
    for k, name in enumerate(cur_names):
        listing.append("current %d %s %s" % (k, "sub 0" if k == 2 else "ref %d" % (2 if k == 3 else k), name))

    current_constants = b""
    comps = []
    for name, dirs in [(pollock, pollock_dirs), (bush, bush_dirs)]:
        st = stations[name]
        assert st["units"] == "knots", name
        comps.append((st["datum"], greenwich_pairs(st, mapping, speeds, 37)))
        rec = struct.pack("<HBBHH", len(comps) - 1, 0, 0, dirs[0], dirs[1]) + fixed16(st["datum"]) + fixed16(0)
        rec += packed(37) + b"".join(fixed16(a) + fixed16(g) for a, g in comps[-1][1])
        current_constants += pad(rec, 609)
    rec = struct.pack("<HBBHH", 2, 0, 1, rotary_dirs[0], rotary_dirs[1]) + fixed16(comps[0][0]) + fixed16(comps[1][0])
    rec += packed(74) + b"".join(fixed16(a) + fixed16(g) for a, g in comps[0][1] + comps[1][1])
    current_constants += pad(rec, 609)

    os.makedirs(OUT, exist_ok=True)
    for label, east in (("utc", 0.0), ("utc-8", -8.0)):
        yearly = b""
        for year in YEARS:
            rec = struct.pack("<HB", year, 1) + packed(128)
            for n in range(128):
                name = mapping[n] if n < 124 else None
                if name is None:
                    rec += fixed16(1.0) + fixed16(0.0); continue
                k = year - first_year
                v = (args[name][k] - speeds[name] * east) % 360.0
                rec += fixed16(factors[name][k]) + fixed16(math.radians(v))
            yearly += pad(rec, 1029)
        section = (packed(5) + tide_stations + packed(3) + tide_constants + packed(4) + current_stations
                   + packed(3) + current_constants + packed(len(YEARS)) + yearly)
        with open(os.path.join(OUT, "tide_section_%s.bin" % label), "wb") as f:
            f.write(section)
    with open(os.path.join(OUT, "stations.txt"), "w") as f:
        f.write("\n".join(listing) + "\n")


if __name__ == "__main__":
    main()
