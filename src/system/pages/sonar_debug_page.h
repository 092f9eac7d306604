// "Sonar Debug" (1:1014), reached by the hidden key sequence of the page
// chooser: the sonar's debug switches (record 16) as check boxes and its
// ping test parameters as number fields. Nothing takes effect while the page
// is open; closing it stores and commits the switches and makes the fields
// the sonar's test ping — with the override off unless "Override" was
// checked.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "sonar/sonar.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

enum eSonarDebugControl : int16_t {
    kDebugDigitalDepth = 0,
    kDebugFinmark = 1,
    kDebugShowParameters = 2,
    kDebugDisableDigital = 3,
    kDebugOverrideDisc = 4,
    kDebugDiscrimination = 5,
    kDebugOverridePeriod = 6,
    kDebugPingPeriod = 7,
    kDebugBl = 8,
    kDebugIntraCorr = 9,
    kDebugInterCorr = 10,
    kDebugOverride = 11,
    kDebugMiscBool = 12,
    kDebugVoltage = 13,
    kDebugTitle = 14,
};

inline constexpr int32_t kSonarDebugControls = 15;

class tSonarDebugPage : public tWindow {
public:
    explicit tSonarDebugPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void Close() override;

    [[nodiscard]] bool Checked(int16_t index);
    void SetChecked(int16_t index, bool on);
    [[nodiscard]] int32_t Number(int16_t index);
    void SetNumber(int16_t index, int32_t value);

    // The sonar's ping values as read when the page opened.
    tSonarTestPing values;
    uint8_t override = 0;

    // Remembered for the next opening while the program runs.
    static int16_t discrimination;
    static int16_t pingPeriod;

private:
    tPageControls<kSonarDebugControls> mControls;
};
