// The regional map on the running unit: a GPS on a pseudo-terminal holds the
// boat in Copenhagen, the data folder holds an empty world map (beside the
// flash image, where the unit looks first) so that only the demo card's
// regional map can draw, and the keys zoom in to 30 miles. The screenshot
// must show the regional map's land west of the boat and on Saltholm, and
// the Sound's water north-east of it, instead of the blank page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <fstream>
#include <string>
#include <vector>

#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

// Palette indexes of the day scheme's land and water fills.
constexpr uint8_t kLand = 20;
constexpr uint8_t kWater = 16;

struct tProbe {
    const char* what;
    int32_t x, y;  // pixel, the boat at (320, 240), about 75 m a pixel
    uint8_t colour;
};

// Positions from the boat at 55.680 N 12.570 E, 30 statute miles across.
constexpr tProbe kProbes[] = {
    {"Zealand, 7.5 km west (55.68 N 12.45 E)", 220, 240, kLand},
    {"Saltholm (55.635 N 12.77 E)", 482, 306, kLand},
    {"the Sound (55.75 N 12.68 E)", 412, 136, kWater},
    {"Koege Bay (55.55 N 12.35 E)", 140, 430, kWater},
};

// Runs the unit in a fresh folder (with an empty world map there when
// worldMap is false), zoomed in to 30 miles around Copenhagen; the screenshot's
// palette indexes, or empty on failure.
std::vector<uint8_t> ShotAroundCopenhagen(bool worldMap, std::string& folder)
{
    folder = MakeScratchFolder("regional");
    if (folder.empty()) return {};
    // The model must have a GPS receiver port: the program runs as a Chart320.
    const std::string program = folder + "/Chart320";
    if (::symlink(kProgram.c_str(), program.c_str()) != 0) return {};
    if (!worldMap) std::ofstream(folder + "/BackGroundMap16.sp0");

    tPtyPair pair;
    if (!pair.Start(folder + "/gps", folder + "/peer")) return {};
    tGpsPlayerOptions options;
    options.rate = 2.0;
    const pid_t player = StartGpsPlayer(folder + "/peer", options, UNITSIM_SOURCE_DIR "/tests/app/data/copenhagen.nmea");
    if (player <= 0) return {};

    // The two start-up notices and the first-fix alarm ("Position Acquired",
    // which clears itself 5 s after the fix; when it has, the last EXIT
    // reaches the map, which leaves the picture as it is). The map has taken
    // the range of the boat's latitude with the first fix (3000 miles);
    // fourteen steps zoom in to 30 miles.
    std::string keys = "idle; fix; idle; press EXIT; press EXIT; press EXIT";
    for (int k = 0; k < 14; ++k) keys += "; idle; press ZOOMIN";
    const std::string shot = folder + "/map.png";
    keys += "; idle; shot " + shot;
    const int rc = RunProgram({program, "--headless", "--data-dir", folder, "--serial", "1=" + folder + "/gps", "--keys",
                               keys},
                              folder + "/run.txt");
    (void)::kill(player, SIGTERM);
    (void)WaitProgram(player, 5000);
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    if (rc != 0 || !ReadPng(shot, width, height, pixels) || width != 640 || height != 480) return {};
    return pixels;
}

void ExpectProbes(const std::vector<uint8_t>& pixels, const std::string& folder)
{
    constexpr int32_t width = 640;
    for (const tProbe& p : kProbes) {
        EXPECT_EQ(int(pixels[static_cast<size_t>(p.y * width + p.x)]), int(p.colour)) << p.what << " in " << folder;
    }
}

TEST(RegionalMap, DrawsAloneAroundCopenhagen)
{
    std::string folder;
    const std::vector<uint8_t> pixels = ShotAroundCopenhagen(false, folder);
    ASSERT_FALSE(pixels.empty()) << folder;
    ExpectProbes(pixels, folder);
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

// With the world map beside it, the regional map of the card ranks first and
// is drawn too: its town south-east of the boat (not in the world map, which
// has capitals only) shows as a mark, and the world map's coarse land paints
// nothing over the region's water (Koege Bay, the Sound).
TEST(RegionalMap, DrawsOverTheWorldMap)
{
    std::string folder;
    const std::vector<uint8_t> pixels = ShotAroundCopenhagen(true, folder);
    ASSERT_FALSE(pixels.empty()) << folder;
    ExpectProbes(pixels, folder);
    const uint8_t town = pixels[static_cast<size_t>(309 * 640 + 385)];
    EXPECT_NE(town, kLand) << folder;
    EXPECT_NE(town, kWater) << folder;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
