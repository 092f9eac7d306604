// The trail recorder: the points it stores for tracks against the choice of
// an independent script (tools/gpsrec/make_trail_cases.py, geodesics on the
// unit's sphere by python3-geographiclib), batching while a picture is
// drawn, choosing and restoring the active trail, and drawing onto a
// finished picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "events/event_generator.h"
#include "events/trail_recorder.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "position/viewport/map_viewport.h"
#include "support/task_harness.h"
#include "trail_cases.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

uint32_t gTicks = 0;
uint32_t Ticks()
{
    return gTicks;
}

tLatLon Degrees(double lat, double lon)
{
    return tLatLon{lat * M_PI / 180.0, lon * M_PI / 180.0};
}

// The store the recorder appends to, on a data file of the test's own.
class TrailRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = (std::filesystem::temp_directory_path() / ("trail-" + std::to_string(getpid()) + ".dat")).string();
        std::filesystem::remove(path);
        store = std::make_unique<tDataStore>();
        store->StartStore(path.c_str());
        previous = DataStoreInstall(store.get());
        Clear();
    }
    void TearDown() override
    {
        Clear();
        (void)DataStoreInstall(previous);
        store.reset();
        std::filesystem::remove(path);
    }
    std::string path;
    std::unique_ptr<tDataStore> store;
    tDataStore* previous = nullptr;
    static void Clear()
    {
        ASSERT_TRUE(InTask([] {
            tTrailRecorder::The().ResetForTest();
            (void)tDataStorageClient().DeleteAllTracks();
            (void)tDataStorageClient().DeleteRecordGroup(kActiveTrailGroup);
            (void)tDataStorageClient().DeleteRecordGroup(kTrailSettingsGroup);
        }));
    }
    // The trail's points and join flags.
    static std::vector<std::pair<tMercatorPoint, bool>> Points(uint16_t trail)
    {
        std::vector<std::pair<tMercatorPoint, bool>> out;
        tDataStorageClient store;
        int16_t count = 0;
        if (store.GetTrackPointCount(static_cast<int16_t>(trail), count) != kStoreOk || count <= 0) return out;
        tPointList list;
        EXPECT_EQ(store.GetTrackPoints(static_cast<int16_t>(trail), 0, count, list), kStoreOk);
        for (int16_t i = 0; i < list.count && i < list.Room(); ++i) out.emplace_back(list.points[i], list.IsFlagSet(i));
        return out;
    }
    // Records into a new trail with these settings; ticks start just before
    // the tick count wraps.
    static uint16_t StartRecording(int32_t mode, int32_t interval)
    {
        auto& r = tTrailRecorder::The();
        r.SetTickSource(Ticks);
        gTicks = 0xFFFFFFFFu - 3000u;
        r.SetSettings(tTrailSettings{true, mode, interval, 0.1});
        const uint16_t trail = r.NewTrail();
        EXPECT_NE(trail, kNoActiveTrail);
        r.SetActiveTrail(trail);
        EXPECT_EQ(r.GetActiveTrail(), trail);
        return trail;
    }
};

TEST_F(TrailRecorderTest, StoresThePointsTheScriptChooses)
{
    for (const tTrailCase& c : TrailCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InTask([&] {
            tTrailRecorder::The().ResetForTest();
            (void)tDataStorageClient().DeleteAllTracks();
            const uint16_t trail = StartRecording(c.mode, 10);
            const uint32_t base = gTicks;
            bool previous = false;
            for (const tTrailCaseFix& f : c.fixes) {
                gTicks = base + static_cast<uint32_t>(f.ms);  // wraps during the track
                const tTrailFix fix{f.hasFix, Degrees(f.lat, f.lon), f.course * M_PI / 180.0};
                tTrailRecorder::The().Step(previous && f.hasFix, fix);
                previous = f.hasFix;
            }
            const auto points = Points(trail);
            ASSERT_EQ(points.size(), c.expected.size());
            for (size_t i = 0; i < points.size(); ++i) {
                const tMercatorPoint want = LatLonToMercator(Degrees(c.expected[i].lat, c.expected[i].lon));
                EXPECT_NEAR(points[i].first.x, want.x, 1) << i;
                EXPECT_NEAR(points[i].first.y, want.y, 1) << i;
                EXPECT_EQ(points[i].second, c.expected[i].joined) << i;
            }
        }));
    }
}

TEST_F(TrailRecorderTest, WhileAPictureIsDrawnFortyNinePointsWaitAndTheFiftiethFlushes)
{
    ASSERT_TRUE(InTask([] {
        auto& r = tTrailRecorder::The();
        const uint16_t trail = StartRecording(0, 10);
        r.SetBatchMode();
        for (int i = 0; i < 49; ++i) r.AddPoint({1000 + i, 2000 + i}, 0.0, i > 0);
        EXPECT_EQ(r.Buffered(), 49);
        EXPECT_TRUE(Points(trail).empty());
        r.AddPoint({5000, 5000}, 0.0, true);
        EXPECT_EQ(r.Buffered(), 0);
        EXPECT_EQ(Points(trail).size(), 50u);
        // The end of a drawing job flushes and leaves batch mode.
        r.SetBatchMode();
        r.AddPoint({6000, 6000}, 0.0, true);
        r.FlushToView(nullptr, tCountedHandle());
        EXPECT_EQ(Points(trail).size(), 51u);
        r.AddPoint({7000, 7000}, 0.0, true);
        EXPECT_EQ(r.Buffered(), 0);
    }));
}

TEST_F(TrailRecorderTest, ActiveTrailChoice)
{
    ASSERT_TRUE(InTask([] {
        auto& r = tTrailRecorder::The();
        tDataStorageClient store;
        // Recording on: none, or a slot the store does not know, makes a new trail.
        r.SetActiveTrail(kNoActiveTrail);  // same as now: nothing
        EXPECT_EQ(r.GetActiveTrail(), kNoActiveTrail);
        r.SetActiveTrail(40);
        const uint16_t made = r.GetActiveTrail();
        ASSERT_NE(made, kNoActiveTrail);
        EXPECT_NE(made, 40);
        tString name;
        ASSERT_EQ(store.GetTrackName(static_cast<int16_t>(made), name), kStoreOk);
        EXPECT_EQ(name, tString("Trail 1"));
        int16_t limit = 0;
        ASSERT_EQ(store.GetTrackPointLimit(static_cast<int16_t>(made), limit), kStoreOk);
        EXPECT_EQ(limit, kNewTrailPointLimit);
        EXPECT_EQ(LoadActiveTrail(), made);  // written as record 33
        // Recording off: the id is taken as given.
        r.SetSettings(tTrailSettings{false, 0, 3, 0.1});
        r.SetActiveTrail(kNoActiveTrail);
        EXPECT_EQ(r.GetActiveTrail(), kNoActiveTrail);
    }));
}

TEST_F(TrailRecorderTest, StopAndSwitchingOffStoreThePendingPosition)
{
    ASSERT_TRUE(InTask([] {
        auto& r = tTrailRecorder::The();
        const uint16_t trail = StartRecording(0, 10);
        r.Step(false, tTrailFix{true, Degrees(50.0, 1.0), 0.0});
        r.Step(true, tTrailFix{true, Degrees(50.01, 1.0), 0.0});
        EXPECT_EQ(Points(trail).size(), 1u);
        tEventGenerator::The().StopAll();
        auto points = Points(trail);
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(points[1].first, LatLonToMercator(Degrees(50.01, 1.0)));
        EXPECT_TRUE(points[1].second);
        // Switching recording off stores the pending position once.
        r.Step(true, tTrailFix{true, Degrees(50.02, 1.0), 0.0});
        r.SetSettings(tTrailSettings{false, 0, 3, 0.1});
        EXPECT_EQ(Points(trail).size(), 3u);
        r.Step(true, tTrailFix{true, Degrees(50.03, 1.0), 0.0});
        EXPECT_EQ(Points(trail).size(), 3u);
    }));
}

TEST_F(TrailRecorderTest, StartUpDeletesEmptyNumberedTrailsAndKeepsTheActiveOne)
{
    ASSERT_TRUE(InTask([] {
        tDataStorageClient store;
        auto& r = tTrailRecorder::The();
        const uint16_t active = r.NewTrail();  // Trail 1, record 33
        const uint16_t empty = r.NewTrail();   // Trail 2, no points
        const uint16_t kept = r.NewTrail();    // Trail 3, with a point
        tPointList one;
        one.SetCount(1);
        one.points[0] = {1, 1};
        ASSERT_EQ(store.AppendTrackPoints(static_cast<int16_t>(kept), one), kStoreOk);
        StoreActiveTrail(active);
        r.RestoreActiveTrail();
        EXPECT_EQ(r.GetActiveTrail(), active);
        tString name;
        EXPECT_EQ(store.GetTrackName(static_cast<int16_t>(active), name), kStoreOk);
        EXPECT_NE(store.GetTrackName(static_cast<int16_t>(empty), name), kStoreOk);
        EXPECT_EQ(store.GetTrackName(static_cast<int16_t>(kept), name), kStoreOk);
    }));
}

TEST_F(TrailRecorderTest, NewPointsAreDrawnOntoTheFinishedPictureJoinedToTheLastOne)
{
    tCountedHandle surface;
    ASSERT_EQ(CreateSurface(PackSize(100, 100), false, kSurfaceOwn, surface), 0);
    ASSERT_TRUE(InTask([&] {
        auto& r = tTrailRecorder::The();
        (void)StartRecording(0, 10);
        tMapViewport viewport;
        viewport.Setup(0, 0, 1000, 1000, 101, 101, 0, 0, 0, 1.0f, false, 0, 0);
        tView view;
        view.SetSurface(surface);
        view.SetColor(0, 0);
        // A new surface holds whatever its memory held: clear it, so that only
        // what the recorder draws can carry the trail's colour.
        static_cast<tGraphicsContext*>(surface.Object().Get())->FillRect(0, 0, 99, 99, 0, 0);
        r.SetBatchMode();
        r.AddPoint({100, 100}, 0.0, false);  // {y, x}
        r.AddPoint({100, 500}, 0.0, true);
        r.FlushToView(&viewport, surface);
        // The joined segment runs along screen row 90 from x 10 to 50, in the
        // trail's colour; nothing else is drawn.
        const uint8_t* pixels = static_cast<tGraphicsContext*>(surface.Object().Get())->Pixels();
        int32_t onLine = 0;
        int32_t elsewhere = 0;
        for (int32_t y = 0; y < 100; ++y) {
            for (int32_t x = 0; x < 100; ++x) {
                if (pixels[y * 100 + x] != TrackDefaultDisplayIndex()) continue;
                if (y >= 87 && y <= 93 && x >= 7 && x <= 53) ++onLine;
                else ++elsewhere;
            }
        }
        EXPECT_GE(onLine, 35);
        EXPECT_EQ(elsewhere, 0);
    }));
}

}  // namespace
