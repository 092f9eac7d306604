// The map page's arithmetic by table: zoom refusals and limits, the range
// text, cursor steps and the edge that re-centres, picture reuse within the
// margins, the redraw interval, the double EXIT, the callout's time, the
// speed gauge's full-scale steps, the vessel heading and the ring labels;
// and the cursor's distance and bearing against PROJ's geod on the
// navigation sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>

#include "plotter/pages/map_page.h"
#include "plotter/support/command_output.h"
#include "plotter/pages/map_page_logic.h"
#include "plotter/pages/map_page_texts.h"
#include "plotter/pages/vessel_icon.h"
#include "position/geodesy/position_text.h"
#include "support/oracle.h"

namespace {

// Angles passed to LatLonToMercator and returned by MercatorToLatLon are in radians. The tables
// below are written in degrees, so they multiply by this on the way in and divide by it on the way
// out.
constexpr double kDegree = std::numbers::pi / 180.0;

// Keeps the low byte of each character code. A Latin-1 letter such as 0xF8 therefore survives the
// comparison with a plain literal, while a code above 255 would be cut down to some other
// character.
std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i)->code);
    return out;
}

// Longitude stays 0 because the range tables vary only the latitude.
tMercatorPoint AtLatitude(double degrees)
{
    return LatLonToMercator({degrees * kDegree, 0.0});
}


}  // namespace

// A description replaces both the number and the mile. Only an empty one, as in the third row,
// brings up the "Exit 12" and "Mile 7" lines. The last row shows a carriage return inside a
// description becoming a space, so that the text's own line breaks stay the only ones.
TEST(MapPageCallout, ExitTitleIsItsDescriptionElseItsNumberAndMile)
{
    // The exit details as the exit search answers them: number,
    // description, mile marker.
    struct tCase {
        const char* number;
        const char* description;
        const char* mile;
        const char* text;
    } const cases[] = {
        {"31", "K\xf8ge", "24", "K\xf8ge\n1.2 nm 090"},
        {"", "Copenhagen", "45", "Copenhagen\n1.2 nm 090"},
        {"12", "", "7", "Exit 12\nMile 7\n1.2 nm 090"},
        {"4", "Harbour\rRoad", "3", "Harbour Road\n1.2 nm 090"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.text);
        tSearchResult exit;
        exit.texts[0] = tString(c.number);
        exit.texts[1] = tString(c.description);
        exit.texts[2] = tString(c.mile);
        EXPECT_EQ(Narrow(ExitCalloutText(exit, tString("1.2 nm 090"), 0)), c.text);
    }
}

// The unit column is 0 for statute miles, 1 for nautical miles and 2 for kilometres. The step
// column is 0 to keep the entry, 1 to zoom in and 2 to zoom out. Even with step 0 the range is
// checked against the limits, so it can still come back changed.
TEST(MapPageRange, ZoomStepsAndRefusalsFollowTheTableAndTheWorldLimits)
{
    struct tCase {
        const char* what;
        int32_t unit;
        double latitude;
        double range;
        int32_t step;
        double expected;  // metres
        bool changed;
    };
    // These come to about 1609.344 m and 1000 m. They are built from the slightly short nautical
    // mile that the nautical rows also use, and the check below allows one part in a million.
    const double mi = 1852.0 / 1.15077944802 * 1851.9999999942988 / 1852.0;
    const double km = 1851.9999999942988 / 1.8519999999942989;
    // The latitude limits agree with the range divided by cos(latitude) staying below a quarter of
    // the globe, about 10000 km: 8000 km / 0.8 reaches it near 36.8 degrees, and 4000 mi (6437 km)
    // / 0.644 near 49.9. The floor rows agree with 80 m times cos(latitude): at 70 degrees that is
    // 27.4 m, so 20 m is too small and 30 m is the first entry that fits.
    const tCase cases[] = {
        {"4000 mi is the top of the statute table", 0, 0.0, 4000 * mi, 2, 4000 * mi, false},
        {"8000 km south of 36.8 degrees", 2, 30.0, 4000 * km, 2, 8000 * km, true},
        {"8000 km refused north of 36.8 degrees", 2, 40.0, 4000 * km, 2, 4000 * km, false},
        {"4000 mi falls back north of 49.9 degrees", 0, 55.0, 4000 * mi, 0, 3000 * mi, true},
        {"4000 mi kept south of 49.9 degrees", 0, 49.0, 4000 * mi, 0, 4000 * mi, false},
        {"0.05 mi cannot zoom in (the 80 m floor)", 0, 10.0, 0.05 * mi, 1, 0.05 * mi, false},
        {"0.02 mi steps up to 0.05", 0, 10.0, 0.02 * mi, 1, 0.05 * mi, true},
        {"0.02 nm at the equator steps up to 0.05", 1, 0.0, 0.02 * 1851.9999999942988, 0,
         0.05 * 1851.9999999942988, true},
        {"0.02 km steps up to the 80 m floor", 2, 0.0, 0.02 * km, 0, 0.08 * km, true},
        {"80 m floor at 70 degrees skips more entries", 2, 70.0, 0.02 * km, 0, 0.03 * km, true},
        {"zoom out one entry", 1, 0.0, 10 * 1851.9999999942988, 2, 15 * 1851.9999999942988, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const tRangeResult r = ComputeRange(c.step, AtLatitude(c.latitude), c.range, c.unit, 630, 420, 0, 0);
        EXPECT_NEAR(r.range, c.expected, 1e-6 * c.expected);
        // The flag tells whether the returned range differs from the one passed in, not whether a
        // step was asked for: zooming out from 4000 mi leaves it false, and the fallback to 3000
        // mi with step 0 sets it.
        EXPECT_EQ(r.changed, c.changed);
        EXPECT_FALSE(r.tooFar);
        // Both sides must be even, so that half of either is a whole number.
        EXPECT_EQ(r.scaleWidth % 2, 0);
        EXPECT_EQ(r.scaleHeight % 2, 0);
        EXPECT_GE(r.scaleWidth, kNarrowestScale);
        EXPECT_LT(r.scaleWidth, kQuarterWorld);
    }
}

// FindZoomIndex picks the entry nearest to a range in metres, and an exact tie goes to the lower
// index. Halfway between 1.5 and 2 nm is 1.75 nm, which gives 14; one metre more gives 15.
TEST(MapPageRange, MidpointGoesToTheSmallerEntryAndTextsDropTrailingZeros)
{
    const double a = ZoomRangeMetres(14, 1);  // 1.5 nm
    const double b = ZoomRangeMetres(15, 1);  // 2 nm
    EXPECT_EQ(FindZoomIndex((a + b) / 2, 1), 14);
    EXPECT_EQ(FindZoomIndex((a + b) / 2 + 1.0, 1), 15);
    // Ranges beyond the table clamp to its last index. That is 39 for miles and 40 for kilometres,
    // whose table runs one entry further.
    EXPECT_EQ(FindZoomIndex(1e12, 0), 39);
    EXPECT_EQ(FindZoomIndex(1e12, 2), 40);
    EXPECT_EQ(FindZoomIndex(0.0, 2), 0);
    struct tText {
        double nm;
        const char* text;
    };
    // Only zeros after the decimal point are dropped: 2.0 becomes "2", but 10 and 4000 keep
    // theirs, and 0.15 keeps both decimals.
    for (const tText& t : {tText{1.5, "1.5"}, tText{2.0, "2"}, tText{0.2, "0.2"}, tText{0.15, "0.15"},
                           tText{4000, "4000"}, tText{10, "10"}}) {
        EXPECT_EQ(Narrow(RangeText(t.nm * kMetresPerNm, 1)), t.text);
    }
}

TEST(MapPageRange, BeyondTheLatitudeCapTheMapIsTooFarAtTheSmallestRange)
{
    // The cap is a Mercator coordinate, not degrees, so it goes straight into the point without
    // AtLatitude. The cap itself is still accepted, as the checks below show; one unit past it,
    // north or south, is too far.
    const tMercatorPoint north{kLatitudeCap + 1, 0};
    // The last two arguments are the scale currently in use. When the point is too far they come
    // back untouched, and the zoom-out step is ignored in favour of the table's first entry.
    const tRangeResult r = ComputeRange(2, north, 1000000.0, 0, 630, 420, 1234, 822);
    EXPECT_TRUE(r.tooFar);
    EXPECT_DOUBLE_EQ(r.range, ZoomRangeMetres(0, 0));
    EXPECT_EQ(r.scaleWidth, 1234);  // left as it was
    EXPECT_EQ(r.scaleHeight, 822);
    EXPECT_FALSE(ComputeRange(0, tMercatorPoint{kLatitudeCap, 0}, 1000.0, 0, 630, 420, 0, 0).tooFar);
    EXPECT_TRUE(ComputeRange(0, tMercatorPoint{-kLatitudeCap - 1, 0}, 1000.0, 0, 630, 420, 0, 0).tooFar);
}

TEST(MapPageCursor, ArrowStepsAccelerateFromOneToTenPixelsAndReCentreNearTheEdge)
{
    int16_t step = kCursorStepFirst;
    std::vector<int16_t> moves;
    // CursorMove advances the step it is given, so the calls must share one variable and run in
    // order. The moves checked below fit i / 4 + 1 pixels: 1 for moves 0 to 3, 2 at move 4, 9 at
    // move 35 and 10 from move 36, where the step stops growing.
    for (int32_t i = 0; i < 40; ++i) moves.push_back(CursorMove(step));
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(moves[i], 1) << i;
    EXPECT_EQ(moves[4], 2);
    EXPECT_EQ(moves[35], 9);
    EXPECT_EQ(moves[36], 10);  // the 37th repeat
    EXPECT_EQ(moves[39], 10);
    EXPECT_EQ(step, kCursorStepLast);

    struct tEdge {
        int32_t arrow, x, y, title;
        bool near;
    };
    const int32_t w = 630, h = 420;
    // The band is 50 pixels deep on each side: columns 0 to 49 on the left and 580 to 629 on the
    // right. Upwards it is measured from below the title bar, so with a title of 22 row 71 is 49
    // pixels away and near, while row 72 is 50 away and not. Only the side the arrow points to is
    // tested.
    const tEdge edges[] = {
        {kArrowRight, w - 51, 100, 0, false}, {kArrowRight, w - 50, 100, 0, true},
        {kArrowLeft, 50, 100, 0, false},      {kArrowLeft, 49, 100, 0, true},
        {kArrowDown, 100, h - 51, 0, false},  {kArrowDown, 100, h - 50, 0, true},
        {kArrowUp, 100, 50, 0, false},        {kArrowUp, 100, 71, 22, true},
        {kArrowUp, 100, 72, 22, false},
    };
    for (const tEdge& e : edges) {
        EXPECT_EQ(CursorNearEdge(e.arrow, e.x, e.y, w, h, e.title), e.near) << e.arrow << " " << e.x << "," << e.y;
    }
}

// The look-ahead fraction 5/8 of the flat picture lies below the rows the
// perspective view shows; the perspective placement puts the vessel where the
// view shows it at 5/8 of the area, for full-screen and split-screen areas.
TEST(MapPageDrawing, PerspectivePlacementShowsTheVesselAtFiveEighths)
{
    for (const int32_t h : {200, 218, 240, 425, 448, 480}) {
        tMapViewport v;
        v.perspective = 1;
        v.perspectiveWidth = 640;
        v.perspectiveHeight = static_cast<int16_t>(h);
        // Multiplication binds tighter than the shift, so this is (h * 5) / 8, for example row 300
        // of 480.
        tScreenPoint flat{320, static_cast<int16_t>(h * 5 >> 3)};
        // ScreenToPerspective moves the point in place and returns whether it could be placed, so
        // flat.y is read after the call and only when it succeeded.
        EXPECT_FALSE(v.ScreenToPerspective(flat) && flat.y < h) << h << ": the flat 5/8 row is not on screen";
        int32_t first = 0;
        int32_t second = 0;
        // The two results are a multiplier and a right shift, not a numerator and a denominator:
        // the row is h * first >> second, and the look-ahead 5/8 is the pair 5 and 3.
        PerspectivePlacement(640, h, first, second);
        tScreenPoint p{320, static_cast<int16_t>(h * first >> second)};
        ASSERT_TRUE(v.ScreenToPerspective(p)) << h;
        EXPECT_EQ(p.x, 320) << h;
        // Of the tabled heights, 200 and 218 take the other branch. There the vessel must still
        // stay more than 10 rows above the bottom.
        if (h >= 230) {
            EXPECT_NEAR(p.y, h * 5 / 8, 2) << h;
        } else {
            // Too low for 5/8: the vessel is shown lower, still on screen.
            EXPECT_GT(p.y, h * 5 / 8) << h;
            EXPECT_LT(p.y, h - 10) << h;
        }
    }
    // A degenerate area keeps the look-ahead fraction.
    int32_t first = 0;
    int32_t second = 0;
    PerspectivePlacement(1, 1, first, second);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 3);
}

TEST(MapPageDrawing, AnOldPictureIsReusedWithinFivePixelsAndRedrawnAtSix)
{
    int32_t mx = 0, my = 0;
    SurfaceMargins(640, mx, my);
    // The surface is larger than the area it feeds, by 41 columns and 31 rows here. That spare is
    // what lets an old picture be shifted instead of redrawn.
    const int32_t sw = SurfaceSide(640, mx);
    const int32_t sh = SurfaceSide(448, my);
    EXPECT_EQ(sw, 681);
    EXPECT_EQ(sh, 479);
    const tPanLimits limits = PanLimits(sw, sh, 640, 448);
    EXPECT_EQ(limits.mx, 15);
    // A new picture without look-ahead: the drawn origin sits at the
    // surface's half width, the reference point at the area's.
    const int32_t dx = sw / 2 - 640 / 2;
    // 340 - 320 = 20 is the offset at which the picture sits centred; dy is likewise 239 - 224 =
    // 15. With limits.mx at 15, offsets 15 to 25 still cover the area and 14 or 26 do not, which
    // is the five-pixel allowance either way.
    EXPECT_EQ(dx, 20);
    const int32_t dy = sh / 2 - 448 / 2;
    for (int32_t move = -7; move <= 7; ++move) {
        const bool covers = PictureCovers(dx + move, dy, 640, 448, sw, sh, limits, true);
        EXPECT_EQ(covers, std::abs(move) <= 5) << move;
    }
    // The weight is 0 while the picture covers the area and becomes positive as soon as the shift
    // passes the limit.
    EXPECT_EQ(UncoveredWeight(dx, dy, 640, 448, sw, sh, limits), 0);
    EXPECT_EQ(UncoveredWeight(dx + 6, dy, 640, 448, sw, sh, limits), 480);
    int32_t nx = 0, ny = 0;
    SurfaceMargins(300, nx, ny);
    EXPECT_EQ(nx, 20);
    EXPECT_EQ(ny, 15);
}

// The interval moves by 100 towards the time the last drawing took: 1000 with a drawing of 1500
// gives 1100, with 500 gives 900, and an equal time leaves it alone.
TEST(MapPageDrawing, RedrawIntervalFollowsTheDrawingTimeWithinItsBounds)
{
    struct tCase {
        int32_t interval, took, expected;
    };
    const tCase cases[] = {{1000, 1500, 1100}, {1000, 500, 900},  {1000, 1000, 1000}, {9000, 20000, 9000},
                           {8900, 9500, 9000}, {100, 10, 100},    {200, 10, 100},     {101, 10, 1}};
    for (const tCase& c : cases) EXPECT_EQ(AdaptRedrawInterval(c.interval, c.took), c.expected) << c.interval;
    // Repeated fast or slow drawings stay within 100..9000.
    int32_t interval = kRedrawIntervalStart;
    // Going from one bound to the other takes 89 steps of 100, so 200 rounds are enough to reach
    // it and then show that it holds.
    for (int32_t i = 0; i < 200; ++i) interval = AdaptRedrawInterval(interval, 0);
    EXPECT_EQ(interval, 100);
    for (int32_t i = 0; i < 200; ++i) interval = AdaptRedrawInterval(interval, 100000);
    EXPECT_EQ(interval, 9000);
}

TEST(MapPageKeys, TwoExitsWithinASecondCountAndTheCalloutLastsEightSeconds)
{
    struct tCase {
        uint32_t gap;
        bool second;
    };
    for (const tCase& c : {tCase{900, true}, tCase{1000, true}, tCase{1100, false}}) {
        // The object remembers the previous press, so each gap needs a fresh one. A gap of exactly
        // 1000 ms still counts as a double press.
        tDoubleExit exits;
        EXPECT_FALSE(exits.Press(5000));
        EXPECT_EQ(exits.Press(5000 + c.gap), c.second) << c.gap;
    }
    tDoubleExit exits;
    // A first press at time 0 must not be taken for a second one. The press at 1100 comes too late
    // and becomes the new first press, so 1900 is only 800 ms after it and counts.
    EXPECT_FALSE(exits.Press(0));
    EXPECT_FALSE(exits.Press(1100));  // restarts the count here
    EXPECT_TRUE(exits.Press(1900));

    tCalloutTimer callout;
    // The first query starts the eight seconds, so 17999 is 7999 ms in and still shown, and 18000
    // is not. Restart takes no time itself; the next query, at 30000, begins a new period.
    EXPECT_TRUE(callout.Shown(10000));
    EXPECT_TRUE(callout.Shown(17999));
    EXPECT_FALSE(callout.Shown(18000));
    callout.Restart();  // a key press
    EXPECT_TRUE(callout.Shown(30000));
}

TEST(MapPageSpeedGauge, ZoomOutAndInStepTheFullScale)
{
    std::vector<int32_t> out;
    int32_t v = kSpeedGaugeDefaultScale;
    // Each result is fed back in as the next full scale. The list starts from a default of 80 and
    // rises by 10 up to 200, then by 20.
    for (int32_t i = 0; i < 14; ++i) out.push_back(v = SpeedGaugeZoomOut(v, false));
    const std::vector<int32_t> expected = {90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 220, 240};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(SpeedGaugeZoomIn(200), 190);
    EXPECT_EQ(SpeedGaugeZoomIn(100), 90);
    EXPECT_EQ(SpeedGaugeZoomIn(10), 10);
    // Without the flag the scale stops at 300; with it, it goes on by 30. The step grows with the
    // scale, reaching 200 when zooming in from 2000, and 10 is the lowest scale.
    EXPECT_EQ(SpeedGaugeZoomOut(300, false), 300);
    EXPECT_EQ(SpeedGaugeZoomOut(300, true), 330);
    EXPECT_EQ(SpeedGaugeZoomIn(2000), 1800);
    // A stored full scale of 101 to 109 ends (the raise step is at least 10).
    for (int32_t s = 101; s <= 109; ++s) EXPECT_EQ(SpeedGaugeZoomIn(s), 90) << s;
    EXPECT_EQ(SpeedGaugeTick(80), 10);
    EXPECT_EQ(SpeedGaugeTick(250), 20);
}

TEST(MapPageSymbols, HeadingsNearNorthDrawUnrotatedAndLabelBoxesOpenTowardsTheMiddle)
{
    struct tHeading {
        int32_t in, out;
    };
    // North is recognised on either side of a full turn, so 356 and 364 both count as within 4
    // degrees. Other headings are passed through as given, without folding into 0 to 359: -5 and
    // 365 stay as they are.
    for (const tHeading& h : {tHeading{-4, 0}, tHeading{0, 0}, tHeading{4, 0}, tHeading{356, 0}, tHeading{364, 0},
                              tHeading{5, 5}, tHeading{355, 355}, tHeading{-5, -5}, tHeading{365, 365}}) {
        EXPECT_EQ(VesselIconHeading(h.in), h.out) << h.in;
    }
    tScreenPoint plain[6], turned[6];
    RotateVesselOutline(0, plain);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(plain[i].x, kVesselOutline[i].x);
        EXPECT_EQ(plain[i].y, kVesselOutline[i].y);
    }
    RotateVesselOutline(90, turned);
    EXPECT_EQ(turned[0].x, 13);  // the tip points east
    EXPECT_EQ(turned[0].y, 0);

    struct tSide {
        int16_t x;
        int32_t side;
        bool right;
    };
    // Side 0 lets the position decide: from x = 322 the box goes to the right of the point, below
    // that to the left. Side 1 or -1 overrides this, so x = 100 with side 1 goes right. The box
    // keeps 9 pixels sideways from the point and ends 13 above it.
    for (const tSide& s : {tSide{500, 0, true}, tSide{100, 0, false}, tSide{322, 0, true}, tSide{321, 0, false},
                           tSide{100, 1, true}, tSide{500, -1, false}}) {
        tLabelBoxPlace place;
        ASSERT_TRUE(PlaceLabelBox({s.x, 200}, 40, 12, s.side, place));
        EXPECT_EQ(place.right, s.right) << s.x << " " << s.side;
        EXPECT_EQ(place.box.bottom, 200 - 13);
        EXPECT_EQ(s.right ? place.box.left - s.x : s.x - place.box.right, 9);
    }
    tLabelBoxPlace none;
    // An empty label has no width, so no box is placed and the caller is told so.
    EXPECT_FALSE(PlaceLabelBox({100, 100}, 0, 12, 0, none));
}

TEST(MapPageSymbols, RingLabelsTimeMarksAndDurations)
{
    // Ring n stands at n quarters of the range: 8000 m is 4.97 mi, giving 1.24, 2.49 and 3.73,
    // shown to one decimal.
    EXPECT_EQ(Narrow(RingLabel(1, 8000.0, 0)), "1.2");
    EXPECT_EQ(Narrow(RingLabel(2, 8000.0, 0)), "2.5");
    EXPECT_EQ(Narrow(RingLabel(3, 8000.0, 0)), "3.7");
    int32_t step = 0;
    double distance = 0.0;
    CourseTimeStep(10.0, 100.0, step, distance);  // 8 h = 80 units: within 100
    EXPECT_EQ(step, 28800);
    // At speed 10 the eight hours are halved until the distance fits: 450 s covers 1.25, too much
    // for 1.0, and 225 s covers 0.625. The distance returned belongs to the rounded time, 10 * 240
    // / 3600 = 0.667.
    CourseTimeStep(10.0, 1.0, step, distance);  // halved down to 225 s, taken as 240 s
    EXPECT_EQ(step, 240);
    EXPECT_NEAR(distance, 0.6666667, 1e-6);
    // 225 s covers 0.625, more than 0.5, so one further halving is needed, to about 112 s, taken
    // as 120.
    CourseTimeStep(10.0, 0.5, step, distance);
    EXPECT_EQ(step, 120);
    EXPECT_EQ(Narrow(FormatDuration(120)), "2:00");
    // 3725 s is 1 h, 2 min and 5 s. Minutes are padded to two digits only when hours precede them.
    EXPECT_EQ(Narrow(FormatDuration(3725)), "1:02:05");
}

TEST(MapPageCursorInfo, DistanceAndBearingMatchGeodOnTheNavigationSphere)
{
    if (!HaveProgram("geod")) ORACLE_MISSING() << "geod (proj-bin) is not installed";
    struct tCase {
        double lat1, lon1, lat2, lon2;
        int32_t unit;
    };
    const tCase cases[] = {{50.1, -4.2, 50.3, -4.0, 1}, {50.1, -4.2, 50.1005, -4.2, 0}, {-33.9, 151.2, -34.5, 150.7, 2},
                           {10.0, 20.0, 10.0, 20.5, 1}};
    for (const tCase& c : cases) {
        tCursorInfoInput in;
        in.cursorUp = true;
        in.from = LatLonToMercator({c.lat1 * kDegree, c.lon1 * kDegree});
        in.vessel = in.from;
        in.target = LatLonToMercator({c.lat2 * kDegree, c.lon2 * kDegree});
        in.cursor = in.target;
        in.unit = c.unit;
        // geod gets the positions converted back from Mercator rather than the table's degrees, so
        // both sides measure between the same two points.
        const tLatLon from = MercatorToLatLon(in.from);
        const tLatLon to = MercatorToLatLon(in.target);
        char command[256];
        // -I asks for the inverse problem, answered as azimuth, back azimuth and distance. -f
        // makes the azimuths decimal; the default degree-minute form would stop the sscanf below.
        // The doubled percent signs leave single ones for geod.
        std::snprintf(command, sizeof command, "echo '%.12f %.12f %.12f %.12f' | geod -I -f '%%.10f' +R=6366707.0195",
                      from.latitude / kDegree, from.longitude / kDegree, to.latitude / kDegree,
                      to.longitude / kDegree);
        double azimuth = 0, back = 0, metres = 0;
        ASSERT_EQ(std::sscanf(CommandOutput(command).c_str(), "%lf %lf %lf", &azimuth, &back, &metres), 3) << command;
        const tCursorInfoResult r = ComputeCursorInfo(in);
        const double nm = metres / 1852.0;
        const double units = nm * kUnitsPerNm[c.unit];
        SCOPED_TRACE(command);
        // Below 0.1 of the main unit the text switches to a whole number of a smaller unit, whose
        // factor lies three places further in kUnitsPerNm. The second case does this: 0.0005
        // degrees is 0.03 nm, or 0.035 mi.
        if (units < 0.1) {
            EXPECT_EQ(std::stoi(Narrow(r.distanceText)), static_cast<int32_t>(std::lround(nm * kUnitsPerNm[3 + c.unit])));
        } else {
            EXPECT_NEAR(std::stod(Narrow(r.distanceText)), units, 0.006 + units * 1e-3);
        }
        // geod gives westward azimuths as negative, as in the third case, so a full turn is added.
        // The final remainder turns a value rounded up to 360 into 0.
        const int32_t degrees = static_cast<int32_t>(std::lround(azimuth < 0 ? azimuth + 360 : azimuth)) % 360;
        EXPECT_NEAR(std::stoi(Narrow(r.bearingText)), degrees, 1);
        // The position text is the formatter's own.
        tString l1, l2, l3;
        bool north = false;
        (void)FormatPosition(in.format, MercatorToLatLon(in.cursor), l1, l2, l3, north, ' ', in.format.format);
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // text begins with the formatter's first line.
        EXPECT_EQ(Narrow(r.positionText).rfind(Narrow(l1), 0), 0u);
    }
}

TEST(MapPageNorthArrow, IndexFollowsNorthOnlyWhenMoreThanTwelveDegreesOff)
{
    struct tCase {
        int32_t shown;
        int32_t north;
        int32_t index;
    };
    // Sixteen arrows stand 22.5 degrees apart, and -1 means none is shown yet, so the nearest is
    // taken: 11 gives 0 and 12 gives 1. A shown arrow is kept for up to 12 degrees: arrow 13
    // stands at 292.5, so 304 (11.5 off) keeps it and 305 (12.5 off) moves on to 14. Differences
    // wrap at north, so 348 is 12 from arrow 0.
    const tCase cases[] = {
        {-1, 0, 0},   {-1, 11, 0},  {-1, 12, 1},  {-1, 350, 0}, {-1, 300, 13}, {-1, 359, 0},
        {0, 12, 0},   {0, 13, 1},   {0, 348, 0},  {0, 347, 15}, {13, 300, 13}, {13, 304, 13},
        {13, 305, 14}, {1, 11, 1},  {1, 10, 0},   {15, 0, 0},   {15, 349, 15},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(NorthArrowIndex(c.shown, c.north), c.index) << c.shown << " " << c.north;
    }
}

TEST(MapPageAutoZoom, DestinationPlaceInTheMapArea)
{
    struct tCase {
        int32_t x, y;
        eAutoZoomPlace place;
    };
    // 640 x 480: the edge band is 40 x 30 pixels, the corner band 80 x 60.
    const tCase cases[] = {
        {320, 240, kAutoZoomInside}, {39, 240, kAutoZoomNearEdge},  {40, 240, kAutoZoomInside},
        {599, 240, kAutoZoomInside}, {600, 240, kAutoZoomNearEdge}, {320, 29, kAutoZoomNearEdge},
        {50, 40, kAutoZoomCorner},   {590, 430, kAutoZoomCorner},   {50, 240, kAutoZoomInside},
        {320, 40, kAutoZoomInside},  {-5, -5, kAutoZoomNearEdge},
    };
    for (const tCase& c : cases) EXPECT_EQ(ClassifyAutoZoomPoint(c.x, c.y, 640, 480), c.place) << c.x << "," << c.y;
}
