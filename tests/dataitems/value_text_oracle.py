#!/usr/bin/python3
"""Expected value and unit texts of live values, for the data-item tests.

Reads lines "<kind> <args...>" on stdin and writes one "<value text>|<unit>"
line per input line. Numbers are rounded with decimal ROUND_HALF_UP on the
shortest decimal text of the converted number; times come from datetime.

Kinds:
  number <data id> <stored value> <distance> <temperature> <depth> <altitude> <pressure> <volume>
  clock <seconds since 2000> <12-hour flag>
  duration <seconds>
  date <seconds since 2000> <style>
"""
import datetime
import sys
from decimal import Decimal, ROUND_HALF_UP

# Data id: (quantity, width class, decimals), as the catalogue lists them.
ITEMS = {
    0: ("altitude", 5, 0), 1: ("speed", 4, 2), 5: ("epe", 4, 1), 9: ("speed", 4, 2), 13: ("distance", 5, 2),
    23: ("speed", 3, 2), 33: ("voltage100", 3, 1), 34: ("depth", 4, 1), 38: ("temperature", 3, 1),
    44: ("pressure", 5, 2), 48: ("flow", 3, 1), 56: ("volume", 3, 2), 90: ("economy", 3, 2),
    41: ("rpm", 6, 0), 55: ("percent", 3, 0), 74: ("current", 3, 1),
}
DISTANCE = [1.15077944802, 1.0, 1.8519999999942989]
SHORT = [6076.1154855456, 6076.1154855456, 1851.9999999942988]
ALTITUDE = [1.0, 0.3048, 39.37007874015748]
DEPTH = [1.0, 0.16666666666666666, 0.3048]
PRESSURE = [2.036021, 68.9475729317, 1.0, 6.89475729317]
VOLUME = [3.785411784, 1.0]
NAMES = {
    "distance": ["mi", "nm", "km"], "speed": ["mph", "kn", "kph"], "short": ["ft", "ft", "m"],
    "altitude": ["ft", "m", '"'], "depth": ["ft", "fa", "m"], "pressure": ['"Hg', "mb", "PSI", "kPa"],
    "volume": ["L", "gal"], "flow": ["L/hr", "gal/hr"], "economy": ["mpg", "nm/gal", "km/gal"],
}


def half_up(value, decimals):
    # The number as it reads in decimal (the shortest text that gives the
    # same double), rounded half up.
    return Decimal(repr(value)).quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)


def fixed(value, decimals):
    text = str(half_up(value, decimals))
    return "0" if text == "-0" and decimals == 0 else text


def by_magnitude(value, width, decimals):
    w = 10.0 ** width
    value = min(max(value, -(w / 10.0 - 1.0)), w - 1.0)
    if decimals >= 1 and (value > w / 10.0 - 0.1 or value < -(w / 100.0 - 0.1)):
        decimals = 0
    elif decimals >= 2 and (value > w / 100.0 - 0.01 or value < -(w / 1000.0 - 0.01)):
        decimals = 1
    return fixed(value, decimals)


def number(item, v, dist, temp, depth, alt, pres, vol):
    quantity, width, decimals = ITEMS[item]
    unit = ""
    if quantity in ("speed", "distance"):
        # Decimals by the size of the value; the closing speed (9) keeps its
        # sign, the other distances and speeds show their size.
        v = v * DISTANCE[dist]
        r = int(half_up(abs(v), 0))
        decimals = 2 if r < 10 else (1 if r < 100 else 0)
        unit = NAMES[quantity][dist]
        if item != 9:
            v = abs(v)
    elif quantity == "epe":
        v = v * round(SHORT[dist]) * 0.00016457883369381117
        unit = NAMES["short"][dist]
    elif quantity == "altitude":
        v, unit = v * ALTITUDE[alt], NAMES["altitude"][alt]
    elif quantity == "depth":
        if int(half_up(v * DEPTH[depth], 0)) >= 100:
            decimals = 0
        v, unit = v * DEPTH[depth], NAMES["depth"][depth]
    elif quantity == "temperature":
        if temp == 0:
            v = v * 1.8 + 32
        unit = "\u00b0" + ["F", "C"][temp]
    elif quantity == "pressure":
        v, unit = v * PRESSURE[pres], NAMES["pressure"][pres]
        if pres == 1:
            decimals = 1
    elif quantity in ("volume", "flow"):
        v, unit = v * VOLUME[vol], NAMES[quantity][vol]
    elif quantity == "economy":
        v, unit = v * DISTANCE[dist], NAMES["economy"][dist]
    elif quantity == "voltage100":
        v, unit = v * 0.01, "V"
    elif quantity == "rpm":
        unit = "RPM"
    elif quantity == "percent":
        unit = "%"
    elif quantity == "current":
        unit = "Amps"
    return by_magnitude(v, width, decimals), unit


def at(seconds):
    return datetime.datetime(2000, 1, 1) + datetime.timedelta(seconds=seconds)


def clock(seconds, twelve):
    t = at(seconds)
    if not twelve:
        return "%d:%02d" % (t.hour, t.minute)
    return "%d:%02d %s" % (t.hour % 12 or 12, t.minute, "AM" if t.hour < 12 else "PM")


def duration(seconds):
    d = datetime.timedelta(seconds=seconds)
    hours = d.days * 24 + d.seconds // 3600
    text = "99:99" if hours > 99 else "%d:%02d" % (hours, d.seconds % 3600 // 60)
    return text[2:] if text.startswith("0:") else text


def date(seconds, style):
    t = at(seconds)
    yy = t.year % 100
    if style == 1:
        return "%d/%d/%02d" % (t.day, t.month, yy)
    if style == 2:
        return "%02d/%d/%d" % (yy, t.month, t.day)
    return "%d/%d/%02d" % (t.month, t.day, yy)


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    if f[0] == "number":
        text, unit = number(int(f[1]), float(f[2]), *map(int, f[3:9]))
    elif f[0] == "clock":
        text, unit = clock(int(f[1]), int(f[2])), ""
    elif f[0] == "duration":
        text, unit = duration(int(f[1])), ""
    else:
        text, unit = date(int(f[1]), int(f[2])), ""
    sys.stdout.write("%s|%s\n" % (text, unit))
