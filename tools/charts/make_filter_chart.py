#!/usr/bin/env python3
"""Builds FILTERS.NV2, a second-format set of one small map whose features
sit where the feature walk's view and range-band filters have to decide:
inside the view, straddling each edge, exactly on an edge, one step
outside, far outside, in groups inside and outside, in point collections
that cross the right edge, and with range bands above, below and around
the views' range codes (docs/chart-format.md, "Feature records").

The map's lower-left corner lies at engine metres (ORIGIN_X, ORIGIN_Y),
one native pixel a metre, 4096 pixels square. The tests look at it
through views whose native rectangle starts at (1000, 1000), 1000 pixels
wide and high (tests/charts/chart_features.cpp).

  /usr/bin/python3 tools/charts/make_filter_chart.py [output]
(default tests/charts/fixtures/FILTERS.NV2)
"""
import os
import struct
import sys

ORIGIN_X, ORIGIN_Y = 300000, 6500000
SIZE = 4096
# The views' native rectangle and the metres of its edges.
LO, HI = 1000, 1999
L, R = ORIGIN_X + LO, ORIGIN_X + HI
B, T = ORIGIN_Y + LO, ORIGIN_Y + HI

# Object classes (catalogue codes): a buoy, a light, a sounding, a wreck,
# a depth contour, a coastline, a land area, a route.
BUOY, LIGHT, SOUNDING, WRECK, CONTOUR, COAST, LAND, ROUTE = 14, 71, 136, 159, 42, 29, 74, 95


def record(tag, data, mark=True, bits=0, width=None):
    if width is None:
        width = 1 if len(data) < 256 else 2
    word = tag | (0 if width == 1 else 1) << 6 | bits | (0x8000 if mark else 0)
    return struct.pack("<H", word) + (struct.pack("<B", len(data)) if width == 1 else struct.pack("<H", len(data))) + data


class Layer:
    """The feature records of one layer; group trailers patched at the end."""
    def __init__(self, class_byte):
        self.class_byte = class_byte
        self.data = bytearray()
        self.trailers = []  # offsets in data of the u32 to patch with a position in data

    def add(self, tag, data, bits=0):
        self.data += record(tag, data, bits=bits)

    def group(self, box, contents, mercator=False):
        data = struct.pack("<IIII" if mercator else "<HHHH", *box)
        head = record(19, data + bytes(4), bits=0x100 if mercator else 0)
        at = len(self.data) + len(head) - 4
        self.data += head
        contents()
        self.trailers.append((at, len(self.data)))

    def end(self):
        self.data += struct.pack("<HB", 0x8000, 0)

    def placed(self, first):
        out = bytearray(self.data)
        for at, to in self.trailers:
            struct.pack_into("<I", out, at, first + to)
        return bytes(out)


def scale(lo, hi):
    return lo << 4 | hi


def point(sub, x, y, band=(0, 15)):
    return struct.pack("<BBBII", sub, scale(*band), 0, ORIGIN_X + x, ORIGIN_Y + y)


def sounding(x, y, code, band=(0, 15)):
    return struct.pack("<BBBHII", SOUNDING, scale(*band), 0, code, ORIGIN_X + x, ORIGIN_Y + y)


def point_members(tag, sub, band, members, size=None):
    """A point collection (41, 42, 45) of members (x, y[, depth code]) in
    native pixels, stored in rising x; its box holds them all unless a
    size is given."""
    members = sorted(members)
    x0, y0 = min(m[0] for m in members), min(m[1] for m in members)
    w, h = size or (max(m[0] for m in members) - x0, max(m[1] for m in members) - y0)
    d = bytearray(struct.pack("<IIHH", ORIGIN_X + x0, ORIGIN_Y + y0, w, h))
    if tag != 41:
        d.append(sub)
    d.append(scale(*band))
    if tag == 45:
        d.append(0)
    for m in members:
        if tag == 41:
            d.append(sub)
        if tag == 45:
            d += struct.pack("<H", m[2])
        else:
            d.append(0)
        d += struct.pack("<HH", m[0] - x0, m[1] - y0)
    return bytes(d)


def single(sub, box, band=(0, 15)):
    """A line or area record (24, 32): pixel box, no parts."""
    return struct.pack("<HHHHBBBB", *box, sub, scale(*band), 0, 0)


def lines(tag, sub, box, bands, band=(0, 15)):
    """A line collection (25, 26, 33, 34) of one member per band entry."""
    d = bytearray(struct.pack("<HHHHB", *box, sub))
    banded = tag in (25, 33)
    if not banded:
        d.append(scale(*band))
    for member in bands:
        if banded:
            d.append(scale(*member))
        d += bytes([0, 0])  # empty blob, no parts
        if tag in (25, 26):
            d += struct.pack("<BII", 2, 0x11111111, 0x22222222)
    return bytes(d)


def point_layer():
    layer = Layer(88)
    mid = (LO + HI) // 2
    # Single points: inside, on each edge, one step outside each edge, far.
    for x, y in ((mid, mid), (LO, mid), (HI, mid), (LO - 1, mid), (HI + 1, mid), (mid, LO), (mid, HI),
                 (mid, LO - 1), (mid, HI + 1), (3500, 3500), (LO, LO), (HI, HI)):
        layer.add(40, point(BUOY, x, y))
    # Range bands below, around and above the views' range codes.
    for band in ((0, 2), (3, 3), (3, 5), (5, 5), (6, 9), (0, 15), (9, 15)):
        layer.add(40, point(LIGHT, mid + 10, mid + 10, band))
    # Soundings inside and outside, a banded one.
    layer.add(44, sounding(mid, mid + 50, 0x4005))
    layer.add(44, sounding(HI + 40, mid, 0x0123))
    layer.add(44, sounding(mid - 50, mid, 0x8005, (4, 6)))
    # A typed point collection across the right edge: members left of the
    # view, inside, above it, on the right edge below the view (the scan
    # goes on) and inside, beyond the edge (the scan ends there) and one
    # back inside in y but beyond in x.
    layer.add(41, point_members(41, BUOY, (0, 15), [(LO - 20, mid), (LO, mid), (1500, mid), (1500, HI + 5),
                                                   (HI, LO - 10), (HI, mid + 1), (HI + 1, mid), (HI + 30, mid - 5)]))
    # Wholly inside (every member, no test one by one); wholly left; wholly
    # above; banded out at low range codes.
    layer.add(42, point_members(42, WRECK, (0, 15), [(1100, 1100), (1200, 1300), (1900, 1999)]))
    layer.add(42, point_members(42, WRECK, (0, 15), [(100, 1100), (500, 1500), (999, 1900)]))
    layer.add(42, point_members(42, WRECK, (0, 15), [(1100, 2000), (1500, 2500)]))
    layer.add(42, point_members(42, WRECK, (4, 15), [(1300, 1300), (1400, 1400)]))
    # A box inside the view whose last member lies beyond it: a box wholly
    # in view hands out every member without testing them.
    layer.add(42, point_members(42, WRECK, (0, 15), [(1100, 1100), (1150, 1150), (2600, 1150)], (100, 100)))
    # Soundings across the bottom edge.
    layer.add(45, point_members(45, SOUNDING, (0, 15), [(1200, LO - 1, 0x0011), (1300, LO, 0x0012),
                                                        (1400, 1500, 0x4013), (1500, LO - 30, 0x0014),
                                                        (1600, HI, 0x0015)]))
    # Mercator groups: outside (skipped whole), inside, and one whose box
    # runs the other way round the earth (x0 > x1, both corners east of
    # the view), which stays entered.
    layer.group((ORIGIN_X + 2500, ORIGIN_Y + 1200, ORIGIN_X + 2600, ORIGIN_Y + 1300),
                lambda: layer.add(40, point(BUOY, 1500, 1500)), mercator=True)
    layer.group((ORIGIN_X + 1100, ORIGIN_Y + 1100, ORIGIN_X + 1300, ORIGIN_Y + 1300),
                lambda: (layer.add(40, point(LIGHT, 1200, 1200)), layer.add(40, point(LIGHT, 2500, 1200))),
                mercator=True)
    layer.group((ORIGIN_X + 2500, ORIGIN_Y + 1200, ORIGIN_X + 2100, ORIGIN_Y + 1300),
                lambda: layer.add(40, point(BUOY, 1400, 1400)), mercator=True)
    layer.end()
    return layer


def line_layer():
    layer = Layer(61)
    # Single lines: inside, straddling the left edge, touching the view
    # from outside, corners exactly on the view's corners, across the
    # whole view, wholly outside on one side.
    boxes = ((1100, 1100, 1200, 1200), (900, 1100, 1100, 1200), (800, 1100, 999, 1200), (LO, LO, HI, HI),
             (HI, HI, 2500, 2500), (2000, 1100, 2100, 1200), (500, 500, 2500, 2500), (1100, 2000, 1200, 2100),
             (1100, 500, 1200, 999), (500, 1100, 999, 2500))
    for box in boxes:
        layer.add(32, single(COAST, box))
    # An area with a range band, inside.
    for band in ((0, 1), (2, 4), (7, 15)):
        layer.add(24, single(LAND, (1200, 1200, 1300, 1300), band))
    # Collections: banded members, a record band, inside and outside.
    bands = ((0, 2), (3, 3), (4, 8), (9, 15))
    layer.add(25, lines(25, CONTOUR, (900, 900, 1100, 1100), bands))
    layer.add(33, lines(33, CONTOUR, (1500, 1500, 2500, 2500), bands))
    layer.add(33, lines(33, CONTOUR, (2500, 1500, 2600, 1600), bands))
    layer.add(26, lines(26, ROUTE, (1200, 1200, 1800, 1800), ((0, 0),) * 3, (2, 5)))
    layer.add(34, lines(34, ROUTE, (1200, 1200, 1800, 1800), ((0, 0),) * 2, (0, 15)))
    layer.add(34, lines(34, ROUTE, (3000, 3000, 3100, 3100), ((0, 0),) * 2, (0, 15)))
    # Pixel groups: outside (skipped), inside with a group inside it that
    # lies outside, and one partly inside.
    layer.group((2100, 2100, 2300, 2300), lambda: layer.add(32, single(COAST, (1100, 1100, 1200, 1200))))

    def nested():
        layer.add(32, single(COAST, (1300, 1300, 1400, 1400)))
        layer.group((3000, 100, 3100, 200), lambda: layer.add(32, single(COAST, (1300, 1300, 1400, 1400))))
        layer.add(32, single(COAST, (1400, 1400, 1500, 1500)))
    layer.group((1200, 1200, 1600, 1600), nested)
    layer.group((1900, 1900, 2100, 2100), lambda: layer.add(32, single(COAST, (2050, 2050, 2060, 2060))))
    # A text-like feature is always handed out.
    layer.add(54, struct.pack("<BB", LIGHT, 0) + b"rest")
    layer.end()
    return layer


def layer_header(layer, first):
    return record(18, struct.pack("<BHIIii", layer.class_byte, 0, first, 0, 0, 0))


def build():
    layers = [point_layer(), line_layer(), point_layer()]
    head_len = 16
    directory_len = len(record(4, bytes(4)))
    map_len = len(record(17, bytes(52)))
    layers_pos = head_len + directory_len + map_len
    # The layer section: a box around the whole map holding the first two
    # headers, then a box far outside the views holding the third, then the
    # closing link; the feature records follow.
    box_len = len(record(19, bytes(20)))
    header_len = len(layer_header(layers[0], 0))
    link = record(0, struct.pack("<I", 0xFFFFFFFF), mark=False)
    first = layers_pos + 2 * box_len + 3 * header_len + len(link)
    firsts = []
    for layer in layers:
        firsts.append(first)
        first += len(layer.data)
    section = bytearray()
    section += record(19, struct.pack("<iiiiI", 0, 0, SIZE - 1, SIZE - 1,
                                      layers_pos + box_len + 2 * header_len))
    section += layer_header(layers[0], firsts[0]) + layer_header(layers[1], firsts[1])
    section += record(19, struct.pack("<iiiiI", 3000, 3000, 3500, 3500,
                                      layers_pos + 2 * box_len + 3 * header_len))
    section += layer_header(layers[2], firsts[2]) + link
    for layer, at in zip(layers, firsts):
        section += layer.placed(at)
    body = bytearray(record(1, struct.pack("<III", 0x081273AB, 2, 0), mark=False, width=2))
    assert len(body) == head_len
    body += record(4, struct.pack("<I", head_len + directory_len))
    body += record(17, struct.pack("<HHiiiiHHiiHHiiii", 2, 0, ORIGIN_X, ORIGIN_Y, ORIGIN_X + SIZE,
                                   ORIGIN_Y + SIZE, 0, 0, SIZE, SIZE, 0, 0, 0, 0, 0, layers_pos))
    assert len(body) == layers_pos
    body += section
    struct.pack_into("<I", body, 12, len(body))
    base = 240
    entry = struct.pack("<BBHIIIIIII", 2, 1, 0, base, len(body), head_len, layers_pos, 9800, 0, 0)
    entry += b"FILTERS".ljust(20, b" ") + b"FILTERS "
    entry += struct.pack("<iiii", ORIGIN_X, ORIGIN_Y, ORIGIN_X + SIZE, ORIGIN_Y + SIZE)
    entry = struct.pack("<H", 202) + entry.ljust(200, b"\0")
    out = bytearray(struct.pack("<III", 16, 0x5354434E, 0)).ljust(16, b"\0") + entry
    out = out.ljust(base, b"\0") + body
    struct.pack_into("<I", out, 8, len(out))
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "tests", "charts", "fixtures",
                                                              "FILTERS.NV2")
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(build())


if __name__ == "__main__":
    main()
