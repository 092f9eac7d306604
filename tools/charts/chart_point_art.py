"""The point-symbol images whose meaning the point symbol rules give by
index: the style-2 buoy blocks and topmarks of the mark sets 20 (large) and
27 (small), the wider generic set 22 and the traffic direction set 26.

A buoy block holds its large image of entry e at base + e in set 20 and its
small image four places lower in set 27 (as the mooring buoys of the rules
are laid out); the index tables mirror src/charts/engine/chart_symbols.cpp.
"""
import math

# Colours of make_chart_art.py.
BLACK, RED, GREEN, YELLOW, WHITE, GREY, BROWN, MAGENTA = 0, 9, 10, 11, 15, 8, 3, 13

BLOCKS = {31: "barrel", 54: "can", 71: "pillar", 94: "cone", 112: "sphere", 135: "super"}
ENTRIES = [([RED], None), ([GREEN], None), ([YELLOW], None), ([BLACK], None), ([BROWN], None), ([GREY], None),
           ([RED, GREEN, RED], None), ([GREEN, RED, GREEN], None), ([RED, GREEN], None), ([GREEN, RED], None),
           ([BLACK, YELLOW], "north"), ([BLACK, YELLOW, BLACK], "east"), ([YELLOW, BLACK], "south"),
           ([YELLOW, BLACK, YELLOW], "west"), ([BLACK, RED, BLACK], "two_balls")]
SMALL_OFFSET = 4

# Topmark images by index: (kind, colour).
TOPMARKS = {24: ("ball", BLACK), 25: ("can", BLACK), 26: ("board", BLACK), 46: ("cross", BLACK),
            47: ("cone_up", RED), 48: ("cone_up", GREEN), 49: ("can", RED), 86: ("can", GREEN),
            87: ("ball", RED)}


def mark_kind(index, small):
    """The buoy (shape, colours, topmark) or topmark (kind, colour) an index
    of set 20 (small False) or 27 (small True) shows, or None."""
    meaning = index + SMALL_OFFSET if small else index
    for base, shape in BLOCKS.items():
        entries = 6 if shape == "super" else len(ENTRIES)
        if base <= meaning < base + entries:
            colours, top = ENTRIES[meaning - base]
            return ("buoy", "barrel" if shape == "super" else shape, colours, top)
    if index in TOPMARKS:
        return ("topmark",) + TOPMARKS[index]
    return None


def traffic_image(cv, index, w, h, line):
    """Set 26: 1-16 one-way arrows by 22.5 degree steps (clockwise from
    north), 17-24 two-way arrows, 0 and 25 a plain radio calling-in point."""
    cx, cy = w / 2.0, h / 2.0
    r = min(w, h) / 2.0 - 2
    if 1 <= index <= 24:
        step = (index - 1) % 16 if index <= 16 else index - 17
        a = math.radians(step * 22.5 + 11.25)
        dx, dy = math.sin(a), math.cos(a)
        tip = (cx + dx * r, cy + dy * r)
        tail = (cx - dx * r, cy - dy * r)
        line(tail, tip, MAGENTA)
        for end, sign in ((tip, 1),) + (((tail, -1),) if index > 16 else ()):
            for side in (-1, 1):
                b = a + math.pi + side * 0.5
                line(end, (end[0] + sign * math.sin(b) * 5, end[1] + sign * math.cos(b) * 5), MAGENTA)
    else:
        for k in range(24):
            t = 2 * math.pi * k / 24
            line((cx + r * 0.6 * math.cos(t), cy + r * 0.6 * math.sin(t)),
                 (cx + r * 0.6 * math.cos(t + 0.27), cy + r * 0.6 * math.sin(t + 0.27)), MAGENTA)
