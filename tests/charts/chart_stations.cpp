// The chart stations' tide and current days as the DataSearch requests get
// them: the demo sets' stations (tools/charts/chart_stations.py writes them
// from xtide-data) answered through the chart file's service area, checked
// against the tide tables' own queries over the same chart and against the
// independent oracle tests/charts/chart_tide_oracle.py (its own parser of
// the set file, numpy sums and minute scans); the day's steps on made
// series (sample placement, a day that only rises, the turn hysteresis);
// and the replies of days the tables cannot answer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_port_marks.h"
#include "charts/adapter/chart_view.h"
#include "charts/adapter/chart_stations.h"
#include "charts/engine/card_records.h"
#include "charts/engine/chart_ports.h"
#include "charts/tides/chart_station_source.h"
#include "charts/tides/station_queries.h"
#include "foundation/date_time.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "maps/mv7/mv7_library.h"
#include "position/gps/gps_state.h"
#include "position/viewport/map_viewport.h"
#include "search/tide_station_query.h"
#include "storage/file_stream.h"
#include "support/tool_oracle.h"
#include "tides/harmonics.h"

using namespace chart_tides;

namespace {

const std::string kDemo = UNITSIM_SOURCE_DIR "/tools/charts/demo/";
const std::string kOracle = "/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/charts/chart_tide_oracle.py --chart ";

// The demo area's stations (tools/charts/chart_ports.py, demo_area).
constexpr uint32_t kQuay = 5;       // harmonic tide station, metres
constexpr uint32_t kHamble = 6;     // its harmonic secondary
constexpr uint32_t kStream = 7;     // harmonic current
constexpr uint32_t kTurning = 8;    // two-component current, turned by its flood direction
constexpr uint32_t kMarina = 1;     // a port without station data
// The four-constituent stations and what hangs on them (chart_stations.py,
// demo_station_data), all in universal time.
constexpr uint32_t kFourFixed = 9;      // kind 0x80
constexpr uint32_t kFourVarying = 10;   // kind 0x90: M2 by month, mean level by the age of the tide
constexpr uint32_t kFourVarying20 = 11; // kind 0x20
constexpr uint32_t kCurrentSecondary = 12;  // harmonic current secondary of kStream
constexpr uint32_t kTidalStream = 13;   // tidal-stream table on kFourFixed
constexpr int64_t k1970To2000 = 946684800;

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int64_t DayStart(int32_t year, int32_t month, int32_t day)
{
    tDateTime t;
    t.year = static_cast<int16_t>(year);
    t.month = static_cast<int16_t>(month);
    t.day = static_cast<int16_t>(day);
    return t.ToSeconds();
}

std::vector<double> Numbers(const std::string& line)
{
    std::istringstream s(line);
    std::vector<double> out;
    double v;
    while (s >> v) out.push_back(v);
    return out;
}

// A one-component current's slack waters and maxima as the oracle finds
// them (its "zeros" and "extremes" answers), moved and scaled as a
// secondary station moves its main station's: minutes later per kind, the
// maxima's speeds by the ratios, and the directions each kind takes.
struct tOracleCurrent {
    int32_t kind;
    int64_t time;      // seconds since 2000
    double speed;      // the maxima's, signed (ebb negative); 0 at slack water
    double direction;
};
struct tCurrentShift {
    int32_t slackFlood = 0, slackEbb = 0, flood = 0, ebb = 0;  // minutes
    double floodRatio = 1.0, ebbRatio = 1.0;
    double floodDirection = 0.0, ebbDirection = 0.0, slackDirection = 0.0;
};
std::vector<tOracleCurrent> OracleCurrentEvents(const std::string& zerosLine, const std::string& extremesLine,
                                                const tCurrentShift& shift = {})
{
    std::vector<tOracleCurrent> out;
    const std::vector<double> zeros = Numbers(zerosLine), extremes = Numbers(extremesLine);
    for (size_t k = 0; k + 1 < zeros.size(); k += 2) {
        const bool flood = zeros[k] == 2;
        out.push_back({flood ? kCurrentSlackBeforeFlood : kCurrentSlackBeforeEbb,
                       int64_t(zeros[k + 1]) - k1970To2000 + (flood ? shift.slackFlood : shift.slackEbb) * 60, 0.0,
                       shift.slackDirection});
    }
    for (size_t k = 0; k + 2 < extremes.size(); k += 3) {
        const bool flood = extremes[k] == 0;
        out.push_back({flood ? kCurrentMaxFlood : kCurrentMaxEbb,
                       int64_t(extremes[k + 1]) - k1970To2000 + (flood ? shift.flood : shift.ebb) * 60,
                       extremes[k + 2] * (flood ? shift.floodRatio : shift.ebbRatio),
                       flood ? shift.floodDirection : shift.ebbDirection});
    }
    return out;
}

// Every event of the day is one of the expected (same kind, within 120 s;
// a maximum at the expected speed, and with `directions` at the expected
// direction), and every expected one inside the day is listed.
void ExpectTheDaysEvents(const tCurrentDay& answer, const std::vector<tOracleCurrent>& expected, int64_t day,
                         bool directions)
{
    for (int32_t i = 0; i < answer.eventCount; ++i) {
        const tCurrentEvent& e = answer.events[i];
        SCOPED_TRACE(i);
        bool found = false;
        for (const tOracleCurrent& x : expected) {
            if (x.kind != e.kind || std::llabs(x.time - e.time) > 120) continue;
            found = true;
            if (x.kind == kCurrentMaxFlood || x.kind == kCurrentMaxEbb) {
                EXPECT_NEAR(e.speed, x.speed, 0.02);
            }
            if (directions) {
                EXPECT_NEAR(e.direction, x.direction, 0.01);
            }
        }
        EXPECT_TRUE(found) << "kind " << e.kind << " at " << e.time - day << " s of the day";
    }
    for (const tOracleCurrent& x : expected) {
        if (x.time < day + 120 || x.time >= day + 86400 - 120) continue;
        bool listed = false;
        for (int32_t i = 0; i < answer.eventCount; ++i) {
            listed |= answer.events[i].kind == x.kind && std::llabs(answer.events[i].time - x.time) <= 120;
        }
        EXPECT_TRUE(listed) << "oracle kind " << x.kind << " at " << x.time - day << " s of the day";
    }
}

// A demo set held in memory as chart file 0, opened as the unit opens it.
class ChartStationDays : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { Load(GetParam()); }
    void TearDown() override
    {
        CloseChartChannel(kChartQueryChannel);
        SetChartFileTable({});
    }
    void Load(const std::string& name)
    {
        bytes = FileBytes(kDemo + name);
        ASSERT_FALSE(bytes.empty()) << name;
        LoadBytes(name.find(".NV2") != std::string::npos);
    }
    void LoadBytes(bool second)
    {
        CloseChartChannel(kChartQueryChannel);
        tSharedRef<uint8_t> memory = tSharedRef<uint8_t>::NewArray(int32_t(bytes.size()) + 1);
        std::memcpy(memory.Get(), bytes.data(), bytes.size());
        tChartFileEntry entry;
        entry.formatFlag = second ? 1 : 0;
        entry.memory = memory;
        entry.memoryLength = int32_t(bytes.size());
        SetChartFileTable({entry});
        swkChartFileRef ref;
        (void)OpenChartSetFile(0, &ref);
    }
    // Runs a day request and returns the reply mail (null when none came).
    tSharedRef<tMail> Ask(bool tide, uint32_t port, int64_t day, int32_t samples, bool* answered = nullptr)
    {
        tMailbox box;
        tChartDayRequest request;
        request.chart = 0;
        request.port = port;
        request.day = day;
        request.samples = samples;
        request.requestNumber = 41;
        request.reply = box.Handle();
        const bool ok = tide ? ChartTideDay(request) : ChartCurrentDay(request);
        if (answered != nullptr) *answered = ok;
        tSharedRef<tMail> mail;
        if (MailboxGet(box, mail) != eMailStatus::kOk) return {};
        return mail;
    }
    tTideDay TideDay(uint32_t port, int64_t day, int32_t samples)
    {
        tSharedRef<tMail> mail = Ask(true, port, day, samples);
        EXPECT_NE(mail.Get(), nullptr);
        if (mail.Get() == nullptr) return {};
        EXPECT_EQ(mail->id, kTideReplyId);
        EXPECT_EQ(static_cast<const tTideReply*>(mail.Get())->requestNumber, 41);
        return static_cast<const tTideReply*>(mail.Get())->day;
    }
    tCurrentDay CurrentDay(uint32_t port, int64_t day, int32_t samples)
    {
        tSharedRef<tMail> mail = Ask(false, port, day, samples);
        EXPECT_NE(mail.Get(), nullptr);
        if (mail.Get() == nullptr) return {};
        EXPECT_EQ(mail->id, kCurrentReplyId);
        return static_cast<const tCurrentReply*>(mail.Get())->day;
    }
    // Where a station's data lie (file offsets): its entry {fonte,
    // reference} in its service's data table and the header {tablecode,
    // MainPort, SourceDataLen} the reference names, its record behind it.
    struct tStationAt {
        size_t table = 0, entry = 0, header = 0, record = 0;
        uint32_t offset = 0;  // the entry's offset in the table
        uint32_t length = 0;
    };
    tStationAt StationAt(const wkPortContext& ports, uint32_t port, bool tide) const
    {
        const size_t base = size_t(ChartFileAt(0).baseOffset);
        const auto u16 = [&](size_t at) { return uint32_t(bytes.at(at)) | uint32_t(bytes.at(at + 1)) << 8; };
        tStationAt s;
        uint16_t id = 0;
        int32_t table = 0;
        EXPECT_EQ(TokenToCode(&ports, tide ? kServiceTides : kServiceCurrents, &id), kWkSuccess);
        EXPECT_EQ(FindPortService(&ports, int32_t(port), id, &s.offset), kWkSuccess);
        EXPECT_EQ(FindTokenData(&ports, id, &table), kWkSuccess);
        s.table = base + size_t(table);
        s.entry = s.table + s.offset;
        s.header = base + size_t(ports.base) + size_t(u16(s.entry + 2) | u16(s.entry + 4) << 16);
        s.length = u16(s.header + 6);
        s.record = s.header + 8;
        return s;
    }
    std::vector<uint8_t> bytes;
};

// The tide tables' own queries over the same chart, through a station
// source of their own.
struct tOwnTables {
    wkPortContext ports;
    ChartStationSource source{&ports};
    CwkTideContext context;
    bool Open()
    {
        if (OpenPortContext(&ports, 0) != kWkSuccess) return false;
        (void)InitTideContext(&context);
        return OpenTideStations(&context, &source) == kWkSuccess;
    }
};

int32_t Ddmmyy(int64_t day)
{
    tDateTime t;
    t.FromSeconds(day);
    return t.day * 10000 + t.month * 100 + t.year % 100;
}

TEST_P(ChartStationDays, TideDaysAgreeWithTheTablesOwnQueries)
{
    const int64_t day = DayStart(2026, 6, 21);
    for (const uint32_t port : {kQuay, kHamble}) {
        SCOPED_TRACE(port);
        const tTideDay answer = TideDay(port, day, 332);
        ASSERT_EQ(answer.eventCount, kTideDayEvents);
        ASSERT_EQ(answer.sampleCount, 332);
        EXPECT_TRUE(answer.name.Equals(tString(port == kQuay ? "Northwood Quay Tide" : "Hamble Point Tide")));
        auto own = std::make_unique<tOwnTables>();
        ASSERT_TRUE(own->Open());
        std::array<TideRecord, kTideEventSlots> events{};
        ASSERT_EQ(LoadTideEvents(&own->context, port, Ddmmyy(day), events), kWkSuccess);
        // Every high and low of the day's turning points is one of the
        // tables' events, found on a 6-minute series: within one step.
        int32_t matched = 0;
        for (int32_t i = 0; i < answer.eventCount; ++i) {
            const tTideEvent& e = answer.events[i];
            if (e.kind != kTideHigh && e.kind != kTideLow) continue;
            if (e.time == day || e.time >= day + 86400 - 360) continue;  // an end of the series
            bool found = false;
            for (const TideRecord& r : events) {
                if (r.state != (e.kind == kTideHigh ? kTideHighWater : kTideLowWater)) continue;
                const int64_t t = day + int64_t{HoursOf(r.time)} * 3600 + MinutesOf(r.time) * 60;
                if (std::llabs(t - e.time) <= 360 && std::fabs(r.height - e.height) < 0.01) found = true;
            }
            EXPECT_TRUE(found) << "event " << i << " at " << e.time - day;
            matched += found;
        }
        EXPECT_GE(matched, 3);
        // Samples against the tables' value at the sample's time.
        for (const int32_t i : {0, 1, 100, 165, 331}) {
            const tTideEvent& s = answer.samples[i];
            const int64_t at = s.time - day;
            TideRecord r;
            ASSERT_EQ(LoadTideStation(&own->context, port, Ddmmyy(day + at / 86400 * 86400),
                                      SecondsToHhmmss(at % 86400), &r),
                      kWkSuccess);
            EXPECT_NEAR(s.height, r.height, 0.01) << "sample " << i;
        }
    }
}

TEST_P(ChartStationDays, TideDayAgreesWithTheOracle)
{
    // Both sets carry the same stations; the oracle reads the first
    // format's file.
    const std::string set = kDemo + "DEMOSET.NAV";
    const int64_t day = DayStart(2026, 6, 21);
    const tTideDay answer = TideDay(kQuay, day, 250);
    ASSERT_EQ(answer.sampleCount, 250);
    std::vector<std::string> questions;
    for (int32_t i = 0; i < 250; i += 25) {
        questions.push_back("height 5 " + std::to_string(answer.samples[i].time + k1970To2000));
    }
    questions.push_back("extremes 5 " + std::to_string(day + k1970To2000) + " 24");
    const std::vector<std::string> answers = RunTool(kOracle + set, questions);
    ASSERT_EQ(answers.size(), questions.size()) << "the oracle did not answer";
    for (size_t k = 0; k + 1 < questions.size(); ++k) {
        EXPECT_NEAR(answer.samples[k * 25].height, Numbers(answers[k]).at(0), 0.015) << questions[k];
    }
    // The oracle's highs and lows of the day: each is one of the day's
    // events, within the 7.2-minute series step.
    const std::vector<double> found = Numbers(answers.back());
    ASSERT_GE(found.size(), 9u);
    for (size_t k = 0; k + 2 < found.size(); k += 3) {
        const int32_t kind = found[k] == 0 ? kTideHigh : kTideLow;
        const int64_t t = static_cast<int64_t>(found[k + 1]) - k1970To2000;
        if (t >= day + 86400) continue;
        bool seen = false;
        for (const tTideEvent& e : answer.events) {
            if (e.kind == kind && std::llabs(e.time - t) <= 432 && std::fabs(e.height - found[k + 2]) < 0.015) seen = true;
        }
        EXPECT_TRUE(seen) << "oracle event at " << t - day;
    }
}

// The demo's four-constituent stations through the chart day: samples
// against the oracle's folded sum (its group members as separate
// constituents, continuous astronomy, the month's constants and the mean
// level of the tide's age), and the oracle's highs and lows of the day each
// one of the day's events, within the series step and the two methods'
// difference.
TEST_P(ChartStationDays, FourConstituentDaysAgreeWithTheOracle)
{
    const std::string set = kDemo + "DEMOSET.NAV";
    const int64_t day = DayStart(2026, 6, 21);
    for (const uint32_t port : {kFourFixed, kFourVarying, kFourVarying20}) {
        SCOPED_TRACE(port);
        const tTideDay answer = TideDay(port, day, 250);
        ASSERT_EQ(answer.sampleCount, 250);
        std::vector<std::string> questions;
        for (int32_t i = 0; i < 250; i += 25) {
            questions.push_back("four " + std::to_string(port) + " " +
                                std::to_string(answer.samples[i].time + k1970To2000));
        }
        questions.push_back("fourext " + std::to_string(port) + " " + std::to_string(day + k1970To2000) + " 24");
        const std::vector<std::string> answers = RunTool(kOracle + set, questions);
        ASSERT_EQ(answers.size(), questions.size()) << "the oracle did not answer";
        for (size_t k = 0; k + 1 < questions.size(); ++k) {
            EXPECT_NEAR(answer.samples[k * 25].height, Numbers(answers[k]).at(0), 0.03) << questions[k];
        }
        const std::vector<double> found = Numbers(answers.back());
        ASSERT_GE(found.size(), 9u);
        for (size_t k = 0; k + 2 < found.size(); k += 3) {
            const int32_t kind = found[k] == 0 ? kTideHigh : kTideLow;
            const int64_t t = static_cast<int64_t>(found[k + 1]) - k1970To2000;
            if (t >= day + 86400 - 432 || t < day + 432) continue;  // an end of the series
            bool seen = false;
            for (const tTideEvent& e : answer.events) {
                if (e.kind == kind && std::llabs(e.time - t) <= 432 + 300 && std::fabs(e.height - found[k + 2]) < 0.03) {
                    seen = true;
                }
            }
            EXPECT_TRUE(seen) << "oracle event at " << t - day;
        }
    }
}

// The demo's secondary current station through the chart day: its slack
// waters and maxima are its main station's (the oracle's zero crossings and
// extremes of the Mid Channel stream) moved by its time differences, the
// maxima's speeds by its ratios and their directions its own.
TEST_P(ChartStationDays, SecondaryCurrentDayIsTheMainStationsMovedByItsDifferences)
{
    const int64_t day = DayStart(2026, 6, 21);
    const std::string set = kDemo + "DEMOSET.NAV";
    const std::string from = std::to_string(day + k1970To2000 - 2 * 3600);
    const std::vector<std::string> answers =
        RunTool(kOracle + set, {"zeros 7 " + from + " 28", "extremes 7 " + from + " 28"});
    ASSERT_EQ(answers.size(), 2u) << "the oracle did not answer";
    // Minutes later, speed ratios and directions of the secondary
    // (DEMO_CURRENT_SECONDARY); its slack waters have no direction.
    tCurrentShift shift;
    shift.slackFlood = 20, shift.flood = 35, shift.slackEbb = 15, shift.ebb = 40;
    shift.floodRatio = 0.8, shift.ebbRatio = 0.7;
    shift.floodDirection = 80.0, shift.ebbDirection = 260.0, shift.slackDirection = -1.0;
    const tCurrentDay answer = CurrentDay(kCurrentSecondary, day, 332);
    EXPECT_TRUE(answer.name.Equals(tString("Hurst Narrows Stream")));
    ASSERT_GE(answer.eventCount, 6);
    ExpectTheDaysEvents(answer, OracleCurrentEvents(answers[0], answers[1], shift), day, true);
}

// The high waters (seconds since 2000) of the tidal-stream table's reference
// port from the day before the day to the day after it, as the oracle's
// folded sum finds them; empty when the oracle does not answer.
std::vector<int64_t> TidalStreamPortHighWaters(int64_t day)
{
    const std::vector<std::string> answers =
        RunTool(kOracle + kDemo + "DEMOSET.NAV",
                {"fourext " + std::to_string(kFourFixed) + " " + std::to_string(day + k1970To2000 - 86400) + " 72"});
    std::vector<int64_t> highs;
    if (answers.size() != 1) return highs;
    const std::vector<double> found = Numbers(answers[0]);
    for (size_t k = 0; k + 2 < found.size(); k += 3) {
        if (found[k] == 0) highs.push_back(static_cast<int64_t>(found[k + 1]) - k1970To2000);
    }
    return highs;
}

// The demo's tidal-stream table through the chart day: every event stands
// a whole number of hours (the table's rows) from a high water of its
// reference port as the oracle's folded sum finds them, and takes that
// row's direction (070 flooding, 250 ebbing, as the table holds them).
TEST_P(ChartStationDays, TidalStreamDayHangsOnTheReferencePortsHighWaters)
{
    const int64_t day = DayStart(2026, 6, 21);
    const std::vector<int64_t> highs = TidalStreamPortHighWaters(day);
    ASSERT_GE(highs.size(), 4u) << "the oracle did not answer";
    const tCurrentDay answer = CurrentDay(kTidalStream, day, 332);
    EXPECT_TRUE(answer.name.Equals(tString("Ryde Sands Stream")));
    ASSERT_GE(answer.eventCount, 4);
    for (int32_t i = 0; i < answer.eventCount; ++i) {
        const tCurrentEvent& e = answer.events[i];
        SCOPED_TRACE(i);
        bool onAnHour = false;
        for (const int64_t h : highs) {
            const int64_t away = e.time - h;
            const int64_t hours = (away + (away >= 0 ? 1800 : -1800)) / 3600;
            onAnHour |= hours >= -6 && hours <= 6 && std::llabs(away - hours * 3600) <= 300;
        }
        EXPECT_TRUE(onAnHour) << "event at " << e.time - day << " s of the day";
        if (e.kind == kCurrentMaxFlood) {
            EXPECT_NEAR(e.direction, 70.0, 0.01);
        }
        if (e.kind == kCurrentMaxEbb) {
            EXPECT_NEAR(e.direction, 250.0, 0.01);
        }
    }
}

// The demo's tidal-stream table through the whole chart day, against its
// reference port's high waters as the oracle's folded sum finds them: the
// table's rows (stream_rows: slack before flood 4 hours before high water,
// maximum flood 1 hour before, slack before ebb 3 hours after, maximum ebb
// 6 hours after) stand at whole hours from each high water, so every one of
// those events that falls on the date is listed, the morning's maximum ebb
// of the previous evening's high water too. Each sample's speed lies
// between the neap (half the spring) and the spring rate of the table at
// its time from the nearest high water, ebbing outside the hours from slack
// before flood to slack before ebb, and the curve moves on by little from
// sample to sample except where it turns at a slack.
TEST_P(ChartStationDays, TidalStreamCurveFollowsTheTableThroughTheDay)
{
    const int64_t day = DayStart(2026, 6, 21);
    const std::vector<int64_t> highs = TidalStreamPortHighWaters(day);
    ASSERT_GE(highs.size(), 4u) << "the oracle did not answer";
    // The spring rates of the rows, hours -6 to +6 (stream_rows).
    double spring[13];
    for (int32_t h = -6; h <= 6; ++h) {
        spring[h + 6] = std::round(std::fabs(std::cos((h + 0.5) * 3.14159265358979323846 / 6.2)) * 2.4 * 100) / 100;
    }
    const tCurrentDay answer = CurrentDay(kTidalStream, day, 332);

    const struct {
        int32_t hours;
        int32_t kind;
    } rows[] = {{-4, kCurrentSlackBeforeFlood}, {-1, kCurrentMaxFlood}, {3, kCurrentSlackBeforeEbb}, {6, kCurrentMaxEbb}};
    std::vector<int64_t> slacks;
    for (const int64_t h : highs) {
        for (const auto& r : rows) {
            const int64_t at = h + r.hours * 3600;
            if (r.kind == kCurrentSlackBeforeFlood || r.kind == kCurrentSlackBeforeEbb) slacks.push_back(at);
            if (at < day + 300 || at >= day + 86400 - 300) continue;
            bool listed = false;
            for (int32_t i = 0; i < answer.eventCount; ++i) {
                listed |= answer.events[i].kind == r.kind && std::llabs(answer.events[i].time - at) <= 300;
            }
            EXPECT_TRUE(listed) << "kind " << r.kind << " at " << (at - day) / 60 << " min of the day";
        }
    }

    ASSERT_GT(answer.sampleCount, 300);
    for (int32_t i = 0; i < answer.sampleCount; ++i) {
        const tCurrentEvent& s = answer.samples[i];
        if (s.time < day || s.time >= day + 86400) continue;
        SCOPED_TRACE(::testing::Message() << "sample " << i << " at " << (s.time - day) / 60 << " min");
        int64_t nearest = highs[0];
        for (const int64_t h : highs) {
            if (std::llabs(s.time - h) < std::llabs(s.time - nearest)) nearest = h;
        }
        const double v = std::clamp(static_cast<double>(s.time - nearest) / 3600.0, -6.0, 6.0);
        const int32_t row = std::min(static_cast<int32_t>(std::floor(v)), 5);
        const double rate = spring[row + 6] + (spring[row + 7] - spring[row + 6]) * (v - row);
        EXPECT_GE(std::fabs(s.speed), rate * 0.5 - 0.12);
        EXPECT_LE(std::fabs(s.speed), rate + 0.12);
        bool nearSlack = false;
        for (const int64_t at : slacks) nearSlack |= std::llabs(s.time - at) <= 600;
        if (!nearSlack) {
            EXPECT_EQ(s.speed > 0, v > -4 && v < 3) << "hours from high water " << v << ", speed " << s.speed;
        }
        if (i > 0 && answer.samples[i - 1].time >= day) {
            const double before = answer.samples[i - 1].speed;
            const bool turns = (before > 0) != (s.speed > 0) && std::fabs(before) < 0.5 && std::fabs(s.speed) < 0.5;
            if (!turns) {
                EXPECT_LT(std::fabs(s.speed - before), 0.15) << "from " << before << " to " << s.speed;
            }
        }
    }
}

// A day's events that are not empty slots (kind 0) and fall before the
// day's end: kind, time, height or speed (its size: the pages show ebb
// speeds negative or not), direction (slack waters and tides: none).
struct tListedEvent {
    int32_t kind;
    int32_t time;
    double value;
    double direction;
};
std::vector<tListedEvent> Listed(const tTideEvent* events, int32_t count, int64_t day)
{
    std::vector<tListedEvent> out;
    for (int32_t i = 0; i < count; ++i) {
        if (events[i].kind != 0 && events[i].time < day + 86400) {
            out.push_back({events[i].kind, events[i].time, events[i].height, 0.0});
        }
    }
    return out;
}
std::vector<tListedEvent> Listed(const tCurrentEvent* events, int32_t count, int64_t day)
{
    std::vector<tListedEvent> out;
    for (int32_t i = 0; i < count; ++i) {
        const tCurrentEvent& e = events[i];
        if (e.kind == 0 || e.time >= day + 86400) continue;
        const bool slack = e.kind == kCurrentSlackBeforeFlood || e.kind == kCurrentSlackBeforeEbb;
        out.push_back({e.kind, e.time, std::fabs(e.speed), slack ? 0.0 : e.direction});
    }
    return out;
}
// The same events in the same order: times within four minutes (the
// chart's day finds its events in a series three minutes apart), values
// within the tolerance, directions within half a degree.
void ExpectTheSameEvents(const std::vector<tListedEvent>& a, const std::vector<tListedEvent>& b, double tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].kind, b[i].kind);
        EXPECT_LE(std::abs(a[i].time - b[i].time), 240);
        EXPECT_NEAR(a[i].value, b[i].value, tolerance);
        EXPECT_NEAR(a[i].direction, b[i].direction, 0.5);
    }
}

// A day from the station library against the chart's day of the same
// station: the chart's day is named by the station, and the events agree.
template <class Day>
void ExpectTheSameDay(const Day& own, const Day& chart, const char* name, int64_t day, double tolerance)
{
    EXPECT_TRUE(chart.name.Equals(tString(name)));
    ExpectTheSameEvents(Listed(own.events, own.eventCount, day), Listed(chart.events, chart.eventCount, day), tolerance);
}

// The demo card's station library carries the chart area's harmonic
// stations and their secondaries (tools/tides/make_demo_stations.py), so
// that Find lists them: each one's day from the library's tide section, the
// day a station found by Find opens, is the day the chart's own tables give
// the same station at the cursor: the same events within four minutes, the
// heights within 3 cm and the speeds within 0.05 knots.
TEST_P(ChartStationDays, TheCardsStationLibraryPredictsTheChartAreasStationsAsTheChartDoes)
{
    const std::vector<uint8_t> library = FileBytes(UNITSIM_SOURCE_DIR "/tools/tides/demo/STATIONS.MV7");
    ASSERT_FALSE(library.empty());
    const auto open = [&](tFileStream& s) {
        tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(library.size()));
        std::memcpy(block.Get(), library.data(), library.size());
        s.OpenMemory(block, static_cast<int32_t>(library.size()));
    };
    tMV7Library lib;
    {
        tFileStream s;
        open(s);
        lib.OpenStream(s, tString("STATIONS.MV7"), 0, 0, -1);
    }
    const auto section = static_cast<int32_t>(lib.mExtraSectionOffset);
    ASSERT_NE(section, 0);
    // The library's station numbers (tools/tides/demo/stations.txt) and the
    // chart's objects.
    const struct {
        bool tide;
        int32_t station;
        uint32_t port;
        const char* name;
    } cases[] = {{true, 2, kQuay, "Northwood Quay Tide"},
                 {true, 3, kHamble, "Hamble Point Tide"},
                 {false, 1, kStream, "Mid Channel Stream"},
                 {false, 2, kCurrentSecondary, "Hurst Narrows Stream"}};
    for (const int32_t date : {21, 22}) {
        const int64_t day = DayStart(2026, 6, date);
        tDateTime when;
        when.FromSeconds(day);
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", June " << date);
            tFileStream s;
            open(s);
            tHarmonicPredictor context;
            if (c.tide) {
                tTideStationInfo info;
                tTideHarmonics harmonics;
                tTideReply own;
                ASSERT_TRUE(ReadTideStation(s, section, c.station, 2026, context, info, harmonics));
                context.FillTideReply(own, info, harmonics, tString(c.name), when, 0, 332, 41);
                ExpectTheSameDay(own.day, TideDay(c.port, day, 332), c.name, day, 0.03);
            } else {
                tCurrentStationInfo info;
                tCurrentHarmonics harmonics;
                tCurrentReply own;
                ASSERT_TRUE(ReadCurrentStation(s, section, c.station, 2026, context, info, harmonics));
                context.FillCurrentReply(own, info, harmonics, tString(c.name), when, 0, 332, 41);
                ExpectTheSameDay(own.day, CurrentDay(c.port, day, 332), c.name, day, 0.05);
            }
        }
    }
}

// The saved GPS time value (the unit's zone offset) moves a station's day:
// the day asked is the unit's local day, and each high and low water the
// oracle finds in universal time stands in the answer at its time plus
// the offset.
TEST_P(ChartStationDays, TheSavedTimeOffsetMovesTheDaysTimes)
{
    const int64_t day = DayStart(2026, 6, 21);
    tGpsState& gps = tGpsState::The();
    int32_t zone = 0, daylight = 0;
    {
        const tMutexGuard guard(gps.lock);
        zone = gps.time.zoneOffset;
        daylight = gps.time.daylightSeconds;
    }
    for (const int32_t offset : {0, 3600, -5400, 19800, -36000}) {
        SCOPED_TRACE(offset);
        {
            const tMutexGuard guard(gps.lock);
            gps.time.zoneOffset = offset;
            gps.time.daylightSeconds = 0;
        }
        const tTideDay answer = TideDay(kQuay, day, 250);
        const std::string set = kDemo + "DEMOSET.NAV";
        const std::vector<std::string> answers =
            RunTool(kOracle + set, {"extremes 5 " + std::to_string(day - offset + k1970To2000) + " 24"});
        ASSERT_EQ(answers.size(), 1u) << "the oracle did not answer";
        const std::vector<double> found = Numbers(answers.back());
        ASSERT_GE(found.size(), 9u);
        int32_t seen = 0;
        for (size_t k = 0; k + 2 < found.size(); k += 3) {
            const int32_t kind = found[k] == 0 ? kTideHigh : kTideLow;
            const int64_t local = static_cast<int64_t>(found[k + 1]) - k1970To2000 + offset;
            if (local < day + 432 || local >= day + 86400 - 432) continue;  // the series' ends
            bool here = false;
            for (const tTideEvent& e : answer.events)
                if (e.kind == kind && std::llabs(e.time - local) <= 432 && std::fabs(e.height - found[k + 2]) < 0.015)
                    here = true;
            EXPECT_TRUE(here) << "oracle event at " << local - day << " s of the local day";
            seen += here;
        }
        EXPECT_GE(seen, 2);
    }
    const tMutexGuard guard(gps.lock);
    gps.time.zoneOffset = zone;
    gps.time.daylightSeconds = daylight;
}

TEST_P(ChartStationDays, CurrentDayCarriesTheTablesEventsAndSeries)
{
    const int64_t day = DayStart(2026, 6, 21);
    const tCurrentDay answer = CurrentDay(kStream, day, 332);
    EXPECT_TRUE(answer.name.Equals(tString("Mid Channel Stream")));
    ASSERT_EQ(answer.sampleCount, 332);
    auto own = std::make_unique<tOwnTables>();
    ASSERT_TRUE(own->Open());
    std::array<CurrentRecord, kCurrentEventSlots> events{};
    ASSERT_EQ(LoadCurrentEvents(&own->context, kStream, Ddmmyy(day), events), kWkSuccess);
    int32_t count = 0;
    for (const CurrentRecord& r : events) {
        if (r.type == kCurrentNoValue) continue;
        ASSERT_LT(count, answer.eventCount);
        const tCurrentEvent want = CurrentEventFromChart(r, day);
        EXPECT_EQ(answer.events[count].kind, want.kind);
        EXPECT_EQ(answer.events[count].time, want.time);
        EXPECT_FLOAT_EQ(answer.events[count].speed, want.speed);
        ++count;
    }
    EXPECT_EQ(answer.eventCount, count);
    EXPECT_GE(count, 6);
    // Sample i holds the series record at exactly i x S / n: S = 250
    // intervals of 6 minutes.
    for (const int32_t i : {0, 1, 2, 100, 331}) {
        const int64_t at = int64_t{i} * 250 / 332 * 360;
        EXPECT_EQ(answer.samples[i].time, day + at / 60 * 60) << i;
        CurrentRecord r;
        ASSERT_EQ(LoadCurrentStation(&own->context, kStream, Ddmmyy(day + at / 86400 * 86400),
                                     SecondsToHhmmss(at % 86400), &r),
                  kWkSuccess);
        EXPECT_NEAR(std::fabs(answer.samples[i].speed), std::fabs(r.speed), 1e-4) << i;
    }
}

// A day is asked by any time of it (the current station page asks with the
// clock's time of day in it): the answer is that day's, its events timed
// from 0:00 and listed in time order, the slack waters at the oracle's zero
// crossings and the maximum floods and ebbs at its extremes; the tide day
// is the one asked at midnight.
TEST_P(ChartStationDays, ADayAskedAtAnyTimeOfItIsThatDayFromMidnight)
{
    const int64_t day = DayStart(2026, 6, 21);
    const std::string set = kDemo + "DEMOSET.NAV";
    const std::string from = std::to_string(day + k1970To2000 - 3600);
    const std::vector<std::string> answers =
        RunTool(kOracle + set, {"zeros 7 " + from + " 26", "extremes 7 " + from + " 26"});
    ASSERT_EQ(answers.size(), 2u) << "the oracle did not answer";
    const std::vector<tOracleCurrent> expected = OracleCurrentEvents(answers[0], answers[1]);
    const tTideDay midnightTide = TideDay(kQuay, day, 250);
    for (const int64_t timeOfDay : {int64_t{0}, int64_t{6 * 3600}, int64_t{12 * 3600}, int64_t{86399}}) {
        SCOPED_TRACE(timeOfDay);
        const tCurrentDay answer = CurrentDay(kStream, day + timeOfDay, 332);
        ASSERT_GE(answer.eventCount, 6);
        for (int32_t i = 0; i < answer.eventCount; ++i) {
            const tCurrentEvent& e = answer.events[i];
            SCOPED_TRACE(i);
            EXPECT_GE(e.time, day);
            EXPECT_LT(e.time, day + 86400);
            if (i > 0) {
                EXPECT_GE(e.time, answer.events[i - 1].time);
            }
        }
        // Slack waters and maxima at the oracle's, and every one of them
        // inside the day listed.
        ExpectTheDaysEvents(answer, expected, day, false);
        ASSERT_EQ(answer.sampleCount, 332);
        EXPECT_EQ(answer.samples[0].time, day);
        const tTideDay tide = TideDay(kQuay, day + timeOfDay, 250);
        ASSERT_EQ(tide.eventCount, midnightTide.eventCount);
        for (int32_t i = 0; i < tide.eventCount; ++i) {
            EXPECT_EQ(tide.events[i].kind, midnightTide.events[i].kind) << i;
            EXPECT_EQ(tide.events[i].time, midnightTide.events[i].time) << i;
        }
        ASSERT_EQ(tide.sampleCount, 250);
        for (const int32_t i : {0, 125, 249}) EXPECT_EQ(tide.samples[i].time, midnightTide.samples[i].time) << i;
    }
}

// A current of two components through the chart day: the day's turning
// points of its speed against the oracle's per-minute scan of the two
// harmonic sums. Every maximum of the date is a maximum flood or ebb by the
// side its direction lies on, every minimum a slack named by the maximum
// that follows it (or, for the day's last, the one before it).
TEST_P(ChartStationDays, TwoComponentDayAgreesWithTheOracle)
{
    const std::string set = kDemo + "DEMOSET.NAV";
    for (const int64_t day : {DayStart(2026, 6, 21), DayStart(2031, 12, 31), DayStart(2027, 3, 14)}) {
        SCOPED_TRACE(day);
        const tCurrentDay answer = CurrentDay(kTurning, day, 250);
        EXPECT_TRUE(answer.name.Equals(tString("Outer Spit Stream")));
        ASSERT_EQ(answer.sampleCount, 250);
        std::vector<std::string> questions;
        for (int32_t i = 0; i < 250; i += 31) {
            questions.push_back("rotary 8 " + std::to_string(answer.samples[i].time + k1970To2000));
        }
        questions.push_back("rotaryext 8 " + std::to_string(day + k1970To2000 - 21600) + " 36");
        const std::vector<std::string> answers = RunTool(kOracle + set, questions);
        ASSERT_EQ(answers.size(), questions.size()) << "the oracle did not answer";
        for (size_t k = 0; k + 1 < questions.size(); ++k) {
            const std::vector<double> want = Numbers(answers[k]);
            const tCurrentEvent& got = answer.samples[k * 31];
            EXPECT_NEAR(std::fabs(got.speed), want.at(0), 0.01) << questions[k];
            EXPECT_LE(std::fabs(std::remainder(got.direction - want.at(1), 360.0)), 1.0) << questions[k];
        }
        struct tTurn {
            int32_t kind;
            int64_t time;
            double speed, direction;
        };
        std::vector<tTurn> turns;
        const std::vector<double> found = Numbers(answers.back());
        for (size_t k = 0; k + 3 < found.size(); k += 4) {
            turns.push_back({int32_t(found[k]), int64_t(found[k + 1]) - k1970To2000, found[k + 2], found[k + 3]});
        }
        // A shoulder (a maximum and a minimum within 0.05 knot, a dip of a
        // minute or two) is no turn of the current; the 3-minute search
        // steps over it.
        for (size_t k = 0; k + 1 < turns.size();) {
            if (std::fabs(turns[k].speed - turns[k + 1].speed) < 0.05) {
                turns.erase(turns.begin() + std::ptrdiff_t(k), turns.begin() + std::ptrdiff_t(k) + 2);
                k = k > 0 ? k - 1 : 0;
            } else {
                ++k;
            }
        }
        std::vector<tTurn> expected;
        for (size_t k = 0; k < turns.size(); ++k) {
            if (turns[k].time < day || turns[k].time >= day + 86400) continue;
            tTurn e = turns[k];
            if (e.kind == 7) {
                int32_t after = -1, before = -1;
                for (size_t j = k + 1; j < turns.size() && after < 0; ++j)
                    if (turns[j].kind != 7 && turns[j].time < day + 86400) after = turns[j].kind;
                for (size_t j = k; j-- > 0 && before < 0;)
                    if (turns[j].kind != 7) before = turns[j].kind;
                e.kind = after == 0    ? kCurrentSlackBeforeFlood
                         : after == 1  ? kCurrentSlackBeforeEbb
                         : before == 0 ? kCurrentSlackBeforeEbb
                                       : kCurrentSlackBeforeFlood;
            } else {
                e.kind = e.kind == 0 ? kCurrentMaxFlood : kCurrentMaxEbb;
            }
            expected.push_back(e);
        }
        ASSERT_GE(expected.size(), 6u);
        ASSERT_EQ(answer.eventCount, int32_t(expected.size()));
        for (size_t k = 0; k < expected.size(); ++k) {
            const tCurrentEvent& got = answer.events[k];
            SCOPED_TRACE(k);
            EXPECT_EQ(got.kind, expected[k].kind);
            // Searched in 3-minute steps and rounded to the minute.
            EXPECT_LE(std::llabs(got.time - expected[k].time), 240);
            EXPECT_NEAR(std::fabs(got.speed), expected[k].speed, 0.01);
            EXPECT_LE(std::fabs(std::remainder(got.direction - expected[k].direction, 360.0)), 3.0);
        }
    }
}

// Sample counts, their series steps and where the samples sit: sample i at
// exactly i x m / n of the m intervals of 25 hours.
TEST_P(ChartStationDays, SampleCountsChooseTheSeriesStep)
{
    struct tCase {
        int32_t samples, step, kept;
    };
    const int64_t day = DayStart(2026, 3, 2);
    for (const tCase c : {tCase{640, 1, 639}, tCase{639, 1, 639}, tCase{500, 1, 500}, tCase{332, 2, 332},
                          tCase{250, 2, 250}, tCase{100, 5, 100}, tCase{30, 20, 30}, tCase{1, 500, 1}}) {
        SCOPED_TRACE(c.samples);
        EXPECT_EQ(ChartDayStep(std::min(c.samples, kChartDayMaxSamples)), c.step);
        const tTideDay answer = TideDay(kQuay, day, c.samples);
        ASSERT_EQ(answer.sampleCount, c.kept);
        for (int32_t i = 0; i < c.kept; i += std::max(1, c.kept / 7)) {
            EXPECT_NEAR(answer.samples[i].time - day, 90000.0 * i / c.kept, 1.0) << i;
        }
    }
}

// What goes out when the tables cannot answer: the reply still comes, with
// the request's number and zero counts.
TEST_P(ChartStationDays, DaysTheTablesCannotAnswerGoOutEmpty)
{
    struct tCase {
        const char* what;
        bool tide;
        uint32_t port;
        int32_t samples;
    };
    const int64_t day = DayStart(2026, 6, 21);
    for (const tCase c : {tCase{"no samples asked", true, kQuay, 0}, tCase{"a negative count", false, kStream, -4},
                          tCase{"a current asked of a tide station", false, kQuay, 332},
                          tCase{"a tide asked of a current station", true, kStream, 332},
                          tCase{"a port without station data", true, kMarina, 332},
                          tCase{"a port number past the objects", false, 900, 332}}) {
        SCOPED_TRACE(c.what);
        bool answered = true;
        const tSharedRef<tMail> mail = Ask(c.tide, c.port, day, c.samples, &answered);
        EXPECT_FALSE(answered);
        ASSERT_NE(mail.Get(), nullptr);
        if (c.tide) {
            const auto* reply = static_cast<const tTideReply*>(mail.Get());
            EXPECT_EQ(reply->requestNumber, 41);
            EXPECT_EQ(reply->day.eventCount, 0);
            EXPECT_EQ(reply->day.sampleCount, 0);
        } else {
            const auto* reply = static_cast<const tCurrentReply*>(mail.Get());
            EXPECT_EQ(reply->requestNumber, 41);
            EXPECT_EQ(reply->day.eventCount, 0);
            EXPECT_EQ(reply->day.sampleCount, 0);
        }
    }
}

// Station tables that break their own positions and lengths: the station
// is refused (its day goes out empty) and the damage is noted for the user;
// the tables as they are answer and note nothing.
TEST_P(ChartStationDays, DamagedStationTablesRefuseTheStationAndAreNoted)
{
    const std::vector<uint8_t> good = bytes;
    wkPortContext ports;
    ASSERT_EQ(OpenPortContext(&ports, 0), kWkSuccess);
    const int64_t base = ChartFileAt(0).baseOffset;
    const auto file = [&](int64_t chartPosition) { return size_t(base + chartPosition); };
    const auto u16 = [&](int64_t chartPosition) { return uint32_t(good.at(file(chartPosition))) | uint32_t(good.at(file(chartPosition) + 1)) << 8; };
    // The quay's service item (its service id and entry offset) and its
    // entry in the service's data table, found through the port readers.
    uint16_t id = 0;
    ASSERT_EQ(TokenToCode(&ports, kServiceTides, &id), kWkSuccess);
    uint32_t entry = 0;
    ASSERT_EQ(FindPortService(&ports, int32_t(kQuay), id, &entry), kWkSuccess);
    swkServiceSummary items;
    ASSERT_EQ(ReadPortServices(&ports, int32_t(kQuay), &items), kWkSuccess);
    int64_t item = -1;
    for (int32_t i = 0; i < items.count; ++i) {
        if (u16(items.position + 6 * i) == id) item = items.position + 6 * i;
    }
    ASSERT_GE(item, 0);
    int32_t table = 0;
    ASSERT_EQ(FindTokenData(&ports, id, &table), kWkSuccess);
    const auto put16 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        b.at(at) = uint8_t(v);
        b.at(at + 1) = uint8_t(v >> 8);
    };
    struct tCase {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> patch;
    };
    const tCase cases[] = {
        {"as they are", nullptr},
        {"a station's record past the service area",
         [&](std::vector<uint8_t>& b) { put16(b, file(table + int64_t(entry) + 2), 0xFFF0), put16(b, file(table + int64_t(entry) + 4), 0x7FFF); }},
        {"a station's entry offset past its data table",
         [&](std::vector<uint8_t>& b) { put16(b, file(item + 2), 0xFF00), put16(b, file(item + 4), 0x00FF); }},
    };
    CloseChartChannel(kChartQueryChannel);
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        bytes = good;
        if (c.patch) c.patch(bytes);
        LoadBytes(GetParam() == std::string("DEMOSET.NV2"));
        (void)TakeChartDamage();
        bool answered = false;
        const tSharedRef<tMail> mail = Ask(true, kQuay, DayStart(2026, 6, 21), 250, &answered);
        ASSERT_NE(mail.Get(), nullptr);
        EXPECT_EQ(answered, c.patch == nullptr);
        EXPECT_EQ(TakeChartDamage(), c.patch != nullptr);
        CloseChartChannel(kChartQueryChannel);
    }
}

// Station and constituent tables damaged where a chart's station mark (and
// the cursor) meet them, found by the window's port walk and asked for the
// station's state now: the station is refused and the damage is noted, so
// that the adapter names the set; the tables as they are answer every
// station and note nothing.
TEST_P(ChartStationDays, DamagedStationsAreNotedWhereTheirMarksAsk)
{
    tGpsState& gps = tGpsState::The();
    tDateTime clock;
    {
        const tMutexGuard guard(gps.lock);
        clock = gps.time.local;
        tDateTime at;
        at.year = 2026;
        at.month = 6;
        at.day = 21;
        at.hour = 10;
        at.minute = 30;
        gps.time.local = at;
    }
    const std::vector<uint8_t> good = bytes;
    wkPortContext ports;
    ASSERT_EQ(OpenPortContext(&ports, 0), kWkSuccess);
    const size_t base = size_t(ChartFileAt(0).baseOffset);
    const auto file = [&](int64_t chart) { return base + size_t(chart); };
    const auto u16 = [&](size_t at) { return uint32_t(good.at(at)) | uint32_t(good.at(at + 1)) << 8; };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const auto put16 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        b.at(at) = uint8_t(v);
        b.at(at + 1) = uint8_t(v >> 8);
    };
    const auto put32 = [&](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        put16(b, at, v & 0xFFFF);
        put16(b, at + 2, v >> 16);
    };
    constexpr uint32_t kNaN = 0x7FC00000u;
    const auto station = [&](uint32_t port, bool tide) { return StationAt(ports, port, tide); };
    const tStationAt quay = station(kQuay, true), hamble = station(kHamble, true), flow = station(kStream, false),
                     fixed = station(kFourFixed, true), tidalStream = station(kTidalStream, false);
    const tStationAt secondaryFlow = station(kCurrentSecondary, false);
    // The constituent table and the section directory.
    const size_t constituents = file(ports.sections[kSectionConstituents].start) + 12;
    const size_t constituentsEnd = file(ports.sections[kSectionConstituents].end);
    const auto directoryEntry = [&](int32_t type) {
        for (size_t at = file(ports.base) + 12; at < file(ports.base) + 12 + 4 * u16(file(ports.base) + 10); at += 4)
            if (u16(file(ports.base + int64_t(u32(at))) + 4) == uint32_t(type)) return at;
        ADD_FAILURE() << "no section of type " << type;
        return size_t{0};
    };
    const size_t objectsDirectory = directoryEntry(10), indexDirectory = directoryEntry(9);
    const size_t tableDirectory = directoryEntry(kSectionConstituents), dataDirectory = directoryEntry(11);
    // The quay's object record: its data's code word.
    const size_t quayObject = file(ports.sections[10].start) + 12 + (kQuay - 1) * size_t(ports.sections[10].entrySize);
    const size_t quayCode = file(ports.sections[10].start) + u32(quayObject);

    using tPatch = std::function<void(std::vector<uint8_t>&)>;
    struct tCase {
        const char* what;
        uint32_t port;
        bool tide;
        tPatch patch;
    };
    const tCase cases[] = {
        {"the service area's header zeroed", kQuay, true,
         [&](auto& b) { std::fill(b.begin() + ptrdiff_t(file(ports.base)), b.begin() + ptrdiff_t(file(ports.base) + 12), 0); }},
        {"the service area's section count 0xFFFF", kStream, false, [&](auto& b) { put16(b, file(ports.base) + 10, 0xFFFF); }},
        {"the tide service's entry count 0xFFFF", kQuay, true, [&](auto& b) { put16(b, quay.table + 10, 0xFFFF); }},
        {"the quay's record length 0xFFFF", kQuay, true, [&](auto& b) { put16(b, quay.header + 6, 0xFFFF); }},
        {"the quay's record length of 151 constituents", kQuay, true,
         [&](auto& b) { put16(b, quay.header + 6, 36 + 8 * 151); }},
        {"the quay's reference far past the area", kQuay, true, [&](auto& b) { put32(b, quay.entry + 2, 0x7FFFFFF0u); }},
        {"the quay's main port far past its table", kQuay, true, [&](auto& b) { put32(b, quay.header + 2, 0x7FFFFFF0u); }},
        {"the object section's offset that of the object index", kQuay, true,
         [&](auto& b) { put32(b, objectsDirectory, u32(indexDirectory)); }},
        {"the constituent table's offset that of the service data", kQuay, true,
         [&](auto& b) { put32(b, tableDirectory, u32(dataDirectory)); }},
        {"the constituent table zeroed", kQuay, true,
         [&](auto& b) { std::fill(b.begin() + ptrdiff_t(constituents), b.begin() + ptrdiff_t(constituentsEnd), 0); }},
        {"the constituent table's count 0xFFFF", kQuay, true, [&](auto& b) { put32(b, constituents + 8, 0xFFFF); }},
        {"the constituent table's years 0xFFFFFFFF", kQuay, true, [&](auto& b) { put32(b, constituents + 4, 0xFFFFFFFFu); }},
        {"a constituent's speed NaN", kQuay, true, [&](auto& b) { put32(b, constituents + 12, kNaN); }},
        {"a constituent's node factor NaN", kStream, false,
         [&](auto& b) {
             const size_t entry = 4 + 8 * size_t(u32(constituents + 4));
             for (size_t k = 0; k < u32(constituents + 8); ++k)
                 for (size_t y = 0; y < u32(constituents + 4); ++y) put32(b, constituents + 12 + k * entry + 4 + 8 * y + 4, kNaN);
         }},
        {"the quay's amplitudes zeroed", kQuay, true,
         [&](auto& b) {
             for (size_t at = 36; at + 8 <= quay.length; at += 8) put32(b, quay.record + at, 0);
         }},
        {"the quay's amplitudes NaN", kQuay, true,
         [&](auto& b) {
             for (size_t at = 36; at + 8 <= quay.length; at += 8) put32(b, quay.record + at, kNaN);
         }},
        {"the quay's mean level NaN", kQuay, true, [&](auto& b) { put32(b, quay.record + 32, kNaN); }},
        {"the quay's kind flipped", kQuay, true, [&](auto& b) { b.at(quay.entry) ^= 0x30; }},
        {"the quay's code word of no kind", kQuay, true, [&](auto& b) { put16(b, quayCode, u16(quayCode) ^ (3u << 5)); }},
        {"main ports that point at each other: the secondary", kHamble, true,
         [&](auto& b) { put32(b, quay.header + 2, hamble.offset); }},
        {"main ports that point at each other: the main", kQuay, true,
         [&](auto& b) { put32(b, quay.header + 2, hamble.offset); }},
        {"the secondary's high water difference NaN", kHamble, true, [&](auto& b) { put32(b, hamble.record + 4, kNaN); }},
        {"the current's component layout 4", kStream, false, [&](auto& b) { b.at(flow.entry) |= 0x04; }},
        {"the secondary current's main port a tidal-stream table", kCurrentSecondary, false,
         [&](auto& b) { put32(b, secondaryFlow.header + 2, tidalStream.offset); }},
        {"the four-constituent station's M2 amplitude NaN", kFourFixed, true,
         [&](auto& b) { put32(b, fixed.record + 40, kNaN); }},
        {"the tidal-stream table without its reference port", kTidalStream, false,
         [&](auto& b) { put32(b, tidalStream.header + 2, 0); }},
        {"the tidal-stream table's reference service unknown", kTidalStream, false,
         [&](auto& b) { put16(b, tidalStream.header, 0x7777); }},
        {"a tidal-stream rate NaN", kTidalStream, false, [&](auto& b) { put32(b, tidalStream.record + 8 + 3, kNaN); }},
        // The area search and the station's own listing.
        {"4 KB zeroed from the quay's entry in its service's table", kQuay, true,
         [&](auto& b) { std::fill(b.begin() + ptrdiff_t(quay.entry), b.begin() + ptrdiff_t(std::min(b.size(), quay.entry + 4096)), 0); }},
        {"the position index's entry count 0xFFFF", kQuay, true,
         [&](auto& b) { put16(b, file(ports.sections[kSectionPositions].start) + 10, 0xFFFF); }},
        {"the object section's entry count 0xFFFF", kQuay, true,
         [&](auto& b) { put16(b, file(ports.sections[kSectionObjects].start) + 10, 0xFFFF); }},
        {"every section of the area the first one", kQuay, true,
         [&](auto& b) {
             const size_t directory = file(ports.base) + 12;
             for (size_t i = 1; i < u16(file(ports.base) + 10); ++i) put32(b, directory + 4 * i, u32(directory));
         }},
        {"the quay's tide service item's id far too large", kQuay, true, [&](auto& b) { put16(b, quayCode + 8, 0xFFF0); }},
    };
    // Whether the station's mark stands in a window around it, as the
    // drawing asks: the window's port walk finds it and its tables answer
    // for now.
    std::map<uint32_t, tMercatorPoint> places;
    for (uint32_t port = kQuay; port <= kTidalStream; ++port) {
        wkMetrePoint at;
        ASSERT_EQ(ReadPortPosition(&ports, int32_t(port), &at), kWkSuccess) << port;
        places[port] = EngineToProgramMercator(at);
    }
    const auto now = [&](uint32_t port, bool tide) {
        const tMercatorPoint at = places.at(port);
        constexpr int32_t kUnitsPerPixel = 12;
        tMapViewport window;
        window.Setup(at.y - 240 * kUnitsPerPixel, at.x - 320 * kUnitsPerPixel, at.y + 240 * kUnitsPerPixel,
                     at.x + 320 * kUnitsPerPixel, 641, 481, 0, at.y, at.x, 1.0f, false, 0, 0);
        const int32_t file = int32_t(uint32_t(kChartQueryChannel) << 16);
        bool answered = false;
        (void)ForEachChartPortInWindow(file, window, false, true, nullptr, [&](const tChartPortPlace& p) {
            if (uint32_t(p.port) != port) return true;
            int32_t kinds[3] = {};
            float values[3] = {};
            answered = ChartStationNow(uint32_t(file), port, tide, kinds, values);
            return false;
        });
        CloseChartChannel(kChartQueryChannel);
        return answered;
    };
    // The tables as they are.
    LoadBytes(GetParam() == std::string("DEMOSET.NV2"));
    (void)TakeChartDamage();
    for (const uint32_t port : {kQuay, kHamble, kFourFixed, kFourVarying, kFourVarying20})
        EXPECT_TRUE(now(port, true)) << port;
    for (const uint32_t port : {kStream, kTurning, kCurrentSecondary, kTidalStream}) EXPECT_TRUE(now(port, false)) << port;
    EXPECT_FALSE(TakeChartDamage());
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        bytes = good;
        c.patch(bytes);
        LoadBytes(GetParam() == std::string("DEMOSET.NV2"));
        (void)TakeChartDamage();
        EXPECT_FALSE(now(c.port, c.tide));
        EXPECT_TRUE(TakeChartDamage());
    }
    const tMutexGuard guard(gps.lock);
    gps.time.local = clock;
}

// Damage that the queries meet only on some dates: a constituent's V0+u of
// one year of the constituent table (a harmonic station's queries read
// their own year's and the next), a four-constituent station's M2 height of
// one month. A query of another date answers and notes nothing; the
// station check refuses the station and notes the damage, and the chart's
// stations are not whole. The tables as they are pass for every station.
TEST_P(ChartStationDays, TheStationCheckMeetsWhatOnlySomeDatesRead)
{
    const std::vector<uint8_t> good = bytes;
    wkPortContext ports;
    ASSERT_EQ(OpenPortContext(&ports, 0), kWkSuccess);
    const auto u32 = [&](size_t at) {
        return uint32_t(good.at(at)) | uint32_t(good.at(at + 1)) << 8 | uint32_t(good.at(at + 2)) << 16 |
               uint32_t(good.at(at + 3)) << 24;
    };
    // The constituent table: {first year, years, constituents}, then per
    // constituent a speed and each year's V0+u and node factor.
    const size_t table = size_t(ChartFileAt(0).baseOffset) + size_t(ports.sections[kSectionConstituents].start) + 12;
    const uint32_t first = u32(table), last = first + u32(table + 4) - 1;
    ASSERT_GT(last, 2027u);
    // The varying station's record from byte 32: per field a count byte and
    // its floats; the mean level, M2's phase, then M2's height by month.
    const tStationAt varying = StationAt(ports, kFourVarying, true);
    const size_t phase = varying.record + 33 + 4 * size_t(good.at(varying.record + 32));
    const size_t height = phase + 1 + 4 * size_t(good.at(phase));
    ASSERT_EQ(good.at(height), 12);
    const struct {
        const char* what;
        uint32_t port;
        size_t at;
        int32_t queried;  // a date (DDMMYY) whose query does not read it
    } cases[] = {
        {"a constituent's V0+u of the table's last year", kQuay, table + 12 + 4 + 8 * size_t(last - first), 210626},
        {"the varying station's M2 height of July", kFourVarying, height + 1 + 4 * 6, 210126},
    };
    CloseChartChannel(kChartQueryChannel);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes = good;
        for (int i = 0; i < 4; ++i) bytes.at(c.at + size_t(i)) = uint8_t(0x7FC00000u >> (8 * i));
        LoadBytes(GetParam() == std::string("DEMOSET.NV2"));
        (void)TakeChartDamage();
        tOwnTables own;
        ASSERT_TRUE(own.Open());
        TideRecord value;
        EXPECT_EQ(LoadTideStation(&own.context, c.port, c.queried, 120000, &value), kWkSuccess);
        EXPECT_FALSE(TakeChartDamage());
        EXPECT_NE(CheckStation(&own.context, true, c.port), kWkSuccess);
        EXPECT_TRUE(TakeChartDamage());
        EXPECT_FALSE(ChartStationsWhole(0));
        EXPECT_TRUE(TakeChartDamage());
        CloseChartChannel(0);
    }
    bytes = good;
    LoadBytes(GetParam() == std::string("DEMOSET.NV2"));
    (void)TakeChartDamage();
    tOwnTables own;
    ASSERT_TRUE(own.Open());
    for (const uint32_t port : {kQuay, kHamble, kFourFixed, kFourVarying, kFourVarying20})
        EXPECT_EQ(CheckStation(&own.context, true, port), kWkSuccess) << port;
    for (const uint32_t port : {kStream, kTurning, kCurrentSecondary, kTidalStream})
        EXPECT_EQ(CheckStation(&own.context, false, port), kWkSuccess) << port;
    EXPECT_TRUE(ChartStationsWhole(0));
    EXPECT_FALSE(TakeChartDamage());
    CloseChartChannel(0);
}

// The tide tables open on a chart only when its service directory holds
// every section type from 2 to 10: without one of them (its header retyped
// to a type nobody reads) the open is refused with 0x0001000D and the
// station's day goes out empty.
TEST_P(ChartStationDays, ADirectoryWithoutASectionTheStationsNeedIsRefusedAtOpen)
{
    const std::vector<uint8_t> good = bytes;
    wkPortContext ports;
    ASSERT_EQ(OpenPortContext(&ports, 0), kWkSuccess);
    const int64_t base = ChartFileAt(0).baseOffset;
    CloseChartChannel(kChartQueryChannel);
    for (int32_t type = 1; type <= 11; ++type) {
        SCOPED_TRACE(type);
        const bool needed = type >= 2 && type <= 10;
        bytes = good;
        const size_t at = size_t(base + ports.sections[type].start + 4);
        ASSERT_GT(ports.sections[type].start, 0);
        ASSERT_EQ(bytes.at(at) | bytes.at(at + 1) << 8, type);
        bytes.at(at) = 30;  // a type the readers do not know
        bytes.at(at + 1) = 0;
        LoadBytes(GetParam() == std::string("DEMOSET.NV2"));
        auto own = std::make_unique<tOwnTables>();
        ASSERT_EQ(OpenPortContext(&own->ports, 0), kWkSuccess);
        (void)InitTideContext(&own->context);
        EXPECT_EQ(OpenTideStations(&own->context, &own->source), needed ? kTideSectionMissing : kWkSuccess);
        EXPECT_EQ(own->context.source, needed ? nullptr : &own->source);
        if (needed) {
            bool answered = true;
            const tSharedRef<tMail> mail = Ask(true, kQuay, DayStart(2026, 6, 21), 250, &answered);
            ASSERT_NE(mail.Get(), nullptr);
            EXPECT_FALSE(answered);
            EXPECT_EQ(static_cast<const tTideReply*>(mail.Get())->day.eventCount, 0);
        }
        CloseChartChannel(kChartQueryChannel);
    }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, ChartStationDays, ::testing::Values("DEMOSET.NV2", "DEMOSET.NAV"));

// A port context keeps its time offset in seconds; beyond +-9999:59:59 it
// keeps 0.
TEST(ChartPortTimeOffset, KeepsTheOffsetInSeconds)
{
    const struct {
        int32_t hhmmss;
        int64_t seconds;
    } cases[] = {
        {0, 0},
        {10000, 3600},
        {13000, 5400},
        {-13000, -5400},
        {53000, 19800},
        {123, 83},
        {-100000, -36000},
        {99995959, 9999 * 3600 + 59 * 60 + 59},
        {-99995959, -(9999 * 3600 + 59 * 60 + 59)},
        {99995960, 0},
        {100000000, 0},
        {-100000000, 0},
    };
    for (const auto& c : cases) {
        wkPortContext context;
        context.timeOffset = 77;
        SetPortTimeOffset(&context, c.hhmmss);
        EXPECT_EQ(context.timeOffset, c.seconds) << c.hhmmss;
    }
}

// A context used for one chart and opened again for another keeps nothing of
// the first: its offset, kind filter, level and table positions start anew.
TEST(ChartPortTimeOffset, ResettingAUsedContextClearsItsOffsetAndQuery)
{
    wkPortContext context;
    context.file = 3;
    context.quality = 2;
    context.mode = 1;
    context.textTable = 400;
    context.areaHalf = 2;
    SetPortTimeOffset(&context, 53000);
    ResetPortContext(&context);
    EXPECT_EQ(context.file, 0u);
    EXPECT_EQ(context.quality, 7);
    EXPECT_EQ(context.mode, 3);
    EXPECT_EQ(context.textTable, 0);
    EXPECT_EQ(context.areaHalf, 0);
    EXPECT_EQ(context.timeOffset, 0);
    ResetPortContext(nullptr);
}

// ----- the day's steps on made series ---------------------------------------------

// A series of heights at 6-minute points, states as the tables give them.
std::vector<TideRecord> Series(const std::vector<double>& heights)
{
    std::vector<TideRecord> out;
    for (size_t k = 0; k < heights.size(); ++k) {
        const int64_t at = static_cast<int64_t>(k) * 360;
        out.push_back({heights[k] >= 0 ? kTidePositive : kTideNegative, SecondsToHhmmss(at), heights[k]});
    }
    return out;
}

struct tWant {
    int32_t kind;
    int32_t point;  // the series point the event sits on
};

void ExpectEvents(const std::vector<double>& heights, const std::vector<tWant>& want)
{
    auto day = std::make_unique<tTideDay>();
    const std::vector<TideRecord> series = Series(heights);
    FillTideDayFromSeries(series, 10, 0, *day);
    ASSERT_EQ(day->eventCount, kTideDayEvents);
    for (size_t i = 0; i < kTideDayEvents; ++i) {
        SCOPED_TRACE(i);
        if (i < want.size()) {
            EXPECT_EQ(day->events[i].kind, want[i].kind);
            EXPECT_EQ(day->events[i].time, want[i].point * 360);
            EXPECT_FLOAT_EQ(day->events[i].height, static_cast<float>(heights[size_t(want[i].point)]));
        } else {
            EXPECT_EQ(day->events[i].kind, 0);
        }
    }
}

TEST(ChartTideDaySteps, TurningPointsAndTheHysteresis)
{
    struct tCase {
        const char* what;
        std::vector<double> heights;
        std::vector<tWant> want;
    };
    const std::vector<tCase> cases = {
        {"a high then a low", {1.0, 1.5, 2.0, 1.6, 1.0, 0.5, 0.8, 1.2}, {{kTideHigh, 2}, {kTideLow, 5}}},
        {"a day that only rises: low first, high last", {0.2, 0.4, 0.7, 1.0, 1.4}, {{kTideLow, 0}, {kTideHigh, 4}}},
        {"a day that only falls: high first, low last", {1.4, 1.0, 0.7, 0.4, 0.2}, {{kTideHigh, 0}, {kTideLow, 4}}},
        // The dip's turning point (1.99) lies less than 0.015 below the
        // high (2.0): no low; the next rise's point after it (2.01) is not
        // more than 0.015 above the high: no second high either.
        {"a shallow dip is no low", {1.0, 1.5, 2.0, 1.99, 1.98, 1.99, 2.0, 2.01, 2.0, 1.5, 1.0, 1.2},
         {{kTideHigh, 2}, {kTideLow, 10}}},
        // The same dip, and the next high clears the first by more than
        // 0.015 (point after it 2.1 > 2.015): taken.
        {"a later high clearing the hysteresis", {1.0, 1.5, 2.0, 1.99, 1.98, 1.99, 2.2, 2.1, 1.5, 1.0, 1.2},
         {{kTideHigh, 2}, {kTideHigh, 6}, {kTideLow, 9}}},
        {"a deep dip is a low", {1.0, 1.5, 2.0, 1.9, 1.8, 1.9, 2.0, 1.9}, {{kTideHigh, 2}, {kTideLow, 4}, {kTideHigh, 6}}},
        // The point after a turn decides: a saw-tooth's point after each
        // low equals the high, so only the first turn counts; the missing
        // low goes before it, at the lower end.
        {"a saw-tooth", {0, 1, 0, 1, 0, 1, 0.5}, {{kTideLow, 0}, {kTideHigh, 1}}},
        {"at most four turns", {0, 1, 2, 1, 0, -1, 0, 1, 2, 1, 0, -1, 0, 1, 2, 1, 0},
         {{kTideHigh, 2}, {kTideLow, 5}, {kTideHigh, 8}, {kTideLow, 11}}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectEvents(c.heights, c.want);
    }
}

TEST(ChartTideDaySteps, SamplesInterpolateBetweenPointsAndStopAtTheFirstUnfilledRecord)
{
    std::vector<TideRecord> series = Series({0.0, 1.0, 3.0, 2.0, 9.0, 9.0});
    series[4].state = 0;  // unfilled: the points end at 3 (m = 3)
    auto day = std::make_unique<tTideDay>();
    FillTideDayFromSeries(series, 4, 100, *day);
    ASSERT_EQ(day->sampleCount, 4);
    // Sample i at i x 3 / 4 intervals: 0, 0.75, 1.5, 2.25.
    const double want[4][2] = {{0.0, 0}, {0.75, 270}, {2.0, 540}, {2.75, 810}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(day->samples[i].height, want[i][0], 1e-6) << i;
        EXPECT_EQ(day->samples[i].time, 100 + static_cast<int32_t>(want[i][1])) << i;
        EXPECT_EQ(day->samples[i].kind, kTideSample) << i;
    }
}

TEST(ChartTideDaySteps, RecordsConvertToTheProgramsKinds)
{
    struct tTideCase {
        uint8_t state;
        int32_t kind;
    };
    for (const tTideCase c : {tTideCase{kTideHighWater, kTideHigh}, tTideCase{kTideLowWater, kTideLow},
                              tTideCase{kTidePositive, 3}, tTideCase{kTideNegative, 4}, tTideCase{5, 6},
                              tTideCase{7, 0}}) {
        const tTideEvent e = TideEventFromChart({c.state, 123400, 1.25}, 1000);
        EXPECT_EQ(e.kind, c.kind) << int(c.state);
        EXPECT_EQ(e.time, 1000 + 12 * 3600 + 34 * 60);
    }
    const tTideEvent none = TideEventFromChart({kTideNoValue, 123400, 1.25}, 1000);
    EXPECT_EQ(none.kind, 0);
    EXPECT_EQ(none.time, 0);
    EXPECT_EQ(none.height, 0.0f);
    struct tCurrentCase {
        uint8_t type;
        int32_t kind;
        float sign;
    };
    for (const tCurrentCase c : {tCurrentCase{kMaxFlood, kCurrentMaxFlood, 1}, tCurrentCase{kMaxEbb, kCurrentMaxEbb, -1},
                                 tCurrentCase{kSlackBeforeFlood, kCurrentSlackBeforeFlood, 1},
                                 tCurrentCase{kSlackBeforeEbb, kCurrentSlackBeforeEbb, -1},
                                 tCurrentCase{kFlooding, kCurrentFloodSample, 1},
                                 tCurrentCase{kEbbing, kCurrentEbbSample, -1}, tCurrentCase{kMinimumSpeed, 3, 1},
                                 tCurrentCase{kNoSense, 0, 1}}) {
        const tCurrentEvent e = CurrentEventFromChart({c.type, 10000, 45.0, 1.5}, 0);
        EXPECT_EQ(e.kind, c.kind) << int(c.type);
        EXPECT_FLOAT_EQ(e.speed, 1.5f * c.sign) << int(c.type);
        EXPECT_EQ(e.time, 3600);
    }
    const tCurrentEvent noCurrent = CurrentEventFromChart({kCurrentNoValue, 10000, 45.0, 1.5}, 0);
    EXPECT_EQ(noCurrent.kind, 0);
    EXPECT_EQ(noCurrent.speed, 0.0f);
}

}  // namespace

