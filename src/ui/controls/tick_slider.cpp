/*
 * Maps an integer between minimum and maximum to a thumb position on a track with evenly spaced
 * ticks. Layout turns the range, step and width into pixelsPerStep and the tick positions, and
 * PlaceThumb derives thumbX from those, so Layout has to come first when the range or step
 * changes. The edit keys change value by a step or jump to an end and then call PlaceThumb; Draw
 * only reads the results.
 */
#include "ui/controls/tick_slider.h"

#include "graphics/view.h"

tTickSlider::tTickSlider(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag_)
    : tValueControl(placement, view), labelFlag(labelFlag_)
{
    if (!labelFlag) {
        labelWidth = 0;
        labelHeight = 0;
    }
    Layout();
    PlaceThumb();
}

void tTickSlider::OnBoundsChanged()
{
    Layout();
}

void tTickSlider::SetValue(int16_t v)
{
    value = v;
    PlaceThumb();
}

void tTickSlider::SetStep(int16_t s)
{
    step = s;
    Layout();
    PlaceThumb();
}

void tTickSlider::SetRange(int16_t minimum_, int16_t maximum_)
{
    minimum = minimum_;
    maximum = maximum_;
    Layout();
    PlaceThumb();
}

void tTickSlider::Layout()
{
    // A step below 1 would never advance; a span shorter than the step, or a
    // track narrower than the thumb, leaves no ticks to space (n = 0).
    if (step < 1) step = 1;
    const int32_t span = maximum - minimum;
    const int32_t usable = width - thumbWidth;
    int32_t n = 0;
    int32_t pixels = 0;
    // Raises step until each one is at least a pixel wide. A range of 0 to 400 on 100 usable
    // pixels ends at step 4 with n = 100 and 1 pixel each. The raised step is kept, so the keys
    // move by it too.
    for (;;) {
        n = span / step;
        if (n <= 0) {
            n = 0;
            pixels = 0;
            break;
        }
        pixels = usable / n;
        if (pixels > 0) break;
        if (step == INT16_MAX) {
            n = 0;
            pixels = 0;
            break;
        }
        ++step;
    }
    pixelsPerStep = static_cast<int16_t>(pixels);
    int32_t spacing = pixels;
    // Ticks closer than 7 pixels are merged in pairs while their gaps are even in number: 100 gaps
    // of 1 pixel become 50 of 2, then 25 of 4, where it stops.
    while (n > 0 && n % 2 == 0 && spacing < 7) {
        spacing *= 2;
        n /= 2;
    }
    tickSpacing = static_cast<int16_t>(spacing);
    firstTickX = static_cast<int16_t>(left + ((width - 1) >> 1) - ((spacing * n) >> 1) - 2);
    lastTickX = static_cast<int16_t>(firstTickX + spacing * n);
}

void tTickSlider::PlaceThumb()
{
    int32_t x;
    if (tickSpacing > 0) {
        // With left 0, width 111, range 0 to 10 and the 11-pixel thumb, firstTickX is 3 and value
        // 5 gives 50 - 5 + 3 + 2 = 50, the middle of the track.
        x = (value - minimum) * pixelsPerStep / step - thumbWidth / 2 + firstTickX + 2;
    } else {
        const int32_t span = maximum - minimum;
        const int32_t offset = span != 0 ? (lastTickX - firstTickX) * (value - minimum) / span : 0;
        x = offset - thumbWidth / 2 + firstTickX;
    }
    thumbX = static_cast<int16_t>(x);
}

bool tTickSlider::EditKeyLeft(uint8_t pressed)
{
    if (!pressed) return false;
    // A press that would pass the minimum is refused, not shortened: at step 4, value 3 stays 3
    // above a minimum of 0.
    if (value < minimum + step) return true;
    value = static_cast<int16_t>(value - step);
    PlaceThumb();
    return false;
}

bool tTickSlider::EditKeyRight(uint8_t pressed)
{
    if (!pressed) return false;
    if (value + step > maximum) return true;
    value = static_cast<int16_t>(value + step);
    PlaceThumb();
    return false;
}

bool tTickSlider::EditKeyDown(uint8_t pressed)
{
    if (!pressed) return false;
    if (value == maximum) return true;
    value = maximum;
    PlaceThumb();
    return false;
}

bool tTickSlider::EditKeyUp(uint8_t pressed)
{
    if (!pressed) return false;
    if (value == minimum) return true;
    value = minimum;
    PlaceThumb();
    return false;
}

// Saves the value on leaving as well as on entering, so SetEditMode(0) keeps the edited value,
// while LeaveEditMode puts the saved one back.
void tTickSlider::SetEditMode(uint8_t on)
{
    inEdit = on ? 1 : 0;
    savedValue = value;
}

void tTickSlider::LeaveEditMode()
{
    inEdit = 0;
    value = savedValue;
    PlaceThumb();
}

void tTickSlider::Draw(uint8_t active)
{
    if (!visible || view.Get() == nullptr) return;
    tView& v = *view;
    const int32_t lineY = top + labelHeight + thumbHeight / 2 + 5;
    const int32_t thumb = (active && focused && inEdit) ? kActiveThumbIcon : kThumbIcon;
    if (labelFlag) {
        const int32_t offset = (width - labelWidth) / 2;
        const int32_t flags =
            PrepareLabel(v, static_cast<int16_t>(left + offset - 3), top,
                         static_cast<int16_t>(left + offset + labelWidth + 2),
                         static_cast<int16_t>(top + labelHeight + 5), active);
        if (lineY + 2 < bottom) {
            v.SetFont(font);
            v.DrawText(left + offset, top + 3, label, flags | 0x800, 0);
        }
    }
    if (lineY + 2 >= bottom) return;
    v.DrawFrame(left, lineY - 3, right, lineY + 2, 22, 0);
    v.DrawIcon(thumbX, top + labelHeight + 6, thumb, false, false);
    const int32_t tickY = bottom - 3;
    // Ticks still too dense to tell apart are reduced to the first, the middle and the last.
    if (tickSpacing < 7) {
        v.DrawIcon(firstTickX, tickY, kTickIcon, false, false);
        v.DrawIcon(firstTickX + (lastTickX - firstTickX) / 2, tickY, kTickIcon, false, false);
        v.DrawIcon(lastTickX, tickY, kTickIcon, false, false);
    } else {
        for (int32_t x = firstTickX; x <= lastTickX; x += tickSpacing) v.DrawIcon(x, tickY, kTickIcon, false, false);
    }
}
