// Helpers for the audio tests: a wave output whose buffers finish only when
// the test says so, and measurements of rendered samples.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "foundation/shared_ref.h"
#include "platform/wave_out.h"
#include "ui/services/sounds.h"

// Records a copy of every buffer written to it; a buffer finishes when the
// test calls FinishOne (or on Reset and Close).
class tFakeWaveOutput final : public tWaveOutput {
public:
    struct tWritten {
        std::vector<int16_t> samples;  // 16-bit formats
        uint32_t bytes = 0;
        tWaveFormat format;
    };

    bool Open(const tWaveFormat& format, tWaveSignal* finished) override;
    bool Write(tWaveBuffer* buffer) override;
    void Reset() override;
    void Close() override;
    bool IsOpen() override { return mOpen; }

    // Finishes the oldest queued buffer; false when none is queued.
    bool FinishOne();
    [[nodiscard]] size_t Queued() const { return mQueue.size(); }

    bool openable = true;        // Open fails while false
    std::vector<tWritten> written;
    int32_t opens = 0;
    int32_t resets = 0;
    int32_t closes = 0;
    tWaveFormat format;

private:
    bool mOpen = false;
    tWaveSignal* mFinished = nullptr;
    std::deque<tWaveBuffer*> mQueue;
};

// Frames of an interleaved stereo buffer.
[[nodiscard]] inline int32_t Frames(const std::vector<int16_t>& stereo)
{
    return static_cast<int32_t>(stereo.size() / 2);
}

// Frequency from the rising zero crossings of the left channel of frames
// [first, first + count) at 8000 frames per second.
[[nodiscard]] double ZeroCrossingHz(const std::vector<int16_t>& stereo, int32_t first = 0, int32_t count = -1);

// Largest |sample| of the left channel in frames [first, first + count).
[[nodiscard]] int32_t PeakOf(const std::vector<int16_t>& stereo, int32_t first, int32_t count);

// A sound from text: "f/d" tone (f 0: rest), "a>b/d" sweep, "L" loop start,
// "B<n>" loop back, "E(attack,peak,decay,sustain,release)" envelope.
[[nodiscard]] tSharedRef<tSound> ParseSound(const char* text);

// A sound as text, in the form ParseSound reads (a tone "f/d", a sweep
// "a>b/d", "L", "B<n>", "E(...)").
[[nodiscard]] std::string DescribeSound(const tSound& sound);
