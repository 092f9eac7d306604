// The Sonar service's client (service 20) as far as its settings records go:
// per-channel records of the user-data store, kept as the byte records the
// sonar reads. A store hands the record to the sonar; until the Sonar
// subsystem runs, storing is all it does.
#pragma once

#include <cstdint>

#include "kernel/service_client.h"

inline constexpr int32_t kSonarItem5Group = 5;
inline constexpr int32_t kSonarSensitivityGroup = 6;
inline constexpr int32_t kSonarRangeGroup = 7;
inline constexpr int32_t kSonarChartGroup = 14;
inline constexpr int32_t kSonarSensitivity2Group = 71;
inline constexpr int32_t kSonarStateGroup = 108;

// The sensitivity records (groups 6 and 71): u8 automatic, u16, u16.
inline constexpr int32_t kSensitivityBytes = 5;
// The depth-range record (group 7): u8 scrolling, u16, float upper, float
// lower, u8 automatic range (byte 11), s32.
inline constexpr int32_t kRangeBytes = 16;
inline constexpr int32_t kRangeAutoByte = 11;
// The feature record (group 5).
inline constexpr int32_t kItem5Bytes = 5;
// A sonar chart window's settings (group 14, entry = chart window).
inline constexpr int32_t kChartBytes = 8;

class tSonarClient : public tServiceClient {
public:
    tSonarClient();

    // The current channel (group 108, one i32; 0 when absent or out of 0..3).
    [[nodiscard]] int32_t LoadSonarState();

    void LoadSonarRange(int32_t channel, uint8_t range[kRangeBytes]);
    void StoreSonarRange(int32_t channel, const uint8_t range[kRangeBytes]);
    void LoadSonarItem5(int32_t channel, uint8_t bytes[kItem5Bytes]);
    void StoreSonarItem5(int32_t channel, const uint8_t bytes[kItem5Bytes]);
    void LoadSonarItem6(int32_t channel, uint8_t bytes[kSensitivityBytes]);
    void StoreSonarItem6(int32_t channel, const uint8_t bytes[kSensitivityBytes]);
    void LoadSonarItem71(int32_t channel, uint8_t bytes[kSensitivityBytes]);
    void StoreSonarItem71(int32_t channel, const uint8_t bytes[kSensitivityBytes]);
    void LoadSonarChartSettings(int32_t chart, uint8_t bytes[kChartBytes]);
    void StoreSonarChartSettings(int32_t chart, const uint8_t bytes[kChartBytes]);
};
