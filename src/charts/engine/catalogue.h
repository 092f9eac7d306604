// The chart engine's object and attribute catalogues: the small codes the
// chart data uses for S-57 object classes and attributes, with their
// acronyms, permitted geometries, attribute lists, value types and texts.
#pragma once

#include <cstdint>

#include "charts/engine/wk_types.h"

// An object class: acronym ("undef " for an unused code), permitted
// geometries, the code again, the default layer class byte and the
// attributes the class may carry (ending at the first 0).
struct wkObjectEntry {
    char acronym[7];
    uint8_t point;
    uint8_t line;
    uint8_t area;
    uint8_t storedCode;
    uint8_t classByte;
    uint16_t attributes[64];
};

// An attribute: acronym, code (its index), value type letter, two format
// bytes for the detail texts, the value-name base (types E and L) or scale
// divisor (numeric types), and the unit code (2 metres, 0 none).
struct wkAttributeEntry {
    char acronym[8];
    uint16_t code;
    char type;
    uint8_t format[2];
    int16_t value;
    uint8_t unit;
};

inline constexpr int32_t kWkObjectCount = 256;
inline constexpr int32_t kWkAttributeCount = 203;

// Object catalogue codes the renderers name.
inline constexpr int32_t kWkObjDEPARE = 41;
inline constexpr int32_t kWkObjDRGARE = 46;
inline constexpr int32_t kWkObjLIGHTS = 71;
inline constexpr int32_t kWkObjSOUNDG = 136;
// Attribute codes the readers name.
inline constexpr int32_t kWkAttBOYSHP = 2;
inline constexpr int32_t kWkAttDRVAL1 = 82;
inline constexpr int32_t kWkAttVALSOU = 143;
inline constexpr int32_t kWkAttUniqid = 191;

// Entry n of the engine text table; null for an empty entry or n outside it.
[[nodiscard]] const char* EngineText(int32_t n);
// The entry of an object class code 0..255; null outside.
[[nodiscard]] const wkObjectEntry* ObjectCatalogueEntry(int32_t code);
[[nodiscard]] const char* ObjectClassName(int32_t code);
[[nodiscard]] const char* ObjectClassDefinition(int32_t code);
// The attribute entry of a code (entries 1 to 202); null when none matches.
[[nodiscard]] const wkAttributeEntry* AttributeCatalogueEntry(int32_t code);
// The index 0..201 of the entry with that code, else -1.
[[nodiscard]] int32_t AttributeIndex(int32_t code);
// Scale and the two format bytes of a known code; the outputs stay as they
// are otherwise.
void AttributeFormat(int32_t code, int16_t* scale, uint8_t* digits);
// Scale and unit code of a known code: 0, else -1 with the outputs unchanged.
int32_t AttributeScaleAndUnit(int32_t code, int16_t* scale, uint8_t* unit);
// The English name of a value of an enumerated or list attribute: none for
// 0, "Data not available" for 254, "Unknown" for 255.
[[nodiscard]] const char* AttributeValueName(int32_t code, int32_t value);
// The type letter in the lowest byte; 0 for an unknown code.
[[nodiscard]] int32_t AttributeType(int32_t code);
// Position 0..63 of an attribute in a class's list, or -1.
[[nodiscard]] int32_t ObjectAttributePosition(int32_t objectCode, int32_t attributeCode);
// The attribute code at a position of a class's list; 0 past the list.
[[nodiscard]] int32_t ObjectAttributeAt(int32_t objectCode, int32_t position);

// The engine's control hook: nothing answers it. A chart context starts
// with the default pair; the object detail texts ask it whether objects are
// named by acronym (the pair kControlObjectAcronyms, 1).
inline constexpr int32_t kControlObjectAcronyms = 1;
wkResult EngineControl(void* context, int32_t request, const void* input, void* output);
wkResult SetControlPair(void* context, int32_t a, int32_t b);
wkResult SetControlDefault(void* context);
[[nodiscard]] int32_t IsControlPair(void* context, int32_t a, int32_t b);

// The generated tables.
extern const wkObjectEntry kWkObjectCatalogue[kWkObjectCount];
extern const wkAttributeEntry kWkAttributeCatalogue[kWkAttributeCount];
extern const char* const kWkEngineTexts[];
extern const int32_t kWkEngineTextCount;
