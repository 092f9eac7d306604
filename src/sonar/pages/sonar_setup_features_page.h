// "Sonar Features" (1/1001): the selected sonar preset on one screen —
// choosing, renaming and resetting presets, the transducer frequency, the
// Skimfilter and noise rejection levels per frequency, the chart mode,
// automatic depth range and sensitivity, manual chart mode, the Finmark
// fish symbols and three display options of the chart window. Every change
// is stored (and so applied) at once; closing commits the preset.
#pragma once

#include <cstdint>

#include "sonar/pages/sonar_setup_logic.h"
#include "sonar/pages/sonar_setup_page.h"
#include "sonar/sonar_chart_records.h"
#include "sonar/sonar_client.h"

class tSonarFeaturesPage : public tSonarSetupPage {
public:
    explicit tSonarFeaturesPage(const tPageArgs& args);

    void Close() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnEditChoice(int16_t index) override;
    void SetUp() override;
    void Fill() override;

    enum eControl : int16_t {
        kPresets = 0, k50kHz = 1, kManualMode = 2, kFishSymbols = 3, kFishDepths = 4, kSkim = 5, kNoise = 6,
        kChartMode = 7, kAutoSensitivity = 8, kAutoRange = 9, kZoomBar = 10, kZoneAlarmBar = 11, kFinmark = 12,
        kSkim50 = 13, kNoise50 = 14, kAmplitudeScope = 15, k200kHz = 16, kFrequencyFrame = 18, kResetPreset = 19,
        kPresetName = 20, kCount = 21
    };

    [[nodiscard]] int32_t Preset() const { return mPreset; }
    [[nodiscard]] const tSonarItem5& Display() const { return mDisplay; }
    [[nodiscard]] const tSonarRange& Range() const { return mRange; }
    [[nodiscard]] const tSonarChartModes& Modes() const { return mModes; }
    // The sonar capability and the two-frequency layout flag as filled.
    [[nodiscard]] int32_t Capability() const { return mCapability; }
    [[nodiscard]] bool BothFrequencies() const { return mBoth; }

private:
    void ShowFrequency();
    void Refill();
    void StoreProcessing();
    void Check(int16_t index, bool on);
    [[nodiscard]] bool Checked(int16_t index) const;
    void FillLevels(int16_t skim, int16_t noise, const tSonarProcessing& p);
    [[nodiscard]] int32_t ListRow(int16_t index) const;

    int32_t mPreset = 0;
    int32_t mCapability = 0;
    bool mBoth = false;
    int32_t mWindow = 0;
    tSonarItem5 mDisplay;
    tSonarRange mRange;
    tSonarProcessing m50;   // group 71, channel 0
    tSonarProcessing m200;  // group 6, channel 1
    tSonarItem12 mChartMode;
    tSonarChartOptions mOptions;
    tSonarChartModes mModes;
};
