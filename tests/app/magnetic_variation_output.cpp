// The magnetic variation the unit sends: NMEA 0183 Output switched on for
// Communications Port 1 once, then several runs of a unit that has never had
// a fix, each with a GPS at Northwood Quay on the receiver's line: on the
// capture's own date (15 December 2026), and on dates years from the one the
// unit's clock starts with, which the clock takes from the first fix. Every
// RMC with a position carries the variation of its own date at its own
// position, as the World Magnetic Model 2025 gives it computed by the npm
// package magvar (tools/magnetic/magvar_oracle.js).
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "support/gps_player.h"
#include "support/nmea_output_on.h"
#include "support/oracle.h"
#include "support/program_run.h"
#include "support/task_harness.h"

namespace {

constexpr size_t kSentencesPerRun = 4;

// An RMC with a position, read back: its position and date for the oracle,
// its variation in degrees (east positive).
struct tSentRmc {
    std::string text;
    double latitude = 0.0;
    double longitude = 0.0;
    std::string date;  // YYYY-MM-DD
    double variation = 0.0;
};

std::vector<std::string> Fields(const std::string& sentence)
{
    std::vector<std::string> out;
    const size_t star = sentence.find('*');
    const std::string body = sentence.substr(0, star);
    size_t at = 0;
    for (size_t comma = body.find(','); ; comma = body.find(',', at)) {
        out.push_back(body.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return out;
}

double Degrees(const std::string& field, const std::string& hemisphere, size_t degreeDigits)
{
    if (field.size() <= degreeDigits) return std::nan("");
    const double d = std::atof(field.substr(0, degreeDigits).c_str()) + std::atof(field.substr(degreeDigits).c_str()) / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -d : d;
}

// The RMCs with a position (status A) in what a port carried.
std::vector<tSentRmc> PositionRmcs(const std::string& carried)
{
    std::vector<tSentRmc> out;
    for (size_t at = carried.find("$GPRMC,"); at != std::string::npos; at = carried.find("$GPRMC,", at + 1)) {
        const size_t end = carried.find('\n', at);
        if (end == std::string::npos) break;
        std::string line = carried.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> f = Fields(line);
        if (f.size() < 12 || f[2] != "A") continue;
        tSentRmc r;
        r.text = line;
        r.latitude = Degrees(f[3], f[4], 2);
        r.longitude = Degrees(f[5], f[6], 3);
        if (f[9].size() == 6) r.date = "20" + f[9].substr(4, 2) + "-" + f[9].substr(2, 2) + "-" + f[9].substr(0, 2);
        r.variation = f[10].empty() ? std::nan("") : (f[11] == "W" ? -1.0 : 1.0) * std::atof(f[10].c_str());
        out.push_back(r);
    }
    return out;
}

TEST(MagneticVariationOutput, EveryRmcOfAFreshUnitCarriesTheVariationOfItsDate)
{
    if (!ToolPresent("node")) ORACLE_MISSING() << "node is needed";
    const std::string folder = MakeScratchFolder("magvarout");
    ASSERT_FALSE(folder.empty());

    ASSERT_TRUE(SwitchNmeaOutputOn(folder, folder + "/settings")) << "socat is needed: " << folder;

    std::vector<tSentRmc> sent;
    // The universal time of the first fix (empty: the capture's own).
    const char* const starts[] = {"", "2025-03-01T12:00:00", "2029-06-30T12:00:00"};
    for (size_t run = 0; run < std::size(starts); ++run) {
        const std::string dir = folder + "/run" + std::to_string(run);
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && cp -r '" + folder + "/settings' '" + dir + "/data'").c_str()), 0);
        tPtyPair gps, port;
        ASSERT_TRUE(gps.Start(dir + "/gps", dir + "/gpspeer"));
        ASSERT_TRUE(port.Start(dir + "/port", dir + "/portpeer"));
        tGpsPlayerOptions options;
        options.start = starts[run];
        const pid_t player =
            StartGpsPlayer(dir + "/gpspeer", options, UNITSIM_SOURCE_DIR "/tests/app/data/northwood_quay.nmea");
        ASSERT_GT(player, 0);
        const pid_t reader = StartProgram({"/bin/cat", dir + "/portpeer"}, dir + "/out.txt");
        const pid_t unit = StartProgram({kProgram, "--headless", "--data-dir", dir + "/data", "--serial",
                                         "1=" + dir + "/gps", "--serial", "2=" + dir + "/port", "--keys",
                                         "fix; wait 600000"},
                                        dir + "/said.txt");
        ASSERT_GT(unit, 0);
        // The unit runs until the port has carried the RMCs with a position,
        // however slowly a busy machine runs it.
        const bool enough =
            WaitUntil([&] { return PositionRmcs(ReadWholeFile(dir + "/out.txt")).size() >= kSentencesPerRun; }, 180000);
        (void)::kill(unit, SIGTERM);
        (void)WaitProgram(unit, 60000);
        (void)::kill(player, SIGTERM);
        (void)WaitProgram(player, 5000);
        (void)::kill(reader, SIGTERM);
        (void)WaitProgram(reader, 5000);
        ASSERT_TRUE(enough) << "port 1 did not carry " << kSentencesPerRun << " RMCs with a position: " << dir;
        for (const tSentRmc& r : PositionRmcs(ReadWholeFile(dir + "/out.txt"))) sent.push_back(r);
    }

    std::string input;
    for (const tSentRmc& r : sent) {
        ASSERT_EQ(r.date.size(), 10u) << "an RMC with a position and no date: " << r.text;
        char line[96];
        std::snprintf(line, sizeof line, "%.7f %.7f %sT00:00:00Z\n", r.latitude, r.longitude, r.date.c_str());
        input += line;
    }
    const std::vector<double> oracle = MagvarDeclinations(input);
    if (oracle.size() != sent.size()) {
        ORACLE_MISSING() << "the magvar oracle gave no answer (scripts/install-deps installs it)";
    }
    for (size_t i = 0; i < sent.size(); ++i) {
        // Tenths of a degree sent; the model's date counted in 365-day years.
        EXPECT_NEAR(sent[i].variation, oracle[i], 0.07) << sent[i].text;
    }
    if (!HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
