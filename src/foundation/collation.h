// Characters of the firmware's text and their sorting order.
//
// A character is two bytes: the font page (0 = Western European, ISO 8859-1
// codes; 1 = the Cyrillic font, whose letters sit on the codes of the Latin
// letters and seven more) and the code within that page. Where a character
// travels as one 16-bit value, the page is the low byte: page + 256 x code.
//
// The collation table gives each of the 512 characters a weight: case is
// ignored, each accented letter sorts just after its base letter, and the
// page-1 letters sort after every page-0 letter.
#pragma once

#include <cstdint>

struct tWideChar {
    uint8_t page;
    uint8_t code;

    // The 16-bit form: page in the low byte, code in the high byte.
    constexpr uint16_t Value() const { return static_cast<uint16_t>(page | (code << 8)); }
    static constexpr tWideChar FromValue(uint16_t value)
    {
        return tWideChar{static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    }

    friend constexpr bool operator==(tWideChar a, tWideChar b) { return a.page == b.page && a.code == b.code; }
};
static_assert(sizeof(tWideChar) == 2);

// A page-0 character.
constexpr tWideChar NarrowChar(char c)
{
    return tWideChar{0, static_cast<uint8_t>(c)};
}

// Weight of the highest-sorting character in use (page 0, code 1), and the
// weight of every character that has no place in the order.
inline constexpr uint16_t kCollationHighest = 32766;
inline constexpr uint16_t kCollationUnplaced = 32767;

// Tables indexed page x 256 + code; pages above 1 are treated as page 0.
extern const uint16_t kCollationWeights[512];
extern const uint8_t kLowerCaseCodes[512];
extern const uint8_t kUpperCaseCodes[512];

uint16_t CollationWeight(tWideChar c);
tWideChar ToLowerChar(tWideChar c);
tWideChar ToUpperChar(tWideChar c);

// True for a character whose lower and upper forms differ.
bool CharHasCase(tWideChar c);

// Compares n characters of two blocks by collation weight: -1, 0 or 1 at the
// first differing weight.
int CompareChars(const tWideChar* a, const tWideChar* b, int32_t n);

// The character of the smallest weight above that of c (the largest below,
// for Prev); the first such character in table order when several share that
// weight. Used to step a spelled name through the characters in sorting
// order. A character with no neighbour in that direction is returned as is.
tWideChar NextCharInCollation(tWideChar c);
tWideChar PrevCharInCollation(tWideChar c);

// The unit's own character for a Unicode code point: U+0000 to U+00FF on
// page 0 (ISO 8859-1), the Czech letters with caron or ring on page 1 at
// their ISO 8859-2 codes, and the Cyrillic letters А to я, Ё and ё on page 1
// on the codes of the Cyrillic font. False for a code point the unit cannot
// show.
bool UnitCharOfCodePoint(uint32_t code, tWideChar* out);

// The Unicode code point of a unit character, the reverse of
// UnitCharOfCodePoint. A page-1 code that holds no Cyrillic or Czech letter
// stands for the same character as on page 0.
uint32_t CodePointOfUnitChar(tWideChar c);
