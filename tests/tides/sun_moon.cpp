// Sun and moon answers against python3-ephem (tests/tides/sun_moon_oracle.py,
// pressure 0, horizon -0:34, the sun by its upper limb) over a table of
// places and dates, and the rules of the answers themselves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/map_coordinates.h"
#include "support/oracle.h"
#include "tides/sun_moon.h"
#include "tides/sun_moon_task.h"

namespace {

constexpr double kRad = 3.14159265358979323846 / 180.0;

struct tPlace {
    double lat;
    double lon;
    int32_t zone;  // seconds
};

// Equator, +-35, +-55, 60, 65, 70 and 78 degrees north; longitudes -120 to
// 150; zone offsets of whole hours and of +5:30 and -3:30.
const tPlace kPlaces[] = {
    {0.0, -120.0, -8 * 3600}, {0.0, 150.0, 10 * 3600},     {35.0, 139.7, 9 * 3600}, {-35.0, -58.4, -3 * 3600},
    {55.0, 12.6, 3600},       {-55.0, -68.3, -3 * 3600},   {60.0, 25.0, 2 * 3600},  {65.0, -18.1, 0},
    {70.0, 23.7, 3600},       {78.0, 15.6, 3600},          {19.1, 72.9, 19800},     {47.6, -52.7, -12600},
    {35.0, -120.0, -7 * 3600}, {-33.9, 150.0, 11 * 3600},
};

struct tDay {
    int32_t month, day;
};
// Solstices and equinoxes and days between them.
const tDay kDays[] = {{1, 5}, {2, 14}, {3, 20}, {4, 30}, {6, 21}, {8, 8}, {9, 22}, {11, 11}, {12, 21}};
const int32_t kYears[] = {2000, 2004, 2011, 2019, 2026, 2033, 2041, 2048, 2057, 2064};

struct tCase {
    tPlace place;
    tDateTime date;
};

struct tOracle {
    std::string status;
    int64_t rise = 0, set = 0;
    std::vector<int64_t> moonRise, moonSet;
    double illum = 0.0;
    int32_t phase = 0;
    double near = 0.0;
};

std::vector<tCase> Cases()
{
    std::vector<tCase> out;
    for (const tPlace& p : kPlaces) {
        for (int32_t y : kYears) {
            for (const tDay& d : kDays) {
                tCase c{p, {}};
                c.date.year = static_cast<int16_t>(y);
                c.date.month = static_cast<int16_t>(d.month);
                c.date.day = static_cast<int16_t>(d.day);
                c.date.hour = 12;
                out.push_back(c);
            }
        }
    }
    return out;
}

std::vector<int64_t> Numbers(std::istringstream& s)
{
    std::vector<int64_t> v;
    int64_t n = 0;
    while (s >> n) v.push_back(n);
    return v;
}

// The oracle's answers, one per case; empty when python3-ephem is missing.
std::vector<tOracle> RunOracle(const std::vector<tCase>& cases)
{
    const std::string path =
        std::filesystem::temp_directory_path() / ("sunmoon-" + std::to_string(::getpid()) + ".txt");
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return {};
    for (const tCase& c : cases) {
        std::fprintf(file, "%.6f %.6f %d %d %d %d\n", c.place.lat, c.place.lon, c.place.zone, c.date.year,
                     c.date.month, c.date.day);
    }
    std::fclose(file);
    std::vector<tOracle> out;
    const std::string command = "/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/tides/sun_moon_oracle.py < " + path +
                                " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe != nullptr) {
        char buffer[4096];
        tOracle o;
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            std::istringstream s(buffer);
            std::string what;
            s >> what;
            if (what == "sun") {
                o = tOracle();
                s >> o.status >> o.rise >> o.set;
            } else if (what == "moonrise") {
                o.moonRise = Numbers(s);
            } else if (what == "moonset") {
                o.moonSet = Numbers(s);
            } else if (what == "illum") {
                s >> o.illum;
            } else if (what == "phase") {
                s >> o.phase >> o.near;
                out.push_back(o);
            }
        }
        pclose(pipe);
    }
    std::filesystem::remove(path);
    if (out.size() != cases.size()) out.clear();
    return out;
}

tSunMoonArgs ArgsOf(const tCase& c)
{
    tSunMoonArgs args;
    args.position = LatLonToMercator(tLatLon{c.place.lat * kRad, c.place.lon * kRad});
    args.date = c.date;
    args.value = c.place.zone;
    return args;
}

// Universal seconds of a local answer.
int64_t Universal(const tDateTime& local, int32_t zone)
{
    return local.ToSeconds() - zone;
}

std::string Where(const tCase& c)
{
    char text[96];
    std::snprintf(text, sizeof text, "lat %.1f lon %.1f zone %d on %04d-%02d-%02d", c.place.lat, c.place.lon,
                  c.place.zone, c.date.year, c.date.month, c.date.day);
    return text;
}

class SunMoonOracle : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cases = Cases();
        oracle = RunOracle(cases);
    }
    static inline std::vector<tCase> cases;
    static inline std::vector<tOracle> oracle;
};

TEST_F(SunMoonOracle, SunRiseSetAndPolarFlags)
{
    if (oracle.empty()) ORACLE_MISSING() << "python3-ephem needed";
    for (size_t i = 0; i < cases.size(); ++i) {
        const tCase& c = cases[i];
        const tOracle& o = oracle[i];
        tSunMoonReply reply(kSunMoonReplyA);
        ComputeSunTimes(ArgsOf(c), reply);
        SCOPED_TRACE(Where(c));
        const std::string& s = o.status;
        if (s[0] == s[1] && s[1] == s[2]) {
            // A day away from a change between polar and normal days.
            const int16_t expected = s[1] == 'u' ? 19 : s[1] == 'd' ? 35 : 0;
            EXPECT_EQ(reply.value, expected);
        }
        if (s[1] != 'n' || reply.value != 0) continue;
        const double lat = std::fabs(c.place.lat);
        if (lat > 65.0) continue;
        const double limit = lat <= 60.0 ? 90.0 : 150.0;
        EXPECT_LE(std::fabs(static_cast<double>(Universal(reply.first, c.place.zone) - o.rise)), limit) << "rise";
        EXPECT_LE(std::fabs(static_cast<double>(Universal(reply.second, c.place.zone) - o.set)), limit) << "set";
    }
}

// The nearest oracle event to t, and whether there is one.
bool Nearest(const std::vector<int64_t>& events, int64_t t, int64_t& out)
{
    bool found = false;
    for (int64_t e : events) {
        if (!found || std::llabs(e - t) < std::llabs(out - t)) out = e;
        found = true;
    }
    return found;
}

TEST_F(SunMoonOracle, MoonRiseSetIlluminationAndPhase)
{
    if (oracle.empty()) ORACLE_MISSING() << "python3-ephem needed";
    for (size_t i = 0; i < cases.size(); ++i) {
        const tCase& c = cases[i];
        const tOracle& o = oracle[i];
        tSunMoonReply reply(kSunMoonReplyB);
        ComputeMoonTimes(ArgsOf(c), reply);
        SCOPED_TRACE(Where(c));
        EXPECT_NEAR(reply.number, o.illum, 0.005);
        if (o.near > 1.0) {
            const int32_t whole = (c.place.zone / 3600) * 3600;
            const tDayNumber date = DayNumber(c.date.month, c.date.day, c.date.year);
            const tDayNumber first = DayNumber(1, 1, c.date.year);
            const double zone = -15.0 * (whole / 3600) * kRad;
            EXPECT_EQ(NextMoonPhase(c.date.month, c.date.day, c.date.year, date.d - first.d + 1, date.jd, zone),
                      o.phase);
        }
        if (std::fabs(c.place.lat) > 55.0) continue;
        const struct {
            int16_t flag;
            const tDateTime& time;
            const std::vector<int64_t>& events;
            const char* name;
        } sides[] = {{kNoRise, reply.first, o.moonRise, "moonrise"}, {kNoSet, reply.second, o.moonSet, "moonset"}};
        for (const auto& side : sides) {
            if ((reply.value & side.flag) != 0) continue;
            const int32_t minuteOfDay = side.time.hour * 60 + side.time.minute;
            if (minuteOfDay <= 5 || minuteOfDay >= 1435) continue;
            const int64_t t = Universal(side.time, c.place.zone);
            int64_t e = 0;
            if (!Nearest(side.events, t, e)) continue;
            EXPECT_LE(std::llabs(e - t), 180) << side.name;
        }
    }
}

}  // namespace

namespace {

tDateTime Date(int32_t y, int32_t m, int32_t d)
{
    tDateTime t;
    t.year = static_cast<int16_t>(y);
    t.month = static_cast<int16_t>(m);
    t.day = static_cast<int16_t>(d);
    t.hour = 12;
    return t;
}

// Judges each case's moonrise and moonset against the oracle's events of
// its local day: an event on the day is shown, on that day and within
// `within` seconds of the oracle's (the minute shown is rounded); a day
// without one says it has none. An event within three minutes of a local
// midnight, where the low-precision lunar theory's difference from the
// oracle's could put it on either day, is not judged.
void ExpectEachLocalDaysMoonEvents(const std::vector<tCase>& cases, int64_t within)
{
    const std::vector<tOracle> oracle = RunOracle(cases);
    ASSERT_FALSE(oracle.empty()) << "python3-ephem needed (scripts/install-deps)";
    constexpr int64_t kDay = 86400;
    constexpr int64_t kNearMidnight = 180;
    for (size_t i = 0; i < cases.size(); ++i) {
        const tCase& c = cases[i];
        SCOPED_TRACE(Where(c));
        tSunMoonReply reply(kSunMoonReplyB);
        ComputeMoonTimes(ArgsOf(c), reply);
        tDateTime midnight = c.date;
        midnight.hour = 0;
        const int64_t start = Universal(midnight, c.place.zone);
        const struct {
            int16_t flag;
            const tDateTime& time;
            const std::vector<int64_t>& events;
            const char* name;
        } sides[] = {{kNoRise, reply.first, oracle[i].moonRise, "moonrise"},
                     {kNoSet, reply.second, oracle[i].moonSet, "moonset"}};
        for (const auto& side : sides) {
            std::vector<int64_t> today;
            bool nearMidnight = false;
            for (int64_t e : side.events) {
                if (e >= start && e < start + kDay) today.push_back(e);
                nearMidnight = nearMidnight || std::llabs(e - start) < kNearMidnight ||
                               std::llabs(e - start - kDay) < kNearMidnight;
            }
            if (nearMidnight) continue;
            if (today.empty()) {
                EXPECT_NE(reply.value & side.flag, 0) << side.name << " shown at " << side.time.hour << ":"
                                                      << side.time.minute << " on " << side.time.day;
                continue;
            }
            if ((reply.value & side.flag) != 0) {
                tDateTime e;
                e.FromSeconds(today.front() + c.place.zone);
                ADD_FAILURE() << side.name << " not shown; the oracle's is at " << e.hour << ":" << e.minute << ":"
                              << e.second;
                continue;
            }
            EXPECT_EQ(side.time.day, c.date.day) << side.name;
            int64_t e = 0;
            (void)Nearest(today, Universal(side.time, c.place.zone), e);
            EXPECT_LE(std::llabs(e - Universal(side.time, c.place.zone)), within) << side.name;
        }
    }
}

// Every local day of a month at two places whose zones are not whole hours,
// one behind and one ahead of universal time (a unit keeps its longitude's
// time to the quarter hour): each day shows its own moonrise and moonset,
// within two minutes of the oracle's, and a day on which the moon does not
// rise, or does not set, says so (Boston: no moonset on 17 December 2026 and
// 15 January 2027, no moonrise on 30 December 2026).
TEST(SunMoonLocalDay, EachDayShowsItsOwnMoonriseAndMoonsetOrNone)
{
    const tPlace places[] = {
        {42.36, -71.06, -(4 * 3600 + 45 * 60)},  // Boston, 4:45 behind universal time
        {19.08, 72.88, 5 * 3600 + 30 * 60},      // Mumbai, 5:30 ahead
    };
    std::vector<tCase> cases;
    for (const tPlace& p : places) {
        for (int32_t k = 0; k < 31; ++k) {
            tCase c{p, {}};
            c.date.FromSeconds(Date(2026, 12, 16).ToSeconds() + int64_t{k} * 86400);
            cases.push_back(c);
        }
    }
    ExpectEachLocalDaysMoonEvents(cases, 120);
}

// Every local day of 2026 at places whose zones have a part hour and summer
// time, as a unit keeps them (its longitude's mean time to the quarter hour,
// an hour more on the dates its region keeps summer time): west of
// Greenwich, east of it, and in the southern hemisphere, where summer is the
// year's ends; and a southern zone of whole hours. The moon searches' spans
// start near local midnight, and an event in a span's first minutes was lost
// (Boston: no moonset shown on 19 July for the one at 23:16, nor on 17 June
// for 23:18). Within three minutes of the oracle's, the theory's accuracy
// at 56 degrees north and the moon's extremes of the year.
TEST(SunMoonLocalDay, EveryDayOfAYearShowsEachMoonriseAndMoonset)
{
    const struct {
        double lat, lon;
        int32_t standard;                // seconds
        tDateTime summerFrom, summerTo;  // the local dates under an hour more, inclusive
        bool summerAtTheEnds;            // southern: the summer is up to summerTo and from summerFrom
    } places[] = {
        {42.36, -71.06, -(4 * 3600 + 45 * 60), Date(2026, 3, 8), Date(2026, 10, 31), false},  // Boston
        {55.68, 12.57, 45 * 60, Date(2026, 3, 29), Date(2026, 10, 24), false},  // Copenhagen
        {-36.85, 174.76, 11 * 3600 + 45 * 60, Date(2026, 9, 27), Date(2026, 4, 4), true},  // Auckland
        {-33.87, 151.21, 10 * 3600, Date(2026, 10, 4), Date(2026, 4, 4), true},  // Sydney
    };
    std::vector<tCase> cases;
    for (const auto& p : places) {
        for (int32_t k = 0; k < 365; ++k) {
            tCase c{{p.lat, p.lon, p.standard}, {}};
            c.date.FromSeconds(Date(2026, 1, 1).ToSeconds() + int64_t{k} * 86400);
            const int64_t s = c.date.ToSeconds();
            const bool afterFrom = s >= p.summerFrom.ToSeconds();
            const bool beforeTo = s <= p.summerTo.ToSeconds();
            if (p.summerAtTheEnds ? (afterFrom || beforeTo) : (afterFrom && beforeTo)) c.place.zone += 3600;
            cases.push_back(c);
        }
    }
    ExpectEachLocalDaysMoonEvents(cases, 180);
}

TEST(SunMoonRules, LocalTimeRoundsToTheMinuteAndClampsBefore2000)
{
    const struct {
        double hours;
        int32_t zone;
        tDateTime date;
        int64_t expected;  // seconds since 2000
    } rows[] = {
        {6.5, 0, Date(2010, 3, 4), Date(2010, 3, 4).ToSeconds() - 12 * 3600 + 6 * 3600 + 30 * 60},
        {6.0 + 29.0 / 3600.0, 0, Date(2010, 3, 4), Date(2010, 3, 4).ToSeconds() - 6 * 3600},
        {6.0 + 30.0 / 3600.0, 0, Date(2010, 3, 4), Date(2010, 3, 4).ToSeconds() - 6 * 3600 + 60},
        {23.75, 19800, Date(2010, 3, 4), Date(2010, 3, 5).ToSeconds() - 12 * 3600 + 5 * 3600 + 15 * 60},
        {-2.0, -12600, Date(2010, 3, 4), Date(2010, 3, 3).ToSeconds() - 12 * 3600 + 18 * 3600 + 30 * 60},
        {1.0, -7200, Date(2000, 1, 1), 0},
    };
    for (const auto& row : rows) {
        const tDateTime t = HoursToLocalTime(row.hours, row.zone, row.date);
        EXPECT_EQ(t.ToSeconds(), row.expected) << row.hours << " h, zone " << row.zone;
        EXPECT_EQ(t.second, 0);
    }
}

TEST(SunMoonRules, PolarDayAndNightKeepTheirTimesUnset)
{
    const struct {
        double lat;
        tDateTime date;
        int16_t flags;
    } rows[] = {{78.0, Date(2020, 6, 21), 19}, {78.0, Date(2020, 12, 21), 35}, {-78.0, Date(2020, 12, 21), 19}};
    for (const auto& row : rows) {
        const tSunRiseSet sun =
            SunRiseSet(row.date.year, row.date.month, row.date.day, row.lat * kRad, 15.0 * kRad, kSunRiseAltitude, true);
        EXPECT_EQ(sun.flags, row.flags);
        EXPECT_NEAR(sun.set - sun.rise, row.flags == 19 ? 24.0 : 0.0, 1e-9);
        tSunMoonArgs args;
        args.position = LatLonToMercator(tLatLon{row.lat * kRad, 15.0 * kRad});
        args.date = row.date;
        args.value = 3600;
        tSunMoonReply reply(kSunMoonReplyA);
        ComputeSunTimes(args, reply);
        EXPECT_EQ(reply.value, row.flags);
        EXPECT_EQ(reply.first.ToSeconds(), 0);
        EXPECT_EQ(reply.second.ToSeconds(), 0);
    }
}

TEST(SunMoonRules, WaxingOnTheDayOfAFullMoon)
{
    // Full moons 2000-01-21 04:40 and 2010-01-30 06:18 UTC; the days after
    // look for the last quarter.
    const struct {
        tDateTime date;
        int32_t phase;
        uint8_t waxing;
    } rows[] = {{Date(2000, 1, 21), kFullMoon, 1},
                {Date(2010, 1, 30), kFullMoon, 1},
                {Date(2000, 1, 22), kLastQuarter, 0},
                {Date(2010, 1, 31), kLastQuarter, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.date.ToSeconds());
        tSunMoonArgs args;
        args.position = LatLonToMercator(tLatLon{0.0, 0.0});
        args.date = row.date;
        const tDayNumber d = DayNumber(row.date.month, row.date.day, row.date.year);
        const tDayNumber first = DayNumber(1, 1, row.date.year);
        EXPECT_EQ(NextMoonPhase(row.date.month, row.date.day, row.date.year, d.d - first.d + 1, d.jd, 0.0), row.phase);
        tSunMoonReply reply(kSunMoonReplyB);
        ComputeMoonTimes(args, reply);
        EXPECT_EQ(reply.flag, row.waxing);
    }
}

TEST(SunMoonRules, DayNumberCountsFrom1980)
{
    EXPECT_DOUBLE_EQ(DayNumber(1, 1, 1980).d, -3449.5);
    EXPECT_DOUBLE_EQ(DayNumber(1, 1, 1980).jd, 2444239.5);
    EXPECT_EQ(DayNumber(1, 1, 2000).weekday, 6);
}

TEST(SunMoonRules, TheServerAnswersOnlyItsTwoRequests)
{
    tMailbox box;
    tSunMoonArgs args;
    args.position = LatLonToMercator(tLatLon{35.0 * kRad, 139.7 * kRad});
    args.date = Date(2020, 6, 21);
    args.value = 9 * 3600;
    for (int16_t id : {int16_t{kSunMoonReplyA}, int16_t{kSunMoonReplyB}, int16_t{4}}) {
        tSharedRef<tMail> mail(tSharedRef<tSunMoonRequest>::New(id, 5, args, box.Handle()));
        SunMoonDispatch(mail);
    }
    EXPECT_EQ(box.Count(), 0);
    for (int16_t id : {int16_t{kSunMoonRequestA}, int16_t{kSunMoonRequestB}}) {
        tSharedRef<tMail> mail(tSharedRef<tSunMoonRequest>::New(id, 7, args, box.Handle()));
        SunMoonDispatch(mail);
        tSharedRef<tMail> answer;
        ASSERT_EQ(MailboxGet(box, answer), eMailStatus::kOk);
        const auto* reply = dynamic_cast<const tSunMoonReply*>(answer.Get());
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->id, id == kSunMoonRequestA ? kSunMoonReplyA : kSunMoonReplyB);
        EXPECT_EQ(reply->tag, 7);
        EXPECT_EQ(reply->value, 0);
        EXPECT_EQ(reply->first.day, 21);  // Tokyo's midsummer: sunrise 04:25, moonrise 04:10 local
        EXPECT_EQ(reply->first.hour, 4);
    }
}

}  // namespace
