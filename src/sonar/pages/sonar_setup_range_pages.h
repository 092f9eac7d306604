// The depth window and alarm pages of the sonar menu:
//   1/1005 Depth Range          a ladder of standard ranges from the surface
//   1/1007 Sonar Chart Limits   upper and lower limit typed in
//   1/1010 Sonar Alarms         shallow, deep, zone and fish alarms (group 9)
//   1/1012 Adjust Zone Alarm    moves the zone's limits with UP and DOWN over the chart
#pragma once

#include <cstdint>

#include "sonar/pages/hidden_key_sequences.h"
#include "sonar/pages/sonar_setup_logic.h"
#include "sonar/pages/sonar_setup_page.h"
#include "sonar/sonar.h"
#include "sonar/sonar_client.h"

class tDepthRangePage : public tSonarSetupPage {
public:
    explicit tDepthRangePage(const tPageArgs& args);
    void Close() override;
    void OnExitKey(uint8_t pressed) override;
    void OnControlChanged(int16_t index) override;
    void SetUp() override;
    void Fill() override;

    [[nodiscard]] const tSonarLadder& Ladder() const { return mLadder; }
    static constexpr int16_t kList = 0;

private:
    void Choose(int32_t row);

    tSonarRange mRange;
    tSonarLadder mLadder;
    int32_t mPreset = 0;
    int32_t mUnit = 0;
};

class tSonarChartLimitsPage : public tSonarSetupPage {
public:
    explicit tSonarChartLimitsPage(const tPageArgs& args);
    void Close() override;
    void OnChildResult(int16_t result) override;
    void SetUp() override;
    void Fill() override;

    enum eControl : int16_t { kUpper = 0, kLower = 1, kUpperUnit = 2, kLowerUnit = 3, kCount = 4 };
    [[nodiscard]] bool ShowingError() const { return mError; }

private:
    tSonarRange mRange;
    int32_t mPreset = 0;
    int32_t mUnit = 0;
    bool mError = false;
    bool mClosing = false;
};

class tSonarAlarmsPage : public tSonarSetupPage {
public:
    explicit tSonarAlarmsPage(const tPageArgs& args);
    void Close() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnZoomInKey(uint8_t pressed) override;
    void OnZoomOutKey(uint8_t pressed) override;
    void OnWaypointKey(uint8_t pressed) override;
    void SetUp() override;
    void Fill() override;

    enum eControl : int16_t {
        kShallowOn = 0, kDeepOn = 1, kZoneOn = 2, kFishOn = 3, kShallowDepth = 4, kDeepDepth = 5, kAdjustZone = 6,
        kShallowFrame = 7, kDeepFrame = 8, kZoneFrame = 9, kShallowUnit = 10, kDeepUnit = 11, kCount = 12
    };

private:
    void HiddenKey(eHiddenKey key, uint8_t pressed);
    void TakeFields(tSonarAlarmSettings& alarms) const;

    int32_t mUnit = 0;
    int32_t mSequence = 0;
};

class tZoneAlarmPage : public tSonarSetupPage {
public:
    explicit tZoneAlarmPage(const tPageArgs& args);
    void Close() override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void SetUp() override;
    void Fill() override;

    enum eControl : int16_t { kUpperLimit = 0, kLowerLimit = 1, kCount = 2 };
    [[nodiscard]] const tZoneAdjust& Zone() const { return mZone; }
    [[nodiscard]] const tSonarAlarmSettings& Alarms() const { return mAlarms; }

private:
    void Move(bool up, uint8_t pressed);
    [[nodiscard]] bool LowerSelected() const;

    tSonarAlarmSettings mAlarms;
    tZoneAdjust mZone;
};

// The chart page opened under "Adjust Zone Alarm" when the layout on screen
// shows no chart.
inline constexpr tPageId kZoneChartPopup{0, 1001};
