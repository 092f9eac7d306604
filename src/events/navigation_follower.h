// The navigation follower: the boat's fix and position as the event
// generator follows them, and the item a go-to steers to.
//
// Until the event generator's navigation is built this keeps the state and
// the chosen target only: a go-to resets the navigation flags and records
// what to steer to.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/string.h"
#include "kernel/sync.h"
#include "position/geodesy/map_coordinates.h"
#include "position/navigation/navigation_record.h"

#include "events/event_settings.h"

inline constexpr int32_t kNavigationStateGroup = 27;

// The stored navigation state (record group 27).
struct tNavigationState {
    uint8_t anchor = 0;
    uint8_t goToWaypoint = 0;
    uint8_t route = 0;
    int16_t routeIndex = 0;
    int16_t legIndex = 0;
    int32_t goToType = 0;
    int16_t goToWaypointIndex = 0;
    double latitude = 0.0;  // radians
    double longitude = 0.0;
    tString name;
};
// Reads the state; absent or short: the empty state, stored.
void LoadNavigationState(tNavigationState& state);
void StoreNavigationState(const tNavigationState& state);

enum eGoToKind : int32_t { kGoToNone = 0, kGoToWaypoint = 1, kGoToPosition = 2, kGoToMapObject = 3 };

class tNavigationFollower {
public:
    static tNavigationFollower& The();

    // Each resets the navigation flags and starts a go-to to the item. This
    // and every other change of navigation below ends with the search front
    // end's NavigationChanged (the target's map highlights, event 38).
    void GoToWaypoint(uint16_t waypoint);
    void GoToPosition(const tLatLon& position, const tString& name);
    void GoToMapObject(const tCountedHandle& object);
    // As GoToWaypoint with the man-overboard flag set.
    void GoToManOverboard(uint16_t waypoint);

    // Stops the current go-to or route: the event generator's navigating
    // flag clears and the empty state is stored.
    void CancelNavigation();
    // Stores a go-to (type 2) to the event generator's map cursor, steers to
    // it and sets the navigating flag.
    void GoToCursor();
    // Starts following route (stored as the state; the navigating flag set).
    void StartNavigation(uint16_t route, uint16_t leg, uint8_t chooseNearest, uint8_t firstLegFromPosition,
                         uint8_t suppressPassed);
    // What the follower learns when routes or waypoints go away; a running
    // navigation that used them ends. AdvanceLeg: every route was deleted;
    // AllWaypointsDeleted: every waypoint; SelectLeg: that waypoint slot;
    // SkipToLeg: that route.
    void AdvanceLeg();
    void AllWaypointsDeleted();
    void SelectLeg(int16_t waypoint);
    void SkipToLeg(int16_t route);

    // Its settings records (events/event_settings.h), kept as given until
    // the follower's alarms, timers and trip computer run on them.
    // ApplyAlarmSettings stops navigation first when the anchor alarm goes
    // from on to off, and then says true (the caller refreshes the map
    // highlights).
    bool ApplyAlarmSettings(const tNavigationAlarmSettings& settings);
    void SetUpTimer(const tTimerSettings& settings);
    void SetDownTimer(const tTimerSettings& settings);
    void SetAlarmClock(const tAlarmClockSettings& settings);
    void SetTripSettings(const tTripComputerSettings& settings);
    void SetAlarmLatches(const tNavigationAlarmLatches& latches);
    void SetDifferentialOnly(bool on);
    void SetWaasAlarms(bool on);
    // Loads every record above and applies it (start-up, settings reload).
    void LoadSettings();
    // A waypoint is about to be deleted: navigation to it ends.
    void WaypointDeleted(int16_t waypoint);
    void StopRoute();
    void StopNavigation();
    // The settings as last applied.
    struct tSettings {
        tNavigationAlarmSettings alarms;
        tTimerSettings upTimer;
        tTimerSettings downTimer;
        tAlarmClockSettings alarmClock;
        tTripComputerSettings trip;
        tNavigationAlarmLatches latches;
        bool differentialOnly = false;
        bool waasAlarms = false;
    };
    [[nodiscard]] tSettings Settings();

    // Takes the navigation data of a navigation report (every fix), under
    // the mutex: fix, position, course and speed, the fix flags and the
    // active leg. The event generator then broadcasts event 10.
    void NoteNavigation(const tNavigationRecord& record);

    // Guards the fields below (taken after the event generator's mutex).
    tMutex mutex{0, "NavigationFollower"};
    uint8_t fix = 0;
    tLatLon position;
    double value = 0.0;  // kept beside the position
    // The navigation data pages read (NoteNavigation).
    double course = 0.0;  // over ground, radians
    double speed = 0.0;   // over ground, knots
    uint8_t simulated = 0;
    uint8_t differential = 0;
    uint8_t navigationActive = 0;
    double desiredTrack = 0.0;  // of the active leg, radians
    tLatLon destination;

    eGoToKind target = kGoToNone;
    uint16_t targetWaypoint = 0xFFFF;
    tLatLon targetPosition;
    tString targetName;
    tCountedHandle targetObject;
    uint8_t manOverboard = 0;
    // The course-deviation scale (nm): the cross-track error at either end of
    // the course-deviation bar.
    double cdiScale = 0.25;

private:
    void SteerToWaypoint(uint16_t waypoint, uint8_t overboard);
    tSettings mSettings;  // under mutex
};
