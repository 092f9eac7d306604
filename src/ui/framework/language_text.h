// Texts in the eleven UI language slots.
//
// Every text a user reads (control labels, titles, messages, layout names)
// is kept as a table of eleven narrow texts with font-page markers, one per
// language slot: 0 English, 1 French, 2 German, 3 Spanish, 4 Italian,
// 5 Danish, 6 Swedish, 7 the Cyrillic page, 8 Czech, 9 Dutch, 10 Finnish.
// The tables are constant data: a slot that has no text of its own yet
// (null or empty) reads as the English text, so a label is never blank or
// garbled while its translation is missing.
#pragma once

#include <cstdint>

#include "foundation/string.h"

inline constexpr int32_t kLanguageTextSlots = 11;

struct tLanguageText {
    const char* text[kLanguageTextSlots];
};

// The text of language slot (outside 0..10: English); empty for a null
// table.
[[nodiscard]] tString LanguageText(const tLanguageText* table, int32_t language);
// The same as narrow text (never null).
[[nodiscard]] const char* LanguageTextRaw(const tLanguageText* table, int32_t language);
