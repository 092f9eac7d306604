// The map options record of a map window (user-data record group 32).
#pragma once

#include <cstdint>

#include "foundation/string.h"

// Map data sources.
enum : int32_t {
    kMapSourceStandard = 0,
    kMapSourceShoaline = 1,
    kMapSourceLureline = 2,
    kMapSourceCardMaps = 3,
    kMapSourceCharts = 4,
};

inline constexpr int32_t kMapOptionsGroup = 32;

struct tMapOptions {
    int32_t detail = 2;  // 0 none, 1 low, 2 normal, 3 high
    uint8_t borders = 1;
    int32_t mapSource = kMapSourceStandard;
    uint8_t colourVariant = 0;
    uint8_t flag = 0;
    uint16_t value = 0;
    tString text;
    uint8_t lastFlag = 0;
};

// The options a window starts with: the card maps as map source when the
// emulated model has the skin flag, else the standard maps.
[[nodiscard]] tMapOptions DefaultMapOptions();

// Reads the map options of a window. When the store has no such record, or
// only one too short to read, options become the defaults, which are also
// written to the store for that window; the answer is then false.
bool LoadMapOptions(int16_t window, tMapOptions& options);
