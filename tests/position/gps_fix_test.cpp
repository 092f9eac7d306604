// Fix processing: the binary position solution, the jump filter, the
// (0, 0) rule, the heading smoothing, the kept NMEA sentences and the
// receiver's date and time words.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "position/gps/gps_client.h"
#include "support/gps_test_rig.h"
#include "position/nmea/nmea_reading.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr double kPi = std::numbers::pi;

std::vector<tGpsFixRecord> Publish(tGpsTestRig& rig, const tBinaryFix& fix)
{
    rig.Locked([&](tGpsState& s) { s.OnPositionMessage(PositionMessage(fix)); });
    return rig.TakeFixes();
}

// The longitude dx Mercator metres east of longitude 0 on the equator.
double LongitudeEastOf(int32_t dx)
{
    return MercatorToLatLon(tMercatorPoint{0, dx}).longitude;
}

TEST(GpsBinaryFix, PositionSolutionWordsBecomeThePublishedFix)
{
    tGpsTestRig rig(true);
    rig.Subscribe(eGpsList::kFix, 2);
    tBinaryFix in;
    in.latitude = 0.6309;
    in.longitude = -1.6727;
    in.altitudeFeet = 321.0;
    in.speedKnots = 12.5;
    in.course = 2.0;
    in.ehpeMetres = 6.0;
    const std::vector<tGpsFixRecord> out = Publish(rig, in);
    ASSERT_EQ(out.size(), 1u);
    const tGpsFixRecord& f = out[0];
    EXPECT_NEAR(f.position.latitude, in.latitude, 1e-8);
    EXPECT_NEAR(f.position.longitude, in.longitude, 1e-8);
    EXPECT_NEAR(f.altitude, in.altitudeFeet, 0.02);
    EXPECT_NEAR(f.speed, in.speedKnots, 0.01);
    EXPECT_NEAR(f.heading, 2.0, 1e-9);  // fast: the course as given
    EXPECT_EQ(f.valid, 1);
    EXPECT_EQ(f.fresh, 1);
    EXPECT_EQ(f.spare, 1);
    EXPECT_EQ(f.courseTrust, 1);
    EXPECT_EQ(f.differential, 0);
    EXPECT_EQ(f.fixQuality, 0);
    EXPECT_EQ(f.simulated, 0);
    // Without HDOP the error is the EHPE, averaged in feet.
    EXPECT_NEAR(f.epe, 6.0 * 3.2808398950131235, 0.01);
    EXPECT_TRUE(rig.state().IsModuleResponding());
    EXPECT_EQ(rig.state().startCountdown, 1);
}

TEST(GpsBinaryFix, SolutionTypeBitsAndSlowSpeeds)
{
    struct tCase {
        const char* name;
        uint16_t invalid;
        uint16_t solution;
        double speed;
        uint8_t valid;
        uint8_t differential;
        int32_t quality;
        uint8_t trust;
        double published;
    };
    const tCase cases[] = {
        {"plain", 0, 0x0, 5.0, 1, 0, 0, 1, 5.0},
        {"differential", 0, 0x4, 5.0, 1, 1, 2, 1, 5.0},
        {"course not trusted", 0, 0x2, 5.0, 1, 0, 0, 0, 5.0},
        {"0.29 knots is standing", 0, 0x0, 0.29, 1, 0, 0, 1, 0.0},
        {"0.31 knots moves", 0, 0x0, 0.31, 1, 0, 0, 1, 0.31},
    };
    for (const tCase& c : cases) {
        tGpsTestRig rig(true);
        rig.Subscribe(eGpsList::kFix, 1);
        tBinaryFix in;
        in.invalid = c.invalid;
        in.solution = c.solution;
        in.speedKnots = c.speed;
        const std::vector<tGpsFixRecord> out = Publish(rig, in);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].valid, c.valid) << c.name;
        EXPECT_EQ(out[0].differential, c.differential) << c.name;
        EXPECT_EQ(out[0].fixQuality, c.quality) << c.name;
        EXPECT_EQ(out[0].courseTrust, c.trust) << c.name;
        EXPECT_NEAR(out[0].speed, c.published, 0.005) << c.name;
    }
}

TEST(GpsBinaryFix, NotValidOrNotTakenOnlyClearsTheValidFlag)
{
    for (const uint16_t solutionOrInvalid : {uint16_t{1}, uint16_t{0x8}}) {
        tGpsTestRig rig(true);
        rig.Subscribe(eGpsList::kFix, 1);
        tBinaryFix good;
        ASSERT_EQ(Publish(rig, good).size(), 1u);
        tBinaryFix bad = good;
        bad.latitude = 0.9;
        if (solutionOrInvalid == 1) bad.invalid = 1;
        else bad.solution = 0x8;
        const std::vector<tGpsFixRecord> out = Publish(rig, bad);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].valid, 0);
        EXPECT_NEAR(out[0].position.latitude, good.latitude, 1e-8);  // the rest stays
    }
}

TEST(GpsBinaryFix, ZeroZeroIsNeverPublished)
{
    for (const uint16_t invalid : {uint16_t{0}, uint16_t{1}}) {
        tGpsTestRig rig(true);
        rig.Subscribe(eGpsList::kFix, 1);
        tBinaryFix zero;
        zero.latitude = 0.0;
        zero.longitude = 0.0;
        zero.invalid = invalid;
        EXPECT_TRUE(Publish(rig, zero).empty()) << "invalid word " << invalid;
    }
}

TEST(GpsBinaryFix, AJumpOfMoreThan2235MetresIsRejectedOnce)
{
    tGpsTestRig rig(true);
    rig.Subscribe(eGpsList::kFix, 1);
    tBinaryFix at;
    at.latitude = 0.0;
    at.longitude = LongitudeEastOf(1000);
    struct tStep {
        int32_t x;
        uint8_t valid;
    };
    const tStep steps[] = {{1000, 1}, {1000 + 2236, 0}, {1000 + 2236 + 100, 1}, {1000 + 2236 + 100 + 2235, 1}};
    for (const tStep& step : steps) {
        at.longitude = LongitudeEastOf(step.x);
        const std::vector<tGpsFixRecord> out = Publish(rig, at);
        ASSERT_EQ(out.size(), 1u) << step.x;
        EXPECT_EQ(out[0].valid, step.valid) << step.x;
    }
}

// The jump filter compares consecutive receiver positions: the stored last
// position the unit initialises the receiver with (republished each second
// while the receiver is silent) is none of them, and a silence starts the
// comparison afresh.
TEST(GpsNmeaFix, TheFirstFixIsTakenWhereverTheStoredPositionLies)
{
    tGpsTestRig rig;
    rig.Subscribe(eGpsList::kFix, 1);
    // Stored 300 km from where the receiver will be.
    rig.Locked([](tGpsState& s) { s.InitializeReceiver(tLatLon{0.88, 0.25}, 0.0, 0, tDateTime{}); });
    rig.Second();
    rig.Second();
    ASSERT_FALSE(rig.TakeFixes().empty());  // the stored position, not valid

    struct tStep {
        const char* what;
        uint32_t waitMs;  // before the sentence, in once-a-second steps
        const char* latitude;
        uint8_t valid;
    };
    const tStep steps[] = {
        {"first fix after power-up", 0, "4807.038", 1},
        {"next fix 1.1 km on", 1000, "4807.638", 1},
        {"a jump of 5.5 km", 1000, "4810.638", 0},
        {"a single jump rejects one fix", 1000, "4810.738", 1},
        {"first fix after a silence, 50 km on", 8000, "4837.738", 1},
    };
    for (const tStep& step : steps) {
        SCOPED_TRACE(step.what);
        for (uint32_t t = 0; t < step.waitMs; t += 1000) rig.Second();
        (void)rig.TakeFixes();
        rig.Sentence(std::string("$GPRMC,123520,A,") + step.latitude + ",N,01131.000,E,000.4,084.4,230394,003.1,W");
        const std::vector<tGpsFixRecord> fixes = rig.TakeFixes();
        ASSERT_EQ(fixes.size(), 1u);
        EXPECT_EQ(fixes[0].valid, step.valid);
    }
}

// Binary date and time words out of range leave the time absent: the clock
// is neither set nor steered.
TEST(GpsBinaryFix, DateAndTimeWordsOutOfRangeLeaveTheTimeAbsent)
{
    struct tCase {
        const char* name;
        int32_t year, month, day, hour, minute, second;
        bool taken;
    };
    const tCase cases[] = {
        {"good", 2024, 6, 15, 12, 30, 45, true},   {"month 0", 2024, 0, 15, 12, 30, 45, false},
        {"month 13", 2024, 13, 15, 12, 30, 45, false}, {"day 0", 2024, 6, 0, 12, 30, 45, false},
        {"day 31 of June", 2024, 6, 31, 12, 30, 45, false}, {"hour 24", 2024, 6, 15, 24, 30, 45, false},
        {"minute 60", 2024, 6, 15, 12, 60, 45, false}, {"second 61", 2024, 6, 15, 12, 30, 61, false},
        {"year 65535", 65535, 6, 15, 12, 30, 45, false}, {"year 1999", 1999, 6, 15, 12, 30, 45, false},
    };
    for (const tCase& c : cases) {
        tGpsTestRig rig(true);
        rig.Subscribe(eGpsList::kFix, 1);
        tBinaryFix in;
        in.year = c.year;
        in.month = c.month;
        in.day = c.day;
        in.hour = c.hour;
        in.minute = c.minute;
        in.second = c.second;
        const std::vector<tGpsFixRecord> out = Publish(rig, in);
        EXPECT_EQ(rig.state().time.clockSet != 0, c.taken) << c.name;
        // A fix without a date the clock can count is marked so.
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].undated, c.taken ? 0 : 1) << c.name;
        if (c.taken) {
            tDateTime expected;
            expected.year = 2024;
            expected.month = 6;
            expected.day = 15;
            expected.hour = 12;
            expected.minute = 30;
            expected.second = 45;
            EXPECT_EQ(rig.state().time.ClockSeconds(), expected.ToSeconds()) << c.name;
        }
    }
}

// ---- heading smoothing ----------------------------------------------------------------------

double Smooth(tGpsTestRig& rig, double speed, double course, uint8_t trust = 1)
{
    double heading = 0.0;
    rig.Locked([&](tGpsState& s) { heading = s.SmoothSpeedHeading(speed, course, tMercatorPoint{100, 100}, trust); });
    return heading;
}

TEST(GpsHeadingSmoothing, SlowFixesFillTheRingsAtTheirSpeed)
{
    tGpsTestRig rig;
    EXPECT_DOUBLE_EQ(Smooth(rig, 5.0, 0.0), 0.0);  // fills both rings northwards
    tGpsTestRig::Now() += 30000;
    // 3.4 kn: round((3.4 - 0.6) x 6.897) = 19 of the 20 samples turn east.
    const double heading = Smooth(rig, 3.4, kPi / 2);
    const double expected = std::atan2(19 * 100.0, 1 * 100.0);
    EXPECT_NEAR(heading, expected, 1.5 * kPi / 180) << heading * 180 / kPi;
    int north = 0, east = 0;
    for (int i = 0; i < kHeadingRingLength; ++i) {
        north += rig.state().northRing[i];
        east += rig.state().eastRing[i];
    }
    EXPECT_EQ(north, 100);
    EXPECT_EQ(east, 1900);
}

TEST(GpsHeadingSmoothing, BelowSixTenthsOfAKnotTheRingsStay)
{
    struct tCase {
        const char* name;
        bool filled;
        double held;
        double expected;
    };
    const tCase cases[] = {
        {"rings point north", true, 0.0, 0.0},
        {"empty rings give the held heading", false, 1.25, 1.25},
    };
    for (const tCase& c : cases) {
        tGpsTestRig rig;
        if (c.filled) (void)Smooth(rig, 5.0, 0.0);
        rig.Locked([&](tGpsState& s) {
            if (!c.filled) s.ClearHeadingHistory();
            s.heldHeading = c.held;
        });
        tGpsTestRig::Now() += 30000;
        EXPECT_NEAR(Smooth(rig, 0.5, kPi), c.expected, 1e-9) << c.name;
        int north = 0;
        for (int i = 0; i < kHeadingRingLength; ++i) north += rig.state().northRing[i];
        EXPECT_EQ(north, c.filled ? 2000 : 0) << c.name;
    }
}

TEST(GpsHeadingSmoothing, ForTwentySecondsAfterFastTravelSlowFixesGiveTheHeldHeading)
{
    tGpsTestRig rig;
    EXPECT_DOUBLE_EQ(Smooth(rig, 12.0, 1.0), 1.0);
    tGpsTestRig::Now() += 19999;
    EXPECT_DOUBLE_EQ(Smooth(rig, 2.0, 2.5), 1.0);
    EXPECT_DOUBLE_EQ(Smooth(rig, 0.2, 3.0), 1.0);
    tGpsTestRig::Now() += 1;
    EXPECT_NE(Smooth(rig, 2.0, 2.5), 1.0);
}

TEST(GpsHeadingSmoothing, TrackSmoothingOffTakesEveryCourse)
{
    tGpsTestRig rig;
    rig.Locked([](tGpsState& s) { s.trackSmoothing = 0; });
    EXPECT_DOUBLE_EQ(Smooth(rig, 1.0, 2.0), 2.0);
}

// An untrusted course 90 degrees off the direction of movement gives way to
// the movement; a trusted one is kept.
TEST(GpsHeadingSmoothing, MovementReplacesOnlyAnUntrustedCourse)
{
    for (const uint8_t trust : {uint8_t{0}, uint8_t{1}}) {
        tGpsTestRig rig;
        rig.Locked([&](tGpsState& s) {
            (void)s.SmoothSpeedHeading(5.0, 0.0, tMercatorPoint{1000, 1000}, trust);
            (void)s.SmoothSpeedHeading(5.0, 0.0, tMercatorPoint{1000, 1100}, trust);  // 100 m east
        });
        int east = 0;
        for (int i = 0; i < kHeadingRingLength; ++i) east += rig.state().eastRing[i];
        EXPECT_EQ(east, trust ? 0 : 2000) << "trust " << int(trust);
    }
}

// ---- NMEA sentences -------------------------------------------------------------------------

TEST(GpsNmeaFix, AGgaOlderThanSixSecondsNoLongerContributes)
{
    struct tCase {
        uint32_t ageMs;
        bool altitude;
    };
    const tCase cases[] = {{5900, true}, {6100, false}};
    for (const tCase& c : cases) {
        tGpsTestRig rig;
        rig.Subscribe(eGpsList::kFix, 1);
        rig.Sentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
        EXPECT_TRUE(rig.TakeFixes().empty());  // only an RMC makes a fix
        tGpsTestRig::Now() += c.ageMs;
        rig.Sentence("$GPRMC,123520,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
        const std::vector<tGpsFixRecord> fixes = rig.TakeFixes();
        ASSERT_EQ(fixes.size(), 1u) << c.ageMs;
        EXPECT_EQ(fixes[0].valid, 1);
        EXPECT_NEAR(fixes[0].position.latitude, (48 + 7.038 / 60) * kPi / 180, 1e-7);
        EXPECT_NEAR(fixes[0].speed, 22.4, 1e-6);
        if (c.altitude) {
            // The antenna's height above mean sea level.
            EXPECT_NEAR(fixes[0].altitude, 545.4 * 3.2808398950131235, 0.01) << c.ageMs;
        } else {
            EXPECT_EQ(fixes[0].altitude, 0.0) << c.ageMs;
        }
    }
}

// GGA's altitude is the antenna's height above mean sea level (the geoid)
// already: the geoid separation after it, whatever its size or sign, does
// not move it. 2.0 m above the sea with a separation of 40 m read as
// -125 ft.
TEST(GpsNmeaFix, TheGgaAltitudeIsAboveMeanSeaLevelWhateverTheSeparation)
{
    const struct {
        const char* fields;  // altitude, unit, separation, unit
        double metres;
    } cases[] = {
        {"2.0,M,40.0,M", 2.0},    {"2.0,M,-40.0,M", 2.0}, {"2.0,M,,M", 2.0},
        {"545.4,M,46.9,M", 545.4}, {"-3.5,M,47.0,M", -3.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        tGpsTestRig rig;
        rig.Subscribe(eGpsList::kFix, 1);
        rig.Sentence(std::string("$GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,") + c.fields + ",,");
        rig.Sentence("$GPRMC,123520,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W");
        const std::vector<tGpsFixRecord> fixes = rig.TakeFixes();
        ASSERT_EQ(fixes.size(), 1u);
        EXPECT_NEAR(fixes[0].altitude, c.metres * 3.2808398950131235, 1e-6);
    }
}

// A "no fix" GSA vetoes an RMC with status A only when it belongs to the
// RMC's epoch (it came after a GGA or RMC of the same time).
TEST(GpsNmeaFix, OnlyAGsaOfTheRmcsEpochVetoesItsFix)
{
    const std::string noFix = "$GPGSA,A,1,,,,,,,,,,,,,,,";
    const std::string threeD = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1";
    auto rmc = [](int s) {
        return "$GPRMC,1235" + std::to_string(10 + s) + ",A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
    };
    auto gga = [](int s) {
        return "$GPGGA,1235" + std::to_string(10 + s) + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
    };
    struct tCase {
        const char* what;
        std::vector<std::string> lines;  // one second apart; the last is the RMC looked at
        uint8_t valid;
    };
    const tCase cases[] = {
        {"GGA, GSA, RMC of one epoch", {gga(1), noFix, rmc(1)}, 0},
        {"GSA after the RMC, then the next RMC", {rmc(0), gga(0), noFix, rmc(1)}, 1},
        {"GSA sent rarely", {gga(0), noFix, rmc(0), rmc(1), rmc(2), rmc(3)}, 1},
        {"GSA first in the burst, before any time", {noFix, rmc(1)}, 1},
        {"GSA first in the burst after the last epoch's GGA", {gga(0), rmc(0), noFix, gga(1), rmc(1)}, 1},
        {"a good GSA of the epoch", {gga(1), threeD, rmc(1)}, 1},
        {"RMC without time after GSA", {gga(0), noFix, "$GPRMC,,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"}, 1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tGpsTestRig rig;
        rig.Subscribe(eGpsList::kFix, 1);
        for (const std::string& line : c.lines) {
            tGpsTestRig::Now() += 300;
            rig.Sentence(line);
        }
        // The fix step's own record: a first fix that is not valid has no
        // position to publish.
        EXPECT_EQ(rig.state().work.fix.valid, c.valid);
    }
}

// An RMC whose date is empty, not a day of the calendar or one the clock
// cannot count sets no date: its time of day steers the clock on the
// clock's own day. Each published fix carries its own time.
TEST(GpsNmeaFix, AnRmcWithoutAUsableDateSetsNoDate)
{
    const struct {
        const char* date;
        bool usable;
    } cases[] = {{"230324", true}, {"", false}, {"320324", false}, {"230399", false}, {"2303", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        tGpsTestRig rig;
        rig.Subscribe(eGpsList::kFix, 1);
        const int64_t before = rig.state().time.ClockSeconds();
        rig.Sentence(std::string("$GPRMC,123520,A,4807.038,N,01131.000,E,022.4,084.4,") + c.date + ",003.1,W");
        const std::vector<tGpsFixRecord> fixes = rig.TakeFixes();
        ASSERT_EQ(fixes.size(), 1u);
        const int64_t clock = rig.state().time.ClockSeconds();
        tDateTime now;
        now.FromSeconds(clock);
        EXPECT_EQ(now.hour * 3600 + now.minute * 60 + now.second, 12 * 3600 + 35 * 60 + 20);
        if (c.usable) {
            EXPECT_EQ(now.year, 2024);
            EXPECT_EQ(rig.state().time.clockSet, 1);
        } else {
            // The clock's own day, or the one next to it, never 2000.
            EXPECT_LE(std::llabs(clock - before), 86400 / 2);
            EXPECT_EQ(rig.state().time.clockSet, 0);
        }
        EXPECT_EQ(fixes[0].utcSeconds, clock);
        // Its date is the clock's, not the receiver's, and says so.
        EXPECT_EQ(fixes[0].undated, c.usable ? 0 : 1);
    }
}

// A step that brings no fix (an RMC with status V, one that a GSA of its
// epoch refuses, a binary solution not valid or not taken) publishes the
// last fix's position, not valid, with that fix's time and date: the
// step's own time and date (here of 2006, after a fix of 2019) belong to
// no fix, and the clock keeps the fix's date.
TEST(GpsFixTime, AStepWithoutAFixKeepsTheLastFixsTime)
{
    const std::string rmc2006 = ",4807.038,N,01131.000,E,000.0,000.0,010106,003.1,W";
    const struct {
        const char* what;
        bool binary;
        std::vector<std::string> lines;  // the NMEA step after the fix
        uint16_t invalid, solution;      // the binary step after the fix
    } cases[] = {
        {"an RMC with status V", false, {"$GPRMC,130000,V" + rmc2006}, 0, 0},
        {"an RMC a GSA refuses",
         false,
         {"$GPGGA,130000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", "$GPGSA,A,1,,,,,,,,,,,,,,,",
          "$GPRMC,130000,A" + rmc2006},
         0,
         0},
        {"a binary solution not valid", true, {}, 1, 0},
        {"a binary solution not taken", true, {}, 0, 0x8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tGpsTestRig rig(c.binary);
        rig.Subscribe(eGpsList::kFix, 1);
        tBinaryFix fix;
        fix.year = 2019;
        fix.month = 6;
        fix.day = 15;
        std::vector<tGpsFixRecord> first;
        if (c.binary) {
            first = Publish(rig, fix);
        } else {
            rig.Sentence("$GPRMC,123045,A,4807.038,N,01131.000,E,022.4,084.4,150619,003.1,W");
            first = rig.TakeFixes();
        }
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(first[0].valid, 1);
        ASSERT_EQ(first[0].undated, 0);
        std::vector<tGpsFixRecord> held;
        tGpsTestRig::Now() += 1000;
        if (c.binary) {
            tBinaryFix none = fix;
            none.year = 2006;
            none.month = 1;
            none.day = 1;
            none.hour = 13;
            none.invalid = c.invalid;
            none.solution = c.solution;
            held = Publish(rig, none);
        } else {
            for (const std::string& line : c.lines) rig.Sentence(line);
            held = rig.TakeFixes();
        }
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].valid, 0);
        EXPECT_EQ(held[0].position.latitude, first[0].position.latitude);
        EXPECT_EQ(held[0].utcSeconds, first[0].utcSeconds);
        EXPECT_EQ(held[0].undated, 0);
        tDateTime clock;
        clock.FromSeconds(rig.state().time.ClockSeconds());
        EXPECT_EQ(clock.year, 2019);
    }
}

// A read of the receiver line that ends with a sentence and then brings a
// whole good binary frame (the receiver switching to binary) switches the
// line before the GPS service reads the sentence: the sentence, framed
// while the receiver spoke NMEA 0183, is still taken.
TEST(GpsNmeaFix, TheSentenceBeforeTheSwitchToBinaryIsTaken)
{
    tGpsTestRig rig;
    rig.Subscribe(eGpsList::kFix, 1);
    tSerialTestRig& serial = rig.serial();
    serial.ConnectGps();
    // The receiver port reopened with the server's own receive callback.
    InTask([&] {
        serial.server().hooks.portClose(0);
        (void)serial.server().hooks.portStart(0, 4800, tSerialServer::ReceiverCallback, &serial.server());
    });
    // Message 1221 without data: header words, the last making them sum to 0.
    const uint16_t words[] = {0x81FF, 1221, 0, 0, static_cast<uint16_t>(-(0x81FF + 1221))};
    std::string bytes = WithChecksum("$GPGGA,123045,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
                        WithChecksum("$GPRMC,123045,A,4807.038,N,01131.000,E,022.4,084.4,150619,003.1,W");
    for (const uint16_t w : words) {
        bytes.push_back(static_cast<char>(w & 0xFF));
        bytes.push_back(static_cast<char>(w >> 8));
    }
    serial.Receive(0, bytes);
    ASSERT_EQ(serial.server().receiverSpeaksNmea, 0);
    // The GPS service reads its mails in order.
    int32_t sentences = 0;
    for (const tSharedRef<tMail>& mail : serial.GpsMails()) {
        if (const auto* m = dynamic_cast<const tGpsSentenceMail*>(mail.Get())) {
            ++sentences;
            rig.Locked([&](tGpsState& s) { s.OnNmeaSentence(m->sentence, m->framer); });
        }
    }
    EXPECT_EQ(sentences, 2);
    const std::vector<tGpsFixRecord> fixes = rig.TakeFixes();
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_EQ(fixes[0].valid, 1);
    EXPECT_NEAR(fixes[0].altitude, 545.4 * 3.2808398950131235, 0.01);
}

TEST(GpsNmeaFix, PositionSentencesFromUserPortOneNeedItsGpsInput)
{
    tGpsTestRig rig;
    rig.Subscribe(eGpsList::kFix, 1);
    const std::string rmc = "$GPRMC,123520,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
    rig.Sentence(rmc, 1);
    EXPECT_TRUE(rig.TakeFixes().empty());
    rig.serial().server().portSettings.port1GpsInput = true;
    rig.Sentence(rmc, 1);
    EXPECT_EQ(rig.TakeFixes().size(), 1u);
}

TEST(GpsNmeaFix, AnRmcWhileSilentSendsTheSwitchAndMarksTheReceiverResponding)
{
    tGpsTestRig rig;
    rig.Sentence("$GPRMC,123520,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
    EXPECT_NE(rig.TakeText().find("$PRWIIPRO,,RBIN*"), std::string::npos);
    EXPECT_TRUE(rig.state().IsModuleResponding());
    EXPECT_EQ(rig.state().autoBaud, 0);
}

// Turning the simulator on owes the pages its first simulated fix until the
// next second's step has run, also when that step has no fix to give (at
// 0, 0); settings that leave it on owe nothing more.
TEST(GpsSimulatorTurnOn, IsOwedUntilTheNextSecondsStep)
{
    tGpsTestRig rig(true);
    rig.Subscribe(eGpsList::kFix, 1);
    struct tCase {
        tLatLon position;
        std::size_t fixes;
    };
    uint64_t turnedOn = 0;
    for (const tCase& c : {tCase{{0.5, -1.2}, 1u}, tCase{{0.0, 0.0}, 0u}}) {
        SCOPED_TRACE(c.fixes);
        tGpsSimulatorSettings on;
        on.position = c.position;
        on.speed = 0.0;
        on.on = 1;
        rig.Locked([&](tGpsState& s) {
            s.ApplySimulatorSettings(on);
            s.ApplySimulatorSettings(on);
        });
        ++turnedOn;
        EXPECT_EQ(rig.state().simulatorStarts.load(), turnedOn);
        EXPECT_LT(rig.state().simulatorStartsStepped.load(), turnedOn);
        rig.Second();
        EXPECT_EQ(rig.state().simulatorStartsStepped.load(), turnedOn);
        std::size_t simulated = 0;
        for (const tGpsFixRecord& fix : rig.TakeFixes()) {
            if (fix.simulated != 0 && fix.position.latitude == c.position.latitude) ++simulated;
        }
        EXPECT_EQ(simulated, c.fixes);
        tGpsSimulatorSettings off = on;
        off.on = 0;
        rig.Locked([&](tGpsState& s) { s.ApplySimulatorSettings(off); });
    }
}

TEST(GpsNmeaFix, WithTheSimulatorOnReceiverFixesAreProcessedButNotPublished)
{
    tGpsTestRig rig(true);
    rig.Subscribe(eGpsList::kFix, 1);
    ASSERT_EQ(Publish(rig, tBinaryFix{}).size(), 1u);
    rig.Locked([](tGpsState& s) { s.simulator.on = 1; });
    tBinaryFix next;
    next.latitude = 0.5001;
    EXPECT_TRUE(Publish(rig, next).empty());
    EXPECT_NEAR(rig.state().fix.position.latitude, 0.5001, 1e-8);
}

}  // namespace

namespace {

// ---- waypoints from sentences ---------------------------------------------------------------

struct tStoredWaypoint {
    std::string name;
    int32_t symbol;
};

std::vector<tStoredWaypoint> StoredWaypoints()
{
    std::vector<tStoredWaypoint> out;
    InTask([&] {
        tDataStorageClient store;
        int16_t count = 0;
        (void)store.GetWaypointCount(count);
        for (int16_t n = 0; n < count; ++n) {
            int16_t slot = -1;
            tWaypointRecord record;
            if (store.GetWaypointIndexAt(n, slot) == kStoreOk && store.GetWaypoint(slot, record) == kStoreOk) {
                out.push_back({ToStd(record.name), record.symbol});
            }
        }
    });
    return out;
}

class GpsSentenceWaypoints : public ::testing::Test {
protected:
    // A store of its own on a fresh file: the program's store has no file
    // (and so no room for waypoints) in this test program.
    void SetUp() override
    {
        mPath = (std::filesystem::temp_directory_path() / ("gps_waypoints_" + std::to_string(::getpid()) + ".dat"))
                    .string();
        std::filesystem::remove(mPath);
        InTask([&] {
            mStore = std::make_unique<tDataStore>();
            mStore->StartStore(mPath.c_str());
            mPrevious = DataStoreInstall(mStore.get());
        });
        rig.serial().server().portSettings.port1NmeaInput = true;
    }
    void TearDown() override
    {
        InTask([&] {
            (void)DataStoreInstall(mPrevious);
            mStore.reset();
        });
        std::filesystem::remove(mPath);
    }
    std::string mPath;
    std::unique_ptr<tDataStore> mStore;
    tDataStore* mPrevious = nullptr;
    void Distress()
    {
        rig.Sentence("$CDDSC,12,211000001,12,06,00,0512300123,1423,,06,S,E", 1);
        rig.Sentence("$CDDSE,1,1,A,211000001,00,45894494", 1);
    }
    tGpsTestRig rig;
};

TEST_F(GpsSentenceWaypoints, WaypointNamesAreCutToTheStoresNameLength)
{
    rig.Sentence("$GPWPL,4807.038,N,01131.000,E,AVERYLONGWAYPOINTNAME", 1);
    const std::vector<tStoredWaypoint> stored = StoredWaypoints();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, std::string("AVERYLONGWAYPOINTNAME").substr(0, 14));
}

// A full store takes no sentence waypoint and keeps every stored one.
TEST_F(GpsSentenceWaypoints, AFullStoreTakesNoSentenceWaypoint)
{
    InTask([] {
        tDataStorageClient store;
        for (int32_t i = 0; i < kMaxWaypoints; ++i) {
            tWaypointRecord w;
            w.name = tString(("W" + std::to_string(i)).c_str());
            w.position = tMercatorPoint{5000000 + i * 100, 1000000};
            int16_t slot = -1;
            ASSERT_EQ(store.AddWaypoint(w, slot), kStoreOk) << i;
        }
    });
    rig.Sentence("$GPWPL,4807.038,N,01131.000,E,FROMPEER", 1);
    Distress();
    const std::vector<tStoredWaypoint> stored = StoredWaypoints();
    ASSERT_EQ(stored.size(), static_cast<size_t>(kMaxWaypoints));
    for (const tStoredWaypoint& w : stored) {
        EXPECT_NE(w.name, "FROMPEER");
        EXPECT_EQ(w.symbol, 0) << w.name;
    }
}

// A distress expansion replaces only a waypoint the distress path made
// itself; a user's waypoint of the same name stays and the call is added.
TEST_F(GpsSentenceWaypoints, ADistressExpansionReplacesOnlyAWaypointItMade)
{
    InTask([] {
        tWaypointRecord mine;
        mine.name = tString("211000001");
        mine.comment = NmeaDistressText(6);
        mine.symbol = 0;
        int16_t slot = -1;
        ASSERT_EQ(tDataStorageClient().AddWaypoint(mine, slot), kStoreOk);
    });
    Distress();
    std::vector<tStoredWaypoint> stored = StoredWaypoints();
    ASSERT_EQ(stored.size(), 2u);
    int32_t users = 0, calls = 0;
    for (const tStoredWaypoint& w : stored) {
        EXPECT_EQ(w.name, "211000001");
        users += w.symbol == 0 ? 1 : 0;
        calls += w.symbol == 110 ? 1 : 0;
    }
    EXPECT_EQ(users, 1);
    EXPECT_EQ(calls, 1);

    Distress();  // the same call again replaces its own waypoint
    stored = StoredWaypoints();
    EXPECT_EQ(stored.size(), 2u);
}

}  // namespace
