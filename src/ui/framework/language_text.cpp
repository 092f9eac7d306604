#include "ui/framework/language_text.h"

const char* LanguageTextRaw(const tLanguageText* table, int32_t language)
{
    if (table == nullptr) return "";
    const char* english = table->text[0] != nullptr ? table->text[0] : "";
    if (language < 0 || language >= kLanguageTextSlots) return english;
    const char* own = table->text[language];
    return own != nullptr && own[0] != '\0' ? own : english;
}

tString LanguageText(const tLanguageText* table, int32_t language)
{
    return tString(LanguageTextRaw(table, language));
}
