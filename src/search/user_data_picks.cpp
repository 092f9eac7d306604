/*
 * Answers requests about the user's own stored data: which waypoint, icon or track lies under a
 * touched map point, which waypoints are nearest a position, and how long a route is. Each pick
 * first lowers the shared abort flag, then reads the sending view's settings and offers candidates
 * from the data store to a small collector that keeps the best one. Waypoints and icons compete in
 * screen pixels, tracks in squared map units. An abort ends the scan early, but the reply still
 * goes out with the best found up to then. The nearest list and the route length do not look at
 * the abort flag.
 */
#include "search/user_data_picks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "position/navigation/nav_route_legs.h"
#include "maps/database/map_options.h"
#include "userdata/map_settings.h"
#include "plotter/plotter.h"
#include "position/navigation/nav_geometry.h"
#include "search/data_search_task.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
// Points asked for in one read of a track: a track of 2500 points is read as 1000, 1000 and 500.
constexpr int16_t kTrackChunk = 1000;

// A null mail posts nothing, so the requester hears nothing when the reply object could not be
// created.
void Post(tMailboxHandle reply, tSharedRef<tMail> mail)
{
    if (mail) (void)MailboxSend(reply, mail, kMailCallTimeoutMs);
}

// Map-view numbers 0..4 have stored records; another number (a sender
// that passed something else) is answered with the default settings rather
// than by creating records for it.
constexpr int16_t kMapViewNumbers = 5;

tMapCategories ViewCategories(int16_t view)
{
    tMapCategories categories;
    if (view >= 0 && view < kMapViewNumbers) LoadMapCategories(view, categories);
    return categories;
}

tMapView ViewRecord(int16_t view)
{
    tMapView record = DefaultMapView();
    if (view >= 0 && view < kMapViewNumbers) LoadMapView(view, record);
    return record;
}

// Lowered when a pick starts; a raise from another task ends the scan.
void StartScan() { DataSearchAbortState().pointQueryAbort.store(0, kRelaxed); }
// Relaxed order is enough because the flag passes no other data between tasks; it only asks a loop
// to stop at its next check.
bool Aborted() { return DataSearchAbortState().pointQueryAbort.load(kRelaxed) != 0; }

// The nearest candidate so far in squared screen pixels of the sending view.
class tScreenPick {
public:
    // The squared radius is the first distance to beat, so nothing outside it is taken: radius 10
    // starts best at 100. A candidate exactly on the radius counts as a tie, which Consider
    // accepts and Take without onTie refuses.
    explicit tScreenPick(const tPickQuery& request) : viewport(request.viewport)
    {
        const tScreenPoint s = viewport.WorldToScreen(request.position);
        x0 = s.x;
        y0 = s.y;
        best = static_cast<int32_t>(request.radius) * request.radius;
    }
    [[nodiscard]] int32_t Distance(const tMercatorPoint& p) const
    {
        const tScreenPoint s = viewport.WorldToScreen(p);
        // Offsets beyond 16 bits are held at the limit: a point far off the
        // view never wraps round to look near.
        const int32_t dx = std::clamp<int32_t>(s.x - x0, INT16_MIN + 1, INT16_MAX);
        const int32_t dy = std::clamp<int32_t>(s.y - y0, INT16_MIN + 1, INT16_MAX);
        // The lower limit above is -32767 because two offsets of -32768 would give 2147483648, one
        // more than int32_t holds; 2 * 32767 * 32767 = 2147352578 still fits.
        return dx * dx + dy * dy;
    }
    // Taken when not farther than the best so far: the last of equals wins.
    void Consider(const tMercatorPoint& p, uint16_t index) { Take(Distance(p), index, true); }
    // Each accepted candidate lowers best, so later ones must be at least as near. The order of
    // the passes therefore decides between candidates at equal distance.
    void Take(int32_t distance, uint16_t index, bool onTie)
    {
        if (distance < best || (onTie && distance == best)) {
            best = distance;
            found = 1;
            taken = index;
        }
    }

    // Held by reference, so the request must outlive the pick.
    const tMapViewport& viewport;
    int16_t x0 = 0;
    int16_t y0 = 0;
    int32_t best = 0;
    uint8_t found = 0;
    uint16_t taken = 0;
};

// The points of a route as picks; waypoints made from found places are
// shown as map features instead and are passed over. False when aborted.
bool PickRoutePoints(tDataStorageClient& store, int16_t route, tScreenPick& pick)
{
    int16_t points = 0;
    // A route that cannot be read only adds no candidates; true lets the caller go on with its
    // remaining passes.
    if (store.GetRoutePointCount(route, points) != kStoreOk) return true;
    for (int16_t k = 0; k < points; ++k) {
        int16_t slot = 0;
        tWaypointRecord w;
        if (store.GetRoutePoint(route, k, slot) == kStoreOk && store.GetWaypoint(slot, w) == kStoreOk &&
            w.kind != 2) {
            pick.Consider(w.position, static_cast<uint16_t>(slot));
        }
        if (Aborted()) return false;
    }
    return true;
}

// The pass over the sending view's route or the navigation target.
bool PickNavigationPoints(tDataStorageClient& store, const tMapView& view, tScreenPick& pick)
{
    // A view that plans or shows a route offers that route's points and leaves the active
    // navigation out, even when another route is being followed.
    if (view.mode == kMapModeRoutePlanning || view.mode == kMapModeRouteView) {
        return PickRoutePoints(store, static_cast<int16_t>(view.routeIndex), pick);
    }
    if (view.mode == kMapModeWaypointFind) return true;
    tNavigationState nav;
    LoadNavigationState(nav);
    if (nav.active == 0) return true;
    // While a route is followed its points stand in for the single target, which is considered
    // only when navigation runs without a route.
    if (nav.onRoute != 0) return PickRoutePoints(store, nav.route, pick);
    tWaypointRecord w;
    if (nav.toWaypoint != 0 && nav.targetKind == kTargetStoredWaypoint &&
        store.GetWaypoint(nav.targetWaypoint, w) == kStoreOk) {
        // An equally near target wins unless it is a route point of its own.
        pick.Take(pick.Distance(w.position), static_cast<uint16_t>(nav.targetWaypoint), w.kind != 1);
    }
    return true;
}

// The Plotter's highlighted route points (found places without a map
// feature).
void PickHighlightedPoints(tDataStorageClient& store, tScreenPick& pick)
{
    uint16_t count = 0;
    tSharedRef<uint16_t> slots;
    if (tPlotterClient().GetHighlightedWaypoints(count, slots) != 0 || !slots) return;
    for (uint16_t i = 0; i < count; ++i) {
        tWaypointRecord w;
        // A slot whose waypoint is gone has no position to pick.
        if (store.GetWaypoint(static_cast<int16_t>(slots[i]), w) == kStoreOk) pick.Consider(w.position, slots[i]);
        if (Aborted()) return;
    }
}

// Index 0 is also a valid icon number, so the receiver must look at found before using the index.
tSharedRef<tMail> PickReply(int16_t id, int16_t requestNumber, const tScreenPick& pick)
{
    tSharedRef<tPickReply> answer = tSharedRef<tPickReply>::New(id, requestNumber);
    if (!answer) return {};
    answer->found = pick.found;
    answer->index = pick.found != 0 ? pick.taken : 0;
    return tSharedRef<tMail>(std::move(answer));
}

}  // namespace

void FindNearestWaypointAtPoint(const tWaypointPickQuery& request, tMailboxHandle reply)
{
    StartScan();
    const tMapCategories categories = ViewCategories(request.view);
    const tMapView view = ViewRecord(request.view);
    tScreenPick pick(request);
    tDataStorageClient store;
    bool go = true;
    if (categories.On(kCategoryWaypoints)) {
        int16_t count = 0;
        // A failed count only empties this pass; the navigation and highlighted points are still
        // tried.
        if (store.GetWaypointCount(count) != kStoreOk) count = 0;
        for (int16_t n = 0; n < count && go; ++n) {
            int16_t slot = 0;
            tWaypointRecord w;
            // Only kind 0 is offered here. Waypoints of other kinds can still be picked by the
            // later passes, through a route, the target or the highlighted points.
            if (store.GetWaypointIndexAt(n, slot) == kStoreOk && store.GetWaypoint(slot, w) == kStoreOk &&
                w.kind == 0) {
                pick.Consider(w.position, static_cast<uint16_t>(slot));
            }
            go = !Aborted();
        }
    }
    // These two passes do not depend on the waypoint category, so route points and the target can
    // be picked while plain waypoints are switched off. They share one pick, so a highlighted
    // point as near as an earlier candidate replaces it.
    if (go) go = PickNavigationPoints(store, view, pick);
    if (go) PickHighlightedPoints(store, pick);
    Post(reply, PickReply(kReplyWaypointPick, request.requestNumber, pick));
}

void FindNearestIconAtPoint(const tIconPickQuery& request, tMailboxHandle reply)
{
    StartScan();
    const tMapCategories categories = ViewCategories(request.view);
    tScreenPick pick(request);
    if (categories.On(kCategoryIcons)) {
        tDataStorageClient store;
        int16_t count = 0;
        if (store.GetIconCount(count) != kStoreOk) count = 0;
        for (int16_t n = 0; n < count; ++n) {
            tIconRecord icon;
            // An icon is addressed by its running number, without the separate slot lookup that
            // waypoints and tracks need.
            if (store.GetIcon(n, icon) == kStoreOk) pick.Consider(icon.position, static_cast<uint16_t>(n));
            if (Aborted()) break;
        }
    }
    Post(reply, PickReply(kReplyIconPick, request.requestNumber, pick));
}

namespace {

// The track pick in map units: best squared distance (after the shift) and
// the nearest point so far.
struct tTrackPick {
    tMercatorPoint at;
    // Bits dropped from distances before squaring. best is in these shifted units too, so the
    // shift must be settled before the first point is measured.
    int32_t shift = 0;
    int64_t best = 0;
    uint8_t found = 0;
    uint16_t track = 0;
    tMercatorPoint nearest;

    // Without a previous point p is measured on its own and is itself the nearest point. With one,
    // the nearest point may lie anywhere on the segment between them.
    void Point(uint16_t slot, const tMercatorPoint* previous, const tMercatorPoint& p)
    {
        int64_t d = 0;
        tMercatorPoint near = p;
        if (previous != nullptr) {
            int32_t d2 = 0;
            SegmentDistanceSquared(shift, *previous, p, at, d2, near);
            d = d2;
        } else {
            // Far points are passed over before squaring.
            const int64_t dx = std::llabs(static_cast<int64_t>(WrapMercatorX(p.x - at.x))) >> shift;
            const int64_t dy = std::llabs(static_cast<int64_t>(p.y) - at.y) >> shift;
            // A whole number's square is never less than the number, so an offset of best or more
            // cannot give a smaller distance: with best 100, dx 100 would already give 10000. The
            // 32768 limit loses nothing nearer either, as its square is 1073741824, the largest
            // starting value of best.
            if (dx >= best || dy >= best || dx >= 32768 || dy >= 32768) return;
            d = dx * dx + dy * dy;
        }
        if (d <= best) {
            best = d;
            found = 1;
            track = slot;
            nearest = near;
        }
    }

    // The track's points in chunks; a joined point is measured as the
    // segment from the point before it, across chunk ends too.
    void Track(tDataStorageClient& store, int16_t slot)
    {
        int16_t total = 0;
        if (store.GetTrackPointCount(slot, total) != kStoreOk) return;
        bool havePrevious = false;
        tMercatorPoint previous;
        for (int16_t first = 0; first < total;) {
            tPointList chunk;
            const auto want = static_cast<int16_t>(std::min<int32_t>(kTrackChunk, total - first));
            // An empty chunk must end the track, since first would not advance and the loop would
            // never finish.
            if (store.GetTrackPoints(slot, first, want, chunk) != kStoreOk || chunk.count <= 0 || !chunk.points) {
                return;
            }
            for (int16_t i = 0; i < chunk.count; ++i) {
                const tMercatorPoint p = chunk.points[i];
                // A point without the flag starts a new piece of the track, so the gap before it
                // is not measured as a line. The first point of a track has no predecessor,
                // whatever its flag says.
                const bool joined = havePrevious && chunk.IsFlagSet(i);
                Point(static_cast<uint16_t>(slot), joined ? &previous : nullptr, p);
                previous = p;
                havePrevious = true;
            }
            // Advances by the points received, not by those wanted: if 600 of 1000 arrive, the
            // next read starts at 600.
            first = static_cast<int16_t>(first + chunk.count);
        }
    }
};

}  // namespace

void FindNearestTrackAtPoint(const tTrackPickQuery& request, tMailboxHandle reply)
{
    StartScan();
    const tMapCategories categories = ViewCategories(request.view);
    tTrackPick pick;
    pick.at = request.position;
    // The radius in squared map units, shifted down until it fits the
    // integer measures of the segment routine.
    const float scale = request.viewport.xScale;
    const float radius = static_cast<float>(request.radius);
    // Dividing by the scale turns pixels into map units: a radius of 10 at scale 0.5 is 20 units,
    // so the threshold is 100 / 0.25 = 400.
    float threshold = radius * radius / (scale * scale);
    // A zero scale gives no finite threshold. The tracks are then not searched and the reply says
    // nothing was found.
    const bool usable = std::isfinite(threshold);
    while (usable && threshold > 1073741824.0f) {
        // One more shift halves every distance and so quarters its square: 4294967296 becomes
        // 1073741824 with a shift of 1, and the loop ends.
        threshold *= 0.25f;
        ++pick.shift;
    }
    pick.best = std::lround(threshold);
    if (usable && categories.On(kCategoryTrails)) {
        tDataStorageClient store;
        int16_t count = 0;
        if (store.GetTrackCount(count) != kStoreOk) count = 0;
        for (int16_t n = 0; n < count; ++n) {
            int16_t slot = 0;
            bool shown = false;
            if (store.GetTrackIndexAt(n, slot) == kStoreOk && store.GetTrackVisibility(slot, shown) == kStoreOk &&
                shown) {
                pick.Track(store, slot);
            }
            // Checked between tracks only, so a track already begun is read to its end first.
            if (Aborted()) break;
        }
    }
    tSharedRef<tTrackPickReply> answer = tSharedRef<tTrackPickReply>::New(request.requestNumber);
    if (!answer) return;
    answer->found = pick.found;
    answer->track = pick.found != 0 ? pick.track : 0;
    answer->nearest = pick.nearest;
    Post(reply, tSharedRef<tMail>(std::move(answer)));
}

// ---- nearest waypoints -------------------------------------------------------

namespace {

struct tNearEntry {
    int16_t slot = 0;
    double distance = 0.0;
    tLatLon position;
};

// The box outside which a waypoint cannot beat the farthest kept one:
// northings, and eastings relative to the query.
struct tSearchBox {
    // The widest limits hold every point, so an edge that Build leaves alone excludes nothing.
    int32_t south = std::numeric_limits<int32_t>::min();
    int32_t north = std::numeric_limits<int32_t>::max();
    int32_t west = std::numeric_limits<int32_t>::min();
    int32_t east = std::numeric_limits<int32_t>::max();

    void Build(const tLatLon& query, double farthestNm)
    {
        constexpr double kHalfPi = 1.5707963267948966;
        constexpr double kPi = 3.141592653589793;
        const double l = farthestNm * kRadiansPerNm;
        const double sinLat = std::sin(query.latitude);
        const double cosLat = std::cos(query.latitude);
        // The spherical law of cosines gives the longitude difference of a point at the query's
        // own latitude and the farthest distance. At latitude 60 degrees and a distance of 1
        // degree this is about 2 degrees, widened below to 2.5.
        double c = (std::cos(l) - sinLat * sinLat) / (cosLat * cosLat);
        // A large distance can push the value below -1, where acos has no result. Held at -1 it
        // gives a width beyond pi, which opens all eastings.
        c = std::clamp(c, -1.0, 1.0);
        const double w = 1.25 * std::acos(c);
        // Past a pole, or half way round the world, the box no longer bounds
        // anything on that axis.
        const double south = query.latitude - l;
        const double north = query.latitude + l;
        const bool allEastings = w >= kPi || north >= kHalfPi || south <= -kHalfPi;
        // The longitudes are taken around 0, not around the query, because Holds compares eastings
        // relative to the query.
        const tMercatorPoint low = LatLonToMercator(tLatLon{std::max(south, -kHalfPi), allEastings ? 0.0 : -w});
        const tMercatorPoint high = LatLonToMercator(tLatLon{std::min(north, kHalfPi), allEastings ? 0.0 : w});
        *this = tSearchBox{};
        if (south > -kHalfPi) this->south = low.y;
        if (north < kHalfPi) this->north = high.y;
        if (!allEastings) {
            west = low.x;
            east = high.x;
        }
    }
    [[nodiscard]] bool Holds(const tMercatorPoint& p, const tMercatorPoint& q) const
    {
        const int32_t dx = WrapMercatorX(p.x - q.x);
        return p.y >= south && p.y <= north && dx >= west && dx <= east;
    }
};

}  // namespace

// Keeps the n nearest in a list sorted by distance, inserting each waypoint as it is read, and
// fills in names and bearings only for those left at the end. Returns how many entries are filled;
// out has room for n, and the entries past that count are not written.
int16_t NearestWaypoints(const tLatLon& position, int16_t wanted, tCountedArray<tNearbyWaypoint>& out)
{
    const int16_t n = std::max<int16_t>(wanted, 0);
    if (!out.Allocate(n)) return 0;
    tNavSolution nav;
    nav.position = position;
    const tMercatorPoint q = LatLonToMercator(position);
    std::vector<tNearEntry> list(static_cast<size_t>(n));
    int16_t filled = 0;
    tSearchBox box;
    tDataStorageClient store;
    int16_t count = 0;
    if (store.GetWaypointCount(count) != kStoreOk) count = 0;
    for (int16_t k = 0; k < count && n > 0; ++k) {
        int16_t slot = 0;
        tWaypointRecord w;
        if (store.GetWaypointIndexAt(k, slot) != kStoreOk || store.GetWaypoint(slot, w) != kStoreOk || w.kind != 0) {
            continue;
        }
        // Until the list is full every waypoint belongs in it, however far away. After that the
        // box rejects distant ones without the costlier distance calculation.
        if (filled == n && !box.Holds(w.position, q)) continue;
        const tLatLon at = MercatorToLatLon(w.position);
        nav.SetTarget(at);
        nav.PrepareTrig();
        nav.ComputeDistance();
        const double d = nav.distance;
        // Equal distances go behind those already kept, so the earlier waypoint stays ahead. With
        // 1.0, 2.0, 2.0 kept and n = 3, a new 2.0 gets place 3 and is dropped, while 1.5 gets
        // place 1 and pushes the last 2.0 out.
        int16_t place = 0;
        while (place < filled && list[static_cast<size_t>(place)].distance <= d) ++place;
        if (place >= n) continue;
        for (int16_t i = std::min<int16_t>(filled, static_cast<int16_t>(n - 1)); i > place; --i) {
            list[static_cast<size_t>(i)] = list[static_cast<size_t>(i - 1)];
        }
        list[static_cast<size_t>(place)] = tNearEntry{slot, d, at};
        if (filled < n) ++filled;
        // Each insertion into a full list can bring the farthest kept distance down, so the box is
        // rebuilt to match it.
        if (filled == n) box.Build(position, list[static_cast<size_t>(n - 1)].distance);
    }
    for (int16_t i = 0; i < filled; ++i) {
        const tNearEntry& e = list[static_cast<size_t>(i)];
        tNearbyWaypoint& r = out[i];
        tWaypointRecord w;
        // The record is read a second time because the list holds no names. If that read fails,
        // the entry still gets its slot, distance, bearing and position from the first pass.
        if (store.GetWaypoint(e.slot, w) == kStoreOk) {
            r.name = w.name;
            r.word = w.symbol;
        }
        nav.SetTarget(e.position);
        nav.PrepareTrig();
        nav.ComputeBearing();
        r.slot = static_cast<uint16_t>(e.slot);
        r.distance = static_cast<float>(e.distance);
        r.bearing = static_cast<float>(nav.bearing);
        r.position = e.position;
    }
    return filled;
}

void ListNearestWaypoints(const tNearestWaypointsQuery& request, tMailboxHandle reply)
{
    tSharedRef<tNearestWaypointsReply> answer = tSharedRef<tNearestWaypointsReply>::New(request.requestNumber);
    if (!answer) return;
    // The array keeps room for every wanted entry; the count says how many
    // are filled.
    const int16_t filled = NearestWaypoints(request.position, request.wanted, answer->waypoints);
    answer->waypoints.count = filled;
    Post(reply, tSharedRef<tMail>(std::move(answer)));
}

// ---- route length ------------------------------------------------------------

bool RouteLength(int16_t route, double& nm)
{
    nm = 0.0;
    if (route < 0 || route >= kMaxRoutes) return false;
    tDataStorageClient store;
    int16_t points = 0;
    int16_t slot = 0;
    tWaypointRecord w;
    // The first point must be readable, as every leg starts from the point before it. A route of
    // one point succeeds with length 0.
    if (store.GetRoutePointCount(route, points) != kStoreOk || store.GetRoutePoint(route, 0, slot) != kStoreOk ||
        store.GetWaypoint(slot, w) != kStoreOk) {
        return false;
    }
    tLatLon from = MercatorToLatLon(w.position);
    for (int16_t k = 1; k < points; ++k) {
        // One unreadable point fails the whole route, and nm then holds the sum of the legs before
        // it, so callers must check the result first.
        if (store.GetRoutePoint(route, k, slot) != kStoreOk || store.GetWaypoint(slot, w) != kStoreOk) return false;
        const tLatLon to = MercatorToLatLon(w.position);
        nm += GreatCircleDistance(from.latitude, from.longitude, to.latitude, to.longitude);
        from = to;
    }
    return true;
}

void ComputeRouteLength(const tRouteLengthQuery& request, tMailboxHandle reply)
{
    double nm = 0.0;
    // A route that cannot be measured gets no reply at all, unlike a pick, which reports that
    // nothing was found.
    if (!RouteLength(request.route, nm)) return;
    tSharedRef<tRouteLengthReply> answer = tSharedRef<tRouteLengthReply>::New(kReplyRouteLength, request.requestNumber);
    if (!answer) return;
    answer->length = nm;
    Post(reply, tSharedRef<tMail>(std::move(answer)));
}
