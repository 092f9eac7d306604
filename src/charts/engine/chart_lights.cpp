/*
 * Collects the lights and marks that stand at one position, chooses a symbol for each as it
 * arrives, and draws the light sectors when the position is complete. CollectNavigationAid is the
 * way in: it passes a feature to CollectLight or CollectMark, and at the position's last feature
 * runs DrawLightSectors and empties both groups. A light's flare depends on the marks collected so
 * far, so a mark affects only the lights that come after it. Both groups are static and shared by
 * all callers, so the features of two positions must not be interleaved.
 */
#include "charts/engine/chart_lights.h"

#include <cmath>

#include "charts/engine/catalogue.h"
#include "charts/engine/chart_attributes.h"
#include "charts/engine/chart_choice.h"
#include "charts/raster/wk_raster.h"

namespace {

// The lists are filled with kWkAbsent because a group slot is reused from position to position and
// must not show the colours of an earlier light.
swkLightEntry EmptyLight()
{
    swkLightEntry e;
    for (int32_t i = 0; i < 15; ++i) e.colours[i] = e.categories[i] = e.visibilities[i] = kWkAbsent;
    return e;
}

// A limit of -1.0 counts as not given, so a light with just one limit is all-round, like one whose
// two limits are equal.
bool AllRound(const swkLightEntry& l) { return l.sector1 == l.sector2 || l.sector1 == -1.0 || l.sector2 == -1.0; }

// The flare variant of a light: 16 when the group holds a beacon or buoy it
// stands on (in the simple style only the buoys count), else 0.
int32_t FlareVariant(const swkMarkGroup& marks, int32_t style)
{
    for (int32_t i = 0; i <= marks.last; ++i) {
        const int32_t c = marks.classes[i];
        // Class 11 gives 16 in style 2 but 0 in the other styles, which start at 12; class 10
        // counts in neither.
        const bool full = (c >= 5 && c <= 9) || (c >= 11 && c <= 16);
        if ((style == 2 && full) || (style != 2 && c >= 12 && c <= 16)) return 16;
    }
    return 0;
}

wkResult CollectLight(wkBitmap*, CwkMapContext* map, FCwkFeatureContext* f, PointLayerData* out)
{
    swkLightGroup& lights = LightGroup();
    // The new index is used at once, so the caller must have checked that last is below
    // kWkNavAidGroupSize - 1.
    swkLightEntry& e = lights.entries[++lights.last];
    e = EmptyLight();
    int32_t count = 0;
    wkResult r = ReadPointList(map, f, kWkAttCOLOUR, e.colours, &count);
    // Each read runs only if the one before it gave no error, so r holds the first error after the
    // chain.
    if (!WkIsError(r)) r = ReadPointList(map, f, kWkAttCATLIT, e.categories, &count);
    if (!WkIsError(r)) r = ReadPointList(map, f, kWkAttLITVIS, e.visibilities, &count);
    if (WkIsError(r)) return r;
    const swkPointEngineValues& engine = PointEngineValues();
    if (engine.navAidMode == 2) {
        const int32_t codes[2] = {kWkAttSECTR1, kWkAttSECTR2};
        double* limits[2] = {&e.sector1, &e.sector2};
        for (int32_t i = 0; i < 2; ++i) {
            bool present = false;
            r = ReadPointReal(map, f, codes[i], limits[i], &present);
            if (WkIsError(r)) return r;
            // A limit that is recorded with an unknown value still marks the light as having a
            // sector, so DrawLightSectors does not pass over it.
            if (present || r == kWkValueUnknown) e.hasSector = 1;
        }
    }
    // The light's anchor starts from zero, whereas CollectMark starts from the anchor already in
    // out.
    int32_t anchor[2] = {0, 0};
    r = ChooseLightSymbol(out, anchor, FlareVariant(MarkGroup(), engine.symbolStyle), &e, out->text,
                          engine.symbolStyle);
    out->anchorX = anchor[0];
    out->anchorY = anchor[1];
    return r;
}

wkResult CollectMark(wkViewContext* view, CwkMapContext* map, FCwkFeatureContext* f, PointLayerData* out)
{
    swkMarkGroup& marks = MarkGroup();
    const int32_t i = ++marks.last;
    marks.classes[i] = f->subType;
    swkSymbolRequest& e = marks.entries[i];
    // Emptying the group resets only its index, so the slot may still hold an earlier mark and is
    // set to defaults before the reads.
    e = swkSymbolRequest{};
    wkResult r = ReadPointList(map, f, kWkAttCOLOUR, e.colours, &e.colourCount);
    struct tRead {
        int32_t code;
        int32_t* into;
    };
    const tRead reads[] = {{kWkAttCATRAS, &e.catras}, {kWkAttTOPSHP, &e.topshp}, {kWkAttMARSYS, &e.marsys},
                           {kWkAttBOYSHP, &e.boyshp}, {kWkAttBCNSHP, &e.bcnshp}, {kWkAttCATCAM, &e.catcam}};
    for (const tRead& read : reads) {
        if (WkIsError(r)) return r;
        // Only attributes that the object class lists are read; the others keep their default. The
        // check at the top of the loop also covers the COLOUR read before it.
        if (ObjectAttributePosition(f->subType, read.code) >= 0) r = ReadPointValue(map, f, read.code, read.into);
    }
    if (WkIsError(r)) return r;
    int32_t anchor[2] = {out->anchorX, out->anchorY};
    r = ChooseMarkSymbol(view, out, anchor, f->subType, &e, out->text, PointEngineValues().symbolStyle);
    out->anchorX = anchor[0];
    out->anchorY = anchor[1];
    return r;
}

}  // namespace

swkLightGroup& LightGroup()
{
    static swkLightGroup group;
    return group;
}

swkMarkGroup& MarkGroup()
{
    static swkMarkGroup group;
    return group;
}

void ClearLightList() { LightGroup().last = -1; }
void ClearMarkList() { MarkGroup().last = -1; }

bool AngleWithin(double x, double a, double b)
{
    // Both ends are excluded. With a = 350 and b = 10, the angles 355 and 5 are within, 350 is
    // not; with a equal to b nothing is.
    if (a <= b) return a < x && x < b;
    return x > a || x < b;
}

double AngleSpan(double a, double b)
{
    // From 350 to 10 this gives 370 - 350 = 20.
    if (b < a) b += 360.0;
    return b - a;
}

int32_t SectorRadius(const swkLightGroup& group, int32_t index)
{
    const swkLightEntry& l = group.entries[index];
    if (AllRound(l)) return kWkAllRoundRadius;
    // The light itself is also met here, but its span is not smaller than itself, so it cannot
    // widen its own radius.
    for (int32_t j = 0; j <= group.last; ++j) {
        const swkLightEntry& o = group.entries[j];
        if (o.sector1 == -1.0 || o.sector2 == -1.0) continue;
        // Both directions are tested because a sector that encloses the other has none of its
        // limits inside it. For 10 to 50 against 0 to 90 the spans are 40 and 90, so the narrow
        // sector gets radius 90 and the wide one keeps 60.
        const bool overlap = AngleWithin(l.sector1, o.sector1, o.sector2) ||
                             AngleWithin(l.sector2, o.sector1, o.sector2) ||
                             AngleWithin(o.sector1, l.sector1, l.sector2) || AngleWithin(o.sector2, l.sector1, l.sector2);
        if (overlap && AngleSpan(l.sector1, l.sector2) < AngleSpan(o.sector1, o.sector2)) return kWkWiderSectorRadius;
    }
    return kWkSectorRadius;
}

// Turns compass bearings, which run clockwise from north, into angles that run the other way from
// east, after reversing them by 180 degrees. The change of direction is why sector2 gives the
// start: limits 0 and 90 without rotation become -180 to -90 degrees.
void SectorAngles(const swkLightEntry& light, double rotation, double* start, double* end)
{
    *start = ((90.0 - (light.sector2 + 180.0)) * kWkSectorPi) / 180.0 + rotation;
    *end = ((90.0 - (light.sector1 + 180.0)) * kWkSectorPi) / 180.0 + rotation;
}

int32_t SectorColour(int32_t colour)
{
    switch (colour) {
        case kWkRed: return 9;
        case kWkGreen: return 10;
        case kWkYellow: return 11;
        default: return 13;
    }
}

wkResult DrawSectorLeg(wkBitmap* bm, int32_t x, int32_t y, int32_t colour, int32_t outer, int32_t inner,
                       double angle, int32_t dashed, int32_t phase)
{
    SetThickMode(bm, 0);
    SetColour(bm, colour);
    if (dashed != 0) {
        SelectFillPattern(bm, 0);
        SetFillPatternPhase(bm, phase);
        SetPatternMode(bm, 1);
        RasterResetPattern(bm);
    }
    const double c = std::cos(angle), s = std::sin(angle);
    MoveTo(bm, x, y);
    // The leg begins inner pixels out and then runs outer pixels further, so 5 and 140 end about
    // 145 pixels from the position.
    MoveRel(bm, int32_t(std::trunc(c * inner)), int32_t(std::trunc(s * inner)));
    const wkResult r = LineRel(bm, int32_t(std::trunc(c * outer)), int32_t(std::trunc(s * outer)));
    if (dashed != 0) SetPatternMode(bm, 0);
    return r;
}

void DrawLightSectors(wkBitmap* bm, int32_t px, int32_t py, double rotation)
{
    // Without a bitmap nothing is drawn, yet CollectNavigationAid still empties the groups
    // afterwards.
    if (bm == nullptr) return;
    const swkLightGroup& group = LightGroup();
    for (int32_t i = 0; i <= group.last; ++i) {
        const swkLightEntry& l = group.entries[i];
        if (l.hasSector == 0) continue;
        double start = 0, end = 0;
        SectorAngles(l, rotation, &start, &end);
        const int32_t v = l.visibilities[0];
        // Only the first visibility value decides. These three replace the light's own colour with
        // a thin dashed arc in colour 8.
        const bool faint = v == 3 || v == 7 || v == 8;
        SetThickMode(bm, 1);
        if (faint) {
            SetColour(bm, 8);
            SetPenWidth(bm, 1);
            SelectFillPattern(bm, 0);
            SetFillPatternPhase(bm, 2);
            SetPatternMode(bm, 1);
            RasterResetPattern(bm);
        } else {
            SetColour(bm, SectorColour(l.colours[0]));
            SetPenWidth(bm, 2);
            SetPatternMode(bm, 0);
        }
        MoveTo(bm, px, py);
        if (AllRound(l)) {
            DrawArc(bm, 0, 0, 0.0, kWkSectorPi, kWkAllRoundRadius);
            // The circle is drawn as two half turns, and the pen is put back on the position
            // before the second.
            MoveTo(bm, px, py);
            DrawArc(bm, 0, 0, kWkSectorPi, 2 * kWkSectorPi, kWkAllRoundRadius);
        } else {
            DrawArc(bm, 0, 0, start, end, SectorRadius(group, i));
            // The legs come after the arc because DrawSectorLeg changes the colour and thick mode
            // that the arc needs.
            DrawSectorLeg(bm, px, py, kWkLegColour, kWkLegOuter, kWkLegInner, start, 1, 4);
            DrawSectorLeg(bm, px, py, kWkLegColour, kWkLegOuter, kWkLegInner, end, 1, 4);
        }
        SetThickMode(bm, 0);
        SetPatternMode(bm, 0);
    }
    SetPenWidth(bm, 1);
}

wkResult CollectNavigationAid(wkBitmap* bm, wkViewContext* view, CwkMapContext* map, FCwkFeatureContext* feature,
                              int32_t px, int32_t py, PointLayerData* out)
{
    if (map == nullptr || feature == nullptr || out == nullptr) return kWkMapNull;
    const bool last = feature->startFlag == 0;
    const bool light = feature->subType == kWkObjLIGHTS;
    const int32_t used = light ? LightGroup().last : MarkGroup().last;
    wkResult r = kWkSuccess;
    // A 31st light or mark of one position has no room: it gets no symbol,
    // but the position's groups are still drawn and emptied below, so the
    // rest of the layer keeps its symbols and sectors.
    if (used < kWkNavAidGroupSize - 1) r = light ? CollectLight(bm, map, feature, out) : CollectMark(view, map, feature, out);
    if (WkIsError(r)) return r;
    if (last) {
        // The sectors must be drawn before the groups are emptied, since they are read from the
        // light group.
        DrawLightSectors(bm, px, py, PointEngineValues().rotation);
        ClearLightList();
        ClearMarkList();
    }
    return r;
}
