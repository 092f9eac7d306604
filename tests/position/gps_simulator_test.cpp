// The GPS simulator: settings applied on and while running, feeds taken and
// refused with their 5 s hold (also across the tick counter's wrap), and the
// once-a-second steps, self-driven and at the poles.
#include <cmath>
#include <cstdint>
#include <numbers>

#include <gtest/gtest.h>

#include "position/gps/gps_simulator.h"

namespace {

// Positions and courses here are in radians. A course counts from north, so kPi / 2 is east and
// kPi is south.
constexpr double kPi = std::numbers::pi;

// The altitude is fixed at 120.0, and the tests that apply these settings expect that value back
// in the simulator and in the published fix.
tGpsSimulatorSettings Settings(tLatLon position, double course, double speed, uint8_t on, uint8_t selfDriven)
{
    tGpsSimulatorSettings s;
    s.position = position;
    s.course = course;
    s.speed = speed;
    s.altitude = 120.0;
    s.on = on;
    s.selfDriven = selfDriven;
    return s;
}

// A simulator running fed, last fed at time 0.
tGpsSimulatorGroup FedSimulator(uint32_t now)
{
    tGpsSimulatorGroup sim;
    tGpsSimulatorSettings s;
    tSimulatorFeed first;
    first.position = {0.1, 0.2};
    first.speed = 4.0f;
    // The order matters: Feed refuses a simulator that is not already running fed, so the settings
    // made from the feed are applied before the feed itself is given. The non-zero speed lets a
    // later step move the position once the hold ends.
    tGpsSimulatorGroup::SettingsForFeed(first, s);
    sim.Apply(s);
    (void)sim.Feed(first, now, nullptr);
    return sim;
}

TEST(GpsSimulator, SettingsSwitchItOnAtTheirPositionButDoNotMoveARunningOne)
{
    tGpsSimulatorGroup sim;
    sim.Apply(Settings({0.3, 0.4}, 1.0, 10.0, 1, 1));
    EXPECT_EQ(sim.on, 1);
    EXPECT_EQ(sim.position.latitude, 0.3);
    EXPECT_EQ(sim.position.longitude, 0.4);
    EXPECT_EQ(sim.heading, 1.0);
    EXPECT_EQ(sim.speed, 10.0);
    EXPECT_EQ(sim.altitude, 120.0);
    EXPECT_EQ(sim.courseTrust, 1);
    EXPECT_EQ(sim.fixValid, 1);
    // On a running simulator only the position is left alone; the new course, speed and mode take
    // effect at once.
    sim.Apply(Settings({-0.5, -0.6}, 2.0, 20.0, 1, 0));
    EXPECT_EQ(sim.position.latitude, 0.3);  // kept
    EXPECT_EQ(sim.heading, 2.0);
    EXPECT_EQ(sim.speed, 20.0);
    EXPECT_EQ(sim.selfDriven, 0);
    sim.Apply(Settings({-0.5, -0.6}, 2.0, 20.0, 0, 0));
    EXPECT_EQ(sim.on, 0);
    tGpsFixRecord fix;
    // Switched off, a step returns false, so there is no fix to read.
    EXPECT_FALSE(sim.Step(1000, 1, fix));
}

TEST(GpsSimulator, AFeedWhileOffGivesSettingsForFedMode)
{
    // Starts off and self-driven, the opposite of what a feed must produce, so the checks below
    // show that SettingsForFeed changes both flags. The fed course and speed are exact in binary,
    // which allows exact comparison after widening to double.
    tGpsSimulatorSettings s = Settings({0, 0}, 0, kDefaultSimulatorSpeed, 0, 1);
    tSimulatorFeed feed;
    feed.position = {0.7, -0.8};
    feed.course = 1.25f;
    feed.speed = 6.5f;
    tGpsSimulatorGroup::SettingsForFeed(feed, s);
    EXPECT_EQ(s.on, 1);
    EXPECT_EQ(s.selfDriven, 0);
    EXPECT_EQ(s.position.latitude, 0.7);
    EXPECT_EQ(s.course, 1.25);
    EXPECT_EQ(s.speed, 6.5);
    // Applied, the next step publishes the fed position, simulated.
    tGpsSimulatorGroup sim;
    sim.Apply(s);
    (void)sim.Feed(feed, 100, nullptr);
    tGpsFixRecord fix;
    // The feed at 100 holds the position until 5100, so the steps at 1100 and 2100 both publish it
    // unmoved. The second argument of Step comes back as fix.fresh.
    ASSERT_TRUE(sim.Step(1100, 1, fix));
    EXPECT_EQ(fix.position.latitude, 0.7);
    EXPECT_EQ(fix.position.longitude, -0.8);
    EXPECT_EQ(fix.simulated, 1);
    EXPECT_EQ(fix.spare, 1);
    EXPECT_EQ(fix.valid, 0);  // the feed was not valid
    EXPECT_EQ(fix.differential, 0);
    EXPECT_EQ(fix.fixQuality, 0);
    EXPECT_EQ(fix.fresh, 1);
    ASSERT_TRUE(sim.Step(2100, 0, fix));
    EXPECT_EQ(fix.valid, 1);  // valid again after a step
    EXPECT_EQ(fix.fresh, 0);
}

TEST(GpsSimulator, FeedsOutsideTheBoundsAreRefusedAndStillHoldTheStep)
{
    // The speed and altitude limits are themselves refused: 5000 fails and 4999 passes, with
    // either sign of 5000 out of bounds. A longitude of exactly pi is still taken.
    const struct {
        const char* what;
        tLatLon position;
        float speed;
        float altitude;
        bool taken;
    } cases[] = {
        {"plain", {0.5, 1.0}, 10.0f, 100.0f, true},
        {"speed 5000", {0.5, 1.0}, 5000.0f, 100.0f, false},
        {"speed -5000", {0.5, 1.0}, -5000.0f, 100.0f, false},
        {"speed 4999", {0.5, 1.0}, 4999.0f, 100.0f, true},
        {"altitude 60000", {0.5, 1.0}, 10.0f, 60000.0f, false},
        {"altitude -60000", {0.5, 1.0}, 10.0f, -60000.0f, false},
        {"altitude 59999", {0.5, 1.0}, 10.0f, 59999.0f, true},
        {"latitude beyond pi", {3.2, 1.0}, 10.0f, 0.0f, false},
        {"longitude pi", {0.5, kPi}, 10.0f, 0.0f, true},
        {"longitude beyond -pi", {0.5, -3.2}, 10.0f, 0.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This first feed sets a deadline of 5000. The feed at 10000 must move it to 15000 even
        // when refused, while a refused position leaves latitude 0.1 in place.
        tGpsSimulatorGroup sim = FedSimulator(0);
        tSimulatorFeed feed;
        feed.position = c.position;
        feed.valid = 1;
        feed.course = 0.5f;
        feed.speed = c.speed;
        feed.altitude = c.altitude;
        feed.courseTrust = 1;
        int smoothed = 0;
        // The callback runs once for a taken feed and not at all for a refused one. It gets the
        // fed values with the position as a Mercator point, and its result becomes the heading:
        // 0.25 rather than the fed 0.5.
        const bool taken = sim.Feed(feed, 10000, [&](double speed, double course, const tMercatorPoint& point,
                                                    uint8_t trust) {
            ++smoothed;
            EXPECT_EQ(speed, c.speed);
            EXPECT_EQ(course, 0.5f);
            EXPECT_EQ(point, LatLonToMercator(c.position));
            EXPECT_EQ(trust, 1);
            return 0.25;
        });
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(smoothed, c.taken ? 1 : 0);
        EXPECT_EQ(sim.feedDeadline, 15000u);
        EXPECT_EQ(sim.position.latitude, c.taken ? c.position.latitude : 0.1);
        if (c.taken) {
            EXPECT_EQ(sim.heading, 0.25);
            EXPECT_EQ(sim.altitude, c.altitude);
        }
        // No self-step for the next five seconds, refused or not.
        const tLatLon before = sim.position;
        tGpsFixRecord fix;
        // During the hold a step still succeeds and publishes a fix; only the movement is
        // suspended. The hold covers 14999 and ends at 15000 itself.
        ASSERT_TRUE(sim.Step(14999, 1, fix));
        EXPECT_TRUE(sim.position.Equals(before));
        ASSERT_TRUE(sim.Step(15000, 1, fix));
        if (c.taken) {
            EXPECT_FALSE(sim.position.Equals(before));
        }
    }
}

// Covers both ways of not running fed: never switched on, and switched on but self-driven. The
// refused feed must leave the self-driven position alone.
TEST(GpsSimulator, FeedsAreRefusedUnlessRunningFed)
{
    tSimulatorFeed feed;
    feed.position = {0.5, 0.5};
    feed.speed = 3.0f;
    tGpsSimulatorGroup off;
    EXPECT_FALSE(off.Feed(feed, 0, nullptr));
    tGpsSimulatorGroup selfDriven;
    selfDriven.Apply(Settings({0.1, 0.1}, 0.0, 5.0, 1, 1));
    EXPECT_FALSE(selfDriven.Feed(feed, 0, nullptr));
    EXPECT_EQ(selfDriven.position.latitude, 0.1);
}

TEST(GpsSimulator, TheFeedHoldWorksAcrossTheTickWrap)
{
    // This is 4096 ticks before the counter wraps, so the deadline becomes 904. The hold begins
    // before the wrap and ends after it: the step at 903 stays put, the one at 904 moves.
    const uint32_t now = 0xFFFFF000u;
    tGpsSimulatorGroup sim = FedSimulator(now);
    EXPECT_EQ(sim.feedDeadline, now + 5000u);  // wrapped past zero
    const tLatLon before = sim.position;
    tGpsFixRecord fix;
    ASSERT_TRUE(sim.Step(now + 4999u, 1, fix));
    EXPECT_TRUE(sim.position.Equals(before));
    ASSERT_TRUE(sim.Step(now + 5000u, 1, fix));
    EXPECT_FALSE(sim.position.Equals(before));
}

TEST(GpsSimulator, SelfDrivenStepsOnTheSphere)
{
    const double k = kRadiansPerKnotSecond;
    // An eastward step is divided by the cosine of the latitude, so at 30 degrees the longitude
    // grows by about 1.155 times the angle travelled. The pole cases start 1e-6 short and would
    // overshoot by far, so latitude stops at the pole and longitude stays. In the last case 1000 *
    // k, about 8.1e-5, passes the remaining 1e-5 to pi, and the longitude wraps by 2 pi.
    const struct {
        const char* what;
        tLatLon start;
        double course;
        double speed;
        tLatLon end;
    } cases[] = {
        {"north at 3600 kn", {0.0, 0.0}, 0.0, 3600.0, {0.000291344, 0.0}},
        {"south", {0.2, 0.3}, kPi, 100.0, {0.2 - 100 * k, 0.3}},
        {"east at 30 degrees", {kPi / 6, 0.0}, kPi / 2, 1000.0, {kPi / 6, 1000 * k / std::cos(kPi / 6)}},
        {"north clamps at the pole", {kPi / 2 - 1e-6, 0.4}, 0.0, 3600.0, {kPi / 2, 0.4}},
        {"south clamps at the pole", {-kPi / 2 + 1e-6, -0.4}, kPi, 3600.0, {-kPi / 2, -0.4}},
        {"east across the date line", {0.0, kPi - 1e-5}, kPi / 2, 1000.0, {0.0, kPi - 1e-5 + 1000 * k - 2 * kPi}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tGpsSimulatorGroup sim;
        sim.Apply(Settings(c.start, c.course, c.speed, 1, 1));
        tGpsFixRecord fix;
        // Self-driven, the simulator moves on its very first step, and the fix carries the
        // position after the move.
        ASSERT_TRUE(sim.Step(0, 1, fix));
        // Latitude gets the wider tolerance because the first case gives its expected value as a
        // rounded literal.
        EXPECT_NEAR(sim.position.latitude, c.end.latitude, 1e-9);
        EXPECT_NEAR(sim.position.longitude, c.end.longitude, 1e-12);
        EXPECT_TRUE(fix.position.Equals(sim.position));
        EXPECT_EQ(fix.heading, c.course);
        EXPECT_EQ(fix.speed, c.speed);
        EXPECT_EQ(fix.altitude, 120.0);
        EXPECT_EQ(fix.courseTrust, 1);
        EXPECT_EQ(fix.valid, 1);
        EXPECT_EQ(fix.climbRate, 0.0);
        EXPECT_EQ(fix.epe, 0.0);
    }
    // The latitude step is exactly speed x k.
    tGpsSimulatorGroup sim;
    // Starting from latitude 0 adds no rounding to the step, so the result can be compared
    // exactly.
    sim.Apply(Settings({0.0, 0.0}, 0.0, 3600.0, 1, 1));
    tGpsFixRecord fix;
    ASSERT_TRUE(sim.Step(0, 1, fix));
    EXPECT_EQ(sim.position.latitude, 3600.0 * k);
}

}  // namespace
