#!/usr/bin/python3
"""Seed inputs of fuzz/navigation_state.cpp: record 27 as an independent
Python struct writer lays it out (little-endian): four flag bytes, leg start
and target (four doubles), the target name, symbol (i32), route and leg
(i16), first-leg flag, target waypoint (i16), target kind (i16), two flag
bytes, a reserved i16, the route end (two doubles), its name, its value."""
import os
import struct
import sys


def text(s):
    # The unit's string stream form: a u32 byte count, then the narrow text.
    return struct.pack("<I", len(s)) + s.encode("latin-1")


def record(active, on_route, route, leg, name, end_name, kind):
    out = struct.pack("<BBBB", active, 0, 0, on_route)
    out += struct.pack("<dddd", 0.1, -0.2, 0.3, -0.4)
    out += text(name)
    out += struct.pack("<ihhBhhBBh", 121, route, leg, 0, 5, kind, 0, 0, 0)
    out += struct.pack("<dd", 0.5, 0.6)
    out += text(end_name)
    out += struct.pack("<i", 12)
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../fuzz/corpus/navigation_state")
    seeds = {
        "idle.bin": record(0, 0, -1, -1, "", "", 0),
        "route.bin": record(1, 1, 3, 2, "NORTH", "END", 0),
        "place.bin": record(1, 0, -1, -1, "Dock", "", 2),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
