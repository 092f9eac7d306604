#!/usr/bin/python3
"""Writes sonar chart log fixtures of a synthetic scene, with a JSON truth.

Scene: a bottom sloping from 15 to 110 ft with a 10 ft ledge at 55 % of the
track (so it ends at 120 ft), 20 fish arches at stated columns and depths,
surface clutter in the top 4 ft, seeded noise, and a boat track heading
north-east at 6 knots whose positions are Mercator points on a sphere of
R = 6356752.3142 m (computed with pyproj), with SOG, COG, two water
temperatures and water speed.

Outputs (into the output folder):
  scene_raw.slg      raw records, L = 1970 (the columns do not fit in full)
  scene_500.slg      packed records, L = 500
  scene_100.slg      packed records, L = 100 (the first 40 columns)
  scene_1000.blg     packed records, L = 1000, the earlier 6-byte header
  <name>.json        truth: header and every record's fields as a reader sees them
  <name>.samples     the samples a reader yields, record after record
  bad_*.slg          damaged files and records, described in bad.json
The packer mirrors the unit's integer D4 codec; its float twin is checked
against pywt.wavedec(x, 'db2', mode='periodization') on every run.

  make_sonar_log.py OUTDIR        write the fixtures
  make_sonar_log.py --dump FILE   print a log's header and records
  make_sonar_log.py --charts DIR  write the unit's fallback charts:
                                  "Default Chart.slg" (packed, L = 500, put
                                  beside the program), a calm-water scene of
                                  1600 columns (low noise floor, a smooth
                                  bottom between about 25 and 75 ft that loops
                                  without a step, 24 fish arches, a surface
                                  clutter band), and "Demo Sonar Chart.blg"
                                  (packed, L = 500, earlier header), the
                                  simulator's demo chart: a sea bottom of 800
                                  columns (DEMO_* below: a shelf, slopes, a
                                  basin with a hump, a drop-off into a channel
                                  below 100 ft, a ridge, sand ripples, 12 fish
                                  arches, a swaying thermocline band of weak
                                  specks, surface clutter, a second echo),
                                  with demo_chart_truth.json (bottom, x, y of
                                  each record)
  make_sonar_log.py --rom ROM CHART
                                  put CHART into the background-map file ROM as
                                  its directory entry of code 2000 (replacing an
                                  earlier one); the other entries stay as they are
"""
import json
import math
import warnings
import struct
import sys
from pathlib import Path

import numpy as np
import pyproj
import pywt

R = 6356752.3142
COLUMNS = 160
SAMPLES = 1920          # samples per column as taken
LOWER = 150.0           # depth window 0 .. 150 ft
PACKED = 1024
NO_ALT = -10000.0
FISH = [  # (column of the arch's top, depth ft at the top)
    (6, 8.0), (13, 11.0), (20, 9.5), (27, 14.0), (34, 18.0), (41, 12.0), (48, 22.0), (55, 27.0),
    (62, 20.0), (69, 31.0), (76, 35.0), (83, 25.0), (90, 41.0), (97, 38.0), (104, 48.0), (111, 44.0),
    (118, 57.0), (125, 63.0), (132, 52.0), (139, 70.0)]

H = (124, 214, 57, -32)
G = (-32, -57, 214, -124)


def bottom_depth(i):
    d = 15.0 + (110.0 - 15.0) * i / (COLUMNS - 1)
    return d + 10.0 if i >= int(0.55 * COLUMNS) else d


def scene_upper(i):
    return 0.0 if i % 2 == 0 else 2.0


def bottom_echo(depth, d, second):
    """The bottom at d with its tail, and its second echo at 2 d."""
    below = depth - d
    echo = np.where(below >= 0, 230.0 * np.exp(-below / 2.5), 0.0)
    return echo + np.where((depth >= 2.0 * d) & (depth < 2.0 * d + 2.0), second, 0.0)


def scene_column(i, rng):
    upper = scene_upper(i)
    depth = upper + np.arange(SAMPLES) * ((LOWER - upper) / SAMPLES)
    col = rng.integers(0, 18, SAMPLES).astype(np.float64)          # noise
    col += 200.0 * np.exp(-depth / 1.5) * (depth < 4.0)               # surface clutter
    col += bottom_echo(depth, bottom_depth(i), 60.0)
    for c0, f in FISH:
        dc = i - c0
        if abs(dc) <= 4:
            top = f + 0.15 * dc * dc
            col += np.where((depth >= top) & (depth < top + 1.2), 140.0, 0.0)
    return np.clip(col, 0, 255).astype(np.uint8)


# --- the integer D4 codec (bit-exact with the unit's) -------------------------
def stretch(samples, m=PACKED):
    a = len(samples)
    out = np.zeros(m, dtype=np.int64)
    acc = 0
    if a < m:
        o = 0
        for s in samples:
            acc += m
            while True:
                if o < m:
                    out[o] = int(s) * 256
                    o += 1
                acc -= a
                if acc < a:
                    break
    else:
        i = 0
        for o in range(m):
            out[o] = int(samples[i]) * 256
            acc += a
            while True:
                i += 1
                acc -= m
                if acc < m:
                    break
    return out


def step(x, n, forward, taps=(H, G), shift=True):
    h, g = taps
    x = x.copy()
    half = n // 2
    out = np.zeros(n, dtype=x.dtype)
    k = np.arange(half)
    if forward:
        a, b, c, d = (x[(2 * k + j) % n] for j in range(4))
        s = h[0] * a + h[1] * b + h[2] * c + h[3] * d
        t = g[0] * a + g[1] * b + g[2] * c + g[3] * d
        out[:half] = s >> 8 if shift else s
        out[half:n] = t >> 8 if shift else t
    else:
        p = (k - 1) % half
        s, d, sp, dp = x[k], x[half + k], x[p], x[half + p]
        e = h[0] * s + g[0] * d + h[2] * sp + g[2] * dp
        o = h[1] * s + g[1] * d + h[3] * sp + g[3] * dp
        out[2 * k] = e >> 8 if shift else e
        out[2 * k + 1] = o >> 8 if shift else o
    x[:n] = out
    return x


def lengths(n):
    out = []
    ln = n
    while True:
        out.append(ln)
        if ln < 8:
            return out
        ln //= 2


def transform(x, forward, **kw):
    ls = lengths(len(x))
    for ln in (ls if forward else ls[::-1]):
        x = step(x, ln, forward, **kw)
    return x


def check_against_pywt():
    """The float twin of every pyramid step equals one periodised db2 level of
    pywt on the same values taken from the second one on (the unit's filter
    window starts at the even sample where pywt's ends), and the full pyramid
    is those steps over the smooth halves."""
    w = pywt.Wavelet('db2')
    taps = (tuple(w.dec_lo[::-1]), tuple(w.dec_hi[::-1]))
    x = np.random.default_rng(7).normal(size=PACKED)
    ours = transform(x.copy(), True, taps=taps, shift=False)
    smooth = x.copy()
    for n in lengths(PACKED):
        ca, cd = pywt.wavedec(np.roll(smooth, -1), 'db2', mode='periodization', level=1)
        mine = step(smooth, n, True, taps=taps, shift=False)
        assert np.allclose(mine[:n // 2], ca) and np.allclose(mine[n // 2:n], cd), 'step of %d differs' % n
        assert np.allclose(ours[n // 2:n], cd), 'pyramid detail of %d differs' % n
        smooth = ca
    assert np.allclose(ours[:2], smooth), 'pyramid smooth part differs'


def encode(samples, budget):
    values = transform(stretch(samples), True)
    count = len(values)
    mags = np.abs(values)
    order = sorted(range(count), key=lambda p: (-int(mags[p]), p))
    owner = list(range(count))
    run = [0] * count

    def find(p):
        while owner[p] != p:
            owner[p] = owner[owner[p]]
            p = owner[p]
        return p

    coef_room = budget - 4
    estimate = count
    for r in range(count - 1, -1, -1):
        if coef_room >= estimate:
            break
        e = order[r]
        if e == 0:
            continue
        f = find(e - 1)
        h, ll = run[f], run[e]
        estimate += ((h % 128) + ll + 1) // 128 - (ll + 127) // 128 - (1 if h > 0 else 0)
        run[f] = h + ll + 1
        owner[e] = f
    scale = int(mags[order[0]]) // 63 or 1
    out = bytearray(struct.pack('<i', scale))
    left = coef_room
    p = 0
    while left > 0:
        if p >= count:
            out += bytes(left)
            break
        v = int(values[p])
        q = max(-63, min(63, (abs(v) // scale) * (1 if v >= 0 else -1)))
        out.append(64 + q)
        left -= 1
        r = run[p]
        if left >= 1:
            full = r // 128
            while full > 0 and left >= 2:
                out.append(255)
                left -= 1
                full -= 1
            if r % 128:
                out.append(127 + r % 128)
                left -= 1
        p += r + 1
    assert len(out) == budget
    return bytes(out)


def decode(block):
    scale = struct.unpack_from('<i', block)[0]
    vals = np.zeros(PACKED, dtype=np.int64)
    i = 0
    for b in block[4:]:
        if i >= PACKED:
            break
        if b == 0:       # no coefficient byte is 0: the rest are zeros
            break
        if b >= 128:
            i += min(b - 127, PACKED - i)
        else:
            vals[i] = (b - 64) * scale
            i += 1
    v = transform(vals, False)
    return np.where(v <= 2047, 0, np.where(v < 65536, v >> 8, 255)).astype(np.uint8)


# --- records --------------------------------------------------------------------
F_UPPER, F_T1, F_WS, F_POS, F_BAD, F_SROW, F_BROW, F_CH0, F_TIME, F_GPS = (
    0x8, 0x10, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000)


def track(columns=COLUMNS):
    merc = pyproj.Proj(proj='merc', R=R, lon_0=0, x_0=0, y_0=0)
    lat0, lon0 = 47.60, -122.40
    sog_kn = 6.0
    cog = math.radians(45.0)
    out = []
    for i in range(columns):
        t = i * 0.2
        dist = sog_kn * 1852.0 / 3600.0 * t
        lat = lat0 + math.degrees(dist * math.cos(cog) / R)
        lon = lon0 + math.degrees(dist * math.sin(cog) / (R * math.cos(math.radians(lat0))))
        x, y = merc(lon, lat)
        out.append((int(round(y)), int(round(x)), sog_kn * 1852.0 / 3600.0, cog))
    return out


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def scene_records():
    rng = np.random.default_rng(20261214)
    trk = track()
    recs = []
    for i in range(COLUMNS):
        d = bottom_depth(i)
        valid = i % 37 != 36        # every 37th column has no bottom
        y, x, sog, cog = trk[i]
        recs.append(dict(
            index=i, lower=LOWER, bottom=d if valid else 0.0, bottom_valid=valid, upper=scene_upper(i),
            temperature=[14.5 - 0.01 * i, 12.0 + 0.005 * i, None], water_speed=5.8 + 0.01 * (i % 10),
            y=y, x=x, rows=valid, surface_row_depth=4.0, bottom_row_depth=d,
            ms=100 * i, gps=True, sog=sog, cog=cog, altitude=NO_ALT if i % 5 else 12.5,
            channel0=i % 3 == 0, samples=scene_column(i, rng)))
    return recs


# --- the built-in chart's scene: calm water ----------------------------------------
WATER_COLUMNS = 1600
WATER_FISH = 24


def water_bottom(i):
    """A bottom between about 25 and 75 ft that changes slowly and repeats
    after the last column without a step, so that playback loops smoothly."""
    a = 2.0 * math.pi * i / WATER_COLUMNS
    return 50.0 + 18.0 * math.sin(a) + 6.0 * math.sin(3.0 * a + 1.1) + 2.0 * math.sin(7.0 * a + 0.4)


def water_fish(rng):
    cols = sorted(int(c) for c in rng.choice(np.arange(20, WATER_COLUMNS - 20), WATER_FISH, replace=False))
    return [(c, float(rng.uniform(8.0, water_bottom(c) - 6.0))) for c in cols]


def water_column(i, rng, fish):
    depth = np.arange(SAMPLES) * (LOWER / SAMPLES)
    col = rng.integers(0, 4, SAMPLES).astype(np.float64)               # low noise floor
    specks = rng.random(SAMPLES) < 0.0015
    col += np.where(specks, rng.integers(20, 70, SAMPLES), 0)          # rare specks
    band = 3.0 + 1.0 * math.sin(2.0 * math.pi * i / 200.0)             # surface clutter band
    col += 150.0 * np.exp(-depth / (band / 2.0)) * (depth < band + 1.5) * rng.uniform(0.6, 1.0, SAMPLES)
    col += bottom_echo(depth, water_bottom(i), 40.0)
    for c0, f in fish:
        dc = i - c0
        if abs(dc) <= 6:
            top = f + 0.08 * dc * dc
            col += np.where((depth >= top) & (depth < top + 1.0), 150.0 - 10.0 * abs(dc), 0.0)
    return np.clip(col, 0, 255).astype(np.uint8)


def water_records():
    rng = np.random.default_rng(20261215)
    fish = water_fish(rng)
    trk = track(WATER_COLUMNS)
    recs = []
    for i in range(WATER_COLUMNS):
        d = f32(water_bottom(i))
        y, x, sog, cog = trk[i]
        recs.append(dict(
            index=i, lower=f32(LOWER), bottom=d, bottom_valid=True, upper=0.0,
            temperature=[f32(14.5 - 0.001 * i), f32(12.0 + 0.0005 * i), None], water_speed=f32(5.8 + 0.01 * (i % 10)),
            y=y, x=x, rows=True, surface_row_depth=f32(4.0), bottom_row_depth=d,
            ms=100 * i, gps=True, sog=f32(sog), cog=f32(cog), altitude=f32(NO_ALT),
            channel0=i % 3 == 0, samples=water_column(i, rng, fish)))
    return recs


def pack_record(r, L, K):
    w = 0
    body = bytearray()
    if r['upper'] != 0.0:
        w |= F_UPPER
        body += struct.pack('<f', r['upper'])
    for s, t in enumerate(r['temperature']):
        if t is not None:
            w |= F_T1 << s
            body += struct.pack('<f', t)
    if r['water_speed'] is not None:
        w |= F_WS
        body += struct.pack('<f', r['water_speed'])
    if r['x'] is not None:
        w |= F_POS
        body += struct.pack('<ii', r['y'], r['x'])
    if not r['bottom_valid']:
        w |= F_BAD
    if r['rows'] and r['bottom_valid']:
        w |= F_SROW | F_BROW
        body += struct.pack('<ff', r['surface_row_depth'], r['bottom_row_depth'])
    if r['channel0']:
        w |= F_CH0
    words = 0
    if r['ms'] is not None:
        w |= F_TIME
        words += 1
        body += struct.pack('<I', r['ms'])
    if r['gps']:
        w |= F_GPS
        words += 3
        body += struct.pack('<fff', r['sog'], r['cog'], r['altitude'])
    w |= words
    head = struct.pack('<Hff', w, r['lower'], r['bottom']) + body
    room = L - len(head)
    smp = r['samples']
    if K == 0:
        n = min(len(smp), room - 2)
        block = struct.pack('<H', len(smp)) + bytes(smp[:n])
        block += bytes(room - len(block))
    else:
        block = encode(smp, room)
    rec = head + block
    assert len(rec) == L
    return rec


def header(L, old=False):
    K = PACKED if L <= 1920 else 0
    return struct.pack('<HI', L, K) if old else struct.pack('<HHHI', 1, 0, L, K)


# --- reading (the --dump reader, also the source of the truth) -----------------
def read_header(data):
    if len(data) < 6:
        return None, 'too short'
    first = struct.unpack_from('<H', data)[0]
    if first <= 100:
        if len(data) < 10:
            return None, 'too short'
        if first > 1:
            return None, 'future version'
        _, _, L, K = struct.unpack_from('<HHHI', data)
        hb = 10
    else:
        L, K = struct.unpack_from('<HI', data)
        hb = 6
    if K not in (0, PACKED) or (K and L > 1920):
        return None, 'bad packed count'
    if L < 10 + (2 if K == 0 else 4):
        return None, 'bad length'
    count = (len(data) - hb) // L
    if count <= 0:
        return None, 'no records'
    return dict(version=1 if hb == 10 else 0, L=L, K=K, header_bytes=hb, count=count), 'ok'


def read_record(rec, K):
    w, lower, bottom = struct.unpack_from('<Hff', rec)
    r = dict(flags=w, lower=lower, bottom=bottom, bottom_valid=not (w & F_BAD), channel0=bool(w & F_CH0),
             upper=0.0, temperature=[None, None, None], water_speed=None, y=None, x=None,
             surface_row_depth=0.0, bottom_row_depth=bottom, ms=None, sog=None, cog=None, altitude=None,
             altitude_known=False)
    n = (w & 7) - (1 if w & F_TIME else 0) - (3 if w & F_GPS else 0)
    if n < 0:
        return r, 'damaged'
    fields = 10 + 4 * sum(bool(w & b) for b in (F_UPPER, F_T1, F_T1 << 1, F_T1 << 2, F_WS, F_SROW, F_BROW)) + \
        (8 if w & F_POS else 0) + 4 * n + (4 if w & F_TIME else 0) + (12 if w & F_GPS else 0)
    if fields + (2 if K == 0 else 4) > len(rec):
        return r, 'fields too long'
    p = 10

    def take(fmt):
        nonlocal p
        v = struct.unpack_from(fmt, rec, p)
        p += struct.calcsize(fmt)
        return v

    if w & F_UPPER:
        r['upper'] = take('<f')[0]
    for s in range(3):
        if w & (F_T1 << s):
            r['temperature'][s] = take('<f')[0]
    if w & F_WS:
        r['water_speed'] = take('<f')[0]
    if w & F_POS:
        r['y'], r['x'] = take('<ii')
    if w & F_SROW:
        r['surface_row_depth'] = take('<f')[0]
    if w & F_BROW:
        r['bottom_row_depth'] = take('<f')[0]
    p += 4 * n
    if w & F_TIME:
        r['ms'] = take('<I')[0]
    if w & F_GPS:
        r['sog'], r['cog'], r['altitude'] = take('<fff')
        r['altitude_known'] = r['altitude'] != NO_ALT
    room = len(rec) - p
    if K == 0:
        c = struct.unpack_from('<H', rec, p)[0]
        if c == 0:
            return r, 'no samples'
        fit = min(room - 2, 2048)
        taken = min(c, fit)
        r['raw_count'] = c
        samples = bytes(rec[p + 2:p + 2 + taken])
        if c > fit:
            lo = np.float32(r['lower']) - (np.float32(r['lower']) - np.float32(r['upper'])) / np.float32(c) * \
                np.float32(c - fit)
            r['lower'] = float(max(np.float32(lo), np.float32(r['upper'])))
    else:
        scale = struct.unpack_from('<i', rec, p)[0]
        if not 1 <= scale <= (1 << 17):
            return r, 'bad packed'
        samples = bytes(decode(bytes(rec[p:])))
    r['samples'] = samples
    usable = r['lower'] > r['upper'] and r['upper'] >= 0.0 and r['lower'] > 5.0 and \
        (r['x'] is None or -19970325 <= r['x'] <= 19970325)
    return r, 'ok' if usable else 'not usable'


def read_log(data):
    hdr, status = read_header(data)
    if hdr is None:
        return None, status, []
    out = []
    for i in range(hdr['count']):
        off = hdr['header_bytes'] + i * hdr['L']
        out.append(read_record(data[off:off + hdr['L']], hdr['K']))
    return hdr, status, out


def truth_line(r, status):
    keep = {k: v for k, v in r.items() if k != 'samples'}
    keep['status'] = status
    keep['sample_count'] = len(r.get('samples', b''))
    return json.dumps(keep, sort_keys=True)


def write_log(outdir, name, L, recs, old=False):
    data = header(L, old) + b''.join(pack_record(r, L, PACKED if L <= 1920 else 0) for r in recs)
    (outdir / name).write_bytes(data)
    write_truth(outdir, name, data)
    return data


def write_truth(outdir, name, data):
    hdr, status, rows = read_log(data)
    lines = ['{"header": %s, "status": "%s", "file_length": %d}' % (json.dumps(hdr, sort_keys=True), status, len(data))]
    samples = bytearray()
    for r, st in rows:
        lines.append(truth_line(r, st))
        if st == 'ok':
            samples += r['samples']
    # One JSON object per line, the header first, then one per record.
    (outdir / (name + '.json')).write_text('[\n' + ',\n'.join(lines) + '\n]\n')
    (outdir / (name + '.samples')).write_bytes(bytes(samples))


def bad_variants(outdir, recs):
    good = [pack_record(r, 500, PACKED) for r in recs[:4]]
    h = header(500)
    variants = {}
    variants['bad_version.slg'] = struct.pack('<HHHI', 2, 0, 500, PACKED) + b''.join(good)
    variants['bad_length0.slg'] = struct.pack('<HHHI', 1, 0, 0, PACKED) + b''.join(good)
    variants['bad_count.slg'] = struct.pack('<HHHI', 1, 0, 500, 77) + b''.join(good)
    variants['bad_short.slg'] = h + good[0][:499]
    variants['bad_partial.slg'] = h + good[0] + good[1] + good[2][:250]
    damaged = bytearray(good[1])
    struct.pack_into('<H', damaged, 0, (struct.unpack_from('<H', damaged)[0] & ~7) | 2)  # fewer words than announced
    badpos = bytearray(good[2])
    struct.pack_into('<i', badpos, 10 + 4 + 4 + 4 + 4, 19970326)   # x of record 2: past half the world
    zero = bytearray(good[3])
    struct.pack_into('<f', zero, 2, 1.0)                              # lower 1.0 above upper 2.0
    variants['bad_records.slg'] = h + good[0] + bytes(damaged) + bytes(badpos) + bytes(zero)
    raw = pack_record(recs[0], 1970, 0)
    nosamples = bytearray(raw)
    fields = 1970 - 1916
    struct.pack_into('<H', nosamples, fields, 0)
    variants['bad_raw_count.slg'] = header(1970) + bytes(nosamples) + raw
    for name, data in variants.items():
        (outdir / name).write_bytes(data)
        write_truth(outdir, name, data)


def dump(path):
    data = Path(path).read_bytes()
    hdr, status, rows = read_log(data)
    print('header', hdr, status)
    for i, (r, st) in enumerate(rows):
        s = r.get('samples', b'')
        print(i, st, {k: v for k, v in r.items() if k != 'samples'}, 'samples', len(s), 'max', max(s) if s else 0)


# --- the simulator's demo chart: a sea bottom ------------------------------------------
DEMO_COLUMNS = 800      # columns (records); playback loops without a step
DEMO_LENGTH = 500       # record length L, packed samples, earlier 6-byte header
DEMO_SEED = 20261216
# Bottom profile (ft) over the track, a closed loop: control points (fraction
# of the track, depth) joined by smooth (cosine) slopes: a sandy shelf at
# 28-34 ft, a slope down to a 62 ft basin with a hump, a steep drop-off into
# a 112-118 ft channel, a ridge up to 70 ft, and a long slope back up.
DEMO_PROFILE = [(0.00, 30.0), (0.08, 34.0), (0.14, 28.0), (0.22, 62.0), (0.28, 58.0), (0.31, 50.0),
                (0.34, 60.0), (0.40, 64.0), (0.44, 112.0), (0.52, 118.0), (0.58, 114.0), (0.63, 70.0),
                (0.67, 74.0), (0.74, 96.0), (0.82, 88.0), (0.92, 45.0), (1.00, 30.0)]
DEMO_RIPPLE = 0.6       # ft of short bottom ripple (sand waves), period 23 columns
# Fish arches: (column of the arch's top, depth ft at the top, strength 0..255).
DEMO_FISH = [(70, 18.0, 170), (118, 24.0, 150), (205, 40.0, 190), (236, 44.0, 140), (300, 33.0, 160),
             (372, 86.0, 200), (388, 92.0, 170), (404, 80.0, 150), (470, 55.0, 180), (560, 48.0, 160),
             (640, 66.0, 190), (702, 30.0, 150)]
DEMO_ARCH = 0.09        # ft an arch falls per column squared either side of its top
DEMO_ARCH_HALF = 7      # columns either side of the top that show the fish
# Thermocline: a band of weak speckled echoes around 22 ft, 4 ft thick, its
# depth swaying 3 ft over 260 columns; a speck in 25 % of its samples, 15-60.
DEMO_THERMO_DEPTH, DEMO_THERMO_SWAY, DEMO_THERMO_PERIOD, DEMO_THERMO_THICK = 22.0, 3.0, 260.0, 4.0
DEMO_THERMO_CHANCE, DEMO_THERMO_LEVEL = 0.25, (15, 60)


def demo_bottom(i):
    """The profile at column i: the control points joined by cosine slopes, plus the ripple."""
    t = (i % DEMO_COLUMNS) / DEMO_COLUMNS
    for (t0, d0), (t1, d1) in zip(DEMO_PROFILE, DEMO_PROFILE[1:]):
        if t0 <= t <= t1:
            u = (t - t0) / (t1 - t0)
            base = d0 + (d1 - d0) * (1.0 - math.cos(math.pi * u)) / 2.0
            break
    return base + DEMO_RIPPLE * math.sin(2.0 * math.pi * i / 23.0)


def demo_column(i, rng):
    depth = np.arange(SAMPLES) * (LOWER / SAMPLES)
    col = rng.integers(0, 5, SAMPLES).astype(np.float64)                # noise floor
    col += np.where(rng.random(SAMPLES) < 0.002, rng.integers(20, 80, SAMPLES), 0)  # plankton specks
    band = 2.5 + 1.0 * math.sin(2.0 * math.pi * i / 150.0)              # surface clutter
    col += 160.0 * np.exp(-depth / (band / 2.0)) * (depth < band + 1.5) * rng.uniform(0.6, 1.0, SAMPLES)
    thermo = DEMO_THERMO_DEPTH + DEMO_THERMO_SWAY * math.sin(2.0 * math.pi * i / DEMO_THERMO_PERIOD)
    inside = np.abs(depth - thermo) < DEMO_THERMO_THICK / 2.0
    specks = inside & (rng.random(SAMPLES) < DEMO_THERMO_CHANCE)
    col += np.where(specks, rng.integers(DEMO_THERMO_LEVEL[0], DEMO_THERMO_LEVEL[1], SAMPLES), 0)
    d = demo_bottom(i)
    # The deeper, the softer the bottom (a longer tail): mud in the channel.
    tail = 2.0 + 1.5 * min(1.0, max(0.0, (d - 40.0) / 60.0))
    below = depth - d
    col += np.where(below >= 0, 235.0 * np.exp(-below / tail) * rng.uniform(0.85, 1.0, SAMPLES), 0.0)
    col += np.where((depth >= 2.0 * d) & (depth < 2.0 * d + 2.5), 45.0, 0.0)  # second echo
    for c0, f, strength in DEMO_FISH:
        dc = i - c0
        if abs(dc) <= DEMO_ARCH_HALF:
            top = f + DEMO_ARCH * dc * dc
            fade = strength * (1.0 - abs(dc) / (DEMO_ARCH_HALF + 1.0))
            col += np.where((depth >= top) & (depth < top + 1.2), fade, 0.0)
    return np.clip(col, 0, 255).astype(np.uint8)


def demo_records():
    rng = np.random.default_rng(DEMO_SEED)
    trk = track(DEMO_COLUMNS)
    recs = []
    for i in range(DEMO_COLUMNS):
        d = f32(demo_bottom(i))
        y, x, sog, cog = trk[i]
        recs.append(dict(
            index=i, lower=f32(LOWER), bottom=d, bottom_valid=True, upper=0.0,
            temperature=[f32(16.0 - 0.002 * i), f32(11.5 + 0.001 * i), None], water_speed=f32(5.9 + 0.01 * (i % 7)),
            y=y, x=x, rows=True, surface_row_depth=f32(3.0), bottom_row_depth=d,
            ms=200 * i, gps=True, sog=f32(sog), cog=f32(cog), altitude=f32(NO_ALT),
            channel0=i % 3 == 0, samples=demo_column(i, rng)))
    return recs


def scene_rounded():
    recs = scene_records()
    # Round the float fields as the file holds them, so that the truth and
    # the scene agree.
    for r in recs:
        for k in ('lower', 'bottom', 'upper', 'water_speed', 'sog', 'cog', 'altitude', 'surface_row_depth',
                  'bottom_row_depth'):
            r[k] = f32(r[k])
        r['temperature'] = [None if t is None else f32(t) for t in r['temperature']]
    return recs


def write_charts(outdir):
    outdir.mkdir(parents=True, exist_ok=True)
    water, demo = water_records(), demo_records()
    for name, L, old, recs in (('Default Chart.slg', 500, False, water),
                               ('Demo Sonar Chart.blg', DEMO_LENGTH, True, demo)):
        data = header(L, old) + b''.join(pack_record(r, L, PACKED) for r in recs)
        hdr, status, rows = read_log(data)
        assert status == 'ok' and all(st == 'ok' for _, st in rows), name
        (outdir / name).write_bytes(data)
        print('%s: %d bytes, %d records' % (name, len(data), len(rows)))
    # The demo chart's record-by-record truth, for the tests that play it.
    (outdir / 'demo_chart_truth.json').write_text('[\n' + ',\n'.join(
        json.dumps(dict(bottom=r['bottom'], x=r['x'], y=r['y'])) for r in demo) + '\n]\n')


ROM_DIRECTORY = 512
ROM_MAX_FILES = 10
ROM_DEMO_SONAR_CHART = 2000


def add_to_rom(rom_path, chart_path):
    """The background-map file starts with a 512-byte directory: 0xA5 0x5A,
    the count (u32) at byte 10, entries {u32 offset, u32 length, u16 code}
    from byte 14. The chart is appended (4-byte aligned) and named by an
    entry of code 2000; an earlier entry of that code is dropped first (its
    bytes stay, unreferenced, when they are not at the end)."""
    rom = bytearray(Path(rom_path).read_bytes())
    chart = Path(chart_path).read_bytes()
    if len(rom) < ROM_DIRECTORY or rom[0:2] != b'\xa5\x5a':
        raise SystemExit('%s: no background-map directory' % rom_path)
    count = struct.unpack_from('<I', rom, 10)[0] & 0xFFFF
    entries = [struct.unpack_from('<IIH', rom, 14 + 10 * i) for i in range(min(count, ROM_MAX_FILES))]
    kept = [e for e in entries if e[2] != ROM_DEMO_SONAR_CHART]
    end = max([ROM_DIRECTORY] + [o + n for o, n, _ in kept])
    del rom[end:]
    rom += bytes((-len(rom)) % 4)
    if len(kept) >= ROM_MAX_FILES:
        raise SystemExit('%s: directory full' % rom_path)
    kept.append((len(rom), len(chart), ROM_DEMO_SONAR_CHART))
    rom += chart
    rom[10:14] = struct.pack('<I', len(kept))
    rom[14:14 + 10 * ROM_MAX_FILES] = bytes(10 * ROM_MAX_FILES)
    for i, e in enumerate(kept):
        struct.pack_into('<IIH', rom, 14 + 10 * i, *e)
    Path(rom_path).write_bytes(bytes(rom))
    print('%s: %d entries, chart at %d (%d bytes)' % (rom_path, len(kept), kept[-1][0], len(chart)))


def main(argv):
    if len(argv) == 3 and argv[1] == '--dump':
        dump(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == '--charts':
        write_charts(Path(argv[2]))
        return 0
    if len(argv) == 4 and argv[1] == '--rom':
        add_to_rom(argv[2], argv[3])
        return 0
    if len(argv) != 2:
        print(__doc__)
        return 2
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # pywt warns that short levels wrap round
        check_against_pywt()
    outdir = Path(argv[1])
    outdir.mkdir(parents=True, exist_ok=True)
    recs = scene_rounded()
    write_log(outdir, 'scene_raw.slg', 1970, recs)
    write_log(outdir, 'scene_500.slg', 500, recs)
    write_log(outdir, 'scene_1000.blg', 1000, recs, old=True)
    write_log(outdir, 'scene_100.slg', 100, recs[:40])
    bad_variants(outdir, recs)
    # The scene itself, for the bottom tracker: the true depth of each column.
    (outdir / 'scene.json').write_text(json.dumps(
        {'columns': COLUMNS, 'lower': LOWER, 'samples_per_column': SAMPLES,
         'bottom': [f32(bottom_depth(i)) for i in range(COLUMNS)],
         'fish': [{'column': c, 'depth': f} for c, f in FISH]}, indent=1) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
