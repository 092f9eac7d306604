// The navigation follower and its route-leg sequencer on tracks whose
// events an independent script decided (tools/nav/make_tracks.py,
// python3-geographiclib on the unit's sphere): arrival, destination passed,
// off-course and anchor alarms, leg changes, a suppressed passing, route
// reversal, route and leg times. Fixes go through the Navigation service's
// state, as the GPS service hands them over, and its record reaches the
// follower as the Navigation mail does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "faces/event_settings.h"
#include "position/navigation/nav_route_legs.h"
#include "position/navigation/navigation_follower.h"
#include "position/gps/gps_mails.h"
#include "position/gps/gps_state.h"
#include "position/gps/gps_time.h"
#include "position/navigation/navigation_server.h"
#include "position/nmea/nmea_output.h"
#include "support/oracle.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"
#include "userdata/settings_records.h"

namespace {

// Radians in one degree. The track file, the fixes and the decoded sentences are in degrees, the
// follower's positions and angles in radians: values are multiplied by this on the way in and
// divided by it for comparison.
constexpr double kDegree = 3.14159265358979323846 / 180.0;
// Record groups that Clear deletes, so that settings stored by one test do not steer the next. A
// test that stores a record in another group has to remove it itself or rely on the store file
// being new for each test.
constexpr int32_t kGroups[] = {24, 25, 26, 27, 38, 39, 40, 41, 42, 76};

// An action of the script, carried out just ahead of the fix with index before. words[0] names the
// action and the rest are its arguments, still as text; Run converts them. A before at or past the
// number of fixes is never reached.
struct tCommand {
    int32_t before = 0;
    std::vector<std::string> words;
};

// What the oracle expects once the fix with index after has been handled. The meaning of values
// goes with kind: an alarm row for A and X, a leg for L, route and leg seconds for T, latitude and
// longitude in degrees for G.
struct tExpect {
    int32_t after = 0;
    std::string kind;
    std::vector<double> values;
};

// Position and course are in degrees here; Feed turns them into radians and passes the speed on
// unchanged.
struct tFix {
    double lat, lon, sog, cog;
};

// One track with its script. The points are already in radians, while the fixes and the G
// expectations stay in degrees until they are used.
struct tScenario {
    std::string name;
    std::vector<tLatLon> points;
    std::vector<tCommand> commands;
    std::vector<tFix> fixes;
    std::vector<tExpect> expects;
};

// Reads the track file line by line. The first word is a tag: S opens a scenario, and P, C, F and
// E lines add to the scenario opened last. Lines ahead of the first S and unknown tags are
// skipped. A file that cannot be opened gives an empty map, which the tests notice when they look
// up their scenario.
std::map<std::string, tScenario> LoadScenarios()
{
    std::map<std::string, tScenario> all;
    std::ifstream in(UNITSIM_SOURCE_DIR "/tests/events/data/nav_tracks.txt");
    std::string line;
    tScenario* s = nullptr;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "S") {
            std::string name;
            words >> name;
            // The pointer stays good while later scenarios are added, because inserting into a
            // std::map does not move its elements. A name that comes twice continues the same
            // scenario.
            s = &all[name];
            s->name = name;
        } else if (s == nullptr) {
            continue;
        } else if (tag == "P") {
            double lat = 0, lon = 0;
            words >> lat >> lon;
            s->points.push_back({lat * kDegree, lon * kDegree});
        } else if (tag == "C") {
            tCommand c;
            words >> c.before;
            // The rest of the line is the action. For example "C 0 route 1 0 0 0" gives before 0
            // and the five words route, 1, 0, 0, 0.
            for (std::string w; words >> w;) c.words.push_back(w);
            s->commands.push_back(c);
        } else if (tag == "F") {
            tFix f{};
            words >> f.lat >> f.lon >> f.sog >> f.cog;
            s->fixes.push_back(f);
        } else if (tag == "E") {
            tExpect e;
            words >> e.after >> e.kind;
            // Takes numbers until the line ends, so the kind decides how many there are. T and G
            // lines have to carry two and the other kinds one, because Run indexes values without
            // looking at the size.
            for (double v; words >> v;) e.values.push_back(v);
            s->expects.push_back(e);
        }
    }
    return all;
}

const std::map<std::string, tScenario>& Scenarios()
{
    // Read on first use and then shared by the tests of this process. It is const because a
    // scenario changed by one test would reach the others.
    static const std::map<std::string, tScenario> all = LoadScenarios();
    return all;
}

// One call of an alarm hook. The fix is the value of fixIndex at the time of the call, which is
// what ties an alarm to a place on the track.
struct tAlarmEvent {
    int32_t fix;
    char kind;  // 'A' raised, 'X' cleared
    int32_t row;
};

// Turns a span into seconds, 1:02:03 giving 3723. The date fields take no part, so the result
// holds for spans of less than a day.
int32_t Seconds(const tDateTime& span)
{
    return span.hour * 3600 + span.minute * 60 + span.second;
}

// Gives each test a data store of its own on a temporary file. The follower and the navigation
// server's state are single objects that outlive a test, which is why Clear brings them back to a
// known state both before and after it.
class NavigationFollowerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mPath = std::string(::testing::TempDir()) + "navigation_follower.dat";
        // A run that was broken off may have left its file behind; without this the store would
        // start with that run's records.
        std::remove(mPath.c_str());
        mStore.StartStore(mPath.c_str());
        mPrevious = DataStoreInstall(&mStore);
        // Clear works through the store client, so it has to come after the test's store has been
        // installed.
        ASSERT_TRUE(InTask([] { Clear(); }));
    }
    void TearDown() override
    {
        // Clear has to run while the test's store is still the installed one; after the swap below
        // it would delete routes and waypoints from the previous store.
        ASSERT_TRUE(InTask([] { Clear(); }));
        (void)DataStoreInstall(mPrevious);
        std::remove(mPath.c_str());
    }

    // Static, so that task lambdas that do not capture the fixture can call it too. Besides the
    // stored records it stops navigation and drops the leg hold in the server's state, since
    // neither lives in the store.
    static void Clear()
    {
        tDataStorageClient store;
        (void)store.DeleteAllRoutes();
        (void)store.DeleteAllWaypoints();
        for (int32_t group : kGroups) (void)store.DeleteRecordGroup(group);
        tNavigationServerState::The().Stop();
        tNavigationServerState::The().SetLegHold(0);
        tNavigationFollower::The().ResetForTest();
    }

    // The follower raises and clears alarms into alarms, tagged with the
    // index of the fix being handled.
    void RecordAlarms()
    {
        // Starting from the default hooks leaves those not replaced below as they are. The lambdas
        // write to members of the fixture, so they are meant for the time the test runs.
        tNavigationFollower::tHooks hooks = tNavigationFollower::DefaultHooks();
        hooks.raiseAlarm = [this](int32_t row) { alarms.push_back({fixIndex, 'A', row}); };
        // Alarms with a text are noted like plain ones and the text is dropped; the expectations
        // compare rows.
        hooks.raiseAlarmText = [this](int32_t row, const tString&) { alarms.push_back({fixIndex, 'A', row}); };
        hooks.clearAlarm = [this](int32_t row) { alarms.push_back({fixIndex, 'X', row}); };
        // Popups are swallowed, so a track runs on without a page being opened.
        hooks.openPopup = [](int32_t, int32_t) {};
        tNavigationFollower::The().SetHooks(hooks);
    }

    // Sends one valid fix through the server's state and straight on to the follower. No mailbox
    // lies between them, so the follower's leg, times and alarms can be read as soon as this
    // returns. The record gets no time of its own.
    static void Feed(const tFix& f)
    {
        tGpsFixRecord fix;
        fix.fresh = 1;
        fix.valid = 1;
        fix.courseTrust = 1;
        fix.position = {f.lat * kDegree, f.lon * kDegree};
        fix.speed = f.sog;
        fix.heading = f.cog * kDegree;
        // The fix has to go into the server's state before the snapshot is taken; the other way
        // round the follower would be handed the state of the previous fix.
        tNavigationServerState::The().OnFix(fix);
        tNavigationFollower::The().OnNavigationUpdate(0, tNavigationServerState::The().Snapshot());
    }

    // Stores one waypoint for each point, named P0, P1 and so on, and strings them into a new
    // route. It checks with EXPECT because the ASSERT macros cannot be used in a function that
    // returns a value.
    static int16_t MakeRoute(const std::vector<tLatLon>& points)
    {
        tDataStorageClient store;
        int16_t route = -1;
        EXPECT_EQ(store.NewRoute(route), kStoreOk);
        for (size_t k = 0; k < points.size(); ++k) {
            tWaypointRecord w;
            // Points come in as latitude and longitude, but a waypoint record keeps its position
            // in Mercator form.
            w.position = LatLonToMercator(points[k]);
            w.name = tString(("P" + std::to_string(k)).c_str());
            int16_t slot = -1;
            EXPECT_EQ(store.AddWaypoint(w, slot), kStoreOk);
            // k equals the number of points already in the route, so each insertion appends and
            // the route keeps the order of the list.
            EXPECT_EQ(store.InsertRoutePoint(route, static_cast<int16_t>(k), slot), kStoreOk);
        }
        (void)store.SaveRoute(route);
        return route;
    }

    // Plays a scenario and then judges it. For each fix the due commands run first, then the fix
    // is fed, then leg, times and target are noted; the expectations are compared only after the
    // last fix, since some of them look at the fix that follows.
    void Run(const tScenario& s)
    {
        RecordAlarms();
        tNavigationFollower& follower = tNavigationFollower::The();
        int16_t route = -1;
        // A scenario without points leaves route at -1. The goto and anchor commands do not use
        // it; route and reverse need the points.
        if (!s.points.empty()) route = MakeRoute(s.points);
        // Gets one entry per fix, so legs[k] is the leg the follower was on after fix k.
        std::vector<int16_t> legs;
        std::map<int32_t, std::pair<int32_t, int32_t>> times;
        std::map<int32_t, tLatLon> targets;
        // The counter is the fixture's member and not a local, because the alarm hooks read it. An
        // alarm raised by a command is therefore tagged with the fix that comes after the command.
        for (fixIndex = 0; fixIndex < static_cast<int32_t>(s.fixes.size()); ++fixIndex) {
            for (const tCommand& c : s.commands) {
                // Several commands with the same index run in the order of the file.
                if (c.before != fixIndex) continue;
                const std::string& what = c.words[0];
                if (what == "route") {
                    // The first number is the leg to start with. The second, when 1, lets the
                    // follower choose the nearest leg instead, as RouteEditsMoveOrEndTheLeg shows
                    // by passing leg 3 and getting leg 0.
                    follower.StartNavigation(static_cast<uint16_t>(route), static_cast<uint16_t>(std::stoi(c.words[1])),
                                             static_cast<uint8_t>(std::stoi(c.words[2])),
                                             static_cast<uint8_t>(std::stoi(c.words[3])),
                                             static_cast<uint8_t>(std::stoi(c.words[4])));
                } else if (what == "goto") {
                    follower.GoToPosition({std::stod(c.words[1]) * kDegree, std::stod(c.words[2]) * kDegree},
                                          tString("T"));
                } else if (what == "anchor") {
                    follower.AnchorHere();
                    tNavigationAlarmSettings settings;
                    // The item is loaded before it is stored, so just the anchor switch and the
                    // distance change and the other navigation alarm settings keep their values.
                    LoadNavigationItem24(settings);
                    settings.anchorOn = true;
                    settings.anchorDistance = std::stod(c.words[1]);
                    StoreNavigationItem24(settings);
                } else if (what == "reverse") {
                    // Rewrites the route in place in reverse order: the slots are read out, the
                    // route is emptied, and the slots go back from the last to the first. With
                    // slots a, b, c, d the insertion at 0 takes slots[3], which is d. The route
                    // keeps its number, so the follower can go on with it.
                    tDataStorageClient store;
                    int16_t count = 0;
                    (void)store.GetRoutePointCount(route, count);
                    std::vector<int16_t> slots(static_cast<size_t>(count));
                    // The order has to be copied out before the first removal, because the route
                    // record is where it is kept.
                    for (int16_t k = 0; k < count; ++k) (void)store.GetRoutePoint(route, k, slots[static_cast<size_t>(k)]);
                    // The index stays 0 because the remaining points move down after each removal.
                    for (int16_t k = 0; k < count; ++k) (void)store.RemoveRoutePoint(route, 0);
                    for (int16_t k = 0; k < count; ++k) {
                        (void)store.InsertRoutePoint(route, k, slots[static_cast<size_t>(count - 1 - k)]);
                    }
                    // The follower is told once the store already holds the reversed route.
                    follower.RouteReversed(route);
                }
            }
            Feed(s.fixes[static_cast<size_t>(fixIndex)]);
            legs.push_back(follower.sequencer.GetLeg());
            // The follower's times and target are read under the event generator's mutex. The
            // guard lasts to the end of this pass, so it is released before the next command or
            // fix is handled.
            tMutexGuard guard(tEventGenerator::The().Mutex());
            times[fixIndex] = {Seconds(follower.routeEte), Seconds(follower.legEte)};
            targets[fixIndex] = follower.sequencer.GetTarget();
        }

        // Every expected alarm on the oracle's fix or the next, and no other.
        std::vector<tAlarmEvent> wanted;
        // The alarms are compared by position in the list, so the A and X lines of a scenario have
        // to stand in the order in which the alarms come.
        for (const tExpect& e : s.expects) {
            if (e.kind == "A" || e.kind == "X") wanted.push_back({e.after, e.kind[0], static_cast<int32_t>(e.values[0])});
        }
        std::vector<tAlarmEvent> got;
        for (const tAlarmEvent& a : alarms) {
            // Only rows 14 to 17 are judged here. Others come along as well, such as row 11,
            // "Position Acquired", which a first fix raises.
            if (a.row >= 14 && a.row <= 17) got.push_back(a);
        }
        // An ASSERT, because the loop below indexes got with the size of wanted.
        ASSERT_EQ(got.size(), wanted.size()) << s.name;
        for (size_t k = 0; k < wanted.size(); ++k) {
            EXPECT_EQ(got[k].kind, wanted[k].kind) << s.name << " #" << k;
            EXPECT_EQ(got[k].row, wanted[k].row) << s.name << " #" << k;
            // The alarm may come on the oracle's fix or one later. With an expected fix of 120,
            // 120 and 121 pass while 119 and 122 fail.
            EXPECT_GE(got[k].fix, wanted[k].fix) << s.name << " #" << k;
            EXPECT_LE(got[k].fix, wanted[k].fix + 1) << s.name << " #" << k;
        }
        for (const tExpect& e : s.expects) {
            const auto at = static_cast<size_t>(e.after);
            if (e.kind == "L") {
                const int16_t leg = static_cast<int16_t>(e.values[0]);
                // A leg change has the same slack of one fix as an alarm; the size check keeps the
                // look at the next fix inside the list. For leg 2 after fix 40, legs[40] or
                // legs[41] has to be 2.
                const bool now = legs[at] == leg || (at + 1 < legs.size() && legs[at + 1] == leg);
                EXPECT_TRUE(now) << s.name << " leg " << leg << " after fix " << e.after;
                if (at > 0) {
                    // The fix before must still show another leg, or the change came too early. At
                    // fix 0 there is no earlier entry to look at.
                    EXPECT_NE(legs[at - 1], leg) << s.name << " leg " << leg << " too early";
                }
            } else if (e.kind == "T") {
                // The times may be off by one percent, so 36 seconds in an hour. An expected time
                // of 0 has to be met exactly.
                EXPECT_NEAR(times[e.after].first, e.values[0], 0.01 * e.values[0]) << s.name << " route time, fix " << e.after;
                EXPECT_NEAR(times[e.after].second, e.values[1], 0.01 * e.values[1]) << s.name << " leg time, fix " << e.after;
            } else if (e.kind == "G") {
                // Both sides are in radians here; 1e-6 of a radian is about 6 metres on the
                // ground.
                EXPECT_NEAR(targets[e.after].latitude, e.values[0] * kDegree, 1e-6) << s.name;
                EXPECT_NEAR(targets[e.after].longitude, e.values[1] * kDegree, 1e-6) << s.name;
            }
        }
    }

    int32_t fixIndex = 0;
    // Filled by the hooks of RecordAlarms in the order of the calls.
    std::vector<tAlarmEvent> alarms;
    std::string mPath;
    // Installed by address, so it has to live until TearDown has put mPrevious back.
    tDataStore mStore;
    tDataStore* mPrevious = nullptr;
};

}  // namespace

// Adds the scenario's name as the parameter, so each track runs with its own store and a follower
// that has been reset.
class NavigationTracks : public NavigationFollowerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NavigationTracks, EventsComeOnTheOraclesFix)
{
    const auto found = Scenarios().find(GetParam());
    // An ASSERT, because the iterator is dereferenced in the next step. The usual reason for a
    // missing name is a track file that is absent or was made without that scenario.
    ASSERT_NE(found, Scenarios().end()) << "regenerate with tools/nav/make_tracks.py";
    ASSERT_TRUE(InTask([&] { Run(found->second); }, 120));
}

// A scenario in the track file is run only when its name is listed here as well. The "route" track
// also serves PageKeyWordSkipsTimesAndAlarms.
INSTANTIATE_TEST_SUITE_P(Tracks, NavigationTracks,
                         ::testing::Values("route", "detour", "anchor", "passed", "suppressed", "reversal"));

// Writes the words one after another as 32-bit integers. The length of the list sets the length of
// the record, which is how the test below makes records that are too short.
static void WritePageKeyRecord(std::initializer_list<int32_t> words)
{
    tMemoryStream out;
    for (int32_t w : words) out.WriteI32(w);
    ASSERT_EQ(tDataStorageClient().WriteRecord(kPageKeySettingsGroup, 0, out), kStoreOk);
}

// With the page-key record's third word at 1 the route is followed but
// neither times nor navigation alarms are worked out; a short or missing
// record reads as all zeros.
TEST_F(NavigationFollowerTest, PageKeyWordSkipsTimesAndAlarms)
{
    const auto found = Scenarios().find("route");
    ASSERT_NE(found, Scenarios().end());
    const tScenario& s = found->second;
    ASSERT_TRUE(InTask([&] {
        // Stored ahead of the start of navigation, so that the setting holds from the first fix
        // on.
        WritePageKeyRecord({0, 0, 1});
        EXPECT_TRUE(LoadPageKeySettings().SkipsNavigationTimes());
        RecordAlarms();
        tNavigationFollower& follower = tNavigationFollower::The();
        const int16_t route = MakeRoute(s.points);
        for (fixIndex = 0; fixIndex < static_cast<int32_t>(s.fixes.size()); ++fixIndex) {
            for (const tCommand& c : s.commands) {
                // Takes just the route commands from the track; the rest of its script is left
                // aside.
                if (c.before != fixIndex || c.words[0] != "route") continue;
                follower.StartNavigation(static_cast<uint16_t>(route), static_cast<uint16_t>(std::stoi(c.words[1])),
                                         static_cast<uint8_t>(std::stoi(c.words[2])),
                                         static_cast<uint8_t>(std::stoi(c.words[3])),
                                         static_cast<uint8_t>(std::stoi(c.words[4])));
            }
            Feed(s.fixes[static_cast<size_t>(fixIndex)]);
            tMutexGuard guard(tEventGenerator::The().Mutex());
            EXPECT_EQ(Seconds(follower.legEte), 0) << "fix " << fixIndex;
            EXPECT_EQ(Seconds(follower.routeEte), 0) << "fix " << fixIndex;
        }
        // The opposite of the filter in Run: rows 14 to 17 must not come at all, while others,
        // like the one for the first fix, may.
        for (const tAlarmEvent& a : alarms) EXPECT_TRUE(a.row < 14 || a.row > 17) << "alarm " << a.row;

        WritePageKeyRecord({0});
        const tPageKeySettings shortRecord = LoadPageKeySettings();
        EXPECT_EQ(shortRecord.word[2], 0);
        EXPECT_FALSE(shortRecord.SkipsNavigationTimes());
        // Two words of three: none of them counts.
        WritePageKeyRecord({7, 1});
        // The stored 7 must not show through: a record that is too short is dropped as a whole and
        // not read as far as it goes.
        EXPECT_EQ(LoadPageKeySettings().word[0], 0);
        EXPECT_EQ(LoadPageKeySettings().word[1], 0);
        // The same first two words with a third added, so the difference in the result comes from
        // the length alone.
        WritePageKeyRecord({7, 1, 1});
        EXPECT_EQ(LoadPageKeySettings().word[0], 7);
        EXPECT_TRUE(LoadPageKeySettings().SkipsNavigationTimes());
        (void)tDataStorageClient().DeleteRecordGroup(kPageKeySettingsGroup);
        EXPECT_FALSE(LoadPageKeySettings().SkipsNavigationTimes());
    }, 120));
}

namespace {

tDateTime At(int32_t hour, int32_t minute, int32_t second)
{
    tDateTime t;
    // Gives the fields that are not assigned below a defined value before the fixed date and the
    // given time are set.
    t.FromSeconds(0);
    t.year = 2026;
    t.month = 12;
    t.day = 15;
    t.hour = static_cast<int16_t>(hour);
    t.minute = static_cast<int16_t>(minute);
    t.second = static_cast<int16_t>(second);
    return t;
}

// Runs GPS time mails from start on, one a second, and returns the alarms
// raised with the index of the mail (0 = the first).
std::vector<std::pair<int32_t, int32_t>> TimeMails(const tDateTime& start, int32_t count)
{
    std::vector<std::pair<int32_t, int32_t>> raised;
    // Declared outside the loop because the hook reads it by reference to tag an alarm with the
    // mail being handled.
    int32_t index = 0;
    tNavigationFollower::tHooks hooks = tNavigationFollower::DefaultHooks();
    hooks.raiseAlarm = [&](int32_t row) { raised.emplace_back(index, row); };
    // Takes the place of hooks installed earlier, so after a RecordAlarms the alarms go to this
    // list and no longer to the fixture's.
    tNavigationFollower::The().SetHooks(hooks);
    for (index = 0; index < count; ++index) {
        tDateTime t;
        // Adding in seconds lets minutes and hours carry over: from 07:29:50 the mail with index
        // 10 has 07:30:00.
        t.FromSeconds(start.ToSeconds() + index);
        // The same time is passed twice, so it makes no difference to a test which of the two
        // times an alarm is compared with.
        tNavigationFollower::The().OnGpsTime(0, t, t);
    }
    return raised;
}

}  // namespace

// Alarm clock, down timer and up timer count GPS time mails.
TEST_F(NavigationFollowerTest, TimersRunOnGpsTime)
{
    ASSERT_TRUE(InTask([] {
        tNavigationFollower& follower = tNavigationFollower::The();
        // A timer setup, the number of mails to run, and the alarms expected as pairs of mail
        // index and row.
        struct tCase {
            const char* what;
            std::function<void()> set;
            int32_t mails;
            std::vector<std::pair<int32_t, int32_t>> raised;
        };
        // The mails start at 07:29:50, so the alarm clock set to 07:30:00 is due on the mail with
        // index 10, and the ten mails after it must not raise it again.
        const std::vector<tCase> cases = {
            {"alarm clock 07:30:00", [] { StoreSettingsItem40(tAlarmClockSettings{true, 0, 30, 7}); }, 20, {{10, 25}}},
            {"alarm clock off", [] { StoreSettingsItem40(tAlarmClockSettings{false, 0, 30, 7}); }, 20, {}},
            {"down timer 60 s",
             [&] {
                 // The first mail already takes a second off, so 60 seconds run out on the 60th
                 // mail, which has index 59. Ten more mails follow to show that the alarm comes
                 // once.
                 StoreSettingsItem39(tTimerSettings{true, true, 60});
                 follower.downRemaining = 60;
             },
             70, {{59, 23}}},
            {"down timer of 0 s", [&] {
                 // A timer that starts with nothing left never passes from 1 to 0, and 70 mails
                 // raise nothing.
                 StoreSettingsItem39(tTimerSettings{true, true, 0});
                 follower.downRemaining = 0;
             },
             70, {}},
            {"up timer alarm at 5 s", [&] {
                 // The first mail counts as second 1, so the fifth, with index 4, reaches the
                 // limit of 5. The other five mails must not raise the alarm again.
                 StoreSettingsItem38(tTimerSettings{true, true, 5});
                 follower.upElapsed = 0;
             },
             10, {{4, 24}}},
            {"up timer alarm at 0 s", [&] {
                 // A limit of 0 raises no alarm, although the running time is past it from the
                 // first mail on.
                 StoreSettingsItem38(tTimerSettings{true, true, 0});
                 follower.upElapsed = 0;
             },
             10, {}},
        };
        for (const tCase& c : cases) {
            SCOPED_TRACE(c.what);
            // The reset comes before set, since set writes the follower's running counts directly
            // and a later reset would undo them.
            follower.ResetForTest();
            // Each time mail without a fix brings the countdown nearer to its end. 1000 is far
            // more than the 70 mails of the longest case.
            follower.lostCountdown = 1000;  // no "Position Lost" here
            c.set();
            EXPECT_EQ(TimeMails(At(7, 29, 50), c.mails), c.raised);
        }
        // The trip computer's moving time counts only at or above its speed.
        follower.ResetForTest();
        follower.lostCountdown = 1000;
        // The speed limit is 2.0. Three mails at 1.5 leave the moving time at 0, and three at
        // exactly 2.0 bring it to 3 seconds, which shows that the limit itself counts as moving.
        StoreSettingsItem41(tTripComputerSettings{true, 2.0});
        follower.current.valid = 1;
        follower.current.speed = 1.5;
        (void)TimeMails(At(1, 0, 0), 3);
        EXPECT_EQ(follower.tripData.movingSeconds, 0);
        follower.current.speed = 2.0;
        (void)TimeMails(At(1, 0, 0), 3);
        EXPECT_EQ(follower.tripData.movingSeconds, 3);
    }));
}

// Without fixes the position is lost once, when the countdown set by the
// last fix runs out.
TEST_F(NavigationFollowerTest, PositionLostOnceWhenTheCountdownRunsOut)
{
    ASSERT_TRUE(InTask([this] {
        RecordAlarms();
        Feed(tFix{45.0, -70.0, 5.0, 90.0});  // the first fix: "Position Acquired"
        tNavigationFollower& follower = tNavigationFollower::The();
        EXPECT_EQ(follower.lostCountdown, 5);  // reporting mode 0
        // The countdown of 5 goes down by one with each mail and reaches 0 on the fifth, index 4,
        // where row 10 is raised. Twelve mails are sent to show that it is not raised again.
        const std::vector<std::pair<int32_t, int32_t>> lost{{4, 10}};
        EXPECT_EQ(TimeMails(At(1, 0, 0), 12), lost);
        EXPECT_EQ(follower.current.valid, 0);
        EXPECT_EQ(follower.lostCountdown, 0);
    }));
}

// Where the first-fix Time Settings page stands after each receiver record,
// as the key script's `fix` reads it: asked for with the first
// three-dimensional record while the follower's UTC year is past 2001;
// pending while no record has done so, as a later one still can: records
// without a fix type yet (a receiver whose GSA follows its RMC), with a
// two-dimensional fix, void ones, fixes dated 2000 or 2001, and a
// three-dimensional fix while the follower's UTC still has an earlier year
// than the fix's (the page opens with the next record, once the clock's
// date has reached it); settled only by a saved time, which keeps the page
// from ever opening.
TEST_F(NavigationFollowerTest, TheFirstFixPageIsAskedForOrSettledByTheRecordsThatCanOpenIt)
{
    using tFollowUp = tNavigationFollower::eFirstFixFollowUp;
    // One receiver record, the follower's clock at that moment, and the state expected right after
    // the record has been handled.
    struct tRecord {
        bool valid;
        bool threeD;
        int16_t fixYear;  // the fix's own date's year
        int16_t utcYear;  // the follower's once-a-second UTC year before the record
        tFollowUp after;
    };
    // Stands both for a two-dimensional fix and for a fix whose type is not known yet, because the
    // record differs from a three-dimensional one just in courseTrust being 0.
    constexpr tRecord k2d{true, false, 2026, 2026, tFollowUp::kPending};
    constexpr tRecord kVoid{false, false, 2026, 2026, tFollowUp::kPending};
    const struct {
        const char* name;
        bool savedTime;  // a saved-time record is stored
        std::vector<tRecord> records;
    } cases[] = {
        {"3D at once", false, {{true, true, 2026, 2026, tFollowUp::kAsked}}},
        {"GSA after RMC", false, {k2d, {true, true, 2026, 2026, tFollowUp::kAsked}}},
        {"2D", false, {k2d, k2d, k2d}},
        {"four 2D fixes, a void record, a fix without a type, then 3D",
         false,
         {k2d, k2d, k2d, k2d, kVoid, k2d, {true, true, 2026, 2026, tFollowUp::kAsked}}},
        {"dated 2001", false, {{true, false, 2001, 2026, tFollowUp::kPending}}},
        {"dated 2000, 3D, the clock already at 2000", false, {{true, true, 2000, 2000, tFollowUp::kPending}}},
        {"dated 2000, then the real date", false,
         {{true, true, 2000, 2000, tFollowUp::kPending}, {true, true, 2026, 2026, tFollowUp::kAsked}}},
        {"one fix, then void", false, {k2d, kVoid, kVoid}},
        {"the clock's year behind the fix's", false,
         {{true, true, 2026, 2000, tFollowUp::kPending}, {true, true, 2026, 2026, tFollowUp::kAsked}}},
        {"2D with a saved time", true, {{true, false, 2026, 2026, tFollowUp::kSettled}}},
        {"3D with a saved time", true, {{true, true, 2026, 2026, tFollowUp::kSettled}}},
    };
    // Seconds since 2000 of 12:00 on 15 Dec of a year.
    auto midDecember = [](int16_t year) {
        tDateTime t;
        t.year = year;
        t.month = 12;
        t.day = 15;
        t.hour = 12;
        return t.ToSeconds();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InTask([&c, &midDecember] {
            Clear();
            // A unit that starts with a saved time, or without one.
            if (c.savedTime) StoreSavedTime(tSavedTime{-18000, 0});
            else (void)tDataStorageClient().DeleteRecordGroup(kSavedTimeGroup);
            // Called once the saved time has been stored or deleted, because this is the point at
            // which the GPS time learns of the store.
            tGpsState::The().time.OnStoreReady();
            int asked = 0;
            tNavigationFollower::tHooks hooks = tNavigationFollower::DefaultHooks();
            // The records raise alarms of their own, which do not matter here, so the alarm hooks
            // do nothing.
            hooks.raiseAlarm = [](int32_t) {};
            hooks.raiseAlarmText = [](int32_t, const tString&) {};
            hooks.clearAlarm = [](int32_t) {};
            // Counts openings of this one page; for other popups the comparison adds 0.
            hooks.openPopup = [&asked](int32_t group, int32_t id) { asked += group == 1 && id == 2013; };
            tNavigationFollower& follower = tNavigationFollower::The();
            follower.SetHooks(hooks);
            EXPECT_EQ(tNavigationFollower::FirstFixFollowUp(), tFollowUp::kNoRecord);
            for (size_t k = 0; k < c.records.size(); ++k) {
                const tRecord& r = c.records[k];
                {
                    // The inner block releases the mutex before the follower handles the record
                    // below.
                    tMutexGuard guard(tEventGenerator::The().Mutex());
                    // No time mails run in this test, so the follower's clock is set by hand. That
                    // lets it lag behind the fix: with a fix of 2026 and a clock at 2000 the page
                    // stays pending, and the next record with both at 2026 asks for it.
                    follower.utc.FromSeconds(midDecember(r.utcYear));
                }
                tGpsFixRecord fix;
                fix.fresh = 1;
                fix.valid = r.valid ? 1 : 0;
                fix.courseTrust = r.threeD ? 1 : 0;
                fix.position = {50.6 * kDegree, -1.2 * kDegree};
                // Half a minute after the clock's noon, so fix and clock differ even when their
                // years agree.
                fix.utcSeconds = static_cast<int32_t>(midDecember(r.fixYear) + 30);
                tNavigationServerState::The().OnFix(fix);
                follower.OnNavigationUpdate(0, tNavigationServerState::The().Snapshot());
                EXPECT_EQ(tNavigationFollower::FirstFixFollowUp(), r.after) << "after record " << k;
            }
            // The count runs over the whole case, so a page opened too early, on a record that
            // should have left it pending, shows up here too.
            EXPECT_EQ(asked, c.records.back().after == tFollowUp::kAsked ? 1 : 0);
        }));
    }
}

// While the follower holds the last fix (steps of the receiver that bring
// none, or a receiver fallen silent), RMC and GGA send that fix's position
// with its status A under the fix's own time and date, never under the
// clock's (here 2026, after a fix of 2019): a held position is no fix of
// the moment it goes out. A fix whose receiver gave no date of its own
// goes out with its time of day and no date.
TEST_F(NavigationFollowerTest, HeldFixesGoOutUnderTheirOwnTime)
{
    // 15 June 2019, 12:30:45, which the sentences have to show as 150619 and 123045.
    tDateTime taken;
    taken.year = 2019;
    taken.month = 6;
    taken.day = 15;
    taken.hour = 12;
    taken.minute = 30;
    taken.second = 45;
    // Marks a case without a second record. It cannot be -1, since that is the time a silent
    // receiver's record carries in the cases below.
    constexpr int32_t kNoHeldStep = -2;
    const struct {
        const char* what;
        uint8_t undated;
        int32_t heldUtc;  // the time the held step's record carries
        const char* date;
    } cases[] = {
        {"the fix itself", 0, kNoHeldStep, "150619"},
        {"held over a step without a fix", 0, static_cast<int32_t>(taken.ToSeconds()), "150619"},
        {"held over a silent receiver", 0, -1, "150619"},
        {"a fix without a date of its own", 1, kNoHeldStep, ""},
        {"held over a silent receiver, without a date", 1, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string rmc, gga;
        ASSERT_TRUE(InTask([&] {
            Clear();
            RecordAlarms();
            tNavigationFollower& follower = tNavigationFollower::The();
            tGpsFixRecord fix;
            fix.fresh = 1;
            fix.valid = 1;
            fix.courseTrust = 1;
            fix.position = {45.5 * kDegree, -70.25 * kDegree};
            fix.utcSeconds = static_cast<int32_t>(taken.ToSeconds());
            fix.undated = c.undated;
            tNavigationServerState::The().OnFix(fix);
            follower.OnNavigationUpdate(0, tNavigationServerState::The().Snapshot());
            if (c.heldUtc != kNoHeldStep) {
                // Starts as a copy, so the held step carries the position and the undated mark of
                // the real fix and differs in validity, freshness and time.
                tGpsFixRecord held = fix;
                held.valid = 0;
                // A step that carries a time is fresh though not valid; the record for a silent
                // receiver, with time -1, is not fresh either.
                held.fresh = c.heldUtc >= 0 ? 1 : 0;
                held.utcSeconds = c.heldUtc;
                tNavigationServerState::The().OnFix(held);
                follower.OnNavigationUpdate(0, tNavigationServerState::The().Snapshot());
            }
            // Moves the clock about four minutes past the fix's time of day, so a sentence that
            // took its time from the clock would show 123456 instead of 123045.
            follower.OnGpsTime(0, At(12, 34, 56), At(7, 34, 56));
            // The mask has one bit for each kind of sentence. With just these two asked for, a
            // line that does not begin with $GPRMC is taken to be the GGA.
            follower.SendNmeaSentences((1u << kNmeaOutRmc) | (1u << kNmeaOutGga), [&](const tString& sentence) {
                int32_t n = 0;
                tSharedRef<char> text = sentence.ToText(&n);
                const std::string line(text.Get(), static_cast<size_t>(n));
                (line.rfind("$GPRMC", 0) == 0 ? rmc : gga) = line;
            });
        }));
        std::vector<std::string> fields;
        std::stringstream split(rmc);
        // Empty fields are kept as empty strings, which matters for the undated cases: field 9,
        // the date, is then "" and the fields after it keep their places.
        for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
        // An ASSERT, because fields 1, 2 and 9 are indexed below.
        ASSERT_GE(fields.size(), 10u) << rmc;
        EXPECT_EQ(fields[1], "123045") << rmc;
        EXPECT_EQ(fields[2], "A") << rmc;
        EXPECT_EQ(fields[9], c.date) << rmc;
        // The first 14 characters are the sentence name with its comma and the time with its
        // comma.
        EXPECT_EQ(gga.substr(0, 14), "$GPGGA,123045,") << gga;
    }
}

// The sentences the unit sends, decoded by python3-nmea2, against the
// follower's state.
TEST_F(NavigationFollowerTest, NmeaSentencesDecodeToTheFollowersState)
{
    if (access("/usr/bin/python3", X_OK) != 0) ORACLE_MISSING() << "no python3";
    std::vector<std::string> lines;
    // Copied inside the task under the mutex and compared after it, when the oracle has decoded
    // the sentences.
    tNavigationRecord now;
    tLatLon target;
    ASSERT_TRUE(InTask([&] {
        RecordAlarms();
        tNavigationFollower& follower = tNavigationFollower::The();
        // Gives the follower a position before the go-to starts. The second fix is handled with
        // the target set, so the distance and bearing compared with RMB belong to that target.
        Feed(tFix{45.5, -70.25, 6.5, 80.0});
        follower.GoToPosition({45.6 * kDegree, -70.1 * kDegree}, tString("HARBOUR"));
        Feed(tFix{45.5005, -70.2495, 6.5, 80.0});
        follower.lostCountdown = 1000;
        // The first time is UTC and the second the local one. The decoded sentences have to show
        // 12:34:56, so sending local time would be noticed.
        follower.OnGpsTime(0, At(12, 34, 56), At(7, 34, 56));
        tGpsSatelliteMail satellites(0);
        satellites.satelliteCount = 6;
        // Six satellites, numbered 3, 7 and so on up to 23, with elevations from 10 to 60 degrees.
        // A GSV sentence holds at most four, so they need two sentences.
        for (int32_t i = 0; i < 6; ++i) {
            satellites.channels[i].used = 1;
            satellites.channels[i].measurementValid = 1;
            satellites.channels[i].satelliteNumber = static_cast<int16_t>(3 + i * 4);
            satellites.channels[i].signal = static_cast<int16_t>(30 + i);
            satellites.satellites[i].satelliteNumber = static_cast<int16_t>(3 + i * 4);
            satellites.satellites[i].elevation = 10.0 * (i + 1) * kDegree;
            satellites.satellites[i].azimuth = 50.0 * i * kDegree;
        }
        satellites.dops[kHdop] = 1.2f;
        satellites.dops[kPdop] = 2.0f;
        follower.OnGpsSatellites(satellites);
        // Sets the seven lowest bits, one for each of the seven kinds of sentence expected below.
        follower.SendNmeaSentences(0x7F, [&](const tString& sentence) {
            tString line = sentence;
            // The sentences are handed over without a checksum, so it is added to a copy before
            // the line goes to the decoder.
            NmeaAppendChecksum(line);
            int32_t n = 0;
            tSharedRef<char> text = line.ToText(&n);
            lines.emplace_back(text.Get(), static_cast<size_t>(n));
        });
        tMutexGuard guard(tEventGenerator::The().Mutex());
        now = follower.current;
        target = follower.sequencer.GetTarget();
    }));
    const std::string path = std::string(::testing::TempDir()) + "follower_nmea.txt";
    {
        std::ofstream out(path);
        for (const std::string& l : lines) out << l;
    }
    FILE* p = popen(("/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/events/nmea_oracle.py < " + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> decoded;
    // A line of the oracle's output has to fit in 511 characters; fgets would return a longer one
    // in pieces, which would then be taken for separate sentences.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) decoded.emplace_back(buffer);
    // Waits for the script to end, so the file is removed after it has been read.
    pclose(p);
    std::remove(path.c_str());

    std::vector<std::string> types;
    // Decoded values by sentence type and field name. Of two sentences of one type the later value
    // stands, as with the two GSV sentences.
    std::map<std::string, std::map<std::string, std::string>> fields;
    for (const std::string& d : decoded) {
        std::istringstream words(d);
        std::string type;
        words >> type;
        types.push_back(type);
        for (std::string w; words >> w;) {
            // A word without an equals sign is passed over. Values are split at blanks, so a name
            // with a blank in it would lose its second part.
            const size_t eq = w.find('=');
            if (eq != std::string::npos) fields[type][w.substr(0, eq)] = w.substr(eq + 1);
        }
    }
    // The order counts as well as the set: APB first, and GSV twice for the six satellites, four
    // and two.
    EXPECT_EQ(types, (std::vector<std::string>{"APB", "GLL", "RMB", "RMC", "GGA", "GSA", "GSV", "GSV"}));
    const double lat = now.position.latitude / kDegree;
    const double lon = now.position.longitude / kDegree;
    for (const char* t : {"RMC", "GGA", "GLL"}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(std::stod(fields[t]["lat"]), lat, 2e-6);
        EXPECT_NEAR(std::stod(fields[t]["lon"]), lon, 2e-6);
    }
    EXPECT_EQ(fields["RMC"]["status"], "A");
    EXPECT_EQ(fields["RMC"]["time"], "12:34:56");
    EXPECT_EQ(fields["RMC"]["date"], "2026-12-15");
    EXPECT_NEAR(std::stod(fields["RMC"]["sog"]), 6.5, 0.05);
    EXPECT_NEAR(std::stod(fields["RMC"]["cog"]), 80.0, 0.05);
    EXPECT_EQ(fields["GGA"]["time"], "12:34:56");
    EXPECT_NEAR(std::stod(fields["RMB"]["dlat"]), target.latitude / kDegree, 2e-5);
    EXPECT_NEAR(std::stod(fields["RMB"]["dlon"]), target.longitude / kDegree, 2e-5);
    EXPECT_NEAR(std::stod(fields["RMB"]["range"]), now.distance, 0.05);
    EXPECT_NEAR(std::stod(fields["RMB"]["bearing"]), now.bearing / kDegree, 0.1);
    // V says that the target has not been reached; it lies several miles from the last fix.
    EXPECT_EQ(fields["RMB"]["arrived"], "V");
    EXPECT_EQ(fields["APB"]["dest"], "HARBOUR");
    EXPECT_EQ(fields["APB"]["arrived"], "V");
    // The number of satellites in view over both sentences together, not the two that the second
    // one lists.
    EXPECT_EQ(fields["GSV"]["sats"], "6");
    for (const std::string& d : decoded) EXPECT_NE(d.rfind("BAD", 0), 0u) << d;
}

namespace {

// A route of n points 0.01 rad apart along the equator (slots returned).
std::vector<int16_t> EquatorRoute(int16_t& route, int32_t n)
{
    tDataStorageClient store;
    EXPECT_EQ(store.NewRoute(route), kStoreOk);
    std::vector<int16_t> slots;
    for (int32_t k = 0; k < n; ++k) {
        tWaypointRecord w;
        // On the equator a difference in longitude is the distance itself, so each leg is 0.01
        // radian, about 34 nautical miles, and the tests can work out lengths by hand.
        w.position = LatLonToMercator(tLatLon{0.0, 0.01 * k});
        int16_t slot = -1;
        EXPECT_EQ(store.AddWaypoint(w, slot), kStoreOk);
        EXPECT_EQ(store.InsertRoutePoint(route, static_cast<int16_t>(k), slot), kStoreOk);
        slots.push_back(slot);
    }
    return slots;
}

// The waypoint being headed for, as a slot in the store and not as an index in the route. It stays
// the same when an inserted point moves the target to a later leg.
int16_t TargetSlot()
{
    return tNavigationFollower::The().sequencer.State().targetWaypoint;
}

}  // namespace

// Edits of the followed route or waypoint while navigating.
TEST_F(NavigationFollowerTest, RouteEditsMoveOrEndTheLeg)
{
    ASSERT_TRUE(InTask([] {
        tNavigationFollower& f = tNavigationFollower::The();
        tRouteLegSequencer& seq = f.sequencer;
        tDataStorageClient store;
        int16_t route = -1;
        std::vector<int16_t> slots = EquatorRoute(route, 5);

        // Near the start of leg 1, choose-nearest heads for point 0.
        f.current.position = tLatLon{0.0005, -0.0005};
        // Leg 3 is asked for, but with choose-nearest at 1 the position decides. It lies just west
        // of point 0, so the route is joined at its beginning.
        f.StartNavigation(static_cast<uint16_t>(route), 3, 1, 0, 0);
        EXPECT_EQ(seq.GetLeg(), 0);
        EXPECT_EQ(seq.State().firstLegFromPosition, 1);
        // Exactly abeam point 2 (equally near legs 2 and 3): the later leg.
        EXPECT_EQ(tRouteLegSequencer::NearestLeg(route, tLatLon{0.001, 0.02}), 3);

        f.StartNavigation(static_cast<uint16_t>(route), 2, 0, 0, 0);
        ASSERT_EQ(seq.GetLeg(), 2);
        EXPECT_EQ(TargetSlot(), slots[2]);
        const double remaining = seq.RemainingDistance();
        // Measured from the target to the end of the route: two legs from point 2 to point 4,
        // about 69 nautical miles. The way from the present position to the target is not in it.
        EXPECT_NEAR(remaining, 2 * 0.01 * kNmPerRadian, 0.05);

        // A point inserted before the target: same target, one leg later.
        tWaypointRecord extra;
        extra.position = LatLonToMercator(tLatLon{0.001, 0.015});
        int16_t extraSlot = -1;
        ASSERT_EQ(store.AddWaypoint(extra, extraSlot), kStoreOk);
        ASSERT_EQ(store.InsertRoutePoint(route, 1, extraSlot), kStoreOk);
        f.RoutePointInserted(route, 1);
        // The route is now 0, extra, 1, 2, 3, 4, so point 2 has moved from index 2 to index 3. The
        // store is changed first and the follower told afterwards, as with the other edits here.
        EXPECT_EQ(seq.GetLeg(), 3);
        EXPECT_EQ(TargetSlot(), slots[2]);
        // After it: only the remaining distance changes.
        ASSERT_EQ(store.InsertRoutePoint(route, 5, extraSlot), kStoreOk);
        f.RoutePointInserted(route, 5);
        EXPECT_EQ(seq.GetLeg(), 3);
        // The second copy stands between points 3 and 4, at longitude 0.015. Going back to it from
        // 0.03 and on to 0.04 makes the rest of the route much longer than before.
        EXPECT_GT(seq.RemainingDistance(), remaining + 0.1);

        // The waypoint used twice goes: both points leave the route.
        f.WaypointDeleted(extraSlot);
        int16_t count = 0;
        (void)store.GetRoutePointCount(route, count);
        // The test removes nothing from the route itself: WaypointDeleted takes both copies out,
        // and seven points become five. One copy stood ahead of the target and one behind it, so
        // the leg goes down by one, from 3 to 2.
        EXPECT_EQ(count, 5);
        EXPECT_EQ(seq.GetLeg(), 2);
        EXPECT_EQ(TargetSlot(), slots[2]);
        EXPECT_TRUE(f.IsNavigating());

        // On the last leg, removing its target ends navigation.
        f.StartNavigation(static_cast<uint16_t>(route), 4, 0, 0, 0);
        ASSERT_EQ(seq.GetLeg(), 4);
        ASSERT_EQ(store.RemoveRoutePoint(route, 4), kStoreOk);
        f.RoutePointRemoved(route, 4);
        EXPECT_FALSE(f.IsNavigating());

        // A go-to to a waypoint ends when the waypoint goes.
        f.GoToWaypoint(slots[1]);
        EXPECT_TRUE(f.IsNavigating());
        // Another waypoint than the target goes first, to show that the go-to ends because of its
        // own waypoint and not because of any deletion.
        f.WaypointDeleted(slots[0]);
        EXPECT_TRUE(f.IsNavigating());
        f.WaypointDeleted(slots[1]);
        EXPECT_FALSE(f.IsNavigating());

        // A target that cannot be read keeps the previous one.
        f.StartNavigation(static_cast<uint16_t>(route), 1, 0, 0, 0);
        // The route has no point 9, so StartLeg reports failure and the follower stays on leg 1.
        EXPECT_FALSE(seq.StartLeg(9, true, true));
        EXPECT_EQ(seq.GetLeg(), 1);
    }));
}

// Record 27: what is stored comes back, a short record gives the defaults
// (written back), and a stored route that lost its points stops at start-up.
TEST_F(NavigationFollowerTest, NavigationStateSurvivesAndShortRecordsGiveDefaults)
{
    ASSERT_TRUE(InTask([] {
        // The fields get values that differ from each other and from the defaults where that is
        // possible, so two fields exchanged in the record would be noticed.
        tNavigationState state;
        state.active = 1;
        state.onRoute = 1;
        state.legStart = {0.1, -0.2};
        state.target = {0.3, -0.4};
        state.targetName = tString("NORTH");
        state.targetSymbol = 77;
        state.route = 3;
        state.leg = 2;
        state.routeEnd = {0.5, 0.6};
        state.routeEndName = tString("END");
        state.routeEndValue = 12;
        state.targetKind = kTargetPlace;
        state.targetWaypoint = 9;
        StoreNavigationState(state);
        tNavigationState back;
        LoadNavigationState(back);
        EXPECT_EQ(back.active, 1);
        EXPECT_EQ(back.onRoute, 1);
        EXPECT_TRUE(back.legStart.Equals(state.legStart));
        EXPECT_TRUE(back.target.Equals(state.target));
        EXPECT_TRUE(back.targetName.Equals(tString("NORTH")));
        EXPECT_EQ(back.targetSymbol, 77);
        EXPECT_EQ(back.route, 3);
        EXPECT_EQ(back.leg, 2);
        EXPECT_TRUE(back.routeEnd.Equals(state.routeEnd));
        EXPECT_TRUE(back.routeEndName.Equals(tString("END")));
        EXPECT_EQ(back.routeEndValue, 12);
        EXPECT_EQ(back.targetKind, kTargetPlace);
        EXPECT_EQ(back.targetWaypoint, 9);

        // Route 3 does not exist: the restored state stops.
        tNavigationFollower::The().sequencer.Restore(tMailboxHandle{});
        // SetUp deleted the routes and none was made since, so the active state stored above
        // points to a route that is not there.
        EXPECT_FALSE(tNavigationFollower::The().IsNavigating());

        tMemoryStream shortRecord;
        // Three bytes, the first of them 1. The state loaded from them still has active at 0, so
        // nothing of a short record is used.
        shortRecord.WriteU8(1).WriteU8(0).WriteU8(0);
        ASSERT_EQ(tDataStorageClient().WriteRecord(kNavigationStateGroup, 0, shortRecord), kStoreOk);
        // back still holds route 3 and leg 2 from the load above, so the -1 values also show that
        // the defaults overwrite what the caller passes in.
        LoadNavigationState(back);
        EXPECT_EQ(back.active, 0);
        EXPECT_EQ(back.route, -1);
        EXPECT_EQ(back.leg, -1);
        tMemoryStream stored;
        ASSERT_EQ(tDataStorageClient().ReadRecord(kNavigationStateGroup, 0, stored), kStoreOk);
        tNavigationState again;
        LoadNavigationState(again);
        EXPECT_EQ(again.route, -1);
    }));
}

// Fix and differential alarms from consecutive records.
TEST_F(NavigationFollowerTest, FixAndDifferentialAlarms)
{
    ASSERT_TRUE(InTask([this] {
        RecordAlarms();
        tNavigationFollower& follower = tNavigationFollower::The();
        // Hands a record straight to the follower, past the server's state, so that validity,
        // differential and simulated marks can be set in any combination. In these cases kind 2
        // goes with the DGPS alarms and kind 1 with the WAAS ones.
        auto update = [&](uint8_t valid, uint8_t differential, int32_t kind, uint8_t simulated) {
            tNavigationRecord r;
            r.fresh = 1;
            r.valid = valid;
            r.courseTrust = 1;
            r.differential = differential;
            r.fixQuality = kind;
            r.simulated = simulated;
            r.position = tLatLon{0.7, 0.1};
            ++fixIndex;
            follower.OnNavigationUpdate(0, r);
        };
        // Returns the alarms since the last call and empties the list. A cleared alarm is given as
        // its negative row, so an unexpected clearing fails the comparison as well.
        auto rows = [&] {
            std::vector<int32_t> out;
            for (const tAlarmEvent& a : alarms) out.push_back(a.kind == 'A' ? a.row : -a.row);
            alarms.clear();
            return out;
        };
        update(1, 1, 2, 0);
        EXPECT_EQ(rows(), std::vector<int32_t>{13});  // "DGPS Acquired" with the first fix
        update(1, 0, 2, 0);
        EXPECT_EQ(rows(), std::vector<int32_t>{});     // one record without: kept differential
        EXPECT_EQ(follower.current.differential, 1);
        // The loss is reported on the second record in a row without differential; the first one
        // was bridged above.
        update(1, 0, 0, 0);
        EXPECT_EQ(rows(), std::vector<int32_t>{12});  // the second: "DGPS Lost"
        update(0, 0, 0, 0);
        EXPECT_EQ(follower.current.valid, 1);  // held until the GPS time countdown runs out
        EXPECT_EQ(rows(), std::vector<int32_t>{});
        update(1, 0, 0, 1);
        EXPECT_EQ(rows(), std::vector<int32_t>{10});  // a simulated fix after a real one
        update(0, 0, 0, 0);
        EXPECT_EQ(rows(), std::vector<int32_t>{});  // nothing after a simulated fix
        // A void record after a simulated fix takes effect at once, unlike the one after a real
        // fix, which left valid at 1.
        EXPECT_EQ(follower.current.valid, 0);

        // WAAS alarms only when switched on.
        follower.ResetForTest();
        // The reset comes first and the recording hooks are set after it, so they are in place for
        // the records that follow.
        RecordAlarms();
        update(1, 0, 0, 0);
        EXPECT_EQ(rows(), std::vector<int32_t>{11});  // "Position Acquired"
        update(1, 1, 1, 0);
        // The setting is still off here, so gaining the WAAS fix raises nothing.
        EXPECT_EQ(rows(), std::vector<int32_t>{});
        StoreSettingsItem83(true);
        // As with DGPS one record without differential is bridged, so it takes two of them to
        // raise the alarm.
        update(1, 0, 0, 0);
        update(1, 0, 0, 0);
        EXPECT_EQ(rows(), std::vector<int32_t>{29});  // "WAAS Lost"
    }));
}

// A waypoint added to the temporary route: made and followed from the
// current go-to's target, then extended at its end.
TEST_F(NavigationFollowerTest, TemporaryRouteIsMadeThenExtended)
{
    ASSERT_TRUE(InTask([] {
        tNavigationFollower& follower = tNavigationFollower::The();
        tDataStorageClient store;
        int16_t a = -1;
        int16_t b = -1;
        tWaypointRecord w;
        w.position = LatLonToMercator(tLatLon{0.1, 0.1});
        ASSERT_EQ(store.AddWaypoint(w, a), kStoreOk);
        w.position = LatLonToMercator(tLatLon{0.1, 0.11});
        ASSERT_EQ(store.AddWaypoint(w, b), kStoreOk);
        follower.GoToPosition(tLatLon{0.11, 0.1}, tString("SPOT"));
        EXPECT_FALSE(follower.AddToTemporaryRoute(a, false));
        // The new route's number is taken from the sequencer, because the route is followed as
        // soon as it has been made.
        const int16_t route = follower.sequencer.GetRoute();
        ASSERT_GE(route, 0);
        tString name;
        (void)store.GetRouteName(route, name);
        EXPECT_TRUE(name.Equals(tString("Temporary Route")));
        int16_t count = 0;
        (void)store.GetRoutePointCount(route, count);
        EXPECT_EQ(count, 2);  // the go-to's target, then a
        // Leg 0 leads to the go-to's own target, so the unit keeps heading for the same place and
        // the added waypoint comes after it.
        EXPECT_EQ(follower.sequencer.GetLeg(), 0);
        EXPECT_FALSE(follower.AddToTemporaryRoute(b, false));
        (void)store.GetRoutePointCount(route, count);
        EXPECT_EQ(count, 3);
        // The same number as before: the second waypoint went into the existing route and no
        // further one was made.
        EXPECT_EQ(follower.sequencer.GetRoute(), route);
    }));
}

// The stream form of record 27 against the bytes an independent Python
// struct writer lays out (tools/nav/make_state_seeds.py, also the fuzz
// target's seeds).
TEST(NavigationStateStream, MatchesThePythonWriter)
{
    std::ifstream file(UNITSIM_SOURCE_DIR "/fuzz/corpus/navigation_state/route.bin", std::ios::binary);
    const std::vector<uint8_t> golden((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A missing file reads as an empty vector, which would otherwise show up as a row of confusing
    // field errors.
    ASSERT_FALSE(golden.empty());
    tMemoryStream in;
    // The bytes are copied into the stream one at a time, and the size is set afterwards to mark
    // where the record ends for reading.
    for (uint8_t b : golden) in.WriteU8(b);
    (void)in.SetSize(static_cast<int16_t>(golden.size()));
    tNavigationState state;
    ReadNavigationState(in, state);
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(state.active, 1);
    EXPECT_EQ(state.onRoute, 1);
    EXPECT_EQ(state.route, 3);
    EXPECT_EQ(state.leg, 2);
    EXPECT_EQ(state.targetWaypoint, 5);
    EXPECT_EQ(state.targetSymbol, 121);
    EXPECT_EQ(state.routeEndValue, 12);
    EXPECT_TRUE(state.targetName.Equals(tString("NORTH")));
    EXPECT_TRUE(state.routeEndName.Equals(tString("END")));
    EXPECT_DOUBLE_EQ(state.target.latitude, 0.3);
    EXPECT_DOUBLE_EQ(state.routeEnd.longitude, 0.6);
    // Writing the state back and comparing the bytes also covers the fields that are not checked
    // one by one above, such as the start of the leg.
    tMemoryStream out;
    WriteNavigationState(out, state);
    std::vector<uint8_t> written;
    (void)out.SetSize(static_cast<int16_t>(out.WritePosition()));
    // The end shows only after a read has gone past it, so the check stands between the read and
    // the push; otherwise one byte too many would be kept.
    for (uint8_t b = 0;;) {
        out.ReadU8(b);
        if (out.EndOfData()) break;
        written.push_back(b);
    }
    EXPECT_EQ(written, golden);
}
