// The host wave output: buffers finish in order at the rate of their format,
// reset and close give every buffer back, and without a sound device the
// output paces itself instead of blocking.
#include "platform/wave_out.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/host_clock.h"
#include "support/task_harness.h"

namespace {

constexpr tWaveFormat kStereo8k{8000, 2, 16};  // 32 bytes per millisecond

struct tBuffer {
    explicit tBuffer(uint32_t ms, uint32_t bytesPerMs = 32) : bytes(ms * bytesPerMs, 0x11)
    {
        header.data = bytes.data();
        header.length = static_cast<uint32_t>(bytes.size());
    }
    std::vector<uint8_t> bytes;
    tWaveBuffer header;
    [[nodiscard]] bool Done() const { return header.done.load(); }
};

TEST(WaveOut, PacingFinishesBuffersInOrderAtTheRateOfTheFormat)
{
    tManualClock clock(0, true);
    tWaveSignal finished;
    {
        tHostWaveOutput out(tHostWaveOutput::eSink::kPacing, &clock);
        ASSERT_TRUE(out.Open(kStereo8k, &finished));
        EXPECT_FALSE(out.UsesSdl());
        tBuffer a(40);
        tBuffer b(40);
        ASSERT_TRUE(out.Write(&a.header));
        ASSERT_TRUE(out.Write(&b.header));
        EXPECT_FALSE(a.Done());
        ASSERT_TRUE(clock.WaitForSleeper());

        clock.Advance(30);
        ASSERT_TRUE(clock.WaitForSleeper());
        EXPECT_FALSE(a.Done());
        EXPECT_FALSE(finished.IsSet());

        clock.Advance(10);  // 40 ms: the first buffer has played
        ASSERT_TRUE(clock.WaitForSleeper());
        EXPECT_TRUE(a.Done());
        EXPECT_FALSE(b.Done());
        EXPECT_TRUE(finished.IsSet());
        finished.Reset();

        clock.Advance(40);
        EXPECT_TRUE(WaitUntil([&] { return b.Done(); }));
        EXPECT_TRUE(finished.IsSet());
        EXPECT_EQ(out.BytesPlayed(), 2u * 1280u);

        // A clip's own format: 11025 mono 8-bit plays at 11 bytes per ms.
        ASSERT_TRUE(out.Open(tWaveFormat{11025, 1, 8}, &finished));
        tBuffer c(100, 11);  // 1100 bytes: 99.8 ms
        ASSERT_TRUE(out.Write(&c.header));
        ASSERT_TRUE(clock.WaitForSleeper());
        clock.Advance(90);
        ASSERT_TRUE(clock.WaitForSleeper());
        EXPECT_FALSE(c.Done());
        clock.Advance(10);
        EXPECT_TRUE(WaitUntil([&] { return c.Done(); }));
        out.Close();
    }
}

TEST(WaveOut, ResetAndCloseGiveEveryQueuedBufferBack)
{
    tManualClock clock(0, true);  // never advanced: nothing plays by itself
    tWaveSignal finished;
    tHostWaveOutput out(tHostWaveOutput::eSink::kPacing, &clock);
    ASSERT_TRUE(out.Open(kStereo8k, &finished));
    std::vector<std::unique_ptr<tBuffer>> buffers;
    for (int i = 0; i < 10; ++i) {
        buffers.push_back(std::make_unique<tBuffer>(100));
        ASSERT_TRUE(out.Write(&buffers.back()->header));
    }
    ASSERT_TRUE(clock.WaitForSleeper());
    out.Reset();
    for (const auto& b : buffers) EXPECT_TRUE(b->Done());
    EXPECT_TRUE(finished.IsSet());
    EXPECT_TRUE(out.IsOpen());

    finished.Reset();
    tBuffer last(100);
    ASSERT_TRUE(out.Write(&last.header));
    out.Close();
    EXPECT_TRUE(last.Done());
    EXPECT_TRUE(finished.IsSet());
    EXPECT_FALSE(out.IsOpen());
    clock.Advance(1000);  // lets the pacer see the empty queue
}

TEST(WaveOut, RefusedWritesAndEmptyBuffers)
{
    tManualClock clock;  // stepping: queued bytes play at once
    tWaveSignal finished;
    tHostWaveOutput out(tHostWaveOutput::eSink::kPacing, &clock);
    tBuffer b(10);
    EXPECT_FALSE(out.Write(&b.header));  // closed
    EXPECT_FALSE(out.Open(tWaveFormat{8000, 3, 16}, &finished));
    EXPECT_FALSE(out.Open(tWaveFormat{8000, 2, 12}, &finished));
    EXPECT_FALSE(out.Open(tWaveFormat{0, 2, 16}, &finished));
    ASSERT_TRUE(out.Open(kStereo8k, &finished));

    tWaveBuffer empty;
    empty.done.store(false);
    EXPECT_TRUE(out.Write(&empty));
    EXPECT_TRUE(empty.done.load());
    EXPECT_TRUE(finished.IsSet());

    tManualClock held(0, true);
    tHostWaveOutput slow(tHostWaveOutput::eSink::kPacing, &held);
    ASSERT_TRUE(slow.Open(kStereo8k, &finished));
    ASSERT_TRUE(slow.Write(&b.header));
    EXPECT_FALSE(slow.Write(&b.header));  // queued already
    slow.Close();
    held.Advance(1000);
}

// No sound device (the driver below does not exist): the output falls back to
// pacing in real time, so a buffer finishes after its own length.
TEST(WaveOut, WithoutASoundDeviceBuffersStillFinish)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    tWaveSignal finished;
    tHostWaveOutput out;
    ASSERT_TRUE(out.Open(kStereo8k, &finished));
    EXPECT_FALSE(out.UsesSdl());
    tBuffer b(50);
    ASSERT_TRUE(out.Write(&b.header));
    EXPECT_TRUE(finished.WaitFor(5000));
    EXPECT_TRUE(b.Done());
    out.Close();
}

}  // namespace
