/*
 * Keeps a bounded value and shows it as a thumb on a vertical track. Changes of range or step
 * recompute the track and then the thumb, which is placed from the track's numbers; a new value
 * moves just the thumb. Key presses shift the value by a step that grows until the key is
 * released. SetEditMode stores the value that LeaveEditMode puts back.
 */
#include "ui/controls/level_slider.h"

#include <algorithm>

#include "graphics/view.h"

tSlider::tSlider(tPlacement placement, const tSharedRef<tView>& view) : tValueControl(placement, view)
{
    ComputeTrack();
    ComputeThumb();
}

void tSlider::ComputeTrack()
{
    thumbX = static_cast<int16_t>(left + (width - 32) / 2);
    trackX = static_cast<int16_t>(left + (width - 6) / 2);
    trackLength = static_cast<int16_t>(height - 6);
    trackBottom = static_cast<int16_t>(trackLength % 2 == 0 ? bottom - 2 : bottom - 3);
    trackTop = static_cast<int16_t>(trackBottom - trackLength);
    zone1 = static_cast<int16_t>(top + 2 * (height - 6) / 3);
    zone2 = static_cast<int16_t>(top + (height - 6) / 3);
}

void tSlider::ComputeThumb()
{
    // Equal limits leave no travel: the thumb sits at the bottom.
    const int32_t span = maximum - minimum;
    // Multiplies before dividing to keep the fraction: limits 0 and 10, value 5 and trackLength
    // 100 give 5 * 93 / 10 = 46. At maximum the thumb's top meets trackTop.
    const int32_t travel = span != 0 ? (value - minimum) * (trackLength - 7) / span : 0;
    thumbTop = static_cast<int16_t>(trackBottom - travel - 7);
}

void tSlider::SetValue(int16_t v)
{
    // std::clamp needs the lower bound first, so reversed limits are sorted here.
    value = std::clamp(v, std::min(minimum, maximum), std::max(minimum, maximum));
    ComputeThumb();
}

void tSlider::SetStep(int16_t s)
{
    step = s;
    downStep = s;
    upStep = s;
    ComputeTrack();
    ComputeThumb();
}

void tSlider::SetRange(int16_t minimum_, int16_t maximum_)
{
    minimum = minimum_;
    maximum = maximum_;
    ComputeTrack();
    ComputeThumb();
}

// The first four calls return the plain step, later ones add one each up to five steps: with step
// 1 the moves are 1, 1, 1, 1, 2, 3, 4, 5, 5.
int16_t tSlider::Accelerate(int16_t& accelerated, uint16_t& repeats) const
{
    if (repeats < 4)
        ++repeats;
    else if (accelerated < 5 * step)
        ++accelerated;
    return accelerated;
}

// A move that would pass minimum stops on it; true is returned only when a press finds the value
// already there.
bool tSlider::EditKeyDown(uint8_t pressed)
{
    if (!pressed) {
        downStep = step;
        downRepeats = 0;
        return false;
    }
    const int16_t d = Accelerate(downStep, downRepeats);
    if (value >= minimum + d)
        value = static_cast<int16_t>(value - d);
    else if (value == minimum)
        return true;
    else
        value = minimum;
    ComputeThumb();
    return false;
}

bool tSlider::EditKeyUp(uint8_t pressed)
{
    if (!pressed) {
        upStep = step;
        upRepeats = 0;
        return false;
    }
    const int16_t d = Accelerate(upStep, upRepeats);
    if (value <= maximum - d)
        value = static_cast<int16_t>(value + d);
    else if (value == maximum)
        return true;
    else
        value = maximum;
    ComputeThumb();
    return false;
}

void tSlider::SetEditMode(uint8_t on)
{
    inEdit = on ? 1 : 0;
    // Stored when edit mode is switched off as well, so that way out keeps the new value.
    savedValue = value;
}

void tSlider::LeaveEditMode()
{
    inEdit = 0;
    SetValue(savedValue);
}

void tSlider::Draw(uint8_t)
{
    if (!visible || view.Get() == nullptr) return;
    tView& v = *view;
    // The wedge's edge runs from (left, top + 3) to (track x - 1, bottom - 3);
    // rows 0 and 1 of every four carry a stripe out to the edge on both
    // sides of the track, rows 2 and 3 stay empty.
    const int32_t y0 = top + 3;
    const int32_t y1 = bottom - 3;
    const int32_t x0 = left;
    const int32_t x1 = trackX - 1;
    const int32_t rows = std::max(y1 - y0, 1);
    v.PushState();
    for (int32_t y = y0; y <= y1; ++y) {
        const int32_t phase = (y - top) % 4;
        if (phase > 1) continue;
        const int32_t x = x0 + ((x1 - x0) * (y - y0) + rows / 2) / rows;
        const int32_t base = y < zone2 ? 90 : (y < zone1 ? 92 : 94);
        v.SetColorFromScheme(kColorPen, base + phase);
        if (x <= trackX - 1) v.DrawHLine(x, y, trackX - 1);
        // Mirrors the left stripe: with trackX 20 and x 5, columns 5 to 19 are matched by 26 to
        // 40.
        if (trackX + 6 <= 2 * trackX - x + 5) v.DrawHLine(trackX + 6, y, 2 * trackX - x + 5);
    }
    v.PopState();
    v.DrawFrame(trackX, top, trackX + 5, bottom, 23, 0);
    v.DrawFrame(thumbX, thumbTop, thumbX + 31, thumbTop + 13, focused ? 6 : 4, 0);
}
