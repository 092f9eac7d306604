// The GPS service's client (service 9) as far as the settings go: each
// setting is a record of the user-data store; a setter stores it and hands
// the value to the GPS state. Until the GPS subsystem runs, the GPS state is
// tGpsState below, which tests set directly.
#pragma once

#include <cstdint>

#include "kernel/mail.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"
#include "position/gps/gps_records.h"

inline constexpr int32_t kPositionPinningGroup = 21;
inline constexpr int32_t kUseWaasGroup = 68;
inline constexpr int32_t kExternalAntennaGroup = 79;
inline constexpr int32_t kTrackSmoothingGroup = 80;
inline constexpr int32_t kWaasParamsGroup = 81;
inline constexpr int32_t kAutoGpsSelectionGroup = 117;

// The receiver parameters of record group 81 (mode stored as i16).
struct tWaasParams {
    int32_t mode = 0;
    uint16_t second = 1000;
    int32_t third = 400;
    int32_t fourth = 30000;
    int32_t fifth = 120000;
    int32_t sixth = 10;
};

// What the GPS task would own: plain fields, used by the GroupManager task
// and tests only.
struct tGpsState {
    bool simulatorOn = false;  // the GPS simulator runs
    bool useIndoors = false;   // GPS engine off (not stored)
    int32_t coldStarts = 0;    // cold starts asked for
};
[[nodiscard]] tGpsState& GpsState();

// Requests the serial server posts to the GPS service (no reply).
enum eGpsRequestId : int16_t {
    kGpsBinaryMessage = 0,  // tGpsBinaryMessageMail
    kGpsBeaconStatus = 20,  // tGpsBeaconStatusMail
    kGpsSentence = 21,      // tGpsSentenceMail
};

class tGpsBinaryMessageMail final : public tMail {
public:
    explicit tGpsBinaryMessageMail(const tBinaryGpsMessage& message)
        : tMail(kServiceGps, kGpsBinaryMessage), message(message)
    {
    }
    tBinaryGpsMessage message;
};

// The beacon receiver's report: its two status values, bit-rate index and
// frequency.
class tGpsBeaconStatusMail final : public tMail {
public:
    tGpsBeaconStatusMail(uint16_t a, uint16_t b, uint16_t rateIndex, float frequencyKhz)
        : tMail(kServiceGps, kGpsBeaconStatus), a(a), b(b), rateIndex(rateIndex), frequencyKhz(frequencyKhz)
    {
    }
    uint16_t a;
    uint16_t b;
    uint16_t rateIndex;
    float frequencyKhz;
};

// One received sentence, ending in CR LF, and the framer it came from (0 the
// receiver port, 1 user port 1).
class tGpsSentenceMail final : public tMail {
public:
    tGpsSentenceMail(const tString& sentence, int32_t framer)
        : tMail(kServiceGps, kGpsSentence), sentence(sentence), framer(framer)
    {
    }
    tString sentence;
    int32_t framer;
};

struct tSerialPortSettings;

class tGpsClient : public tServiceClient {
public:
    tGpsClient();

    // Group 68, default on.
    [[nodiscard]] bool GetWaas();
    void SetWaas(bool on);
    // Group 81; absent: the defaults above, stored.
    void GetWaasParams(tWaasParams& params);
    void SetWaasParams(const tWaasParams& params);
    // Group 21, default off.
    [[nodiscard]] bool GetPositionPinning();
    void SetPositionPinning(bool on);
    // Group 80, default on.
    [[nodiscard]] bool GetTrackSmoothing();
    void SetTrackSmoothing(bool on);
    // Group 117, default off.
    [[nodiscard]] bool GetAutoGpsSelection();
    void SetAutoGpsSelection(bool on);
    // Group 79, default off.
    [[nodiscard]] bool GetExternalAntenna();
    void SetExternalAntenna(bool on);
    // The GPS state's indoor flag.
    [[nodiscard]] bool GetUseIndoors();
    void SetUseIndoors(bool on);
    // Restarts the receiver without its last position.
    void ColdStartReceiver();

    // Post the request to the GPS service and return at once; from emulated
    // interrupts too. A request that cannot be delivered is dropped.
    void PostBinaryMessage(const tBinaryGpsMessage& message);
    void PostBeaconStatus(uint16_t a, uint16_t b, uint16_t rateIndex, float frequencyKhz);
    void PostSentence(const tString& sentence, int32_t framer);

    // The serial port settings just saved (the receiver control reads which
    // ports carry a GPS); nothing until the GPS service is built.
    void ApplyPortSettings(const tSerialPortSettings& settings);
};
