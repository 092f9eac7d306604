// The Find By Nearest page on a 640 x 480 screen of its own, with the search
// front end's results filed by the test: the nearest waypoints with distance
// and bearing in each distance unit (against geod on the 1-minute sphere),
// bearings turned magnetic, "(Busy)" until the last part of a map answer,
// the name filter sent as a pattern and shortened while nothing matches, the
// recent finds in stored order without distance columns, and the origin at
// the map cursor or the boat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>
#include <unistd.h>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "position/navigation/follower_shared.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "foundation/number_text.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/display_settings.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "plotter/waypoint_creation.h"
#include "search/data_search_task.h"
#include "search/pages/find_by_nearest_page.h"
#include "search/pages/last_searched_name.h"
#include "search/recent_finds.h"
#include "support/page_driver.h"
#include "support/page_test_screen.h"
#include "support/png_io.h"
#include "support/search_tasks.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/controls/table_list.h"
#include "ui/framework/blank_page.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// Multiply to turn degrees into radians, divide to turn radians back into degrees. The fixture
// tables and geod use degrees; positions and bearings handed to the program are in radians.
constexpr double kDegree = std::numbers::pi / 180.0;
// The same figure gives the sphere radius passed to geod: 1852 * 60 * 180 / pi = 6366707.02 m.
constexpr double kMetresPerSeaMile = 1852.0;

std::string Str(const tString& s)
{
    // The reference is held in a local so that the characters stay alive while they are copied. A
    // null reference gives an empty string, so a comparison with "" does not tell the two apart.
    const tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

// geod -I on the sphere of one sea mile per minute of arc: the azimuth in
// degrees (0..360) and the distance in metres from (lat1, lon1) to (lat2,
// lon2), all in degrees.
bool Geod(double lat1, double lon1, double lat2, double lon2, double& azimuth, double& metres)
{
    char command[256];
    // snprintf turns the doubled percent sign into a single one, so geod receives -f %.9f and
    // prints its angles as decimal degrees. Latitude goes before longitude for both points.
    std::snprintf(command, sizeof command,
                  "echo '%.9f %.9f %.9f %.9f' | geod -I +R=6366707.0195 -f %%.9f", lat1, lon1, lat2, lon2);
    FILE* pipe = ::popen(command, "r");
    if (pipe == nullptr) return false;
    double back = 0;
    // Inverse mode prints the forward azimuth, the back azimuth and the distance. The back azimuth
    // is read only to reach the distance behind it.
    const int n = std::fscanf(pipe, "%lf %lf %lf", &azimuth, &back, &metres);
    ::pclose(pipe);
    // popen succeeds as soon as a shell starts, so a missing geod shows up here, as fewer than
    // three numbers read.
    if (n != 3) return false;
    // geod gives westerly azimuths as negative numbers: -90 becomes 270.
    if (azimuth < 0) azimuth += 360.0;
    return true;
}

// Whole degrees 0..359, the degree sign and the heading reference's mark
// ("T" true, "M" magnetic, as the map cursor writes them), as the list
// shows a bearing.
std::string DegreesText(double degrees, const char* reference)
{
    // Rounds before taking the remainder, so 359.7 becomes 360 and then 0, not 360.
    int whole = static_cast<int>(std::lround(degrees)) % 360;
    // The remainder keeps the sign of a negative number, which can arise when a variation has been
    // subtracted: -10.4 rounds to -10 and becomes 350.
    if (whole < 0) whole += 360;
    return std::to_string(whole) + "\xB0" + reference;
}

// Requests 24 and 89 as the DataSearch task received them.
std::mutex gQueriesLock;
// Entries read "request id:search text", for example "24:Qx*", in order of arrival. Hold
// gQueriesLock for every access, because requests are recorded while the test thread may be
// reading.
std::vector<std::string> gQueries;

// Stands in for both place searches. It leaves the reply mailbox unused, so the page gets its
// place answers only when a test calls DeliverPlaces.
void RecordPlaceQuery(const tPlaceSearchRequest& r, tMailboxHandle /*reply*/)
{
    std::lock_guard<std::mutex> lock(gQueriesLock);
    gQueries.push_back(std::to_string(r.id) + ":" + Str(r.fields.text));
}

// Returns a copy made under the lock, so the caller can compare it without holding the lock. Wait
// for SearchTasksIdle first, or a request still queued may be absent.
std::vector<std::string> Queries()
{
    std::lock_guard<std::mutex> lock(gQueriesLock);
    return gQueries;
}

// FromGeod copies the symbol into tNearbyWaypoint::word, and the page is expected to show that
// number as the row's icon.
struct tFixturePlace {
    const char* name;
    double latitude, longitude;  // degrees
    int32_t symbol;
};

// Tests play the search front end: Open builds a page, a Deliver method stores an answer in the
// shared tSearchFrontEnd and calls the page's OnBroadcast directly, and the test then reads the
// page's fields and cells. Work on the page runs inside InTask.
class FindByNearestPage : public StoreTest {
public:
    // Runs once for the whole suite. The tasks keep running from test to test, so TearDown has to
    // put their shared state back rather than rely on a fresh start.
    static void SetUpTestSuite()
    {
        RegisterBuiltinBitmaps();
        StartDataSearchTask();
        StartEventGeneratorTask();
    }

    void SetUp() override
    {
        // This is a reference to the live table, so the assignments below change what the search
        // task calls. The copy must be taken before them, as TearDown restores from it.
        tDataSearchWorkers& w = DataSearchWorkers();
        savedWorkers = w;
        w.searchPlacesByName = RecordPlaceQuery;
        w.searchPlacesNearby = RecordPlaceQuery;
        {
            // The record is shared by the whole program, so requests from an earlier test are
            // dropped here.
            std::lock_guard<std::mutex> lock(gQueriesLock);
            gQueries.clear();
        }
        StoreTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only; without this check
        // the rest would run on a half-made store.
        if (HasFatalFailure()) return;
        // Starts from sea miles and true bearings. Tests that set no units count on this, such as
        // the "4.50" expected for a distance of 4.5.
        ASSERT_TRUE(InTask([] { SetUnits(kDistanceNautical, 0); }));
        ASSERT_EQ(CreateSurface(PackSize(640, 480), false, kSurfaceOwn, screen), 0);
        view = tSharedRef<tView>::New();
        view->SetSurface(screen);
        view->SetBitmapSet(0);
        // One byte per pixel, 307200 in all. Clearing them gives whatever the page leaves
        // unpainted a known value in the picture comparisons.
        std::memset(Pixels(), 0, size_t{640} * 480);
        tPageArgs args;
        args.pageId = {0, 0};
        args.size = {640, 480};
        // A plain pointer to a fixture member. TearDown releases the opener before the fixture,
        // and the mutex with it, is destroyed.
        args.windowMutex = &mutex;
        args.view = view;
        opener = tSharedRef<tWindow>(tSharedRef<tBlankPage>::New(args));
        SetBoat(50.2, -4.3);
        tDateTime when;
        when.year = 2026;
        when.month = 12;
        when.day = 15;
        when.hour = 2;
        // Publishes a fixed 15 December 2026, 02:00, so that results worked out from this time do
        // not change from run to run.
        tNavigationFollower::The().localSecondsPublished.store(when.ToSeconds());
    }

    void TearDown() override
    {
        // What the pages asked of the GroupManager holds their windows.
        tPageDriver::DropLeftRequests();
        // The page goes before the opener it was built with. Many tests have already closed and
        // reset their page, hence the check for null.
        ASSERT_TRUE(InTask([this] {
            if (page) page->Close();
            page.Reset();
            opener.Reset();
        }));
        // Must come before the workers are restored below: a request still queued would otherwise
        // reach the restored search functions instead of RecordPlaceQuery.
        ASSERT_TRUE(WaitUntil(SearchTasksIdle));
        {
            // These objects outlive the test. A cursor left shown would move the next test's
            // origin, and a leftover ready answer could be taken for a new one, so boat, cursor
            // and both answers are reset under the mutex that guards them.
            tMutexGuard guard(tEventGenerator::The().Mutex());
            tNavigationFollower& f = tNavigationFollower::The();
            f.current.valid = 0;
            f.current.position = {};
            tEventGenerator& core = tEventGenerator::The();
            core.cursorShown = false;
            core.cursor = {};
            tSearchFrontEnd& fe = tSearchFrontEnd::The();
            fe.nearestWaypointList.Clear();
            fe.placeList.Clear();
            fe.nearestWaypoints = {};
            fe.places = {};
            fe.placesFinal = 0;
        }
        tNavigationFollower::The().localSecondsPublished.store(tDateTime{}.ToSeconds());
        DataSearchWorkers() = savedWorkers;
        EXPECT_TRUE(scratch.End());
    }

    // Loads the stored settings first and changes two of them, so the other units keep their
    // values. A north of 0 gives true bearings, 1 magnetic. Call it before Open, as the tests here
    // do.
    static void SetUnits(int32_t distance, int32_t north)
    {
        tUnitSettings units = LoadUnitSettings();
        units.units[kSettingDistance] = distance;
        units.units[kSettingHeading] = north;
        (void)SaveUnitSettings(units);
    }

    // Takes degrees and stores radians. The valid flag and the position change under one lock, so
    // a reader holding the same mutex cannot see the flag without its position.
    static void SetBoat(double latitude, double longitude)
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        tNavigationFollower& f = tNavigationFollower::The();
        f.current.valid = 1;
        f.current.position = {latitude * kDegree, longitude * kDegree};
    }

    // The local reference ends on return, so the address is good only while the screen handle
    // still holds the surface. Do not keep it past TearDown.
    uint8_t* Pixels()
    {
        tSharedRef<tCountedObject> object;
        EXPECT_EQ(CountedHandleGetObject(screen, object), 0);
        return static_cast<tGraphicsContext*>(object.Get())->Pixels();
    }

    // Builds and fills the page as the GroupManager would on opening it.
    void Open(const tFindByNearestArgs& args)
    {
        // Fill has run by the time Open returns, so the first state can be checked at once: the
        // waiting row, the recent finds, or closeRequested when there are none. Close and reset an
        // earlier page before opening another.
        page = tSharedRef<tFindByNearestPage>::New(opener, args);
        ASSERT_TRUE(page);
        page->SetUp();
        page->Fill();
    }

    // Searches the user's waypoints, from the boat unless the map cursor is shown.
    static tFindByNearestArgs WaypointArgs()
    {
        tFindByNearestArgs a;
        a.userData = 1;
        return a;
    }

    // With a filter this does more than build arguments: it saves the name in the store, where the
    // page looks for it because loadLastName is set. Null leaves the store alone and the page
    // starts with an empty filter.
    static tFindByNearestArgs MapArgs(const char* filter)
    {
        tFindByNearestArgs a;
        a.category = tString("Marinas");
        // A stored last name is the first filter.
        if (filter != nullptr) {
            SaveLastName(tString(filter));
            a.loadLastName = 1;
        }
        return a;
    }

    // Files a nearest-waypoint answer as the front end does and hands the
    // page its event.
    void DeliverWaypoints(const std::vector<tNearbyWaypoint>& found)
    {
        {
            // List and ready flag are set under one lock, so they are seen together. The lock ends
            // with this block, before OnBroadcast, which leaves the page free to take it. An empty
            // vector gives a ready answer with no waypoints.
            tMutexGuard guard(tEventGenerator::The().Mutex());
            tSearchFrontEnd& fe = tSearchFrontEnd::The();
            tCountedArray<tNearbyWaypoint> list;
            ASSERT_TRUE(list.Allocate(static_cast<int16_t>(found.size())));
            for (size_t i = 0; i < found.size(); ++i) list[static_cast<int32_t>(i)] = found[i];
            fe.nearestWaypointList.Assign(list);
            fe.nearestWaypoints.ready = true;
        }
        page->OnBroadcast(kEventNearestWaypointsReady);
    }

    // One part of a map answer (final on the last).
    void DeliverPlaces(const std::vector<const char*>& names, bool final)
    {
        {
            // Same pattern as DeliverWaypoints: store under the lock, release it, then call the
            // page.
            tMutexGuard guard(tEventGenerator::The().Mutex());
            tSearchFrontEnd& fe = tSearchFrontEnd::The();
            tCountedArray<tNearbyResult> list;
            ASSERT_TRUE(list.Allocate(static_cast<int16_t>(names.size())));
            for (size_t i = 0; i < names.size(); ++i) {
                list[static_cast<int32_t>(i)].name = tString(names[i]);
                // Distances grow by 1.5 a row: 1.5, 3.0, 4.5. The third is the one checked as
                // text.
                list[static_cast<int32_t>(i)].distance = 1.5f * static_cast<float>(i + 1);
            }
            // A part carries the whole list so far, not just the new names: "Alpha" followed by
            // "Alpha", "Bravo", "Charlie" must show three rows, not four.
            fe.placeList.Assign(list);
            fe.places.ready = true;
            fe.placesFinal = final ? 1 : 0;
        }
        page->OnBroadcast(kEventPlacesReady);
    }

    // Nearest-waypoint elements for places seen from the boat, distance and
    // bearing from geod.
    std::vector<tNearbyWaypoint> FromGeod(double lat, double lon, const std::vector<tFixturePlace>& places,
                                          std::vector<double>& metres, std::vector<double>& azimuths)
    {
        // Results are appended to metres and azimuths, so pass both in empty; otherwise their
        // indexes no longer match the rows.
        std::vector<tNearbyWaypoint> out;
        for (const tFixturePlace& p : places) {
            double az = 0, m = 0;
            // A failure is reported but does not stop the loop; the element then carries whatever
            // geod left in the two numbers, zero if it printed nothing.
            EXPECT_TRUE(Geod(lat, lon, p.latitude, p.longitude, az, m)) << "geod (proj-bin) missing?";
            tNearbyWaypoint w;
            w.name = tString(p.name);
            w.word = p.symbol;
            w.slot = static_cast<uint16_t>(out.size());
            // The element holds sea miles and radians as floats: one degree of latitude is 111120
            // m, stored as 60. The caller keeps geod's doubles to work out the expected text.
            w.distance = static_cast<float>(m / kMetresPerSeaMile);
            w.bearing = static_cast<float>(az * kDegree);
            out.push_back(w);
            metres.push_back(m);
            azimuths.push_back(az);
        }
        return out;
    }

    // A missing column or cell comes back as a marker text, so the comparison fails with a
    // readable message instead of following a null pointer.
    std::string Cell(int32_t column, int32_t row)
    {
        tTableColumn* c = page->List()->Column(column);
        if (c == nullptr) return "<no column>";
        const tTextCell* cell = c->textCells.Get(row);
        return cell != nullptr ? Str(cell->text) : "<no cell>";
    }

    // Counts up to the first index without a column, relying on Column returning null past the
    // end.
    int32_t Columns()
    {
        int32_t n = 0;
        while (page->List()->Column(n) != nullptr) ++n;
        return n;
    }

    tDataSearchWorkers savedWorkers;
    // Members are destroyed in reverse order, so page and opener go before the mutex, view and
    // surface they were built on. Keep this order when adding members.
    tCountedHandle screen;
    tSharedRef<tView> view;
    tMutex mutex{0, "FindByNearestTest"};
    tSharedRef<tWindow> opener;
    tSharedRef<tFindByNearestPage> page;
};

// Three places around Plymouth Sound, one across the Channel and one far
// west, seen from the boat.
const std::vector<tFixturePlace> kPlaces = {
    {"Breakwater", 50.3333, -4.1500, 10001},
    {"Roscoff", 48.7260, -3.9850, 10002},
    {"Fastnet", 51.3890, -9.6030, 10003},
};

TEST_F(FindByNearestPage, NearestWaypointsShowGeodDistanceAndBearingInEachUnit)
{
    struct tUnitCase {
        int32_t unit;
        double metresPerUnit;
    };
    // Breakwater lies about 18246 m from the boat, which makes 11.34 statute miles, 9.85 sea miles
    // or 18.25 km.
    const tUnitCase cases[] = {{kDistanceStatute, 1609.344}, {kDistanceNautical, 1852.0}, {kDistanceMetric, 1000.0}};
    for (const tUnitCase& c : cases) {
        SCOPED_TRACE(c.unit);
        ASSERT_TRUE(InTask([&] {
            // The unit is stored before the page is opened, and the page is closed at the end of
            // the pass, so each unit gets a page of its own.
            SetUnits(c.unit, 0);
            Open(WaypointArgs());
            // Before the answer: one waiting row, no headings, busy.
            EXPECT_EQ(page->busy, 1);
            EXPECT_EQ(Columns(), 1);
            EXPECT_EQ(Cell(0, 0), "(Calculating nearest waypoints)");

            std::vector<double> metres, azimuths;
            DeliverWaypoints(FromGeod(50.2, -4.3, kPlaces, metres, azimuths));
            EXPECT_EQ(page->busy, 0);
            ASSERT_EQ(Columns(), 4);
            EXPECT_EQ(Str(page->List()->Column(1)->header), "Name");
            EXPECT_EQ(Str(page->List()->Column(2)->header), "Distance");
            EXPECT_EQ(Str(page->List()->Column(3)->header), "Bearing");
            ASSERT_EQ(page->List()->GetRowCount(), 3);
            for (int32_t r = 0; r < 3; ++r) {
                EXPECT_EQ(Cell(1, r), kPlaces[static_cast<size_t>(r)].name);
                EXPECT_EQ(page->List()->Column(0)->iconCells.Get(r)->icon, kPlaces[static_cast<size_t>(r)].symbol);
                // The page receives sea miles as a float and has to convert them; the expectation
                // starts from geod's metres instead. Both texts go through the same number
                // formatting, so what is compared is the conversion.
                const double inUnit = metres[static_cast<size_t>(r)] / c.metresPerUnit;
                EXPECT_EQ(Cell(2, r), Str(FormatNumberByMagnitude(inUnit, 4, 2)));
                EXPECT_EQ(Cell(3, r), DegreesText(azimuths[static_cast<size_t>(r)], "T"));
            }
            // One picture is enough for the layout, so it is taken for sea miles only.
            if (c.unit == kDistanceNautical) {
                // Applied before painting, so the picture does not depend on display settings left
                // by earlier work.
                const tDisplaySettings start;
                ResourceManager().ApplyDisplaySettings(start.contrast, start.brightness, start.transparency,
                                                       start.displayMode);
                page->Paint();
                EXPECT_EQ(CompareGoldenPicture("search", "find_nearest_waypoints", 640, 480, Pixels()), "");
            }
            page->Close();
            page.Reset();
        }));
    }
}

TEST_F(FindByNearestPage, MagneticNorthTurnsBearingsByTheVariationAtTheOrigin)
{
    // Off south-west Greenland the variation is large (west).
    SetBoat(60.0, -45.0);
    // "North" has azimuth 0. "East" is on the boat's parallel, but the great circle to it sets out
    // at about 89.1 degrees, not 90.
    const std::vector<tFixturePlace> places = {{"North", 61.0, -45.0, 1}, {"East", 60.0, -43.0, 2}};
    ASSERT_TRUE(InTask([&] {
        SetUnits(kDistanceNautical, 1);
        Open(WaypointArgs());
        std::vector<double> metres, azimuths;
        DeliverWaypoints(FromGeod(60.0, -45.0, places, metres, azimuths));
        // Works out the variation separately for the same date and place the page should use. The
        // model takes radians and returns radians.
        tMagneticModel model;
        model.SetTime(static_cast<int32_t>(FollowerDateTime().ToSeconds()));
        (void)model.SetPosition(tLatLon{60.0 * kDegree, -45.0 * kDegree});
        const double variation = model.Variation() / kDegree;
        // Westerly variation is negative, so subtracting it adds to the bearing: with -25, 89.1
        // becomes 114.1 and shows as 114. The limit of 10 degrees makes sure that the turn
        // survives rounding to whole degrees.
        ASSERT_LT(variation, -10.0);
        for (int32_t r = 0; r < 2; ++r) {
            EXPECT_EQ(Cell(3, r), DegreesText(azimuths[static_cast<size_t>(r)] - variation, "M"));
            // Catches a page that writes the "M" mark but leaves the bearing true.
            EXPECT_NE(Cell(3, r), DegreesText(azimuths[static_cast<size_t>(r)], "M"));
        }
    }));
}

TEST_F(FindByNearestPage, NoNearbyWaypointClosesThePage)
{
    ASSERT_TRUE(InTask([&] {
        Open(WaypointArgs());
        // While the answer is outstanding the page must stay open; only the empty answer asks it
        // to close.
        EXPECT_EQ(page->closeRequested, 0);
        DeliverWaypoints({});
        EXPECT_EQ(page->closeRequested, 1);
    }));
}

TEST_F(FindByNearestPage, MapAnswerStaysBusyUntilItsLastPart)
{
    ASSERT_TRUE(InTask([&] {
        Open(MapArgs(nullptr));
        EXPECT_EQ(page->busy, 1);
        EXPECT_EQ(Cell(0, 0), "(Calculating nearest waypoints)");
        // A part that is not final already replaces the waiting row, yet busy stays 1.
        DeliverPlaces({"Alpha"}, false);
        EXPECT_EQ(page->busy, 1);
        EXPECT_EQ(page->List()->GetRowCount(), 1);
        EXPECT_EQ(Str(page->title), "Find By Nearest");
        DeliverPlaces({"Alpha", "Bravo", "Charlie"}, true);
        EXPECT_EQ(page->busy, 0);
        ASSERT_EQ(page->List()->GetRowCount(), 3);
        EXPECT_EQ(Cell(1, 2), "Charlie");
        // 1.5 * 3 = 4.5 sea miles, shown unconverted in the unit chosen in SetUp.
        EXPECT_EQ(Cell(2, 2), "4.50");
    }));
}

TEST_F(FindByNearestPage, NameFilterGoesAsAPatternAndShrinksWhileNothingMatches)
{
    ASSERT_TRUE(InTask([&] {
        // The name reaches the page through the stored last name, not through the arguments.
        Open(MapArgs("Qx"));
        // No map data holds 2000 names like it: sent as the name pattern.
        EXPECT_EQ(Str(page->filter), "Qx");
        EXPECT_EQ(Str(page->nameKey), "Qx*");
        EXPECT_EQ(page->byName, 1);
        // Each empty answer drops the last character, then the whole
        // category is searched, then the error closes the page.
        DeliverPlaces({}, true);
        EXPECT_EQ(Str(page->filter), "Q");
        EXPECT_EQ(Str(page->nameKey), "Q*");
        EXPECT_EQ(page->closeRequested, 0);
        DeliverPlaces({}, true);
        EXPECT_EQ(Str(page->filter), "");
        EXPECT_EQ(page->byName, 0);
        EXPECT_EQ(page->closeRequested, 0);
        // An empty part that is not the last one waits for more.
        DeliverPlaces({}, false);
        EXPECT_EQ(page->closeRequested, 0);
        EXPECT_EQ(page->busy, 1);
        EXPECT_EQ(Cell(0, 0), "(Calculating nearest waypoints)");
        DeliverPlaces({}, true);
        EXPECT_EQ(page->closeRequested, 1);
    }));
    ASSERT_TRUE(WaitUntil(SearchTasksIdle));
    // Three requests for four answers: neither the unfinished part nor the last empty answer may
    // send another. The whole list is compared, so a repeated request fails too. The empty text
    // after "24:" is the search of the entire category.
    const std::vector<std::string> expected = {"24:Qx*", "24:Q*", "24:"};
    EXPECT_EQ(Queries(), expected);
}

TEST(FindByNearestTexts, NothingFoundNamesThePatternOrTheCategory)
{
    struct tCase {
        bool byName;
        bool useSubcategory;
        const char* text;
    };
    // The first case sets both flags to show that the name pattern takes precedence over the
    // subcategory.
    const tCase cases[] = {
        {true, true, "No items found with the name Qx*."},
        {false, true, "No Fuel items found in the Marinas category."},
        {false, false, "No items found in the Marinas category."},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(Str(NoItemsFoundText(c.byName, tString("Qx*"), c.useSubcategory, tString("Fuel"),
                                       tString("Marinas"), 0)),
                  c.text);
    }
}

TEST_F(FindByNearestPage, EditedFilterStartsANewPatternSearch)
{
    ASSERT_TRUE(InTask([&] {
        Open(MapArgs(nullptr));
        EXPECT_EQ(Str(page->filter), "");
        auto* field = static_cast<tNameField*>(page->ControlAt(tFindByNearestPage::kNameFilter));
        // SetText alone is not relied on to start a search; the test reports the change itself
        // through OnControlChanged, with edit mode switched off first.
        field->SetText(tString("Har"));
        page->editMode = 0;
        page->OnControlChanged(tFindByNearestPage::kNameFilter);
        EXPECT_EQ(Str(page->filter), "Har");
        EXPECT_EQ(Str(page->nameKey), "Har*");
        EXPECT_EQ(page->byName, 1);
    }));
    ASSERT_TRUE(WaitUntil(SearchTasksIdle));
    const std::vector<std::string> queries = Queries();
    ASSERT_FALSE(queries.empty());
    // Opening the page without a filter may already have sent a search, so only the latest request
    // is compared.
    EXPECT_EQ(queries.back(), "24:Har*");
}

TEST_F(FindByNearestPage, SubcategoryBoxOffersListedSearchableEntriesAndSearchesOnlyOnAChange)
{
    ASSERT_TRUE(InTask([&] {
        tDataStorageClient store;
        const tString category("Marinas");
        ASSERT_EQ(store.SetNamedPresence(category, true, true), kStoreOk);
        struct tSub {
            const char* name;
            uint8_t listed, searchable;
        };
        // Of the three, just "Fuel" is both listed and searchable; the other two each lack one
        // flag and must not count as choices.
        for (const tSub& sub : {tSub{"Fuel", 1, 1}, tSub{"Hidden", 0, 1}, tSub{"Unsearchable", 1, 0}}) {
            ASSERT_EQ(store.SetNamedSubPresence(category, tString(sub.name), sub.listed, sub.searchable), kStoreOk);
        }
        // One subcategory only: the box cannot take the focus.
        Open(MapArgs(nullptr));
        auto* box = static_cast<tListBox*>(page->ControlAt(tFindByNearestPage::kSubcategory));
        EXPECT_EQ(Str(box->GetSelectedText()), "Entire Category");
        // neighbours says where a direction key moves the focus. Neither the filter nor the list
        // may lead right to the box while it has nothing to choose between.
        EXPECT_NE(page->neighbours[tFindByNearestPage::kNameFilter][kFocusRight], tFindByNearestPage::kSubcategory);
        EXPECT_NE(page->neighbours[tFindByNearestPage::kList][kFocusRight], tFindByNearestPage::kSubcategory);
        page->Close();
        page.Reset();

        // Makes a second usable entry. The page is opened again so that it builds its box and
        // focus links from the new store contents.
        ASSERT_EQ(store.SetNamedSubPresence(category, tString("Repairs"), 1, 1), kStoreOk);
        Open(MapArgs(nullptr));
        box = static_cast<tListBox*>(page->ControlAt(tFindByNearestPage::kSubcategory));
        EXPECT_EQ(page->neighbours[tFindByNearestPage::kNameFilter][kFocusRight], tFindByNearestPage::kSubcategory);
        page->editMode = 0;
        struct tChoice {
            const char* row;
            bool searches;
        };
        // The order matters, since each choice is judged against the one before. The page starts
        // on the entire category, so the first row is no change; "Repairs" is new, then repeated,
        // and going back is a change again.
        const tChoice choices[] = {{"Entire Category", false}, {"Repairs", true}, {"Repairs", false},
                                   {"Entire Category", true}};
        for (const tChoice& c : choices) {
            SCOPED_TRACE(c.row);
            bool found = false;
            // Tries the three rows, "Entire Category", "Fuel" and "Repairs", by their text, so the
            // test does not depend on how the box orders them.
            for (int32_t r = 0; r < 3 && !found; ++r) {
                box->SetSelection(r);
                found = Str(box->GetSelectedText()) == c.row;
            }
            ASSERT_TRUE(found);
            // A final answer brings busy back to 0 before the choice is reported, so a 1
            // afterwards can only come from a new search.
            DeliverPlaces({"Alpha"}, true);
            page->OnControlChanged(tFindByNearestPage::kSubcategory);
            EXPECT_EQ(page->busy, c.searches ? 1 : 0);
            EXPECT_EQ(Str(page->subcategory), std::string(c.row) == "Repairs" ? "Repairs" : "");
            EXPECT_EQ(page->useSubcategory, std::string(c.row) == "Repairs" ? 1 : 0);
        }
        (void)store.ClearNamedAttributes();
    }));
}

TEST_F(FindByNearestPage, ExitOnTheListClosesOnlyWhenTheFilterIsHidden)
{
    // A map search for one given name: the user has nothing to filter, so the page hides the
    // filter controls just as it does for waypoints.
    tFindByNearestArgs shared = MapArgs(nullptr);
    shared.name = tString("Harbour Master");
    shared.byName = 1;
    struct tCase {
        const char* what;
        tFindByNearestArgs args;
        uint8_t closedAfterOneExit;
    };
    const tCase cases[] = {
        {"waypoints", WaypointArgs(), 1}, {"one shared name", shared, 1}, {"map features", MapArgs(nullptr), 0}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(InTask([&] {
            Open(c.args);
            // Hidden filter controls leave their place to the list.
            const bool hidden = c.closedAfterOneExit != 0;
            EXPECT_EQ(page->ControlAt(tFindByNearestPage::kNameFilter)->visible, hidden ? 0 : 1);
            // Hiding the filter controls moves the top of the list up by 64 pixels, from 96 to 32.
            EXPECT_EQ(page->List()->top, hidden ? 32 : 96);
            EXPECT_EQ(page->focusIndex, tFindByNearestPage::kList);
            // The two calls together make up one EXIT.
            page->OnExitKey(1);
            page->OnExitKey(0);
            EXPECT_EQ(page->closeRequested, c.closedAfterOneExit);
            // Otherwise the first EXIT only leaves the list's edit mode.
            EXPECT_EQ(page->editMode, c.closedAfterOneExit);
            page->Close();
            page.Reset();
        }));
    }
}

TEST_F(FindByNearestPage, RecentFindsListInStoredOrderWithoutDistance)
{
    ASSERT_TRUE(InTask([&] {
        tRecentFindsList finds;
        // Each find goes in at the front, so adding the oldest first puts "Newest" in row 0. The
        // list must be saved before Open, which reads it from the store.
        finds.AddToFront(LatLonToMercator({50.1 * kDegree, -4.0 * kDegree}), tString("Oldest"));
        finds.AddToFront(LatLonToMercator({50.2 * kDegree, -4.1 * kDegree}), tString("Middle"));
        finds.AddToFront(LatLonToMercator({50.3 * kDegree, -4.2 * kDegree}), tString("Newest"));
        SaveRecentFinds(finds);
        tFindByNearestArgs a;
        a.userData = 1;
        a.recent = 1;
        a.closeOpener = 1;
        Open(a);
        EXPECT_EQ(Str(page->title), "Find Recent");
        // Nothing has to be searched for, so the page is complete once opened and never shows the
        // waiting row.
        EXPECT_EQ(page->busy, 0);
        EXPECT_EQ(Columns(), 1);
        ASSERT_EQ(page->List()->GetRowCount(), 3);
        EXPECT_EQ(Cell(0, 0), "Newest");
        EXPECT_EQ(Cell(0, 1), "Middle");
        EXPECT_EQ(Cell(0, 2), "Oldest");
        EXPECT_TRUE(page->List()->Column(0)->header.IsEmpty());
        // The list takes the place of the hidden filter controls.
        EXPECT_EQ(page->ControlAt(tFindByNearestPage::kNameFilter)->visible, 0);
        EXPECT_EQ(page->ControlAt(tFindByNearestPage::kSubcategory)->visible, 0);
        EXPECT_EQ(page->List()->top, page->ControlAt(tFindByNearestPage::kNameFilter)->top);
        // Drawn with the unit's start display settings.
        const tDisplaySettings start;
        ResourceManager().ApplyDisplaySettings(start.contrast, start.brightness, start.transparency,
                                               start.displayMode);
        page->Paint();
    }));
    // Compared after the task call has returned, with the page still open; the pixels stay as
    // painted until TearDown.
    EXPECT_EQ(CompareGoldenPicture("search", "find_recent", 640, 480, Pixels()), "");
}

TEST_F(FindByNearestPage, NoRecentFindClosesThePageAndItsOpener)
{
    ASSERT_TRUE(InTask([&] {
        tFindByNearestArgs a;
        a.userData = 1;
        a.recent = 1;
        a.closeOpener = 1;
        // This test saves no recent finds. With closeOpener set, the empty list must ask both
        // windows to close, and this already happens while opening.
        Open(a);
        EXPECT_EQ(page->closeRequested, 1);
        EXPECT_EQ(opener->closeRequested, 1);
    }));
}

TEST_F(FindByNearestPage, OriginIsTheCursorWhileShownElseTheBoat)
{
    const tLatLon cursor{49.5 * kDegree, -2.5 * kDegree};
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        tEventGenerator::The().cursorShown = true;
        // The cursor is kept as a Mercator point while the page's origin is in latitude and
        // longitude, so the value goes through a projection and back. The tolerance of 1e-5
        // degrees allows for that, about 1.1 m of latitude.
        tEventGenerator::The().cursor = LatLonToMercator(cursor);
    }
    struct tCase {
        uint8_t fromPresentPosition;
        double latitude, longitude;
    };
    // The cursor is shown in both cases. Asking for the present position must still give the
    // boat's place from SetUp; otherwise the cursor wins.
    const tCase cases[] = {{1, 50.2, -4.3}, {0, 49.5, -2.5}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(int(c.fromPresentPosition));
        ASSERT_TRUE(InTask([&] {
            tFindByNearestArgs a = WaypointArgs();
            a.fromPresentPosition = c.fromPresentPosition;
            Open(a);
            EXPECT_NEAR(page->origin.latitude / kDegree, c.latitude, 1e-5);
            EXPECT_NEAR(page->origin.longitude / kDegree, c.longitude, 1e-5);
            page->Close();
            page.Reset();
        }));
    }
}

TEST_F(FindByNearestPage, RecentFindOpensTheMatchingWaypointOrBecomesOne)
{
    ASSERT_TRUE(InTask([&] {
        // Everything is stored and looked up at this one point, so the cases differ in name and
        // waypoint kind alone.
        const tMercatorPoint at = LatLonToMercator({50.3 * kDegree, -4.1 * kDegree});
        auto add = [&](const char* name, int32_t kind) {
            tWaypointRecord w;
            w.name = tString(name);
            w.kind = kind;
            w.position = at;
            // The store fills in the slot. If adding failed, -1 would come back as 0xFFFF, the
            // value the cases below use for no stored waypoint.
            int16_t slot = -1;
            EXPECT_EQ(tDataStorageClient().AddWaypoint(w, slot), kStoreOk);
            return static_cast<uint16_t>(slot);
        };
        // Only this slot is kept, because it is the one a lookup of "Quay" must return although a
        // map item of the same name lies at the same point.
        const uint16_t user = add("Quay", kWaypointKindUser);
        (void)add("Quay", kWaypointKindMapItem);
        (void)add("Buoy", kWaypointKindMapItem);
        struct tCase {
            const char* name;
            tRecentFindTarget::eKind kind;
            uint16_t slot;
        };
        const tCase cases[] = {
            {"Quay", tRecentFindTarget::kStoredWaypoint, user},       // the user waypoint wins
            {"Qu\nay", tRecentFindTarget::kNewWaypoint, 0xFFFF},      // line breaks become blanks
            {"Buoy", tRecentFindTarget::kNewWaypoint, 0xFFFF},        // made from a feature
            {"Elsewhere", tRecentFindTarget::kNewWaypoint, 0xFFFF},   // nothing there
        };
        for (const tCase& c : cases) {
            SCOPED_TRACE(c.name);
            const tRecentFindTarget t = ResolveRecentFind(tNameSlot{tString(c.name), at});
            EXPECT_EQ(t.kind, c.kind);
            EXPECT_EQ(t.slot, c.slot);
        }
        // Carriage return and line feed are replaced one for one, which leaves two blanks, not
        // one.
        EXPECT_EQ(Str(ResolveRecentFind(tNameSlot{tString("A\r\nB"), at}).name), "A  B");
    }));
}

}  // namespace
