#!/usr/bin/env python3
"""Writes sky.nmea: an NMEA 0183 log of a boat running south-west at about
6 knots with twelve satellites in view (GSV in three messages), nine of them
used in a 3-D fix (GSA), plus GGA and RMC each second. The signals cover
the bar edges of the Satellites page: 0 (empty field), 14, 15, 50 and 55.
Run: python3 make_sky_log.py > sky.nmea"""
import math
import sys
from datetime import datetime, timedelta

# prn, elevation, azimuth, snr (None: empty field), used
SATS = [
    (2, 71, 40, 44, True), (5, 35, 120, 15, True), (7, 12, 300, 14, False),
    (9, 55, 210, 50, True), (13, 3, 15, None, False), (16, 28, 260, 38, True),
    (20, 44, 90, 55, True), (21, 65, 330, 41, True), (26, 18, 175, 29, True),
    (29, 8, 60, 22, False), (30, 50, 5, 35, True), (133, 30, 200, 33, True),
]


def checksum(body):
    c = 0
    for ch in body:
        c ^= ord(ch)
    return "$%s*%02X" % (body, c)


def latlon(lat, lon):
    def part(v, width, pos, neg):
        h = pos if v >= 0 else neg
        v = abs(v)
        d = int(v)
        m = (v - d) * 60.0
        return "%0*d%07.4f" % (width, d, m), h
    la, lh = part(lat, 2, "N", "S")
    lo, loh = part(lon, 3, "E", "W")
    return "%s,%s,%s,%s" % (la, lh, lo, loh)


def main():
    start = datetime(2024, 6, 15, 12, 30, 0)
    lat, lon = 50.25, -4.75
    course, speed = 225.0, 6.0
    for k in range(90):
        t = start + timedelta(seconds=k)
        hms = t.strftime("%H%M%S") + ".00"
        dmy = t.strftime("%d%m%y")
        pos = latlon(lat, lon)
        out = []
        out.append(checksum("GPRMC,%s,A,%s,%.2f,%.1f,%s,," % (hms, pos, speed, course, dmy)))
        out.append(checksum("GPGGA,%s,%s,1,09,0.9,4.0,M,0.0,M,," % (hms, pos)))
        used = [s[0] for s in SATS if s[4]]
        fields = [str(p) for p in used] + [""] * (12 - len(used))
        out.append(checksum("GPGSA,A,3,%s,1.6,0.9,1.3" % ",".join(fields)))
        groups = [SATS[i:i + 4] for i in range(0, len(SATS), 4)]
        for n, group in enumerate(groups, 1):
            parts = []
            for prn, el, az, snr, _ in group:
                parts.append("%02d,%02d,%03d,%s" % (prn, el, az, "" if snr is None else "%02d" % snr))
            out.append(checksum("GPGSV,%d,%d,%02d,%s" % (len(groups), n, len(SATS), ",".join(parts))))
        sys.stdout.write("\r\n".join(out) + "\r\n")
        # Move one second along the course on a sphere (small steps).
        d = speed / 3600.0 / 60.0  # degrees of arc
        lat += d * math.cos(math.radians(course))
        lon += d * math.sin(math.radians(course)) / math.cos(math.radians(lat))


main()
