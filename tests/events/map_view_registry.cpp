// The map-view registry: a registered view is queued at the Plotter with the
// event generator's mailbox for the answers; the answers keep the drawn ids
// and the idle flag.
#include <gtest/gtest.h>

#include "events/event_generator.h"
#include "events/map_view_registry.h"
#include "graphics/resource_facade.h"
#include "plotter/plotter.h"
#include "support/task_harness.h"

namespace {

class MapViewRegistry : public ::testing::Test {
public:
    void SetUp() override
    {
        tMapViewRegistry::The().Reset();
        Plotter().Reset();
        previous = tEventGenerator::The().OwnMailbox();
        ASSERT_TRUE(InTask([this] { tEventGenerator::The().SetOwnMailbox(replies.Handle()); }));
        ASSERT_EQ(CreateSurface(PackSize(20, 10), false, kSurfaceOwn, target), 0);
        source.Setup(0, 0, 1000, 2000, 20, 10, 0, 0, 0, 1.0f, false, 0, 0);
    }
    void TearDown() override
    {
        ASSERT_TRUE(InTask([this] { tEventGenerator::The().SetOwnMailbox(previous); }));
        tMapViewRegistry::The().Reset();
        Plotter().Reset();
        (void)Drain(replies);
    }

    // Hands the Plotter's answers waiting for the event generator to the
    // registry's reply table, as the EventGenerator task does.
    void Deliver()
    {
        for (tSharedRef<tMail>& mail : Drain(replies)) (void)ServerDispatch(MapViewReplyTables(), mail);
    }

    tMailbox replies;
    tMailboxHandle previous;
    tCountedHandle target;
    tMapViewport source;
};

TEST_F(MapViewRegistry, ViewsAreNumberedDrawnAndRememberedUntilIdle)
{
    ASSERT_TRUE(InTask([this] {
        const uint16_t context[2] = {0, 0};
        // No drawers: each picture is drawn at once.
        const uint16_t first = tMapViewRegistry::The().RegisterView(context, 0, target, {}, source, 0, 0, 0, 0, 0);
        EXPECT_FALSE(tMapViewRegistry::The().Idle());
        Deliver();
        EXPECT_TRUE(tMapViewRegistry::The().Contains(first));
        EXPECT_TRUE(tMapViewRegistry::The().Idle());
        for (int i = 0; i < 5; ++i) {
            (void)tMapViewRegistry::The().RegisterView(context, 0, target, {}, source, 0, 0, 0, 0, 0);
        }
        Deliver();
        EXPECT_FALSE(tMapViewRegistry::The().Contains(first));  // only the five latest are kept
        EXPECT_TRUE(tMapViewRegistry::The().Contains(static_cast<uint16_t>(first + 5)));

        // A picture being drawn, replaced by a newer one of the same target:
        // the registry is idle again after the one answer.
        tMailbox drawer;
        Plotter().RegisterLayerDrawer(5, drawer.Handle());
        Plotter().SetMailbox(drawer.Handle());
        (void)tMapViewRegistry::The().RegisterView(context, 0, target, {}, source, 0, 0, 0, 0, 0);
        const uint16_t newer = tMapViewRegistry::The().RegisterView(context, 0, target, {}, source, 0, 0, 0, 0, 0);
        std::vector<tSharedRef<tMail>> asked = Drain(drawer);
        ASSERT_EQ(asked.size(), 2u);  // the layer request and its cancel
        const auto& draw = static_cast<const tDrawLayerMail&>(*asked[0]);
        Plotter().OnLayerDrawn(draw.jobNumber, 5, 0);  // the picture restarts
        asked = Drain(drawer);
        ASSERT_EQ(asked.size(), 1u);
        Plotter().OnLayerDrawn(static_cast<const tDrawLayerMail&>(*asked[0]).jobNumber, 5, 0);
        Deliver();
        EXPECT_TRUE(tMapViewRegistry::The().Contains(newer));
        EXPECT_TRUE(tMapViewRegistry::The().Idle());
    }));
}

}  // namespace
