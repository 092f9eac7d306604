// The rules and conversions of the set-up pages that a user reads or that
// the store keeps: the daylight-saving sentences, the country rows, the
// transparency percent and the language rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "position/geodesy/datums.h"
#include "position/gps/gps_time.h"
#include "support/oracle.h"
#include "system/setup/position_setup_pages.h"

namespace {

// Checks the set-up pages' static conversion functions without opening a page: rules become
// sentences, rows become codes, stored values become percents, and positions become grid lines.
// Most expectations are fixed texts or numbers, while the grid previews are turned back into
// metres and compared with what the cs2cs program computes for the same point. Narrow turns the
// pages' strings into std::string for these comparisons, and a null conversion result becomes an
// empty string. The tests share only constant tables, so they can run in any order.
std::string Narrow(const tString& text)
{
    int32_t count = 0;
    const tSharedRef<char> bytes = text.ToText(&count);
    return bytes ? std::string(bytes.Get(), static_cast<size_t>(count)) : std::string();
}

// Returns a reference into the constant table, so it stays valid after the call. The names are
// compared as std::string because == on two char pointers would compare addresses. An unknown name
// records a failure and falls back to the first row, since a function that returns a value cannot
// use the fatal assertions.
const tDstRule& RegionRule(const char* name)
{
    for (const tDaylightSavingRegion& region : kDaylightSavingRegions) {
        if (std::string(region.name) == name) return region.rule;
    }
    ADD_FAILURE() << "no region " << name;
    return kDaylightSavingRegions[0].rule;
}

// A rule whose beginning falls on or after day, or on the date day when
// type is 6.
// The first Sunday on or after 1 April to the last Sunday from 1 October,
// at 2.
constexpr tDstRule kAprilToOctober = {0, 0, 1, 4, 5, 0, 1, 10, 2};

// Works on a copy and changes just the two start fields, so month, hour and the ending stay those
// of kAprilToOctober.
tDstRule RuleOn(int32_t type, int16_t day)
{
    tDstRule rule = kAprilToOctober;
    rule.startOccurrence = type;
    rule.startDay = day;
    return rule;
}

}  // namespace

// The wording follows the stored form of a rule, not the date it leads to. The second Sunday of a
// month and the first Sunday on or after the 8th both fall on the 8th to the 14th, yet the United
// States and Falklands rows must read differently. Midnight reads as 0 AM.
TEST(DaylightSavingSentences, TableRowsReadAsWritten)
{
    struct tCase {
        const char* region;
        bool ending;
        const char* sentence;
    } const cases[] = {
        // The table carries the rule in force since 2007 for this row.
        {"United States", false, "The second Sunday in March at 2 AM"},
        {"United States", true, "The first Sunday in November at 2 AM"},
        {"Falklands", false, "The first Sunday in September on or after the 8th at 2 AM"},
        {"Chile", false, "The second Saturday in October at 0 AM"},
        {"Chile", true, "The second Saturday in March at 0 AM"},
        {"Palestine", false, "The first Friday in April on or after the 15th at 2 AM"},
    };
    // One rule gives both sentences; the flag picks the beginning (false) or the ending (true). A
    // start day of 1 adds no "on or after" words.
    EXPECT_EQ(Narrow(tDaylightSavingPage::RuleSentence(kAprilToOctober, false, 0)), "The first Sunday in April at 2 AM");
    EXPECT_EQ(Narrow(tDaylightSavingPage::RuleSentence(kAprilToOctober, true, 0)), "The last Sunday in October at 2 AM");
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.region);
        EXPECT_EQ(Narrow(tDaylightSavingPage::RuleSentence(RegionRule(c.region), c.ending, 0)), c.sentence);
    }
}

TEST(DaylightSavingSentences, DaysTakeTheirOrdinalEnding)
{
    // The ending is not decided by the last digit alone: 11, 12 and 13 take "th", while 21, 22 and
    // 23 take "st", "nd" and "rd". Day 1 drops its clause for type 0 but is printed for type 6.
    // The day is not checked against the month, so April 31st is written as given.
    struct tCase {
        int32_t type;
        int16_t day;
        const char* sentence;
    } const cases[] = {
        {0, 1, "The first Sunday in April at 2 AM"},
        {0, 2, "The first Sunday in April on or after the 2nd at 2 AM"},
        {0, 3, "The first Sunday in April on or after the 3rd at 2 AM"},
        {0, 11, "The first Sunday in April on or after the 11th at 2 AM"},
        {0, 12, "The first Sunday in April on or after the 12th at 2 AM"},
        {0, 13, "The first Sunday in April on or after the 13th at 2 AM"},
        {0, 21, "The first Sunday in April on or after the 21st at 2 AM"},
        {0, 22, "The first Sunday in April on or after the 22nd at 2 AM"},
        {0, 23, "The first Sunday in April on or after the 23rd at 2 AM"},
        {0, 30, "The first Sunday in April on or after the 30th at 2 AM"},
        {6, 1, "April 1st at 2 AM"},
        {6, 11, "April 11th at 2 AM"},
        {6, 31, "April 31st at 2 AM"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(Narrow(tDaylightSavingPage::RuleSentence(RuleOn(c.type, c.day), false, 0)), c.sentence);
    }
}

// Rows are not in code order: codes 26 and 27 come first, and the later rows sampled here stand
// two above their code, as row 13 does for code 11. Both directions are checked so that a choice
// saved from a row selects that row again.
TEST(DaylightSavingCountries, RowsAndCodesMapBothWays)
{
    struct tCase {
        int32_t row;
        int32_t code;
    } const cases[] = {{0, 26}, {1, 27}, {2, 0}, {13, 11}, {26, 24}};
    for (const tCase& c : cases) {
        EXPECT_EQ(tDaylightSavingPage::CodeOfRow(c.row), c.code);
        EXPECT_EQ(tDaylightSavingPage::RowOfCode(c.code), c.row);
    }
}

TEST(TransparencyPercent, StoredValueAndSliderAgree)
{
    EXPECT_EQ(tTransparencyPage::PercentOf(64), 100);
    EXPECT_EQ(tTransparencyPage::PercentOf(10), 16);
    EXPECT_EQ(tTransparencyPage::PercentOf(0), 0);
    EXPECT_EQ(tTransparencyPage::TransparencyOf(50), 32);
    EXPECT_EQ(tTransparencyPage::TransparencyOf(100), 64);
    EXPECT_EQ(tTransparencyPage::TransparencyOf(16), 10);
}

// Language 8 has no row, so the ones after it move up by one: 9 is on row 8 and 10 on row 9. The
// loop then proves that the row table and the lookup are inverse over all rows; a language listed
// twice would fail there.
TEST(LanguageRows, LanguageEightIsNeverListed)
{
    EXPECT_EQ(tLanguagePage::RowOfLanguage(8), -1);
    EXPECT_EQ(tLanguagePage::RowOfLanguage(7), 7);
    EXPECT_EQ(tLanguagePage::RowOfLanguage(9), 8);
    EXPECT_EQ(tLanguagePage::RowOfLanguage(10), 9);
    for (int32_t row = 0; row < tLanguagePage::kRows; ++row) {
        EXPECT_EQ(tLanguagePage::RowOfLanguage(tLanguagePage::kLanguageOfRow[row]), row);
    }
}

// The result is an index into kDatums, or -1 when the format asks for no datum of its own. The two
// must stay distinct because 0 is a real answer, given for format 10.
TEST(CoordinateGrids, APrimaryGridAsksForItsDatum)
{
    struct tCase {
        int32_t format;
        int32_t datum;
    } const cases[] = {{kFormatBritishGrid, 132}, {kFormatIrishGrid, 81}, {10, 0}, {14, 44},
                       {kFormatDegreesMinutes, -1}, {kFormatUtm, -1}, {kFormatMercatorMetres, -1}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(tCoordinateSystemPage::GridDatum(c.format), c.datum);
    }
}

// Easting and northing in metres of a preview: UTM (zone, easting, northing),
// a lettered grid (the 100 km square, then the digits) or a plain grid.
bool PreviewMetres(int32_t format, const std::string lines[3], double& easting, double& northing)
{
    // atof gives 0 for text without a leading number, so an unreadable line shows up as a position
    // far from the expected one.
    auto number = [](const std::string& text) { return std::atof(text.c_str()); };
    // The first UTM line is the zone, so its metres start one line later than those of format 14.
    if (format == kFormatUtm || format == 14) {
        const int first = format == kFormatUtm ? 1 : 0;
        easting = number(lines[first]);
        northing = number(lines[first + 1]);
        return true;
    }
    // The 100 km square letters (I is not used) as their square's origin.
    auto letter = [](char c) { int l = c - 'A'; return l > 7 ? l - 1 : l; };
    double e100 = 0, n100 = 0;
    // The size is tested before the letters are indexed, and a preview with another number of
    // letters ends in the false branch.
    if (format == kFormatBritishGrid && lines[0].size() == 2) {
        const int l1 = letter(lines[0][0]), l2 = letter(lines[0][1]);
        // The letters run in rows of five from the north-west. The first picks a 500 km square,
        // the second a 100 km square inside it. For SU, S is 17 and U is 19: east is ((17 - 2) %
        // 5) * 5 + 4 = 4, north is (19 - 15) - 3 = 1, an origin of 400000, 100000.
        e100 = ((l1 - 2) % 5) * 5 + (l2 % 5);
        n100 = (19 - (l1 / 5) * 5) - (l2 / 5);
    } else if (format == kFormatIrishGrid && lines[0].size() == 1) {
        const int l = letter(lines[0][0]);
        // A single 5 by 5 block with A at the north-west. O is 13, which gives column 3 and row 4
        // - 2 = 2, an origin of 300000, 200000.
        e100 = l % 5;
        n100 = 4 - l / 5;
    } else {
        return false;
    }
    // The digits are metres inside the square, so they are added to its origin unscaled.
    easting = e100 * 100000 + number(lines[1]);
    northing = n100 * 100000 + number(lines[2]);
    return true;
}

TEST(CoordinatePreviews, GridPositionsAgreeWithCs2cs)
{
    if (!ToolPresent("cs2cs")) ORACLE_MISSING() << "proj-bin needed";
    struct tCase {
        int32_t format;
        double latitude, longitude;  // WGS 84 degrees
        const char* projection;      // cs2cs target without its ellipsoid and shift
    } const cases[] = {
        {kFormatUtm, 36.1495, -95.8430, "+proj=utm +zone=15"},
        {kFormatUtm, -33.86, 151.21, "+proj=utm +zone=56 +south"},
        {kFormatBritishGrid, 51.5, -1.0, "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000"},
        {kFormatBritishGrid, 57.15, -2.1, "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000"},
        {kFormatIrishGrid, 53.35, -6.26, "+proj=tmerc +lat_0=53.5 +lon_0=-8 +k=1.000035 +x_0=200000 +y_0=250000"},
        {14, 46.95, 7.44, "+proj=somerc +lat_0=46.95240556 +lon_0=7.439583333 +k_0=1 +x_0=600000 +y_0=200000"},
        {14, 47.37, 8.54, "+proj=somerc +lat_0=46.95240556 +lon_0=7.439583333 +k_0=1 +x_0=600000 +y_0=200000"},
    };
    // tLatLon takes radians, while cs2cs is given the same point in degrees.
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.format);
        // A grid is shown on its own datum (the page sets it with the grid).
        tCoordinateSettings settings;
        const int32_t datum = tCoordinateSystemPage::GridDatum(c.format);
        // UTM asks for no datum and gets -1, which cannot index kDatums below, so entry 0 is used
        // for both the preview and the reference.
        settings.datum = datum >= 0 ? datum : 0;
        tString lines[3];
        tCoordinateSystemPage::PreviewLines(tCoordinateSystemPage::ListContext(settings, c.format, 0, 0),
                                            tLatLon{c.latitude * kRad, c.longitude * kRad}, lines);
        const std::string text[3] = {Narrow(lines[0]), Narrow(lines[1]), Narrow(lines[2])};
        double easting = 0, northing = 0;
        ASSERT_TRUE(PreviewMetres(c.format, text, easting, northing)) << text[0] << "|" << text[1] << "|" << text[2];
        const tDatum& d = kDatums[settings.datum];
        const tEllipsoid& e = kEllipsoids[d.ellipsoid];
        char target[320];
        // The ellipsoid and the three-part shift to WGS 84 are taken from the entry the preview
        // was set to. With figures from another datum the two results would differ by the shift
        // between the datums.
        std::snprintf(target, sizeof target, "%s +a=%.4f +rf=%.9f +towgs84=%d,%d,%d", c.projection, e.semiMajorAxis,
                      e.inverseFlattening, d.dX, d.dY, d.dZ);
        char point[64];
        // A longlat source expects longitude before latitude. Eight decimals of a degree are about
        // a millimetre, far below the tolerance.
        std::snprintf(point, sizeof point, "%.8f %.8f\n", c.longitude, c.latitude);
        const std::string out =
            RunWithInput(std::string("cs2cs -f %.3f +proj=longlat +datum=WGS84 +to ") + target, point);
        double x = 0, y = 0;
        // Just the first two numbers, easting and northing, are needed; anything after them is
        // ignored. Output that does not start with two numbers stops the test and is printed.
        ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf", &x, &y), 2) << out;
        // Ten metres leaves room for rounding and small differences in method, but a wrong square
        // letter is out by at least 100000 metres and cannot pass.
        EXPECT_NEAR(easting, x, 10.0) << text[1] << " " << out;
        EXPECT_NEAR(northing, y, 10.0) << text[2] << " " << out;
    }
}
