/*
 * Draws two stacked arrow buttons beside a number field and changes an integer on up and down
 * keys. Each press or repeat gets its distance from Accelerate; the key method then moves the
 * value within the range, wraps it, or returns true when the end blocks the move. Both directions
 * share one acceleration, which a release of either key sets back to zero. The held flags set by
 * the keys pick the button frames in Draw.
 */
#include "ui/controls/spin_box.h"

#include "graphics/text_measure.h"
#include "graphics/view.h"

tSpinBox::tSpinBox(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag_)
    : tValueControl(placement, view), labelFlag(labelFlag_)
{
    int16_t fieldTop = top;
    // A non-empty label is measured as text, while an empty one still reserves the height of the
    // default font. If the call returns non-zero, the field starts at the control's own top.
    if (labelFlag && !label.IsEmpty()) {
        tTextSize size;
        if (MeasureText(kControlDefaultFont, label, size) == 0) fieldTop = static_cast<int16_t>(top + size.height);
    } else if (labelFlag) {
        int32_t h = 0, descent = 0, fontSize = 0, outline = 0;
        if (FontGetMetrics(kControlDefaultFont, h, descent, fontSize, outline) == 0)
            fieldTop = static_cast<int16_t>(top + h);
    }
    // The buttons end at left + 16, so four pixels stay free. Edges are inclusive: left 10 and
    // right 109 give a field at 31 that is 79 wide.
    const int16_t fieldLeft = static_cast<int16_t>(left + 21);
    numberField = tSharedRef<tNumberField>::New(
        tPlacement{fieldLeft, fieldTop, static_cast<int16_t>(right - fieldLeft + 1),
                   static_cast<int16_t>(bottom - fieldTop + 1)},
        view, 0);
}

void tSpinBox::SetRange(int32_t minimum_, int32_t maximum_, bool wrap_)
{
    minimum = minimum_;
    maximum = maximum_;
    wrap = wrap_ ? 1 : 0;
    crossesZero = minimum > maximum ? 1 : 0;
}

int32_t tSpinBox::Accelerate(uint16_t& repeats)
{
    // The first five calls move by step, the sixth by step + 1 and the fifteenth by step + 10,
    // where it stays until a release.
    if (repeats < 5)
        ++repeats;
    else if (acceleration < 10)
        ++acceleration;
    return step + acceleration;
}

bool tSpinBox::EditKeyDown(uint8_t pressed)
{
    if (!pressed) {
        downHeld = 0;
        downRepeats = 0;
        acceleration = 0;
        return false;
    }
    downHeld = 1;
    const int32_t d = Accelerate(downRepeats);
    // With a range of 350 to 10 and a move of 1, 0 becomes 359, and 350 goes to 10 with wrap or
    // returns true without it.
    if (angleMode && crossesZero) {
        if (value <= maximum && value >= d)
            value -= d;
        else if (value >= minimum + d && value <= 360)
            value -= d;
        else if (value < d)
            value = value - d + 360;
        else if (wrap)
            value = maximum;
        else
            return true;
        return false;
    }
    // An overshoot stops on the minimum first: with minimum 0, 3 less 5 gives 0, and the next
    // press wraps or returns true.
    if (value >= minimum + d)
        value -= d;
    else if (value > minimum)
        value = minimum;
    else if (wrap && value == minimum)
        value = maximum;
    else
        return true;
    return false;
}

bool tSpinBox::EditKeyUp(uint8_t pressed)
{
    if (!pressed) {
        upHeld = 0;
        upRepeats = 0;
        acceleration = 0;
        return false;
    }
    upHeld = 1;
    const int32_t d = Accelerate(upRepeats);
    // In the range 350 to 10, a move of 1 takes 359 to 360 and then to 1, since 360 and 0 are the
    // same angle.
    if (angleMode && crossesZero) {
        if (value >= minimum && value <= 360 - d)
            value += d;
        else if (value <= maximum - d && value >= 0)
            value += d;
        else if (value > 360 - d)
            value = value + d - 360;
        else if (wrap)
            value = minimum;
        else
            return true;
        return false;
    }
    if (value <= maximum - d)
        value += d;
    else if (value < maximum)
        value = maximum;
    else if (wrap && value == maximum)
        value = minimum;
    else
        return true;
    return false;
}

bool tSpinBox::EditKeyLeft(uint8_t)
{
    return false;
}

bool tSpinBox::EditKeyRight(uint8_t)
{
    return false;
}

void tSpinBox::SetEditMode(uint8_t on)
{
    inEdit = on ? 1 : 0;
    // Saved on entry and on exit, so SetEditMode(0) keeps the edit, while LeaveEditMode brings
    // back the value held at entry.
    savedValue = value;
}

void tSpinBox::LeaveEditMode()
{
    inEdit = 0;
    value = savedValue;
}

void tSpinBox::Draw(uint8_t active)
{
    if (!visible || view.Get() == nullptr) return;
    tView& v = *view;
    int32_t buttonsTop = top;
    if (labelFlag) {
        const int32_t flags = PrepareLabel(v, left, top, right, static_cast<int16_t>(top + labelHeight + 5), active);
        v.SetFont(font);
        v.DrawText(left + 3, top + 3, label, flags | 0x800, 0);
        buttonsTop = top + labelHeight + 7;
    }
    const int32_t m = (buttonsTop + bottom) / 2;
    v.DrawFrame(left, buttonsTop, left + 16, m, upHeld ? 11 : 5, 0);
    v.DrawFrame(left, m, left + 16, bottom, downHeld ? 11 : 5, 0);
    // The arrows' colour is kept to the arrows: the number field fills its
    // box with the caller's background register.
    v.PushState();
    v.SetColorFromScheme(kColorBackground, 7);
    const int16_t cx = static_cast<int16_t>((2 * left + 16) / 2);
    const tScreenPoint up[3] = {{cx, static_cast<int16_t>(buttonsTop + 4)},
                                {static_cast<int16_t>(left + 4), static_cast<int16_t>(m - 4)},
                                {static_cast<int16_t>(left + 12), static_cast<int16_t>(m - 4)}};
    const tScreenPoint down[3] = {{cx, static_cast<int16_t>(bottom - 4)},
                                  {static_cast<int16_t>(left + 4), static_cast<int16_t>(m + 4)},
                                  {static_cast<int16_t>(left + 12), static_cast<int16_t>(m + 4)}};
    v.DrawTriangle(up, 2, 0, tScreenPoint{0, 0}, 0, 0);
    v.DrawTriangle(down, 2, 0, tScreenPoint{0, 0}, 0, 0);
    v.PopState();
    if (numberField.Get() != nullptr) numberField->Draw(0);
}
