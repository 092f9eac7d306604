// The attributes of a second-format feature, read from its attribute blob
// by code or one after the other, decoded by their type letters; and the
// engine's small text helpers: the number formatter of the attribute lines,
// the collection of an object list's names, text copy, append and compare.
//
// Presence words: index i of the class's attribute list is present when
// bit 31 - i of word A (i < 32) or bit 63 - i of word B (i >= 32) is set;
// the blob holds the present values in rising index order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "charts/engine/card_records.h"
#include "charts/engine/chart_features.h"
#include "charts/engine/map_context.h"
#include "charts/engine/wk_result.h"

inline constexpr wkResult kWkNoBlob = 0x10008116u;            // the feature has no attribute blob
inline constexpr wkResult kWkAttributeAbsent = 0x10008117u;   // the feature does not carry the attribute
inline constexpr wkResult kWkNoMoreAttributes = 0x10008118u;
inline constexpr wkResult kWkValueNotAvailable = 0x10008119u;
inline constexpr wkResult kWkValueUnknown = 0x1000811Au;
inline constexpr wkResult kWkAttributeUnreadable = 0x0000811Du;  // code 0 or an unreadable type letter
inline constexpr wkResult kWkAttributeNotCatalogued = 0x0000811Eu;
inline constexpr wkResult kWkAttributeNotMet = 0x0000811Fu;
inline constexpr wkResult kWkAttributeNoCode = 0x00008120u;   // a present index without a code

// Value kinds.
enum : uint8_t {
    kAttrNone = 0,
    kAttrByte = 1,
    kAttrList = 2,
    kAttrInteger16 = 3,
    kAttrReal = 4,
    kAttrInteger = 5,
    kAttrUnsigned = 6,
    kAttrText = 7,
    kAttrWord = 8,
    kAttrBands = 9,
};

inline constexpr int32_t kAttributeTextRoom = 253;
inline constexpr int32_t kAttributeBandRoom = 16;

struct swkBandEntry {
    uint8_t b = 0;
    int32_t p = 0;
    uint8_t x = 0, y = 0;
};

struct swkAttributeInfo {
    uint16_t code = 0;
    uint8_t kind = kAttrNone;
    union {
        uint8_t byte;
        int32_t integer;
        uint32_t unsignedValue;
        double real;
    } value = {};
    union {
        uint8_t text[kAttributeTextRoom];
        swkBandEntry bands[kAttributeBandRoom];
    } data = {};
    uint8_t unit = 0;
};

wkResult GetFeatureAttribute(const CwkMapContext* map, FCwkFeatureContext* feature, swkAttributeInfo* record,
                             int32_t code);
int32_t HasAttribute(const FCwkFeatureContext* feature, int32_t objectClass, int32_t code);
int32_t AttributeCodeIfPresent(const FCwkFeatureContext* feature, int32_t objectClass, int32_t index);
wkResult NextAttribute(const CwkMapContext* map, FCwkFeatureContext* feature, swkAttributeInfo* record,
                       int32_t restart);
int32_t NextPresentAttributeIndex(const FCwkFeatureContext* feature, int32_t objectClass, int32_t start);
// The unit a value of the attribute carries for the feature: the
// catalogue's, except that metres (2) become the feature's own unit code
// when it has one, so that depths and heights carry the chart's unit.
// False for a code the catalogue does not hold.
bool FeatureAttributeUnit(const FCwkFeatureContext* feature, int32_t code, uint8_t* unit);
wkResult DecodeAttributeValue(CwkRecordContext* reader, const FCwkFeatureContext* feature, int32_t objectClass,
                              int32_t code, swkAttributeInfo* record);
// Splits a band entry into level bits 5-6, bits 0-3, bit 4, D (bit 7), S, R,
// X and Y.
wkResult UnpackLevelPlacement(const swkBandEntry* entry, int32_t* level, int32_t* low, int32_t* bit4, int32_t* d,
                              int32_t* s, int32_t* r, int32_t* x, int32_t* y);

// Writes `format` with its one "%<pad><width>.<decimals>f" number into the
// output of `capacity` bytes, rounding half up. Returns the text's length,
// or 0 (and an empty text when there is room for one) when the format is
// not usable, the value infinite, or the text would not fit.
int32_t FormatNumber(char* output, size_t capacity, const char* format, double value);

inline constexpr int32_t kObjectNameSlots = 40;
inline constexpr int32_t kObjectNameBytes = 128;

// Returns the name of entry `index` of an object list.
using tObjectNameEnumerator = const char* (*)(void* user, int32_t index, void* chartContext);

struct swkObjectNameList {
    int32_t state = 0;
    int32_t kept = 0;
    int32_t count = 0;
    tObjectNameEnumerator enumerator = nullptr;
    void* user = nullptr;
    char names[kObjectNameSlots][kObjectNameBytes] = {};
};

wkResult ChartCollectObjectNames(void* chartContext, swkObjectNameList* list, int32_t unused, int32_t kept,
                                 int32_t count, tObjectNameEnumerator enumerator, void* user);

char* CopyText(char* destination, const char* source);
char* AppendText(char* destination, const char* source);
int32_t CompareText(const char* a, const char* b);
int32_t CompareTextNoCase(const char* a, const char* b);
