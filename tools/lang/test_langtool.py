"""Tests of the UI text tools: the narrow-text converter, the catalogue
reader and writer, the source scanner, and the committed catalogues."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import langtool  # noqa: E402
import narrow_text  # noqa: E402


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
        r = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "langtool.py"),
                            "check"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, "\n".join(l for l in r.stdout.splitlines()
                                                   if "no entry" not in l and "unused" not in l))


if __name__ == "__main__":
    unittest.main()
