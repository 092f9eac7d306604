// The demo card's station library (tools/tides/make_demo_stations.py): its
// extra section holds the tide section of its stations, and each station
// predicts a tide or current at a moment; the regional map's drawn streets
// answer the cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/sync.h"
#include "maps/database/database.h"
#include "maps/database/library_list_lock.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/mv7/mv7_library.h"
#include "maps/query/map_features.h"
#include "maps/query/map_query.h"
#include "maps/query/station_now.h"
#include "maps/support/database_fixture.h"
#include "position/gps/gps_state.h"
#include "search/tide_station_query.h"
#include "storage/file_stream.h"
#include "userdata/data_store.h"
#include "support/task_harness.h"

namespace {

// A missing file gives an empty vector instead of an error, so the caller checks for that before
// using the bytes.
std::vector<uint8_t> StationBytes()
{
    std::ifstream in(UNITSIM_SOURCE_DIR "/tools/tides/demo/STATIONS.MV7", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens the stream over its own copy of the bytes, held in a shared block, so each stream has its
// own read position and does not depend on the vector.
void OpenOver(tFileStream& s, const std::vector<uint8_t>& bytes)
{
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.size()));
    std::memcpy(block.Get(), bytes.data(), bytes.size());
    s.OpenMemory(block, static_cast<int32_t>(bytes.size()));
}

TEST(DemoStations, EveryStationPredictsFromTheLibrarysExtraSection)
{
    const std::vector<uint8_t> bytes = StationBytes();
    ASSERT_FALSE(bytes.empty());
    tMV7Library lib;
    {
        // This stream serves only to open the library. The station reads below use new streams and
        // take nothing from lib but the section's offset.
        tFileStream s;
        OpenOver(s, bytes);
        lib.OpenStream(s, tString("STATIONS.MV7"), 0, 0, -1);
    }
    // Zero means the library has no extra section, and the stations would then be looked for at
    // the start of the file.
    ASSERT_NE(lib.mExtraSectionOffset, 0u);
    tDateTime day;
    day.year = 2026;
    day.month = 6;
    day.day = 21;
    // The day is set without an hour, so 12 * 3600 = 43200 seconds are added to reach noon.
    const int64_t noon = day.ToSeconds() + 12 * 3600;
    for (int32_t station : {0, 1}) {
        SCOPED_TRACE(station);
        tFileStream s;
        OpenOver(s, bytes);
        tHarmonicPredictor context;
        tTideStationInfo info;
        tTideHarmonics harmonics;
        ASSERT_TRUE(ReadTideStation(s, static_cast<int32_t>(lib.mExtraSectionOffset), station, 2026, context, info,
                                    harmonics));
        tTideEvent now, high, low;
        ASSERT_TRUE(context.TideStationStateAt(info, harmonics, noon, now, high, low));
        EXPECT_GT(high.height, low.height);
        // The height at noon must lie between the low and the high that the call returns; 0.01
        // allows for rounding.
        EXPECT_GE(now.height, low.height - 0.01f);
        EXPECT_LE(now.height, high.height + 0.01f);
        // Boston's range is about 3 m.
        EXPECT_GT(high.height - low.height, 1.5f);
    }
    tFileStream s;
    OpenOver(s, bytes);
    tHarmonicPredictor context;
    tCurrentStationInfo info;
    tCurrentHarmonics harmonics;
    ASSERT_TRUE(ReadCurrentStation(s, static_cast<int32_t>(lib.mExtraSectionOffset), 0, 2026, context, info,
                                   harmonics));
    tCurrentEvent value;
    ASSERT_TRUE(context.GetCurrentForFeature(info, harmonics, noon, value));
    // The speed can have either sign, so its magnitude is checked.
    EXPECT_LT(std::abs(value.speed), 5.0f);
}

// The map at the stations: with the predictors installed the cursor on a
// station answers a tide station (kind 10) or a current station (kind 11).
class DemoStationQuery : public MapDatabaseTest {
protected:
    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        // A skip in the base set-up does not leave this function, so it returns here before
        // touching maps that were not set up.
        if (IsSkipped()) return;
        // SetUp runs on the finished object, so the virtual MapFile gives a derived fixture's own
        // map. The folder has to be set before ReloadMaps reads it.
        UseMapFolder({MapFile()});
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
        ASSERT_EQ(TheDatabase().libraries.count, 1);
        SetStationNowHooks(&TideNowAtStation, &CurrentNowAtStation);
        tGpsState& gps = tGpsState::The();
        // The predictors answer for the current moment, so the GPS time is fixed at noon on 21
        // June 2026, under the lock that guards it.
        tMutexGuard guard(gps.lock);
        tDateTime noon;
        noon.year = 2026;
        noon.month = 6;
        noon.day = 21;
        noon.hour = 12;
        gps.time.local = noon;
    }
    void TearDown() override
    {
        // The hooks are global and are removed before the base fixture takes down the maps.
        SetStationNowHooks(nullptr, nullptr);
        MapDatabaseTest::TearDown();
    }

    // The one map library on the card.
    [[nodiscard]] virtual std::string MapFile() const { return UNITSIM_SOURCE_DIR "/tools/tides/demo/STATIONS.MV7"; }

    // Prepares a map view centred on the point and asks what lies at its centre. The view reaches
    // 1600 units to each side and 1200 up and down on 641 by 481 pixels, so one pixel is 5 units.
    // Coordinates are passed with y before x.
    tMapPointAnswer QueryAt(const tMercatorPoint& at)
    {
        tMapPointAnswer answer;
        EXPECT_TRUE(InTask([&] {
            tMapDrawJob job;
            job.view.Setup(at.y - 240 * 5, at.x - 320 * 5, at.y + 240 * 5, at.x + 320 * 5, 641, 481, 0, at.y, at.x,
                           1.0f, false, 0, 0);
            job.viewSlot = 0;
            // The library list is locked before the slot's mutex, and both are held through
            // preparing and querying, so the maps cannot be reloaded in between.
            const tLibraryListReadGuard read;
            const tMutexGuard slot(TheDatabase().slotMutex[0]);
            job.layerKey = kLayerPrepare;
            // The query works on the job that this call has prepared, so it has to come first.
            PrepareMapDraw(job);
            QueryMapAtPoint(job, at.y, at.x, tScreenPoint{0, 0}, 10, 5, answer);
        }));
        return answer;
    }
};

TEST_F(DemoStationQuery, TheCursorOnAStationFindsItsKind)
{
    // Turns degrees into the radians that tLatLon takes; western longitudes are negative.
    constexpr double kDeg = 3.14159265358979323846 / 180.0;
    const struct {
        double lat, lon;
        int32_t kind;
        const char* name;
    } rows[] = {{42.3539, -71.0503, kFeatureTideStation, "Boston"},
                {42.3283, -70.8917, kFeatureTideStation, "Boston Light"},
                {41.55, -69.9833, kFeatureCurrentStation, "Pollock Rip Channel"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const tMapPointAnswer a = QueryAt(LatLonToMercator(tLatLon{row.lat * kDeg, row.lon * kDeg}));
        EXPECT_TRUE(a.found);
        EXPECT_EQ(a.kind, row.kind);
    }
}

TEST_F(DemoStationQuery, TheNearestStationOfAKindWithinTheLimit)
{
    constexpr double kDeg = 3.14159265358979323846 / 180.0;
    // The second point lies about 2.6 nm from Boston Light and 4.7 nm from Boston, so the nearer
    // station must win. The last two points are each used near a station of the other kind, which
    // shows that the kind is respected as well as the distance.
    const struct {
        double lat, lon;
        int32_t kind;
        const char* expected;  // null: none within the limit
    } rows[] = {
        {42.36, -71.00, kFeatureTideStation, "Boston"},
        {42.33, -70.95, kFeatureTideStation, "Boston Light"},
        {41.60, -70.10, kFeatureTideStation, nullptr},  // 45 nm from Boston Light
        {41.60, -70.10, kFeatureCurrentStation, "Pollock Rip Channel"},
        {42.36, -71.00, kFeatureCurrentStation, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lat);
        SCOPED_TRACE(row.kind);
        tCountedHandle station;
        bool found = false;
        ASSERT_TRUE(InTask([&] {
            found = FindNearestStation(row.kind, LatLonToMercator(tLatLon{row.lat * kDeg, row.lon * kDeg}),
                                       kNearestStationLimitNm, station);
        }));
        // The handle is looked at only when a station was found, so a wrong answer ends the test
        // here.
        ASSERT_EQ(found, row.expected != nullptr);
        if (!found) continue;
        const tMapFeature* f = HeldMapFeature(station);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->kind, row.kind);
        std::string name;
        for (int32_t i = 0; i < f->name.Length(); ++i) name += char(f->name.CharAt(i)->code);
        EXPECT_EQ(name, row.expected);
    }
}

}  // namespace

// The demo card's regional map draws the streets the street search finds:
// the map cursor on one of them (Church Street in Koege, its first segment
// from PROJ's projection of the generator's street points, +proj=merc
// +R=6356752.3142) answers that street by its name.
class DemoStreetQuery : public DemoStationQuery {
protected:
    // Only the card's map changes; the set-up, the hooks and QueryAt are inherited.
    [[nodiscard]] std::string MapFile() const override { return kDemoMapFile; }
};

TEST_F(DemoStreetQuery, TheCursorOnADrawnStreetNamesIt)
{
    struct tCase {
        const char* what;
        tMercatorPoint at;
        bool street;
    };
    // The first number of each point is its northing. The last case adds 500 to 7425991, which is
    // 100 pixels at QueryAt's 5 units per pixel and so well clear of the street.
    const tCase cases[] = {
        {"the middle of its first segment", {7425991, 1351880}, true},
        {"its first point", {7425697, 1350771}, true},
        {"500 m north of it", {7426491, 1351880}, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const tMapPointAnswer a = QueryAt(c.at);
        if (c.street) {
            EXPECT_TRUE(a.found);
            EXPECT_EQ(a.kind, kFeatureStreet);
            // The name may carry more text than the street's own, so it is searched instead of
            // compared whole.
            EXPECT_NE(Text(a.name).find("Church Street"), std::string::npos) << Text(a.name);
        } else {
            // Another feature may lie under the cursor here; only a street would be wrong.
            EXPECT_TRUE(!a.found || a.kind != kFeatureStreet);
        }
    }
}
