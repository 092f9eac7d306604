// The Czech letters with caron or ring live on page 1 at their ISO 8859-2
// codes: they pair capital with small and sort just after their base letter.
#include <gtest/gtest.h>

#include "foundation/collation.h"

namespace {

struct tCzechLetter {
    const char* name;
    uint8_t capital;
    uint8_t small;
    char base;  // the Latin letter it sorts after
};

const tCzechLetter kCzech[] = {
    {"C caron", 0xC8, 0xE8, 'C'}, {"D caron", 0xCF, 0xEF, 'D'}, {"E caron", 0xCC, 0xEC, 'E'},
    {"N caron", 0xD2, 0xF2, 'N'}, {"R caron", 0xD8, 0xF8, 'R'}, {"S caron", 0xA9, 0xB9, 'S'},
    {"T caron", 0xAB, 0xBB, 'T'}, {"U ring", 0xD9, 0xF9, 'U'},  {"Z caron", 0xAE, 0xBE, 'Z'},
};

tWideChar Page1(uint8_t code) { return tWideChar{1, code}; }
tWideChar Page0(uint8_t code) { return tWideChar{0, code}; }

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

TEST(CzechLetters, SortJustAfterTheirBaseLetter)
{
    for (const tCzechLetter& l : kCzech) {
        SCOPED_TRACE(l.name);
        const uint16_t base = CollationWeight(Page0(static_cast<uint8_t>(l.base)));
        const uint16_t next = CollationWeight(Page0(static_cast<uint8_t>(l.base + 1)));
        const uint16_t w = CollationWeight(Page1(l.capital));
        EXPECT_EQ(w, CollationWeight(Page1(l.small)));
        EXPECT_GT(w, base);
        EXPECT_LT(w, l.base == 'Z' ? 740 : next);
    }
}

}  // namespace
