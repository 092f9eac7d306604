// The core's own work in the periodic step, the start-up sequencing as the
// services it depends on register, the settings reload and demo mode.
#include "events/event_startup.h"

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_units.h"
#include "events/card_status.h"
#include "dataitems/data_item_state.h"
#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "events/service_link.h"
#include "sonar/sonar_message_handler.h"
#include "sonar/sonar_ranges.h"
#include "events/trail_recorder.h"
#include "foundation/group_manager_requests.h"
#include "foundation/step_countdown.h"
#include "foundation/unit_settings.h"
#include "graphics/resource_facade.h"
#include "kernel/idle_task.h"
#include "kernel/kernel_lock.h"
#include "kernel/service_registry.h"
#include "maps/database/map_options.h"
#include "position/serial/serial_client.h"
#include "position/serial/serial_run_mode.h"
#include "search/route_legs.h"
#include "sonar/sonar.h"
#include "sonar/sonar_client.h"
#include "storage/flash_client.h"
#include "storage/map_file_kinds.h"
#include "faces/tests_client.h"
#include "userdata/feature_modes.h"
#include "ui/framework/language_text.h"
#include "ui/services/alarm_table.h"
#include "ui/services/alarms_service.h"
#include "ui/services/audio_client.h"
#include "ui/services/menu_handlers.h"
#include "userdata/data_storage_client.h"
#include "userdata/settings_records.h"

namespace {

// Readiness bits of the start-up.
enum : uint32_t {
    kAudioReady = 1u << 0,
    kStoreReady = 1u << 1,
    kGraphicsReady = 1u << 2,
    kSonarReady = 1u << 3,
    kGpsReady = 1u << 4,
    kNavigationReady = 1u << 5,
    kSerialReady = 1u << 6,
    kSearchReady = 1u << 7,
    // Set together with kSearchReady when the search service registers. It is a bit of its own so
    // that the refresh step waits for the store alone, while the GPS step asks for kSearchReady
    // and three more services.
    kSearchRefreshPending = 1u << 8,
    kRegistered = 1u << 9,
};

// The combined start-up steps, each run once.
enum : uint32_t {
    // The same bits serve in mDoneSteps, which remembers the steps already taken, and in the local
    // run mask of OnServiceAvailable, which holds only the steps that came due in that call.
    kStepPowerUpSound = 1u << 0,
    kStepSubObjectSettings = 1u << 1,
    kStepSonar = 1u << 2,
    kStepSerial = 1u << 3,
    kStepGps = 1u << 4,
    kStepSearchRefresh = 1u << 5,
};

// Demo mode: the sonar files it plays (catalogue kinds), the map file that
// switches the map dataset, the depth the sonar range reaches down to (in the
// user's depth unit) and the step of the sonar's first level.
constexpr int32_t kDemoSonarRecordingKind = kFileKindDemoSonarChart;
constexpr int32_t kDemoSonarLogKind = kFileKindSonarLog;
constexpr int32_t kDemoMapKind = kFileKindChart;
constexpr double kDemoLowerDepth = 60.0;
constexpr int32_t kDemoLevelStep = 2;
// Steps from StartDemo to the end of the first demo period.
constexpr int32_t kFirstDemoPeriod = 800;

// The sonar's first level setting (display kind 0 of the primary channel),
// moved by step and kept within its bounds by the sonar.
void AdjustDemoLevel(int32_t step)
{
    uint8_t clamped = 0;
    tSonar::The().AdjustSensitivity(0, 0, step, clamped);
}

constexpr tLanguageText kDisclaimerText = {
    {"Do not rely on this product as your primary source of navigation. The operator is responsible for using "
     "official government charts and prudent methods for safe navigation."}};

// Atomic because PowerUpSoundCount reads it without taking a mutex.
std::atomic<int32_t> gPowerUpSounds{0};

void PlayPowerUpSound()
{
    const tSharedRef<tSound> sound = tSharedRef<tSound>::New();
    // Without a sound object, or when the envelope is refused, nothing is played and the count
    // stays as it is.
    if (!sound || !sound->AppendEnvelope(20, 1024, 20, 1024, 100)) return;
    ++gPowerUpSounds;
    tAudioClient().PlaySound(sound, 0, nullptr);
}

// Load and store again both serial records: the store applies them.
void ReapplySerialSettings()
{
    tSerialClient serial;
    tBeaconSettings beacon;
    serial.LoadBeaconSettings(beacon);
    tSonarMessageHandler::The().SendNmeaSentences(static_cast<uint32_t>(beacon.nmeaOutputMask), 0);
    serial.SaveBeaconSettings(beacon);
    tSerialPortSettings ports;
    serial.LoadPortSettings(ports);
    serial.SavePortSettings(ports);
}

// Route points left behind (waypoints whose kind is not 0 that no route
// uses) are deleted, last first.
void RemoveOrphanWaypoints()
{
    tDataStorageClient store;
    int16_t count = 0;
    if (store.GetWaypointCount(count) != kStoreOk) return;
    // n is a position in the waypoint list, so going from count - 1 down to 0 keeps the positions
    // still to visit unaffected when a deletion closes the list up behind them. The index has to
    // be signed: an empty store starts at -1 and skips the loop.
    for (int16_t n = static_cast<int16_t>(count - 1); n >= 0; --n) {
        int16_t slot = 0;
        tWaypointRecord waypoint;
        if (store.GetWaypointIndexAt(n, slot) != kStoreOk || store.GetWaypoint(slot, waypoint) != kStoreOk) continue;
        if (waypoint.kind == 0) continue;
        int16_t users = 0;
        (void)CountStoredItemsWithKey(slot, users);
        if (users != 0) continue;
        // The follower hears of the deletion while the record still exists, and both calls take
        // the storage slot, not the list position n.
        tNavigationFollower::The().WaypointDeleted(slot);
        (void)store.DeleteWaypoint(slot);
    }
}

// ReloadSettings calls this with the core mutex held. The loaded settings go to the core as words
// through NoteAudioSettings and back to the audio service, so both work from the same record.
void ReapplyAudioSettings(tEventGenerator& core)
{
    tAudioClient audio;
    tAudioSettings settings;
    audio.GetAudioSettings(settings);
    tAudioSettingsCopy copy;
    AudioSettingsToWords(settings, copy.words);
    core.NoteAudioSettings(copy);
    audio.SetAudioSettings(settings);
    tAudioExtraSettings extra;
    audio.GetAudioExtraSettings(extra);
}

// StepWork runs under the core mutex, so the data item mutex is taken inside it here; code that
// took the two the other way round could deadlock. Looking up and then replacing or appending
// under one lock keeps a single entry for the item.
void PutBatteryItem(int32_t reading)
{
    tMutexGuard lock(DataItemMutex());
    tDataItemStore& store = DataItemCore().sensors.values;
    const tDataItemValue value(kItemVoltage, 0, true, static_cast<double>(reading));
    int32_t i = 0;
    if (store.FindIndex(kItemVoltage, 0, i)) store.SetAt(value, i);
    else (void)store.Append(value);
}

}  // namespace

int32_t PowerUpSoundCount()
{
    return gPowerUpSounds.load();
}

// Each job has its own countdown, fed with the elapsed steps and not with 1, so a task that slept
// over several steps still accounts for them. The function returns early on steps without a load
// check, so work that must run on other steps belongs above that return.
bool tCoreStartup::StepWork(tEventGenerator& core, uint32_t step)
{
    // A last step of 0 means no run yet and counts as one step. Otherwise the unsigned difference
    // also holds over the counter's wrap: from 0xFFFFFFFE to 3 gives 5.
    const uint32_t elapsed = core.mLastRunStep == 0 ? 1 : step - core.mLastRunStep;
    core.mLastRunStep = step;

    if (Every(core.mStorageCountdown, elapsed, 2001)) {
        bool low = false;
        (void)tDataStorageClient().IsStoreLow(low);
        // mStorageLow is a latch: the alarm goes off only on the change from enough space to low,
        // and a later check that finds enough space arms it again.
        if (!low) {
            core.mStorageLow = false;
        } else if (!core.mStorageLow) {
            core.mStorageLow = true;
            RaiseAlarmNoText(kAlarmStorageLow);
        }
    }
    if (Every(core.mBatteryCountdown, elapsed, 201)) {
        int32_t reading = 0;
        bool external = false;
        (void)tTestsClient().TestsGetSupplyVoltage(reading, external);
        core.mBatteryReading = reading;
        PutBatteryItem(reading);
    }
    // DemoStep is fed on each call, before the early return. A true result is only noted here, as
    // mDemoResumePending; the resuming itself is not done in this function.
    if (tNavigationFollower::The().DemoStep(elapsed)) core.mDemoResumePending = true;
    if (Every(core.mOperatingCountdown, elapsed, 201)) ++core.mTrip.operatingCount;
    if (!Every(core.mLoadCountdown, elapsed, 10)) return false;
    // Once the tick has run a sonar ping pass, the next load check falls on
    // a step whose pass also pings the sonar: the ping's data and the step
    // then wake this task once.
    uint32_t beat = 0;
    {
        // mBeatStep belongs to the kernel lock and not to the core mutex, so it is copied out
        // under that lock, which is held for the one read only.
        tKernelLockGuard lock;
        beat = core.mBeatStep;
    }
    if (beat != 0) {
        // Finds the distance to the next step in line with beat, modulo 10, also when beat lies in
        // the past. With step 1000 and beat 993 the difference is -7, ahead becomes 3 and the
        // countdown 2, so NextWorkStep gives 1003. When ahead is 0 the check waits a full 10
        // steps.
        const int32_t ahead = ((static_cast<int32_t>(beat - step) % 10) + 10) % 10;
        core.mLoadCountdown = (ahead == 0 ? 10 : ahead) - 1;
    }
    // One idle period takes off far more than one busy period adds, so the score drops fast and
    // climbs slowly. From 80 it takes three idle checks (60, 40, 20) to get below 40. From 10 one
    // idle check gives -10, after which 50 busy checks are needed to reach 40 and stop the
    // broadcast.
    if ((idleRan != nullptr ? idleRan : IdleTakeRanFlag)()) {
        if (core.mLoadScore > 0) core.mLoadScore -= 20;
    } else if (core.mLoadScore < 80) {
        ++core.mLoadScore;
    }
    return core.mLoadScore < 40;
}

uint32_t tCoreStartup::NextWorkStep(tEventGenerator& core, uint32_t step)
{
    // A countdown of 0 means due on the very next step, hence the added 1.
    return step + static_cast<uint32_t>(core.mLoadCountdown) + 1;
}

// Services may register in any order, so each registration only sets its ready bits and then asks
// which combined steps have all they need. If audio comes first, the power-up sound waits; when
// the store follows, both bits are present and the sound is played in the store's call.
void tEventGenerator::OnServiceAvailable(int32_t service, tMailboxHandle /*handle*/)
{
    if (service == kServiceDataStorage) {
        {
            tMutexGuard guard(mMutex);
            LoadTripRecord(mTrip);
            mNewWaypointValue = LoadSettingsItem89();
        }
        tNavigationFollower::The().RestoreLastPosition();
        // Called with the guard above already released, since ReloadSettings manages the mutex
        // itself. It also comes before kStoreReady is set, so the combined steps that wait for the
        // store find the records already loaded.
        ReloadSettings();
    }
    // The service's own step, then the combined steps now due (each once),
    // chosen under the mutex and run after it is let go, in their order.
    uint32_t run = 0;
    {
        tMutexGuard guard(mMutex);
        switch (service) {
        case kServiceAudio: mReady |= kAudioReady; break;
        case kServiceDataSearch: mReady |= kSearchRefreshPending | kSearchReady; break;
        case kServiceDataStorage: mReady |= kStoreReady; break;
        case kServiceGps: mReady |= kGpsReady; break;
        case kServiceNavigation: mReady |= kNavigationReady; break;
        case kServiceSerialServer: mReady |= kSerialReady; break;
        case kServiceSonar: mReady |= kSonarReady; break;
        case kServiceEventGenerator: mReady |= kRegistered; break;
        case kServiceGraphics: mReady |= kGraphicsReady; break;
        default: break;
        }
        // The done bit is set here, under the mutex and before the step has run, so that another
        // registration arriving meanwhile cannot choose the same step again.
        auto due = [this, &run](uint32_t stepBit, uint32_t needs) {
            if ((mDoneSteps & stepBit) != 0 || (mReady & needs) != needs) return;
            mDoneSteps |= stepBit;
            run |= stepBit;
        };
        due(kStepPowerUpSound, kAudioReady | kStoreReady);
        due(kStepSubObjectSettings, kRegistered | kStoreReady);
        due(kStepSonar, kSonarReady | kStoreReady | kGraphicsReady);
        // Waits for the store as well: a SerialServer registering before the
        // store would otherwise never get its link or its settings.
        due(kStepSerial, kSerialReady | kStoreReady);
        due(kStepGps, kGpsReady | kNavigationReady | kStoreReady | kSearchReady);
        due(kStepSearchRefresh, kSearchRefreshPending | kStoreReady);
    }

    switch (service) {
    case kServiceDatabase: {
        tFeatureModeRecord modes;
        LoadFeatureModes(modes);
        // Raised on the database service's registration, and left out altogether when the feature
        // modes hide the GPS.
        if (!modes.hideGps) RaiseAlarm(kAlarmNotice, LanguageText(&kDisclaimerText, LoadLanguage()));
        break;
    }
    case kServiceDataSearch: tSearchFrontEnd::The().SetReplyMailbox(OwnMailbox()); break;
    case kServiceFlash: tCardStatus::The().Subscribe(OwnMailbox()); break;
    case kServiceGraphics: tServiceLink::The().MakeOffscreenView(); break;
    default: break;
    }

    if ((run & kStepPowerUpSound) != 0) PlayPowerUpSound();
    // When the store is the last to register, several steps come due in one call. This one has to
    // stay ahead of the sonar and GPS steps, which reapply settings that LoadRecords and
    // LoadSettings bring in.
    if ((run & kStepSubObjectSettings) != 0) {
        tSonarMessageHandler::The().LoadRecords();
        tNavigationFollower::The().LoadSettings();
    }
    if ((run & kStepSonar) != 0) {
        TrimSonarRanges();
        tSonarMessageHandler::The().ReapplySonarSettings();
        const bool demo = LoadDemoMode();
        mDemoMode.store(demo, std::memory_order_relaxed);
        // The demo starts after the ranges were trimmed and the settings reapplied, because
        // TakeDemoFiles then stores its own range and level over them.
        if (demo) StartDemo();
    }
    if ((run & kStepSerial) != 0) {
        if (GetServicePortMode() == 1) tServiceLink::The().Open(kServiceLinkBaud, kServiceLinkPort);
        ReapplySerialSettings();
    }
    if ((run & kStepGps) != 0) {
        tNavigationFollower& follower = tNavigationFollower::The();
        // The follower gets its mailbox and its receiver settings before it starts to follow.
        follower.AttachGps(OwnMailbox());
        follower.ReapplyGpsSettings();
        follower.StartFollowing();
    }
    if ((run & kStepSearchRefresh) != 0) tSearchFrontEnd::The().NavigationChanged();
}

void tEventGenerator::ReloadSettings()
{
    bool sonarUp = false;
    {
        tMutexGuard guard(mMutex);
        ++settingsReloads;
        tSonarMessageHandler::The().LoadRecords();
        tNavigationFollower::The().LoadSettings();
        ReapplyAudioSettings(*this);
        // The ready bit is copied under the mutex and acted on after its release, so the calls to
        // the sonar, GPS and serial services below run without this guard.
        sonarUp = (mReady & kSonarReady) != 0;
    }
    // Skipped while the sonar has not registered; the sonar start-up step reapplies the settings
    // later.
    if (sonarUp) tSonarMessageHandler::The().ReapplySonarSettings();
    tNavigationFollower::The().ReapplyGpsSettings();
    tSearchFrontEnd::The().ResetMapViews();
    ReapplySerialSettings();
    RemoveOrphanWaypoints();
    tTrailRecorder::The().RestoreActiveTrail();
    // Comes last, so the search side is told only after the orphan waypoints are gone and the
    // active trail is restored.
    tSearchFrontEnd::The().NavigationChanged();
}

namespace {

// The sonar and map files of the demo from the drive manager's catalogue,
// first file first, until both were found.
bool TakeDemoFiles()
{
    tDriveManagerClient drives;
    int16_t count = 0;
    (void)drives.GetCatalogFileCount(count);
    bool sonarTaken = false;
    bool recordingTaken = false;
    bool mapTaken = false;
    // The search ends as soon as one sonar file and one map are found, so the order of the
    // catalogue counts. Log, recording, chart ends with the recording as source; log, chart,
    // recording stops at the chart and keeps the log.
    for (int16_t n = 0; n < count && !(sonarTaken && mapTaken); ++n) {
        tCatalogFile file;
        if (drives.GetCatalogFile(n, file) != kDriveOk) continue;
        const bool recording = file.kind == kDemoSonarRecordingKind && !recordingTaken;
        if (recording || (file.kind == kDemoSonarLogKind && !sonarTaken)) {
            tSonarClient sonar;
            tSonarSourceRecord source;
            source.sourceOn = 1;
            source.fileId = file.fileId;
            source.driveGpsSimulator = 1;
            sonar.StoreSonarSource(source);
            // A recording met after a plain log replaces it as the source;
            // the level and the range are set once.
            if (!sonarTaken) {
                AdjustDemoLevel(-kDemoLevelStep);
                const int32_t preset = sonar.LoadSonarState();
                tSonarRange range;
                sonar.LoadSonarRange(&preset, range);
                const double factor = DepthFactor(LoadUnitSettings().units[kSettingDepth]);
                // The constant is in the user's unit, so it is divided by that unit's factor
                // before it is stored: with a factor of 3, for example, 60 is stored as 20.
                range.lower = static_cast<float>(kDemoLowerDepth / factor);
                range.autoRange = 0;
                range.pingSpeed = 0.5f;
                (void)sonar.StoreSonarRange(&preset, range);
            }
            sonarTaken = true;
            recordingTaken = recordingTaken || recording;
        } else if (file.kind == kDemoMapKind && !mapTaken) {
            // Both map windows are switched. Their options are loaded first so that the fields not
            // set here keep their values.
            for (int32_t window = 0; window < 2; ++window) {
                tMapDataOptions options;
                LoadMapOptions(window, options);
                options.datasetChoice = 4;
                options.chartName = tString();
                StoreMapOptions(window, options);
            }
            mapTaken = true;
        }
    }
    // Only the map counts for the result, which StartDemo publishes as mDemoMapReady; sonar files
    // do not affect it.
    return mapTaken;
}

}  // namespace

// The undo work runs only on the change from on to off. Turning the demo on just commits the
// record and sets the flag; StartDemo is not called from here. The flag is written last because
// the test for that change needs the earlier state.
void tEventGenerator::ApplyDemoMode(bool on)
{
    CommitSettingsRecord(kDemoModeGroup, 0);
    if (DemoMode() && !on) {
        tAudioClient().SetAudioSettings(tAudioSettings{});
        // Back to the live sonar, the source's other values kept.
        tSonarClient sonar;
        tSonarSourceRecord source;
        sonar.LoadSonarSource(source);
        source.sourceOn = 0;
        sonar.StoreSonarSource(source);
        const int32_t preset = sonar.LoadSonarState();
        (void)sonar.StoreSonarRange(&preset, tSonarRange{});
        // Gives back the steps that TakeDemoFiles took off the level.
        AdjustDemoLevel(kDemoLevelStep);
        tDriveManagerClient().RemountDrives();
        tGroupManagerClient().ApplyDisplaySettings();
    }
    mDemoMode.store(on, std::memory_order_relaxed);
}

// The factory reset has to come before the audio, sonar and map settings of the demo, which would
// otherwise be lost to it. The user's routes, waypoints and tracks are deleted from the store.
void tEventGenerator::StartDemo()
{
    tAlarmsClient().ClearAlarm(kAlarmNotice);
    tGroupManagerClient().CloseAllPopups();
    FactoryResetSettings();
    bool graphicsReady = false;
    {
        tMutexGuard guard(mMutex);
        graphicsReady = (mReady & kGraphicsReady) != 0;
    }
    // The palette can only be switched once the display's views exist.
    if (graphicsReady) SetPaletteMode(1);
    tAudioSettings audio;
    audio.keyPressSounds = true;
    audio.alarmSounds = true;
    audio.alarmStyle = 0;
    audio.volume = kMaxVolume;
    tAudioClient().SetAudioSettings(audio);
    tNavigationFollower& follower = tNavigationFollower::The();
    tDataStorageClient store;
    // The follower is stopped in stages between the deletions: navigation is cancelled before the
    // routes go, and the route is stopped before the waypoints go.
    follower.CancelNavigation();
    (void)store.DeleteAllRoutes();
    follower.StopRoute();
    (void)store.DeleteAllWaypoints();
    follower.StopNavigation();
    (void)store.DeleteAllTracks();
    // With the tracks deleted, the stored slot would name a trail that no longer exists.
    StoreActiveTrail(kNoActiveTrail);
    mDemoMapReady.store(TakeDemoFiles(), std::memory_order_relaxed);
    // The first demo period ends about 4 s from now.
    follower.SetDemoScreenCountdown(kFirstDemoPeriod);
}

void tEventGenerator::PaceNmeaOutput()
{
    tSerialPortSettings ports;
    tSerialClient serial;
    serial.LoadPortSettings(ports);
    // The slower port sets the pace. A port without output must not slow the other down, so port 1
    // then counts as 7, the top of the table. With port 1 off and port 2 at index 1 the period is
    // 4; with indexes 5 and 0 it is 8.
    int32_t index = ports.port1NmeaOutput ? ports.port1BaudIndex : 7;
    if (ports.port2NmeaOutput && ports.port2BaudIndex < index) index = ports.port2BaudIndex;
    static constexpr int32_t kPeriods[8] = {8, 4, 2, 1, 1, 1, 1, 1};
    const int32_t period = kPeriods[index < 0 ? 0 : (index > 7 ? 7 : index)];
    {
        tMutexGuard guard(mMutex);
        // With a period of 4, three calls only count up and the fourth sends. If the period
        // shrinks in between, a counter already past the new limit sends on the next call. The
        // guard ends before the sentences go out.
        if (mNmeaOutputCounter < period - 1) {
            ++mNmeaOutputCounter;
            return;
        }
        mNmeaOutputCounter = 0;
    }
    tBeaconSettings beacon;
    serial.LoadBeaconSettings(beacon);
    // The follower's navigation sentences and the sonar handler's depth,
    // temperature and water sentences of the selection.
    tNavigationFollower::The().SendNmeaSentences(beacon.nmeaOutputMask, serial);
    tSonarMessageHandler::The().SendNmeaSentences(static_cast<uint32_t>(beacon.nmeaOutputMask), 0);
    tMutexGuard guard(mMutex);
    ++nmeaOutputsSent;
    lastNmeaSelection = beacon.nmeaOutputMask;
}

void tEventGenerator::SetNewWaypointValue(uint16_t value)
{
    tMutexGuard guard(mMutex);
    mNewWaypointValue = value;
}

uint16_t tEventGenerator::NewWaypointValue()
{
    tMutexGuard guard(mMutex);
    return mNewWaypointValue;
}

// Returns a copy made under the mutex, so the caller sees distance and operating count from the
// same moment.
tTripRecord tEventGenerator::TripRecord()
{
    tMutexGuard guard(mMutex);
    return mTrip;
}

void tEventGenerator::AddTripDistance(double nm)
{
    tMutexGuard guard(mMutex);
    mTrip.distance += nm;
}

int32_t tEventGenerator::BatteryReading()
{
    tMutexGuard guard(mMutex);
    return mBatteryReading;
}

int32_t tEventGenerator::LoadScore()
{
    tMutexGuard guard(mMutex);
    return mLoadScore;
}

void tEventGenerator::NoteBeatStepForTest(uint32_t step)
{
    tKernelLockGuard lock;
    mBeatStep = step;
}

void tEventGenerator::ResetStartupForTest()
{
    tMutexGuard guard(mMutex);
    mLastRunStep = 0;
    mDemoResumePending = false;
    mDemoMapReady.store(false, std::memory_order_relaxed);
    // Starts one short of the period so that the storage check waits 2001 steps, while the
    // countdowns set to 0 come due on the first step.
    mStorageCountdown = 2000;
    mStorageLow = false;
    mBatteryCountdown = 0;
    mBatteryReading = 0;
    mOperatingCountdown = 0;
    mLoadCountdown = 0;
    // Below the limit of 40, so the first load check already reports idle.
    mLoadScore = 10;
    {
        // The kernel lock is taken inside the core mutex, the same nesting as in StepWork.
        tKernelLockGuard lock;
        mBeatStep = 0;
    }
    mNmeaOutputCounter = 0;
    mReady = 0;
    mDoneSteps = 0;
    mTrip = {};
    mNewWaypointValue = 10000;
    nmeaOutputsSent = 0;
    gPowerUpSounds = 0;
}
