#!/usr/bin/python3
"""GPS data recording files, written and read with Python's struct module,
independently of the unit's code.

  run file    <HHHii100x header (header size, record size, colour, total ms, 0)
              then records: <iiiiffih (elapsed, seconds, y, x, track, speed,
              reserved, altitude) [+ <ii zero words, <f depth]
  config.bin  <HH format 0, version 1; start from/to, finish from/to (<ii y, x);
              <i laps; <i further gate count; further gates <iiii

Commands:
  gpsrec.py read-run FILE        text: "header record colour total count", then
                                 one line per sample "elapsed seconds y x
                                 track speed altitude depth"
  gpsrec.py read-config FILE     text: "laps count", then one line per gate
  gpsrec.py write-run FILE RECORD_SIZE N   N samples of a fixed pattern
  gpsrec.py seeds DIR            fuzz seeds (config files and run files)
"""
import os
import struct
import sys

SAMPLE_30 = '<iiiiffih'


def read_run(data):
    header, record = struct.unpack_from('<HH', data, 0)
    if header < 14 or record < 24:
        return None
    colour, total = struct.unpack_from('<Hi', data, 4)
    samples = []
    off = header
    while off + record <= len(data):
        elapsed, seconds, y, x, track, speed = struct.unpack_from('<iiiiff', data, off)
        altitude = struct.unpack_from('<h', data, off + 28)[0] if record > 28 else 0
        depth = struct.unpack_from('<f', data, off + 38)[0] if record > 38 else 0.0
        samples.append({'elapsed': elapsed, 'seconds': seconds, 'y': y, 'x': x, 'track': track,
                        'speed': speed, 'altitude': altitude, 'depth': depth})
        off += record
    return {'header': header, 'record': record, 'colour': colour, 'total': total, 'samples': samples}


def read_config(data):
    fmt, version = struct.unpack_from('<HH', data, 0)
    if fmt != 0 or version > 1:
        return None
    ends = struct.unpack_from('<8i', data, 4)
    laps, further = struct.unpack_from('<ii', data, 36)
    gates = [list(ends[0:4]), list(ends[4:8])]
    for g in range(further):
        gates.append(list(struct.unpack_from('<4i', data, 44 + 16 * g)))
    return {'laps': laps, 'gates': gates}


def pattern_sample(i):
    return (i * 1000, 500000000 + i, 6000000 + 10 * i, 1000000 - 7 * i, 0.5 + 0.01 * i, 4.25, 0, 10 + i)


def write_run(record, samples, header=114, colour=9):
    total = samples[-1][0] if samples else 0
    out = struct.pack('<HHHii', header, record, colour, total, 0)
    out += b'\0' * (header - len(out))
    for s in samples:
        rec = struct.pack(SAMPLE_30, *s)
        if record > 30:
            rec += struct.pack('<iif', 0, 0, 2.5)
        out += rec[:record].ljust(record, b'\0')
    return out


def write_config(gates, laps):
    out = struct.pack('<HH', 0, 1)
    for g in gates[:2]:
        out += struct.pack('<4i', *g)
    out += struct.pack('<ii', laps, len(gates) - 2)
    for g in gates[2:]:
        out += struct.pack('<4i', *g)
    return out


def main(argv):
    cmd = argv[1]
    if cmd == 'read-run':
        run = read_run(open(argv[2], 'rb').read())
        if run is None:
            sys.exit('refused')
        print(run['header'], run['record'], run['colour'], run['total'], len(run['samples']))
        for s in run['samples']:
            print(s['elapsed'], s['seconds'], s['y'], s['x'], '%.6f' % s['track'], '%.6f' % s['speed'],
                  s['altitude'], '%.3f' % s['depth'])
    elif cmd == 'read-config':
        config = read_config(open(argv[2], 'rb').read())
        if config is None:
            sys.exit('refused')
        print(config['laps'], len(config['gates']))
        for g in config['gates']:
            print(*g)
    elif cmd == 'write-run':
        record, n = int(argv[3]), int(argv[4])
        open(argv[2], 'wb').write(write_run(record, [pattern_sample(i) for i in range(n)]))
    elif cmd == 'seeds':
        d = argv[2]
        os.makedirs(d, exist_ok=True)
        gates = [[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12]]
        seeds = {
            'config_two_gates': write_config(gates[:2], 3),
            'config_three_gates': write_config(gates, 1),
            'run_30': write_run(30, [pattern_sample(i) for i in range(4)]),
            'run_24': write_run(24, [pattern_sample(i) for i in range(3)]),
            'run_42': write_run(42, [pattern_sample(i) for i in range(2)]),
            'run_short_header': write_run(30, [pattern_sample(0)], header=14),
        }
        # The fuzz input's first byte picks the reader: 0 config, 1 run file.
        for name, data in seeds.items():
            kind = b'\0' if name.startswith('config') else b'\1'
            open(os.path.join(d, name), 'wb').write(kind + data)
    else:
        sys.exit('unknown command ' + cmd)


if __name__ == '__main__':
    main(sys.argv)
