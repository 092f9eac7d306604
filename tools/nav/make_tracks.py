#!/usr/bin/python3
"""Boat tracks and the navigation events they must give.

Every track is sailed on the unit's sphere (3437.746770784939 nm per radian)
with python3-geographiclib's geodesics; the events (arrival, destination
passed, off-course and anchor alarms, leg changes, route and leg times) are
decided here from the geometry alone, independently of the unit's code.

Writes, into the folder given (default tests/events/data):
  nav_tracks.json  the tracks and expected events,
  nav_tracks.txt   the same as lines a test reads:
                     S name                  a scenario starts
                     P lat lon               a route point (degrees)
                     C i command args...     a command before fix i
                     F lat lon sog cog       a fix (degrees, knots, degrees)
                     E i kind value...       an expectation after fix i
                   kinds: A row (alarm raised), X row (alarm cleared),
                   L leg, T routeEte legEte (seconds), G lat lon (target)
  nav_tracks.nmea  RMC, GGA, GSA and GSV sentences of the route track, one
                   fix a second, for playing to the unit's GPS port.
"""
import json
import math
import os
import sys

from geographiclib.geodesic import Geodesic

NM = 1852.0
RADIUS_NM = 3437.746770784939
SPHERE = Geodesic(RADIUS_NM * NM, 0.0)

ARRIVAL = 0.0868976241903323
OFF_COURSE = 0.1737952483806646
ANCHOR = 0.1
ROW_ARRIVAL, ROW_OFF_COURSE, ROW_PASSED, ROW_ANCHOR = 14, 15, 16, 17


def inverse(a, b):
    g = SPHERE.Inverse(a[0], a[1], b[0], b[1])
    return g["s12"] / NM, g["azi1"] % 360.0


def direct(a, azimuth, nm):
    g = SPHERE.Direct(a[0], a[1], azimuth, nm * NM)
    return (g["lat2"], g["lon2"])


def cross_track(start, target, boat):
    d13, t13 = inverse(start, boat)
    _, t12 = inverse(start, target)
    return RADIUS_NM * math.asin(math.sin(d13 / RADIUS_NM) * math.sin(math.radians(t13 - t12)))


def passed(start, target, boat):
    _, back = inverse(target, start)
    _, to_boat = inverse(target, boat)
    return math.cos(math.radians(to_boat - back)) < 0.0


class Latch:
    """An alarm raised at or beyond its limit and cleared at 0.9 of it."""

    def __init__(self, scenario, row, limit):
        self.scenario, self.row, self.limit, self.raised = scenario, row, limit, False

    def see(self, i, value):
        if not self.raised and value >= self.limit:
            self.scenario.event(i, "A", self.row)
            self.raised = True
        elif self.raised and value <= 0.9 * self.limit:
            self.scenario.event(i, "X", self.row)
            self.raised = False


class Scenario:
    def __init__(self, name):
        self.name = name
        self.points = []
        self.commands = []
        self.fixes = []
        self.expect = []

    def fix(self, pos, sog, cog):
        self.fixes.append((pos[0], pos[1], sog, cog % 360.0))
        return len(self.fixes) - 1

    def command(self, *args):
        self.commands.append((len(self.fixes),) + args)

    def event(self, i, kind, *values):
        self.expect.append((i, kind) + values)


def sail(s, pos, cog, sog, seconds):
    """Straight sailing; returns the last position."""
    for _ in range(seconds):
        pos = direct(pos, cog, sog / 3600.0)
        s.fix(pos, sog, cog)
    return pos


def route_scenario():
    s = Scenario("route")
    p0 = (45.0, -70.0)
    legs = [(60.0, 1.0), (120.0, 1.2), (30.0, 1.0), (90.0, 1.5)]
    pts = [p0]
    for azimuth, nm in legs:
        pts.append(direct(pts[-1], azimuth, nm))
    s.points = pts
    boat = direct(p0, 225.0, 0.3)
    s.fix(boat, 0.0, 45.0)
    s.command("route", 0, 0, 1, 0)
    leg, start, sog = 0, boat, 12.0
    while leg < len(pts):
        dist, cog = inverse(boat, pts[leg])
        boat = direct(boat, cog, sog / 3600.0)
        i = s.fix(boat, sog, cog)
        dist, bearing = inverse(boat, pts[leg])
        if dist <= ARRIVAL:
            s.event(i, "A", ROW_ARRIVAL)
            if leg + 1 < len(pts):
                s.event(i, "L", leg + 1)
                start = pts[leg]
                leg += 1
            else:
                break
        elif i % 97 == 0 and dist > 0.2:
            # Route and leg times: remaining legs plus the distance to go,
            # at the velocity made good towards the target.
            vmg = sog * math.cos(math.radians(cog - bearing))
            rest = sum(inverse(pts[k - 1], pts[k])[0] for k in range(leg + 1, len(pts)))
            s.event(i, "T", round((rest + dist) / vmg * 3600.0), round(dist / vmg * 3600.0))
    # Stopped in the last circle: no more arrival alarms.
    for _ in range(5):
        s.fix(boat, 0.0, 0.0)
    return s


def detour_scenario():
    s = Scenario("detour")
    start = (50.0, 5.0)
    target = direct(start, 90.0, 4.0)
    s.fix(start, 0.0, 90.0)
    s.command("goto", target[0], target[1])
    boat, sog, latch = start, 8.0, Latch(s, ROW_OFF_COURSE, OFF_COURSE)
    for cog, seconds in ((70.0, 300), (110.0, 600)):
        for _ in range(seconds):
            boat = direct(boat, cog, sog / 3600.0)
            latch.see(s.fix(boat, sog, cog), abs(cross_track(start, target, boat)))
    return s


def anchor_scenario():
    s = Scenario("anchor")
    here = (-33.8, 151.25)
    s.fix(here, 0.0, 0.0)
    s.command("anchor", ANCHOR)
    latch = Latch(s, ROW_ANCHOR, ANCHOR)
    # Drift out to just past 0.1 nm, then back to within 0.09 nm.
    for nm in [0.02 * k for k in range(1, 5)] + [0.095, 0.0995, 0.1005, 0.103, 0.095, 0.0905, 0.0895, 0.05]:
        boat = direct(here, 200.0, nm)
        latch.see(s.fix(boat, 0.5, 200.0), inverse(here, boat)[0])
    return s


def passed_scenario(suppress):
    s = Scenario("suppressed" if suppress else "passed")
    p0 = (10.0, -60.0)
    p1 = direct(p0, 0.0, 1.0)
    p2 = direct(p1, 0.0, 1.0)
    s.points = [p0, p1, p2]
    offset = 0.13  # abeam outside the arrival circle, inside the off-course limit
    sog = 10.0
    if not suppress:
        boat = direct(p0, 90.0, 0.05)
        s.fix(boat, 0.0, 0.0)
        s.command("route", 1, 0, 0, 0)
        boat = direct(direct(p0, 0.0, 0.2), 90.0, offset)
        phases = [(0.0, 400)]
    else:
        # Already past point 1's perpendicular when the route starts.
        boat = direct(direct(p1, 0.0, 0.1013), 90.0, offset)
        s.fix(boat, 0.0, 0.0)
        s.command("route", 1, 0, 0, 1)
        phases = [(0.0, 20), (180.0, 80), (0.0, 100)]
    leg, suppressed = 1, suppress
    for cog, seconds in phases:
        for _ in range(seconds):
            boat = direct(boat, cog, sog / 3600.0)
            i = s.fix(boat, sog, cog)
            if leg != 1:
                continue
            dist, _ = inverse(boat, p1)
            assert dist > ARRIVAL
            if passed(p0, p1, boat):
                if not suppressed:
                    s.event(i, "A", ROW_PASSED)
                    s.event(i, "L", 2)
                    leg = 2
            else:
                suppressed = False
    return s


def reversal_scenario():
    s = Scenario("reversal")
    pts = [(0.5, 0.5)]
    for k in range(4):
        pts.append(direct(pts[-1], 45.0 * k, 1.0))
    s.points = pts
    # On the line of leg 3 (point 2 to point 3), then of the reversed leg.
    s.fix(direct(pts[2], 90.0, 0.3), 0.0, 0.0)
    s.command("route", 3, 0, 0, 0)
    i = s.fix(direct(pts[2], 90.0, 0.31), 1.0, 0.0)
    s.event(i, "L", 3)
    s.event(i, "G", pts[3][0], pts[3][1])
    s.command("reverse")
    i = s.fix(direct(pts[2], 90.0, 0.32), 1.0, 0.0)
    s.event(i, "L", 2)
    s.event(i, "G", pts[2][0], pts[2][1])
    return s


def nmea(body):
    checksum = 0
    for c in body:
        checksum ^= ord(c)
    return "$%s*%02X\r\n" % (body, checksum)


def ddmm(value, positive, negative, width):
    hemi = positive if value >= 0 else negative
    value = abs(value)
    degrees = int(value)
    minutes = (value - degrees) * 60.0
    return "%0*d%07.4f,%s" % (width, degrees, minutes, hemi)


def sentences(scenario):
    out = []
    for k, (lat, lon, sog, cog) in enumerate(scenario.fixes):
        t = 12 * 3600 + k
        hms = "%02d%02d%02d.00" % (t // 3600 % 24, t // 60 % 60, t % 60)
        where = ddmm(lat, "N", "S", 2) + "," + ddmm(lon, "E", "W", 3)
        out.append(nmea("GPRMC,%s,A,%s,%.1f,%.1f,151226,,,A" % (hms, where, sog, cog)))
        out.append(nmea("GPGGA,%s,%s,1,08,0.9,12.0,M,0.0,M,," % (hms, where)))
        out.append(nmea("GPGSA,A,3,02,05,07,09,13,16,20,29,,,,,1.6,0.9,1.3"))
        out.append(nmea("GPGSV,2,1,08,02,45,060,44,05,30,120,40,07,60,200,45,09,15,300,35"))
        out.append(nmea("GPGSV,2,2,08,13,50,020,42,16,25,090,38,20,70,250,47,29,10,330,30"))
    return "".join(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../tests/events/data")
    scenarios = [route_scenario(), detour_scenario(), anchor_scenario(), passed_scenario(False),
                 passed_scenario(True), reversal_scenario()]
    lines = []
    for s in scenarios:
        lines.append("S %s" % s.name)
        lines += ["P %.10f %.10f" % p for p in s.points]
        for c in s.commands:
            lines.append("C %d %s" % (c[0], " ".join(str(v) if not isinstance(v, float) else "%.10f" % v for v in c[1:])))
        lines += ["F %.10f %.10f %.3f %.4f" % f for f in s.fixes]
        for e in s.expect:
            lines.append("E %d %s" % (e[0], " ".join(str(v) if not isinstance(v, float) else "%.10f" % v for v in e[1:])))
    with open(os.path.join(folder, "nav_tracks.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(folder, "nav_tracks.json"), "w") as f:
        json.dump([{"name": s.name, "points": s.points, "commands": s.commands, "fixes": s.fixes,
                    "expect": s.expect} for s in scenarios], f, indent=0)
    with open(os.path.join(folder, "nav_tracks.nmea"), "w") as f:
        f.write(sentences(scenarios[0]))


if __name__ == "__main__":
    main()
