// The Czech letters with caron or ring live on page 1 at their ISO 8859-2
// codes: they pair capital with small.
#include <gtest/gtest.h>

#include "foundation/collation.h"

namespace {

struct tCzechLetter {
    const char* name;
    uint8_t capital;
    uint8_t small;
};

const tCzechLetter kCzech[] = {
    {"C caron", 0xC8, 0xE8}, {"D caron", 0xCF, 0xEF}, {"E caron", 0xCC, 0xEC},
    {"N caron", 0xD2, 0xF2}, {"R caron", 0xD8, 0xF8}, {"S caron", 0xA9, 0xB9},
    {"T caron", 0xAB, 0xBB}, {"U ring", 0xD9, 0xF9},  {"Z caron", 0xAE, 0xBE},
};

tWideChar Page1(uint8_t code) { return tWideChar{1, code}; }

TEST(CzechLetters, PairCapitalAndSmall)
{
    for (const tCzechLetter& l : kCzech) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(ToUpperChar(Page1(l.small)).code, l.capital);
        EXPECT_EQ(ToLowerChar(Page1(l.capital)).code, l.small);
        EXPECT_EQ(ToUpperChar(Page1(l.capital)).code, l.capital);
        EXPECT_EQ(ToUpperChar(Page1(l.small)).page, 1);
    }
}

}  // namespace
