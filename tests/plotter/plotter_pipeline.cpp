// The Plotter's view queue and layer pipeline, driven by a test drawer: the
// order of layer requests, partial copies, the snapshot before the trail
// layers, restarts, cancels, in-place updates and the job counter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "plotter/plotter.h"
#include "support/task_harness.h"

namespace {

// Plays both the requester and the layer drawer of the Plotter. A queued view puts draw and cancel
// mails in drawerBox; DrawerMails moves the draw requests to pending, and Answer paints a mark for
// the oldest and reports it by calling OnLayerDrawn directly. The Plotter takes its next step
// inside that call, so the following request or the view's reply can be read at once. DrawerMails
// has to run before Answer, which works from pending alone.
constexpr int16_t kWidth = 40;
constexpr int16_t kHeight = 30;

uint8_t PixelOf(const tCountedHandle& surface, int32_t x, int32_t y)
{
    // A surface without a context reads as colour 0, the same as an unpainted pixel. The index
    // takes rows of kWidth bytes and does no bounds check.
    tGraphicsContext* c = SurfaceContext(surface);
    return c == nullptr ? 0 : c->Pixels()[y * kWidth + x];
}

// Fixture with one mailbox for each role: plotterBox is the address drawers are told to answer to,
// drawerBox collects layer requests and replyBox collects the results of views.
class PlotterPipeline : public ::testing::Test {
public:
    void SetUp() override
    {
        // The Plotter is shared by all tests, so queued views and drawers of an earlier test are
        // dropped first.
        Plotter().Reset();
        Plotter().SetMailbox(plotterBox.Handle());
        ASSERT_EQ(CreateSurface(PackSize(kWidth, kHeight), false, kSurfaceOwn, target1), 0);
        ASSERT_EQ(CreateSurface(PackSize(kWidth, kHeight), false, kSurfaceOwn, target2), 0);
        ASSERT_EQ(CreateSurface(PackSize(kWidth, kHeight), false, kSurfaceOwn, other), 0);
        source.Setup(0, 0, 300000, 400000, kWidth, kHeight, 0, 0, 0, 1.0f, false, 0, 0);
    }
    void TearDown() override
    {
        Plotter().Reset();
        // plotterBox is a member and goes away with the fixture, so the Plotter must not keep its
        // handle.
        Plotter().SetMailbox(kMailboxNone);
        (void)Drain(drawerBox);
        (void)Drain(replyBox);
    }

    void Register(std::initializer_list<int16_t> layers)
    {
        // One box serves all the layers, which puts their mails in a single sequence whose order
        // can be compared.
        for (int16_t l : layers) Plotter().RegisterLayerDrawer(l, drawerBox.Handle());
    }

    tViewRequest Request(uint16_t id, const tCountedHandle& target, bool partial = false)
    {
        tViewRequest r;
        r.viewId = id;
        r.mapWindow = 1;
        r.target1 = target;
        // The request holds a pointer to the fixture's viewport, which outlives every view queued
        // in the test. target2 is left empty for the test to set.
        r.source = &source;
        r.partialUpdates = partial ? 1 : 0;
        r.replyMailbox = replyBox.Handle();
        return r;
    }

    // Takes the drawer's mails: "draw L" (remembered for Answer) or
    // "cancel L".
    std::vector<std::string> DrawerMails()
    {
        std::vector<std::string> out;
        for (tSharedRef<tMail>& m : Drain(drawerBox)) {
            if (m->id == kPlotterDrawLayer) {
                const auto& d = static_cast<const tDrawLayerMail&>(*m);
                // The extra reference keeps the mail alive in pending after the drained list is
                // gone.
                pending.push_back(tSharedRef<tDrawLayerMail>(static_cast<tDrawLayerMail*>(m.Get())));
                // The layer number is read as signed, so the lowest layer prints as -1 and not as
                // 65535.
                out.push_back("draw " + std::to_string(static_cast<int16_t>(d.layer)));
            } else if (m->id == kPlotterCancelLayer) {
                out.push_back("cancel " + std::to_string(static_cast<tCancelLayerMail&>(*m).layer));
            }
        }
        return out;
    }

    std::vector<std::string> Replies()
    {
        std::vector<std::string> out;
        for (tSharedRef<tMail>& m : Drain(replyBox)) {
            const auto& v = static_cast<const tViewDoneMail&>(*m);
            // Whatever is neither drawn nor partly drawn is listed as cancelled.
            const char* what = m->id == kPlotterViewDrawn ? "drawn " : m->id == kPlotterViewPartlyDrawn ? "partly " : "cancelled ";
            out.push_back(what + std::to_string(v.viewId));
        }
        return out;
    }

    // Answers the oldest request taken by DrawerMails; the drawer paints
    // pixel (layer % width, 0) with colour layer % 200 + 1 first.
    uint16_t Answer(uint8_t flags = 0)
    {
        EXPECT_FALSE(pending.empty());
        // EXPECT does not stop the function, so this return keeps front() off an empty list. The 0
        // is not an error mark: it is also a real job number once the counter wraps.
        if (pending.empty()) return 0;
        tSharedRef<tDrawLayerMail> d = pending.front();
        pending.erase(pending.begin());
        tView v;
        v.SetSurface(d->surfaceA);
        v.SetColor(0, static_cast<int16_t>(d->layer) % 200 + 1);
        // Adding 1000, a multiple of the width 40, leaves the column of other layers as it was but
        // keeps layer -1 off a negative column: 999 % 40 = 39. Layer 2100 gets column 3100 % 40 =
        // 20 and colour 2100 % 200 + 1 = 101.
        v.PlotPixel((static_cast<int16_t>(d->layer) + 1000) % kWidth, 0);
        Plotter().OnLayerDrawn(d->jobNumber, d->layer, flags);
        return d->jobNumber;
    }

    // Answers every request until the drawer has nothing more; returns all
    // drawer mails seen.
    std::vector<std::string> RunToEnd()
    {
        std::vector<std::string> all;
        for (;;) {
            // A request that was already in pending is answered too but is missing from the
            // returned list, as its mail was taken earlier.
            for (const std::string& s : DrawerMails()) all.push_back(s);
            if (pending.empty()) return all;
            Answer();
        }
    }

    tMailbox plotterBox;
    tMailbox drawerBox;
    tMailbox replyBox;
    tCountedHandle target1;
    tCountedHandle target2;
    tCountedHandle other;
    tMapViewport source;
    std::vector<tSharedRef<tDrawLayerMail>> pending;
};

TEST_F(PlotterPipeline, LayersGoInOrderWithPartialCopiesAndTheSnapshotBeforeTrails)
{
    ASSERT_TRUE(InTask([this] {
        // Registered out of order on purpose for the check below, which expects ascending signed
        // order starting at -1.
        Register({2100, 1000, 400, 399, 398, 279, 278, 276, -1});
        tViewRequest r = Request(7, target1, true);
        r.target2 = target2;
        r.background = 0;
        Plotter().QueueViewDrawing(r);
        std::vector<std::string> seen;
        std::vector<std::string> replies;
        for (;;) {
            for (const std::string& s : DrawerMails()) seen.push_back(s);
            if (pending.empty()) break;
            // The layer is noted before the answer, so each reply can be tied to the layer that
            // set it off.
            const int16_t layer = static_cast<int16_t>(pending.front()->layer);
            Answer();
            for (const std::string& s : Replies()) replies.push_back(std::to_string(layer) + ": " + s);
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"draw -1", "draw 276", "draw 278", "draw 279", "draw 398", "draw 399",
                                                  "draw 400", "draw 1000", "draw 2100"}));
        EXPECT_EQ(replies, (std::vector<std::string>{"279: partly 7", "399: partly 7", "2100: drawn 7"}));
        // Target 1 has every layer; target 2 the picture of the snapshot
        // taken after layer 1000, without the trail layer.
        EXPECT_EQ(PixelOf(target1, 1000 % kWidth, 0), 1000 % 200 + 1);
        EXPECT_EQ(PixelOf(target2, 1000 % kWidth, 0), 1000 % 200 + 1);
        // No other layer in this test paints column 20, so colour 101 there stands for layer 2100
        // alone: present in target 1, absent from target 2.
        EXPECT_EQ(PixelOf(target1, 3100 % kWidth, 0), 2100 % 200 + 1);
        EXPECT_NE(PixelOf(target2, 3100 % kWidth, 0), 2100 % 200 + 1);
        EXPECT_EQ(Plotter().QueuedViews(), 0);
    }));
}

TEST_F(PlotterPipeline, ResultFlagsAreOredAndTheFirstLayerGetsTheBackground)
{
    ASSERT_TRUE(InTask([this] {
        Register({10, 20});
        tViewRequest r = Request(3, target1);
        r.background = 12;
        Plotter().QueueViewDrawing(r);
        (void)DrawerMails();
        EXPECT_EQ(pending.front()->background, 12);
        Answer(0x01);
        (void)DrawerMails();
        // The background goes with the first request only; the next layer gets 0 so that it draws
        // over what is there.
        EXPECT_EQ(pending.front()->background, 0);
        EXPECT_EQ(pending.front()->mapWindow, 1);
        // The drawer is told to answer to the Plotter, not to the box of whoever asked for the
        // view.
        EXPECT_EQ(MailboxHandleEquals(pending.front()->replyMailbox, plotterBox.Handle()), true);
        Answer(0x04);
        std::vector<tSharedRef<tMail>> done = Drain(replyBox);
        ASSERT_EQ(done.size(), 1u);
        const auto& v = static_cast<const tViewDoneMail&>(*done[0]);
        // 0x01 from layer 10 and 0x04 from layer 20 combine to 0x05.
        EXPECT_EQ(v.resultFlags, 0x05);
        EXPECT_EQ(v.stepCount, 3);
    }));
}

TEST_F(PlotterPipeline, QueueAndCancelCases)
{
    // act is a plain function pointer, so its lambdas capture nothing and reach the fixture
    // through the parameter. The drawer list leaves out the mails that act takes itself, which is
    // why the first "draw 10" is not in it.
    struct tCase {
        const char* what;
        void (*act)(PlotterPipeline&);
        std::vector<std::string> drawer;
        std::vector<std::string> replies;
    } const cases[] = {
        {"a second request while drawing restarts the picture once",
         [](PlotterPipeline& t) {
             Plotter().QueueViewDrawing(t.Request(1, t.target1));
             (void)t.DrawerMails();
             // Same target as the view in progress, so this request takes its place: layer 10 is
             // cancelled and drawn anew, and view 1 gets no reply of its own.
             Plotter().QueueViewDrawing(t.Request(2, t.target1));
         },
         {"cancel 10", "draw 10", "draw 20"},
         {"drawn 2"}},
        {"a cancel while drawing ends the picture with ViewCancelled",
         [](PlotterPipeline& t) {
             Plotter().QueueViewDrawing(t.Request(1, t.target1));
             (void)t.DrawerMails();
             // Layer 20 is never asked for after this, and the view ends with a single cancelled
             // reply.
             Plotter().CancelViewDrawing(1, t.target1);
         },
         {"cancel 10"},
         {"cancelled 1"}},
        {"a cancel then a new request before the answer restarts",
         [](PlotterPipeline& t) {
             Plotter().QueueViewDrawing(t.Request(1, t.target1));
             (void)t.DrawerMails();
             Plotter().CancelViewDrawing(1, t.target1);
             Plotter().QueueViewDrawing(t.Request(4, t.target1));
         },
         {"cancel 10", "draw 10", "draw 20"},
         {"drawn 4"}},
        {"a cancel of another id changes nothing",
         [](PlotterPipeline& t) {
             Plotter().QueueViewDrawing(t.Request(1, t.target1));
             (void)t.DrawerMails();
             // Id 9 does not match the view on this target, so the picture goes on with layer 20.
             Plotter().CancelViewDrawing(9, t.target1);
         },
         {"draw 20"},
         {"drawn 1"}},
        {"a queued view is updated in place, and a cancel leaves it queued",
         [](PlotterPipeline& t) {
             Plotter().QueueViewDrawing(t.Request(1, t.target1));
             Plotter().QueueViewDrawing(t.Request(5, t.other));
             // Same target as the waiting view 5, so that entry becomes view 6 and no reply is
             // sent for 5. The cancel that follows does not remove it: layers 10 and 20 are drawn
             // for it after view 1 ends.
             Plotter().QueueViewDrawing(t.Request(6, t.other));
             Plotter().CancelViewDrawing(6, t.other);
             (void)t.DrawerMails();
         },
         {"draw 20", "draw 10", "draw 20"},
         {"drawn 1", "drawn 6"}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(InTask([&] {
            // Each case starts from an empty queue; the mailbox and the drawers are then set up
            // again.
            Plotter().Reset();
            Plotter().SetMailbox(plotterBox.Handle());
            pending.clear();
            Register({10, 20});
            c.act(*this);
            // The first request's answer comes after the act.
            std::vector<std::string> drawer = DrawerMails();
            if (!pending.empty()) Answer();
            for (const std::string& s : RunToEnd()) drawer.push_back(s);
            EXPECT_EQ(drawer, c.drawer);
            EXPECT_EQ(Replies(), c.replies);
            EXPECT_EQ(Plotter().QueuedViews(), 0);
        }));
    }
}

TEST_F(PlotterPipeline, StartedViewsKeepTheDrawersTheyCopied)
{
    ASSERT_TRUE(InTask([this] {
        Register({10, 20});
        tMailbox second;
        Plotter().QueueViewDrawing(Request(1, target1));
        // View 1 has already started, so its layer 20 still goes to the old box and the new one
        // stays empty.
        Plotter().RegisterLayerDrawer(20, second.Handle());  // replaces the drawer of 20
        Plotter().UnregisterLayerDrawer(10, second.Handle());  // not its drawer: kept
        EXPECT_EQ(RunToEnd(), (std::vector<std::string>{"draw 10", "draw 20"}));
        EXPECT_EQ(Drain(second).size(), 0u);
        const tLayerDrawerList now = Plotter().Drawers();
        // Layer 10 kept its drawer because the unregistering named a different mailbox. The list
        // is in layer order, so index 1 is layer 20 with its new drawer.
        ASSERT_EQ(now.Count(), 2);
        EXPECT_TRUE(MailboxHandleEquals(now[1].mailbox, second.Handle()));
        Plotter().UnregisterLayerDrawer(20, second.Handle());
        EXPECT_EQ(Plotter().Drawers().Count(), 1);
    }));
}

TEST_F(PlotterPipeline, EdgeCasesOfTheQueue)
{
    ASSERT_TRUE(InTask([this] {
        // No target: ViewDrawn at once, nothing queued.
        Plotter().QueueViewDrawing(Request(8, tCountedHandle()));
        EXPECT_EQ(Replies(), std::vector<std::string>{"drawn 8"});
        EXPECT_EQ(Plotter().QueuedViews(), 0);
        // No drawers: copied and reported in the first step.
        Plotter().QueueViewDrawing(Request(9, target1));
        // No drawer has been registered in this test so far, so the view ends without a single
        // layer request.
        EXPECT_EQ(Replies(), std::vector<std::string>{"drawn 9"});
        // A stale answer is ignored; the job counter wraps.
        Plotter().Reset(65535);
        Plotter().SetMailbox(plotterBox.Handle());
        Register({10, 20});
        Plotter().QueueViewDrawing(Request(1, target1));
        (void)DrawerMails();
        Plotter().OnLayerDrawn(1234, 10, 0);
        // Here the job number is right but the layer is not: 10 is the one awaited. An answer has
        // to match in both to move the picture on.
        Plotter().OnLayerDrawn(pending.front()->jobNumber, 20, 0);
        EXPECT_TRUE(Drain(drawerBox).empty());
        // The counter is 16 bits wide, so job 65535 for layer 10 is followed by job 0 for layer
        // 20, and 0 is accepted like other numbers.
        EXPECT_EQ(Answer(), 65535);
        (void)DrawerMails();
        EXPECT_EQ(Answer(), 0);
        EXPECT_EQ(Replies(), std::vector<std::string>{"drawn 1"});
    }));
}

}  // namespace
