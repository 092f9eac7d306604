// The control base layers: font and label fitting, bounds, the default edit
// keys, the group frame's caption, static text alignment, help callouts and
// the rectangle helper.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/font.h"
#include "graphics/resource_manager.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "ui/controls/control.h"

namespace {

// A surface and a view on it.
struct tSurface {
    explicit tSurface(int32_t w = 640, int32_t h = 480) : width(w), height(h)
    {
        pixels = tSharedRef<uint8_t>::NewArray(w * h);
        context = tSharedRef<tGraphicsContext>::New(pixels.Get(), w, h, &ResourceManager());
        (void)handle.Bind(tSharedRef<tCountedObject>(context));
        view = tSharedRef<tView>::New();
        view->SetSurface(handle);
        for (int32_t r = 0; r < kColorRegisterCount; ++r) view->SetColor(r, 15);
        view->SetColor(kColorText, 0);
    }
    uint8_t At(int32_t x, int32_t y) const { return pixels[y * width + x]; }
    // Leftmost and rightmost columns holding a pixel other than 0.
    std::pair<int32_t, int32_t> InkColumns() const
    {
        int32_t lo = width, hi = -1;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (At(x, y) != 0) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
        return {lo, hi};
    }
    int32_t width, height;
    tSharedRef<uint8_t> pixels;
    tSharedRef<tGraphicsContext> context;
    tCountedHandle handle;
    tSharedRef<tView> view;
};

class tPlain : public tControl {
public:
    using tControl::tControl;
    int32_t ClassKind() const override { return kControlBar; }
    void MakePushButton() { pushButton = 1; }
    int boundsChanged = 0;
    void OnBoundsChanged() override { ++boundsChanged; }
};

class tValue : public tValueControl {
public:
    using tValueControl::tValueControl;
    int32_t ClassKind() const override { return kControlSpinBox; }
};

const char* const kLongLabel = "A rather long label that will not fit into a small box at all";

}  // namespace

TEST(Control, ConstructionAndBounds)
{
    tSurface s;
    tPlain c(tPlacement{10, 20, 100, 30}, s.view);
    EXPECT_EQ(c.right, 109);
    EXPECT_EQ(c.bottom, 49);
    EXPECT_EQ(c.font, kControlDefaultFont);
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.visible, 1);
    EXPECT_FALSE(c.IsSelectable());
    EXPECT_FALSE(c.IsEditable());
    EXPECT_EQ(c.AsSelectable(), nullptr);
    c.SetBounds(tScreenPoint{5, 6}, tScreenPoint{24, 15});
    EXPECT_EQ(c.width, 20);
    EXPECT_EQ(c.height, 10);
    EXPECT_EQ(c.boundsChanged, 1);
    const tRect b = c.GetBounds();
    EXPECT_EQ(b.left, 5);
    EXPECT_EQ(b.bottom, 15);

    tValue v(tPlacement{0, 0, 50, 20}, s.view);
    EXPECT_TRUE(v.IsSelectable());
    EXPECT_TRUE(v.IsEditable());
    EXPECT_EQ(v.AsValue(), &v);
    EXPECT_EQ(v.focusGroup, -1);
    EXPECT_EQ(v.enterTogglesEdit, 1);
}

TEST(Control, SetFontWithTheCurrentFontDoesNothingAndAMissingFontMeasuresZero)
{
    tSurface s;
    tPlain c(tPlacement{0, 0, 400, 40}, s.view);
    c.SetLabel(tString("Depth"));
    const int16_t width = c.labelWidth;
    ASSERT_GT(width, 0);
    c.labelWidth = 1;  // a re-measure would overwrite this
    c.SetFont(kControlDefaultFont);
    EXPECT_EQ(c.labelWidth, 1);
    c.SetFont(2);
    EXPECT_NE(c.labelWidth, 1);
    c.SetFont(14);  // an empty font slot
    EXPECT_EQ(c.fontSize, 0);
    EXPECT_EQ(c.labelWidth, 0);
}

TEST(Control, TheLabelIsFittedIntoItsBox)
{
    struct tCase {
        const char* name;
        int16_t width, height;
        bool pushButton, value, labelAbove;
        int32_t percent;
        int32_t boxWidth;  // expected box, before the descent is added to the height
        int32_t boxHeight;
    };
    const tCase cases[] = {
        {"plain", 120, 30, false, false, false, 0, 119, 29},
        {"push button: 4 less each way", 120, 30, true, false, false, 0, 115, 25},
        {"value with 40 percent", 200, 30, false, true, false, 40, 79, 29},
        {"value with the label above", 200, 30, false, true, true, 0, 199, 14},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tSurface s;
        tControl* control = nullptr;
        tPlain plain(tPlacement{0, 0, c.width, c.height}, s.view);
        tValue value(tPlacement{0, 0, c.width, c.height}, s.view);
        if (c.value) {
            value.labelAbove = c.labelAbove ? 1 : 0;
            value.labelWidthSet = c.percent > 0 ? 1 : 0;
            value.labelWidthPercent = c.percent;
            control = &value;
        } else {
            if (c.pushButton) plain.MakePushButton();
            control = &plain;
        }
        const int16_t descent = control->fontDescent;
        control->SetLabel(tString(kLongLabel));
        int32_t font = 0;
        tString fitted;
        tTextSize size;
        const int32_t boxHeight = c.boxHeight + (c.labelAbove ? 0 : descent);
        ASSERT_EQ(FitTextToBox(kControlDefaultFont, tString(kLongLabel), c.boxWidth,
                               c.labelAbove ? (c.height + descent - 1) >> 1 : boxHeight, font, fitted, size),
                  0);
        EXPECT_EQ(control->label, fitted);
        EXPECT_EQ(control->font, font);
        EXPECT_EQ(control->labelWidth, size.width);
        EXPECT_EQ(control->labelHeight, size.height - control->fontDescent);
        EXPECT_LE(control->labelWidth, c.boxWidth);
    }
}

TEST(Control, EditKeysRefuseAPressAndAcceptARelease)
{
    tSurface s;
    tValue v(tPlacement{0, 0, 50, 20}, s.view);
    for (auto key : {&tValueControl::EditKeyUp, &tValueControl::EditKeyDown, &tValueControl::EditKeyLeft,
                     &tValueControl::EditKeyRight}) {
        EXPECT_TRUE((v.*key)(1));
        EXPECT_FALSE((v.*key)(0));
    }
    v.SetEditMode(1);
    EXPECT_EQ(v.inEdit, 1);
    v.LeaveEditMode();
    EXPECT_EQ(v.inEdit, 0);
    EXPECT_FALSE(v.HandlesEnter());
}

TEST(Control, AGroupFrameKeepsACaptionCutToItsWidth)
{
    tSurface s;
    tGroupFrame frame(tPlacement{10, 10, 60, 40}, s.view);
    frame.SetFont(2);
    frame.label = tString(kLongLabel);
    frame.labelWidth = 200;
    frame.labelHeight = 10;
    s.view->SetClipRect(frame.GetBounds());  // as the window does before drawing a control
    frame.Draw(1);
    // The caption is cut to end inside the frame's top edge (5 pixels in
    // from the left, ending before the right border), in its own font; the gap behind it
    // is the cut caption's width and stays so.
    const tString cut = CutLine(2, tString(kLongLabel), 60 - 6);
    EXPECT_NE(cut, tString(kLongLabel));
    tTextSize cutSize;
    ASSERT_EQ(MeasureText(2, cut, cutSize), 0);
    EXPECT_LE(cutSize.width, 60 - 6);
    EXPECT_EQ(frame.labelWidth, cutSize.width);
    EXPECT_EQ(frame.font, 2);
    frame.Draw(1);
    EXPECT_EQ(frame.labelWidth, cutSize.width);
    // The frame and caption stay inside the rectangle.
    const auto [lo, hi] = s.InkColumns();
    EXPECT_GE(lo, 10);
    EXPECT_LE(hi, 69);

    tSurface hidden;
    tGroupFrame invisible(tPlacement{10, 10, 60, 40}, hidden.view);
    invisible.visible = 0;
    invisible.Draw(1);
    EXPECT_EQ(hidden.InkColumns().second, -1);
}

TEST(Control, StaticTextAlignsLeftCentredOrRight)
{
    for (int32_t alignment : {0, 1, 2}) {
        SCOPED_TRACE(alignment);
        tSurface s;
        tStaticText text(tPlacement{100, 50, 300, 30}, s.view);
        text.alignment = alignment;
        text.SetLabel(tString("Water"));
        s.view->SetClipRect(text.GetBounds());
        text.Draw(1);
        const auto [lo, hi] = s.InkColumns();
        ASSERT_GE(hi, lo);
        const int32_t ink = hi - lo + 1;
        EXPECT_LE(ink, text.labelWidth + 4);
        if (alignment == 0) {
            EXPECT_LE(lo, 102);
        } else if (alignment == 2) {
            EXPECT_GE(hi, 396);
        } else {
            EXPECT_LE(std::abs((lo + hi) / 2 - (100 + 149)), 3);
        }
    }
}

// A label wider than its control is fitted into it, whatever its alignment:
// nothing is drawn past either edge even where nothing clips the view, and a
// label that fits is drawn whole.
TEST(Control, StaticTextFitsALongLabelIntoItsWidth)
{
    for (int32_t alignment : {0, 1, 2}) {
        SCOPED_TRACE(alignment);
        tSurface s;
        tStaticText text(tPlacement{100, 50, 137, 25}, s.view);
        text.alignment = alignment;
        text.SetFont(12);
        text.SetLabel(tString(kLongLabel));
        text.Draw(1);
        const auto [lo, hi] = s.InkColumns();
        ASSERT_GE(hi, lo);
        // The outline adds up to two pixels round the letters.
        EXPECT_GE(lo, 100 - 2);
        EXPECT_LE(hi, 100 + 137 + 1);
    }
    tSurface whole;
    tStaticText fits(tPlacement{100, 50, 300, 25}, whole.view);
    fits.SetFont(12);
    fits.SetLabel(tString("Fix:"));
    fits.Draw(1);
    const tFittedLine line = FitLine(12, tString("Fix:"), 300);
    EXPECT_EQ(line.font, 12);
    EXPECT_TRUE(line.text == tString("Fix:"));
}

// A line too wide for its room, even when the given font would wrap it into
// lines that fit, is drawn in a smaller font before it is cut; a cut drops
// the blanks before its full stop. Checked against the text's own measure.
TEST(Control, FitLineStepsDownBeforeItCuts)
{
    struct tCase {
        const char* text;
        int32_t font;
        int32_t room;
    };
    const tCase cases[] = {
        {"W Temp", 11, 35},       {"Fuel Rate", 11, 35},  {"WECO (V)", 11, 35},         {"U-ETA", 11, 35},
        {"Water Temp", 12, 40},   {"K-Value", 11, 28},    {"Closing Speed (VMG)", 13, 90}, {"AB CDEFGH", 11, 30},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.text);
        const tString text(c.text);
        const tFittedLine line = FitLine(c.font, text, c.room);
        tTextSize size;
        ASSERT_EQ(MeasureText(line.font, line.text, size), 0);
        EXPECT_LE(size.width, c.room);
        EXPECT_LE(line.font, c.font);
        // The smallest font a single line reaches from the given one: the
        // whole text when it fits there, else a cut in that font.
        int32_t smallest = c.font;
        tTextSize in;
        (void)MeasureText(smallest, text, in);
        while (in.width > c.room && in.width <= 3 * c.room && FontSlotPresent(smallest - 1)) {
            --smallest;
            (void)MeasureText(smallest, text, in);
        }
        if (in.width <= c.room) {
            EXPECT_TRUE(line.text == text);
            continue;
        }
        EXPECT_EQ(line.font, smallest);
        ASSERT_GE(line.text.Length(), 2);
        EXPECT_EQ(line.text.CharAt(line.text.Length() - 1)->code, '.');
        EXPECT_NE(line.text.CharAt(line.text.Length() - 2)->code, ' ');
    }
}

TEST(Control, HelpIsACalloutBesideTheControlAndNothingWithoutAText)
{
    tSurface s;
    tValue v(tPlacement{100, 200, 120, 30}, s.view);
    v.ShowHelp();
    EXPECT_EQ(s.InkColumns().second, -1);
    v.SetHelpText(tString("Sets how deep the water must be"));
    v.ShowHelp();
    const auto [lo, hi] = s.InkColumns();
    EXPECT_GE(lo, 220);  // to the right of the control
    EXPECT_GT(hi, lo);
}

TEST(Control, RectIntersect)
{
    struct tCase {
        tRect rect;
        tScreenPoint a, b;
        bool overlap;
        tRect expect;
    };
    const tCase cases[] = {
        {{0, 0, 10, 10}, {5, 5}, {20, 20}, true, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {2, 3}, {4, 5}, true, {2, 3, 4, 5}},
        {{0, 0, 10, 10}, {11, 0}, {20, 10}, false, {11, 0, 11, 10}},
        {{0, 0, 10, 10}, {0, 12}, {10, 20}, false, {0, 12, 10, 12}},
        {{0, 0, 10, 10}, {10, 10}, {10, 10}, true, {10, 10, 10, 10}},
    };
    for (const tCase& c : cases) {
        tRect r = c.rect;
        EXPECT_EQ(RectIntersect(r, c.a, c.b), c.overlap);
        EXPECT_EQ(r.left, c.expect.left);
        EXPECT_EQ(r.top, c.expect.top);
        EXPECT_EQ(r.right, c.expect.right);
        EXPECT_EQ(r.bottom, c.expect.bottom);
    }
    EXPECT_EQ(ScrollBarWidth(), 19);
    tString out;
    EXPECT_EQ(FloatToString(out, 3.25, 6, 2, ' '), tString("   3.25"));
}
