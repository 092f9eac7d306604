// The program started several times at once on empty data folders shows the
// same first screen every time (the map page's menu beside the start-up notice), in the
// firmware's own colours: the emulator's test frame, which shows until the
// firmware draws, never leaves its palette behind in the firmware's.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/lcd_port.h"
#include "graphics/resource_manager.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

// The colours of the palette entries that the firmware fixes at start-up
// and never changes (the standard and fixed colours below the dynamic ones).
constexpr int32_t kFixedColours = kFirstDynamicColour;
// The first row of the status bar along the bottom of the screen.
constexpr int32_t kStatusBarTop = 448;

// The PLTE chunk of a PNG file as 0x00RRGGBB entries (empty when none).
std::vector<uint32_t> PngPalette(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> palette;
    size_t at = 8;  // past the signature
    while (at + 8 <= bytes.size()) {
        const uint32_t length = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                                uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (at + 12 + length > bytes.size()) break;
        if (type == "PLTE") {
            for (uint32_t k = 0; k + 2 < length; k += 3) {
                const uint8_t* c = &bytes[at + 8 + k];
                palette.push_back(uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]);
            }
            break;
        }
        at += 12 + length;
    }
    return palette;
}

TEST(FirstScreen, IsTheSameOnEveryStartInTheFirmwaresColours)
{
    // The firmware's fixed colours, as its resource manager sets them.
    (void)ResourceManager();
    std::vector<uint32_t> firmware;
    for (int32_t i = 0; i < kFixedColours; ++i) firmware.push_back(LcdStandInPaletteEntry(i));

    // Eight at once; each opens the map page's menu once it has powered up
    // and is idle.
    constexpr int kRuns = 8;
    std::vector<std::string> folders;
    std::vector<pid_t> runs;
    for (int n = 0; n < kRuns; ++n) {
        folders.push_back(MakeScratchFolder("first"));
        ASSERT_FALSE(folders.back().empty());
        const std::string shot = folders.back() + "/menu.png";
        runs.push_back(StartProgram({kProgram, "--headless", "--data-dir", folders.back(), "--keys",
                                     "idle; press MENU; idle; shot " + shot},
                                    folders.back() + "/run.txt"));
    }
    for (size_t n = 0; n < runs.size(); ++n)
        EXPECT_EQ(WaitProgram(runs[n]), 0) << ReadWholeFile(folders[n] + "/run.txt");

    int32_t width = 0, height = 0;
    std::vector<uint8_t> first;
    ASSERT_TRUE(ReadPng(folders[0] + "/menu.png", width, height, first));
    const std::vector<uint32_t> firstPalette = PngPalette(folders[0] + "/menu.png");
    for (int n = 0; n < kRuns; ++n) {
        SCOPED_TRACE("run " + std::to_string(n) + " in " + folders[static_cast<size_t>(n)]);
        const std::string shot = folders[static_cast<size_t>(n)] + "/menu.png";
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(ReadPng(shot, width, height, pixels));
        // Without a fix the boat's mark at the map's centre (shaded beneath the
        // start-up notice) and the status bar's position blink: both are left out.
        ASSERT_EQ(pixels.size(), first.size());
        int32_t differ = 0;
        for (int32_t y = 0; y < kStatusBarTop; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const bool boat = x >= 290 && x < 350 && y >= 190 && y < 290;
                const size_t at = static_cast<size_t>(y * width + x);
                if (!boat && pixels[at] != first[at]) ++differ;
            }
        }
        EXPECT_EQ(differ, 0);
        const std::vector<uint32_t> palette = PngPalette(shot);
        ASSERT_GE(palette.size(), static_cast<size_t>(kFixedColours));
        EXPECT_EQ(std::vector<uint32_t>(palette.begin(), palette.begin() + kFixedColours), firmware);
        EXPECT_TRUE(palette == firstPalette);
    }
    if (!::testing::Test::HasFailure()) {
        for (const std::string& folder : folders) RemoveScratchFolder(folder);
    }
}

}  // namespace
