// The unit's program on a SocketCAN vcan0 interface with can-utils as the
// other nodes: candump -L captures the bus, cansend and canplayer (playing
// the canboatjs logs) send to it, and unitsim --can vcan0 is the unit. Runs
// only where vcan0 exists (it is skipped with the reason elsewhere); there a
// missing can-utils or program is a missing oracle.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/oracle.h"
#include "support/test_time.h"

extern char** environ;

namespace {

// The full path of a program on PATH, or empty.
std::string OnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string full = dir + "/" + name;
        if (access(full.c_str(), X_OK) == 0) return full;
    }
    return {};
}

// Starts argv with stdout to outPath (or /dev/null); 0 when it could not.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath = "/dev/null")
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    std::vector<std::string> copy = argv;
    for (std::string& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, copy[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : 0;
}

int Wait(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Waits until the capture holds what at least times times; false when the
// deadline (grown with the build and the machine) passed first.
bool CaptureHolds(const std::string& capture, const std::string& what, size_t times, int64_t deadlineMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledDeadlineMs(deadlineMs));
    while (Count(ReadAll(capture), what) < times) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        usleep(20000);
    }
    return true;
}

// Whether candump listens: a frame sent (again, until it shows) reaches the
// capture. Sent before the unit runs, so no node takes it.
bool CaptureListens(const std::string& cansend, const std::string& capture)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledDeadlineMs(30000));
    do {
        if (Wait(Spawn({cansend, "vcan0", "18FF00FE#0102"})) != 0) return false;
        if (CaptureHolds(capture, "18FF00FE#0102", 1, 200)) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Why this host cannot give the vcan run its interface, or empty when it can.
std::string NoVcan()
{
    struct stat st{};
    if (stat("/sys/class/net/vcan0", &st) != 0) {
        return "no vcan0 interface (needs SocketCAN with the vcan module: ip link add dev vcan0 type vcan; "
               "ip link set up vcan0)";
    }
    return {};
}

// Which of the programs the run needs is missing, or empty when none is.
std::string WhyNot(std::string& candump, std::string& cansend, std::string& canplayer, std::string& program)
{
    candump = OnPath("candump");
    cansend = OnPath("cansend");
    canplayer = OnPath("canplayer");
    if (candump.empty() || cansend.empty() || canplayer.empty()) {
        return "can-utils not installed (scripts/install-deps installs it)";
    }
    program = std::string(UNITSIM_BINARY_DIR) + "/src/app/unitsim";
    if (access(program.c_str(), X_OK) != 0) return "unitsim not built (" + program + ")";
    return {};
}

std::string DataPath(const std::string& name)
{
    std::string path = UNITSIM_SOURCE_DIR "/tests/nmea2000/data/";
    return path += name;
}

}  // namespace

TEST(N2kVcan, UnitsimOnVcan0WithCanUtils)
{
    std::string candump, cansend, canplayer, program;
    if (const std::string why = NoVcan(); !why.empty()) GTEST_SKIP() << why;
    const std::string why = WhyNot(candump, cansend, canplayer, program);
    if (!why.empty()) ORACLE_MISSING() << why;

    char folder[] = "/tmp/n2k_vcan_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string capture = std::string(folder) + "/capture.log";
    const pid_t dump = Spawn({candump, "-L", "vcan0"}, capture);
    ASSERT_GT(dump, 0);
    EXPECT_TRUE(CaptureListens(cansend, capture)) << "candump does not capture vcan0";
    // The unit runs until the cases are done; then it is told to end.
    const pid_t unit = Spawn({program, "--headless", "--data-dir", folder, "--can", "vcan0"});
    ASSERT_GT(unit, 0);

    // The unit's NAME with serial 0, as its claim carries it.
    const std::string name = "000020E809CD78C1";
    struct tCase {
        const char* what;
        std::vector<std::string> send;  // cansend frames
        const char* log;                // or a canboatjs log for canplayer
        std::string expect;             // a frame the capture must hold
        size_t times;                   // at least this often
    };
    const tCase cases[] = {
        {"start-up claim from address 5", {}, nullptr, "18EEFF05#" + name, 1},
        {"ISO request for the claim: claimed again", {"18EAFF28#00EE00"}, nullptr, "18EEFF05#" + name, 2},
        {"ISO request for product information to the unit", {"18EA0528#14F001"}, nullptr, "19F01405#", 1},
        {"the network log: claims and requests of two nodes", {}, "network.log", "18EEFF05#" + name, 3},
        {"RTS/CTS transfer to the unit: clear to send", {}, "transfers.log", "18EC2A05#11", 1},
        {"commanded address 20 by BAM", {}, "commanded.log", "18EEFF14#" + name, 1},
    };
    for (const tCase& c : cases) {
        for (const std::string& frame : c.send) EXPECT_EQ(Wait(Spawn({cansend, "vcan0", frame})), 0) << c.what;
        if (c.log != nullptr) {
            EXPECT_EQ(Wait(Spawn({canplayer, "-I", DataPath(c.log), "vcan0=can0"})), 0) << c.what;
        }
        // The unit has answered (or started, for the first case).
        EXPECT_TRUE(CaptureHolds(capture, c.expect, c.times)) << c.what;
    }
    kill(unit, SIGTERM);
    EXPECT_EQ(Wait(unit), 0);
    kill(dump, SIGINT);
    Wait(dump);
    const std::string text = ReadAll(capture);
    for (const tCase& c : cases) {
        EXPECT_GE(Count(text, c.expect), c.times) << c.what << "\n" << text;
    }
    Wait(Spawn({"/bin/rm", "-rf", folder}));
}
