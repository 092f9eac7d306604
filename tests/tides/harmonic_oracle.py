#!/usr/bin/python3
"""Independent oracle for the harmonic tide and current tests.

Reads the tide sections written by tools/tides/make_tide_fixtures.py with its
own parser and
  1. checks the yearly tables against node factors and equilibrium arguments
     computed here from the astronomical arguments (mean longitudes of moon,
     sun, lunar perigee, node and solar perigee; Schureman's I, nu, xi, nu',
     2nu'') for the principal constituents, with speeds from Doodson numbers
     (V0+u within 0.2 degrees, 0.4 for the sixth and eighth-diurnal M6
     and M8, f within 0.002);
  2. predicts per-minute heights and currents with numpy (a plain harmonic
     sum, no search), finds extremes, zero crossings and maxima by a minute
     scan, applies the secondary-station corrections and the half-cosine
     interpolation, and writes the expected values to
     tests/tides/fixtures/oracle_expected.txt for test_tides.

Run: /usr/bin/python3 tests/tides/harmonic_oracle.py  (exit status 1 when the
yearly tables disagree with the astronomy).
"""
import math
import os
import struct
import sys
from datetime import date, datetime

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = os.path.join(HERE, "fixtures")
FEET = 0.3048

# ---------------------------------------------------------------- reading


class Reader:
    def __init__(self, data, pos=0):
        self.d, self.p = data, pos

    def take(self, n):
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def u8(self):
        return self.take(1)[0]

    def i8(self):
        return struct.unpack("<b", self.take(1))[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def f16_16(self):
        return struct.unpack("<i", self.take(4))[0] / 65536.0

    def f8_8(self):
        return struct.unpack("<h", self.take(2))[0] / 256.0

    def packed(self):
        b = self.d[self.p]
        if b & 1:
            self.p += 1
            return b >> 1
        if b & 2:
            v = struct.unpack("<H", self.take(2))[0]
            return v >> 2
        raise ValueError("count too large for a station section")


def read_section(path):
    data = open(path, "rb").read()
    r = Reader(data)
    sec = {}
    n = r.packed()
    sec["tide_stations"] = []
    for _ in range(n):
        rr = Reader(r.take(15))
        sec["tide_stations"].append(dict(kind=rr.u8(), t=[rr.i8() for _ in range(4)],
                                         f=[rr.f8_8() for _ in range(4)], index=rr.u16()))
    n = r.packed()
    sec["tide_constants"] = []
    for _ in range(n):
        rr = Reader(r.take(1001))
        key, datum, count = rr.u16(), rr.f16_16(), rr.u16()
        c = rr.packed()
        pairs = [(rr.f16_16(), rr.f16_16()) for _ in range(c)]
        sec["tide_constants"].append(dict(datum=datum, pairs=pairs[:count]))
    n = r.packed()
    sec["current_stations"] = []
    for _ in range(n):
        rr = Reader(r.take(19))
        sec["current_stations"].append(dict(kind=rr.u8(), t=[rr.i8() for _ in range(8)],
                                            f=[rr.f8_8() for _ in range(2)], flood=rr.u16(), ebb=rr.u16(),
                                            index=rr.u16()))
    n = r.packed()
    sec["current_constants"] = []
    for _ in range(n):
        rr = Reader(r.take(609))
        key, flag, kind, flood, ebb = rr.u16(), rr.u8(), rr.u8(), rr.u16(), rr.u16()
        m1, m2 = rr.f16_16(), rr.f16_16()
        c = rr.packed()
        pairs = [(rr.f16_16(), rr.f16_16()) for _ in range(c)]
        sec["current_constants"].append(dict(kind=kind, flood=flood, ebb=ebb, mean1=m1, mean2=m2,
                                             pairs1=pairs[:37], pairs2=pairs[37:74]))
    n = r.packed()
    sec["years"] = {}
    for _ in range(n):
        rr = Reader(r.take(1029))
        year, flag = rr.u16(), rr.u8()
        c = rr.packed()
        sec["years"][year] = [(rr.f16_16(), rr.f16_16()) for _ in range(c)]
    return sec


# ---------------------------------------------------------------- astronomy

# Doodson-style numbers (T, s, h, p, p1, constant in degrees) and node kind.
RATES = dict(T=15.0, s=0.5490165, h=0.0410686, p=0.0046418, p1=0.0000020)
CONSTITUENTS = {
    # slot: (name, T, s, h, p, p1, c, node)
    0: ("M2", 2, -2, 2, 0, 0, 0, "M2"),
    1: ("S2", 2, 0, 0, 0, 0, 0, "1"),
    2: ("N2", 2, -3, 2, 1, 0, 0, "M2"),
    3: ("K1", 1, 0, 1, 0, 0, -90, "K1"),
    4: ("M4", 4, -4, 4, 0, 0, 0, "M2^2"),
    5: ("O1", 1, -2, 1, 0, 0, 90, "O1"),
    6: ("M6", 6, -6, 6, 0, 0, 0, "M2^3"),
    8: ("S4", 4, 0, 0, 0, 0, 0, "1"),
    9: ("MN4", 4, -5, 4, 1, 0, 0, "M2^2"),
    10: ("NU2", 2, -3, 4, -1, 0, 0, "M2"),
    12: ("MU2", 2, -4, 4, 0, 0, 0, "M2"),
    13: ("2N2", 2, -4, 2, 2, 0, 0, "M2"),
    25: ("Q1", 1, -3, 1, 1, 0, 90, "O1"),
    26: ("T2", 2, 0, -1, 0, 1, 0, "1"),
    29: ("P1", 1, 0, -1, 0, 0, 90, "1"),
    34: ("K2", 2, 0, 2, 0, 0, 0, "K2"),
    35: ("M8", 8, -8, 8, 0, 0, 0, "M2^4"),
    36: ("MS4", 4, -2, 2, 0, 0, 0, "M2"),
    28: ("2Q1", 1, -4, 1, 2, 0, 90, "O1"),
    24: ("RHO", 1, -3, 3, -1, 0, 90, "O1"),
}


def astro(when):
    """Mean longitudes in degrees at a datetime (UT)."""
    jd = (when - datetime(2000, 1, 1, 12)).total_seconds() / 86400.0
    t = jd / 36525.0
    s = 218.3164477 + 481267.88123421 * t
    h = 280.46646 + 36000.76983 * t
    p = 83.3532465 + 4069.0137287 * t
    n = 125.04452 - 1934.136261 * t
    p1 = 282.93735 + 1.71946 * t
    return s, h, p, n, p1


def node_terms(n_deg):
    rad = math.radians
    w, i = rad(23.452), rad(5.145)
    n = rad(n_deg)
    cos_i = math.cos(w) * math.cos(i) - math.sin(w) * math.sin(i) * math.cos(n)
    inc = math.acos(cos_i)
    nu = math.asin(math.sin(i) * math.sin(n) / math.sin(inc))
    # xi from Schureman: tan(N/2 - xi/2 ...) solved through the standard pair of half-angle formulas.
    a = math.atan(math.cos((w - i) / 2) / math.cos((w + i) / 2) * math.tan(n / 2))
    b = math.atan(math.sin((w - i) / 2) / math.sin((w + i) / 2) * math.tan(n / 2))
    xi = n - (a + b)
    nu_p = math.atan2(math.sin(2 * inc) * math.sin(nu), math.sin(2 * inc) * math.cos(nu) + 0.3347)
    nu_pp2 = math.atan2(math.sin(inc) ** 2 * math.sin(2 * nu), math.sin(inc) ** 2 * math.cos(2 * nu) + 0.0727)
    return inc, nu, xi, nu_p, nu_pp2


def node(kind, n_deg):
    inc, nu, xi, nu_p, nu_pp2 = node_terms(n_deg)
    fm2 = math.cos(inc / 2) ** 4 / 0.9154
    um2 = math.degrees(2 * xi - 2 * nu)
    if kind == "1":
        return 1.0, 0.0
    if kind == "M2":
        return fm2, um2
    if kind.startswith("M2^"):
        k = int(kind[3:])
        return fm2 ** k, um2 * k
    if kind == "O1":
        return math.sin(inc) * math.cos(inc / 2) ** 2 / 0.3800, math.degrees(2 * xi - nu)
    if kind == "K1":
        f = math.sqrt(0.8965 * math.sin(2 * inc) ** 2 + 0.6001 * math.sin(2 * inc) * math.cos(nu) + 0.1006)
        return f, -math.degrees(nu_p)
    if kind == "K2":
        f = math.sqrt(19.0444 * math.sin(inc) ** 4 + 2.7702 * math.sin(inc) ** 2 * math.cos(2 * nu) + 0.0981)
        return f, -math.degrees(nu_pp2)
    raise ValueError(kind)


def speed(slot):
    _, T, s, h, p, p1, _, _ = CONSTITUENTS[slot]
    return T * RATES["T"] + s * RATES["s"] + h * RATES["h"] + p * RATES["p"] + p1 * RATES["p1"]


def v0u(slot, year, hours_east):
    """V0+u in degrees at 00:00 1 January of year in the base hours_east, and f."""
    _, T, s, h, p, p1, c, kind = CONSTITUENTS[slot]
    start = datetime(year, 1, 1)
    a = astro(start)
    # Hour angle of the mean sun at 00:00 UT is 180 degrees; T counts from there.
    v0 = T * 180.0 + s * a[0] + h * a[1] + p * a[2] + p1 * a[4] + c
    mid = astro(datetime(year, 7, 2))
    f, u = node(kind, mid[3])
    v = v0 + u - speed(slot) * hours_east
    return v % 360.0, f


def check_tables(sec, hours_east):
    worst_v, worst_f, bad = 0.0, 0.0, []
    for year, pairs in sec["years"].items():
        for slot in CONSTITUENTS:
            v, f = v0u(slot, year, hours_east)
            fv, vv = pairs[slot]
            dv = abs((math.degrees(vv) - v + 180.0) % 360.0 - 180.0)
            df = abs(fv - f)
            worst_v, worst_f = max(worst_v, dv), max(worst_f, df)
            # The secular rates of the mean longitudes add up in the higher
            # species: M6 and M8 carry three and four times M2's error.
            limit = 0.2 if CONSTITUENTS[slot][1] <= 4 else 0.4
            if dv > limit or df > 0.002:
                bad.append((year, CONSTITUENTS[slot][0], round(dv, 3), round(df, 4)))
    return worst_v, worst_f, bad


# ---------------------------------------------------------------- prediction

SLOT_SPEEDS_TAIL = None  # speeds of the slots without Doodson numbers here come from the generator's table


def slot_speeds():
    sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "tides"))
    import make_tide_fixtures as gen
    speeds = list(gen.SLOT_SPEEDS)
    for slot in CONSTITUENTS:
        speeds[slot] = speed(slot)
    return np.radians(np.array(speeds))


def seconds(d):
    return int((datetime(d.year, d.month, d.day) - datetime(2000, 1, 1)).total_seconds())


def harmonic(pairs, table, speeds, minutes):
    """Sum at minutes counted from 00:00 1 January of the table's year."""
    total = np.zeros(len(minutes))
    for n, (amp, phase) in enumerate(pairs):
        if abs(amp) <= 1e-7:
            continue
        f, v = table[n]
        total += f * amp * np.cos(speeds[n] / 60.0 * minutes + v - phase)
    return total


def minute_grid(sec, year, start, count):
    base = int((datetime(year, 1, 1) - datetime(2000, 1, 1)).total_seconds())
    return (start - base) / 60.0 + np.arange(count)


def offsets(n, length):
    r = length / n
    lo, hi = int(r), math.ceil(r)
    k = int(1.0 / (r - lo) + 0.5) if r != lo else 1
    out, o = [], 0
    for i in range(n):
        out.append(o)
        o += hi if i % k == 0 else lo
    return out


def tide_extremes(h, t0):
    """(kind, time, value, flat) of every local extreme h[i], i from 1 to len-2."""
    ev = []
    for i in range(1, len(h) - 1):
        if h[i - 1] < h[i] >= h[i + 1]:
            kind = 1
        elif h[i - 1] > h[i] <= h[i + 1]:
            kind = 2
        else:
            continue
        lo, hi = max(0, i - 10), min(len(h), i + 11)
        flat = int(abs(h[lo:hi] - h[i]).max() * FEET < 0.01)
        ev.append((kind, t0 + 60 * i, h[i], flat))
    return ev


def half_cosine(lst, t, value_index):
    i = 1
    while i < len(lst) - 1 and lst[i][1] < t:
        i += 1
    q, r = lst[i - 1], lst[i]
    if r[1] == q[1]:
        return r[value_index], q
    x = (t - q[1]) / (r[1] - q[1])
    return q[value_index] + (math.sin(math.pi * x - math.pi / 2) + 1) / 2 * (r[value_index] - q[value_index]), q


def tide_day(sec, speeds, station, day, z, n, out, label):
    st = sec["tide_stations"][station]
    ref = sec["tide_stations"][st["index"]] if st["kind"] != 1 else st
    consts = sec["tide_constants"][st["index"] if st["kind"] == 1 else ref["index"]]
    table = sec["years"][day.year]
    d0 = seconds(day)
    head = "T %s %d %04d-%02d-%02d %d" % (label, station, day.year, day.month, day.day, z)
    if st["kind"] == 1:
        t0 = d0 - z - 60
        minutes = minute_grid(sec, day.year, t0, 1442)
        h = consts["datum"] + harmonic(consts["pairs"], table, speeds, minutes)
        for kind, t, v, flat in tide_extremes(h, t0):
            out.append("%s E %d %d %.5f %d" % (head, kind, t + z, v * FEET, flat))
        for o in offsets(n, 1440):
            out.append("%s S %d %.5f" % (head, d0 + 60 * o, h[o + 1] * FEET))
        return
    # Secondary: reference extremes over a wide window, corrected, then interpolated.
    hs, hm_, ls, lm = st["t"]
    hf, ho, lf, lo = st["f"]
    t0 = d0 - z - 2 * 86400
    minutes = minute_grid(sec, day.year, t0, 5 * 1440)
    h = consts["datum"] + harmonic(consts["pairs"], table, speeds, minutes)
    lst = []
    for kind, t, v, flat in tide_extremes(h, t0):
        if kind == 1:
            lst.append((1, t + hs * 3600 + hm_ * 60 + z, v * FEET * hf + ho, flat))
        else:
            lst.append((2, t + ls * 3600 + lm * 60 + z, v * FEET * lf + lo, flat))
    for kind, t, v, flat in lst:
        if d0 <= t < d0 + 86399:
            out.append("%s E %d %d %.5f %d" % (head, kind, t, v, flat))
    for o in offsets(n, 1440):
        v, _ = half_cosine(lst, d0 + 60 * o, 2)
        out.append("%s S %d %.5f" % (head, d0 + 60 * o, v))


def current_values(cc, table, speeds, minutes):
    x = cc["mean1"] + harmonic(cc["pairs1"], table, speeds, minutes)
    if cc["kind"] == 0:
        return x, None
    y = cc["mean2"] + harmonic(cc["pairs2"], table, speeds, minutes)
    return x, y


def reversing_events(v, t0, with_maxima=True):
    """Slack and maxima of a signed per-minute series (kind, time, speed)."""
    ev = []
    for i in range(1, len(v) - 1):
        if v[i] >= 0 > v[i + 1]:
            ev.append((7, t0 + 60 * i, 0.0))
        elif v[i] < 0 <= v[i + 1]:
            ev.append((6, t0 + 60 * i, 0.0))
        elif with_maxima and v[i] > 0 and v[i - 1] < v[i] >= v[i + 1]:
            ev.append((4, t0 + 60 * i, v[i]))
        elif with_maxima and v[i] < 0 and v[i - 1] > v[i] <= v[i + 1]:
            ev.append((5, t0 + 60 * i, -v[i]))
    return ev


def current_day(sec, speeds, station, day, z, n, out, label):
    st = sec["current_stations"][station]
    cc = sec["current_constants"][st["index"]]
    table = sec["years"][day.year]
    d0 = seconds(day)
    head = "C %s %d %04d-%02d-%02d %d" % (label, station, day.year, day.month, day.day, z)
    if st["kind"] == 1 and cc["kind"] == 0:
        t0 = d0 - z
        minutes = minute_grid(sec, day.year, t0 - 60, 1442)
        v, _ = current_values(cc, table, speeds, minutes)
        for kind, t, s in reversing_events(v, t0 - 60):
            out.append("%s E %d %d %.5f" % (head, kind, t + z, s))
        for o in offsets(n, 1440):
            out.append("%s S %d %.5f" % (head, d0 + 60 * o, v[o + 1]))
        return
    if cc["kind"] != 0:
        t0 = d0 - z
        minutes = minute_grid(sec, day.year, t0 - 60, 1442)
        x, y = current_values(cc, table, speeds, minutes)
        sp = np.hypot(x, y)
        for i in range(1, len(sp) - 1):
            if sp[i - 1] < sp[i] >= sp[i + 1]:
                out.append("%s M %d %.5f" % (head, t0 - 60 + 60 * i + z, sp[i]))
            elif sp[i - 1] > sp[i] <= sp[i + 1]:
                out.append("%s m %d %.5f" % (head, t0 - 60 + 60 * i + z, sp[i]))
        for o in offsets(n, 1440):
            out.append("%s S %d %.5f" % (head, d0 + 60 * o, sp[o + 1]))
        return
    # Secondary reversing station: corrected reference events, then half-cosine.
    sfh, sfm, mfh, mfm, seh, sem, meh, mem = st["t"]
    ff, ef = st["f"]
    t0 = d0 - 2 * 86400
    minutes = minute_grid(sec, day.year, t0, 6 * 1440)
    v, _ = current_values(cc, table, speeds, minutes)
    lst = []
    for kind, t, s in reversing_events(v, t0):
        if kind == 5:
            lst.append((5, t + meh * 3600 + mem * 60, s * ef))
        elif kind == 4:
            lst.append((4, t + mfh * 3600 + mfm * 60, s * ff))
        elif kind == 6:
            lst.append((6, t + sfh * 3600 + sfm * 60, 0.0))
        else:
            lst.append((7, t + seh * 3600 + sem * 60, 0.0))
    lst = [(k, t + z, s) for k, t, s in lst]
    for k, t, s in lst:
        if d0 <= t < d0 + 2 * 86400:
            out.append("%s E %d %d %.5f" % (head, k, t, s))
    for o in offsets(n, 1440):
        t = d0 + 60 * o
        s, p = half_cosine(lst, t, 2)
        sign = 1 if p[0] in (4, 6) else -1
        out.append("%s S %d %.5f" % (head, t, sign * abs(s)))


DAYS = [(date(2000, 1, 1), 0), (date(2013, 10, 20), 0), (date(2024, 2, 29), 0), (date(2024, 7, 4), 3600),
        (date(2024, 7, 4), 0), (date(2025, 1, 1), 3600), (date(2025, 1, 1), 0), (date(2064, 12, 31), 0)]


def main():
    status = 0
    speeds = slot_speeds()
    out = []
    for label, east in (("utc", 0.0), ("utc-8", -8.0)):
        sec = read_section(os.path.join(FIX, "tide_section_%s.bin" % label))
        worst_v, worst_f, bad = check_tables(sec, east)
        print("%s: yearly tables vs astronomy: V0+u within %.3f deg, f within %.4f" % (label, worst_v, worst_f))
        if bad:
            print("  disagreements:", bad[:10])
            status = 1
        days = DAYS if label == "utc" else DAYS[2:4]
        for day, z in days:
            for station in range(len(sec["tide_stations"])):
                tide_day(sec, speeds, station, day, z, 332, out, label)
            for station in range(len(sec["current_stations"])):
                current_day(sec, speeds, station, day, z, 332, out, label)
    with open(os.path.join(FIX, "oracle_expected.txt"), "w") as f:
        f.write("\n".join(out) + "\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
