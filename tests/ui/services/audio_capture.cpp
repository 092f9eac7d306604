// The refused-key tone (384 Hz, 200 ms) and the key click (2048 Hz, 50 ms)
// played by the audio player on the host wave output, captured through SDL's
// disk audio driver, and measured with sox (its frequency spectrum and the
// length of the sound between silences).
//
// Each note sounds for its duration rounded up to 20 ms blocks (the click's
// attack needs a fourth block) and is followed by the 60 ms release that the
// player renders after the last note of a sound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "platform/wave_out.h"
#include "support/oracle.h"
#include "ui/services/audio_task.h"

namespace {

struct tMeasured {
    double seconds = 0;
    double peakHz = 0;
};

bool HaveSox()
{
    return std::system("sox --version >/dev/null 2>&1") == 0;
}

std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
    pclose(pipe);
    return out;
}

// sox's view of a raw 8000 Hz 16-bit stereo file: the length of what lies
// between leading and trailing silence, and the strongest frequency of it.
tMeasured MeasureWithSox(const std::string& raw)
{
    const std::string input = "sox -t raw -r 8000 -e signed-integer -b 16 -c 2 '" + raw +
                              "' -n remix 1 silence 1 0.002 1% reverse silence 1 0.002 1% reverse ";
    tMeasured m;
    const std::string stat = RunCommand(input + "stat 2>&1");
    const size_t at = stat.find("Length (seconds):");
    if (at != std::string::npos) m.seconds = std::atof(stat.c_str() + at + 17);
    const std::string spectrum = RunCommand(input + "stat -freq 2>&1");
    double best = -1;
    const char* p = spectrum.c_str();
    while (*p != '\0') {
        double hz = 0;
        double power = 0;
        if (std::sscanf(p, "%lf %lf", &hz, &power) == 2 && power > best) {
            best = power;
            m.peakHz = hz;
        }
        const char* eol = std::strchr(p, '\n');
        if (eol == nullptr) break;
        p = eol + 1;
    }
    return m;
}

std::vector<int16_t> ReadRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

void WriteRaw(const std::string& path, const std::vector<int16_t>& samples, size_t first, size_t last)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data() + first), static_cast<std::streamsize>((last - first) * 2));
}

// Frames [first, last) of the sounding stretches (|left sample| above
// threshold, gaps shorter than 50 ms bridged).
std::vector<std::pair<size_t, size_t>> SoundingStretches(const std::vector<int16_t>& stereo, int32_t threshold)
{
    std::vector<std::pair<size_t, size_t>> out;
    const size_t frames = stereo.size() / 2;
    size_t lastLoud = 0;
    bool in = false;
    for (size_t i = 0; i < frames; ++i) {
        if (std::abs(int32_t{stereo[2 * i]}) <= threshold) continue;
        if (in && i - lastLoud > 400) {
            out.back().second = lastLoud + 1;
            in = false;
        }
        if (!in) {
            out.emplace_back(i, i + 1);
            in = true;
        }
        lastLoud = i;
    }
    if (in) out.back().second = lastLoud + 1;
    return out;
}

class AudioCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/unitsim-capture-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        capture = folder + "/capture.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    }
    void TearDown() override { (void)std::system(("rm -rf '" + folder + "'").c_str()); }

    // Plays a sound to its end, doing the audio thread's refills here.
    static void PlayToEnd(tAudioPlayer& player, tWaveSignal& finished, uint16_t hz, uint16_t ms)
    {
        tSharedRef<tSound> sound = NewSound();
        sound->AppendTone(hz, ms);
        int32_t token = -1;
        player.Play(sound, kSoundInterrupt, token);
        const int64_t deadline = HostMonotonicMs() + 5000;
        while (player.Playing() && HostMonotonicMs() < deadline) {
            if (!finished.WaitFor(100)) continue;
            finished.Reset();
            player.Refill();
        }
    }

    std::string folder;
    std::string capture;
};

TEST_F(AudioCapture, RefusedToneAndKeyClickAsSoxMeasuresThem)
{
    {
        tWaveSignal finished;
        tHostWaveOutput output;
        tAudioPlayer player(output, finished);
        PlayToEnd(player, finished, 384, 200);
        if (!output.UsesSdl()) {
            ORACLE_MISSING() << "SDL's disk audio driver is not available";
        }
        HostSleepMs(300);  // silence between the two sounds
        PlayToEnd(player, finished, 2048, 50);
        HostSleepMs(200);
        EXPECT_FALSE(player.Playing());
    }  // closing the output closes the capture file

    const std::vector<int16_t> samples = ReadRaw(capture);
    const auto stretches = SoundingStretches(samples, 300);
    ASSERT_EQ(stretches.size(), 2u);
    // Our own reading first: 200 ms + 60 ms release, 80 ms + 60 ms release.
    const double firstMs = (stretches[0].second - stretches[0].first) / 8.0;
    const double secondMs = (stretches[1].second - stretches[1].first) / 8.0;
    EXPECT_NEAR(firstMs, 260, 10);
    EXPECT_NEAR(secondMs, 140, 10);

    if (!HaveSox()) ORACLE_MISSING() << "sox is not installed";
    // Cut the capture in the middle of the silence between them.
    const size_t cut = (stretches[0].second + stretches[1].first) / 2;
    const std::string refused = folder + "/refused.raw";
    const std::string click = folder + "/click.raw";
    WriteRaw(refused, samples, 0, cut * 2);
    WriteRaw(click, samples, cut * 2, samples.size());

    const tMeasured a = MeasureWithSox(refused);
    EXPECT_NEAR(a.peakHz, 384, 384 * 0.01);
    EXPECT_GE(a.seconds, 0.200);
    EXPECT_LE(a.seconds, 0.270);
    const tMeasured b = MeasureWithSox(click);
    EXPECT_NEAR(b.peakHz, 2048, 2048 * 0.01);
    EXPECT_GE(b.seconds, 0.050);
    EXPECT_LE(b.seconds, 0.150);
}

}  // namespace
