#!/usr/bin/python3
"""Independent check of MV7 library files, kept apart from the writer.

For every file listed in a manifest written by make_fixtures.py it
  - parses the fixed header and recomputes the header sum,
  - recomputes the header-block CRC-16/ARC with crcmod,
  - checks that header, body and tail sizes add up to the file length,
  - decodes the header block's name, corners (stored x first) and BASE,
  - projects the stated corner latitude/longitude with pyproj on the
    unit's Mercator sphere and compares them with the decoded corners (1 m),
walks every block array's block grid, its blocks and sub-blocks and
decodes every feature record by its definition's style flags (each record
must be used up exactly; a line record is followed by one record of each
point definition its line style lists as related, the road shields), and compares all of it with the manifest's
expectations.

With --demo it checks the demo maps of tools/maps/demo against their
sources instead: it runs the same `gmt coast ... -M` dumps, reads the
cities of Locations.xml and projects both with pyproj; every point decoded
from the finest block array must be a projected source point (1 m) or lie
on the straight line between its neighbours (a long step split in two),
every source point must be found, and the ring, city and search-index
counts must match.

    mv7_check.py tests/maps/fixtures/manifest.txt
    mv7_check.py --demo tools/maps/demo/demo.txt
Exit status 0 when every file agrees.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET

import crcmod.predefined
import pyproj

crc_arc = crcmod.predefined.mkCrcFun("crc-16")  # reflected 0x8005, init 0, no final XOR
merc = pyproj.Proj("+proj=merc +R=6356752.3142 +units=m +no_defs")


def packed_u16(b, at):
    if b[at] == 0xFF:
        return struct.unpack_from("<H", b, at + 1)[0], at + 3
    return b[at], at + 1


def counted(b, at):
    n, at = packed_u16(b, at)
    if n == 0 or n >= 20000:
        return b"", at
    return bytes(b[at:at + n]), at + n


def packed_u32(b, at):
    first = b[at]
    if first & 1:
        return first >> 1, at + 1
    if first & 2:
        return struct.unpack_from("<H", b, at)[0] >> 2, at + 2
    if first & 4:
        return (b[at] | b[at + 1] << 8 | b[at + 2] << 16) >> 3, at + 3
    v = struct.unpack_from("<I", b, at)[0] >> 3
    return (-1 if v == 0x1FFFFFFF else v), at + 4


def packed_i32(b, at):
    """A signed packed number: the width as for packed_u32, the bits sign-extended."""
    first = b[at]
    for tag, size, width in ((1, 1, 7), (2, 2, 14), (4, 3, 21)):
        if first & tag:
            bits = int.from_bytes(b[at:at + size], "little") >> (size * 8 - width)
            break
    else:
        size, width = 4, 29
        bits = struct.unpack_from("<I", b, at)[0] >> 3
    return (bits - (1 << width) if bits >> (width - 1) else bits), at + size


def packed_run(b, at, n):
    """n packed u32 one after the other."""
    out = []
    for _ in range(n):
        v, at = packed_u32(b, at)
        out.append(v)
    return out, at


def packed_i16(b, at):
    if b[at] == 0x80:
        return struct.unpack_from("<h", b, at + 1)[0], at + 3
    return struct.unpack_from("<b", b, at)[0], at + 1


class Library:
    """The parts of a library the block check needs, read on their own."""

    def __init__(self, b):
        self.b = b
        self.version = struct.unpack_from("<H", b, 4)[0]
        p = 26 if self.version < 6 else 44
        body, tail, _, hsize = struct.unpack_from("<IIII", b, 8)
        self.body_end = p + body
        at = p
        for _ in range(3):
            _, at = counted(b, at)
        at += 16
        offs = struct.unpack_from("<8I", b, at)
        at += 32 + 8 + 56
        word5 = struct.unpack_from("<I", b, at + 16)[0] if self.version >= 6 else 0
        base = p + hsize
        defs_off, blocks_off = offs[2], offs[6]
        if self.version >= 6 and word5 < 1000:
            blocks_off -= 1
        at14 = p
        for _ in range(3):
            _, at14 = counted(b, at14)
        at14 += 16 + 32 + 8
        fourteen = struct.unpack_from("<14I", b, at14)
        search_off = fourteen[2]
        self.table_b = []
        if self.version >= 3 and fourteen[11] > 1:
            n, tb = packed_u32(b, base + fourteen[10])
            texts = tb + 4 * n
            self.table_b = [counted(b, texts + struct.unpack_from("<I", b, tb + 4 * k)[0])[0].decode("latin-1")
                            for k in range(n)]
        self.definitions = self.read_definitions(base + defs_off)
        self.arrays = self.read_arrays(base + blocks_off)
        self.indexes = self.read_indexes(base + search_off)
        self.read_search_sections(base, fourteen)

    def read_search_sections(self, base, fourteen):
        """The name index (entry e in slot e + 1, records from the body end:
        name, then from version 8 a packed count of references {packed
        definition, packed offset, i32 place or -1 and two i32}), the city
        index (the place table without its leading unnamed records), the
        postal codes (the address table's second word) and the highway index
        (table C: packed count, u32 offsets from just after them, each record
        a packed name number, a packed exit count, 8-byte exit references)."""
        b = self.b
        self.names, self.references, self.cities, self.codes, self.highways = [], [], [], [], []
        if self.version < 8:
            return
        n, at = packed_u32(b, base + fourteen[0])
        for e in range(1, n):
            r = self.body_end + struct.unpack_from("<I", b, at + 4 * e)[0]
            name, r = counted(b, r)
            k, r = packed_u32(b, r)
            refs = []
            for _ in range(k):
                d, r = packed_u32(b, r)
                o, r = packed_u32(b, r)
                v = struct.unpack_from("<i", b, r)[0]
                r += 12 if v == -1 else 4
                refs.append((d, o))
            self.names.append(name.decode("latin-1"))
            self.references.append(refs)
        if n > 0:
            c, at = packed_u32(b, base + fourteen[4])
            data = at + 4 * c
            for e in range(c):
                r = data + struct.unpack_from("<I", b, at + 4 * e)[0]
                city, _ = counted(b, r)
                if city:
                    self.cities.append(city.decode("latin-1"))
        if fourteen[7]:
            c, at = packed_u32(b, base + fourteen[7])
            self.codes = [counted(b, at + 4 * c + struct.unpack_from("<I", b, at + 4 * e)[0])[0].decode("latin-1")
                          for e in range(c)]
        if fourteen[13] > 1:
            h, at = packed_u32(b, base + fourteen[12])
            exits_base = at + 4 * h
            for e in range(h):
                r = exits_base + struct.unpack_from("<I", b, at + 4 * e)[0]
                number, r = packed_u32(b, r)
                k, r = packed_u32(b, r)
                # As the unit's reader: a count is cut to what the file holds.
                k = max(0, min(k, (len(b) - r) // 8))
                refs = [struct.unpack_from("<iHH", b, r + 8 * i) for i in range(k)]
                self.highways.append((number, refs))

    def read_definitions(self, at):
        b = self.b
        n = struct.unpack_from("<I", b, at + 1)[0]
        at += 5
        first_pairs = []
        for _ in range(n):
            _, at = counted(b, at)
            m = struct.unpack_from("<I", b, at)[0]
            at += 4
            pairs = [struct.unpack_from("<II", b, at + 8 * k) for k in range(m)]
            at += 8 * m
            first_pairs.append(pairs[0] if pairs else None)
        defs = []
        for pair in first_pairs:
            r = at + pair[0]
            kind = struct.unpack_from("<H", b, r)[0]
            name, r = counted(b, r + 2)
            _, r = counted(b, r)
            top = struct.unpack_from("<H", b, r + 8)[0]
            r += 8 + 6 + 2 + (1 if self.version >= 6 else 0)
            flags = struct.unpack_from("<I", b, r)[0] & 0x7FFF if kind in (1, 2, 3, 6) else 0
            related, geometry = self.related_definitions(r) if kind == 2 else ([], 0)
            defs.append(dict(kind=kind, name=name.decode("latin-1"), top=top, flags=flags, related=related,
                             geometry=geometry))
        return defs

    def skip_framed(self, at, sizes):
        """Skips a framed record whose fields are all of fixed size: sizes[k] bytes for mask bit k."""
        mask = struct.unpack_from("<I", self.b, at + 4)[0]
        return at + 8 + sum(n for k, n in enumerate(sizes) if mask & (1 << k))

    def related_definitions(self, at):
        """The related point-definition numbers of a line style (shields) and
        the flags word of its geometry header (0 without one): its fields in
        mask order."""
        b = self.b
        mask = struct.unpack_from("<I", b, at + 4)[0]
        at += 8
        def entries(at):  # style entries: scale limits, pass, then the line appearance
            n, at = packed_u32(b, at)
            for _ in range(n):
                entry_mask = struct.unpack_from("<I", b, at + 4)[0]
                at = self.skip_framed(at, (4, 4, 1, 0))
                if entry_mask & 0x08:
                    at = self.skip_framed(at, (1, 2, 2, 2, 1, 4, 1, 1, 1, 4))
            return at

        geometry = []

        def header(at):
            if struct.unpack_from("<I", b, at + 4)[0] & 0x20:
                raise ValueError("geometry header with a shape")
            geometry.append(struct.unpack_from("<I", b, at)[0])
            return self.skip_framed(at, (8, 4, 1, 1, 2, 0, 1))

        packed = lambda at: packed_u32(b, at)[1]  # noqa: E731
        numbers = lambda at: self.numbers(at)[1]  # noqa: E731
        # The fields before the list, in mask order (0x0080 holds two values, else 0x0040 one).
        fields = [(0x0001, lambda at: counted(b, at)[1]), (0x0002, packed), (0x0004, numbers),
                  (0x0008, lambda at: at + 3), (0x0010, entries), (0x0020, header),
                  (0x0080, lambda at: packed(packed(at))), (0x0100, packed), (0x0200, numbers),
                  (0x0400, lambda at: at + 2)]
        for bit, skip in fields:
            if mask & bit or (bit == 0x0080 and mask & 0x0040):
                at = skip(at) if mask & bit else packed(at)
        flags = geometry[0] if geometry else 0
        if not mask & 0x0800:
            return [], flags
        numbers, _ = self.numbers(at)
        return [v if v < 0x8000 else v - 0x10000 for v in numbers], flags

    def read_arrays(self, at):
        b = self.b
        n, at = packed_u32(b, at)
        values, at = packed_run(b, at, 2 * n)
        arrays = []
        for off in values[0::2]:
            r = at + off
            flags, source = b[r], b[r + 1]
            swx, swy, nex, ney = struct.unpack_from("<iiii", b, r + 3)
            word = struct.unpack_from("<H", b, r + 19)[0]
            name, r = counted(b, r + 21)
            c, r = packed_u32(b, r)
            r += 8 * c
            grid_off, r = packed_u32(b, r)
            _, r = packed_u32(b, r)
            k, r = packed_u32(b, r)
            r += 8 * k
            arrays.append(dict(flags=flags, source=source, unit=word or 3, name=name.decode("latin-1"),
                               grid=r + grid_off, sw=(swx, swy), ne=(nex, ney)))
        return arrays

    def read_indexes(self, at):
        b = self.b
        n, at = packed_u32(b, at)
        entries = []
        for _ in range(n):
            name, at = counted(b, at)
            _, at = counted(b, at)
            k, at = packed_u32(b, at)
            at += 2 * k
            data, at = packed_u32(b, at)
            _, at = packed_u32(b, at)
            entries.append((name.decode("latin-1"), data))
        return [(name, packed_u32(b, at + data)[0]) for name, data in entries]

    def packed_i32(self, at):
        v, width, at2 = None, 0, at
        first = self.b[at]
        for bit, size, w in ((1, 1, 7), (2, 2, 14), (4, 3, 21), (0, 4, 29)):
            if bit == 0 or first & bit:
                raw = int.from_bytes(self.b[at:at + size], "little") >> (size * 8 - w)
                width, at2 = w, at + size
                v = raw - (1 << w) if raw >= 1 << (w - 1) else raw
                break
        return v, at2

    def shape(self, at):
        """kind (high nibble), repeat (low nibble; 15: the next byte), then
        two packed i32 for kinds 4-7, four for kinds 1-3 and 8."""
        kind, repeat = self.b[at] >> 4, self.b[at] & 15
        at += 1
        if repeat == 15:
            repeat = self.b[at]
            at += 1
        values = []
        for _ in range(2 if 4 <= kind <= 7 else 4 if kind in (1, 2, 3, 8) else 0):
            v, at = self.packed_i32(at)
            values.append(v)
        return (kind, repeat, values), at

    def point_list(self, at, unit, counted_list=True, shapes=None):
        """shapes: a list that receives (point index, shape) when the
        geometry header asks for shapes (flag 0x20); None: no shapes."""
        b = self.b
        n, at = packed_u32(b, at) if counted_list else (1, at)
        x, y = struct.unpack_from("<ii", b, at)
        at += 8
        pts = [(x, y)]
        repeat = 0
        if shapes is not None:
            sh, at = self.shape(at)
            shapes.append((0, sh))
            repeat = sh[1]
        for i in range(1, n):
            dx, at = packed_i16(b, at)
            dy, at = packed_i16(b, at)
            x, y = x + dx * unit, y + dy * unit
            pts.append((x, y))
            if shapes is not None and i + 1 < n and repeat > 0:
                repeat -= 1
                if repeat == 0:
                    sh, at = self.shape(at)
                    shapes.append((i, sh))
                    repeat = sh[1]
        return pts, at

    def compact_list(self, at, unit):
        """The compact geometry of a line record without a geometry field:
        a packed count, an absolute first point, then per later point one
        byte of signed nibbles (dy high, dx low) or 0x88 and two packed i16
        (dy, dx)."""
        b = self.b
        n, at = packed_u32(b, at)
        if n == 0:
            return [], at
        x, y = struct.unpack_from("<ii", b, at)
        at += 8
        pts = [(x, y)]
        for _ in range(n - 1):
            code = b[at]
            at += 1
            if code == 0x88:
                dy, at = packed_i16(b, at)
                dx, at = packed_i16(b, at)
            else:
                dy = (code >> 4) - 16 if code >= 0x80 else code >> 4
                dx = (code & 15) - 16 if code & 8 else code & 15
            x, y = x + dx * unit, y + dy * unit
            pts.append((x, y))
        return pts, at

    def number_ranges(self, at):
        """Packed count n, then n ranges: a u32 list, an i8, a packed u32, a u32 list, a packed u32."""
        n, at = packed_u32(self.b, at)
        for _ in range(n):
            _, at = self.numbers(at)
            at += 1
            _, at = packed_u32(self.b, at)
            _, at = self.numbers(at)
            _, at = packed_u32(self.b, at)
        return at

    def numbers(self, at):
        n, at = packed_u32(self.b, at)
        return packed_run(self.b, at, n)

    def feature(self, kind, flags, at, unit, geometry=0):
        """One feature record (geometry: a line style's geometry header
        flags); returns (feature, position after it)."""
        b = self.b
        f = {}
        if flags & 0x0001:
            name, at = counted(b, at)
            f["name"] = name.decode("latin-1")
        if kind == 1:
            for bit in (0x0002, 0x0004):
                if flags & bit:
                    _, at = packed_u32(b, at)
            if flags & 0x0008:
                f["points"], at = self.point_list(at, unit)
            if flags & 0x0010:
                f["points"], at = self.point_list(at, unit, False)
            if flags & 0x0080:  # telephone block: packed u32, 40-bit value, packed u32, i32 and u32
                second, at = packed_u32(b, at)
                value = struct.unpack_from("<I", b, at)[0] | b[at + 4] << 32
                at += 5
                title, at = packed_u32(b, at)
                number, at = packed_i32(b, at)
                after, at = packed_u32(b, at)
                f["telephone"] = (second, value, title, number, after)
            if flags & 0x0100:  # exit block: two texts, two packed u32, the number ranges
                exit_name, at = counted(b, at)
                _, at = counted(b, at)
                mile, at = packed_u32(b, at)
                _, at = packed_u32(b, at)
                at = self.number_ranges(at)
                f["exit"] = (exit_name.decode("latin-1"), mile)
            if flags & 0x0400:
                f["name_parts"], at = self.numbers(at)
            known = 0x059F
        elif kind == 2:
            if flags & 0x0002:
                f["street"], at = packed_u32(b, at)
            if flags & 0x0004:
                _, at = packed_u32(b, at)
            if flags & 0x0008:  # fixed 16.8: fraction byte, then the whole metres
                fraction, whole = struct.unpack_from("<Bh", b, at)
                if (fraction, whole) != (0, 0) and whole != -10000:
                    f["value"] = whole + fraction / 256.0
                at += 3
            if flags & 0x0010:
                _, at = packed_u32(b, at)
            if flags & 0x0020:
                shapes = [] if geometry & 0x20 else None
                f["points"], at = self.point_list(at, unit, True, shapes)
                f["form"] = "framed"
                if shapes:
                    f["shapes"] = shapes
            if flags & 0x0080:  # the left and the right address block
                left, at = packed_u32(b, at)
                right, at = packed_u32(b, at)
                f["blocks"] = (left, right)
            if flags & 0x0200:
                f["name_parts"], at = self.numbers(at)
            if flags & 0x0800:
                _, at = packed_u32(b, at)
            if not flags & 0x0020:  # no geometry field: compact geometry after the fields
                f["points"], at = self.compact_list(at, unit)
                f["form"] = "compact"
            known = 0x0ABF
        else:
            if flags & 0x0002:
                _, at = packed_u32(b, at)
            if flags & 0x0004:
                n, at = packed_u32(b, at)
                f["rings"] = []
                for _ in range(n):
                    ring, at = self.point_list(at, unit)
                    f["rings"].append(ring)
            known = 0x0007
        if flags & ~known:
            raise ValueError("feature bits %#x" % flags)
        return f, at

    def walk_grid(self, at, unit, out, problems, depth=0):
        """Decodes a block grid; appends (definition number, feature, depth) to out."""
        b = self.b
        x0, y0, w, h = struct.unpack_from("<iiii", b, at)
        cols, rows = struct.unpack_from("<hh", b, at + 16)
        n, at = packed_u32(b, at + 20)
        if n != cols * rows or w <= 0 or h <= 0:
            problems.append("grid of %dx%d cells says %d" % (cols, rows, n))
        cells = []
        for _ in range(n):
            off, at = packed_u32(b, at)
            size, at = packed_u32(b, at)
            cells.append((off, size))
        data = at
        for i, (off, size) in enumerate(cells):
            if size == 0:
                continue
            start = data + off
            end = start + size
            if end > self.body_end:
                problems.append("block past the body")
                continue
            count, r = packed_u32(b, start)
            tops = []
            for k in range(count):
                number, r = packed_u32(b, r)
                roff, r = packed_u32(b, r)
                rsize, r = packed_u32(b, r)
                d = self.definitions[number]
                rec, rec_end = end + roff, end + roff + rsize
                if d["kind"] == 4:
                    if k != 0:
                        problems.append("sub-block entry not first")
                    self.walk_grid(rec, unit, out, problems, depth + 1)
                    continue
                tops.append(d["top"])
                while rec < rec_end:
                    start = rec
                    f, rec = self.feature(d["kind"], d["flags"], rec, unit, d.get("geometry", 0))
                    f["at"] = start
                    # A line record is followed by the fields of each related point definition.
                    for related in d.get("related", []):
                        rd = self.definitions[related]
                        g, rec = self.feature(rd["kind"], rd["flags"], rec, unit)
                        f.setdefault("related", []).append(g)
                    if "name_parts" in f and self.version >= 3:  # no table B before version 3
                        parts = f["name_parts"]
                        if any(p >= len(self.table_b) for p in parts) or \
                                " ".join(self.table_b[p] for p in parts) != f.get("name"):
                            problems.append("name parts %r of %r" % (parts, f.get("name")))
                    row, col = divmod(i, cols)
                    f["cell"] = ((x0 + col * w, y0 + row * h), (x0 + (col + 1) * w, y0 + (row + 1) * h))
                    out.append((number, f, depth))
                if rec != rec_end:
                    problems.append("record of definition %d does not end at its size" % number)
            if r != end:
                problems.append("block index does not end at its size")
            if tops != sorted(tops):
                problems.append("block entries not by ascending top layer")

    def features(self, array, problems):
        out = []
        self.walk_grid(array["grid"], array["unit"], out, problems)
        return out


def check_blocks(b, expect):
    """Walks every block array; checks the scene's towns against pyproj."""
    problems = []
    lib = Library(b)
    total = 0
    towns = {}
    for part in expect.get("towns", "").split(";"):
        if part:
            name, lat, lon = part.split(":")
            towns[name] = merc(float(lon), float(lat))
    features = []
    for array in lib.arrays:
        feats = lib.features(array, problems)
        features += feats
        total += len(feats)
        for number, f, depth in feats:
            if lib.definitions[number]["name"] == "Cities":
                want = towns.get(f.get("name"))
                got = f["points"][0]
                if want is None or abs(want[0] - got[0]) > 1 or abs(want[1] - got[1]) > 1:
                    problems.append("town %r at %r" % (f.get("name"), got))
    for part in expect.get("shields", "").split(";"):
        if part:
            road, shield = part.split(":")
            texts = [g.get("name") for number, f, _ in features if f.get("name") == road
                     for g in f.get("related", [])]
            if texts != [shield]:
                problems.append("shields of %r are %r, expected %r" % (road, texts, [shield]))
    # lines=form:value:lat:lon0:lon1,...: each line with a value of that form
    # runs along the parallel from lon0 to lon1 (pyproj, half a unit and 1 m).
    if "lines" in expect:
        lines = {}
        for number, f, _ in features:
            if lib.definitions[number]["kind"] == 2 and "value" in f:
                lines.setdefault((f["form"], f["value"]), []).extend(f["points"])
        want = {}
        for part in expect["lines"].split(","):
            form, value, lat, lon0, lon1 = part.split(":")
            want[(form, float(value))] = (merc(float(lon0), float(lat)), merc(float(lon1), float(lat)))
        if set(lines) != set(want):
            problems.append("lines with values %r, expected %r" % (sorted(lines), sorted(want)))
        for key, (a, z) in want.items():
            pts = lines.get(key, [])
            slack = 1.5 + 1.0
            if not pts or any(abs(p[1] - a[1]) > slack for p in pts) or \
                    abs(min(p[0] for p in pts) - a[0]) > slack or abs(max(p[0] for p in pts) - z[0]) > slack:
                problems.append("%s line of %g: points %r, expected from %r to %r" % (key + (pts[:3], a, z)))
    # addresses=street index:kind:repeat:values/...,...: the address ranges
    # (shapes) of the streets that carry them.
    if "addresses" in expect:
        got = sorted("%d:%s" % (f.get("street", -1), "/".join("%d:%d:%s" % (k, r, ":".join(map(str, v)))
                                                                for _, (k, r, v) in f["shapes"]))
                     for _, f, _ in features if "shapes" in f)
        if got != sorted(expect["addresses"].split(",")):
            problems.append("address ranges %r, expected %r" % (got, expect["addresses"]))
    if "block_features" in expect and total != int(expect["block_features"]):
        problems.append("%d features in the blocks, expected %s" % (total, expect["block_features"]))
    return problems


def check(path, expect):
    problems = []
    b = open(path, "rb").read()
    sig, fmt, version = struct.unpack_from("<HHH", b, 0)
    body, tail, _, hsize = struct.unpack_from("<IIII", b, 8)
    hsum = struct.unpack_from("<H", b, 24)[0]
    p = 26 if version < 6 else 44
    if sig != 0xAA55 or fmt != 5:
        problems.append("signature or format word")
    at = p
    name, at = counted(b, at)
    second, at = counted(b, at)
    third, at = counted(b, at)
    swx, swy, nex, ney = struct.unpack_from("<iiii", b, at)
    at += 16 + 8 * 4 + 8 + 14 * 4
    word5 = struct.unpack_from("<I", b, at + 16)[0] if version >= 6 else 0
    checked = version >= 6 and word5 < 1000
    total = sum(b[0:24]) + (sum(b[26:44]) if checked else 0)
    sum_ok = version < 4 or ((~total) & 0xFFFF) == hsum
    crc_ok = True
    if checked:
        crc_ok = crc_arc(b[p:p + hsize]) == struct.unpack_from("<H", b, 26)[0]
    header_ok = int(sum_ok and crc_ok)
    if header_ok != int(expect["header_ok"]):
        problems.append("header sum/CRC %d, expected %s" % (header_ok, expect["header_ok"]))
    length_ok = int(p + body + tail == len(b))
    if length_ok != int(expect["length_ok"]):
        problems.append("sizes add up: %d, expected %s" % (length_ok, expect["length_ok"]))
    if int(expect["usable"]) or "corrupt" not in expect:
        if name.decode("latin-1") != expect["name"]:
            problems.append("name %r" % name)
        if p + hsize != int(expect["base"]):
            problems.append("base %d" % (p + hsize))
        got = (swx, swy, nex, ney)
        want = tuple(int(expect[k]) for k in ("sw_x", "sw_y", "ne_x", "ne_y"))
        if got != want:
            problems.append("corners %r, expected %r" % (got, want))
        for corner, (x, y) in (("sw", (swx, swy)), ("ne", (nex, ney))):
            px, py = merc(float(expect[corner + "_lon"]), float(expect[corner + "_lat"]))
            if abs(px - x) > 1 or abs(py - y) > 1:
                problems.append("%s corner %d,%d is not %.1f,%.1f" % (corner, x, y, px, py))
        if int(expect["usable"]) and int(expect.get("block_arrays", 0)) > 0:
            problems += check_blocks(b, expect)
    return problems


LOCATIONS = "/usr/share/libgweather-4/Locations.xml"


def whole(v):
    return int(abs(v) + 0.5) * (1 if v >= 0 else -1)


def source_points(args):
    """Projected points of each segment of one `gmt coast ... -M` dump (fixed arguments, no shell)."""
    with tempfile.TemporaryDirectory() as scratch:  # gmt leaves its gmt.history in the folder it runs in
        out = subprocess.run(["gmt", "coast"] + args + ["-M"], cwd=scratch, check=True, capture_output=True,
                             text=True).stdout
    segs = []
    for line in out.splitlines():
        if line.startswith(">"):
            segs.append([])
        elif line.strip() and segs:
            lon, lat = (float(v) for v in line.split()[:2])
            x, y = merc(lon, lat)
            segs[-1].append((whole(x), whole(y)))
    return [s for s in segs if len(s) >= 2]


def chain_segments(segs):
    """Closed segments as they are; an open one continued at its end by the
    unused one that starts there and at its start by the unused one that
    ends there, until the chain closes or none does."""
    closed = [seg for seg in segs if seg[0] == seg[-1]]
    open_segs = [seg for seg in segs if seg[0] != seg[-1]]
    by_start, by_end = {}, {}
    for i, seg in enumerate(open_segs):
        by_start.setdefault(seg[0], []).append(i)
        by_end.setdefault(seg[-1], []).append(i)
    taken = set()
    chains = []
    for i, seg in enumerate(open_segs):
        if i in taken:
            continue
        taken.add(i)
        chain = list(seg)
        while chain[-1] != chain[0]:
            nxt = [j for j in by_start.get(chain[-1], []) if j not in taken]
            if not nxt:
                break
            taken.add(nxt[0])
            chain += open_segs[nxt[0]][1:]
        while chain[-1] != chain[0]:
            prv = [j for j in by_end.get(chain[0], []) if j not in taken]
            if not prv:
                break
            taken.add(prv[0])
            chain = open_segs[prv[0]][:-1] + chain
        chains.append(chain)
    return closed + chains


def source_cities(box, capitals_only):
    root = ET.parse(LOCATIONS, ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))).getroot()
    found = {}
    for city in root.iter("city"):
        name, coords = city.findtext("_name"), city.findtext("coordinates")
        if not name or not coords:
            continue
        if capitals_only and not any(c.tag is ET.Comment and "capital of" in (c.text or "") for c in city):
            continue
        lat, lon = (float(v) for v in coords.split())
        if box[0] <= lon <= box[2] and box[1] <= lat <= box[3]:
            # Outside Latin-1 a character loses its accents, else becomes '?'.
            narrow = "".join(c if ord(c) < 256 else "".join(
                d for d in unicodedata.normalize("NFKD", c) if not unicodedata.combining(d)) for c in name)
            found[narrow.encode("latin-1", "replace").decode("latin-1")] = merc(lon, lat)
    return found


def near(point, known):
    x, y = point
    return any((x + dx, y + dy) in known for dx in (-1, 0, 1) for dy in (-1, 0, 1))


def on_line(a, p, b):
    """p within 1 m of the straight line from a to b, between them."""
    (ax, ay), (px, py), (bx, by) = a, p, b
    length = ((bx - ax) ** 2 + (by - ay) ** 2) ** 0.5
    if length == 0:
        return False
    cross = abs((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / length
    inside = min(ax, bx) - 1 <= px <= max(ax, bx) + 1 and min(ay, by) - 1 <= py <= max(ay, by) + 1
    return cross <= 1.0 and inside


def check_sequence(pts, known, closed, cuts=(), corners=frozenset()):
    """Every point a source point, a split point between its neighbours,
    (with cut boxes) a point on a side of a box or, in a ring, a corner of
    the map's region or of a box (a shore line that leaves the region or a
    box is closed along its edge)."""
    bad = 0
    n = len(pts)
    for i, p in enumerate(pts):
        if near(p, known) or (closed and near(p, corners)):
            continue
        if any(min(abs(p[0] - c[0]), abs(p[0] - c[2]), abs(p[1] - c[1]), abs(p[1] - c[3])) <= 1 for c in cuts):
            continue
        if 0 < i < n - 1 or closed:
            if on_line(pts[i - 1], p, pts[(i + 1) % n]):
                continue
        bad += 1
    return bad


def point_in_ring(p, ring):
    """Whether point p lies inside the ring (even-odd rule)."""
    x, y = p
    hit = False
    for (ax, ay), (bx, by) in zip(ring, list(ring[1:]) + [ring[0]]):
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            hit = not hit
    return hit


def gmt_land(points, resolution):
    """The (longitude, latitude) points that `gmt select` puts on land at that resolution."""
    text = "".join("%.6f %.6f\n" % p for p in points)
    with tempfile.TemporaryDirectory() as scratch:
        out = subprocess.run(["gmt", "select", "-D" + resolution, "-Ns/k"], input=text, cwd=scratch, check=True,
                             capture_output=True, text=True).stdout
    kept = {tuple(round(float(v), 6) for v in line.split()[:2]) for line in out.splitlines() if line.strip()}
    return {p for p in points if (round(p[0], 6), round(p[1], 6)) in kept}


def check_demo(path, expect):
    problems = []
    b = open(path, "rb").read()
    if b[0:2] == b"\xa5\x5a":
        # The background-map device's directory: the library is file 0; the
        # other files (the sonar chart, code 2000) follow it, inside the
        # file and apart from each other.
        count = struct.unpack_from("<I", b, 10)[0] & 0xFFFF
        entries = [struct.unpack_from("<IIH", b, 14 + 10 * i) for i in range(min(count, 10))]
        spans = sorted((o, o + n) for o, n, _ in entries)
        if any(e > len(b) or s < 512 for s, e in spans) or any(spans[i][1] > spans[i + 1][0] for i in range(len(spans) - 1)):
            problems.append("device directory: files %r in %d bytes" % (entries, len(b)))
        off, length, code = entries[0] if entries else (0, 0, 0)
        if code != 5:
            problems.append("device directory: offset %d, length %d, code %d" % (off, length, code))
        b = b[off:off + length]
    lib = Library(b)
    box = [float(v) for v in expect["box"].split("/")]
    region = "-R%g/%g/%g/%g" % (box[0], box[2], box[1], box[3])
    # Each block array may come from dumps of its own resolution (the finest
    # is the map's resolution).
    resolutions = expect.get("resolutions", expect["resolution"]).split(",")

    def dumps(resolution):
        res = "-D" + resolution
        sources = {"Land": source_points([region, res, "-W"]), "Border": source_points([region, res, "-N1"])}
        if int(expect["rivers"]):
            sources["River"] = source_points([region, res, "-Ia"])
        segments = len(sources["Land"])
        # The dump cuts shorelines at its bin edges; the map holds whole
        # rings: an open segment goes on with the one that starts at its end
        # point. Chains of fewer than three distinct points are pieces of the
        # region's edge and no areas.
        shore = [seg for seg in chain_segments(sources["Land"]) if len(set(seg)) >= 3]
        sources["Land"] = shore
        known = {k: set(p for seg in v for p in seg) for k, v in sources.items()}
        known["Lake"] = known["Land"]
        return segments, shore, known

    of_resolution = {r: dumps(r) for r in set(resolutions) | {expect["resolution"]}}
    segments, shore, _ = of_resolution[expect["resolution"]]
    if segments != int(expect["shore"]):
        problems.append("%d shore segments in the dump, the generator saw %s" % (segments, expect["shore"]))
    cities = source_cities(box, int(expect["capitals_only"]))
    # cut=W/S/E/N: the finest array leaves that box to a regional map; its
    # areas and lines are cut along the box's sides (the cut points lie on
    # them) and hold no source point inside it.
    cut = None
    if "cut" in expect:
        c = [float(v) for v in expect["cut"].split("/")]
        (cx0, cy0), (cx1, cy1) = [tuple(whole(v) for v in merc(c[i], c[i + 1])) for i in (0, 2)]
        cut = (cx0, cy0, cx1, cy1)
    corners = set(tuple(whole(v) for v in merc(lon, lat)) for lon in (box[0], box[2]) for lat in (box[1], box[3]))
    # fine=W/S/E/N;...:R:M: the finest array's shore lines, rivers and
    # borders are cut along the sides of those boxes; inside each, an array
    # of its own ("Harbour detail N", N from 1) holds the dumps of resolution
    # R over the box widened by M degrees (closed along the wider box's
    # edge).
    fine, wide, fine_known, fine_corners, fine_boxes = [], [], [], [], []

    def widened(f, margin, resolution):
        """The box f widened by margin degrees: its whole-metre corners, the
        points of the dumps of that resolution over it, and its corners as
        points (where rings close along its edge)."""
        w = [f[0] - margin, f[1] - margin, f[2] + margin, f[3] + margin]
        fr = "-R%g/%g/%g/%g" % (w[0], w[2], w[1], w[3])
        dumped = {"Land": source_points([fr, "-D" + resolution, "-W"]),
                  "Border": source_points([fr, "-D" + resolution, "-N1"])}
        if int(expect["rivers"]):
            dumped["River"] = source_points([fr, "-D" + resolution, "-Ia"])
        known_here = {k: set(p for seg in v for p in seg) for k, v in dumped.items()}
        known_here["Lake"] = known_here["Land"]
        return (tuple(whole(v) for i in (0, 2) for v in merc(w[i], w[i + 1])), known_here,
                set(tuple(whole(v) for v in merc(lon, lat)) for lon in (w[0], w[2]) for lat in (w[1], w[3])))
    if "fine" in expect:
        boxes, fine_res, margin = expect["fine"].split(":")
        for text in boxes.split(";"):
            f = [float(v) for v in text.split("/")]
            fine_boxes.append(f)
            fine.append(tuple(whole(v) for i in (0, 2) for v in merc(f[i], f[i + 1])))
            wide_box, known_here, wide_corners = widened(f, float(margin), fine_res)
            wide.append(wide_box)
            fine_known.append(known_here)
            fine_corners.append(wide_corners)
    # With a cut box, an array of its own ("Regional box") holds what the
    # cut leaves out: the finest array's resolution dumped over the box
    # widened by inset_margin degrees, and the towns inside the box.
    insets = [a for a in lib.arrays if a["name"] == "Regional box"]
    if cut and len(insets) != 1:
        problems.append("%d regional box arrays for the cut box" % len(insets))
    if cut and insets:
        c = [float(v) for v in expect["cut"].split("/")]
        wide_box, known_here, wide_corners = widened(c, float(expect["inset_margin"]), resolutions[-1])
        # The unit hides a block of a lower-ranked map that lies inside a
        # block array of the map drawn over it: the array and every cell of
        # its grid lie inside the cut box (the regional map's box).
        inset = insets[0]
        x0, y0, w, h = struct.unpack_from("<iiii", lib.b, inset["grid"])
        cols, rows = struct.unpack_from("<hh", lib.b, inset["grid"] + 16)
        if (inset["sw"], inset["ne"]) != (cut[:2], cut[2:]) or x0 < cut[0] or y0 < cut[1] or \
                x0 + cols * w > cut[2] or y0 + rows * h > cut[3]:
            problems.append("the regional box array or its grid reaches outside the cut box %r" % (cut,))
        rings, towns = set(), {}
        for number, f, _ in lib.features(inset, problems):
            name = lib.definitions[number]["name"]
            if name == "Cities":
                towns[f["name"]] = f["points"][0]
                continue
            if name not in known_here:
                problems.append("regional box: a %s feature" % name)
                continue
            for seq in f.get("rings") or [f["points"]]:
                bad = check_sequence(seq, known_here[name], "rings" in f, [wide_box], wide_corners)
                if bad:
                    problems.append("regional box: %d %s points are no source points" % (bad, name))
                if "rings" in f:
                    rings.add(tuple(seq))
        inside = {n: p for n, p in cities.items() if cut[0] < p[0] < cut[2] and cut[1] < p[1] < cut[3]}
        if set(towns) != set(inside) or any(abs(towns[n][0] - p[0]) > 1 or abs(towns[n][1] - p[1]) > 1
                                            for n, p in inside.items() if n in towns):
            problems.append("regional box: towns %r, Locations.xml %r" % (sorted(towns), sorted(inside)))
        # Land where GMT's land mask of that resolution has it.
        samples = [(c[0] + (i + 0.5) * (c[2] - c[0]) / 12, c[1] + (j + 0.5) * (c[3] - c[1]) / 12)
                   for i in range(12) for j in range(12)]
        land = gmt_land(samples, resolutions[-1])
        for p in samples:
            drawn = sum(point_in_ring(tuple(whole(v) for v in merc(*p)), r) for r in rings) % 2 == 1
            if drawn != (p in land):
                problems.append("regional box: at %.4f %.4f the map has %s, GMT %s" % (
                    p[0], p[1], "land" if drawn else "water", "land" if p in land else "water"))

    def in_box(p, c):
        return c[0] < p[0] < c[2] and c[1] < p[1] < c[3]
    # A searchable road array (source 2) holds the highways' road lines and
    # their drawn exits; the other arrays come from the dumps.
    roads = [a for a in lib.arrays if a["source"] == 2]
    harbours = [a for a in lib.arrays if a["name"].startswith("Harbour detail ")]
    arrays = [a for a in lib.arrays if a["source"] != 2 and a not in harbours and a not in insets]
    if len(harbours) != len(fine):
        problems.append("%d harbour arrays for %d fine boxes" % (len(harbours), len(fine)))
    for k, array in enumerate(harbours[:len(fine)]):
        rings = set()
        decoded = {}
        for number, f, _ in lib.features(array, problems):
            name = lib.definitions[number]["name"]
            if name not in fine_known[k]:
                problems.append("%s: a %s feature" % (array["name"], name))
                continue
            for seq in f.get("rings") or [f["points"]]:
                bad = check_sequence(seq, fine_known[k][name], "rings" in f, [wide[k]], fine_corners[k])
                if bad:
                    problems.append("%s: %d %s points are no source points" % (array["name"], bad, name))
                decoded.setdefault(name, set()).update(seq)
                if "rings" in f:
                    rings.add(tuple(seq))
        decoded["Land"] = decoded.get("Land", set()) | decoded.get("Lake", set())
        for name, pts in fine_known[k].items():
            missing = [p for p in pts if name != "Lake" and not near(p, decoded.get(name, set()))]
            if missing:
                problems.append("%s: %d %s source points not in the map" % (array["name"], len(missing), name))
        # Inside the box the map is land where GMT's own land mask of that
        # resolution says so: a ring closed the wrong way round along the
        # box's edge would turn land and water over.
        f = fine_boxes[k]
        samples = [(f[0] + (i + 0.5) * (f[2] - f[0]) / 8, f[1] + (j + 0.5) * (f[3] - f[1]) / 8)
                   for i in range(8) for j in range(8)]
        land = gmt_land(samples, fine_res)
        for p in samples:
            xy = tuple(whole(v) for v in merc(*p))
            # A ring stored in several blocks counts once.
            drawn = sum(point_in_ring(xy, r) for r in rings) % 2 == 1
            if drawn != (p in land):
                problems.append("%s: at %.4f %.4f the map has %s, GMT %s" % (
                    array["name"], p[0], p[1], "land" if drawn else "water", "land" if p in land else "water"))
    if len(roads) != (1 if int(expect.get("roads", 0)) else 0):
        problems.append("%d road arrays for %s roads" % (len(roads), expect.get("roads", 0)))
    drawn_exits = {}
    street_lines = 0
    for array in roads:
        lines = set()
        for number, f, _ in lib.features(array, problems):
            if lib.definitions[number]["name"] == "Streets":
                # The streets the street search finds, drawn by their names.
                street_lines += 1
            elif lib.definitions[number]["kind"] == 2:
                lines.add(f.get("street", 0))
            elif "exit" in f:
                drawn_exits[f["at"]] = f
        # Each road line carries the name number of a highway of the index.
        highway_numbers = {number for number, _ in lib.highways}
        if len(lines) != int(expect["roads"]) or not lines <= highway_numbers:
            problems.append("road lines carry name numbers %r, the highways %r" % (sorted(lines), sorted(highway_numbers)))
    for depth_array, array in enumerate(arrays):
        feats = lib.features(array, problems)
        finest = depth_array == len(arrays) - 1
        known = of_resolution[resolutions[depth_array] if depth_array < len(resolutions) else expect["resolution"]][2]
        decoded = {}
        rings = set()
        towns = {}
        names = {"Ports": 0, "Water Names": 0, "Marinas": 0}
        for number, f, depth in feats:
            name = lib.definitions[number]["name"]
            if name == "Cities":
                towns[f["name"]] = f["points"][0]
                continue
            if name in names:
                # Authored in the generator: counted, not compared with a source.
                names[name] += 1
                continue
            seqs = f.get("rings") or [f["points"]]
            for seq in seqs:
                cuts = ([cut] if cut else []) + fine if finest else []
                bad = check_sequence(seq, known[name], "rings" in f, cuts, corners)
                if bad:
                    problems.append("%s: %d %s points are no source points" % (array["name"], bad, name))
                decoded.setdefault(name, set()).update(seq)
                if "rings" in f:
                    rings.add(tuple(seq))
        for name, key in (("Ports", "ports"), ("Water Names", "waters"), ("Marinas", "marinas")):
            if names[name] != int(expect.get(key, 0)):
                problems.append("%s: %d %s, the generator wrote %s" % (array["name"], names[name], name, expect.get(key)))
        if not finest:
            continue
        decoded["Land"] = decoded.get("Land", set()) | decoded.get("Lake", set())
        for name, pts in known.items():
            if name == "Lake":
                continue
            found = decoded.get(name, set())
            missing = [p for p in pts if not near(p, found) and not (cut and in_box(p, cut)) and
                       not any(in_box(p, c) for c in fine)]
            if missing:
                problems.append("%s: %d %s source points not in the map, e.g. %r" % (array["name"], len(missing), name, missing[:3]))
        if len(rings) != len(shore) and not cut and not fine:
            problems.append("%s: %d rings, the dump has %d shore segments" % (array["name"], len(rings), len(shore)))
        # The finest array leaves the towns inside the cut box to the regional
        # map.
        placed = {n: p for n, p in cities.items() if not (cut and cut[0] < p[0] < cut[2] and cut[1] < p[1] < cut[3])}
        if set(towns) != set(placed):
            problems.append("%s: cities %d, Locations.xml has %d" % (array["name"], len(towns), len(placed)))
        for name, (x, y) in towns.items():
            want = cities.get(name)
            if want is not None and (abs(want[0] - x) > 1 or abs(want[1] - y) > 1):
                problems.append("city %s at %d,%d is not %.1f,%.1f" % (name, x, y, want[0], want[1]))
    index = dict(lib.indexes)
    if index.get("Cities") != len(cities):
        problems.append("Cities index holds %r items, Locations.xml %d" % (index.get("Cities"), len(cities)))
    # The search sections: entries in order, every reference inside the
    # tail, every exit in the tail or drawn, every highway naming an entry
    # of the name index.
    if len(lib.names) != int(expect.get("streets", 0)):
        problems.append("name index: %d entries, the generator wrote %s" % (len(lib.names), expect.get("streets")))
    # The demo's names are plain ASCII: collation order is case-blind order.
    if sorted(lib.names, key=str.lower) != lib.names:
        problems.append("name index not in collation order")
    tail = len(b) - lib.body_end
    for refs in lib.references:
        if any(o >= tail or d >= len(lib.definitions) for d, o in refs):
            problems.append("name index: a reference outside the tail or the definitions")
            break
    exits = sum(len(refs) for _, refs in lib.highways)
    if exits != int(expect.get("exits", 0)):
        problems.append("highway index: %d exits, the generator wrote %s" % (exits, expect.get("exits")))
    for number, refs in lib.highways:
        # An exit is a tail record or one drawn in the road array.
        if not 1 <= number <= len(lib.names) or any(o >= tail or (o < 0 and lib.body_end + o not in drawn_exits)
                                                   for o, _, _ in refs):
            problems.append("highway index: name number %d or an exit neither in the tail nor drawn" % number)
    if drawn_exits and len(drawn_exits) != exits:
        problems.append("%d exits drawn, the highway index lists %d" % (len(drawn_exits), exits))
    if street_lines != int(expect.get("street_lines", 0)):
        problems.append("%d street lines drawn, the generator wrote %s" % (street_lines, expect.get("street_lines")))
    if lib.names and len(lib.codes) == 0:
        problems.append("no postal codes for the address blocks")
    name, _ = counted(b, 26 if lib.version < 6 else 44)
    if name.decode("latin-1") != expect["name"]:
        problems.append("name %r" % name)
    return problems


def main():
    demo = sys.argv[1] == "--demo"
    manifest = sys.argv[-1]
    folder = os.path.dirname(manifest)
    failed = 0
    for line in open(manifest):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.rstrip("\n").split("\t")
        expect = dict(f.split("=", 1) for f in fields[1:])
        problems = (check_demo if demo else check)(os.path.join(folder, fields[0]), expect)
        if problems:
            failed += 1
            print("%s: %s" % (fields[0], "; ".join(problems)))
    print("mv7_check: %s" % ("all files agree" if not failed else "%d files differ" % failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
