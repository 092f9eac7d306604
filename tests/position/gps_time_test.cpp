// The GPS clock: the seconds counter and its carries, the start from the
// host's clock and zone (TZ set by the test), steering from receiver times,
// the quarter-hour zone offset and its record, and daylight saving against
// zdump and Python's zoneinfo.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/time_settings.h"
#include "position/gps/gps_time.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"
#include "position/support/nmea_text.h"

namespace {

// Seconds between the Unix epoch and 1 January 2000.
constexpr int64_t kEpoch2000 = 946684800;

void SetZone(const char* zone)
{
    setenv("TZ", zone, 1);
    tzset();
}

tDateTime At(int year, int month, int day, int hour, int minute, int second)
{
    return NmeaTestUtc(year, month, day, hour, minute, second);
}

int32_t Seconds(int year, int month, int day, int hour, int minute, int second)
{
    return static_cast<int32_t>(At(year, month, day, hour, minute, second).ToSeconds());
}

// Daylight seconds of a region for a UTC second count and a standard offset.
int32_t DaylightAt(int32_t region, int32_t zoneOffset, int64_t utcSeconds, const tDstRule& custom = kDefaultDstRule)
{
    tGpsTimeGroup time;
    time.zoneOffset = zoneOffset;
    time.clock.Set(static_cast<int32_t>(utcSeconds));
    time.ApplyTimeSettings(tTimeSettings{region, custom});
    return time.daylightSeconds;
}

// ---- seconds counter -----------------------------------------------------------------------------

TEST(GpsClock, FiveMillisecondTicksCarryASecondEveryTwoHundredTicks)
{
    tSecondsCounter counter;
    counter.Set(100);
    std::vector<int> carries;  // tick numbers at which the seconds changed
    int32_t last = counter.Get();
    for (int tick = 1; tick <= 601; ++tick) {
        counter.AddMilliseconds(5);
        if (counter.Get() != last) carries.push_back(tick);
        last = counter.Get();
    }
    // A remainder of exactly 1000 is not carried: the first carry comes with
    // the 201st tick, then every 200.
    EXPECT_EQ(carries, (std::vector<int>{201, 401, 601}));
    EXPECT_EQ(counter.Get(), 103);
    EXPECT_EQ(counter.RemainderMs(), 5);
}

TEST(GpsClock, MovingBackFiftyMillisecondsDelaysTheNextCarry)
{
    tGpsTimeGroup time;
    time.clock.Set(500);
    time.clock.AddMilliseconds(-50);
    EXPECT_EQ(time.clock.Get(), 500);  // no borrow from the seconds
    EXPECT_EQ(time.clock.RemainderMs(), -50);
    int ticks = 0;
    while (time.clock.Get() == 500 && ticks < 1000) {
        time.PostElapsed(5);
        ++ticks;
    }
    EXPECT_EQ(ticks, 211);  // 201 ticks and 50 ms more
}

// ---- clock start ---------------------------------------------------------------------------------

TEST(GpsClock, StartsFromTheHostClockWithTheOffsetInForce)
{
    const struct {
        const char* zone;
        int month;
        int32_t offset;
    } cases[] = {
        {"America/New_York", 1, -18000}, {"America/New_York", 7, -14400}, {"Europe/London", 1, 0},
        {"Europe/London", 7, 3600},      {"Australia/Hobart", 1, 39600},  {"Australia/Hobart", 6, 36000},
        {"Asia/Kolkata", 3, 19800},      {"UTC", 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " month " << c.month);
        SetZone(c.zone);
        const int64_t utc = Seconds(2021, c.month, 15, 12, 34, 56);
        tGpsTimeGroup time;
        time.StartFromHost(static_cast<time_t>(utc + kEpoch2000));
        // Outside the host's daylight saving too the clock is UTC.
        EXPECT_EQ(time.clock.Get(), utc);
        EXPECT_EQ(time.zoneOffset, c.offset);
        EXPECT_EQ(time.daylightSeconds, 0);
        EXPECT_EQ(time.local.ToSeconds(), utc + c.offset);
    }
    SetZone("UTC");
}

TEST(GpsClock, HostYearsBefore2000StartIn2000)
{
    SetZone("UTC");
    const tHostLocalTime host = ReadHostLocalTime(static_cast<time_t>(915192000));  // 1 January 1999 12:00
    EXPECT_EQ(host.local.year, 2000);
    EXPECT_EQ(host.local.month, 1);
    EXPECT_EQ(host.local.hour, 12);
}

// ---- steering ------------------------------------------------------------------------------------

TEST(GpsClock, ValidTakenFixesSteerByFiftyMillisecondsOrSetTheClock)
{
    const struct {
        int64_t fixAhead;  // fix time minus clock, seconds
        bool valid;
        bool notTaken;
        int32_t seconds;    // clock afterwards, relative
        int32_t remainder;  // ms
    } cases[] = {
        {2, true, false, 0, 50},    {1, true, false, 0, 50},    {-1, true, false, 0, -50},
        {-2, true, false, 0, -50},  {3, true, false, 3, 0},     {-3, true, false, -3, 0},
        {0, true, false, 0, 0},     {2, false, false, 0, 0},    {5, true, true, 0, 0},
        {400, true, false, 400, 0},
        // Beyond the clock's 32 bits (2068 on): the date is not taken, the
        // time of day (07:06:40) steers within the clock's own day.
        {int64_t{2200000000}, true, false, -3200, 0},
    };
    const int32_t base = Seconds(2024, 5, 1, 8, 0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixAhead << " valid " << c.valid << " notTaken " << c.notTaken);
        tGpsTimeGroup time;
        time.clockSet = 1;
        time.clock.Set(base);
        tDateTime fix;
        fix.FromSeconds(base + c.fixAhead);
        time.SyncTime(fix, c.valid, c.notTaken);
        EXPECT_EQ(time.clock.Get(), base + c.seconds);
        EXPECT_EQ(time.clock.RemainderMs(), c.remainder);
    }
}

TEST(GpsClock, TheFirstValidFixAfter2001SetsTheClock)
{
    const struct {
        int year;
        bool valid;
        bool set;
    } cases[] = {{2001, true, false}, {2002, false, false}, {2002, true, true}, {2030, true, true},
                 {2067, true, true},  {2068, true, false}, {2099, true, false}};
    for (const auto& c : cases) {
        tGpsTimeGroup time;
        time.clock.Set(1000);
        const tDateTime fix = At(c.year, 3, 4, 5, 6, 7);
        // Not taken: only the first step can move the clock.
        time.SyncTime(fix, c.valid, true);
        EXPECT_EQ(time.clockSet, c.set ? 1 : 0) << c.year;
        EXPECT_EQ(time.clock.Get(), c.set ? fix.ToSeconds() : 1000) << c.year;
    }
}

// The once-a-second step follows the tick, not the clock: a receiver whose
// time runs fast, slow, stands or goes back sets and steers the clock, and
// each step still comes once a second with the clock's seconds then.
TEST(GpsClock, OnceASecondStepsKeepTheirPaceWhateverTheReceiverSends)
{
    const struct {
        const char* what;
        double rate;  // receiver seconds per real second
    } cases[] = {
        {"no receiver", -99.0}, {"real time", 1.0},    {"half again as fast", 1.5}, {"ten times as fast", 10.0},
        {"half as fast", 0.5},  {"standing", 0.0},     {"running back", -1.0},
    };
    const int32_t start = Seconds(2024, 5, 1, 8, 0, 0);
    constexpr int kTicks = 4000;  // 20 s of 5 ms ticks
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tGpsTimeGroup time;
        std::vector<int32_t> posted;
        time.SetSecondPoster([&](int32_t s) {
            posted.push_back(s);
            EXPECT_EQ(s, time.clock.Get());  // the clock's seconds at that moment
        });
        time.clockSet = 1;
        time.clock.Set(start);
        for (int tick = 1; tick <= kTicks; ++tick) {
            time.PostElapsed(5);
            // A fix every 100 ms.
            if (c.rate > -99.0 && tick % 20 == 0) {
                tDateTime fix;
                fix.FromSeconds(start + static_cast<int64_t>(c.rate * tick * 0.005));
                (void)time.SyncTime(fix, true, false);
            }
        }
        // The 201st tick carries the first second, then every 200th.
        ASSERT_EQ(posted.size(), 19u);
        if (c.rate >= 1.0) {
            for (size_t i = 1; i < posted.size(); ++i) EXPECT_GE(posted[i], posted[i - 1]);
        }
    }
}

// A receiver time without a usable date (none read, or one the clock cannot
// count) steers the time of day on the clock's own date and never marks the
// clock set; one without a time leaves the clock alone.
TEST(GpsClock, ATimeWithoutAUsableDateSetsNoDate)
{
    using eFixTime = tGpsTimeGroup::eFixTime;
    const struct {
        const char* what;
        tDateTime fix;
        eFixTime parts;
        int32_t clockAfter;
    } cases[] = {
        {"time of day later that day", At(2000, 1, 1, 8, 0, 5), eFixTime::kTimeOfDay, Seconds(2024, 5, 1, 8, 0, 5)},
        {"time of day just before midnight", At(2000, 1, 1, 23, 59, 58), eFixTime::kTimeOfDay,
         Seconds(2024, 4, 30, 23, 59, 58)},
        {"a date before the clock's first", At(1999, 12, 31, 8, 0, 9), eFixTime::kDateAndTime,
         Seconds(2024, 5, 1, 8, 0, 9)},
        {"a date after the clock's last", At(2079, 6, 1, 7, 59, 50), eFixTime::kDateAndTime,
         Seconds(2024, 5, 1, 7, 59, 50)},
        {"no time", At(2030, 1, 1, 1, 1, 1), eFixTime::kNone, Seconds(2024, 5, 1, 8, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tGpsTimeGroup time;
        time.clock.Set(Seconds(2024, 5, 1, 8, 0, 0));
        const int64_t own = time.SyncTime(c.fix, true, false, c.parts);
        EXPECT_EQ(time.clock.Get(), c.clockAfter);
        EXPECT_EQ(own, c.clockAfter);
        EXPECT_EQ(time.clockSet, 0);
    }
}

// ---- zone offset ---------------------------------------------------------------------------------

TEST(GpsZone, QuarterHourRoundingOfTheEnteredDifference)
{
    const struct {
        int32_t difference;
        int32_t offset;
    } cases[] = {
        {Seconds(2020, 1, 1, 10, 7, 0) - Seconds(2020, 1, 1, 15, 0, 0), -18000},   // 10:07 at 15:00 UTC
        {Seconds(2020, 1, 1, 10, 20, 0) - Seconds(2020, 1, 1, 15, 0, 0), -17100},  // 10:20
        {16 * 3600, -8 * 3600},  // 16 hours ahead: taken modulo a day
        {-16 * 3600, 8 * 3600},
        {15 * 3600, 15 * 3600},
        {450, 900},  // halves away from zero
        {449, 0},
        {-450, -900},
        {-449, 0},
        {0, 0},
        {5 * 3600 + 30 * 60 + 20, 5 * 3600 + 30 * 60},
        {86400 + 3600, 3600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuarterHourOffset(c.difference), c.offset) << c.difference;
    }
}

tSavedTime StoredSavedTime()
{
    tSavedTime saved;
    saved.offsetSeconds = 123456;
    EXPECT_TRUE(InTask([&] { EXPECT_TRUE(LoadSavedTime(saved)); }));
    return saved;
}

TEST(GpsZone, EnteringLocalTimeWithTheClockSetFixesTheOffsetAtOnce)
{
    const struct {
        tDateTime entered;
        int32_t offset;
    } cases[] = {
        {At(2020, 6, 1, 10, 7, 0), -18000},
        {At(2020, 6, 1, 10, 20, 0), -17100},
        {At(2020, 6, 2, 7, 0, 0), -8 * 3600},  // 16 hours ahead of 15:00
    };
    for (const auto& c : cases) {
        tGpsTimeGroup time;
        time.clockSet = 1;
        time.clock.Set(Seconds(2020, 6, 1, 15, 0, 0));
        ASSERT_TRUE(InTask([&] { time.SetLocal(c.entered); }));
        EXPECT_EQ(time.zoneOffset, c.offset);
        EXPECT_EQ(time.zonePending, 0);
        EXPECT_EQ(time.savedRecordPresent, 1);
        const tSavedTime saved = StoredSavedTime();
        EXPECT_EQ(saved.offsetSeconds, c.offset);
        EXPECT_EQ(saved.zonePending, 0);
    }
}

TEST(GpsZone, WithoutAClockTheOffsetWaitsForTheFirstValidFix)
{
    tGpsTimeGroup time;
    time.clock.Set(Seconds(2020, 6, 1, 14, 0, 0));  // host clock, an hour off
    ASSERT_TRUE(InTask([&] { time.SetLocal(At(2020, 6, 1, 10, 7, 0)); }));
    EXPECT_EQ(time.zonePending, 1);
    tSavedTime saved = StoredSavedTime();
    EXPECT_EQ(saved.zonePending, 1);
    EXPECT_EQ(saved.offsetSeconds, time.zoneOffset);
    // An invalid fix changes nothing.
    ASSERT_TRUE(InTask([&] { time.SyncTime(At(2020, 6, 1, 15, 0, 0), false, false); }));
    EXPECT_EQ(time.zonePending, 1);
    EXPECT_EQ(time.clockSet, 0);
    // The first valid fix sets the clock, then rounds the offset against it.
    // The entered local time has not moved on since.
    ASSERT_TRUE(InTask([&] { time.SyncTime(At(2020, 6, 1, 15, 0, 0), true, false); }));
    EXPECT_EQ(time.clockSet, 1);
    EXPECT_EQ(time.zonePending, 0);
    EXPECT_EQ(time.zoneOffset, -18000);
    saved = StoredSavedTime();
    EXPECT_EQ(saved.offsetSeconds, -18000);
    EXPECT_EQ(saved.zonePending, 0);
}

TEST(GpsZone, TheSavedRecordIsReadWhenTheStoreComesUp)
{
    tGpsTimeGroup time;
    time.zoneOffset = 7;
    ASSERT_TRUE(InTask([&] {
        (void)tDataStorageClient().DeleteRecordGroup(kSavedTimeGroup);
        time.OnStoreReady();
    }));
    EXPECT_EQ(time.zoneOffset, 7);  // no record: the host's offset stays
    EXPECT_EQ(time.savedRecordPresent, 0);
    bool has = true;
    ASSERT_TRUE(InTask([&] {
        has = time.HasSavedTime();
        StoreSavedTime(tSavedTime{-12600, 1});
        time.OnStoreReady();
    }));
    EXPECT_FALSE(has);
    EXPECT_EQ(time.zoneOffset, -12600);
    EXPECT_EQ(time.zonePending, 1);
    EXPECT_EQ(time.savedRecordPresent, 1);
    // The record is five bytes.
    ASSERT_TRUE(InTask([&] {
        tMemoryStream in;
        ASSERT_EQ(tDataStorageClient().ReadRecord(kSavedTimeGroup, 0, in), kStoreOk);
        EXPECT_EQ(in.Capacity(), 5);
    }));
}

TEST(GpsZone, TheOnceASecondStepGivesUtcAndLocalTime)
{
    tGpsTimeGroup time;
    time.clock.Set(Seconds(2022, 7, 10, 12, 0, 0));
    time.zoneOffset = 36000;
    time.ApplyTimeSettings(tTimeSettings{6, kDefaultDstRule});  // Tasmania in July: none
    tDateTime utc;
    tDateTime local;
    time.OnSecond(utc, local);
    EXPECT_EQ(utc.ToSeconds(), Seconds(2022, 7, 10, 12, 0, 0));
    EXPECT_EQ(local.ToSeconds(), Seconds(2022, 7, 10, 22, 0, 0));
    EXPECT_EQ(time.LocalSeconds(), local.ToSeconds());
    time.clock.Set(Seconds(2022, 1, 10, 12, 0, 0));
    time.OnSecond(utc, local);
    EXPECT_EQ(local.ToSeconds(), Seconds(2022, 1, 10, 23, 0, 0));
}

// ---- daylight saving -----------------------------------------------------------------------------

TEST(GpsDaylightSaving, RegionsAndTheUsersRule)
{
    // The user's rule: all of May.
    const tDstRule may{6, 0, 1, 5, 6, 0, 1, 6, 0};
    const struct {
        int32_t region;
        int32_t offset;
        int32_t utc;
        int32_t daylight;
    } cases[] = {
        {6, 36000, Seconds(2023, 1, 15, 0, 0, 0), 3600},  // Tasmania in January
        {6, 36000, Seconds(2023, 6, 15, 0, 0, 0), 0},     // and in June
        {26, 0, Seconds(2023, 7, 1, 0, 0, 0), 0},         // none, whatever the rule
        {27, 0, Seconds(2023, 5, 10, 0, 0, 0), 3600},     // the user's rule
        {27, 0, Seconds(2023, 6, 10, 0, 0, 0), 0},
        {26, 0, Seconds(2023, 5, 10, 0, 0, 0), 0},
        {0, -18000, Seconds(2023, 3, 1, 0, 0, 0), 0},
        {0, -18000, Seconds(2023, 7, 1, 0, 0, 0), 3600},
        {99, 0, Seconds(2023, 7, 1, 0, 0, 0), 0},  // no such region
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DaylightAt(c.region, c.offset, c.utc, may), c.daylight) << c.region << " " << c.utc;
    }
}

TEST(GpsDaylightSaving, TheTableKeepsItsRegionsInOrder)
{
    EXPECT_STREQ(kDaylightSavingRegions[0].name, "United States");
    EXPECT_STREQ(kDaylightSavingRegions[6].name, "Australia - Tasmania");
    EXPECT_STREQ(kDaylightSavingRegions[24].name, "Tonga");
    // Rows kept as the unit has them, older rules included.
    EXPECT_EQ(kDaylightSavingRegions[4].rule, (tDstRule{0, 0, 1, 4, 5, 0, 1, 10, 2}));
    EXPECT_EQ(kDaylightSavingRegions[8].rule, (tDstRule{1, 6, 1, 10, 1, 6, 1, 3, 0}));
    EXPECT_EQ(kDaylightSavingRegions[20].rule, (tDstRule{0, 0, 1, 10, 2, 0, 1, 3, 2}));
}

// The daylight-saving transitions zdump lists for a zone: (UTC seconds since
// 2000, 1 for a start, 0 for an end).
std::vector<std::pair<int64_t, int>> ZdumpTransitions(const std::string& zone)
{
    std::vector<std::pair<int64_t, int>> out;
    const std::string text = RunTestCommand("zdump -v -c 2007,2038 " + zone + " 2>/dev/null");
    std::istringstream lines(text);
    std::string line;
    int previous = -1;
    int64_t previousUtc = 0;
    while (std::getline(lines, line)) {
        const auto isdst = line.find("isdst=");
        const auto ut = line.find(" UT = ");
        if (isdst == std::string::npos || ut == std::string::npos) continue;
        const int dst = line[isdst + 6] - '0';
        struct tm fields {};
        const std::string when = line.substr(zone.size() + 2, ut - zone.size() - 2);
        if (strptime(when.c_str(), "%a %b %d %H:%M:%S %Y", &fields) == nullptr) continue;
        const int64_t utc = static_cast<int64_t>(timegm(&fields)) - kEpoch2000;
        // zdump lists each change as the second before and the second of it.
        if (previous >= 0 && dst != previous && utc == previousUtc + 1) out.emplace_back(utc, dst);
        previous = dst;
        previousUtc = utc;
    }
    return out;
}

TEST(GpsDaylightSaving, UnitedStatesAndCanadaFollowTheRulesSince2007)
{
    const struct {
        int32_t region;
        const char* zone;
    } cases[] = {{0, "America/New_York"}, {3, "America/Toronto"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const auto transitions = ZdumpTransitions(c.zone);
        // 2007 to 2037: a start and an end each year.
        ASSERT_EQ(transitions.size(), 62u);
        for (const auto& [utc, start] : transitions) {
            tDateTime when;
            when.FromSeconds(utc - 18000);
            SCOPED_TRACE(testing::Message() << when.year << "-" << when.month << "-" << when.day << " start "
                                            << start);
            if (start == 1) {
                // Second Sunday of March, 2:00 standard time: to the second.
                EXPECT_EQ(when.month, 3);
                EXPECT_EQ(DaylightAt(c.region, -18000, utc - 1), 0);
                EXPECT_EQ(DaylightAt(c.region, -18000, utc), 3600);
            } else {
                // First Sunday of November. The rule's hour is standard time
                // for both changes, so the unit turns its clock back at 2:00
                // standard, an hour after the civil 2:00 daylight time.
                EXPECT_EQ(when.month, 11);
                EXPECT_EQ(DaylightAt(c.region, -18000, utc - 1), 3600);
                EXPECT_EQ(DaylightAt(c.region, -18000, utc + 3599), 3600);
                EXPECT_EQ(DaylightAt(c.region, -18000, utc + 3600), 0);
            }
        }
    }
}

TEST(GpsDaylightSaving, LocalTimeAgreesWithZoneinfoThroughTheYears)
{
    // Regions whose rows match today's rules in the middle of each month.
    const struct {
        int32_t region;
        const char* zone;
        int32_t standard;
    } regions[] = {
        {0, "America/New_York", -18000},  {3, "America/Toronto", -18000},  {2, "Europe/London", 0},
        {1, "Europe/Paris", 3600},        {6, "Australia/Hobart", 36000},  {26, "Asia/Tokyo", 32400},
    };
    std::ostringstream script;
    script << "import sys, datetime, zoneinfo\n"
              "for line in sys.stdin:\n"
              "    zone, t = line.split()\n"
              "    d = datetime.datetime.fromtimestamp(int(t), zoneinfo.ZoneInfo(zone))\n"
              "    print(int(d.utcoffset().total_seconds()))\n";
    std::ostringstream input;
    struct tCase {
        int32_t region;
        int32_t standard;
        int64_t utc;
    };
    std::vector<tCase> cases;
    for (const auto& r : regions) {
        for (int year = 2008; year <= 2037; year += 3) {
            for (int month = 1; month <= 12; ++month) {
                const int64_t utc = Seconds(year, month, 15, 12, 0, 0);
                cases.push_back({r.region, r.standard, utc});
                input << r.zone << " " << utc + kEpoch2000 << "\n";
            }
        }
    }
    const std::string dir = testing::TempDir() + "/gps_zoneinfo_" + std::to_string(getpid());
    (void)RunTestCommand("mkdir -p " + dir);
    const std::string scriptPath = dir + "/gps_zoneinfo.py";
    const std::string inputPath = dir + "/gps_zoneinfo.txt";
    FILE* f = fopen(scriptPath.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(script.str().c_str(), f);
    fclose(f);
    f = fopen(inputPath.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(input.str().c_str(), f);
    fclose(f);
    std::istringstream offsets(RunTestCommand("/usr/bin/python3 " + scriptPath + " < " + inputPath));
    std::remove(scriptPath.c_str());
    std::remove(inputPath.c_str());
    std::remove(dir.c_str());
    size_t checked = 0;
    for (const tCase& c : cases) {
        int64_t offset = 0;
        ASSERT_TRUE(offsets >> offset) << "zoneinfo gave too few answers";
        tGpsTimeGroup time;
        time.zoneOffset = c.standard;
        time.clock.Set(static_cast<int32_t>(c.utc));
        time.ApplyTimeSettings(tTimeSettings{c.region, kDefaultDstRule});
        tDateTime utc;
        tDateTime local;
        time.OnSecond(utc, local);
        EXPECT_EQ(local.ToSeconds(), c.utc + offset) << "region " << c.region << " at " << c.utc;
        ++checked;
    }
    EXPECT_EQ(checked, cases.size());
}

}  // namespace
