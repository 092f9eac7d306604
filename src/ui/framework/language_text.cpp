/*
 * Looks up a table's text by language slot and reads a null table as empty text.
 */
#include "ui/framework/language_text.h"

const char* LanguageTextRaw(const tLanguageText* table, int32_t language)
{
    return table != nullptr ? SlotText(*table, language) : "";
}

tString LanguageText(const tLanguageText* table, int32_t language)
{
    return tString(LanguageTextRaw(table, language));
}
