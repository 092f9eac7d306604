"""The chart's service area: ports, their services and categories, the
position and object indexes, the text tables and the token tables
(docs/chart-format.md, section 6).

make_charts.py calls `add_service_areas` once after it has written the
demo sets, and `write_port_sets` for the two port test sets:

  PORTS180.NV2  a small chart with ports on both sides of 180 degrees
  HARBOUR.NV2   a dense harbour of 512 ports (and the marks of the scene
                make_charts.py gives it), for timing

A module that adds sections of its own (tide stations, ...) passes them to
`ServiceArea.extra_sections` as (type, bytes-of-the-whole-section builder)
before `build` is called.
"""
import struct

SECTION_HEADER = "<IHHHH"  # length, type, spare, entry size, entry count
CELL = 30000               # coordinate cell size in engine metres
RECORD_SIZE = 20           # object record entry size (section 10)

# Kind of a port -> the code of its code word (bits 5-11).
KIND_CODE = {1: 0, 2: 1, 4: 2, 3: 9, 5: 17, 6: 25}


def code_word(kind, low=0):
    return (KIND_CODE[kind] << 5) | (low & 0x1F)


def section(stype, entry_size, entries, tail=b""):
    body = b"".join(entries) + tail
    return struct.pack(SECTION_HEADER, 12 + len(body), stype, 0, entry_size, len(entries)) + body


def counted8(text):
    raw = text.encode("latin-1")
    assert len(raw) <= 255, text
    return bytes([len(raw)]) + raw


def counted16(text):
    raw = text.encode("latin-1")
    return struct.pack("<H", len(raw)) + raw


class Port:
    def __init__(self, name, kind, x, y, services=(), main=None, low=0):
        self.name = name
        self.code = code_word(kind, low)
        self.x, self.y = x, y
        # (listing number, data text or None, or a data position as it stands)
        self.services = list(services)
        self.main = main                # object number of the main port, or None


class ServiceArea:
    """categories: [(name, parent)], listings: [(name, category)], both
    1-based in list order; kind_texts: {kind: [(level, number, text)]};
    tokens: [(first, second, entry size, [(value, a, b, text or bytes)])]."""

    def __init__(self, categories, listings, kind_texts, tokens):
        self.categories = categories
        self.listings = listings
        self.kind_texts = kind_texts
        self.tokens = tokens
        self.ports = []
        self.extra_sections = []

    def add(self, port):
        self.ports.append(port)
        return len(self.ports)

    # Section builders take the section's own position from the base.
    def _texts(self):
        names = [n for n, _ in self.categories] + [n for n, _ in self.listings]
        entries, tail = [], b""
        first = 12 + 8 * len(names)
        for i, n in enumerate(names, 1):
            entries.append(struct.pack("<HHI", i, 0, first + len(tail)))
            tail += counted16(n)
        return section(3, 8, entries, tail)

    def _kind_tables(self, start):
        kinds = sorted(self.kind_texts)
        entries, tail = [], b""
        first = start + 12 + 12 * len(kinds)
        for kind in kinds:
            rows = self.kind_texts[kind]
            table_pos = first + len(tail)
            texts = b""
            table_entries = []
            for level, number, text in rows:
                table_entries.append(struct.pack("<HHI", level, number, len(texts)))
                texts += counted8(text)
            table = section(12, 8, table_entries)
            tail += table
            entries.append(struct.pack("<HHII", kind, 0, table_pos, first + len(tail)))
            tail += texts
        return section(1, 12, entries, tail)

    def _token_tables(self, start):
        entries = []
        first = start + 12 + 8 * len(self.tokens)
        tables = b""
        sizes = []
        for _, _, size, rows in self.tokens:
            sizes.append(12 + size * len(rows))
        records_pos = first + sum(sizes)
        records = b""
        for (f, s, size, rows), n in zip(self.tokens, sizes):
            entries.append(struct.pack("<HHI", f, s, first + len(tables)))
            table_entries = []
            for value, a, b, text in rows:
                ref = records_pos + len(records)
                raw = text if isinstance(text, bytes) else text.encode("latin-1")
                records += struct.pack("<HIH", a, b, len(raw)) + raw
                table_entries.append(struct.pack("<HI", value, ref).ljust(size, b"\0"))
            tables += section(13, size, table_entries)
        return section(2, 8, entries, tables + records)

    def _cells(self):
        cells, numbers = [], []
        for p in self.ports:
            key = (p.x // CELL * CELL, p.y // CELL * CELL)
            if key not in cells:
                cells.append(key)
            numbers.append(cells.index(key) + 1)
        return cells, numbers

    def build(self):
        cells, cell_of = self._cells()
        names = b""
        name_at = []
        for p in self.ports:
            name_at.append(len(names))
            names += counted8(p.name)
        record_at = [12 + RECORD_SIZE * i for i in range(len(self.ports))]

        def layout(starts):
            s11 = starts.get(11, 0)
            service_texts, service_at = [], {}
            tail11 = b""
            for p in self.ports:
                for number, text in p.services:
                    if isinstance(text, str) and text not in service_at:
                        service_at[text] = s11 + 12 + len(tail11)
                        tail11 += counted16(text)
                        service_texts.append(text)
            data = b""
            data_at = []
            first_data = 12 + RECORD_SIZE * len(self.ports)
            for i, p in enumerate(self.ports):
                data_at.append(first_data + len(data))
                ox, oy = p.x - cells[cell_of[i] - 1][0], p.y - cells[cell_of[i] - 1][1]
                data += struct.pack("<HhhH", p.code, ox, oy, len(p.services))
                for number, text in p.services:
                    position = text if isinstance(text, int) else service_at[text] if text is not None else 0
                    data += struct.pack("<HI", number, position)
            records = [struct.pack("<IIIII", data_at[i], name_at[i], 12 + 12 * i, cell_of[i], 0)
                       for i in range(len(self.ports))]
            index = [struct.pack("<III", i + 1, record_at[p.main - 1] if p.main else 0, record_at[i])
                     for i, p in enumerate(self.ports)]
            order = sorted(range(len(self.ports)), key=lambda i: (self.ports[i].x, self.ports[i].y, i))
            positions = [struct.pack("<iiI", self.ports[i].x, self.ports[i].y, record_at[i]) for i in order]
            built = {
                1: self._kind_tables(starts.get(1, 0)),
                2: self._token_tables(starts.get(2, 0)),
                3: self._texts(),
                4: section(4, 8, [struct.pack("<ii", x, y) for x, y in cells]),
                5: section(5, 1, [], names),
                6: section(6, 6, [struct.pack("<HHH", 0, i, parent)
                                  for i, (_, parent) in enumerate(self.categories, 1)]),
                7: section(7, 6, [struct.pack("<HHH", 0, len(self.categories) + i, category)
                                  for i, (_, category) in enumerate(self.listings, 1)]),
                8: section(8, 12, positions),
                9: section(9, 12, index),
                10: section(10, RECORD_SIZE, records, data),
                11: section(11, 0, [b""] * len(service_texts), tail11),
            }
            for stype, make in self.extra_sections:
                built[stype] = make(starts.get(stype, 0))
            return built

        types = sorted(layout({}))
        sizes = {t: len(b) for t, b in layout({}).items()}
        head = 12 + 4 * len(types)
        starts, pos = {}, head
        for t in types:
            starts[t] = pos
            pos += sizes[t]
        built = layout(starts)
        out = struct.pack("<IHHHH", pos, 1, 0, 0, len(types))
        out += b"".join(struct.pack("<I", starts[t]) for t in types)
        for t in types:
            assert len(built[t]) == sizes[t]
            out += built[t]
        assert len(out) == pos
        return out


# ---------------------------------------------------------------- demo
CATEGORIES = [("Berthing", 0), ("Supplies", 0), ("Repairs", 0), ("Fuel", 2)]
LISTINGS = [("Visitor berths", 1), ("Pontoon", 1), ("Diesel", 4), ("Petrol", 4),
            ("Fresh water", 2), ("Engine repairs", 3), ("Sail loft", 3), ("Crane", 3)]


def kind_texts():
    rows = [(0, i, n) for i, (n, _) in enumerate(CATEGORIES, 1)]
    rows += [(1, i, n) for i, (n, _) in enumerate(LISTINGS, 1)]
    return {1: rows, 2: rows[:3], 5: [(0, 1, "Tide levels"), (1, 1, "High and low water")]}


TOKENS = [(0x2001, 17, 8, [(1, 37, 3600, "Northwood Quay"), (2, 12, 7200, "Hamble Point")]),
          (0x2002, 25, 6, [(4, 2, 1800, "Mid Channel")])]


def demo_area(engine_x, engine_y):
    area = ServiceArea(CATEGORIES, LISTINGS, kind_texts(), list(TOKENS))
    marina = area.add(Port("Northwood Marina", 1, engine_x(-1.395), engine_y(50.87),
                           [(1, "120 berths, 20 for visitors; call ahead on channel 80"), (2, None),
                            (3, "Fuel berth at the north pontoon, 0800-1800"), (4, None),
                            (5, None), (6, "Engine workshop on the quay"), (8, None)]))
    area.add(Port("Northwood services", 2, engine_x(-1.393), engine_y(50.871), [(5, None), (7, None)]))
    area.add(Port("Hamble slipway", 4, engine_x(-1.31), engine_y(50.855), [(2, None)]))
    area.add(Port("Cowes yacht haven", 3, engine_x(-1.297), engine_y(50.762),
                  [(1, "Visitors' pontoon, 200 m"), (3, None), (7, None)]))
    quay = area.add(Port("Northwood Quay tide", 5, engine_x(-1.40), engine_y(50.875)))
    area.add(Port("Hamble Point tide", 5, engine_x(-1.315), engine_y(50.845), main=quay))
    stream = area.add(Port("Mid Channel stream", 6, engine_x(-1.32), engine_y(50.79)))
    rotary = area.add(Port("Outer Spit stream", 6, engine_x(-1.35), engine_y(50.78)))
    # The four-constituent tide stations, a secondary current station and a
    # tidal-stream table (chart_stations.demo_station_data).
    four = dict(fixed=area.add(Port("Yarmouth Roads tide", 5, engine_x(-1.47), engine_y(50.725))),
                varying=area.add(Port("Spithead tide", 5, engine_x(-1.12), engine_y(50.765))),
                varying20=area.add(Port("Lepe tide", 5, engine_x(-1.36), engine_y(50.765))),
                secondary=area.add(Port("Hurst Narrows stream", 6, engine_x(-1.545), engine_y(50.705), main=stream)),
                table=area.add(Port("Ryde Sands stream", 6, engine_x(-1.17), engine_y(50.745))))
    assert marina == 1
    import chart_stations
    tokens, items, sections = chart_stations.demo_station_data(quay, quay + 1, stream, rotary, four)
    area.tokens += tokens
    for obj, item in items.items():
        area.ports[obj - 1].services.append(item)
    area.extra_sections += sections
    return area


# ------------------------------------------------------ placing the area
def _set_entry_at(data, second):
    if second:
        return struct.unpack_from("<I", data, 0)[0] + 2
    return struct.unpack_from("<I", data, 8)[0] + 2


def add_service_area(data, area, second):
    """Appends the area to a set file's chart data and points the chart at
    it: the first format's u32 at 54, the second format's data record."""
    data = bytearray(data)
    entry = _set_entry_at(data, second)
    base, length = struct.unpack_from("<II", data, entry + 4)
    service_base = length
    blob = area.build()
    assert len(data) == base + length, "the chart data ends the set file"
    data += blob
    if second:
        pos = 16
        while True:
            word, = struct.unpack_from("<H", data, base + pos)
            width = {0: 1, 1: 2}.get((word >> 6) & 3, 4)
            n = int.from_bytes(data[base + pos + 2:base + pos + 2 + width], "little")
            start = pos + 2 + width
            if word & 0x3F == 6 and word & 0x8000:
                struct.pack_into("<I", data, base + start, service_base)
                break
            assert word & 0x3F != 0, "no data record"
            pos = start + n
        struct.pack_into("<I", data, base + 12, length + len(blob))
    else:
        struct.pack_into("<I", data, 54, service_base)
        struct.pack_into("<I", data, 12, len(data))
    struct.pack_into("<I", data, entry + 8, length + len(blob))
    if second:
        struct.pack_into("<I", data, 8, len(data))
    return bytes(data)


def add_service_areas(folder, engine_x, engine_y):
    import os
    for name, second in (("DEMOSET.NV2", True), ("DEMOSET.NAV", False)):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(add_service_area(data, demo_area(engine_x, engine_y), second))


def write_port_sets(folder, second_format, map_class, engine_x, engine_y, harbour_scene=None):
    import os
    # Ports on both sides of 180 degrees, the chart's map west of it.
    area = ServiceArea(CATEGORIES, LISTINGS, kind_texts(), [])
    for name, kind, lon, lat in (("Date Line West", 1, 179.95, -16.60), ("Far West Anchorage", 4, 179.70, -16.62),
                                 ("Date Line East", 1, -179.95, -16.58), ("Far East Quay", 2, -179.60, -16.61),
                                 ("Seam Tide", 5, 179.99, -16.59)):
        area.add(Port(name, kind, engine_x(lon), engine_y(lat), [(1, None), (5, None)]))
    chart = second_format([map_class(1, (179.5, 179.99, -16.8, -16.4), 20.0)], "Date Line Ports")
    with open(os.path.join(folder, "PORTS180.NV2"), "wb") as f:
        f.write(add_service_area(chart, area, True))

    # A dense harbour: 512 ports on a 32 x 16 grid of 40 m spacing, every
    # kind, one to four services each, names up to 40 characters.
    area = ServiceArea(CATEGORIES, LISTINGS, kind_texts(), TOKENS)
    kinds = [1, 2, 4, 3, 1, 2, 5, 6]
    x0, y0 = engine_x(-1.40), engine_y(50.84)
    for i in range(512):
        services = [(1 + (i + k * 3) % len(LISTINGS), None if (i + k) % 2 else "Service note %d/%d" % (i, k))
                    for k in range(1 + i % 4)]
        services = list(dict(services).items())
        name = ("Harbour berth %03d " % i + "ABCDEFGHIJKLMNOPQRSTUVWXYZ")[:18 + i % 23]
        area.add(Port(name, kinds[i % len(kinds)], x0 + 40 * (i % 32), y0 + 40 * (i // 32), services,
                      main=7 if kinds[i % len(kinds)] == 5 and i > 6 else None, low=i))
    chart = second_format([map_class(2, (-1.42, -1.30, 50.80, 50.90), 2.0)], "Dense Harbour", scene=harbour_scene)
    with open(os.path.join(folder, "HARBOUR.NV2"), "wb") as f:
        f.write(add_service_area(chart, area, True))
