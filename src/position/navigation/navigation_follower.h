// The navigation follower: the part of the event generator that follows the
// boat. It keeps the last fix and navigation solution the Navigation service
// reports, raises the fix, differential, anchor, off-course, arrival and
// destination-passed alarms, moves a followed route on to its next leg
// (through the route-leg sequencer), computes leg and route times, keeps the
// GPS time, the alarm clock, down and up timers and the trip computer, and
// sends the navigation sentences of the NMEA 0183 output.
//
// There is one follower. Every field is guarded by the event generator's
// mutex (tEventGenerator::Mutex, recursive); pages read the fields below
// under it. The go-to operations may be called from any task.
//
// Names: the navigation update the Navigation service mails is
// tNavigationRecord (position/navigation/navigation_record.h):
//   receiver data present  fresh          fix valid         valid
//   three-dimensional fix  courseTrust    differential kind fixQuality
//   course over ground     heading        position error    epe
//   leg start / target     legStart / target (they travel with the record)
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "faces/event_settings.h"
#include "position/navigation/nav_route_legs.h"
#include "foundation/date_time.h"
#include "foundation/string.h"
#include "kernel/mail.h"
#include "position/geodesy/magnetic_model.h"
#include "position/gps/gps_records.h"
#include "position/navigation/navigation_record.h"

class tSerialClient;
struct tSearchResult;
class tGpsSatelliteMail;
class tGpsStatusMail;

// Symbols of go-to targets that are no stored waypoint.
inline constexpr int32_t kCursorTargetSymbol = 121;
inline constexpr int32_t kAnchorTargetSymbol = 122;
inline constexpr int32_t kPlaceTargetSymbol = 20000;
// Alarm rows the follower raises.
enum eFollowerAlarm : int32_t {
    kRowPositionLost = 10,
    kRowPositionAcquired = 11,
    kRowDgpsLost = 12,
    kRowDgpsAcquired = 13,
    kRowArrival = 14,
    kRowOffCourse = 15,
    kRowDestinationPassed = 16,
    kRowAnchor = 17,
    kRowGpsNotResponding = 19,
    kRowDownTimer = 23,
    kRowUpTimer = 24,
    kRowAlarmClock = 25,
    kRowWaasLost = 29,
    kRowWaasAcquired = 30,
    kRowSimulatorMode = 18,
    kRowDemoMode = 31,
};
// Leg and route times are capped at 100 hours.
inline constexpr int32_t kMaxTimeToGo = 360000;


class tNavigationFollower {
public:
    static tNavigationFollower& The();

    // What the follower does to the rest of the unit; tests replace them.
    struct tHooks {
        std::function<void(int32_t)> raiseAlarm;                     // RaiseAlarmNoText
        std::function<void(int32_t, const tString&)> raiseAlarmText;  // RaiseAlarm
        std::function<void(int32_t)> clearAlarm;
        std::function<void(int32_t, int32_t)> openPopup;  // GroupManager pop-up (group, id)
    };
    void SetHooks(const tHooks& hooks);
    [[nodiscard]] static tHooks DefaultHooks();

    // ---- mail handlers (EventGenerator task) ----
    void OnNavigationUpdate(int16_t eventId, const tNavigationRecord& update);
    void OnGpsTime(int16_t eventId, const tDateTime& utc, const tDateTime& local);
    void OnGpsSatellites(const tGpsSatelliteMail& mail);
    void OnGpsStatus(const tGpsStatusMail& mail);

    // ---- go-to operations (any task); each ends with the search front
    // end's NavigationChanged ----
    void GoToWaypoint(int16_t slot);
    void ManOverboard(int16_t slot);
    void GoToCursor(const tLatLon& position);
    void GoToPosition(const tLatLon& target, const tString& name);
    void AnchorHere();
    void GoToPlace(const tSearchResult& place);
    void StartNavigation(uint16_t route, uint16_t leg, uint8_t chooseNearest, uint8_t firstLegFromPosition,
                         uint8_t suppressPassed);
    void RoutePointInserted(int16_t route, int16_t index);
    void RoutePointRemoved(int16_t route, int16_t index);
    void RouteReversed(int16_t route);
    void RouteDeleted(int16_t route);
    void StopRoute();
    void StopNavigation();
    void CancelNavigation();
    void WaypointDeleted(int16_t slot);
    void WaypointMoved(int16_t slot);
    void WaypointRenamed(int16_t slot, const tString& name);
    // Builds or extends the "Temporary Route"; true when a step failed.
    bool AddToTemporaryRoute(int16_t waypoint, bool insertAtLeg);

    // ---- queries ----
    void GetTargetName(tString& out);
    [[nodiscard]] tLatLon GetTargetPosition();
    // The sequencer is active (a go-to or route is followed).
    [[nodiscard]] bool IsNavigating();
    // The route distance of the last update, read without the mutex (the
    // Navigation service copies it into its records while holding its own).
    [[nodiscard]] static double PublishedRouteDistance();
    // Where the first-fix Time Settings page stands, for host threads (the
    // key script's `fix`), without the mutex. The page opens with the first
    // receiver record (a fix, or a void record holding the last fix) that
    // is course-trusted while the UTC year the follower keeps is past 2001,
    // unless a saved time makes it unneeded. After each receiver record,
    // from the first fix on:
    //   kAsked    the page has been asked for (the GroupManager opens it on
    //             its own task);
    //   kSettled  the page will not open: a saved time makes it unneeded;
    //   kPending  a later record of the receiver can still open the page
    //             (its fixes so far were not three-dimensional, or dated
    //             2000 or 2001).
    // kNoRecord until the follower has acted on the receiver's first fix.
    enum class eFirstFixFollowUp : uint8_t { kNoRecord, kPending, kAsked, kSettled };
    [[nodiscard]] static eFirstFixFollowUp FirstFixFollowUp();

    // ---- settings (called by the stores of event_settings) ----
    // Stops navigation when the anchor alarm goes from on to off; true then.
    bool ApplyAlarmSettings(const tNavigationAlarmSettings& settings);
    void SetReceiverParams(const int32_t values[6]);
    void GetReceiverParams(int32_t values[6]);
    void SetWaasAlarms(bool on);
    void SetAlarmClock(const tAlarmClockSettings& settings);
    void SetDownTimer(const tTimerSettings& settings);
    void SetUpTimer(const tTimerSettings& settings);
    void SetDifferentialOnly(bool on);
    void SetTripSettings(const tTripComputerSettings& settings);
    void SetAlarmLatches(const tNavigationAlarmLatches& latches);

    // ---- start-up (event generator start-up sequencing) ----
    void LoadSettings();
    void RestoreLastPosition();
    void AttachGps(tMailboxHandle mailbox);
    void StartFollowing();
    void ReapplyGpsSettings();

    // ---- NMEA 0183 output: the sentences whose bits (tNmeaOutputBit) are
    // set in flags, in the order APB, GLL, RMB, RMC, GGA, GSA, GSV ----
    void SendNmeaSentences(uint32_t flags, const std::function<void(const tString&)>& sendText);
    void SendNmeaSentences(uint32_t flags, tSerialClient& serial);

    // ---- demo mode ----
    // The demo share of the core's periodic step; steps: the 5 ms steps
    // since the last call (the step does not run on every tick). Every
    // countdown moves by steps. True when the unit should be put back into
    // its demo state (tEventGenerator::StartDemo), which the caller does
    // with the core mutex let go.
    [[nodiscard]] bool DemoStep(uint32_t steps = 1);
    // Shows the next page of the demo table and prepares its map; returns
    // the row's caption.
    tString NextDemoScreen();
    void StartTrackReplay(int16_t track);
    // The demo screen countdown in 5 ms steps (StartDemo sets 800).
    void SetDemoScreenCountdown(int32_t steps);

    // Back to the state after construction (tests).
    void ResetForTest();

    // ---- fields, under the event generator's mutex ----
    tNavigationRecord current;
    tNavigationRecord compare;
    uint32_t updateTick = 0;
    tLatLon lastPosition;
    double lastAltitude = 0.0;
    double lastCourse = 0.0;
    uint8_t differentialOnly = 0;
    uint8_t stopped = 1;
    uint8_t navValid = 0;
    tDateTime legEtaLocal, legEtaUtc, legEte;
    tDateTime routeEtaLocal, routeEtaUtc, routeEte;
    double routeDistance = 0.0;
    tNavigationAlarmSettings alarmSettings;
    uint8_t manOverboard = 0;
    tMagneticModel magnetic;
    int16_t lostCountdown = 0;
    int16_t notRespondingCountdown = 10;
    int16_t thirdCountdown = 0;
    uint8_t arrived = 0;
    uint8_t passed = 0;
    uint8_t passedSuppressed = 0;
    uint8_t notRespondingPending = 0;
    int32_t differentialLossCount = 0;
    uint8_t waasAlarms = 0;
    tNavigationAlarmLatches latches;
    uint8_t firstFixPopupShown = 0;

    // Receiver data (GPS mails).
    tDateTime utc, local;
    uint8_t timeVerified = 1;
    tGpsChannelStatus channels[kGpsChannelCount];
    float dops[kGpsDopCount] = {};
    int16_t satelliteCount = 0;
    tGpsSatelliteInfo inView[kGpsChannelCount];
    int32_t dgpsState = 1;
    uint8_t beaconStatusSeen = 0;
    int16_t dgpsAge = 999;
    int16_t dgpsStation = 0;
    // Record group 81; written by the GPS client while it holds its own
    // lock, so kept as atomics instead of under the mutex.
    std::atomic<int32_t> receiverParams[6] = {0, 1000, 400, 30000, 120000, 10};
    std::atomic<double> routeDistancePublished{0.0};
    std::atomic<int64_t> localSecondsPublished{0};
    // The first-fix page's follow-up (FirstFixFollowUp), the receiver
    // records taken since the first fix and whether the page was asked for
    // (firstFixPopupShown is also set when a saved time made it unneeded).
    std::atomic<eFirstFixFollowUp> firstFixFollowUp{eFirstFixFollowUp::kNoRecord};
    uint32_t receiverRecordsTaken = 0;
    uint8_t firstFixPageAsked = 0;

    // Timers and trip computer.
    tAlarmClockSettings alarmClock;
    tTimerSettings downTimer;
    int32_t downRemaining = 0;
    tTimerSettings upTimer;
    int32_t upElapsed = 0;
    tTripComputerSettings tripSettings;
    tTripData tripData;

    // Demo mode and track replay.
    int32_t demoCountdown = 800;
    int32_t demoCycle = 2;
    int32_t demoScreen = 0;
    uint8_t demoResume = 0;
    int32_t replayTrack = -1;
    int16_t replayIndex = 0;
    int16_t replayBase = 0;
    int16_t replayCount = 0;
    tLatLon replayPoints[100];
    tLatLon replayPrevious;
    int32_t replayCountdown = 0;

    tMailboxHandle mailbox;
    tRouteLegSequencer sequencer;
    // The course-deviation scale (nm): the cross-track error at either end of
    // the course-deviation bar.
    double cdiScale = 0.25;

private:
    // The demo countdown ran out: the next demo period (true: resume demo).
    bool DemoPeriodEnds();
    // Feeds the next point of the replayed track to the GPS simulator.
    void ReplayNextPoint();

    void CancelAnchorAlarm();
    void ClearForGoTo(bool latchesSet);
    void StoreLatches();
    void ApplyNavigationAlarms(const tNavigationRecord& update);
    // Where the first-fix page stands after a receiver record (under the
    // mutex; FirstFixFollowUp).
    [[nodiscard]] eFirstFixFollowUp FirstFixFollowUpAfter() const;
    void PublishGpsValues();
    // After a change of navigation, outside the mutex: the search front
    // end's map highlights (event 38).
    void NavigationChanged();
    // The trail recorder's step with the current record (under the mutex).
    void TrailStep(bool moved);

    tHooks mHooks = DefaultHooks();
};
