// The character sets that entry fields turn their characters through.
//
// Sixteen sets for each of the eleven UI language slots (176 in all), built
// once on first use and kept until exit. Set s of language l is entry
// l x 16 + s. Alphabets hold lower-case letters: callers map a character to
// lower case before looking it up in set 2.
#pragma once

#include <cstdint>

#include "foundation/string.h"

inline constexpr int32_t kCharacterSetLanguages = 11;
inline constexpr int32_t kCharacterSetsPerLanguage = 16;
inline constexpr int32_t kCharacterSetCount = kCharacterSetLanguages * kCharacterSetsPerLanguage;

// Set numbers within a language.
enum eCharacterSet : int32_t {
    kSetDigits = 0,
    kSetBlankOrDigit = 1,
    kSetAlphabet = 2,
    kSetAmPm = 3,
    kSetNorthSouth = 4,
    kSetWestEast = 5,
    kSetTwoLetters = 6,
    kSetGridLetters = 7,
    kSetBandLetters = 8,
    kSetColumnLetters = 9,
    kSetRowLetters = 10,
    kSetUpDown = 11,
    kSetRightLeft = 12,
    kSetSign = 13,
    kSetDigits2 = 14,
    kSetBlankOrStar = 15,
    // Not a set: a run of fixed text the cursor skips.
    kSetFixedText = 17,
};

// Font page of the nine Czech letters with a caron or ring. A font has two
// pages and page 0 is ISO 8859-1, so they sit on page 1 (beside the Cyrillic
// letters) on their ISO 8859-2 codes.
inline constexpr uint8_t kCzechPage = 1;

// The set of the language slot; an empty string for a language or set
// outside the table.
const tString& CharacterSet(int32_t language, int32_t set);

// Index of c in the set (first match), -1 when it is not there or the set
// does not exist.
int32_t CharacterSetIndex(int32_t language, int32_t set, tWideChar c);
