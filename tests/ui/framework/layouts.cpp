// Page manager start-up: the gate on the store, graphics and GroupManager
// services, the feature-mode record, and the default menus and page layouts
// written into a store of the test's own (pane geometry checked against the
// layout tables as the unit ships them).
#include <gtest/gtest.h>

#include "foundation/streams.h"
#include "host/product_model.h"
#include "support/frame_harness.h"
#include "ui/framework/default_layouts.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/page_manager_client.h"
#include "userdata/data_storage_client.h"

using namespace frametest;

namespace {

// Each test runs on an empty store of its own. Installing a store returns the one it replaces, and
// TearDown puts that back before mOwnStore is destroyed, so the installed pointer never outlives
// its object. googletest calls TearDown after a fatal failure in the test body as well.
class Layouts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallGroupManager(); }
    void SetUp() override
    {
        (void)TakeRequests();
        mPrevious = DataStoreInstall(&mOwnStore);
    }
    void TearDown() override { (void)DataStoreInstall(mPrevious); }

    // Writes the feature-mode record straight into the store, without a page manager. Call it
    // before the manager is created, so that the manager finds the record in place. The ASSERT
    // leaves just this helper, not the test that calls it.
    static void SetHideGps(bool hide)
    {
        tMemoryStream record;
        tFeatureModeRecord modes;
        modes.hideGps = hide;
        WriteFeatureModes(record, modes);
        ASSERT_EQ(tDataStorageClient().WriteRecord(kFeatureModeGroup, 0, record), kStoreOk);
    }

    tDataStore mOwnStore;
    tDataStore* mPrevious = nullptr;
};

// One item of a window, flattened for comparison: the page's identifier, its position and size,
// and the data id of its subject. The subject's source is left out here and has a test of its own
// at the end.
struct tPane {
    int32_t group, number;
    int16_t x, y, w, h;
    int32_t data;
};

// Reads a window back through the client, in stored order. The status of the calls is ignored and
// count starts at 0, so a window that was never written reads as an empty list. A window whose
// panes were all removed reads the same way.
std::vector<tPane> Panes(int32_t layout, int32_t window)
{
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetWindowItemCount(layout, window, count);
    std::vector<tPane> panes;
    for (int16_t k = 0; k < count; ++k) {
        int32_t page[2];
        int16_t position[2];
        int16_t size[2];
        tDataItemRef ref;
        (void)store.GetWindowItem(layout, window, k, page, position, size, ref);
        panes.push_back({page[0], page[1], position[0], position[1], size[0], size[1], ref.dataId});
    }
    return panes;
}

// The menus are stored as windows of layout 0, whose items are pages of group 4 without a size.
// The EXPECTs report a wrong item but let the list be completed, so the caller's comparison still
// shows all the numbers.
std::vector<int32_t> MenuItems(int32_t window)
{
    std::vector<int32_t> numbers;
    for (const tPane& p : Panes(0, window)) {
        EXPECT_EQ(p.group, 4);
        EXPECT_EQ(p.w, 0);
        numbers.push_back(p.number);
    }
    return numbers;
}

std::string LayoutName(int32_t layout, int16_t& order)
{
    tString name;
    // Cleared first, so that a value from an earlier call cannot pass for the one read now.
    order = 0;
    (void)tDataStorageClient().GetPageLayoutName(layout, name, order);
    std::string out;
    // Cuts each character code down to a char, which is enough for the plain English and German
    // names used here.
    for (int32_t i = 0; i < name.Length(); ++i) out += static_cast<char>(name.CharAt(i)->code);
    return out;
}

// Works like LayoutName, except that the order of a window is unsigned.
std::string WindowName(int32_t layout, int32_t window, uint16_t& order)
{
    tString name;
    order = 0;
    (void)tDataStorageClient().GetPageLayoutWindowName(layout, window, name, order);
    std::string out;
    for (int32_t i = 0; i < name.Length(); ++i) out += static_cast<char>(name.CharAt(i)->code);
    return out;
}

bool SamePanes(const std::vector<tPane>& a, const std::vector<tPane>& b)
{
    // Comparing the sizes first keeps b[i] in range. The order of the panes counts too: the same
    // panes in another order are not equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const tPane& p = a[i];
        const tPane& q = b[i];
        if (p.group != q.group || p.number != q.number || p.x != q.x || p.y != q.y || p.w != q.w || p.h != q.h ||
            p.data != q.data)
            return false;
    }
    return true;
}

}  // namespace

TEST_F(Layouts, TheGateBuildsTheLayoutsAndStartsThePowerUpOnlyWhenAllThreeServicesAreThere)
{
    ASSERT_TRUE(InTask([] {
        // A manager created with false gets all three notices and still neither builds the layouts
        // nor asks for the start-up. It shares the store with the second manager, so the store
        // must still be empty when that one begins.
        tPageManager quiet(false);
        quiet.OnServiceRegistered(10, 0, 0);
        quiet.OnServiceRegistered(6, 0, 0);
        quiet.OnServiceRegistered(11, 0, 0);
        EXPECT_EQ(CountId(TakeRequests(), kGmRunStartupSequence), 0);
        EXPECT_TRUE(Panes(3, 0).empty());

        tPageManager manager(true);
        manager.OnServiceRegistered(10, 0, 0);
        manager.OnServiceRegistered(6, 0, 0);
        // Service 12 is not one of the three. It comes third, so a gate that merely counted
        // notices would open here.
        manager.OnServiceRegistered(12, 0, 0);
        EXPECT_EQ(CountId(TakeRequests(), kGmRunStartupSequence), 0);
        EXPECT_TRUE(Panes(3, 0).empty());
        // The missing third service opens the gate: one start-up request goes out and the layouts
        // are written during this same call.
        manager.OnServiceRegistered(11, 0, 0);
        EXPECT_EQ(CountId(TakeRequests(), kGmRunStartupSequence), 1);
        EXPECT_FALSE(manager.Ready(2));
        // Layout 3, window 0 is Full Map, which has a single pane, so a size of 1 shows that the
        // layouts were written.
        EXPECT_EQ(Panes(3, 0).size(), 1u);
        // A later GroupManager notice builds them again.
        manager.OnServiceRegistered(11, 0, 0);
        EXPECT_EQ(CountId(TakeRequests(), kGmRunStartupSequence), 1);
    }));
}

TEST_F(Layouts, AnEmptyStoreGetsEveryMenuAndPageGroupWithTheShippedPaneGeometry)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(true);
        manager.BuildDefaultLayouts(false);

        // Window number of each menu and the page numbers in it. The vectors are compared element
        // by element, so the order of the entries is checked as well.
        const std::vector<std::pair<int32_t, std::vector<int32_t>>> menus = {
            {1, {2, 3, 15, 2000, 2002, 2026, 2021, 1019, 2004, 5, 2005, 2015, 2016, 9}},
            {2, {2036, 2012, 2013, 4, 2037, 6, 27, 2032, 8, 2041, 10, 1}},
            {6, {1018, 1001, 1002, 1003, 1000}},
            {3, {2006, 2007, 2011, 2008, 2066, 2010, 2049, 2034, 2063, 2058, 2073, 2014}},
            {4, {2001, 1017, 24}},
            {5, {2017, 2018, 2020}},
            {14, {22, 23, 24}},
        };
        for (const auto& [window, items] : menus) EXPECT_EQ(MenuItems(window), items) << window;

        int16_t order = 0;
        // The order values 10, 20, 30 and 40 set the sequence, not the layout numbers: Status,
        // Navigation, Map, Sonar is 1, 4, 3, 2.
        const std::vector<std::tuple<int32_t, const char*, int16_t>> layouts = {
            {1, "Status", 10}, {4, "Navigation", 20}, {3, "Map", 30}, {2, "Sonar", 40}};
        for (const auto& [layout, name, value] : layouts) {
            EXPECT_EQ(LayoutName(layout, order), name);
            EXPECT_EQ(order, value);
        }

        // {layout, window, name, order, panes}
        struct tWindowCase {
            int32_t layout, window;
            const char* name;
            uint16_t order;
            std::vector<tPane> panes;
        };
        // Position and size fit together within a window. In Digital Data the left column is 130
        // wide and its heights 124, 68, 68, 68 and 152 add up to 480; the chart beside it starts
        // at x = 130 and is 510 wide, which makes 640.
        const tWindowCase windows[] = {
            {1, 1, "Custom Gauges", 20, {{0, 500, 0, 0, 640, 480, 103}}},
            {4, 1, "Navigation With Sonar", 20, {{0, 1001, 0, 0, 200, 480, 103}, {0, 3005, 200, 0, 440, 480, 103}}},
            {3, 0, "Full Map", 10, {{0, 3002, 0, 0, 640, 480, 103}}},
            {3, 3, "Two Maps", 40, {{0, 3003, 0, 0, 320, 480, 103}, {0, 3002, 320, 0, 320, 480, 103}}},
            {3, 4, "Map With Sonar", 50, {{0, 3002, 0, 0, 320, 480, 103}, {0, 1001, 320, 0, 320, 480, 103}}},
            {3, 8, "Map With Custom Gauges", 60, {{0, 500, 0, 0, 320, 480, 103}, {0, 3002, 320, 0, 320, 480, 103}}},
            {2, 3, "Digital Data", 40,
             {{0, 2001, 0, 0, 130, 124, 34}, {0, 2000, 0, 124, 130, 68, 37}, {0, 2000, 0, 192, 130, 68, 36},
              {0, 2000, 0, 260, 130, 68, 33}, {0, 1007, 0, 328, 130, 152, 38}, {0, 1000, 130, 0, 510, 480, 103}}},
            {2, 5, "Pulsedial", 50, {{0, 1005, 213, 0, 427, 480, 103}, {0, 1002, 0, 0, 213, 480, 103}}},
            {2, 7, "Sonar With Custom Gauges", 60,
             {{0, 500, 0, 0, 320, 480, 103}, {0, 1001, 320, 0, 320, 480, 103}}},
        };
        for (const tWindowCase& c : windows) {
            uint16_t value = 0;
            EXPECT_EQ(WindowName(c.layout, c.window, value), c.name);
            EXPECT_EQ(value, c.order) << c.name;
            EXPECT_TRUE(SamePanes(Panes(c.layout, c.window), c.panes)) << c.name;
        }
        // The larger windows: counts, and every pane inside the screen.
        const std::vector<std::tuple<int32_t, int32_t, size_t>> counts = {
            {1, 0, 13}, {4, 0, 14}, {3, 1, 9}, {3, 2, 11}, {2, 0, 1}, {2, 1, 1}, {2, 2, 1}};
        for (const auto& [layout, window, n] : counts) {
            const auto panes = Panes(layout, window);
            EXPECT_EQ(panes.size(), n) << layout << ":" << window;
            // The sum reaches 640 * 480 = 307200, far beyond int16_t, the type of the pane fields.
            int32_t area = 0;
            for (const tPane& p : panes) {
                EXPECT_LE(p.x + p.w, 640);
                EXPECT_LE(p.y + p.h, 480);
                area += p.w * p.h;
            }
            EXPECT_EQ(area, 640 * 480) << layout << ":" << window;  // the panes tile the screen
        }
        const auto satellites = Panes(1, 0);
        ASSERT_EQ(satellites.size(), 13u);
        // The first pane and the last three fix the outline: 300 + 60 = 360 is where the next pane
        // starts, 360 + 120 = 480 is the bottom edge, and 240 + 400 = 640 is the right edge.
        EXPECT_TRUE(SamePanes({satellites[0], satellites[10], satellites[11], satellites[12]},
                              {{0, 2000, 0, 0, 120, 60, 5},
                               {0, 2000, 0, 300, 240, 60, 27},
                               {0, 3000, 0, 360, 240, 120, 2},
                               {0, 3004, 240, 0, 400, 480, 103}}));
        EXPECT_TRUE(SamePanes(Panes(6, 0), {{0, 1, 0, 0, 640, 480, 103}}));
        EXPECT_TRUE(SamePanes(Panes(7, 0), {{0, 2, 0, 0, 640, 480, 103}}));
        int32_t current = -1;
        EXPECT_EQ(tDataStorageClient().GetCurrentPageLayout(current), kStoreOk);
        EXPECT_EQ(current, 3);

        // Window flags follow the model.
        uint8_t f1 = 9, f2 = 9;
        (void)tDataStorageClient().GetWindowFlags(2, 2, f1, f2);
        // The expected flag is worked out from the model at run time, so the check holds for
        // whichever model the test runs as. The start value 9 shows whether the flag was written
        // at all.
        EXPECT_EQ(f1, GetModelFeature2() < 2 ? 1 : 0);
        EXPECT_EQ(f2, f1);
        (void)tDataStorageClient().GetWindowFlags(2, 5, f1, f2);
        EXPECT_EQ(f1, SelectModel() != 0 ? 1 : 0);
        (void)tDataStorageClient().GetWindowFlags(2, 0, f1, f2);
        // This window's flag is clear whatever the model is.
        EXPECT_EQ(f1, 0);
    }));
}

TEST_F(Layouts, WithGpsHiddenOnlyTheSonarGroupAndThreeMenusAreWritten)
{
    ASSERT_TRUE(InTask([] {
        // Comes before the manager, which has to find the record when it builds the layouts.
        SetHideGps(true);
        tPageManager manager(true);
        manager.BuildDefaultLayouts(false);
        // Not a shortened form of the usual first menu: 1017, 1016, 2033, 4, 6, 8 and 1 are not in
        // that one.
        EXPECT_EQ(MenuItems(1), (std::vector<int32_t>{2, 3, 15, 1017, 1016, 1019, 4, 6, 2033, 8, 1}));
        EXPECT_EQ(MenuItems(6).size(), 5u);
        EXPECT_EQ(MenuItems(14).size(), 3u);
        for (int32_t w : {2, 3, 4, 5}) EXPECT_TRUE(MenuItems(w).empty()) << w;
        int16_t order = 0;
        EXPECT_EQ(LayoutName(2, order), "Sonar");
        // With the three other groups gone, Sonar moves up from 40 to 10.
        EXPECT_EQ(order, 10);
        for (int32_t l : {1, 3, 4}) EXPECT_TRUE(Panes(l, 0).empty()) << l;
        int32_t current = -1;
        (void)tDataStorageClient().GetCurrentPageLayout(current);
        // The current layout cannot be Map, which is not written here, so it becomes Sonar.
        EXPECT_EQ(current, 2);
        EXPECT_TRUE(manager.featureModes.hideGps);
    }));
}

TEST_F(Layouts, ASecondStartKeepsNamedLayoutsAndRebuildsRenamedOnes)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(true);
        manager.BuildDefaultLayouts(false);
        tDataStorageClient store;
        // The user's changes: a pane removed from Full Map and from a menu,
        // the software update layout current, the first mode flag set.
        ASSERT_EQ(store.RemoveWindowItem(3, 0, 0), kStoreOk);
        // Takes the first menu from 14 entries to 13. The count tells later whether the menu was
        // kept or written again.
        ASSERT_EQ(store.RemoveWindowItem(0, 1, 0), kStoreOk);
        ASSERT_EQ(store.RemoveWindowItem(6, 0, 0), kStoreOk);
        ASSERT_EQ(store.SetCurrentPageLayout(7), kStoreOk);
        tFeatureModeRecord modes;
        modes.firstModeFlag = true;
        tPageManagerClient(&manager).SaveFeatureModes(modes);

        // Each change made above is a marker for one rule: an empty Full Map and a menu of 13 mean
        // kept, while the pane of layout 6, the current layout and the mode flag must be set back.
        manager.BuildDefaultLayouts(false);
        EXPECT_TRUE(Panes(3, 0).empty());        // kept as the user left it
        EXPECT_EQ(MenuItems(1).size(), 13u);     // the menus stay
        EXPECT_EQ(Panes(6, 0).size(), 1u);       // always rewritten
        int32_t current = -1;
        (void)store.GetCurrentPageLayout(current);
        EXPECT_EQ(current, 3);
        tFeatureModeRecord loaded;
        tPageManagerClient(&manager).LoadFeatureModes(loaded);
        EXPECT_FALSE(loaded.firstModeFlag);

        // A layout named in another language is rebuilt with today's name.
        int16_t order = 0;
        (void)store.SetPageLayoutName(3, tString("Karte"), 30);  // this store has no file to write to
        // Makes sure that the new name really is in the store, since the status of the call that
        // set it is not looked at.
        ASSERT_EQ(LayoutName(3, order), "Karte");
        manager.BuildDefaultLayouts(false);
        EXPECT_EQ(LayoutName(3, order), "Map");
        // Full Map has its pane again, which proves a rebuild: keeping the layout would have left
        // the window empty.
        EXPECT_EQ(Panes(3, 0).size(), 1u);

        // A full rebuild starts from nothing: the menus are written again.
        manager.BuildDefaultLayouts(true);
        // The earlier builds with false left the menu at 13 entries, so 14 can come only from the
        // full rebuild.
        EXPECT_EQ(MenuItems(1).size(), 14u);
    }));
}

// A layout whose name reads the same in the language of today and of the
// day it was built ("Status" in English and German) is kept with the
// user's panes, but its windows take today's names.
TEST_F(Layouts, AKeptLayoutHasItsWindowsNamedInTodaysLanguage)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(true);
        manager.BuildDefaultLayouts(false);
        tDataStorageClient store;
        uint16_t order = 0;
        ASSERT_EQ(WindowName(1, 0, order), "Satellites");
        const size_t panes = Panes(1, 0).size();
        // The missing pane is the marker: a rebuild of the layout would bring it back.
        ASSERT_EQ(store.RemoveWindowItem(1, 0, 0), kStoreOk);
        // Just the windows are renamed. The layout itself is still called Status, so the next
        // build must keep it.
        ASSERT_EQ(store.SetWindowName(1, 0, tString("Satelliten"), 10), kStoreOk);
        ASSERT_EQ(store.SetWindowName(1, 1, tString("Eigene Anzeigen"), 20), kStoreOk);

        manager.BuildDefaultLayouts(false);
        EXPECT_EQ(WindowName(1, 0, order), "Satellites");
        EXPECT_EQ(order, 10);
        EXPECT_EQ(WindowName(1, 1, order), "Custom Gauges");
        EXPECT_EQ(order, 20);
        // One pane fewer than at first: the names were refreshed without writing the panes again.
        EXPECT_EQ(Panes(1, 0).size(), panes - 1);  // the user's panes stay
    }));
}

TEST_F(Layouts, DefaultPanesNameTheUnitItselfAsTheirSource)
{
    // The unit's own GPS and sonar items are filed under the unit ({0, 0});
    // "any source" would leave a number page without a value.
    ASSERT_TRUE(InTask([] {
        tPageManager manager(true);
        manager.BuildDefaultLayouts(false);
        tDataStorageClient store;
        // One window each from Status, Sonar and Map: Satellites, Digital Data and Full Map.
        for (const auto& [layout, window] : {std::pair{1, 0}, std::pair{2, 3}, std::pair{3, 0}}) {
            int16_t count = 0;
            (void)store.GetWindowItemCount(layout, window, count);
            // Without this check an empty window would skip the loop and pass with nothing
            // compared.
            ASSERT_GT(count, 0);
            for (int16_t k = 0; k < count; ++k) {
                int32_t page[2];
                int16_t position[2];
                int16_t size[2];
                tDataItemRef ref;
                (void)store.GetWindowItem(layout, window, k, page, position, size, ref);
                // Compares the source, which the tPane comparisons above leave out.
                EXPECT_EQ(ref.source, (tDataSourceId{0, 0})) << layout << " " << window << " " << k;
            }
        }
    }));
}
