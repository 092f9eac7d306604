"""The unit's narrow text form and UTF-8.

Narrow text is bytes; "|d|" (a bar, one decimal digit, a bar) changes the
font page: digit 1 selects page 1, any other digit page 0, and text starts on
page 0. Page 0 is ISO 8859-1. Page 1 holds the Cyrillic letters on the codes
the fonts give them (tools/fonts/make_fonts.py) and the Czech letters with a
caron or ring on their ISO 8859-2 codes; its space is the page-0 space.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fonts"))
from make_fonts import PAGE1_UNICODE  # noqa: E402  (the fonts' own page-1 table)

PAGE1_OF_CHAR = {chr(cp): code for code, cp in PAGE1_UNICODE.items() if code != 32}


class NarrowTextError(ValueError):
    pass


def is_marker(data, i):
    return i + 2 < len(data) and data[i] == 0x7C and 0x30 <= data[i + 1] <= 0x39 and data[i + 2] == 0x7C


def to_unicode(data):
    """Narrow bytes -> str."""
    out = []
    page = 0
    i = 0
    while i < len(data):
        if is_marker(data, i):
            page = 1 if data[i + 1] == 0x31 else 0
            i += 3
            continue
        b = data[i]
        if page == 1 and b in PAGE1_UNICODE:
            out.append(chr(PAGE1_UNICODE[b]))
        else:
            out.append(chr(b))
        i += 1
    return "".join(out)


def from_unicode(text):
    """str -> narrow bytes with as few page changes as the text allows."""
    if re.search(r"\|[0-9]\|", text):
        raise NarrowTextError("%r holds a page marker, which narrow text cannot carry as letters" % text)
    out = bytearray()
    page = 0
    for ch in text:
        if ch in PAGE1_OF_CHAR:
            want, code = 1, PAGE1_OF_CHAR[ch]
        elif ch == " ":
            want, code = page, 32
        elif ord(ch) <= 0xFF:
            want, code = 0, ord(ch)
        else:
            raise NarrowTextError("no font page holds %r (U+%04X) in %r" % (ch, ord(ch), text))
        if want != page:
            out += b"|1|" if want == 1 else b"|0|"
            page = want
        out.append(code)
    return bytes(out)


def c_literal(data):
    """Narrow bytes as a C string literal (octal escapes outside printable ASCII)."""
    out = ['"']
    prev_octal = False
    for b in data:
        if b == 0x22 or b == 0x5C:
            out.append("\\" + chr(b))
            prev_octal = False
        elif 32 <= b < 127:
            if prev_octal and 0x30 <= b <= 0x37:
                out.append('""')
            out.append(chr(b))
            prev_octal = False
        else:
            out.append("\\%03o" % b)
            prev_octal = True
    out.append('"')
    return "".join(out)


def parse_c_literal_body(body):
    """The bytes of a C string literal's body (without the quotes)."""
    out = bytearray()
    i = 0
    simple = {"n": 10, "t": 9, "r": 13, "0": 0, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8, "f": 12, "v": 11, "?": 63}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("latin-1") if ord(c) < 256 else c.encode("utf-8")
            i += 1
            continue
        n = body[i + 1]
        if n in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(int(body[i + 1:j], 8) & 0xFF)
            i = j
        elif n == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(body[i + 2:j], 16) & 0xFF)
            i = j
        else:
            out.append(simple.get(n, ord(n)))
            i += 2
    return bytes(out)
