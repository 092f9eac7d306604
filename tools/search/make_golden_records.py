#!/usr/bin/python3
"""Writes the stored forms of the find pages' queries (records 69 and 78) and
of the recent finds (record 102) with Python's struct module, independently of
the firmware's writers, as a C++ header of byte arrays for the search tests and
as seed files for the search-records fuzz target.

    /usr/bin/python3 tools/search/make_golden_records.py
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def text(s):
    b = s.encode("ascii")
    return struct.pack("<I", len(b)) + b


def name_entry(name, detail, high, low):
    # Only the low byte of each nibble field is stored.
    return text(name) + text(detail) + struct.pack("<BB", high & 0xFF, low & 0xFF)


def place(city, second, region, fourth):
    return text(city) + text(second) + text(region) + text(fourth)


def flag(v):
    return struct.pack("<B", 1 if v else 0)


# Record 78: house number, street set, street, any city, city.
RECORD_78 = (struct.pack("<i", 1234) + flag(True) + name_entry("Main", "St", 300, 2) + flag(False)
             + place("Springfield", "Greene", "MO", "USA"))

# Record 69: first street set and street, second street set and street,
# area: any city, the city's four texts, any postal code, postal code.
RECORD_69 = (flag(True) + name_entry("Oak", "Ave", 3, 2) + flag(True) + name_entry("Elm", "", 0, 5)
             + flag(False) + place("Salem", "Marion", "OR", "USA") + flag(False) + text("97301"))

# Record 102: count, then name, y, x per entry.
RECORD_102 = (struct.pack("<h", 2) + text("Harbour") + struct.pack("<ii", 123456, -654321)
              + text("Fuel Dock") + struct.pack("<ii", -5, 7))


def c_array(name, data):
    rows = [", ".join("0x%02x" % b for b in data[i:i + 12]) for i in range(0, len(data), 12)]
    return "inline constexpr unsigned char %s[] = {\n    %s,\n};\n" % (name, ",\n    ".join(rows))


def main():
    records = [("kGoldenRecord69", RECORD_69), ("kGoldenRecord78", RECORD_78), ("kGoldenRecord102", RECORD_102)]
    header = os.path.join(ROOT, "tests", "search", "golden_records.h")
    with open(header, "w") as f:
        f.write("// Written by tools/search/make_golden_records.py (Python struct); do not edit.\n")
        f.write("#pragma once\n\n")
        for name, data in records:
            f.write(c_array(name, data))
    corpus = os.path.join(ROOT, "fuzz", "corpus", "search_records")
    os.makedirs(corpus, exist_ok=True)
    # The fuzz target takes the first byte as the record to read.
    for selector, (name, data) in enumerate(records):
        with open(os.path.join(corpus, name[len("kGolden"):].lower()), "wb") as f:
            f.write(bytes([selector]) + data)


if __name__ == "__main__":
    main()
