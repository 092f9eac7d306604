#!/usr/bin/env python3
"""Draws the emulator's bezel artwork and writes it as embedded PNG data.

The artwork is our own, drawn from plain shapes: a dark body with rounded
corners on a magenta key colour (the transparent part of the shaped window),
the recessed screen, labelled key buttons and the arrow rocker, for the small
and the large skin. Each key gets an "up" and a "down" picture of its button
rectangle, and there are two logo pictures and a window icon.

Usage: tools/bezel/make_bezel.py [--out src/host/bezel_art.cpp] [--preview DIR]

The output is a C++ source holding each picture as PNG bytes with its
resource number. Re-run it after changing this file and commit the result.
"""

import argparse
import os
import re
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

KEY = (255, 0, 255)
BODY = (0x30, 0x34, 0x3C)
RIM = (0x55, 0x5C, 0x68)
RECESS = (0x14, 0x16, 0x19)
FACE = (0x6B, 0x72, 0x80)
FACE_DOWN = (0x48, 0x4E, 0x59)
EDGE = (0x1C, 0x1F, 0x24)
LABEL = (0xF2, 0xF2, 0xF2)
POWER_FACE = (0x8E, 0x3B, 0x3B)
POWER_DOWN = (0x66, 0x28, 0x28)
PAD = (0x59, 0x60, 0x70)
PAD_DOWN = (0x3C, 0x42, 0x4D)
BRAND = (0x9A, 0xA3, 0xB0)


def load_font():
    """The 5 x 7 glyphs of the program's own built-in font (characters 32..126)."""
    text = open(os.path.join(ROOT, "src", "host", "host_font.cpp")).read()
    body = text[text.index("kGlyphs"):]
    groups = re.findall(r"\{(0x[0-9A-Fa-f]{2}(?:,\s*0x[0-9A-Fa-f]{2}){4})\}", body)
    assert len(groups) == 95, len(groups)
    return [[int(v, 16) for v in g.split(",")] for g in groups]


FONT = load_font()


class Picture:
    def __init__(self, width, height, colour):
        self.width = width
        self.height = height
        self.rows = [bytearray(bytes(colour) * width) for _ in range(height)]

    def span(self, y, x0, x1, colour):
        if y < 0 or y >= self.height:
            return
        x0 = max(x0, 0)
        x1 = min(x1, self.width)
        if x1 > x0:
            self.rows[y][x0 * 3:x1 * 3] = bytes(colour) * (x1 - x0)

    def rect(self, x, y, w, h, colour):
        for row in range(y, y + h):
            self.span(row, x, x + w, colour)

    def round_rect(self, x, y, w, h, radius, colour):
        radius = min(radius, w // 2, h // 2)
        for row in range(h):
            inset = 0
            if row < radius:
                d = radius - row - 0.5
                inset = radius - int((radius * radius - d * d) ** 0.5 + 0.5)
            elif row >= h - radius:
                d = row - (h - radius) + 0.5
                inset = radius - int((radius * radius - d * d) ** 0.5 + 0.5)
            self.span(y + row, x + inset, x + w - inset, colour)

    def triangle(self, points, colour):
        ys = [p[1] for p in points]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            xs = []
            for i in range(3):
                (ax, ay), (bx, by) = points[i], points[(i + 1) % 3]
                if (ay <= y + 0.5 < by) or (by <= y + 0.5 < ay):
                    xs.append(ax + (y + 0.5 - ay) * (bx - ax) / (by - ay))
            if len(xs) >= 2:
                self.span(y, int(round(min(xs))), int(round(max(xs))), colour)

    def text(self, x, y, s, scale, colour):
        for n, ch in enumerate(s):
            code = ord(ch)
            glyph = FONT[code - 32] if 32 <= code <= 126 else FONT[ord("?") - 32]
            for col in range(5):
                bits = glyph[col]
                for row in range(7):
                    if bits >> row & 1:
                        self.rect(x + (n * 6 + col) * scale, y + row * scale, scale, scale, colour)

    def centred_text(self, x, y, w, h, s, scale, colour):
        tw = (len(s) * 6 - 1) * scale
        th = 7 * scale
        self.text(x + (w - tw) // 2, y + (h - th) // 2, s, scale, colour)

    def crop(self, x, y, w, h):
        out = Picture(w, h, KEY)
        for row in range(h):
            out.rows[row][:] = self.rows[y + row][x * 3:(x + w) * 3]
        return out

    def png(self):
        raw = bytearray()
        for row in self.rows:
            raw.append(1)  # filter: Sub
            prev = (0, 0, 0)
            for i in range(0, len(row), 3):
                px = row[i:i + 3]
                raw.extend(((px[0] - prev[0]) & 255, (px[1] - prev[1]) & 255, (px[2] - prev[2]) & 255))
                prev = px

        def chunk(kind, data):
            c = struct.pack(">I", len(data)) + kind + data
            return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# Key rows: name, label, small rect, large rect (x, y, w, h), as in the button table.
KEYS = [
    ("ZOUT", "-", (677, 247, 46, 37), (819, 306, 81, 73)),
    ("ZIN", "+", (729, 247, 46, 37), (910, 306, 81, 73)),
    ("PAGES", "PAGES", (677, 301, 46, 37), (819, 393, 81, 73)),
    ("WAYPOINT", "WPT", (729, 301, 46, 37), (910, 393, 81, 73)),
    ("MENU", "MENU", (677, 355, 46, 37), (819, 479, 81, 73)),
    ("EXIT", "EXIT", (729, 355, 46, 37), (910, 479, 81, 73)),
    ("ENTER", "ENTER", (677, 409, 46, 37), (819, 564, 81, 73)),
    ("POWER", "PWR", (729, 409, 46, 37), (910, 564, 81, 73)),
    ("UPARROW", None, (709, 133, 33, 31), (816, 96, 179, 46)),
    ("DOWNARROW", None, (709, 165, 33, 31), (816, 189, 179, 46)),
    ("LEFTARROW", None, (686, 152, 23, 25), (816, 96, 50, 139)),
    ("RIGHTARROW", None, (742, 152, 23, 25), (945, 96, 50, 139)),
]


def draw_key(pic, rect, label, power, pressed, scale):
    x, y, w, h = rect
    face = (POWER_DOWN if pressed else POWER_FACE) if power else (FACE_DOWN if pressed else FACE)
    radius = max(4, h // 4)
    pic.round_rect(x, y, w, h, radius, EDGE)
    shift = 1 if pressed else 0
    pic.round_rect(x + 2, y + 2 + shift, w - 4, h - 4 - shift, radius - 1, face)
    big = 3 if scale > 1 else 2
    pic.centred_text(x, y + shift, w, h, label, big if len(label) == 1 else scale, LABEL)


def rocker_bounds(skin):
    rects = [k[2 + skin][:] for k in KEYS[8:]]
    x0 = min(r[0] for r in rects)
    y0 = min(r[1] for r in rects)
    x1 = max(r[0] + r[2] for r in rects)
    y1 = max(r[1] + r[3] for r in rects)
    return x0, y0, x1 - x0, y1 - y0


def draw_rocker(pic, skin, pressed_name):
    x, y, w, h = rocker_bounds(skin)
    pic.round_rect(x, y, w, h, min(w, h) // 4, EDGE)
    pic.round_rect(x + 2, y + 2, w - 4, h - 4, min(w, h) // 4 - 1, PAD)
    if pressed_name is not None:
        # Darken the pressed arrow's own part of the pad.
        index = [k[0] for k in KEYS].index(pressed_name)
        px, py, pw, ph = KEYS[index][2 + skin]
        for row in range(max(py, y + 2), min(py + ph, y + h - 2)):
            line = pic.rows[row]
            for col in range(max(px, x + 2), min(px + pw, x + w - 2)):
                if bytes(line[col * 3:col * 3 + 3]) == bytes(PAD):
                    line[col * 3:col * 3 + 3] = bytes(PAD_DOWN)
    cx, cy = x + w / 2, y + h / 2
    a = min(w, h) * 0.16
    off_x, off_y = w * 0.36, h * 0.34
    pic.triangle([(cx, cy - off_y - a * 0.6), (cx - a, cy - off_y + a * 0.6), (cx + a, cy - off_y + a * 0.6)], LABEL)
    pic.triangle([(cx, cy + off_y + a * 0.6), (cx - a, cy + off_y - a * 0.6), (cx + a, cy + off_y - a * 0.6)], LABEL)
    pic.triangle([(cx - off_x - a * 0.6, cy), (cx - off_x + a * 0.6, cy - a), (cx - off_x + a * 0.6, cy + a)], LABEL)
    pic.triangle([(cx + off_x + a * 0.6, cy), (cx + off_x - a * 0.6, cy - a), (cx + off_x - a * 0.6, cy + a)], LABEL)


def draw_bezel(skin, pressed=None):
    """skin 0 = small (794 x 556, screen at 19, 47), 1 = large (1020 x 836, screen at 94, 140)."""
    if skin == 0:
        width, height, lcd, radius, scale = 794, 556, (19, 47), 24, 1
    else:
        width, height, lcd, radius, scale = 1020, 836, (94, 140), 48, 2
    pic = Picture(width, height, KEY)
    pic.round_rect(0, 0, width, height, radius, RIM)
    pic.round_rect(3, 3, width - 6, height - 6, radius - 3, BODY)
    margin = 6 * scale
    pic.round_rect(lcd[0] - margin, lcd[1] - margin, 640 + 2 * margin, 480 + 2 * margin, 4 * scale, RECESS)
    pic.rect(lcd[0], lcd[1], 640, 480, (0, 0, 0))
    pic.text(lcd[0], lcd[1] - margin - 9 * scale - 4, "UNITSIM", scale, BRAND)
    for name, label, small, large in KEYS[:8]:
        rect = small if skin == 0 else large
        draw_key(pic, rect, label, name == "POWER", pressed == name, scale)
    draw_rocker(pic, skin, pressed if pressed in [k[0] for k in KEYS[8:]] else None)
    return pic


def logo(variant):
    pic = Picture(176, 53, BODY)
    colour = (0x1E, 0x60, 0x91) if variant == 0 else (0x2A, 0x7F, 0x62)
    pic.round_rect(0, 0, 176, 53, 10, EDGE)
    pic.round_rect(2, 2, 172, 49, 9, colour)
    pic.centred_text(0, 0, 176, 53, "UNITSIM" if variant == 0 else "UNITSIM+", 3, LABEL)
    return pic


def icon():
    pic = Picture(32, 32, KEY)
    pic.round_rect(0, 0, 32, 32, 6, BODY)
    pic.rect(5, 5, 22, 16, (0x1E, 0x60, 0x91))
    pic.rect(8, 24, 6, 4, FACE)
    pic.rect(18, 24, 6, 4, FACE)
    return pic


def build():
    """Resource number -> picture."""
    pictures = {}
    for skin, bezel_id, first_image in ((0, 1224, 1200), (1, 1124, 1100)):
        plain = draw_bezel(skin)
        pictures[bezel_id] = plain
        for row, (name, _label, small, large) in enumerate(KEYS):
            x, y, w, h = small if skin == 0 else large
            pressed = draw_bezel(skin, name)
            pictures[first_image + 2 * row] = plain.crop(x, y, w, h)
            pictures[first_image + 2 * row + 1] = pressed.crop(x, y, w, h)
    pictures[10807] = logo(0)
    pictures[10808] = logo(1)
    pictures[103] = icon()
    return pictures


def write_source(pictures, path):
    lines = [
        "// Generated by tools/bezel/make_bezel.py: the emulator's own bezel artwork",
        "// as PNG files, by resource number. Do not edit; re-run the generator.",
        '#include "host/bezel_art.h"',
        "",
        "namespace {",
        "",
    ]
    for number in sorted(pictures):
        data = pictures[number].png()
        lines.append("const unsigned char kArt%d[%d] = {" % (number, len(data)))
        for i in range(0, len(data), 24):
            lines.append("    " + ", ".join("%d" % b for b in data[i:i + 24]) + ",")
        lines.append("};")
        lines.append("")
    lines.append("} // namespace")
    lines.append("")
    lines.append("const tBezelArt kBezelArt[] = {")
    for number in sorted(pictures):
        lines.append("    {%d, kArt%d, sizeof kArt%d}," % (number, number, number))
    lines.append("};")
    lines.append("")
    lines.append("const int kBezelArtCount = %d;" % len(pictures))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "src", "host", "bezel_art.cpp"))
    parser.add_argument("--preview", help="also write each picture as DIR/<number>.png")
    args = parser.parse_args()
    pictures = build()
    write_source(pictures, args.out)
    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        for number, pic in pictures.items():
            with open(os.path.join(args.preview, "%d.png" % number), "wb") as f:
                f.write(pic.png())


if __name__ == "__main__":
    main()
