// The GPS settings records: defaults written back when a record is missing
// or short, the stream forms byte by byte, and the sign of the WAAS values.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/streams.h"
#include "position/gps/gps_settings.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

namespace {

using tBytes = std::vector<uint8_t>;

// Returns the record's bytes as they are stored, or an empty list when it can't be read, so a
// default that was not written back fails the comparison.
tBytes ReadStored(int32_t group)
{
    tBytes bytes;
    EXPECT_TRUE(InTask([&] {
        tMemoryStream s;
        if (tDataStorageClient().ReadRecord(group, 0, s) == kStoreOk) bytes.assign(s.Data(), s.Data() + s.Capacity());
    }));
    return bytes;
}

// Deletes the group before writing, so an empty list of bytes leaves the record missing. The tests
// use that to bring out the defaults.
void Replace(int32_t group, const tBytes& bytes)
{
    EXPECT_TRUE(InTask([&] {
        tDataStorageClient store;
        (void)store.DeleteRecordGroup(group);
        if (bytes.empty()) return;
        tMemoryStream s;
        for (uint8_t b : bytes) s.WriteU8(b);
        EXPECT_EQ(store.WriteRecord(group, 0, s), kStoreOk);
    }));
}

// Takes any value with a Write(stream) method and returns the bytes written, up to the write
// position.
tBytes Encode(const auto& value)
{
    tMemoryStream s;
    value.Write(s);
    return tBytes(s.Data(), s.Data() + s.WritePosition());
}

TEST(GpsSettings, MissingFlagsReadAsTheirDefaultsWhichAreStored)
{
    const struct {
        int32_t group;
        bool fallback;
    } cases[] = {
        {kPositionPinningGroup, false}, {kUseWaasGroup, true},          {kExternalAntennaGroup, false},
        {kTrackSmoothingGroup, true},   {kAutoGpsSelectionGroup, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        Replace(c.group, {});
        // Starts as the opposite of the default, so a load that changed nothing would fail.
        bool value = !c.fallback;
        ASSERT_TRUE(InTask([&] { value = LoadGpsFlag(c.group); }));
        EXPECT_EQ(value, c.fallback);
        // Loading has a side effect: the missing flag is now stored as one byte, 1 or 0.
        EXPECT_EQ(ReadStored(c.group), (tBytes{uint8_t(c.fallback ? 1 : 0)}));
        // Stored values read back; any non-zero byte is true.
        ASSERT_TRUE(InTask([&] { StoreGpsFlag(c.group, !c.fallback); }));
        ASSERT_TRUE(InTask([&] { value = LoadGpsFlag(c.group); }));
        EXPECT_EQ(value, !c.fallback);
        Replace(c.group, {7});
        ASSERT_TRUE(InTask([&] { value = LoadGpsFlag(c.group); }));
        EXPECT_TRUE(value);
    }
}

TEST(GpsSettings, SimulatorRecordDefaultsAndStreamForm)
{
    Replace(kGpsSimulatorGroup, {});
    tGpsSimulatorSettings got;
    // These differ from the defaults, to show that loading overwrites what the caller's record
    // held.
    got.on = 1;
    got.speed = 3.0;
    ASSERT_TRUE(InTask([&] { LoadSimulatorSettings(got); }));
    EXPECT_EQ(got.speed, 86.8976241903323);
    EXPECT_EQ(got.selfDriven, 1);
    EXPECT_EQ(got.on, 0);
    EXPECT_EQ(got.position.latitude, 0.0);
    const tBytes stored = ReadStored(kGpsSimulatorGroup);
    // Five doubles of 8 bytes and two flags of 1 byte make 42.
    ASSERT_EQ(stored.size(), 42u);
    EXPECT_EQ(stored, Encode(tGpsSimulatorSettings{}));

    // Fields in their order: lat, lon, course, speed, altitude, on, self-driven.
    tGpsSimulatorSettings s;
    s.position = {0.5, -1.25};
    s.course = 2.0;
    s.speed = 12.5;
    s.altitude = 300.0;
    s.on = 1;
    s.selfDriven = 0;
    tMemoryStream m;
    // The expected bytes are written by hand, field by field, so a change of order in Write shows
    // up here and not just as a round trip that still works.
    m.WriteDouble(0.5).WriteDouble(-1.25).WriteDouble(2.0).WriteDouble(12.5).WriteDouble(300.0);
    m.WriteBool(true).WriteBool(false);
    EXPECT_EQ(Encode(s), tBytes(m.Data(), m.Data() + m.WritePosition()));
    ASSERT_TRUE(InTask([&] { StoreSimulatorSettings(s); }));
    tGpsSimulatorSettings back;
    ASSERT_TRUE(InTask([&] { LoadSimulatorSettings(back); }));
    // Comparing the encoded forms covers each stored field at once.
    EXPECT_EQ(Encode(back), Encode(s));
}

TEST(GpsSettings, AShortSimulatorRecordKeepsWhatItHeldAndIsWrittenBackWhole)
{
    tMemoryStream m;
    // 24 of the 42 bytes. Reading takes these three fields and leaves the rest at their defaults.
    m.WriteDouble(0.25).WriteDouble(0.75).WriteDouble(1.5);  // lat, lon, course only
    Replace(kGpsSimulatorGroup, tBytes(m.Data(), m.Data() + m.WritePosition()));
    tGpsSimulatorSettings got;
    ASSERT_TRUE(InTask([&] { LoadSimulatorSettings(got); }));
    EXPECT_EQ(got.position.latitude, 0.25);
    EXPECT_EQ(got.position.longitude, 0.75);
    EXPECT_EQ(got.course, 1.5);
    EXPECT_EQ(got.speed, kDefaultSimulatorSpeed);
    EXPECT_EQ(got.selfDriven, 1);
    // The stored record has grown to its full length, with the three kept fields and the defaults
    // for the others.
    EXPECT_EQ(ReadStored(kGpsSimulatorGroup), Encode(got));
}

TEST(GpsSettings, WaasParamsDefaultsAndTheSignOfTheShortValues)
{
    Replace(kWaasParamsGroup, {});
    tWaasParams got;
    // Not the default, so the comparison below fails if the load leaves it alone.
    got.third = 5;
    ASSERT_TRUE(InTask([&] { LoadWaasParams(got); }));
    EXPECT_EQ(got, tWaasParams{});
    EXPECT_EQ(got.mode, 0);
    EXPECT_EQ(got.second, 1000);
    EXPECT_EQ(got.third, 400);
    EXPECT_EQ(got.fourth, 30000);
    EXPECT_EQ(got.fifth, 120000);
    EXPECT_EQ(got.sixth, 10);
    // Two values of 2 bytes and four of 4 bytes make 20.
    EXPECT_EQ(ReadStored(kWaasParamsGroup).size(), 20u);

    // The mode is read back sign-extended, the second value unsigned.
    tMemoryStream m;
    // The two 16-bit values both have their top bit set, which makes the sign visible: FFFE reads
    // as -2 for the mode, while FFFF reads as 65535 for the second value.
    m.WriteU16(0xFFFE).WriteU16(0xFFFF).WriteI32(-1).WriteI32(2).WriteI32(3).WriteI32(4);
    Replace(kWaasParamsGroup, tBytes(m.Data(), m.Data() + m.WritePosition()));
    ASSERT_TRUE(InTask([&] { LoadWaasParams(got); }));
    EXPECT_EQ(got.mode, -2);
    EXPECT_EQ(got.second, 65535);
    EXPECT_EQ(got.third, -1);
    EXPECT_EQ(got.sixth, 4);

    tWaasParams set;
    set.mode = 2;
    set.second = 400;
    ASSERT_TRUE(InTask([&] { StoreWaasParams(set); }));
    ASSERT_TRUE(InTask([&] { LoadWaasParams(got); }));
    // Compares the whole record, so the fields left at their defaults have to survive storing too.
    EXPECT_EQ(got, set);
}

}  // namespace
