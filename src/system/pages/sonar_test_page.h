// "Sonar Test" (1:1015): drives the sonar through fourteen test screens —
// two tuning screens with the amplitude trace of the last ping, picture
// screens at fixed sensitivities and power stages, and two digital screens
// that check depth, water speed, temperatures and supply voltage against
// fixed limits. ZOOM IN records the analog temperature inputs as their
// calibration.
//
// Opened by the page factory ("TUNINGTEST" at power-up): the menu mode,
// which stays on the first screen; or as the factory test chain's sonar step:
// the chain mode, where UP and DOWN step through the screens and EXIT hands
// over to the next page. Leaving the page switches the sonar's override off.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/math_util.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "foundation/unit_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

inline constexpr int32_t kSonarTestScreens = 14;
inline constexpr int32_t kSonarTestSkipped = 100;
inline constexpr int32_t kSonarTestSamples = 1920;
inline constexpr int16_t kSonarTestPlotWidth = 636;
inline constexpr int16_t kSonarTestPlotHeight = 455;
inline constexpr int32_t kSonarDigitalScreen1 = 10;
inline constexpr int32_t kSonarDigitalScreen2 = 11;
// Half-width of the temperature windows the digital check starts with.
inline constexpr int32_t kSonarTestTolerance = 4;

enum eSonarTestControl : int16_t {
    kSonarTestDuty200 = 0,
    kSonarTestDuty50 = 1,
    kSonarTestTitle = 2,
    kSonarTestDepth = 3,
    kSonarTestWaterTemp = 4,
    kSonarTestSpeed = 5,
    kSonarTestVoltage = 6,
    kSonarTestTemp2 = 7,
};

// The readings the digital check looks at, in the units shown.
struct tSonarTestReadings {
    float depth = 0.0f;
    float speed = 0.0f;
    float waterTemp = 0.0f;
    float temp2 = 0.0f;
    float voltage = 0.0f;
};

// The model features the page follows.
struct tSonarTestModel {
    int32_t feature2 = 2;  // below 2: no 50 kHz screens
    int32_t feature3 = 0;  // 1: no second digital screen; not 0: one temperature
    int32_t feature5 = 2;  // above 1: a second temperature input
};

// Whether the model passes over screen i.
[[nodiscard]] bool SonarTestScreenSkipped(int32_t screen, const tSonarTestModel& model);
// The next (step +1) or previous (-1) screen that is not skipped, in a ring.
[[nodiscard]] int32_t SonarTestStep(int32_t current, int32_t step, const tSonarTestModel& model);
// The digital check of a digital screen: an empty text when every reading
// passes, else the error message (first line the failed reading named last
// in the order temperature, speed, depth, voltage; then the readings x 10).
[[nodiscard]] tString SonarDigitalCheck(int32_t screen, const tSonarTestReadings& r, const tSonarTestModel& model,
                                        int32_t toleranceLow, int32_t toleranceHigh);
// The screen title (levels: the eight sensitivity levels).
[[nodiscard]] tString SonarTestTitle(int32_t screen, const int16_t levels[8], const tSonarTestModel& model);
// Bar height of an amplitude sample in the tuning plot.
[[nodiscard]] int32_t SonarAmplitudeBarHeight(uint8_t sample);
// The tuning plot's bars in the pen colour: bar c (of count, at most
// kSonarTestPlotWidth) fills column left + c over its rows[c] bottom rows
// (bottom - rows[c] + 1 .. bottom; none for 0 or less). Like the view's lines,
// the bars are cut to the surface only.
void DrawSonarAmplitudeBars(tView& view, const int16_t* rows, int32_t count, int32_t left, int32_t bottom);

class tSonarTestPage : public tWindow {
public:
    explicit tSonarTestPage(const tPageArgs& args);
    explicit tSonarTestPage(const tSharedRef<tWindow>& opener);

    void SetUp() override;
    void Fill() override;
    void Update() override;
    void OnBroadcast(int32_t event) override;
    void Paint() override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnMenuKey(uint8_t pressed) override;
    void OnZoomInKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t /*pressed*/) override {}
    void OnZoomOutKey(uint8_t /*pressed*/) override {}
    void OnManOverboard(uint8_t /*pressed*/) override {}
    void OnControlClicked(int16_t /*index*/) override {}

    // Stores the shared sonar settings and the current screen's test
    // setting; runs the digital check on the digital screens.
    void Evaluate();
    // Takes the newest readings and the last ping's samples.
    void TakeReadings();
    // The ZOOM IN calibration of the analog temperature inputs.
    void Calibrate();
    [[nodiscard]] tString FieldText(int16_t index);
    [[nodiscard]] int32_t CurrentScreen() const { return screens[current]; }

    int32_t screens[kSonarTestScreens] = {};
    int32_t current = 0;
    int32_t shownFrequency = 0;  // 1: 200 kHz (channel 1), 0: 50 kHz (channel 0)
    tUnitSettings units{};
    uint8_t amplitudes[kSonarTestSamples] = {};
    tCountedHandle displays[2];
    int16_t displayWidth = kSonarTestPlotWidth;
    int16_t displayHeight = kSonarTestPlotHeight;
    bool inChain = false;
    tMovingAverage amplitudeAverage{250, 100.0f};
    tSonarTestReadings readings;
    bool calibrated = false;
    int32_t toleranceLow = kSonarTestTolerance;
    int32_t toleranceHigh = kSonarTestTolerance;
    int16_t calibration[4] = {-1, -1, -1, -1};
    tSonarTestModel model;
    // The last message of a failed digital check (empty after a pass).
    tString lastCheck;

private:
    void SetField(int16_t index, const tString& text);
    void PaintAmplitudes();
    void AttachDisplay();

    tPageControls<8> mControls;
};
