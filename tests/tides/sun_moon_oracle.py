#!/usr/bin/python3
"""Sun and moon events from python3-ephem for the sun and moon tests.

Reads lines "lat lon zone_seconds year month day" (degrees, east positive)
and prints one line per case, times as seconds since 2000-01-01 00:00 UTC:

  sun STATUS RISE SET        STATUS of the day before, the day and the day
                             after at the place's mean noon, each n (normal),
                             u (up all day) or d (down all day); RISE and SET
                             the rising before and the setting after mean
                             noon (0 when none)
  moonrise T...              risings within the local day widened by 2 h
  moonset T...               settings likewise
  illum F                    illuminated fraction at the place's mean noon
  phase K DAYS               the first principal phase after local midnight
                             (0 new .. 3 last quarter) and the distance in
                             days from local midnight to the nearest phase

Observer: pressure 0, horizon -0:34 (the sun by its upper limb).
"""
import math
import sys

import ephem

EPOCH = ephem.Date("2000/1/1 00:00:00")
DAY = 86400.0


def seconds(d):
    return round((float(d) - float(EPOCH)) * DAY)


def observer(lat, lon, when):
    o = ephem.Observer()
    o.lat = str(lat)
    o.lon = str(lon)
    o.pressure = 0
    o.horizon = "-0:34"
    o.date = when
    return o


def sun_status(lat, lon, noon):
    o = observer(lat, lon, noon)
    try:
        o.previous_rising(ephem.Sun())
        o.next_setting(ephem.Sun())
    except ephem.AlwaysUpError:
        return "u"
    except ephem.NeverUpError:
        return "d"
    return "n"


def events(lat, lon, start, end, kind):
    out = []
    o = observer(lat, lon, start)
    while True:
        try:
            t = o.next_rising(ephem.Moon()) if kind == "rise" else o.next_setting(ephem.Moon())
        except (ephem.AlwaysUpError, ephem.NeverUpError):
            break
        if float(t) > float(end):
            break
        out.append(seconds(t))
        o.date = ephem.Date(float(t) + 1.0 / 1440.0)
    return out


def main():
    for line in sys.stdin:
        parts = line.split()
        if len(parts) != 6:
            continue
        lat, lon = float(parts[0]), float(parts[1])
        zone = int(parts[2])
        y, m, d = int(parts[3]), int(parts[4]), int(parts[5])
        day0 = ephem.Date("%d/%d/%d 00:00:00" % (y, m, d))
        noon = ephem.Date(float(day0) + 0.5 - lon / 360.0)
        status = "".join(sun_status(lat, lon, ephem.Date(float(noon) + k)) for k in (-1, 0, 1))
        rise = setting = 0
        if status[1] == "n":
            o = observer(lat, lon, noon)
            rise = seconds(o.previous_rising(ephem.Sun()))
            o.date = noon
            setting = seconds(o.next_setting(ephem.Sun()))
        print("sun", status, rise, setting)
        local0 = float(day0) - zone / DAY
        start = ephem.Date(local0 - 2.0 / 24.0)
        end = ephem.Date(local0 + 26.0 / 24.0)
        print("moonrise", *events(lat, lon, start, end, "rise"))
        print("moonset", *events(lat, lon, start, end, "set"))
        moon = ephem.Moon()
        moon.compute(observer(lat, lon, noon))
        print("illum", repr(moon.moon_phase))
        whole = int(zone / 3600) * 3600  # the phase dates use the zone's whole hours
        midnight = ephem.Date(float(day0) - whole / DAY)
        nexts = [(float(f(midnight)), k) for k, f in enumerate(
            (ephem.next_new_moon, ephem.next_first_quarter_moon, ephem.next_full_moon, ephem.next_last_quarter_moon))]
        prevs = [float(f(midnight)) for f in (ephem.previous_new_moon, ephem.previous_first_quarter_moon,
                                             ephem.previous_full_moon, ephem.previous_last_quarter_moon)]
        first = min(nexts)
        near = min(min(t for t, _ in nexts) - float(midnight), float(midnight) - max(prevs))
        print("phase", first[1], repr(near))
    return 0


if __name__ == "__main__":
    sys.exit(main())
