// The unit itself, started headless on an empty data folder: it powers up
// to the start layout once its drives have mounted, PAGES opens the page
// chooser over the page, and RIGHT shows the next layout behind the chooser
// while the chooser stays open with the next tab chosen. The screenshots are
// compared region by region, not against a stored picture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "support/png_io.h"
#include "support/program_run.h"


namespace {

struct tRegion {
    int32_t left, top, right, bottom;  // right and bottom exclusive
};

// The middle of the screen, where the chooser's page rows are drawn.
constexpr tRegion kChooserBody{130, 165, 510, 300};
// The chooser's row of tabs (it starts at y 119).
constexpr tRegion kTabRow{100, 119, 540, 160};
// The title bar of the page behind the chooser.
constexpr tRegion kPageTitle{2, 2, 300, 22};

struct tShot {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    // Number of distinct colours in the region.
    [[nodiscard]] int32_t Colours(const tRegion& r) const
    {
        bool seen[256] = {};
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) {
                const uint8_t c = pixels[static_cast<size_t>(y * width + x)];
                if (!seen[c]) ++n;
                seen[c] = true;
            }
        }
        return n;
    }

    // Pixels of the region that differ from other's.
    [[nodiscard]] int32_t Differences(const tShot& other, const tRegion& r) const
    {
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) {
                const size_t i = static_cast<size_t>(y * width + x);
                if (pixels[i] != other.pixels[i]) ++n;
            }
        }
        return n;
    }
};

class PageChooserRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("chooser");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        if (!HasFailure()) RemoveScratchFolder(folder);
    }

    static int Run(const std::vector<std::string>& argv) { return RunProgram(argv); }

    tShot Shot(const std::string& name) const
    {
        tShot shot;
        EXPECT_TRUE(ReadPng(folder + "/" + name, shot.width, shot.height, shot.pixels)) << name;
        EXPECT_EQ(shot.width, 640);
        EXPECT_EQ(shot.height, 480);
        if (shot.pixels.size() != 640u * 480u) shot.pixels.assign(640u * 480u, 0);
        shot.width = 640;
        return shot;
    }

    std::string Log() const
    {
        std::ifstream in(folder + "/debug.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string folder;
};

TEST_F(PageChooserRun, PagesThenRightShowsTheChooserOnTheNextLayout)
{
    // EXIT first: the map data notices are shown once the maps have loaded.
    // Behind the chooser's Sonar tab the chart scrolls: the chooser is what
    // stands still.
    const std::string script = "idle; press EXIT 100; press EXIT 100; idle; shot " + folder +
                               "/start.png; press PAGES 100; idle; shot " + folder +
                               "/chooser.png; press RIGHT 100; idle 112 120 416 194; shot " + folder + "/right.png";
    ASSERT_EQ(Run({kProgram, "--headless", "--data-dir", folder, "--keys", script}), 0) << Log();
    const std::string log = Log();
    ASSERT_NE(log.find("GM: power-up, run mode 0\n"), std::string::npos) << log;

    const tShot start = Shot("start.png");
    const tShot chooser = Shot("chooser.png");
    const tShot right = Shot("right.png");

    // The chooser draws its rows over the start page.
    EXPECT_GT(chooser.Differences(start, kChooserBody), 0);
    EXPECT_GE(chooser.Colours(kChooserBody), 2);
    EXPECT_EQ(chooser.Differences(start, kPageTitle), 0);

    // RIGHT: still the chooser, another tab chosen, another page behind it.
    EXPECT_GE(right.Colours(kChooserBody), 2);
    EXPECT_GT(right.Differences(chooser, kTabRow), 0);
    EXPECT_GT(right.Differences(chooser, kPageTitle), 0);
}

}  // namespace
