/*
 * Gives controls their shared geometry, label fitting and default key handling, and paints group
 * frames and static texts. SetLabel fits a text into the control and caches its size and font
 * metrics, which the Draw methods then use for placement. The selectable and editable flags set by
 * the constructors stand in for the dynamic type when a control is cast down. The free helpers at
 * the end shrink or cut single lines and clip rectangles.
 */
#include "ui/controls/control.h"

#include <algorithm>

#include "foundation/number_text.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "ui/controls/text_callout.h"

namespace {

// Scheme entry of the outline behind control texts.
constexpr int32_t kSchemeTextOutline = 6;
// Text flags of the two record-built controls.
constexpr int32_t kDimmed = kTextAlternate;  // with no scheme colour: a drop shadow

// A plain cast without clamping: a value beyond 16 bits wraps, so 40000 becomes -25536.
int16_t Narrow(int32_t v)
{
    return static_cast<int16_t>(v);
}

}  // namespace

// ---- tControl -------------------------------------------------------------------

tControl::tControl(tPlacement placement, const tSharedRef<tView>& view)
    : left(placement.x),
      top(placement.y),
      right(Narrow(placement.x + placement.width - 1)),
      bottom(Narrow(placement.y + placement.height - 1)),
      width(placement.width),
      height(placement.height),
      view(view)
{
    SetFont(kControlDefaultFont);
}

tControl::~tControl() = default;

void tControl::Draw(uint8_t /*active*/) {}

tRect tControl::GetBounds() const
{
    return tRect{left, top, right, bottom};
}

void tControl::OnBoundsChanged() {}

void tControl::SetPressed(uint8_t /*pressed*/) {}

// An existing label is measured again in the new font but not fitted again, so a larger font can
// make it wider than the control. As in SetLabel, labelHeight leaves out the descent.
void tControl::SetFont(int32_t newFont)
{
    if (newFont == font) return;
    font = newFont;
    ReadFontMetrics();
    if (!label.IsEmpty()) {
        tTextSize measured;
        (void)MeasureText(font, label, measured);
        labelWidth = Narrow(measured.width);
        labelHeight = Narrow(measured.height - fontDescent);
    }
}

void tControl::ReadFontMetrics()
{
    int32_t fontHeight = 0;
    int32_t descent = 0;
    int32_t size = 0;
    int32_t outline = 0;
    (void)FontGetMetrics(font, fontHeight, descent, size, outline);  // zeros for a missing font
    fontSize = Narrow(size);
    fontDescent = Narrow(descent);
}

// Keeps only the fitted text, not the one passed in, so after a change of bounds the caller has to
// set the label again to have it refitted. The descent is added to the box height because it does
// not count towards labelHeight.
void tControl::SetLabel(const tString& text)
{
    int32_t boxWidth = width - 1 - labelInset;
    int32_t boxHeight = height + fontDescent - 1;
    if (pushButton != 0) {
        boxWidth -= 4;
        boxHeight -= 4;
    }
    if (editable != 0) {
        const auto* value = static_cast<const tValueControl*>(this);
        if (value->labelWidthSet != 0) {
            // A percentage replaces the width worked out above, inset included: 40 percent of a
            // 200-pixel control leaves 79 pixels.
            boxWidth = width * value->labelWidthPercent / 100 - 1;
        } else if (value->labelAbove != 0) {
            boxHeight >>= 1;
        }
    }
    int32_t chosen = font;
    tString fitted;
    tTextSize size;
    (void)FitTextToBox(font, text, boxWidth, boxHeight, chosen, fitted, size);
    label = fitted;
    labelWidth = Narrow(size.width);
    labelHeight = Narrow(size.height);
    // The font found by the fit becomes the control's own, and the next SetLabel starts from it.
    // Its metrics must be read before the subtraction below, which needs the descent of the new
    // font.
    if (chosen != font) {
        font = chosen;
        ReadFontMetrics();
    }
    labelHeight = Narrow(labelHeight - fontDescent);
}

// Both corners are inclusive, so left 10 and right 19 give a width of 10. The hook runs last so
// that overrides see the finished geometry.
void tControl::SetBounds(tScreenPoint topLeft, tScreenPoint bottomRight)
{
    left = topLeft.x;
    top = topLeft.y;
    right = bottomRight.x;
    bottom = bottomRight.y;
    width = Narrow(right - left + 1);
    height = Narrow(bottom - top + 1);
    OnBoundsChanged();
}

// The cast is unchecked and relies on the flag alone, so selectable may be set only on objects
// that really derive from tSelectableControl. AsValue has the same rule for editable.
tSelectableControl* tControl::AsSelectable()
{
    return selectable != 0 ? static_cast<tSelectableControl*>(this) : nullptr;
}

tValueControl* tControl::AsValue()
{
    return editable != 0 ? static_cast<tValueControl*>(this) : nullptr;
}

// ---- tSelectableControl ---------------------------------------------------------

tSelectableControl::tSelectableControl(tPlacement placement, const tSharedRef<tView>& view)
    : tControl(placement, view)
{
    selectable = 1;
}

void tSelectableControl::ShowHelp()
{
    if (helpText.IsEmpty() || !view) return;
    (void)DrawTextCallout(*view, helpText, GetBounds(), kControlDefaultFont);
}

void tSelectableControl::SetHelpText(const tString& text)
{
    helpText = text;
}

// ---- tValueControl --------------------------------------------------------------

tValueControl::tValueControl(tPlacement placement, const tSharedRef<tView>& view)
    : tSelectableControl(placement, view)
{
    editable = 1;
}

// By default the four edit keys answer true to a press, the same answer an empty choice box gives
// to refuse a key, and false to a release.
bool tValueControl::EditKeyDown(uint8_t pressed)
{
    return pressed != 0;
}

bool tValueControl::EditKeyUp(uint8_t pressed)
{
    return pressed != 0;
}

bool tValueControl::EditKeyLeft(uint8_t pressed)
{
    return pressed != 0;
}

bool tValueControl::EditKeyRight(uint8_t pressed)
{
    return pressed != 0;
}

void tValueControl::SetEditMode(uint8_t on)
{
    inEdit = on;
}

void tValueControl::LeaveEditMode()
{
    inEdit = 0;
}

bool tValueControl::HandlesEnter()
{
    return false;
}

// Paints the highlight behind the label and returns the flags to draw it with, so it has to run
// before the label's DrawText. During editing the label takes the inactive look even in an active
// control.
int32_t tValueControl::PrepareLabel(tView& v, int32_t l, int32_t t, int32_t r, int32_t b, uint8_t active) const
{
    int32_t flags = 0;
    if (focused != 0 && titleHighlight != 0) {
        const bool on = active != 0 && inEdit == 0;
        v.DrawFrame(l, t, r, b, on ? 2 : 3, 0);
        flags = on ? kTextSchemeColour : kTextSchemeColour | kTextHighlighted;
    } else {
        v.SetColorFromScheme(kColorTextOutline, kSchemeTextOutline);
        flags = kTextOutline;
    }
    if (enabled == 0) flags |= kTextAlternate;
    return flags;
}

// ---- tGroupFrame ----------------------------------------------------------------

void tGroupFrame::Draw(uint8_t /*active*/)
{
    if (visible == 0 || !view) return;
    tView& v = *view;
    if (labelWidth < 1) {
        v.DrawFrame(left, top, right, bottom, 12, 0);
        return;
    }
    // A caption wider than the frame is cut short (the cut marked by a full
    // stop) in its own font, so that it ends inside the frame's top edge;
    // the gap behind it follows the caption drawn, and stays for later paints.
    const tString caption = CutLine(font, label, width - 6);
    tTextSize drawn{};
    if (MeasureText(font, caption, drawn) == 0 && drawn.width < labelWidth) labelWidth = Narrow(drawn.width);
    // In a frame 100 pixels wide the label counts as 94 at most, so the gap drawn below ends at
    // left + 99, the frame's right edge.
    if (labelWidth + 5 >= width) labelWidth = Narrow(width - 6);
    v.SetColorFromScheme(kColorTextOutline, kSchemeTextOutline);
    // The top edge runs through the middle of the caption. Frame, gap and text must be drawn in
    // this order, as each covers part of the one before.
    const int32_t captionY = top + labelHeight / 2;
    v.DrawFrame(left, captionY, right, bottom, 12, 0);
    // A plain fill that gaps the frame's top edge behind the caption.
    v.DrawFrame(left + 4, captionY, left + labelWidth + 5, captionY + 2, 0, 0);
    v.SetFont(font);
    const int32_t flags = kTextOutline | kTextAboveDescent | (enabled != 0 ? 0 : kDimmed);
    v.DrawText(left + 5, top + 1, caption, flags, 0);
}

// ---- tStaticText ----------------------------------------------------------------

void tStaticText::Draw(uint8_t /*active*/)
{
    if (visible == 0 || !view) return;
    tView& v = *view;
    int32_t flags = kTextAboveDescent | (enabled != 0 ? 0 : kDimmed);
    v.SetColorFromScheme(kColorTextOutline, kSchemeTextOutline);
    int32_t x = left;
    if (alignment == 1) {
        flags |= kTextOutline | kTextCentreX;
        // The middle pixel: left 10 and width 101 give x = 60.
        x = left + (width - 1) / 2;
    } else if (alignment == 2) {
        flags |= kTextOutline | kTextRightEdge;
        x = right;
    } else {
        flags |= kTextOutline;
    }
    // A label wider than its control takes a smaller font, then is cut short
    // with a full stop, rather than running into whatever lies beside it.
    const tFittedLine fitted = FitLine(font, label, width);
    // The fitted font and text serve this paint only; the control's own font and label stay as
    // they were.
    v.SetFont(fitted.font);
    v.DrawText(x, top, fitted.text, flags, 0);
}

// ---- helpers ----------------------------------------------------------------------

void DrawShapeFromPoints(tView& view, tScreenPoint a, tScreenPoint b, int32_t style, bool clip, int32_t extra)
{
    view.DrawShape(a.x, a.y, b.x, b.y, style, clip, extra);
}

void DrawFrameRect(tView& view, const tRect& rect, int32_t style, int32_t extra)
{
    view.DrawFrame(rect.left, rect.top, rect.right, rect.bottom, style, extra);
}

// The height of 1000 leaves the width as the practical limit. The fit may wrap the text, so the
// result can still be too wide for one line, which FitLine checks for.
int32_t FontToFitLine(int32_t font, const tString& text, int32_t room)
{
    int32_t chosen = font;
    tString fitted;
    tTextSize size;
    if (room <= 0 || FitTextToBox(font, text, room, 1000, chosen, fitted, size) != 0) return font;
    return chosen;
}

// Takes characters off the end until the rest plus a full stop fits. Blanks before the cut go too,
// so a cut after "Depth " gives "Depth." At least one character stays, even if it is wider than
// room, and a text that cannot be measured comes back whole.
tString CutLine(int32_t font, const tString& text, int32_t room)
{
    tTextSize size;
    if (room <= 0 || MeasureText(font, text, size) != 0 || size.width <= room) return text;
    tString kept = text;
    tString line = text;
    while (kept.Length() > 1) {
        kept.Erase(kept.Length() - 1, kept.Length() - 1);
        while (kept.Length() > 1 && kept.CharAt(kept.Length() - 1)->page == 0 && kept.CharAt(kept.Length() - 1)->code == ' ') {
            kept.Erase(kept.Length() - 1, kept.Length() - 1);
        }
        line = kept;
        line.Append(tString("."));
        if (MeasureText(font, line, size) == 0 && size.width <= room) break;
    }
    return line;
}

tFittedLine FitLine(int32_t font, const tString& text, int32_t room)
{
    tFittedLine line{FontToFitLine(font, text, room), text};
    tTextSize size;
    if (room <= 0 || MeasureText(line.font, line.text, size) != 0 || size.width <= room) return line;
    // Too wide even wrapped into the given font's lines: the smallest font
    // a single line steps down to, and the end cut there.
    line.font = FontForOneLine(font, text, room, size);
    line.text = CutLine(line.font, text, room);
    return line;
}

// Call this after the labels are set, since SetLabel can change a control's font. Sizes are
// compared, not font numbers, and the first control wins a tie: sizes 16, 12, 12 give all three
// the second one's font.
void ShareSmallestFont(std::initializer_list<tControl*> controls)
{
    const tControl* smallest = nullptr;
    for (const tControl* c : controls) {
        if (c != nullptr && (smallest == nullptr || c->fontSize < smallest->fontSize)) smallest = c;
    }
    if (smallest == nullptr) return;
    const int32_t font = smallest->font;
    for (tControl* c : controls) {
        if (c != nullptr) c->SetFont(font);
    }
}

// Edges are inclusive, so a single shared pixel counts as an overlap. Without one the rectangle
// collapses instead of inverting: 10..20 against 30..40 becomes 30..30 and the result is false.
bool RectIntersect(tRect& rect, tScreenPoint topLeft, tScreenPoint bottomRight)
{
    rect.left = std::max(rect.left, topLeft.x);
    rect.top = std::max(rect.top, topLeft.y);
    rect.right = std::min(rect.right, bottomRight.x);
    rect.bottom = std::min(rect.bottom, bottomRight.y);
    bool empty = false;
    if (rect.right < rect.left) {
        rect.right = rect.left;
        empty = true;
    }
    if (rect.bottom < rect.top) {
        rect.bottom = rect.top;
        empty = true;
    }
    return !empty;
}

tString& FloatToString(tString& out, double value, int32_t width, int32_t decimals, char fill)
{
    out = FormatDoublePadded(value, width, decimals, fill);
    return out;
}
