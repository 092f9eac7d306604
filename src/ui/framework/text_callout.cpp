/*
 * Wraps a text, finds a place for its box next to a rectangle and draws it there. Each check that
 * can fail comes before the first drawing call.
 */
#include "ui/framework/text_callout.h"

#include "graphics/text_measure.h"
#include "graphics/view.h"

namespace {

constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;
constexpr int32_t kCalloutFrameStyle = 21;

}  // namespace

bool DrawTextCallout(tView& view, const tString& text, const tClipRect& rect, int32_t font)
{
    if (rect.left < 0 || rect.left > rect.right || rect.right >= kScreenWidth) return false;
    if (rect.top < 0 || rect.top > rect.bottom || rect.bottom >= kScreenHeight) return false;
    if (text.IsEmpty()) return true;
    tScreenPoint viewSize;
    if (view.GetSize(viewSize) == 2) return false;

    view.SetFont(font);
    tString wrapped;
    tTextSize size;
    if (WrapText(font, text, kCalloutWrapWidth, wrapped, size) != 0) return false;
    // Three pixels of margin on each side, matching the offset of 3 at which the text is drawn.
    const int32_t boxWidth = size.width + 6;
    const int32_t boxHeight = size.height + 6;

    int32_t boxLeft = rect.right + 1;
    // In a view 640 wide, a box of 200 beside right edge 500 would span 501 to 700; it moves to
    // 440 and ends at 639.
    if (boxLeft + boxWidth - 1 >= viewSize.x) boxLeft = viewSize.x - boxWidth;
    if (boxLeft < 0) return false;
    int32_t boxTop = rect.top - boxHeight;
    // With top 20 and a box 40 high the result is -20, so the box goes below the rectangle.
    if (boxTop < 0) boxTop = rect.bottom + 1;
    if (boxTop + boxHeight - 1 >= viewSize.y) return false;

    const tClipRect box{static_cast<int16_t>(boxLeft), static_cast<int16_t>(boxTop),
                        static_cast<int16_t>(boxLeft + boxWidth - 1), static_cast<int16_t>(boxTop + boxHeight - 1)};
    view.SetClipRect(box);
    view.SetColorFromScheme(kColorPen, 12);
    view.SetColorFromScheme(kColorBackground, 11);
    view.SetColorFromScheme(kColorText, 12);
    view.DrawFrame(box.left, box.top, box.right, box.bottom, kCalloutFrameStyle, 0);
    view.DrawText(box.left + 3, box.top + 3, wrapped, 0, 0);
    // Later drawing finds text and background on these scheme entries, while pen colour, font and
    // clip rectangle stay as set above.
    view.SetColorFromScheme(kColorText, 7);
    view.SetColorFromScheme(kColorBackground, 6);
    return true;
}
