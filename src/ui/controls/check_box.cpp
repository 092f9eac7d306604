/*
 * Flips a checked flag on the release of a key and paints a mark with its label to the right. The
 * inset set in the constructor makes SetLabel fit the text beside the mark, and the label width it
 * measures then sizes both the focus frame and the anchor of the help callout.
 */
#include "ui/controls/check_box.h"

#include <algorithm>

#include "graphics/text_draw.h"
#include "graphics/view.h"
#include "ui/controls/text_callout.h"

namespace {

constexpr int32_t kSchemeTextOutline = 6;
constexpr int32_t kIconUnchecked = 40;
constexpr int32_t kIconChecked = 41;
// The label starts right of the 15-pixel mark.
constexpr int16_t kLabelX = 19;

}  // namespace

tCheckBox::tCheckBox(tPlacement placement, const tSharedRef<tView>& view) : tSelectableControl(placement, view)
{
    labelInset = kLabelX;
}

void tCheckBox::SetPressed(uint8_t pressed)
{
    if (pressed == 0) checked = checked != 0 ? 0 : 1;
}

void tCheckBox::ShowHelp()
{
    if (helpText.IsEmpty() || !view) return;
    const tRect anchor{left, top, static_cast<int16_t>(left + labelWidth + 21), top};
    (void)DrawTextCallout(*view, helpText, anchor, kControlDefaultFont);
}

void tCheckBox::Draw(uint8_t active)
{
    DrawMarked(active, kIconChecked, kIconUnchecked);
}

void tCheckBox::DrawMarked(uint8_t active, int32_t iconOn, int32_t iconOff)
{
    if (visible == 0 || !view) return;
    tView& v = *view;
    int32_t flags = 0;
    if (focused != 0) {
        // The label's last pixel is at left + 18 + labelWidth, so the frame closes three pixels
        // behind it, as it opens three before it, but stops at the control's own edges.
        const int32_t x1 = std::min<int32_t>(right, left + labelWidth + 21);
        const int32_t y1 = std::min<int32_t>(bottom, top + labelHeight + 5);
        v.DrawFrame(left + 16, top, x1, y1, active != 0 ? 2 : 3, 0);
        flags = kTextAboveDescent | kTextSchemeColour | (active != 0 ? 0 : kTextHighlighted);
    } else {
        v.SetColorFromScheme(kColorTextOutline, kSchemeTextOutline);
        flags = kTextAboveDescent | kTextOutline;
    }
    v.DrawIcon(left, top + (fontSize >> 1) - 4, checked != 0 ? iconOn : iconOff, false, false);
    if (enabled == 0) flags |= kTextAlternate;
    v.SetFont(font);
    v.DrawText(left + kLabelX, top + 3, label, flags, 0);
}
