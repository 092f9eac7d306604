// Value texts: the edge cases of the value formatting as a table, number
// texts across units against Python's decimal ROUND_HALF_UP, clock, duration
// and date texts against Python's datetime, labels with their suffixes, and
// the two-line position text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "dataitems/data_item_text.h"
#include "dataitems/data_item_state.h"
#include "position/navigation/navigation_follower.h"
#include "dataitems/n2k_device_list.h"
#include "position/geodesy/position_text.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_records.h"

#include <cmath>

namespace {

// Narrow text with page-0 codes above 127 as UTF-8 (the degree sign).
std::string Text(const tString& s)
{
    tSharedRef<char> text = s.ToText();
    std::string out;
    // A null result from ToText counts as empty text, so callers can compare with "" directly.
    if (!text) return out;
    // The cast to unsigned char matters where char is signed: a code above 127 would be negative,
    // pass the test below 0x80 and go out as one raw byte.
    for (const char* p = text.Get(); *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Runs the oracle on the lines and gives its answers, one per line.
std::vector<std::string> Oracle(const std::vector<std::string>& lines)
{
    // The process id keeps test programs that run side by side from overwriting each other's
    // questions. Calls within one process reuse the name, which works because each call finishes
    // with the file before it returns.
    std::ostringstream path;
    path << UNITSIM_BINARY_DIR << "/dataitems_oracle_" << ::testing::UnitTest::GetInstance()->random_seed()
         << "_" << getpid() << ".txt";
    const std::string input = path.str();
    {
        // The block closes the stream, and so flushes it, before the script is started on the
        // file.
        std::ofstream out(input);
        for (const std::string& l : lines) out << l << "\n";
    }
    std::ostringstream command;
    command << "/usr/bin/python3 " << UNITSIM_SOURCE_DIR << "/tests/dataitems/value_text_oracle.py < " << input;
    std::vector<std::string> answers;
    FILE* pipe = popen(command.str().c_str(), "r");
    // No pipe means no answers. The callers notice through their size check, or through at(0),
    // which throws on an empty vector.
    if (pipe == nullptr) return answers;
    // An answer has to fit in 254 characters plus its newline. A longer one would arrive as two
    // answers and shift all the later ones against their questions.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        answers.push_back(line);
    }
    // pclose waits for the script to end, so the input file is removed only when nothing reads it
    // any more.
    pclose(pipe);
    std::remove(input.c_str());
    return answers;
}

// Formatting depends on process-wide state as well as on its arguments: the data item core, the
// bus list, the navigation follower, the display mode and the vessel configuration. The fixture
// starts from a reset core and puts the rest back afterwards, so a test may change any of these
// freely.
class DataItemTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDataItemCore();
        mSavedBus = BusDeviceList();
    }
    void TearDown() override
    {
        // Tests do end with other settings: the edge case table finishes in display mode 2 and the
        // label test in vessel configuration 9.
        SetDataItemDisplayMode(0);
        SetVesselConfiguration(0);
        BusDeviceList() = mSavedBus;
        // DestinationAndDate puts a target into this shared follower, which would otherwise still
        // be there for the next test.
        tNavigationFollower::The().ResetForTest();
        ResetDataItemCore();
    }

    static void Navigating(bool on)
    {
        // The core's state is shared, so it is written under its mutex. The lock ends with this
        // function, before the caller formats anything.
        tMutexGuard lock(DataItemMutex());
        DataItemCore().state.navigating = on ? 1 : 0;
    }

    // Units: distance, temperature, depth, altitude, heading, pressure,
    // volume; the date and time formats.
    static tDataItemUnits Units(int32_t distance = 1, int32_t temperature = 1, int32_t depth = 0,
                                int32_t altitude = 0, int32_t pressure = 2, int32_t volume = 1)
    {
        tDataItemUnits u;
        // The order is that of the settings array, not of the parameters alone: the two zeros fill
        // slots 4 and 5. Heading has no parameter, so a test that needs it writes
        // units[kSettingHeading] afterwards.
        u.units = tUnitSettings{{distance, temperature, depth, altitude, 0, 0, pressure, volume}};
        return u;
    }

    // Plain strings and bools, so that a failed comparison prints readable text.
    struct tResult {
        std::string value, unit, label;
        bool shown = false, invalid = false, small = false;
        int32_t layout = 0;
    };
    // Sends one value through DataItemValueText with a fresh output item, so nothing carries over
    // from an earlier call. The defaults are presentation 1, stale values dropped, the short label
    // and instance 0; a test names only what it varies.
    static tResult Format(const tDataItemUnits& units, int32_t id, double v, bool valid, int32_t presentation = 1,
                          bool keepStale = false, bool shortLabel = true, uint8_t instance = 0)
    {
        tDataItemValue value(id, instance, valid, v);
        tOverlayItemText out;
        bool small = false;
        DataItemValueText(out, units, 0, value, shortLabel, presentation, keepStale, small);
        return {Text(out.value.text), Text(out.unit.text), Text(out.label.text), out.shown != 0,
                out.invalid != 0, small, out.layout};
    }

    // A full copy of the list, taken in SetUp, because tests clear the shared list and fill it
    // with their own devices.
    tN2kDeviceList mSavedBus;
};

}  // namespace

TEST_F(DataItemTexts, EdgeCasesOfTheFormatting)
{
    struct tCase {
        const char* what;
        tDataItemUnits units;
        int32_t id;
        // Given in the unit the item is stored in, not the one displayed: knots, nautical miles,
        // feet for depth, Celsius, radians for directions, seconds for times, and hundredths of a
        // volt for item 33.
        double value;
        bool valid;
        // Separate from valid: without a destination, arrival, bearing and distance show dashes in
        // place of a number, and these placeholders are shown even with keepStale off.
        bool navigating;
        // Mode 0 changes short distances to feet, mode 1 leaves out "true", and mode 2 keeps 0.05
        // nm in miles and writes directions with three digits.
        int32_t displayMode;
        // Presentation 3 drops the side from the off course unit: "nm" where presentation 1 gives
        // "nm R".
        int32_t presentation;
        // Decides what an invalid number does: 120 ft stays visible when set; otherwise the text
        // is empty and the item is not shown, though its unit and label are still filled in.
        bool keepStale;
        const char* text;
        const char* unit;
        const char* label;  // null: not checked
        bool shown;
        // Set in just one row, where a short distance has switched to feet.
        bool small;
    };
    // Statute gives mph, feet and Fahrenheit. Nautical equals the defaults of Units, and metres
    // differs from it only in the depth unit.
    const tDataItemUnits statute = Units(0, 0);
    const tDataItemUnits nautical = Units(1, 1);
    const tDataItemUnits metres = Units(1, 1, 2);
    // Most numbers keep about three digits: 5 knots are 5.754 mph, shown "5.75", 12 give "13.8"
    // and 100 give "115". 0.05 nm is 303.8 ft, so "304". An arrival of 400000 s is 111 hours,
    // beyond the 100 hour limit when invalid, but a valid one wraps to the time of day: 400000 - 4
    // * 86400 = 54400 s, which is 15:06.
    const tCase cases[] = {
        {"5 knots in mph", statute, 1, 5.0, true, false, 0, 1, false, "5.75", "mph", "GS", true, false},
        {"12 knots in mph", statute, 1, 12.0, true, false, 0, 1, false, "13.8", "mph", nullptr, true, false},
        {"closing at 12 knots", statute, 9, 12.0, true, true, 0, 1, false, "13.8", "mph", "CS", true, false},
        {"moving away at 12 knots", statute, 9, -12.0, true, true, 0, 1, false, "-13.8", "mph", "CS", true,
         false},
        {"100 knots in mph", statute, 1, 100.0, true, false, 0, 1, false, "115", "mph", nullptr, true, false},
        {"0.05 nm in feet", nautical, 13, 0.05, true, true, 0, 1, false, "304", "ft", "DST", true, true},
        {"0.05 nm, mode 2", nautical, 13, 0.05, true, true, 2, 1, false, "0.05", "nm", nullptr, true, false},
        {"off course left", nautical, 11, -0.2, true, true, 0, 1, false, "0.20", "nm L", "XTK", true, false},
        {"off course right", nautical, 11, 0.5, true, true, 0, 1, false, "0.50", "nm R", nullptr, true, false},
        {"off course, no overlay", nautical, 11, 0.5, true, true, 0, 3, false, "0.50", "nm", nullptr, true,
         false},
        {"depth 100 ft in m", metres, 34, 100.0, true, false, 0, 1, false, "30.5", "m", "200kHz", true, false},
        {"depth 400 ft in m", metres, 34, 400.0, true, false, 0, 1, false, "122", "m", "200kHz", true, false},
        {"second depth", metres, 35, 10.0, true, false, 0, 1, false, "3.0", "m", "50kHz", true, false},
        {"20 C in F", statute, 38, 20.0, true, false, 0, 1, false, "68.0", "\u00b0F", "W Temp", true, false},
        {"arrival, no destination", nautical, 15, 5000.0, false, false, 0, 1, false, "--:--", "", "ETA", true,
         false},
        {"bearing, no destination", nautical, 7, 1.0, false, false, 0, 1, false, "---\u00b0", "true", "BRG",
         true, false},
        {"distance, no destination", nautical, 13, 3.0, false, false, 0, 1, false, "---", "nm", nullptr, true,
         false},
        {"steer arrow is a distance", nautical, 14, 3.0, true, true, 0, 1, false, "3.00", "nm", "Steer", true,
         false},
        {"stale altitude kept", statute, 0, 120.0, false, false, 0, 1, true, "120", "ft", "ALT", true, false},
        {"stale altitude dropped", statute, 0, 120.0, false, false, 0, 1, false, "", "ft", "ALT", false, false},
        {"arrival beyond 100 h, kept", nautical, 15, 400000.0, false, true, 0, 1, true, "99:99", "", nullptr,
         true, false},
        {"arrival beyond 100 h, dropped", nautical, 15, 400000.0, false, true, 0, 1, false, "", "", nullptr,
         false, false},
        {"valid arrival shows its time", nautical, 15, 400000.0, true, true, 0, 1, false, "15:06", "", nullptr,
         true, false},
        {"trip time drops 0:", nautical, 26, 1500.0, true, false, 0, 1, false, "25", "", "TRP-T", true, false},
        {"local time", nautical, 29, 3600.0 * 13 + 60 * 7, true, false, 0, 1, false, "13:07", "", "Time", true,
         false},
        {"no item", nautical, 103, 1.0, true, false, 0, 1, true, "", "", "---", true, false},
        {"no item, keep unit", nautical, 103, 1.0, true, false, 0, 3, true, "", "", "---", true, false},
        {"volume in litres", Units(1, 1, 0, 0, 2, 0), 56, 10.0, true, false, 0, 1, false, "37.9", "L", nullptr,
         true, false},
        {"millibar with one decimal", Units(1, 1, 0, 0, 1), 44, 14.7, true, false, 0, 1, false, "1013.5", "mb",
         nullptr, true, false},
        {"hundredths of a volt", nautical, 33, 1260.0, true, false, 0, 1, false, "12.6", "V", "Volts", true,
         false},
        {"K-value has no unit or placeholder", nautical, 72, 1.5, false, false, 0, 1, false, "1.50", "", nullptr,
         true, false},
        {"mode 1 hides true/mag", nautical, 6, 0.5, true, false, 1, 1, false, "29\u00b0", "", "TRK", true,
         false},
        {"mode 2 three digits", nautical, 6, 0.0872664626, true, false, 2, 1, false, "005\u00b0", "true",
         nullptr, true, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag and the display mode are global, so each row sets both and does not depend on
        // the row before it.
        Navigating(c.navigating);
        SetDataItemDisplayMode(c.displayMode);
        const tResult r = Format(c.units, c.id, c.value, c.valid, c.presentation, c.keepStale);
        EXPECT_EQ(r.value, c.text);
        EXPECT_EQ(r.unit, c.unit);
        if (c.label != nullptr) {
            EXPECT_EQ(r.label, c.label);
        }
        EXPECT_EQ(r.shown, c.shown);
        EXPECT_EQ(r.small, c.small);
        // The item is expected to be invalid when the row's value is invalid, and also for item
        // 103, which stands for no item and counts as invalid even with a valid value.
        EXPECT_EQ(r.invalid, !c.valid && c.id != 103 ? true : c.id == 103);
    }
}

TEST_F(DataItemTexts, DestinationAndDate)
{
    // The name comes from the follower's target, while the navigating flag in the core decides
    // whether it is shown. With the flag off the text is "---" although a name is set.
    tNavigationState target;
    target.active = 1;
    target.targetName = tString("HARBOUR");
    tNavigationFollower::The().sequencer.SetStateForTest(target);
    Navigating(false);
    // The value passed in is marked invalid in all the destination calls, so the changes in
    // r.invalid below come from the navigating flag alone.
    tResult r = Format(Units(), kItemDestination, 0.0, false, 1, false, false);
    EXPECT_EQ(r.value, "---");
    EXPECT_EQ(r.label, "Going To:");
    EXPECT_TRUE(r.invalid);
    Navigating(true);
    r = Format(Units(), kItemDestination, 0.0, false, 1, false, false);
    EXPECT_EQ(r.value, "HARBOUR");
    EXPECT_FALSE(r.invalid);
    EXPECT_EQ(r.layout, kTextLayoutText);
    {
        tMutexGuard lock(DataItemMutex());
        // A leg direction of 1 turns the long label into "Going From:"; the short label is "Dest"
        // either way.
        DataItemCore().state.legDirection = 1.0;
    }
    EXPECT_EQ(Format(Units(), kItemDestination, 0.0, false, 1, false, false).label, "Going From:");
    EXPECT_EQ(Format(Units(), kItemDestination, 0.0, false, 1, false, true).label, "Dest");

    // The date comes from the local clock and is always valid.
    {
        tMutexGuard lock(DataItemMutex());
        DataItemCore().state.localTime.FromSeconds(86400LL * 3700);
    }
    tDataItemUnits units = Units();
    units.dateTime.dateFormat = 0;
    // The 0.0 and the false are ignored for this item: its text is made from the local time set
    // above.
    r = Format(units, kItemDate, 0.0, false);
    EXPECT_FALSE(r.invalid);
    // The oracle's answer is cut to the length of the formatted date, so anything it writes after
    // the date does not take part in the comparison.
    EXPECT_EQ(r.value, Oracle({"date " + std::to_string(86400LL * 3700) + " 0"}).at(0) .substr(0, r.value.size()));
}

// Questions and formatted texts are gathered in two parallel vectors, and the oracle runs once for
// all 816 of them instead of once per number. An entry must therefore be added to both vectors or
// to neither.
TEST_F(DataItemTexts, NumbersAgreeWithDecimalRounding)
{
    const int32_t ids[] = {0, 1, 5, 9, 13, 23, 33, 34, 38, 44, 48, 56, 90, 41, 55, 74};
    const double values[] = {0.1234, 0.73, 1.0061, 3.3333, 9.87, 12.345, 47.55, 99.949, 123.456, 777.77, 2048.1,
                             -3.75, -17.2};
    // The first six columns go to Units in the order of its parameters: distance, temperature,
    // depth, altitude, pressure, volume.
    const int32_t choices[][7] = {
        {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}, {2, 1, 2, 2, 3, 0, 0}, {1, 0, 2, 1, 2, 1, 1},
    };
    std::vector<std::string> lines;
    std::vector<std::string> got;
    for (const auto& c : choices) {
        const tDataItemUnits units = Units(c[0], c[1], c[2], c[3], c[4], c[5]);
        for (int32_t id : ids) {
            for (double v : values) {
                // Distances below 0.1 nm switch to feet; they have their own case.
                if ((id == 13) && std::fabs(v) < 0.1) continue;
                // This leaves out negative values for items 1 and 23 only; the last condition lets
                // item 13 keep them.
                if ((id == 1 || id == 13 || id == 23) && v < 0 && id != 13) continue;
                std::ostringstream line;
                // Seventeen significant digits identify a double exactly. With fewer, the oracle
                // could round a slightly different number than the formatter and disagree in cases
                // close to a half.
                line.precision(17);
                line << "number " << id << " " << v << " " << c[0] << " " << c[1] << " " << c[2] << " " << c[3]
                     << " " << c[4] << " " << c[5];
                lines.push_back(line.str());
                // Without a destination, items such as the distance 13 would give dashes instead
                // of a number.
                Navigating(true);
                const tResult r = Format(units, id, v, true, 3);
                // The bar joins value and unit in the form the oracle answers, so a wrong unit
                // fails the comparison as well as a wrong digit.
                got.push_back(r.value + "|" + r.unit);
            }
        }
    }
    const std::vector<std::string> expected = Oracle(lines);
    // This has to stop the test: with fewer answers than questions the loop below would read past
    // the end of expected.
    ASSERT_EQ(expected.size(), lines.size()) << "the oracle did not answer";
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(got[i], expected[i]) << lines[i];
}

// With the magnetic reference a direction is turned by the variation of the
// clock's date at the fix's position, whichever of the two the data items
// took first: at Copenhagen on 15 December 2026 the World Magnetic Model
// 2025 (npm magvar) gives 5.30 E, so a track of 0 true reads 355 mag, the
// same before and after the boat's position or the clock's day comes again.
TEST_F(DataItemTexts, MagneticDirectionsTakeTheClocksDateInEitherOrder)
{
    tDataItemUnits units = Units();
    // Selects the magnetic reference; the 0 that Units leaves here means true directions.
    units.units.units[kSettingHeading] = 1;
    tDateTime utc;
    utc.year = 2026;
    utc.month = 12;
    utc.day = 15;
    utc.hour = 12;
    tNavigationRecord nav;
    nav.valid = 1;
    // Positions are held in radians, latitude first, with north and east positive.
    nav.position = tLatLon{55.6761 * M_PI / 180.0, 12.5683 * M_PI / 180.0};
    for (const bool clockFirst : {true, false}) {
        SCOPED_TRACE(clockFirst ? "clock first" : "position first");
        // Without the reset, the second pass would start with the date and position of the first
        // and would not test its own order.
        ResetDataItemCore();
        if (clockFirst) FeedClock(utc, utc);
        FeedNavigation(nav, utc, utc);
        if (!clockFirst) FeedClock(utc, utc);
        // Easterly variation is subtracted: 0 - 5.30 = -5.30, which wraps to 354.70 and rounds to
        // 355.
        EXPECT_EQ(Format(units, kItemTrack, 0.0, true).value, "355\u00b0");
        // The boat lying still and the clock ticking on change nothing.
        FeedNavigation(nav, utc, utc);
        // Only the seconds move on, so the day, and with it the variation, stays the same.
        tDateTime later = utc;
        later.second = 30;
        FeedClock(later, later);
        EXPECT_EQ(Format(units, kItemTrack, 0.0, true).value, "355\u00b0");
    }
}

// A boat that stops (or turns away) has no travel time: the durations show
// "99:99", and so do the arrival times built from them, instead of a clock
// time that far ahead. The leg's arrival follows the travel time to the
// next waypoint, the route's arrival the travel time to its end.
TEST_F(DataItemTexts, ArrivalTimesWithoutATravelTime)
{
    const int64_t noon = 86400LL * 9800 + 12 * 3600;
    tDateTime utc;
    utc.FromSeconds(noon);
    tDateTime local;
    // Local time runs one hour ahead of UTC, so an item that used the wrong clock would be an hour
    // off.
    local.FromSeconds(noon + 3600);
    FeedClock(utc, local);
    // The largest 32-bit integer is the record's mark for having no time to go; it is not a
    // duration.
    const int32_t noTime = 2147483647;
    struct tCase {
        const char* what;
        double vmg;  // knots
        int32_t timeToGo;
        const char* leg;    // Travel Time, Arrival Time, UTC Arrival
        const char* route;  // Total Travel, Total Arrival, T-UTC Arrival
    };
    // The time to the waypoint is handed over in timeToGo. No time is given for the route, so its
    // 1:20 has to follow from routeDistance and vmg: 8 / 6 h = 4800 s.
    const tCase cases[] = {
        {"stopped", 0.0, noTime, "99:99", "99:99"},
        {"moving away", -6.0, noTime, "99:99", "99:99"},
        // 2 nm at 6 kn: 20 minutes to the waypoint; 8 nm to the route's end:
        // 1 h 20 min.
        {"closing", 6.0, 1200, "20", "1:20"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tNavigationRecord nav;
        nav.valid = 1;
        nav.navigationActive = 1;
        nav.distance = 2.0;
        nav.routeDistance = 8.0;
        nav.vmg = c.vmg;
        nav.timeToGo = c.timeToGo;
        FeedNavigation(nav, utc, local);
        const bool moving = c.timeToGo != noTime;
        struct tItem {
            int32_t id;
            const char* text;
        };
        // The durations show the row's text directly. The arrivals add it to the clock: 12:00 UTC
        // plus 20 minutes is 12:20, or 13:20 local, and plus 1 h 20 min it is 13:20, or 14:20
        // local. Without a travel time they repeat the "99:99" of the durations.
        const tItem items[] = {
            {16, c.leg},
            {kItemArrivalTime, moving ? "13:20" : c.leg},
            {kItemUtcArrival, moving ? "12:20" : c.leg},
            {19, c.route},
            {kItemTotalArrival, moving ? "14:20" : c.route},
            {kItemTotalUtcArrival, moving ? "13:20" : c.route},
        };
        for (const tItem& item : items) {
            SCOPED_TRACE(item.id);
            // The value and its validity come from the computation, so computing and formatting
            // are tested as a chain. "99:99" counts as a valid reading here, not as a stale one.
            const tDataItemValue v = ComputeDataItemValue(item.id, 0);
            const tResult r = Format(Units(), item.id, v.value, v.valid != 0);
            EXPECT_FALSE(r.invalid);
            EXPECT_EQ(r.value, item.text);
        }
    }
}

TEST_F(DataItemTexts, ClockAndDurationTextsAgreeWithDatetime)
{
    // The values sit on both sides of the places where the text changes: the minute, the hour,
    // noon for the 12-hour clock, midnight, and 100 hours at 360000 s. The last is 400 days plus
    // 23:59, to show that whole days drop out of a clock time.
    const int64_t seconds[] = {0, 59, 60, 3599, 3600, 43199, 43200, 46800, 86399, 90061, 359999, 360000,
                               86400LL * 400 + 3600 * 23 + 60 * 59};
    std::vector<std::string> lines;
    std::vector<std::string> got;
    for (int32_t twelve : {0, 1}) {
        tDataItemUnits units = Units();
        units.dateTime.timeFormat = twelve;
        for (int64_t s : seconds) {
            lines.push_back("clock " + std::to_string(s) + " " + std::to_string(twelve));
            // The bar closes an empty unit, to match the oracle's answers; the item's real unit is
            // not compared here.
            got.push_back(Format(units, kItemLocalTime, static_cast<double>(s), true).value + "|");
            // UTC time is always on the 24-hour clock.
            lines.push_back("clock " + std::to_string(s) + " 0");
            got.push_back(Format(units, kItemUtcTime, static_cast<double>(s), true).value + "|");
        }
    }
    for (int64_t s : seconds) {
        lines.push_back("duration " + std::to_string(s));
        got.push_back(Format(Units(), 26, static_cast<double>(s), true).value + "|");
    }
    const std::vector<std::string> expected = Oracle(lines);
    ASSERT_EQ(expected.size(), lines.size()) << "the oracle did not answer";
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(got[i], expected[i]) << lines[i];
}

TEST_F(DataItemTexts, LabelsCarryInstanceSuffixes)
{
    SetVesselConfiguration(2);  // two engines, one tank
    // The position word depends on the layout as well as the instance: instance 1 is STBD with two
    // engines but "(C)", the centre, with three.
    EXPECT_EQ(Text(DataItemLabelText(41, 1, 0)), "Engine RPM : STBD");
    EXPECT_EQ(Text(DataItemShortLabelText(41, 1, 0)), "RPM (S)");
    // In another language both the name and the position word are translated.
    EXPECT_EQ(Text(DataItemLabelText(41, 0, 4)), "Giri motore : SIN");
    // Two engines have only instances 0 and 1, so instance 2 gets no position.
    EXPECT_EQ(Text(DataItemLabelText(41, 2, 0)), "Engine RPM");
    EXPECT_EQ(Text(DataItemLabelText(55, 1, 0)), "Fuel Level");  // one tank
    SetVesselConfiguration(5);  // three engines, three tanks
    EXPECT_EQ(Text(DataItemShortLabelText(90, 1, 0)), "WECO (C)");
    // With three engines, an instance past the last one still reads STBD for this item, unlike the
    // two-engine case above.
    EXPECT_EQ(Text(DataItemLabelText(64, 7, 0)), "Oil Capacity : STBD");
    // Water temperature takes no position whatever the layout, as it does not belong to an engine
    // or tank.
    EXPECT_EQ(Text(DataItemShortLabelText(38, 1, 0)), "W Temp");
    SetVesselConfiguration(0);
    EXPECT_EQ(Text(DataItemLabelText(41, 1, 0)), "Engine RPM");
    // A configuration number of 9 gives the plain label too, just as layout 0 with its single
    // engine does.
    SetVesselConfiguration(9);
    EXPECT_EQ(Text(DataItemLabelText(41, 1, 0)), "Engine RPM");

    // Temperature sensors are numbered when several are on the bus.
    tN2kDeviceList& bus = BusDeviceList();
    bus.Clear();
    bus.SetReady(true);
    for (int32_t i = 0; i < 3; ++i) {
        tDeviceInfo sensor;
        sensor.source = tDataSourceId{700 + i, static_cast<uint8_t>(30 + i)};
        sensor.productCode = kTemperatureSensorProduct;
        sensor.deviceInstance = static_cast<uint8_t>(i);
        sensor.name = tString("Temp Sensor");
        bus.Update(sensor);
    }
    // The number is the value's instance, and instance 0 goes without one even with three sensors
    // on the bus.
    EXPECT_EQ(Text(DataItemLabelText(84, 2, 0)), "Temperature 2");
    EXPECT_EQ(Text(DataItemLabelText(84, 0, 0)), "Temperature");
    EXPECT_EQ(Text(DeviceLabel(bus.At(1))), "Temp Sensor 1");
    EXPECT_EQ(Text(DeviceLabel(bus.At(1), true)), "Temp Sensor");
    // A copy, so the entry on the bus keeps its instance 2. Instance 255 marks a device that has
    // not been given one.
    tDeviceInfo unconfigured = bus.At(2);
    unconfigured.deviceInstance = 255;
    EXPECT_EQ(Text(DeviceLabel(unconfigured)), "Temp Sensor (Unconfigured)");
    // A value's own text replaces the label.
    tDataItemValue named(84, 2, true, 20.0);
    named.text = tString("Bait well");
    // The flag goes with the text, as SetText sets it in the store; the label is replaced although
    // the short one is asked for, and the value is formatted as usual.
    named.flag = 1;
    tOverlayItemText out;
    bool small = false;
    DataItemValueText(out, Units(), 0, named, true, 1, false, small);
    EXPECT_EQ(Text(out.label.text), "Bait well");
    EXPECT_EQ(Text(out.value.text), "20.0");
}

// Device labels: the fluid of a fluid sender in place of "Fluid", the
// position of engine and tank devices counted by the layout, the instance
// of devices counted on the bus, and the active one of several GPS modules.
TEST_F(DataItemTexts, DeviceLabelsByProductLayoutAndGpsSource)
{
    struct tDevice {
        uint16_t product;
        uint8_t instance;
        const char* name;
        // For a fluid sender this picks the fluid in the label: in the rows below 55 is fuel, 57
        // water, 59 gray water, 61 live well and 63 oil.
        int32_t newest;  // data id of the newest value, -1 for none
        // Marks a name given by the user, which is then shown unchanged, with no fluid or
        // position.
        bool named = false;
    };
    struct tCase {
        const char* what;
        int32_t layout;
        std::vector<tDevice> devices;
        int32_t gpsSource;  // index of the device that is the GPS source, -1 none
        int32_t language;
        std::vector<std::string> labels;
    };
    // Fuel senders are placed by the number of tanks, oil senders and engine interfaces by the
    // number of engines, and water senders by their instance if several senders are on the bus.
    // With two tanks, instance 2 has no position and reads "Unconfigured", while 255 reads
    // "(Unconfigured)" in brackets.
    const tCase cases[] = {
        {"two water senders: the fluid and the instance", 0,
         {{1781, 0, "Fluid Level", 57}, {1781, 1, "Fluid Level", 58}}, -1, 0,
         {"Water Level 0", "Water Level 1"}},
        {"one sender: the fluid only", 0, {{1781, 0, "Fluid Level", 59}}, -1, 0, {"Gray Water Level"}},
        {"fuel senders of two tanks: positions", 3,
         {{1781, 0, "Fluid Level", 55}, {1781, 1, "Fluid Level", 56}, {1781, 2, "Fluid Level", 55},
          {1781, 255, "Fluid Level", 55}},
         -1, 0, {"Fuel Level PORT", "Fuel Level STBD", "Fuel Level Unconfigured", "Fuel Level (Unconfigured)"}},
        {"a fuel sender of one tank", 2, {{1781, 0, "Fluid Level", 55}, {1781, 1, "Fluid Level", 55}}, -1, 0,
         {"Fuel Level", "Fuel Level"}},
        {"oil senders counted by three engines", 5,
         {{1781, 1, "Fluid Level", 63}, {1781, 2, "Fluid Level", 64}}, -1, 0, {"Oil Level CNTR", "Oil Level STBD"}},
        {"unknown fluid, no value, live well", 0,
         {{1781, 0, "Fluid Level", 68}, {1781, 1, "Fluid Level", -1}, {1781, 2, "Fluid Level", 61}}, -1, 0,
         {"Unknown Level 0", "Unknown Level 1", "Live Well Level 2"}},
        {"engine interfaces by two engines", 2,
         {{4088, 0, "Engine Interface", 41}, {4088, 1, "Engine Interface", 41}}, -1, 0,
         {"Engine Interface PORT", "Engine Interface STBD"}},
        {"one engine: no position", 0, {{4088, 0, "Engine Interface", 41}, {4088, 1, "Engine Interface", 41}}, -1,
         0, {"Engine Interface", "Engine Interface"}},
        {"a flow sensor by three engines", 4, {{5868, 0, "Fuel Flow", 69}}, -1, 0, {"Fuel Flow PORT"}},
        {"a named device keeps its name", 3, {{1781, 0, "Fluid Tank", 55, true}, {1781, 1, "Fluid Level", 55}}, -1,
         0, {"Fluid Tank", "Fuel Level STBD"}},
        {"two GPS modules: instance and the active one", 0,
         {{8591, 0, "GPS Module", -1}, {8591, 1, "GPS Module", -1}}, 1, 0, {"GPS Module 0", "GPS Module 1 (Active)"}},
        {"one GPS module: no mark", 0, {{8591, 0, "GPS Module", -1}}, 0, 0, {"GPS Module"}},
        {"another product: the name alone", 0, {{3919, 0, "Speed Sensor", 85}, {3919, 1, "Speed Sensor", 85}}, -1,
         0, {"Speed Sensor", "Speed Sensor"}},
        {"in German", 3, {{1781, 0, "Fluid Level", 57}, {1781, 1, "Fluid Level", 55}, {8591, 0, "GPS", -1},
                          {8591, 1, "GPS", -1}},
         2, 2, {"Wasser Level 0", "Kraftstoff Level STB", "GPS 0 (Aktiv)", "GPS 1"}},
    };
    tN2kDeviceList& bus = BusDeviceList();
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Labels depend on how many devices of a product are present, so devices left from the
        // previous row would change the result.
        bus.Clear();
        bus.SetReady(true);
        SetVesselConfiguration(c.layout);
        std::vector<tDeviceInfo> devices;
        for (size_t i = 0; i < c.devices.size(); ++i) {
            const tDevice& d = c.devices[i];
            tDeviceInfo entry;
            // Each device needs its own source, since the list and the GPS choice both tell
            // devices apart by it.
            entry.source = tDataSourceId{static_cast<int32_t>(900 + i), static_cast<uint8_t>(60 + i)};
            entry.productCode = d.product;
            entry.deviceInstance = d.instance;
            entry.name = tString(d.name);
            entry.flags[1] = d.named ? 1 : 0;
            // An older value of another fluid first: the newest counts.
            if (d.newest >= 0) {
                // Item 65 is there to be passed over: a label that took the first value instead of
                // the newest would name the wrong fluid.
                ASSERT_TRUE(entry.values.Append(tDataItemValue(65, 0, true, 1.0)));
                ASSERT_TRUE(entry.values.Append(tDataItemValue(d.newest, d.instance, true, 1.0)));
            }
            bus.Update(entry);
            devices.push_back(entry);
        }
        // Set for every row, also to the empty source, so that an active module from an earlier
        // row does not linger.
        tGpsClient().SetSourceDevice(c.gpsSource >= 0 ? devices[static_cast<size_t>(c.gpsSource)].source
                                                      : tDataSourceId{});
        std::vector<std::string> labels;
        {
            tMutexGuard lock(DataItemMutex());
            // Labels are taken only after all devices are on the bus, because the first one's
            // number depends on those added later. The mutex is held here but not in the calls of
            // the previous test, so DeviceLabel has to work both ways.
            for (const tDeviceInfo& d : devices) labels.push_back(Text(DeviceLabel(d, false, c.language)));
        }
        EXPECT_EQ(labels, c.labels);
        // Plain labels are the names alone.
        EXPECT_EQ(Text(DeviceLabel(devices[0], true, c.language)), c.devices[0].name);
    }
    // TearDown does not touch the GPS client, so the test clears its choice itself.
    tGpsClient().SetSourceDevice(tDataSourceId{});
}

TEST_F(DataItemTexts, PositionTextInTwoLines)
{
    tDataItemRef ref;
    // Source 0, 0 is the unit itself, so the position comes from the fix fed in below and not from
    // a device on the bus.
    ref.source = tDataSourceId{0, 0};
    ref.dataId = kItemLatitude;
    BusDeviceList().SetReady(true);  // the models that read their own position from the bus
    tPositionFormatContext context;
    // Used when the last argument is kFormatOfContext; any other format given there, such as
    // kFormatUtm below, overrides it for that call.
    context.format = kFormatDegreesMinutes;
    tString line1;
    tString line2;
    tOverlayItemText out;
    // No fix: cleared and not shown, unless invalid values are shown.
    DataItemPositionText(ref, out, context, line1, line2, false, kFormatOfContext);
    EXPECT_EQ(out.shown, 0);
    EXPECT_EQ(out.invalid, 1);
    EXPECT_TRUE(line1.IsEmpty());
    // Asking for invalid values makes the item shown but leaves it marked invalid, so the caller
    // can still tell that there is no fix.
    DataItemPositionText(ref, out, context, line1, line2, true, kFormatOfContext);
    EXPECT_EQ(out.shown, 1);
    EXPECT_EQ(out.invalid, 1);

    tGpsFixRecord fix;
    fix.valid = 1;
    // In radians, with west negative.
    fix.position = tLatLon{0.7853981633974483, -1.2217304763960306};  // 45 N, 70 W
    FeedGpsFix(fix);
    DataItemPositionText(ref, out, context, line1, line2, false, kFormatOfContext);
    EXPECT_EQ(out.shown, 1);
    EXPECT_EQ(out.invalid, 0);
    tString expected1;
    tString expected2;
    tString expected3;
    bool north = false;
    // The expected parts come from FormatPosition itself, so this test checks which part lands on
    // which line and not how the coordinates are written.
    FormatPosition(context, fix.position, expected1, expected2, expected3, north, ' ', kFormatOfContext);
    EXPECT_EQ(Text(line1), Text(expected1));
    EXPECT_EQ(Text(line2), Text(expected2));

    // A format with a third part (UTM zone) puts it under the second part.
    DataItemPositionText(ref, out, context, line1, line2, false, kFormatUtm);
    FormatPosition(context, fix.position, expected1, expected2, expected3, north, ' ', kFormatUtm);
    // An empty third part would leave nothing to place on the second line, and the check of its
    // position below would prove nothing.
    ASSERT_FALSE(expected3.IsEmpty());
    EXPECT_EQ(Text(line1), Text(expected1) + " " + Text(expected2));
    // The padding is the length of the first part plus the one space after it, so the third part
    // starts exactly under the second: after a first part of 8 characters it is 9 spaces.
    EXPECT_EQ(Text(line2), std::string(static_cast<size_t>(expected1.Length() + 1), ' ') + Text(expected3));
}
