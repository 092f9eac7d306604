/*
 * Renders notes block by block, with one envelope state machine driving tones, rests, sweeps and
 * the tail. A caller sets volume and envelope, prepares a note with one of the Start methods, then
 * calls the matching Synthesize method, which passes a phase step and its change per frame to
 * Render. Render asks StepEnvelope for an amplitude before the first block and after each one, and
 * stops when the note ends. Phase, amplitude and step size outlive the note, which is how a
 * release carries on into a following rest.
 */
#include "ui/services/synthesiser.h"

#include <algorithm>

#include "foundation/math_util.h"

namespace {

uint16_t ClampLevel(int32_t level)
{
    return static_cast<uint16_t>(std::clamp(level, 0, kMaxLevel));
}

}  // namespace

// Widened to 64 bits because frequency times a full turn can pass 32 bits. 440 Hz gives 440 x
// 368640 / 8000 = 20275, the fraction dropped.
int32_t tSynthesiser::PhaseIncrement(uint32_t frequency)
{
    return static_cast<int32_t>(static_cast<int64_t>(frequency) * kPhaseTurn / kSynthFramesPerSecond);
}

void tSynthesiser::Recompute()
{
    mEffectivePeak = static_cast<uint16_t>((static_cast<uint32_t>(mPeak) * mVolume) >> 10);
    mEffectiveSustain = static_cast<uint16_t>((static_cast<uint32_t>(mSustain) * mVolume) >> 10);
}

void tSynthesiser::SetVolume(uint16_t volume)
{
    mVolume = std::min(volume, kFullVolume);
    Recompute();
}

void tSynthesiser::SetEnvelope(uint16_t attack, int16_t peak, uint16_t decay, int16_t sustain, uint16_t release)
{
    mAttack = attack;
    mPeak = ClampLevel(peak);
    mDecayEnd = static_cast<int32_t>(attack) + decay;
    mSustain = ClampLevel(sustain);
    mRelease = release;
    Recompute();
}

void tSynthesiser::StartTone(uint16_t frequency, uint16_t duration)
{
    mTime = 0;
    mDuration = duration;
    mState = kEnvStarting;
    if (frequency > 0) {
        mPhase = 0;
        mAmplitude = 0;
        mFrequency = frequency;
    } else {
        mState = kEnvRelease;
        // Time is set back so that release ends when the rest does: with a release of 50 ms and a
        // rest of 200 ms it starts at -150 and reaches 50 after 200 ms.
        mTime = mRelease - mDuration;
    }
}

void tSynthesiser::StartSweep(uint16_t start, uint16_t end, uint16_t duration)
{
    mTime = 0;
    mAmplitude = 0;
    mDuration = duration;
    mState = kEnvStarting;
    mSweepStart = start;
    mSweepEnd = end;
    mFrequency = start;
}

void tSynthesiser::StartTail()
{
    mTime = 0;
    mDuration = 0;
}

void tSynthesiser::Silence()
{
    mState = kEnvIdle;
    mAmplitude = 0;
}

void tSynthesiser::SetAmplitude(int32_t amplitude)
{
    mAmplitude = ClampLevel(amplitude);
}

bool tSynthesiser::StepEnvelope()
{
    // A continue enters the next state within the same call, so a phase of zero length uses up no
    // block.
    for (;;) {
        switch (mState) {
        case kEnvStarting:
            // An attack of 0 ms starts at the peak at once.
            mStep = mAttack > 0 ? mEffectivePeak * 20 / mAttack : 0;
            mState = kEnvAttack;
            continue;
        case kEnvAttack:
            if (mTime < mAttack) {
                SetAmplitude(mAmplitude + mStep);
                return false;
            }
            mState = kEnvDecay;
            mAmplitude = mEffectivePeak;
            if (mTime < mDecayEnd) {
                mStep = (mEffectivePeak - mEffectiveSustain) * 20 / (mDecayEnd - mAttack);
                return false;
            }
            continue;
        case kEnvDecay:
            if (mTime < mDecayEnd) {
                SetAmplitude(mAmplitude - mStep);
                return false;
            }
            mState = kEnvSustain;
            mAmplitude = mEffectiveSustain;
            // A duration of 0 belongs to the tail, which must go straight on to its release.
            if (mDuration > 0) return false;
            continue;
        case kEnvSustain:
        case kEnvFinished: {
            if (mTime < mDuration) return false;
            // Only a note leaving sustain reports its end here, with its release still pending; a
            // finished sound returns false so that Render goes on to sound the release.
            const bool noteEnded = mState == kEnvSustain;
            mState = kEnvRelease;
            mTime = 0;
            if (mRelease > 0) {
                mStep = mEffectiveSustain * 20 / mRelease;
                return noteEnded;
            }
            continue;
        }
        case kEnvRelease:
            if (mTime < mRelease) {
                if (mAmplitude > mStep) SetAmplitude(mAmplitude - mStep);
                else mAmplitude = 0;
                return false;
            }
            mState = kEnvIdle;
            mAmplitude = 0;
            return true;
        default:
            return true;  // idle: there is no note
        }
    }
}

int32_t tSynthesiser::Render(int16_t* buffer, int32_t capacity, int32_t increment, int32_t chirp)
{
    if (StepEnvelope()) return 0;
    int32_t written = 0;
    while (capacity > 1) {
        const int64_t scale = static_cast<int64_t>(mAmplitude) - 1;
        for (int32_t frame = 0; frame < kBlockFrames && capacity > 1; ++frame) {
            // The wrap below subtracts only above a full turn, so the degree passed here runs from
            // 0 to 360, both included.
            const int32_t sine = IntSin(static_cast<int32_t>(mPhase / 1024));
            const auto sample = static_cast<int16_t>((sine * scale * 16) >> 16);
            buffer[written++] = sample;
            buffer[written++] = sample;
            capacity -= 2;
            // A falling sweep can take increment below 0; cast unsigned, that would become a huge
            // phase jump.
            mPhase += static_cast<uint32_t>(std::max(increment, 0));
            while (mPhase > kPhaseTurn) mPhase -= kPhaseTurn;
            increment += chirp;
        }
        mTime += kBlockMs;
        if (StepEnvelope()) break;
    }
    return written;
}

int32_t tSynthesiser::SynthesizeTone(int16_t* buffer, int32_t capacity)
{
    return Render(buffer, capacity, PhaseIncrement(mFrequency), 0);
}

int32_t tSynthesiser::SynthesizeSweep(int16_t* buffer, int32_t capacity)
{
    // A sweep of no duration has no slope and renders nothing.
    if (mDuration <= 0) return 0;
    // The slope in degrees per frame per second; 360000 is 360 degrees times 1000 ms. From 1000 to
    // 3000 Hz in 200 ms it is 450, and chirp becomes 450 x 1024 / 8000 = 57 per frame.
    const int64_t perMs = (static_cast<int64_t>(mSweepEnd) - mSweepStart) * 360000 /
                          (static_cast<int64_t>(mDuration) * kSynthFramesPerSecond);
    const auto chirp = static_cast<int32_t>(perMs * 1024 / kSynthFramesPerSecond);
    return Render(buffer, capacity, PhaseIncrement(mSweepStart), chirp);
}
