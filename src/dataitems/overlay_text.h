// The three texts of a shown live value (value, unit, label) with their
// measured sizes and fonts, as the value formatting fills them and an overlay
// box keeps them.
#pragma once

#include <cstdint>

#include "foundation/string.h"

// How the value text is laid out.
enum eOverlayTextLayout : int32_t {
    kOverlayTextNumber = 0,  // number with unit
    kOverlayTextOnly = 2,    // text only (positions, destination, date)
    kOverlayTextTime = 3,    // clock time, duration, hours
};

struct tOverlayItemText {
    tString valueText;
    tString unitText;
    tString labelText;
    int16_t valueWidth = 0;
    int16_t valueHeight = 0;
    int16_t unitWidth = 0;
    int16_t unitHeight = 0;
    int16_t labelWidth = 0;
    int16_t labelHeight = 0;
    int32_t valueFont = 0;
    int32_t unitFont = 0;
    int32_t labelFont = 0;
    int32_t layoutKind = kOverlayTextNumber;
    uint8_t shown = 0;
    uint8_t scroll = 0;   // the value text may scroll sideways
    uint8_t invalid = 0;
};
