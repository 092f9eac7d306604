// The view rotation record, the point and list rotations and the
// conversions between metres, chart pixels and screen pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "charts/engine/wk_engine.h"

namespace {

// Builds a record in the order the setters need: InitRotation zeroes the pivot, so the pivot comes
// after it. An angle of 0 clears the offset, which is why callers set offsets on the returned
// record. The checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
wkRotation Rotated(double degrees, int32_t pivotX = 0, int32_t pivotY = 0)
{
    wkRotation r;
    EXPECT_EQ(InitRotation(&r), kWkSuccess);
    EXPECT_EQ(SetRotationAngle(&r, degrees), kWkSuccess);
    EXPECT_EQ(SetRotationPivot(&r, pivotX, pivotY), kWkSuccess);
    return r;
}

TEST(ChartRotation, AngleRecordByTable)
{
    struct tCase {
        double in;
        double degrees;
        int32_t quadrant;
        double residual;
    };
    // Angles wrap into the range above -180 up to and including 180. The quadrant is the nearest
    // quarter turn, and the residual is what remains, from -45 up to but not including 45. For
    // example 190 becomes -170, which is the half turn of quadrant 3 plus 10. An exact 45 goes to
    // the next quadrant with residual -45, while -45 stays in quadrant 1.
    const tCase cases[] = {
        {370, 10, 1, 10},    {100, 100, 2, 10},   {-100, -100, 4, -10}, {180, 180, 3, 0},
        {-180, 180, 3, 0},   {45, 45, 2, -45},    {-45, -45, 1, -45},   {135, 135, 3, -45},
        {-135, -135, 4, -45}, {720, 0, 1, 0},     {-540, 180, 3, 0},    {190, -170, 3, 10},
        {-200, 160, 3, -20}, {359, -1, 1, -1},    {0, 0, 1, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.in);
        wkRotation r;
        ASSERT_EQ(SetRotationAngle(&r, c.in), kWkSuccess);
        EXPECT_NEAR(r.angle * 57.29577951308, c.degrees, 1e-6);
        EXPECT_EQ(r.quadrant, c.quadrant);
        EXPECT_NEAR(r.residual * 57.29577951308, c.residual, 1e-6);
        const double a = c.degrees / 57.29577951308;
        // The factors are 1024ths cut toward zero, not rounded: sin 10 degrees times 1024 is 177.8
        // and is stored as 177.
        EXPECT_EQ(r.sin1024, static_cast<int32_t>(std::sin(a) * 1024));
        EXPECT_EQ(r.cos1024, static_cast<int32_t>(std::cos(a) * 1024));
        // These are the factors of a rotation done as three shears, -tan(a/2) and sin(a). They
        // come from the residual, not the full angle, so the half angle never passes 22.5 degrees
        // and the tangent factor stays within 424 either way.
        EXPECT_EQ(r.shearTan1024, static_cast<int32_t>(-std::tan(r.residual / 2) * 1024));
        EXPECT_EQ(r.shearSin1024, static_cast<int32_t>(std::sin(r.residual) * 1024));
    }
}

TEST(ChartRotation, InitAndNullRecords)
{
    wkRotation r;
    r.offsetX = 9;
    r.pivotX = 5;
    r.runY = 3;
    ASSERT_EQ(SetRotationAngle(&r, 30), kWkSuccess);
    EXPECT_EQ(r.offsetX, 9);  // a rotation keeps the offset
    ASSERT_EQ(SetRotationAngle(&r, 0), kWkSuccess);
    EXPECT_EQ(r.offsetX, 0);  // angle 0 clears it
    ASSERT_EQ(InitRotation(&r), kWkSuccess);
    EXPECT_EQ(r.angle, 0.0);
    EXPECT_EQ(r.sin1024, 0);
    EXPECT_EQ(r.cos1024, 1024);
    EXPECT_EQ(r.pivotX, 0);
    EXPECT_EQ(r.runY, 0);
    EXPECT_EQ(r.quadrant, 1);

    int32_t x = 0;
    int32_t y = 0;
    EXPECT_EQ(InitRotation(nullptr), kWkRotationNull);
    EXPECT_EQ(SetRotationAngle(nullptr, 1), kWkRotationNull);
    EXPECT_EQ(SetRotationPivot(nullptr, 1, 1), kWkRotationNull);
    EXPECT_EQ(RotatePoint(nullptr, 1, 1, &x, &y), kWkRotationNull);
    std::vector<int32_t> list = {0};
    EXPECT_EQ(RotateSeedPoints(list, nullptr), kWkListNull);
    // The record was just reset to angle 0, so this also shows that an empty list is reported even
    // when there is nothing to rotate.
    EXPECT_EQ(RotateViewObjects({}, &r), kWkListNull);
    EXPECT_EQ(RotateCodedPoints(list, nullptr), kWkListNull);
}

TEST(ChartRotation, PointsByTable)
{
    struct tCase {
        const char* name;
        double degrees;
        int32_t pivotX, pivotY, offsetX, offsetY;
        int32_t x, y, xOut, yOut;
    };
    // With y growing downward on screen, a positive angle turns clockwise: (110, 100) lies 10
    // right of the pivot and ends 10 below it. The offset is added after the turn, so the third
    // row is the first one moved by (5, -5). In the last row the result fits 32 bits, but the
    // coordinate times a 1024th factor would not.
    const tCase cases[] = {
        {"quarter turn about a pivot", 90, 100, 100, 0, 0, 110, 100, 100, 110},
        {"half turn", 180, 0, 0, 0, 0, 7, -3, -7, 3},
        {"with an offset", 90, 100, 100, 5, -5, 110, 100, 105, 105},
        {"45 rounds half away from zero", 45, 0, 0, 0, 0, 1, 0, 1, 1},
        {"negative side", 45, 0, 0, 0, 0, -1, 0, -1, -1},
        {"no rotation", 0, 50, 50, 0, 0, 12, 34, 12, 34},
        {"far points stay in 32 bits", 90, 0, 0, 0, 0, 2000000000, 0, 0, 2000000000},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        wkRotation r = Rotated(c.degrees, c.pivotX, c.pivotY);
        r.offsetX = c.offsetX;
        r.offsetY = c.offsetY;
        int32_t x = 0;
        int32_t y = 0;
        EXPECT_EQ(RotatePoint(&r, c.x, c.y, &x, &y), kWkSuccess);
        EXPECT_EQ(x, c.xOut);
        EXPECT_EQ(y, c.yOut);
    }
    // Rotating by the factors turns about the origin, ignoring pivot and
    // offset.
    wkRotation r = Rotated(90, 50, 50);
    r.offsetX = 3;
    int32_t x = 0;
    int32_t y = 0;
    EXPECT_EQ(RotateByFactors(&r, 10, 0, &x, &y), kWkSuccess);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 10);
}

TEST(ChartRotation, ZeroRotationLeavesListsAlone)
{
    const wkRotation r = Rotated(0.7, 10, 10);  // under a whole degree
    std::vector<int32_t> seeds = {4, 1, 2, 3, 4};
    std::vector<int32_t> coded = {7, 0, 0, 0, 5, 6, 1, 1};
    std::vector<int32_t> objects = {5, 0x80, 1, 2, 3, 4};
    const auto seeds0 = seeds;
    const auto coded0 = coded;
    const auto objects0 = objects;
    // RotateCodedPoints needs a writable record because the running point is kept in it between
    // chunks, so the const record is copied.
    wkRotation rc = r;
    EXPECT_EQ(RotateSeedPoints(seeds, &r), kWkSuccess);
    EXPECT_EQ(RotateCodedPoints(coded, &rc), kWkSuccess);
    EXPECT_EQ(RotateViewObjects(objects, &r), kWkSuccess);
    EXPECT_EQ(seeds, seeds0);
    EXPECT_EQ(coded, coded0);
    EXPECT_EQ(objects, objects0);
}

TEST(ChartRotation, SeedPointsAreStoredRowFirst)
{
    const wkRotation r = Rotated(90, 100, 100);
    // {count, y, x, y, x}, and a value past the count that stays.
    std::vector<int32_t> seeds = {4, 100, 110, 120, 100, 999};
    ASSERT_EQ(RotateSeedPoints(seeds, &r), kWkSuccess);
    // The first pair is y 100, x 110, which turns to (100, 110) and is written back as 110, 100.
    // The second, y 120, x 100, lies 20 below the pivot and moves 20 to its left, giving y 100, x
    // 80. Treating the pairs as x first would give other values.
    EXPECT_EQ(seeds, (std::vector<int32_t>{4, 110, 100, 100, 80, 999}));
    // A count larger than the list reaches no further than the list.
    std::vector<int32_t> shortList = {40, 100, 110};
    ASSERT_EQ(RotateSeedPoints(shortList, &r), kWkSuccess);
    // The oversized count is left as it was; only the reach of the loop is limited.
    EXPECT_EQ(shortList, (std::vector<int32_t>{40, 110, 100}));
}

// Copies four characters into a list word in memory order, as the texts lie in the list. The
// argument must have four readable bytes.
int32_t TextWord(const char* bytes)
{
    int32_t w = 0;
    std::memcpy(&w, bytes, 4);
    return w;
}

TEST(ChartRotation, ViewObjectsRotatePositionsAboutThePivotAndDirectionsAboutTheOrigin)
{
    wkRotation r = Rotated(90, 100, 100);
    r.offsetX = 1;
    // A text ends at the first byte with its top bit set, and that byte still carries a character,
    // here 'A'. Zeros then pad it to a whole word, so this text takes two words and the next one
    // only one.
    const char text1[8] = {'B', 'U', 'O', 'Y', '1', static_cast<char>(0x80 | 'A'), 0, 0};
    const char text2[4] = {static_cast<char>(0xC1), 0, 0, 0};
    // After the count, each object is its text, then a position and a direction, both x first,
    // unlike seed points. The position (100, 120) turns to (80, 100) and the offset makes it (81,
    // 100). The direction (0, -5) becomes (5, 0) with neither pivot nor offset, since shifting a
    // direction would change its length and heading.
    std::vector<int32_t> list = {11,
                                 TextWord(text1), TextWord(text1 + 4), 110, 100, 10, 0,
                                 TextWord(text2), 100, 120, 0, -5};
    ASSERT_EQ(RotateViewObjects(list, &r), kWkSuccess);
    EXPECT_EQ(list[1], TextWord(text1));
    EXPECT_EQ(list[3], 101);
    EXPECT_EQ(list[4], 110);
    EXPECT_EQ(list[5], 0);
    EXPECT_EQ(list[6], 10);
    EXPECT_EQ(list[8], 81);
    EXPECT_EQ(list[9], 100);
    EXPECT_EQ(list[10], 5);
    EXPECT_EQ(list[11], 0);
}

TEST(ChartRotation, ViewObjectTextsNeverRunPastTheList)
{
    const wkRotation r = Rotated(90);
    struct tCase {
        const char* name;
        std::vector<int32_t> list;
    };
    const char open[4] = {'A', 'B', 'C', 'D'};
    const char closed[4] = {'A', static_cast<char>(0x80), 0, 0};
    // Each row breaks a different bound: no byte carries the end bit, a position lacks its
    // direction, the count claims 9 words where 5 follow, or the count is negative.
    const tCase cases[] = {
        {"text without an end", {2, TextWord(open), TextWord(open)}},
        {"pairs cut short", {3, TextWord(closed), 1, 2}},
        {"length beyond the list", {9, TextWord(closed), 1, 2, 3, 4}},
        {"negative length", {-1, TextWord(closed), 1, 2, 3, 4}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A guard word behind the list, outside the span handed over.
        std::vector<int32_t> storage = c.list;
        storage.push_back(0x7E7E7E7E);
        const std::span<int32_t> list(storage.data(), c.list.size());
        EXPECT_EQ(RotateViewObjects(list, &r), kWkListMalformed);
        EXPECT_EQ(storage.back(), 0x7E7E7E7E);
    }
}

// Decodes a coded point list into absolute points.
std::vector<wkPixel> Absolute(const std::vector<int32_t>& list)
{
    std::vector<wkPixel> points;
    wkPixel at;
    // The first value counts the values after it. Whatever lies beyond that count is ignored,
    // because a rotated list can be shorter than its storage.
    const size_t end = std::min(list.size(), 1 + static_cast<size_t>(list[0]));
    for (size_t i = 1; i + 1 < end;) {
        // A pair of zeros announces a move of five values, with the absolute x and y in the last
        // two; any other pair is a delta from the point before. A delta of (0, 0) therefore cannot
        // be written, which is why the rotation drops points that do not move.
        if (list[i] == 0 && list[i + 1] == 0) {
            at = {list[i + 3], list[i + 4]};
            i += 5;
        } else {
            at.x += list[i];
            at.y += list[i + 1];
            i += 2;
        }
        points.push_back(at);
    }
    return points;
}

TEST(ChartRotation, CodedPointsFollowTheRotatedPath)
{
    // Two moves with deltas, in two chunks: the running point carries over.
    const std::vector<int32_t> chunk1 = {11, 0, 0, 0, 300, 200, 10, 0, 0, 10, -7, 3};
    const std::vector<int32_t> chunk2 = {10, 25, -4, 0, 0, 0, 50, 60, 3, 3, 1};
    for (double degrees : {10.0, 37.0, 90.0, 180.0, -75.0, 123.0}) {
        SCOPED_TRACE(degrees);
        wkRotation r = Rotated(degrees, 256, 192);
        r.offsetX = 4;
        r.offsetY = -2;
        std::vector<int32_t> a = chunk1;
        std::vector<int32_t> b = chunk2;
        ASSERT_EQ(RotateCodedPoints(a, &r), kWkSuccess);
        // The chunks must go through the same record in path order, since this call continues from
        // the point the previous one left there.
        ASSERT_EQ(RotateCodedPoints(b, &r), kWkSuccess);
        // Every point of the rotated path is the original point rotated.
        std::vector<int32_t> whole = {0};
        std::vector<int32_t> rotated = {0};
        // Both paths are joined into one list before decoding, as the second chunk makes no sense
        // alone. The odd value has to be in the last chunk; in the first it would shift the pairs
        // that follow.
        for (const auto* part : {&chunk1, &chunk2}) whole.insert(whole.end(), part->begin() + 1, part->end());
        for (const auto* part : {&a, &b}) {
            // Only the counted values are taken from the rotated chunks, because dropped deltas
            // leave old values behind the new end.
            rotated.insert(rotated.end(), part->begin() + 1, part->begin() + 1 + (*part)[0]);
        }
        whole[0] = static_cast<int32_t>(whole.size() - 1);
        rotated[0] = static_cast<int32_t>(rotated.size() - 1);
        const std::vector<wkPixel> original = Absolute(whole);
        const std::vector<wkPixel> turned = Absolute(rotated);
        // The odd value left at the end of the second chunk passes through.
        EXPECT_EQ(b[b[0]], 1);
        std::vector<wkPixel> expected;
        for (const wkPixel& p : original) {
            wkPixel q;
            ASSERT_EQ(RotatePoint(&r, p.x, p.y, &q.x, &q.y), kWkSuccess);
            // A point that lands on its predecessor is left out here too, matching the zero delta
            // that the coded list cannot hold.
            if (expected.empty() || q.x != expected.back().x || q.y != expected.back().y) expected.push_back(q);
        }
        ASSERT_EQ(turned.size(), expected.size());
        for (size_t i = 0; i < turned.size(); ++i) {
            EXPECT_EQ(turned[i].x, expected[i].x) << i;
            EXPECT_EQ(turned[i].y, expected[i].y) << i;
        }
    }
}

// A view drawn at another scale than its level's: points are scaled about
// the pivot, x and y apart, then turned, and every form (point, seed list,
// coded list, geometry chunk) puts a point where the plain formula does,
// to the pixel; at an angle under a whole degree the lists are scaled too.
TEST(ChartRotation, ScaledViewsMovePointsInEveryForm)
{
    // Unequal scales show up an x and y mix-up or a wrong order of scaling and turning, which
    // equal ones would hide. The 0.7 degree row needs its turn as well as its scale: (1023, 767)
    // lies 1534 pixels right of the pivot after doubling, and the small angle moves it about 19
    // pixels vertically, far more than the tolerance of 1.
    const struct {
        double degrees, sx, sy;
    } cases[] = {{0.0, 1.33, 1.33}, {0.0, 0.664, 0.666}, {0.7, 2.0, 2.0}, {30.0, 0.737, 0.666},
                 {330.0, 1.5, 1.25}, {90.0, 8.0, 8.0},   {-135.0, 0.5, 0.75}};
    const wkPixel points[] = {{300, 200}, {310, 200}, {310, 210}, {0, 0}, {1023, 767}, {-400, 900}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.degrees) + " degrees, scale " + std::to_string(c.sx) + " x " +
                     std::to_string(c.sy));
        wkRotation r = Rotated(c.degrees, 256, 192);
        ASSERT_EQ(SetRotationScale(&r, c.sx, c.sy), kWkSuccess);
        r.offsetX = 64;
        r.offsetY = -48;
        // This holds for the rows at 0 degrees too, where scale and offset alone move the points.
        EXPECT_TRUE(RotationMovesPoints(r));
        const double a = c.degrees * M_PI / 180;
        std::vector<wkPixel> expected;
        for (const wkPixel& p : points) {
            const double x = (p.x - 256) * c.sx, y = (p.y - 192) * c.sy;
            // For the 90 degree row at scale 8, (300, 200) is (352, 64) from the pivot after
            // scaling. The turn makes that (-64, 352), and adding pivot and offset gives (256,
            // 496).
            expected.push_back({int32_t(std::lround(256 + 64 + x * std::cos(a) - y * std::sin(a))),
                                int32_t(std::lround(192 - 48 + x * std::sin(a) + y * std::cos(a)))});
        }
        std::vector<int32_t> seeds = {0};
        std::vector<int32_t> chunk;
        std::vector<int32_t> coded = {0};
        for (size_t i = 0; i < std::size(points); ++i) {
            wkPixel q;
            ASSERT_EQ(RotatePoint(&r, points[i].x, points[i].y, &q.x, &q.y), kWkSuccess);
            EXPECT_NEAR(q.x, expected[i].x, 1) << i;
            EXPECT_NEAR(q.y, expected[i].y, 1) << i;
            seeds.insert(seeds.end(), {points[i].y, points[i].x});
            chunk.insert(chunk.end(), {points[i].x, points[i].y});
            // The first point is written as a move and the rest as deltas between the unrotated
            // points. No two neighbours are equal, so no delta can be mistaken for a move.
            if (i == 0)
                coded.insert(coded.end(), {0, 0, 0, points[0].x, points[0].y});
            else
                coded.insert(coded.end(), {points[i].x - points[i - 1].x, points[i].y - points[i - 1].y});
        }
        seeds[0] = int32_t(seeds.size() - 1);
        coded[0] = int32_t(coded.size() - 1);
        ASSERT_EQ(RotateSeedPoints(seeds, &r), kWkSuccess);
        ASSERT_EQ(DecodeChunkPoints(&r, chunk, int32_t(std::size(points)), 1), kWkSuccess);
        ASSERT_EQ(RotateCodedPoints(coded, &r), kWkSuccess);
        const std::vector<wkPixel> path = Absolute(coded);
        // Neighbouring points are far enough apart to stay distinct at the smallest scale, so no
        // delta may be dropped here.
        ASSERT_EQ(path.size(), std::size(points));
        for (size_t i = 0; i < std::size(points); ++i) {
            EXPECT_NEAR(seeds[1 + 2 * i + 1], expected[i].x, 1) << i;
            EXPECT_NEAR(seeds[1 + 2 * i], expected[i].y, 1) << i;
            EXPECT_NEAR(chunk[2 * i], expected[i].x, 1) << i;
            EXPECT_NEAR(chunk[2 * i + 1], expected[i].y, 1) << i;
            EXPECT_NEAR(path[i].x, expected[i].x, 1) << i;
            EXPECT_NEAR(path[i].y, expected[i].y, 1) << i;
        }
    }
}

TEST(ChartRotation, CodedDeltasThatVanishAreDropped)
{
    // At 45 degrees (0, 1) and (0, 2) both land on (-1, 1).
    wkRotation r = Rotated(45);
    // The move goes to (0, 1), and two deltas lead to (0, 2) and (0, 3). These land on (-1, 1),
    // (-1, 1) and (-2, 2), so the first delta vanishes and the second becomes (-1, 1). Deltas are
    // taken between rotated points; rotating each delta by itself would add up rounding errors and
    // end at (-3, 3).
    std::vector<int32_t> list = {10, 0, 0, 0, 0, 1, 0, 1, 0, 1, 77};
    ASSERT_EQ(RotateCodedPoints(list, &r), kWkSuccess);
    // The count falls from 10 to 8 and the odd 77 moves down behind the last delta. The vector
    // keeps its size, so only the counted part is compared.
    EXPECT_EQ((std::vector<int32_t>(list.begin(), list.begin() + 9)),
              (std::vector<int32_t>{8, 0, 0, 0, -1, 1, -1, 1, 77}));
}

TEST(ChartRotation, ChunkPointsThroughTheProjection)
{
    const wkRotation r = Rotated(90, 10, 10);
    std::vector<int32_t> values = {20, 10, 10, 0};
    ASSERT_EQ(DecodeChunkPoints(&r, values, 2, 1), kWkSuccess);
    EXPECT_EQ(values, (std::vector<int32_t>{10, 20, 20, 10}));
    std::vector<int32_t> same = {20, 10};
    // With a last argument of 0 the values pass through unturned, even though the record holds a
    // quarter turn.
    ASSERT_EQ(DecodeChunkPoints(&r, same, 1, 0), kWkSuccess);
    EXPECT_EQ(same, (std::vector<int32_t>{20, 10}));
    // More points than values: only whole pairs.
    std::vector<int32_t> shortChunk = {20, 10, 5};
    ASSERT_EQ(DecodeChunkPoints(&r, shortChunk, 64, 1), kWkSuccess);
    EXPECT_EQ(shortChunk, (std::vector<int32_t>{10, 20, 5}));
}

// ----- map-context conversions -------------------------------------------------

// A 1024 x 768 view of chart pixels of 25 m, lower-left at 50.6 N, 1.6 W.
wkMapTransform SolentMap()
{
    wkMapTransform m;
    m.originEasting = -178000;
    m.originNorthing = 6520000;
    // The edge is greater than the origin, which marks a map that does not cross the seam. Whether
    // a point is inside is judged by the extents, not by this edge.
    m.eastEdgeEasting = m.originEasting + 1024 * 25;
    m.extentX = 4096;
    m.extentY = 3072;
    m.metresPerPixelX = 25.0;
    m.metresPerPixelY = 25.0;
    // Screen pixel (0, 0) shows chart pixel (1024, 512), and with a zoom shift of 2 each screen
    // pixel spans four chart pixels.
    m.screenOffsetX = 1024;
    m.screenOffsetY = 512;
    m.zoomShift = 2;
    return m;
}

TEST(ChartMapConversions, RoundTripsAtSeveralRotations)
{
    const wkMapTransform map = SolentMap();
    for (double degrees : {0.0, 10.0, 45.0, 90.0, 180.0, 270.0, -37.0}) {
        SCOPED_TRACE(degrees);
        const wkRotation turn = Rotated(degrees, 512, 384);
        const wkRotation back = Rotated(-degrees, 512, 384);
        for (int32_t sy = 100; sy < 700; sy += 97) {
            for (int32_t sx = 100; sx < 900; sx += 113) {
                wkPixel rotatedScreen;
                ASSERT_EQ(RotatePoint(&turn, sx, sy, &rotatedScreen.x, &rotatedScreen.y), kWkSuccess);
                wkPixel chart;
                ASSERT_EQ(ScreenToPixel(&map, rotatedScreen, &chart), kWkSuccess);
                wkMetrePoint metres;
                // Usable is asked for instead of success because some points leave the extents: at
                // 0 degrees, screen x 891 is chart pixel 1024 + 891 * 4 = 4588, past 4096. Such a
                // result still carries valid metres.
                ASSERT_TRUE(WkIsUsable(PixelToMercator(&map, chart, &metres)));
                wkPixel chartAgain;
                ASSERT_TRUE(WkIsUsable(MercatorToPixel(&map, metres, &chartAgain)));
                // The trip back is exact because a pixel is a whole 25 metres, so nothing is lost
                // in metres. The screen pixel matches as well, since ScreenToPixel gave a multiple
                // of four from the offset and the shift drops only zero bits.
                EXPECT_EQ(chartAgain.x, chart.x);
                EXPECT_EQ(chartAgain.y, chart.y);
                wkPixel screen;
                ASSERT_EQ(PixelToScreen(&map, chartAgain, &screen), kWkSuccess);
                EXPECT_EQ(screen.x, rotatedScreen.x);
                EXPECT_EQ(screen.y, rotatedScreen.y);
                wkPixel unturned;
                ASSERT_EQ(RotatePoint(&back, screen.x, screen.y, &unturned.x, &unturned.y), kWkSuccess);
                // Two roundings of the rotation: within two pixels.
                EXPECT_LE(std::abs(unturned.x - sx), 2);
                EXPECT_LE(std::abs(unturned.y - sy), 2);
            }
        }
    }
}

TEST(ChartMapConversions, SecondFormatByTable)
{
    const wkMapTransform map = SolentMap();
    struct tCase {
        const char* name;
        wkMetrePoint in;
        wkResult result;
        wkPixel out;
    };
    // A point outside the extents still gets its computed pixel, while one outside the
    // projection's range gets (0, 0). In the second row 1012 / 25 is 40.48 and becomes 40. The -39
    // is what -1000 / 25 gives when a half is added and the sum is cut toward zero.
    const tCase cases[] = {
        {"origin", {-178000, 6520000}, kWkSuccess, {0, 0}},
        {"inside, rounded", {-178000 + 1012, 6520000 + 37}, kWkSuccess, {40, 1}},
        {"far corner", {-178000 + 4096 * 25, 6520000 + 3072 * 25}, kWkSuccess, {4096, 3072}},
        {"below the view", {-178000, 6519000}, kWkMapOutside, {0, -39}},
        {"past the view", {-178000 + 5000 * 25, 6520000}, kWkMapOutside, {5000, 0}},
        {"northing out", {0, 15433199}, kWkMapLatitudeRange, {0, 0}},
        {"easting out", {20038301, 6520000}, kWkMapLongitudeRange, {0, 0}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The -9 start values show that the output is written on every path in the table, the
        // range errors included.
        wkPixel p{-9, -9};
        EXPECT_EQ(MercatorToPixel(&map, c.in, &p), c.result);
        EXPECT_EQ(p.x, c.out.x);
        EXPECT_EQ(p.y, c.out.y);
    }
    wkMetrePoint m;
    EXPECT_EQ(PixelToMercator(&map, {-1, 5}, &m), kWkMapOutside);
    EXPECT_EQ(m.x, -178025);
    EXPECT_EQ(PixelToMercator(nullptr, {0, 0}, &m), kWkMapNull);
    wkPixel p;
    EXPECT_EQ(MercatorToPixel(&map, {0, 0}, nullptr), kWkMapNull);
    EXPECT_EQ(PixelToScreen(nullptr, {0, 0}, &p), kWkMapNull);
    EXPECT_EQ(ScreenToPixel(&map, {0, 0}, nullptr), kWkMapNull);
    wkMapTransform flat = map;
    // A zero scale on one axis is enough for the map to be refused.
    flat.metresPerPixelY = 0.0;
    EXPECT_EQ(MercatorToPixel(&flat, {0, 0}, &p), kWkMapScaleZero);
    // A far point of a fine map does not fit 32 bits: clamped, and said so.
    wkMapTransform fine = map;
    fine.metresPerPixelX = 0.001;
    // The point is 20178000 metres from the origin, about 2e10 pixels of a millimetre, roughly ten
    // times what 32 bits hold.
    EXPECT_EQ(MercatorToPixel(&fine, {20000000, 6520000}, &p), kWkMapSaturated);
    EXPECT_EQ(p.x, INT32_MAX);
}

TEST(ChartMapConversions, MapsAcrossTheSeamMeasureOnTheWrappedGrid)
{
    wkMapTransform map;
    map.originEasting = 20000000;     // 179.66 E
    // An east edge smaller than the origin is what marks the crossing. Eastings west of the origin
    // then gain the grid's full width of 40076600 metres before measuring, so -20000000 counts as
    // 20076600, which is 76600 metres or 383 pixels along.
    map.eastEdgeEasting = -19900000;  // 178.76 W: the map crosses the seam
    map.originNorthing = 0;
    map.extentX = 1000;
    map.extentY = 1000;
    map.metresPerPixelX = 200.0;
    map.metresPerPixelY = 200.0;
    wkPixel p;
    ASSERT_EQ(MercatorToPixel(&map, {-20000000, 1000}, &p), kWkSuccess);
    EXPECT_EQ(p.x, 383);  // 76600 m east of the origin, past the seam
    EXPECT_EQ(p.y, 5);
    wkMetrePoint m;
    ASSERT_EQ(PixelToMercator(&map, p, &m), kWkSuccess);
    EXPECT_EQ(m.x, 20000000 + 383 * 200 - 40076600);  // brought back west of the seam
}

TEST(ChartMapConversions, ZoomShiftsBothWays)
{
    wkMapTransform map = SolentMap();
    for (int32_t shift : {-12, -3, 0, 2, 6}) {
        map.zoomShift = shift;
        for (wkPixel chart : {wkPixel{1024, 512}, wkPixel{5000, 3000}, wkPixel{0, 0}}) {
            wkPixel screen;
            ASSERT_EQ(PixelToScreen(&map, chart, &screen), kWkSuccess);
            wkPixel again;
            ASSERT_EQ(ScreenToPixel(&map, screen, &again), kWkSuccess);
            // A positive shift drops low bits, so the way back may miss by less than one step: at
            // shift 6, chart x 5000 goes to screen 62 and returns as 4992. Zero and negative
            // shifts lose nothing, and a step of 1 demands an exact match.
            const int32_t step = shift > 0 ? 1 << shift : 1;
            EXPECT_LT(std::abs(again.x - chart.x), step) << shift;
            EXPECT_LT(std::abs(again.y - chart.y), step) << shift;
        }
    }
    map.zoomShift = 2;
    wkPixel s;
    ASSERT_EQ(PixelToScreen(&map, {1020, 512}, &s), kWkSuccess);
    EXPECT_EQ(s.x, -1);  // arithmetic shift: rounds down
}

TEST(ChartMapConversions, FirstFormatByTable)
{
    // This format has one extent for both axes and a floating-point screen scale in place of the
    // shift, and it reports through its own set of result codes.
    wkMapTransformV1 map;
    map.originEasting = -178000;
    map.originNorthing = 6520000;
    map.eastEdgeEasting = -178000 + 768 * 50;
    map.pixelExtent = 768;
    map.metresPerPixelX = 50.0;
    map.metresPerPixelY = 50.0;
    map.screenOriginX = 100;
    map.screenOriginY = 100;
    map.screenScale = 2.0;
    struct tCase {
        const char* name;
        wkMetrePoint in;
        wkResult result;
        wkPixel out;
    };
    const tCase cases[] = {
        {"inside", {-178000 + 1000, 6520000 + 2024}, kWkSuccess, {20, 40}},
        {"outside", {-178000 - 1000, 6520000}, kWkMapOutsideV1, {-19, 0}},
        {"northing out", {0, -15433199}, kWkMapLatitudeRangeV1, {0, 0}},
        {"easting out", {-20038301, 6520000}, kWkMapLongitudeRangeV1, {0, 0}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        wkPixel p{-9, -9};
        EXPECT_EQ(MercatorToPixelV1(&map, c.in, &p), c.result);
        EXPECT_EQ(p.x, c.out.x);
        EXPECT_EQ(p.y, c.out.y);
    }
    wkMetrePoint m;
    EXPECT_EQ(PixelToMercatorV1(&map, {20, 40}, &m), kWkSuccess);
    EXPECT_EQ(m.x, -177000);
    // Pixel 40 stands for 2000 metres, so the 24 metres rounded away in the table's first row do
    // not return.
    EXPECT_EQ(m.y, 6522000);
    EXPECT_EQ(PixelToMercatorV1(&map, {800, 0}, &m), kWkMapOutsideV1);
    wkPixel s;
    EXPECT_EQ(ChartPixelToScreenV1(&map, {301, 100}, &s), kWkSuccess);
    // The scale divides and the result is rounded: (301 - 100) / 2 is 100.5 and becomes 101.
    EXPECT_EQ(s.x, 101);
    EXPECT_EQ(s.y, 0);
    map.screenScale = 0.0;
    EXPECT_EQ(ChartPixelToScreenV1(&map, {1, 1}, &s), kWkMapScaleZeroV1);
    map.metresPerPixelX = 1e-6;
    // The screen scale is still 0 here, yet the answer is saturation, so this conversion depends
    // only on the metres per pixel.
    EXPECT_EQ(MercatorToPixelV1(&map, {20000000, 6520000}, &s), kWkMapSaturatedV1);
    EXPECT_EQ(PixelToMercatorV1(nullptr, {0, 0}, &m), kWkMapNullV1);
}

}  // namespace
