// The synthesiser on its own: sample counts, block amplitudes, phase steps,
// sweeps, rests and the envelope, measured on rendered buffers.
#include "ui/services/synthesiser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/audio_support.h"

namespace {

// Renders one note with the default envelope into a fresh buffer.
struct tRendered {
    std::vector<int16_t> samples;
    int32_t values = 0;
};

tRendered RenderTone(tSynthesiser& synth, uint16_t frequency, uint16_t duration)
{
    tRendered r;
    r.samples.assign(kSynthBufferValues, 0);
    synth.StartTone(frequency, duration);
    r.values = synth.SynthesizeTone(r.samples.data(), kSynthBufferValues);
    r.samples.resize(r.values);
    return r;
}

tRendered RenderSweep(tSynthesiser& synth, uint16_t start, uint16_t end, uint16_t duration)
{
    tRendered r;
    r.samples.assign(kSynthBufferValues, 0);
    synth.StartSweep(start, end, duration);
    r.values = synth.SynthesizeSweep(r.samples.data(), kSynthBufferValues);
    r.samples.resize(r.values);
    return r;
}

// The left-channel peak of every 160-frame block.
std::vector<int32_t> BlockPeaks(const std::vector<int16_t>& s)
{
    std::vector<int32_t> peaks;
    for (int32_t f = 0; f < Frames(s); f += kBlockFrames) peaks.push_back(PeakOf(s, f, kBlockFrames));
    return peaks;
}

// Peak sample of an amplitude at a frequency whose phase hits 90 degrees.
constexpr int32_t Peak(int32_t amplitude)
{
    return (amplitude - 1) * 16;
}

TEST(Synthesiser, ToneAtOneThousandHertzHasTheEnvelopesBlockAmplitudes)
{
    tSynthesiser synth;
    const tRendered r = RenderTone(synth, 1000, 128);
    // Seven 20 ms blocks: the note's 128 ms rounded up to a block boundary.
    EXPECT_EQ(r.values, 2240);
    EXPECT_EQ(BlockPeaks(r.samples),
              (std::vector<int32_t>{Peak(409), Peak(818), Peak(1227), Peak(1024), Peak(1024), Peak(1024), Peak(1024)}));
    // Both channels carry the same sample.
    for (int32_t i = 0; i < Frames(r.samples); ++i) ASSERT_EQ(r.samples[2 * i], r.samples[2 * i + 1]) << i;
    EXPECT_NEAR(ZeroCrossingHz(r.samples), 1000.0, 5.0);
    // 1120 steps of 46080 end exactly on a full turn, which is not wrapped.
    EXPECT_EQ(synth.Phase(), 368640u);
    EXPECT_EQ(synth.State(), kEnvRelease);
}

TEST(Synthesiser, PhaseIncrementPerFrame)
{
    struct tCase {
        uint16_t hz;
        int32_t increment;
    };
    const tCase cases[] = {{1000, 46080}, {384, 17694}, {2048, 94371}, {1, 46}, {0, 0}};
    for (const tCase& c : cases) {
        EXPECT_EQ(tSynthesiser::PhaseIncrement(c.hz), c.increment) << c.hz;
        tSynthesiser synth;
        int16_t frame[2] = {};
        synth.StartTone(c.hz, 100);
        if (c.hz == 0) continue;  // a rest keeps the phase
        EXPECT_EQ(synth.SynthesizeTone(frame, 2), 2);
        EXPECT_EQ(synth.Phase(), static_cast<uint32_t>(c.increment)) << c.hz;
    }
}

TEST(Synthesiser, NoteLengthIsItsDurationInWholeBlocksAfterTheAttack)
{
    struct tCase {
        uint16_t hz;
        uint16_t ms;
        int32_t frames;
    };
    const tCase cases[] = {
        {1000, 128, 1120},  // 7 blocks
        {384, 200, 1600},   // the refused-key tone: 10 blocks
        {2048, 50, 640},    // the key click: three attack blocks, then one at the sustain level
        {683, 256, 2080},   // 13 blocks
        {512, 0, 480},      // no duration: the note ends with its attack
        {1000, 1250, 10000},
        {1000, 2000, 10000},  // cut when the buffer is full
    };
    for (const tCase& c : cases) {
        tSynthesiser synth;
        const tRendered r = RenderTone(synth, c.hz, c.ms);
        EXPECT_EQ(Frames(r.samples), c.frames) << c.hz << " Hz, " << c.ms << " ms";
        EXPECT_NEAR(ZeroCrossingHz(r.samples), c.hz, c.hz * 0.03) << c.hz;
    }
}

TEST(Synthesiser, RestAfterANoteRendersItsReleaseThenSilence)
{
    tSynthesiser synth;
    (void)RenderTone(synth, 1000, 128);
    const tRendered rest = RenderTone(synth, 0, 100);
    // 100 ms: the release steps 1024 -> 615 -> 206 -> 0, then the faint
    // floor of amplitude 0.
    EXPECT_EQ(BlockPeaks(rest.samples), (std::vector<int32_t>{Peak(615), Peak(206), 16, 16, 16}));
    EXPECT_NEAR(ZeroCrossingHz(rest.samples, 0, 320), 1000.0, 30.0);  // the note's frequency rings on
    EXPECT_EQ(synth.State(), kEnvIdle);

    // A rest of 0 ms renders nothing.
    (void)RenderTone(synth, 1000, 128);
    EXPECT_EQ(RenderTone(synth, 0, 0).values, 0);
}

TEST(Synthesiser, TailOfAFinishedSoundIsTheLastRelease)
{
    tSynthesiser synth;
    (void)RenderTone(synth, 1000, 128);
    synth.SetState(kEnvFinished);
    synth.StartTail();
    std::vector<int16_t> tail(kSynthBufferValues);
    tail.resize(synth.SynthesizeTone(tail.data(), kSynthBufferValues));
    EXPECT_EQ(BlockPeaks(tail), (std::vector<int32_t>{Peak(1024), Peak(615), Peak(206)}));
    EXPECT_EQ(synth.State(), kEnvIdle);
}

TEST(Synthesiser, SweepsGlideWithTheTruncatedChirp)
{
    struct tCase {
        uint16_t start;
        uint16_t end;
        uint16_t ms;
        int32_t frames;
        uint32_t phase;   // after the sweep, from phase 0
        double firstHz;   // mean frequency of the first 40 ms
        double lastHz;    // mean frequency of the last 40 ms
    };
    // Computed independently with the same integer rules. The chirp's
    // truncation leaves the glide short of its end: 512 to 683 Hz over
    // 200 ms ends near 651 Hz.
    const tCase cases[] = {
        {512, 683, 200, 1600, 101760, 525.8, 636.9},
        {683, 512, 200, 1600, 264320, 669.1, 558.0},
        {1024, 2048, 100, 800, 251520, 1224.7, 1828.9},
    };
    for (const tCase& c : cases) {
        tSynthesiser synth;
        const tRendered r = RenderSweep(synth, c.start, c.end, c.ms);
        EXPECT_EQ(Frames(r.samples), c.frames) << c.start << "-" << c.end;
        EXPECT_EQ(synth.Phase(), c.phase) << c.start << "-" << c.end;
        EXPECT_NEAR(ZeroCrossingHz(r.samples, 0, 320), c.firstHz, c.firstHz * 0.03) << c.start;
        EXPECT_NEAR(ZeroCrossingHz(r.samples, c.frames - 320, 320), c.lastHz, c.lastHz * 0.03) << c.end;
    }
}

TEST(Synthesiser, SweepRunsOnFromThePreviousPhase)
{
    tSynthesiser synth;
    int16_t frame[2];
    synth.StartTone(1000, 100);
    (void)synth.SynthesizeTone(frame, 2);
    synth.StartSweep(512, 683, 200);
    (void)synth.SynthesizeSweep(frame, 2);
    EXPECT_EQ(synth.Phase(), 46080u + 23592u);
}

TEST(Synthesiser, VolumeScalesTheLevels)
{
    struct tCase {
        uint16_t volume;
        uint16_t effective;
        int32_t sustainPeak;
    };
    const tCase cases[] = {
        {1024, 1024, Peak(1024)},
        {512, 512, Peak(512)},
        {0, 0, 16},            // only the faint floor is left
        {60000, 1024, Peak(1024)},  // a stored volume past 1024 counts as 1024
    };
    for (const tCase& c : cases) {
        tSynthesiser synth;
        synth.SetVolume(c.volume);
        EXPECT_EQ(synth.EffectivePeak(), c.effective);
        EXPECT_EQ(synth.EffectiveSustain(), c.effective);
        const tRendered r = RenderTone(synth, 1000, 200);
        EXPECT_EQ(PeakOf(r.samples, 3 * kBlockFrames, kBlockFrames), c.sustainPeak) << c.volume;
        EXPECT_LE(PeakOf(r.samples, 0, Frames(r.samples)), Peak(1227)) << c.volume;
    }
}

TEST(Synthesiser, EnvelopeShapesTheNote)
{
    tSynthesiser synth;
    // Attack 20 ms to 2000, decay 40 ms to 1000, hold, release 40 ms.
    synth.SetEnvelope(20, 2000, 40, 1000, 40);
    const tRendered r = RenderTone(synth, 1000, 100);
    EXPECT_EQ(BlockPeaks(r.samples),
              (std::vector<int32_t>{Peak(2000), Peak(2000), Peak(1500), Peak(1000), Peak(1000)}));
    const tRendered rest = RenderTone(synth, 0, 40);
    EXPECT_EQ(BlockPeaks(rest.samples), (std::vector<int32_t>{Peak(500), 16}));
}

// Levels from stored sounds: nothing may overflow a sample or divide by zero.
TEST(Synthesiser, OutOfRangeEnvelopesStayWithinFullScale)
{
    struct tCase {
        uint16_t attack;
        int16_t peak;
        uint16_t decay;
        int16_t sustain;
        uint16_t release;
    };
    const tCase cases[] = {
        {50, 2048, 0, 2048, 50},         // the attack would overshoot full scale
        {1, 30000, 0, 30000, 1},         // levels far past full scale, 1 ms steps
        {0, 1024, 0, 1024, 0},           // no attack and no release
        {50, -500, 10, -500, 50},        // negative levels
        {10, 0, 30, 2048, 50},           // a decay that rises
        {65535, 2048, 65535, 2048, 65535},  // times past a 16-bit signed value
    };
    for (const tCase& c : cases) {
        tSynthesiser synth;
        synth.SetEnvelope(c.attack, c.peak, c.decay, c.sustain, c.release);
        for (uint16_t hz : {1000, 0}) {
            const tRendered r = RenderTone(synth, hz, 300);
            EXPECT_LE(PeakOf(r.samples, 0, Frames(r.samples)), Peak(kMaxLevel)) << c.attack << " " << c.peak;
            EXPECT_LE(r.values, kSynthBufferValues);
        }
    }
}

TEST(Synthesiser, SweepOfNoDurationRendersNothing)
{
    tSynthesiser synth;
    EXPECT_EQ(RenderSweep(synth, 512, 1024, 0).values, 0);
    EXPECT_EQ(RenderSweep(synth, 0, 0, 0).values, 0);
}

TEST(Synthesiser, ExtremeFrequenciesKeepThePhaseWithinATurn)
{
    for (uint16_t hz : {uint16_t{65535}, uint16_t{8000}, uint16_t{4000}}) {
        tSynthesiser synth;
        (void)RenderTone(synth, hz, 100);
        EXPECT_LE(synth.Phase(), kPhaseTurn) << hz;
    }
    tSynthesiser synth;
    (void)RenderSweep(synth, 10, 0, 20);  // a falling chirp that could turn the step negative
    EXPECT_LE(synth.Phase(), kPhaseTurn);
}

}  // namespace
