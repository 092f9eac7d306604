// The GPS service's client (service 9) as far as the settings go: each
// setting is a record of the user-data store; a setter stores it and hands
// the value to the GPS state. Until the GPS subsystem runs, the GPS state is
// tGpsState below, which tests set directly.
#pragma once

#include <cstdint>

#include "kernel/service_client.h"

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
};
