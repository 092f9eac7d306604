/*
 * Draws the line features of one layer. RenderLineLayer walks the features, has ChooseLineStyle
 * pick the line entries for each, then reads the outline in chunks, rotates them and strokes them.
 * ChooseLineStyle looks up just the attribute that matters for the object class, and
 * ChooseLineEntries turns it into entries from the tables here or, for a class without a rule,
 * from the style row of the layer's class byte. The walk's buffers are static, so only one walk
 * may run at a time.
 */
#include "charts/engine/chart_lines.h"

#include <span>

#include "charts/engine/chart_areas.h"
#include "charts/engine/chart_attributes.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/chart_geometry.h"
#include "charts/engine/geodesy.h"
#include "charts/raster/wk_raster.h"

namespace {

constexpr int32_t kLineCBLOHD = 25;
constexpr int32_t kLineCBLSUB = 26;
constexpr int32_t kLineCONVYR = 30;
constexpr int32_t kLineDEPARE = 41;
constexpr int32_t kLineDEPCNT = 42;
constexpr int32_t kLinePIPOHD = 103;
constexpr int32_t kLineRoadEdge = 208;

// Attribute codes, numbered separately from the object classes above.
constexpr int32_t kLineVALDCO = 138;
constexpr int32_t kLineRoadCategory = 158;

enum class tLineChoice : uint8_t { kFixed, kIfContourValue, kByRoadCategory };

// The lines of an object class: fixed, drawn only with VALDCO, or by the
// road category.
struct tLineRule {
    int32_t objectClass;
    tLineChoice choice;
    wkOutlineEntry line;
};

// A class listed here never falls back to its layer's style. The braces hold colour, dash and
// width, then a zero, as in the entry built from a style row.
constexpr tLineRule kLineRules[] = {
    {kLineCBLOHD, tLineChoice::kFixed, {9, 0, 1, 0}},
    {kLineCONVYR, tLineChoice::kFixed, {9, 0, 1, 0}},
    {kLineCBLSUB, tLineChoice::kFixed, {13, 15, 1, 0}},
    {kLineDEPARE, tLineChoice::kIfContourValue, {8, 0, 1, 0}},
    {kLineDEPCNT, tLineChoice::kIfContourValue, {8, 0, 1, 0}},
    {kLinePIPOHD, tLineChoice::kFixed, {0, 0, 1, 0}},
    {kLineRoadEdge, tLineChoice::kByRoadCategory, {0, 0, 1, 0}},
};

// Road edges by category: the wide line, then the thin one over it.
struct tRoadLines {
    int32_t category;
    wkOutlineEntry wide;
    wkOutlineEntry thin;
};

// The wide line must come first: category 1 puts a line of width 1 in colour 15 over one of width
// 4 in colour 4, which stays visible on both sides.
constexpr tRoadLines kRoadLines[] = {
    {1, {4, 0, 4, 0}, {15, 0, 1, 0}},
    {2, {9, 0, 3, 0}, {11, 0, 1, 0}},
    {3, {0, 0, 2, 0}, {9, 0, 1, 0}},
    {4, {0, 0, 2, 0}, {15, 0, 1, 0}},
};

}  // namespace

void ChooseLineEntries(int32_t objectClass, uint8_t classByte, bool hasContourValue, int32_t roadCategory,
                       LineLayerData* data)
{
    // RenderLineLayer reuses one LineLayerData for all features, so the count of the feature
    // before must be cleared.
    data->lineCount = 0;
    for (const tLineRule& rule : kLineRules) {
        if (rule.objectClass != objectClass) continue;
        switch (rule.choice) {
            case tLineChoice::kFixed:
                data->lines[data->lineCount++] = rule.line;
                return;
            case tLineChoice::kIfContourValue:
                if (hasContourValue) data->lines[data->lineCount++] = rule.line;
                return;
            case tLineChoice::kByRoadCategory:
                for (const tRoadLines& road : kRoadLines) {
                    if (road.category != roadCategory) continue;
                    data->lines[data->lineCount++] = road.wide;
                    data->lines[data->lineCount++] = road.thin;
                    return;
                }
                // A category without a row, including kNoRoadCategory, gets the single thin line
                // of the rule.
                data->lines[data->lineCount++] = rule.line;
                return;
        }
    }
    const wkLineStyleRow& style = LineStyleRow(StyleOfClass(classByte));
    if (style.dash != kWkLineNotDrawn) data->lines[data->lineCount++] = {style.colour, style.dash, style.width, 0};
}

wkResult ChooseLineStyle(const CwkMapContext* map, FCwkFeatureContext* feature, uint8_t classByte,
                         LineLayerData* data)
{
    if (map == nullptr || feature == nullptr || data == nullptr) return kWkMapNull;
    const int32_t object = feature->subType;
    bool contour = false;
    int32_t road = kNoRoadCategory;
    if (object == kLineDEPARE || object == kLineDEPCNT) {
        // Only the presence of the value counts, so a contour with depth 0 is drawn too.
        contour = HasAttribute(feature, object, kLineVALDCO) != 0;
    } else if (object == kLineRoadEdge) {
        static swkAttributeInfo info;
        const wkResult r = GetFeatureAttribute(map, feature, &info, kLineRoadCategory);
        if (WkIsError(r)) return r;
        // A missing value, or one that is not a byte, leaves kNoRoadCategory and so the plain
        // line.
        if (r == kWkSuccess && info.kind == kAttrByte) road = info.value.byte;
    }
    ChooseLineEntries(object, classByte, contour, road, data);
    return kWkSuccess;
}

wkResult RenderLineLayer(swkDrawOptions* options, CwkMapContext* map, swkLayerContext* layer)
{
    if (options == nullptr || map == nullptr || layer == nullptr) return kWkMapNull;
    // This skips the whole layer, even features whose object class has a line of its own in
    // kLineRules. It comes before the bitmap test, so such a layer succeeds without a bitmap.
    if (LineStyleRow(StyleOfClass(layer->classByte)).dash == kWkLineNotDrawn) return kWkSuccess;
    if (EngineBitmap() == nullptr) return kWkDrawNoBitmap;
    const int32_t flags = FeatureWalkFlags(map);
    static FCwkFeatureContext feature;
    static VCwkVectorContext vector;
    static MapData chunk;
    static LineLayerData style;
    feature = FCwkFeatureContext{};
    for (;;) {
        if (DrawAborted()) return kWkDrawAborted;
        const wkResult walk = NextFeature(map, layer, &feature, flags);
        // The end of the features also leaves here, so a finished layer returns the walk's own end
        // result and not kWkSuccess.
        if (walk != kWkSuccess) return walk;
        if (const wkResult r = ChooseLineStyle(map, &feature, layer->classByte, &style); r != kWkSuccess) return r;
        // A fresh vector context makes the reading start at this feature's first chunk.
        vector = VCwkVectorContext{};
        for (;;) {
            const wkResult r = ReadGeometry(map, layer, &feature, &vector, &chunk);
            if (WkIsError(r)) return r;
            if (chunk.count > 0) {
                RotateChunk(&chunk, options);
                if (const wkResult d = StrokeChunk(style.lines, style.lineCount, &chunk, options); WkIsError(d))
                    return d;
            }
            // A result that is neither an error nor kWkSuccess means that the same part goes on in
            // the next chunk. After kWkSuccess the part is complete, and the feature ends once the
            // layer state says so or the chunk was empty.
            if (r != kWkSuccess) continue;
            if (layer->state == kLayerGeometryDone || chunk.count == 0) break;
            if (DrawAborted()) return kWkDrawAborted;
        }
    }
}
