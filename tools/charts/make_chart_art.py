#!/usr/bin/python3
"""Makes the chart engine's built-in artwork and writes it as C++ data.

- The nine chart fonts (cell sizes 6x9 .. 36x45), rendered from the DejaVu
  fonts of Debian's fonts-dejavu-core package with FreeType, in the engine's
  glyph format: a table of 32-bit offsets, then per glyph a width byte and
  the cell's rows, bottom row first, 4 bits per pixel (15 = ink), each row
  4 * ceil(width / 8) bytes.
- Fill pattern sets 1 to 3 (16x16, 16x20 and 105x105 bits per pattern).
- The point symbol sets 20 and 22 to 27 and the 3x3 dot of set 0, with the
  anchor tables of sets 20, 22, 24 and 27: small 16-colour images drawn
  here from simple shapes (buoys, beacons, topmarks, light flares, rocks,
  wrecks, landmarks, traffic arrows).

All of it is this program's own neutral artwork. The generated sources are
committed, so the build needs neither FreeType nor the fonts. DejaVu's
licence is in tools/fonts/LICENSE-DejaVu.txt.

Needs: apt-get install fonts-dejavu-core python3-freetype (/usr/bin/python3).
Usage: tools/charts/make_chart_art.py [--out-dir src/charts/raster/data] [--preview DIR]
"""

import argparse
import math
import os
import struct
import zlib

import freetype

import chart_point_art

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FONT_DIR = "/usr/share/fonts/truetype/dejavu/"

# slot: (name, cell width, cell height, first, last, descent, face)
FONTS = [
    ("ChartSans 6x9", 6, 9, 0, 255, 2, "DejaVuSansCondensed-Bold.ttf"),
    ("ChartSans 6x11", 6, 11, 0, 255, 2, "DejaVuSansCondensed-Bold.ttf"),
    ("ChartSans 7x13", 7, 13, 0, 255, 3, "DejaVuSansCondensed-Bold.ttf"),
    ("ChartSans 9x15", 9, 15, 0, 255, 3, "DejaVuSansCondensed.ttf"),
    ("ChartSans 11x18", 11, 18, 0, 255, 4, "DejaVuSans.ttf"),
    ("ChartSans 18x31", 18, 31, 0, 255, 7, "DejaVuSans.ttf"),
    ("ChartSansBold 19x25", 19, 25, 32, 127, 5, "DejaVuSans-Bold.ttf"),
    ("ChartSans 25x38", 25, 38, 0, 255, 8, "DejaVuSans.ttf"),
    ("ChartSansBold 36x45", 36, 45, 32, 127, 13, "DejaVuSans-Bold.ttf"),
]


def printable(code):
    return 32 <= code <= 126 or 160 <= code <= 255


def render_glyph(face, code, cell_w, cell_h, descent):
    """Returns (width, rows top first of 0/1, each `width` long)."""
    if not printable(code):
        return 0, []
    face.load_char(chr(code), freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_MONO)
    g = face.glyph
    bm = g.bitmap
    advance = int(round(g.advance.x / 64.0))
    width = max(1, min(cell_w, advance))
    rows = [[0] * width for _ in range(cell_h)]
    baseline = cell_h - descent  # row index (from the top) just below the baseline
    left = max(0, g.bitmap_left)
    if left + bm.width > width:
        left = max(0, width - bm.width)
    top = baseline - g.bitmap_top
    # Ink reaching above the cell moves down as far as the descent allows,
    # what still sticks out is cut.
    if top < 0:
        top = min(0, cell_h - bm.rows) if bm.rows <= cell_h else 0
    for r in range(bm.rows):
        for c in range(bm.width):
            byte = bm.buffer[r * bm.pitch + (c >> 3)]
            if (byte >> (7 - (c & 7))) & 1:
                y, x = top + r, left + c
                if 0 <= y < cell_h and 0 <= x < width:
                    rows[y][x] = 1
    if not any(any(r) for r in rows) and code not in (32, 160, 173):
        # Marks too thin for the hinted one-bit rendering at small sizes
        # come from the grey rendering instead.
        face.load_char(chr(code), freetype.FT_LOAD_RENDER)
        g = face.glyph
        bm = g.bitmap
        top = max(0, min(cell_h - bm.rows, baseline - g.bitmap_top))
        left = max(0, min(width - bm.width, g.bitmap_left))
        peak = max(bm.buffer) if bm.buffer else 0
        for r in range(bm.rows):
            for c in range(bm.width):
                if peak and bm.buffer[r * bm.pitch + c] * 2 >= peak:
                    y, x = top + r, left + c
                    if 0 <= y < cell_h and 0 <= x < width:
                        rows[y][x] = 1
    return width, rows


def pick_size(face, cell_w, cell_h, descent):
    """The largest pixel size whose capitals and descenders fit the cell."""
    best = 4
    for px in range(4, cell_h * 2):
        face.set_pixel_sizes(0, px)
        face.load_char("H", freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_MONO)
        cap = face.glyph.bitmap_top
        face.load_char("g", freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_MONO)
        below = face.glyph.bitmap.rows - face.glyph.bitmap_top
        face.load_char("M", freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_MONO)
        wide = int(round(face.glyph.advance.x / 64.0))
        if cap <= cell_h - descent - 1 and below <= descent and wide <= cell_w:
            best = px
        elif cap > cell_h:
            break
    return best


def build_font(spec):
    name, cw, ch, first, last, descent, face_name = spec
    face = freetype.Face(os.path.join(FONT_DIR, face_name))
    face.set_pixel_sizes(0, pick_size(face, cw, ch, descent))
    glyphs = []
    for code in range(first, last + 1):
        glyphs.append(render_glyph(face, code, cw, ch, descent))
    count = last - first + 1
    table = bytearray()
    body = bytearray()
    offset = 4 * count
    for width, rows in glyphs:
        table += struct.pack("<I", offset + len(body))
        row_bytes = 4 * ((width + 7) // 8)
        body.append(width)
        for r in range(ch):
            src = rows[ch - 1 - r] if rows else [0] * width
            out = bytearray(row_bytes)
            for k in range(width):
                if src[k]:
                    out[k >> 1] |= 0xF << (4 * (k & 1))
            body += out
    row_bytes_cell = 4 * ((cw * 4 + 31) // 32)
    return {"name": name, "data": bytes(table + body), "cw": cw, "ch": ch, "first": first, "last": last,
            "descent": descent, "bpg": ch * row_bytes_cell + 1, "row_bytes": row_bytes_cell, "glyphs": glyphs}


# ---------------------------------------------------------------------------
# Fill patterns: one bit per pixel, column k of a row at bit (k + pad) % 8 of
# byte (k + pad) / 8, pad = 8 - width % 8 when width is not a multiple of 8.

def pack_pattern(width, height, bit):
    row_bytes = (width + 7) // 8
    pad = (8 - width % 8) % 8
    out = bytearray(row_bytes * height)
    for r in range(height):
        for k in range(width):
            if bit(k, r):
                b = k + pad
                out[r * row_bytes + (b >> 3)] |= 1 << (b & 7)
    return bytes(out)


def set1_patterns():
    rules = [
        lambda x, y: x % 8 == 0 and y % 8 == 0,                 # sparse dots
        lambda x, y: (x + y) % 8 == 0,                          # diagonal hatch
        lambda x, y: (x + y) % 8 == 0 or (x - y) % 8 == 0,      # cross hatch
        lambda x, y: y % 4 == 0,                                # horizontal lines
        lambda x, y: x % 4 == 0,                                # vertical lines
        lambda x, y: x % 4 == 0 and y % 4 == 0,                 # dense dots
        lambda x, y: (x - y) % 8 == 0,                          # other diagonal
        lambda x, y: ((x // 4) + (y // 4)) % 2 == 0,            # checker
    ]
    return [pack_pattern(16, 16, r) for r in rules]


def set2_patterns():
    rules = [
        lambda x, y: y % 10 == 0 and x % 8 < 4,                                 # dashes
        lambda x, y: (y % 10 == 2 and 2 <= x % 8 <= 6) or (x % 8 == 4 and 2 < y % 10 <= 6),  # ticks
        lambda x, y: (x % 16 - 8) ** 2 + (y % 20 - 10) ** 2 in (9, 10),          # rings
        lambda x, y: y % 5 == 0 and (x + y) % 4 == 0,                            # stipple
    ]
    return [pack_pattern(16, 20, r) for r in rules]


# Small stamps (rows top first, '#' = bit) spread over the 105x105 tile.
STAMPS = [
    ["..#..", ".###.", "..#..", "..#..", "#.#.#", ".###."],          # anchor
    ["#...#", ".#.#.", "..#..", ".#.#.", "#...#"],                    # cross
    [".###.", "#...#", "#...#", "#...#", ".###."],                    # circle
    ["#####", "..#..", "..#..", "..#.."],                             # tee
    ["..#..", ".#.#.", "#...#", ".#.#.", "..#.."],                    # diamond
    [".#...", "####.", ".##.#", "####.", ".#..."],                    # fish
    ["#.#.#", "#.#.#", "#####"],                                      # reeds
    ["..#..", "..#..", "#####", "..#..", "..#.."],                    # plus
    ["#####", "#...#", "#...#", "#####"],                             # box
    ["#...", ".#..", "..#.", "...#"],                                 # slash
    ["..#..", ".###.", "#####"],                                      # hill
    ["#.#", ".#.", "#.#", ".#.", "#.#"],                              # wave
]


def set3_patterns():
    out = []
    for stamp in STAMPS:
        h, w = len(stamp), len(stamp[0])
        cells = set()
        step = 35
        for gy in range(3):
            for gx in range(3):
                ox = gx * step + (step // 2 if gy % 2 else 0) + 6
                oy = gy * step + 12
                for r in range(h):
                    for c in range(w):
                        if stamp[r][c] == "#":
                            cells.add(((ox + c) % 105, (oy + r) % 105))
        out.append(pack_pattern(105, 105, lambda x, y, cells=cells: (x, y) in cells))
    return out


# ---------------------------------------------------------------------------
# Symbols. Engine colours: 0 black, 2 olive, 3 sand, 4 blue, 7 light grey,
# 8 grey, 9 red, 10 green, 11 yellow, 12 cyan, 13 magenta, 15 white; 1 is the
# transparent key of every symbol image.

KEY = 1
BLACK, RED, GREEN, YELLOW, WHITE, GREY, BROWN, MAGENTA, BLUE = 0, 9, 10, 11, 15, 8, 3, 13, 4
COLOUR = {"black": BLACK, "red": RED, "green": GREEN, "yellow": YELLOW, "white": WHITE, "grey": GREY,
          "brown": BROWN, "orange": BROWN, "magenta": MAGENTA}


class Canvas:
    """Pixels with y counted up from the bottom row."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.p = [[KEY] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.p[y][x] = c

    def poly(self, pts, colour_at):
        """Even-odd fill at pixel centres; colour_at(x, y) gives the colour."""
        for y in range(self.h):
            for x in range(self.w):
                cx, cy = x + 0.5, y + 0.5
                inside = False
                for i in range(len(pts)):
                    (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
                    if (y0 > cy) != (y1 > cy) and cx < x0 + (cy - y0) * (x1 - x0) / (y1 - y0):
                        inside = not inside
                if inside:
                    self.put(x, y, colour_at(x, y))

    def outline(self, pts, c=BLACK):
        for i in range(len(pts)):
            self.line(pts[i], pts[(i + 1) % len(pts)], c)

    def line(self, a, b, c=BLACK):
        (x0, y0), (x1, y1) = a, b
        n = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(n + 1):
            t = i / n
            self.put(int(round(x0 + (x1 - x0) * t - 0.01)), int(round(y0 + (y1 - y0) * t - 0.01)), c)

    def disc(self, cx, cy, r, c, ring=BLACK):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if d <= r:
                    self.put(x, y, ring if d > r - 1 else c)

    def bands(self, pts, colours, y0, y1):
        """Fills the shape in horizontal bands of the colours, top first."""
        n = max(1, len(colours))
        cols = colours or [GREY]

        def at(x, y):
            t = (y1 - y) / max(1, (y1 - y0 + 1))
            return cols[min(n - 1, int(t * n))]
        self.poly(pts, at)
        self.outline(pts)

    def pack(self, row_bytes):
        out = bytearray()
        for y in range(self.h):
            row = bytearray(row_bytes)
            for x in range(self.w):
                row[x >> 1] |= self.p[y][x] << (4 if x % 2 == 0 else 0)
            out += row
        return bytes(out)


def topmark(cv, kind, x, y, s, colour=BLACK):
    """Topmark with its foot at (x, y), size s."""
    if kind == "cone_up":
        cv.poly([(x - s, y), (x + s + 1, y), (x + 0.5, y + s * 1.6)], lambda *_: colour)
    elif kind == "cone_down":
        cv.poly([(x - s, y + s * 1.6), (x + s + 1, y + s * 1.6), (x + 0.5, y)], lambda *_: colour)
    elif kind == "north":
        topmark(cv, "cone_up", x, y, s, colour)
        topmark(cv, "cone_up", x, y + s * 1.8, s, colour)
    elif kind == "south":
        topmark(cv, "cone_down", x, y, s, colour)
        topmark(cv, "cone_down", x, y + s * 1.8, s, colour)
    elif kind == "east":
        topmark(cv, "cone_down", x, y, s, colour)
        topmark(cv, "cone_up", x, y + s * 1.8, s, colour)
    elif kind == "west":
        topmark(cv, "cone_up", x, y, s, colour)
        topmark(cv, "cone_down", x, y + s * 1.8, s, colour)
    elif kind == "ball":
        cv.disc(x + 0.5, y + s, s, colour, colour)
    elif kind == "two_balls":
        cv.disc(x + 0.5, y + s, s, colour, colour)
        cv.disc(x + 0.5, y + 3 * s + 1, s, colour, colour)
    elif kind == "cross":
        cv.line((x - s, y), (x + s, y + 2 * s), colour)
        cv.line((x - s, y + 2 * s), (x + s, y), colour)
    elif kind == "can":
        cv.poly([(x - s, y), (x + s + 1, y), (x + s + 1, y + 2 * s), (x - s, y + 2 * s)], lambda *_: colour)


def buoy(cv, shape, colours, ax, ay, scale, top=None):
    """A buoy of the shape standing at (ax, ay), body height about 10*scale."""
    h = 9 * scale
    w = 5 * scale
    x = ax + 0.5
    y = ay
    if shape == "can":
        pts = [(x - w, y), (x + w, y), (x + w * 0.8, y + h), (x - w * 0.8, y + h)]
    elif shape == "cone":
        pts = [(x - w, y), (x + w, y), (x, y + h * 1.2)]
    elif shape == "pillar":
        pts = [(x - w, y), (x + w, y), (x + w * 0.45, y + h * 1.5), (x - w * 0.45, y + h * 1.5)]
    elif shape == "sphere":
        pts = [(x + w * math.cos(a / 10.0 * math.pi), y + w + w * math.sin(a / 10.0 * math.pi))
               for a in range(-5, 16)]
    elif shape == "spar":
        pts = [(x - w * 0.35, y), (x + w * 0.35, y), (x + w * 0.2, y + h * 1.6), (x - w * 0.2, y + h * 1.6)]
    else:  # barrel
        pts = [(x - w, y + h * 0.2), (x - w * 0.6, y), (x + w * 0.6, y), (x + w, y + h * 0.2),
               (x + w, y + h * 0.8), (x + w * 0.6, y + h), (x - w * 0.6, y + h), (x - w, y + h * 0.8)]
    ys = [p[1] for p in pts]
    cv.bands(pts, colours, min(ys), max(ys))
    cv.line((ax - w - 1, ay), (ax + w + 1, ay), BLUE)  # waterline
    if top:
        topmark(cv, top, ax, int(max(ys)) + 2, max(1, scale + 1))


def beacon(cv, colours, ax, ay, scale, top=None, shape="stake"):
    """A beacon: a pole or tower with its foot at (ax, ay)."""
    h = 7 * scale + 2
    if shape == "tower":
        w = 3 * scale
        pts = [(ax - w + 0.5, ay), (ax + w + 0.5, ay), (ax + 1.5, ay + h), (ax - 0.5, ay + h)]
    elif shape == "lattice":
        w = 3 * scale
        pts = [(ax - w + 0.5, ay), (ax + w + 0.5, ay), (ax + 0.5, ay + h)]
        cv.outline(pts)
        for i in range(0, int(h), 3):
            cv.line((ax - w * (1 - i / h), ay + i), (ax + w * (1 - i / h), ay + i))
        if top:
            topmark(cv, top, ax, int(ay + h) + 1, scale + 1)
        return
    elif shape == "cairn":
        pts = [(ax - 4 * scale + 0.5, ay), (ax + 4 * scale + 0.5, ay), (ax + 0.5, ay + 6 * scale)]
        h = 6 * scale
    else:
        w = max(1, scale)
        pts = [(ax - w + 0.5, ay), (ax + w + 1.5, ay), (ax + w + 1.5, ay + h), (ax - w + 0.5, ay + h)]
    cv.bands(pts, colours, ay, ay + h)
    cv.line((ax - 3, ay), (ax + 4, ay), BLACK)
    if top:
        topmark(cv, top, ax, int(ay + h) + 1, scale + 1)


def flare(cv, ax, ay, colour, towards):
    """A light flare: a teardrop from the light at (ax, ay) towards a point."""
    tx, ty = towards
    length = math.hypot(tx - ax, ty - ay)
    ux, uy = (tx - ax) / length, (ty - ay) / length
    px, py = -uy, ux
    pts = []
    for i in range(21):
        t = i / 20.0
        r = 3.2 * math.sin(math.pi * t) * (0.4 + 0.6 * t)
        pts.append((ax + 0.5 + ux * length * t + px * r, ay + 0.5 + uy * length * t + py * r))
    for i in range(20, -1, -1):
        t = i / 20.0
        r = 3.2 * math.sin(math.pi * t) * (0.4 + 0.6 * t)
        pts.append((ax + 0.5 + ux * length * t - px * r, ay + 0.5 + uy * length * t - py * r))
    cv.poly(pts, lambda *_: colour)
    cv.outline(pts)
    cv.put(ax, ay, BLACK)


MARK_SHAPES = ["can", "cone", "pillar", "sphere", "spar", "barrel"]
COLOUR_LISTS = [[RED], [GREEN], [YELLOW], [BLACK], [BROWN], [GREY], [RED, GREEN, RED], [GREEN, RED, GREEN],
                [RED, GREEN], [GREEN, RED], [BLACK, YELLOW], [YELLOW, BLACK], [BLACK, YELLOW, BLACK],
                [YELLOW, BLACK, YELLOW], [BLACK, RED, BLACK], [RED, WHITE, RED, WHITE]]


def mark_image(index, w, h, ax, ay, scale):
    """The mark image of sets 20 (large) and 27 (small) at an index."""
    cv = Canvas(w, h)
    named = {
        1: ("beacon", [RED], "can", "stake"), 2: ("beacon", [GREEN], "cone_up", "stake"),
        3: ("beacon", [YELLOW], "cross", "stake"), 4: ("beacon", [BLACK], None, "stake"),
        5: ("beacon", [BROWN], None, "stake"), 6: ("beacon", [GREY], None, "stake"),
        7: ("beacon", [RED, GREEN, RED], "can", "stake"), 8: ("beacon", [GREEN, RED, GREEN], "cone_up", "stake"),
        9: ("beacon", [BLACK, YELLOW], "north", "stake"), 10: ("beacon", [YELLOW, BLACK], "south", "stake"),
        11: ("beacon", [BLACK, YELLOW, BLACK], "east", "stake"),
        12: ("beacon", [YELLOW, BLACK, YELLOW], "west", "stake"),
        13: ("beacon", [BLACK, RED, BLACK], "two_balls", "stake"), 14: ("beacon", [RED, WHITE], "ball", "stake"),
        15: ("beacon", [RED, GREEN], "can", "stake"), 16: ("beacon", [GREEN, RED], "cone_up", "stake"),
        17: ("beacon", [GREY], None, "tower"), 18: ("beacon", [GREY], None, "stake"),
        19: ("beacon", [RED], "can", "tower"), 20: ("beacon", [GREEN], "cone_up", "tower"),
        21: ("beacon", [RED], "cone_up", "tower"), 22: ("beacon", [GREEN], "can", "tower"),
        23: ("beacon", [GREY], None, "cairn"),
        77: ("buoy", "pillar", [BLACK, YELLOW], "north"), 81: ("buoy", "pillar", [BLACK, YELLOW], "north"),
        137: ("beacon", [GREY], None, "lattice"), 152: ("beacon", [GREY], None, "lattice"),
        141: ("buoy", "spar", [GREY], None), 142: ("buoy", "can", [RED], None), 143: ("buoy", "cone", [GREEN], None),
        144: ("buoy", "spar", [YELLOW], "cross"), 145: ("buoy", "can", [RED, GREEN, RED], None),
        146: ("buoy", "cone", [GREEN, RED, GREEN], None), 147: ("buoy", "pillar", [BLACK, RED, BLACK], "two_balls"),
        148: ("buoy", "sphere", [RED, WHITE, RED, WHITE], "ball"), 149: ("buoy", "can", [RED, GREEN], None),
        150: ("buoy", "cone", [GREEN, RED], None),
    }
    kind = chart_point_art.mark_kind(index, scale == 1 and (w, h) == (24, 15))
    if kind is not None:
        pass
    elif 131 <= index <= 140:
        kind = ("buoy", "barrel", [[GREY], [RED], [GREEN], [YELLOW], [BROWN], [GREY]][(index - 131) % 6], None)
    elif 163 <= index <= 170:
        kind = ("topmark", ["cone_up", "cone_down", "north", "south", "east", "west", "two_balls", "cross"][index - 163])
    else:
        kind = named.get(index)
    if kind is None:
        if index in (151, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162):
            kind = ("special", index)
        else:
            kind = ("buoy", MARK_SHAPES[index % 6], COLOUR_LISTS[index % len(COLOUR_LISTS)], None)
    if kind[0] == "beacon":
        beacon(cv, kind[1], ax, ay, scale, kind[2], kind[3])
    elif kind[0] == "buoy":
        buoy(cv, kind[1], kind[2], ax, ay, scale, kind[3])
    elif kind[0] == "topmark":
        cv.line((ax, ay), (ax, ay + 3 * scale), BLACK)
        colour = kind[2] if len(kind) > 2 else BLACK
        if kind[1] == "board":
            cv.poly([(ax - 2 * scale, ay + 3 * scale), (ax + 2 * scale + 1, ay + 3 * scale),
                     (ax + 2 * scale + 1, ay + 7 * scale), (ax - 2 * scale, ay + 7 * scale)], lambda *_: colour)
        else:
            topmark(cv, kind[1], ax, ay + 3 * scale, 2 * scale, colour)
    else:
        special(cv, kind[1], ax, ay, scale)
    return cv


def special(cv, index, ax, ay, s):
    if index in (151, 160, 161):      # radar / radio station: ring with a mast
        cv.disc(ax + 0.5, ay + 5 * s, 4 * s, KEY, MAGENTA)
        cv.line((ax, ay), (ax, ay + 5 * s), MAGENTA)
        if index == 161:
            cv.line((ax - 2 * s, ay + 5 * s), (ax + 2 * s, ay + 5 * s), MAGENTA)
    elif index in (153, 154, 155):   # daymarks: board on a post
        c = {153: GREY, 154: RED, 155: GREEN}[index]
        cv.line((ax, ay), (ax, ay + 4 * s), BLACK)
        pts = [(ax - 3 * s, ay + 4 * s), (ax + 3 * s + 1, ay + 4 * s), (ax + 3 * s + 1, ay + 9 * s),
               (ax - 3 * s, ay + 9 * s)]
        cv.poly(pts, lambda *_: c)
        cv.outline(pts)
    elif index == 156:               # fog signal: arcs
        for r in (2, 4, 6):
            for a in range(-40, 41, 8):
                t = math.radians(a + 45)
                cv.put(int(ax + r * s * math.cos(t)), int(ay + r * s * math.sin(t)), MAGENTA)
    elif index in (157, 158):        # light float / vessel
        pts = [(ax - 6 * s, ay + 2 * s), (ax - 4 * s, ay), (ax + 4 * s + 1, ay), (ax + 6 * s + 1, ay + 2 * s)]
        cv.poly(pts, lambda *_: RED)
        cv.outline(pts)
        cv.line((ax, ay + 2 * s), (ax, ay + 7 * s), BLACK)
        cv.disc(ax + 0.5, ay + 8 * s, 1.5 * s, YELLOW)
        if index == 158:
            cv.line((ax - 3 * s, ay + 2 * s), (ax - 3 * s, ay + 5 * s), BLACK)
    elif index in (159, 162):        # reflectors
        pts = [(ax - 3 * s, ay + 6 * s), (ax + 3 * s + 1, ay + 6 * s), (ax + 0.5, ay)]
        cv.outline(pts, MAGENTA if index == 159 else BLACK)


def generic_image(index, w, h, ax, ay):
    """Set 22: rocks, wrecks, landmarks, traffic arrows and the generic mark."""
    cv = Canvas(w, h)
    kind = index % 9
    cx = w // 2
    if index == 17:                          # object without a symbol of its own
        cv.disc(ax + 0.5, ay - 6.5, 6, MAGENTA)
        cv.line((ax, ay), (ax, ay - 13), BLACK)
    elif index == 10:                        # radar station
        cv.disc(cx + 0.5, h / 2, 9, KEY, MAGENTA)
        cv.disc(cx + 0.5, h / 2, 2, MAGENTA, MAGENTA)
    elif kind == 0:                          # rock awash: star
        for a in range(0, 180, 45):
            t = math.radians(a)
            cv.line((cx - 7 * math.cos(t), h / 2 - 7 * math.sin(t)), (cx + 7 * math.cos(t), h / 2 + 7 * math.sin(t)))
    elif kind == 1:                          # dangerous wreck: hull with masts
        cv.line((cx - 10, h / 2), (cx + 10, h / 2))
        for dx in (-5, 0, 5):
            cv.line((cx + dx, h / 2 - 4), (cx + dx, h / 2 + 4))
    elif kind == 2:                          # wreck showing hull
        pts = [(cx - 10, h / 2), (cx + 10, h / 2), (cx + 6, h / 2 - 5), (cx - 6, h / 2 - 5)]
        cv.poly(pts, lambda *_: GREY)
        cv.outline(pts)
        cv.line((cx, h / 2), (cx + 4, h / 2 + 8))
    elif kind == 3:                          # landmark: tower
        pts = [(cx - 4, 2), (cx + 5, 2), (cx + 2, h - 6), (cx - 1, h - 6)]
        cv.poly(pts, lambda *_: GREY)
        cv.outline(pts)
        cv.disc(cx + 0.5, h - 4, 2.5, BLACK, BLACK)
    elif kind == 4:                          # landmark: chimney / mast
        cv.line((cx, 2), (cx, h - 3))
        cv.line((cx - 5, 2), (cx + 5, 2))
        cv.disc(cx + 0.5, h - 3, 1.5, RED, RED)
    elif kind in (5, 6):                     # traffic arrows
        d = 1 if kind == 5 else -1
        top, bottom = (h - 3, 3) if d > 0 else (3, h - 3)
        cv.line((cx, bottom), (cx, top), MAGENTA)
        cv.line((cx + 1, bottom), (cx + 1, top), MAGENTA)
        cv.poly([(cx - 6, top - 7 * d), (cx + 7, top - 7 * d), (cx + 0.5, top + 0.5 * d)], lambda *_: MAGENTA)
    elif kind == 7:                          # obstruction: dotted circle
        for a in range(0, 360, 30):
            t = math.radians(a)
            cv.put(int(cx + 9 * math.cos(t)), int(h / 2 + 9 * math.sin(t)), BLACK)
        cv.disc(cx + 0.5, h / 2, 1.5, BLACK, BLACK)
    else:                                    # church / building
        pts = [(cx - 6, 3), (cx + 7, 3), (cx + 7, 14), (cx + 0.5, 20), (cx - 6, 14)]
        cv.poly(pts, lambda *_: GREY)
        cv.outline(pts)
        cv.line((cx, 20), (cx, 26))
        cv.line((cx - 2, 24), (cx + 3, 24))
    return cv


# set: (columns, rows, bytes per image, images)
SYMBOL_SETS = {20: (32, 28, 448, 171), 22: (29, 33, 528, 52), 23: (14, 12, 96, 8), 24: (18, 18, 216, 14),
               25: (28, 21, 336, 9), 26: (30, 29, 464, 26), 27: (24, 15, 180, 171)}


def flare_anchor(i):
    if 1 <= i <= 4:
        return (2, 16)
    if 5 <= i <= 8:
        return (4, 13)
    if i == 9:
        return (8, 12)
    if 10 <= i <= 13:
        return (5, 13)
    return (5, 11)


def symbol_sets():
    sets = {}
    for s, (cols, rows, bpi, count) in SYMBOL_SETS.items():
        images, anchors = [], []
        for i in range(count):
            if s == 20:
                ax, ay = (5, 11) if i == 4 else (15, 3)
                cv = mark_image(i, cols, rows, ax, ay, 2 if i != 4 else 1)
            elif s == 27:
                ax, ay = (5, 2) if i == 4 else (11, 1)
                cv = mark_image(i, cols, rows, ax, ay, 1)
            elif s == 22:
                ax, ay = (4, 28) if i == 17 else (cols // 2, rows // 2)
                cv = generic_image(i, cols, rows, ax, ay)
            elif s == 24:
                ax, ay = flare_anchor(i)
                colour = [MAGENTA, MAGENTA, RED, GREEN, YELLOW, MAGENTA, RED, GREEN, YELLOW, WHITE, MAGENTA, RED,
                          GREEN, YELLOW][i]
                cv = Canvas(cols, rows)
                flare(cv, ax, ay, colour, (cols - 2, 1) if ay > 9 else (cols - 2, rows - 2))
            elif s == 23:
                ax, ay = cols // 2, 1
                cv = Canvas(cols, rows)
                buoy(cv, MARK_SHAPES[i % 6], COLOUR_LISTS[i % len(COLOUR_LISTS)], ax, ay, 1)
            elif s == 26:
                ax, ay = cols // 2, rows // 2
                cv = Canvas(cols, rows)
                chart_point_art.traffic_image(cv, i, cols, rows, lambda a, b, c: cv.line(a, b, c))
            else:
                ax, ay = cols // 2, rows // 2
                cv = generic_image(i, cols, rows, ax, ay)
            data = cv.pack(bpi // rows)
            assert len(data) <= bpi, (s, len(data), bpi)
            images.append(data + bytes([KEY * 17]) * (bpi - len(data)))
            anchors.append((ax, ay))
        sets[s] = (cols, rows, bpi, images, anchors)
    dot = Canvas(3, 3)
    dot.put(1, 1, 12)
    sets[0] = (3, 3, 6, [dot.pack(2)], [(1, 1)])
    return sets


# ---------------------------------------------------------------------------
# Output.

def c_bytes(data, indent="    ", width=100):
    text = "".join("\\x%02x" % b for b in data)
    step = width - len(indent) - 2
    step -= step % 4
    lines = [indent + '"' + text[i:i + step] + '"' for i in range(0, len(text), step)] or [indent + '""']
    return "\n".join(lines)


HEADER = ("// Generated by tools/charts/make_chart_art.py; do not edit. Neutral artwork of\n"
          "// this program; the glyphs are rendered from DejaVu (tools/fonts/LICENSE-DejaVu.txt).\n")


def write_fonts(path, fonts):
    with open(path, "w") as f:
        f.write(HEADER)
        f.write('#include "charts/raster/data/chart_art_data.h"\n\nnamespace {\n\n')
        for i, ft in enumerate(fonts):
            f.write("const char kGlyphs%d[] =\n%s;\n\n" % (i, c_bytes(ft["data"])))
        f.write("}  // namespace\n\nconst wkFontArt kChartFontArt[kChartFontCount] = {\n")
        for i, ft in enumerate(fonts):
            f.write('    {"%s", reinterpret_cast<const uint8_t*>(kGlyphs%d), %d, %d, %d, %d, %d, %d, %d},\n'
                    % (ft["name"], i, ft["cw"], ft["ch"], ft["bpg"], ft["row_bytes"], ft["first"], ft["last"],
                       ft["descent"]))
        f.write("};\n")


def write_patterns(path, s1, s2, s3):
    with open(path, "w") as f:
        f.write(HEADER.replace("; the glyphs are rendered from DejaVu (tools/fonts/LICENSE-DejaVu.txt)", ""))
        f.write('#include "charts/raster/data/chart_art_data.h"\n\nnamespace {\n\n')
        for name, pats in (("kSet1", s1), ("kSet2", s2), ("kSet3", s3)):
            f.write("const char %s[] =\n%s;\n\n" % (name, c_bytes(b"".join(pats))))
        f.write("}  // namespace\n\nconst wkPatternArt kChartPatternArt[3] = {\n")
        f.write("    {1, reinterpret_cast<const uint8_t*>(kSet1), 16, 16, 32, %d},\n" % len(s1))
        f.write("    {2, reinterpret_cast<const uint8_t*>(kSet2), 16, 20, 40, %d},\n" % len(s2))
        f.write("    {3, reinterpret_cast<const uint8_t*>(kSet3), 105, 105, 1470, %d},\n" % len(s3))
        f.write("};\n")


def write_symbols(path, sets):
    with open(path, "w") as f:
        f.write(HEADER.replace("; the glyphs are rendered from DejaVu (tools/fonts/LICENSE-DejaVu.txt)", ""))
        f.write('#include "charts/raster/data/chart_art_data.h"\n\nnamespace {\n\n')
        order = sorted(sets)
        for s in order:
            cols, rows, bpi, images, anchors = sets[s]
            f.write("const char kImages%d[] =\n%s;\n\n" % (s, c_bytes(b"".join(images))))
            f.write("const int32_t kAnchors%d[] = {\n" % s)
            for i in range(0, len(anchors), 8):
                f.write("    " + " ".join("%d, %d," % a for a in anchors[i:i + 8]) + "\n")
            f.write("};\n\n")
        f.write("}  // namespace\n\nconst wkSymbolArt kChartSymbolArt[kChartSymbolSetCount] = {\n")
        for s in order:
            cols, rows, bpi, images, anchors = sets[s]
            f.write("    {%d, reinterpret_cast<const uint8_t*>(kImages%d), %d, %d, %d, %d, kAnchors%d},\n"
                    % (s, s, cols, rows, bpi, len(images), s))
        f.write("};\n")


def write_png(path, w, h, rows_rgb):
    raw = b"".join(b"\0" + bytes(r) for r in rows_rgb)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


PALETTE = [(0, 0, 0), (128, 0, 0), (180, 200, 109), (254, 220, 105), (0, 0, 255), (204, 0, 204), (130, 231, 238),
           (234, 234, 234), (150, 150, 150), (255, 51, 0), (34, 180, 34), (255, 255, 0), (0, 255, 255),
           (150, 81, 199), (222, 247, 252), (255, 255, 255)]


def preview_symbols(path, sets, scale=3):
    s = 20
    cols, rows, bpi, images, _ = sets[s]
    per = 16
    n = len(images)
    W, H = per * (cols + 2) * scale, ((n + per - 1) // per) * (rows + 2) * scale
    canvas = [[(222, 247, 252)] * W for _ in range(H)]
    rb = bpi // rows
    for i, img in enumerate(images):
        ox, oy = (i % per) * (cols + 2), (i // per) * (rows + 2)
        for y in range(rows):
            for x in range(cols):
                b = img[y * rb + (x >> 1)]
                c = (b >> 4) if x % 2 == 0 else (b & 15)
                if c == KEY:
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        canvas[(oy + rows - 1 - y) * scale + dy][(ox + x) * scale + dx] = PALETTE[c]
    write_png(path, W, H, [[v for px in row for v in px] for row in canvas])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out-dir", default=os.path.join(ROOT, "src/charts/raster/data"))
    ap.add_argument("--preview", default=None)
    args = ap.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    fonts = [build_font(spec) for spec in FONTS]
    write_fonts(os.path.join(args.out_dir, "chart_font_data.cpp"), fonts)
    write_patterns(os.path.join(args.out_dir, "chart_pattern_data.cpp"), set1_patterns(), set2_patterns(),
                   set3_patterns())
    sets = symbol_sets()
    write_symbols(os.path.join(args.out_dir, "chart_symbol_data.cpp"), sets)
    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        preview_symbols(os.path.join(args.preview, "set20.png"), sets)


if __name__ == "__main__":
    main()
