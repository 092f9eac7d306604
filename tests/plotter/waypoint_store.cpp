// Waypoints as the pages change them: the generated names of a route's own
// points after every change, the new user waypoint at a position, and the
// altitude conversions of the waypoint pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "position/navigation/follower_shared.h"
#include "position/navigation/navigation_follower.h"
#include "plotter/route_numbering.h"
#include "plotter/waypoint_creation.h"
#include "support/page_test_screen.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// The unnamed namespace keeps this helper local, so a function of the same name in another test
// source does not clash with it.
std::string Text(const tString& s)
{
    const tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

// Fixture for tests that work on the store without opening a page. Routes are built through
// MakeRoute, changed by the function under test and read back through Name, so the expectations
// are about stored records and not about copies in memory.
class WaypointStore : public StoreTest {
public:
    void TearDown() override
    {
        EXPECT_TRUE(scratch.End());
        // The symbol value and the clock belong to the process, not to the scratch store, so
        // ending the store does not reset them.
        tEventGenerator::The().SetNewWaypointValue(10000);
        tNavigationFollower::The().localSecondsPublished.store(tDateTime{}.ToSeconds());
    }

    // A route of the waypoints (kind, name); returns the route slot.
    static int16_t MakeRoute(const std::vector<std::pair<int32_t, const char*>>& points, std::vector<int16_t>& slots)
    {
        // The checks below are EXPECT because this function returns a value, which rules out
        // gtest's fatal assertions.
        tDataStorageClient s;
        int16_t route = -1;
        EXPECT_EQ(s.NewRoute(route), kStoreOk);
        for (size_t k = 0; k < points.size(); ++k) {
            tWaypointRecord w;
            w.kind = points[k].first;
            w.name = tString(points[k].second);
            // The points lie 1000 apart in the first coordinate, so no two points of a route share
            // a position.
            w.position = tMercatorPoint{static_cast<int32_t>(k) * 1000, 5000};
            int16_t slot = -1;
            EXPECT_EQ(s.AddWaypoint(w, slot), kStoreOk);
            EXPECT_EQ(s.InsertRoutePoint(route, static_cast<int16_t>(k), slot), kStoreOk);
            // Slots are appended in route order. With an empty vector passed in, slots[k] is the
            // waypoint at place k, which the tests rely on.
            slots.push_back(slot);
        }
        return route;
    }
    static std::string Name(int16_t slot)
    {
        // The record is fetched anew for each call, so a name changed by renumbering is seen.
        tWaypointRecord w;
        EXPECT_EQ(tDataStorageClient().GetWaypoint(slot, w), kStoreOk);
        return Text(w.name);
    }

};

TEST_F(WaypointStore, RenumberingNamesOnlyGeneratedPointsByTheirPlace)
{
    struct tCase {
        // Kind 0 is a user waypoint and kind 1 a point that belongs to the route; renumbering
        // changes names of the second kind.
        int32_t kind;
        const char* name;
        const char* expected;
    };
    // A five-point route never reversed: the third point is "(3)" whatever
    // generated name it had; other names and user waypoints stay.
    const tCase cases[] = {
        {1, "(9)", "(1)"},
        {0, "(5)", "(5)"},       // a user waypoint keeps any name
        {1, "(7)", "(3)"},
        {1, "", "(4)"},          // an empty name is generated
        {1, "(12345)", "(12345)"},  // longer than five characters
    };
    ASSERT_TRUE(InTask([&] {
        std::vector<std::pair<int32_t, const char*>> points;
        for (const tCase& c : cases) points.emplace_back(c.kind, c.name);
        std::vector<int16_t> slots;
        const int16_t route = MakeRoute(points, slots);
        // Numbers follow the place in the route and not a count of renamed points: the user
        // waypoint in second place uses up 2, so "(7)" behind it becomes "(3)".
        RenumberRoutePoints(route, tMailboxHandle{});
        for (size_t k = 0; k < slots.size(); ++k) EXPECT_EQ(Name(slots[k]), cases[k].expected) << k;
    }));
}

TEST_F(WaypointStore, RenumberingKeepsBracketlessNamesAndReversedRoutes)
{
    ASSERT_TRUE(InTask([&] {
        std::vector<int16_t> slots;
        // "(x" starts with a bracket but does not have the form of a generated name, so it stays.
        // The two kept names still take up places 1 and 2, which makes the empty third one "(3)".
        const int16_t route = MakeRoute({{1, "Buoy"}, {1, "(x"}, {1, ""}}, slots);
        RenumberRoutePoints(route, tMailboxHandle{});
        EXPECT_EQ(Name(slots[0]), "Buoy");
        EXPECT_EQ(Name(slots[1]), "(x");
        EXPECT_EQ(Name(slots[2]), "(3)");

        std::vector<int16_t> more;
        const int16_t second = MakeRoute({{1, ""}, {1, ""}, {1, ""}}, more);
        // This gives the names (1), (2), (3) in the forward direction, which the reversed route
        // must keep.
        RenumberRoutePoints(second, tMailboxHandle{});
        ASSERT_EQ(tDataStorageClient().SetRouteDirection(second, 1), kStoreOk);
        // The store reversed the points: "(1)" is last in the stored order
        // and keeps its name.
        int16_t last = -1;
        ASSERT_EQ(tDataStorageClient().GetRoutePoint(second, 2, last), kStoreOk);
        EXPECT_EQ(last, more[0]);
        // In a reversed route the numbers count from the far end of the stored order: the last
        // point is "(1)" and the first is "(3)". Counting from the front would swap these two
        // names.
        RenumberRoutePoints(second, tMailboxHandle{});
        EXPECT_EQ(Name(more[0]), "(1)");
        EXPECT_EQ(Name(more[1]), "(2)");
        EXPECT_EQ(Name(more[2]), "(3)");
    }));
}

TEST_F(WaypointStore, SharedPointTakesTheNameOfTheLastRenumberedRoute)
{
    ASSERT_TRUE(InTask([&] {
        std::vector<int16_t> slots;
        const int16_t first = MakeRoute({{1, ""}, {1, ""}}, slots);
        tDataStorageClient s;
        int16_t second = -1;
        ASSERT_EQ(s.NewRoute(second), kStoreOk);
        // slots[1] is second in the first route and first in the other. The name is stored in the
        // waypoint and not per route, so the later renumbering overwrites the earlier one.
        ASSERT_EQ(s.InsertRoutePoint(second, 0, slots[1]), kStoreOk);
        RenumberRoutePoints(first, tMailboxHandle{});
        EXPECT_EQ(Name(slots[1]), "(2)");
        RenumberRoutePoints(second, tMailboxHandle{});
        EXPECT_EQ(Name(slots[1]), "(1)");
    }));
}

// The creation time is the follower's clock, set here from the host's UTC
// clock as `date -u` prints it.
TEST_F(WaypointStore, NewWaypointIsAUserWaypointWithDefaultSymbolAndTimeNow)
{
    // The date program gives a calendar time that does not depend on the date code being tested.
    // The -d option used below is the GNU form.
    FILE* p = ::popen("date -u '+%Y %m %d %H %M %S'", "r");
    ASSERT_NE(p, nullptr);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    // %d reads the zero-padded fields as decimal, so "08" is 8; %i would treat the leading zero as
    // octal.
    ASSERT_EQ(std::fscanf(p, "%d %d %d %d %d %d", &y, &mo, &d, &h, &mi, &se), 6);
    ::pclose(p);
    tDateTime now;
    now.year = static_cast<int16_t>(y);
    now.month = static_cast<int16_t>(mo);
    now.day = static_cast<int16_t>(d);
    now.hour = static_cast<int16_t>(h);
    now.minute = static_cast<int16_t>(mi);
    now.second = static_cast<int16_t>(se);
    // The clock is published as a fixed value, so the creation time does not depend on how long
    // the rest of the test takes.
    tNavigationFollower::The().localSecondsPublished.store(now.ToSeconds());
    FILE* q = ::popen("date -u -d '2000-01-01 00:00:00' +%s", "r");
    long epoch2000 = 0;
    ASSERT_EQ(std::fscanf(q, "%ld", &epoch2000), 1);
    ::pclose(q);
    // The same calendar time is turned into Unix seconds, not the current one, so seconds that
    // pass between the calls make no difference.
    FILE* r = ::popen(("date -u -d '" + std::to_string(y) + "-" + std::to_string(mo) + "-" + std::to_string(d) + " " +
                       std::to_string(h) + ":" + std::to_string(mi) + ":" + std::to_string(se) + "' +%s")
                          .c_str(),
                      "r");
    long unixNow = 0;
    ASSERT_EQ(std::fscanf(r, "%ld", &unixNow), 1);
    ::pclose(r);

    // This value must be set before the waypoints are stored, since it becomes their symbol.
    tEventGenerator::The().SetNewWaypointValue(10017);
    ASSERT_TRUE(InTask([&] {
        uint16_t first = 0;
        uint16_t second = 0;
        tWaypointRecord a;
        tWaypointRecord b;
        ASSERT_EQ(StoreNewWaypoint(tMailboxHandle{}, tMercatorPoint{100, 200}, kNoWaypointAltitude, first, a),
                  kCreateWaypointOk);
        ASSERT_EQ(StoreNewWaypoint(tMailboxHandle{}, tMercatorPoint{300, 400}, 55, second, b), kCreateWaypointOk);
        tWaypointRecord stored;
        // The first waypoint is read back from the store to show that it was saved; for the second
        // the record handed back is checked.
        ASSERT_EQ(tDataStorageClient().GetWaypoint(static_cast<int16_t>(first), stored), kStoreOk);
        EXPECT_EQ(stored.kind, kWaypointKindUser);
        EXPECT_EQ(stored.symbol, 10017);
        EXPECT_EQ(stored.altitude, kNoWaypointAltitude);
        // Stored times count from 2000-01-01, Unix times from 1970. Subtracting the Unix time of
        // that day, 946684800, converts one to the other.
        EXPECT_EQ(stored.created, unixNow - epoch2000);
        EXPECT_EQ(Text(stored.name), "001");
        EXPECT_EQ(Text(b.name), "002");
        EXPECT_EQ(b.altitude, 55);
    }));
}

TEST_F(WaypointStore, NewWaypointsFillTheFirstFreeNumber)
{
    ASSERT_TRUE(InTask([&] {
        tDataStorageClient s;
        // The names leave a gap at 003. The new waypoint must fill it, and not take 005 after the
        // highest name or 004 from the number of waypoints.
        for (const char* name : {"001", "002", "004"}) {
            tWaypointRecord w;
            w.name = tString(name);
            int16_t slot = -1;
            ASSERT_EQ(s.AddWaypoint(w, slot), kStoreOk);
        }
        uint16_t slot = 0;
        tWaypointRecord made;
        ASSERT_EQ(StoreNewWaypoint(tMailboxHandle{}, tMercatorPoint{}, kNoWaypointAltitude, slot, made),
                  kCreateWaypointOk);
        EXPECT_EQ(Text(made.name), "003");
    }));
}

// Both directions round, so a metric altitude typed back reads the same.
TEST(WaypointAltitude, ConversionsRoundBothWays)
{
    struct tCase {
        int32_t feet;
        int32_t unit;
        int32_t shown;
    };
    // 98 ft are 29.87 m and 100 ft are 30.48 m, so both show 30, one rounded up and the other
    // down. 328 ft are 99.97 m and show 100, where cutting off the fraction would give 99.
    const tCase cases[] = {
        {100, kAltitudeMetres, 30},  {98, kAltitudeMetres, 30},   {328, kAltitudeMetres, 100},
        {100, kAltitudeFeet, 100},   {-10000, kAltitudeMetres, -3048}, {-10000, kAltitudeFeet, -10000},
    };
    for (const tCase& c : cases) EXPECT_EQ(AltitudeToUnit(c.feet, c.unit), c.shown) << c.feet;
    for (int32_t metres : {0, 1, 29, 30, 31, 100, 2500, -3048}) {
        // Rounding to whole feet is off by at most half a foot, about 0.15 m, too little to change
        // the nearest metre: 29 m become 95 ft, which are 28.96 m and read 29 again.
        const int32_t feet = AltitudeFromUnit(metres, kAltitudeMetres);
        EXPECT_EQ(AltitudeToUnit(feet, kAltitudeMetres), metres) << metres;
    }
    // -3048 m are exactly -10000 ft, so this value survives the round trip in feet as well.
    EXPECT_EQ(AltitudeFromUnit(-3048, kAltitudeMetres), -10000);
}

}  // namespace
