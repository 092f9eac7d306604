// The Tests service's client (service 22): every operation works on the
// service's one state object (faces/tests_state.h) directly, in the caller's
// task; none posts a mail.
#pragma once

#include <cstdint>

#include "foundation/string.h"

// Settings record group of the GPS receiver burn-in switch (one boolean).
inline constexpr int32_t kReceiverTestModeGroup = 97;

class tTestsClient {
public:
    // The unit's identity: the product name (the program's base name, which
    // also selects the model), 56 and 0, the version 1.2.0 and the build
    // date and time. 0 (the outputs are cleared on any other status).
    int32_t TestsGetVersionInfo(tString& product, int32_t& first, int32_t& second, int16_t version[3],
                                tString& build);
    // The supply voltage in hundredths of a volt and the external-supply
    // flag; 0.
    int32_t TestsGetSupplyVoltage(int32_t& hundredths, bool& external);
    // The same in volts.
    void TestsGetSupplyVolts(float& volts, bool& external);
    // The GPS receiver burn-in switch, kept in its settings record; reading
    // an absent or unreadable record stores false.
    void TestsSetGpsBurnIn(uint8_t value);
    [[nodiscard]] bool TestsGetGpsBurnIn();
    // Shuts the storage devices down, waits for the audio player and ends
    // the program.
    void TestsPowerOff();
};

// The power-off as the GroupManager's hook takes it.
void TestsPowerOff();

// The build text of the version information.
inline constexpr const char* kTestsBuildText = "Nov 22 2005  10:02:08";
