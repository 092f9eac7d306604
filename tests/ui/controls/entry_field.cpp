// Entry fields: character sets per language, the number, time, position and
// name templates, key handling (turning, cursor moves, clearing) and drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/resource_manager.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "ui/controls/character_sets.h"
#include "ui/controls/entry_field.h"
#include "support/list_surface.h"

namespace {

// Checks the entry fields and the character sets they turn through. A field's template is a list
// of character ranges; SetText or a number setter fills the text, SetEditMode(1) starts an edit,
// and the edit keys move the cursor or turn the character under it. Play feeds key sequences and
// reports refusals, while Narrow makes texts comparable with plain literals. Key state lives in
// the field, so a left press counts as held until its release is sent. The drawing tests compare
// pixels with the backdrop colour to see where a field has painted.
constexpr uint8_t kBackdrop = 200;
struct tSurface : listtest::tSurface {
    explicit tSurface(int32_t w = 320, int32_t h = 120) : listtest::tSurface(w, h, kBackdrop) {}
};

// Page-0 text of a string; other pages as "{p:c}".
std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) {
        // The page must be kept apart from the code, since a page-1 letter may share its code with
        // a page-0 one; "{1:232}" cannot be mistaken for a plain character.
        const tWideChar c = *s.CharAt(i);
        if (c.page == 0)
            out += static_cast<char>(c.code);
        else
            out += "{" + std::to_string(c.page) + ":" + std::to_string(c.code) + "}";
    }
    return out;
}

// Left is the one key with a release here, because holding it at the left end differs from
// pressing it anew.
enum eKey { kUp, kDown, kLeft, kRight, kLeftRelease };

// Plays keys; returns the refusals as a string of '0' (accepted) and '1'.
std::string Play(tEntryField& f, const std::vector<eKey>& keys)
{
    std::string refused;
    for (eKey k : keys) {
        bool r = false;
        // The argument 1 is a press and 0 a release. No release is sent between presses, so two
        // kLeft in a row act as one key held down.
        switch (k) {
        case kUp: r = f.EditKeyUp(1); break;
        case kDown: r = f.EditKeyDown(1); break;
        case kLeft: r = f.EditKeyLeft(1); break;
        case kRight: r = f.EditKeyRight(1); break;
        case kLeftRelease: r = f.EditKeyLeft(0); break;
        }
        refused += r ? '1' : '0';
    }
    return refused;
}

}  // namespace

TEST(CharacterSets, CommonSetsAndLanguagePairs)
{
    struct tCase {
        int32_t language;
        int32_t set;
        const char* members;
    };
    // Whole strings are compared, so the order counts as well as the members: it is the order in
    // which the keys turn. The octal escapes stop after three digits, whereas a hex escape would
    // swallow a following letter such as the b after \341.
    const tCase cases[] = {
        {0, kSetDigits, "0123456789"},
        {10, kSetBlankOrDigit, " 0123456789"},
        {7, kSetAmPm, "AP"},
        {7, kSetGridLetters, "ABCDEFGHJKLMNOPQRSTUVWXYZ"},
        {3, kSetBandLetters, "CDEFGHJKLMNPQRSTUVWX"},
        {8, kSetColumnLetters, "ABCDEFGHJKLMNPQRSTUVXYZ"},
        {9, kSetRowLetters, "ABCDEFGHJKLMNPQRSTUV"},
        {5, kSetSign, "+-"},
        {6, kSetBlankOrStar, " *"},
        {1, kSetWestEast, "OE"},
        {1, kSetRightLeft, "DG"},
        {3, kSetRightLeft, "DI"},
        {5, kSetWestEast, "V\330"},
        {6, kSetUpDown, "UN"},
        {8, kSetNorthSouth, "SJ"},
        {8, kSetWestEast, "ZV"},
        {9, kSetNorthSouth, "NZ"},
        {9, kSetUpDown, "VN"},
        {10, kSetNorthSouth, "PE"},
        {10, kSetRightLeft, "OV"},
        {0, kSetAlphabet, " abcdefghijklmnopqrstuvwxyz!#&*()-/'.,0123456789"},
        {2, kSetAlphabet, " abcdefghijklmnopqrstuvwxyz\337\344\366\374!#&*()-/'.,0123456789"},
        {3, kSetAlphabet, " a\341bcde\351fghi\355jklmn\361o\363pqrstu\372\374vwxyz!\241#&*()-/'.,0123456789"},
    };
    for (const tCase& c : cases) EXPECT_EQ(Narrow(CharacterSet(c.language, c.set)), c.members) << c.language << "/" << c.set;
}

TEST(CharacterSets, AlphabetLengthsAndForeignPages)
{
    // Blank + letters + the 21-character tail (22 in Spanish).
    const int32_t lengths[kCharacterSetLanguages] = {48, 60, 52, 56, 58, 51, 51, 55, 63, 68, 51};
    for (int32_t l = 0; l < kCharacterSetLanguages; ++l)
        EXPECT_EQ(CharacterSet(l, kSetAlphabet).Length(), lengths[l]) << l;

    // Cyrillic: 33 letters of page 1 in the font's alphabetical order, then
    // the page-0 tail; its letter pairs are page-1 capitals.
    const tString& cyrillic = CharacterSet(7, kSetAlphabet);
    // Index 0 is the blank, so letter i stands at i + 1.
    for (int32_t i = 0; i < 33; ++i) {
        EXPECT_EQ(cyrillic.CharAt(i + 1)->page, 1);
        EXPECT_EQ(cyrillic.CharAt(i + 1)->code, kCyrillicSmallCodes[i]);
    }
    // The tail starts at 34, after the blank and 33 letters, and ends at 54, the last index of 55
    // characters.
    EXPECT_EQ(Narrow(cyrillic.Mid(34, 54)), "!#&*()-/'.,0123456789");
    for (int32_t set : {kSetNorthSouth, kSetWestEast, kSetUpDown, kSetRightLeft}) {
        const tString& pair = CharacterSet(7, set);
        ASSERT_EQ(pair.Length(), 2);
        EXPECT_EQ(pair.CharAt(0)->page, 1);
        EXPECT_EQ(pair.CharAt(1)->page, 1);
    }
    EXPECT_EQ(Narrow(CharacterSet(7, kSetDigits)), "0123456789");

    // Czech: nine page-1 letters (ISO 8859-2 codes), each after its base run.
    EXPECT_EQ(Narrow(CharacterSet(8, kSetAlphabet)),
              " a\341bc{1:232}d{1:239}e\351{1:236}fghi\355jklmn{1:242}o\363pqr{1:248}s{1:185}t{1:187}u\372{1:249}"
              "vwxy\375z{1:190}!#&*()-/'.,0123456789");

    // Outside the table: empty, no match.
    EXPECT_TRUE(CharacterSet(11, 0).IsEmpty());
    // Eleven languages make 10 the last valid index, so both 11 and -1 must be caught before the
    // table is indexed.
    EXPECT_TRUE(CharacterSet(-1, 0).IsEmpty());
    EXPECT_TRUE(CharacterSet(0, 16).IsEmpty());
    EXPECT_EQ(CharacterSetIndex(0, 17, NarrowChar('0')), -1);
    // The index counts the leading blank: blank 0, a 1, b 2, c 3.
    EXPECT_EQ(CharacterSetIndex(0, kSetAlphabet, NarrowChar('c')), 3);
}

TEST(NumberField, FormatsAndValues)
{
    tSurface s;
    struct tCase {
        int32_t minimum, maximum;
        int16_t decimals;
        bool isSigned;
        bool blank;
        int32_t value;
        const char* text;   // stored text
        const char* shown;  // shown text, '~' standing for the unshown code 0
        int32_t readBack;
    };
    // The text has a fixed number of places and is filled with zeros: four for 9999, six for the
    // range that starts at -10000. In the signed rows the limits bind the amount without its sign,
    // so 2 becomes +005 and -3 becomes -005. The last digit stays shown even for 0. With
    // blankLeadingDigits the digits move to the left and a blank follows, and 42 still reads back.
    const tCase cases[] = {
        {0, 9999, 0, false, false, 42, "0042", "~~42", 42},
        {0, 9999, 0, false, false, 12345, "9999", "9999", 9999},
        {0, 9999, 0, false, false, 0, "0000", "~~~0", 0},
        {0, 9999, 0, false, false, -5, "0000", "~~~0", 0},
        {-10000, 10000, 0, false, false, 7, "000007", "~~~~~7", 7},
        {5, 100, 0, true, false, 2, "+005", "+~~5", 5},
        {5, 100, 0, true, false, -3, "-005", "-~~5", -5},
        {5, 100, 0, true, false, 0, "+005", "+~~5", 5},
        {0, 999, 0, false, true, 42, "42 ", "42 ", 42},
    };
    for (const tCase& c : cases) {
        tNumberField f(tPlacement{0, 0, 100, 20}, s.view, 0);
        f.blankLeadingDigits = c.blank ? 1 : 0;
        f.SetNumberFormat(c.minimum, c.maximum, c.decimals, c.isSigned);
        f.SetInt(c.value);
        std::string shown = Narrow(f.GetShownText());
        // An expected literal would end at code 0, so that code is swapped for a visible mark
        // before comparing.
        for (char& ch : shown)
            if (ch == '\0') ch = '~';
        EXPECT_EQ(Narrow(f.text), c.text) << c.value;
        EXPECT_EQ(shown, c.shown) << c.value;
        EXPECT_EQ(f.GetInt(), c.readBack) << c.value;
    }
}

TEST(NumberField, FloatsClampToTheLargestShownValue)
{
    tSurface s;
    tNumberField f(tPlacement{0, 0, 100, 20}, s.view, 0);
    f.SetNumberFormat(0, 999, 2, false);
    // The three ranges are the whole digits, the point and the decimals.
    ASSERT_EQ(f.rangeCount, 3);
    f.SetFloat(3.14159f);
    EXPECT_EQ(Narrow(f.text), "003.14");
    EXPECT_EQ(f.GetShownText().CharAt(0)->code, 0);
    EXPECT_EQ(f.GetShownText().CharAt(1)->code, 0);
    EXPECT_NEAR(f.GetFloat(), 3.14f, 1e-4);
    // The limit of 999 applies to the whole digits, so the clamp gives 999.99 and not 999.00.
    f.SetFloat(5000.0f);
    EXPECT_EQ(Narrow(f.text), "999.99");

    tNumberField g(tPlacement{0, 0, 100, 20}, s.view, 0);
    g.SetNumberFormat(0, 99, 1, true);
    g.SetFloat(-2.5f);
    EXPECT_EQ(Narrow(g.text), "-02.5");
    EXPECT_NEAR(g.GetFloat(), -2.5f, 1e-4);

    // Decimals beyond what an i32 limit holds are cut to nine.
    g.SetNumberFormat(0, 9, 20, false);
    EXPECT_EQ(g.decimals, 9);
    // Nine nines fit in an i32, whose largest value is 2147483647; ten would overflow it.
    EXPECT_EQ(g.ranges[2].maximum, 999999999);
}

TEST(EntryField, DigitsTurnAndWrap)
{
    tSurface s;
    tNumberField f(tPlacement{0, 0, 100, 20}, s.view, 0);
    f.SetNumberFormat(0, 99, 0, false);
    f.SetInt(9);
    f.SetEditMode(1);
    // The cursor starts on the first digit. Turning 9 up gives 0 without a carry, so "09" becomes
    // "00" and not "10".
    EXPECT_EQ(Play(f, {kRight, kUp}), "00");
    EXPECT_EQ(Narrow(f.text), "00");
    EXPECT_EQ(Play(f, {kDown}), "0");
    EXPECT_EQ(Narrow(f.text), "09");
    EXPECT_EQ(Play(f, {kRight}), "1");  // last character
    // Back on the first digit, two turns down go from 0 to 9 and then 8.
    EXPECT_EQ(Play(f, {kLeft, kDown, kDown}), "000");
    EXPECT_EQ(Narrow(f.text), "89");
    // Ending the edit with SetEditMode(0) keeps the new text, unlike LeaveEditMode below.
    f.SetEditMode(0);
    EXPECT_EQ(f.GetInt(), 89);
    // Leaving with undo restores the text of the edit's start.
    f.SetEditMode(1);
    // The refusals are ignored, since these turns are there just to change the text so that there
    // is something to undo.
    Play(f, {kUp, kUp});
    f.LeaveEditMode();
    EXPECT_EQ(f.GetInt(), 89);
}

TEST(TimeField, CursorSkipsFixedTextAndClearsAtTheLeftEnd)
{
    tSurface s;
    tTimeField f(tPlacement{0, 0, 120, 20}, s.view, 0);
    f.SetText(tString("12:34:56"));
    f.SetEditMode(1);
    struct tStep {
        eKey key;
        bool refused;
        int16_t cursor;
        const char* text;
    };
    // The steps share one field and build on each other, so their order matters. The colons at 2
    // and 5 are passed over: right goes from 1 to 3 and from 4 to 6. Up at 3 turns that digit from
    // 3 to 4.
    const tStep steps[] = {
        {kRight, false, 1, "12:34:56"}, {kRight, false, 3, "12:34:56"}, {kUp, false, 3, "12:44:56"},
        {kRight, false, 4, "12:44:56"}, {kRight, false, 6, "12:44:56"}, {kRight, false, 7, "12:44:56"},
        {kRight, true, 7, "12:44:56"},  {kLeft, false, 6, "12:44:56"},  {kLeft, false, 4, "12:44:56"},
        {kLeft, false, 3, "12:44:56"},  {kLeft, false, 1, "12:44:56"},  {kLeft, false, 0, "12:44:56"},
        // Still held: reaching the left end is refused once.
        {kLeft, true, 0, "12:44:56"},   {kLeftRelease, false, 0, "12:44:56"},
        // Pressed anew at the left end: the field is cleared.
        {kLeft, false, 0, "00:00:00"},
    };
    int i = 0;
    for (const tStep& st : steps) {
        // Each step plays a single key, so whether left is still held has to be remembered by the
        // field between calls.
        EXPECT_EQ(Play(f, {st.key}), st.refused ? "1" : "0") << "step " << i;
        EXPECT_EQ(f.GetCursor(), st.cursor) << "step " << i;
        EXPECT_EQ(Narrow(f.text), st.text) << "step " << i;
        ++i;
    }
}

TEST(TimeField, TwelveHourLetterTakesOnlyAOrP)
{
    tSurface s;
    tTimeField f(tPlacement{0, 0, 160, 20}, s.view, 0);
    f.SelectFormat(1);
    f.SetText(tString("11:59:00 AM"));
    f.SetEditMode(1);
    // Six moves visit 1, 3, 4, 6, 7 and 9, skipping the colons at 2 and 5 and the blank at 8.
    for (int k = 0; k < 6; ++k) f.EditKeyRight(1);
    EXPECT_EQ(f.GetCursor(), 9);
    // The fixed "M" that ends the field cannot be entered.
    EXPECT_TRUE(f.EditKeyRight(1));
    const char* expected[] = {"11:59:00 PM", "11:59:00 AM", "11:59:00 PM"};
    // The letter's set has two members, so repeated turns up alternate between them.
    for (const char* e : expected) {
        f.EditKeyUp(1);
        EXPECT_EQ(Narrow(f.text), e);
    }
}

TEST(NameField, SpellingRecapitalises)
{
    tSurface s;
    tNameField f(tPlacement{0, 0, 200, 24}, s.view, 0);
    f.SetText(tString(""));
    // An empty name is stored as ten blanks, which gives the cursor places to move to; GetText
    // leaves trailing blanks out.
    EXPECT_EQ(f.text.Length(), 10);
    EXPECT_EQ(f.GetText().Length(), 0);
    f.SetEditMode(1);
    // Alphabet of slot 0: ' ' a..z ! # & * ( ) - / ' . , 0..9; 'o' is 15 up,
    // the apostrophe 13 down, 'n' 14 up.
    auto turn = [&](int n) {
        // A positive n turns up and a negative one down. Down from the blank wraps to the '9' at
        // index 47, so 13 turns down reach index 35, the apostrophe.
        for (int k = 0; k < (n < 0 ? -n : n); ++k) n < 0 ? f.EditKeyDown(1) : f.EditKeyUp(1);
    };
    turn(15);
    f.EditKeyRight(1);
    turn(-13);
    f.EditKeyRight(1);
    turn(14);
    f.EditKeyRight(1);
    f.EditKeyRight(1);
    // The cursor has passed one untouched blank, and two turns up make a 'b'. The alphabet holds
    // small letters alone, so the capitals are the field's work: it raises the first letter and
    // the one after the blank, but not the n after the apostrophe.
    turn(2);
    EXPECT_EQ(Narrow(f.GetText()), "O'n B");
    f.SetEditMode(0);
    EXPECT_EQ(Narrow(f.GetText()), "O'n B");
    // The shown text keeps the padding, five characters and five blanks, where GetText drops it.
    EXPECT_EQ(Narrow(f.GetShownText()), "O'n B     ");

    // A longer text is cut to the maximum length.
    f.SetLength(1, 4);
    f.SetText(tString("Longname"));
    EXPECT_EQ(Narrow(f.GetText()), "Long");
}

TEST(PositionField, TemplatesByFormat)
{
    tSurface s;
    struct tCase {
        int32_t format;
        int16_t component;
        int16_t rangeCount;
        int32_t positions;
        bool visible;
    };
    // A component that the format lacks, such as 2 in format 1, has no ranges and hides the field.
    const tCase cases[] = {
        {0, 0, 6, 12, true}, {0, 1, 6, 12, true}, {1, 0, 8, 13, true},  {2, 1, 10, 14, true},
        {3, 0, 1, 2, true},  {3, 2, 2, 9, true},  {4, 0, 4, 5, true},   {6, 1, 6, 10, true},
        {7, 0, 1, 6, true},  {8, 0, 1, 2, true},  {12, 2, 0, 0, false}, {17, 0, 2, 9, true},
        {1, 2, 0, 0, false},
    };
    for (const tCase& c : cases) {
        tPositionField f(tPlacement{0, 0, 200, 40}, s.view, 1);
        f.SetFormat(c.format);
        f.SetComponent(c.component);
        int32_t positions = 0;
        // Fixed characters count as positions too: format 1, component 0 gives 13, the length of
        // the latitude text used in the next test.
        for (int32_t r = 0; r < f.rangeCount; ++r) positions += f.ranges[r].count;
        EXPECT_EQ(f.rangeCount, c.rangeCount) << c.format << "/" << c.component;
        EXPECT_EQ(positions, c.positions) << c.format << "/" << c.component;
        EXPECT_EQ(f.visible != 0, c.visible) << c.format << "/" << c.component;
    }
}

TEST(PositionField, ZoneShowsItsLeadingZeroAsABlank)
{
    tSurface s;
    tPositionField f(tPlacement{0, 0, 200, 40}, s.view, 1);
    f.SetFormat(3);
    f.SetComponent(0);
    f.SetText(tString("07"));
    // The leading zero becomes a real blank here, while a number field puts code 0 in its place.
    EXPECT_EQ(Narrow(f.GetShownText()), " 7");
    f.SetEditMode(1);
    // This release marks the key as up, so that the press after it counts as fresh and not as
    // held.
    f.EditKeyLeft(0);
    f.EditKeyLeft(1);  // a fresh press at the left end clears to the minimum
    EXPECT_EQ(Narrow(f.text), "01");
    // Hemisphere letters of the German latitude field, and its label.
    f.SetFormat(1);
    f.SetLanguage(2);
    // The X belongs to neither hemisphere, so it tests that a foreign character is replaced by a
    // member of its set before the keys turn it.
    f.SetText(tString("X  12!34.567'"));
    f.SetEditMode(1);
    EXPECT_EQ(Narrow(f.text).substr(0, 1), "N");  // forced into its set
    f.EditKeyUp(1);
    EXPECT_EQ(Narrow(f.text).substr(0, 1), "S");
    f.EditKeyUp(1);
    EXPECT_EQ(Narrow(f.text).substr(0, 1), "N");
    // Just the first word is compared; the rest of the label is left open.
    EXPECT_EQ(Narrow(f.label).substr(0, 6), "Breite");
}

TEST(EntryField, ShortTextAndMissingRangesAreHarmless)
{
    tSurface s;
    tTextField f(tPlacement{0, 0, 100, 20}, s.view, 0);
    // No ranges: edit mode is not entered.
    f.SetEditMode(1);
    EXPECT_EQ(f.inEdit, 0);
    tCharacterRange r[2];
    r[0].set = kSetDigits;
    r[0].count = 4;
    r[1].set = kSetDigits;
    r[1].count = 4;
    f.SetCharacterRanges(r, 2);
    f.SetText(tString("12"));  // shorter than the template
    f.SetEditMode(1);
    // The template has eight places but the text two, so the second move right is refused: the
    // cursor may not leave the text. Up and down then cancel out, 2 to 3 and back, and leave "12".
    EXPECT_EQ(Play(f, {kRight, kRight, kUp, kDown}), "0100");
    EXPECT_EQ(Narrow(f.text), "12");
    // More ranges than the field holds are cut to its room.
    tCharacterRange many[12];
    f.SetCharacterRanges(many, 12);
    EXPECT_EQ(f.rangeCount, kMaxCharacterRanges);
    // A negative count is taken as no ranges at all.
    f.SetCharacterRanges(many, -3);
    EXPECT_EQ(f.rangeCount, 0);
}

TEST(EntryField, DrawsInsideItsBoxAndWritesASample)
{
    tSurface s(240, 100);
    tTimeField time(tPlacement{10, 10, 100, 26}, s.view, 0);
    time.SetText(tString("08:15:00"));
    tNameField name(tPlacement{10, 50, 120, 40}, s.view, 1);
    name.SetLabel(tString("Name"));
    name.SetText(tString("Harbour"));
    name.focused = 1;
    name.SetEditMode(1);
    name.EditKeyRight(1);
    time.Draw(0);
    name.Draw(1);
    // Nothing drawn outside the two controls.
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            // The time field covers columns 10 to 109 and rows 10 to 35. Two pixels of outline are
            // allowed at the sides and the top, but none below. The name field gets two all round,
            // 8 to 131 and 48 to 91.
            const bool inTime = x >= 10 - 2 && x <= 109 + 2 && y >= 8 && y <= 35;
            const bool inName = x >= 8 && x <= 131 && y >= 48 && y <= 91;
            if (!inTime && !inName) {
                ASSERT_EQ(s.At(x, y), kBackdrop) << x << "," << y;
            }
        }
    int32_t ink = 0;
    for (int32_t y = 12; y < 32; ++y)
        for (int32_t x = 12; x < 108; ++x) ink += s.At(x, y) != kBackdrop;
    EXPECT_GT(ink, 20);
    EXPECT_TRUE(s.WritePng("entry_field.png"));
}

// A shown value wider than its box is drawn whole in a smaller font, not
// cut at the box's edge; one that fits keeps the field's font.
TEST(EntryField, AValueWiderThanItsBoxIsDrawnWholeInASmallerFont)
{
    struct tCase {
        const char* text;
        bool shrinks;
    };
    const tCase cases[] = {
        {"88:88:88:88:88:88", true},
        {"192.168.100.200", true},
        {"10.0.0.2", false},
        // A name's unused length (blanks) takes no room.
        {"Engine RPM", false},
    };
    constexpr int16_t kLeft = 10, kTop = 10, kWidth = 201, kHeight = 61;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.text);
        tSurface s(240, 100);
        tNameField field(tPlacement{kLeft, kTop, kWidth, kHeight}, s.view, 1);
        field.SetLabel(tString("Address"));
        // The longest value here has 17 characters, and an empty name in the test above is padded
        // to ten, so the room is widened to keep the text from being cut by length instead of by
        // width.
        field.SetLength(0, 20);
        field.SetText(tString(c.text));
        field.Draw(0);
        // The box's inner rows: the lower half of the control, below the label.
        const int32_t right = kLeft + kWidth - 1;
        const int32_t bottom = kTop + kHeight - 1;
        const int32_t rowTop = kTop + kHeight / 2;
        // Sampled in the lower right corner of the box, where the text must not reach; ink there
        // would be taken for the background and spoil the scan.
        const uint8_t background = s.At(right - 4, bottom - 3);
        // Starting values that cross over, so a scan without ink leaves hi below lo and fails the
        // assertion after it.
        int32_t lo = right, hi = -1;
        for (int32_t y = rowTop; y <= bottom - 3; ++y)
            for (int32_t x = kLeft + 3; x <= right - 3; ++x)
                if (s.At(x, y) != background) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
        ASSERT_GE(hi, lo);
        // The text ends inside the box, short of the clip at its edge.
        EXPECT_LT(hi, right - 3);
        // The width tells whether the text was drawn smaller, since own is measured in the field's
        // unchanged font. The 4 pixels allow for ink that is a little narrower than the measured
        // width.
        const int32_t inkWidth = hi - lo + 1;
        tTextSize own;
        ASSERT_EQ(MeasureText(field.fieldFont, tString(c.text), own), 0);
        if (c.shrinks) {
            EXPECT_LT(inkWidth, own.width - 4);
        } else {
            EXPECT_GE(inkWidth, own.width - 4);
        }
    }
}

TEST(EntryField, SmallBufferHelpers)
{
    const uint8_t bytes[2] = {0x34, 0x12};
    // The low byte comes first, so 0x34, 0x12 stands for 0x1234.
    EXPECT_TRUE(MatchU16Bytes(0x1234, bytes));
    EXPECT_FALSE(MatchU16Bytes(0x3412, bytes));
    EXPECT_FALSE(MatchU16Bytes(0x1234, nullptr));

    tSharedRef<uint16_t> a = tSharedRef<uint16_t>::NewArray(4);
    tSharedRef<uint16_t> b = tSharedRef<uint16_t>::NewArray(4);
    tSharedRef<uint16_t> held = a;
    // Source and target are one object here; letting go of the old buffer before taking the new
    // one could free it while still in use.
    CountedBufferAssign(held, held);  // the same buffer: nothing changes
    EXPECT_EQ(held.Get(), a.Get());
    CountedBufferAssign(held, b);
    EXPECT_EQ(held.Get(), b.Get());
    tSharedRef<uint8_t> bytesRef = tSharedRef<uint8_t>::NewArray(8);
    CountedBufferRelease(bytesRef);
    EXPECT_EQ(bytesRef.Get(), nullptr);
}

TEST(EntryField, SplitLayoutAndSuggestionStayInTheControl)
{
    tSurface s(260, 80);
    tTextField f(tPlacement{10, 10, 200, 30}, s.view, 0);
    tCharacterRange r;
    r.set = kSetAlphabet;
    r.count = 1;
    r.minimum = 1;
    // The maximum sets how many places the text has, although count is 1: 39 moves right end at
    // cursor 39, the last of 40. A short text such as "Har" must therefore be padded.
    r.maximum = 40;
    f.SetCharacterRanges(&r, 1);
    f.labelWidthSet = 1;
    f.labelWidthPercent = 30;
    f.SetLabel(tString("Port"));
    f.SetText(tString("Har"));
    f.SetSuggestion(tString("Harbour entrance with a very long name beyond the box"));
    f.Draw(0);
    // The control covers columns 10 to 209 and rows 10 to 39, so the strips above, below and to
    // the right must keep the backdrop.
    EXPECT_EQ(s.CountNot(0, 0, 259, 9, kBackdrop), 0);
    EXPECT_EQ(s.CountNot(0, 40, 259, 79, kBackdrop), 0);
    EXPECT_EQ(s.CountNot(210, 0, 259, 79, kBackdrop), 0);
    // The label takes 30 percent of 200, about columns 10 to 69, so starting at 80 counts pixels
    // from the value's part alone.
    EXPECT_GT(s.CountNot(80, 12, 208, 38, kBackdrop), 50);
    // Scrolled to a cursor far right, the text still stays in its box.
    f.SetEditMode(1);
    for (int k = 0; k < 39; ++k) f.EditKeyRight(1);
    EXPECT_EQ(f.GetCursor(), 39);
    EXPECT_GT(f.scroll, 0);
    f.Draw(1);
    // The first drawing is still on the surface, so this covers both the long suggestion and the
    // scrolled text.
    EXPECT_EQ(s.CountNot(210, 0, 259, 79, kBackdrop), 0);
}
