// The Time Settings page as a user meets it: the clock taken from the fix on
// first use and moved to the local mean time of the boat's longitude, the
// daylight-saving region chosen from the position, the dates and times it
// refuses, and the formats it keeps. Dates and local times are checked
// against Python's datetime and calendar, the chosen rules' switch dates
// against zdump of a zone that kept the same rule that year.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "foundation/date_time.h"
#include "foundation/time_settings.h"
#include "kernel/sync.h"
#include "plotter/pages/time_date_page.h"
#include "support/page_test_screen.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_state.h"
#include "position/gps/gps_time.h"
#include "position/navigation/navigation_follower.h"
#include "support/oracle.h"
#include "support/task_harness.h"
#include "support/page_driver.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "userdata/data_store.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out.push_back(static_cast<char>(s.CharAt(i)->code));
    return out;
}

class TimeSettingsPage : public StoreScreenTest {
protected:
    void SetUp() override
    {
        StoreScreenTest::SetUp();
        SetClock(nullptr);
    }
    void TearDown() override
    {
        tPageDriver::DropLeftRequests();
        (void)InTask([] { tNavigationFollower::The().ResetForTest(); });
        SetClock(nullptr);
        StoreScreenTest::TearDown();
    }
    // The unit's clock and zone as a unit without time settings has them,
    // and the clock as a receiver's first valid fix at utc leaves it (set to
    // the fix's time), or, with null, as it runs before any fix (from the
    // computer's clock, not set).
    static void SetClock(const tDateTime* utc)
    {
        ASSERT_TRUE(InTask([utc] {
            tGpsState& gps = tGpsState::The();
            tMutexGuard lock(gps.lock);
            gps.time.clockSet = 0;
            gps.time.zonePending = 0;
            gps.time.region = kDstRegionNone;
            gps.time.daylightSeconds = 0;
            if (utc != nullptr) (void)gps.time.SyncTime(*utc, true, false);
        }));
    }
    // The follower's fix: its own UTC time and position in degrees. The
    // follower's once-a-second UTC has not reached the fix's time yet: it
    // still runs from the computer's clock, two days and three hours later.
    static void SetFix(const tDateTime& utc, double latitude, double longitude)
    {
        tMutexGuard lock(tEventGenerator::The().Mutex());
        tNavigationFollower& follower = tNavigationFollower::The();
        follower.current.fixUtcSeconds = static_cast<int32_t>(utc.ToSeconds());
        follower.utc.FromSeconds(utc.ToSeconds() + 2 * 86400 + 3 * 3600);
        follower.local = follower.utc;
        follower.lastPosition = tLatLon{latitude * kRadiansPerDegree, longitude * kRadiansPerDegree};
    }
    tSharedRef<tTimeDatePage> Open()
    {
        tPageArgs args;
        args.pageId = kTimeDatePageId;
        args.windowMutex = &mutex;
        args.view = view;
        auto page = tSharedRef<tTimeDatePage>::New(args);
        page->SetUp();
        page->Fill();
        return page;
    }
    // Makes a record unreadable, as if it had never been written: a short
    // saved time, a time-settings region no table has.
    void Forget(int32_t group)
    {
        const uint8_t bytes[4] = {99, 0, 0, 0};
        (void)scratch.store->WriteRecord(group, 0, bytes, group == kTimeSettingsGroup ? 4 : 1);
    }
    static tListBox* List(tWindow& page, int16_t index) { return static_cast<tListBox*>(page.ControlAt(index)); }
    static tTimeField* Time(tWindow& page)
    {
        return static_cast<tTimeField*>(page.ControlAt(tTimeDatePage::kLocalTime));
    }
    static void Choose(tWindow& page, int16_t button, std::initializer_list<int16_t> group)
    {
        for (int16_t b : group) static_cast<tCheckBox*>(page.ControlAt(b))->checked = b == button ? 1 : 0;
        for (int16_t b : group) page.OnControlChanged(b);
    }
};

tDateTime Date(int year, int month, int day, int hour = 12, int minute = 0, int second = 0)
{
    tDateTime d;
    d.year = static_cast<int16_t>(year);
    d.month = static_cast<int16_t>(month);
    d.day = static_cast<int16_t>(day);
    d.hour = static_cast<int16_t>(hour);
    d.minute = static_cast<int16_t>(minute);
    d.second = static_cast<int16_t>(second);
    return d;
}

std::string DateText(const tDateTime& d)
{
    char text[64];
    (void)std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                        d.second);
    return text;
}

// The local dates on which a zone's daylight saving starts and ends in a
// year, as zdump lists them ("YYYY-MM-DD start|end").
std::vector<std::string> ZdumpSwitchDates(const std::string& zone, int year)
{
    std::vector<std::string> out;
    const std::string text = RunWithInput("zdump -v -c " + std::to_string(year) + "," + std::to_string(year + 1) +
                                              " " + zone + " 2>/dev/null",
                                          "");
    std::istringstream lines(text);
    std::string line;
    int previous = -1;
    while (std::getline(lines, line)) {
        const auto isdst = line.find("isdst=");
        const auto ut = line.find(" UT = ");
        if (isdst == std::string::npos || ut == std::string::npos) continue;
        const int dst = line[isdst + 6] - '0';
        struct tm fields {};
        if (strptime(line.substr(ut + 6).c_str(), "%a %b %d %H:%M:%S %Y", &fields) == nullptr) continue;
        if (previous >= 0 && dst != previous) {
            char date[64];
            (void)std::snprintf(date, sizeof date, "%04d-%02d-%02d %s", fields.tm_year + 1900, fields.tm_mon + 1,
                                fields.tm_mday, dst == 1 ? "start" : "end");
            out.emplace_back(date);
        }
        previous = dst;
    }
    return out;
}

// The dates the unit's rule names in a year, in the order of the year.
std::vector<std::string> RuleSwitchDates(const tDstRule& rule, int year)
{
    struct tEnd {
        int64_t seconds;
        const char* what;
    } ends[2] = {
        {ResolveRuleDate(rule.startOccurrence, rule.startWeekday, rule.startMonth, year, rule.hour, rule.startDay),
         "start"},
        {ResolveRuleDate(rule.endOccurrence, rule.endWeekday, rule.endMonth, year, rule.hour, rule.endDay), "end"},
    };
    if (ends[1].seconds < ends[0].seconds) std::swap(ends[0], ends[1]);
    std::vector<std::string> out;
    for (const tEnd& e : ends) {
        tDateTime d;
        d.FromSeconds(e.seconds);
        char date[64];
        (void)std::snprintf(date, sizeof date, "%04d-%02d-%02d %s", d.year, d.month, d.day, e.what);
        out.emplace_back(date);
    }
    return out;
}

TEST_F(TimeSettingsPage, FirstUseChoosesTheRuleOfThePositionAsTheZoneDatabaseHasIt)
{
    if (!ToolPresent("zdump")) ORACLE_MISSING() << "zdump (libc-bin) is needed";
    struct tCase {
        double latitude, longitude;
        int32_t region;
        const char* state;
        const char* name;
        const char* zone;  // a zone that kept the rule's dates in year
        int year;
        const char* compared;  // "start", "end" or "" for both
    };
    const tCase cases[] = {
        {64.2, -51.7, 14, "DST is set for", "Greenland", "America/Scoresbysund", 2010, ""},
        // The no-daylight-saving row lies inside the United States row.
        {21.0, -157.0, kDstRegionNone, "DST is off", "", "Pacific/Honolulu", 2010, ""},
        // Rounded to 180 W, on the second Fiji row. Since 2000 Fiji has ended
        // its summer time in January, March or not at all: only its start
        // keeps the rule.
        {-17.0, -179.5, 12, "DST is set for", "Fiji", "Pacific/Fiji", 2015, "start"},
        {50.3, -4.7, 2, "DST is set for", "United Kingdom", "Europe/London", 2010, ""},
        {41.0, -71.0, 0, "DST is set for", "United States", "America/New_York", 2010, ""},
        {-43.0, 147.3, 6, "DST is set for", "Australia - Tasmania", "Australia/Hobart", 2007, ""},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.zone);
        ASSERT_TRUE(InTask([&] {
            // A fresh store holds no time settings.
            tTimeSettings none;
            ASSERT_FALSE(LoadTimeSettings(none));
            SetFix(Date(2010, 6, 15), c.latitude, c.longitude);
            auto page = Open();
            page->Update();
            tTimeSettings chosen;
            ASSERT_TRUE(LoadTimeSettings(chosen));
            EXPECT_EQ(chosen.dstRegion, c.region);
            EXPECT_EQ(Narrow(page->ControlAt(tTimeDatePage::kDstState)->label), c.state);
            EXPECT_EQ(Narrow(page->ControlAt(tTimeDatePage::kDstRegion)->label), c.name);
            const std::vector<std::string> zone = ZdumpSwitchDates(c.zone, c.year);
            if (c.region == kDstRegionNone) {
                EXPECT_TRUE(zone.empty());
            } else {
                EXPECT_EQ(chosen.customRule, kDaylightSavingRegions[c.region].rule);
                const std::string kind = c.compared;
                auto keep = [&](std::vector<std::string> dates) {
                    std::vector<std::string> kept;
                    for (const std::string& d : dates) {
                        if (kind.empty() || d.substr(d.size() - kind.size()) == kind) kept.push_back(d);
                    }
                    return kept;
                };
                EXPECT_EQ(keep(RuleSwitchDates(chosen.customRule, c.year)), keep(zone));
            }
            // Chosen once: a later choice of the user stays.
            chosen.dstRegion = kDstRegionCustom;
            (void)SaveTimeSettings(chosen);
            page->Update();
            EXPECT_EQ(Narrow(page->ControlAt(tTimeDatePage::kDstState)->label), "DST is set for");
            EXPECT_EQ(Narrow(page->ControlAt(tTimeDatePage::kDstRegion)->label), "manual configuration");
            page->Close();
        }));
        Forget(kTimeSettingsGroup);
        Forget(kSavedTimeGroup);
    }
}

TEST_F(TimeSettingsPage, TheClockOfTheFixMovesToTheLocalMeanTime)
{
    struct tCase {
        tDateTime utc;
        double longitude;
    };
    const tCase cases[] = {
        {Date(2010, 6, 15, 12, 0, 0), 90.0},   {Date(2010, 6, 15, 12, 0, 0), -90.0},
        {Date(2010, 6, 15, 18, 0, 0), 180.0},  {Date(2012, 3, 1, 0, 10, 0), -12.57},
        {Date(2008, 2, 28, 23, 30, 0), 12.57},
    };
    std::ostringstream script;
    script << "import datetime\n";
    for (const tCase& c : cases) {
        script << "t = datetime.datetime(" << c.utc.year << "," << c.utc.month << "," << c.utc.day << ","
               << c.utc.hour << "," << c.utc.minute << ") + datetime.timedelta(seconds=round(" << c.longitude
               << " / 360 * 86400))\nprint(t.strftime('%Y-%m-%d %H:%M:%S'))\n";
    }
    const std::string expected = RunWithInput("/usr/bin/python3 -", script.str());
    if (expected.empty()) ORACLE_MISSING() << "python3 is needed";
    std::istringstream lines(expected);
    for (const tCase& c : cases) {
        std::string want;
        std::getline(lines, want);
        SCOPED_TRACE(want);
        ASSERT_TRUE(InTask([&] {
            SetFix(c.utc, 10.0, c.longitude);
            auto page = Open();
            EXPECT_EQ(page->closeRequested, 0);
            EXPECT_EQ(DateText(page->shown), want);
            tDateTime clock;
            (void)tGpsClient().GetDateTime(clock);
            EXPECT_EQ(DateText(clock), want);
            EXPECT_EQ(List(*page, tTimeDatePage::kMonth)->GetSelection(), page->shown.month - 1);
            EXPECT_EQ(List(*page, tTimeDatePage::kDay)->GetSelection(), page->shown.day - 1);
            EXPECT_EQ(List(*page, tTimeDatePage::kYear)->GetSelection(), page->shown.year - 2000);
            page->Close();
        }));
        Forget(kSavedTimeGroup);
    }
    // Without a saved time a fix before 2005 cannot be right: the page closes.
    ASSERT_TRUE(InTask([&] {
        SetFix(Date(2004, 12, 31), 10.0, 10.0);
        auto page = Open();
        EXPECT_NE(page->closeRequested, 0);
    }));
}

// With the clock set by the fix, as a receiver's first valid fix sets it,
// the page shows from its first paint (its fill, then its first periodic
// event, which chooses the region on first use) the time the unit keeps
// from then on, and the unit's clock says the same: the fix's UTC plus the
// local mean time offset of its longitude rounded to the nearest quarter
// hour (halves away from zero), plus the daylight saving of the region
// chosen. Checked against Python, whose zone database gives the daylight
// saving a zone of that region's rule had then.
TEST_F(TimeSettingsPage, TheFirstFixPageShowsTheTimeTheUnitKeeps)
{
    struct tCase {
        tDateTime utc;
        double latitude, longitude;
        const char* zone;
    };
    const tCase cases[] = {
        {Date(2026, 12, 23, 18, 0, 0), 30.3333, -87.0667, "America/Chicago"},
        {Date(2026, 4, 21, 20, 0, 0), 37.8, -122.5333, "America/Los_Angeles"},
        {Date(2010, 6, 15, 12, 0, 0), 50.6, -1.2, "Europe/London"},
        {Date(2010, 1, 15, 12, 0, 0), 50.6, -1.2, "Europe/London"},
        {Date(2010, 1, 15, 23, 50, 0), -43.0, 147.3, "Australia/Hobart"},
    };
    std::ostringstream script;
    script << "import datetime, zoneinfo\n";
    for (const tCase& c : cases) {
        script << "utc = datetime.datetime(" << c.utc.year << "," << c.utc.month << "," << c.utc.day << ","
               << c.utc.hour << "," << c.utc.minute << ", tzinfo=datetime.timezone.utc)\n"
               << "mean = round(" << c.longitude << " / 360 * 86400)\n"
               << "quarters = int(abs(mean) / 900 + 0.5) * (1 if mean >= 0 else -1)\n"
               << "dst = utc.astimezone(zoneinfo.ZoneInfo('" << c.zone << "')).dst()\n"
               << "t = utc.replace(tzinfo=None) + datetime.timedelta(seconds=quarters * 900) + dst\n"
               << "print(t.strftime('%Y-%m-%d %H:%M'))\n";
    }
    const std::string expected = RunWithInput("/usr/bin/python3 -", script.str());
    if (expected.empty()) ORACLE_MISSING() << "python3 with zoneinfo is needed";
    std::istringstream lines(expected);
    for (const tCase& c : cases) {
        std::string want;
        std::getline(lines, want);
        SCOPED_TRACE(want);
        SetClock(&c.utc);
        ASSERT_TRUE(InTask([&] {
            SetFix(c.utc, c.latitude, c.longitude);
            auto page = Open();
            page->Update();
            EXPECT_EQ(DateText(page->shown).substr(0, 16), want);
            EXPECT_EQ(Narrow(Time(*page)->GetText()).substr(0, 5), want.substr(11, 5));
            // The once-a-second event of a time mail made before the page
            // set the clock: the follower's copy still holds the fix's UTC.
            {
                tMutexGuard lock(tEventGenerator::The().Mutex());
                tNavigationFollower::The().local = c.utc;
            }
            page->OnBroadcast(12);
            EXPECT_EQ(Narrow(Time(*page)->GetText()).substr(0, 5), want.substr(11, 5));
            EXPECT_EQ(List(*page, tTimeDatePage::kDay)->GetSelection(), page->shown.day - 1);
            tDateTime clock;
            (void)tGpsClient().GetDateTime(clock);
            EXPECT_EQ(DateText(clock).substr(0, 16), want);
            page->Close();
        }));
        Forget(kSavedTimeGroup);
        Forget(kTimeSettingsGroup);
    }
}

TEST_F(TimeSettingsPage, DatesAreCheckedWhenThePageCloses)
{
    struct tCase {
        int year, month, day;
    };
    const tCase cases[] = {{2008, 4, 31}, {2008, 2, 29}, {2007, 2, 29}, {2030, 12, 31}, {2009, 6, 31}, {2064, 1, 31}};
    std::ostringstream script;
    script << "import calendar\n";
    for (const tCase& c : cases) {
        script << "print(1 if " << c.day << " <= calendar.monthrange(" << c.year << "," << c.month
               << ")[1] else 0)\n";
    }
    const std::string valid = RunWithInput("/usr/bin/python3 -", script.str());
    if (valid.empty()) ORACLE_MISSING() << "python3 is needed";
    std::istringstream answers(valid);
    for (const tCase& c : cases) {
        std::string answer;
        std::getline(answers, answer);
        const bool accepted = answer == "1";
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        ASSERT_TRUE(InTask([&] {
            SetFix(Date(2010, 6, 15, 8, 20, 0), 50.0, 0.0);
            auto page = Open();
            const tDateTimeFormat before = LoadDateTimeFormat();
            List(*page, tTimeDatePage::kYear)->SetSelection(c.year - 2000);
            List(*page, tTimeDatePage::kMonth)->SetSelection(c.month - 1);
            List(*page, tTimeDatePage::kDay)->SetSelection(c.day - 1);
            page->OnControlChanged(tTimeDatePage::kDay);
            Choose(*page, tTimeDatePage::kYearFirst,
                   {tTimeDatePage::kMonthFirst, tTimeDatePage::kDayFirst, tTimeDatePage::kYearFirst});
            page->Close();
            EXPECT_EQ(page->closeRequested != 0, accepted);
            tDateTime clock;
            (void)tGpsClient().GetDateTime(clock);
            if (accepted) {
                EXPECT_EQ(DateText(clock), DateText(Date(c.year, c.month, c.day, 8, 20, 0)));
                EXPECT_EQ(LoadDateTimeFormat().dateFormat, 2);
                return;
            }
            EXPECT_EQ(DateText(clock), DateText(Date(2010, 6, 15, 8, 20, 0)));
            page->OnChildResult(1);  // "Change": stays
            EXPECT_EQ(page->closeRequested, 0);
            page->Close();
            page->OnChildResult(2);  // "Cancel": closes, nothing stored
            EXPECT_NE(page->closeRequested, 0);
            EXPECT_EQ(LoadDateTimeFormat().dateFormat, before.dateFormat);
        }));
        Forget(kSavedTimeGroup);
    }
}

TEST_F(TimeSettingsPage, TheTimeFormatRedrawsTheTimeWithoutSettingTheClock)
{
    ASSERT_TRUE(InTask([&] {
        SetFix(Date(2010, 6, 15, 15, 4, 5), 50.0, 0.0);
        auto page = Open();
        EXPECT_NE(static_cast<tCheckBox*>(page->ControlAt(tTimeDatePage::kTwentyFourHour))->checked, 0);
        const std::string twentyFour = Narrow(Time(*page)->GetText());
        Choose(*page, tTimeDatePage::kTwelveHour, {tTimeDatePage::kTwelveHour, tTimeDatePage::kTwentyFourHour});
        EXPECT_FALSE(page->changed);
        EXPECT_EQ(Time(*page)->timeFormat, 1);
        EXPECT_NE(Narrow(Time(*page)->GetText()), twentyFour);
        tDateTime parsed;
        ASSERT_TRUE(parsed.ParseTime(Time(*page)->GetText(), true));
        EXPECT_EQ(parsed.hour, 15);
        // The clock runs on meanwhile; closing must not put it back.
        tGpsClient().SetDateTime(Date(2010, 6, 15, 16, 0, 0));
        page->Close();
        EXPECT_NE(page->closeRequested, 0);
        tDateTime clock;
        (void)tGpsClient().GetDateTime(clock);
        EXPECT_EQ(clock.hour, 16);
        EXPECT_EQ(LoadDateTimeFormat().timeFormat, 1);
    }));
}

TEST_F(TimeSettingsPage, ABadTypedTimeHoldsTheKeyUntilChangedOrCancelled)
{
    ASSERT_TRUE(InTask([&] {
        SetFix(Date(2010, 6, 15, 9, 0, 0), 50.0, 0.0);
        auto page = Open();
        tTimeField* field = Time(*page);
        const tString before = field->GetText();
        auto startEdit = [&](const char* typed) {
            page->focusIndex = tTimeDatePage::kLocalTime;
            field->SetEditMode(1);
            page->editMode = 1;
            field->SetText(tString(typed));
        };
        // An hour past 23 is refused: the key is dropped, the edit stays.
        startEdit("27:00:00");
        page->OnEnterKey(0);
        EXPECT_EQ(page->editMode, 1);
        EXPECT_EQ(page->pending, tTimeDatePage::ePending::kBadTime);
        page->OnChildResult(1);  // "Change"
        EXPECT_EQ(page->editMode, 1);
        EXPECT_NE(field->inEdit, 0);
        page->OnExitKey(0);  // still bad
        EXPECT_EQ(page->editMode, 1);
        page->OnChildResult(2);  // "Cancel": the edit is given up
        EXPECT_EQ(page->editMode, 0);
        EXPECT_EQ(Narrow(field->GetText()), Narrow(before));
        EXPECT_FALSE(page->changed);
        // A good time ends the edit and is set when the page closes.
        startEdit("10:11:12");
        page->OnEnterKey(0);
        EXPECT_EQ(page->editMode, 0);
        EXPECT_TRUE(page->changed);
        page->Close();
        tDateTime clock;
        (void)tGpsClient().GetDateTime(clock);
        EXPECT_EQ(DateText(clock), DateText(Date(2010, 6, 15, 10, 11, 12)));
    }));
}

}  // namespace
