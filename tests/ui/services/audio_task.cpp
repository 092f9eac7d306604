// The Audio task with the program's player, its audio thread and the host
// wave output (no sound device here: it paces itself in real time). Sounds
// are played and stopped through the client in tasks; the other requests go
// through the task's mailbox.
#include "ui/services/audio_task.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/service_registry.h"
#include "support/task_harness.h"
#include "ui/services/audio_client.h"

namespace {

class AudioTaskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        StartTask("Audio", 210, [] { AudioTask(0); });
        ASSERT_TRUE(WaitUntil([] { return ServiceFirstHandle(kServiceAudio).slot >= 0; }));
    }

    static tAudioPlayer& Player() { return tAudioPlayer::The(); }

    static uint32_t PlayInTask(const char* text, uint32_t mode = kSoundInterrupt)
    {
        uint32_t handle = 99;
        EXPECT_TRUE(InTask([&] { tAudioClient().PlaySound(ParseTones(text), mode, &handle); }));
        return handle;
    }

    static tSharedRef<tSound> ParseTones(const char* text);

    static bool Quiet()
    {
        return WaitUntil([] { return !Player().Playing() && !Player().OutputOpen(); });
    }
};

tSharedRef<tSound> AudioTaskTest::ParseTones(const char* text)
{
    // "f/d f/d ..." or "loop f/d ..." (repeated for ever).
    tSharedRef<tSound> sound = NewSound();
    const bool loop = std::string(text).rfind("loop", 0) == 0;
    if (loop) {
        sound->AppendLoopStart();
        text += 4;
    }
    int hz = 0;
    int ms = 0;
    int used = 0;
    while (std::sscanf(text, " %d/%d%n", &hz, &ms, &used) == 2) {
        sound->AppendTone(static_cast<uint16_t>(hz), static_cast<uint16_t>(ms));
        text += used;
    }
    if (loop) sound->AppendLoopBack(kLoopForever);
    return sound;
}

TEST_F(AudioTaskTest, SoundPlaysThroughToTheEndAndTheOutputCloses)
{
    ASSERT_TRUE(Quiet());
    const uint32_t handle = PlayInTask("500/60 700/60 900/60");
    EXPECT_GE(handle, 1u);  // the token + 1
    EXPECT_TRUE(Player().Playing());
    // Three notes and the tail take about a third of a second in real time.
    EXPECT_TRUE(Quiet());
    // The task took every refill notice the audio thread posted.
    EXPECT_TRUE(WaitUntil([] { return MailboxPendingCount(ServiceFirstHandle(kServiceAudio)) == 0; }));
}

TEST_F(AudioTaskTest, StopCutsALoopAndAnotherSoundReplacesIt)
{
    ASSERT_TRUE(Quiet());
    const uint32_t first = PlayInTask("loop 500/60 600/60");
    EXPECT_EQ(PlayInTask("800/60", kSoundDoNotInterrupt), 0u);  // refused: the loop plays on
    const uint32_t second = PlayInTask("loop 700/60");
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(WaitUntil([] { return Player().Playing(); }));

    ASSERT_TRUE(InTask([&] { tAudioClient().StopSound(first); }));  // no longer the playing sound
    EXPECT_TRUE(Player().Playing());
    ASSERT_TRUE(InTask([&] { tAudioClient().StopSound(second); }));
    EXPECT_FALSE(Player().Playing());
    EXPECT_FALSE(Player().OutputOpen());
    EXPECT_EQ(Player().CurrentToken(), -1);
}

TEST_F(AudioTaskTest, RequestsReachThePlayerThroughTheMailbox)
{
    ASSERT_TRUE(Quiet());
    tAudioSettings settings;
    settings.volume = 300;
    ASSERT_TRUE(InTask([&] { tAudioClient().SetAudioSettings(settings); }));
    EXPECT_TRUE(WaitUntil([] { return Player().Volume() == 300; }));
    settings.volume = 1024;
    ASSERT_TRUE(InTask([&] { tAudioClient().SetAudioSettings(settings); }));
    EXPECT_TRUE(WaitUntil([] { return Player().Volume() == 1024; }));

    tAudioClip clip;
    clip.data = tSharedRef<uint8_t>::NewArray(1102);  // 100 ms of 11025 Hz mono 8-bit
    clip.length = 1102;
    clip.samplesPerSecond = 11025;
    clip.channels = 1;
    clip.bitsPerSample = 8;
    ASSERT_TRUE(InTask([&] {
        tAudioClient audio;
        audio.PlayClip(clip, kSoundInterrupt);
        audio.Silence();  // accepted, without effect
        audio.Synchronize();
    }));
    EXPECT_TRUE(WaitUntil([] { return Player().OutputRate() == 11025; }));
    EXPECT_TRUE(Quiet());
    EXPECT_FALSE(Player().ClipPlaying());

    // Sounds play again at the synthesiser's rate afterwards.
    (void)PlayInTask("500/60");
    EXPECT_EQ(Player().OutputRate(), 8000u);
    EXPECT_TRUE(Quiet());
}

}  // namespace
