// The audio player on a wave output whose buffers finish when the test says
// so: priming, refills in order, the tail, stops, tokens, loops, clips and
// the volume. The test thread plays the audio thread's part (Refill).
#include "ui/services/audio_task.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/heap.h"
#include "support/audio_support.h"

namespace {

class AudioPlayerTest : public ::testing::Test {
protected:
    tFakeWaveOutput output;
    tWaveSignal finished;
    std::unique_ptr<tAudioPlayer> player = std::make_unique<tAudioPlayer>(output, finished);

    int32_t Play(const tSharedRef<tSound>& sound, uint32_t mode = kSoundInterrupt)
    {
        int32_t token = -2;
        player->Play(sound, mode, token);
        return token;
    }

    // Finishes buffers one by one, refilling after each, as the audio thread
    // would; stops when the player has stopped or after max buffers.
    void Run(int32_t max = 200)
    {
        for (int32_t i = 0; i < max && player->Playing(); ++i) {
            (void)output.FinishOne();
            player->Refill();
        }
    }

    // The written buffers from index first on, each as its frequency rounded
    // to 10 Hz ("-" for an empty buffer).
    std::string Heard(size_t first = 0, size_t count = 1000) const
    {
        std::string out;
        for (size_t i = first; i < output.written.size() && i < first + count; ++i) {
            if (!out.empty()) out += ' ';
            const auto& w = output.written[i];
            if (w.samples.empty()) {
                out += "-";
                continue;
            }
            out += std::to_string(static_cast<int32_t>(std::lround(ZeroCrossingHz(w.samples) / 10) * 10));
        }
        return out;
    }
};

tSharedRef<tSound> Tones(std::initializer_list<std::pair<uint16_t, uint16_t>> tones)
{
    tSharedRef<tSound> sound = NewSound();
    for (auto [hz, ms] : tones) sound->AppendTone(hz, ms);
    return sound;
}

TEST_F(AudioPlayerTest, PlaysQueuedTonesInOrderThenItsTailAndCloses)
{
    const int32_t token = Play(Tones({{500, 100}, {1000, 100}, {1500, 100}}));
    EXPECT_EQ(token, 0);
    EXPECT_TRUE(player->Playing());
    // One buffer per note, all primed at once, in the format of the synthesiser.
    ASSERT_EQ(output.written.size(), 3u);
    EXPECT_EQ(output.format, (tWaveFormat{8000, 2, 16}));
    EXPECT_EQ(Heard(), "500 1000 1500");
    for (const auto& w : output.written) EXPECT_EQ(Frames(w.samples), 800);
    EXPECT_EQ(player->EnvelopeState(), kEnvFinished);

    // The first refill renders the tail: the last note's 60 ms release.
    ASSERT_TRUE(output.FinishOne());
    player->Refill();
    ASSERT_EQ(output.written.size(), 4u);
    EXPECT_EQ(Frames(output.written[3].samples), 480);
    EXPECT_EQ(Heard(3), "1500");

    Run();
    EXPECT_FALSE(player->Playing());
    EXPECT_FALSE(player->OutputOpen());
    EXPECT_EQ(output.closes, 1);
    EXPECT_EQ(output.written.size(), 4u);
}

TEST_F(AudioPlayerTest, PrimesTenBuffersAndRefillsOnlyFreedSlots)
{
    tSharedRef<tSound> sound = NewSound();
    for (uint16_t i = 1; i <= 15; ++i) sound->AppendTone(static_cast<uint16_t>(100 * i), 40);
    (void)Play(sound);
    EXPECT_EQ(output.written.size(), 10u);
    EXPECT_EQ(output.Queued(), 10u);
    // Nothing finished: nothing to fill.
    player->Refill();
    EXPECT_EQ(output.written.size(), 10u);
    // Each finished buffer frees the slot at the ring index for the next note.
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(output.FinishOne());
        player->Refill();
    }
    EXPECT_EQ(output.written.size(), 13u);
    Run();
    EXPECT_EQ(Heard(), "100 200 300 400 500 600 700 800 900 1000 1100 1200 1300 1400 1500 1500");
    EXPECT_FALSE(player->Playing());
}

TEST_F(AudioPlayerTest, StopCutsTheSoundAndOnlyItsOwnToken)
{
    tSharedRef<tSound> loop;
    BuildAlarmSound(0, kStyleBeeps, loop);  // repeats until stopped
    const int32_t token = Play(loop);
    Run(20);
    EXPECT_TRUE(player->Playing());
    EXPECT_GT(output.Queued(), 0u);

    player->Stop(token + 1);  // not the playing sound
    player->Stop(-1);
    EXPECT_TRUE(player->Playing());

    player->Stop(token);
    EXPECT_FALSE(player->Playing());
    EXPECT_FALSE(player->OutputOpen());
    EXPECT_EQ(output.Queued(), 0u);
    EXPECT_EQ(player->CurrentToken(), -1);
    for (int32_t slot = 0; slot < kAudioSlots; ++slot) EXPECT_TRUE(player->SlotDone(slot)) << slot;
    const size_t written = output.written.size();
    player->Refill();
    EXPECT_EQ(output.written.size(), written);

    // A stop with the old token after the sound has gone does nothing.
    const int32_t next = Play(Tones({{440, 100}}));
    player->Stop(token);
    EXPECT_TRUE(player->Playing());
    EXPECT_EQ(next, token + 1);
}

TEST_F(AudioPlayerTest, ModeOneDoesNotInterruptButModeZeroReplaces)
{
    tSharedRef<tSound> loop;
    BuildAlarmSound(0, kStyleBeeps, loop);
    const int32_t first = Play(loop);
    const size_t written = output.written.size();

    EXPECT_EQ(Play(Tones({{1000, 100}}), kSoundDoNotInterrupt), -1);
    EXPECT_EQ(output.written.size(), written);
    EXPECT_EQ(player->CurrentToken(), first);
    EXPECT_TRUE(player->Playing());

    const int32_t second = Play(Tones({{1000, 100}}), kSoundInterrupt);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(output.closes, 1);  // the old sound's buffers were abandoned
    EXPECT_EQ(output.Queued(), 1u);
    EXPECT_EQ(Heard(written), "1000");

    // Once nothing plays, mode 1 is accepted.
    Run();
    EXPECT_EQ(Play(Tones({{500, 100}}), kSoundDoNotInterrupt), second + 1);
}

TEST_F(AudioPlayerTest, LoopsRepeatAsTheirCountsSay)
{
    struct tCase {
        const char* sound;
        const char* heard;  // every buffer, the tail included
    };
    const tCase cases[] = {
        {"L 500/60 B2 700/60", "500 500 700 700"},
        {"L 500/60 600/60 B3", "500 600 500 600 500 600 600"},
        {"L 500/60 B1 700/60", "500 700 700"},  // counts 1 and 0 play the section once
        {"L 500/60 B0 700/60", "500 700 700"},
        {"500/60 600/60 B2", "500 600 500 600 600"},  // no loop start: from the head
        // Sections that play nothing end the sound instead of spinning; its
        // tail, the release of no note, is silence.
        {"L B-1 700/60", "0"},
        {"500/60 L E(10,1024,10,1024,10) B-1", "500 500"},
        {"L 0/0 B-1", "- 0"},
        // A counted section that plays nothing is passed.
        {"L E(50,1024,0,1024,50) B300 700/60", "700 700"},
    };
    for (const tCase& c : cases) {
        output.written.clear();
        player = std::make_unique<tAudioPlayer>(output, finished);
        (void)Play(ParseSound(c.sound));
        Run();
        EXPECT_FALSE(player->Playing()) << c.sound;
        EXPECT_EQ(Heard(), c.heard) << c.sound;
    }
}

TEST_F(AudioPlayerTest, ForeverLoopKeepsPlayingUntilStopped)
{
    tSharedRef<tSound> sound = NewSound();
    sound->AppendLoopStart();
    sound->AppendTone(500, 60);
    sound->AppendTone(600, 60);
    sound->AppendLoopBack(-1);
    const int32_t token = Play(sound);
    Run(100);
    EXPECT_TRUE(player->Playing());
    EXPECT_GE(output.written.size(), 100u);
    EXPECT_EQ(Heard(0, 6), "500 600 500 600 500 600");
    player->Stop(token);
    EXPECT_FALSE(player->Playing());
}

TEST_F(AudioPlayerTest, SoundWithoutElementsRendersNothing)
{
    const int32_t token = Play(NewSound());
    EXPECT_EQ(token, 0);
    EXPECT_FALSE(player->Playing());
    EXPECT_TRUE(output.written.empty());
    EXPECT_EQ(Play(tSharedRef<tSound>()), 1);
    EXPECT_FALSE(player->Playing());
}

TEST_F(AudioPlayerTest, OutputThatCannotOpenQueuesNothing)
{
    output.openable = false;
    const int32_t token = Play(Tones({{500, 100}, {600, 100}}));
    EXPECT_TRUE(output.written.empty());
    player->Refill();
    EXPECT_TRUE(output.written.empty());
    player->Stop(token);
    EXPECT_FALSE(player->Playing());

    output.openable = true;
    (void)Play(Tones({{500, 100}}));
    EXPECT_EQ(Heard(), "500");
}

TEST_F(AudioPlayerTest, VolumeAppliesFromTheNextNote)
{
    tAudioSettings settings;
    settings.volume = 512;
    player->ApplySettings(settings);
    EXPECT_EQ(player->Volume(), 512);
    (void)Play(Tones({{1000, 200}}));
    ASSERT_EQ(output.written.size(), 1u);
    EXPECT_EQ(PeakOf(output.written[0].samples, 3 * kBlockFrames, kBlockFrames), 511 * 16);
}

TEST_F(AudioPlayerTest, RestBetweenNotesCarriesTheRelease)
{
    (void)Play(Tones({{1000, 100}, {0, 100}, {500, 100}}));
    ASSERT_EQ(output.written.size(), 3u);
    const auto& rest = output.written[1].samples;
    EXPECT_EQ(Frames(rest), 800);
    EXPECT_EQ(PeakOf(rest, 0, kBlockFrames), 614 * 16);
    EXPECT_EQ(PeakOf(rest, 3 * kBlockFrames, kBlockFrames), 16);
}

// ----- clips --------------------------------------------------------------------

tAudioClip MakeClip(uint32_t bytes, uint32_t rate, uint16_t channels, uint16_t bits)
{
    tAudioClip clip;
    clip.data = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes));
    clip.length = bytes;
    clip.samplesPerSecond = rate;
    clip.channels = channels;
    clip.bitsPerSample = bits;
    return clip;
}

TEST_F(AudioPlayerTest, ClipPlaysInItsOwnFormatAndHoldsOffSounds)
{
    const int32_t before = MemBytesInUse();
    {
        tSharedRef<tSound> loop;
        BuildAlarmSound(0, kStyleBeeps, loop);
        (void)Play(loop);
        const size_t written = output.written.size();

        player->PlayClip(MakeClip(2000, 22050, 1, 16), kSoundInterrupt);
        EXPECT_TRUE(player->ClipPlaying());
        EXPECT_FALSE(player->Playing());  // the clip replaced the sound
        EXPECT_EQ(output.format, (tWaveFormat{22050, 1, 16}));
        EXPECT_EQ(player->OutputRate(), 22050u);
        ASSERT_EQ(output.written.size(), written + 1);
        EXPECT_EQ(output.written.back().bytes, 2000u);

        // No sound while the clip plays, whatever the mode.
        EXPECT_EQ(Play(Tones({{500, 100}})), -1);
        // Nor another clip with mode 1.
        player->PlayClip(MakeClip(100, 8000, 2, 8), kSoundDoNotInterrupt);
        EXPECT_EQ(output.written.size(), written + 1);

        // The finished clip closes the output and lets sounds play again.
        ASSERT_TRUE(output.FinishOne());
        player->Refill();
        EXPECT_FALSE(player->ClipPlaying());
        EXPECT_FALSE(player->OutputOpen());
        EXPECT_GE(Play(Tones({{500, 100}})), 0);
        EXPECT_EQ(output.format, (tWaveFormat{8000, 2, 16}));
        Run();
    }
    player.reset();
    EXPECT_EQ(MemBytesInUse(), before);  // the clip's samples were let go
}

TEST_F(AudioPlayerTest, ClipsThatCannotPlayAreIgnored)
{
    player->PlayClip(MakeClip(1, 8000, 1, 8), kSoundInterrupt);  // a single byte
    EXPECT_TRUE(output.written.empty());
    tAudioClip empty;
    empty.length = 5000;  // no samples behind the length
    empty.samplesPerSecond = 8000;
    empty.channels = 1;
    empty.bitsPerSample = 8;
    player->PlayClip(empty, kSoundInterrupt);
    EXPECT_TRUE(output.written.empty());

    // A length past the clip's block is cut to the block.
    tAudioClip overlong = MakeClip(64, 8000, 1, 8);
    overlong.length = 100000;
    player->PlayClip(overlong, kSoundInterrupt);
    ASSERT_EQ(output.written.size(), 1u);
    EXPECT_LT(output.written[0].bytes, 100000u);
    EXPECT_GE(output.written[0].bytes, 64u);
}

// The standard 44-byte PCM header for 10000 frames of 8000 Hz 16-bit stereo.
TEST(WaveHeader, MatchesTheStandardPcmHeader)
{
    uint8_t header[kWaveHeaderBytes];
    WriteWaveHeader(header, 8000, 2, 16, 10000);
    const uint8_t expected[kWaveHeaderBytes] = {
        'R', 'I', 'F', 'F', 0x64, 0x9C, 0x00, 0x00,  // 40036
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
        1, 0, 2, 0,                                  // PCM, stereo
        0x40, 0x1F, 0, 0,                            // 8000 frames per second
        0x00, 0x7D, 0, 0,                            // 32000 bytes per second
        4, 0, 16, 0,                                 // block size, bits
        'd', 'a', 't', 'a', 0x40, 0x9C, 0x00, 0x00,  // 40000
    };
    EXPECT_EQ(std::vector<uint8_t>(header, header + kWaveHeaderBytes),
              std::vector<uint8_t>(expected, expected + kWaveHeaderBytes));
}

}  // namespace
