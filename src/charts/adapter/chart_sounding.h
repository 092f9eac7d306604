// A sounding label in the chart picture: the whole units in chart font 1,
// an underline beneath them for a drying height, and the tenth digit small
// (font 0), lowered beside them.
#pragma once

#include <cstdint>

#include "charts/engine/wk_result.h"

struct wkBitmap;

inline constexpr int32_t kSoundingDigitWidth = 6;  // advance of a font 1 digit

// tenths is -1 when none is shown.
wkResult DrawSounding(wkBitmap* bitmap, int32_t x, int32_t y, int32_t negative, int32_t whole, int32_t tenths);
// The mark of a sounding's place: a dot of 2 x 2 pixels with its lower
// left pixel at (x, y), the pen left there.
void DrawSoundingMark(wkBitmap* bitmap, int32_t x, int32_t y);
