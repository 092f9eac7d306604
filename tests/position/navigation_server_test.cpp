// The Navigation server: the navigation mail after every fix (values against
// GeodSolve on the sphere of one nautical mile per arc-minute), inactive,
// held and immediate legs with the simulator steering, the status flags, the
// GPS subscription and the route distance read outside the state's mutex.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "position/gps/gps_client.h"
#include "position/navigation/navigation_server.h"
#include "support/gps_test_rig.h"
#include "support/task_harness.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

struct tGeodesic {
    double azi1;  // radians
    double azi2;
    double nm;
};

// GeodSolve -i on the sphere of one nautical mile per arc-minute, one line
// per pair of points (radians in, radians and nm out).
std::vector<tGeodesic> GeodSolveInverse(const std::vector<std::pair<tLatLon, tLatLon>>& pairs)
{
    const std::string path = testing::TempDir() + "/nav_geodsolve_" + std::to_string(getpid()) + ".txt";
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr) return {};
    for (const auto& [a, b] : pairs) {
        fprintf(f, "%.15f %.15f %.15f %.15f\n", a.latitude / kDeg, a.longitude / kDeg, b.latitude / kDeg,
                b.longitude / kDeg);
    }
    fclose(f);
    const std::string command = "GeodSolve -i -e 6366707.0195 0 -p 12 < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::vector<tGeodesic> out;
    double azi1 = 0, azi2 = 0, metres = 0;
    while (fscanf(pipe, "%lf %lf %lf", &azi1, &azi2, &metres) == 3) {
        out.push_back({azi1 * kDeg, azi2 * kDeg, metres / 1852.0});
    }
    pclose(pipe);
    std::remove(path.c_str());
    return out;
}

double Gap(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 2 * std::numbers::pi);
    return std::min(d, 2 * std::numbers::pi - d);
}

tGpsFixRecord Fix(const tLatLon& position, double speed = 0.0, double heading = 0.0)
{
    tGpsFixRecord fix;
    fix.fresh = 1;
    fix.valid = 1;
    fix.courseTrust = 1;
    fix.differential = 1;
    fix.spare = 1;
    fix.fixQuality = 2;
    fix.position = position;
    fix.altitude = 42.0;
    fix.speed = speed;
    fix.climbRate = -3.0;
    fix.heading = heading;
    fix.epe = 17.0;
    fix.rateOfTurn = 1.5;
    return fix;
}

// A server state on recording hooks, with one subscriber mailbox.
class NavigationServerTest : public ::testing::Test {
protected:
    NavigationServerTest() : state(Hooks())
    {
        simulator.on = 1;
        simulator.selfDriven = 1;
        simulator.course = 9.0;
    }

    tNavigationServerHooks Hooks()
    {
        tNavigationServerHooks hooks;
        hooks.subscribeFix = [this](uint16_t id, tMailboxHandle box) { gpsCalls.push_back({'s', id, box}); };
        hooks.unsubscribeFix = [this](uint16_t id, tMailboxHandle box) { gpsCalls.push_back({'u', id, box}); };
        hooks.loadSimulator = [this](tGpsSimulatorSettings& s) { s = simulator; };
        hooks.saveSimulator = [this](const tGpsSimulatorSettings& s) {
            simulator = s;
            savedCourses.push_back(s.course);
        };
        hooks.routeDistance = [this] {
            // Read before the state's mutex is taken, so the follower's own
            // lock order can never meet this one.
            routeReadUnderLock = routeReadUnderLock || state.mutex.Holder() != nullptr;
            return routeDistance;
        };
        return hooks;
    }

    void Run(const std::function<void()>& body) { ASSERT_TRUE(InTask(body)); }

    std::vector<tNavigationMail*> Mails()
    {
        held = Drain(box);
        std::vector<tNavigationMail*> out;
        for (auto& m : held) {
            EXPECT_EQ(m->service, kServiceNavigation);
            EXPECT_EQ(m->id, kNavigationMailId);
            out.push_back(static_cast<tNavigationMail*>(m.Get()));
        }
        return out;
    }

    struct tGpsCall {
        char what;
        uint16_t id;
        tMailboxHandle box;
    };

    tNavigationServerState state;
    tMailbox box;
    tGpsSimulatorSettings simulator;
    std::vector<double> savedCourses;
    std::vector<tGpsCall> gpsCalls;
    double routeDistance = 0.0;
    bool routeReadUnderLock = false;
    std::vector<tSharedRef<tMail>> held;
};

TEST_F(NavigationServerTest, InactiveNavigationStillPostsOneMailPerSubscriberAndFix)
{
    routeDistance = 12.5;
    Run([&] {
        state.Subscribe(5, box.Handle());
        state.Subscribe(6, box.Handle());
        state.Subscribe(5, box.Handle());  // twice: two mails
        state.OnFix(Fix({0.5, -1.0}, 6.0, 0.25));
    });
    const auto mails = Mails();
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_EQ(mails[0]->eventId, 5);
    EXPECT_EQ(mails[1]->eventId, 6);
    EXPECT_EQ(mails[2]->eventId, 5);
    const tNavigationRecord& r = mails[1]->record;
    EXPECT_EQ(r.navigationActive, 0);
    EXPECT_EQ(r.fresh, 1);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.courseTrust, 1);
    EXPECT_EQ(r.differential, 1);
    EXPECT_EQ(r.simulated, 0);
    EXPECT_EQ(r.spare, 1);
    EXPECT_EQ(r.fixQuality, 2);
    EXPECT_EQ(r.position.latitude, 0.5);
    EXPECT_EQ(r.position.longitude, -1.0);
    EXPECT_EQ(r.altitude, 42.0);
    EXPECT_EQ(r.speed, 6.0);
    EXPECT_EQ(r.climbRate, -3.0);
    EXPECT_EQ(r.heading, 0.25);
    EXPECT_EQ(r.epe, 17.0);
    EXPECT_EQ(r.rateOfTurn, 1.5);
    EXPECT_EQ(r.routeDistance, 12.5);
    EXPECT_EQ(r.distance, 0.0);
    EXPECT_TRUE(savedCourses.empty());
    EXPECT_FALSE(routeReadUnderLock);

    // Unsubscribed entries get nothing more.
    Run([&] {
        state.Unsubscribe(5, box.Handle());
        state.Unsubscribe(6, box.Handle());
        state.OnFix(Fix({0.5, -1.0}));
    });
    EXPECT_EQ(Mails().size(), 1u);
}

TEST_F(NavigationServerTest, ATwentyFirstSubscriberIsDroppedSilently)
{
    Run([&] {
        for (int i = 0; i < 21; ++i) state.Subscribe(static_cast<uint16_t>(i), box.Handle());
        state.OnFix(Fix({0.1, 0.1}));
    });
    const auto mails = Mails();
    ASSERT_EQ(mails.size(), 20u);
    EXPECT_EQ(mails.back()->eventId, 19);
}

TEST_F(NavigationServerTest, TheMailAgreesWithGeodSolveOnTheNauticalMileSphere)
{
    const struct {
        tLatLon start, target, position;
        double speed, course;  // knots, radians
    } legs[] = {
        {{50 * kDeg, -4 * kDeg}, {50.5 * kDeg, -3 * kDeg}, {50.1 * kDeg, -3.9 * kDeg}, 6.5, 40 * kDeg},
        {{-33 * kDeg, 151 * kDeg}, {-41 * kDeg, 174 * kDeg}, {-36 * kDeg, 160 * kDeg}, 20.0, 110 * kDeg},
        {{10 * kDeg, 179.5 * kDeg}, {11 * kDeg, -179 * kDeg}, {10.2 * kDeg, 179.9 * kDeg}, 12.0, 60 * kDeg},
        {{60 * kDeg, 5 * kDeg}, {59 * kDeg, 10 * kDeg}, {59.8 * kDeg, 6.5 * kDeg}, 8.0, 250 * kDeg},
        {{0.0, 0.0}, {0.0, 2 * kDeg}, {0.5 * kDeg, 1 * kDeg}, 5.0, 90 * kDeg},
    };
    std::vector<std::pair<tLatLon, tLatLon>> pairs;
    for (const auto& l : legs) {
        pairs.push_back({l.position, l.target});
        pairs.push_back({l.target, l.position});
        pairs.push_back({l.target, l.start});
    }
    const auto oracle = GeodSolveInverse(pairs);
    ASSERT_EQ(oracle.size(), pairs.size()) << "GeodSolve (geographiclib-tools) did not answer";
    for (size_t i = 0; i < std::size(legs); ++i) {
        SCOPED_TRACE(i);
        const auto& l = legs[i];
        routeDistance = 100.0 + static_cast<double>(i);
        Run([&] {
            state.Subscribe(1, box.Handle());
            state.OnFix(Fix(l.position, l.speed, l.course));
            (void)Drain(box);
            state.StartLeg(l.start, l.target, 0);  // a fix is known: one mail at once
            state.OnFix(Fix(l.position, l.speed, l.course));
            state.Unsubscribe(1, box.Handle());
        });
        const auto mails = Mails();
        ASSERT_EQ(mails.size(), 2u);
        const tNavigationRecord& r = mails[1]->record;
        const tGeodesic& toTarget = oracle[3 * i];
        const tGeodesic& fromTarget = oracle[3 * i + 1];
        const tGeodesic& targetToStart = oracle[3 * i + 2];
        EXPECT_EQ(r.navigationActive, 1);
        EXPECT_NEAR(r.distance, toTarget.nm, 1e-8 * toTarget.nm);
        EXPECT_LE(Gap(r.bearing, toTarget.azi1), 1e-9);
        EXPECT_LE(Gap(r.reverseBearing, fromTarget.azi1), 1e-9);
        // Cross-track: the great-circle distance off the leg, signed by the
        // side; along-track: the projection of the distance on the leg.
        const double turn = targetToStart.azi1 - fromTarget.azi1;
        const double d = fromTarget.nm / (60.0 / kDeg);
        const double crossTrack = std::asin(std::sin(d) * std::sin(turn)) * (60.0 / kDeg);
        EXPECT_NEAR(r.crossTrack, crossTrack, 1e-7);
        EXPECT_NEAR(r.alongTrack, std::cos(turn) * fromTarget.nm, 1e-7);
        const double vmg = std::cos(toTarget.azi1 - l.course) * l.speed;
        EXPECT_NEAR(r.vmg, vmg, 1e-9);
        if (vmg > 0) {
            EXPECT_NEAR(r.timeToGo, toTarget.nm / vmg * 3600.0, 1.0);
        }
        EXPECT_TRUE(r.legStart.Equals(l.start));
        EXPECT_TRUE(r.target.Equals(l.target));
        EXPECT_EQ(r.routeDistance, routeDistance);
        EXPECT_EQ(mails[0]->record.routeDistance, routeDistance);
        EXPECT_EQ(mails[0]->record.distance, r.distance);
    }
    EXPECT_FALSE(routeReadUnderLock);
}

TEST_F(NavigationServerTest, HeldAndImmediateLegsSteerTheSimulator)
{
    const tLatLon a{0.0, 0.0}, b{0.0, 0.01}, c{0.01, 0.01}, d{-0.01, 0.02};
    const tLatLon p1{0.0, 0.005}, p2{0.0001, 0.009}, p3{0.0001, 0.0102};
    const auto oracle = GeodSolveInverse({{p1, b}, {p3, c}, {p3, d}});
    ASSERT_EQ(oracle.size(), 3u);

    // Steering off: the first leg goes into the steering solution, nothing
    // is saved.
    Run([&] { state.StartLeg(a, b, 0); });
    EXPECT_TRUE(savedCourses.empty());

    // Steering on: each fix points the simulator at the target.
    Run([&] {
        state.SetLegHold(1);
        state.OnFix(Fix(p1));
    });
    ASSERT_EQ(savedCourses.size(), 1u);
    EXPECT_LE(Gap(savedCourses[0], oracle[0].azi1), 1e-9);
    EXPECT_EQ(simulator.on, 1);  // the rest of the settings is kept
    EXPECT_EQ(simulator.selfDriven, 1);

    // The next leg, not immediate, is held while the boat is short of B.
    Run([&] {
        state.StartLeg(b, c, 0);
        state.OnFix(Fix(p2));
    });
    EXPECT_EQ(savedCourses.size(), 1u);
    EXPECT_EQ(state.legHeld, 1);

    // Past B the along-track distance turns negative and the held leg
    // takes over: the simulator turns towards C.
    Run([&] { state.OnFix(Fix(p3)); });
    ASSERT_EQ(savedCourses.size(), 2u);
    EXPECT_LE(Gap(savedCourses[1], oracle[1].azi1), 1e-9);
    EXPECT_EQ(state.legHeld, 0);

    // An immediate leg replaces the steering leg at once, steering on.
    Run([&] { state.StartLeg(c, d, 1); });
    ASSERT_EQ(savedCourses.size(), 3u);
    EXPECT_LE(Gap(savedCourses[2], oracle[2].azi1), 1e-9);

    // Stop ends navigation and steering: fixes steer nothing.
    Run([&] {
        state.Subscribe(3, box.Handle());
        state.Stop();
        state.OnFix(Fix(p2));
    });
    EXPECT_EQ(savedCourses.size(), 3u);
    auto mails = Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]->record.navigationActive, 0);
    // The solution keeps its last values while inactive.
    EXPECT_TRUE(mails[0]->record.target.Equals(d));
    EXPECT_GT(mails[0]->record.distance, 0.0);
}

TEST_F(NavigationServerTest, WithoutAHeldLegAPassedTargetKeepsTheCourse)
{
    Run([&] {
        state.SetLegHold(1);
        state.StartLeg({0.0, 0.0}, {0.0, 0.01}, 0);  // held: steering is on
    });
    EXPECT_EQ(state.legHeld, 1);
    // SetLegHold takes a held leg into the steering solution at once.
    Run([&] { state.SetLegHold(1); });
    EXPECT_EQ(state.legHeld, 0);
    savedCourses.clear();
    Run([&] { state.OnFix(Fix({0.0, 0.02})); });  // beyond the target
    EXPECT_TRUE(savedCourses.empty());
    Run([&] { state.OnFix(Fix({0.0, 0.005})); });  // short of it again
    ASSERT_EQ(savedCourses.size(), 1u);
    EXPECT_NEAR(savedCourses[0], std::numbers::pi / 2, 1e-12);
}

TEST_F(NavigationServerTest, ClearedStatusFlagsReachTheNextMail)
{
    // Before any fix a leg posts nothing.
    Run([&] {
        state.Subscribe(2, box.Handle());
        state.StartLeg({0.1, 0.1}, {0.2, 0.2}, 0);
    });
    EXPECT_TRUE(Mails().empty());
    Run([&] {
        state.OnFix(Fix({0.15, 0.12}, 4.0, 1.0));
        state.ClearStatusFlags();
        state.StartLeg({0.1, 0.1}, {0.3, 0.3}, 0);
    });
    const auto mails = Mails();
    ASSERT_EQ(mails.size(), 2u);
    const tNavigationRecord& r = mails[1]->record;
    EXPECT_EQ(r.valid, 0);
    EXPECT_EQ(r.courseTrust, 0);
    EXPECT_EQ(r.differential, 0);
    EXPECT_EQ(r.fresh, 1);  // the other flags stay
    EXPECT_EQ(r.simulated, 0);
    EXPECT_EQ(r.fixQuality, 2);
    EXPECT_EQ(r.navigationActive, 1);
    EXPECT_TRUE(r.target.Equals({0.3, 0.3}));
    // The next fix brings its own flags.
    Run([&] { state.OnFix(Fix({0.15, 0.12})); });
    EXPECT_EQ(Mails().at(0)->record.valid, 1);
}

TEST_F(NavigationServerTest, TheFixSubscriptionIsRenewedWheneverGpsRegisters)
{
    Run([&] {
        state.SetOwnMailbox(box.Handle());
        state.OnServiceRegistered(kServiceDataStorage);
        state.OnServiceRegistered(kServiceGps);
        state.OnServiceRegistered(kServiceGps);
    });
    ASSERT_EQ(gpsCalls.size(), 3u);
    EXPECT_EQ(gpsCalls[0].what, 's');
    EXPECT_EQ(gpsCalls[1].what, 'u');
    EXPECT_EQ(gpsCalls[2].what, 's');
    for (const auto& call : gpsCalls) {
        EXPECT_EQ(call.id, 0);
        EXPECT_TRUE(MailboxHandleEquals(call.box, box.Handle()));
    }
}

// End to end with a GPS state: the simulator's fixes reach Navigation as
// fix mails, and the steering turns the simulator towards the leg's target
// through the GPS client.
TEST(NavigationServerWithGps, SteersTheSimulatorAlongTheLegFromItsOwnFixes)
{
    tGpsTestRig rig;
    tGpsClient gps(rig.state());
    tNavigationServerHooks hooks;
    hooks.subscribeFix = [&](uint16_t id, tMailboxHandle box) { gps.SubscribeFix(id, box); };
    hooks.unsubscribeFix = [&](uint16_t id, tMailboxHandle box) { gps.UnsubscribeFix(id, box); };
    hooks.loadSimulator = [&](tGpsSimulatorSettings& s) { gps.LoadSimulatorSettings(s); };
    hooks.saveSimulator = [&](const tGpsSimulatorSettings& s) { gps.SaveSimulatorSettings(s); };
    hooks.routeDistance = [] { return 7.0; };
    tNavigationServerState nav(hooks);
    tMailbox navBox;
    tMailbox subscriber;
    const tLatLon start{0.2, 0.1};
    const tLatLon target{0.2, 0.1 + 0.002};  // about 6 nm east
    ASSERT_TRUE(InTask([&] {
        nav.SetOwnMailbox(navBox.Handle());
        nav.OnServiceRegistered(kServiceGps);
        nav.Subscribe(9, subscriber.Handle());
        tGpsSimulatorSettings s;
        gps.LoadSimulatorSettings(s);
        s.position = start;
        s.course = 0.0;  // north, away from the leg
        s.speed = 360.0;
        s.on = 1;
        s.selfDriven = 1;
        gps.SaveSimulatorSettings(s);
        nav.SetLegHold(1);
        nav.StartLeg(start, target, 1);
    }));
    double lastDistance = 1e9;
    for (int second = 0; second < 5; ++second) {
        rig.Second();
        const auto fixMails = Drain(navBox);
        ASSERT_EQ(fixMails.size(), 1u) << second;
        ASSERT_TRUE(InTask([&] { nav.OnMail(*fixMails[0]); }));
        const auto mails = Drain(subscriber);
        ASSERT_EQ(mails.size(), 1u);
        const tNavigationRecord& r = static_cast<const tNavigationMail&>(*mails[0]).record;
        EXPECT_EQ(r.simulated, 1);
        EXPECT_EQ(r.navigationActive, 1);
        EXPECT_EQ(r.routeDistance, 7.0);
        EXPECT_LT(r.distance, lastDistance);  // closing on the target
        lastDistance = r.distance;
        // The simulator now heads for the target.
        tGpsSimulatorSettings s;
        ASSERT_TRUE(InTask([&] { gps.LoadSimulatorSettings(s); }));
        EXPECT_LE(Gap(s.course, r.bearing), 1e-12);
        EXPECT_NEAR(s.course, std::numbers::pi / 2, 0.05);
        EXPECT_NEAR(rig.state().simulator.heading, s.course, 1e-12);
    }
}

}  // namespace
