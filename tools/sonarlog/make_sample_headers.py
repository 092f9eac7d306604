#!/usr/bin/env python3
"""Golden bytes of sonar chart log sample headers, written with struct from
the field layout (independent of the firmware's writer). One line per case:
name, then the bytes in hex. Output: tests/sonar/data/sample_headers.txt"""
import struct
import sys


def header(value0=0.0, value1=0, values2to5=(None,) * 4, position=None, extra=(), value6=0, flag_f=False,
           value7=None, value8=None, flag_i=False, value9=None, group11=None):
    words = len(extra) + (1 if value9 is not None else 0) + (3 if group11 is not None else 0)
    flags = words & 7
    if value0 != 0.0:
        flags |= 1 << 3
    for i, v in enumerate(values2to5):
        if v is not None:
            flags |= 1 << (4 + i)
    if position is not None:
        flags |= 1 << 8
    if not flag_f:
        flags |= 1 << 9
    if value7 is not None:
        flags |= 1 << 10
    if value8 is not None:
        flags |= 1 << 11
    if flag_i:
        flags |= 1 << 12
    if value9 is not None:
        flags |= 1 << 13
    if group11 is not None:
        flags |= 1 << 14
    out = struct.pack('<HII', flags, value1, value6)
    if value0 != 0.0:
        out += struct.pack('<f', value0)
    for v in values2to5:
        if v is not None:
            out += struct.pack('<I', v)
    if position is not None:
        out += struct.pack('<ii', *position)  # y, x
    if value7 is not None:
        out += struct.pack('<I', value7)
    if value8 is not None:
        out += struct.pack('<I', value8)
    for v in extra:
        out += struct.pack('<I', v)
    if value9 is not None:
        out += struct.pack('<i', value9)
    if group11 is not None:
        a, b, v10 = group11
        out += struct.pack('<IIf', a, b, -10000.0 if v10 is None else v10)
    return out


CASES = [
    ('minimal', header(value1=1, value6=6, flag_f=True)),
    ('full', header(value0=12.5, value1=0x41A00000, values2to5=(2, None, 4, 5), position=(-123456, 654321),
                    extra=(7,), value6=0x42C80000, flag_f=False, value7=77, value8=88, flag_i=True,
                    value9=-9000, group11=(111, 222, 18.25))),
    ('invalid10', header(value1=3, value6=4, flag_f=True, group11=(1, 2, None))),
]

if __name__ == '__main__':
    path = sys.argv[1] if len(sys.argv) > 1 else 'tests/sonar/data/sample_headers.txt'
    with open(path, 'w') as f:
        for name, data in CASES:
            f.write('%s %s\n' % (name, data.hex()))
