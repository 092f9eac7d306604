// The layer class byte and the built-in styles as they load into the picture.
#include <gtest/gtest.h>

#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_raster.h"
#include "charts/raster/wk_style.h"
#include "charts/support/raster_model.h"

namespace {

// A class byte packs the style number into its upper six bits and the geometry into the lower two,
// so 38 splits into 9 << 2 | 2. ClassWithoutGeometry clears only the low bits, giving 36 for all
// three style 9 rows.
TEST(LayerStyles, ClassBytes)
{
    struct Case {
        uint8_t cls;
        int32_t style, geometry;
        bool neverRendered;
    } cases[] = {
        {38, 9, 2, false},   // depth areas
        {37, 9, 1, false},   // depth contours
        {39, 9, 3, true},    // geometry 3
        {13 << 2 | 2, 13, 2, true},
        {19 << 2 | 1, 19, 1, true},
        {22 << 2, 22, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StyleOfClass(c.cls), c.style) << int(c.cls);
        EXPECT_EQ(GeometryOfClass(c.cls), c.geometry) << int(c.cls);
        EXPECT_EQ(ClassWithoutGeometry(c.cls), c.style << 2) << int(c.cls);
        EXPECT_EQ(ClassNeverRendered(c.cls), c.neverRendered) << int(c.cls);
    }
    EXPECT_EQ(LineStyleRow(9).colour, 8);
    EXPECT_EQ(LineStyleRow(9).dash, 0);
    EXPECT_EQ(LineStyleRow(11).dash, 3);
    // The dash column also carries the not-drawn marker, so a reader of the row must test for
    // kWkLineNotDrawn before using the value as a dash number.
    EXPECT_EQ(LineStyleRow(35).dash, kWkLineNotDrawn);
    EXPECT_EQ(LineStyleRow(28).colour, 7);
}

TEST(LayerStyles, AreaRowsGiveTheirEntries)
{
    struct Case {
        int style;
        int32_t mode;
        int outlines, fills;
        wkOutlineEntry outline;
        wkFillEntry fill;
    } cases[] = {
        {0, kWkAreaNothing, 0, 0, {}, {}},
        {2, kWkAreaOutline, 1, 0, {13, 0, 1, 0}, {}},
        {3, kWkAreaOutlineFill, 1, 1, {10, 4, 1, 0}, {13, 3, 0}},
        {9, kWkAreaFill, 0, 1, {}, {15, 1, kWkSolidPattern}},
        {16, kWkAreaFill, 0, 1, {}, {8, 1, 0}},
        {45, kWkAreaOutline, 1, 0, {13, 4, 1, 0}, {}},
        {63, kWkAreaNothing, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        AreaLayerData d;
        // The counts start at a wrong value on purpose: AreaBaseStyle has to write both of them,
        // including the zeros of a style that draws nothing.
        d.outlineCount = 5;
        d.fillCount = 5;
        EXPECT_EQ(AreaBaseStyle(AreaStyleRow(c.style), &d, static_cast<uint8_t>(c.style << 2 | 2)), kWkSuccess);
        EXPECT_EQ(d.drawMode, c.mode) << c.style;
        // A wrong count ends the test here, before entries that were not filled in are read below.
        ASSERT_EQ(d.outlineCount, c.outlines) << c.style;
        ASSERT_EQ(d.fillCount, c.fills) << c.style;
        if (c.outlines) {
            EXPECT_EQ(d.outlines[0].colour, c.outline.colour) << c.style;
            EXPECT_EQ(d.outlines[0].dash, c.outline.dash) << c.style;
            EXPECT_EQ(d.outlines[0].width, 1) << c.style;
        }
        if (c.fills) {
            EXPECT_EQ(d.fills[0].colour, c.fill.colour) << c.style;
            EXPECT_EQ(d.fills[0].patternSet, c.fill.patternSet) << c.style;
            EXPECT_EQ(d.fills[0].patternNumber, c.fill.patternNumber) << c.style;
        }
    }
}

TEST(LayerStyles, LoadedAndReset)
{
    ASSERT_EQ(InitEngineFonts(0, 9), kWkSuccess);
    // Set 0 must point at the dash bytes before an outline is applied; the check further down
    // expects dash 4 at kWkDashPatterns + 4, one byte per dash.
    DefineFillPattern(kWkDashPatterns, 0, 8, 1, 1, 6);
    struct Case {
        const char* name;
        wkFillEntry fill;
        uint32_t patternMode;
        size_t patternOffset;
    } cases[] = {
        {"solid even with a pattern set", {12, 1, kWkSolidPattern}, 0, 0},
        {"set 1 number 0 is patterned", {13, 1, 0}, 1, 0},
        {"the pattern number chooses the pattern", {13, 1, 2}, 1, 64},
        {"set 3 pattern 5", {13, 3, 5}, 1, 5 * 1470},
    };
    for (const Case& c : cases) {
        RasterPicture p(32, 32);
        ApplyFillEntry(&p.bm, c.fill);
        EXPECT_EQ(p.bm.colour, c.fill.colour) << c.name;
        EXPECT_EQ(p.bm.patternEnable, c.patternMode) << c.name;
        // The offset is the pattern number times the size of one pattern in its set: number 2 of
        // set 1 starts at 64, so those patterns take 32 bytes each, while those of set 3 take
        // 1470.
        EXPECT_EQ(p.bm.patternBytes, FillPatternSetAt(c.fill.patternSet).data + c.patternOffset) << c.name;
        EXPECT_EQ(p.bm.rasterOp, 0) << c.name;
    }
    RasterPicture p(32, 32);
    ApplyOutlineEntry(&p.bm, wkOutlineEntry{9, 4, 3, 0});
    EXPECT_EQ(p.bm.thickLines, 1);
    EXPECT_EQ(p.bm.penWidth, 3);
    EXPECT_EQ(p.bm.patternEnable, 1u);
    EXPECT_EQ(p.bm.patternBytes, kWkDashPatterns + 4);
    // The same picture is used again, so patterning is still on from dash 4 and this entry has to
    // switch it off.
    ApplyOutlineEntry(&p.bm, wkOutlineEntry{13, 0, 1, 0});
    EXPECT_EQ(p.bm.patternEnable, 0u) << "dash 0 of set 0 is solid";
    EXPECT_EQ(ResetLayerStyle(&p.bm), kWkSuccess);
    // Applying a fill leaves raster operation 0, whereas the reset state is 24.
    EXPECT_EQ(p.bm.rasterOp, 24);
    EXPECT_EQ(p.bm.penWidth, 1);
    EXPECT_EQ(p.bm.thickLines, 0);
    EXPECT_EQ(p.bm.patternEnable, 0u);
    ResetRasterTables();
}

}  // namespace
