// NMEA 0183 output on a real line: NMEA 0183 Output switched on for
// Communications Port 1 on the Communication Ports page and, on Configure
// NMEA, every sentence but "RMC and RMB" switched off. In the next run, with
// a GPS on the built-in receiver's line, port 1's pseudo-terminal carries
// RMC and RMB only, each read by pynmea2 with its checksum and by gpsd's
// decoder at the GPS's position, and port 2's line carries nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "support/gps_player.h"
#include "support/oracle.h"
#include "support/program_run.h"
#include "support/task_harness.h"

namespace {

// The number after the last "key": in gpsdecode's JSON (NaN when absent).
double JsonNumber(const std::string& json, const std::string& key)
{
    const auto at = json.rfind("\"" + key + "\":");
    if (at == std::string::npos) return std::nan("");
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// Waits until the file has not grown for 300 ms (at most 10 s).
void WaitUntilFileSettles(const std::string& path)
{
    std::streamoff last = -1;
    int still = 0;
    for (int i = 0; i < 100 && still < 3; ++i) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        still = size == last ? still + 1 : 0;
        last = size;
        ::usleep(100000);
    }
}

TEST(NmeaOutputPort, OnlyTheChosenSentencesLeaveOnTheChosenPort)
{
    if (std::system("/usr/bin/python3 -c 'import pynmea2' 2>/dev/null") != 0) {
        ORACLE_MISSING() << "python3-nmea2 is needed";
    }
    if (!ToolPresent("gpsdecode")) ORACLE_MISSING() << "gpsd-clients is needed";
    const std::string folder = MakeScratchFolder("nmeaout");
    ASSERT_FALSE(folder.empty());
    tPtyPair gps, port1, port2;
    ASSERT_TRUE(gps.Start(folder + "/gps", folder + "/gpspeer")) << "socat is needed";
    ASSERT_TRUE(port1.Start(folder + "/port1", folder + "/peer1"));
    ASSERT_TRUE(port2.Start(folder + "/port2", folder + "/peer2"));
    // The first run has no receiver line: a silent receiver would raise an
    // alarm over the menus.
    const std::vector<std::string> lines = {"--serial", "2=" + folder + "/port1", "--serial", "3=" + folder + "/port2"};

    // Main menu, System Setup, Communications Port: port 1's NMEA 0183
    // Output on, then Configure NMEA (right of GPS Input). There every box
    // but "RMC and RMB" (below GLL) is switched off, walking GLL, APB, DBT,
    // DPT, MTW, VHW, VLW, GSA and GSV, GGA.
    const std::string toggle = "press ENTER; ";
    const std::string keys = "idle; press EXIT; press EXIT; idle; press MENU; press MENU; idle; " + Presses("DOWN", 9) +
                             "press RIGHT; idle; " + Presses("DOWN", 2) + "press ENTER; idle; press DOWN; " + toggle +
                             Presses("DOWN", 2) + "press RIGHT; press ENTER; idle; " + toggle + Presses("DOWN", 2) +
                             toggle + "press DOWN; " + toggle + "press DOWN; " + toggle + "press DOWN; " + toggle +
                             "press RIGHT; " + toggle + "press UP; " + toggle + "press UP; " + toggle + "press UP; " +
                             toggle + "press EXIT; press EXIT; idle";
    std::vector<std::string> first = {kProgram, "--headless", "--data-dir", folder};
    first.insert(first.end(), lines.begin(), lines.end());
    first.insert(first.end(), {"--keys", keys});
    // What the first run sends is read away, so that the lines hold only
    // the second run's sentences.
    const pid_t drain1 = StartProgram({"/bin/cat", folder + "/peer1"}, folder + "/first1.txt");
    const pid_t drain2 = StartProgram({"/bin/cat", folder + "/peer2"}, folder + "/first2.txt");
    const int firstCode = RunProgram(first, folder + "/first.txt");
    ::usleep(300000);
    (void)::kill(drain1, SIGTERM);
    (void)::kill(drain2, SIGTERM);
    (void)WaitProgram(drain1, 5000);
    (void)WaitProgram(drain2, 5000);
    ASSERT_EQ(firstCode, 0);

    // The second run: the GPS plays, both ports are read from the start.
    tGpsPlayerOptions options;
    options.rate = 2.0;
    const pid_t player = StartGpsPlayer(folder + "/gpspeer", options);
    ASSERT_GT(player, 0);
    const pid_t read1 = StartProgram({"/bin/cat", folder + "/peer1"}, folder + "/out1.txt");
    const pid_t read2 = StartProgram({"/bin/cat", folder + "/peer2"}, folder + "/out2.txt");
    std::vector<std::string> second = {kProgram, "--headless", "--data-dir", folder};
    second.insert(second.end(), lines.begin(), lines.end());
    second.insert(second.end(), {"--serial", "1=" + folder + "/gps"});
    // Once the unit has its fix, sentences with the position (they go out
    // once a second): the unit runs until port 1 has carried three RMCs with
    // a position, however slowly a busy machine runs it, and is then ended.
    second.insert(second.end(), {"--keys", "fix; wait 600000"});
    const pid_t unit = StartProgram(second, folder + "/second.txt");
    ASSERT_GT(unit, 0);
    const bool enough = WaitUntil(
        [&] {
            const std::string out = ReadWholeFile(folder + "/out1.txt");
            size_t positions = 0;
            for (size_t at = out.find("$GPRMC,"); at != std::string::npos; at = out.find("$GPRMC,", at + 1)) {
                const size_t end = out.find('\n', at);
                if (end != std::string::npos && out.substr(at, end - at).find(",A,") != std::string::npos) ++positions;
            }
            return positions >= 3;
        },
        120000);
    (void)::kill(unit, SIGTERM);
    const int code = WaitProgram(unit, 60000);
    (void)::kill(player, SIGTERM);
    (void)WaitProgram(player, 5000);
    EXPECT_TRUE(enough) << "port 1 did not carry three RMCs with a position: " << folder;
    // The readers read until the unit has ended and neither line has
    // anything more.
    for (const char* out : {"/out1.txt", "/out2.txt"}) WaitUntilFileSettles(folder + out);
    for (const pid_t reader : {read1, read2}) {
        (void)::kill(reader, SIGTERM);
        (void)WaitProgram(reader, 5000);
    }
    ASSERT_EQ(code, 0);

    const std::string out1 = ReadWholeFile(folder + "/out1.txt");
    EXPECT_TRUE(ReadWholeFile(folder + "/out2.txt").empty()) << "port 2 carries sentences";
    ASSERT_FALSE(out1.empty()) << "nothing on port 1: " << folder;
    {
        std::ofstream script(folder + "/types.py");
        script << "import sys, pynmea2\n"
                  "types = set()\n"
                  "for line in open(sys.argv[1], errors='replace'):\n"
                  "    line = line.strip()\n"
                  "    if line:\n"
                  "        types.add(pynmea2.parse(line, check=True).sentence_type)\n"
                  "print(' '.join(sorted(types)))\n";
    }
    const std::string types =
        RunWithInput("/usr/bin/python3 " + folder + "/types.py " + folder + "/out1.txt 2>&1", "");
    EXPECT_EQ(types, "RMB RMC\n") << folder;
    // gpsd's decoder finds the GPS's position (50 15 N, 4 45 W) in the RMC.
    const std::string json = RunWithInput("gpsdecode -j", out1);
    EXPECT_NEAR(JsonNumber(json, "lat"), 50.25, 0.05) << json;
    EXPECT_NEAR(JsonNumber(json, "lon"), -4.75, 0.05) << json;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
