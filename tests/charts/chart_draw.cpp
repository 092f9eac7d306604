// Chart drawing: the area refinements and depth shading, the line choices,
// the layer passes' edge cases, the polyline's category switches, and the
// demo maps drawn by the layer passes into the 1024 x 768 engine picture
// and compared with reviewed goldens (UNITSIM_UPDATE_GOLDEN=1 rewrites
// them after a deliberate change).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chart_demo_engine.h"
#include "charts/adapter/chart_card_access.h"
#include "charts/chart_memory.h"
#include "charts/engine/chart_areas.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/chart_lines.h"
#include "charts/engine/geodesy.h"
#include "charts/engine/wk_engine.h"
#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_fill_mask.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"
#include "charts/support/raster_model.h"
#include "platform/png_writer.h"
#include "support/oracle.h"
#include "support/png_io.h"

namespace {

// ----- area refinements ----------------------------------------------------------

// A feature's list attributes by code.
using tLists = std::map<int32_t, std::vector<uint8_t>>;

// Plays the feature for the refinement tests: ReadFromSource gets a pointer to one of these as its
// user argument and answers attribute reads from it. A code missing from the map means that the
// feature does not carry the attribute, which the reader reports differently from a failure.
struct tListSource {
    tLists lists;
    wkResult failure = 0;  // returned for every read when not 0
};

// The attribute reader handed to RefineAreaStyle. The count is cleared before the first return, so
// an unsuccessful read leaves no count from an earlier attribute behind. A set failure wins over
// the lists, whatever they hold.
wkResult ReadFromSource(void* user, int32_t code, uint8_t* values, int32_t* count)
{
    auto* source = static_cast<tListSource*>(user);
    *count = 0;
    if (source->failure != 0) return source->failure;
    const auto it = source->lists.find(code);
    if (it == source->lists.end()) return 0x10008117u;  // not carried
    // The list is copied whole and in order, with no limit here, so the caller's array must have
    // room for the longest list in the tables, which is 16 values.
    for (const uint8_t v : it->second) values[(*count)++] = v;
    return kWkSuccess;
}

// Attribute codes and object codes are separate number ranges that overlap: kRESTRN and kRESARE
// are both 120. The first go to the attribute reader, the second are passed as the object of a
// feature, and the two must not be swapped.
constexpr int32_t kRESTRN = 120, kCATACH = 7, kCATMPA = 40, kCATREA = 52, kCATLND = 37;
constexpr int32_t kACHARE = 1, kSPLARE = 137, kRESARE = 120, kTSEZNE = 146, kLNDRGN = 77, kDRGARE = 46,
                  kDEPARE = 41, kMIPARE = 93;

using tFills = std::vector<std::vector<int>>;  // {colour, set, number}

// Copies only the first fillCount entries, as the rest of the array is not part of the style.
// Plain vectors let gtest compare a whole list at once and print both sides, and they keep the
// order of the fills under test.
tFills FillsOf(const AreaLayerData& d)
{
    tFills out;
    for (int i = 0; i < d.fillCount; ++i) out.push_back({d.fills[i].colour, d.fills[i].patternSet, d.fills[i].patternNumber});
    return out;
}

// Gives the style of a class byte before its attributes are looked at. The byte holds the style
// number above two low bits, so 38 is 9 << 2 | 2, style 9; the area classes in these tests end in
// 2 and the line classes in 1.
AreaLayerData BaseStyle(uint8_t classByte)
{
    AreaLayerData d;
    AreaBaseStyle(AreaStyleRow(StyleOfClass(classByte)), &d, classByte);
    return d;
}

// Each row takes the base style of its class byte, refines it with the row's attributes and
// compares what is left. Some objects keep the base fill and add to it, others replace or clear
// it, so the expected lists show the complete result and not just the additions.
TEST(AreaStyles, RefinementsByClassAndAttributes)
{
    const struct {
        const char* name;
        uint8_t classByte;
        int32_t object;
        tLists lists;
        int outlines;
        tFills fills;
        // The mode follows from the two lists: outline and fills give kWkAreaOutlineFill, one of
        // them alone gives kWkAreaOutline or kWkAreaFill, and neither gives kWkAreaNothing. A new
        // row must keep these three columns in step.
        int32_t mode;
    } cases[] = {
        {"special-purpose area: fills replaced, then restrictions", 14, kSPLARE, {{kRESTRN, {1, 3}}}, 1,
         {{13, 3, 10}, {13, 3, 3}, {13, 3, 6}}, kWkAreaOutlineFill},
        {"anchorage: base fill, then two categories in order", 14, kACHARE, {{kCATACH, {1, 5}}}, 1,
         {{13, 3, 0}, {13, 3, 0}, {13, 3, 1}}, kWkAreaOutlineFill},
        {"anchorage: restrictions before categories", 14, kACHARE, {{kCATACH, {6}}, {kRESTRN, {11, 2}}}, 1,
         {{13, 3, 0}, {13, 3, 4}, {13, 3, 2}}, kWkAreaOutlineFill},
        {"anchorage: category 4, unknown values add nothing", 14, kACHARE, {{kCATACH, {4, 2, 3, 9}}}, 1,
         {{13, 3, 0}, {13, 3, 7}}, kWkAreaOutlineFill},
        {"military area: fills cleared, restriction 7, categories 3 to 5", 82, kMIPARE,
         {{kRESTRN, {7}}, {kCATMPA, {1, 3, 4, 5, 6}}}, 1, {{9, 3, 5}, {13, 3, 11}, {13, 3, 7}, {13, 3, 8}},
         kWkAreaOutlineFill},
        {"military area without attributes: outline only", 82, kMIPARE, {}, 1, {}, kWkAreaOutline},
        {"restricted area: restriction, then categories", 118, kRESARE, {{kRESTRN, {7}}, {kCATREA, {8, 22, 9, 14}}},
         1, {{9, 3, 5}, {13, 3, 9}, {13, 3, 7}, {13, 3, 8}}, kWkAreaOutlineFill},
        {"restricted area categories 4 to 7 and 23", 118, kRESARE, {{kCATREA, {4, 5, 6, 7, 23}}}, 1,
         {{13, 3, 9}, {13, 3, 9}, {13, 3, 9}, {13, 3, 9}, {13, 3, 9}}, kWkAreaOutlineFill},
        {"another object of the restricted class byte: as styled", 118, kDEPARE, {{kRESTRN, {7}}}, 1, {},
         kWkAreaOutline},
        {"traffic separation zone", 150, kTSEZNE, {}, 0, {{13, 1, 5}}, kWkAreaFill},
        {"land region of category 11 (first value)", 162, kLNDRGN, {{kCATLND, {11, 3}}}, 0, {{10, 1, 99}},
         kWkAreaFill},
        {"land region with 11 not first: nothing", 162, kLNDRGN, {{kCATLND, {3, 11}}}, 0, {}, kWkAreaNothing},
        {"land region without category: nothing", 162, kLNDRGN, {}, 0, {}, kWkAreaNothing},
        {"only the first 15 restriction values count", 14, kSPLARE,
         {{kRESTRN, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1}}}, 1, {{13, 3, 10}}, kWkAreaOutlineFill},
        {"dredged area: the dashed black outline is added", 38, kDRGARE, {}, 1, {{15, 1, 99}}, kWkAreaOutlineFill},
        {"depth area: as styled", 38, kDEPARE, {}, 0, {{15, 1, 99}}, kWkAreaFill},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // RefineAreaStyle changes the style in place, so it has to be built anew for every row;
        // otherwise the fills of one row would run into the next.
        AreaLayerData d = BaseStyle(c.classByte);
        tListSource source{c.lists, 0};
        ASSERT_EQ(RefineAreaStyle(c.classByte, c.object, ReadFromSource, &source, &d), kWkSuccess);
        EXPECT_EQ(d.outlineCount, c.outlines);
        // The order counts here: for the anchorage with category 6 and restrictions 11 and 2, the
        // restriction's pattern 4 must come before the category's pattern 2, although the category
        // is listed first in the row.
        EXPECT_EQ(FillsOf(d), c.fills);
        EXPECT_EQ(d.drawMode, c.mode);
    }
    AreaLayerData d = BaseStyle(38);
    RefineAreaStyle(38, kDRGARE, ReadFromSource, nullptr, &d);
    tListSource dummy;
    d = BaseStyle(38);
    ASSERT_EQ(RefineAreaStyle(38, kDRGARE, ReadFromSource, &dummy, &d), kWkSuccess);
    // The table only counts the outlines. These checks pin down the one that a dredged area gains:
    // colour 0, dash 4, one pixel wide.
    EXPECT_EQ(d.outlines[0].colour, 0);
    EXPECT_EQ(d.outlines[0].dash, 4);
    EXPECT_EQ(d.outlines[0].width, 1);
}

// Separates real read errors from answers that merely mean "no value". The latter, 0x10008117 and
// 0x10008119, carry a leading 1 and let the choice go on; 0x0000811D does not, and it must come
// back to the caller unchanged.
TEST(AreaStyles, AttributeReadErrorEndsTheChoice)
{
    AreaLayerData d = BaseStyle(14);
    tListSource broken{{}, 0x0000811Du};
    EXPECT_EQ(RefineAreaStyle(14, kACHARE, ReadFromSource, &broken, &d), 0x0000811Du);
    // A marked value ("not available") is no error and adds nothing.
    tListSource marked{{}, 0x10008119u};
    d = BaseStyle(14);
    EXPECT_EQ(RefineAreaStyle(14, kACHARE, ReadFromSource, &marked, &d), kWkSuccess);
    // The one fill is the base fill of class 14, kept because no category or restriction was read
    // to add another.
    EXPECT_EQ(d.fillCount, 1);
}

// ----- depth shading ---------------------------------------------------------------

constexpr int kUnfilled = -1;

// The shallow end of the range, converted to tenths of feet, is held against two limits that still
// belong to the lower band. In set 0 these are 35 and 164: 35 is shallow, 36 medium, 164 still
// medium and 165 deep. Set 1 moves them to 109 and 320.
TEST(AreaStyles, DepthShadingByRangeUnitAndThresholds)
{
    // The two largest int32 values are markers, not depths. A shallow end with either marker is
    // shaded as shallow, the cautious colour, while a marker at the deep end leaves the choice to
    // the shallow end.
    constexpr int32_t kNone = 0x7FFFFFFF, kUnknown = 0x7FFFFFFE;
    const struct {
        const char* name;
        int32_t shading;
        uint8_t unit;  // 2 metres, 3 feet, 4 fathoms
        // Depths are in tenths of the row's unit. Conversion drops the fraction: 11 tenths of a
        // metre are 36.09 and count as 36, just past the limit of 35, while 10 are 32.8 and count
        // as 32. A fathom is six feet, so 27 gives 162 and 28 gives 168.
        int32_t d1, d2;
        int colour;    // kUnfilled: no fill entry left
    } cases[] = {
        {"feet 0 to 2: shallow", 0, 3, 0, 2, 6},
        {"feet -1 to 0: drying", 0, 3, -1, 0, 2},
        {"feet 50 to 100: medium", 0, 3, 50, 100, 14},
        {"feet 200 to 500: deep, unfilled", 0, 3, 200, 500, kUnfilled},
        {"feet at the shallow limit 35", 0, 3, 35, 100, 6},
        {"feet past the shallow limit", 0, 3, 36, 100, 14},
        {"feet at the deep limit 164", 0, 3, 164, 300, 14},
        {"feet past the deep limit", 0, 3, 165, 300, kUnfilled},
        {"set 1: 109 shallow", 1, 3, 109, 300, 6},
        {"set 1: 110 medium", 1, 3, 110, 300, 14},
        {"set 1: 320 medium", 1, 3, 320, 400, 14},
        {"set 1: 321 deep", 1, 3, 321, 400, kUnfilled},
        {"shading 2: style colour", 2, 3, 0, 2, 15},
        {"shading 3: style colour", 3, 3, -1, 0, 15},
        {"metres 1.0 is 32 tenths of feet: shallow", 0, 2, 10, 50, 6},
        {"metres 1.1 is 36 tenths of feet: medium", 0, 2, 11, 50, 14},
        {"metres 5.0 is 164 tenths of feet: medium", 0, 2, 50, 100, 14},
        {"metres 5.1 is 167 tenths of feet: deep", 0, 2, 51, 100, kUnfilled},
        {"fathoms 0.5 is 30 tenths of feet: shallow", 0, 4, 5, 20, 6},
        {"fathoms 0.6 is 36 tenths of feet: medium", 0, 4, 6, 20, 14},
        {"fathoms 2.7 is 162 tenths of feet: medium", 0, 4, 27, 50, 14},
        {"fathoms 2.8 is 168 tenths of feet: deep", 0, 4, 28, 50, kUnfilled},
        {"shallow end unknown", 0, 3, kUnknown, 100, 6},
        {"shallow end without value", 0, 3, kNone, 100, 6},
        {"metres: shallow end unknown", 0, 2, kUnknown, 100, 6},
        {"metres: deep end unknown, shallow end deep: unfilled", 0, 2, 200, kUnknown, kUnfilled},
        {"metres: deep end unknown, shallow end 0: shallow", 0, 2, 0, kUnknown, 6},
        {"metres: deep end without value, shallow end deep", 0, 2, 200, kNone, kUnfilled},
        {"fathoms: deep end unknown, shallow end deep", 0, 4, 100, kUnknown, kUnfilled},
        {"metres: both unknown", 0, 2, kUnknown, kUnknown, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Class 38 starts with a single fill of colour 15. Shading 2 and 3 leave it alone, which
        // is why their rows expect 15.
        AreaLayerData d = BaseStyle(38);
        swkAreaLayerInfo info{38, c.d1, c.d2, c.unit};
        ShadeDepthArea(c.shading, info, &d);
        // Deep water is shown by removing the fill entry, not by giving it another colour, so the
        // background stays visible there.
        if (c.colour == kUnfilled) {
            EXPECT_EQ(d.fillCount, 0);
        } else {
            // An assertion, because the next line reads the first entry. If it fails, the whole
            // test ends and the remaining rows are not run.
            ASSERT_EQ(d.fillCount, 1);
            EXPECT_EQ(d.fills[0].colour, c.colour);
        }
    }
}

TEST(AreaStyles, DepthConversionKeepsMarkersAndLargeValues)
{
    // Markers are not multiplied. Both come out as 0x7FFFFFFE, so after the conversion "unknown"
    // and "no value" can no longer be told apart.
    EXPECT_EQ(DepthInTenthsOfFeet(0x7FFFFFFE, 2), 0x7FFFFFFE);
    EXPECT_EQ(DepthInTenthsOfFeet(0x7FFFFFFF, 4), 0x7FFFFFFE);
    // A large known depth stays known after the conversion.
    EXPECT_EQ(DepthInTenthsOfFeet(0x7FFFFFF0, 2), 0x7FFFFFFD);
    // Six times this depth does not fit an int32, so the result is held at 0x7FFFFFFD, the last
    // value below the markers. One higher and a very deep area would be taken for an unknown depth
    // and shaded as shallow.
    EXPECT_EQ(DepthInTenthsOfFeet(0x7FFFFFF0, 4), 0x7FFFFFFD);
    // The fraction is dropped towards zero for negative depths too: -20 tenths of a metre are
    // -65.6 tenths of feet and become -65, not -66.
    EXPECT_EQ(DepthInTenthsOfFeet(-20, 2), -65);
    // At the other end the product is held at the smallest int32 instead of wrapping round to a
    // positive depth.
    EXPECT_EQ(DepthInTenthsOfFeet(INT32_MIN, 4), INT32_MIN);
}

// ----- line choices ------------------------------------------------------------------

constexpr int32_t kCBLOHD = 25, kCBLSUB = 26, kCONVYR = 30, kDEPCNT = 42, kPIPOHD = 103, kRoadEdge = 208;

// Some objects have fixed entries whatever their layer's style, contours and depth area edges
// appear only with a value, and other objects fall back to the style in the class byte. For road
// edges with two entries the wider line is listed first, and the comparison checks that order.
TEST(LineStyles, ChoiceByObjectAndAttributes)
{
    using tLines = std::vector<std::vector<int>>;  // {colour, dash, width}
    const uint8_t lineClass2 = 2 << 2 | 1;        // style 2: colour 13 solid
    const uint8_t soundingClass = 35 << 2 | 1;    // style 35: not drawn
    const struct {
        const char* name;
        int32_t object;
        uint8_t classByte;
        bool valdco;
        int32_t catroa;
        tLines lines;
    } cases[] = {
        {"overhead cable", kCBLOHD, lineClass2, false, kNoRoadCategory, {{9, 0, 1}}},
        {"conveyor", kCONVYR, lineClass2, false, kNoRoadCategory, {{9, 0, 1}}},
        {"submarine cable", kCBLSUB, lineClass2, false, kNoRoadCategory, {{13, 15, 1}}},
        {"overhead pipeline", kPIPOHD, lineClass2, false, kNoRoadCategory, {{0, 0, 1}}},
        {"contour with value", kDEPCNT, lineClass2, true, kNoRoadCategory, {{8, 0, 1}}},
        {"contour without value: none", kDEPCNT, lineClass2, false, kNoRoadCategory, {}},
        {"depth area edge with value", kDEPARE, lineClass2, true, kNoRoadCategory, {{8, 0, 1}}},
        {"road edge 1", kRoadEdge, lineClass2, false, 1, {{4, 0, 4}, {15, 0, 1}}},
        {"road edge 2", kRoadEdge, lineClass2, false, 2, {{9, 0, 3}, {11, 0, 1}}},
        {"road edge 3", kRoadEdge, lineClass2, false, 3, {{0, 0, 2}, {9, 0, 1}}},
        {"road edge 4", kRoadEdge, lineClass2, false, 4, {{0, 0, 2}, {15, 0, 1}}},
        {"road edge 7", kRoadEdge, lineClass2, false, 7, {{0, 0, 1}}},
        {"road edge without category", kRoadEdge, lineClass2, false, kNoRoadCategory, {{0, 0, 1}}},
        {"another object: the layer's style", kLNDRGN, lineClass2, false, kNoRoadCategory, {{13, 0, 1}}},
        {"another object in a style not drawn", kLNDRGN, soundingClass, false, kNoRoadCategory, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineLayerData d;
        // A count left over from before: the choice must set the count itself and not add to it.
        // The rows that expect no line would show seven stale entries otherwise.
        d.lineCount = 7;
        ChooseLineEntries(c.object, c.classByte, c.valdco, c.catroa, &d);
        tLines got;
        for (int i = 0; i < d.lineCount; ++i) {
            got.push_back({d.lines[i].colour, d.lines[i].dash, d.lines[i].width});
            EXPECT_EQ(d.lines[i].op, 0);
        }
        EXPECT_EQ(got, c.lines);
    }
}

// ----- layer passes ------------------------------------------------------------------

TEST(LayerPasses, ClassesNeverDrawnAndWalkFlags)
{
    // These eight bytes are styles 13 and 19 with every value of the two low bits: 13 << 2 is 52
    // and 19 << 2 is 76. The next line tests the direct neighbours 51, 56, 75 and 80, so a range
    // that is one too wide fails.
    for (const uint8_t c : {52, 53, 54, 55, 76, 77, 78, 79}) EXPECT_TRUE(LayerClassSkipped(c)) << int(c);
    for (const uint8_t c : {38, 48, 51, 56, 62, 75, 80}) EXPECT_FALSE(LayerClassSkipped(c)) << int(c);
    CwkMapContext map;
    // Flag 1 is set at every zoom tried; flag 2 joins it from relative zoom 0 upwards, which makes
    // 3.
    for (const auto& [zoom, flags] : {std::pair{-3, 1}, {-1, 1}, {0, 3}, {2, 3}}) {
        map.relativeZoom = zoom;
        EXPECT_EQ(FeatureWalkFlags(&map), flags) << zoom;
    }
}

TEST(LayerPasses, StylesThatDrawNothingReadNoFeature)
{
    // The layer context was never opened: reading a feature would answer
    // kWkLayerNotOpened, so success shows that none was read.
    RasterPicture pic(64, 64);
    // The engine draws into one bitmap shared by all its calls. It points into the local picture,
    // so the test has to take it back at the end, before the picture goes out of scope.
    SetEngineBitmap(&pic.bm);
    swkDrawOptions options;
    CwkMapContext map;
    static swkLayerContext layer;
    const struct {
        uint8_t classByte;
        bool area;
    } cases[] = {{13 << 2 | 2, true}, {19 << 2 | 2, true}, {35 << 2 | 1, false}, {13 << 2 | 1, false}};
    for (const auto& c : cases) {
        layer.classByte = c.classByte;
        EXPECT_EQ(c.area ? RenderAreaLayer(&options, &map, &layer) : RenderLineLayer(&options, &map, &layer),
                  kWkSuccess)
            << int(c.classByte);
    }
    // The counter-check: class byte 38 has a fill, so the pass must get as far as the unopened
    // layer and return its error. Without this the successes above could come from a pass that
    // never reads features at all.
    layer.classByte = 9 << 2 | 2;  // depth areas do draw: the walk is asked
    swkFillMask* mask = new swkFillMask;
    std::vector<uint32_t> bits(FillMaskWords(64, 64));
    // The mask works in the words of the vector, which therefore has to live as long as the mask
    // is used and be sized for the same 64 x 64 picture.
    FillMaskInit(mask, 64, 64, bits.data());
    options.fillMask = mask;
    EXPECT_EQ(RenderAreaLayer(&options, &map, &layer), kWkLayerNotOpened);
    SetEngineBitmap(nullptr);
    delete mask;
}

// A category switch hides a line only if it is solid, one pixel wide and in a colour of that
// category: 8 for contours, 0 for the coastline, 9 and 13 for the aids. Dashed or wider lines in
// the same colour stay, as does a thin line when another category is off.
TEST(LayerPasses, PolylineHidesThinLinesOfSwitchedOffCategories)
{
    RasterPicture pic(32, 32);
    SetEngineBitmap(&pic.bm);
    MapData line;
    // The count is of numbers, not of points: four values are two x, y pairs, here a level line
    // from 2,10 to 29,10.
    line.count = 4;
    line.values[0] = 2, line.values[1] = 10, line.values[2] = 29, line.values[3] = 10;
    const struct {
        const char* name;
        wkOutlineEntry entry;
        // A pointer to the option's member, so that each row names the switch it turns off and the
        // loop needs no case for each category.
        int32_t swkDrawOptions::*category;
        bool drawn;
    } cases[] = {
        {"thin contour, contours off", {8, 0, 1, 0}, &swkDrawOptions::depthContoursShown, false},
        {"thin contour, coastline off", {8, 0, 1, 0}, &swkDrawOptions::coastlineShown, true},
        {"dashed contour, contours off", {8, 4, 1, 0}, &swkDrawOptions::depthContoursShown, true},
        {"wide contour, contours off", {8, 0, 2, 0}, &swkDrawOptions::depthContoursShown, true},
        {"thin coastline, coastline off", {0, 0, 1, 0}, &swkDrawOptions::coastlineShown, false},
        {"thin aid colour 9, aids off", {9, 0, 1, 0}, &swkDrawOptions::navAidsShown, false},
        {"thin aid colour 13, aids off", {13, 0, 1, 0}, &swkDrawOptions::navAidsShown, false},
        {"thin colour 13, contours off", {13, 0, 1, 0}, &swkDrawOptions::depthContoursShown, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ground is colour 15, which no row uses for its line, so a pixel in the entry's
        // colour can only come from the polyline.
        SetColour(&pic.bm, 15);
        FillRect(&pic.bm, 0, 0, 32, 32);
        swkDrawOptions options;
        options.*c.category = kWkSwitchOff;
        ApplyOutlineEntry(&pic.bm, c.entry);
        // A hidden line is a success as well; only the pixels counted below tell whether it was
        // drawn.
        EXPECT_EQ(DrawPolyline(&line, &options), kWkSuccess);
        // The outline entry sets colour, dash and width on the bitmap itself. They are reset
        // before the next row, whose background fill goes through the same bitmap.
        ResetLayerStyle(&pic.bm);
        int inked = 0;
        for (const uint8_t p : pic.Pixels()) inked += p == c.entry.colour;
        EXPECT_EQ(inked > 0, c.drawn) << inked;
    }
    SetEngineBitmap(nullptr);
}

// ----- the demo maps drawn ------------------------------------------------------------

// The demo set's views drawn by the layer passes.
class DemoDrawing : public tDemoEngineTest {
protected:
    // The chosen view drawn by the layer passes onto a white sea.
    wkResult DrawView(PwkMeter centre, double range, double degrees, swkDrawOptions options)
    {
        int32_t changed = 0;
        // The map context is set up afresh for each view, so nothing chosen for the previous one
        // remains, while the chart list loaded in SetUp is used again. The checks are EXPECT
        // because gtest's ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(InitMapContext(view, 1024, 768), kWkSuccess);
        const wkResult choice = ChooseChartsForView(view, &centre, 1, range, 0, 1, &changed);
        EXPECT_FALSE(WkIsError(choice)) << std::hex << choice;
        // The set-up follows the chart choice: it checks the view's range.
        EXPECT_EQ(InitChartEngine(view), kWkSuccess);
        // Static, because the options keep only a pointer to it. The options came in by value, so
        // the caller's copy is left without a projection.
        static wkRotation rotation;
        InitRotation(&rotation);
        SetRotationAngle(&rotation, degrees);
        // The pivot is the middle of the 1024 x 768 picture, so a turned view keeps its centre in
        // place.
        SetRotationPivot(&rotation, 512, 384);
        options.projection = &rotation;
        // The previous drawing may have left another raster operation or pattern mode on the
        // bitmap. Both go back to 0 first, or the sea would not be a plain fill that covers the
        // old picture.
        SetRasterOp(&picture.bm, 0);
        SetPatternMode(&picture.bm, 0);
        SetColour(&picture.bm, 15);
        FillRect(&picture.bm, 0, 0, 1024, 768);
        return RedrawChartView(view, 1, &options);
    }

    void CompareWithGolden(const std::string& name) { CompareChartGolden(name, picture.Pixels()); }
};

// The harbour map and the general map around the anchorage.
constexpr PwkMeter kHarbourCentre{-152700, 6562100};
constexpr PwkMeter kGeneralCentre{-137700, 6546500};

TEST_F(DemoDrawing, ViewsAsReviewed)
{
    const struct {
        const char* golden;
        PwkMeter centre;
        double range;
        double degrees;
        // The switch to turn off, or null to leave them all on. The two members after it have
        // defaults, so a row can stop here and still get depth unit 1 and symbol style 2.
        int32_t swkDrawOptions::*off;
        int32_t depthUnit = 1;
        int32_t symbolStyle = 2;
    } cases[] = {
        {"chart_draw_harbour", kHarbourCentre, 1, 0, nullptr},
        {"chart_draw_harbour_30", kHarbourCentre, 1, 30, nullptr},
        {"chart_draw_general", kGeneralCentre, 5, 0, nullptr},
        {"chart_draw_general_30", kGeneralCentre, 5, 30, nullptr},
        {"chart_draw_general_no_contours", kGeneralCentre, 5, 0, &swkDrawOptions::depthContoursShown},
        {"chart_draw_general_no_coastline", kGeneralCentre, 5, 0, &swkDrawOptions::coastlineShown},
        {"chart_draw_general_no_aids", kGeneralCentre, 5, 0, &swkDrawOptions::navAidsShown},
        {"chart_draw_general_no_text", kGeneralCentre, 5, 0, &swkDrawOptions::textShown},
        {"chart_draw_general_no_soundings", kGeneralCentre, 5, 0, &swkDrawOptions::soundingsShown},
        {"chart_draw_general_feet", kGeneralCentre, 5, 0, nullptr, 2},
        {"chart_draw_general_fathoms_simple", kGeneralCentre, 5, 0, nullptr, 3, 1},
        {"chart_draw_harbour_simple", kHarbourCentre, 1, 0, nullptr, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        swkDrawOptions options;
        // A null member pointer must not be applied to the options, hence the test before it.
        if (c.off) options.*c.off = kWkSwitchOff;
        options.depthUnit = c.depthUnit;
        options.symbolStyle = c.symbolStyle;
        EXPECT_EQ(DrawView(c.centre, c.range, c.degrees, options), kWkSuccess);
        // The assertions inside the comparison return from that helper only, so a missing or
        // unreadable golden does not keep the later views from being drawn and compared.
        CompareWithGolden(c.golden);
    }
}

TEST_F(DemoDrawing, CancelledJobStopsTheLayers)
{
    // Static, so that the hook can use it without a capture; it is cleared below because it would
    // keep its value if the test were repeated in one process.
    static int calls;
    calls = 0;
    SetDrawAbortHook([] { return ++calls > 3; });
    EXPECT_EQ(DrawView(kGeneralCentre, 5, 0, swkDrawOptions{}), kWkDrawAborted);
    // The hook answers no three times and yes on the fourth call. A count of exactly four shows
    // that the drawing stopped at once and did not ask again.
    EXPECT_EQ(calls, 4);
}

// The view's pixel grid as the oracle takes it: map corner, metres per
// native pixel, native origin, zoom shift.
std::string GridArguments(const CwkMapContext& map)
{
    char text[256];
    // The context holds metres per unit, with 4096 units to a native pixel, and the factor turns
    // them into metres per native pixel. The order of the seven values is the order in which the
    // oracle reads its arguments.
    std::snprintf(text, sizeof text, "%d %d %.12g %.12g %d %d %d", map.header.lowerLeft.x, map.header.lowerLeft.y,
                  map.metresPerUnitX * 4096, map.metresPerUnitY * 4096, map.nativeOriginX, map.nativeOriginY,
                  map.relativeZoom);
    return text;
}

bool LandOracleReady()
{
    return ToolPresent("gmt") && std::system("/usr/bin/python3 -c 'import PIL, shapely' >/dev/null 2>&1") == 0;
}

const std::string kLandOracle = "/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/charts/chart_land_oracle.py ";

// Only the layers of the class bytes given are drawn.
void ShowOnlyClasses(CwkMapContext* map, std::initializer_list<uint8_t> classes)
{
    // One bit per class byte, 32 to a word: class 62 is bit 30 of word 1. The words are cleared
    // first, so classes enabled earlier do not stay in the picture.
    for (uint32_t& word : map->enabledClasses) word = 0;
    for (const uint8_t c : classes) map->enabledClasses[c / 32] |= 1u << (c % 32);
}

TEST_F(DemoDrawing, LandCoversTheScenesProjectedLand)
{
    if (!LandOracleReady()) ORACLE_MISSING() << "gmt, python3-pil and python3-shapely needed";
    const struct {
        PwkMeter centre;
        double range;
        int32_t map;
    } cases[] = {{kGeneralCentre, 5, 0}, {kHarbourCentre, 1, 1}, {kHarbourCentre, 0.5, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        int32_t changed = 0;
        ASSERT_EQ(InitMapContext(view, 1024, 768), kWkSuccess);
        ASSERT_FALSE(WkIsError(ChooseChartsForView(view, &c.centre, 1, c.range, 0, 1, &changed)));
        // The oracle is asked for the land of this same map below. If the chart choice picked
        // another one, the two masks would show different scenes.
        ASSERT_EQ(view->map.header.mapIndex, c.map);
        ASSERT_EQ(InitChartEngine(view), kWkSuccess);
        ShowOnlyClasses(&view->map, {62});
        SetRasterOp(&picture.bm, 0);
        SetColour(&picture.bm, 15);
        FillRect(&picture.bm, 0, 0, 1024, 768);
        // No projection is set, so the view is not turned; the grid arguments carry no angle, and
        // the oracle could not follow one.
        swkDrawOptions options;
        ASSERT_EQ(DrawChartLayers(view, &options), kWkSuccess);
        const std::string mask =
            RunWithInput(kLandOracle + "land " + std::to_string(c.map) + " " + GridArguments(view->map), "");
        // The mask is 768 rows of 1024 characters, each with a line end, hence 1025 to a row. The
        // size is asserted before indexing, since a failed oracle run may give less.
        ASSERT_EQ(mask.size(), size_t(1025 * 768)) << "oracle output";
        const std::vector<uint8_t> px = picture.Pixels();
        size_t both = 0, either = 0;
        for (int32_t row = 0; row < 768; ++row)
            for (int32_t x = 0; x < 1024; ++x) {
                // Colour 3 is the land fill. The picture's rows are 1024 long and the mask's 1025,
                // so the two need different offsets for the same pixel.
                const bool engine = px[size_t(row) * 1024 + size_t(x)] == 3;
                const bool oracle = mask[size_t(row) * 1025 + size_t(x)] == '1';
                both += engine && oracle;
                either += engine || oracle;
            }
        // Keeps two nearly empty masks from passing, and the division below from having a zero
        // divisor. The shared area must then be 98 percent of the joint area: of 20000 pixels that
        // either side calls land, at least 19600 must be land in both.
        ASSERT_GT(either, 10000u);
        EXPECT_GE(double(both) / double(either), 0.98) << both << " of " << either;
    }
}

// The demo maps' coastline lines (class byte 61) over their land (62): with
// the coastline shown they add black pixels along the land's edge and
// nowhere else; with it off the picture is the land's alone.
TEST_F(DemoDrawing, CoastlineSwitchShowsAndHidesTheShore)
{
    const struct {
        PwkMeter centre;
        double range;
    } cases[] = {{kGeneralCentre, 5}, {kHarbourCentre, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        // Draws the same view from scratch with the given classes and coastline switch, so the
        // three pictures can differ only through those two arguments.
        const auto draw = [&](std::initializer_list<uint8_t> classes, int32_t coastline) {
            int32_t changed = 0;
            EXPECT_EQ(InitMapContext(view, 1024, 768), kWkSuccess);
            EXPECT_FALSE(WkIsError(ChooseChartsForView(view, &c.centre, 1, c.range, 0, 1, &changed)));
            EXPECT_EQ(InitChartEngine(view), kWkSuccess);
            ShowOnlyClasses(&view->map, classes);
            SetRasterOp(&picture.bm, 0);
            SetColour(&picture.bm, 15);
            FillRect(&picture.bm, 0, 0, 1024, 768);
            swkDrawOptions options;
            options.coastlineShown = coastline;
            EXPECT_EQ(DrawChartLayers(view, &options), kWkSuccess);
            return picture.Pixels();
        };
        const std::vector<uint8_t> land = draw({62}, kWkSwitchOn);
        const std::vector<uint8_t> shown = draw({61, 62}, kWkSwitchOn);
        const std::vector<uint8_t> hidden = draw({61, 62}, kWkSwitchOff);
        EXPECT_TRUE(hidden == land) << "coastline drawn while switched off";
        // Points outside the picture count as not land, which lets the 5 x 5 window below run over
        // the border without reading past the pixels.
        const auto isLand = [&](int32_t x, int32_t y) {
            return x >= 0 && x < 1024 && y >= 0 && y < 768 && land[size_t(y) * 1024 + size_t(x)] == 3;
        };
        size_t coast = 0, offShore = 0;
        for (int32_t y = 0; y < 768; ++y)
            for (int32_t x = 0; x < 1024; ++x) {
                const size_t i = size_t(y) * 1024 + size_t(x);
                // Only pixels that the coastline layer changed are looked at. Where a line falls
                // on a pixel that already had its colour, nothing is counted.
                if (shown[i] == land[i]) continue;
                EXPECT_EQ(shown[i], 0) << "at " << x << "," << y;
                ++coast;
                // Land and water meet within two pixels of a coastline pixel.
                int32_t landNear = 0;
                for (int32_t dy = -2; dy <= 2; ++dy)
                    for (int32_t dx = -2; dx <= 2; ++dx) landNear += isLand(x + dx, y + dy);
                // The window holds 25 pixels of the land-only picture. None or all of them land
                // means that no shore is near; at most one coastline pixel in 200 may be like
                // that, so 20 of 4000.
                offShore += landNear == 0 || landNear == 25;
            }
        EXPECT_GT(coast, 1000u);
        // All but the few where the shore runs up an inlet narrower than
        // a pixel, which the land's fill covers.
        EXPECT_LE(offShore * 200, coast) << offShore << " of " << coast << " coastline pixels off the shore";
    }
}

TEST_F(DemoDrawing, DepthAreasTakeTheColourOfTheirSceneDepths)
{
    if (!LandOracleReady()) ORACLE_MISSING() << "gmt, python3-pil and python3-shapely needed";
    // Only these two shadings have depth limits of their own; 2 and 3 keep the style's colour, so
    // there would be no bands to compare.
    for (const int32_t shading : {0, 1}) {
        SCOPED_TRACE(shading);
        int32_t changed = 0;
        ASSERT_EQ(InitMapContext(view, 1024, 768), kWkSuccess);
        ASSERT_FALSE(WkIsError(ChooseChartsForView(view, &kGeneralCentre, 1, 5, 0, 1, &changed)));
        ASSERT_EQ(InitChartEngine(view), kWkSuccess);
        ShowOnlyClasses(&view->map, {kClassDepthArea});
        SetRasterOp(&picture.bm, 0);
        SetColour(&picture.bm, 15);
        FillRect(&picture.bm, 0, 0, 1024, 768);
        swkDrawOptions options;
        options.depthShading = uint8_t(shading);
        ASSERT_EQ(DrawChartLayers(view, &options), kWkSuccess);
        // The oracle answers with lines of x, y and the colour expected at that point, for the
        // same map, grid and shading as the picture.
        std::istringstream in(RunWithInput(
            kLandOracle + "depth " + std::to_string(view->map.header.mapIndex) + " " + GridArguments(view->map) +
                " " + std::to_string(shading),
            ""));
        int areas = 0;
        // The loop ends at the first triple that cannot be read in full, and a point is counted
        // only after its check. Empty output therefore leaves the count at 0 and fails the minimum
        // below.
        for (int32_t x = 0, y = 0, colour = 0; in >> x >> y >> colour; ++areas) {
            ASSERT_TRUE(x >= 0 && x < 1024 && y >= 0 && y < 768) << x << "," << y;
            // Here the oracle's y runs the other way from the row that At takes: y 0 is row 767.
            // The land mask above needs no such turn.
            EXPECT_EQ(picture.At(x, 767 - y), colour) << "at " << x << "," << y;
        }
        // The view over the Solent's middle holds depth areas of several
        // bands, each checked at a point well inside it.
        EXPECT_GE(areas, 6);
    }
}

}  // namespace
