// The user-data workers of the DataSearch task: the nearest stored waypoints
// with distances and bearings and the length of a route, held against geod
// (proj-bin) on the unit's sphere of one sea mile per arc minute; and the
// cursor picks of waypoints, icons and tracks in screen pixels of a map view.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "kernel/mail.h"
#include "maps/database/map_options.h"
#include "plotter/plotter.h"
#include "foundation/map_coordinates.h"
#include "search/data_search_mails.h"
#include "search/data_search_task.h"
#include "search/user_data_picks.h"
#include "support/geod_oracle.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// Radians in one degree. tLatLon holds radians while geod takes and gives degrees, so values are
// multiplied or divided by this at each crossing.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

std::string Text(const tString& s)
{
    int32_t n = 0;
    tSharedRef<char> t = s.ToText(&n);
    return t ? std::string(t.Get(), static_cast<size_t>(n)) : std::string();
}

// Gives each test an empty data store of its own, in a folder on disk, installed as the store that
// the storage client and the search workers reach.
class UserDataPicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number in the name keeps test programs that run side by side out of each
        // other's store.
        folder = std::filesystem::temp_directory_path() / ("user-picks-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        (void)DataStoreInstall(nullptr);
        store = std::make_unique<tDataStore>();
        store->StartStore((folder / "a.dat").c_str());
        (void)DataStoreInstall(store.get());
    }
    void TearDown() override
    {
        // The highlight list lives in the plotter, outside the store, so it has to be cleared by
        // hand or it would reach the next test.
        Plotter().SetHighlightedWaypoints(0, {});
        DataSearchAbortState().pointQueryAbort.store(0);
        (void)DataStoreInstall(nullptr);
        // The store is destroyed after it has been uninstalled, so nobody can reach it through the
        // installed pointer, and before its folder is deleted.
        store.reset();
        std::filesystem::remove_all(folder);
    }
    // Stores a waypoint and returns its slot. Kind 0 is an ordinary waypoint, 1 a route point and
    // 2 a found place; the symbol comes back as the word of a nearest-waypoint entry.
    static int16_t Waypoint(const tMercatorPoint& at, const char* name, int32_t kind = 0, int32_t symbol = 0)
    {
        tWaypointRecord w;
        w.position = at;
        w.name = tString(name);
        w.kind = kind;
        w.symbol = symbol;
        int16_t slot = -1;
        EXPECT_EQ(tDataStorageClient().AddWaypoint(w, slot), kStoreOk);
        return slot;
    }
    static tMercatorPoint Degrees(double lat, double lon)
    {
        return LatLonToMercator(tLatLon{lat * kDegree, lon * kDegree});
    }
    // Makes a route from waypoint slots, inserting them at positions 0, 1, 2 and so on. An empty
    // list leaves a route without points.
    static int16_t Route(const std::vector<int16_t>& points)
    {
        tDataStorageClient client;
        int16_t slot = -1;
        EXPECT_EQ(client.NewRoute(slot), kStoreOk);
        for (size_t k = 0; k < points.size(); ++k) {
            EXPECT_EQ(client.InsertRoutePoint(slot, static_cast<int16_t>(k), points[k]), kStoreOk);
        }
        return slot;
    }

    std::filesystem::path folder;
    std::unique_ptr<tDataStore> store;
};

// A north-up view of 1000 x 1000 map units on 100 x 100 pixels: ten units a
// pixel, origin at map (0, 0).
struct tPick {
    // The query stays open to changes after construction; the test for view 17 replaces its view
    // number before the pick.
    tPickQuery q;
    tPick(int16_t id, tMercatorPoint at, int16_t radius);
};

tPick::tPick(int16_t id, tMercatorPoint at, int16_t radius) : q(id)
{
    q.requestNumber = 31;
    // View 0 is also the entry under which the tests store their map categories, so those settings
    // govern the pick.
    q.view = 0;
    q.position = at;
    // 1000 units over 101 pixels, which are 100 steps, give ten units a pixel. A radius of 5
    // therefore reaches 50 map units.
    q.viewport.Setup(0, 0, 1000, 1000, 101, 101, 0, 0, 0, 1.0f, false, 0, 0);
    q.radius = radius;
}

// Returns the single mail as the wanted reply type, or null if the count or the type is wrong. The
// pointer belongs to the mail in the vector, so the caller must keep that vector alive while using
// it.
template <class R>
const R* Only(const std::vector<tSharedRef<tMail>>& mails)
{
    EXPECT_EQ(mails.size(), 1u);
    return mails.size() == 1 ? dynamic_cast<const R*>(mails[0].Get()) : nullptr;
}

}  // namespace

TEST_F(UserDataPicks, NearestWaypointsAreTheGeodNearestWithTheirBearings)
{
    // Spread over the world, with neighbours across the date line and near
    // a pole, so that the search box must not drop a waypoint that belongs.
    const std::vector<std::vector<double>> places = {
        {48.0, -123.0}, {48.2, -122.7}, {47.5, -122.0}, {49.5, -124.0}, {-33.9, 151.2}, {0.0, 179.9},
        {0.0, -179.8}, {88.0, 10.0},   {87.5, -170.0}, {47.9, -123.1}, {10.0, 10.0},   {48.05, -122.95},
    };
    // One query by the main cluster, one at the date line and one by the pole. From longitude
    // -179.95, the waypoints at 179.9 and -179.8 both lie 0.15 degrees away, though the first
    // differs by 359.85 as a plain number.
    const std::vector<std::vector<double>> queries = {{48.0, -122.9}, {0.1, -179.95}, {89.5, 100.0}};
    ASSERT_TRUE(InTask([&] {
        // Holds the slot of each place at the same index, which ties a reply entry back to its
        // place and its geod result.
        std::vector<int16_t> slots;
        for (size_t i = 0; i < places.size(); ++i) {
            // Name and symbol both carry the index: place 3 is stored as P3 with symbol 103.
            slots.push_back(Waypoint(Degrees(places[i][0], places[i][1]), ("P" + std::to_string(i)).c_str(), 0,
                                     static_cast<int32_t>(100 + i)));
        }
        // Not ordinary waypoints: never listed, however near.
        (void)Waypoint(Degrees(48.0, -122.9), "ROUTEPT", 1);
        (void)Waypoint(Degrees(48.0, -122.9), "FOUND", 2);
        for (const auto& q : queries) {
            // The oracle measures from the query to each waypoint as stored.
            std::vector<std::array<double, 4>> pairs;
            // Positions are read back because storing them passes through map coordinates.
            // Measuring from the typed degrees would mix that conversion into the distance errors.
            std::vector<tLatLon> stored;
            for (int16_t slot : slots) {
                tWaypointRecord w;
                ASSERT_EQ(tDataStorageClient().GetWaypoint(slot, w), kStoreOk);
                const tLatLon at = MercatorToLatLon(w.position);
                stored.push_back(at);
                pairs.push_back({q[0], q[1], at.latitude / kDegree, at.longitude / kDegree});
            }
            const std::vector<tGeodLine> geod = GeodInverse(pairs);
            ASSERT_EQ(geod.size(), slots.size());
            // Indices of the places sorted by geod distance: order[0] is the nearest place, and
            // the k-th reply entry must be order[k].
            std::vector<size_t> order(slots.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return geod[a].nm < geod[b].nm; });
            // Besides ordinary counts, 20 asks for more than the 12 places and 0 asks for none.
            for (int16_t wanted : {int16_t{1}, int16_t{3}, int16_t{5}, int16_t{20}, int16_t{0}}) {
                SCOPED_TRACE(std::to_string(q[0]) + " " + std::to_string(q[1]) + " N=" + std::to_string(wanted));
                tNearestWaypointsQuery request;
                request.requestNumber = 9;
                request.position = tLatLon{q[0] * kDegree, q[1] * kDegree};
                request.wanted = wanted;
                tMailbox inbox;
                // The worker is called directly in the test's task, so the reply is already in the
                // inbox when it returns and no waiting is needed.
                ListNearestWaypoints(request, inbox.Handle());
                const std::vector<tSharedRef<tMail>> mails = Drain(inbox);
                const auto* reply = Only<tNearestWaypointsReply>(mails);
                ASSERT_NE(reply, nullptr);
                EXPECT_EQ(reply->id, kReplyNearestWaypoints);
                EXPECT_EQ(reply->requestNumber, 9);
                // With 12 places, asking for 20 gives 12 entries, and asking for 0 gives a reply
                // with an empty list, not silence.
                const size_t expected = std::min<size_t>(static_cast<size_t>(wanted), slots.size());
                ASSERT_EQ(reply->waypoints.count, static_cast<int16_t>(expected));
                for (size_t k = 0; k < expected; ++k) {
                    const size_t i = order[k];
                    const tNearbyWaypoint& e = reply->waypoints[static_cast<int32_t>(k)];
                    EXPECT_EQ(e.slot, static_cast<uint16_t>(slots[i])) << k;
                    EXPECT_EQ(Text(e.name), "P" + std::to_string(i));
                    EXPECT_EQ(e.word, static_cast<int32_t>(100 + i));
                    // Allows one millionth of the distance but at least 0.0001 sea miles; the two
                    // meet at 100 miles.
                    EXPECT_NEAR(e.distance, geod[i].nm, std::max(1e-4, geod[i].nm * 1e-6));
                    // Brings geod's azimuth into 0 to 360 degrees before converting it: -90
                    // becomes 270, and 45 stays 45.
                    const double bearing = std::fmod(geod[i].azimuthDeg + 360.0, 360.0) * kDegree;
                    // The remainder takes the short way round the circle, so a bearing just below
                    // a full turn and one just above 0 count as close.
                    EXPECT_NEAR(std::remainder(e.bearing - bearing, 2 * 3.14159265358979323846), 0.0, 1e-5);
                    EXPECT_GE(e.bearing, 0.0f);
                    // Exact equality: the reply must give the position just as the stored map
                    // point converts, with no further rounding.
                    EXPECT_EQ(e.position.latitude, stored[i].latitude);
                    EXPECT_EQ(e.position.longitude, stored[i].longitude);
                }
            }
        }
    }));
}

TEST_F(UserDataPicks, RouteLengthIsTheSumOfItsGeodLegsOrNoReply)
{
    ASSERT_TRUE(InTask([&] {
        const int16_t a = Waypoint(Degrees(47.6, -122.3), "A");
        const int16_t b = Waypoint(Degrees(47.9, -122.6), "B");
        const int16_t c = Waypoint(Degrees(48.4, -122.5), "C");
        // This waypoint exists only to be deleted once a route refers to it.
        const int16_t gone = Waypoint(Degrees(48.0, -122.0), "GONE");
        const int16_t three = Route({a, b, c});
        const int16_t one = Route({b});
        const int16_t empty = Route({});
        const int16_t broken = Route({a, gone});
        // Deleted after the route was built, so the route keeps a second point that no longer
        // leads to a waypoint.
        ASSERT_EQ(tDataStorageClient().DeleteWaypoint(gone), kStoreOk);

        std::vector<std::array<double, 4>> pairs;
        // The two legs of the three-point route, A to B and B to C, again measured between the
        // positions as stored.
        for (auto [from, to] : {std::pair{a, b}, std::pair{b, c}}) {
            tWaypointRecord p, q;
            ASSERT_EQ(tDataStorageClient().GetWaypoint(from, p), kStoreOk);
            ASSERT_EQ(tDataStorageClient().GetWaypoint(to, q), kStoreOk);
            const tLatLon x = MercatorToLatLon(p.position);
            const tLatLon y = MercatorToLatLon(q.position);
            pairs.push_back({x.latitude / kDegree, x.longitude / kDegree, y.latitude / kDegree, y.longitude / kDegree});
        }
        const std::vector<tGeodLine> legs = GeodInverse(pairs);
        ASSERT_EQ(legs.size(), 2u);
        struct tCase {
            int16_t route;
            bool answered;
            double nm;
        };
        // One point is a valid route of length 0 and is answered. No points, a missing waypoint or
        // a route number that was not made gives no reply at all.
        const tCase cases[] = {
            {three, true, legs[0].nm + legs[1].nm},
            {one, true, 0.0},
            {empty, false, 0.0},
            {broken, false, 0.0},  // its second point's waypoint was deleted
            {100, false, 0.0},
            {-1, false, 0.0},
        };
        for (const tCase& t : cases) {
            SCOPED_TRACE(t.route);
            tRouteLengthQuery request(kSearchRouteLength);
            request.requestNumber = 4;
            request.route = t.route;
            tMailbox inbox;
            ComputeRouteLength(request, inbox.Handle());
            const std::vector<tSharedRef<tMail>> mails = Drain(inbox);
            // Has to be an ASSERT, as mails[0] is read below for the answered cases.
            ASSERT_EQ(mails.size(), t.answered ? 1u : 0u);
            if (!t.answered) continue;
            const auto* reply = dynamic_cast<const tRouteLengthReply*>(mails[0].Get());
            ASSERT_NE(reply, nullptr);
            EXPECT_EQ(reply->id, kReplyRouteLength);
            EXPECT_EQ(reply->requestNumber, 4);
            // The tolerance is absolute, in sea miles, on the sum of both legs.
            EXPECT_NEAR(reply->length, t.nm, 1e-6);
        }
    }));
}

TEST_F(UserDataPicks, WaypointPickTakesTheLastOfTheNearestWithinTheRadius)
{
    ASSERT_TRUE(InTask([&] {
        // Map units: ten to a pixel. "B" and "C" share a pixel; "C" sorts
        // after "B" and is scanned last.
        const int16_t a = Waypoint({500, 500}, "A");
        (void)Waypoint({300, 300}, "B");
        // Two units north and one east of B. At ten units a pixel both fall on pixel 30 in each
        // direction, so their pixel distances tie.
        const int16_t c = Waypoint({302, 301}, "C");
        (void)Waypoint({700, 700}, "R", 1);  // a route point: not in the waypoint pass
        // Kind 2 keeps it out of the ordinary waypoint pass, so it can be picked only through the
        // highlight list.
        const int16_t h = Waypoint({800, 200}, "H", 2);
        // Far north: 65367 pixels from a pick far south, a 16-bit wrap of 169.
        (void)Waypoint({327000, 500}, "F");
        // Slots of the highlight list: the found place, and C, which is an ordinary waypoint as
        // well. C shows that a highlighted waypoint can be picked while waypoints are hidden.
        uint16_t highlighted[] = {static_cast<uint16_t>(h), static_cast<uint16_t>(c)};
        tSharedRef<uint16_t> list = tSharedRef<uint16_t>::NewArray(2);
        list[0] = highlighted[0];
        list[1] = highlighted[1];
        struct tCase {
            const char* what;
            tMercatorPoint at;
            int16_t radius;
            bool waypointsShown;
            bool withHighlights;
            bool found;
            int16_t slot;
        };
        // Radius 0 still accepts a waypoint on the very same pixel, but not one a pixel away, so
        // the limit itself is included.
        const tCase cases[] = {
            {"exactly on A with radius 0", {500, 500}, 0, true, false, true, a},
            {"a pixel off A with radius 0", {510, 500}, 0, true, false, false, 0},
            {"three pixels off A within 3", {530, 500}, 3, true, false, true, a},
            {"two at one pixel: the last scanned", {300, 300}, 2, true, false, true, c},
            {"a route point is not picked", {700, 700}, 5, true, false, false, 0},
            {"the highlighted point of a found place", {800, 200}, 2, true, true, true, h},
            {"waypoints hidden: only the highlighted pass", {500, 500}, 5, false, true, false, 0},
            {"waypoints hidden: a highlighted point still picks", {300, 300}, 2, false, true, true, c},
            {"a point far across the view never wraps round to look near", {-327000, 500}, 200, true, false, false,
             0},
        };
        for (const tCase& t : cases) {
            SCOPED_TRACE(t.what);
            tMapCategories categories;
            // Only this category changes between rows. It switches the ordinary pass off and
            // leaves the highlighted pass running.
            categories.flag[kCategoryWaypoints] = t.waypointsShown ? 1 : 0;
            StoreMapCategories(0, categories);
            // The count and the list have to change together: 2 with the list, or 0 with an empty
            // reference.
            Plotter().SetHighlightedWaypoints(t.withHighlights ? 2 : 0, t.withHighlights ? list : tSharedRef<uint16_t>());
            tMailbox inbox;
            FindNearestWaypointAtPoint(tPick(kSearchWaypointPick, t.at, t.radius).q, inbox.Handle());
            const std::vector<tSharedRef<tMail>> mails = Drain(inbox);
            const auto* reply = Only<tPickReply>(mails);
            ASSERT_NE(reply, nullptr);
            EXPECT_EQ(reply->id, kReplyWaypointPick);
            EXPECT_EQ(reply->requestNumber, 31);
            EXPECT_EQ(reply->found, t.found ? 1 : 0);
            // A pick that finds nothing reports index 0, which looks like a slot number, so a
            // receiver has to test found before it uses the index.
            EXPECT_EQ(reply->index, static_cast<uint16_t>(t.slot));
        }
        StoreMapCategories(0, tMapCategories{});
    }));
}

// Picks icons with a radius of 5 pixels, first with icons shown and then with the same spot tried
// while they are hidden.
TEST_F(UserDataPicks, IconPickFollowsTheIconCategory)
{
    ASSERT_TRUE(InTask([&] {
        tDataStorageClient client;
        int16_t first = -1, second = -1;
        // A map point is written y first, then x: the two icons share x 100 and lie 50 units, or 5
        // pixels, apart in y.
        ASSERT_EQ(client.AddIcon(tIconRecord{{100, 100}, 3}, first), kStoreOk);
        ASSERT_EQ(client.AddIcon(tIconRecord{{150, 100}, 4}, second), kStoreOk);
        struct tCase {
            tMercatorPoint at;
            bool shown;
            bool found;
            int16_t index;
        };
        // The third row lies 300 units east of the first icon, which is 30 pixels against a radius
        // of 5. The last lies exactly on that icon, so only the hidden category can explain the
        // miss.
        const tCase cases[] = {
            {{100, 120}, true, true, first},   // 2 px from the first, 3 from the second
            {{150, 100}, true, true, second},
            {{100, 400}, true, false, 0},     // beyond the radius
            {{100, 100}, false, false, 0},    // icons hidden
        };
        for (const tCase& t : cases) {
            SCOPED_TRACE(std::to_string(t.at.y) + "," + std::to_string(t.at.x) + (t.shown ? "" : " hidden"));
            tMapCategories categories;
            categories.flag[kCategoryIcons] = t.shown ? 1 : 0;
            StoreMapCategories(0, categories);
            tMailbox inbox;
            FindNearestIconAtPoint(tPick(kSearchIconPick, t.at, 5).q, inbox.Handle());
            const std::vector<tSharedRef<tMail>> mails = Drain(inbox);
            const auto* reply = Only<tPickReply>(mails);
            ASSERT_NE(reply, nullptr);
            EXPECT_EQ(reply->id, kReplyIconPick);
            EXPECT_EQ(reply->found, t.found ? 1 : 0);
            EXPECT_EQ(reply->index, static_cast<uint16_t>(t.index));
        }
        StoreMapCategories(0, tMapCategories{});
    }));
}

TEST_F(UserDataPicks, TrackPickMeasuresSegmentsAcrossChunksAndSkipsHiddenTracks)
{
    ASSERT_TRUE(InTask([&] {
        tDataStorageClient client;
        // 2500 points, each 100 units east of the one before, on row y = 0;
        // points 999 and 1000 lie at x 99900 and 100000 (the chunk end), and
        // point 1500 starts a new segment after a gap.
        int16_t track = -1;
        ASSERT_EQ(client.NewTrack(track), kStoreOk);
        // The limit is set to the full 2500 points before appending, and the count is read back
        // below to prove that they all arrived.
        ASSERT_EQ(client.SetTrackPointLimit(track, 2500), kStoreOk);
        tPointList points;
        ASSERT_TRUE(points.Allocate(2500));
        points.count = 2500;
        for (int16_t i = 0; i < 2500; ++i) {
            // From point 1500 on, x is moved 5000 further east: point 1499 lies at 149900 and
            // point 1500 at 155000, which leaves a gap of 5100 units.
            points.points[i] = tMercatorPoint{0, i * 100 + (i >= 1500 ? 5000 : 0)};
            // A set flag joins a point to the one before it. It is clear for the first point and
            // for point 1500, so no line is drawn across the gap.
            points.SetFlag(i, i != 0 && i != 1500);
        }
        ASSERT_EQ(client.AppendTrackPoints(track, points), kStoreOk);
        ASSERT_EQ(client.SetTrackVisibility(track, true), kStoreOk);
        int16_t count = 0;
        ASSERT_EQ(client.GetTrackPointCount(track, count), kStoreOk);
        ASSERT_EQ(count, 2500);
        // A hidden track right under the cursor is never picked.
        int16_t hidden = -1;
        ASSERT_EQ(client.NewTrack(hidden), kStoreOk);
        tPointList near;
        ASSERT_TRUE(near.Allocate(2));
        near.count = 2;
        // The hidden track runs along y 20 over the tested stretch and would win if it were not
        // skipped. From the pick at y 30 it is 1 pixel away, the visible track 3. The picks at y
        // 60 and in the gap would hit it too.
        near.points[0] = tMercatorPoint{20, 99950};
        near.points[1] = tMercatorPoint{20, 154950};
        near.SetFlag(1, true);
        ASSERT_EQ(client.AppendTrackPoints(hidden, near), kStoreOk);
        ASSERT_EQ(client.SetTrackVisibility(hidden, false), kStoreOk);

        // The nearest point is the expected spot on the track, not the cursor position; it is
        // compared only when something is found.
        struct tCase {
            const char* what;
            tMercatorPoint at;
            bool found;
            tMercatorPoint nearest;
        };
        // Radius 5 px at ten units a pixel: 50 units.
        const tCase cases[] = {
            {"middle of the segment across the chunk end", {30, 99950}, true, {0, 99950}},
            {"beside a point", {-40, 40000}, true, {0, 40000}},
            {"too far off the line", {60, 99950}, false, {}},
            {"in the gap before the new segment: only its first point", {0, 154960}, true, {0, 155000}},
            {"middle of the gap", {0, 152400}, false, {}},
        };
        for (const tCase& t : cases) {
            SCOPED_TRACE(t.what);
            tMailbox inbox;
            // A hit has to be measured against segments, not just stored points: at x 99950 the
            // nearest spot is halfway between points 999 and 1000, 50 units from either one.
            FindNearestTrackAtPoint(tPick(kSearchTrackPick, t.at, 5).q, inbox.Handle());
            const std::vector<tSharedRef<tMail>> mails = Drain(inbox);
            const auto* reply = Only<tTrackPickReply>(mails);
            ASSERT_NE(reply, nullptr);
            EXPECT_EQ(reply->id, kReplyTrackPick);
            EXPECT_EQ(reply->found, t.found ? 1 : 0);
            // The track number and nearest point are checked only for a hit; a miss is judged by
            // found alone.
            if (!t.found) continue;
            EXPECT_EQ(reply->track, static_cast<uint16_t>(track));
            // One map unit of play, a tenth of a pixel, is left for rounding of the nearest spot.
            EXPECT_NEAR(reply->nearest.y, t.nearest.y, 1);
            EXPECT_NEAR(reply->nearest.x, t.nearest.x, 1);
        }
        // With trails hidden by the map categories nothing is picked.
        tMapCategories categories;
        categories.flag[kCategoryTrails] = 0;
        StoreMapCategories(0, categories);
        tMailbox inbox;
        // Repeats the first case, which found the track, so the category is the only thing that
        // can turn it into a miss.
        FindNearestTrackAtPoint(tPick(kSearchTrackPick, {30, 99950}, 5).q, inbox.Handle());
        const std::vector<tSharedRef<tMail>> mails = Drain(inbox);
        const auto* reply = Only<tTrackPickReply>(mails);
        ASSERT_NE(reply, nullptr);
        // Even with trails hidden the pick is answered, with found at 0, so the receiver is not
        // left waiting.
        EXPECT_EQ(reply->found, 0);
        StoreMapCategories(0, tMapCategories{});
    }));
}

TEST_F(UserDataPicks, ARaisedAbortEndsThePickWithWhatWasFound)
{
    ASSERT_TRUE(InTask([&] {
        // The flag is lowered at the start: a stale raise does not stop a
        // new pick.
        const int16_t a = Waypoint({500, 500}, "A");
        // Raised before the pick is called from the same task, so the flag is certainly up when
        // the pick begins. The hit below is possible only if the pick lowers it first.
        RaisePointQueryAbort();
        tMailbox inbox;
        FindNearestWaypointAtPoint(tPick(kSearchWaypointPick, {500, 500}, 3).q, inbox.Handle());
        const std::vector<tSharedRef<tMail>> mails = Drain(inbox);
        const auto* reply = Only<tPickReply>(mails);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->found, 1);
        EXPECT_EQ(reply->index, static_cast<uint16_t>(a));
    }));
}

TEST_F(UserDataPicks, AViewNumberBeyondTheMapViewsUsesTheDefaultSettings)
{
    ASSERT_TRUE(InTask([&] {
        const int16_t a = Waypoint({500, 500}, "A");
        // Entry 17 of the categories hides waypoints, but 17 is no map-view
        // number: its record is neither read nor made.
        tMapCategories hidden;
        // Waypoints are hidden only in entry 17. If the pick read that entry, it would miss A,
        // although the cursor lies right on it.
        hidden.flag[kCategoryWaypoints] = 0;
        StoreMapCategories(17, hidden);
        // Counted after entry 17 was stored, so that the test's own record is in the number and
        // only a record made by the pick could change it.
        int16_t before = 0;
        ASSERT_EQ(tDataStorageClient().GetRecordGroupEntryCount(kMapCategoriesGroup, before), kStoreOk);
        tPick pick(kSearchWaypointPick, {500, 500}, 3);
        // Set after construction, as tPick fills in view 0; the viewport and the rest of the query
        // stay the same.
        pick.q.view = 17;
        tMailbox inbox;
        FindNearestWaypointAtPoint(pick.q, inbox.Handle());
        const std::vector<tSharedRef<tMail>> mails = Drain(inbox);
        const auto* reply = Only<tPickReply>(mails);
        ASSERT_NE(reply, nullptr);
        // The hit shows that the default settings, which display waypoints, were used in place of
        // the stored entry.
        EXPECT_EQ(reply->found, 1);
        EXPECT_EQ(reply->index, static_cast<uint16_t>(a));
        int16_t after = 0;
        ASSERT_EQ(tDataStorageClient().GetRecordGroupEntryCount(kMapCategoriesGroup, after), kStoreOk);
        // An equal count shows that the pick did not add a settings record for the view number it
        // was given.
        EXPECT_EQ(after, before);
    }));
}
