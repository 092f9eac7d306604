// The "Internal System Information" page in the running program: opened by
// the access code typed over the "Software Information" notice, its
// "Debug NMEA 2000" box starts the frame log file, and the choice is kept
// for the next run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

#include "support/png_io.h"
#include "support/program_run.h"

namespace {

// Through the menus to "Software Information", then the access code.
std::string OpenInfoPageKeys(const std::string& shot)
{
    std::string keys = "idle; press EXIT; press EXIT; idle; press MENU; press MENU; idle";
    for (int i = 0; i < 9; ++i) keys += "; press DOWN";
    keys += "; press RIGHT; idle; press UP; press ENTER; idle; shot " + shot + "-notice.png";
    for (const char* key : {"UP", "UP", "DOWN", "LEFT", "RIGHT", "ZIN", "DOWN", "ZOUT", "LEFT", "UP", "RIGHT", "ZIN",
                            "DOWN", "ZOUT"}) {
        keys += std::string("; press ") + key;
    }
    return keys + "; idle; shot " + shot + "-page.png";
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Pixels that differ between two shots inside a rectangle.
int32_t Changed(const std::string& a, const std::string& b, int x0, int y0, int x1, int y1)
{
    int32_t wa = 0, ha = 0, wb = 0, hb = 0;
    std::vector<uint8_t> pa, pb;
    if (!ReadPng(a, wa, ha, pa) || !ReadPng(b, wb, hb, pb) || wa != wb || ha != hb) return -1;
    const size_t channels = pa.size() / (static_cast<size_t>(wa) * static_cast<size_t>(ha));
    int32_t changed = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(wa) + static_cast<size_t>(x)) * channels;
            if (std::memcmp(&pa[at], &pb[at], channels) != 0) ++changed;
        }
    }
    return changed;
}

TEST(SystemInfoPage, AccessCodeOpensThePageAndItsBoxStartsTheFrameLog)
{
    const std::string folder = MakeScratchFolder("sysinfo");
    ASSERT_FALSE(folder.empty());
    const std::string shot = folder + "/info";
    // Focus: CPU clock, RIGHT to "Debug Thread Times", DOWN to "Debug NMEA 2000".
    const std::string keys = OpenInfoPageKeys(shot) + "; press RIGHT; press DOWN; press ENTER; idle; shot " + shot +
                             "-on.png";
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "--keys",
                          keys}),
              0);
    // The page covers the notice: its frames and list stand where the
    // notice and the menus were.
    EXPECT_GT(Changed(shot + "-notice.png", shot + "-page.png", 64, 4, 576, 476), 20000);
    // The box turned the frame log on: its file is there.
    EXPECT_TRUE(Exists(folder + "/DebugNMEA2k.txt"));
    EXPECT_GT(Changed(shot + "-page.png", shot + "-on.png", 259, 70, 420, 92), 0);

    // The choice is kept: the next run opens the file at start.
    ASSERT_EQ(::unlink((folder + "/DebugNMEA2k.txt").c_str()), 0);
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "--keys",
                          "idle"}),
              0);
    EXPECT_TRUE(Exists(folder + "/DebugNMEA2k.txt"));
    RemoveScratchFolder(folder);
}

}  // namespace
