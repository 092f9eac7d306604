// Decoding of the data PGNs into device values and the GPS work area, and
// the fuel model built on them. Payloads are laid out field by field as the
// published PGN definitions give them; expected values are converted here
// by the same factors (feet, knots, psi, C, US gallons).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "nmea2000/n2k_decode.h"
#include "dataitems/n2k_device_list.h"
#include "nmea2000/n2k_fuel_model.h"
#include "n2k_bus_fixture.h"
#include "nmea2000/n2k_bus_monitor.h"

namespace {

// Message payload of a fixed size whose chained setters write little-endian at a byte offset, so
// u16(1, 0x1234) puts 0x34 at byte 1 and 0x12 at byte 2. Bytes not set keep the fill. With the
// default 0xFF an unsigned field left out reads as not available, but a signed one reads as -1, so
// a test that wants a signed field absent has to write its top code. The setters check no bounds:
// offset plus width must stay within the size.
struct tBytes {
    std::vector<uint8_t> b;
    explicit tBytes(size_t n, uint8_t fill = 0xFF) : b(n, fill) {}
    tBytes& u8(size_t at, uint8_t v) { b[at] = v; return *this; }
    tBytes& u16(size_t at, uint16_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8; return *this; }
    tBytes& u32(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF; return *this; }
    // The cast makes the shifts work on the bit pattern, so a negative value goes out as its two's
    // complement bytes.
    tBytes& i64(size_t at, int64_t v) { for (int i = 0; i < 8; ++i) b[at + i] = (static_cast<uint64_t>(v) >> (8 * i)) & 0xFF; return *this; }
};

// Counts the calls of the changed hook. It is a global so that a lambda without captures can reach
// it, and it outlives a test, which is why SetUp zeroes it.
int gChanged = 0;

// A device list holding one device at index 0, which is where both Decode and Value look. The
// hooks are handed over on each Decode, so a test can set further ones in its body before
// decoding.
class N2kDecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gChanged = 0;
        list.SetReady(true);
        tDeviceInfo d;
        d.source = tDataSourceId{1234, 17};
        list.Update(d);
        hooks.changed = [] { ++gChanged; };
    }
    // Runs one payload through the decoder as if device 0 had sent it. The PGN must be one the
    // decoder's table knows, because its row index is passed on unchecked.
    void Decode(uint32_t pgn, const tBytes& bytes)
    {
        N2kDecodeDeviceData(list, 0, N2kDataPgnIndex(pgn), bytes.b.data(), static_cast<int32_t>(bytes.b.size()), hooks);
    }
    // An item that was never stored comes back with the id kNoDataItem, which is how a test tells
    // "absent" from "stored but not valid".
    tDataItemValue Value(int32_t id, uint8_t instance = 0) { return list.At(0).values.Find(id, instance); }
    tN2kDeviceList list;
    tN2kDecodeHooks hooks;
};

}  // namespace

TEST(N2kFieldReaders, LimitsAndBounds)
{
    // Laid out as two single bytes and three little-endian words: 252, 253, 0xFFFC, 0xFFFD and
    // 0x7F7C. Each unsigned pair has the largest value followed by the first code that is not one;
    // 0x7F7C is 32636, an ordinary signed value.
    const uint8_t d[8] = {252, 253, 0xFC, 0xFF, 0xFD, 0xFF, 0x7C, 0x7F};
    bool v = false;
    EXPECT_EQ(N2kReadU8(d, 8, 0, v), 252);
    EXPECT_TRUE(v);
    EXPECT_EQ(N2kReadU8(d, 8, 1, v), 253);
    EXPECT_FALSE(v);
    EXPECT_EQ(N2kReadU16(d, 8, 2, v), 0xFFFC);
    EXPECT_TRUE(v);
    EXPECT_EQ(N2kReadU16(d, 8, 4, v), 0xFFFD);
    EXPECT_FALSE(v);
    EXPECT_EQ(N2kReadI16(d, 8, 6, v), 32636);
    EXPECT_TRUE(v);
    // Four bytes from offset 6 would end at 10 in a message of 8. A read past the end yields the
    // lowest of the type's three absent codes and clears the flag; the two reads below do the same
    // for a message one byte short and for an empty one.
    EXPECT_EQ(N2kReadU32(d, 8, 6, v), 0xFFFFFFFDu);  // beyond the message
    EXPECT_FALSE(v);
    EXPECT_EQ(N2kReadI64(d, 7, 0, v), 0x7FFFFFFFFFFFFFFDll);
    EXPECT_FALSE(v);
    EXPECT_EQ(N2kReadI8(d, 0, 0, v), 125);
    EXPECT_FALSE(v);
    // The row index picks the decoder's table entry. Kind 0 marks the GNSS messages, which go to
    // N2kDecodeGnss instead of the device decoder, and -1 means the PGN has no row.
    EXPECT_EQ(N2kDataPgnIndex(130576), 15);
    EXPECT_EQ(N2kDataPgnKind(129029), 0);
    EXPECT_EQ(N2kDataPgnIndex(126996), -1);
}

// The top codes of every field kind are absent, the code just below them is
// the largest value, and the resolution applies to values only. Each field
// sits at byte 1 of a message that holds it exactly; one byte less and it is
// outside.
TEST(N2kFieldReaders, TopCodesOfEveryKindAreAbsent)
{
    // One raw code with its expected reading. The value is compared for absent codes too, so those
    // rows also require the reader to return 0.
    struct tCase {
        const char* what;
        tN2kFieldKind kind;
        uint64_t raw;
        bool valid;
        double value;  // times the resolution 0.01
    };
    // Signed kinds lose the top of their positive range, not the all-ones pattern: for i8 the
    // codes 0x7D to 0x7F are absent, 0x7C gives 124 * 0.01 = 1.24, and 0xFF is -1, giving -0.01.
    const tCase cases[] = {
        {"u8 not available", kN2kU8, 0xFF, false, 0},
        {"u8 out of range", kN2kU8, 0xFE, false, 0},
        {"u8 reserved", kN2kU8, 0xFD, false, 0},
        {"u8 largest value", kN2kU8, 0xFC, true, 2.52},
        {"u8 zero", kN2kU8, 0x00, true, 0},
        {"i8 not available", kN2kI8, 0x7F, false, 0},
        {"i8 out of range", kN2kI8, 0x7E, false, 0},
        {"i8 reserved", kN2kI8, 0x7D, false, 0},
        {"i8 largest value", kN2kI8, 0x7C, true, 1.24},
        {"i8 all ones is -1", kN2kI8, 0xFF, true, -0.01},
        {"i8 smallest", kN2kI8, 0x80, true, -1.28},
        {"u16 not available", kN2kU16, 0xFFFF, false, 0},
        {"u16 out of range", kN2kU16, 0xFFFE, false, 0},
        {"u16 reserved", kN2kU16, 0xFFFD, false, 0},
        {"u16 largest value", kN2kU16, 0xFFFC, true, 655.32},
        {"i16 not available", kN2kI16, 0x7FFF, false, 0},
        {"i16 out of range", kN2kI16, 0x7FFE, false, 0},
        {"i16 reserved", kN2kI16, 0x7FFD, false, 0},
        {"i16 largest value", kN2kI16, 0x7FFC, true, 327.64},
        {"i16 all ones is -1", kN2kI16, 0xFFFF, true, -0.01},
        {"u24 not available", kN2kU24, 0xFFFFFF, false, 0},
        {"u24 out of range", kN2kU24, 0xFFFFFE, false, 0},
        {"u24 reserved", kN2kU24, 0xFFFFFD, false, 0},
        {"u24 largest value", kN2kU24, 0xFFFFFC, true, 167772.12},
        {"i24 not available", kN2kI24, 0x7FFFFF, false, 0},
        {"i24 out of range", kN2kI24, 0x7FFFFE, false, 0},
        {"i24 reserved", kN2kI24, 0x7FFFFD, false, 0},
        {"i24 largest value", kN2kI24, 0x7FFFFC, true, 83886.04},
        {"i24 smallest", kN2kI24, 0x800000, true, -83886.08},
        {"i24 all ones is -1", kN2kI24, 0xFFFFFF, true, -0.01},
        {"u32 not available", kN2kU32, 0xFFFFFFFF, false, 0},
        {"u32 out of range", kN2kU32, 0xFFFFFFFE, false, 0},
        {"u32 reserved", kN2kU32, 0xFFFFFFFD, false, 0},
        {"u32 largest value", kN2kU32, 0xFFFFFFFC, true, 42949672.92},
        {"i32 not available", kN2kI32, 0x7FFFFFFF, false, 0},
        {"i32 out of range", kN2kI32, 0x7FFFFFFE, false, 0},
        {"i32 reserved", kN2kI32, 0x7FFFFFFD, false, 0},
        {"i32 largest value", kN2kI32, 0x7FFFFFFC, true, 21474836.44},
        {"i32 all ones is -1", kN2kI32, 0xFFFFFFFF, true, -0.01},
        {"i64 not available", kN2kI64, 0x7FFFFFFFFFFFFFFF, false, 0},
        {"i64 reserved", kN2kI64, 0x7FFFFFFFFFFFFFFD, false, 0},
        {"i64 negative (a southern latitude)", kN2kI64, 0xFFFFFFFFFFFFFF9C, true, -1.0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t bytes = c.kind.bits / 8;
        std::vector<uint8_t> m(1 + static_cast<size_t>(bytes), 0);
        // Low byte first from byte 1 on; byte 0 stays zero, so a reader that ignored the offset
        // would pick up wrong digits.
        for (int32_t i = 0; i < bytes; ++i) m[1 + static_cast<size_t>(i)] = static_cast<uint8_t>(c.raw >> (8 * i));
        // Starts as the opposite of the expected answer, so a reader that never writes the flag
        // fails the case.
        bool valid = !c.valid;
        const double got = N2kReadScaled(m.data(), static_cast<int32_t>(m.size()), 1, c.kind, 0.01, valid);
        EXPECT_EQ(valid, c.valid);
        EXPECT_NEAR(got, c.value, 1e-6);
        valid = true;
        // The same buffer with its length given one byte short. The flag is set to true first, so
        // the reader itself has to clear it, even for codes that were valid a moment ago.
        N2kReadScaled(m.data(), static_cast<int32_t>(m.size()) - 1, 1, c.kind, 0.01, valid);
        EXPECT_FALSE(valid) << "outside the message";
    }
}

// Fields narrower than a byte give up only their largest code.
TEST(N2kFieldReaders, NarrowFieldsAtBitOffsets)
{
    // The bit offset counts from the lowest bit of the byte. For 0x10 at bit 3 with three bits,
    // (0x10 >> 3) & 7 is 2.
    struct tCase {
        const char* what;
        uint8_t byte;
        int32_t bitAt;
        tN2kFieldKind kind;
        bool valid;
        int64_t value;
    };
    // A nibble of 14 is a value here although the second highest code of a full byte is not, and a
    // single bit has no absent code at all, since both of its states are needed.
    const tCase cases[] = {
        {"low nibble 15 not available", 0x0F, 0, {4, false}, false, 0},
        {"low nibble 14", 0xFE, 0, {4, false}, true, 14},
        {"high nibble 15 not available", 0xF0, 4, {4, false}, false, 0},
        {"high nibble 2", 0x2F, 4, {4, false}, true, 2},
        {"two bits 3 not available", 0x03, 0, {2, false}, false, 0},
        {"three bits at 3", 0x10, 3, {3, false}, true, 2},
        {"one bit is always a value", 0x01, 0, {1, false}, true, 1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        bool valid = !c.valid;
        const int64_t got = N2kReadField(&c.byte, 1, c.bitAt, c.kind, valid);
        EXPECT_EQ(valid, c.valid);
        // What the reader returns for an absent narrow field is left open; only the flag is
        // checked then.
        if (c.valid) {
            EXPECT_EQ(got, c.value);
        }
    }
}

TEST(N2kDates, DaysToDate)
{
    // Day counts start at 0 for 1 January 1970, and 10957 is 1 January 2000. Day 11016 is 59 days
    // later, past 31 days of January and 28 of February, so it lands on the leap day; the next row
    // must be 1 March. Adding 366 reaches 2001 because 2000 is a leap year.
    struct {
        int32_t days1970, y, m, d;
    } cases[] = {{10957, 2000, 1, 1}, {11016, 2000, 2, 29}, {11017, 2000, 3, 1}, {10957 + 366, 2001, 1, 1},
                 {20454, 2026, 1, 1}};
    for (const auto& c : cases) {
        int32_t y = 0, m = 0, d = 0;
        N2kDaysToDate(N2kDaysSince1970To2000(c.days1970), y, m, d);
        EXPECT_EQ(y, c.y) << c.days1970;
        EXPECT_EQ(m, c.m) << c.days1970;
        EXPECT_EQ(d, c.d) << c.days1970;
    }
}

TEST_F(N2kDecodeTest, EngineRapidShiftsRpmAndFlagsAMissingInstance)
{
    // The speed is in quarter turns per minute. 7201 / 4 would be 1800.25, but the decoder shifts
    // right by two and drops the fraction, so the result is exactly 1800. The pressure is in units
    // of 100 Pa: 1500 is 150000 Pa, about 21.8 psi.
    Decode(127488, tBytes(8).u8(0, 0).u16(1, 7201).u16(3, 1500).u8(5, 12));
    EXPECT_EQ(Value(41).value, 1800.0);
    EXPECT_NEAR(Value(42).value, 1500 * 100 * 0.00014503773773017476, 1e-9);
    EXPECT_EQ(Value(43).value, 12.0);
    EXPECT_EQ(list.At(0).productCode, 4088);
    EXPECT_EQ(list.At(0).listValue, kDeviceOk);
    // Counting restarts here so that changes reported for the first, valid message do not mix with
    // those caused by the missing instance.
    gChanged = 0;
    Decode(127488, tBytes(8).u8(0, 0xFF).u16(1, 7201));
    EXPECT_EQ(list.At(0).listValue, kDeviceUnconfigured);
    Decode(127488, tBytes(8).u8(0, 0xFF).u16(1, 7201));
    EXPECT_EQ(gChanged, 1);  // event 2 once
}

TEST_F(N2kDecodeTest, FluidLevelByTypeAndTank)
{
    // The first byte holds two nibbles: 0x12 is fluid type 1 in the high one and tank 2 in the low
    // one. The level counts in steps of 0.004 %, so 25000 is 100 %, and the capacity in tenths of
    // a litre.
    Decode(127505, tBytes(8).u8(0, 0x12).u16(1, 25000).u32(3, 1000));
    EXPECT_NEAR(Value(57, 2).value, 100.0, 1e-9);                       // fresh water level
    EXPECT_NEAR(Value(58, 2).value, 1000 * 0.0001 * 264.172052, 1e-9);  // 100 L
    EXPECT_EQ(list.At(0).deviceInstance, 2);
    // Type nibble 15 is not dropped: its level and capacity are stored as items 67 and 68 of tank
    // 0.
    Decode(127505, tBytes(8).u8(0, 0xF0).u16(1, 100).u32(3, 10));
    EXPECT_EQ(Value(67, 0).valid, 1);
    EXPECT_EQ(Value(68, 0).valid, 1);
    // A tank instance that is not available is no tank 15.
    Decode(127505, tBytes(8).u8(0, 0x0F).u16(1, 100).u32(3, 10));
    // Instance nibble 15 is widened to 255, so the level is found there and the device is listed
    // as unconfigured.
    EXPECT_EQ(Value(55, 15).valid, 0);
    EXPECT_EQ(Value(55, 255).valid, 1);
    EXPECT_EQ(list.At(0).listValue, kDeviceUnconfigured);
}

TEST_F(N2kDecodeTest, TemperatureInstancesAndHistoryChannels)
{
    std::vector<int32_t> channels;
    // The hook captures nothing and reaches the test's local vector through this static pointer,
    // which must be set before the first Decode.
    static std::vector<int32_t>* seen = nullptr;
    seen = &channels;
    hooks.temperature = [](int32_t channel, float, bool) { seen->push_back(channel); };
    // Temperatures come in hundredths of a kelvin: 29315 is 293.15 K, or 20 C. Instance 0 is
    // stored as item 83, while instance 3 below goes to item 84.
    Decode(65285, tBytes(8).u8(0, 0x41).u8(1, 0x87).u8(2, 0).u16(3, 29315));
    EXPECT_NEAR(Value(83, 0).value, 20.0, 1e-9);
    Decode(65285, tBytes(8).u8(0, 0x41).u8(1, 0x87).u8(2, 3).u16(3, 29315));
    EXPECT_NEAR(Value(84, 3).value, 20.0, 1e-9);
    EXPECT_EQ(channels, std::vector<int32_t>{0});  // instance 3 feeds no channel
}

TEST_F(N2kDecodeTest, DepthValidityFollowsTheDepthField)
{
    // Depth is in centimetres and the offset in millimetres, so 1000 and 500 make 10.0 + 0.5 =
    // 10.5 m, stored in feet as about 34.4.
    Decode(128267, tBytes(8).u8(0, 1).u32(1, 1000).u16(5, 500));
    EXPECT_NEAR(Value(34).value, (10.0 + 0.5) * 3.2808398950131235, 1e-9);
    // Offset not available: depth alone, valid.
    Decode(128267, tBytes(8).u8(0, 1).u32(1, 2000).u16(5, 0x7FFF));
    EXPECT_NEAR(Value(34).value, 20.0 * 3.2808398950131235, 1e-9);
    EXPECT_EQ(Value(34).valid, 1);
    // Depth not available: invalid whatever the offset.
    Decode(128267, tBytes(8).u8(0, 1).u32(1, 0xFFFFFFFF).u16(5, 500));
    EXPECT_EQ(Value(34).valid, 0);
}

TEST_F(N2kDecodeTest, SpeedNotAvailableOnlyUpdatesAnExistingItem)
{
    // Static so that the hook can use it without a capture; it therefore has to be cleared before
    // use.
    static std::vector<std::pair<double, bool>> speeds;
    speeds.clear();
    hooks.waterSpeed = [](double k, bool v) { speeds.emplace_back(k, v); };
    // The order of the three messages matters. Absent first must store nothing, 257 then creates
    // the item with 2.57 m/s in knots, and absent again must turn that item invalid. The hook is
    // called all three times.
    Decode(128259, tBytes(8).u8(0, 0).u16(1, 0xFFFF).u16(3, 0xFFFF));
    EXPECT_EQ(Value(85).dataId, kNoDataItem);  // never valid: not stored
    Decode(128259, tBytes(8).u8(0, 0).u16(1, 257).u16(3, 300));
    EXPECT_NEAR(Value(85).value, 2.57 * 1.9438444924465887, 1e-9);
    Decode(128259, tBytes(8).u8(0, 0).u16(1, 0xFFFF).u16(3, 300));
    EXPECT_EQ(Value(85).valid, 0);
    ASSERT_EQ(speeds.size(), 3u);
    EXPECT_FALSE(speeds[2].second);  // handed on as not valid: not integrated
    EXPECT_EQ(list.At(0).productCode, 3919);
}

TEST_F(N2kDecodeTest, TrimTabCalibrationState)
{
    Decode(130576, tBytes(8).u8(0, 110).u8(1, 50));
    EXPECT_EQ(Value(87).valid, 1);
    // The tab's state follows the sequence of readings, not the latest one alone: 0 after 110
    // leaves it uncalibrated, and the pass from 110 to 50 below brings it back to OK.
    Decode(130576, tBytes(8).u8(0, 0).u8(1, 50));
    EXPECT_EQ(list.At(0).listValue, kDeviceUncalibrated);
    Decode(130576, tBytes(8).u8(0, 110).u8(1, 50));
    Decode(130576, tBytes(8).u8(0, 50).u8(1, 50));  // 50 after 110
    EXPECT_EQ(list.At(0).listValue, kDeviceOk);
    // A tab not available between two readings crosses nothing.
    Decode(130576, tBytes(8).u8(0, 110).u8(1, 50));
    // 0x7F is the absent code of a signed byte. Taken as the number 127 it would enter the
    // sequence as a real reading between the two at 110.
    Decode(130576, tBytes(8).u8(0, 0x7F).u8(1, 50));
    EXPECT_EQ(list.At(0).listValue, kDeviceOk);
    Decode(130576, tBytes(8).u8(0, 110).u8(1, 50));
    EXPECT_EQ(list.At(0).listValue, kDeviceOk);
}

TEST(N2kGnss, PositionSatellitesAndCourse)
{
    // One work area serves all three messages, so each decode writes over what the earlier ones
    // left. The first argument of N2kDecodeGnss is the table row: 1 for 129029, 2 for 129540 and 3
    // for 129026.
    tNmeaWorkArea w;
    // 129029: date 11016, time 12:34:56, southern and western position,
    // altitude 25 m, separation 5 m, method 2 (differential), PDOP 1.5.
    tBytes p(43);
    // 12:34:56 is 45296 seconds, sent in units of 0.0001 s as 452960000. Latitude and longitude
    // are in units of 1e-16 degree, so -335000000000000000 is -33.5, and altitude is in
    // micrometres.
    p.u8(0, 1).u16(1, 11016).u32(3, (12 * 3600 + 34 * 60 + 56) * 10000u);
    p.i64(7, -335000000000000000ll).i64(15, -1515000000000000000ll).i64(23, 25000000);
    p.u8(31, 0x2F).u16(36, 150).u32(38, 500);
    ASSERT_TRUE(N2kDecodeGnss(1, p.b.data(), 43, w));
    EXPECT_NEAR(w.fix.position.latitude, -33.5 * M_PI / 180, 1e-12);
    EXPECT_NEAR(w.fix.position.longitude, -151.5 * M_PI / 180, 1e-12);
    // The separation is subtracted from the altitude: 25 m - 5 m = 20 m, then converted to feet.
    EXPECT_NEAR(w.fix.altitude, 20.0 * 3.2808398950131235, 1e-6);
    EXPECT_EQ(w.fix.valid, 1);
    EXPECT_EQ(w.fix.differential, 1);
    // The error estimate is three times the PDOP: 1.5 * 3 = 4.5 m.
    EXPECT_NEAR(w.epeMetres, 4.5, 1e-6);
    EXPECT_EQ(w.dateTime.month, 2);
    EXPECT_EQ(w.dateTime.day, 29);
    EXPECT_EQ(w.dateTime.second, 56);
    // 129540: 18 satellites announced, 12 stored.
    tBytes s(3 + 12 * 18, 0);
    // Each satellite takes 12 bytes after a header of 3, whose last byte is the count. The status
    // is the low nibble of a satellite's last byte, and 2 there marks it as used.
    s.u8(2, 18);
    for (int k = 0; k < 18; ++k) s.u8(3 + 12 * k, static_cast<uint8_t>(k + 1)).u8(3 + 12 * k + 11, 0xF2);
    ASSERT_TRUE(N2kDecodeGnss(2, s.b.data(), static_cast<int32_t>(s.b.size()), w));
    EXPECT_EQ(w.satelliteCount, 12);
    EXPECT_EQ(w.channels[11].used, 1);
    // Five announced in 40 bytes: none.
    s.u8(2, 5);
    // Five satellites need 3 + 5 * 12 = 63 bytes. The message is still accepted, but the count
    // must fall from the 12 left by the previous decode to 0, so no satellites from before remain
    // listed.
    ASSERT_TRUE(N2kDecodeGnss(2, s.b.data(), 40, w));
    EXPECT_EQ(w.satelliteCount, 0);
    // 129026: true reference, COG 1.0 rad, SOG 5 m/s.
    tBytes c(8);
    // The low two bits of byte 1 give the course reference, and 0xFC leaves them 0 for true. The
    // course is in units of 0.0001 rad and the speed in cm/s.
    c.u8(1, 0xFC).u16(2, 10000).u16(4, 500);
    ASSERT_TRUE(N2kDecodeGnss(3, c.b.data(), 8, w));
    EXPECT_NEAR(w.fix.heading, 1.0, 1e-9);
    EXPECT_NEAR(w.fix.speed, 5 * 1.9438444924465887, 1e-9);
}

// GNSS fields that are not available change nothing or read as nothing:
// the work area starts from a known fix and satellite each time.
TEST(N2kGnss, FieldsNotAvailableAreNeverValues)
{
    // The check runs after the decode and compares with the values preset in the loop below: speed
    // 3.0, heading 2.0, altitude 100.0, latitude 0.5 and DOPs of 9.0.
    struct tCase {
        const char* what;
        int32_t row;
        tBytes bytes;
        std::function<void(const tNmeaWorkArea&)> check;
    };
    // A header and one satellite, filled with zeros so that only the fields written here are
    // absent. The satellite number 7 stays valid, so the satellite itself must still be counted.
    tBytes sat(3 + 12, 0);
    sat.u8(2, 1).u8(3, 7).u16(4, 0x7FFF).u16(6, 0xFFFF).u16(8, 0x7FFF).u8(14, 0x0F);
    tBytes position(43, 0);
    // The high nibble of byte 31 is the method. Here it is 15, not available, together with an
    // absent latitude; the next payload keeps method 2 and a good latitude and leaves out the
    // altitude only, so the two effects are seen apart.
    position.u16(1, 11016).u8(31, 0xF0).i64(7, 0x7FFFFFFFFFFFFFFFll).i64(15, 10).i64(23, 0x7FFFFFFFFFFFFFFFll);
    tBytes method(43, 0);
    method.u16(1, 11016).u8(31, 0x20).i64(7, -335000000000000000ll).i64(15, 10).i64(23, 0x7FFFFFFFFFFFFFFFll);
    // Speed is an unsigned field: 0x8000 is 327.68 m/s, and 0xFFFF is absent. A signed read would
    // make both negative, which the first and third rows rule out.
    const tCase cases[] = {
        {"SOG 0xFFFF (not a small negative speed)", 3, tBytes(8).u8(1, 0xFC).u16(2, 100).u16(4, 0xFFFF),
         [](const tNmeaWorkArea& w) { EXPECT_EQ(w.fix.speed, 3.0); }},
        {"SOG out of range", 3, tBytes(8).u8(1, 0xFC).u16(2, 100).u16(4, 0xFFFE),
         [](const tNmeaWorkArea& w) { EXPECT_EQ(w.fix.speed, 3.0); }},
        {"SOG above 327 m/s is a speed", 3, tBytes(8).u8(1, 0xFC).u16(2, 100).u16(4, 0x8000),
         [](const tNmeaWorkArea& w) { EXPECT_NEAR(w.fix.speed, 327.68 * 1.9438444924465887, 1e-9); }},
        {"course reference not available", 3, tBytes(8).u8(1, 0xFF).u16(2, 100).u16(4, 100),
         [](const tNmeaWorkArea& w) { EXPECT_EQ(w.fix.heading, 2.0); }},
        {"satellite with SNR, elevation, azimuth and status not available", 2, sat,
         [](const tNmeaWorkArea& w) {
             ASSERT_EQ(w.satelliteCount, 1);
             EXPECT_EQ(w.satellites[0].satelliteNumber, 7);
             EXPECT_EQ(w.channels[0].signal, 0);
             EXPECT_EQ(w.satellites[0].elevation, 0.0);
             EXPECT_EQ(w.satellites[0].azimuth, 0.0);
             EXPECT_EQ(w.channels[0].measurementValid, 0);
         }},
        {"latitude and method not available: no fix, position kept", 1, position,
         [](const tNmeaWorkArea& w) {
             EXPECT_EQ(w.fix.valid, 0);
             EXPECT_EQ(w.fix.position.latitude, 0.5);
             EXPECT_EQ(w.fix.altitude, 100.0);
         }},
        {"altitude not available: altitude kept", 1, method,
         [](const tNmeaWorkArea& w) {
             EXPECT_EQ(w.fix.valid, 1);
             EXPECT_NEAR(w.fix.position.latitude, -33.5 * M_PI / 180, 1e-12);
             EXPECT_EQ(w.fix.altitude, 100.0);
         }},
        {"DOPs not available", 0, tBytes(8).u8(1, 0x13).u16(2, 0x7FFF).u16(4, 0x7FFE).u16(6, 0x7FFD),
         [](const tNmeaWorkArea& w) {
             EXPECT_EQ(w.dops[kHdop], 9.0f);
             EXPECT_EQ(w.dops[kVdop], 9.0f);
             EXPECT_EQ(w.dops[kTdop], 9.0f);
             // The mode in byte 1 is decoded on its own, so the missing DOP values do not keep it
             // from counting.
             EXPECT_EQ(w.fix.courseTrust, 1);
         }},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tNmeaWorkArea w;
        w.fix.speed = 3.0;
        w.fix.heading = 2.0;
        w.fix.altitude = 100.0;
        w.fix.position.latitude = 0.5;
        w.dops[kHdop] = w.dops[kVdop] = w.dops[kTdop] = 9.0f;
        ASSERT_TRUE(N2kDecodeGnss(c.row, c.bytes.b.data(), static_cast<int32_t>(c.bytes.b.size()), w));
        c.check(w);
    }
}

// Only a position data message that holds a time brings one, and a date
// only with it: the other GNSS messages never steer the clock, so a rapid
// position before the first full one cannot set it to the day count's start.
TEST(N2kGnss, OnlyAPositionDataMessageWithATimeBringsTheClock)
{
    // Builds a 43-byte position message in which only the date and time vary. The coordinates keep
    // their 0xFF fill, which as signed fields means -1 and not absent.
    const auto full = [](uint16_t days, uint32_t time) {
        tBytes p(43);
        p.u8(0, 1).u16(1, days).u32(3, time).u8(31, 0x2F).u16(36, 150);
        return p;
    };
    struct tCase {
        const char* what;
        int32_t row;
        tBytes bytes;
        uint8_t hasTime;
        uint8_t hasDate;
    };
    // The time 45296 * 10000 is 12:34:56. Without a time the date is not reported either, though
    // 11016 is a good day count; a time without a date still counts.
    const tCase cases[] = {
        {"position data with date and time", 1, full(11016, 45296u * 10000u), 1, 1},
        {"position data, time not available", 1, full(11016, 0xFFFFFFFFu), 0, 0},
        {"position data, date not available", 1, full(0xFFFF, 45296u * 10000u), 1, 0},
        {"DOPs", 0, tBytes(8).u8(1, 0x13), 0, 0},
        {"satellites", 2, tBytes(3, 0), 0, 0},
        {"course and speed", 3, tBytes(8).u8(1, 0xFC).u16(2, 10000).u16(4, 500), 0, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tNmeaWorkArea w;
        ASSERT_TRUE(N2kDecodeGnss(c.row, c.bytes.b.data(), static_cast<int32_t>(c.bytes.b.size()), w));
        EXPECT_EQ(w.hasTime, c.hasTime);
        EXPECT_EQ(w.hasDate, c.hasDate);
    }
}

// The fuel model on the bus monitor's own list.
TEST(N2kFuelModel, RemainingEconomyAndRange)
{
    // The monitor is a shared instance, and the vessel configuration is global as well. Whatever
    // is set here would reach later tests, hence the clearing at the end.
    tN2kBusMonitor& monitor = tN2kBusMonitor::The();
    tN2kDeviceList& list = monitor.DeviceList();
    list.SetReady(true);
    tFuelModel& fuel = monitor.FuelModel();
    fuel.Reset();
    // Stands in for the GPS speed: it writes 8 knots and returns true to say that the speed is
    // valid.
    fuel.Start([](double& knots) {
        knots = 8.0;
        return true;
    });
    SetVesselConfiguration(3);  // 2 engines, 2 tanks
    tDeviceInfo port, stbd, sender;
    port.source = {100, 20};
    port.productCode = 4088;
    stbd.source = {101, 21};
    stbd.productCode = 4088;
    sender.source = {102, 22};
    sender.productCode = 1781;
    // The devices must be in the list before StoreOf is called for them below, since its result is
    // dereferenced at once.
    for (auto* d : {&port, &stbd, &sender}) list.Update(*d);
    list.StoreOf(port.source)->Append(tDataItemValue(48, 0, true, 4.0));
    list.StoreOf(stbd.source)->Append(tDataItemValue(48, 1, true, 0.0));  // rate 0: economy 0
    list.StoreOf(sender.source)->Append(tDataItemValue(55, 1, true, 50.0));
    // Only the port engine gets a source for now, so that the totals can be seen to stay invalid
    // until the second one is assigned.
    fuel.SetEngineSource(port, 0);
    fuel.SetTankCapacity(kFuelStarboard, 100.0, false);
    fuel.SetLevelSource(sender, 1);
    fuel.UpdateRemaining();
    fuel.UpdateEconomy();
    // Half of the 100 gallon capacity, from the 50 % level. The port tank has no level source and
    // so no valid amount.
    EXPECT_EQ(fuel.ItemValue(92, 1), 50.0);  // starboard tank, half full
    EXPECT_TRUE(fuel.IsItemValid(92, 1));
    EXPECT_FALSE(fuel.IsItemValid(92, 0));
    EXPECT_EQ(fuel.ItemValue(91, 0), 2.0);   // 8 kn / 4 gal/h
    EXPECT_TRUE(fuel.IsItemValid(91, 0));
    EXPECT_FALSE(fuel.IsItemValid(98, 0));   // one engine source only
    EXPECT_FALSE(fuel.IsItemValid(100, 0));
    // Economy times the fuel remaining: 8 / 4 = 2 miles per gallon, times 50 gallons, gives 100.
    EXPECT_EQ(fuel.ItemValue(94, 0), 8.0 / 4.0 * 50.0);  // range: GPS
    EXPECT_TRUE(fuel.IsItemValid(94, 0));
    fuel.SetEngineSource(stbd, 1);
    fuel.UpdateEconomy();
    // A running total needs every engine's rate, and a rate of 0 is a valid one: the second engine
    // reports an economy of 0, and the total rate becomes 4.0 + 0.0.
    EXPECT_EQ(fuel.ItemValue(91, 1), 0.0);   // no division by 0
    EXPECT_TRUE(fuel.IsItemValid(98, 0));
    EXPECT_EQ(fuel.ItemValue(98, 0), 4.0);
    // Positions by count.
    EXPECT_EQ(FuelPositionForInstance(0, 1), kFuelCentre);
    // The place of an instance depends on how many there are: a single one is centre, the second
    // of two is starboard, and the centre of three is instance 1. Two have no centre, which gives
    // 255.
    EXPECT_EQ(FuelPositionForInstance(1, 2), kFuelStarboard);
    EXPECT_EQ(FuelInstanceForPosition(kFuelCentre, 3), 1);
    EXPECT_EQ(FuelInstanceForPosition(kFuelCentre, 2), 255);
    EXPECT_EQ(FuelTenthsOfLitre(2.6417205), 100);  // 10 L
    // Nothing and too much both go out as the absent code. 65535 gallons would be about 2.5
    // million tenths of a litre, far beyond 16 bits.
    EXPECT_EQ(FuelTenthsOfLitre(0.0), 0xFFFF);
    EXPECT_EQ(FuelTenthsOfLitre(65535.0), 0xFFFF);  // never an overflowed value
    list.Clear();
    fuel.Reset();
    SetVesselConfiguration(0);
}

// Messages encoded by canboatjs and the values its analyzer read from them,
// converted to display units (tools/n2k/make_data.js, committed output):
// every value must match within one step of the field's resolution, with
// the same validity. The device messages come from one device, so a field
// the analyzer finds not available must make a value stored before invalid;
// a GNSS field it finds not available must leave the unit's field as it was.
TEST(N2kDecodeOracle, MatchesTheAnalyzer)
{
    std::ifstream in(std::string(UNITSIM_SOURCE_DIR) + "/tests/nmea2000/data/decode.expect");
    ASSERT_TRUE(in.good());
    tN2kDeviceList list;
    list.SetReady(true);
    tDeviceInfo device;
    device.source = tDataSourceId{30, 30};
    list.Update(device);
    // A value no message produces, so a field that still holds it afterwards was not written.
    constexpr double kBefore = -999.0;
    tNmeaWorkArea work;
    std::vector<uint8_t> payload;
    uint32_t pgn = 0;
    int32_t messages = 0;
    int32_t checked = 0;
    std::string kind;
    // The file is a stream of words. "M" brings a PGN and its payload in hex and decodes it at
    // once; the "V", "G" and "A" records after it are checked against that message's result, so
    // their order in the file matters.
    while (in >> kind) {
        if (kind == "M") {
            std::string hex;
            in >> pgn >> hex;
            payload.clear();
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                payload.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            }
            ++messages;
            const int32_t row = N2kDataPgnIndex(pgn);
            ASSERT_GE(row, 0) << pgn;
            if (N2kDataPgnKind(pgn) == 0) {
                // GNSS messages each start from a fresh work area, while the device list is kept
                // across messages.
                work = tNmeaWorkArea{};
                work.fix.heading = work.fix.speed = work.fix.altitude = kBefore;
                work.fix.position = tLatLon{kBefore, kBefore};
                for (float& dop : work.dops) dop = static_cast<float>(kBefore);
                ASSERT_TRUE(N2kDecodeGnss(row, payload.data(), static_cast<int32_t>(payload.size()), work));
            } else {
                // Decoding runs with no hooks set, so the decoder has to manage without them.
                N2kDecodeDeviceData(list, 0, row, payload.data(), static_cast<int32_t>(payload.size()), {});
            }
        } else if (kind == "V") {
            int32_t id = 0, instance = 0, valid = 0;
            double value = 0, tolerance = 0;
            in >> id >> instance >> valid >> value >> tolerance;
            const tDataItemValue& got = list.At(0).values.Find(id, static_cast<uint8_t>(instance));
            EXPECT_EQ(got.valid, valid) << pgn << " id " << id;
            if (valid != 0) {
                EXPECT_NEAR(got.value, value, tolerance * 1.0001) << pgn << " id " << id;
            }
            ++checked;
        } else if (kind == "G" || kind == "A") {
            std::string name;
            // An "A" record carries a name only, so the expected value stays kBefore. That works
            // just for the fields preset above: course, speed, altitude, position and the DOPs.
            double value = kBefore, tolerance = 0;
            if (kind == "G") in >> name >> value >> tolerance;
            else in >> name;
            // The map copies the numbers out of the work area, so it is built anew for each
            // record.
            const std::map<std::string, double> fields = {
                {"cog", work.fix.heading},         {"sog", work.fix.speed},
                {"hdop", work.dops[kHdop]},        {"vdop", work.dops[kVdop]},
                {"tdop", work.dops[kTdop]},        {"pdop", work.dops[kPdop]},
                {"lat", work.fix.position.latitude}, {"lon", work.fix.position.longitude},
                {"alt", work.fix.altitude},        {"hour", work.dateTime.hour},
                {"minute", work.dateTime.minute},  {"second", work.dateTime.second},
                {"year", work.dateTime.year},      {"month", work.dateTime.month},
                {"day", work.dateTime.day},        {"sats", work.satelliteCount},
                {"prn1", work.satellites[0].satelliteNumber}, {"elev1", work.satellites[0].elevation},
                {"fix3d", work.fix.courseTrust},   {"snr1", work.channels[0].signal},
            };
            // A name missing from the map stops the test here with the name shown, before at() can
            // throw.
            ASSERT_EQ(fields.count(name), 1u) << name;
            EXPECT_NEAR(fields.at(name), value, tolerance * 1.0001 + 1e-6) << pgn << " " << name;
            ++checked;
        }
    }
    // Guards against a data file that is cut short or misread, which would otherwise pass with
    // little checked. Regenerating the file with other messages means changing these counts.
    EXPECT_EQ(messages, 40);
    EXPECT_GT(checked, 110);
}

// The fuel commands on the bus: 10 L added at a flow sensor reach it as 100
// tenths of a litre in 130837 (command 6) and 130831 (code 1); a trip reset
// sends commands 14 and 8; an unused tank goes out as 0xFFFF in the layout.
TEST(N2kFuelModel, CommandsOnTheBus)
{
    using namespace n2ktest;
    tBus bus;
    tUnit unit{bus, 31};
    tUnit sensor{bus, 32};
    tN2kBusMonitor monitor{unit.Stack()};
    // Gives both units time to claim their addresses; the sensor's address is read only after
    // this.
    Steps(100, unit, sensor);
    monitor.Start(tN2kDeviceList{});
    SetVesselConfiguration(0);  // one engine, one tank
    tDeviceInfo flow;
    flow.source = tDataSourceId{500, sensor.Address()};
    flow.productCode = 5868;
    monitor.DeviceList().Update(flow);
    tFuelModel& fuel = monitor.FuelModel();
    fuel.SetFlowSource(flow, 0);
    ASSERT_EQ(fuel.CountFlowSources(), 1);

    // The unit's fast packets as the probe sees them, reassembled (the
    // sensor's stack does not accept these proprietary PGNs).
    std::vector<tReceived> got;
    // Lets the units exchange frames, then appends the finished packets to the list. A frame whose
    // low five bits are 0 starts a packet: its second byte is the length and six data bytes
    // follow, while later frames bring seven each. One buffer serves all three PGNs, so their
    // packets must not interleave.
    auto run = [&] {
        Steps(20, unit, sensor);
        tReceived current;
        size_t want = 0;
        for (const tCanWireFrame& f : bus.Take()) {
            const uint32_t pgn = PgnOf(f);
            if (SourceOf(f) != unit.Address() || (pgn != 130837 && pgn != 130831 && pgn != 130835)) continue;
            if ((f.data[0] & 0x1F) == 0) {
                current = tReceived{pgn, SourceOf(f), {}};
                want = f.data[1];
                current.data.assign(f.data + 2, f.data + 8);
            } else {
                current.data.insert(current.data.end(), f.data + 1, f.data + 8);
            }
            if (want != 0 && current.data.size() >= want) {
                // The last frame is filled up to eight bytes, so the padding is cut off here.
                current.data.resize(want);
                got.push_back(current);
                want = 0;
            }
        }
    };
    // Throws away the start-up traffic, leaving only what the commands below send.
    bus.Take();
    fuel.SetFuelUsed(kFuelCentre, 10.0 / 3.785411784, 6);
    run();
    fuel.ResetFuelUsed(false);
    run();
    fuel.SetTankCapacity(kFuelCentre, 50.0, true);
    run();
    // Two packets per command, in order, and the list is never cleared between runs: entries 0 and
    // 1 are the added fuel, 2 and 3 the reset, 4 and 5 the capacity.
    ASSERT_EQ(got.size(), 6u);
    auto u16 = [](const tReceived& r, size_t at) { return r.data[at] | r.data[at + 1] << 8; };
    EXPECT_EQ(got[0].pgn, 130837u);
    EXPECT_EQ(got[0].data[2], 6);
    EXPECT_EQ(got[0].data[3], sensor.Address());
    EXPECT_EQ(u16(got[0], 9), 100);
    EXPECT_EQ(got[1].pgn, 130831u);
    EXPECT_EQ(got[1].data[2], 1);
    EXPECT_EQ(u16(got[1], 7), 100);
    EXPECT_EQ(got[2].data[2], 14);
    EXPECT_EQ(got[3].data[2], 8);
    EXPECT_EQ(got[4].pgn, 130837u);  // the capacity to the flow sensor
    EXPECT_EQ(u16(got[4], 5), FuelTenthsOfLitre(50.0));
    EXPECT_EQ(got[5].pgn, 130835u);  // the layout: centre tank, others not available
    // 50 gallons are 1892.7 tenths of a litre, rounded to 1893.
    EXPECT_EQ(u16(got[5], 3), static_cast<int>(std::lround(50.0 * 37.85412)));
    EXPECT_EQ(u16(got[5], 5), 0xFFFF);
    EXPECT_EQ(u16(got[5], 7), 0xFFFF);
    SetVesselConfiguration(0);
}
