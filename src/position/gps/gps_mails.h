// The mails of the GPS service (service 9): the four mails it posts to its
// subscribers (time, fix, satellites, DGPS status) and the requests others
// post to it. Every subscriber mail starts with the event id the subscriber
// gave; one mail is made per subscriber.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "position/gps/gps_records.h"

// A received NMEA 2000 message as it travels to the GPS service: its PGN,
// its length in bytes and the bytes.
struct tN2kMessageData {
    int32_t pgn = 0;
    int32_t length = 0;
    tSharedRef<uint8_t> bytes;
};

// Decodes a GNSS message of the given row of the NMEA 2000 data table into
// the GPS work area. The NMEA 2000 stack installs it at start-up; without it
// such messages change nothing.
using tGnssMessageDecoder = bool (*)(int32_t row, const tN2kMessageData& message, tNmeaWorkArea& work);
void SetGnssMessageDecoder(tGnssMessageDecoder decoder);

// Mails to subscribers.
enum eGpsMailId : int16_t {
    kGpsTimeMailId = 1,
    kGpsFixMailId = 2,
    kGpsSatelliteMailId = 3,
    kGpsStatusMailId = 4,
};

// Requests to the server (ids without a handler are never posted).
enum eGpsRequestId : int16_t {
    kGpsBinaryMessage = 0,  // tGpsBinaryMessageMail
    kGpsSecondElapsed = 17, // tGpsSecondMail, from the tick
    kGpsBeaconStatus = 20,  // tGpsBeaconStatusMail
    kGpsSentence = 21,      // tGpsSentenceMail
    kGpsN2kMessage = 22,    // tGpsN2kMail
    kGpsIgnoredPair = 26,   // two i32, nobody posts it
    kGpsWaasParams = 27,    // tGpsWaasParamsMail
};
inline constexpr int32_t kGpsRequestCount = 37;

// ---- subscriber mails ------------------------------------------------------------------------------

class tGpsTimeMail final : public tMail {
public:
    tGpsTimeMail(int16_t eventId, const tDateTime& utc, const tDateTime& local)
        : tMail(kServiceGps, kGpsTimeMailId), eventId(eventId), utc(utc), local(local)
    {
    }
    int16_t eventId;
    tDateTime utc;
    tDateTime local;
};

class tGpsFixMail final : public tMail {
public:
    tGpsFixMail(int16_t eventId, const tGpsFixRecord& fix) : tMail(kServiceGps, kGpsFixMailId), eventId(eventId), fix(fix)
    {
    }
    int16_t eventId;
    tGpsFixRecord fix;
};

class tGpsSatelliteMail final : public tMail {
public:
    explicit tGpsSatelliteMail(int16_t eventId) : tMail(kServiceGps, kGpsSatelliteMailId), eventId(eventId) {}
    int16_t eventId;
    tGpsChannelStatus channels[kGpsChannelCount];
    float dops[kGpsDopCount] = {};
    int16_t satelliteCount = 0;
    tGpsSatelliteInfo satellites[kGpsChannelCount];
};

// DGPS state: 0 corrections in use, 1 no DGPS source reports, 2 the
// receiver turned differential off, 3 a source reports but corrections are
// not used.
class tGpsStatusMail final : public tMail {
public:
    explicit tGpsStatusMail(int16_t eventId) : tMail(kServiceGps, kGpsStatusMailId), eventId(eventId) {}
    int16_t eventId;
    int32_t dgpsState = 1;
    uint8_t beaconStatusSeen = 0;
    int16_t dgpsAge = 999;
    int16_t dgpsStation = 0;
    int16_t beaconValueA = 0;
    int16_t beaconValueB = 0;
    int16_t beaconRateIndex = 0;
    float beaconFrequencyKhz = 0.0f;
};

// ---- requests --------------------------------------------------------------------------------------

class tGpsBinaryMessageMail final : public tMail {
public:
    explicit tGpsBinaryMessageMail(const tBinaryGpsMessage& message)
        : tMail(kServiceGps, kGpsBinaryMessage), message(message)
    {
    }
    tBinaryGpsMessage message;
};

// The new whole seconds of the GPS clock.
class tGpsSecondMail final : public tMail {
public:
    explicit tGpsSecondMail(int32_t seconds) : tMail(kServiceGps, kGpsSecondElapsed), seconds(seconds) {}
    int32_t seconds;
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

class tGpsN2kMail final : public tMail {
public:
    tGpsN2kMail(const tN2kMessageData& message, int32_t kind, int32_t device)
        : tMail(kServiceGps, kGpsN2kMessage), message(message), kind(kind), device(device)
    {
    }
    tN2kMessageData message;
    int32_t kind;
    int32_t device;
};

class tGpsWaasParamsMail final : public tMail {
public:
    tGpsWaasParamsMail() : tMail(kServiceGps, kGpsWaasParams) {}
    int32_t values[6] = {};
};
