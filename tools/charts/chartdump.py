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
  seeds C COUNT Y,X ...          (the fill seeds of data kind 4, chart pixels)
  contours C KIND RECORDS POINTS (coded lines of data kinds 17-19)
  viewobject C KIND X Y DX DY TEXT (objects of data kinds 2 and 3, chart
                                 pixels; TEXT hex, its last byte with bit 7)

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

  chartdump.py --features FILE   the layers and features of each map of a
                                 second-format set, every box entered:

  layer M L class=C unit=U run=R depth=D1,D2 first=P
  feature M L TYPE ACRONYM scale=MIN-MAX [at=X,Y] [depth=D]
  attr M L ACRONYM kind=K unit=U ok|na|unknown|bad [VALUE]
  part M L group=G flag=F X,Y ... (native pixels; *X,Y an absolute point)

  chartdump.py --features FILE --view H,OX,OY,W,HT,L,B,R,T,RANGE --options N,...
                                 the layers and features the walk hands out
                                 over one view: relative zoom H, native
                                 origin OX,OY, view size W x HT pixels,
                                 inner box L,B..R,T in Mercator metres, range
                                 code RANGE; options bit 0 the view filters,
                                 bit 1 the range band. Layer boxes outside
                                 the view are passed over. Per option a line
                                 "options N", then lines as above without
                                 attr and part lines, each feature ending in
                                 blob=P (its attribute blob's position).

  chartdump.py --objects FILE    the cell objects of each chart of a
                                 first-format set, zoom mask bit 0:

  object C KIND X Y FLAGS OFFSET1 OFFSET2 TEXT (native pixels; TEXT hex)

  chartdump.py --objects FILE --view Z,OX,OY,W,H
                                 those a view of every chart shows: relative
                                 zoom Z, native origin OX,OY and size W x H;
                                 the cells whose origin lies in the view,
                                 the objects whose zoom mask has bit Z (bit 0
                                 when Z <= 0); X Y in view pixels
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

    def i16(self, pos):
        v = self.u(pos, 2)
        return v - (1 << 16) if v & 0x8000 else v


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


def coded_lines(data, pos):
    """The records of first-format coded lines at pos, each as its points
    in chart pixels: the move's, then one per step (long steps and the
    nibbles of short steps in sign and magnitude)."""
    r = Reader(data)

    def sign_magnitude(v, sign):
        return -(v & (sign - 1)) if v & sign else v

    out = []
    q = pos
    while q + 2 <= len(data) and r.u(q, 2) != 0:
        n = r.u(q, 2)
        points = []
        x = y = 0
        i = q + 2
        while i < q + n:
            op = r.u(i, 1)
            if op == 136:
                x, y = r.u(i + 1, 2), r.u(i + 3, 2)
                i += 5
            elif op == 152:
                x += sign_magnitude(r.u(i + 1, 1), 0x80)
                y += sign_magnitude(r.u(i + 2, 1), 0x80)
                i += 3
            elif op == 137:
                i += 1
                continue
            else:
                x += sign_magnitude(op >> 4, 8)
                y += sign_magnitude(op & 15, 8)
                i += 1
            points.append((x, y))
        out.append(points)
        q += n
    return out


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
            if kind in (1, 17, 18, 19):
                lines = coded_lines(data, pos if kind == 1 else pos + 2)
                points = sum(len(line) for line in lines)
                sx = sum(x for line in lines for x, _ in line)
                sy = sum(y for line in lines for _, y in line)
                if kind == 1:
                    out.append("lines %d %d %d %d %d" % (c, len(lines), points, sx, sy))
                else:
                    out.append("contours %d %d %d %d %d %d" % (c, kind, len(lines), points, sx, sy))
            elif kind in (2, 3):
                end = pos + 4 + 2 * r.u(pos + 2, 2)
                q = pos + 4
                while q < end:
                    n = 0
                    while r.u(q + n, 1) & 0x80 == 0 and q + n < end:
                        n += 1
                    text = data[q:q + n + 1]
                    q += (n + 4) // 4 * 4
                    x, y, dx, dy = (r.i16(q + 2 * k) for k in range(4))
                    q += 8
                    out.append("viewobject %d %d %d %d %d %d %s" % (c, kind, x, y, dx, dy, text.hex()))
            elif kind == 4:
                n = r.u(pos, 2)
                seeds = [(r.u(pos + 2 + 4 * i, 2), r.u(pos + 4 + 4 * i, 2)) for i in range(n // 2)]
                out.append("seeds %d %d %s" % (c, len(seeds), " ".join("%d,%d" % s for s in seeds)))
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
    # The service ids of the tide (13) and current (14) station services:
    # the second codes of their token pairs (the first pair of each).
    station_ids = {}
    for i in range(sec[2][2]) if 2 in sec else ():
        first, second = r.u(entry(2, i), 2), r.u(entry(2, i) + 2, 2)
        if first in (13, 14) and first not in station_ids.values():
            station_ids[second] = first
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
            if s_no in station_ids:
                # A station's service: the offset of its entry in the
                # station data table of its token pair.
                out.append("service %d %d station=%d" % (n, s_no, pos))
            else:
                out.append("service %d %d data=%s" % (n, s_no, counted(r, base + pos, 2) if pos else "-"))
            node = ("s", s_no)
            # A number that is no listing hangs at the top.
            c = listings[s_no - 1][1] if 1 <= s_no <= len(listings) else 0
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
            text = counted(r, ref + 6, 2)
            if first in (13, 14):
                # A station's record: bytes, shown by their count and their
                # sum weighted by position (1-based), modulo 2^32.
                raw = text.encode("latin-1")
                text = "%d bytes sum %d" % (len(raw), sum((i + 1) * v for i, v in enumerate(raw)) & 0xFFFFFFFF)
            out.append("token %d %d %d value=%d a=%d b=%d text=%s" %
                       (first, second, off, r.u(table + off, 2), r.u(ref, 2), r.u(ref + 2, 4), text))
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


# ---------------------------------------------------------------- features
KIND_OF_LETTER = {"A": 7, "S": 7, "L": 2, "E": 1, "G": 3, "B": 8, "T": 8, "H": 4, "J": 4, "K": 4, "M": 4,
                  "I": 5, "N": 5, "O": 6, "P": 6, "D": 9}
MARK_OF_LETTER = {"A": (255, 254, 1), "S": (255, 254, 1), "L": (255, 254, 1), "E": (255, 254, 1),
                  "G": (1, 2, 2), "B": (1, 2, 2), "T": (1, 2, 2), "H": (0x7FFF, 0x7FFE, 2), "N": (0x7FFF, 0x7FFE, 2),
                  "J": (0xFFFF, 0xFFFE, 2), "O": (0xFFFF, 0xFFFE, 2), "K": (0xFFFFFFFF, 0xFFFFFFFE, 4),
                  "P": (0xFFFFFFFF, 0xFFFFFFFE, 4), "M": (0x7FFFFFFF, 0x7FFFFFFE, 4),
                  "I": (0x7FFFFFFF, 0x7FFFFFFE, 4)}
DEPTH_CLASSES = set(range(36, 40)) | set(range(112, 116)) | set(range(140, 144)) | set(range(180, 184))


def depth_of(code):
    v = code & 0xFFF
    if code & 0x2000:
        v -= 4096
    return [v / 10, v, v * 10, v * 100][code >> 14]


def fmt_real(v):
    return "%.6g" % v


def signed(v, bits):
    return v - (1 << bits) if v & (1 << (bits - 1)) else v


def attributes(r, cat, blob_at, sub, presence, scale, unit_code, head, out):
    lst = cat.objects.get(sub, ("?", 0, []))[2]
    a, b = presence
    q = blob_at
    for i in range(64):
        bit = (a >> (31 - i)) & 1 if i < 32 else (b >> (63 - i)) & 1
        if not bit:
            continue
        if i >= len(lst):
            out.append("%s attr index %d without code" % (head, i))
            return
        code = lst[i]
        acr, letter, divisor, unit = cat.attributes[code]
        if unit == 2 and unit_code:
            unit = unit_code
        kind = KIND_OF_LETTER.get(letter, 0)
        line = "attr %s %s kind=%d unit=%d" % (head, acr, kind, unit)
        if kind == 0:
            out.append(line + " bad")
            return
        scale_div = divisor if divisor != 0 else 1
        if letter in "ASL":
            n = r.u(q, 1)
            q += 1
            if n >= 254:
                out.append(line + (" na" if n == 255 else " unknown"))
                continue
            out.append(line + " ok %d:%s" % (n, bytes(r.u(q + k, 1) for k in range(n)).hex()))
            q += n
            continue
        if letter == "D":
            bands = max(0, scale[1] - scale[0] + 1)
            entries = []
            for k in range(bands):
                first = r.u(q, 1)
                if first == 0xFF and k > 0:
                    entries.append(entries[-1])
                    q += 1
                    continue
                entries.append((first, r.u(q + 1, 2), r.u(q + 3, 1), r.u(q + 4, 1)))
                q += 5
            out.append(line + " ok " + ",".join("%d/%d/%d/%d" % e for e in entries))
            continue
        na, unknown, width = MARK_OF_LETTER[letter]
        raw = r.u(q, width)
        q += width
        if raw == na or raw == unknown:
            out.append(line + (" na" if raw == na else " unknown"))
            continue
        if letter in "EGBT":
            value = str(raw)
        elif letter in "HJK":
            value = fmt_real(raw / scale_div)
        elif letter == "M":
            value = fmt_real(signed(raw, 32) / scale_div)
        elif letter == "I":
            v = signed(raw, 32)
            value = str(int(v / divisor) if divisor else v)
        elif letter == "N":
            value = str(int(raw / divisor) if divisor else raw)
        else:
            value = str(raw // divisor if divisor else raw)
        out.append(line + " ok " + value)


def outline(r, after_blob, width, head, out):
    count = r.u(after_blob, width) & 0xFFFF
    group = 0
    for k in range(count):
        h = r.u(after_blob + width + 4 * k, 4)
        if h & 0x80000000 or k == 0:
            group += 1
        q = h & 0x3FFFFFFF
        x, y = r.u(q, 2), r.u(q + 2, 2)
        pts = ["%d,%d" % (x, y)]
        q += 4
        while True:
            c = r.u(q, 1)
            q += 1
            if c == 0:
                break
            if c == 0x88:
                x, y = r.u(q, 2), r.u(q + 2, 2)
                q += 4
                pts.append("*%d,%d" % (x, y))
                continue
            hi, lo = c >> 4, c & 15
            if c == 0x89:
                dx, dy = signed(r.u(q, 1), 8), signed(r.u(q + 1, 1), 8)
                q += 2
            elif hi == 8:
                dx, dy = signed(r.u(q, 1), 8), signed(lo, 4)
                q += 1
            elif lo == 8:
                dx, dy = signed(hi, 4), signed(r.u(q, 1), 8)
                q += 1
            else:
                dx, dy = signed(hi, 4), signed(lo, 4)
            x, y = x + dx, y + dy
            pts.append("%d,%d" % (x, y))
        out.append("part %s group=%d flag=%d %s" % (head, group, (h >> 30) & 1, " ".join(pts)))


# ---------------------------------------------------------------- view filters
EQUATOR = 40076600


def outcode(x, y, left, bottom, right, top):
    return (1 if y > top else 2 if y < bottom else 0) | (4 if x > right else 8 if x < left else 0)


def classify(a, b):
    """2 both corners inside, 1 on no common side, 0 on a common side."""
    if a | b == 0:
        return 2
    return 1 if a & b == 0 else 0


class View:
    """Which boxes, points and range bands one view of a map lets through,
    by the rules of docs/chart-format.md ("Walking the features of a
    view")."""
    def __init__(self, text, options):
        h, ox, oy, w, ht, l, b, r, t, rc = (int(v) for v in text.split(","))
        self.h, self.ox, self.oy, self.w, self.ht = h, ox, oy, w, ht
        self.inner = (l, b, r, t)
        self.range = rc
        self.clip = options & 1 != 0
        self.banded = options & 2 != 0
        self.native_w = w << h if h >= 0 else w >> -h
        self.native_h = ht << h if h >= 0 else ht >> -h

    def layer_box(self, x0, y0, x1, y1):
        """A box between layer headers (chart pixels) against the native
        rectangle of the view."""
        edges = (self.ox, self.oy, self.ox + self.native_w - 1, self.oy + self.native_h - 1)
        return classify(outcode(x0, y0, *edges), outcode(x1, y1, *edges))

    def pixel(self, v, origin):
        d = v - origin
        return d >> self.h if self.h >= 0 else d << -self.h

    def pixel_box(self, x0, y0, x1, y1):
        if not self.clip:
            return 2
        edges = (0, 0, self.w - 1, self.ht - 1)
        a = outcode(self.pixel(x0, self.ox), self.pixel(y0, self.oy), *edges)
        b = outcode(self.pixel(x1, self.ox), self.pixel(y1, self.oy), *edges)
        return classify(a, b)

    def wrapped(self, x):
        """x and the inner box's left and right, all taken round the earth
        onto 0..EQUATOR-1 when the box crosses the date line."""
        l, _, r, _ = self.inner
        if r < l:
            return x % EQUATOR, l % EQUATOR, r % EQUATOR
        return x, l, r

    def inner_code(self, x, y):
        _, b, _, t = self.inner
        x, l, r = self.wrapped(x)
        return outcode(x, y, l, b, r, t)

    def mercator_box(self, x0, y0, x1, y1):
        if not self.clip:
            return 2
        a, b = self.inner_code(x0, y0), self.inner_code(x1, y1)
        verdict = classify(a, b)
        return 1 if verdict == 0 and x0 > x1 else verdict

    def point(self, x, y):
        return not self.clip or self.inner_code(x, y) == 0

    def past_right(self, x):
        x, _, r = self.wrapped(x)
        return x > r

    def band(self, lo, hi):
        return not self.banded or lo <= self.range <= hi


def features_of_layer(r, cat, mi, li, first, presence, unit_code, limit, out, view=None):
    from chart_catalogue import Catalogue  # noqa: F401 (cat is one)
    pos = first
    head = "%d %d" % (mi, li)
    walk = view or View("0,0,0,1,1,0,0,0,0,0", 0)  # without a view every filter lets all through
    seen = set()
    while 0 <= pos < limit and pos not in seen:
        seen.add(pos)
        tag, word, start, end = record_at(r, pos)
        if end <= pos:
            out.append("feature %s walk stops" % head)
            return
        pos = end
        if not word & 0x8000:
            continue
        width = {0: 1, 1: 2}.get((word >> 6) & 3, 4)
        q = start

        def u(n):
            nonlocal q
            v = r.u(q, n)
            q += n
            return v

        def blob():
            n = u(width) & 0xFFFF
            at = q
            return at, at + n

        def emit(sub, scale, extra, blob_at, after, with_parts):
            acr = cat.objects.get(sub, ("?",))[0]
            out.append("feature %s %d %s scale=%d-%d%s" % (head, tag, acr, scale[0], scale[1], extra))
            if view is not None:
                out[-1] += " blob=%d" % blob_at
                return
            if blob_at is not None:
                attributes(r, cat, blob_at, sub, presence.get(sub, (0, 0)), scale, unit_code, head, out)
            if with_parts:
                outline(r, after, width, head, out)

        if tag == 0:
            return
        if tag == 19:
            # A group's contents follow, unless its box lies outside the view.
            mercator = (word >> 8) & 3 != 0
            box = [signed(u(4), 32) for _ in range(4)] if mercator else [u(2) for _ in range(4)]
            trailer = u(4)
            if (walk.mercator_box if mercator else walk.pixel_box)(*box) == 0:
                pos = trailer
            continue
        if tag in (24, 32):
            box = [u(2) for _ in range(4)]
            sub, sb = u(1), u(1)
            at, after = blob()
            if walk.pixel_box(*box) != 0 and walk.band(sb >> 4, sb & 15):
                emit(sub, (sb >> 4, sb & 15), "", at, after, True)
        elif tag in (25, 26, 33, 34):
            box = [u(2) for _ in range(4)]
            sub = u(1)
            sb = None if tag in (25, 33) else u(1)
            if walk.pixel_box(*box) == 0 or (sb is not None and not walk.band(sb >> 4, sb & 15)):
                continue
            while q < end:
                if sb is None or tag in (25, 33):
                    msb = u(1) if tag in (25, 33) else sb
                else:
                    msb = sb
                at, after = blob()
                q = after
                n = u(width) & 0xFFFF
                q += 4 * n
                if tag in (25, 26):
                    m = u(width) & 0xFFFF
                    q += 4 * m
                if walk.band(msb >> 4, msb & 15):
                    emit(sub, (msb >> 4, msb & 15), "", at, after, True)
        elif tag in (40, 44):
            sub, sb = u(1), u(1)
            if not walk.band(sb >> 4, sb & 15):
                continue
            at, after = blob()
            q = after
            extra = ""
            if tag == 44:
                d = depth_of(u(2))
            x, y = signed(u(4), 32), signed(u(4), 32)
            extra = " at=%d,%d" % (x, y) + (" depth=%s" % fmt_real(d) if tag == 44 else "")
            if walk.point(x, y):
                emit(sub, (sb >> 4, sb & 15), extra, at, after, False)
        elif tag in (41, 42, 45):
            x0, y0 = signed(u(4), 32), signed(u(4), 32)
            w, h = u(2), u(2)
            sub = u(1) if tag != 41 else None
            sb = u(1)
            shared = blob() if tag == 45 else None
            if shared:
                q = shared[1]
            # Members of a box wholly in view are all taken; of a box
            # partly in view those inside, up to the first past the right
            # edge (members lie in rising x).
            if not walk.band(sb >> 4, sb & 15):
                continue
            verdict = walk.mercator_box(x0, y0, x0 + w, y0 + h)
            if verdict == 0:
                continue
            while q < end:
                if tag == 41:
                    sub = u(1)
                if tag == 45:
                    d = depth_of(u(2))
                    at = shared[0]
                else:
                    at, after = blob()
                    q = after
                dx, dy = u(2), u(2)
                if verdict == 1 and not walk.point(x0 + dx, y0 + dy):
                    if walk.past_right(x0 + dx):
                        break
                    continue
                extra = " at=%d,%d" % (x0 + dx, y0 + dy) + (" depth=%s" % fmt_real(d) if tag == 45 else "")
                emit(sub, (sb >> 4, sb & 15), extra, at, None, False)
        elif tag == 54:
            sub = u(1)
            at, after = blob()
            emit(sub, (0, 0), "", at, after, False)


def dump_features(data, out, view=None):
    sys.path.insert(0, __import__("os").path.dirname(__import__("os").path.abspath(__file__)))
    from chart_catalogue import Catalogue
    cat = Catalogue()
    h = set_header(data, Reader(data).u(0, 4))
    r = Reader(data, h["base"])
    limit = h["data"]
    found = find_record(r, 0, 4, limit)
    if not found:
        return
    start, end = found
    for mi in range((end - start) // 4):
        tag, word, s, e = record_at(r, r.u(start + 4 * mi, 4))
        pos = r.i32(s + 48)
        li = 0
        run = 0
        seen = set()
        while 0 <= pos < limit and pos not in seen:
            seen.add(pos)
            tag, word, s2, e2 = record_at(r, pos)
            if tag == 0 or e2 <= pos:
                break
            pos = e2
            if tag == 19:
                box = [r.i32(s2 + 4 * k) for k in range(4)]
                if view is not None and view.layer_box(*box) == 0:
                    pos = r.u(s2 + 16, 4)
                continue
            li += 1
            unit_bits = (word >> 8) & 7
            cls = r.u(s2, 1)
            unit_code = ({0: 2, 1: 3, 2: 4}.get(unit_bits, 2)) if cls in DEPTH_CLASSES else 0
            run = run + 1 if cls == 38 else 0
            first = r.u(s2 + 3, 4)
            d1, d2 = r.i32(s2 + 11), r.i32(s2 + 15)
            presence = {}
            q = s2 + 19
            while q + 9 <= e2:
                presence[r.u(q, 1)] = (r.u(q + 1, 4), r.u(q + 5, 4))
                q += 9
            out.append("layer %d %d class=%d unit=%d run=%d depth=%d,%d first=%d" %
                       (mi, li, cls, unit_code, run, d1, d2, first))
            features_of_layer(r, cat, mi, li, first, presence, unit_code, limit, out, view)


def dump_objects(data, out, view=(0, 0, 0, 1 << 20, 1 << 20)):
    zoom, ox, oy, vw, vh = view
    mask = 1 << zoom if zoom >= 1 else 1

    def shifted(v):
        v &= 0xFFFFFFFF
        return (v << -zoom) & 0xFFFFFFFF if zoom < 0 else v >> zoom

    r = Reader(data)
    v = r.u(0, 2)
    c = 0
    while r.u(v + 4 + 4 * c + 3, 1) != 255:
        p = r.u(v + 4 + 4 * c, 3)
        directory = r.i32(p + 29 + 24)
        for k in range(255):
            at = directory + 4 + 4 * k
            kind = r.u(at + 3, 1)
            if kind == 255:
                break
            q = r.u(at, 3)
            while True:
                size = r.u(q, 2)
                if size < 4:
                    break
                end = q + size
                cx, cy = r.u(q + 2, 1) * 256, r.u(q + 3, 1) * 256
                if not (ox <= cx < ox + vw and oy <= cy < oy + vh):
                    q = end
                    continue
                i = q + 4
                while i < end:
                    a, m, dx, dy, g, o = (r.u(i + n, 1) for n in range(6))
                    i += 6
                    text = bytearray()
                    while i < end:
                        b = r.u(i, 1)
                        text.append(b)
                        i += 1
                        if b & 0x80:
                            break
                    if not m & mask:
                        continue
                    flags = (0x80 if a & 0x80 else 0) | (1 if g & 0x80 else 0) | (g & 3) * 2
                    off1 = (o & 7) * 4 * (-1 if o & 8 else 1)
                    off2 = ((o >> 4) & 7) * 4 * (-1 if o & 0x80 else 1)
                    out.append("object %d %d %d %d %d %d %d %s" % (c, kind, shifted(cx + dx - ox), shifted(cy + dy - oy),
                                                                   flags, off1, off2, bytes(text).hex()))
                q = end
        c += 1


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--ports":
        out = []
        dump_ports(open(sys.argv[2], "rb").read(), out)
        print("\n".join(out))
        return
    if len(sys.argv) == 5 and sys.argv[1] == "--objects" and sys.argv[3] == "--view":
        out = []
        dump_objects(open(sys.argv[2], "rb").read(), out, tuple(int(v) for v in sys.argv[4].split(",")))
        print("\n".join(out))
        return
    if len(sys.argv) == 3 and sys.argv[1] == "--objects":
        out = []
        dump_objects(open(sys.argv[2], "rb").read(), out)
        print("\n".join(out))
        return
    if len(sys.argv) == 7 and sys.argv[1] == "--features" and sys.argv[3] == "--view" and sys.argv[5] == "--options":
        out = []
        data = open(sys.argv[2], "rb").read()
        for options in sys.argv[6].split(","):
            out.append("options %s" % options)
            dump_features(data, out, View(sys.argv[4], int(options)))
        print("\n".join(out))
        return
    if len(sys.argv) == 3 and sys.argv[1] == "--features":
        out = []
        dump_features(open(sys.argv[2], "rb").read(), out)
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
