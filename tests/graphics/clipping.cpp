// Drawing never writes where it must not: clipped operations stay inside the
// clip rectangle, every operation stays inside its surface. Each family of
// operations is drawn many times with random geometry (much of it reaching
// past the clip and past the surface) onto a surface whose clip rectangle
// leaves a border; the border must stay untouched and the guard bytes around
// the pixel block intact.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/support/test_surface.h"

using gfxtest::tTestSurface;

namespace {

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 80;

// What the random drawing calls draw from: a bitmap set with a fill pattern
// and icons, bitmaps and a second surface to copy from.
struct tEnvironment {
    // Declared before source, whose surface is given a pointer to it. Members are destroyed in
    // reverse order, so the manager outlives that surface.
    tResourceManager manager;
    tBitmapSlot bitmap;
    tPaletteBitmap paletteBitmap;
    std::unique_ptr<tTestSurface> source;
    std::vector<uint8_t> quarter;
    std::vector<uint8_t> table;

    tEnvironment()
    {
        manager.ApplyDisplaySettings(5, 16, 64, 0);   // a shade table that moves the backdrop
        // The setup checks use EXPECT because the ASSERT macros return from the function and
        // cannot be used in a constructor. A failed step is reported, but the rest of the setup
        // still runs.
        EXPECT_EQ(manager.BitmapSetReserve(0, 4, 2), 0);
        tPaletteBitmap pattern(PackSize(3, 3));
        // Slot 0 of set 0 is the one SetRegisters selects as the fill pattern.
        const uint8_t patternPixels[9] = {1, 2, 255, 2, 1, 2, 3, 255, 1};
        std::copy(patternPixels, patternPixels + 9, pattern.pixels.Get());
        EXPECT_EQ(manager.BitmapSetStore(0, 0, pattern, 0), 0);
        tPaletteBitmap icon(PackSize(9, 7));
        // The test for 5 comes first: pixels 0 and 15 become 255, pixel 3 becomes 254 and pixel 1
        // becomes 4.
        for (int i = 0; i < 63; ++i) icon.pixels[i] = static_cast<uint8_t>(i % 5 == 0 ? 255 : i % 3 == 0 ? 254 : 4);
        EXPECT_EQ(manager.BitmapSetStore(0, 1, icon, PackSize(4, 3)), 0);
        // Gives the bitmap in slot 1 an id of its own, which the DrawIcon and DrawIconWrapped
        // families pass besides the plain number 1.
        EXPECT_EQ(manager.BitmapSetIndex(0, 1, kIconIdBase + 1), 0);

        bitmap.SetSize(PackSize(23, 17));
        // Values stay within 250 to 255, the top of the palette range: pixel 1 is 251, pixel 6 is
        // 250 and pixel 7 is 255.
        for (int i = 0; i < 23 * 17; ++i) bitmap.Data()[i] = static_cast<uint8_t>(i % 7 == 0 ? 255 : 250 + i % 6);
        paletteBitmap = tPaletteBitmap(PackSize(13, 11));
        for (int i = 0; i < 13 * 11; ++i) paletteBitmap.pixels[i] = static_cast<uint8_t>(i % 4 == 0 ? 255 : 254 - i % 3);
        // Built only after the manager has its display settings and bitmaps, which is why it is
        // held by pointer instead of being constructed with the other members.
        source = std::make_unique<tTestSurface>(40, 30, &manager, 7);
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) source->Set(x, y, static_cast<uint8_t>((x + y) % 3 == 0 ? 253 + (x % 3) : 9));
        }
        quarter.assign(8 * 6, 255);
        // In each row of 8 the two left pixels are 255; the others run from 0 to 8, so they stay
        // inside the table filled below.
        for (int i = 0; i < 8 * 6; ++i) quarter[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 8 < 2 ? 255 : i % 9);
        // Holds 17 entries, 20 to 36, one more than the 16 that the DrawMirrored family passes
        // along with it.
        table.assign(17, 0);
        for (int i = 0; i < 17; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>(20 + i);
    }
};

// Built on the first call, which happens inside a running test, so a failed setup check is
// reported there. Later trials and families share the same instance.
tEnvironment& Env()
{
    static tEnvironment env;
    return env;
}

// Source of the random geometry. All values of a test come from one engine in sequence, so adding
// or removing a draw changes everything that follows it.
struct tRandom {
    std::mt19937 rng;
    // Both ends are included, so In(0, 7) can pick any of eight array elements. lo must not exceed
    // hi.
    int32_t In(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
    // Reaches 40 pixels past either side: -40 to 136 on a surface 96 wide. Y does the same for the
    // height.
    int32_t X() { return In(-40, kWidth + 40); }
    int32_t Y() { return In(-40, kHeight + 40); }
    bool Coin() { return In(0, 1) == 1; }
    // Braces evaluate from left to right, so x is drawn before y. The ranges fit easily into 16
    // bits.
    tScreenPoint P() { return {static_cast<int16_t>(X()), static_cast<int16_t>(Y())}; }
};

// Registers set to distinct colours other than the backdrop.
void SetRegisters(tGraphicsContext& c, tRandom& r)
{
    // Register i gets colour 1 + i; the two calls after the loop then replace the gap and text
    // outline colours.
    for (int i = 0; i < kColorRegisterCount; ++i) c.SetColor(i, 1 + i);
    c.SetColor(kColorGap, r.Coin() ? 255 : 30);
    c.SetColor(kColorTextOutline, 31);
    c.SetPenWidth(r.In(0, 9));
    // The pattern can come out as 0 and the length can exceed its 32 bits, so both extremes are
    // covered.
    c.SetLinePattern(static_cast<uint32_t>(r.In(0, 0x7FFF)), r.In(1, 48));
    c.SetTickPhase(r.In(0, 3));
    // Set 0 with its pattern in slot 0 exists only in the manager of Env(), so the surface behind
    // c must have been created with that manager.
    c.SetBitmapSet(0);
    c.SetFillPattern(0);
}

using tDraw = std::function<void(tGraphicsContext&, tRandom&)>;

// One row of the table that drives the parameterized test. The name ends up in the test's name and
// in failure traces. draw picks its own geometry from the generator and makes the call under test.
struct tFamily {
    const char* name;
    bool clipped;   // true: stays in the clip; false: stays in the surface
    tDraw draw;
};

// The position of a row is its test parameter and also feeds its random seed. Inserting a row in
// the middle therefore changes the geometry of the rows after it; appending leaves the others as
// they were.
const std::vector<tFamily>& Families()
{
    static const std::vector<tFamily> families = {
        {"PlotPixel", true, [](tGraphicsContext& c, tRandom& r) { c.PlotPixel(r.X(), r.Y()); }},
        {"DrawHLineClipped", true, [](tGraphicsContext& c, tRandom& r) { c.DrawHLineClipped(r.X(), r.Y(), r.X()); }},
        {"DrawVLineClipped", true, [](tGraphicsContext& c, tRandom& r) { c.DrawVLineClipped(r.X(), r.Y(), r.Y()); }},
        {"DrawHLineShaded", true,
         [](tGraphicsContext& c, tRandom& r) { c.DrawHLineShaded(r.X(), r.Y(), r.X(), 3, r.In(0, 1)); }},
        {"BlendVLine", true,
         [](tGraphicsContext& c, tRandom& r) { c.BlendVLine(r.X(), r.Y(), r.Y(), 77, r.In(0, 128)); }},
        {"DrawFrame", true,
         [](tGraphicsContext& c, tRandom& r) {
             // The corner is drawn once and kept, because the opposite corner is relative to it.
             // Offsets down to -3 give frames whose edges are swapped, and the styles from -1 to
             // 28 go past both ends of the 0 to 26 used in the empty clip test.
             const int32_t l = r.X(), t = r.Y();
             c.DrawFrame(l, t, l + r.In(-3, 60), t + r.In(-3, 50), r.In(-1, 28), r.In(0, 1));
         }},
        {"DrawShape clipped", true,
         [](tGraphicsContext& c, tRandom& r) { c.DrawShape(r.X(), r.Y(), r.X(), r.Y(), r.In(0, 20), true, r.In(0, 1) * r.In(0, 128)); }},
        {"DrawCircle", true,
         [](tGraphicsContext& c, tRandom& r) { c.DrawCircle(r.X(), r.Y(), r.In(0, 70), r.In(0, 8)); }},
        {"DrawCircle large", true,
         [](tGraphicsContext& c, tRandom& r) {
             const int32_t radius = r.In(640, 5000);
             // Centres placed so that the circle passes through the surface.
             const int32_t cx = kWidth / 2 + (r.Coin() ? radius : -radius) + r.In(-30, 30);
             c.DrawCircle(cx, r.In(0, kHeight), radius, r.In(0, 7));
         }},
        {"DrawEllipse", true,
         [](tGraphicsContext& c, tRandom& r) { c.DrawEllipse(r.X(), r.Y(), r.In(0, 70), r.In(0, 60), r.In(0, 7)); }},
        {"DrawArc", true,
         [](tGraphicsContext& c, tRandom& r) { c.DrawArc(r.X(), r.Y(), r.X(), r.Y(), r.X(), r.Y(), r.Coin()); }},
        {"Polygon", true,
         [](tGraphicsContext& c, tRandom& r) {
             c.BeginPolygon();
             c.SetPolygonFill(r.Coin());
             const int n = r.In(3, 9);
             // Kept so that the first vertex can be given again as the last one, closing the
             // outline before ClosePolygon and FillPolygon.
             const int32_t x0 = r.X(), y0 = r.Y();
             c.PolygonVertex(x0, y0);
             for (int i = 1; i < n; ++i) c.PolygonVertex(r.X(), r.Y());
             c.PolygonVertex(x0, y0);
             c.ClosePolygon();
             c.FillPolygon();
         }},
        {"DrawRingSegment", true,
         [](tGraphicsContext& c, tRandom& r) {
             // The third and fourth arguments are drawn independently, so either may be the
             // larger, and the last two can come in either order.
             c.DrawRingSegment(r.X(), r.Y(), r.In(0, 50), r.In(0, 60), r.In(-400, 400), r.In(-400, 400));
         }},
        {"DrawTriangle", true,
         [](tGraphicsContext& c, tRandom& r) {
             const tScreenPoint p[3] = {r.P(), r.P(), r.P()};
             const bool scaled = r.Coin();
             const tScreenPoint o = r.P();
             // Unscaled triangles pass 0 here, but a scaled one can draw 0 too, since the range
             // runs through it.
             c.DrawTriangle(p, r.In(-1, 7), r.In(-360, 360), o, scaled ? r.In(-3, 3) : 0, r.In(0, 1));
         }},
        {"DrawShadedQuad", true,
         [](tGraphicsContext& c, tRandom& r) { c.DrawShadedQuad(r.P(), r.P(), r.P(), r.P(), r.In(0, 100)); }},
        {"PlotPatternPixel", true, [](tGraphicsContext& c, tRandom& r) { c.PlotPatternPixel(r.X(), r.Y()); }},
        {"DrawBitmap", true,
         [](tGraphicsContext& c, tRandom& r) { c.DrawBitmap(r.X(), r.Y(), Env().bitmap, r.Coin(), r.In(-1, 0)); }},
        {"DrawBitmapReduced", true,
         [](tGraphicsContext& c, tRandom& r) { c.DrawBitmapReduced(r.X(), r.Y(), Env().bitmap, r.In(0, 4)); }},
        {"DrawIcon", true,
         [](tGraphicsContext& c, tRandom& r) {
             // Mixes ids that have a bitmap (0, 1 and kIconIdBase + 1) with ones the environment
             // never stored, kNoIcon and a negative number. In(0, 7) has to match the array's
             // length.
             const int32_t icons[] = {0, 1, 2, 3, kIconIdBase, kIconIdBase + 1, kNoIcon, -5};
             c.DrawIcon(r.X(), r.Y(), icons[r.In(0, 7)], r.Coin(), r.Coin());
         }},
        {"CopySurfaceRect", true,
         [](tGraphicsContext& c, tRandom& r) {
             // The source is 40 by 30, so these offsets and sizes often reach outside it too, and
             // the copy has to cope with both surfaces' edges.
             c.CopySurfaceRect(r.In(0, 60), r.In(0, 50), Env().source->Context(), r.In(-30, 50), r.In(-30, 40), r.X(),
                               r.Y(), r.Coin());
         }},
        // Unclipped operations: cut to the surface only.
        {"DrawHLine", false, [](tGraphicsContext& c, tRandom& r) { c.DrawHLine(r.X(), r.Y(), r.X()); }},
        {"DrawVLine", false, [](tGraphicsContext& c, tRandom& r) { c.DrawVLine(r.X(), r.Y(), r.Y()); }},
        {"DrawSplitSpan", false,
         [](tGraphicsContext& c, tRandom& r) { c.DrawSplitSpan(r.X(), r.Y(), r.X(), r.X()); }},
        {"FillRect", false,
         [](tGraphicsContext& c, tRandom& r) { c.FillRect(r.X(), r.Y(), r.X(), r.Y(), 6, r.In(0, 1)); }},
        {"DrawLineColours", false,
         [](tGraphicsContext& c, tRandom& r) {
             // The longest line runs from column -40 to 136, 177 pixels, so 400 colours suffice
             // even for the parts that are cut off.
             static const std::vector<uint8_t> colours(400, 12);
             c.DrawLineColours(r.X(), r.Y(), r.X(), r.Y(), colours.data());
         }},
        {"DrawShape unclipped", false,
         [](tGraphicsContext& c, tRandom& r) { c.DrawShape(r.X(), r.Y(), r.X(), r.Y(), r.In(0, 18), false, r.In(0, 128)); }},
        {"DrawPaletteBitmap", false,
         [](tGraphicsContext& c, tRandom& r) { c.DrawPaletteBitmap(r.X(), r.Y(), Env().paletteBitmap, r.Coin()); }},
        {"DrawBitmapStretched", false,
         [](tGraphicsContext& c, tRandom& r) {
             const int16_t l = static_cast<int16_t>(r.X()), t = static_cast<int16_t>(r.Y());
             const tClipRect dst{l, t, static_cast<int16_t>(l + r.In(-2, 90)), static_cast<int16_t>(t + r.In(-2, 80))};
             // Ranges around the 23 by 17 bitmap: the source rectangle may start before it, end
             // beyond it or have its edges swapped.
             const tClipRect src{static_cast<int16_t>(r.In(-5, 20)), static_cast<int16_t>(r.In(-5, 15)),
                                 static_cast<int16_t>(r.In(0, 30)), static_cast<int16_t>(r.In(0, 25))};
             c.DrawBitmapStretched(dst, src, Env().bitmap);
         }},
        {"DrawMirrored", false,
         [](tGraphicsContext& c, tRandom& r) {
             c.DrawMirrored(r.X(), r.Y(), Env().quarter.data(), 8, 6, Env().table.data(), 16);
         }},
        {"DrawIconWrapped", false,
         [](tGraphicsContext& c, tRandom& r) { c.DrawIconWrapped(r.X() * 7, r.Y() * 7, r.Coin() ? 1 : kIconIdBase + 1); }},
        {"CopySurfaceWrapped", false,
         [](tGraphicsContext& c, tRandom& r) {
             // Target positions run from -120 to 408 and source positions from -200 to 680, far
             // beyond either surface.
             c.CopySurfaceWrapped(r.X() * 3, r.Y() * 3, r.In(0, 120), r.In(0, 100), Env().source->Context(),
                                  r.X() * 5, r.Y() * 5, r.In(-1, 3));
         }},
        {"ScrollRect", false,
         [](tGraphicsContext& c, tRandom& r) {
             const tScreenPoint offset{static_cast<int16_t>(r.In(-50, 50)), static_cast<int16_t>(r.In(-50, 50))};
             // The two corners are drawn independently, so they can come in any order.
             c.ScrollRect(r.P(), r.P(), offset);
         }},
        {"RescaleRect", false,
         [](tGraphicsContext& c, tRandom& r) {
             // Sizes range from negative through zero to slightly more than the surface.
             c.RescaleRect(r.X(), r.Y(), r.In(-5, 100), r.In(-5, 90), r.In(-5, 100), r.In(-5, 100), r.In(-5, 90),
                           r.In(-5, 90));
         }},
    };
    return families;
}

class Clipping : public testing::TestWithParam<size_t> {};

// Runs one family through 300 trials. Each trial makes a surface, picks a clip, sets the
// registers, draws once and then checks the guard bytes, plus the border if the family is clipped.
// An ASSERT ends the family at its first failure, with the trial and clip in the trace.
TEST_P(Clipping, NeverWritesOutsideItsBounds)
{
    const tFamily& family = Families()[GetParam()];
    // A fixed seed per family makes a failure repeatable with the same build. Another compiler may
    // produce other geometry, as it can evaluate the random arguments of a call in a different
    // order.
    tRandom r{std::mt19937(static_cast<uint32_t>(1234 + GetParam()))};
    int32_t drawnSomewhere = 0;
    for (int trial = 0; trial < 300; ++trial) {
        tTestSurface s(kWidth, kHeight, &Env().manager);
        tGraphicsContext& c = s.Context();
        const int16_t left = static_cast<int16_t>(r.In(0, 30));
        const int16_t top = static_cast<int16_t>(r.In(0, 25));
        // The right edge is at most 30 + 50 = 80 and the bottom at most 25 + 45 = 70, so at least
        // 15 columns and 9 rows stay free as a border. Offsets of -1 and -2 give rectangles with
        // swapped edges.
        const tClipRect clip{left, top, static_cast<int16_t>(left + r.In(-2, 50)),
                             static_cast<int16_t>(top + r.In(-2, 45))};
        if (family.clipped) {
            c.SetClipRect(clip);
        } else {
            // Something to move for the operations that move pixels.
            for (int32_t y = 0; y < kHeight; ++y) {
                // Neighbours differ by 7 across and 3 down, modulo 256, so shifted pixels show up
                // as changes. On a uniform surface a scroll could leave no trace.
                for (int32_t x = 0; x < kWidth; ++x) s.Set(x, y, static_cast<uint8_t>(x * 7 + y * 3));
            }
        }
        // Taken after the gradient is painted, so that only what the family itself changes is
        // counted.
        const std::vector<uint8_t> before = s.Snapshot();
        SetRegisters(c, r);
        family.draw(c, r);
        // The clip as the context holds it (pairs put in order, cut to the surface).
        const tClipRect held = c.state.clip;
        SCOPED_TRACE(testing::Message() << family.name << ", trial " << trial << ", clip (" << held.left << ", "
                                        << held.top << ")-(" << held.right << ", " << held.bottom << ")");
        // For unclipped families this is the only bounds check: they may touch any pixel of the
        // surface, but not the bytes around it.
        ASSERT_TRUE(s.GuardsIntact());
        if (family.clipped) {
            ASSERT_EQ(s.ChangedOutside(held.left, held.top, held.right, held.bottom), 0);
        }
        const std::vector<uint8_t> after = s.Snapshot();
        // Summed over all trials, because a single one may rightly draw nothing when its geometry
        // misses the clip.
        for (size_t i = 0; i < after.size(); ++i) drawnSomewhere += after[i] != before[i];
    }
    // Guard against a vacuous pass: the family does draw.
    EXPECT_GT(drawnSomewhere, 0) << family.name;
    RecordProperty("pixelsDrawn", drawnSomewhere);
}

// The range excludes its upper end, so there is one test per row and a new family is picked up
// without a change here.
INSTANTIATE_TEST_SUITE_P(AllFamilies, Clipping, testing::Range<size_t>(0, Families().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name = Families()[info.param].name;
                             for (char& ch : name) {
                                 // Test names may hold only letters, digits and underscores, so
                                 // "DrawCircle large" becomes "DrawCircle_large". The cast is
                                 // needed because isalnum is undefined for negative char values.
                                 // Names must still differ after the replacement.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// SetClipRect cuts to the surface; a rectangle right of the surface leaves an
// empty clip in which the clipped primitives draw nothing.
TEST(Clipping, ClipIsCutToTheSurfaceAndAnEmptyClipDrawsNothing)
{
    tTestSurface s(kWidth, kHeight, &Env().manager);
    tGraphicsContext& c = s.Context();
    c.SetClipRect({-100, -100, 1000, 1000});
    EXPECT_EQ(c.state.clip.left, 0);
    EXPECT_EQ(c.state.clip.top, 0);
    EXPECT_EQ(c.state.clip.right, kWidth - 1);
    EXPECT_EQ(c.state.clip.bottom, kHeight - 1);
    c.SetClipRect({200, 10, 300, 20});   // right of the surface: empty
    // An empty clip is held with left greater than right, so code that loops over its columns or
    // tests against it finds nothing inside.
    EXPECT_GT(c.state.clip.left, c.state.clip.right);
    c.SetColor(kColorPen, 1);
    c.SetColor(kColorBackground, 2);
    // These shapes span the whole surface, or lie well within it like the circle, so only the
    // empty clip can keep them from drawing.
    for (int style = 0; style < 27; ++style) c.DrawFrame(0, 0, kWidth - 1, kHeight - 1, style, 0);
    for (int style = 0; style < 19; ++style) c.DrawShape(0, 0, kWidth - 1, kHeight - 1, style, true, 0);
    for (int type = 0; type < 8; ++type) c.DrawCircle(40, 40, 20, type);
    // Row 15 lies within the clip's rows 10 to 20, so it is the empty column range that must stop
    // this line.
    c.DrawHLineClipped(0, 15, kWidth - 1);
    EXPECT_EQ(s.Changed(), 0);
}

}  // namespace
