// The program under its own name reads its GPS from the receiver line: run as
// `unitsim` with a GPS on a pseudo-terminal behind --serial 1, the Position
// page (the layout "Two Position Formats") shows the receiver's fix. Under a
// name that matches no model row the unit takes its GPS from the NMEA 2000
// bus: the line given with --serial 1 stays closed, and the program says so
// on standard error instead of showing nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/resource_manager.h"
#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

// The "Position - Degrees/Minutes" box of the Two Position Formats layout:
// its title, the latitude and the longitude.
constexpr int32_t kBoxLeft = 0, kBoxTop = 242, kBoxRight = 240, kBoxBottom = 360;

struct tRun {
    int code = -1;
    std::string said;              // standard output and error
    std::vector<uint8_t> box;      // the box's palette indexes; empty when no screenshot
};

// Runs program (a link to the unitsim program) with a GPS player on the line
// of --serial 1, goes to Two Position Formats once the start-up pop-ups are
// closed, and cuts the Position box out of the screenshot. fixComes: the
// unit reads the line, so a fix (and "Position Acquired" with it) comes.
tRun RunWithGps(const std::string& folder, const std::string& program, bool fixComes)
{
    tRun run;
    tPtyPair pair;
    if (!pair.Start(folder + "/gps", folder + "/peer")) return run;
    tGpsPlayerOptions options;
    options.rate = 2.0;
    const pid_t player = StartGpsPlayer(folder + "/peer", options, UNITSIM_SOURCE_DIR "/tests/app/data/copenhagen.nmea");
    if (player <= 0) return run;

    // The safety notice, the map-data notice and "Position Acquired" close
    // with EXIT; PAGES, then DOWN twice on the Map tab chooses Two Position
    // Formats, and EXIT closes the chooser. The shot waits for the Position
    // box.
    const std::string shot = folder + "/position.png";
    const std::string keys = std::string(fixComes ? "fix; idle; " : "idle; ") +
                             "press EXIT; press EXIT; press EXIT; press EXIT; idle; press PAGES; idle; press DOWN; "
                             "press DOWN; press EXIT; idle 0 242 240 118; shot " + shot;
    const std::string output = folder + "/said.txt";
    run.code = RunProgram({program, "--headless", "--data-dir", folder + "/data", "--serial", "1=" + folder + "/gps",
                           "--keys", keys},
                          output);
    (void)::kill(player, SIGTERM);
    (void)WaitProgram(player, 5000);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    run.said = text.str();

    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    if (!ReadPng(shot, width, height, pixels) || width != 640 || height != 480) return run;
    for (int32_t y = kBoxTop; y < kBoxBottom; ++y) {
        const auto row = pixels.begin() + y * width;
        run.box.insert(run.box.end(), row + kBoxLeft, row + kBoxRight);
    }
    return run;
}

class GpsReceiverLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("receiver");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        if (!HasFailure()) RemoveScratchFolder(folder);
    }
    std::string Link(const std::string& name)
    {
        const std::string link = folder + "/" + name;
        return ::symlink(kProgram.c_str(), link.c_str()) == 0 ? link : std::string();
    }

    std::string folder;
};

TEST_F(GpsReceiverLine, TheProgramsOwnNameShowsTheFixOnThePositionPage)
{
    const tRun run = RunWithGps(folder, Link("unitsim"), true);
    ASSERT_EQ(run.code, 0) << run.said;
    EXPECT_EQ(run.said.find("serial port"), std::string::npos) << run.said;
    ASSERT_FALSE(run.box.empty()) << folder;
    (void)ResourceManager();  // the firmware's colours for the pictures written
    // N 55 40.800', E 12 34.200': the capture's position.
    EXPECT_EQ(CompareGoldenPicture("app", "position_fix", kBoxRight - kBoxLeft, kBoxBottom - kBoxTop, run.box.data()),
              "")
        << folder;
}

// GGA gives the antenna's height above mean sea level: a receiver 2.0 m above
// the sea with a geoid separation of 40 m makes a new waypoint at the boat
// (WAYPOINT, "My Waypoints", "New", Create from the current position) with
// the altitude 6 ft on the Edit Waypoint page, where the separation taken
// off again showed -125 ft. The page's upper part against a reviewed golden.
TEST_F(GpsReceiverLine, ANewWaypointAtTheBoatTakesTheAltitudeAboveTheSea)
{
    {
        std::ofstream capture(folder + "/altitude.nmea");
        capture << "$GPRMC,120000.00,A,5047.400,N,00119.524,W,0.0,0.0,210626,,,A\n"
                   "$GPGGA,120000.00,5047.400,N,00119.524,W,1,08,0.9,2.0,M,40.0,M,,\n"
                   "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1\n";
    }
    tPtyPair pair;
    ASSERT_TRUE(pair.Start(folder + "/gps", folder + "/peer")) << "socat is needed";
    tGpsPlayerOptions options;
    options.rate = 2.0;
    const pid_t player = StartGpsPlayer(folder + "/peer", options, folder + "/altitude.nmea");
    ASSERT_GT(player, 0);
    // The safety notice, the map-data notice, "Position Acquired" and the
    // Time Settings page of the first fix close one by one.
    const std::string shot = folder + "/waypoint.png";
    const std::string keys = "fix; idle; press EXIT; idle; press EXIT; idle; press EXIT; idle; press EXIT; idle; "
                             "press WAYPOINT; idle; press RIGHT; press DOWN; press ENTER; idle; press ENTER; idle; "
                             "shot " + shot;
    const int code = RunProgram({Link("unitsim"), "--headless", "--data-dir", folder + "/data", "--serial",
                                 "1=" + folder + "/gps", "--keys", keys},
                                folder + "/said.txt");
    (void)::kill(player, SIGTERM);
    (void)WaitProgram(player, 5000);
    ASSERT_EQ(code, 0) << folder;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(shot, width, height, pixels)) << folder;
    ASSERT_EQ(width, 640);
    // The Edit Waypoint page's title, name, position and altitude.
    constexpr int32_t kLeft = 91, kTop = 75, kRight = 548, kBottom = 240;
    std::vector<uint8_t> page;
    for (int32_t y = kTop; y < kBottom; ++y) {
        const auto row = pixels.begin() + y * width;
        page.insert(page.end(), row + kLeft, row + kRight);
    }
    (void)ResourceManager();  // the firmware's colours for the pictures written
    EXPECT_EQ(CompareGoldenPicture("app", "new_waypoint_altitude", kRight - kLeft, kBottom - kTop, page.data()), "")
        << folder;
}

TEST_F(GpsReceiverLine, ANameWithoutAModelRowSaysTheLineStaysClosed)
{
    const tRun run = RunWithGps(folder, Link("OtherUnit"), false);
    ASSERT_EQ(run.code, 0) << run.said;
    EXPECT_NE(run.said.find("unitsim: serial port 1: '" + folder + "/gps' is not opened: the model 'OtherUnit' takes "
                            "its GPS from the NMEA 2000 bus and has no receiver line\n"),
              std::string::npos)
        << run.said;
    // No fix: the box is not the one of the fix.
    ASSERT_FALSE(run.box.empty()) << folder;
    std::vector<uint8_t> fix;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(ReadPng(UNITSIM_SOURCE_DIR "/tests/app/golden/position_fix.png", width, height, fix));
    EXPECT_NE(run.box, fix) << folder;
}

}  // namespace
