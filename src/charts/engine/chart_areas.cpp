/*
 * Draws the area features of one chart layer. A feature first gets its outline and fill entries:
 * the base style of the class byte, changed by a table of refinements and, for depth areas, by
 * depth shading. Its geometry then arrives in chunks, which are stroked at once and also gathered
 * in a fill mask that is painted when the feature is complete. Strokes and fills share the engine
 * bitmap, so a style is loaded before an entry is drawn and reset afterwards. The walk keeps its
 * work records in static storage and must not be re-entered.
 */
#include "charts/engine/chart_areas.h"

#include <cmath>
#include <span>

#include "charts/engine/chart_attributes.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/geodesy.h"
#include "charts/raster/wk_fill_mask.h"
#include "charts/raster/wk_raster.h"

namespace {

// Object catalogue codes of the refined classes.
constexpr int32_t kAreaAnyClass = -1;
constexpr int32_t kAreaDRGARE = 46;
constexpr int32_t kAreaLNDRGN = 77;
constexpr int32_t kAreaRESARE = 120;
constexpr int32_t kAreaSPLARE = 137;
constexpr int32_t kAreaTSEZNE = 146;

// Attribute catalogue codes of the list attributes read.
constexpr int32_t kAreaCATACH = 7;
constexpr int32_t kAreaCATLND = 37;
constexpr int32_t kAreaCATMPA = 40;
constexpr int32_t kAreaCATREA = 52;
constexpr int32_t kAreaRESTRN = 120;

// One value of a list attribute and the fill entry it adds.
struct tAreaValueFill {
    uint8_t value;
    wkFillEntry fill;
};

constexpr tAreaValueFill kRestrnFills[] = {
    {1, {13, 3, 3}}, {3, {13, 3, 6}}, {7, {9, 3, 5}}, {11, {13, 3, 4}}};
constexpr tAreaValueFill kCatachFills[] = {
    {1, {13, 3, 0}}, {4, {13, 3, 7}}, {5, {13, 3, 1}}, {6, {13, 3, 2}}};
constexpr tAreaValueFill kCatmpaFills[] = {{3, {13, 3, 11}}, {4, {13, 3, 7}}, {5, {13, 3, 8}}};
constexpr tAreaValueFill kCatreaFills[] = {{4, {13, 3, 9}},  {5, {13, 3, 9}},  {6, {13, 3, 9}}, {7, {13, 3, 9}},
                                       {22, {13, 3, 9}}, {23, {13, 3, 9}}, {9, {13, 3, 7}}, {14, {13, 3, 8}}};
constexpr tAreaValueFill kCatlndFills[] = {{11, {10, 1, kWkSolidPattern}}};

// A list attribute whose values add fills: all of its first 15 values, or
// only the first.
struct tAreaListRule {
    int32_t attribute = 0;
    std::span<const tAreaValueFill> fills;
    bool firstValueOnly = false;
};

// One refinement: for the class byte and object class (kAreaAnyClass: every
// class not named by an earlier row of the same class byte), the counts to
// clear, the fixed entries to add, the list attributes to read in order and
// whether depth shading follows.
struct tAreaRefinement {
    uint8_t classByte;
    int32_t objectClass;
    bool clearOutlines;
    bool clearFills;
    bool addOutline;
    wkOutlineEntry outline;
    bool addFill;
    wkFillEntry fill;
    tAreaListRule lists[2];
    bool depthShading;
};

// Row order matters, since the first match wins: a row for a named object class must stand before
// the catch-all row of the same class byte. A class byte without a catch-all, such as the traffic
// one, leaves its other object classes unrefined.
constexpr tAreaRefinement kAreaRefinements[] = {
    {kClassAnchorage, kAreaSPLARE, false, true, false, {}, true, {13, 3, 10}, {{kAreaRESTRN, kRestrnFills}, {}}, false},
    {kClassAnchorage, kAreaAnyClass, false, false, false, {}, false, {},
     {{kAreaRESTRN, kRestrnFills}, {kAreaCATACH, kCatachFills}}, false},
    {kClassDepthArea, kAreaDRGARE, false, false, true, {0, 4, 1, 0}, false, {}, {}, true},
    {kClassDepthArea, kAreaAnyClass, false, false, false, {}, false, {}, {}, true},
    {kClassMilitary, kAreaAnyClass, false, true, false, {}, false, {},
     {{kAreaRESTRN, kRestrnFills}, {kAreaCATMPA, kCatmpaFills}}, false},
    {kClassRestricted, kAreaRESARE, false, false, false, {}, false, {},
     {{kAreaRESTRN, kRestrnFills}, {kAreaCATREA, kCatreaFills}}, false},
    {kClassTraffic, kAreaTSEZNE, true, true, false, {}, true, {13, 1, 5}, {}, false},
    {kClassLandRegion, kAreaLNDRGN, true, true, false, {}, false, {}, {{kAreaCATLND, kCatlndFills, true}, {}}, false},
};

const tAreaRefinement* FindRefinement(uint8_t classByte, int32_t objectClass)
{
    for (const tAreaRefinement& r : kAreaRefinements)
        if (r.classByte == classByte && (r.objectClass == objectClass || r.objectClass == kAreaAnyClass)) return &r;
    return nullptr;
}

void AddAreaFill(AreaLayerData* data, const wkFillEntry& fill)
{
    // Entries past the tenth are dropped without an error, so the ones added first are kept.
    if (data->fillCount < 10) data->fills[data->fillCount++] = fill;
}

// Reads one list attribute and adds the fills its values map to. A warning from the reader, such
// as an absent attribute, counts as nothing to add, while an error is passed on. Attribute 0 marks
// an unused slot.
wkResult ApplyListRule(const tAreaListRule& rule, wkListAttributeReader read, void* user, AreaLayerData* data)
{
    if (rule.attribute == 0) return kWkSuccess;
    uint8_t values[kAttributeTextRoom] = {};
    int32_t count = 0;
    const wkResult r = read(user, rule.attribute, values, &count);
    if (WkIsError(r)) return r;
    if (r != kWkSuccess) return kWkSuccess;
    const int32_t used = std::min(count, rule.firstValueOnly ? 1 : kRefineValues);
    // Fills follow the order of the feature's values, not of the table: RESTRN values 7 then 1 add
    // {9, 3, 5} before {13, 3, 3}. A value without a table row adds nothing.
    for (int32_t i = 0; i < used; ++i)
        for (const tAreaValueFill& vf : rule.fills)
            if (vf.value == values[i]) AddAreaFill(data, vf.fill);
    return kWkSuccess;
}

void SetDrawModeFromCounts(AreaLayerData* data)
{
    if (data->outlineCount > 0 && data->fillCount > 0) data->drawMode = kWkAreaOutlineFill;
    else if (data->outlineCount > 0) data->drawMode = kWkAreaOutline;
    else if (data->fillCount > 0) data->drawMode = kWkAreaFill;
    else data->drawMode = kWkAreaNothing;
}

// The attribute reader over a feature of the walk.
struct tAreaFeatureLists {
    const CwkMapContext* map;
    FCwkFeatureContext* feature;
};

wkResult ReadAreaFeatureList(void* user, int32_t code, uint8_t* values, int32_t* count)
{
    auto* reader = static_cast<tAreaFeatureLists*>(user);
    static swkAttributeInfo info;
    *count = 0;
    const wkResult r = GetFeatureAttribute(reader->map, reader->feature, &info, code);
    if (r != kWkSuccess) return r;
    // A list gives its stored bytes and a single enumerated byte becomes a list of one; other
    // kinds leave the count at 0 with success.
    if (info.kind == kAttrList) {
        *count = std::min<int32_t>(info.value.integer, kAttributeTextRoom);
        for (int32_t i = 0; i < *count; ++i) values[i] = info.data.text[i];
    } else if (info.kind == kAttrByte) {
        *count = 1;
        values[0] = info.value.byte;
    }
    return kWkSuccess;
}

}  // namespace

int32_t DepthInTenthsOfFeet(int32_t depth, uint8_t unitCode)
{
    if (depth >= kDepthUnknown) return kDepthUnknown;
    double feet = depth;
    // Codes other than 2 and 4 are taken as feet already. 30 tenths of a metre become trunc(98.4)
    // = 98 tenths of feet, and 50 tenths of a fathom become 300.
    if (unitCode == 2) feet = std::trunc(depth / 0.3048);
    else if (unitCode == 4) feet = double(depth) * 6.0;  // tenths of fathoms: six feet to the fathom
    // A known depth stays known: it never reaches the markers.
    if (feet >= double(kDepthUnknown)) return kDepthUnknown - 1;
    if (feet <= double(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(feet);
}

void ShadeDepthArea(int32_t shading, const swkAreaLayerInfo& info, AreaLayerData* data)
{
    if (shading == 2 || shading == 3 || data->fillCount == 0) return;
    // The limits are in tenths of feet. A range from 3 metres down to a known greater depth starts
    // at 98: with shading 1 that is within 109 and gives colour 6, with shading 0 it lies between
    // 35 and 164 and gives colour 14.
    const int32_t shallowLimit = shading == 1 ? 109 : 35;
    const int32_t deepLimit = shading == 1 ? 320 : 164;
    const int32_t d1 = DepthInTenthsOfFeet(info.depth1, info.unitCode);
    const int32_t d2 = DepthInTenthsOfFeet(info.depth2, info.unitCode);
    uint8_t& colour = data->fills[0].colour;
    // Unknown depths are tested first because their marker is a very large number that would
    // otherwise pass as deep water. Where no branch applies, the base colour stays.
    if (d1 == kDepthUnknown) colour = 6;
    else if (d2 == kDepthUnknown) {
        if (d1 <= 0) colour = 6;
    } else if (d2 <= 0) colour = 2;
    else if (d1 <= shallowLimit) colour = 6;
    else if (d1 <= deepLimit) colour = 14;
    // A first fill that still has colour 15 removes all the fills, not just itself, so the caller
    // has to derive the draw mode again.
    if (colour == 15) data->fillCount = 0;
}

wkResult RefineAreaStyle(uint8_t classByte, int32_t objectClass, wkListAttributeReader read, void* user,
                         AreaLayerData* data)
{
    if (data == nullptr || read == nullptr) return kWkMapNull;
    if (const tAreaRefinement* rule = FindRefinement(classByte, objectClass)) {
        // Clearing comes before adding, so a rule can replace the base entries: the traffic row
        // drops both lists and leaves the single fill {13, 1, 5}.
        if (rule->clearOutlines) data->outlineCount = 0;
        if (rule->clearFills) data->fillCount = 0;
        if (rule->addOutline && data->outlineCount < 10) data->outlines[data->outlineCount++] = rule->outline;
        if (rule->addFill) AddAreaFill(data, rule->fill);
        for (const tAreaListRule& list : rule->lists)
            if (const wkResult r = ApplyListRule(list, read, user, data); r != kWkSuccess) return r;
    }
    SetDrawModeFromCounts(data);
    return kWkSuccess;
}

wkResult ChooseAreaStyle(const swkDrawOptions* options, const CwkMapContext* map, FCwkFeatureContext* feature,
                         const swkAreaLayerInfo* info, AreaLayerData* data)
{
    if (options == nullptr || map == nullptr || feature == nullptr || info == nullptr || data == nullptr)
        return kWkMapNull;
    AreaBaseStyle(AreaStyleRow(StyleOfClass(info->classByte)), data, info->classByte);
    tAreaFeatureLists reader{map, feature};
    if (const wkResult r = RefineAreaStyle(info->classByte, feature->subType, ReadAreaFeatureList, &reader, data);
        r != kWkSuccess)
        return r;
    // Shading follows the refinement because it recolours the first fill entry that results from
    // it. It may also empty the fills, hence the second derivation of the draw mode.
    if (const tAreaRefinement* rule = FindRefinement(info->classByte, feature->subType); rule && rule->depthShading) {
        ShadeDepthArea(options->depthShading, *info, data);
        SetDrawModeFromCounts(data);
    }
    return kWkSuccess;
}

wkResult DrawPolyline(const MapData* data, const swkDrawOptions* options)
{
    wkBitmap* bm = EngineBitmap();
    if (data == nullptr || options == nullptr) return kWkMapNull;
    if (bm == nullptr) return kWkDrawNoBitmap;
    // Only thin lines without a pattern can be hidden by category; a patterned or wider line is
    // drawn whatever its colour.
    const bool thin = bm->patternPhase == 0 && bm->penWidth == 1;
    const uint8_t colour = bm->colour;
    const bool hidden = (options->depthContoursShown == kWkSwitchOff && colour == 8) ||
                        (options->coastlineShown == kWkSwitchOff && colour == 0) ||
                        (options->navAidsShown == kWkSwitchOff && (colour == 9 || colour == 13));
    wkResult result = kWkSuccess;
    const int32_t* v = data->values;
    // Values are x, y pairs, so a count of 6 gives two segments: from values 0-1 to 2-3, then on
    // to 4-5. Fewer than two points draw nothing, and an odd last value is ignored.
    for (int32_t i = 2; i + 1 < data->count && i + 1 < kMapDataValues; i += 2) {
        if (thin) {
            if (hidden) continue;
            DrawSegment(bm, 1, v[i - 2], v[i - 1], v[i], v[i + 1]);
            continue;
        }
        wkResult r = MoveTo(bm, v[i - 2], v[i - 1]);
        if (!WkIsError(r)) r = LineTo(bm, v[i], v[i + 1]);
        if (WkIsError(r)) {
            result = r;
            break;
        }
    }
    // Reached after a drawing error as well, because the loop breaks instead of returning, so the
    // pattern mode does not carry over into later drawing.
    SetPatternMode(bm, 0);
    return result;
}

swkAreaLayerInfo AreaLayerInfo(const swkLayerContext& layer)
{
    swkAreaLayerInfo info;
    info.classByte = layer.classByte;
    if (layer.classByte == kClassDepthArea) {
        info.unitCode = layer.unitCode;
        info.depth1 = layer.depth1;
        info.depth2 = layer.depth2;
    }
    return info;
}

wkResult StrokeChunk(const wkOutlineEntry* entries, int32_t count, const MapData* data,
                     const swkDrawOptions* options)
{
    wkBitmap* bm = EngineBitmap();
    for (int32_t i = 0; i < count; ++i) {
        ApplyOutlineEntry(bm, entries[i]);
        const wkResult r = DrawPolyline(data, options);
        // The style is put back before the result is tested, so a failed stroke does not leave
        // this entry's style on the shared bitmap.
        ResetLayerStyle(bm);
        if (WkIsError(r)) return r;
    }
    return kWkSuccess;
}

void RotateChunk(MapData* data, const swkDrawOptions* options)
{
    // Without a projection the points stay as read. Otherwise they are changed in place, so a
    // chunk must go through here only once.
    if (options->projection != nullptr)
        DecodeChunkPoints(options->projection, std::span<int32_t>(data->values, kMapDataValues), data->count / 2, 1);
}

wkResult RenderAreaLayer(swkDrawOptions* options, CwkMapContext* map, swkLayerContext* layer)
{
    if (options == nullptr || map == nullptr || layer == nullptr) return kWkMapNull;
    const wkAreaStyleRow& row = AreaStyleRow(StyleOfClass(layer->classByte));
    // A class whose base style draws nothing ends here, before a feature is read, so a refinement
    // row alone cannot make it visible.
    if (row.drawMode == kWkAreaNothing) return kWkSuccess;
    wkBitmap* bm = EngineBitmap();
    if (bm == nullptr) return kWkDrawNoBitmap;
    swkFillMask* mask = options->fillMask;
    if (mask == nullptr) return kWkDrawNoMask;
    const int32_t flags = FeatureWalkFlags(map);
    // The feature's box limits the mask only while the points stay where they were read. Under a
    // rotation above 0.01 or a scaled projection the box need not enclose the converted points, so
    // none is passed.
    const bool boxed = options->projection == nullptr ||
                       (std::fabs(options->projection->angle) <= 0.01 && !options->projection->scaled);
    static FCwkFeatureContext feature;
    static VCwkVectorContext vector;
    static MapData chunk;
    static AreaLayerData style;
    feature = FCwkFeatureContext{};
    for (;;) {
        if (DrawAborted()) return kWkDrawAborted;
        // The result that ends the walk is handed to the caller as it is, so a finished layer also
        // returns something other than success.
        const wkResult walk = NextFeature(map, layer, &feature, flags);
        if (walk != kWkSuccess) return walk;
        const swkAreaLayerInfo info = AreaLayerInfo(*layer);
        if (const wkResult r = ChooseAreaStyle(options, map, &feature, &info, &style); r != kWkSuccess) return r;
        if (style.drawMode == kWkAreaNothing) continue;
        // Outlines of this class are left to a separate pass, requested here, and only the fill is
        // drawn now. A feature that has just an outline is skipped.
        if (feature.subType == kAreaDRGARE) {
            RequestOutlinePass();
            style.outlineCount = 0;
            if (style.drawMode == kWkAreaOutline) continue;
            style.drawMode = kWkAreaFill;
        }
        const bool fills = style.drawMode == kWkAreaOutlineFill || style.drawMode == kWkAreaFill;
        const bool strokes = style.drawMode == kWkAreaOutlineFill || style.drawMode == kWkAreaOutline;
        const SwkBoundBox box{feature.box[0], feature.box[1], feature.box[2], feature.box[3]};
        FillMaskBegin(mask, boxed ? &box : nullptr, 1);
        vector = VCwkVectorContext{};
        for (;;) {
            const wkResult r = ReadGeometry(map, layer, &feature, &vector, &chunk);
            if (WkIsError(r)) return r;
            if (chunk.count > 0) {
                // Rotation must come before both uses, so that the mask and the stroked outline
                // get the same picture pixels.
                RotateChunk(&chunk, options);
                if (fills) {
                    if (const wkResult f = FillMaskAddPolyline(mask, chunk.values, chunk.count / 2); WkIsError(f))
                        return f;
                }
                // Points read with a part flag still shape the fill but are not stroked.
                if (strokes && vector.partFlag == 0) {
                    if (const wkResult d = StrokeChunk(style.outlines, style.outlineCount, &chunk, options);
                        WkIsError(d))
                        return d;
                }
            }
            // A result that is neither success nor an error means that more chunks of the same
            // group follow; the mask is scanned only once the group is complete.
            if (r != kWkSuccess) continue;
            if (fills) {
                if (const wkResult s = FillMaskScan(mask); WkIsError(s)) return s;
            }
            // A group that ends without points ends the feature too, so a
            // reader that has nothing more can never hold the loop.
            if (layer->state == kLayerGeometryDone || chunk.count == 0) break;
            if (DrawAborted()) return kWkDrawAborted;
        }
        if (!fills) continue;
        // The entries paint the same mask one after another, so later fills go over earlier ones.
        for (int32_t i = 0; i < style.fillCount; ++i) {
            ApplyFillEntry(bm, style.fills[i]);
            if (const wkResult p = FillMaskPaint(mask, bm, style.fills[i].colour); WkIsError(p)) return p;
            ResetLayerStyle(bm);
        }
    }
}
