#!/usr/bin/python3
"""Where the demo scene's land and depth areas should appear in a drawn view.

Takes the scene's own sources (the shoreline polygons the demo generator
clips to a map's area, and the depth areas of its water), projects them with
this file's own transcription of the engine's Mercator (degrees to whole
metres: sphere 6378388 m with the latitude correction 1.0067642927) and the
view's pixel grid handed in by the caller, and writes:

  land   the land mask rasterised by PIL: 768 lines of 1024 digits 0/1, top row first
  depth  one line per depth area in view: view x, y of a point well inside
         it and the colour the depth thresholds give for its depths

Arguments: land|depth MAP(0 general, 1 harbour) MIN_E MIN_N MPP_X MPP_Y
ORIGIN_X ORIGIN_Y SHIFT [SHADING]; MPP are metres per native pixel, ORIGIN the
view's native origin, SHIFT its zoom shift.

  window LAT LON CENTRE_X CENTRE_Y UNITS_PER_PIXEL ROTATION WIDTH HEIGHT BAND MAP
         the land of a map window, as the map page lays it out: the shoreline
         projected by PROJ's cs2cs on the program's sphere, turned about the
         window centre (CENTRE_X/Y: the centre in program units), HEIGHT lines
         of WIDTH characters, top row first: 1 land, 0 water, and ? within
         BAND pixels of a shoreline or of the map's area (MAP as above; 2 and
         3 the first format's general and harbour charts, each square on
         the larger side of its area (the harbour's: the demo area and a
         margin west and south) made up to 512 pixels times a power of
         two, grown east and north; 4 the one map of the edge test set,
         tests/charts/data/EDGES.NAV: 6000 pixels of 13 m square, grown
         east and north of the general area's lower-left corner), or outside that
         area, where neither is certain.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "charts"))

WIDTH, HEIGHT = 1024, 768
RADIUS = 6378388.0
DEGREE = 57.29577951308


def easting(lon):
    return int(lon * RADIUS / DEGREE)


def northing(lat):
    corrected = math.atan(math.tan(lat / DEGREE) / 1.0067642927)
    return int(RADIUS * math.log(math.tan((corrected + 1.570796327) / 2)))


def latitude(y):
    """The latitude of an engine northing (the engine's own formula)."""
    return math.atan(math.tan(2 * math.atan(math.exp(y / RADIUS)) - 1.570796327) * 1.0067642927) * DEGREE


def map_area(index):
    """West, east, south, north of a map: MAP of the usage above."""
    import make_charts
    if index < 2:
        return make_charts.GENERAL_CHART if index == 0 else make_charts.HARBOUR_CHART
    w, e, s, n = make_charts.HARBOUR_AREA_V1 if index == 3 else make_charts.REGION
    if index == 4:
        side = 6000 * 13.0  # the edge test set's map: 6000 pixels of 13 m
    else:
        metres = 20.0 if index == 2 else make_charts.HARBOUR_METRES_V1  # per pixel
        side = 512 * metres
        while side < max(easting(e) - easting(w), northing(n) - northing(s)):
            side *= 2
    return w, (easting(w) + side) * DEGREE / RADIUS, s, latitude(northing(s) + side)


class Grid:
    def __init__(self, args):
        self.min_e, self.min_n = int(args[0]), int(args[1])
        self.mpp_x, self.mpp_y = float(args[2]), float(args[3])
        self.origin_x, self.origin_y = int(args[4]), int(args[5])
        self.shift = int(args[6])

    def view(self, lon, lat):
        nx = (easting(lon) - self.min_e) / self.mpp_x - self.origin_x
        ny = (northing(lat) - self.min_n) / self.mpp_y - self.origin_y
        scale = 2.0 ** -self.shift
        return nx * scale, ny * scale

    def row(self, lon, lat):
        x, y = self.view(lon, lat)
        return x, HEIGHT - 1 - y


def land(grid, area):
    import make_charts
    from PIL import Image, ImageDraw
    rings = make_charts.clip_rings(make_charts.land_polygons(make_charts.coast_lines(area), area), area)
    image = Image.new("1", (WIDTH, HEIGHT), 0)
    draw = ImageDraw.Draw(image)
    for ring in rings:
        draw.polygon([grid.row(lon, lat) for lon, lat in ring], fill=1)
    data = list(image.getdata())
    for r in range(HEIGHT):
        print("".join("1" if v else "0" for v in data[r * WIDTH:(r + 1) * WIDTH]))


def depth_colour(d1_metres, d2_metres, shading):
    """Tenths of feet against the shallow and deep limits; 15 unfilled."""
    shallow, deep = (109, 320) if shading == 1 else (35, 164)
    d1 = int(d1_metres * 10 / 0.3048)
    d2 = int(d2_metres * 10 / 0.3048)
    if d2 <= 0:
        return 2
    if d1 <= shallow:
        return 6
    if d1 <= deep:
        return 14
    return 15


def depth(grid, map_index, shading):
    """A point well inside (3 pixels or more from its edges and the view's)
    of every depth area of the map's water that the view shows, with the
    colour the thresholds give for the area's depths."""
    import make_charts
    from shapely.geometry import Polygon, box
    area = map_area(map_index)
    m = make_charts.Map(map_index + 1, area,
                        make_charts.GENERAL_METRES if map_index == 0 else make_charts.HARBOUR_METRES)
    rings = make_charts.clip_rings(make_charts.land_polygons(make_charts.coast_lines(area), area), area)
    frame = box(0, 0, WIDTH - 1, HEIGHT - 1)
    for acronym, _, points, values in (o[:4] for o in make_charts.water_objects(m, rings)):
        if acronym != "DEPARE":
            continue
        exterior, *holes = [[grid.view(lon, lat) for lon, lat in ring] for ring in points]
        shape = Polygon(exterior, holes)
        inner = shape.buffer(0).intersection(frame).buffer(-3)
        if inner.is_empty:
            continue
        x, y = inner.representative_point().coords[0]
        print("%d %d %d" % (int(x), int(y), depth_colour(values["DRVAL1"], values["DRVAL2"], shading)))


def window(args):
    import subprocess
    import make_charts
    from PIL import Image, ImageDraw
    lat, lon, cx, cy, upp, rotation = (float(a) for a in args[:6])
    width, height, band = int(args[6]), int(args[7]), int(args[8])
    index = int(args[9])
    w, e, s, n = map_area(index)
    region = (w, e, s, n)
    if index >= 2:
        # The coast over the first format's two squares (the edge set: its
        # own map), out to whole hundredths.
        squares = [map_area(4)] if index == 4 else [map_area(2), map_area(3)]
        gw, ge = min(a[0] for a in squares), max(a[1] for a in squares)
        gs, gn = min(a[2] for a in squares), max(a[3] for a in squares)
        region = (math.floor(gw * 100) / 100, math.ceil(ge * 100) / 100,
                  math.floor(gs * 100) / 100, math.ceil(gn * 100) / 100)
    rings = make_charts.land_polygons(make_charts.coast_lines(region), region)
    frame = [(w, s), (w, n), (e, n), (e, s)]
    points = [(lon, lat)] + frame + [p for ring in rings for p in ring]
    sphere = "+proj=merc +R=6356752.3142"
    out = subprocess.run(["cs2cs", "+proj=longlat", "+R=6356752.3142", "+to"] + sphere.split() + ["-f", "%.3f"],
                         input="".join("%.9f %.9f\n" % p for p in points), check=True, capture_output=True,
                         text=True).stdout.split("\n")
    xy = [tuple(float(v) for v in line.split()[:2]) for line in out if line.strip()]
    # The window centre is the caller's whole-unit centre.
    ox, oy = cx - xy[0][0], cy - xy[0][1]
    a = math.radians(rotation)

    def screen(x, y):
        dx, dy = x - xy[0][0] - ox, y - xy[0][1] - oy
        rx, ry = dx * math.cos(a) - dy * math.sin(a), dx * math.sin(a) + dy * math.cos(a)
        return width / 2 + rx / upp, height / 2 - ry / upp

    image = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(image)
    area = [screen(*xy[1 + i]) for i in range(4)]
    at = 5
    shapes = []
    for ring in rings:
        shapes.append([screen(*xy[at + i]) for i in range(len(ring))])
        at += len(ring)
    for shape in shapes:
        draw.polygon(shape, fill=1)
    for shape in shapes + [area]:
        draw.line(shape + [shape[0]], fill=2, width=2 * band + 1)
        for x, y in shape:
            draw.ellipse((x - band, y - band, x + band, y + band), fill=2)
    outside = Image.new("L", (width, height), 2)
    ImageDraw.Draw(outside).polygon(area, fill=0)
    data = bytes(max(a, b) for a, b in zip(image.tobytes(), outside.tobytes()))
    for r in range(height):
        print("".join("01?"[v] for v in data[r * width:(r + 1) * width]))


def main():
    if sys.argv[1] == "window":
        window(sys.argv[2:])
        return
    what, map_index = sys.argv[1], int(sys.argv[2])
    grid = Grid(sys.argv[3:10])
    if what == "land":
        import make_charts
        land(grid, map_area(map_index))
    else:
        depth(grid, map_index, int(sys.argv[10]) if len(sys.argv) > 10 else 0)


if __name__ == "__main__":
    main()
