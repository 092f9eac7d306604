#!/usr/bin/python3
"""Writes copenhagen_north.nmea beside this script: a boat leaving Copenhagen
harbour north up the Sound, for the whole-program tests of the pages.

One epoch a second for 600 s, each epoch RMC, GGA and GSA (the GPS player
adds its own sky of satellites). The boat starts at 55 41.500 N 12 36.500 E and runs at a steady
6.0 knots on 20 degrees true; positions by the spherical destination
formula (radius 6371008.8 m). A 3D fix (GSA mode 3) from 8 satellites, HDOP 0.9, altitude 2.0 m; the date is 15 Dec 2026,
the time starts at 12:00:00 UTC.
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
RADIUS = 6371008.8
KNOTS = 6.0
COURSE = 20.0
START = (55 + 41.5 / 60, 12 + 36.5 / 60)
EPOCHS = 600
SATELLITES = [2, 5, 12, 15, 18, 21, 25, 29]


def destination(lat, lon, course_deg, metres):
    d = metres / RADIUS
    c = math.radians(course_deg)
    la, lo = math.radians(lat), math.radians(lon)
    la2 = math.asin(math.sin(la) * math.cos(d) + math.cos(la) * math.sin(d) * math.cos(c))
    lo2 = lo + math.atan2(math.sin(c) * math.sin(d) * math.cos(la), math.cos(d) - math.sin(la) * math.sin(la2))
    return math.degrees(la2), math.degrees(lo2)


def sentence(body):
    check = 0
    for ch in body:
        check ^= ord(ch)
    return "$%s*%02X" % (body, check)


def angle(value, width):
    degrees = int(abs(value))
    minutes = (abs(value) - degrees) * 60
    return "%0*d%06.3f" % (width, degrees, minutes)


def main():
    lines = []
    for k in range(EPOCHS):
        lat, lon = destination(START[0], START[1], COURSE, k * KNOTS * 1852.0 / 3600.0)
        t = "12%02d%02d.00" % (k // 60, k % 60)
        la = "%s,N" % angle(lat, 2)
        lo = "%s,E" % angle(lon, 3)
        lines.append(sentence("GPRMC,%s,A,%s,%s,%.1f,%.1f,151226,,,A" % (t, la, lo, KNOTS, COURSE)))
        lines.append(sentence("GPGGA,%s,%s,%s,1,08,0.9,2.0,M,40.0,M,," % (t, la, lo)))
        used = ",".join("%02d" % s for s in SATELLITES) + ",,,,"
        lines.append(sentence("GPGSA,A,3,%s,1.6,0.9,1.3" % used))
    with open(os.path.join(HERE, "copenhagen_north.nmea"), "w") as out:
        out.write("\r\n".join(lines) + "\r\n")


if __name__ == "__main__":
    main()
