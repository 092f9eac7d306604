// The GPS service's client (service 9). Callers make one on their stack. The
// Post operations build a request mail and post it to the server (from
// emulated interrupts too; an undeliverable request is dropped); every other
// operation works on tGpsState directly in the caller's task, under the
// state's lock unless it says otherwise.
//
// The clock operations live in gps_time.cpp, the settings records and the
// simulator feed in gps_settings.cpp and gps_simulator.cpp.
#pragma once

#include <cstdint>

#include "foundation/data_item.h"
#include "foundation/date_time.h"
#include "foundation/string.h"
#include "kernel/mail.h"
#include "kernel/service_client.h"
#include "kernel/init_server.h"
#include "foundation/map_coordinates.h"
#include "position/gps/gps_mails.h"
#include "position/gps/gps_records.h"
#include "position/gps/gps_settings.h"

class tGpsState;
struct tSerialPortSettings;

class tGpsClient : public tServiceClient {
public:
    tGpsClient();
    // A client of another state object than the program's (tests).
    explicit tGpsClient(tGpsState& state);

    // ---- subscriptions: a full list (20) drops the new entry silently ----------------------------
    void SubscribeTime(uint16_t eventId, tMailboxHandle subscriber);
    void SubscribeFix(uint16_t eventId, tMailboxHandle subscriber);
    void SubscribeSatellites(uint16_t eventId, tMailboxHandle subscriber);
    void SubscribeStatus(uint16_t eventId, tMailboxHandle subscriber);
    void UnsubscribeTime(uint16_t eventId, tMailboxHandle subscriber);
    void UnsubscribeFix(uint16_t eventId, tMailboxHandle subscriber);
    void UnsubscribeSatellites(uint16_t eventId, tMailboxHandle subscriber);
    void UnsubscribeStatus(uint16_t eventId, tMailboxHandle subscriber);

    // ---- clock and zone (gps_time.cpp) -----------------------------------------------------------
    int32_t GetDateTime(tDateTime& local);
    void SetDateTime(const tDateTime& local);
    [[nodiscard]] int32_t GetTimeSeconds();
    [[nodiscard]] int32_t GetSavedTime();
    // Local time minus UTC in force on a local date (its noon): the zone
    // and the daylight-saving rule of the time settings.
    [[nodiscard]] int32_t LocalOffsetOn(const tDateTime& localDate);
    [[nodiscard]] bool HasSavedTime();
    void RecomputeTime();

    // ---- receiver control ------------------------------------------------------------------------
    void InitializeReceiver(const tLatLon& position, double altitudeFeet, uint8_t dateTimeValid,
                            const tDateTime& dateTime);
    void ColdStartReceiver();
    // The serial port settings just saved: DGPS control of a binary receiver.
    void ApplyPortSettings(const tSerialPortSettings& settings);

    // ---- source and indoor use -------------------------------------------------------------------
    [[nodiscard]] tDataSourceId GetSourceDevice();
    void SetSourceDevice(const tDataSourceId& source);
    [[nodiscard]] uint8_t GetUseIndoors();
    // Writes only when the value differs.
    void SetUseIndoors(uint8_t on);

    // ---- settings records (gps_settings.cpp) and the simulator feed (gps_simulator.cpp) ----------
    [[nodiscard]] bool GetPositionPinning();
    void SetPositionPinning(bool on);
    void LoadSimulatorSettings(tGpsSimulatorSettings& settings);
    void SaveSimulatorSettings(const tGpsSimulatorSettings& settings);
    [[nodiscard]] bool GetWaas();
    void SetWaas(bool on);
    [[nodiscard]] bool GetExternalAntenna();
    void SetExternalAntenna(bool on);
    [[nodiscard]] bool GetTrackSmoothing();
    void SetTrackSmoothing(bool on);
    void GetWaasParams(tWaasParams& params);
    void SetWaasParams(const tWaasParams& params);
    [[nodiscard]] bool GetAutoGpsSelection();
    void SetAutoGpsSelection(bool on);
    void FeedSimulatorFix(const tLatLon& position, uint8_t valid, float course, float speed, float altitude,
                          uint8_t courseTrust);

    // ---- requests posted to the server -----------------------------------------------------------
    void PostBinaryMessage(const tBinaryGpsMessage& message);
    void PostSentence(const tString& sentence, int32_t framer);
    // Mails waiting in the server's mailbox (shared with the other servers
    // of the start-up task).
    [[nodiscard]] int16_t PendingRequests() const;
    void PostBeaconStatus(uint16_t a, uint16_t b, uint16_t rateIndex, float frequencyKhz);
    void PostN2kMessage(const tN2kMessageData& message, int32_t kind, int32_t device);
    // Request 27 with the six values.
    void PostWaasParams(const int32_t values[6]);

    [[nodiscard]] tGpsState& State() const { return mState; }

private:
    void Post(const tSharedRef<tMail>& mail);
    tGpsState& mState;
};

// Task-table set-up function: makes the server's mailbox, starts the state
// and registers service 9 with the server's mail handler.
void GpsTask(tInitServerSetup* setup);
