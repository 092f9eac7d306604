// Texts of a first-format chart read as what they stand for: a depth label
// as a sounding in the unit's depth unit, and the short description of a
// light, buoy or beacon as the symbol that shows it on the map.
#pragma once

#include <cstdint>

#include "charts/engine/wk_result.h"

struct wkBitmap;

// ---- depth labels ----------------------------------------------------------
inline constexpr wkResult kNotADepth = 0xAAAAu;
enum : int32_t { kDepthMetres = 0, kDepthFeet = 1, kDepthFathoms = 2 };

struct tDepthLabel {
    int32_t whole = 0;   // integer part
    int32_t tenths = 0;  // tenths digit
    int32_t flags = 0;   // bit 0: no tenths shown; bit 1: negative (a drying height)
};
inline constexpr int32_t kDepthNoTenths = 1;
inline constexpr int32_t kDepthNegative = 2;

// Reads "12.3", "-1.5", "7'", "20 FT", "3 FMS"... as a depth for the target
// unit; kNotADepth for any other text.
wkResult ParseDepthLabel(const char* text, int32_t targetUnit, tDepthLabel& out);

// ---- light and mark labels -------------------------------------------------
// Colour codes of a description.
enum : int32_t {
    kLabelBlack = 0,
    kLabelWhite = 1,
    kLabelRed = 5,
    kLabelGreen = 6,
    kLabelRacon = 7,
    kLabelOrange = 14,
    kLabelYellow = 15,
};

// Kinds of a description.
enum : int32_t {
    kLabelNone = 0,
    kLabelDanger = 1,
    kLabelMooringBuoy = 2,
    kLabelBuoy = 3,
    kLabelBandedBuoy = 4,
    kLabelLight = 5,
    kLabelRadarBeacon = 6,
    kLabelRadioLight = 7,
    kLabelTank = 8,
};

struct tLightLabel {
    bool onLand = false;
    int32_t kind = kLabelNone;
    int32_t colours[3] = {kLabelBlack, -1, -1};
    int32_t light = 0;  // 0 none, 1 a light character, 2 a white light
    int32_t lightColour = kLabelBlack;
    int32_t taken = 0;  // characters the colour code took
};

// The colour of the chart under the object decides "on land" (the land fill
// colour 14 at the position or a neighbour); bm may be null (not on land).
bool ParseLightLabel(const wkBitmap* bm, const char* text, int32_t x, int32_t y, tLightLabel& out);
[[nodiscard]] bool IsOnLand(int32_t x, int32_t y, const wkBitmap* bm);
// The icon of bitmap set 2 that shows the description.
[[nodiscard]] int32_t SymbolForLabel(const tLightLabel& label);
