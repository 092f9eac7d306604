"""Block grids, blocks, sub-blocks and feature records of MV7 block arrays.

A block array's block grid (at its block-grid offset):

    origin         MV7 position (x, y): south-west corner of cell (0, 0)
    cell size      MV7 position pair (width, height) in metres
    columns, rows  i16, i16
    cell count     packed u32 (columns x rows)
    cells          row after row from the origin northwards, each
                   {packed offset, packed size}; the offset is relative to
                   the grid's data start (just after the last cell entry);
                   size 0 is an empty cell
    data           the blocks

A block (from its offset, `size` bytes long):

    packed u32     number of entries (read and ignored by the walk)
    entries        {packed definition number, packed record offset,
                    packed record size}, the sub-block entry first, the
                   others by ascending top layer of their definitions
then, from the block's end, the records: an entry's record offset counts
from the end of the block's index. The record of a sub-block entry (a
definition of kind 4) is a block grid of its own; any other record holds
the features of one definition one after the other.

A feature is its style read again without a frame: exactly the fields
whose bits are set in the style's flags word, in the style's order. The
geometry fields used here are point lists: a packed point count, the first
point as an absolute MV7 position, every later point as a packed i16 pair
(x, y) of offsets from the point before, in the block array's unit (its
u16 word, 3 when 0). A step longer than a packed i16 can hold is split into
equal steps on the straight line, so the listed points stay exact. A line
style without the geometry field (0x0020) gives its records the compact
form after their fields instead: a packed count, the absolute first point,
then one compact delta per later point (a byte of two signed nibbles, dy
high and dx low, or 0x88 followed by two packed i16, dy first).
"""

import struct

import mv7_writer as mw

I16_LIMIT = 32767


def packed_i16(v):
    if -127 <= v <= 127:
        return struct.pack("<b", v)
    if not -32768 <= v <= 32767:
        raise ValueError("packed i16 out of range: %r" % v)
    return b"\x80" + struct.pack("<h", v)


def split_steps(points, unit):
    """Points (x, y) in metres, made whole units from the first point.

    Returns the list of points actually stored (split points added on long
    steps), in metres. Every input point stays within unit / 2 of itself.
    """
    x0, y0 = points[0]
    out = [(x0, y0)]
    ux, uy = 0, 0  # position in units relative to the first point
    for x, y in points[1:]:
        tx = int(round((x - x0) / unit))
        ty = int(round((y - y0) / unit))
        dx, dy = tx - ux, ty - uy
        steps = max(1, -(-max(abs(dx), abs(dy)) // I16_LIMIT))
        for k in range(1, steps + 1):
            px = ux + (dx * k) // steps if dx >= 0 else ux - ((-dx) * k) // steps
            py = uy + (dy * k) // steps if dy >= 0 else uy - ((-dy) * k) // steps
            out.append((x0 + px * unit, y0 + py * unit))
        ux, uy = tx, ty
    return out


def point_list(points, unit):
    """Counted point list; points in whole metres."""
    stored = split_steps(points, unit)
    out = bytearray(mw.packed_u32(len(stored)) + mw.position(*stored[0]))
    for (ax, ay), (bx, by) in zip(stored, stored[1:]):
        out += packed_i16((bx - ax) // unit) + packed_i16((by - ay) // unit)
    return bytes(out)


def compact_delta(dx, dy):
    """One compact delta: dy in the high nibble and dx in the low one when
    both fit in -8..7 (0x88, the escape, excepted), else 0x88 and two packed
    i16, dy first."""
    if -8 <= dx <= 7 and -8 <= dy <= 7 and (dx, dy) != (-8, -8):
        return struct.pack("<B", (dy & 15) << 4 | (dx & 15))
    return b"\x88" + packed_i16(dy) + packed_i16(dx)


def compact_point_list(points, unit):
    """The compact geometry of a line record whose style has no geometry
    field: a packed count, the first point as an absolute MV7 position, then
    one compact delta per later point (a zero delta would lift the pen)."""
    stored = split_steps(points, unit)
    out = bytearray(mw.packed_u32(len(stored)) + mw.position(*stored[0]))
    for (ax, ay), (bx, by) in zip(stored, stored[1:]):
        out += compact_delta((bx - ax) // unit, (by - ay) // unit)
    return bytes(out)


def _rings(f, unit):
    return mw.packed_u32(len(f["rings"])) + b"".join(point_list(r, unit) for r in f["rings"])


def _name(f, unit):
    return mw.text(f.get("name", ""))


def _name_parts(f, unit):
    """Numbers of the texts in table B that make up the name."""
    parts = f.get("name_parts", [])
    return mw.packed_u32(len(parts)) + b"".join(mw.packed_u32(n) for n in parts)


def _telephone(f, unit):
    """A point of interest's telephone block: the string-table numbers of
    its second text, its title text and the text after the title number
    (-1: none), the 40-bit telephone value (a string-table number with
    title number -2) and the signed title number (below -2: no texts)."""
    t = f.get("telephone", {})
    value = t.get("value", 0)
    return (mw.packed_u32(t.get("second", -1)) + struct.pack("<IB", value & 0xFFFFFFFF, value >> 32) +
            mw.packed_u32(t.get("title", -1)) + mw.packed_i32(t.get("number", -3)) +
            mw.packed_u32(t.get("after", -1)))


def _empty_list(f, unit):
    return mw.packed_u32(0)  # no list of its own: the style's stays


# Feature fields per definition kind, in the style's order: (bit, writer).
FIELDS = {
    1: [(0x0001, _name), (0x0002, lambda f, u: mw.packed_u32(f.get("symbol", 0))), (0x0004, _empty_list),
        (0x0008, lambda f, u: point_list(f["points"], u)), (0x0010, lambda f, u: mw.position(*f["points"][0])),
        (0x0080, _telephone), (0x0400, _name_parts)],
    # A line's street value (0x0002) is its name number ("street"), 0 for none.
    2: [(0x0001, _name), (0x0002, lambda f, u: mw.packed_u32(f.get("street", 0))), (0x0004, _empty_list),
        (0x0008, lambda f, u: struct.pack("<Bh", 0, -10000)),  # no line value
        (0x0010, _empty_list), (0x0020, lambda f, u: point_list(f["points"], u)), (0x0200, _name_parts),
        (0x0800, _empty_list)],
    3: [(0x0001, _name), (0x0002, _empty_list), (0x0004, _rings)],
}


def feature_flags(definition):
    """The style's flags word (the first u32 of its framed record) says what a feature holds."""
    return struct.unpack_from("<I", definition["style"])[0]


def feature_record(definition, feature, unit):
    """A feature's record; one given as its bytes ("record") is written as it is."""
    if "record" in feature:
        return feature["record"]
    flags = feature_flags(definition)
    fields = FIELDS[definition["kind"]]
    unknown = flags & ~sum(bit for bit, _ in fields)
    if unknown:
        raise ValueError("feature bits this writer does not know: %#x" % unknown)
    out = b"".join(write(feature, unit) for bit, write in fields if flags & bit)
    if definition["kind"] == 2 and not flags & 0x0020:
        out += compact_point_list(feature["points"], unit)  # after the style's own fields
    return out


def block(entries, definitions, unit, sub_grid=None, sub_number=None):
    """One block: entries is a list of (definition number, [features])."""
    ordered = sorted((e for e in entries if e[1]), key=lambda e: (definitions[e[0]].get("top", 10), e[0]))
    records = []
    if sub_grid is not None:
        records.append((sub_number, sub_grid))
    for number, features in ordered:
        records.append((number, b"".join(feature_record(definitions[number], f, unit) for f in features)))
    index = bytearray(mw.packed_u32(len(records)))
    data = bytearray()
    for number, rec in records:
        index += mw.packed_u32(number) + mw.packed_u32(len(data)) + mw.packed_u32(len(rec))
        data += rec
    return bytes(index), bytes(data)


def grid(origin, cell_w, cell_h, cols, rows, blocks):
    """blocks: row-major list (rows from the origin northwards) of (index, data) or None."""
    if len(blocks) != cols * rows:
        raise ValueError("cell count")
    head = bytearray(mw.position(*origin) + mw.position(cell_w, cell_h) + struct.pack("<hh", cols, rows))
    head += mw.packed_u32(cols * rows)
    data = bytearray()
    for b in blocks:
        if b is None or not b[0]:
            head += mw.packed_u32(0) + mw.packed_u32(0)
            continue
        index, records = b
        head += mw.packed_u32(len(data)) + mw.packed_u32(len(index))
        data += index + records
    return bytes(head) + bytes(data)


class Cells:
    """Sorts features into the cells of a grid over a box."""

    def __init__(self, sw, ne, cols, rows):
        self.x0, self.y0 = sw
        self.cols, self.rows = cols, rows
        self.w = -(-(ne[0] - sw[0]) // cols)
        self.h = -(-(ne[1] - sw[1]) // rows)
        self.items = [dict() for _ in range(cols * rows)]
        self.added = 0  # feature records placed, sub-blocks included once built

    def cell_of(self, x, y):
        c = min(self.cols - 1, max(0, (x - self.x0) // self.w))
        r = min(self.rows - 1, max(0, (y - self.y0) // self.h))
        return r * self.cols + c

    def add(self, cell, number, feature):
        self.items[cell].setdefault(number, []).append(feature)
        self.added += 1

    def add_point(self, number, feature):
        self.add(self.cell_of(*feature["points"][0]), number, feature)

    def add_line(self, number, feature):
        """Splits a line into runs of points that start in one cell."""
        pts = feature["points"]
        run = [pts[0]]
        cell = self.cell_of(*pts[0])
        for p in pts[1:]:
            run.append(p)
            c = self.cell_of(*p)
            if c != cell:
                self.add(cell, number, dict(feature, points=run))
                run, cell = [p], c
        if len(run) > 1:
            self.add(cell, number, dict(feature, points=run))

    def add_area(self, number, feature):
        """An area goes into every cell its box overlaps."""
        xs = [p[0] for ring in feature["rings"] for p in ring]
        ys = [p[1] for ring in feature["rings"] for p in ring]
        c0, r0 = divmod(self.cell_of(min(xs), min(ys)), self.cols)[::-1]
        c1, r1 = divmod(self.cell_of(max(xs), max(ys)), self.cols)[::-1]
        for r in range(r0, r1 + 1):
            for c in range(c0, c1 + 1):
                self.add(r * self.cols + c, number, feature)

    def cell_box(self, i):
        r, c = divmod(i, self.cols)
        return (self.x0 + c * self.w, self.y0 + r * self.h), (self.x0 + (c + 1) * self.w, self.y0 + (r + 1) * self.h)

    def build(self, definitions, unit, sub=None):
        """sub: (kind-4 definition number, set of point definition numbers, sub cols, sub rows):
        those points go into a sub-block grid of each cell."""
        blocks = []
        for i, per_def in enumerate(self.items):
            sub_grid = None
            entries = list(per_def.items())
            if sub is not None:
                number, moved, sc, sr = sub
                inner = [(n, fs) for n, fs in entries if n in moved]
                entries = [(n, fs) for n, fs in entries if n not in moved]
                if inner:
                    (sx, sy), ne = self.cell_box(i)
                    cells = Cells((sx, sy), ne, sc, sr)
                    for n, fs in inner:
                        for f in fs:
                            cells.add_point(n, f)
                    sub_grid = cells.build(definitions, unit)
            if not entries and sub_grid is None:
                blocks.append(None)
                continue
            blocks.append(block(entries, definitions, unit, sub_grid, sub[0] if sub else None))
        return grid((self.x0, self.y0), self.w, self.h, self.cols, self.rows, blocks)
