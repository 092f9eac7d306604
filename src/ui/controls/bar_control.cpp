/*
 * Draws a numeric value as a bar filled by percentage or as a meter of stepped levels. The setters
 * only keep limits, value and thresholds consistent, and nothing appears until a draw call. For
 * the bar, SetValue turns the value into a percentage, and Draw lays out label, frame and inner
 * area before painting one of three styles. The inner area is shared state: the length and fill
 * helpers read it, so they are valid only after Draw has set it. The level meter works on whole
 * levels and needs no percentage.
 */
#include "ui/controls/bar_control.h"

#include <algorithm>

#include "graphics/text_draw.h"
#include "graphics/view.h"

namespace {

constexpr int16_t kScreenRight = 639;
constexpr int16_t kScreenBottom = 479;
constexpr int32_t kFillRegister = 5;

// A rectangle wholly off the screen comes out inverted: left 650 and right 700 become 650 and 639.
// FillPart tests for that before drawing.
tRect ClipToScreen(tRect r)
{
    r.left = std::max<int16_t>(r.left, 0);
    r.top = std::max<int16_t>(r.top, 0);
    r.right = std::min(r.right, kScreenRight);
    r.bottom = std::min(r.bottom, kScreenBottom);
    return r;
}

}  // namespace

tBarControl::tBarControl(tPlacement placement, const tSharedRef<tView>& view)
    : tControl(placement, view), unit("%")
{
}

// Keeps the minimum below the maximum, so the order of calls matters: to move 0..100 to 200..300,
// set the maximum first, or the minimum is held at 99. The fill is recomputed only by SetValue, so
// set the value again after changing limits.
void tBarControl::SetMinimum(int32_t v)
{
    minimum = v < maximum ? v : maximum - 1;
}

// The mirror case: to move a range down, set the minimum first.
void tBarControl::SetMaximum(int32_t v)
{
    maximum = v > minimum ? v : minimum + 1;
}

void tBarControl::SetValue(int32_t v)
{
    // std::clamp needs ordered bounds, and the limits can also be set directly, hence the min and
    // max.
    value = std::clamp(v, std::min(minimum, maximum), std::max(minimum, maximum));
    // Subtracting as double avoids integer overflow for far-apart limits. The percentage is cut,
    // not rounded: 2 in 0..3 gives 66.
    const double span = static_cast<double>(maximum) - minimum;
    // Limits set directly to one value leave nothing to divide by: empty.
    fill = span > 0 ? static_cast<int16_t>((static_cast<double>(value) - minimum) / span * 100.0) : 0;
}

// Holds the low threshold below the high one: with high at 80, asking for a low of 90 gives 79.
// Other values of which are ignored.
void tBarControl::SetThreshold(int32_t which, int16_t percent)
{
    if (which == 0)
        lowThreshold = percent < highThreshold ? percent : static_cast<int16_t>(highThreshold - 1);
    else if (which == 1)
        highThreshold = percent > lowThreshold ? percent : static_cast<int16_t>(lowThreshold + 1);
}

// A threshold belongs to the zone below it. With thresholds 30 and 70 and both zones on, 30 has
// the bar colour, 31 to 70 the middle and 71 the high one.
int32_t tBarControl::ZoneColour(int32_t p) const
{
    if (highZone && p > highThreshold) return kHighZoneColour;
    if (middleZone && p > lowThreshold && p <= highThreshold) return kMiddleZoneColour;
    return barColour;
}

void tBarControl::DrawAt(uint8_t active, tScreenPoint point)
{
    // Corners are inclusive: a width of 100 at x = 10 ends at 109.
    const tScreenPoint corner{static_cast<int16_t>(point.x + width - 1), static_cast<int16_t>(point.y + height - 1)};
    if (view.Get() != nullptr) view->SetClipRect(MakeRect(point, corner));
    SetBounds(point, corner);
    Draw(active);
}

int32_t tBarControl::Length() const
{
    return direction == kRight ? bar.right - bar.left + 1 : bar.bottom - bar.top + 1;
}

// from and to are pixel offsets from the bar's empty end, with to excluded; inset narrows the part
// across the bar. For kUp with the bottom at 100, 0 to 10 covers rows 91 to 100.
void tBarControl::FillPart(int32_t from, int32_t to, int32_t inset, int32_t colour)
{
    if (to <= from) return;
    tRect r = bar;
    switch (direction) {
    case kUp:
        r = MakeRect(static_cast<int16_t>(bar.left + inset), static_cast<int16_t>(bar.bottom - to + 1),
                     static_cast<int16_t>(bar.right - inset), static_cast<int16_t>(bar.bottom - from));
        break;
    case kDown:
        r = MakeRect(static_cast<int16_t>(bar.left + inset), static_cast<int16_t>(bar.top + from),
                     static_cast<int16_t>(bar.right - inset), static_cast<int16_t>(bar.top + to - 1));
        break;
    default:
        r = MakeRect(static_cast<int16_t>(bar.left + from), static_cast<int16_t>(bar.top + inset),
                     static_cast<int16_t>(bar.left + to - 1), static_cast<int16_t>(bar.bottom - inset));
        break;
    }
    r = ClipToScreen(r);
    if (r.right < r.left || r.bottom < r.top) return;
    view->SetColorFromScheme(kFillRegister, colour);
    DrawFrameRect(*view, r, 0, 0);
}

void tBarControl::DrawValueText(int32_t x, int32_t y)
{
    tString text(value);
    text.Append(unit);
    view->SetFont(font);
    view->SetColorFromScheme(kColorText, 7);
    view->SetColorFromScheme(kColorTextOutline, 8);
    view->DrawText(x, y, text, 0x601, 0);
}

void tBarControl::Draw(uint8_t)
{
    if (!visible || view.Get() == nullptr) return;
    tView& v = *view;
    labelSpace = 0;
    if (!label.IsEmpty()) {
        v.SetColorFromScheme(kColorTextOutline, 6);
        v.SetFont(font);
        // A label wider than the control widens it for good, since width and right are fields.
        if (labelWidth > width) {
            width = labelWidth;
            right = static_cast<int16_t>(left + width - 1);
        }
        if (verticalLabel)
            v.DrawText(left + width - width / 2 - 1, bottom, label, enabled ? 0x501 : 0x521, 0);
        else
            v.DrawText(left + width / 2, top, label, enabled ? 0xC01 : 0xC21, 0);
        labelSpace = static_cast<int16_t>(labelHeight + 3);
    }
    tRect frame = verticalLabel ? MakeRect(left, top, right, static_cast<int16_t>(bottom - labelSpace))
                                : MakeRect(left, static_cast<int16_t>(top + labelSpace), right, bottom);
    frame = ClipToScreen(frame);
    v.SetColorFromScheme(kFillRegister, 6);
    v.DrawFrame(frame.left + 2, frame.top + 2, frame.right - 2, frame.bottom - 2, 4, 0);

    bar = MakeRect(static_cast<int16_t>(frame.left + 7), static_cast<int16_t>(frame.top + 7),
                   static_cast<int16_t>(frame.right - 7), static_cast<int16_t>(frame.bottom - 7));
    v.SetColorFromScheme(kFillRegister, backgroundColour);
    v.DrawFrame(bar.left, bar.top, bar.right, std::max<int32_t>(bar.bottom, bar.top + 3), 8, 0);
    bar.left = static_cast<int16_t>(bar.left + 2);
    bar.top = static_cast<int16_t>(bar.top + 2);
    bar.right = static_cast<int16_t>(bar.right - 2);
    bar.bottom = static_cast<int16_t>(bar.bottom - 2);
    // A control too small for its borders collapses to a line one pixel thick, so the length is at
    // least 1.
    if (bar.top > bar.bottom) bar.top = bar.bottom = static_cast<int16_t>((bar.top + bar.bottom) / 2);
    if (bar.left > bar.right) bar.left = bar.right = static_cast<int16_t>((bar.left + bar.right) / 2);

    const int32_t length = Length();
    const int32_t p = std::max<int32_t>(fill, 0);
    // Percent to pixels, rounded down: 37 of a length of 200 gives 74.
    const int32_t filled = p > 100 ? length : p * length / 100;
    const bool withText = showValue && !label.IsEmpty();
    const int32_t cx = (bar.left + bar.right) / 2;
    const int32_t cy = (bar.top + bar.bottom) / 2;
    // A negative fill leaves the bar empty, with only frame and background.
    if (fill >= 0) {
        if (style == kSegments) {
            const int32_t count = std::max<int32_t>(segmentCount, 1);
            // Segments follow the bar's length in every direction.
            const int32_t size = std::max<int32_t>((length - 3 * count + 3) / count, 1);
            // Each segment takes its size plus a gap of 3. For length 200 and 10 segments the size
            // is 17 and the pitch 20, so 74 filled pixels light 3 segments, at offsets 3, 23 and
            // 43. Each is coloured by the percentage at its own start.
            const int32_t lit = filled / (size + 3);
            for (int32_t i = 0, at = 3; i < lit && i < count; ++i, at += size + 3)
                FillPart(at, std::min(at + size, length), 3, ZoneColour(length > 0 ? at * 100 / length : 0));
        } else if (style == kMarker) {
            const int32_t e = withText ? labelHeight + 6 : 10;
            // The marker's own length e is taken off its travel, so at 100 percent it ends flush
            // with the bar. For length 200 and e = 10, 50 percent puts it at 95.
            const int32_t g = p > 100 ? length - e : p * (length - e) / 100;
            v.SetColorFromScheme(kFillRegister, barColour);
            for (int32_t k = 1; k <= 10; ++k) {
                // Ten ticks split the bar into eleven parts, leaving the ends unmarked.
                const int32_t at = k * length / 11;
                if (direction == kRight) {
                    v.DrawFrame(bar.left + at, bar.top + 1, bar.left + at, bar.top + 6, 0, 0);
                    v.DrawFrame(bar.left + at, bar.bottom - 6, bar.left + at, bar.bottom - 1, 0, 0);
                } else {
                    const int32_t y = direction == kUp ? bar.bottom - at : bar.top + at;
                    v.DrawFrame(bar.left + 1, y, bar.left + 6, y, 0, 0);
                    v.DrawFrame(bar.right - 6, y, bar.right - 1, y, 0, 0);
                }
            }
            v.SetColorFromScheme(kFillRegister, ZoneColour(p));
            tRect marker = direction == kRight
                               ? MakeRect(static_cast<int16_t>(bar.left + g), bar.top,
                                          static_cast<int16_t>(bar.left + g + e - 1), bar.bottom)
                           : direction == kUp ? MakeRect(bar.left, static_cast<int16_t>(bar.bottom - g - e + 1),
                                                         bar.right, static_cast<int16_t>(bar.bottom - g))
                                              : MakeRect(bar.left, static_cast<int16_t>(bar.top + g), bar.right,
                                                         static_cast<int16_t>(bar.top + g + e - 1));
            marker = ClipToScreen(marker);
            DrawFrameRect(v, marker, 4, 0);
            if (withText)
                DrawValueText((marker.left + marker.right) / 2, (marker.top + marker.bottom) / 2);
        } else {
            const int32_t w = lowThreshold * length / 100;
            const int32_t h = length * highThreshold / 100;
            // plainEnd is where the bar colour stops and a zone takes over. With length 200,
            // thresholds 30 and 70 and a fill of 90, the bar colour covers 0 to 60, the middle 60
            // to 140 and the high zone 140 to 180.
            int32_t plainEnd = filled;
            if (highZone && p > highThreshold) FillPart(h, filled, 0, kHighZoneColour);
            if (middleZone && p > lowThreshold) {
                const int32_t end = (highZone && p > highThreshold) ? std::min(filled, h) : filled;
                FillPart(w, end, 0, kMiddleZoneColour);
                plainEnd = w;
            } else if (highZone && p > highThreshold) {
                plainEnd = h;
            }
            FillPart(0, std::min(plainEnd, filled), 0, barColour);
        }
    }
    if (style != kMarker && withText) DrawValueText(cx, cy);
    v.SetColorFromScheme(kFillRegister, 6);
    v.SetColorFromScheme(kColorTextOutline, 8);
}

// ---- tLevelMeter -----------------------------------------------------------

tLevelMeter::tLevelMeter(tPlacement placement, const tSharedRef<tView>& view) : tControl(placement, view)
{
    SetRange(0, 10);
}

// Resets both zone limits to thirds of the new range, rounded down: 0..10 gives 3 and 6, so levels
// 1 to 3, 4 to 6 and 7 to 10 differ in colour. The old value is pulled into the new range.
void tLevelMeter::SetRange(int32_t minimum_, int32_t maximum_)
{
    minimum = minimum_;
    maximum = maximum_ > minimum_ ? maximum_ : minimum_ + 1;
    zone1 = minimum + (maximum - minimum) / 3;
    zone2 = minimum + 2 * (maximum - minimum) / 3;
    value = std::clamp(value, minimum, maximum);
}

void tLevelMeter::SetValue(int32_t v)
{
    value = std::clamp(v, minimum, maximum);
}

void tLevelMeter::Draw(uint8_t)
{
    if (!visible || view.Get() == nullptr) return;
    tView& v = *view;
    const int32_t span = std::max(maximum - minimum, 1);
    const int32_t steps = maximum - minimum;
    // Lights one step for each level up to the value: 4 in 0..10 draws four.
    for (int32_t i = 0; i < steps && minimum + i < value; ++i) {
        const int32_t level = minimum + i + 1;
        const int32_t colour = zoneColours[level <= zone1 ? 0 : (level <= zone2 ? 1 : 2)];
        const int32_t x1 = left + i * width / span;
        // Ending 2 before the next step's start leaves a gap of one pixel: with width 100, step 3
        // covers 30 to 38 and step 4 starts at 40.
        const int32_t x2 = left + (i + 1) * width / span - 2;
        // The wedge grows in height with the level; the stack keeps it.
        const int32_t y1 = wedge ? bottom - (i + 1) * height / span + 1 : top;
        v.SetColorFromScheme(kFillRegister, colour);
        v.DrawFrame(x1, y1, std::max(x1, x2), bottom, 0, 0);
    }
}
