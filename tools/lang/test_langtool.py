"""Tests of the UI text tools: the narrow-text converter, the catalogue
reader and writer, the source scanner, the committed catalogues, and the
tool's refusal of damaged catalogues in a small tree of its own."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import langtool  # noqa: E402
import narrow_text  # noqa: E402

LANGTOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "langtool.py")


class NarrowText(unittest.TestCase):
    # (UTF-8 text, narrow form): the converter writes the fewest page changes.
    CASES = [
        ("Depth", b"Depth"),
        ("Tiefe \u00fcber Grund", b"Tiefe \xfcber Grund"),
        ("\u0422\u0440\u0435\u0432\u043e\u0433\u0430", b"|1|Trfcpda"),
        ("\u0413\u043b\u0443\u0431\u0438\u043d\u0430 5 \u043c", b"|1|Dmubjoa |0|5 |1|n"),
        ("\u0429\u042a\u042b\u042c\u042d\u042e\u042f \u0449\u044a\u044b\u044c\u044d\u044e\u044f", b"|1|!@#$%^& 1234567"),
        ("GPS: \u043f\u043e\u0437\u0438\u0446\u0438\u044f", b"GPS: |1|qpijxj7"),
        ("Zm\u011bny ulo\u017eeny", b"Zm|1|\xec|0|ny ulo|1|\xbe|0|eny"),
        ("\u0158\u00edjen", b"|1|\xd8|0|\xedjen"),
        ("50 %d kHz", b"50 %d kHz"),
    ]

    def test_known_texts_convert_both_ways(self):
        for text, narrow in self.CASES:
            self.assertEqual(narrow_text.from_unicode(text), narrow, text)
            self.assertEqual(narrow_text.to_unicode(narrow), text, narrow)

    def test_every_catalogue_text_round_trips(self):
        for code in langtool.LANGUAGES:
            for e in langtool.read_po(langtool.po_path(langtool.ROOT, code))[1]:
                for text in (e.msgid, e.msgstr):
                    if text:
                        self.assertEqual(narrow_text.to_unicode(narrow_text.from_unicode(text)), text)

    def test_letters_no_page_holds_are_refused(self):
        for text in ("\u0142\u00f3d\u017a", "\u20ac 5", "a |1| b"):
            with self.assertRaises(narrow_text.NarrowTextError, msg=text):
                narrow_text.from_unicode(text)

    def test_c_literals_read_back(self):
        for data in (b"a\"b\\c", b"\xe4\x31", b"|1|Trfcpda|0|: 5", b"tab\tend"):
            literal = narrow_text.c_literal(data)
            self.assertEqual(narrow_text.parse_c_literal_body(literal[1:-1].replace('""', "")), data)


class Scanner(unittest.TestCase):
    def test_tables_of_every_form_are_found(self):
        source = r'''
            constexpr tLanguageText kA = {{"Alpha"}};
            constexpr tLanguageText kB{{"Be" "ta", "B\351ta"}};
            constexpr tLanguageText kC[2] = {{{"One"}}, {{"Two"}, "count"}};
            constexpr tAlarmTexts kD = {{
                "Delta",  // English
                nullptr,
            }};
            struct tRow { tLanguageText name; int v; };
            constexpr tRow kRows[] = {{{{"Row"}}, 1}};
            const char* kNotAText[][2] = {{"x", "y"}, {"z", "w"}};
        '''
        with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as f:
            f.write(source)
        try:
            found = langtool.scan_file(f.name, "x.cpp")
        finally:
            os.unlink(f.name)
        self.assertEqual([(o.context, langtool.english_of(o)) for o in found],
                         [(None, "Alpha"), (None, "Beta"), (None, "One"), ("count", "Two"), (None, "Delta"),
                          (None, "Row")])
        self.assertEqual(found[1].slots[1], b"B\xe9ta")


class Catalogues(unittest.TestCase):
    def test_catalogues_are_valid_gettext_files(self):
        for code in langtool.LANGUAGES:
            path = langtool.po_path(langtool.ROOT, code)
            r = subprocess.run(["msgfmt", "--check", "-o", os.devnull, path], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)

    def test_po_files_read_back_as_written(self):
        e = langtool.Entry("month", "May", "Mai")
        e.comments = ["a note"]
        e.flags = ["c-format"]
        e.refs = ["src/x.cpp:1"]
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "de.po")
            langtool.write_po(path, "de", [e, langtool.Entry(None, 'Say "%d"\n', 'Sag "%d"\n')])
            _, back = langtool.read_po(path)
        self.assertEqual([(b.context, b.msgid, b.msgstr, b.comments, b.flags) for b in back],
                         [("month", "May", "Mai", ["a note"], ["c-format"]),
                          (None, 'Say "%d"\n', 'Sag "%d"\n', [], [])])

    def test_format_markers_must_match(self):
        bad = langtool.Entry(None, "%d points", "%s Punkte")
        self.assertTrue(langtool.validate("de", bad))
        self.assertFalse(langtool.validate("de", langtool.Entry(None, "%d%% done", "%d%% fertig")))

    def test_generated_table_is_the_catalogues_output_and_entries_are_valid(self):
        r = subprocess.run([sys.executable, LANGTOOL, "check"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, "\n".join(l for l in (r.stdout + r.stderr).splitlines()
                                                   if "unused" not in l))

    def test_entries_without_blank_lines_between_them_read_the_same(self):
        # gettext needs no blank line between entries; none may be lost.
        def fields(entries):
            return [(e.key, e.msgstr, e.flags, e.refs, e.comments) for e in entries]
        with tempfile.TemporaryDirectory() as d:
            for code in langtool.LANGUAGES:
                path = langtool.po_path(langtool.ROOT, code)
                with open(path, encoding="utf-8") as f:
                    packed = "\n".join(l for l in f.read().split("\n") if l.strip())
                copy = os.path.join(d, code + ".po")
                with open(copy, "w", encoding="utf-8") as f:
                    f.write(packed)
                self.assertEqual(fields(langtool.read_po(copy)[1]), fields(langtool.read_po(path)[1]), code)


def run_langtool(command, root):
    r = subprocess.run([sys.executable, LANGTOOL, command, "--root", root], capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def line_of(text, line):
    """1-based number of the first line of text that is `line`."""
    return text.split("\n").index(line) + 1


# Damage done to the German catalogue of a CatalogueTree: each takes the
# file's text and gives the damaged text (None: the file is removed) and the
# message the tools must give.

ENTRY = '#: src/texts.cpp:1\nmsgid "Version"\nmsgstr "Versio"\n'
LONG = "Versio " * 15000


def remove_catalogue(text):
    return None, r"po/de\.po: the catalogue is missing"


def drop_line(line, expect_line):
    """Without `line`; the message names the line that was expect_line."""
    def damage(text):
        out = text.replace(line + "\n", "", 1)
        return out, r"po/de\.po:%d:" % line_of(out, expect_line)
    return damage


def replace_line(line, by, names, what=""):
    """`line` replaced by `by`; the message names the line `names` and
    then says `what`."""
    def damage(text):
        out = text.replace(line + "\n", by + "\n", 1)
        return out, r"po/de\.po:%d:%s" % (line_of(out, names), what)
    return damage


def drop_entry(text):
    return text.replace(ENTRY + "\n", "", 1), r"po/de\.po: no entry for 'Version'"


def second_entry(text):
    out = text + '\nmsgid "Version"\nmsgstr "Fassung"\n'
    return out, r"po/de\.po:%d:" % (len(out.split("\n")) - 2)


def pack_entry(text):
    return text.replace(ENTRY + "\n", ENTRY, 1), None


class CatalogueTree:
    """A source tree of one file of texts, the ten catalogues of its texts
    and the table generated from them, in a temporary folder."""

    SOURCE = (
        'constexpr tLanguageText kVersion = {{"Version"}};\n'
        'constexpr tLanguageText kDepth = {{"Depth %d m"}};\n'
        'constexpr tLanguageText kMay = {{"May"}, "month"};\n'
        'constexpr tLanguageText kGoOn = {{"Press ENT to go on."}};\n')
    # (context, English, translation)
    TEXTS = [(None, "Version", "Versio"), (None, "Depth %d m", "Tiefe %d m"), ("month", "May", "Mai"),
             (None, "Press ENT to go on.", "Weiter mit ENT.")]

    def __init__(self, test):
        self.root = tempfile.mkdtemp()
        test.addCleanup(shutil.rmtree, self.root)
        os.makedirs(os.path.join(self.root, "src", "foundation"))
        os.makedirs(os.path.join(self.root, "po"))
        with open(os.path.join(self.root, "src", "texts.cpp"), "w") as f:
            f.write(self.SOURCE)
        for code in langtool.LANGUAGES:
            entries = []
            for n, (context, english, translated) in enumerate(self.TEXTS, start=1):
                e = langtool.Entry(context, english, translated)
                e.refs = ["src/texts.cpp:%d" % n]
                e.flags = ["c-format"] if langtool.is_format(english) else []
                entries.append(e)
            langtool.write_po(langtool.po_path(self.root, code), code, entries)
        rc, out = run_langtool("generate", self.root)
        test.assertEqual(rc, 0, out)
        self.generated = self.read_generated()
        self.de = langtool.po_path(self.root, "de")
        with open(self.de, encoding="utf-8") as f:
            test.assertIn(ENTRY, f.read())

    def read_generated(self):
        with open(os.path.join(self.root, langtool.GENERATED), encoding="latin-1") as f:
            return f.read()

    def catalogues(self):
        out = {}
        for code in langtool.LANGUAGES:
            with open(langtool.po_path(self.root, code), "rb") as f:
                out[code] = f.read()
        return out

    def damage(self, damage):
        """Damages the German catalogue; the message the tools must give."""
        with open(self.de, encoding="utf-8") as f:
            text, expect = damage(f.read())
        if text is None:
            os.remove(self.de)
        else:
            with open(self.de, "w", encoding="utf-8") as f:
                f.write(text)
        return expect


class DamagedCatalogues(unittest.TestCase):
    # (what, damage, whether `generate` must refuse it too)
    CASES = [
        ("catalogue deleted", remove_catalogue, True),
        ("msgid line deleted", drop_line('msgid "Version"', 'msgstr "Versio"'), True),
        ("msgstr line deleted", drop_line('msgstr "Versio"', 'msgid "Version"'), True),
        ("quote not closed", replace_line('msgstr "Versio"', 'msgstr "Versio', 'msgstr "Versio'), True),
        ("keyword misspelt", replace_line('msgstr "Versio"', 'msgtsr "Versio"', 'msgtsr "Versio"'), True),
        ("text outside an entry", replace_line('msgstr "Versio"', 'msgstr "Versio"\n\n"on"', '"on"'), True),
        ("plural form", replace_line('msgstr "Versio"', 'msgstr[0] "Versio"', 'msgstr[0] "Versio"'), True),
        # Only msgfmt --check refuses this one.
        ("line end only in the translation",
         replace_line('msgstr "Versio"', 'msgstr "Versio\\n"', 'msgstr "Versio\\n"'), True),
        ("second entry for one text", second_entry, True),
        ("entry deleted", drop_entry, False),
        ("translation longer than the screen shows",
         replace_line('msgstr "Versio"', 'msgstr "%s"' % LONG, 'msgid "Version"', " 'Version': 105000 characters"),
         False),
    ]

    def test_damage_is_refused_with_file_and_line(self):
        for what, damage, generate_refuses in self.CASES:
            with self.subTest(what):
                tree = CatalogueTree(self)
                expect = tree.damage(damage)
                rc, out = run_langtool("generate", tree.root)
                self.assertNotIn("Traceback", out)
                if generate_refuses:
                    self.assertEqual(rc, 1, out)
                    self.assertRegex(out, expect)
                    self.assertEqual(tree.read_generated(), tree.generated)
                else:
                    # Generated all the same, without what the check
                    # refuses (the text falls back to English): the check
                    # must still fail on the catalogue itself.
                    self.assertEqual(rc, 0, out)
                    self.assertNotIn("Versio Versio", tree.read_generated())
                rc, out = run_langtool("check", tree.root)
                self.assertEqual(rc, 1, out)
                self.assertRegex(out, expect)
                self.assertNotIn("Traceback", out)

    def test_the_intact_tree_passes(self):
        tree = CatalogueTree(self)
        rc, out = run_langtool("check", tree.root)
        self.assertEqual(rc, 0, out)
        self.assertIn('"Versio"', tree.generated)

    def test_translations_lost_against_the_committed_table_fail_the_check(self):
        # The tree committed to git; a catalogue deleted and started anew by
        # `update` is valid entry by entry, but its translations are gone.
        # A text taken out of the sources loses nothing that counts.
        def git(*args):
            subprocess.run(["git", "-C", tree.root, "-c", "user.name=t", "-c", "user.email=t@t", *args],
                           check=True, capture_output=True)

        def drop_text(text):
            return text.replace('constexpr tLanguageText kGoOn = {{"Press ENT to go on."}};\n', ""), None

        cases = [
            ("catalogue started anew", remove_catalogue, 1, r"po/de\.po: 4 translations the committed table holds"),
            ("one translation emptied", replace_line('msgstr "Versio"', 'msgstr ""', 'msgstr ""'), 1,
             r"po/de\.po: 1 translations the committed table holds are gone \('Version'\)"),
            ("a text taken out of the sources", None, 0, None),
        ]
        for what, damage, want_rc, expect in cases:
            with self.subTest(what):
                tree = CatalogueTree(self)
                git("init", "-q")
                git("add", "-A")
                git("commit", "-q", "-m", "texts")
                if damage is not None:
                    tree.damage(damage)
                else:
                    path = os.path.join(tree.root, "src", "texts.cpp")
                    with open(path) as f:
                        text, _ = drop_text(f.read())
                    with open(path, "w") as f:
                        f.write(text)
                for command in ("update", "generate"):
                    rc, out = run_langtool(command, tree.root)
                    self.assertEqual(rc, 0, out)
                rc, out = run_langtool("check", tree.root)
                self.assertEqual(rc, want_rc, out)
                if expect:
                    self.assertRegex(out, expect)
                else:
                    self.assertNotIn("committed table", out)

    def test_update_rewrites_nothing_when_a_catalogue_is_damaged(self):
        tree = CatalogueTree(self)
        tree.damage(drop_line('msgid "Version"', 'msgstr "Versio"'))
        before = tree.catalogues()
        rc, out = run_langtool("update", tree.root)
        self.assertEqual(rc, 1, out)
        self.assertNotIn("Traceback", out)
        self.assertEqual(tree.catalogues(), before)

    def test_entries_without_a_blank_line_between_them_lose_nothing(self):
        tree = CatalogueTree(self)
        tree.damage(pack_entry)
        rc, out = run_langtool("check", tree.root)
        self.assertEqual(rc, 0, out)

    def test_an_entry_the_reader_would_drop_is_refused(self):
        # msgfmt's count of entries guards the reader: were it ever to drop
        # one, the catalogue is refused rather than read short.
        tree = CatalogueTree(self)
        read_po = langtool.read_po
        try:
            langtool.read_po = lambda *args: (lambda header, entries: (header, entries[1:]))(*read_po(*args))
            with self.assertRaisesRegex(langtool.PoError, r"po/de\.po: msgfmt reads 4 entries, this reader 3"):
                langtool.read_catalogue(tree.root, "de")
        finally:
            langtool.read_po = read_po


if __name__ == "__main__":
    unittest.main()
