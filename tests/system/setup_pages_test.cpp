// The rules and conversions of the set-up pages that a user reads or that
// the store keeps: the daylight-saving sentences, the country rows, the
// transparency percent and the language rows.
#include <gtest/gtest.h>

#include <string>

#include "position/gps/gps_time.h"
#include "system/setup/position_setup_pages.h"

namespace {

std::string Narrow(const tString& text)
{
    int32_t count = 0;
    const tSharedRef<char> bytes = text.ToText(&count);
    return bytes ? std::string(bytes.Get(), static_cast<size_t>(count)) : std::string();
}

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

tDstRule RuleOn(int32_t type, int16_t day)
{
    tDstRule rule = kAprilToOctober;
    rule.startOccurrence = type;
    rule.startDay = day;
    return rule;
}

}  // namespace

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
    EXPECT_EQ(Narrow(tDaylightSavingPage::RuleSentence(kAprilToOctober, false, 0)), "The first Sunday in April at 2 AM");
    EXPECT_EQ(Narrow(tDaylightSavingPage::RuleSentence(kAprilToOctober, true, 0)), "The last Sunday in October at 2 AM");
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.region);
        EXPECT_EQ(Narrow(tDaylightSavingPage::RuleSentence(RegionRule(c.region), c.ending, 0)), c.sentence);
    }
}

TEST(DaylightSavingSentences, DaysTakeTheirOrdinalEnding)
{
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
