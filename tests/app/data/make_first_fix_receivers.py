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
SATELLITES = '01,02,03,04,05,06,07,08,,,,'


def sentence(body):
    check = 0
    for ch in body:
        check ^= ord(ch)
    return '$%s*%02X' % (body, check)


def epoch(when, place, order, valid=True):
    hhmmss = when.strftime('%H%M%S') + '.000'
    ddmmyy = when.strftime('%d%m%y')
    lat, ns, lon, ew = place
    if valid:
        parts = {
            'RMC': 'GPRMC,%s,A,%s,%s,%s,%s,0.00,0.00,%s,,' % (hhmmss, lat, ns, lon, ew, ddmmyy),
            'GGA': 'GPGGA,%s,%s,%s,%s,%s,1,08,0.9,3.000,M,0.0,M,,' % (hhmmss, lat, ns, lon, ew),
            'GSA': 'GPGSA,A,3,%s,1.5,0.9,1.2' % SATELLITES,
        }
    else:
        parts = {
            'RMC': 'GPRMC,%s,V,,,,,,,%s,,' % (hhmmss, ddmmyy),
            'GGA': 'GPGGA,%s,,,,,0,00,,,M,,M,,' % hhmmss,
            'GSA': 'GPGSA,A,1,,,,,,,,,,,,,,,',
        }
    return [sentence(parts[kind]) for kind in order]


def receiver(name, start, order, place=SOLENT, valid_epochs=EPOCHS, epochs=EPOCHS):
    lines = []
    for n in range(epochs):
        lines += epoch(start + datetime.timedelta(seconds=n), place, order, n < valid_epochs)
    with open(os.path.join(HERE, name), 'w') as out:
        out.write('\n'.join(lines) + '\n')


def main():
    noon = datetime.datetime(2026, 12, 15, 12, 30, 0)
    receiver('first_fix_rmc_gga_gsa.nmea', noon, ['RMC', 'GGA', 'GSA'])
    receiver('first_fix_gga_rmc_gsa.nmea', noon, ['GGA', 'RMC', 'GSA'])
    receiver('first_fix_2000.nmea', datetime.datetime(2000, 12, 15, 12, 30, 0), ['RMC', 'GGA', 'GSA'])
    receiver('first_fix_2001.nmea', datetime.datetime(2001, 12, 15, 12, 30, 0), ['RMC', 'GGA', 'GSA'])
    receiver('first_fix_2001_gga_first.nmea', datetime.datetime(2001, 12, 15, 12, 30, 0), ['GGA', 'GSA', 'RMC'])
    receiver('first_fix_then_void.nmea', noon, ['GGA', 'RMC', 'GSA'], valid_epochs=1, epochs=10)
    receiver('first_fix_boston.nmea', datetime.datetime(2026, 12, 15, 0, 0, 0), ['GGA', 'GSA', 'RMC'], BOSTON)


if __name__ == '__main__':
    main()
