// Texts in the eleven UI language slots (the table type and the catalogue
// live in foundation/ui_texts.h): a slot that has no text of its own reads
// as the catalogue's translation of the English text, else as the English
// text, so a label is never blank or garbled while its translation is
// missing.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/ui_texts.h"

// The text of language slot (outside 0..10: English); empty for a null
// table.
[[nodiscard]] tString LanguageText(const tLanguageText* table, int32_t language);
// The same as narrow text (never null).
[[nodiscard]] const char* LanguageTextRaw(const tLanguageText* table, int32_t language);
