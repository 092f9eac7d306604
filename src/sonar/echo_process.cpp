/*
 * Runs the processing chain of one sonar channel: Detect turns a display column into depths and
 * rows, SkimAndTrack filters that column and looks for fish down to the bottom row Detect found,
 * and NoiseStep works out the thresholds from a separate noise sample. The parts feed each other
 * through the ping block: NoiseStep writes chartLine, which SkimAndTrack uses and which the next
 * NoiseStep starts from. The tracker's per-step state holds the detection threshold and the noise
 * measure, so a step change affects both columns and noise. Mean and peak noise sit in
 * tEchoShared, which both channels write and Detect passes to the tracker.
 */
#include "sonar/echo_process.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "sonar/sonar_picture.h"

namespace {

constexpr int32_t kRows = kSonarDisplaySamples;
constexpr int32_t kGainMin = kSonarGainMin;
constexpr int32_t kGainMax = kSonarGainMax;
// One more than the kGainMax - kGainMin that Detect divides by, so the two scalings are not
// interchangeable: sensitivity 0 gives kGainMax + 1 here and kGainMax there.
constexpr int32_t kGainSpan = kGainMax - kGainMin + 1;  // I of the noise step

int32_t RoundHalfAway(double v)
{
    // Halves go away from zero, so -2.5 becomes -3. The clamp comes before the cast because
    // converting a double outside the int32_t range is undefined.
    return static_cast<int32_t>(std::clamp(std::round(v), -1.0e9, 1.0e9));
}

int16_t ToRow(double v)
{
    // Saturates instead of wrapping: a depth far below the window becomes row 32767, not a
    // negative row that would read as above the window.
    return static_cast<int16_t>(std::clamp(RoundHalfAway(v), static_cast<int32_t>(std::numeric_limits<int16_t>::min()),
                                           static_cast<int32_t>(std::numeric_limits<int16_t>::max())));
}

uint8_t ToByte(int32_t v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

tEchoShared::tEchoShared() : noiseAverage(10, 100.0f) {}

tEchoChannel::tEchoChannel(int32_t channel, tEchoShared& shared)
    : mChannel(channel == 0 ? 0 : 1),
      mShared(shared),
      mTracker(mChannel),
      mPeakAverage{{10, 100.0f}, {10, 100.0f}, {10, 100.0f}, {10, 100.0f}},
      mStepNoiseAverage{{10, 100.0f}, {10, 100.0f}, {10, 100.0f}, {10, 100.0f}},
      mRsAverage(20, 100.0f),
      mBottomSensitivityAverage(20, 100.0f),
      mStrongAverage(320, 100.0f)
{
    // 1280 is the balance point of the trim in NoiseStep: an average of 1280 gives a = 10, from
    // which the trim may move either way.
    mStrongAverage.Restart(1280);
    Configure(mSettings);
}

void tEchoChannel::Configure(const tEchoSettings& settings)
{
    mSettings = settings;
    // An empty or inverted range gives 0 instead of a negative scale.
    const float per = settings.lower > settings.upper ? (settings.lower - settings.upper) / kRows : 0.0f;
    // The ring holds earlier columns by row, and after a range change the same row means another
    // depth, so old columns must not enter the minimum.
    mDisplayMinimum.Restart();
    mNoiseMinimum.Restart();
    mSkim.Configure(settings.upper, settings.lower, settings.skimLevel);
    // Clearing first leaves the following Configure no stored fish to shift by the change of the
    // upper limit.
    if (settings.clearFish) mFish.ClearRing();
    mFish.Configure(per, settings.upper, settings.keelOffset, settings.fishDepths);
}

tEchoColumn tEchoChannel::Detect(const tEchoColumnInput& in, tSonarPingBlock& block, uint8_t display[kRows],
                                 uint8_t raw[kSonarRawSamples])
{
    tEchoColumn out;
    const float upper = mSettings.upper;
    const float lower = mSettings.lower;

    // 2. With a source the display threshold follows the chart sensitivity.
    if (in.sourceActive) {
        // The threshold maps inversely to percent: kGainMin gives 100 and kGainMax gives 0.
        // bottomFound is still the previous column's result here, since this call writes it at its
        // end.
        const int32_t n = mTracker.StepState().threshold;
        block.bottomSensitivity =
            block.bottomFound ? static_cast<int16_t>(100 - (n - kGainMin) * 100 / (kGainMax - kGainMin)) : 0;
        block.chartLine = ToByte(kGainMin + (100 - block.chartSensitivity) * (kGainMax - kGainMin) / 100);
    }

    // 4. A played-back column: the raw column from depth 0, the part above
    // the display window zero.
    if (in.sourceActive) {
        // Makes the 2000 raw samples span 0 to lower. With upper 20 and lower 100 a sample is 0.05
        // deep, so samples 0..399 are zeroed and the display column is resampled into the other
        // 1600.
        block.digitalLL = lower;
        int32_t above = lower > 0.0f ? RoundHalfAway(upper / (lower * 0.0005)) : kSonarRawSamples;
        above = std::clamp(above, 0, kSonarRawSamples);
        std::memset(raw, 0, static_cast<size_t>(above));
        if (above < kSonarRawSamples) {
            (void)ResampleColumn(kRows, display, kSonarRawSamples - above, raw + above);
        }
    }

    // 5. The bottom.
    const float rawPer = block.digitalLL * 0.0005f;
    const float displayPer = lower > upper ? (lower - upper) / kRows : 0.0f;
    tBottomInput bi;
    bi.display = display;
    bi.displayDepthPerSample = displayPer;
    bi.upper = upper;
    bi.raw = raw;
    bi.rawDepthPerSample = rawPer;
    bi.noiseAverage = mShared.noiseAverage.Average();
    bi.maxNoise = mShared.maxNoiseValue;
    bi.gainMin = kGainMin;
    const tBottomResult r = mTracker.Detect(bi);
    if (in.debug && rawPer > 0.0f && displayPer > 0.0f) {
        // Runs after detection so that the tracker sees the unscaled echoes. They are squeezed
        // into 30..62, which keeps them apart from the mark values 0..15.
        for (int32_t i = 0; i < kRows; ++i) display[i] = static_cast<uint8_t>(30 + display[i] * 32 / 255);
        const int32_t positions[7] = {r.adaptFrom, r.adaptTo,       r.windowTop,  r.windowEnd,
                                      r.candidate, r.candidate + 8, r.clutterRow};
        static constexpr uint8_t kValues[7] = {0, 15, 3, 3, 4, 0, 15};
        for (int32_t m = 0; m < 7; ++m) {
            const int32_t row = std::clamp(RoundHalfAway(positions[m] * static_cast<double>(rawPer) / displayPer), 0,
                                           kRows - 1);
            // Each mark is a vertical stroke from its row in the last ping to its row now, so that
            // marks of successive columns join into a line.
            const int32_t from = std::min(row, mShared.markRows[m]);
            const int32_t to = std::max(row, mShared.markRows[m]);
            std::memset(display + from, kValues[m], static_cast<size_t>(to - from + 1));
            mShared.markRows[m] = row;
        }
    }

    // 6. A source knows its own depth.
    out.found = r.found;
    out.digitalDepth = r.digitalDepth;
    out.clutterDepth = r.clutterDepth;
    out.topEdgeDepth = r.topEdgeDepth;
    // The source decides whether there is a bottom, while digitalDepth stays the tracker's. A
    // source depth less than 2 above the lower limit, such as 28.5 with lower 30, puts the top
    // edge on the limit, which becomes row 1920.
    if (in.sourceActive) {
        out.found = in.sourceDepthValid;
        if (in.sourceDepthValid && in.sourceDepth + 2.0f > lower) out.topEdgeDepth = lower;
    }
    if (!out.found) out.clutterDepth = 0.0f;
    if (in.simulator) out.clutterDepth = 6.8f;

    // 7. Rows.
    if (displayPer > 0.0f) {
        out.surfaceRow = ToRow((out.clutterDepth - upper) / displayPer);
        if (out.found) {
            out.bottomRow = ToRow((out.topEdgeDepth - upper) / displayPer);
            // Row 0 means no bottom, so a bottom exactly at the window top moves to row 1.
            if (out.bottomRow == 0) out.bottomRow = 1;
        }
    }

    // 8. Single-ping noise out.
    if (!in.debug) mDisplayMinimum.Apply(display, kRows, block.cCor);

    block.digitalDepth = out.digitalDepth;
    block.bottomFound = out.found ? 1 : 0;
    return out;
}

int32_t tEchoChannel::SkimAndTrack(const tEchoColumn& column, tSonarPingBlock& block, uint8_t display[kRows],
                                   uint32_t columnNumber, bool fishAlarmOn)
{
    const bool debug = mSettings.test[0] != 0;
    if (!debug) mSkim.Apply(display, block.chartLine, column.found ? column.bottomRow : kRows);
    if (!column.found) return 0;
    // The surface row is negative when the clutter ends above the window, hence the 0. The bottom
    // row is an exclusive end, and the mask keeps the column number non-negative. Without a bottom
    // this is not reached, so open targets wait unchanged.
    return mFish.Track(display, std::max<int32_t>(column.surfaceRow, 0), column.bottomRow,
                       static_cast<int32_t>(columnNumber & 0x7FFFFFFF), block.chartLine, fishAlarmOn);
}

void tEchoChannel::NoiseStep(uint8_t noise[kSonarNoiseSampleBytes], tSonarPingBlock& block,
                             tSonarSensitivity& sensitivity, bool sonarOn, bool sourceActive, int32_t noiseCCor)
{
    if (sourceActive) std::memset(noise, 0, kSonarNoiseSampleBytes);
    const int32_t level = std::clamp(mSettings.noiseRejection, 0, 3);
    int16_t& offset0 = sensitivity.offset[0];

    // A step change of the tracker takes the noise averages along.
    const int32_t s = mTracker.Step();
    if (s != mLastStep) {
        // The new step's averages date from its last use; the copy lets it go on from the current
        // noise.
        mPeakAverage[s].CopyFrom(mPeakAverage[mLastStep]);
        mStepNoiseAverage[s].CopyFrom(mStepNoiseAverage[mLastStep]);
        mLastStep = s;
    }
    tBottomStep& step = mTracker.StepState(s);

    if (sonarOn) {
        // 1. Noise minimum over the sample.
        mNoiseMinimum.Apply(noise, kSonarNoiseSampleBytes, noiseCCor);

        // 2. Thresholds.
        const int32_t n = step.threshold;
        // Lies an eighth plus 27 below the detection threshold: n = 80 gives 80 - 10 - 27 = 43.
        // Small n gives 0 instead of a negative value.
        const int32_t t = n - n / 8 < 28 ? 0 : n - n / 8 - 27;
        const int32_t l = block.chartLine;
        int32_t u = l;
        // With l = 80 the levels give 79, 73 and 87; level 0 keeps 80.
        if (level == 1) u = l - l / 8 + 9;
        if (level == 2) u = l - l / 8 + 3;
        if (level == 3) u = l + l / 8 - 3;
        u = std::clamp(u, kGainMin, 255);

        // 3. Counts, maximum and mean over bytes 2..199.
        int32_t noiseCount = 0;
        int32_t strong = 0;
        int32_t maximum = 0;
        int32_t sum = 0;
        for (int32_t g = 0; g < 33; ++g) {
            for (int32_t k = 0; k < 6; ++k) {
                const int32_t v = noise[2 + g * 6 + k];
                noiseCount += v > t;
                strong += v > u;
                maximum = std::max(maximum, v);
                sum += v;
            }
        }
        // The cap limits what one noisy tick can add to the noise measure to 9.
        strong = std::min(strong, 10);
        mNoiseCount = noiseCount;
        mStrongCount = strong;
        mShared.noiseAverage.Add(sum / 198);
        mStepNoiseAverage[s].Add(maximum);
        mShared.maxNoiseValue = static_cast<uint8_t>(maximum);
        // A louder peak takes effect at once and restarts the averages of all steps; a quieter one
        // only sinks in through the average of the current step.
        if (mPeakAverage[s].Average() < maximum) {
            for (tMovingAverage& a : mPeakAverage) a.Restart(maximum);
        } else {
            mPeakAverage[s].Add(maximum);
            mShared.maxNoiseValue = ToByte(mPeakAverage[s].Average());
        }

        // 4. Noise measure, NoiseDisc and ChartDisc.
        if (step.noiseMeasure > 190) strong /= 2;
        // A tick without strong samples lowers the measure by 1, and one strong sample holds it.
        // Above 190 the count is halved, so 200 with 10 strong samples becomes 204.
        step.noiseMeasure = level == 0 ? 0 : std::clamp(step.noiseMeasure + strong - 1, 0, 381);
        const int32_t m = step.noiseMeasure;
        block.noiseDisc = static_cast<int16_t>(m > 320 ? 5 : m > 288 ? 4 : m >= 220 ? 3 : m >= 147 ? 2 : m > 1 ? 1 : 0);
        if (mSettings.test[5] == 0) {
            int32_t disc = level == 0 ? 0 : std::min(5, block.noiseDisc + level - 1);
            // The noise count can only raise the level, and does so even with noise rejection 0.
            if (mSettings.automaticChart) {
                const int32_t raised = noiseCount > 25   ? 5
                                       : noiseCount > 20 ? 4
                                       : noiseCount > 15 ? 3
                                       : noiseCount > 10 ? 2
                                       : noiseCount > 5  ? 1
                                                         : 0;
                disc = std::max(disc, raised);
            }
            block.chartDisc = static_cast<int16_t>(disc);
        }

        // 5. Sensitivity trim from the strong-sample measure.
        const int32_t e = block.strongMeasure;
        // The trim counts fifths of a gain unit. It moves by one only when the average and this
        // tick agree on the direction.
        mStrongAverage.Add(e);
        const int32_t a = mStrongAverage.Average() * 10 / 1280;
        if (a >= 10 && e > 1280) ++mTrim;
        if (a <= 10 && e < 1280) --mTrim;
        // Extreme measures jump ahead: 24 becomes 28, crossing into unit 5, and 26 falls to 21.
        if (e > 1918 && mTrim % 5 == 4) mTrim += 4;
        if (e <= 384 && mTrim % 5 == 1) mTrim -= 5;
        mTrim = std::clamp(mTrim, 0, 5 * kGainMax);

        // 6. Bottom sensitivity and the automatic sensitivity RS.
        const int32_t bs = std::max(0, 100 + (kGainMin - n) * 100 / kGainSpan);
        mBottomSensitivityAverage.Add(bs);
        block.bottomSensitivity = static_cast<int16_t>(
            mTracker.Searching() || mTracker.Lost() ? 0 : mBottomSensitivityAverage.Average());
        // Takes back half of the user's offset, so an offset of 10 moves POS by 5.
        int32_t pos = -offset0 / 2;
        int32_t noiseLevel = (mStepNoiseAverage[s].Average() + mShared.noiseAverage.Average()) / 2;
        // The trim is a floor under the measured noise, and its leftover fifths nudge the position
        // by one.
        if (noiseLevel < mTrim / 5) {
            noiseLevel = mTrim / 5;
            const int32_t fifth = mTrim % 5;
            if (fifth <= 1) --pos;
            if (fifth >= 3) ++pos;
        }
        mRsAverage.Add(100 + (kGainMin - noiseLevel) * 100 / kGainSpan);
        block.rs = static_cast<int16_t>(mRsAverage.Average());

        // 7. POS.
        const int32_t w = std::clamp(offset0 + block.rs + pos, 0, 100);
        block.pos = static_cast<int16_t>(kGainMin + (100 - w) * kGainSpan / 100);

        // 8. Chart sensitivity and ChartLine.
        int32_t chart;
        if (mSettings.autoSensitivity) {
            chart = offset0 + block.rs;
            // The automatic value never falls below the bottom sensitivity, so the chart line does
            // not hide what the tracker still detects.
            chart = chart > 100 ? 100 : std::max<int32_t>(chart, block.bottomSensitivity);
        } else {
            chart = sensitivity.value[0];
        }
        block.chartSensitivity = static_cast<int16_t>(chart);
        block.chartLine = ToByte(kGainMin + (100 - std::min<int32_t>(block.fourthSensitivity, chart)) * kGainSpan / 100);
    }

    // 9. The sensitivities as the pages show them.
    if (mSettings.autoSensitivity) {
        sensitivity.value[0] = block.chartSensitivity;
        for (int32_t i = 1; i < 3; ++i) {
            const int32_t v = sensitivity.offset[i] + block.rs;
            sensitivity.value[i] = static_cast<int16_t>(v > 100 ? 100 : std::max<int32_t>(v, block.bottomSensitivity));
        }
    } else {
        // In manual mode the values stay and the offsets follow: value 70 with RS 60 gives offset
        // 10, so a switch to automatic starts from the same sensitivities.
        for (int32_t i = 0; i < 3; ++i) sensitivity.offset[i] = static_cast<int16_t>(sensitivity.value[i] - block.rs);
    }
    // Comes last so that it overrides the level of step 4, also with the sonar off.
    if (mSettings.test[3] != 0) block.chartDisc = mSettings.testChartDisc;
}
