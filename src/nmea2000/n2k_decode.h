// Decoding of the data PGNs: sixteen PGNs in one table. Kind 0 rows are
// GNSS data for the GPS state of the selected source; kinds 1 and 2 become
// data items, in display units, in the sending device's store of the bus
// device list, and register the device with the fuel model.
#pragma once

#include <cstdint>

#include "foundation/data_item.h"
#include "foundation/shared_ref.h"
#include "position/gps/gps_mails.h"
#include "position/gps/gps_records.h"

class tN2kDeviceList;
class tFuelModel;


// Row index and kind of a PGN of the table, -1 for others.
[[nodiscard]] int32_t N2kDataPgnIndex(uint32_t pgn);
[[nodiscard]] int32_t N2kDataPgnKind(uint32_t pgn);
[[nodiscard]] uint32_t N2kDataPgnOfRow(int32_t row);
inline constexpr int32_t kN2kDataPgnRows = 16;

// Field readers. Fields are little-endian and lie at a bit offset of the
// message (byte offset x 8 for whole-byte fields). The bus marks a field
// that carries no value by its top codes, and none of them is ever a value:
// the largest code (all ones in an unsigned field, the largest positive
// value in a signed one) is "not available", the code below it "out of
// range", and in fields of 8 bits or more the code below that is reserved.
// A field that does not lie wholly inside the message is absent as well.
// Absent fields read with valid false.
struct tN2kFieldKind {
    int8_t bits;
    bool isSigned;
};
inline constexpr tN2kFieldKind kN2kU8{8, false};
inline constexpr tN2kFieldKind kN2kI8{8, true};
inline constexpr tN2kFieldKind kN2kU16{16, false};
inline constexpr tN2kFieldKind kN2kI16{16, true};
inline constexpr tN2kFieldKind kN2kU24{24, false};
inline constexpr tN2kFieldKind kN2kI24{24, true};
inline constexpr tN2kFieldKind kN2kU32{32, false};
inline constexpr tN2kFieldKind kN2kI32{32, true};
inline constexpr tN2kFieldKind kN2kI64{64, true};

// The lowest code of a field kind that is not a value.
[[nodiscard]] int64_t N2kFirstAbsentCode(tN2kFieldKind kind);
// The field's value (sign-extended), or the kind's first absent code when
// the field lies outside the message.
int64_t N2kReadField(const uint8_t* data, int32_t length, int32_t bitAt, tN2kFieldKind kind, bool& valid);
// A whole-byte field at a byte offset times its resolution; 0 when absent.
double N2kReadScaled(const uint8_t* data, int32_t length, int32_t at, tN2kFieldKind kind, double resolution,
                     bool& valid);

// The readers by type, at byte offsets.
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
