// The per-channel values that ping timing, the noise step and column
// processing share inside the sonar. Channel 0 is 50 kHz, channel 1 200 kHz.
// All of them are read and written under the sonar mutex only.
#pragma once

#include <cstdint>

// Gain limits (the range of ChartLine), the same on both channels.
inline constexpr uint8_t kSonarGainMin = 3;
inline constexpr uint8_t kSonarGainMax = 200;

// The ping-parameter block of one channel.
struct tSonarPingBlock {
    int16_t bLen = 100;
    int16_t period = 100;            // ms
    int16_t rcvInt = 50;
    int16_t cCor = 0;                // earlier pings in the noise minimum
    int16_t noiseWindowLength = 12;
    int16_t noiseDisc = 0;           // measured noise level 0..5
    int16_t chartDisc = 0;           // applied noise rejection level 0..5
    uint8_t chartLine = 0;           // display threshold
    float digitalDepth = 0.0f;
    uint8_t bottomFound = 0;
    int16_t rs = 0;                  // automatic sensitivity
    int16_t bottomSensitivity = 0;
    int16_t chartSensitivity = 0;
    int16_t fourthSensitivity = 100; // 100 or 95: caps the chart sensitivity
    float digitalLL = 0.0f;          // raw lower limit
    int32_t depthClass = 0;
    int16_t pos = 0;
    int32_t strongMeasure = 1921;
};

// One channel's sensitivities per display kind (0, 1, 2) in percent and
// their offsets to the automatic value.
struct tSonarSensitivity {
    int16_t value[3] = {70, 70, 70};
    int16_t offset[3] = {};
};
