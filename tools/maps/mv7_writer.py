"""Writes MV7 map library files.

A library is built from plain Python data (display definitions, bitmaps,
feature definitions, block arrays, search indexes, street names, place
records) and laid out as the unit reads it:

    fixed header   26 bytes below version 6, 44 bytes from version 6
    body           header block, then the sections (offsets from BASE)
    tail           street-name texts and the records search items point to

The writer also reports the positions it chose (Layout), which the fixture
generator turns into the expected values the C++ tests compare against.
"""

import functools
import os
import struct

TEXT_LIMIT = 20000


@functools.lru_cache(maxsize=None)
def page0_weights():
    """The unit's collation weights of the first font page, read from the firmware's own table."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "foundation", "collation.cpp")
    text = open(path, encoding="utf-8").read()
    body = text.split("kCollationWeights[512] = {", 1)[1].split("// page 1", 1)[0]
    weights = []
    for line in body.splitlines():
        if line.strip().startswith("//"):
            continue
        line = line.split("*/", 1)[-1]
        weights += [int(v) for v in line.replace(",", " ").split() if v.isdigit()]
    assert len(weights) == 256, len(weights)
    return weights


def collation_key(name):
    """The unit's name order (search indexes are searched in it): each character by its collation weight."""
    weights = page0_weights()
    return ([weights[b] for b in name.encode("latin-1")], name)


def crc16_arc(data, crc=0):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def packed_u16(v):
    if 0 <= v < 255:
        return bytes([v])
    return b"\xff" + struct.pack("<H", v)


def packed_i32(v):
    """A signed number in the packed form: 7, 14, 21 or 29 bits, the width
    told by the low bits of the first byte as for packed_u32."""
    for width, size, tag in ((7, 1, 1), (14, 2, 2), (21, 3, 4), (29, 4, 0)):
        if -(1 << (width - 1)) <= v < 1 << (width - 1):
            bits = (v & ((1 << width) - 1)) << (size * 8 - width) | tag
            return bits.to_bytes(4, "little")[:size]
    raise ValueError("packed i32 out of range: %r" % v)


def packed_u32(v):
    if v == -1:
        v = 0x1FFFFFFF
    if not 0 <= v <= 0x1FFFFFFF:
        raise ValueError("packed u32 out of range: %r" % v)
    if v < 1 << 7:
        return bytes([(v << 1) | 1])
    if v < 1 << 14:
        return struct.pack("<H", (v << 2) | 2)
    if v < 1 << 21:
        return struct.pack("<I", (v << 3) | 4)[:3]
    return struct.pack("<I", v << 3)


def text(s):
    raw = s.encode("latin-1") if isinstance(s, str) else bytes(s)
    if len(raw) >= TEXT_LIMIT:
        raise ValueError("text too long")
    return packed_u16(len(raw)) + raw


def position(x, y):
    """MV7 positions are stored x (east) first, then y (north)."""
    return struct.pack("<ii", x, y)


def fixed24_8(v):
    return struct.pack("<i", int(round(v * 256)))


def colour(c):
    return bytes([c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF])


def framed(flags=0, mask=0, fields=b""):
    """A framed record: u32 flags word, u32 field mask, the masked fields."""
    return struct.pack("<II", flags, mask) + fields


class Section:
    """Bytes of the body, placed at an offset from BASE."""

    def __init__(self):
        self.data = bytearray()

    def here(self):
        return len(self.data)

    def put(self, b):
        at = len(self.data)
        self.data += b
        return at


def directory(entries, displays, records):
    """A definition or bitmap directory followed by its records.

    entries: list of (name, {display index: record bytes}). Returns the
    bytes and the offsets of every record from the directory's start.
    """
    body = bytearray()
    placed = []
    for name, per_display in entries:
        # Pair k belongs to display definition k; a display without a
        # record ends the entry's list there.
        pairs = []
        for k in range(displays):
            rec = per_display.get(k)
            if rec is None:
                break
            pairs.append((len(body), len(rec)))
            body += rec
        placed.append((name, pairs))
    head = bytearray(b"\x00" + struct.pack("<I", len(entries)))
    for name, pairs in placed:
        head += text(name) + struct.pack("<I", len(pairs))
        for off, size in pairs:
            head += struct.pack("<II", off, size)
    return bytes(head) + bytes(body), len(head)


def definition_record(d, version):
    out = struct.pack("<H", d["kind"]) + text(d["name"]) + text(d.get("second", ""))
    out += fixed24_8(d.get("upper", 1000.0)) + fixed24_8(d.get("lower", 0.0))
    out += struct.pack("<HHHBB", d.get("top", 10), d.get("bottom", 1), 0, d.get("passes", 2), d.get("extra1", 0))
    if version >= 6:
        out += bytes([d.get("extra2", 0)])
    if d["kind"] in (1, 2, 3, 6):
        out += d.get("style", framed(0, 0))
    return out


def bitmap_record(b):
    w, h = b["width"], b["height"]
    out = bytes([b.get("marker", 0x80)]) + struct.pack("<hhhhB", w, h, b.get("attr1", 0), b.get("attr2", 0), 0)
    if b.get("marker", 0x80) in (0x80, 0) and w * h > 0:
        out += bytes(b["pixels"])
    return out


def block_array_record(a, displays):
    """Returns (bytes, position of the block grid relative to after the outline)."""
    out = bytes([a["flags"], a.get("source", 0), a.get("overlay", 0)])
    out += position(*a["sw"]) + position(*a["ne"]) + struct.pack("<H", a.get("word", 0)) + text(a["name"])
    parts = []
    part_bytes = bytearray()
    for k in range(displays):
        parts.append(len(part_bytes))
        part_bytes += fixed24_8(a["upper"]) + fixed24_8(a["preferred"]) + fixed24_8(a["overzoom"]) + fixed24_8(a["lower"])
        part_bytes += packed_u32(len(a["layers"]))
        for layer, passes in a["layers"]:
            part_bytes += struct.pack("<HB", layer, passes)
    pairs = a.get("display_pairs", displays)
    out += packed_u32(pairs)
    for k in range(pairs):
        out += struct.pack("<II", a.get("display_offset_override", parts[k] if k < len(parts) else 0), 0)
    grid_rel = len(part_bytes)
    out += packed_u32(grid_rel) + packed_u32(0)
    out += packed_u32(len(a["outline"]))
    for x, y in a["outline"]:
        out += position(x, y)
    out += bytes(part_bytes) + bytes(a.get("grid", b"\x00" * 8))
    return out, grid_rel


class Layout:
    """Positions the writer chose, for the expected values of the tests."""


def build(lib):
    """Lays out one library; returns (file bytes, Layout)."""
    v = lib["version"]
    word5 = lib.get("word5", 999 if v >= 6 else 0)
    checked = v >= 6 and word5 < 1000
    P = 26 if v < 6 else 44
    nd = len(lib["displays"])
    lay = Layout()
    lay.P = P
    body = Section()

    disp = packed_u32(len(lib["displays"]))
    for w, h, kind, cls in lib["displays"]:
        disp += struct.pack("<HHBH", w, h, kind, cls)
    off_display = body.put(disp)

    bm_entries = [(b["name"], {k: bitmap_record(b) for k in range(nd)}) for b in lib["bitmaps"]]
    bm_bytes, _ = directory(bm_entries, nd, None)
    off_bitmaps = body.put(bm_bytes)

    def_entries = []
    for d in lib["definitions"]:
        rec = definition_record(d, v)
        per = {k: rec for k in range(nd) if k not in d.get("missing_displays", ())}
        def_entries.append((d["name"], per))
    def_bytes, _ = directory(def_entries, nd, None)
    off_definitions = body.put(def_bytes)

    # Block-array list: packed count, packed (offset, size) pairs, records.
    recs = [block_array_record(a, nd) for a in lib["block_arrays"]]
    listing = bytearray(packed_u32(len(recs)))
    pos = 0
    for r, _ in recs:
        listing += packed_u32(pos) + packed_u32(len(r))
        pos += len(r)
    off_blocks = body.put(bytes(listing))
    list_end = body.here()
    lay.block_grids = []
    for (r, grid_rel), a in zip(recs, lib["block_arrays"]):
        at = body.put(r)
        head = 3 + 16 + 2 + len(text(a["name"])) + len(packed_u32(a.get("display_pairs", nd)))
        head += 8 * a.get("display_pairs", nd) + len(packed_u32(grid_rel)) + 1
        head += len(packed_u32(len(a["outline"]))) + 8 * len(a["outline"])
        lay.block_grids.append((at + head, grid_rel))
    del list_end

    # Tail: feature records that only the name and highway indexes reach
    # (their offsets count from the tail's start, so the caller knows them
    # before the indexes are written), the name-index entries, then the
    # records search items point to.
    tail = bytearray()
    for rec in lib.get("tail_records", []):
        tail += rec
    street_offsets = []
    for name in lib["streets"]:
        street_offsets.append(len(tail))
        # A text, or the bytes of an entry as they stand (older versions
        # follow the name with a type text and a code byte).
        tail += name if isinstance(name, bytes) else text(name)
    rsize = 8 if v < 4 else (6 if v < 8 else 39)
    indexes = []
    for ix in lib["search"]:
        items = []
        for item in ix["items"]:
            # (number, name) or (number, name, feature record bytes)
            number, name = item[0], item[1]
            items.append((number, len(tail), name))
            tail += item[2] if len(item) > 2 else text(name)
        indexes.append((ix, items))

    # Search-index list, then each entry's items.
    head = bytearray(packed_u32(len(indexes)))
    data = bytearray()
    for ix, items in indexes:
        numbers = ix["definitions"]
        head += text(ix["name"]) + text(ix.get("second", "")) + packed_u32(len(numbers))
        for n in numbers:
            head += struct.pack("<H", n)
        head += packed_u32(len(data)) + packed_u32(0)
        data += packed_u32(len(items))
        for number, value, name in items:
            slot = struct.pack("<HI", number, value)
            if v >= 8:
                slot += text(name[:30])
            data += slot.ljust(rsize, b"\x00")
    off_search = body.put(bytes(head) + bytes(data))
    lay.index_data_base_rel = off_search + len(head)

    streets = packed_u32(len(street_offsets)) + b"".join(struct.pack("<I", o) for o in street_offsets)
    off_streets = body.put(streets)

    places = lib["places"]
    prec = bytearray()
    poffs = []
    for texts, col in places:
        poffs.append(len(prec))
        for t in texts:
            prec += text(t)
        prec += colour(col)
    off_places = body.put(packed_u32(len(places)) + b"".join(struct.pack("<I", o) for o in poffs) + bytes(prec))
    lay.place_start_rel = off_places + len(packed_u32(len(places)))

    # Address blocks: u24 place (place-table record), u24 street (street
    # table entry); their postal codes in a table like table B.
    addresses = lib.get("addresses", [])
    off_address = body.put(packed_u32(len(addresses)) + b"".join(
        struct.pack("<I", p)[:3] + struct.pack("<I", st)[:3] for p, st in addresses))
    off_street_table = body.put(packed_u32(0))
    codes = lib.get("postal_codes", [])
    off_codes = 0
    if codes:
        code_offsets, code_texts = [], bytearray()
        for c in codes:
            code_offsets.append(len(code_texts))
            code_texts += text(c)
        off_codes = body.put(packed_u32(len(codes)) + b"".join(struct.pack("<I", o) for o in code_offsets) +
                             bytes(code_texts))
    # Table B: its offset table, then the texts it leads to (the string
    # table that feature name parts number), offsets relative to the
    # position just after the offset table.
    tb = list(lib.get("table_b", []))
    tb_texts = bytearray()
    for t in lib.get("table_b_texts", []):
        tb.append(len(tb_texts))
        tb_texts += text(t)
    off_b = body.put(packed_u32(len(tb)) + b"".join(struct.pack("<I", o) for o in tb) + bytes(tb_texts))
    lay.table_b_rel = (off_b + len(packed_u32(len(tb))), len(tb))
    # Table C, the highway index: packed count, one u32 per highway relative
    # to the exit record base just after them, then the highway records.
    tc = list(lib.get("table_c", []))
    hw_records = bytearray()
    for rec in lib.get("highways", []):
        tc.append(len(hw_records))
        hw_records += rec
    off_c = body.put(packed_u32(len(tc)) + b"".join(struct.pack("<I", o) for o in tc) + bytes(hw_records))
    lay.table_c_rel = off_c + len(packed_u32(len(tc))) + 4 * len(tc)
    off_ext = body.put(lib.get("extension", b"EXT0")) if v >= 6 else 0
    off_notice = body.put(lib.get("notices", packed_u32(0))) if v >= 6 else 0
    off_extra = body.put(b"XTRA") if v >= 7 else 0
    lay.tail_records = sum(len(r) for r in lib.get("tail_records", []))
    lay.offsets = dict(display=off_display, bitmaps=off_bitmaps, definitions=off_definitions, blocks=off_blocks,
                       search=off_search, streets=off_streets, places=off_places, table_b=off_b, table_c=off_c,
                       extension=off_ext, notices=off_notice, extra=off_extra)

    stored_blocks = off_blocks + 1 if checked else off_blocks
    hb = bytearray()
    hb += text(lib["name"]) + text(lib.get("second", "")) + text(lib.get("third", ""))
    hb += position(*lib["sw"]) + position(*lib["ne"])
    hb += struct.pack("<8I", off_display, 0, off_definitions, 0, off_bitmaps, 0, stored_blocks, 0)
    hb += struct.pack("<2I", 0, 0)
    hb += struct.pack("<14I", off_streets, 0, off_search, 0, off_places, 0, off_address, off_codes, off_street_table, 0,
                      off_b, 4 * len(tb) + 4 + len(tb_texts) if tb else lib.get("table_b_size", 0),
                      off_c, 4 * len(tc) + 4 + len(hw_records) if tc else lib.get("table_c_size", 0))
    if v >= 6:
        hb += struct.pack("<5I", lib.get("rank", 500), off_ext if lib.get("has_extension", True) else 0,
                          lib.get("level", 200), off_notice, word5)
    if v >= 7:
        hb += struct.pack("<2I", off_extra, 0)
    hb += lib.get("header_block_padding", b"")
    H = len(hb)
    E = H + len(body.data)
    F = len(tail)
    pad = lib.get("total_length")
    if pad is not None:
        F = pad - P - E
        if F < len(tail):
            raise ValueError("library too long for its fixed length")
        tail += b"\x00" * (F - len(tail))

    # A stated tail size that differs from the tail written (a damaged copy).
    stated_f = F + lib.get("tail_size_delta", 0)
    head = bytearray(struct.pack("<HHHHIIII", 0xAA55, lib.get("format", 5), v, 0, E, stated_f, 0, H))
    head += b"\x00\x00"
    if v >= 6:
        head += struct.pack("<H", crc16_arc(hb) if checked else 0) + b"\x00" * 16
    s = sum(head[0:24]) + (sum(head[26:44]) if checked else 0)
    struct.pack_into("<H", head, 24, (~s) & 0xFFFF)
    lay.H = H
    lay.E = E
    lay.F = F
    lay.base = P + H
    lay.body_end = P + E
    lay.checked = checked
    lay.record_size = rsize
    return bytes(head) + bytes(hb) + bytes(body.data) + bytes(tail), lay
