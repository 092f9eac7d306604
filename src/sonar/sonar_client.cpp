#include "sonar/sonar_client.h"

#include <cstring>

#include "kernel/service_registry.h"
#include "userdata/settings_records.h"

namespace {

constexpr uint8_t kSensitivityDefaults[kSensitivityBytes] = {1, 0, 0, 0, 0};
constexpr uint8_t kRangeDefaults[kRangeBytes] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
constexpr uint8_t kZeros[kRangeBytes] = {};

}  // namespace

tSonarClient::tSonarClient() : tServiceClient(kServiceSonar) {}

int32_t tSonarClient::LoadSonarState()
{
    uint8_t bytes[4] = {};
    LoadRecordBytes(kSonarStateGroup, 0, bytes, 4, kZeros);
    int32_t channel = 0;
    std::memcpy(&channel, bytes, sizeof channel);
    return channel >= 0 && channel < 4 ? channel : 0;
}

void tSonarClient::LoadSonarRange(int32_t channel, uint8_t range[kRangeBytes])
{
    LoadRecordBytes(kSonarRangeGroup, channel, range, kRangeBytes, kRangeDefaults);
}

void tSonarClient::StoreSonarRange(int32_t channel, const uint8_t range[kRangeBytes])
{
    StoreRecordBytes(kSonarRangeGroup, channel, range, kRangeBytes);
}

void tSonarClient::LoadSonarItem5(int32_t channel, uint8_t bytes[kItem5Bytes])
{
    LoadRecordBytes(kSonarItem5Group, channel, bytes, kItem5Bytes, kZeros);
}

void tSonarClient::StoreSonarItem5(int32_t channel, const uint8_t bytes[kItem5Bytes])
{
    StoreRecordBytes(kSonarItem5Group, channel, bytes, kItem5Bytes);
}

void tSonarClient::LoadSonarItem6(int32_t channel, uint8_t bytes[kSensitivityBytes])
{
    LoadRecordBytes(kSonarSensitivityGroup, channel, bytes, kSensitivityBytes, kSensitivityDefaults);
}

void tSonarClient::StoreSonarItem6(int32_t channel, const uint8_t bytes[kSensitivityBytes])
{
    StoreRecordBytes(kSonarSensitivityGroup, channel, bytes, kSensitivityBytes);
}

void tSonarClient::LoadSonarItem71(int32_t channel, uint8_t bytes[kSensitivityBytes])
{
    LoadRecordBytes(kSonarSensitivity2Group, channel, bytes, kSensitivityBytes, kSensitivityDefaults);
}

void tSonarClient::StoreSonarItem71(int32_t channel, const uint8_t bytes[kSensitivityBytes])
{
    StoreRecordBytes(kSonarSensitivity2Group, channel, bytes, kSensitivityBytes);
}

void tSonarClient::LoadSonarChartSettings(int32_t chart, uint8_t bytes[kChartBytes])
{
    LoadRecordBytes(kSonarChartGroup, chart, bytes, kChartBytes, kZeros);
}

void tSonarClient::StoreSonarChartSettings(int32_t chart, const uint8_t bytes[kChartBytes])
{
    StoreRecordBytes(kSonarChartGroup, chart, bytes, kChartBytes);
}
