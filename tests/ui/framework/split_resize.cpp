// Resizing the panes of a split-screen layout: the divider moves by the
// step and stops the minimum away from the span's edges, a split across the
// keys' axis is turned unless it holds a sonar pane, layouts without exactly
// two classified panes are refused, and the rewritten layout window keeps
// its name, flags and other items.
#include <gtest/gtest.h>

#include "graphics/view.h"
#include "support/frame_harness.h"
#include "ui/framework/page_manager.h"
#include "userdata/data_storage_client.h"

using namespace frametest;

namespace {

class SplitResize : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallGroupManager(); }
    void SetUp() override
    {
        (void)TakeRequests();
        mPrevious = DataStoreInstall(&mOwnStore);
    }
    void TearDown() override { (void)DataStoreInstall(mPrevious); }

    tDataStore mOwnStore;
    tDataStore* mPrevious = nullptr;
};

struct tBox {
    int32_t number;
    int16_t x, y, w, h;
    friend bool operator==(const tBox&, const tBox&) = default;
};

std::vector<tBox> Boxes(int32_t layout, int32_t window)
{
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetWindowItemCount(layout, window, count);
    std::vector<tBox> boxes;
    for (int16_t k = 0; k < count; ++k) {
        int32_t page[2];
        int16_t position[2];
        int16_t size[2];
        tDataItemRef ref;
        (void)store.GetWindowItem(layout, window, k, page, position, size, ref);
        boxes.push_back({page[1], position[0], position[1], size[0], size[1]});
    }
    return boxes;
}

void ShowLayout(int32_t layout, int32_t window)
{
    tDataStorageClient store;
    ASSERT_EQ(store.SetCurrentPageLayout(layout), kStoreOk);
    (void)store.SetLayoutActiveWindow(layout, window);
}

// A pane-sized window, as the panes of a split screen are.
tSharedRef<tTestPage> Pane(tPageManager& manager, const tSharedRef<tView>& view)
{
    auto page = MakeTestPage(manager, view, {0, 3002}, {{kSel, true}}, {{-1, -1, -1, -1}});
    page->width = 320;
    page->height = 480;
    return page;
}

}  // namespace

TEST_F(SplitResize, TheDividerMovesByTheStepAndStopsTheMinimumFromTheEdges)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        manager.BuildDefaultLayouts(false);
        auto view = tSharedRef<tView>::New();
        auto pane = Pane(manager, view);
        tDataStorageClient store;
        ASSERT_EQ(store.SetWindowFlags(3, 3, 1, 0), kStoreOk);
        ShowLayout(3, 3);  // Two Maps, side by side
        EXPECT_TRUE(pane->IsSplitLayoutWindow());

        ASSERT_TRUE(pane->ResizeSplit(5, 160, 1));
        EXPECT_EQ(Boxes(3, 3), (std::vector<tBox>{{3003, 0, 0, 325, 480}, {3002, 325, 0, 315, 480}}));
        auto requests = TakeRequests();
        ASSERT_EQ(CountId(requests, kGmShowPage), 1);

        int moves = 1;
        while (pane->ResizeSplit(5, 160, 1) && moves < 200) ++moves;
        // 320 + 5 * 32 = 480 = 639 - 159: the next step would come within 160.
        EXPECT_EQ(moves, 32);
        EXPECT_EQ(Boxes(3, 3)[0].w, 480);
        EXPECT_TRUE(pane->ResizeSplit(-5, 160, 1));  // away from the edge
        EXPECT_EQ(Boxes(3, 3)[0].w, 475);
        while (pane->ResizeSplit(-5, 160, 1) && moves < 400) ++moves;
        EXPECT_EQ(Boxes(3, 3)[0].w, 160);

        // The window keeps its name, order and flags.
        tString name;
        uint16_t order = 0;
        ASSERT_EQ(store.GetPageLayoutWindowName(3, 3, name, order), kStoreOk);
        EXPECT_TRUE(name.Equals(tString("Two Maps")));
        EXPECT_EQ(order, 40);
        uint8_t f1 = 0, f2 = 9;
        (void)store.GetWindowFlags(3, 3, f1, f2);
        EXPECT_EQ(f1, 1);
        EXPECT_EQ(f2, 0);
    }));
}

TEST_F(SplitResize, ASplitAcrossTheAxisIsTurnedUnlessItHoldsASonarPane)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        manager.BuildDefaultLayouts(false);
        auto view = tSharedRef<tView>::New();
        auto pane = Pane(manager, view);

        ShowLayout(3, 3);
        ASSERT_TRUE(pane->ResizeSplit(5, 160, 0));  // DOWN on a side-by-side map split
        EXPECT_EQ(Boxes(3, 3), (std::vector<tBox>{{3003, 0, 0, 640, 245}, {3002, 0, 245, 640, 235}}));

        ShowLayout(3, 4);  // map and sonar side by side
        EXPECT_FALSE(pane->ResizeSplit(5, 160, 0));
        EXPECT_FALSE(pane->ResizeSplit(-5, 160, 0));
        EXPECT_TRUE(pane->ResizeSplit(-5, 160, 1));
        EXPECT_EQ(Boxes(3, 4), (std::vector<tBox>{{3002, 0, 0, 315, 480}, {1001, 315, 0, 325, 480}}));
    }));
}

TEST_F(SplitResize, LayoutsWithoutExactlyTwoClassifiedPanesAreRefused)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        manager.BuildDefaultLayouts(false);
        auto view = tSharedRef<tView>::New();
        auto pane = Pane(manager, view);
        tDataStorageClient store;
        // Three map panes in a window of the test's own.
        const int16_t size[2] = {213, 480};
        for (int16_t k = 0; k < 3; ++k) {
            const int32_t page[2] = {0, 3002};
            const int16_t position[2] = {static_cast<int16_t>(k * 213), 0};
            int16_t index = 0;
            ASSERT_EQ(store.AddWindowItem(3, 9, page, position, size, tDataItemRef{}, index), kStoreOk);
        }
        // One map pane that covers a gauge pane: both edges belong to one pane.
        const int32_t map[2] = {0, 3002};
        const int32_t gauges[2] = {0, 500};
        const int16_t whole[2] = {640, 480};
        const int16_t small[2] = {100, 100};
        const int16_t origin[2] = {0, 0};
        const int16_t inside[2] = {100, 100};
        int16_t index = 0;
        ASSERT_EQ(store.AddWindowItem(3, 10, map, origin, whole, tDataItemRef{}, index), kStoreOk);
        ASSERT_EQ(store.AddWindowItem(3, 10, gauges, inside, small, tDataItemRef{}, index), kStoreOk);

        // {layout, window}: one pane; 11 items; one classified pane of nine;
        // three classified; one pane holding both edges.
        const std::pair<int32_t, int32_t> refused[] = {{3, 0}, {3, 2}, {3, 1}, {3, 9}, {3, 10}};
        for (const auto& [layout, window] : refused) {
            ShowLayout(layout, window);
            const auto before = Boxes(layout, window);
            EXPECT_FALSE(pane->ResizeSplit(5, 160, 1)) << window;
            EXPECT_FALSE(pane->ResizeSplit(5, 160, 0)) << window;
            EXPECT_EQ(Boxes(layout, window), before) << window;
        }
        EXPECT_EQ(CountId(TakeRequests(), kGmShowPage), 0);

        // No current layout at all.
        tDataStore empty;
        tDataStore* previous = DataStoreInstall(&empty);
        EXPECT_FALSE(pane->ResizeSplit(5, 160, 1));
        EXPECT_FALSE(pane->IsSplitLayoutWindow());
        (void)DataStoreInstall(previous);
    }));
}
