// Which symbol a point object of a chart is drawn with, and the split of a
// depth for a sounding label.
//
// Two layers of choice. The point renderer's choice goes by the layer's
// class byte (its style index names a family of object classes) and the
// object's S-57 attributes, the symbol style of the view (2 full, 1 simple)
// and the view range (a range above 2.0 takes the smaller sets). Buoys,
// beacons, topmarks and lights (class byte 88) go through the navigation-aid
// groups (chart_lights.h), whose mark and flare choice is the second layer:
// the mark rules by object class and colour list, in two symbol styles, and
// the light flares.
//
// Every rule table is data below; the choosers only look them up.
// Attribute values: the first value of an enumerated or list attribute; an
// attribute the object does not carry is kWkAbsent.
//
// Other names: ChooseMarkSymbol (the renderer's call) selects through
// SelectPointSymbol, ChooseLightSymbol through SelectLightSymbol, and
// SplitSounding is SplitDepthValue.
#pragma once

#include <cstdint>

#include "charts/engine/chart_features.h"
#include "charts/engine/map_context.h"
#include "charts/engine/wk_result.h"

struct wkViewContext;
struct wkRotation;

inline constexpr int32_t kWkAbsent = 255;
inline constexpr uint8_t kWkNoSymbol = 255;
inline constexpr int32_t kWkPointTextRoom = 1024;

// Symbol sets of the point symbols.
inline constexpr uint8_t kWkSetMarksLarge = 20;
inline constexpr uint8_t kWkSetGeneric = 22;
inline constexpr uint8_t kWkSetDangersSmall = 23;
inline constexpr uint8_t kWkSetFlares = 24;
inline constexpr uint8_t kWkSetDangersLarge = 25;
inline constexpr uint8_t kWkSetTraffic = 26;
inline constexpr uint8_t kWkSetMarksSmall = 27;

// Object catalogue codes the point rules name.
enum : int32_t {
    kWkObjBCNCAR = 5, kWkObjBCNISD = 6, kWkObjBCNLAT = 7, kWkObjBCNSAW = 8, kWkObjBCNSPP = 9, kWkObjBERTHS = 10,
    kWkObjBOYCAR = 11, kWkObjBOYINB = 12, kWkObjBOYISD = 13, kWkObjBOYLAT = 14, kWkObjBOYSAW = 15,
    kWkObjBOYSPP = 16, kWkObjBUISGL = 19, kWkObjCGUSTA = 27, kWkObjCTRPNT = 35, kWkObjDAYMAR = 40,
    kWkObjFOGSIG = 56, kWkObjFORSTC = 57, kWkObjLITFLT = 72, kWkObjLITVES = 73, kWkObjLNDMRK = 76,
    kWkObjMARCUL = 92, kWkObjMORFAC = 94, kWkObjPILBOP = 100, kWkObjPRDARE = 107, kWkObjPYLONS = 108,
    kWkObjRADLNE = 109, kWkObjRADRFL = 110, kWkObjRADSTA = 112, kWkObjRDOCAL = 117, kWkObjRDOSTA = 118,
    kWkObjRETRFL = 121, kWkObjRSCSTA = 123, kWkObjRTPBCN = 124, kWkObjSBDARE = 126, kWkObjSILTNK = 128,
    kWkObjSISTAT = 129, kWkObjSISTAW = 130, kWkObjSLCONS = 131, kWkObjTOPMAR = 143, kWkObjWEDKLP = 158,
    kWkObjWRECKS = 159, kWkObjAnnotation = 201, kWkObjRoadEdge = 208, kWkObjPointWreck = 213,
};

// Attribute codes the point rules read.
enum : int32_t {
    kWkAttBCNSHP = 1, kWkAttCATCAM = 11, kWkAttCATCTR = 19, kWkAttCATLIT = 35, kWkAttCATLMK = 36,
    kWkAttCATMOR = 39, kWkAttCATPRA = 48, kWkAttCATRAS = 51, kWkAttCATSIL = 59, kWkAttCATSLC = 62,
    kWkAttCATWRK = 70, kWkAttCOLOUR = 72, kWkAttCOMCHA = 74, kWkAttFUNCTN = 89, kWkAttLITVIS = 102,
    kWkAttMARSYS = 103, kWkAttNATSUR = 108, kWkAttOBJNAM = 109, kWkAttORIENT = 110, kWkAttSECTR1 = 122,
    kWkAttSECTR2 = 123, kWkAttTOPSHP = 135, kWkAttTRAFIC = 136, kWkAttWATLEV = 151, kWkAttAbbreviation = 152,
    kWkAttCatroa = 158, kWkAttDspcnt = 164,
};

// COLOUR values the rules name.
enum : int32_t {
    kWkWhite = 1, kWkBlack = 2, kWkRed = 3, kWkGreen = 4, kWkYellow = 6, kWkGrey = 7, kWkBrown = 8, kWkOrange = 11,
};

// The per-feature result of the point symbol choice.
struct PointLayerData {
    uint8_t symbolSet = kWkSetGeneric;
    uint8_t symbol = kWkNoSymbol;
    uint8_t flag1 = 1;
    uint8_t flag2 = 1;
    char text[kWkPointTextRoom] = {};
    int32_t anchorX = 0;  // the object's position from the image's bottom-left pixel, y up
    int32_t anchorY = 0;
};

// The engine values every point layer sets from the drawing options and the
// choosers read.
struct swkPointEngineValues {
    int32_t symbolStyle = 2;   // 2 full, 1 simple
    int32_t navAidMode = 2;    // 2 navigation aids shown, 1 not
    int32_t paletteMode = 1;
    double rotation = 0.0;     // map rotation, radians
    int32_t parentObject = 0;  // the layer's parent object (208: annotations of roads)
    const wkRotation* projection = nullptr;  // the view's projection of feature pixels
};
[[nodiscard]] swkPointEngineValues& PointEngineValues();

struct wkSymbolChoice {
    uint8_t set = kWkSetGeneric;
    uint8_t symbol = kWkNoSymbol;
    bool operator==(const wkSymbolChoice&) const = default;
};

// ----- the renderer's families ------------------------------------------------

// The point style table by style index: has a symbol, its symbol in set 22.
struct swkPointStyleRow {
    int32_t hasSymbol = 0;
    uint8_t symbol = 0;
};
extern const swkPointStyleRow kWkPointStyles[64];

// The seabed label of a NATSUR value; null for none.
[[nodiscard]] const char* SeabedLabel(int32_t natsur);

// What a family's chooser reads of a feature: the object class, the view
// range, the symbol style and the attributes (kWkAbsent when not carried;
// ORIENT as a double, NaN when absent).
struct swkPointAttributes {
    int32_t objectClass = 0;
    int32_t parentObject = 0;
    int32_t catroa = kWkAbsent, catctr = kWkAbsent, functn = kWkAbsent, catlmk = kWkAbsent;
    int32_t catpra = kWkAbsent, catsil = kWkAbsent, natsur = kWkAbsent, catmor = kWkAbsent;
    int32_t boyshp = kWkAbsent, colour = kWkAbsent, watlev = kWkAbsent, catslc = kWkAbsent;
    int32_t trafic = kWkAbsent, catwrk = kWkAbsent;
    double orient = 0.0;
    bool hasOrient = false;
};

// The symbol of a point feature of a layer of that class byte (not 88), and
// its label when the rules give one by value (seabed labels). Texts read
// from the chart (OBJNAM, COMCHA) are the caller's.
[[nodiscard]] wkSymbolChoice ChooseFamilySymbol(int32_t classByte, const swkPointAttributes& a, double range,
                                                int32_t style, const char** label);
// One chooser per family.
[[nodiscard]] wkSymbolChoice ChooseAnnotationSymbol(const swkPointAttributes& a);
[[nodiscard]] wkSymbolChoice ChooseControlPointSymbol(const swkPointAttributes& a, int32_t style);
[[nodiscard]] wkSymbolChoice ChooseLandmarkSymbol(const swkPointAttributes& a, int32_t style);
[[nodiscard]] wkSymbolChoice ChooseSeabedSymbol(const swkPointAttributes& a, const char** label);
[[nodiscard]] wkSymbolChoice ChooseMooringSymbol(const swkPointAttributes& a, double range, int32_t style);
[[nodiscard]] wkSymbolChoice ChooseRockSymbol(const swkPointAttributes& a, double range);
[[nodiscard]] wkSymbolChoice ChooseStationSymbol(const swkPointAttributes& a, int32_t style);
[[nodiscard]] wkSymbolChoice ChooseTrafficSymbol(const swkPointAttributes& a);
[[nodiscard]] wkSymbolChoice ChooseWreckSymbol(const swkPointAttributes& a, double range);

// Fills the result for one point feature of a layer: the projection, the
// label recorder, the family by the class byte; class byte 88 goes to the
// navigation-aid groups (which may draw into the bitmap).
struct wkBitmap;
wkResult ChoosePointSymbol(wkBitmap* bm, wkViewContext* view, CwkMapContext* map, FCwkFeatureContext* feature,
                           uint8_t classByte, PointLayerData* out);

// The engine's label list: the abbreviation texts of the point features
// drawn, with their pixel positions.
inline constexpr int32_t kWkPointLabelCapacity = 501;
inline constexpr int32_t kWkPointLabelChars = 20;
struct swkPointLabel {
    int32_t x = 0, y = 0;
    char text[kWkPointLabelChars + 1] = {};
};
struct swkPointLabelList {
    int32_t count = 0;
    swkPointLabel entries[kWkPointLabelCapacity];
};
[[nodiscard]] swkPointLabelList& PointLabels();
// Appends the feature's abbreviation at (x, y) while the list has room.
wkResult RecordPointLabel(const CwkMapContext* map, FCwkFeatureContext* feature, int32_t x, int32_t y);

// Attribute reads of the point rules: the first value (kWkAbsent when the
// feature does not carry it), up to 15 list values, a real value, a text
// (inline or by reference to the chart's texts). Errors pass up; a value
// marked not available or unknown counts as absent.
wkResult ReadPointValue(const CwkMapContext* map, FCwkFeatureContext* feature, int32_t code, int32_t* value);
wkResult ReadPointList(const CwkMapContext* map, FCwkFeatureContext* feature, int32_t code, int32_t* values,
                       int32_t* count);
wkResult ReadPointReal(const CwkMapContext* map, FCwkFeatureContext* feature, int32_t code, double* value,
                       bool* present);
wkResult ReadPointText(const CwkMapContext* map, FCwkFeatureContext* feature, int32_t code, char* buffer,
                       int32_t capacity);
// Drops the text index of the chart file last read, so that the next text
// reference indexes the chart's texts afresh (a point layer starts so).
void ForgetPointTexts();

// The anchor of a chosen symbol: the set's table, or the image's centre for
// a set without one.
void PointSymbolAnchor(int32_t set, int32_t symbol, int32_t* ax, int32_t* ay);

// ----- marks and flares ------------------------------------------------------

// A mark's request: colours, then CATRAS, TOPSHP, MARSYS, BOYSHP, BCNSHP,
// CATCAM (kWkAbsent when absent), then the number of colours.
struct swkSymbolRequest {
    int32_t colours[15] = {};
    int32_t catras = kWkAbsent, topshp = kWkAbsent, marsys = kWkAbsent;
    int32_t boyshp = kWkAbsent, bcnshp = kWkAbsent, catcam = kWkAbsent;
    int32_t colourCount = 0;
};
static_assert(sizeof(swkSymbolRequest) == 22 * 4);

// A light group entry: COLOUR from word 0, CATLIT from word 15, LITVIS from
// word 30 (kWkAbsent where unused), the sector limits in degrees (-1 when
// not given) and whether a sector limit was read.
struct swkLightEntry {
    int32_t colours[15];
    int32_t categories[15];
    int32_t visibilities[15];
    double sector1 = -1.0;
    double sector2 = -1.0;
    int32_t hasSector = 0;
};

// The symbol reference: set, image (255 none for either), 1, 1.
struct wkBitMapRef {
    uint8_t set = 255;
    uint8_t image = 255;
    uint8_t flag1 = 1;
    uint8_t flag2 = 1;
    bool operator==(const wkBitMapRef&) const = default;
};

// The mark rules with the view range given (style 1 or 2).
[[nodiscard]] wkBitMapRef ChooseMarkImage(int32_t objectClass, const swkSymbolRequest& request, double range,
                                          int32_t style);
// The rules at the view's range; the anchor is set only when an image of
// set 20, 22 or 27 is chosen. A failed range lookup gives no symbol.
[[nodiscard]] wkBitMapRef ChoosePointSymbol(const wkViewContext* view, uint8_t objectClass,
                                            const swkSymbolRequest* request, int32_t* anchor, int32_t style);
wkResult SelectPointSymbol(const wkViewContext* view, wkBitMapRef* out, int32_t* anchor, uint8_t objectClass,
                           const swkSymbolRequest* request, int32_t spare, int32_t style);
// The flare of a light standing on a mark of that class (0 alone, 16 on a
// beacon or buoy as the renderer passes it).
[[nodiscard]] wkBitMapRef ChooseLightFlare(int32_t markClass, const swkLightEntry& light, int32_t style);
wkResult SelectLightSymbol(wkBitMapRef* out, int32_t* anchor, uint8_t markClass, const swkLightEntry* light,
                           int32_t spare, int32_t style);

// The renderer's calls: choose into the point result.
wkResult ChooseMarkSymbol(const wkViewContext* view, PointLayerData* out, int32_t* anchor, uint8_t objectClass,
                          const swkSymbolRequest* entry, char* text, int32_t style);
wkResult ChooseLightSymbol(PointLayerData* out, int32_t* anchor, int32_t variant, const swkLightEntry* entry,
                           char* text, int32_t style);

// ----- soundings -------------------------------------------------------------

inline constexpr uint16_t kWkUnitMetres = 0;
inline constexpr uint16_t kWkUnitFeet = 1;
inline constexpr uint16_t kWkUnitFathoms = 2;
inline constexpr uint8_t kWkNoTenths = 1;
inline constexpr uint8_t kWkNegativeDepth = 2;
// Stored depths at or above this are the reserved "not available" and
// "unknown" values: never a depth to show.
inline constexpr double kWkDepthReserved = 2147483646.0;

// Splits a depth for a sounding label in the unit wanted: whole units, the
// tenth digit and the flags (kWkNoTenths, kWkNegativeDepth). A reserved or
// non-finite depth gives the warning kWkDepthNotShown and no value.
inline constexpr wkResult kWkDepthNotShown = 0x1000812Au;
wkResult SplitDepthValue(double depth, uint16_t dataUnit, uint16_t wantedUnit, int32_t* whole, int32_t* tenth,
                         uint8_t* flags);
inline constexpr auto& SplitSounding = SplitDepthValue;
