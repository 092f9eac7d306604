/*
 * Keeps an ordered list of text and icon runs and draws the part of it that the two scroll offsets
 * bring into a framed box. AddText and AddIcon append through AddRun, which grows contentHeight,
 * and then call UpdateBars, which decides from the content size which bars show and works out
 * viewHeight and viewWidth. The arrow keys move the offsets within those sizes, and Draw subtracts
 * the offsets from each run's position. lineHeight has to be set after Clear and before the first
 * run, because the height is added up as runs arrive.
 */
#include "ui/controls/text_view.h"

#include <algorithm>

#include "graphics/resource_facade.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"

namespace {
constexpr int16_t kBarSize = 19;
constexpr uint8_t kLineFeed = 10;
}  // namespace

// Both bars lie 2 pixels inside the frame: with right at 100, the vertical one covers columns 80
// to 98. Clear comes last because it calls UpdateBars, which works on the bars created here.
tTextView::tTextView(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag_)
    : tValueControl(placement, view), labelFlag(labelFlag_)
{
    verticalBar = tSharedRef<tScrollBar>::New(
        tPlacement{static_cast<int16_t>(right - 2 - kBarSize + 1), static_cast<int16_t>(top + 2), kBarSize,
                   static_cast<int16_t>(std::max(height - 4, 1))},
        view, 1);
    horizontalBar = tSharedRef<tScrollBar>::New(
        tPlacement{static_cast<int16_t>(left + 2), static_cast<int16_t>(bottom - 2 - kBarSize + 1),
                   static_cast<int16_t>(std::max(width - 4, 1)), kBarSize},
        view, 0);
    for (tScrollBar* bar : {verticalBar.Get(), horizontalBar.Get()}) {
        if (bar == nullptr) continue;
        bar->SetRange(0, 0);
        bar->SetVisible(0, 0);
        bar->visible = 0;
    }
    Clear();
}

// Besides dropping the content this resets what shapes it: long lines instead of wrapping, the
// default font and a lineHeight of 0. A caller that wants other settings has to make them again
// before adding runs.
void tTextView::Clear()
{
    runs.clear();
    verticalOffset = horizontalOffset = 0;
    contentWidth = contentHeight = 0;
    lineHeight = 0;
    textFont = kControlDefaultFont;
    verticalScroll = 1;
    singleLine = 1;
    downRepeats = upRepeats = 0;
    acceleration = 1;
    UpdateBars();
}

// With a label the box starts labelHeight + 6 rows below the control's top; without one it takes
// the whole control.
int16_t tTextView::BoxTop() const
{
    return static_cast<int16_t>(labelFlag ? top + labelHeight + 6 : top);
}

void tTextView::AddRun(tTextRun run)
{
    // A run opens a new line only when it is the first one or the run before it ended its line.
    // With lineHeight 14, three runs of which only the first has a break make two lines, 28
    // pixels. The cap keeps the sum within int16_t.
    if (runs.empty() || runs.back().lineBreakAfter)
        contentHeight = static_cast<int16_t>(std::min<int32_t>(contentHeight + lineHeight, INT16_MAX));
    runs.push_back(std::move(run));
}

void tTextView::AddText(const tString& text, uint8_t lineBreakAfter, int16_t indent)
{
    if (singleLine) {
        tTextSize size;
        // A text that cannot be measured is still added, but counts only its indent and the margin
        // towards the width.
        if (MeasureText(textFont, text, size) != 0) size = tTextSize{};
        // Widths of runs on one line are not summed: each run is placed by its own indent, so the
        // widest end decides.
        contentWidth = static_cast<int16_t>(std::max<int32_t>(contentWidth, size.width + indent + 10));
        AddRun(tTextRun{textFont, indent, lineBreakAfter, 1, text, 0, 0});
    } else {
        // A control 200 wide with no indent wraps at 200 - 11 - 19 = 170. The bar's strip is left
        // free even while the bar is hidden, so the text need not be wrapped again when it
        // appears.
        const int32_t wrapWidth = width - indent - 11 - (verticalScroll ? kBarSize : 0);
        tString wrapped;
        tTextSize size;
        if (WrapText(textFont, text, std::max(wrapWidth, 1), wrapped, size) != 0) wrapped = text;
        int32_t start = 0;
        for (;;) {
            const int32_t lf = wrapped.Find(tWideChar{0, kLineFeed}, start);
            const int32_t lfPage1 = wrapped.Find(tWideChar{1, kLineFeed}, start);
            // A line feed can be stored on page 0 or page 1; the nearer one ends the line, and a
            // negative result means neither is left.
            const int32_t end = lf < 0 ? lfPage1 : (lfPage1 < 0 ? lf : std::min(lf, lfPage1));
            if (end < 0) break;
            AddRun(tTextRun{textFont, indent, 1, 1, wrapped.Mid(start, end - 1), 0, 0});
            start = end + 1;
        }
        // Only the last piece takes the caller's lineBreakAfter, so the next run can continue on
        // its line.
        AddRun(tTextRun{textFont, indent, lineBreakAfter, 1, wrapped.Mid(start, wrapped.Length() - 1), 0, 0});
    }
    UpdateBars();
}

// An icon adds at most one lineHeight to the content, whatever its own height, and widens it only
// in single-line mode.
void tTextView::AddIcon(int32_t bitmapSet, int32_t icon, int16_t indent, uint8_t lineBreakAfter)
{
    if (singleLine) {
        int16_t w = 0, h = 0;
        if (GetBitmapSlotSize(bitmapSet, icon, w, h) != 0) w = 0;
        contentWidth = static_cast<int16_t>(std::max<int32_t>(contentWidth, w + indent + 10));
    }
    AddRun(tTextRun{textFont, indent, lineBreakAfter, 0, tString(), bitmapSet, icon});
    UpdateBars();
}

// Texts already added keep their wrapping; the new wrap width applies to later ones.
void tTextView::SetVerticalScroll(uint8_t on)
{
    verticalScroll = on ? 1 : 0;
    if (!on && verticalBar.Get() != nullptr) verticalBar->visible = 0;
    UpdateBars();
}

// Decides how later texts are added; runs already in the list are neither wrapped nor joined
// again.
void tTextView::SetSingleLine(uint8_t on)
{
    singleLine = on ? 1 : 0;
    if (!on && horizontalBar.Get() != nullptr) horizontalBar->visible = 0;
    UpdateBars();
}

// The offset is stored unclamped, so the caller keeps it between 0 and contentHeight - viewHeight.
void tTextView::SetScrollOffset(int16_t offset)
{
    verticalOffset = offset;
    UpdateBars();
}

void tTextView::ScrollToTop()
{
    verticalOffset = horizontalOffset = 0;
    UpdateBars();
}

// With vertical scrolling on, the text ends at the vertical bar's left edge whether the bar shows
// or not, which matches the strip AddText leaves free. While the bar shows, its bottom follows
// viewHeight and so keeps the text off the horizontal bar.
tRect tTextView::TextRect() const
{
    const int16_t barLeft = verticalBar.Get() != nullptr ? verticalBar->left : right;
    const int16_t barRight = verticalBar.Get() != nullptr ? verticalBar->right : right;
    const int16_t barBottom = verticalBar.Get() != nullptr ? verticalBar->bottom : bottom;
    return MakeRect(static_cast<int16_t>(left + 2), static_cast<int16_t>(BoxTop() + 2),
                    verticalScroll ? static_cast<int16_t>(barLeft - 1) : barRight, barBottom);
}

// One bar takes room from the content and can make the other necessary. Without a label, a control
// of 204 by 104 has room for 200 by 100. Single-line content of 190 by 110 needs the vertical bar,
// which leaves 181 columns, so the horizontal bar is needed too and the view becomes 181 by 81.
void tTextView::UpdateBars()
{
    int32_t h = labelFlag ? height - labelHeight - 10 : height - 4;
    const int32_t fullWidth = width - 4;
    bool verticalShown = false;
    if (contentWidth > fullWidth) {
        h -= kBarSize;
        verticalShown = verticalScroll && contentHeight > h;
    } else {
        verticalShown = verticalScroll && contentHeight > h;
        if (contentWidth > fullWidth - kBarSize && verticalShown) {
            h -= kBarSize;
        }
    }
    // Asked again because h may just have lost the horizontal bar's rows.
    verticalShown = verticalScroll && contentHeight > h;
    const bool horizontalShown =
        singleLine && contentWidth > fullWidth - (verticalShown ? kBarSize : 0);
    viewHeight = static_cast<int16_t>(std::max(h, 0));
    viewWidth = static_cast<int16_t>(std::max(fullWidth - (verticalShown ? kBarSize : 0), 0));

    if (tScrollBar* bar = verticalBar.Get()) {
        bar->visible = verticalShown ? 1 : 0;
        if (verticalShown) {
            const int16_t barTop = static_cast<int16_t>(BoxTop() + 2);
            // The length is at least 1, so the bar's bottom edge does not end up above its top.
            bar->SetBounds(tScreenPoint{static_cast<int16_t>(right - 2 - kBarSize + 1), barTop},
                           tScreenPoint{static_cast<int16_t>(right - 2),
                                        static_cast<int16_t>(barTop + std::max<int32_t>(viewHeight, 1) - 1)});
            bar->SetMinThumb(lineHeight);
            bar->SetRange(0, contentHeight);
            bar->SetVisible(verticalOffset, verticalOffset + viewHeight);
            bar->UpdateThumb();
        }
    }
    if (tScrollBar* bar = horizontalBar.Get()) {
        bar->visible = horizontalShown ? 1 : 0;
        if (horizontalShown) {
            bar->SetBounds(tScreenPoint{static_cast<int16_t>(left + 2), static_cast<int16_t>(bottom - 2 - kBarSize + 1)},
                           tScreenPoint{static_cast<int16_t>(left + 2 + std::max<int32_t>(viewWidth, 1) - 1),
                                        static_cast<int16_t>(bottom - 2)});
            bar->SetRange(0, contentWidth);
            bar->SetVisible(horizontalOffset, horizontalOffset + viewWidth);
            bar->UpdateThumb();
        }
    }
    // Without a bar the arrow keys have nothing to scroll and refuse every press.
    enterTogglesEdit = (verticalShown || horizontalShown) ? 1 : 0;
}

// The first 12 presses move one line each. The 13th raises the factor to 2 and sets the count back
// to 8, so every fifth press after that raises it again, up to 7. Both directions share the
// factor, and releasing either key resets it.
int32_t tTextView::Accelerate(uint16_t& repeats)
{
    if (repeats < 12) {
        ++repeats;
    } else {
        if (acceleration < 7) ++acceleration;
        repeats = 8;
    }
    return lineHeight * acceleration;
}

// True means the text could not move. With content 110, view 81 and lines of 14, presses go to 14,
// 28 and then 29, the last offset that still fills the view; the next press is refused.
bool tTextView::EditKeyDown(uint8_t pressed)
{
    if (!pressed) {
        downRepeats = 0;
        acceleration = 1;
        return false;
    }
    if (verticalBar.Get() == nullptr || !verticalBar->visible) return true;
    const int32_t step = Accelerate(downRepeats);
    const int32_t bottomOffset = contentHeight - viewHeight;
    if (verticalOffset + step + viewHeight < contentHeight)
        verticalOffset = static_cast<int16_t>(verticalOffset + step);
    else if (verticalOffset == bottomOffset)
        return true;
    else
        verticalOffset = static_cast<int16_t>(bottomOffset);
    UpdateBars();
    return false;
}

// Going back up from the bottom offset 29 with lines of 14, the first press only drops the
// remainder 1 to reach 28; then come 14 and 0.
bool tTextView::EditKeyUp(uint8_t pressed)
{
    if (!pressed) {
        upRepeats = 0;
        acceleration = 1;
        return false;
    }
    if (verticalBar.Get() == nullptr || !verticalBar->visible) return true;
    const int32_t step = Accelerate(upRepeats);
    const int32_t bottomOffset = contentHeight - viewHeight;
    if (step < verticalOffset) {
        // From the bottom, a part line first brings the lines back in step
        // (a zero line height has no lines to align).
        const int32_t remainder = lineHeight > 0 ? bottomOffset % lineHeight : 0;
        if (verticalOffset == bottomOffset && remainder != 0)
            verticalOffset = static_cast<int16_t>(verticalOffset - remainder);
        else
            verticalOffset = static_cast<int16_t>(verticalOffset - step);
    } else if (verticalOffset != 0) {
        verticalOffset = 0;
    } else {
        return true;
    }
    UpdateBars();
    return false;
}

// Moves 3 pixels a press without acceleration and stops where the view's right edge meets the
// content's.
bool tTextView::EditKeyRight(uint8_t pressed)
{
    if (!pressed) return false;
    if (horizontalBar.Get() == nullptr || !horizontalBar->visible) return true;
    const int32_t end = contentWidth - viewWidth;
    if (horizontalOffset + 3 + viewWidth < contentWidth)
        horizontalOffset = static_cast<int16_t>(horizontalOffset + 3);
    else if (horizontalOffset == end)
        return true;
    else
        horizontalOffset = static_cast<int16_t>(end);
    UpdateBars();
    return false;
}

bool tTextView::EditKeyLeft(uint8_t pressed)
{
    if (!pressed) return false;
    if (horizontalBar.Get() == nullptr || !horizontalBar->visible || horizontalOffset == 0) return true;
    horizontalOffset = static_cast<int16_t>(horizontalOffset - 3);
    // Snaps the last few pixels to the edge: from 7 the offset becomes 4, but from 6 it becomes 0.
    if (horizontalOffset < 4) horizontalOffset = 0;
    UpdateBars();
    return false;
}

void tTextView::SetEditMode(uint8_t on)
{
    inEdit = on ? 1 : 0;
    if (verticalBar.Get() != nullptr) verticalBar->thumbHighlighted = inEdit;
    if (horizontalBar.Get() != nullptr) horizontalBar->thumbHighlighted = inEdit;
}

// The offsets stay where the keys left them.
void tTextView::LeaveEditMode()
{
    SetEditMode(0);
}

void tTextView::Draw(uint8_t active)
{
    if (!visible || view.Get() == nullptr) return;
    tView& v = *view;
    const int16_t boxTop = BoxTop();
    v.PushState();
    if (labelFlag) {
        const int32_t flags = 0x800 | PrepareLabel(v, left, top, right, static_cast<int16_t>(boxTop - 1), active);
        v.SetFont(font);
        v.DrawText(left + 3, top + 3, label, flags, 0);
    }
    v.SetColorFromScheme(kColorBackground, 5);
    v.DrawFrame(left, boxTop, right, bottom, 8, 0);
    v.SetColorFromScheme(kColorBackground, 6);
    // The inner state holds the text clip, so popping it lets the bars draw outside the text area.
    v.PushState();
    v.SetClipRect(TextRect());
    // y counts in unscrolled content; the offset is taken off only when drawing, and runs without
    // a break share the same y.
    int32_t y = boxTop + 2;
    for (const tTextRun& run : runs) {
        const int32_t x = left + run.x - horizontalOffset + 5;
        const int32_t ry = y - verticalOffset + 3;
        if (run.isText) {
            v.SetFont(run.font);
            v.DrawText(x, ry, run.text, 0x800, 0);
        } else {
            v.SetBitmapSet(run.bitmapSet);
            v.DrawIcon(x, ry, run.icon, false, false);
        }
        if (run.lineBreakAfter) y += lineHeight;
        // Runs below the view draw nothing.
        if (y - verticalOffset > bottom) break;
    }
    v.SetBitmapSet(0);
    v.PopState();
    tScrollBar* vb = verticalBar.Get();
    tScrollBar* hb = horizontalBar.Get();
    for (tScrollBar* bar : {vb, hb}) {
        if (bar == nullptr || !bar->visible) continue;
        v.PushState();
        v.SetClipRect(MakeRect(bar->left, bar->top, bar->right, bar->bottom));
        bar->Draw(active);
        v.PopState();
    }
    // With both bars shown, neither covers the corner where they meet, so it gets a frame of its
    // own.
    if (vb != nullptr && hb != nullptr && vb->visible && hb->visible)
        v.DrawFrame(vb->left, hb->top, vb->right, hb->bottom, 0, 0);
    v.PopState();
}
