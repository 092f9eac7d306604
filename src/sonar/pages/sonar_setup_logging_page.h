// "Sonar Chart Logging" (1/1013): the log's name, card and chart quality,
// the time the card lasts, and starting or stopping the chart log. The page
// edits a copy of the logging settings (group 11) and hands it to
// StoreSonarLogSettings, which starts or stops the recorder.
#pragma once

#include <cstdint>

#include "sonar/pages/sonar_setup_page.h"
#include "sonar/sonar_log_names.h"

class tSonarLoggingPage : public tSonarSetupPage {
public:
    explicit tSonarLoggingPage(const tPageArgs& args);

    void Close() override;
    void OnChildResult(int16_t result) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;
    void Update() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void OnBroadcast(int32_t event) override;

    enum eControl : int16_t {
        kStartStop = 0, kBrowse = 1, kFileName = 2, kCard = 3, kQuality = 4, kLow = 6, kHigh = 7,
        kTimeCaption = 8, kTime = 9
    };
    static constexpr int32_t kMaxCards = 8;

    [[nodiscard]] const tSonarLogSettings& Settings() const { return mSettings; }
    [[nodiscard]] int32_t Quality() const { return mQuality; }
    [[nodiscard]] int32_t CardRows() const { return mRows; }
    [[nodiscard]] tString TimeText() const;
    [[nodiscard]] bool Asking() const { return mAsking; }

private:
    void Refresh();
    void FillCards();
    void UpdateTime();
    void ApplyFields(tSonarLogSettings& settings) const;
    void Toggle();
    void ShowName();
    void DefaultName();
    void StepQuality(int32_t step);
    [[nodiscard]] int32_t SelectedRow() const;

    tSonarLogSettings mSettings;
    int32_t mQuality = 10;
    int16_t mDrive[kMaxCards] = {};
    uint64_t mFree[kMaxCards] = {};
    int32_t mRows = 0;
    bool mAsking = false;
    tString mTimeText;
    int32_t mEvents[2] = {3, 4};
};
