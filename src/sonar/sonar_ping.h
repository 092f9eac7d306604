// Ping timing: which table row, period, pulse and gain the next ping of a
// channel takes, from the depth the tracker expects and the settings.
// Pure functions of their inputs; the sonar calls them under its mutex.
#pragma once

#include <cstdint>

#include "sonar/sonar_channel.h"

inline constexpr int32_t kPingRows = 18;
inline constexpr int32_t kPingRateColumns = 5;
inline constexpr int32_t kDepthClasses = 9;
inline constexpr int32_t kNoiseLevels = 6;

struct tPingRow {
    int16_t autoDepth;
    int16_t rangeDepth;
    int16_t noiseWindow;
    int16_t period[kPingRateColumns];
    int16_t gainPercent;
    int16_t further[3];
};
extern const tPingRow kPingTable[kPingRows];

struct tPulse {
    int16_t bLen;
    int16_t rcvInt;
    int16_t cCor;
};
// [channel][depth class][noise rejection level]
extern const tPulse kPulseTable[2][kDepthClasses][kNoiseLevels];

// Write rate a log record length is divided by when the stored one is not
// positive (bytes per second).
inline constexpr int32_t kSonarDefaultLogRate = 15000;

// Depth class of a depth: the first of {5, 10, 20, 60, 150, 500, 1000, 5000}
// not below it, 8 above 5000.
[[nodiscard]] int32_t SonarDepthClass(float depth);

// Rate column 4 - round(2 (v + 1)) of ping speed v. The speed is kept within
// -1..1 and the column within 0..4; below 2 it is raised to 2 unless the unit
// mode value is 2.
[[nodiscard]] int32_t SonarRateColumn(float pingSpeed, int32_t unitMode);

// First table row whose auto depth is not below the depth (row 0 counting as
// 5), the search stopping at the first row whose auto depth reaches the bound.
[[nodiscard]] int32_t SonarPingRowFor(float depth, int32_t bound);

struct tPingInputs {
    int32_t channel = 1;
    bool alternating = false;
    bool sourceActive = false;
    bool testFlag = false;
    float expectedDepth = 0.0f;  // the tracker's depth for ping timing
    float lower = 0.0f;          // lower limit of the depth range
    float pingSpeed = 0.0f;
    int16_t chartSpeed = 8;
    bool automaticRange = true;  // record 5 byte 0 set and record 16 byte 5 clear
    bool logging = false;
    int32_t logRecordLength = 0;
    int32_t logRate = kSonarDefaultLogRate;
    int32_t unitMode = 0;        // the unit's mode value (2: no raise of the rate column)
    int32_t unitValue = 16;      // below 16: channel 0 shortens shallow pulses
    bool frequencyFlag = false;  // flag byte of the frequency mode
    bool frequencyByHand = false;
    bool testPeriodOn = false;   // record 16 byte 2
    int16_t testPeriod = 0;
    int16_t hardwareReading[3] = {66, 66, 66};
};

struct tPingResult {
    int32_t row = 0;
    int32_t rateColumn = 2;
    int16_t receiveGain = 12;
};

// Fills the block's BLen, period, RcvInt, CCor, NoiseWindowLength, fourth
// sensitivity value, DigitalLL and depth class for the next ping (ChartDisc
// is read from the block).
tPingResult SonarComputePingParams(const tPingInputs& in, tSonarPingBlock& block);
