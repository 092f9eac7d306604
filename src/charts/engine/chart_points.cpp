/*
 * Draws one point layer of a chart view into a bitmap. RenderPointLayerInto fills the shared point
 * engine values from the options, resets the per-layer lists, then walks the layer's features and
 * projects each to a pixel. The class byte picks the path: 140 becomes a depth figure, 16 a symbol
 * with a text placed through its dspcnt entry, and other classes a symbol with a plain label when
 * navigation aids are on. The smaller functions work out text alignment, angle and entry index,
 * and set the pen before drawing.
 */
#include "charts/engine/chart_points.h"

#include <cmath>

#include "charts/adapter/chart_sounding.h"
#include "charts/engine/chart_attributes.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/chart_features.h"
#include "charts/engine/chart_lights.h"
#include "charts/engine/geodesy.h"
#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"

namespace {

// Where a text starts against its reference pixel, per alignment code:
// horizontal (0 left, 1 centred, 2 right) and vertical (0 below the top by
// the height, 1 centred on the ink, 2 on the baseline, 3 above the descent).
struct tAlignment {
    int8_t horizontal;
    int8_t vertical;
};
constexpr tAlignment kAlignments[12] = {
    {0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}, {2, 3},
};

// Class bytes drawn in colour 0 from the start.
bool DarkLayer(uint8_t cls) { return cls == 140 || cls == 16 || cls == 84; }

// The layer and the drawing options number their units differently (feet is 3 here and 2 below),
// so both are mapped to the index DrawSpotSounding takes. An unknown code counts as metres.
int32_t DataUnitIndex(uint8_t unitCode) { return unitCode == 3 ? 1 : unitCode == 4 ? 2 : 0; }
int32_t DisplayUnitIndex(int32_t depthUnit) { return depthUnit == 2 ? 1 : depthUnit == 3 ? 2 : 0; }

// The dspcnt entry that places an annotation's text at the map's range, or
// false when none does (no dspcnt, an index outside the entries).
bool PlacementOf(const CwkMapContext* map, FCwkFeatureContext* feature, swkTextPlacement* placement, wkResult* r)
{
    swkAttributeInfo info;
    *r = GetFeatureAttribute(map, feature, &info, kWkAttDspcnt);
    // A missing or differently typed attribute means no text, not a failure: a warning is turned
    // into success, while an error stays in *r for the caller to return.
    if (!WkIsSuccess(*r) || info.kind != kAttrBands) {
        if (!WkIsError(*r)) *r = kWkSuccess;
        return false;
    }
    *r = kWkSuccess;
    const int32_t index = PlacementEntryIndex(feature->maxScale, map->rangeCode, map->relativeZoom, info.value.integer);
    if (index < 0) return false;
    int32_t level = 0, d = 0, rr = 0, x = 0, y = 0;
    UnpackLevelPlacement(&info.data.bands[index], &level, &placement->alignment, &placement->hide, &d,
                         &placement->fontChoice, &rr, &x, &y);
    // The offsets are signed bytes, so a stored 250 moves the text by -6.
    placement->offsetX = int8_t(x);
    placement->offsetY = int8_t(y);
    return true;
}

}  // namespace

// For example, 5 characters in a font 8 wide, 12 high with descent 2, code 4 (centred both ways)
// about (100, 100): dx is 40 / 2 = 20, dy is (12 - 2) / 2 + 2 = 7, and the text starts at (80,
// 93).
wkResult AlignText(wkPixel position, int32_t length, int32_t fontSlot, int32_t alignment, wkPixel* out)
{
    if (out == nullptr) return kWkMapNull;
    const int32_t w = FontMaxWidth(fontSlot), h = FontHeight(fontSlot), d = FontDescent(fontSlot);
    // A code outside 0..11 falls back to 6, left on the baseline, the same as the default in
    // swkTextPlacement.
    const tAlignment a = alignment >= 0 && alignment < 12 ? kAlignments[alignment] : kAlignments[6];
    const int32_t width = length * w;
    const int32_t dx[3] = {0, width / 2, width};
    const int32_t dy[4] = {h, (h - d) / 2 + d, 0, d};
    out->x = position.x - dx[a.horizontal];
    out->y = position.y - dy[a.vertical];
    return kWkSuccess;
}

int32_t TextAngleOfRotation(double radians)
{
    // Truncation is toward zero and comes before the wrap: -0.5 radians is -28.6 degrees, becomes
    // -28 and then 332. One turn is added at the most, so the input must lie within one turn
    // either way.
    auto degrees = int32_t(std::trunc(radians * 57.29577950560105));
    if (degrees < 0) degrees += 360;
    return degrees;
}

int32_t PlacementEntryIndex(int32_t textIndex, int32_t rangeLevel, int32_t zoomShift, int32_t count)
{
    // Text index 9 at range level 6 gives 3, and a zoom shift of -1 lowers it to 2. A positive
    // shift changes nothing.
    int32_t index = textIndex - rangeLevel;
    if (zoomShift < 0) index += zoomShift;
    return index >= 0 && index < count ? index : -1;
}

wkResult PointLayerSetup(wkBitmap* bm)
{
    SetRasterOp(bm, 0);
    // Symbol images keep their background out through the transparent key.
    SetPatternFill(bm, 1, kWkSymbolTransparentKey);
    return kWkSuccess;
}

wkResult DrawSymbolAt(wkBitmap* bm, int32_t x, int32_t y, int32_t anchorX, int32_t anchorY, int32_t symbolSet,
                      int32_t symbol)
{
    // Moving the pen back by the anchor puts the symbol's anchor pixel, not its corner, on the
    // feature.
    MoveTo(bm, x - anchorX, y - anchorY);
    DrawSymbolBitmap(bm, symbolSet, symbol);
    return kWkSuccess;
}

wkResult DrawTextAt(wkBitmap* bm, const char* text, int32_t fontSlot, wkPixel position)
{
    MoveTo(bm, position.x, position.y);
    SelectFont(bm, fontSlot);
    return DrawText(bm, text);
}

wkResult DrawPlacedText(wkBitmap* bm, wkViewContext* /*view*/, const wkRotation* projection, const char* text,
                        const swkTextPlacement& placement)
{
    const int32_t slot = placement.fontChoice == 1 ? 3 : 1;
    wkPixel at;
    // The sum is made in 64 bits and saturated, so an offset at the edge of the coordinate range
    // cannot wrap to the other side. Being added before the projection, the offset turns with the
    // chart.
    const wkResult r = ProjectPoints(projection, {WkSaturate32(int64_t(placement.x) + placement.offsetX),
                                                  WkSaturate32(int64_t(placement.y) + placement.offsetY)},
                                     1, &at);
    if (WkIsError(r) || placement.hide != 0) return r;
    wkPixel aligned;
    AlignText(at, TextLength(text), slot, placement.alignment, &aligned);
    const wkResult drawn = DrawTextAt(bm, text, slot, aligned);
    return WkIsError(drawn) ? drawn : kWkSuccess;
}

wkResult DrawSpotSounding(wkBitmap* bm, int32_t x, int32_t y, double depth, int32_t dataUnit, int32_t displayUnit)
{
    int32_t whole = 0, tenth = 0;
    uint8_t flags = 0;
    const wkResult split = SplitSounding(depth, uint16_t(dataUnit), uint16_t(displayUnit), &whole, &tenth, &flags);
    // A depth that is not to be shown counts as success, so the layer walk goes on to the next
    // sounding.
    if (split == kWkDepthNotShown) return kWkSuccess;
    if (WkIsError(split)) return split;
    // A tenth of -1 tells DrawSounding to leave the tenths figure out.
    const wkResult r = DrawSounding(bm, x, y, flags & kWkNegativeDepth, whole, (flags & kWkNoTenths) != 0 ? -1 : tenth);
    return WkIsError(r) ? r : kWkSuccess;
}

wkResult RenderPointLayerInto(wkBitmap* bm, wkViewContext* view, swkDrawOptions* options, CwkMapContext* map,
                              swkLayerContext* layer)
{
    if (bm == nullptr) return kWkDrawNoBitmap;
    if (view == nullptr || options == nullptr || map == nullptr || layer == nullptr) return kWkMapNull;
    swkPointEngineValues& engine = PointEngineValues();
    engine.symbolStyle = options->symbolStyle == 2 ? 2 : 1;
    engine.navAidMode = options->navAidsShown == kWkSwitchOn ? 2 : 1;
    engine.paletteMode = options->paletteMode;
    engine.projection = options->projection;
    engine.rotation = options->projection != nullptr ? options->projection->angle : 0.0;
    engine.parentObject = layer->parentCode;
    // Static because engine.projection still points to it after this function returns.
    static const wkRotation kUnrotated;
    const wkRotation* projection = options->projection != nullptr ? options->projection : &kUnrotated;
    engine.projection = projection;

    const uint8_t cls = layer->classByte;
    if (DarkLayer(cls)) SetColour(bm, 0);
    // The point symbol sets are registered by the first point layer drawn.
    if (BitmapSetAt(kWkSetMarksLarge).data == nullptr) {
        const wkResult r = InstallChartSymbols(bm);
        if (WkIsError(r)) return r;
    }
    PointLayerSetup(bm);
    // Run once per layer and ahead of the walk, so entries left by an earlier layer do not carry
    // over.
    ForgetPointTexts();
    ClearLightList();
    ClearMarkList();
    const bool navAids = options->navAidsShown == kWkSwitchOn;
    const int32_t flags = FeatureWalkFlags(map);
    // Shared between calls, so two point layers cannot be drawn at the same time. The feature is
    // reset below because NextFeature continues from what it holds.
    static FCwkFeatureContext feature;
    static PointLayerData data;
    feature = FCwkFeatureContext{};
    for (;;) {
        if (DrawAborted()) return kWkDrawAborted;
        wkResult r = NextFeature(map, layer, &feature, flags);
        if (r == kWkNoMoreFeatures) return kWkSuccess;
        if (WkIsError(r)) return r;
        // Another warning also ends the layer, as the feature is used below only after plain
        // success.
        if (r != kWkSuccess) return r;
        wkPixel p;
        r = ProjectPoints(projection, {feature.pixelX, feature.pixelY}, 1, &p);
        if (WkIsError(r)) return r;
        if (cls == 140) {
            if (options->soundingsShown != kWkSwitchOn) continue;
            SetColour(bm, 0);
            SetRasterOp(bm, 0);
            r = DrawSpotSounding(bm, p.x, p.y, feature.value, DataUnitIndex(layer->unitCode),
                                 DisplayUnitIndex(options->depthUnit));
            if (WkIsError(r)) return r;
            SetColour(bm, 0);
            SetRasterOp(bm, 0);
            continue;
        }
        data.anchorX = data.anchorY = 0;
        r = ChoosePointSymbol(bm, view, map, &feature, cls, &data);
        if (WkIsError(r)) return r;
        if (cls == 16) {
            const bool symbol = data.symbol != kWkNoSymbol;
            if (symbol) DrawSymbolAt(bm, p.x, p.y, data.anchorX, data.anchorY, data.symbolSet, data.symbol);
            // The text takes colour 15 when a symbol other than 10 was drawn, else colour 0.
            SetColour(bm, symbol && data.symbol != 10 ? 15 : 0);
            if (options->textShown == kWkSwitchOn && data.text[0] != 0) {
                swkTextPlacement placement;
                // False with r still a success means the text is left out; an error in r is
                // returned after the block.
                if (PlacementOf(map, &feature, &placement, &r)) {
                    placement.x = feature.pixelX;
                    placement.y = feature.pixelY;
                    SetTextAngle(bm, TextAngleOfRotation(engine.rotation));
                    r = DrawPlacedText(bm, view, projection, data.text, placement);
                    // The angle is put back so that later texts on this bitmap are not turned.
                    SetTextAngle(bm, 0);
                }
                if (WkIsError(r)) return r;
            }
            SetColour(bm, 0);
            continue;
        }
        // Tested after ChoosePointSymbol, which therefore runs for these features even with
        // navigation aids switched off.
        if (!navAids) continue;
        if (data.symbol != kWkNoSymbol)
            DrawSymbolAt(bm, p.x, p.y, data.anchorX, data.anchorY, data.symbolSet, data.symbol);
        if (data.text[0] != 0) DrawTextAt(bm, data.text, 1, p);
    }
}

wkResult RenderPointLayer(wkViewContext* view, swkDrawOptions* options, CwkMapContext* map, swkLayerContext* layer)
{
    return RenderPointLayerInto(EngineBitmap(), view, options, map, layer);
}
