#!/usr/bin/python3
"""A GPS receiver's boot loader as the unit's receiver download meets it.

Reads from DEVICE (one end of a socat pseudo-terminal pair whose other end
the unit opens as Communications Port 1) and checks, in order:

  at 38400 baud:  'S', 0, the downloader length (u32 big-endian), the
                  downloader, four zero bytes;
  at 115200 baud: "$$$$?", the image length (u32 little-endian), then per
                  chunk "$$$$?", min(65536, rest) image bytes and the low 16
                  bits of their byte sum (little-endian), zero bytes (polls)
                  allowed between chunks.

The rate is read from the unit's own end (--unit-end, the path the unit
opened) with termios when each part begins. The first chunk is answered
'N' (it must come again, unchanged), every chunk after that 'Y'. Writes
what it received as JSON to --report, exits 0 when everything matched.

With --ready FILE it makes FILE once its line is open, so that a test starts
the download only when the receiver listens.

Usage: receiver_peer.py DEVICE --unit-end PATH [--report FILE] [--ready FILE] [--timeout S]
"""
import argparse
import json
import os
import select
import sys
import termios
import time

CHUNK = 65536
MARK = b"$$$$?"


class Line:
    def __init__(self, path, timeout):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        attrs = termios.tcgetattr(self.fd)
        attrs[3] = 0  # raw: no echo, no canonical mode
        attrs[0] = 0
        attrs[1] = 0
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.timeout = timeout
        self.pending = b""

    def read(self, n):
        deadline = time.monotonic() + self.timeout
        while len(self.pending) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"waited for {n} bytes, have {len(self.pending)}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                self.pending += os.read(self.fd, 65536)
        out, self.pending = self.pending[:n], self.pending[n:]
        return out

    def skip_zeros(self):
        while True:
            b = self.read(1)
            if b != b"\x00":
                self.pending = b + self.pending
                return

    def write(self, data):
        os.write(self.fd, data)


def unit_rate(path):
    """The rate the unit set on its end of the line."""
    speeds = {getattr(termios, f"B{r}"): r for r in (9600, 19200, 38400, 57600, 115200) if hasattr(termios, f"B{r}")}
    fd = os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return speeds.get(termios.tcgetattr(fd)[5], -1)
    finally:
        os.close(fd)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("device")
    ap.add_argument("--unit-end", required=True)
    ap.add_argument("--report", default="")
    ap.add_argument("--ready", default="")
    ap.add_argument("--timeout", type=float, default=60.0)
    args = ap.parse_args()
    line = Line(args.device, args.timeout)
    if args.ready:
        open(args.ready, "w").close()
    report = {"ok": False, "errors": [], "rates": [], "chunks": [], "answers": []}

    def check(cond, what):
        if not cond:
            report["errors"].append(what)

    try:
        head = line.read(6)
        report["rates"].append(unit_rate(args.unit_end))
        check(head[:2] == b"S\x00", f"loader start {head[:2]!r}")
        loader_length = int.from_bytes(head[2:6], "big")
        report["loader"] = len(line.read(loader_length))
        check(line.read(4) == b"\x00" * 4, "four zeros after the loader")
        line.skip_zeros()
        check(line.read(5) == MARK, "image mark")
        report["rates"].append(unit_rate(args.unit_end))
        length = int.from_bytes(line.read(4), "little")
        report["length"] = length
        done = 0
        first = True
        previous = None
        while True:
            line.skip_zeros()
            check(line.read(5) == MARK, f"chunk mark at {done}")
            size = min(CHUNK, length - done)
            data = line.read(size)
            got = int.from_bytes(line.read(2), "little")
            check(got == sum(data) & 0xFFFF, f"chunk sum at {done}: {got} != {sum(data) & 0xFFFF}")
            report["chunks"].append(size)
            if first:
                previous = data
                first = False
                line.write(b"N")
                report["answers"].append("N")
                continue
            if previous is not None:
                check(previous == data, "the refused chunk came again unchanged")
                previous = None
            line.write(b"Y")
            report["answers"].append("Y")
            done += size
            if done >= length:
                break
        report["ok"] = not report["errors"]
    except Exception as e:  # a short or late line is a failed download
        report["errors"].append(f"{type(e).__name__}: {e}")
    if args.report:
        with open(args.report, "w") as f:
            json.dump(report, f)
    print(json.dumps(report))
    return 0 if report["ok"] else 1


if __name__ == "__main__":
    sys.exit(main())
