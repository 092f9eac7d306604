#!/usr/bin/python3
"""Writes the GPS player's track. Run from anywhere; the output lands beside
this script. Needs gpsbabel.

track.gpx
    A synthetic scene: a boat leaving harbour at 50.25 N 4.75 W, one track
    point a second for 120 s, speed rising from 4 to 8 knots while the
    course swings from 200 to 260 degrees; each point carries the course
    and speed it leaves with, a 3D fix, 8 satellites and its DOPs. Points are placed with the
    spherical destination formula (radius 6371008.8 m); the test's oracle
    is GeographicLib, not this formula.
capture.nmea
    gpsbabel's NMEA 0183 capture of the track (RMC, GGA, VTG, GSA per point).
"""
import math
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
RADIUS = 6371008.8
KNOT = 1852.0 / 3600.0


def destination(lat, lon, course_deg, metres):
    d = metres / RADIUS
    c = math.radians(course_deg)
    la, lo = math.radians(lat), math.radians(lon)
    la2 = math.asin(math.sin(la) * math.cos(d) + math.cos(la) * math.sin(d) * math.cos(c))
    lo2 = lo + math.atan2(math.sin(c) * math.sin(d) * math.cos(la), math.cos(d) - math.sin(la) * math.sin(la2))
    return math.degrees(la2), math.degrees(lo2)


def main():
    lat, lon = 50.25, -4.75
    points = []
    for i in range(120):
        speed = 4.0 + 4.0 * i / 119
        course = 200.0 + 60.0 * i / 119
        points.append((lat, lon, 3.0 + 0.05 * i, speed, course))
        lat, lon = destination(lat, lon, course, speed * KNOT)
    gpx = os.path.join(HERE, 'track.gpx')
    with open(gpx, 'w') as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        out.write('<gpx version="1.0" creator="make_track.py" xmlns="http://www.topografix.com/GPX/1/0">\n')
        out.write('<trk><name>harbour</name><trkseg>\n')
        for i, (la, lo, ele, speed, course) in enumerate(points):
            out.write('<trkpt lat="%.7f" lon="%.7f"><ele>%.2f</ele><time>2024-06-15T12:%02d:%02dZ</time>'
                      '<course>%.3f</course><speed>%.4f</speed><fix>3d</fix><sat>8</sat><hdop>0.9</hdop>'
                      '<vdop>1.2</vdop><pdop>1.5</pdop></trkpt>\n'
                      % (la, lo, ele, 30 + i // 60, i % 60, course, speed * KNOT))
        out.write('</trkseg></trk>\n</gpx>\n')
    subprocess.run(['gpsbabel', '-i', 'gpx', '-f', gpx, '-o', 'nmea', '-F', os.path.join(HERE, 'capture.nmea')],
                   check=True)


if __name__ == '__main__':
    main()
