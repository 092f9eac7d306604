/*
 * Works out the timing, pulse and gain of a ping by looking them up in constant tables. A rate
 * column and a depth row give the base period, which the source and logging settings may replace
 * or stretch. The pulse is chosen after that because it may have to be shortened to fit the
 * period, and the gain is looked up from the period that results. No state is kept between calls.
 */
#include "sonar/sonar_ping.h"

#include <algorithm>
#include <cmath>

// Depths ascend from row to row and periods do not fall down any column. The searches stop at the
// first match, so a new row must keep that order.
const tPingRow kPingTable[kPingRows] = {
    {5, 15, 12, {33, 50, 100, 120, 150}, 50, {0, 1, 0}},
    {10, 20, 12, {35, 50, 100, 120, 150}, 50, {0, 1, 0}},
    {20, 30, 12, {35, 60, 100, 120, 150}, 65, {0, 1, 0}},
    {30, 40, 12, {40, 70, 100, 120, 150}, 75, {0, 1, 0}},
    {40, 70, 12, {45, 70, 100, 120, 150}, 80, {0, 1, 0}},
    {60, 90, 12, {50, 70, 100, 120, 150}, 85, {0, 1, 0}},
    {100, 113, 18, {75, 100, 150, 175, 200}, 90, {0, 1, 0}},
    {150, 170, 20, {100, 150, 220, 300, 440}, 95, {0, 2, 0}},
    {200, 225, 24, {150, 220, 300, 440, 575}, 100, {0, 2, 0}},
    {300, 338, 36, {220, 300, 440, 575, 775}, 100, {0, 2, 0}},
    {500, 563, 62, {400, 440, 575, 775, 900}, 100, {0, 2, 0}},
    {800, 900, 100, {650, 700, 775, 900, 1200}, 100, {0, 2, 0}},
    {1000, 1125, 125, {800, 850, 900, 1200, 1500}, 100, {0, 0, 0}},
    {1500, 1688, 188, {1100, 1150, 1200, 1500, 2000}, 100, {0, 0, 0}},
    {2000, 2250, 250, {1400, 1450, 1500, 2000, 6000}, 100, {0, 0, 0}},
    {3000, 3375, 375, {1900, 1950, 2000, 6000, 7000}, 100, {0, 0, 0}},
    {8000, 9000, 1000, {5500, 5700, 6000, 7000, 9000}, 100, {0, 0, 0}},
    {10000, 10000, 1250, {6500, 6700, 7000, 9000, 10000}, 100, {0, 0, 0}},
};

namespace {

constexpr float kClassBounds[8] = {5, 10, 20, 60, 150, 500, 1000, 5000};

#define P(b, r, c) tPulse{b, r, c}
constexpr tPulse kDeep[kNoiseLevels] = {P(800, 400, 0),   P(1400, 700, 0),  P(2500, 1250, 0),
                                        P(2500, 1250, 0), P(2500, 1250, 0), P(2500, 1250, 0)};

int32_t RoundHalfAway(double v)
{
    return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

}  // namespace

// Each bLen must stay above zero, since SonarComputePingParams divides by it.
const tPulse kPulseTable[2][kDepthClasses][kNoiseLevels] = {
    {
        {P(100, 50, 0), P(100, 50, 1), P(100, 50, 2), P(100, 50, 3), P(100, 50, 3), P(100, 50, 3)},
        {P(100, 50, 0), P(100, 50, 1), P(100, 50, 2), P(100, 50, 3), P(200, 100, 3), P(200, 100, 3)},
        {P(100, 50, 0), P(100, 50, 1), P(200, 100, 1), P(200, 100, 2), P(400, 300, 2), P(400, 300, 3)},
        {P(200, 100, 0), P(200, 100, 1), P(400, 300, 1), P(400, 300, 2), P(800, 600, 2), P(800, 600, 3)},
        {P(400, 300, 0), P(400, 300, 1), P(400, 300, 2), P(800, 600, 2), P(800, 600, 2), P(800, 600, 2)},
        {P(400, 200, 0), P(800, 400, 0), P(800, 400, 0), P(1400, 700, 0), P(1400, 700, 0), P(1400, 700, 0)},
        {P(400, 200, 0), P(800, 400, 0), P(1400, 700, 0), P(2500, 1250, 0), P(2500, 1250, 0), P(2500, 1250, 0)},
        {kDeep[0], kDeep[1], kDeep[2], kDeep[3], kDeep[4], kDeep[5]},
        {kDeep[0], kDeep[1], kDeep[2], kDeep[3], kDeep[4], kDeep[5]},
    },
    {
        {P(25, 15, 0), P(25, 15, 1), P(25, 15, 2), P(50, 25, 2), P(50, 25, 3), P(50, 25, 3)},
        {P(50, 25, 0), P(50, 25, 1), P(50, 25, 2), P(100, 50, 2), P(100, 50, 3), P(100, 50, 3)},
        {P(100, 50, 0), P(100, 50, 1), P(100, 50, 2), P(200, 100, 2), P(200, 100, 3), P(200, 100, 3)},
        {P(100, 50, 0), P(100, 50, 1), P(200, 100, 1), P(200, 100, 2), P(400, 300, 2), P(400, 300, 3)},
        {P(200, 100, 0), P(200, 100, 1), P(400, 300, 1), P(400, 300, 2), P(800, 600, 2), P(800, 600, 2)},
        {P(300, 100, 0), P(500, 250, 0), P(900, 450, 0), P(1000, 500, 0), P(1400, 700, 0), P(1600, 800, 0)},
        {P(400, 200, 0), P(700, 350, 0), P(1400, 700, 0), P(2500, 1250, 0), P(2500, 1250, 0), P(2500, 1250, 0)},
        {kDeep[0], kDeep[1], kDeep[2], kDeep[3], kDeep[4], kDeep[5]},
        {kDeep[0], kDeep[1], kDeep[2], kDeep[3], kDeep[4], kDeep[5]},
    },
};
#undef P

int32_t SonarDepthClass(float depth)
{
    for (int32_t k = 0; k < 8; ++k) {
        // The negated test puts a depth equal to a bound in that bound's class, so 10 gives 1, and
        // sends a NaN to class 0.
        if (!(kClassBounds[k] < depth)) return k;
    }
    return 8;
}

int32_t SonarRateColumn(float pingSpeed, int32_t unitMode)
{
    // A stored speed outside -1..1 (or not a number) would index past the table.
    const float v = std::isnan(pingSpeed) ? 0.0f : std::clamp(pingSpeed, -1.0f, 1.0f);
    // Speed 1 gives column 0 (shortest periods), 0 gives 2 and -1 gives 4; 0.5 gives 4 - 3 = 1,
    // raised to 2 outside unit mode 2.
    int32_t d = 4 - RoundHalfAway(2.0 * (v + 1.0));
    if (d < 2 && unitMode != 2) d = 2;
    return std::clamp(d, 0, kPingRateColumns - 1);
}

int32_t SonarPingRowFor(float depth, int32_t bound)
{
    // The loop ends before the last row, so greater depths still get index 17. Depth 25 gives row
    // 3 with bound 10000, but row 2 with bound 20.
    int32_t i = 0;
    for (; i < kPingRows - 1; ++i) {
        if (kPingTable[i].autoDepth >= bound) break;
        const float autoDepth = i == 0 ? 5.0f : static_cast<float>(kPingTable[i].autoDepth);
        if (!(autoDepth < depth)) break;
    }
    return i;
}

tPingResult SonarComputePingParams(const tPingInputs& in, tSonarPingBlock& block)
{
    tPingResult result;
    const int32_t c = in.channel == 0 ? 0 : 1;
    const float f = std::isnan(in.expectedDepth) ? 0.0f : in.expectedDepth;
    // On this path the result keeps its defaults and, apart from a test period, the rest of the
    // block stays as passed in.
    if (in.testFlag) {
        block.digitalLL = in.lower;
    } else {
        const int32_t d = SonarRateColumn(in.pingSpeed, in.unitMode);
        result.rateColumn = d;
        // The expected depth only sets where the search starts; the row then advances until its
        // range depth covers the lower limit. By hand, a limit of 100 gives row 6 (113).
        int32_t i = in.automaticRange ? SonarPingRowFor(f, 10000) : 0;
        while (i < kPingRows - 1 && kPingTable[i].rangeDepth < in.lower) ++i;
        result.row = i;
        int32_t period = kPingTable[i].period[d];
        block.noiseWindowLength = kPingTable[i].noiseWindow;
        if (c == 0 && !in.alternating && kPingTable[i].rangeDepth < 1000) period *= 2;
        if (in.sourceActive) period = 20 * d + 30;
        if (in.logging) {
            const int32_t rate = in.logRate > 0 ? in.logRate : kSonarDefaultLogRate;
            // Milliseconds needed to write one record, in 64 bits so the product cannot overflow:
            // 3000 bytes at 15000 per second take 200. Chart speed 8 keeps that, speed 0 divides
            // it by 9. It can only lengthen the period, and the cap keeps it within 16 bits.
            int64_t l = static_cast<int64_t>(std::max(0, in.logRecordLength)) * 1000 / rate;
            if (in.alternating) l *= 2;
            l /= 9 - std::clamp<int32_t>(in.chartSpeed, 0, 8);
            period = static_cast<int32_t>(std::max<int64_t>(period, std::min<int64_t>(l, 32767)));
        }
        // Without automatic range the chosen row's auto depth caps the search: from row 6, an
        // expected depth of 400 yields 113 and one of 25 yields 40.
        const int32_t bound = in.automaticRange ? 10000 : kPingTable[i].autoDepth;
        const int32_t j = bound <= 5 ? 0 : SonarPingRowFor(f, bound);
        block.digitalLL = kPingTable[j].rangeDepth;

        const int32_t u = in.automaticRange ? RoundHalfAway(f) : std::max(RoundHalfAway(in.lower), 10);
        const int32_t k = SonarDepthClass(static_cast<float>(u));
        block.depthClass = k;
        const tPulse& pulse = kPulseTable[c][k][std::clamp<int32_t>(block.chartDisc, 0, kNoiseLevels - 1)];
        int32_t bLen = pulse.bLen;
        int32_t rcvInt = pulse.rcvInt;
        block.cCor = pulse.cCor;
        block.fourthSensitivity = 100;
        if (c == 0 && in.unitValue < 16) {
            if (u <= 140) {
                block.fourthSensitivity = 95;
            } else if (rcvInt < 600) {
                rcvInt = 600;
                bLen = 1200;
            }
        }
        // Holds the pulse (microseconds) to 1/500 of the period (milliseconds): a period of 100
        // with a pulse of 400 gives 250, so the pulse becomes 200.
        if (period * 1000 / bLen < 500) {
            bLen = 2 * period;
            rcvInt = bLen / 2;
        }
        block.bLen = static_cast<int16_t>(std::min(bLen, 32767));
        block.rcvInt = static_cast<int16_t>(std::min(rcvInt, 32767));
        block.period = static_cast<int16_t>(period);

        int32_t g = kPingTable[kPingRows - 1].gainPercent;
        for (int32_t r = 0; r < kPingRows - 1; ++r) {
            // Compares the final period, so a stretched one can pick a later row: in column 2, 150
            // gives 90 percent and 300 gives 100.
            if (kPingTable[r].period[d] >= period) {
                g = kPingTable[r].gainPercent;
                break;
            }
        }
        const int32_t second = in.hardwareReading[1];
        const int32_t third = in.hardwareReading[2];
        if (in.frequencyFlag) {
            result.receiveGain = static_cast<int16_t>(second + (third - second) * g / 100);
        } else {
            result.receiveGain = in.frequencyByHand ? in.hardwareReading[1] : in.hardwareReading[0];
        }
    }
    // Applied last, so it wins on both paths, while pulse and gain stay fitted to the computed
    // period.
    if (in.testPeriodOn) block.period = in.testPeriod;
    return result;
}
