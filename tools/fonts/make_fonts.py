#!/usr/bin/python3
"""Renders the unit's bitmap fonts from DejaVu and writes them as C++ data.

The screen fonts are bitmap fonts with fixed metrics (line height, leading,
spacing, descent, capital height, a 2-pixel outline border, optional 45-degree
glyph images). This tool renders every glyph of every font slot from the
DejaVu fonts of Debian's fonts-dejavu-core package with FreeType, fits it into
the slot's line box, adds the outline ring and writes one source file per
slot, src/graphics/data/font_data_NN.cpp. The generated files are committed, so the
build itself needs neither FreeType nor the fonts. The 5-pixel fonts (slots
31 and 32, the same glyphs, 32 with three more) are drawn by hand below: no
outline font is legible at that size.

Glyph pixels are stored 2 bits each (0 transparent, 1 outline ring, 2 body),
three pixels to a character of a base-64 string; src/graphics/font_table.cpp
unpacks them into the 255/253/254 byte images the drawing code uses.

DejaVu's licence is in tools/fonts/LICENSE-DejaVu.txt.

Needs: apt-get install fonts-dejavu-core python3-freetype (Debian's python3,
/usr/bin/python3).

Usage: tools/fonts/make_fonts.py [--out-dir src/graphics/data] [--preview DIR]
Re-run it after changing this file and commit the generated sources.
"""

import argparse
import math
import os
import struct
import zlib

try:
    import freetype
except ImportError:  # tools/lang reads the character tables below without FreeType
    freetype = None

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FONT_DIR = "/usr/share/fonts/truetype/dejavu/"
OUTLINE = 2

SANS = "DejaVuSans.ttf"
SANS_BOLD = "DejaVuSans-Bold.ttf"
COND_BOLD = "DejaVuSansCondensed-Bold.ttf"

# ---------------------------------------------------------------------------
# Character sets. Page 0 codes are ISO 8859-1. Page 1 is the Cyrillic page:
# the 33 letters of the Russian alphabet, in alphabetical order, sit on the
# codes of the Latin letters A..Z / a..z and then on seven further codes, so
# that the string collation (page-1 letters by their Latin code order) sorts
# them alphabetically.

CYRILLIC_CAPITAL_CODES = list(range(65, 91)) + [33, 64, 35, 36, 37, 94, 38]
CYRILLIC_SMALL_CODES = list(range(97, 123)) + [49, 50, 51, 52, 53, 54, 55]
CYRILLIC_CAPITALS = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
CYRILLIC_SMALLS = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
PAGE1_UNICODE = {32: 0x20}
for _code, _ch in zip(CYRILLIC_CAPITAL_CODES, CYRILLIC_CAPITALS):
    PAGE1_UNICODE[_code] = ord(_ch)
for _code, _ch in zip(CYRILLIC_SMALL_CODES, CYRILLIC_SMALLS):
    PAGE1_UNICODE[_code] = ord(_ch)

# The nine Czech letters with a caron or ring that ISO 8859-1 lacks live on
# page 1 too, small and capital, on their ISO 8859-2 codes (free on this page),
# so Czech names keep every letter within the two pages a font has.
CZECH_PAGE1 = {0xE8: "č", 0xEF: "ď", 0xEC: "ě", 0xF2: "ň", 0xF8: "ř", 0xB9: "š", 0xBB: "ť", 0xF9: "ů", 0xBE: "ž",
               0xC8: "Č", 0xCF: "Ď", 0xCC: "Ě", 0xD2: "Ň", 0xD8: "Ř", 0xA9: "Š", 0xAB: "Ť", 0xD9: "Ů", 0xAE: "Ž"}
for _code, _ch in CZECH_PAGE1.items():
    PAGE1_UNICODE[_code] = ord(_ch)


def codes(text):
    return [ord(c) for c in text]


DIGITS = codes("0123456789")
CAPITALS = list(range(65, 91))
SMALLS = list(range(97, 123))
LATIN1_CAPITALS = [c for c in range(192, 222) if c != 215]

# The degree sign of bearings, positions and temperatures ("48°",
# "N 55° 41.516'", "56.8°F"): every font that may show one of them
# carries it.
DEGREE_SIGN = [176]
TEXT_PAGE0 = list(range(32, 127)) + DEGREE_SIGN + list(range(192, 256))
TEXT_PAGE0_WIDE = sorted(TEXT_PAGE0 + [161, 191])
TEXT_PAGE1 = [32] + CYRILLIC_CAPITAL_CODES + CYRILLIC_SMALL_CODES + sorted(CZECH_PAGE1)
# The name fields' font also carries the inverted exclamation mark of the
# Spanish alphabet's tail.
NAME_PAGE0 = sorted(TEXT_PAGE0 + [161])
REDUCED_BASE = [32] + DIGITS + CAPITALS + LATIN1_CAPITALS
REDUCED_PAGE1 = [32] + CYRILLIC_CAPITAL_CODES
# Fonts that show data values (the data boxes' value and position fonts and
# the large numeric fonts) carry every printable ASCII character: a value
# text may hold any sign its formatter writes ("3.74", "100%", "-1,5", units).
VALUE_ASCII = list(range(32, 127))
# ... and the degree sign of a bearing, position or temperature value.
VALUE_PAGE0 = VALUE_ASCII + DEGREE_SIGN


def charset(*parts):
    out = set()
    for p in parts:
        out.update(p)
    return sorted(out)


# slot: (height, leading, spacing, descent, size, diagonal spacing (0 = no
#        diagonal set), face, page-0 codes, page-1 codes)
FONTS = {
    2: (11, 1, 1, 2, 7, 1, SANS, TEXT_PAGE0, TEXT_PAGE1),
    3: (13, 1, 1, 3, 8, 0, SANS, TEXT_PAGE0, TEXT_PAGE1),
    4: (16, 2, 2, 3, 10, 0, SANS, TEXT_PAGE0, TEXT_PAGE1),
    5: (18, 2, 2, 3, 12, 0, SANS, TEXT_PAGE0, TEXT_PAGE1),
    8: (12, 1, 1, 3, 7, 0, SANS_BOLD, TEXT_PAGE0, TEXT_PAGE1),
    9: (13, 1, 1, 3, 8, 1, SANS_BOLD, TEXT_PAGE0, TEXT_PAGE1),
    10: (16, 2, 1, 3, 10, 1, SANS_BOLD, TEXT_PAGE0_WIDE, TEXT_PAGE1),
    11: (18, 2, 2, 3, 12, 2, SANS_BOLD, TEXT_PAGE0_WIDE, TEXT_PAGE1),
    12: (23, 2, 2, 4, 15, 0, SANS_BOLD, NAME_PAGE0, TEXT_PAGE1),
    13: (23, 2, 2, 4, 15, 2, SANS_BOLD, TEXT_PAGE0, TEXT_PAGE1),
    18: (13, 1, 1, 3, 8, 0, COND_BOLD, charset(REDUCED_BASE, VALUE_PAGE0), REDUCED_PAGE1),
    19: (16, 2, 1, 3, 10, 0, COND_BOLD, charset(REDUCED_BASE, VALUE_PAGE0), REDUCED_PAGE1),
    20: (18, 2, 2, 3, 12, 0, COND_BOLD, charset(REDUCED_BASE, VALUE_PAGE0), REDUCED_PAGE1),
    21: (23, 2, 2, 4, 15, 0, COND_BOLD, charset(REDUCED_BASE, VALUE_PAGE0), REDUCED_PAGE1),
    22: (22, 2, 2, 0, 22, 0, COND_BOLD, VALUE_PAGE0, []),
    23: (29, 2, 3, 0, 29, 0, COND_BOLD, VALUE_PAGE0, []),
    24: (38, 5, 2, 0, 35, 0, COND_BOLD, VALUE_PAGE0, []),
    25: (47, 5, 2, 0, 47, 0, COND_BOLD, VALUE_PAGE0, []),
    26: (70, 5, 3, 0, 70, 0, COND_BOLD, VALUE_PAGE0, []),
    27: (126, 5, 3, 0, 126, 0, COND_BOLD, VALUE_PAGE0, []),
    # The reduced value font of bearings and positions also carries their
    # signs: degree, minute and second marks, comma, slash and colon.
    29: (23, 2, 2, 4, 15, 0, COND_BOLD, charset(REDUCED_BASE, codes("-.'\",/:"), DEGREE_SIGN), REDUCED_PAGE1),
    31: (5, 1, 1, 0, 5, 0, None, list(range(32, 91)), []),
    32: (5, 1, 1, 0, 5, 0, None, list(range(32, 94)), []),
    33: (12, 1, 1, 3, 7, 0, SANS_BOLD, charset([32], DIGITS, CAPITALS, codes("-.:")), []),
}

# ---------------------------------------------------------------------------
# The 5-pixel fonts, drawn by hand: 5 rows per glyph, '#' = body.

TINY = {
    " ": ["..", "..", "..", "..", ".."],
    "!": ["#", "#", "#", ".", "#"],
    '"': ["#.#", "#.#", "...", "...", "..."],
    "#": [".#.#.", "#####", ".#.#.", "#####", ".#.#."],
    "$": [".##", "##.", ".#.", ".##", "##."],
    "%": ["#.#", "..#", ".#.", "#..", "#.#"],
    "&": [".#.", "#.#", ".#.", "#.#", ".##"],
    "'": ["#", "#", ".", ".", "."],
    "(": [".#", "#.", "#.", "#.", ".#"],
    ")": ["#.", ".#", ".#", ".#", "#."],
    "*": ["...", "#.#", ".#.", "#.#", "..."],
    "+": ["...", ".#.", "###", ".#.", "..."],
    ",": ["..", "..", "..", ".#", "#."],
    "-": ["...", "...", "###", "...", "..."],
    ".": [".", ".", ".", ".", "#"],
    "/": ["..#", "..#", ".#.", "#..", "#.."],
    "0": ["###", "#.#", "#.#", "#.#", "###"],
    "1": [".#", "##", ".#", ".#", ".#"],
    "2": ["###", "..#", "###", "#..", "###"],
    "3": ["###", "..#", ".##", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"],
    "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"],
    "7": ["###", "..#", ".#.", ".#.", ".#."],
    "8": ["###", "#.#", "###", "#.#", "###"],
    "9": ["###", "#.#", "###", "..#", "###"],
    ":": [".", "#", ".", "#", "."],
    ";": ["..", ".#", "..", ".#", "#."],
    "<": ["..#", ".#.", "#..", ".#.", "..#"],
    "=": ["...", "###", "...", "###", "..."],
    ">": ["#..", ".#.", "..#", ".#.", "#.."],
    "?": ["###", "..#", ".##", "...", ".#."],
    "@": [".###.", "#...#", "#.###", "#.##.", ".#..."],
    "A": [".#.", "#.#", "###", "#.#", "#.#"],
    "B": ["##.", "#.#", "##.", "#.#", "##."],
    "C": [".##", "#..", "#..", "#..", ".##"],
    "D": ["##.", "#.#", "#.#", "#.#", "##."],
    "E": ["###", "#..", "##.", "#..", "###"],
    "F": ["###", "#..", "##.", "#..", "#.."],
    "G": [".##", "#..", "#.#", "#.#", ".##"],
    "H": ["#.#", "#.#", "###", "#.#", "#.#"],
    "I": ["###", ".#.", ".#.", ".#.", "###"],
    "J": ["..#", "..#", "..#", "#.#", ".#."],
    "K": ["#.#", "#.#", "##.", "#.#", "#.#"],
    "L": ["#..", "#..", "#..", "#..", "###"],
    "M": ["#...#", "##.##", "#.#.#", "#...#", "#...#"],
    "N": ["#..#", "##.#", "#.##", "#..#", "#..#"],
    "O": [".#.", "#.#", "#.#", "#.#", ".#."],
    "P": ["##.", "#.#", "##.", "#..", "#.."],
    "Q": [".#.", "#.#", "#.#", "#.#", ".##"],
    "R": ["##.", "#.#", "##.", "#.#", "#.#"],
    "S": [".##", "#..", ".#.", "..#", "##."],
    "T": ["###", ".#.", ".#.", ".#.", ".#."],
    "U": ["#.#", "#.#", "#.#", "#.#", "###"],
    "V": ["#.#", "#.#", "#.#", "#.#", ".#."],
    "W": ["#...#", "#...#", "#.#.#", "##.##", "#...#"],
    "X": ["#.#", "#.#", ".#.", "#.#", "#.#"],
    "Y": ["#.#", "#.#", ".#.", ".#.", ".#."],
    "Z": ["###", "..#", ".#.", "#..", "###"],
    "[": ["##", "#.", "#.", "#.", "##"],
    "\\": ["#..", "#..", ".#.", "..#", "..#"],
    "]": ["##", ".#", ".#", ".#", "##"],
}


# ---------------------------------------------------------------------------
# Glyph rendering.

class Glyph:
    """One glyph: its cell width, the row of its image top in the line box,
    its body rows (width columns each) and, for fonts with a diagonal set,
    the glyph turned by 45 degrees."""

    def __init__(self, width, y_offset, body):
        self.width = width
        self.y_offset = y_offset
        self.body = body              # list of rows of 0/1, each `width` long
        self.diag = None              # (dx, dy, advance, body rows) or None


def mono_rows(bitmap):
    rows = []
    for r in range(bitmap.rows):
        row = []
        for c in range(bitmap.width):
            byte = bitmap.buffer[r * bitmap.pitch + (c >> 3)]
            row.append((byte >> (7 - (c & 7))) & 1)
        rows.append(row)
    return rows


def grey_rows(bitmap, threshold):
    return [[1 if bitmap.buffer[r * bitmap.pitch + c] >= threshold else 0 for c in range(bitmap.width)]
            for r in range(bitmap.rows)]


def trim(rows):
    """Drops empty rows at top and bottom; returns (rows, rows dropped at top)."""
    top = 0
    while top < len(rows) and not any(rows[top]):
        top += 1
    bottom = len(rows)
    while bottom > top and not any(rows[bottom - 1]):
        bottom -= 1
    return rows[top:bottom], top


def pick_ppem(face, size, probe):
    """The character size (26.6) at the middle of the range whose hinted
    rendering of the probe characters is at most, and as near as possible to,
    `size` rows high."""
    best = {}
    for p in range(int(size * 1.2 * 64), size * 2 * 64, 8):
        face.set_char_size(0, p)
        tallest = 0
        for ch in probe:
            face.load_char(ord(ch), freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_MONO)
            tallest = max(tallest, face.glyph.bitmap.rows)
        if tallest > size:
            break
        best.setdefault(tallest, []).append(p)
    if not best:
        raise SystemExit("no character size gives %d-pixel capitals" % size)
    fitting = best[max(best)]
    return fitting[len(fitting) // 2]


def fit_rows(rows, top, height):
    """Places rows whose first row is at line-box row `top` inside rows
    0..height-1: ink hanging below the box moves up into free rows above it,
    ink reaching above the box first loses the blank rows between an accent
    and the letter, then whatever still sticks out is cut."""
    rows, dropped = trim(rows)
    top += dropped
    if not rows:
        return [], 0
    bottom = top + len(rows)
    if bottom > height:
        shift = min(bottom - height, max(top, 0))
        top -= shift
    if top < 0:
        # Close gaps of blank rows (an accent floating above its letter).
        i = 0
        while top < 0 and i < len(rows):
            if not any(rows[i]) and i > 0:
                del rows[i]
                top += 1
            else:
                i += 1
        if top < 0:
            rows = rows[-top:]
            top = 0
    if top + len(rows) > height:
        rows = rows[:height - top]
    return trim_keep(rows, top)


def trim_keep(rows, top):
    rows2, dropped = trim(rows)
    return rows2, top + dropped


def render_upright(face, cp, height, spacing, baseline):
    face.set_transform(freetype.Matrix(65536, 0, 0, 65536), freetype.Vector(0, 0))
    face.load_char(cp, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_MONO)
    g = face.glyph
    rows = mono_rows(g.bitmap)
    advance = int(round(g.advance.x / 64.0))
    left = g.bitmap_left
    ink_width = g.bitmap.width
    # Columns without ink at either side do not count as ink.
    if rows and ink_width:
        cols = [any(r[c] for r in rows) for c in range(ink_width)]
        if any(cols):
            first = cols.index(True)
            last = len(cols) - 1 - cols[::-1].index(True)
            rows = [r[first:last + 1] for r in rows]
            left += first
            ink_width = last - first + 1
        else:
            rows, ink_width = [], 0
    left = max(left, 0)
    width = max(advance - spacing, left + ink_width, 1)
    if left + ink_width > width:
        left = width - ink_width
    body, y_offset = fit_rows(rows, baseline - g.bitmap_top, height)
    body = [[0] * left + r + [0] * (width - left - len(r)) for r in body]
    return Glyph(width, y_offset, body)


def render_diagonal(face, cp, baseline, width, spacing):
    """The glyph turned by 45 degrees so that its baseline rises to the right:
    (dx, dy) of its image's top-left from the glyph origin (the top-left of its
    line box), the advance along each axis, and the body rows."""
    c = s = math.sqrt(0.5)
    # The baseline point of the origin's line box, on the screen (y down).
    ox, oy = baseline * s, baseline * c
    ix, iy = math.floor(ox), math.floor(oy)
    fx, fy = ox - ix, oy - iy
    m = int(round(c * 65536))
    face.set_transform(freetype.Matrix(m, -m, m, m), freetype.Vector(int(round(fx * 64)), int(round(-fy * 64))))
    face.load_char(cp, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_NO_HINTING)
    g = face.glyph
    # Small marks (a full stop) cover no pixel well at 45 degrees: the
    # threshold then drops to half the best coverage so that they stay.
    peak = max(g.bitmap.buffer) if g.bitmap.buffer else 0
    rows = grey_rows(g.bitmap, min(128, max(1, peak // 2)))
    face.set_transform(freetype.Matrix(65536, 0, 0, 65536), freetype.Vector(0, 0))
    advance = int(round((width + spacing) / math.sqrt(2.0)))
    rows, dropped = trim(rows)
    if not rows:
        return (0, 0, advance, [])
    cols = [any(r[k] for r in rows) for k in range(len(rows[0]))]
    first = cols.index(True)
    last = len(cols) - 1 - cols[::-1].index(True)
    rows = [r[first:last + 1] for r in rows]
    dx = ix + g.bitmap_left + first
    dy = iy - g.bitmap_top + dropped
    return (dx, dy, advance, rows)


def tiny_font(codes_wanted):
    glyphs = {}
    for code in codes_wanted:
        rows = TINY[chr(code)]
        body = [[1 if ch == "#" else 0 for ch in r] for r in rows]
        width = len(body[0])
        if code == 32:
            body = []
        body, top = trim(body)
        glyphs[code] = Glyph(width, top, body)
    return glyphs


def build_font(slot):
    height, leading, spacing, descent, size, diag_spacing, face_name, page0, page1 = FONTS[slot]
    if face_name is None:
        pages = [tiny_font(page0), {}]
        return pages
    face = freetype.Face(os.path.join(FONT_DIR, face_name))
    probe = "H" if ord("H") in page0 else "0123456789"
    face.set_char_size(0, pick_ppem(face, size, probe))
    baseline = descent + size
    pages = []
    for page, wanted in ((0, page0), (1, page1)):
        glyphs = {}
        for code in wanted:
            cp = code if page == 0 else PAGE1_UNICODE[code]
            g = render_upright(face, cp, height, spacing, baseline)
            if diag_spacing:
                g.diag = render_diagonal(face, cp, baseline, g.width, spacing)
            glyphs[code] = g
        pages.append(glyphs)
    return pages


# ---------------------------------------------------------------------------
# Outline ring and encoding.

RING = [(dx, dy) for dy in range(-OUTLINE, OUTLINE + 1) for dx in range(-OUTLINE, OUTLINE + 1)
        if (dx, dy) != (0, 0) and dx * dx + dy * dy <= OUTLINE * OUTLINE + 1]


def with_outline(body, width):
    """Pixel codes of the image with its border: 2 body, 1 ring, 0 clear."""
    h = len(body)
    w = width
    out = [[0] * (w + 2 * OUTLINE) for _ in range(h + 2 * OUTLINE)]
    for y in range(h):
        for x in range(w):
            if body[y][x]:
                out[y + OUTLINE][x + OUTLINE] = 2
    for y in range(h):
        for x in range(w):
            if body[y][x]:
                for dx, dy in RING:
                    yy, xx = y + OUTLINE + dy, x + OUTLINE + dx
                    if out[yy][xx] == 0:
                        out[yy][xx] = 1
    return out


ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def encode(image):
    flat = [p for row in image for p in row]
    while len(flat) % 3:
        flat.append(0)
    return "".join(ALPHABET[flat[i] | (flat[i + 1] << 2) | (flat[i + 2] << 4)] for i in range(0, len(flat), 3))


def c_string_lines(text, indent="    ", width=96):
    if not text:
        return [indent + '""']
    return [indent + '"' + text[i:i + width] + '"' for i in range(0, len(text), width)]


def write_font_source(slot, pages, path):
    height, leading, spacing, descent, size, diag_spacing, face_name, _, _ = FONTS[slot]
    pixels = []
    offset = 0
    glyph_lines = []
    code_lines = []
    counts = []
    for page in (0, 1):
        glyphs = pages[page]
        page_codes = sorted(glyphs)
        counts.append(len(page_codes))
        code_lines.append(page_codes)
        recs = []
        for code in page_codes:
            g = glyphs[code]
            image_offset = -1
            if g.body:
                image_offset = offset
                enc = encode(with_outline(g.body, g.width))
                pixels.append(enc)
                offset += len(enc)
            dw = dh = dx = dy = dadv = 0
            diag_offset = -1
            if g.diag is not None:
                dx, dy, dadv, drows = g.diag
                if drows:
                    dh = len(drows)
                    dw = len(drows[0])
                    diag_offset = offset
                    enc = encode(with_outline(drows, dw))
                    pixels.append(enc)
                    offset += len(enc)
                else:
                    dx = dy = 0
            assert 0 <= dw + 2 * OUTLINE < 256 and dh < 256 and -128 <= dx < 128 and -128 <= dy < 128 and dadv < 256
            recs.append("    {%d, %d, %d, %d, %d, %d, %d, %d, %d, %d}, // %d" % (
                g.width, len(g.body), g.y_offset, dw, dh, dx, dy, dadv, image_offset, diag_offset, code))
        glyph_lines.append(recs)

    source = ("DejaVu " + FONT_FACES_LABEL[face_name]) if face_name else "hand-drawn 5-pixel glyphs"
    out = []
    out.append("// Bitmap font %d: %s. Generated by tools/fonts/make_fonts.py; do not edit." % (slot, source))
    if face_name:
        out.append("// Rendered from the DejaVu fonts (licence: tools/fonts/LICENSE-DejaVu.txt).")
    out.append('#include "graphics/font_table.h"')
    out.append("")
    out.append("namespace {")
    out.append("")
    for page in (0, 1):
        if not code_lines[page]:
            continue
        out.append("const uint8_t kCodes%d[] = {" % page)
        cl = code_lines[page]
        for i in range(0, len(cl), 20):
            out.append("    " + ", ".join(str(c) for c in cl[i:i + 20]) + ",")
        out.append("};")
        out.append("")
        out.append("// width, height, y offset, diagonal width, height, x, y, advance, image, diagonal image")
        out.append("const tPackedGlyph kGlyphs%d[] = {" % page)
        out.extend(glyph_lines[page])
        out.append("};")
        out.append("")
    out.append("const char kPixels[] =")
    lines = c_string_lines("".join(pixels))
    lines[-1] += ";"
    out.extend(lines)
    out.append("")
    out.append("}  // namespace")
    out.append("")

    def page_ref(page):
        if not code_lines[page]:
            return "{nullptr, nullptr, 0}"
        return "{kCodes%d, kGlyphs%d, %d}" % (page, page, counts[page])

    out.append("extern const tPackedFont kPackedFont%d = {" % slot)
    out.append("    %d, %d, %d, %d, %d, %d, %d," % (height, leading, spacing, descent, size, OUTLINE, diag_spacing))
    out.append("    {%s, %s}," % (page_ref(0), page_ref(1)))
    out.append("    kPixels,")
    out.append("};")
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")
    return offset


FONT_FACES_LABEL = {SANS: "Sans", SANS_BOLD: "Sans Bold", COND_BOLD: "Sans Condensed Bold"}


# ---------------------------------------------------------------------------
# Preview sheets (8-bit grey PNG) for reviewing the glyphs by eye.

def write_png(path, width, height, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * width:(y + 1) * width]) for y in range(height))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def preview(slot, pages, path, scale=3):
    height, leading, spacing, descent, size = FONTS[slot][:5]
    cells = []
    for page in (0, 1):
        for code in sorted(pages[page]):
            g = pages[page][code]
            img = with_outline(g.body, g.width) if g.body else []
            cells.append((g, img))
            if g.diag is not None and g.diag[3]:
                cells.append((None, with_outline(g.diag[3], len(g.diag[3][0]))))
    per_row = 24
    cell_w = max(len(img[0]) if img else 0 for _, img in cells) + 2
    cell_w = max(cell_w, 8)
    cell_h = max(height + 2 * OUTLINE, max(len(img) for _, img in cells)) + 2
    nrows = (len(cells) + per_row - 1) // per_row
    W, H = per_row * cell_w * scale, nrows * cell_h * scale
    pix = [255] * (W * H)
    colours = {0: None, 1: 150, 2: 0}
    for i, (g, img) in enumerate(cells):
        cx, cy = (i % per_row) * cell_w, (i // per_row) * cell_h
        top = g.y_offset if g is not None else 0
        for y, row in enumerate(img):
            for x, p in enumerate(row):
                col = colours[p]
                if col is None:
                    continue
                for sy in range(scale):
                    for sx in range(scale):
                        yy = (cy + top + y) * scale + sy
                        xx = (cx + x) * scale + sx
                        if 0 <= yy < H and 0 <= xx < W:
                            pix[yy * W + xx] = col
        # Line box bottom mark.
        if g is not None:
            for x in range((g.width + 2 * OUTLINE) * scale):
                yy = (cy + height + 2 * OUTLINE) * scale
                if yy < H:
                    pix[yy * W + cx * scale + x] = 220
    write_png(path, W, H, pix)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", default=os.path.join(ROOT, "src", "graphics", "data"))
    parser.add_argument("--preview", default=None, help="also write a PNG sheet per font into this folder")
    parser.add_argument("--slots", default=None, help="comma-separated slots (default: all)")
    args = parser.parse_args()
    slots = sorted(FONTS) if args.slots is None else [int(s) for s in args.slots.split(",")]
    total = 0
    for slot in slots:
        pages = build_font(slot)
        path = os.path.join(args.out_dir, "font_data_%02d.cpp" % slot)
        chars = write_font_source(slot, pages, path)
        total += os.path.getsize(path)
        print("font %2d: %3d + %2d glyphs, %7d pixel characters, %s" % (
            slot, len(pages[0]), len(pages[1]), chars, os.path.relpath(path, ROOT)))
        if args.preview:
            os.makedirs(args.preview, exist_ok=True)
            preview(slot, pages, os.path.join(args.preview, "font_%02d.png" % slot))
    print("total source bytes: %d" % total)


if __name__ == "__main__":
    main()
