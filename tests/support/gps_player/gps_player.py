#!/usr/bin/python3
"""Plays a GPS receiver on a serial line from an NMEA 0183 capture.

    gps_player.py DEVICE CAPTURE [--rate HZ] [--count N] [--loop N] [--binary]
                  [--record FILE] [--wait-switch SECONDS]
                  [--start YYYY-MM-DDTHH:MM:SS] [--zda] [--as-captured]
                  [--after-hello]

Each epoch of the capture (an RMC and the sentences after it up to the next
RMC) goes out as one burst of six sentences: GGA, VTG, GSA, two GSV (a fixed
sky of eight satellites, built here) and the RMC last, one burst every
1/HZ seconds (1 Hz unless told).

--loop N plays the capture N times (1 unless told; 0: until stopped). Every
replay starts where the last one ended in time: the RMC and GGA times (and
the RMC date past midnight) move on by the capture's length, so the unit
keeps a live fix for as long as the player runs; the positions start over.
--count N stops after N epochs in all; a count longer than the capture
replays it (as --loop 0 does) until N epochs are out.

--binary plays a receiver that speaks the binary protocol once asked: it
sends NMEA until it receives "$PRWIIPRO,,RBIN", then every epoch goes out as
binary frames 1000 (position solution from the RMC and GGA), 1002 (channel
summary), 1003 (visible satellites) and 1005 (DGPS status). Frames are
little-endian words 0x81FF, id, count, flags, header checksum (words 0..4
sum to 0), then the data words and their checksum.

Sentences and frames are written one at a time, 2 ms apart.

--start moves every time of the capture on (or back) so that the first
fix falls on the given universal time; the replays follow on from it.
--zda ends each burst with a ZDA sentence of the RMC's time and date (zone
fields 00,00).

--as-captured sends each epoch as the capture has it, its sentences in the
capture's order and nothing added: a receiver that sends its RMC before its
GGA and GSA, or its GSA after the RMC. An epoch is then the sentences that
carry one time (RMC, GGA) and those without a time that follow them.

--after-hello sends the first epoch only once the other end has written
something (a unit asks for its receiver once a second until one answers),
so a unit that opens the line late still takes the capture from its first
epoch.

--record FILE keeps every byte the player receives (the unit's commands).
--wait-switch waits up to that long after the last burst for the switch
sentence (binary mode), so a slow first answer still gets its frames.
"""
import argparse
import datetime
import itertools
import math
import os
import select
import struct
import threading
import time

SWITCH = b'$PRWIIPRO,,RBIN'
PIECE_GAP = 0.002
KNOTS_PER_CM_S = 0.01943844492446589


def checksum_line(body):
    check = 0
    for c in body[1:]:
        check ^= ord(c)
    return ('%s*%02X\r\n' % (body, check)).encode('ascii')


def strip(line):
    line = line.strip()
    return line.split('*')[0] if '*' in line else line


def epochs(path):
    """Lists of sentence bodies (without checksum), one per RMC."""
    out = []
    for raw in open(path):
        body = strip(raw)
        if not body.startswith('$'):
            continue
        if body.startswith('$GPRMC'):
            out.append({'RMC': body})
        elif out:
            out[-1][body[3:6]] = body
    return out


def captured_epochs(path):
    """Epochs in the capture's own order: a sentence with a time (RMC, GGA)
    other than the epoch's starts the next epoch; those without one join the
    epoch they follow. Each epoch keeps its sentence kinds in order."""
    out = []
    current = None
    for raw in open(path):
        body = strip(raw)
        if not body.startswith('$'):
            continue
        kind = body[3:6]
        fields = body.split(',')
        stamp = fields[1] if kind in ('RMC', 'GGA') and len(fields) > 1 else None
        if current is None or (stamp is not None and stamp != current['_time']):
            current = {'_order': [], '_time': stamp}
            out.append(current)
        current[kind] = body
        current['_order'].append(kind)
    return [e for e in out if 'RMC' in e]


GSV = ['$GPGSV,2,1,08,02,45,050,44,05,30,120,41,12,60,200,46,15,12,300,38',
       '$GPGSV,2,2,08,18,25,010,40,21,70,090,47,25,40,250,43,29,15,330,36']


def epoch_time(epoch):
    """The RMC's date and time (None when it has none)."""
    rmc = epoch['RMC'].split(',')
    try:
        hhmmss, ddmmyy = rmc[1], rmc[9]
        whole = datetime.datetime.strptime(ddmmyy + hhmmss[:6], '%d%m%y%H%M%S')
        return whole + datetime.timedelta(seconds=float(hhmmss[6:] or 0))
    except (IndexError, ValueError):
        return None


def capture_length(play):
    """How far in time one replay moves on: first to last fix plus one step."""
    times = [epoch_time(e) for e in play]
    if len(times) < 2 or None in times[:2] or None in times[-2:]:
        return datetime.timedelta(seconds=len(play))
    return times[-1] - times[0] + (times[1] - times[0])


def shifted(epoch, offset):
    """The epoch with its RMC and GGA times (and the RMC date) moved on."""
    if not offset:
        return epoch
    when = epoch_time(epoch)
    if when is None:
        return epoch
    when += offset
    clock = when.strftime('%H%M%S') + ('.%03d' % (when.microsecond // 1000))
    out = dict(epoch)
    rmc = epoch['RMC'].split(',')
    width = len(rmc[1])
    rmc[1] = clock[:width] if width >= 6 else clock[:6]
    rmc[9] = when.strftime('%d%m%y')
    out['RMC'] = ','.join(rmc)
    if 'GGA' in epoch:
        gga = epoch['GGA'].split(',')
        if len(gga) > 1 and gga[1]:
            gga[1] = clock[:len(gga[1])] if len(gga[1]) >= 6 else clock[:6]
            out['GGA'] = ','.join(gga)
    return out


def schedule(play, loops, count, start=None):
    """The epochs to send in order: the capture replayed with times moved on,
    the first fix at start when given."""
    if not play:
        return iter(())
    length = capture_length(play)
    first = epoch_time(play[0])
    base = (start - first) if (start is not None and first is not None) else datetime.timedelta(0)
    passes = itertools.count() if loops == 0 or count else range(loops)
    out = (shifted(e, base + length * n) for n in passes for e in play)
    return itertools.islice(out, count) if count else out


def zda(epoch):
    """A ZDA sentence of the epoch's RMC time and date (None without one)."""
    when = epoch_time(epoch)
    if when is None:
        return None
    clock = when.strftime('%H%M%S') + ('.%02d' % (when.microsecond // 10000))
    return '$GPZDA,%s,%02d,%02d,%04d,00,00' % (clock, when.day, when.month, when.year)


def burst(epoch, with_zda=False):
    if '_order' in epoch:
        return [checksum_line(epoch[k]) for k in epoch['_order']]
    order = [epoch.get('GGA'), epoch.get('VTG'), epoch.get('GSA'), GSV[0], GSV[1], epoch['RMC']]
    if with_zda:
        order.append(zda(epoch))
    return [checksum_line(b) for b in order if b]


def frame(message_id, words, flags=0):
    header = [0x81FF, message_id, len(words), flags]
    header.append(-sum(header) & 0xFFFF)
    body = [w & 0xFFFF for w in words]
    if body:
        body.append(-sum(body) & 0xFFFF)
    return struct.pack('<%dH' % (len(header) + len(body)), *(header + body))


def put32(words, at, value):
    value &= 0xFFFFFFFF
    words[at] = value & 0xFFFF
    words[at + 1] = value >> 16


def degrees(field, hemisphere, width):
    value = int(field[:width]) + float(field[width:]) / 60.0
    return -value if hemisphere in ('S', 'W') else value


def binary_epoch(epoch):
    rmc = epoch['RMC'].split(',')
    gga = epoch.get('GGA', '').split(',')
    lat = degrees(rmc[3], rmc[4], 2)
    lon = degrees(rmc[5], rmc[6], 3)
    speed = float(rmc[7] or 0)
    course = float(rmc[8] or 0)
    altitude = float(gga[9]) if len(gga) > 9 and gga[9] else 0.0
    hhmmss, ddmmyy = rmc[1], rmc[9]
    w = [0] * 49
    w[4] = 0 if rmc[2] == 'A' else 1
    w[5] = 0
    w[13], w[14], w[15] = int(ddmmyy[0:2]), int(ddmmyy[2:4]), 2000 + int(ddmmyy[4:6])
    w[16], w[17], w[18] = int(hhmmss[0:2]), int(hhmmss[2:4]), int(float(hhmmss[4:]))
    put32(w, 21, int(round(math.radians(lat) * 1e8)))
    put32(w, 23, int(round(math.radians(lon) * 1e8)))
    put32(w, 25, int(round(altitude * 100)))
    w[27] = 0
    put32(w, 28, int(round(speed / KNOTS_PER_CM_S)))
    w[30] = int(round(math.radians(course) * 1000)) % 6284
    put32(w, 34, 300)
    channels = [0] * 45
    for i, sat in enumerate([2, 5, 12, 15, 18, 21, 25, 29]):
        channels[9 + 3 * i] = 0x5
        channels[10 + 3 * i] = sat
        channels[11 + 3 * i] = 40 + i
    sky = [0] * 45
    sky[3:8] = [180, 150, 90, 120, 100]
    sky[8] = 8
    for i, sat in enumerate([2, 5, 12, 15, 18, 21, 25, 29]):
        sky[9 + 3 * i] = sat
        sky[10 + 3 * i] = (i * 7000) % 62831
        sky[11 + 3 * i] = 2000 + i * 1000
    dgps = [0] * 19
    dgps[5] = 999
    return [frame(1000, w), frame(1002, channels), frame(1003, sky), frame(1005, dgps)]


def write_all(fd, data):
    """Writes all of data to the non-blocking fd, waiting while the line is
    full: a loaded machine may leave the other end unread for a while, and a
    write refused or cut short then must not end the feed."""
    view = memoryview(data)
    while view:
        try:
            written = os.write(fd, view)
        except BlockingIOError:
            select.select([], [fd], [], 0.1)
            continue
        view = view[written:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('device')
    parser.add_argument('capture')
    parser.add_argument('--rate', type=float, default=1.0)
    parser.add_argument('--count', type=int, default=0)
    parser.add_argument('--loop', type=int, default=1)
    parser.add_argument('--binary', action='store_true')
    parser.add_argument('--record')
    parser.add_argument('--wait-switch', type=float, default=0.0)
    parser.add_argument('--start', type=datetime.datetime.fromisoformat)
    parser.add_argument('--zda', action='store_true')
    parser.add_argument('--as-captured', action='store_true')
    parser.add_argument('--after-hello', action='store_true')
    args = parser.parse_args()

    fd = os.open(args.device, os.O_RDWR | os.O_NOCTTY)
    received = bytearray()
    switched = threading.Event()
    hello = threading.Event()
    done = threading.Event()

    def reader():
        while not done.is_set():
            try:
                chunk = os.read(fd, 256)
            except (BlockingIOError, OSError):
                time.sleep(0.01)
                continue
            if not chunk:
                time.sleep(0.01)
                continue
            received.extend(chunk)
            hello.set()
            if args.binary and SWITCH in received:
                switched.set()

    os.set_blocking(fd, False)
    thread = threading.Thread(target=reader, daemon=True)
    thread.start()

    play = captured_epochs(args.capture) if args.as_captured else epochs(args.capture)
    if args.count:
        last = args.count - 1
    else:
        last = len(play) * args.loop - 1 if args.loop > 0 else -1
    period = 1.0 / args.rate
    if args.after_hello:
        hello.wait()
    start = time.monotonic()
    for i, epoch in enumerate(schedule(play, args.loop, args.count, args.start)):
        pieces = binary_epoch(epoch) if switched.is_set() else burst(epoch, args.zda)
        for piece in pieces:
            # One sentence or frame at a time, as a serial line delivers
            # them: a pseudo-terminal would otherwise hand the whole burst
            # to one read.
            write_all(fd, piece)
            time.sleep(PIECE_GAP)
        if args.binary and not switched.is_set() and i == last and args.wait_switch > 0:
            switched.wait(args.wait_switch)
        delay = start + (i + 1) * period - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    time.sleep(0.2)
    done.set()
    thread.join(1.0)
    if args.record:
        with open(args.record, 'wb') as out:
            out.write(bytes(received))
    os.close(fd)


if __name__ == '__main__':
    main()
