// What selecting a menu item does: one table-driven test per handler family
// (page openers, sub-menus, questions, check boxes) and the odd commands
// (WAAS, depth range, map settings, Reset Options, the destination
// waypoint, local time, demo mode, Initialize GPS, Toggle Active Map, the
// trail route and the rest).
#include <gtest/gtest.h>

#include "sonar/sonar_message_handler.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "faces/event_settings.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "events/selected_map_item.h"
#include "foundation/streams.h"
#include "host/product_model.h"
#include "maps/database/database_client.h"
#include "maps/database/map_options.h"
#include "userdata/map_settings.h"
#include "position/gps/gps_client.h"
#include "foundation/map_coordinates.h"
#include "search/map_search.h"
#include "sonar/sonar_chart_records.h"
#include "sonar/sonar_client.h"
#include "support/menu_support.h"
#include "userdata/feature_modes.h"
#include "ui/framework/message_window.h"
#include "ui/services/menu_handlers.h"
#include "ui/services/menu_item_window.h"
#include "ui/services/menu_server.h"
#include "ui/services/menu_window.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"
#include "userdata/settings_records.h"
#include "position/serial/serial_server.h"

using namespace menutest;

namespace {

// Turns the GPS simulator on or off through its settings record.
void SetSimulatorOn(bool on)
{
    // The whole record is loaded first and only its on field changed, so saving writes the other
    // simulator settings back as they were read.
    tGpsClient gps;
    tGpsSimulatorSettings simulator;
    gps.LoadSimulatorSettings(simulator);
    simulator.on = on ? 1 : 0;
    gps.SaveSimulatorSettings(simulator);
}

// One string shared by the whole process, because the port hook is a plain function that can hold
// no state of its own. It keeps growing across tests, so whoever reads it must clear it before
// installing the hook.
std::string& ReceiverWrites()
{
    static std::string text;
    return text;
}

// Takes the place of the serial server's portWrite hook. Bytes for port 0 are appended to
// ReceiverWrites(), while writes to other ports are dropped but still reported as successful, so
// the caller goes on as if the port had taken them. The count must not be negative, since it is
// cast to an unsigned size.
bool RecordReceiverWrite(int port, const void* bytes, int32_t count)
{
    if (port == 0) ReceiverWrites().append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    return true;
}

// Each test gets a fresh bench, but the feature flags, the map search state and the event
// generator are shared by the process. SetUp therefore gives them known values every time, and a
// test that needs others changes them after SetUp has run.
class MenuCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first so that it cannot undo the values laid on top of it below, and the
        // bench is made last so that it starts with all of them in place.
        ResetMenuNeighbours();
        MenuModelFeatures().feature2 = 2;
        MenuModelFeatures().feature4 = 1;
        // Reports one search entry to whatever asks for the count. The hook is shared state, which
        // is why TearDown sets it back to null.
        MapSearchState().countEntries = [] { return 1; };
        SetFlaggedMapLibrary(true);
        tEventGenerator::The().ApplyDemoMode(false);
        bench = std::make_unique<tMenuBench>();
    }
    void TearDown() override
    {
        // The bench goes before the search hook is cleared, so anything it does while closing
        // still finds the hook in place.
        bench.reset();
        MapSearchState().countEntries = nullptr;
    }

    // Makes the item, gives it ENTER as an open menu hands it over (the
    // menu's press gives the item event 10, its release event 9) and pumps;
    // the handle stays with the test so that questions can be answered.
    tMenuItemWindow* Select(int32_t id)
    {
        // A second Select makes held refer to the new item, so events sent through held afterwards
        // reach that item and no longer the earlier one.
        held = bench->MakeItem(id);
        auto* item = static_cast<tMenuItemWindow*>(held.window.Object().Get());
        // With no window behind the handle no event is sent, and the caller gets null. Tests that
        // go on to use the item check for this first; those that drop the result rely on their
        // later expectations.
        if (item == nullptr) return nullptr;
        PageHandleEvent(held, kWindowEnterRelease, 0, 0);
        PageHandleEvent(held, kWindowEnterPress, 0, 0);
        bench->Pump();
        return item;
    }
    // Hands the result straight to the item instead of pressing a button in the message window,
    // then pumps so that the effects are there when the test looks. A result of 1 is Yes; the
    // tests use 2 and 5 as answers that must do nothing. The item must not be null.
    void Answer(tMenuItemWindow* item, int16_t result)
    {
        item->DeliverChildResult(result);
        bench->Pump();
    }

    std::unique_ptr<tMenuBench> bench;
    tPageHandle held;
};

// Only for ids that have a record, since the result of FindMenuItem is dereferenced unchecked. Ids
// 7 and 2075 qualify although their text is null; 28 and 2076 do not.
const tMenuItem& Record(int32_t id)
{
    return *FindMenuItem(id);
}

int16_t WaypointCount()
{
    // Starts at 0 because the status of the call is dropped.
    int16_t n = 0;
    (void)tDataStorageClient().GetWaypointCount(n);
    return n;
}

// Lists the groups that hold at least one record, in ascending order. Two snapshots can be
// compared directly to see whether a group has appeared or gone, but a changed value inside a
// group does not show.
std::vector<int32_t> StoredGroups()
{
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetRecordGroupCount(count);
    std::vector<int32_t> groups;
    for (int16_t i = 0; i < count; ++i) {
        int32_t g = 0;
        int16_t entries = 0;
        // A group counts only when both its number and its entry count could be read, so a group
        // left with no entries is treated like one that does not exist.
        if (store.GetRecordGroupAt(i, g) == kStoreOk && store.GetRecordGroupEntryCount(g, entries) == kStoreOk &&
            entries > 0) {
            groups.push_back(g);
        }
    }
    // Sorted so that the comparison does not depend on the order in which the store lists its
    // groups.
    std::sort(groups.begin(), groups.end());
    return groups;
}

// The languages asked for with SetLanguage.
std::vector<int32_t> Languages(const tMenuBench& bench)
{
    std::vector<int32_t> out;
    for (const auto& m : bench.log) {
        // The id is tested before the cast, because the log holds mail of many types and only this
        // one carries the language value. The order of the log is kept.
        if (m->id == kGmSetLanguage) out.push_back(static_cast<const tGmSetLanguageMail*>(m.Get())->value);
    }
    return out;
}

// The first byte of record (group, 0), or -1 when there is none.
int32_t FirstByte(int32_t group)
{
    tMemoryStream in;
    uint8_t value = 0;
    // A stored byte reads as 0 to 255, so -1 cannot be mistaken for one. A record that exists but
    // is empty also gives -1.
    if (tDataStorageClient().ReadRecord(group, 0, in) != kStoreOk || !in.ReadBytes(&value, 1)) return -1;
    return value;
}

}  // namespace

// ---- families ---------------------------------------------------------------------------------

TEST_F(MenuCommands, EveryFamilyItemPointsAtItsFamilyHandlerAndHasARow)
{
    // The ids from the four handler tables are gathered first, so that each menu record can be
    // checked against them in both directions.
    std::set<int32_t> openers, submenus, questions, checks;
    for (int32_t i = 0; i < kPageOpenerCount; ++i) openers.insert(kPageOpeners[i].item);
    for (int32_t i = 0; i < kSubmenuCount; ++i) submenus.insert(kSubmenus[i].item);
    for (int32_t i = 0; i < kQuestionCount; ++i) questions.insert(kQuestions[i].item);
    for (int32_t i = 0; i < kCheckRowCount; ++i) checks.insert(kCheckRows[i].item);
    int32_t live = 0;
    for (int32_t id = 0; id < 2100; ++id) {
        const tMenuItem* r = FindMenuItem(id);
        // Two kinds of gap are passed over: ids without a record, such as 28, and records without
        // a text, such as 7.
        if (r == nullptr || r->text == nullptr) continue;
        ++live;
        SCOPED_TRACE(id);
        // Comparing two truth values catches both mistakes at once: an item whose handler has no
        // row to look up, and a row whose item never calls the handler. The lines below do the
        // same for the other families.
        EXPECT_EQ(r->onSelect == SelectOpenPage, openers.count(id) == 1);
        EXPECT_EQ(r->onSelect == SelectOpenSubmenu, submenus.count(id) == 1);
        EXPECT_EQ(r->onSelect == SelectAskQuestion, questions.count(id) == 1);
        // A question needs both halves, one handler to ask and one to take the answer. In the same
        // way a check box needs a handler to flip the setting and one to read it for the mark.
        EXPECT_EQ(r->onAnswer == AnswerQuestion, questions.count(id) == 1);
        EXPECT_EQ(r->onSelect == SelectToggleSetting, checks.count(id) == 1);
        EXPECT_EQ(r->isChecked == IsSettingChecked, checks.count(id) == 1);
        EXPECT_EQ(r->kind == kMenuItemSubmenu, submenus.count(id) == 1);
    }
    // Pins the number of ids that have a text, so adding or removing a menu item means changing
    // this number too.
    EXPECT_EQ(live, 116);
    EXPECT_EQ(Record(7).text, nullptr);
    EXPECT_EQ(Record(2075).text, nullptr);
    EXPECT_EQ(FindMenuItem(28), nullptr);
    EXPECT_EQ(FindMenuItem(2076), nullptr);
}

// Runs the whole opener table through one body: every row that is available must open exactly its
// own page, and must leave the menus open or close them as its closesMenus says.
TEST_F(MenuCommands, PageOpenersOpenTheirPageAboveTheMenusOrAlone)
{
    for (int32_t i = 0; i < kPageOpenerCount; ++i) {
        const tPageOpenerRow& row = kPageOpeners[i];
        SCOPED_TRACE(row.item);
        // Item 2019 is tried with feature4 at 0 and the others with 1. The flag has to be set
        // before the availability check on the next line, and it is set again on every pass so
        // that 2019 does not affect the rows after it.
        MenuModelFeatures().feature4 = row.item == 2019 ? 0 : 1;
        if (!tMenuItemWindow::IsAvailable(row.item)) continue;  // never listed (27, 2066)
        ASSERT_TRUE(InTask([&] {
            // One menu is opened first so that the depth afterwards tells the two outcomes apart:
            // 1 when the page lies above the menu, 0 when the row closes the menus. The log is
            // then cleared so that only mail from the selection counts.
            bench->OpenMenu(kMainMenuNode);
            bench->ClearLog();
            ASSERT_NE(Select(row.item), nullptr);
            EXPECT_EQ(bench->OpenedPages(), std::vector<int32_t>{row.page});
            EXPECT_EQ(bench->Depth(), row.closesMenus ? 0 : 1);
            // Returns to depth 0, so that the next row's menu is again the only one.
            tMenuServerClient().CloseAllMenus();
            bench->Pump();
        }));
    }
}

// Uses RIGHT instead of ENTER, so the item is made by hand and not through Select. The menu that
// ends up on top must be the one numbered in the row.
TEST_F(MenuCommands, SubmenuItemsOpenTheirNumberedMenu)
{
    for (int32_t i = 0; i < kSubmenuCount; ++i) {
        const tSubmenuRow& row = kSubmenus[i];
        SCOPED_TRACE(row.item);
        ASSERT_TRUE(InTask([&] {
            held = bench->MakeItem(row.item);
            PageHandleEvent(held, kWindowRightPress, 0, 0);
            EXPECT_EQ(tMenuServer::The().Depth(), 0);  // RIGHT acts on release
            PageHandleEvent(held, kWindowRightRelease, 0, 0);
            EXPECT_EQ(tMenuServer::The().TopNode(), row.menu);
            // Without this the next row would fail its check that the depth is still 0 after the
            // press.
            tMenuServerClient().CloseAllMenus();
            bench->Pump();
        }));
    }
}

// Covers the answers that must change nothing, for every row of the question table. What Yes does
// differs from item to item and is tested in YesAnswersOfTheQuestions.
TEST_F(MenuCommands, QuestionsAskWithYesAndNoAndOnlyYesActs)
{
    for (int32_t i = 0; i < kQuestionCount; ++i) {
        const tQuestionRow& row = kQuestions[i];
        SCOPED_TRACE(row.item);
        // Item 2008 is asked with feature4 at 0, the others with 1; the test of its Yes answer
        // clears the flag for the same reason.
        MenuModelFeatures().feature4 = row.item == 2008 ? 0 : 1;
        SetNavigating(true);  // Cancel Navigation is not greyed
        ASSERT_TRUE(InTask([&] {
            tMenuItemWindow* item = Select(row.item);
            ASSERT_NE(item, nullptr);
            const std::vector<tMessageWindow*> asked = bench->Messages();
            // This has to stop the lambda on failure, since the lines below read asked[0], which
            // does not exist when nothing was asked.
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(Text(asked[0]->title), "Warning");
            EXPECT_EQ(Text(asked[0]->text), Text(LanguageText(row.question, 0)));
            EXPECT_EQ(asked[0]->icon, 72);
            EXPECT_EQ(Text(asked[0]->buttonLabels[0]), "Yes");
            EXPECT_EQ(Text(asked[0]->buttonLabels[1]), "No");
            // The snapshot is taken and the log cleared once the question is up, so that opening
            // the question is not counted as an effect of the answer.
            const std::vector<int32_t> groups = StoredGroups();
            bench->ClearLog();
            // Two different results that are not Yes go to the same item. Neither may send any
            // mail or make a record group appear or vanish.
            Answer(item, 2);
            Answer(item, 5);
            EXPECT_TRUE(bench->log.empty());
            EXPECT_EQ(StoredGroups(), groups);
        }));
    }
}

// Each row is judged through its own read function, so the test needs no knowledge of where a
// setting is kept or what its default is. It only requires that selecting the item turns the value
// round.
TEST_F(MenuCommands, CheckBoxesFlipStoreAtOnceAndSurviveARestart)
{
    for (int32_t i = 0; i < kCheckRowCount; ++i) {
        const tCheckRow& row = kCheckRows[i];
        SCOPED_TRACE(row.item);
        SetNavigating(true);  // View Destination is not greyed
        SetBusDevices(8591, 2);  // Auto GPS Selection is listed
        if (!tMenuItemWindow::IsAvailable(row.item)) continue;  // never listed (2010, 2063)
        ASSERT_TRUE(InTask([&] {
            const bool before = row.read();
            tMenuItemWindow* item = Select(row.item);
            ASSERT_NE(item, nullptr) << "not available";
            EXPECT_EQ(row.read(), !before);
            // The check mark follows at once, and again after an update.
            ASSERT_NE(item->CheckControl(), nullptr);
            EXPECT_EQ(item->CheckControl()->checked != 0, !before);
            PageHandleEvent(held, kWindowUpdate, 0, 0);
            EXPECT_EQ(item->CheckControl()->checked != 0, !before);
            if (row.item != 2052) {  // the indoor flag is GPS state, not stored
                // Reopening the store before reading again shows that the new value was written
                // out and not merely held in memory.
                bench->ReopenStore();
                EXPECT_EQ(row.read(), !before);
            }
            (void)Select(row.item);
            // The second selection has to bring back the first value, which also leaves the
            // setting as it was for the rows that follow.
            EXPECT_EQ(row.read(), before);
        }));
    }
}

// ---- odd check boxes --------------------------------------------------------------------------

TEST_F(MenuCommands, RequireWaasTurnsWaasOnWithItsOnParameters)
{
    ASSERT_TRUE(InTask([this] {
        (void)Select(2009);  // WAAS off: mode 2
        // The rest of the test is about turning WAAS back on, so it stops here if the first
        // selection did not turn it off.
        ASSERT_FALSE(tGpsClient().GetWaas());
        tWaasParams params;
        tGpsClient().GetWaasParams(params);
        EXPECT_EQ(params.mode, 2);
        (void)Select(2034);
        // The default passed is the opposite of the value expected, here and in the check after
        // the second selection. A missing record would therefore fail the test instead of passing
        // by its default.
        EXPECT_TRUE(LoadBoolRecord(kRequireWaasGroup, false));
        EXPECT_TRUE(tGpsClient().GetWaas());
        tGpsClient().GetWaasParams(params);
        EXPECT_EQ(params.mode, 0);
        EXPECT_EQ(params.second, 400);
        EXPECT_EQ(params.fifth, 2000000000);
        (void)Select(2034);  // off: nothing else changes
        EXPECT_FALSE(LoadBoolRecord(kRequireWaasGroup, true));
        EXPECT_TRUE(tGpsClient().GetWaas());
    }));
}

// Turning the automatic range on sets one feature byte; turning it off clears two others, but only
// when the third byte is set. Both sides of that condition are walked through.
TEST_F(MenuCommands, AutoDepthRangeSetsAndClearsTheSonarFeatureBytes)
{
    ASSERT_TRUE(InTask([this] {
        const int32_t preset = 0;
        // Puts the five bytes into one list, so that a single comparison also shows that the bytes
        // not meant to change did not.
        auto bytes = [](const tSonarItem5& f) {
            return std::vector<int>{f.automaticChart, f.primary50kHz, f.fishSymbols, f.fishDepths, f.b4};
        };
        tSonarItem5 features{0, 1, 1, 1, 1};
        tSonarClient().StoreSonarItem5(&preset, features);
        tSonarRange range;
        tSonarClient().LoadSonarRange(&preset, range);
        // The range starts as manual, so that the first selection is certain to turn it on.
        range.autoRange = 0;
        ASSERT_TRUE(tSonarClient().StoreSonarRange(&preset, range));

        (void)Select(1011);  // on: the first feature byte turns on
        tSonarClient().LoadSonarItem5(&preset, features);
        EXPECT_EQ(bytes(features), (std::vector<int>{1, 1, 1, 1, 1}));
        (void)Select(1011);  // off: third and fourth cleared as the third was set
        tSonarClient().LoadSonarItem5(&preset, features);
        EXPECT_EQ(bytes(features), (std::vector<int>{1, 1, 0, 0, 1}));
        // The bytes were 1, 1, 0, 0, 1 and are now 1, 1, 0, 1, 1. Switching on and off again finds
        // the third byte at 0, so the fourth keeps its 1; had the third been set, both would have
        // been cleared as in the step before.
        features.fishDepths = 1;
        tSonarClient().StoreSonarItem5(&preset, features);
        (void)Select(1011);
        (void)Select(1011);  // off with the third clear: the fourth stays
        tSonarClient().LoadSonarItem5(&preset, features);
        EXPECT_EQ(features.fishDepths, 1);
    }));
}

// The new value is worked out from the active window and then written either to that window alone
// or, once item 2023 is on, to both. The steps build on each other, so their order matters.
TEST_F(MenuCommands, MapSettingsFollowTheActiveWindowAndChangeBothMaps)
{
    ASSERT_TRUE(InTask([this] {
        // Window 1 is made the active one so that a command which always wrote to window 0 would
        // be noticed.
        tEventGenerator::The().activeMapWindow = 1;
        tMapSettings w0;
        tMapSettings w1;
        (void)Select(2027);  // auto zoom, only window 1
        LoadMapSettings(0, w0);
        LoadMapSettings(1, w1);
        EXPECT_FALSE(w0.autoZoom);
        EXPECT_TRUE(w1.autoZoom);
        (void)Select(2023);  // change both maps
        (void)Select(2027);  // off in both, whatever window 0 held
        LoadMapSettings(0, w0);
        LoadMapSettings(1, w1);
        // Before this step window 0 was off and window 1 on. The active window's on becomes off
        // and goes to both; had each window been flipped by itself, window 0 would now be on.
        EXPECT_FALSE(w0.autoZoom);
        EXPECT_FALSE(w1.autoZoom);
        (void)Select(2072);  // compass overlay on: track up in both
        LoadMapSettings(0, w0);
        // Window 0 is not the active one, so finding the overlay and the orientation here shows
        // that the change reached both maps.
        EXPECT_TRUE(w0.compassOverlay);
        EXPECT_EQ(w0.orientation, 1);
        (void)Select(2030);  // grid lines in both category records
        tMapCategories c0;
        tMapCategories c1;
        // The grid is kept among the map categories, which have their own record for each window,
        // apart from the map settings read above.
        LoadMapCategories(0, c0);
        LoadMapCategories(1, c1);
        EXPECT_TRUE(c0.On(kCategoryGrid));
        EXPECT_TRUE(c1.On(kCategoryGrid));
    }));
}

// This command writes to both windows without item 2023 having been selected. The windows start
// out different, so that copying the active window's opposite can be told from flipping each one.
TEST_F(MenuCommands, PopupMapInformationSetsBothWindowsToTheOppositeOfTheActiveOne)
{
    ASSERT_TRUE(InTask([this] {
        tMapView view;
        LoadMapView(0, view);
        // Window 0 starts off and window 1 on. The opposite of window 1 is off, so both must end
        // off; flipping each by itself would have turned window 0 on.
        view.showCursorInfo = false;
        SaveMapView(0, view, false);
        tEventGenerator::The().activeMapWindow = 1;  // window 1 keeps its default: on
        (void)Select(2040);
        tMapView v0;
        tMapView v1;
        LoadMapView(0, v0);
        LoadMapView(1, v1);
        EXPECT_FALSE(v0.showCursorInfo);
        EXPECT_FALSE(v1.showCursorInfo);
    }));
}

// ---- larger commands --------------------------------------------------------------------------

TEST_F(MenuCommands, ResetOptionsKeepsExactlyTheListedGroups)
{
    ASSERT_TRUE(InTask([this] {
        tDataStorageClient store;
        // Every group from 0 to 118 gets its own number as content, which fits in one byte. A
        // group that still gives its number afterwards was left alone.
        for (int32_t g = 0; g < 119; ++g) {
            // Two bytes: a whole record of the kept two-byte groups (33, the
            // trail being recorded, is read again by the settings reload).
            tMemoryStream record;
            record.WriteU8(static_cast<uint8_t>(g)).WriteU8(static_cast<uint8_t>(g));
            ASSERT_EQ(store.WriteRecord(g, 0, record), kStoreOk);
        }
        // A menu is open while the question is answered, so that the depth of 0 checked at the end
        // shows that Yes closed it.
        bench->OpenMenu(kMainMenuNode);
        tMenuItemWindow* item = Select(4);
        // Cleared after the question has appeared, so the mail counted below comes from the answer
        // alone.
        bench->ClearLog();
        Answer(item, 1);
        // The kept groups hold what was written; every other group was
        // deleted (the language and the page settings come back at once,
        // written afresh with their defaults).
        // 33 is kept too, but it names a trail (0x2121) that does not
        // exist, so the reload's trail recorder starts a fresh one there.
        const std::set<int32_t> kept = {0, 25, 34, 35, 36, 85, 86, 96, 102, 118};
        for (int32_t g = 0; g < 119; ++g) {
            SCOPED_TRACE(g);
            if (g == 33) continue;
            if (kept.count(g) == 1) {
                EXPECT_EQ(FirstByte(g), g);
            } else {
                // Accepts both ways of being reset: -1 for a record that is gone, and any other
                // byte for one written afresh with defaults.
                EXPECT_NE(FirstByte(g), g);
            }
        }
        EXPECT_EQ(bench->Depth(), 0);
        EXPECT_EQ(Languages(*bench), std::vector<int32_t>{0});
        // The counts here are exact, so a reset that ran the startup sequence, the settings reload
        // or the database reload twice would fail just like one that left it out.
        EXPECT_EQ(bench->Count(kGmRunStartupSequence), 1);
        EXPECT_EQ(tEventGenerator::The().settingsReloads, 1);
        EXPECT_EQ(TakeDatabaseRequests(kDatabaseReload), 1);
    }));
}

// Three selections of the same item: a plain destination that keeps its name, one with
// keepPosition set that is named differently, and one whose waypoint cannot be stored.
TEST_F(MenuCommands, DestinationWaypointIsAddedAndShownOrTheStoreErrorShown)
{
    ASSERT_TRUE(InTask([this] {
        // A go-to to a map position with no stored waypoint and no feature.
        tNavigationState state;
        state.active = 1;
        state.targetKind = kTargetPlace;
        state.target = tLatLon{0.5, -1.2};
        // The line break inside the name is deliberate: it must arrive in the stored waypoint
        // unchanged.
        state.targetName = tString("Buoy\r\nNorth");
        StoreNavigationState(state);
        SetNavigating(true);
        (void)Select(2064);
        ASSERT_EQ(WaypointCount(), 1);
        int16_t slot = -1;
        tWaypointRecord waypoint;
        (void)tDataStorageClient().GetWaypointIndexAt(0, slot);
        (void)tDataStorageClient().GetWaypoint(slot, waypoint);
        EXPECT_EQ(Text(waypoint.name), "Buoy\r\nNorth");
        EXPECT_EQ(waypoint.symbol, 10000);
        EXPECT_EQ(waypoint.kind, 1);
        EXPECT_EQ(waypoint.altitude, -10000);
        // The navigation state holds latitude and longitude while a waypoint holds a Mercator
        // point, so the expected value goes through the same conversion.
        EXPECT_EQ(waypoint.position, LatLonToMercator(tLatLon{0.5, -1.2}));
        EXPECT_TRUE(bench->Messages().empty());
        EXPECT_EQ(bench->Count(kGmOpenPopupWindow), 1);  // the information page

        // The target name is still the buoy's, yet the second waypoint must be called Anchor:
        // keepPosition decides the name before the target's own name is considered.
        state.keepPosition = 1;
        StoreNavigationState(state);
        (void)Select(2064);
        (void)tDataStorageClient().GetWaypointIndexAt(1, slot);
        (void)tDataStorageClient().GetWaypoint(slot, waypoint);
        EXPECT_EQ(Text(waypoint.name), "Anchor");

        // A store that cannot write: the error, and no other waypoint's page.
        tDataStore broken;
        // The folder does not exist, so no file can be created there and adding the waypoint has
        // to fail.
        broken.StartStore("/nonexistent-folder/menus.dat");
        // The store that was installed before is remembered and put back below, because broken is
        // a local object and must not stay installed once the lambda has ended.
        tDataStore* previous = DataStoreInstall(&broken);
        StoreNavigationState(state);
        bench->ClearLog();
        tMenuItemWindow* item = Select(2064);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(bench->MessageTexts(),
                  std::vector<std::string>{"Error|Out of data storage space. Delete waypoints, routes, icons, or "
                                           "trails to free storage."});
        (void)DataStoreInstall(previous);
        // The log was cleared before the failing selection, so the information page of the earlier
        // ones is not in this count.
        EXPECT_EQ(bench->Count(kGmOpenPopupWindow), 1);
    }));
}

// Two items that check a condition first. Each is selected once when refused, which gives one
// message and no page, and once when allowed, which gives the page.
TEST_F(MenuCommands, ConditionsBeforeAPageOpens)
{
    ASSERT_TRUE(InTask([this] {
        (void)Select(2012);  // no fix
        EXPECT_TRUE(bench->OpenedPages().empty());
        EXPECT_EQ(bench->MessageTexts(),
                  std::vector<std::string>{
                      "Error|You must first acquire your position before you set your local time."});
        {
            // The follower's current fix is changed under the event generator's mutex. The inner
            // block releases it before the next selection, so the lock is not held while the item
            // runs and the bench pumps.
            tMutexGuard guard(tEventGenerator::The().Mutex());
            tNavigationFollower::The().current.valid = 1;
        }
        bench->ClearLog();
        (void)Select(2012);
        EXPECT_EQ(bench->OpenedPages(), std::vector<int32_t>{2013});

        // Demo mode is process-wide state. It is switched off again below, which allows the second
        // selection.
        tEventGenerator::The().ApplyDemoMode(true);
        bench->ClearLog();
        (void)Select(2002);
        EXPECT_TRUE(bench->OpenedPages().empty());
        EXPECT_EQ(bench->MessageTexts(),
                  std::vector<std::string>{"Error|Cannot plan routes in Demo Mode.\n\nTo exit Demo Mode, connect a "
                                           "transducer or GPS module to the unit."});
        tEventGenerator::The().ApplyDemoMode(false);
        bench->ClearLog();
        (void)Select(2002);
        EXPECT_EQ(bench->OpenedPages(), std::vector<int32_t>{2010});
    }));
}

// First the refusal while simulating, which must leave the map view alone, then the real run,
// which changes the view, closes the menus and shows the instructions.
TEST_F(MenuCommands, InitializeGpsRecordsWhereToReturnAndShowsTheFullMap)
{
    ASSERT_TRUE(InTask([this] {
        SetSimulatorOn(true);
        // Kept for comparison: the refusal is complete only if the mode of the view is the same
        // afterwards.
        tMapView before;
        LoadMapView(0, before);
        (void)Select(2006);
        EXPECT_EQ(bench->MessageTexts(), std::vector<std::string>{"Error|Cannot initialize the GPS while simulating."});
        tMapView after;
        LoadMapView(0, after);
        EXPECT_EQ(after.mode, before.mode);

        SetSimulatorOn(false);
        tDataStorageClient store;
        // The current layout is given a number of its own, 4, so that the returnPageGroup found in
        // the view below can be traced back to it.
        ASSERT_EQ(store.SetCurrentPageLayout(4), kStoreOk);
        (void)store.SetLayoutActiveWindow(4, 0);
        bench->OpenMenu(kMainMenuNode);
        bench->ClearLog();
        (void)Select(2006);
        LoadMapView(0, after);
        EXPECT_EQ(after.mode, 1);
        EXPECT_EQ(after.returnPageGroup, 4);
        EXPECT_EQ(bench->Depth(), 0);
        ASSERT_EQ(bench->Count(kGmShowPage), 1);
        EXPECT_EQ(bench->MessageTexts(),
                  std::vector<std::string>{"Instructions|Move the cursor near your location and press the ENT key."});
    }));
}

// The layout starts with one window, where the command must do nothing, and then gets a second
// one, where two selections must move the focus there and back.
TEST_F(MenuCommands, ToggleActiveMapSwitchesBetweenTwoWindowsOnly)
{
    ASSERT_TRUE(InTask([this] {
        tDataStorageClient store;
        const int32_t layout = 14;
        const int32_t page[2] = {0, 3002};
        // Both windows are the same size, 640 by 240. The first is placed at 0, 0 and the second
        // at 0, 240, directly below it.
        const int16_t size[2] = {640, 240};
        int16_t index = 0;
        const int16_t top[2] = {0, 0};
        ASSERT_EQ(store.AddWindowItem(layout, 0, page, top, size, tDataItemRef{}, index), kStoreOk);
        (void)store.SetCurrentPageLayout(layout);
        (void)store.SetLayoutActiveWindow(layout, 0);
        (void)Select(2060);  // one window: nothing
        EXPECT_TRUE(bench->Messages().empty());
        EXPECT_EQ(bench->Count(kGmShowPage), 0);

        const int16_t lower[2] = {0, 240};
        ASSERT_EQ(store.AddWindowItem(layout, 0, page, lower, size, tDataItemRef{}, index), kStoreOk);
        // The selected window is noted after each pass and compared as a whole: first 1, the lower
        // window, then 0, the upper one again.
        std::vector<int16_t> focus;
        for (int i = 0; i < 2; ++i) {
            bench->ClearLog();
            (void)Select(2060);
            int16_t selected = -1;
            (void)store.GetWindowSelectedItem(layout, 0, selected);
            focus.push_back(selected);
            EXPECT_EQ(bench->Count(kGmShowPage), 1);
        }
        EXPECT_EQ(focus, (std::vector<int16_t>{1, 0}));
        // Each pass clears the log, so only the notice of the second pass is left, and that one
        // names the upper window.
        EXPECT_EQ(bench->MessageTexts(), std::vector<std::string>{"Notice|The upper window is now the selected window."});
    }));
}

// The work has two halves: selecting the item files a request for the trail's points and shows a
// waiting message, and the route is built only when the result arrives. The test plays the part of
// the search through deliver, so it can look at the state in between.
TEST_F(MenuCommands, NavigateTrailBuildsAHomeRouteBackwardsAndReplacesTheLastOne)
{
    ASSERT_TRUE(InTask([this] {
        tDataStorageClient store;
        // The recorded trail; its route result is the trail's points.
        const std::vector<tMercatorPoint> points = {{100, 1}, {200, 2}, {300, 3}};
        int16_t trail = -1;
        ASSERT_EQ(store.NewTrack(trail), kStoreOk);
        ASSERT_EQ(store.SetTrackPointLimit(trail, 1000), kStoreOk);
        tPointList list;
        ASSERT_TRUE(list.Allocate(3));
        list.count = 3;
        // The same three points are used for the stored trail and for the search result, so the
        // route can be checked against one list.
        for (int16_t k = 0; k < 3; ++k) list.points[k] = points[static_cast<size_t>(k)];
        ASSERT_EQ(store.AppendTrackPoints(trail, list), kStoreOk);
        StoreActiveTrail(static_cast<uint16_t>(trail));
        // The filed result (the trail's own points) and its event, as the
        // event generator hands it to the item.
        auto deliver = [&] {
            // The request must be pending before it can be answered. The points and the ready flag
            // are filled in before the event is sent, so that the item finds a complete result
            // when the event reaches it.
            tSearchFrontEnd& search = tSearchFrontEnd::The();
            EXPECT_TRUE(search.trailPoints.pending);
            ASSERT_TRUE(search.trailPointList.Allocate(3));
            for (int16_t k = 0; k < 3; ++k) search.trailPointList[k] = points[static_cast<size_t>(k)];
            search.trailPoints.ready = true;
            // The event goes to the item behind held, which is the one from the latest Select, so
            // each deliver answers the selection just before it.
            static_cast<tWindow*>(held.window.Object().Get())->BroadcastLocked(kTrailRouteReadyEvent);
            bench->Pump();
        };
        (void)Select(2055);
        EXPECT_EQ(bench->MessageTexts(),
                  std::vector<std::string>{"Working...|Creating a route from the trail. Please wait."});
        // A value of 0 means the waiting message may not be cancelled while the route is being
        // prepared.
        EXPECT_EQ(bench->Messages()[0]->cancelable, 0);
        EXPECT_TRUE(tSearchFrontEnd::The().trailPoints.pending);
        deliver();
        int16_t routes = 0;
        (void)store.GetRouteCount(routes);
        ASSERT_EQ(routes, 1);
        int16_t route = -1;
        (void)store.GetRouteIndexAt(0, route);
        tString name;
        (void)store.GetRouteName(route, name);
        EXPECT_EQ(Text(name), "(Home)");
        int16_t count = 0;
        (void)store.GetRoutePointCount(route, count);
        ASSERT_EQ(count, 3);
        for (int16_t k = 0; k < 3; ++k) {
            int16_t slot = -1;
            tWaypointRecord w;
            (void)store.GetRoutePoint(route, k, slot);
            (void)store.GetWaypoint(slot, w);
            // The route leads back along the trail. For k = 0 the position is points[2], that is
            // 300, 3, and it is named (1); for k = 2 it is points[0], that is 100, 1, named (3).
            EXPECT_EQ(w.position, points[static_cast<size_t>(2 - k)]);
            EXPECT_EQ(w.symbol, 10043);
            EXPECT_EQ(Text(w.name), "(" + std::to_string(k + 1) + ")");
        }
        EXPECT_TRUE(FollowingRoute());

        // An imported waypoint in the old route stays; the generated ones go.
        tWaypointRecord imported;
        imported.kind = 0;
        imported.name = tString("Dock");
        int16_t dock = -1;
        ASSERT_EQ(store.AddWaypoint(imported, dock), kStoreOk);
        // Index 3 is behind the three generated points 0 to 2, so the old route now has four
        // points, of which one was not made by the command.
        ASSERT_EQ(store.InsertRoutePoint(route, 3, dock), kStoreOk);
        (void)Select(2055);
        (void)store.GetRouteCount(routes);
        // Already before the new result arrives the old route is gone and navigation has stopped.
        // Of the four waypoints only Dock is left.
        EXPECT_EQ(routes, 0);
        EXPECT_EQ(WaypointCount(), 1);
        EXPECT_FALSE(tNavigationFollower::The().IsNavigating());
        deliver();
        (void)store.GetRouteCount(routes);
        EXPECT_EQ(routes, 1);
        // Dock and the three new generated waypoints; more than four would mean that generated
        // points of the old route had been left behind.
        EXPECT_EQ(WaypointCount(), 4);
    }));
}

// The counterpart to the test of the refused questions: each item is selected, answered with 1,
// and then judged by its own effect.
TEST_F(MenuCommands, YesAnswersOfTheQuestions)
{
    ASSERT_TRUE(InTask([this] {
        tDataStorageClient store;
        tWaypointRecord w;
        int16_t slot = -1;
        ASSERT_EQ(store.AddWaypoint(w, slot), kStoreOk);
        bench->OpenMenu(kMainMenuNode);
        Answer(Select(2037), 1);  // delete all: the menus stay open
        EXPECT_EQ(WaypointCount(), 0);
        // Compare with Cancel Navigation further down, which closes the same menu and leaves a
        // depth of 0.
        EXPECT_EQ(bench->Depth(), 1);

        int16_t track = -1;
        ASSERT_EQ(store.NewTrack(track), kStoreOk);
        StoreActiveTrail(static_cast<uint16_t>(track));
        Answer(Select(2053), 1);
        // The cleared trail is gone; with recording on, the recorder goes on
        // into a new, empty trail.
        int16_t tracks = -1;
        (void)store.GetTrackCount(tracks);
        ASSERT_LE(tracks, 1);
        // Both outcomes are accepted. If there is a trail, it must be empty and be the one
        // recorded into; if there is none, the active trail must read 0xFFFF.
        if (tracks == 1) {
            int16_t slot = -1;
            int16_t points = -1;
            ASSERT_EQ(store.GetTrackIndexAt(0, slot), kStoreOk);
            (void)store.GetTrackPointCount(slot, points);
            EXPECT_EQ(points, 0);
            EXPECT_EQ(LoadActiveTrail(), static_cast<uint16_t>(slot));
        } else {
            EXPECT_EQ(LoadActiveTrail(), 0xFFFF);
        }

        SetNavigating(true);
        Answer(Select(2021), 1);
        EXPECT_FALSE(tNavigationFollower::The().IsNavigating());
        EXPECT_EQ(bench->Depth(), 0);

        MenuModelFeatures().feature4 = 0;
        // The string is shared by the process, so whatever was recorded earlier is removed before
        // the sentence is looked for.
        ReceiverWrites().clear();
        tSerialServerHooks& hooks = tSerialServer::The().hooks;
        // A copy of all the hooks, while hooks itself refers to the live ones. Assigning the copy
        // back after the answer ends the recording, so only writes made during that answer are
        // seen.
        const tSerialServerHooks saved = hooks;
        hooks.portWrite = RecordReceiverWrite;
        Answer(Select(2008), 1);
        hooks = saved;
        // The receiver (speaking NMEA) gets the initialisation sentence with
        // the cold-start reset mode.
        EXPECT_NE(ReceiverWrites().find("$PSRF104,"), std::string::npos) << ReceiverWrites();
        // In an NMEA sentence the checksum follows the asterisk, so this matches a 4 in the last
        // field only.
        EXPECT_NE(ReceiverWrites().find(",4*"), std::string::npos) << ReceiverWrites();

        // Easy mode holds across the layout rebuild, and Advanced Mode ends it.
        bench->ClearLog();
        Answer(Select(2046), 1);
        EXPECT_EQ(bench->Count(kGmRunStartupSequence), 1);
        tFeatureModeRecord modes;
        LoadFeatureModes(modes);
        EXPECT_TRUE(modes.firstModeFlag);
        Answer(Select(2047), 1);
        LoadFeatureModes(modes);
        EXPECT_FALSE(modes.firstModeFlag);
    }));
}

// A run of short commands that need little preparation. They share one task and one store, so
// settings left by one step are still there for the next.
TEST_F(MenuCommands, SimpleCommands)
{
    ASSERT_TRUE(InTask([this] {
        // Hide GPS Features: sonar-only menus, then a new start.
        (void)Select(2032);
        tFeatureModeRecord modes;
        LoadFeatureModes(modes);
        EXPECT_TRUE(modes.hideGps);
        EXPECT_EQ(bench->Count(kGmRunStartupSequence), 1);
        bench->OpenMenu(kMainMenuNode);
        // The complete list in its order, taken while GPS is hidden. It contains 2033, the item
        // that brings the GPS features back in the next step.
        EXPECT_EQ(bench->TopItems(), (std::vector<int32_t>{2, 3, 15, 1017, 1016, 1019, 4, 6, 2033, 8, 1}));
        (void)Select(2033);
        LoadFeatureModes(modes);
        EXPECT_FALSE(modes.hideGps);

        (void)Select(12);  // resize; any item made afterwards ends it
        EXPECT_TRUE(WindowAdjustMode());
        (void)bench->MakeItem(2);
        EXPECT_FALSE(WindowAdjustMode());

        StoreWaterDistance(5.0);
        tSonarDataHandler::The().LoadWaterDistance();
        // The stored value has to be loaded into the handler first. Starting from 5.0 makes sure
        // that the zeros found below come from the command.
        ASSERT_EQ(tSonarDataHandler::The().WaterDistance(), 5.0);
        (void)Select(1003);
        // Both the running value and the stored one must be zero, otherwise the old distance would
        // return with the next load.
        EXPECT_EQ(tSonarDataHandler::The().WaterDistance(), 0.0);
        EXPECT_EQ(LoadStoredWaterDistance(), 0.0);

        // Set to 1 so that the zoom state read below belongs to the active chart window and not
        // simply to window 0.
        tEventGenerator::The().sonarChartWindow = 1;
        (void)Select(1006);
        tSonarChartZoomState zoom;
        LoadChartZoomState(1, zoom);
        EXPECT_EQ(zoom.cursorMode, 1);

        tEventGenerator::The().cursorShown = true;
        (void)Select(2022);
        EXPECT_TRUE(tNavigationFollower::The().IsNavigating());
        (void)Select(2031);
        tMapView view;
        LoadMapView(0, view);
        EXPECT_EQ(view.mode, 3);
        view.mode = 5;  // another cursor task: both refused now
        SaveMapView(0, view, false);
        bench->ClearLog();
        (void)Select(2022);
        (void)Select(2031);
        // One tone for each of the two refused selections.
        EXPECT_EQ(bench->Count(kGmPlayTone), 2);

        // Customize is greyed without data windows.
        bench->ClearLog();
        (void)Select(17);
        EXPECT_EQ(bench->Count(kGmPlayTone), 1);
        EXPECT_EQ(bench->Count(kGmFocusWindow), 0);

        // Software information: product, version, build and the notice.
        bench->ClearLog();
        (void)Select(1);
        const std::vector<std::string> texts = bench->MessageTexts();
        ASSERT_EQ(texts.size(), 1u);
        const std::string expected = std::string("Software Information|") + GetProgramBaseName() +
                                     "\nVersion 1.2.0\nBuild: PC-Linux\n\n";
        // Searching backwards from position 0 finds the text only at the very start, so this is a
        // test for the beginning. The notice that follows is not compared.
        EXPECT_EQ(texts[0].rfind(expected, 0), 0u) << texts[0];
    }));
}

// These items must do nothing beyond one repaint. Looking at every mail in the log as well as the
// count catches an action added by mistake and a repaint sent twice.
TEST_F(MenuCommands, ItemsWithoutActionsOnlyRepaint)
{
    for (int32_t id : {0, 2048, 2061, 2062, 2067, 2068, 2069, 2070}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(InTask([&] {
            bench->ClearLog();
            ASSERT_NE(Select(id), nullptr);
            for (const auto& m : bench->log) EXPECT_EQ(m->id, kGmRepaint);
            EXPECT_EQ(bench->Count(kGmRepaint), 1);
        }));
    }
}

// The dots belong to the item's name only. Item 2052 is the case that shows it: its name ends in
// dots, while the label of its check box must have none.
TEST_F(MenuCommands, NamesOfPageItemsGetThreeDotsButNotTheCheckLabel)
{
    ASSERT_TRUE(InTask([this] {
        struct tCase {
            int32_t id;
            const char* name;
        };
        for (const tCase& c : std::vector<tCase>{{2, "Screen..."}, {4, "Reset Options"}, {5, "System Setup"},
                                                 {6, "Popup Help"}, {2052, "Use Indoors..."}}) {
            held = bench->MakeItem(c.id);
            auto* item = static_cast<tMenuItemWindow*>(held.window.Object().Get());
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(Text(item->name), c.name);
            // Only some of the items have a check box, so the label is looked at where there is
            // one.
            if (item->CheckControl() != nullptr) {
                EXPECT_EQ(Text(item->CheckControl()->label).find("..."), std::string::npos);
            }
        }
    }));
}

// "Selected Item" acts on what the active map window's cursor selected: a
// stored waypoint or a point feature gives the information pop-up, a trail
// Edit Trail, a tide or current station its page, a highway exit its
// information page; other kinds show nothing.
TEST_F(MenuCommands, SelectedItemOpensThePageOfTheActiveWindowsSelection)
{
    constexpr int32_t kInfoPage = 2040;
    constexpr int32_t kEditTrailPage = 2022;
    constexpr int32_t kCurrentStationPage = 2060;
    constexpr int32_t kTideStationPage = 2059;
    constexpr int32_t kObjectInfoPage = 2093;
    constexpr int32_t kPortInfoPage = 2094;
    constexpr int32_t kHighwayExitPage = 2053;
    // One selection and what must come of it. An empty page list means that nothing opens, and
    // since every case expects 0 tones, it must also happen without a refusal sound.
    struct tCase {
        const char* what;
        tSelectedMapItem item;
        std::vector<int32_t> pages;  // child pages opened
        int32_t tones;
    };
    // Builds a selection that differs from the others only in its type, so that the page opened
    // depends on the type alone. The flags for waypoint and trail keep their defaults.
    auto feature = [](int32_t type) {
        tSelectedMapItem s;
        s.hasData = 1;
        s.featureType = type;
        s.name = tString("Light\r\nHouse");
        return s;
    };
    tSelectedMapItem waypoint;
    waypoint.userWaypoint = 1;
    waypoint.waypointIndex = 3;
    waypoint.trail = 1;  // a waypoint goes before a trail
    waypoint.trailIndex = 1;
    // Type 9 opens the information page when its data flag is set. Here the flag is cleared and
    // the trail flag set, so only the trail can lead to a page.
    tSelectedMapItem trail = feature(9);
    trail.hasData = 0;
    trail.trail = 1;
    trail.trailIndex = 2;
    // Now both the feature and the trail are present, and the trail must win. Together with the
    // waypoint case this fixes the order: waypoint, trail, feature.
    tSelectedMapItem trailOverFeature = feature(9);
    trailOverFeature.trail = 1;
    tSelectedMapItem noData = feature(9);
    noData.hasData = 0;
    const tCase cases[] = {
        {"stored waypoint", waypoint, {kInfoPage}, 0},
        {"trail", trail, {kEditTrailPage}, 0},
        {"trail before a feature", trailOverFeature, {kEditTrailPage}, 0},
        {"point feature", feature(9), {kInfoPage}, 0},
        {"place not found again", feature(1), {}, 0},
        {"current station", feature(11), {kCurrentStationPage}, 0},
        {"port", feature(5), {kPortInfoPage}, 0},
        {"chart object", feature(6), {kObjectInfoPage}, 0},
        {"highway exit", feature(8), {kHighwayExitPage}, 0},
        {"tide station", feature(10), {kTideStationPage}, 0},
        {"other kind", feature(3), {}, 0},
        {"nothing selected", tSelectedMapItem{}, {}, 0},
        {"feature flag clear", noData, {}, 0},
    };
    // Picks out the pop-ups that are menu pages, in the order they were opened. Pop-ups of other
    // types are left out, so the page lists compare pages only.
    auto childPages = [this] {
        std::vector<int32_t> pages;
        for (const auto& m : bench->log) {
            if (m->id != kGmOpenPopupWindow) continue;
            const auto* mail = static_cast<const tGmPopupWindowMail*>(m.Get());
            if (mail->popup.type == kPageGroupMenu) pages.push_back(mail->popup.id);
        }
        return pages;
    };
    // Every case runs with each window as the active one, so that neither window can be hard-wired
    // in the command.
    for (int32_t window : {0, 1}) {
        for (const tCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in window " + std::to_string(window));
            ASSERT_TRUE(InTask([&] {
                tEventGenerator::The().activeMapWindow = window;
                SetSelectedMapItem(window, c.item);
                // The other window's selection is not the one shown.
                SetSelectedMapItem(1 - window, waypoint);
                bench->ClearLog();
                ASSERT_NE(Select(2050), nullptr);
                EXPECT_EQ(childPages(), c.pages);
                EXPECT_EQ(bench->Count(kGmPlayTone), c.tones);
            }));
        }
    }
    // The selections and the active window outlive the bench, so they are cleared here for the
    // tests that run afterwards.
    ASSERT_TRUE(InTask([] {
        for (int32_t window : {0, 1}) SetSelectedMapItem(window, tSelectedMapItem{});
        tEventGenerator::The().activeMapWindow = 0;
    }));
}
