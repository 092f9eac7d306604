// View data of first-format charts: fill seeds and coded lines fetched in
// chunks from hand-made chart bytes, at zoom shifts that magnify, keep and
// reduce, with the view checks and the record walk's ends.
#include <gtest/gtest.h>

#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/chart_bytes.h"
#include "charts/chart_memory.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/chart_headers.h"

namespace {

// A first-format chart: the signature at 4 and 6, a data directory at 16
// naming seeds (kind 4) and coded lines (kinds 1 and 17).
struct tFirstFormat {
    std::vector<std::pair<int32_t, int32_t>> seeds;  // (y, x)
    std::vector<std::vector<uint8_t>> records;        // coded records without their length
    bool badSignature = false;

    std::vector<uint8_t> Bytes() const
    {
        tChartBytes c;
        c.U32(0), c.U16(badSignature ? 0x1234 : 0x9753), c.U16(0x8642);
        c.U32(0), c.U32(0);
        const size_t dir = c.Size();  // 16
        for (int i = 0; i < 3; ++i) c.U32(0);
        c.U32(0xFF000000u);
        const auto entry = [&](int i, size_t at, uint8_t kind) {
            c.bytes[dir + 4 * i] = uint8_t(at), c.bytes[dir + 4 * i + 1] = uint8_t(at >> 8);
            c.bytes[dir + 4 * i + 2] = uint8_t(at >> 16), c.bytes[dir + 4 * i + 3] = kind;
        };
        entry(0, c.Size(), kSeedDataKind);
        c.U16(uint32_t(seeds.size() * 2));
        for (auto [y, x] : seeds) c.U16(uint32_t(y)), c.U16(uint32_t(x));
        for (const uint8_t kind : {1, 17}) {
            entry(kind == 1 ? 1 : 2, c.Size(), kind);
            if (kind != 1) c.U16(0);
            for (const std::vector<uint8_t>& r : records) {
                c.U16(uint32_t(r.size() + 2));
                for (uint8_t b : r) c.U8(b);
            }
            c.U16(0);
        }
        return c.bytes;
    }
};

CwkMapContextV1 View(int32_t zoom, int32_t originX = 0, int32_t originY = 0, int32_t width = 4096,
                     int32_t height = 4096)
{
    CwkMapContextV1 m;
    m.header.chartFile = 0;
    m.header.dataDirectory = 16;
    m.level = zoom;
    m.header.zoomInLevels = 0;
    m.origin = {originX, originY};
    m.viewWidth = width, m.viewHeight = height;
    return m;
}

// A move record: opcode 136, x, y.
std::vector<uint8_t> Move(int32_t x, int32_t y, std::vector<uint8_t> rest)
{
    std::vector<uint8_t> r = {136, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)};
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
}

class FirstFormatViewData : public ::testing::Test {
protected:
    void Use(const tFirstFormat& chart) { UseMemoryCharts({chart.Bytes()}, 0); }
    void TearDown() override { SetChartFileTable({}); }

    // Every value the fetch hands out, call after call.
    std::vector<int32_t> Lines(const CwkMapContextV1& map, int32_t kind, int32_t capacity, wkResult* last,
                               int32_t* calls)
    {
        std::vector<int32_t> all;
        wkChartCursor cursor;
        swkCodedRecordCursor record;
        std::vector<int32_t> list(size_t(capacity) + 1);
        *calls = 0;
        for (int32_t first = 1; *calls < 100; first = 0) {
            ++*calls;
            *last = FetchViewLines(&map, &cursor, &record, first, kind, list.data(), capacity);
            all.insert(all.end(), list.begin() + 1, list.begin() + 1 + list[0]);
            if (*last != kWkViewDataFull) break;
        }
        return all;
    }
};

TEST_F(FirstFormatViewData, ViewChecksOfAllFetches)
{
    tFirstFormat chart;
    chart.seeds = {{10, 10}};
    Use(chart);
    const struct {
        const char* name;
        CwkMapContextV1 map;
        wkResult result;
    } cases[] = {
        {"255 wide", View(0, 0, 0, 255, 4096), kWkViewTooSmall},
        {"255 high", View(0, 0, 0, 4096, 255), kWkViewTooSmall},
        {"256 square", View(0, 0, 0, 256, 256), kWkSuccess},
        {"zoom shift 7", View(7), kWkViewZoomRange},
        {"zoom shift 6", View(6), kWkSuccess},
        {"zoom shift -13", View(-13), kWkViewZoomRange},
        {"zoom shift -12", View(-12), kWkSuccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wkChartCursor cursor;
        int32_t end = 0;
        int32_t chunk[129] = {};
        EXPECT_EQ(FetchViewShapes(&c.map, &cursor, &end, 1, chunk, 128), c.result);
        swkCodedRecordCursor record;
        EXPECT_EQ(FetchViewLines(&c.map, &cursor, &record, 1, 1, chunk, 128), c.result);
    }
    wkChartCursor cursor;
    swkCodedRecordCursor record;
    int32_t list[129] = {};
    const CwkMapContextV1 map = View(0);
    for (const int32_t kind : {0, 2, 5, 16, 20, 51, 64}) EXPECT_EQ(FetchViewLines(&map, &cursor, &record, 1, kind, list, 128), kWkViewDataKind) << kind;
    for (const int32_t kind : {18, 19, 52, 63}) EXPECT_EQ(FetchViewLines(&map, &cursor, &record, 1, kind, list, 128), kWkViewNoData) << kind;
    int32_t end = 0;
    EXPECT_EQ(FetchViewShapes(nullptr, &cursor, &end, 1, list, 128), kWkViewDataNull);
    chart.badSignature = true;
    Use(chart);
    EXPECT_EQ(FetchViewShapes(&map, &cursor, &end, 1, list, 128), kWkHeaderNotAChart);
    EXPECT_EQ(FetchViewLines(&map, &cursor, &record, 1, 1, list, 128), kWkHeaderNotAChart);
}

TEST_F(FirstFormatViewData, SeedsAgainstTheViewAndInChunks)
{
    tFirstFormat chart;
    // At the origin (dropped: 0 is not kept), one past it, at the far edge
    // (dropped) and just inside it.
    chart.seeds = {{100, 150}, {150, 100}, {101, 101}, {100 + 4096, 200}, {200, 100 + 4095}};
    Use(chart);
    const CwkMapContextV1 map = View(0, 100, 100);
    wkChartCursor cursor;
    int32_t end = 0;
    int32_t chunk[129] = {};
    EXPECT_EQ(FetchViewShapes(&map, &cursor, &end, 1, chunk, 128), kWkSuccess);
    EXPECT_EQ(std::vector<int32_t>(chunk + 1, chunk + 1 + chunk[0]), (std::vector<int32_t>{1, 1, 100, 4095}));

    // Zoom shift 2 reduces, -2 magnifies.
    chart.seeds = {{105, 109}};
    Use(chart);
    for (const auto& [zoom, y, x] : {std::tuple{2, 1, 2}, {-2, 20, 36}}) {
        const CwkMapContextV1 z = View(zoom, 100, 100);
        ASSERT_EQ(FetchViewShapes(&z, &cursor, &end, 1, chunk, 128), kWkSuccess);
        EXPECT_EQ(std::vector<int32_t>(chunk + 1, chunk + 1 + chunk[0]), (std::vector<int32_t>{y, x})) << zoom;
    }

    // 70 seeds in chunks of 128 values: 64 points, then the other 6.
    chart.seeds.clear();
    for (int32_t i = 1; i <= 70; ++i) chart.seeds.emplace_back(i, i + 1);
    Use(chart);
    EXPECT_EQ(FetchViewShapes(&map, &cursor, &end, 1, chunk, 128), kWkSuccess);  // all outside (origin 100)
    EXPECT_EQ(chunk[0], 0);
    const CwkMapContextV1 atZero = View(0);
    ASSERT_EQ(FetchViewShapes(&atZero, &cursor, &end, 1, chunk, 128), kWkViewDataFull);
    EXPECT_EQ(chunk[0], 128);
    EXPECT_EQ(chunk[127], 64);
    EXPECT_EQ(chunk[128], 65);
    ASSERT_EQ(FetchViewShapes(&atZero, &cursor, &end, 0, chunk, 128), kWkSuccess);
    EXPECT_EQ(chunk[0], 12);
    EXPECT_EQ(chunk[1], 65);
    EXPECT_EQ(chunk[2], 66);
}

TEST_F(FirstFormatViewData, CodedLinesAtEachZoomShift)
{
    using tValues = std::vector<int32_t>;
    const struct {
        const char* name;
        std::vector<std::vector<uint8_t>> records;
        int32_t zoom;
        tValues values;
    } cases[] = {
        {"shift 1: two half steps make a unit step before the next opcode",
         {Move(512, 512, {0x11, 0x11, 137})}, 1, {0, 0, 0, 256, 256, 1, 1}},
        {"shift 1: a half step left at the end rounds to a step", {Move(512, 512, {0x11, 137})}, 1,
         {0, 0, 0, 256, 256, 1, 1}},
        {"shift 1: negative half steps", {Move(512, 512, {0x99, 137})}, 1, {0, 0, 0, 256, 256, -1, -1}},
        {"shift 0: steps as they are, the end adds nothing", {Move(512, 512, {0x11, 0x9A, 137})}, 0,
         {0, 0, 0, 512, 512, 1, 1, -1, -2}},
        {"shift -2: steps magnified", {Move(512, 512, {0x13, 137})}, -2, {0, 0, 0, 2048, 2048, 4, 12}},
        {"long steps with signs", {Move(512, 512, {152, 0x85, 0x03, 137})}, 0, {0, 0, 0, 512, 512, -5, 3}},
        {"long steps at shift 2 keep their remainders", {Move(512, 512, {152, 0x06, 0x86, 137})}, 2,
         {0, 0, 0, 128, 128, 1, -1, 1, -1}},
        {"a move inside a record", {Move(512, 512, {0x11, 136, 0, 3, 0, 3, 0x11, 137})}, 0,
         {0, 0, 0, 512, 512, 1, 1, 0, 0, 0, 768, 768, 1, 1}},
        {"a record outside the view is passed over", {Move(0, 0x2000, {0x11, 137}), Move(256, 256, {0x11, 137})}, 0,
         {0, 0, 0, 256, 256, 1, 1}},
        {"a record without a move is passed over by its length",
         {std::vector<uint8_t>{0x11, 0x11, 137}, Move(256, 256, {0x22, 137})}, 0, {0, 0, 0, 256, 256, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tFirstFormat chart;
        chart.records = c.records;
        Use(chart);
        wkResult last = 0;
        int32_t calls = 0;
        EXPECT_EQ(Lines(View(c.zoom), 1, 128, &last, &calls), c.values);
        EXPECT_EQ(last, kWkSuccess);
        // Kind 17 carries a word before its records.
        EXPECT_EQ(Lines(View(c.zoom), 17, 128, &last, &calls), c.values);
    }
}

TEST_F(FirstFormatViewData, CodedLinesContinueWhenTheListIsFull)
{
    tFirstFormat chart;
    std::vector<uint8_t> steps;
    for (int32_t i = 0; i < 40; ++i) steps.push_back(i % 2 ? 0x11 : 0x12);
    steps.push_back(137);
    chart.records = {Move(256, 256, steps), Move(1024, 1024, steps)};
    Use(chart);
    wkResult last = 0;
    int32_t calls = 0;
    const std::vector<int32_t> chunked = Lines(View(0), 1, 24, &last, &calls);
    EXPECT_EQ(last, kWkSuccess);
    EXPECT_GT(calls, 4);
    const std::vector<int32_t> whole = Lines(View(0), 1, 1000, &last, &calls);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(chunked, whole);
    EXPECT_EQ(whole.size(), size_t(2 * (5 + 80)));
}

}  // namespace
