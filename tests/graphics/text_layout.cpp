// Text layout: measuring, ranges, word wrapping and fitting into a box.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "graphics/font.h"
#include "graphics/text_measure.h"

namespace {

int32_t Adv(int32_t font, char c)
{
    return Advance(*FontInSlot(font), NarrowChar(c));
}

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i)->code);
    return out;
}

std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> lines(1);
    for (char c : s) {
        if (c == '\n') lines.emplace_back();
        else lines.back() += c;
    }
    return lines;
}

TEST(MeasureText, WidthIsTheWidestLineAndHeightGrowsPerLineFeed)
{
    const tFont& f2 = *FontInSlot(2);
    const int32_t wA = GlyphOf(f2, NarrowChar('A')).width;
    const int32_t wB = GlyphOf(f2, NarrowChar('B')).width;
    tTextSize size;
    ASSERT_EQ(MeasureText(2, tString("AB"), size), 0);
    EXPECT_EQ(size, (tTextSize{wA + wB + 1, 11}));
    ASSERT_EQ(MeasureText(2, tString("A\nB"), size), 0);
    EXPECT_EQ(size.height, 11 + 1 - 2 + 11);
    EXPECT_EQ(size.width, std::max(wA, wB));
    ASSERT_EQ(MeasureText(12, tString("WWWW\nW\n\nWW"), size), 0);
    EXPECT_EQ(size, (tTextSize{4 * Adv(12, 'W') - 2, 23 + 3 * (23 + 2 - 4)}));
    ASSERT_EQ(MeasureText(12, tString(""), size), 0);
    EXPECT_EQ(size, (tTextSize{0, 23}));

    // A character without a glyph (code 1, or any character of page 2)
    // advances like glyph 0 and the line feed works on any page.
    tString odd("A");
    odd.AppendWideChar(tWideChar{0, 1});
    odd.AppendWideChar(tWideChar{2, 'x'});
    odd.AppendWideChar(tWideChar{1, kLineFeedCode});
    odd.AppendWideChar(tWideChar{1, 'A'});
    const tFont& f10 = *FontInSlot(10);
    ASSERT_EQ(MeasureText(10, odd, size), 0);
    const int32_t line1 = Adv(10, 'A') + 2 * (f10.glyphs[0][0].width + 1);
    const int32_t line2 = Advance(f10, tWideChar{1, 'A'});
    EXPECT_EQ(size, (tTextSize{std::max(line1, line2) - 1, 16 + 15}));
}

TEST(MeasureText, InvalidOrEmptySlotsFailWithZeroOutputs)
{
    for (int32_t font : {-1, 0, 1, 6, 7, 14, 17, 28, 30, 34, 1000}) {
        tTextSize size{5, 5};
        EXPECT_EQ(MeasureText(font, tString("x"), size), 1) << font;
        EXPECT_EQ(size, tTextSize{}) << font;
        int32_t h = 9, d = 9, s = 9, o = 9;
        EXPECT_EQ(FontGetMetrics(font, h, d, s, o), 1);
        EXPECT_EQ(h + d + s + o, 0);
        int32_t start = 9, width = 9;
        EXPECT_EQ(MeasureTextRange(font, tString("xy"), 0, 1, size, start, width), 1);
        EXPECT_EQ(start + width, 0);
        tString out("kept");
        EXPECT_EQ(WrapText(font, tString("a b"), 50, out, size), 1);
        EXPECT_TRUE(out.IsEmpty());
        int32_t outFont = 9;
        out = tString("kept");
        EXPECT_EQ(FitTextToBox(font, tString("a b"), 50, 50, outFont, out, size), 1);
        EXPECT_TRUE(out.IsEmpty());
        EXPECT_EQ(outFont, 0);
        out = tString("kept");
        EXPECT_EQ(WrapTextToFit(font, tString("a b"), 50, 50, outFont, out, size), 1);
        EXPECT_TRUE(out.IsEmpty());
        EXPECT_EQ(FitFontToBox(tString("a"), font, 10, 100, outFont), 1);
    }
    int32_t h = 0, d = 0, s = 0, o = 0;
    ASSERT_EQ(FontGetMetrics(13, h, d, s, o), 0);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(d, 4);
    EXPECT_EQ(s, 15);
    EXPECT_EQ(o, 2);
}

TEST(MeasureTextRange, RangeCarriesOneExtraSpacingOnEachSide)
{
    const tString text("ABCD");
    const int32_t sp = FontInSlot(12)->spacing;
    tTextSize plain;
    MeasureText(12, text, plain);
    struct tCase {
        int32_t first, last;
        int32_t start, width;   // -1 width: no range
    };
    const int32_t a = Adv(12, 'A'), b = Adv(12, 'B'), c = Adv(12, 'C'), d = Adv(12, 'D');
    const tCase cases[] = {
        {1, 2, a, sp + b + c + sp},          {0, 3, 0, sp + a + b + c + d + sp}, {2, 2, a + b, sp + c + sp},
        {-5, 0, 0, sp + a + sp},             {3, 99, a + b + c, sp + d + sp},     {2, 1, 0, 0},
        {4, 4, 0, 0},
    };
    for (const tCase& k : cases) {
        tTextSize size;
        int32_t start = -1, width = -1;
        ASSERT_EQ(MeasureTextRange(12, text, k.first, k.last, size, start, width), 0);
        EXPECT_EQ(start, k.start) << k.first << ".." << k.last;
        EXPECT_EQ(width, k.width) << k.first << ".." << k.last;
        EXPECT_EQ(size.width, plain.width + (k.width > 0 ? 2 * sp : 0)) << k.first << ".." << k.last;
        EXPECT_EQ(size.height, plain.height);
    }
}

TEST(WrapText, TwoWordsThatDoNotShareALineGoOnTwoLinesWithoutTheBlank)
{
    const int32_t font = 10;
    const tString text("Depth Speed");
    const int32_t depth = Adv(font, 'D') + Adv(font, 'e') + Adv(font, 'p') + Adv(font, 't') + Adv(font, 'h');
    const int32_t speed = Adv(font, 'S') + Adv(font, 'p') + 2 * Adv(font, 'e') + Adv(font, 'd');
    const int32_t width = std::max(depth, speed) + Adv(font, ' ') + 1;   // either word, not both
    ASSERT_LT(width, depth + Adv(font, ' ') + speed);
    tString out;
    tTextSize size;
    ASSERT_EQ(WrapText(font, text, width, out, size), 0);
    EXPECT_EQ(Narrow(out), "Depth\nSpeed");
    EXPECT_EQ(size.height, 16 + 15);
    EXPECT_EQ(size.width, std::max(depth, speed) - 1);
    // Wide enough for both: one line, one blank.
    ASSERT_EQ(WrapText(font, text, 400, out, size), 0);
    EXPECT_EQ(Narrow(out), "Depth Speed");
}

TEST(WrapText, HyphensLineFeedsAndLongWords)
{
    const int32_t font = 12;
    struct tCase {
        const char* text;
        const char* widthOf;   // the width is this text's advance (plus extra)
        int32_t extra;
        const char* expected;
    };
    const tCase cases[] = {
        // A hyphen ends a word and keeps it; the next word follows directly.
        {"north-east wind", "north-east ", 0, "north-east\nwind"},
        {"north-east wind", "north-", 0, "north-\neast\nwind"},
        // Line feeds end lines; blank lines stay.
        {"one\n\ntwo", "one two three", 0, "one\n\ntwo"},
        // Blanks at the start and the end of lines disappear; runs inside stay.
        {"  a  b   ", "a  b", 20, "a  b"},
        {"aaa    bbb", "bbb", 5, "aaa\nbbb"},
        // A word wider than the width is broken where it would overflow.
        {"abcdefghij", "abcd", 0, "abcd\nefgh\nij"},
        {"x abcdefghij", "abcd", 0, "x\nabcd\nefgh\nij"},
    };
    for (const tCase& k : cases) {
        tTextSize size;
        MeasureText(font, tString(k.widthOf), size);
        const int32_t width = size.width + FontInSlot(font)->spacing + k.extra;
        tString out;
        ASSERT_EQ(WrapText(font, tString(k.text), width, out, size), 0);
        EXPECT_EQ(Narrow(out), k.expected) << "'" << k.text << "' in " << width;
    }
}

TEST(WrapText, OutputMayBeTheInput)
{
    tString text("alpha beta gamma delta");
    tTextSize size;
    ASSERT_EQ(WrapText(10, text, 60, text, size), 0);
    EXPECT_NE(Narrow(text).find('\n'), std::string::npos);
}

// Random texts in every font: no line of the result is wider than the width
// (unless it is one character that alone is wider), every non-blank
// character is kept in order, no line starts or ends with a blank, and the
// returned size is the measure of the result.
TEST(WrapText, LinesNeverExceedTheWidthAndNothingIsLost)
{
    std::mt19937 random(20240611);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,:;!?'\xe9\xf6\xc5";
    for (int32_t font = 0; font < kFontSlotCount; ++font) {
        if (!FontSlotPresent(font)) continue;
        for (int trial = 0; trial < 60; ++trial) {
            std::string text;
            const int words = 1 + static_cast<int>(random() % 25);
            for (int w = 0; w < words; ++w) {
                const int length = 1 + static_cast<int>(random() % 14);
                for (int i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
                const int separator = static_cast<int>(random() % 12);
                text += separator < 7 ? " " : separator < 9 ? "  " : separator < 10 ? "-" : separator < 11 ? "\n" : " - ";
            }
            const int32_t width = 1 + static_cast<int32_t>(random() % 300);
            tString out;
            tTextSize size;
            ASSERT_EQ(WrapText(font, tString(text.c_str()), width, out, size), 0);
            const std::string wrapped = Narrow(out);
            SCOPED_TRACE("font " + std::to_string(font) + " width " + std::to_string(width) + " '" + text + "' -> '" +
                         wrapped + "'");
            for (const std::string& line : Lines(wrapped)) {
                tTextSize lineSize;
                MeasureText(font, tString(line.c_str()), lineSize);
                if (line.size() > 1) {
                    EXPECT_LE(lineSize.width, width) << "'" << line << "'";
                }
                if (!line.empty()) {
                    EXPECT_NE(line.front(), ' ');
                    EXPECT_NE(line.back(), ' ');
                }
            }
            std::string kept, expected;
            for (char c : wrapped) {
                if (c != ' ' && c != '\n') kept += c;
            }
            for (char c : text) {
                if (c != ' ' && c != '\n') expected += c;
            }
            EXPECT_EQ(kept, expected);
            tTextSize measured;
            MeasureText(font, out, measured);
            EXPECT_EQ(size, measured);
        }
    }
}

TEST(FitTextToBox, NumericFontsAboveTwentySixKeepTheText)
{
    const tString text("88888888888888");
    tString out;
    tTextSize size;
    int32_t outFont = 0;
    ASSERT_EQ(FitTextToBox(27, text, 50, 50, outFont, out, size), 0);
    EXPECT_EQ(outFont, 27);
    EXPECT_TRUE(out == text);
    tTextSize measured;
    MeasureText(27, text, measured);
    EXPECT_EQ(size, measured);
    EXPECT_GT(size.width, 50);
}

TEST(FitTextToBox, StepsDownForALineThenWrapsFromTheGivenFont)
{
    const tString text("Waypoint name");
    tTextSize in12, in11, in8;
    MeasureText(12, text, in12);
    MeasureText(11, text, in11);
    MeasureText(8, text, in8);
    tString out;
    tTextSize size;
    int32_t outFont = 0;

    // Fits as it is.
    ASSERT_EQ(FitTextToBox(12, text, in12.width, 30, outFont, out, size), 0);
    EXPECT_EQ(outFont, 12);
    EXPECT_TRUE(out == text);
    // Slightly too wide: one font lower is enough.
    ASSERT_EQ(FitTextToBox(12, text, in11.width, 30, outFont, out, size), 0);
    EXPECT_EQ(outFont, 11);
    EXPECT_TRUE(out == text);
    EXPECT_EQ(size, in11);
    // Too wide for every font down to 8 (slot 7 is empty): wrapped, from 12
    // down while the block does not fit the box.
    const int32_t narrow = in8.width - 1;
    for (int32_t height : {200, 30, 14}) {
        ASSERT_EQ(FitTextToBox(12, text, narrow, height, outFont, out, size), 0);
        tString expected;
        tTextSize expectedSize;
        WrapText(outFont, text, narrow, expected, expectedSize);
        EXPECT_TRUE(out == expected) << height;
        EXPECT_EQ(size, expectedSize);
        const bool fits = size.width <= narrow && size.height <= height;
        EXPECT_TRUE(fits || outFont == 8) << height;
        if (outFont < 12) {
            // The font above did not fit.
            WrapText(outFont + 1, text, narrow, expected, expectedSize);
            EXPECT_TRUE(expectedSize.width > narrow || expectedSize.height > height) << height;
        }
    }
    ASSERT_EQ(FitTextToBox(12, text, narrow, 200, outFont, out, size), 0);
    EXPECT_EQ(outFont, 12);
    ASSERT_EQ(FitTextToBox(12, text, narrow, 14, outFont, out, size), 0);
    EXPECT_EQ(outFont, 8);
    // More than three times too wide: no stepping for a line, wrapped at once.
    const tString longText("the quick brown fox jumps over the lazy dog");
    MeasureText(12, longText, in12);
    ASSERT_EQ(FitTextToBox(12, longText, in12.width / 4, 500, outFont, out, size), 0);
    EXPECT_EQ(outFont, 12);
    EXPECT_LE(size.width, in12.width / 4);
}

TEST(WrapTextToFit, StepsDownWhileTheWrappedHeightIsNotBelowTheHeight)
{
    const tString text("one two three four five six");
    tString out;
    tTextSize size;
    int32_t outFont = 0;
    tTextSize single;
    MeasureText(10, text, single);
    ASSERT_EQ(WrapTextToFit(10, text, 1000, 17, outFont, out, size), 0);
    EXPECT_EQ(outFont, 10);
    EXPECT_EQ(size.height, 16);
    // A height equal to the wrapped height is not enough.
    ASSERT_EQ(WrapTextToFit(10, text, 1000, 16, outFont, out, size), 0);
    EXPECT_EQ(outFont, 9);
    // Nothing fits: down to font 8, the last before an empty slot.
    ASSERT_EQ(WrapTextToFit(12, text, 40, 5, outFont, out, size), 0);
    EXPECT_EQ(outFont, 8);
}

TEST(FitFontToBox, MovesToTheLargestFontWithinTheSizeThenNarrowsForWidth)
{
    const tString text("12.5");
    int32_t outFont = -1;
    struct tCase {
        int32_t font, sizeLimit, widthLimit, expected;
    };
    const tCase cases[] = {
        {10, 15, 1000, 13},   // up through 11 and 12 to 13 (14 is empty)
        {12, 8, 1000, 9},     // down through 11 and 10 to 9
        {12, 1, 1000, 8},     // nothing small enough: stops at 8
        {2, 9, 1000, 3},      // 3 has size 8; 4 (size 10) is too large
        {22, 40, 1000, 24},   // 23 (29) and 24 (35) fit; 25 (47) does not
        {13, 15, 1, 8},       // too wide everywhere: down to 8
    };
    for (const tCase& k : cases) {
        ASSERT_EQ(FitFontToBox(text, k.font, k.sizeLimit, k.widthLimit, outFont), 0);
        EXPECT_EQ(outFont, k.expected) << k.font << " " << k.sizeLimit << " " << k.widthLimit;
    }
}

}  // namespace
