// The three base layers of every control, the two simplest controls built
// from control records (group frame and static text), and the small drawing
// helpers that pages call directly.
//
// A control is a rectangle on its window's view that draws itself and, when
// it can take the focus, reacts to the arrow keys and ENTER through its
// window (window.h). Controls never repaint or notify on their own: the
// window drives focus, edit mode and pressing, and asks for a repaint after a
// change.
//
//   tControl            geometry, view, font, label, enabled and visible
//   tSelectableControl  focus, focus group, help text
//   tValueControl       an edit mode in which the arrow keys go to the control
//
// Controls are heap objects held by tSharedRef<tControl> in their window's
// control array (single inheritance: the block pointer is the object). The
// reference's deleter destroys a control through its virtual destructor.
//
// The selectable and editable bytes are set by the constructors of
// tSelectableControl and tValueControl only, so code that finds them set may
// treat the control as that class (AsSelectable, AsValue).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "graphics/graphics_context.h"

class tView;

// The kind numbers that the class query returns; the same numbers name the
// control kinds of page definitions (20 is a page's title record and builds
// no control).
enum eControlKind : int32_t {
    kControlGroupFrame = 0,
    kControlStaticText = 1,
    kControlBar = 2,
    kControlScrollBar = 3,
    kControlPushButton = 4,
    kControlCheckBox = 5,
    kControlRadioButton = 6,
    kControlListBox = 7,
    kControlScrollList = 8,
    kControlTableList = 9,
    kControlTickSlider = 10,
    kControlChoiceBox = 11,
    kControlTextView = 12,
    kControlSlider = 13,
    kControlSpinBox = 14,
    kControlTextField = 15,
    kControlNumberField = 16,
    kControlPositionField = 17,
    kControlTimeField = 18,
    kControlNameField = 19,
    kControlTitleRecord = 20,
    kControlGauge = 21,
    kControlTreeView = 22,
    kControlLevelMeter = 23,
};

// Inclusive rectangle: left, top, right, bottom.
using tRect = tClipRect;

// A control's placement as its constructor takes it.
struct tPlacement {
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
};

// The font every control starts with, and the font of help callouts.
inline constexpr int32_t kControlDefaultFont = 12;

class tControl : public tHeapObject {
public:
    // Stores the rectangle (right = x + width - 1, bottom = y + height - 1),
    // takes a reference to view, empty label, enabled and visible, then
    // SetFont(12).
    tControl(tPlacement placement, const tSharedRef<tView>& view);
    // Releases the label and the view reference.
    ~tControl() override;
    tControl(const tControl&) = delete;
    tControl& operator=(const tControl&) = delete;

    // ---- virtual operations -------------------------------------------------
    // The kind number (eControlKind).
    [[nodiscard]] virtual int32_t ClassKind() const = 0;
    // Draws the whole control; active selects the active or the inactive
    // focus style. Default: nothing.
    virtual void Draw(uint8_t active);
    // Default: the stored edges.
    [[nodiscard]] virtual tRect GetBounds() const;
    // Called by SetBounds. Default: nothing.
    virtual void OnBoundsChanged();
    // ENTER pressed (1) or released (0) on the control. Default: nothing.
    virtual void SetPressed(uint8_t pressed);

    // ---- operations ---------------------------------------------------------
    // Nothing when font is the current font; else makes it current, reads its
    // size and descent and re-measures a non-empty label.
    void SetFont(int32_t font);
    // Fits text into the control's label box (see the .cpp) with
    // FitTextToBox and keeps the fitted text, its font and its size.
    void SetLabel(const tString& text);
    // Stores the edges, recomputes width and height, calls OnBoundsChanged.
    void SetBounds(tScreenPoint topLeft, tScreenPoint bottomRight);

    [[nodiscard]] bool IsSelectable() const { return selectable != 0; }
    [[nodiscard]] bool IsEditable() const { return editable != 0; }
    [[nodiscard]] bool IsPushButton() const { return pushButton != 0; }
    // The push button's pressed byte (0 for every other control).
    [[nodiscard]] uint8_t PushButtonPressed() const { return pressedByte; }

    // The control as its selectable or value layer; null when it is not one.
    class tSelectableControl* AsSelectable();
    class tValueControl* AsValue();

    // ---- fields -----------------------------------------------------------------
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    int16_t width;
    int16_t height;
    tSharedRef<tView> view;
    tString label;
    int32_t font = -1;
    int16_t fontSize = 0;
    int16_t fontDescent = 0;
    int16_t labelWidth = 0;
    int16_t labelHeight = 0;
    uint8_t enabled = 1;  // 0: ENTER is refused and texts are drawn dimmed
    uint8_t visible = 1;  // 0: Draw does nothing and focus moves skip it

protected:
    // Size and descent of the current font (0 for a missing font).
    void ReadFontMetrics();

    uint8_t selectable = 0;
    uint8_t editable = 0;
    uint8_t pushButton = 0;
    // Pixels the label is drawn in from the left edge (the check box and the
    // radio button draw their mark there): SetLabel fits the text into the
    // width that is left.
    int16_t labelInset = 0;
    // The pressed state of a push button, kept here so that the window can
    // read it through the base (written by the push button's SetPressed).
    uint8_t pressedByte = 0;

    friend class tSelectableControl;
    friend class tValueControl;
};

class tSelectableControl : public tControl {
public:
    tSelectableControl(tPlacement placement, const tSharedRef<tView>& view);

    // Draws the help callout beside the rectangle in font 12 (nothing for an
    // empty help text).
    virtual void ShowHelp();
    virtual void SetHelpText(const tString& text);

    int16_t focusGroup = -1;  // radio buttons of one group share a number
    tString helpText;
    uint8_t focused = 0;      // set and cleared by the window
};

class tValueControl : public tSelectableControl {
public:
    tValueControl(tPlacement placement, const tSharedRef<tView>& view);

    // The edit keys in edit mode; true means the key is refused. Default:
    // a press is refused, a release accepted.
    virtual bool EditKeyDown(uint8_t pressed);
    virtual bool EditKeyUp(uint8_t pressed);
    virtual bool EditKeyLeft(uint8_t pressed);
    virtual bool EditKeyRight(uint8_t pressed);
    virtual void SetEditMode(uint8_t on);
    // Leaves the edit mode, undoing the edit where the class can.
    virtual void LeaveEditMode();
    // True when the control takes ENTER itself instead of toggling edit mode.
    virtual bool HandlesEnter();
    // Readies the view for drawing the label: with the focus on a control
    // whose title highlights, a frame over (l, t, r, b), solid while active
    // outside edit mode, and scheme-coloured text; otherwise outlined text.
    // Returns the text flags (dimmed for a disabled control).
    int32_t PrepareLabel(tView& view, int32_t l, int32_t t, int32_t r, int32_t b, uint8_t active) const;

    uint8_t labelAbove = 0;       // label on the upper half, value below
    uint8_t inEdit = 0;
    uint8_t choiceOnEnter = 0;    // in edit mode ENTER reports a choice
    uint8_t enterTogglesEdit = 1;
    uint8_t titleHighlight = 1;
    uint8_t labelWidthSet = 0;
    int32_t labelWidthPercent = 0;
};

// Kind 0: a frame with its label as caption in the top edge.
class tGroupFrame : public tControl {
public:
    using tControl::tControl;
    [[nodiscard]] int32_t ClassKind() const override { return kControlGroupFrame; }
    void Draw(uint8_t active) override;
};

// Kind 1: the label alone, aligned left (0), centred (1) or right (2).
class tStaticText : public tControl {
public:
    using tControl::tControl;
    [[nodiscard]] int32_t ClassKind() const override { return kControlStaticText; }
    void Draw(uint8_t active) override;

    int32_t alignment = 0;
};

// ---- helpers pages call directly --------------------------------------------
// tView::DrawShape from a to b.
void DrawShapeFromPoints(tView& view, tScreenPoint a, tScreenPoint b, int32_t style, bool clip, int32_t extra);
// tView::DrawFrame over the rectangle's edges.
void DrawFrameRect(tView& view, const tRect& rect, int32_t style, int32_t extra);
// A coordinate held to the int16_t range of the view.
[[nodiscard]] constexpr int16_t ClampCoordinate(int32_t v)
{
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}
// A rectangle from int32_t edges, each held to the int16_t range.
[[nodiscard]] constexpr tRect ClampedRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return tRect{ClampCoordinate(left), ClampCoordinate(top), ClampCoordinate(right), ClampCoordinate(bottom)};
}
[[nodiscard]] constexpr tRect MakeRect(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    return tRect{left, top, right, bottom};
}
[[nodiscard]] constexpr tRect MakeRect(tScreenPoint topLeft, tScreenPoint bottomRight)
{
    return tRect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}
// Clips rect to (topLeft, bottomRight) in place. True when something is
// left; an empty result is made degenerate (right = left or bottom = top)
// and false returned.
bool RectIntersect(tRect& rect, tScreenPoint topLeft, tScreenPoint bottomRight);
// The font a one-line text is drawn in to fit room pixels: font itself, or
// the smaller font FitTextToBox steps down to (font when there is no room).
[[nodiscard]] int32_t FontToFitLine(int32_t font, const tString& text, int32_t room);
// A one-line text fitted into room pixels: in the font FontToFitLine picks;
// when that is still too wide, in the smallest font a single line steps down
// to (FontForOneLine) and, when even that is too wide, cut at its end (blanks
// before the cut dropped) with the cut marked by a full stop
// ("Closing Speed (VMG)" -> "Closing Speed (V.").
struct tFittedLine {
    int32_t font;
    tString text;
};
[[nodiscard]] tFittedLine FitLine(int32_t font, const tString& text, int32_t room);
// A one-line text cut at its end to fit room pixels in font, as FitLine cuts
// (the text itself when it fits or there is no room).
[[nodiscard]] tString CutLine(int32_t font, const tString& text, int32_t room);
// Controls that stand together (a column of check boxes, labels beside
// their fields) read in one size: each takes the smallest font any of them
// has (null entries are skipped).
void ShareSmallestFont(std::initializer_list<tControl*> controls);
// The thickness of every scroll bar.
[[nodiscard]] constexpr int32_t ScrollBarWidth()
{
    return 19;
}
// Formats value padded to width with decimals into out and returns it.
tString& FloatToString(tString& out, double value, int32_t width, int32_t decimals, char fill);
