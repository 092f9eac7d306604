#!/usr/bin/env python3
"""Dumps a chart set file, reading it as docs/chart-format.md defines it.

  chartdump.py FILE            one line per item (set, map, language, text,
                               chart, directory entry)

The format is taken from the set file's name: "nv2" after the first
character means the second format, anything else the first. The lines are
what the unit's tests compare with the chart engine's own reading:

  set format=F type=T title=TITLE base=B length=L window=S..E
  map I kind=K minx= miny= maxx= maxy= width= height= layers=P
  language I code=CC kind=K position=P
  text L ID HEX          (the stored bytes of text ID of language L)
  chart C minx= miny= maxx= maxy= band= directory=P
  entry C KIND POSITION
  lines C RINGS POINTS

  chartdump.py --ports FILE    the service area: sections, ports with their
                               services and service trees, categories,
                               listings, text tables by kind, tokens, texts

  area mode=M base=B sections=N
  section type=T size=S count=C
  port N kind=K code=C name=NAME x=X y=Y cell=CX,CY main=M
  service N S data=TEXT         (data=- for a service listed without data)
  tree N TREE                   (categories as NUMBER[children], services as
                                 sNUMBER, children sorted: categories first)
  category N token=T parent=P
  listing N token=T category=C
  kindtext K LEVEL NUMBER TEXT
  token F S OFFSET value=V a=A b=B text=TEXT
  text ID TEXT

A station blob (starting "CTSB", tools/charts/chart_stations.py) lists its
constituent table and stations:

  table first=Y years=N constituents=C
  station SERVICE OBJECT fonte=0xFF length=L tablecode=T main=P zone=MINUTES
"""
import struct
import sys


class Reader:
    def __init__(self, data, base=0):
        self.data = data
        self.base = base

    def u(self, pos, n):
        out = 0
        for i in range(n):
            p = self.base + pos + i
            out |= (self.data[p] if 0 <= p < len(self.data) else 0) << (8 * i)
        return out

    def i32(self, pos):
        v = self.u(pos, 4)
        return v - (1 << 32) if v & 0x80000000 else v


def record_at(r, pos):
    word = r.u(pos, 2)
    width = {0: 1, 1: 2}.get((word >> 6) & 3, 4)
    length = r.u(pos + 2, width)
    start = pos + 2 + width
    return word & 0x3F, word, start, start + length


def find_record(r, pos, wanted, limit):
    seen = set()
    while 0 <= pos < limit and pos not in seen:
        seen.add(pos)
        tag, word, start, end = record_at(r, pos)
        if tag == wanted and word & 0x8000:
            return start, end
        if tag == 0:
            nxt = r.u(start, 4)
            if nxt == 0xFFFFFFFF or nxt <= pos:
                return None
            pos = nxt
        else:
            pos = end
    return None


def set_header(data, at):
    r = Reader(data)
    e = at + 2
    title = bytes(data[e + 32:e + 52]).decode("latin-1").rstrip(" ")
    return {
        "length": r.u(at, 2), "type": r.u(e, 1), "base": r.u(e + 4, 4), "data": r.u(e + 8, 4),
        "ws": r.u(e + 12, 4), "we": r.u(e + 16, 4), "title": title,
    }


def dump_second(data, out):
    h = set_header(data, Reader(data).u(0, 4))
    out.append("set format=2 type=%d title=%s base=%d length=%d window=%d..%d" %
               (h["type"], h["title"], h["base"], h["data"], h["ws"], h["we"]))
    r = Reader(data, h["base"])
    limit = h["data"]
    if r.u(4, 4) != 0x081273AB:
        out.append("signature wrong")
        return
    found = find_record(r, 0, 4, limit)
    if found:
        start, end = found
        for i in range((end - start) // 4):
            p = r.u(start + 4 * i, 4)
            tag, word, s, e = record_at(r, p)
            if tag != 17:
                out.append("map %d not a header" % i)
                break
            f = struct.unpack("<HHiiiiHHiiHHiiii", bytes(r.u(s + k, 1) for k in range(52)))
            out.append("map %d kind=%d minx=%d miny=%d maxx=%d maxy=%d width=%d height=%d layers=%d" %
                       (i, f[0], f[2], f[3], f[4], f[5], f[8], f[9], f[15]))
    found = find_record(r, 0, 5, limit)
    languages = []
    if found:
        start, end = found
        p = start
        while p + 7 <= end:
            languages.append((chr(r.u(p, 1)) + chr(r.u(p + 1, 1)), r.u(p + 2, 1), r.u(p + 3, 4)))
            p += 7
    for i, (code, kind, pos) in enumerate(languages[:10]):
        out.append("language %d code=%s kind=%d position=%d" % (i, code, kind, pos))
        p = pos
        seen = set()
        while 0 <= p < limit and p not in seen:
            seen.add(p)
            tag, word, s, e = record_at(r, p)
            if tag == 0:
                break
            if tag == 48:
                q = s + 4
                while q + 4 <= e:
                    tid, n = r.u(q, 2), r.u(q + 2, 2)
                    raw = bytes(r.u(q + 4 + k, 1) for k in range(n))
                    out.append("text %d %d %s" % (i, tid, raw.hex()))
                    q += 4 + n
            p = e


def dump_first(data, out):
    r = Reader(data)
    if r.u(0, 2) != 58 or r.u(4, 2) != 0x9753 or r.u(6, 2) != 0x8642:
        out.append("signature wrong")
        return
    h = set_header(data, r.u(8, 4))
    out.append("set format=1 type=%d title=%s base=%d length=%d window=%d..%d" %
               (h["type"], h["title"], h["base"], h["data"], h["ws"], h["we"]))
    v = r.u(0, 2)
    if r.u(v + 3, 1) != 237:
        out.append("marker wrong")
        return
    c = 0
    while True:
        entry = v + 4 + 4 * c
        if r.u(entry + 3, 1) == 255:
            break
        p = r.u(entry, 3)
        corners = [r.i32(p + 6 + 4 * k) - 0x2000000 for k in range(4)]
        band = r.u(p + 24, 2)
        directory = r.u(p + 26, 3)
        out.append("chart %d minx=%d miny=%d maxx=%d maxy=%d band=%d directory=%d" %
                   (c, corners[0], corners[1], corners[2], corners[3], band, directory))
        for k in range(255):
            kind = r.u(directory + 4 * k + 3, 1)
            if kind == 255:
                break
            pos = r.u(directory + 4 * k, 3)
            out.append("entry %d %d %d" % (c, kind, pos))
            if kind == 1:
                rings = points = 0
                q = pos
                while r.u(q, 2) != 0 and q < len(data):
                    n = r.u(q, 2)
                    rings += 1
                    i = q + 2
                    while i < q + n:
                        op = r.u(i, 1)
                        if op == 136:
                            points += 1
                            i += 5
                        elif op == 152:
                            points += 1
                            i += 3
                        elif op == 137:
                            i += 1
                        else:
                            points += 1
                            i += 1
                    q += n
                out.append("lines %d %d %d" % (c, rings, points))
        c += 1


KINDS = {0: 1, 1: 2, 2: 4, 9: 3, 17: 5, 25: 6}


def service_base(data):
    """(mode, base) of the service area, or None."""
    r = Reader(data)
    if r.u(0, 2) == 58 and r.u(4, 2) == 0x9753 and r.u(6, 2) == 0x8642:
        return 1, r, r.u(54, 4)
    h = set_header(data, r.u(0, 4))
    r = Reader(data, h["base"])
    if r.u(4, 4) != 0x081273AB:
        return None
    found = find_record(r, 16, 6, h["data"])
    if not found or r.u(found[0], 4) == 0:
        return None
    return 2, r, r.u(found[0], 4)


def counted(r, pos, width):
    n = r.u(pos, width)
    return bytes(r.u(pos + width + k, 1) for k in range(n)).decode("latin-1")


def dump_ports(data, out):
    found = service_base(data)
    if not found:
        out.append("no service area")
        return
    mode, r, base = found
    count = r.u(base + 10, 2)
    out.append("area mode=%d base=%d sections=%d" % (mode, base, count))
    sec = {}
    for i in range(count):
        at = base + r.u(base + 12 + 4 * i, 4)
        t, size, n = r.u(at + 4, 2), r.u(at + 8, 2), r.u(at + 10, 2)
        out.append("section type=%d size=%d count=%d" % (t, size, n))
        sec.setdefault(t, (at, size, n))

    def entry(t, i):
        at, size, _ = sec[t]
        return at + 12 + size * i

    categories = [(r.u(entry(6, i) + 2, 2), r.u(entry(6, i) + 4, 2)) for i in range(sec[6][2])]
    listings = [(r.u(entry(7, i) + 2, 2), r.u(entry(7, i) + 4, 2)) for i in range(sec[7][2])]
    obj_at = sec[10][0]
    for n in range(1, sec[10][2] + 1):
        rec = entry(10, n - 1)
        d = obj_at + r.u(rec, 4)
        code = r.u(d, 2)
        name = counted(r, sec[5][0] + 12 + r.u(rec + 4, 4), 1)
        cell = entry(4, r.u(rec + 12, 4) - 1)
        cx, cy = r.i32(cell), r.i32(cell + 4)
        ox, oy = [v - 65536 if v & 0x8000 else v for v in (r.u(d + 2, 2), r.u(d + 4, 2))]
        idx = sec[9][0] + r.u(rec + 8, 4)
        main_off = r.u(idx + 4, 4)
        main = (main_off - 12) // sec[10][1] + 1 if main_off else 0
        out.append("port %d kind=%d code=%d name=%s x=%d y=%d cell=%d,%d main=%d" %
                   (n, KINDS.get((code >> 5) & 0x7F, 0), code, name, cx + ox, cy + oy, cx, cy, main))
        tree = {}
        for k in range(r.u(d + 6, 2)):
            s_no, pos = r.u(d + 8 + 6 * k, 2), r.u(d + 10 + 6 * k, 4)
            out.append("service %d %d data=%s" % (n, s_no, counted(r, base + pos, 2) if pos else "-"))
            node = ("s", s_no)
            c = listings[s_no - 1][1]
            chain = [node]
            while c:
                chain.append(("c", c))
                c = categories[c - 1][1]
            level = tree
            for key in reversed(chain):
                level = level.setdefault(key, {})

        def text(level):
            parts = []
            for key in sorted(level, key=lambda k: (k[0] != "c", k[1])):
                if key[0] == "c":
                    parts.append("%d[%s]" % (key[1], text(level[key])))
                else:
                    parts.append("s%d" % key[1])
            return " ".join(parts)
        out.append("tree %d %s" % (n, text(tree)))
    for i, (token, parent) in enumerate(categories, 1):
        out.append("category %d token=%d parent=%d" % (i, token, parent))
    for i, (token, category) in enumerate(listings, 1):
        out.append("listing %d token=%d category=%d" % (i, token, category))
    for i in range(sec[1][2]):
        e = entry(1, i)
        kind, table, texts = r.u(e, 2), base + r.u(e + 4, 4), base + r.u(e + 8, 4)
        for k in range(r.u(table + 10, 2)):
            t = table + 12 + r.u(table + 8, 2) * k
            out.append("kindtext %d %d %d %s" % (kind, r.u(t, 2), r.u(t + 2, 2), counted(r, texts + r.u(t + 4, 4), 1)))
    for i in range(sec[2][2]):
        e = entry(2, i)
        first, second, table = r.u(e, 2), r.u(e + 2, 2), base + r.u(e + 4, 4)
        size = r.u(table + 8, 2)
        for k in range(r.u(table + 10, 2)):
            off = 12 + size * k
            ref = base + r.u(table + off + 2, 4)
            out.append("token %d %d %d value=%d a=%d b=%d text=%s" %
                       (first, second, off, r.u(table + off, 2), r.u(ref, 2), r.u(ref + 2, 4), counted(r, ref + 6, 2)))
    for i in range(sec[3][2]):
        e = entry(3, i)
        out.append("text %d %s" % (r.u(e, 2), counted(r, sec[3][0] + r.u(e + 4, 4), 2)))


def station_lines(data, out):
    """The constituent table header and one line per station object."""
    r = Reader(data)
    table = r.u(4, 4)
    out.append("table first=%d years=%d constituents=%d" % (r.u(table, 4), r.u(table + 4, 4), r.u(table + 8, 4)))
    for service, data_at, index_at in ((13, 12, 28), (14, 20, 36)):
        base = r.u(data_at, 4)
        for k in range(r.u(index_at + 4, 4)):
            entry = r.u(index_at, 4) + 8 * k
            obj, pos = r.u(entry, 4), r.u(entry + 4, 4)
            if pos == 0:
                out.append("station %d %d none" % (service, obj))
                continue
            h = base + pos
            record = base + r.u(h + 12, 4)
            zone = r.u(record + 2, 2)
            zone = zone - 0x10000 if zone & 0x8000 else zone
            out.append("station %d %d fonte=0x%02x length=%d tablecode=%d main=%d zone=%d"
                       % (service, obj, r.u(h, 2), r.u(h + 2, 2), r.u(h + 4, 2), r.u(h + 8, 4), zone))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--ports":
        out = []
        dump_ports(open(sys.argv[2], "rb").read(), out)
        print("\n".join(out))
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    data = open(path, "rb").read()
    name = path.replace("\\", "/").split("/")[-1].lower()
    out = []
    if data[:4] == b"CTSB":
        station_lines(data, out)
    elif name.find("nv2") > 0:
        dump_second(data, out)
    else:
        dump_first(data, out)
    print("\n".join(out))


if __name__ == "__main__":
    main()
