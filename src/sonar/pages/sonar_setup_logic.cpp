/*
 * Does the arithmetic for the sonar setup pages: it converts stored values to slider and field
 * numbers and back, builds the list of depth ranges, checks limits, steps the alarm zone and lists
 * the chart colours. Nothing here touches a control; callers pass in the records and get results
 * back, and tZoneAdjust alone keeps state from one call to the next. A depth times the factor of
 * its unit gives the number shown, and dividing leads back. The lower limit of a range has a shown
 * and a stored form, which must not be mixed.
 */
#include "sonar/pages/sonar_setup_logic.h"

#include <algorithm>
#include <cmath>

#include "sonar/sonar_ranges.h"
#include "foundation/math_util.h"
#include "sonar/sonar_chart_records.h"

namespace {

// The shown lower limit of a range and its stored form (factor 1/0.8791666...).
constexpr double kStoredLowerFactor = 1.137440800666809;

}  // namespace

// ---- level pop-ups ----------------------------------------------------------------------

int32_t SonarChartSpeedPercent(int32_t speed)
{
    // Integer division drops the remainder: speed 5 gives 500 / 8 = 62.
    return speed * 100 / 8;
}

int32_t SonarPingSliderValue(float pingSpeed)
{
    // Maps -1..1 onto 0..100: a speed of 0 gives 50 and 0.5 gives 75.
    return RoundFloat((pingSpeed + 1.0f) * 50.0f);
}

float SonarPingSpeedOfSlider(int32_t value)
{
    // The inverse of SonarPingSliderValue: 75 gives 25 * 0.02 = 0.5. Change one and the other has
    // to follow.
    return static_cast<float>(value - 50) * 0.02f;
}

int32_t SonarHuestripePercent(int32_t level)
{
    return level * 100 / 50;
}

int32_t SonarLevelKind(int32_t kind)
{
    return kind >= 0 && kind <= 2 ? kind : 0;
}

// ---- depth window ------------------------------------------------------------------------

float SonarShownLower(const tSonarRange& range)
{
    return SonarRangeToVisible(range.upper, range.lower);
}

float SonarStoredLower(float upper, float shownLower)
{
    // Only the distance below the upper limit is stretched: 20 to 120 is stored with a lower limit
    // of about 133.74, not 136.5.
    return static_cast<float>(upper + (shownLower - upper) * kStoredLowerFactor);
}

// Lists the unit's ranges in rising order and puts the current span in between if it is not one of
// them. With ranges 10, 20, 30 and a span of 25 the result is 10, 20, 25, 30 with entry 2
// selected, so the ladder's arrays need room for one entry more than kSonarRangeCount.
tSonarLadder BuildSonarLadder(const tSonarRange& range, int32_t unit, float depthFeet, bool depthValid)
{
    const int32_t u = SonarDepthUnit(unit);
    const double f = kSonarDepthFactor[u];
    const int16_t* row = kSonarRanges[u];
    tSonarLadder ladder;
    // Both ends are rounded before subtracting, so the span agrees with the whole numbers on show:
    // 10.4 to 20.6 gives 21 - 10 = 11, where rounding the difference would give 10.
    int32_t m = RoundFloat(static_cast<float>(f * SonarShownLower(range))) -
                RoundFloat(static_cast<float>(f * range.upper));
    // Once m lies within the table, the loop is sure to place it, at the last entry at the latest.
    if (m < row[0]) {
        m = row[0];
        ladder.clamped = true;
    } else if (m > row[kSonarRangeCount - 1]) {
        m = row[kSonarRangeCount - 1];
        ladder.clamped = true;
    }
    ladder.span = m;
    bool placed = false;
    for (int32_t i = 0; i < kSonarRangeCount; ++i) {
        const int32_t v = row[i];
        if (!placed && v >= m) {
            placed = true;
            if (v != m) {
                ladder.value[ladder.count] = m;
                ladder.enabled[ladder.count] = true;
                ladder.selected = ladder.count++;
            } else {
                ladder.selected = ladder.count;
            }
        }
        // The current span is exempt, so the selected entry is never greyed.
        const bool greyed = range.autoRange != 0 && depthValid && v != m && !SonarRangeFits(v / f, depthFeet);
        ladder.value[ladder.count] = v;
        ladder.enabled[ladder.count] = !greyed;
        ++ladder.count;
    }
    return ladder;
}

void ApplySonarLadderValue(tSonarRange& range, int32_t value, int32_t unit)
{
    // The ladder's values are spans from the surface, so with upper at 0 the whole value can be
    // stretched.
    range.upper = 0.0f;
    range.lower = static_cast<float>(value * kStoredLowerFactor / kSonarDepthFactor[SonarDepthUnit(unit)]);
}

void SonarLimitsFields(const tSonarRange& range, int32_t unit, int32_t& upperField, int32_t& lowerField)
{
    const int32_t u = SonarDepthUnit(unit);
    const double f = kSonarDepthFactor[u];
    const int32_t e = kSonarRanges[u][0];
    int32_t upper = RoundFloat(static_cast<float>(f * range.upper));
    int32_t lower = RoundFloat(static_cast<float>(f * SonarShownLower(range)));
    const int32_t span = std::clamp(lower - upper, e, kSonarLimitMax);
    lower = upper + span;
    // A window that reaches too deep slides up with its span unchanged: with a limit of 1000, 950
    // to 1050 becomes 900 to 1000. The span is already clamped to the limit, so upper can't turn
    // negative here.
    if (lower > kSonarLimitMax) {
        lower = kSonarLimitMax;
        upper = kSonarLimitMax - span;
    }
    upperField = upper;
    lowerField = lower;
}

int32_t SonarLimitsCheck(int32_t upperField, int32_t lowerField, int32_t unit)
{
    // Fields entered the wrong way round give a negative difference and so also return 1. This
    // test comes first, so a window that breaks both rules reports 1.
    if (lowerField - upperField < kSonarRanges[SonarDepthUnit(unit)][0]) return 1;
    if (lowerField > kSonarLimitMax) return 2;
    return 0;
}

void SonarLimitsToRange(int32_t upperField, int32_t lowerField, int32_t unit, float& upper, float& lower)
{
    const double f = kSonarDepthFactor[SonarDepthUnit(unit)];
    upper = static_cast<float>(upperField / f);
    // Uses the upper just assigned, so the stretch starts from the very value that is stored.
    lower = static_cast<float>(upper + (lowerField / f - upper) * kStoredLowerFactor);
}

// ---- alarms -------------------------------------------------------------------------------

int32_t SonarAlarmDepthLimit(int32_t unit)
{
    return RoundFloat(static_cast<float>(kSonarDepthFactor[SonarDepthUnit(unit)] * 9000.0));
}

int32_t SonarKeelLimit(int32_t unit)
{
    // Truncates where SonarAlarmDepthLimit rounds: a factor of 0.3 gives 2, not 3, so the limit
    // stays within the 9.
    return static_cast<int32_t>(9.0 * kSonarDepthFactor[SonarDepthUnit(unit)]);
}

float tZoneAdjust::DepthOf(int32_t position) const
{
    return top + static_cast<float>(position) * span / static_cast<float>(kZoneSteps);
}

// Fits the alarm zone into the window now shown and resets the step size. The alarm depths are
// written only if a limit had to move, which the result reports.
bool tZoneAdjust::Start(const tSonarRange& range, tSonarAlarmSettings& alarms)
{
    top = range.upper;
    span = SonarShownLower(range) - top;
    // The negated test also catches NaN. span is a divisor below and must not be 0.
    if (!(span > 0.0f)) span = 1.0f;  // a range the store refuses never reaches here
    step = 1;
    upper = RoundFloat((alarms.zoneUpper - top) / span * kZoneSteps);
    lower = RoundFloat((alarms.zoneLower - top) / span * kZoneSteps);
    bool moved = false;
    const auto setUpper = [&](int32_t position) {
        upper = position;
        alarms.zoneUpper = DepthOf(position);
        moved = true;
    };
    const auto setLower = [&](int32_t position) {
        lower = position;
        alarms.zoneLower = DepthOf(position);
        moved = true;
    };
    // The order matters: moving upper inside the window can use up the gap, so lower is checked
    // again after it. With 100 steps and a minimum of 5, positions 98 and 99 become 98 and 103,
    // then 95 and 103, and last 95 and 100. As upper stops short of the end by the minimum, the
    // final clamp can't close the gap.
    if (lower < upper + kZoneMinimumSteps) setLower(upper + kZoneMinimumSteps);
    if (upper < 0) setUpper(0);
    if (upper > kZoneSteps - kZoneMinimumSteps) setUpper(kZoneSteps - kZoneMinimumSteps);
    if (lower < upper + kZoneMinimumSteps) setLower(upper + kZoneMinimumSteps);
    if (lower > kZoneSteps) setLower(kZoneSteps);
    return moved;
}

// Moves one limit, up meaning towards position 0. The other limit stays put and bounds the move,
// so the minimum gap is kept. A move that would go too far stops at the bound and returns false,
// but its depth is still written.
bool tZoneAdjust::Move(bool up, bool lowerLimit, tSonarAlarmSettings& alarms)
{
    int32_t& position = lowerLimit ? lower : upper;
    const int32_t least = lowerLimit ? upper + kZoneMinimumSteps : 0;
    const int32_t most = lowerLimit ? kZoneSteps : lower - kZoneMinimumSteps;
    position += up ? -step : step;
    bool accepted = true;
    if (position < least) {
        position = least;
        accepted = false;
    } else if (position > most) {
        position = most;
        accepted = false;
    } else {
        // Each accepted move makes the next one longer, up to the maximum: from position 0
        // downwards the first three land on 1, 3 and 6. Only Start sets the step back to 1.
        step = std::min(step + 1, kZoneMaximumStep);
    }
    (lowerLimit ? alarms.zoneLower : alarms.zoneUpper) = DepthOf(position);
    return accepted;
}

// ---- Sonar Features ------------------------------------------------------------------------

int32_t tSonarChartModes::RowOf(int32_t p) const
{
    for (int32_t row = 0; row < count; ++row) {
        if (palette[row] == p) return row;
    }
    // A palette that was left out of the list falls back to the first row.
    return 0;
}

tSonarChartModes SonarChartModeRows(bool userPalette, bool regionsPalette)
{
    struct tRow {
        const char* name;
        int32_t palette;
    };
    // The rows are in menu order, not palette order: 7 stands before 6. Row numbers must go
    // through palette[] and come back through RowOf.
    constexpr tRow kRows[] = {
        {"Grayscale", 0},        {"Reverse Grayscale", 1},     {"Blue Background", 2},
        {"White Background", 3}, {"Nightview", 4},             {"Rimefind", 5},
        {"Bottom Color Tracking", 7}, {"User Defined", 6},     {"User Defined Regions", 8},
    };
    tSonarChartModes modes;
    for (const tRow& row : kRows) {
        // Rows left out close up, so without the user palette, palette 8 moves from row 8 to row
        // 7.
        if (row.palette == 6 && !userPalette) continue;
        if (row.palette == 8 && !regionsPalette) continue;
        modes.name[modes.count] = row.name;
        modes.palette[modes.count++] = row.palette;
    }
    return modes;
}
