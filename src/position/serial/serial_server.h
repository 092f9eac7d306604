// The SerialServer (service 19): owns the unit's three serial ports.
//
// Port 0 is the built-in GPS receiver (the receiver port); ports 1 and 2 are
// the user ports. The server opens, closes and sets the rates of the ports
// from the settings records of groups 19 and 20, frames what arrives (NMEA
// 0183 sentences on the receiver port and user port 1, binary receiver
// frames on the receiver port, a DGPS beacon receiver's status and
// correction bytes on user port 1) and posts it to the GPS service, sends
// the NMEA 0183 output sentences, the receiver's commands, the beacon
// receiver's commands and its corrections, bridges the receiver port to a
// user port on request, and runs the factory loop-back test.
//
// It is an init-only server: its mail (the event generator's one-second
// timer and the service notices) is handled in the start-up task, and
// tSerialClient calls the one server object directly, in the caller's task,
// under its mutex. The receive callbacks run in the host ports' threads
// inside an emulated interrupt, without the mutex; each touches only its own
// port's framing state, except that the correction buffer is shared by the
// beacon callback and the tick and is worked on under the kernel lock.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "host/serial_port.h"
#include "kernel/init_server.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "position/gps/gps_records.h"
#include "position/serial/serial_run_mode.h"
#include "position/serial/serial_settings.h"

class tGpsClient;
class tEventGeneratorClient;

inline constexpr int16_t kReceiverPort = 0;
inline constexpr int32_t kReceiverStartBaud = 4800;
inline constexpr int32_t kSerialTimerPeriodMs = 1000;
inline constexpr int32_t kNmeaQueryPeriodMs = 5000;
inline constexpr int32_t kBinaryHoldoffMs = 3000;
inline constexpr int32_t kCorrectionPacingMs = 100;
inline constexpr int32_t kLoopbackBaud = 250000;
inline constexpr int32_t kLoopbackBytes = 1024;
inline constexpr int32_t kLoopbackWaitMs = 250;
inline constexpr uint8_t kLoopbackFirstByte = 172;

inline constexpr int32_t kNmeaFramerBytes = 328;
// The longest sentence taken, '$' to LF: the standard's 82 characters and
// the longer sentences some receivers send.
inline constexpr int32_t kNmeaSentenceMax = 102;
// Sentences the GPS service may have waiting before the framers hold back
// new ones (counted as lost), and the period of the overrun message.
inline constexpr int16_t kSentenceBacklogLimit = 100;
inline constexpr uint32_t kOverrunLogPeriodMs = 1000;
inline constexpr int32_t kReceiverBufferBytes = 512;
inline constexpr int32_t kCorrectionBufferBytes = 200;
inline constexpr int16_t kCorrectionMessageId = 1351;
// Binary frames: the first word, and the largest data word count accepted.
inline constexpr uint16_t kBinaryFrameSync = 0x81FF;
inline constexpr int32_t kBinaryMaxWords = 249;

// The run mode in which the receiver port stays open whatever the settings
// say (factory test mode "TEST").
inline constexpr int32_t kSerialFactoryTestMode = 1;

// The host services the server uses; the defaults are the host serial ports,
// the monotonic clock, the run mode handed on above and TaskSleep. Tests put
// recorders in their place.
struct tSerialServerHooks {
    bool (*portStart)(int port, int32_t baud, tSerialReceiveCallback callback, void* context);
    bool (*portWrite)(int port, const void* bytes, int32_t count);
    void (*setBaud)(int port, int32_t baud);
    void (*portClose)(int port);
    uint32_t (*tickCount)();  // milliseconds, wrapping
    int32_t (*runMode)();     // 1: factory test mode "TEST"
    void (*sleep)(int32_t ms);
};
[[nodiscard]] tSerialServerHooks DefaultSerialServerHooks();
// Hooks that open nothing and drop every write, with a tick count that stays
// 0 and run mode 0: the byte level alone (benchmarks, fuzzing).
[[nodiscard]] tSerialServerHooks DetachedSerialServerHooks();

class tSerialServer {
public:
    // The program's server.
    [[nodiscard]] static tSerialServer& The();

    explicit tSerialServer(const tSerialServerHooks& hooks = DefaultSerialServerHooks());
    ~tSerialServer();
    tSerialServer(const tSerialServer&) = delete;
    tSerialServer& operator=(const tSerialServer&) = delete;

    // ---- start-up and mail (start-up task) ------------------------------------------------------
    // Opens the receiver port when the model asks for it, sets both settings
    // to their defaults and watches the GPS and EventGenerator services.
    void Start(tMailboxHandle ownMailbox, int32_t modelFeature4);
    // The timer mail of the event generator and the service notices; other
    // mails are ignored.
    void OnMail(const tMail& mail);
    void OnServiceRegistered(int32_t service);
    void OnTick(int32_t elapsedMs);

    // ---- settings and ports --------------------------------------------------------------------
    // Closes and opens the ports for settings, makes them the settings in
    // force and restarts the one-second timer.
    void ApplyPortSettings(const tSerialPortSettings& settings);
    void SetBeaconSettings(const tBeaconSettings& settings);
    // The receiver port's rate, unless a hold is on.
    void SetReceiverBaud(int32_t baud);
    // 0 passed, 1 failed.
    int16_t RunLoopbackTest(int16_t port);

    // ---- byte level ----------------------------------------------------------------------------
    // The NMEA framer of index 0 (receiver port) or 1 (user port 1).
    void SerialFrameNmeaInput(const uint8_t* bytes, int32_t count, int16_t index);
    // Everything the receiver port receives.
    void SerialBufferGpsStream(const uint8_t* bytes, int32_t count);
    // The beacon receiver's bytes on a user port.
    void OnBeaconBytes(const uint8_t* bytes, int32_t count);
    void OnLoopbackBytes(const uint8_t* bytes, int32_t count);
    // Frames message for the receiver and writes it to port 0.
    void SendBinaryFrame(const tBinaryGpsMessage& message);
    // Queues correction bytes and sends at most one block of them to the
    // receiver (count 0: only what waits). Takes the kernel lock.
    void ForwardCorrections(const uint8_t* bytes, int32_t count);
    void BeaconBinaryControl(int16_t port);
    void BeaconReceiverControl(int16_t port);
    // One 0xAA 0x55 packet to port 1.
    void SendPacket(const uint8_t* bytes, int32_t count);
    // "$Version ..." to port 1; false when it is too long or was not queued.
    bool SendVersionReply(const tString& text);
    // sentence with its checksum and CR LF to port.
    void SendSentence(int16_t port, tString sentence);

    // Receive callbacks handed to the host ports.
    static void ReceiverCallback(tSharedRef<unsigned char> buffer, int32_t count, void* context);
    static void NmeaInputCallback(tSharedRef<unsigned char> buffer, int32_t count, void* context);
    static void BeaconCallback(tSharedRef<unsigned char> buffer, int32_t count, void* context);
    static void LoopbackCallback(tSharedRef<unsigned char> buffer, int32_t count, void* context);

    // ---- state ---------------------------------------------------------------------------------
    // Read directly by the GPS service.
    volatile uint8_t receiverSpeaksNmea = 1;
    uint8_t beaconStatusFresh = 0;
    int32_t nmeaQueryCountdownMs = kNmeaQueryPeriodMs;
    // After a good binary frame, until binaryHoldoffUntil (tick ms), a '$'
    // does not switch the receiver port back to sentences.
    uint8_t binaryHoldoff = 0;
    uint32_t binaryHoldoffUntil = 0;
    uint8_t lastQueryKind = 1;
    tSerialPortSettings portSettings;

    tMutex lock;
    uint8_t passThrough = 0;
    int16_t passThroughPort = 1;
    tBeaconSettings beaconSettings;
    tMailboxHandle ownMailbox;
    uint8_t receiverBuffer[kReceiverBufferBytes] = {};
    int16_t receiverCount = 0;
    tSharedRef<tGpsClient> gps;
    tSharedRef<tEventGeneratorClient> events;
    uint8_t beaconCommandPending = 1;

    struct tBeaconStatusAssembly {
        uint16_t slots[9] = {};  // L0..L5 of a long message, S0..S2 (slots 6..8) of a short one
        int16_t bytesLeft = 0;
        int16_t kind = 0;  // 1 long, 0 short
        int16_t next = 0;  // slot of the next byte
    } beaconStatus;

    uint32_t nextCorrectionTick = 0;
    int16_t correctionCount = 0;
    uint8_t correctionBuffer[kCorrectionBufferBytes] = {};

    struct tFramerContext {
        tSerialServer* owner;
        int16_t index;
    } nmeaInput[2];
    struct tFramerBuffer {
        int16_t length = 0;
        uint8_t bytes[kNmeaFramerBytes] = {};
    } nmeaBuffer[2];

    uint16_t beaconReportA = 0;
    uint16_t beaconReportB = 0;
    uint16_t beaconReportRateIndex = 0;
    float beaconReportFrequencyKhz = 0.0f;
    volatile int16_t loopbackCount = 0;
    tSharedRef<uint8_t> loopbackBuffer;
    uint8_t timerRunning = 0;
    volatile uint8_t outputHold = 0;
    volatile uint8_t baudHold = 0;

    // Binary framing of the receiver port: 0 looking for a header, 1 header
    // seen, 2 header good, reading dataBytes of data.
    int16_t frameState = 0;
    int16_t frameDataBytes = 0;

    // The receiver port's rate while the server holds it open (0: closed).
    int32_t receiverPortBaud = 0;

    // What the settings have opened user ports 1 and 2 with (index 0 unused).
    struct tUserPort {
        uint8_t open = 0;
        int32_t baud = 0;
        tSerialReceiveCallback callback = nullptr;
        void* context = nullptr;
    } userPorts[3];

    // Sentences lost since the last overrun message, and when it went out
    // (kernel lock).
    uint32_t overrunLost = 0;
    uint8_t overrunLogged = 0;
    uint32_t overrunLoggedAt = 0;

    tSerialServerHooks hooks;

private:
    void DeliverBinaryFrame(const uint8_t* frame, int32_t dataBytes);
    void OpenPort(int16_t port, int32_t baud, tSerialReceiveCallback callback, void* context);
    // Brings a user port to the wanted role and rate: closed and opened
    // again only for another role, its rate changed in place.
    void SetUserPort(int16_t port, const tUserPort& wanted);
    void ClosePort(int16_t port);
    void Write(int16_t port, const void* bytes, int32_t count);
    [[nodiscard]] tSharedRef<tGpsClient> Gps();
    // Hands bytes to the binary frame machine as they fit its buffer; returns
    // how many it took (fewer than count when the port went back to
    // sentences: the rest is theirs). While the port talks sentences the
    // machine only watches for a good frame.
    int32_t FeedFrameMachine(const uint8_t* bytes, int32_t count);
    // Runs the binary state machine over the receiver buffer; true when the
    // port went back to sentences (what was held went to the NMEA framer).
    bool RunFrameMachine();
    [[nodiscard]] bool BinaryHoldoffRunning() const;
    // A framed sentence to the GPS service, or counted as lost when it lags.
    void PostSentence(const uint8_t* text, int32_t length, int16_t index);
    // Counts a lost sentence; logs at most once a second, with the count.
    void NoteNmeaOverrun();
};

// Task-table set-up function: makes the server's mailbox, starts the server
// and registers service 19 with the server's mail handler.
void SerialServerTask(tInitServerSetup* setup);
