// The synthesiser: turns one note (tone, rest or sweep) into 16-bit stereo
// samples at 8000 frames per second.
//
// Everything is integer arithmetic: the phase counts 1/1024 degree (368640 is
// one turn), the sine comes from the whole-degree table (IntSin), and a linear
// envelope advances once per block of 160 frames (20 ms). A sample is
// sin(phase) x (amplitude - 1) x 16, so amplitude 1024 peaks at 16368 and
// 2048 at 32752; the same sample goes to both channels.
//
// Envelope states: 0 idle, 1 starting, 2 attack, 3 decay, 4 sustain,
// 5 release, 6 sound finished (its tail still to be rendered). A note ends at
// the first block boundary at which its attack and decay are over and its
// duration has passed; its release is rendered only by a following rest or
// by the tail of the sound.
//
// Levels are kept within 0..2048 (full scale): levels outside it, from
// stored sounds, are clamped, and so is the amplitude while it steps.
#pragma once

#include <cstdint>

inline constexpr int32_t kSynthFramesPerSecond = 8000;
inline constexpr int32_t kSynthChannels = 2;
inline constexpr uint32_t kPhaseTurn = 368640;
inline constexpr int32_t kBlockFrames = 160;
inline constexpr int32_t kBlockMs = 20;
// Values (two per frame) in one synthesis buffer: 1.25 s.
inline constexpr int32_t kSynthBufferValues = 20000;
inline constexpr int32_t kMaxLevel = 2048;
inline constexpr uint16_t kFullVolume = 1024;

enum eEnvelopeState : uint8_t {
    kEnvIdle = 0,
    kEnvStarting = 1,
    kEnvAttack = 2,
    kEnvDecay = 3,
    kEnvSustain = 4,
    kEnvRelease = 5,
    kEnvFinished = 6,
};

class tSynthesiser {
public:
    // Volume 0..1024 (larger values count as 1024); the effective levels are
    // level x volume / 1024. A note in progress keeps its amplitude.
    void SetVolume(uint16_t volume);
    // Envelope from the next note on: decay ends attack + decay ms after the
    // note starts.
    void SetEnvelope(uint16_t attack, int16_t peak, uint16_t decay, int16_t sustain, uint16_t release);

    // Prepares a note of duration ms. Frequency 0 is a rest: it keeps the
    // previous note's frequency, phase and amplitude, so that its release
    // sounds during the rest, and silence follows.
    void StartTone(uint16_t frequency, uint16_t duration);
    // Prepares a sweep; the phase runs on from the previous note.
    void StartSweep(uint16_t start, uint16_t end, uint16_t duration);
    // Prepares the tail of a finished sound (its last release).
    void StartTail();

    // Advances the envelope by one block; true when the note has ended.
    bool StepEnvelope();

    // Render the prepared note into buffer (capacity in values, two per
    // frame) and return the number of values written.
    int32_t SynthesizeTone(int16_t* buffer, int32_t capacity);
    int32_t SynthesizeSweep(int16_t* buffer, int32_t capacity);

    // Abandons the note: state idle, amplitude 0.
    void Silence();
    void SetState(uint8_t state) { mState = state; }

    [[nodiscard]] uint8_t State() const { return mState; }
    [[nodiscard]] uint16_t Amplitude() const { return mAmplitude; }
    [[nodiscard]] uint16_t Volume() const { return mVolume; }
    [[nodiscard]] uint16_t EffectivePeak() const { return mEffectivePeak; }
    [[nodiscard]] uint16_t EffectiveSustain() const { return mEffectiveSustain; }
    [[nodiscard]] uint16_t Frequency() const { return mFrequency; }
    [[nodiscard]] uint32_t Phase() const { return mPhase; }
    [[nodiscard]] int32_t Time() const { return mTime; }

    // The phase increment per frame of a frequency, in 1/1024 degree.
    [[nodiscard]] static int32_t PhaseIncrement(uint32_t frequency);

private:
    void SetAmplitude(int32_t amplitude);
    void Recompute();
    int32_t Render(int16_t* buffer, int32_t capacity, int32_t increment, int32_t chirp);

    uint16_t mVolume = kFullVolume;
    int32_t mAttack = 50;
    uint16_t mPeak = 1024;
    uint16_t mEffectivePeak = 1024;
    int32_t mDecayEnd = 50;
    uint16_t mSustain = 1024;
    uint16_t mEffectiveSustain = 1024;
    int32_t mRelease = 50;

    uint8_t mState = kEnvIdle;
    uint16_t mAmplitude = 0;
    int32_t mStep = 0;
    int32_t mTime = 0;
    int32_t mDuration = 0;

    uint16_t mFrequency = 0;
    uint16_t mSweepStart = 0;
    uint16_t mSweepEnd = 0;
    uint32_t mPhase = 0;
};
