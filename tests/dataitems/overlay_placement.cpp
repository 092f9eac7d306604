// Automatic placement of overlay boxes and the sideways scrolling of a value
// text too wide for its box, against the worked figures of the layout rules.
#include <gtest/gtest.h>

#include <vector>

#include "dataitems/overlay_draw.h"

namespace {

struct tBoxSpec {
    int16_t width;
    int16_t height;
};

// A layout over the area (left, top)-(right, bottom) of text boxes of the
// given sizes, not moved, size index 1.
tOverlayLayout Boxes(const std::vector<tBoxSpec>& specs, int16_t left = 10, int16_t top = 40, int16_t right = 630,
                     int16_t bottom = 200)
{
    tOverlayLayout layout;
    layout.left = left;
    layout.top = top;
    layout.right = right;
    layout.bottom = bottom;
    for (const tBoxSpec& s : specs) {
        tOverlayItem box;
        box.ref.dataId = 34;
        box.size = 1;
        box.width = s.width;
        box.height = s.height;
        EXPECT_TRUE(layout.items.Push(box));
    }
    return layout;
}

struct tPoint {
    int32_t x, y;
    friend bool operator==(const tPoint&, const tPoint&) = default;
};

std::vector<tPoint> Places(const tOverlayLayout& layout)
{
    std::vector<tPoint> out;
    for (int32_t i = 0; i < layout.items.Count(); ++i) out.push_back({layout.items.At(i).x, layout.items.At(i).y});
    return out;
}

void Place(tOverlayLayout& layout, int32_t corners = 1)
{
    tDataItemView view;
    LayoutOverlayItems(corners, view, layout);
}

}  // namespace

TEST(OverlayPlacement, BoxesStackDownFromTheTopLeftCorner)
{
    tOverlayLayout layout = Boxes({{60, 20}, {80, 20}, {40, 20}});
    Place(layout);
    EXPECT_EQ(Places(layout), (std::vector<tPoint>{{15, 45}, {15, 70}, {15, 95}}));
}

TEST(OverlayPlacement, AFullColumnContinuesRightOfItsFirstBox)
{
    // Area 40..120: 45 and 85 fit (85 + 35 + 35 + 5 > 120 for the third).
    tOverlayLayout layout = Boxes({{60, 35}, {90, 35}, {50, 35}, {50, 35}}, 10, 40, 630, 120);
    Place(layout);
    EXPECT_EQ(Places(layout), (std::vector<tPoint>{{15, 45}, {15, 85}, {80, 45}, {80, 85}}));
}

TEST(OverlayPlacement, CornersTakeBoxesInTurnWithTheirAnchors)
{
    tOverlayLayout layout = Boxes({{60, 20}, {60, 20}, {60, 20}, {60, 20}, {60, 20}});
    for (int32_t i = 0; i < layout.items.Count(); ++i) {
        const int32_t corner = i % 4;
        layout.items.At(i).rightAnchored = corner == 1 || corner == 3 ? 1 : 0;
        layout.items.At(i).bottomAnchored = corner == 2 || corner == 3 ? 1 : 0;
    }
    Place(layout, 4);
    EXPECT_EQ(Places(layout), (std::vector<tPoint>{{15, 45}, {625, 45}, {15, 195}, {625, 195}, {15, 70}}));
}

TEST(OverlayPlacement, BoxesStepPastBoxesTheUserMoved)
{
    tOverlayLayout layout = Boxes({{60, 20}, {60, 30}, {60, 20}});
    tOverlayItem& moved = layout.items.At(1);
    moved.moved = 1;
    moved.x = 20;
    moved.y = 60;
    Place(layout);
    // Box 0 at 45 overlaps the moved box (60..90): it steps below it to
    // 60 + 30 + 5; box 2 follows 25 further down.
    EXPECT_EQ(Places(layout), (std::vector<tPoint>{{15, 95}, {20, 60}, {15, 120}}));
}

TEST(OverlayPlacement, MovedBoxesAreOnlyKeptOnTheScreen)
{
    struct tCase {
        int32_t kind;
        uint8_t right, bottom;
        int16_t x, y, w, h;
        int16_t expectedX, expectedY;
    };
    const tCase cases[] = {
        {kOverlayDial, 0, 0, -200, 100, 100, 100, -50, 100},
        {kOverlayBar, 0, 0, 700, 500, 40, 100, 620, 430},
        {kOverlayDigital, 0, 0, -5, -5, 60, 20, 0, 0},
        {kOverlayDigital, 0, 0, 620, 470, 60, 20, 580, 460},
        {kOverlayDigital, 1, 1, 10, 10, 60, 20, 60, 20},
        {kOverlayDigital, 1, 1, 700, 500, 60, 20, 640, 480},
        {kOverlayDigital, 0, 0, 100, 100, 60, 20, 100, 100},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.x << "," << c.y);
        tOverlayLayout layout = Boxes({{c.w, c.h}});
        tOverlayItem& box = layout.items.At(0);
        box.displayKind = c.kind;
        box.rightAnchored = c.right;
        box.bottomAnchored = c.bottom;
        box.moved = 1;
        box.x = c.x;
        box.y = c.y;
        Place(layout);
        EXPECT_EQ(box.x, c.expectedX);
        EXPECT_EQ(box.y, c.expectedY);
    }
}

TEST(OverlayPlacement, HiddenInvalidBoxesKeepTheirPlaceAndTakeNoRoom)
{
    tOverlayLayout layout = Boxes({{60, 20}, {0, 0}, {60, 20}});
    tOverlayItem& hidden = layout.items.At(1);
    hidden.hideWhenInvalid = 1;
    hidden.texts.invalid = 1;
    hidden.x = 300;
    hidden.y = 300;
    Place(layout);
    EXPECT_EQ(Places(layout), (std::vector<tPoint>{{15, 45}, {300, 300}, {15, 70}}));

    // While it is being moved it is placed like any other box.
    hidden.moving = 1;
    hidden.width = 60;
    hidden.height = 20;
    Place(layout);
    EXPECT_EQ(Places(layout), (std::vector<tPoint>{{15, 45}, {15, 70}, {15, 95}}));
}

TEST(OverlayPlacement, ACrowdedLayoutEndsWithinItsBudgets)
{
    // 150 boxes, every second one moved onto the top-left corner: collisions
    // everywhere. The call must end, and boxes beyond the first 100 are not
    // touched.
    std::vector<tBoxSpec> specs(150, tBoxSpec{50, 50});
    tOverlayLayout layout = Boxes(specs, 0, 0, 639, 479);
    for (int32_t i = 0; i < 150; ++i) {
        tOverlayItem& box = layout.items.At(i);
        box.x = -1;
        box.y = -1;
        if (i % 2 == 1) {
            box.moved = 1;
            box.x = 5;
            box.y = static_cast<int16_t>((i * 7) % 400);
        }
    }
    Place(layout);
    for (int32_t i = 100; i < 150; i += 2) EXPECT_EQ(layout.items.At(i).x, -1) << i;
    EXPECT_NE(layout.items.At(0).x, -1);
}

TEST(OverlayScrolling, AFiftyPixelOverflowRunsATwelveSecondCycle)
{
    // P = 50 + 10 = 60 phases of 100 ms out and 60 back.
    struct tCase {
        uint32_t ms;
        int32_t offset;
    };
    const tCase cases[] = {
        {0, 0},      {99, 0},     {500, 0},    {599, 0},    {600, 1},    {3000, 25},  {5400, 49},
        {5500, 50},  {6000, 50},  {6500, 50},  {6600, 49},  {9000, 25},  {11999, 0},  {12000, 0},
        {15000, 25}, {120000, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(OverlayScrollOffset(50, c.ms), c.offset);
    }
    // Near the wrap of the tick counter the phase still lies in the cycle.
    EXPECT_GE(OverlayScrollOffset(50, 0xFFFFFFFFu), 0);
    EXPECT_LE(OverlayScrollOffset(50, 0xFFFFFFFFu), 50);
    EXPECT_EQ(OverlayScrollOffset(0, 3000), 0);
    EXPECT_EQ(OverlayScrollOffset(-5, 3000), 0);
}

TEST(OverlayPlacement, ACornerCountOutsideOneToFourIsHeldToIt)
{
    // 0 corners would divide by zero; it places as 1.
    tOverlayLayout none = Boxes({{60, 20}, {60, 20}});
    Place(none, 0);
    EXPECT_EQ(Places(none), (std::vector<tPoint>{{15, 45}, {15, 70}}));
}

TEST(OverlayItemArrays, GrowShareAndRemoveInOrder)
{
    tOverlayItemArray items;
    for (int32_t i = 0; i < 5; ++i) {
        tOverlayItem box;
        box.x = static_cast<int16_t>(i);
        ASSERT_TRUE(items.Push(box));
    }
    // Growth by count + count / 2 + 1: 1, 2, 4, 7.
    EXPECT_EQ(items.Count(), 5);
    EXPECT_EQ(items.Capacity(), 7);
    // A copy shares the boxes.
    tOverlayItemArray shared = items;
    shared.At(0).x = 40;
    EXPECT_EQ(items.At(0).x, 40);
    items.RemoveAt(1);
    ASSERT_EQ(items.Count(), 4);
    EXPECT_EQ(items.At(0).x, 40);
    EXPECT_EQ(items.At(1).x, 2);
    EXPECT_EQ(items.At(3).x, 4);
    items.RemoveAt(9);
    items.RemoveAt(-1);
    EXPECT_EQ(items.Count(), 4);
    // AtGrow: index 9 grows the array to 10 boxes (capacity 9 + 4 + 2).
    ASSERT_NE(items.AtGrow(9), nullptr);
    EXPECT_EQ(items.Count(), 10);
    EXPECT_EQ(items.Capacity(), 15);
    EXPECT_EQ(items.At(9).ref.dataId, kNoDataItem);
    EXPECT_EQ(items.AtGrow(-1), nullptr);
    items.Clear();
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(items.Capacity(), 0);
}

TEST(OverlayPlacement, CornersOfANarrowAreaDoNotPrintOverEachOther)
{
    // A 200-pixel pane: a wide depth box at the top-left and a temperature
    // box at the top-right meet in the middle; the second steps below the
    // first. The bottom corners step up past what is already there.
    tOverlayLayout layout = Boxes({{150, 40}, {100, 20}, {150, 40}, {100, 20}}, 10, 40, 210, 300);
    for (int32_t i = 0; i < layout.items.Count(); ++i) {
        const int32_t corner = i % 4;
        layout.items.At(i).rightAnchored = corner == 1 || corner == 3 ? 1 : 0;
        layout.items.At(i).bottomAnchored = corner == 2 || corner == 3 ? 1 : 0;
    }
    Place(layout, 4);
    EXPECT_EQ(Places(layout), (std::vector<tPoint>{{15, 45}, {205, 90}, {15, 295}, {205, 250}}));
}
