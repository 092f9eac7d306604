// The route pages: leg distances and bearings against PROJ's geod on the
// sphere of one sea mile per arc-minute, the decimals by magnitude, travel
// and arrival times against Python's datetime, new route names, the row
// calculation, the kept "Display Data" choice, the route list's order
// against version sort and its leg counts, and which waypoints go with a
// route when it, one of its points or all routes are deleted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>
#include <unistd.h>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "foundation/bearing_text.h"
#include "foundation/unit_settings.h"
#include "events/search_front_end.h"
#include "foundation/number_text.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/display_settings.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "plotter/pages/route_edit_page.h"
#include "plotter/pages/route_list_page.h"
#include "plotter/pages/route_pages_shared.h"
#include "plotter/pages/route_waypoints_page.h"
#include "plotter/pages/trail_list_page.h"
#include "position/geodesy/magnetic_model.h"
#include "support/page_test_screen.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "support/unit_text.h"
#include "support/page_driver.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/controls/table_list.h"
#include "ui/framework/window_calculation_task.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// Each character code is cut to one char, so the result suits plain ASCII such as digits, dashes
// and the English names used here. The Russian and Czech texts further down go through
// Utf8OfUnitText instead, because Cyrillic codes do not fit in a char.
std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out.push_back(static_cast<char>(s.CharAt(i)->code));
    return out;
}

// Runs a shell command and returns its standard output, one entry per line. A pipe that cannot be
// opened and a command that ends with a non-zero status both give an empty vector, so a caller's
// check of the line count also catches a missing tool. A line of more than 255 characters would
// arrive as several entries, since fgets fills the buffer piecewise.
std::vector<std::string> RunCommand(const std::string& command)
{
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        lines.push_back(s);
    }
    // The shell reports the status of the last command in a pipeline, so for "echo ... | geod" it
    // is geod that decides here. Lines already read are dropped on failure, which keeps a test
    // from comparing against half an answer.
    if (::pclose(pipe) != 0) lines.clear();
    return lines;
}

// Takes degrees and converts to the radians that tLatLon holds. The same degrees give the same
// point each time, which is why tests can compare a stored position with a fresh At() for
// equality.
tMercatorPoint At(double latDeg, double lonDeg)
{
    return LatLonToMercator(tLatLon{latDeg * kDegree, lonDeg * kDegree});
}

// Fixture for the page tests. The route list page is made in SetUp and serves as the parent window
// of editors and pop-ups; an editor exists only after OpenEditor. Store and page calls in the
// tests run inside InTask, and an ASSERT in such a lambda leaves only the lambda, not the test.
class RoutePages : public StoreScreenTest {
public:
    void SetUp() override
    {
        // The base set-up comes first because the list page is built on the mutex and the view
        // inherited from it.
        StoreScreenTest::SetUp();
        tPageArgs args;
        args.pageId = kRouteListPageId;
        args.windowMutex = &mutex;
        args.view = view;
        list = tSharedRef<tRouteListPage>::New(args);
        ASSERT_TRUE(list);
    }
    void TearDown() override
    {
        // Left-over requests and the page calculation are cleared before the pages go.
        // tWindowCalculation is a singleton that outlives the fixture, so a calculation left in it
        // would carry over into the next test.
        tPageDriver::DropLeftRequests();
        tWindowCalculation::The().SetPageCalculation(tSharedRef<tCalculation>());
        ASSERT_TRUE(InTask([this] {
            // The editor is null in tests that open none. It is deactivated before its reference
            // is dropped, and it goes before the list because it was created with the list as its
            // parent.
            if (editor) editor->OnDeactivate();
            editor.Reset();
            list.Reset();
        }));
        StoreScreenTest::TearDown();
    }

    // The kind matters for deletion: a waypoint of kind 0 outlives its routes, while kinds 1 and 2
    // go with the route unless another route still uses them. EXPECT is used because an ASSERT
    // cannot stand in a function that returns a value; after a refusal the slot stays -1 unless
    // the store wrote it.
    static int16_t AddWaypoint(const tMercatorPoint& p, int32_t kind, const char* name)
    {
        tWaypointRecord w;
        w.position = p;
        w.kind = kind;
        w.name = tString(name);
        int16_t slot = -1;
        EXPECT_EQ(tDataStorageClient().AddWaypoint(w, slot), kStoreOk);
        return slot;
    }
    // The points are waypoint slots, and point k is inserted at index k, so each one lands at the
    // current end and the order of the vector is kept. An empty vector makes a route without
    // points, and the same slot may appear more than once.
    static int16_t MakeRoute(const char* name, const std::vector<int16_t>& points)
    {
        tDataStorageClient client;
        int16_t route = -1;
        EXPECT_EQ(client.NewRoute(route), kStoreOk);
        (void)client.SetRouteName(route, tString(name));
        for (size_t k = 0; k < points.size(); ++k) {
            EXPECT_EQ(client.InsertRoutePoint(route, static_cast<int16_t>(k), points[k]), kStoreOk);
        }
        EXPECT_EQ(client.SaveRoute(route), kStoreOk);
        return route;
    }
    static bool WaypointExists(int16_t slot)
    {
        tWaypointRecord w;
        return tDataStorageClient().GetWaypoint(slot, w) == kStoreOk;
    }

    // Opens the editor for route and runs its calculation to the end.
    void OpenEditor(uint16_t route)
    {
        // A route of 0xFFFF asks for a new route, which the naming test relies on. Assigning here
        // drops the reference to an earlier editor, so tests that reopen call Close() and
        // OnDeactivate() on the old one first.
        editor = tSharedRef<tEditRoutePage>::New(tSharedRef<tWindow>(list), route);
        ASSERT_TRUE(editor);
        editor->SetUp();
        editor->Fill();
        // The rows are calculated here step by step, so a test sees finished rows as soon as
        // OpenEditor returns. ComputeNextRouteRow returns true while there is more to do; the
        // limit of 200 steps keeps a calculation that does not end from hanging the test.
        for (int32_t i = 0; i < 200 && editor->ComputeNextRouteRow(); ++i) {
        }
    }

    tSharedRef<tRouteListPage> list;
    tSharedRef<tEditRoutePage> editor;
};

}  // namespace

// Each leg is calculated by RouteLegBetween and again by geod. The radius given to geod follows
// from one sea mile per arc-minute: 1852 m x 10800 / pi = 6366707.0195 m. geod gets the positions
// converted back from the Mercator points, so the rounding of that conversion does not count as an
// error of the leg.
TEST(RouteLegs, DistanceAndBearingAgreeWithGeodOnTheNauticalSphere)
{
    // The cases include a leg across the 180th meridian, where the longitudes differ by 1 degree
    // and not by 359, a very short one of about 0.085 nm, one due south of 60 nm, and one of about
    // 2200 nm heading west.
    struct Leg {
        double lat1, lon1, lat2, lon2;
    } legs[] = {
        {50.25, -4.75, 50.5, -4.0},   {-44.5, -10.5, -40.25, -3.75}, {10.0, 179.5, 10.5, -179.5},
        {0.0, 0.0, 0.001, 0.001},     {60.0, 5.0, 59.0, 5.0},         {33.0, -118.0, 21.3, -157.8},
    };
    for (const Leg& l : legs) {
        const tMercatorPoint a = At(l.lat1, l.lon1);
        const tMercatorPoint b = At(l.lat2, l.lon2);
        const tRouteLeg leg = RouteLegBetween(a, b);
        // geod on the positions the Mercator points stand for.
        const tLatLon pa = MercatorToLatLon(a);
        const tLatLon pb = MercatorToLatLon(b);
        char input[200];
        // Twelve decimals of a degree are about 0.0001 mm on the ground, far below the distance
        // tolerance, so passing the positions as text costs nothing.
        std::snprintf(input, sizeof input, "%.12f %.12f %.12f %.12f", pa.latitude / kDegree, pa.longitude / kDegree,
                      pb.latitude / kDegree, pb.longitude / kDegree);
        // With -I geod solves the inverse problem and prints the forward azimuth, the back azimuth
        // and the distance. The -f format makes the azimuths decimal degrees instead of degrees,
        // minutes and seconds, which sscanf below could not read as three numbers.
        const auto out = RunCommand(std::string("echo '") + input + "' | geod -I +R=6366707.0195 +units=m -f '%.9f'");
        ASSERT_EQ(out.size(), 1u) << "geod (proj-bin) is needed";
        double az12 = 0.0, az21 = 0.0, metres = 0.0;
        ASSERT_EQ(std::sscanf(out[0].c_str(), "%lf %lf %lf", &az12, &az21, &metres), 3);
        const double nm = metres / 1852.0;
        // The fixed part of 2e-5 nm is about 4 cm. The relative part takes over from the 1e-6
        // floor above 1000 nm, so it counts only for the longest leg here.
        EXPECT_NEAR(leg.nm, nm, std::max(1e-6, nm * 1e-9) + 2e-5) << input;
        // geod gives azimuths from -180 to 180 while the leg's bearing runs from 0 to 360: -90
        // becomes 270. The westbound leg needs this.
        if (az12 < 0.0) az12 += 360.0;
        // Between nearly identical points a bearing means little, so such a leg would have only
        // its distance checked. The shortest leg listed is above the limit.
        if (nm > 0.01) {
            EXPECT_NEAR(leg.bearing / kDegree, az12, 1e-6) << input;
        }
    }
}

// The limits are exclusive: 123.4 gets no decimals and 12.34 gets one, but exactly 100 still gets
// one and exactly 10 still gets two. Values below 10 have two. The decimals come from the leg and
// are applied to whatever number is shown, as the 150.00 case below checks.
TEST(RouteLegs, DecimalsFollowTheLegValue)
{
    struct Case {
        double value;
        const char* text;
    } cases[] = {{123.4, "123"}, {12.34, "12.3"}, {1.234, "1.23"}, {100.0, "100.0"}, {10.0, "10.00"}, {0.5, "0.50"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(FormatNumberByMagnitude(c.value, 5, RouteLegDecimals(c.value))), c.text) << c.value;
    }
    // A total of 150 reached by a leg of 5: the leg sets two decimals.
    EXPECT_EQ(Narrow(FormatNumberByMagnitude(150.0, 5, RouteLegDecimals(5.0))), "150.00");
}

TEST(RouteLegs, TravelAndArrivalTimesAgreeWithPythonDatetime)
{
    // Rows 30.5 and 7.25 nm beyond the active point at 6.5 knots, 754 s to it;
    // one without speed; one beyond 100 hours.
    EXPECT_EQ(RouteTravelSeconds(40.5, 10.0, 6.5, 754), std::llround(30.5 / 6.5 * 3600.0) + 754);
    // Without speed there is no time to calculate, and the function returns 360000 s, which is 100
    // hours and the first value that the text shows as 99:99:99.
    EXPECT_EQ(RouteTravelSeconds(40.5, 10.0, 0.0, 754), 360000);
    // Python works out the same case on its own: 30.5 / 6.5 x 3600 = 16892 s after rounding, plus
    // 754 s to the active point, is 17646 s or 04:54:06. Days are turned back into hours because
    // timedelta splits them off.
    const auto expected = RunCommand("python3 -c \"import datetime as d; "
                              "s=round(30.5/6.5*3600)+754; t=d.timedelta(seconds=s); "
                              "h=t.days*24+t.seconds//3600; print('%02d:%02d:%02d' % (h, t.seconds//60%60, t.seconds%60)); "
                              "print((d.datetime(2026,12,15,22,30,0)+t).strftime('%H:%M:%S'))\"");
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(Narrow(RouteTravelTimeText(RouteTravelSeconds(40.5, 10.0, 6.5, 754))), expected[0]);
    // 359999 s is 99 x 3600 + 59 x 60 + 59, the longest time that fits the field. One second more,
    // or 400 hours, gives the same fixed text.
    EXPECT_EQ(Narrow(RouteTravelTimeText(359999)), "99:59:59");
    EXPECT_EQ(Narrow(RouteTravelTimeText(360000)), "99:99:99");
    EXPECT_EQ(Narrow(RouteTravelTimeText(400 * 3600)), "99:99:99");
}

// The number is the lowest one not used by a stored route name. With Route 1, 2 and 7 present the
// next is 3; once Route 1 is called Harbour, 1 comes before 4.
TEST_F(RoutePages, NewRoutesTakeTheLowestFreeNumber)
{
    ASSERT_TRUE(InTask([&] {
        OpenEditor(0xFFFF);
        auto* name = static_cast<tNameField*>(editor->ControlAt(tEditRoutePage::kName));
        EXPECT_EQ(Narrow(name->GetText()), "Route 1");
        // Closing leaves the new route in the store under its proposed name. The steps below
        // depend on that: the second editor has to find Route 1 taken, and the rename looks it up
        // in the route list.
        editor->Close();
        editor->OnDeactivate();
        (void)MakeRoute("Route 2", {});
        (void)MakeRoute("Route 7", {});
        OpenEditor(0xFFFF);
        EXPECT_EQ(Narrow(static_cast<tNameField*>(editor->ControlAt(tEditRoutePage::kName))->GetText()), "Route 3");
        editor->Close();
        editor->OnDeactivate();
        // Route 1 renamed: its number is free again and taken first.
        int16_t first = -1;
        tDataStorageClient client;
        // The editor created this route itself, so its slot is found by name.
        for (const auto& e : ReadRouteList()) {
            if (Narrow(e.name) == "Route 1") first = static_cast<int16_t>(e.slot);
        }
        ASSERT_GE(first, 0);
        (void)client.SetRouteName(first, tString("Harbour"));
        (void)client.SaveRoute(first);
        OpenEditor(0xFFFF);
        EXPECT_EQ(Narrow(static_cast<tNameField*>(editor->ControlAt(tEditRoutePage::kName))->GetText()), "Route 1");
    }));
}

TEST_F(RoutePages, RowsShowDashesFirstThenLegsAndTheChoiceIsKept)
{
    ASSERT_TRUE(InTask([&] {
        const int16_t a = AddWaypoint(At(50.25, -4.75), 0, "A");
        const int16_t b = AddWaypoint(At(50.5, -4.0), 0, "B");
        const int16_t c = AddWaypoint(At(51.0, -4.0), 0, "C");
        const int16_t route = MakeRoute("Walk", {a, b, c});
        // The display choice is kept in the store, so it is set before the editor opens; otherwise
        // the texts in the rows would depend on what was chosen before.
        StoreRouteDisplayData(kRouteShowLeg);
        OpenEditor(static_cast<uint16_t>(route));
        const auto& rows = editor->Rows();
        ASSERT_EQ(rows.size(), 5u);  // three points and the two closing rows
        // The first point has no leg leading to it, so its distance and bearing stay dashes. Row k
        // shows the leg from point k - 1 to point k.
        EXPECT_EQ(Narrow(rows[0].distance), "--.--");
        EXPECT_EQ(Narrow(rows[0].bearing).substr(0, 3), "---");
        for (int k = 1; k < 3; ++k) {
            const tRouteLeg leg = RouteLegBetween(rows[k - 1].waypoint.position, rows[k].waypoint.position);
            // Statute miles by default.
            const double value = leg.nm * 1.15077944802;
            EXPECT_EQ(Narrow(rows[k].distance), Narrow(FormatNumberByMagnitude(value, 5, RouteLegDecimals(value))));
            // The running total is kept in sea miles whatever unit the distance column shows, so
            // the difference of two rows is the plain leg length.
            EXPECT_NEAR(rows[k].cumulative - rows[k - 1].cumulative, leg.nm, 1e-12);
        }
        // 0xFFFF in place of a waypoint slot marks a row that stands for no route point.
        EXPECT_EQ(rows[3].waypointSlot, 0xFFFF);
        EXPECT_EQ(rows[4].waypointSlot, 0xFFFF);

        // "Position" is stored at once and comes back at the next visit.
        auto* box = static_cast<tListBox*>(editor->ControlAt(tEditRoutePage::kDisplayData));
        // OnControlChanged receives only the control's number, so the new selection has to be in
        // the list box before the call.
        box->SetSelection(kRouteShowPosition);
        editor->OnControlChanged(tEditRoutePage::kDisplayData);
        EXPECT_EQ(LoadRouteDisplayData(), kRouteShowPosition);
        // The position texts appear after the change of display, so the rows are stepped through
        // again. Ten steps are enough for the five rows and still bound the loop.
        for (int32_t i = 0; i < 10 && editor->ComputeNextRouteRow(); ++i) {
        }
        EXPECT_FALSE(editor->Rows()[0].position.IsEmpty());
        editor->Close();
        editor->OnDeactivate();
        OpenEditor(static_cast<uint16_t>(route));
        EXPECT_EQ(editor->DisplayData(), kRouteShowPosition);
        // Closing from the route list selects the route there.
        editor->Close();
    }));
}

TEST_F(RoutePages, BearingsAreMagneticAtEachLegStartWhenTheHeadingUnitIsMagnetic)
{
    ASSERT_TRUE(InTask([&] {
        // Where the variation is large (about 15 degrees east).
        const int16_t a = AddWaypoint(At(47.5, -122.5), 0, "A");
        const int16_t b = AddWaypoint(At(48.0, -123.0), 0, "B");
        const int16_t c = AddWaypoint(At(48.5, -122.0), 0, "C");
        const int16_t route = MakeRoute("Sound", {a, b, c});
        StoreRouteDisplayData(kRouteShowLeg);
        tDateTime now;
        // The count starts at 1 January 2000: 849744000 / 86400 = 9835 days, which leads to 5
        // December 2026. The date matters because the variation is calculated for a time as well
        // as a place.
        now.FromSeconds(int64_t{849744000});  // 2026-12-05 00:00 UTC
        {
            // The follower's time is written under the event generator's mutex. The inner block
            // releases it before any editor is opened.
            tMutexGuard guard(tEventGenerator::The().Mutex());
            tNavigationFollower::The().utc = now;
        }
        tUnitSettings units = LoadUnitSettings();
        // Both settings are run over the same route. The editor is opened anew each time, after
        // the setting is saved, because its bearing texts are made while the rows are calculated.
        for (int32_t magnetic = 0; magnetic <= 1; ++magnetic) {
            units.units[kSettingHeading] = magnetic;
            (void)SaveUnitSettings(units);
            OpenEditor(static_cast<uint16_t>(route));
            const auto& rows = editor->Rows();
            ASSERT_EQ(rows.size(), 5u);
            EXPECT_EQ(Narrow(rows[0].bearing).substr(0, 3), "---");
            for (int k = 1; k < 3; ++k) {
                const tRouteLeg leg = RouteLegBetween(rows[k - 1].waypoint.position, rows[k].waypoint.position);
                // The expected value uses the variation at the point where the leg starts, row k -
                // 1, and not at the row's own waypoint. Taking the end point would give a slightly
                // different bearing.
                tMagneticModel model;
                model.SetTime(static_cast<int32_t>(now.ToSeconds()));
                (void)model.SetPosition(MercatorToLatLon(rows[k - 1].waypoint.position));
                // The variation is in radians, so 0.2 is about 11.5 degrees. This guards the test
                // itself: with a variation near zero the true and magnetic texts would agree and
                // the comparison would prove nothing.
                EXPECT_GT(model.Variation(), 0.2);
                const double shown = magnetic != 0 ? model.TrueToMagnetic(leg.bearing) : leg.bearing;
                tString expected;
                (void)BearingText(expected, shown, 2, tString());
                EXPECT_EQ(Narrow(rows[k].bearing), Narrow(expected)) << "magnetic " << magnetic << " row " << k;
            }
            editor->Close();
            editor->OnDeactivate();
        }
        // The follower is a singleton, so the time set above would otherwise remain for later
        // tests.
        tNavigationFollower::The().ResetForTest();
    }));
}

// Times come from a snapshot of the navigation: route, active point, speed in knots, seconds to
// the active point and local time in seconds. Rows before the active point show dashes, the active
// point shows the time to go, and later rows add their distance beyond it divided by the speed.
TEST_F(RoutePages, TimesNeedTheFollowedRouteAndStopAtADay)
{
    ASSERT_TRUE(InTask([&] {
        const int16_t a = AddWaypoint(At(50.0, -4.0), 0, "A");
        const int16_t b = AddWaypoint(At(50.5, -4.0), 0, "B");
        const int16_t c = AddWaypoint(At(60.0, -4.0), 0, "C");
        const int16_t route = MakeRoute("Far", {a, b, c});
        StoreRouteDisplayData(kRouteShowTimes);
        OpenEditor(static_cast<uint16_t>(route));
        EXPECT_EQ(Narrow(editor->TravelTimeCell(1)), "--:--:--");  // not followed
        editor->SetNavigationSnapshot(route, 1, 6.0, 600, 0);
        EXPECT_EQ(Narrow(editor->TravelTimeCell(0)), "--:--:--");  // before the active leg
        EXPECT_EQ(Narrow(editor->TravelTimeCell(1)), "00:10:00");
        // The snapshot's local time is 0, midnight, so the arrival equals the 600 s to go. Arrival
        // hours have no leading zero, unlike travel times.
        EXPECT_EQ(Narrow(editor->ArrivalTimeCell(1)), "0:10:00");
        // 570 nm at 6 knots: 95 hours, arrival more than a day ahead.
        EXPECT_NE(Narrow(editor->TravelTimeCell(2)), "99:99:99");
        // B to C is 9.5 degrees of latitude, 570 nm, so this row is 95:10:00 away. That is below
        // the 100 hours of the travel column but beyond the day that an arrival time can express.
        EXPECT_EQ(Narrow(editor->ArrivalTimeCell(2)), "--:--:--");
        editor->SetNavigationSnapshot(route, 1, 0.0, 600, 0);
        EXPECT_EQ(Narrow(editor->TravelTimeCell(2)), "99:99:99");
        EXPECT_EQ(Narrow(editor->ArrivalTimeCell(2)), "--:--:--");
        EXPECT_EQ(Narrow(editor->TravelTimeCell(3)), "");  // the closing rows

        // Event 10 takes the follower's leg time to go and its speed, and
        // arrival times count from the unit's local time (the follower's,
        // which the Steering page shows), not the computer's: 03:00 on
        // 5 Dec 2026.
        tNavigationFollower& f = tNavigationFollower::The();
        tDateTime unitLocal;
        // Three hours after the same midnight. With the 12:34 to go set below, the arrival at
        // point 1 has to read 3:12:34.
        unitLocal.FromSeconds(int64_t{849744000} + 3 * 3600);
        f.localSecondsPublished.store(unitLocal.ToSeconds());
        f.current.position = tLatLon{50.2 * std::numbers::pi / 180.0, -4.0 * std::numbers::pi / 180.0};
        f.StartNavigation(static_cast<uint16_t>(route), 1, 0, 0, 0);
        {
            // The navigation values are set under the mutex after StartNavigation, replacing what
            // it may have worked out itself. The lock ends with the block, before the broadcast is
            // handled.
            tMutexGuard guard(tEventGenerator::The().Mutex());
            f.navValid = 1;
            f.current.speed = 0.0;
            f.legEte.hour = 0;
            f.legEte.minute = 12;
            f.legEte.second = 34;
        }
        editor->OnBroadcast(10);
        EXPECT_EQ(Narrow(editor->TravelTimeCell(0)), "--:--:--");
        EXPECT_EQ(Narrow(editor->TravelTimeCell(1)), "00:12:34");
        EXPECT_EQ(Narrow(editor->ArrivalTimeCell(1)), "3:12:34");
        EXPECT_EQ(Narrow(editor->TravelTimeCell(2)), "99:99:99");  // no speed
        // The published local time is cleared separately here, and navigation is stopped before
        // the reset, so that the shared follower carries nothing into the next test.
        f.localSecondsPublished.store(0);
        f.StopNavigation();
        f.ResetForTest();
    }));
}

TEST_F(RoutePages, ListOrderFollowsVersionSortWithLegCounts)
{
    // Plain text order would put "Route 10" before "Route 2". Version sort compares the digits as
    // numbers, giving Bay, Route 1, Route 2, Route 10, Trip 3b, Trip 20.
    const std::vector<std::string> names = {"Route 10", "Route 2", "Bay", "Route 1", "Trip 3b", "Trip 20"};
    std::vector<tRouteListEntry> entries;
    ASSERT_TRUE(InTask([&] {
        const int16_t w = AddWaypoint(At(1.0, 1.0), 0, "W");
        for (size_t i = 0; i < names.size(); ++i) {
            std::vector<int16_t> points(i % 3, w);
            (void)MakeRoute(names[i].c_str(), points);
        }
        entries = ReadRouteList();
    }));
    // printf repeats its format for each argument, which gives one name per line. The names are in
    // single quotes because of their spaces, so a name added here must not contain a quote itself.
    std::string command = "printf '%s\\n'";
    for (const std::string& n : names) command += " '" + n + "'";
    const auto expected = RunCommand(command + " | sort -V");
    // This also stops the test when sort fails, since RunCommand then returns no lines, and it
    // keeps the index into expected within range.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(Narrow(entries[i].name), expected[i]);
    EXPECT_EQ(Narrow(RouteLegsText(1, 0)), "1 Leg");
    EXPECT_EQ(Narrow(RouteLegsText(0, 0)), "0 Legs");
    EXPECT_EQ(Narrow(RouteLegsText(2, 0)), "2 Legs");
}

// A count takes the noun's form by the language's plural rule: Russian one
// for 1, 21, 101 (not 11), the 2-4 form for 2-4, 22-24 (not 12-14), the
// many form else; Czech one, 2-4 and many; French the singular for 0 and 1.
TEST(RouteListTexts, LegCountsTakeTheLanguagesPluralForm)
{
    // The language numbers used below are 0 English, 1 French, 2 German, 7 Russian, 8 Czech and 9
    // Dutch. Legs and points are checked side by side because both nouns follow the same rule: 101
    // takes the Russian form for one, but 111 ends in 11 and takes the many form.
    struct tCase {
        int32_t language;
        int32_t count;
        const char* legs;
        const char* points;
    };
    const tCase cases[] = {
        {7, 1, "1 участок", "1 точка"},        {7, 2, "2 участка", "2 точки"},
        {7, 4, "4 участка", "4 точки"},        {7, 5, "5 участков", "5 точек"},
        {7, 11, "11 участков", "11 точек"},    {7, 12, "12 участков", "12 точек"},
        {7, 21, "21 участок", "21 точка"},     {7, 22, "22 участка", "22 точки"},
        {7, 25, "25 участков", "25 точек"},    {7, 111, "111 участков", "111 точек"},
        {7, 0, "0 участков", "0 точек"},       {7, 101, "101 участок", "101 точка"},
        {8, 1, "1 úsek", "1 bod"},             {8, 3, "3 úseky", "3 body"},
        {8, 5, "5 úseků", "5 bodů"},           {8, 22, "22 úseků", "22 bodů"},
        {1, 0, "0 Tronçon", "0 Point"},        {1, 1, "1 Tronçon", "1 Point"},
        {1, 2, "2 Tronçons", "2 Points"},      {2, 1, "1 Abschnitt", "1 Punkt"},
        {2, 3, "3 Abschnitte", "3 Punkte"},    {9, 21, "21 Delen", "21 Punten"},
        {0, 21, "21 Legs", "21 Points"},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(Utf8OfUnitText(RouteLegsText(c.count, c.language)), c.legs) << c.language << " " << c.count;
        EXPECT_EQ(Utf8OfUnitText(TrailPointsText(c.count, c.language)), c.points) << c.language << " " << c.count;
    }
}

TEST_F(RoutePages, DeletingKeepsUserWaypointsAndWaypointsOtherRoutesUse)
{
    ASSERT_TRUE(InTask([&] {
        const int16_t user = AddWaypoint(At(1.0, 1.0), 0, "Home");
        const int16_t unnamed = AddWaypoint(At(1.1, 1.0), 1, "001");
        const int16_t item = AddWaypoint(At(1.2, 1.0), 2, "Light");
        const int16_t shared = AddWaypoint(At(1.3, 1.0), 1, "002");
        // The route has one point for each outcome: kind 0 stays, kinds 1 and 2 go, and a kind 1
        // waypoint stays because route "Two" also holds it.
        const int16_t first = MakeRoute("One", {user, unnamed, item, shared});
        (void)MakeRoute("Two", {shared});
        DeleteRouteWithItsPoints(first);
        EXPECT_TRUE(WaypointExists(user));
        EXPECT_FALSE(WaypointExists(unnamed));
        EXPECT_FALSE(WaypointExists(item));
        EXPECT_TRUE(WaypointExists(shared));  // route "Two" still uses it

        // Removing single points, by kind.
        const int16_t other = AddWaypoint(At(1.4, 1.0), 1, "003");
        const int16_t route = MakeRoute("Three", {user, other});
        // The last point is removed first, so index 0 still means the user's waypoint afterwards.
        RemoveRoutePointAndWaypoint(route, 1);
        EXPECT_FALSE(WaypointExists(other));
        RemoveRoutePointAndWaypoint(route, 0);
        EXPECT_TRUE(WaypointExists(user));

        DeleteAllRoutesAndTheirPoints();
        EXPECT_TRUE(WaypointExists(user));
        // The waypoint that survived the first deletion goes now, since no route is left that uses
        // it.
        EXPECT_FALSE(WaypointExists(shared));
        int16_t count = -1;
        (void)tDataStorageClient().GetRouteCount(count);
        EXPECT_EQ(count, 0);
    }));
}

TEST_F(RoutePages, EndMarkerRowCannotBeRemovedOrViewedAndAppends)
{
    ASSERT_TRUE(InTask([&] {
        const int16_t a = AddWaypoint(At(2.0, 2.0), 0, "A");
        const int16_t b = AddWaypoint(At(2.5, 2.0), 0, "B");
        const int16_t route = MakeRoute("R", {a});
        // A point index of -1 opens the pop-up for the end marker. There is no waypoint behind
        // that row, so the three actions that need one are disabled and only adding stays
        // possible.
        auto popup = tSharedRef<tRouteWaypointsPage>::New(tSharedRef<tWindow>(list), static_cast<uint16_t>(route),
                                                          int16_t{-1}, int16_t{-1}, false, tCountedHandle());
        popup->SetUp();
        popup->Fill();
        EXPECT_EQ(popup->ControlAt(tRouteWaypointsPage::kDirectTo)->enabled, 0);
        EXPECT_EQ(popup->ControlAt(tRouteWaypointsPage::kRemove)->enabled, 0);
        EXPECT_EQ(popup->ControlAt(tRouteWaypointsPage::kView)->enabled, 0);
        EXPECT_EQ(popup->ControlAt(tRouteWaypointsPage::kAddWaypoint)->enabled, 1);
        // -1 means append. The route held one point, so the new one must be found at index 1.
        ASSERT_EQ(InsertRouteWaypoint(route, -1, b), kStoreOk);
        int16_t slot = -1;
        (void)tDataStorageClient().GetRoutePoint(route, 1, slot);
        EXPECT_EQ(slot, b);
    }));
}

TEST_F(RoutePages, ListSelectsTheEditedRouteAfterARenameAndClampsToFewerRows)
{
    ASSERT_TRUE(InTask([&] {
        std::vector<int16_t> slots;
        for (const char* n : {"A 1", "A 2", "A 3", "A 4", "A 5"}) slots.push_back(MakeRoute(n, {}));
        list->SetUp();
        list->Fill();
        tTableList* table = list->List();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetRowCount(), 5);
        // "A 1" renamed to "Z 1" moves to the end; the list follows it.
        (void)tDataStorageClient().SetRouteName(slots[0], tString("Z 1"));
        // The route to select is named by its slot, which a rename does not change, and before
        // Update() rebuilds the rows. "Z 1" now sorts last, at index 4 of the five.
        list->SelectRoute(static_cast<uint16_t>(slots[0]));
        list->Update();
        EXPECT_EQ(table->selected, 4);
        EXPECT_EQ(list->Entries()[4].slot, static_cast<uint16_t>(slots[0]));
        // Three routes go: the selection is held to the last row.
        for (int i = 1; i < 4; ++i) (void)tDataStorageClient().DeleteRoute(slots[static_cast<size_t>(i)]);
        list->Update();
        EXPECT_EQ(table->GetRowCount(), 2);
        EXPECT_EQ(table->selected, 1);
        // None left: one row and an inactive list.
        DeleteAllRoutesAndTheirPoints();
        list->Update();
        // The table keeps one row even when there are no routes, so its row count is not the
        // number of entries. The empty Entries() and the disabled table tell the two cases apart.
        EXPECT_EQ(table->GetRowCount(), 1);
        EXPECT_EQ(table->enabled, 0);
        EXPECT_TRUE(list->Entries().empty());
    }));
}

// The trail's route: named "(" name ")", one unnamed route point per result
// point in order; when the store refuses a point halfway, nothing is left.
TEST_F(RoutePages, TrailRouteIsBuiltWholeOrNotAtAll)
{
    ASSERT_TRUE(InTask([&] {
        tSearchFrontEnd& search = tSearchFrontEnd::The();
        // Puts a finished trail search in place, as if it had been answered: the ready flag and n
        // points 0.01 degrees apart, both written under the event generator's mutex.
        auto fill = [&](int16_t n) {
            tMutexGuard guard(tEventGenerator::The().Mutex());
            search.trailPoints.ready = true;
            ASSERT_TRUE(search.trailPointList.Allocate(n));
            for (int16_t k = 0; k < n; ++k) search.trailPointList[k] = At(50.0 + 0.01 * k, -4.0);
        };
        fill(4);
        const int16_t route = BuildRouteFromTrailResult(tSharedRef<tWindow>(list), tString("(Harbour)"), false);
        ASSERT_GE(route, 0);
        tDataStorageClient client;
        tString name;
        (void)client.GetRouteName(route, name);
        EXPECT_EQ(Narrow(name), "(Harbour)");
        int16_t count = 0;
        (void)client.GetRoutePointCount(route, count);
        ASSERT_EQ(count, 4);
        for (int16_t k = 0; k < count; ++k) {
            int16_t slot = -1;
            tWaypointRecord w;
            (void)client.GetRoutePoint(route, k, slot);
            (void)client.GetWaypoint(slot, w);
            EXPECT_EQ(w.kind, 1);
            EXPECT_EQ(w.position, At(50.0 + 0.01 * k, -4.0));
        }
        // This also removes the four kind 1 waypoints. The count of 0 checked next is what makes
        // the sums below right: filling up to two below the limit leaves exactly two free places.
        DeleteRouteWithItsPoints(route);
        int16_t waypoints = -1;
        (void)client.GetWaypointCount(waypoints);
        EXPECT_EQ(waypoints, 0);

        // Room for two more waypoints only: the third refusal undoes all.
        for (int32_t i = 0; i < tDataStorageClient::GetMaxWaypoints() - 2; ++i) {
            (void)AddWaypoint(At(10.0, 0.001 * i), 0, "U");
        }
        int16_t routesBefore = 0;
        (void)client.GetRouteCount(routesBefore);
        fill(5);
        // Two of the five points fit and the third is refused. A negative result reports the
        // failure, and the counts below show that the new route and the two waypoints already
        // added are gone again.
        EXPECT_LT(BuildRouteFromTrailResult(tSharedRef<tWindow>(list), tString("(Full)"), false), 0);
        int16_t routesAfter = -1;
        (void)client.GetRouteCount(routesAfter);
        EXPECT_EQ(routesAfter, routesBefore);
        (void)client.GetWaypointCount(waypoints);
        EXPECT_EQ(waypoints, tDataStorageClient::GetMaxWaypoints() - 2);
        tMutexGuard guard(tEventGenerator::The().Mutex());
        search.trailPoints.ready = false;
        search.trailPointList.Clear();
    }));
}

// "Add Waypoint" hands the chooser the "Add To Route" action; the waypoint
// chosen goes in at the row (in front of the active leg the boat still
// heads for the same waypoint; at the end marker after the last point). A
// full route takes nothing and the follower is told nothing.
TEST_F(RoutePages, ChosenWaypointGoesInAtTheRowUnlessTheRouteIsFull)
{
    ASSERT_TRUE(InTask([&] {
        const int16_t a = AddWaypoint(At(3.0, 3.0), 0, "A");
        const int16_t b = AddWaypoint(At(3.1, 3.0), 0, "B");
        const int16_t c = AddWaypoint(At(3.2, 3.0), 0, "C");
        const int16_t x = AddWaypoint(At(3.3, 3.0), 0, "X");
        const int16_t y = AddWaypoint(At(3.4, 3.0), 0, "Y");
        const int16_t route = MakeRoute("R", {a, b, c});
        tNavigationFollower& follower = tNavigationFollower::The();
        follower.StartNavigation(static_cast<uint16_t>(route), 1, 0, 0, 0);  // heading for B
        // Opens the pop-up for a row and returns what it would hand to the chooser. The local
        // reference ends with the lambda, so the later calls rest on args.opener keeping the
        // pop-up alive.
        auto chooserOf = [&](int16_t point) {
            auto popup = tSharedRef<tRouteWaypointsPage>::New(tSharedRef<tWindow>(list), static_cast<uint16_t>(route),
                                                              point, int16_t{-1}, false, tCountedHandle());
            popup->SetUp();
            popup->Fill();
            return popup->ChooserArgs();
        };
        auto points = [&] {
            std::vector<int16_t> out;
            int16_t count = 0;
            (void)tDataStorageClient().GetRoutePointCount(route, count);
            for (int16_t k = 0; k < count; ++k) {
                int16_t slot = -1;
                (void)tDataStorageClient().GetRoutePoint(route, k, slot);
                out.push_back(slot);
            }
            return out;
        };
        // Reads the leg from the stored navigation state, so it shows what was saved when the
        // route changed.
        auto activeLeg = [] {
            tNavigationState state;
            LoadNavigationState(state);
            return state.leg;
        };

        tPageOpenArgs args = chooserOf(1);
        EXPECT_EQ(args.customAction, 1);
        EXPECT_EQ(Narrow(args.actionLabel), "Add To Route");
        EXPECT_EQ(Narrow(args.actionHelp), "Adds the selected waypoint to the route.");
        ASSERT_TRUE(args.opener);
        ASSERT_NE(args.onWaypointChosen, nullptr);
        // The chooser answers after the pop-up has closed, as the
        // information pop-up does.
        args.opener->Close();
        args.onWaypointChosen(*args.opener, static_cast<uint16_t>(x));
        EXPECT_EQ(points(), (std::vector<int16_t>{a, x, b, c}));
        // X went in at index 1, in front of B, so B moved to index 2 and the active leg moved with
        // it. Appending Y below lies behind the active leg and leaves it at 2.
        EXPECT_EQ(activeLeg(), 2);

        args = chooserOf(-1);
        args.onWaypointChosen(*args.opener, static_cast<uint16_t>(y));
        EXPECT_EQ(points(), (std::vector<int16_t>{a, x, b, c, y}));
        EXPECT_EQ(activeLeg(), 2);

        // Filled to the store's limit: nothing goes in, the leg stays.
        args = chooserOf(0);
        // The chooser arguments were taken while the route still had room, and it is filled only
        // afterwards. The limit therefore has to be checked when the waypoint is chosen, not just
        // when the pop-up opens.
        for (int16_t k = static_cast<int16_t>(points().size()); k < tDataStorageClient::GetMaxRoutePoints(); ++k) {
            ASSERT_EQ(tDataStorageClient().InsertRoutePoint(route, k, c), kStoreOk);
        }
        const std::vector<int16_t> full = points();
        args.onWaypointChosen(*args.opener, static_cast<uint16_t>(x));
        EXPECT_EQ(points(), full);
        // An insertion at index 0 would have moved the leg to 3. That it stays at 2 shows that the
        // follower was not told of a point that did not go in.
        EXPECT_EQ(activeLeg(), 2);
        follower.StopNavigation();
        follower.ResetForTest();
    }));
}

// The Edit Route page of a three-point route with the total distances and
// bearings, and the route list that holds it, painted with the start
// display settings and compared by pixel with their golden pictures.
TEST_F(RoutePages, EditRouteTableAndRouteListMatchTheGoldenPixels)
{
    int16_t route = -1;
    ASSERT_TRUE(InTask([&] {
        StoreRouteDisplayData(kRouteShowTotal);
        std::vector<int16_t> points;
        for (const auto& [lat, lon, name] : {std::tuple{50.25, -4.75, "001"}, std::tuple{50.125, -4.75, "002"},
                                             std::tuple{50.125, -4.95, "003"}}) {
            // Unnamed route points as the map makes them, with their symbol.
            tWaypointRecord w;
            // The record is built here and not by AddWaypoint, which sets no symbol; the symbol is
            // part of what the pictures are compared on.
            w.position = At(lat, lon);
            w.kind = 1;
            w.symbol = 10043;
            w.name = tString(name);
            int16_t slot = -1;
            ASSERT_EQ(tDataStorageClient().AddWaypoint(w, slot), kStoreOk);
            points.push_back(slot);
        }
        route = MakeRoute("Route 1", points);
        // OpenEditor finishes the row calculation, so the picture does not depend on how far a
        // calculation had come when the page was painted.
        OpenEditor(static_cast<uint16_t>(route));
        ASSERT_EQ(editor->Rows().size(), 5u);
        EXPECT_EQ(Narrow(editor->Rows()[0].distance), "--.--");
    }));
    PrepareScreen();
    ASSERT_TRUE(InTask([&] { editor->Paint(); }));
    EXPECT_EQ(CompareGoldenPicture("plotter", "edit_route_table", 640, 480, Pixels()), "");

    // The screen is prepared again so that the list is not painted over the editor. The list is
    // set up and filled only now, after the route has been stored, so that its row is in the
    // picture.
    PrepareScreen();
    ASSERT_TRUE(InTask([&] {
        list->SetUp();
        list->Fill();
        list->Paint();
    }));
    EXPECT_EQ(CompareGoldenPicture("plotter", "route_list", 640, 480, Pixels()), "");
}
