// The host's wave output: PCM buffers queued to the sound card, played in
// order, each marked done when it has been played, with one manual-reset
// signal that is set whenever a buffer finishes.
//
// The player fills a buffer, hands it to Write and keeps the bytes valid until
// the buffer is marked done. Reset marks every queued buffer done at once (so
// a caller may reuse them as soon as it returns); Close does the same and
// closes the output. A zero-length buffer is done as soon as it is written.
//
// tHostWaveOutput plays through an SDL audio device. Where SDL has no device
// (a machine without a sound card, CI, headless runs) it consumes the queued
// bytes on a thread of its own at the rate of the format instead, so buffers
// finish with the same timing and nothing waits for ever. The SDL device
// pulls whole chunks; it also sets the signal when its next chunk would run
// past the queued bytes, so that a writer waiting for the signal can queue
// the next buffer in time to follow without a gap. The output keeps
// its SDL device (or its pacing thread) from the first Open on and reopens it
// only for another format, so Open and Close are cheap enough to call under
// the kernel lock.
//
// None of the operations takes a kernel lock or calls into the kernel; the
// finishing side runs on SDL's audio thread or on the pacing thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class tHostClock;

// Linear PCM: 8-bit samples are unsigned, 16-bit samples signed, channels
// interleaved.
struct tWaveFormat {
    uint32_t samplesPerSecond = 8000;
    uint16_t channels = 2;
    uint16_t bitsPerSample = 16;

    [[nodiscard]] uint32_t BytesPerFrame() const { return static_cast<uint32_t>(channels) * (bitsPerSample / 8u); }
    [[nodiscard]] uint32_t BytesPerSecond() const { return BytesPerFrame() * samplesPerSecond; }
    [[nodiscard]] bool Valid() const
    {
        return samplesPerSecond >= 1000 && samplesPerSecond <= 192000 && (channels == 1 || channels == 2) &&
               (bitsPerSample == 8 || bitsPerSample == 16);
    }
    friend bool operator==(const tWaveFormat&, const tWaveFormat&) = default;
};

// A manual-reset signal: once set it stays set until Reset, and every wait
// passes while it is set.
class tWaveSignal {
public:
    tWaveSignal() = default;
    tWaveSignal(const tWaveSignal&) = delete;
    tWaveSignal& operator=(const tWaveSignal&) = delete;

    void Set();
    void Reset();
    [[nodiscard]] bool IsSet();
    // Blocks until the signal is set.
    void Wait();
    // As Wait, at most timeoutMs of real time; false on time-out.
    [[nodiscard]] bool WaitFor(int64_t timeoutMs);

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mSet = false;
};

// One buffer as the output sees it. data and length belong to the writer
// until done; position and link belong to the output while it is queued.
struct tWaveBuffer {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    std::atomic<bool> done{true};

    uint32_t position = 0;
    tWaveBuffer* next = nullptr;
};

// What the player needs of a wave output.
class tWaveOutput {
public:
    virtual ~tWaveOutput() = default;

    // Opens the output for format; finished is set every time a buffer
    // becomes done. False when the format is not supported or no output at
    // all can be had. Opening an open output closes it first.
    [[nodiscard]] virtual bool Open(const tWaveFormat& format, tWaveSignal* finished) = 0;
    // Queues buffer behind the buffers already queued (clearing its done
    // flag). False, and the buffer left as it was, when the output is closed
    // or the buffer is queued already.
    [[nodiscard]] virtual bool Write(tWaveBuffer* buffer) = 0;
    // Marks every queued buffer done and empties the queue; sets the signal.
    virtual void Reset() = 0;
    // Reset, then closes the output.
    virtual void Close() = 0;
    [[nodiscard]] virtual bool IsOpen() = 0;
};

// The host's output: SDL audio, or real-time pacing without a device.
class tHostWaveOutput final : public tWaveOutput {
public:
    enum class eSink : uint8_t {
        kAuto,    // SDL when a device opens, else pacing
        kPacing,  // never SDL: consume at the format's rate on the clock
    };

    // clock paces the pacing sink (null: the host's monotonic clock); a
    // stepping tManualClock makes the pacing finish buffers at once.
    explicit tHostWaveOutput(eSink sink = eSink::kAuto, tHostClock* clock = nullptr);
    ~tHostWaveOutput() override;
    tHostWaveOutput(const tHostWaveOutput&) = delete;
    tHostWaveOutput& operator=(const tHostWaveOutput&) = delete;

    // Opens the host's sound device for format ahead of the first Open, so
    // that a missing device is known at start-up. False when the host has no
    // sound device (or the sink paces): every Open then paces. The sound
    // library's own complaints about a missing device are kept off the
    // terminal. Call before other threads use the output.
    [[nodiscard]] bool Prepare(const tWaveFormat& format);

    [[nodiscard]] bool Open(const tWaveFormat& format, tWaveSignal* finished) override;
    [[nodiscard]] bool Write(tWaveBuffer* buffer) override;
    void Reset() override;
    void Close() override;
    [[nodiscard]] bool IsOpen() override;

    // True when the last Open went to an SDL device (false: pacing).
    [[nodiscard]] bool UsesSdl();
    // Bytes handed to the sink since construction (silence not counted).
    [[nodiscard]] uint64_t BytesPlayed();

    // For the sinks: copies up to n queued bytes to out, finishing buffers
    // on the way; the rest of out is filled with silence when fill is set.
    // Returns the bytes taken from buffers.
    uint32_t Pull(uint8_t* out, uint32_t n, bool fill);

private:
    struct tState;
    std::unique_ptr<tState> mState;
};

// The program's one output (made on first use, never destroyed).
[[nodiscard]] tHostWaveOutput& HostWaveOutput();
