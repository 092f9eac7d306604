// The GPS set-up pages as a user leaves them: what each stores, what it
// shows, and what reaches the receiver and the navigation follower.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "faces/event_settings.h"
#include "foundation/date_time.h"
#include "foundation/unit_settings.h"
#include "host/product_model.h"
#include "kernel/sync.h"
#include "maps/database/map_options.h"
#include "plotter/pages/chart_detail_pages.h"
#include "plotter/pages/gps_setup_pages.h"
#include "plotter/pages/initialize_gps_page.h"
#include "plotter/pages/loran_setup_page.h"
#include "plotter/pages/map_orientation_page.h"
#include "support/page_test_screen.h"
#include "position/navigation/navigation_follower.h"
#include "position/serial/serial_client.h"
#include "support/task_harness.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/controls/scroll_list.h"
#include "userdata/data_store.h"
#include "userdata/map_settings.h"

namespace {

// Drives the set-up pages the way a user would and compares what they store, show and pass on. A
// test puts a record in the store, opens a page on it, changes controls, then closes the page or
// calls its handlers, and loads the record again. The pages also read shared objects, such as the
// navigation follower, the event generator and the model option, so tests that change these set
// them first and several put them back. The page work runs inside InTask; the time conversion test
// needs no page or task.
class GpsSetupPages : public StoreScreenTest {
protected:
    // For pages that are built from page arguments. SetUp comes before Fill, so the controls show
    // the stored values on return; a test must therefore store its record before it calls Open.
    // Pages that need an opener are built by hand in their tests.
    template <class T>
    tSharedRef<T> Open(tPageId id)
    {
        tPageArgs args;
        args.pageId = id;
        args.windowMutex = &mutex;
        args.view = view;
        auto page = tSharedRef<T>::New(args);
        page->SetUp();
        page->Fill();
        return page;
    }
    // Loads the whole record and changes one entry, so the other units stay as they were.
    static void SetDistanceUnit(int32_t unit)
    {
        tUnitSettings units = LoadUnitSettings();
        units.units[kSettingDistance] = unit;
        (void)SaveUnitSettings(units);
    }
    // The caller must pass the index of a check box: the cast is not checked.
    static bool IsChecked(tWindow& page, int16_t index)
    {
        auto* box = static_cast<tCheckBox*>(page.ControlAt(index));
        return box->checked != 0;
    }
    // Sets the state alone and does not tell the page. A test of something that happens on the
    // change itself must call OnControlChanged afterwards.
    static void Check(tWindow& page, int16_t index, bool on)
    {
        static_cast<tCheckBox*>(page.ControlAt(index))->checked = on ? 1 : 0;
    }
    // Keeps the low byte of each character, enough for the ASCII texts compared here.
    static std::string Narrow(const tString& s)
    {
        std::string out;
        for (int32_t i = 0; i < s.Length(); ++i) out.push_back(static_cast<char>(s.CharAt(i)->code));
        return out;
    }
};

constexpr double kMile = 1.15077944802;  // statute miles per nautical mile

TEST_F(GpsSetupPages, AlarmDistancesShowInTheUserUnitCappedAtNine)
{
    struct tCase {
        int32_t unit;
        double storedNm;     // anchor distance before
        const char* shown;   // the anchor field
        const char* label;   // the unit text
        double afterNm;      // anchor distance stored on close
    };
    // What is stored on close is the rounded value in the field, not the one loaded: 1 nm is 1.852
    // km, shows as 1.85, and comes back as 1.85 / 1.852 = 0.9989 nm. The statute row meets the
    // cap: 10 mi shows as 9.00 and comes back as 9 / 1.1508 = 7.82 nm.
    const tCase cases[] = {
        {kDistanceStatute, 10.0 / kMile, "9.00", "mi", 9.0 / kMile},  // 10 mi shows 9.00 and stores 9 mi
        {kDistanceNautical, 2.5, "2.50", "nm", 2.5},
        {kDistanceMetric, 1.0, "1.85", "km", 1.85 / 1.852},
        {kDistanceNautical, 0.0, "0.00", "nm", 0.01},  // nothing is stored below 0.01 of the unit
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.shown);
        ASSERT_TRUE(InTask([&] {
            SetDistanceUnit(c.unit);
            tNavigationAlarmSettings alarms;
            // Loaded before it is changed, so the fields this test does not set keep valid values.
            LoadNavigationItem24(alarms);
            alarms.anchorDistance = c.storedNm;
            // Both alarms start on, so that finding them off afterwards shows that the page wrote
            // them.
            alarms.arrivalOn = true;
            alarms.passedOn = true;
            StoreNavigationItem24(alarms);
            auto page = Open<tGpsAlarmsPage>(tPageId{1, 2000});
            auto* field = static_cast<tNumberField*>(page->ControlAt(tGpsAlarmsPage::kAnchorDistance));
            EXPECT_EQ(Narrow(field->GetText()), c.shown);
            EXPECT_EQ(Narrow(page->ControlAt(tGpsAlarmsPage::kAnchorUnit)->label), c.label);
            // Only the arrival box is cleared; the passed alarm has to follow it without a change
            // of its own.
            Check(*page, tGpsAlarmsPage::kArrivalOn, false);
            page->Close();
            LoadNavigationItem24(alarms);
            // The tolerance is well below the 0.001 nm that rounding takes off in the metric case,
            // so a page that kept the unrounded value would fail.
            EXPECT_NEAR(alarms.anchorDistance, c.afterNm, 1e-6);
            EXPECT_FALSE(alarms.arrivalOn);
            EXPECT_FALSE(alarms.passedOn);  // written together with the arrival alarm
        }));
    }
}

TEST_F(GpsSetupPages, AnchorPointMovesOnlyWhenTheAlarmIsSwitchedThisOpening)
{
    ASSERT_TRUE(InTask([&] {
        tNavigationFollower& follower = tNavigationFollower::The();
        tNavigationAlarmSettings alarms;
        LoadNavigationItem24(alarms);
        // The alarm is on before the page opens, so the first opening has nothing to switch.
        alarms.anchorOn = true;
        StoreNavigationItem24(alarms);
        const tLatLon here{0.9, 0.2};
        {
            // The follower's position is written under the event generator's mutex. The block ends
            // the lock before a page is opened, so the page's own work does not run while it is
            // held.
            tMutexGuard lock(tEventGenerator::The().Mutex());
            follower.current.position = here;
        }
        // Left on, untouched: the follower keeps its target.
        const tLatLon before = follower.GetTargetPosition();
        auto page = Open<tGpsAlarmsPage>(tPageId{1, 2000});
        page->Close();
        // Closing with the alarm on is not enough to move the anchor, even though the current
        // position is now another one.
        EXPECT_TRUE(follower.GetTargetPosition().Equals(before));
        // Off and on again in one opening: the anchor is here.
        auto again = Open<tGpsAlarmsPage>(tPageId{1, 2000});
        Check(*again, tGpsAlarmsPage::kAnchorOn, false);
        // The handler is called after each change, because Check does not tell the page. The box
        // ends as it began, so the page can know of the switch only from these calls.
        again->OnControlChanged(tGpsAlarmsPage::kAnchorOn);
        Check(*again, tGpsAlarmsPage::kAnchorOn, true);
        again->OnControlChanged(tGpsAlarmsPage::kAnchorOn);
        again->Close();
        EXPECT_TRUE(follower.GetTargetPosition().Equals(here));
        // The follower is shared, so the position and anchor set here must not reach the next
        // test.
        follower.ResetForTest();
    }));
}

TEST_F(GpsSetupPages, UnitChoicesFollowTheButtonsAndKeepWhatThePageDoesNotShow)
{
    struct tCase {
        const char* name;
        int16_t distance;  // button pressed, or -1
        int32_t unit0, unit3, unit4;
    };
    // The distance button decides three entries together. Statute, for example, turns the stored
    // 2, 1, 1 into 0, 0, 0, and nautical turns them into 1, 0, 0.
    const tCase cases[] = {
        {"metric", tGpsUnitsPage::kMetric, 2, 1, 1},
        {"nautical", tGpsUnitsPage::kNautical, 1, 0, 0},
        {"statute", tGpsUnitsPage::kStatute, 0, 0, 0},
        {"none", -1, 2, 1, 1},  // the record's values stay when nothing is checked
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InTask([&] {
            // Starts from the defaults and then sets each entry the test looks at, so the result
            // does not hang on what an earlier case stored.
            tUnitSettings units = DefaultUnitSettings();
            units.units[0] = 2;
            units.units[3] = 1;
            units.units[4] = 1;
            units.units[6] = 5;   // not on the page
            units.units[7] = 0;   // litres
            (void)SaveUnitSettings(units);
            auto page = Open<tGpsUnitsPage>(tPageId{1, 2015});
            EXPECT_TRUE(IsChecked(*page, tGpsUnitsPage::kLiters));
            // Sets all three buttons, since Check does not clear the others of a group. With -1 no
            // index matches and the group is left empty.
            for (int16_t i : {tGpsUnitsPage::kStatute, tGpsUnitsPage::kNautical, tGpsUnitsPage::kMetric})
                Check(*page, i, i == c.distance);
            page->Close();
            const tUnitSettings after = LoadUnitSettings();
            EXPECT_EQ(after.units[0], c.unit0);
            EXPECT_EQ(after.units[3], c.unit3);
            EXPECT_EQ(after.units[4], c.unit4);
            // The page has no control for this entry, so its odd value 5 must come through the
            // save unchanged.
            EXPECT_EQ(after.units[6], 5);
            EXPECT_EQ(after.units[7], 0);  // litres kept
        }));
    }
}

TEST_F(GpsSetupPages, OutOfRangeUnitChecksNothingInItsGroup)
{
    ASSERT_TRUE(InTask([&] {
        tUnitSettings units = DefaultUnitSettings();
        // 7 matches none of the three depth buttons.
        units.units[kSettingDepth] = 7;
        (void)SaveUnitSettings(units);
        auto page = Open<tGpsUnitsPage>(tPageId{1, 2015});
        for (int16_t i : {tGpsUnitsPage::kFeet, tGpsUnitsPage::kFathoms, tGpsUnitsPage::kMeters})
            EXPECT_FALSE(IsChecked(*page, i));
        page->Close();
        // With no button checked there is no new choice, so the stored value stays, even one out
        // of range.
        EXPECT_EQ(LoadUnitSettings().units[kSettingDepth], 7);
    }));
}

TEST_F(GpsSetupPages, NmeaOutputMaskFromTheCheckBoxes)
{
    struct tCase {
        const char* name;
        int32_t option;   // model option word
        int32_t before;   // stored mask
        int16_t only;     // the one box left checked, or -1 for all as filled
        int32_t after;
        bool paddleShown;
    };
    // Each box stands for a group of bits: 0x6 for RMC and RMB, 0x60 for GSA and GSV. Starting
    // from -1 and ending at 0x6 shows that the mask is built from the boxes and no other bit is
    // carried over. Without the paddle wheel the bits 0x180 drop out, so 0xFFF becomes 0xE7F. A
    // stored 0x2 is half of a pair: its box shows checked, and closing stores both bits, 0x6.
    const tCase cases[] = {
        {"rmc and rmb only", 1, -1, tNmeaOutputPage::kRmcRmb, 0x6, true},
        {"gsa and gsv only", 1, 0, tNmeaOutputPage::kGsaGsv, 0x60, true},
        {"all kept", 1, 0xFFF, -1, 0xFFF, true},
        {"no paddle wheel", 0, 0xFFF, -1, 0xFFF & ~0x180, false},
        {"one bit of a pair shows the pair", 1, 0x2, -1, 0x6, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InTask([&] {
            // The model option outlives the case, so it is kept here and put back at the end; the
            // checks in between are EXPECTs, which do not leave early.
            const int32_t option = GetModelOption();
            SetModelOption(c.option);
            tSerialClient serial;
            tBeaconSettings settings;
            // The mask is one field of the beacon settings; loading them first keeps the others.
            serial.LoadBeaconSettings(settings);
            settings.nmeaOutputMask = c.before;
            serial.SaveBeaconSettings(settings);
            // The page under test takes the window that opened it, so another page is opened first
            // to stand as its parent.
            auto opener = Open<tGpsAlarmsPage>(tPageId{1, 2000});
            auto page = tSharedRef<tNmeaOutputPage>::New(tSharedRef<tWindow>(opener));
            page->SetUp();
            page->Fill();
            EXPECT_EQ(page->ControlAt(tNmeaOutputPage::kVlw)->visible != 0, c.paddleShown);
            EXPECT_EQ(page->ControlAt(tNmeaOutputPage::kVhw)->visible != 0, c.paddleShown);
            if (c.only >= 0) {
                // Counts from kGll to kVhw, so the box indices must stay consecutive. With -1 the
                // boxes are left as Fill set them.
                for (int16_t i = tNmeaOutputPage::kGll; i <= tNmeaOutputPage::kVhw; ++i) Check(*page, i, i == c.only);
            }
            page->Close();
            serial.LoadBeaconSettings(settings);
            EXPECT_EQ(settings.nmeaOutputMask, c.after);
            SetModelOption(option);
        }));
    }
}

// Expected values from Python: datetime(2010,6,1,12) - timedelta(days=lon/360).
TEST(InitializeGpsTime, LocalMeanTimeMovesTheEnteredTimeToUtc)
{
    struct tCase {
        double longitudeDegrees;
        const char* local;  // 1 June 2010
        int hour, minute, second, day;
    };
    // East is positive and 15 degrees make one hour: at 90 east, 12:00 local is 06:00 UTC. For
    // 12.57 the difference is 0.838 h, or 50 min 16.8 s, so 00:10:00 becomes 23:19:43 on 31 May.
    const tCase cases[] = {
        {90.0, "12:00:00", 6, 0, 0, 1},
        {-90.0, "12:00:00", 18, 0, 0, 1},
        {180.0, "06:00:00", 18, 0, 0, 31},  // the day before
        {12.57, "00:10:00", 23, 19, 43, 31},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.longitudeDegrees);
        tDateTime local;
        ASSERT_TRUE(local.ParseTime(tString(c.local), false));
        // The text holds a time alone, so the date is set by hand before ToSeconds needs it.
        local.day = 1;
        local.month = 6;
        local.year = 2010;
        tDateTime utc;
        // The longitude goes in as radians, while the table has degrees. The seconds are turned
        // back into a date so that a step over midnight shows in the day.
        utc.FromSeconds(tInitializeGpsPage::ReceiverSeconds(local.ToSeconds(), c.longitudeDegrees * M_PI / 180.0));
        EXPECT_EQ(utc.hour, c.hour);
        EXPECT_EQ(utc.minute, c.minute);
        EXPECT_EQ(utc.second, c.second);
        EXPECT_EQ(utc.day, c.day);
    }
}

TEST_F(GpsSetupPages, InitializeGpsFillAndLeave)
{
    ASSERT_TRUE(InTask([&] {
        tNavigationFollower& follower = tNavigationFollower::The();
        {
            // Position and local time are written under the event generator's mutex, and the lock
            // is released before the page reads them in Open.
            tMutexGuard lock(tEventGenerator::The().Mutex());
            follower.lastPosition = tLatLon{0.97, 0.22};
            follower.local.year = 2065;
            follower.local.month = 3;
            follower.local.day = 9;
        }
        auto page = Open<tInitializeGpsPage>(kInitializeGpsPageId);
        auto* year = static_cast<tListBox*>(page->ControlAt(tInitializeGpsPage::kYear));
        EXPECT_EQ(year->GetSelection(), 0);  // 2065 and later choose 2000
        // The rows count from 0: March is row 2 and the 9th is row 8.
        EXPECT_EQ(static_cast<tListBox*>(page->ControlAt(tInitializeGpsPage::kMonth))->GetSelection(), 2);
        EXPECT_EQ(static_cast<tListBox*>(page->ControlAt(tInitializeGpsPage::kDay))->GetSelection(), 8);
        EXPECT_EQ(page->ControlAt(tInitializeGpsPage::kHemisphere)->visible, 0);  // degrees and minutes
        // Untouched: closes at once.
        page->Close();
        EXPECT_NE(page->closeRequested, 0);

        // A position that does not parse keeps the page open; Cancel closes it.
        auto bad = Open<tInitializeGpsPage>(kInitializeGpsPageId);
        static_cast<tEntryField*>(bad->ControlAt(tInitializeGpsPage::kZone))->SetText(tString("X  99 99.999"));
        // SetText changes the field without telling the page. Without this call the page would
        // count as untouched and close at once, as the first one did.
        bad->OnControlChanged(tInitializeGpsPage::kZone);
        bad->Close();
        EXPECT_EQ(bad->closeRequested, 0);
        // The answers of the question are passed in directly: 1 goes back to the entry and keeps
        // the page open, 2 gives the entry up.
        bad->OnChildResult(1);  // "Change"
        EXPECT_EQ(bad->closeRequested, 0);
        bad->OnChildResult(2);  // "Cancel"
        EXPECT_NE(bad->closeRequested, 0);
        follower.ResetForTest();
    }));
}

TEST_F(GpsSetupPages, MapOrientationStoresAtOnce)
{
    struct tCase {
        const char* name;
        bool both;
        int16_t choose;
        bool overlayAfter;  // compassOverlay of the focused window
    };
    // The map windows start with track up and the overlay on. Choosing track up keeps the overlay,
    // and the other two choices clear it. With both set, the second window takes the same
    // orientation and overlay as the focused one.
    const tCase cases[] = {
        {"course up in both", true, tMapOrientationPage::kCourseUp, false},
        {"track up keeps the overlay", false, tMapOrientationPage::kTrackUp, true},
        {"north up clears it", false, tMapOrientationPage::kNorthUp, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InTask([&] {
            // Both windows get the same start, so a change in the second one can only come from
            // the page.
            for (int32_t w = 0; w < 2; ++w) {
                tMapSettings s;
                LoadMapSettings(w, s);
                s.orientation = 1;
                s.compassOverlay = true;
                StoreMapSettings(w, s);
            }
            StorePlotterItem28(c.both ? 1 : 0);
            // Makes window 0 the focused one, the window whose settings the page shows and
            // changes.
            tEventGenerator::The().activeMapWindow = 0;
            auto page = Open<tMapOrientationPage>(tPageId{1, 2017});
            EXPECT_TRUE(IsChecked(*page, tMapOrientationPage::kTrackUp));
            // The loop index serves as button index and as orientation value, so the three buttons
            // must stay 0 to 2 in the order of the stored values.
            for (int16_t i = 0; i < 3; ++i) Check(*page, i, i == c.choose);
            // Stored by this call: the page is not closed before the settings are loaded again.
            page->OnControlChanged(c.choose);
            tMapSettings focused, other;
            LoadMapSettings(0, focused);
            LoadMapSettings(1, other);
            EXPECT_EQ(focused.orientation, c.choose);
            EXPECT_EQ(focused.compassOverlay, c.overlayAfter);
            // Unless both windows are set together, the second keeps its starting values,
            // orientation 1 and the overlay on.
            EXPECT_EQ(other.orientation, c.both ? c.choose : 1);
            EXPECT_EQ(other.compassOverlay, c.both ? c.overlayAfter : true);
        }));
    }
    // The choice for both windows is stored outside the page, so it is set back to 0 for the tests
    // that follow.
    StorePlotterItem28(0);
}

TEST_F(GpsSetupPages, MapOrientationDownKeyChoosesTheNextButton)
{
    ASSERT_TRUE(InTask([&] {
        StorePlotterItem28(0);
        tMapSettings s;
        LoadMapSettings(0, s);
        s.orientation = 0;
        StoreMapSettings(0, s);
        tEventGenerator::The().activeMapWindow = 0;
        auto page = Open<tMapOrientationPage>(tPageId{1, 2017});
        // The focus starts on the button of the stored orientation, so one step down leads from 0
        // to 1.
        EXPECT_EQ(page->focusIndex, tMapOrientationPage::kNorthUp);
        // The handler is called with 1 and then with 0, and the check comes after both. The new
        // orientation must be in the store without a call to Close.
        page->OnDownKey(1);
        page->OnDownKey(0);
        LoadMapSettings(0, s);
        EXPECT_EQ(s.orientation, 1);
        EXPECT_TRUE(IsChecked(*page, tMapOrientationPage::kTrackUp));
    }));
}

TEST_F(GpsSetupPages, LoranChoiceIsStoredOnlyWhenBothStationsExistAndDiffer)
{
    struct tCase {
        const char* name;
        int32_t chainRow;  // 0 = 5543 (W, X), 23 = 9610 (V..Z)
        int32_t first, second;  // rows: 0 Victor .. 4 Zulu
        bool stored;
    };
    // A choice needs two different stations that the chain has. Chain 5543 has W and X, so rows 2
    // and 3, X and Y, are refused for want of Y; 9610 has both V and Z, rows 0 and 4, and is
    // stored. X twice fails even though 9610 has it.
    const tCase cases[] = {
        {"9610 victor and zulu", 23, 0, 4, true},
        {"5543 without yankee", 0, 2, 3, false},
        {"xray twice", 23, 2, 2, false},
        {"both missing", 0, 0, 3, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InTask([&] {
            tCoordinateSettings coordinates = LoadCoordinateSettings();
            coordinates.loranGri = 1234;  // not a chain: the first row
            coordinates.loranSecondary1 = 'X';
            coordinates.loranSecondary2 = 'Y';
            (void)SaveCoordinateSettings(coordinates);
            // Like the NMEA output page, this one takes its opener, so a parent page is opened
            // first.
            auto opener = Open<tGpsAlarmsPage>(tPageId{1, 2000});
            auto page = tSharedRef<tLoranSetupPage>::New(tSharedRef<tWindow>(opener));
            page->SetUp();
            page->Fill();
            auto* chain = static_cast<tListBox*>(page->ControlAt(tLoranSetupPage::kChain));
            EXPECT_EQ(chain->GetSelection(), 0);
            chain->SetSelection(c.chainRow);
            static_cast<tListBox*>(page->ControlAt(tLoranSetupPage::kSecondary1))->SetSelection(c.first);
            static_cast<tListBox*>(page->ControlAt(tLoranSetupPage::kSecondary2))->SetSelection(c.second);
            page->Close();
            // A refused choice leaves the page open, so the close request tells the two outcomes
            // apart before the store is looked at.
            EXPECT_EQ(page->closeRequested != 0, c.stored);
            const tCoordinateSettings after = LoadCoordinateSettings();
            EXPECT_EQ(after.loranGri, c.stored ? 9610 : 1234);
            if (c.stored) {
                // The list rows are stored as station letters: row 0 as V and row 4 as Z. One case
                // is stored, so the letters can be written out here.
                EXPECT_EQ(after.loranSecondary1, 'V');
                EXPECT_EQ(after.loranSecondary2, 'Z');
            } else {
                page->OnChildResult(2);  // "Cancel" closes without storing
                EXPECT_NE(page->closeRequested, 0);
                EXPECT_EQ(LoadCoordinateSettings().loranGri, 1234);
            }
        }));
    }
}

TEST_F(GpsSetupPages, ChartDetailPagesSayWhenTheChartHoldsNothing)
{
    struct tCase {
        tChartDetailsPage::eDetails details;
        const char* empty;
    };
    const tCase cases[] = {
        {tChartDetailsPage::kObjects, "No Objects Available"},
        {tChartDetailsPage::kPortServices, "No Services Available"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.empty);
        ASSERT_TRUE(InTask([&] {
            auto opener = Open<tGpsAlarmsPage>(tPageId{1, 2000});
            // The empty handle gives the page no chart object to read, so both lists fall back to
            // their text for nothing found.
            auto page = tSharedRef<tChartDetailsPage>::New(tSharedRef<tWindow>(opener), tCountedHandle(), c.details);
            page->SetUp();
            page->Fill();
            auto* upper = static_cast<tScrollList*>(page->ControlAt(tChartDetailsPage::kUpper));
            auto* lower = static_cast<tScrollList*>(page->ControlAt(tChartDetailsPage::kLower));
            // An ASSERT, because the row text read next needs row 0 to exist.
            ASSERT_EQ(upper->GetCount(), 1);
            EXPECT_EQ(Narrow(upper->GetRowText(0)), c.empty);
            // The message is a row like any other, so the list is disabled to keep it from being
            // chosen as an entry.
            EXPECT_EQ(upper->enabled, 0);
            // The lower list gets one blank, disabled row and is not left without rows.
            ASSERT_EQ(lower->GetCount(), 1);
            EXPECT_EQ(Narrow(lower->GetRowText(0)), "");
            EXPECT_EQ(lower->enabled, 0);
        }));
    }
}

TEST_F(GpsSetupPages, ChartDetailPagesListEntriesAndTheHighlightedDetails)
{
    ASSERT_TRUE(InTask([&] {
        auto opener = Open<tGpsAlarmsPage>(tPageId{1, 2000});
        // Opened on an empty handle; the entries are put in by hand after Fill, so the test needs
        // no chart.
        auto page = tSharedRef<tPortInfoPage>::New(tSharedRef<tWindow>(opener), tCountedHandle());
        page->SetUp();
        page->Fill();
        // Three categories, the second without detailed services.
        page->list.entries = tSharedRef<tChartDetailEntry>::NewArray(3);
        const char* titles[3] = {"Fuel", "Repairs", "Harbour master"};
        for (int32_t n = 0; n < 3; ++n) page->list.entries.Get()[n].title = tString(titles[n]);
        // Only the first entry gets lines. The count and the array must agree, as the details are
        // listed from them; the other two entries keep their defaults.
        page->list.entries.Get()[0].lineCount = 2;
        page->list.entries.Get()[0].lines = tSharedRef<tString>::NewArray(2);
        page->list.entries.Get()[0].lines.Get()[0] = tString("Diesel");
        page->list.entries.Get()[0].lines.Get()[1] = tString("Petrol");
        auto* upper = static_cast<tScrollList*>(page->ControlAt(tChartDetailsPage::kUpper));
        auto* lower = static_cast<tScrollList*>(page->ControlAt(tChartDetailsPage::kLower));
        upper->selected = 0;
        // Called directly, because the selection was set in the field without telling the page.
        page->ShowDetails();
        ASSERT_EQ(lower->GetCount(), 2);
        EXPECT_EQ(Narrow(lower->GetRowText(1)), "Petrol");
        // The upper list was filled before the entries existed, so its rows are built again to
        // match them. Row n must stand for entry n, since the selected row picks the entry.
        upper->Clear();
        for (int32_t n = 0; n < 3; ++n) (void)upper->AddItem(tString(titles[n]), 1, 0);
        upper->enabled = 1;
        upper->selected = 1;
        // This time the details are refreshed through the handler, as when the user moves the
        // highlight.
        page->OnControlChanged(tChartDetailsPage::kUpper);
        // The second entry has no lines, so the two rows of "Fuel" must give way to a single
        // disabled one.
        ASSERT_EQ(lower->GetCount(), 1);
        EXPECT_EQ(lower->enabled, 0);
    }));
}

}  // namespace
