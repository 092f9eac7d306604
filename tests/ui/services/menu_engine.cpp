// The menu engine: the menu server's stack and page-menu items, the menu
// window's items, keys and placement, which items the model and the state
// leave out, the refused tone of greyed items, and a picture of the main
// menu written to the build folder for review.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "userdata/data_storage_client.h"
#include "graphics/view.h"
#include "support/menu_support.h"
#include "support/png_io.h"
#include "ui/services/backlight.h"
#include "ui/services/menu_item_window.h"
#include "ui/services/menu_server.h"
#include "ui/services/menu_window.h"

using namespace menutest;

namespace {

// A light grey of the palette under the menus.
constexpr uint8_t kBackdrop = 7;

// Entries stand in display order, so a position here is also the selection index: 14 entries give
// indexes 0 to 13, and index 9 is item 5.
const std::vector<int32_t> kMainMenu = {2, 3, 15, 2000, 2002, 2026, 2021, 1019, 2004, 5, 2005, 2015, 2016, 9};

// Each test gets a newly built bench. ResetMenuNeighbours runs first, because the menu server is a
// singleton that lives on outside the bench.
class MenuEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetMenuNeighbours();
        // The expected lists start from these two values: feature2 at 1 leaves item 1018 out of
        // the sonar setup, feature4 at 1 lists item 24 among the alarms and leaves 2008 out of the
        // GPS setup. A test for another model sets them before it opens a menu.
        MenuModelFeatures().feature2 = 1;
        MenuModelFeatures().feature4 = 1;
        bench = std::make_unique<tMenuBench>();
    }
    void TearDown() override { bench.reset(); }
    std::unique_ptr<tMenuBench> bench;
};

std::vector<int32_t> PageItems()
{
    std::vector<int32_t> out;
    tMenuServer& server = tMenuServer::The();
    for (int16_t i = 0; i < server.PageMenuItemCount(); ++i) {
        tPageMenuItem item;
        (void)server.PageMenuItemAt(i, item);
        out.push_back(item.number);
    }
    return out;
}

}  // namespace

// The third argument sorts ascending: 5 at 100 leads, 9 and 12 share 210 with the later added 9 in
// front, and 17 at 32767 comes last. The second add of 12 leaves its 210 in force; with 5 it would
// have led the list.
TEST_F(MenuEngine, PageMenuItemsKeepOrderNewestFirstAmongEqualsAndNoCopies)
{
    ASSERT_TRUE(InTask([] {
        tMenuServerClient client;
        client.AddPageMenuItem(4, 17, 32767);
        client.AddPageMenuItem(4, 12, 210);
        client.AddPageMenuItem(4, 12, 5);  // same group and number: kept once
        client.AddPageMenuItem(4, 9, 210);
        client.AddPageMenuItem(4, 5, 100);
        EXPECT_EQ(PageItems(), (std::vector<int32_t>{5, 9, 12, 17}));
        client.RemovePageMenuItem(4, 12, 5);  // order differs: stays
        client.RemovePageMenuItem(4, 9, 210);
        EXPECT_EQ(PageItems(), (std::vector<int32_t>{5, 12, 17}));
        client.ClearPageMenuItems();
        EXPECT_TRUE(PageItems().empty());
    }));
}

// TakeRequests empties what it returns, so each count covers the calls since the one before. The
// 21st open finds the stack full and posts nothing. CloseMenu then takes one level and the first
// CloseAllMenus the other 19, which makes 20; the last two calls meet an empty stack and add none.
TEST_F(MenuEngine, StackStopsAtTwentyLevelsAndEveryCloseAsksOnce)
{
    ASSERT_TRUE(InTask([] {
        tMenuServerClient client;
        for (int i = 0; i < 21; ++i) client.OpenMenu(2);
        std::vector<tSharedRef<tMail>> asked = TakeRequests();
        EXPECT_EQ(tMenuServer::The().Depth(), kMaxMenuDepth);
        EXPECT_EQ(asked.size(), 20u);
        client.CloseMenu();
        client.CloseAllMenus();
        client.CloseAllMenus();
        client.CloseMenu();
        asked = TakeRequests();
        EXPECT_EQ(asked.size(), 20u);
        for (const auto& m : asked) EXPECT_EQ(m->id, kGmClosePopup);
        EXPECT_EQ(tMenuServer::The().TopNode(), kNoMenuNode);
    }));
}

TEST_F(MenuEngine, MenuOnAPageWithoutItemsOpensTheMainMenu)
{
    ASSERT_TRUE(InTask([this] {
        bench->OpenMenu(kPageMenuNode);
        EXPECT_EQ(bench->TopItems(), kMainMenu);
        EXPECT_EQ(tMenuServer::The().TopNode(), kMainMenuNode);
        // 25 pixels per item, bevels above and below.
        EXPECT_EQ(bench->Top()->height, 25 * 13 + 32);
        EXPECT_EQ(bench->Top()->x, 0);
        // MENU again goes to the page menu, which has no items: the level
        // closes.
        bench->Press(kWindowMenuPress);
        EXPECT_EQ(bench->Depth(), 0);
        EXPECT_EQ(tMenuServer::The().TopNode(), kNoMenuNode);
    }));
}

// The level is refilled, not closed and opened again: the window pointer stays the same, the depth
// stays 1, and the switch posts one refresh request. ClearLog before the press keeps the requests
// of the opening out of that count.
TEST_F(MenuEngine, MenuSwitchesBetweenPageMenuWithHintAndMainMenuInPlace)
{
    ASSERT_TRUE(InTask([this] {
        tMenuServerClient().AddPageMenuItem(4, 12, 210);
        tMenuServerClient().AddPageMenuItem(4, 17, 32767);
        bench->OpenMenu(kPageMenuNode);
        tMenuWindow* menu = bench->Top();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(bench->TopItems(), (std::vector<int32_t>{12, 17}));
        EXPECT_EQ(Text(menu->hint), "Press the MENU key again to access the main menu.");
        bench->ClearLog();
        bench->Press(kWindowMenuPress);
        EXPECT_EQ(bench->Top(), menu);  // the same window
        EXPECT_EQ(bench->TopItems(), kMainMenu);
        EXPECT_EQ(bench->Count(kGmRequestRefresh), 1);
        bench->Press(kWindowMenuPress);
        EXPECT_EQ(bench->TopItems(), (std::vector<int32_t>{12, 17}));
        EXPECT_EQ(bench->Depth(), 1);
    }));
}

// A refusal shows as one tone per press. The first one comes while a hint text set through the
// client replaces the built-in one that announces the main menu, the second on the second level.
// ClearLog before each press makes the count that press's own.
TEST_F(MenuEngine, MenuInASubmenuOrWithoutHintIsRefused)
{
    ASSERT_TRUE(InTask([this] {
        tMenuServerClient().AddPageMenuItem(4, 12, 210);
        tMenuServerClient().SetMenuHint(0, tString("Map hint"));
        bench->OpenMenu(kPageMenuNode);
        EXPECT_EQ(Text(bench->Top()->hint), "Map hint");
        bench->ClearLog();
        bench->Press(kWindowMenuPress);
        EXPECT_EQ(bench->Count(kGmPlayTone), 1);
        EXPECT_EQ(bench->TopItems(), (std::vector<int32_t>{12}));
        bench->OpenMenu(2);
        bench->ClearLog();
        bench->Press(kWindowMenuPress);
        EXPECT_EQ(bench->Count(kGmPlayTone), 1);
    }));
}

// The selection starts at index 0 of 14 items, so UP lands on 13 and DOWN leads back to 0. The two
// repaint requests are one per move.
TEST_F(MenuEngine, SelectionWrapsBothWays)
{
    ASSERT_TRUE(InTask([this] {
        bench->OpenMenu(kMainMenuNode);
        tMenuWindow* menu = bench->Top();
        bench->ClearLog();
        bench->Press(kWindowUpPress);
        EXPECT_EQ(menu->Selected(), 13);
        bench->Press(kWindowDownPress);
        EXPECT_EQ(menu->Selected(), 0);
        EXPECT_EQ(bench->Count(kGmRepaint), 2);
    }));
}

// Key is used here so that press and release can be told apart: the submenu appears with the
// release of RIGHT, while LEFT acts on its press.
TEST_F(MenuEngine, RightOpensASubmenuOnReleaseBesideItsItemAndLeftClosesIt)
{
    ASSERT_TRUE(InTask([this] {
        bench->OpenMenu(kMainMenuNode);
        // Nine steps from index 0 reach index 9, which is item 5 of kMainMenu, with its top at 9 *
        // 25 = 225. Item 5 opens node 2: item and node numbers are separate.
        for (int i = 0; i < 9; ++i) bench->Press(kWindowDownPress);  // System Setup
        bench->Key(43);  // paint: the selected item's y is kept
        bench->Key(kWindowRightPress);
        EXPECT_EQ(bench->Depth(), 1);
        bench->Key(kWindowRightRelease);
        ASSERT_EQ(bench->Depth(), 2);
        EXPECT_EQ(tMenuServer::The().TopNode(), 2);
        // Beside the parent at x 316, at the selected item's y (225), moved
        // up so that the twelve stored entries would fit: 472 - (25 x 12 + 4).
        EXPECT_EQ(bench->Top()->x, 316);
        // The twelve entries need 25 * 12 + 4 = 304 pixels and 472 - 304 = 168, which lies above
        // 225, so the submenu moves up. Its height of 282 then puts the last row at 449.
        EXPECT_EQ(bench->Top()->y, 168);
        EXPECT_EQ(bench->Top()->bottom, 168 + 25 * 10 + 32 - 1);
        bench->Key(kWindowLeftPress);
        EXPECT_EQ(bench->Depth(), 1);
        // LEFT in a first-level menu goes to the item, which selects.
        bench->Key(kWindowLeftPress);
        EXPECT_EQ(bench->Depth(), 2);
    }));
}

// EXIT acts on its release, so the depth is still 2 after the press. PAGES clears both levels and
// does not swallow the key: its press and its release go out again as kGmWindowKeyEvent mails, in
// that order.
TEST_F(MenuEngine, ExitClosesALevelAndPagesClosesAllAndPassesTheKeyOn)
{
    ASSERT_TRUE(InTask([this] {
        bench->OpenMenu(kMainMenuNode);
        bench->OpenMenu(3);
        bench->Key(kWindowExitPress);
        EXPECT_EQ(bench->Depth(), 2);
        bench->Key(kWindowExitRelease);
        EXPECT_EQ(bench->Depth(), 1);
        bench->OpenMenu(3);
        bench->ClearLog();
        bench->Press(kWindowPagesPress);
        EXPECT_EQ(bench->Depth(), 0);
        EXPECT_EQ(tMenuServer::The().Depth(), 0);
        std::vector<int32_t> delivered;
        for (const auto& m : bench->log) {
            if (m->id == kGmWindowKeyEvent) delivered.push_back(static_cast<const tGmWindowKeyEventMail*>(m.Get())->value);
        }
        EXPECT_EQ(delivered, (std::vector<int32_t>{kWindowPagesPress, kWindowPagesRelease}));
    }));
}

TEST_F(MenuEngine, AMenuWithoutItemsClosesItsLevelAtOnce)
{
    ASSERT_TRUE(InTask([this] {
        bench->OpenMenu(11);  // Utilities has no factory entries
        EXPECT_EQ(bench->Depth(), 0);
        EXPECT_EQ(tMenuServer::The().Depth(), 0);
    }));
}

// One options mail is expected per arrow, numbered 0 to 3 in that order. Comparing the collected
// list also catches the case of no mail at all, where the checks inside the loop would not run.
TEST_F(MenuEngine, ArrowKeysRepeatEvery200Ms)
{
    ASSERT_TRUE(InTask([this] {
        bench->OpenMenu(kMainMenuNode);
        std::vector<int32_t> keys;
        for (const auto& m : bench->log) {
            if (m->id != kGmSetPopupOptions) continue;
            const auto* mail = static_cast<const tGmPopupOptionsMail*>(m.Get());
            EXPECT_EQ(mail->popup.type, 1);
            EXPECT_EQ(mail->popup.id, 0);
            EXPECT_EQ(mail->second, 1);
            EXPECT_EQ(mail->third, 200);
            keys.push_back(mail->first);
        }
        EXPECT_EQ(keys, (std::vector<int32_t>{0, 1, 2, 3}));
    }));
}

// Which items a menu lists, by model numbers and state.
TEST_F(MenuEngine, ModelAndStateDecideWhichItemsAreListed)
{
    struct tCase {
        const char* what;
        int32_t feature2;
        int32_t feature4;
        int32_t busDevices;
        int32_t node;
        std::vector<int32_t> items;
    };
    // Rows on the same node show what one value changes: feature4 at 0 takes 24 out of node 4 and
    // adds 2008 to node 3, two bus devices add 2073, and feature2 at 2 adds 1018. An empty list
    // means that the level has closed itself.
    const std::vector<tCase> cases = {
        {"alarms with a bus", 1, 1, 0, 4, {2001, 1017, 24}},
        {"alarms without a bus", 1, 0, 0, 4, {2001, 1017}},
        {"bus menu with a bus", 1, 1, 0, 14, {22, 23, 24}},
        {"bus menu without a bus", 1, 0, 0, 14, {}},
        {"GPS setup with a bus", 1, 1, 0, 3, {2006, 2007, 2011, 2049, 2034, 2058, 2014}},
        {"GPS setup without a bus", 1, 0, 0, 3, {2006, 2007, 2011, 2008, 2049, 2034, 2058, 2014}},
        {"two GPS on the bus", 1, 1, 2, 3, {2006, 2007, 2011, 2049, 2034, 2058, 2073, 2014}},
        {"sonar setup, one frequency", 1, 1, 0, 6, {1001, 1002, 1003, 1000}},
        {"sonar setup, two frequencies", 2, 1, 0, 6, {1018, 1001, 1002, 1003, 1000}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        MenuModelFeatures().feature2 = c.feature2;
        MenuModelFeatures().feature4 = c.feature4;
        SetBusDevices(8591, c.busDevices);
        ASSERT_TRUE(InTask([&] {
            bench->OpenMenu(c.node);
            EXPECT_EQ(bench->TopItems(), c.items);
            // CloseAllMenus posts requests, and Pump lets the bench act on them, so that the next
            // row's menu opens at the first level again.
            tMenuServerClient().CloseAllMenus();
            bench->Pump();
        }));
    }
}

// MakeItem leaves the handle without a window object when the item is not available, which is what
// the three checks read. Navigating alone is not enough, as a go-to has no route; the item appears
// once StartNavigation has been given a stored route with two points.
TEST_F(MenuEngine, CurrentRouteIsListedOnlyWhileARouteIsFollowed)
{
    ASSERT_TRUE(InTask([this] {
        EXPECT_FALSE(bench->MakeItem(2071).window.Object());
        SetNavigating(true);  // a go-to
        EXPECT_FALSE(bench->MakeItem(2071).window.Object());
        tDataStorageClient store;
        int16_t route = -1;
        ASSERT_EQ(store.NewRoute(route), kStoreOk);
        // A route point refers to its waypoint by slot, so AddWaypoint has to come first and fill
        // the slot in. The points are (0, 0) and (1000, 2000).
        for (int16_t k = 0; k < 2; ++k) {
            tWaypointRecord w;
            w.position = tMercatorPoint{1000 * k, 2000 * k};
            int16_t slot = -1;
            ASSERT_EQ(store.AddWaypoint(w, slot), kStoreOk);
            ASSERT_EQ(store.InsertRoutePoint(route, k, slot), kStoreOk);
        }
        tNavigationFollower::The().StartNavigation(static_cast<uint16_t>(route), 0, 1, 1, 0);
        EXPECT_TRUE(bench->MakeItem(2071).window.Object());
    }));
}

// A greyed item sounds the refused tone once per press and does nothing.
TEST_F(MenuEngine, GreyedItemsSoundTheRefusedToneOncePerPress)
{
    struct tCase {
        int32_t item;
        int32_t press;
    };
    // Cancel Navigation and View Destination while not navigating, Go To
    // Cursor while the cursor is hidden; ENTER, RIGHT and LEFT.
    const std::vector<tCase> cases = {{2021, kWindowEnterPress}, {2022, kWindowRightPress}, {2028, kWindowLeftPress}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(InTask([&] {
            tMenuServerClient().AddPageMenuItem(4, c.item, 1);
            bench->OpenMenu(kPageMenuNode);
            ASSERT_EQ(bench->TopItems(), (std::vector<int32_t>{c.item}));
            auto* item = bench->Item(c.item);
            EXPECT_TRUE(item->Greyed());
            bench->ClearLog();
            for (int i = 0; i < 3; ++i) bench->Press(c.press);
            EXPECT_EQ(bench->Count(kGmPlayTone), 3);
            EXPECT_TRUE(bench->Messages().empty());
            EXPECT_EQ(bench->Depth(), 1);
            // A held key (two press events without a release) sounds once.
            bench->ClearLog();
            // Each MakeItem gives a window with its own held-key state. The first sounds once for
            // its press and the second once for two presses, so the count is 2 and not 3.
            PageHandleEvent(bench->MakeItem(c.item), kWindowEnterPress, 0, 0);
            tPageHandle again = bench->MakeItem(c.item);
            PageHandleEvent(again, kWindowEnterPress, 0, 0);
            PageHandleEvent(again, kWindowEnterPress, 0, 0);
            bench->Pump();
            EXPECT_EQ(bench->Count(kGmPlayTone), 2);
            tMenuServerClient().CloseAllMenus();
            // Page items outlive the menu that listed them. Left in place, they would make the
            // next case's menu list two items and fail its TopItems check.
            tMenuServerClient().ClearPageMenuItems();
            bench->Pump();
        }));
    }
}

TEST_F(MenuEngine, TheMainMenuPicture)
{
    ASSERT_TRUE(InTask([this] {
        bench->OpenMenu(kMainMenuNode);
        tMenuWindow* menu = bench->Top();
        ASSERT_NE(menu, nullptr);
        SetUpScreenColours(*menu->view);
        bench->Press(kWindowDownPress);
        // The second round opens node 3 on top of the main menu, so its picture shows both.
        // FillScreen has wiped the first round's drawing by then, so each open menu is marked for
        // a full repaint and painted again, the top one with event 43 and the one under it with
        // 44.
        for (int32_t node : {kMainMenuNode, 3}) {
            if (node != kMainMenuNode) bench->OpenMenu(node);
            bench->FillScreen(kBackdrop);
            for (tMenuWindow* m : bench->Menus()) {
                m->fullRepaint = 1;
                bench->Paint(m, m == bench->Top() ? 43 : 44);
            }
            const std::string path = BuildPath(node == kMainMenuNode ? "menu_main.png" : "menu_gps_setup.png");
            EXPECT_TRUE(WritePng(path, 640, 480, bench->Pixels()));
        }
        // The main menu's column is drawn over; the screen right of the
        // submenu is not.
        const uint8_t* pixels = bench->Pixels();
        int32_t drawn = 0;
        for (int32_t yy = 0; yy < menu->height; ++yy) drawn += pixels[yy * 640 + 150] != kBackdrop ? 1 : 0;
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(pixels[470 * 640 + 639], kBackdrop);
    }));
}
