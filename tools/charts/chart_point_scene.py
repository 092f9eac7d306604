"""The demo chart's point objects drawn by the point layer rules: buoys,
beacons, topmarks and lights standing together at one position (their
records flagged so that the position's last object closes the group),
landmarks, dangers, seabed and traffic points, a mooring buoy, a pilot
station and annotations placed by their dspcnt entries.

point_layers() adds their layers to a map's layer section; POINT_SCENE is
checked against gdal-data with the rest of the scene.
"""
import struct

# Objects at one position: listed together, the last closes the position.
NAV_AID_GROUPS = [
    [("BOYLAT", (-1.345, 50.845), {"BOYSHP": 2, "CATLAM": 1, "COLOUR": [3]}),
     ("TOPMAR", (-1.345, 50.845), {"TOPSHP": 5, "COLOUR": [3]}),
     ("LIGHTS", (-1.345, 50.845), {"CATLIT": [1], "COLOUR": [3], "LITCHR": 2, "SECTR1": 200.0, "SECTR2": 340.0}),
     ("LIGHTS", (-1.345, 50.845), {"CATLIT": [1], "COLOUR": [4], "LITCHR": 2, "SECTR1": 250.0, "SECTR2": 290.0}),
     ("LIGHTS", (-1.345, 50.845), {"CATLIT": [1], "COLOUR": [1], "LITVIS": [7], "LITCHR": 2,
                                   "SECTR1": 340.0, "SECTR2": 20.0})],
    [("BCNCAR", (-1.372, 50.852), {"BCNSHP": 1, "CATCAM": 2, "COLOUR": [2, 6, 2]}),
     ("TOPMAR", (-1.372, 50.852), {"TOPSHP": 11, "COLOUR": [2]}),
     ("LIGHTS", (-1.372, 50.852), {"CATLIT": [1], "COLOUR": [6], "LITCHR": 2, "SECTR1": 0.0, "SECTR2": 0.0})],
    [("BOYSAW", (-1.357, 50.862), {"BOYSHP": 3, "COLOUR": [3, 1]}),
     ("TOPMAR", (-1.357, 50.862), {"TOPSHP": 3, "COLOUR": [3]}),
     ("FOGSIG", (-1.357, 50.862), {"CATFOG": 1})],
    [("BOYISD", (-1.322, 50.834), {"BOYSHP": 4, "COLOUR": [2, 3, 2]})],
    [("BOYSPP", (-1.350, 50.857), {"BOYSHP": 5, "COLOUR": [6]})],
]

# Other point objects, one layer per class byte.
POINTS = [
    ("LNDMRK", (-1.396, 50.862), {"CATLMK": [17], "FUNCTN": [33]}),
    ("LNDMRK", (-1.412, 50.868), {"CATLMK": [1]}),
    ("WRECKS", (-1.322, 50.826), {"CATWRK": 2}),
    ("UWTROC", (-1.318, 50.830), {"WATLEV": 3}),
    ("OBSTRN", (-1.326, 50.841), {"CATOBS": 1}),
    ("SBDARE", (-1.332, 50.838), {"NATSUR": [4]}),
    ("RDOCAL", (-1.362, 50.868), {"TRAFIC": 3, "ORIENT": 45.0, "COMCHA": "12"}),
    ("PILBOP", (-1.380, 50.866), {"CATPIL": 1}),
    ("MORFAC", (-1.360, 50.847), {"CATMOR": 7, "BOYSHP": 2, "COLOUR": [3]}),
]

# Annotations: a text of the chart's annotations, the feature's range band
# and its dspcnt entries (b: alignment | hide << 4; p: font choice << 9),
# taken from the top of the band down.
ANNOTATION_POINTS = [
    ((-1.352, 50.850), "Shingle bank", (0, 8), [(0x04, 0x0200, 0, 0)]),
    ((-1.385, 50.855), "Caution: ferry traffic", (0, 8),
     [(0x01, 0x0000, 10, 250), None, None, (0x14, 0x0000, 0, 0), (0x01, 0x0000, 10, 250)]),
    ((-1.240, 50.760), "Foul ground", (0, 8), [(0x06, 0x0000, 4, 4)]),
]

POINT_SCENE = [(a, "Point", [p], attrs) for group in NAV_AID_GROUPS for a, p, attrs in group] + \
    [(a, "Point", [p], attrs) for a, p, attrs in POINTS]


def point_record(layer, f, more_follow):
    """A point record (type 40); bit 14 marks an object that more objects
    of its position follow."""
    def build(width, patches):
        d = bytearray([f.class_code, f.scale_byte()]) + layer.blob(f, width)
        return d + struct.pack("<ii", *f.point)
    layer.put(40, build, tag_bits=0x4000 if more_follow else 0)


def point_layers(new_layer, feature, text_id, cat, detail_max=15):
    """Adds the layers; feature(acronym, (lon, lat), attrs) makes a Feature
    (None outside the map), shown up to range code detail_max at most."""
    def capped(f):
        if f is not None:
            f.scale = (f.scale[0], min(f.scale[1], detail_max))
        return f
    groups = [[f for f in (capped(feature(a, p, attrs)) for a, p, attrs in g) if f is not None]
              for g in NAV_AID_GROUPS]
    groups = [g for g in groups if g]
    if groups:
        layer = new_layer("BOYLAT", "Point")
        for g in groups:
            for f in g:
                layer.note(f)
        for g in groups:
            for i, f in enumerate(g):
                point_record(layer, f, i < len(g) - 1)
        layer.end()
    by_class = {}
    for a, p, attrs in POINTS:
        f = capped(feature(a, p, attrs))
        if f is not None:
            by_class.setdefault(cat.objects[f.class_code][1], []).append((a, f))
    for class_byte in sorted(by_class):
        layer = new_layer(by_class[class_byte][0][0], "Point")
        for _, f in by_class[class_byte]:
            layer.note(f)
        for _, f in by_class[class_byte]:
            point_record(layer, f, False)
        layer.end()
    notes = []
    dspcnt = cat.attribute_by_acronym["dspcnt"]
    for p, text, scale, bands in ANNOTATION_POINTS:
        f = feature("annota", p, {})
        if f is None:
            continue
        f.values[cat.attribute_by_acronym["OBJNAM"]] = text_id(text)
        f.values[dspcnt] = bands
        f.scale = scale
        notes.append(capped(f))
    if notes:
        layer = new_layer("annota", "Point", class_byte=16)
        for f in notes:
            layer.note(f)
        for f in notes:
            point_record(layer, f, False)
        layer.end()
