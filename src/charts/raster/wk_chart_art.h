// The chart engine's built-in artwork put to use: the nine chart font
// records, the engine's own three fonts and fill pattern sets, and the point
// symbol image sets with their anchors.
#pragma once

#include <cstdint>

#include "charts/engine/wk_result.h"

struct wkBitmap;
struct wkFont;

// Colour of the symbol images' background, left out in transparent mode.
inline constexpr uint8_t kWkSymbolTransparentKey = 1;

// The dash patterns of fill pattern set 0: six one-byte line patterns.
extern const uint8_t kWkDashPatterns[6];

// Fills a chart font record (index 0..8: cells 6x9, 6x11, 7x13, 9x15, 11x18,
// 18x31, 19x25, 25x38, 36x45). 1 for a null record or index, else 0.
int32_t InitChartFont(wkFont* record, int32_t index);
int32_t InitChartFont6x9(wkFont* record);
int32_t InitChartFont6x11(wkFont* record);
int32_t InitChartFont7x13(wkFont* record);
int32_t InitChartFont9x15(wkFont* record);
int32_t InitChartFont11x18(wkFont* record);
int32_t InitChartFont18x31(wkFont* record);
int32_t InitChartFont19x25(wkFont* record);
int32_t InitChartFont25x38(wkFont* record);
int32_t InitChartFont36x45(wkFont* record);

// Installs the engine's three fonts (6x9, 6x11, 9x15) from firstSlot on and
// defines fill pattern sets 1 to 3. Character set 0 or 1.
wkResult InitEngineFonts(int32_t characterSet, int32_t firstSlot);

// Registers the dot set 0 and the symbol sets 20 and 22 to 27.
wkResult InstallChartSymbols(wkBitmap* bm);

// Anchor of an image: the object's position from the image's bottom-left
// pixel, y up. False for a set without an anchor table or an unknown image.
bool SymbolAnchor(int32_t set, int32_t image, int32_t* ax, int32_t* ay);
