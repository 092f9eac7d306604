// The rules behind the sonar set-up pages: standard ranges and the range
// choice, the last position record, slider scales, the depth range ladder,
// the chart limits check, the zone alarm steps and the chart logging
// estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sonar/sonar_ranges.h"
#include "foundation/streams.h"
#include "position/gps/last_position.h"
#include "sonar/pages/sonar_setup_logic.h"
#include "sonar/sonar_chart_records.h"
#include "sonar/sonar_log_names.h"
#include "sonar/support/record_store.h"
#include "support/task_harness.h"

namespace {

std::string Text(const tString& s)
{
    return SonarLogText(s);
}

// The expected values follow one rule: 0.4 x range <= bottom <= 0.95 x range. In the fathom row
// 0.95 x 100 = 95 is less than 99, while 0.4 x 150 = 60 and 0.95 x 150 = 142.5 enclose it. A
// bottom of 0 fits no range, so the search ends at the first one, 5.
TEST(SonarRanges, ChooseSonarRangeKeepsTheBottomBetween40And95Percent)
{
    struct tCase {
        float depth, bottom;
        int32_t unit;
        float expected;
    };
    const tCase cases[] = {
        {12, 11, 0, 20},        // starts at 20 and keeps it
        {12, 4.5f, 0, 10},      // 0.4 x 20 is above 4.5, 0.4 x 10 is not
        {50000, 100, 0, 200},   // from the last range down to 200
        {0, 0, 0, 5},           // nothing below the first range
        {3, 2.9f, 2, 5},        // metres: 2 is too shallow for 2.9 (0.95 x 2 = 1.9)
        {100, 99, 1, 150},      // fathoms: 100 too small, one step up
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(ChooseSonarRange(c.depth, c.bottom, c.unit), c.expected) << c.depth << " " << c.bottom;
    }
    TrimSonarRanges();
    EXPECT_EQ(SonarHighestRangeIndex(), 17);
}

TEST(SonarRanges, RangeFits)
{
    EXPECT_TRUE(SonarRangeFits(100, 50));
    EXPECT_TRUE(SonarRangeFits(100, 40));
    EXPECT_TRUE(SonarRangeFits(100, 95));
    EXPECT_FALSE(SonarRangeFits(100, 30));
    EXPECT_FALSE(SonarRangeFits(100, 96));
}

TEST(SonarRecords, LastPositionOutsideTheWorldAndTheCourse)
{
    auto write = [](double lat, double lon, double alt, double course) {
        std::vector<uint8_t> bytes;
        tMemoryStream s;
        s.WriteDouble(lat).WriteDouble(lon).WriteDouble(alt).WriteDouble(course);
        bytes.assign(s.Data(), s.Data() + s.WritePosition());
        Put(kLastPositionGroup, 0, bytes);
    };
    tLastPosition last;
    // Latitude 4.0 is more than pi / 2 radians (about 1.5708), so it lies off the globe. The
    // longitude and altitude given with it are dropped too: the three fallback values are taken as
    // a set.
    write(4.0, 0.1, 50.0, 0.5);
    EXPECT_TRUE(InTask([&] { LoadLastPosition(last); }));
    EXPECT_DOUBLE_EQ(last.position.latitude, 0.63092808884);
    EXPECT_DOUBLE_EQ(last.position.longitude, -1.6727756241);
    EXPECT_DOUBLE_EQ(last.altitude, 700.0);

    write(0.5, -0.25, 12.0, 1.2);
    EXPECT_TRUE(InTask([&] { LoadLastPosition(last); }));
    EXPECT_DOUBLE_EQ(last.position.latitude, 0.5);
    EXPECT_DOUBLE_EQ(last.position.longitude, -0.25);
    EXPECT_DOUBLE_EQ(last.altitude, 12.0);
    EXPECT_EQ(last.course, 0.0);
    // The course is kept in the record all the same.
    const std::vector<uint8_t> stored = Stored(kLastPositionGroup, 0);
    ASSERT_GE(stored.size(), 32u);
    tMemoryStream s;
    for (uint8_t b : stored) s.WriteU8(b);
    double skipped = 0.0, course = 0.0;
    // Three reads into the same variable step over latitude, longitude and altitude to reach the
    // course, which starts at byte 24.
    s.ReadDouble(skipped).ReadDouble(skipped).ReadDouble(skipped).ReadDouble(course);
    EXPECT_DOUBLE_EQ(course, 1.2);
    Put(kLastPositionGroup, 0, {});
}

TEST(SonarLevels, SliderScales)
{
    // 3 of 8 is 37.5%, cut to 37 rather than rounded.
    EXPECT_EQ(SonarChartSpeedPercent(3), 37);
    EXPECT_EQ(SonarChartSpeedPercent(8), 100);
    EXPECT_EQ(SonarHuestripePercent(35), 70);
    const struct {
        int32_t slider;
        float ping;
    } stops[] = {{0, -1.0f}, {25, -0.5f}, {50, 0.0f}, {75, 0.5f}, {100, 1.0f}};
    // Slider and ping speed convert as ping = (slider - 50) / 50, checked in both directions; a
    // ping speed of 0.1 gives 50 + 5 = 55.
    for (const auto& stop : stops) {
        EXPECT_FLOAT_EQ(SonarPingSpeedOfSlider(stop.slider), stop.ping);
        EXPECT_EQ(SonarPingSliderValue(stop.ping), stop.slider);
    }
    EXPECT_EQ(SonarPingSliderValue(0.1f), 55);
    EXPECT_EQ(SonarLevelKind(4), 0);
    EXPECT_EQ(SonarLevelKind(2), 2);
}

std::vector<int32_t> Values(const tSonarLadder& l)
{
    return std::vector<int32_t>(l.value, l.value + l.count);
}

TEST(SonarDepthRange, LadderRows)
{
    tSonarRange range;  // upper 0, stored lower 113.74408: 100 ft shown
    tSonarLadder feet = BuildSonarLadder(range, 0, 0.0f, false);
    EXPECT_EQ(feet.count, 18);
    EXPECT_EQ(feet.value[feet.selected], 100);
    EXPECT_FALSE(feet.clamped);
    tSonarLadder metres = BuildSonarLadder(range, 2, 0.0f, false);
    EXPECT_EQ(metres.value[metres.selected], 30);

    range.lower = SonarStoredLower(0.0f, 70.0f);
    tSonarLadder added = BuildSonarLadder(range, 0, 0.0f, false);
    // 70 is not one of the standard ranges, so it gets a row of its own in sorted place, between
    // 60 and 100, and the count rises from 18 to 19.
    ASSERT_EQ(added.count, 19);
    EXPECT_EQ(added.value[6], 70);
    EXPECT_EQ(added.selected, 6);
    EXPECT_EQ(added.value[5], 60);
    EXPECT_EQ(added.value[7], 100);

    // Automatic range on, depth 25 ft: only ranges that keep 25 ft between
    // 40% and 95% (and the current one) can be chosen.
    tSonarRange automatic;
    tSonarLadder greyed = BuildSonarLadder(automatic, 0, 25.0f, true);
    std::vector<int32_t> enabled;
    for (int32_t i = 0; i < greyed.count; ++i) {
        if (greyed.enabled[i]) enabled.push_back(greyed.value[i]);
    }
    // 25 / 0.95 = 26.3 and 25 / 0.4 = 62.5 bound the ranges that fit, which leaves 30, 40 and 60.
    // 100 is in the list because it is the current range.
    EXPECT_EQ(enabled, (std::vector<int32_t>{30, 40, 60, 100}));
    automatic.autoRange = 0;
    tSonarLadder manual = BuildSonarLadder(automatic, 0, 25.0f, true);
    for (int32_t i = 0; i < manual.count; ++i) EXPECT_TRUE(manual.enabled[i]);

    // A window narrower than the first range is clamped to it and applied.
    tSonarRange narrow;
    narrow.upper = 10.0f;
    narrow.lower = 12.0f;
    tSonarLadder clamped = BuildSonarLadder(narrow, 0, 0.0f, false);
    EXPECT_TRUE(clamped.clamped);
    EXPECT_EQ(clamped.value[clamped.selected], 5);
    // The value is in the unit passed, here metres, while the range is kept in feet: 30 / 0.3048 =
    // 98.4. Applying a ladder value also moves the window up to the surface, so upper goes from 10
    // to 0.
    ApplySonarLadderValue(narrow, 30, 2);
    EXPECT_EQ(narrow.upper, 0.0f);
    EXPECT_NEAR(SonarShownLower(narrow) * 0.3048, 30.0, 1e-3);
    EXPECT_EQ(Values(feet).back(), 10000);
}

TEST(SonarChartLimits, FieldsAndChecks)
{
    int32_t upper = 0, lower = 0;
    tSonarRange range;
    SonarLimitsFields(range, 0, upper, lower);
    EXPECT_EQ(upper, 0);
    EXPECT_EQ(lower, 100);
    // The lower limit of 10050 is capped at 10000, and the upper one moves by the same 50 to 9940,
    // so the window keeps its 60 ft.
    range.upper = 9990.0f;
    range.lower = SonarStoredLower(9990.0f, 10050.0f);
    SonarLimitsFields(range, 0, upper, lower);
    EXPECT_EQ(lower, 10000);
    EXPECT_EQ(upper, 9940);

    struct tCase {
        int32_t upper, lower, unit, result;
    };
    const tCase cases[] = {
        {10, 12, 0, 1},   // less than 5 ft apart
        {10, 15, 0, 0},   // exactly 5 ft
        {0, 1, 1, 0},     // 1 fathom
        {3, 4, 2, 1},     // metres need 2
        {9000, 10001, 0, 2},
    };
    // Result 0 accepts the pair, 1 means too close together and 2 too deep. The least distance is
    // 5 ft, met in whole units: 1 fathom is 6 ft and passes, 1 m is 3.28 ft and does not, so
    // metres need 2.
    for (const tCase& c : cases) EXPECT_EQ(SonarLimitsCheck(c.upper, c.lower, c.unit), c.result) << c.upper;

    float up = 0.0f, low = 0.0f;
    SonarLimitsToRange(0, 100, 0, up, low);
    EXPECT_EQ(up, 0.0f);
    EXPECT_NEAR(low, 113.74408f, 1e-3);
    SonarLimitsToRange(10, 40, 2, up, low);
    EXPECT_NEAR(up, 32.8084f, 1e-3);
    EXPECT_NEAR(SonarRangeToVisible(up, low) * 0.3048f, 40.0f, 1e-3);
}

// The metric and fathom limits are the feet limits cut to whole units: 9000 / 6 = 1500 and 9000 x
// 0.3048 = 2743.2, giving 2743. For the keel, 9 / 6 = 1.5 gives 1 and 9 x 0.3048 = 2.74 gives 2.
TEST(SonarAlarmsPage, DepthAndKeelLimits)
{
    EXPECT_EQ(SonarAlarmDepthLimit(0), 9000);
    EXPECT_EQ(SonarAlarmDepthLimit(1), 1500);
    EXPECT_EQ(SonarAlarmDepthLimit(2), 2743);
    EXPECT_EQ(SonarKeelLimit(0), 9);
    EXPECT_EQ(SonarKeelLimit(1), 1);
    EXPECT_EQ(SonarKeelLimit(2), 2);
}

TEST(SonarZoneAlarm, StepsGrowToTwentyAndStopAtTheBounds)
{
    tSonarRange range;  // window 0..100 ft shown
    tSonarAlarmSettings alarms;
    alarms.zoneUpper = 20.0f;
    alarms.zoneLower = 40.0f;
    tZoneAdjust zone;
    EXPECT_FALSE(zone.Start(range, alarms));
    // The 100 ft window is spread over 422 steps: 20 ft is 84.4, rounded to 84, and 40 ft is
    // 168.8, rounded to 169. Start returns false because the zone already fits.
    EXPECT_EQ(zone.upper, 84);
    EXPECT_EQ(zone.lower, 169);

    // Holding DOWN on the lower limit: 1, 2, 3, ... 20 steps per repeat,
    // then refused at 422, one refusal per press.
    std::vector<int32_t> moves;
    int32_t refusals = 0;
    // From 169 to 422 there are 253 steps. Twenty growing moves cover 210 and two of 20 another
    // 40, so the bound is just 3 steps away after 22 repeats, and the later ones press against it.
    for (int32_t repeat = 0; repeat < 40; ++repeat) {
        const int32_t before = zone.lower;
        if (!zone.Move(false, true, alarms)) ++refusals;
        moves.push_back(zone.lower - before);
    }
    EXPECT_EQ(std::vector<int32_t>(moves.begin(), moves.begin() + 5), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    int32_t largest = 0;
    for (int32_t m : moves) largest = std::max(largest, m);
    EXPECT_EQ(largest, 20);
    EXPECT_EQ(zone.lower, kZoneSteps);
    EXPECT_GT(refusals, 0);
    EXPECT_FLOAT_EQ(alarms.zoneLower, 100.0f);
    zone.Release();
    EXPECT_EQ(zone.step, 1);

    // Never narrower than 10 steps.
    zone.lower = zone.upper + kZoneMinimumSteps;
    // The first argument picks the upper limit, the second one DOWN. With the limits 10 steps
    // apart, upper down and lower up are both refused.
    EXPECT_FALSE(zone.Move(true, true, alarms));
    EXPECT_EQ(zone.lower, zone.upper + kZoneMinimumSteps);
    EXPECT_FALSE(zone.Move(false, false, alarms));
    // UP on the upper limit at 0 is refused.
    zone.upper = 0;
    EXPECT_FALSE(zone.Move(true, false, alarms));
    // The refused move still writes the limits back: zone.upper was set by hand, and the alarm
    // settings follow it to 0.
    EXPECT_EQ(alarms.zoneUpper, 0.0f);
}

TEST(SonarZoneAlarm, ZoneOutsideTheWindowIsPulledIn)
{
    struct tCase {
        float upper, lower;
        int32_t u, l;
    };
    const tCase cases[] = {
        {-20, 300, 0, 422},   // both outside
        {150, 200, 412, 422}, // below the window
        {50, 50, 211, 221},   // no width
    };
    // Start returns true when it had to change the zone, and it writes the result back to the
    // alarms. 50 and 50 both land on step 211 (50 x 4.22), and the lower limit is pushed to 221
    // for the minimum width of 10. Below the window there is no room for that, so the upper limit
    // gives way instead: 412 to 422.
    for (const tCase& c : cases) {
        tSonarRange range;
        tSonarAlarmSettings alarms;
        alarms.zoneUpper = c.upper;
        alarms.zoneLower = c.lower;
        tZoneAdjust zone;
        EXPECT_TRUE(zone.Start(range, alarms));
        EXPECT_EQ(zone.upper, c.u) << c.upper;
        EXPECT_EQ(zone.lower, c.l) << c.upper;
        EXPECT_NEAR(alarms.zoneUpper, c.u * 100.0 / 422, 1e-3);
        EXPECT_NEAR(alarms.zoneLower, c.l * 100.0 / 422, 1e-3);
    }
}

TEST(SonarFeatures, ChartModeRows)
{
    const tSonarChartModes builtIn = SonarChartModeRows(false, false);
    EXPECT_EQ(builtIn.count, 7);
    // Row and palette number differ: row 6 carries palette 7 here, and with both flags set palette
    // 6 sits in row 7. RowOf does the translation.
    EXPECT_EQ(builtIn.palette[6], 7);
    const tSonarChartModes regions = SonarChartModeRows(false, true);
    EXPECT_EQ(regions.count, 8);
    EXPECT_STREQ(regions.name[7], "User Defined Regions");
    EXPECT_EQ(regions.RowOf(8), 7);
    const tSonarChartModes both = SonarChartModeRows(true, true);
    EXPECT_EQ(both.count, 9);
    EXPECT_EQ(both.RowOf(6), 7);
    EXPECT_EQ(both.RowOf(8), 8);
}

TEST(SonarLogging, RateAndTimeRemaining)
{
    // 1970 bytes every 100 ms make 19700 a second at chart speed 8. At speed 0 a ninth is left,
    // 1000 / 9 = 111, and alternating halves that to 55.
    const int64_t rate = SonarLogRate(1970, 8, 100, false, 15000);
    EXPECT_EQ(rate, 15000);  // 19700 capped
    EXPECT_EQ(SonarLogRate(1970, 8, 100, false, 60000), 19700);
    const int64_t seconds = SonarLogSecondsLeft(150ull * 1024 * 1024, rate);
    // 150 x 1024 x 1024 is 157286400 bytes; divided by 15000 and cut that is 10485 s, or 2 x 3600
    // + 54 x 60 + 45.
    EXPECT_EQ(seconds, 10485);
    EXPECT_EQ(Text(FormatSonarLogDuration(seconds)), "2:54:45");
    EXPECT_EQ(SonarLogRate(100, 0, 100, false, 15000), 111);
    EXPECT_EQ(SonarLogRate(100, 0, 100, true, 15000), 55);
    EXPECT_EQ(SonarLogRate(1, 0, 5000, true, 15000), 1);  // at least 1
    EXPECT_EQ(Text(FormatSonarLogDuration(0)), "0:00:00");
    EXPECT_EQ(Text(FormatSonarLogDuration(100 * 3600)), "99:99:99");
    EXPECT_EQ(Text(FormatSonarLogDuration(99 * 3600 + 59 * 60 + 59)), "99:59:59");

    EXPECT_EQ(SonarLogQualityOf(100), 0);
    EXPECT_EQ(SonarLogQualityOf(1970), 10);
    EXPECT_EQ(SonarLogQualityOf(260), 6);
    // 5000 is longer than the 1970 of quality 10, yet it maps to 5 and not to the nearest quality.
    EXPECT_EQ(SonarLogQualityOf(5000), 5);
}

}  // namespace
