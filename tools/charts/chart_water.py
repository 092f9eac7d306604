"""The water of the demo charts: depth areas in bands over every water area,
depth contours on the band edges, soundings on a jittered grid and the
dredged channel to the marina, all made from the charts' own land (the
GSHHG coast of make_charts.py) by one stated depth rule:

- The depth of a water point follows its *effective distance* e from the
  coast: the distance to the nearest land, times 3 within CHANNEL_INNER
  metres of the Solent's axis (CHANNEL_AXIS) and times 2 within
  CHANNEL_OUTER metres of it, so that the water deepens along the channel.
- The depth lines lie at the effective distances of LEVELS; between them
  the depth runs linearly with e, and beyond the last it stays at the
  deepest value. The band below the first line (from the coast to the
  0 m line) dries: its depths are negative (drying heights).
- Flats off the west shore of Southampton Water (FLATS), where the marina
  lies, stay shallower than 2 m, and the water within FLATS_SLOPE of them
  shallower than 5 m. The dredged channel crosses them from the 5 m line
  to the marina.
- The depth areas (DEPARE) are the bands between consecutive lines, each
  with its DRVAL1 and DRVAL2; the contours (DEPCNT, VALDCO) are the band
  edges in the water. The dredged channel (DRGARE) is cut out of them, so
  that depth areas and dredged area tile the water without gap or overlap.
- Soundings (SOUNDG) stand on a grid jittered by a fixed random sequence,
  each at the rule's depth rounded to a tenth (a whole metre from 20 m),
  kept inside the range of the area it lies in and off its edges. Each
  carries its grade: whether it stands on the sparser grids of every
  second row and column, of every fourth, too (the charts show the sparser
  grades at wider ranges).

The general chart takes a coarser outline (buffers of 4 segments a
quarter circle, simplified to 10 m) and a 1500 m sounding grid; the
harbour chart 16 segments, 1 m and a 250 m grid.

Distances and buffers are taken in a local metric plane (metres east and
north of METRIC_ORIGIN); the regions of each depth line are turned back
into longitude and latitude, where the bands are cut from them, so that
they tile the chart's water there exactly.
"""
import math

# (depth in metres, effective distance from the coast in metres) of the
# depth lines, shallow to deep: -2 m at the coast, the 0 m (low water) line
# 100 m off it, ..., 70 m (the deepest) at 16 km.
LEVELS = [(-2.0, 0.0), (0.0, 100.0), (2.0, 300.0), (5.0, 700.0), (10.0, 1500.0), (20.0, 3500.0),
          (50.0, 9000.0), (70.0, 16000.0)]
# The Solent's axis, west to east, and the branch up Southampton Water.
CHANNEL_AXIS = [
    [(-1.66, 50.660), (-1.575, 50.692), (-1.545, 50.712), (-1.50, 50.735), (-1.44, 50.752), (-1.37, 50.768),
     (-1.30, 50.786), (-1.22, 50.781), (-1.14, 50.765), (-1.05, 50.752), (-0.94, 50.745)],
    [(-1.30, 50.786), (-1.315, 50.815), (-1.335, 50.832), (-1.352, 50.851), (-1.372, 50.870),
     (-1.40, 50.893)],
]
CHANNEL_INNER, CHANNEL_OUTER = 800.0, 2000.0
# Flats off the west shore of Southampton Water, where the marina lies:
# shallower than 2 m within FLATS (from 1.9 m at their edge to 0.9 m 800 m
# in), and than 5 m within FLATS_SLOPE metres of them (rising evenly).
FLATS = [(-1.364, 50.846), (-1.377, 50.856), (-1.386, 50.866), (-1.390, 50.879), (-1.402, 50.893),
         (-1.44, 50.893), (-1.44, 50.84)]
FLATS_SLOPE = 250.0
# The dredged channel: along this line from the main channel by the
# lateral pair to the marina, where it crosses the flats and their slope;
# 80 m wide, dredged to 4.5 m and no deeper than 6 m.
DREDGED_AXIS = [(-1.350, 50.849), (-1.357, 50.853), (-1.372, 50.858), (-1.385, 50.864), (-1.393, 50.869)]
DREDGED_HALF_WIDTH = 40.0
DREDGED_DEPTHS = (4.5, 6.0)

# Names the water's objects give the chart's texts.
NAMES = ["Inner dredged channel"]

METRIC_ORIGIN = (-1.30, 50.75)
_EAST = 111320.0 * math.cos(math.radians(METRIC_ORIGIN[1]))
_NORTH = 110574.0


class Detail:
    """How finely a chart's water is made."""
    def __init__(self, resolution, tolerance, spacing, max_points):
        self.resolution = resolution  # buffer segments per quarter circle
        self.tolerance = tolerance    # simplification of the depth lines, metres
        self.spacing = spacing        # sounding grid, metres
        self.max_points = max_points  # a depth area of more points is cut in two


GENERAL = Detail(4, 10.0, 1500.0, 1500)
HARBOUR = Detail(16, 1.0, 250.0, 1500)
# The grids a chart's soundings stand on: the full grid, every second row
# and column of it, every fourth (chart ranges show the sparser ones where
# the full grid would crowd the window).
SOUNDING_GRADES = 3

# The first-format harbour chart spans the whole demo area and shows all its
# soundings at every range, in one text block of at most 65535 words: its
# soundings lie further apart.
HARBOUR_V1 = Detail(16, 1.0, 750.0, 1500)


def to_metric(g):
    from shapely import affinity
    x0, y0 = METRIC_ORIGIN
    return affinity.affine_transform(g, [_EAST, 0, 0, _NORTH, -x0 * _EAST, -y0 * _NORTH])


def to_degrees(g):
    from shapely import affinity
    x0, y0 = METRIC_ORIGIN
    return affinity.affine_transform(g, [1 / _EAST, 0, 0, 1 / _NORTH, x0, y0])


def polygons(g):
    """The polygons of a geometry (of any kind), empty ones left out."""
    if g.is_empty:
        return []
    if g.geom_type == "Polygon":
        return [g]
    return [p for part in getattr(g, "geoms", []) for p in polygons(part)]


def lines(g):
    if g.is_empty:
        return []
    if g.geom_type in ("LineString", "LinearRing"):
        return [g]
    return [p for part in getattr(g, "geoms", []) for p in lines(part)]


def depth_at_distance(e):
    """The rule's depth at effective distance e (metres)."""
    for (d0, r0), (d1, r1) in zip(LEVELS, LEVELS[1:]):
        if e <= r1:
            return d0 + (d1 - d0) * max(0.0, e - r0) / (r1 - r0)
    return LEVELS[-1][0]


class Water:
    """The water of one chart area (west, east, south, north) around the
    land rings the chart draws."""
    def __init__(self, area, land_rings, detail):
        from shapely.geometry import LineString, Polygon, box
        from shapely.ops import linemerge, unary_union
        w, e, s, n = area
        self.detail = detail
        self.frame = to_metric(box(w, s, e, n))
        self.land = to_metric(unary_union([Polygon(r).buffer(0) for r in land_rings])) if land_rings else None
        self.water = self.frame.difference(self.land) if self.land is not None else self.frame
        axes = [to_metric(LineString(a)) for a in CHANNEL_AXIS]
        self.corridors = [(1.0, None), (2.0, unary_union([a.buffer(CHANNEL_OUTER) for a in axes])),
                          (3.0, unary_union([a.buffer(CHANNEL_INNER) for a in axes]))]
        flats = to_metric(Polygon(FLATS))
        self.caps = [(2.0, flats), (5.0, flats.buffer(FLATS_SLOPE, detail.resolution))]
        dredged = to_metric(LineString(DREDGED_AXIS)).buffer(DREDGED_HALF_WIDTH, cap_style=2)
        self.dredged = dredged.intersection(self.water).intersection(self.caps[1][1])
        # The water at least as deep as each depth line: nested by
        # construction (each kept inside the one before), so that the bands
        # between them tile the water. The bands are cut in degrees, where
        # the charts hold them (an outline valid in metres may cross itself
        # by a rounding once turned into degrees).
        deeper = [self.water]
        for depth, distance in LEVELS[1:-1]:
            parts = []
            for factor, corridor in self.corridors:
                if self.land is None:
                    far = self.frame
                else:
                    far = self.water.difference(self.land.buffer(distance / factor, detail.resolution))
                parts.append(far if corridor is None else far.intersection(corridor))
            region = unary_union(parts)
            for cap, shallows in self.caps:
                if depth >= cap:
                    region = region.difference(shallows)
            deeper.append(region.simplify(detail.tolerance))
        self.water_degrees = box(w, s, e, n).difference(
            unary_union([Polygon(r).buffer(0) for r in land_rings])) if land_rings else box(w, s, e, n)
        self.deeper = [self.water_degrees]
        for region in deeper[1:]:
            self.deeper.append(to_degrees(region).buffer(0).intersection(self.deeper[-1]))
        self.dredged_degrees = to_degrees(self.dredged).buffer(0).intersection(self.water_degrees)
        self.bands = []  # (DRVAL1, DRVAL2, geometry in degrees), the dredged channel cut out
        for k in range(len(self.deeper)):
            band = self.deeper[k]
            if k + 1 < len(self.deeper):
                band = band.difference(self.deeper[k + 1])
            self.bands.append((LEVELS[k][0], LEVELS[k + 1][0], band.difference(self.dredged_degrees)))
        self.contours = []  # (VALDCO, line in degrees)
        inner = box(w, s, e, n).buffer(-1e-6)
        for (depth, _), region in zip(LEVELS[1:-1], self.deeper[1:]):
            edge = region.boundary.intersection(inner).difference(self.dredged_degrees)
            merged = linemerge(lines(edge)) if lines(edge) else edge
            for line in lines(merged):
                if line.length > 1e-5:
                    self.contours.append((depth, line))

    def effective_distance(self, p):
        if self.land is None:
            return LEVELS[-1][1]
        d = self.land.distance(p)
        factor = max(f for f, c in self.corridors if c is None or c.contains(p))
        return d * factor

    def depth(self, p):
        """The rule's depth at a metric point in the water."""
        value = depth_at_distance(self.effective_distance(p))
        flats, slope = self.caps[0][1], self.caps[1][1]
        if flats.contains(p):
            return min(value, 1.9 - min(1.0, flats.exterior.distance(p) / 800.0))
        if slope.contains(p):
            return min(value, 2.1 + 2.8 * flats.distance(p) / FLATS_SLOPE)
        return value

    def depth_areas(self):
        """(DRVAL1, DRVAL2, polygon in degrees), every band's polygons, a
        polygon of too many points cut in two across its longer side."""
        out = []
        for d1, d2, band in self.bands:
            for p in polygons(band):
                for piece in self.cut(p):
                    out.append((d1, d2, piece))
        return out

    def cut(self, p):
        """A polygon in degrees, in pieces of at most max_points points (the
        halves reach a degree past it)."""
        from shapely.geometry import box
        count = len(p.exterior.coords) + sum(len(r.coords) for r in p.interiors)
        if count <= self.detail.max_points:
            return [p]
        x0, y0, x1, y1 = p.bounds
        if x1 - x0 >= y1 - y0:
            halves = [box(x0 - 1, y0 - 1, (x0 + x1) / 2, y1 + 1), box((x0 + x1) / 2, y0 - 1, x1 + 1, y1 + 1)]
        else:
            halves = [box(x0 - 1, y0 - 1, x1 + 1, (y0 + y1) / 2), box(x0 - 1, (y0 + y1) / 2, x1 + 1, y1 + 1)]
        return [q for h in halves for part in polygons(p.intersection(h)) for q in self.cut(part)]

    def soundings(self, seed, spacing=None):
        """(x, y, depth, (DRVAL1, DRVAL2) of the area it lies in, grade) on
        the jittered grid, in metres. The grade tells the sparsest of the
        grids that double the spacing (every second row and column, every
        fourth, ...) the point stands on: 0 for the points of the full grid
        only, k for those of every 2^k-th row and column, at most
        SOUNDING_GRADES - 1."""
        from shapely.geometry import Point
        from shapely.prepared import prep
        spacing = spacing or self.detail.spacing
        rng = _Random(seed)
        areas = [(d1, d2, prep(g), to_metric(g).boundary) for d1, d2, g in self.bands]
        areas.append((DREDGED_DEPTHS[0], DREDGED_DEPTHS[1], prep(self.dredged_degrees),
                      to_metric(self.dredged_degrees).boundary))
        x0, y0, x1, y1 = self.frame.bounds
        margin = min(40.0, spacing / 6)
        out = []
        j = 0
        y = y0 + spacing / 2
        while y < y1:
            x = x0 + spacing / 2
            i = 0
            while x < x1:
                grade = 0
                while grade + 1 < SOUNDING_GRADES and i % (2 << grade) == 0 and j % (2 << grade) == 0:
                    grade += 1
                px = x + (rng.next() - 0.5) * 0.7 * spacing
                py = y + (rng.next() - 0.5) * 0.7 * spacing
                p = Point(px, py)
                q = to_degrees(p)
                for d1, d2, prepared, edge in areas:
                    if prepared.contains(q):
                        if edge.distance(p) >= margin:
                            if (d1, d2) == DREDGED_DEPTHS:
                                value = d1 + 0.1 + round(rng.next() * (d2 - d1 - 0.2), 1)
                            else:
                                value = self.depth(p)
                            out.append((px, py, sounding_value(value, d1, d2), (d1, d2), grade))
                        break
                x += spacing
                i += 1
            y += spacing
            j += 1
        return out


def sounding_value(value, d1, d2):
    """A depth as a chart prints it (tenths below 20 m, whole metres from
    there), kept inside the area's range."""
    step = 1.0 if value >= 20.0 else 0.1
    lo, hi = d1 + step, d2 - step
    value = min(max(value, lo), hi)
    return round(round(value / step) * step, 1)


class _Random:
    """A fixed sequence of numbers in [0, 1)."""
    def __init__(self, seed):
        self.s = seed & 0x7FFFFFFF

    def next(self):
        self.s = (self.s * 1103515245 + 12345) & 0x7FFFFFFF
        return self.s / float(0x80000000)


def rings_of(p):
    """The exterior and hole rings of a polygon."""
    return [list(p.exterior.coords)] + [list(r.coords) for r in p.interiors]


def scene_objects(water, seed, sounding_scales=((0, 15),)):
    """The chart's water as scene objects: depth areas (geometry "Area" with
    rings: exterior first, then holes), contours, the dredged channel and
    the soundings, these with a fifth element: their range codes (min, max),
    sounding_scales[grade] by their grid's grade (the last entry for the
    grades beyond)."""
    from shapely.geometry import Point
    out = []
    for d1, d2, p in water.depth_areas():
        out.append(("DEPARE", "Area", rings_of(p), {"DRVAL1": d1, "DRVAL2": d2}))
    for p in polygons(water.dredged_degrees):
        out.append(("DRGARE", "Area", rings_of(p), {"DRVAL1": DREDGED_DEPTHS[0], "DRVAL2": DREDGED_DEPTHS[1],
                                                    "OBJNAM": NAMES[0]}))
    for value, line in water.contours:
        out.append(("DEPCNT", "Line", list(line.coords), {"VALDCO": value}))
    for x, y, value, _, grade in water.soundings(seed):
        p = to_degrees(Point(x, y))
        scale = sounding_scales[min(grade, len(sounding_scales) - 1)]
        out.append(("SOUNDG", "Point", [(p.x, p.y, value)], {"TECSOU": [1]}, scale))
    return out
