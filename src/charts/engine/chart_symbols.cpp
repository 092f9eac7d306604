/*
 * Chooses which bitmap, anchor and short text stand for a point feature, a mark or a light, and
 * splits a depth into whole and tenth for printing. The feature path runs from the layer version
 * of ChoosePointSymbol, which projects the point, records its label and reads its attributes, to
 * ChooseFamilySymbol, which picks a rule function by class byte. Marks and lights take a separate
 * path through ChooseMarkImage and ChooseLightFlare, which work from request structures already
 * filled with colours and shapes. Most choices depend on a style number, where 2 selects the
 * detailed tables, and many on whether the view range exceeds 2.0. The engine values, the label
 * list and the opened text blocks are shared static state, so the engine values must be set before
 * a point is chosen.
 */
#include "charts/engine/chart_symbols.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "charts/engine/catalogue.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_lights.h"
#include "charts/raster/wk_chart_art.h"
#include "charts/engine/chart_attributes.h"
#include "charts/engine/chart_texts.h"
#include "charts/engine/geodesy.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"

// One instance serves the whole program and is handed out by reference, so a change made by one
// caller is seen by the next. ChoosePointSymbol takes the projection, the parent object and the
// symbol style from it.
swkPointEngineValues& PointEngineValues()
{
    static swkPointEngineValues values;
    return values;
}

// ----- rule tables -------------------------------------------------------------

// clang-format off
const swkPointStyleRow kWkPointStyles[64] = {
    {0, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 10}, {1, 2}, {0, 0}, {1, 8}, {1, 9}, {0, 0},       // 0-9
    {0, 0}, {0, 0}, {1, 16}, {1, 10}, {0, 0}, {1, 20}, {1, 21}, {1, 22}, {1, 10}, {0, 0},  // 10-19
    {1, 18}, {1, 37}, {1, 17}, {1, 0}, {1, 32}, {0, 0}, {1, 10}, {0, 0}, {1, 10}, {0, 0},  // 20-29
    {0, 0}, {1, 1}, {1, 38}, {1, 10}, {1, 27}, {0, 0}, {1, 49}, {1, 25}, {1, 10}, {0, 0},  // 30-39
    {1, 8}, {1, 10}, {1, 19}, {1, 12}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},     // 40-49
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},        // 50-59
    {0, 0}, {0, 0}, {0, 0}, {0, 0},
};
// clang-format on

namespace {

// As a lower bound it leaves a range open. As a key it marks the default row of a Lookup table.
constexpr int32_t kAny = -1;

// Only lo is compared with kAny, so the hi of an open row is ignored and is written as 0.
// Otherwise both bounds are inclusive.
bool InRange(int32_t v, int32_t lo, int32_t hi) { return lo == kAny || (v >= lo && v <= hi); }

// Landmarks (class byte 64, full style): rows in order, the first that
// matches decides. `value` is FUNCTN for BUISGL, CATLMK for LNDMRK, CATPRA
// for PRDARE, CATSIL for SILTNK; the FUNCTN range refines LNDMRK rows.
struct tLandmarkRule {
    int32_t object;
    // A row with lo kAny accepts every value, an absent one included, so it must stay the last row
    // of its object or it hides the rows after it.
    int32_t lo, hi;
    int32_t functnLo, functnHi;
    uint8_t set, symbol;
};
// clang-format off
constexpr tLandmarkRule kLandmarkRules[] = {
    {kWkObjBUISGL, 20, 21, kAny, 0, 22, 4}, {kWkObjBUISGL, 22, 25, kAny, 0, 22, 42},
    {kWkObjBUISGL, 26, 27, kAny, 0, 22, 28}, {kWkObjBUISGL, 35, 35, kAny, 0, 22, 43},
    {kWkObjBUISGL, kAny, 0, kAny, 0, 22, 2},
    {kWkObjFORSTC, kAny, 0, kAny, 0, 22, 15},
    {kWkObjLNDMRK, 1, 1, kAny, 0, 20, 152}, {kWkObjLNDMRK, 2, 2, kAny, 0, 22, 7},
    {kWkObjLNDMRK, 3, 3, kAny, 0, 22, 5}, {kWkObjLNDMRK, 4, 4, kAny, 0, 22, 11},
    {kWkObjLNDMRK, 5, 5, kAny, 0, 22, 14}, {kWkObjLNDMRK, 6, 6, kAny, 0, 22, 13},
    {kWkObjLNDMRK, 7, 7, 29, 31, 22, 29}, {kWkObjLNDMRK, 7, 7, kAny, 0, 22, 30},
    {kWkObjLNDMRK, 9, 10, kAny, 0, 22, 25}, {kWkObjLNDMRK, 12, 13, kAny, 0, 22, 25},
    {kWkObjLNDMRK, 15, 15, 20, 21, 22, 4}, {kWkObjLNDMRK, 15, 15, kAny, 0, 22, 21},
    {kWkObjLNDMRK, 17, 17, 20, 21, 22, 4}, {kWkObjLNDMRK, 17, 17, 29, 31, 22, 46},
    {kWkObjLNDMRK, 17, 17, kAny, 0, 22, 47},
    {kWkObjLNDMRK, 18, 18, kAny, 0, 22, 51}, {kWkObjLNDMRK, 19, 19, kAny, 0, 22, 50},
    {kWkObjLNDMRK, 20, 20, 20, 21, 22, 4}, {kWkObjLNDMRK, 20, 20, 26, 27, 22, 28},
    {kWkObjLNDMRK, 20, 20, kAny, 0, 22, 21},
    {kWkObjLNDMRK, kAny, 0, kAny, 0, 22, 21},
    {kWkObjPRDARE, 1, 2, kAny, 0, 22, 24}, {kWkObjPRDARE, 5, 5, kAny, 0, 22, 13},
    {kWkObjPRDARE, 8, 8, kAny, 0, 22, 43}, {kWkObjPRDARE, 9, 9, kAny, 0, 22, 50},
    {kWkObjPRDARE, kAny, 0, kAny, 0, 22, 41},
    {kWkObjSILTNK, 1, 1, kAny, 0, 22, 43}, {kWkObjSILTNK, 2, 2, kAny, 0, 22, 44},
    {kWkObjSILTNK, 3, 3, kAny, 0, 22, 47}, {kWkObjSILTNK, 4, 4, kAny, 0, 22, 48},
    {kWkObjSILTNK, kAny, 0, kAny, 0, 22, 43},
};
// clang-format on

// Seabed labels by the first NATSUR value.
struct tSeabedLabel {
    int32_t natsur;
    const char* label;
};
// Several values share a label, and a value without a row, such as 10, has none.
constexpr tSeabedLabel kSeabedLabels[] = {
    {1, "M"}, {2, "Cy"}, {3, "Si"}, {4, "S"}, {5, "St"}, {6, "G"}, {7, "P"},
    {8, "Cb"}, {9, "R"}, {11, "R"}, {14, "Co"}, {17, "Sh"}, {18, "R"},
};

// Mooring buoys (CATMOR 7) by BOYSHP and COLOUR: {large (range up to 2.0,
// set 20), small (above, set 27)}.
constexpr int32_t kMooringShapes[] = {2, 6, 7};
// The position of a value here is the second index into kMooringSymbols, and the position in
// kMooringShapes is the first. Reordering one array without the other assigns wrong images.
constexpr int32_t kMooringColours[] = {2, 3, 4, 6, 7, 8};
// BOYSHP 6 with COLOUR 4 is row 1, column 2: image 32 in the large set, 28 in the small one.
constexpr uint8_t kMooringSymbols[3][6][2] = {
    {{57, 53}, {54, 50}, {55, 51}, {56, 52}, {59, 55}, {58, 54}},
    {{34, 30}, {31, 27}, {32, 28}, {33, 29}, {36, 32}, {35, 31}},
    {{138, 134}, {135, 131}, {136, 132}, {137, 133}, {140, 136}, {139, 135}},
};
// The same pair as shape 7 with colour 2, used when the shape or colour has no entry or CATMOR is
// not 7.
constexpr uint8_t kMooringFallback[2] = {138, 134};

// Single-value tables: {key, symbol}; the last row is the default.
struct tValueSymbol {
    int32_t key;
    uint8_t symbol;
};
// CATCTR values outside 1 to 4 reach the last row and draw nothing.
constexpr tValueSymbol kControlPoints[] = {{1, 45}, {2, 31}, {3, 17}, {4, 1}, {kAny, kWkNoSymbol}};
constexpr tValueSymbol kRoadAnnotations[] = {{1, 40}, {2, 39}, {3, 35}, {5, 6}, {kAny, kWkNoSymbol}};
constexpr tValueSymbol kStations[] = {{kWkObjCGUSTA, 3}, {kWkObjPILBOP, 33}, {kWkObjRSCSTA, 36},
                                      {kWkObjSISTAT, 38}, {kWkObjSISTAW, 38}, {kAny, 17}};
constexpr tValueSymbol kStationsSimple[] = {{kWkObjPILBOP, 33}, {kAny, 38}};
// Rocks by WATLEV and wrecks by CATWRK: {key, large (set 25), small (set 23)}.
struct tDangerSymbol {
    int32_t key;
    uint8_t large, small;
};
// In each row the small set's index is one below the large set's, because the same picture sits
// one place earlier there.
constexpr tDangerSymbol kRocks[] = {{3, 3, 2}, {4, 4, 3}, {5, 5, 4}, {kAny, 2, 1}};
constexpr tDangerSymbol kWrecks[] = {{2, 7, 6}, {5, 8, 7}, {kAny, 6, 5}};

// Falls back to the last row whatever its key says, so the default row must stay at the end of
// each table. The reference points into the table passed in and lives as long as that table.
template <typename Row, size_t N>
const Row& Lookup(const Row (&rows)[N], int32_t key)
{
    for (const Row& r : rows)
        if (r.key == key) return r;
    return rows[N - 1];
}

// A range of exactly 2.0 still takes the large images.
bool Wide(double range) { return range > 2.0; }

// The wide range shows more water, so it takes the small picture; set and index have to be
// switched together because the two sets number their images differently.
wkSymbolChoice Danger(const tDangerSymbol& d, double range)
{
    return Wide(range) ? wkSymbolChoice{kWkSetDangersSmall, d.small} : wkSymbolChoice{kWkSetDangersLarge, d.large};
}

wkSymbolChoice Generic(uint8_t symbol) { return {kWkSetGeneric, symbol}; }

}  // namespace

// The result is a string literal that nobody frees, or null for a value without a label.
const char* SeabedLabel(int32_t natsur)
{
    for (const tSeabedLabel& l : kSeabedLabels)
        if (l.natsur == natsur) return l.label;
    return nullptr;
}

// Road annotations are the only ones with a choice of symbols: CATROA 5 gives symbol 6, while 4
// has no row and gives none. An annotation under another parent gets no symbol, and another class
// gets symbol 10.
wkSymbolChoice ChooseAnnotationSymbol(const swkPointAttributes& a)
{
    if (a.objectClass != kWkObjAnnotation) return Generic(10);
    if (a.parentObject != kWkObjRoadEdge) return Generic(kWkNoSymbol);
    return Generic(Lookup(kRoadAnnotations, a.catroa).symbol);
}

// The absent category is tested first, so such a point stays without a symbol in either style. The
// category picks the image only in style 2 and for CTRPNT; other cases share symbol 8.
wkSymbolChoice ChooseControlPointSymbol(const swkPointAttributes& a, int32_t style)
{
    if (a.catctr == kWkAbsent) return Generic(kWkNoSymbol);
    if (style != 2 || a.objectClass != kWkObjCTRPNT) return Generic(8);
    return Generic(Lookup(kControlPoints, a.catctr).symbol);
}

// Picks the attribute that matters for the class, then scans kLandmarkRules from the top. LNDMRK
// with CATLMK 17 and FUNCTN 30 fails the 20-21 row, matches 29-31 and gives symbol 46; with FUNCTN
// 5 it falls to the open row and gives 47.
wkSymbolChoice ChooseLandmarkSymbol(const swkPointAttributes& a, int32_t style)
{
    if (style != 2) return Generic(21);
    // Stays absent for FORSTC and unlisted classes. FORSTC still matches, because its one row is
    // open.
    int32_t value = kWkAbsent;
    switch (a.objectClass) {
        case kWkObjBUISGL: value = a.functn; break;
        case kWkObjLNDMRK: value = a.catlmk; break;
        case kWkObjPRDARE: value = a.catpra; break;
        case kWkObjSILTNK: value = a.catsil; break;
        default: break;
    }
    for (const tLandmarkRule& r : kLandmarkRules) {
        if (r.object != a.objectClass || !InRange(value, r.lo, r.hi)) continue;
        // The second condition applies only where the row sets a FUNCTN range. A failed one moves
        // on to the next row, so the refined rows have to precede the plain row for the same
        // value.
        if (r.functnLo != kAny && !InRange(a.functn, r.functnLo, r.functnHi)) continue;
        return {r.set, r.symbol};
    }
    // Every class in the table ends in an open row, so this is reached only by classes that have
    // no row at all.
    return Generic(21);
}

// A seabed area is shown by its letters and has no symbol. A NATSUR value on any other class gives
// symbol 37 and no label, and the label pointer may be null when the caller wants the symbol
// alone.
wkSymbolChoice ChooseSeabedSymbol(const swkPointAttributes& a, const char** label)
{
    if (label != nullptr) *label = nullptr;
    if (a.natsur != kWkAbsent) {
        if (a.objectClass != kWkObjSBDARE) return Generic(37);
        if (label != nullptr) *label = SeabedLabel(a.natsur);
        return Generic(kWkNoSymbol);
    }
    // Reached only when NATSUR is absent, so a stated seabed nature takes precedence over the weed
    // label.
    if (a.objectClass == kWkObjWEDKLP && label != nullptr) *label = "Wd";
    return Generic(kWkNoSymbol);
}

// In style 2 a mooring buoy with BOYSHP 2 and COLOUR 3 gives image 54 from the large set at range
// 1.5, and image 50 from the small set at range 5.
wkSymbolChoice ChooseMooringSymbol(const swkPointAttributes& a, double range, int32_t style)
{
    if (a.objectClass != kWkObjMORFAC) return Generic(10);
    if (style != 2) return Generic(26);
    // Selects the member of each image pair and must agree with the set chosen on the next line,
    // since an index is valid only in its own set.
    const int32_t size = Wide(range) ? 1 : 0;
    const uint8_t set = Wide(range) ? kWkSetMarksSmall : kWkSetMarksLarge;
    if (a.catmor == 7) {
        const int32_t* shape = std::find(std::begin(kMooringShapes), std::end(kMooringShapes), a.boyshp);
        // When COLOUR is a list, ReadPointValue keeps its first value, so a buoy of several
        // colours is matched by the first one.
        const int32_t* colour = std::find(std::begin(kMooringColours), std::end(kMooringColours), a.colour);
        if (shape != std::end(kMooringShapes) && colour != std::end(kMooringColours))
            return {set, kMooringSymbols[shape - kMooringShapes][colour - kMooringColours][size]};
    }
    return {set, kMooringFallback[size]};
}

// WATLEV 4 at range 3 gives image 3 of the small set, and at range 1 image 4 of the large set. An
// absent WATLEV takes the default row, 2 or 1.
wkSymbolChoice ChooseRockSymbol(const swkPointAttributes& a, double range)
{
    return Danger(Lookup(kRocks, a.watlev), range);
}

// The simple style tells only PILBOP apart from the rest; in style 2 a class without a row gets
// symbol 17.
wkSymbolChoice ChooseStationSymbol(const swkPointAttributes& a, int32_t style)
{
    return Generic(style == 2 ? Lookup(kStations, a.objectClass).symbol : Lookup(kStationsSimple, a.objectClass).symbol);
}

// TRAFIC 3 has sixteen directed images from 1 on, and TRAFIC 4 has eight from 17 on. Other TRAFIC
// values use the undirected symbol 0.
wkSymbolChoice ChooseTrafficSymbol(const swkPointAttributes& a)
{
    if (a.objectClass != kWkObjRDOCAL) return {kWkSetTraffic, 25};
    if (a.trafic != 3 && a.trafic != 4) return {kWkSetTraffic, 0};
    // Without ORIENT the direction is unknown: the plain symbol 0.
    if (!a.hasOrient) return {kWkSetTraffic, 0};
    const double o = a.orient;
    // Written as a negation so that a NaN orientation is rejected too. The bounds keep the sector
    // within 0 to 15; 360.0 itself is outside them and gives no symbol.
    if (!(o >= 0.0 && o < 360.0)) return {kWkSetTraffic, kWkNoSymbol};
    // Sectors start at 0 degrees and are 22.5 wide, not centred on the direction. An orientation
    // of 100 is sector 4, hence image 5 for TRAFIC 3 and 21 for TRAFIC 4.
    const auto sector = int32_t(std::floor(o / 22.5));
    if (a.trafic == 3) return {kWkSetTraffic, uint8_t(1 + sector)};
    // Opposite directions share an image: 280 degrees is sector 12, which folds to 4 and gives 21,
    // as 100 degrees does.
    return {kWkSetTraffic, uint8_t(17 + sector % 8)};
}

// WRECKS follows the range, while a kWkObjPointWreck keeps image 1 of the large set at every
// range.
wkSymbolChoice ChooseWreckSymbol(const swkPointAttributes& a, double range)
{
    if (a.objectClass == kWkObjWRECKS) return Danger(Lookup(kWrecks, a.catwrk), range);
    if (a.objectClass == kWkObjPointWreck) return {kWkSetDangersLarge, 1};
    return Generic(kWkNoSymbol);
}

// Sends the class byte to the rule function of its family. Families without a case take their
// fixed row of kWkPointStyles. The label is cleared first, so it stays null for every family
// except 84, the one that can set it.
wkSymbolChoice ChooseFamilySymbol(int32_t classByte, const swkPointAttributes& a, double range, int32_t style,
                                  const char** label)
{
    if (label != nullptr) *label = nullptr;
    switch (classByte) {
        case 16: return ChooseAnnotationSymbol(a);
        case 28: return ChooseControlPointSymbol(a, style);
        case 32: return Generic(style == 2 && a.objectClass == kWkObjPYLONS ? 17 : 9);
        case 48: return Generic(style == 2 && a.objectClass == kWkObjMARCUL ? 23 : 16);
        case 64: return ChooseLandmarkSymbol(a, style);
        case 84: return ChooseSeabedSymbol(a, label);
        // Image 0 in both danger sets, so the range changes the set alone.
        case 92: return Danger({kAny, 0, 0}, range);
        case 104: return ChooseMooringSymbol(a, range, style);
        case 124: return ChooseRockSymbol(a, range);
        case 128: return ChooseStationSymbol(a, style);
        case 136:
            if (a.objectClass != kWkObjSLCONS) return Generic(27);
            return Generic(a.catslc == 12 ? 34 : kWkNoSymbol);
        case 148: return ChooseTrafficSymbol(a);
        case 176: return ChooseWreckSymbol(a, range);
        default: {
            // The low two bits of the class byte do not count: class byte 20 is row 5, whose
            // symbol is 2. The mask keeps the index within the 64 rows.
            const swkPointStyleRow& row = kWkPointStyles[(classByte >> 2) & 63];
            // The flag is needed because symbol 0 is a real image, as in row 3, and so cannot mean
            // that there is none.
            return Generic(row.hasSymbol != 0 ? row.symbol : kWkNoSymbol);
        }
    }
}

// Always leaves an anchor, unlike the mark functions below, which call SymbolAnchor directly. The
// centre is found by integer division, so 15 columns give 7.
void PointSymbolAnchor(int32_t set, int32_t symbol, int32_t* ax, int32_t* ay)
{
    if (SymbolAnchor(set, symbol, ax, ay)) return;
    // Sets without an anchor table are anchored at the image's centre.
    const wkBitmapSet& s = BitmapSetAt(set);
    *ax = s.columns / 2;
    *ay = s.rows / 2;
}

// ----- marks and flares ------------------------------------------------------

namespace {

// Count and order must both agree: a red-green request does not match a list of red alone.
bool IsList(const swkSymbolRequest& r, std::initializer_list<int32_t> list)
{
    if (r.colourCount != int32_t(list.size())) return false;
    int32_t i = 0;
    for (int32_t c : list)
        if (r.colours[i++] != c) return false;
    return true;
}

// Further colours after the listed ones are ignored, and a request shorter than the list fails
// before any colour is read.
bool StartsWith(const swkSymbolRequest& r, std::initializer_list<int32_t> list)
{
    if (r.colourCount < int32_t(list.size())) return false;
    int32_t i = 0;
    for (int32_t c : list)
        if (r.colours[i++] != c) return false;
    return true;
}

bool BrownOrOrange(int32_t c) { return c == kWkBrown || c == kWkOrange; }

// The four cardinal colour patterns: north, east, south, west.
constexpr int32_t kCardinal[4][3] = {
    {kWkBlack, kWkYellow, 0}, {kWkBlack, kWkYellow, kWkBlack}, {kWkYellow, kWkBlack, 0},
    {kWkYellow, kWkBlack, kWkYellow}};
// How many entries of each kCardinal row count; the zero that pads the two-colour rows is never
// compared.
constexpr int32_t kCardinalLength[4] = {2, 3, 2, 3};

// North's colours are also the start of east's, and south's the start of west's, so the count test
// is what separates them.
bool IsCardinal(const swkSymbolRequest& r, int32_t quadrant)
{
    const int32_t n = kCardinalLength[quadrant];
    if (r.colourCount != n) return false;
    for (int32_t i = 0; i < n; ++i)
        if (r.colours[i] != kCardinal[quadrant][i]) return false;
    return true;
}

// The quadrant (0 N, 1 E, 2 S, 3 W) a cardinal mark's colours show: by its
// CATCAM for pile and buoyant beacons and for buoys (whatever the count:
// the colours seen match the start of that pattern), else by an exact list.
int32_t CardinalQuadrant(const swkSymbolRequest& r, bool byCategory)
{
    if (byCategory) {
        if (r.catcam < 1 || r.catcam > 4) return -1;
        const int32_t q = r.catcam - 1;
        // CATCAM 2 with only black and yellow seen compares two colours and gives east, although
        // the exact list below would call them north. Colours beyond the pattern's length are
        // ignored.
        const int32_t n = std::min(r.colourCount, kCardinalLength[q]);
        // Without colours nothing supports the category, so the quadrant is unknown.
        if (n < 1) return -1;
        for (int32_t i = 0; i < n; ++i)
            if (r.colours[i] != kCardinal[q][i]) return -1;
        return q;
    }
    for (int32_t q = 0; q < 4; ++q)
        if (IsCardinal(r, q)) return q;
    return -1;
}

// Style 2 buoy blocks, one per shape: the large image of entry e at
// base + e in the large set, its small image four places lower in the small
// set. Entries: 0 red, 1 green, 2 yellow, 3 black or no colour, 4 brown or
// orange, 5 grey, 6 red-green-red, 7 green-red-green, 8 red-green,
// 9 green-red, 10-13 cardinal north, east, south, west, 14 black-red-black.
// The super-buoy's block holds the single colours only; spar and ice buoys
// have no block and take the general images of their class.
constexpr int32_t kBlockBarrel = 31, kBlockCan = 54, kBlockPillar = 71, kBlockConical = 94, kBlockSpherical = 112,
                  kBlockSuper = 135;
constexpr int32_t kBlockNone = -1;
// A green can buoy is entry 1 of block 54: image 55 in the large set and 51 in the small one.
constexpr int32_t kBlockSmallOffset = 4;

// An absent BOYSHP ends in the default too, so the caller must check for kBlockNone before adding
// an entry.
int32_t BuoyBlock(int32_t boyshp)
{
    switch (boyshp) {
        case 1: return kBlockConical;
        case 2: return kBlockCan;
        case 3: return kBlockSpherical;
        case 4: return kBlockPillar;
        case 6: return kBlockBarrel;
        case 7: return kBlockSuper;
        default: return kBlockNone;
    }
}

// The block entry of a buoy's colour list; -1 when not recognised.
int32_t BuoyColourEntry(int32_t objectClass, const swkSymbolRequest& r)
{
    // Tested ahead of the class, so a cardinal or isolated danger buoy without colours also takes
    // the black entry.
    if (r.colourCount == 0) return 3;
    if (objectClass == kWkObjBOYCAR) {
        // With a CATCAM present the category has to agree with the colours; without one the
        // complete colour list decides.
        const int32_t q = CardinalQuadrant(r, r.catcam != kWkAbsent);
        // Quadrant 0 to 3 becomes entry 10 to 13, in the order of kCardinal.
        return q < 0 ? -1 : 10 + q;
    }
    if (objectClass == kWkObjBOYISD) return IsList(r, {kWkBlack, kWkRed, kWkBlack}) ? 14 : -1;
    if (IsList(r, {kWkRed, kWkGreen, kWkRed})) return 6;
    if (IsList(r, {kWkGreen, kWkRed, kWkGreen})) return 7;
    if (IsList(r, {kWkRed, kWkGreen})) return 8;
    if (IsList(r, {kWkGreen, kWkRed})) return 9;
    // The accepted lists of two and three colours have returned by now, so any remaining list is
    // unknown.
    if (r.colourCount != 1) return -1;
    switch (r.colours[0]) {
        case kWkRed: return 0;
        case kWkGreen: return 1;
        case kWkYellow: return 2;
        case kWkBlack: return 3;
        case kWkBrown:
        case kWkOrange: return 4;
        case kWkGrey: return 5;
        default: return -1;
    }
}

// An image for both view ranges (one index) or two (large / small).
struct tImage {
    int32_t large;
    int32_t small;
};

tImage BlockImage(int32_t block, int32_t entry) { return {block + entry, block + entry - kBlockSmallOffset}; }

// Tries the block of the shape with the entry of the colours, and falls back by class when either
// is missing. An installation buoy uses the super-buoy block whatever its BOYSHP says.
tImage BuoyStyle2(int32_t objectClass, const swkSymbolRequest& r)
{
    const int32_t block = objectClass == kWkObjBOYINB ? kBlockSuper : BuoyBlock(r.boyshp);
    const int32_t entry = BuoyColourEntry(objectClass, r);
    // The super-buoy block ends at entry 5. Entry 6 would be image 141, which BuoyStyle1 uses for
    // a different buoy.
    const bool singles = block == kBlockSuper;
    if (block != kBlockNone && entry >= 0 && (!singles || entry <= 5)) return BlockImage(block, entry);
    // Shapes and colour lists without an image of their own: the lateral
    // buoy's conical block, the installation buoy's single colours, else the
    // class's no-colour image.
    if (objectClass == kWkObjBOYLAT && entry >= 0) return BlockImage(kBlockConical, entry);
    // A lateral buoy with an unknown colour list keeps the conical shape and takes the black
    // entry, 97 large and 93 small.
    if (objectClass == kWkObjBOYLAT) return BlockImage(kBlockConical, 3);
    // Gives 138 large and 134 small, the same pair as kMooringFallback.
    return BlockImage(kBlockSuper, 3);
}

// Passes through ChooseMarkImage like an image; callers recognise it by the kWkNoSymbol index,
// since the set is still filled in.
constexpr tImage kNone = {kWkNoSymbol, kWkNoSymbol};
constexpr tImage Same(int32_t i) { return {i, i}; }

// A beacon's image in style 1.
tImage BeaconStyle1(int32_t cls, const swkSymbolRequest& r, bool* set20)
{
    // Only the lateral branch writes set20, so the caller must start it at false. When it is true
    // the large index is taken from set 20 at every range.
    switch (cls) {
        case kWkObjBCNCAR: return Same(4);
        case kWkObjBCNISD: return Same(StartsWith(r, {kWkBlack, kWkRed, kWkBlack}) ? 13 : 4);
        case kWkObjBCNLAT: {
            const bool system = r.marsys == 1 || r.marsys == 2;
            // No side can be told from such a list, so the general image 4 is used, and a known
            // MARSYS still fixes it to set 20.
            if (r.colourCount == 0 || r.colourCount > 3) {
                *set20 = system;
                return Same(4);
            }
            // Side 1 covers lists that begin with red and alternate with green, side 2 those that
            // begin with green; 0 is any other list.
            int32_t side = 0;
            if (IsList(r, {kWkRed}) || IsList(r, {kWkRed, kWkGreen}) || IsList(r, {kWkRed, kWkGreen, kWkRed}))
                side = 1;
            else if (IsList(r, {kWkGreen}) || IsList(r, {kWkGreen, kWkRed}) ||
                     IsList(r, {kWkGreen, kWkRed, kWkGreen}))
                side = 2;
            // One to three colours that fit neither side draw nothing, instead of falling back to
            // image 4.
            if (side == 0) return kNone;
            if (!system) return Same(side);
            *set20 = true;
            // The two MARSYS values need separate images for the same side: red is 19 under 1 and
            // 21 under 2, green is 22 and 20.
            if (r.marsys == 1) return Same(side == 1 ? 19 : 22);
            return Same(side == 1 ? 21 : 20);
        }
        case kWkObjBCNSAW:
            return Same(StartsWith(r, {kWkWhite, kWkRed}) || StartsWith(r, {kWkRed, kWkWhite}) ? 14 : 4);
        default: {  // BCNSPP
            if (r.colourCount != 1) return Same(4);
            const int32_t c = r.colours[0];
            if (c == kWkYellow) return Same(3);
            if (c == kWkGrey) return Same(6);
            if (BrownOrOrange(c)) return Same(5);
            return Same(4);
        }
    }
}

// Beacons without colours are told apart by BCNSHP alone, whatever their class. With colours the
// class decides, and the shape matters only for cardinals.
tImage BeaconStyle2(int32_t cls, const swkSymbolRequest& r)
{
    if (r.colourCount == 0) {
        switch (r.bcnshp) {
            case 1: return Same(18);
            case 3: return {23, 19};
            case 4: return Same(17);
            case 6: return {152, 137};
            default: return Same(4);
        }
    }
    switch (cls) {
        case kWkObjBCNCAR: {
            // For BCNSHP 5 and 7 CATCAM must support the colours; other shapes are judged by the
            // exact colour list.
            const int32_t q = CardinalQuadrant(r, r.bcnshp == 5 || r.bcnshp == 7);
            // North 9, south 10, east 11, west 12.
            constexpr int32_t kImage[4] = {9, 11, 10, 12};
            // The images are not numbered in quadrant order: quadrant 1, east, gives 11 and
            // quadrant 2, south, gives 10.
            return Same(q < 0 ? 4 : kImage[q]);
        }
        case kWkObjBCNLAT:
            if (IsList(r, {kWkRed})) return Same(1);
            if (IsList(r, {kWkGreen})) return Same(2);
            if (IsList(r, {kWkRed, kWkGreen})) return Same(15);
            if (IsList(r, {kWkGreen, kWkRed})) return Same(16);
            if (IsList(r, {kWkRed, kWkGreen, kWkRed})) return Same(7);
            if (IsList(r, {kWkGreen, kWkRed, kWkGreen})) return Same(8);
            return Same(4);
        case kWkObjBCNISD: return Same(13);
        case kWkObjBCNSAW: return Same(14);
        default: {
            // Only BCNSPP arrives here, and its branch in BeaconStyle1 leaves the set flag alone,
            // so dropping the flag loses nothing.
            bool unused = false;
            return BeaconStyle1(cls, r, &unused);
        }
    }
}

// Topmarks in style 2 by TOPSHP: {TOPSHP, first colour (0 any), large,
// small}; the first row that matches decides, none matching: no symbol.
struct tTopmarkRule {
    int32_t topshp, colour, large, small;
};
// Rows with a colour must precede the open row of the same TOPSHP. TOPSHP 5 with green first gives
// 86, and with black first it falls through to 25.
constexpr tTopmarkRule kTopmarkRules[] = {
    {1, kWkRed, 47, 47}, {1, kWkGreen, 48, 48}, {1, 0, 163, 163}, {2, 0, 164, 164},
    {3, kWkRed, 87, 87}, {3, 0, 24, 24},        {4, 0, 170, 147}, {5, kWkRed, 49, 49},
    {5, kWkGreen, 86, 86}, {5, 0, 25, 25},      {6, 0, 26, 26},   {7, 0, 46, 46},
    {10, 0, 168, 145},   {11, 0, 167, 144},     {13, 0, 165, 142}, {14, 0, 166, 143},
};

tImage TopmarkStyle2(const swkSymbolRequest& r)
{
    // Zero stands for no colour, so a topmark without colours can match only the rows open to any
    // colour.
    const int32_t first = r.colourCount > 0 ? r.colours[0] : 0;
    for (const tTopmarkRule& t : kTopmarkRules)
        if (t.topshp == r.topshp && (t.colour == 0 || t.colour == first)) return {t.large, t.small};
    return kNone;
}

// The five shapes here have the same image pairs as in kTopmarkRules; the remaining shapes are
// drawn in style 2 alone.
tImage TopmarkStyle1(const swkSymbolRequest& r)
{
    switch (r.topshp) {
        case 4: return {170, 147};
        case 10: return {168, 145};
        case 11: return {167, 144};
        case 13: return {165, 142};
        case 14: return {166, 143};
        default: return kNone;
    }
}

// Apart from the cardinal buoy, every class here has one image in set 20 for both ranges, so the
// shape is not considered.
tImage BuoyStyle1(int32_t cls, const swkSymbolRequest& r, bool* set20)
{
    *set20 = cls != kWkObjBOYCAR;
    switch (cls) {
        // Image 81 is the pillar block's base 71 plus entry 10, the north cardinal. It serves all
        // four quadrants in this style.
        case kWkObjBOYCAR: return {81, 77};
        case kWkObjBOYINB:
            if (IsList(r, {kWkRed})) return Same(142);
            if (IsList(r, {kWkGreen})) return Same(143);
            return Same(141);
        case kWkObjBOYISD: return Same(147);
        case kWkObjBOYLAT:
            if (IsList(r, {kWkRed})) return Same(142);
            if (IsList(r, {kWkGreen})) return Same(143);
            if (IsList(r, {kWkRed, kWkGreen})) return Same(149);
            if (IsList(r, {kWkGreen, kWkRed})) return Same(150);
            if (IsList(r, {kWkRed, kWkGreen, kWkRed})) return Same(145);
            if (IsList(r, {kWkGreen, kWkRed, kWkGreen})) return Same(146);
            return Same(141);
        case kWkObjBOYSAW: return Same(148);
        default:  // BOYSPP
            if (IsList(r, {kWkYellow})) return Same(144);
            // A prefix test, so red-green-red matches here as well, whereas the lateral buoy has
            // separate images for the two lists.
            if (StartsWith(r, {kWkRed, kWkGreen})) return Same(149);
            return Same(141);
    }
}

}  // namespace

// The beacon, buoy, float and topmark classes produce a pair of indices that the range resolves at
// the end. The other classes return at once with one image for all ranges, and an unknown class
// gets image 17 of set 22.
wkBitMapRef ChooseMarkImage(int32_t cls, const swkSymbolRequest& request, double range, int32_t style)
{
    swkSymbolRequest r = request;
    // Works on a copy, so the caller's request keeps its count. The upper limit equals the number
    // of values ReadPointList fills.
    r.colourCount = std::clamp(r.colourCount, 0, 15);
    const bool wide = Wide(range);
    bool set20 = false;
    tImage image = kNone;
    const auto fixed = [](int32_t set, int32_t i) { return wkBitMapRef{uint8_t(set), uint8_t(i), 1, 1}; };
    switch (cls) {
        case kWkObjBCNCAR:
        case kWkObjBCNISD:
        case kWkObjBCNLAT:
        case kWkObjBCNSAW:
        case kWkObjBCNSPP: image = style == 2 ? BeaconStyle2(cls, r) : BeaconStyle1(cls, r, &set20); break;
        case kWkObjBOYCAR:
        case kWkObjBOYINB:
        case kWkObjBOYISD:
        case kWkObjBOYLAT:
        case kWkObjBOYSAW:
        case kWkObjBOYSPP:
            if (style == 2) {
                image = BuoyStyle2(cls, r);
            } else {
                image = BuoyStyle1(cls, r, &set20);
            }
            break;
        case kWkObjDAYMAR: return fixed(20, r.topshp == 24 ? 154 : r.topshp == 25 ? 155 : 153);
        case kWkObjFOGSIG: return fixed(20, 156);
        case kWkObjLITFLT: image = {157, 138}; break;
        case kWkObjLITVES: image = {158, 139}; break;
        // Set 255 is a marker, not a bitmap set: ChooseMarkSymbol turns it into kWkNoSymbol, and
        // it must not be used to look up an image.
        case kWkObjRADLNE: return style == 2 ? fixed(20, kWkNoSymbol) : fixed(255, kWkNoSymbol);
        case kWkObjRADRFL: return fixed(20, 159);
        case kWkObjRADSTA:
            if (r.catras == 1) return fixed(20, 151);
            if (r.catras == 2) return fixed(20, 160);
            return fixed(22, 10);
        case kWkObjRDOSTA: return fixed(20, 160);
        case kWkObjRETRFL: return fixed(20, 162);
        case kWkObjRTPBCN: return fixed(20, 161);
        case kWkObjTOPMAR: image = style == 2 ? TopmarkStyle2(r) : TopmarkStyle1(r); break;
        default: return fixed(22, 17);
    }
    // Has to come before the range test, because these indices belong to set 20 even in a wide
    // view.
    if (set20) return fixed(20, image.large);
    // A green lateral can buoy in style 2 gives 55 from the large set at range 1 and 51 from the
    // small set at range 3.
    return wide ? fixed(kWkSetMarksSmall, image.small) : fixed(kWkSetMarksLarge, image.large);
}

// Returns a default reference when the view or request is null or the range cannot be read. The
// anchor, if given, must have room for two integers.
wkBitMapRef ChoosePointSymbol(const wkViewContext* view, uint8_t objectClass, const swkSymbolRequest* request,
                              int32_t* anchor, int32_t style)
{
    double range = 0;
    if (view == nullptr || request == nullptr || !WkIsSuccess(GetViewRange(view, &range))) return {};
    swkSymbolRequest r = *request;
    const wkBitMapRef ref = ChooseMarkImage(objectClass, r, range, style);
    // Without an image or for other sets the caller's anchor keeps its old values, so it should be
    // initialised beforehand.
    if (ref.image != kWkNoSymbol && anchor != nullptr && (ref.set == 20 || ref.set == 27 || ref.set == 22))
        SymbolAnchor(ref.set, ref.image, &anchor[0], &anchor[1]);
    return ref;
}

// Reports success even when no range could be read or out is null; a failed choice shows only as
// the default reference.
wkResult SelectPointSymbol(const wkViewContext* view, wkBitMapRef* out, int32_t* anchor, uint8_t objectClass,
                           const swkSymbolRequest* request, int32_t /*spare*/, int32_t style)
{
    if (out != nullptr) *out = ChoosePointSymbol(view, objectClass, request, anchor, style);
    return kWkSuccess;
}

// Looks at the first colour and first category only. In style 2 a red light on mark class 7 gives
// flare 2, and the same light off a mark gives 6. In the other style a red light gives 2 on a
// beacon or with class 0, and 11 elsewhere.
wkBitMapRef ChooseLightFlare(int32_t markClass, const swkLightEntry& light, int32_t style)
{
    const int32_t colour = light.colours[0];
    // White and all colours not listed share row 0.
    const int32_t row = colour == kWkRed ? 1 : colour == kWkGreen ? 2 : colour == kWkYellow ? 3 : 0;
    const int32_t catlit = light.categories[0];
    const bool onBeacon = markClass >= 5 && markClass <= 9;
    const bool onMark = onBeacon || (markClass >= 11 && markClass <= 16);
    int32_t image = 0;
    if (style == 2) {
        // On a mark the colour alone decides in this style, so the special flares for categories
        // 8, 9 and 11 appear only away from marks.
        if (onMark)
            image = 1 + row;
        else if (catlit == 8 || catlit == 11)
            image = 0;
        else if (catlit == 9)
            image = 9;
        else
            image = row == 0 ? 5 : 5 + row;
    } else {
        // Here the category counts only for class 0; lights on any mark class go by colour.
        if (markClass == 0 && (catlit == 8 || catlit == 11))
            image = 0;
        else if (markClass == 0 && catlit == 9)
            image = 9;
        else if (markClass == 0 || onBeacon)
            image = 1 + row;
        else
            image = 10 + row;
    }
    return {kWkSetFlares, uint8_t(image), 1, 1};
}

wkResult SelectLightSymbol(wkBitMapRef* out, int32_t* anchor, uint8_t markClass, const swkLightEntry* light,
                           int32_t /*spare*/, int32_t style)
{
    if (out == nullptr || light == nullptr) return kWkMapNull;
    *out = ChooseLightFlare(markClass, *light, style);
    // Only the first two integers of the anchor are passed on, one for each axis.
    if (anchor != nullptr) SymbolAnchor(out->set, out->image, &anchor[0], &anchor[1]);
    return kWkSuccess;
}

// Copies the reference into the layer data and empties the text, since a mark carries none. The
// anchor goes to the separate argument, not into out.
wkResult ChooseMarkSymbol(const wkViewContext* view, PointLayerData* out, int32_t* anchor, uint8_t objectClass,
                          const swkSymbolRequest* entry, char* text, int32_t style)
{
    if (out == nullptr || entry == nullptr) return kWkMapNull;
    wkBitMapRef ref;
    const wkResult r = SelectPointSymbol(view, &ref, anchor, objectClass, entry, 0, style);
    out->symbolSet = ref.set;
    // Set 255 is left in symbolSet, so callers should test the symbol before they use the set.
    out->symbol = ref.set == 255 ? kWkNoSymbol : ref.image;
    if (text != nullptr) text[0] = 0;
    return r;
}

// The variant is the mark class that ChooseLightFlare expects, and only its low eight bits are
// passed on.
wkResult ChooseLightSymbol(PointLayerData* out, int32_t* anchor, int32_t variant, const swkLightEntry* entry,
                           char* text, int32_t style)
{
    if (out == nullptr || entry == nullptr) return kWkMapNull;
    wkBitMapRef ref;
    const wkResult r = SelectLightSymbol(&ref, anchor, uint8_t(variant), entry, 0, style);
    out->symbolSet = ref.set;
    out->symbol = ref.image;
    if (text != nullptr) text[0] = 0;
    return r;
}

// ----- soundings -------------------------------------------------------------

namespace {
constexpr double kFeetPerMetre = 3.280839895;
constexpr double kFathomsPerMetre = 0.54701999;
// The same depth of 30 metres in each unit: 30 x 3.280839895 is 98.42519685 and 30 x 0.54701999 is
// 16.4105997. The index is the wanted unit, so the order must follow the unit numbers.
constexpr double kNoTenthsAbove[3] = {30.0, 98.42519685, 16.4105997};
// Any unit other than feet and fathoms counts as metres.
double PerMetre(uint16_t unit) { return unit == kWkUnitFeet ? kFeetPerMetre : unit == kWkUnitFathoms ? kFathomsPerMetre : 1.0; }
}  // namespace

// Converts through metres and returns the magnitude, with the sign in the flags. Ten metres in
// feet is 32.808, which gives whole 32 and tenth 8. The outputs are set to zero without tenths
// before the depth is examined, so a rejected depth leaves them defined.
wkResult SplitDepthValue(double depth, uint16_t dataUnit, uint16_t wantedUnit, int32_t* whole, int32_t* tenth,
                         uint8_t* flags)
{
    if (whole == nullptr || tenth == nullptr || flags == nullptr) return kWkMapNull;
    *whole = 0;
    *tenth = 0;
    *flags = kWkNoTenths;
    // The reserved stored values are no depth: they are recognised before
    // any conversion could turn them into one.
    if (!std::isfinite(depth) || std::fabs(depth) >= kWkDepthReserved) return kWkDepthNotShown;
    double v = std::fabs(depth);
    if (dataUnit != wantedUnit) v = v / PerMetre(dataUnit) * PerMetre(wantedUnit);
    // Rounds to thousandths first and then cuts to tenths, so a conversion result of 5.9996
    // becomes 6.0, while a depth of 5.96 stays 5.9 and is not shown deeper than it is.
    const auto n = int64_t(std::trunc(v * 1000 + 0.5));
    *whole = int32_t(std::min<int64_t>(n / 1000, INT32_MAX));
    *tenth = int32_t((n % 1000) / 100);
    uint8_t f = 0;
    if (depth < 0) f |= kWkNegativeDepth;
    // The limit is compared with the unrounded value in the wanted unit. The tenth itself stays
    // stored, so the caller has to obey the flag.
    if (*tenth == 0 || v > kNoTenthsAbove[std::min<uint16_t>(wantedUnit, 2)]) f |= kWkNoTenths;
    *flags = f;
    return kWkSuccess;
}

// ----- the choice for one feature ---------------------------------------------

swkPointLabelList& PointLabels()
{
    // Shared by all layers of the program; count is both the number of labels and the next free
    // index.
    static swkPointLabelList list;
    return list;
}

namespace {

swkTextContext gPointTexts;
// The chart file that gPointTexts was opened on, or -1 for none. The two must change together.
int32_t gPointTextsFile = -1;

// A text of the chart's text records by reference, through the chart file's
// text blocks (indexed on the first reference of each point layer).
wkResult ReadTextReference(const CwkMapContext* map, uint32_t reference, char* buffer, int32_t capacity)
{
    // Leaves an empty text if anything below fails; it relies on a capacity of at least 1, which
    // ReadPointText has checked.
    buffer[0] = 0;
    // Low references name built-in texts and need no chart file. One without a name gives an empty
    // text and success.
    if (reference < uint32_t(kBuiltInTextCount)) {
        const char* t = BuiltInTextName(int32_t(reference));
        if (t != nullptr) CopyName(buffer, t, capacity - 1);
        return kWkSuccess;
    }
    swkTextContext& texts = gPointTexts;
    if (gPointTextsFile != map->header.chartFile) {
        const wkResult r = OpenChartTexts(map->header.chartFile, &texts);
        if (WkIsError(r)) return r;
        // Stored only after the open succeeded, so a failed open is tried again at the next
        // reference.
        gPointTextsFile = map->header.chartFile;
    }
    const wkResult r = GetChartTextNarrow(reference, &texts, buffer, capacity);
    return WkIsError(r) ? r : kWkSuccess;
}

}  // namespace

// Makes the next chart text reference open the text blocks again, even for the same file number.
// This matters when a number may since have come to stand for another chart.
void ForgetPointTexts() { gPointTextsFile = -1; }

// Texts and lists are copied directly, words are followed as text references, and other kinds give
// an empty text. A missing attribute is not an error: the buffer is empty and the result is
// success.
wkResult ReadPointText(const CwkMapContext* map, FCwkFeatureContext* feature, int32_t code, char* buffer,
                       int32_t capacity)
{
    if (capacity < 1) return kWkMapNull;
    buffer[0] = 0;
    swkAttributeInfo info;
    const wkResult r = GetFeatureAttribute(map, feature, &info, code);
    if (WkIsError(r)) return r;
    if (!WkIsSuccess(r)) return kWkSuccess;
    if (info.kind == kAttrText || info.kind == kAttrList) {
        // The stored length is limited by both the attribute's room and the buffer less its
        // terminator. A capacity of 1 copies nothing, and a negative length counts as 0.
        const int32_t n = std::clamp(info.value.integer, 0, std::min(kAttributeTextRoom, capacity - 1));
        std::memcpy(buffer, info.data.text, size_t(n));
        buffer[n] = 0;
        return kWkSuccess;
    }
    if (info.kind == kAttrWord) return ReadTextReference(map, uint32_t(info.value.integer), buffer, capacity);
    return kWkSuccess;
}

// Reduces an attribute to one integer. A missing attribute, or a text or real one, leaves
// kWkAbsent and still returns success, so callers must test the value and not the result.
wkResult ReadPointValue(const CwkMapContext* map, FCwkFeatureContext* feature, int32_t code, int32_t* value)
{
    *value = kWkAbsent;
    swkAttributeInfo info;
    const wkResult r = GetFeatureAttribute(map, feature, &info, code);
    if (WkIsError(r)) return r;
    if (!WkIsSuccess(r)) return kWkSuccess;
    switch (info.kind) {
        case kAttrByte: *value = info.value.byte; break;
        // A list gives its first element, and an empty list counts as absent.
        case kAttrList: *value = info.value.integer > 0 ? info.data.text[0] : kWkAbsent; break;
        case kAttrInteger:
        case kAttrInteger16:
        case kAttrWord: *value = info.value.integer; break;
        default: break;
    }
    return kWkSuccess;
}

// The values array must hold 15 entries, because all of them are set to kWkAbsent before the
// attribute is read. Longer lists are cut to 15, and an attribute that is not a list leaves the
// count 0.
wkResult ReadPointList(const CwkMapContext* map, FCwkFeatureContext* feature, int32_t code, int32_t* values,
                       int32_t* count)
{
    *count = 0;
    for (int32_t i = 0; i < 15; ++i) values[i] = kWkAbsent;
    swkAttributeInfo info;
    const wkResult r = GetFeatureAttribute(map, feature, &info, code);
    if (WkIsError(r)) return r;
    if (!WkIsSuccess(r) || info.kind != kAttrList) return kWkSuccess;
    const int32_t n = std::clamp(info.value.integer, 0, 15);
    for (int32_t i = 0; i < n; ++i) values[i] = info.data.text[i];
    *count = n;
    return kWkSuccess;
}

// The value is written only when present becomes true. Unlike ReadPointValue it passes on a result
// that is neither success nor error, so callers should test with WkIsError.
wkResult ReadPointReal(const CwkMapContext* map, FCwkFeatureContext* feature, int32_t code, double* value,
                       bool* present)
{
    *present = false;
    swkAttributeInfo info;
    const wkResult r = GetFeatureAttribute(map, feature, &info, code);
    if (WkIsError(r)) return r;
    if (WkIsSuccess(r) && info.kind == kAttrReal) {
        *value = info.value.real;
        *present = true;
    }
    return r;
}

wkResult RecordPointLabel(const CwkMapContext* map, FCwkFeatureContext* feature, int32_t x, int32_t y)
{
    swkPointLabelList& list = PointLabels();
    // Once the list is full, further labels are dropped without an error, so that drawing of the
    // points goes on.
    if (list.count > kWkPointLabelCapacity - 1) return kWkSuccess;
    char text[kWkPointLabelChars + 1];
    const wkResult r = ReadPointText(map, feature, kWkAttAbbreviation, text, sizeof text);
    if (WkIsError(r)) return r;
    // The entry is claimed only after the text has been read, so an error leaves no half-filled
    // label in the list.
    swkPointLabel& l = list.entries[list.count++];
    l.x = x;
    l.y = y;
    CopyName(l.text, text, int32_t(sizeof l.text) - 1);
    return kWkSuccess;
}

// Sets a drawable default first, then projects, records the label, reads the attributes and
// chooses. An error at any step returns at once with out partly filled.
wkResult ChoosePointSymbol(wkBitmap* bm, wkViewContext* view, CwkMapContext* map, FCwkFeatureContext* feature,
                           uint8_t classByte, PointLayerData* out)
{
    if (view == nullptr || map == nullptr || feature == nullptr || out == nullptr) return kWkMapNull;
    out->text[0] = 0;
    out->symbolSet = kWkSetGeneric;
    out->symbol = kWkNoSymbol;
    out->flag1 = out->flag2 = 1;
    const swkPointEngineValues& engine = PointEngineValues();
    wkPixel pixel;
    wkResult r = ProjectPoints(engine.projection, {feature->pixelX, feature->pixelY}, 1, &pixel);
    if (WkIsError(r)) return r;
    // Done before the class is looked at, so navigation aids get a label too.
    r = RecordPointLabel(map, feature, pixel.x, pixel.y);
    if (WkIsError(r)) return r;
    // These points need more than one symbol choice and leave here; none of the attribute reading
    // below applies to them.
    if (classByte == 88) return CollectNavigationAid(bm, view, map, feature, pixel.x, pixel.y, out);

    swkPointAttributes a;
    a.objectClass = feature->subType;
    a.parentObject = engine.parentObject;
    struct tRead {
        int32_t code;
        int32_t* into;
    };
    // Pairs each attribute code with the field it fills, so a new rule attribute needs one entry
    // here and a field in swkPointAttributes.
    const tRead reads[] = {
        {kWkAttCatroa, &a.catroa}, {kWkAttCATCTR, &a.catctr}, {kWkAttFUNCTN, &a.functn}, {kWkAttCATLMK, &a.catlmk},
        {kWkAttCATPRA, &a.catpra}, {kWkAttCATSIL, &a.catsil}, {kWkAttNATSUR, &a.natsur}, {kWkAttCATMOR, &a.catmor},
        {kWkAttBOYSHP, &a.boyshp}, {kWkAttCOLOUR, &a.colour}, {kWkAttWATLEV, &a.watlev}, {kWkAttCATSLC, &a.catslc},
        {kWkAttTRAFIC, &a.trafic}, {kWkAttCATWRK, &a.catwrk},
    };
    for (const tRead& read : reads) {
        // Attributes that the class does not define are not requested, and their fields keep the
        // initial value of the structure.
        if (ObjectAttributePosition(a.objectClass, read.code) < 0) continue;
        r = ReadPointValue(map, feature, read.code, read.into);
        if (WkIsError(r)) return r;
    }
    if (ObjectAttributePosition(a.objectClass, kWkAttORIENT) >= 0) {
        r = ReadPointReal(map, feature, kWkAttORIENT, &a.orient, &a.hasOrient);
        if (WkIsError(r)) return r;
    }
    double range = 0;
    r = GetViewRange(view, &range);
    if (WkIsError(r)) return r;
    const char* label = nullptr;
    const wkSymbolChoice choice = ChooseFamilySymbol(classByte, a, range, engine.symbolStyle, &label);
    out->symbolSet = choice.set;
    out->symbol = choice.symbol;
    // Without a symbol the anchor in out is not written, so readers should check the symbol first.
    if (choice.symbol != kWkNoSymbol) PointSymbolAnchor(choice.set, choice.symbol, &out->anchorX, &out->anchorY);
    if (label != nullptr) CopyName(out->text, label, kWkPointTextRoom - 1);
    // The annotation's text is its OBJNAM; it can overwrite out->text because this family has no
    // label.
    if (classByte == 16) return ReadPointText(map, feature, kWkAttOBJNAM, out->text, kWkPointTextRoom);
    if (classByte == 148) {
        // The bitmap is optional and serves only to set the colour; the COMCHA text is read either
        // way.
        if (bm != nullptr) SetColour(bm, 0);
        return ReadPointText(map, feature, kWkAttCOMCHA, out->text, kWkPointTextRoom);
    }
    return kWkSuccess;
}
