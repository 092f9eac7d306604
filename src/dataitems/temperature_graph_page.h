// The temperature graph page (0:1007): the last 20 minutes of the Water,
// Temp2 and Temp3 inputs as curves over a value axis scaled to the samples
// and a time axis counted back from the newest sample, with a legend of the
// latest values.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/unit_settings.h"
#include "ui/controls/control.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

inline constexpr int32_t kTemperatureInputs = 3;  // Water, Temp2, Temp3
inline constexpr int32_t kTemperatureSpanMinutes = 20;

// The step of the value scale for the range low..high: the first step s of
// the table for which high - floor(low / s) x s is at most 2s (1000 when
// none is).
[[nodiscard]] double TemperatureScaleStep(double low, double high);

// The legend's reading "(value°F)" fitted into room pixels: a smaller font
// first, then without the number's padding, then cut.
[[nodiscard]] tFittedLine FitLegendReading(double value, bool fahrenheit, int32_t room);

class tTemperatureGraphPage : public tWindow {
public:
    explicit tTemperatureGraphPage(const tPageArgs& args);
    ~tTemperatureGraphPage() override;

    void Fill() override;
    void Update() override;
    void Paint() override;

    tSharedRef<float> samples[kTemperatureInputs];
    tUnitSettings units;
    int32_t spanMinutes = kTemperatureSpanMinutes;
    uint8_t blink = 1;
    float lastKnown[kTemperatureInputs] = {};
    float savedBase = -10.0f;
    float savedTop = 10.0f;
    float savedSpan = 20.0f;
    int16_t labelColumn = 0;
    int16_t plotLeft = 8;
    int16_t plotRight = 0;  // R
    int16_t sampleCount = 0;  // N
    int16_t titleOffset = 0;  // T
    int16_t plotTop = 0;      // PT, from y
    int16_t plotHeight = 0;   // PH
    int16_t plotBottom = 0;   // PB, from y
    uint8_t hasSamples[kTemperatureInputs] = {};
    int16_t rowHeight = 0;
    int16_t nameWidth[kTemperatureInputs] = {};
    uint8_t belowRange = 0;
    uint8_t aboveRange = 0;

private:
    [[nodiscard]] bool Fahrenheit() const;
    // Draws the legend rows; returns its height.
    int32_t DrawLegend(int32_t n);
    void DrawValueAxis(double base, double top, double span);
    void DrawTimeAxis();
};
