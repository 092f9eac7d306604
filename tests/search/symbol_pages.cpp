// The Select Symbol chooser and the Delete Icons page on a store of their
// own, with the event generator task running so that the lists' reload
// event (37) can be counted: where the chooser starts, that it reports a
// symbol however it closes, the three ways of deleting icons, and the
// Edit Waypoint page keeping the chosen symbol as the default of new
// waypoints.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "events/event_generator.h"
#include "faces/event_settings.h"
#include "position/navigation/follower_shared.h"
#include "graphics/view.h"
#include "userdata/map_settings.h"
#include "plotter/pages/waypoint_edit_page.h"
#include "search/pages/delete_icons_page.h"
#include "search/pages/select_symbol_page.h"
#include "support/search_tasks.h"
#include "ui/controls/scroll_list.h"
#include "ui/framework/blank_page.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

std::string Text(const tString& s)
{
    const tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

class SymbolPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartEventGeneratorTask(); }
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("symbol-pages-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        (void)DataStoreInstall(nullptr);
        store = std::make_unique<tDataStore>();
        store->StartStore((folder / "a.dat").c_str());
        (void)DataStoreInstall(store.get());
        tPageArgs args;
        args.pageId = {0, 0};
        args.size = {640, 480};
        args.windowMutex = &mutex;
        args.view = tSharedRef<tView>::New();
        pageArgs = args;
        ASSERT_TRUE(InTask([this] { opener = tSharedRef<tWindow>(tSharedRef<tBlankPage>::New(pageArgs)); }));
    }
    void TearDown() override
    {
        ASSERT_TRUE(InTask([this] { opener.Reset(); }));
        ASSERT_TRUE(WaitUntil(SearchTasksIdle));
        tEventGenerator::The().SetNewWaypointValue(10000);
        (void)DataStoreInstall(nullptr);
        store.reset();
        std::filesystem::remove_all(folder);
    }

    void AddIcons(const std::vector<int32_t>& symbols)
    {
        for (size_t n = 0; n < symbols.size(); ++n) {
            tIconRecord icon;
            icon.symbol = symbols[n];
            icon.position = {static_cast<int32_t>(n) * 100, 0};
            int16_t slot = -1;
            ASSERT_EQ(tDataStorageClient().AddIcon(icon, slot), kStoreOk);
        }
    }
    std::vector<int32_t> IconSymbols()
    {
        tDataStorageClient s;
        int16_t count = 0;
        EXPECT_EQ(s.GetIconCount(count), kStoreOk);
        std::vector<int32_t> out;
        for (int16_t n = 0; n < count; ++n) {
            tIconRecord icon;
            EXPECT_EQ(s.GetIcon(n, icon), kStoreOk);
            out.push_back(icon.symbol);
        }
        return out;
    }
    tSharedRef<tDeleteIconsPage> DeletePage()
    {
        tPageArgs args = pageArgs;
        args.pageId = {1, 2018};
        auto page = tSharedRef<tDeleteIconsPage>::New(args);
        page->SetUp();
        page->Fill();
        return page;
    }
    // Waits until the event generator has handed out every posted event.
    int32_t ReloadEvents(tCountingWindow& window)
    {
        EXPECT_TRUE(WaitUntil(SearchTasksIdle));
        return window.Count(kEventWaypointsChanged);
    }

    std::filesystem::path folder;
    std::unique_ptr<tDataStore> store;
    tMutex mutex{0, "SymbolPagesTest"};
    tPageArgs pageArgs;
    tSharedRef<tWindow> opener;
};

// The chooser over requester, moved to symbol's row and closed.
void Choose(const tSharedRef<tWindow>& requester, int32_t initial, tSelectSymbolPage::tChosen chosen, int32_t symbol)
{
    auto chooser = tSharedRef<tSelectSymbolPage>::New(requester, initial, chosen);
    chooser->SetUp();
    chooser->Fill();
    auto* list = dynamic_cast<tScrollList*>(chooser->ControlAt(tSelectSymbolPage::kIcons));
    ASSERT_NE(list, nullptr);
    list->SetSelection(MapSymbolRowOf(symbol), 0);
    chooser->OnControlChanged(tSelectSymbolPage::kIcons);
    chooser->Close();
}

int32_t gReported = 0;
int32_t gReports = 0;
void Remember(tWindow&, int32_t symbol)
{
    gReported = symbol;
    ++gReports;
}

// The chooser starts on the row of the initial id (row 0 for an id the
// table does not offer) and shows that row's name; closed without a move
// it reports that row's symbol, once, however often it is closed.
TEST_F(SymbolPages, SelectSymbolStartsOnTheInitialIdAndReportsOnClose)
{
    struct tCase {
        int32_t initial;
        int16_t row;
        int32_t reported;
        const char* name;
    };
    const tCase cases[] = {
        {10050, 0, 10000, "Waypoint Symbol Type 1"},  // kept for the system's marks
        {10042, 0, 10000, "Waypoint Symbol Type 1"},
        {0, 0, 10000, "Waypoint Symbol Type 1"},
        {10000, 0, 10000, "Waypoint Symbol Type 1"},
        {10041, 41, 10041, "Pier"},
        {10062, 42, 10062, "Interesting land feature"},
        {10082, 62, 10082, "Money/ATM"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.initial);
        ASSERT_TRUE(InTask([&] {
            gReports = 0;
            auto page = tSharedRef<tSelectSymbolPage>::New(opener, c.initial, &Remember);
            page->SetUp();
            page->Fill();
            EXPECT_EQ(Text(page->title), "Select Symbol");
            EXPECT_EQ(page->currentIndex, c.row);
            auto* list = dynamic_cast<tScrollList*>(page->ControlAt(tSelectSymbolPage::kIcons));
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->GetCount(), kMapSymbolRows);
            EXPECT_EQ(list->selected, c.row);
            EXPECT_EQ(Text(list->label), c.name);
            page->Close();
            page->Close();
            EXPECT_EQ(gReports, 1);
            EXPECT_EQ(gReported, c.reported);
        }));
    }
}

// A move in the grid changes the reported symbol and the name; EXIT closes
// and still reports.
TEST_F(SymbolPages, SelectSymbolFollowsTheGridAndExitReports)
{
    ASSERT_TRUE(InTask([&] {
        gReports = 0;
        auto page = tSharedRef<tSelectSymbolPage>::New(opener, 10035, &Remember);
        page->SetUp();
        page->Fill();
        EXPECT_NE(page->editMode, 0);
        auto* list = dynamic_cast<tScrollList*>(page->ControlAt(tSelectSymbolPage::kIcons));
        ASSERT_NE(list, nullptr);
        list->SetSelection(43, 0);
        page->OnControlChanged(tSelectSymbolPage::kIcons);
        EXPECT_EQ(Text(list->label), "Global location");
        page->OnExitKey(1);
        EXPECT_EQ(gReports, 0);
        page->OnExitKey(0);
        EXPECT_EQ(gReports, 1);
        EXPECT_EQ(gReported, 10063);
        EXPECT_NE(page->closeRequested, 0);
    }));
}

// Only "Yes" to the question deletes every icon; "No" and EXIT keep them.
TEST_F(SymbolPages, DeleteAllIconsOnlyOnYes)
{
    struct tCase {
        int16_t answer;
        bool deletes;
    };
    const tCase cases[] = {{2, false}, {0, false}, {1, true}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.answer);
        AddIcons({10001, 10002});
        const std::vector<int32_t> before = IconSymbols();
        tCountingWindow window;
        ASSERT_TRUE(InTask([&] {
            auto page = DeletePage();
            page->OnControlClicked(tDeleteIconsPage::kDeleteAll);
            EXPECT_TRUE(page->asking);
            page->OnChildResult(c.answer);
            EXPECT_EQ(page->closeRequested != 0, c.deletes);
        }));
        EXPECT_EQ(IconSymbols().empty(), c.deletes);
        if (!c.deletes) {
            EXPECT_EQ(IconSymbols(), before);
        }
        EXPECT_EQ(ReloadEvents(window), c.deletes ? 1 : 0);
        ASSERT_EQ(tDataStorageClient().DeleteAllIcons(), kStoreOk);
    }
}

// Deleting by symbol removes adjacent icons of that symbol and leaves the
// others in order; a symbol no icon uses deletes nothing but the lists are
// still told and the page still closes.
TEST_F(SymbolPages, DeleteBySymbolRemovesAdjacentIconsAndAlwaysTellsTheLists)
{
    struct tCase {
        std::vector<int32_t> icons;
        int32_t symbol;
        std::vector<int32_t> left;
    };
    const tCase cases[] = {
        {{10001, 10005, 10005, 10002, 10005}, 10005, {10001, 10002}},
        {{10005, 10005}, 10005, {}},
        {{10001, 10002}, 10030, {10001, 10002}},
        {{}, 10030, {}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.symbol);
        AddIcons(c.icons);
        tCountingWindow window;
        ASSERT_TRUE(InTask([&] {
            auto page = DeletePage();
            // The chooser the page opens, answered with the case's symbol.
            Choose(tSharedRef<tWindow>(page), 10000, &tDeleteIconsPage::OnSymbolChosen, c.symbol);
            EXPECT_NE(page->closeRequested, 0);
        }));
        EXPECT_EQ(IconSymbols(), c.left);
        EXPECT_EQ(ReloadEvents(window), 1);
        ASSERT_EQ(tDataStorageClient().DeleteAllIcons(), kStoreOk);
    }
}

// "Delete From Map" cannot be chosen while the current map view is in a
// route or search mode (4 to 8); otherwise it puts the view into the
// icon-deletion mode.
TEST_F(SymbolPages, DeleteFromMapFollowsTheViewMode)
{
    for (int32_t mode = 0; mode <= 11; ++mode) {
        SCOPED_TRACE(mode);
        const bool busy = mode >= 4 && mode <= 8;
        tMapView view;
        LoadMapView(0, view);
        view.mode = mode;
        SaveMapView(0, view, false);
        ASSERT_TRUE(InTask([&] {
            auto page = DeletePage();
            EXPECT_EQ(page->ControlAt(tDeleteIconsPage::kDeleteFromMap)->enabled == 0, busy);
            page->OnControlClicked(tDeleteIconsPage::kDeleteFromMap);
            EXPECT_EQ(page->closeRequested == 0, busy);
        }));
        LoadMapView(0, view);
        EXPECT_EQ(view.mode, busy ? mode : 2);
    }
}

// The symbol chosen on the Edit Waypoint page becomes the waypoint's and the
// stored default (record 89) that new waypoints start with.
TEST_F(SymbolPages, EditWaypointKeepsTheChosenSymbolAsTheDefault)
{
    tCountingWindow window;
    ASSERT_TRUE(InTask([&] {
        StoreSettingsItem89(10000);
        auto edit = tSharedRef<tEditWaypointPage>::New(opener, 0xFFFF, nullptr, tPageOpenArgs{});
        edit->SetUp();
        edit->Fill();
        EXPECT_EQ(edit->waypoint.symbol, 10000);
        Choose(tSharedRef<tWindow>(edit), edit->waypoint.symbol, &tEditWaypointPage::OnSymbolChosen, 10035);
        EXPECT_EQ(edit->waypoint.symbol, 10035);
        EXPECT_EQ(LoadSettingsItem89(), 10035);
        EXPECT_EQ(tEventGenerator::The().NewWaypointValue(), 10035);
        EXPECT_EQ(edit->closeRequested, 0);
    }));
    EXPECT_EQ(ReloadEvents(window), 1);
}

}  // namespace
