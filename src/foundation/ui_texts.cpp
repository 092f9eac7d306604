/*
 * Picks the text to show for a language slot and, for counted nouns, a count. The plural rule
 * selects one of a noun's three tables; that table's own text is tried first, then the generated
 * catalogue through its hash index, then the English text. Nothing is copied: callers get pointers
 * to the stored texts.
 */
#include "foundation/ui_texts.h"

#include <cstring>

#include "foundation/ui_text_catalogue.h"

namespace {

// FNV-1a over the context, a 0x04 separator and the English text; the
// generator hashes the same bytes.
uint32_t CatalogueHash(const char* english, const char* context)
{
    uint32_t h = 2166136261u;
    auto mix = [&h](const char* s) {
        for (; *s != '\0'; ++s) {
            h ^= static_cast<uint8_t>(*s);
            h *= 16777619u;
        }
    };
    if (context != nullptr) mix(context);
    // Mixed in even without a context, so a null and an empty context hash alike; SameContext
    // tells them apart.
    h ^= 0x04u;
    h *= 16777619u;
    mix(english);
    return h;
}

bool SameContext(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

}  // namespace

const char* CatalogueText(const char* english, const char* context, int32_t language)
{
    if (english == nullptr || language < 1 || language >= kLanguageTextSlots) return nullptr;
    const uint32_t mask = (1u << kUiTextIndexBits) - 1u;
    // Linear probing that wraps by the mask: with 4 index bits, slot 15 is followed by slot 0.
    // Only a match or an empty slot ends the loop, so a full index would make a missing text spin
    // forever.
    for (uint32_t i = CatalogueHash(english, context) & mask;; i = (i + 1u) & mask) {
        const uint16_t slot = kUiTextIndex[i];
        if (slot == kUiTextNoEntry) return nullptr;
        const tUiTextEntry& entry = kUiTextEntries[slot];
        if (std::strcmp(entry.english, english) == 0 && SameContext(entry.context, context)) {
            // The entry's array starts at slot 1, so French (1) is text[0]; the result may be
            // null.
            return entry.text[language - 1];
        }
    }
}

const char* SlotText(const tLanguageText& table, int32_t language)
{
    const char* english = table.text[0] != nullptr ? table.text[0] : "";
    if (language < 1 || language >= kLanguageTextSlots) return english;
    const char* own = table.text[language];
    // An empty text counts as missing, here and for the catalogue's answer below.
    if (own != nullptr && own[0] != '\0') return own;
    const char* translated = CatalogueText(english, table.context, language);
    return translated != nullptr && translated[0] != '\0' ? translated : english;
}

int32_t PluralForm(int64_t count, int32_t language)
{
    constexpr int32_t kFrench = 1;
    constexpr int32_t kRussian = 7;
    constexpr int32_t kCzech = 8;
    const int64_t n = count < 0 ? -count : count;
    switch (language) {
    case kFrench: return n <= 1 ? kPluralOne : kPluralMany;
    case kRussian: {
        const int64_t last = n % 10;
        const int64_t lastTwo = n % 100;
        // 21 gives last 1 and lastTwo 21, so one; 111 gives lastTwo 11 and falls through to many.
        if (last == 1 && lastTwo != 11) return kPluralOne;
        // 22 is few, but 12 has lastTwo 12 and is many.
        if (last >= 2 && last <= 4 && (lastTwo < 10 || lastTwo >= 20)) return kPluralFew;
        return kPluralMany;
    }
    case kCzech: return n == 1 ? kPluralOne : n >= 2 && n <= 4 ? kPluralFew : kPluralMany;
    default: return n == 1 ? kPluralOne : kPluralMany;
    }
}

const char* CountedNounText(const tCountedNoun& noun, int64_t count, int32_t language)
{
    switch (PluralForm(count, language)) {
    case kPluralOne: return SlotText(noun.one, language);
    case kPluralFew: return SlotText(noun.few, language);
    default: return SlotText(noun.many, language);
    }
}
