/*
 * Draws up to three temperature logs as curves with a legend and two axes, and keeps the last
 * scale for times without samples. The constructor fixes the horizontal layout and asks the log
 * for one sample per plot column; Fill measures the legend text that the vertical layout needs.
 * Paint copies the log under the data item mutex, then sets hasSamples, titleOffset and blink
 * before DrawLegend, whose height decides where the plot begins. Curves and axes follow, since
 * they need that plot area. Samples stay in Celsius and are converted only for scaling and
 * drawing.
 */
#include "dataitems/temperature_graph_page.h"

#include <algorithm>
#include <cmath>

#include "dataitems/data_item_store.h"
#include "dataitems/data_item_units.h"
#include "dataitems/overlay_sources.h"
#include "dataitems/data_item_state.h"
#include "foundation/bearing_text.h"
#include "foundation/date_time.h"
#include "foundation/math_util.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "ui/controls/control.h"
#include "ui/framework/language_text.h"

namespace {

// Compared exactly, so a sample has to be tested raw, before any conversion to Fahrenheit.
constexpr float kMissing = kTemperatureLogNoValue;
// At most one sample per plot column of the widest window.
constexpr int32_t kGraphMaxSamples = 640;
constexpr int32_t kLegendFont = 10;
constexpr int32_t kValueFont = 19;
constexpr int32_t kFrameRoom = 8;  // the pane's frame and a gap before it
constexpr int32_t kCurveStyle = 4;
constexpr uint32_t kCurvePattern = 15;
constexpr int32_t kCurvePatternLength = 4;
constexpr int32_t kCurveColours[kTemperatureInputs] = {31, 32, 33};
// An axis is cut into bands of this many pixels, so labelled steps from the tables stand at least
// 55 pixels apart.
constexpr int32_t kBandPixels = 55;
constexpr int32_t kTemperatureFahrenheitChoice = 0;

constexpr tLanguageText kTitleText{{"Temp Graph"}};
constexpr tLanguageText kWaterText{{"Water"}};
constexpr tLanguageText kTemp2Text{{"Temp2"}};
constexpr tLanguageText kTemp3Text{{"Temp3"}};
constexpr tLanguageText kNoDataText{{"No Data"}};
constexpr tLanguageText kOutOfRangeText{{"Out of Range"}};
constexpr tLanguageText kMinutesText{{"min"}};
const tLanguageText* const kNames[kTemperatureInputs] = {&kWaterText, &kTemp2Text, &kTemp3Text};

// Keep ascending: TemperatureScaleStep takes the first step that fits, and the plot then covers
// two of them.
constexpr double kScaleSteps[] = {0.25, 0.5, 1, 2, 5, 10, 15, 20, 30, 40, 50, 75, 100, 150, 200, 250, 300, 400,
                                  500, 750, 1000};

struct tTickPair {
    double major;
    double minor;
};
// Ascending by major step, as ChooseTicks takes the first match. Each minor step divides its major
// step into whole parts, so labels fall on marks.
constexpr tTickPair kValueTicks[] = {{0.1, 0.02}, {0.2, 0.05}, {0.5, 0.1}, {1, 0.2},    {2, 0.5},
                                     {5, 1},      {10, 2},     {20, 5},    {50, 10},    {100, 20},
                                     {200, 50},   {500, 100},  {1000, 200}};
constexpr tTickPair kValueTicksLast{2000, 500};
constexpr tTickPair kTimeTicks[] = {{1, 0.2}, {2, 0.5},  {5, 1},    {10, 2},   {15, 3},  {20, 5},
                                    {30, 10}, {60, 15},  {90, 18},  {120, 30}, {150, 30}};
constexpr tTickPair kTimeTicksLast{180, 45};

// The first pair whose major step is at least the range per band (the last
// pair when none is, or when there is no whole band).
template <size_t K>
tTickPair ChooseTicks(const tTickPair (&table)[K], tTickPair last, double range, int32_t bands)
{
    // An axis shorter than one band gets steps wider than its range: a span of 10 with a minor
    // step of 500 leaves no marks, only the end labels.
    if (bands <= 0) return last;
    const double perBand = range / bands;
    for (const tTickPair& pair : table) {
        if (pair.major >= perBand) return pair;
    }
    return last;
}

tString Measured(int32_t font, const tString& text, int32_t& width, int32_t& height)
{
    tTextSize size;
    (void)MeasureText(font, text, size);
    width = size.width;
    height = size.height;
    return text;
}

// One decimal between -10 and 10, none elsewhere or for zero: 2.5 keeps its half, while 0 and 20
// are written whole.
tString AxisLabel(double v)
{
    tString out;
    const int32_t decimals = v > -10.0 && v < 10.0 && v != 0.0 ? 1 : 0;
    return FloatToString(out, v, 3, decimals, 0);
}

}  // namespace

// For 19 to 25, step 2 starts at 18 and leaves 7, more than 4; step 5 starts at 15 and leaves 10,
// which just fits, so the plot runs from 15 to 25.
double TemperatureScaleStep(double low, double high)
{
    for (double s : kScaleSteps) {
        if (high - std::floor(low / s) * s <= 2 * s) return s;
    }
    return 1000.0;
}

tTemperatureGraphPage::tTemperatureGraphPage(const tPageArgs& args)
    : tWindow(args, args.position, args.size, 0)
{
    takesFocus = 0;  // a picture of values: no keys of its own
    int32_t w = 0;
    int32_t h = 0;
    (void)Measured(kValueFont, tString("999"), w, h);
    // Sized for 999, the cap DrawValueAxis puts on the top label, plus a small gap.
    labelColumn = static_cast<int16_t>(w + 5);
    plotLeft = 8;
    plotRight = static_cast<int16_t>(width - labelColumn - 7);
    // Equals plotRight - plotLeft unless clamped: a width of 300 with a label column of 35 gives
    // 250 samples and a plot from 8 to 258. The lower bound keeps entry 0 valid for DrawLegend.
    sampleCount = static_cast<int16_t>(std::clamp(width - labelColumn - 15, 1, int32_t{kGraphMaxSamples}));
    {
        tMutexGuard lock(DataItemMutex());
        const tDataItemFeeds& feeds = DataItemFeeds();
        if (feeds.resizeTemperatureLog != nullptr) {
            // The log has to hold the same span and count as the plot, or the curve columns would
            // not match the time axis; a later change of spanMinutes alone does not resize it.
            feeds.resizeTemperatureLog(uint32_t(spanMinutes), uint32_t(sampleCount));
        }
    }
    for (auto& array : samples) {
        array = tSharedRef<float>::NewArray(sampleCount);
        // DrawLegend reads entry 0 even when the log is empty, so it must start as missing.
        if (array) array.Get()[0] = kMissing;
    }
    units = LoadUnitSettings();
    // Starting scale for Fahrenheit; savedSpan needs no change because 42 - 22 is also 20.
    if (Fahrenheit()) {
        savedBase = 22.0f;
        savedTop = 42.0f;
    }
}

tTemperatureGraphPage::~tTemperatureGraphPage() = default;

// Works from the cached units, so a changed setting takes effect with the next Update.
bool tTemperatureGraphPage::Fahrenheit() const
{
    return UnitChoice(units, kSettingTemperature) == kTemperatureFahrenheitChoice;
}

void tTemperatureGraphPage::Fill()
{
    int32_t w = 0;
    int32_t h = 0;
    // The trailing space is measured too and becomes the gap between name and reading. The names
    // depend on the language, so a new language needs Fill again.
    for (int32_t i = 0; i < kTemperatureInputs; ++i) {
        (void)Measured(kLegendFont, LanguageText(kNames[i], language).Concat(tString(" ")), w, h);
        nameWidth[i] = static_cast<int16_t>(w);
        if (i == 0) rowHeight = static_cast<int16_t>(h);
    }
    if (view) view->SetColor(17, 15);
}

void tTemperatureGraphPage::Update()
{
    units = LoadUnitSettings();
}

void tTemperatureGraphPage::Paint()
{
    if (paintSuppressed != 0 || !view) return;
    // One failed allocation stops the whole painting, since the copy below writes to all three
    // arrays.
    for (const auto& array : samples) {
        if (!array) return;
    }
    tView& v = *view;
    // The lock covers only the copy and is released before drawing; DrawTimeAxis takes it again on
    // its own. Without a feed the count is 0 and the page shows no data.
    const int32_t n = [&] {
        tMutexGuard lock(DataItemMutex());
        const tDataItemFeeds& feeds = DataItemFeeds();
        if (feeds.copyTemperatureLog == nullptr) return 0;
        return feeds.copyTemperatureLog(sampleCount, samples[0].Get(), samples[1].Get(), samples[2].Get());
    }();
    blink = OverlayBlinkPhase();
    const bool fahrenheit = Fahrenheit();
    auto convert = [fahrenheit](double c) { return fahrenheit ? CelsiusToFahrenheit(c) : c; };

    // Inverted limits that the first sample replaces. With no sample at all low becomes 9999 and
    // high -9999, so neither range flag is set.
    double lowest = 10000.0;
    double highest = -10000.0;
    for (int32_t i = 0; i < kTemperatureInputs; ++i) {
        hasSamples[i] = 0;
        for (int32_t k = 0; k < n; ++k) {
            const float s = samples[i].Get()[k];
            if (s == kMissing) continue;
            hasSamples[i] = 1;
            lowest = std::min(lowest, convert(s));
            highest = std::max(highest, convert(s));
        }
    }
    // With a second or third curve the title gives way to the legend, and frame and content move
    // up.
    const bool extra = hasSamples[1] != 0 || hasSamples[2] != 0;
    titleOffset = extra ? 4 : 27;
    title = extra ? tString() : LanguageText(&kTitleText, language);

    DrawBorder(1, 0, -1);
    v.SetColorFromScheme(5, 5);
    v.DrawFrame(x + 3, extra ? y + 3 : y + 25, right - 3, bottom - 3, 8, 0);
    v.SetColorFromScheme(5, 6);

    // A margin of at least a quarter degree, widened to whole degrees: samples from 20.1 to 23.9
    // give 19 and 25.
    const double low = std::floor(lowest - 0.25);
    const double high = std::ceil(highest + 0.25);
    // These are the limits of the axis labels, checked in the displayed unit, so the same log can
    // be out of range in Fahrenheit only.
    belowRange = low < -99.0 ? 1 : 0;
    aboveRange = high > 999.0 ? 1 : 0;

    // Uses hasSamples, titleOffset and blink, which must be set by now.
    const int32_t legend = DrawLegend(n);
    plotTop = static_cast<int16_t>(titleOffset + legend + 4);
    // Leaves a text row below the plot for the time labels. In a low pane this can reach zero or
    // less, hence the PH checks before scaling.
    plotHeight = static_cast<int16_t>(height - plotTop - rowHeight - 6);
    plotBottom = static_cast<int16_t>(plotTop + plotHeight);
    const int32_t R = plotRight;
    const int32_t PB = plotBottom;
    const int32_t PH = plotHeight;
    v.SetColorFromScheme(0, 7);
    v.DrawFrame(x + plotLeft, y + plotTop, x + R + 2, y + PB, 14, 0);

    double base = savedBase;
    double span = savedSpan;
    double top = savedTop;
    // Records that are all missing also come here, but the scale they give is dropped below for
    // the saved one.
    if (n > 0) {
        const double s = TemperatureScaleStep(low, high);
        base = std::floor(low / s) * s;
        span = 2 * s;
        top = base + span;
    }
    v.SetClipRect(tClipRect{x, y, right, bottom});
    const bool any = hasSamples[0] != 0 || hasSamples[1] != 0 || hasSamples[2] != 0;
    for (int32_t i = 0; i < kTemperatureInputs && PH > 0; ++i) {
        if (hasSamples[i] == 0) continue;
        v.SetColorFromScheme(0, kCurveColours[i]);
        v.SetLinePattern(kCurvePattern, kCurvePatternLength);
        bool started = false;
        int32_t previousY = 0;
        for (int32_t k = 0; k < n; ++k) {
            const float raw = samples[i].Get()[k];
            if (raw == kMissing) continue;
            const double value = convert(raw);
            // Reached only when the range is wider than the largest step can cover.
            if (value < base || value > top) continue;
            // The newest sample sits at the right edge: with n = 3 and R = 100 the columns are 98,
            // 99 and 100. A log not yet full leaves the left side empty.
            const int32_t X = R - n + 1 + k;
            // With PH 200, span 10 and base 15, a value of 20 lies 100 pixels above the bottom.
            const int32_t Y = PB - static_cast<int32_t>(PH / span * (value - base));
            // The first point is a dot; later ones join from the column before at the last drawn
            // row. Columns of missing samples stay empty.
            v.DrawShape(started ? x + X - 1 : x + X, y + (started ? previousY : Y), x + X, y + Y, kCurveStyle, true, 0);
            previousY = Y;
            started = true;
        }
    }
    v.SetFont(kLegendFont);
    // Only a scale made from real samples is kept, so the axis holds still when the inputs fall
    // silent.
    if (any) {
        savedBase = static_cast<float>(base);
        savedTop = static_cast<float>(top);
        savedSpan = static_cast<float>(span);
    } else {
        if (blink == 1) {
            v.DrawText(x + 8 + sampleCount / 2, y + plotTop + PH / 2, LanguageText(&kNoDataText, language),
                       kTextCentreX | kTextCentreCapitals, 0);
        }
        base = savedBase;
        top = savedTop;
        span = savedSpan;
    }
    // Shown in the phase in which DrawValueAxis also shows the capped end label; in the other
    // phase both are off.
    if ((belowRange != 0 || aboveRange != 0) && blink == 1) {
        v.DrawText(x + 8 + sampleCount / 2, y + plotTop + PH / 2, LanguageText(&kOutOfRangeText, language),
                   kTextCentreX | kTextCentreCapitals, 0);
    }
    DrawTimeAxis();
    DrawValueAxis(base, top, span);
}

tFittedLine FitLegendReading(double value, bool fahrenheit, int32_t room)
{
    tString number;
    (void)FloatToString(number, value, 5, 1, 0);
    // Captures number by reference, so calls after the padding is erased build the shorter text.
    auto reading = [&](bool brackets) {
        tString text;
        if (brackets) text.AppendChar('(');
        text.Append(number);
        text.AppendWideChar(kDegreeSign);
        text.AppendChar(fahrenheit ? 'F' : 'C');
        if (brackets) text.AppendChar(')');
        return text;
    };
    // In a narrow pane the reading takes a smaller font; where even the
    // smallest would cut it, the number's padding goes first, then the
    // brackets, and only then is the reading cut rather than run under the
    // frame.
    const tString padded = reading(true);
    tFittedLine fitted = FitLine(kValueFont, padded, room);
    // Text returned unchanged means that nothing was cut.
    if (fitted.text.Equals(padded)) return fitted;
    int32_t pad = 0;
    while (pad < number.Length() && (number.CharAt(pad)->code == ' ' || number.CharAt(pad)->code == 0)) ++pad;
    // Without padding the end position pad - 1 would be negative.
    if (pad > 0) {
        number.Erase(0, pad - 1);
        const tString unpadded = reading(true);
        fitted = FitLine(kValueFont, unpadded, room);
        if (fitted.text.Equals(unpadded)) return fitted;
    }
    const tString bare = reading(false);
    const tFittedLine bareFitted = FitLine(kValueFont, bare, room);
    // If even the bare reading is cut, the cut text with brackets is returned.
    return bareFitted.text.Equals(bare) ? bareFitted : fitted;
}

// Rows are placed by their centre. With rowHeight 16 the first is at 10, the second at 26, and two
// rows return 34.
int32_t tTemperatureGraphPage::DrawLegend(int32_t n)
{
    tView& v = *view;
    const bool fahrenheit = Fahrenheit();
    const int32_t latest = n < 1 ? 0 : n - 1;
    int32_t row = rowHeight / 2 + 2;
    int32_t last = row;
    bool first = true;
    for (int32_t i = 0; i < kTemperatureInputs; ++i) {
        // The first input keeps its row even without samples, so the legend is never empty.
        if (i > 0 && hasSamples[i] == 0) continue;
        if (!first) row += rowHeight;
        first = false;
        last = row;
        const float sample = samples[i].Get()[latest];
        const bool present = sample != kMissing;
        // Kept in Celsius, so it follows a change of unit.
        if (present) lastKnown[i] = sample;
        const double value = fahrenheit ? CelsiusToFahrenheit(lastKnown[i]) : lastKnown[i];
        const int32_t rowY = y + titleOffset + row;
        v.SetFont(kLegendFont);
        v.DrawText(x + 21, rowY, LanguageText(kNames[i], language), kTextCentreCapitals, 0);
        // When the newest sample is missing, the last known value blinks; an input not yet read
        // starts from 0 °C.
        if (present || blink == 1) {
            // The room left after the curve sample, the name and the frame: width 200 and a name
            // of 40 leave 131 pixels.
            const tFittedLine reading =
                FitLegendReading(value, fahrenheit, width - (21 + nameWidth[i]) - kFrameRoom);
            v.SetFont(reading.font);
            v.DrawText(x + 21 + nameWidth[i], rowY, reading.text, kTextCentreCapitals, 0);
        }
        v.SetColorFromScheme(0, kCurveColours[i]);
        v.SetLinePattern(kCurvePattern, kCurvePatternLength);
        v.DrawShape(x + 8, rowY, x + 18, rowY, kCurveStyle, true, 0);
    }
    return last + rowHeight / 2;
}

void tTemperatureGraphPage::DrawValueAxis(double base, double top, double span)
{
    tView& v = *view;
    const int32_t R = plotRight;
    const int32_t PT = plotTop;
    const int32_t PB = plotBottom;
    const int32_t PH = plotHeight;
    // Guards the divisions by PH and span below.
    if (PH <= 0 || span <= 0.0) return;
    v.SetColorFromScheme(2, 5);
    v.SetFont(kLegendFont);
    const int32_t labelX = x + R + 7;
    // An end that is out of range blinks at its capped value.
    if (!(aboveRange != 0 && blink == 0)) {
        v.DrawText(labelX, y + PT - 2, AxisLabel(top > 999.0 ? 999.0 : top), kTextAboveDescent, 0);
    }
    if (!(belowRange != 0 && blink == 0)) {
        v.DrawText(labelX, y + PB + 2, AxisLabel(base < -99.0 ? -99.0 : base), kTextBaseline, 0);
    }
    // A height of 200 makes 3 bands; a span of 10 needs 3.33 for each, so labels come every 5 and
    // marks every 1.
    const tTickPair ticks = ChooseTicks(kValueTicks, kValueTicksLast, span, PH / kBandPixels);
    // Half a pixel in value units, 0.025 for span 10 over 200 pixels, so rounding errors do not
    // drop the last mark.
    const double halfPixel = span / PH * 0.5;
    auto rowOf = [&](double value) { return y + PT + RoundDouble(PH * (top - value) / span); };
    for (int32_t k = 1;; ++k) {
        const double value = base + k * ticks.minor;
        const int32_t row = rowOf(value);
        // Stops one step short of the top, as the frame and end label are there: 15 to 25 gets
        // marks at 16 to 24.
        if (value > top - ticks.minor + halfPixel || row < y + PT) break;
        v.SetColorFromScheme(0, 8);
        // Three rows in one colour behind the mark keep it visible where a curve crosses it.
        for (int32_t d = -1; d <= 1; ++d) v.DrawShape(x + R - 2, row + d, x + R + 1, row + d, 0, true, 0);
        v.SetColorFromScheme(0, 7);
        v.DrawShape(x + R - 1, row, x + R + 1, row, 0, true, 0);
    }
    for (int32_t k = 1;; ++k) {
        const double value = base + k * ticks.major;
        const int32_t row = rowOf(value);
        // The end labels are already drawn, so 15 to 25 adds only 20.
        if (value > top - ticks.major + halfPixel || row < y + PT) break;
        v.DrawText(labelX, row, AxisLabel(value), kTextCentreCapitals, 0);
    }
}

void tTemperatureGraphPage::DrawTimeAxis()
{
    tView& v = *view;
    const int32_t R = plotRight;
    const int32_t PB = plotBottom;
    const int32_t N = sampleCount;
    v.SetColorFromScheme(2, 5);
    v.SetFont(kLegendFont);
    v.DrawText(x + R + 2, y + PB + 2, tString("0"), kTextCentreX, 0);
    tString spanText;
    spanText.AppendInt(spanMinutes);
    spanText.AppendChar(' ');
    spanText.Append(LanguageText(&kMinutesText, language));
    v.DrawText(x + 8, y + PB + 2, spanText, 0, 0);

    // 300 samples make 5 bands of 4 minutes, so labels come every 5 minutes and marks every
    // minute.
    const tTickPair ticks = ChooseTicks(kTimeTicks, kTimeTicksLast, spanMinutes, N / kBandPixels);
    uint32_t step = 0;
    {
        tMutexGuard lock(DataItemMutex());
        const tDataItemFeeds& feeds = DataItemFeeds();
        if (feeds.temperatureLogInterval != nullptr) step = feeds.temperatureLogInterval();
    }
    // Half a sample interval in minutes, from milliseconds: 4000 gives about 0.033. Without a feed
    // it is 0.
    const double halfStep = step * 0.0005 * 0.016666668;
    // Minutes back from the newest sample to pixels: 5 of 20 minutes over 300 columns is 75.
    auto offset = [&](double t) { return RoundDouble(t / spanMinutes * N); };
    // Leaves the left end free for the span text: over 20 minutes with marks every minute, 19 is
    // the last mark and 15 the last label.
    auto inside = [&](double t) { return offset(t) <= N && t <= spanMinutes - ticks.minor + halfStep; };
    for (int32_t k = 1; inside(k * ticks.minor); ++k) {
        const int32_t column = x + R - offset(k * ticks.minor) + 2;
        v.SetColorFromScheme(0, 8);
        for (int32_t d = -1; d <= 1; ++d) v.DrawShape(column + d, y + PB - 4, column + d, y + PB - 1, 0, true, 0);
        v.SetColorFromScheme(0, 7);
        v.DrawShape(column, y + PB - 3, column, y + PB - 1, 0, true, 0);
    }
    for (int32_t k = 1; inside(k * ticks.major); ++k) {
        const double t = k * ticks.major;
        tString label;
        label.AppendInt(RoundDouble(t));
        v.DrawText(x + R - offset(t) + 2, y + PB + 2, label, kTextCentreX, 0);
    }
}
