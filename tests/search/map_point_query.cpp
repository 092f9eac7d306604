// The map cursor's question "what is under this point" (request 0) over the
// demo map's cities, whose positions come from the generator's own source
// (tools/maps/make_demo_maps.py): a city under the point or a few pixels off
// it, nothing in open water, a map-view number without a view slot, and a
// query cut short by the point-query abort flag. Then the feature cache of
// the lookup by position and name: hits give the very object found before,
// the least recently used entry drops out of a full cache, and cancelling
// the searches empties it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "kernel/mail.h"
#include "kernel/sync.h"
#include "maps/database/database.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/query/map_features.h"
#include "maps/support/database_fixture.h"
#include "search/data_search_mails.h"
#include "search/data_search_task.h"
#include "maps/database/library_list_lock.h"
#include "search/map_point_query.h"
#include "search/map_search.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

tMercatorPoint Degrees(double lat, double lon)
{
    return LatLonToMercator(tLatLon{lat * kDegree, lon * kDegree});
}

const tMercatorPoint kOdense = Degrees(55.4, 10.383333);
const tMercatorPoint kCopenhagen = Degrees(55.666667, 12.583333);
// The Kattegat, between the cities, away from land.
const tMercatorPoint kOpenWater = Degrees(56.6, 11.5);

// A 640 x 480 view of 100 map units a pixel centred on a point.
tMapViewport View(const tMercatorPoint& centre)
{
    tMapViewport v;
    const int32_t halfW = 320 * 100;
    const int32_t halfH = 240 * 100;
    v.Setup(centre.y - halfH, centre.x - halfW, centre.y + halfH, centre.x + halfW, 641, 481, 0, centre.y, centre.x,
            1.0f, false, 0, 0);
    return v;
}

class MapPointQuery : public MapDatabaseTest {
protected:
    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        if (IsSkipped()) return;
        UseMapFolder({kDemoMapFile});
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
    }
    void TearDown() override
    {
        ClearFeatureCache();
        MapSearchState() = tMapSearchState{};
        tDataSearchAbortState& a = DataSearchAbortState();
        a.pointQueryAbort.store(0);
        a.placeSearch.set.store(0);
        a.nameSearch.set.store(0);
        MapDatabaseTest::TearDown();
    }

    static void Fill(tMapPointQuery& r, const tMercatorPoint& at, int16_t view = 0)
    {
        r.requestNumber = 44;
        r.page = {3, 7};
        r.view = view;
        r.position = at;
        r.viewport = View(at);
        r.tolerance = 10;
        r.secondTolerance = 5;
    }

    // The view slot as the map page's last redraw of that view left it.
    static void PrepareSlot(const tMapViewport& view, int16_t slot = 0)
    {
        tMapDrawJob job;
        job.view = view;
        job.viewSlot = slot;
        job.layerKey = kLayerPrepare;
        const tMutexGuard guard(TheDatabase().slotMutex[slot]);
        const tLibraryListReadGuard read;
        PrepareMapDraw(job);
    }

    // The one reply of a request run by the worker in a task.
    static tSharedRef<tMail> Run(const tMapPointQuery& request)
    {
        std::vector<tSharedRef<tMail>> mails;
        EXPECT_TRUE(InTask([&] {
            tMailbox inbox;
            FindFeatureAtPoint(request, inbox.Handle());
            mails = Drain(inbox);
        }));
        EXPECT_EQ(mails.size(), 1u);
        return mails.empty() ? tSharedRef<tMail>() : mails.front();
    }
};

}  // namespace

TEST_F(MapPointQuery, AnswersWhatLiesUnderTheCursor)
{
    if (IsSkipped()) return;
    struct tCase {
        const char* what;
        tMercatorPoint at;
        int16_t view;
        bool found;
        int32_t kind;
        int32_t secondWord;  // -1: not checked
        const char* name;
    } const cases[] = {
        {"on Odense", kOdense, 0, true, kFeaturePoint, -1, "Odense"},
        {"on Copenhagen", kCopenhagen, 0, true, kFeaturePoint, -1, "Copenhagen"},
        // Six pixels east and four south: within the ten-pixel radius.
        {"near Odense", {kOdense.y - 400, kOdense.x + 600}, 0, true, kFeaturePoint, -1, "Odense"},
        // Twenty pixels off: outside it.
        {"beside Odense", {kOdense.y, kOdense.x + 2000}, 0, false, kFeatureNotFound, 1, ""},
        {"open water", kOpenWater, 0, false, kFeatureNotFound, 1, ""},
        // A number that is no map view has no view slot to search.
        {"no such view", kOdense, 7, false, kFeatureNotFound, 1, ""},
        {"negative view", kOdense, -1, false, kFeatureNotFound, 1, ""},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tMapPointQuery request;
        Fill(request, c.at, c.view);
        PrepareSlot(request.viewport);
        const tSharedRef<tMail> mail = Run(request);
        const auto* reply = dynamic_cast<const tMapPointReply*>(mail.Get());
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->id, kReplyMapPoint);
        EXPECT_EQ(reply->requestNumber, 44);
        EXPECT_EQ(reply->found, c.found ? 1 : 0);
        EXPECT_EQ(reply->featureKind, c.kind);
        if (c.secondWord >= 0) {
            EXPECT_EQ(reply->secondWord, c.secondWord);
        }
        EXPECT_EQ(Text(reply->texts[0]), c.name);
        const tMapFeature* feature = HeldMapFeature(reply->feature);
        EXPECT_EQ(feature != nullptr, c.found);
        if (feature != nullptr) {
            EXPECT_EQ(Text(feature->name), c.name);
        }
    }
}

TEST_F(MapPointQuery, AnAbortDuringTheQueryRepliesWithWhatWasFound)
{
    if (IsSkipped()) return;
    tMapPointQuery request;
    Fill(request, kOdense);
    PrepareSlot(request.viewport);
    std::atomic<uint8_t>& abort = DataSearchAbortState().pointQueryAbort;
    std::vector<tSharedRef<tMail>> mails;
    ASSERT_TRUE(InTask([&] {
        tMailbox inbox;
        // The view is being drawn: the worker lowers the flag, then waits
        // for the slot; the flag is raised while it waits.
        MutexLock(TheDatabase().slotMutex[0]);
        abort.store(2);
        // The worker outranks this task: it runs whenever it is ready.
        tTestTask* worker = SpawnTask("point query", 60, [&] { FindFeatureAtPoint(request, inbox.Handle()); });
        for (int32_t i = 0; i < 500 && abort.load() != 0; ++i) TaskSleep(0);
        EXPECT_EQ(abort.load(), 0) << "the worker never started";
        abort.store(1);
        MutexUnlock(TheDatabase().slotMutex[0]);
        for (int32_t i = 0; i < 500 && !worker->done.load(); ++i) TaskSleep(0);
        EXPECT_TRUE(worker->done.load());
        mails = Drain(inbox);
    }));
    ASSERT_EQ(mails.size(), 1u);
    const auto* cut = dynamic_cast<const tMapPointReply*>(mails[0].Get());
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->found, 0);
    EXPECT_EQ(cut->featureKind, kFeatureNotFound);
    EXPECT_EQ(cut->secondWord, 1);

    // The flag is still raised; the next request lowers it and runs in full.
    EXPECT_EQ(abort.load(), 1);
    const tSharedRef<tMail> again = Run(request);
    const auto* full = dynamic_cast<const tMapPointReply*>(again.Get());
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->found, 1);
    EXPECT_EQ(Text(full->texts[0]), "Odense");
}

TEST_F(MapPointQuery, TheInstalledWorkerAnswersRequestZero)
{
    const tSearchWorker<tMapPointQuery> worker = &FindFeatureAtPoint;
    EXPECT_EQ(DataSearchWorkers().findFeatureAtPoint, worker);
}

// ----- the feature cache ------------------------------------------------------------------

TEST_F(MapPointQuery, CachedFindsGiveTheObjectFoundBefore)
{
    if (IsSkipped()) return;
    ASSERT_TRUE(InTask([&] {
        tCountedHandle first;
        ASSERT_EQ(FindFeatureCached(kOdense, tString("Odense"), first), 0);
        ASSERT_NE(HeldMapFeature(first), nullptr);
        EXPECT_EQ(Text(HeldMapFeature(first)->name), "Odense");
        tCountedHandle again;
        EXPECT_EQ(FindFeatureCached(kOdense, tString("Odense"), again), 0);
        EXPECT_TRUE(again.SameObject(first));
        // Another name at the same position is another key, and a miss.
        tCountedHandle other;
        EXPECT_EQ(FindFeatureCached(kOdense, tString("Odens"), other), 1);
        EXPECT_EQ(HeldMapFeature(other), nullptr);
        // Cancelling the searches (the maps are about to change) empties
        // the cache: the next find searches the map again.
        CancelSearches();
        tCountedHandle fresh;
        EXPECT_EQ(FindFeatureCached(kOdense, tString("Odense"), fresh), 0);
        EXPECT_FALSE(fresh.SameObject(first));
    }));
}

namespace {

// A stand-in map: every lookup finds a new object, except for the name
// "none"; the lookups are counted.
int32_t gLookUps = 0;

bool StandInLookUp(const tMercatorPoint& /*position*/, const tString& name, tCountedHandle& feature)
{
    ++gLookUps;
    if (name.Equals(tString("none"))) return false;
    return BindMapFeature(feature, tSharedRef<tMapFeature>::New(kFeaturePoint));
}

}  // namespace

TEST_F(MapPointQuery, AFullCacheDropsTheLeastRecentlyUsed)
{
    MapSearchState().lookUp = &StandInLookUp;
    gLookUps = 0;
    ASSERT_TRUE(InTask([&] {
        const tString name("Mark");
        auto at = [](int32_t i) { return tMercatorPoint{1000, 2000 + i}; };
        std::vector<tCountedHandle> found(kFeatureCacheSize + 2);
        auto find = [&](int32_t i, tCountedHandle& out) { return FindFeatureCached(at(i), name, out); };
        // Entries 0..119 fill the cache; 0 is then the least recently used.
        for (int32_t i = 0; i < kFeatureCacheSize; ++i) ASSERT_EQ(find(i, found[static_cast<size_t>(i)]), 0);
        EXPECT_EQ(gLookUps, kFeatureCacheSize);
        // A hit on 0 moves it to the front without a lookup.
        tCountedHandle h;
        EXPECT_EQ(find(0, h), 0);
        EXPECT_TRUE(h.SameObject(found[0]));
        EXPECT_EQ(gLookUps, kFeatureCacheSize);
        // The 121st distinct find pushes out 1, now the least recently used.
        ASSERT_EQ(find(kFeatureCacheSize, found[kFeatureCacheSize]), 0);
        EXPECT_EQ(gLookUps, kFeatureCacheSize + 1);
        struct tProbe {
            int32_t entry;
            bool cached;
        } const probes[] = {{0, true}, {2, true}, {kFeatureCacheSize - 1, true}, {kFeatureCacheSize, true},
                            {1, false}};
        for (const tProbe& p : probes) {
            SCOPED_TRACE(p.entry);
            const int32_t before = gLookUps;
            tCountedHandle again;
            EXPECT_EQ(find(p.entry, again), 0);
            EXPECT_EQ(again.SameObject(found[static_cast<size_t>(p.entry)]), p.cached);
            EXPECT_EQ(gLookUps - before, p.cached ? 0 : 1);
        }
        // A miss is never kept: it is looked up every time.
        for (int32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(FindFeatureCached(at(0), tString("none"), h), 1);
            EXPECT_EQ(HeldMapFeature(h), nullptr);
        }
        EXPECT_EQ(gLookUps, kFeatureCacheSize + 4);
    }));
}
