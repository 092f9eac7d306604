// The GPS set-up pages on the running unit with a moving GPS on a
// pseudo-terminal: Map Orientation chosen by its DOWN key turns the map to
// track up, GPS Alarms opens from the Alarms menu, Units of Measure set to
// Metric gives the map its kilometres, and three UP presses on the
// Satellites page open Initialize GPS. The choices are read back from the
// data file the program leaves behind.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "foundation/unit_settings.h"
#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "userdata/data_store.h"
#include "userdata/map_settings.h"

namespace {

struct tShot {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    [[nodiscard]] uint8_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

bool Read(const std::string& path, tShot& shot)
{
    return ReadPng(path, shot.width, shot.height, shot.pixels) && shot.width == 640 && shot.height == 480;
}

std::string Repeat(const std::string& key, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += "press " + key + "; wait 150; ";
    return out;
}

TEST(GpsSetup, PagesOpenByTheirKeysAndTheirChoicesReachTheMapAndTheStore)
{
    const std::string folder = MakeScratchFolder("gpssetup");
    ASSERT_FALSE(folder.empty());
    tPtyPair pair;
    ASSERT_TRUE(pair.Start(folder + "/gps", folder + "/peer")) << "socat is needed";
    tGpsPlayerOptions options;
    options.rate = 2.0;
    options.loop = 0;
    const pid_t player = StartGpsPlayer(folder + "/peer", options);
    ASSERT_GT(player, 0);

    const std::string shots = folder + "/";
    const std::string keys =
        "wait 6000; press EXIT; wait 300; press EXIT; wait 300; press EXIT; wait 300; "
        // The map's menu: Map Orientation, then DOWN chooses Track Up at once.
        "press MENU; wait 500; " + Repeat("DOWN", 4) + "press ENTER; wait 800; press DOWN; wait 500; shot " + shots +
        "orientation.png; press EXIT; wait 300; press EXIT; wait 300; "
        // Main menu, Alarms, GPS Alarms.
        "press MENU; wait 400; press MENU; wait 400; " + Repeat("DOWN", 3) + "press ENTER; wait 400; press ENTER; "
        "wait 800; shot " + shots + "alarms.png; press EXIT; wait 300; press EXIT; wait 300; press EXIT; wait 300; "
        // Main menu, System Setup, Units of Measure: Metric.
        "press MENU; wait 400; press MENU; wait 400; " + Repeat("DOWN", 9) + "press ENTER; wait 400; press ENTER; "
        "wait 800; " + Repeat("DOWN", 4) + "press ENTER; wait 300; shot " + shots +
        "units.png; press EXIT; wait 500; press EXIT; wait 300; press EXIT; wait 300; " + Repeat("ZOOMIN", 6) +
        "wait 3000; shot " + shots + "map.png; "
        // The Satellites page (the Status tab's first page), UP three times.
        "press PAGES; wait 600; press LEFT; wait 300; press LEFT; wait 300; press EXIT; wait 1200; shot " + shots +
        "satellites.png; " + Repeat("UP", 3) + "wait 800; shot " + shots + "initialize.png";
    const pid_t program = StartProgram(
        {kProgram, "--headless", "--data-dir", folder, "--serial", "1=" + folder + "/gps", "--keys", keys},
        folder + "/run.txt");
    const int code = WaitProgram(program, 90000);
    (void)::kill(player, SIGTERM);
    (void)WaitProgram(player, 5000);
    ASSERT_EQ(code, 0);

    for (const char* name : {"orientation", "alarms", "units", "map"}) {
        tShot shot;
        EXPECT_TRUE(Read(shots + name + ".png", shot)) << name;
    }
    // Initialize GPS covers the middle of the Satellites page with a window
    // whose title bar has the colour of the page's own title bar.
    tShot satellites, initialize;
    ASSERT_TRUE(Read(shots + "satellites.png", satellites));
    ASSERT_TRUE(Read(shots + "initialize.png", initialize));
    const uint8_t titleBar = satellites.At(450, 12);
    EXPECT_NE(satellites.At(450, 88), titleBar);
    EXPECT_EQ(initialize.At(450, 88), titleBar);

    // What the program stored and committed.
    tDataStore store;
    ASSERT_TRUE(store.StartStore((folder + "/unitsim.dat").c_str()));
    tMemoryStream units;
    ASSERT_EQ(store.ReadRecord(kUnitSettingsGroup, 0, units), 0);
    int16_t unit[kUnitSettingCount] = {};
    for (int16_t& u : unit) units.ReadI16(u);
    EXPECT_EQ(unit[0], 2);  // metric
    EXPECT_EQ(unit[3], 1);
    EXPECT_EQ(unit[4], 1);
    tMemoryStream map;
    ASSERT_EQ(store.ReadRecord(kMapSettingsGroup, 0, map), 0);
    tMapSettings settings;
    ReadMapSettings(map, settings);
    EXPECT_EQ(settings.orientation, 1);  // track up
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
