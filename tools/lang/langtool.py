#!/usr/bin/python3
"""The unit's UI texts and their translation catalogues.

Every text a user reads is an eleven-slot table in the code (`tLanguageText`,
src/foundation/ui_texts.h) that normally holds only its English text; the
translations live in one gettext catalogue per language, po/<code>.po, keyed
by the English text (msgid) and, where one English text has two meanings, by
the table's context word (msgctxt, the table's `context` member). The
catalogues are UTF-8; the generator converts each translation to the unit's
narrow text with font-page markers (narrow_text.py) and writes the lookup
table src/foundation/ui_text_catalogue.cpp, which is committed.

  langtool.py update     scan the sources, write po/unitsim.pot and add every
                         new English text to each po/<code>.po (a table's own
                         text of that slot becomes the first draft)
  langtool.py generate   write src/foundation/ui_text_catalogue.cpp
  langtool.py check      report texts without an entry and entries no text
                         uses, per language; fails when an entry is invalid
                         (format markers differ, a letter no font page holds)
                         or the generated table is not the catalogues' output
  langtool.py coverage   one line per language: translated / all texts

Options: --root DIR (the source tree, default this tool's tree).
"""

import argparse
import collections
import glob
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import narrow_text  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Language slots 1..10 and their catalogue codes.
LANGUAGES = ["fr", "de", "es", "it", "da", "sv", "ru", "cs", "nl", "fi"]
LANGUAGE_NAMES = {"fr": "French", "de": "German", "es": "Spanish", "it": "Italian", "da": "Danish",
                  "sv": "Swedish", "ru": "Russian", "cs": "Czech", "nl": "Dutch", "fi": "Finnish"}
PLURAL_FORMS = {"fr": "nplurals=2; plural=(n > 1);", "ru": "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && "
                "n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);", "cs": "nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;"}
GENERATED = os.path.join("src", "foundation", "ui_text_catalogue.cpp")
INDEX_BITS_MIN = 4

# printf conversions; "%%" is a literal percent sign.
FORMAT_RE = re.compile(r"%(?:%|[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfFgGcsp])")

# ----------------------------------------------------------------------------
# Source scanning


TOKEN_RE = re.compile(r'''
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<pre>^[ \t]*\#[^\n]*(?:\\\n[^\n]*)*)
  | (?P<string>(?:u8|L|u|U)?"(?P<body>(?:\\.|[^"\\\n])*)")
  | (?P<char>'(?:\\.|[^'\\\n])+')
  | (?P<punct>[{},])
  | (?P<null>\bnullptr\b)
  | (?P<ws>\s+)
  | (?P<other>\w+|.)
''', re.X | re.S | re.M)


def tokens(source):
    """(kind, value, line) for '{', '}', ',', 'S' (bytes), 'N' and 'O'."""
    out = []
    line = 1
    for m in TOKEN_RE.finditer(source):
        kind = m.lastgroup
        text = m.group(0)
        if kind == "string":
            data = narrow_text.parse_c_literal_body(m.group("body"))
            if out and out[-1][0] == "S":  # adjacent literals are one text
                out[-1] = ("S", out[-1][1] + data, out[-1][2])
            else:
                out.append(("S", data, line))
        elif kind == "punct":
            out.append((text, None, line))
        elif kind == "null":
            out.append(("N", None, line))
        elif kind in ("other", "char"):
            out.append(("O", text, line))
        line += text.count("\n")
    return out


Occurrence = collections.namedtuple("Occurrence", "file line context slots")


def match_table(toks, i):
    """The table {{slots...}[, context]} starting at toks[i], or None."""
    if toks[i][0] != "{" or i + 2 >= len(toks) or toks[i + 1][0] != "{" or toks[i + 2][0] != "S":
        return None
    j = i + 2
    slots = []
    while True:
        kind = toks[j][0]
        if kind == "S":
            slots.append(toks[j][1])
        elif kind == "N":
            slots.append(None)
        else:
            return None
        j += 1
        if toks[j][0] == ",":
            j += 1
        if toks[j][0] == "}":
            break
    if len(slots) > 11:
        return None
    j += 1
    context = None
    if toks[j][0] == "," and toks[j + 1][0] == "S":
        context = toks[j + 1][1]
        j += 2
    if toks[j][0] == ",":
        j += 1
    if toks[j][0] != "}":
        return None
    return slots + [None] * (11 - len(slots)), context, toks[i][2]


def scan_file(path, rel):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        source = f.read()
    if "tLanguageText" not in source and "tAlarmTexts" not in source:
        return []
    toks = tokens(source)
    found = []
    for i in range(len(toks) - 3):
        m = match_table(toks, i)
        if m is None:
            continue
        slots, context, line = m
        if not slots[0]:
            continue
        found.append(Occurrence(rel, line, narrow_text.to_unicode(context) if context else None, slots))
    return found


def scan(root):
    """Every UI text table of the sources, in file order."""
    out = []
    for path in sorted(glob.glob(os.path.join(root, "src", "**", "*.*"), recursive=True)):
        if not path.endswith((".cpp", ".h")) or path.endswith(GENERATED):
            continue
        out += scan_file(path, os.path.relpath(path, root))
    return out


def english_of(occ):
    return narrow_text.to_unicode(occ.slots[0])


# ----------------------------------------------------------------------------
# Catalogues (a small reader and writer of the subset of the PO format used
# here: comments, flags, msgctxt, msgid, msgstr)


class Entry:
    def __init__(self, context=None, msgid="", msgstr=""):
        self.context = context
        self.msgid = msgid
        self.msgstr = msgstr
        self.comments = []   # translator comments ("# ...")
        self.extracted = []  # "#." lines
        self.refs = []       # "#:" references
        self.flags = []

    @property
    def key(self):
        return (self.context, self.msgid)

    @property
    def fuzzy(self):
        return "fuzzy" in self.flags


def unquote(s):
    s = s.strip()
    assert s.startswith('"') and s.endswith('"'), s
    body = s[1:-1]
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            n = body[i + 1]
            out.append({"n": "\n", "t": "\t", '"': '"', "\\": "\\"}.get(n, n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def quote(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t") + '"'


def read_po(path):
    """(header lines, entries) of a catalogue; the header entry (msgid "") is kept apart."""
    entries = []
    header = None
    cur = Entry()
    field = None
    obsolete = False

    def flush():
        nonlocal cur, header
        if field is None:
            cur = Entry()
            return
        if cur.msgid == "" and cur.context is None:
            header = cur
        elif not obsolete:
            entries.append(cur)
        cur = Entry()

    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for line in lines + [""]:
        if line.startswith("#~"):
            obsolete = True
            continue
        if not line.strip():
            flush()
            field = None
            obsolete = False
            continue
        if line.startswith("#,"):
            cur.flags += [x.strip() for x in line[2:].split(",") if x.strip()]
        elif line.startswith("#:"):
            cur.refs += line[2:].split()
        elif line.startswith("#."):
            cur.extracted.append(line[2:].strip())
        elif line.startswith("#"):
            cur.comments.append(line[1:].lstrip(" "))
        elif line.startswith("msgctxt "):
            field = "context"
            cur.context = unquote(line[8:])
        elif line.startswith("msgid "):
            field = "msgid"
            cur.msgid = unquote(line[6:])
        elif line.startswith("msgstr "):
            field = "msgstr"
            cur.msgstr = unquote(line[7:])
        elif line.startswith('"'):
            setattr(cur, field, getattr(cur, field) + unquote(line))
    return header, entries


def po_header(code):
    lang = "Language: %s\\n" % code if code else "Language: \\n"
    plural = PLURAL_FORMS.get(code, "nplurals=2; plural=(n != 1);")
    return ('msgid ""\nmsgstr ""\n"Project-Id-Version: unitsim\\n"\n"%s"\n'
            '"MIME-Version: 1.0\\n"\n"Content-Type: text/plain; charset=UTF-8\\n"\n'
            '"Content-Transfer-Encoding: 8bit\\n"\n"Plural-Forms: %s\\n"\n' % (lang, plural))


def write_po(path, code, entries):
    parts = [po_header(code)]
    for e in entries:
        lines = []
        lines += ["# " + c for c in e.comments]
        lines += ["#. " + c for c in e.extracted]
        if e.refs:
            lines.append("#: " + " ".join(e.refs))
        if e.flags:
            lines.append("#, " + ", ".join(e.flags))
        if e.context is not None:
            lines.append("msgctxt " + quote(e.context))
        lines.append("msgid " + quote(e.msgid))
        lines.append("msgstr " + quote(e.msgstr))
        parts.append("\n".join(lines) + "\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(parts))


def is_format(text):
    return any(m.group(0) != "%%" for m in FORMAT_RE.finditer(text))


def formats(text):
    return [m.group(0) for m in FORMAT_RE.finditer(text) if m.group(0) != "%%"]


# ----------------------------------------------------------------------------
# Commands


def texts_of(occs):
    """English key -> occurrences, in first-seen order."""
    keys = collections.OrderedDict()
    for o in occs:
        keys.setdefault((o.context, english_of(o)), []).append(o)
    return keys


def po_path(root, code):
    return os.path.join(root, "po", code + ".po")


def cmd_update(root):
    keys = texts_of(scan(root))
    template = []
    for (context, english), occs in keys.items():
        e = Entry(context, english)
        e.refs = sorted({"%s:%d" % (o.file, o.line) for o in occs})[:4]
        if is_format(english):
            e.flags = ["c-format"]
        template.append(e)
    write_po(os.path.join(root, "po", "unitsim.pot"), None, template)
    for slot, code in enumerate(LANGUAGES, start=1):
        path = po_path(root, code)
        old = {}
        order = []
        if os.path.exists(path):
            _, entries = read_po(path)
            for e in entries:
                old[e.key] = e
                order.append(e.key)
        out = []
        for t in template:
            e = old.pop(t.key, None)
            if e is None:
                e = Entry(t.context, t.msgid)
                drafts = [o.slots[slot] for o in keys[t.key] if o.slots[slot]]
                if drafts:
                    e.msgstr = narrow_text.to_unicode(drafts[0])
                    e.comments = ["first draft from the code's own table"]
            e.refs = t.refs
            e.flags = [f for f in e.flags if f != "c-format"] + t.flags
            out.append(e)
        # Entries no text uses (yet) are kept at the end, so a text that is
        # renamed or not merged yet loses no translation; `check` lists them.
        out += [old[k] for k in order if k in old]
        for k in order:
            if k in old:
                old[k].refs = []
        write_po(path, code, out)
    print("langtool: %d texts, catalogues updated" % len(template))


def load_catalogues(root):
    cats = {}
    for code in LANGUAGES:
        path = po_path(root, code)
        cats[code] = read_po(path)[1] if os.path.exists(path) else []
    return cats


def validate(code, e):
    """Problems of one translated entry."""
    problems = []
    if formats(e.msgid) != formats(e.msgstr):
        problems.append("format markers %s differ from the English %s" % (formats(e.msgstr), formats(e.msgid)))
    try:
        narrow_text.from_unicode(e.msgstr)
    except narrow_text.NarrowTextError as err:
        problems.append(str(err))
    return problems


def generated_source(root):
    cats = load_catalogues(root)
    table = collections.OrderedDict()
    for slot, code in enumerate(LANGUAGES):
        for e in cats[code]:
            # A translation equal to the English text needs no entry: the
            # lookup falls back to English.
            if not e.msgstr or e.fuzzy or e.msgstr == e.msgid or validate(code, e):
                continue
            table.setdefault(e.key, [None] * len(LANGUAGES))[slot] = narrow_text.from_unicode(e.msgstr)
    keys = sorted(table, key=lambda k: (k[1], k[0] or ""))
    bits = INDEX_BITS_MIN
    while (1 << bits) < 2 * len(keys) + 1:
        bits += 1
    size = 1 << bits
    index = [0xFFFF] * size
    for n, (context, english) in enumerate(keys):
        h = catalogue_hash(narrow_text.from_unicode(english), narrow_text.from_unicode(context) if context else None)
        i = h & (size - 1)
        while index[i] != 0xFFFF:
            i = (i + 1) & (size - 1)
        index[i] = n
    out = ["// Generated by tools/lang/langtool.py from po/*.po; do not edit.",
           "// Re-run `tools/lang/langtool.py generate` after changing a catalogue.",
           "#include \"foundation/ui_text_catalogue.h\"", "",
           "const tUiTextEntry kUiTextEntries[] = {"]
    for context, english in keys:
        slots = ", ".join(narrow_text.c_literal(t) if t is not None else "nullptr" for t in table[(context, english)])
        ctx = narrow_text.c_literal(narrow_text.from_unicode(context)) if context else "nullptr"
        out.append("    {%s, %s, {%s}}," % (ctx, narrow_text.c_literal(narrow_text.from_unicode(english)), slots))
    if not keys:
        out.append("    {nullptr, \"\", {}},")
    out.append("};")
    out.append("const int32_t kUiTextEntryCount = %d;" % len(keys))
    out.append("const int32_t kUiTextIndexBits = %d;" % bits)
    out.append("const uint16_t kUiTextIndex[%d] = {" % size)
    for i in range(0, size, 16):
        out.append("    " + ", ".join("0x%04X" % v for v in index[i:i + 16]) + ",")
    out.append("};")
    return "\n".join(out) + "\n"


def catalogue_hash(english, context):
    h = 2166136261

    def mix(h, data):
        for b in data:
            h = ((h ^ b) * 16777619) & 0xFFFFFFFF
        return h
    if context is not None:
        h = mix(h, context)
    h = mix(h, b"\x04")
    return mix(h, english)


def cmd_generate(root):
    with open(os.path.join(root, GENERATED), "w", encoding="latin-1") as f:
        f.write(generated_source(root))
    print("langtool: wrote %s" % GENERATED)


def cmd_check(root):
    keys = texts_of(scan(root))
    cats = load_catalogues(root)
    bad = 0
    for code in LANGUAGES:
        have = {e.key: e for e in cats[code]}
        missing = [k for k in keys if k not in have]
        empty = [k for k in keys if k in have and (not have[k].msgstr or have[k].fuzzy)]
        unused = [e.key for e in cats[code] if e.key not in keys]
        for e in cats[code]:
            if e.msgstr and not e.fuzzy:
                for p in validate(code, e):
                    print("po/%s.po: %r: %s" % (code, e.msgid, p))
                    bad += 1
        for k in missing:
            print("po/%s.po: no entry for %s%r (%s)" % (code, "[%s] " % k[0] if k[0] else "", k[1],
                                                         "%s:%d" % (keys[k][0].file, keys[k][0].line)))
        for k in unused:
            print("po/%s.po: entry %s%r is used by no text" % (code, "[%s] " % k[0] if k[0] else "", k[1]))
        print("po/%s.po: %d texts, %d without an entry, %d untranslated, %d unused entries"
              % (code, len(keys), len(missing), len(empty), len(unused)))
    own = [o for o in scan(root) if any(o.slots[1:])]
    for o in own:
        print("%s:%d: the table carries its own translations (the catalogue's are not used for it)" % (o.file, o.line))
    path = os.path.join(root, GENERATED)
    current = open(path, encoding="latin-1").read() if os.path.exists(path) else ""
    if current != generated_source(root):
        print("%s is not the catalogues' output: run tools/lang/langtool.py generate" % GENERATED)
        bad += 1
    return 1 if bad else 0


def cmd_coverage(root):
    keys = texts_of(scan(root))
    cats = load_catalogues(root)
    for code in LANGUAGES:
        have = {e.key for e in cats[code] if e.msgstr and not e.fuzzy and not validate(code, e)}
        done = sum(1 for k in keys if k in have)
        print("%-8s %s %4d / %d" % (LANGUAGE_NAMES[code], code, done, len(keys)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("command", choices=["update", "generate", "check", "coverage"])
    ap.add_argument("--root", default=ROOT)
    args = ap.parse_args()
    if args.command == "update":
        cmd_update(args.root)
    elif args.command == "generate":
        cmd_generate(args.root)
    elif args.command == "check":
        sys.exit(cmd_check(args.root))
    else:
        cmd_coverage(args.root)


if __name__ == "__main__":
    main()
