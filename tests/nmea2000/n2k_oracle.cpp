// Bus traffic encoded by canboatjs (tools/n2k/make_frames.js, committed
// candump -L logs) is played to the unit, and what it hands to its
// application is compared with the payloads canboatjs encoded. The unit's
// own frames are captured as candump -L and decoded by canboatjs's analyzer
// where node and the installed oracle are present.
#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "n2k_bus_fixture.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "support/oracle.h"

// Feeds recorded CAN frames to a unit on a test bus and checks what comes out on either side. For
// the receive tests, Play() sends a log frame by frame, DispatchReceived() then hands over the
// finished messages, and ExpectSame() compares ReceivedA() with the list read by Expected(). The
// last test goes the other way: frames taken from the bus become a candump log, a child process
// turns it into JSON, and the text is searched for fields. Each test first steps the unit 60 times
// so that it holds an address before traffic starts.
extern char** environ;

using namespace n2ktest;

namespace {

std::string DataPath(const std::string& name)
{
    std::string path = UNITSIM_SOURCE_DIR;
    path.append("/tests/nmea2000/data/");
    path.append(name);
    return path;
}

// Blank lines are dropped, and a file that cannot be opened gives an empty vector, just like an
// empty file.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    // Two digits make one byte, so "14F001" gives 14, F0, 01. A single digit left at the end is
    // ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Plays a candump -L log from the probe, polling the unit after each frame.
void Play(tBus& bus, tUnit& unit, const std::string& log)
{
    for (const std::string& line : Lines(DataPath(log))) {
        const size_t hash = line.find('#');
        // The identifier lies between the last space before '#' and the '#' itself, so the
        // timestamp and interface name need no parsing.
        const size_t space = line.rfind(' ', hash);
        ASSERT_NE(hash, std::string::npos);
        const uint32_t id = static_cast<uint32_t>(std::stoul(line.substr(space + 1, hash - space - 1), nullptr, 16));
        bus.Send(id, FromHex(line.substr(hash + 1)));
        Steps(1, unit);
    }
}

std::vector<tReceived> Expected(const std::string& name)
{
    std::vector<tReceived> out;
    for (const std::string& line : Lines(DataPath(name))) {
        std::istringstream in(line);
        tReceived r;
        // Read as an int because extracting into a uint8_t would take one character, not a decimal
        // number.
        int source = 0;
        std::string hex;
        in >> r.pgn >> source >> hex;
        r.source = static_cast<uint8_t>(source);
        r.data = FromHex(hex);
        out.push_back(r);
    }
    return out;
}

void ExpectSame(const std::vector<tReceived>& got, const std::vector<tReceived>& want)
{
    // A fatal check: it returns before the loop, which would otherwise index past the end of the
    // shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].pgn, want[i].pgn);
        EXPECT_EQ(got[i].source, want[i].source);
        EXPECT_EQ(got[i].data, want[i].data);
    }
}

}  // namespace

TEST(N2kOracle, ClaimsRequestsAndProductInformation)
{
    tBus bus;
    tUnit unit(bus, 0);
    Steps(60, unit);
    ASSERT_EQ(unit.Address(), 5);
    // Discards the frames sent while claiming, so the count at the end covers only what the log
    // provoked.
    bus.Take();
    Play(bus, unit, "network.log");
    unit.Stack().DispatchReceived(&HandlerA);
    ExpectSame(ReceivedA(), Expected("network.expect"));
    // The request to the unit for its product information was answered.
    Steps(40, unit);
    EXPECT_EQ(FastPackets(bus.Take(), 0x1F014).size(), 1u);
}

TEST(N2kOracle, CommandedAddressByBam)
{
    tBus bus;
    tUnit unit(bus, 0);
    Steps(60, unit);
    Play(bus, unit, "commanded.log");
    unit.Stack().DispatchReceived(&HandlerA);
    ExpectSame(ReceivedA(), Expected("commanded.expect"));
    Steps(60, unit);
    EXPECT_EQ(unit.Address(), 20);
}

TEST(N2kOracle, RtsCtsAndBamTransfers)
{
    tBus bus;
    tUnit unit(bus, 0);
    Steps(60, unit);
    bus.Take();
    Play(bus, unit, "transfers.log");
    unit.Stack().DispatchReceived(&HandlerA);
    ExpectSame(ReceivedA(), Expected("transfers.expect"));
    // The RTS/CTS side: CTS windows of 2 and an End of Message for 109
    // bytes in 16 packets.
    int cts = 0;
    bool end = false;
    for (const tCanWireFrame& f : bus.Take()) {
        // The low byte of 0xEC2A is the destination, 42, so only connection management frames
        // addressed to that node count.
        if (PgnOf(f) != 0xEC2A) continue;
        cts += f.data[0] == 17 ? 1 : 0;
        // Byte 1 is the low byte of the message size and byte 3 the packet count: at 7 data bytes
        // per packet, 109 bytes need 16.
        if (f.data[0] == 19) end = f.data[1] == 109 && f.data[3] == 16;
    }
    // 16 packets in windows of 2 take 8 clearances.
    EXPECT_EQ(cts, 8);
    EXPECT_TRUE(end);
}

TEST(N2kOracle, UnitsOwnFramesDecodedByTheAnalyzer)
{
    const std::string analyzer = std::string(UNITSIM_SOURCE_DIR) + "/tools/n2k/node_modules/.bin/analyzerjs";
    if (access(analyzer.c_str(), X_OK) != 0) ORACLE_MISSING() << "canboatjs not installed (scripts/install-deps runs npm ci in tools/n2k)";
    tBus bus;
    tUnit unit(bus, 4242);
    Steps(60, unit);
    // Address 40 asks address 5 for PGN 0x1F014 (126996), sent low byte first. The destination is
    // fixed, so the unit must have claimed 5.
    bus.Send(0x18EA0500 | 40, {0x14, 0xF0, 0x01});
    unit.Stack().DispatchReceived(nullptr);
    Steps(40, unit);
    unit.Stack().SendIsoRequest(130834, 255, 6);
    Steps(5, unit);
    // The bus monitor's own depth and water speed, from feet and knots:
    // 10 ft below the transducer, offset 1.5 ft, 5 kn through the water.
    tN2kBusMonitor monitor(unit.Stack());
    tN2kBusMonitor::tHooks hooks;
    hooks.ownSonarValues = [] { return tN2kOwnSonarValues{true, 10.0, 1.5, true, 5.0}; };
    monitor.SetHooks(hooks);
    monitor.Start(tN2kDeviceList{});
    for (int i = 0; i < 201; ++i) monitor.Step();
    Steps(2, unit);

    char logPath[] = "/tmp/n2k_unit_XXXXXX";
    // mkstemp fills in the X's in place, so the array must be writable; the child later opens the
    // log by that name.
    const int fd = mkstemp(logPath);
    ASSERT_GE(fd, 0);
    std::string log;
    double t = 1.0;
    for (const tCanWireFrame& f : bus.Take()) {
        char line[96];
        int n = std::snprintf(line, sizeof line, "(%.6f) can0 %08X#", t += 0.01, f.id);
        // n tracks the end of the text, so each byte is appended as two digits.
        for (int i = 0; i < f.length; ++i) n += std::snprintf(line + n, sizeof line - n, "%02X", f.data[i]);
        log += std::string(line) + "\n";
    }
    ASSERT_EQ(write(fd, log.data(), log.size()), static_cast<ssize_t>(log.size()));
    close(fd);
    char outPath[] = "/tmp/n2k_json_XXXXXX";
    const int outFd = mkstemp(outPath);
    ASSERT_GE(outFd, 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, logPath, O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    std::string a0 = analyzer;
    std::string a1 = "--no-enums";
    // posix_spawn wants mutable argument strings and a closing null; a0 and a1 own the text and
    // must outlive the call.
    char* argv[] = {a0.data(), a1.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, analyzer.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    int status = 0;
    // pid is valid only if the spawn succeeded. Waiting first ensures the output is complete
    // before it is read.
    if (spawned == 0) waitpid(pid, &status, 0);
    unlink(logPath);
    std::ifstream in(outPath);
    std::stringstream json;
    json << in.rdbuf();
    // Both temporary files are gone before the outcome is judged, so a failed run leaves none
    // behind.
    unlink(outPath);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ORACLE_MISSING() << "node could not run the analyzer";
    const std::string text = json.str();

    // Product information, field by field.
    EXPECT_NE(text.find("\"pgn\":126996,\"prio\":6,\"src\":5,\"dst\":255"), std::string::npos) << text;
    EXPECT_NE(text.find("\"NMEA 2000 Version\":1.2"), std::string::npos);
    EXPECT_NE(text.find("\"Product Code\":1857"), std::string::npos);
    EXPECT_NE(text.find("\"Model ID\":\"unitsim\""), std::string::npos);
    EXPECT_NE(text.find("\"Software Version Code\":\"1.2.0\""), std::string::npos);
    EXPECT_NE(text.find("\"Model Version\":\"1.0.0\""), std::string::npos);
    // The number given to the unit's constructor, which also appears as the Unique Number in its
    // address claim.
    EXPECT_NE(text.find("\"Model Serial Code\":\"4242\""), std::string::npos);
    EXPECT_NE(text.find("\"Load Equivalency\":1"), std::string::npos);
    // The address claim: the unit's NAME fields.
    EXPECT_NE(text.find("\"Unique Number\":4242,\"Manufacturer Code\":1857,\"Device Instance Lower\":1,"
                        "\"Device Instance Upper\":1,\"Device Function\":205"),
              std::string::npos);
    EXPECT_NE(text.find("\"Device Class\":60,\"System Instance\":1,\"Industry Group\":4"), std::string::npos);
    // The ISO request.
    EXPECT_NE(text.find("\"pgn\":59904,\"prio\":6,\"src\":5,\"dst\":255"), std::string::npos);
    EXPECT_NE(text.find("\"PGN\":130834"), std::string::npos);
    // Depth and speed as the analyzer reads them (metres, metres per second).
    EXPECT_NE(text.find("\"pgn\":128267,\"prio\":3,\"src\":5"), std::string::npos);
    // 10 ft is 3.048 m and shows as 3.04, cut rather than rounded to centimetres; 1.5 ft is 0.4572
    // m.
    EXPECT_NE(text.find("\"fields\":{\"Depth\":3.04,\"Offset\":0.457}"), std::string::npos);
    EXPECT_NE(text.find("\"pgn\":128259,\"prio\":2,\"src\":5"), std::string::npos);
    // 5 kn is 2.572 m/s.
    EXPECT_NE(text.find("\"Speed Water Referenced\":2.57"), std::string::npos);
}
