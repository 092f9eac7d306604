// Every split layout of the page chooser on the running unit, each compared
// with a reviewed picture. A receiver on a pseudo-terminal plays a boat lying
// still in Copenhagen harbour from midnight, so the position, the map and the
// clock (which stays in the first minute) do not move between runs. What still
// changes from one second to the next is masked: the live sonar echoes with
// the depth and temperature read from them, and the blinking of a value the
// unit holds as not current (the track of a boat at rest). The script waits
// until every part outside the masks has stood still, and the page is
// compared once it has settled: the first of a row of screenshots that its
// successor repeats outside the masks.
// UNITSIM_UPDATE_GOLDEN=1 writes the goldens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <ostream>

#include <string>
#include <vector>

#include "graphics/resource_manager.h"
#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

const std::string kStillBoat = UNITSIM_SOURCE_DIR "/tests/app/data/copenhagen.nmea";

// The start-up notices of the maps, then the first-fix alarm, then the page
// chooser (it opens on the Map tab, at Full Map). The alarm clears itself 5 s
// after the fix; when it has, the last EXIT reaches the map, which leaves the
// picture as it is.
const std::string kToTheChooser = "fix; idle; press EXIT; press EXIT; press EXIT; press PAGES; idle; ";



struct tRegion {
    int32_t left, top, right, bottom;  // right and bottom exclusive
    bool operator==(const tRegion&) const = default;
};

// The sonar plays its chart log from power-up, and the zoom bar beside a
// sonar pane follows the bottom of the log as it plays in real time: it is
// masked in the comparison, and the shot must show the bar there (its navy
// box with white letters).
constexpr tRegion kZoomBar{612, 22, 640, 478};
constexpr uint8_t kZoomBox = 1;

constexpr int32_t kShots = 5;
constexpr uint8_t kMasked = 28;  // a khaki no scheme colour uses

// The split layouts, the chooser keys that reach each from Full Map, and what
// is masked. Keys after the page opened (zoom) and, for pages that must name
// their places, the map region and the least number of pixels of the names'
// white outline in it (town and port names carry one, water names none).
struct tLayout {
    const char* golden;
    const char* keys;
    std::vector<tRegion> masks;
    const char* played = "";  // after power-up, before the keys
    const char* after = "";
    tRegion names{0, 0, 0, 0};
    int32_t minOutline = 0;
};

// Test names and failure messages show the layout by its golden's name.
void PrintTo(const tLayout& layout, std::ostream* out)
{
    *out << layout.golden;
}

// The Track value of the data panes, blinking while the boat is at rest.
constexpr tRegion kTrackInLeftColumn{5, 265, 90, 296};
constexpr tRegion kTrackInRightColumn{125, 25, 210, 56};

const tLayout kLayouts[] = {
    {"split_map_digital_data", "press DOWN; ", {kTrackInLeftColumn}},
    {"split_map_two_position_formats", "press DOWN; press DOWN; ", {kTrackInRightColumn}},
    {"split_map_two_maps", "press DOWN; press DOWN; press DOWN; ", {}},
    {"split_map_with_sonar", "press DOWN; press DOWN; press DOWN; press DOWN; ", {{322, 22, 612, 478}, kZoomBar}},
    {"split_map_with_custom_gauges", "press DOWN; press DOWN; press DOWN; press DOWN; press DOWN; ", {}},
    {"split_navigation_with_digital_data", "press LEFT; ", {kTrackInRightColumn}},
    {"split_navigation_with_sonar", "press LEFT; press DOWN; ", {{0, 22, 202, 478}}},
    {"split_sonar_zoom", "press RIGHT; press DOWN; ", {{0, 22, 612, 478}, kZoomBar}},
    {"split_sonar_frequency", "press RIGHT; press DOWN; press DOWN; ", {{0, 22, 316, 478}, {316, 22, 640, 478}}},
    {"split_sonar_with_custom_gauges", "press RIGHT; press DOWN; press DOWN; press DOWN; press DOWN; press DOWN; ",
     {{322, 22, 640, 478}}},
};

// The full map around the still boat at 3000 mi (the world map's capitals)
// and zoomed in seven steps to 300 mi (the regional map's towns and ports):
// every place carries its name where it has room, and no name prints over
// another. Before names were given, only the outline of the boat was white.
constexpr uint8_t kWhite = 15;
constexpr tRegion kFullMapArea{0, 0, 640, 450};
const tLayout kNamedMaps[] = {
    {"map_names_3000mi", "", {}, "", "", kFullMapArea, 3000},
    {"map_names_300mi",
     "",
     {},
     "",
     "idle; press ZOOMIN; idle; press ZOOMIN; idle; press ZOOMIN; idle; press ZOOMIN; idle; press ZOOMIN; idle; "
     "press ZOOMIN; idle; press ZOOMIN; ",
     kFullMapArea,
     3000},
};

class SplitLayoutPictures : public ::testing::TestWithParam<tLayout> {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("splitpic");
        ASSERT_FALSE(folder.empty());
        // A model with a GPS receiver port and a sonar.
        program = folder + "/Chart320";
        ASSERT_EQ(::symlink(kProgram.c_str(), program.c_str()), 0);
        ASSERT_TRUE(pair.Start(folder + "/gps", folder + "/peer")) << "socat needed";
    }
    void TearDown() override
    {
        if (player > 0) {
            (void)::kill(player, SIGTERM);
            (void)WaitProgram(player, 5000);
        }
        if (!HasFailure()) RemoveScratchFolder(folder);
    }

    [[nodiscard]] std::string ShotPath(int32_t k) const { return folder + "/shot" + std::to_string(k) + ".png"; }

    std::string folder;
    std::string program;
    tPtyPair pair;
    pid_t player = -1;
};

// Idle waits over every part of the screen outside the masks: the rows are
// cut into bands at the masks' top and bottom edges, and each band into the
// runs of columns no mask covers. The whole screen when nothing is masked.
std::string IdleOutside(const std::vector<tRegion>& masks)
{
    std::vector<int32_t> edges = {0, 480};
    for (const tRegion& m : masks) {
        edges.push_back(m.top);
        edges.push_back(m.bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::string waits;
    for (size_t b = 0; b + 1 < edges.size(); ++b) {
        const int32_t top = edges[b];
        const int32_t bottom = edges[b + 1];
        int32_t x = 0;
        while (x < 640) {
            int32_t next = 640;  // where the run of free columns from x ends
            bool covered = false;
            for (const tRegion& m : masks) {
                if (m.top >= bottom || m.bottom <= top) continue;
                if (m.left <= x && x < m.right) {
                    covered = true;
                    x = m.right;
                    break;
                }
                if (m.left > x) next = std::min(next, m.left);
            }
            if (covered) continue;
            waits += "idle " + std::to_string(x) + " " + std::to_string(top) + " " + std::to_string(next - x) + " " +
                     std::to_string(bottom - top) + "; ";
            x = next;
        }
    }
    return waits;
}

// The shot with the masked regions painted over.
std::vector<uint8_t> Masked(const std::string& path, const std::vector<tRegion>& masks)
{
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    if (!ReadPng(path, width, height, pixels) || width != 640 || height != 480) return {};
    for (const tRegion& m : masks) {
        for (int32_t y = m.top; y < m.bottom; ++y) {
            for (int32_t x = m.left; x < m.right; ++x) pixels[static_cast<size_t>(y * 640 + x)] = kMasked;
        }
    }
    return pixels;
}

TEST_P(SplitLayoutPictures, MatchesTheReviewedPicture)
{
    const tLayout& layout = GetParam();
    tGpsPlayerOptions options;
    options.rate = 1.0;
    player = StartGpsPlayer(folder + "/peer", options, kStillBoat);
    ASSERT_GT(player, 0);
    std::string keys =
        "idle; " + std::string(layout.played) + kToTheChooser + layout.keys + "press ENTER; " + layout.after;
    const std::string settle = IdleOutside(layout.masks);
    for (int32_t k = 0; k < kShots; ++k) keys += settle + "shot " + ShotPath(k) + "; ";
    ASSERT_EQ(RunProgram({program, "--headless", "--data-dir", folder + "/data", "--serial", "1=" + folder + "/gps",
                          "--keys", keys},
                         folder + "/run.txt"),
              0);

    std::vector<uint8_t> settled;
    std::vector<uint8_t> previous = Masked(ShotPath(0), layout.masks);
    ASSERT_FALSE(previous.empty()) << folder;
    for (int32_t k = 1; k < kShots && settled.empty(); ++k) {
        std::vector<uint8_t> next = Masked(ShotPath(k), layout.masks);
        ASSERT_FALSE(next.empty()) << folder;
        if (next == previous) settled = next;
        previous = std::move(next);
    }
    ASSERT_FALSE(settled.empty()) << "the page did not settle; shots in " << folder;
    if (std::find(layout.masks.begin(), layout.masks.end(), kZoomBar) != layout.masks.end()) {
        std::vector<uint8_t> shot;
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_TRUE(ReadPng(ShotPath(0), width, height, shot) && width == 640 && height == 480);
        int32_t box = 0;
        int32_t letters = 0;
        for (int32_t y = kZoomBar.top; y < kZoomBar.bottom; ++y) {
            for (int32_t x = kZoomBar.left; x < kZoomBar.right; ++x) {
                box += shot[static_cast<size_t>(y * 640 + x)] == kZoomBox;
                letters += shot[static_cast<size_t>(y * 640 + x)] == kWhite;
            }
        }
        EXPECT_GT(box, 1000) << "no zoom bar beside the sonar pane; shots in " << folder;
        EXPECT_GT(letters, 50) << "the zoom bar's letters are missing; shots in " << folder;
    }
    (void)ResourceManager();  // the firmware's colours for the pictures written
    EXPECT_EQ(CompareGoldenPicture("app", layout.golden, 640, 480, settled.data()), "") << folder;
    int32_t outline = 0;
    for (int32_t y = layout.names.top; y < layout.names.bottom; ++y) {
        for (int32_t x = layout.names.left; x < layout.names.right; ++x) {
            outline += settled[static_cast<size_t>(y * 640 + x)] == kWhite;
        }
    }
    EXPECT_GE(outline, layout.minOutline) << "too few named places; shots in " << folder;
}

INSTANTIATE_TEST_SUITE_P(EachSplitLayout, SplitLayoutPictures, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<tLayout>& info) { return std::string(info.param.golden); });
INSTANTIATE_TEST_SUITE_P(NamedPlaces, SplitLayoutPictures, ::testing::ValuesIn(kNamedMaps),
                         [](const ::testing::TestParamInfo<tLayout>& info) { return std::string(info.param.golden); });

}  // namespace
