// Bar indicators: range and threshold rules, zone colours, the solid,
// segment and marker looks in each direction, and label widening.
#include <gtest/gtest.h>

#include "graphics/resource_manager.h"
#include "support/list_surface.h"
#include "ui/controls/bar_control.h"

namespace {

constexpr uint8_t kBackdrop = 200;

uint8_t Scheme(int32_t entry)
{
    uint8_t index = 0;
    ResourceManager().GetSchemeColour(entry, index);
    return index;
}

}  // namespace

TEST(BarControl, RangeValueAndThresholds)
{
    listtest::tSurface s(200, 100, kBackdrop);
    tBarControl b(tPlacement{0, 0, 100, 40}, s.view);
    struct tCase {
        int32_t value;
        int32_t stored;
        int16_t fill;
    };
    const tCase cases[] = {{150, 100, 100}, {-5, 0, 0}, {33, 33, 33}, {100, 100, 100}};
    for (const tCase& c : cases) {
        b.SetValue(c.value);
        EXPECT_EQ(b.value, c.stored) << c.value;
        EXPECT_EQ(b.fill, c.fill) << c.value;
    }
    b.SetMinimum(100);
    EXPECT_EQ(b.minimum, 99);
    b.SetMaximum(50);
    EXPECT_EQ(b.maximum, 100);
    b.SetMinimum(-100);
    b.SetMaximum(100);
    b.SetValue(0);
    EXPECT_EQ(b.fill, 50);

    b.SetThreshold(0, 120);  // not below the high threshold of 100
    EXPECT_EQ(b.lowThreshold, 99);
    b.SetThreshold(1, 80);
    EXPECT_EQ(b.highThreshold, 100);
    b.SetThreshold(0, 50);
    b.SetThreshold(1, 80);
    b.middleZone = 1;
    b.highZone = 1;
    const int32_t colours[][2] = {{10, 10}, {50, 10}, {51, 11}, {80, 11}, {81, 43}};
    for (const auto& c : colours) EXPECT_EQ(b.ZoneColour(c[0]), c[1]) << c[0];
    b.highZone = 0;
    EXPECT_EQ(b.ZoneColour(95), 10);

    // Limits stored directly as one value draw an empty bar instead of
    // dividing by zero.
    b.minimum = b.maximum = 7;
    b.SetValue(7);
    EXPECT_EQ(b.fill, 0);
}

TEST(BarControl, SolidBarZonesInEachDirection)
{
    struct tCase {
        int32_t direction;
        int16_t width, height;
    };
    const tCase cases[] = {{tBarControl::kRight, 120, 30}, {tBarControl::kUp, 30, 120}, {tBarControl::kDown, 30, 120}};
    for (const tCase& c : cases) {
        listtest::tSurface s(200, 200, kBackdrop);
        tBarControl b(tPlacement{10, 10, c.width, c.height}, s.view);
        b.direction = c.direction;
        b.highZone = 1;
        b.SetThreshold(0, 60);  // both start at 100: the low one goes first
        b.SetThreshold(1, 80);
        b.SetValue(90);
        b.Draw(0);
        // Bar: control inset by 9 on each side.
        const int32_t l = 19, t = 19, r = 10 + c.width - 1 - 9, bt = 10 + c.height - 1 - 9;
        const int32_t length = c.direction == tBarControl::kRight ? r - l + 1 : bt - t + 1;
        auto at = [&](int32_t offset) {
            const int32_t midX = (l + r) / 2, midY = (t + bt) / 2;
            if (c.direction == tBarControl::kRight) return s.At(l + offset, midY);
            if (c.direction == tBarControl::kUp) return s.At(midX, bt - offset);
            return s.At(midX, t + offset);
        };
        const int32_t h = length * 80 / 100;
        const int32_t f = 90 * length / 100;
        EXPECT_EQ(at(0), Scheme(10)) << c.direction;
        EXPECT_EQ(at(h - 1), Scheme(10)) << c.direction;
        EXPECT_EQ(at(h), Scheme(43)) << c.direction;
        EXPECT_EQ(at(f - 1), Scheme(43)) << c.direction;
        EXPECT_NE(at(f), Scheme(43)) << c.direction;
        EXPECT_NE(at(f), Scheme(10)) << c.direction;
    }
}

TEST(BarControl, SegmentsAndMarker)
{
    listtest::tSurface s(200, 100, kBackdrop);
    tBarControl b(tPlacement{10, 10, 140, 30}, s.view);
    b.SetStyle(tBarControl::kSegments);
    b.segmentCount = 10;
    b.SetValue(50);
    b.Draw(0);
    // Bar 19..139 is 121 long: segments of (121 - 27) / 10 = 9 pixels with
    // gaps of 3 from x = 22; 60 filled pixels light five of them.
    const int32_t y = 24;
    int32_t lit = 0;
    for (int32_t i = 0; i < 10; ++i) {
        const int32_t x = 19 + 3 + i * 12;
        if (s.At(x, y) == Scheme(10)) {
            ++lit;
            EXPECT_EQ(s.At(x + 8, y), Scheme(10));
            EXPECT_NE(s.At(x + 9, y), Scheme(10));
        }
    }
    EXPECT_EQ(lit, 5);

    listtest::tSurface m(200, 100, kBackdrop);
    tBarControl marker(tPlacement{10, 10, 140, 30}, m.view);
    marker.SetStyle(tBarControl::kMarker);
    marker.SetValue(100);
    marker.Draw(0);
    // Ticks at multiples of 121 / 11 = 11 along the top edge.
    EXPECT_EQ(m.At(19 + 11, 20 + 2), Scheme(10));
    // The marker (10 long) sits at the far end of the bar.
    int32_t ink = m.CountNot(139 - 9, 21, 139, 27, Scheme(1));
    EXPECT_GT(ink, 20);
}

TEST(BarControl, LabelWidensAndSampleImage)
{
    listtest::tSurface s(300, 200, kBackdrop);
    tBarControl b(tPlacement{10, 10, 30, 60}, s.view);
    // Fonts from 27 on are not fitted to the box: the label keeps its width.
    b.SetFont(29);
    b.SetLabel(tString("Fresh water"));
    ASSERT_GT(b.labelWidth, 30);
    b.SetValue(64);
    b.Draw(1);
    EXPECT_EQ(b.width, b.labelWidth);
    EXPECT_EQ(b.right, 10 + b.labelWidth - 1);

    tBarControl seg(tPlacement{10, 80, 200, 60}, s.view);
    seg.SetLabel(tString("Fuel"));
    seg.SetStyle(tBarControl::kSegments);
    seg.middleZone = seg.highZone = 1;
    seg.SetThreshold(0, 50);
    seg.SetThreshold(1, 75);
    seg.SetValue(90);
    seg.Draw(0);
    tBarControl up(tPlacement{230, 10, 50, 150}, s.view);
    up.direction = tBarControl::kUp;
    up.SetStyle(tBarControl::kMarker);
    up.SetValue(40);
    up.Draw(0);
    tBarControl moved(tPlacement{0, 0, 200, 30}, s.view);
    moved.DrawAt(0, tScreenPoint{10, 160});
    EXPECT_EQ(moved.left, 10);
    EXPECT_EQ(moved.bottom, 189);
    EXPECT_TRUE(s.WritePng("bar_control.png"));
}
