/*
 * Picks chart ranges from the standard table, up to a shared atomic index that TrimSonarRanges may
 * lower.
 */
#include "sonar/sonar_ranges.h"

#include <atomic>

namespace {

std::atomic<int32_t> gHighestRange{kSonarRangeCount - 1};

}  // namespace

int32_t SonarHighestRangeIndex()
{
    return gHighestRange.load();
}

void TrimSonarRanges()
{
    int32_t highest = kSonarRangeCount - 1;
    while (highest > 0 && kSonarRanges[0][highest] > 10000) --highest;
    gHighestRange.store(highest);
}

float ChooseSonarRange(float depth, float bottom, int32_t unit)
{
    const int16_t* row = kSonarRanges[SonarDepthUnit(unit)];
    const int32_t highest = SonarHighestRangeIndex();
    int32_t i = 0;
    while (i < highest && row[i] < depth) ++i;
    // The second test sees the stepped j, so opposite steps cancel and the loop ends: in metres,
    // bottom 1.95 moves 5 down to 2, then back to 5.
    for (;;) {
        int32_t j = i;
        if (0.4 * row[j] > bottom && j > 0) --j;
        if (bottom > 0.95 * row[j] && j < highest) ++j;
        if (j == i) return static_cast<float>(row[i]);
        i = j;
    }
}

bool SonarRangeFits(double range, double bottom)
{
    return !(0.4 * range > bottom) && !(bottom > 0.95 * range);
}
