// The four level pop-ups of the sonar menu: a vertical slider with the
// level in percent below it, over the live sonar picture.
//
//   page     title          slider        edits
//   1/1006   Chart Speed    0..8 step 1   chart speed of the depth range record (group 7)
//   1/1018   Ping Speed     0..100 by 25  ping speed of the depth range record
//   1/1003   Sensitivity    0..100        the sonar's sensitivity of the channel and display kind
//   1/1004   Huestripe      0..50         group 95 (50 kHz) or 94 (200 kHz), word [display kind]
//
// Every change is stored (and so applied) at once; closing commits the
// record of the selected preset. With the two-frequency layout on screen,
// Sensitivity and Huestripe first ask which frequency.
#pragma once

#include <cstdint>

#include "sonar/pages/sonar_setup_page.h"
#include "sonar/sonar_client.h"

enum class eSonarLevel : int32_t { kChartSpeed, kPingSpeed, kSensitivity, kHuestripe };

class tSonarLevelPage : public tSonarSetupPage {
public:
    explicit tSonarLevelPage(const tPageArgs& args);

    void Close() override;
    void OnChildResult(int16_t result) override;
    void OnExitKey(uint8_t pressed) override;
    void OnControlChanged(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    [[nodiscard]] eSonarLevel Level() const { return mLevel; }
    // 0 (50 kHz) or 1 (200 kHz).
    [[nodiscard]] int32_t Channel() const { return mChannel; }
    [[nodiscard]] bool Asking() const { return mAsking; }
    [[nodiscard]] int32_t SliderValue() const;
    [[nodiscard]] tString LabelText() const;

    // The event generator's broadcast of new sensitivities from the sonar.
    static constexpr int32_t kSonarSensitivityEvent = 7;
    static constexpr int16_t kSlider = 0;
    static constexpr int16_t kLabel = 1;

private:
    void FillValues();
    void WriteLabel();
    [[nodiscard]] int32_t Kind() const;

    eSonarLevel mLevel;
    int32_t mPreset = 0;
    int32_t mChannel = 0;
    bool mAsking = false;
    bool mChannelChosen = false;
    int32_t mShown = 0;  // the sensitivity last sent
    tSonarRange mRange;
    tSonarHuestripe mHuestripe;
    int32_t mEvents[1] = {kSonarSensitivityEvent};
};
