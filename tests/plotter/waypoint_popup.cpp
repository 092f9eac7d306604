// The waypoint information pop-up and the Edit Waypoint page drawn on a
// 640 x 480 screen of their own: what the pop-up shows of a stored waypoint
// (comment parts, altitude in metres, date) with distance and bearing from
// the boat, which buttons a map item or a recent find gets, that only the
// delete question's answer deletes, and that a deleted waypoint leaves both
// places it held in a route.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <unistd.h>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "position/navigation/follower_shared.h"
#include "position/navigation/navigation_follower.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/display_settings.h"
#include "graphics/resource_manager.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "maps/query/map_features.h"
#include "plotter/pages/waypoint_average_page.h"
#include "plotter/pages/waypoint_edit_page.h"
#include "plotter/pages/waypoint_info_page.h"
#include "plotter/pages/waypoint_new_page.h"
#include "plotter/pages/waypoint_project_page.h"
#include "userdata/map_settings.h"
#include "plotter/waypoint_creation.h"
#include "position/gps/gps_client.h"
#include "support/page_test_screen.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "support/page_driver.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/radio_button.h"
#include "ui/controls/text_view.h"
#include "ui/framework/blank_page.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// The page code takes latitude and longitude in radians, so each coordinate below is degrees times
// this factor: 50.2 degrees becomes about 0.876.
constexpr double kDegree = std::numbers::pi / 180.0;

std::string Text(const tString& s)
{
    // The shared reference holds the characters until they are copied. A null reference becomes an
    // empty std::string, so a failed expectation prints text instead of dereferencing null.
    const tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

// Fixture that holds the screen, the view on it, the window that opens the pages and the page
// under test. The tests do their page and store work inside InTask and drive a page by hand:
// construct it, then SetUp, Fill and sometimes Update. The follower, the event generator and the
// unit settings are shared by the whole process, so whatever a test changes there must be put back
// by the test or by TearDown.
class WaypointPopup : public StoreTest {
public:
    static void SetUpTestSuite() { RegisterBuiltinBitmaps(); }

    void SetUp() override
    {
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before the rest relies on the store.
        StoreTest::SetUp();
        if (HasFatalFailure()) return;
        // The expected texts such as "30 m" and " nm" depend on these units, so they are stored
        // explicitly before a page reads them.
        ASSERT_TRUE(InTask([] {
            tUnitSettings units = LoadUnitSettings();
            units.units[kSettingAltitude] = kAltitudeMetres;
            units.units[kSettingDistance] = kDistanceNautical;
            units.units[kSettingHeading] = 0;
            (void)SaveUnitSettings(units);
        }));
        // The display settings as the unit applies them at start, whatever
        // earlier tests of the process applied: the pages' scheme colours
        // follow them.
        const tDisplaySettings start;
        ResourceManager().ApplyDisplaySettings(start.contrast, start.brightness, start.transparency, start.displayMode);
        // The same 640 x 480 size is repeated in the clearing below, in the page arguments and in
        // the picture comparison, so a change has to be made in all of them.
        ASSERT_EQ(CreateSurface(PackSize(640, 480), false, kSurfaceOwn, screen), 0);
        view = tSharedRef<tView>::New();
        view->SetSurface(screen);
        view->SetBitmapSet(0);
        {
            // The pages paint their own rectangle only: the rest stays black.
            tSharedRef<tCountedObject> object;
            // The object is the surface's graphics context, reached through its counted handle.
            // The surrounding block drops this extra reference before the pages are built.
            ASSERT_EQ(CountedHandleGetObject(screen, object), 0);
            auto* context = static_cast<tGraphicsContext*>(object.Get());
            // One byte is cleared per pixel, 307200 in all. Without this the area outside a page
            // would hold undefined pixels and the golden pictures could not match reliably.
            std::memset(context->Pixels(), 0, size_t{640} * 480);
        }
        tPageArgs args;
        args.pageId = {0, 0};
        args.size = {640, 480};
        // The pages keep using this mutex and view through their arguments, so both are fixture
        // members that last until the pages are released.
        args.windowMutex = &mutex;
        args.view = view;
        opener = tSharedRef<tWindow>(tSharedRef<tBlankPage>::New(args));
        tNavigationFollower& f = tNavigationFollower::The();
        // The follower's current position is read and written under the event generator's mutex,
        // which stays locked here until SetUp returns.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        f.current.valid = 1;
        // The boat is at 50.2 north, 4.3 west. It is the starting point for the pop-up's distance
        // and bearing and for the projected waypoint.
        f.current.position = {50.2 * kDegree, -4.3 * kDegree};
    }
    void TearDown() override
    {
        tPageDriver::DropLeftRequests();
        // The windows are released in a task, as the tests do with their own pages. The page
        // reference may already be empty here, because several tests reset it themselves.
        EXPECT_TRUE(InTask([this] {
            page.Reset();
            opener.Reset();
        }));
        // The scratch storage is ended after the pages have gone, so no page is left that could
        // still use it.
        EXPECT_TRUE(scratch.End());
        {
            tNavigationFollower& f = tNavigationFollower::The();
            tMutexGuard guard(tEventGenerator::The().Mutex());
            // The follower outlives the test, so a position left valid here would give later tests
            // of the process a boat they did not set.
            f.current.valid = 0;
            f.current.position = {};
        }
        // The tests that edit waypoints may have moved this clock, so it goes back to the value of
        // a default date.
        tNavigationFollower::The().localSecondsPublished.store(tDateTime{}.ToSeconds());
    }

    // Stores a waypoint and returns its slot. The altitude is in feet, so 100 shows as 30 m. The
    // store call is checked with EXPECT because gtest's fatal assertions cannot be used in a
    // function that returns a value; after a failure the slot may still be -1.
    int16_t AddWaypoint(const char* name, const char* comment, int32_t kind, int32_t altitude)
    {
        tWaypointRecord w;
        w.name = tString(name);
        w.comment = tString(comment);
        w.kind = kind;
        w.altitude = altitude;
        w.symbol = 10000;
        // The waypoint lies 0.1 degree north and 0.2 degree east of the boat: 6 nm north and about
        // 12 x cos(50.25) = 7.7 nm east, so roughly 9.7 nm away.
        w.position = LatLonToMercator(tLatLon{50.3 * kDegree, -4.1 * kDegree});
        tDateTime when;
        when.year = 2026;
        when.month = 12;
        when.day = 14;
        when.hour = 23;
        when.minute = 30;
        // The time is held as seconds since the start of 2000, here 850606200, which fits the
        // signed 32-bit field. The 23:30 is looked for later in the pop-up's text.
        w.created = static_cast<int32_t>(when.ToSeconds());
        int16_t slot = -1;
        EXPECT_EQ(tDataStorageClient().AddWaypoint(w, slot), kStoreOk);
        return slot;
    }

    // Builds the pop-up for a stored waypoint and brings it to the state in which its texts can be
    // read. The order matters: SetUp, then Fill, then Update. A failed assertion leaves this
    // function but not the calling test.
    void Open(uint16_t slot, bool recent = false)
    {
        page = tSharedRef<tWaypointInfoPage>::New(opener, true, slot, tCountedHandle(), recent, tPageOpenArgs{},
                                                  false);
        ASSERT_TRUE(page);
        page->SetUp();
        page->Fill();
        page->Update();
    }

    // The information area's texts, one per line run.
    std::string Lines()
    {
        std::string out;
        // The cast is unchecked, so kInformation must remain a text view. Runs that are not text
        // add no characters, but their line break still counts, which keeps the line structure the
        // tests match against.
        auto* area = static_cast<tTextView*>(page->ControlAt(tWaypointInfoPage::kInformation));
        for (const tTextRun& run : area->runs) {
            if (run.isText) out += Text(run.text);
            if (run.lineBreakAfter) out += "\n";
        }
        return out;
    }

    // The window redrawn as the GroupManager has it redrawn (the colour
    // registers as the screen has them before windows paint), against its
    // reviewed golden picture.
    void Picture(tWindow& window, const std::string& name)
    {
        // The index is the colour register and the value is the scheme entry, so register 3 takes
        // entry 15. Setting the registers again for each picture keeps it independent of what was
        // drawn before.
        static constexpr int32_t kEntries[kColorRegisterCount] = {2, 7, 8, 15, 16, 6, 4, 1, 2,
                                                                  3, 9, 10, 13, 14, 17, 18, 1, 0};
        for (int32_t r = 0; r < kColorRegisterCount; ++r) view->SetColorFromScheme(r, kEntries[r]);
        // The window handles the event within this call, so the pixels read below are already
        // painted.
        window.HandleEvent(kWindowRedrawFirst + 2, 0, 0);
        tSharedRef<tCountedObject> object;
        ASSERT_EQ(CountedHandleGetObject(screen, object), 0);
        auto* context = static_cast<tGraphicsContext*>(object.Get());
        EXPECT_EQ(CompareGoldenPicture("plotter", name, 640, 480, context->Pixels()), "");
    }

    // Members are destroyed in reverse order: page and opener first, then the mutex, the view and
    // the surface they were given.
    tCountedHandle screen;
    tSharedRef<tView> view;
    tMutex mutex{0, "WaypointPopupTest"};
    tSharedRef<tWindow> opener;
    tSharedRef<tWaypointInfoPage> page;
};

TEST_F(WaypointPopup, StoredWaypointShowsCommentPartsAltitudeDateDistanceAndBearing)
{
    ASSERT_TRUE(InTask([this] {
        const int16_t slot = AddWaypoint("001", "~Second~Third", kWaypointKindUser, 100);
        Open(static_cast<uint16_t>(slot));
        const std::string lines = Lines();
        // Position 0 means the text must begin with the name. Each "~" in the comment starts a new
        // part: "~Second~Third" gives two lines, and the nothing before the first "~" adds no
        // empty line. A blank line then ends the block.
        EXPECT_EQ(lines.find("001\nSecond\nThird\n\n"), 0u) << lines;
        // 100 ft are 30.48 m, shown as 30.
        EXPECT_NE(lines.find("Altitude: 30 m"), std::string::npos) << lines;
        EXPECT_NE(lines.find("Distance:"), std::string::npos) << lines;
        // These checks cover the labels and units; the digits of distance and bearing are covered
        // by the golden picture at the end.
        EXPECT_NE(lines.find(" nm"), std::string::npos) << lines;
        EXPECT_NE(lines.find("true"), std::string::npos) << lines;
        EXPECT_EQ(page->focusIndex, tWaypointInfoPage::kGoTo);
        Picture(*page, "waypoint_popup");
    }));
}

TEST_F(WaypointPopup, ItemsThatCannotBeEditedHideTheirButtons)
{
    struct tCase {
        int32_t kind;
        int32_t altitude;
        bool recent;
        bool editVisible;
        bool deleteVisible;
        // The label is compared even where the button is hidden, as for the map item in the first
        // case.
        const char* deleteLabel;
        const char* shows;
        const char* hides;
    };
    // A map item hides both buttons and its altitude of 50 is not shown. A user waypoint with
    // kNoWaypointAltitude loses the altitude line and keeps its date. The recent find has altitude
    // 0, which is a real altitude and does get a line, and its delete button reads "Remove".
    const tCase cases[] = {
        {kWaypointKindMapItem, 50, false, false, false, "Delete Waypoint", "(Data not found)", "Altitude"},
        {kWaypointKindUser, kNoWaypointAltitude, false, true, true, "Delete Waypoint", "23:30", "Altitude"},
        {kWaypointKindRoutePoint, 0, true, false, true, "Remove", "Altitude", "(Data not found)"},
    };
    for (const tCase& c : cases) {
        ASSERT_TRUE(InTask([&] {
            // The cases share one store and earlier waypoints stay in it, so the page is opened by
            // the returned slot and not by a fixed number.
            const int16_t slot = AddWaypoint("Buoy", "", c.kind, c.altitude);
            Open(static_cast<uint16_t>(slot), c.recent);
            EXPECT_EQ(page->ControlAt(tWaypointInfoPage::kEdit)->visible != 0, c.editVisible) << c.kind;
            EXPECT_EQ(page->ControlAt(tWaypointInfoPage::kDelete)->visible != 0, c.deleteVisible) << c.kind;
            EXPECT_EQ(Text(page->ControlAt(tWaypointInfoPage::kDelete)->label), c.deleteLabel);
            const std::string lines = Lines();
            EXPECT_NE(lines.find(c.shows), std::string::npos) << lines;
            EXPECT_EQ(lines.find(c.hides), std::string::npos) << lines;
            EXPECT_EQ(page->ControlAt(tWaypointInfoPage::kRunways)->visible, 0);
            // The page is released inside the task, before the next case opens another one.
            page.Reset();
        }));
    }
}

// A map point's elevation (feet in the map data, -10000 for none) shows in
// the altitude unit, rounded to the nearest whole unit.
TEST_F(WaypointPopup, MapPointShowsItsElevationInTheAltitudeUnit)
{
    struct tCase {
        float feet;
        int32_t unit;
        const char* line;  // null: no elevation line
    };
    // 100 ft are 30.48 m and round to 30, and 1312.4 ft round to 1312. The 0.4 ft case rounds to 0
    // and must still show its line, because -10000 and not zero is what suppresses it.
    const tCase cases[] = {
        {-10000.0f, kAltitudeMetres, nullptr},
        {100.0f, kAltitudeMetres, "Elevation 30 m"},
        {1312.4f, kAltitudeFeet, "Elevation 1312 ft"},
        {0.4f, kAltitudeFeet, "Elevation 0 ft"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.feet);
        ASSERT_TRUE(InTask([&] {
            // The settings are loaded first and changed in one field, so the distance and heading
            // units from SetUp survive. They are saved before the page is built, so that its texts
            // use this case's unit.
            tUnitSettings units = LoadUnitSettings();
            units.units[kSettingAltitude] = c.unit;
            (void)SaveUnitSettings(units);
            tSharedRef<tPointFeature> point = tSharedRef<tPointFeature>::New();
            point->name = tString("Beacon Hill");
            point->description = tString("Summit");
            point->pointValue = c.feet;
            const tMercatorPoint at = LatLonToMercator(tLatLon{50.3 * kDegree, -4.1 * kDegree});
            point->y = at.y;
            point->x = at.x;
            tCountedHandle handle;
            // The page gets the feature through a counted handle instead of a storage slot, which
            // is why the slot passed below is 0xFFFF.
            ASSERT_TRUE(BindMapFeature(handle, tSharedRef<tMapFeature>(point)));
            page = tSharedRef<tWaypointInfoPage>::New(opener, false, uint16_t{0xFFFF}, handle, false,
                                                      tPageOpenArgs{}, false);
            page->SetUp();
            page->Fill();
            page->Update();
            const std::string lines = Lines();
            EXPECT_NE(lines.find("Beacon Hill\n(Summit)\n"), std::string::npos) << lines;
            if (c.line != nullptr) {
                // The elevation has to follow directly after the description and fill its line, so
                // an extra line between them or a trailing text would fail.
                EXPECT_NE(lines.find(std::string("(Summit)\n") + c.line + "\n"), std::string::npos) << lines;
            } else {
                EXPECT_EQ(lines.find("Elevation"), std::string::npos) << lines;
            }
            page.Reset();
        }));
    }
}

TEST_F(WaypointPopup, WithoutNavigationTheFocusStartsOnEdit)
{
    ASSERT_TRUE(InTask([this] {
        const int16_t slot = AddWaypoint("001", "", kWaypointKindUser, 0);
        tPageOpenArgs args;
        // Switching navigation off hides Go To, which otherwise has the first focus, and Find On
        // Map as well. The focus must then start on a visible button.
        args.enableNavigation = 0;
        page = tSharedRef<tWaypointInfoPage>::New(opener, true, static_cast<uint16_t>(slot), tCountedHandle(), false,
                                                  args, false);
        page->SetUp();
        page->Fill();
        EXPECT_EQ(page->focusIndex, tWaypointInfoPage::kEdit);
        EXPECT_EQ(page->ControlAt(tWaypointInfoPage::kGoTo)->visible, 0);
        EXPECT_EQ(page->ControlAt(tWaypointInfoPage::kFindOnMap)->visible, 0);
    }));
}

// Only the answer to the delete question deletes: a child's result before
// the question (an Edit Waypoint page closing) leaves the waypoint; the
// confirmed delete removes both places of a route that used it twice, and
// the route's generated names follow.
TEST_F(WaypointPopup, OnlyTheQuestionsAnswerDeletesAndEveryRoutePlaceGoes)
{
    ASSERT_TRUE(InTask([this] {
        tDataStorageClient s;
        const int16_t slot = AddWaypoint("001", "", kWaypointKindUser, 0);
        const int16_t a = AddWaypoint("", "", kWaypointKindRoutePoint, 0);
        const int16_t b = AddWaypoint("", "", kWaypointKindRoutePoint, 0);
        int16_t route = -1;
        ASSERT_EQ(s.NewRoute(route), kStoreOk);
        int16_t at = 0;
        // The route becomes a, slot, b, slot at places 0 to 3, so the waypoint to be deleted is at
        // places 1 and 3 and b is third.
        for (int16_t w : {a, slot, b, slot}) ASSERT_EQ(s.InsertRoutePoint(route, at++, w), kStoreOk);
        Open(static_cast<uint16_t>(slot));
        // The page has not asked anything yet, so the same result value that deletes further down
        // must leave the record alone here.
        page->OnChildResult(1);
        tWaypointRecord kept;
        EXPECT_EQ(s.GetWaypoint(slot, kept), kStoreOk);

        // The flag is set by hand in place of showing the question; it is what makes the next
        // child result count as the answer.
        page->askingDelete = true;  // the question was shown
        page->OnChildResult(1);
        EXPECT_NE(s.GetWaypoint(slot, kept), kStoreOk);
        int16_t points = 0;
        ASSERT_EQ(s.GetRoutePointCount(route, points), kStoreOk);
        // Four places less the two of the deleted waypoint leave a and b. With b now second, its
        // generated name becomes "(2)".
        EXPECT_EQ(points, 2);
        tWaypointRecord second;
        ASSERT_EQ(s.GetWaypoint(b, second), kStoreOk);
        EXPECT_EQ(Text(second.name), "(2)");
    }));
}

TEST_F(WaypointPopup, EditWaypointShowsTheNextNameForANewWaypoint)
{
    ASSERT_TRUE(InTask([this] {
        // Position and altitude come from the prepared record, while its name and symbol are set
        // to values that must not survive: the page takes the next free name and the event
        // generator's symbol.
        tWaypointRecord prepared;
        prepared.position = LatLonToMercator(tLatLon{50.3 * kDegree, -4.1 * kDegree});
        prepared.altitude = 100;
        prepared.name = tString("ignored");
        prepared.symbol = 10020;
        tEventGenerator::The().SetNewWaypointValue(10003);
        auto edit = tSharedRef<tEditWaypointPage>::New(opener, 0xFFFF, &prepared, tPageOpenArgs{});
        edit->SetUp();
        edit->Fill();
        EXPECT_EQ(Text(edit->waypoint.name), "001");
        EXPECT_EQ(edit->waypoint.symbol, 10003);
        // The prepared record supplies a position, so the entry starts complete. Without a record
        // the page starts as kEntryIncomplete, as a later test shows.
        EXPECT_EQ(edit->entryState, kEntryUnchanged);
        Picture(*edit, "waypoint_edit");
        // The new waypoint value belongs to the process, so it is put back for the tests that
        // follow.
        tEventGenerator::The().SetNewWaypointValue(10000);
    }));
}

// The remembered source comes back at the next visit; without the map
// cursor a remembered "Cursor Position" falls back to "Current Position".
TEST_F(WaypointPopup, NewWaypointRemembersTheSourceAndFallsBackWithoutCursor)
{
    ASSERT_TRUE(InTask([this] {
        struct tCase {
            int32_t last;
            bool cursor;
            int32_t marked;
        };
        const tCase cases[] = {
            {kSourceAverage, false, kSourceAverage},
            {kSourceCursor, false, kSourceCurrent},
            {kSourceCursor, true, kSourceCursor},
        };
        for (const tCase& c : cases) {
            // The function returns a reference to the remembered source, so this assignment plays
            // the part of an earlier visit.
            LastWaypointSource() = c.last;
            {
                // The cursor flag is changed under the event generator's mutex, and the block ends
                // before the page is built so that page code runs without the test holding the
                // lock.
                tMutexGuard guard(tEventGenerator::The().Mutex());
                tEventGenerator::The().cursorShown = c.cursor;
            }
            auto next = tSharedRef<tNewWaypointPage>::New(opener, tPageOpenArgs{}, true);
            next->SetUp();
            next->Fill();
            EXPECT_EQ(next->MarkedSource(), c.marked) << c.last;
            // The second choice is the cursor position; it can be picked exactly when the map
            // cursor is shown.
            EXPECT_EQ(next->ControlAt(tNewWaypointPage::kFirstChoice + 1)->enabled != 0, c.cursor);
            if (c.last == kSourceCursor && c.cursor) {
                Picture(*next, "waypoint_new");
            }
        }
        tMutexGuard guard(tEventGenerator::The().Mutex());
        tEventGenerator::The().cursorShown = false;
        LastWaypointSource() = kSourceCurrent;
    }));
}

TEST_F(WaypointPopup, ProjectWaypointStartsFromTheBoatAndShowsTheProjection)
{
    ASSERT_TRUE(InTask([this] {
        auto project = tSharedRef<tProjectWaypointPage>::New(opener, tPageOpenArgs{});
        project->SetUp();
        project->Fill();
        // The reference comes from the boat position given in SetUp. The rest of the test projects
        // from it, so going on without it would be pointless.
        ASSERT_TRUE(project->hasReference);
        auto* distance = static_cast<tNumberField*>(project->ControlAt(tProjectWaypointPage::kDistance));
        distance->SetFloat(1.0F);
        auto* bearing = static_cast<tNumberField*>(project->ControlAt(tProjectWaypointPage::kBearing));
        bearing->SetInt(90);
        // Both fields are filled from code first and the page is told once, so the projection is
        // worked out from 1 nm and 90 degrees together.
        project->OnControlChanged(tProjectWaypointPage::kBearing);
        const tLatLon from = MercatorToLatLon(project->reference);
        const tLatLon to = MercatorToLatLon(project->projected);
        // One nm east at 50.2 degrees north.
        EXPECT_NEAR((to.longitude - from.longitude) / kDegree * 60.0 * std::cos(from.latitude), 1.0, 0.01);
        EXPECT_NE(distance->visible, 0);
        EXPECT_EQ(Text(distance->GetText()), "0001.00");
        Picture(*project, "waypoint_project");
    }));
}

TEST_F(WaypointPopup, AverageWaypointCountsValidFixesAndRestoresPinning)
{
    ASSERT_TRUE(InTask([this] {
        // Pinning is switched on beforehand so that both changes can be seen: off while the page
        // averages, on again after Close.
        tGpsClient().SetPositionPinning(true);
        auto average = tSharedRef<tAverageWaypointPage>::New(opener, tPageOpenArgs{});
        average->SetUp();
        average->Fill();
        EXPECT_FALSE(tGpsClient().GetPositionPinning());
        const tMercatorPoint start = LatLonToMercator(tLatLon{50.2 * kDegree, -4.3 * kDegree});
        for (int32_t k = 0; k < 20; ++k) {
            // The fixes scatter around the boat by -8 to 8 in y and -9 to 9 in x. For k = 6 the
            // offsets are -4 and 9.
            const tMercatorPoint fix{start.y + (k % 5) * 4 - 8, start.x + (k % 7) * 3 - 9};
            average->TakeFix(true, fix, false, 0.0);
        }
        // This fix has an altitude but no valid position: the count must stay at 20, while the
        // altitude average becomes 30.
        average->TakeFix(false, start, true, 30.0);
        EXPECT_EQ(average->average.Points(), 20);
        EXPECT_EQ(average->average.AverageAltitude(), 30);
        EXPECT_EQ(Text(average->ControlAt(tAverageWaypointPage::kPointCount)->label), "20");
        Picture(*average, "waypoint_average");
        average->Close();
        EXPECT_TRUE(tGpsClient().GetPositionPinning());
        tGpsClient().SetPositionPinning(false);
    }));
}

// EXIT on a new waypoint without a position asks, and "Cancel" stores
// nothing; an existing waypoint whose name alone changed keeps its time.
TEST_F(WaypointPopup, EditWaypointAsksForAMissingPositionAndKeepsTheTimeOfANameEdit)
{
    ASSERT_TRUE(InTask([this] {
        tDataStorageClient s;
        auto fresh = tSharedRef<tEditWaypointPage>::New(opener, 0xFFFF, nullptr, tPageOpenArgs{});
        fresh->SetUp();
        fresh->Fill();
        EXPECT_EQ(fresh->entryState, kEntryIncomplete);
        // With the position missing, Close asks instead of closing, so closeRequested stays 0
        // until the answer arrives through OnChildResult.
        fresh->Close();
        EXPECT_TRUE(fresh->asking);
        EXPECT_EQ(fresh->closeRequested, 0);
        fresh->OnChildResult(2);
        EXPECT_NE(fresh->closeRequested, 0);
        // The start value of -1 makes sure that the zero expected below was really written by the
        // store.
        int16_t count = -1;
        ASSERT_EQ(s.GetWaypointCount(count), kStoreOk);
        EXPECT_EQ(count, 0);

        const int16_t slot = AddWaypoint("001", "", kWaypointKindUser, 100);
        tWaypointRecord before;
        // The record is read back from the store, so the comparison at the end is between two
        // stored versions.
        ASSERT_EQ(s.GetWaypoint(slot, before), kStoreOk);
        tDateTime later;
        // The clock moves to 2027, past the creation date in December 2026, so a page that stamped
        // the waypoint anew would give a different time.
        later.year = 2027;
        tNavigationFollower::The().localSecondsPublished.store(later.ToSeconds());
        auto edit = tSharedRef<tEditWaypointPage>::New(opener, static_cast<uint16_t>(slot), nullptr, tPageOpenArgs{});
        edit->SetUp();
        edit->Fill();
        static_cast<tNameField*>(edit->ControlAt(tEditWaypointPage::kName))->SetText(tString("Quay"));
        // Reporting a position field as changed makes the page look at the position again. Since
        // the value is the same, the entry must remain unchanged and the creation time must stay.
        edit->OnControlChanged(tEditWaypointPage::kZone);  // the position typed back as it was
        edit->Close();
        tWaypointRecord after;
        ASSERT_EQ(s.GetWaypoint(slot, after), kStoreOk);
        EXPECT_EQ(Text(after.name), "Quay");
        EXPECT_EQ(after.altitude, 100);
        EXPECT_EQ(edit->entryState, kEntryUnchanged);
        EXPECT_EQ(after.created, before.created);
        EXPECT_EQ(after.position, before.position);
    }));
}

// Find On Map shows the item in waypoint-finding mode and never leaves the
// range above 2000.
TEST_F(WaypointPopup, FindOnMapCentresTheItemWithinRange2000)
{
    ASSERT_TRUE(InTask([this] {
        // The first range is above the limit and is cut to 2000, the second is below it and stays
        // 800. In both cases savedRange keeps the range from before.
        for (double range : {5000.0, 800.0}) {
            tMapView before;
            LoadMapView(0, before);
            before.range = range;
            // The view is stored in another mode first, so that the switch to waypoint finding can
            // be seen.
            before.mode = 0;
            SaveMapView(0, before, false);
            const int16_t slot = AddWaypoint("001", "", kWaypointKindUser, 0);
            Open(static_cast<uint16_t>(slot));
            page->OnControlClicked(tWaypointInfoPage::kFindOnMap);
            tMapView after;
            LoadMapView(0, after);
            EXPECT_EQ(after.mode, kMapModeWaypointFind);
            EXPECT_TRUE(after.cursorShown);
            // The page's own waypoint is the reference here, so the page must not be released
            // before these checks.
            EXPECT_EQ(after.cursorPosition, page->waypoint.position);
            EXPECT_EQ(after.centre, page->waypoint.position);
            EXPECT_DOUBLE_EQ(after.range, std::min(range, 2000.0));
            EXPECT_DOUBLE_EQ(after.savedRange, range);
            page.Reset();
        }
    }));
}

}  // namespace
