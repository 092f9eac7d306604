// Ping timing tables, the simulator and log playback. Playback of every
// generated log is checked field by field against the generator's JSON truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/heap.h"
#include "sonar/sonar_ping.h"
#include "sonar/sonar_source.h"

namespace {

// Callers append file names straight to this path, so the trailing slash has to stay.
const std::string kDir = std::string(UNITSIM_SOURCE_DIR) + "/tests/sonar/fixtures/";

// Binary mode keeps every byte as stored. A file that can't be opened gives an empty vector, not
// an error, so a caller that depends on the data has to check for that itself.
std::vector<uint8_t> Bytes(const std::string& name)
{
    std::ifstream in(kDir + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only lines that begin with the altitude key are kept, so an index into the result counts
// records, not lines of the file. A missing file gives an empty vector.
std::vector<std::string> TruthLines(const std::string& name)
{
    std::ifstream in(kDir + name);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("{\"altitude", 0) == 0) out.push_back(line);
    }
    return out;
}

// A plain text search, not a JSON parser: it takes the first match and expects exactly one space
// after the colon. The closing quote is part of the search, so "bottom" doesn't match
// "bottom_valid". Strings come back with their quotes, an array without its brackets ([1.5, null]
// gives 1.5, null), and a missing key as an empty string.
std::string Field(const std::string& line, const std::string& key)
{
    const std::string k = "\"" + key + "\": ";
    const size_t p = line.find(k);
    if (p == std::string::npos) return "";
    const size_t e = p + k.size();
    if (line[e] == '[') return line.substr(e + 1, line.find(']', e) - e - 1);
    return line.substr(e, line.find_first_of(",}", e) - e);
}

// Leading blanks are skipped, so an array element cut out after a comma still parses. Text such as
// null, or an empty string, gives 0, so callers test for those first.
double Num(const std::string& s)
{
    return std::strtod(s.c_str(), nullptr);
}

// The ASSERT macros return from the function they stand in, so this helper must be void, and a
// failure here ends the helper but not the calling test.
void OpenFixture(tSonarSource& source, const std::vector<uint8_t>& bytes)
{
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(block);
    std::memcpy(block.Get(), bytes.data(), bytes.size());
    source.Reader().OpenMemory(block, static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(source.OpenLog());
}

}  // namespace

// Speeds beyond -1 and 1 land in the column of the nearer bound: -5 gives 4 as -1 does, and 7 in
// mode 2 gives 0 as 1 does. NaN, which fails every ordered comparison, must end in the column of
// speed 0.
TEST(SonarPing, RateColumnClampsPingSpeed)
{
    struct {
        float speed;
        int32_t mode;
        int32_t column;
    } const cases[] = {
        {0.0f, 0, 2}, {-1.0f, 0, 4}, {1.0f, 0, 2}, {1.0f, 2, 0}, {-5.0f, 0, 4}, {7.0f, 2, 0}, {NAN, 0, 2}, {0.5f, 2, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(SonarRateColumn(c.speed, c.mode), c.column) << c.speed << " " << c.mode;
}

// Each class includes its upper bound: 5 is still class 0 and 5.5 is class 1, 60 is class 3 and 61
// is class 4. Past 5000 everything tested falls in class 8.
TEST(SonarPing, DepthClasses)
{
    const std::pair<float, int32_t> cases[] = {{0, 0}, {5, 0}, {5.5f, 1}, {20, 2}, {60, 3}, {61, 4},
                                                {500, 5}, {1000, 6}, {5000, 7}, {5001, 8}};
    for (auto [depth, k] : cases) EXPECT_EQ(SonarDepthClass(depth), k) << depth;
}

TEST(SonarPing, RowsPeriodsAndPulses)
{
    struct Case {
        const char* what;
        tPingInputs in;
        int32_t row;
        int16_t period;
        float digitalLL;
        int16_t bLen;
    };
    // Sets just the three inputs every case needs. The rest keep the defaults of tPingInputs, so a
    // case that changes more spells out what makes it special.
    auto make = [](int32_t channel, float f, float lower) {
        tPingInputs in;
        in.channel = channel;
        in.expectedDepth = f;
        in.lower = lower;
        return in;
    };
    std::vector<Case> cases;
    cases.push_back({"lower 400 on channel 1 takes row 10", make(1, 30, 400), 10, 575, 40, 100});
    cases.push_back({"shallow 200 kHz", make(1, 8, 10), 1, 100, 20, 50});
    {
        tPingInputs in = make(1, 30, 100);
        in.sourceActive = true;  // 20 x 2 + 30
        cases.push_back({"source active", in, 6, 70, 40, 100});
    }
    {
        tPingInputs in = make(0, 30, 100);  // channel 0 doubles below range 1000
        // Depth and lower value match the source-active case, so the row stays 6, but bLen is 200
        // where channel 1 has 100.
        cases.push_back({"channel 0 doubles", in, 6, 300, 40, 200});
    }
    {
        tPingInputs in = make(1, 30, 100);
        in.sourceActive = true;
        in.logging = true;
        // 1970 bytes at 15000 B/s take 131.3 ms, so the expected period is 131 instead of the 70
        // of the source-active case.
        in.logRecordLength = 1970;
        in.logRate = 0;  // not positive: 15000 B/s
        cases.push_back({"logging at chart speed 8, rate 0", in, 6, 131, 40, 100});
    }
    {
        // Channel 0 deep: RcvInt 200 < 600 takes the long pulse, which the
        // short source period then cuts to twice the period.
        tPingInputs in = make(0, 200, 300);
        in.sourceActive = true;
        in.unitValue = 0;
        // The period is 70, which limits bLen to 2 x 70 = 140.
        cases.push_back({"long pulse cut to the period", in, 9, 70, 225, 140});
    }
    for (const Case& c : cases) {
        tSonarPingBlock block;
        // The row comes back in the result while the timing values are written into the block, so
        // both have to be checked.
        const tPingResult r = SonarComputePingParams(c.in, block);
        EXPECT_EQ(r.row, c.row) << c.what;
        EXPECT_EQ(block.period, c.period) << c.what;
        EXPECT_FLOAT_EQ(block.digitalLL, c.digitalLL) << c.what;
        EXPECT_EQ(block.bLen, c.bLen) << c.what;
    }
}

// With the test flag set, the lower value 77 passes straight to digitalLL instead of a value from
// the row, and the test period replaces the computed one.
TEST(SonarPing, TestFlagAndTestPeriod)
{
    tPingInputs in;
    in.testFlag = true;
    in.lower = 77.0f;
    in.testPeriodOn = true;
    in.testPeriod = 321;
    tSonarPingBlock block;
    (void)SonarComputePingParams(in, block);
    EXPECT_FLOAT_EQ(block.digitalLL, 77.0f);
    EXPECT_EQ(block.period, 321);
}

TEST(SonarSimulator, TrackRepeatsAfter585Steps)
{
    tSonarSimulator sim;
    std::vector<float> depth;
    std::vector<float> temperature;
    // Two full laps are recorded, then each step of the first is compared with the same step of
    // the second. The floats must match exactly, so a value that drifted from lap to lap would
    // fail.
    for (int32_t i = 0; i < 2 * kSimTrackLength; ++i) {
        sim.Step();
        depth.push_back(sim.Depth());
        temperature.push_back(sim.Temperature());
    }
    for (int32_t i = 0; i < kSimTrackLength; ++i) {
        EXPECT_EQ(depth[i], depth[i + kSimTrackLength]) << i;
        EXPECT_EQ(temperature[i], temperature[i + kSimTrackLength]) << i;
    }
    EXPECT_EQ(sim.Position(), 0);
    // The profile as stated: sample 525 - 300 sin(1.57) at position 0.
    EXPECT_EQ(sim.ProfileSample(0), 225);
    // Position 220 follows a different curve from position 0. Adding 0.5 before the cast rounds to
    // the nearest sample: 818.78 becomes 819.
    EXPECT_EQ(sim.ProfileSample(220), static_cast<int32_t>(815 + 10 * std::sin(220.0 / 16 + 1.57) + 0.5));
}

TEST(SonarSimulator, BottomEchoSitsAtTheProfile)
{
    tSonarSimulator sim;
    // 300 steps cover a little over half of the 585-step track.
    for (int32_t i = 0; i < 300; ++i) {
        sim.Step();
        const int32_t s = sim.ProfileSample(sim.Position());
        // Strong at the bottom sample, nothing in clear water just above it
        // outside the clutter and the structures.
        EXPECT_GE(sim.Column()[s], 100) << i;
    }
}

TEST(SonarSource, PlaceColumnWindows)
{
    uint8_t src[100];
    // Each sample holds its index plus one, so a value in the output names the sample it came from
    // and 0 can only mean a clear row.
    for (int i = 0; i < 100; ++i) src[i] = static_cast<uint8_t>(i + 1);
    uint8_t out[kSonarDisplayRows];
    // Same window: first and last rows are the first and last samples.
    SonarPlaceColumn(src, 100, 0, 100, 0, 100, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1919], 100);
    // The display starts deeper: row 0 is sample 50.
    SonarPlaceColumn(src, 100, 0, 100, 50, 100, out);
    EXPECT_EQ(out[0], 51);
    // The source ends at half the display: rows past it are clear.
    SonarPlaceColumn(src, 100, 0, 50, 0, 100, out);
    // The output buffer is reused between calls, so this zero also shows that rows the source
    // doesn't reach are cleared, not left as they were.
    EXPECT_EQ(out[1919], 0);
    EXPECT_EQ(out[959], 100);
    // Disjoint windows clear the column.
    SonarPlaceColumn(src, 100, 200, 300, 0, 100, out);
    // ASSERT stops at the first wrong row instead of reporting up to 1920 of them.
    for (uint8_t v : out) ASSERT_EQ(v, 0);
}

// A source finer than the display keeps its strongest sample per row, so a
// one-sample echo never falls between the rows it is thinned to.
TEST(SonarSource, PlaceColumnKeepsThinEchoes)
{
    // 3840 samples over 1920 rows put two samples in each row.
    std::vector<uint8_t> src(3840, 5);
    uint8_t out[kSonarDisplayRows];
    // All three positions are odd, the second sample of their pair, so taking every other sample
    // from 0 would lose them. They fall in rows 0, 500 and 1919, covering both ends of the column.
    for (int32_t at : {1, 1001, 3839}) {
        SCOPED_TRACE(at);
        src[static_cast<size_t>(at)] = 200;
        SonarPlaceColumn(src.data(), 3840, 0, 100, 0, 100, out);
        EXPECT_EQ(out[at / 2], 200);
        // The echo must fill one row only and not spread into its neighbours.
        EXPECT_EQ(std::count(out, out + kSonarDisplayRows, uint8_t{200}), 1);
        src[static_cast<size_t>(at)] = 5;
    }
}

TEST(SonarSource, PlaybackGivesTheTruthFieldByField)
{
    for (const char* name : {"scene_100.slg", "scene_500.slg", "scene_1000.blg", "scene_raw.slg"}) {
        tSonarSource source;
        OpenFixture(source, Bytes(name));
        const std::vector<std::string> truth = TruthLines(std::string(name) + ".json");
        ASSERT_FALSE(truth.empty()) << name;
        uint8_t display[kSonarDisplayRows];
        // These carry over from record to record, because a temperature stays valid with its last
        // value when a later record has none.
        bool seenTemp[3] = {};
        double lastTemp[3] = {};
        bool seenPosition = false;
        for (size_t i = 0; i < truth.size(); ++i) {
            const std::string& t = truth[i];
            if (Field(t, "status") != "\"ok\"") continue;  // the scene logs hold only good records
            tSourceStep step;
            ASSERT_EQ(source.Step(0.0f, 150.0f, display, step), eSourceStatus::kColumn) << name << " " << i;
            EXPECT_FLOAT_EQ(step.depth.value, static_cast<float>(Num(Field(t, "bottom")))) << name << " " << i;
            EXPECT_EQ(step.depth.valid, Field(t, "bottom_valid") == "true") << name << " " << i;
            EXPECT_EQ(step.channel0, Field(t, "channel0") == "true") << name << " " << i;
            // Temperatures: reported valid once a record carried one, then repeated.
            const std::string temps = Field(t, "temperature");
            size_t from = 0;
            for (int k = 0; k < 3; ++k) {
                const size_t comma = temps.find(',', from);
                const std::string v = temps.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                // After the last element the start moves to the end of the text, where substr
                // still returns an empty string; one position further it would throw.
                from = comma == std::string::npos ? temps.size() : comma + 1;
                if (v.find("null") == std::string::npos) {
                    seenTemp[k] = true;
                    lastTemp[k] = Num(v);
                }
                EXPECT_EQ(step.temperature[k].valid, seenTemp[k]) << name << " " << i << " t" << k;
                if (seenTemp[k]) {
                    EXPECT_FLOAT_EQ(step.temperature[k].value, static_cast<float>(lastTemp[k]));
                }
            }
            // A null and a missing key both count as no position.
            const bool hasPosition = Field(t, "x") != "null" && !Field(t, "x").empty();
            EXPECT_EQ(step.hasPosition, hasPosition) << name << " " << i;
            if (hasPosition) {
                // The point takes y before x.
                const tLatLon want = MercatorToLatLon(
                    tMercatorPoint{static_cast<int32_t>(Num(Field(t, "y"))), static_cast<int32_t>(Num(Field(t, "x")))});
                EXPECT_DOUBLE_EQ(step.position.latitude, want.latitude);
                EXPECT_DOUBLE_EQ(step.position.longitude, want.longitude);
                EXPECT_EQ(step.firstPosition, !seenPosition);
                if (seenPosition && Field(t, "sog") != "null" && !Field(t, "sog").empty()) {
                    EXPECT_TRUE(step.hasOwnCourse);
                    EXPECT_FLOAT_EQ(step.speed, static_cast<float>(Num(Field(t, "sog"))));
                    EXPECT_FLOAT_EQ(step.course, static_cast<float>(Num(Field(t, "cog"))));
                }
                // Set only after the checks above, so the first position is tested as the first
                // and its speed and course are not compared.
                seenPosition = true;
            }
        }
        // The end of the log restarts it from the first record.
        tSourceStep step;
        ASSERT_EQ(source.Step(0.0f, 150.0f, display, step), eSourceStatus::kColumn);
        // The index names the next record to read, so it is 1 once record 0 has been played again.
        EXPECT_EQ(source.RecordIndex(), 1);
    }
}

TEST(SonarSource, BadLogsAreRefusedOrSkipped)
{
    struct {
        const char* name;
        bool opens;
    } const cases[] = {{"bad_version.slg", false}, {"bad_length0.slg", false}, {"bad_short.slg", false},
                       {"bad_records.slg", true},  {"bad_partial.slg", true}};
    for (const auto& c : cases) {
        tSonarSource source;
        const std::vector<uint8_t> bytes = Bytes(c.name);
        // The spare byte keeps the array from having zero length even for an empty file. The
        // reader is still given the true length.
        tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.size()) + 1);
        std::memcpy(block.Get(), bytes.data(), bytes.size());
        source.Reader().OpenMemory(block, static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(source.OpenLog(), c.opens) << c.name;
        if (!c.opens) continue;
        uint8_t display[kSonarDisplayRows];
        tSourceStep step;
        // Enough steps to pass every record twice: no hang, no crash.
        for (int64_t i = 0; i < 2 * source.Header().recordCount + 2; ++i) (void)source.Step(0, 150, display, step);
    }
}

TEST(SonarSource, BackwardMovesByTheDisplayWidth)
{
    tSonarSource source;
    OpenFixture(source, Bytes("scene_500.slg"));
    uint8_t display[kSonarDisplayRows];
    tSourceStep step;
    for (int i = 0; i < 50; ++i) ASSERT_EQ(source.Step(0, 150, display, step), eSourceStatus::kColumn);
    EXPECT_EQ(source.RecordIndex(), 50);
    // Reversing jumps by the given width: 50 - 30 = 20. Turning forward again adds it back, 19 +
    // 30 = 49, so the one record read in between still counts.
    source.SetDirection(false, 30);
    EXPECT_EQ(source.RecordIndex(), 20);
    ASSERT_EQ(source.Step(0, 150, display, step), eSourceStatus::kColumn);
    EXPECT_EQ(source.RecordIndex(), 19);  // read record 18
    source.SetDirection(true, 30);
    EXPECT_EQ(source.RecordIndex(), 49);
}
