// The chart picture's primitives against a slow per-pixel model: spans,
// rectangles, patterned spans, copies, lines, segments, thick lines and the
// boundary fill, on random and edge inputs, pixel for pixel; and the edge
// cases of the set-up, line, polygon and text utility operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <numbers>
#include <random>

#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_raster.h"
#include "charts/support/raster_model.h"

namespace {

// Draws with the raster calls into small pictures of 4-bit pixels and compares the result with
// expected pixels, taken either from PixelModel or from lists and counts written out by hand. A
// model test fills the picture, builds the model from it, draws in both and compares them; the
// model must therefore be built after the noise and before the draw. Public calls count y up from
// the bottom, while the span and plain line calls, At and the pen's penRow count memory rows down
// from the top, so row = height - 1 - y. Random inputs come from fixed seeds, so a reported trial
// number repeats. Fill patterns and display hooks outlive a picture, so tests that set them clear
// them at the end.
constexpr int kOps[] = {0, 8, 16, 24};

TEST(RasterLayout, RowsAndNibbles)
{
    RasterPicture p(9, 4);
    // Nine pixels of 4 bits need 36 bits, so a row takes two 32-bit words; the size counts bytes,
    // 2 words x 4 rows x 4 bytes = 32.
    EXPECT_EQ(p.bm.wordsPerRow, 2);
    EXPECT_EQ(p.bm.size, 2 * 4 * 4);
    SetColour(&p.bm, 6);
    PutPixelRaw(&p.bm, 8, 1);
    EXPECT_EQ(p.words[1 * 2 + 1], 6u) << "pixel 8 is the low nibble of the row's second word";
    // Public y counts up from the bottom row: y 0 is the last memory row.
    PlotPoint(&p.bm, 3, 0);
    EXPECT_EQ(p.At(3, 3), 6);
    EXPECT_EQ(ReadPixel(&p.bm, 3, 0), 6);
    // Column 9 still has room in the second word, but the width decides. The answer 255 cannot be
    // mistaken for a colour, which is at most 15.
    EXPECT_EQ(ReadPixel(&p.bm, 9, 0), 255);
}

TEST(RasterLayout, SetupChecks)
{
    wkBitmap bm;
    // Just enough for the one valid case: 8 pixels fill one word, times 4 rows.
    uint32_t words[4];
    struct Case {
        int32_t w, h;
        wkResult want;
    } cases[] = {{0, 4, kWkRasterWidth}, {-1, 4, kWkRasterWidth}, {8, 0, kWkRasterHeight}, {8, 4, kWkSuccess}};
    // The valid size comes last, so the bitmap is usable for the setter checks that follow.
    for (const Case& c : cases) EXPECT_EQ(InitBitmap(&bm, c.w, c.h, words), c.want) << c.w << "x" << c.h;
    EXPECT_EQ(bm.colour, 15);
    // Each setter has its own error code. Colour 16 no longer fits in 4 bits, angle 360 is refused
    // rather than wrapped to 0, and a pattern fill can fail on either its switch or its colour.
    EXPECT_EQ(SetColour(&bm, 16), kWkRasterColour);
    EXPECT_EQ(SetRasterOp(&bm, 12), kWkRasterOperation);
    EXPECT_EQ(SetPenWidth(&bm, 0), kWkRasterPenWidth);
    EXPECT_EQ(SetTextAngle(&bm, 360), kWkRasterTextAngle);
    EXPECT_EQ(SetPatternMode(&bm, 2), kWkRasterPatternMode);
    EXPECT_EQ(SetPatternFill(&bm, 2, 0), kWkRasterPatternFill);
    EXPECT_EQ(SetPatternFill(&bm, 1, 16), kWkRasterPatternColour);
    EXPECT_EQ(SelectFillPattern(&bm, 5), kWkRasterPatternSet);
    EXPECT_EQ(SelectLinePattern(&bm, 30), kWkRasterLinePattern);
    EXPECT_EQ(SetThickMode(&bm, 2), kWkRasterThickMode);
    EXPECT_EQ(SetColour(nullptr, 1), kWkRasterNull);
    // XOR and thick lines exclude each other, but the setting is stored.
    EXPECT_EQ(SetThickMode(&bm, 1), kWkSuccess);
    EXPECT_EQ(SetRasterOp(&bm, 24), kWkRasterXorThick);
    EXPECT_EQ(bm.rasterOp, 24);
    // Thick lines go off while operation 24 stays, so the next call meets the same conflict from
    // the other side and must answer with the other error code.
    SetThickMode(&bm, 0);
    EXPECT_EQ(SetThickMode(&bm, 1), kWkRasterThickXor);
    EXPECT_EQ(bm.thickLines, 1);
}

TEST(RasterSpans, EdgeCases)
{
    // A negative length runs to the left and includes x: x 10 with length -3 sets 10 - 3 + 1 = 8
    // up to 10. A span that crosses an edge is cut, not moved: x -2 with length 4 covers -2 to 1
    // and keeps 0 and 1.
    struct Case {
        int32_t x, length;
        std::vector<int32_t> set;
    } cases[] = {
        {10, 0, {}},
        {10, -3, {8, 9, 10}},
        {10, 3, {10, 11, 12}},
        {-2, 4, {0, 1}},         // cut at the left edge
        {14, 5, {14, 15}},       // cut at the right edge
        {7, 2, {7, 8}},          // across a word boundary
        {0, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        RasterPicture p(16, 2);
        SetColour(&p.bm, 5);
        FillSpanH(&p.bm, c.x, 1, c.length);
        std::vector<int32_t> got;
        for (int32_t x = 0; x < 16; ++x)
            if (p.At(x, 1) != 0) got.push_back(x);
        EXPECT_EQ(got, c.set) << "x " << c.x << " length " << c.length;
        for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(p.At(x, 0), 0) << "other row touched";
    }
}

TEST(RasterSpans, WholeWordsAndRowsAgainstModel)
{
    // Spans starting and ending on and off picture word boundaries, whole
    // rows and more than a row, in each operation and in colours whose
    // words are all zeros, all ones and mixed bits.
    struct Case {
        // A word holds 8 pixels. From x 8, length 48 covers pixels 8 to 55, exactly six whole
        // words; length 47 stops one pixel short of the last boundary, and x 9 with length 47
        // starts one pixel late. Width 61 leaves the row's last word only partly used, and x 63
        // with length -64 is a whole row drawn leftwards.
        int32_t width, x, length;
    } cases[] = {
        {64, 0, 64},  {64, -5, 80}, {64, 0, 63},  {64, 1, 63},  {64, 8, 48},  {64, 8, 47}, {64, 9, 47},
        {64, 0, 8},   {64, 0, 9},   {64, 7, 2},   {64, 63, -64}, {61, 0, 61}, {61, 0, 64}, {61, 56, 5},
        {1024, 0, 1024}, {1024, 8, 1008}, {1024, 3, 1018}, {5, 0, 5}, {8, 0, 8},
    };
    for (const Case& c : cases)
        for (const int op : kOps)
            for (const uint8_t colour : {0, 6, 15}) {
                // The span goes into the middle one of three rows, so a write that spills over
                // either end of the row shows up in a neighbour.
                RasterPicture p(c.width, 3);
                p.FillNoise(static_cast<uint32_t>(c.x + 7 * op));
                // The model takes its start from the noise, because the operations other than 0
                // depend on what is already in the picture.
                PixelModel m(p);
                SetRasterOp(&p.bm, op);
                SetColour(&p.bm, colour);
                FillSpanH(&p.bm, c.x, 1, c.length);
                m.Span(c.x, 1, c.length, colour, op);
                ASSERT_EQ(FirstDifference(p.Pixels(), m.px, c.width), "")
                    << "width " << c.width << " x " << c.x << " length " << c.length << " op " << op << " colour "
                    << int{colour};
            }
}

TEST(RasterSpans, OperationsThatChangeNothing)
{
    // Each operation is paired with the colour that leaves every pixel value as it was: 15 for
    // operation 8, and 0 for 16 and 24.
    struct Case {
        int op, colour;
    } cases[] = {{8, 15}, {16, 0}, {24, 0}};
    for (const Case& c : cases) {
        RasterPicture p(40, 3);
        p.FillNoise(7);
        const auto before = p.Pixels();
        SetRasterOp(&p.bm, c.op);
        SetColour(&p.bm, c.colour);
        // FillRows takes the distance to the last column and row, not counts: 39 and 2 cover all
        // 40 columns and 3 rows.
        FillRows(&p.bm, 0, 0, 39, 2);
        EXPECT_EQ(p.Pixels(), before) << "op " << c.op << " colour " << c.colour;
    }
}

TEST(RasterSpans, WordWiseAgainstModel)
{
    std::mt19937 rng(11);
    for (int trial = 0; trial < 600; ++trial) {
        const int32_t w = 1 + static_cast<int32_t>(rng() % 70), h = 1 + static_cast<int32_t>(rng() % 6);
        RasterPicture p(w, h);
        p.FillNoise(static_cast<uint32_t>(trial));
        PixelModel m(p);
        const int op = kOps[rng() % 4];
        const uint8_t colour = static_cast<uint8_t>(rng() % 16);
        SetRasterOp(&p.bm, op);
        SetColour(&p.bm, colour);
        // Start and length both run from -10 to w + 9, so spans begin off either edge, run in both
        // directions, have length 0 or miss the picture altogether.
        const int32_t x = static_cast<int32_t>(rng() % (w + 20)) - 10;
        const int32_t len = static_cast<int32_t>(rng() % (w + 20)) - 10;
        const int32_t row = static_cast<int32_t>(rng() % h);
        switch (trial % 3) {
        case 0:
            FillSpanH(&p.bm, x, row, len);
            m.Span(x, row, len, colour, op);
            break;
        case 1: {
            // w - x0 is at least 1, so the remainder is defined and x1 stays within x0 to w - 1.
            // The rectangle is thus never empty and never leaves the picture.
            const int32_t x0 = static_cast<int32_t>(rng() % w), x1 = x0 + static_cast<int32_t>(rng() % (w - x0));
            const int32_t r1 = row + static_cast<int32_t>(rng() % (h - row));
            FillRows(&p.bm, x0, row, x1 - x0, r1 - row);
            // The model wants a count, hence the + 1 that the FillRows call does without.
            for (int32_t r = row; r <= r1; ++r) m.Span(x0, r, x1 - x0 + 1, colour, op);
            break;
        }
        default: {
            const int32_t col = static_cast<int32_t>(rng() % w);
            FillSpanV(&p.bm, col, row, len);
            // A vertical span follows the same rule as a horizontal one: from row 5, length -3
            // covers rows 3 to 5. Length 0 makes r1 one less than r0, so the loop does not run.
            const int32_t r0 = len < 0 ? row + len + 1 : row, r1 = len < 0 ? row : row + len - 1;
            for (int32_t r = r0; r <= r1; ++r) m.Put(col, r, colour, op);
        }
        }
        ASSERT_EQ(FirstDifference(p.Pixels(), m.px, w), "") << "trial " << trial;
    }
}

TEST(RasterSpans, PatternedSpansFollowTheMatrix)
{
    // A 5-bit-wide pattern makes the pad bits of each row byte matter.
    static const uint8_t bits[3] = {0x28, 0x90, 0xF8};  // rows of 5 bits after 3 pad bits
    ASSERT_EQ(DefineFillPattern(bits, 4, 5, 3, 3, 1), kWkSuccess);
    std::mt19937 rng(5);
    for (int trial = 0; trial < 200; ++trial) {
        RasterPicture p(37, 7);
        p.FillNoise(static_cast<uint32_t>(trial));
        PixelModel m(p);
        SelectFillPattern(&p.bm, 4);
        SetColour(&p.bm, 9);
        const int32_t x = static_cast<int32_t>(rng() % 37), row = static_cast<int32_t>(rng() % 7);
        const int32_t len = static_cast<int32_t>(rng() % 40) - 20;
        FillSpanPattern(&p.bm, x, row, len);
        // Turns the signed length into a first column and a count, so the loop below can run left
        // to right in both cases.
        const int32_t a = len < 0 ? x + len + 1 : x, n = std::abs(len);
        for (int32_t k = a; k < a + n; ++k) {
            // The pattern is anchored to the picture's column 0, not to the start of the span, so
            // pixel k uses bit k mod 5 + 3. Adding 5 before the second remainder is needed because
            // % keeps the sign in C++: k = -1 gives 4, not -1.
            const int32_t col = ((k % 5) + 5) % 5 + 3;
            // A clear pattern bit leaves the background alone; it does not paint a second colour.
            if (k >= 0 && ((bits[row % 3] >> col) & 1)) m.Put(k, row, 9, 0);
        }
        ASSERT_EQ(FirstDifference(p.Pixels(), m.px, 37), "") << "trial " << trial;
    }
    // Pattern set 4 is held outside the picture and would otherwise still be defined for the tests
    // that run after this one.
    ResetRasterTables();
}

TEST(RasterCopy, AgainstModelWithClips)
{
    std::mt19937 rng(3);
    for (int trial = 0; trial < 400; ++trial) {
        RasterPicture src(30, 20), dst(27, 22);
        src.FillNoise(static_cast<uint32_t>(trial));
        dst.FillNoise(static_cast<uint32_t>(trial) + 1000);
        auto randomClip = [&](RasterPicture& p) {
            const int32_t l = static_cast<int32_t>(rng() % 8), b = static_cast<int32_t>(rng() % 6);
            // Each side moves in by at most 7 columns or 5 rows, so the clip is never empty: the
            // source, 30 wide, keeps at least columns 7 to 22.
            SetClipRect(&p.bm, l, b, p.width - 1 - static_cast<int32_t>(rng() % 8),
                        p.height - 1 - static_cast<int32_t>(rng() % 6));
        };
        randomClip(src);
        randomClip(dst);
        const int op = kOps[rng() % 4];
        // The operation is taken from the destination bitmap; the source only supplies pixels.
        SetRasterOp(&dst.bm, op);
        PixelModel m(dst);
        const int32_t x = static_cast<int32_t>(rng() % 40) - 5, y = static_cast<int32_t>(rng() % 30) - 5;
        const int32_t w = 1 + static_cast<int32_t>(rng() % 25), h = 1 + static_cast<int32_t>(rng() % 25);
        const int32_t dx = static_cast<int32_t>(rng() % 40) - 8, dy = static_cast<int32_t>(rng() % 30) - 5;
        const wkResult r = CopyBitmapRect(&src.bm, x, y, w, h, &dst.bm, dx, dy);
        // A pixel of the rectangle is copied when it lies inside both clips.
        bool any = false, all = true;
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                // The rectangle is given with y up, but the clip fields hold memory rows, so y 0
                // of the 20-row source becomes row 19 before it is tested.
                const int32_t sx = x + i, sr = src.height - 1 - (y + j);
                const int32_t tx = dx + i, tr = dst.height - 1 - (dy + j);
                const bool in = sx >= src.bm.clipLeft && sx <= src.bm.clipRight && sr >= src.bm.clipTop &&
                                sr <= src.bm.clipBottom && tx >= dst.bm.clipLeft && tx <= dst.bm.clipRight &&
                                tr >= dst.bm.clipTop && tr <= dst.bm.clipBottom;
                if (!in) {
                    all = false;
                    continue;
                }
                any = true;
                m.Put(tx, tr, src.At(sx, sr), op);
            }
        ASSERT_EQ(FirstDifference(dst.Pixels(), m.px, dst.width), "") << "trial " << trial;
        // Success means that the whole rectangle was copied. A partial copy and one that draws
        // nothing both answer kWkRasterClipped, so the result alone does not tell a caller whether
        // pixels changed.
        if (any) EXPECT_EQ(r, all ? kWkSuccess : kWkRasterClipped) << "trial " << trial;
        else EXPECT_EQ(r, kWkRasterClipped) << "trial " << trial;
    }
}

TEST(RasterCopy, DestinationCutMovesTheSourceStartToo)
{
    RasterPicture src(16, 8), dst(16, 8);
    for (int32_t x = 0; x < 16; ++x) {
        // Each pixel's colour is its own column, so a copied pixel shows where it came from.
        SetColour(&src.bm, x % 16);
        PlotPoint(&src.bm, x, 0);
    }
    // Copy the bottom row to x = -3: the destination keeps pixels 3.. of the
    // source at 0.., as an uncut copy would have put them.
    EXPECT_EQ(CopyBitmapRect(&src.bm, 0, 0, 10, 1, &dst.bm, -3, 0), kWkRasterClipped);
    // Ten pixels placed at -3 lose the first three, which leaves source columns 3 to 9 at
    // destination columns 0 to 6. Cutting only the destination would put colours 0 to 6 there.
    for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(dst.At(x, 7), x + 3) << x;
    EXPECT_EQ(dst.At(7, 7), 0);
}

TEST(RasterCopy, DisplayBitmap)
{
    // The hook below is a lambda that captures nothing, so it can only hand its results back
    // through static variables.
    static wkBlitRequest seen;
    static int calls = 0;
    SetDisplayHooks(nullptr, [](const wkBlitRequest& r) {
        seen = r;
        ++calls;
    });
    RasterPicture engine(32, 16), display(20, 10);
    MarkDisplayBitmap(&display.bm);
    // A display bitmap can be neither drawn into nor read from. A copy into it is the one
    // operation here that works, and it goes to the hook as a request.
    EXPECT_EQ(FillRect(&display.bm, 0, 0, 4, 4), kWkRasterDisplay);
    EXPECT_EQ(CopyBitmapRect(&display.bm, 0, 0, 4, 4, &engine.bm, 0, 0), kWkRasterDisplay);
    EXPECT_EQ(ReadPixel(&display.bm, 0, 0), 255);
    // Source columns 2 to 31 fit the engine picture, but the display is only 20 wide. The request
    // is cut to columns 2 to 21 and the result is kWkRasterClipped, though the hook still runs.
    EXPECT_EQ(CopyBitmapRect(&engine.bm, 2, 3, 30, 5, &display.bm, 0, 0), kWkRasterClipped);
    EXPECT_EQ(calls, 1);
    // Rows counted from the bottom of each bitmap.
    EXPECT_EQ(seen.sourceLeft, 2);
    EXPECT_EQ(seen.sourceRight, 2 + 20 - 1);
    EXPECT_EQ(seen.sourceFirstRow, 3);
    EXPECT_EQ(seen.sourceLastRow, 3 + 5 - 1);
    EXPECT_EQ(seen.destLeft, 0);
    EXPECT_EQ(seen.destFirstRow, 0);
    EXPECT_EQ(seen.sourceWords, engine.bm.pixels);
    EXPECT_EQ(seen.destWords, display.bm.pixels);
    // The hooks are not tied to a bitmap, so they are taken out again before another test copies
    // to a display.
    SetDisplayHooks(nullptr, nullptr);
}

// ---- Lines ------------------------------------------------------------------

TEST(RasterLines, PlainLinesInsideTheClipAgainstModel)
{
    std::mt19937 rng(21);
    for (int trial = 0; trial < 500; ++trial) {
        RasterPicture p(41, 33);
        PixelModel m(p);
        const int32_t x0 = static_cast<int32_t>(rng() % 41), r0 = static_cast<int32_t>(rng() % 33);
        const int32_t x1 = static_cast<int32_t>(rng() % 41), r1 = static_cast<int32_t>(rng() % 33);
        SetColour(&p.bm, 3);
        EXPECT_EQ(DrawPlainLine(&p.bm, x0, r0, x1, r1), kWkSuccess);
        // When neither distance exceeds one pixel, only the start is set, so these lines bypass
        // the model's line walk.
        if (std::abs(x1 - x0) <= 1 && std::abs(r1 - r0) <= 1) m.Put(x0, r0, 3, 0);
        else
            for (auto [x, r] : PixelModel::Line(x0, r0, x1, r1)) m.Put(x, r, 3, 0);
        ASSERT_EQ(FirstDifference(p.Pixels(), m.px, 41), "")
            << "(" << x0 << "," << r0 << ")-(" << x1 << "," << r1 << ")";
        // The pen ends at the line's end point, also for a short line that sets only its start; a
        // chain of lines depends on this.
        EXPECT_EQ(p.bm.penX, x1);
        EXPECT_EQ(p.bm.penRow, r1);
    }
}

TEST(RasterLines, ClippedLinesStayInsideAndNearTheLine)
{
    std::mt19937 rng(4);
    for (int trial = 0; trial < 1500; ++trial) {
        RasterPicture p(60, 50);
        // The clip is symmetric in the 50-row picture: y 8 to 41 becomes rows 49 - 41 = 8 to 49 -
        // 8 = 41.
        SetClipRect(&p.bm, 10, 8, 49, 41);  // rows 8..41
        const int32_t x0 = static_cast<int32_t>(rng() % 100) - 20, r0 = static_cast<int32_t>(rng() % 90) - 20;
        const int32_t x1 = static_cast<int32_t>(rng() % 100) - 20, r1 = static_cast<int32_t>(rng() % 90) - 20;
        SetColour(&p.bm, 1);
        DrawPlainLine(&p.bm, x0, r0, x1, r1);
        const double len = std::hypot(x1 - x0, r1 - r0);
        for (int32_t r = 0; r < 50; ++r)
            for (int32_t x = 0; x < 60; ++x) {
                if (p.At(x, r) == 0) continue;
                ASSERT_TRUE(x >= 10 && x <= 49 && r >= 8 && r <= 41) << "outside the clip, trial " << trial;
                // The distance from the endless line through both ends is the cross product
                // divided by the length. A line of length 0 has no direction and would divide by
                // zero, so the distance to its single point is used.
                const double dist = len == 0 ? std::hypot(x - x0, r - r0)
                                             : std::fabs((x1 - x0) * (r0 - r) - (x0 - x) * (r1 - r0)) / len;
                // Cut lines are held to a distance and not to exact pixels, so a line may shift
                // slightly where the clip cuts it. A line that misses the clip has no pixels to
                // test.
                ASSERT_LE(dist, 1.5) << "pixel (" << x << "," << r << ") far from the line, trial " << trial;
            }
    }
}

TEST(RasterLines, EdgeCases)
{
    // A line leaves out its end point: from 25 to 12 it enters at the edge pixel 15 and stops at
    // 13. If the end itself is cut off, the edge pixel is set, so 5 to 25 sets 5 to 15. In a
    // chain, the next line therefore sets the shared point.
    struct Case {
        const char* name;
        int32_t x0, r0, x1, r1;
        wkResult want;
        std::vector<std::pair<int32_t, int32_t>> set;  // exactly these pixels
    } cases[] = {
        {"short line sets its start", 5, 5, 6, 6, kWkSuccess, {{5, 5}}},
        {"both ends left of the clip", -5, 3, -1, 9, kWkRasterClipped, {}},
        {"inside to outside sets the edge pixel", 5, 5, 25, 5, kWkSuccess,
         {{5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}, {10, 5}, {11, 5}, {12, 5}, {13, 5}, {14, 5}, {15, 5}}},
        {"outside to inside leaves out its end", 25, 5, 12, 5, kWkSuccess, {{15, 5}, {14, 5}, {13, 5}}},
        {"vertical from above the top", 3, -4, 3, 2, kWkSuccess, {{3, 0}, {3, 1}}},
    };
    for (const Case& c : cases) {
        RasterPicture p(16, 12);
        SetColour(&p.bm, 2);
        EXPECT_EQ(DrawPlainLine(&p.bm, c.x0, c.r0, c.x1, c.r1), c.want) << c.name;
        std::vector<std::pair<int32_t, int32_t>> got;
        for (int32_t r = 0; r < 12; ++r)
            for (int32_t x = 0; x < 16; ++x)
                if (p.At(x, r) != 0) got.emplace_back(x, r);
        auto want = c.set;
        // Puts the expected pixels in the order of the scan above, by row and then by column,
        // since the table lists them in drawing order.
        std::sort(want.begin(), want.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        EXPECT_EQ(got, want) << c.name;
        // The pen takes the end as given, not the clipped one, and moves even when nothing was
        // drawn; the next line would otherwise start in the wrong place.
        EXPECT_EQ(p.bm.penX, c.x1) << c.name;
        EXPECT_EQ(p.bm.penRow, c.r1) << c.name;
    }
}

TEST(RasterLines, ThickLinesAgainstModel)
{
    std::mt19937 rng(8);
    for (int trial = 0; trial < 200; ++trial) {
        RasterPicture p(40, 30);
        SetClipRect(&p.bm, 3, 2, 36, 27);
        PixelModel m(p);
        const int32_t width = 1 + static_cast<int32_t>(rng() % 4);
        SetPenWidth(&p.bm, width);
        SetThickMode(&p.bm, 1);
        SetColour(&p.bm, 4);
        const int32_t x0 = static_cast<int32_t>(rng() % 40), r0 = static_cast<int32_t>(rng() % 30);
        const int32_t x1 = static_cast<int32_t>(rng() % 40), r1 = static_cast<int32_t>(rng() % 30);
        // RasterLineTo starts from the pen. Setting the fields directly gives memory rows without
        // the turn-over of y.
        p.bm.penX = x0;
        p.bm.penRow = r0;
        RasterLineTo(&p.bm, x1, r1);
        if (width > 1)
            for (auto [x, r] : PixelModel::Line(x0, r0, x1, r1))
                for (int32_t dr = 1 - width; dr < width; ++dr)
                    for (int32_t dx = 1 - width; dx < width; ++dx) {
                        // The brush is a square reaching width - 1 pixels to each side of a line
                        // point, so it is 2 x width - 1 pixels across: width 2 gives 3 x 3 and
                        // width 4 gives 7 x 7. Each brush pixel is clipped by itself, so a point
                        // outside the clip can still leave a mark inside it.
                        const int32_t px = x + dx, pr = r + dr;
                        if (px >= 3 && px <= 36 && pr >= 2 && pr <= 27) m.Put(px, pr, 4, 0);
                    }
        if (width == 1) continue;  // the plain kind, checked above
        ASSERT_EQ(FirstDifference(p.Pixels(), m.px, 40), "") << "trial " << trial;
    }
    RasterPicture p(10, 10);
    SetPenWidth(&p.bm, 3);
    SetThickMode(&p.bm, 1);
    EXPECT_EQ(DrawThickLine(&p.bm, 4, 4, 4, 4), kWkSuccess);
    EXPECT_EQ(p.Pixels(), std::vector<uint8_t>(100, 0)) << "a thick line of length 0 sets nothing";
    // Width 3 reaches from -2 to 2 in both directions. At corner 0, 0 only columns and rows 0 to 2
    // remain, which makes the 9 pixels expected below.
    PutDot(&p.bm, 0, 0);
    int set = 0;
    for (uint8_t v : p.Pixels()) set += v != 0;
    EXPECT_EQ(set, 9) << "a 5x5 dot cut at the corner";
}

TEST(RasterLines, DashPatternStartsWithThreeOn)
{
    RasterPicture p(24, 2);
    DefineFillPattern(kWkDashPatterns, 0, 8, 1, 1, 6);
    SelectFillPattern(&p.bm, 0);
    SetFillPatternPhase(&p.bm, 0);
    SetPatternMode(&p.bm, 1);
    SetColour(&p.bm, 7);
    p.bm.penX = 0;
    p.bm.penRow = 1;
    RasterLineTo(&p.bm, 23, 1);
    std::string got;
    for (int32_t x = 0; x < 23; ++x) got += p.At(x, 1) != 0 ? '#' : '.';
    // The pattern repeats every 8 pixels with places 7, 0, 1 and 2 set. A full dash is four pixels
    // long, but at column 0 its first pixel would fall at -1, so the first dash shows only three.
    EXPECT_EQ(got, "###....####....####....");
    ResetRasterTables();
}

TEST(RasterLines, WavyLines)
{
    RasterPicture p(60, 20);
    DefineFillPattern(kWkDashPatterns, 0, 8, 1, 1, 6);
    SelectFillPattern(&p.bm, 0);
    // Phase 15 selects the wavy line in place of a dash pattern.
    SetFillPatternPhase(&p.bm, 15);
    SetPatternMode(&p.bm, 1);
    SetColour(&p.bm, 5);
    EXPECT_EQ(DrawClippedLine(&p.bm, 7, 7, 7, 7), kWkSuccess);
    EXPECT_EQ(p.At(7, 7), 5) << "a wavy line of length 0 sets its point";
    RasterPicture q(60, 20);
    q.bm = p.bm;
    // Copying the bitmap also copies its pixel pointer. Without this line the wave would be drawn
    // into p, and q would stay empty.
    q.bm.pixels = q.words.data();
    EXPECT_EQ(DrawClippedLine(&q.bm, 5, 10, 53, 10), kWkSuccess);
    int above = 0, below = 0;
    for (int32_t r = 0; r < 20; ++r)
        for (int32_t x = 0; x < 60; ++x) {
            if (q.At(x, r) == 0) continue;
            ASSERT_LE(std::abs(r - 10), 2) << "the wave swings at most 2 pixels";
            above += r < 10;
            below += r > 10;
        }
    EXPECT_GT(above, 4);
    EXPECT_GT(below, 4);
    // Drawing the wave must leave the pattern switch as it found it, or the next line would come
    // out plain.
    EXPECT_EQ(q.bm.patternEnable, 1u);
    ResetRasterTables();
}

TEST(RasterLines, Segments)
{
    // Level and upright segments leave out one end, sloped ones set both: 2 to 5 on one row gives
    // 3 pixels, while 0,0 to 3,3 gives 4.
    struct Case {
        int32_t x0, y0, x1, y1;
        int count;
    } cases[] = {{2, 3, 5, 3, 3}, {0, 0, 3, 3, 4}, {3, 3, 0, 0, 4}, {1, 1, 1, 6, 5}, {0, 0, 7, 2, 8}};
    for (const Case& c : cases) {
        RasterPicture p(10, 10);
        EXPECT_EQ(DrawSegment(&p.bm, 0, c.x0, c.y0, c.x1, c.y1), kWkSuccess);
        int set = 0;
        for (uint8_t v : p.Pixels()) set += v != 0;
        EXPECT_EQ(set, c.count) << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1;
    }
    std::mt19937 rng(2);
    for (int trial = 0; trial < 400; ++trial) {
        RasterPicture p(30, 30);
        SetClipRect(&p.bm, 5, 5, 24, 24);
        const int32_t x0 = static_cast<int32_t>(rng() % 50) - 10, y0 = static_cast<int32_t>(rng() % 50) - 10;
        const int32_t x1 = static_cast<int32_t>(rng() % 50) - 10, y1 = static_cast<int32_t>(rng() % 50) - 10;
        // ClipSegment works on memory rows, so y is turned over by hand here. It gets its own
        // variables, and DrawSegment below still receives the uncut ends.
        int32_t a = x0, b = 29 - y0, c = x1, d = 29 - y1;
        const int visible = ClipSegment(&p.bm, a, b, c, d);
        EXPECT_EQ(DrawSegment(&p.bm, 1, x0, y0, x1, y1), visible != 0 ? kWkSuccess : kWkRasterClipped);
        for (int32_t r = 0; r < 30; ++r)
            for (int32_t x = 0; x < 30; ++x)
                if (p.At(x, r) != 0) {
                    ASSERT_TRUE(x >= 5 && x <= 24 && r >= 5 && r <= 24) << "trial " << trial;
                }
    }
}

TEST(RasterLines, Arcs)
{
    RasterPicture p(40, 40);
    MoveTo(&p.bm, 20, 20);
    // Angles 0 and 2 pi meet in the same point, so a caller who wants a full circle has to draw
    // two halves.
    EXPECT_EQ(DrawArc(&p.bm, 0, 0, 0.0, 2 * std::numbers::pi, 10), kWkSuccess);
    int set = 0;
    for (uint8_t v : p.Pixels()) set += v != 0;
    EXPECT_EQ(set, 1) << "0 to 2 pi sets one point";
    RasterPicture q(40, 40);
    MoveTo(&q.bm, 20, 20);
    // Read before the arc is drawn, so that the comparison does not depend on where DrawArc leaves
    // the pen.
    const int32_t centreRow = q.bm.penRow;
    EXPECT_EQ(DrawArc(&q.bm, 0, 0, 0.0, std::numbers::pi, 10), kWkSuccess);
    int upper = 0, lower = 0;
    for (int32_t r = 0; r < 40; ++r)
        for (int32_t x = 0; x < 40; ++x)
            if (q.At(x, r) != 0) (r <= centreRow ? upper : lower) += 1;
    EXPECT_GT(upper, 20);
    EXPECT_EQ(lower, 0) << "the half circle 0..pi lies on the side of smaller rows";
    // Radius 0 is accepted and is not an error.
    EXPECT_EQ(DrawArc(&q.bm, 0, 0, 0.0, 1.0, 0), kWkSuccess);
}

// ---- Fills -------------------------------------------------------------------

// Flood fill of the model: 4-neighbours, not crossing colour c, inside the clip.
void ModelFlood(PixelModel& m, const wkBitmap& bm, int32_t x, int32_t r, uint8_t c)
{
    // Colour c is both the wall and the fill, so a seed that already has it leaves nothing to do.
    if (m.At(x, r) == c) return;
    std::deque<std::pair<int32_t, int32_t>> todo{{x, r}};
    // Pixels are coloured when they enter the queue, not when they leave it. The colour doubles as
    // the visited mark, so no pixel is queued twice and the loop ends.
    m.At(x, r) = c;
    while (!todo.empty()) {
        auto [px, pr] = todo.front();
        todo.pop_front();
        const int32_t n[4][2] = {{px + 1, pr}, {px - 1, pr}, {px, pr + 1}, {px, pr - 1}};
        for (auto& q : n) {
            // The clip acts as a wall. The seed itself is not tested, so callers must choose it
            // inside the clip.
            if (q[0] < bm.clipLeft || q[0] > bm.clipRight || q[1] < bm.clipTop || q[1] > bm.clipBottom) continue;
            if (m.At(q[0], q[1]) == c) continue;
            m.At(q[0], q[1]) = c;
            todo.emplace_back(q[0], q[1]);
        }
    }
}

TEST(RasterFills, BoundaryFillAgainstFloodModel)
{
    std::mt19937 rng(17);
    for (int trial = 0; trial < 150; ++trial) {
        RasterPicture p(48, 40);
        // Walls of colour 6 over a background of other colours.
        for (int32_t r = 0; r < 40; ++r)
            for (int32_t x = 0; x < 48; ++x) {
                // About 30 pixels in 100 become wall, which leaves irregular pockets; the rest
                // take colours 0 to 2, all of which the fill must cross.
                SetColour(&p.bm, rng() % 100 < 30 ? 6 : static_cast<int>(rng() % 3));
                PutPixelRaw(&p.bm, x, r);
            }
        SetClipRect(&p.bm, 2, 3, 45, 36);
        SetColour(&p.bm, 6);
        // The fill has to ignore the raster operation: the model writes plain colour 6 in all four
        // cases. The check at the end of the loop makes sure that the caller's setting is still
        // there afterwards.
        SetRasterOp(&p.bm, kOps[trial % 4]);
        PixelModel m(p);
        // Seeds cover exactly the clip, columns 2 to 45 and y 3 to 36.
        const int32_t x = 2 + static_cast<int32_t>(rng() % 44), y = 3 + static_cast<int32_t>(rng() % 34);
        const wkResult r = BoundaryFill(&p.bm, x, y);
        ASSERT_EQ(r, kWkSuccess) << "trial " << trial;
        ModelFlood(m, p.bm, x, 39 - y, 6);
        ASSERT_EQ(FirstDifference(p.Pixels(), m.px, 48), "") << "trial " << trial;
        EXPECT_EQ(p.bm.rasterOp, kOps[trial % 4]);
    }
}

TEST(RasterFills, OutlineAndGap)
{
    for (const bool gap : {false, true}) {
        RasterPicture p(30, 30);
        SetColour(&p.bm, 5);
        MoveTo(&p.bm, 5, 5);
        LineTo(&p.bm, 20, 5);
        LineTo(&p.bm, 20, 20);
        LineTo(&p.bm, 5, 20);
        LineTo(&p.bm, 5, 5);
        if (gap) {
            // Colour 0 opens one pixel in the left wall. Colour 5 must be set again afterwards,
            // since the fill takes the current colour as its boundary.
            SetColour(&p.bm, 0);
            PlotPoint(&p.bm, 5, 12);
            SetColour(&p.bm, 5);
        }
        EXPECT_EQ(BoundaryFill(&p.bm, 10, 10), kWkSuccess);
        int filled = 0;
        for (uint8_t v : p.Pixels()) filled += v == 5;
        // The closed box spans 5 to 20 both ways, so outline and inside make 16 x 16 = 256 pixels.
        // With the gap the fill reaches all 30 x 30 = 900.
        EXPECT_EQ(filled, gap ? 900 : 16 * 16) << (gap ? "the fill leaks through the gap" : "exactly the inside");
        EXPECT_EQ(BoundaryFill(&p.bm, 10, 10), kWkSuccess) << "a seed of the fill colour draws nothing";
    }
}

TEST(RasterFills, StackOfAThousandSegments)
{
    // Walls in every odd column above the bottom row: the seed's row finds
    // over a thousand runs in the row above it.
    RasterPicture p(2100, 4);
    SetColour(&p.bm, 1);
    // The walls fill memory rows 0 to 2 and leave row 3, the bottom one, open. The 1050 even
    // columns above it become separate runs one pixel wide.
    for (int32_t x = 1; x < 2100; x += 2) FillSpanV(&p.bm, x, 0, 3);
    SetColour(&p.bm, 1);
    EXPECT_EQ(BoundaryFill(&p.bm, 0, 0), kWkRasterFillStackFull);
    // Column 2098 is the far end of the seed's row, so the whole row was filled before the stack
    // ran out. An error from BoundaryFill does not mean an unchanged picture.
    EXPECT_EQ(p.At(2098, 3), 1) << "what was drawn stays";
}

TEST(RasterFills, GuardedSeedFill)
{
    RasterPicture p(10, 10);
    SetColour(&p.bm, 3);
    PlotPoint(&p.bm, 5, 6);
    // The coloured point at 5, 6 touches the seed 4, 5 only at a corner, so diagonal neighbours
    // count as well. The result is still success; only the pixel shows that nothing was drawn.
    EXPECT_EQ(SeedFill(&p.bm, 4, 5), kWkSuccess);
    EXPECT_EQ(ReadPixel(&p.bm, 4, 5), 0) << "a neighbour of the fill colour stops it";
    EXPECT_EQ(SeedFill(&p.bm, 1, 1), kWkSuccess);
    EXPECT_EQ(ReadPixel(&p.bm, 1, 1), 3);
    EXPECT_EQ(SeedFill(&p.bm, 10, 1), kWkRasterClipped);
}

TEST(RasterFills, Rectangles)
{
    RasterPicture p(20, 10);
    SetColour(&p.bm, 2);
    EXPECT_EQ(FillRect(&p.bm, 25, 0, 4, 4), kWkRasterClipped);
    // Only columns 18 and 19 and y 8 and 9 lie in the picture, which gives 4 pixels. Unlike a
    // copy, a partly cut rectangle reports success; only one that misses the clip entirely reports
    // kWkRasterClipped.
    EXPECT_EQ(FillRect(&p.bm, 18, 8, 5, 5), kWkSuccess);
    int set = 0;
    for (uint8_t v : p.Pixels()) set += v != 0;
    EXPECT_EQ(set, 4) << "cut to the clip";
    EXPECT_EQ(p.At(19, 0), 2);
}

TEST(RasterPolygons, ScanLineFill)
{
    wkPolygon poly;
    ClearPolygon(&poly);
    // A polygon holds 20 points; the next one is refused with an error.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(AddPolygonPoint(&poly, i, i), kWkSuccess);
    EXPECT_EQ(AddPolygonPoint(&poly, 0, 0), kWkRasterTableFull) << "a 21st point";

    RasterPicture p(40, 40);
    ClearPolygon(&poly);
    AddPolygonPoint(&poly, 10, 10);
    AddPolygonPoint(&poly, 20, 30);
    AddPolygonPoint(&poly, 30, 10);
    SetColour(&p.bm, 4);
    EXPECT_EQ(FillPolygon(&p.bm, &poly), kWkSuccess);
    auto rowSet = [&](int32_t y) {
        std::vector<int32_t> xs;
        for (int32_t x = 0; x < 40; ++x)
            if (ReadPixel(&p.bm, x, y) != 0) xs.push_back(x);
        return xs;
    };
    EXPECT_EQ(rowSet(30), std::vector<int32_t>{20}) << "the apex row is one pixel";
    // The base runs from 10 to 30 but sets 20 pixels: the left end is drawn and the right end is
    // left out.
    EXPECT_EQ(rowSet(10).size(), 20u);
    EXPECT_EQ(rowSet(10).front(), 10);
    EXPECT_EQ(rowSet(31).size(), 0u);

    // A vertex passed by a monotone side counts once.
    RasterPicture q(40, 40);
    ClearPolygon(&poly);
    AddPolygonPoint(&poly, 5, 5);
    AddPolygonPoint(&poly, 10, 20);
    AddPolygonPoint(&poly, 15, 35);
    AddPolygonPoint(&poly, 30, 5);
    SetColour(&q.bm, 4);
    EXPECT_EQ(FillPolygon(&q.bm, &poly), kWkSuccess);
    // On y 20 the left side passes through its vertex at x 10 and the right side crosses at 22.5.
    // If the vertex counted twice, the crossings would pair up as 10 with 10, and column 12 would
    // stay empty.
    EXPECT_NE(ReadPixel(&q.bm, 12, 20), 0);
    OutlinePolygon(&q.bm, &poly);
}

TEST(RasterText, Utilities)
{
    // Only base 10 writes a minus sign; in base 16, -1 appears as its 32-bit pattern. Base 8 is
    // refused with a null pointer and the buffer is not touched.
    struct Case {
        int32_t value, base;
        const char* want;
    } cases[] = {{-12, 10, "-12"}, {255, 16, "ff"}, {5, 2, "101"}, {0, 10, "0"}, {-1, 16, "ffffffff"},
                 {8, 8, nullptr}};
    for (const Case& c : cases) {
        char buf[40] = "untouched";
        char* r = FormatInteger(c.value, buf, c.base);
        if (c.want == nullptr) {
            EXPECT_EQ(r, nullptr);
            EXPECT_STREQ(buf, "untouched");
        } else {
            EXPECT_STREQ(r, c.want);
        }
    }
    EXPECT_EQ(TextLength("harbour"), 7);
    char dest[8] = "xxxxxxx";
    // A count of 0 writes nothing at all, not even the closing zero.
    CopyName(dest, "abc", 0);
    EXPECT_STREQ(dest, "xxxxxxx");
    // The count leaves out the closing zero, so the destination needs count + 1 bytes: 4 for this
    // call.
    CopyName(dest, "abcdef", 3);
    EXPECT_STREQ(dest, "abc");
    // The copy stops at the end of a shorter source, and its closing zero replaces the c left by
    // the call before.
    CopyName(dest, "ab", 5);
    EXPECT_STREQ(dest, "ab");
}

}  // namespace

namespace {

// Geometry far off the picture, as deep zoom produces it: every kind of
// line and the small polygon finish at once and draw what lies inside.
TEST(RasterFarGeometry, LinesAndPolygons)
{
    struct Case {
        const char* name;
        std::function<void(wkBitmap*)> draw;
        int32_t row;  // a row the drawing crosses
    } cases[] = {
        {"plain", [](wkBitmap* b) { MoveTo(b, -1000000000, 5), LineTo(b, 1000000000, 5); }, 10 - 1 - 5},
        {"thick", [](wkBitmap* b) {
             // The distance between these ends is 2^32 - 1, which does not fit in 32 bits, so the
             // line code has to work with wider numbers.
             SetThickMode(b, 1), SetPenWidth(b, 2), MoveTo(b, INT32_MIN, 5), LineTo(b, INT32_MAX, 5);
         }, 10 - 1 - 5},
        {"segment", [](wkBitmap* b) { DrawSegment(b, 0, -2000000000, 4, 2000000000, 4); }, 10 - 1 - 4},
        {"wavy", [](wkBitmap* b) {
             DefineFillPattern(kWkDashPatterns, 0, 8, 1, 1, 6);
             SelectFillPattern(b, 0), SetFillPatternPhase(b, 15), SetPatternMode(b, 1);
             MoveTo(b, -900000000, 5), LineTo(b, 900000000, 5);
         }, -1},
        {"polygon", [](wkBitmap* b) {
             wkPolygon poly;
             ClearPolygon(&poly);
             // Near y 3, about half-way up, the sides lie roughly 2^30 to the left and right, so
             // column 8 is well inside.
             AddPolygonPoint(&poly, INT32_MIN, INT32_MIN);
             AddPolygonPoint(&poly, INT32_MAX, INT32_MIN);
             AddPolygonPoint(&poly, 0, INT32_MAX);
             FillPolygon(b, &poly);
         }, 10 - 1 - 3},
    };
    for (const Case& c : cases) {
        RasterPicture p(16, 10);
        SetColour(&p.bm, 3);
        c.draw(&p.bm);
        // The wavy case has row -1, because the wave's height at column 8 is not fixed; for it the
        // test only asks that drawing finishes.
        if (c.row >= 0) {
            EXPECT_EQ(p.At(8, c.row), 3) << c.name;
        }
        // The wavy case defines a pattern set, which must not carry over into the next case.
        ResetRasterTables();
    }
}

}  // namespace
