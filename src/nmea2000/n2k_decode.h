// Decoding of the data PGNs: sixteen PGNs in one table. Kind 0 rows are
// GNSS data for the GPS state of the selected source; kinds 1 and 2 become
// data items, in display units, in the sending device's store of the bus
// device list, and register the device with the fuel model.
#pragma once

#include <cstdint>

#include "foundation/data_item.h"
#include "foundation/shared_ref.h"
#include "position/gps/gps_records.h"

class tN2kDeviceList;
class tFuelModel;

// A received NMEA 2000 message as it travels to the GPS service: its PGN,
// its length in bytes and the bytes.
struct tN2kMessageData {
    int32_t pgn = 0;
    int32_t length = 0;
    tSharedRef<uint8_t> bytes;
};

// Row index and kind of a PGN of the table, -1 for others.
[[nodiscard]] int32_t N2kDataPgnIndex(uint32_t pgn);
[[nodiscard]] int32_t N2kDataPgnKind(uint32_t pgn);
[[nodiscard]] uint32_t N2kDataPgnOfRow(int32_t row);
inline constexpr int32_t kN2kDataPgnRows = 16;

// Field readers: little-endian at a byte offset; a field not wholly inside
// the message gives the not-available value and false; otherwise the value,
// valid below the not-available threshold (i64: from 0 up).
uint8_t N2kReadU8(const uint8_t* data, int32_t length, int32_t at, bool& valid);
int8_t N2kReadI8(const uint8_t* data, int32_t length, int32_t at, bool& valid);
uint16_t N2kReadU16(const uint8_t* data, int32_t length, int32_t at, bool& valid);
int16_t N2kReadI16(const uint8_t* data, int32_t length, int32_t at, bool& valid);
uint32_t N2kReadU32(const uint8_t* data, int32_t length, int32_t at, bool& valid);
int32_t N2kReadI32(const uint8_t* data, int32_t length, int32_t at, bool& valid);
int64_t N2kReadI64(const uint8_t* data, int32_t length, int32_t at, bool& valid);

// Days since 1970 to days since 2000, and days since 2000 to a date.
[[nodiscard]] int32_t N2kDaysSince1970To2000(int32_t days);
void N2kDaysToDate(int32_t days, int32_t& year, int32_t& month, int32_t& day);

// What decoding a device message needs besides the list; each may be null.
struct tN2kDecodeHooks {
    tFuelModel* fuel = nullptr;
    // A bus water speed (knots) for the water distance log.
    void (*waterSpeed)(double knots, bool valid) = nullptr;
    // Temperature instances 0..2 for the temperature log (channel, value).
    void (*temperature)(int32_t channel, float celsius, bool valid) = nullptr;
    // Event 2 (device list changed).
    void (*changed)() = nullptr;
};

// Stores value in the device's store: an existing (data id, instance) entry
// takes value, validity and instance; a new one is added only when valid.
void N2kDeviceValueUpdate(tN2kDeviceList& list, int32_t device, const tDataItemValue& value);

// Decodes a kind-1 or kind-2 message of the device at index `device`.
void N2kDecodeDeviceData(tN2kDeviceList& list, int32_t device, int32_t row, const uint8_t* data, int32_t length,
                         const tN2kDecodeHooks& hooks);

// Decodes a kind-0 message into the GPS work area (fix status, time and
// date, satellites, DOPs, position error). False for other rows.
bool N2kDecodeGnss(int32_t row, const uint8_t* data, int32_t length, tNmeaWorkArea& work);
// The GPS service's entry: the message's bytes decoded as N2kDecodeGnss.
bool N2kDecodeForDevice(int32_t row, const tN2kMessageData& message, tNmeaWorkArea& work);
