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

// A word that follows a count ("2 Legs") in each of the plural forms a
// language slot has: one, the form of counts ending in 2 to 4 (Russian and
// Czech) and every other count. The English texts of few and many are the
// English plural; few carries the context "count 2 to 4", and one the
// context "count 1" where its English is the plural's too, so that the
// catalogue keeps an entry of each form (the contexts are written out in
// each table, where the catalogue generator reads them).
struct tCountedNoun {
    tLanguageText one;
    tLanguageText few;
    tLanguageText many;
};

enum ePluralForm : int32_t { kPluralOne = 0, kPluralFew = 1, kPluralMany = 2 };
// The plural form a count takes in a language slot (outside 0..10 as
// English): English and the Germanic and Romance slots use one for 1 only
// (French for 0 and 1) and many else; Russian uses one for 1, 21, 31, ...
// (not 11), few for 2-4, 22-24, ... (not 12-14) and many else; Czech one for
// 1, few for 2 to 4 and many else.
[[nodiscard]] int32_t PluralForm(int64_t count, int32_t language);
// The noun's text for a count in a language slot (SlotText of its form).
[[nodiscard]] const char* CountedNounText(const tCountedNoun& noun, int64_t count, int32_t language);

// The catalogue's text of slot 1..10 for an English text (in its context,
// null for none); null when the catalogue has no text for it.
[[nodiscard]] const char* CatalogueText(const char* english, const char* context, int32_t language);

// The text a table shows in a language slot: the table's own text of that
// slot when it has one, else the catalogue's, else the English text. A slot
// outside 0..10 reads as English. Never null.
[[nodiscard]] const char* SlotText(const tLanguageText& table, int32_t language);
