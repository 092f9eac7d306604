// The GPS set-up pages on the running unit with a moving GPS on a
// pseudo-terminal: Map Orientation chosen by its DOWN key turns the map to
// track up, GPS Alarms opens from the Alarms menu, Units of Measure set to
// Metric gives the map its kilometres, and three UP presses on the
// Satellites page open Initialize GPS. The choices are read back from the
// data file the program leaves behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "foundation/unit_settings.h"
#include "support/gps_player.h"
#include "support/oracle.h"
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
    for (int i = 0; i < times; ++i) out += "press " + key + "; ";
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
    const pid_t player = StartGpsPlayer(folder + "/peer", options);
    ASSERT_GT(player, 0);

    const std::string shots = folder + "/";
    // The boat moves: the status bar's position changes with every fix, the
    // boat mark moves and turns, and the zoomed-in map follows it. The waits
    // watch parts that stand still once the keys have done their work.
    const std::string keys =
        // The first fix opens Time Settings under the two start-up notices,
        // with "Position Acquired" over it, which clears itself after 5 s:
        // the fixed wait lets it go, and the three EXITs close the notices
        // and Time Settings (the map is right of Time Settings).
        "fix; idle 440 0 200 440; wait 6000; idle 440 0 200 440; press EXIT; press EXIT; press EXIT; "
        // The map's menu: Map Orientation, then DOWN chooses Track Up at once.
        "press MENU; " + Repeat("DOWN", 5) + "press ENTER; idle 170 167 140 110; press DOWN; idle 170 167 140 110; "
        "shot " + shots + "orientation.png; press EXIT; press EXIT; "
        // Main menu, Alarms, GPS Alarms.
        "press MENU; press MENU; " + Repeat("DOWN", 3) + "press ENTER; press ENTER; idle 152 62 130 350; shot " +
        shots + "alarms.png; press EXIT; press EXIT; press EXIT; "
        // Main menu, System Setup, Units of Measure: Metric.
        "press MENU; press MENU; " + Repeat("DOWN", 9) + "press ENTER; press ENTER; idle 108 35 130 410; " +
        Repeat("DOWN", 4) + "press ENTER; idle 108 35 130 410; shot " + shots +
        "units.png; press EXIT; press EXIT; press EXIT; " + Repeat("ZOOMIN", 6) +
        // The map's scale box.
        "idle 527 453 113 27; shot " + shots + "map.png; "
        // The Satellites page (the Status tab's first page), UP three times;
        // its Satellites part (a fixed sky) stands still, its readouts do not.
        "press PAGES; press LEFT; press LEFT; press EXIT; idle 242 0 398 480; shot " + shots + "satellites.png; " +
        Repeat("UP", 3) + "idle 186 78 358 324; shot " + shots + "initialize.png";
    const int code = RunProgram(
        {kProgram, "--headless", "--data-dir", folder, "--serial", "1=" + folder + "/gps", "--keys", keys},
        folder + "/run.txt");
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

namespace {

// A sentence with its checksum and line end.
std::string Sentence(const std::string& body)
{
    uint8_t check = 0;
    for (char c : body.substr(1)) check ^= static_cast<uint8_t>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", check);
    return body + tail;
}

TEST(GpsSetup, InitializeGpsWithoutAFixSendsTheReceiverItsPositionOnItsOwnLine)
{
    if (std::system("/usr/bin/python3 -c 'import pynmea2' 2>/dev/null") != 0) {
        ORACLE_MISSING() << "python3-nmea2 is needed";
    }
    const std::string folder = MakeScratchFolder("initgps");
    ASSERT_FALSE(folder.empty());
    // A receiver that speaks NMEA 0183 but has no fix.
    std::ofstream(folder + "/nofix.nmea")
        << Sentence("$GPRMC,123000.000,V,5015.000,N,00445.000,W,0.00,0.00,150624,,")
        << Sentence("$GPGGA,123000.000,5015.000,N,00445.000,W,0,00,99.9,0.000,M,0.0,M,,");
    tPtyPair pair;
    ASSERT_TRUE(pair.Start(folder + "/gps", folder + "/peer")) << "socat is needed";
    tGpsPlayerOptions options;
    // Longer than the unit runs; the player keeps what it was sent when it
    // ends by itself.
    options.rate = 2.0;
    options.count = 40;
    options.record = folder + "/sent.bin";
    const pid_t player = StartGpsPlayer(folder + "/peer", options, folder + "/nofix.nmea");
    ASSERT_GT(player, 0);
    // The Satellites page, UP three times: Initialize GPS. The latitude's
    // tens of degrees go up by one, and the page is left.
    // Without a fix the boat mark in the middle of the map, the position in
    // the status bar and the Satellites page's readouts blink: the first
    // wait watches the screen left of the mark and above the bar, the last
    // (which lets the unit send the receiver what the page asked for) the
    // page's Satellites part.
    const std::string keys = "idle 0 0 300 452; press EXIT; press EXIT; press PAGES; press LEFT; press LEFT; "
                             "press EXIT; " +
                             Repeat("UP", 3) +
                             "press ENTER; press RIGHT; press UP; press ENTER; press EXIT; idle 242 0 398 480";
    const int code = RunProgram({kProgram, "--headless", "--data-dir", folder, "--serial", "1=" + folder + "/gps",
                                 "--keys", keys},
                                folder + "/run.txt");
    EXPECT_EQ(WaitProgram(player, 30000), 0);
    ASSERT_EQ(code, 0);
    // The initialisation sentence among what the receiver was sent, read by
    // pynmea2 with its checksum.
    {
        std::ofstream script(folder + "/init.py");
        script << "import sys, pynmea2\n"
                  "for line in open(sys.argv[1], 'rb').read().decode('ascii', 'replace').splitlines():\n"
                  "    line = line.strip()\n"
                  "    if line.startswith('$PSRF104'):\n"
                  "        s = pynmea2.parse(line, check=True)\n"
                  "        d = list(s.data)\n"
                  "        d = d[1:] if d[0].endswith('104') else d\n"
                  "        print(d[0], d[1])\n";
    }
    std::string said;
    FILE* pipe = ::popen(("/usr/bin/python3 " + folder + "/init.py " + folder + "/sent.bin 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    (void)::pclose(pipe);
    ASSERT_FALSE(said.empty()) << "no initialisation sentence: " << folder;
    // Without a fix the page starts from the unit's last position, 36 08.971
    // N, 95 50.579 W: 46 08.971 N after the edit.
    // The unit initialises the receiver at start-up too: the page's is the
    // last.
    const size_t last = said.find_last_of('\n', said.size() - 2);
    const std::string page = last == std::string::npos ? said : said.substr(last + 1);
    double lat = 0.0, lon = 0.0;
    ASSERT_EQ(std::sscanf(page.c_str(), "%lf %lf", &lat, &lon), 2) << said;
    EXPECT_NEAR(lat, 46.0 + 8.971 / 60.0, 0.0001) << said;
    EXPECT_NEAR(lon, -(95.0 + 50.579 / 60.0), 0.0001) << said;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
