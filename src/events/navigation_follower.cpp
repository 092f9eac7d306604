/*
 * Turns each incoming navigation record into position, trip figures, arrival times and alarms, and
 * carries out the requests that start, change or stop navigation. A record is first corrected and
 * compared with the current one, then becomes the current one, and only after that drives times,
 * alarms and leg changes. Targets and routes are held by the leg sequencer; this class adds the
 * arrival, passing and anchor flags around it. Both use the core mutex, which is taken again in
 * nested calls. A new go-to clears the old flags first, then sets up the sequencer, then announces
 * the change after its own lock scope has ended.
 */
#include "position/navigation/navigation_follower.h"

#include <cmath>

#include "events/event_generator.h"
#include "faces/event_generator_client.h"
#include "events/gps_data_recorder.h"
#include "events/search_front_end.h"
#include "events/trail_recorder.h"
#include "foundation/group_manager_requests.h"
#include "kernel/sync.h"
#include "platform/host_clock.h"
#include "position/gps/gps_client.h"
#include "position/navigation/nav_geometry.h"
#include "position/navigation/navigation_server.h"
#include "search/search_records.h"
#include "position/gps/last_position.h"
#include "ui/framework/language_text.h"
#include "ui/services/alarms_service.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tLanguageText kCursorName{{"Cursor"}};
constexpr tLanguageText kAnchorName{{"Anchor"}};
// AddToTemporaryRoute finds leftovers by this exact name and deletes them, so any stored route
// with this name is replaced.
const char kTemporaryRouteName[] = "Temporary Route";
// The first-fix page opens only while the UTC year is past this one.
constexpr int32_t kFirstFixPageLastYear = 2001;

// A time span as hours, minutes and seconds (hours may pass 23).
tDateTime Span(int32_t seconds)
{
    tDateTime t;
    // Gives the date fields a defined value before the time fields are overwritten. For example,
    // 90000 seconds become 25 hours, 0 minutes and 0 seconds.
    t.FromSeconds(0);
    t.hour = static_cast<int16_t>(seconds / 3600);
    t.minute = static_cast<int16_t>(seconds / 60 % 60);
    t.second = static_cast<int16_t>(seconds % 60);
    return t;
}

// Goes through a plain count of seconds, so an arrival past midnight carries into the next date.
tDateTime After(const tDateTime& base, int64_t seconds)
{
    tDateTime t;
    t.FromSeconds(base.ToSeconds() + seconds);
    return t;
}

bool HasFix(const tNavigationRecord& r)
{
    return r.valid != 0;
}

// Separates receiver fixes from demo ones. HasFix accepts both, which matters wherever a switch
// between the two must be noticed.
bool RealFix(const tNavigationRecord& r)
{
    return r.valid != 0 && r.simulated == 0;
}

// Decides whether a record is worth a broadcast. Fields not listed here, such as cross track or
// time to go, do not trigger one by themselves. Distance and bearing count only while navigation
// is active.
bool Changed(const tNavigationRecord& a, const tNavigationRecord& b)
{
    if (a.altitude != b.altitude || a.position.Differs(b.position) || a.speed != b.speed || a.heading != b.heading ||
        a.fresh != b.fresh || a.courseTrust != b.courseTrust || a.differential != b.differential ||
        a.navigationActive != b.navigationActive || a.trackBearing != b.trackBearing) {
        return true;
    }
    return a.navigationActive != 0 && (a.distance != b.distance || a.bearing != b.bearing);
}

}  // namespace

tNavigationFollower& tNavigationFollower::The()
{
    static tNavigationFollower follower;
    return follower;
}

// Connects the alarm and popup calls to the real services. The follower's alarms go through these
// hooks, so replacing them redirects the effects without touching the logic.
tNavigationFollower::tHooks tNavigationFollower::DefaultHooks()
{
    tHooks hooks;
    hooks.raiseAlarm = [](int32_t row) { RaiseAlarmNoText(row); };
    hooks.raiseAlarmText = [](int32_t row, const tString& text) { RaiseAlarm(row, text); };
    hooks.clearAlarm = [](int32_t row) { tAlarmsClient().ClearAlarm(static_cast<uint32_t>(row)); };
    hooks.openPopup = [](int32_t group, int32_t id) {
        tGroupManagerClient().OpenPopup(tPopupId{group, id});
    };
    return hooks;
}

void tNavigationFollower::SetHooks(const tHooks& hooks)
{
    tMutexGuard guard(CoreMutex());
    mHooks = hooks;
}

void tNavigationFollower::NavigationChanged()
{
    tSearchFrontEnd::The().NavigationChanged();
}

// ---- navigation update ----------------------------------------------------------------------------

void tNavigationFollower::OnNavigationUpdate(int16_t /*eventId*/, const tNavigationRecord& message)
{
    // A copy, because validity and differential state are adjusted below. The untouched message is
    // needed again near the end, where the record as received decides the first-fix follow-up.
    tNavigationRecord update = message;
    bool changed = false;
    double moved = 0.0;
    {
        tMutexGuard guard(CoreMutex());
        if (update.fixQuality == 0) update.differential = 0;
        if (update.fresh != 0) {
            if (notRespondingPending != 0) mHooks.clearAlarm(kRowGpsNotResponding);
            notRespondingPending = 0;
            // Each fresh record refills the countdown and withdraws a pending not-responding
            // alarm.
            notRespondingCountdown = 10;
        }
        if (differentialOnly != 0) {
            // With this setting on, a fix counts only if it is also differential and has a trusted
            // course; anything else is treated as no fix.
            update.valid = update.differential != 0 && update.valid != 0 && update.courseTrust != 0 ? 1 : 0;
        }
        // Done before the holding and loss filtering below, so compare remembers the values as
        // they are here and not the smoothed ones.
        if (Changed(update, compare)) {
            compare = update;
            changed = true;
        }
        // Simulated records are kept out of the stored last position, so a demo does not replace
        // where the unit really was.
        if (update.simulated == 0) {
            lastPosition = update.position;
            lastAltitude = update.altitude;
            lastCourse = update.heading;
            StoreLastPosition(tLastPosition{update.position, update.altitude, update.heading});
        }
        bool skipToRecord = false;
        bool skipToDistance = false;
        if (HasFix(update)) {
            const int32_t mode = receiverParams[0];
            if (mode == 0) lostCountdown = 5;
            else if (mode == 2) lostCountdown = static_cast<int16_t>(3 * (static_cast<uint16_t>(receiverParams[1]) / 1000) + 4);
            else lostCountdown = 10;
        } else if (RealFix(current)) {
            update.valid = 1;  // held until the GPS time countdown runs out
            // A held position is labelled by the fix it was taken in, never
            // by the time of the step that failed to bring a new one.
            if (update.fixUtcSeconds < 0) {
                update.fixUtcSeconds = current.fixUtcSeconds;
                update.fixUndated = current.fixUndated;
            }
        } else {
            // No fix now and no real one before it: there is nothing to hold, so alarms and trip
            // figures are skipped and the record is just taken over.
            skipToRecord = true;
        }
        if (!skipToRecord) {
            if (update.simulated != 0) {
                // current still holds the previous record, so this fires once, on the step from a
                // real fix to a simulated one.
                if (RealFix(current)) {
                    mHooks.raiseAlarm(kRowPositionLost);
                    demoCountdown = tEventGenerator::The().DemoMode() ? 200 : 60000;
                }
                skipToDistance = true;
            }
            if (!skipToDistance) {
                if (firstFixPopupShown == 0 && update.courseTrust != 0 && utc.year > kFirstFixPageLastYear) {
                    const bool saved = tGpsClient().HasSavedTime();
                    // Set whether or not the page opens, so the saved-time question is asked at
                    // one record and not repeated while the flag stands.
                    firstFixPopupShown = 1;
                    if (!saved) {
                        firstFixPageAsked = 1;
                        mHooks.openPopup(1, 2013);
                    }
                }
                if (RealFix(current)) {
                    if (current.differential != 0 && update.differential == 0) {
                        // The first record without correction after an acquisition is passed off
                        // as still corrected. Because it then becomes current, a second one in a
                        // row arrives here with the count at 2 and raises the alarm; a single
                        // dropout stays quiet.
                        if (differentialLossCount == 1) {
                            differentialLossCount = 2;
                            update.differential = 1;
                            update.fixQuality = current.fixQuality;
                        } else if (differentialLossCount == 2) {
                            differentialLossCount = 0;
                            // The kind of correction lost is read from the previous record, which
                            // is why the quality was copied along with the flag when the loss was
                            // first held back.
                            if (current.fixQuality == 1) {
                                if (waasAlarms != 0) mHooks.raiseAlarm(kRowWaasLost);
                            } else if (current.fixQuality == 2) {
                                mHooks.raiseAlarm(kRowDgpsLost);
                            }
                        }
                    } else if (current.differential == 0 && update.differential != 0) {
                        differentialLossCount = 1;
                        if (update.fixQuality == 1) {
                            if (waasAlarms != 0) mHooks.raiseAlarm(kRowWaasAcquired);
                        } else {
                            mHooks.raiseAlarm(kRowDgpsAcquired);
                        }
                    }
                } else {
                    // The previous record was not a real fix and this one is, so position has just
                    // been acquired. One acquisition alarm is raised, for the correction if there
                    // is one and otherwise for the position.
                    magnetic.FollowClock(utc.ToSeconds());
                    if (update.differential != 0) {
                        if (update.fixQuality == 1) mHooks.raiseAlarm(kRowWaasAcquired);
                        else mHooks.raiseAlarm(kRowDgpsAcquired);
                        differentialLossCount = 1;
                    } else {
                        mHooks.raiseAlarm(kRowPositionAcquired);
                    }
                }
            }
            // Movement is measured only between two fixes of the same kind. A jump from a demo
            // position to a real one would otherwise be added to the trip as distance travelled.
            if (update.simulated == current.simulated && HasFix(current)) {
                moved = MercatorDeltaNm(current.position, update.position);
            }
            if (tripSettings.on && update.speed >= tripSettings.minimumSpeed) {
                const int32_t n = tripData.samples;
                // A running mean over records, not over time. With 4 samples averaging 10 and a
                // new speed of 15 it becomes (40 + 15) / 5 = 11. Records below the minimum speed
                // add neither samples nor distance.
                tripData.averageSpeed = (n * tripData.averageSpeed + update.speed) / (n + 1);
                tripData.samples = n + 1;
                tripData.tripDistance += moved;
                tripData.odometer += moved;
                if (update.speed > tripData.maximumSpeed) tripData.maximumSpeed = update.speed;
                StoreSettingsItem42(tripData);
            }
        }
        const tPageKeySettings pageKeys = LoadPageKeySettings();
        updateTick = static_cast<uint32_t>(HostMonotonicMs());
        // From here on current is the new record. The comparisons for lost, acquired and moved all
        // had to come before this line.
        current = update;
        TrailStep(moved > 0.0);
        (void)magnetic.SetPosition(current.position);

        // A record may still describe the leg that was active before a change. Only when both its
        // ends match the sequencer's are its figures taken as belonging to the present leg.
        if (sequencer.IsActive() && update.legStart.Equals(sequencer.GetLegStart()) &&
            update.target.Equals(sequencer.GetTarget())) {
            if (stopped == 0) navValid = 1;
        }
        if (sequencer.IsActive() && update.legStart.Equals(sequencer.GetLegStart()) &&
            update.target.Equals(sequencer.GetTarget()) && !pageKeys.SkipsNavigationTimes()) {
            // A negative time to go becomes the maximum, the same value that caps very long ones.
            const int32_t t = update.timeToGo < 0 ? kMaxTimeToGo : std::min(update.timeToGo, kMaxTimeToGo);
            legEte = Span(t);
            legEtaLocal = After(local, t);
            legEtaUtc = After(utc, t);
            // The sequencer's figure starts at the current target, so the distance to that target
            // is added to cover the whole route.
            routeDistance = sequencer.RemainingDistance() + update.distance;
            routeDistancePublished.store(routeDistance, std::memory_order_release);
            const int64_t routeTime =
                update.vmg > 0.0 ? std::llround(routeDistance / update.vmg * 3600.0) : int64_t{kMaxTimeToGo};
            // The limit is applied in 64 bits before the cast, since a tiny vmg can give more
            // seconds than 32 bits hold.
            routeEte = Span(static_cast<int32_t>(std::min<int64_t>(routeTime, kMaxTimeToGo)));
            routeEtaLocal = After(local, routeTime);
            routeEtaUtc = After(utc, routeTime);
            // During man overboard no alarms are evaluated and, since legs advance from there,
            // none advances either.
            if (manOverboard == 0 && HasFix(update)) {
                ApplyNavigationAlarms(update);
                StoreLatches();
            }
        }
        // Once the record has been acted on (the first-fix page asked for
        // above): where the page stands, for a wait on it. Every record the
        // receiver sends from its first fix on counts, void ones included.
        if (message.simulated == 0 && message.fresh != 0 && (RealFix(message) || receiverRecordsTaken > 0)) {
            firstFixFollowUp.store(FirstFixFollowUpAfter(), std::memory_order_release);
            ++receiverRecordsTaken;
        }
    }
    // Runs after the lock scope has closed and does not depend on the trip settings, unlike the
    // totals above. Simulated movement is left out.
    if (moved > 0.0 && update.simulated == 0) tEventGenerator::The().AddTripDistance(moved);
    {
        tGpsRecorderFix fix;
        {
            tMutexGuard guard(CoreMutex());
            // The fix is copied under the lock so its fields belong together, and handed over
            // after the lock is released.
            fix = tGpsRecorderFix{current.valid != 0, current.position, utc, current.heading, current.speed,
                                  current.altitude};
        }
        tGpsDataRecorder::The().Update(fix);
    }
    // Comes last, so listeners that ask for data on this event already find the new record in
    // place.
    if (changed) tEventGenerator::The().BroadcastEvent(kEventNavigationUpdate);
}

void tNavigationFollower::TrailStep(bool moved)
{
    tMutexGuard guard(CoreMutex());
    tTrailRecorder::The().Step(moved, tTrailFix{current.valid != 0, current.position, current.heading});
}

// Evaluates one record for the current leg. Each alarm has a latch, set when it is raised, so
// staying beyond a limit does not raise it again. The caller holds the mutex and stores the
// latches afterwards.
void tNavigationFollower::ApplyNavigationAlarms(const tNavigationRecord& update)
{
    const bool demo = tEventGenerator::The().DemoMode();
    auto raise = [&](int32_t row) {
        // Demo mode silences arrival, off course and destination passed, but not the anchor alarm.
        // The latches are set all the same.
        if (!demo || (row != kRowArrival && row != kRowOffCourse && row != kRowDestinationPassed)) mHooks.raiseAlarm(row);
    };
    const double distance = update.distance;
    if (alarmSettings.anchorOn) {
        if (!latches.anchor && distance >= alarmSettings.anchorDistance) {
            latches.anchor = true;
            // Raising and clearing use different limits so that drifting around the edge does not
            // make the alarm flicker. At a distance of 100 it is raised from 100 up and cleared at
            // 90 or less.
            raise(kRowAnchor);
        } else if (latches.anchor && distance <= 0.9 * alarmSettings.anchorDistance) {
            mHooks.clearAlarm(kRowAnchor);
            latches.anchor = false;
        }
        // While the anchor alarm is on, the vessel is meant to stay put, so course, arrival and
        // passing are not looked at and no leg advances.
        return;
    }
    // Cross track is signed by side, and the limit applies equally to both.
    const double offCourse = std::fabs(update.crossTrack);
    if (!latches.offCourse && offCourse >= alarmSettings.offCourseDistance && alarmSettings.offCourseOn) {
        latches.offCourse = true;
        raise(kRowOffCourse);
    } else if (latches.offCourse && offCourse <= 0.9 * alarmSettings.offCourseDistance) {
        mHooks.clearAlarm(kRowOffCourse);
        latches.offCourse = false;
    }
    if (distance <= alarmSettings.arrivalDistance) {
        arrived = 1;
        if (!latches.arrival && alarmSettings.arrivalOn) {
            latches.arrival = true;
            // Latching passed as well keeps the same target from alarming a second time once it is
            // behind.
            latches.passed = true;
            raise(kRowArrival);
        }
        if (demo && sequencer.GetLeg() == 13) {
            const int16_t route = sequencer.GetRoute();
            tDataStorageClient store;
            uint8_t direction = 0;
            (void)store.GetRouteDirection(route, direction);
            (void)store.SetRouteDirection(route, direction != 0 ? 0 : 1);
            // The stored direction is flipped before this call, because the sequencer works out
            // the new leg from the order the store then returns.
            sequencer.RouteReversed(route);
        }
        if (sequencer.AdvanceOnArrival()) {
            arrived = passed = passedSuppressed = 0;
            // The next leg has its own target, so the latches are opened for it. If there is no
            // next leg they stay set and the arrival is not announced again.
            latches.arrival = latches.passed = false;
        }
    } else if (update.alongTrack < 0.0) {
        // Set by StartNavigation for a route that may begin with its target already behind.
        // Passing is then ignored until the target has once been ahead, which the last branch
        // below detects.
        if (passedSuppressed != 0) return;
        passed = 1;
        if (!latches.passed && alarmSettings.passedOn) {
            latches.passed = true;
            raise(kRowDestinationPassed);
        }
        if (sequencer.AdvanceOnPassing()) {
            arrived = passed = 0;
            latches.arrival = latches.passed = false;
        }
    } else {
        passedSuppressed = 0;
    }
}

void tNavigationFollower::StoreLatches()
{
    StoreSettingsItem76(latches);
}

// ---- go-to operations -----------------------------------------------------------------------------

void tNavigationFollower::CancelAnchorAlarm()
{
    // Marks navigation as ended as well as switching the anchor alarm off. With stopped set,
    // incoming records can no longer make navValid true. The settings are written only if the
    // alarm was on.
    tMutexGuard guard(CoreMutex());
    navValid = 0;
    manOverboard = 0;
    stopped = 1;
    if (alarmSettings.anchorOn) {
        alarmSettings.anchorOn = false;
        const tNavigationAlarmSettings settings = alarmSettings;
        StoreNavigationItem24(settings);
    }
}

// Puts all flags back to their starting values before a new target. Passing true sets every latch,
// which holds the alarms quiet from the start.
void tNavigationFollower::ClearForGoTo(bool latchesSet)
{
    CancelAnchorAlarm();
    tMutexGuard guard(CoreMutex());
    arrived = passed = passedSuppressed = 0;
    latches = tNavigationAlarmLatches{latchesSet, latchesSet, latchesSet, latchesSet};
    StoreLatches();
    // Must follow CancelAnchorAlarm, which sets this flag; left at 1 it would keep the new
    // navigation from becoming valid.
    stopped = 0;
}

void tNavigationFollower::GoToWaypoint(int16_t slot)
{
    {
        tMutexGuard guard(CoreMutex());
        ClearForGoTo(false);
        (void)sequencer.GoToWaypoint(slot, current.position, false);
    }
    NavigationChanged();
}

void tNavigationFollower::ManOverboard(int16_t slot)
{
    {
        tMutexGuard guard(CoreMutex());
        ClearForGoTo(true);
        // Set after ClearForGoTo, because the cancel inside it resets this flag to 0.
        manOverboard = 1;
        (void)sequencer.GoToWaypoint(slot, current.position, true);
    }
    NavigationChanged();
}

void tNavigationFollower::GoToCursor(const tLatLon& position)
{
    {
        tMutexGuard guard(CoreMutex());
        ClearForGoTo(false);
        sequencer.GoToPosition(current.position, position, LanguageText(&kCursorName, LoadLanguage()),
                               kCursorTargetSymbol, false);
    }
    NavigationChanged();
}

void tNavigationFollower::GoToPosition(const tLatLon& target, const tString& name)
{
    {
        tMutexGuard guard(CoreMutex());
        ClearForGoTo(false);
        sequencer.GoToPosition(current.position, target, name, kCursorTargetSymbol, false);
    }
    NavigationChanged();
}

void tNavigationFollower::AnchorHere()
{
    {
        tMutexGuard guard(CoreMutex());
        CancelAnchorAlarm();
        arrived = passed = passedSuppressed = 0;
        // Leaves only the anchor latch open, so drifting can raise its alarm while course, arrival
        // and passing stay quiet. This differs from ClearForGoTo, which sets all four alike.
        latches = tNavigationAlarmLatches{false, true, true, true};
        StoreLatches();
        stopped = 0;
        // Start and target are the same point, and keepPosition makes the sequencer release the
        // leg hold.
        sequencer.GoToPosition(current.position, current.position, LanguageText(&kAnchorName, LoadLanguage()),
                               kAnchorTargetSymbol, true);
    }
    NavigationChanged();
}

void tNavigationFollower::GoToPlace(const tSearchResult& place)
{
    const tString name = OneLineName(place.texts[0]);
    {
        tMutexGuard guard(CoreMutex());
        ClearForGoTo(false);
        // The point is built with y first and then x; the order matters because both are plain
        // numbers.
        const tLatLon to = MercatorToLatLon(tMercatorPoint{place.positionY, place.positionX});
        sequencer.GoToPlace(kTargetPlace, to, current.position, name, kPlaceTargetSymbol);
    }
    NavigationChanged();
}

void tNavigationFollower::StartNavigation(uint16_t route, uint16_t leg, uint8_t chooseNearest,
                                          uint8_t firstLegFromPosition, uint8_t suppressPassed)
{
    {
        tMutexGuard guard(CoreMutex());
        ClearForGoTo(false);
        // Has to come after ClearForGoTo, which zeroes it, and before a record can be evaluated;
        // the lock held here ensures the latter.
        passedSuppressed = suppressPassed;
        sequencer.StartRoute(static_cast<int16_t>(route), static_cast<int16_t>(leg), chooseNearest != 0,
                             current.position, firstLegFromPosition != 0);
    }
    NavigationChanged();
}

void tNavigationFollower::RoutePointInserted(int16_t route, int16_t index)
{
    sequencer.RoutePointInserted(route, index);
    NavigationChanged();
}

void tNavigationFollower::RoutePointRemoved(int16_t route, int16_t index)
{
    // The sequencer returns true only if the removal ended navigation. In the other cases it goes
    // on with an adjusted leg, and the flags here must stay.
    if (sequencer.RoutePointRemoved(route, index)) CancelAnchorAlarm();
    NavigationChanged();
}

void tNavigationFollower::RouteReversed(int16_t route)
{
    sequencer.RouteReversed(route);
}

void tNavigationFollower::RouteDeleted(int16_t route)
{
    if (sequencer.RouteDeleted(route)) CancelAnchorAlarm();
    NavigationChanged();
}

void tNavigationFollower::StopRoute()
{
    if (sequencer.StopRoute()) CancelAnchorAlarm();
    NavigationChanged();
}

void tNavigationFollower::StopNavigation()
{
    if (sequencer.StopGoTo()) CancelAnchorAlarm();
    NavigationChanged();
}

// Stops whatever is active without conditions, whereas StopNavigation leaves a plain position
// target running.
void tNavigationFollower::CancelNavigation()
{
    sequencer.Stop();
    CancelAnchorAlarm();
    NavigationChanged();
}

void tNavigationFollower::WaypointDeleted(int16_t slot)
{
    if (sequencer.WaypointDeleted(slot)) CancelAnchorAlarm();
    NavigationChanged();
}

void tNavigationFollower::WaypointMoved(int16_t slot)
{
    sequencer.WaypointMoved(slot);
}

void tNavigationFollower::WaypointRenamed(int16_t slot, const tString& name)
{
    sequencer.WaypointRenamed(slot, name);
}

// Appends a waypoint to the active route or inserts it before the target. Without an active route,
// it builds a temporary one from the present target and the waypoint. Note the result: true means
// a store operation failed, false means success.
bool tNavigationFollower::AddToTemporaryRoute(int16_t waypoint, bool insertAtLeg)
{
    tNavigationState state;
    // Reads the saved record rather than the live state, so it depends on the sequencer saving
    // after each change.
    LoadNavigationState(state);
    tDataStorageClient store;
    int16_t route = -1;
    bool made = false;
    if (state.active != 0 && state.onRoute != 0) {
        route = state.route;
    } else {
        const tString temporary(kTemporaryRouteName);
        int16_t count = 0;
        (void)store.GetRouteCount(count);
        // Walks from the last entry to the first, because deleting one can shift those after it.
        // Positions still to be visited are not affected.
        for (int16_t n = static_cast<int16_t>(count - 1); n >= 0; --n) {
            int16_t slot = -1;
            tString name;
            if (store.GetRouteIndexAt(n, slot) != kStoreOk || store.GetRouteName(slot, name) != kStoreOk) continue;
            if (name.Equals(temporary)) {
                // Navigation on the old route is ended before the route is removed from the store.
                RouteDeleted(slot);
                (void)store.DeleteRoute(slot);
            }
        }
        if (store.NewRoute(route) != kStoreOk) return true;
        (void)store.SetRouteName(route, temporary);
        made = true;
        int16_t first = -1;
        if (state.active != 0 && state.toWaypoint != 0 &&
            (state.targetKind == kTargetStoredWaypoint || state.targetKind == kTargetPosition)) {
            first = state.targetWaypoint;
        } else {
            tWaypointRecord w;
            // Routes are made of waypoint slots, so a target without one is first saved as a
            // waypoint and can then become point 0.
            w.position = LatLonToMercator(state.target);
            w.altitude = -10000;
            w.name = state.targetName;
            {
                tMutexGuard guard(CoreMutex());
                w.created = static_cast<int32_t>(local.ToSeconds());
            }
            w.symbol = 10000;
            w.kind = state.toWaypoint != 0 ? state.targetKind : 1;
            if (store.AddWaypoint(w, first) != kStoreOk) return true;
        }
        if (store.InsertRoutePoint(route, 0, first) != kStoreOk) return true;
    }
    int16_t count = 0;
    (void)store.GetRoutePointCount(route, count);
    // With leg 2 of 5 points, the new point goes in at 2, ahead of the target, or at 5, the end. A
    // route made just now holds one point, so the waypoint follows at 1.
    const int16_t at = insertAtLeg && !made && state.leg >= 0 ? state.leg : count;
    if (store.InsertRoutePoint(route, at, waypoint) != kStoreOk || store.SaveRoute(route) != kStoreOk) return true;
    if (made) StartNavigation(static_cast<uint16_t>(route), 0, 0, 0, 0);
    else if (!insertAtLeg) RoutePointInserted(route, at);
    else StartNavigation(static_cast<uint16_t>(route), static_cast<uint16_t>(at), 0, 0, 0);
    return false;
}

// ---- queries --------------------------------------------------------------------------------------

void tNavigationFollower::GetTargetName(tString& out)
{
    sequencer.GetTargetName(out);
}

tLatLon tNavigationFollower::GetTargetPosition()
{
    return sequencer.GetTarget();
}

bool tNavigationFollower::IsNavigating()
{
    return sequencer.IsActive();
}

double tNavigationFollower::PublishedRouteDistance()
{
    // Reads without the mutex. The acquire pairs with the release store made when a record updates
    // the route distance.
    return The().routeDistancePublished.load(std::memory_order_acquire);
}

tNavigationFollower::eFirstFixFollowUp tNavigationFollower::FirstFixFollowUpAfter() const
{
    // Once the question has been dealt with, the answer depends only on whether the page was
    // actually requested.
    if (firstFixPopupShown != 0) return firstFixPageAsked != 0 ? eFirstFixFollowUp::kAsked : eFirstFixFollowUp::kSettled;
    // Until then any later record can open the page: a receiver's first
    // fixes are often two-dimensional (or lack the altitude), and a date of
    // 2000 or 2001 (a receiver without the time of its almanac yet) gives
    // way to the real one. Only a saved time keeps it shut for good.
    return tGpsClient().HasSavedTime() ? eFirstFixFollowUp::kSettled : eFirstFixFollowUp::kPending;
}

tNavigationFollower::eFirstFixFollowUp tNavigationFollower::FirstFixFollowUp()
{
    return The().firstFixFollowUp.load(std::memory_order_acquire);
}

// ---- settings -------------------------------------------------------------------------------------

bool tNavigationFollower::ApplyAlarmSettings(const tNavigationAlarmSettings& settings)
{
    bool stop = false;
    {
        tMutexGuard guard(CoreMutex());
        // Switching the anchor alarm off through the settings also ends the navigation that
        // belongs to it. Other changes leave navigation alone.
        stop = alarmSettings.anchorOn && !settings.anchorOn;
        if (stop) {
            sequencer.Stop();
            alarmSettings.anchorOn = false;  // already off: the cancel stores nothing
            CancelAnchorAlarm();
        }
        // Assigned after the cancel, which works on the old settings; the new ones then replace
        // them completely.
        alarmSettings = settings;
    }
    if (stop) NavigationChanged();
    return stop;
}

void tNavigationFollower::SetReceiverParams(const int32_t values[6])
{
    // Each value is atomic by itself, but the six are not written as a unit. A reader on another
    // thread can see a mix of old and new ones.
    for (int32_t i = 0; i < 6; ++i) receiverParams[i].store(values[i], std::memory_order_relaxed);
}

void tNavigationFollower::GetReceiverParams(int32_t values[6])
{
    for (int32_t i = 0; i < 6; ++i) values[i] = receiverParams[i].load(std::memory_order_relaxed);
}

void tNavigationFollower::SetWaasAlarms(bool on)
{
    tMutexGuard guard(CoreMutex());
    waasAlarms = on ? 1 : 0;
}

void tNavigationFollower::SetAlarmClock(const tAlarmClockSettings& settings)
{
    tMutexGuard guard(CoreMutex());
    alarmClock = settings;
}

void tNavigationFollower::SetDownTimer(const tTimerSettings& settings)
{
    tMutexGuard guard(CoreMutex());
    downTimer = settings;
}

void tNavigationFollower::SetUpTimer(const tTimerSettings& settings)
{
    tMutexGuard guard(CoreMutex());
    upTimer = settings;
}

void tNavigationFollower::SetDifferentialOnly(bool on)
{
    tMutexGuard guard(CoreMutex());
    differentialOnly = on ? 1 : 0;
}

void tNavigationFollower::SetTripSettings(const tTripComputerSettings& settings)
{
    tMutexGuard guard(CoreMutex());
    tripSettings = settings;
}

// Sets the latches in memory only and does not store them. A latch passed in as set keeps its
// alarm from being raised until the condition that clears it occurs.
void tNavigationFollower::SetAlarmLatches(const tNavigationAlarmLatches& in)
{
    tMutexGuard guard(CoreMutex());
    latches = in;
}
