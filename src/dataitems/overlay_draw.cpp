/*
 * Sizes, places and draws the data boxes laid over a page. DrawOverlayLayout runs the pass: it
 * sets the anchors, refreshes texts and sizes through RefreshOverlayItem, places the boxes again
 * when needed, then draws them. The order matters, because placement works with the sizes just
 * measured and drawing with the coordinates just set. A box keeps its texts, size and control
 * between passes, while the tDataItemView carries the target view, language, units and position
 * lines shared by the boxes of a pass.
 */
#include "dataitems/overlay_draw.h"

#include <algorithm>
#include <cmath>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "dataitems/data_item_text.h"
#include "dataitems/overlay_sources.h"
#include "dataitems/data_item_state.h"
#include "foundation/date_time.h"
#include "foundation/math_util.h"
#include "foundation/number_text.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "position/geodesy/grids.h"
#include "ui/controls/bar_control.h"
#include "ui/controls/dial_gauge.h"
#include "ui/framework/window.h"

// One row per box size, looked up by RowOf. The four value fonts are chosen by the layout kind of
// the text, and the fonts 18 to 21 are those the position boxes treat specially.
const tOverlayFontRow OverlayFontTable[kOverlaySizeCount] = {
    {11, {22, 20, 10, 20}, 11, 18, 100},
    {11, {22, 20, 10, 20}, 11, 18, 100},
    {11, {24, 21, 11, 21}, 11, 19, 175},
    {11, {26, 24, 13, 24}, 11, 20, 250},
    {11, {27, 26, 24, 26}, 11, 21, 350},
};

namespace {

constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;
// Bounds the placed array in LayoutOverlayItems; boxes beyond it are still refreshed and drawn but
// not placed.
constexpr int32_t kMaxPlacedBoxes = 100;
constexpr int32_t kMaxCollisionSteps = 100;
constexpr int32_t kGap = 5;

// A size outside the table falls back to row 0.
const tOverlayFontRow& RowOf(const tOverlayItem& box)
{
    return OverlayFontTable[box.size >= 0 && box.size < kOverlaySizeCount ? box.size : 0];
}

// A font set on the box itself, marked by a nonzero value, wins over the table.
int32_t ValueFontOf(const tOverlayItem& box, int32_t layoutKind)
{
    if (box.valueFont != 0) return box.valueFont;
    return RowOf(box).valueFont[layoutKind >= 0 && layoutKind < 4 ? layoutKind : 0];
}

tTextSize Measure(int32_t font, const tString& text)
{
    tTextSize size;
    (void)MeasureText(font, text, size);
    return size;
}

void MeasurePart(tOverlayTextPart& part)
{
    const tTextSize size = Measure(part.font, part.text);
    part.width = static_cast<int16_t>(size.width);
    part.height = static_cast<int16_t>(size.height);
}

tClipRect Clip(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return tClipRect{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                     static_cast<int16_t>(bottom)};
}

bool IsPositionBox(int32_t id)
{
    return id == kItemPosition || id == kItemLatitude;
}

// The box's rectangle with its anchors.
struct tBoxRect {
    int32_t left, top, right, bottom;
};

// An anchored x or y is the right or bottom edge. With x = 635 and width 100, a right-anchored box
// covers 535 to 635 and grows to the left when its text gets longer.
tBoxRect RectAt(const tOverlayItem& box, int32_t x, int32_t y)
{
    const int32_t left = box.rightAnchored != 0 ? x - box.width : x;
    const int32_t top = box.bottomAnchored != 0 ? y - box.height : y;
    return {left, top, left + box.width, top + box.height};
}

// The comparisons are strict, so boxes that merely share an edge do not overlap.
bool Overlap(const tBoxRect& a, const tBoxRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A box hidden for lack of a valid value takes no place, except while it is being moved.
bool SkipsPlacement(const tOverlayItem& box)
{
    return box.hideWhenInvalid != 0 && box.texts.invalid != 0 && box.moving == 0;
}

// A box the user moved only has to stay on the screen.
void KeepOnScreen(tOverlayItem& box)
{
    // std::clamp needs lo <= hi, which fails for a box larger than the screen, so hi is raised to
    // lo. A box 700 wide gives hi = -60, raised to 0, and stands at the left edge.
    auto keep = [](int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, std::max(lo, hi)); };
    if (box.IsGauge()) {
        // Dials and bars keep their centre on the screen.
        box.x = static_cast<int16_t>(keep(box.x + box.width / 2, 0, kScreenWidth) - box.width / 2);
        box.y = static_cast<int16_t>(keep(box.y + box.height / 2, 0, kScreenHeight) - box.height / 2);
        return;
    }
    // For a right-anchored box x is its right edge, so the allowed range starts at the box's width
    // instead of 0.
    box.x = static_cast<int16_t>(box.rightAnchored != 0 ? keep(box.x, box.width, kScreenWidth)
                                                        : keep(box.x, 0, kScreenWidth - box.width));
    box.y = static_cast<int16_t>(box.bottomAnchored != 0 ? keep(box.y, box.height, kScreenHeight)
                                                         : keep(box.y, 0, kScreenHeight - box.height));
}

// A text box wider than its area (a narrow pane beside a depth scale) would
// print past the area's edge onto what stands beside it: its value steps down
// to smaller fonts until the box fits. Gauges, positions, the steer arrow and
// scrolling texts keep their own sizes.
void FitValueIntoArea(tOverlayItem& box, int32_t room)
{
    tOverlayItemText& texts = box.texts;
    if (room <= 0 || box.width <= room || box.IsGauge() || IsPositionBox(box.ref.dataId) ||
        box.ref.dataId == kItemSteerArrow || texts.scroll != 0 || texts.shown == 0) {
        return;
    }
    // The part of the width that cannot shrink: unit, label and gaps. For a box of 200 with a
    // value of 120 and room for 150, it is 80, and the value has to fit into 70.
    const int32_t others = box.width - texts.value.width;
    tTextSize size;
    texts.value.font = FontForOneLine(texts.value.font, texts.value.text, room - others, size);
    texts.value.width = static_cast<int16_t>(size.width);
    texts.value.height = static_cast<int16_t>(size.height);
    box.width = static_cast<int16_t>(others + size.width);
    // Size 0 boxes keep the height 0 that RefreshOverlayItem gave them.
    if (box.size != 0) box.height = static_cast<int16_t>(size.height);
}

void DrawTextAt(tView& view, const tDataItemView& context, int32_t x, int32_t y, const tString& text, int32_t flags)
{
    view.DrawText(x, y, text, flags | (context.outline != 0 ? kTextOutline : 0), 0);
}

}  // namespace

// Loads the settings once, so the boxes refreshed with this view agree in units and position
// format.
void tDataItemView::Refresh(const tSharedRef<tView>& target, int32_t lang)
{
    view = target;
    language = lang;
    units = LoadDataItemUnits();
    position = MakePositionFormatContext(LoadCoordinateSettings(), kMapFixInches, lang);
}

// Slides a long text to and fro, one pixel per 100 ms, resting at both ends. For an overflow of 40
// the period is 50 and the cycle 100 steps, or 10 s: phase 30 gives 25 on the way out, phases 45
// to 55 stay at 40, and phase 70 gives 25 on the way back.
int32_t OverlayScrollOffset(int32_t overflow, uint32_t now)
{
    if (overflow <= 0) return 0;
    const uint32_t period = static_cast<uint32_t>(overflow) + 10;
    const uint32_t phase = (now / 100) % (2 * period);
    const int32_t offset = static_cast<int32_t>(phase <= period ? phase : 2 * period - phase);
    return std::clamp(offset - kGap, 0, overflow);
}

// ---- refresh -------------------------------------------------------------------

void RefreshOverlayItem(tOverlayItem& box, tDataItemView& view)
{
    tDataItemValue value = DataItemGetValue(box.ref);
    const tOverlayFontRow& row = RowOf(box);
    // Set by DrawOverlayLayout for the whole pass, so the boxes with invalid values blink
    // together.
    const bool keepStale = OverlayShowInvalid != 0;
    bool smallUnit = false;
    tOverlayItemText& texts = box.texts;

    if (box.IsGauge()) {
        DataItemValueText(texts, view.units, view.language, value, true, kPresentationOverlay, keepStale, smallUnit);
        // The control is made on the first refresh and kept. If creation fails, it stays empty and
        // the next refresh tries again.
        if (!box.control) {
            CreateOverlayControl(view.view, box, OverlayFontTable[0].labelFont, row.gaugeDiameter, row.gaugeDiameter);
        }
        if (box.control) {
            tControl& control = *box.control;
            control.SetFont(row.labelFont);
            if (box.displayKind == kOverlayBar) {
                // A slider is narrow and its caption sits on one line above
                // the bar: a smaller font, or the text cut, rather than a
                // caption wrapped into syllables that pushes the bar down.
                const tFittedLine caption = FitLine(row.labelFont, texts.label.text, control.width - 1);
                control.SetFont(caption.font);
                control.SetLabel(caption.text);
            } else {
                control.SetLabel(texts.label.text);
            }
            // This box shows a row of percentages above two bars side by side, so it is larger
            // than its control: two bar widths plus a gap, and the text height plus a gap on top.
            // The text height is measured on a fixed "100%" to keep the size steady as the values
            // change.
            if (box.ref.dataId == kItemTrimTabs) {
                texts.value.font = box.valueFont != 0 ? box.valueFont : row.positionFont;
                view.trimTabTextHeight = static_cast<int16_t>(Measure(texts.value.font, tString("100%")).height);
                box.height = static_cast<int16_t>(control.height + view.trimTabTextHeight + kGap);
                box.width = static_cast<int16_t>(2 * control.width + kGap);
            } else if (box.displayKind == kOverlayBar) {
                // The cast relies on displayKind still being the one the control was created for;
                // a box that changes its kind needs a new control.
                static_cast<tBarControl&>(control).SetValue(RoundDouble(value.value));
                box.width = control.width;
                box.height = control.height;
            } else {
                auto& gauge = static_cast<tGaugeControl&>(control);
                if (gauge.style.type == tGaugeStyle::kDualGauge) {
                    // A clock: hour, minute and second needles. Hours count
                    // 0..11 (12 o'clock is the dial's start), so that the hour
                    // needle keeps moving through the twelfth hour instead of
                    // resting at the end of the scale.
                    tDateTime t;
                    t.FromSeconds(static_cast<int64_t>(value.value));
                    const int32_t hour = t.hour % 12;
                    // A thousand scale units make an hour, and 16 per minute keep the needle below
                    // the next hour: 15:30 gives 3 * 1000 + 30 * 16 = 3480. Minutes and seconds
                    // use 200 units each, so 30 gives 6000.
                    gauge.GaugeSetValue(static_cast<float>(hour * 1000 + t.minute * 16), 0);
                    gauge.GaugeSetValue(static_cast<float>(t.minute * 1000 * 0.2), 1);
                    gauge.GaugeSetValue(static_cast<float>(t.second * 1000 * 0.2), 2);
                } else {
                    gauge.GaugeSetValue(static_cast<float>(value.value), 0);
                }
                // The bounds include their last row and column, hence the added 1.
                const tRect bounds = gauge.GetBounds();
                box.width = static_cast<int16_t>(bounds.right - bounds.left + 1);
                box.height = static_cast<int16_t>(bounds.bottom - bounds.top + 1);
            }
        }
    } else if (!IsPositionBox(box.ref.dataId)) {
        const bool destination = box.ref.dataId == kItemDestination;
        DataItemValueText(texts, view.units, view.language, value, !destination, kPresentationOverlay, keepStale,
                          smallUnit);
        // The destination box shows "Going To:" as its value and the name as
        // its label; the name keeps the scroll flag.
        if (destination) std::swap(texts.value.text, texts.label.text);
        texts.unit.font = row.unitFont;
        texts.label.font = row.labelFont;
        texts.value.font = ValueFontOf(box, texts.layout);
        // When nothing is shown, as in the dark half of a blink, the size measured last stays, so
        // the box does not collapse and keeps its place.
        if (texts.shown != 0) {
            MeasurePart(texts.value);
            MeasurePart(texts.unit);
            MeasurePart(texts.label);
            // Each part brings its own gap: value 60, unit 20 and label 40 give 135.
            // FitValueIntoArea subtracts the value from this sum to find the fixed rest.
            int32_t width = texts.value.width + kGap;
            if (texts.unit.width > 0) width += texts.unit.width + kGap;
            if (box.showLabel != 0) width += texts.label.width + kGap;
            // A size 0 box gets no height, so it takes up no room in its column.
            int32_t height = box.size == 0 ? 0 : texts.value.height;
            if (box.ref.dataId == kItemSteerArrow) {
                // Room for the arrow, a square as high as the value, with a gap before the text.
                // In display mode 1 the box itself becomes a square instead: a value height of 20
                // gives 20 + 10 + 5 = 35.
                width += texts.value.height + kGap;
                if (DataItemDisplayMode() == 1) {
                    width = texts.value.height + texts.value.height / 2 + kGap;
                    height = width;
                }
            }
            box.width = static_cast<int16_t>(width);
            box.height = static_cast<int16_t>(height);
        }
    } else {
        DataItemPositionText(box.ref, texts, view.position, view.line1, view.line2, keepStale, kFormatOfContext);
        texts.value.font = box.valueFont != 0 ? box.valueFont : row.positionFont;
        // The lines and their sizes are left in the view, where DrawOverlayText picks them up.
        const tTextSize one = Measure(texts.value.font, view.line1);
        const tTextSize two = Measure(texts.value.font, view.line2);
        view.line1Width = static_cast<int16_t>(one.width);
        view.line1Height = static_cast<int16_t>(one.height);
        view.line2Width = static_cast<int16_t>(two.width);
        view.line2Height = static_cast<int16_t>(two.height);
        if (texts.shown != 0) {
            const bool ownFont = texts.value.font >= 18 && texts.value.font <= 21;
            box.height = static_cast<int16_t>(one.height + two.height + (ownFont ? 0 : 8));
            box.width = static_cast<int16_t>(std::max(one.width, two.width));
        }
    }
    // A zero size makes DrawOverlayText skip the box. While it is being moved it stays visible, so
    // the user can see what is being placed.
    if (box.hideWhenInvalid != 0 && value.valid == 0 && box.moving == 0) {
        box.width = 0;
        box.height = 0;
    }
}

// ---- placement -----------------------------------------------------------------

void LayoutOverlayItems(int32_t corners, tDataItemView& /*view*/, tOverlayLayout& layout)
{
    if (corners < 1) corners = 1;
    // One running position per corner, in the order top left, top right, bottom left, bottom
    // right. It is the anchor point for the next box of that corner, not necessarily its top left.
    tScreenPoint p[4] = {
        {static_cast<int16_t>(layout.left + kGap), static_cast<int16_t>(layout.top + kGap)},
        {static_cast<int16_t>(layout.right - kGap), static_cast<int16_t>(layout.top + kGap)},
        {static_cast<int16_t>(layout.left + kGap), static_cast<int16_t>(layout.bottom - kGap)},
        {static_cast<int16_t>(layout.right - kGap), static_cast<int16_t>(layout.bottom - kGap)},
    };
    int32_t k = 0;
    // Counted over the whole pass rather than per box. Once the limit is reached the boxes take
    // their places unchecked, so an area too crowded for them cannot keep the search going
    // forever.
    int32_t steps = 0;
    const int32_t count = std::min(layout.items.Count(), kMaxPlacedBoxes);
    // Boxes placed so far in this pass: boxes of the other corners step past
    // them as past the boxes the user moved, so that two corners of a narrow
    // area do not print over each other.
    bool placed[kMaxPlacedBoxes] = {};
    for (int32_t t = 0; t < count; ++t) {
        tOverlayItem& box = layout.items.At(t);
        const int32_t v = (t % corners + k) % 4;
        if (SkipsPlacement(box)) continue;
        // A box placed by the user keeps its coordinates apart from the screen limits, and it does
        // not advance the corner's position.
        if (box.moved != 0) {
            KeepOnScreen(box);
            continue;
        }
        // The first box of the corner heads its columns.
        const tOverlayItem& head = layout.items.At(v < count ? v : t);
        tScreenPoint& pv = p[v];
        for (int32_t i = 0; i < count && steps < kMaxCollisionSteps; ++i) {
            const tOverlayItem& other = layout.items.At(i);
            // Boxes not placed yet still hold coordinates from an earlier pass, so they must not
            // push others away. Two gauges are not tested against each other.
            if (i == t || (other.moved == 0 && !placed[i]) || (box.IsGauge() && other.IsGauge())) continue;
            const tBoxRect at = RectAt(other, other.x, other.y);
            if (!Overlap(RectAt(box, pv.x, pv.y), at)) continue;
            ++steps;
            // Whether the box would still fit beyond the one it hits. With the area ending at 200,
            // an obstacle ending at 170 and a box 30 high, 170 + 30 + 5 = 205 is too far, so the
            // box moves to the next column, level with the corner's first box.
            const bool noRoom = box.bottomAnchored != 0 ? at.top - box.height - kGap < layout.top
                                                        : at.bottom + box.height + kGap > layout.bottom;
            if (noRoom) {
                pv.x = static_cast<int16_t>(box.rightAnchored != 0 ? head.x - (head.width + kGap)
                                                                   : head.x + head.width + kGap);
                pv.y = head.y;
            } else {
                pv.y = static_cast<int16_t>(box.bottomAnchored != 0 ? at.top - kGap : at.bottom + kGap);
            }
            // The new position may hit a box that was already checked, so the search starts over;
            // the loop's increment brings i back to 0.
            i = -1;
        }
        box.x = pv.x;
        box.y = pv.y;
        placed[t] = true;
        if (t + 1 >= layout.items.Count()) continue;
        const tOverlayItem& next = layout.items.At(t + 1);
        // Whether the column has room left is judged with the height of the next box in the list.
        const bool full = box.bottomAnchored != 0 ? pv.y - next.height - box.height - kGap < layout.top
                                                  : pv.y + next.height + box.height + kGap > layout.bottom;
        if (full) {
            pv.y = head.y;
            if (box.rightAnchored != 0) {
                pv.x = 0;
                k = 2;
            } else {
                pv.x = static_cast<int16_t>(head.x + head.width + kGap);
            }
        } else if (box.size != 0 && box.height > 0) {
            pv.y = static_cast<int16_t>(box.bottomAnchored != 0 ? pv.y - (box.height + kGap)
                                                                : pv.y + box.height + kGap);
        }
    }
}

// ---- the pass --------------------------------------------------------------------

void DrawOverlayLayout(tOverlayLayout& layout, int32_t corners, tDataItemView& view)
{
    if (!view.view) return;
    corners = std::clamp(corners, 1, 4);
    view.view->SetColorFromScheme(2, 8);
    view.view->SetColorFromScheme(1, 7);
    // The first two passes and a move show invalid values steadily, so that the boxes can be
    // measured before they are placed; afterwards the blink phase decides.
    OverlayShowInvalid = layout.drawCount < 2 || OverlayMoveActive != 0 ? 1 : OverlayBlinkPhase();
    // A placed box that grew or shrank (a value fitted into a larger or
    // smaller font) would print over the boxes stacked beside it: the boxes
    // are placed again. A box that hides or shows again keeps its place.
    bool resized = false;
    for (int32_t i = 0; i < layout.items.Count(); ++i) {
        tOverlayItem& box = layout.items.At(i);
        // Boxes are dealt to the corners in turn: with two corners, even indexes go left and odd
        // ones right. Gauges are left unanchored, so their x and y are the top left point in any
        // corner.
        const int32_t corner = i % corners;
        const bool anchored = !box.IsGauge();
        box.rightAnchored = anchored && (corner == 1 || corner == 3) ? 1 : 0;
        box.bottomAnchored = anchored && (corner == 2 || corner == 3) ? 1 : 0;
        box.centred = 0;
        // Remembered before the refresh overwrites it. Heights of 0 are left out of the comparison
        // below, as they belong to boxes that are hidden or new.
        const int16_t height = box.height;
        RefreshOverlayItem(box, view);
        // The usable width is the area less a gap on both sides, so a pane 320 wide leaves 310.
        FitValueIntoArea(box, layout.right - layout.left - 2 * kGap);
        if (box.moved == 0 && height != 0 && box.height != 0 && box.height != height) resized = true;
    }
    // Outside these cases the coordinates of earlier passes stay, which keeps the boxes from
    // jumping about as values change.
    if ((OverlayShowInvalid != 0 && layout.drawCount < 2) || OverlayMoveActive != 0 || resized) {
        LayoutOverlayItems(corners, view, layout);
    }
    for (int32_t i = 0; i < layout.items.Count(); ++i) {
        tOverlayItem& box = layout.items.At(i);
        if (box.size != 0) DrawOverlayItem(box, view);
    }
    ++layout.drawCount;
}

// ---- boxes -----------------------------------------------------------------------

void DrawOverlayItem(tOverlayItem& box, tDataItemView& view)
{
    // Items that follow the pings change more often than the rest of the page, so their rectangle
    // is reported for repainting. The margins of 5 and 2 are those of the frame in
    // DrawOverlayText.
    if (FollowsThePings(box.ref.dataId)) {
        // The box with its frame, where the anchoring puts it (a gauge
        // moved by hand stands where it was put).
        const bool placed = box.IsGauge() && box.moved != 0;
        const int32_t left = !placed && box.rightAnchored != 0 ? box.x - box.width : box.x;
        const int32_t top = !placed && box.bottomAnchored != 0 ? box.y - box.height : box.y;
        AddMovingPartToPaintingWindow(Clip(left - 5, top - 2, left + box.width + 5, top + box.height + 2));
    }
    if (!box.IsGauge()) {
        DrawOverlayText(box, view);
        return;
    }
    if (!box.control || !view.view) return;
    tView& target = *view.view;
    const int32_t left = box.moved == 0 && box.rightAnchored != 0 ? box.x - box.width : box.x;
    const int32_t top = box.moved == 0 && box.bottomAnchored != 0 ? box.y - box.height : box.y;
    target.SetClipRect(Clip(left - 2, top - 2, left + box.width + 2, top + box.height + 2));
    const tScreenPoint at{static_cast<int16_t>(left), static_cast<int16_t>(top)};
    if (box.ref.dataId == kItemTrimTabs) {
        // The box refers to one item but shows two, so both are read here, at the time of drawing,
        // with references derived from the box's own.
        tDataItemRef port = box.ref;
        port.dataId = kItemPortTrimTab;
        port.instance = 0;
        tDataItemRef starboard = port;
        starboard.dataId = kItemStbdTrimTab;
        const double p = DataItemGetValue(port).value;
        const double s = DataItemGetValue(starboard).value;
        DrawTrimTabs(target, box, box.texts.value.font, view.language, p, s, at);
    } else if (box.displayKind == kOverlayBar) {
        static_cast<tBarControl&>(*box.control).DrawAt(0, at);
    } else {
        static_cast<tGaugeControl&>(*box.control).DrawAt(at);
    }
}

void DrawOverlayText(tOverlayItem& box, tDataItemView& view)
{
    // Hidden and size 0 boxes end here.
    if (box.width < 1 || box.height < 1 || !view.view) return;
    tView& target = *view.view;
    const tOverlayItemText& texts = box.texts;
    const int32_t left = box.rightAnchored != 0 ? box.x - box.width : box.x;
    const int32_t top = box.bottomAnchored != 0 ? box.y - box.height : box.y;
    const int32_t right = left + box.width;
    const int32_t bottom = top + box.height;
    target.SetClipRect(Clip(left - 2, top - 2, right + 2, bottom + 2));

    if (box.frame != 0) {
        const int32_t fl = left - 5, ft = top - 2, fr = right + 5, fb = bottom + 2;
        // A frame that lies wholly outside the screen is not drawn.
        if (fr >= 0 && fl <= kScreenWidth - 1 && fb >= 0 && ft <= kScreenHeight - 1) {
            // Outline in scheme entry 7, filled with the usual background
            // (the display settings record carries no frame colour of its own).
            target.SetColorFromScheme(0, 7);
            target.SetColorFromScheme(5, 6);
            target.DrawFrame(fl, ft, fr, fb, 21, 0);
            // Clips inside the outline, so a long or scrolling text cannot paint over it.
            target.SetClipRect(Clip(fl + 1, ft + 1, fr - 1, fb - 1));
        }
    }

    // Texts hang from the bottom edge by default, which lines up the parts of a box although their
    // fonts differ in height.
    int32_t x = left;
    int32_t y = bottom;
    int32_t flags = kTextBottomEdge;
    if (texts.scroll != 0) {
        const int32_t textWidth = texts.value.width;
        if (textWidth > box.width) {
            // The text moves left by the offset and the clip rectangle cuts off what leaves the
            // box.
            x = left - OverlayScrollOffset(textWidth - box.width, DataItemTickCount());
        } else if (box.centred != 0) {
            x = (left + right) / 2;
            flags |= kTextCentreX;
        }
    } else if (box.centred != 0) {
        // Centring applies per direction, and just where the text is smaller than the box;
        // otherwise it starts at the left or bottom edge, so its beginning stays readable.
        if (texts.value.width < box.width) {
            x = (left + right) / 2;
            flags |= kTextCentreX;
        }
        if (texts.value.height < box.height) {
            y = (top + bottom) / 2;
            flags = (flags & ~kTextBottomEdge) | kTextCentreY;
        }
    }

    const int32_t id = box.ref.dataId;
    // The lines are drawn from the bottom up: line2 at the bottom edge, then line1 above it.
    if (id == kItemPosition || id == kItemLatitude || id == kItemLongitude) {
        target.SetFont(texts.value.font);
        DrawTextAt(target, view, x, y, view.line2, flags);
        // Outside fonts 18 to 21 the first character of each line is also drawn in font 21, and
        // the lines stand 8 pixels further apart, as the box height allows for.
        if (texts.value.font < 18 || texts.value.font > 21) {
            target.SetFont(21);
            if (!view.line2.IsEmpty()) DrawTextAt(target, view, x, y, view.line2.Mid(0, 0), flags);
            y -= view.line2Height + 8;
            if (!view.line1.IsEmpty()) DrawTextAt(target, view, x, y, view.line1.Mid(0, 0), flags);
            target.SetFont(texts.value.font);
        } else {
            y -= view.line2Height;
        }
        DrawTextAt(target, view, x, y, view.line1, flags);
        return;
    }

    if (id == kItemSteerArrow) {
        double bearing = 0.0;
        double track = 0.0;
        {
            // Both angles are copied under one lock so they belong together; the drawing runs
            // without it.
            tMutexGuard lock(DataItemMutex());
            bearing = DataItemCore().state.bearing;
            track = DataItemCore().state.track;
        }
        // From radians to whole degrees. A bearing of 0.2 and a track of 6.1 give -338, which
        // DrawSteerArrow turns into 22.
        const int32_t angle = RoundDouble((bearing - track) * 57.29577951308232);
        const int32_t h = box.height;
        DrawSteerArrow(target, angle,
                       tScreenPoint{static_cast<int16_t>(x + h / 2), static_cast<int16_t>(y - h / 2)}, h);
        // The arrow takes a square at the left, so the value starts beyond it.
        x += h + kGap;
    }

    // Without a value, the unit and label are left out too.
    if (texts.value.text.IsEmpty()) return;
    if (view.labelFirst != 0) {
        if (box.showLabel != 0) {
            target.SetFont(texts.label.font);
            DrawTextAt(target, view, x, y, texts.label.text.Concat(tString(": ")), flags);
            x += texts.label.width + kGap;
        }
        target.SetFont(texts.value.font);
        DrawTextAt(target, view, x, y, texts.value.text, flags);
        x += texts.value.width + kGap;
        target.SetFont(texts.unit.font);
        DrawTextAt(target, view, x, y, texts.unit.text, flags);
        return;
    }
    target.SetFont(texts.value.font);
    DrawTextAt(target, view, x, y, texts.value.text, flags);
    target.SetFont(texts.unit.font);
    DrawTextAt(target, view, x + texts.value.width + kGap, y, texts.unit.text, flags);
    // Both gaps count even without a unit. A value of 60 and a label of 40 then put the label at
    // 70 and end it at 110, just the width RefreshOverlayItem worked out.
    if (box.showLabel != 0) {
        target.SetFont(texts.label.font);
        DrawTextAt(target, view, x + texts.value.width + texts.unit.width + 2 * kGap, y, texts.label.text, flags);
    }
}

// ---- pieces ----------------------------------------------------------------------

void CreateOverlayControl(const tSharedRef<tView>& view, tOverlayItem& box, int32_t font, int32_t width,
                          int32_t height)
{
    // Fills box.control for dials and bars; for other kinds, or when the object cannot be made, it
    // stays empty, so callers test it before use. The box shares ownership of the control and
    // keeps it alive after this function returns.
    if (box.displayKind == kOverlayDial) {
        auto gauge = tSharedRef<tGaugeControl>::New(
            tPlacement{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)}, view);
        if (!gauge) return;
        gauge->SetFont(font);
        gauge->RenderFace(box.gaugeStyle);
        box.control = tSharedRef<tControl>(gauge);
        return;
    }
    if (box.displayKind != kOverlayBar) return;
    // A bar takes about a third of the given width: 100 gives 36.
    auto bar = tSharedRef<tBarControl>::New(
        tPlacement{0, 0, static_cast<int16_t>(width / 3 + 3), static_cast<int16_t>(height)}, view);
    if (!bar) return;
    const tGaugeStyle& style = box.gaugeStyle;
    bar->SetFont(font);
    bar->direction = tBarControl::kUp;
    bar->showValue = 1;
    // An empty or reversed range in the style is ignored and the bar keeps its own limits.
    if (style.minimum < style.maximum) {
        bar->SetMaximum(style.maximum);
        bar->SetMinimum(style.minimum);
    }
    bar->SetStyle(std::clamp(style.needleKind, 0, 2));
    // The style's upper caution and warning bands give the bar's two
    // reference values, as percentages of its range.
    const int32_t span = bar->maximum - bar->minimum;
    // With a range of 10 to 60, a band starting at 40 lies at 30 * 100 / 50 = 60 percent; starts
    // outside the range are held at 0 or 100. The limits come from the bar, so they must be set
    // before this.
    auto percent = [&](int32_t v) {
        return static_cast<int16_t>(std::clamp((v - bar->minimum) * 100 / span, 0, 100));
    };
    const tGaugeZone& caution = style.zones[1][1];
    const tGaugeZone& warning = style.zones[1][2];
    if (warning.enabled != 0) {
        bar->SetThreshold(1, percent(warning.start));
        bar->highZone = 1;
    }
    if (caution.enabled != 0) {
        bar->SetThreshold(0, percent(caution.start));
        bar->middleZone = 1;
    }
    const uint32_t unit = DataItemUnitKind(box.ref.dataId);
    bar->unit = unit == kUnitPercent || unit == kUnitTrim ? tString(" %") : tString();
    box.control = tSharedRef<tControl>(bar);
}

void DrawSteerArrow(tView& view, int32_t angle, tScreenPoint centre, int32_t size)
{
    // One turn is added or taken off, which covers angles from -360 to 719.
    if (angle < 0) angle += 360;
    if (angle >= 360) angle -= 360;
    // Half the arrow's width. A size of 40 gives 35 and then 17: the tip lies 20 above the pivot,
    // the wings 14 below it and 17 to each side, the notch 7 below. The pivot is shifted down by
    // 2.
    const int32_t c = static_cast<int32_t>(size * 0.8944271910000000103) >> 1;
    const tScreenPoint pivot{centre.x, static_cast<int16_t>(centre.y + (c >> 3))};
    auto pt = [](int32_t x, int32_t y) { return tScreenPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)}; };
    // The right and left halves, which share the line from tip to notch. The arrow has a notch at
    // its base, so it cannot be drawn as a single triangle.
    const tScreenPoint a[3] = {pt(0, -((9 * c) >> 3) - 1), pt(c, (7 * c) >> 3), pt(0, ((3 * c) >> 3) + 1)};
    const tScreenPoint b[3] = {pt(0, ((3 * c) >> 3) + 1), pt(-c, (7 * c) >> 3), pt(0, -((9 * c) >> 3) - 1)};
    // The triangles are given about the pivot; the polygon call rotates them
    // by the angle and moves them there.
    view.SetColor(5, 0);
    view.SetColor(0, 0);
    view.SetColor(7, 15);
    constexpr int32_t kUnitScale = 1;  // the points keep their size
    view.DrawTriangle(a, 5, angle, pivot, kUnitScale, 0);
    view.DrawTriangle(b, 5, angle, pivot, kUnitScale, 0);
    // Both halves are drawn once more after the first pair, so neither half's first drawing covers
    // the other's second.
    view.DrawTriangle(a, 3, angle, pivot, kUnitScale, 0);
    view.DrawTriangle(b, 3, angle, pivot, kUnitScale, 0);
    // The view is shared with the texts and boxes that follow, so these two entries go back to the
    // scheme.
    view.SetColorFromScheme(7, 1);
    view.SetColorFromScheme(5, 6);
}

void DrawTrimTabs(tView& view, const tOverlayItem& box, int32_t valueFont, int32_t language, double port,
                  double starboard, tScreenPoint position)
{
    // The class is checked before the cast, since the box may hold a dial or no control at all.
    if (!box.control || box.control->ClassKind() != kControlBar) return;
    const auto& model = static_cast<const tBarControl&>(*box.control);
    const tString words[2] = {tString("PORT"), tString("STBD")};
    (void)language;  // the position words are the same in every language
    const double values[2] = {port, starboard};
    const int32_t barWidth = model.width;
    // Measured on the same "100%" as in RefreshOverlayItem, so the bars start where the box's
    // height expects them.
    const int32_t textHeight = Measure(valueFont, tString("100%")).height;
    view.SetFont(valueFont);
    for (int32_t side = 0; side < 2; ++side) {
        tString text = FormatNumberByMagnitude(values[side], 3, 0);
        text = text.Concat(tString("%"));
        // Centres the text over its bar. With bars 36 wide the centres are 18 and 36 + 18 + 5 =
        // 59, the second bar starting at 41.
        const int32_t tx = position.x + (side == 0 ? barWidth / 2 : barWidth + barWidth / 2 + kGap);
        view.DrawText(tx, position.y, text, kTextCentreX | kTextOutline, 0);
    }
    for (int32_t side = 0; side < 2; ++side) {
        // The box's control serves as a pattern: for each side a temporary bar takes its size,
        // range, style and unit, and is released at the end of the round.
        auto bar = tSharedRef<tBarControl>::New(tPlacement{0, 0, model.width, model.height}, box.control->view);
        if (!bar) return;
        bar->direction = model.direction;
        bar->SetMaximum(model.maximum);
        bar->SetMinimum(model.minimum);
        bar->SetStyle(model.style);
        bar->unit = model.unit;
        bar->SetLabel(words[side]);
        bar->SetValue(RoundDouble(values[side]));
        bar->DrawAt(0, tScreenPoint{static_cast<int16_t>(position.x + side * (barWidth + kGap)),
                                    static_cast<int16_t>(position.y + textHeight + kGap)});
    }
}

// Draws a text as a row of framed cells, one per character. Cells advance by their width plus 3:
// with cell.x = 10 the first frame runs from 0 to 11 and the next starts at 13.
void DrawOverlayFrame(tView& view, int32_t font, const tString& text, tScreenPoint cell, tScreenPoint start)
{
    view.SetColorFromScheme(1, 1);
    view.SetColorFromScheme(5, 2);
    view.SetFont(font);
    const int32_t top = std::max(start.y - 1, 0);
    const int32_t bottom = std::min(start.y + cell.y, kScreenHeight - 1);
    int32_t x = start.x;
    for (int32_t i = 0; i < text.Length(); ++i) {
        // Frames are cut at the screen edges, and one that lies wholly to the left or right of the
        // screen is skipped.
        const int32_t left = std::max(x, 0);
        const int32_t right = std::min(x + cell.x + 1, kScreenWidth - 1);
        if (right >= left) view.DrawFrame(left, top, right, bottom, 0, 0);
        view.DrawText(x + 1, start.y, text.Mid(i, i), 0, 0);
        x += cell.x + 3;
    }
    // Puts back the entries changed at the start, for whatever is drawn next on this view.
    view.SetColorFromScheme(1, 7);
    view.SetColorFromScheme(5, 6);
}
