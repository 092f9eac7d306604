#!/usr/bin/python3
"""The demo scene's point objects stand where they belong on the charts'
shoreline (GSHHG intermediate): every buoy, beacon, light, mooring, danger,
port and station point in water, and 100 m either way of it still in
water; a slipway on the shore (land and water within 100 m of it); the
kinds that stand on land (landmarks, the magnetic variation's place) on
land. GMT's own wet/dry test of the shoreline decides (`gmt select -Di`),
not the generator's land polygons. Soundings are not checked.

Prints one line per point in the wrong place and exits 1 when there is one.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "charts"))

import chart_point_scene  # noqa: E402
import chart_ports  # noqa: E402
import make_charts  # noqa: E402

ON_LAND = {"LNDMRK", "MAGVAR"}
ON_SHORE = {"Hamble slipway"}  # ports that stand on the shore
MARGIN = 100.0 / 111320.0  # degrees of latitude in 100 m


def scene_points():
    out = []
    for acronym, geometry, points, attrs in make_charts.SCENE + chart_point_scene.POINT_SCENE:
        if geometry == "Point" and acronym != "SOUNDG":
            lon, lat = points[0][:2]
            place = "land" if acronym in ON_LAND else "water"
            out.append(("%s %s" % (acronym, attrs.get("OBJNAM", "")), lon, lat, place))
    area = chart_ports.demo_area(lambda lon: lon, lambda lat: lat)
    for port in area.ports:
        out.append(("port " + port.name, port.x, port.y, "shore" if port.name in ON_SHORE else "water"))
    return out


def wet(points):
    """The points GMT finds in water, as (lon, lat) rounded to 6 places."""
    w, e, s, n = make_charts.REGION
    text = "".join("%.6f %.6f\n" % p for p in points)
    kept = subprocess.run(["gmt", "select", "-R%g/%g/%g/%g" % (w, e, s, n), "-Di", "-Nk/s"], input=text,
                          check=True, capture_output=True, text=True).stdout
    return {tuple(round(float(v), 6) for v in line.split()[:2]) for line in kept.splitlines() if line.strip()}


def main():
    points = scene_points()
    probes = []
    for _, lon, lat, _ in points:
        probes += [(lon, lat), (lon - MARGIN * 1.6, lat), (lon + MARGIN * 1.6, lat), (lon, lat - MARGIN),
                   (lon, lat + MARGIN)]
    water = wet(probes)
    faults = []
    for i, (name, lon, lat, place) in enumerate(points):
        wets = [tuple(round(v, 6) for v in p) in water for p in probes[5 * i:5 * i + 5]]
        if place == "water" and not all(wets):
            faults.append("%s at %.4f,%.4f: on land or within 100 m of it" % (name, lon, lat))
        elif place == "shore" and (all(wets) or not any(wets)):
            faults.append("%s at %.4f,%.4f: not on the shore" % (name, lon, lat))
        elif place == "land" and wets[0]:
            faults.append("%s at %.4f,%.4f: in water, meant on land" % (name, lon, lat))
    print("\n".join(faults) if faults else "%d scene points in place" % len(points))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
