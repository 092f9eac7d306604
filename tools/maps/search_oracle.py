#!/usr/bin/python3
"""Answers the street, address, intersection and exit searches by brute force
over the search scene (tests/search/fixtures/search_scene.json).

    /usr/bin/python3 tools/maps/search_oracle.py [scene.json] [answers.txt]

    /usr/bin/python3 tools/maps/search_oracle.py --edges edges.json answers.txt

    /usr/bin/python3 tools/maps/search_oracle.py --places places.json answers.txt

Without arguments it also answers over the edge scene (search_edges.json
into search_edges_answers.txt).

It knows nothing of the MV7 files: it reads the scene's plain data. Names
are ordered by the unit's collation weights (mv7_writer.collation_key),
equal names by library; crossings are found in exact rational arithmetic;
house positions lie along the range's steps at (number - from) / (to - from)
of their length and the side points 2 m and 20 m off the line; every pair
of side points is measured with GeographicLib on the unit's sphere and must
lie 18 m apart on the ground (within 0.5 m), so the map-metre offsets are
known to hold on the ground. Needs python3-geographiclib.

One answer a line, tab-separated, first field the kind:
    count   family  n
    rank    family  library entry rank name
    window  family  library entry rows before -> count reference [rows as library:entry:occurrences]
    street  name    any-place city any-code code -> hits [name|city|code|y|x]
    address name    number city -> count overflow [number|city|code|near y|near x|far y|far x]
    cross   first   second -> count [y|x|city|code]
    exit    library highway exit -> name second mile kind groups [names|description|items|category]
    place   text exact lat lon max -> count [name|distance nm]
    poi     rank name occurrences same-place
    nearby  lat lon -> highway name (empty: none)
Libraries are numbered in the scene's order.

The highway near a position ("nearby"): the road line (of any library)
whose nearest point lies nearest in map metres (Euclidean), within 240000 m;
its library's highway that carries the line's name gives the name.

Places ("Marinas"): request 24 takes every place whose name equals the text
(case and accents ignored), or begins with the text before a "*"; they are
ordered by the great-circle distance from the reference on the unit's
sphere of 1852 m per arc minute (GeographicLib), and a place within 2 map
metres on both axes of a nearer kept place with exactly the same name is
dropped. The alphabetical list ("poi") merges names equal but for case and
accents in collation order, counts their occurrences and says whether all
lie within 2 map metres of the first (the last library's first record).
"""

import json
import math
import os
import sys
from fractions import Fraction

from geographiclib.geodesic import Geodesic

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mv7_writer as mw  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "tests", "search", "fixtures")
RADIUS = 6356752.3142


def key(name):
    return mw.collation_key(name)[0]


def merged(scene, family, skip=()):
    rows = []
    for li, lib in enumerate(scene["libraries"]):
        if li in skip:
            continue
        if family == "name":
            names = [s["name"] for s in sorted(lib["streets"], key=lambda s: mw.collation_key(s["name"]))]
        elif family == "city":
            names = [p[0] for p in lib["places"] if p[0]]
        else:
            names = [h["name"] for h in sorted(lib["highways"], key=lambda h: mw.collation_key(h["name"]))]
        rows += [(key(n), li, e, n) for e, n in enumerate(names)]
    rows.sort(key=lambda r: (r[0], r[1]))
    return rows


def window(rows, at, size, before):
    """One row per key; the reference row and up to size rows around it."""
    groups = []
    for r in rows:
        if groups and groups[-1][0][0] == r[0]:
            groups[-1].append(r)
        else:
            groups.append([r])
    g = next(i for i, grp in enumerate(groups) if any((r[1], r[2]) == at for r in grp))
    b = g
    f = len(groups) - g - 1
    c = size
    d = max(before, c - f - 2)
    d = min(d, b)
    f = min(f, c - d - 1)
    b = min(b, d)
    if f + b + 1 < c:
        c = f + b + 1
    out = []
    for i in range(g - d, g - d + c):
        grp = groups[i]
        first = grp[0] if i != g else next(r for r in grp if (r[1], r[2]) == at)
        out.append("%d:%d:%d" % (first[1], first[2], len(grp)))
    return c, d, out


def pad(code):
    return code.rjust(5, "0") if code else code


def place_of(lib, block):
    p, code = lib["addresses"][block]
    return lib["places"][p], code


def streets_of(scene, name):
    """The streets of that name; the background map's are never searched."""
    for li, lib in enumerate(scene["libraries"]):
        if lib.get("background"):
            continue
        for s in lib["streets"]:
            if s["name"] == name:
                yield li, lib, s


def street_search(scene, name, any_place, city, any_code, code):
    hits = []
    for li, lib, s in streets_of(scene, name):
        for part in s["parts"]:
            place, c = place_of(lib, part["blocks"][0])
            # Compared padded to five digits, answered as stored.
            if not any_place and place[0] != city:
                continue
            if not any_code and pad(c) != code:
                continue
            hit = (part.get("name") or name, place[0], c, part["points"][0][1] if part["points"] else 0,
                   part["points"][0][0] if part["points"] else 0)
            if any(h[:3] == hit[:3] for h in hits):
                continue
            hits.append(hit)
            if len(hits) == 50:
                return hits
    return hits


def decode(r, number):
    t, vals = r[0], r[2:]
    if t in (1, 2, 3, 8):
        lf, lt = vals[0], vals[0] + vals[1]
        rf, rt = vals[2], vals[2] + vals[3]
    else:
        f, w = vals
        step = 1 if w >= 0 else -1
        if t == 4:
            lf, lt = f, f + w
            rf, rt = lf + step, lt - step
        elif t == 5:
            lf = f
            rf, rt = lf + step, lf + w
            lt = rt - step
        elif t == 6:
            rf, rt = f, f + w
            lf, lt = rf + step, rt - step
        else:
            rf = f
            lf, lt = rf + step, rf + w
            rt = lt - step
    par_l = (lf - number) % 2 == 0
    par_r = (rf - number) % 2 == 0
    hl = {2: True, 8: True}.get(t, par_l)
    hr = {3: True, 8: True}.get(t, par_r)
    return lf, lt, rf, rt, hl and lf != 0, hr and rf != 0


def drawn(points):
    """The steps of a line that are drawn: (index, from, to). A zero step
    lifts the pen, so the step after it is a gap and no part of the line;
    the first step of the points given is drawn."""
    out = []
    for k, (p, q) in enumerate(zip(points, points[1:])):
        if p == q or (k > 0 and points[k - 1] == p):
            continue
        out.append((k, p, q))
    return out


def place_number(points, number, a, b, left):
    g = 0.5 if a == b else (number - a) / (b - a)
    segs = drawn(points)
    total = sum(math.hypot(q[0] - p[0], q[1] - p[1]) for _, p, q in segs)
    walked = 0.0
    for k, p, q in segs:
        dx, dy = q[0] - p[0], q[1] - p[1]
        length = math.hypot(dx, dy)
        if (walked + length) / total < g and k + 2 < len(points):
            walked += length
            continue
        s = (g - walked / total) * total / length
        on_x = p[0] + int(s * dx)
        on_y = p[1] + int(s * dy)
        lat = 2 * math.atan(math.exp(on_y / RADIUS)) - math.pi / 2
        c = math.cos(lat)
        out = []
        for metres in (2.0, 20.0):
            f = metres / (c * length) * (1 if left else -1)
            out.append((on_y + int(f * dx), on_x - int(f * dy)))
        return out
    return None


def ground_metres(a, b):
    """Geodesic distance on the unit's sphere between two map points (y, x)."""
    def lat_lon(p):
        return (math.degrees(2 * math.atan(math.exp(p[0] / RADIUS)) - math.pi / 2), math.degrees(p[1] / RADIUS))
    (lat1, lon1), (lat2, lon2) = lat_lon(a), lat_lon(b)
    return Geodesic(RADIUS, 0).Inverse(lat1, lon1, lat2, lon2)["s12"]


def address_search(scene, name, number, city):
    results = []
    for li, lib, s in streets_of(scene, name):
        for part in s["parts"]:
            pts = part["points"]
            step = 0
            for r in part["ranges"]:
                seg = pts[step:step + r[1] + 1]
                step += r[1]
                lf, lt, rf, rt, hl, hr = decode(r, number)
                for left, held, a, b, block in ((True, hl, lf, lt, 0), (False, hr, rf, rt, 1)):
                    if not held or not min(a, b) <= number <= max(a, b):
                        continue
                    near, far = place_number(seg, number, a, b, left)
                    apart = ground_metres(near, far)
                    if abs(apart - 18.0) > 0.5:
                        raise SystemExit("side points of %s %d lie %.2f m apart" % (name, number, apart))
                    place, code = place_of(lib, part["blocks"][block])
                    if city and place[0] != city:
                        continue
                    if any(x[0] == number and x[3] == near for x in results):
                        continue
                    results.append((number, place[0], code, near, far))
                    if len(results) == 1001:
                        return results[:1000], 1
    return results, 0


def crossings(p0, p1, q0, q1):
    dx1, dy1 = p1[0] - p0[0], p1[1] - p0[1]
    dx2, dy2 = q1[0] - q0[0], q1[1] - q0[1]
    den = dy1 * dx2 - dy2 * dx1
    if den == 0:
        return None
    t = Fraction((q0[1] - p0[1]) * dx2 - (q0[0] - p0[0]) * dy2, den)
    x, y = p0[0] + dx1 * t, p0[1] + dy1 * t
    x, y = int(x), int(y)  # toward zero

    def inside(v, a, b):
        return min(a, b) <= v <= max(a, b)
    if all((inside(x, p0[0], p1[0]), inside(x, q0[0], q1[0]), inside(y, p0[1], p1[1]), inside(y, q0[1], q1[1]))):
        return x, y
    return None


def cross_search(scene, first, second):
    out = []
    for la, liba, a in streets_of(scene, first):
        for lb, libb, b in streets_of(scene, second):
            for pb in b["parts"]:
                for pa in a["parts"]:
                    found = None
                    for _, p0, p1 in drawn(pa["points"]):
                        for _, q0, q1 in drawn(pb["points"]):
                            found = crossings(p0, p1, q0, q1)
                            if found:
                                break
                        if found:
                            break
                    if not found:
                        continue
                    x, y = found
                    if any(abs(o[0] - y) <= 2 and abs(o[1] - x) <= 2 for o in out):
                        continue
                    place, code = place_of(liba, pa["blocks"][1])
                    out.append((y, x, place[0], code))
                    if len(out) == 10:
                        return out
    return out


SPHERE = Geodesic(1852.0 * 60 * 180 / math.pi, 0)


def mercator_to_degrees(x, y):
    """The unit's map metres back to degrees (the inverse of make_fixtures.merc, unrounded)."""
    import make_fixtures as mf
    return math.degrees(2 * math.atan(math.exp(y / mf.R)) - math.pi / 2), math.degrees(x / mf.R)


def pois(scene):
    """Every place of interest: (key, library, name, x, y), in collation order, libraries in order."""
    if "_pois" in scene:
        return scene["_pois"]
    rows = []
    for li, lib in enumerate(scene["libraries"]):
        for name, (x, y) in sorted(lib.get("pois", []), key=lambda p: mw.collation_key(p[0])):
            rows.append((key(name), li, name, x, y))
    rows.sort(key=lambda r: (r[0], r[1]))
    scene["_pois"] = rows
    return rows


def place_search(scene, text, exact, lat, lon, most):
    star = text.find("*", 1)
    prefix = star > 0 or text == ""
    k = key(text[:star] if star > 0 else text)
    found = []
    for r in pois(scene):
        if (r[0][:len(k)] == k) if prefix else (r[0] == k):
            plat, plon = mercator_to_degrees(r[3], r[4])
            nm = SPHERE.Inverse(lat, lon, plat, plon)["s12"] / 1852.0
            found.append((nm, r))
    found.sort(key=lambda f: f[0])
    kept = []
    at = set()  # (name, x, y) of the kept places
    for nm, r in found:
        if any((r[2], r[3] + dx, r[4] + dy) in at for dx in range(-2, 3) for dy in range(-2, 3)):
            continue
        kept.append((nm, r))
        at.add((r[2], r[3], r[4]))
    return kept[:most]


def name_list(scene):
    groups = []
    for r in pois(scene):
        if groups and groups[-1][0][0] == r[0]:
            groups[-1].append(r)
        else:
            groups.append([r])
    out = []
    for g in groups:
        first = [r for r in g if r[1] == g[-1][1]][0]
        same = all(abs(r[3] - first[3]) <= 2 and abs(r[4] - first[4]) <= 2 for r in g)
        out.append((first[2], len(g), 1 if same else 0))
    return out


def segment_distance(p, a, b):
    """Map-metre distance from p to the segment a-b."""
    (px, py), (ax, ay), (bx, by) = p, a, b
    dx, dy = bx - ax, by - ay
    t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def nearby_highway(scene, lat, lon, radius=240000):
    """The name of the highway whose road line lies nearest (lat, lon), or ""."""
    import make_fixtures as mf
    p = mf.merc(lat, lon)
    best = None
    for lib in scene["libraries"]:
        for r in lib.get("roads", []):
            for a, b in zip(r["points"], r["points"][1:]):
                d = segment_distance(p, a, b)
                if d <= radius and (best is None or d < best[0]):
                    best = (d, lib, r["name"])
    if best is None:
        return ""
    _, lib, name = best
    return next((h["name"] for h in lib["highways"] if h["name"] == name), "")


def interstate(text):
    return "I-" + text[3:] if len(text) > 2 and text.startswith("I- ") else text


def exit_lines(scene):
    """Request 54 for every exit of every library, and one past the last."""
    lines = []
    for li, lib in enumerate(scene["libraries"]):
        highways = sorted(lib["highways"], key=lambda h: mw.collation_key(h["name"]))
        for hi, h in enumerate(highways):
            for ei, e in enumerate(h["exits"] + [None]):
                if e is None:
                    lines.append("exit\t%d\t%d\t%d\t\t\t\t0\t" % (li, hi, ei))
                    continue
                strings = lib["strings"]
                groups = ["%s|%s|%s|%d" % (" ".join(interstate(strings[n]) for n in g["names"]),
                                           interstate(strings[g["description"]]),
                                           ";".join(interstate(strings[n]) for n in g["items"]), g["category"])
                          for g in e["groups"]]
                lines.append("exit\t%d\t%d\t%d\t%s\t%s\t%d\t7\t%s" % (li, hi, ei, e["exit"], e["second"], e["mile"],
                                                                    ",".join(groups)))
    return lines


# Which of the edge scene's libraries are loaded (scene numbers): the
# background map alone, with a library without highways, with one with.
EDGE_LOADS = (("world", (0,)), ("world,old", (0, 2)), ("world,old,edge", (0, 1, 2)))


def edge_lines(scene):
    """The answers over the edge scene (search_edges.json), kinds as above
    plus:
        set     loaded  family -> count [rows as library:entry:name]
        entry   library entry -> name detail high low   (name-index order)
    The name and city indexes never take the background map; the highway
    index takes it only while no other loaded library declares highways."""
    libs = scene["libraries"]
    lines = []
    for label, loaded in EDGE_LOADS:
        others = [li for li in loaded if not libs[li].get("background")]
        highways_elsewhere = any(libs[li]["highways"] for li in others)
        out = [li for li in range(len(libs)) if li not in loaded]
        for family, skip in (("name", out + [li for li in loaded if libs[li].get("background")]),
                             ("highway", out + [li for li in loaded if libs[li].get("background") and
                                                highways_elsewhere])):
            rows = merged(scene, family, skip)
            lines.append("set\t%s\t%s\t%d\t%s" % (label, family, len(rows),
                                                   ",".join("%d:%d:%s" % (r[1], r[2], r[3]) for r in rows)))
    for li, lib in enumerate(libs):
        streets = sorted(lib["streets"], key=lambda s: (mw.collation_key(s["name"]),
                                                        mw.collation_key(s.get("detail", "")), s.get("kind", 0)))
        for e, st in enumerate(streets):
            kind = st.get("kind", 0)
            lines.append("entry\t%d\t%d\t%s\t%s\t%d\t%d" % (li, e, st["name"], st.get("detail", ""), kind >> 4,
                                                             kind & 15))
    for name in ("Oak St", "Gap Ln", "World Rd"):
        hits = street_search(scene, name, 1, "", 1, "")
        lines.append("street\t%s\t1\t\t1\t\t%d\t%s" % (name, len(hits), ",".join("%s|%s|%s|%d|%d" % h for h in hits)))
    for name, number in (("Oak St", 25), ("Gap Ln", 25), ("Gap Ln", 76), ("World Rd", 5)):
        res, overflow = address_search(scene, name, number, "")
        lines.append("address\t%s\t%d\t\t%d\t%d\t%s" % (name, number, len(res), overflow, ",".join(
            "%d|%s|%s|%d|%d|%d|%d" % (n, c, code, near[0], near[1], far[0], far[1]) for n, c, code, near, far in res)))
    for first, second in (("Zig Rd", "Long Rd"), ("Long Rd", "Zig Rd"), ("Gap Ln", "Cut Rd"), ("Oak St", "Pine Rd")):
        out = cross_search(scene, first, second)
        lines.append("cross\t%s\t%s\t%d\t%s" % (first, second, len(out), ",".join("%d|%d|%s|%s" % o for o in out)))
    return lines + exit_lines(scene)


# Where the place searches over the shore library start: the Danish straits,
# the Cape, both sides of the Bering Strait (across the date line), the
# Pacific far from any shore.
PLACE_REFERENCES = ((55.70, 12.60), (-33.90, 18.40), (65.60, -168.40), (65.60, 169.00), (-10.00, -140.00))


def places_lines(scene):
    """The answers over the shore library (make_search_scene.py --places):
    request 24 from each reference for the run's name (as given and in
    other case), a three-letter prefix and every name the library holds
    more than once but for the run's (equal names 1 m apart, names
    differing only in case); then the whole alphabetical list ("poi")."""
    rows = pois(scene)
    counts = {}
    for r in rows:
        counts.setdefault(tuple(r[0]), []).append(r[2])
    run = max(counts.values(), key=len)[0]
    same = sorted({names[0] for names in counts.values() if len(names) == 2 and names[0] == names[1]},
                  key=mw.collation_key)
    cased = sorted({names[0] for names in counts.values() if len(names) == 2 and names[0] != names[1]},
                   key=mw.collation_key)
    twins = same[:3] + cased[:3] + [same[0].upper(), cased[0].lower()]
    queries = [(run, 1, 24), (run.lower(), 1, 50), (run[:3] + "*", 0, 24), ("Ald*", 0, 200)]
    lines = []
    for lat, lon in PLACE_REFERENCES:
        for text, exact, most in queries:
            kept = place_search(scene, text, exact, lat, lon, most)
            lines.append("place\t%s\t%d\t%.2f\t%.2f\t%d\t%d\t%s" % (text, exact, lat, lon, most, len(kept), ",".join(
                "%s|%.6f" % (r[2], nm) for nm, r in kept)))
    lat, lon = PLACE_REFERENCES[0]
    for text in twins:
        kept = place_search(scene, text, 1, lat, lon, 10)
        lines.append("place\t%s\t1\t%.2f\t%.2f\t10\t%d\t%s" % (text, lat, lon, len(kept), ",".join(
            "%s|%.6f" % (r[2], nm) for nm, r in kept)))
    for rank, (name, occurrences, same) in enumerate(name_list(scene)):
        lines.append("poi\t%d\t%s\t%d\t%d" % (rank, name, occurrences, same))
    return lines


def write_answers(path, scene_name, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# Answers of tools/maps/search_oracle.py over %s\n" % scene_name)
        f.write("\n".join(lines) + "\n")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--edges":
        edges = json.load(open(sys.argv[2], encoding="utf-8"))
        write_answers(sys.argv[3], "search_edges.json", edge_lines(edges))
        return
    if len(sys.argv) == 4 and sys.argv[1] == "--places":
        places = json.load(open(sys.argv[2], encoding="utf-8"))
        write_answers(sys.argv[3], os.path.basename(sys.argv[2]), places_lines(places))
        return
    scene_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(FIXTURES, "search_scene.json")
    out_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(FIXTURES, "search_answers.txt")
    scene = json.load(open(scene_path, encoding="utf-8"))
    lines = []
    for family in ("name", "city", "highway"):
        rows = merged(scene, family)
        lines.append("count\t%s\t%d" % (family, len(rows)))
        for rank, r in enumerate(rows):
            lines.append("rank\t%s\t%d\t%d\t%d\t%s" % (family, r[1], r[2], rank, r[3]))
        for r in (rows[0], rows[len(rows) // 2], rows[-1], rows[-3]):
            for size, before in ((9, 4), (10, 4), (9, 0)):
                c, d, out = window(rows, (r[1], r[2]), size, before)
                lines.append("window\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%s" % (family, r[1], r[2], size, before, c, d,
                                                                       ",".join(out)))
    for name, any_place, city, any_code, code in (("Harbour Rd", 1, "", 1, ""), ("Harbour Rd", 0, "Ashby", 1, ""),
                                                  ("Harbour Rd", 1, "", 0, "02134"), ("Harbour Rd", 0, "Nowhere", 1, ""),
                                                  ("Overlap Rd", 1, "", 1, ""), ("Grid Ave", 1, "", 1, "")):
        hits = street_search(scene, name, any_place, city, any_code, code)
        lines.append("street\t%s\t%d\t%s\t%d\t%s\t%d\t%s" % (name, any_place, city, any_code, code, len(hits),
                                                              ",".join("%s|%s|%s|%d|%d" % h for h in hits)))
    for name, number, city in (("Harbour Rd", 150, ""), ("Harbour Rd", 151, ""), ("Harbour Rd", 151, "Bexley"),
                               ("Mill Ln", 6, ""), ("Overlap Rd", 5, ""), ("Grid Ave", 1, ""), ("Main St", 50, "")):
        res, overflow = address_search(scene, name, number, city)
        lines.append("address\t%s\t%d\t%s\t%d\t%d\t%s" % (name, number, city, len(res), overflow, ",".join(
            "%d|%s|%s|%d|%d|%d|%d" % (n, c, code, near[0], near[1], far[0], far[1])
            for n, c, code, near, far in res[:20])))
    for first, second in (("Mill Ln", "Harbour Rd"), ("Mill Ln", "Main St"), ("Quay St", "Harbour Rd"),
                          ("Empty Way", "Harbour Rd")):
        out = cross_search(scene, first, second)
        lines.append("cross\t%s\t%s\t%d\t%s" % (first, second, len(out), ",".join("%d|%d|%s|%s" % o for o in out)))
    lines += exit_lines(scene)
    for text, exact, lat, lon, most in (("", 0, 10.50, 20.50, 10), ("Pier Cafe", 1, 10.50, 20.50, 10),
                                        ("Dock Store", 1, 10.50, 20.50, 10), ("dock*", 0, 10.50, 20.50, 10),
                                        ("Harbour Light", 1, 10.45, 20.60, 5), ("Ferry Pier", 1, 10.50, 20.50, 10),
                                        ("Ferry", 0, 10.50, 20.50, 10), ("Pier", 1, 10.50, 20.50, 10),
                                        ("*Pier", 1, 10.50, 20.50, 10), ("Harb*", 0, 10.70, 20.70, 3),
                                        ("Harb*", 0, 10.50, 20.50, 50)):
        kept = place_search(scene, text, exact, lat, lon, most)
        lines.append("place\t%s\t%d\t%.2f\t%.2f\t%d\t%d\t%s" % (text, exact, lat, lon, most, len(kept), ",".join(
            "%s|%.6f" % (r[2], nm) for nm, r in kept)))
    for rank, (name, occurrences, same) in enumerate(name_list(scene)):
        lines.append("poi\t%d\t%s\t%d\t%d" % (rank, name, occurrences, same))
    for lat, lon in ((10.41, 20.425), (10.58, 20.35), (10.47, 20.55), (10.91, 20.93), (-40.0, -100.0)):
        lines.append("nearby\t%.3f\t%.3f\t%s" % (lat, lon, nearby_highway(scene, lat, lon)))
    write_answers(out_path, "search_scene.json", lines)
    if len(sys.argv) == 1:
        edges = json.load(open(os.path.join(FIXTURES, "search_edges.json"), encoding="utf-8"))
        write_answers(os.path.join(FIXTURES, "search_edges_answers.txt"), "search_edges.json", edge_lines(edges))


if __name__ == "__main__":
    main()
