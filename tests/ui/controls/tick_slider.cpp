// Tick slider: layout numbers (step raised until a pixel per step, ticks
// merged below 7 pixels), thumb placement, edit keys and drawing.
#include <gtest/gtest.h>

#include "support/list_surface.h"
#include "ui/controls/tick_slider.h"

namespace {
constexpr uint8_t kBackdrop = 200;
}

TEST(TickSlider, Layout)
{
    listtest::tSurface s(300, 100, kBackdrop);
    struct tCase {
        int16_t minimum, maximum, step, width;
        int16_t keptStep, perStep, spacing, firstOffset, lastOffset;
    };
    const tCase cases[] = {
        // 89 usable pixels for 10 steps: 8 each.
        {0, 10, 1, 100, 1, 8, 8, 7, 87},
        // 1000 / step must come down to 89: step 12, n = 83 (odd, no merging).
        {0, 1000, 1, 100, 12, 1, 1, 49 - 41 - 2, 49 - 41 - 2 + 83},
        // 40 steps of 2 pixels: n even, merged twice to 10 ticks 8 apart.
        {0, 40, 1, 100, 1, 2, 8, 49 - 40 - 2, 49 - 40 - 2 + 80},
        // Equal limits, a step wider than the span, a thumb wider than the
        // control: no ticks to space, nothing divided by zero.
        {5, 5, 1, 100, 1, 0, 0, 47, 47},
        {0, 3, 5, 100, 5, 0, 0, 47, 47},
        {0, 10, 1, 8, 11, 0, 0, 3 - 2, 3 - 2},
        {0, 10, 0, 100, 1, 8, 8, 7, 87},
    };
    for (const tCase& c : cases) {
        tTickSlider t(tPlacement{10, 10, c.width, 40}, s.view, 0);
        t.SetRange(c.minimum, c.maximum);
        t.SetStep(c.step);
        const std::string id = std::to_string(c.maximum) + "/" + std::to_string(c.step) + "/" + std::to_string(c.width);
        EXPECT_EQ(t.step, c.keptStep) << id;
        EXPECT_EQ(t.pixelsPerStep, c.perStep) << id;
        EXPECT_EQ(t.tickSpacing, c.spacing) << id;
        EXPECT_EQ(t.firstTickX - 10, c.firstOffset) << id;
        EXPECT_EQ(t.lastTickX - 10, c.lastOffset) << id;
        t.SetValue(c.maximum);  // thumb placement divides safely too
    }
}

TEST(TickSlider, ThumbAndKeys)
{
    listtest::tSurface s(300, 100, kBackdrop);
    tTickSlider t(tPlacement{0, 0, 100, 40}, s.view, 0);
    t.SetRange(0, 10);
    t.SetStep(1);
    t.SetValue(0);
    EXPECT_EQ(t.thumbX, 7 - 5 + 2);
    t.SetValue(10);
    EXPECT_EQ(t.thumbX, 80 - 5 + 7 + 2);

    t.SetStep(2);
    t.SetValue(9);
    t.SetEditMode(1);
    struct tStep {
        bool right;  // else the key named below
        char key;
        bool refused;
        int16_t value;
    };
    const tStep steps[] = {
        {true, 'R', true, 9},  {false, 'D', false, 10}, {false, 'D', true, 10}, {false, 'L', false, 8},
        {false, 'U', false, 0}, {false, 'U', true, 0},  {false, 'L', true, 0},
    };
    for (const tStep& st : steps) {
        bool r = false;
        switch (st.key) {
        case 'R': r = t.EditKeyRight(1); break;
        case 'L': r = t.EditKeyLeft(1); break;
        case 'U': r = t.EditKeyUp(1); break;
        case 'D': r = t.EditKeyDown(1); break;
        }
        EXPECT_EQ(r, st.refused) << st.key;
        EXPECT_EQ(t.GetValue(), st.value) << st.key;
    }
    EXPECT_FALSE(t.EditKeyRight(0));
    t.LeaveEditMode();
    EXPECT_EQ(t.GetValue(), 9);
}

TEST(TickSlider, DrawsTrackThumbAndTicks)
{
    listtest::tSurface s(240, 130, kBackdrop);
    tTickSlider a(tPlacement{10, 10, 200, 50}, s.view, 1);
    a.SetLabel(tString("Sensitivity"));
    a.SetValue(7);
    a.focused = 1;
    a.SetEditMode(1);
    a.Draw(1);
    tTickSlider b(tPlacement{10, 70, 200, 40}, s.view, 0);
    b.SetRange(0, 1000);
    b.SetValue(250);
    b.Draw(0);
    // Nothing is drawn below either control.
    EXPECT_EQ(s.CountNot(0, 111, 239, 129, kBackdrop), 0);
    EXPECT_GT(s.CountNot(10, 70, 209, 109, kBackdrop), 100);
    // Eleven ticks 18 pixels apart under the first track, three under the
    // second (ticks closer than 7 pixels are thinned out).
    int32_t ticks = 0;
    for (int32_t x = 1; x < 240; ++x) ticks += s.At(x, 57) != kBackdrop && s.At(x - 1, 57) == kBackdrop;
    EXPECT_EQ(ticks, 11);
    ticks = 0;
    for (int32_t x = 1; x < 240; ++x) ticks += s.At(x, 107) != kBackdrop && s.At(x - 1, 107) == kBackdrop;
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(s.WritePng("tick_slider.png"));

    // Too short for its track: only the label row is drawn.
    listtest::tSurface z(240, 60, kBackdrop);
    tTickSlider c(tPlacement{10, 10, 200, 12}, z.view, 0);
    c.Draw(0);
    EXPECT_EQ(z.CountNot(0, 0, 239, 59, kBackdrop), 0);
}
