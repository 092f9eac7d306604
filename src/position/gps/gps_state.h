// The GPS service's state object: one instance for the program, built before
// the tasks start. It holds the selected position source, the published fix,
// the satellites and DGPS status, the subscriber lists, the GPS clock and
// zone (gps_time.h), the simulator (gps_simulator.h) and the receiver
// supervision. Everything in it is read and written under `lock`, by the
// server's handlers (start-up task) and by tGpsClient calls in any task;
// the GPS clock alone is kept under the kernel lock, because the tick
// advances it inside an emulated interrupt.
//
// Operation names used elsewhere for the same bodies:
//   GpsFilterPositionJump(state, fix, epe)        tGpsState::PublishFix
//   GpsSmoothSpeedHeading(state, speed, ...)      tGpsState::SmoothSpeedHeading
//   GpsSwitchReceiverProtocol(state)              tGpsState::SwitchReceiverProtocol
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers.h"
#include "foundation/data_item.h"
#include "foundation/date_time.h"
#include "foundation/math_util.h"
#include "foundation/string.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "foundation/map_coordinates.h"
#include "position/gps/gps_mails.h"
#include "position/gps/gps_records.h"
#include "position/gps/gps_settings.h"
#include "position/gps/gps_simulator.h"
#include "position/gps/gps_time.h"
#include "userdata/user_records.h"

class tSerialServer;
struct tSerialPortSettings;

inline constexpr int16_t kGpsSubscriberCapacity = 20;
inline constexpr uint32_t kModuleTimeoutMs = 6000;      // receiver silent after this long without data
inline constexpr uint32_t kSentenceLifetimeMs = 6000;   // kept NMEA sentences
inline constexpr uint32_t kBeaconLifetimeMs = 2000;     // a DGPS source's report
inline constexpr uint32_t kHeadingHoldMs = 20000;       // held heading after fast travel
inline constexpr double kHeadingSeedSpeed = 10.1;     // knots: seeding the history holds its course
inline constexpr int32_t kHeadingRingLength = 20;
inline constexpr double kJumpLimitSquared = 4996119.04; // 2235.2 m, squared
inline constexpr int32_t kSirfResetWithPosition = 1;
inline constexpr int32_t kSirfResetCold = 4;
inline constexpr int32_t kGpsDefaultBaud = 4800;
inline constexpr int32_t kGpsAlternateBaud = 9600;

// Binary receiver message ids.
enum eGpsBinaryId : int16_t {
    kBinaryPosition = 1000,
    kBinaryChannelSummary = 1002,
    kBinaryVisibleSatellites = 1003,
    kBinaryDgpsStatus = 1005,
    kBinaryInitialize = 1200,
    kBinaryDgpsControl = 1214,
    kBinaryColdStart = 1216,
    kBinarySolutionCriteria = 1217,
    kBinaryPositionPinning = 1221,
};

// What the state uses of the host and of its neighbours; the defaults are
// the program's. Tests put a manual clock and a recorded serial server here.
struct tGpsStateHooks {
    uint32_t (*tickCount)();  // milliseconds, wrapping at 2^32
    tSerialServer* serial;    // receiver commands, port roles and protocol flag (null: the program's)
};
[[nodiscard]] tGpsStateHooks DefaultGpsStateHooks();

// The four subscriber lists.
enum class eGpsList : int32_t { kTime = 0, kFix = 1, kSatellites = 2, kStatus = 3, kCount = 4 };

class tGpsState {
public:
    // The program's state.
    [[nodiscard]] static tGpsState& The();

    explicit tGpsState(const tGpsStateHooks& hooks = DefaultGpsStateHooks());
    ~tGpsState();
    tGpsState(const tGpsState&) = delete;
    tGpsState& operator=(const tGpsState&) = delete;

    // The tick time now (ms, wrapping); every deadline here reads it.
    [[nodiscard]] uint32_t Now() const { return hooks.tickCount(); }
    // True when the deadline has come (wrap-safe: within 2^31 ms).
    [[nodiscard]] bool Reached(uint32_t deadline) const { return static_cast<int32_t>(Now() - deadline) >= 0; }

    // ---- server ------------------------------------------------------------------------------------
    void SetOwnMailbox(tMailboxHandle handle);
    // Task start: watches the store, clears the heading history, loads the
    // pinning and WAAS flags, reseeds the random generator.
    void Start();
    // One mail of the server's mailbox (request table, registry notices).
    void HandleMail(const tMail& mail);
    // Request 17: daylight saving and local time with the time mails, the
    // receiver time-out, the simulator step. Locked.
    void OnSecond(int32_t seconds);

    // ---- subscriptions (locked) --------------------------------------------------------------------
    void Subscribe(eGpsList list, uint16_t eventId, tMailboxHandle subscriber);
    void Unsubscribe(eGpsList list, uint16_t eventId, tMailboxHandle subscriber);
    [[nodiscard]] tSubscriptionList& List(eGpsList list) { return subscribers[static_cast<int32_t>(list)]; }
    // Posting: one mail per entry, in index order, from the state now (the
    // caller holds the lock).
    void PostTimeMails(const tDateTime& utc, const tDateTime& local);
    void PostFixMails(const tGpsFixRecord& fix);
    void PostSatelliteMails();
    void PostStatusMails();
    [[nodiscard]] int32_t DgpsState() const;

    // ---- fix processing (locked) -------------------------------------------------------------------
    void OnPositionMessage(const tBinaryGpsMessage& message);
    void OnChannelSummary(const tBinaryGpsMessage& message);
    void OnVisibleSatellites(const tBinaryGpsMessage& message);
    void OnDgpsStatus(const tBinaryGpsMessage& message);
    void SetBeaconStatus(uint16_t a, uint16_t b, uint16_t rateIndex, float frequencyKhz);
    void OnNmeaSentence(const tString& sentence, int32_t framer);
    void OnN2kMessage(const tN2kMessageData& message, int32_t kind, int32_t device);
    // The common step of the NMEA 0183 and NMEA 2000 paths.
    void ProcessFix(uint32_t now);
    // Jump filter, EPE average and the fix mails. A fix at exactly (0, 0)
    // is not published. receiverPosition: the record holds a new position
    // of the receiver, which the jump filter compares with the one before.
    void PublishFix(tGpsFixRecord fix, double epeMetres, bool receiverPosition);
    // The heading to publish for a fix.
    [[nodiscard]] double SmoothSpeedHeading(double speed, double course, tMercatorPoint point, uint8_t courseTrust);
    // Seeds the heading history with a course held for 20 s.
    void ClearHeadingHistory();
    void UpdateRateOfTurn(tGpsFixRecord& fix);
    void UpdateClimbRate(tGpsFixRecord& fix);
    // Part of the once-a-second step.
    void CheckReceiverTimeout();
    // The first receiver data after a silence: leaves demo mode, switches
    // the simulator off, starts the countdown.
    void NoteReceiverData(uint32_t now, bool clearAutoBaud);

    // ---- receiver control --------------------------------------------------------------------------
    void OnReceiverMessage(const tBinaryGpsMessage& message);  // locked
    void ConfigureReceiver();                                   // locked
    void ApplyPositionPinning(bool on);                         // locked
    void SetSolutionCriteria();
    void QueryDgpsStatus();
    void ConfigureDgps(const tSerialPortSettings& settings);    // takes the lock
    void InitializeReceiver(const tLatLon& position, double altitudeFeet, uint8_t dateTimeValid,
                            const tDateTime& dateTime);        // locked
    void ColdStartReceiver();                                  // takes the lock
    void SwitchReceiverProtocol();                             // locked
    // Without any lock (a single byte).
    [[nodiscard]] uint8_t IsModuleResponding() const { return moduleResponding.load(); }

    // ---- clock, zone and daylight saving (the time group) ------------------------------------------
    // Tick hook (kernel lock only): advance the GPS clock; request 17 goes
    // to the own mailbox when its whole seconds change.
    void PostElapsed(int32_t ms) { time.PostElapsed(ms); }
    int64_t SyncTime(const tDateTime& fixTime, uint8_t valid, uint8_t notTaken,
                     tGpsTimeGroup::eFixTime parts = tGpsTimeGroup::eFixTime::kDateAndTime)
    {
        return time.SyncTime(fixTime, valid != 0, notTaken != 0, parts);
    }
    // Locked: the region and rule of the time settings, then daylight saving.
    void RecomputeTime();
    // Registry notice: the store came up (service 6): saved time, rules,
    // and the heading history seeded from the last position's course.
    void OnServiceRegistered(int32_t service);

    // ---- simulator (the simulator group) -----------------------------------------------------------
    void ApplySimulatorSettings(const tGpsSimulatorSettings& settings);  // locked
    // Once-a-second step 3: one simulated fix, published with EPE 0.
    void SimulatorStep();
    // Request 27: clears Use Indoors (locked).
    void ClearUseIndoors();

    // ---- members, in the order of the unit's state ------------------------------------------------
    tGpsStateHooks hooks;

    // 1. Source.
    tDataSourceId sourceDevice{0, 0};
    volatile uint8_t autoGpsSelection = 1;
    // 2. Rate-of-turn and climb filters.
    tMovingAverage rateOfTurnFilter{2, 100.0f};
    double previousHeading = 0.0;
    uint32_t previousHeadingTime = 0;
    tMovingAverage climbFilter{7, 100.0f};
    double previousAltitude = 0.0;
    uint32_t previousAltitudeTime = 0;
    // 3. Setting flags.
    uint8_t positionPinning = 0;
    uint8_t useWaas = 1;
    uint8_t trackSmoothing = 1;
    uint8_t useIndoors = 0;
    // 4. Heading history.
    double heldHeading = 0.0;
    int8_t northRing[kHeadingRingLength] = {};
    int8_t eastRing[kHeadingRingLength] = {};
    // 5. Clock and zone (gps_time.h).
    tGpsTimeGroup time;
    // 6. The published fix.
    tGpsFixRecord fix;
    double epeMetres = 0.0;
    // 7. Satellites.
    int16_t satelliteCount = 0;
    float dops[kGpsDopCount] = {};
    tGpsSatelliteInfo satellites[kGpsChannelCount];
    tGpsChannelStatus channels[kGpsChannelCount];
    // 8. Subscribers: time, fix, satellites, status.
    tSubscriptionList subscribers[4] = {tSubscriptionList(kGpsSubscriberCapacity), tSubscriptionList(kGpsSubscriberCapacity),
                                        tSubscriptionList(kGpsSubscriberCapacity), tSubscriptionList(kGpsSubscriberCapacity)};
    // 9. Lock and own mailbox.
    tMutex lock{0, "GpsState"};
    tMailboxHandle ownMailbox;
    // 10. Simulator (gps_simulator.h).
    tGpsSimulatorGroup simulator;
    // 11. DGPS status.
    uint8_t dgpsInUse = 0;
    uint32_t beaconDeadline = 0;
    uint8_t beaconStatusSeen = 0;
    int16_t beaconValueA = 0;
    int16_t beaconValueB = 0;
    int16_t beaconRateIndex = 0;
    float beaconFrequencyKhz = 0.0f;
    uint8_t differentialOff = 0;
    int16_t dgpsStation = 0;
    int16_t dgpsAge = 999;
    // 12. NMEA work area (the decoders fill it) and the kept sentences.
    tNmeaWorkArea work;
    tNmeaKeptSentences kept;
    // 13. Receiver supervision.
    uint8_t binaryConfigured = 0;
    uint32_t moduleDeadline = 0;
    // Read without a lock by pages and host threads (a key script waiting
    // for what the first fix brings stops waiting once the receiver is
    // silent).
    std::atomic<uint8_t> moduleResponding{0};
    uint32_t headingHoldDeadline = 0;
    tMovingAverage epeFilter{15, 100.0f};
    // Valid receiver fixes published since start, read without a lock by
    // host threads (a key script waiting for the first fix).
    std::atomic<uint32_t> receiverFixes{0};
    // Whether the receiver has given the type of a fix (two- or
    // three-dimensional): an NMEA receiver with a GSA sentence kept at its
    // RMC; binary and NMEA 2000 fixes always carry it. Read without a lock
    // by host threads: the fixes of a receiver that gives none are never
    // three-dimensional.
    std::atomic<bool> fixTypeGiven{false};
    // Times the simulator was turned on since start, and the count at the
    // last simulator step: a turn-on whose first step has not come yet
    // owes the pages its first simulated fix (a key script waits for it).
    std::atomic<uint64_t> simulatorStarts{0};
    std::atomic<uint64_t> simulatorStartsStepped{0};
    uint8_t havePreviousPosition = 0;
    tMercatorPoint previousPosition;
    int32_t startCountdown = 0;
    tString receiverText;
    uint8_t receiverInitialised = 0;
    int32_t currentBaud = kGpsDefaultBaud;
    uint8_t autoBaud = 1;
    tWaypointRecord pendingDsc;
    // The heading smoothing's previous point and first-position flag.
    tMercatorPoint smoothingPrevious;
    uint8_t smoothingFirst = 1;

private:
    [[nodiscard]] tSerialServer& Serial() const;
    [[nodiscard]] bool ReceiverSpeaksNmea() const;
    void SendBinary(const tBinaryGpsMessage& message);
    void SendSentence(const tString& sentence);
    void StoreSerialWaypoint(tWaypointRecord& record, bool replaceOwn);
};

// A binary message of id with count zeroed data words and flags.
[[nodiscard]] tBinaryGpsMessage MakeBinaryMessage(int16_t id, int16_t count, int16_t flags = 0);
// Handler of the server's mail (start-up task).
void GpsServerHandleMail(tSharedRef<tMail>& mail);
