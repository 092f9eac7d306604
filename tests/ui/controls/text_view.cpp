// Text view (bars shown only when needed, scrolling by lines with
// acceleration, realignment from the bottom, wrapping) and level slider
// (clamping, acceleration, thumb travel, equal limits).
#include <gtest/gtest.h>

#include <vector>

#include "support/list_surface.h"
#include "ui/controls/level_slider.h"
#include "ui/controls/text_view.h"

namespace {

constexpr uint8_t kBackdrop = 200;

// A view whose box is 100 pixels high (control height 104, no label) filled
// with lines of 25 pixels up to the given content height.
struct tTallView {
    explicit tTallView(listtest::tSurface& s, int32_t lines, int16_t lineHeight = 25)
        : view(tPlacement{0, 0, 200, 104}, s.view, 0)
    {
        view.lineHeight = lineHeight;
        for (int32_t i = 0; i < lines; ++i) view.AddText(tString("Line"), 1, 0);
    }
    tTextView view;
};

}  // namespace

TEST(TextView, BarsAppearOnlyWhenNeeded)
{
    listtest::tSurface s(300, 200, kBackdrop);
    tTallView fits(s, 4);
    EXPECT_EQ(fits.view.contentHeight, 100);
    EXPECT_EQ(fits.view.verticalBar->visible, 0);
    EXPECT_EQ(fits.view.horizontalBar->visible, 0);
    EXPECT_EQ(fits.view.enterTogglesEdit, 0);
    EXPECT_TRUE(fits.view.EditKeyDown(1));

    tTallView tall(s, 6);
    EXPECT_EQ(tall.view.verticalBar->visible, 1);
    EXPECT_EQ(tall.view.enterTogglesEdit, 1);
    EXPECT_EQ(tall.view.viewHeight, 100);

    // A long line brings the horizontal bar, which takes 19 rows off the view.
    tTextView wide(tPlacement{0, 0, 200, 104}, s.view, 0);
    wide.lineHeight = 25;
    wide.AddText(tString("A line far too long to fit into a view only two hundred pixels wide"), 1, 0);
    EXPECT_EQ(wide.horizontalBar->visible, 1);
    EXPECT_EQ(wide.verticalBar->visible, 0);
    EXPECT_EQ(wide.viewHeight, 81);
    EXPECT_FALSE(wide.EditKeyRight(1));
    EXPECT_EQ(wide.horizontalOffset, 3);
    EXPECT_FALSE(wide.EditKeyLeft(1));
    EXPECT_EQ(wide.horizontalOffset, 0);
    EXPECT_TRUE(wide.EditKeyLeft(1));

    // Wrapped, the same text never shows the horizontal bar.
    tTextView wrapped(tPlacement{0, 0, 200, 104}, s.view, 0);
    wrapped.lineHeight = 25;
    wrapped.SetSingleLine(0);
    wrapped.AddText(tString("A line far too long to fit into a view only two hundred pixels wide"), 1, 0);
    EXPECT_EQ(wrapped.horizontalBar->visible, 0);
    EXPECT_GT(wrapped.runs.size(), 1u);
    EXPECT_EQ(wrapped.contentHeight, 25 * static_cast<int32_t>(wrapped.runs.size()));
}

TEST(TextView, ScrollsByLinesAndRealignsFromTheBottom)
{
    listtest::tSurface s(300, 200, kBackdrop);
    tTallView t(s, 0);
    // Content 130 over a 100-pixel view.
    for (int32_t i = 0; i < 5; ++i) t.view.AddText(tString("Line"), 1, 0);
    t.view.lineHeight = 5;
    t.view.AddText(tString("Tail"), 1, 0);
    t.view.lineHeight = 25;
    ASSERT_EQ(t.view.contentHeight, 130);
    struct tStep {
        bool down;
        bool refused;
        int16_t offset;
    };
    const tStep steps[] = {{true, false, 25}, {true, false, 30}, {true, true, 30}, {false, false, 25},
                           {false, false, 0}, {false, true, 0}};
    for (const tStep& st : steps) {
        EXPECT_EQ(st.down ? t.view.EditKeyDown(1) : t.view.EditKeyUp(1), st.refused);
        EXPECT_EQ(t.view.GetScrollOffset(), st.offset);
        st.down ? t.view.EditKeyDown(0) : t.view.EditKeyUp(0);
    }
}

TEST(TextView, HeldDownAccelerates)
{
    listtest::tSurface s(300, 200, kBackdrop);
    tTallView t(s, 400, 1);
    std::vector<int32_t> steps;
    int32_t previous = 0;
    for (int32_t i = 0; i < 45; ++i) {
        ASSERT_FALSE(t.view.EditKeyDown(1));
        steps.push_back(t.view.GetScrollOffset() - previous);
        previous = t.view.GetScrollOffset();
    }
    // 12 single lines, then 2 from the 13th press, 3 from the 18th ... 7 at most.
    for (int32_t i = 0; i < 45; ++i) {
        const int32_t expected = i < 12 ? 1 : std::min(2 + (i - 12) / 5, 7);
        EXPECT_EQ(steps[i], expected) << i;
    }
    t.view.EditKeyDown(0);
    EXPECT_EQ(t.view.acceleration, 1);
}

TEST(TextView, ZeroLineHeightDoesNotDivide)
{
    listtest::tSurface s(300, 200, kBackdrop);
    tTextView t(tPlacement{0, 0, 200, 104}, s.view, 0);
    t.lineHeight = 150;
    t.AddText(tString("Tall"), 1, 0);
    t.lineHeight = 0;
    t.SetScrollOffset(50);  // the bottom: 150 over a 100-pixel view
    EXPECT_TRUE(t.EditKeyDown(1));
    EXPECT_EQ(t.GetScrollOffset(), 50);
    // Steps of zero lines: nothing to realign, nothing moves.
    EXPECT_FALSE(t.EditKeyUp(1));
    EXPECT_EQ(t.GetScrollOffset(), 50);
}

TEST(TextView, DrawsInsideItsBox)
{
    listtest::tSurface s(300, 200, kBackdrop);
    tTextView t(tPlacement{10, 10, 200, 120}, s.view, 1);
    t.SetLabel(tString("Details"));
    t.lineHeight = 25;
    t.SetSingleLine(0);
    t.AddText(tString("Depth alarms sound when the water under the keel is shallower than the set limit."), 1, 0);
    t.AddText(tString("Anchor watch keeps the boat's position."), 1, 10);
    t.AddIcon(0, 38, 0, 1);
    t.focused = 1;
    t.SetEditMode(1);
    t.EditKeyDown(1);
    t.Draw(1);
    EXPECT_EQ(s.CountNot(0, 131, 299, 199, kBackdrop), 0);
    EXPECT_EQ(s.CountNot(211, 0, 299, 199, kBackdrop), 0);
    EXPECT_TRUE(s.WritePng("text_view.png"));
}

TEST(LevelSlider, ValuesAndAcceleration)
{
    listtest::tSurface s(200, 200, kBackdrop);
    tSlider sl(tPlacement{10, 10, 60, 106}, s.view);
    sl.SetValue(20);
    EXPECT_EQ(sl.GetValue(), 10);
    sl.SetRange(0, 100);
    sl.SetValue(0);
    std::vector<int32_t> moves;
    int32_t previous = 0;
    while (!sl.EditKeyUp(1)) {
        moves.push_back(sl.GetValue() - previous);
        previous = sl.GetValue();
    }
    const std::vector<int32_t> expected = {1, 1, 1, 1, 2, 3, 4, 5, 5, 5};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(moves[i], expected[i]) << i;
    EXPECT_EQ(sl.GetValue(), 100);
    sl.EditKeyUp(0);
    EXPECT_EQ(sl.upStep, 1);

    // Thumb travel: 100 track pixels less 7 for the full range.
    EXPECT_EQ(sl.trackLength, 100);
    EXPECT_EQ(sl.trackBottom, 113);
    EXPECT_EQ(sl.thumbTop, 113 - 93 - 7);
    sl.SetValue(0);
    EXPECT_EQ(sl.thumbTop, 113 - 7);

    sl.SetEditMode(1);
    sl.EditKeyDown(1);
    EXPECT_TRUE(sl.EditKeyDown(1));
    sl.SetValue(40);
    sl.LeaveEditMode();
    EXPECT_EQ(sl.GetValue(), 0);

    // Equal limits: no travel and nothing divided by zero.
    sl.SetRange(5, 5);
    sl.SetValue(5);
    EXPECT_EQ(sl.thumbTop, 113 - 7);
}

TEST(LevelSlider, DrawsAStripedWedge)
{
    listtest::tSurface s(120, 140, kBackdrop);
    tSlider sl(tPlacement{10, 10, 60, 120}, s.view);
    sl.SetValue(7);
    sl.Draw(0);
    // Rows 2 and 3 of every four are empty left of the track.
    EXPECT_NE(s.At(12, 10 + 4), kBackdrop);
    EXPECT_NE(s.At(12, 10 + 5), kBackdrop);
    EXPECT_EQ(s.At(12, 10 + 6), kBackdrop);
    EXPECT_EQ(s.At(12, 10 + 7), kBackdrop);
    EXPECT_EQ(s.CountNot(0, 131, 119, 139, kBackdrop), 0);
    EXPECT_TRUE(s.WritePng("level_slider.png"));
}
