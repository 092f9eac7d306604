// The set-up pages in the running unit: each opens from its menu item, a
// change made on it is what the page shows when it is opened again after the
// program has been restarted on the same data folder, and a baud rate chosen
// for a port is the rate of its pseudo-terminal (read back with stty).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "support/test_time.h"

namespace {

struct tRegion {
    int32_t left, top, right, bottom;  // right and bottom exclusive
};

// The boat mark in the middle of the screen blinks without a fix, also
// through the menus and pages over the map.
constexpr int32_t kBoatLeft = 300;

// Waits until the unit is idle, watching the part of r left of the boat mark.
std::string IdleBesideBoat(const tRegion& r)
{
    const int32_t right = std::min(r.right, kBoatLeft);
    return "idle " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(right - r.left) + " " +
           std::to_string(r.bottom - r.top) + "; ";
}

// The screen above the map's status bar, whose position blinks without a
// fix, and the status bar.
const tRegion kAboveStatusBar{0, 0, 640, 452};
const tRegion kStatusBar{0, 452, 520, 478};

// Closes the two start-up notices and opens the main menu.
const std::string kMainMenu = IdleBesideBoat(kAboveStatusBar) + "press EXIT; press EXIT; press MENU; press MENU; ";

std::string Downs(int32_t n)
{
    std::string keys;
    for (int32_t i = 0; i < n; ++i) keys += "press DOWN; ";
    return keys;
}

// Main-menu rows of the submenus.
const std::string kSystemSetup = Downs(9) + "press RIGHT; ";

struct tSetupCase {
    const char* name;
    std::string open;    // from the main menu to the page
    std::string reach;   // focus moves on the page to the setting
    std::string change;  // keys that change the setting
    tRegion page;        // where the page is drawn
};

const std::vector<tSetupCase>& Cases()
{
    static const std::vector<tSetupCase> cases = {
        // Contrast two steps down.
        {"Screen", "press ENTER; ", "", "press LEFT; press LEFT; ", {151, 103, 488, 376}},
        // Volume one step down.
        {"Sounds", Downs(1) + "press ENTER; ", "press DOWN; press DOWN; ", "press LEFT; ", {82, 103, 558, 376}},
        // Transparency one step up (16 % to 17 %, stored as 11).
        {"Transparency", Downs(2) + "press ENTER; ", "", "press UP; ", {0, 152, 79, 328}},
        // Port 1 from 4800 to 9600 baud.
        {"CommunicationPorts", kSystemSetup + Downs(2) + "press ENTER; ", "",
         "press ENTER; press DOWN; press ENTER; ", {26, 41, 614, 310}},
    };
    return cases;
}

class SetupPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("setup");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        if (!HasFailure()) RemoveScratchFolder(folder);
    }

    // Runs the unit on data with keys (extra arguments before --keys).
    int Run(const std::string& data, const std::string& keys, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv = {kProgram, "--headless", "--data-dir", data};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("--keys");
        argv.push_back(keys);
        return RunProgram(argv, folder + "/said.txt");
    }

    // The region's palette indexes of a screenshot; empty when unreadable.
    static std::vector<uint8_t> Cut(const std::string& shot, const tRegion& r)
    {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> cut;
        if (!ReadPng(shot, width, height, pixels) || width != 640 || height != 480) return cut;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) {
                // The pointer rests in the middle of the screen, drawn or not.
                const bool pointer = x >= 300 && x < 345 && y >= 225 && y < 265;
                cut.push_back(pointer ? 0 : pixels[static_cast<size_t>(y * width + x)]);
            }
        }
        return cut;
    }

    // "x,y" of the first pixel where a and b differ; "" when they agree.
    static std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const tRegion& r)
    {
        if (a.size() != b.size()) return "sizes differ";
        const int32_t w = r.right - r.left;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) {
                return std::to_string(r.left + static_cast<int32_t>(i) % w) + "," +
                       std::to_string(r.top + static_cast<int32_t>(i) / w);
            }
        }
        return "";
    }

    std::string folder;
};

}  // namespace

TEST_F(SetupPages, AChangeIsShownAgainAfterARestart)
{
    for (const tSetupCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string data = folder + "/" + c.name;
        const std::string fresh = folder + "/" + c.name + "-fresh";
        const std::string changed = folder + "/" + c.name + "-changed.png";
        const std::string again = folder + "/" + c.name + "-again.png";
        const std::string untouched = folder + "/" + c.name + "-untouched.png";
        // The page stores the change when it is left.
        const std::string shot = IdleBesideBoat(c.page) + "shot ";
        ASSERT_EQ(Run(data, kMainMenu + c.open + c.reach + c.change + shot + changed + "; press EXIT; " +
                                IdleBesideBoat(kAboveStatusBar)),
                  0);
        ASSERT_EQ(Run(data, kMainMenu + c.open + c.reach + shot + again), 0);
        ASSERT_EQ(Run(fresh, kMainMenu + c.open + c.reach + shot + untouched), 0);
        const std::vector<uint8_t> shown = Cut(changed, c.page);
        ASSERT_FALSE(shown.empty());
        const std::vector<uint8_t> shownAgain = Cut(again, c.page);
        EXPECT_EQ(FirstDifference(shown, shownAgain, c.page), "") << "the restarted unit shows another page: " << folder;
        EXPECT_FALSE(shown == Cut(untouched, c.page)) << "the change did not show on the page: " << folder;
    }
}

TEST_F(SetupPages, APrimaryGridOnAnotherDatumChangesTheDatumWithANoticeOnce)
{
    // GPS Setup, Coordinate System; in the first list British Grid (seven
    // rows below Degrees/Minutes) is chosen, then the page is left.
    const tRegion notice{20, 195, 620, 275};
    const std::string open = kMainMenu + Downs(8) + "press RIGHT; " + Downs(1) + "press ENTER; ";
    const std::string british = "press ENTER; " + Downs(7) + "press ENTER; ";
    const std::string leave = "press EXIT; " + IdleBesideBoat(notice) + "shot ";
    const std::string chosen = folder + "/chosen.png", again = folder + "/again.png", plain = folder + "/plain.png";
    ASSERT_EQ(Run(folder + "/data", open + british + leave + chosen), 0);
    ASSERT_EQ(Run(folder + "/data", open + leave + again), 0);
    ASSERT_EQ(Run(folder + "/fresh", open + leave + plain), 0);
    const std::vector<uint8_t> without = Cut(plain, notice);
    ASSERT_FALSE(without.empty());
    EXPECT_FALSE(Cut(chosen, notice) == without) << "no notice after choosing the grid: " << folder;
    EXPECT_EQ(FirstDifference(Cut(again, notice), without, notice), "") << "a notice when nothing changed: " << folder;
}

// An NMEA 0183 sentence with its checksum and line end.
std::string Sentence(const std::string& body)
{
    uint8_t check = 0;
    for (char c : body.substr(1)) check ^= static_cast<uint8_t>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", check);
    return body + tail;
}

TEST_F(SetupPages, ALanguageChosenRebuildsThePagesAndIsKept)
{
    // System Setup, Set Language: the row below English is French. The
    // position box then writes West in French, also after a restart.
    // Without a fix the box blinks its position, so a receiver standing
    // still at the unit's own position gives it one.
    std::ofstream(folder + "/still.nmea")
        << Sentence("$GPRMC,120000.00,A,3608.971,N,09550.579,W,0.0,0.0,150626,,,A")
        << Sentence("$GPGGA,120000.00,3608.971,N,09550.579,W,1,08,0.9,200.0,M,-25.0,M,,");
    int32_t runs = 0;
    auto runWithFix = [&](const std::string& data, const std::string& keys) {
        const std::string line = folder + "/gps" + std::to_string(++runs);
        tPtyPair gps;
        if (!gps.Start(line, line + "-peer")) {
            ADD_FAILURE() << "socat is needed for the receiver";
            return -1;
        }
        tGpsPlayerOptions options;
        const pid_t player = StartGpsPlayer(line + "-peer", options, folder + "/still.nmea");
        const int code = Run(data, keys, {"--serial", "1=" + line});
        (void)::kill(player, SIGTERM);
        (void)WaitProgram(player, 5000);
        return code;
    };
    // "Position Acquired" comes with the first fix and clears itself after
    // 5 s: the fixed wait lets it go, so that the two EXITs close the two
    // start-up notices.
    const std::string map = "fix; idle; wait 6000; idle; press EXIT; press EXIT; ";
    const std::string open = map + "press MENU; press MENU; " + kSystemSetup + Downs(7) + "press ENTER; ";
    const std::string shot = "idle; shot ";
    const std::string chosen = folder + "/chosen.png", again = folder + "/again.png", plain = folder + "/plain.png";
    ASSERT_EQ(runWithFix(folder + "/data", open + "press DOWN; press EXIT; " + shot + chosen), 0);
    ASSERT_EQ(runWithFix(folder + "/data", map + shot + again), 0);
    ASSERT_EQ(runWithFix(folder + "/fresh", map + shot + plain), 0);
    const std::vector<uint8_t> english = Cut(plain, kStatusBar);
    ASSERT_FALSE(english.empty());
    EXPECT_FALSE(Cut(chosen, kStatusBar) == english) << "the unit did not change its language: " << folder;
    EXPECT_EQ(FirstDifference(Cut(chosen, kStatusBar), Cut(again, kStatusBar), kStatusBar), "")
        << "the language was not kept: " << folder;
}

// Whether the process has ended (it stays to be waited for).
bool HasEnded(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The rate stty reads on the line; empty when stty could not be run.
std::string LineSpeed(const std::string& line)
{
    std::string out;
    FILE* pipe = ::popen(("stty -F '" + line + "' speed 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    (void)::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST_F(SetupPages, ABaudRateChosenForAPortIsTheRateOfItsLine)
{
    tPtyPair port1;
    ASSERT_TRUE(port1.Start(folder + "/port1", folder + "/peer1")) << "socat is needed for the serial lines";
    const tSetupCase& ports = Cases()[3];
    // "Communications Port 1" is the program's serial line 2; the unit opens
    // it once it has a role (NMEA 0183 output). The test reads the line's
    // rate every 250 ms while the unit runs, so the unit keeps each rate a
    // while with the line open: those waits are times for the reader.
    const std::string output = "press DOWN; press ENTER; press UP; " + IdleBesideBoat(ports.page) + "wait 1500; ";
    const pid_t unit = StartProgram({kProgram, "--headless", "--data-dir", folder + "/data", "--serial",
                                     "2=" + folder + "/port1", "--keys", kMainMenu + ports.open + output + ports.change +
                                     IdleBesideBoat(ports.page) + "wait 8000"},
                                    folder + "/said.txt");
    ASSERT_GT(unit, 0);
    std::vector<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledDeadlineMs(150000));
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string speed = LineSpeed(folder + "/port1");
        if (seen.empty() || seen.back() != speed) seen.push_back(speed);
        if (speed == "9600" || HasEnded(unit)) break;
        ::usleep(250000);
    }
    // The unit's default deadline (WaitProgram with one argument is
    // gps_player.h's, which has none).
    EXPECT_EQ(WaitProgram(unit, 150000), 0) << ReadWholeFile(folder + "/said.txt");
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "4800"), seen.end()) << "the port's rate before the choice";
    EXPECT_EQ(seen.back(), "9600");
}
