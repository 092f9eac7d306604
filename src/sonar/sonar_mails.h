// The Sonar service's mails: the requests it posts to its own mailbox and
// the notifications it sends to subscribers (service 20).
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "foundation/map_coordinates.h"

inline constexpr int32_t kSonarRequestSlots = 68;
inline constexpr int32_t kSonarNotificationSlots = 17;

enum eSonarRequest : int16_t {
    kSonarProcessPing = 4,
    kSonarPingTick = 24,   // the 50 ms tick's work, done in the Sonar task
    kSonarSourceStep = 25,
    kSonarWaterSpeed = 26,
    kSonarTemperatures = 27,
    kSonarDepth = 28,
};

enum eSonarNotification : int16_t {
    kSonarNotifyPingDone = 0,
    kSonarNotifyDepth = 1,
    kSonarNotifyTemperatures = 2,
    kSonarNotifyWaterSpeed = 3,
    kSonarNotifyColumn = 31,
    kSonarNotifySensitivity = 53,
    kSonarNotifyPosition = 62,
};

// Requests without a payload (4, 24, 25).
class tSonarSignalMail final : public tMail {
public:
    explicit tSonarSignalMail(int16_t id) : tMail(kServiceSonar, id) {}
};

// 26, 27 and 28.
class tSonarValuesMail final : public tMail {
public:
    explicit tSonarValuesMail(int16_t id) : tMail(kServiceSonar, id) {}
    float value[3] = {};
    uint8_t valid[3] = {};
    uint8_t channel0 = 0;  // 28: the depth is channel 0's
};

// Every notification: the subscriber's value first, then the payload of
// its kind (unused members stay zero).
struct tSonarNotifyData {
    int32_t subscriberValue = 0;
    // 1 depth: primary, other; 2 temperatures; 3 water speed.
    float value[3] = {};
    uint8_t valid[3] = {};
    uint8_t primaryIsChannel1 = 0;
    // 31 column data.
    int16_t chartLine = 0;
    int16_t bottomRow = 0;
    int16_t surfaceRow = 0;
    float upper = 0.0f;
    float lower = 0.0f;
    int16_t sampleCount = 0;
    tSharedRef<uint8_t> samples;
    uint8_t channel0 = 0;
    // 53 sensitivity: channel 1 kinds 0..2, then channel 0.
    int16_t sensitivity[6] = {};
    // 62 position.
    tLatLon position;
    int32_t courseValid = 0;
    float course = 0.0f;
    float speed = 0.0f;
    float altitude = 0.0f;
    int32_t altitudeKnown = 0;
};

class tSonarNotifyMail final : public tMail, public tSonarNotifyData {
public:
    tSonarNotifyMail(int16_t id, const tSonarNotifyData& data) : tMail(kServiceSonar, id), tSonarNotifyData(data) {}
};
