/*
 * Draws a button face, a frame around the label when focused, and the label itself. SetPressed
 * just stores the state, and the next Draw picks the face style from it. The display settings are
 * loaded on every draw, so a changed transparency shows at the next one; it applies to the face
 * alone.
 */
#include "ui/controls/push_button.h"

#include <algorithm>

#include "graphics/display_settings.h"
#include "graphics/text_draw.h"
#include "graphics/view.h"

namespace {

constexpr int32_t kSchemeTextOutline = 6;
constexpr int32_t kStyleFace = 4;
constexpr int32_t kStyleFacePressed = 8;
constexpr int32_t kStyleFocusActive = 2;
constexpr int32_t kStyleFocusInactive = 3;

}  // namespace

tPushButton::tPushButton(tPlacement placement, const tSharedRef<tView>& view) : tSelectableControl(placement, view)
{
    pushButton = 1;
}

void tPushButton::SetPressed(uint8_t pressed)
{
    pressedByte = pressed;
}

void tPushButton::Draw(uint8_t active)
{
    if (visible == 0 || !view) return;
    tView& v = *view;
    tDisplaySettings settings;
    DisplaySettingsLoad(settings);
    v.DrawFrame(left, top, right, bottom, pressedByte != 0 ? kStyleFacePressed : kStyleFace, settings.transparency);

    int32_t flags = 0;
    if (focused != 0) {
        // The focus frame leaves three pixels around the label but never passes the button's
        // edges. With left 0, width 100 and labelWidth 40, it runs from 30 - 3 = 27 to 70 + 2 =
        // 72.
        const int32_t x0 = std::max<int32_t>(left, left + ((width - labelWidth) >> 1) - 3);
        const int32_t x1 = std::min<int32_t>(right, left + ((width + labelWidth) >> 1) + 2);
        const int32_t y0 = std::max<int32_t>(top, top + ((height - labelHeight) >> 1) - 3);
        const int32_t y1 = std::min<int32_t>(bottom, top + ((height + labelHeight) >> 1) + 2);
        v.DrawFrame(x0, y0, x1, y1, active != 0 ? kStyleFocusActive : kStyleFocusInactive, 0);
        flags = kTextAboveDescent | kTextSchemeColour | kTextCentreX | (active != 0 ? 0 : kTextHighlighted);
    } else {
        v.SetColorFromScheme(kColorTextOutline, kSchemeTextOutline);
        flags = kTextAboveDescent | kTextOutline | kTextCentreX;
    }
    if (enabled == 0) flags |= kTextAlternate;
    v.SetFont(font);
    v.DrawText(left + ((width - 1) >> 1), top + ((height - labelHeight) >> 1), label, flags, 0);
}
