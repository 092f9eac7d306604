// The objects at the cursor of a second-format chart and their detail
// texts: the nearest points (within 9 view pixels on both axes), the nearest
// lines (within 4) and every area holding the cursor, each listed as one
// object line followed by one line per attribute: " [acronym]: value".
// Measured values are shown in the view's depth unit (metres, feet or
// fathoms) when theirs is another of the three; minutes and nautical miles
// keep their own unit.
//
// The list's lines are laid out for display (at most 40 lines of 127
// characters) through the object name collection of chart_attributes.h.
#pragma once

#include <cstdint>

#include "charts/engine/chart_attributes.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_features.h"
#include "charts/engine/chart_picks.h"
#include "charts/engine/chart_texts.h"
#include "charts/engine/wk_result.h"

inline constexpr wkResult kWkDetailNull = 0x00001001u;      // no cursor result record
inline constexpr wkResult kWkDetailEmpty = 0x10040001u;     // nothing listed (or the record is busy)
inline constexpr wkResult kWkDetailFull = 0x10040002u;      // the list holds its 100 entries

inline constexpr int32_t kDetailCapacity = 100;
inline constexpr int32_t kDetailLineBytes = 1024;
inline constexpr int32_t kDetailValueBytes = 64;
inline constexpr int32_t kPointPickPixels = 9;
inline constexpr int32_t kLinePickPixels = 4;

// Entry kinds (low four bits of the kind byte; the high four carry a unit).
enum : uint8_t {
    kDetailObject = 0,
    kDetailValue = 1,
    kDetailNotAvailable = 2,
    kDetailUnknown = 3,
    kDetailSubObject = 4,
    kDetailInteger = 5,
};

// Unit codes of measured values.
enum : uint8_t { kUnitMinutes = 1, kUnitMetres = 2, kUnitFeet = 3, kUnitFathoms = 4, kUnitMiles = 7 };

struct swkDetailEntry {
    uint16_t code = 0;  // object class or attribute code
    uint8_t kind = 0;
    union {
        int32_t integer;
        uint32_t unsignedValue;
        double real;
        char text[kDetailValueBytes];
    } value = {};
};

struct swkDetailList {
    int32_t listMode = 0;       // 1 also lists attributes whose value is reserved
    uint8_t acronymSwitch = 0;  // objects as acronym and definition
    uint8_t displayUnit = kUnitMetres;
    const swkTextContext* texts = nullptr;  // the chart's texts, for text references
    char line[kDetailLineBytes] = {};
    int32_t count = 0;
    int32_t widest = 0;
    swkDetailEntry entries[kDetailCapacity];
};

// What one cursor query keeps: the list, its laid-out lines (their state
// word 2 once laid out) and the searches' working records.
struct swkCursorResult {
    swkDetailList details;
    swkObjectNameList lines;
    swkPickQuery query;
    FCwkFeatureContext feature;
    swkAttributeInfo attribute;
    uint8_t level = 12;
};

// flags: bits 0-1 points (mode 0, 1, or 2 for both), bit 2 lines, bit 3
// areas; the cursor in engine metres.
wkResult ListObjectsAtCursor(wkViewContext* view, swkCursorResult* result, PwkMeter cursor, int32_t flags);

wkResult FormatObjectDetail(wkViewContext* view, swkDetailList* list, const swkAttributeInfo* attribute,
                            wkResult attributeResult, int32_t level);
wkResult AddEnumDetail(swkDetailList* list, int32_t code, int32_t value);
// The entry's line, composed into the list's line buffer.
const char* FormatDetailLine(swkDetailList* list, int32_t entry, wkViewContext* view);
[[nodiscard]] int32_t DetailLineWidth(const char* name, const char* text, int32_t indent);
void ComposeDetailLine(const char* name, const char* text, int32_t indent, char* buffer, int32_t size);
// A measured value in unit `from` shown in unit `to` (metres, feet and
// fathoms convert; other units keep value and unit).
[[nodiscard]] double ConvertDetailUnit(double value, uint8_t from, uint8_t to, uint8_t* shown);
[[nodiscard]] const char* DetailUnitName(uint8_t unit);
