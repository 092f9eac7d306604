// The Tests service's client (service 22): its operations work on the
// service's state directly, in the caller's task.
//
// The receiver test mode flag is read from the user-data store.
//
// Until the Tests service's supply monitor is built, the state holds the
// supply as the emulated unit always reports it: 14.70 V from an external
// supply.
//
// Other names of the same operations:
//   TestsGetSupplyVoltage        tTestsClient::GetPowerStatus
#pragma once

#include <atomic>
#include <cstdint>

// The supply voltage (hundredths of a volt) and whether the unit runs on
// external power; tests set them directly.
extern std::atomic<int32_t> TestsSupplyVoltage;
extern std::atomic<uint8_t> TestsExternalSupply;

// Settings record group of the receiver test mode flag (one byte).
inline constexpr int32_t kReceiverTestModeGroup = 97;

class tTestsClient {
public:
    // The receiver test mode flag; 0 when the record is absent.
    [[nodiscard]] uint8_t GetReceiverTestMode();
    // The battery value and the external-power flag; 0 (always succeeds).
    int32_t GetPowerStatus(int32_t& battery, uint8_t& external);
};
