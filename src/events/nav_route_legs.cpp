/*
 * Runs navigation to a single target or along a route, holding everything about it in one state
 * object and one remaining-distance figure. A go-to or route start first resets the flags, then
 * gives the navigation client a leg, fills in the target and saves. Saving writes the state to the
 * settings store and recomputes the distance left, so a restart can resume from the stored record.
 * StartLeg is the hub for routes: starting, arriving and edits to the route end up there with a
 * new leg number. Public methods take the core mutex and call one another while holding it, so
 * they rely on that mutex being re-entrant.
 */
#include "position/navigation/nav_route_legs.h"

#include <cmath>

#include "events/event_generator.h"
#include "kernel/sync.h"
#include "position/navigation/nav_geometry.h"
#include "position/navigation/navigation_server.h"
#include "search/recent_finds.h"
#include "userdata/data_storage_client.h"
#include "userdata/settings_records.h"

namespace {

}  // namespace

// The order and widths here are the stored format, with no field tags. ReadNavigationState has to
// read the same sequence, so a field added or moved in one must change in the other.
void WriteNavigationState(tBufferedStream& out, const tNavigationState& s)
{
    out.WriteBool(s.active != 0).WriteBool(s.keepPosition != 0).WriteBool(s.toWaypoint != 0).WriteBool(s.onRoute != 0);
    WriteLatLon(out, s.legStart);
    WriteLatLon(out, s.target);
    out.WriteString(s.targetName);
    out.WriteI32(s.targetSymbol).WriteI16(s.route).WriteI16(s.leg).WriteBool(s.firstLegFromPosition != 0);
    out.WriteI16(s.targetWaypoint).WriteI16(static_cast<int16_t>(s.targetKind)).WriteBool(s.manOverboard != 0);
    out.WriteBool(s.reservedByte != 0).WriteI16(s.reservedWord);
    WriteLatLon(out, s.routeEnd);
    out.WriteString(s.routeEndName);
    out.WriteI32(s.routeEndValue);
}

namespace {

void ReadFlag(tBufferedStream& in, uint8_t& flag)
{
    // Starts as false so that the flag gets a defined value even if the read leaves the variable
    // alone.
    bool b = false;
    in.ReadBool(b);
    flag = b ? 1 : 0;
}

}  // namespace

void ReadNavigationState(tBufferedStream& in, tNavigationState& s)
{
    ReadFlag(in, s.active);
    ReadFlag(in, s.keepPosition);
    ReadFlag(in, s.toWaypoint);
    ReadFlag(in, s.onRoute);
    ReadLatLon(in, s.legStart);
    ReadLatLon(in, s.target);
    in.ReadString(s.targetName);
    in.ReadI32(s.targetSymbol).ReadI16(s.route).ReadI16(s.leg);
    ReadFlag(in, s.firstLegFromPosition);
    // The kind is written as 16 bits, so it is read into a 16-bit local and then widened.
    int16_t kind = 0;
    in.ReadI16(s.targetWaypoint).ReadI16(kind);
    s.targetKind = kind;
    ReadFlag(in, s.manOverboard);
    ReadFlag(in, s.reservedByte);
    in.ReadI16(s.reservedWord);
    ReadLatLon(in, s.routeEnd);
    in.ReadString(s.routeEndName);
    in.ReadI32(s.routeEndValue);
}

namespace {

// Resolves point k of a route in two steps, point to waypoint slot and slot to record. A false
// result can still leave slot filled in, when only the second lookup failed.
bool RoutePointWaypoint(tDataStorageClient& store, int16_t route, int16_t k, int16_t& slot, tWaypointRecord& waypoint)
{
    return store.GetRoutePoint(route, k, slot) == kStoreOk && store.GetWaypoint(slot, waypoint) == kStoreOk;
}

int16_t RoutePointCount(tDataStorageClient& store, int16_t route)
{
    int16_t count = 0;
    // A route whose count cannot be read is treated as empty, so loops over its points do nothing.
    if (store.GetRoutePointCount(route, count) != kStoreOk) return 0;
    return count;
}

// Uses a navigation solution as a calculator between two points. Position and target must both be
// set before the trigonometric terms are prepared, and those before the distance is computed.
double PointDistance(const tLatLon& a, const tLatLon& b)
{
    tNavSolution s;
    s.position = a;
    s.SetTarget(b);
    s.PrepareTrig();
    s.ComputeDistance();
    return s.distance;
}

}  // namespace

void LoadNavigationState(tNavigationState& state)
{
    state = tNavigationState{};
    LoadStreamedRecord(
        kNavigationStateGroup, 0, [&](tMemoryStream& in) { ReadNavigationState(in, state); },
        [&](tMemoryStream& out) {
            // Both callbacks share the caller's object, so it is cleared again here; otherwise
            // values left by a partial read could end up in the default record.
            state = tNavigationState{};
            WriteNavigationState(out, state);
        });
}

void StoreNavigationState(const tNavigationState& state)
{
    StoreStreamedRecord(kNavigationStateGroup, 0, [&](tMemoryStream& out) { WriteNavigationState(out, state); });
    CommitSettingsRecord(kNavigationStateGroup, 0);
}

// Expects mState to be complete, because the distance is worked out from its route and leg right
// after the store.
void tRouteLegSequencer::SaveState()
{
    tMutexGuard guard(CoreMutex());
    StoreNavigationState(mState);
    ComputeRemainingDistance();
}

// Clears the four mode flags in memory and stops the client, but does not save. Route, leg, leg
// start and firstLegFromPosition survive, and StartRoute depends on the last of these surviving.
void tRouteLegSequencer::Reset()
{
    tMutexGuard guard(CoreMutex());
    mState.active = 0;
    mState.keepPosition = 0;
    mState.toWaypoint = 0;
    mState.onRoute = 0;
    tNavigationClient().Stop();
}

// Passes straight to the client's leg hold. It is turned off for kept positions, for man
// overboard, and when an arrival finds no further leg.
void tRouteLegSequencer::SetComputation(bool on)
{
    tNavigationClient().SetLegHold(on ? 1 : 0);
}

void tRouteLegSequencer::Restore(tMailboxHandle mailbox)
{
    tMutexGuard guard(CoreMutex());
    mMailbox = mailbox;
    LoadNavigationState(mState);
    if (mState.active != 0 && mState.onRoute != 0) {
        tDataStorageClient store;
        const int16_t count = RoutePointCount(store, mState.route);
        // The route may have changed since the state was stored. If it is now empty, or has 3
        // points while the stored leg is 5, there is nothing to resume.
        if (count == 0 || count < mState.leg) Stop();
    }
    if (mState.active != 0) {
        tNavigationClient().StartLeg(mState.legStart, mState.target, 1);
        // The manOverboard flag counts only together with a stored-waypoint target, because other
        // go-to calls leave its old value in place.
        const bool overboard = mState.toWaypoint != 0 && mState.targetKind == kTargetStoredWaypoint &&
                               mState.manOverboard != 0;
        SetComputation(!(mState.keepPosition != 0 || overboard));
    }
    ComputeRemainingDistance();
}

// Ends navigation and saves that fact. The name is emptied after the save, so the stored record
// still carries it. The onRoute and toWaypoint flags are left as they were.
void tRouteLegSequencer::Stop()
{
    tMutexGuard guard(CoreMutex());
    mState.active = 0;
    SaveState();
    tNavigationClient().Stop();
    mState.targetName = tString();
}

// Points the client and the state at a stored waypoint. If the waypoint cannot be read, it returns
// false before touching either. It neither locks nor saves, so the caller does both and also sets
// the mode flags.
bool tRouteLegSequencer::SetTargetWaypoint(int16_t slot, const tLatLon& from, bool immediate,
                                           const tString& fallbackName, bool addToRecent, const tString& routeEndName)
{
    tDataStorageClient store;
    tWaypointRecord waypoint;
    if (store.GetWaypoint(slot, waypoint) != kStoreOk) return false;
    const tLatLon to = MercatorToLatLon(waypoint.position);
    tNavigationClient().StartLeg(from, to, immediate ? 1 : 0);
    mState.legStart = from;
    mState.target = to;
    // An unnamed waypoint takes the fallback, which is the route's name when called from StartLeg.
    mState.targetName = waypoint.name.Length() > 0 ? waypoint.name : fallbackName;
    mState.targetSymbol = waypoint.symbol;
    mState.targetWaypoint = slot;
    mState.targetKind = kTargetStoredWaypoint;
    mState.routeEndName = routeEndName;
    if (addToRecent) AddToRecentFinds(to, mState.targetName);
    return true;
}

void tRouteLegSequencer::AddToRecentFinds(const tLatLon& position, const tString& name)
{
    tRecentFindsList list;
    LoadRecentFinds(list);
    list.AddToFront(LatLonToMercator(position), name);
    SaveRecentFinds(list);
}

bool tRouteLegSequencer::GoToWaypoint(int16_t slot, const tLatLon& from, bool manOverboard)
{
    tMutexGuard guard(CoreMutex());
    // The reset comes before the waypoint is read, so a failed lookup leaves navigation off rather
    // than continuing to the old target.
    Reset();
    if (!SetTargetWaypoint(slot, from, true, tString(), true, tString())) return false;
    mState.manOverboard = manOverboard ? 1 : 0;
    mState.active = 1;
    mState.keepPosition = 0;
    mState.toWaypoint = 1;
    mState.onRoute = 0;
    SetComputation(!manOverboard);
    SaveState();
    return true;
}

// Takes from before to, while GoToPlace takes them the other way round. Both are the same type, so
// swapped arguments would still compile.
void tRouteLegSequencer::GoToPosition(const tLatLon& from, const tLatLon& to, const tString& name, int32_t symbol,
                                      bool keepPosition)
{
    GoToTarget(kTargetPosition, false, keepPosition, from, to, name, symbol);
}

void tRouteLegSequencer::GoToPlace(int32_t kind, const tLatLon& to, const tLatLon& from, const tString& name,
                                   int32_t symbol)
{
    GoToTarget(kind, true, false, from, to, name, symbol);
}

// Common path for targets that are not looked up in the waypoint store. targetWaypoint and
// manOverboard keep their earlier values, so code that reads them has to check targetKind as well.
void tRouteLegSequencer::GoToTarget(int32_t kind, bool toWaypoint, bool keepPosition, const tLatLon& from,
                                    const tLatLon& to, const tString& name, int32_t symbol)
{
    tMutexGuard guard(CoreMutex());
    Reset();
    mState.targetKind = kind;
    mState.active = 1;
    mState.keepPosition = keepPosition ? 1 : 0;
    mState.toWaypoint = toWaypoint ? 1 : 0;
    mState.onRoute = 0;
    tNavigationClient().StartLeg(from, to, 1);
    SetComputation(!keepPosition);
    mState.targetName = name;
    mState.legStart = from;
    mState.target = to;
    mState.targetSymbol = symbol;
    mState.routeEndName = tString();
    AddToRecentFinds(to, name);
    SaveState();
}

// Makes the given point of the current route the target. Route, leg start and end name must
// already be in mState. On failure the last saved state is loaded back, which undoes the changes
// made to the leg and flags on the way.
bool tRouteLegSequencer::StartLeg(int16_t leg, bool clearFirstLegFlag, bool immediate)
{
    tMutexGuard guard(CoreMutex());
    mState.leg = leg;
    // Point 0 has no point before it, so its leg has to start from a position. For later legs the
    // flag is dropped only on request, which lets a route joined midway keep its original start.
    if (leg == 0) mState.firstLegFromPosition = 1;
    else if (clearFirstLegFlag) mState.firstLegFromPosition = 0;
    tDataStorageClient store;
    // Used as it stands when the leg starts from a position, and also as the fallback when the
    // previous point cannot be read.
    tLatLon start = mState.legStart;
    if (mState.firstLegFromPosition == 0) {
        int16_t previous = -1;
        tWaypointRecord waypoint;
        // Leg 3 runs from point 2 to point 3, so the start is the waypoint one index lower.
        if (RoutePointWaypoint(store, mState.route, static_cast<int16_t>(leg - 1), previous, waypoint)) {
            start = MercatorToLatLon(waypoint.position);
        }
    }
    int16_t slot = -1;
    // AdvanceOnArrival asks for the next leg without checking the point count, so it depends on
    // this lookup failing once the index is past the last point.
    if (leg >= 0 && store.GetRoutePoint(mState.route, leg, slot) == kStoreOk) {
        tString routeName;
        (void)store.GetRouteName(mState.route, routeName);
        mState.onRoute = 1;
        if (SetTargetWaypoint(slot, start, immediate, routeName, false, mState.routeEndName)) {
            mState.active = 1;
            mState.keepPosition = 0;
            mState.toWaypoint = 0;
            SaveState();
            return true;
        }
        mState.onRoute = 0;
    }
    LoadNavigationState(mState);
    ComputeRemainingDistance();
    return false;
}

// Measures the position against each segment between neighbouring points and returns the index of
// the point that ends the closest one. Routes with fewer than two points have no segment and give
// 0.
int16_t tRouteLegSequencer::NearestLeg(int16_t route, const tLatLon& position)
{
    tDataStorageClient store;
    const int16_t count = RoutePointCount(store, route);
    if (count < 2) return 0;
    const tMercatorPoint p = LatLonToMercator(position);
    int16_t best = 0;
    int32_t bestDistance = 0;
    bool bestAtStart = false;
    bool have = false;
    tMercatorPoint previous;
    {
        int16_t slot = -1;
        tWaypointRecord w;
        if (RoutePointWaypoint(store, route, 0, slot, w)) previous = w.position;
    }
    for (int16_t i = 1; i < count; ++i) {
        int16_t slot = -1;
        tWaypointRecord w;
        // An unreadable point is skipped and previous stays put, so with point 2 missing the next
        // segment runs from point 1 to point 3.
        if (!RoutePointWaypoint(store, route, i, slot, w)) continue;
        int32_t distance = 0;
        bool atStart = false;
        SegmentNearestDistance(previous, w.position, p, distance, atStart);
        // A tie goes to the later leg. Close to point 2, the segments ending at 2 and 3 can be
        // equally near; choosing 3 avoids steering back to a point already reached.
        if (!have || distance <= bestDistance) {
            have = true;
            best = i;
            bestDistance = distance;
            bestAtStart = atStart;
        }
        previous = w.position;
    }
    // When the closest spot is the very start of the first segment, the route has not been entered
    // yet, so point 0 itself becomes the target.
    if (best == 1 && bestAtStart) return 0;
    return best;
}

void tRouteLegSequencer::StartRoute(int16_t route, int16_t leg, bool chooseNearest, const tLatLon& from,
                                    bool firstLegFromPosition)
{
    tMutexGuard guard(CoreMutex());
    if (chooseNearest) {
        leg = NearestLeg(route, from);
        // Only when point 0 is the target does the chosen leg start from the current position;
        // otherwise it starts from the point before.
        firstLegFromPosition = leg == 0;
    }
    // StartLeg reads this flag later. Setting it ahead of Reset works because Reset does not touch
    // it.
    mState.firstLegFromPosition = firstLegFromPosition ? 1 : 0;
    Reset();
    tDataStorageClient store;
    const int16_t count = RoutePointCount(store, route);
    int16_t slot = -1;
    tWaypointRecord last;
    if (count > 0 && RoutePointWaypoint(store, route, static_cast<int16_t>(count - 1), slot, last)) {
        mState.routeEnd = MercatorToLatLon(last.position);
        mState.routeEndName = last.name;
        mState.routeEndValue = last.symbol;
    }
    // Must be set before StartLeg, which takes its start from here when the leg begins at a
    // position and reads the route number from the state.
    mState.legStart = from;
    mState.route = route;
    (void)StartLeg(leg, false, true);
    // A route adds just its end to the recent finds; StartLeg asks for its own targets not to be
    // added.
    AddToRecentFinds(mState.routeEnd, mState.routeEndName);
    SetComputation(true);
}

bool tRouteLegSequencer::AdvanceOnArrival()
{
    tMutexGuard guard(CoreMutex());
    // The flag is cleared so that the new leg starts at the point just reached. On the last point,
    // say leg 2 of 3 points, leg 3 fails and the state is reloaded with leg 2.
    if (mState.active != 0 && mState.onRoute != 0 && StartLeg(static_cast<int16_t>(mState.leg + 1), true, false)) {
        return true;
    }
    SetComputation(false);
    return false;
}

void tRouteLegSequencer::WaypointRenamed(int16_t slot, const tString& name)
{
    tMutexGuard guard(CoreMutex());
    if (mState.active == 0) return;
    if (mState.targetWaypoint == slot && (mState.onRoute != 0 || mState.toWaypoint != 0)) mState.targetName = name;
    SaveState();
}

void tRouteLegSequencer::WaypointMoved(int16_t slot)
{
    tMutexGuard guard(CoreMutex());
    if (mState.active == 0) return;
    if (mState.onRoute != 0) {
        tDataStorageClient store;
        int16_t target = -1;
        int16_t previous = -1;
        (void)store.GetRoutePoint(mState.route, mState.leg, target);
        // With a leg that starts from a position, the previous point plays no part in it, so
        // moving that point need not restart anything. previous then stays -1 and matches no slot.
        if (mState.firstLegFromPosition == 0) {
            (void)store.GetRoutePoint(mState.route, static_cast<int16_t>(mState.leg - 1), previous);
        }
        // For leg 3, a move of point 3 or point 2 changes the line being followed, so the leg is
        // restarted. Other points can only alter the distance still to come.
        if (slot == target || (previous >= 0 && slot == previous)) (void)StartLeg(mState.leg, false, true);
        else ComputeRemainingDistance();
        return;
    }
    if (mState.toWaypoint != 0 && mState.targetKind == kTargetStoredWaypoint && mState.targetWaypoint == slot) {
        (void)GoToWaypoint(slot, mState.legStart, mState.manOverboard != 0);
    }
}

bool tRouteLegSequencer::WaypointDeleted(int16_t slot)
{
    tMutexGuard guard(CoreMutex());
    if (mState.active == 0) return false;
    if (mState.onRoute == 0) {
        if (mState.toWaypoint != 0 && mState.targetKind == kTargetStoredWaypoint && mState.targetWaypoint == slot) {
            Stop();
            return true;
        }
        return false;
    }
    tDataStorageClient store;
    const int16_t route = mState.route;
    bool ended = false;
    // The count is read again on each pass because removing a point shortens the route, and the
    // same waypoint may occur in it more than once.
    for (int16_t k = 0; k < RoutePointCount(store, route);) {
        int16_t point = -1;
        if (store.GetRoutePoint(route, k, point) == kStoreOk && point == slot &&
            store.RemoveRoutePoint(route, k) == kStoreOk) {
            ended = RoutePointRemoved(route, k) || ended;
            if (mState.active == 0) break;
            continue;  // the index is looked at again: the next point moved into it
        }
        ++k;
    }
    (void)ended;
    return false;
}

void tRouteLegSequencer::RoutePointInserted(int16_t route, int16_t index)
{
    tMutexGuard guard(CoreMutex());
    if (mState.active == 0 || mState.onRoute == 0 || mState.route != route) return;
    // An insertion at or before the target pushes it up one place. With leg 2 and a new point at
    // index 1, the same waypoint is now point 3, so the leg number follows it.
    if (index <= mState.leg) (void)StartLeg(static_cast<int16_t>(mState.leg + 1), false, true);
    else ComputeRemainingDistance();
    SaveState();
}

// Call this after the point has left the store, since it looks at the route as it is now. Returns
// true only when the removal ended navigation.
bool tRouteLegSequencer::RoutePointRemoved(int16_t route, int16_t index)
{
    tMutexGuard guard(CoreMutex());
    if (mState.active == 0 || mState.onRoute == 0 || mState.route != route) return false;
    bool ended = false;
    // The target moved down one place: leg 3 becomes leg 2 and still names the same waypoint.
    if (index < mState.leg) {
        (void)StartLeg(static_cast<int16_t>(mState.leg - 1), false, true);
    } else if (index == mState.leg) {
        tDataStorageClient store;
        int16_t slot = -1;
        // The target itself was removed. The same index now names the point that followed it, or
        // nothing if the target was last, which ends navigation.
        if (store.GetRoutePoint(route, mState.leg, slot) != kStoreOk) {
            Stop();
            ended = true;
        } else {
            (void)StartLeg(mState.leg, true, true);
        }
    }
    SaveState();
    return ended;
}

void tRouteLegSequencer::RouteReversed(int16_t route)
{
    tMutexGuard guard(CoreMutex());
    if (mState.active == 0 || mState.onRoute == 0 || mState.route != route) return;
    tDataStorageClient store;
    const int16_t count = RoutePointCount(store, route);
    // Expects the store to give the points in reversed order already. With 5 points and leg 3, a
    // leg from a position keeps its target, now at 5 - 3 - 1 = 1. Otherwise the leg is turned
    // round: 5 - 3 = 2 is the point it started from.
    if (mState.firstLegFromPosition != 0) (void)StartLeg(static_cast<int16_t>(count - mState.leg - 1), false, true);
    else (void)StartLeg(static_cast<int16_t>(count - mState.leg), true, true);
}

bool tRouteLegSequencer::RouteDeleted(int16_t route)
{
    tMutexGuard guard(CoreMutex());
    if (mState.active == 0 || mState.onRoute == 0 || mState.route != route) return false;
    Stop();
    return true;
}

bool tRouteLegSequencer::StopRoute()
{
    tMutexGuard guard(CoreMutex());
    bool ended = false;
    if (mState.active != 0 && mState.onRoute != 0) {
        Stop();
        ended = true;
    }
    SaveState();
    return ended;
}

// Ends routes and targets marked toWaypoint. A plain position target has neither flag and is left
// running.
bool tRouteLegSequencer::StopGoTo()
{
    tMutexGuard guard(CoreMutex());
    bool ended = false;
    if (mState.active != 0 && (mState.onRoute != 0 || mState.toWaypoint != 0)) {
        Stop();
        ended = true;
    }
    SaveState();
    return ended;
}

// Adds up the route from the current target to its end. The distance to the target itself is not
// included. With leg 1 of 4 points that is 1 to 2 plus 2 to 3. The caller holds the mutex.
void tRouteLegSequencer::ComputeRemainingDistance()
{
    mRemainingDistance = 0.0;
    if (mState.active == 0 || mState.onRoute == 0) return;
    tDataStorageClient store;
    const int16_t count = RoutePointCount(store, mState.route);
    tLatLon previous;
    bool have = false;
    for (int16_t i = mState.leg; i < count; ++i) {
        int16_t slot = -1;
        tWaypointRecord w;
        if (!RoutePointWaypoint(store, mState.route, i, slot, w)) {
            // A gap breaks the chain: if point 2 is unreadable, neither 1 to 2 nor 2 to 3 is
            // counted.
            have = false;
            continue;
        }
        const tLatLon p = MercatorToLatLon(w.position);
        if (have) mRemainingDistance += PointDistance(previous, p);
        previous = p;
        have = true;
    }
}

int16_t tRouteLegSequencer::GetLeg()
{
    tMutexGuard guard(CoreMutex());
    return mState.active != 0 && mState.onRoute != 0 ? mState.leg : static_cast<int16_t>(-1);
}

// Gives the index of the point the current leg starts from, or -1 when it starts from a position
// or no route is active.
int16_t tRouteLegSequencer::GetLegBeforeTarget()
{
    tMutexGuard guard(CoreMutex());
    if (mState.active != 0 && mState.onRoute != 0 && mState.firstLegFromPosition == 0) {
        return static_cast<int16_t>(mState.leg - 1);
    }
    return -1;
}

int16_t tRouteLegSequencer::GetRoute()
{
    tMutexGuard guard(CoreMutex());
    return mState.onRoute != 0 ? mState.route : static_cast<int16_t>(-1);
}

tLatLon tRouteLegSequencer::GetLegStart()
{
    tMutexGuard guard(CoreMutex());
    return mState.legStart;
}

tLatLon tRouteLegSequencer::GetTarget()
{
    tMutexGuard guard(CoreMutex());
    return mState.target;
}

tLatLon tRouteLegSequencer::GetRouteEnd()
{
    tMutexGuard guard(CoreMutex());
    return mState.routeEnd;
}

void tRouteLegSequencer::GetTargetName(tString& out)
{
    tMutexGuard guard(CoreMutex());
    out = mState.active != 0 ? mState.targetName : tString();
}

void tRouteLegSequencer::GetRouteEndName(tString& out)
{
    tMutexGuard guard(CoreMutex());
    out = mState.active != 0 ? mState.routeEndName : tString();
}

bool tRouteLegSequencer::IsActive()
{
    tMutexGuard guard(CoreMutex());
    return mState.active != 0;
}

bool tRouteLegSequencer::IsManOverboard()
{
    tMutexGuard guard(CoreMutex());
    // The flag alone is not enough, since it can be left over from an earlier go-to of another
    // kind.
    return mState.active != 0 && mState.toWaypoint != 0 && mState.targetKind == kTargetStoredWaypoint &&
           mState.manOverboard != 0;
}

double tRouteLegSequencer::RemainingDistance()
{
    tMutexGuard guard(CoreMutex());
    return mRemainingDistance;
}

tNavigationState tRouteLegSequencer::State()
{
    tMutexGuard guard(CoreMutex());
    return mState;
}

// Replaces the state in memory only: the client is not told, nothing is stored, and the distance
// stays 0 until something recomputes it.
void tRouteLegSequencer::SetStateForTest(const tNavigationState& state)
{
    tMutexGuard guard(CoreMutex());
    mState = state;
    mRemainingDistance = 0.0;
}
