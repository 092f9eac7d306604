// The two records a sonar chart window keeps in the user-data store, entry =
// chart window index (always 0 here): the zoom state (group 14), written by
// the chart page on every zoom, scroll and cursor change, and the display
// options (group 15), written by the sonar set-up pages.
//
// A load never fails: it starts from the defaults, reads what the store
// holds, and writes the record back complete when it was missing or short
// (group 15 also committed).
#pragma once

#include <cstdint>

#include "foundation/streams.h"

inline constexpr int32_t kChartZoomStateGroup = 14;
inline constexpr int32_t kChartOptionsGroup = 15;
inline constexpr int32_t kChartZoomLevels = 3;
// The event a store of the display options broadcasts (chart pages reload).
inline constexpr int32_t kChartOptionsEvent = 9;

// Group 14, stored as 15 bytes: i16 level, u8 cursor mode, i16 cursor row,
// i32 cursor column, i16 window top of levels 0, 1 and 2. Defaults all 0.
struct tSonarChartZoomState {
    int16_t zoomLevel = 0;
    uint8_t cursorMode = 0;
    int16_t cursorRow = 0;     // rows from the top of the chart area
    int32_t cursorColumn = 0;  // pixels from the right edge, 0 = newest ping
    int16_t windowTop[kChartZoomLevels] = {};
    bool operator==(const tSonarChartZoomState&) const = default;
};

// The ten switches of group 15 (index = switch number - 1).
enum eChartSwitch : int32_t {
    kChartWaterSpeed = 0,
    kChartWaterDistance = 1,
    kChartWaterTemperature = 2,
    kChartReservedA = 3,
    kChartReservedB = 4,
    kChartZoomBar = 5,
    kChartZoneBar = 6,
    kChartReservedC = 7,
    kChartAmplitudeScope = 8,
    kChartZoneAdjusting = 9,
    kChartSwitchCount = 10,
};

// Group 15, stored as 4 bytes: i16 digital depth size, then a u16 bit set
// (bits 0..7 switches 1..8, bit 8 switch 10, bit 9 switch 9). Defaults as
// stored: 03 00 A4 02.
struct tSonarChartOptions {
    int32_t digitSize = 3;  // 0 Off, 1 Small, 2 Medium, 3 Large
    uint8_t switches[kChartSwitchCount] = {0, 0, 1, 0, 0, 1, 0, 1, 1, 0};
    bool operator==(const tSonarChartOptions&) const = default;
};

// Stream forms. A read fills fields over what the record holds and stops at
// the first field the stream no longer has (the stream's end flag tells).
void ReadChartZoomState(tBufferedStream& s, tSonarChartZoomState& r);
void WriteChartZoomState(tBufferedStream& s, const tSonarChartZoomState& r);
void ReadChartOptions(tBufferedStream& s, tSonarChartOptions& r);
void WriteChartOptions(tBufferedStream& s, const tSonarChartOptions& r);
[[nodiscard]] uint16_t ChartOptionBits(const tSonarChartOptions& r);
void SetChartOptionBits(tSonarChartOptions& r, uint16_t bits);

void StoreChartZoomState(int32_t window, const tSonarChartZoomState& r);
void LoadChartZoomState(int32_t window, tSonarChartZoomState& out);
// Writes and commits group 15, then broadcasts event 9 (even when nothing
// changed).
void StoreChartDisplayOptions(int32_t window, const tSonarChartOptions& r);
void LoadChartDisplayOptions(int32_t window, tSonarChartOptions& out);

// The chart shows 211/240 of the depth range: the visible bottom of a range
// (upper U, lower L) and the stored lower limit of a visible bottom B, both
// in f32 as every caller computes them.
[[nodiscard]] inline float SonarRangeToVisible(float upper, float lower)
{
    return upper + (lower - upper) * 0.87916666f;
}
[[nodiscard]] inline float SonarVisibleToRange(float upper, float visible)
{
    return upper + (visible - upper) * 1.1374408f;
}
