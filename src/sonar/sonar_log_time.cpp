/*
 * Estimates logging time: record length and ping timing give a byte rate, free space divided by it
 * gives seconds, and those are formatted for display.
 */
#include "sonar/sonar_log_time.h"

#include <algorithm>

#include "foundation/date_time.h"

int32_t SonarLogQualityOf(int32_t recordLength)
{
    for (int32_t q = 0; q < kSonarLogQualityLevels; ++q) {
        if (kSonarLogQualityLength[q] >= recordLength) return q;
    }
    return 5;
}

int64_t SonarLogRate(int32_t recordLength, int32_t chartSpeed, int32_t pingPeriodMs, bool alternating,
                     int32_t rateLimit)
{
    // The clamps keep the divisor at least 1. 1970 bytes at speed 8 and 100 ms give 19700,
    // alternating 9850, before the limit.
    const int64_t divisor = int64_t{9 - std::clamp(chartSpeed, 0, 8)} * std::max(pingPeriodMs, 1) * (alternating ? 2 : 1);
    const int64_t rate = int64_t{recordLength} * 1000 / divisor;
    return std::clamp<int64_t>(rate, 1, std::max(rateLimit, 1));
}

int64_t SonarLogSecondsLeft(uint64_t freeBytes, int64_t rate)
{
    return static_cast<int64_t>(freeBytes / static_cast<uint64_t>(std::max<int64_t>(rate, 1)));
}

tString FormatSonarLogDuration(int64_t seconds)
{
    tDateTime duration;
    duration.FromSeconds(std::max<int64_t>(seconds, 0));
    return duration.FormatTime(2, 0, true);
}
