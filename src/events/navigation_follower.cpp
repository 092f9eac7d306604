#include "events/navigation_follower.h"

#include "events/event_generator.h"
#include "events/event_settings.h"
#include "events/search_front_end.h"
#include "userdata/settings_records.h"

namespace {

void WriteNavigationState(tMemoryStream& out, const tNavigationState& s)
{
    out.WriteU8(s.anchor).WriteU8(s.goToWaypoint).WriteU8(s.route).WriteI16(s.routeIndex).WriteI16(s.legIndex);
    out.WriteI32(s.goToType).WriteI16(s.goToWaypointIndex).WriteDouble(s.latitude).WriteDouble(s.longitude);
    out.WriteString(s.name);
}

// Ends a running navigation when stop holds for the stored state.
template <class Stop>
void EndNavigationWhen(tNavigationFollower& follower, Stop stop)
{
    if (!tEventGenerator::The().navigating) return;
    tNavigationState state;
    LoadNavigationState(state);
    if (stop(state)) follower.CancelNavigation();
}

// After every change of navigation (outside the follower's mutex): the map
// highlights of the target follow, and pages hear event 38.
void NavigationChanged()
{
    tSearchFrontEnd::The().NavigationChanged();
}

}  // namespace

void LoadNavigationState(tNavigationState& state)
{
    state = tNavigationState{};
    LoadStreamedRecord(
        kNavigationStateGroup, 0,
        [&](tMemoryStream& in) {
            in.ReadU8(state.anchor).ReadU8(state.goToWaypoint).ReadU8(state.route);
            in.ReadI16(state.routeIndex).ReadI16(state.legIndex).ReadI32(state.goToType);
            in.ReadI16(state.goToWaypointIndex).ReadDouble(state.latitude).ReadDouble(state.longitude);
            in.ReadString(state.name);
        },
        [&](tMemoryStream& out) {
            state = tNavigationState{};
            WriteNavigationState(out, state);
        });
}

void StoreNavigationState(const tNavigationState& state)
{
    StoreStreamedRecord(kNavigationStateGroup, 0, [&](tMemoryStream& out) { WriteNavigationState(out, state); });
}

tNavigationFollower& tNavigationFollower::The()
{
    static tNavigationFollower follower;
    return follower;
}

void tNavigationFollower::GoToWaypoint(uint16_t waypoint)
{
    SteerToWaypoint(waypoint, 0);
    NavigationChanged();
}

void tNavigationFollower::SteerToWaypoint(uint16_t waypoint, uint8_t overboard)
{
    tMutexGuard guard(mutex);
    manOverboard = overboard;
    targetObject = tCountedHandle();
    target = kGoToWaypoint;
    targetWaypoint = waypoint;
}

void tNavigationFollower::GoToPosition(const tLatLon& where, const tString& name)
{
    {
        tMutexGuard guard(mutex);
        manOverboard = 0;
        targetObject = tCountedHandle();
        target = kGoToPosition;
        targetWaypoint = 0xFFFF;
        targetPosition = where;
        targetName = name;
    }
    NavigationChanged();
}

void tNavigationFollower::GoToMapObject(const tCountedHandle& object)
{
    {
        tMutexGuard guard(mutex);
        manOverboard = 0;
        target = kGoToMapObject;
        targetWaypoint = 0xFFFF;
        targetObject = object;
    }
    NavigationChanged();
}

void tNavigationFollower::GoToManOverboard(uint16_t waypoint)
{
    SteerToWaypoint(waypoint, 1);
    NavigationChanged();
}

void tNavigationFollower::CancelNavigation()
{
    tEventGenerator::The().navigating = false;
    StoreNavigationState(tNavigationState{});
    NavigationChanged();
}

void tNavigationFollower::GoToCursor()
{
    tNavigationState state;
    const tLatLon where = MercatorToLatLon(tEventGenerator::The().cursor);
    state.goToType = 2;
    state.latitude = where.latitude;
    state.longitude = where.longitude;
    StoreNavigationState(state);
    tEventGenerator::The().navigating = true;
    GoToPosition(where, tString());
}

void tNavigationFollower::StartNavigation(uint16_t route, uint16_t /*leg*/, uint8_t /*chooseNearest*/,
                                          uint8_t /*firstLegFromPosition*/, uint8_t /*suppressPassed*/)
{
    tNavigationState state;
    state.route = 1;
    state.routeIndex = static_cast<int16_t>(route);
    StoreNavigationState(state);
    tEventGenerator::The().navigating = true;
    NavigationChanged();
}

void tNavigationFollower::AdvanceLeg()
{
    EndNavigationWhen(*this, [](const tNavigationState& s) { return s.route != 0; });
}

void tNavigationFollower::AllWaypointsDeleted()
{
    EndNavigationWhen(*this, [](const tNavigationState& s) { return s.route != 0 || s.goToWaypoint != 0; });
}

void tNavigationFollower::SelectLeg(int16_t waypoint)
{
    EndNavigationWhen(*this, [waypoint](const tNavigationState& s) {
        return s.goToWaypoint != 0 && s.goToWaypointIndex == waypoint;
    });
}

void tNavigationFollower::SkipToLeg(int16_t route)
{
    EndNavigationWhen(*this, [route](const tNavigationState& s) { return s.route != 0 && s.routeIndex == route; });
}

bool tNavigationFollower::ApplyAlarmSettings(const tNavigationAlarmSettings& settings)
{
    bool stopped = false;
    {
        tMutexGuard guard(mutex);
        stopped = mSettings.alarms.anchorOn && !settings.anchorOn;
    }
    if (stopped) StopNavigation();
    tMutexGuard guard(mutex);
    mSettings.alarms = settings;
    return stopped;
}

void tNavigationFollower::SetUpTimer(const tTimerSettings& settings)
{
    tMutexGuard guard(mutex);
    mSettings.upTimer = settings;
}

void tNavigationFollower::SetDownTimer(const tTimerSettings& settings)
{
    tMutexGuard guard(mutex);
    mSettings.downTimer = settings;
}

void tNavigationFollower::SetAlarmClock(const tAlarmClockSettings& settings)
{
    tMutexGuard guard(mutex);
    mSettings.alarmClock = settings;
}

void tNavigationFollower::SetTripSettings(const tTripComputerSettings& settings)
{
    tMutexGuard guard(mutex);
    mSettings.trip = settings;
}

void tNavigationFollower::SetAlarmLatches(const tNavigationAlarmLatches& latches)
{
    tMutexGuard guard(mutex);
    mSettings.latches = latches;
}

void tNavigationFollower::SetDifferentialOnly(bool on)
{
    tMutexGuard guard(mutex);
    mSettings.differentialOnly = on;
}

void tNavigationFollower::SetWaasAlarms(bool on)
{
    tMutexGuard guard(mutex);
    mSettings.waasAlarms = on;
}

void tNavigationFollower::LoadSettings()
{
    tSettings s;
    LoadNavigationItem24(s.alarms);
    LoadSettingsItem38(s.upTimer);
    LoadSettingsItem39(s.downTimer);
    LoadSettingsItem40(s.alarmClock);
    LoadSettingsItem41(s.trip);
    LoadSettingsItem76(s.latches);
    s.differentialOnly = LoadSettingsItem65();
    s.waasAlarms = LoadSettingsItem83();
    tMutexGuard guard(mutex);
    mSettings = s;
}

tNavigationFollower::tSettings tNavigationFollower::Settings()
{
    tMutexGuard guard(mutex);
    return mSettings;
}

void tNavigationFollower::WaypointDeleted(int16_t waypoint)
{
    SelectLeg(waypoint);
}

void tNavigationFollower::StopRoute()
{
    EndNavigationWhen(*this, [](const tNavigationState& s) { return s.route != 0; });
}

void tNavigationFollower::StopNavigation()
{
    if (tEventGenerator::The().navigating) CancelNavigation();
}

void tNavigationFollower::NoteNavigation(const tNavigationRecord& record)
{
    tMutexGuard guard(mutex);
    fix = record.valid;
    if (record.valid != 0) position = record.position;
    value = record.altitude;
    course = record.heading;
    speed = record.speed;
    simulated = record.simulated;
    differential = record.differential;
    navigationActive = record.navigationActive;
    desiredTrack = record.navigationActive != 0 ? record.trackBearing : 0.0;
    destination = record.target;
}
