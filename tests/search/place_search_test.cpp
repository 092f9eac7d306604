// The place searches run by the DataSearch task over the generated query
// scene (tools/maps/make_query_scene.py: four towns in "Cities"/"Towns"
// around 10.5 N 20.5 E): nearest first, with distances and bearings checked
// against geod on the one-minute-per-mile sphere, name filters, the result
// limit, the progressive replies and the cancel stamp.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "kernel/mail.h"
#include "maps/database/database.h"
#include "maps/query/map_features.h"
#include "search/data_search_client.h"
#include "search/data_search_task.h"
#include "search/place_search.h"
#include "userdata/data_store.h"
#include "maps/support/database_fixture.h"
#include "support/search_tasks.h"
#include "support/task_harness.h"

namespace {

const std::string kScene = UNITSIM_SOURCE_DIR "/tests/maps/fixtures/query/query_scene.mv7";
constexpr double kDeg = M_PI / 180.0;
constexpr double kCentreLat = 10.5;
constexpr double kCentreLon = 20.5;

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += char(s.CharAt(i)->code);
    return out;
}

struct tTown {
    const char* name;
    double latitude;
    double longitude;
};
// The scene's towns nearest first from the centre (as the scene file lists them).
const tTown kTowns[] = {
    {"Ardmere", 10.508318400, 20.500000000},
    {"Ardmore", 10.500000000, 20.635361025},
    {"Belcove", 10.832735981, 20.500000000},
    {"Carrow", 10.034169626, 20.026236411},
};

// geod on the sphere of 1852 m per arc minute: forward azimuth (degrees)
// and distance (nm) from one position to another (degrees).
bool Geod(double fromLat, double fromLon, double latitude, double longitude, double& azimuth, double& nm)
{
    char command[256];
    std::snprintf(command, sizeof command, "echo '%.9f %.9f %.9f %.9f' | geod -I +R=6366707.0195 -f %%.9f",
                  fromLat, fromLon, latitude, longitude);
    FILE* p = popen(command, "r");
    if (p == nullptr) return false;
    double back = 0, metres = 0;
    const bool ok = std::fscanf(p, "%lf %lf %lf", &azimuth, &back, &metres) == 3;
    pclose(p);
    nm = metres / 1852.0;
    return ok;
}

// A clock the test steps: each read moves it on by gStep ms; when the list
// holds gCancelAt places the read raises the place-search cancel stamp.
std::atomic<uint32_t> gTime{0};
std::atomic<uint32_t> gStep{0};
std::atomic<int16_t> gCancelAt{0};

uint32_t TestClock()
{
    const int16_t at = gCancelAt.load();
    if (at > 0 && NearbySearchState().Count() >= at) {
        (void)RaisePlaceSearchAbort();
        gCancelAt.store(0);
    }
    return gTime.fetch_add(gStep.load()) + gStep.load();
}

struct tPart {
    int16_t requestNumber = 0;
    uint8_t final = 0;
    std::vector<std::string> names;
    std::vector<tNearbyResult> places;
};

class PlaceSearchTest : public MapDatabaseTest {
protected:
    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        if (IsSkipped()) return;
        UseMapFolder({MapFile()});
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
        ASSERT_EQ(TheDatabase().libraries.count, 1);
        StartDataSearchTask();
        gTime = 0;
        gStep = 0;
        gCancelAt = 0;
        PlaceSearchClock() = &TestClock;
    }
    void TearDown() override
    {
        PlaceSearchClock() = previousClock;
        (void)Drain(box);
        MapDatabaseTest::TearDown();
    }

    static tPlaceSearchFields Fields(const char* text, uint8_t exact, int16_t max)
    {
        tPlaceSearchFields f;
        f.serial = static_cast<uint32_t>(NextSequenceNumber());
        f.requestNumber = ++sNumber;
        f.groupName = tString("Cities");
        f.categoryName = tString("Towns");
        f.text = tString(text);
        f.exact = exact;
        f.reference = tLatLon{kCentreLat * kDeg, kCentreLon * kDeg};
        f.maxResults = max;
        f.distanceLimit = 100;
        return f;
    }
    // Posts the request and collects its replies up to the final one (or
    // up to the final reply of a later marker request, for searches that
    // must stay silent).
    void Post(int16_t id, const tPlaceSearchFields& f)
    {
        tDataSearchClient client;
        if (id == kSearchPlacesNearby) client.SearchPlacesNearby(f, box.Handle());
        else client.SearchPlacesByName(f, box.Handle());
    }
    // Every reply that arrives until the final reply of that request.
    std::vector<tPart> CollectUntilFinal(int16_t requestNumber)
    {
        std::vector<tPart> parts;
        EXPECT_TRUE(WaitUntil([&] {
            for (const tSharedRef<tMail>& m : Drain(box)) {
                const auto& r = static_cast<const tPlacesReply&>(*m);
                EXPECT_EQ(r.id, kReplyPlaces);
                tPart part;
                part.requestNumber = r.requestNumber;
                part.final = r.final;
                for (int16_t i = 0; i < r.places.count; ++i) {
                    part.places.push_back(r.places.elements[i]);
                    part.names.push_back(Narrow(r.places.elements[i].name));
                }
                parts.push_back(part);
            }
            return !parts.empty() && parts.back().requestNumber == requestNumber && parts.back().final != 0;
        }));
        return parts;
    }
    static std::vector<tPart> Of(const std::vector<tPart>& parts, int16_t requestNumber)
    {
        std::vector<tPart> of;
        for (const tPart& p : parts)
            if (p.requestNumber == requestNumber) of.push_back(p);
        return of;
    }
    // Posts the request and collects its replies up to the final one.
    std::vector<tPart> Run(int16_t id, const tPlaceSearchFields& f)
    {
        Post(id, f);
        const std::vector<tPart> parts = CollectUntilFinal(f.requestNumber);
        EXPECT_EQ(Of(parts, f.requestNumber).size(), parts.size());
        return parts;
    }
    // What a search sent before a later marker search (nearest place only)
    // answered in full.
    std::vector<tPart> SentBeforeMarker(int16_t requestNumber)
    {
        const tPlaceSearchFields marker = Fields("", 0, 1);
        Post(kSearchPlacesByName, marker);
        const std::vector<tPart> parts = CollectUntilFinal(marker.requestNumber);
        EXPECT_EQ(Of(parts, marker.requestNumber).back().names, std::vector<std::string>{"Ardmere"});
        return Of(parts, requestNumber);
    }

    virtual std::string MapFile() const { return kScene; }

    static inline int16_t sNumber = 0;
    tPlaceSearchClock previousClock = PlaceSearchClock();
    tMailbox box;
};

// The list itself, fed by hand: places a few metres apart around one
// position, with the clock standing still (no reply is due).
class NearbyListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gTime = 0;
        gStep = 0;
        gCancelAt = 0;
        PlaceSearchClock() = &TestClock;
        // The reference on the metre grid, so that places east and west of
        // it by the same metres lie at the same distance.
        centre = LatLonToMercator(tLatLon{kCentreLat * kDeg, kCentreLon * kDeg});
        tPlaceSearchFields f;
        f.reference = MercatorToLatLon(centre);
        f.maxResults = 5;
        ASSERT_TRUE(list.Begin(f, box.Handle()));
    }
    void TearDown() override
    {
        list.End();
        PlaceSearchClock() = previousClock;
    }
    // A place dy, dx map metres from a spot 1000 m north of the centre.
    double Add(const char* name, int32_t dy, int32_t dx)
    {
        tSharedRef<tPointFeature> p = tSharedRef<tPointFeature>::New();
        p->name = tString(name);
        p->y = centre.y + 1000 + dy;
        p->x = centre.x + dx;
        return list.Add(tSharedRef<tMapFeature>(std::move(p)));
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int16_t i = 0; i < list.Count(); ++i) names.push_back(Narrow(list.At(i).name));
        return names;
    }

    tPlaceSearchClock previousClock = PlaceSearchClock();
    tMailbox box;
    tNearbyList list;
    tMercatorPoint centre;
};

TEST_F(NearbyListTest, LaterPlacesAtTheSameDistanceStandInFrontAndNearTwinsAreDropped)
{
    struct tCase {
        const char* name;
        int32_t dy, dx;  // from the spot 1000 m north
        std::vector<std::string> after;
    };
    EXPECT_EQ(Add("Quay", 0, 300), kWorldWidthNm);
    EXPECT_EQ(Add("Mill", 0, -300), kWorldWidthNm);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Mill", "Quay"}));
    // The same name 1 m away is the same place; a name differing in case,
    // or the same name 3 m away, is another.
    const tCase twins[] = {
        {"Quay", 1, 301, {"Mill", "Quay"}},
        {"Mill", -1, -300, {"Mill", "Quay"}},
        {"QUAY", 1, 301, {"Mill", "Quay", "QUAY"}},
        {"Quay", 3, 300, {"Mill", "Quay", "QUAY", "Quay"}},
    };
    for (const tCase& c : twins) {
        SCOPED_TRACE(c.name);
        (void)Add(c.name, c.dy, c.dx);
        EXPECT_EQ(Names(), c.after);
    }
    EXPECT_EQ(list.Count(), 4);
    EXPECT_FALSE(list.Full());
    // Full: the farthest falls off, a place beyond the farthest kept is
    // dropped, and the bound is the farthest kept.
    (void)Add("Near", -900, 0);
    (void)Add("Nearer", -950, 0);
    EXPECT_TRUE(list.Full());
    const double bound = Add("Far", 5000, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Nearer", "Near", "Mill", "Quay", "QUAY"}));
    EXPECT_DOUBLE_EQ(bound, list.At(4).distance);
    EXPECT_EQ(box.Count(), 0);
}

TEST_F(PlaceSearchTest, NearestTownsComeInDistanceOrderWithDistanceAndBearing)
{
    // An empty name by name, and near the position without a filter, both
    // list the category's places nearest first.
    for (int16_t id : {kSearchPlacesByName, kSearchPlacesNearby}) {
        SCOPED_TRACE(id);
        const std::vector<tPart> parts = Run(id, Fields("", 0, 10));
        ASSERT_EQ(parts.size(), 1u);  // the clock stands still: only the final reply
        const tPart& last = parts.back();
        ASSERT_EQ(last.places.size(), std::size(kTowns));
        for (size_t i = 0; i < std::size(kTowns); ++i) {
            SCOPED_TRACE(kTowns[i].name);
            EXPECT_EQ(last.names[i], kTowns[i].name);
            const tNearbyResult& p = last.places[i];
            // The place stands where the scene put it (to the map's metre grid).
            EXPECT_NEAR(p.position.latitude, kTowns[i].latitude * kDeg, 1e-6);
            EXPECT_NEAR(p.position.longitude, kTowns[i].longitude * kDeg, 1e-6);
            double azimuth = 0, nm = 0;
            ASSERT_TRUE(Geod(kCentreLat, kCentreLon, p.position.latitude / kDeg, p.position.longitude / kDeg,
                             azimuth, nm))
                << "geod";
            EXPECT_NEAR(p.distance, nm, 1e-5 * nm + 1e-5);
            const double turn = std::remainder(p.bearing - azimuth * kDeg, 2 * M_PI);
            EXPECT_NEAR(turn, 0.0, 1e-5) << p.bearing << " " << azimuth;
            EXPECT_GE(p.bearing, 0.0f);
            EXPECT_LT(p.bearing, 2 * M_PI);
            EXPECT_EQ(p.featureKind, kNearbyPointFeatureKind);
            EXPECT_NE(HeldMapFeature(p.feature), nullptr);
        }
    }
}

TEST_F(PlaceSearchTest, NameTextsChooseThePlaces)
{
    struct tCase {
        int16_t id;
        const char* text;
        uint8_t exact;
        std::vector<std::string> names;
    };
    const tCase cases[] = {
        // By name: "*" after the first letter makes a prefix, in any case.
        {kSearchPlacesByName, "Ard*", 1, {"Ardmere", "Ardmore"}},
        {kSearchPlacesByName, "aRD*", 1, {"Ardmere", "Ardmore"}},
        {kSearchPlacesByName, "Ardmore", 1, {"Ardmore"}},
        {kSearchPlacesByName, "Ard", 1, {}},
        {kSearchPlacesByName, "*Ard", 1, {}},  // a leading "*" is a character
        {kSearchPlacesByName, "Zed*", 1, {}},
        // Without the exact flag a text without "*" still asks for the
        // name itself, in any case.
        {kSearchPlacesByName, "Ard", 0, {}},
        {kSearchPlacesByName, "ardMORE", 0, {"Ardmore"}},
        // Near a position: the filter anywhere in the name, any case.
        {kSearchPlacesNearby, "mor", 0, {"Ardmore"}},
        {kSearchPlacesNearby, "RDM", 0, {"Ardmere", "Ardmore"}},
        {kSearchPlacesNearby, "cove", 0, {"Belcove"}},
        {kSearchPlacesNearby, "coves", 0, {}},
        {kSearchPlacesNearby, "Carrowmore", 0, {}},  // longer than the name
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.id));
        const std::vector<tPart> parts = Run(c.id, Fields(c.text, c.exact, 10));
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts.back().names, c.names);
    }
}

TEST_F(PlaceSearchTest, TheListKeepsOnlyTheNearestOfTheLimit)
{
    for (int16_t id : {kSearchPlacesByName, kSearchPlacesNearby}) {
        SCOPED_TRACE(id);
        const std::vector<tPart> parts = Run(id, Fields("", 0, 2));
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts.back().names, (std::vector<std::string>{"Ardmere", "Ardmore"}));
    }
    // Nearby with a limit short of the farther towns: the rings stop at the
    // first ring past the limit (3.24 nm is passed by the second ring).
    tPlaceSearchFields near = Fields("", 0, 10);
    near.distanceLimit = 1;
    const std::vector<tPart> parts = Run(kSearchPlacesNearby, near);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.back().names, (std::vector<std::string>{"Ardmere"}));
}

TEST_F(PlaceSearchTest, PartsFollowEveryHalfSecondAndTheLastIsFinal)
{
    // Each clock read moves 600 ms on: every insertion is followed by a
    // part holding the list so far; the final reply comes last.
    gStep = 600;
    const std::vector<tPart> parts = Run(kSearchPlacesNearby, Fields("", 0, 10));
    ASSERT_EQ(parts.size(), std::size(kTowns) + 1);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        EXPECT_EQ(parts[i].final, 0);
        EXPECT_EQ(parts[i].places.size(), i + 1);
        for (size_t j = 1; j < parts[i].places.size(); ++j)
            EXPECT_LE(parts[i].places[j - 1].distance, parts[i].places[j].distance);
    }
    EXPECT_EQ(parts.back().final, 1);
    EXPECT_EQ(parts.back().names.size(), std::size(kTowns));

    // 300 ms a read: the first part may leave 250 ms after the start, then
    // 500 ms must pass after each part.
    gStep = 300;
    const std::vector<tPart> slower = Run(kSearchPlacesNearby, Fields("", 0, 10));
    ASSERT_GE(slower.size(), 2u);
    EXPECT_LT(slower.size(), std::size(kTowns) + 1);
    EXPECT_EQ(slower.front().final, 0);
    EXPECT_EQ(slower.front().places.size(), 1u);
    EXPECT_EQ(slower.back().final, 1);
}

TEST_F(PlaceSearchTest, ACancelStopsTheParts)
{
    for (int16_t id : {kSearchPlacesByName, kSearchPlacesNearby}) {
        SCOPED_TRACE(id);
        // A request made before the last cancel posts nothing.
        const tPlaceSearchFields old = Fields("", 0, 10);
        (void)RaisePlaceSearchAbort();
        Post(id, old);
        EXPECT_TRUE(SentBeforeMarker(old.requestNumber).empty());

        // A cancel while the search runs (when the second place goes in):
        // the part sent with the first place stays the last; no part and
        // no final reply follow.
        gStep = 600;
        gCancelAt = 2;
        const tPlaceSearchFields f = Fields("", 0, 10);
        Post(id, f);
        ASSERT_TRUE(WaitUntil([] { return gCancelAt.load() == 0; }));
        gStep = 0;
        const std::vector<tPart> sent = SentBeforeMarker(f.requestNumber);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].final, 0);
        EXPECT_EQ(sent[0].names, std::vector<std::string>{"Ardmere"});
    }
}

// The shipped demo map: its cities nearest a position in the middle of it.
class DemoMapPlaceSearchTest : public PlaceSearchTest {
protected:
    std::string MapFile() const override { return kDemoMapFile; }
};

TEST_F(DemoMapPlaceSearchTest, TheNearestCitiesAreTheHeadOfAllCitiesByDistance)
{
    const tLatLon centre{55.68 * kDeg, 12.57 * kDeg};
    const auto search = [&](int16_t id, int16_t max) {
        tPlaceSearchFields f = Fields("", 0, max);
        f.reference = centre;
        f.distanceLimit = 1000;
        const std::vector<tPart> parts = Run(id, f);
        return parts.empty() ? tPart() : parts.back();
    };
    const tPart all = search(kSearchPlacesNearby, 100);
    ASSERT_GE(all.places.size(), 10u);
    for (size_t i = 0; i < all.places.size(); ++i) {
        const tNearbyResult& p = all.places[i];
        SCOPED_TRACE(all.names[i]);
        if (i > 0) {
            EXPECT_LE(all.places[i - 1].distance, p.distance);
        }
        double azimuth = 0, nm = 0;
        ASSERT_TRUE(Geod(55.68, 12.57, p.position.latitude / kDeg, p.position.longitude / kDeg, azimuth, nm));
        EXPECT_NEAR(p.distance, nm, 1e-5 * nm + 1e-4);
        EXPECT_NEAR(std::remainder(p.bearing - azimuth * kDeg, 2 * M_PI), 0.0, 1e-4);
    }
    // A shorter limit keeps the head of the list, by name too.
    for (int16_t id : {kSearchPlacesByName, kSearchPlacesNearby}) {
        SCOPED_TRACE(id);
        const tPart five = search(id, 5);
        EXPECT_EQ(five.names, std::vector<std::string>(all.names.begin(), all.names.begin() + 5));
    }
}

}  // namespace
