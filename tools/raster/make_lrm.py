#!/usr/bin/python3
"""Writes raster map files (".lrm") of a stated synthetic scene, the table of
points a test samples, and malformed variants as fuzz seeds.

Scene: the box 50.0..50.5 N, 5.0..4.2 W, corners in Mercator metres of the
sphere R = 6356752.3142 m as `proj +proj=merc +R=6356752.3142` gives them
(rounded half away from zero). The box is an 8 x 8 chequer of cells in
Mercator space, row 0 at the south, column 0 at the west; each cell carries
the letter 'A' + (8 row + column) mod 26 in its middle half. The file is a
tile pyramid: level 0 one tile, level 1 2 x 2, level 2 4 x 4 (each level-1
tile has 2 x 2 children), every tile 160 x 120 pixels, so level 2 shows the
box as 640 x 480 pixels. A pixel's colour number is 3 x level + 0 or 1 (the
cell's chequer parity: (row + column) mod 2) on the background, 3 x level +
2 on a letter. Palette entry i is the three bytes ((10 + 47 i) mod 256,
(100 + 83 i) mod 256, (200 + 29 i) mod 256) (first, second, third), three
different values in every entry: red = first, green = third, blue = second.

Outputs (committed):
  tests/plotter/data/scene_raw.lrm   raw tiles, 10 colours
  tests/plotter/data/scene_rle.lrm   run-length tiles, 20 colours
  tests/plotter/data/scene_samples.txt   per sample point: lat lon (degrees),
      Mercator y x from proj, cell row and column, and the colour numbers
      levels 0, 1 and 2 must show there
  fuzz/corpus/raster_file/*.lrm   the run-length scene file and malformed variants

Run: /usr/bin/python3 tools/raster/make_lrm.py  (needs proj-bin)
"""
import os
import struct
import subprocess

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), '..', '..'))
DATA = os.path.join(ROOT, 'tests', 'plotter', 'data')
CORPUS = os.path.join(ROOT, 'fuzz', 'corpus', 'raster_file')

SOUTH, NORTH, WEST, EAST = 50.0, 50.5, -5.0, -4.2
CELLS = 8
TILE_W, TILE_H = 160, 120

# 3 x 5 letters, rows top first, bit 2 = left column.
FONT = {
    'A': [2, 5, 7, 5, 5], 'B': [6, 5, 6, 5, 6], 'C': [3, 4, 4, 4, 3], 'D': [6, 5, 5, 5, 6], 'E': [7, 4, 6, 4, 7],
    'F': [7, 4, 6, 4, 4], 'G': [3, 4, 5, 5, 3], 'H': [5, 5, 7, 5, 5], 'I': [7, 2, 2, 2, 7], 'J': [1, 1, 1, 5, 2],
    'K': [5, 5, 6, 5, 5], 'L': [4, 4, 4, 4, 7], 'M': [5, 7, 7, 5, 5], 'N': [6, 5, 5, 5, 5], 'O': [2, 5, 5, 5, 2],
    'P': [6, 5, 6, 4, 4], 'Q': [2, 5, 5, 6, 3], 'R': [6, 5, 6, 5, 5], 'S': [3, 4, 2, 1, 6], 'T': [7, 2, 2, 2, 2],
    'U': [5, 5, 5, 5, 7], 'V': [5, 5, 5, 5, 2], 'W': [5, 5, 7, 7, 5], 'X': [5, 5, 2, 5, 5], 'Y': [5, 5, 2, 2, 2],
    'Z': [7, 1, 2, 4, 7],
}


def round_half_away(v):
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


def proj_merc(points):
    """(lat, lon) degrees -> (y, x) Mercator metres, through proj."""
    text = ''.join('%.10f %.10f\n' % (lon, lat) for lat, lon in points)
    out = subprocess.run(['proj', '+proj=merc', '+R=6356752.3142', '-f', '%.4f'], input=text, capture_output=True,
                         text=True, check=True).stdout.split('\n')
    result = []
    for line in out[:len(points)]:
        x, y = line.split()
        result.append((float(y), float(x)))
    return result


(SW_Y, SW_X), (NE_Y, NE_X) = [tuple(round_half_away(v) for v in p) for p in proj_merc([(SOUTH, WEST), (NORTH, EAST)])]


def cell_of(y, x):
    """The chequer cell (row, column) of a Mercator point inside the box."""
    row = int((y - SW_Y) * CELLS // (NE_Y - SW_Y))
    col = int((x - SW_X) * CELLS // (NE_X - SW_X))
    return min(max(row, 0), CELLS - 1), min(max(col, 0), CELLS - 1)


def on_letter(y, x, row, col):
    """Whether the point falls on the ink of its cell's letter (middle half)."""
    cy0 = SW_Y + (NE_Y - SW_Y) * row / CELLS
    cx0 = SW_X + (NE_X - SW_X) * col / CELLS
    fy = (y - cy0) / ((NE_Y - SW_Y) / CELLS)  # 0 south .. 1 north
    fx = (x - cx0) / ((NE_X - SW_X) / CELLS)
    if not (0.25 <= fx < 0.75 and 0.25 <= fy < 0.75):
        return False
    gx = int((fx - 0.25) * 2 * 3)
    gy = int((0.75 - fy) * 2 * 5)  # glyph row 0 at the top
    glyph = FONT[chr(ord('A') + (CELLS * row + col) % 26)]
    return bool(glyph[min(gy, 4)] & (4 >> min(gx, 2)))


def colour_at(y, x, level):
    row, col = cell_of(y, x)
    if on_letter(y, x, row, col):
        return 3 * level + 2
    return 3 * level + (row + col) % 2


def palette_entry(i):
    entry = ((10 + 47 * i) % 256, (100 + 83 * i) % 256, (200 + 29 * i) % 256)
    assert len(set(entry)) == 3, 'the channels of an entry must differ'
    return entry


def child_box(box, rows, cols, r, c):
    n, e, s, w = box
    h, wd = (n - s) // rows, (e - w) // cols
    south, west = s + r * h, w + c * wd
    return (south + h, west + wd, south, west)


def tile_pixels(box, level):
    """TILE_W x TILE_H colour numbers, row 0 at the south, the pixel centres sampled."""
    n, e, s, w = box
    out = bytearray()
    for py in range(TILE_H):
        y = s + (py + 0.5) * (n - s) / TILE_H
        for px in range(TILE_W):
            x = w + (px + 0.5) * (e - w) / TILE_W
            out.append(colour_at(y, x, level))
    return bytes(out)


def rle(pixels):
    """A literal byte sets the run value; 0x80 | n repeats it n times."""
    out = bytearray()
    i = 0
    while i < len(pixels):
        v = pixels[i]
        assert v < 0x80
        out.append(v)
        i += 1
        n = 0
        while i + n < len(pixels) and pixels[i + n] == v:
            n += 1
        i += n
        while n > 0:
            k = min(n, 127)
            out.append(0x80 | k)
            n -= k
    assert len(out) != len(pixels), 'run-length data must not look raw'
    return bytes(out)


def build(colours, encode, palette=None):
    """The scene file: header, palette, tile records (breadth of children after each record), pixel data last."""
    box = (NE_Y, NE_X, SW_Y, SW_X)
    pal = palette if palette is not None else b''.join(bytes(palette_entry(i)) for i in range(colours))
    # Tiles as (box, level, children) in a tree.
    def make(box, level):
        kids = []
        if level < 2:
            kids = [make(child_box(box, 2, 2, r, c), level + 1) for r in range(2) for c in range(2)]
        return [box, level, kids]
    root = make(box, 0)
    order = []
    def walk(t):
        order.append(t)
        for k in t[2]:
            walk(k)
    walk(root)
    header = struct.pack('<iiiii', NE_Y, NE_X, SW_Y, SW_X, colours) + pal
    offsets, at = {}, len(header)
    for t in order:
        offsets[id(t)] = at
        at += 16 + 4 * len(t[2])
    datas = []
    for t in order:
        data = tile_pixels(t[0], t[1])
        if encode:
            data = rle(data)
        datas.append((at, data))
        at += len(data)
    out = bytearray(header)
    for t, (doff, data) in zip(order, datas):
        cols = rows = 2 if t[2] else 0
        out += struct.pack('<hhiihh', TILE_W, TILE_H, doff, len(data), cols, rows)
        for k in t[2]:
            out += struct.pack('<i', offsets[id(k)])
    for _, data in datas:
        out += data
    return bytes(out)


def tile_record(w, h, doff, dlen, cols, rows, kids=()):
    return struct.pack('<hhiihh', w, h, doff, dlen, cols, rows) + b''.join(struct.pack('<i', k) for k in kids)


def malformed():
    """Each breaks one rule a reader must hold; all are small."""
    head = struct.pack('<iiiii', NE_Y, NE_X, SW_Y, SW_X, 1) + bytes((1, 2, 3))
    root_at = len(head)
    px = bytes(4)  # a 2 x 2 raw tile
    seeds = {}
    # Width 0, height 0, negative width.
    for name, (w, h) in {'zero_width': (0, 2), 'zero_height': (2, 0), 'negative_width': (-2, 2)}.items():
        seeds[name] = head + tile_record(w, h, root_at + 16, 4, 0, 0) + px
    # Child grid too large, negative columns.
    seeds['huge_grid'] = head + tile_record(2, 2, root_at + 16, 4, 200, 200) + px
    seeds['negative_columns'] = head + tile_record(2, 2, root_at + 16, 4, -1, 1) + px
    # A child that points back at the root, at itself (a loop), outside the file.
    seeds['child_is_root'] = head + tile_record(2, 2, root_at + 20, 4, 1, 1, [root_at]) + px
    child_at = root_at + 20
    seeds['child_loop'] = (head + tile_record(2, 2, child_at + 20, 4, 1, 1, [child_at]) +
                           tile_record(2, 2, child_at + 20, 4, 1, 1, [child_at]) + px)
    seeds['child_outside'] = head + tile_record(2, 2, root_at + 20, 4, 1, 1, [1 << 20]) + px
    seeds['child_negative'] = head + tile_record(2, 2, root_at + 20, 4, 1, 1, [-16]) + px
    # A chain of 1 x 1 children 18 deep, each at a new offset.
    chain = bytearray(head)
    depth = 18
    data_at = root_at + 20 * depth + 16
    for k in range(depth):
        chain += tile_record(2, 2, data_at, 4, 1, 1, [root_at + 20 * (k + 1)])
    chain += tile_record(2, 2, data_at, 4, 0, 0) + px
    seeds['too_deep'] = bytes(chain)
    # Palette count far beyond the file; negative count (no colours, still valid).
    seeds['palette_huge'] = struct.pack('<iiiii', NE_Y, NE_X, SW_Y, SW_X, 1 << 28) + bytes(30)
    seeds['empty_box'] = struct.pack('<iiiii', SW_Y, SW_X, NE_Y, NE_X, 0) + tile_record(2, 2, 36, 4, 0, 0) + px
    # Pixel data past the end; the file cut inside the root record.
    seeds['data_outside'] = head + tile_record(2, 2, root_at + 16, 400, 0, 0) + px
    seeds['data_too_long'] = head + tile_record(2, 2, root_at + 16, 9, 0, 0) + px + bytes(5)
    seeds['truncated'] = head + tile_record(2, 2, root_at + 16, 4, 0, 0)[:9]
    # Run-length data that gives 5 of 4 pixels and 3 of 4 (the header reads; drawing must refuse them).
    seeds['rle_long'] = head + tile_record(2, 2, root_at + 16, 2, 0, 0) + bytes((0x10, 0x84))
    seeds['rle_short'] = head + tile_record(2, 2, root_at + 16, 2, 0, 0) + bytes((0x10, 0x82))
    return seeds


def main():
    os.makedirs(DATA, exist_ok=True)
    os.makedirs(CORPUS, exist_ok=True)
    files = {'scene_raw.lrm': build(10, False), 'scene_rle.lrm': build(20, True)}
    for name, data in files.items():
        with open(os.path.join(DATA, name), 'wb') as f:
            f.write(data)
    with open(os.path.join(CORPUS, 'scene_rle.lrm'), 'wb') as f:  # the raw one is too big a seed
        f.write(files['scene_rle.lrm'])
    for name, data in malformed().items():
        with open(os.path.join(CORPUS, 'bad_' + name + '.lrm'), 'wb') as f:
            f.write(data)
    # Sample points: a quarter cell in from each cell's south-west corner (off
    # the letter), and one on the ink of the letter of cell (3, 2) ('A' + 26 = 'A').
    points = [(r, c) for r in range(CELLS) for c in range(CELLS)]
    # Cell corners are linear in Mercator y; take the lat/lon of the Mercator
    # target through proj's inverse so the oracle states the coordinates.
    targets = []
    for r, c in points:
        y = SW_Y + (NE_Y - SW_Y) * (r + 0.125) / CELLS
        x = SW_X + (NE_X - SW_X) * (c + 0.125) / CELLS
        targets.append((y, x))
    # The ink point: cell (2, 3) has letter 'A' + 19 = 'T', whose top row is full.
    y = SW_Y + (NE_Y - SW_Y) * (2 + 0.71) / CELLS
    x = SW_X + (NE_X - SW_X) * (3 + 0.5) / CELLS
    targets.append((y, x))
    text = ''.join('%.4f %.4f\n' % (tx, ty) for ty, tx in targets)
    inv = subprocess.run(['proj', '-I', '+proj=merc', '+R=6356752.3142', '-f', '%.10f'], input=text,
                         capture_output=True, text=True, check=True).stdout.split('\n')
    lines = ['# lat lon (degrees)  merc_y merc_x (proj)  row col  colour at level 0 1 2\n',
             '# box: NE %d %d SW %d %d\n' % (NE_Y, NE_X, SW_Y, SW_X)]
    latlons = [tuple(float(v) for v in l.split()) for l in inv[:len(targets)]]
    back = proj_merc([(lat, lon) for lon, lat in latlons])
    for (lon, lat), (my, mx) in zip(latlons, back):
        row, col = cell_of(my, mx)
        lines.append('%.10f %.10f %.1f %.1f %d %d %d %d %d\n' % (
            lat, lon, my, mx, row, col, colour_at(my, mx, 0), colour_at(my, mx, 1), colour_at(my, mx, 2)))
    with open(os.path.join(DATA, 'scene_samples.txt'), 'w') as f:
        f.writelines(lines)


if __name__ == '__main__':
    main()
