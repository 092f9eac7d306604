// Chart point layers: the rule tables of the point symbol choice, the mark
// and flare rules, the light sectors and navigation-aid groups, text
// alignment, the depth split and the sounding label, checked as tables of
// cases; and the point layers of the demo charts drawn into the 1024 x 768
// engine picture and compared with reviewed goldens.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "chart_demo_engine.h"
#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_sounding.h"
#include "charts/chart_memory.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/chart_lights.h"
#include "charts/engine/chart_points.h"
#include "charts/engine/chart_symbols.h"
#include "charts/engine/geodesy.h"
#include "charts/engine/wk_engine.h"
#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"
#include "charts/support/raster_model.h"
#include "platform/png_writer.h"
#include "support/png_io.h"

namespace {

// Expected values in the tables below pair one of these sets with an image number. Where a rule
// has two sizes, a range up to and including 2.0 takes the large set and a wider one the small
// set: k20 against k27 for marks, k25 against k23 for dangers. Generic symbols in k22 have no such
// pair.
constexpr uint8_t k22 = kWkSetGeneric, k20 = kWkSetMarksLarge, k27 = kWkSetMarksSmall, k25 = kWkSetDangersLarge,
                  k23 = kWkSetDangersSmall, k26 = kWkSetTraffic;
// Absence of a symbol is an expected result of its own. The set is still compared in those rows,
// so a rule that finds nothing must also return the right set, mostly k22 or k20.
constexpr uint8_t kNo = kWkNoSymbol;

// Sets the class alone and leaves the other attributes at the defaults of swkPointAttributes. Rows
// named "without CATCTR" or "without WATLEV" depend on those defaults meaning "not given", so a
// changed default would alter what these rows test.
swkPointAttributes Object(int32_t objectClass)
{
    swkPointAttributes a;
    a.objectClass = objectClass;
    return a;
}

// ----- the point families ------------------------------------------------------

TEST(PointFamilies, SymbolByClassByteObjectAndAttributes)
{
    // Builds a complete attribute record inside a table row. The setter is generic, so each row
    // can pass its own lambda and name just the attributes its rule reads; the rest keep the
    // defaults from Object.
    const auto with = [](int32_t object, auto setter) {
        swkPointAttributes a = Object(object);
        setter(a);
        return a;
    };
    // Several rows come in pairs on either side of a rule's boundary. An obstruction gives {k25,
    // 0} at range 2.0 and {k23, 0} at 2.01, so the limit belongs to the large set. Style 2 reads
    // the attributes, while style 1 mostly falls back to one symbol per class byte: a control
    // point with CATCTR 1 is symbol 45 in style 2 and 8 in style 1.
    const struct {
        const char* name;
        int32_t classByte;
        swkPointAttributes a;
        double range;
        int32_t style;
        wkSymbolChoice want;
    } cases[] = {
        {"road annotation catroa 1", 16, with(kWkObjAnnotation, [](auto& a) { a.parentObject = 208, a.catroa = 1; }), 1, 2, {k22, 40}},
        {"road annotation catroa 5", 16, with(kWkObjAnnotation, [](auto& a) { a.parentObject = 208, a.catroa = 5; }), 1, 2, {k22, 6}},
        {"road annotation catroa 4", 16, with(kWkObjAnnotation, [](auto& a) { a.parentObject = 208, a.catroa = 4; }), 1, 2, {k22, kNo}},
        {"annotation of another parent", 16, with(kWkObjAnnotation, [](auto& a) { a.parentObject = 0, a.catroa = 1; }), 1, 2, {k22, kNo}},
        {"other object of the annotation layer", 16, Object(kWkObjLNDMRK), 1, 1, {k22, 10}},
        {"control point CATCTR 1", 28, with(kWkObjCTRPNT, [](auto& a) { a.catctr = 1; }), 1, 2, {k22, 45}},
        {"control point CATCTR 4", 28, with(kWkObjCTRPNT, [](auto& a) { a.catctr = 4; }), 1, 2, {k22, 1}},
        {"control point CATCTR 9", 28, with(kWkObjCTRPNT, [](auto& a) { a.catctr = 9; }), 1, 2, {k22, kNo}},
        {"control point without CATCTR", 28, Object(kWkObjCTRPNT), 1, 2, {k22, kNo}},
        {"control point, simple", 28, with(kWkObjCTRPNT, [](auto& a) { a.catctr = 1; }), 1, 1, {k22, 8}},
        {"control point, simple, no CATCTR", 28, Object(kWkObjCTRPNT), 1, 1, {k22, kNo}},
        {"pylon", 32, Object(kWkObjPYLONS), 1, 2, {k22, 17}},
        {"pylon, simple", 32, Object(kWkObjPYLONS), 1, 1, {k22, 9}},
        {"marine farm", 48, Object(kWkObjMARCUL), 1, 2, {k22, 23}},
        {"other object of class 48", 48, Object(kWkObjPYLONS), 1, 2, {k22, 16}},
        {"seabed with NATSUR: label only", 84, with(kWkObjSBDARE, [](auto& a) { a.natsur = 4; }), 1, 2, {k22, kNo}},
        {"weed with NATSUR", 84, with(kWkObjWEDKLP, [](auto& a) { a.natsur = 4; }), 1, 2, {k22, 37}},
        {"weed without NATSUR", 84, Object(kWkObjWEDKLP), 1, 2, {k22, kNo}},
        {"obstruction up to 2.0", 92, Object(96), 2.0, 2, {k25, 0}},
        {"obstruction above 2.0", 92, Object(96), 2.01, 1, {k23, 0}},
        {"rock WATLEV 3 up to 2.0", 124, with(154, [](auto& a) { a.watlev = 3; }), 2.0, 2, {k25, 3}},
        {"rock WATLEV 3 above", 124, with(154, [](auto& a) { a.watlev = 3; }), 2.01, 2, {k23, 2}},
        {"rock WATLEV 5 above", 124, with(154, [](auto& a) { a.watlev = 5; }), 3, 2, {k23, 4}},
        {"rock without WATLEV", 124, Object(154), 1, 2, {k25, 2}},
        {"rock WATLEV 7 above", 124, with(154, [](auto& a) { a.watlev = 7; }), 5, 2, {k23, 1}},
        {"coastguard", 128, Object(kWkObjCGUSTA), 1, 2, {k22, 3}},
        {"pilot boarding", 128, Object(kWkObjPILBOP), 1, 2, {k22, 33}},
        {"signal station", 128, Object(kWkObjSISTAW), 1, 2, {k22, 38}},
        {"other station", 128, Object(kWkObjPointWreck), 1, 2, {k22, 17}},
        {"pilot boarding, simple", 128, Object(kWkObjPILBOP), 1, 1, {k22, 33}},
        {"coastguard, simple", 128, Object(kWkObjCGUSTA), 1, 1, {k22, 38}},
        {"shoreline construction CATSLC 12", 136, with(kWkObjSLCONS, [](auto& a) { a.catslc = 12; }), 1, 2, {k22, 34}},
        {"shoreline construction CATSLC 4", 136, with(kWkObjSLCONS, [](auto& a) { a.catslc = 4; }), 1, 2, {k22, kNo}},
        {"other of class 136", 136, Object(kWkObjPYLONS), 1, 2, {k22, 27}},
        {"wreck CATWRK 2 up to 2.0", 176, with(kWkObjWRECKS, [](auto& a) { a.catwrk = 2; }), 2.0, 2, {k25, 7}},
        {"wreck CATWRK 2 above", 176, with(kWkObjWRECKS, [](auto& a) { a.catwrk = 2; }), 2.01, 2, {k23, 6}},
        {"wreck CATWRK 5", 176, with(kWkObjWRECKS, [](auto& a) { a.catwrk = 5; }), 1, 2, {k25, 8}},
        {"wreck without CATWRK, wide", 176, Object(kWkObjWRECKS), 9, 2, {k23, 5}},
        {"point wreck at any range", 176, Object(kWkObjPointWreck), 9, 2, {k25, 1}},
        {"other object of class 176", 176, Object(kWkObjPYLONS), 1, 2, {k22, kNo}},
        {"style table row 5", 20, Object(1), 1, 2, {k22, 2}},
        {"style table row 36", 144, Object(1), 1, 2, {k22, 49}},
        {"style table row 43", 172, Object(1), 1, 2, {k22, 12}},
        {"style table row without symbol", 24, Object(1), 1, 2, {k22, kNo}},
    };
    // The label pointer may be null, and these rows pass null because they check the symbol alone.
    // Set and symbol are cast to int so that a failure prints numbers instead of characters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wkSymbolChoice got = ChooseFamilySymbol(c.classByte, c.a, c.range, c.style, nullptr);
        EXPECT_EQ(int(got.set), int(c.want.set));
        EXPECT_EQ(int(got.symbol), int(c.want.symbol));
    }
}

// A row of the style table belongs to the class byte divided by 4: class 20 reads row 5 and gets
// symbol 2, class 144 reads row 36 and gets 49, class 24 reads row 6, which has none. Several
// fallbacks of the family rules equal these rows too, such as the simple pylon of class 32 with
// the 9 of row 8.
TEST(PointFamilies, PointStyleTableRows)
{
    // Pairs of row and symbol for the rows that have one. Row numbers missing here, such as 6 or
    // 44, are expected to have no symbol, so adding a symbol to the table means adding a pair
    // here.
    const std::vector<std::pair<int, int>> rows = {
        {3, 0}, {4, 10}, {5, 2}, {7, 8}, {8, 9}, {12, 16}, {13, 10}, {15, 20}, {16, 21}, {17, 22},
        {18, 10}, {20, 18}, {21, 37}, {22, 17}, {23, 0}, {24, 32}, {26, 10}, {28, 10}, {31, 1}, {32, 38},
        {33, 10}, {34, 27}, {36, 49}, {37, 25}, {38, 10}, {40, 8}, {41, 10}, {42, 19}, {43, 12}};
    // Walks through all 64 rows and not just the listed ones, so a row that gains a symbol by
    // mistake fails as well as one that loses it.
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        // The marker for "no symbol" is -1 because 0 is a real symbol number: rows 3 and 23 both
        // use it.
        int want = -1;
        for (const auto& [row, symbol] : rows)
            if (row == i) want = symbol;
        EXPECT_EQ(kWkPointStyles[i].hasSymbol != 0, want >= 0);
        // Where no symbol is wanted, the symbol field is left unchecked; hasSymbol alone decides.
        if (want >= 0) {
            EXPECT_EQ(kWkPointStyles[i].symbol, want);
        }
    }
}

TEST(PointFamilies, Landmarks)
{
    // The value column has no fixed meaning: the loop stores it in catlmk, catpra or catsil,
    // depending on the object. For the other objects it is not stored at all, so buildings are
    // decided by functn, and the pylon row, with nothing set but its class, shows the fallback 21.
    const struct {
        int32_t object, value, functn;
        wkSymbolChoice full;
    } cases[] = {
        {kWkObjLNDMRK, 1, kWkAbsent, {k20, 152}}, {kWkObjLNDMRK, 2, kWkAbsent, {k22, 7}},
        {kWkObjLNDMRK, 6, kWkAbsent, {k22, 13}},  {kWkObjLNDMRK, 7, 30, {k22, 29}},
        {kWkObjLNDMRK, 7, 32, {k22, 30}},         {kWkObjLNDMRK, 12, kWkAbsent, {k22, 25}},
        {kWkObjLNDMRK, 15, 21, {k22, 4}},         {kWkObjLNDMRK, 15, 22, {k22, 21}},
        {kWkObjLNDMRK, 17, 20, {k22, 4}},         {kWkObjLNDMRK, 17, 31, {k22, 46}},
        {kWkObjLNDMRK, 17, 1, {k22, 47}},         {kWkObjLNDMRK, 18, kWkAbsent, {k22, 51}},
        {kWkObjLNDMRK, 19, kWkAbsent, {k22, 50}}, {kWkObjLNDMRK, 20, 26, {k22, 28}},
        {kWkObjLNDMRK, 20, 21, {k22, 4}},         {kWkObjLNDMRK, 20, 2, {k22, 21}},
        {kWkObjLNDMRK, 8, kWkAbsent, {k22, 21}},  {kWkObjLNDMRK, kWkAbsent, kWkAbsent, {k22, 21}},
        {kWkObjBUISGL, 20, 20, {k22, 4}},         {kWkObjBUISGL, 24, 24, {k22, 42}},
        {kWkObjBUISGL, 27, 27, {k22, 28}},        {kWkObjBUISGL, 35, 35, {k22, 43}},
        {kWkObjBUISGL, 3, 3, {k22, 2}},           {kWkObjFORSTC, kWkAbsent, kWkAbsent, {k22, 15}},
        {kWkObjPRDARE, 2, kWkAbsent, {k22, 24}},  {kWkObjPRDARE, 5, kWkAbsent, {k22, 13}},
        {kWkObjPRDARE, 9, kWkAbsent, {k22, 50}},  {kWkObjPRDARE, 3, kWkAbsent, {k22, 41}},
        {kWkObjSILTNK, 2, kWkAbsent, {k22, 44}},  {kWkObjSILTNK, 4, kWkAbsent, {k22, 48}},
        {kWkObjSILTNK, 9, kWkAbsent, {k22, 43}},  {kWkObjPYLONS, 1, kWkAbsent, {k22, 21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.object) + " " + std::to_string(c.value) + " " + std::to_string(c.functn));
        swkPointAttributes a = Object(c.object);
        // The function attribute is set for each object, since the same category can split on it:
        // category 20 gives symbol 28 with function 26, symbol 4 with 21, and the plain 21 with 2.
        // Category 17 likewise has 46 for function 31 and 47 for function 1.
        a.functn = c.functn;
        if (c.object == kWkObjLNDMRK) a.catlmk = c.value;
        if (c.object == kWkObjPRDARE) a.catpra = c.value;
        if (c.object == kWkObjSILTNK) a.catsil = c.value;
        // Class byte 64 is row 16 of the style table, whose symbol is 21. That is also the result
        // for landmarks no rule recognises, so the full and the simple style agree on them.
        EXPECT_EQ(ChooseFamilySymbol(64, a, 1, 2, nullptr), c.full);
        // The simple style draws every landmark as symbol 21, in both ranges.
        EXPECT_EQ(ChooseFamilySymbol(64, a, 3, 1, nullptr), (wkSymbolChoice{k22, 21}));
    }
}

TEST(PointFamilies, SeabedLabels)
{
    // A null entry means that the code has no abbreviation and nothing is to be written. Several
    // codes share a label: 9, 11 and 18 all give "R".
    const std::vector<std::pair<int, const char*>> labels = {
        {1, "M"}, {2, "Cy"}, {3, "Si"}, {4, "S"}, {5, "St"}, {6, "G"}, {7, "P"}, {8, "Cb"}, {9, "R"},
        {10, nullptr}, {11, "R"}, {12, nullptr}, {14, "Co"}, {17, "Sh"}, {18, "R"}, {19, nullptr}};
    for (const auto& [natsur, want] : labels) {
        SCOPED_TRACE(natsur);
        swkPointAttributes a = Object(kWkObjSBDARE);
        a.natsur = natsur;
        // The pointer starts on a dummy text so that the null cases prove something: if the
        // function left the label untouched for code 10, the dummy would remain and the check
        // would fail.
        const char* label = "stale";
        EXPECT_EQ(ChooseFamilySymbol(84, a, 1, 2, &label).symbol, kNo);
        if (want == nullptr)
            EXPECT_EQ(label, nullptr);
        else
            EXPECT_STREQ(label, want);
    }
    // Weed without NATSUR is the opposite of weed with it: here the label "Wd" stands alone,
    // whereas a NATSUR value gives symbol 37, as the first table shows.
    const char* label = nullptr;
    EXPECT_EQ(ChooseFamilySymbol(84, Object(kWkObjWEDKLP), 1, 2, &label).symbol, kNo);
    EXPECT_STREQ(label, "Wd");
}

TEST(PointFamilies, MooringBuoysByShapeColourAndRange)
{
    // Shape and colour count only with catmor 7: shape 2 in colour 3 is image 54 there, but with
    // catmor 3 the same pair falls back to 138. Unlisted shapes or colours, such as shape 3 or
    // colour 1, also end at 138. In each row the small image is the large one less 4, for example
    // 54 and 50.
    const struct {
        int32_t catmor, boyshp, colour;
        uint8_t upTo2, above2;
    } cases[] = {
        {7, 2, 3, 54, 50},   {7, 2, 2, 57, 53},   {7, 2, 8, 58, 54},   {7, 6, 4, 32, 28},  {7, 6, 7, 36, 32},
        {7, 7, 6, 137, 133}, {7, 7, 8, 139, 135}, {7, 3, 3, 138, 134}, {7, 2, 1, 138, 134},
        {3, 2, 3, 138, 134}, {kWkAbsent, kWkAbsent, kWkAbsent, 138, 134},
    };
    // Each row is asked three times: just inside the 2.0 limit, just beyond it, and in style 1.
    // The last answer is generic symbol 26 whatever the shape and colour, so the simple style must
    // not look at them.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.catmor) + " " + std::to_string(c.boyshp) + " " + std::to_string(c.colour));
        swkPointAttributes a = Object(kWkObjMORFAC);
        a.catmor = c.catmor, a.boyshp = c.boyshp, a.colour = c.colour;
        EXPECT_EQ(ChooseFamilySymbol(104, a, 2.0, 2, nullptr), (wkSymbolChoice{k20, c.upTo2}));
        EXPECT_EQ(ChooseFamilySymbol(104, a, 2.01, 2, nullptr), (wkSymbolChoice{k27, c.above2}));
        EXPECT_EQ(ChooseFamilySymbol(104, a, 2.0, 1, nullptr), (wkSymbolChoice{k22, 26}));
    }
    // An object of class byte 104 that is not a mooring facility skips the buoy rules and gets
    // symbol 10, the one in row 26 of the style table.
    EXPECT_EQ(ChooseFamilySymbol(104, Object(kWkObjBERTHS), 1, 2, nullptr), (wkSymbolChoice{k22, 10}));
}

// Directions fall into steps of 22.5 degrees, each including its lower limit. With trafic 3 the
// symbol is the step plus 1: 180 / 22.5 = 8 gives 9. With trafic 4 opposite directions share a
// symbol, counted from 17: 202.5 folds to 22.5, step 1, and gives 18.
TEST(PointFamilies, TrafficDirections)
{
    // Angles outside 0 to below 360 are not wrapped: 360 and -0.5 give no symbol. A missing angle,
    // or a trafic value other than 3 and 4, gives symbol 0 for RDOCAL, while the PILBOP row gives
    // 25 despite its trafic 3 and angle.
    const struct {
        int32_t object, trafic;
        double orient;
        bool hasOrient;
        uint8_t want;
    } cases[] = {
        {kWkObjRDOCAL, 3, 0, true, 1},        {kWkObjRDOCAL, 3, 22.4999, true, 1}, {kWkObjRDOCAL, 3, 22.5, true, 2},
        {kWkObjRDOCAL, 3, 180, true, 9},      {kWkObjRDOCAL, 3, 337.5, true, 16},  {kWkObjRDOCAL, 3, 359.99, true, 16},
        {kWkObjRDOCAL, 3, 360, true, kNo},    {kWkObjRDOCAL, 3, -0.5, true, kNo},  {kWkObjRDOCAL, 4, 0, true, 17},
        {kWkObjRDOCAL, 4, 200, true, 17},     {kWkObjRDOCAL, 4, 22.5, true, 18},   {kWkObjRDOCAL, 4, 202.5, true, 18},
        {kWkObjRDOCAL, 4, 157.5, true, 24},   {kWkObjRDOCAL, 4, 359, true, 24},    {kWkObjRDOCAL, 4, 360, true, kNo},
        {kWkObjRDOCAL, 3, 0, false, 0},       {kWkObjRDOCAL, 4, 0, false, 0},      {kWkObjRDOCAL, 1, 90, true, 0},
        {kWkObjRDOCAL, kWkAbsent, 90, true, 0}, {kWkObjPILBOP, 3, 90, true, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.trafic) + " at " + std::to_string(c.orient) + (c.hasOrient ? "" : " (none)"));
        swkPointAttributes a = Object(c.object);
        a.trafic = c.trafic, a.orient = c.orient, a.hasOrient = c.hasOrient;
        EXPECT_EQ(ChooseFamilySymbol(148, a, 1, 2, nullptr), (wkSymbolChoice{k26, c.want}));
    }
}

// ----- marks and flares ------------------------------------------------------------

swkSymbolRequest Request(std::initializer_list<int32_t> colours)
{
    // Keeps the colours in the order given, which matters because the mark rules read them as a
    // sequence: black-yellow and yellow-black are different cardinal marks. The count must start
    // at 0 and the list must fit the request's colour array; the longest lists in these tables
    // have four entries.
    swkSymbolRequest r;
    for (int32_t c : colours) r.colours[r.colourCount++] = c;
    return r;
}

// Style 1 goes by object class and colour list and does not tell shapes apart. A colour list
// without a rule drops to the class's plain image: 4 for beacons, as with two colours on a special
// beacon, and 141 for buoys, as with red-green-red-green.
TEST(MarkRules, StyleOneByClassAndColours)
{
    constexpr int32_t R = kWkRed, G = kWkGreen, B = kWkBlack, Y = kWkYellow, W = kWkWhite;
    const auto req = [](std::initializer_list<int32_t> cs, auto setter) {
        swkSymbolRequest r = Request(cs);
        setter(r);
        return r;
    };
    const auto none = [](swkSymbolRequest&) {};
    // Not every mark shrinks beyond range 2.0. The cardinal buoy changes from {k20, 81} to {k27,
    // 77}, but other buoys stay in k20 even at range 5, and so do lateral beacons once marsys is
    // given, up to range 10. The wide ranges in such rows are there to catch a size switch applied
    // too broadly.
    const struct {
        const char* name;
        int32_t object;
        swkSymbolRequest request;
        double range;
        wkBitMapRef want;
    } cases[] = {
        {"cardinal beacon", kWkObjBCNCAR, Request({B, Y}), 1, {k20, 4}},
        {"isolated danger beacon BRB", kWkObjBCNISD, Request({B, R, B, Y}), 1, {k20, 13}},
        {"isolated danger beacon BR", kWkObjBCNISD, Request({B, R}), 3, {k27, 4}},
        {"lateral beacon RGR", kWkObjBCNLAT, Request({R, G, R}), 1, {k20, 1}},
        {"lateral beacon GR", kWkObjBCNLAT, Request({G, R}), 3, {k27, 2}},
        {"lateral beacon RGR system A at range 10", kWkObjBCNLAT, req({R, G, R}, [](auto& r) { r.marsys = 1; }), 10, {k20, 19}},
        {"lateral beacon G system A", kWkObjBCNLAT, req({G}, [](auto& r) { r.marsys = 1; }), 10, {k20, 22}},
        {"lateral beacon R system B", kWkObjBCNLAT, req({R}, [](auto& r) { r.marsys = 2; }), 10, {k20, 21}},
        {"lateral beacon G system B", kWkObjBCNLAT, req({G}, [](auto& r) { r.marsys = 2; }), 1, {k20, 20}},
        {"lateral beacon red yellow: none", kWkObjBCNLAT, Request({R, Y}), 1, {k20, kNo}},
        {"lateral beacon without colours", kWkObjBCNLAT, Request({}), 3, {k27, 4}},
        {"lateral beacon four colours system A", kWkObjBCNLAT, req({R, G, R, G}, [](auto& r) { r.marsys = 1; }), 3, {k20, 4}},
        {"safe water beacon WR", kWkObjBCNSAW, Request({W, R}), 1, {k20, 14}},
        {"safe water beacon RW", kWkObjBCNSAW, Request({R, W, R}), 1, {k20, 14}},
        {"safe water beacon R", kWkObjBCNSAW, Request({R}), 1, {k20, 4}},
        {"special beacon yellow", kWkObjBCNSPP, Request({Y}), 1, {k20, 3}},
        {"special beacon grey", kWkObjBCNSPP, Request({kWkGrey}), 1, {k20, 6}},
        {"special beacon orange", kWkObjBCNSPP, Request({kWkOrange}), 1, {k20, 5}},
        {"special beacon two colours", kWkObjBCNSPP, Request({Y, B}), 1, {k20, 4}},
        {"cardinal buoy at 2.0", kWkObjBOYCAR, Request({B, Y}), 2.0, {k20, 81}},
        {"cardinal buoy at 2.001", kWkObjBOYCAR, Request({B, Y}), 2.001, {k27, 77}},
        {"installation buoy red", kWkObjBOYINB, Request({R}), 5, {k20, 142}},
        {"installation buoy grey", kWkObjBOYINB, Request({kWkGrey}), 1, {k20, 141}},
        {"isolated danger buoy", kWkObjBOYISD, Request({B, R, B}), 5, {k20, 147}},
        {"lateral buoy GRG", kWkObjBOYLAT, Request({G, R, G}), 1, {k20, 146}},
        {"lateral buoy RG", kWkObjBOYLAT, Request({R, G}), 1, {k20, 149}},
        {"lateral buoy RGRG", kWkObjBOYLAT, Request({R, G, R, G}), 1, {k20, 141}},
        {"safe water buoy", kWkObjBOYSAW, Request({R, W}), 4, {k20, 148}},
        {"special buoy yellow", kWkObjBOYSPP, Request({Y}), 1, {k20, 144}},
        {"special buoy RG first", kWkObjBOYSPP, Request({R, G, Y}), 1, {k20, 149}},
        {"special buoy black", kWkObjBOYSPP, Request({B}), 1, {k20, 141}},
        {"daymark TOPSHP 24", kWkObjDAYMAR, req({}, [](auto& r) { r.topshp = 24; }), 9, {k20, 154}},
        {"daymark other", kWkObjDAYMAR, Request({}), 1, {k20, 153}},
        {"fog signal", kWkObjFOGSIG, Request({}), 9, {k20, 156}},
        {"light float wide", kWkObjLITFLT, Request({}), 9, {k27, 138}},
        {"light vessel", kWkObjLITVES, Request({}), 1, {k20, 158}},
        {"radar line", kWkObjRADLNE, Request({}), 1, {255, kNo}},
        {"radar reflector", kWkObjRADRFL, Request({}), 1, {k20, 159}},
        {"radar station CATRAS 1", kWkObjRADSTA, req({}, [](auto& r) { r.catras = 1; }), 1, {k20, 151}},
        {"radar station CATRAS 2", kWkObjRADSTA, req({}, [](auto& r) { r.catras = 2; }), 9, {k20, 160}},
        {"radar station other", kWkObjRADSTA, Request({}), 1, {k22, 10}},
        {"radio station", kWkObjRDOSTA, Request({}), 1, {k20, 160}},
        {"retro-reflector", kWkObjRETRFL, Request({}), 1, {k20, 162}},
        {"radar transponder", kWkObjRTPBCN, Request({}), 1, {k20, 161}},
        {"topmark 4 large", kWkObjTOPMAR, req({}, [](auto& r) { r.topshp = 4; }), 1, {k20, 170}},
        {"topmark 4 small", kWkObjTOPMAR, req({}, [](auto& r) { r.topshp = 4; }), 3, {k27, 147}},
        {"topmark 13", kWkObjTOPMAR, req({}, [](auto& r) { r.topshp = 13; }), 1, {k20, 165}},
        {"topmark 1: none", kWkObjTOPMAR, req({}, [](auto& r) { r.topshp = 1; }), 1, {k20, kNo}},
        {"berth: generic", kWkObjBERTHS, Request({}), 1, {k22, 17}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The radar line row is the one case where the set also differs from the usual ones: it is
        // 255 with no image in style 1, while style 2 expects {k20, kNo} for the same object.
        const wkBitMapRef got = ChooseMarkImage(c.object, c.request, c.range, 1);
        EXPECT_EQ(int(got.set), int(c.want.set));
        EXPECT_EQ(int(got.image), int(c.want.image));
        // Both flags are expected to be 1 for every row, including the rows that find no image.
        EXPECT_EQ(got.flag1, 1);
        EXPECT_EQ(got.flag2, 1);
    }
    (void)none;
}

// Style 2 adds the shape of the beacon or buoy, CATCAM and the topmark shape to the colour list.
// Buoy images lie in blocks by shape, with the colour choosing inside the block, and their small
// versions are numbered 4 lower: the red can is 54 in k20 and 50 in k27. Topmarks do not follow
// that offset.
TEST(MarkRules, StyleTwoDistinguishesShapes)
{
    constexpr int32_t R = kWkRed, G = kWkGreen, B = kWkBlack, Y = kWkYellow;
    const auto req = [](std::initializer_list<int32_t> cs, int32_t bcnshp, int32_t boyshp, int32_t catcam,
                        int32_t topshp) {
        swkSymbolRequest r = Request(cs);
        r.bcnshp = bcnshp, r.boyshp = boyshp, r.catcam = catcam, r.topshp = topshp;
        return r;
    };
    // Shorthand for an attribute that is not given, so that a row shows which shape or category
    // its rule really depends on.
    constexpr int32_t A = kWkAbsent;
    // CATCAM counts just for some shapes. On beacon shape 5, yellow-black with CATCAM 4 gives the
    // west image 12, but with CATCAM 1 it drops to 4 because those colours do not fit north. Shape
    // 1 ignores it: black-yellow-black stays east, 11, despite CATCAM 1. A lateral buoy without a
    // block of its own borrows the conical one: the green spar is 95, and the small green cone 91
    // is that less 4.
    const struct {
        const char* name;
        int32_t object;
        swkSymbolRequest request;
        double range;
        wkBitMapRef want;
    } cases[] = {
        {"cardinal beacon north", kWkObjBCNCAR, req({B, Y}, 1, A, A, A), 1, {k20, 9}},
        {"cardinal beacon south", kWkObjBCNCAR, req({Y, B}, 1, A, A, A), 3, {k27, 10}},
        {"cardinal beacon east", kWkObjBCNCAR, req({B, Y, B}, 1, A, A, A), 1, {k20, 11}},
        {"cardinal beacon west", kWkObjBCNCAR, req({Y, B, Y}, 1, A, A, A), 1, {k20, 12}},
        {"pile beacon by CATCAM west, two colours", kWkObjBCNCAR, req({Y, B}, 5, A, 4, A), 1, {k20, 12}},
        {"pile beacon by CATCAM north, other colours", kWkObjBCNCAR, req({Y, B}, 5, A, 1, A), 1, {k20, 4}},
        {"stake beacon BYB ignores CATCAM", kWkObjBCNCAR, req({B, Y, B}, 1, A, 1, A), 1, {k20, 11}},
        {"lateral beacon RG", kWkObjBCNLAT, req({R, G}, 1, A, A, A), 1, {k20, 15}},
        {"lateral beacon GRG", kWkObjBCNLAT, req({G, R, G}, 1, A, A, A), 1, {k20, 8}},
        {"lateral beacon other", kWkObjBCNLAT, req({Y}, 1, A, A, A), 1, {k20, 4}},
        {"isolated danger beacon with any colour", kWkObjBCNISD, req({Y}, 1, A, A, A), 1, {k20, 13}},
        {"beacon without colours: stake", kWkObjBCNSAW, req({}, 1, A, A, A), 1, {k20, 18}},
        {"beacon without colours: cairn small", kWkObjBCNLAT, req({}, 3, A, A, A), 3, {k27, 19}},
        {"beacon without colours: lattice small", kWkObjBCNSPP, req({}, 6, A, A, A), 3, {k27, 137}},
        {"lateral buoy can red", kWkObjBOYLAT, req({R}, A, 2, A, A), 1, {k20, 54}},
        {"lateral buoy can red, small four places lower", kWkObjBOYLAT, req({R}, A, 2, A, A), 3, {k27, 50}},
        {"lateral buoy conical green", kWkObjBOYLAT, req({G}, A, 1, A, A), 3, {k27, 91}},
        {"lateral buoy pillar RGR", kWkObjBOYLAT, req({R, G, R}, A, 4, A, A), 1, {k20, 77}},
        {"lateral buoy unknown list falls back to the conical block", kWkObjBOYLAT, req({R, Y}, A, 2, A, A), 1, {k20, 97}},
        {"lateral spar buoy takes the conical block", kWkObjBOYLAT, req({G}, A, 5, A, A), 1, {k20, 95}},
        {"cardinal pillar buoy north as the style 1 image", kWkObjBOYCAR, req({B, Y}, A, 4, 1, A), 3, {k27, 77}},
        {"cardinal buoy pillar by CATCAM east", kWkObjBOYCAR, req({B, Y, B}, A, 4, 2, A), 1, {k20, 82}},
        {"cardinal buoy can south", kWkObjBOYCAR, req({Y, B}, A, 2, A, A), 1, {k20, 66}},
        {"cardinal spar buoy: no block", kWkObjBOYCAR, req({Y, B}, A, 5, A, A), 1, {k20, 138}},
        {"isolated danger buoy spherical", kWkObjBOYISD, req({B, R, B}, A, 3, A, A), 1, {k20, 126}},
        {"ice buoy: no block", kWkObjBOYSPP, req({Y}, A, 8, A, A), 3, {k27, 134}},
        {"barrel buoy without colour", kWkObjBOYSPP, req({}, A, 6, A, A), 1, {k20, 34}},
        {"mooring-coloured barrel buoy grey, small", kWkObjBOYSPP, req({kWkGrey}, A, 6, A, A), 3, {k27, 32}},
        {"installation buoy red", kWkObjBOYINB, req({R}, A, 2, A, A), 1, {k20, 135}},
        {"installation buoy red small", kWkObjBOYINB, req({R}, A, 2, A, A), 3, {k27, 131}},
        {"installation buoy orange", kWkObjBOYINB, req({kWkOrange}, A, 2, A, A), 1, {k20, 139}},
        {"super-buoy without colour", kWkObjBOYSPP, req({}, A, 7, A, A), 3, {k27, 134}},
        {"topmark cone red", kWkObjTOPMAR, req({R}, A, A, A, 1), 1, {k20, 47}},
        {"topmark cone black", kWkObjTOPMAR, req({B}, A, A, A, 1), 3, {k27, 163}},
        {"topmark cylinder green", kWkObjTOPMAR, req({G}, A, A, A, 5), 1, {k20, 86}},
        {"topmark sphere red", kWkObjTOPMAR, req({R}, A, A, A, 3), 1, {k20, 87}},
        {"topmark sphere black", kWkObjTOPMAR, req({B}, A, A, A, 3), 1, {k20, 24}},
        {"topmark 10 small", kWkObjTOPMAR, req({}, A, A, A, 10), 3, {k27, 145}},
        {"topmark 12: none", kWkObjTOPMAR, req({}, A, A, A, 12), 1, {k20, kNo}},
        {"radar line", kWkObjRADLNE, req({}, A, A, A, A), 1, {k20, kNo}},
        {"berth", kWkObjBERTHS, req({}, A, A, A, A), 1, {k22, 17}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wkBitMapRef got = ChooseMarkImage(c.object, c.request, c.range, 2);
        EXPECT_EQ(int(got.set), int(c.want.set));
        EXPECT_EQ(int(got.image), int(c.want.image));
    }
}

// Makes a light with one colour, category and visibility. A limit of -1 means not given, and the
// light counts as having a sector as soon as either limit is present. A light with limits -1 and
// 45 therefore has hasSector set, yet SectorRadius must still treat it as all-round.
swkLightEntry Light(int32_t colour, int32_t catlit = kWkAbsent, int32_t litvis = kWkAbsent, double s1 = -1,
                    double s2 = -1)
{
    swkLightEntry e;
    // Each list is filled with the absent value first, so that reading past the first entry finds
    // nothing instead of leftover or zero values that could pass for a real code.
    for (int32_t i = 0; i < 15; ++i) e.colours[i] = e.categories[i] = e.visibilities[i] = kWkAbsent;
    e.colours[0] = colour, e.categories[0] = catlit, e.visibilities[0] = litvis;
    e.sector1 = s1, e.sector2 = s2;
    e.hasSector = s1 != -1 || s2 != -1;
    return e;
}

TEST(MarkRules, LightFlares)
{
    // Flare images run in groups of four in the order white, red, green, yellow: 1 to 4, 5 to 8
    // and 10 to 13. Style and mark class choose the group, so red without a mark is 6 in style 2,
    // and red on class 16 is 2 in style 2 but 11 in style 1. Categories 8, 11 and 9 override the
    // colour with 0 or 9 just for class 0; on a mark they are ignored, as green with category 9 on
    // class 5 shows.
    const struct {
        int32_t style, markClass, colour, catlit, want;
    } cases[] = {
        {2, 0, kWkRed, 1, 6},     {2, 0, kWkGreen, 1, 7},   {2, 0, kWkYellow, 1, 8},  {2, 0, kWkWhite, 1, 5},
        {2, 0, kWkRed, 8, 0},     {2, 0, kWkRed, 11, 0},    {2, 0, kWkRed, 9, 9},     {2, 10, kWkGreen, 1, 7},
        {2, 17, kWkRed, 1, 6},    {2, 16, kWkRed, 1, 2},    {2, 5, kWkGreen, 9, 3},   {2, 14, kWkWhite, 8, 1},
        {1, 0, kWkRed, 8, 0},     {1, 0, kWkRed, 9, 9},     {1, 0, kWkYellow, 1, 4},  {1, 7, kWkRed, 1, 2},
        {1, 16, kWkRed, 1, 11},   {1, 16, kWkWhite, 8, 10}, {1, 10, kWkGreen, 1, 12}, {1, 12, kWkYellow, 1, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " on " + std::to_string(c.markClass) + " colour " +
                     std::to_string(c.colour) + " catlit " + std::to_string(c.catlit));
        const wkBitMapRef got = ChooseLightFlare(c.markClass, Light(c.colour, c.catlit), c.style);
        EXPECT_EQ(int(got.set), int(kWkSetFlares));
        EXPECT_EQ(int(got.image), c.want);
    }
    // The anchor starts at -1, which is not an expected result, so a coordinate the function fails
    // to write is noticed. A red light without a mark in style 2 takes image 6 and therefore the
    // anchor of its group.
    int32_t anchor[2] = {-1, -1};
    wkBitMapRef ref;
    const swkLightEntry red = Light(kWkRed, 1);
    EXPECT_EQ(SelectLightSymbol(&ref, anchor, 0, &red, 0, 2), kWkSuccess);
    EXPECT_EQ(anchor[0], 4);  // images 5-8 anchor at (4, 13)
    EXPECT_EQ(anchor[1], 13);
}

// ----- light sectors --------------------------------------------------------------

TEST(LightSectors, AnglesColoursAndRadii)
{
    double start = 0, end = 0;
    // Bearings are given from seaward and turn the other way from the drawing angle, so the limits
    // swap: the angle is 90 - (bearing + 180). Limit 180 gives the start, -270 degrees, and limit
    // 90 gives the end, -180 degrees.
    SectorAngles(Light(kWkRed, 1, kWkAbsent, 90, 180), 0, &start, &end);
    // The shortened pi is deliberate in the expected value. EXPECT_DOUBLE_EQ tolerates just 4
    // units in the last place, and an expectation built on std::numbers::pi would differ by far
    // more than that.
    EXPECT_DOUBLE_EQ(start, -270 * 3.141592654 / 180);
    EXPECT_DOUBLE_EQ(end, -180 * 3.141592654 / 180);
    // The second argument is a rotation in radians that is added to the angle, so a turned chart
    // turns its sectors by the same amount.
    SectorAngles(Light(kWkRed, 1, kWkAbsent, 90, 180), 0.5, &start, &end);
    EXPECT_DOUBLE_EQ(start, -270 * 3.141592654 / 180 + 0.5);

    // Colours without a sector colour of their own, and a light that gives none, are drawn like
    // white in 13.
    const std::vector<std::pair<int, int>> colours = {{kWkRed, 9}, {kWkGreen, 10}, {kWkYellow, 11}, {kWkWhite, 13},
                                                      {kWkAbsent, 13}, {kWkOrange, 13}};
    for (const auto& [colour, want] : colours) EXPECT_EQ(SectorColour(colour), want) << colour;

    // An all-round light has radius 30, a sector 60, and the narrower of two overlapping sectors
    // 90 so that both arcs stay visible. In the case across 360, the sector from 300 to 30 spans
    // 90 degrees and the one from 350 to 10 just 20, so the second moves out. Sectors that merely
    // share a limit, such as 275, do not overlap.
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> sectors;
        std::vector<int32_t> radii;
    } cases[] = {
        {"all-round light: equal limits", {{90, 90}}, {30}},
        {"all-round light: one limit missing", {{-1, 45}}, {30}},
        {"one sector", {{90, 180}}, {60}},
        {"overlap: the narrower gets 90", {{90, 180}, {120, 150}}, {60, 90}},
        {"overlap across 360", {{300, 30}, {350, 10}}, {60, 90}},
        {"adjacent sectors do not overlap", {{245, 275}, {275, 300}, {215, 245}}, {60, 60, 60}},
        {"disjoint", {{0, 45}, {90, 135}}, {60, 60}},
        {"all-round lights take no part in the overlap", {{90, 180}, {-1, -1}}, {60, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        swkLightGroup group;
        // The group's last field is the index of its last entry and is -1 while it is empty, so it
        // has to be raised before the entry is stored.
        for (const auto& [s1, s2] : c.sectors) group.entries[++group.last] = Light(kWkRed, 1, kWkAbsent, s1, s2);
        for (size_t i = 0; i < c.radii.size(); ++i) EXPECT_EQ(SectorRadius(group, int32_t(i)), c.radii[i]) << i;
    }
    // Both helpers go clockwise from the first limit to the second and may pass 360: from 350 to
    // 20 is 30 degrees, from 20 to 350 is 330. The limit itself is not inside, which is what keeps
    // adjacent sectors from counting as overlapping.
    EXPECT_TRUE(AngleWithin(10, 350, 20));
    EXPECT_FALSE(AngleWithin(350, 350, 20));
    EXPECT_FALSE(AngleWithin(180, 350, 20));
    EXPECT_DOUBLE_EQ(AngleSpan(350, 20), 30);
    EXPECT_DOUBLE_EQ(AngleSpan(20, 350), 330);
}

// A picture with the chart fonts, symbols and dash patterns installed.
class ChartPicture : public ::testing::Test {
protected:
    // The fonts are static because RegisterFont is handed their address, and the registration can
    // be used after SetUp has returned. The tables are set up before each test, so a test does not
    // depend on what an earlier one registered. Clear comes last and leaves a background of colour
    // 15.
    void SetUp() override
    {
        static wkFont fonts[9];
        for (int32_t i = 0; i < 9; ++i) {
            InitChartFont(&fonts[i], i);
            RegisterFont(&fonts[i], i);
        }
        InstallChartSymbols(&picture.bm);
        DefineFillPattern(kWkDashPatterns, 0, 8, 1, 1, 6);
        Clear();
    }
    // The raster operation is reset before the fill, since a mode left by an earlier drawing could
    // combine with the old pixels instead of replacing them. The current colour remains 15
    // afterwards, so a test that draws in the current colour must choose its ink first.
    void Clear()
    {
        SetColour(&picture.bm, 15);
        SetRasterOp(&picture.bm, 0);
        FillRect(&picture.bm, 0, 0, picture.bm.width, picture.bm.height);
    }
    // Counts the pixels of one colour in the whole picture, which tells whether something was
    // drawn without fixing where.
    int Count(uint8_t colour) const
    {
        int n = 0;
        for (const uint8_t p : picture.Pixels()) n += p == colour;
        return n;
    }
    uint8_t At(int32_t x, int32_t y) const { return ReadPixel(&picture.bm, x, y); }

    RasterPicture picture{400, 400};
};

using LightSectorDrawing = ChartPicture;

TEST_F(LightSectorDrawing, ArcsLegsAndCircles)
{
    const struct {
        const char* name;
        std::vector<swkLightEntry> lights;
        uint8_t arcColour;
        int32_t radius;  // of the first light, probed on its arc's middle
        double middle;   // bearing from seaward, degrees
        bool legs;
    } cases[] = {
        {"red sector 90-180", {Light(kWkRed, 1, kWkAbsent, 90, 180)}, 9, 60, 135, true},
        {"white sector", {Light(kWkWhite, 1, kWkAbsent, 90, 180)}, 13, 60, 135, true},
        {"obscured sector dashed in colour 8", {Light(kWkGreen, 1, 7, 90, 180)}, 8, 60, 135, true},
        {"all-round light", {Light(kWkYellow, 1, kWkAbsent, 90, 90)}, 11, 30, 135, false},
        {"narrower overlapping sector at 90", {Light(kWkGreen, 1, kWkAbsent, 120, 150), Light(kWkRed, 1, kWkAbsent, 90, 180)}, 10, 90, 135, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        ClearLightList();
        // LightGroup gives access to one shared list that DrawLightSectors reads, not to a copy,
        // so the list must be cleared before each case or the lights of the previous one would be
        // drawn again and could change the radii.
        for (const swkLightEntry& l : c.lights) LightGroup().entries[++LightGroup().last] = l;
        DrawLightSectors(&picture.bm, 200, 200, 0);
        // The arc runs round the light at its radius: the sector of bearing b
        // (from seaward) lies at screen angle 90 - (b + 180) degrees.
        const double a = (90 - (c.middle + 180)) * std::numbers::pi / 180;
        bool found = false;
        // Probes from 2 px inside to 2 px outside the radius, each with its eight neighbours, so
        // that rounding of the arc does not decide the result. For bearing 135 the angle is -225
        // degrees, and radius 60 gives the point (158, 242) around the light at (200, 200).
        for (int dr = -2; dr <= 2 && !found; ++dr) {
            const int32_t x = 200 + int32_t(std::lround(std::cos(a) * (c.radius + dr)));
            const int32_t y = 200 + int32_t(std::lround(std::sin(a) * (c.radius + dr)));
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) found = found || At(x + dx, y + dy) == c.arcColour;
        }
        EXPECT_TRUE(found) << "no arc of colour " << int(c.arcColour) << " at radius " << c.radius;
        // The limit legs start 5 px out and reach 145 px.
        const double leg = (90 - (90 + 180.0)) * std::numbers::pi / 180;
        // Bearing 90 becomes -180 degrees, so the probed leg runs straight towards smaller x on
        // the row of the light. In the case with two lights it belongs to the second, wider
        // sector.
        const int32_t x = 200 + int32_t(std::cos(leg) * 140), y = 200 + int32_t(std::sin(leg) * 140);
        int legInk = 0;
        // Takes 139 probes along the leg and asks for more than 20 in colour 8, so the line need
        // not be unbroken. The all-round light must stay at or below that count, which shows that
        // equal limits produce no legs.
        for (int r = 6; r < 145; ++r)
            legInk += At(200 + int32_t(std::cos(leg) * r), 200 + int32_t(std::sin(leg) * r)) == 8;
        EXPECT_EQ(legInk > 20, c.legs) << legInk;
        EXPECT_EQ(At(200 + int32_t(std::cos(leg) * 2), 200 + int32_t(std::sin(leg) * 2)), 15) << "legs start 5 px out";
        (void)x, (void)y;
    }
    // The list outlives the fixture, so it is emptied for whichever test runs next in the same
    // process.
    ClearLightList();
}

// ----- text alignment and soundings -------------------------------------------------

TEST(PointTexts, AlignmentCodes)
{
    static wkFont font;
    InitChartFont(&font, 3);  // 9 x 15
    RegisterFont(&font, 3);
    const int32_t w = FontMaxWidth(3), h = FontHeight(3), d = FontDescent(3);
    ASSERT_GT(w, 0);
    // The middle is half the height above the descent, plus the descent, in whole pixels. The
    // expected values are built from the font's own measures, so they follow the font if it
    // changes.
    const int32_t n = 5, mid = (h - d) / 2 + d;
    // The code's remainder by 3 picks the start, middle or end of the text, and codes 0 to 11 form
    // four rows with different heights. With five characters 9 px wide the text is 45 px long, so
    // the centred x is 100 - 22 = 78 and the right-aligned one 55. Codes outside that span, here
    // 12 and -1, leave the point as it is and still succeed.
    const struct {
        int32_t code, x, y;
    } cases[] = {
        {0, 100, 200 - h},           {1, 100 - n * w / 2, 200 - h},   {2, 100 - n * w, 200 - h},
        {3, 100, 200 - mid},         {4, 100 - n * w / 2, 200 - mid}, {5, 100 - n * w, 200 - mid},
        {6, 100, 200},               {7, 100 - n * w / 2, 200},       {8, 100 - n * w, 200},
        {9, 100, 200 - d},           {10, 100 - n * w / 2, 200 - d},  {11, 100 - n * w, 200 - d},
        {12, 100, 200},              {-1, 100, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        wkPixel out;
        ASSERT_EQ(AlignText({100, 200}, n, 3, c.code, &out), kWkSuccess);
        EXPECT_EQ(out.x, c.x);
        EXPECT_EQ(out.y, c.y);
    }
}

TEST(PointTexts, RotationAngleAndPlacementEntry)
{
    // The angle is cut to whole degrees before a negative one is brought into 0 to 359: -0.5
    // radians is -28.65 degrees, cut to -28, plus 360 gives 332. Cutting after the addition would
    // give 331.
    EXPECT_EQ(TextAngleOfRotation(-0.5), 332);
    EXPECT_EQ(TextAngleOfRotation(0), 0);
    EXPECT_EQ(TextAngleOfRotation(30 * std::numbers::pi / 180), 29);  // 29.99999 truncated
    EXPECT_EQ(TextAngleOfRotation(0.5), 28);
    // The entry is the text index less the range level, lowered further by a negative zoom shift:
    // 5 - 3 = 2, and with shift -1 it is 1. A result below 0 or not below the count gives -1, as
    // entry 2 of a count of 2 does. The shift of 2 still gives entry 2.
    const struct {
        int32_t textIndex, rangeLevel, zoomShift, count, want;
    } cases[] = {
        {5, 3, 0, 3, 2}, {5, 3, 0, 2, -1}, {5, 5, 0, 3, 0}, {5, 6, 0, 3, -1}, {5, 3, -1, 3, 1}, {5, 3, -3, 3, -1},
        {5, 3, 2, 3, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlacementEntryIndex(c.textIndex, c.rangeLevel, c.zoomShift, c.count), c.want)
            << c.textIndex << " " << c.rangeLevel << " " << c.zoomShift << " " << c.count;
}

TEST(Soundings, SplitDepthValue)
{
    constexpr uint16_t M = kWkUnitMetres, F = kWkUnitFeet, Fm = kWkUnitFathoms;
    // Flag 1 says that the tenth is not to be shown, flag 2 that the depth is negative; -2.0 sets
    // both and gives 3. Flag 1 appears when the tenth is 0 and also at depths of 30 m or more in
    // any unit: 16.5 fathoms are about 30.16 m, so its tenth 5 is returned but flagged. Tenths are
    // not rounded up: 5.470 gives 4.
    const struct {
        double depth;
        uint16_t from, to;
        int32_t whole, tenth;
        uint8_t flags;
        wkResult result;
    } cases[] = {
        {12.34, M, M, 12, 3, 0, kWkSuccess},
        {35.0, M, M, 35, 0, 1, kWkSuccess},
        {-1.5, M, M, 1, 5, 2, kWkSuccess},
        {-2.0, M, M, 2, 0, 3, kWkSuccess},
        {30.0, M, M, 30, 0, 1, kWkSuccess},
        {29.9, M, M, 29, 9, 0, kWkSuccess},
        {30.1, M, M, 30, 1, 1, kWkSuccess},
        {12.3, M, F, 40, 3, 0, kWkSuccess},  // 40.354 ft
        {45.0, M, F, 147, 6, 1, kWkSuccess},  // above 98.4 ft: no tenths
        {10.0, M, Fm, 5, 4, 0, kWkSuccess},  // x 0.54701999 = 5.470
        {40.0, F, M, 12, 1, 0, kWkSuccess},  // 12.192 m
        {5.0, Fm, M, 9, 1, 0, kWkSuccess},   // / 0.54701999 = 9.140
        {16.5, Fm, Fm, 16, 5, 1, kWkSuccess},
        {0.04, M, M, 0, 0, 1, kWkSuccess},
        {2147483646.0, M, F, 0, 0, 1, kWkDepthNotShown},
        {2147483647.0, F, M, 0, 0, 1, kWkDepthNotShown},
        {-2147483646.0, M, M, 0, 0, 1, kWkDepthNotShown},
        {std::nan(""), M, M, 0, 0, 1, kWkDepthNotShown},
        {1e300, M, M, 0, 0, 1, kWkDepthNotShown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " " + std::to_string(c.from) + "->" + std::to_string(c.to));
        // The outputs start with values that no row expects. This proves that the failing rows,
        // such as NaN and the reserved depths, really write 0, 0 and flag 1 instead of leaving the
        // caller's variables alone.
        int32_t whole = -9, tenth = -9;
        uint8_t flags = 99;
        EXPECT_EQ(SplitDepthValue(c.depth, c.from, c.to, &whole, &tenth, &flags), c.result);
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(tenth, c.tenth);
        EXPECT_EQ(flags, c.flags);
    }
}

using SoundingLabels = ChartPicture;

// The sounding label's pieces: the whole units in font 1 at the pen, an
// underline for drying heights, the tenth digit in font 0 lowered by 2 px
// and 6 px per digit to the right.
TEST_F(SoundingLabels, LayoutInMetresFeetAndFathoms)
{
    // Units are numbered 0 for metres, 1 for feet and 2 for fathoms. A tenth of -1 means that no
    // digit may be drawn, which is the case for 45 m in feet, where SplitDepthValue returns tenth
    // 6 but flags it.
    const struct {
        const char* name;
        double depth;
        int32_t dataUnit, displayUnit;
        std::string whole;
        int tenth;
        bool underline;
    } cases[] = {
        {"12.3 m", 12.34, 0, 0, "12", 3, false},
        {"12.3 m in feet", 12.3, 0, 1, "40", 3, false},
        {"45 m in feet: no tenths", 45.0, 0, 1, "147", -1, false},
        {"10 m in fathoms", 10.0, 0, 2, "5", 4, false},
        {"drying 1.5 m", -1.5, 0, 0, "1", 5, true},
        {"7 ft in metres", 7.0, 1, 0, "2", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Expected: the same pieces drawn by hand with the raster's text calls.
        RasterPicture want(400, 400);
        SetColour(&want.bm, 15);
        FillRect(&want.bm, 0, 0, 400, 400);
        SetColour(&want.bm, 0);
        SelectFont(&want.bm, 1);
        MoveTo(&want.bm, 100, 200);
        DrawText(&want.bm, c.whole.c_str());
        if (c.underline) {
            MoveTo(&want.bm, 100, 199);
            DrawText(&want.bm, "_");
        }
        if (c.tenth >= 0) {
            const std::string t(1, char('0' + c.tenth));
            // The shift depends on the number of digits: "12" puts the tenth at x = 112, a single
            // digit at 106.
            MoveTo(&want.bm, 100 + 6 * int32_t(c.whole.size()), 198);
            SelectFont(&want.bm, 0);
            DrawText(&want.bm, t.c_str());
        }
        Clear();
        // Clear has left the drawing colour at the background's 15, so without this line the label
        // would be invisible. DrawSpotSounding draws in the colour that is current when it is
        // called.
        SetColour(&picture.bm, 0);
        EXPECT_EQ(DrawSpotSounding(&picture.bm, 100, 200, c.depth, c.dataUnit, c.displayUnit), kWkSuccess);
        EXPECT_EQ(picture.Pixels(), want.Pixels());
        // Two blank pictures would also be equal, so the label must have left some ink as well.
        EXPECT_GT(Count(0), 10);
    }
    // A reserved depth draws nothing and is no error.
    Clear();
    // SplitDepthValue reports such a depth as kWkDepthNotShown; here that becomes success with an
    // untouched picture, so one reserved value does not stop the drawing of a layer.
    EXPECT_EQ(DrawSpotSounding(&picture.bm, 100, 200, 2147483646.0, 0, 1), kWkSuccess);
    EXPECT_EQ(Count(0), 0);
}

}  // namespace

namespace {

using NavigationAidGroups = ChartPicture;

// The 31st light of a position finds both groups full: it is left out, but
// as the position's last object it still has the group's sectors drawn and
// both groups emptied, so the objects after it start afresh.
TEST_F(NavigationAidGroups, ThirtyFirstObjectStillClosesThePosition)
{
    const struct {
        const char* name;
        int32_t objectClass;
        int32_t startFlag;  // 0: the last object of its position
        bool drawnAndEmptied;
    } cases[] = {
        {"31st light, last of its position", kWkObjLIGHTS, 0, true},
        {"31st mark, last of its position", kWkObjBOYLAT, 0, true},
        {"31st light, more of the position follow", kWkObjLIGHTS, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        ClearLightList();
        ClearMarkList();
        // Fills both groups to their last place, so the object passed to CollectNavigationAid
        // below is the one too many. The lights are red sectors, which makes their drawing easy to
        // recognise afterwards.
        for (int32_t i = 0; i < kWkNavAidGroupSize; ++i) {
            LightGroup().entries[++LightGroup().last] = Light(kWkRed, 1, kWkAbsent, 90, 180);
            MarkGroup().classes[++MarkGroup().last] = kWkObjBOYLAT;
        }
        CwkMapContext map;
        FCwkFeatureContext feature;
        feature.subType = uint8_t(c.objectClass);
        // The start flag decides when a position is finished: 0 closes it, while 1 says that more
        // objects of the same position follow and the groups must be kept.
        feature.startFlag = c.startFlag;
        PointLayerData out;
        EXPECT_EQ(CollectNavigationAid(&picture.bm, nullptr, &map, &feature, 200, 200, &out), kWkSuccess);
        EXPECT_EQ(out.symbol, kWkNoSymbol);
        // Colour 9 is the sector colour of red, so its presence shows that the collected sectors
        // were drawn. The extra object itself gets no symbol in any of the cases.
        EXPECT_EQ(Count(9) > 0, c.drawnAndEmptied);
        // When the position stays open, the index of the last entry is still 29: the extra object
        // was neither added nor allowed to overwrite one. The mark group must follow the light
        // group even if the object was a light.
        EXPECT_EQ(LightGroup().last, c.drawnAndEmptied ? -1 : kWkNavAidGroupSize - 1);
        EXPECT_EQ(MarkGroup().last, c.drawnAndEmptied ? -1 : kWkNavAidGroupSize - 1);
    }
    // Both lists are shared state and the last case leaves them full on purpose, so they are
    // emptied here for later tests.
    ClearLightList();
    ClearMarkList();
}

}  // namespace

// ----- the demo charts' point layers drawn ---------------------------------------------

namespace {

// The demo set's point layers drawn.
class DemoPoints : public tDemoEngineTest {
protected:
    // The point layers of the chosen view, in layer order, on the sea.
    wkResult DrawPoints(PwkMeter centre, double range, double degrees, swkDrawOptions options)
    {
        int32_t changed = 0;
        EXPECT_EQ(InitMapContext(view, 1024, 768), kWkSuccess);
        const wkResult choice = ChooseChartsForView(view, &centre, 1, range, 0, 1, &changed);
        // Choosing charts may return a code that is neither success nor an error, and that is
        // accepted; InitChartEngine must return plain success. EXPECT is used throughout, since
        // the ASSERT macros cannot be used in a function that returns a value.
        EXPECT_FALSE(WkIsError(choice)) << std::hex << choice;
        const wkResult init = InitChartEngine(view);
        EXPECT_EQ(init, kWkSuccess) << std::hex << init;
        wkRotation rotation;
        InitRotation(&rotation);
        SetRotationAngle(&rotation, degrees);
        // The pivot is the middle of the 1024 x 768 picture, so a turned chart keeps its centre
        // point in place.
        SetRotationPivot(&rotation, 512, 384);
        options.projection = &rotation;
        SetColour(&picture.bm, 14);
        SetRasterOp(&picture.bm, 0);
        FillRect(&picture.bm, 0, 0, 1024, 768);
        static swkLayerContext layer;
        layers = 0;
        // The flag is 1 for the first header and 0 for the following ones, so each call of
        // DrawPoints starts again at the first layer. Any result other than success ends the loop.
        for (int32_t first = 1; ReadNextLayerHeader(&view->map, &layer, first) == kWkSuccess; first = 0) {
            // Point layers have the two low bits of the class byte clear, which is why the class
            // bytes in the rule tables are multiples of 4. Other layers are read but not drawn.
            if ((layer.classByte & 3) != 0) continue;
            ++layers;
            const wkResult r = RenderPointLayer(view, &options, &view->map, &layer);
            // An aborted job is handed back like an error, so the caller can tell it from a
            // finished picture. Any other result goes on to the next layer.
            if (WkIsError(r) || r == kWkDrawAborted) return r;
        }
        return kWkSuccess;
    }

    void CompareWithGolden(const std::string& name) { CompareChartGolden(name, picture.Pixels()); }

    int Count(uint8_t colour) const
    {
        int n = 0;
        for (const uint8_t p : picture.Pixels()) n += p == colour;
        return n;
    }

    // Holds the number of point layers reached by the latest DrawPoints, including one that failed
    // or was aborted.
    int layers = 0;
};

// The harbour view is drawn at range 1 and the general view at range 5, one on each side of the
// 2.0 limit, so the goldens cover both the large and the small symbol sets.
constexpr PwkMeter kHarbourCentre{-152700, 6562100};
constexpr PwkMeter kGeneralCentre{-137700, 6546500};

TEST_F(DemoPoints, PointLayersAsReviewed)
{
    const struct {
        const char* golden;
        PwkMeter centre;
        double range;
        double degrees;
        // Names the one switch that a row turns off; null leaves the options as they are. A
        // pointer to member lets the loop handle navigation aids, text and soundings alike without
        // a branch for each.
        int32_t swkDrawOptions::*off;
        int32_t symbolStyle;
        // The numbering is one higher than in DrawSpotSounding: the feet picture uses 2 and the
        // fathoms picture 3, where the label test passes 1 and 2.
        int32_t depthUnit;
    } cases[] = {
        {"chart_points_harbour", kHarbourCentre, 1, 0, nullptr, 2, 1},
        {"chart_points_harbour_30", kHarbourCentre, 1, 30, nullptr, 2, 1},
        {"chart_points_harbour_simple", kHarbourCentre, 1, 0, nullptr, 1, 1},
        {"chart_points_harbour_no_aids", kHarbourCentre, 1, 0, &swkDrawOptions::navAidsShown, 2, 1},
        {"chart_points_harbour_no_text", kHarbourCentre, 1, 0, &swkDrawOptions::textShown, 2, 1},
        {"chart_points_general", kGeneralCentre, 5, 0, nullptr, 2, 1},
        {"chart_points_general_feet", kGeneralCentre, 5, 0, nullptr, 2, 2},
        {"chart_points_general_fathoms_30", kGeneralCentre, 5, 30, nullptr, 2, 3},
        {"chart_points_general_no_soundings", kGeneralCentre, 5, 0, &swkDrawOptions::soundingsShown, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        // Fresh options for each row, so that a switch turned off for one picture does not carry
        // over to the next.
        swkDrawOptions options;
        if (c.off) options.*c.off = kWkSwitchOff;
        options.symbolStyle = c.symbolStyle;
        options.depthUnit = c.depthUnit;
        EXPECT_EQ(DrawPoints(c.centre, c.range, c.degrees, options), kWkSuccess);
        // Guards against a run that finds no point layer at all, which would otherwise show up
        // just as a difference from the golden.
        EXPECT_GT(layers, 0);
        CompareWithGolden(c.golden);
    }
}

// The unit installs fonts but no symbol images: the first point layer
// registers the symbol sets, so the picture is the reviewed one.
TEST_F(DemoPoints, FirstPointLayerRegistersTheSymbols)
{
    // The reset comes before the fonts are registered, so that the fonts are in place when the
    // first layer is drawn and only the symbol sets are left for it to supply.
    ResetGlyphTables();
    static wkFont fonts[9];
    for (int32_t i = 0; i < 9; ++i) {
        InitChartFont(&fonts[i], i);
        RegisterFont(&fonts[i], i);
    }
    // Uses the default options against the golden of the first row above, which sets style 2 and
    // depth unit 1. Changing either default would therefore break this test even if registration
    // still worked.
    swkDrawOptions options;
    EXPECT_EQ(DrawPoints(kHarbourCentre, 1, 0, options), kWkSuccess);
    CompareWithGolden("chart_points_harbour");
}

TEST_F(DemoPoints, CancelledJobStopsThePointLayers)
{
    // Static because the hook is a lambda without captures, which can use a static local but not
    // an ordinary one. It is set to 0 separately so that a repeated run in the same process starts
    // counting afresh.
    static int calls;
    calls = 0;
    // The hook lets two queries pass and asks for the stop on the third. A final count of 3 shows
    // that drawing ended there, since any later query would have raised it.
    SetDrawAbortHook([] { return ++calls > 2; });
    EXPECT_EQ(DrawPoints(kHarbourCentre, 1, 0, swkDrawOptions{}), kWkDrawAborted);
    EXPECT_EQ(calls, 3);
}

}  // namespace
