#include "charts/adapter/chart_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_host.h"
#include "charts/adapter/chart_labels.h"
#include "charts/adapter/chart_port_marks.h"
#include "charts/adapter/chart_sets.h"
#include "charts/adapter/chart_sounding.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/chart_features.h"
#include "charts/engine/chart_geometry.h"
#include "charts/engine/draw_options.h"
#include "charts/engine/geodesy.h"
#include "charts/engine/wk_engine.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/graphics_context.h"
#include "graphics/view.h"
#include "kernel/sync.h"
#include "position/viewport/map_viewport.h"
#include "userdata/data_store.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// Minutes of arc per radian times 256.
constexpr double kMinutes256PerRadian = 880063.173320944421;
constexpr wkResult kWkNoChartForView = 0x10008108u;
constexpr wkResult kWkNoChartForViewV1 = 0x1000800Bu;
// View data are fetched in chunks of this many values.
constexpr int32_t kViewChunk = 128;

// The drawing in progress: the job of the current call, the surface it
// draws on, the surface in chart mode (its engine bitmap holds drawing not
// yet copied out), the display bitmap and the staging rows of the copy.
struct tChartViewState {
    tChartJob job;
    tChartContext* context = nullptr;
    tCountedHandle surface;
    tGraphicsContext* attached = nullptr;
    const tGraphicsContext* chartMode = nullptr;
    bool secondFormat = false;
    wkBitmap display;
    uint32_t displayWord = 0;
    std::vector<uint32_t> staging;
    bool hooksInstalled = false;
};

tChartViewState& ViewState()
{
    static tChartViewState state;
    return state;
}

bool JobCancelled()
{
    const tChartViewState& s = ViewState();
    return s.job.cancelled != nullptr && *s.job.cancelled != 0;
}

// Makes the job the current one; false when the host cannot describe it or
// its chart context cannot be had.
bool BeginJob(tMapDrawJob& job)
{
    tChartViewState& s = ViewState();
    s.job = tChartJob{};
    s.context = nullptr;
    const tChartHost& host = ChartHost();
    if (host.describeJob == nullptr || !host.describeJob(job, s.job) || s.job.viewport == nullptr) return false;
    s.context = ChartContextAt(s.job.context);
    if (s.context == nullptr) return false;
    SetChartTextLanguageOfSlot(s.job.language);
    if (!s.hooksInstalled) {
        SetDisplayHooks(nullptr, &DisplayBlit);
        s.hooksInstalled = true;
    }
    SetDrawAbortHook(&JobCancelled);
    return true;
}

// Ends the job: the abort hook and the job's reference go.
void EndJob()
{
    tChartViewState& s = ViewState();
    SetDrawAbortHook(nullptr);
    s.job = tChartJob{};
    s.context = nullptr;
}

// The job's reader channel is closed, and so is the one the engine's own
// set-up reads chart file 0 through.
void CloseJobChannels()
{
    const tChartViewState& s = ViewState();
    CloseChartChannel(s.job.context);
    if (s.job.context != 0) CloseChartChannel(0);
}

bool OverZoomed()
{
    const tChartViewState& s = ViewState();
    return s.job.overZoomed != nullptr && *s.job.overZoomed != 0;
}

bool Category(int32_t flag)
{
    const tChartViewState& s = ViewState();
    return s.job.categories != nullptr && s.job.categories[flag] != 0;
}

// Whether a category of the map category settings is drawn: a name the
// store has not seen yet starts drawn.
bool NamedCategoryShown(tDataStore& store, const tString& group, const char* sub)
{
    uint8_t shown = 0, present = 0, property = 0, missing = 1;
    if (sub == nullptr) {
        (void)store.GetNamedAttributes(group, shown, present, property, missing);
    } else {
        (void)store.GetNamedSubAttributes(group, tString(sub), shown, present, property, missing);
    }
    return missing != 0 || shown != 0;
}

// The chart categories of the window from the map category settings: a
// flag is on when the chart group and its category are both drawn. Flags 5
// (stations shown) and 6 (their graph boxes) both follow "Tides & Currents".
void LoadChartCategoryFlags()
{
    tChartViewState& s = ViewState();
    if (s.job.categories == nullptr) return;
    // The category under kChartCategory that each flag follows.
    static constexpr int32_t kFlagCategory[kChartCategoryCount] = {0, 1, 2, 3, 4, 5, 5, 6};
    tDataStore& store = TheDataStore();
    const tString group(kChartCategory);
    const bool groupShown = NamedCategoryShown(store, group, nullptr);
    for (int32_t f = 0; f < kChartCategoryCount; ++f) {
        s.job.categories[f] =
            groupShown && NamedCategoryShown(store, group, kChartSubcategories[kFlagCategory[f]]) ? 1 : 0;
    }
}

int32_t WindowWidth()
{
    return std::max(0, ViewState().job.viewport->screenWidth - 1);
}
int32_t WindowHeight()
{
    return std::max(0, ViewState().job.viewport->screenHeight - 1);
}

// The window centre on the screen (x from the left, y from the bottom).
wkPixel WindowCentreOnScreen()
{
    const tMapViewport& v = *ViewState().job.viewport;
    const tScreenPoint p = v.ViewToScreen(v.rotationCentre);
    return {p.x, WindowHeight() - 1 - p.y};
}

// A position in engine metres as a pixel of the view (unrotated).
wkPixel ViewPixel(const CwkMapContext& map, const wkMetrePoint& m)
{
    FCwkFeatureContext f;
    f.pointX = m.x;
    f.pointY = m.y;
    (void)ProjectPoint(&map, &f);
    return {f.pixelX, f.pixelY};
}

// The same for a first-format map context: chart units, then view pixels
// at its level (a point off the chart keeps its value).
wkPixel ViewPixelV1(const CwkMapContextV1& map, const wkMetrePoint& m)
{
    PwkAbsPix abs;
    (void)MercatorToAbsV1(&map, m, &abs);
    PwkRelPix rel;
    (void)AbsToRelV1(&map, abs, &rel);
    return {rel.x, rel.y};
}

// The scale that turns the view's pixels about the window centre into the
// window's own pixels, along x and y: the engine draws at the scale of the
// chart level it chose, the window keeps the scale of its range. Measured
// on positions a thousand window pixels either side of the centre, so that
// whole pixels and metres round it by no more than a few in ten thousand.
void WindowScaleOfView(const tChartContext& c, bool first, const tMapViewport& v, const tMercatorPoint& centre,
                       double& scaleX, double& scaleY)
{
    constexpr double kReach = 1000.0;
    scaleX = scaleY = 1.0;
    if (!(v.xScale > 0.0f) || !(v.yScale > 0.0f)) return;
    const auto pixel = [&](double dx, double dy) {
        const tMercatorPoint p{int32_t(std::lround(centre.y + dy)), int32_t(std::lround(centre.x + dx))};
        const wkMetrePoint m = ProgramToEngineMercator(p);
        return first ? ViewPixelV1(c.view.mapV1, m) : ViewPixel(c.view.map, m);
    };
    const double dx = std::round(kReach / v.xScale), dy = std::round(kReach / v.yScale);
    const wkPixel west = pixel(-dx, 0), east = pixel(dx, 0), south = pixel(0, -dy), north = pixel(0, dy);
    const double spanX = double(east.x) - west.x, spanY = double(north.y) - south.y;
    if (spanX > 0.0) scaleX = 2.0 * dx * double(v.xScale) / spanX;
    if (spanY > 0.0) scaleY = 2.0 * dy * double(v.yScale) / spanY;
}

int32_t FloorTo256(int32_t v) { return int32_t(std::floor(v / 256.0) * 256.0); }

void ResetChartDrawState(wkBitmap* bm)
{
    static const uint8_t kPattern[8] = {0x0F, 0x99, 0x49, 0xCC, 0x0F, 0x00, 0x00, 0x00};
    (void)DefineFillPattern(kPattern, 0, 8, 1, 1, 8);
    (void)SetPatternMode(bm, 0);
    (void)SetRasterOp(bm, 0);
    (void)SetThickMode(bm, 0);
    (void)SetPenWidth(bm, 1);
}

bool ChooseChartForView()
{
    tChartViewState& s = ViewState();
    tChartContext& c = *s.context;
    // The drawing holds the context's channel from its choice to the
    // channel's close, so no query on the same context runs in between.
    HoldChartChannel(s.job.context);
    const bool first = c.formatFlag == 0;
    if (first ? c.view.chartsV1.count == 0 : c.view.charts.count == 0) return false;
    const tMapViewport& v = *s.job.viewport;
    const double south = MercatorToLatLon(v.origin).latitude;
    const double north = MercatorToLatLon(v.farCorner).latitude;
    const double extent = ChartViewExtent(south, north, WindowHeight());
    ApplyViewExtent(extent, s.job.categories);
    wkPixel pivot{};
    if (!ChooseWindowChart(c, v, extent, pivot)) return false;
    const bool overZoomed =
        first ? c.view.mapV1.level < c.view.mapV1.header.zoomInLevels : c.view.map.relativeZoom < 0;
    if (overZoomed && s.job.overZoomed != nullptr) *s.job.overZoomed = 1;
    const wkPixel onScreen = WindowCentreOnScreen();
    if (RotationMovesPoints(c.rotation)) {
        // Turned or scaled points are put down where the window has them:
        // the window's area is the engine bitmap's own corner, whatever
        // part of the view the pivot lies in; in the first format its
        // middle, so that the land fill's seeds just outside the window
        // still lie in the bitmap.
        const int32_t marginX = first ? std::max(0, (kEngineBitmapWidth - WindowWidth()) / 2) : 0;
        const int32_t marginY = first ? std::max(0, (kEngineBitmapHeight - WindowHeight()) / 2) : 0;
        c.rotation.offsetX = onScreen.x + marginX - pivot.x;
        c.rotation.offsetY = onScreen.y + marginY - pivot.y;
        c.originX = 0;
        c.originY = 0;
    } else if (first) {
        // The window's area lies in the engine bitmap from a multiple of
        // 256 on, so that the view's cells fall on whole bitmap cells.
        c.originX = FloorTo256(pivot.x - onScreen.x);
        c.originY = FloorTo256(pivot.y - onScreen.y);
    } else {
        c.originX = 0;
        c.originY = 0;
    }
    ResetChartDrawState(AdapterEngineBitmap());
    return true;
}

// Takes the job's surface; with set-up the engine bitmap and the display
// bitmap are made ready, and a surface entering chart mode gets a fresh
// background.
bool AttachChartDisplay(bool setUp)
{
    tChartViewState& s = ViewState();
    auto* surface = dynamic_cast<tGraphicsContext*>(s.job.surface.Object().Get());
    if (surface == nullptr || surface->Pixels() == nullptr) return false;
    s.surface = s.job.surface;
    s.attached = surface;
    s.secondFormat = s.context->formatFlag != 0;
    if (!setUp) return true;
    const bool fresh = s.chartMode != surface;
    s.chartMode = surface;
    wkBitmap* bm = AdapterEngineBitmap();
    // Naming the picture again would drop the engine's fill mask.
    if (EngineBitmap() != bm) SetEngineBitmap(bm);
    (void)InitBitmap(&s.display, surface->Width(), surface->Height(), &s.displayWord);
    (void)MarkDisplayBitmap(&s.display);
    if (fresh) {
        (void)SetRasterOp(bm, 0);
        (void)SetColour(bm, s.job.fill && !s.secondFormat ? 12 : 15);
        (void)FillRect(bm, 0, 0, kEngineBitmapWidth, kEngineBitmapHeight);
    }
    return true;
}

void DetachChartDisplay()
{
    tChartViewState& s = ViewState();
    s.attached = nullptr;
    s.surface = tCountedHandle();
}

// The corners of the map context's chart area in the engine bitmap, in
// order around it: the background fills it, and the land fill stays in it.
std::array<wkPixel, 4> ChartAreaCorners(const tChartContext& c)
{
    const bool first = c.formatFlag == 0;
    wkPixel low, high;
    if (first) {
        const swkMapHeaderV1& h = c.view.mapV1.header;
        low = ViewPixelV1(c.view.mapV1, h.lowerLeft);
        high = ViewPixelV1(c.view.mapV1, h.upperRight);
        // The map context's view, in view pixels: the chart's data reach
        // no further, and the outline drawn here bounds the land fill.
        const CwkMapContextV1& m = c.view.mapV1;
        const int32_t shift = std::clamp(m.level, 0, 30);
        const int32_t w = std::max(int32_t(m.viewWidth >> shift), 1) - 1;
        const int32_t hgt = std::max(int32_t(m.viewHeight >> shift), 1) - 1;
        low = {std::clamp(low.x, 0, w), std::clamp(low.y, 0, hgt)};
        high = {std::clamp(high.x, 0, w), std::clamp(high.y, 0, hgt)};
    } else {
        const swkMapHeader& h = c.view.map.header;
        low = ViewPixel(c.view.map, h.lowerLeft);
        high = ViewPixel(c.view.map, h.upperRight);
        low = {std::max(low.x, 0), std::max(low.y, 0)};
        high = {std::max(high.x, 0), std::max(high.y, 0)};
    }
    std::array<wkPixel, 4> corners = {{{low.x, low.y}, {low.x, high.y}, {high.x, high.y}, {high.x, low.y}}};
    for (wkPixel& p : corners) {
        int32_t x = p.x, y = p.y;
        (void)RotatePoint(&c.rotation, p.x, p.y, &x, &y);
        p = {x - c.originX, y - c.originY};
    }
    return corners;
}

void DrawChartBackground()
{
    if (OverZoomed()) return;
    tChartViewState& s = ViewState();
    tChartContext& c = *s.context;
    wkBitmap* bm = AdapterEngineBitmap();
    ResetChartDrawState(bm);
    const bool first = c.formatFlag == 0;
    wkPolygon polygon;
    (void)ClearPolygon(&polygon);
    for (const wkPixel& p : ChartAreaCorners(c)) (void)AddPolygonPoint(&polygon, p.x, p.y);
    (void)SetThickMode(bm, 0);
    (void)SetPenWidth(bm, 1);
    const bool white = first && ChartWindowOptions(s.job.window).fillWaterWhite != 0;
    (void)SetColour(bm, first ? (white ? 12 : 13) : 15);
    (void)FillPolygon(bm, &polygon);
    if (first) {
        (void)SetThickMode(bm, 1);
        (void)SetPenWidth(bm, 1);
        (void)SetColour(bm, 14);
        (void)OutlinePolygon(bm, &polygon);
        (void)SetThickMode(bm, 0);
        (void)SetPenWidth(bm, 1);
    }
}

swkDrawOptions BuildEngineDisplaySettings()
{
    LoadChartPalette();
    const tChartViewState& s = ViewState();
    const tChartWindowOptions options = ChartWindowOptions(s.job.window);
    swkDrawOptions o;
    o.depthUnit = s.job.depthUnit == 0 ? 2 : (s.job.depthUnit == 1 ? 3 : 1);
    o.contourLimit = 255;
    o.depthShading = options.safetyContour >= 1 && options.safetyContour <= 3 ? uint8_t(options.safetyContour) : 0;
    o.projection = &s.context->rotation;
    auto sw = [](bool on) { return on ? kWkSwitchOn : kWkSwitchOff; };
    o.depthContoursShown = sw(Category(kChartDepthContours));
    o.coastlineShown = sw(Category(kChartCoastline));
    o.navAidsShown = sw(Category(kChartNavAids));
    o.symbolStyle = options.presentationMode == 0 ? 2 : 1;
    o.textShown = sw(Category(kChartText));
    o.soundingsShown = sw(Category(kChartSoundings));
    o.paletteMode = 1;
    return o;
}

// Where the window's area begins in the engine bitmap: the window centre
// lies on the pivot, moved by the rotation's offset.
wkPixel WindowInEngineBitmap()
{
    const tChartContext& c = *ViewState().context;
    const wkPixel centre = WindowCentreOnScreen();
    return {c.rotation.pivotX + c.rotation.offsetX - c.originX - centre.x,
            c.rotation.pivotY + c.rotation.offsetY - c.originY - centre.y};
}

// Copies the window's area of the engine bitmap onto the display.
void BlitChartView()
{
    const wkPixel at = WindowInEngineBitmap();
    tChartViewState& w = ViewState();
    (void)CopyBitmapRect(AdapterEngineBitmap(), at.x, at.y, WindowWidth(), WindowHeight(), &w.display, 0, 0);
}

// The view's points are turned or scaled on their way to the window.
bool Rotated()
{
    const wkRotation& r = ViewState().context->rotation;
    return r.angle != 0.0 || r.scaled;
}

// The distance, in window pixels, within which a line's new record is
// joined to where the last one ended: the view pixel a record's start is
// rounded by, at the window's scale.
int32_t JoinDistance()
{
    const wkRotation& r = ViewState().context->rotation;
    return std::max(1, int32_t(std::ceil(std::max(r.scaleX, r.scaleY))));
}

// A line drawn by a pass, from a to b in engine-bitmap pixels (also where
// it runs outside the bitmap).
struct tDrawnSegment {
    wkPixel a, b;
};

// Draws a fetched chunk of coded lines: a (0, 0) pair marks the absolute
// point after the value that follows it; other pairs are steps. Kind-1
// lines of a rotated view are drawn thicker, so that the land fill cannot
// leak through the gaps a rotated step can open. With `drawn`, every
// segment is noted there too.
void DrawCodedChunk(wkBitmap* bm, const int32_t* list, bool thick, wkPixel& running, bool& open,
                    std::vector<tDrawnSegment>* drawn)
{
    const tChartContext& c = *ViewState().context;
    const int32_t end = 1 + std::max(list[0], 0);
    for (int32_t i = 1; i + 1 < end;) {
        if (list[i] == 0 && list[i + 1] == 0) {
            if (i + 4 >= end) break;
            const wkPixel next{list[i + 3] - c.originX, list[i + 4] - c.originY};
            // A line cut into records at cell borders goes on where the
            // last one ended, give or take the pixel a reduced view rounds
            // each record's start by: that pixel is joined, so that the
            // land fill does not leak through it. A scaled view scales
            // that pixel too.
            const int32_t join = JoinDistance();
            if (open && std::abs(next.x - running.x) <= join && std::abs(next.y - running.y) <= join) {
                (void)LineTo(bm, next.x, next.y);
                if (drawn != nullptr) drawn->push_back({running, next});
            } else if (open)
                (void)PlotPoint(bm, running.x, running.y);
            running = next;
            (void)PlotPoint(bm, running.x, running.y);
            if (thick) {
                (void)PlotPoint(bm, running.x + 1, running.y);
                (void)PlotPoint(bm, running.x, running.y + 1);
                (void)PlotPoint(bm, running.x + 1, running.y + 1);
            }
            (void)MoveTo(bm, running.x, running.y);
            open = true;
            i += 5;
            continue;
        }
        const wkPixel from = running;
        running = {running.x + list[i], running.y + list[i + 1]};
        (void)SetFillPatternPhase(bm, 0);
        (void)LineTo(bm, running.x, running.y);
        if (drawn != nullptr) drawn->push_back({from, running});
        if (thick) {
            const int32_t sx = list[i] < 0 ? -1 : 1;
            (void)MoveTo(bm, from.x + sx, from.y);
            (void)LineTo(bm, running.x + sx, running.y);
            (void)MoveTo(bm, from.x, from.y + 1);
            (void)LineTo(bm, running.x, running.y + 1);
            (void)MoveTo(bm, running.x, running.y);
        }
        i += 2;
    }
}

// The view's coded lines of the kind, chunk by chunk (noted in `drawn` when
// given); false when the engine refused them as damaged.
bool DrawChartLines(int32_t kind, std::vector<tDrawnSegment>* drawn = nullptr)
{
    tChartContext& c = *ViewState().context;
    wkBitmap* bm = AdapterEngineBitmap();
    const bool rotated = Rotated();
    const bool thick = rotated && kind == 1;
    int32_t chunk[1 + kViewChunk];
    wkChartCursor cursor;
    swkCodedRecordCursor record;
    wkPixel running{0, 0};
    bool open = false;
    for (int32_t first = 1;; first = 0) {
        const wkResult r = FetchViewLines(&c.view.mapV1, &cursor, &record, first, kind, chunk, kViewChunk);
        if (r == kWkViewCorrupt) {
            if (open) (void)PlotPoint(bm, running.x, running.y);
            return false;
        }
        if (WkIsError(r) || r == kWkViewNoData) break;
        if (rotated) (void)RotateCodedPoints(std::span<int32_t>(chunk, 1 + kViewChunk), &c.rotation);
        DrawCodedChunk(bm, chunk, thick, running, open, drawn);
        if (r != kWkViewDataFull || JobCancelled()) break;
    }
    if (open) (void)PlotPoint(bm, running.x, running.y);
    return true;
}

// Whether an engine-bitmap pixel (y up) lies inside the bitmap's clip.
bool InsideClip(const wkBitmap* bm, int32_t x, int32_t y)
{
    return WkInsideClip(bm, x, bm->height - 1 - y);
}

// A seed outside the engine bitmap whose land reaches into it: a straight
// way from the seed into the bitmap is land up to the first coast line it
// crosses, so a pixel on it inside the bitmap, clear of that line by two
// pixels (the drawn line may stand a pixel off the exact one) and not yet
// of the fill colour, fills the same land. The way goes to the bitmap's
// nearest pixel or, in a view enlarged to its window (whose seeds lie far
// apart), when the coast comes first there, towards its middle: land that
// reaches in at a slant (a spit pointing into the window) does not reach
// the nearest pixel. False when the coast comes first on every way.
bool CarrySeedIntoBitmap(const wkBitmap* bm, const std::vector<tDrawnSegment>& coast, bool enlarged, int32_t& x,
                         int32_t& y)
{
    const int32_t top = bm->height - 1 - bm->clipTop, bottom = bm->height - 1 - bm->clipBottom;
    const double sx = x, sy = y;
    const double targets[2][2] = {
        {double(std::clamp(x, bm->clipLeft, bm->clipRight)), double(std::clamp(y, bottom, top))},
        {(bm->clipLeft + bm->clipRight) / 2.0, (bottom + top) / 2.0}};
    for (const auto& target : std::span(targets).first(enlarged ? 2 : 1)) {
        const double dx = target[0] - sx, dy = target[1] - sy;
        const double length = std::hypot(dx, dy);
        if (length == 0.0) continue;
        const double ux = dx / length, uy = dy / length;
        // Where the way enters the bitmap, in pixels from the seed.
        const auto entry = [](double from, double step, double low, double high) {
            if (from < low) return (low - from) / step;
            if (from > high) return (high - from) / step;
            return 0.0;
        };
        const double enter =
            std::max(entry(sx, ux, bm->clipLeft, bm->clipRight), entry(sy, uy, bottom, top));
        // The first crossing along the way, in pixels from the seed.
        double crossing = std::numeric_limits<double>::infinity();
        for (const tDrawnSegment& s : coast) {
            const double ex = double(s.b.x) - s.a.x, ey = double(s.b.y) - s.a.y;
            const double denominator = ux * ey - uy * ex;
            if (denominator == 0.0) continue;
            const double wx = double(s.a.x) - sx, wy = double(s.a.y) - sy;
            const double along = (wx * ey - wy * ex) / denominator;
            const double on = (wx * uy - wy * ux) / denominator;
            if (along > 0.0 && on >= 0.0 && on <= 1.0) crossing = std::min(crossing, along);
        }
        for (double at = enter; at <= crossing - 2.0; at += 1.0) {
            const int32_t px = int32_t(std::lround(sx + at * ux)), py = int32_t(std::lround(sy + at * uy));
            if (!InsideClip(bm, px, py)) {
                if (at > enter + 2.0) break;  // passed through a corner of the bitmap
                continue;
            }
            if (GetPixelRaw(bm, px, bm->height - 1 - py) == bm->colour) continue;
            x = px;
            y = py;
            return true;
        }
    }
    return false;
}

// Fills the land from the chart's seed points in the current colour. The
// view reaches further than the engine bitmap: a seed outside it is carried
// in along its land (the coast lines drawn, `coast`, tell how far that goes).
void FillChartSeeds(const std::vector<tDrawnSegment>& coast)
{
    tChartContext& c = *ViewState().context;
    wkBitmap* bm = AdapterEngineBitmap();
    const bool rotated = Rotated();
    const bool enlarged = c.rotation.scaled && c.rotation.scaleX > 1.0 && c.rotation.scaleY > 1.0;
    int32_t chunk[1 + kViewChunk];
    wkChartCursor cursor;
    int32_t end = 0;
    for (int32_t first = 1;; first = 0) {
        const wkResult r = FetchViewShapes(&c.view.mapV1, &cursor, &end, first, chunk, kViewChunk);
        if (WkIsError(r) || r == kWkViewNoData) break;
        if (rotated) (void)RotateSeedPoints(std::span<int32_t>(chunk, 1 + kViewChunk), &c.rotation);
        for (int32_t i = 1; i + 1 <= chunk[0]; i += 2) {
            int32_t x = chunk[i + 1] - c.originX, y = chunk[i] - c.originY;
            if (!InsideClip(bm, x, y) && !CarrySeedIntoBitmap(bm, coast, enlarged, x, y)) continue;
            (void)(rotated ? SeedFill(bm, x, y) : BoundaryFill(bm, x, y));
        }
        if (r != kWkViewDataFull || JobCancelled()) break;
    }
}

// ----- first-format texts and symbols ------------------------------------------
// The view's objects of a kind (text objects, light and mark descriptions),
// chunk by chunk, rotated with the view; visit gets each object's text
// (7-bit characters), its position in view pixels and its direction pair.
template <typename Visit>
void ForEachViewObject(int32_t kind, Visit&& visit)
{
    tChartContext& c = *ViewState().context;
    const bool rotated = Rotated();
    int32_t list[1 + kViewChunk];
    char text[kViewObjectTextMax + 1];
    for (int32_t first = 1;; first = 0) {
        const wkResult r = FetchViewObjects(&c.view, first, kind, list, kViewChunk);
        if (WkIsError(r) || r == kWkViewNoData) break;
        if (rotated && WkIsError(RotateViewObjects(std::span<int32_t>(list, 1 + kViewChunk), &c.rotation))) break;
        const auto* bytes = reinterpret_cast<const uint8_t*>(list + 1);
        const int32_t end = 4 * std::clamp(list[0], 0, kViewChunk);
        for (int32_t at = 0; at < end;) {
            int32_t n = 0;
            bool ended = false;
            while (!ended && at + n < end && n < kViewObjectTextMax) {
                ended = (bytes[at + n] & 0x80) != 0;
                text[n] = char(bytes[at + n] & 0x7F);
                ++n;
            }
            const int32_t words = (n + 3) / 4;
            if (!ended || at + 4 * (words + 4) > end) break;
            text[n] = 0;
            int32_t v[4];
            std::memcpy(v, bytes + at + 4 * words, sizeof v);
            visit(text, n, wkPixel{v[0], v[1]}, wkPixel{v[2], v[3]});
            at += 4 * (words + 4);
        }
        if (r != kWkViewDataFull || JobCancelled()) break;
    }
}

// The window's light and mark labels, one list per map window.
std::vector<std::vector<tChartLightLabel>>& LightLabelLists()
{
    static std::vector<std::vector<tChartLightLabel>> lists;
    return lists;
}

std::vector<tChartLightLabel>& LightLabelsOf(int32_t window)
{
    auto& lists = LightLabelLists();
    if (window < 0) window = 0;
    if (size_t(window) >= lists.size()) lists.resize(size_t(window) + 1);
    return lists[size_t(window)];
}

// Reads the view's descriptions of lights, buoys and beacons into the
// window's label list: each becomes the icon that shows it at its window
// position. Runs after the land fill, whose colour says what stands on land.
void CollectLightLabels()
{
    const tChartViewState& s = ViewState();
    if (OverZoomed() || !Category(kChartNavAids) || s.attached == nullptr) return;
    const tChartContext& c = *s.context;
    std::vector<tChartLightLabel>& labels = LightLabelsOf(s.job.window);
    // A label's engine bitmap pixel, less the window's start there, is its
    // pixel in the window (rows counted from the top).
    const wkPixel window = WindowInEngineBitmap();
    const int32_t width = s.job.viewport->screenWidth, height = s.attached->Height();
    const wkBitmap* bm = AdapterEngineBitmap();
    ForEachViewObject(kViewLabelKind, [&](const char* text, int32_t, wkPixel p, wkPixel) {
        const wkPixel at{p.x - c.originX, p.y - c.originY};
        const int32_t x = at.x - window.x;
        const int32_t y = height - 1 - (at.y - window.y);
        if (x < -32 || y < -32 || x > width + 32 || y > height + 32) return;
        tLightLabel parsed;
        (void)ParseLightLabel(bm, text, at.x, at.y, parsed);
        if (labels.size() < kChartLightLabelsMax)
            labels.push_back({SymbolForLabel(parsed), int16_t(x), int16_t(y), tString(text)});
    });
}

// Draws the window's light and mark labels as icons on the job's view.
void DrawLightSymbols()
{
    const tChartViewState& s = ViewState();
    if (s.job.view == nullptr) return;
    tView& view = *s.job.view;
    view.SetBitmapSet(kMapSymbolSet);
    for (const tChartLightLabel& l : LightLabelsOf(s.job.window)) view.DrawIcon(l.x, l.y, l.icon, true, true);
}

// The target unit of depth labels for the unit's depth unit (0 feet,
// 1 fathoms, 2 metres); -1 for any other, whose labels stay texts.
int32_t DepthLabelUnit(int32_t depthUnit)
{
    switch (depthUnit) {
    case 0: return kDepthFeet;
    case 1: return kDepthFathoms;
    case 2: return kDepthMetres;
    default: return -1;
    }
}

// The view's text objects of the kind: each position's mark unless its
// flag says none, then its text beside it: a depth label as a sounding in
// the unit's depth unit (only with "Spot Soundings"), any other text in the
// regular or the bold font.
void DrawChartTextLabels(int32_t kind)
{
    const tChartViewState& s = ViewState();
    const tChartContext& c = *s.context;
    wkBitmap* bm = AdapterEngineBitmap();
    const int32_t unit = DepthLabelUnit(s.job.depthUnit);
    const bool soundings = Category(kChartSoundings);
    ForEachViewObject(kind, [&](const char* text, int32_t length, wkPixel p, wkPixel offset) {
        if (length < 2) return;  // the flag byte and at least one character
        const uint8_t flags = uint8_t(text[0]);
        const wkPixel at{p.x - c.originX, p.y - c.originY};
        if ((flags & kViewTextNoMark) == 0) {
            (void)SetLinePatternStep(bm, 0);
            DrawSoundingMark(bm, at.x - 1, at.y);
        }
        const wkPixel to{at.x + offset.x, at.y + offset.y};
        tDepthLabel depth;
        if (unit >= 0 && ParseDepthLabel(text + 1, unit, depth) == kWkSuccess) {
            if (soundings)
                (void)DrawSounding(bm, to.x, to.y, (depth.flags & kDepthNegative) != 0 ? 1 : 0, depth.whole,
                                   (depth.flags & kDepthNoTenths) != 0 ? -1 : depth.tenths);
            return;
        }
        (void)SelectFont(bm, (flags & kViewTextBold) != 0 ? 2 : 1);
        (void)MoveTo(bm, to.x, to.y);
        (void)DrawText(bm, text + 1);
    });
}
}  // namespace

const std::vector<tChartLightLabel>& ChartLightLabels(int32_t window)
{
    return LightLabelsOf(window);
}

namespace {

// Whether the window's four corners lie in the chart area between the two
// corners (engine metres; an east edge west of the west edge runs across
// 180 degrees), give or take two window pixels.
bool WindowInsideChartArea(const tMapViewport& v, const wkMetrePoint& low, const wkMetrePoint& high)
{
    // The window's outer edges run from screen x 0 to its width in pixels
    // (the viewport's screen size is one more than that), y likewise; the
    // chart's drawn edge falls on whole pixels of its level, so a corner
    // within two window pixels of the edge counts as reached.
    constexpr int16_t kSlack = 2;
    const int16_t left = kSlack, top = kSlack;
    const int16_t right = int16_t(std::max(int32_t(kSlack), v.screenWidth - 1 - kSlack));
    const int16_t bottom = int16_t(std::max(int32_t(kSlack), v.screenHeight - 1 - kSlack));
    for (const tScreenPoint corner : {tScreenPoint{left, top}, tScreenPoint{right, top}, tScreenPoint{left, bottom},
                                      tScreenPoint{right, bottom}}) {
        const wkMetrePoint m = ProgramToEngineMercator(v.ScreenToWorld(corner));
        if (m.y < low.y || m.y > high.y) return false;
        // A chart whose east edge lies west of its west edge runs across
        // 180 degrees.
        const bool inX = low.x <= high.x ? m.x >= low.x && m.x <= high.x : m.x >= low.x || m.x <= high.x;
        if (!inX) return false;
    }
    return true;
}

}  // namespace

bool ChooseWindowChart(tChartContext& c, const tMapViewport& v, double extent, wkPixel& pivot)
{
    const bool first = c.formatFlag == 0;
    tMercatorPoint world = v.rotationCentre;
    v.ViewToWorld(world);
    const wkMetrePoint centre = ProgramToEngineMercator(world);
    // A window finer than every chart there takes the finest one. The
    // second format's view is drawn over-zoomed, at the window's range; the
    // first format's passes draw nothing over-zoomed, so its chart keeps
    // its own scale (the choice's range mode 0), and the view's scale below
    // magnifies it to the window's: its land, water and coast as a window
    // at that scale shows them.
    const int32_t rangeMode = first ? 0 : 1;
    // The view reaches twice the engine bitmap's size about its centre: a
    // window drawn smaller than its level's scale, or turned, still finds
    // its chart data out to its corners. A second-format view that is
    // neither turned nor scaled is drawn straight into the engine bitmap,
    // so it is chosen again at the bitmap's own size.
    for (const int32_t reach : {2, 1}) {
        const int32_t width = reach * kEngineBitmapWidth, height = reach * kEngineBitmapHeight;
        if ((first ? InitMapContextV1(&c.view, width, height) : InitMapContext(&c.view, width, height)) !=
            kWkSuccess)
            return false;
        int32_t changed = 0;
        const wkResult r = first ? ChooseChartsForViewV1(&c.view, &centre, 1, extent, 2, rangeMode, &changed)
                                 : ChooseChartsForView(&c.view, &centre, 1, extent, 2, rangeMode, &changed);
        if (WkIsError(r) || r == (first ? kWkNoChartForViewV1 : kWkNoChartForView)) return false;
        // The view turns about the window centre's view pixel by the
        // window's angle, and is scaled to the window's own scale.
        (void)InitRotation(&c.rotation);
        pivot = first ? ViewPixelV1(c.view.mapV1, centre) : ViewPixel(c.view.map, centre);
        (void)SetRotationPivot(&c.rotation, pivot.x, pivot.y);
        (void)SetRotationAngle(&c.rotation, double(v.rotation));
        double scaleX = 1.0, scaleY = 1.0;
        WindowScaleOfView(c, first, v, world, scaleX, scaleY);
        (void)SetRotationScale(&c.rotation, scaleX, scaleY);
        if (first || RotationMovesPoints(c.rotation)) break;
    }
    // Outside its chart's area a view draws nothing: a window the chart
    // does not reach across is not the chart's to draw, and the map's other
    // sources draw it instead of a blank.
    const PwkMeter low = first ? c.view.mapV1.header.lowerLeft : c.view.map.header.lowerLeft;
    const PwkMeter high = first ? c.view.mapV1.header.upperRight : c.view.map.header.upperRight;
    return WindowInsideChartArea(v, low, high);
}

double ChartViewExtent(double southLatitude, double northLatitude, int32_t heightPixels)
{
    if (heightPixels <= 0) return kSmallestChoiceRange;
    const double extent = (northLatitude - southLatitude) * kMinutes256PerRadian / heightPixels;
    return std::max(extent, kSmallestChoiceRange);
}

void ApplyViewExtent(double extent, uint8_t* categories)
{
    if (categories == nullptr) return;
    if (extent > 3) categories[kChartPorts] = 0;
    if (extent > 12) categories[kChartTidesShown] = 0;
    if (extent > 0.375) categories[kChartTideBoxes] = 0;
}

wkMetrePoint ProgramToEngineMercator(const tMercatorPoint& p)
{
    const tLatLon ll = MercatorToLatLon(p);
    const wkDegreePoint d{ll.latitude * kDegreesPerRadian, ll.longitude * kDegreesPerRadian};
    wkMetrePoint m;
    (void)DegreesToMercator(&d, &m);
    return m;
}

tMercatorPoint EngineToProgramMercator(const wkMetrePoint& p)
{
    wkDegreePoint d;
    (void)MercatorToDegrees(&p, &d);
    return LatLonToMercator(tLatLon{d.latitude * kRadiansPerDegree, d.longitude * kRadiansPerDegree});
}

uint8_t ChartDisplayColour(uint8_t value, bool secondFormat)
{
    static constexpr uint8_t kFirstFormatColours[16] = {0, 1, 2, 3, 4, 6, 9, 10, 11, 12, 13, 14, 15, 16, 21, 255};
    value &= 0x0F;
    return secondFormat ? uint8_t(kChartPaletteFirst + value) : kFirstFormatColours[value];
}

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Second-format rows on processors with 32-byte vectors: thirty-two
// bytes (64 pixels) a step; returns how many bytes it converted.
__attribute__((target("avx2"))) int32_t ConvertSecondFormatWide(const uint8_t* in, int32_t bytes, uint8_t* out)
{
    const __m256i low = _mm256_set1_epi8(0x0F);
    const __m256i first = _mm256_set1_epi8(static_cast<char>(kChartPaletteFirst));
    int32_t p = 0;
    for (; p + 32 <= bytes; p += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + p));
        const __m256i even = _mm256_add_epi8(_mm256_and_si256(v, low), first);
        const __m256i odd = _mm256_add_epi8(_mm256_and_si256(_mm256_srli_epi16(v, 4), low), first);
        // The unpacks work within each 16-byte half; the permutes put the
        // halves back in pixel order.
        const __m256i a = _mm256_unpacklo_epi8(even, odd);
        const __m256i b = _mm256_unpackhi_epi8(even, odd);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * p), _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * p + 32), _mm256_permute2x128_si256(a, b, 0x31));
    }
    return p;
}

bool WideVectors()
{
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#define UNITSIM_WIDE_VECTORS 1
#endif

// Writes count display pixels of a row of engine pixels, two to a byte
// with the even one in the low nibble, starting at pixel skip of in.
void ConvertChartRow(const uint8_t* in, int32_t skip, int32_t count, uint8_t* out, const uint8_t (&colours)[16],
                     const uint16_t (&pairs)[256], bool secondFormat)
{
    int32_t k = 0;
    in += skip / 2;
    if ((skip & 1) != 0 && count > 0) {
        out[k++] = colours[*in++ >> 4];
    }
    const int32_t bytes = (count - k) / 2;
    int32_t p = 0;
#if defined(UNITSIM_WIDE_VECTORS)
    if (secondFormat && WideVectors()) p = ConvertSecondFormatWide(in, bytes, out + k);
#endif
#if defined(__SSE2__)
    if (secondFormat) {
        // The chart palette follows the engine's values in order: each
        // nibble plus the palette's first entry, sixteen bytes at a time.
        const __m128i low = _mm_set1_epi8(0x0F);
        const __m128i first = _mm_set1_epi8(static_cast<char>(kChartPaletteFirst));
        auto sixteen = [&](int32_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
            const __m128i even = _mm_add_epi8(_mm_and_si128(v, low), first);
            const __m128i odd = _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(v, 4), low), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 2 * at), _mm_unpacklo_epi8(even, odd));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 2 * at + 16), _mm_unpackhi_epi8(even, odd));
        };
        for (; p + 16 <= bytes; p += 16) sixteen(p);
        // The last bytes of the row as the sixteen that end there (the
        // pixels written twice get the same colours).
        if (p < bytes && bytes >= 16) {
            sixteen(bytes - 16);
            p = bytes;
        }
    }
#else
    (void)secondFormat;
#endif
    for (; p < bytes; ++p) std::memcpy(out + k + 2 * p, &pairs[in[p]], 2);
    k += 2 * bytes;
    if (k < count) out[k] = colours[in[bytes] & 0x0F];
}

}  // namespace

void DisplayBlit(const wkBlitRequest& request)
{
    tChartViewState& s = ViewState();
    tGraphicsContext* surface = s.attached;
    if (surface == nullptr || request.sourceWords == nullptr || request.sourceWordsPerRow <= 0) return;
    const int32_t sw = surface->Width();
    const int32_t sh = surface->Height();
    uint8_t* pixels = surface->Pixels();
    // Rows counted from the bottom; the engine bitmap has 768 of them.
    const int32_t firstRow = std::max(request.sourceFirstRow, 0);
    const int32_t lastRow = std::min(request.sourceLastRow, kEngineBitmapHeight - 1);
    const int32_t left = std::max(request.sourceLeft, 0);
    const int32_t right = std::min(request.sourceRight, request.sourceWordsPerRow * 8 - 1);
    const int32_t rows = lastRow - firstRow + 1;
    const int32_t firstWord = left / 8;
    const int32_t words = right >= left ? right / 8 - firstWord + 1 : 0;
    // The source rows, top row first. A source that lies in the surface's
    // own pixels is staged in a buffer of the adapter's own first, so that
    // writing the surface cannot overwrite rows still to be read.
    const size_t wordsPerRow = size_t(request.sourceWordsPerRow);
    const uint32_t* sourceTop = request.sourceWords + size_t(kEngineBitmapHeight - 1 - lastRow) * wordsPerRow;
    size_t stride = wordsPerRow;
    const auto* sourceBytes = reinterpret_cast<const uint8_t*>(request.sourceWords);
    const size_t sourceSpan = size_t(kEngineBitmapHeight) * wordsPerRow * sizeof(uint32_t);
    if (rows > 0 && sourceBytes < pixels + size_t(sw) * size_t(sh) && pixels < sourceBytes + sourceSpan) {
        s.staging.resize(size_t(rows) * size_t(words));
        for (int32_t i = 0; i < rows; ++i) {
            const uint32_t* from = sourceTop + size_t(i) * wordsPerRow + firstWord;
            std::copy(from, from + words, s.staging.begin() + ptrdiff_t(size_t(i) * size_t(words)));
        }
        sourceTop = s.staging.data() - firstWord;
        stride = size_t(words);
    }
    const int32_t destLeft = request.destLeft + (left - request.sourceLeft);
    const int32_t destBottom = request.destFirstRow + (firstRow - request.sourceFirstRow);
    const int32_t width = right - left + 1;
    const int32_t destTop = sh - 1 - (destBottom + rows - 1);  // memory row of the first source row
    // Columns of the surface the rectangle covers, and which pixel of the
    // source row the first of them is.
    const int32_t firstX = std::max(destLeft, 0);
    const int32_t endX = std::min(destLeft + width, sw);
    const int32_t skip = left - firstWord * 8 + (firstX - destLeft);
    uint8_t colours[16];
    for (uint8_t v = 0; v < 16; ++v) colours[v] = ChartDisplayColour(v, s.secondFormat);
    uint16_t pairs[256];
    for (int32_t b = 0; b < 256; ++b) {
        const uint8_t two[2] = {colours[b & 0x0F], colours[b >> 4]};
        std::memcpy(&pairs[b], two, 2);
    }
    for (int32_t i = 0; i < rows && endX > firstX; ++i) {
        const int32_t row = destTop + i;
        if (row < 0 || row >= sh) continue;
        const auto* from = reinterpret_cast<const uint8_t*>(sourceTop + size_t(i) * stride + firstWord);
        ConvertChartRow(from, skip, endX - firstX, pixels + size_t(row) * size_t(sw) + size_t(firstX), colours,
                        pairs, s.secondFormat);
    }
    // The rest of the surface: colour 15.
    const int32_t rowEnd = destTop + rows;
    const int32_t leftEnd = std::clamp(destLeft, 0, sw);
    const int32_t rightStart = std::clamp(destLeft + width, 0, sw);
    for (int32_t row = 0; row < sh; ++row) {
        uint8_t* line = pixels + size_t(row) * size_t(sw);
        if (row < destTop || row >= rowEnd || rows <= 0) {
            std::memset(line, 15, size_t(sw));
            continue;
        }
        if (leftEnd > 0) std::memset(line, 15, size_t(leftEnd));
        if (rightStart < sw) std::memset(line + rightStart, 15, size_t(sw - rightStart));
    }
    s.chartMode = nullptr;
}

bool PrepareChartView(tMapDrawJob& job)
{
    // The engine lock is held from the chart choice to the channel's
    // close: a cursor or station query, which takes the same lock, never
    // finds the engine between a choice and the drawing that uses it.
    const tMutexGuard engine(EngineStateMutex());
    if (!BeginJob(job)) return false;
    LoadChartCategoryFlags();
    const bool chosen = ChooseChartForView();
    // A first-format window's light labels are those of its latest choice.
    if (ViewState().context != nullptr && ViewState().context->formatFlag == 0)
        LightLabelsOf(ViewState().job.window).clear();
    if (chosen && AttachChartDisplay(true)) {
        DrawChartBackground();
        DetachChartDisplay();
    }
    CloseJobChannels();
    EndJob();
    return chosen;
}

bool ChartContextFormat(const tMapDrawJob& job)
{
    tChartJob described;
    const tChartHost& host = ChartHost();
    if (host.describeJob == nullptr || !host.describeJob(const_cast<tMapDrawJob&>(job), described)) return false;
    const tChartContext* c = ChartContextAt(described.context);
    return c != nullptr && c->formatFlag != 0;
}

void DrawChartAreas(tMapDrawJob& job)
{
    if (!BeginJob(job)) return;
    if (AttachChartDisplay(true)) {
        tChartContext& c = *ViewState().context;
        swkDrawOptions options = BuildEngineDisplaySettings();
        if (c.view.areaReady != 0) {
            options.fillMask = EngineFillMask();
            (void)RedrawChartView(&c.view, 1, &options);
        } else {
            c.view.areaReady = 1;
            (void)EndChartDraw();
            (void)InitChartEngine(&c.view);
            options.fillMask = EngineFillMask();
            (void)DrawChartLayers(&c.view, &options);
        }
        BlitChartView();
        if (Category(kChartPorts) || Category(kChartTidesShown)) DrawChartPorts(ViewState().job, c);
        DetachChartDisplay();
        CloseJobChannels();
    }
    EndJob();
}

// The first-format passes draw from the engine's view data of the
// context's first-format map context; an over-zoomed window draws none.
void DrawChartCoastline(tMapDrawJob& job)
{
    const tMutexGuard engine(EngineStateMutex());
    if (!BeginJob(job)) return;
    if (AttachChartDisplay(true)) {
        if (!OverZoomed() && Category(kChartCoastline)) {
            wkBitmap* bm = AdapterEngineBitmap();
            ResetChartDrawState(bm);
            // Land is outlined, filled from its seeds, outlined again. A
            // coastline refused as damaged is not filled: the fill would
            // run out through its gaps.
            (void)SetColour(bm, 14);
            // The chart area's outline bounds the fill as the coast does.
            std::vector<tDrawnSegment> coast;
            const std::array<wkPixel, 4> area = ChartAreaCorners(*ViewState().context);
            for (size_t k = 0; k < area.size(); ++k) coast.push_back({area[k], area[(k + 1) % area.size()]});
            if (DrawChartLines(1, &coast)) FillChartSeeds(coast);
            (void)SetColour(bm, 0);
            (void)DrawChartLines(1);
            (void)SetThickMode(bm, 0);
            (void)SetPenWidth(bm, 1);
        }
        CollectLightLabels();
        if (ViewState().job.intermediateUpdate) BlitChartView();
        DetachChartDisplay();
        CloseJobChannels();
    }
    EndJob();
}

void DrawChartDepthContours(tMapDrawJob& job)
{
    const tMutexGuard engine(EngineStateMutex());
    if (!BeginJob(job)) return;
    if (AttachChartDisplay(true)) {
        if (!OverZoomed() && Category(kChartDepthContours)) {
            wkBitmap* bm = AdapterEngineBitmap();
            ResetChartDrawState(bm);
            // Kinds 17 and 18 solid, 19 dashed.
            static constexpr struct {
                int32_t kind;
                int32_t dashed;
            } kClasses[] = {{17, 0}, {18, 0}, {19, 1}};
            for (const auto& line : kClasses) {
                (void)SetColour(bm, 6);
                (void)SetPatternMode(bm, line.dashed);
                (void)SelectFillPattern(bm, 0);
                (void)DrawChartLines(line.kind);
            }
        }
        if (ViewState().job.intermediateUpdate) BlitChartView();
        DetachChartDisplay();
        CloseJobChannels();
    }
    EndJob();
}

void DrawChartTexts(tMapDrawJob& job)
{
    const tMutexGuard engine(EngineStateMutex());
    if (!BeginJob(job)) return;
    if (AttachChartDisplay(true)) {
        if (!OverZoomed() && Category(kChartText)) {
            wkBitmap* bm = AdapterEngineBitmap();
            ResetChartDrawState(bm);
            (void)SetColour(bm, 0);
            (void)SetPatternFill(bm, 1, 12);
            (void)SelectLinePattern(bm, 0);
            DrawChartTextLabels(kViewTextKind);
            (void)SetPatternFill(bm, 0, 12);
        }
        BlitChartView();
        DetachChartDisplay();
        CloseJobChannels();
    }
    EndJob();
}

void DrawChartSymbols(tMapDrawJob& job)
{
    if (!BeginJob(job)) return;
    if (AttachChartDisplay(false)) {
        if (!OverZoomed()) {
            if (Category(kChartNavAids)) DrawLightSymbols();
            if (Category(kChartPorts) || Category(kChartTidesShown)) DrawChartPorts(ViewState().job, *ViewState().context);
        }
        DetachChartDisplay();
        CloseJobChannels();
    }
    EndJob();
}

void DrawChartOutlines(tMapDrawJob& job)
{
    if (!BeginJob(job)) return;
    tChartViewState& s = ViewState();
    const tChartWindowOptions options = ChartWindowOptions(s.job.window);
    tChartContext& c = *s.context;
    const tChartContext* one = ChartContextAt(1);
    const bool shown = c.formatFlag != 0 || (one != nullptr && one->formatFlag == 0);
    if (options.mapDetail != 0 && options.drawBoundaries != 0 && shown && s.job.view != nullptr) {
        tView& view = *s.job.view;
        view.SetColorFromScheme(0, 99);
        const tMapViewport& v = *s.job.viewport;
        const bool first = c.formatFlag == 0;
        const int32_t count = first ? std::min(c.view.chartsV1.count, kMapListV1Capacity)
                                    : std::min(c.view.charts.count, kMapListCapacity);
        for (int32_t i = 0; i < count && !JobCancelled(); ++i) {
            const PwkMeter low = first ? c.view.chartsV1.entries[i].lowerLeft : c.view.charts.entries[i].lowerLeft;
            const PwkMeter high = first ? c.view.chartsV1.entries[i].upperRight : c.view.charts.entries[i].upperRight;
            const wkMetrePoint corners[4] = {{low.x, low.y}, {low.x, high.y}, {high.x, high.y}, {high.x, low.y}};
            tScreenPoint p[4];
            for (int32_t k = 0; k < 4; ++k) p[k] = v.WorldToScreen(EngineToProgramMercator(corners[k]));
            for (int32_t k = 0; k < 4; ++k) {
                const tScreenPoint a = p[k];
                const tScreenPoint b = p[(k + 1) % 4];
                view.DrawShape(a.x, a.y, b.x, b.y, 0, true, 1);
            }
        }
    }
    CloseJobChannels();
    EndJob();
}
