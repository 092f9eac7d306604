"""The chart engine's object and attribute catalogue as data, read from the
generated table src/charts/engine/catalogue_data.cpp (which
make_catalogue.py writes from gdal-data): object codes with their acronyms,
class bytes and attribute lists; attribute codes with acronym, type letter,
scale divisor and unit code. Shared by the chart generator and chartdump.py.
"""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "..", "src", "charts", "engine", "catalogue_data.cpp")


class Catalogue:
    def __init__(self, path=TABLE):
        text = open(path, encoding="latin-1").read()
        self.objects = {}    # code -> (acronym, class byte, [attribute codes])
        self.by_acronym = {}
        for m in re.finditer(r'\{"(\w+)\s*", (\d+), (\d+), (\d+), (\d+), (\d+), \{([\d, ]*)\}\}', text):
            acronym, code, class_byte = m.group(1), int(m.group(5)), int(m.group(6))
            codes = [int(c) for c in m.group(7).split(",") if c.strip()]
            codes = codes[:codes.index(0)] if 0 in codes else codes
            self.objects[code] = (acronym, class_byte, codes)
            self.by_acronym.setdefault(acronym, code)
        self.attributes = {}  # code -> (acronym, letter, scale, unit)
        self.attribute_by_acronym = {}
        for m in re.finditer(r'\{"(\w*)", (\d+), \'(\\0|\w)\', \{\d+, \d+\}, (-?\d+), (\d+)\}', text):
            code = int(m.group(2))
            if code == 0:
                continue
            self.attributes[code] = (m.group(1), m.group(3), int(m.group(4)), int(m.group(5)))
            self.attribute_by_acronym.setdefault(m.group(1), code)

    def scale(self, code):
        """The divisor of a numeric value (1 when none)."""
        acronym, letter, value, unit = self.attributes[code]
        return value if letter not in "EL" and value != 0 else 1
