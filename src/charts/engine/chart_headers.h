// The chart headers of first-format chart sets: OpenChartSets reads the
// header table of each set's chart file into the first-format chart list,
// from which the chart choice picks (docs/chart-format.md, section 4).
#pragma once

#include <cstdint>

#include "charts/engine/card_reader.h"
#include "charts/engine/map_context.h"
#include "charts/engine/wk_result.h"

inline constexpr wkResult kWkHeaderMarker = 0x00008001u;      // the header marker byte is not 237
inline constexpr wkResult kWkHeaderNull = 0x00008003u;        // a required pointer is null
inline constexpr wkResult kWkHeaderCount = 0x00008011u;       // fewer than one chart set named
inline constexpr wkResult kWkHeaderListFull = 0x10008007u;    // the list is full; headers remain
inline constexpr wkResult kWkHeaderEmptySlot = 0x10008008u;   // no header in this slot
inline constexpr wkResult kWkHeaderNotAChart = 0x10008010u;   // the file fails the chart signature test
inline constexpr wkResult kWkHeaderDamaged = 0x00008017u;     // the header's fields disagree with each other

inline constexpr uint8_t kHeaderMarker = 237;
inline constexpr int32_t kChartListV1Capacity = kMapListV1Capacity;

// One first-format chart header as the file holds it: where it lies, its
// corners, band and data directory, and its chart information record, from
// which the chart list's map header is built (BuildMapHeaderV1).
struct swkChartHeaderV1 {
    int32_t file = -1;   // chart file handle
    int32_t index = -1;  // header slot in its file
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;  // engine metres
    uint16_t band = 0;        // the chart's native level, held twice
    uint16_t bandCopy = 0;
    uint32_t directory = 0;   // the 24-bit value: the data directory's position
    int32_t maxShift = 6;     // highest zoom shift
    int32_t minShift = -12;   // lowest zoom shift
    int32_t info[9] = {};     // min x, min y, max x, max y, width, height, objects, zoom-out, -zoom-in
};

void ClearChartListV1(swkMapListV1* list);
// Success when the words at offsets 4 and 6 are the first format's
// signature, else kWkHeaderNotAChart.
wkResult IsChartFile(uint32_t file);
// Header c (from 0) of a chart file: kWkHeaderMarker, kWkHeaderEmptySlot or
// success with the header.
wkResult ReadChartHeaderV1(uint32_t file, int32_t c, swkChartHeaderV1* header);
// Success when the header's fields agree as the format has them: the
// corners it keeps twice are the same and its zoom levels lie in 0..30;
// else kWkHeaderDamaged.
wkResult CheckChartHeaderV1(const swkChartHeaderV1& header);
// Success when the chart is laid out as the format has it: square (width
// and height equal, and so its spans east and north), its size at the
// finest level within 31 bits, its data directory sound
// (CheckDataDirectoryV1) and its view data whole (CheckViewDataV1); else
// kWkHeaderDamaged. The set-up checks every chart of a set it enters.
wkResult CheckChartLayoutV1(uint32_t file, const swkChartHeaderV1& header);
// The chart file's length as its header area states it (the set open
// checks it against the file's own).
uint32_t ChartFileLengthV1(uint32_t file);
// Success when the chart's data directory lies in the file and ends (kind
// 255) within its 255 entries, every entry of a kind the format knows, no
// kind twice, at a position inside the file; else kWkHeaderDamaged.
wkResult CheckDataDirectoryV1(uint32_t file, uint32_t directory);
// Success when the view data of the sound directory's kinds is whole: each
// kind's entries read as the view data fetches read them, none damaged,
// and the kinds' data back to back from right behind the directory to the
// object directory (a length or count that was zeroed leaves a gap); size
// is the chart's size in pixels. Else kWkHeaderDamaged.
wkResult CheckViewDataV1(uint32_t file, uint32_t directory, int32_t size, uint32_t objectDirectory);
// Clears the list, then for each chart set whose entry is of the first
// format appends its headers as map headers (at most 400 in all). The result is the last
// error met, or the last set's outcome: success when its headers ended on
// an empty slot, kWkHeaderListFull when the list filled first,
// kWkHeaderNotAChart when the file failed the test before or after.
wkResult OpenChartSets(swkMapListV1* list, const int32_t* sets, int32_t count, int32_t* headerCount);
