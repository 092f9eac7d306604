// The event generator's core: the program's timer table, the list of open
// windows and the broadcast of numbered UI events to them, a one-shot redraw
// timer, a millisecond clock and the values several pages share.
//
// One instance (tEventGenerator::The) lives for the whole run; the
// EventGenerator task (event_generator_task.h) runs its periodic step and
// the 5 ms tick calls its Tick. Pages and other tasks call the operations
// directly, in their own task.
//
// Timers. Any mailbox may ask for a timer; the table counts in periodic steps
// (one step per 5 ms tick), so delays and periods are rounded down to 5 ms
// steps. A one-shot timer posts tEgTimerExpiredMail {timer id} once, a
// periodic one tEgPeriodicTickMail {period} every period. The tick knows the
// step at which the next timer falls due: it posts that step to the
// EventGenerator task, which runs the timers, and counts the steps in which
// nothing falls due itself, so that an idle unit does not wake the task every
// 5 ms. A one-shot timer is named by (timer id, mailbox), a periodic one by
// (period as requested, mailbox); equal starts make separate timers and one
// stop removes one of them. The table holds 50 timers; a start
// beyond that is dropped.
//
// Windows and events. Up to 45 windows are listed (event_window.h). A
// broadcast copies the list under the core mutex, lets it go, then hands the
// event to every window whose event list holds it, under that window's own
// mutex, in the broadcaster's task, and asks the GroupManager for one screen
// refresh per owner mailbox. Callers must not hold the core mutex while they
// broadcast (the window hooks take window mutexes, and windows take the core
// mutex inside their own).
//
// Every operation except Tick takes the core mutex and so runs in a task.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "faces/event_core.h"
#include "faces/event_settings.h"

class tEventWindow;

inline constexpr int16_t kTimerTableSize = 50;
inline constexpr int16_t kWindowListSize = 45;
// The tick posts a periodic step only while fewer mails than this wait in
// the EventGenerator's mailbox, so a late task skips steps instead of
// queueing them.
inline constexpr int16_t kStepBacklogLimit = 100;
// Milliseconds per periodic step.
inline constexpr int32_t kStepMs = 5;
// The millisecond clock stops here instead of wrapping.
inline constexpr uint32_t kClockCeiling = 0xFFFFFFFFu;

class tEventGenerator {
public:
    constexpr tEventGenerator() = default;
    // Lets go of the timer table. The one instance is never destroyed.
    ~tEventGenerator();
    tEventGenerator(const tEventGenerator&) = delete;
    tEventGenerator& operator=(const tEventGenerator&) = delete;

    // The program's one core object.
    [[nodiscard]] static tEventGenerator& The();

    // The 5 ms tick, inside the emulated interrupt: advances the millisecond
    // clock by 5 (holding at kClockCeiling), sends the debug log's new lines
    // to the serial echo while it is on, and, once the own mailbox is set,
    // makes one periodic step: when a timer falls due in it, or steps posted
    // earlier still wait, the step is posted to the own mailbox (dropped
    // while kStepBacklogLimit mails wait there); otherwise the tick counts
    // the step itself. Never blocks and takes no mutex.
    void Tick();

    // Stores the EventGenerator task's mailbox (the target of the periodic
    // step and of the redraw timer).
    void SetOwnMailbox(tMailboxHandle handle);
    [[nodiscard]] tMailboxHandle OwnMailbox() const;

    // Adds a periodic timer: period = ms, at least kStepMs; first tick after
    // period / 5 steps.
    void StartPeriodicTimer(int32_t ms, tMailboxHandle subscriber);
    // Removes the first periodic timer of subscriber started with ms (the
    // value given to the start, not the period it runs with).
    void StopPeriodicTimer(int32_t ms, tMailboxHandle subscriber);
    // Adds a one-shot timer that fires after ms / 5 steps (at the next step
    // for 0 to 4 ms).
    void StartTimer(uint32_t ms, uint16_t timerId, tMailboxHandle subscriber);
    // Removes the first one-shot timer of subscriber with timerId.
    void StopTimer(uint16_t timerId, tMailboxHandle subscriber);
    // Empties the timer table.
    void ClearTimers();
    // Runs the timers due at step count tick: a periodic timer posts its tick
    // and is due again period / 5 steps from now; a one-shot timer posts its
    // expiry and leaves the table, whether or not the post got through.
    void ScanTimers(uint32_t tick);
    [[nodiscard]] int16_t TimerCount();

    // The periodic step (EventGenerator message 2): the NMEA 2000 poll, the
    // service link's step, step count + 1 and the timer scan, the sonar
    // log's flush and time check, the core's own work (event_startup.h);
    // event 42 after the mutex is let go when the load check found the unit
    // idle. Work added to the periodic step must be made known to the tick
    // as the timers are (LowerEarliestDue), or the tick counts its steps
    // without running it.
    void PeriodicStep();
    // Installs the network daemon's wake (null: none), run first in every
    // periodic step under the mutex with the steps since the last periodic
    // step; it answers the steps until it wants the next one (1: the next).
    void SetNetDaemonWake(uint32_t (*wake)(uint32_t elapsed));
    // Makes the tick post the next step (work waits for it).
    void RequestStep();
    // Makes the tick post the step steps from now, unless one falls due
    // sooner.
    void RequestStepIn(uint32_t steps);
    // The periodic steps made so far, by the task or counted by the tick.
    [[nodiscard]] uint32_t StepCount();

    // Lists window (a full list, or a window listed already, changes nothing).
    void AddWindow(tEventWindow* window);
    // Takes window off the list (the last listed window takes its place).
    void RemoveWindow(tEventWindow* window);
    [[nodiscard]] int16_t WindowCount();
    // Windows listed so far that want event 42, and how many of them the
    // last event 42 had reached once it was handed out: a window listed
    // since owes its first event 42, which comes only while the unit is not
    // busy (a key script's wait reads these).
    [[nodiscard]] uint64_t IdleEventListings() const { return mIdleListings.load(std::memory_order_acquire); }
    [[nodiscard]] uint64_t IdleEventReached() const { return mIdleReached.load(std::memory_order_acquire); }

    // Hands event to the listed windows that want it (see the top of this
    // file). Event 12 first flips the blink phase and broadcasts event 1.
    // Refresh level: 1 for event 3, 2 for event 15, else 0. Must be called
    // without the core mutex.
    void BroadcastEvent(int32_t event);

    // Starts the redraw timer: a one-shot timer of ms for the own mailbox
    // under a new redraw id, returned; its expiry broadcasts event 0 unless
    // the timer was disarmed or armed again meanwhile.
    uint16_t ArmRedrawTimer(int32_t ms);
    // Disarms the redraw timer armed under id. A window lets go of its
    // arming only: one that goes after another window armed the timer again
    // (its last holder may be any task, at any time) leaves that one armed.
    void DisarmRedrawTimer(uint16_t id);
    // A one-shot expiry that reached the EventGenerator (message 0).
    void OnTimerExpired(uint16_t timerId);

    // Copies the audio settings for the alarm code.
    void NoteAudioSettings(const tAudioSettingsCopy& settings);
    [[nodiscard]] tAudioSettingsCopy AudioSettings();

    // The demo-mode change (message 48): commits record 85; going from on
    // to off puts audio, sonar source and range back and remounts the
    // drives; then the flag takes the new value (events/event_startup.cpp).
    void ApplyDemoMode(bool on);
    // Prepares the unit for demo mode (factory settings, user data cleared,
    // sonar and map files from the card).
    void StartDemo();
    // The start-up sequencing: one service-available notice.
    void OnServiceAvailable(int32_t service, tMailboxHandle handle);
    // Re-reads and re-applies every settings record of the sub-objects.
    void ReloadSettings();
    // Once per GPS second: sends the NMEA 0183 output when its period is
    // due (period 8, 4, 2, 1 ... s by the port's rate index).
    void PaceNmeaOutput();
    // The value new waypoints get (record 89).
    void SetNewWaypointValue(uint16_t value);
    [[nodiscard]] uint16_t NewWaypointValue();
    // The trip record (record 86) and the supply reading (1/100 V).
    [[nodiscard]] tTripRecord TripRecord();
    void AddTripDistance(double nm);
    [[nodiscard]] int32_t BatteryReading();
    // The load score of the idle check (the sonar handler thins its column
    // events at 40 and above).
    [[nodiscard]] int32_t LoadScore();
    // The power-source flag the gauges page reads (nothing sets it).
    [[nodiscard]] bool PowerSourceFlag() const { return false; }
    // Back to the start state of the periodic step and start-up (tests).
    void ResetStartupForTest();
    // As if the tick had run a sonar ping pass at that step.
    void NoteBeatStepForTest(uint32_t step);
    [[nodiscard]] bool DemoMode() const { return mDemoMode.load(std::memory_order_relaxed); }
    // The key flag: set by every key press, read and cleared by the demo
    // cycle, which pauses while keys are pressed.
    void NoteKeyPressed() { mKeyFlag.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool TakeKeyFlag() { return mKeyFlag.exchange(false, std::memory_order_relaxed); }
    // Whether StartDemo found a demo map, so that the demo pages set up the
    // map views.
    [[nodiscard]] bool DemoMapReady() const { return mDemoMapReady.load(std::memory_order_relaxed); }

    // Before the unit powers down: closes the NMEA 2000 frame log, stores
    // the trip record (record 86), stops the trail recorder and closes the
    // sonar chart log.
    void StopAll();

    // 1 at start, flipped by every broadcast of event 12; pages read it
    // without a lock to make marks blink.
    [[nodiscard]] uint8_t BlinkPhase() const { return mBlinkPhase.load(std::memory_order_relaxed); }

    // Milliseconds since the tick started, in 5 ms steps, held at
    // kClockCeiling.
    [[nodiscard]] uint32_t MillisecondClock() const { return mClockMs.load(std::memory_order_relaxed); }

    // The core mutex: recursive, with priority inheritance. It guards the
    // core and its sub-objects.
    [[nodiscard]] tMutex& Mutex() { return mMutex; }
    // The water temperature item (dataitems/data_item_state.cpp); callers hold
    // the core mutex.
    // (FindTemperatureSource: the data item the pages show as the water
    // temperature.)
    [[nodiscard]] tDataItemRef WaterTemperatureRef() const;

    // State the UI services read with plain reads (set by the navigation
    // follower and the map and sonar pages; tests set it directly).
    bool cursorShown = false;      // the map cursor is shown
    tMercatorPoint cursor;         // the map cursor position
    int32_t activeMapWindow = 0;   // 0 or 1
    int32_t sonarChartWindow = 0;  // the current sonar chart window
    // Requests that only count until their sub-objects are built: settings
    // reloads.
    int32_t settingsReloads = 0;
    // NMEA 0183 outputs paced so far and the sentence selection of the last
    // (under the mutex).
    int32_t nmeaOutputsSent = 0;
    int32_t lastNmeaSelection = 0;

private:
    // The timer table, made on first use under the mutex.
    tSubscriptionList& Timers();
    bool HeldByCaller() const;
    // Adds a timer due `steps` steps from now (under the mutex).
    void AddTimer(int32_t key, tMailboxHandle subscriber, int32_t periodMs, uint32_t steps);
    // Makes the tick post the step dueStep at the latest (under the kernel
    // lock).
    void LowerEarliestDue(uint32_t dueStep);

    tMutex mMutex{0, "EventGenerator"};
    std::atomic<uint8_t> mBlinkPhase{1};
    tAudioSettingsCopy mAudioSettings;
    std::atomic<bool> mDemoMode{false};
    std::atomic<bool> mKeyFlag{false};
    std::atomic<bool> mDemoMapReady{false};
    // The demo step asked for StartDemo (run once the mutex is let go).
    bool mDemoResumePending = false;
    std::atomic<uint32_t> mClockMs{0};

    alignas(tSubscriptionList) unsigned char mTimerStorage[sizeof(tSubscriptionList)] = {};
    tSubscriptionList* mTimers = nullptr;

    tEventWindow* mWindows[kWindowListSize] = {};
    int16_t mWindowCount = 0;
    std::atomic<uint64_t> mIdleListings{0};
    std::atomic<uint64_t> mIdleReached{0};

    // Shared with the tick, under the kernel lock: the step count, the step at
    // which the earliest timer falls due (meaningful while mTimerDue), and
    // the steps posted to the task and not yet run.
    uint32_t mStepCount = 0;
    uint32_t mEarliestDue = 0;
    bool mTimerDue = false;
    int32_t mStepsPosted = 0;
    uint32_t mBeatStep = 0;  // the latest step whose pass also ran the sonar ping
    tMailboxHandle mOwnMailbox;  // under the mutex and the kernel lock

    uint16_t mRedrawTimerId = 0;
    bool mRedrawPending = false;
    uint32_t (*mNetDaemonWake)(uint32_t elapsed) = nullptr;

    // The periodic step's own work and the start-up (event_startup.cpp),
    // under the mutex.
    friend struct tCoreStartup;
    // The step of the last run (steps the tick counted are caught up).
    uint32_t mLastRunStep = 0;
    int32_t mStorageCountdown = 2000;
    bool mStorageLow = false;
    int32_t mBatteryCountdown = 0;
    int32_t mBatteryReading = 0;
    int32_t mOperatingCountdown = 0;
    int32_t mLoadCountdown = 0;
    int32_t mLoadScore = 10;
    int16_t mNmeaOutputCounter = 0;
    uint32_t mReady = 0;     // readiness bits of the start-up
    uint32_t mDoneSteps = 0; // the combined start-up steps run
    tTripRecord mTrip;
    uint16_t mNewWaypointValue = 10000;
};

// The handler of the tick's event-timer slot (every 5 ms): the one core
// object's Tick.
void EventTimersTick(int32_t elapsedMs);
