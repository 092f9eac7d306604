#!/usr/bin/python3
"""Writes tests/events/settings_golden.h: the stored bytes of the event
generator's settings records, built with Python's struct module from the
record layouts (little-endian, bool as one byte, strings as u32 length and
bytes), independently of the unit's stream code.

  defaults   what a load stores when the record is missing
  samples    the bytes a store of the sample values writes (the test stores
             the same values)
  short      a record cut short (its first fields written here), and what
             the load stores after reading it: the fields read, the rest
             defaults
"""
import os
import struct

TENTH_MILE = 0.0868976241903323
FIFTH_MILE = 0.1737952483806646
FIVE_MPH = 4.344881209516615


def s(text):
    data = text.encode('latin-1')
    return struct.pack('<I', len(data)) + data


DEFAULTS = [
    (9, struct.pack('<B4f', 0, 1.0, 100.0, 20.0, 40.0)),
    (10, struct.pack('<fh', 0.0, 0)),
    (11, struct.pack('<?', False) + s('A:\\') + struct.pack('<Ih', 0, 1970)),
    (24, struct.pack('<?d?d?d??', False, FIFTH_MILE, True, TENTH_MILE, True, FIFTH_MILE, True, False)),
    (33, struct.pack('<H', 65535)),
    (38, struct.pack('<??i', False, True, 60)),
    (39, struct.pack('<??i', False, True, 60)),
    (40, struct.pack('<?hhh', False, 0, 0, 0)),
    (41, struct.pack('<?d', True, FIVE_MPH)),
    (42, struct.pack('<idddid', 0, 0.0, 0.0, 0.0, 0, 0.0)),
    (43, struct.pack('<?iid', True, 0, 3, TENTH_MILE)),
    (65, struct.pack('<?', False)),
    (76, struct.pack('<????', False, False, False, False)),
    (83, struct.pack('<?', False)),
    (85, struct.pack('<?', False)),
    (86, struct.pack('<di', 0.0, 0)),
    (89, struct.pack('<H', 10000)),
    (99, struct.pack('<?5i?i3d', True, 0, 0, 0, 0, 0, False, 0, 0.0, 0.0, 3000.0)),
    (100, struct.pack('<i', 80)),
]

# Record 9 with the shallow and band alarms and the fourth flag on; record
# 24 with every alarm changed; record 43 by distance; record 99.
SAMPLES = [
    (9, struct.pack('<B4f', 0b1101, 2.5, 150.0, 10.0, 30.0)),
    (24, struct.pack('<?d?d?d??', True, 0.25, False, 0.05, True, 0.5, False, True)),
    (42, struct.pack('<idddid', 3600, 12.5, 1234.75, 22.0, 17, 9.5)),
    (43, struct.pack('<?iid', False, 2, 30, 0.02)),
    (86, struct.pack('<di', 42.125, 1234)),
    (99, struct.pack('<?5i?i3d', False, 1, -2, 3, -4, 5, True, 6, 0.5, -1.5, 2500.0)),
]

SHORT = [
    # Record 24: anchor alarm on at 0.3 nm, then cut.
    (24, struct.pack('<?d', True, 0.3),
     struct.pack('<?d?d?d??', True, 0.3, True, TENTH_MILE, True, FIFTH_MILE, True, False)),
    # Record 43: off, mode 1, then cut inside the interval.
    (43, struct.pack('<?i', False, 1) + b'\x07',
     struct.pack('<?iid', False, 1, 3, TENTH_MILE)),
    # Record 9: only its flag byte.
    (9, struct.pack('<B', 0x03), struct.pack('<B4f', 0x03, 1.0, 100.0, 20.0, 40.0)),
]


def array(data):
    return '{' + ', '.join('0x%02X' % b for b in data) + '}'


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', '..', 'tests', 'events', 'settings_golden.h')
    lines = ['// Written by tools/eventsettings/make_golden.py; do not edit.',
             '#pragma once', '', '#include <cstdint>', '#include <vector>', '',
             'struct tGoldenRecord {', '    int32_t group;', '    std::vector<uint8_t> bytes;', '};', '',
             'struct tGoldenShortRecord {', '    int32_t group;', '    std::vector<uint8_t> stored;',
             '    std::vector<uint8_t> completed;', '};', '',
             'inline const std::vector<tGoldenRecord> kGoldenDefaults = {']
    lines += ['    {%d, %s},' % (g, array(b)) for g, b in DEFAULTS]
    lines += ['};', '', 'inline const std::vector<tGoldenRecord> kGoldenSamples = {']
    lines += ['    {%d, %s},' % (g, array(b)) for g, b in SAMPLES]
    lines += ['};', '', 'inline const std::vector<tGoldenShortRecord> kGoldenShort = {']
    lines += ['    {%d, %s, %s},' % (g, array(a), array(b)) for g, a, b in SHORT]
    lines += ['};', '']
    open(out, 'w').write('\n'.join(lines))


if __name__ == '__main__':
    main()
