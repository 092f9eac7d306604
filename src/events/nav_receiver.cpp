// The navigation follower's receiver side: GPS time, satellite and status
// mails, the once-a-second timers, start-up, the NMEA 0183 output and the
// demo track replay.
#include <cmath>

#include "events/event_generator.h"
#include "faces/event_settings.h"
#include "position/navigation/navigation_follower.h"
#include "events/service_link.h"
#include "foundation/group_manager_requests.h"
#include "kernel/sync.h"
#include "maps/database/map_options.h"
#include "userdata/map_settings.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_mails.h"
#include "position/navigation/nav_geometry.h"
#include "position/navigation/navigation_server.h"
#include "position/nmea/nmea_output.h"
#include "position/serial/serial_client.h"
#include "position/gps/last_position.h"
#include "storage/flash_client.h"
#include "ui/services/group_manager.h"
#include "userdata/data_storage_client.h"

namespace {

// Events the receiver mails end with.
constexpr int32_t kEventSatellitesChanged = 11;
constexpr int32_t kEventGpsStatusChanged = 13;

// The subscription id of the follower's GPS and Navigation mails.
constexpr uint16_t kFollowerSubscription = 0;

// Demo mode, in 5 ms steps: a point of the replayed track every second, a
// demo period of 20 s, and with demo mode off the simulator reminder every
// 5 minutes.
constexpr int32_t kReplayStepCount = 200;
constexpr int32_t kDemoScreenPeriod = 4000;
constexpr int32_t kDemoOffPeriod = 60000;

// The demo pages: (page kind, sub-page), the map dataset they show and the
// caption of the "Demo Mode" alarm.
struct tDemoRow {
    // kind and sub select the page to show. mapValue is compared with, and stored as, the
    // datasetChoice of map windows 0 and 1.
    int32_t kind;
    int32_t sub;
    int32_t mapValue;
    const char* caption;
};
constexpr int32_t kDemoRowCount = 4;
// NextDemoScreen advances before it reads a row, so starting from demoScreen 0 the first page
// shown is row 1, and row 0 comes after row 3.
constexpr tDemoRow kDemoRows[kDemoRowCount] = {
    {2, 0, kMapSourceLureline, "\nSonar picture replayed from a real recording made on Lake Wrenmoor, Ontario"},
    {3, 0, kMapSourceShoaline, "\nShoaline data of Miami, Florida"},
    {3, 0, kMapSourceCharts, "\nVector Chart sample data of Miami, Florida"},
    {3, 4, kMapSourceLureline, " - Split Screen\nLureline data\nActual sonar record"},
};

// Where the demo maps look, and their ranges in metres.
constexpr tLatLon kDemoCentre{0.4500985974736877, -1.3992499508338345};
constexpr double kDemoRangeSplit = 4554.44352;
constexpr double kDemoRangeFull = 8046.72;
constexpr double kDemoRangeNear = 965.6064;

}  // namespace

// Each time mail counts as one second for the countdowns and timers below, so their pace is that
// of the mails. The state changes under the core mutex; NMEA pacing and the broadcast follow once
// it is released.
void tNavigationFollower::OnGpsTime(int16_t /*eventId*/, const tDateTime& newUtc, const tDateTime& newLocal)
{
    {
        tMutexGuard guard(CoreMutex());
        utc = newUtc;
        local = newLocal;
        // Published as an atomic as well, so that the local time can be read without the core
        // mutex.
        localSecondsPublished.store(newLocal.ToSeconds(), std::memory_order_release);
        // The variation sent and shown is that of the clock's date, also when
        // the clock has its date from a fix taken before it.
        magnetic.FollowClock(utc.ToSeconds());
        if (current.valid != 0 && current.courseTrust != 0) timeVerified = 1;

        // While no fix reloads the countdown, this branch runs again on each mail, since 0 is
        // decremented to -1. The alarm still comes only once, because valid is cleared right after
        // it, and a simulated position raises none.
        if (--lostCountdown <= 0) {
            if (current.valid != 0 && current.simulated == 0) mHooks.raiseAlarm(kRowPositionLost);
            tNavigationClient().ClearStatusFlags();
            current.valid = 0;
            current.differential = 0;
            lostCountdown = 0;
            TrailStep(false);
        }
        // Sets the pending mark only on the step from 1 to 0. From 10 that is the tenth mail;
        // after that the value goes to -1 and is put back to 0, so the mark is not set again until
        // the countdown is reloaded.
        if (--notRespondingCountdown == 0) notRespondingPending = 1;
        if (notRespondingCountdown < 0) notRespondingCountdown = 0;
        if (--thirdCountdown < 0) thirdCountdown = 0;

        // The time must match to the second, so the alarm is raised in that one second and not
        // throughout the minute.
        if (alarmClock.on && local.hour == alarmClock.hour && local.minute == alarmClock.minute &&
            local.second == alarmClock.second) {
            mHooks.raiseAlarm(kRowAlarmClock);
        }
        // The test for a remainder above zero keeps a timer that has run out from raising its
        // alarm again while it is still marked as running.
        if (downTimer.running && downRemaining > 0) {
            if (--downRemaining == 0 && downTimer.alarmOn) mHooks.raiseAlarm(kRowDownTimer);
        }
        if (upTimer.running && upElapsed >= 0) {
            // Equality makes the alarm sound once while the count runs on: with seconds at 60 it
            // comes on the sixtieth count, and the sixty-first passes silently.
            if (++upElapsed == upTimer.seconds && upTimer.alarmOn) mHooks.raiseAlarm(kRowUpTimer);
        }
        // Only seconds with a valid position at or above the minimum speed count as moving. The
        // total is stored at each such second, and LoadSettings reads it back at start-up.
        if (tripSettings.on && current.speed >= tripSettings.minimumSpeed && current.valid != 0) {
            ++tripData.movingSeconds;
            StoreSettingsItem42(tripData);
        }
    }
    tEventGenerator::The().PaceNmeaOutput();
    tEventGenerator::The().BroadcastEvent(kEventGpsSecond);
}

void tNavigationFollower::OnGpsSatellites(const tGpsSatelliteMail& mail)
{
    {
        // The whole mail is copied under one lock. SendNmeaSentences holds the same mutex while it
        // builds its text, so a sentence cannot mix the satellites of two mails.
        tMutexGuard guard(CoreMutex());
        for (int32_t i = 0; i < kGpsChannelCount; ++i) {
            channels[i] = mail.channels[i];
            inView[i] = mail.satellites[i];
        }
        for (int32_t i = 0; i < kGpsDopCount; ++i) dops[i] = mail.dops[i];
        satelliteCount = mail.satelliteCount;
    }
    tEventGenerator::The().BroadcastEvent(kEventSatellitesChanged);
}

void tNavigationFollower::OnGpsStatus(const tGpsStatusMail& mail)
{
    {
        tMutexGuard guard(CoreMutex());
        dgpsState = mail.dgpsState;
        beaconStatusSeen = mail.beaconStatusSeen;
        // The age and the station also go into the GGA sentence.
        dgpsAge = mail.dgpsAge;
        dgpsStation = mail.dgpsStation;
    }
    tEventGenerator::The().BroadcastEvent(kEventGpsStatusChanged);
}

// ---- start-up -------------------------------------------------------------------------------------

void tNavigationFollower::LoadSettings()
{
    tNavigationAlarmSettings alarms;
    LoadNavigationItem24(alarms);
    // A distance outside 0.001 to 20.0 is replaced and not clamped: both 0 and 25.0 become 1.0.
    // The corrected value is then stored.
    if (alarms.offCourseDistance < 0.001 || alarms.offCourseDistance > 20.0) alarms.offCourseDistance = 1.0;
    StoreNavigationItem24(alarms);
    tTripComputerSettings trip;
    LoadSettingsItem41(trip);
    StoreSettingsItem41(trip);
    tTripData data;
    LoadSettingsItem42(data);
    {
        // The mutex is held only for the assignment, not while the item is read from storage.
        tMutexGuard guard(CoreMutex());
        tripData = data;
    }
    tNavigationAlarmLatches stored;
    LoadSettingsItem76(stored);
    StoreSettingsItem76(stored);
    tTrailSettings trail;
    LoadSettingsItem43(trail);
    StoreSettingsItem43(trail);
    tTimerSettings down;
    LoadSettingsItem39(down);
    {
        tMutexGuard guard(CoreMutex());
        // The countdown starts again from its full set time, and the up timer below from zero.
        // Both are stored as not running, so neither goes on by itself after a restart.
        downRemaining = down.seconds;
    }
    down.running = false;
    StoreSettingsItem39(down);
    tTimerSettings up;
    LoadSettingsItem38(up);
    {
        tMutexGuard guard(CoreMutex());
        upElapsed = 0;
    }
    up.running = false;
    StoreSettingsItem38(up);
    tAlarmClockSettings clock;
    LoadSettingsItem40(clock);
    StoreSettingsItem40(clock);
    StoreSettingsItem65(LoadSettingsItem65());
    StoreSettingsItem83(LoadSettingsItem83());
    tGpsClient gps;
    tWaasParams params;
    // The parameters are read from the GPS service and handed straight back to it unchanged.
    gps.GetWaasParams(params);
    gps.SetWaasParams(params);
}

void tNavigationFollower::RestoreLastPosition()
{
    tLastPosition last;
    LoadLastPosition(last);
    // In test mode a fixed position replaces the stored one and is saved, so later loads see it
    // too.
    if (tGroupManager::The().RunMode() == kRunModeTest) {
        last.position = tLatLon{0.6317762218722393, -1.6735748883232446};
        last.altitude = 0.0;
        last.course = 0.0;
        StoreLastPosition(last);
    }
    tMutexGuard guard(CoreMutex());
    // AttachGps passes lastPosition and lastAltitude to the receiver, so this has to run before it
    // for the receiver to start from the restored point.
    lastPosition = last.position;
    lastAltitude = last.altitude;
    lastCourse = last.course;
    // The current record gets the restored place as a starting value, but its valid flag is left
    // untouched, so this does not count as a fix.
    current.position = last.position;
    current.altitude = last.altitude;
    current.heading = last.course;
}

void tNavigationFollower::AttachGps(tMailboxHandle own)
{
    tGpsClient gps;
    tLatLon position;
    double altitude = 0.0;
    {
        tMutexGuard guard(CoreMutex());
        // A slot of 0 or more means an earlier mailbox is attached. Its three subscriptions must
        // end before the handle is overwritten, because they are cancelled with that handle.
        if (mailbox.slot >= 0) {
            gps.UnsubscribeTime(kFollowerSubscription, mailbox);
            gps.UnsubscribeSatellites(kFollowerSubscription, mailbox);
            gps.UnsubscribeStatus(kFollowerSubscription, mailbox);
        }
        mailbox = own;
        // Copies for the receiver calls below, which are made without the mutex.
        position = lastPosition;
        altitude = lastAltitude;
        magnetic.FollowClock(utc.ToSeconds());
        (void)magnetic.SetPosition(lastPosition);
    }
    // The receiver gets its starting position before the subscriptions are made.
    gps.InitializeReceiver(position, altitude, 0, tDateTime{});
    gps.SubscribeTime(kFollowerSubscription, own);
    gps.SubscribeSatellites(kFollowerSubscription, own);
    gps.SubscribeStatus(kFollowerSubscription, own);
}

void tNavigationFollower::StartFollowing()
{
    tNavigationClient navigation;
    tMailboxHandle own;
    {
        tMutexGuard guard(CoreMutex());
        // AttachGps sets this mailbox, so it must have run before.
        own = mailbox;
    }
    // Unsubscribing first keeps a repeated start from subscribing the same mailbox twice.
    navigation.Unsubscribe(kFollowerSubscription, own);
    navigation.Subscribe(kFollowerSubscription, own);
    sequencer.Restore(own);
    tMutexGuard guard(CoreMutex());
    manOverboard = sequencer.IsManOverboard() ? 1 : 0;
    // A restored route or man overboard puts the follower straight into navigating. Otherwise both
    // flags keep the values they had.
    if (sequencer.IsActive() || manOverboard != 0) {
        navValid = 1;
        stopped = 0;
    }
}

void tNavigationFollower::ReapplyGpsSettings()
{
    tGpsClient gps;
    tGpsSimulatorSettings simulator;
    // The settings are loaded first so that only the on flag changes and the other simulator
    // values are saved back as they were.
    gps.LoadSimulatorSettings(simulator);
    simulator.on = 0;
    gps.SaveSimulatorSettings(simulator);
    gps.SetPositionPinning(gps.GetPositionPinning());
    gps.SetTrackSmoothing(gps.GetTrackSmoothing());
    // Test mode forces the external antenna off, whatever is set.
    gps.SetExternalAntenna(tGroupManager::The().RunMode() == kRunModeTest ? false : gps.GetExternalAntenna());
    tMutexGuard guard(CoreMutex());
    firstFixPopupShown = 0;
    firstFixPageAsked = 0;
}

// ---- NMEA 0183 output -----------------------------------------------------------------------------

void tNavigationFollower::SendNmeaSentences(uint32_t flags, const std::function<void(const tString&)>& sendText)
{
    // The mutex is held for the whole call, so all sentences describe the same moment. sendText
    // therefore runs under it and must not wait for a task that needs the core mutex.
    tMutexGuard guard(CoreMutex());
    tString text;
    // Each kNmeaOut value is a bit number in flags. The order of the sentences is that of the
    // tests here, whichever bits are set, and flags of 0 send nothing.
    if ((flags & (1u << kNmeaOutApb)) != 0) {
        tString name;
        GetTargetName(name);
        NmeaBuildApb(current, name, arrived != 0, passed != 0, sequencer.GetLeg(), text);
        sendText(text);
    }
    if ((flags & (1u << kNmeaOutGll)) != 0) {
        NmeaBuildGll(current, utc, text);
        sendText(text);
    }
    if ((flags & (1u << kNmeaOutRmb)) != 0) {
        const tLatLon target = sequencer.GetTarget();
        NmeaBuildRmb(current, arrived != 0, passed != 0, sequencer.GetLegBeforeTarget(), sequencer.GetLeg(),
                     target.latitude, target.longitude, text);
        sendText(text);
    }
    if ((flags & (1u << kNmeaOutRmc)) != 0) {
        NmeaBuildRmc(current, utc, magnetic.Variation(), text);
        sendText(text);
    }
    if ((flags & (1u << kNmeaOutGga)) != 0) {
        NmeaBuildGga(current, utc, channels, dops, dgpsAge, dgpsStation, text);
        sendText(text);
    }
    if ((flags & (1u << kNmeaOutGsa)) != 0) {
        NmeaBuildGsa(current, channels, dops, text);
        sendText(text);
    }
    if ((flags & (1u << kNmeaOutGsv)) != 0) {
        tString parts[4];
        NmeaBuildGsv(satelliteCount, channels, inView, parts);
        // At most three parts are sent, and the first empty one ends the set.
        for (int32_t i = 0; i < 3 && !parts[i].IsEmpty(); ++i) sendText(parts[i]);
    }
}

void tNavigationFollower::SendNmeaSentences(uint32_t flags, tSerialClient& serial)
{
    SendNmeaSentences(flags, [&serial](const tString& text) { serial.SendText(text); });
}

// ---- demo mode and track replay ----------------------------------------------------------------------------

void tNavigationFollower::StartTrackReplay(int16_t track)
{
    tMutexGuard guard(CoreMutex());
    // A negative track means no replay, as DemoStep only replays from 0 upwards.
    replayTrack = track;
    replayIndex = 0;
    replayBase = 0;
    // With index and count both 0, the next step has to fetch a block of points, and with the
    // countdown at 0 that step comes with the next DemoStep.
    replayCount = 0;
    replayCountdown = 0;
}

void tNavigationFollower::SetDemoScreenCountdown(int32_t steps)
{
    tMutexGuard guard(CoreMutex());
    demoCountdown = steps;
}

bool tNavigationFollower::DemoStep(uint32_t steps)
{
    // During a service session nothing is counted down, so replay and demo go on afterwards from
    // where they stood.
    if (tServiceLink::The().Status().session) return false;
    // The cap of 1048576 steps keeps the cast within range and the subtractions below from
    // overflowing.
    const int32_t n = static_cast<int32_t>(std::min<uint32_t>(steps, 1u << 20));
    tMutexGuard guard(CoreMutex());
    // The countdown moves only while a track is being replayed. In steps of 50 it goes 200, 150,
    // 100, 50, 0, and the point is sent on the fourth call. It then restarts at the full 200, so
    // steps beyond zero are not carried over.
    if (replayTrack >= 0 && (replayCountdown -= n) <= 0) {
        replayCountdown = kReplayStepCount;
        ReplayNextPoint();
    }
    bool resume = false;
    // Tested before the subtraction, so a period that reaches 0 ends on the next call. From 800 in
    // steps of 100, eight calls bring it to 0 and the ninth ends the period; in demo mode the new
    // 4000 is then at once reduced to 3900.
    if (demoCountdown <= 0) resume = DemoPeriodEnds();
    demoCountdown = std::max(0, demoCountdown - n);
    return resume;
}

// Runs under the mutex taken by DemoStep. The result is true once after a key press, at the first
// later period in which no key was pressed.
bool tNavigationFollower::DemoPeriodEnds()
{
    tEventGenerator& core = tEventGenerator::The();
    if (!core.DemoMode()) {
        demoCountdown = kDemoOffPeriod;
        // Outside demo mode the period only serves as a reminder, raised while the valid position
        // is a simulated one.
        if (current.valid != 0 && current.simulated != 0) mHooks.raiseAlarm(kRowSimulatorMode);
        return false;
    }
    demoCountdown = kDemoScreenPeriod;
    if (core.TakeKeyFlag()) {
        // A key was pressed: the cycle pauses for four more periods.
        demoCycle = -4;
        demoResume = 1;
        return false;
    }
    tString caption;
    // The screen changes when the count reaches 2, so normally every second period, which is 40 s.
    // After a key press it climbs from -4 through -3, -2, -1, 0 and 1, and the sixth period brings
    // the next screen.
    if (++demoCycle > 1) {
        demoCycle = 0;
        caption = NextDemoScreen();
    }
    // Also raised in the periods that keep the screen, then with an empty caption.
    mHooks.raiseAlarmText(kRowDemoMode, caption);
    const bool resume = demoResume != 0;
    demoResume = 0;
    return resume;
}

tString tNavigationFollower::NextDemoScreen()
{
    // DemoStep already holds this mutex when the call arrives here, so it has to allow nested
    // locking by the same task.
    tMutexGuard guard(CoreMutex());
    demoScreen = (demoScreen + 1) % kDemoRowCount;
    const tDemoRow& row = kDemoRows[demoScreen];
    tGroupManagerClient().ShowPage(row.kind, row.sub);
    // The page is shown in either case; datasets and views are changed only when the demo map is
    // ready.
    if (tEventGenerator::The().DemoMapReady()) {
        bool changed = false;
        for (int32_t window = 0; window < 2; ++window) {
            tMapDataOptions options;
            (void)LoadMapOptions(window, options);
            // Windows that already show the dataset are skipped, so the drives are remounted once
            // when something changed and not at all otherwise.
            if (options.datasetChoice == row.mapValue) continue;
            options.datasetChoice = row.mapValue;
            StoreMapOptions(window, options);
            changed = true;
        }
        if (changed) tDriveManagerClient().RemountDrives();
        const bool wide = row.kind == 3 && row.sub == 0;
        double range = wide ? kDemoRangeSplit : kDemoRangeFull;
        // The dataset overrides the page's range. A Lureline row gets 965.6064 m in window 0 and
        // half of that, 482.8032 m, in window 1; the (3, 0) rows get 4554.44352 m and 2277.22176
        // m.
        if (row.mapValue == kMapSourceLureline) range = kDemoRangeNear;
        const tMercatorPoint centre = LatLonToMercator(kDemoCentre);
        for (int32_t window = 0; window < 2; ++window) {
            tMapView view;
            LoadMapView(window, view);
            view.centre = centre;
            view.range = window == 0 ? range : range / 2.0;
            SaveMapView(window, view, false);
        }
    }
    return tString(row.caption);
}

// Sends one point per call from a block held in memory and fetches the next block when that one is
// used up. Works on the replay state under the mutex held by DemoStep.
void tNavigationFollower::ReplayNextPoint()
{
    tDataStorageClient store;
    const int16_t track = static_cast<int16_t>(replayTrack);
    if (replayIndex >= replayCount) {
        int16_t total = 0;
        // The total is asked again for each block, so a change in the track's length is noticed. A
        // failed or empty answer ends the replay by setting the track to -1.
        if (store.GetTrackPointCount(track, total) != kStoreOk || total <= 0) {
            replayTrack = -1;
            return;
        }
        // Moves on by the number of points received, not the number asked for, so a short answer
        // skips none. A track of 250 points is read from 0, 100 and 200 with 100, 100 and 50
        // points; the base then reaches 250 and goes back to 0.
        replayBase = static_cast<int16_t>(replayBase + replayCount);
        if (replayBase >= total) replayBase = 0;
        const int16_t n = static_cast<int16_t>(std::min<int32_t>(100, total - replayBase));
        tPointList points;
        if (store.GetTrackPoints(track, replayBase, n, points) != kStoreOk || points.count <= 0) {
            replayTrack = -1;
            return;
        }
        replayCount = points.count;
        for (int16_t i = 0; i < replayCount; ++i) replayPoints[i] = MercatorToLatLon(points.points.Get()[i]);
        replayIndex = 0;
    }
    const tLatLon p = replayPoints[replayIndex];
    // The first point of each pass has no predecessor in the track, so it is sent with course 0
    // and not with a bearing from the last point of the pass before.
    const bool first = replayBase == 0 && replayIndex == 0;
    float course = 0.0f;
    if (!first) {
        // The course is the bearing from the previous point to this one, worked out with a
        // temporary solution so that the follower's own navigation record is not touched.
        tNavSolution s;
        s.position = replayPrevious;
        s.SetTarget(p);
        s.PrepareTrig();
        s.ComputeBearing();
        course = static_cast<float>(s.bearing);
    }
    tGpsClient().FeedSimulatorFix(p, 1, course, 0.0f, 0.0f, 1);
    // Kept separately because the next point may come from a new block, which overwrites
    // replayPoints.
    replayPrevious = p;
    ++replayIndex;
}

void tNavigationFollower::ResetForTest()
{
    tMutexGuard guard(CoreMutex());
    current = tNavigationRecord{};
    compare = tNavigationRecord{};
    stopped = 1;
    navValid = 0;
    routeDistance = 0.0;
    routeDistancePublished.store(0.0);
    alarmSettings = tNavigationAlarmSettings{};
    manOverboard = 0;
    lostCountdown = 0;
    notRespondingCountdown = 10;
    thirdCountdown = 0;
    arrived = passed = passedSuppressed = notRespondingPending = 0;
    differentialLossCount = 0;
    waasAlarms = 0;
    latches = tNavigationAlarmLatches{};
    firstFixPopupShown = 0;
    firstFixPageAsked = 0;
    receiverRecordsTaken = 0;
    firstFixFollowUp.store(eFirstFixFollowUp::kNoRecord);
    utc = local = tDateTime{};
    legEtaLocal = legEtaUtc = legEte = tDateTime{};
    routeEtaLocal = routeEtaUtc = routeEte = tDateTime{};
    satelliteCount = 0;
    alarmClock = tAlarmClockSettings{};
    downTimer = upTimer = tTimerSettings{};
    downRemaining = upElapsed = 0;
    tripSettings = tTripComputerSettings{};
    tripData = tTripData{};
    // No replay until StartTrackReplay names a track.
    replayTrack = -1;
    demoCountdown = 800;
    // A count of 2 makes the first demo period change the screen at once, as it is raised to 3
    // before the test. With the countdown of 800 steps of 5 ms, that period ends after about 4 s.
    demoCycle = 2;
    demoScreen = 0;
    demoResume = 0;
    differentialOnly = 0;
    const int32_t params[6] = {0, 1000, 400, 30000, 120000, 10};
    SetReceiverParams(params);
    sequencer.ResetForTest();
    mHooks = DefaultHooks();
}
