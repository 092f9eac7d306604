"""Feature layers of the second-format demo maps (docs/chart-format.md,
"Layer section" and "Feature records"): the scene of make_charts.py and the
land polygons, written as layer headers, boxes, feature records of every
record type, attribute blobs and delta-coded outlines.

layer_section(m, start, scene, rings, text_id, record) returns the bytes of
one map's layer section placed at chart position `start`.
"""
import struct

import chart_point_scene

from chart_catalogue import Catalogue

KIND = {"Point": 0, "Line": 1, "Area": 2}
# Stored values that mark a value not available / unknown, by type letter.
MARKERS = {
    "A": (255, 254), "S": (255, 254), "L": (255, 254), "E": (255, 254),
    "G": (1, 2), "B": (1, 2), "T": (1, 2),
    "H": (0x7FFF, 0x7FFE), "N": (0x7FFF, 0x7FFE), "J": (0xFFFF, 0xFFFE), "O": (0xFFFF, 0xFFFE),
    "K": (0xFFFFFFFF, 0xFFFFFFFE), "P": (0xFFFFFFFF, 0xFFFFFFFE),
    "M": (0x7FFFFFFF, 0x7FFFFFFE), "I": (0x7FFFFFFF, 0x7FFFFFFE),
}
UNKNOWN = object()
# Values the scene leaves open but the demo stores as unknown: (acronym,
# ordinal of the object among its class, attribute).
UNKNOWNS = {("LIGHTS", 2, "VALNMR"), ("BOYLAT", 1, "CATLAM"), ("LIGHTS", 1, "OBJNAM")}
# Display bands of the lights: (b, p, x, y) per range code, None repeats.
LIGHT_BANDS = [(0x21, 0x0205, 4, 250), None, (0xA3, 0x3FFF, 0, 12)]

_catalogue = None


def catalogue():
    global _catalogue
    if _catalogue is None:
        _catalogue = Catalogue()
    return _catalogue


class Lcg:
    """Deterministic step lengths for the outlines."""
    def __init__(self, seed):
        self.s = seed

    def next(self, n):
        self.s = (self.s * 1103515245 + 12345) & 0x7FFFFFFF
        return self.s % n


# ---------------------------------------------------------------- outlines
def densify(points, rng):
    """Points along each edge at varied steps, so every delta form occurs."""
    out = [points[0]]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        n = max(abs(x1 - x0), abs(y1 - y0))
        t = 0
        while t < n:
            t = min(n, t + 1 + rng.next(40 if rng.next(4) else 300))
            p = (x0 + ((x1 - x0) * t * 2 + n) // (2 * n), y0 + ((y1 - y0) * t * 2 + n) // (2 * n))
            if p != out[-1]:
                out.append(p)
    return out


def nibble(d):
    return d & 0xF


def encode_part(points):
    """u16 x, u16 y, then code bytes up to 0."""
    out = bytearray(struct.pack("<HH", *points[0]))
    cx, cy = points[0]
    for x, y in points[1:]:
        dx, dy = x - cx, y - cy
        if (dx, dy) == (0, 0):
            continue
        small_x, small_y = -7 <= dx <= 7, -7 <= dy <= 7
        byte_x, byte_y = -128 <= dx <= 127, -128 <= dy <= 127
        if small_x and small_y:
            out.append(nibble(dx) << 4 | nibble(dy))
        elif byte_x and small_y and dy != -7:
            out += bytes([0x80 | nibble(dy), dx & 0xFF])
        elif small_x and byte_y:
            out += bytes([nibble(dx) << 4 | 8, dy & 0xFF])
        elif byte_x and byte_y:
            out += bytes([0x89, dx & 0xFF, dy & 0xFF])
        else:
            out += bytes([0x88]) + struct.pack("<HH", x, y)
        cx, cy = x, y
    out.append(0)
    return bytes(out)


# ---------------------------------------------------------------- values
def encode_value(code, value, bands):
    cat = catalogue()
    acronym, letter, _, _ = cat.attributes[code]
    if value is None or value is UNKNOWN:
        if letter == "D":
            value = [(0, 0, 0, 0)]
        else:
            mark = MARKERS[letter][0 if value is None else 1]
            width = {"A": 1, "S": 1, "L": 1, "E": 1}.get(letter, 4 if letter in "KPMI" else 2)
            return mark.to_bytes(width, "little")
    scale = cat.scale(code)
    if letter in "AS":
        raw = value.encode("latin-1")
        return bytes([len(raw)]) + raw
    if letter == "L":
        return bytes([len(value)]) + bytes(value)
    if letter == "E":
        return bytes([value])
    if letter in "TGB":
        return struct.pack("<H", value)
    if letter in "HJNO":
        return struct.pack("<H", int(round(value * scale)))
    if letter in "KP":
        return struct.pack("<I", int(round(value * scale)))
    if letter in "MI":
        return struct.pack("<i", int(round(value * scale)))
    if letter == "D":
        out = bytearray()
        for i in range(bands):
            e = value[i % len(value)]
            if e is None and i > 0:
                out.append(0xFF)
            else:
                e = e or value[0]
                out += struct.pack("<BHBB", *e)
        return bytes(out)
    raise ValueError("letter %s cannot be stored" % letter)


def presence_words(class_code, codes):
    lst = catalogue().objects[class_code][2]
    a = b = 0
    for c in codes:
        i = lst.index(c)
        if i < 32:
            a |= 1 << (31 - i)
        else:
            b |= 1 << (63 - i)
    return a, b


def blob_data(class_code, codes, values, bands):
    """Values of the present codes in class order."""
    lst = catalogue().objects[class_code][2]
    out = b""
    for c in sorted(codes, key=lst.index):
        out += encode_value(c, values.get(c), bands)
    return out


def sized(v, width):
    return v.to_bytes(width, "little")


# ---------------------------------------------------------------- features
class Feature:
    """One feature: class code, attribute values by code, scale codes and
    geometry: a point (engine metres), or groups of rings in native pixels
    (each ring a list of points, with flags: 'flag' strokes no outline)."""
    def __init__(self, class_code, values, scale=(0, 15), point=None, groups=None, depth=None, part_flags=()):
        self.class_code = class_code
        self.values = values
        self.scale = scale
        self.point = point
        self.groups = groups or []
        self.depth = depth
        self.part_flags = set(part_flags)

    def scale_byte(self):
        return self.scale[0] << 4 | self.scale[1]

    def bands(self):
        return max(0, self.scale[1] - self.scale[0] + 1)


class LayerBuilder:
    """Feature records of one layer, with the positions to patch once the
    section's layout is known."""
    def __init__(self, record, class_byte, unit=0, depths=(0, 0), parent=0):
        self.record = record
        self.class_byte = class_byte
        self.unit = unit
        self.depths = depths
        self.parent = parent
        self.data = bytearray()
        self.parts = []    # (offset in self.data, coordinate index, flag bits)
        self.links = []    # (offset in self.data, offset in self.data it points to)
        self.codes = {}    # class code -> set of attribute codes
        self.coords = None

    def note(self, f):
        self.codes.setdefault(f.class_code, set()).update(f.values)

    def blob(self, f, width):
        body = blob_data(f.class_code, self.codes[f.class_code], f.values, f.bands())
        return sized(len(body), width) + body

    def part_list(self, f, width, base_offset, patches):
        """count and headers; the header positions are patched later."""
        out = bytearray(sized(sum(len(g) for g in f.groups), width))
        n = 0
        for group in f.groups:
            for k, ring in enumerate(group):
                flags = (0x80000000 if k == 0 else 0) | (0x40000000 if n in f.part_flags else 0)
                patches.append((base_offset + len(out), len(self.coords), flags))
                self.coords.append(encode_part(ring))
                out += struct.pack("<I", 0)
                n += 1
        return out

    def put(self, tag, build, mark=True, tag_bits=0):
        """Adds a record whose data build(width, patches) makes; the length
        width is the narrowest that holds it."""
        for width in (1, 2, 4):
            patches = []
            data = build(width, patches)
            if len(data) < (1 << (8 * width)) or width == 4:
                break
        head = self.record(tag, bytes(data), mark=mark, width=width)
        if tag_bits:
            word = struct.unpack_from("<H", head)[0] | tag_bits
            head = struct.pack("<H", word) + head[2:]
        at = len(self.data) + len(head) - len(data)
        self.data += head
        for off, idx, flags in patches:
            self.parts.append((at + off, idx, flags))
        return at

    def end(self):
        self.data += struct.pack("<HB", 0x8000, 0)


def pixel_box(f):
    xs = [x for g in f.groups for r in g for x, _ in r]
    ys = [y for g in f.groups for r in g for _, y in r]
    return struct.pack("<HHHH", min(xs), min(ys), max(xs), max(ys))


def single(layer, tag, f):
    def build(width, patches):
        d = bytearray(pixel_box(f) + bytes([f.class_code, f.scale_byte()]))
        d += layer.blob(f, width)
        d += layer.part_list(f, width, len(d), patches)
        return d
    layer.put(tag, build)


def line_collection(layer, tag, features):
    banded = tag in (25, 33)
    dual = tag in (25, 26)
    box = Feature(features[0].class_code, {}, groups=[g for f in features for g in f.groups])

    def build(width, patches):
        d = bytearray(pixel_box(box) + bytes([features[0].class_code]))
        if not banded:
            d.append(features[0].scale_byte())
        for f in features:
            if banded:
                d.append(f.scale_byte())
            d += layer.blob(f, width)
            d += layer.part_list(f, width, len(d), patches)
            if dual:
                d += sized(2, width) + struct.pack("<II", 0x11111111, 0x22222222)
        return d
    layer.put(tag, build)


def point_record(layer, tag, f):
    def build(width, patches):
        d = bytearray([f.class_code, f.scale_byte()]) + layer.blob(f, width)
        if tag == 44:
            d += struct.pack("<H", f.depth)
        return d + struct.pack("<ii", *f.point)
    layer.put(tag, build)


def point_collection(layer, tag, features):
    features = sorted(features, key=lambda f: f.point[0])
    x0 = min(f.point[0] for f in features)
    y0 = min(f.point[1] for f in features)
    w = max(f.point[0] for f in features) - x0
    h = max(f.point[1] for f in features) - y0

    def build(width, patches):
        d = bytearray(struct.pack("<iiHH", x0, y0, w, h))
        if tag != 41:
            d.append(features[0].class_code)
        d.append(features[0].scale_byte())
        if tag == 45:
            d += layer.blob(features[0], width)
        for f in features:
            if tag == 41:
                d.append(f.class_code)
            if tag == 45:
                d += struct.pack("<H", f.depth)
            else:
                d += layer.blob(f, width)
            d += struct.pack("<HH", f.point[0] - x0, f.point[1] - y0)
        return d
    layer.put(tag, build)


def spans(features, axis, most=65535):
    """The point features in runs along the axis (0 x, 1 y), each spanning
    at most `most` engine metres."""
    out = []
    for f in sorted(features, key=lambda f: f.point[axis]):
        if not out or f.point[axis] - out[-1][0].point[axis] > most:
            out.append([])
        out[-1].append(f)
    return out


def text_feature(layer, f):
    def build(width, patches):
        return bytearray([f.class_code]) + layer.blob(f, width) + struct.pack("<ii", *f.point)
    layer.put(54, build)


def group(layer, build_contents, box=None, mercator=None):
    """A group record, then its contents; its trailer is patched to the
    position after them."""
    if mercator is not None:
        data, bits = struct.pack("<iiii", *mercator), 0x100
    else:
        data, bits = struct.pack("<HHHH", *box), 0
    at = layer.put(19, lambda width, patches: bytearray(data + bytes(4)), tag_bits=bits)
    build_contents()
    layer.links.append((at + len(data), len(layer.data)))


def depth_code(metres):
    """Tenths of a metre up to 409.5 m, whole metres above; a drying height
    (below 0) as its tenths plus 4096 with bit 13 set."""
    tenths = int(round(metres * 10))
    if tenths < 0:
        return 0x2000 | (tenths + 4096)
    if tenths < 4096:
        return tenths
    return 0x4000 | int(round(metres))


def shore_runs(ring, width, height):
    """The stretches of a closed ring of map pixels that are not on the
    map's edges (where a land area was cut to the map), each a list of two
    or more points; a ring that touches no edge is one closed stretch."""
    def on_edge(a, b):
        return any(a[k] == b[k] == v for k, v in ((0, 0), (0, width - 1), (1, 0), (1, height - 1)))

    steps = len(ring) - 1
    cut = {i for i in range(steps) if on_edge(ring[i], ring[i + 1])}
    if not cut:
        return [list(ring)]
    runs, start = [], min(cut) + 1
    for k in range(steps):
        i = (start + k) % steps
        if i in cut:
            continue
        if not runs or (i - 1) % steps in cut:
            runs.append([ring[i]])
        runs[-1].append(ring[i + 1])
    return [r for r in runs if len(set(r)) > 1]


# ---------------------------------------------------------------- section
def layer_section(m, start, scene, rings, text_id, record, detail_max=15):
    """A map's layer section. detail_max is the coarsest range code at which
    the point objects of chart_point_scene.py are shown."""
    cat = catalogue()
    rng = Lcg(len(rings) * 7919 + m.width)

    def inside(px):
        return 0 <= px[0] < m.width and 0 <= px[1] < m.height

    def pix(lon, lat):
        x, y = m.pixel(lon, lat)
        return (int(round(x)), int(round(y)))

    def ring_pixels(points):
        pts = [pix(lon, lat) for lon, lat in points]
        if pts[0] != pts[-1]:
            pts.append(pts[0])
        return densify(pts, rng)

    def edge_pixels(points):
        """A ring of the charts' water, which reaches the map's edges: kept
        on the map, not densified."""
        pts = [(min(max(x, 0), m.width - 1), min(max(y, 0), m.height - 1)) for x, y in
               (pix(lon, lat) for lon, lat in points)]
        out = [p for i, p in enumerate(pts) if i == 0 or p != pts[i - 1]]
        if out[0] != out[-1]:
            out.append(out[0])
        return out

    def line_pixels(points):
        pts = [pix(*p[:2]) for p in points]
        return [p for i, p in enumerate(pts) if i == 0 or p != pts[i - 1]]

    def values_of(acronym, ordinal, attrs):
        v = {cat.attribute_by_acronym["uniqid"]: len(uniq) + 1}
        uniq.append(1)
        for name, value in attrs.items():
            code = cat.attribute_by_acronym[name]
            if name == "OBJNAM":
                value = text_id(value)
            v[code] = value
        for a, n, name in UNKNOWNS:
            if a == acronym and n == ordinal:
                v[cat.attribute_by_acronym[name]] = UNKNOWN
        if acronym == "LIGHTS":
            v[cat.attribute_by_acronym["dspcnt"]] = LIGHT_BANDS
        return v

    uniq = []
    by_class = {}
    for entry in scene:
        acronym, kind, points, attrs = entry[:4]
        if acronym not in cat.by_acronym:
            continue  # tide and current stations live in the port data
        ordinal = len(by_class.get(acronym, []))
        code = cat.by_acronym[acronym]
        if kind == "Point":
            lon, lat = points[0][:2]
            if not inside(pix(lon, lat)):
                continue
            from make_charts import engine_x, engine_y
            f = Feature(code, values_of(acronym, ordinal, attrs), point=(engine_x(lon), engine_y(lat)))
            if len(points[0]) > 2:
                f.depth = depth_code(points[0][2])
        elif isinstance(points[0], list):
            # An area of the charts' water: its exterior ring, then its holes.
            rings_px = [edge_pixels(r) for r in points]
            if len(rings_px[0]) < 4:
                continue
            f = Feature(code, values_of(acronym, ordinal, attrs), groups=[[r for r in rings_px if len(r) >= 4]])
        elif kind == "Line":
            line = line_pixels(points)
            if len(line) < 2 or not all(inside(p) for p in line):
                continue
            f = Feature(code, values_of(acronym, ordinal, attrs), groups=[[line]])
        else:
            ring = ring_pixels(points)
            if not all(inside(p) for p in ring):
                continue
            f = Feature(code, values_of(acronym, ordinal, attrs), groups=[[ring]])
        if len(entry) > 4:
            f.scale = entry[4]
        by_class.setdefault(acronym, []).append(f)

    layers = []

    def new_layer(acronym, kind, unit=0, depths=(0, 0), parent=0, class_byte=None):
        if class_byte is None:
            class_byte = cat.objects[cat.by_acronym[acronym]][1]
        layer = LayerBuilder(record, class_byte + KIND[kind], unit, depths, parent)
        layer.coords = coords
        layers.append(layer)
        return layer

    coords = []
    # Land: single areas in pixel-box groups of three.
    land_code = cat.by_acronym["LNDARE"]
    land = []
    for r in rings:
        ring = ring_pixels(r)
        ring = [(min(max(x, 0), m.width - 1), min(max(y, 0), m.height - 1)) for x, y in ring]
        land.append(Feature(land_code, {cat.attribute_by_acronym["uniqid"]: 1000 + len(land)}, groups=[[ring]]))
    if land:
        layer = new_layer("LNDARE", "Area")
        for f in land:
            layer.note(f)
        for i in range(0, len(land), 3):
            chunk = land[i:i + 3]
            box = Feature(land_code, {}, groups=[g for f in chunk for g in f.groups])
            group(layer, lambda chunk=chunk: [single(layer, 24, f) for f in chunk],
                  box=struct.unpack("<HHHH", pixel_box(box)))
        layer.end()
    # Depth areas: one layer per depth band, its areas as one collection
    # (the first band's with one scale byte for all).
    d1 = cat.attribute_by_acronym["DRVAL1"]
    d2 = cat.attribute_by_acronym["DRVAL2"]
    bands = {}
    for f in by_class.get("DEPARE", []):
        bands.setdefault((f.values[d1], f.values[d2]), []).append(f)
    for i, (band, fs) in enumerate(sorted(bands.items())):
        layer = new_layer("DEPARE", "Area", 0, (int(round(band[0] * 10)), int(round(band[1] * 10))))
        for f in fs:
            layer.note(f)
        line_collection(layer, 26 if i == 0 else 25, fs)
        layer.end()
    # A dredged area in feet.
    for f in by_class.get("DRGARE", []):
        f.values[d1] = round(f.values[d1] * 3.280839895, 1)
        f.values[d2] = round(f.values[d2] * 3.280839895, 1)
        layer = new_layer("DRGARE", "Area", 1, (int(round(f.values[d1] * 10)), int(round(f.values[d2] * 10))))
        layer.note(f)
        single(layer, 24, f)
        layer.end()
    for acronym, tag in (("RESARE", 33), ("ACHARE", 34)):
        fs = by_class.get(acronym, [])
        if fs:
            layer = new_layer(acronym, "Area")
            for f in fs:
                layer.note(f)
            line_collection(layer, tag, fs)
            layer.end()
    # The shoreline as coastline lines over the areas: the land areas'
    # outlines, point for point, without their stretches along the map's
    # edges, where the areas were cut.
    coast_code = cat.by_acronym["COALNE"]
    coast = [Feature(coast_code, {cat.attribute_by_acronym["uniqid"]: 2000 + n}, groups=[[run]])
             for n, run in enumerate(r for f in land for r in shore_runs(f.groups[0][0], m.width, m.height))]
    if coast:
        layer = new_layer("COALNE", "Line")
        for f in coast:
            layer.note(f)
            single(layer, 32, f)
        layer.end()
    contours = by_class.get("DEPCNT", [])
    if contours:
        layer = new_layer("DEPCNT", "Line", 0)
        contours[-1].scale = (3, 5)
        for f in contours:
            layer.note(f)
        for f in contours:
            single(layer, 32, f)
        # A record type the walk passes over, and a record that starts none.
        layer.put(20, lambda width, patches: bytearray(b"skip"))
        layer.put(7, lambda width, patches: bytearray(b"sub"), mark=False)
        layer.end()
    navigation_lines = by_class.get("NAVLNE", [])
    if navigation_lines:
        layer = new_layer("NAVLNE", "Line", 0)
        for f in navigation_lines:
            layer.note(f)
        for f in navigation_lines:
            single(layer, 32, f)
        layer.end()
    def point_layer(acronym, features, write):
        """One layer of point features, written by write(layer, features)."""
        if not features:
            return
        layer = new_layer(acronym, "Point")
        for f in features:
            layer.note(f)
        write(layer, features)
        layer.end()

    lights = by_class.get("LIGHTS", [])
    if lights:
        lights[0].scale = (2, 4)
    point_layer("LIGHTS", lights, lambda layer, fs: [point_record(layer, 40, f) for f in fs])
    point_layer("BOYLAT", by_class.get("BOYLAT", []), lambda layer, fs: point_collection(layer, 42, fs))
    misc = [f for a in ("BOYCAR", "BCNLAT", "MORFAC", "HRBFAC", "SMCFAC") for f in by_class.get(a, [])]
    point_layer("BOYCAR", misc, lambda layer, fs: point_collection(layer, 41, fs))
    point_layer("MAGVAR", by_class.get("MAGVAR", []), lambda layer, fs: [text_feature(layer, f) for f in fs])
    soundings = by_class.get("SOUNDG", [])
    sounding_layer = None
    if soundings:
        layer = sounding_layer = new_layer("SOUNDG", "Point", 0)
        for f in soundings:
            layer.note(f)
        xs = [f.point[0] for f in soundings]
        ys = [f.point[1] for f in soundings]

        def contents():
            point_record(layer, 44, soundings[0])
            # The rest by their range codes, in collections whose boxes
            # span at most 65535 engine metres each way.
            tiers = {}
            for f in soundings[1:]:
                tiers.setdefault(f.scale, []).append(f)
            for scale in sorted(tiers):
                for strip in spans(tiers[scale], 0):
                    for piece in spans(strip, 1):
                        point_collection(layer, 45, piece)
        group(layer, contents, mercator=(min(xs), min(ys), max(xs), max(ys)))
        layer.end()

    def scene_point(acronym, position, attrs):
        from make_charts import engine_x, engine_y
        if not inside(pix(*position)):
            return None
        code = cat.by_acronym[acronym]
        return Feature(code, values_of(acronym, 0, attrs), point=(engine_x(position[0]), engine_y(position[1])))
    chart_point_scene.point_layers(new_layer, scene_point, text_id, cat, detail_max)

    # Layout: boxes and layer headers, a closing link, the features of each
    # layer, then the outlines.
    def header(layer, first):
        d = struct.pack("<BHIIii", layer.class_byte, 0, first, layer.parent, *layer.depths)
        for code in sorted(layer.codes):
            d += struct.pack("<BII", code, *presence_words(code, layer.codes[code]))
        return record(18, d, unit=layer.unit)

    box_len = len(record(19, bytes(20)))
    headers_len = sum(len(header(l, 0)) for l in layers) + 2 * box_len + len(record(0, bytes(4), mark=False))
    base = start + headers_len
    firsts = []
    for layer in layers:
        firsts.append(base)
        base += len(layer.data)
    coord_pos = []
    for c in coords:
        coord_pos.append(base)
        base += len(c)
    out = bytearray()
    whole = (0, 0, m.width - 1, m.height - 1)
    plain = [l for l in layers if l is not sounding_layer]
    plain_len = sum(len(header(l, 0)) for l in plain)
    out += record(19, struct.pack("<iiiiI", *whole, start + box_len + plain_len))
    for layer in plain:
        out += header(layer, firsts[layers.index(layer)])
    if sounding_layer is not None:
        pts = [(int(round((f.point[0] - m.min_x) / m.mpp)), int(round((f.point[1] - m.min_y) / m.mpp)))
               for f in by_class["SOUNDG"]]
        box = (min(x for x, _ in pts), min(y for _, y in pts), max(x for x, _ in pts), max(y for _, y in pts))
        s_header = header(sounding_layer, firsts[layers.index(sounding_layer)])
        out += record(19, struct.pack("<iiiiI", *box, start + len(out) + box_len + len(s_header)))
        out += s_header
    else:
        out += record(19, struct.pack("<iiiiI", 0, 0, 0, 0, start + len(out) + box_len))
    out += record(0, struct.pack("<I", 0xFFFFFFFF), mark=False)
    assert len(out) == headers_len, (len(out), headers_len)
    for layer, first in zip(layers, firsts):
        data = bytearray(layer.data)
        for off, idx, flags in layer.parts:
            struct.pack_into("<I", data, off, coord_pos[idx] | flags)
        for off, to in layer.links:
            struct.pack_into("<I", data, off, first + to)
        out += data
    for c in coords:
        out += c
    return bytes(out)


# ---------------------------------------------------------------- first format
# Object kinds of the first format's object directory: buoys and beacons,
# and the other named points.
OBJECT_KINDS = {2: ("BOYLAT", "BOYCAR", "BCNLAT"), 3: ("LIGHTS", "MORFAC", "HRBFAC", "SMCFAC", "MAGVAR")}


def object_area(m, start, scene):
    """The object directory at `start` (4 reserved bytes, entries {u24
    position, kind}, kind 255 ending it) and a block of cells per kind:
    {u16 size, u8 cell x, u8 cell y, objects}, a size of 0 ending the
    block. An object: a (bit 7 a flag), zoom mask, dx, dy, g, o, text of
    7-bit bytes whose last has bit 7 set."""
    def pix(lon, lat):
        x, y = m.pixel(lon, lat)
        return int(round(x)), int(round(y))

    blocks = {}
    for kind, acronyms in OBJECT_KINDS.items():
        cells = {}
        for n, (acronym, geometry, points, attrs) in enumerate(scene):
            if acronym not in acronyms or geometry != "Point":
                continue
            x, y = pix(*points[0][:2])
            if not (0 <= x < m.width and 0 <= y < m.height) or x >= 256 * 256 or y >= 256 * 256:
                continue
            text = attrs.get("OBJNAM", acronym).encode("ascii", "replace")[:20] or b"?"
            text = bytes(b & 0x7F for b in text[:-1]) + bytes([text[-1] | 0x80])
            a = 0x80 if acronym == "LIGHTS" else 0x00
            mask = 0x01 | (0x06 if n % 2 else 0x0A)
            g = (0x80 if n % 3 == 0 else 0) | (n % 4)
            o = (n * 37) & 0xFF
            obj = bytes([a, mask, x & 255, y & 255, g, o]) + text
            cells.setdefault((x >> 8, y >> 8), bytearray()).extend(obj)
        block = bytearray()
        for (cx, cy), objs in sorted(cells.items(), key=lambda kv: (kv[0][1], kv[0][0])):
            block += struct.pack("<HBB", 4 + len(objs), cx, cy) + objs
        blocks[kind] = bytes(block + struct.pack("<H", 0))
    directory_len = 4 + 4 * (len(blocks) + 1)
    out = bytearray(4)
    pos = start + directory_len
    body = bytearray()
    for kind, block in blocks.items():
        out += struct.pack("<I", pos + len(body))[:3] + bytes([kind])
        body += block
    out += b"\0\0\0\xff"
    return bytes(out + body)
