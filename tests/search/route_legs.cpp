// Route leg lengths (request 10) against GeographicLib's geodesics on the
// unit's sphere (one sea mile per arc minute), and the count of routes that
// use a waypoint.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "kernel/mail.h"
#include "foundation/map_coordinates.h"
#include "search/data_search_mails.h"
#include "search/route_legs.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// Great-circle distances in sea miles from python3-geographiclib on a
// sphere of 3437.746770784939 sea miles (6366707.0195 m): one line per pair
// "lat1 lon1 lat2 lon2" (degrees).
std::vector<double> OracleDistances(const std::vector<std::vector<double>>& pairs)
{
    std::ostringstream script;
    // Seventeen significant digits carry a double through decimal text unchanged, so Python
    // computes from the very positions the test holds. The stream's default of six digits would
    // shift the short legs noticeably.
    script.precision(17);
    script << "from geographiclib.geodesic import Geodesic\n"
              "g = Geodesic(3437.746770784939 * 1852.0, 0.0)\n"
              "for p in [";
    for (const auto& p : pairs) script << "(" << p[0] << "," << p[1] << "," << p[2] << "," << p[3] << "),";
    // Inverse takes the tuple as lat1, lon1, lat2, lon2 and gives s12 in metres; dividing by 1852
    // turns it into sea miles. repr prints enough digits to read the same double back.
    script << "]:\n    print(repr(g.Inverse(*p)['s12'] / 1852.0))\n";
    const std::string path = std::filesystem::temp_directory_path() / ("legs-" + std::to_string(::getpid()) + ".py");
    FILE* file = std::fopen(path.c_str(), "w");
    // An empty result is how failure is reported, here and when Python prints nothing. The caller
    // must compare the size with its number of pairs before it uses an index.
    if (file == nullptr) return {};
    std::fputs(script.str().c_str(), file);
    std::fclose(file);
    std::vector<double> out;
    FILE* pipe = popen(("/usr/bin/python3 " + path).c_str(), "r");
    if (pipe != nullptr) {
        char line[128];
        while (std::fgets(line, sizeof line, pipe) != nullptr) out.push_back(std::strtod(line, nullptr));
        pclose(pipe);
    }
    // pclose has waited for Python to end, so the script is no longer being read when it is
    // deleted.
    std::filesystem::remove(path);
    return out;
}

// Radians in one degree. The test tables are in degrees and tLatLon is in radians, so values are
// multiplied on the way in and divided on the way to the oracle.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

class RouteLegs : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("route-legs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        (void)DataStoreInstall(nullptr);
        // The store is started on a file in the new folder before it is installed, so the clients,
        // which are built without naming a store, find it ready.
        store = std::make_unique<tDataStore>();
        store->StartStore((folder / "a.dat").c_str());
        (void)DataStoreInstall(store.get());
    }
    void TearDown() override
    {
        (void)DataStoreInstall(nullptr);
        // The store is uninstalled before it is destroyed, so no pointer to a dead object stays
        // installed, and the folder goes last, once the store is gone.
        store.reset();
        std::filesystem::remove_all(folder);
    }
    static int16_t Waypoint(double latDeg, double lonDeg)
    {
        tWaypointRecord w;
        w.position = LatLonToMercator(tLatLon{latDeg * kDegree, lonDeg * kDegree});
        w.name = tString("Leg");
        int16_t slot = -1;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(tDataStorageClient().AddWaypoint(w, slot), kStoreOk);
        return slot;
    }
    static int16_t Route(const std::vector<int16_t>& points)
    {
        tDataStorageClient client;
        int16_t slot = -1;
        EXPECT_EQ(client.NewRoute(slot), kStoreOk);
        // Each point goes in at index k, which equals the number already inserted, so the route
        // keeps the order of the vector. A slot may occur more than once.
        for (size_t k = 0; k < points.size(); ++k) {
            EXPECT_EQ(client.InsertRoutePoint(slot, static_cast<int16_t>(k), points[k]), kStoreOk);
        }
        return slot;
    }

    std::filesystem::path folder;
    std::unique_ptr<tDataStore> store;
    std::vector<double> legsMeasured;
};

}  // namespace

TEST_F(RouteLegs, LegLengthsMatchGeodesicsOnTheUnitsSphere)
{
    // Over the date line the longitudes differ by 359 degrees as numbers but by 1 degree on the
    // globe: about 60 by 30 sea miles, so some 67. The last pair is about 0.03 by 0.02, so some
    // 0.037.
    const std::vector<std::vector<double>> legs = {
        {47.6, -122.3, 47.7, -122.4},    // short legs near 10 nm
        {10.0, 20.0, -33.9, 151.2},      // across the world
        {0.0, 179.5, 0.5, -179.5},       // over the date line
        {60.0, 5.0, 60.0005, 5.0007},    // below 0.1 nm: the flat form
    };
    ASSERT_TRUE(InTask([&] {
        std::vector<std::vector<double>> pairs;
        for (const auto& leg : legs) {
            const int16_t a = Waypoint(leg[0], leg[1]);
            const int16_t b = Waypoint(leg[2], leg[3]);
            const int16_t route = Route({a, b});
            // No length is negative, so -1 would show an output that was never written.
            double nm = -1.0;
            // A leg is named by the index of the point it ends at: 1 is the leg from point 0 to
            // point 1.
            ASSERT_TRUE(RouteLegLength(route, 1, nm));
            // The oracle gets the positions as stored (Mercator rounding).
            tWaypointRecord wa, wb;
            ASSERT_EQ(tDataStorageClient().GetWaypoint(a, wa), kStoreOk);
            ASSERT_EQ(tDataStorageClient().GetWaypoint(b, wb), kStoreOk);
            const tLatLon pa = MercatorToLatLon(wa.position);
            const tLatLon pb = MercatorToLatLon(wb.position);
            pairs.push_back({pa.latitude / kDegree, pa.longitude / kDegree, pb.latitude / kDegree, pb.longitude / kDegree});
            legsMeasured.push_back(nm);
        }
        // All pairs go to one Python run after the loop, and the order of the answers matches
        // legsMeasured.
        const std::vector<double> want = OracleDistances(pairs);
        ASSERT_EQ(want.size(), legs.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            // Below 0.1 nm the unit's flat form is within half a per cent.
            const double tolerance = want[i] < 0.1 ? 5e-3 : 1e-6;
            // The tolerance scales with the distance: about 0.008 sea miles on the longest leg of
            // some 7,770, and about 0.0002 on the shortest.
            EXPECT_NEAR(legsMeasured[i], want[i], want[i] * tolerance);
        }
    }));
}

TEST_F(RouteLegs, RequestTenAnswersOnlyForARealLeg)
{
    ASSERT_TRUE(InTask([] {
        const int16_t a = Waypoint(10.0, 10.0);
        const int16_t b = Waypoint(10.0, 10.0);
        const int16_t c = Waypoint(10.5, 10.0);
        const int16_t route = Route({a, b, c});
        tMailbox inbox;
        struct tCase {
            int16_t route;
            int16_t point;
            bool answered;
            double nm;
        };
        // Point 0 has no leg leading to it, 3 is one past the last index of a three-point route,
        // and route + 1 was not created in this store. The zero-length leg must still be answered,
        // which keeps "no distance" apart from "no such leg".
        const tCase cases[] = {
            {route, 1, true, 0.0},    // two waypoints at one position
            {route, 2, true, 30.0},   // half a degree of latitude
            {route, 0, false, 0.0},
            {route, 3, false, 0.0},
            {static_cast<int16_t>(route + 1), 1, false, 0.0},
        };
        for (const tCase& c : cases) {
            SCOPED_TRACE(c.point);
            tRouteLegQuery query(kSearchRouteLeg);
            query.requestNumber = 77;
            query.route = c.route;
            query.point = c.point;
            ComputeRouteLegLength(query, inbox.Handle());
            const std::vector<tSharedRef<tMail>> mails = Drain(inbox);
            // A query for a leg that does not exist gets no mail at all, not a reply with an error
            // or a zero in it.
            ASSERT_EQ(mails.size(), c.answered ? 1u : 0u);
            if (!c.answered) continue;
            const auto* reply = dynamic_cast<const tRouteLengthReply*>(mails[0].Get());
            ASSERT_NE(reply, nullptr);
            EXPECT_EQ(reply->id, kReplyRouteLeg);
            EXPECT_EQ(reply->requestNumber, 77);
            // The tolerance is absolute because a relative one would shrink to nothing for the
            // expected length 0.
            EXPECT_NEAR(reply->length, c.nm, 0.01);
        }
    }));
}

TEST_F(RouteLegs, RoutesUsingAWaypointCountOnceEach)
{
    ASSERT_TRUE(InTask([] {
        const int16_t w = Waypoint(1.0, 1.0);
        const int16_t x = Waypoint(2.0, 2.0);
        const int16_t unused = Waypoint(3.0, 3.0);
        (void)Route({w, x, w});
        (void)Route({x, w});
        // The waypoint w stands twice in the first route and once in the second, so counting
        // points would give 3, while counting routes gives 2.
        int16_t count = -1;
        EXPECT_EQ(CountStoredItemsWithKey(w, count), 0);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(CountStoredItemsWithKey(unused, count), 0);
        // The 2 left from the previous call must be overwritten: no match is a count of zero with
        // the same return value, not an error.
        EXPECT_EQ(count, 0);
    }));
}

TEST(IndexRecordSize, OnlySlotKindZeroHasTheLibrarysRecordSize)
{
    tSharedRef<tMV7Library> library = tSharedRef<tMV7Library>::New();
    ASSERT_TRUE(library);
    library->mSearchRecordSize = MV7SearchRecordSize(8);
    // The accepted kinds all have their low six bits clear and the refused ones do not: 0x40 &
    // 0x3F is 0, while 0x41 & 0x3F is 1. Higher bits make no difference.
    for (uint32_t kind : {0x00u, 0x40u, 0xFFC0u}) EXPECT_EQ(IndexRecordSize(kind, library.Get()), 39) << kind;
    for (uint32_t kind : {0x01u, 0x20u, 0x3Fu, 0x41u}) EXPECT_EQ(IndexRecordSize(kind, library.Get()), 0) << kind;
    // Without a library there is no size to report, so even slot kind zero gives 0.
    EXPECT_EQ(IndexRecordSize(0, nullptr), 0);
}
