// The sonar chart window records: stream forms against bytes packed by an
// independent writer (Python struct, the lines quoted beside each case),
// defaults on an empty store, short records completed and written back, and
// the swapped order of switches 9 and 10 in the bit set.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/streams.h"
#include "sonar/sonar_chart_records.h"
#include "sonar/support/record_store.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

namespace {

template <class R>
std::vector<uint8_t> Bytes(void (*write)(tBufferedStream&, const R&), const R& r)
{
    tMemoryStream s;
    write(s, r);
    return std::vector<uint8_t>(s.Data(), s.Data() + s.WritePosition());
}

template <class R>
R Parse(void (*read)(tBufferedStream&, R&), const std::vector<uint8_t>& bytes)
{
    tMemoryStream s;
    for (uint8_t b : bytes) s.WriteU8(b);
    (void)s.SetSize(static_cast<int16_t>(bytes.size()));
    R r;
    read(s, r);
    return r;
}

TEST(SonarChartRecords, ZoomStateRoundTripsAgainstStructPacking)
{
    struct tCase {
        tSonarChartZoomState state;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        // struct.pack('<hBhihhh', 2, 1, 123, 70000, 0, 240, 700)
        {{2, 1, 123, 70000, {0, 240, 700}},
         {0x02, 0x00, 0x01, 0x7b, 0x00, 0x70, 0x11, 0x01, 0x00, 0x00, 0x00, 0xf0, 0x00, 0xbc, 0x02}},
        // struct.pack('<hBhihhh', -1, 0, -300, -5, 7, -2, 32767)
        {{-1, 0, -300, -5, {7, -2, 32767}},
         {0xff, 0xff, 0x00, 0xd4, 0xfe, 0xfb, 0xff, 0xff, 0xff, 0x07, 0x00, 0xfe, 0xff, 0xff, 0x7f}},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(Bytes(WriteChartZoomState, c.state), c.bytes);
        EXPECT_EQ(Parse(ReadChartZoomState, c.bytes), c.state);
    }
}

TEST(SonarChartRecords, OptionsBitSetAgainstStructPacking)
{
    struct tCase {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t digitSize;
        std::vector<uint8_t> switches;
    } const cases[] = {
        // struct.pack('<hH', 3, 0x02A4)
        {"defaults", {0x03, 0x00, 0xa4, 0x02}, 3, {0, 0, 1, 0, 0, 1, 0, 1, 1, 0}},
        // struct.pack('<hH', -2, 0x0100): bit 8 is switch 10, sign-extended size
        {"adjusting only", {0xfe, 0xff, 0x00, 0x01}, -2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        // struct.pack('<hH', 1, 0b1000000011): bit 9 is switch 9
        {"scope and water", {0x01, 0x00, 0x03, 0x02}, 1, {1, 1, 0, 0, 0, 0, 0, 0, 1, 0}},
    };
    for (const tCase& c : cases) {
        const tSonarChartOptions r = Parse(ReadChartOptions, c.bytes);
        EXPECT_EQ(r.digitSize, c.digitSize) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(r.switches, r.switches + kChartSwitchCount), c.switches) << c.what;
        EXPECT_EQ(Bytes(WriteChartOptions, r), c.bytes) << c.what;
    }
    EXPECT_EQ(Bytes(WriteChartOptions, tSonarChartOptions{}), (std::vector<uint8_t>{0x03, 0x00, 0xa4, 0x02}));
}

TEST(SonarChartRecords, LoadsRepairTheStore)
{
    // Empty store: defaults, and both entries written.
    Put(kChartZoomStateGroup, 0, {});
    Put(kChartOptionsGroup, 0, {});
    tSonarChartZoomState zoom{1, 1, 1, 1, {1, 1, 1}};
    tSonarChartOptions options;
    options.digitSize = 0;
    ASSERT_TRUE(InTask([&] {
        LoadChartZoomState(0, zoom);
        LoadChartDisplayOptions(0, options);
    }));
    EXPECT_EQ(zoom, tSonarChartZoomState{});
    EXPECT_EQ(options, tSonarChartOptions{});
    EXPECT_EQ(Stored(kChartZoomStateGroup, 0), std::vector<uint8_t>(15, 0));
    EXPECT_EQ(Stored(kChartOptionsGroup, 0), (std::vector<uint8_t>{0x03, 0x00, 0xa4, 0x02}));

    // Only the first two bytes of the options: stored size, default switches,
    // written back in full.
    Put(kChartOptionsGroup, 0, {0x01, 0x00});
    ASSERT_TRUE(InTask([&] { LoadChartDisplayOptions(0, options); }));
    EXPECT_EQ(options.digitSize, 1);
    EXPECT_EQ(ChartOptionBits(options), 0x02A4);
    EXPECT_EQ(Stored(kChartOptionsGroup, 0), (std::vector<uint8_t>{0x01, 0x00, 0xa4, 0x02}));

    // A zoom state cut inside the cursor column keeps the fields read.
    Put(kChartZoomStateGroup, 0, {0x02, 0x00, 0x01, 0x05, 0x00, 0x10});
    ASSERT_TRUE(InTask([&] { LoadChartZoomState(0, zoom); }));
    EXPECT_EQ(zoom, (tSonarChartZoomState{2, 1, 5, 0, {0, 0, 0}}));
    EXPECT_EQ(Stored(kChartZoomStateGroup, 0).size(), 15u);

    // A store is read back unchanged.
    const tSonarChartZoomState stored{2, 1, 17, 33, {0, 100, 400}};
    ASSERT_TRUE(InTask([&] {
        StoreChartZoomState(0, stored);
        LoadChartZoomState(0, zoom);
    }));
    EXPECT_EQ(zoom, stored);
    Put(kChartZoomStateGroup, 0, {});
    Put(kChartOptionsGroup, 0, {});
}

TEST(SonarChartRecords, VisibleRangeConversions)
{
    // 211/240 of the range is visible; the inverse gives the range back.
    EXPECT_FLOAT_EQ(SonarRangeToVisible(0.0f, 240.0f), 211.0f);
    EXPECT_FLOAT_EQ(SonarRangeToVisible(10.0f, 250.0f), 221.0f);
    EXPECT_NEAR(SonarVisibleToRange(0.0f, 211.0f), 240.0f, 1e-3);
    EXPECT_NEAR(SonarVisibleToRange(10.0f, SonarRangeToVisible(10.0f, 113.74408f)), 113.74408f, 1e-3);
}

}  // namespace
