/*
 * Checks how BearingText turns radians into whole degrees of text and how NumberText fits a number
 * to a width. Text flattens each tString so that it compares with a plain literal. Each angle runs
 * in style 2 and in styles 0 and 1, which share one expected text.
 */
#include "foundation/bearing_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(const tString& s)
{
    int32_t n = 0;
    tSharedRef<char> text = s.ToText(&n);
    return std::string(text.Get(), static_cast<size_t>(n));
}

double Radians(double degrees)
{
    return degrees / 57.29577951308232;
}

TEST(BearingText, StylesAndReduction)
{
    // Style 2 pads to three digits and writes a zero bearing as 360. Rounding comes before
    // reduction: 359.6 becomes 360, then 0. For 1e6, 16960 less 47 turns leaves 40.
    struct Case {
        double degrees;
        const char* style2;
        const char* other;
    };
    // "\xB0" is the degree sign.
    const Case cases[] = {
        {0.0, "360\xB0", "0\xB0"},
        {359.6, "360\xB0", "0\xB0"},   // rounds to 360
        {359.4, "359\xB0", "359\xB0"},
        {-0.5, "359\xB0", "359\xB0"},  // rounds to -1
        {-0.4, "360\xB0", "0\xB0"},
        {800.0, "080\xB0", "80\xB0"},
        {-800.0, "280\xB0", "280\xB0"},
        {5.0, "005\xB0", "5\xB0"},
        {45.5, "046\xB0", "46\xB0"},
        {720.0, "360\xB0", "0\xB0"},
        {-720.0, "360\xB0", "0\xB0"},
        {719.6, "360\xB0", "0\xB0"},
        {-360.0, "360\xB0", "0\xB0"},
        {-90.0, "270\xB0", "270\xB0"},
        {1e6, "040\xB0", "40\xB0"},    // 1000000 kept as a 16-bit value is 16960
    };
    const tString none;
    for (const Case& c : cases) {
        tString out("stale");
        EXPECT_EQ(Text(BearingText(out, Radians(c.degrees), 2, none)), c.style2) << c.degrees;
        EXPECT_EQ(Text(out), c.style2);
        EXPECT_EQ(Text(BearingText(out, Radians(c.degrees), 0, none)), c.other) << c.degrees;
        EXPECT_EQ(Text(BearingText(out, Radians(c.degrees), 1, none)), c.other) << c.degrees;
    }
}

TEST(BearingText, SuffixFollowsTheDegreeSign)
{
    tString out;
    BearingText(out, Radians(12.0), 2, tString("|1|M"));
    EXPECT_EQ(Text(out), "012\xB0|1|M");
    // Three digits, the degree sign and one more: the suffix "|1|M" counts as a single character
    // here, though ToText writes it out in full.
    ASSERT_EQ(out.Length(), 5);
    EXPECT_EQ(*out.CharAt(3), kDegreeSign);
}

TEST(NumberText, PaddedOrCut)
{
    struct Case {
        int32_t value;
        int32_t width;
        char fill;
        const char* expected;
    };
    // Padding goes on the left and cutting drops the right: 12345 at width 3 keeps 123.
    const Case cases[] = {
        {7, 3, '0', "007"},     {12345, 3, '0', "123"}, {5, 2, ' ', " 5"},
        {70000, 6, '0', "004464"},  // taken as a 16-bit value
        {0, 1, '0', "0"},
    };
    for (const Case& c : cases) {
        tString out;
        EXPECT_EQ(Text(NumberText(out, c.value, c.width, c.fill)), c.expected) << c.value;
    }
}

}  // namespace
