// The map view registry: jobs queued at the Plotter with the event
// generator's mailbox for the reports; pending, finished and partial jobs,
// the events 14-16 the reports broadcast, and the hand-over of a finished
// picture to the trail recorder.
#include <gtest/gtest.h>

#include "events/event_generator.h"
#include "events/map_view_registry.h"
#include "events/trail_recorder.h"
#include "graphics/resource_facade.h"
#include "plotter/plotter.h"
#include "support/event_harness.h"

namespace {

class MapViewRegistry : public ::testing::Test {
public:
    void SetUp() override
    {
        Plotter().Reset();
        ASSERT_TRUE(InTask([this] {
            tMapViewRegistry::The().Reset();
            previous = tEventGenerator::The().OwnMailbox();
            tEventGenerator::The().SetOwnMailbox(replies.Handle());
            window = tRecordingWindow::Make(tEventGenerator::The(), windowMutex, owner.Handle(), {14, 15, 16});
            window->Open();
        }));
        ASSERT_EQ(CreateSurface(PackSize(20, 10), false, kSurfaceOwn, target), 0);
        ASSERT_EQ(CreateSurface(PackSize(20, 10), false, kSurfaceOwn, other), 0);
        source.Setup(0, 0, 1000, 2000, 20, 10, 0, 0, 0, 1.0f, false, 0, 0);
    }
    void TearDown() override
    {
        ASSERT_TRUE(InTask([this] {
            window->Deactivate();
            window = {};
            tEventGenerator::The().SetOwnMailbox(previous);
            tMapViewRegistry::The().Reset();
            tTrailRecorder::The().ResetForTest();
        }));
        Plotter().Reset();
        (void)Drain(replies);
        (void)Drain(owner);
    }

    // Hands the Plotter's reports waiting for the event generator to the
    // registry's reply table, as the EventGenerator task does.
    void Deliver()
    {
        for (tSharedRef<tMail>& mail : Drain(replies)) (void)ServerDispatch(MapViewReplyTables(), mail);
    }
    // A view whose drawing stays pending until the test reports on it.
    void HoldDrawings()
    {
        Plotter().RegisterLayerDrawer(5, drawer.Handle());
        Plotter().SetMailbox(drawer.Handle());
    }
    uint16_t Register(const tCountedHandle& surface)
    {
        const uint16_t context[2] = {0, 0};
        return tMapViewRegistry::The().RegisterView(context, 1, surface, {}, source, 0, 0, 0, 0, 0);
    }
    std::vector<int32_t> Events()
    {
        std::vector<int32_t> e = window->Received();
        window->ClearReceived();
        return e;
    }

    tMailbox replies;
    tMailbox owner;
    tMailbox drawer;
    tMutex windowMutex;
    tSharedRef<tRecordingWindow> window;
    tMailboxHandle previous;
    tCountedHandle target;
    tCountedHandle other;
    tMapViewport source;
};

TEST_F(MapViewRegistry, AJobQueuedAtThePlotterIsReportedFinishedWithEvents15And16)
{
    ASSERT_TRUE(InTask([this] {
        // No drawers: the Plotter reports each job finished at once.
        const uint16_t first = Register(target);
        EXPECT_FALSE(tMapViewRegistry::The().Idle());
        Deliver();
        EXPECT_TRUE(tMapViewRegistry::The().Contains(first));
        EXPECT_TRUE(tMapViewRegistry::The().Idle());
        EXPECT_EQ(Events(), (std::vector<int32_t>{15, 16}));
    }));
}

TEST_F(MapViewRegistry, ReRegisteringAViewLeavesOnlyTheNewerJobAndALateReportOnlyEndsIdle)
{
    ASSERT_TRUE(InTask([this] {
        auto& r = tMapViewRegistry::The();
        const uint16_t older = Register(target);
        const uint16_t kept = Register(other);
        const uint16_t newer = Register(target);
        EXPECT_EQ(newer, static_cast<uint16_t>(older + 2));
        // The older job of the same view is gone: its report changes nothing.
        r.OnDrawingDone(older, 2, 0x5A, 7);
        EXPECT_FALSE(r.Contains(older));
        EXPECT_EQ(r.WindowFlag(2), 0);
        EXPECT_EQ(r.WindowCount(2), 0);
        EXPECT_TRUE(Events().empty());  // jobs still pending: no event 16
        r.OnDrawingDone(kept, 1, 3, 9);
        EXPECT_EQ(r.WindowFlag(1), 3);
        EXPECT_EQ(r.WindowCount(1), 9);
        EXPECT_EQ(Events(), (std::vector<int32_t>{15}));
        r.OnDrawingDone(newer, 1, 4, 10);
        EXPECT_EQ(Events(), (std::vector<int32_t>{15, 16}));
        // Late reports with nothing pending: event 16 only.
        r.OnDrawingDone(older, 1, 8, 8);
        r.OnDrawingProgress(older, 1, 8, 8);
        r.OnDrawingCancelled(older);
        EXPECT_EQ(Events(), (std::vector<int32_t>{16, 16}));
        EXPECT_EQ(r.WindowFlag(1), 4);
        EXPECT_EQ(r.WindowCount(1), 10);
        // Window indexes outside the table are ignored.
        const uint16_t far = Register(target);
        r.OnDrawingDone(far, 200, 1, 1);
        EXPECT_EQ(r.WindowFlag(200), 0);
        EXPECT_TRUE(r.Contains(far));
    }));
}

TEST_F(MapViewRegistry, OnlyTheFiveLatestFinishedJobsAreFound)
{
    ASSERT_TRUE(InTask([this] {
        auto& r = tMapViewRegistry::The();
        std::vector<uint16_t> ids;
        for (int i = 0; i < 6; ++i) {
            ids.push_back(Register(target));
            r.OnDrawingDone(ids.back(), 0, 0, 0);
        }
        EXPECT_FALSE(r.Contains(ids[0]));
        for (int i = 1; i < 6; ++i) EXPECT_TRUE(r.Contains(ids[i])) << i;
    }));
}

TEST_F(MapViewRegistry, JobIdsWrapFrom65535To0)
{
    ASSERT_TRUE(InTask([this] {
        tMapViewRegistry::The().SetNextIdForTest(65535);
        EXPECT_EQ(Register(target), 65535);
        EXPECT_EQ(Register(other), 0);
        tMapViewRegistry::The().OnDrawingDone(0, 0, 0, 0);
        EXPECT_TRUE(tMapViewRegistry::The().Contains(0));
    }));
}

TEST_F(MapViewRegistry, PartialPicturesBroadcast14AndAreTakenOnceBySomeoneWhoOwnsTheJob)
{
    ASSERT_TRUE(InTask([this] {
        auto& r = tMapViewRegistry::The();
        const uint16_t id = Register(target);
        r.OnDrawingProgress(id, 0, 1, 2);
        EXPECT_EQ(Events(), (std::vector<int32_t>{14}));
        EXPECT_TRUE(r.UnregisterViews(id));
        EXPECT_FALSE(r.UnregisterViews(id));
        // Registering the view again drops its partial pictures.
        r.OnDrawingProgress(id, 0, 1, 2);
        const uint16_t again = Register(target);
        EXPECT_FALSE(r.UnregisterViews(id));
        r.OnDrawingCancelled(again);
        EXPECT_EQ(Events(), (std::vector<int32_t>{14, 16}));
    }));
}

// The last page that shows a map leaves while the Plotter still draws for it,
// and the next page registers before the Plotter reports on the old job (a
// split layout replaced under load). The old job's late reports change
// nothing; the new job's reports reach the new page, which otherwise waited
// for its picture for ever and showed an empty map.
TEST_F(MapViewRegistry, ALeavingPagesLateReportsAreDroppedAndTheNextPagesJobIsReported)
{
    ASSERT_TRUE(InTask([this] {
        auto& r = tMapViewRegistry::The();
        r.AddUser();
        const uint16_t old = Register(target);
        r.RemoveUser();
        EXPECT_TRUE(r.Idle());  // the lists are emptied
        r.AddUser();
        const uint16_t next = Register(other);
        r.OnDrawingProgress(old, 0, 9, 9);
        r.OnDrawingDone(old, 0, 9, 9);
        r.OnDrawingCancelled(old);
        EXPECT_FALSE(r.Contains(old));
        EXPECT_EQ(r.WindowFlag(0), 0);
        EXPECT_TRUE(Events().empty());  // the new job is pending: no event 16
        r.OnDrawingProgress(next, 1, 2, 3);
        EXPECT_EQ(Events(), (std::vector<int32_t>{14}));
        EXPECT_TRUE(r.UnregisterViews(next));
        r.OnDrawingDone(next, 1, 2, 3);
        EXPECT_TRUE(r.Contains(next));
        EXPECT_EQ(Events(), (std::vector<int32_t>{15, 16}));
        r.RemoveUser();
    }));
}

// With no page left and no job registered since, a late report of a dropped
// job only ends the busy state.
TEST_F(MapViewRegistry, ALateReportWithNoPageLeftOnlyEndsIdle)
{
    ASSERT_TRUE(InTask([this] {
        auto& r = tMapViewRegistry::The();
        r.AddUser();
        const uint16_t old = Register(target);
        r.RemoveUser();
        r.OnDrawingDone(old, 0, 9, 9);
        EXPECT_FALSE(r.Contains(old));
        EXPECT_EQ(Events(), (std::vector<int32_t>{16}));
    }));
}

TEST_F(MapViewRegistry, AFinishedPictureGetsTheTrailPointsBufferedWhileItWasDrawn)
{
    ASSERT_TRUE(InTask([this] {
        auto& trail = tTrailRecorder::The();
        trail.ResetForTest();
        const uint16_t id = Register(target);
        // Batch mode: points wait for the end of the job (no trail: nothing stored).
        trail.AddPoint({100, 100}, 0.0, false);
        trail.AddPoint({200, 200}, 0.0, true);
        EXPECT_EQ(trail.Buffered(), 2);
        tMapViewRegistry::The().OnDrawingDone(id, 0, 0, 0);
        EXPECT_EQ(trail.Buffered(), 0);
        tMercatorPoint last;
        bool continuing = true;
        bool valid = false;
        trail.GetDrawState(last, continuing, valid);
        EXPECT_TRUE(valid);
        EXPECT_EQ(last, (tMercatorPoint{200, 200}));
        // A cancelled job flushes too.
        const uint16_t next = Register(target);
        trail.AddPoint({300, 300}, 0.0, true);
        EXPECT_EQ(trail.Buffered(), 1);
        tMapViewRegistry::The().OnDrawingCancelled(next);
        EXPECT_EQ(trail.Buffered(), 0);
    }));
}

TEST_F(MapViewRegistry, ThePlotterTurnsThePictureAboutTheSourcesCentre)
{
    // A course-up view far from the world's origin: the drawers get the
    // source's rotation centre, which holds the boat.
    source.Setup(7469500, 1394100, 7469700, 1394500, 20, 10, 30, 7469600, 1394300, 1.0f, false, 0, 0);
    HoldDrawings();
    ASSERT_TRUE(InTask([this] { (void)Register(target); }));
    bool seen = false;
    for (tSharedRef<tMail>& m : Drain(drawer)) {
        if (m->id != kPlotterDrawLayer) continue;
        const auto& d = static_cast<const tDrawLayerMail&>(*m);
        EXPECT_EQ(d.viewport.rotationCentre, source.rotationCentre);
        EXPECT_EQ(d.viewport.rotationCentre, (tMercatorPoint{100, 200}));
        EXPECT_TRUE(d.viewport.BoxContainsCentre({7469590, 1394290}, {7469610, 1394310}));
        seen = true;
    }
    EXPECT_TRUE(seen);
}

}  // namespace
