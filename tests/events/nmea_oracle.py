#!/usr/bin/python3
"""Reads NMEA 0183 sentences (one a line) on standard input and prints, for
each, its type and the values python3-nmea2 decodes from it, checksum
checked, as: TYPE key=value ... (positions in decimal degrees)."""
import sys

import pynmea2

for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    try:
        m = pynmea2.parse(line, check=True)
    except pynmea2.ParseError as e:
        print("BAD %s" % e)
        continue
    t = m.sentence_type
    out = []
    if t in ("RMC", "GGA", "GLL"):
        out += ["lat=%.7f" % m.latitude, "lon=%.7f" % m.longitude]
    if t == "RMC":
        out += ["status=%s" % m.status, "sog=%s" % m.spd_over_grnd, "cog=%s" % m.true_course,
                "date=%s" % m.datestamp.isoformat(), "time=%s" % m.timestamp.strftime("%H:%M:%S")]
    elif t == "GGA":
        out += ["quality=%s" % m.gps_qual, "sats=%s" % m.num_sats, "time=%s" % m.timestamp.strftime("%H:%M:%S")]
    elif t == "GLL":
        out += ["status=%s" % m.status, "time=%s" % m.timestamp.strftime("%H:%M:%S")]
    elif t == "RMB":
        lat = float(m.dest_lat[:2]) + float(m.dest_lat[2:]) / 60.0
        lon = float(m.dest_lon[:3]) + float(m.dest_lon[3:]) / 60.0
        if m.dest_lat_dir == "S":
            lat = -lat
        if m.dest_lon_dir == "W":
            lon = -lon
        out += ["status=%s" % m.status, "dlat=%.7f" % lat, "dlon=%.7f" % lon, "range=%s" % m.dest_range,
                "bearing=%s" % m.dest_true_bearing, "arrived=%s" % m.arrival_alarm]
    elif t == "APB":
        out += ["arrived=%s" % m.arr_circle_entered, "passed=%s" % m.perp_passed, "dest=%s" % m.dest_waypoint_id]
    elif t == "GSA":
        out += ["mode=%s" % m.mode_fix_type]
    elif t == "GSV":
        out += ["msgs=%s" % m.num_messages, "num=%s" % m.msg_num, "sats=%s" % m.num_sv_in_view]
    print(" ".join([t] + out))
