// The font table: which slots hold fonts, their metrics and glyph counts,
// the shape of every glyph image, and that every character the program's
// texts use has a glyph.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/date_time.h"
#include "foundation/string.h"
#include "foundation/ui_text_catalogue.h"
#include "graphics/font.h"
#include "graphics/font_table.h"
#include "graphics/support/test_surface.h"
#include "graphics/text_draw.h"
#include "kernel/debug_log.h"

namespace {

struct tFontRow {
    int32_t slot;
    int32_t height, leading, spacing, descent, size, diagonalSpacing;
    int32_t page0, page1;
};

// The fixed metrics of the present fonts.
constexpr tFontRow kFonts[] = {
    {2, 11, 1, 1, 2, 7, 1, 160, 85},     {3, 13, 1, 1, 3, 8, 0, 160, 85},    {4, 16, 2, 2, 3, 10, 0, 160, 85},
    {5, 18, 2, 2, 3, 12, 0, 160, 85},    {8, 12, 1, 1, 3, 7, 0, 160, 85},    {9, 13, 1, 1, 3, 8, 1, 160, 85},
    {10, 16, 2, 1, 3, 10, 1, 162, 85},   {11, 18, 2, 2, 3, 12, 2, 162, 85},  {12, 23, 2, 2, 4, 15, 0, 161, 85},
    {13, 23, 2, 2, 4, 15, 2, 160, 85},   {18, 13, 1, 1, 3, 8, 0, 125, 34},   {19, 16, 2, 1, 3, 10, 0, 125, 34},
    {20, 18, 2, 2, 3, 12, 0, 125, 34},   {21, 23, 2, 2, 4, 15, 0, 125, 34},  {22, 22, 2, 2, 0, 22, 0, 96, 0},
    {23, 29, 2, 3, 0, 29, 0, 96, 0},     {24, 38, 5, 2, 0, 35, 0, 96, 0},    {25, 47, 5, 2, 0, 47, 0, 96, 0},
    {26, 70, 5, 3, 0, 70, 0, 96, 0},     {27, 126, 5, 3, 0, 126, 0, 96, 0},  {29, 23, 2, 2, 4, 15, 0, 74, 34},
    {31, 5, 1, 1, 0, 5, 0, 59, 0},       {32, 5, 1, 1, 0, 5, 0, 62, 0},      {33, 12, 1, 1, 3, 7, 0, 40, 0},
};

constexpr bool IsTextFont(int32_t slot) { return slot >= 2 && slot <= 13; }

TEST(FontTable, SlotsHoldTheFixedFontsAndMetrics)
{
    bool present[kFontSlotCount] = {};
    for (const tFontRow& row : kFonts) {
        SCOPED_TRACE(row.slot);
        present[row.slot] = true;
        const tFont* f = FontInSlot(row.slot);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->height, row.height);
        EXPECT_EQ(f->leading, row.leading);
        EXPECT_EQ(f->spacing, row.spacing);
        EXPECT_EQ(f->descent, row.descent);
        EXPECT_EQ(f->size, row.size);
        EXPECT_EQ(f->outline, 2);
        EXPECT_EQ(f->diagonal[1], row.diagonalSpacing);
        EXPECT_EQ(FontGlyphCount(row.slot, 0), row.page0);
        EXPECT_EQ(FontGlyphCount(row.slot, 1), row.page1);
    }
    for (int32_t n = 0; n < kFontSlotCount; ++n) EXPECT_EQ(FontSlotPresent(n), present[n]) << "slot " << n;
    EXPECT_EQ(FontInSlot(-1), nullptr);
    EXPECT_EQ(FontInSlot(34), nullptr);
    EXPECT_EQ(FontInSlot(1000), nullptr);
}

// Every image is (width + 4) x (height + 4) of 253/254/255 only; the body
// stays out of the border, every outline pixel lies within two pixels of a
// body pixel, every body pixel is ringed, and the image lies inside the line
// box (border aside).
void CheckImage(const uint8_t* image, int32_t stride, int32_t width, int32_t height, int32_t border,
                const std::string& what)
{
    const int32_t w = width + 2 * border;
    const int32_t h = height + 2 * border;
    ASSERT_EQ(stride, w) << what;
    auto at = [&](int32_t x, int32_t y) -> uint8_t {
        if (x < 0 || y < 0 || x >= w || y >= h) return kPixelTransparent;
        return image[y * stride + x];
    };
    int32_t body = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t p = at(x, y);
            ASSERT_TRUE(p == kPixelBody || p == kPixelOutline || p == kPixelTransparent) << what;
            const bool inBorder = x < border || y < border || x >= w - border || y >= h - border;
            if (p == kPixelBody) {
                ++body;
                ASSERT_FALSE(inBorder) << what << " body in the border at " << x << "," << y;
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        ASSERT_NE(at(x + dx, y + dy), kPixelTransparent) << what << " body not ringed";
                    }
                }
            }
            if (p == kPixelOutline) {
                bool near = false;
                for (int32_t dy = -border; dy <= border && !near; ++dy) {
                    for (int32_t dx = -border; dx <= border && !near; ++dx) near = at(x + dx, y + dy) == kPixelBody;
                }
                ASSERT_TRUE(near) << what << " stray outline pixel at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(body, 0) << what << " image without body";
}

TEST(FontTable, GlyphImagesAreBodyRingAndClearInsideTheLineBox)
{
    for (const tFontRow& row : kFonts) {
        const tFont& f = *FontInSlot(row.slot);
        for (int page = 0; page < 2; ++page) {
            for (int code = 0; code < 256; ++code) {
                const tWideChar c{static_cast<uint8_t>(page), static_cast<uint8_t>(code)};
                if (!HasGlyph(f, c)) continue;
                const tGlyph& g = GlyphOf(f, c);
                const std::string what =
                    "font " + std::to_string(row.slot) + " page " + std::to_string(page) + " code " + std::to_string(code);
                ASSERT_GT(g.width, 0) << what;
                EXPECT_GE(g.yOffset, 0) << what;
                EXPECT_LE(g.yOffset + g.height, f.height) << what;
                if (g.image != nullptr) CheckImage(g.image, g.stride, g.width, g.height, f.outline, what);
                else EXPECT_EQ(code, kSpaceCode) << what << " has no image";
                if (row.diagonalSpacing == 0) {
                    EXPECT_EQ(g.diagImage, nullptr) << what;
                    continue;
                }
                // The pen step along each axis is the upright advance over the square root of two.
                EXPECT_NEAR(g.diagAdvance, (g.width + f.spacing) / 1.41421356, 0.51) << what;
                if (g.diagImage != nullptr) {
                    CheckImage(g.diagImage, g.diagStride, g.diagWidth, g.diagHeight, f.outline, what + " diagonal");
                } else {
                    EXPECT_EQ(code, kSpaceCode) << what << " has no diagonal image";
                }
            }
        }
    }
}

TEST(FontTable, CharactersWithoutGlyphUseGlyphZero)
{
    const tFont& f = *FontInSlot(24);   // printable ASCII only
    EXPECT_FALSE(HasGlyph(f, tWideChar{0, 0xC0}));
    EXPECT_EQ(&GlyphOf(f, tWideChar{0, 0xC0}), &f.glyphs[0][0]);
    EXPECT_EQ(f.glyphs[0][0].image, nullptr);
    EXPECT_GT(f.glyphs[0][0].width, 0);
    // A page the fonts do not have falls back to glyph 0 of page 0.
    const tFont& text = *FontInSlot(10);
    EXPECT_FALSE(HasGlyph(text, tWideChar{2, 'a'}));
    EXPECT_EQ(&GlyphOf(text, tWideChar{2, 'a'}), &text.glyphs[0][0]);
    EXPECT_EQ(text.glyphs[0][0].width, GlyphOf(text, NarrowChar(' ')).width);
}

// Every character of the program's texts that the text fonts must show.
TEST(FontTable, TextFontsCoverLatin1AndTheCyrillicPage)
{
    std::vector<tWideChar> needed;
    for (int code = 32; code < 127; ++code) needed.push_back(NarrowChar(static_cast<char>(code)));
    for (int code = 192; code < 256; ++code) needed.push_back(tWideChar{0, static_cast<uint8_t>(code)});
    for (uint8_t code : kCyrillicCapitalCodes) needed.push_back(tWideChar{1, code});
    for (uint8_t code : kCyrillicSmallCodes) needed.push_back(tWideChar{1, code});
    needed.push_back(tWideChar{1, kSpaceCode});
    // The Czech letters with a caron or ring, small and capital, on their
    // ISO 8859-2 codes of page 1.
    for (uint8_t code : {0xE8, 0xEF, 0xEC, 0xF2, 0xF8, 0xB9, 0xBB, 0xF9, 0xBE, 0xC8, 0xCF, 0xCC, 0xD2, 0xD8, 0xA9, 0xAB,
                         0xD9, 0xAE}) {
        needed.push_back(tWideChar{1, code});
    }
    // The month names of every language slot (the Cyrillic slot on page 1).
    for (int32_t language = 0; language < kMonthNameSlots; ++language) {
        for (int32_t month = 1; month <= 12; ++month) {
            tString s(MonthName(language, month));
            for (int32_t i = 0; i < s.Length(); ++i) needed.push_back(*s.CharAt(i));
        }
    }
    for (const tFontRow& row : kFonts) {
        if (!IsTextFont(row.slot)) continue;
        const tFont& f = *FontInSlot(row.slot);
        for (tWideChar c : needed) {
            EXPECT_TRUE(HasGlyph(f, c)) << "font " << row.slot << " page " << int{c.page} << " code " << int{c.code};
        }
        // The larger text fonts also carry the inverted marks. The name
        // fields' font (12) carries the inverted exclamation mark of the
        // Spanish alphabet.
        EXPECT_EQ(HasGlyph(f, tWideChar{0, 191}), row.page0 == 162);
        EXPECT_EQ(HasGlyph(f, tWideChar{0, 161}), row.page0 >= 161);
    }
}

// Every letter of every translated text has a glyph in every text font, so
// a label keeps its designed font in any language.
TEST(FontTable, TextFontsShowEveryLetterOfTheTranslations)
{
    for (const tFontRow& row : kFonts) {
        if (!IsTextFont(row.slot)) continue;
        const tFont& f = *FontInSlot(row.slot);
        for (int32_t n = 0; n < kUiTextEntryCount; ++n) {
            for (const char* text : kUiTextEntries[n].text) {
                if (text == nullptr) continue;
                const tString s(text);
                for (int32_t i = 0; i < s.Length(); ++i) {
                    const tWideChar c = *s.CharAt(i);
                    if (c.page == 0 && c.code == '\n') continue;  // a line break, not a glyph
                    EXPECT_TRUE(HasGlyph(f, c)) << "font " << row.slot << ": " << text << " at " << i;
                }
            }
        }
    }
}

TEST(FontTable, ReducedAndNumericFontsCarryTheirSets)
{
    struct tCase {
        int32_t slot;
        const char* text;
        int page;
    };
    const tCase cases[] = {
        {18, "ABCXYZ 0189-.:/\xC0\xC9\xDD", 0}, {21, "HELLO 42-.", 0}, {29, "SONAR 2-", 0},
        {18, "ABZ!@#$%^&", 1},                 {22, "12:30 -5.5/2 'N S E W kt m ft", 0},
        {23, "0123456789 -./:\xB0", 0},        {24, "Abc123xyzXYZ", 0},  {25, "+1,5-2./:", 0},
        {26, "10:45.5-", 0},                   {27, "10:45.5 -", 0},    {31, "HELLO, WORLD! 0123456789", 0},
        {32, "[X\\Y] @ 42", 0},                {33, "WP-01 12.5 AB:CD", 0},
    };
    for (const tCase& c : cases) {
        const tFont& f = *FontInSlot(c.slot);
        for (const char* p = c.text; *p != '\0'; ++p) {
            const tWideChar ch{static_cast<uint8_t>(c.page), static_cast<uint8_t>(*p)};
            EXPECT_TRUE(HasGlyph(f, ch)) << "font " << c.slot << " '" << *p << "'";
        }
    }
    // Reduced sets have no small Cyrillic letters, the numeric fonts nothing
    // beyond printable ASCII and the degree sign.
    EXPECT_FALSE(HasGlyph(*FontInSlot(19), tWideChar{1, 'a'}));
    EXPECT_FALSE(HasGlyph(*FontInSlot(26), tWideChar{0, 0xC0}));
    EXPECT_FALSE(HasGlyph(*FontInSlot(26), tWideChar{0, 0xB1}));
}

// Bearings, positions and temperatures carry the degree sign (code 176) in
// whatever text, name or value font a page draws them: each of those fonts
// has its own glyph for it, a small ring of body pixels standing high,
// above the middle of a zero and no wider than one. Without it a bearing
// read "89 M", a position "N 55 41.516'" and a temperature "(56.8 F)".
TEST(FontTable, TextAndValueFontsShowTheDegreeSign)
{
    constexpr tWideChar kDegree{0, 0xB0};
    for (const tFontRow& row : kFonts) {
        if (row.slot >= 31) continue;  // the 5-pixel label fonts and the capitals-only font
        SCOPED_TRACE(testing::Message() << "font " << row.slot);
        const tFont& f = *FontInSlot(row.slot);
        ASSERT_TRUE(HasGlyph(f, kDegree));
        const tGlyph& g = GlyphOf(f, kDegree);
        ASSERT_NE(&g, &f.glyphs[0][0]);
        ASSERT_NE(g.image, nullptr);
        EXPECT_GT(g.width, 0);
        EXPECT_LE(g.width, GlyphOf(f, NarrowChar('0')).width);
        const tGlyph& zero = GlyphOf(f, NarrowChar('0'));
        EXPECT_LE(g.yOffset + g.height, zero.yOffset + zero.height / 2);
        const int32_t rows = g.height + 2 * f.outline;
        int32_t body = 0;
        for (int32_t i = 0; i < rows * g.stride; ++i) body += g.image[i] == 254 ? 1 : 0;
        EXPECT_GT(body, 0);
    }
}

// The fonts the data boxes draw values in (value, position and trim-tab
// fonts, and the large numeric fonts) show every printable ASCII character:
// each has its own glyph of positive width, and every one but the space has
// body pixels. A missing "." turned "3.74" into "374" and "100%" lost its
// sign.
TEST(FontTable, ValueFontsShowEveryPrintableAsciiCharacter)
{
    for (int32_t slot : {10, 11, 13, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}) {
        const tFont& f = *FontInSlot(slot);
        for (int code = 32; code < 127; ++code) {
            SCOPED_TRACE(testing::Message() << "font " << slot << " code " << code);
            const tWideChar c = NarrowChar(static_cast<char>(code));
            ASSERT_TRUE(HasGlyph(f, c));
            const tGlyph& g = GlyphOf(f, c);
            EXPECT_GT(g.width, 0);
            if (code == kSpaceCode) continue;
            ASSERT_NE(g.image, nullptr);
            const int32_t rows = g.height + 2 * f.outline;
            int32_t body = 0;
            for (int32_t i = 0; i < rows * g.stride; ++i) body += g.image[i] == 254 ? 1 : 0;
            EXPECT_GT(body, 0);
        }
    }
}

TEST(FontTable, SetFontChoosesPresentSlotsOnly)
{
    gfxtest::tTestSurface surface(16, 16);
    tGraphicsContext& c = surface.Context();
    EXPECT_EQ(c.state.font, nullptr);
    SetFont(c, 10);
    EXPECT_EQ(c.state.font, FontInSlot(10));

    const int before = LogRingWriteIndex();
    SetFont(c, 6);   // empty slot: logged, font kept
    EXPECT_EQ(c.state.font, FontInSlot(10));
    ASSERT_EQ(LogRingWriteIndex(), (before + 1) % kLogRingLines);
    char line[kLogLineBytes];
    LogRingCopyLine(before, line);
    EXPECT_STREQ(line, "6");

    SetFont(c, 40);  // outside the table: nothing, not even a log line
    SetFont(c, -1);
    EXPECT_EQ(c.state.font, FontInSlot(10));
    EXPECT_EQ(LogRingWriteIndex(), (before + 1) % kLogRingLines);

    // The font is part of the saved drawing state.
    c.PushState();
    SetFont(c, 2);
    EXPECT_EQ(c.state.font, FontInSlot(2));
    c.PopState();
    EXPECT_EQ(c.state.font, FontInSlot(10));
}

}  // namespace
