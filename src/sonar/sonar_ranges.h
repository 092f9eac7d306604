// The standard depth ranges of the sonar chart, one row of 18 per depth unit
// (0 feet, 1 fathoms, 2 metres), and the rule that picks a range for a
// depth: the smallest range that holds the depth, then moved a step at a
// time until the bottom lies between 40% and 95% of it. Automatic ranging,
// the depth range ladder and the chart limits page use these.
#pragma once

#include <cstdint>

inline constexpr int32_t kSonarRangeCount = 18;
inline constexpr int16_t kSonarRanges[3][kSonarRangeCount] = {
    {5, 10, 20, 30, 40, 60, 100, 150, 200, 300, 500, 800, 1000, 1500, 2000, 4000, 8000, 10000},
    {1, 2, 4, 8, 10, 15, 20, 30, 40, 60, 80, 100, 150, 200, 300, 500, 1000, 1500},
    {2, 5, 10, 12, 15, 20, 30, 40, 60, 100, 150, 200, 300, 500, 800, 1000, 2000, 3000},
};
// From feet to the depth unit.
inline constexpr double kSonarDepthFactor[3] = {1.0, 0.16666666666666666, 0.3048};
inline constexpr const char* kSonarDepthUnitText[3] = {"ft", "fa", "m"};

// A depth unit outside 0..2 counts as feet.
[[nodiscard]] inline int32_t SonarDepthUnit(int32_t unit)
{
    return unit >= 0 && unit <= 2 ? unit : 0;
}

// The highest range index in use (17 unless TrimSonarRanges lowered it).
[[nodiscard]] int32_t SonarHighestRangeIndex();
// Start-up: lowers the highest index while its feet range is above 10000.
void TrimSonarRanges();
// The range for depth with the bottom at bottom, both in the unit.
[[nodiscard]] float ChooseSonarRange(float depth, float bottom, int32_t unit);
// 0.4 x range <= bottom <= 0.95 x range.
[[nodiscard]] bool SonarRangeFits(double range, double bottom);
