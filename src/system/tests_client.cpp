#include "faces/tests_client.h"

#include "foundation/streams.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr int32_t kDefaultSupplyVoltage = 1470;

}  // namespace

std::atomic<int32_t> TestsSupplyVoltage{kDefaultSupplyVoltage};
std::atomic<uint8_t> TestsExternalSupply{1};

int32_t tTestsClient::GetPowerStatus(int32_t& battery, uint8_t& external)
{
    battery = TestsSupplyVoltage.load(std::memory_order_relaxed);
    external = TestsExternalSupply.load(std::memory_order_relaxed);
    return 0;
}

uint8_t tTestsClient::GetReceiverTestMode()
{
    tMemoryStream in;
    if (tDataStorageClient().ReadRecord(kReceiverTestModeGroup, 0, in) != kStoreOk) return 0;
    uint8_t on = 0;
    in.ReadU8(on);
    return in.Failed() ? 0 : on;
}
