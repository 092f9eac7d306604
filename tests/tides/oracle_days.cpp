// Days of real stations against the independent oracle: the map-library tide
// sections written by tools/tides/make_tide_fixtures.py from the xtide-data
// harmonics, and the values tests/tides/harmonic_oracle.py (numpy: plain
// per-minute harmonic sums, minute scans, its own corrections) committed to
// fixtures/oracle_expected.txt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "support/tide_fixture.h"

namespace {

// Compares predicted tide and current days with oracle values read from a text file. The fixture
// loads two station libraries and groups the oracle lines by family, library, station, date and z.
// Each test walks the groups of its own family, runs the predictor for that key and compares
// events and samples within fixed tolerances. Tide events are matched by position, current events
// by searching for a partner.
struct tOracleLine {
    char what = 0;  // E event, S sample, M speed maximum, m speed minimum
    int32_t kind = 0;
    int64_t time = 0;
    double value = 0.0;
    // Read only for tide events; a nonzero value widens the time tolerance from 60 to 120 seconds.
    int32_t flat = 0;
};

// (family, library, station, date, z) -> oracle lines.
using tKey = std::tuple<char, std::string, int32_t, std::string, int32_t>;

// Lines keep their file order within a group, and the tests rely on it when they compare by index.
// A file that can't be opened gives an empty map, which SetUp rejects.
std::map<tKey, std::vector<tOracleLine>> LoadOracle()
{
    std::map<tKey, std::vector<tOracleLine>> groups;
    std::ifstream in(kTideFixtures + "oracle_expected.txt");
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream s(text);
        char family = 0;
        std::string lib, day;
        int32_t station = 0, z = 0;
        tOracleLine line;
        s >> family >> lib >> station >> day >> z >> line.what;
        if (line.what == 'E') {
            s >> line.kind >> line.time >> line.value;
            if (family == 'T') s >> line.flat;
        } else {
            s >> line.time >> line.value;
        }
        groups[{family, lib, station, day, z}].push_back(line);
    }
    return groups;
}

// Reads fixed positions, so the text must be zero-padded: "2024-03-09" gives 2024, 3 and 9.
// std::stoi throws if a field doesn't start with a number.
tDateTime ParseDay(const std::string& day)
{
    tDateTime d;
    d.year = static_cast<int16_t>(std::stoi(day.substr(0, 4)));
    d.month = static_cast<int16_t>(std::stoi(day.substr(5, 2)));
    d.day = static_cast<int16_t>(std::stoi(day.substr(8, 2)));
    return d;
}

class OracleDays : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // half-loaded fixture.
        ASSERT_TRUE(mUtc.Load(kTideFixtures + "tide_section_utc.bin"));
        ASSERT_TRUE(mPacific.Load(kTideFixtures + "tide_section_utc-8.bin"));
        mOracle = LoadOracle();
        ASSERT_FALSE(mOracle.empty()) << "run tests/tides/harmonic_oracle.py";
    }
    // Any label other than "utc" selects the Pacific library.
    const tTideSectionFixture& Lib(const std::string& label) const { return label == "utc" ? mUtc : mPacific; }

    tTideSectionFixture mUtc;
    tTideSectionFixture mPacific;
    std::map<tKey, std::vector<tOracleLine>> mOracle;
};

TEST_F(OracleDays, TideDaysMatchTheOracle)
{
    int32_t days = 0;
    for (const auto& [key, lines] : mOracle) {
        const auto& [family, lib, station, dayText, z] = key;
        if (family != 'T') continue;
        SCOPED_TRACE(lib + " tide station " + std::to_string(station) + " " + dayText + " z " + std::to_string(z));
        const tDateTime day = ParseDay(dayText);
        tHarmonicPredictor context;
        ASSERT_TRUE(Lib(lib).Predictor(day.year, context));
        tTideStationInfo info;
        tTideHarmonics harmonics;
        ASSERT_TRUE(Lib(lib).TideStation(station, info, harmonics));
        const tTideDayResult result = context.TideStationDay(info, harmonics, day, z, 332);
        std::vector<tOracleLine> events, samples;
        for (const tOracleLine& l : lines) (l.what == 'E' ? events : samples).push_back(l);
        // Must be fatal: the loop below uses the oracle's index on the unit's events.
        ASSERT_EQ(result.events.size(), events.size());
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(result.events[i].kind, events[i].kind) << "event " << i;
            // An event 90 seconds off passes if the oracle marks it flat and fails otherwise.
            EXPECT_LE(std::llabs(result.events[i].time - events[i].time), events[i].flat ? 120 : 60) << "event " << i;
            EXPECT_NEAR(result.events[i].height, events[i].value, 0.01) << "event " << i;
        }
        ASSERT_EQ(result.samples.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(result.samples[i].time, samples[i].time) << "sample " << i;
            EXPECT_NEAR(result.samples[i].height, samples[i].value, 0.01) << "sample " << i;
        }
        ++days;
    }
    // A non-empty oracle may still hold no tide group, and the loop would then have checked
    // nothing.
    EXPECT_GT(days, 0);
}

TEST_F(OracleDays, CurrentDaysMatchTheOracle)
{
    int32_t days = 0;
    for (const auto& [key, lines] : mOracle) {
        const auto& [family, lib, station, dayText, z] = key;
        if (family != 'C') continue;
        SCOPED_TRACE(lib + " current station " + std::to_string(station) + " " + dayText + " z " + std::to_string(z));
        const tDateTime day = ParseDay(dayText);
        tHarmonicPredictor context;
        ASSERT_TRUE(Lib(lib).Predictor(day.year, context));
        tCurrentStationInfo info;
        tCurrentHarmonics harmonics;
        ASSERT_TRUE(Lib(lib).CurrentStation(station, info, harmonics));
        const tCurrentDayLists result = context.BuildCurrentDay(info, harmonics, day, z, 332);
        const bool rotary = harmonics.kind != 0;
        const int64_t slack = rotary ? 120 : 60;
        const int64_t d0 = DayStartSeconds(day);
        // A reference station's list is checked over one day, any other station's over two.
        const int64_t span = info.reference ? 86400 : 2 * 86400;
        std::vector<tOracleLine> samples;
        // Every event of the unit is one the oracle finds.
        for (const tCurrentEvent& e : result.events) {
            bool found = false;
            for (const tOracleLine& l : lines) {
                if (l.what == 'S') continue;
                const bool maximum = e.kind == kCurrentMaxFlood || e.kind == kCurrentMaxEbb;
                // Rotary groups match on maximum or minimum alone, so the event kind isn't
                // compared; otherwise the exact kind must agree.
                const bool sameKind = rotary ? (l.what == (maximum ? 'M' : 'm')) : (l.what == 'E' && l.kind == e.kind);
                if (!sameKind || std::llabs(l.time - e.time) > slack) continue;
                // Only maxima have their speed checked, and the unit's sign is dropped: -1.50
                // matches an oracle value of 1.49.
                if (maximum && std::fabs(std::fabs(e.speed) - l.value) > 0.02) continue;
                found = true;
            }
            EXPECT_TRUE(found) << "unit event kind " << e.kind << " at " << e.time - d0 << " s, speed " << e.speed;
        }
        // Every slack water of the oracle inside the day (away from its edges) is found.
        for (const tOracleLine& l : lines) {
            // Samples are gathered here, before the skips below, so rotary groups get theirs too.
            if (l.what == 'S') {
                samples.push_back(l);
                continue;
            }
            if (rotary || (l.kind != kCurrentSlackBeforeFlood && l.kind != kCurrentSlackBeforeEbb)) continue;
            // An event near the edge could fall on the other side of it in the unit's result. For
            // a one-day span, slacks from 120 to 86220 seconds after the day's start are required.
            if (l.time < d0 + 120 || l.time > d0 + span - 180) continue;
            bool found = false;
            for (const tCurrentEvent& e : result.events) found |= e.kind == l.kind && std::llabs(l.time - e.time) <= slack;
            EXPECT_TRUE(found) << "oracle slack kind " << l.kind << " at " << l.time - d0 << " s";
        }
        ASSERT_EQ(result.samples.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(result.samples[i].time, samples[i].time) << "sample " << i;
            // Rotary speeds are compared by size only, so -0.8 and 0.8 agree; for other stations
            // the sign must match within the tolerance.
            const double expected = rotary ? std::fabs(samples[i].value) : samples[i].value;
            const double got = rotary ? std::fabs(result.samples[i].speed) : result.samples[i].speed;
            EXPECT_NEAR(got, expected, 0.02) << "sample " << i;
        }
        ++days;
    }
    EXPECT_GT(days, 0);
}

}  // namespace
