/*
 * Turns a numeric range and a window inside it into thumb edges in pixels, and paints the bar from
 * them. The setters store their values and then run UpdateThumb; Draw only reads the resulting
 * thumbStart, thumbEnd and thumbHidden. The edges also depend on the bar's width or height, so
 * bounds have to be changed before a setter is called, not after it. StepHorizontalScroll moves a
 * list's own pixel offset and the bar's window together.
 */
#include "ui/controls/scroll_bar.h"

#include <algorithm>

#include "graphics/view.h"

namespace {

constexpr int32_t kStyleTrack = 13;
constexpr int32_t kStyleButton = 15;
constexpr int32_t kStyleThumbHighlighted = 16;
constexpr int32_t kIconArrowUp = 20;
constexpr int32_t kIconArrowDown = 21;
constexpr int32_t kIconArrowRight = 22;
constexpr int32_t kIconArrowLeft = 23;

}  // namespace

tScrollBar::tScrollBar(tPlacement placement, const tSharedRef<tView>& view, uint8_t isVertical)
    : tControl(placement, view), vertical(isVertical)
{
    UpdateThumb();
}

void tScrollBar::SetRange(int32_t a, int32_t b)
{
    minimum = std::min(a, b);
    maximum = std::max(a, b);
    UpdateThumb();
}

void tScrollBar::SetMinThumb(int16_t n)
{
    minThumb = n > 0 ? n : int16_t{1};
    UpdateThumb();
}

void tScrollBar::SetVisible(int32_t first, int32_t last)
{
    // In the range 0 to 100 a window of -5 to 15 slides to 0 to 20, and one of 90 to 110 slides to
    // 80 to 100. A window longer than the range is cut to it.
    if (first < minimum) {
        last += minimum - first;
        first = minimum;
    }
    if (last > maximum) {
        first = std::max(minimum, first - (last - maximum));
        last = maximum;
    }
    firstVisible = first;
    lastVisible = std::max(first, last);
    UpdateThumb();
}

void tScrollBar::UpdateThumb()
{
    thumbHidden = 0;
    const int32_t track = (vertical != 0 ? height : width) - 2 * arrowSize;
    const int32_t L = track - 1;
    if (L <= minThumb) {
        thumbHidden = 1;
        thumbStart = thumbEnd = 0;
        return;
    }
    int64_t start = 0;
    int64_t end = 0;
    if (maximum > minimum) {
        // 64-bit products: ranges of pixel heights of long lists overflow 32 bits.
        const int64_t n = int64_t{maximum} - minimum + 1;
        // A vertical bar 139 high with arrows of 19 has L = 100; showing 0 to 99 of the range 0 to
        // 999 gives the edges 0 and 10.
        start = int64_t{firstVisible} * L / n;
        end = (int64_t{lastVisible} + 1) * L / n;
    }
    // A thumb that is too short grows by half the lack at each end, then slides back inside the
    // track. With minThumb 20 the edges 0 and 10 become -5 and 15, then 0 and 20. If sliding
    // cannot make it fit, it is hidden.
    if (end - start < minThumb) {
        const int64_t d = minThumb - (end - start);
        end += d >> 1;
        start -= (d + 1) >> 1;
        if (start < 0) {
            if (end < L + start) {
                end -= start;
                start = 0;
            } else {
                thumbHidden = 1;
                end = L;
            }
        }
        if (end > L) {
            if (start > L - end) {
                start += L - end;
                end = L;
            } else {
                thumbHidden = 1;
                start = 0;
            }
        }
    }
    thumbStart = static_cast<int16_t>(std::clamp<int64_t>(start, INT16_MIN, INT16_MAX));
    thumbEnd = static_cast<int16_t>(std::clamp<int64_t>(end, INT16_MIN, INT16_MAX));
}

bool StepHorizontalScroll(tScrollBar& bar, int16_t& offset, int32_t widest, int32_t direction)
{
    constexpr int32_t kKeyScrollStep = 20;
    const int32_t b = bar.width;
    if (direction > 0) {
        // With widest 300 and a bar 200 wide, offset 70 goes to 90, then to 100 rather than 110,
        // and the next step returns true.
        if (offset + kKeyScrollStep + b <= widest) {
            offset = ClampCoordinate(offset + kKeyScrollStep);
        } else if (widest - b > offset) {
            offset = ClampCoordinate(widest - b);
        } else {
            return true;
        }
    } else {
        if (offset <= 0) return true;
        offset = ClampCoordinate(std::max(0, offset - kKeyScrollStep));
    }
    bar.SetVisible(offset, offset + b);
    return false;
}

void tScrollBar::Draw(uint8_t /*active*/)
{
    if (visible == 0 || !view) return;
    if (thumbHidden != 0 && drawWhenHidden == 0) return;
    tView& v = *view;
    const int32_t a = arrowSize;
    const int32_t thumbStyle = thumbHighlighted != 0 ? kStyleThumbHighlighted : kStyleButton;
    v.SetFillPattern(0);
    if (vertical != 0) {
        v.DrawFrame(left, top + a, right, bottom - a, kStyleTrack, 0);
        // The thumb edges count from the inner end of the first arrow button, hence the added a.
        // The thumb lies over the track, so it has to be drawn after it.
        if (thumbHidden == 0) v.DrawFrame(left, top + a + thumbStart, right, top + a + thumbEnd, thumbStyle, 0);
        v.DrawFrame(left, top, right, top + a - 1, kStyleButton, 0);
        v.DrawIcon(left + width / 2 - 5, top + a / 2 - 3, kIconArrowUp, false, false);
        v.DrawFrame(left, bottom - a + 1, right, bottom, kStyleButton, 0);
        v.DrawIcon(left + width / 2 - 5, bottom - a / 2 - 2, kIconArrowDown, false, false);
    } else {
        v.DrawFrame(left + a, top, right - a, bottom, kStyleTrack, 0);
        if (thumbHidden == 0) v.DrawFrame(left + a + thumbStart, top, left + a + thumbEnd, bottom, thumbStyle, 0);
        v.DrawFrame(left, top, left + a - 1, bottom, kStyleButton, 0);
        v.DrawIcon(left + a / 2 - 3, top + height / 2 - 5, kIconArrowLeft, false, false);
        v.DrawFrame(right - a + 1, top, right, bottom, kStyleButton, 0);
        v.DrawIcon(right - a / 2 - 2, top + height / 2 - 5, kIconArrowRight, false, false);
    }
}
