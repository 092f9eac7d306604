// Test cards compared pixel by pixel with reviewed golden images
// (tests/graphics/golden/*.png). A card that differs is written to
// <build>/test-output/graphics/<name>.actual.png for review; after a
// deliberate change, UNITSIM_UPDATE_GOLDEN=1 rewrites the goldens.
#include <gtest/gtest.h>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/support/test_surface.h"

using gfxtest::tTestSurface;

namespace {

// Palette indices 0 to 15, written to the surfaces as they stand; [[maybe_unused]] covers the
// names no card draws with, such as kGreen.
[[maybe_unused]] constexpr uint8_t kBlack = 0, kNavy = 1, kGreen = 2, kTeal = 3, kMaroon = 4, kPurple = 5, kOlive = 6, kSilver = 7,
                  kGrey = 8, kBlue = 9, kLime = 10, kCyan = 11, kRed = 12, kMagenta = 13, kYellow = 14, kWhite = 15;

// Gives a context the colours every card starts from. It touches colours only, so a clip, fill
// pattern or bitmap set chosen earlier stays. PolygonsAndTriangles calls it a second time to undo
// its own changes to the pen and background.
void Standard(tGraphicsContext& c)
{
    c.SetColor(kColorPen, kBlack);
    c.SetColor(kColorBackground, kYellow);
    c.SetColor(kColorBevelOuterDark, kGrey);
    c.SetColor(kColorBevelInnerLight, kWhite);
    c.SetColor(kColorBevelInnerDark, kBlack);
    c.SetColor(kColorBevelOuterLight, kSilver);
    c.SetColor(kColorSchemeBackground, kCyan);
    c.SetColor(kColorSchemeBackgroundHighlighted, kLime);
    c.SetColor(kColorHalo, kWhite);
    // With 255 the gaps of a patterned line keep the picture beneath; LineStyles overrides this to
    // make its gaps visible.
    c.SetColor(kColorGap, 255);
}

// A bitmap set with a 4 x 4 fill pattern (item 0), a 2 x 2 dither (item 1)
// and an arrow icon with its hot spot at the tip (item 2, icon id 10000).
void AddBitmaps(tResourceManager& rm)
{
    // Room for the three items and the one icon id entered below. A failed ASSERT in this helper
    // returns from the helper only, so the calling test still runs on and draws.
    ASSERT_EQ(rm.BitmapSetReserve(0, 3, 1), 0);
    tPaletteBitmap pattern(PackSize(4, 4));
    const uint8_t p[16] = {kRed, kRed, 255, 255, kRed, 255, 255, 255, 255, 255, kBlue, 255, 255, 255, kBlue, kBlue};
    std::copy(p, p + 16, pattern.pixels.Get());
    ASSERT_EQ(rm.BitmapSetStore(0, 0, pattern, 0), 0);
    tPaletteBitmap dither(PackSize(2, 2));
    const uint8_t d[4] = {kWhite, kBlack, kBlack, kWhite};
    std::copy(d, d + 4, dither.pixels.Get());
    ASSERT_EQ(rm.BitmapSetStore(0, 1, dither, 0), 0);
    tPaletteBitmap arrow(PackSize(11, 11));
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 11; ++x) {
            // Row y of the head covers 2y + 1 pixels around column 5: one pixel in row 0, all 11
            // in row 5. The shaft below is columns 4 to 6.
            const bool head = y < 6 && std::abs(x - 5) <= y;
            const bool shaft = y >= 6 && std::abs(x - 5) <= 1;
            arrow.pixels[y * 11 + x] = (head || shaft) ? (x == 5 ? 254 : kRed) : 255;
        }
    }
    // (5, 0) is the single pixel of the head's first row.
    ASSERT_EQ(rm.BitmapSetStore(0, 2, arrow, PackSize(5, 0)), 0);
    ASSERT_EQ(rm.BitmapSetIndex(0, 2, kIconIdBase), 0);
}

// CompareGolden returns an empty string for a match, otherwise the text shown with the failure.
// The card is written out in both cases, and the result of that write is dropped so that it cannot
// fail the test.
void ExpectGolden(const char* name, const tTestSurface& s)
{
    const std::string difference = gfxtest::CompareGolden(name, s.Width(), s.Height(), s.Pixels());
    EXPECT_TRUE(difference.empty()) << difference;
    (void)gfxtest::WritePng(gfxtest::OutputPath(std::string(name) + ".png"), s.Width(), s.Height(), s.Pixels());
}

TEST(Golden, FrameStyles)
{
    // Declared before the surface that receives its address, so it is destroyed after it.
    tResourceManager rm;
    AddBitmaps(rm);
    tTestSurface s(9 * 44 + 4, 3 * 34 + 4, &rm, kTeal);
    tGraphicsContext& c = s.Context();
    Standard(c);
    c.SetBitmapSet(0);
    c.SetFillPattern(0);
    for (int style = 0; style < 27; ++style) {
        // Nine frames to a row, in steps of 44 x 34. Style 26 falls in column 8, row 2: from (356,
        // 72) to (395, 101), which leaves a margin of 4 on the 400 x 106 surface.
        const int32_t x = 4 + (style % 9) * 44;
        const int32_t y = 4 + (style / 9) * 34;
        c.DrawFrame(x, y, x + 39, y + 29, style, 0);
    }
    ExpectGolden("frame_styles", s);
}

TEST(Golden, LineStyles)
{
    tResourceManager rm;
    tTestSurface s(19 * 34 + 6, 130, &rm, kWhite);
    tGraphicsContext& c = s.Context();
    Standard(c);
    c.SetColor(kColorGap, kSilver);
    for (int style = 0; style < 19; ++style) {
        const int32_t x = 6 + style * 34;
        // Each style gets its own strip of 32 columns with 2 free columns between strips. The
        // half-plane styles 17 and 18 fill a whole side of the line and would otherwise run over
        // their neighbours.
        c.SetClipRect({static_cast<int16_t>(x), 2, static_cast<int16_t>(x + 31), 127});
        c.SetPenWidth(style == 11 ? 2 : 6);
        // Pattern and tick phase are set before the first segment and not between segments, so the
        // rhythm carries on through the corners of the polyline.
        c.SetLinePattern(0b0000111111, 10);
        c.SetTickPhase(0);
        c.SetColor(kColorPen, style % 2 == 0 ? kNavy : kMaroon);
        // A polyline of three segments: steep, flat, steep back.
        c.DrawShape(x + 4, 8, x + 12, 50, style, true, 0);
        c.DrawShape(x + 12, 50, x + 26, 56, style, true, 0);
        c.DrawShape(x + 26, 56, x + 10, 118, style, true, 0);
    }
    ExpectGolden("line_styles", s);
}

TEST(Golden, CirclesAndEllipses)
{
    tResourceManager rm;
    tTestSurface s(8 * 50 + 4, 220, &rm, kSilver);
    tGraphicsContext& c = s.Context();
    Standard(c);
    c.SetLinePattern(0b0011, 4);
    for (int type = 0; type < 8; ++type) {
        const int32_t x = 4 + type * 50;
        // The shapes fit their cells uncut: the circle of radius 19 reaches from x + 5 to x + 43
        // and from row 7 to row 45, inside rows 2 to 51.
        c.SetClipRect({static_cast<int16_t>(x), 2, static_cast<int16_t>(x + 47), 51});
        c.DrawCircle(x + 24, 26, 19, type);
        c.SetClipRect({static_cast<int16_t>(x), 56, static_cast<int16_t>(x + 47), 105});
        c.DrawEllipse(x + 24, 80, 22, 12, type);
        c.SetClipRect({static_cast<int16_t>(x), 110, static_cast<int16_t>(x + 47), 159});
        c.DrawEllipse(x + 24, 134, 9, 21, type);
    }
    // Replaces the clip of the last small cell, which would hide the shapes below.
    c.SetClipRect({2, 164, static_cast<int16_t>(s.Width() - 3), 217});
    c.SetColor(kColorPen, kRed);
    // The centre lies far below the surface; only the top of the circle shows, at row 1000 - 820 =
    // 180, falling to about row 204 at the clip's left edge.
    c.DrawCircle(200, 1000, 820, 0);     // a large circle: chords of arcs
    c.SetColor(kColorPen, kBlue);
    // The counterpart from above: its lowest point is row -500 + 700 = 200.
    c.DrawCircle(200, -500, 700, 2);
    c.SetColor(kColorPen, kBlack);
    // Both end points lie 40 from the centre (60, 210), a quarter turn apart; in the next call
    // they lie 30 from the centre on opposite sides.
    c.DrawArc(60, 210, 20, 210, 60, 170, false);
    c.DrawArc(340, 190, 370, 190, 310, 190, true);
    ExpectGolden("circles_ellipses", s);
}

TEST(Golden, PolygonsAndTriangles)
{
    tResourceManager rm;
    AddBitmaps(rm);
    rm.ApplyDisplaySettings(5, 16, 64, 0);
    tTestSurface s(400, 160, &rm, kCyan);
    tGraphicsContext& c = s.Context();
    Standard(c);
    c.SetBitmapSet(0);
    // A five-pointed star (self-intersecting: the even-odd rule leaves the
    // centre open) in solid fill.
    const int32_t star[6][2] = {{50, 5}, {78, 75}, {8, 32}, {92, 32}, {22, 75}, {50, 5}};
    // The fill kind is chosen after BeginPolygon and before the first vertex. The vertex list
    // repeats its first point at the end.
    c.BeginPolygon();
    c.SetPolygonFill(false);
    for (const auto& v : star) c.PolygonVertex(v[0], v[1]);
    c.ClosePolygon();
    c.FillPolygon();
    // A concave outline in pattern fill.
    c.SetFillPattern(0);
    const int32_t concave[7][2] = {{110, 10}, {190, 10}, {190, 75}, {150, 35}, {125, 75}, {105, 40}, {110, 10}};
    c.BeginPolygon();
    c.SetPolygonFill(true);
    for (const auto& v : concave) c.PolygonVertex(v[0], v[1]);
    c.ClosePolygon();
    c.FillPolygon();
    // The 2 x 2 dither becomes its average colour.
    c.SetFillPattern(1);
    c.BeginPolygon();
    c.SetPolygonFill(true);
    // Only the first element needs to name std::pair: it fixes the element type of the list, and
    // the plain braces convert to it.
    for (const auto& v : {std::pair{210, 10}, {280, 20}, {260, 75}, {200, 60}, {210, 10}}) c.PolygonVertex(v.first, v.second);
    c.ClosePolygon();
    c.FillPolygon();
    // Ring segments.
    c.SetColor(kColorBackground, kMagenta);
    c.DrawRingSegment(340, 45, 15, 38, 30, 300);
    c.SetColor(kColorPen, kBlack);
    c.DrawRingSegment(340, 45, 10, 40, 0, 0);
    // Triangles of every style, rotated and scaled needles, a shaded quad.
    Standard(c);
    const tScreenPoint tri[3] = {{0, -18}, {12, 14}, {-12, 14}};
    for (int style = 0; style < 6; ++style) {
        // Styles 0 to 5 cycle through red, magenta and yellow, as these are the consecutive
        // indices 12 to 14.
        c.SetColor(kColorBackground, static_cast<uint8_t>(kRed + style % 3));
        const tScreenPoint origin{static_cast<int16_t>(25 + style * 45), 120};
        // The corners are offsets from the origin, at most about 18.4 away, less than half the
        // step of 45, so at this size the triangles stay apart at any angle.
        c.DrawTriangle(tri, style, style * 20, origin, 1, 0);
    }
    c.DrawShadedQuad({290, 95}, {390, 100}, {380, 150}, {300, 140}, 50);
    ExpectGolden("polygons_triangles", s);
}

TEST(Golden, Blits)
{
    tResourceManager rm;
    AddBitmaps(rm);
    tTestSurface s(320, 120, &rm, kNavy);
    tGraphicsContext& c = s.Context();
    Standard(c);
    c.SetBitmapSet(0);
    // Icons by item, by icon id with the hot spot, with a halo.
    c.DrawIcon(10, 10, 2, false, false);
    // The id leads to item 2 through the index entry made in AddBitmaps.
    c.DrawIcon(45, 10, kIconIdBase, true, false);
    c.DrawIcon(70, 10, 2, false, true);
    // A bitmap opaque, keyed, reduced and stretched.
    tBitmapSlot b;
    b.SetSize(PackSize(16, 12));
    for (int y = 0; y < 12; ++y) {
        // A checkerboard of 4 x 4 cells. Where x == y the cell sum is even, so all 12 diagonal
        // pixels become 255 and show the difference between the opaque and the keyed copy.
        for (int x = 0; x < 16; ++x) b.Data()[y * 16 + x] = static_cast<uint8_t>((x / 4 + y / 4) % 2 ? kLime : (x == y ? 255 : kMagenta));
    }
    c.DrawBitmap(100, 10, b, false, 0);
    c.DrawBitmap(125, 10, b, true, 0);
    c.DrawBitmapReduced(150, 10, b, 2);
    // Both rectangles are inclusive: 16 x 12 pixels grow to 48 x 36, three times each way.
    c.DrawBitmapStretched({170, 10, 217, 45}, {0, 0, 15, 11}, b);
    // A mirrored quarter image through a colour table.
    const uint8_t quarter[5 * 4] = {255, 0, 1, 2, 3, 255, 255, 1, 2, 3, 0, 1, 2, 255, 255, 3, 3, 3, 3, 255};
    const uint8_t table[9] = {kRed, kYellow, kLime, kCyan, kWhite, kBlue, kPurple, kMaroon, kBlack};
    c.DrawMirrored(250, 25, quarter, 5, 4, table, 8);
    // Copies: a window partly outside the source, and a torus copy.
    tTestSurface src(24, 18, &rm, kGrey);
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 24; ++x) src.Set(x, y, static_cast<uint8_t>(x < 12 ? kOlive : (y < 9 ? kTeal : 254)));
    }
    c.SetColor(kColorBackground, kYellow);
    // The window covers source columns -4 to 25 and rows -3 to 20 of a 24 x 18 surface, so it
    // overhangs on all four sides.
    c.CopySurfaceRect(30, 24, src.Context(), -4, -3, 10, 60, false);
    c.CopySurfaceRect(30, 24, src.Context(), 6, 6, 50, 60, true);
    tTestSurface torus(40, 30, &rm, kBlack);
    // From (30, 22) the 24 x 18 block overruns the 40 x 30 surface by 14 columns and 10 rows,
    // which continue at the opposite edges.
    torus.Context().CopySurfaceWrapped(30, 22, 24, 18, src.Context(), 0, 0, 0);
    c.CopySurfaceRect(40, 30, torus.Context(), 0, 0, 100, 60, false);
    // Scroll and rescale in place.
    c.CopySurfaceRect(24, 18, src.Context(), 0, 0, 150, 60, false);
    // The corners enclose exactly the 24 x 18 copy just made.
    c.ScrollRect({150, 60}, {173, 77}, {6, 5});
    c.CopySurfaceRect(30, 24, src.Context(), 0, 0, 200, 60, false);
    // 30 to 60 and 24 to 48 double the 30 x 24 window copied to the same corner.
    c.RescaleRect(200, 60, 60, 50, 30, 60, 24, 48);
    ExpectGolden("blits", s);
}

}  // namespace
