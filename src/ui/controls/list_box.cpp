/*
 * Shows a label and the selected entry in a box, and hands the entries, the selection and the
 * arrow keys to an inner scroll list that serves as the pop-up. Opening edit mode first fits the
 * row font and then places the pop-up, because the placement reads the widest row that the fitting
 * may change. The box's own inEdit decides whether the list is drawn and whose help is shown. The
 * selection is saved at each SetEditMode call, and LeaveEditMode returns to it.
 */
#include "ui/controls/list_box.h"

#include <algorithm>

#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"

namespace {

constexpr int32_t kPopupFrameStyle = 25;
constexpr int32_t kMaxPopupRows = 5;
constexpr int32_t kSchemeBox = 5;
constexpr int32_t kSchemeTextOutline = 6;
constexpr int32_t kIconDropDown = 21;

}  // namespace

tListBox::tListBox(tPlacement placement, const tSharedRef<tView>& view)
    : tValueControl(placement, view),
      list(tPlacement{placement.x, ClampCoordinate(placement.y + placement.height - 1), placement.width, 10}, view, 0,
           kPopupFrameStyle)
{
    labelAbove = 1;
    // The inner list stays marked as focused and in edit for good; it appears only while the box
    // itself is in edit mode.
    list.focused = 1;
    list.inEdit = 1;
    list.SetRowFont(rowFont);
    list.SetLabel(tString("L"));
}

void tListBox::Clear()
{
    list.Clear();
}

void tListBox::AddItem(const tString& text)
{
    (void)list.AddItem(text, 1, 0);
    // The pop-up's height depends on the number of entries, so each new one places it again.
    PlacePopup();
}

void tListBox::SetSelection(int32_t n)
{
    list.SetSelection(n, 1);
}

void tListBox::SetValueFont(int32_t newFont)
{
    valueFont = newFont;
    rowFont = newFont;
    list.SetRowFont(newFont);
}

void tListBox::OnBoundsChanged()
{
    PlacePopup();
}

void tListBox::PlacePopup()
{
    tScreenPoint size{0, 0};
    if (view) (void)view->GetSize(size);
    const int32_t screenHeight = size.y;
    const int64_t rh = list.rowHeight;
    // Computed in 64 bits so that many rows cannot overflow before the cap. With 16-pixel rows, 3
    // entries need 52 pixels, while 8 would need 132 and are cut to 5 * 16 + 4 = 84.
    int64_t full = int64_t{list.GetCount()} * rh + 4;
    if (list.horizontalBarAllowed != 0 && list.widestRow > list.width - 4) full += 19;
    const int32_t e = static_cast<int32_t>(std::min<int64_t>(kMaxPopupRows * rh + 4, full));
    const int32_t below = screenHeight - (bottom + 1);
    const int32_t above = top - 1;
    int32_t y = bottom;
    int32_t h = e;
    // Below is preferred, then above, then the larger side with the height cut to fit. On a
    // 240-pixel screen with top 150 and bottom 189, 84 pixels do not fit in the 50 below, so the
    // pop-up starts at 150 - 84 = 66.
    if (e < below) {
        y = bottom;
    } else if (e < above) {
        y = top - e;
    } else if (above < below) {
        h = below;
    } else {
        y = 0;
        h = above;
    }
    popupX = left;
    popupY = ClampCoordinate(y);
    popupWidth = width;
    popupHeight = ClampCoordinate(h);
    // The corners are inclusive, hence the - 1: a pop-up placed above ends on the row just over
    // the box.
    list.SetBounds(tScreenPoint{left, popupY}, tScreenPoint{right, ClampCoordinate(y + h - 1)});
    list.Relayout();
}

void tListBox::ShowHelp()
{
    if (inEdit != 0) {
        list.ShowHelp();
    } else {
        tValueControl::ShowHelp();
    }
}

void tListBox::SetHelpText(const tString& text)
{
    helpText = text;
    list.SetHelpText(text);
}

bool tListBox::EditKeyDown(uint8_t pressed)
{
    return list.EditKeyDown(pressed);
}

bool tListBox::EditKeyUp(uint8_t pressed)
{
    return list.EditKeyUp(pressed);
}

bool tListBox::EditKeyLeft(uint8_t pressed)
{
    return list.EditKeyLeft(pressed);
}

bool tListBox::EditKeyRight(uint8_t pressed)
{
    return list.EditKeyRight(pressed);
}

void tListBox::FitRows()
{
    const int32_t count = list.GetCount();
    // The vertical scroll bar takes width only when there are more entries than the pop-up can
    // show.
    const int32_t bar = count > kMaxPopupRows ? ScrollBarWidth() : 0;
    // A row's text starts 6 pixels into the list's inner width.
    const int32_t room = width - 4 - bar - 6;
    // Starts from rowFont, not from the list's present font, so rows shrunk earlier can grow back
    // once the long entry is gone. The font chosen for one row is the starting point for the next.
    int32_t chosen = rowFont;
    for (int32_t n = 0; n < count; ++n) chosen = FontToFitLine(chosen, list.GetRowText(n), room);
    if (chosen == list.rowFont) return;
    list.SetRowFont(chosen);
    int32_t widest = 0;
    for (int32_t n = 0; n < count; ++n) {
        tTextSize size;
        if (MeasureText(chosen, list.GetRowText(n), size) == 0) widest = std::max<int32_t>(widest, size.width + 6);
    }
    // The row widths changed with the font, and PlacePopup compares this value with the list's
    // width to reserve room for the horizontal bar.
    list.widestRow = ClampCoordinate(widest);
}

void tListBox::SetEditMode(uint8_t on)
{
    if (on != 0 && inEdit == 0) {
        FitRows();
        PlacePopup();
    }
    inEdit = on;
    // Also runs when edit mode is switched off, which makes the current choice the one to return
    // to.
    savedSelection = list.selected;
}

void tListBox::LeaveEditMode()
{
    inEdit = 0;
    list.SetSelection(savedSelection, 1);
}

void tListBox::Draw(uint8_t active)
{
    if (visible == 0 || !view) return;
    tView& v = *view;
    const int32_t c = top + labelHeight;
    const int32_t m = c + 6 + ((bottom - (c + 6)) >> 1);
    int32_t flags = 0;
    if (focused != 0) {
        // The label has the active look only while the box is closed; once open, the pop-up takes
        // the keys.
        const bool on = active != 0 && inEdit == 0;
        v.DrawFrame(left, top, right, c + 5, on ? 2 : 3, 0);
        flags = on ? kTextSchemeColour : kTextSchemeColour | kTextHighlighted;
    } else {
        v.SetColorFromScheme(kColorTextOutline, kSchemeTextOutline);
        flags = kTextOutline;
    }
    v.SetFont(font);
    v.DrawText(left + 3, top + 3, label, flags | kTextAboveDescent | (enabled != 0 ? 0 : kTextAlternate), 0);

    const tRect bounds = GetBounds();
    tRect inner = ClampedRect(left + 2, c + 8, right - 2, bottom - 2);
    (void)RectIntersect(inner, tScreenPoint{bounds.left, bounds.top}, tScreenPoint{bounds.right, bounds.bottom});
    v.SetClipRect(bounds);
    v.SetColorFromScheme(kColorBackground, kSchemeBox);
    v.DrawFrame(left, c + 6, right, bottom, 8, 0);
    v.SetColorFromScheme(kColorBackground, kSchemeTextOutline);
    // The entry ends left of the drop-down button: a longer one is drawn in
    // a smaller font rather than running under the button.
    const int32_t buttonLeft = right - 20;
    tRect textClip = inner;
    (void)RectIntersect(textClip, tScreenPoint{inner.left, inner.top}, tScreenPoint{ClampCoordinate(buttonLeft - 1), inner.bottom});
    v.SetClipRect(textClip);
    const tString entry = list.GetSelectedText();
    v.SetFont(FontToFitLine(valueFont, entry, buttonLeft - 1 - (left + 5)));
    // A list that takes no choice now shows its entry dimmed like its
    // label, so that it does not look ready to be changed.
    v.DrawText(left + 5, m, entry, kTextCentreY | (enabled != 0 ? 0 : kTextSchemeColour | kTextAlternate), 0);
    // The button lies right of the text clip, so the clip is widened again before drawing it.
    v.SetClipRect(inner);
    v.DrawFrame(buttonLeft, c + 8, right - 2, bottom - 2, 15, 0);
    v.DrawIcon(right - 16, m - 3, kIconDropDown, false, false);
    v.SetClipRect(bounds);
    if (inEdit != 0) {
        // The pop-up lies outside the box's bounds and needs its own clip; it is drawn last to
        // cover what is beneath.
        v.SetClipRect(list.GetBounds());
        list.Draw(active);
        v.SetClipRect(bounds);
    }
}
