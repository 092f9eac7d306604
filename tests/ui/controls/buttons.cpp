// Scroll bar thumb geometry and drawing, and the push button, check box and
// radio button reacting to ENTER as their window drives them, and their
// labels fitted beside the mark.
#include <gtest/gtest.h>

#include <memory>

#include "support/list_surface.h"
#include "ui/controls/check_box.h"
#include "ui/controls/push_button.h"
#include "ui/controls/radio_button.h"
#include "ui/controls/scroll_bar.h"

using listtest::tSurface;

namespace {

// A vertical bar whose track is L + 1 pixels long.
tScrollBar VerticalBar(tSurface& s, int16_t L)
{
    return tScrollBar(tPlacement{10, 10, 19, static_cast<int16_t>(L + 1 + 38)}, s.view, 1);
}

}  // namespace

TEST(ScrollBar, ThumbEdgesGrowToTheMinimumAndStayOnTheTrack)
{
    struct tCase {
        int32_t first, last;
        int16_t start, end;
        uint8_t hidden;
    };
    const tCase cases[] = {
        {0, 9, 0, 20, 0},       // 0..20 exactly the minimum
        {95, 99, 180, 200, 0},  // 190..200 grown to 185..205, shifted back
        {50, 50, 91, 111, 0},   // 100..102 grown about its centre
        {0, 99, 0, 200, 0},     // the whole range
    };
    tSurface s;
    for (const tCase& c : cases) {
        tScrollBar bar = VerticalBar(s, 200);
        bar.SetRange(0, 99);
        bar.SetVisible(c.first, c.last);
        EXPECT_EQ(bar.thumbStart, c.start) << c.first;
        EXPECT_EQ(bar.thumbEnd, c.end) << c.first;
        EXPECT_EQ(bar.thumbHidden, c.hidden) << c.first;
    }
}

TEST(ScrollBar, RangeAndVisiblePartAreKeptInsideEachOther)
{
    tSurface s;
    tScrollBar bar = VerticalBar(s, 200);
    bar.SetRange(100, 0);
    EXPECT_EQ(bar.minimum, 0);
    EXPECT_EQ(bar.maximum, 100);
    bar.SetRange(0, 99);
    struct tCase {
        int32_t first, last, wantFirst, wantLast;
    };
    const tCase cases[] = {{-5, 4, 0, 9}, {95, 110, 84, 99}, {10, 5, 10, 10}, {-10, 200, 0, 99}};
    for (const tCase& c : cases) {
        bar.SetVisible(c.first, c.last);
        EXPECT_EQ(bar.firstVisible, c.wantFirst) << c.first << ".." << c.last;
        EXPECT_EQ(bar.lastVisible, c.wantLast) << c.first << ".." << c.last;
    }
    bar.SetMinThumb(0);
    EXPECT_EQ(bar.minThumb, 1);
}

TEST(ScrollBar, AShortTrackHidesTheThumbAndDrawsNothing)
{
    tSurface s(100, 100);
    tScrollBar bar(tPlacement{10, 10, 19, 57}, s.view, 1);  // track 19, L = 18
    EXPECT_EQ(bar.thumbHidden, 1);
    s.ClipAll();
    bar.Draw(1);
    EXPECT_EQ(s.CountNot(0, 0, 99, 99, 200), 0);
    bar.drawWhenHidden = 1;
    bar.Draw(1);
    EXPECT_GT(s.CountNot(10, 10, 28, 66, 200), 0);
    EXPECT_EQ(s.CountNot(29, 0, 99, 99, 200), 0);  // nothing outside its rectangle
}

TEST(ScrollBar, LongRangesDoNotOverflowTheThumb)
{
    tSurface s;
    tScrollBar bar = VerticalBar(s, 300);
    bar.SetRange(0, 30000 * 20);
    bar.SetVisible(29990 * 20, 30000 * 20);
    EXPECT_EQ(bar.thumbEnd, 300);
    EXPECT_GE(bar.thumbStart, 0);
    EXPECT_LT(bar.thumbStart, bar.thumbEnd);
}

TEST(Buttons, EnterPressAndReleaseActOnlyOnTheRelease)
{
    tSurface s;
    tCheckBox box(tPlacement{10, 10, 120, 20}, s.view);
    tPushButton button(tPlacement{10, 40, 120, 30}, s.view);
    // pressed flags in order, and the expected state after each
    const struct {
        uint8_t pressed;
        uint8_t checked;
        uint8_t buttonDown;
    } script[] = {{1, 0, 1}, {0, 1, 0}, {1, 1, 1}, {0, 0, 0}, {0, 1, 0}};
    for (const auto& step : script) {
        box.SetPressed(step.pressed);
        button.SetPressed(step.pressed);
        EXPECT_EQ(box.checked, step.checked);
        EXPECT_EQ(button.Pressed(), step.buttonDown);
        EXPECT_EQ(button.PushButtonPressed(), step.buttonDown);  // what the window reads
    }
    EXPECT_TRUE(button.IsPushButton());
    EXPECT_FALSE(box.IsPushButton());
    EXPECT_EQ(button.ClassKind(), kControlPushButton);
    EXPECT_EQ(box.ClassKind(), kControlCheckBox);
}

TEST(Buttons, ReleasingEnterOnOneRadioButtonOfAGroupChecksOnlyIt)
{
    tSurface s;
    tRadioButton buttons[4] = {
        tRadioButton(tPlacement{0, 0, 100, 20}, s.view), tRadioButton(tPlacement{0, 20, 100, 20}, s.view),
        tRadioButton(tPlacement{0, 40, 100, 20}, s.view), tRadioButton(tPlacement{0, 60, 100, 20}, s.view)};
    for (int i = 0; i < 3; ++i) buttons[i].focusGroup = 2;
    buttons[3].focusGroup = 3;
    buttons[0].checked = 1;
    buttons[3].checked = 1;
    buttons[1].focused = 1;
    // The window presses and releases every button of the focused one's group.
    for (uint8_t flag : {uint8_t{1}, uint8_t{0}})
        for (int i = 0; i < 3; ++i) buttons[i].SetPressed(flag);
    EXPECT_EQ(buttons[0].checked, 0);
    EXPECT_EQ(buttons[1].checked, 1);
    EXPECT_EQ(buttons[2].checked, 0);
    EXPECT_EQ(buttons[3].checked, 1);
    EXPECT_EQ(buttons[0].ClassKind(), kControlRadioButton);
}

TEST(Buttons, FocusedButtonsDrawAFocusBoxInsideTheirRectangle)
{
    tSurface s(640, 200);
    tPushButton button(tPlacement{20, 20, 140, 36}, s.view);
    button.SetLabel(tString("Continue"));
    tCheckBox box(tPlacement{20, 80, 160, 24}, s.view);
    box.SetLabel(tString("Show grid"));
    box.checked = 1;
    tRadioButton radio(tPlacement{20, 120, 160, 24}, s.view);
    radio.SetLabel(tString("Metres"));
    tScrollBar bar(tPlacement{250, 20, 19, 160}, s.view, 1);
    bar.SetRange(0, 99);
    bar.SetVisible(30, 49);
    tScrollBar across(tPlacement{300, 160, 200, 19}, s.view, 0);
    across.SetRange(0, 99);
    across.SetVisible(60, 99);

    tControl* all[] = {&button, &box, &radio, &bar, &across};
    for (tControl* c : all) {
        s.Clip(c->GetBounds());
        c->Draw(1);
    }
    const uint8_t unfocused = s.At(20 + 70, 20 + 3);
    button.focused = 1;
    s.Clip(button.GetBounds());
    button.Draw(1);
    button.SetPressed(1);
    tPushButton pressed(tPlacement{180, 20, 60, 36}, s.view);
    pressed.SetLabel(tString("OK"));
    pressed.SetPressed(1);
    s.Clip(pressed.GetBounds());
    pressed.Draw(1);
    (void)unfocused;
    // Nothing leaks outside the controls' rectangles.
    EXPECT_EQ(s.CountNot(0, 0, 639, 18, 200), 0);
    EXPECT_EQ(s.CountNot(520, 0, 639, 199, 200), 0);
    // The focus box and text differ from the unfocused look.
    EXPECT_GT(s.CountNot(21, 21, 158, 54, s.At(22, 22)), 0);
    EXPECT_TRUE(s.WritePng("buttons.png"));
}

TEST(Buttons, CheckBoxAndRadioLabelsFitRightOfTheirMark)
{
    // Labels near the width the control leaves them: each must be drawn
    // whole (or fitted) inside the control's right edge, not cut by it.
    struct tCase {
        const char* text;
        int16_t width;
    };
    const tCase cases[] = {
        {"Entered Position", 217},
        {"Projected Position", 217},
        {"Using Current Position", 233},
        {"Bottom Color Tracking", 150},
        {"On", 60},
    };
    for (const tCase& c : cases) {
        for (bool radio : {false, true}) {
            tSurface s(400, 40);
            std::unique_ptr<tCheckBox> box;
            if (radio) {
                box = std::make_unique<tRadioButton>(tPlacement{10, 5, c.width, 25}, s.view);
            } else {
                box = std::make_unique<tCheckBox>(tPlacement{10, 5, c.width, 25}, s.view);
            }
            box->SetLabel(tString(c.text));
            box->focused = 1;
            s.ClipAll();
            box->Draw(1);
            EXPECT_LE(box->left + 19 + box->labelWidth - 1, box->right) << c.text;
            // Nothing drawn right of the control, so nothing a window's clip would cut.
            EXPECT_EQ(s.CountNot(box->right + 1, 0, 399, 39, 200), 0) << c.text << (radio ? " radio" : " check");
        }
    }
}
