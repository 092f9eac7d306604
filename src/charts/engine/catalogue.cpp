/*
 * Answers questions about S-57 object classes and attributes from constant tables. Object classes
 * are indexed directly by code, while attributes are found by a search on which the other
 * attribute lookups build. Names and definitions are not kept in the entries: their text numbers
 * are worked out from the code or the entry and then read through a bounds-checked lookup. Nothing
 * here keeps state, so the calls need no order; the control functions at the end pass their
 * requests to a hook that does nothing.
 */
#include "charts/engine/catalogue.h"

#include <cstring>

namespace {

constexpr int32_t kAttributeListLength = 64;

const wkObjectEntry* Object(int32_t code)
{
    return code >= 0 && code < kWkObjectCount ? &kWkObjectCatalogue[code] : nullptr;
}

// A class in use: its texts lie in the table (an unused code's slots are
// another class's).
bool InUse(const wkObjectEntry* entry)
{
    return entry != nullptr && std::strcmp(entry->acronym, "undef ") != 0;
}

// First text of a class: code 0..199 at 1244 + 2 code, the extensions from
// 200 right behind the S-57 classes.
int32_t ObjectTextBase(int32_t code)
{
    // A class takes two texts, name then definition, so code 41 has them at 1326 and 1327. Code
    // 200 starts at 1564, which the first formula would also give for code 160, so callers must
    // rule out unused codes first.
    return code < 200 ? 1244 + 2 * code : 1164 + 2 * code;
}

}  // namespace

const char* EngineText(int32_t n)
{
    if (n < 0 || n >= kWkEngineTextCount) return nullptr;
    return kWkEngineTexts[n];
}

const wkObjectEntry* ObjectCatalogueEntry(int32_t code)
{
    return Object(code);
}

const char* ObjectClassName(int32_t code)
{
    if (!InUse(Object(code))) return nullptr;
    return EngineText(ObjectTextBase(code));
}

const char* ObjectClassDefinition(int32_t code)
{
    if (!InUse(Object(code))) return nullptr;
    return EngineText(ObjectTextBase(code) + 1);
}

const wkAttributeEntry* AttributeCatalogueEntry(int32_t code)
{
    // Entries 1 to 202 carry their own code; entry 0 is never matched.
    for (int32_t i = 1; i < kWkAttributeCount; ++i) {
        // Both tests must hold: an entry with a matching code but an empty acronym counts as
        // unknown.
        if (kWkAttributeCatalogue[i].code == code && kWkAttributeCatalogue[i].acronym[0] != '\0') {
            return &kWkAttributeCatalogue[i];
        }
    }
    return nullptr;
}

int32_t AttributeIndex(int32_t code)
{
    const wkAttributeEntry* entry = AttributeCatalogueEntry(code);
    if (entry == nullptr) return -1;
    return static_cast<int32_t>(entry - kWkAttributeCatalogue);
}

void AttributeFormat(int32_t code, int16_t* scale, uint8_t* digits)
{
    const wkAttributeEntry* entry = AttributeCatalogueEntry(code);
    if (entry == nullptr) return;
    if (scale != nullptr) *scale = entry->value;
    if (digits != nullptr) {
        digits[0] = entry->format[0];
        digits[1] = entry->format[1];
    }
}

int32_t AttributeScaleAndUnit(int32_t code, int16_t* scale, uint8_t* unit)
{
    const wkAttributeEntry* entry = AttributeCatalogueEntry(code);
    if (entry == nullptr) return -1;
    AttributeFormat(code, scale, nullptr);
    if (unit != nullptr) *unit = entry->unit;
    return 0;
}

const char* AttributeValueName(int32_t code, int32_t value)
{
    const wkAttributeEntry* entry = AttributeCatalogueEntry(code);
    if (entry == nullptr || (entry->type != 'E' && entry->type != 'L') || entry->value <= 0) return nullptr;
    if (value <= 0) return nullptr;
    if (value == 254) return EngineText(1);
    if (value == 255) return EngineText(2);
    // A value past the attribute's own names would read the next one's.
    const int32_t index = entry->value + value - 1;
    const wkAttributeEntry* next = nullptr;
    // The next E or L entry with a positive base marks where this attribute's names end, which
    // relies on bases rising in catalogue order. With bases 100 and 105, value 5 gives index 104
    // and is named, while value 6 gives 105 and gets null.
    for (int32_t i = AttributeIndex(code) + 1; i < kWkAttributeCount && next == nullptr; ++i) {
        const wkAttributeEntry& e = kWkAttributeCatalogue[i];
        if ((e.type == 'E' || e.type == 'L') && e.value > 0) next = &e;
    }
    if (next != nullptr && index >= next->value) return nullptr;
    // The last enumerated attribute has no successor to bound it, so the object class texts, which
    // start at 1244, are the limit.
    if (index >= ObjectTextBase(0)) return nullptr;
    return EngineText(index);
}

int32_t AttributeType(int32_t code)
{
    const wkAttributeEntry* entry = AttributeCatalogueEntry(code);
    return entry == nullptr ? 0 : static_cast<uint8_t>(entry->type);
}

int32_t ObjectAttributePosition(int32_t objectCode, int32_t attributeCode)
{
    const wkObjectEntry* entry = Object(objectCode);
    if (entry == nullptr) return -1;
    // A full list of 64 codes has no closing 0, so the length bound is needed as well. Attribute
    // code 0 is never found, since the loop stops at it.
    for (int32_t i = 0; i < kAttributeListLength && entry->attributes[i] != 0; ++i) {
        if (entry->attributes[i] == attributeCode) return i;
    }
    return -1;
}

int32_t ObjectAttributeAt(int32_t objectCode, int32_t position)
{
    const wkObjectEntry* entry = Object(objectCode);
    if (entry == nullptr || position < 0 || position >= kAttributeListLength) return 0;
    return entry->attributes[position];
}

wkResult EngineControl(void* /*context*/, int32_t /*request*/, const void* /*input*/, void* /*output*/)
{
    return kWkSuccess;
}

namespace {
constexpr int32_t kControlPairRequest = 27;
}

wkResult SetControlPair(void* context, int32_t a, int32_t b)
{
    const int32_t pair[2] = {a, b};
    EngineControl(context, kControlPairRequest, pair, nullptr);
    return kWkSuccess;
}

wkResult SetControlDefault(void* context)
{
    const int32_t pair[2] = {0, 0};
    EngineControl(context, kControlPairRequest, pair, nullptr);
    return kWkSuccess;
}

int32_t IsControlPair(void* context, int32_t a, int32_t b)
{
    const int32_t pair[2] = {a, b};
    // Starts at 0 because the hook leaves the output untouched, which makes the answer 0.
    int32_t answer = 0;
    EngineControl(context, kControlPairRequest, pair, &answer);
    return answer != 0 ? 1 : 0;
}
