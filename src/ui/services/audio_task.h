// The Audio service: the Audio task (service 3), which takes the requests of
// audio_client.h, and the one audio player, which turns sounds into samples
// and hands them to the host's wave output.
//
// The player renders one element (one note, rest or sweep) per buffer: a
// sound is a queue of element-sized buffers, at most ten in flight in a ring
// of ten output slots, each with a synthesis buffer of its own, filled
// completely before it is queued. Play primes the ring; after that the host
// thread "AudioThread" wakes whenever the output has finished a buffer and,
// inside an emulated interrupt, renders the next element into the slot at the
// ring index when that slot is free (Refill). When the last element has been
// rendered, the next refill renders the tail (the last note's release) and the
// one after it, finding nothing left and every buffer finished, closes the
// output.
//
// Locks: Play, Stop, ApplySettings and PlayClip run in the caller's task and
// take the player's mutex, then the kernel lock; Refill runs with the kernel
// lock held (inside the interrupt) and takes nothing else. The wave output's
// own side only sets done flags and the finished signal.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "kernel/mail.h"
#include "kernel/server_dispatch.h"
#include "kernel/sync.h"
#include "platform/wave_out.h"
#include "ui/services/audio_client.h"
#include "ui/services/sounds.h"
#include "ui/services/synthesiser.h"

inline constexpr int32_t kAudioSlots = 10;

class tAudioPlayer {
public:
    // A player on output whose finished buffers set finished.
    tAudioPlayer(tWaveOutput& output, tWaveSignal& finished);
    ~tAudioPlayer();
    tAudioPlayer(const tAudioPlayer&) = delete;
    tAudioPlayer& operator=(const tAudioPlayer&) = delete;

    // The program's one player, on the host's wave output (made on first
    // use, never destroyed).
    [[nodiscard]] static tAudioPlayer& The();

    // Plays sound. With mode 1 while a sound plays, or while a clip plays,
    // the sound is refused and token is -1. Otherwise the sound replaces the
    // current one at once (its queued buffers are abandoned), up to ten
    // buffers are primed, and token receives the new token (they count up
    // from 0 and never take the value -1).
    void Play(tSharedRef<tSound> sound, uint32_t mode, int32_t& token);
    // Stops the sound of token when it is the one playing; else nothing.
    void Stop(int32_t token);
    // Takes the volume: the effective levels become level x volume / 1024.
    void ApplySettings(const tAudioSettings& settings);
    // Plays a PCM clip in its own format, replacing the sound that plays.
    // A clip of at most one byte is ignored, and so is mode 1 while the
    // output is open.
    void PlayClip(const tAudioClip& clip, uint32_t mode);
    // Takes and lets go of the mutex: no player operation is then running.
    void Synchronize();

    // Where the audio thread posts its refill notices.
    void SetTaskMailbox(tMailboxHandle handle);
    // Marks the slots done and starts the audio thread (once).
    void StartThread();

    // One refill, as the audio thread runs it (kernel lock or interrupt).
    void Refill();
    // Posts the refill notice (request 4) to the Audio task's mailbox.
    void PostRefillNotice();

    // State, for diagnostics and tests (under the kernel lock).
    [[nodiscard]] bool Playing();
    [[nodiscard]] bool ClipPlaying();
    [[nodiscard]] bool OutputOpen();
    [[nodiscard]] int32_t CurrentToken();
    // The sound being played (null when none).
    [[nodiscard]] tSharedRef<tSound> CurrentSound();
    [[nodiscard]] int32_t RingIndex();
    [[nodiscard]] bool SlotDone(int32_t slot);
    [[nodiscard]] uint8_t EnvelopeState();
    [[nodiscard]] uint16_t Volume();
    [[nodiscard]] uint32_t OutputRate();

private:
    struct tSlot {
        tWaveBuffer header;
        tSharedRef<uint8_t> clipData;  // the clip's samples while the slot holds them
        uint32_t clipRate = 0;
    };

    static void ThreadMain(void* self);

    void AdvanceElement();
    void StartTone(const tToneElement& tone);
    void StartSweep(const tSweepElement& sweep);
    void RenderTail();
    void SubmitSynthBuffer(const int16_t* buffer, int32_t count);
    void ResetOutput();
    void DropSound();
    [[nodiscard]] bool AllSlotsDone() const;
    [[nodiscard]] int16_t* SynthBuffer() { return mSynthBuffers[mRing]; }

    tWaveOutput& mOutput;
    tWaveSignal& mFinished;
    tMutex mMutex{0, "AudioPlayer"};

    tSynthesiser mSynth;
    tSharedRef<tSound> mSound;
    tSharedRef<tSoundElement> mElement;
    tSharedRef<tSoundElement> mLoopStart;
    int16_t mRepeat = 0;

    bool mPlaying = false;
    bool mClipPlaying = false;
    int32_t mToken = -1;
    uint32_t mNextToken = 0;

    bool mOutputOpen = false;
    uint32_t mOutputRate = 0;
    tSlot mSlots[kAudioSlots];
    int32_t mRing = 0;
    int16_t mSynthBuffers[kAudioSlots][kSynthBufferValues] = {};

    // Whether anything audible was rendered since the last loop start or
    // jump: a section that plays nothing is not repeated.
    bool mRenderedInPass = false;

    tMailboxHandle mTaskMailbox;
    bool mThreadStarted = false;
};

// Writes the 44-byte header of a RIFF/WAVE file of PCM samples into buffer:
// "RIFF", 36 + data size, "WAVE", "fmt ", 16, format 1, channels, sample
// rate, byte rate, block size, bits per sample, "data", data size (block size
// x frames).
inline constexpr int32_t kWaveHeaderBytes = 44;
void WriteWaveHeader(uint8_t* buffer, uint32_t samplesPerSecond, uint16_t channels, uint16_t bitsPerSample,
                     uint32_t frames);

// The Audio task's request table (ids 0..20; notifications 10000..10003
// have no handlers) as data.
[[nodiscard]] const tServerTables& AudioTables();

// Task entry (from the task table): makes the task's mailbox, starts the
// audio thread, registers service 3 and serves the mailbox for ever.
void AudioTask(int32_t arg);
