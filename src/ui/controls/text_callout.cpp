#include "ui/controls/text_callout.h"

#include <algorithm>

#include "graphics/text_measure.h"
#include "graphics/view.h"

namespace {

constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;
constexpr int32_t kCalloutFrameStyle = 21;
constexpr int32_t kCalloutFont = 12;

// Frames box in the callout colours and draws the wrapped text inside it;
// font, when not negative, is selected after the frame.
void DrawCalloutBox(tView& view, const tClipRect& box, const tString& wrapped, int32_t font)
{
    view.SetClipRect(box);
    view.SetColorFromScheme(kColorPen, 12);
    view.SetColorFromScheme(kColorBackground, 11);
    view.SetColorFromScheme(kColorText, 12);
    view.DrawFrame(box.left, box.top, box.right, box.bottom, kCalloutFrameStyle, 0);
    if (font >= 0) view.SetFont(font);
    view.DrawText(box.left + 3, box.top + 3, wrapped, 0, 0);
    view.SetColorFromScheme(kColorText, 7);
    view.SetColorFromScheme(kColorBackground, 6);
}

// Wraps text in font to the callout width; the box size is the text's plus
// a 3-pixel margin all round. False when the text cannot be wrapped.
bool WrapCallout(tView& view, const tString& text, int32_t font, tString& wrapped, int32_t& boxWidth,
                 int32_t& boxHeight)
{
    view.SetFont(font);
    tTextSize size;
    if (WrapText(font, text, kCalloutWrapWidth, wrapped, size) != 0) return false;
    boxWidth = size.width + 6;
    boxHeight = size.height + 6;
    return true;
}

tClipRect BoxAt(int32_t left, int32_t top, int32_t width, int32_t height)
{
    return tClipRect{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(left + width - 1),
                     static_cast<int16_t>(top + height - 1)};
}

// The box beside rect (see DrawTextCallout), with room for a row of row
// pixels below the text; false when it does not fit.
bool PlaceBesideRect(tView& view, const tString& text, const tClipRect& rect, int32_t font, tScreenPoint* corner,
                     tScreenPoint row = {}, tScreenPoint* rowCorner = nullptr, int32_t clearAbove = 0)
{
    if (rect.left < 0 || rect.left > rect.right || rect.right >= kScreenWidth) return false;
    if (rect.top < 0 || rect.top > rect.bottom || rect.bottom >= kScreenHeight) return false;
    if (text.IsEmpty()) return true;
    tScreenPoint viewSize;
    if (view.GetSize(viewSize) == 2) return false;

    tString wrapped;
    int32_t boxWidth = 0;
    int32_t boxHeight = 0;
    if (!WrapCallout(view, text, font, wrapped, boxWidth, boxHeight)) return false;
    const int32_t rowTop = boxHeight - 1;
    if (row.x > 0 && row.y > 0) {
        boxWidth = std::max(boxWidth, row.x + 6);
        boxHeight += row.y + 2;
    }

    int32_t boxLeft = rect.right + 1;
    if (boxLeft + boxWidth - 1 >= viewSize.x) boxLeft = viewSize.x - boxWidth;
    if (boxLeft < 0) return false;
    int32_t boxTop = rect.top - boxHeight;
    if (boxTop < std::max(clearAbove, 0)) boxTop = rect.bottom + 1;
    if (boxTop + boxHeight - 1 >= viewSize.y) return false;

    DrawCalloutBox(view, BoxAt(boxLeft, boxTop, boxWidth, boxHeight), wrapped, -1);
    if (corner != nullptr) *corner = tScreenPoint{static_cast<int16_t>(boxLeft), static_cast<int16_t>(boxTop)};
    if (rowCorner != nullptr) {
        *rowCorner = tScreenPoint{static_cast<int16_t>(boxLeft + 3), static_cast<int16_t>(boxTop + rowTop)};
    }
    return true;
}


}  // namespace

bool DrawTextCallout(tView& view, const tString& text, const tClipRect& rect, int32_t font, int32_t clearAbove)
{
    return PlaceBesideRect(view, text, rect, font, nullptr, {}, nullptr, clearAbove);
}

bool DrawTextCalloutAt(tView& view, const tString& text, const tClipRect& rect, tScreenPoint& corner)
{
    return PlaceBesideRect(view, text, rect, kCalloutFont, &corner);
}

bool DrawTextCalloutWithRow(tView& view, const tString& text, const tClipRect& rect, tScreenPoint row,
                            tScreenPoint& rowCorner)
{
    return PlaceBesideRect(view, text, rect, kCalloutFont, nullptr, row, &rowCorner);
}

bool DrawCenteredTextCallout(tView& view, const tString& text, tScreenPoint point)
{
    if (text.IsEmpty()) return true;
    tScreenPoint viewSize;
    if (view.GetSize(viewSize) == 2) return false;
    tString wrapped;
    int32_t boxWidth = 0;
    int32_t boxHeight = 0;
    if (!WrapCallout(view, text, kCalloutFont, wrapped, boxWidth, boxHeight)) return false;

    int32_t boxLeft = point.x - (boxWidth >> 1);
    if (boxLeft < 0) boxLeft = 0;
    // The frame is drawn without clipping, so a box running past the right
    // edge would write outside the rows: it is moved left to end there.
    if (boxLeft + boxWidth - 1 >= viewSize.x) boxLeft = viewSize.x - boxWidth;
    if (boxLeft < 0) return false;
    int32_t boxTop = point.y;
    if (boxTop + boxHeight - 1 >= viewSize.y) boxTop = viewSize.y - boxHeight;
    if (boxTop < 0) return false;

    DrawCalloutBox(view, BoxAt(boxLeft, boxTop, boxWidth, boxHeight), wrapped, kCalloutFont);
    return true;
}
