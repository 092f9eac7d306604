#!/usr/bin/python3
"""PC side of the unit's serial service link (serial port 1 in service mode).

Usage: pc_tool.py DEVICE COMMAND [ARGS]
  ping                      binary ping; prints the reply
  serial                    reads the serial number (",12")
  serial-set NUMBER         sets it (",13,NUMBER")
  baud RATE                 asks the unit to change its rate, then follows
  push FILE                 sends a user-data archive (packed form) to the unit
  pull FILE                 asks the unit for its archive and writes it to FILE
  image SIZE                sends a plain image of SIZE bytes (random data)
  blocks COUNT [--corrupt K] [--rate-index I]
                            sends COUNT 1 KB blocks; block K goes out once
                            damaged and is sent again when the unit's
                            acknowledgement asks for it

The header guards are read from the unit's source (src/events/service_link.h)
so that both sides name the same values.
"""
import os
import random
import re
import select
import sys
import termios
import time

import crcmod.predefined

crc8 = crcmod.predefined.mkCrcFun('crc-8-maxim')
crc16 = crcmod.predefined.mkCrcFun('crc-16')  # CRC-16/ARC

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = os.path.join(HERE, '..', '..', 'src', 'events', 'service_link.h')
RATES = [9600, 19200, 38400, 57600, 115200, 230400]
BAUD_CONST = {9600: termios.B9600, 19200: termios.B19200, 38400: termios.B38400,
              57600: termios.B57600, 115200: termios.B115200, 230400: termios.B230400}


def guards():
    text = open(HEADER).read()
    found = {}
    for name in ('kServiceDownloadGuard', 'kServicePingGuard'):
        m = re.search(name + r'\s*=\s*(0x[0-9A-Fa-f]+|\d+)', text)
        if not m:
            sys.exit('guard %s not found in %s' % (name, HEADER))
        found[name] = int(m.group(1), 0)
    return found['kServiceDownloadGuard'], found['kServicePingGuard']


DOWNLOAD_GUARD, PING_GUARD = guards()


def header(command, value, guard=0):
    b = bytes([0xAA, 0x55, command, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF,
               (guard >> 8) & 0xFF, guard & 0xFF])
    return b + bytes([crc8(b)])


def with_crc16(data):
    c = crc16(data)
    return data + bytes([c >> 8, c & 0xFF])


class Port:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        attrs = termios.tcgetattr(self.fd)
        attrs[0] = 0
        attrs[1] = 0
        attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
        attrs[3] = 0
        self.attrs = attrs
        self.set_baud(115200)

    def set_baud(self, rate):
        self.attrs[4] = self.attrs[5] = BAUD_CONST[rate]
        termios.tcsetattr(self.fd, termios.TCSANOW, self.attrs)

    def write(self, data):
        view = memoryview(data)
        while view:
            n = os.write(self.fd, view)
            view = view[n:]

    def read(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        return os.read(self.fd, 65536) if r else b''

    def read_until(self, predicate, timeout):
        data = b''
        end = time.time() + timeout
        while time.time() < end:
            data += self.read(max(0.0, end - time.time()))
            if predicate(data):
                break
        return data


def strip_zeros(data):
    # The port sends zero bytes when its rate changes.
    return data.lstrip(b'\x00')


def find_header(data, command):
    i = data.find(bytes([0xAA, 0x55, command]))
    while i >= 0:
        if i + 9 <= len(data) and crc8(data[i:i + 8]) == data[i + 8]:
            return i
        i = data.find(bytes([0xAA, 0x55, command]), i + 1)
    return -1


def cmd_ping(port):
    port.write(header(4, 0, PING_GUARD))
    reply = port.read_until(lambda d: find_header(d, 4) >= 0 and len(d) - find_header(d, 4) >= 12, 3)
    i = find_header(reply, 4)
    if i < 0:
        sys.exit('no ping reply')
    body = reply[i:i + 12]
    ok = body[9] == 1 and crc16(body[9:10]) == (body[10] << 8 | body[11])
    print('ping reply', body.hex(), 'ok' if ok else 'BAD')
    return 0 if ok else 1


def text_command(port, line):
    port.write(b'$PJQXSERN' + line.encode() + b'\r')
    reply = port.read_until(lambda d: re.search(rb'\$RUZUVAVE,\d+\*[0-9A-F]{2}', d), 3)
    m = re.search(rb'\$RUZUVAVE,(\d+)\*([0-9A-F]{2})', reply)
    if not m:
        sys.exit('no serial number reply')
    sentence = m.group(0).split(b'*')[0][1:]
    checksum = 0
    for c in sentence:
        checksum ^= c
    print(m.group(0).decode(), 'checksum ok' if '%02X' % checksum == m.group(2).decode() else 'checksum BAD')
    return int(m.group(1))


def cmd_baud(port, rate):
    body = bytes([(rate >> 16) & 0xFF, (rate >> 8) & 0xFF, rate & 0xFF])
    port.write(header(5, 3) + with_crc16(body))
    time.sleep(0.3)
    port.set_baud(rate)
    print('asked for', rate)


def cmd_push(port, path):
    data = open(path, 'rb').read()
    port.write(header(8, len(data)) + with_crc16(data))
    print('pushed', len(data), 'bytes')


def cmd_pull(port, path):
    port.write(header(7, 0))

    def complete(d):
        i = find_header(d, 7)
        if i < 0:
            return False
        n = d[i + 3] << 16 | d[i + 4] << 8 | d[i + 5]
        return len(d) >= i + 9 + n + 2
    reply = port.read_until(complete, 10)
    i = find_header(reply, 7)
    if i < 0:
        sys.exit('no archive from the unit')
    n = reply[i + 3] << 16 | reply[i + 4] << 8 | reply[i + 5]
    data = reply[i + 9:i + 9 + n]
    trailer = reply[i + 9 + n:i + 11 + n]
    if crc16(data) != (trailer[0] << 8 | trailer[1]):
        sys.exit('archive CRC bad')
    open(path, 'wb').write(data)
    print('pulled', n, 'bytes')


def cmd_image(port, size):
    data = bytes(random.getrandbits(8) for _ in range(size))
    port.write(header(2, size, DOWNLOAD_GUARD) + with_crc16(data))
    print('sent plain image of', size, 'bytes')


def block(number, payload, damaged=False):
    body = bytes([number >> 8, number & 0xFF]) + payload
    frame = bytearray(with_crc16(body))
    if damaged:
        frame[500] ^= 0xFF
    return bytes(frame)


def parse_acks(data, command):
    acks = []
    pos = 0
    while True:
        i = data.find(bytes([0xAA, 0x55, command]), pos)
        if i < 0 or i + 13 > len(data):
            return acks
        if crc8(data[i:i + 8]) == data[i + 8] and crc16(data[i + 9:i + 11]) == (data[i + 11] << 8 | data[i + 12]):
            acks.append(data[i + 9] << 8 | data[i + 10])
            pos = i + 13
        else:
            pos = i + 1


def send_blocks(port, count, corrupt, rate_index):
    rate = RATES[rate_index]
    # Data bytes are never 0, so a block number (0x00, n) is found only at a
    # block start when the unit searches for it.
    payloads = [bytes(random.randint(1, 255) for _ in range(1024)) for _ in range(count)]
    h = bytes([0xAA, 0x55, 9, rate_index, count >> 8, count & 0xFF, DOWNLOAD_GUARD >> 8, DOWNLOAD_GUARD & 0xFF])
    port.write(h + bytes([crc8(h)]))
    time.sleep(0.2)
    port.set_baud(rate)
    seen = b''
    for n in range(count):
        port.write(block(n, payloads[n], damaged=(n == corrupt)))
        time.sleep(0.05)
    # Every acknowledgement (every 2 s while the download runs) names the
    # block the unit expects; that block is sent again. The unit stops
    # acknowledging once it has the last block.
    handled = 0
    quiet_since = time.time()
    end = time.time() + 30
    while time.time() < end:
        chunk = port.read(0.5)
        seen += chunk
        acks = parse_acks(seen, 9)
        if len(acks) > handled:
            quiet_since = time.time()
            for expected in acks[handled:]:
                print('unit asks for block', expected)
                if expected < count:
                    port.write(block(expected, payloads[expected]))
            handled = len(acks)
        elif time.time() - quiet_since > 3.0:
            break
    acks = parse_acks(seen, 9)
    print('acknowledgements:', acks)
    # After the last block the unit goes back to 115200 baud.
    port.set_baud(115200)
    return acks


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    port = Port(argv[1])
    command = argv[2]
    if command == 'ping':
        return cmd_ping(port)
    if command == 'serial':
        text_command(port, ',12')
        return 0
    if command == 'serial-set':
        return 0 if text_command(port, ',13,' + argv[3]) == int(argv[3]) else 1
    if command == 'baud':
        cmd_baud(port, int(argv[3]))
        return 0
    if command == 'push':
        cmd_push(port, argv[3])
        return 0
    if command == 'pull':
        cmd_pull(port, argv[3])
        return 0
    if command == 'image':
        cmd_image(port, int(argv[3]))
        return 0
    if command == 'blocks':
        count = int(argv[3])
        corrupt = int(argv[argv.index('--corrupt') + 1]) if '--corrupt' in argv else -1
        rate_index = int(argv[argv.index('--rate-index') + 1]) if '--rate-index' in argv else 4
        send_blocks(port, count, corrupt, rate_index)
        return 0
    sys.exit('unknown command ' + command)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
