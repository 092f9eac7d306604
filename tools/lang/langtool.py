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
                         uses, per language; fails when a text has no entry,
                         an entry is invalid (format markers differ, a letter
                         no font page holds, longer than any field shows),
                         the generated table is not the catalogues' output, or
                         a text still in the sources lost the translation the
                         table as committed in git holds
  langtool.py coverage   one line per language: translated / all texts

Every command reads a catalogue only after `msgfmt --check` (gettext) has
accepted it and counts its entries the way msgfmt does, so no entry is lost
to a damaged file; a missing catalogue, a line outside the format, a second
entry of one text or an entry msgfmt refuses stops the command with the file
and line.

Options: --root DIR (the source tree, default this tool's tree).
"""

import argparse
import collections
import glob
import os
import re
import subprocess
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

# The most characters a translation may have. No field is larger than the
# 640 x 480 screen, and the fitting of a text into its box (FitTextToBox)
# steps down at most to font 2: 10 pixels from line to line (height 11,
# leading 1, descent 2) and no glyph narrower than 2 pixels plus 1 pixel of
# spacing. The whole screen so shows 47 lines of 213 characters; a longer
# text is cut wherever it is shown, and laying it out only costs time. The
# longest real translations have some 350 characters.
SCREEN_WIDTH, SCREEN_HEIGHT = 640, 480
SMALLEST_FONT_HEIGHT, SMALLEST_LINE_ADVANCE, NARROWEST_ADVANCE = 11, 10, 3
MAX_TEXT_CHARS = ((SCREEN_WIDTH // NARROWEST_ADVANCE)
                  * ((SCREEN_HEIGHT - SMALLEST_FONT_HEIGHT) // SMALLEST_LINE_ADVANCE + 1))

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


class PoError(Exception):
    """A catalogue the tools cannot use; each line of the message names the
    file (and the line, where there is one)."""


class Entry:
    def __init__(self, context=None, msgid="", msgstr=""):
        self.context = context
        self.msgid = msgid
        self.msgstr = msgstr
        self.comments = []   # translator comments ("# ...")
        self.extracted = []  # "#." lines
        self.refs = []       # "#:" references
        self.flags = []
        self.line = 0        # line of the msgid in its file (0: not read from one)

    @property
    def key(self):
        return (self.context, self.msgid)

    @property
    def fuzzy(self):
        return "fuzzy" in self.flags


ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}


def unquote(s):
    """The text of one quoted string; ValueError when it is not one."""
    s = s.strip()
    if len(s) < 2 or not s.startswith('"') or not s.endswith('"'):
        raise ValueError("a text must be one string in double quotes")
    body = s[1:-1]
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 >= len(body):
                raise ValueError("the text ends in a lone backslash (its closing quote escaped)")
            if body[i + 1] not in ESCAPES:
                raise ValueError("unknown escape %r (\\n, \\t, \\\" and \\\\ are known)" % body[i:i + 2])
            out.append(ESCAPES[body[i + 1]])
            i += 2
        elif c == '"':
            raise ValueError("a double quote inside a text must be written \\\"")
        else:
            out.append(c)
            i += 1
    return "".join(out)


def quote(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t") + '"'


KEYWORDS = (("msgctxt", "context"), ("msgid", "msgid"), ("msgstr", "msgstr"))


def read_po(path, name=None):
    """(header entry or None, entries) of a catalogue; the header entry
    (msgid "") is kept apart, obsolete entries ("#~") are skipped.

    Reads the subset of the PO format the catalogues use: comments, flags,
    msgctxt, msgid, msgstr and their continuation lines. An entry ends at a
    blank line or where the next one's comments or keywords start. Anything
    else raises PoError naming the file (as `name`, default the path) and
    the line."""
    name = name or path
    entries = []
    header = None
    seen = {}
    cur = Entry()
    fields = {}      # field -> line of its keyword, for the entry being read
    field = None     # the field continuation lines add to

    def fail(line, message):
        raise PoError("%s:%d: %s" % (name, line, message))

    def finish():
        nonlocal cur, header, field
        if fields:
            first = min(fields.values())
            if "msgid" not in fields:
                fail(first, "%s without msgid" % ("msgstr" if "msgstr" in fields else "msgctxt"))
            if "msgstr" not in fields:
                fail(fields["msgid"], "msgid without msgstr")
            cur.line = fields["msgid"]
            if cur.msgid == "" and cur.context is None:
                if header is not None:
                    fail(cur.line, "a second header entry (empty msgid), the first is on line %d" % header.line)
                header = cur
            elif cur.key in seen:
                fail(cur.line, "a second entry for %s%r, the first is on line %d"
                     % ("[%s] " % cur.context if cur.context is not None else "", cur.msgid, seen[cur.key]))
            else:
                seen[cur.key] = cur.line
                entries.append(cur)
        cur = Entry()
        fields.clear()
        field = None

    with open(path, "rb") as f:
        data = f.read()
    for number, raw in enumerate(data.split(b"\n"), start=1):
        try:
            line = raw.decode("utf-8").rstrip("\r")
        except UnicodeDecodeError as err:
            fail(number, "not UTF-8 (byte %d of the line)" % (err.start + 1))
        stripped = line.strip()
        if not stripped:
            finish()
            continue
        if stripped.startswith("#~"):
            # An obsolete entry: it ends the entry before it, and the
            # comments gathered for it go with it.
            if "msgstr" in fields:
                finish()
            elif fields:
                fail(number, "obsolete entry line inside an entry")
            cur = Entry()
            continue
        if stripped.startswith("#"):
            if "msgstr" in fields:
                finish()   # the next entry's comments, without a blank line
            elif fields:
                fail(number, "comment inside an entry (after its %s)" % max(fields, key=fields.get))
            if stripped.startswith("#,"):
                cur.flags += [x.strip() for x in stripped[2:].split(",") if x.strip()]
            elif stripped.startswith("#:"):
                cur.refs += stripped[2:].split()
            elif stripped.startswith("#."):
                cur.extracted.append(stripped[2:].strip())
            elif stripped.startswith("#|"):
                pass   # previous msgid of a fuzzy entry
            else:
                cur.comments.append(stripped[1:].lstrip(" "))
            continue
        if stripped.startswith('"'):
            if field is None:
                fail(number, "text outside an entry (no msgctxt, msgid or msgstr before it)")
            try:
                setattr(cur, field, getattr(cur, field) + unquote(stripped))
            except ValueError as err:
                fail(number, str(err))
            continue
        word, _, rest = stripped.partition(" ")
        keyword = dict(KEYWORDS).get(word)
        if keyword is None:
            if word.startswith(("msgid_plural", "msgstr[")):
                fail(number, "plural forms are not used by the unit's texts")
            fail(number, "not a line of a catalogue: %r" % stripped[:40])
        if keyword in fields or ("msgstr" in fields):
            if "msgstr" in fields and keyword != "msgstr":
                finish()   # the next entry, without a blank line
            else:
                fail(number, "a second %s in one entry (the first on line %d)" % (word, fields[keyword]))
        if keyword == "msgstr" and "msgid" not in fields:
            fail(number, "msgstr without msgid")
        if keyword == "context" and "msgid" in fields:
            fail(number, "msgctxt after msgid")
        try:
            setattr(cur, keyword, unquote(rest))
        except ValueError as err:
            fail(number, str(err))
        fields[keyword] = number
        field = keyword
    finish()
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
    # Every catalogue is read before any is written: a damaged one stops the
    # update with nothing rewritten (a catalogue not there yet starts empty).
    existing = {}
    problems = []
    for code in LANGUAGES:
        if os.path.exists(po_path(root, code)):
            try:
                existing[code] = read_catalogue(root, code)
            except PoError as err:
                problems.append(str(err))
    if problems:
        raise PoError("\n".join(problems))
    write_po(os.path.join(root, "po", "unitsim.pot"), None, template)
    for slot, code in enumerate(LANGUAGES, start=1):
        path = po_path(root, code)
        old = {}
        order = []
        if code in existing:
            for e in existing[code]:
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


STATISTICS_RE = re.compile(r"(\d+) (?:translated message|fuzzy translation|untranslated message)")


def msgfmt_check(root, rel):
    """Problems `msgfmt --check` finds in the catalogue root/rel (its lines
    name the file and line) and the number of entries it reads."""
    try:
        r = subprocess.run(["msgfmt", "--check", "--statistics", "-o", os.devnull, rel], cwd=root,
                           capture_output=True, encoding="utf-8", errors="replace",
                           env=dict(os.environ, LC_ALL="C", LANGUAGE=""))
    except FileNotFoundError:
        raise PoError("msgfmt not found: the catalogues are checked with gettext's msgfmt "
                      "(scripts/install-deps installs it)")
    lines = [l for l in r.stderr.splitlines() if l.strip()]
    if r.returncode != 0:
        # The header warnings are about fields the unit's catalogues do not keep.
        problems = [l for l in lines if "warning: header field" not in l and not STATISTICS_RE.search(l)]
        return problems or ["%s: msgfmt --check fails" % rel], 0
    return [], sum(int(m.group(1)) for m in STATISTICS_RE.finditer(r.stderr))


def read_catalogue(root, code):
    """The entries of po/<code>.po, when this reader and msgfmt --check both
    accept the file and msgfmt reads as many entries; PoError otherwise."""
    rel = os.path.join("po", code + ".po")
    _, entries = read_po(os.path.join(root, rel), rel)
    problems, count = msgfmt_check(root, rel)
    if problems:
        raise PoError("\n".join(problems))
    if len(entries) != count:
        raise PoError("%s: msgfmt reads %d entries, this reader %d: an entry would be lost"
                      % (rel, count, len(entries)))
    return entries


def load_catalogues(root):
    """Every language's entries; PoError (listing every catalogue's problem)
    when a catalogue is missing or damaged."""
    cats = {}
    problems = []
    for code in LANGUAGES:
        if not os.path.exists(po_path(root, code)):
            problems.append("po/%s.po: the catalogue is missing (%s needs one; `update` starts it)"
                            % (code, LANGUAGE_NAMES[code]))
            continue
        try:
            cats[code] = read_catalogue(root, code)
        except PoError as err:
            problems.append(str(err))
    if problems:
        raise PoError("\n".join(problems))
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
    if len(e.msgstr) > MAX_TEXT_CHARS:
        problems.append("%d characters, more than the %d any field of the screen shows"
                        % (len(e.msgstr), MAX_TEXT_CHARS))
    return problems


def translation_table(cats):
    """(context, English) -> the narrow translation of each language slot
    (None where the text falls back to English): what the generated table
    holds."""
    table = collections.OrderedDict()
    for slot, code in enumerate(LANGUAGES):
        for e in cats[code]:
            # A translation equal to the English text needs no entry: the
            # lookup falls back to English.
            if not e.msgstr or e.fuzzy or e.msgstr == e.msgid or validate(code, e):
                continue
            table.setdefault(e.key, [None] * len(LANGUAGES))[slot] = narrow_text.from_unicode(e.msgstr)
    return table


# One row of the generated table: {context, English, {slot, ...}}, each a
# string literal (possibly of adjacent pieces) or nullptr.
TABLE_ROW_RE = re.compile(r'^    \{(.*)\},$')
TABLE_FIELD_RE = re.compile(r'nullptr|(?:"(?:\\.|[^"\\])*")+')


def parse_table(source):
    """The translations a generated table's source holds, as
    translation_table gives them."""
    table = {}
    for line in source.split("\n"):
        m = TABLE_ROW_RE.match(line)
        if not m:
            continue
        fields = [None if f == "nullptr" else narrow_text.parse_c_literal_body(f[1:-1].replace('""', ""))
                  for f in TABLE_FIELD_RE.findall(m.group(1))]
        if len(fields) != 2 + len(LANGUAGES) or fields[1] is None:
            continue
        context = narrow_text.to_unicode(fields[0]) if fields[0] is not None else None
        table[(context, narrow_text.to_unicode(fields[1]))] = fields[2:]
    return table


def committed_table(root):
    """The translations of the generated table as last committed (git's
    HEAD), or None outside a git checkout."""
    try:
        r = subprocess.run(["git", "-C", root, "show", "HEAD:" + GENERATED.replace(os.sep, "/")],
                           capture_output=True)
    except FileNotFoundError:
        return None
    if r.returncode != 0:
        return None
    return parse_table(r.stdout.decode("latin-1"))


def lost_translations(keys, committed, table):
    """Per language code, the texts still in the sources whose translation
    the committed table holds and the catalogues no longer give."""
    lost = collections.OrderedDict()
    for slot, code in enumerate(LANGUAGES):
        gone = [k for k, slots in committed.items()
                if slots[slot] is not None and k in keys and (k not in table or table[k][slot] is None)]
        if gone:
            lost[code] = gone
    return lost


def generated_source(root, cats=None):
    if cats is None:
        cats = load_catalogues(root)
    table = translation_table(cats)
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
    source = generated_source(root)   # before the file is opened: a failure leaves it as it was
    with open(os.path.join(root, GENERATED), "w", encoding="latin-1") as f:
        f.write(source)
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
                    print("po/%s.po:%d: %r: %s" % (code, e.line, e.msgid[:60], p))
                    bad += 1
        for k in missing:
            print("po/%s.po: no entry for %s%r (%s; tools/lang/langtool.py update adds it)"
                  % (code, "[%s] " % k[0] if k[0] else "", k[1], "%s:%d" % (keys[k][0].file, keys[k][0].line)))
        bad += len(missing)
        for k in unused:
            print("po/%s.po: entry %s%r is used by no text" % (code, "[%s] " % k[0] if k[0] else "", k[1]))
        print("po/%s.po: %d texts, %d without an entry, %d untranslated, %d unused entries"
              % (code, len(keys), len(missing), len(empty), len(unused)))
    # A catalogue that lost translations the committed table holds (deleted
    # and started anew, or cut short) fails, though each entry is valid.
    committed = committed_table(root)
    if committed is not None:
        for code, gone in lost_translations(keys, committed, translation_table(cats)).items():
            print("po/%s.po: %d translations the committed table holds are gone (%s); restore them from git "
                  "(git checkout HEAD -- po/%s.po, then update and generate)"
                  % (code, len(gone), ", ".join(repr(k[1]) for k in gone[:3]) + (", ..." if len(gone) > 3 else ""),
                     code))
            bad += len(gone)
    own = [o for o in scan(root) if any(o.slots[1:])]
    for o in own:
        print("%s:%d: the table carries its own translations (the catalogue's are not used for it)" % (o.file, o.line))
    path = os.path.join(root, GENERATED)
    current = open(path, encoding="latin-1").read() if os.path.exists(path) else ""
    if current != generated_source(root, cats):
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
    try:
        if args.command == "update":
            cmd_update(args.root)
        elif args.command == "generate":
            cmd_generate(args.root)
        elif args.command == "check":
            sys.exit(cmd_check(args.root))
        else:
            cmd_coverage(args.root)
    except PoError as err:
        sys.stdout.flush()
        print(err, file=sys.stderr)
        print("langtool: %s stopped: a catalogue is missing or damaged" % args.command, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
