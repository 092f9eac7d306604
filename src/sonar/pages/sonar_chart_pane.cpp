// The drawing of one pane of the sonar chart page and the debug overlay.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dataitems/data_item_catalogue.h"
#include "sonar/sonar_message_handler.h"
#include "foundation/math_util.h"
#include "foundation/number_text.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "position/geodesy/position_text.h"
#include "sonar/pages/sonar_chart_page.h"
#include "sonar/sonar.h"

namespace {

// Indexed by mDepthUnit, in the same order as kUnitNames, so both tables must change together.
// Depths are in feet and get multiplied: 10 ft becomes 3.048, shown with one decimal as "3.0" and
// "m". An index outside 0 to 2 would read past both tables.
constexpr double kUnitFactor[3] = {1.0, 0.166666667, 0.3048};
constexpr const char* kUnitNames[3] = {"ft", "fa", "m"};
constexpr tLanguageText kAlarmText = {{"ALARM"}};
constexpr tLanguageText kZoomText = {{"Zoom"}};
constexpr tLanguageText kDepthLabel = {{"Depth "}};

tTextSize Measure(int32_t font, const tString& text)
{
    tTextSize size;
    (void)MeasureText(font, text, size);
    return size;
}

tString Fixed(double value, int32_t decimals)
{
    // snprintf cuts the text at 47 characters, so an extreme value is shortened and cannot overrun
    // the buffer.
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return tString(text);
}

// Text in the scheme's text colour with the outline of scheme entry n.
void TextColour(tView& v, int32_t n)
{
    v.SetColorFromScheme(kColorText, 7);
    v.SetColorFromScheme(kColorTextOutline, n);
}

// The labels of the bars: light text (the pane's face colour), outlined in
// the box's colour n where the label lies outside its box.
void BarTextColour(tView& v, int32_t n)
{
    v.SetColorFromScheme(kColorText, 6);
    v.SetColorFromScheme(kColorTextOutline, n);
}

// Characters of text written one under another from row top.
void VerticalText(tView& v, int32_t x, int32_t top, const tString& text, int32_t step, int32_t flags)
{
    // The step is the distance from one character's row to the next, so the caller has to include
    // the gap in it, as PaintZoneBar does with the text height plus 2.
    for (int32_t i = 0; i < text.Length(); ++i) {
        v.DrawText(x, top + i * step, text.Mid(i, i), flags, 0);
    }
}

}  // namespace

// The clamped result indexes mZoom.windowTop and serves as a shift count (1 << z), so the painting
// methods pass a pane's level through here before using it.
int32_t tSonarChartPage::PaneLevel(int32_t stored) const
{
    return std::clamp(stored, 0, 2);
}

// The layout is worked out from right to left. F is the rightmost column still free: each bar
// takes its strip and hands back a smaller F, then the scale line S and the scope's left column a
// are placed from F. What is left of S is the picture. The drawing comes after that, because the
// picture, the captions and the data boxes all need the final S.
void tSonarChartPage::PaintPane(const tSonarPane& p)
{
    tView& v = *view;
    const int32_t z = PaneLevel(p.level);
    // The pane's picture scrolls with every ping, and its scope, bars and
    // readouts follow the pings.
    AddMovingPart(tClipRect{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), static_cast<int16_t>(p.x + p.w - 1),
                            static_cast<int16_t>(p.y + p.h - 1)});
    // 1. Frame and caption band.
    v.SetColorFromScheme(kColorBackground, 28);
    v.DrawFrame(p.x, p.y, p.x + p.w - 1, p.y + p.h - 1, 11, 0);
    v.DrawFrame(p.x + 2, p.y + 2, p.x + p.w - 3, p.y + 16, 0, 0);
    v.SetColorFromScheme(kColorPen, 3);
    v.DrawHLine(p.x - 1, p.y - 1, p.x + p.w);
    v.SetColorFromScheme(kColorBackground, 6);
    // 2. Narrow panes drop parts.
    const tSonarPaneParts parts = SonarPaneParts(p.w, p.zoneBar, p.zoomBar, p.scope);
    // 3. Bars from the right.
    int32_t F = p.x + p.w - 3;
    bool bars = false;
    // Bars are drawn only with a display attached. F then stays at the pane's inner edge if no bar
    // is painted, and the scale moves right to fill the space.
    if (parts.zoneBar && mAttached != 0) {
        F = PaintZoneBar(p, F);
        bars = true;
    }
    if (parts.zoomBar && mAttached != 0 && mMaxLevel > 0) {
        F = PaintZoomBar(p, F);
        bars = true;
    }
    // The separator takes column F itself, so F steps one further left to keep the scale and the
    // scope off it.
    if (bars) {
        v.SetColorFromScheme(kColorPen, 4);
        v.DrawVLine(F, p.y + 2, p.y + p.h - 3);
        --F;
    }
    // 4. Fonts.
    int32_t endFont = 19, tickFont = 19;
    // Primary and split panes use larger fonts: 20 for both kinds of label when zoomed, and 22 for
    // the end labels with 19 for the ticks at level 0. Other panes keep 19 for both. This must
    // come before wl, which is measured in these fonts.
    if (p.primary || p.split) {
        if (z > 0) endFont = tickFont = 20;
        else endFont = 22;
    }
    // 5. Scale position.
    const int32_t wl = std::max(Measure(endFont, Fixed(std::round(mBottom), 0)).width, Measure(tickFont, tString("0.0")).width);
    // Labels are centred on S, so S stays half the widest expected label plus 2 columns away from
    // F. With F = 400 and wl = 21, S = 400 - 10 - 2 = 388.
    int32_t S = F - (wl - 1) / 2 - 2;
    // 6. Scope.
    int32_t b = 38, c = 10;
    // b is the scope's width and c the length of its shortest visible bar. Both double when the
    // pane is wider than 426 and the range has a ping speed above zero.
    if (mRange.pingSpeed > 0.0f && p.w > 426) {
        b = 76;
        c = 20;
    }
    int32_t a = F - b;
    // The scope and the scale line must not overlap. With F = 400 and b = 38, a is 362; an S of
    // 388 is pulled left to 360. If wide labels had already put S at 348, the scope grows instead:
    // a = 350 and b = 50, so no gap is left between them.
    if (parts.scope) {
        if (a - 2 < S) S = a - 2;
        else {
            a = S + 2;
            b = F - a;
        }
    }
    if (mAttached != 0) {
        // 7. Picture, scope, scale, captions, cursor.
        const int32_t W = mZoom.windowTop[z];
        // While the window top W is less than 14, the first picture row lies below the pane's top,
        // and g is the height of that empty strip: W = 5 gives 9, W of 14 or more gives 0.
        // PaintScope uses the same offset in max(27, 41 - W), so the two must be changed together.
        const int32_t g = W < 14 ? 14 - W : 0;
        const tClipRect picture{static_cast<int16_t>(p.x + 2), static_cast<int16_t>(p.y + 2 + g),
                                static_cast<int16_t>(S - 2), static_cast<int16_t>(p.y + p.h - 3)};
        SonarDrawWaypointMarks(v, mDisplay[p.display], picture);
        // Without a scope nothing else covers the columns right of S, so they are filled here. The
        // fill has to precede PaintScale, whose labels reach into this strip.
        if (!parts.scope) {
            v.SetColorFromScheme(kColorBackground, 5);
            v.DrawFrame(S + 1, p.y + 2, F, p.y + p.h - 3, 0, 0);
            v.SetColorFromScheme(kColorBackground, 6);
        } else {
            PaintScope(p, a, b, c);
        }
        PaintScale(p, S, endFont, tickFont);
        PaintCaptions(p, S);
        // The cursor column counts from the right edge of the picture. With p.x = 0 and S = 360,
        // pictureWidth is 357: column 0 lands at cx = 359, and the largest column, 356, at cx = 3.
        // The cursor is hidden while the zone is being adjusted.
        if (mZoom.cursorMode != 0 && mOptions.switches[kChartZoneAdjusting] == 0) {
            const int32_t pictureWidth = S - p.x - 3;
            // Each pane painted with a cursor overwrites mPaneWidth, so after a split page is
            // painted it holds the width of the last such pane.
            mPaneWidth = std::max(0, pictureWidth - 1);
            const int32_t column = std::clamp(mZoom.cursorColumn, 0, mPaneWidth);
            const int32_t cx = p.x + pictureWidth - column + 2;
            // From page 1003 on, only a pane showing display 1 gets the readout box; the pages
            // below 1003 show it for either display.
            const bool info = p.display == 1 || pageId.number < 1003;
            PaintVerticalCursor(p.display, cx, p.y + 2, p.y + p.h - 4, info);
            PaintHorizontalCursor(p.x + 2, p.w - 4, z);
        }
    } else {
        // 8. Without displays.
        v.SetColorFromScheme(kColorBackground, 5);
        v.DrawFrame(p.x, p.y, p.x + p.w - 3, p.y + p.h - 3, 0, 0);
        v.SetColorFromScheme(kColorBackground, 6);
        PaintCaptions(p, S);
    }
    // 9. Data boxes, left of the depth scale's labels.
    PaintBoxes(p, S - (wl + 1) / 2 - 2);
}

// Returns the strip's left column. The callers draw into the strip with unclipped coordinates and
// rely on the clip set here, then return left - 1 as the next free column. With a "0" 8 columns
// wide, the strip starts at a - 20.
int32_t tSonarChartPage::BarStrip(int32_t a)
{
    // A strip as wide as "0" in font 19 plus 12 ending at column a, clipped
    // to the chart area (the caller pops the state).
    tView& v = *view;
    const int32_t left = a - (Measure(19, tString("0")).width + 12);
    v.PushState();
    v.SetClipRect({static_cast<int16_t>(x), static_cast<int16_t>(y + 28), static_cast<int16_t>(right),
                   static_cast<int16_t>(y + height - 7)});
    v.SetColorFromScheme(kColorBackground, 6);
    v.DrawFrame(left, y + 27, a, y + height - 6, 0, 0);
    return left;
}

int32_t tSonarChartPage::PaintZoneBar(const tSonarPane& p, int32_t a)
{
    tView& v = *view;
    const int32_t Y = y;
    const int32_t pageBottom = y + height - 1;
    const int32_t R = std::max(1, mChartRows);
    const int32_t z = PaneLevel(p.level);
    const int32_t left = BarStrip(a);
    const double windowSpan = mSpan / (1 << z);
    const double d0 = WindowTopDepth(z);
    // Depths become rows through (depth - d0) * R / windowSpan, with the window top at Y + 40. For
    // R = 400, a span of 100 at level 1 (windowSpan 50), d0 = 10 and a zone from 20 to 30, u is 80
    // and rows is 80, so the box runs from Y + 120 to Y + 200.
    const int32_t u = RoundDouble((mZoneUpper - d0) * R / windowSpan);
    const int32_t rows = RoundDouble((mZoneLower - mZoneUpper) * R / windowSpan);
    const int32_t top = std::max(Y + 40 + u, Y + 27);
    const int32_t bottomRow = std::min(Y + 40 + u + rows, pageBottom - 5);
    // The limits above cut the box to the chart, so a zone outside the window ends up with too few
    // rows and is skipped. The strip is still taken, which keeps the layout steady while
    // scrolling.
    if (bottomRow - top > 2) {
        v.SetColorFromScheme(kColorBackground, 35);
        v.DrawFrame(left + 1, top, a, bottomRow, 15, 0);
        v.SetFont(19);
        BarTextColour(v, 35);
        const tString text = LanguageText(&kAlarmText, language);
        const int32_t step = Measure(19, text).height + 2;
        const int32_t lines = text.Length();
        // The label goes inside the box if it fits, otherwise above it, otherwise below it. Five
        // characters at a step of 14 need 79 rows inside. As top is already cut to the chart, the
        // label of a partly scrolled zone starts at the visible part.
        if (top + 6 + lines * step + 3 <= bottomRow) {
            VerticalText(v, left + 7, top + 6, text, step, 0x804);
        } else if (top - lines * step - 8 >= Y + 27) {
            VerticalText(v, left + 7, top - lines * step - 3, text, step, 0xC04);
        } else {
            VerticalText(v, left + 7, bottomRow + 6, text, step, 0xC04);
        }
    }
    v.PopState();
    return left - 1;
}

// Shows where the stored windows of levels 1 and 2 lie within this pane's own window. A level 1
// window covers half the range and a level 2 window a quarter, so for R = 400 the boxes are 200
// and 100 rows high at level 0, and 800 and 400 rows at level 2, where the clip trims them.
int32_t tSonarChartPage::PaintZoomBar(const tSonarPane& p, int32_t a)
{
    tView& v = *view;
    const int32_t Y = y;
    const int32_t pageBottom = y + height - 1;
    const int32_t R = std::max(1, mChartRows);
    const int32_t z = PaneLevel(p.level);
    const int32_t left = BarStrip(a);
    const double windowSpan = mSpan / (1 << z);
    const double d0 = WindowTopDepth(z);
    const int32_t t1 = Y + 40 + RoundDouble((WindowTopDepth(1) - d0) * R / windowSpan);
    const int32_t b1 = t1 + RoundDouble(R * (1 << z) / 2.0);
    int32_t t2 = Y + 40 + RoundDouble((WindowTopDepth(2) - d0) * R / windowSpan);
    int32_t b2 = t2 + RoundDouble(R * (1 << z) / 4.0);
    // The inner box is kept from ending below the outer one. Both its ends move by the same
    // amount, so its height is unchanged: with b1 = 300 and b2 = 302 it moves up 2 rows.
    if (b2 > b1) {
        t2 -= b2 - b1;
        b2 = b1;
    }
    const int32_t line = Measure(19, tString("0")).height + 2;
    // Each label takes two lines, the digit above the X. If the tops are too close for the "2X"
    // label to clear the inner box, both labels move to the bottoms of their boxes. With line = 14
    // the tops must be at least 37 rows apart.
    const bool atTops = t2 - t1 >= 2 * line + 9;
    auto box = [&](int32_t top, int32_t bottomRow, int32_t inset, const char* digit) {
        const int32_t ct = std::max(top, Y + 27), cb = std::min(bottomRow, pageBottom - 5);
        if (cb - ct < 1) return;
        v.SetColorFromScheme(kColorBackground, 34);
        v.DrawFrame(left + 1 + inset, ct, a - inset, cb, 15, 0);
        v.SetFont(19);
        BarTextColour(v, 34);
        // Label rows come from the uncut top or bottomRow, so a label scrolls away with its box
        // and does not stick to the chart edge.
        const int32_t from = atTops ? top + 6 : bottomRow - 2 * line - 3;
        v.DrawText(left + 7, from, tString(digit), 0x804, 0);
        v.DrawText(left + 7, from + line, tString("X"), 0x804, 0);
    };
    box(t1, b1, 0, "2");
    if (mMaxLevel > 1) box(t2, b2, 2, "4");
    v.PopState();
    return left - 1;
}

// Draws the newest column of the pane's channel as one horizontal bar per row, lined up with the
// picture rows. The strip is only cleared when the sonar is stopped or no usable column exists.
void tSonarChartPage::PaintScope(const tSonarPane& p, int32_t a, int32_t b, int32_t c)
{
    tView& v = *view;
    const int32_t z = PaneLevel(p.level);
    const int32_t W = mZoom.windowTop[z];
    const int32_t first = y + std::max(27, 41 - W);
    const int32_t last = y + height - 6;
    tSonarNotifyData column;
    const bool have = tSonarMessageHandler::The().LatestColumn(p.channel0 != 0 ? 0 : 1, column) &&
                      column.samples.Get() != nullptr;
    // A column recorded for another range would put its echoes at the wrong depths, so it is used
    // only if both limits round to the same whole numbers as the current range.
    const bool same = have && RoundFloatToLong(column.upper) == RoundFloatToLong(mRange.upper) &&
                      RoundFloatToLong(column.lower) == RoundFloatToLong(mRange.lower);
    v.SetColorFromScheme(kColorBackground, 28);
    if (mRunning == 0 || !same) {
        v.DrawFrame(a, first, a + b, last, 0, 0);
        return;
    }
    v.SetColorFromScheme(kColorPen, 96);
    const int32_t t = column.chartLine & 0xFF;
    // The samples are as fine as the highest zoom level, so a row at level z advances 2^(mMaxLevel
    // - z) samples. With mMaxLevel = 2, level 0 takes every fourth sample and level 2 takes each
    // one.
    const int32_t stepShift = mMaxLevel - z;
    for (int32_t row = first; row <= last; ++row) {
        const int32_t i = row - y;
        // Row 41 - W holds sample 0. With W = 0 and a shift of 2, row 141 reads sample 400.
        const int32_t index = (W + i - 41) << stepShift;
        if (index < 0) continue;
        if (index >= column.sampleCount) break;
        const int32_t value = column.samples.Get()[index];
        // Values under the chart line get no bar. Testing t >= 255 here also keeps the division by
        // 255 - t below from dividing by zero.
        if (value < t || t >= 255) {
            v.DrawSplitSpan(a, row, a, a + b);
            continue;
        }
        // Stretches the values from t to 255 over the bar lengths c to b. With t = 55, c = 10 and
        // b = 38, a value of 55 gives 10 columns, 155 gives 24 and 255 the full 38.
        const int32_t end = a + c + (value - t) * (b - c) / (255 - t);
        v.DrawSplitSpan(a, row, std::min(end, a + b) + 1, a + b);
    }
}

void tSonarChartPage::PaintScale(const tSonarPane& p, int32_t s, int32_t endFont, int32_t tickFont)
{
    tView& v = *view;
    const int32_t Y = y;
    const int32_t pageBottom = y + height - 1;
    const int32_t R = std::max(1, mChartRows);
    const int32_t z = PaneLevel(p.level);
    v.PushState();
    v.SetClipRect({static_cast<int16_t>(x), static_cast<int16_t>(Y + 27), static_cast<int16_t>(right),
                   static_cast<int16_t>(pageBottom - 5)});
    const double sw = mSpan / (1 << z);
    const double d0 = WindowTopDepth(z);
    const tSonarScaleSteps steps = SonarScaleSteps(sw, R);
    // This is the same mapping that the zone and zoom bars use, so a depth falls on the same row
    // in each of them.
    auto rowOf = [&](double depth) { return Y + 40 + RoundDouble((depth - d0) * R / sw); };
    const tString topLabel = SonarScaleLabel(mTop, false);
    const tString bottomLabel = SonarScaleLabel(mBottom, true);
    // These are the rows of the whole range's ends, not of the zoom window. When zoomed they may
    // lie outside the chart, and the clip then hides the end labels.
    const int32_t topRow = rowOf(mTop), bottomRow = rowOf(mBottom);
    const tTextSize topSize = Measure(endFont, topLabel), bottomSize = Measure(endFont, bottomLabel);
    // A label is centred on the scale line unless it would cross the page's right edge. With s =
    // 470, right = 479 and a width of 30, it is centred on 464 instead.
    auto labelX = [&](const tTextSize& size) { return std::min(s, right - (size.width + 1) / 2); };
    v.SetColorFromScheme(kColorPen, 8);
    for (int32_t dx = -1; dx <= 1; ++dx) v.DrawVLineClipped(s + dx, Y + 27, pageBottom - 5);
    v.SetColorFromScheme(kColorPen, 7);
    // The line stops half a label height short of each end label so that it does not run through
    // the digits.
    const int32_t lineTop = std::max(topRow + topSize.height / 2, Y + 27);
    const int32_t lineBottom = std::min(bottomRow - bottomSize.height / 2, pageBottom - 5);
    if (lineTop < lineBottom && lineBottom < y + height) v.DrawVLineClipped(s, lineTop, lineBottom);
    v.SetFont(endFont);
    TextColour(v, 5);
    v.DrawText(labelX(topSize), topRow, topLabel, 0x601, 0);
    v.DrawText(labelX(bottomSize), bottomRow, bottomLabel, 0x601, 0);
    // Minor ticks, then labelled major ticks.
    v.SetColorFromScheme(kColorPen, 7);
    // Starts at the first multiple of the minor step above mTop: 12 with a step of 5 gives 15. The
    // last tick is one step before the bottom, and the 1e-9 keeps it when repeated addition has
    // left d slightly too large.
    for (double d = (std::floor(mTop / steps.minor) + 1) * steps.minor; d < mBottom - steps.minor + 1e-9; d += steps.minor) {
        const int32_t row = rowOf(d);
        if (row >= y + height) break;
        const double q = d / steps.major;
        // Skips a minor tick that falls within half a row of a multiple of the major step, where
        // the label goes instead.
        if (std::fabs(q - std::round(q)) * steps.major * R / sw <= 0.5) continue;
        v.DrawHLineClipped(s - 3, row, s + 3);
    }
    v.SetFont(tickFont);
    const int32_t decimals = steps.major < 1.0 ? 1 : 0;
    // Major labels end half a step before the bottom: with mBottom = 100 and a step of 20 the last
    // is 80. The row test in the loop also drops a label that would touch the bottom label.
    const double stop = mBottom - steps.major / 2;
    for (double d = (std::floor(mTop / steps.major) + 1) * steps.major; d < stop; d += steps.major) {
        const int32_t row = rowOf(d);
        if (row >= y + height) break;
        if (std::abs(row - bottomRow) < bottomSize.height) continue;
        const tString label = Fixed(d, decimals);
        v.DrawText(labelX(Measure(tickFont, label)), row, label, 0x601, 0);
    }
    v.PopState();
}

void tSonarChartPage::PaintCaptions(const tSonarPane& p, int32_t s)
{
    tView& v = *view;
    v.SetFont(10);
    TextColour(v, 5);
    const int32_t z = PaneLevel(p.level);
    if (p.zoomCaption && z > 0) {
        tString text;
        text.AppendInt(1 << z);
        text.Append(tString("X"));
        if (p.w >= 321) {
            text.Append(tString(" "));
            text.Append(LanguageText(&kZoomText, language));
        }
        v.DrawText(p.x + 6, p.y + p.h - 6, text, 0x480, 0);
    }
    if (p.frequencyCaption) {
        tString text(p.channel0 != 0 ? "50" : "200");
        text.Append(tString("kHz"));
        v.DrawText((p.x + s) / 2, p.y + p.h - 6, text, 0x481, 0);
    }
}

void tSonarChartPage::PaintVerticalCursor(int32_t display, int32_t cx, int32_t top, int32_t bottomRow, bool info)
{
    tView& v = *view;
    v.SetColorFromScheme(kColorPen, 36);
    v.DrawVLine(cx, top, bottomRow);
    v.DrawVLine(cx - 1, top, bottomRow);
    if (!info) return;
    tSonarColumnInfo column;
    if (SonarGetColumnInfo(mDisplay[display], mZoom.cursorColumn, column) < 0) return;
    const bool position = column.positionValid != 0;
    const bool depth = column.bottomFound != 0;
    if (!position && !depth) return;
    // The formatted position is reused until the position under the cursor changes. The test does
    // not look at the coordinate settings or the language, so mCursorCached must be cleared for a
    // change in either to show.
    if (position && (!mCursorCached || !(mCursorPosition == column.position))) {
        tString line1, line2;
        const tPositionFormatContext context = MakePositionFormatContext(mCoordinates, 0, language);
        (void)FormatPositionTwoLines(context, MercatorToLatLon(column.position), line1, line2);
        mCursorText = line1;
        mCursorText.Append(tString("\n"));
        mCursorText.Append(line2);
        mCursorPosition = column.position;
        mCursorCached = true;
    }
    const tString label = LanguageText(&kDepthLabel, language);
    const tString value = Fixed(column.digitalDepth * kUnitFactor[mDepthUnit], 1);
    const tString unit(kUnitNames[mDepthUnit]);
    const tTextSize labelSize = Measure(12, label), valueSize = Measure(29, value), unitSize = Measure(12, unit);
    const tTextSize positionSize = position ? Measure(29, mCursorText) : tTextSize{};
    // The 16 is four gaps of 4 columns: before the label, on both sides of the value and after the
    // unit. The DrawText columns below depend on the same gaps.
    int32_t w = depth ? labelSize.width + valueSize.width + unitSize.width + 16 : 0;
    w = std::max(w, positionSize.width + 8);
    int32_t h = valueSize.height + 4;
    if (position) h += positionSize.height + 4;
    if (depth) h += 2;
    const int32_t boxBottom = y + height - 1;
    const int32_t boxTop = boxBottom - h;
    // The box starts at the cursor but is moved left to fit the page: with cx = 450, w = 96 and
    // right = 479 it starts at 383. It is not moved past the page's left edge.
    const int32_t left = std::max<int32_t>(x, std::min(cx, right - w));
    v.SetColorFromScheme(kColorBackground, 6);
    v.DrawFrame(left, boxTop, left + w, boxBottom, 4, 0);
    TextColour(v, 5);
    if (position) {
        v.SetFont(29);
        v.DrawText(left + 4, boxTop + 4, mCursorText, 0, 0);
    }
    if (depth) {
        const int32_t row = boxBottom - 8;
        v.SetFont(12);
        v.DrawText(left + 4, row, label, 0x100, 0);
        v.SetFont(29);
        v.DrawText(left + 4 + labelSize.width + 4, row, value, 0x100, 0);
        v.SetFont(12);
        v.DrawText(left + 4 + labelSize.width + 4 + valueSize.width + 4, row, unit, 0x100, 0);
    }
}

void tSonarChartPage::PaintHorizontalCursor(int32_t xl, int32_t wl, int32_t level)
{
    tView& v = *view;
    // At least 2, because the depth below is divided by R - 1.
    const int32_t R = std::max(2, mChartRows);
    const int32_t ze = EffectiveLevel();
    int32_t row = mZoom.cursorRow;
    // cursorRow belongs to the window of the effective level, so a pane at another level needs it
    // converted through the whole picture. With ze = 2, level = 1, window tops 600 and 200 and
    // cursorRow = 100, the absolute row 700 becomes 350, which is row 150 of this pane.
    if (level != ze) {
        const int32_t absolute = mZoom.windowTop[ze] + mZoom.cursorRow;
        row = (level < ze ? absolute >> (ze - level) : absolute << (level - ze)) - mZoom.windowTop[level];
    }
    // Row 0 is the window's top depth and row R - 1 its bottom depth. With R = 401 and a window of
    // 50, row 200 reads 25 below the top.
    const double depth = WindowTopDepth(ze) + (mSpan / (1 << ze)) * mZoom.cursorRow / (R - 1);
    const tString text = FormatNumberByMagnitude(depth, 4, 2);
    const tTextSize size = Measure(19, text);
    v.SetColorFromScheme(kColorPen, 36);
    const int32_t rightEdge = xl + wl - 1;
    v.DrawHLineClipped(xl, y + 40 + row, rightEdge);
    v.DrawHLineClipped(xl, y + 41 + row, rightEdge);
    v.SetColorFromScheme(kColorBackground, 6);
    // Centres the box on the cursor: a text 10 rows high gives a box from row + 30 to row + 50,
    // around the line at row + 40.
    const int32_t boxTop = y + row + 35 - size.height / 2;
    v.DrawFrame(rightEdge - size.width - 9, boxTop, rightEdge, boxTop + size.height + 10, 4, 0);
    v.SetFont(19);
    TextColour(v, 5);
    v.DrawText(rightEdge - size.width - 4, boxTop + 5, text, 0x800, 0);
}

void tSonarChartPage::PaintBoxes(const tSonarPane& p, int32_t right)
{
    if (!p.primary && !p.split) return;
    view->PushState();
    if (!p.split) {
        // The copy shares the page's boxes, so the positions land there.
        tOverlayLayout copy = mLayout;
        copy.left = static_cast<int16_t>(p.x);
        copy.top = static_cast<int16_t>(p.y);
        copy.right = static_cast<int16_t>(right);
        copy.bottom = static_cast<int16_t>(p.y + p.h - 1);
        DrawOverlayLayout(copy, 4, mBoxes);
        // drawCount is held by value in the copy, so it has to be brought back by hand or the
        // page's layout would keep the old count.
        mLayout.drawCount = copy.drawCount;
    } else {
        // The frequency split: the depth box on the 200 kHz pane, every other
        // box on the 50 kHz pane, drawn from a filtered copy whose computed
        // positions go back to the page's boxes.
        tOverlayLayout copy;
        copy.left = static_cast<int16_t>(p.x);
        copy.top = static_cast<int16_t>(p.y);
        copy.right = static_cast<int16_t>(right);
        copy.bottom = static_cast<int16_t>(p.y + p.h - 1);
        copy.drawCount = mLayout.drawCount;
        for (int32_t i = 0; i < mLayout.items.Count(); ++i) {
            const tOverlayItem& box = mLayout.items.At(i);
            const bool depthBox = box.ref.dataId == kItemDepth;
            // The primary pane skips the depth box and the other pane skips everything else, so
            // each box is drawn on one pane only.
            if (depthBox == p.primary) continue;
            (void)copy.items.Push(box);
        }
        if (copy.items.Count() > 0) DrawOverlayLayout(copy, 4, mBoxes);
        for (int32_t k = 0; k < copy.items.Count(); ++k) {
            const tOverlayItem& drawn = copy.items.At(k);
            for (int32_t i = 0; i < mLayout.items.Count(); ++i) {
                tOverlayItem& box = mLayout.items.At(i);
                // Boxes are matched by ref, not by index, because filtering shifted the indexes.
                // If two boxes share a ref, both receive the position of the one drawn last.
                if (!(box.ref == drawn.ref)) continue;
                box.x = drawn.x;
                box.y = drawn.y;
                box.width = drawn.width;
                box.height = drawn.height;
            }
        }
        mLayout.drawCount = copy.drawCount;
    }
    view->PopState();
}

void tSonarChartPage::PaintDebug()
{
    tView& v = *view;
    tSonar& sonar = tSonar::The();
    const tSonarPingBlock blocks[2] = {sonar.PingBlock(0), sonar.PingBlock(1)};
    v.SetFont(10);
    TextColour(v, 5);
    auto pair = [&](int32_t row, int32_t col, const char* label, const tString& a, const tString& b) {
        tString line(label);
        line.Append(a);
        line.Append(tString(","));
        line.Append(b);
        v.DrawText(x + col, y + row, line, 0x400, 0);
    };
    auto n = [](int64_t value) {
        tString t;
        t.AppendInt(static_cast<int32_t>(value));
        return t;
    };
    tString values[2][11];
    {
        // The tracker values are turned into text while the mutex is held and drawn after it is
        // released, so the drawing does not hold up other users of the mutex.
        tMutexGuard guard(sonar.Mutex());
        for (int32_t c = 0; c < 2; ++c) {
            tEchoChannel& echo = sonar.Echo(c);
            const tBottomStep& step = echo.Tracker().StepState();
            values[c][0] = n(step.threshold);
            values[c][1] = n(step.noiseMeasure);
            values[c][2] = n(echo.NoiseCount());
            // This value and maxNoiseValue come from the state shared by both channels, so their
            // lines show the same number twice. The second index of values must match the pair
            // calls below, where 1 is the noise measure and 2 the noise count.
            values[c][3] = n(sonar.EchoShared().noiseAverage.Average());
            values[c][4] = Fixed(step.depth, 2);
            values[c][5] = Fixed(step.clutter, 2);
            values[c][6] = n(sonar.EchoShared().maxNoiseValue);
        }
    }
    const tSonarPingBlock& b0 = blocks[0];
    const tSonarPingBlock& b1 = blocks[1];
    pair(70, 10, "BLen = ", n(b0.bLen), n(b1.bLen));
    pair(85, 10, "RcvInt = ", n(b0.rcvInt), n(b1.rcvInt));
    pair(100, 10, "CCor = ", n(b0.cCor), n(b1.cCor));
    pair(115, 10, "ChartDisc = ", n(b0.chartDisc), n(b1.chartDisc));
    pair(130, 10, "NoiseDisc = ", n(b0.noiseDisc), n(b1.noiseDisc));
    pair(145, 10, "ChartLine = ", n(b0.chartLine), n(b1.chartLine));
    pair(160, 10, "DigLine = ", values[0][0], values[1][0]);
    pair(175, 10, "NoiseCount = ", values[0][1], values[1][1]);
    pair(190, 10, "CurrentNoiseCount = ", values[0][2], values[1][2]);
    pair(205, 10, "NoiseAverage = ", values[0][3], values[1][3]);
    pair(220, 10, "RS = ", n(b0.rs), n(b1.rs));
    pair(235, 10, "SB = ", n(b0.bottomSensitivity), n(b1.bottomSensitivity));
    pair(250, 90, "POS = ", n(b0.pos), n(b1.pos));
    tString tv("TV = ");
    // Only the active channel's value is shown; the mask keeps the index within the two blocks.
    tv.Append(n(blocks[sonar.ActiveChannel() & 1].strongMeasure));
    v.DrawText(x + 90, y + 265, tv, 0x400, 0);
    pair(280, 10, "DigitalLL = ", Fixed(b0.digitalLL, 2), Fixed(b1.digitalLL, 2));
    pair(295, 10, "LastValidDepth = ", values[0][4], values[1][4]);
    pair(310, 10, "OldSurfaceDepth = ", values[0][5], values[1][5]);
    pair(325, 10, "MaxNoiseValue = ", values[0][6], values[1][6]);
    pair(340, 10, "NoiseWindowLength = ", n(b0.noiseWindowLength), n(b1.noiseWindowLength));
}
