// The layer class byte and the built-in drawing styles it selects: the area
// style rows with their outline and fill entries, the line style rows, and
// the two operations that load a style into the picture and put it back.
#pragma once

#include <cstdint>

#include "charts/engine/wk_result.h"

struct wkBitmap;

// Class byte: bits 0-1 geometry (0 point, 1 line, 2 area, 3 not drawn),
// bits 2-7 the style index.
[[nodiscard]] constexpr int32_t StyleOfClass(uint8_t cls) { return cls >> 2; }
[[nodiscard]] constexpr int32_t GeometryOfClass(uint8_t cls) { return cls & 3; }
[[nodiscard]] constexpr uint8_t ClassWithoutGeometry(uint8_t cls) { return static_cast<uint8_t>(cls & ~3u); }

inline constexpr uint8_t kWkGeometryPoint = 0;
inline constexpr uint8_t kWkGeometryLine = 1;
inline constexpr uint8_t kWkGeometryArea = 2;
inline constexpr uint8_t kWkGeometryNone = 3;
inline constexpr uint8_t kWkSolidPattern = 99;

enum wkAreaDrawMode : int32_t { kWkAreaNothing = 1, kWkAreaOutlineFill = 2, kWkAreaOutline = 3, kWkAreaFill = 4 };

struct wkOutlineEntry {
    uint8_t colour, dash, width, op;
};

struct wkFillEntry {
    uint8_t colour, patternSet, patternNumber;
};

struct wkAreaStyleRow {
    int32_t drawMode;
    int8_t outline;  // outline style index or -1
    int8_t fill;     // fill style index or -1
};

struct wkLineStyleRow {
    uint8_t colour;
    uint8_t dash;  // 8: line layers of the style are not drawn
    uint8_t width;
};

struct AreaLayerData {
    int32_t drawMode = kWkAreaNothing;
    uint8_t outlineCount = 0;
    wkOutlineEntry outlines[10] = {};
    uint8_t fillCount = 0;
    wkFillEntry fills[10] = {};
};

inline constexpr int kWkStyles = 64;
inline constexpr int kWkOutlineStyles = 19;
inline constexpr int kWkFillStyles = 17;
inline constexpr uint8_t kWkLineNotDrawn = 8;

const wkAreaStyleRow& AreaStyleRow(int32_t style);
const wkLineStyleRow& LineStyleRow(int32_t style);
const wkOutlineEntry& OutlineStyle(int32_t index);
const wkFillEntry& FillStyle(int32_t index);

// True for a class byte whose layers are never rendered: geometry 3, or the
// aggregation/association (style 13) and meta-object (style 19) styles.
bool ClassNeverRendered(uint8_t cls);

wkResult AreaBaseStyle(const wkAreaStyleRow& row, AreaLayerData* data, uint8_t cls);
wkResult SetLayerStyle(wkBitmap* bm, int32_t op, int32_t width, int32_t colour, int32_t patternSet,
                       int32_t patternNumber);
wkResult ApplyOutlineEntry(wkBitmap* bm, const wkOutlineEntry& entry);
wkResult ApplyFillEntry(wkBitmap* bm, const wkFillEntry& entry);
wkResult ResetLayerStyle(wkBitmap* bm);
