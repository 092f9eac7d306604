// Texts in the eleven UI language slots and the translation catalogue.
//
// Every text a user reads is kept as a table of eleven narrow texts with
// font-page markers, one per language slot: 0 English, 1 French, 2 German,
// 3 Spanish, 4 Italian, 5 Danish, 6 Swedish, 7 the Cyrillic page, 8 Czech,
// 9 Dutch, 10 Finnish. A table in the code normally holds only its English
// text; the other slots come from the translation catalogue, generated from
// the translators' files (po/<language>.po) by tools/lang/langtool.py into
// ui_text_catalogue.cpp. The catalogue is keyed by the English text and, for
// an English text with two meanings, by the table's context word.
#pragma once

#include <cstdint>

inline constexpr int32_t kLanguageTextSlots = 11;

struct tLanguageText {
    const char* text[kLanguageTextSlots];
    // Tells apart two meanings of one English text in the catalogue (the
    // catalogue entry's context); null for the common case.
    const char* context = nullptr;
};

// The catalogue's text of slot 1..10 for an English text (in its context,
// null for none); null when the catalogue has no text for it.
[[nodiscard]] const char* CatalogueText(const char* english, const char* context, int32_t language);

// The text a table shows in a language slot: the table's own text of that
// slot when it has one, else the catalogue's, else the English text. A slot
// outside 0..10 reads as English. Never null.
[[nodiscard]] const char* SlotText(const tLanguageText& table, int32_t language);
