// The small sonar option pages, each editing one record:
//   1/1008 Keel Offset        group 10 keel offset (feet, shown in the depth unit)
//   1/1009 Calibrate Speed    group 10 speed calibration (percent)
//   1/1002 Chart Data Shown   the chart window's display options (group 15)
//   1/1016 Transducer Type    group 72 (when group 70 says the user chooses)
//   1/1017 Sonar Simulator    the sonar source (group 8)
#pragma once

#include <cstdint>

#include "sonar/sonar_message_handler.h"
#include "sonar/pages/sonar_setup_page.h"
#include "sonar/sonar_chart_records.h"
#include "sonar/sonar_client.h"

// Keel Offset and Calibrate Speed: one number field and its unit.
class tSonarCalibrationPage : public tSonarSetupPage {
public:
    explicit tSonarCalibrationPage(const tPageArgs& args);
    void Close() override;
    void OnControlChanged(int16_t index) override;
    void SetUp() override;
    void Fill() override;

    [[nodiscard]] bool Keel() const { return pageId.number == 1008; }
    static constexpr int16_t kField = 0;
    static constexpr int16_t kUnitLabel = 1;

private:
    tSonarCalibration mCalibration;
    int32_t mUnit = 0;
};

class tChartDataShownPage : public tSonarSetupPage {
public:
    explicit tChartDataShownPage(const tPageArgs& args);
    void OnControlChanged(int16_t index) override;
    void SetUp() override;
    void Fill() override;

    enum eControl : int16_t {
        kDepth = 0, kWaterSpeed = 1, kWaterDistance = 2, kWaterTemperature = 3, kTemperature2 = 4,
        kTemperature3 = 5, kZoomBar = 6, kZoneAlarmBar = 7, kCount = 8
    };

private:
    tSonarChartOptions mOptions;
    int32_t mWindow = 0;
};

class tTransducerTypePage : public tSonarSetupPage {
public:
    explicit tTransducerTypePage(const tPageArgs& args);
    void Close() override;
    void OnChildResult(int16_t result) override;
    void OnControlChanged(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void Paint() override;

    enum eControl : int16_t { kBoth = 0, k50Only = 1, k200Only = 2, kHighPower = 3, kCount = 4 };
    [[nodiscard]] const tSonarFrequency& Stored() const { return mFrequency; }

private:
    void Store(int32_t mode, uint8_t flag);
    [[nodiscard]] int32_t CheckedMode() const;

    tSonarFrequency mFrequency;
    bool mAutoDetected = false;
    bool mWarning = false;
};

class tSonarSimulatorPage : public tSonarSetupPage {
public:
    explicit tSonarSimulatorPage(const tPageArgs& args);
    void OnControlChanged(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void Update() override;

    enum eControl : int16_t { kOn = 0, kChart = 1, kSimulatePosition = 2, kCount = 3 };
    static constexpr int32_t kMaxCharts = 64;
    [[nodiscard]] int32_t ChartCount() const { return mCount; }

private:
    tSonarSourceRecord mSource;
    int32_t mFileIds[kMaxCharts] = {};
    int32_t mCount = 0;
};
