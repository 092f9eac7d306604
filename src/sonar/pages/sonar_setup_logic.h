// The rules of the sonar set-up pages, apart from the pages: slider scales,
// the depth range ladder, the chart limits check, the zone alarm steps and
// the chart logging estimate (sonar_log_time.h, shared with the recorder). The pages (sonar_setup_*_pages.h) show and
// store what these compute.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "sonar/sonar.h"
#include "sonar/sonar_client.h"
#include "sonar/sonar_log_time.h"

// ---- level pop-ups ----------------------------------------------------------------------
[[nodiscard]] int32_t SonarChartSpeedPercent(int32_t speed);        // speed x 100 / 8
[[nodiscard]] int32_t SonarPingSliderValue(float pingSpeed);         // round((p + 1) x 50)
[[nodiscard]] float SonarPingSpeedOfSlider(int32_t value);           // (value - 50) x 0.02
[[nodiscard]] int32_t SonarHuestripePercent(int32_t level);         // level x 100 / 50
// The display kind the Huestripe and Sensitivity levels are kept under:
// a kind outside 0..2 (4, "cannot tell") counts as 0.
[[nodiscard]] int32_t SonarLevelKind(int32_t kind);

// ---- depth window ------------------------------------------------------------------------
// The lower limit the chart shows for a range, and back.
[[nodiscard]] float SonarShownLower(const tSonarRange& range);
[[nodiscard]] float SonarStoredLower(float upper, float shownLower);

inline constexpr int32_t kSonarLadderMaxRows = 19;
struct tSonarLadder {
    int32_t value[kSonarLadderMaxRows] = {};
    bool enabled[kSonarLadderMaxRows] = {};
    int32_t count = 0;
    int32_t selected = 0;
    // The span was outside the unit's ranges and was clamped: the page
    // applies it as if chosen.
    bool clamped = false;
    int32_t span = 0;
};
// The "Depth Range" ladder for a range in unit, with the current depth
// (feet) and its valid flag.
[[nodiscard]] tSonarLadder BuildSonarLadder(const tSonarRange& range, int32_t unit, float depthFeet, bool depthValid);
// A chosen ladder value: the window from the surface to it.
void ApplySonarLadderValue(tSonarRange& range, int32_t value, int32_t unit);

// "Sonar Chart Limits": the two fields of a range, and the check on close
// (0 fine, 1 span below the unit's smallest range, 2 lower limit beyond
// 10000).
inline constexpr int32_t kSonarLimitMax = 10000;
void SonarLimitsFields(const tSonarRange& range, int32_t unit, int32_t& upperField, int32_t& lowerField);
[[nodiscard]] int32_t SonarLimitsCheck(int32_t upperField, int32_t lowerField, int32_t unit);
// The range the fields give (upper and stored lower, feet).
void SonarLimitsToRange(int32_t upperField, int32_t lowerField, int32_t unit, float& upper, float& lower);

// ---- alarms -------------------------------------------------------------------------------
// The largest alarm depth in the unit: round(f x 9000).
[[nodiscard]] int32_t SonarAlarmDepthLimit(int32_t unit);
// The keel offset's largest magnitude in the unit: trunc(9 x f).
[[nodiscard]] int32_t SonarKeelLimit(int32_t unit);

// The zone as the arrow keys move it: positions U and L on 422 steps over
// the chart's shown window, the step size growing with repeats.
inline constexpr int32_t kZoneSteps = 422;
inline constexpr int32_t kZoneMinimumSteps = 10;
inline constexpr int32_t kZoneMaximumStep = 20;
struct tZoneAdjust {
    float top = 0.0f;
    float span = 1.0f;
    int32_t upper = 0;
    int32_t lower = kZoneSteps;
    int32_t step = 1;

    // Places the zone of alarms in the window of range, pulling it inside
    // (the limits moved are rewritten in alarms). True when anything moved.
    bool Start(const tSonarRange& range, tSonarAlarmSettings& alarms);
    // One press or repeat of UP (up = true) or DOWN on the lower limit
    // (lowerLimit) or the upper one; false when refused at a bound.
    bool Move(bool up, bool lowerLimit, tSonarAlarmSettings& alarms);
    void Release() { step = 1; }
    [[nodiscard]] float DepthOf(int32_t position) const;
};

// ---- Sonar Features ------------------------------------------------------------------------
// The "Sonar Chart Mode" rows, in order, as palette indexes: the built-in
// modes, then "User Defined" (6) when the custom palette exists and "User
// Defined Regions" (8) when the three-band one does.
inline constexpr int32_t kSonarChartModeMaxRows = 9;
struct tSonarChartModes {
    int32_t palette[kSonarChartModeMaxRows] = {};
    const char* name[kSonarChartModeMaxRows] = {};
    int32_t count = 0;
    // The row of a palette; 0 when none shows it.
    [[nodiscard]] int32_t RowOf(int32_t palette) const;
};
[[nodiscard]] tSonarChartModes SonarChartModeRows(bool userPalette, bool regionsPalette);
