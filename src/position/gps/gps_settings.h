// The GPS settings: small records of the user-data store (entry 0 of each
// group). Every read fills the defaults first, decodes the record over them,
// and writes the values then held back when the record is missing or runs
// out early. The GPS client's set operations store the record and then apply
// the value to the GPS state.
#pragma once

#include <cstdint>

#include "foundation/map_coordinates.h"

class tBufferedStream;

inline constexpr int32_t kPositionPinningGroup = 21;   // bool, off
inline constexpr int32_t kGpsSimulatorGroup = 23;      // tGpsSimulatorSettings
inline constexpr int32_t kUseWaasGroup = 68;           // bool, on
inline constexpr int32_t kExternalAntennaGroup = 79;   // bool, off
inline constexpr int32_t kTrackSmoothingGroup = 80;    // bool, on
inline constexpr int32_t kWaasParamsGroup = 81;        // tWaasParams
inline constexpr int32_t kAutoGpsSelectionGroup = 117; // bool, on

// The one-byte flag records 21, 68, 79, 80 and 117: the default of each
// (false for any other group), the stored value, and storing one.
[[nodiscard]] bool GpsFlagDefault(int32_t group);
[[nodiscard]] bool LoadGpsFlag(int32_t group);
void StoreGpsFlag(int32_t group, bool value);

// 100 statute miles per hour in knots: the simulator's default speed.
inline constexpr double kDefaultSimulatorSpeed = 86.8976241903323;

// The simulator's record (group 23). Stream form (42 bytes): double
// latitude, double longitude, double course, double speed, double altitude,
// bool on, bool self-driven.
struct tGpsSimulatorSettings {
    tLatLon position;                      // radians
    double course = 0.0;                   // radians
    double speed = kDefaultSimulatorSpeed; // knots
    double altitude = 0.0;                 // feet
    uint8_t on = 0;
    uint8_t selfDriven = 1;

    void Write(tBufferedStream& out) const;
    void Read(tBufferedStream& in);
};
void LoadSimulatorSettings(tGpsSimulatorSettings& settings);
void StoreSimulatorSettings(const tGpsSimulatorSettings& settings);

// The receiver's WAAS/EGNOS parameters (group 81). Stream form (20 bytes):
// i16 mode, u16 second, i32 third, fourth, fifth, sixth; the mode is read
// back sign-extended from its 16 bits, the second from its unsigned 16 bits.
struct tWaasParams {
    int32_t mode = 0;
    uint16_t second = 1000;
    int32_t third = 400;
    int32_t fourth = 30000;
    int32_t fifth = 120000;
    int32_t sixth = 10;

    void Write(tBufferedStream& out) const;
    void Read(tBufferedStream& in);
    friend bool operator==(const tWaasParams&, const tWaasParams&) = default;
};
void LoadWaasParams(tWaasParams& params);
void StoreWaasParams(const tWaasParams& params);
