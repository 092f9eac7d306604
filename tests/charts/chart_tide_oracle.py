#!/usr/bin/python3
"""Independent oracle for the chart tide table tests.

Reads tests/charts/fixtures/chart_stations.bin (or, with --blob FILE, a station
blob of the same layout) with its own parser and answers one line per input
line on standard input. With --chart FILE it reads the
stations of a first-format chart set's service area instead (the constituent
table of section 12, the token pairs of section 2 and their data tables, the
objects' service items; docs/chart-format.md):

  calendar Y M D h m s          -> seconds since 1970 and day of the year (Python datetime)
  moon SECONDS                  -> type and seconds of the next and of the previous
                                   principal moon phase (python3-ephem)
  astro Y M D                   -> V+u (degrees) and f of M2 S2 K1 O1 K2 J1 L2 at 00:00
                                   (mean longitudes and Schureman's node terms of
                                   tests/tides/harmonic_oracle.py)
  height OBJ SECONDS            -> harmonic tide height at a universal time (numpy sum,
                                   library cosines, Greenwich phases)
  heightyear OBJ SECONDS YEAR   -> the same with the constants of the given year
                                   (also current stations: speed, knots)
  extremes OBJ SECONDS HOURS    -> high and low waters after a universal time: a per-minute
                                   scan refined by a parabola: "type seconds height" ...
  zeros OBJ SECONDS HOURS       -> zero crossings of a one-component current: "type seconds"
                                   (2 rising, 3 falling) by linear interpolation of minute values
  rotary OBJ SECONDS            -> speed and direction of a two-component current
  rotaryext OBJ SECONDS HOURS   -> turning points of a two-component current's speed after a
                                   universal time: "type seconds speed direction" (0 maximum nearer the
                                   flood direction, 1 nearer the ebb, 7 minimum), per-minute scan
  four OBJ SECONDS              -> four-constituent height at a local clock time: the folded
                                   group members as separate constituents with continuous
                                   astronomy, plus the shallow-water terms; constants given by
                                   month take the time's month, a mean level by the age of the
                                   tide its day (springs: python3-ephem's new and full moons)
  fourext OBJ SECONDS HOURS     -> four-constituent extremes after a local clock time
"""
import math
import os
import struct
import sys
from datetime import datetime, timedelta, timezone

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tides"))
import harmonic_oracle as ho  # noqa: E402

BLOB = os.path.join(HERE, "fixtures", "chart_stations.bin")
EPOCH = datetime(1970, 1, 1)


def f32(b, at):
    v = struct.unpack_from("<f", b, at)[0] if at + 4 <= len(b) else float("nan")
    return v


class Blob:
    def __init__(self, path):
        with open(path, "rb") as f:
            d = f.read()
        assert d[:4] == b"CTSB"
        u = lambda at: struct.unpack_from("<I", d, at)[0]  # noqa: E731
        self.table = d[u(4):u(4) + u(8)]
        self.services = {13: d[u(12):u(12) + u(16)], 14: d[u(20):u(20) + u(24)]}
        self.index = {}
        for service, at in ((13, 28), (14, 36)):
            for k in range(u(at + 4)):
                obj, pos = struct.unpack_from("<II", d, u(at) + 8 * k)
                self.index[obj] = (service, pos)
        self.first, self.years, self.count = struct.unpack_from("<III", self.table, 0)
        size = 4 + 8 * self.years
        self.speed = []  # degrees per hour
        self.rows = []
        for c in range(self.count):
            at = 12 + c * size
            self.speed.append(f32(self.table, at))
            self.rows.append([(f32(self.table, at + 4 + 8 * y), f32(self.table, at + 8 + 8 * y))
                              for y in range(self.years)])

    def station(self, obj):
        service, pos = self.index[obj]
        data = self.services[service]
        fonte, length, tablecode, clen, main, rec, cont = struct.unpack_from("<HHHHIII", data, pos)
        return dict(fonte=fonte, record=data[rec:rec + length], main=main, continuation=data[cont:cont + clen])


class ChartStations(Blob):
    """The same tables read from a first-format set file's service area: the
    constituent table (section 12); a station object lists, among its
    services, the service id that the token pair of its service kind (13
    tides, 14 currents; section 2) names, with its entry offset in that
    pair's data table; the entry {u16 fonte, u32 reference} refers to {u16
    tablecode, u32 MainPort, u16 length, the station's record}, and a
    two-component current's continuation record is the entry after it."""

    def __init__(self, path):
        with open(path, "rb") as f:
            d = f.read()
        u32 = lambda at: struct.unpack_from("<I", d, at)[0]  # noqa: E731
        u16 = lambda at: struct.unpack_from("<H", d, at)[0]  # noqa: E731
        base = u32(54)
        count = u16(base + 10)
        sections = {}
        for k in range(count):
            at = base + u32(base + 12 + 4 * k)
            length, stype, _, size, n = struct.unpack_from("<IHHHH", d, at)
            sections.setdefault(stype, (at, length, size, n))
        at, length, _, _ = sections[12]
        self.table = d[at + 12:at + length]
        # Token pairs: service kind -> (service id, data table position).
        at, _, size, n = sections[2]
        kinds = {}
        for k in range(n):
            first, second, table = struct.unpack_from("<HHI", d, at + 12 + size * k)
            if first in (13, 14) and first not in kinds:
                kinds[first] = (second, base + table)
        self.tables = {kind: table for kind, (_, table) in kinds.items()}
        ids = {sid: kind for kind, (sid, _) in kinds.items()}
        # Objects: the service item of a station's service id.
        at, _, size, n = sections[10]
        self.index = {}
        for obj in range(1, n + 1):
            data = at + u32(at + 12 + size * (obj - 1))
            for k in range(u16(data + 6)):
                number, pos = struct.unpack_from("<HI", d, data + 8 + 6 * k)
                if number in ids and pos != 0:
                    self.index[obj] = (ids[number], pos)
        self.d, self.base = d, base
        self.first, self.years, self.count = struct.unpack_from("<III", self.table, 0)
        size = 4 + 8 * self.years
        self.speed, self.rows = [], []
        for c in range(self.count):
            at = 12 + c * size
            self.speed.append(f32(self.table, at))
            self.rows.append([(f32(self.table, at + 4 + 8 * y), f32(self.table, at + 8 + 8 * y))
                              for y in range(self.years)])

    def entry(self, kind, offset):
        """(value, a, b, text) of the data table entry at that offset."""
        d, table = self.d, self.tables[kind]
        size = struct.unpack_from("<H", d, table + 8)[0]
        assert size >= 6 and offset >= 12
        value, ref = struct.unpack_from("<HI", d, table + offset)
        a, b, length = struct.unpack_from("<HIH", d, self.base + ref)
        return value, a, b, d[self.base + ref + 8:self.base + ref + 8 + length], size

    def station(self, obj):
        kind, pos = self.index[obj]
        fonte, tablecode, main, record, size = self.entry(kind, pos)
        continuation = b""
        if kind == 14 and fonte & 0xF0 in (0x00, 0x40) and fonte & 0x0C in (0x08, 0x0C):
            continuation = self.entry(kind, pos + size)[3]
        return dict(fonte=fonte, record=record, main=main, continuation=continuation)


if len(sys.argv) > 2 and sys.argv[1] == "--chart":
    B = ChartStations(sys.argv[2])
else:
    B = Blob(sys.argv[2] if len(sys.argv) > 2 and sys.argv[1] == "--blob" else BLOB)


def zone_hours(record):
    return struct.unpack_from("<h", record, 2)[0] / 60.0


def harmonic_height(obj, seconds, year=None):
    if year is None and np.ndim(seconds) > 0:
        # Each instant with the constants of its own year.
        t = np.asarray(seconds, dtype=float)
        years = np.array([(EPOCH + timedelta(seconds=int(x))).year for x in t])
        out = np.zeros(len(t))
        for y in set(years.tolist()):
            out[years == y] = harmonic_height(obj, t[years == y], y)
        return out
    return harmonic_height_of_year(obj, seconds, year)


def harmonic_height_of_year(obj, seconds, year=None):
    st = B.station(obj)
    rec = st["record"]
    current = B.index[obj][0] == 14
    unit = 0.3048 if st["fonte"] & 3 == 1 and not current else 1.0
    at = 44 if current else 36
    z0 = f32(rec, 40 if current else 32) * unit
    n = (len(rec) - at) // 8
    meridian = zone_hours(rec)
    if year is None:
        first = float(np.min(np.asarray(seconds, dtype=float)))
        year = (EPOCH + timedelta(seconds=int(first))).year
    hours = (np.asarray(seconds, dtype=float) - (datetime(year, 1, 1) - EPOCH).total_seconds()) / 3600.0
    total = z0
    for i in range(n):
        a, g = f32(rec, at + 8 * i) * unit, f32(rec, at + 4 + 8 * i)
        if a == 0.0:
            continue
        v, f = B.rows[i][year - B.first]
        speed = B.speed[i]
        greenwich = g - speed * meridian
        total = total + f * a * np.cos(np.radians(speed * hours + v - greenwich))
    if current and st["fonte"] & 3 == 2:
        # Hydraulic: the sum is in knots squared.
        return np.sign(total - z0) * np.sqrt(np.abs(total - z0)) + z0
    return total


def scan_extremes(fn, start, hours):
    t = start + np.arange(0, int(hours * 60) + 1) * 60.0
    h = np.array([fn(x) for x in t]) if not callable(getattr(fn, "vector", None)) else fn.vector(t)
    out = []
    for i in range(1, len(h) - 1):
        if (h[i] > h[i - 1] and h[i] >= h[i + 1]) or (h[i] < h[i - 1] and h[i] <= h[i + 1]):
            a, b, c = h[i - 1], h[i], h[i + 1]
            den = a - 2 * b + c
            dx = 0.5 * (a - c) / den if den != 0 else 0.0
            peak = b - 0.25 * (a - c) * dx
            out.append("%d %d %.5f" % (0 if b > a else 1, int(round(t[i] + dx * 60)), peak))
    return out


class Harmonic:
    def __init__(self, obj):
        self.obj = obj

    def vector(self, t):
        return harmonic_height(self.obj, t)


# ---- four-constituent ----------------------------------------------------------

EXTRA = {
    "LDA2": (2, -1, 0, 1, 0, 180), "L2": (2, -1, 2, -1, 0, 180), "PI1": (1, 0, -2, 0, 1, 90),
    "PHI1": (1, 0, 3, 0, 0, -90), "J1": (1, 1, 1, -1, 0, -90), "SIGMA1": (1, -4, 3, 0, 0, 90),
}
BY_NAME = {v[0]: v[1:7] for v in ho.CONSTITUENTS.values()}
BY_NAME.update(EXTRA)
BY_NAME["RHO1"] = BY_NAME["RHO"]

# group: [(member, amplitude factor, node, addition)]
GROUPS = [
    [("M2", 1, "M2", 0), ("2N2", 0.02534, "M2", 30), ("MU2", 0.03057, "M2", 30), ("N2", 0.19146, "M2", 15),
     ("NU2", 0.03636, "M2", 15), ("LDA2", 0.00738, "M2", -15), ("L2", 0.02827, "L2", -15)],
    [("S2", 1, "1", 0), ("T2", 0.05861, "1", 0), ("K2", 0.27215, "K2", 0)],
    [("K1", 1, "K1", 0), ("PI1", 0.01939, "1", 0), ("P1", 0.33093, "1", 0), ("PHI1", 0.01424, "1", 0),
     ("J1", 0.05591, "J1", 0)],
    [("O1", 1, "O1", 0), ("2Q1", 0.02534, "O1", 0), ("SIGMA1", 0.03056, "O1", 0), ("Q1", 0.19146, "O1", 0),
     ("RHO1", 0.03637, "O1", 0)],
]


def node(kind, n_deg, p_deg):
    if kind in ("1", "M2", "O1", "K1", "K2"):
        return ho.node(kind, n_deg)
    inc, nu, xi, _, _ = ho.node_terms(n_deg)
    if kind == "J1":
        return math.sin(2 * inc) / 0.7214, -math.degrees(nu)
    if kind == "L2":
        P = math.radians(p_deg) - xi
        t2 = math.tan(inc / 2) ** 2
        inv_ra = math.sqrt(1 - 12 * t2 * math.cos(2 * P) + 36 * t2 * t2)
        R = math.atan2(math.sin(2 * P), 1 / (6 * t2) - math.cos(2 * P))
        fm2, um2 = ho.node("M2", n_deg)
        return fm2 * inv_ra, um2 - math.degrees(R)
    raise ValueError(kind)


def argument(name, when):
    """V+u (degrees) and f of a constituent at a clock time taken as universal."""
    T, s, h, p, p1, c = BY_NAME[name]
    a = ho.astro(when)
    hours = when.hour + when.minute / 60 + when.second / 3600
    v = T * (180 + 15 * hours) + s * a[0] + h * a[1] + p * a[2] + p1 * a[4] + c
    return v, a


def astro_line(y, m, d):
    when = datetime(y, m, d)
    out = []
    for name, kind in (("M2", "M2"), ("S2", "1"), ("K1", "K1"), ("O1", "O1"), ("K2", "K2"), ("J1", "J1"),
                       ("L2", "L2")):
        v, a = argument(name, when)
        f, u = node(kind, a[3], a[2])
        out.append("%.4f %.5f" % ((v + u) % 360.0, f))
    return " ".join(out)


def spring_age_level(values, when):
    """The mean level of a station whose mean level goes with the age of the
    tide: values[0] the age in days, values[1] the level more than 7 days
    from springs, values[2 + d] the level d days from springs; springs are
    the new and full moons (python3-ephem), days counted as whole days
    rounded up."""
    import ephem
    at = ephem.Date(when)
    sec = lambda d: (d.datetime() - EPOCH).total_seconds()  # noqa: E731
    now = (when - EPOCH).total_seconds()
    previous = max(sec(ephem.previous_new_moon(at)), sec(ephem.previous_full_moon(at)))
    following = min(sec(ephem.next_new_moon(at)), sec(ephem.next_full_moon(at)))
    age = int(values[0])
    p = math.ceil((now - previous) / 86400.0) - age
    n = math.ceil((following - now) / 86400.0) + age
    u = abs(p) if abs(p) < n else n
    return values[1] if u > 7 else values[u + 2]


def four_constants(obj, when=None):
    """Z0, [(H, g)] of M2 S2 K1 O1, (F4, f4, F6, f6) and the 12 seasonal
    corrections of a four-constituent station; a field given by month takes
    the month of `when` (January without it), a mean level by the age of the
    tide its day (its first value without it)."""
    rec = B.station(obj)["record"]
    st = B.station(obj)
    month = when.month if when is not None else 1
    if st["fonte"] & 0xF0 == 0x80:
        z0 = f32(rec, 32)
        c = [(f32(rec, 40 + 8 * k), f32(rec, 36 + 8 * k)) for k in range(4)]
        F4, f4, F6, f6 = (f32(rec, 68 + 4 * k) for k in range(4))
        seasonal = [f32(rec, 84 + 4 * m) for m in range(12)]
    else:
        pos, fields = 32, []
        for _ in range(14):
            n = rec[pos]
            fields.append([f32(rec, pos + 1 + 4 * j) for j in range(n)])
            pos += 1 + 4 * n
        pick = lambda k: fields[k][month - 1] if len(fields[k]) >= 2 else fields[k][0]  # noqa: E731
        if len(fields[0]) >= 2:
            day = datetime(when.year, when.month, when.day) if when is not None else None
            z0 = spring_age_level(fields[0], day) if day is not None else fields[0][0]
        else:
            z0 = fields[0][0]
        c = [(pick(2 + 2 * k), pick(1 + 2 * k)) for k in range(4)]
        F4, f4, F6, f6 = pick(9), pick(10), pick(11), pick(12)
        seasonal = fields[13] if len(fields[13]) == 12 else [fields[13][0]] * 12
    return z0, c, (F4, f4, F6, f6), seasonal


def four_height(obj, seconds, seasonal_step=True, level_day=None):
    """The height at a local clock time; without the seasonal step the mean
    level and constants of `level_day` (the time's own day without it)."""
    when = EPOCH + timedelta(seconds=int(seconds))
    z0, consts, (F4, f4, F6, f6), seasonal = four_constants(obj, when if level_day is None else level_day)
    z = []
    for (H, g), group in zip(consts, GROUPS):
        total = 0j
        for name, factor, kind, add in group:
            v, a = argument(name, when)
            f, u = node(kind, a[3], a[2])
            total += factor * f * np.exp(-1j * math.radians(v + u + add))
        z.append(H * total * np.exp(1j * math.radians(g)))
    vec = z[0] + z[1]
    R = abs(vec) ** 2
    S = math.atan2(vec.imag, vec.real)
    # The monthly correction steps at midnight; extremes are found on the
    # smooth part and take the correction of their own month.
    return (z0 + (seasonal[when.month - 1] if seasonal_step else 0.0) + z[2].real + z[3].real + vec.real
            + f4 * R * math.cos(2 * S + math.radians(F4)) + f6 * R * math.sqrt(R) * math.cos(3 * S + math.radians(F6)))


def zero_crossings(obj, start, hours):
    t = start + np.arange(0, int(hours * 60) + 1) * 60.0
    v = harmonic_height(obj, t)
    out = []
    for i in range(len(v) - 1):
        if (v[i] < 0) != (v[i + 1] < 0):
            at = t[i] + 60.0 * v[i] / (v[i] - v[i + 1])
            out.append("%d %d" % (2 if v[i] < 0 else 3, int(round(at))))
    return out


def rotary_vector(obj, seconds):
    """Speed and direction arrays of a two-component station at universal times."""
    st = B.station(obj)
    rec, cont = st["record"], st["continuation"]
    n = (len(rec) - 48) // 16
    t = np.atleast_1d(np.asarray(seconds, dtype=float))
    years = np.array([(EPOCH + timedelta(seconds=int(x))).year for x in t])
    starts = np.array([(datetime(y, 1, 1) - EPOCH).total_seconds() for y in years])
    hours = (t - starts) / 3600.0
    comps = []
    for mean, data, at in ((f32(rec, 40), rec, 44), (f32(cont, 0), cont, 4)):
        total = np.full(len(t), mean)
        for i in range(n):
            a, g = f32(data, at + 8 * i), f32(data, at + 4 + 8 * i)
            if a == 0.0:
                continue
            v = np.array([B.rows[i][y - B.first][0] for y in years])
            f = np.array([B.rows[i][y - B.first][1] for y in years])
            total = total + f * a * np.cos(np.radians(B.speed[i] * hours + v - g))
        comps.append(total)
    north, east = comps
    if st["fonte"] & 0x0C == 0x0C:
        a = math.radians(f32(rec, 20))
        north, east = math.cos(a) * comps[0] - math.sin(a) * comps[1], math.sin(a) * comps[0] + math.cos(a) * comps[1]
    return np.hypot(north, east), np.degrees(np.arctan2(east, north)) % 360.0


def rotary(obj, seconds):
    """Speed and direction of a two-component station at a universal time."""
    speed, direction = rotary_vector(obj, [seconds])
    return float(speed[0]), float(direction[0])


def rotary_extremes(obj, start, hours):
    """Turning points of a two-component station's speed from a per-minute
    scan refined by a parabola: "type seconds speed direction", type 0 a maximum whose
    direction lies nearer the flood direction than the ebb direction, 1 a
    maximum nearer the ebb, 7 a minimum."""
    rec = B.station(obj)["record"]
    flood, ebb = f32(rec, 20), f32(rec, 36)
    t = start + np.arange(0, int(hours * 60) + 1) * 60.0
    speed, direction = rotary_vector(obj, t)
    away = lambda a, b: abs((a - b + 180.0) % 360.0 - 180.0)  # noqa: E731
    out = []
    for i in range(1, len(t) - 1):
        a, b, c = speed[i - 1], speed[i], speed[i + 1]
        if not ((b > a and b >= c) or (b < a and b <= c)):
            continue
        den = a - 2 * b + c
        dx = 0.5 * (a - c) / den if den != 0 else 0.0
        peak = b - 0.25 * (a - c) * dx
        kind = 7 if b < a else (0 if away(direction[i], flood) <= away(direction[i], ebb) else 1)
        out.append("%d %d %.5f %.2f" % (kind, int(round(t[i] + dx * 60)), peak, direction[i]))
    return out


def moon_line(seconds):
    import ephem
    when = ephem.Date(EPOCH + timedelta(seconds=float(seconds)))
    nexts = [(ephem.next_new_moon(when), 0), (ephem.next_first_quarter_moon(when), 1),
             (ephem.next_full_moon(when), 2), (ephem.next_last_quarter_moon(when), 3)]
    prevs = [(ephem.previous_new_moon(when), 0), (ephem.previous_first_quarter_moon(when), 1),
             (ephem.previous_full_moon(when), 2), (ephem.previous_last_quarter_moon(when), 3)]
    n = min(nexts)
    p = max(prevs)
    sec = lambda d: (d.datetime() - EPOCH).total_seconds()  # noqa: E731
    return "%d %d %d %d" % (n[1], round(sec(n[0])), p[1], round(sec(p[0])))


def main():
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "calendar":
            y, m, d, hh, mm, ss = map(int, w[1:7])
            t = datetime(y, m, d, hh, mm, ss, tzinfo=timezone.utc)
            print(int(t.timestamp()), t.timetuple().tm_yday - 1)
        elif w[0] == "moon":
            print(moon_line(int(w[1])))
        elif w[0] == "astro":
            print(astro_line(*map(int, w[1:4])))
        elif w[0] == "height":
            print("%.5f" % harmonic_height(int(w[1]), int(w[2])))
        elif w[0] == "heightyear":
            print("%.5f" % harmonic_height(int(w[1]), int(w[2]), int(w[3])))
        elif w[0] == "extremes":
            print(" ".join(scan_extremes(Harmonic(int(w[1])), int(w[2]), float(w[3]))))
        elif w[0] == "zeros":
            print(" ".join(zero_crossings(int(w[1]), int(w[2]), float(w[3]))))
        elif w[0] == "rotary":
            print("%.5f %.4f" % rotary(int(w[1]), int(w[2])))
        elif w[0] == "rotaryext":
            print(" ".join(rotary_extremes(int(w[1]), int(w[2]), float(w[3]))))
        elif w[0] == "four":
            print("%.5f" % four_height(int(w[1]), int(w[2])))
        elif w[0] == "fourext":
            # The scan runs on the constants of its first day; each extreme
            # takes the mean level and seasonal correction of its own day.
            obj = int(w[1])
            first = EPOCH + timedelta(seconds=int(w[2]))
            seasonal = four_constants(obj)[3]
            found = scan_extremes(lambda x: four_height(obj, x, False, first), int(w[2]), float(w[3]))
            out = []
            for e in found:
                kind, at, height = e.split()
                when = EPOCH + timedelta(seconds=int(at))
                level = four_constants(obj, when)[0] - four_constants(obj, first)[0]
                out.append("%s %s %.5f" % (kind, at, float(height) + level + seasonal[when.month - 1]))
            print(" ".join(out))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
