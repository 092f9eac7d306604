// The unit's start-up notices, as the user sees them: with a data file that
// cannot be used, the unit raises its own notice beside the start-up notice
// and the map-data notice, and each shows readable in turn: one alarm box at
// a time over the drawn page, with its text, and nothing of a closed one
// left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/lcd_port.h"
#include "graphics/resource_manager.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
// Rows above the page's status bar, where the notices are drawn.
constexpr int32_t kPageBottom = 440;

struct tBox {
    int32_t left = kWidth, top = kHeight, right = -1, bottom = -1;  // inclusive
    int32_t count = 0;
    [[nodiscard]] bool Empty() const { return count == 0; }
    [[nodiscard]] int32_t Area() const { return (right - left + 1) * (bottom - top + 1); }
    [[nodiscard]] bool Holds(int32_t x, int32_t y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

struct tShot {
    std::vector<uint8_t> pixels;

    [[nodiscard]] uint8_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * kWidth + x)]; }

    // A bar of one colour: the rows where it runs at least minRun pixels
    // without a break, boxed around those runs, and the pixels of the colour
    // inside. Small marks of the same colour on the page beneath are left out.
    [[nodiscard]] tBox FindBar(uint8_t colour, int32_t minRun = 100) const
    {
        tBox box;
        for (int32_t y = 0; y < kHeight; ++y) {
            int32_t bestStart = 0;
            int32_t bestLength = 0;
            for (int32_t x = 0; x < kWidth;) {
                if (At(x, y) != colour) {
                    ++x;
                    continue;
                }
                const int32_t start = x;
                while (x < kWidth && At(x, y) == colour) ++x;
                if (x - start > bestLength) {
                    bestStart = start;
                    bestLength = x - start;
                }
            }
            if (bestLength < minRun) continue;
            box.left = std::min(box.left, bestStart);
            box.right = std::max(box.right, bestStart + bestLength - 1);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
        for (int32_t y = box.top; y <= box.bottom; ++y) {
            for (int32_t x = box.left; x <= box.right; ++x) box.count += At(x, y) == colour ? 1 : 0;
        }
        return box;
    }
};

bool IsBlack(uint8_t index)
{
    return (LcdStandInPaletteEntry(index) & 0xFFFFFFu) == 0;
}

class NoticesRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("notices");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        if (!HasFailure()) RemoveScratchFolder(folder);
    }

    tShot Shot(const std::string& name) const
    {
        tShot shot;
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_TRUE(ReadPng(folder + "/" + name, width, height, shot.pixels)) << name;
        if (width != kWidth || height != kHeight) shot.pixels.assign(static_cast<size_t>(kWidth * kHeight), 0);
        return shot;
    }

    std::string folder;
};

TEST_F(NoticesRun, EveryNoticeShowsReadableInTurnAndLeavesNothingBehind)
{
    // A folder in place of the data file: it can be neither opened nor made.
    ASSERT_EQ(::mkdir((folder + "/unitsim.dat").c_str(), 0755), 0);
    const std::string script = "idle; shot " + folder + "/1.png; press EXIT 100; idle; shot " + folder +
                               "/2.png; press EXIT 100; idle; shot " + folder + "/3.png; press EXIT 100; idle; shot " +
                               folder + "/end.png";
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", script}, folder + "/out.txt"), 0);

    // The alarm box's title bar is filled with scheme entry 10.
    (void)ResourceManager();
    const uint8_t title = ResourceManager().SchemeRow(0)[10];

    std::vector<tShot> notices;
    std::vector<tBox> bars;
    for (const char* name : {"1.png", "2.png", "3.png"}) {
        SCOPED_TRACE(name);
        const tShot shot = Shot(name);
        // One title bar, whole but for its title's letters: no second
        // pop-up's title shows beside it.
        const tBox bar = shot.FindBar(title);
        ASSERT_FALSE(bar.Empty());
        EXPECT_GT(bar.count * 100, bar.Area() * 95);
        EXPECT_GE(bar.bottom - bar.top + 1, 15);
        EXPECT_LE(bar.bottom - bar.top + 1, 22);
        EXPECT_GT(bar.right - bar.left, 100);

        // The message under it: dark text inside the box.
        int32_t text = 0;
        for (int32_t y = bar.bottom + 1; y < std::min(bar.bottom + 60, kPageBottom); ++y) {
            for (int32_t x = bar.left; x <= bar.right; ++x) text += IsBlack(shot.At(x, y)) ? 1 : 0;
        }
        EXPECT_GT(text, 300);

        // Outside the box the page is drawn: no black screen behind it.
        tBox box = bar;
        box.left -= 4;
        box.right += 4;
        box.top -= 4;
        box.bottom = kPageBottom;
        int32_t outside = 0;
        int32_t black = 0;
        for (int32_t y = 0; y < kPageBottom; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                if (box.Holds(x, y)) continue;
                ++outside;
                black += IsBlack(shot.At(x, y)) ? 1 : 0;
            }
        }
        EXPECT_LT(black * 20, outside);
        notices.push_back(shot);
        bars.push_back(bar);
    }
    // Three notices, three messages.
    for (size_t a = 0; a < notices.size(); ++a) {
        for (size_t b = a + 1; b < notices.size(); ++b) {
            int32_t differ = 0;
            for (int32_t y = bars[a].bottom + 1; y < bars[a].bottom + 60; ++y) {
                for (int32_t x = bars[a].left; x <= bars[a].right; ++x) {
                    differ += notices[a].At(x, y) != notices[b].At(x, y) ? 1 : 0;
                }
            }
            EXPECT_GT(differ, 100) << a << " and " << b;
        }
    }
    // All read: no alarm box is left.
    EXPECT_TRUE(Shot("end.png").FindBar(title).Empty());
}

}  // namespace
