/*
 * Turns the payloads of NMEA 2000 messages into device values and GPS fix data. A table gives each
 * supported message a row number: rows 0 to 3 are decoded into the GPS work area, rows 4 to 15
 * into the value store of the sending device. Both decoders use the same field reader, which
 * refuses fields outside the message and tells not-available codes from readings. A device message
 * can also update the device's instance, product code and state, name it as a source for the fuel
 * model, and report a state change through a hook.
 */
#include "nmea2000/n2k_decode.h"

#include <algorithm>
#include <cstring>

#include "dataitems/n2k_device_list.h"
#include "nmea2000/n2k_fuel_model.h"

namespace {

constexpr tN2kFieldKind kN2kNibble{4, false};

struct tDataPgn {
    uint32_t pgn;
    int32_t kind;
};
// The position in this table is the row number that the switches of both decoders use, so the
// order must stay: 129539 is row 0, 128267 row 4 and 130576 row 15.
constexpr tDataPgn kDataPgns[kN2kDataPgnRows] = {
    {129539, 0}, {129029, 0}, {129540, 0}, {129026, 0}, {128267, 1}, {128259, 2}, {127488, 2}, {127489, 2},
    {127498, 2}, {127505, 2}, {65285, 1},  {130832, 1}, {127508, 1}, {130310, 1}, {130830, 2}, {130576, 2},
};

constexpr double kPsiPerPa = 0.00014503773773017476;
constexpr double kGallonsPerCubicMetre = 264.172052;
constexpr double kKnotsPerMs = 1.9438444924465887;
constexpr double kFeetPerMetre = 3.2808398950131235;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// Joins size bytes with the lowest byte first, so the bytes 34 12 (hex) give 0x1234. It checks no
// bounds; N2kReadField has done so before calling.
uint64_t Raw(const uint8_t* data, int32_t at, int32_t size)
{
    uint64_t v = 0;
    for (int32_t i = size - 1; i >= 0; --i) v = v << 8 | data[at + i];
    return v;
}

// A field at a byte offset; offsets beyond any message are outside it.
int64_t ByteField(const uint8_t* data, int32_t length, int32_t at, tN2kFieldKind kind, bool& valid)
{
    // The limit on length keeps at * 8 within 32 bits, and -1 makes N2kReadField refuse the field.
    // An offset equal to length gets through here but fails the size check there.
    return N2kReadField(data, length, at >= 0 && at <= length && length < (1 << 27) ? at * 8 : -1, kind, valid);
}

// The working state of one device message.
struct tWork {
    tN2kDeviceList& list;
    int32_t device;
    int32_t state;
    // 255 here leaves the device's stored instance as it is, and 0 in product leaves its product
    // code alone.
    uint8_t instance = 255;
    uint16_t product = 0;
    bool engineSource = false;
    bool flowSource = false;
    bool levelSource = false;
    // Invalid readings are passed on too, so that a stored value can lose its valid mark.
    void Put(int32_t id, uint8_t inst, bool valid, double value)
    {
        N2kDeviceValueUpdate(list, device, tDataItemValue(id, inst, valid, value));
    }
};

double Celsius(double kelvin)
{
    return kelvin - 273.15;
}

}  // namespace

int32_t N2kDataPgnIndex(uint32_t pgn)
{
    for (int32_t i = 0; i < kN2kDataPgnRows; ++i) {
        if (kDataPgns[i].pgn == pgn) return i;
    }
    return -1;
}

int32_t N2kDataPgnKind(uint32_t pgn)
{
    const int32_t i = N2kDataPgnIndex(pgn);
    return i < 0 ? -1 : kDataPgns[i].kind;
}

uint32_t N2kDataPgnOfRow(int32_t row)
{
    return row >= 0 && row < kN2kDataPgnRows ? kDataPgns[row].pgn : 0;
}

// Gives the lowest code that means "no reading"; smaller values are readings. An unsigned byte has
// 255 as its largest code and gives 253, a signed byte gives 125, a nibble 15, and a single bit 2,
// which it can never reach.
int64_t N2kFirstAbsentCode(tN2kFieldKind kind)
{
    // The sign bit is not counted, and the cap of 63 keeps both the shift and the result within
    // int64_t.
    const int32_t valueBits = std::min(kind.isSigned ? kind.bits - 1 : static_cast<int32_t>(kind.bits), 63);
    const int64_t largest = valueBits <= 0 ? 0 : static_cast<int64_t>((uint64_t{1} << valueBits) - 1);
    // A one-bit field has no code to spare; narrow fields give up only their
    // largest code, fields of a byte or more the three top ones.
    if (kind.bits < 2) return largest + 1;
    return kind.bits >= 8 ? largest - 2 : largest;
}

// Bit 0 is the lowest bit of byte 0, so a nibble at bit 4 of the byte 0x3A reads 3. A field
// outside the message returns the absent code, and a not-available field returns the code it
// holds, so callers must test valid before using the result.
int64_t N2kReadField(const uint8_t* data, int32_t length, int32_t bitAt, tN2kFieldKind kind, bool& valid)
{
    valid = false;
    const int64_t absent = N2kFirstAbsentCode(kind);
    if (data == nullptr || kind.bits < 1 || kind.bits > 64 || bitAt < 0 || length < 0 ||
        int64_t{bitAt} + kind.bits > int64_t{length} * 8) {
        return absent;
    }
    uint64_t raw = 0;
    // Byte-aligned fields are read by whole bytes, others bit by bit from the top. Both put the
    // lowest byte first, so the order of bits is the same either way.
    if (bitAt % 8 == 0 && kind.bits % 8 == 0) {
        raw = Raw(data, bitAt / 8, kind.bits / 8);
    } else {
        for (int32_t i = kind.bits - 1; i >= 0; --i) {
            const int32_t bit = bitAt + i;
            raw = raw << 1 | ((data[bit / 8] >> (bit % 8)) & 1u);
        }
    }
    int64_t value = static_cast<int64_t>(raw);
    if (kind.isSigned && kind.bits < 64 && (raw >> (kind.bits - 1) & 1u) != 0) {
        // Fills the bits above the field with ones: the byte 0xFE becomes -2. The test for fewer
        // than 64 bits is needed because a shift by 64 is undefined.
        value = static_cast<int64_t>(raw | ~uint64_t{0} << kind.bits);
    }
    // Absent codes lie at the top of the positive range, so a negative value counts as a reading.
    valid = value < absent;
    return value;
}

// Unlike the integer readers, this gives 0.0 for a field that is not available, never a scaled
// absent code.
double N2kReadScaled(const uint8_t* data, int32_t length, int32_t at, tN2kFieldKind kind, double resolution,
                     bool& valid)
{
    const int64_t v = ByteField(data, length, at, kind, valid);
    return valid ? static_cast<double>(v) * resolution : 0.0;
}

// When valid is false this still returns a number from 253 to 255, so the result means nothing
// without the flag.
uint8_t N2kReadU8(const uint8_t* data, int32_t length, int32_t at, bool& valid)
{
    return static_cast<uint8_t>(ByteField(data, length, at, kN2kU8, valid));
}

int8_t N2kReadI8(const uint8_t* data, int32_t length, int32_t at, bool& valid)
{
    return static_cast<int8_t>(ByteField(data, length, at, kN2kI8, valid));
}

uint16_t N2kReadU16(const uint8_t* data, int32_t length, int32_t at, bool& valid)
{
    return static_cast<uint16_t>(ByteField(data, length, at, kN2kU16, valid));
}

int16_t N2kReadI16(const uint8_t* data, int32_t length, int32_t at, bool& valid)
{
    return static_cast<int16_t>(ByteField(data, length, at, kN2kI16, valid));
}

uint32_t N2kReadU32(const uint8_t* data, int32_t length, int32_t at, bool& valid)
{
    return static_cast<uint32_t>(ByteField(data, length, at, kN2kU32, valid));
}

int32_t N2kReadI32(const uint8_t* data, int32_t length, int32_t at, bool& valid)
{
    return static_cast<int32_t>(ByteField(data, length, at, kN2kI32, valid));
}

int64_t N2kReadI64(const uint8_t* data, int32_t length, int32_t at, bool& valid)
{
    return ByteField(data, length, at, kN2kI64, valid);
}

// There are 10957 days from 1 January 1970 to 1 January 2000. Earlier dates come out negative,
// which N2kDaysToDate turns into 1 January 2000.
int32_t N2kDaysSince1970To2000(int32_t days)
{
    return days - 10957;
}

// Counts from day 0, 1 January 2000, taking off whole years and then whole months. Day 59 less the
// 31 of January leaves 28, which is below the 29 days of that February, so the result is 29
// February 2000.
void N2kDaysToDate(int32_t days, int32_t& year, int32_t& month, int32_t& day)
{
    year = 2000;
    auto leap = [](int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    if (days < 0) days = 0;
    while (days >= (leap(year) ? 366 : 365)) days -= leap(year) ? 366 : 365, ++year;
    const int32_t lengths[12] = {31, leap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    month = 1;
    while (month < 12 && days >= lengths[month - 1]) days -= lengths[month - 1], ++month;
    day = days + 1;
}

void N2kDeviceValueUpdate(tN2kDeviceList& list, int32_t device, const tDataItemValue& value)
{
    if (device < 0 || device >= list.Count()) return;
    tDataItemStore* store = list.StoreOf(list.At(device).source);
    if (store == nullptr) return;
    int32_t index = 0;
    // A value already stored is overwritten even by an invalid one, so an old reading does not
    // stay valid. A new one is added only when valid, which keeps items the device never really
    // reports out of the store.
    if (store->FindIndex(value.dataId, value.instance, index)) {
        store->SetAt(value, index);
    } else if (value.valid != 0) {
        (void)store->Append(value);
    }
}

// Each case stores its values at once and collects instance, state, product and source marks in w,
// which are applied after the switch. The readers share the flag v, so it must be used or copied
// before the next read.
void N2kDecodeDeviceData(tN2kDeviceList& list, int32_t device, int32_t row, const uint8_t* data, int32_t length,
                         const tN2kDecodeHooks& hooks)
{
    if (device < 0 || device >= list.Count() || data == nullptr || length < 0) return;
    // The state starts as the device's present one, so a case that settles nothing causes no
    // change.
    tWork w{list, device, list.At(device).listValue};
    bool v = false;
    // Field readers with the resolution applied; v is the field's validity.
    auto i8 = [&](int32_t at) { return N2kReadScaled(data, length, at, kN2kI8, 1.0, v); };
    auto u16 = [&](int32_t at, double scale) { return N2kReadScaled(data, length, at, kN2kU16, scale, v); };
    auto i16 = [&](int32_t at, double scale) { return N2kReadScaled(data, length, at, kN2kI16, scale, v); };
    auto u32 = [&](int32_t at, double scale) { return N2kReadScaled(data, length, at, kN2kU32, scale, v); };
    // Tests v before converting, since a missing temperature would otherwise come out as -273.15.
    auto kelvin = [&](int32_t at, double scale) {
        const double k = u16(at, scale);
        return v ? Celsius(k) : 0.0;
    };
    // An instance (a byte, or a nibble at a bit offset): the device is
    // unconfigured while it is not available, and its values go under 255.
    auto instanceOf = [&](int32_t bitAt, tN2kFieldKind kind) {
        const auto inst = static_cast<uint8_t>(N2kReadField(data, length, bitAt, kind, v));
        w.state = v ? kDeviceOk : kDeviceUnconfigured;
        w.instance = v ? inst : uint8_t{255};
        return w.instance;
    };
    auto instanceAt = [&](int32_t at) { return instanceOf(at * 8, kN2kU8); };
    double x = 0.0;
    switch (row) {
    case 4: {
        // The depth field decides the validity; the transducer offset is
        // added only when it is available.
        const double depth = u32(1, 0.01 * kFeetPerMetre);
        // Copied because reading the offset overwrites v.
        const bool depthValid = v;
        const double offset = i16(5, 0.001 * kFeetPerMetre);
        w.Put(34, 0, depthValid, depth + (v ? offset : 0.0));
        w.state = kDeviceOk;
        break;
    }
    case 5: {
        x = u16(1, 0.01 * kKnotsPerMs);
        w.Put(85, 0, v, x);
        // The first device with a valid speed becomes the source; later ones do not replace it.
        if (v && hooks.fuel != nullptr && N2kIsNoSource(hooks.fuel->WaterSpeedSource())) {
            hooks.fuel->SetWaterSpeedSource(list.At(device).source);
        }
        if (hooks.waterSpeed != nullptr) hooks.waterSpeed(x, v);
        x = u16(3, 0.01 * kKnotsPerMs);
        w.Put(86, 0, v, x);
        w.state = kDeviceOk;
        w.product = 3919;
        break;
    }
    case 6: {
        const uint8_t e = instanceAt(0);
        const uint16_t rpm = N2kReadU16(data, length, 1, v);
        // The raw value counts quarters, and the shift drops the fraction: 2803 gives 700.
        w.Put(41, e, v, v ? rpm >> 2 : 0);
        // The read stands before the comma so that it finishes before v is passed to Put. Inside
        // the argument list the order would not be fixed, and v could belong to the previous
        // field.
        x = u16(3, 100.0 * kPsiPerPa), w.Put(42, e, v, x);
        x = i8(5), w.Put(43, e, v, x);
        w.product = 4088;
        break;
    }
    case 7: {
        const uint8_t e = instanceAt(0);
        x = u16(1, 100.0 * kPsiPerPa), w.Put(44, e, v, x);
        x = kelvin(3, 0.1), w.Put(45, e, v, x);
        x = kelvin(5, 0.01), w.Put(46, e, v, x);
        x = i16(7, 0.01), w.Put(47, e, v, x);
        x = i16(9, 0.0001 * kGallonsPerCubicMetre), w.Put(48, e, v, x);
        // This takes the validity of item 48, so it must stay directly after that read.
        w.engineSource = v;
        // Seconds become hours: 7200 gives 2.
        x = u32(11, 1.0 / 3600.0), w.Put(51, e, v, x);
        x = u16(15, 100.0 * kPsiPerPa), w.Put(52, e, v, x);
        x = u16(17, 1000.0 * kPsiPerPa), w.Put(53, e, v, x);
        x = i8(24), w.Put(49, e, v, x);
        x = i8(25), w.Put(50, e, v, x);
        w.product = 4088;
        break;
    }
    case 8: {
        const uint8_t e = instanceAt(0);
        const uint16_t rpm = N2kReadU16(data, length, 1, v);
        w.Put(54, e, v, v ? rpm >> 2 : 0);
        w.product = 4088;
        break;
    }
    case 9: {
        // Byte 0: the tank instance in the low nibble, the fluid type in the
        // high one (7 and above, and a type not available, count as 6).
        const uint8_t tank = instanceOf(0, kN2kNibble);
        const int32_t fluid = static_cast<int32_t>(N2kReadField(data, length, 4, kN2kNibble, v));
        const int32_t type = v ? std::min(fluid, 6) : 6;
        // Each fluid type has two neighbouring items, level and then capacity: type 0 uses 55 and
        // 56, type 6 uses 67 and 68.
        const int32_t level = 55 + 2 * type;
        x = i16(1, 0.004), w.Put(level, tank, v, x);
        x = u32(3, 0.0001 * kGallonsPerCubicMetre), w.Put(level + 1, tank, v, x);
        // Depends on the type alone, not on whether the level was valid. A type that is not
        // available counts as 6 and so never sets the mark.
        w.levelSource = type == 0;
        w.product = 1781;
        break;
    }
    case 10: {
        const uint8_t sensor = instanceAt(2);
        const double t = kelvin(3, 0.01);
        const bool valid = v;
        w.Put(sensor == 0 ? 83 : 84, sensor, valid, t);
        // Sensors above 2 are stored but not handed to the hook. An invalid temperature is handed
        // on with its flag false.
        if (sensor <= 2 && hooks.temperature != nullptr && w.state == kDeviceOk) {
            hooks.temperature(sensor, static_cast<float>(t), valid);
        }
        w.product = 484;
        break;
    }
    case 11: {
        const uint8_t s = instanceAt(2);
        x = u32(3, 1e-7 * kGallonsPerCubicMetre), w.Put(69, s, v, x);
        // Follows the validity of item 69, read just above.
        w.flowSource = v;
        x = u32(11, 1e-7 * kGallonsPerCubicMetre), w.Put(70, s, v, x);
        x = u32(15, 1e-7 * kGallonsPerCubicMetre), w.Put(71, s, v, x);
        x = i16(20, 0.004), w.Put(72, s, v, x);
        w.instance = 255;  // the device's instance stays
        w.product = 5868;
        break;
    }
    case 12: {
        const uint8_t b = instanceAt(0);
        x = i16(1, 0.01), w.Put(73, b, v, x);
        x = i16(3, 0.1), w.Put(74, b, v, x);
        x = kelvin(5, 0.01), w.Put(75, b, v, x);
        // The values are stored under b, but the device's own instance is left alone. The state
        // set by instanceAt still applies.
        w.instance = 255;
        w.product = 4088;
        break;
    }
    case 13: {
        x = kelvin(1, 0.01), w.Put(76, 0, v, x);
        x = kelvin(3, 0.01), w.Put(77, 0, v, x);
        x = u16(5, 100.0 * kPsiPerPa), w.Put(78, 0, v, x);
        // No instance is read from this message, so the state is set directly.
        w.state = kDeviceOk;
        w.product = 4088;
        break;
    }
    case 14: {
        const uint8_t e = instanceAt(2);
        x = u16(3, 100.0 * kPsiPerPa), w.Put(79, e, v, x);
        x = u16(5, 100.0 * kPsiPerPa), w.Put(80, e, v, x);
        x = kelvin(7, 0.01), w.Put(81, e, v, x);
        x = kelvin(9, 0.01), w.Put(82, e, v, x);
        w.product = 4088;
        break;
    }
    case 15: {
        // A tab that crossed between the ends sets state 5, which the other
        // tab's reading of the same message does not undo. Only readings
        // count: a tab not available, now or before, crosses nothing.
        const tDataItemStore& store = list.At(device).values;
        bool crossed = false;
        for (int32_t tab = 0; tab < 2; ++tab) {
            const tDataItemValue& stored = store.Find(88 + tab, 0);
            const bool none = stored.dataId == kNoDataItem;
            const bool known = none || stored.valid != 0;
            // Copied before Put, which can overwrite the stored entry.
            const double before = none ? 0.0 : stored.value;
            const double now = i8(tab);
            const bool valid = v;
            w.Put(88 + tab, 0, valid, now);
            const bool wasHigh = before >= 100.0 && before <= 126.0;
            const bool isHigh = now >= 100.0 && now <= 126.0;
            // Only the last stored reading is compared: 100 followed by 0 is a crossing, while
            // 100, 50, 0 is not. With nothing stored, before is 0, so a first reading of 100 also
            // counts as one.
            if (valid && known && ((now < 1.0 && wasHigh) || (isHigh && before < 1.0))) {
                w.state = kDeviceUncalibrated;
                crossed = true;
            } else if (valid && !crossed) {
                w.state = kDeviceOk;
            }
        }
        w.Put(87, 0, true, 0.0);
        w.product = 7159;
        break;
    }
    // Leaves before the updates below, so a row not handled here changes nothing on the device.
    default: return;
    }
    // Must come before the fuel hooks, which are given the instance from the list.
    if (w.instance != 255) list.SetInstance(device, w.instance);
    const tDeviceInfo& entry = list.At(device);
    // The product guessed from the message only fills a gap: a code already known is kept, and a
    // nonzero flags[0] also prevents the change.
    if (entry.productCode == 0 && w.product != 0 && entry.flags[0] == 0) list.SetProductCode(device, w.product);
    if (hooks.fuel != nullptr) {
        const tDeviceInfo& d = list.At(device);
        if (w.engineSource) hooks.fuel->SetEngineSource(d, d.deviceInstance);
        if (w.flowSource) hooks.fuel->SetFlowSource(d, d.deviceInstance);
        if (w.levelSource) hooks.fuel->SetLevelSource(d, d.deviceInstance);
    }
    // The hook is called only when the state really differs, not for each message.
    if (w.state != list.At(device).listValue) {
        list.SetState(device, w.state);
        if (hooks.changed != nullptr) hooks.changed();
    }
}

// Returns true for a row it handles even when fields are missing. Such fields mostly keep their
// earlier contents, so the work area gathers one fix from several messages and must be kept
// between calls.
bool N2kDecodeGnss(int32_t row, const uint8_t* data, int32_t length, tNmeaWorkArea& work)
{
    if (data == nullptr) return false;
    bool v = false;
    tGpsFixRecord& fix = work.fix;
    // Only the position data message brings a time of day and a date, each
    // when it holds one; the others leave the clock alone, so a fix from them
    // never sets it to the start of the day count.
    work.hasTime = 0;
    work.hasDate = 0;
    switch (row) {
    case 0: {
        // Byte 1: desired mode (bits 0-2) and actual mode (bits 3-5, 2 =
        // 3D). The fix record carries the 3D flag as courseTrust, as the
        // sentence decoder sets it from GSA.
        const auto actualMode = N2kReadField(data, length, 8 + 3, tN2kFieldKind{3, false}, v);
        fix.courseTrust = v && actualMode == 2 ? 1 : 0;
        const int16_t h = N2kReadI16(data, length, 2, v);
        if (v) work.dops[kHdop] = h * 0.01f;
        const int16_t vd = N2kReadI16(data, length, 4, v);
        if (v) work.dops[kVdop] = vd * 0.01f;
        const int16_t t = N2kReadI16(data, length, 6, v);
        if (v) work.dops[kTdop] = t * 0.01f;
        // This row reads nothing for kGdop, so it is set to 0 here.
        work.dops[kGdop] = 0.0f;
        return true;
    }
    case 1: {
        const int16_t pdop = N2kReadI16(data, length, 36, v);
        const float dilution = pdop * 0.01f;
        if (v) work.dops[kPdop] = dilution;
        // Byte 31: GNSS type (low nibble) and method (high nibble).
        const auto method = static_cast<int32_t>(N2kReadField(data, length, 31 * 8 + 4, kN2kNibble, v));
        const bool methodValid = v;
        fix.differential = methodValid && method >= 2 && method <= 4 ? 1 : 0;
        // Uses the stored PDOP, which is the previous one when this message has none. A PDOP of
        // 2.0 gives 6 metres with a differential fix and 10 without, so both must be set first.
        work.epeMetres = work.dops[kPdop] * (fix.differential != 0 ? 3.0 : 5.0);
        // A position that is not available makes no fix and leaves the last
        // one as it was.
        bool latValid = false;
        bool lonValid = false;
        const int64_t lat = N2kReadI64(data, length, 7, latValid);
        const int64_t lon = N2kReadI64(data, length, 15, lonValid);
        fix.valid = methodValid && method != 0 && latValid && lonValid ? 1 : 0;
        if (latValid && lonValid) {
            // The raw value counts 1e-16 degrees and is stored in radians: 600000000000000000 is
            // 60 degrees, or about 1.0472.
            fix.position.latitude = static_cast<double>(lat) * 1e-16 * kRadiansPerDegree;
            fix.position.longitude = static_cast<double>(lon) * 1e-16 * kRadiansPerDegree;
        }
        const int32_t separation = N2kReadI32(data, length, 38, v);
        bool altitudeValid = false;
        const int64_t altitude = N2kReadI64(data, length, 23, altitudeValid);
        if (v && altitudeValid) {
            // Both heights are brought to metres before the subtraction and then turned into feet:
            // 150000000 is 150 m, a separation of 5000 is 50 m, and the 100 m left give about
            // 328.08 feet.
            fix.altitude = (static_cast<double>(altitude) * 1e-6 - separation * 0.01) * kFeetPerMetre;
        }
        const uint32_t time = N2kReadU32(data, length, 3, v);
        work.hasTime = v ? 1 : 0;
        if (v) {
            // The time counts 10000 to the second: 432000000 is 43200 seconds, or 12:00:00. The
            // remainder by 24 below turns a count of 86400 seconds into hour 0.
            const uint32_t seconds = time / 10000;
            work.dateTime.hour = static_cast<int16_t>(seconds / 3600 % 24);
            work.dateTime.minute = static_cast<int16_t>(seconds / 60 % 60);
            work.dateTime.second = static_cast<int16_t>(seconds % 60);
        }
        const uint16_t days = N2kReadU16(data, length, 1, v);
        // A date is announced only together with a time, though the date fields below are filled
        // whenever the date itself is valid.
        work.hasDate = v && work.hasTime != 0 ? 1 : 0;
        if (v) {
            int32_t y = 0;
            int32_t m = 0;
            int32_t d = 0;
            N2kDaysToDate(N2kDaysSince1970To2000(days), y, m, d);
            work.dateTime.year = static_cast<int16_t>(y);
            work.dateTime.month = static_cast<int16_t>(m);
            work.dateTime.day = static_cast<int16_t>(d);
        }
        return true;
    }
    case 2: {
        // Cleared first so that satellites of an earlier, longer list do not remain.
        for (auto& c : work.channels) c = tGpsChannelStatus{};
        for (auto& s : work.satellites) s = tGpsSatelliteInfo{};
        work.satelliteCount = 0;
        int32_t count = N2kReadU8(data, length, 2, v);
        if (!v) count = 0;
        // A list shorter than its announced count is dropped whole: 10 satellites need 123 bytes.
        // This is tested before the count is cut to the size of the table.
        if (length < 3 + 12 * count) count = 0;
        count = std::min(count, kGpsChannelCount);
        // Fields of a satellite that are not available read as 0, as an
        // empty field of a sentence does.
        for (int32_t k = 0; k < count; ++k) {
            const int32_t at = 3 + 12 * k;
            tGpsChannelStatus& c = work.channels[k];
            tGpsSatelliteInfo& s = work.satellites[k];
            const uint8_t prn = N2kReadU8(data, length, at, v);
            s.satelliteNumber = v ? prn : 0;
            c.satelliteNumber = s.satelliteNumber;
            s.elevation = N2kReadScaled(data, length, at + 1, kN2kI16, 0.0001, v);
            s.azimuth = N2kReadScaled(data, length, at + 3, kN2kU16, 0.0001, v);
            const int16_t snr = N2kReadI16(data, length, at + 5, v);
            // Hundredths are dropped: 4250 gives 42.
            c.signal = v ? static_cast<int16_t>(snr / 100) : int16_t{0};
            const auto status = static_cast<int32_t>(N2kReadField(data, length, (at + 11) * 8, kN2kNibble, v));
            c.measurementValid = v && status != 0 ? 1 : 0;
            // Status 2 is used only, 4 differential only, and 5 both.
            c.used = v && (status == 2 || status == 5) ? 1 : 0;
            c.differential = v && (status == 4 || status == 5) ? 1 : 0;
        }
        work.satelliteCount = static_cast<int16_t>(count);
        return true;
    }
    case 3: {
        // Speed over ground is unsigned: 0xFFFF is "not available", never a
        // small negative speed.
        const double sog = N2kReadScaled(data, length, 4, kN2kU16, 0.01 * kKnotsPerMs, v);
        if (v) fix.speed = sog;
        // Byte 1, bits 0-1: the course reference (0 true).
        const auto reference = N2kReadField(data, length, 8, tN2kFieldKind{2, false}, v);
        // A course with another reference is ignored, and the last heading stays.
        if (v && reference == 0) {
            const uint16_t cog = N2kReadU16(data, length, 2, v);
            // The heading is in radians: 15708 gives 1.5708, a quarter turn.
            if (v) fix.heading = cog * 0.0001;
        }
        return true;
    }
    default: return false;
    }
}

bool N2kDecodeForDevice(int32_t row, const tN2kMessageData& message, tNmeaWorkArea& work)
{
    // Without bytes the length is passed as 0, so that no field can be read whatever length the
    // message states.
    return N2kDecodeGnss(row, message.bytes.Get(), message.bytes ? message.length : 0, work);
}
