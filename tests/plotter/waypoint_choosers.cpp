// Pages that ask the user to pick a waypoint through the find pages: what
// they hand to the chooser (the action text of the pop-up's first button and
// the answer callback), and what the information pop-up does with it when
// that button is pressed: the chosen waypoint reaches the asking page, which
// takes its position (the Project Waypoint page as its reference, the GPS
// Simulator page as the starting position). Also the New Waypoint page drawn
// with the unit's start display settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>
#include <unistd.h>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "plotter/pages/gps_simulator_page.h"
#include "plotter/pages/waypoint_info_page.h"
#include "plotter/pages/waypoint_new_page.h"
#include "plotter/pages/waypoint_project_page.h"
#include "plotter/waypoint_creation.h"
#include "position/geodesy/position_text.h"
#include "search/pages/categories_page.h"
#include "support/page_driver.h"
#include "support/page_test_screen.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "ui/controls/entry_field.h"
#include "ui/framework/blank_page.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

std::string Text(const tString& s)
{
    const tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

// What a chooser callback of the test received.
struct tChosen {
    int32_t waypointCalls = 0;
    int32_t positionCalls = 0;
    uint16_t slot = 0xFFFF;
    tMercatorPoint position;
    std::string name;
    tWindow* target = nullptr;
};
tChosen gChosen;

void RecordSlot(tWindow& opener, uint16_t slot)
{
    ++gChosen.waypointCalls;
    gChosen.slot = slot;
    gChosen.target = &opener;
}

void RecordPosition(tWindow& opener, const tMercatorPoint& position, const tString& name)
{
    ++gChosen.positionCalls;
    gChosen.position = position;
    gChosen.name = Text(name);
    gChosen.target = &opener;
}

// A find page standing in between: a plain child window.
class tChildPage : public tWindow {
public:
    tChildPage(const tSharedRef<tWindow>& opener, tPageId id) : tWindow(opener, id, tScreenPoint{0, 0}, {640, 480}, 0)
    {
    }
};

class WaypointChoosers : public StoreTest {
public:
    static void SetUpTestSuite() { RegisterBuiltinBitmaps(); }

    void SetUp() override
    {
        gChosen = tChosen{};
        StoreTest::SetUp();
        if (HasFatalFailure()) return;
        pixels.assign(size_t{640} * 480, 28);
        context = tSharedRef<tGraphicsContext>::New(pixels.data(), 640, 480, &ResourceManager());
        (void)surface.Bind(tSharedRef<tCountedObject>(context));
        view = tSharedRef<tView>::New();
        view->SetSurface(surface);
        view->SetBitmapSet(0);
        tPageArgs args;
        args.pageId = {0, 0};
        args.size = {640, 480};
        args.windowMutex = &driver.windowMutex;
        args.view = view;
        ASSERT_TRUE(InTask([&] { base = tSharedRef<tWindow>(tSharedRef<tBlankPage>::New(args)); }));
        tPageDriver::DropRequests();
        tMutexGuard guard(tEventGenerator::The().Mutex());
        tNavigationFollower& f = tNavigationFollower::The();
        f.current.valid = 1;
        f.current.position = kBoat;
    }

    void TearDown() override
    {
        tPageDriver::DropLeftRequests();
        driver.Release();
        EXPECT_TRUE(InTask([this] { base.Reset(); }));
        EXPECT_TRUE(scratch.End());
        tPageDriver::DropRequests();
        {
            tMutexGuard guard(tEventGenerator::The().Mutex());
            tNavigationFollower& f = tNavigationFollower::The();
            f.current.valid = 0;
            f.current.position = {};
        }
        gChosen = tChosen{};
    }

    uint16_t AddWaypoint(const char* name, const tLatLon& where)
    {
        uint16_t slot = 0xFFFF;
        EXPECT_TRUE(InTask([&] {
            tWaypointRecord w;
            w.name = tString(name);
            w.position = LatLonToMercator(where);
            w.altitude = kNoWaypointAltitude;
            int16_t added = -1;
            EXPECT_EQ(tDataStorageClient().AddWaypoint(w, added), kStoreOk);
            slot = static_cast<uint16_t>(added);
        }));
        return slot;
    }

    // The information pop-up of a stored waypoint opened by the find pages
    // with a page's chooser args (its opener here is a plain page standing
    // in for them), then ENTER on its first button, which must carry the
    // page's action; a chosen map item would not be stored as a waypoint.
    tSharedRef<tWaypointInfoPage> ChooseInPopup(uint16_t slot, const tPageOpenArgs& args, tWindow* page,
                                                const char* label, const char* help)
    {
        EXPECT_EQ(args.customAction, 1);
        EXPECT_EQ(args.onWaypointChosen, nullptr);
        EXPECT_NE(args.onPositionChosen, nullptr);
        EXPECT_EQ(args.opener.Get(), page);
        tSharedRef<tWaypointInfoPage> popup;
        EXPECT_TRUE(InTask([&] {
            popup = tSharedRef<tWaypointInfoPage>::New(base, true, slot, tCountedHandle(), false, args, false);
            popup->SetUp();
            popup->Fill();
            tControl* first = popup->ControlAt(tWaypointInfoPage::kGoTo);
            EXPECT_EQ(Text(first->label), label);
            EXPECT_EQ(Text(first->AsSelectable()->helpText), help);
            popup->OnControlClicked(tWaypointInfoPage::kGoTo);
            EXPECT_NE(popup->closeRequested, 0);
        }));
        driver.TakeRequests();
        return popup;
    }

    static constexpr tLatLon kBoat{50.2 * kDegree, -4.3 * kDegree};
    static constexpr tLatLon kMark{50.35 * kDegree, -4.05 * kDegree};

    std::vector<uint8_t> pixels;
    tSharedRef<tGraphicsContext> context;
    tCountedHandle surface;
    tSharedRef<tView> view;
    tPageDriver driver;
    tSharedRef<tWindow> base;
};

// The pop-up's first button with an opener's action: the pop-up closes, the
// opener gets the stored waypoint's slot and then its position and name; the
// find pages behind the pop-up stay unless closeOpener asks otherwise, when
// the opener and its own opener go too.
TEST_F(WaypointChoosers, ThePopupsFirstButtonHandsTheChosenWaypointToTheOpener)
{
    const uint16_t slot = AddWaypoint("BUOY", kMark);
    for (bool closeOpener : {false, true}) {
        gChosen = tChosen{};
        tSharedRef<tWindow> middle;
        tSharedRef<tWaypointInfoPage> popup;
        ASSERT_TRUE(InTask([&] {
            tPageArgs args;
            args.pageId = {1, 2039};
            args.size = {640, 480};
            args.windowMutex = &driver.windowMutex;
            args.view = view;
            auto findPage = tSharedRef<tWindow>(tSharedRef<tBlankPage>::New(args));
            middle = tSharedRef<tWindow>(tSharedRef<tChildPage>::New(findPage, tPageId{1, 2037}));
            tPageOpenArgs open;
            open.customAction = 1;
            open.actionLabel = tString("Pick");
            open.actionHelp = tString("Picks it.");
            open.onWaypointChosen = RecordSlot;
            open.onPositionChosen = RecordPosition;
            open.opener = base;
            popup = tSharedRef<tWaypointInfoPage>::New(middle, true, slot, tCountedHandle(), false, open, closeOpener);
            popup->SetUp();
            popup->Fill();
            EXPECT_EQ(Text(popup->ControlAt(tWaypointInfoPage::kGoTo)->label), "Pick");
            popup->OnControlClicked(tWaypointInfoPage::kGoTo);
            EXPECT_NE(popup->closeRequested, 0);
            EXPECT_EQ(middle->closeRequested != 0, closeOpener) << closeOpener;
            EXPECT_EQ(middle->opener->closeRequested != 0, closeOpener) << closeOpener;
            EXPECT_EQ(base->closeRequested, 0);
            popup.Reset();
            middle.Reset();
        }));
        tPageDriver::DropRequests();
        EXPECT_EQ(gChosen.waypointCalls, 1);
        EXPECT_EQ(gChosen.slot, slot);
        EXPECT_EQ(gChosen.positionCalls, 1);
        EXPECT_EQ(gChosen.position, LatLonToMercator(kMark));
        EXPECT_EQ(gChosen.name, "BUOY");
        EXPECT_EQ(gChosen.target, base.Get());
    }
}

// A map item chosen with an opener's waypoint callback is first stored as a
// waypoint made from a map item (one-line name, its position, map-item
// symbol and kind, no altitude); the callbacks get the new slot, then the
// item's position and name.
TEST_F(WaypointChoosers, AChosenMapItemIsStoredBeforeTheOpenerGetsItsSlot)
{
    const tMercatorPoint where = LatLonToMercator(kMark);
    tSharedRef<tWaypointInfoPage> popup;
    ASSERT_TRUE(InTask([&] {
        tPageOpenArgs open;
        open.customAction = 1;
        open.onWaypointChosen = RecordSlot;
        open.onPositionChosen = RecordPosition;
        open.opener = base;
        popup = tSharedRef<tWaypointInfoPage>::New(base, false, 0xFFFF, tCountedHandle(), false, open, false);
        popup->SetUp();
        // The place as the pop-up read it from the map database.
        popup->place.name = tString("Harbour\r\nOffice");
        popup->place.position = where;
        popup->OnControlClicked(tWaypointInfoPage::kGoTo);
        EXPECT_NE(popup->closeRequested, 0);
    }));
    tPageDriver::DropRequests();
    ASSERT_EQ(gChosen.waypointCalls, 1);
    EXPECT_EQ(gChosen.positionCalls, 1);
    EXPECT_EQ(gChosen.position, where);
    EXPECT_EQ(gChosen.name, "Harbour  Office");
    ASSERT_TRUE(InTask([&] {
        tWaypointRecord stored;
        ASSERT_EQ(tDataStorageClient().GetWaypoint(static_cast<int16_t>(gChosen.slot), stored), kStoreOk);
        EXPECT_EQ(Text(stored.name), "Harbour  Office");
        EXPECT_EQ(stored.position, where);
        EXPECT_EQ(stored.kind, kWaypointKindMapItem);
        EXPECT_EQ(stored.symbol, 10042);
        EXPECT_EQ(stored.altitude, kNoWaypointAltitude);
        popup.Reset();
    }));
}

// "Choose Reference" opens "Find..." as a chooser; the chosen waypoint
// becomes the reference in place of the boat, and the projection follows it.
TEST_F(WaypointChoosers, ProjectWaypointTakesTheChosenWaypointAsReference)
{
    const uint16_t slot = AddWaypoint("ROCK", kMark);
    tSharedRef<tProjectWaypointPage> project;
    tPageOpenArgs args;
    ASSERT_TRUE(InTask([&] {
        tUnitSettings units = LoadUnitSettings();
        units.units[kSettingDistance] = kDistanceNautical;
        units.units[kSettingHeading] = 0;
        (void)SaveUnitSettings(units);
        project = tSharedRef<tProjectWaypointPage>::New(base, tPageOpenArgs{});
        project->SetUp();
        project->Fill();
        args = project->ReferenceChooserArgs();
    }));
    ASSERT_TRUE(project->hasReference);
    EXPECT_EQ(project->reference, LatLonToMercator(kBoat));
    auto popup = ChooseInPopup(slot, args, project.Get(), "Set Reference",
                               "Selects the reference waypoint for waypoint projection.");
    EXPECT_EQ(project->closeRequested, 0);
    EXPECT_EQ(project->reference, LatLonToMercator(kMark));

    ASSERT_TRUE(InTask([&] {
        tString lines[3];
        bool north = true;
        (void)FormatPosition(project->positionFormat, kMark, lines[0], lines[1], lines[2], north, ' ',
                             kFormatOfContext);
        EXPECT_EQ(Text(project->ControlAt(tProjectWaypointPage::kReference1)->label), Text(lines[0]));
        EXPECT_EQ(Text(project->ControlAt(tProjectWaypointPage::kReference2)->label), Text(lines[1]));
        static_cast<tNumberField*>(project->ControlAt(tProjectWaypointPage::kDistance))->SetFloat(1.0F);
        static_cast<tNumberField*>(project->ControlAt(tProjectWaypointPage::kBearing))->SetInt(0);
        project->OnControlChanged(tProjectWaypointPage::kDistance);
    }));
    // One nautical mile due north (true) of the chosen waypoint.
    const tLatLon from = MercatorToLatLon(project->reference);
    const tLatLon to = MercatorToLatLon(project->projected);
    EXPECT_NEAR(to.longitude, from.longitude, 1e-7);
    EXPECT_NEAR((to.latitude - from.latitude) / kDegree * 60.0, 1.0, 0.01);

    ASSERT_TRUE(InTask([&] {
        popup.Reset();
        project.Reset();
    }));
}

// "Select Starting Waypoint" opens "Find..." as a chooser; the chosen
// waypoint's position shows in the starting-position fields, is taken as the
// starting position and counts as a changed one.
TEST_F(WaypointChoosers, GpsSimulatorTakesTheChosenWaypointAsStart)
{
    const uint16_t slot = AddWaypoint("START", kMark);
    auto* page = driver.Open<tGpsSimulatorPage>({kPageGroupMenu, 2014}, view);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->startChanged, 0);
    ASSERT_TRUE(InTask([&] { page->OnControlClicked(5); }));
    driver.TakeRequests();
    EXPECT_NE(driver.LastChild<tCategoriesPage>(), nullptr);

    tPageOpenArgs args;
    ASSERT_TRUE(InTask([&] { args = page->StartChooserArgs(); }));
    auto popup =
        ChooseInPopup(slot, args, page, "Set As Start", "Sets the selected waypoint as the simulator starting point.");
    EXPECT_EQ(page->startChanged, 1);
    EXPECT_EQ(page->closeRequested, 0);
    const tLatLon expected = MercatorToLatLon(LatLonToMercator(kMark));
    EXPECT_DOUBLE_EQ(page->settings.position.latitude, expected.latitude);
    EXPECT_DOUBLE_EQ(page->settings.position.longitude, expected.longitude);

    // The fields read back (as Close reads them) give the chosen position to
    // the precision of the position format.
    ASSERT_TRUE(InTask([&] {
        tString lines[3];
        for (int16_t i = 0; i < 3; ++i) {
            if (auto* f = dynamic_cast<tEntryField*>(page->ControlAt(6 + i))) lines[i] = f->GetText();
        }
        tLatLon read;
        ASSERT_EQ(ParsePosition(page->context, read, lines[0], lines[1], lines[2], 1), 0)
            << Text(lines[0]) << " / " << Text(lines[1]);
        EXPECT_NEAR(read.latitude / kDegree, kMark.latitude / kDegree, 0.001 / 60.0 + 1e-9);
        EXPECT_NEAR(read.longitude / kDegree, kMark.longitude / kDegree, 0.001 / 60.0 + 1e-9);
        popup.Reset();
    }));
}

// The page's words are in its language: the position fields' labels (the
// unit's first format, degrees and minutes) and the track's unit.
TEST_F(WaypointChoosers, GpsSimulatorWordsAreInThePagesLanguage)
{
    auto* page = dynamic_cast<tGpsSimulatorPage*>(driver.OpenPage({kPageGroupMenu, 2014}, view, nullptr, 2));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(InTask([&] {
        EXPECT_EQ(Text(page->ControlAt(6)->label), "Breite");
        EXPECT_EQ(Text(page->ControlAt(7)->label), "L\344nge");
        const std::string unit = Text(page->ControlAt(11)->label);
        EXPECT_TRUE(unit == "mw" || unit == "rw") << unit;
    }));
}

// The New Waypoint page as the unit draws it after start, "Cursor Position"
// marked with the map cursor shown.
TEST_F(WaypointChoosers, NewWaypointPagePicture)
{
    tPageDriver::UseStartDisplaySettings();
    const int32_t lastBefore = LastWaypointSource();
    ASSERT_TRUE(InTask([&] {
        {
            tMutexGuard guard(tEventGenerator::The().Mutex());
            tEventGenerator::The().cursorShown = true;
        }
        LastWaypointSource() = kSourceCursor;
        auto page = tSharedRef<tNewWaypointPage>::New(base, tPageOpenArgs{}, true);
        page->HandleEvent(kWindowOpen, 0, 0);
        static constexpr int32_t kEntries[kColorRegisterCount] = {2, 7, 8, 15, 16, 6, 4, 1, 2,
                                                                  3, 9, 10, 13, 14, 17, 18, 1, 0};
        for (int32_t r = 0; r < kColorRegisterCount; ++r) view->SetColorFromScheme(r, kEntries[r]);
        view->SetClipRect(tClipRect{0, 0, 639, 479});
        page->Paint();
        EXPECT_EQ(page->MarkedSource(), kSourceCursor);
        page.Reset();
        tMutexGuard guard(tEventGenerator::The().Mutex());
        tEventGenerator::The().cursorShown = false;
    }));
    LastWaypointSource() = lastBefore;
    driver.TakeRequests();
    EXPECT_EQ(CompareGoldenPicture("plotter", "new_waypoint_page", 640, 480, pixels.data()), "");
}

}  // namespace
