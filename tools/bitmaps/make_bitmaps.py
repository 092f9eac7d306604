#!/usr/bin/python3
"""Draws the unit's built-in images and writes them as C++ data.

The firmware carries about 170 small 8-bit images as constant data: fill
patterns, arrow marks, waypoint symbols, heading pointers, compass and
heading pictures, the images of the value controls, the message icons and
the map symbols. Their sizes, their places in the bitmap sets (set, column,
icon id) and which of them hold colour-scheme entries instead of palette
indices are fixed by the firmware; the pictures themselves are plain
geometric artwork drawn by this script (circles, polygons, strokes), so the
images belong to this project alone.

Each image is written as rows of characters, one character per pixel:
'.' is 255 (transparent), '0'..'9' and 'a'..'f' are the values 0..15 (palette
indices 0..15 of the standard colours, or scheme entries for schemed images).
src/graphics/builtin_bitmaps.h turns the rows into byte arrays at compile
time, so the images cost no start-up work and no heap.

Output: src/graphics/data/bitmap_data_<family>.cpp, one per family below. The
generated files are committed; the build does not run this script.

Usage: tools/bitmaps/make_bitmaps.py [--out-dir src/graphics/data] [--preview DIR]
(--preview also writes every image as a PNG with the standard palette, for
review). Re-run it after changing this file and commit the generated sources.
Needs only Debian's python3.
"""

import argparse
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

T = 255  # transparent

# The sixteen standard colours (palette indices 0..15).
BLACK, NAVY, GREEN_D, TEAL, MAROON, PURPLE, OLIVE, SILVER = 0, 1, 2, 3, 4, 5, 6, 7
GREY, BLUE, GREEN, CYAN, RED, MAGENTA, YELLOW, WHITE = 8, 9, 10, 11, 12, 13, 14, 15

PREVIEW_PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128),
    (128, 128, 0), (192, 192, 192), (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255),
    (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255),
]


# ---------------------------------------------------------------------------
# A small raster: pixel (x, y) covers [x, x+1) x [y, y+1); shapes are given
# in those continuous coordinates and a pixel is painted when at least half
# of its 4 x 4 sample points fall inside.

SAMPLES = [(i + 0.5) / 4.0 for i in range(4)]


class Canvas:
    def __init__(self, w, h, fill=T):
        self.w = w
        self.h = h
        self.p = [[fill] * w for _ in range(h)]

    def get(self, x, y):
        if 0 <= x < self.w and 0 <= y < self.h:
            return self.p[y][x]
        return T

    def set(self, x, y, v):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.p[y][x] = v

    def shape(self, inside, v, box=None):
        """Paints the pixels mostly covered by the region inside(x, y)."""
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        for y in range(max(0, int(math.floor(y0))), min(self.h, int(math.ceil(y1)) + 1)):
            for x in range(max(0, int(math.floor(x0))), min(self.w, int(math.ceil(x1)) + 1)):
                hits = 0
                for sy in SAMPLES:
                    for sx in SAMPLES:
                        if inside(x + sx, y + sy):
                            hits += 1
                if hits >= 8:
                    self.p[y][x] = v

    def rect(self, x0, y0, x1, y1, v):
        """Pixels x0..x1-1, y0..y1-1 (integer bounds)."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.p[y][x] = v

    def frame(self, x0, y0, x1, y1, v):
        """One-pixel border of the pixel box x0..x1-1, y0..y1-1."""
        self.rect(x0, y0, x1, y0 + 1, v)
        self.rect(x0, y1 - 1, x1, y1, v)
        self.rect(x0, y0, x0 + 1, y1, v)
        self.rect(x1 - 1, y0, x1, y1, v)

    def disc(self, cx, cy, r, v):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, v, (cx - r, cy - r, cx + r, cy + r))

    def ring(self, cx, cy, r_out, r_in, v):
        def inside(x, y):
            d = (x - cx) ** 2 + (y - cy) ** 2
            return r_in * r_in <= d <= r_out * r_out
        self.shape(inside, v, (cx - r_out, cy - r_out, cx + r_out, cy + r_out))

    def arc(self, cx, cy, r_out, r_in, a0, a1, v):
        """Band between two radii from angle a0 to a1 (degrees, clockwise from up)."""
        def inside(x, y):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if not (r_in * r_in <= d <= r_out * r_out):
                return False
            a = math.degrees(math.atan2(x - cx, cy - y)) % 360.0
            return (a0 <= a <= a1) if a0 <= a1 else (a >= a0 or a <= a1)
        self.shape(inside, v, (cx - r_out, cy - r_out, cx + r_out, cy + r_out))

    def poly(self, pts, v):
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self.shape(lambda x, y: point_in_polygon(x, y, pts), v, (min(xs), min(ys), max(xs), max(ys)))

    def stroke(self, x0, y0, x1, y1, width, v):
        """A straight stroke of the given width with square ends."""
        dx, dy = x1 - x0, y1 - y0
        n = math.hypot(dx, dy) or 1.0
        ox, oy = -dy / n * width / 2.0, dx / n * width / 2.0
        self.poly([(x0 + ox, y0 + oy), (x1 + ox, y1 + oy), (x1 - ox, y1 - oy), (x0 - ox, y0 - oy)], v)

    def outline(self, v, diagonal=False):
        """Rings every painted pixel with v on its transparent neighbours."""
        steps = [(1, 0), (-1, 0), (0, 1), (0, -1)]
        if diagonal:
            steps += [(1, 1), (1, -1), (-1, 1), (-1, -1)]
        marks = []
        for y in range(self.h):
            for x in range(self.w):
                if self.p[y][x] != T:
                    continue
                for dx, dy in steps:
                    n = self.get(x + dx, y + dy)
                    if n != T and n != v:
                        marks.append((x, y))
                        break
        for x, y in marks:
            self.p[y][x] = v

    def recolour(self, old, new):
        for row in self.p:
            for i, c in enumerate(row):
                if c == old:
                    row[i] = new


def point_in_polygon(x, y, pts):
    inside = False
    n = len(pts)
    j = n - 1
    for i in range(n):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y):
            cross = xi + (y - yi) * (xj - xi) / (yj - yi)
            if x < cross:
                inside = not inside
        j = i
    return inside


def rotate(pts, cx, cy, degrees):
    """Turns points clockwise (screen coordinates, y down) about (cx, cy)."""
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in pts]


def regular(cx, cy, r, n, start=0.0):
    """Vertices of a regular n-gon, the first at angle start (degrees clockwise from up)."""
    return [(cx + r * math.sin(math.radians(start + 360.0 * k / n)),
             cy - r * math.cos(math.radians(start + 360.0 * k / n))) for k in range(n)]


def star(cx, cy, r_out, r_in, n):
    pts = []
    for k in range(2 * n):
        r = r_out if k % 2 == 0 else r_in
        a = math.radians(180.0 * k / n)
        pts.append((cx + r * math.sin(a), cy - r * math.cos(a)))
    return pts


# ---------------------------------------------------------------------------
# Glyph-like marks drawn from strokes (for the message icons and a few symbols).

def mark_exclamation(c, cx, top, height, width, v):
    c.rect(int(cx - width / 2), int(top), int(cx + width / 2), int(top + height * 0.66), v)
    c.rect(int(cx - width / 2), int(top + height * 0.8), int(cx + width / 2), int(top + height), v)


def mark_info(c, cx, top, height, width, v):
    c.rect(int(cx - width / 2), int(top), int(cx + width / 2), int(top + height * 0.2), v)
    c.rect(int(cx - width / 2), int(top + height * 0.34), int(cx + width / 2), int(top + height), v)


def mark_question(c, cx, top, height, width, v):
    r = height * 0.25
    c.arc(cx, top + r, r, r - width, 270.0, 180.0, v)
    c.rect(int(cx - width / 2), int(top + 2 * r - width / 2), int(cx + width / 2), int(top + height * 0.7), v)
    c.rect(int(cx - width / 2), int(top + height * 0.82), int(cx + width / 2), int(top + height), v)


def mark_tick(c, x0, y0, s, width, v):
    """A tick in the box (x0, y0, s x s)."""
    c.stroke(x0 + 0.15 * s, y0 + 0.55 * s, x0 + 0.4 * s, y0 + 0.8 * s, width, v)
    c.stroke(x0 + 0.4 * s, y0 + 0.8 * s, x0 + 0.9 * s, y0 + 0.15 * s, width, v)


def mark_cross(c, x0, y0, s, width, v):
    c.stroke(x0, y0, x0 + s, y0 + s, width, v)
    c.stroke(x0 + s, y0, x0, y0 + s, width, v)


# ---------------------------------------------------------------------------
# Images. Each entry: (name, canvas, set, column, schemed, icon id), set -1
# for an image with no place, icon id 0 for none.

class Image:
    def __init__(self, name, canvas, bset, column, schemed=False, icon=0):
        self.name = name
        self.canvas = canvas
        self.bset = bset
        self.column = column
        self.schemed = schemed
        self.icon = icon


# ---- fill patterns and small arrow marks (schemed) -------------------------

def family_marks():
    out = []
    c = Canvas(2, 2)
    c.p = [[1, 3], [3, 1]]
    out.append(Image("Checkerboard", c, 0, 0, True))
    c = Canvas(4, 4)
    c.p = [[3, 2, 3, 2], [2, 2, 2, 2], [3, 2, 3, 2], [2, 2, 2, 2]]
    out.append(Image("Dither", c, 0, 1, True))

    for name, col, up in (("ArrowUpSmall", 20, True), ("ArrowDownSmall", 21, False)):
        c = Canvas(11, 6)
        pts = [(0.5, 5.5), (5.5, 0.5), (10.5, 5.5)] if up else [(0.5, 0.5), (5.5, 5.5), (10.5, 0.5)]
        c.poly(pts, 2)
        out.append(Image(name, c, 0, col, True))
    # 22 is the right-hand arrow (scroll bar and choice box right buttons, sub-menu mark), 23 the
    # left-hand one; 24 and 25 are the sub-menu mark in its focused and active looks.
    for name, col, left, v in (("ArrowRightSmall", 22, False, 2), ("ArrowLeftSmall", 23, True, 2),
                               ("ArrowRightSmallFocused", 24, False, 3), ("ArrowRightSmallDim", 25, False, 3)):
        c = Canvas(6, 11)
        pts = [(5.5, 0.5), (0.5, 5.5), (5.5, 10.5)] if left else [(0.5, 0.5), (5.5, 5.5), (0.5, 10.5)]
        c.poly(pts, v)
        if col == 24:  # the focused mark: a darker rim around the dim arrow
            c.poly(pts, 2)
            c.poly([(0.5, 2.5), (3.5, 5.5), (0.5, 8.5)], v)
        out.append(Image(name, c, 0, col, True))

    # Assorted marks 155..165.
    c = Canvas(24, 13)  # a double-headed horizontal arrow
    c.poly([(0.5, 6.5), (6.5, 0.5), (6.5, 4.5), (17.5, 4.5), (17.5, 0.5), (23.5, 6.5), (17.5, 12.5),
            (17.5, 8.5), (6.5, 8.5), (6.5, 12.5)], 2)
    out.append(Image("DoubleArrow", c, 0, 155, True))

    c = Canvas(39, 39)  # an eight-point star
    c.poly(star(19.5, 19.5, 19.0, 7.0, 8), YELLOW)
    c.disc(19.5, 19.5, 5.0, RED)
    c.outline(BLACK)
    out.append(Image("Star", c, 0, 156))

    c = Canvas(17, 10)  # an up-and-down double chevron
    c.poly([(0.5, 4.0), (8.5, 0.0), (16.5, 4.0)], 2)
    c.poly([(0.5, 6.0), (8.5, 10.0), (16.5, 6.0)], 2)
    out.append(Image("UpDownMark", c, 0, 157, True))

    # Four 14 x 14 arrows: up, right, down, left.
    base = [(7.0, 0.5), (13.5, 7.0), (9.5, 7.0), (9.5, 13.5), (4.5, 13.5), (4.5, 7.0), (0.5, 7.0)]
    for k, name in enumerate(("ArrowUp", "ArrowRight", "ArrowDown", "ArrowLeft")):
        c = Canvas(14, 14)
        c.poly(rotate(base, 7.0, 7.0, 90.0 * k), 2)
        out.append(Image(name, c, 0, 158 + k, True))

    for k, name in enumerate(("ChevronUp", "ChevronDown")):
        c = Canvas(10, 17)
        pts = [(0.5, 8.0), (5.0, 1.0), (9.5, 8.0), (9.5, 11.0), (5.0, 4.0), (0.5, 11.0)]
        if k == 1:
            pts = [(x, 17.0 - y) for x, y in pts]
        c.poly(pts, 2)
        c.poly([(x, y + 5.0) if k == 0 else (x, y - 5.0) for x, y in pts], 2)
        out.append(Image(name, c, 0, 162 + k, True))

    c = Canvas(29, 16)  # a tab with a pointer
    c.rect(0, 0, 29, 11, 3)
    c.frame(0, 0, 29, 11, 2)
    c.poly([(10.5, 10.5), (14.5, 15.5), (18.5, 10.5)], 2)
    out.append(Image("Tab", c, 0, 164, True))

    c = Canvas(15, 15)  # a target dot
    c.disc(7.5, 7.5, 7.0, WHITE)
    c.disc(7.5, 7.5, 5.0, RED)
    c.disc(7.5, 7.5, 2.0, WHITE)
    out.append(Image("TargetDot", c, 0, 165))

    c = Canvas(9, 3)  # a dash
    c.rect(0, 0, 9, 3, 2)
    c.rect(1, 1, 8, 2, 1)
    out.append(Image("Dash", c, 0, 175, True))

    c = Canvas(7, 8)  # a small padlock (no place in the sets)
    c.ring(3.5, 3.5, 3.0, 1.8, BLACK)
    c.rect(0, 4, 7, 8, OLIVE)
    c.rect(3, 5, 4, 7, BLACK)
    out.append(Image("Padlock", c, -1, -1))
    return out


# ---- images of the value controls ------------------------------------------

def family_controls():
    out = []

    def radio(dot):
        c = Canvas(15, 15)
        c.disc(7.5, 7.5, 7.4, 4)
        # lower right half of the ring lighter
        c.shape(lambda x, y: (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 7.4 ** 2 and x + y > 15.0, 3)
        c.disc(7.5, 7.5, 6.2, 2)
        c.shape(lambda x, y: (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 6.2 ** 2 and x + y > 15.0, 1)
        c.disc(7.5, 7.5, 5.0, 5)
        if dot:
            c.disc(7.5, 7.5, 2.6, 7)
        return c

    def check(cross):
        c = Canvas(15, 15)
        c.rect(0, 0, 15, 15, 5)
        c.rect(0, 0, 15, 1, 4)
        c.rect(0, 0, 1, 15, 4)
        c.rect(1, 1, 14, 2, 2)
        c.rect(1, 1, 2, 14, 2)
        c.rect(0, 14, 15, 15, 1)
        c.rect(14, 0, 15, 15, 1)
        c.rect(2, 13, 14, 14, 3)
        c.rect(13, 2, 14, 14, 3)
        if cross:
            mark_cross(c, 3.5, 3.5, 8.0, 1.6, 7)
        return c

    out.append(Image("RadioOff", radio(False), 0, 38, True))
    out.append(Image("RadioOn", radio(True), 0, 39, True))
    out.append(Image("CheckOff", check(False), 0, 40, True))
    out.append(Image("CheckOn", check(True), 0, 41, True))

    for name, col, plus in (("TreeCollapsed", 48, True), ("TreeExpanded", 49, False)):
        c = Canvas(16, 16)
        c.rect(2, 2, 14, 14, WHITE)
        c.frame(2, 2, 14, 14, NAVY)
        c.rect(5, 7, 11, 9, NAVY)
        if plus:
            c.rect(7, 5, 9, 11, NAVY)
        out.append(Image(name, c, 0, col))

    c = Canvas(21, 21)
    mark_tick(c, 1.0, 1.0, 19.0, 3.0, MAROON)
    c.outline(WHITE, diagonal=True)
    out.append(Image("TickMark", c, 0, 50))

    def box():
        c = Canvas(21, 21)
        c.rect(2, 4, 17, 19, WHITE)
        c.frame(2, 4, 17, 19, WHITE)
        c.frame(3, 5, 16, 18, NAVY)
        return c

    out.append(Image("TickBoxEmpty", box(), 0, 51))
    c = box()
    c.stroke(5.0, 11.0, 9.0, 15.0, 3.0, MAROON)
    c.stroke(9.0, 15.0, 19.5, 1.0, 3.0, MAROON)
    out.append(Image("TickBoxTicked", c, 0, 52))

    for name, col, up in (("SpinUp", 57, True), ("SpinDown", 58, False)):
        c = Canvas(17, 9)
        pts = [(0.5, 8.5), (8.5, 0.5), (16.5, 8.5)] if up else [(0.5, 0.5), (8.5, 8.5), (16.5, 0.5)]
        c.poly(pts, NAVY)
        out.append(Image(name, c, 0, col))

    def thumb(face):
        c = Canvas(11, 19)
        pts = [(0.0, 0.0), (11.0, 0.0), (11.0, 13.0), (5.5, 19.0), (0.0, 13.0)]
        c.poly(pts, 1)
        c.poly([(1.0, 1.0), (10.0, 1.0), (10.0, 12.6), (5.5, 17.6), (1.0, 12.6)], 4)
        c.poly([(2.0, 2.0), (9.0, 2.0), (9.0, 12.2), (5.5, 16.2), (2.0, 12.2)], 2)
        c.poly([(3.0, 3.0), (8.0, 3.0), (8.0, 11.8), (5.5, 14.6), (3.0, 11.8)], face)
        return c

    out.append(Image("SliderThumb", thumb(6), 0, 66, True))
    out.append(Image("SliderThumbActive", thumb(10), 0, 67, True))
    c = Canvas(5, 3)
    c.p = [[T, T, 7, T, T], [T, 7, 7, 7, T], [7, 7, 7, 7, 7]]
    out.append(Image("SliderTick", c, 0, 68, True))
    return out


# ---- message icons 69..72 ----------------------------------------------------

def family_messages():
    out = []
    c = Canvas(43, 43)  # fatal error: a red octagon with an exclamation mark
    c.poly(regular(21.5, 21.5, 21.0, 8, 22.5), RED)
    c.outline(BLACK)
    mark_exclamation(c, 21.5, 9.0, 25.0, 5.0, WHITE)
    out.append(Image("MessageFatal", c, 0, 69))

    c = Canvas(43, 43)  # notice: a blue disc with an "i"
    c.disc(21.5, 21.5, 20.5, BLUE)
    c.outline(BLACK)
    mark_info(c, 21.5, 9.0, 25.0, 5.0, WHITE)
    out.append(Image("MessageNotice", c, 0, 70))

    c = Canvas(43, 43)  # error: a yellow triangle with an exclamation mark
    c.poly([(21.5, 1.5), (42.0, 40.5), (1.0, 40.5)], YELLOW)
    c.outline(BLACK)
    mark_exclamation(c, 21.5, 14.0, 22.0, 4.0, BLACK)
    out.append(Image("MessageError", c, 0, 71))

    c = Canvas(43, 43)  # question: a green disc with a question mark
    c.disc(21.5, 21.5, 20.5, GREEN_D)
    c.outline(BLACK)
    mark_question(c, 21.5, 8.0, 27.0, 4.0, WHITE)
    out.append(Image("MessageQuestion", c, 0, 72))
    return out


# ---- symbols: waypoints (25 x 25, 21 x 21) and map symbols -------------------

def draw_symbol(c, kind, colour):
    """One of eleven neutral symbol shapes, centred, in colour with a black rim."""
    w, h = c.w, c.h
    cx, cy = w / 2.0, h / 2.0
    r = min(w, h) / 2.0 - 1.5
    if kind == 0:      # disc
        c.disc(cx, cy, r * 0.8, colour)
    elif kind == 1:    # ring
        c.ring(cx, cy, r * 0.85, r * 0.5, colour)
    elif kind == 2:    # square
        c.poly([(cx - r * 0.7, cy - r * 0.7), (cx + r * 0.7, cy - r * 0.7), (cx + r * 0.7, cy + r * 0.7),
                (cx - r * 0.7, cy + r * 0.7)], colour)
    elif kind == 3:    # triangle
        c.poly(regular(cx, cy + r * 0.15, r * 0.95, 3), colour)
    elif kind == 4:    # diamond
        c.poly(regular(cx, cy, r * 0.95, 4), colour)
    elif kind == 5:    # plus
        c.stroke(cx, cy - r * 0.9, cx, cy + r * 0.9, r * 0.5, colour)
        c.stroke(cx - r * 0.9, cy, cx + r * 0.9, cy, r * 0.5, colour)
    elif kind == 6:    # saltire
        c.stroke(cx - r * 0.7, cy - r * 0.7, cx + r * 0.7, cy + r * 0.7, r * 0.45, colour)
        c.stroke(cx + r * 0.7, cy - r * 0.7, cx - r * 0.7, cy + r * 0.7, r * 0.45, colour)
    elif kind == 7:    # five-point star
        c.poly(star(cx, cy + r * 0.05, r * 0.98, r * 0.42, 5), colour)
    elif kind == 8:    # flag on a pole
        c.stroke(cx - r * 0.6, cy - r * 0.9, cx - r * 0.6, cy + r * 0.95, max(1.5, r * 0.18), BLACK)
        c.poly([(cx - r * 0.5, cy - r * 0.9), (cx + r * 0.85, cy - r * 0.45), (cx - r * 0.5, cy + r * 0.05)],
               colour)
    elif kind == 9:    # hexagon
        c.poly(regular(cx, cy, r * 0.9, 6, 30.0), colour)
    elif kind == 10:   # pin: a disc on a point
        c.poly([(cx - r * 0.55, cy - r * 0.15), (cx, cy + r * 0.98), (cx + r * 0.55, cy - r * 0.15)], colour)
        c.disc(cx, cy - r * 0.35, r * 0.6, colour)
        c.disc(cx, cy - r * 0.35, r * 0.2, WHITE)
    c.outline(BLACK)


def family_waypoints():
    out = []
    colours = (RED, GREEN, BLUE, YELLOW)
    for n in range(44):
        c = Canvas(25, 25)
        draw_symbol(c, n % 11, colours[n // 11])
        out.append(Image("Waypoint%02d" % n, c, 0, 76 + n, False, 10000 + n))
    colours = (MAGENTA, CYAN, WHITE)
    for n in range(21):
        c = Canvas(21, 21)
        draw_symbol(c, n % 7 if n % 7 < 5 else n % 7 + 2, colours[n // 7])
        out.append(Image("SmallWaypoint%02d" % n, c, 0, 224 + n, False, 10062 + n))
    return out


def banded_buoy(c, bands, upright, top):
    """An 18 x 27 buoy whose body is painted in bands (top to bottom, or
    left to right when upright), with a top mark in the first colour."""
    body = [(3.0, 26.0), (15.0, 26.0), (12.0, 11.0), (6.0, 11.0)]
    n = len(bands)
    for i, colour in enumerate(bands):
        if upright:
            x0, x1 = 3.0 + 12.0 * i / n, 3.0 + 12.0 * (i + 1) / n
            c.shape(lambda x, y, x0=x0, x1=x1: x0 <= x < x1 and point_in_polygon(x, y, body), colour)
        else:
            y0, y1 = 11.0 + 15.0 * i / n, 11.0 + 15.0 * (i + 1) / n
            c.shape(lambda x, y, y0=y0, y1=y1: y0 <= y < y1 and point_in_polygon(x, y, body), colour)
    c.rect(8, 7, 10, 11, GREY)
    first = bands[0]
    if top == "disc":
        c.disc(9.0, 3.5, 3.2, first)
    elif top == "two discs":
        c.disc(9.0, 2.3, 2.2, first)
        c.disc(9.0, 6.5, 2.2, first)
    elif top == "cone":
        c.poly([(9.0, 0.5), (13.0, 6.5), (5.0, 6.5)], first)
    elif top == "cones":
        c.poly([(9.0, 0.3), (12.0, 3.3), (6.0, 3.3)], first)
        c.poly([(6.0, 3.7), (12.0, 3.7), (9.0, 6.8)], first)
    else:  # cross
        c.stroke(5.5, 1.0, 12.5, 6.5, 1.8, first)
        c.stroke(12.5, 1.0, 5.5, 6.5, 1.8, first)
    c.outline(WHITE if BLACK in bands else BLACK)


def family_map_symbols():
    """The 27 symbols of bitmap set 2, columns 0..26, in this size order."""
    out = []

    def add(c):
        out.append(Image("MapSymbol%02d" % len(out), c, 2, len(out)))

    c = Canvas(25, 25)  # generic point
    c.disc(12.5, 12.5, 6.0, RED)
    c.ring(12.5, 12.5, 11.5, 9.5, RED)
    c.outline(BLACK)
    add(c)
    for rising in (True, False):  # two 34 x 35 height gauges
        c = Canvas(34, 35)
        c.rect(4, 2, 12, 33, WHITE)
        c.frame(4, 2, 12, 33, BLACK)
        for k in range(1, 6):
            c.rect(12, 2 + 5 * k, 15, 3 + 5 * k, BLACK)
        pts = [(24.5, 4.0), (32.0, 14.0), (27.0, 14.0), (27.0, 31.0), (22.0, 31.0), (22.0, 14.0), (17.0, 14.0)]
        if not rising:
            pts = [(x, 35.0 - y) for x, y in pts]
        c.poly(pts, BLUE if rising else RED)
        c.outline(BLACK)
        add(c)
    # Seven 18 x 27 banded buoys (columns 3..9), in the order of the
    # two- and three-colour codes the chart descriptions name: red-white
    # (upright stripes: safe water), black-red-black (isolated danger),
    # yellow-black, yellow-red, black-yellow-black, black-yellow and
    # black-white (bands top to bottom).
    for bands, upright, top in (((RED, WHITE), True, "disc"), ((BLACK, RED, BLACK), False, "two discs"),
                                ((YELLOW, BLACK), False, "cone"), ((YELLOW, RED), False, "cross"),
                                ((BLACK, YELLOW, BLACK), False, "cones"), ((BLACK, YELLOW), False, "cone"),
                                ((BLACK, WHITE), False, "disc")):
        c = Canvas(18, 27)
        banded_buoy(c, bands, upright, top)
        add(c)
    # Five 13 x 19 buoys of one colour (columns 10..14): black (and any
    # colour without art of its own), yellow (special marks), green, orange
    # (red and yellow dots side by side read as orange) and red.
    for colour in (BLACK, YELLOW, GREEN, "orange", RED):
        c = Canvas(13, 19)
        body = [(2.0, 18.5), (11.0, 18.5), (9.0, 8.0), (4.0, 8.0)]
        if colour == "orange":
            c.poly(body, RED)
            c.poly(regular(6.5, 4.0, 3.6, 4), RED)
            c.shape(lambda x, y: (int(x) + int(y)) % 2 == 0 and (point_in_polygon(x, y, body) or
                    abs(x - 6.5) + abs(y - 4.0) <= 3.6), YELLOW)
        else:
            c.poly(body, colour)
            c.poly(regular(6.5, 4.0, 3.6, 4), colour)
        c.rect(6, 7, 7, 8, GREY)
        c.outline(BLACK if colour != BLACK else WHITE)
        add(c)
    c = Canvas(16, 26)  # a danger mark: a red diamond with "!" on a post
    c.rect(7, 14, 9, 26, GREY)
    c.poly(regular(8.0, 8.0, 7.5, 4), RED)
    mark_exclamation(c, 8.0, 3.0, 10.0, 2.0, WHITE)
    c.outline(BLACK)
    add(c)
    c = Canvas(22, 19)  # a mooring buoy: a white barrel with its ring
    c.poly([(2.0, 9.0), (20.0, 9.0), (18.0, 17.5), (4.0, 17.5)], WHITE)
    c.rect(3, 12, 19, 14, NAVY)
    c.ring(11.0, 5.0, 4.5, 2.5, BLACK)
    c.outline(BLACK)
    add(c)
    c = Canvas(7, 7)  # a dot
    c.disc(3.5, 3.5, 3.2, NAVY)
    add(c)
    c = Canvas(28, 28)  # a radar beacon: a ring round a dot
    c.ring(14.0, 14.0, 13.5, 11.0, PURPLE)
    c.disc(14.0, 14.0, 3.0, PURPLE)
    add(c)
    c = Canvas(13, 24)  # a radio light: a mast with a red light and waves
    c.rect(5, 8, 8, 24, BLACK)
    c.disc(6.5, 5.0, 3.5, RED)
    c.arc(6.5, 5.0, 6.5, 5.5, 30.0, 110.0, PURPLE)
    c.arc(6.5, 5.0, 6.5, 5.5, 250.0, 330.0, PURPLE)
    c.outline(WHITE)
    add(c)
    # Five 18 x 18 lights (columns 20..24): a flare from the light's foot,
    # white, green, red, yellow, and magenta for any other colour.
    for colour in (WHITE, GREEN, RED, YELLOW, MAGENTA):
        c = Canvas(18, 18)
        c.disc(11.0, 7.0, 5.5, colour)
        c.poly([(2.0, 16.0), (7.0, 3.5), (15.5, 10.5)], colour)
        c.disc(3.0, 15.0, 1.8, BLACK)
        c.outline(BLACK)
        add(c)
    c = Canvas(17, 20)  # height station: a post with a "T"
    c.rect(1, 1, 16, 19, WHITE)
    c.frame(1, 1, 16, 19, BLUE)
    c.rect(4, 4, 13, 7, BLUE)
    c.rect(7, 4, 10, 16, BLUE)
    add(c)
    c = Canvas(17, 20)  # flow station: a box with an arrow
    c.rect(1, 1, 16, 19, WHITE)
    c.frame(1, 1, 16, 19, RED)
    c.poly([(8.5, 3.0), (13.5, 9.0), (10.0, 9.0), (10.0, 17.0), (7.0, 17.0), (7.0, 9.0), (3.5, 9.0)], RED)
    add(c)
    assert len(out) == 27
    return out


# ---- pointers, arrows and headings ---------------------------------------------

def family_pointers():
    out = []
    c = Canvas(31, 31)  # a chevron arrow pointing up
    c.poly([(15.5, 1.0), (28.0, 29.0), (15.5, 21.0), (3.0, 29.0)], BLACK)
    c.poly([(15.5, 5.5), (25.0, 26.5), (15.5, 19.0), (6.0, 26.5)], RED)
    out.append(Image("PositionArrow", c, 0, 123))
    needle = [(15.5, 1.0), (20.5, 15.5), (15.5, 13.0), (10.5, 15.5)]
    tail = [(13.5, 15.5), (17.5, 15.5), (17.5, 29.0), (13.5, 29.0)]
    for k in range(16):
        c = Canvas(31, 31)
        c.poly(rotate(tail, 15.5, 15.5, 22.5 * k), GREY)
        c.poly(rotate(needle, 15.5, 15.5, 22.5 * k), RED)
        c.outline(BLACK)
        out.append(Image("Pointer%02d" % k, c, 0, 139 + k))

    # Three 24 x 32 markers.
    for k, colour in enumerate((RED, GREEN, BLUE)):
        c = Canvas(24, 32)
        c.poly([(6.0, 16.0), (12.0, 31.0), (18.0, 16.0)], colour)
        c.disc(12.0, 11.0, 10.0, colour)
        c.disc(12.0, 11.0, 4.0, WHITE)
        c.outline(BLACK)
        out.append(Image("Marker%d" % k, c, 0, 73 + k))

    c = Canvas(23, 23)  # cross-hair
    c.ring(11.5, 11.5, 9.5, 7.5, BLACK)
    c.rect(11, 0, 12, 23, BLACK)
    c.rect(0, 11, 23, 12, BLACK)
    c.rect(10, 10, 13, 13, T)
    out.append(Image("CrossHair", c, 0, 120))
    c = Canvas(23, 23)  # a hull seen from above
    c.poly([(11.5, 0.5), (18.0, 8.0), (17.0, 22.0), (6.0, 22.0), (5.0, 8.0)], WHITE)
    c.rect(9, 10, 14, 16, NAVY)
    c.outline(BLACK)
    out.append(Image("Hull", c, 0, 121))
    c = Canvas(22, 22)  # square target
    c.frame(1, 1, 21, 21, BLACK)
    c.frame(2, 2, 20, 20, YELLOW)
    c.frame(3, 3, 19, 19, BLACK)
    c.rect(9, 9, 13, 13, BLACK)
    out.append(Image("SquareTarget", c, 0, 122))

    c = Canvas(99, 99)  # compass card
    c.disc(49.5, 49.5, 48.5, WHITE)
    c.ring(49.5, 49.5, 48.5, 46.5, BLACK)
    for k in range(36):
        a = math.radians(10.0 * k)
        r0 = 40.0 if k % 9 else 36.0
        c.stroke(49.5 + r0 * math.sin(a), 49.5 - r0 * math.cos(a), 49.5 + 46.0 * math.sin(a),
                 49.5 - 46.0 * math.cos(a), 1.2, BLACK)
    c.poly(star(49.5, 49.5, 34.0, 9.0, 4), NAVY)
    c.poly([(49.5, 15.5), (58.5, 49.5), (40.5, 49.5)], RED)
    c.disc(49.5, 49.5, 4.0, BLACK)
    out.append(Image("CompassCard", c, 0, 166))

    hull = [(31.0, 6.0), (39.0, 18.0), (39.0, 52.0), (23.0, 52.0), (23.0, 18.0)]
    for k in range(8):  # a hull turned k x 45 degrees on a disc
        c = Canvas(62, 62)
        c.disc(31.0, 31.0, 30.0, SILVER)
        c.ring(31.0, 31.0, 30.0, 28.5, GREY)
        c.poly(rotate(hull, 31.0, 31.0, 45.0 * k), WHITE)
        c.poly(rotate([(31.0, 10.0), (35.0, 18.0), (27.0, 18.0)], 31.0, 31.0, 45.0 * k), RED)
        c.outline(BLACK)
        out.append(Image("Heading%d" % k, c, 0, 167 + k))
    return out


# ---- 16 x 16 file and card icons ----------------------------------------------

def family_files():
    out = []
    c = Canvas(16, 16)  # folder
    c.rect(1, 3, 7, 5, OLIVE)
    c.rect(1, 5, 15, 14, YELLOW)
    c.frame(1, 5, 15, 14, OLIVE)
    out.append(Image("Folder", c, 0, 392))
    c = Canvas(16, 16)  # open folder
    c.rect(1, 3, 7, 5, OLIVE)
    c.rect(1, 5, 14, 14, OLIVE)
    c.poly([(3.0, 8.0), (16.0, 8.0), (14.0, 14.0), (1.0, 14.0)], YELLOW)
    out.append(Image("FolderOpen", c, 0, 393))
    c = Canvas(16, 16)  # page
    c.poly([(3.0, 1.0), (10.0, 1.0), (13.0, 4.0), (13.0, 15.0), (3.0, 15.0)], WHITE)
    for y in (5, 8, 11):
        c.rect(5, y, 11, y + 1, GREY)
    c.outline(BLACK)
    out.append(Image("Page", c, 0, 398))
    c = Canvas(16, 16)  # memory card
    c.poly([(3.0, 1.0), (10.0, 1.0), (13.0, 4.0), (13.0, 15.0), (3.0, 15.0)], NAVY)
    for x in (5, 7, 9):
        c.rect(x, 2, x + 1, 5, YELLOW)
    c.outline(BLACK)
    out.append(Image("Card", c, 0, 399))
    c = Canvas(16, 16)  # up one level
    c.poly([(8.0, 1.0), (14.5, 8.0), (10.5, 8.0), (10.5, 15.0), (5.5, 15.0), (5.5, 8.0), (1.5, 8.0)], GREEN_D)
    out.append(Image("LevelUp", c, 0, 404))
    c = Canvas(16, 16)  # cross
    mark_cross(c, 2.5, 2.5, 11.0, 2.5, RED)
    out.append(Image("Cross", c, 0, 405))
    return out


FAMILIES = [
    ("marks", "fill patterns, arrow marks and assorted marks", family_marks),
    ("controls", "images of the value controls", family_controls),
    ("messages", "message icons", family_messages),
    ("waypoints", "waypoint symbols", family_waypoints),
    ("map_symbols", "map symbols of bitmap set 2", family_map_symbols),
    ("pointers", "pointers, markers, compass and heading pictures", family_pointers),
    ("files", "file and card icons", family_files),
]

CHARS = "0123456789abcdef"


def encode_row(row, schemed):
    s = []
    for v in row:
        if v == T:
            s.append(".")
        elif 0 <= v < 16:
            s.append(CHARS[v])
        else:
            raise ValueError("pixel value %r" % v)
    return "".join(s)


def camel(name):
    return "".join(part[:1].upper() + part[1:] for part in name.split("_"))


def write_family(out_dir, key, title, images):
    lines = [
        "// Built-in images: %s. Generated by tools/bitmaps/make_bitmaps.py; do not edit." % title,
        "// One character per pixel: '.' transparent, '0'..'f' the values 0..15.",
        '#include "graphics/builtin_bitmaps.h"',
        "",
        "namespace {",
        "",
    ]
    for im in images:
        c = im.canvas
        lines.append("constexpr auto k%s = BuiltinArt<%d, %d>(" % (im.name, c.w, c.h))
        for y, row in enumerate(c.p):
            end = ");" if y == c.h - 1 else ""
            lines.append('    "%s"%s' % (encode_row(row, im.schemed), end))
        lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    table = "kBuiltin%s" % camel(key)
    lines.append("extern const tBuiltinImage %s[] = {" % table)
    for im in images:
        c = im.canvas
        lines.append("    {%d, %d, k%s.data(), %d, %d, %s, %d},  // %s" %
                     (c.w, c.h, im.name, im.bset, im.column, "true" if im.schemed else "false", im.icon, im.name))
    lines.append("};")
    lines.append("extern const int32_t %sCount = %d;" % (table, len(images)))
    lines.append("")
    path = os.path.join(out_dir, "bitmap_data_%s.cpp" % key)
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return path


def write_png(path, canvas):
    """8-bit palette PNG; transparent pixels as magenta."""
    palette = PREVIEW_PALETTE + [(255, 0, 255)] * (256 - 16)
    raw = b"".join(b"\x00" + bytes(row) for row in canvas.p)

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_sheet(path, images, scale=3):
    """All images of a list side by side on a grey sheet, enlarged."""
    pad = 4
    width = sum(im.canvas.w * scale + pad for im in images) + pad
    height = max(im.canvas.h for im in images) * scale + 2 * pad
    sheet = Canvas(min(width, 1600), 0)
    rows = []
    x = pad
    line = []
    for im in images:
        if x + im.canvas.w * scale + pad > sheet.w and line:
            rows.append(line)
            line = []
            x = pad
        line.append(im)
        x += im.canvas.w * scale + pad
    rows.append(line)
    total_h = sum(max(im.canvas.h for im in r) * scale + pad for r in rows) + pad
    sheet = Canvas(sheet.w, total_h, SILVER)
    y = pad
    for r in rows:
        x = pad
        for im in r:
            for yy in range(im.canvas.h * scale):
                for xx in range(im.canvas.w * scale):
                    v = im.canvas.p[yy // scale][xx // scale]
                    sheet.set(x + xx, y + yy, 13 if v == T else v)
            x += im.canvas.w * scale + pad
        y += max(im.canvas.h for im in r) * scale + pad
    write_png(path, sheet)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out-dir", default=os.path.join(ROOT, "src", "graphics", "data"))
    ap.add_argument("--preview", default=None, help="write preview PNGs into this folder")
    args = ap.parse_args()

    seen = set()
    for key, title, make in FAMILIES:
        images = make()
        for im in images:
            place = (im.bset, im.column)
            if im.bset >= 0:
                assert place not in seen, place
                seen.add(place)
        path = write_family(args.out_dir, key, title, images)
        print("wrote", os.path.relpath(path, ROOT), len(images), "images")
        if args.preview:
            os.makedirs(args.preview, exist_ok=True)
            write_sheet(os.path.join(args.preview, key + ".png"), images)


if __name__ == "__main__":
    main()
