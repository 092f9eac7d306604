/*
 * Holds the built-in drawing styles as constant tables and loads a chosen style into a picture.
 * The style number of a layer class byte picks an area row or a line row; an area row holds
 * indexes into the outline and fill tables, and AreaBaseStyle copies the entries out for one
 * layer. ApplyOutlineEntry and ApplyFillEntry both end in SetLayerStyle, which makes the raster
 * settings, and ResetLayerStyle puts part of them back.
 */
#include "charts/raster/wk_style.h"

#include "charts/raster/wk_raster.h"

namespace {

// Indexed by style, so the order of the rows matters. The draw mode has to agree with the two
// indexes: style 3 is {2, 1, 0}, outline and fill, with outline entry 1 and fill entry 0.
constexpr wkAreaStyleRow kAreaStyles[kWkStyles] = {
    {1, -1, -1}, {1, -1, -1}, {3, 0, -1},   {2, 1, 0},    {1, -1, -1}, {4, -1, 1},  {3, 2, -1},  {1, -1, -1},
    {4, -1, 2},  {4, -1, 3},  {4, -1, 4},   {4, -1, 5},   {3, 3, -1},  {1, -1, -1}, {4, -1, 6},  {4, -1, 7},
    {4, -1, 8},  {4, -1, 9},  {4, -1, 10},  {1, -1, -1},  {3, 4, -1},  {3, 5, -1},  {1, -1, -1}, {3, 6, -1},
    {3, 7, -1},  {3, 8, -1},  {4, -1, 11},  {1, -1, -1},  {1, -1, -1}, {3, 9, -1},  {1, -1, -1}, {3, 10, -1},
    {3, 11, -1}, {4, -1, 12}, {4, -1, 13},  {1, -1, -1},  {3, 12, -1}, {3, 13, -1}, {1, -1, -1}, {3, 14, -1},
    {3, 15, -1}, {4, -1, 14}, {3, 16, -1},  {4, -1, 15},  {3, 17, -1}, {3, 18, -1}, {1, -1, -1}, {1, -1, -1},
    {1, -1, -1}, {1, -1, -1}, {1, -1, -1},  {1, -1, -1},  {1, -1, -1}, {1, -1, -1}, {1, -1, -1}, {1, -1, -1},
    {1, -1, -1}, {1, -1, -1}, {1, -1, -1},  {1, -1, -1},  {1, -1, -1}, {1, -1, -1}, {1, -1, -1}, {1, -1, -1},
};

constexpr uint8_t N = kWkLineNotDrawn;
constexpr wkLineStyleRow kLineStyles[kWkStyles] = {
    {0, N, 1},  {0, N, 1},  {13, 0, 1}, {10, 0, 1}, {0, N, 1}, {0, 0, 1},  {9, 4, 1},  {9, 0, 1},
    {8, 0, 1},  {8, 0, 1},  {13, 0, 1}, {13, 3, 1}, {9, 4, 1}, {0, N, 1},  {6, 0, 1},  {0, 0, 1},
    {8, 0, 1},  {13, 0, 1}, {13, 0, 1}, {0, N, 1},  {9, 0, 1}, {0, 2, 1},  {0, 0, 1},  {0, 2, 1},
    {0, 0, 1},  {0, 4, 1},  {8, 0, 1},  {0, 4, 1},  {7, 0, 1}, {9, 0, 1},  {0, 0, 1},  {0, 2, 1},
    {13, 0, 1}, {8, 0, 1},  {8, 0, 1},  {0, N, 1},  {13, 0, 1}, {13, 0, 1}, {0, 0, 1}, {0, 4, 1},
    {0, 0, 1},  {10, 0, 1}, {9, 0, 1},  {12, 0, 1}, {0, 4, 1}, {0, N, 1},  {0, N, 1},  {0, N, 1},
    {0, N, 1},  {0, N, 1},  {0, N, 1},  {0, N, 1},  {0, N, 1}, {0, N, 1},  {0, N, 1},  {0, N, 1},
    {0, N, 1},  {0, N, 1},  {0, N, 1},  {0, N, 1},  {0, N, 1}, {0, N, 1},  {0, N, 1},  {0, N, 1},
};

constexpr wkOutlineEntry kOutlines[kWkOutlineStyles] = {
    {13, 0, 1, 0}, {10, 4, 1, 0}, {13, 15, 1, 0}, {9, 4, 1, 0}, {9, 4, 1, 0},  {0, 2, 1, 0}, {0, 2, 1, 0},
    {0, 4, 1, 0},  {0, 4, 1, 0},  {9, 4, 1, 0},   {0, 2, 1, 0}, {13, 4, 1, 0}, {13, 4, 1, 0}, {13, 0, 1, 0},
    {0, 4, 1, 0},  {0, 4, 1, 0},  {9, 4, 1, 0},   {0, 4, 1, 0}, {13, 4, 1, 0},
};

constexpr uint8_t S = kWkSolidPattern;
constexpr wkFillEntry kFills[kWkFillStyles] = {
    {13, 3, 0}, {0, 1, S},  {8, 1, S},  {15, 1, S}, {13, 1, 0}, {13, 1, 0}, {12, 1, S}, {3, 1, S},  {8, 1, 0},
    {13, 1, S}, {13, 1, 0}, {8, 1, S},  {8, 1, S},  {8, 1, S},  {10, 1, S}, {12, 1, S}, {9, 8, 0},
};

}  // namespace

// The mask keeps the index inside the 64 rows: 64 reads row 0 and -1 reads row 63.
const wkAreaStyleRow& AreaStyleRow(int32_t style) { return kAreaStyles[style & 63]; }
const wkLineStyleRow& LineStyleRow(int32_t style) { return kLineStyles[style & 63]; }
// There is no mask here: the index must be 0 to 18, so a row's -1 has to be tested first.
const wkOutlineEntry& OutlineStyle(int32_t index) { return kOutlines[index]; }
const wkFillEntry& FillStyle(int32_t index) { return kFills[index]; }

bool ClassNeverRendered(uint8_t cls)
{
    const int32_t style = StyleOfClass(cls);
    // Class byte 54 is style 13 with geometry 2, so its style rules it out although its geometry
    // could be drawn.
    return GeometryOfClass(cls) == kWkGeometryNone || style == 13 || style == 19;
}

wkResult AreaBaseStyle(const wkAreaStyleRow& row, AreaLayerData* data, uint8_t /*cls*/)
{
    if (data == nullptr) return kWkRasterNull;
    // Resetting both counts lets one structure be filled again for another layer.
    data->outlineCount = 0;
    data->fillCount = 0;
    if (row.outline >= 0) data->outlines[data->outlineCount++] = kOutlines[row.outline];
    if (row.fill >= 0) data->fills[data->fillCount++] = kFills[row.fill];
    data->drawMode = row.drawMode;
    return kWkSuccess;
}

wkResult SetLayerStyle(wkBitmap* bm, int32_t op, int32_t width, int32_t colour, int32_t patternSet,
                       int32_t patternNumber)
{
    // The setters' own results are not checked: a bad value leaves that
    // setting as it was.
    SetRasterOp(bm, op);
    SetThickMode(bm, width != 1 ? 1 : 0);
    SetPenWidth(bm, width);
    SetColour(bm, colour);
    // Number 99 means plain drawing, and so does number 0 of set 0. Number 0 of another set is a
    // real pattern: fill entry 0, {13, 3, 0}, turns pattern mode on.
    SetPatternMode(bm, patternNumber != kWkSolidPattern && !(patternNumber == 0 && patternSet == 0) ? 1 : 0);
    SelectFillPattern(bm, patternSet);
    SetFillPatternPhase(bm, patternNumber);
    return kWkSuccess;
}

wkResult ApplyOutlineEntry(wkBitmap* bm, const wkOutlineEntry& e)
{
    // The dash goes in as a pattern number of set 0, so dash 0 gives a plain outline and dash 4 a
    // patterned one.
    return SetLayerStyle(bm, e.op, e.width, e.colour, 0, e.dash);
}

wkResult ApplyFillEntry(wkBitmap* bm, const wkFillEntry& e)
{
    return SetLayerStyle(bm, 0, 1, e.colour, e.patternSet, e.patternNumber);
}

wkResult ResetLayerStyle(wkBitmap* bm)
{
    // Colour, pattern set and phase stay as the last style left them.
    SetRasterOp(bm, 24);
    SetThickMode(bm, 0);
    SetPenWidth(bm, 1);
    SetPatternMode(bm, 0);
    return kWkSuccess;
}
