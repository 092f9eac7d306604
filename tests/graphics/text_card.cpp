// The text test card: every font upright, outlined, shadowed, in a
// highlighted box and turned, on a 640 x 480 screen. The card is written to
// <build>/test-output/graphics/text_card.png for review and compared pixel by
// pixel with the reviewed golden image tests/graphics/golden/text_card.png
// (UNITSIM_UPDATE_GOLDEN=1 rewrites it after a deliberate change).
#include <gtest/gtest.h>

#include <string>

#include "foundation/string.h"
#include "graphics/font.h"
#include "graphics/support/test_surface.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"

using gfxtest::tTestSurface;

namespace {

[[maybe_unused]] constexpr uint8_t kBlack = 0, kNavy = 1, kTeal = 3, kSilver = 7, kGrey = 8, kLime = 10, kCyan = 11, kRed = 12,
                  kYellow = 14, kWhite = 15, kSea = 16, kMeadow = 17, kLand = 20, kDeep = 26;

void Colours(tGraphicsContext& c)
{
    c.SetColor(kColorText, kWhite);
    c.SetColor(kColorTextOutline, kBlack);
    c.SetColor(kColorShadowedText, kYellow);
    c.SetColor(kColorShadow, kBlack);
    c.SetColor(kColorSchemeText, kWhite);
    c.SetColor(kColorSchemeBackground, kTeal);
    c.SetColor(kColorSchemeTextHighlighted, kBlack);
    c.SetColor(kColorSchemeBackgroundHighlighted, kYellow);
    c.SetColor(kColorSchemeTextAlternate, kSilver);
    c.SetColor(kColorSchemeTextHighlightedAlternate, kRed);
}

void Text(tGraphicsContext& c, int32_t font, int32_t x, int32_t y, const char* text, int32_t flags = 0,
          int32_t angle = 0)
{
    SetFont(c, font);
    DrawText(c, x, y, tString(text), flags, angle);
}

// Draws text at (x, y) and returns x moved past it plus a gap.
int32_t Flow(tGraphicsContext& c, int32_t font, int32_t x, int32_t y, const char* text, int32_t flags = 0)
{
    Text(c, font, x, y, text, flags);
    tTextSize size;
    MeasureText(font, tString(text), size);
    return x + size.width + 12;
}

void DrawCard(tGraphicsContext& c)
{
    Colours(c);
    c.FillRect(0, 0, 639, 479, kDeep, 0);

    // The text fonts, each with Latin-1 and the Cyrillic page.
    int32_t y = 3;
    for (int32_t font : {2, 3, 4, 5, 8, 9, 10, 11, 12, 13}) {
        const std::string label = std::to_string(font) +
                                  (font == 12 || font == 13 || font == 5 || font == 11
                                       ? ": Fox 0123 \xc4\xd6\xdc \xe9\xe7\xdf\xf1 |1|Larta Dmubjoa"
                                       : ": Quick brown fox 0123456789 \xc4\xd6\xdc \xe9\xe8\xe7\xdf\xf1 "
                                         "|1|Larta Dmubjoa Slprpst4");
        Text(c, font, 6, y, label.c_str());
        y += LineAdvance(*FontInSlot(font)) + 1;
    }
    // Reduced sets, the small fonts and font 33.
    int32_t x = 6;
    x = Flow(c, 18, x, y, "18 DEPTH |1|DMUBJOA");
    x = Flow(c, 19, x, y, "19 SPEED |1|SLPRPST$");
    x = Flow(c, 20, x, y, "20 SOG");
    x = Flow(c, 21, x, y, "21 COG");
    Flow(c, 29, x, y, "29 XTE \xc9\xd1");
    y += 24;
    x = Flow(c, 31, 6, y, "31: WAYPOINT 12 - SPEED 5.4 KN (MAX 7)");
    x = Flow(c, 32, x, y, "32: [ROUTE\\1] @ 04:30");
    Flow(c, 33, x, y - 3, "33: WP-042 12.5");

    // The numeric fonts.
    y += 12;
    x = Flow(c, 22, 6, y, "-5.5 kt");
    x = Flow(c, 23, x, y, "359\xb0");
    x = Flow(c, 24, x, y, "Dep 12");
    Flow(c, 25, x, y, "+8,7");
    Text(c, 26, 250, 262, "42");
    Text(c, 27, 20, 350, "7");

    // Outline and shadow over a chart-like background.
    c.FillRect(190, 335, 639, 479, kSea, 0);
    c.FillRect(190, 335, 400, 385, kLand, 0);
    c.FillRect(300, 385, 420, 479, kMeadow, 0);
    c.SetColor(kColorTextOutline, kWhite);
    c.SetColor(kColorText, kNavy);
    Text(c, 10, 200, 340, "Outlined harbour", kTextOutline);
    c.SetColor(kColorTextOutline, kBlack);
    c.SetColor(kColorText, kWhite);
    Text(c, 12, 200, 362, "Shadowed 12.5 nm", kTextAlternate);
    Text(c, 13, 200, 390, "Both |1|Larta", kTextAlternate | kTextOutline);
    c.SetColor(kColorTextOutline, kNavy);
    Text(c, 11, 200, 418, "Scheme alt", kTextSchemeColour | kTextAlternate | kTextOutline);

    // Highlighted ranges in boxes.
    SetFont(c, 12);
    DrawTextInBox(c, 200, 448, 6, 8, tString("Value 123.4"), 0, 2, 2);
    DrawTextInBox(c, 330, 448, 0, 0, tString("Cursor"), kTextHighlighted, 2, 2);

    // Turned text about one point (a font with a diagonal set), and single
    // labels at other angles.
    const int32_t cx = 585, cy = 422;
    c.SetColor(kColorText, kBlack);
    for (int32_t angle : {0, 45, 90, 135, 180, 225, 270, 315}) Text(c, 9, cx, cy, "  Angle", kTextCentreCapitals, angle);
    c.SetColor(kColorPen, kRed);
    c.PlotPixel(cx, cy);
    c.SetColor(kColorText, kNavy);
    Text(c, 5, 430, 338, "Down", 0, -90);
    Text(c, 12, 452, 390, "Label 20", kTextCentreCapitals, 20);
    Text(c, 13, 440, 476, "Big 45", kTextBottomEdge, 45);
    c.SetColor(kColorText, kWhite);
    Text(c, 2, 420, 322, "Small 30", 0, 30);
    Text(c, 4, 560, 300, "Centred", kTextCentreX | kTextCentreY, 0);
    c.SetColor(kColorPen, kRed);
    c.PlotPixel(560, 300);
}

TEST(TextCard, MatchesTheReviewedGolden)
{
    tTestSurface s(640, 480);
    DrawCard(s.Context());
    ASSERT_TRUE(gfxtest::WritePng(gfxtest::OutputPath("text_card.png"), 640, 480, s.Pixels()));
    const std::string difference = gfxtest::CompareGolden("text_card", 640, 480, s.Pixels());
    EXPECT_TRUE(difference.empty()) << difference;
}

}  // namespace
