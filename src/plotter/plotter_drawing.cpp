/*
 * Turns stored user records into icons, text and line pieces on the view of a tLayerContext. Each
 * layer function opens its own storage client and walks the records by index; an icon or waypoint
 * that can't be read is skipped and the rest still drawn. Marks go through DrawWaypointMark. Route
 * and navigation lines are split by RouteLegPoints and clipped in DrawRouteLeg, while trails are
 * clipped directly from point to point. Colours and line pattern are state of the view, so the
 * helpers depend on what their caller set last.
 */
#include "plotter/plotter_drawing.h"

#include <cmath>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "faces/event_settings.h"
#include "position/navigation/navigation_follower.h"
#include "events/navigation_line_state.h"
#include "foundation/number_text.h"
#include "kernel/sync.h"
#include "userdata/map_settings.h"
#include "position/navigation/nav_geometry.h"
#include "userdata/data_storage_client.h"

namespace {

// Colour-scheme entries of the user-data layers.
constexpr int32_t kSchemeWaypointColour1 = 0x41;
constexpr int32_t kSchemeWaypointColour2 = 0x42;
constexpr int32_t kSchemeRouteLine = 0x2C;
constexpr int32_t kSchemeNavigationLine = 0x2B;
constexpr int32_t kLineColourRegister = 17;
constexpr int32_t kLineColourIndex = 255;
constexpr int32_t kRouteLineStyle = 2;
constexpr int32_t kPatternLineStyle = 6;
constexpr uint16_t kNoAttribute = 0xFFFF;
constexpr int32_t kLegStartIcon = 120;
constexpr int32_t kMarkFont = 11;
constexpr int16_t kMarkLineStep = 14;
constexpr int32_t kAlignBelowSymbol = 0x0C01;
constexpr int32_t kAlignAtPoint = 0x0403;
constexpr int32_t kTrailDotRadius = 3;
constexpr int32_t kTrailDotStyle = 3;
constexpr int32_t kSmallMapWindow = 2;
// A waypoint made from a map item: drawn on no route and by no layer of its own.
constexpr int32_t kKindMapItem = 2;

// Indexed by the distance unit choice, so the order must stay statute, nautical, metric.
// DistanceUnitSymbol checks the range before it indexes.
constexpr const char* kDistanceSymbols[] = {"mi", "nm", "km"};

bool Near(const tMapViewport& viewport, const tMercatorPoint& p, tScreenPoint& out)
{
    return viewport.WorldToScreenIfNear(p, out);
}

// DrawWaypointMark sets no colours itself, so every layer here that draws marks calls this first.
// The route layer later changes only registers 0 and 17, which leaves 1 and 2 valid for its marks.
void WaypointColours(tView& view)
{
    view.SetColorFromScheme(1, kSchemeWaypointColour1);
    view.SetColorFromScheme(2, kSchemeWaypointColour2);
    view.SetBitmapSet(0);
}

// Passes the context's own cache on, so all marks of one context measure their distance from the
// same boat position.
void Mark(tLayerContext& c, const tWaypointRecord& waypoint)
{
    DrawWaypointMark(c.job->viewport, c.categories, c.language, *c.view, {0, 0}, waypoint, false, c.own);
}

// Takes two lookups: the route gives the waypoint slot of point k, then the slot gives the record.
// The second runs only if the first succeeded, and out may be used only when the result is true.
bool ReadRoutePoint(tDataStorageClient& store, int16_t route, int16_t k, tWaypointRecord& out)
{
    int16_t slot = -1;
    return store.GetRoutePoint(route, k, slot) == kStoreOk && store.GetWaypoint(slot, out) == kStoreOk;
}

// The mark of route point k unless it was made from a map item.
void RoutePointMark(tLayerContext& c, tDataStorageClient& store, int16_t route, int16_t k)
{
    tWaypointRecord waypoint;
    if (ReadRoutePoint(store, route, k, waypoint) && waypoint.kind != kKindMapItem) Mark(c, waypoint);
}

// The route's legs (leaving out leg leftOut; -1 none) and its points' marks.
void DrawRoute(tLayerContext& c, tDataStorageClient& store, int16_t route, int32_t leftOut)
{
    int16_t n = 0;
    if (store.GetRoutePointCount(route, n) != kStoreOk || n <= 0) return;
    tWaypointRecord previous;
    bool havePrevious = ReadRoutePoint(store, route, 0, previous);
    for (int16_t i = 1; i < n; ++i) {
        tWaypointRecord point;
        const bool havePoint = ReadRoutePoint(store, route, i, point);
        // Leg i joins points i - 1 and i. With four points and leftOut 2, legs 0-1 and 2-3 are
        // drawn and 1-2 is not, but points 1 and 2 still get their marks.
        if (i != leftOut && havePrevious && havePoint) {
            DrawRouteLeg(*c.view, c.job->viewport, previous.position, point.position, kRouteLineStyle);
        }
        // The mark of point i - 1 waits until the leg to point i is drawn, so it lies on top of
        // both legs that touch it.
        if (havePrevious && previous.kind != kKindMapItem) Mark(c, previous);
        previous = point;
        // A point that can't be read breaks the line on both sides: the leg to it and the leg from
        // it are left out, and drawing resumes with the next pair of readable points.
        havePrevious = havePoint;
    }
    // The loop marks only points that have a successor. This marks the last one, and also the
    // single point of a one-point route, for which the loop never runs.
    if (havePrevious && previous.kind != kKindMapItem) Mark(c, previous);
}

void IconAt(tLayerContext& c, const tMercatorPoint& p, int32_t icon)
{
    tScreenPoint s;
    if (Near(c.job->viewport, p, s)) c.view->DrawIcon(s.x, s.y, icon, true, false);
}

// Draws the current leg with a mark at each end. The hidden case drops only the line and the start
// mark; the destination is still handled below. Relies on WaypointColours having been called,
// since either end may be a waypoint mark.
void DrawNavigation(tLayerContext& c, tDataStorageClient& store, const tNavigationLineState& nav)
{
    const tMercatorPoint start = LatLonToMercator(nav.legStart);
    const tMercatorPoint destination = LatLonToMercator(nav.destination);
    const bool route = nav.routeFollowed != 0;
    const bool hidden = nav.flag1 != 0 || (nav.goToStored != 0 && nav.z == 0 && nav.y != 0);
    if (!hidden) {
        c.view->SetLinePattern(0xFFFFFFFFu, 32);
        c.view->SetColorFromScheme(0, kSchemeNavigationLine);
        c.view->SetColor(kLineColourRegister, kLineColourIndex);
        DrawRouteLeg(*c.view, c.job->viewport, start, destination, kRouteLineStyle);
        // On a followed route past its first leg, the start is itself a route point: with leg 3
        // the start gets the mark of point 2 and the destination that of point 3. Otherwise the
        // start is just a position and gets the plain icon.
        if (route && nav.leg != 0 && nav.firstLeg == 0) {
            RoutePointMark(c, store, nav.route, static_cast<int16_t>(nav.leg - 1));
        } else {
            IconAt(c, start, kLegStartIcon);
        }
    }
    if (route) {
        RoutePointMark(c, store, nav.route, nav.leg);
    } else if (nav.goToStored != 0) {
        tWaypointRecord waypoint;
        // With z non-zero nothing is drawn at the destination, because the icon branch below is
        // reached only when the destination is not a stored waypoint.
        if (nav.z == 0 && store.GetWaypoint(nav.waypointSlot, waypoint) == kStoreOk) Mark(c, waypoint);
    } else {
        IconAt(c, destination, nav.destinationSymbol);
    }
}

// A trail dot, when its point is near the view.
void Dot(tLayerContext& c, const tMercatorPoint& p)
{
    tScreenPoint s;
    if (Near(c.job->viewport, p, s)) c.view->DrawCircle(s.x, s.y, kTrailDotRadius, kTrailDotStyle);
}

void DrawTrail(tLayerContext& c, tDataStorageClient& store, int16_t slot, bool active)
{
    bool visible = false;
    if (store.GetTrackVisibility(slot, visible) != kStoreOk || !visible) return;
    // These presets give a plain line in colour 0 if the display call leaves them untouched. An
    // attribute other than kNoAttribute is itself the 16-bit line pattern.
    uint16_t attribute = kNoAttribute;
    uint8_t display = 0;
    (void)store.GetTrackDisplay(slot, attribute, display);
    int32_t style = kRouteLineStyle;
    if (attribute != kNoAttribute) {
        c.view->SetLinePattern(attribute, 16);
        style = kPatternLineStyle;
    }
    c.view->SetColor(0, display);
    c.view->SetColor(5, display);
    c.view->SetColor(kLineColourRegister, kLineColourIndex);

    int16_t count = 0;
    if (store.GetTrackPointCount(slot, count) != kStoreOk || count <= 0) return;
    // Kept outside the chunk loop so that the first point of a chunk can join the last point of
    // the one before.
    tMercatorPoint previous;
    for (int16_t first = 0; first < count; first = static_cast<int16_t>(first + kTrailChunk)) {
        const int16_t n = count - first < kTrailChunk ? static_cast<int16_t>(count - first) : kTrailChunk;
        tPointList chunk;
        if (store.GetTrackPoints(slot, first, n, chunk) != kStoreOk) return;
        // The store may hand back fewer points than asked for; only those present in both counts
        // are read.
        const int16_t got = chunk.count < n ? chunk.count : n;
        for (int16_t i = 0; i < got; ++i) {
            const tMercatorPoint& p = chunk.points[i];
            if (first == 0 && i == 0) {
                Dot(c, p);
            } else if (chunk.IsFlagSet(i)) {
                // A set flag joins the point to the one before it. For points A, B, C, D with the
                // flag on B and D only, this draws a dot at A, line A-B, dots at C and B on either
                // side of the gap, line C-D, and after the loop a dot at D.
                tScreenPoint a;
                tScreenPoint b;
                if (c.job->viewport.ClipSegment(previous, p, a, b)) c.view->DrawShape(a.x, a.y, b.x, b.y, style, true, 0);
            } else {
                Dot(c, p);
                Dot(c, previous);
            }
            previous = p;
        }
    }
    // A finished trail is closed with a dot on its last point; the active one is left open there.
    if (!active) Dot(c, previous);
}

}  // namespace

const char* DistanceUnitSymbol(int32_t choice)
{
    return choice >= 0 && choice <= 2 ? kDistanceSymbols[choice] : "nm";
}

void DrawWaypointMark(const tMapViewport& viewport, const tMapCategories& categories, int32_t /*language*/,
                      tView& view, tScreenPoint offset, const tWaypointRecord& waypoint, bool shadow,
                      tOwnPositionCache& own)
{
    tScreenPoint at;
    if (!viewport.WorldToScreenIfNear(waypoint.position, at)) return;
    // The offset is added before the perspective step, so the shifted point is what gets
    // transformed.
    at.x = static_cast<int16_t>(at.x + offset.x);
    at.y = static_cast<int16_t>(at.y + offset.y);
    (void)viewport.ScreenToPerspective(at);
    // The text position moves down a line only for parts that are drawn. With the point at y 100
    // and everything on, the symbol is at 100, the name at 114 and the distance at 128; without
    // the symbol, the name is at 100 and the distance at 114.
    tScreenPoint text = at;
    int32_t align = kAlignAtPoint;
    if (categories.On(kCategoryWaypointSymbols)) {
        view.DrawIcon(at.x, at.y, waypoint.symbol, true, shadow);
        text.y = static_cast<int16_t>(text.y + kMarkLineStep);
        align = kAlignBelowSymbol;
    }
    if (categories.On(kCategoryWaypointNames)) {
        view.SetFont(kMarkFont);
        view.DrawText(text.x, text.y, waypoint.name, align, 0);
        text.y = static_cast<int16_t>(text.y + kMarkLineStep);
    }
    if (categories.On(kCategoryWaypointDistances)) {
        if (own.read == 0) {
            {
                // The event generator's mutex is held only while the position is copied; the unit
                // settings are loaded after it is released.
                tMutexGuard generator(tEventGenerator::The().Mutex());
                own.position = tNavigationFollower::The().current.position;
            }
            own.units = LoadUnitSettings();
            own.read = 1;
        }
        const tLatLon target = MercatorToLatLon(waypoint.position);
        const int32_t choice = UnitChoice(own.units, kSettingDistance);
        const double distance =
            GreatCircleDistance(own.position.latitude, own.position.longitude, target.latitude, target.longitude) *
            DistanceFactor(choice);
        tString label = FormatNumberByMagnitude(distance, 4, 2);
        label.Append(tString(DistanceUnitSymbol(choice)));
        view.SetFont(kMarkFont);
        view.DrawText(text.x, text.y, label, align, 0);
    }
}

int32_t RouteLegPoints(const tLatLon& from, const tLatLon& to, tLatLon* out, int32_t room)
{
    if (room < 2) return 0;
    const double d = GreatCircleDistance(from.latitude, from.longitude, to.latitude, to.longitude);
    // Written as a negated comparison so that a distance that is not a number also takes the
    // straight two-point form.
    if (!(d >= kGreatCircleLegNm)) {
        out[0] = from;
        out[1] = to;
        return 2;
    }
    // The count is always odd, so the k + 1 points split evenly between the two ends. For 450 nm,
    // k is 1 + 2 x 4 = 9 pieces of 50 nm; for 60 nm the formula gives 1, which is raised to 3
    // pieces of 20 nm.
    int32_t k = 1 + 2 * static_cast<int32_t>(std::trunc(d * 0.01));
    if (k < 3) k = 3;
    if (k > kMaxLegPieces) k = kMaxLegPieces;
    // Too little room yields 0 points rather than a shortened leg. DrawRouteLeg sizes its array
    // for kMaxLegPieces, so it does not meet this case.
    if (k + 1 > room) return 0;
    const double piece = d / k;
    const double dlon = to.longitude - from.longitude;
    const double outward = BearingFromTrig(std::sin(from.latitude), std::cos(from.latitude), std::sin(to.latitude),
                                           std::cos(to.latitude), std::sin(dlon), std::cos(dlon));
    const double back = BearingFromTrig(std::sin(to.latitude), std::cos(to.latitude), std::sin(from.latitude),
                                        std::cos(from.latitude), std::sin(-dlon), std::cos(-dlon));
    const int32_t half = k / 2;
    // Each end fills its own half: with k = 9, i runs from 0 to 4 and writes points 0 to 4 from
    // the start and 9 down to 5 from the end. Step 0 copies the ends unprojected, so they stay
    // exact.
    for (int32_t i = 0; i <= half; ++i) {
        tLatLon p = from;
        if (i > 0) ProjectLatLon(p, piece * i, outward);
        out[i] = p;
        tLatLon q = to;
        if (i > 0) ProjectLatLon(q, piece * i, back);
        out[k - i] = q;
    }
    return k + 1;
}

void DrawRouteLeg(tView& view, const tMapViewport& viewport, const tMercatorPoint& from, const tMercatorPoint& to,
                  int32_t lineStyle)
{
    tLatLon points[kMaxLegPieces + 1];
    const int32_t n = RouteLegPoints(MercatorToLatLon(from), MercatorToLatLon(to), points, kMaxLegPieces + 1);
    tMercatorPoint previous = from;
    for (int32_t i = 1; i < n; ++i) {
        // The last point is the caller's own map point, not one converted to latitude and
        // longitude and back, so consecutive legs meet exactly.
        const tMercatorPoint next = i == n - 1 ? to : LatLonToMercator(points[i]);
        tScreenPoint a;
        tScreenPoint b;
        if (viewport.ClipSegment(previous, next, a, b)) view.DrawShape(a.x, a.y, b.x, b.y, lineStyle, true, 0);
        previous = next;
    }
}

void DrawIconLayer(tLayerContext& c)
{
    if (!c.categories.On(kCategoryIcons)) return;
    c.view->SetBitmapSet(0);
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetIconCount(count);
    // The cancel flag is read again before every icon, so a job cancelled midway stops at the next
    // one.
    for (int16_t n = 0; n < count && c.job->cancelled == 0; ++n) {
        tIconRecord icon;
        if (store.GetIcon(n, icon) == kStoreOk) IconAt(c, icon.position, icon.symbol);
    }
}

void DrawWaypointLayer(tLayerContext& c)
{
    if (!c.categories.On(kCategoryWaypoints)) return;
    WaypointColours(*c.view);
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetWaypointCount(count);
    for (int16_t n = 0; n < count && c.job->cancelled == 0; ++n) {
        int16_t slot = -1;
        tWaypointRecord waypoint;
        // n is a position in the list, not a slot; it must be translated before the record can be
        // read.
        if (store.GetWaypointIndexAt(n, slot) != kStoreOk || store.GetWaypoint(slot, waypoint) != kStoreOk) continue;
        if (waypoint.kind == 0) Mark(c, waypoint);
    }
}

void DrawRouteLayer(tLayerContext& c)
{
    if (!c.categories.On(kCategoryRoutes)) return;
    tMapView mapView;
    LoadMapView(c.job->mapWindow, mapView);
    if (mapView.mode == kMapModeWaypointFind) return;
    WaypointColours(*c.view);
    tDataStorageClient store;
    if (mapView.mode == kMapModeRoutePlanning || mapView.mode == kMapModeRouteView) {
        c.view->SetColorFromScheme(0, kSchemeRouteLine);
        // Leg numbers run up to the stored point count less one, so a routePointCount equal to the
        // stored count leaves nothing out. With 5 stored points and a routePointCount of 3, the
        // leg from point 2 to point 3 is omitted.
        const int32_t leftOut = mapView.mode == kMapModeRoutePlanning ? mapView.routePointCount : -1;
        DrawRoute(c, store, static_cast<int16_t>(mapView.routeIndex), leftOut);
        return;
    }
    tNavigationLineState nav;
    LoadNavigationLineState(nav);
    if (nav.active == 0) return;
    if (nav.routeFollowed != 0) {
        c.view->SetLinePattern(0xFFFFFFFFu, 32);
        c.view->SetColorFromScheme(0, kSchemeRouteLine);
        c.view->SetColor(kLineColourRegister, kLineColourIndex);
        // The leg being steered is left out here because DrawNavigation draws it in its own
        // colour. On the first leg the line starts away from the route's points, so the whole
        // route is drawn.
        DrawRoute(c, store, nav.route, nav.firstLeg != 0 ? -1 : nav.leg);
    }
    DrawNavigation(c, store, nav);
}

void DrawHighlightedLayer(tLayerContext& c)
{
    tGrowList<tWaypointRecord> kept;
    {
        // The Plotter's mutex covers reading the slot list and copying the records. Drawing works
        // from the copies in kept after the mutex is released.
        tMutexGuard guard(Plotter().Mutex());
        uint16_t count = 0;
        tSharedRef<uint16_t> slots;
        (void)Plotter().GetHighlightedWaypoints(count, slots);
        tDataStorageClient store;
        const tMercatorBox& box = c.job->viewport.visibleBox;
        for (uint16_t i = 0; i < count && slots; ++i) {
            tWaypointRecord waypoint;
            if (store.GetWaypoint(static_cast<int16_t>(slots[i]), waypoint) != kStoreOk) continue;
            tMercatorPoint p = waypoint.position;
            // visibleBox is compared in view coordinates, so the position is converted in a copy;
            // the waypoint keeps its map position for Mark. Points on the box edge count as
            // inside.
            c.job->viewport.WorldToView(p);
            if (p.x < box.x0 || p.x > box.x1 || p.y < box.y0 || p.y > box.y1) continue;
            (void)kept.Append(waypoint);
        }
    }
    WaypointColours(*c.view);
    for (int32_t i = 0; i < kept.count; ++i) Mark(c, kept[i]);
}

void DrawTrailLayer(tLayerContext& c)
{
    if (!c.categories.On(kCategoryTrails)) return;
    const uint16_t active = LoadActiveTrail();
    // Must come before the first trail, as everything drawn afterwards goes to the surface chosen
    // here.
    if (c.categories.On(kCategoryTrailsSecond)) c.view->SetSurface(c.job->surfaceB);
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetTrackCount(count);
    bool activeMet = false;
    for (int16_t n = 0; n < count; ++n) {
        int16_t slot = -1;
        if (store.GetTrackIndexAt(n, slot) != kStoreOk) continue;
        // The active trail is held back and drawn last, so it lies over the others. It is drawn
        // only if the store lists its slot, and it is the only trail the small map window shows.
        if (static_cast<uint16_t>(slot) == active) {
            activeMet = true;
            continue;
        }
        if (c.job->mapWindow != kSmallMapWindow) DrawTrail(c, store, slot, false);
    }
    if (activeMet) DrawTrail(c, store, static_cast<int16_t>(active), true);
}
