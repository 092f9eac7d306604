// How long a card lasts for sonar chart logging, as the logging page and
// the chart title show it: the bytes per second a chart quality and ping
// rate produce, capped by the drive's write-rate limit, and the card's free
// bytes at that rate.
#pragma once

#include <cstdint>

#include "foundation/string.h"

inline constexpr int32_t kSonarLogQualityLevels = 11;
inline constexpr int16_t kSonarLogQualityLength[kSonarLogQualityLevels] = {100, 125, 150, 175, 200, 250,
                                                                            300, 400, 500, 1000, 1970};
// The quality level of a record length (the first row at least it; beyond
// the table 5).
[[nodiscard]] int32_t SonarLogQualityOf(int32_t recordLength);
// Bytes per second: L x 1000 / ((9 - s) x P x k), within 1 and the limit.
[[nodiscard]] int64_t SonarLogRate(int32_t recordLength, int32_t chartSpeed, int32_t pingPeriodMs, bool alternating,
                                   int32_t rateLimit);
// Seconds the free bytes last at the rate (at least 1 byte per second).
[[nodiscard]] int64_t SonarLogSecondsLeft(uint64_t freeBytes, int64_t rate);
// "h:mm:ss", "99:99:99" from 100 hours on.
[[nodiscard]] tString FormatSonarLogDuration(int64_t seconds);
