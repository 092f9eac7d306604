#!/usr/bin/python3
"""Writes helsingor_exit.nmea beside this script: a boat lying still just
east of the demo card's Helsingoer highway exit (56 01.200 N 12 34.800 E),
for the whole-program test that puts the map cursor on that exit.

One epoch a second for 120 s, each epoch RMC and GGA: 56 01.200 N
12 39.000 E, speed 0, a fix from 8 satellites, HDOP 0.9, altitude 10.0 m;
the date is 15 Dec 2026, the time starts at 00:00:00 UTC.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
EPOCHS = 120
LATITUDE = "5601.200,N"
LONGITUDE = "01239.000,E"


def sentence(body):
    check = 0
    for ch in body:
        check ^= ord(ch)
    return "$%s*%02X" % (body, check)


def main():
    lines = []
    for k in range(EPOCHS):
        t = "00%02d%02d.00" % (k // 60, k % 60)
        lines.append(sentence("GPRMC,%s,A,%s,%s,0.0,0.0,151226,,,A" % (t, LATITUDE, LONGITUDE)))
        lines.append(sentence("GPGGA,%s,%s,%s,1,08,0.9,10.0,M,40.0,M,," % (t, LATITUDE, LONGITUDE)))
    with open(os.path.join(HERE, "helsingor_exit.nmea"), "w") as out:
        out.write("\r\n".join(lines) + "\r\n")


if __name__ == "__main__":
    main()
