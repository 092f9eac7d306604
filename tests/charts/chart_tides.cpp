// The chart tide tables against independent oracles: the station blob that
// tools/charts/chart_stations.py writes from xtide-data (real stations, the
// constituent table, refusal records) and tests/charts/chart_tide_oracle.py
// (Python datetime for the calendar, python3-ephem for the moon phases,
// numpy harmonic sums and minute scans for the heights and events, the
// harmonic oracle's astronomy for the four-constituent arguments).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "charts/engine/geodesy.h"
#include "charts/tides/four_constituent.h"
#include "charts/tides/harmonic_prediction.h"
#include "charts/tides/station_queries.h"
#include "charts/tides/station_records.h"
#include "charts/tides/tidal_currents.h"
#include "charts/tides/tide_calendar.h"
#include "support/tool_oracle.h"

using namespace chart_tides;

namespace {

// UNITSIM_SOURCE_DIR has to be a quoted string literal, because it is joined to the path by
// placing the two literals side by side. The trailing slash matters: file names are appended to
// kFixtures as they are.
const std::string kFixtures = UNITSIM_SOURCE_DIR "/tests/charts/fixtures/";
// This is the start of a shell command, not only a path.
// ADoubleHighWaterTakesOneSlotAtItsHigherPeak appends " --blob" and a file name to it, so
// arguments must be able to follow the script name.
const std::string kOracle = "/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/charts/chart_tide_oracle.py";

// A file that cannot be opened gives an empty vector and no error here; the size check in SetUp
// turns that into a failure. Binary mode keeps the bytes unchanged on every platform.
std::vector<uint8_t> LoadBlob()
{
    std::ifstream in(kFixtures + "chart_stations.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The oracle's answers, one line per question; fails the test when it
// cannot run (no numpy, no ephem).
std::vector<std::string> Ask(const std::vector<std::string>& questions)
{
    std::vector<std::string> answers = RunTool(kOracle, questions);
    // EXPECT is used because googletest's ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    EXPECT_EQ(answers.size(), questions.size()) << "the oracle did not answer: " << kOracle;
    // After a failed or short run the missing answers become empty strings, so callers can index
    // by question number. Numbers then returns an empty vector for them, which trips the caller's
    // size check or makes .at(0) throw.
    answers.resize(questions.size());
    return answers;
}

// Reading stops at the first token that is not a number, so an error text in place of an answer
// gives a short or empty vector. Seconds since 1970 pass through double without loss, being far
// below 2^53.
std::vector<double> Numbers(const std::string& line)
{
    std::istringstream s(line);
    std::vector<double> out;
    double v;
    while (s >> v) out.push_back(v);
    return out;
}

// DDMMYY and HHMMSS of seconds since 1970.
int32_t DateOf(int64_t s)
{
    // DateOf, TimeOf and Seconds all pass 0 as the first argument, so they are inverses of each
    // other on universal time: 0 seconds is 1 January 1970, 00:00.
    DateTimePair p;
    EXPECT_EQ(SecondsToDateTime(0, s, &p), kCalOk);
    return p.date;
}

int32_t TimeOf(int64_t s)
{
    DateTimePair p;
    EXPECT_EQ(SecondsToDateTime(0, s, &p), kCalOk);
    return p.time;
}

// The date is packed as DDMMYY without leading zeros, so 10170 is 01-01-70. Two-digit years 70 to
// 99 mean 1970 to 1999, and 00 to 69 mean 2000 to 2069. The result starts at 0 so that a failed
// conversion does not return an uninitialised value.
int64_t Seconds(int32_t date, int32_t time)
{
    int64_t s = 0;
    EXPECT_EQ(DateTimeToSeconds(0, date, time, &s), kCalOk) << date << " " << time;
    return s;
}

// The parameter is int64_t so that both unsigned station numbers and seconds since 1970 convert to
// it without narrowing.
std::string Text(int64_t v)
{
    return std::to_string(v);
}

// Googletest builds a new fixture for each test, so an offset or year set in context_ does not
// reach the next test. source_ is built from a span over blob_, and context_ is opened on source_,
// so blob_ must not be changed or resized after SetUp. Tests that need other bytes patch a copy
// and open a second context on it.
class ChartTides : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The predictions run on the engine's sine table, as in the unit.
        sines_.assign(kWkSineCount, 0.0);
        // BuildSineTable takes no argument, so the storage must be installed before it is called.
        // The storage is a member rather than a local because the predictions use it throughout
        // the test body.
        InstallSineTable(sines_);
        BuildSineTable();
        ASSERT_TRUE(SineTableReady());
        blob_ = LoadBlob();
        // A fatal failure in SetUp makes googletest skip the test body, so a missing or cut-off
        // blob is reported once here and not as a row of failed queries.
        ASSERT_GT(blob_.size(), 1000u) << "tools/charts/chart_stations.py writes " << kFixtures;
        source_ = std::make_unique<SpanStationSource>(std::span<const uint8_t>(blob_));
        ASSERT_EQ(InitTideContext(&context_), kWkSuccess);
        ASSERT_EQ(OpenTideStations(&context_, source_.get()), kWkSuccess);
    }

    // The installed table is reached through free functions and so outlives the fixture, while
    // sines_ is freed with it. Installing an empty table keeps a later test from using freed
    // memory.
    void TearDown() override { InstallSineTable({}); }

    // The offset is packed and signed: -50000 is five hours behind universal time. A failed ASSERT
    // returns from this helper only; the calling test records the failure but runs on.
    void Offset(int32_t hhmmss) { ASSERT_EQ(SetTideTimeOffset(&context_, hhmmss), kWkSuccess); }

    // Sum of the station's amplitudes (metres) from its decoded record.
    double AmplitudeSum(uint32_t object)
    {
        Located l = Locate(object, true);
        HarmonicStation s;
        InitHarmonicStation(&s, &context_, false);
        // The decoder is called directly here, not through a Load query, so the years it works
        // with are set by hand. This overwrites the years in context_; the tests call it after a
        // query, when the result is already in their own record.
        context_.baseYear = context_.requestedYear = 2010;
        // The decoder takes this value by pointer, so it gets a copy and the header that was read
        // stays as it is.
        uint16_t fonte = l.header.fonte;
        EXPECT_EQ(DecodeHarmonicTideStation(&s, l.service, l.position, l.header, &fonte), kWkSuccess);
        double sum = 0;
        // The sum sets the scale of the height tolerance, 0.01 + 1e-4 times the sum: amplitudes
        // adding up to 2 m allow 0.0102 m. The absolute value keeps a negative amplitude from
        // cancelling another.
        for (int32_t i = 0; i < context_.count; ++i) sum += std::fabs(s.amplitude[0][i]);
        return sum;
    }

    // AmplitudeSum can use this type above its declaration because member function bodies are
    // compiled once the whole class is known. The return type of Locate has no such freedom, so
    // the struct must stay above Locate.
    struct Located {
        int32_t service = 0;
        uint32_t position = 0;
        StationHeader header;
    };

    // Three lookups build on each other: the service number, then the header's position within
    // that service, then the header itself. The tides flag picks both the service and the object
    // class, so the two cannot disagree. A failed lookup is recorded, and what it left unset keeps
    // its zero start value.
    Located Locate(uint32_t object, bool tides)
    {
        Located l;
        const int32_t kind = tides ? kServiceTides : kServiceCurrents;
        EXPECT_EQ(source_->LookupServiceData(kind, &l.service), kWkSuccess);
        EXPECT_EQ(source_->FindPortDataHeader(tides ? kClassTideStation : kClassCurrentStation, object, l.service,
                                              &l.position),
                  kWkSuccess);
        EXPECT_EQ(source_->ReadStationHeader(l.service, l.position, &l.header), kWkSuccess);
        return l;
    }

    // Where the record of a station lies in the blob, for copies that patch it.
    uint32_t RecordAt(uint32_t object, bool tides)
    {
        const Located l = Locate(object, tides);
        const auto word = [&](uint32_t at) {
            // Words are stored with the low byte first. The top byte is widened to uint32_t before
            // the shift because 0x80 or more shifted by 24 does not fit in a signed int.
            return blob_[at] | (blob_[at + 1] << 8) | (blob_[at + 2] << 16) | (uint32_t(blob_[at + 3]) << 24);
        };
        // The blob's own header holds the start of the tide service at byte 12 and that of the
        // current service at byte 20.
        const uint32_t serviceAt = word(tides ? 12 : 20);
        // Both the header position and the record offset at byte 12 of the station header count
        // from the start of the service. With serviceAt 64 and position 100 the word at 176 is
        // read; if it holds 5000, the record starts at byte 5064 of the blob.
        return serviceAt + word(serviceAt + l.position + 12);
    }

    // A context of its own over a patched copy of the blob.
    struct Patched {
        // Assertions in a constructor must be EXPECT, since ASSERT contains a return statement.
        // OpenTideStations receives the address of the member source, so a Patched object has to
        // stay where it was built; the tests keep it as a local and do not copy or move it.
        explicit Patched(std::vector<uint8_t> bytes) : blob(std::move(bytes))
        {
            EXPECT_EQ(InitTideContext(&context), kWkSuccess);
            EXPECT_EQ(OpenTideStations(&context, &source), kWkSuccess);
        }
        // The order of these members is needed: source is initialised from blob, so blob must be
        // constructed first, and members are constructed in the order of their declaration.
        std::vector<uint8_t> blob;
        SpanStationSource source{std::span<const uint8_t>(blob)};
        CwkTideContext context;
    };

    std::vector<double> sines_;
    std::vector<uint8_t> blob_;
    std::unique_ptr<SpanStationSource> source_;
    CwkTideContext context_;
};

}  // namespace

// ----- calendar ---------------------------------------------------------------

TEST(ChartTideCalendar, PackedDatesAndTimes)
{
    // Packed dates lose their leading zeros: 11304 is 01-13-04, refused for month 13, and 104 is
    // 00-01-04, refused for day 0. 290204 passes and 290205 fails because only 2004 is a leap
    // year.
    struct Case {
        int32_t date;
        bool valid;
    } dates[] = {{290204, true}, {290205, false}, {11304, false}, {104, false}, {311299, true},
                 {310469, false}, {311300, false}, {10170, true}};
    for (const Case& c : dates) EXPECT_EQ(IsValidDate(c.date), c.valid) << c.date;
    // 126000 is 12:60:00 and 120060 is 12:00:60, so minutes and seconds are each checked against
    // 59. A plain comparison with 235959 would let both through.
    struct TimeCase {
        int32_t time;
        bool valid;
    } times[] = {{235959, true}, {240000, false}, {126000, false}, {120060, false}, {0, true}};
    for (const TimeCase& c : times) EXPECT_EQ(IsValidTime(c.time), c.valid) << c.time;

    EXPECT_EQ(Seconds(10170, 0), 0);
    EXPECT_EQ(Seconds(10100, 0), 946684800);
    // The conversion accepts hours past 24 and carries them into the next day: 25:00 on 1 January
    // 2005 is 01:00 on 2 January. The validity check is stricter and refuses 240000.
    EXPECT_EQ(Seconds(10105, 250000), Seconds(20105, 10000));
    // The sign applies to the packed value as a whole: -5400 s is minus one hour thirty, written
    // -13000.
    EXPECT_EQ(SecondsToHhmmss(-5400), -13000);
    EXPECT_EQ(HhmmssToSeconds(-13000), -5400);
    // Minutes carry into hours, but hours do not wrap at midnight. Curves longer than a day rely
    // on this for their last samples.
    EXPECT_EQ(AddHhmmss(233000, 3000), 240000);
    // A run of signs is accepted, and a minus among them makes the number negative. One character
    // that is not a digit makes the whole text 0, so "7a" is not read as 7.
    EXPECT_EQ(ParseDigits("-+7"), -7);
    EXPECT_EQ(ParseDigits("7a"), 0);
    EXPECT_EQ(ParseDigits("+42"), 42);
    // Exactly half a minute goes down and one second more goes up: 43230 becomes 43200, while
    // 43231 becomes 43260.
    struct Round {
        int64_t in, out;
    } rounds[] = {{43230, 43200}, {43231, 43260}, {43259, 43260}, {43200, 43200}};
    for (const Round& r : rounds) EXPECT_EQ(RoundToMinute(r.in), r.out) << r.in;
    // 1 January still has the previous year as its base year, so 10105 gives 2004 and only 20105
    // gives 2005. For 1 January 1970 this reaches 1969, before the first date that can be packed.
    struct Base {
        int32_t date, base;
    } bases[] = {{10105, 2004}, {20105, 2005}, {311204, 2004}, {10170, 1969}};
    for (const Base& b : bases) EXPECT_EQ(BaseYearOfDate(b.date), b.base) << b.date;
}

TEST(ChartTideCalendar, AgreesWithPythonDatetimeFrom1970To2069)
{
    std::vector<std::string> questions;
    struct Item {
        int32_t y, m, d, hh, mm, ss;
    };
    std::vector<Item> items;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same 400 dates
        // on every run and platform, so a failure can be repeated. The shift by 8 drops the low
        // bits, which repeat after short periods in a generator of this kind.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int32_t y = 1970; y <= 2069; ++y) {
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t m = static_cast<int32_t>(next(12)) + 1;
            // Division by 4 is a sufficient leap year rule in this range: the only century year in
            // it, 2000, is a leap year.
            const int32_t days[] = {31, (y % 4 == 0) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            // Braced initialisers are evaluated from left to right, so day, hour, minute and
            // second draw from the generator in a fixed order. With constructor parentheses that
            // order would be left to the compiler.
            Item it{y, m, static_cast<int32_t>(next(static_cast<uint32_t>(days[m - 1]))) + 1,
                    static_cast<int32_t>(next(24)), static_cast<int32_t>(next(60)), static_cast<int32_t>(next(60))};
            // The first sample of each year is its last second, where an error in the day count
            // would spill into the next year. In leap years the second sample is moved to 29
            // February and keeps its random time.
            if (k == 0) it = Item{y, 12, 31, 23, 59, 59};
            if (k == 1 && y % 4 == 0) it.m = 2, it.d = 29;
            items.push_back(it);
            char q[64];
            std::snprintf(q, sizeof q, "calendar %d %d %d %d %d %d", it.y, it.m, it.d, it.hh, it.mm, it.ss);
            questions.emplace_back(q);
        }
    }
    const std::vector<std::string> answers = Ask(questions);
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        const std::vector<double> want = Numbers(answers[i]);
        ASSERT_EQ(want.size(), 2u) << answers[i];
        // Packs the date as the calendar expects it: 1 March 2005 becomes 1 * 10000 + 3 * 100 + 5
        // = 10305.
        const int32_t date = it.d * 10000 + it.m * 100 + it.y % 100;
        const int32_t time = it.hh * 10000 + it.mm * 100 + it.ss;
        EXPECT_EQ(Seconds(date, time), static_cast<int64_t>(want[0])) << questions[i];
        BrokenTime b;
        // The checks from here on start from the oracle's seconds and not from the result of
        // Seconds, so an error in one direction cannot hide an equal error in the other.
        ASSERT_EQ(BreakTime(static_cast<int64_t>(want[0]), &b), kCalOk);
        EXPECT_EQ(b.yearDay, static_cast<int32_t>(want[1])) << questions[i];
        EXPECT_EQ(DateOf(static_cast<int64_t>(want[0])), date) << questions[i];
        EXPECT_EQ(TimeOf(static_cast<int64_t>(want[0])), time) << questions[i];
    }
}

TEST(ChartTideCalendar, MoonPhasesAgreeWithEphem)
{
    std::vector<std::string> questions;
    std::vector<int64_t> instants;
    // 173 days are about 5.86 lunar months, so successive samples move through the phases instead
    // of meeting the same one, and the extra 3607 s shifts the time of day as well.
    for (int64_t s = Seconds(10100, 0); s < Seconds(10165, 0); s += 86400 * 173 + 3607) {
        instants.push_back(s);
        questions.push_back("moon " + Text(s));
    }
    const std::vector<std::string> answers = Ask(questions);
    for (size_t i = 0; i < instants.size(); ++i) {
        const std::vector<double> want = Numbers(answers[i]);
        // The four numbers are the type and time of the next phase, then the type and time of the
        // previous one.
        ASSERT_EQ(want.size(), 4u) << answers[i];
        // Each search overwrites the date and time it is given with its result. The second copy is
        // therefore taken before the first search runs, so that both start from the same instant.
        DateTimePair next{DateOf(instants[i]), TimeOf(instants[i])}, previous = next;
        int32_t type = -1;
        ASSERT_EQ(NextMoonPhase(0, &next, &type), kWkSuccess);
        EXPECT_EQ(type, static_cast<int32_t>(want[0])) << questions[i];
        EXPECT_LE(std::llabs(Seconds(next.date, next.time) - static_cast<int64_t>(want[1])), 300) << questions[i];
        ASSERT_EQ(PreviousMoonPhase(0, &previous, &type), kWkSuccess);
        EXPECT_EQ(type, static_cast<int32_t>(want[2])) << questions[i];
        EXPECT_LE(std::llabs(Seconds(previous.date, previous.time) - static_cast<int64_t>(want[3])), 300)
            << questions[i];
    }
    // The event after the instant of a full moon is the next last quarter.
    int32_t type = 0;
    double jd = 0;
    // Starting exactly on an event checks that the search moves past it and does not return the
    // same full moon again.
    const double full = MoonPhaseJulianDay(1200, kPhaseFull);
    ASSERT_EQ(NextPhaseEvent(1, full, &type, &jd), kWkSuccess);
    EXPECT_EQ(type, kPhaseLastQuarter);
    // A quarter of the 29.53-day lunar month is about 7.4 days. The wide tolerance allows for the
    // uneven length of real quarters.
    EXPECT_NEAR(jd - full, 7.4, 1.0);
}

// ----- harmonic tide stations ---------------------------------------------------

TEST_F(ChartTides, HarmonicHeightsAgreeWithTheOracle)
{
    // Universal time as the user's time (offset 0): the oracle's instants.
    Offset(0);
    const uint32_t stations[] = {1, 2, 3, 13};
    std::vector<std::string> questions;
    std::vector<std::pair<uint32_t, int64_t>> asked;
    for (uint32_t st : stations) {
        // The step of 331 days and 7777 s changes both the season and the time of day from sample
        // to sample, while the whole range needs only some 70 questions per station.
        for (int64_t s = Seconds(150300, 0) + 1234; s < Seconds(150366, 0); s += 86400 * 331 + 7777) {
            // Station 13 is predicted from its own record but compared with the oracle's station
            // 1, so the two records must lead to the same heights.
            questions.push_back("height " + Text(st == 13 ? 1 : st) + " " + Text(s));
            asked.emplace_back(st, s);
        }
    }
    const std::vector<std::string> answers = Ask(questions);
    for (size_t i = 0; i < asked.size(); ++i) {
        const auto [st, s] = asked[i];
        TideRecord rec;
        ASSERT_EQ(LoadTideStation(&context_, st, DateOf(s), TimeOf(s), &rec), kWkSuccess) << questions[i];
        const double want = Numbers(answers[i]).at(0);
        EXPECT_NEAR(rec.height, want, 0.01 + 1e-4 * AmplitudeSum(st)) << questions[i];
        // A height of exactly 0 counts as positive.
        EXPECT_EQ(rec.state, rec.height >= 0 ? kTidePositive : kTideNegative);
        EXPECT_EQ(rec.time, TimeOf(s));
    }
}

TEST_F(ChartTides, HarmonicDayEventsAgreeWithTheOracle)
{
    struct Case {
        uint32_t station;
        int32_t zone;  // HHMMSS
        int32_t date;
    } cases[] = {{1, -50000, 150310}, {1, -50000, 300638}, {2, -80000, 10121}, {3, -60000, 220745},
                 {2, -80000, 311230}, {3, -60000, 90364}};
    std::vector<std::string> questions;
    for (const Case& c : cases) {
        // Local midnight as universal time is the date's midnight minus the zone. For 15 March
        // 2010 at -50000 this is 00:00 plus five hours, or 05:00 universal time.
        const int64_t localStart = Seconds(c.date, 0) - HhmmssToSeconds(c.zone);
        // The scan starts an hour before local midnight and covers 26 hours, which leaves an hour
        // of margin at both ends. An extreme close to midnight is then inside the scan and not at
        // its edge.
        questions.push_back("extremes " + Text(c.station) + " " + Text(localStart - 3600) + " 26");
    }
    const std::vector<std::string> answers = Ask(questions);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Offset(c.zone);
        TideRecord events[kTideEventSlots];
        ASSERT_EQ(LoadTideEvents(&context_, c.station, c.date, events), kWkSuccess) << questions[i];
        const std::vector<double> want = Numbers(answers[i]);
        const int64_t dayStart = Seconds(c.date, 0) - HhmmssToSeconds(c.zone);
        // The oracle's events inside the local day, in order.
        std::vector<std::array<double, 3>> expected;
        // The oracle answers in triples of type, time and height. The day is half open, so an
        // event at exactly the next midnight belongs to the next date.
        for (size_t k = 0; k + 2 < want.size(); k += 3) {
            if (want[k + 1] >= dayStart && want[k + 1] < dayStart + 86400) expected.push_back({want[k], want[k + 1], want[k + 2]});
        }
        size_t found = 0;
        for (const TideRecord& e : events) {
            if (e.state == kTideNoValue) continue;
            // This has to stop the test, because the next line uses found as an index.
            ASSERT_LT(found, expected.size()) << questions[i];
            const auto& x = expected[found++];
            // The oracle's type numbers are compared directly with the state codes, so 0 must
            // remain high water and 1 low water.
            EXPECT_EQ(e.state, static_cast<uint8_t>(x[0])) << questions[i];
            const int64_t at = dayStart + HhmmssToSeconds(e.time);
            EXPECT_LE(std::llabs(at - static_cast<int64_t>(x[1])), 90) << questions[i] << " event " << found;
            EXPECT_NEAR(e.height, x[2], 0.01 + 1e-4 * AmplitudeSum(c.station)) << questions[i];
        }
        // The expected count is capped because a day with more events than slots can only report
        // as many as there are slots. Without this check a prediction that lists too few events
        // would pass.
        EXPECT_EQ(found, std::min<size_t>(expected.size(), kTideEventSlots)) << questions[i];
    }
}

TEST_F(ChartTides, NewYearBlendsTheTwoYearsConstants)
{
    // 00:30 on 1 January (universal time): half an hour into the blend zone.
    Offset(0);
    const int64_t s = Seconds(10105, 3000);
    // heightyear fixes the year whose constants are used, whatever the instant. That gives the old
    // and the new year's height at the same moment, the two ends of the blend.
    const std::vector<std::string> answers =
        Ask({"heightyear 1 " + Text(s) + " 2004", "heightyear 1 " + Text(s) + " 2005",
             "heightyear 1 " + Text(s + 7200) + " 2005"});
    const double old = Numbers(answers[0]).at(0), fresh = Numbers(answers[1]).at(0);
    // The weight is asked in hours from New Year, so half past midnight is 0.5. It comes to about
    // 0.896, which means the new year already dominates.
    const double w = BlendWeight(0.5, 0);
    TideRecord rec;
    ASSERT_EQ(LoadTideStation(&context_, 1, 10105, 3000, &rec), kWkSuccess);
    const double tolerance = 0.01 + 1e-4 * AmplitudeSum(1);
    EXPECT_NEAR(rec.height, old + w * (fresh - old), tolerance);
    // Two hours on, outside the zone: the new year's constants alone.
    ASSERT_EQ(LoadTideStation(&context_, 1, 10105, 23000, &rec), kWkSuccess);
    EXPECT_NEAR(rec.height, Numbers(answers[2]).at(0), tolerance);
    // Order 0 is the weight itself, and orders 1 and 2 are its derivatives. The values fit w = 1/2
    // + 15/16 x - 5/8 x^3 + 3/16 x^5. At x = 0.5 that is 0.5 + 0.46875 - 0.078125 + 0.005859375 =
    // 0.896484375, and the slope at 0 is 15/16 = 0.9375. Outside one hour the slope is 0.
    struct Weight {
        double x;
        int32_t order;
        double w;
    } weights[] = {{0, 0, 0.5}, {0, 1, 0.9375}, {0, 2, 0}, {1, 0, 1}, {-1, 0, 0}, {1.5, 1, 0}, {0.5, 0, 0.896484375}};
    for (const Weight& c : weights) EXPECT_NEAR(BlendWeight(c.x, c.order), c.w, 1e-12) << c.x << " " << c.order;
}

TEST_F(ChartTides, CurvesSampleEveryDivisorTimesThreeMinutes)
{
    Offset(-50000);
    // 25 hours hold 500 steps of three minutes. Divisor 4 keeps 125 samples, twelve minutes apart
    // (1200 as HHMMSS), and divisor 500 keeps one. The step of that last case is not used, since a
    // single sample has no neighbour to compare with.
    struct Case {
        uint16_t divisor;
        size_t samples;
        int32_t step;
    } cases[] = {{1, 500, 300}, {4, 125, 1200}, {500, 1, 0}};
    for (const Case& c : cases) {
        // The buffer is larger than the longest curve, so the first unused slot is visible and the
        // count below shows where the curve ended.
        std::vector<TideRecord> curve(600);
        ASSERT_EQ(LoadTideCurve(&context_, 1, 150310, 0, 25, c.divisor, curve), kWkSuccess);
        size_t filled = 0;
        while (filled < curve.size() && curve[filled].state != kTideNoValue) ++filled;
        EXPECT_EQ(filled, c.samples) << c.divisor;
        for (size_t k = 1; k < filled; ++k) EXPECT_EQ(curve[k].time, AddHhmmss(curve[k - 1].time, c.step));
        // A sample equals the value query at its time.
        TideRecord one;
        // The middle sample lies near noon: index 250 is 12:30 and index 62 of the coarser curve
        // is 12:24. The end of the curve would not do, because its times exceed 235959 and the
        // single query refuses them.
        const size_t k = filled / 2;
        ASSERT_EQ(LoadTideStation(&context_, 1, 150310, curve[k].time, &one), kWkSuccess);
        EXPECT_DOUBLE_EQ(one.height, curve[k].height);
    }
    std::vector<TideRecord> curve(500);
    // A divisor of 0 must be refused before it is used in a division.
    EXPECT_EQ(LoadTideCurve(&context_, 1, 150310, 0, 25, 0, curve), kTideBadArgument);
    // The last samples of a 25-hour curve run past midnight.
    ASSERT_EQ(LoadTideCurve(&context_, 1, 150310, 0, 25, 1, curve), kWkSuccess);
    // The last index is 499, and 499 times 3 minutes is 1497 minutes, or 24:57.
    EXPECT_EQ(curve[499].time, 245700);
}

TEST_F(ChartTides, RecordsThatAreRefusedNameTheirReason)
{
    Offset(0);
    // Refused and accepted stations take turns on one context, so a refusal that left state behind
    // would show up in the next query.
    struct Case {
        uint32_t object;
        wkResult code;
    } tides[] = {{11, kTideUnknownKind}, {12, kTideTooManyConstituents}, {13, kWkSuccess}, {16, kTideNoData},
                 {1, kWkSuccess}, {14, kWkSuccess}, {15, kWkSuccess}};
    for (const Case& c : tides) {
        TideRecord rec;
        EXPECT_EQ(LoadTideStation(&context_, c.object, 150310, 120000, &rec), c.code) << c.object;
    }
    CurrentRecord cur;
    // The record is preset to a real event type, so the check below proves that a refused query
    // clears it and does not merely leave it untouched.
    cur.type = kMaxFlood;
    EXPECT_EQ(LoadCurrentStation(&context_, 109, 150310, 120000, &cur), kTideUnknownKind);
    EXPECT_EQ(cur.type, kCurrentNoValue);
    std::vector<CurrentRecord> records(20);
    // The same refused record 109 gives another code for each kind of query: unknown kind for a
    // value, not possible for a curve, no events in the layout for the day's events. A caller
    // cannot expect one code for one station.
    EXPECT_EQ(LoadCurrentCurve(&context_, 109, 150310, 0, 25, 20, records), kTideNotPossible);
    EXPECT_EQ(LoadCurrentEvents(&context_, 109, 150310, records), kTideLayoutNoEvents);
    EXPECT_EQ(LoadCurrentStation(&context_, 111, 150310, 120000, &cur), kTideWrongMainPort);
    TideRecord rec;
    EXPECT_EQ(LoadTideStation(&context_, 1, 320110, 120000, &rec), kTideBadDateTime);
    EXPECT_EQ(LoadTideStation(&context_, 1, 150310, 126000, &rec), kTideBadDateTime);
    // A year beyond the constituent table.
    EXPECT_EQ(LoadTideStation(&context_, 1, 150366, 120000, &rec), kTideBaseYearOutside);
    EXPECT_EQ(LoadTideStation(nullptr, 1, 150310, 120000, &rec), kTideNoContext);
}

// ----- four-constituent stations ---------------------------------------------

TEST(ChartTideAstronomy, ArgumentsAndNodeFactorsAgreeWithTheOracle)
{
    // The order of this table is a contract with the oracle, which answers in the same order with
    // two numbers per constituent; want[2 * c] is the angle and want[2 * c + 1] the factor.
    struct Constituent {
        const char* doodson;
        int32_t node;
    } constituents[] = {{"2555555", kNodeM2}, {"2735555", kNodeNone}, {"1655556", kNodeK1}, {"1455554", kNodeO1},
                        {"2755555", kNodeK2}, {"1754556", kNodeJ1}, {"2654557", kNodeL2}};
    std::vector<std::string> questions;
    std::vector<int32_t> dates;
    for (int32_t y = 1999; y <= 2065; y += 3) {
        for (int32_t m : {1, 4, 8, 11}) {
            // The day stays between 1 and 28, so it exists in every month. For January 1999 the
            // sum is 13996, which leaves 24 after division by 28, and the question is about the
            // 25th.
            const int32_t d = 1 + (y * 7 + m * 3) % 28;
            dates.push_back(d * 10000 + m * 100 + y % 100);
            questions.push_back("astro " + Text(y) + " " + Text(m) + " " + Text(d));
        }
    }
    const std::vector<std::string> answers = Ask(questions);
    for (size_t i = 0; i < dates.size(); ++i) {
        const std::vector<double> want = Numbers(answers[i]);
        ASSERT_EQ(want.size(), 14u) << answers[i];
        double args[7];
        ASSERT_EQ(DoodsonArguments(dates[i], args), kWkSuccess);
        for (size_t c = 0; c < std::size(constituents); ++c) {
            double f = 0, u = 0;
            NodeFactor(constituents[c].node, args[4], args[3], &f, &u);
            const double v = EquilibriumArgument(constituents[c].doodson, args) + u;
            // Angles are compared around the circle: 359.9 against 0.1 degrees is a difference of
            // 0.2, not 359.8.
            const double dv = std::fabs(std::remainder(v - want[2 * c], 360.0));
            // L2's node terms are a fitted series; against Schureman's
            // closed form they stay within 1 degree and 0.015.
            const bool l2 = constituents[c].node == kNodeL2;
            EXPECT_LE(dv, l2 ? 1.0 : 0.5) << questions[i] << " " << constituents[c].doodson;
            EXPECT_NEAR(f, want[2 * c + 1], l2 ? 0.015 : 0.005) << questions[i] << " " << constituents[c].doodson;
        }
    }
    // The Doodson number of M2 gives twice (h - s).
    double args[7];
    ASSERT_EQ(DoodsonArguments(150310, args), kWkSuccess);
    EXPECT_NEAR(EquilibriumArgument("2555555", args), std::fmod(2 * args[0], 360.0), 1e-9);
}

TEST_F(ChartTides, FourConstituentHeightsAndEventsAgreeWithTheFoldedSum)
{
    struct Case {
        uint32_t station;
        int32_t date;
    } cases[] = {{6, 150310}, {6, 300638}, {8, 220745}, {6, 10121}, {8, 311259}};
    std::vector<std::string> questions;
    for (const Case& c : cases) {
        // Unlike in the harmonic test, no zone is subtracted: the date's midnight is taken on the
        // station's own clock, and the oracle's four-constituent questions use that clock too.
        const int64_t day = Seconds(c.date, 0);
        // The hours are 1, 6, 11, 16 and 21, so each case asks five heights and then one list of
        // extremes. The second loop must keep the same hours and order, because q finds the
        // answers by position alone.
        for (int32_t h = 1; h < 24; h += 5) questions.push_back("four " + Text(c.station) + " " + Text(day + h * 3600 + 1234));
        questions.push_back("fourext " + Text(c.station) + " " + Text(day - 3600) + " 26");
    }
    const std::vector<std::string> answers = Ask(questions);
    Offset(-50000);
    size_t q = 0;
    for (const Case& c : cases) {
        // Station 8 is queried at six hours behind universal time and station 6 at five. With
        // another offset the local times below would no longer match the oracle's clock.
        Offset(c.station == 8 ? -60000 : -50000);
        const int64_t day = Seconds(c.date, 0);
        for (int32_t h = 1; h < 24; h += 5, ++q) {
            TideRecord rec;
            ASSERT_EQ(LoadTideStation(&context_, c.station, c.date, TimeOf(day + h * 3600 + 1234), &rec), kWkSuccess);
            EXPECT_NEAR(rec.height, Numbers(answers[q]).at(0), 0.03) << questions[q];
        }
        // The inner loop has moved q past the five heights, so it now points at this case's list
        // of extremes.
        const std::vector<double> want = Numbers(answers[q]);
        TideRecord events[kTideEventSlots];
        ASSERT_EQ(LoadTideEvents(&context_, c.station, c.date, events), kWkSuccess) << questions[q];
        std::vector<std::array<double, 3>> expected;
        for (size_t k = 0; k + 2 < want.size(); k += 3) {
            if (want[k + 1] >= day && want[k + 1] < day + 86400) expected.push_back({want[k], want[k + 1], want[k + 2]});
        }
        size_t found = 0;
        for (const TideRecord& e : events) {
            if (e.state == kTideNoValue) continue;
            ASSERT_LT(found, expected.size()) << questions[q];
            const auto& x = expected[found++];
            EXPECT_EQ(e.state, static_cast<uint8_t>(x[0])) << questions[q];
            EXPECT_LE(std::llabs(day + HhmmssToSeconds(e.time) - static_cast<int64_t>(x[1])), 300) << questions[q];
            EXPECT_NEAR(e.height, x[2], 0.03) << questions[q];
        }
        EXPECT_EQ(found, std::min<size_t>(expected.size(), kTideEventSlots)) << questions[q];
        ++q;
    }
}

TEST_F(ChartTides, FourConstituentRecordsDecodeByTheirLength)
{
    // Bit 13 of the flags tells whether seasonal corrections were found. Record 14 ends before the
    // first whole one, record 15 holds only January's, and record 6 reaches at least to July,
    // index 6.
    struct Case {
        uint32_t object;
        bool seasonal;
    } cases[] = {{14, false}, {15, true}, {6, true}};
    for (const Case& c : cases) {
        const Located l = Locate(c.object, true);
        GlobalTideStruct station;
        FourConstituentDay day;
        ASSERT_EQ(DecodeFourConstituentStation(&context_, &station, &day, l.service, l.position, l.header), kWkSuccess);
        EXPECT_EQ((station.flags & (1u << 13)) != 0, c.seasonal) << c.object;
        // Only whole values inside the record are read: 89 bytes hold
        // January's correction and one byte of February's.
        if (c.object == 14) {
            for (double v : station.seasonal) EXPECT_EQ(v, 0.0);
        } else if (c.object == 15) {
            EXPECT_NE(station.seasonal[0], 0.0);
            for (int32_t m = 1; m < 12; ++m) EXPECT_EQ(station.seasonal[m], 0.0) << m;
        } else {
            EXPECT_NE(station.seasonal[6], 0.0);
        }
    }
    // Counts beyond the storage keep what fits; the fields after them are
    // still found.
    const Located l = Locate(17, true);
    GlobalTideStruct station;
    FourConstituentDay day;
    ASSERT_EQ(DecodeFourConstituentStation(&context_, &station, &day, l.service, l.position, l.header), kWkSuccess);
    EXPECT_NE(station.flags & (1u << 2), 0u);
    EXPECT_GT(station.H[11][kM2], 0.0);
    EXPECT_NE(station.seasonal[7], 0.0);
    Offset(-80000);
    TideRecord rec;
    EXPECT_EQ(LoadTideStation(&context_, 17, 150310, 120000, &rec), kWkSuccess);
}

TEST_F(ChartTides, FourConstituentSecondaryPortsShiftTheirMainPortsEvents)
{
    Offset(-50000);
    // Ports 9 and 10 are secondaries of port 6. Their events are compared slot by slot with the
    // main port's, which works as long as the shifts are too small to move an event over midnight
    // on this date.
    TideRecord main[kTideEventSlots], interpolated[kTideEventSlots], springs[kTideEventSlots];
    ASSERT_EQ(LoadTideEvents(&context_, 6, 150310, main), kWkSuccess);
    ASSERT_EQ(LoadTideEvents(&context_, 9, 150310, interpolated), kWkSuccess);
    ASSERT_EQ(LoadTideEvents(&context_, 10, 150310, springs), kWkSuccess);
    int32_t highs = 0, lows = 0;
    for (size_t i = 0; i < kTideEventSlots; ++i) {
        if (springs[i].state == kTideHighWater) ++highs;
        if (springs[i].state == kTideLowWater) ++lows;
        // Springs only: the fixed differences +20 min (high) and -10 min (low).
        if (main[i].state <= kTideLowWater && springs[i].state <= kTideLowWater) {
            const int64_t shift = HhmmssToSeconds(springs[i].time) - HhmmssToSeconds(main[i].time);
            EXPECT_EQ(shift, main[i].state == kTideHighWater ? 1200 : -600) << i;
        }
        // The time differences of port 9 vary with the tide, so no exact shift can be stated; only
        // a bound of half an hour is checked.
        if (interpolated[i].state <= kTideLowWater && main[i].state <= kTideLowWater) {
            const int64_t shift = HhmmssToSeconds(interpolated[i].time) - HhmmssToSeconds(main[i].time);
            EXPECT_LE(std::llabs(shift), 1800) << i;
        }
    }
    EXPECT_GT(highs, 0);
    EXPECT_GT(lows, 0);
    TideRecord value;
    EXPECT_EQ(LoadTideStation(&context_, 9, 150310, 120000, &value), kWkSuccess);
    std::vector<TideRecord> curve(125);
    EXPECT_EQ(LoadTideCurve(&context_, 9, 150310, 0, 25, 4, curve), kWkSuccess);
    // Index 124 is the last of the 125 samples, at 24:48. A state with a sign there shows that the
    // curve was filled to its end.
    EXPECT_EQ(curve[124].state == kTidePositive || curve[124].state == kTideNegative, true);
}

// ----- currents ---------------------------------------------------------------

TEST_F(ChartTides, OneComponentCurrentsAgreeWithTheOracle)
{
    Offset(0);
    std::vector<std::string> questions;
    std::vector<std::pair<uint32_t, int64_t>> asked;
    for (uint32_t st : {101u, 102u, 103u}) {
        for (int64_t s = Seconds(150310, 0) + 999; s < Seconds(150364, 0); s += 86400 * 401 + 5555) {
            questions.push_back("height " + Text(st) + " " + Text(s));
            asked.emplace_back(st, s);
        }
    }
    const std::vector<std::string> answers = Ask(questions);
    for (size_t i = 0; i < asked.size(); ++i) {
        const auto [st, s] = asked[i];
        CurrentRecord rec;
        ASSERT_EQ(LoadCurrentStation(&context_, st, DateOf(s), TimeOf(s), &rec), kWkSuccess) << questions[i];
        const double want = Numbers(answers[i]).at(0);
        EXPECT_NEAR(rec.speed, want, 0.01 + 1e-3 * std::fabs(want)) << questions[i];
        // For a single value the sign of the speed carries the direction: zero and above is flood,
        // below is ebb.
        EXPECT_EQ(rec.type, rec.speed >= 0 ? kFlooding : kEbbing) << questions[i];
    }
    // Day events of Pollock Rip: slack water at the oracle's zero crossings,
    // maxima at its extremes.
    const int32_t date = 150310;
    const int64_t day = Seconds(date, 0) + 5 * 3600;  // the station keeps UTC-5
    Offset(-50000);
    const std::vector<std::string> events = Ask({"zeros 101 " + Text(day - 3600) + " 26",
                                                 "extremes 101 " + Text(day - 3600) + " 26"});
    std::vector<std::pair<int32_t, int64_t>> expected;
    const std::vector<double> zeros = Numbers(events[0]), extremes = Numbers(events[1]);
    // Zero crossings come in pairs of type and time, extremes in triples with a speed that is not
    // used here. The combined list is not sorted, because the search below looks through all of it
    // for each event.
    for (size_t k = 0; k + 1 < zeros.size(); k += 2) expected.emplace_back(int32_t(zeros[k]), int64_t(zeros[k + 1]));
    for (size_t k = 0; k + 2 < extremes.size(); k += 3) expected.emplace_back(int32_t(extremes[k]), int64_t(extremes[k + 1]));
    CurrentRecord slots[kCurrentEventSlots];
    ASSERT_EQ(LoadCurrentEvents(&context_, 101, date, slots), kWkSuccess);
    int32_t matched = 0;
    for (const CurrentRecord& e : slots) {
        if (e.type == kCurrentNoValue) continue;
        const int64_t at = day + HhmmssToSeconds(e.time);
        bool found = false;
        // The type must match as well as the time, so a slack before ebb cannot pass as the slack
        // before flood.
        for (const auto& [type, when] : expected) found |= type == e.type && std::llabs(when - at) <= 120;
        EXPECT_TRUE(found) << "type " << int(e.type) << " at " << e.time;
        // Day events give the speed as a magnitude, so an ebb maximum is positive here, unlike the
        // signed value of a single query.
        EXPECT_GE(e.speed, 0.0);
        ++matched;
    }
    // A tidal cycle of about 12.4 hours has two slacks and two maxima, which makes nearly eight
    // events a day. The minimum keeps the test from passing on empty slots.
    EXPECT_GE(matched, 7);
}

TEST_F(ChartTides, CurrentSecondariesAndTheirOptionalDirections)
{
    // A secondary may leave out its own flood and ebb directions; the decoder then leaves a
    // negative number in both fields.
    struct Case {
        uint32_t object;
        bool directions;
    } cases[] = {{104, true}, {105, false}};
    for (const Case& c : cases) {
        const Located l = Locate(c.object, false);
        HarmonicStation s;
        InitHarmonicStation(&s, &context_, true);
        context_.baseYear = context_.requestedYear = 2010;
        uint16_t fonte = l.header.fonte;
        ASSERT_EQ(DecodeHarmonicCurrentStation(&s, l.service, l.position, l.header, &fonte), kWkSuccess);
        EXPECT_EQ(s.secFloodDir >= 0, c.directions) << c.object;
        EXPECT_EQ(s.secEbbDir >= 0, c.directions) << c.object;
        if (c.directions) {
            EXPECT_DOUBLE_EQ(s.secFloodDir, s.floodDir + 10);
        }
    }
    Offset(-50000);
    CurrentRecord main[kCurrentEventSlots], secondary[kCurrentEventSlots];
    ASSERT_EQ(LoadCurrentEvents(&context_, 101, 150310, main), kWkSuccess);
    ASSERT_EQ(LoadCurrentEvents(&context_, 104, 150310, secondary), kWkSuccess);
    int32_t maxima = 0;
    for (const CurrentRecord& e : secondary) {
        if (e.type == kMaxFlood || e.type == kMaxEbb) {
            ++maxima;
            EXPECT_GE(e.direction, 0.0);
        }
        // At slack water there is no flow to point anywhere, so the direction is -1, while each
        // maximum has a real one.
        if (e.type == kSlackBeforeFlood || e.type == kSlackBeforeEbb) {
            EXPECT_EQ(e.direction, -1.0);
        }
    }
    EXPECT_GE(maxima, 3);
    CurrentRecord value;
    EXPECT_EQ(LoadCurrentStation(&context_, 104, 150310, 120000, &value), kWkSuccess);
    // The secondary's own directions (its main port's plus 10 degrees).
    const Located m = Locate(101, false);
    HarmonicStation s;
    InitHarmonicStation(&s, &context_, true);
    // The Load calls above ran on this same context, so the years are set again before the decoder
    // is called directly.
    context_.baseYear = context_.requestedYear = 2010;
    uint16_t fonte = m.header.fonte;
    ASSERT_EQ(DecodeHarmonicCurrentStation(&s, m.service, m.position, m.header, &fonte), kWkSuccess);
    // The main port's direction is chosen by the type of the answered value. The sum is not folded
    // at 360, so this comparison relies on a main direction below 350 degrees.
    EXPECT_DOUBLE_EQ(value.direction, (value.type == kFlooding ? s.floodDir : s.ebbDir) + 10);
}

TEST_F(ChartTides, TwoComponentCurrentsAgreeWithTheOracle)
{
    Offset(0);
    std::vector<std::string> questions;
    std::vector<std::pair<uint32_t, int64_t>> asked;
    for (uint32_t st : {106u, 107u}) {
        for (int64_t s = Seconds(150310, 0) + 777; s < Seconds(150360, 0); s += 86400 * 503 + 4444) {
            questions.push_back("rotary " + Text(st) + " " + Text(s));
            asked.emplace_back(st, s);
        }
    }
    const std::vector<std::string> answers = Ask(questions);
    for (size_t i = 0; i < asked.size(); ++i) {
        const auto [st, s] = asked[i];
        CurrentRecord rec;
        ASSERT_EQ(LoadCurrentStation(&context_, st, DateOf(s), TimeOf(s), &rec), kWkSuccess) << questions[i];
        const std::vector<double> want = Numbers(answers[i]);
        EXPECT_NEAR(rec.speed, want.at(0), 0.01 + 1e-3 * want.at(0)) << questions[i];
        // Close to zero speed the direction turns on tiny differences between the two components,
        // so it is compared only above 0.05.
        if (want.at(0) > 0.05) {
            // Directions are compared around the circle, so 359.5 and 0.2 differ by 0.7 degrees.
            EXPECT_LE(std::fabs(std::remainder(rec.direction - want.at(1), 360.0)), 1.0) << questions[i];
        }
        EXPECT_TRUE(rec.type == kFlooding || rec.type == kEbbing) << questions[i];
    }
    CurrentRecord slots[kCurrentEventSlots];
    ASSERT_EQ(LoadCurrentEvents(&context_, 106, 150310, slots), kWkSuccess);
    int32_t maxima = 0, slacks = 0;
    for (const CurrentRecord& e : slots) {
        maxima += e.type == kMaxFlood || e.type == kMaxEbb;
        slacks += e.type == kSlackBeforeFlood || e.type == kSlackBeforeEbb;
    }
    EXPECT_GE(maxima, 2);
    EXPECT_GE(slacks, 2);
    std::vector<CurrentRecord> curve(125);
    EXPECT_EQ(LoadCurrentCurve(&context_, 106, 150310, 0, 25, 4, curve), kWkSuccess);
    // Station 108 is only asked for an answer; its values are not compared with the oracle.
    EXPECT_EQ(LoadCurrentCurve(&context_, 108, 150310, 0, 25, 4, curve), kWkSuccess);
    CurrentRecord value;
    EXPECT_EQ(LoadCurrentStation(&context_, 108, 150310, 120000, &value), kWkSuccess);
}

// A two-component day whose last event is a maximum: it is left out when it
// lies more than an hour off the spacing of the day's earlier maxima after
// the latest maximum of its own type, at a speed within a fifth of that one's.
TEST(ChartTwoComponentDays, ALastMaximumOffTheDaysRhythmIsLeftOut)
{
    constexpr uint8_t F = kMaxFlood, E = kMaxEbb, S = kMinimumSpeed;
    struct tCase {
        const char* what;
        std::vector<RotaryEvent> events;  // times in seconds, speeds in knots
        bool dropped;
    };
    const auto at = [](double hours, uint8_t type, double speed) {
        return RotaryEvent{static_cast<int64_t>(hours * 3600), type, speed, 0.0};
    };
    // Flood at 3 hours and ebb at 9 give a spacing of six hours, so the next flood is due at 15
    // hours. 16:00:00 is then still in step, and 16:00:01 is not.
    const std::vector<RotaryEvent> day = {at(0, S, 0.3), at(3, F, 2.0), at(6, S, 0.4), at(9, E, 1.8),
                                          at(12, S, 0.3)};
    const auto with = [&](std::vector<RotaryEvent> last) {
        std::vector<RotaryEvent> out = day;
        out.insert(out.end(), last.begin(), last.end());
        return out;
    };
    // The speed limit is shown by a flood of 2.0 knots: against a last one of 2.5 the ratio is
    // exactly 0.8 and the event stays, against 2.49 it is 0.803 and the event goes. The cases with
    // their own lists lack what the comparison needs, such as an earlier maximum of the same type,
    // and then nothing is left out.
    const tCase cases[] = {
        {"in step: six hours after the ebb", with({at(15.5, F, 2.1)}), false},
        {"two and a half hours late", with({at(17.5, F, 2.1)}), true},
        {"as early", with({at(12.5, F, 1.9)}), true},
        {"late but a third slower", with({at(17.5, F, 1.4)}), false},
        {"an hour late to the second", with({{15 * 3600 + 3600, F, 2.0, 0.0}}), false},
        {"an hour and a second late", with({{15 * 3600 + 3601, F, 2.0, 0.0}}), true},
        {"a fifth faster", with({at(17.5, F, 2.5)}), false},
        {"just under a fifth faster", with({at(17.5, F, 2.49)}), true},
        {"an ebb late after two floods", with({at(15, F, 2.0), at(18, S, 0.3), at(23, E, 1.9)}), true},
        {"an ebb in step after two floods", with({at(15, F, 2.0), at(18, S, 0.3), at(21, E, 1.9)}), false},
        {"a minimum last", with({at(17.5, F, 2.0), at(20, S, 0.3)}), false},
        {"no earlier maximum of its type", {at(0, S, 0.3), at(3, F, 2.0), at(6, S, 0.3), at(14, E, 2.0)}, false},
        {"its own type alone before it", {at(0, S, 0.3), at(3, F, 2.0), at(6, S, 0.3), at(20, F, 2.0)}, false},
        {"a single event", {at(20, F, 2.0)}, false},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(LastMaximumBreaksPattern(c.events), c.dropped) << c.what;
    }
}

TEST(ChartTidalStreams, RatesMixBySpringAndNeapAndEventsComeFromTheHours)
{
    // The worked example: springs ahead (a quarter next) at ratio 1 give the
    // spring rates; a new or full moon next gives the neap rates.
    const TidalStreamRow row{4, 80, 2.0, 1.0};
    struct Mix {
        int32_t phase;
        double ratio, rate;
    } mixes[] = {{kPhaseFirstQuarter, 1.0, 2.0}, {kPhaseLastQuarter, 0.0, 1.0}, {kPhaseFull, 1.0, 1.0},
                 {kPhaseNew, 0.25, 1.75}, {kPhaseFirstQuarter, 0.5, 1.5}};
    for (const Mix& m : mixes) EXPECT_DOUBLE_EQ(MixedRate(row, m.phase, m.ratio), m.rate) << m.phase << " " << m.ratio;

    // The 13 rates cover the hours -6 to +6, so index k stands for hour k - 6. In the first table
    // the slack of 0.1 at index 1 is hour -5, and the ebb peak of 2.1 at index 10 is hour +4.
    struct Table {
        double rates[13];
        int32_t hours[4];
        wkResult code;
    } tables[] = {
        // A flood from slack at -5 to its peak at -2, slack at +1, ebb peak at +4.
        {{0.4, 0.1, 0.8, 1.5, 1.9, 1.2, 0.6, 0.2, 0.9, 1.6, 2.1, 1.4, 0.5}, {1, 4, 7, 10}, kWkSuccess},
        // Rising throughout: the flood maximum runs into the last hour, where
        // the slack before ebb must lie too.
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0, 12, 12, 12}, kTideStreamIndistinct},
    };
    for (const Table& t : tables) {
        int32_t hours[4];
        EXPECT_EQ(TidalStreamEventHours(t.rates, hours), t.code);
        // For a refused table only the code is checked; the hours are not part of the result then.
        if (t.code == kWkSuccess) {
            for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(hours[k], t.hours[k]) << k;
        }
    }
}

TEST_F(ChartTides, TidalStreamTablesFollowTheirReferencePort)
{
    Offset(-50000);
    CurrentRecord slots[kCurrentEventSlots];
    ASSERT_EQ(LoadCurrentEvents(&context_, 110, 150310, slots), kWkSuccess);
    int32_t events = 0;
    // Once an empty slot has been seen, no event may follow, so callers can stop at the first
    // empty one.
    bool ended = false;
    for (const CurrentRecord& e : slots) {
        if (e.type == kCurrentNoValue) {
            ended = true;
            continue;
        }
        EXPECT_FALSE(ended) << "events follow an empty slot";
        EXPECT_LE(e.type, kSlackBeforeEbb);
        ++events;
    }
    EXPECT_GE(events, 4);
    EXPECT_LE(events, 11);
    // Values between the rows interpolate them.
    CurrentRecord value;
    ASSERT_EQ(LoadCurrentStation(&context_, 110, 150310, 120000, &value), kWkSuccess);
    // A stream table gives a rate between rows without deciding between flood and ebb, so this
    // value has no sense. The curve below may hold any of the three types.
    EXPECT_EQ(value.type, kNoSense);
    EXPECT_GE(value.speed, 0.0);
    EXPECT_LE(value.speed, 2.4);
    std::vector<CurrentRecord> curve(125);
    ASSERT_EQ(LoadCurrentCurve(&context_, 110, 150310, 0, 25, 4, curve), kWkSuccess);
    for (const CurrentRecord& c : curve) EXPECT_TRUE(c.type == kFlooding || c.type == kEbbing || c.type == kNoSense);
}

TEST(ChartTideCalendar, MeanLevelBySpringAgeStaysInsideTheStoredLevels)
{
    // Levels 0..7 days from springs are 0.70 .. 0.77; beyond 7 days 0.5.
    double values[10] = {0, 0.5, 0.70, 0.71, 0.72, 0.73, 0.74, 0.75, 0.76, 0.77};
    // Ages of 25 and -40 days lie far outside the table. They check that the day count is brought
    // into range before it is used as an index.
    struct Case {
        double age;
        int32_t date, time;
    } cases[] = {{0, 150310, 120000}, {2, 150310, 120000}, {25, 150310, 120000}, {-40, 220310, 0}};
    for (const Case& c : cases) {
        values[0] = c.age;
        double level = -1;
        ASSERT_EQ(MeanLevelBySpringAge(0, c.date, c.time, values, &level), kWkSuccess) << c.age;
        bool stored = false;
        // Exact comparison of doubles is right here, because the level has to be one of the stored
        // values and not a mix of two.
        for (int32_t k = 1; k < 10; ++k) stored |= level == values[k];
        EXPECT_TRUE(stored) << c.age << " gave " << level;
    }
    // A level that is not stored is missing data, not a stray read.
    values[0] = 0;
    // values[1] keeps its 0.5, so the expected error also shows that the lookup went to one of the
    // cleared days and did not fall back to the level for distant dates.
    for (int32_t k = 2; k < 10; ++k) values[k] = NoValue();
    double level = 0;
    EXPECT_EQ(MeanLevelBySpringAge(0, 150310, 120000, values, &level), kTideNoData);
}

TEST(ChartTideRecords, FloatsDecodeInsideTheirExponentRange)
{
    // The accepted magnitudes run from 2^-32 (0x2F800000) to 2^32 (0x4F800000). One exponent step
    // further on either side, 0x2F000000 or 0x50000000, is read as missing, as are infinity and
    // NaN. Zero is valid, and the denormal 0x00000001 is read as 0.
    struct Case {
        uint32_t bits;
        double value;
        bool missing;
    } cases[] = {{0x00000000u, 0.0, false}, {0x00000001u, 0.0, false}, {0x3F800000u, 1.0, false},
                 {0xC0200000u, -2.5, false}, {0x2F800000u, std::ldexp(1.0, -32), false},
                 {0x2F000000u, 0, true}, {0x4F800000u, std::ldexp(1.0, 32), false}, {0x50000000u, 0, true},
                 {0x7F800000u, 0, true}, {0xFFFFFFFFu, 0, true}};
    for (const Case& c : cases) {
        const double v = DecodeStationFloat(c.bits);
        EXPECT_EQ(IsNoValue(v), c.missing) << std::hex << c.bits;
        if (!c.missing) {
            EXPECT_DOUBLE_EQ(v, c.value) << std::hex << c.bits;
        }
    }
    // A field is read only when its whole extent lies inside the record.
    const uint8_t bytes[6] = {0, 0, 0x80, 0x3F, 0x34, 0x12};
    const RecordReader r(bytes, 6);
    EXPECT_DOUBLE_EQ(r.Float(0), 1.0);
    EXPECT_TRUE(IsNoValue(r.Float(3)));
    EXPECT_EQ(r.U16(4), 0x1234u);
    EXPECT_EQ(r.U16(5), 0u);
    EXPECT_EQ(r.U32(4), 0u);
    EXPECT_EQ(r.Zone(4), 0x1234 * 60);
    // The zone is a signed 16-bit number of minutes: 0xFED4 is -300, which gives -18000 seconds.
    // Read as unsigned it would be a zone far to the east.
    const uint8_t west[2] = {0xD4, 0xFE};  // -300 minutes
    EXPECT_EQ(RecordReader(west, 2).Zone(0), -18000);
}

TEST_F(ChartTides, NewYearBlendRunsFromTheOldYearToTheNew)
{
    // Inside the hour on either side of New Year the value moves from the
    // old year's sum (an hour before) to the new year's (an hour after).
    Offset(0);
    const Located l = Locate(1, true);
    HarmonicStation s;
    InitHarmonicStation(&s, &context_, false);
    // The base year and the requested year differ on purpose, so that the decoded station can
    // serve both sides of New Year.
    context_.baseYear = 2004;
    context_.requestedYear = 2005;
    uint16_t fonte = l.header.fonte;
    ASSERT_EQ(DecodeHarmonicTideStation(&s, l.service, l.position, l.header, &fonte), kWkSuccess);
    int64_t start = 0;
    ASSERT_EQ(YearStart(s, 2005, &start), kWkSuccess);
    // Offsets are in seconds, while BlendWeight takes hours. Half an hour before New Year the
    // share is about 0.104, half an hour after it about 0.896, and the two add up to 1.
    struct Case {
        int64_t offset;
        double weight;  // share of the new year
    } cases[] = {{-3599, 0}, {-1800, BlendWeight(-0.5, 0)}, {0, 0.5}, {1800, BlendWeight(0.5, 0)}, {3599, 1}};
    for (const Case& c : cases) {
        const int64_t t = start + c.offset;
        double value = 0, old = 0, fresh = 0;
        ASSERT_EQ(TideValueAt(&s, 0, t, 0, &value), kWkSuccess);
        ASSERT_EQ(HarmonicDerivative(&s, 0, 2004, t, 0, &old), kWkSuccess);
        ASSERT_EQ(HarmonicDerivative(&s, 0, 2005, t, 0, &fresh), kWkSuccess);
        ASSERT_GT(std::fabs(fresh - old), 1e-6) << "the two years must differ to tell the blend apart";
        // Solving value = old + w * (fresh - old) for w gives the share that was really used. The
        // division is why the two years' sums must differ, as asserted just above.
        EXPECT_NEAR((value - old) / (fresh - old), c.weight, 1e-3) << c.offset;
    }
}

TEST_F(ChartTides, StationHeadersAgreeWithChartdump)
{
    const std::vector<std::string> lines = RunTool(
        "/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tools/charts/chartdump.py " + kFixtures + "chart_stations.bin", {});
    ASSERT_GT(lines.size(), 20u) << "chartdump.py did not run";
    int32_t stations = 0;
    for (const std::string& line : lines) {
        int32_t service = 0, fonte = 0, length = 0, tablecode = 0, zone = 0;
        uint32_t object = 0, main = 0;
        // Only lines that yield all seven fields are station lines; the rest of the dump is
        // skipped. fonte is printed in hexadecimal, hence %x.
        if (std::sscanf(line.c_str(), "station %d %u fonte=%x length=%d tablecode=%d main=%u zone=%d", &service,
                        &object, &fonte, &length, &tablecode, &main, &zone) != 7) {
            continue;
        }
        const Located l = Locate(object, service == kServiceTides);
        EXPECT_EQ(l.header.fonte, fonte) << line;
        EXPECT_EQ(l.header.sourceDataLen, length) << line;
        EXPECT_EQ(l.header.tablecode, tablecode) << line;
        EXPECT_EQ(l.header.mainPort, main) << line;
        // The record buffer of the context serves as scratch space here, and the zone is then read
        // from byte 2 of the record. The dump prints the zone in minutes, the reader returns
        // seconds.
        ASSERT_EQ(source_->ReadPortRecord(l.service, l.position, false, context_.record), kWkSuccess);
        EXPECT_EQ(RecordReader::FromBuffer(context_.record, sizeof context_.record, length).Zone(2), zone * 60) << line;
        ++stations;
    }
    // If the format of the dump changed, sscanf would skip every line and the loop would check
    // nothing. This minimum makes that a failure.
    EXPECT_GE(stations, 25);
}

TEST_F(ChartTides, AStationWithoutAmplitudesCannotBePredicted)
{
    // Boston with every amplitude cleared: the normaliser is 0, and every
    // query ends with "not possible" instead of dividing by it.
    std::vector<uint8_t> copy = blob_;
    const Located l = Locate(1, true);
    const uint32_t recordAt = RecordAt(1, true);
    // From byte 36 the record holds entries of eight bytes, and the first four of each are the
    // amplitude. The pass at k = 36 clears bytes 36 to 39, leaves 40 to 43, and goes on at 44. The
    // condition keeps a partial entry at the end untouched.
    for (uint32_t k = 36; k + 8 <= l.header.sourceDataLen; k += 8) {
        for (uint32_t b = 0; b < 4; ++b) copy[recordAt + k + b] = 0;
    }
    SpanStationSource source{std::span<const uint8_t>(copy)};
    CwkTideContext context;
    ASSERT_EQ(InitTideContext(&context), kWkSuccess);
    ASSERT_EQ(OpenTideStations(&context, &source), kWkSuccess);
    TideRecord rec, events[kTideEventSlots];
    std::vector<TideRecord> curve(20);
    EXPECT_EQ(LoadTideStation(&context, 1, 150310, 120000, &rec), kTideNotPossible);
    EXPECT_EQ(LoadTideEvents(&context, 1, 150310, events), kTideNotPossible);
    EXPECT_EQ(LoadTideCurve(&context, 1, 150310, 0, 25, 25, curve), kTideNotPossible);
}

// A secondary station whose time differences push its main station's
// events onto another date: the events of the asked date come from the main
// station's events 10 hours earlier (the day before included), and a slot
// whose event falls on the next date holds no event (state 6).
TEST_F(ChartTides, SecondaryEventsOnAnotherDateAreLeftOut)
{
    std::vector<uint8_t> copy = blob_;
    const uint32_t recordAt = RecordAt(4, true);
    const float tenHours = 600.0f;  // minutes, high and low water
    // The high water difference lies at byte 4 of the secondary's record and the low water
    // difference at byte 16. Both get ten hours, so all events move by the same amount.
    for (const uint32_t at : {4u, 16u}) std::memcpy(&copy[recordAt + at], &tenHours, 4);
    SpanStationSource source{std::span<const uint8_t>(copy)};
    CwkTideContext context;
    ASSERT_EQ(InitTideContext(&context), kWkSuccess);
    ASSERT_EQ(OpenTideStations(&context, &source), kWkSuccess);
    const int32_t date = 150626;
    TideRecord secondary[kTideEventSlots], before[kTideEventSlots], same[kTideEventSlots];
    ASSERT_EQ(LoadTideEvents(&context, 4, date, secondary), kWkSuccess);
    ASSERT_EQ(LoadTideEvents(&context, 1, 140626, before), kWkSuccess);
    ASSERT_EQ(LoadTideEvents(&context, 1, date, same), kWkSuccess);
    // The main station's events shifted by ten hours, as seconds of the date.
    std::vector<std::pair<uint8_t, int64_t>> shifted;
    for (const auto* day : {before, same}) {
        // Both arrays decay to pointers, so comparing addresses tells which day is being read. An
        // event at 15:30 the day before gives -86400 + 55800 + 36000 = 5400, which is 01:30 on the
        // asked date.
        const int64_t start = day == before ? -86400 : 0;
        for (int32_t i = 0; i < kTideEventSlots; ++i) {
            if (day[i].state > kTideLowWater) continue;
            shifted.push_back({day[i].state, start + HhmmssToSeconds(day[i].time) + 36000});
        }
    }
    int32_t none = 0, onDate = 0;
    for (const TideRecord& r : secondary) {
        if (r.state == kTideNoValue) {
            ++none;
            continue;
        }
        ++onDate;
        bool found = false;
        for (const auto& [state, at] : shifted)
            found = found || (state == r.state && std::llabs(at - HhmmssToSeconds(r.time)) <= 60);
        EXPECT_TRUE(found) << "state " << int(r.state) << " at " << r.time;
    }
    // Each event the main station had from 14:00 the day before lands on
    // the date; the walk then runs into the next date.
    int32_t expected = 0;
    // Shifted times below 0 or from 86400 on belong to another date and are not counted.
    for (const auto& [state, at] : shifted) expected += at >= 0 && at < 86400;
    EXPECT_EQ(onDate, std::min(expected, kTideEventSlots));
    EXPECT_GE(none + onDate, 1);
    EXPECT_GT(none, 0) << "a slot beyond the date";
}

// A four-constituent secondary whose main port states equal spring and neap
// heights (of the highs, or of the lows): the height difference line
// through them has no slope to divide by, and the secondary's queries end
// with "not possible" instead.
TEST_F(ChartTides, EqualStandardHeightsCannotCorrectASecondary)
{
    struct tCase {
        const char* what;
        uint32_t first, second;  // the standard heights made equal (0 MHWS, 1 MHWN, 2 MLWN, 3 MLWS)
    };
    for (const tCase c : {tCase{"highs", 0, 1}, tCase{"lows", 2, 3}}) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> copy = blob_;
        const uint32_t recordAt = RecordAt(6, true);
        // The four heights lie one after another from byte 16, four bytes each. Copying one over
        // its neighbour, for the highs bytes 16 to 19 over 20 to 23, makes the two exactly equal.
        std::memcpy(&copy[recordAt + 16 + 4 * c.second], &copy[recordAt + 16 + 4 * c.first], 4);
        SpanStationSource source{std::span<const uint8_t>(copy)};
        CwkTideContext context;
        ASSERT_EQ(InitTideContext(&context), kWkSuccess);
        ASSERT_EQ(OpenTideStations(&context, &source), kWkSuccess);
        TideRecord events[kTideEventSlots];
        // The patch is in the record of port 6, yet the failure shows at port 9, which takes its
        // standard heights from its main port.
        EXPECT_EQ(LoadTideEvents(&context, 9, 150626, events), kTideNotPossible);
        // The main port itself does not use the line.
        EXPECT_EQ(LoadTideEvents(&context, 6, 150626, events), kWkSuccess);
    }
}

// A four-constituent secondary whose high-water difference is exactly the
// time from a main-port high water to the following low water, and whose
// low-water difference is 0: both corrected to the same instant. Between
// those two events the secondary's height has no time scale to map by and
// is "not possible"; between other events, whose corrected times differ,
// it is answered.
TEST_F(ChartTides, EqualCorrectedTimesCannotMapASecondarysHeight)
{
    const int32_t date = 150626;
    std::vector<uint8_t> copy = blob_;
    const uint32_t recordAt = RecordAt(10, true);
    // Secondary 10: the differences of the high waters at 20 and 28, of the
    // low waters at 36 and 44 (minutes).
    float highDiff = 0, lowDiff = 0;
    std::memcpy(&highDiff, &copy[recordAt + 20], 4);
    std::memcpy(&lowDiff, &copy[recordAt + 36], 4);
    // A high water followed by a low water in the secondary's own day, and
    // the main port's events behind them; times on the port's own clock.
    Offset(-50000);
    TideRecord events[kTideEventSlots];
    ASSERT_EQ(LoadTideEvents(&context_, 10, date, events), kWkSuccess);
    int32_t high = -1;
    for (int32_t i = 0; i + 1 < kTideEventSlots && high < 0; ++i) {
        if (events[i].state == kTideHighWater && events[i + 1].state == kTideLowWater) high = i;
    }
    ASSERT_GE(high, 0);
    // Subtracting the secondary's own difference takes its event back to the main port's time. An
    // event at 08:20 with a difference of +20 minutes is 30000 - 1200 = 28800, or 08:00.
    const int64_t highAt = HhmmssToSeconds(events[high].time) - static_cast<int64_t>(highDiff * 60);
    const int64_t lowAt = HhmmssToSeconds(events[high + 1].time) - static_cast<int64_t>(lowDiff * 60);
    // A whole number of minutes can be stored exactly as a float, so the two corrected times meet
    // to the second. A fraction could leave a small gap between them.
    ASSERT_EQ((lowAt - highAt) % 60, 0) << "events fall on whole minutes";
    const float toTheLow = static_cast<float>(lowAt - highAt) / 60.0f, none = 0.0f;
    // With a main high water at 08:00 and a low water at 14:00 the high difference becomes 360
    // minutes, which puts both corrected events at 14:00. Both stored differences of each kind get
    // the same value, so mixing them gives that value again.
    for (const uint32_t at : {20u, 28u}) std::memcpy(&copy[recordAt + at], &toTheLow, 4);
    for (const uint32_t at : {36u, 44u}) std::memcpy(&copy[recordAt + at], &none, 4);
    Patched patched(std::move(copy));
    ASSERT_EQ(SetTideTimeOffset(&patched.context, -50000), kWkSuccess);
    struct tCase {
        const char* what;
        int64_t at;  // seconds of the date
        wkResult code;
    };
    const int64_t lowAfter = lowAt + 3 * 3600;
    for (const tCase c : {tCase{"between the two events", (highAt + lowAt) / 2, kTideNotPossible},
                          tCase{"just after the high water", highAt + 60, kTideNotPossible},
                          tCase{"after the low water", lowAfter, kWkSuccess}}) {
        SCOPED_TRACE(c.what);
        // Beyond 86400 the packed time would pass 24:00, and the query would be refused for its
        // time and not for the reason tested here.
        ASSERT_LT(c.at, 86400);
        TideRecord value;
        EXPECT_EQ(LoadTideStation(&patched.context, 10, date, SecondsToHhmmss(c.at), &value), c.code);
        if (c.code == kWkSuccess) {
            EXPECT_TRUE(std::isfinite(value.height));
        }
    }
    std::vector<TideRecord> curve(125);
    // A curve over 25 hours crosses the stretch that cannot be mapped, and one such sample makes
    // the whole curve fail.
    EXPECT_EQ(LoadTideCurve(&patched.context, 10, date, 0, 25, 4, curve), kTideNotPossible);
    // The events are corrected one by one and keep their slots.
    EXPECT_EQ(LoadTideEvents(&patched.context, 10, date, events), kWkSuccess);
}

// Port 6 with a strong quarter-diurnal term against the half-day tide (f4
// 0.2, F4 180 degrees): near springs its high waters split into two peaks
// with a shallow dip between them, as in a double high water. Extremes of
// one type found one after the other within 21599 s take one slot, at the
// more extreme: between two listed events of the other type, each listed
// high (low) is the oracle's highest high (lowest low) within 21599 s of
// it, and no two slots of one type lie within 21599 s.
TEST_F(ChartTides, ADoubleHighWaterTakesOneSlotAtItsHigherPeak)
{
    std::vector<uint8_t> copy = blob_;
    const uint32_t recordAt = RecordAt(6, true);
    const float phase = 180.0f, factor = 0.2f;  // F4 at 68, f4 at 72
    std::memcpy(&copy[recordAt + 68], &phase, 4);
    std::memcpy(&copy[recordAt + 72], &factor, 4);
    // The oracle is a separate process that reads a file, so the patched bytes are written out for
    // it. Both sides must work from the same changed record. The inner block closes the file, and
    // so flushes it, before the oracle is started.
    const std::string path = ::testing::TempDir() + "chart_stations_double_high.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(copy.data()), std::streamsize(copy.size()));
    }
    // The move leaves copy without its bytes, so it must come after the file has been written.
    Patched patched(std::move(copy));
    ASSERT_EQ(SetTideTimeOffset(&patched.context, -50000), kWkSuccess);
    const int32_t dates[] = {130315, 270315, 100615, 170615, 250715};
    std::vector<std::string> questions;
    // The scan starts twelve hours before the date and runs for 60, until the end of the following
    // day. The search window of almost six hours around any event of the date is therefore covered
    // on both sides.
    for (const int32_t date : dates) questions.push_back("fourext 6 " + Text(Seconds(date, 0) - 43200) + " 60");
    const std::vector<std::string> answers = RunTool(kOracle + " --blob " + path, questions);
    // The file is removed before the answers are checked, because a failed ASSERT returns at once
    // and would leave it behind.
    std::remove(path.c_str());
    ASSERT_EQ(answers.size(), questions.size()) << "the oracle did not answer";
    int32_t pairs = 0;
    for (size_t d = 0; d < std::size(dates); ++d) {
        SCOPED_TRACE(dates[d]);
        const int64_t day = Seconds(dates[d], 0);
        TideRecord slots[kTideEventSlots];
        ASSERT_EQ(LoadTideEvents(&patched.context, 6, dates[d], slots), kWkSuccess);
        struct tEvent {
            int32_t type;  // 0 high, 1 low
            int64_t time;
            double height;
        };
        std::vector<tEvent> listed, oracle;
        for (const TideRecord& r : slots) {
            if (r.state == kTideHighWater || r.state == kTideLowWater) {
                listed.push_back({r.state == kTideHighWater ? 0 : 1, day + HhmmssToSeconds(r.time), r.height});
            }
        }
        const std::vector<double> found = Numbers(answers[d]);
        for (size_t k = 0; k + 2 < found.size(); k += 3) oracle.push_back({int32_t(found[k]), int64_t(found[k + 1]), found[k + 2]});
        ASSERT_GE(listed.size(), 3u);
        for (size_t i = 0; i < listed.size(); ++i) {
            const tEvent& e = listed[i];
            if (i > 0 && listed[i - 1].type == e.type) {
                EXPECT_GT(e.time - listed[i - 1].time, 21599) << e.time - day;
            }
            // The listed events of the other type around it.
            int64_t from = e.time - 21599, to = e.time + 21599;
            // The index is unsigned, so the test comes before the decrement; the loop visits i - 1
            // down to 0 and ends without wrapping around.
            for (size_t j = i; j-- > 0;) {
                if (listed[j].type != e.type) {
                    from = listed[j].time;
                    break;
                }
            }
            for (size_t j = i + 1; j < listed.size(); ++j) {
                if (listed[j].type != e.type) {
                    to = listed[j].time;
                    break;
                }
            }
            const tEvent* best = nullptr;
            int32_t peaks = 0;
            for (const tEvent& o : oracle) {
                // Peaks within 300 s of the window's ends are left out. The neighbours' times are
                // themselves only known to that tolerance, so such a peak cannot be assigned to
                // one side.
                if (o.type != e.type || o.time <= from + 300 || o.time >= to - 300) continue;
                if (std::llabs(o.time - e.time) > 21599) continue;
                ++peaks;
                // The most extreme peak wins: the highest for a high water, the lowest for a low
                // water. The listed event must match that one in time and height, so reporting the
                // first of two peaks fails when the second is higher.
                if (best == nullptr || (e.type == 0 ? o.height > best->height : o.height < best->height)) best = &o;
            }
            ASSERT_NE(best, nullptr) << "event at " << e.time - day;
            pairs += peaks > 1;
            EXPECT_LE(std::llabs(e.time - best->time), 300) << "event at " << e.time - day;
            EXPECT_NEAR(e.height, best->height, 0.03) << "event at " << e.time - day;
        }
    }
    // Days with single peaks only would pass all checks above without testing the merging, so at
    // least two listed events must have had several peaks in their window.
    EXPECT_GE(pairs, 2) << "no double high or low water among the days";
}
