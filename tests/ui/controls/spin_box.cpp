// Spin box: stepping with acceleration, wrap at the ends, angle ranges
// through 0/360, the embedded number field and drawing.
#include <gtest/gtest.h>

#include <vector>

#include "support/list_surface.h"
#include "ui/controls/spin_box.h"

namespace {
// Drives a spin box by key presses and checks the value, the refusal result and the held state,
// then its edit mode, field placement and drawing. A press returns true when the value cannot
// move, and repeated presses without a release accelerate. Most cases build a new box, so no
// acceleration carries over from one case to the next.
constexpr uint8_t kBackdrop = 200;
}

TEST(SpinBox, EndsAndWrap)
{
    listtest::tSurface s(200, 80, kBackdrop);
    // One press from a given value. Reaching an end, as from 9 to 10, is accepted; a further press
    // is refused, or jumps to the other end if wrap is on.
    struct tCase {
        int32_t minimum, maximum, value;
        bool wrap, up, refused;
        int32_t after;
    };
    const tCase cases[] = {
        {0, 10, 0, false, false, true, 0},  {0, 10, 0, true, false, false, 10}, {0, 10, 10, true, true, false, 0},
        {0, 10, 10, false, true, true, 10}, {0, 10, 9, false, true, false, 10}, {0, 10, 1, false, false, false, 0},
    };
    for (const tCase& c : cases) {
        tSpinBox b(tPlacement{0, 0, 80, 30}, s.view, 0);
        b.SetRange(c.minimum, c.maximum, c.wrap);
        b.SetValue(c.value);
        b.SetStep(c.up ? 1 : 1);
        EXPECT_EQ(c.up ? b.EditKeyUp(1) : b.EditKeyDown(1), c.refused) << c.value;
        EXPECT_EQ(b.GetValue(), c.after) << c.value;
    }
}

TEST(SpinBox, HeldKeyAccelerates)
{
    listtest::tSurface s(200, 80, kBackdrop);
    tSpinBox b(tPlacement{0, 0, 80, 30}, s.view, 0);
    b.SetRange(0, 100, false);
    b.SetValue(0);
    std::vector<int32_t> moves;
    int32_t previous = 0;
    // The loop ends because wrap is off and the press at 100 is refused.
    while (!b.EditKeyUp(1)) {
        moves.push_back(b.GetValue() - previous);
        previous = b.GetValue();
    }
    // 5 x 1, then 2..11 (the last one cut at the maximum).
    const std::vector<int32_t> expected = {1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11};
    ASSERT_GE(moves.size(), 15u);
    // The last move is skipped: the steps add up to 70, 81 and 92, and the final one is cut from
    // 11 to 8.
    for (size_t i = 0; i + 1 < moves.size(); ++i) EXPECT_EQ(moves[i], expected[i]) << i;
    EXPECT_EQ(b.GetValue(), 100);
    // The refused press still leaves the key marked as held.
    EXPECT_EQ(b.upHeld, 1);
    // Releasing resets the acceleration.
    EXPECT_FALSE(b.EditKeyUp(0));
    EXPECT_EQ(b.upHeld, 0);
    EXPECT_EQ(b.acceleration, 0);
    b.EditKeyDown(1);
    EXPECT_EQ(b.GetValue(), 99);
}

TEST(SpinBox, AngleModeCrossesZero)
{
    listtest::tSurface s(200, 80, kBackdrop);
    struct tCase {
        int32_t minimum, maximum, value;
        bool up;
        int32_t after;
    };
    // Here the minimum is larger than the maximum, and the range runs from 300 through 0 to 60.
    // Results stay within a full circle: 358 + 5 = 363 becomes 3, and 2 - 5 = -3 becomes 357.
    const tCase cases[] = {
        {300, 60, 358, true, 3}, {300, 60, 2, false, 357}, {300, 60, 20, true, 25}, {300, 60, 310, false, 305},
        {300, 60, 0, true, 5},   {300, 60, 5, false, 0},
    };
    for (const tCase& c : cases) {
        tSpinBox b(tPlacement{0, 0, 80, 30}, s.view, 0);
        b.SetRange(c.minimum, c.maximum, false);
        b.SetAngleMode(true);
        b.SetStep(5);
        b.SetValue(c.value);
        EXPECT_FALSE(c.up ? b.EditKeyUp(1) : b.EditKeyDown(1)) << c.value;
        EXPECT_EQ(b.GetValue(), c.after) << c.value;
    }
    // At the ends of the angular range: refused, or wrapped.
    tSpinBox e(tPlacement{0, 0, 80, 30}, s.view, 0);
    e.SetRange(300, 60, false);
    e.SetAngleMode(true);
    e.SetStep(5);
    e.SetValue(58);
    // 58 + 5 = 63 lies past 60, and the press is refused rather than shortened.
    EXPECT_TRUE(e.EditKeyUp(1));
    e.SetRange(300, 60, true);
    EXPECT_FALSE(e.EditKeyUp(1));
    // With wrap on, the overshoot lands on the minimum itself, not 3 beyond it.
    EXPECT_EQ(e.GetValue(), 300);
}

TEST(SpinBox, EditModeAndDrawing)
{
    listtest::tSurface s(200, 100, kBackdrop);
    tSpinBox b(tPlacement{10, 10, 100, 30}, s.view, 0);
    ASSERT_NE(b.numberField.Get(), nullptr);
    // The field begins 21 pixels in from the box's left edge at 10 and ends on its last column, 10
    // + 100 - 1 = 109.
    EXPECT_EQ(b.numberField->left, 31);
    EXPECT_EQ(b.numberField->right, 109);
    EXPECT_EQ(b.numberField->bottom, 39);
    EXPECT_EQ(b.numberField->ClassKind(), 16);
    b.SetRange(0, 360, true);
    b.SetValue(45);
    b.SetEditMode(1);
    b.EditKeyUp(1);
    b.LeaveEditMode();
    EXPECT_EQ(b.GetValue(), 45);

    b.numberField->SetNumberFormat(0, 359, 0, false);
    b.numberField->SetInt(b.GetValue());
    b.EditKeyUp(1);  // the upper button shows pressed
    b.Draw(1);
    EXPECT_EQ(s.CountNot(0, 41, 199, 99, kBackdrop), 0);
    // Covers the strip left of the number field, where the buttons are drawn.
    EXPECT_GT(s.CountNot(10, 10, 26, 39, kBackdrop), 100);
    EXPECT_TRUE(s.WritePng("spin_box.png"));
}
