#!/usr/bin/python3
"""Writes the first_fix_*.nmea receivers beside this script: boats lying
still, one epoch a second, each receiver in its own sentence order and with
its own date, for the whole-program tests of the key script's `fix` and of
the Time Settings page that a receiver's first fix opens. The GPS player
sends them as captured (--as-captured): the order is the receiver's.

    first_fix_rmc_gga_gsa.nmea      RMC, GGA, GSA; 15 Dec 2026; Solent
    first_fix_gga_rmc_gsa.nmea      GGA, RMC, GSA (the GSA follows its RMC);
                                    15 Dec 2026; Solent
    first_fix_2000.nmea             RMC, GGA, GSA; 15 Dec 2000; Solent
    first_fix_2001.nmea             RMC, GGA, GSA; 15 Dec 2001; Solent
    first_fix_2001_gga_first.nmea   GGA, GSA, RMC; 15 Dec 2001; Solent
    first_fix_then_void.nmea        GGA, RMC, GSA: one 3D fix, then nine
                                    void epochs (RMC status V, GGA quality
                                    0, GSA mode 1); 15 Dec 2026; Solent.
                                    Played in a loop, a unit that starts
                                    late still meets a fix soon
    first_fix_boston.nmea           GGA, GSA, RMC; 15 Dec 2026 from
                                    00:00:00 UTC, Boston harbour
                                    (42 21.234 N 71 03.294 W), whose local
                                    mean time is then 19:15:47 on 14 Dec
                                    (19:15:00 in the zone a quarter hour
                                    rounds it to, 4:45 behind)
    first_fix_2d_then_3d.nmea       RMC, GGA, GSA: four 2D fixes (GSA mode
                                    2), one void epoch, then 3D fixes;
                                    15 Dec 2026; Solent
    first_fix_late_altitude.nmea    GSA, RMC, GGA: GSA mode 3 from a void
                                    first epoch on, but no GGA (so no
                                    altitude) until the third fix;
                                    15 Dec 2026; Solent
    first_fix_pensacola.nmea        RMC, GGA, GSA; 23 Dec 2026 from
                                    18:00:00 UTC at 30 20.000 N 87 04.000 W:
                                    local mean time 12:11:44, 12:15:00 in
                                    the zone a quarter hour rounds it to
                                    (5:45 behind), no daylight saving then
    first_fix_san_francisco.nmea    RMC, GGA, GSA; 21 Apr 2026 from
                                    20:00:00 UTC at 37 48.000 N 122 32.000 W:
                                    local mean time 11:49:52, 11:45:00 in
                                    the zone a quarter hour rounds it to
                                    (8:15 behind), 12:45:00 with the United
                                    States' daylight saving then in force

Every valid epoch is a 3D fix (GSA mode 3) from 8 satellites, HDOP 0.9,
altitude 3.0 m; 40 epochs a receiver unless named, times from 12:30:00 UTC unless named.
Checksums are the XOR of the characters between '$' and '*'.
"""
import datetime
import os

HERE = os.path.dirname(os.path.abspath(__file__))
EPOCHS = 40
SOLENT = ('5040.020', 'N', '00114.916', 'W')
BOSTON = ('4221.234', 'N', '07103.294', 'W')
PENSACOLA = ('3020.000', 'N', '08704.000', 'W')
SAN_FRANCISCO = ('3748.000', 'N', '12232.000', 'W')
SATELLITES = '01,02,03,04,05,06,07,08,,,,'


def sentence(body):
    check = 0
    for ch in body:
        check ^= ord(ch)
    return '$%s*%02X' % (body, check)


def epoch(when, place, order, valid=True, mode=None):
    """One epoch's sentences in order; the GSA gives mode, by default 3 in a
    valid epoch and 1 in a void one."""
    if mode is None:
        mode = 3 if valid else 1
    hhmmss = when.strftime('%H%M%S') + '.000'
    ddmmyy = when.strftime('%d%m%y')
    lat, ns, lon, ew = place
    if valid:
        parts = {
            'RMC': 'GPRMC,%s,A,%s,%s,%s,%s,0.00,0.00,%s,,' % (hhmmss, lat, ns, lon, ew, ddmmyy),
            'GGA': 'GPGGA,%s,%s,%s,%s,%s,1,08,0.9,3.000,M,0.0,M,,' % (hhmmss, lat, ns, lon, ew),
            'GSA': 'GPGSA,A,%d,%s,1.5,0.9,1.2' % (mode, SATELLITES),
        }
    else:
        parts = {
            'RMC': 'GPRMC,%s,V,,,,,,,%s,,' % (hhmmss, ddmmyy),
            'GGA': 'GPGGA,%s,,,,,0,00,,,M,,M,,' % hhmmss,
            'GSA': 'GPGSA,A,%d,,,,,,,,,,,,,,,' % mode,
        }
    return [sentence(parts[kind]) for kind in order]


def write(name, lines):
    with open(os.path.join(HERE, name), 'w') as out:
        out.write('\n'.join(lines) + '\n')


def receiver(name, start, order, place=SOLENT, valid_epochs=EPOCHS, epochs=EPOCHS):
    lines = []
    for n in range(epochs):
        lines += epoch(start + datetime.timedelta(seconds=n), place, order, n < valid_epochs)
    write(name, lines)


def two_d_then_three_d(name, start):
    """Four 2D fixes, a void epoch, then 3D fixes."""
    lines = []
    for n in range(EPOCHS):
        when = start + datetime.timedelta(seconds=n)
        if n < 4:
            lines += epoch(when, SOLENT, ['RMC', 'GGA', 'GSA'], mode=2)
        elif n == 4:
            lines += epoch(when, SOLENT, ['RMC', 'GGA', 'GSA'], valid=False)
        else:
            lines += epoch(when, SOLENT, ['RMC', 'GGA', 'GSA'])
    write(name, lines)


def late_altitude(name, start):
    """GSA mode 3 from a void first epoch on; the GGA, and with it the
    altitude, only from the third fix (epoch 3) on."""
    lines = []
    for n in range(EPOCHS):
        when = start + datetime.timedelta(seconds=n)
        if n == 0:
            lines += epoch(when, SOLENT, ['GSA', 'RMC'], valid=False, mode=3)
        else:
            lines += epoch(when, SOLENT, ['GSA', 'RMC', 'GGA'] if n >= 3 else ['GSA', 'RMC'])
    write(name, lines)


def main():
    noon = datetime.datetime(2026, 12, 15, 12, 30, 0)
    receiver('first_fix_rmc_gga_gsa.nmea', noon, ['RMC', 'GGA', 'GSA'])
    receiver('first_fix_gga_rmc_gsa.nmea', noon, ['GGA', 'RMC', 'GSA'])
    receiver('first_fix_2000.nmea', datetime.datetime(2000, 12, 15, 12, 30, 0), ['RMC', 'GGA', 'GSA'])
    receiver('first_fix_2001.nmea', datetime.datetime(2001, 12, 15, 12, 30, 0), ['RMC', 'GGA', 'GSA'])
    receiver('first_fix_2001_gga_first.nmea', datetime.datetime(2001, 12, 15, 12, 30, 0), ['GGA', 'GSA', 'RMC'])
    receiver('first_fix_then_void.nmea', noon, ['GGA', 'RMC', 'GSA'], valid_epochs=1, epochs=10)
    receiver('first_fix_boston.nmea', datetime.datetime(2026, 12, 15, 0, 0, 0), ['GGA', 'GSA', 'RMC'], BOSTON)
    two_d_then_three_d('first_fix_2d_then_3d.nmea', noon)
    late_altitude('first_fix_late_altitude.nmea', noon)
    receiver('first_fix_pensacola.nmea', datetime.datetime(2026, 12, 23, 18, 0, 0), ['RMC', 'GGA', 'GSA'],
             PENSACOLA)
    receiver('first_fix_san_francisco.nmea', datetime.datetime(2026, 4, 21, 20, 0, 0), ['RMC', 'GGA', 'GSA'],
             SAN_FRANCISCO)


if __name__ == '__main__':
    main()
