// View data of first-format charts: fill seeds and coded lines fetched in
// chunks from hand-made chart bytes, at zoom shifts that magnify, keep and
// reduce, with the view checks and the record walk's ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/chart_bytes.h"
#include "charts/chart_memory.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/chart_headers.h"

namespace {

// A first-format chart: the signature at 4 and 6, a data directory at 16
// naming seeds (kind 4) and coded lines (kinds 1 and 17).
struct tFirstFormat {
    // Kept in stored order, y before x, which is the reverse of the x, y order that Object and
    // Move take. The seed fetch hands its points out in this y, x order too.
    std::vector<std::pair<int32_t, int32_t>> seeds;  // (y, x)
    // Bytes stores the same records twice, once under kind 1 and once under kind 17, so one list
    // serves both kinds.
    std::vector<std::vector<uint8_t>> records;        // coded records without their length
    // Raw bytes, so a test can store an object cut short or a text without its end mark. The
    // stored count is in 16-bit words, so the size has to be even or the last byte falls outside
    // the count.
    std::vector<uint8_t> objects;                     // the kind-2 entries as stored
    bool badSignature = false;

    // Lays the chart out front to back: 16 header bytes, the directory, then the seeds, the two
    // sets of coded lines and the view objects. The offset of a block is known only once
    // everything before it has been appended, so the directory is first written as zeros and each
    // entry is patched when its block begins.
    std::vector<uint8_t> Bytes() const
    {
        tChartBytes c;
        c.U32(0), c.U16(badSignature ? 0x1234 : 0x9753), c.U16(0x8642);
        c.U32(0), c.U32(0);
        const size_t dir = c.Size();  // 16
        for (int i = 0; i < 4; ++i) c.U32(0);
        // This word stands where a fifth entry would, with 0xFF as its kind byte. The directory
        // thus takes 20 bytes and the first block starts at 16 + 20 = 36.
        c.U32(0xFF000000u);
        // An entry is a 24-bit offset, low byte first, with the kind in the fourth byte. The seeds
        // at offset 36 give the bytes 36, 0, 0 and the kind. The offset must be taken before the
        // block's first byte is appended.
        const auto entry = [&](int i, size_t at, uint8_t kind) {
            c.bytes[dir + 4 * i] = uint8_t(at), c.bytes[dir + 4 * i + 1] = uint8_t(at >> 8);
            c.bytes[dir + 4 * i + 2] = uint8_t(at >> 16), c.bytes[dir + 4 * i + 3] = kind;
        };
        entry(0, c.Size(), kSeedDataKind);
        // The count is of values, not of points: 70 seeds store 140.
        c.U16(uint32_t(seeds.size() * 2));
        for (auto [y, x] : seeds) c.U16(uint32_t(y)), c.U16(uint32_t(x));
        for (const uint8_t kind : {1, 17}) {
            entry(kind == 1 ? 1 : 2, c.Size(), kind);
            if (kind != 1) c.U16(0);
            for (const std::vector<uint8_t>& r : records) {
                // The length word counts itself. A move with one step byte and the end opcode is 5
                // + 2 = 7 bytes and is stored with length 9.
                c.U16(uint32_t(r.size() + 2));
                for (uint8_t b : r) c.U8(b);
            }
            // A length of 0 ends the records. No real record can have it, since even an empty one
            // would state 2.
            c.U16(0);
        }
        entry(3, c.Size(), kViewTextKind);
        // The objects' length is stated in 16-bit words. The object "T" takes 4 bytes of padded
        // text and 8 of numbers, 12 bytes in all, so the count is 6.
        c.U16(0), c.U16(uint32_t(objects.size() / 2));
        for (uint8_t b : objects) c.U8(b);
        // The file's length, as its header area states it.
        for (int i = 0; i < 4; ++i) c.bytes[12 + size_t(i)] = uint8_t(c.Size() >> (8 * i));
        return c.bytes;
    }
};

// A map context filled in by hand, without the header being read from the chart. With zoomInLevels
// at 0 the level is itself the zoom shift: positive values reduce, negative ones magnify. The
// default view of 4096 x 4096 at origin 0 takes in the points of most tests.
CwkMapContextV1 View(int32_t zoom, int32_t originX = 0, int32_t originY = 0, int32_t width = 4096,
                     int32_t height = 4096)
{
    CwkMapContextV1 m;
    m.header.chartFile = 0;
    // Must equal the directory offset that Bytes arrives at, the end of its 16 header bytes.
    m.header.dataDirectory = 16;
    m.level = zoom;
    m.header.zoomInLevels = 0;
    m.header.size = 65535;  // every stored point lies on the chart
    m.origin = {originX, originY};
    m.viewWidth = width, m.viewHeight = height;
    return m;
}

// A stored view object: its text (the last byte marked), padding to a
// word, x, y, dx, dy.
std::vector<uint8_t> Object(const std::string& text, int32_t x, int32_t y, int32_t dx = 0, int32_t dy = 0)
{
    std::vector<uint8_t> o(text.begin(), text.end());
    // The top bit of the last character is the only end mark, as no length is stored. The text
    // must not be empty, since back() needs an element.
    o.back() |= 0x80;
    // Rounds up to a multiple of four with zero bytes: 3 and 4 bytes take 4, 5 bytes take 8.
    o.resize((o.size() + 3) / 4 * 4);
    // Each number is cut to 16 bits, low byte first, and a negative one keeps its two's complement
    // form: -4 becomes 0xFC, 0xFF.
    for (int32_t v : {x, y, dx, dy}) o.push_back(uint8_t(v)), o.push_back(uint8_t(uint32_t(v) >> 8));
    return o;
}

// The words of a list entry as the fetch writes it.
std::vector<int32_t> Entry(const std::string& text, int32_t x, int32_t y, int32_t dx = 0, int32_t dy = 0)
{
    std::vector<uint8_t> t(text.begin(), text.end());
    t.back() |= 0x80;
    t.resize((t.size() + 3) / 4 * 4);
    // The text keeps its stored bytes, four to a list word, while each of the four numbers widens
    // from 16 bits to a word of its own. An entry is therefore the text's words plus 4: "abc"
    // gives 5 words, "abcde" gives 6.
    std::vector<int32_t> words(t.size() / 4);
    std::memcpy(words.data(), t.data(), t.size());
    words.insert(words.end(), {x, y, dx, dy});
    return words;
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A move record: opcode 136, x, y.
std::vector<uint8_t> Move(int32_t x, int32_t y, std::vector<uint8_t> rest)
{
    // The coordinates are absolute and take two bytes each, low byte first: 512 is 0, 2. The rest
    // is appended as given, so the caller supplies the closing opcode 137.
    std::vector<uint8_t> r = {136, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)};
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
}

// Puts a chart built in memory behind the fetches and takes it away again after each test. Lines
// runs a line fetch to its end, so a test can compare the whole result whatever the list's
// capacity.
class FirstFormatViewData : public ::testing::Test {
protected:
    // The chart is turned into bytes here, so a later change to the tFirstFormat has no effect
    // until Use is called again.
    void Use(const tFirstFormat& chart) { UseMemoryCharts({chart.Bytes()}, 0); }
    void TearDown() override
    {
        // The fetches held the chart channels for this thread.
        for (int32_t n = 0; n < kChartChannelCount; ++n) CloseChartChannel(n);
        // Emptied only after the channels are closed, so that no channel is still open on a chart
        // that has left the table, and the next test starts without charts.
        SetChartFileTable({});
    }

    // Every value the fetch hands out, call after call.
    std::vector<int32_t> Lines(const CwkMapContextV1& map, int32_t kind, int32_t capacity, wkResult* last,
                               int32_t* calls)
    {
        std::vector<int32_t> all;
        // Both cursors live outside the loop because they carry the position from one call to the
        // next. The first call, with first = 1, sets them up, and the later ones, with first = 0,
        // go on from there.
        wkChartCursor cursor;
        swkCodedRecordCursor record;
        // One word more than the capacity, because list[0] holds the number of values and the
        // values start at list[1].
        std::vector<int32_t> list(size_t(capacity) + 1);
        *calls = 0;
        // The limit of 100 calls ends the test with a wrong result, not a hang, should the fetch
        // report a full list for ever.
        for (int32_t first = 1; *calls < 100; first = 0) {
            ++*calls;
            *last = FetchViewLines(&map, &cursor, &record, first, kind, list.data(), capacity);
            // Appended before the result is looked at, since a call that reports a full list has
            // handed out values as well.
            all.insert(all.end(), list.begin() + 1, list.begin() + 1 + list[0]);
            if (*last != kWkViewDataFull) break;
        }
        return all;
    }
};

// Each limit is tried on both of its sides: 255 and 256 pixels, zoom shifts 6 and 7, -12 and -13.
// The seed and line fetches must agree on every case. After that come the kinds, a null map and a
// chart with a wrong signature.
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
        // With first = 1 the cursor needs no content beforehand, so each case can begin with a
        // fresh one.
        EXPECT_EQ(FetchViewShapes(&c.map, &cursor, &end, 1, chunk, 128), c.result);
        swkCodedRecordCursor record;
        EXPECT_EQ(FetchViewLines(&c.map, &cursor, &record, 1, 1, chunk, 128), c.result);
    }
    wkChartCursor cursor;
    swkCodedRecordCursor record;
    int32_t list[129] = {};
    const CwkMapContextV1 map = View(0);
    // These are not kinds of lines at all, which is a different answer from the next line's: there
    // the kind is one of lines, but the chart's directory has no entry for it. 16 and 20 enclose
    // 17 to 19, and 51 and 64 enclose 52 to 63.
    for (const int32_t kind : {0, 2, 5, 16, 20, 51, 64}) EXPECT_EQ(FetchViewLines(&map, &cursor, &record, 1, kind, list, 128), kWkViewDataKind) << kind;
    for (const int32_t kind : {18, 19, 52, 63}) EXPECT_EQ(FetchViewLines(&map, &cursor, &record, 1, kind, list, 128), kWkViewNoData) << kind;
    int32_t end = 0;
    EXPECT_EQ(FetchViewShapes(nullptr, &cursor, &end, 1, list, 128), kWkViewDataNull);
    chart.badSignature = true;
    // Installs the chart again so that the changed signature reaches the bytes.
    Use(chart);
    EXPECT_EQ(FetchViewShapes(&map, &cursor, &end, 1, list, 128), kWkHeaderNotAChart);
    EXPECT_EQ(FetchViewLines(&map, &cursor, &record, 1, 1, list, 128), kWkHeaderNotAChart);
}

// Seeds are kept only strictly inside the near edges: an offset of 0 from the origin is dropped,
// while 4095 is kept and 4096 dropped. View objects differ here, as they are kept at offset 0.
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
    // Of the five seeds two remain. (101, 101) becomes 1, 1 and (200, 4195) becomes 100, 4095, y
    // first. The count in chunk[0] is of values, so it is 4 here.
    EXPECT_EQ(std::vector<int32_t>(chunk + 1, chunk + 1 + chunk[0]), (std::vector<int32_t>{1, 1, 100, 4095}));

    // Zoom shift 2 reduces, -2 magnifies.
    chart.seeds = {{105, 109}};
    Use(chart);
    // The seed lies 5 and 9 pixels from the origin. Shift 2 divides by 4 and drops the rest,
    // giving 1 and 2; shift -2 multiplies by 4, giving 20 and 36.
    for (const auto& [zoom, y, x] : {std::tuple{2, 1, 2}, {-2, 20, 36}}) {
        const CwkMapContextV1 z = View(zoom, 100, 100);
        ASSERT_EQ(FetchViewShapes(&z, &cursor, &end, 1, chunk, 128), kWkSuccess);
        EXPECT_EQ(std::vector<int32_t>(chunk + 1, chunk + 1 + chunk[0]), (std::vector<int32_t>{y, x})) << zoom;
    }

    // 70 seeds in chunks of 128 values: 64 points, then the other 6.
    chart.seeds.clear();
    for (int32_t i = 1; i <= 70; ++i) chart.seeds.emplace_back(i, i + 1);
    Use(chart);
    // No seed in the view is still a success, with a count of 0. It is not the answer for a kind
    // that the chart lacks.
    EXPECT_EQ(FetchViewShapes(&map, &cursor, &end, 1, chunk, 128), kWkSuccess);  // all outside (origin 100)
    EXPECT_EQ(chunk[0], 0);
    const CwkMapContextV1 atZero = View(0);
    // A full list tells the caller to call again. The 64th seed is (64, 65), so those are the last
    // two values of this chunk.
    ASSERT_EQ(FetchViewShapes(&atZero, &cursor, &end, 1, chunk, 128), kWkViewDataFull);
    EXPECT_EQ(chunk[0], 128);
    EXPECT_EQ(chunk[127], 64);
    EXPECT_EQ(chunk[128], 65);
    // Goes on with the same cursor and end that the first call left. The 6 seeds remaining make 12
    // values, beginning with the 65th seed, (65, 66).
    ASSERT_EQ(FetchViewShapes(&atZero, &cursor, &end, 0, chunk, 128), kWkSuccess);
    EXPECT_EQ(chunk[0], 12);
    EXPECT_EQ(chunk[1], 65);
    EXPECT_EQ(chunk[2], 66);
}

// A step byte holds x in its high and y in its low half, each with its top bit as sign: 0x9A is
// -1, -2. Opcode 152 takes two whole bytes instead, signed the same way, so 0x85, 0x03 is -5, 3.
// Reduced steps carry their remainder on: 6 at shift 2 gives 1 with 2 left over, and at the
// record's end that half rounds to one more step, away from zero.
TEST_F(FirstFormatViewData, CodedLinesAtEachZoomShift)
{
    using tValues = std::vector<int32_t>;
    const struct {
        const char* name;
        std::vector<std::vector<uint8_t>> records;
        int32_t zoom;
        // Each line starts with three zeros and its first point relative to the view, followed by
        // a pair of values per step. A move within a record starts a new line in the same way.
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
        // A capacity of 128 holds the values of any case here in one call, so this test is about
        // decoding alone.
        EXPECT_EQ(Lines(View(c.zoom), 1, 128, &last, &calls), c.values);
        EXPECT_EQ(last, kWkSuccess);
        // Kind 17 carries a word before its records.
        EXPECT_EQ(Lines(View(c.zoom), 17, 128, &last, &calls), c.values);
    }
}

// Coded lines are cut into cells of 256 chart pixels. A view held back by
// the map's far edge has its origin where the edge puts it, off the cells:
// the records of the cell that straddles that origin reach into the view
// and are decoded (their points start left of or below the origin), those
// of a cell that ends at or before it are not.
TEST_F(FirstFormatViewData, CodedLinesOfTheCellStraddlingAClampedOrigin)
{
    // One map of 3000 pixels of 10 m, native at level 0, seen through a
    // 512-pixel view centred near its north-east corner.
    const int32_t info[9] = {0, 0, 30000, 30000, 3000, 3000, 0, 6, 0};
    CwkMapContextV1 map;
    ASSERT_EQ(BuildMapHeaderV1(&map.header, 0, 0, info), kWkSuccess);
    // Set by hand to where Bytes puts the directory, as the header is built from the map's numbers
    // and not from the chart.
    map.header.dataDirectory = 16;
    ASSERT_EQ(map.header.levelCount, 2);
    ASSERT_EQ(SetMapLevelV1(&map, 0, 512, 512), kWkSuccess);
    int32_t fits = 1;
    (void)CentreMapViewV1(&map, {2900, 2900}, 0, &fits);
    // Centred at 2900, a 512-pixel view would reach to 2900 + 256 = 3156, past the map's 3000. It
    // is moved back to end at the edge, and fits reports this with 0.
    ASSERT_EQ(fits, 0);
    const int32_t origin = 3000 - 512;  // off the cells: 9 x 256 + 184
    ASSERT_EQ(map.origin.x, origin);
    ASSERT_EQ(map.origin.y, origin);
    const struct {
        const char* name;
        // The cell from 2304 to 2559 holds the origin at 2488, so 2310 and 2400 belong to it. 2303
        // is the last pixel of the cell before, and 2560 the first of the cell after.
        int32_t x, y;  // the record's move point
        bool decoded;
    } cases[] = {
        {"in the cell that straddles the origin on both axes", 2400, 2400, true},
        {"in the straddling cell, first point on the origin's far side", 2500, 2450, true},
        {"straddling on x, inside the view on y", 2310, 2700, true},
        {"straddling on y, inside the view on x", 2700, 2310, true},
        {"in the first whole cell of the view", 2560, 2560, true},
        {"in the cell that ends at the straddling one", 2303, 2600, false},
        {"below the view on y", 2600, 2200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tFirstFormat chart;
        chart.records = {Move(c.x, c.y, {0x11, 137})};
        Use(chart);
        wkResult last = 0;
        int32_t calls = 0;
        // A line's first point may be negative, as the view does not cut it off: 2400 gives 2400 -
        // 2488 = -88.
        const std::vector<int32_t> want =
            c.decoded ? std::vector<int32_t>{0, 0, 0, c.x - origin, c.y - origin, 1, 1} : std::vector<int32_t>{};
        EXPECT_EQ(Lines(map, 1, 128, &last, &calls), want);
        EXPECT_EQ(last, kWkSuccess);
    }
}

TEST_F(FirstFormatViewData, CodedLinesContinueWhenTheListIsFull)
{
    tFirstFormat chart;
    std::vector<uint8_t> steps;
    // The two step bytes alternate between (1, 2) and (1, 1), so a step lost or repeated where the
    // list is cut changes the values that follow.
    for (int32_t i = 0; i < 40; ++i) steps.push_back(i % 2 ? 0x11 : 0x12);
    steps.push_back(137);
    chart.records = {Move(256, 256, steps), Move(1024, 1024, steps)};
    Use(chart);
    wkResult last = 0;
    int32_t calls = 0;
    const std::vector<int32_t> chunked = Lines(View(0), 1, 24, &last, &calls);
    EXPECT_EQ(last, kWkSuccess);
    // The 170 values need at least 8 lists of 24, so this also shows that the small capacity did
    // cut the records.
    EXPECT_GT(calls, 4);
    const std::vector<int32_t> whole = Lines(View(0), 1, 1000, &last, &calls);
    EXPECT_EQ(calls, 1);
    // Holds only if a record resumed in a new list goes on with its next step and does not repeat
    // its start.
    EXPECT_EQ(chunked, whole);
    // Each of the two records gives 5 values for its start and 40 x 2 for its steps.
    EXPECT_EQ(whole.size(), size_t(2 * (5 + 80)));
}

// View objects: only those inside the view, scaled to its zoom shift, the
// direction pair as stored; texts of any length up to the limit; a list
// never splits an object; broken data end the kind's data without reading
// past its stated length.
TEST_F(FirstFormatViewData, ViewObjectsAgainstTheViewAndTheirStoredLength)
{
    using tWords = std::vector<int32_t>;
    // Does for list words what Joined does for stored bytes.
    auto join = [](std::initializer_list<tWords> parts) {
        tWords all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> stored;
        int32_t zoom;
        tWords words;
    } cases[] = {
        {"at the origin and at the far edge less one; beyond the edge dropped",
         Joined({Object("A", 100, 100, 3, -4), Object("B", 100 + 4095, 100), Object("C", 100 + 4096, 100),
                 Object("D", 99, 200)}),
         0, join({Entry("A", 0, 0, 3, -4), Entry("B", 4095, 0)})},
        {"texts of 3, 4 and 5 bytes take 1, 1 and 2 words",
         Joined({Object("abc", 110, 110), Object("abcd", 110, 110), Object("abcde", 110, 110)}), 0,
         join({Entry("abc", 10, 10), Entry("abcd", 10, 10), Entry("abcde", 10, 10)})},
        {"shift 2 reduces the position, not the direction", Joined({Object("12.5", 109, 105, -8, 8)}), 2,
         Entry("12.5", 2, 1, -8, 8)},
        {"shift -2 magnifies it", Joined({Object("x", 109, 105, 1, 1)}), -2, Entry("x", 36, 20, 1, 1)},
        {"a text that never ends is not read past the data",
         Joined({Object("ok", 110, 110), std::vector<uint8_t>{'o', 'p', 'e', 'n'}}), 0, Entry("ok", 10, 10)},
        {"a text over the limit ends the data",
         Joined({Object("ok", 110, 110), Object(std::string(kViewObjectTextMax + 1, 'a'), 110, 110),
                 Object("after", 110, 110)}),
         0, Entry("ok", 10, 10)},
        {"positions cut off by the stated length", Joined({Object("ok", 110, 110), {'z' | 0x80, 0, 0, 0, 1, 0}}), 0,
         Entry("ok", 10, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tFirstFormat chart;
        chart.objects = c.stored;
        Use(chart);
        const CwkMapContextV1 map = View(c.zoom, 100, 100);
        wkChartCursor cursor;
        int32_t end = 0;
        // A guard word behind the list's capacity.
        std::vector<int32_t> list(1 + 128 + 1, 0x7E7E7E7E);
        // Broken data count as the end of the data, not as an error: the objects before them are
        // handed out and the result is success.
        EXPECT_EQ(FetchViewData(&map, &cursor, &end, 1, kViewTextKind, list.data(), 128), kWkSuccess);
        EXPECT_EQ(tWords(list.begin() + 1, list.begin() + 1 + list[0]), c.words);
        EXPECT_EQ(list.back(), 0x7E7E7E7E);
    }
}

TEST_F(FirstFormatViewData, ViewObjectsContinueWholeWhenTheListIsFull)
{
    tFirstFormat chart;
    std::vector<uint8_t> stored;
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 30; ++i) {
        // Lengths run from 1 to 7 bytes, so the entries take 5 or 6 words and do not fall evenly
        // into the lists.
        const std::string text(size_t(1 + i % 7), char('a' + i % 26));
        const std::vector<uint8_t> o = Object(text, 10 + i, 20 + i, i, -i);
        stored.insert(stored.end(), o.begin(), o.end());
        const std::vector<int32_t> e = Entry(text, 10 + i, 20 + i, i, -i);
        expected.insert(expected.end(), e.begin(), e.end());
    }
    chart.objects = stored;
    Use(chart);
    const CwkMapContextV1 map = View(0);
    // 6 is the least capacity that holds the longest entry. With 7 a word stays unused, because
    // the next object does not fit whole. All entries together take 162 words, so 128 needs a
    // second call and 1000 does not.
    for (const int32_t capacity : {6, 7, 13, 128, 1000}) {
        SCOPED_TRACE(capacity);
        wkChartCursor cursor;
        int32_t end = 0;
        std::vector<int32_t> list(size_t(capacity) + 1);
        std::vector<int32_t> all;
        // Starts as full so that the loop makes its first call.
        wkResult r = kWkViewDataFull;
        int32_t calls = 0;
        for (int32_t first = 1; r == kWkViewDataFull && calls < 200; first = 0, ++calls) {
            r = FetchViewData(&map, &cursor, &end, first, kViewTextKind, list.data(), capacity);
            // Checked before the values are copied, since a larger count would read past the
            // list's end.
            ASSERT_LE(list[0], capacity);
            all.insert(all.end(), list.begin() + 1, list.begin() + 1 + list[0]);
        }
        EXPECT_EQ(r, kWkSuccess);
        EXPECT_EQ(all, expected);
    }
}

// Only kind 2 has objects stored. The other kinds therefore show whether the fetch knows a kind
// without finding it in the directory, or refuses it, as it does lines and seeds, which have
// fetches of their own.
TEST_F(FirstFormatViewData, ViewObjectChecksAndKinds)
{
    tFirstFormat chart;
    chart.objects = Object("T", 10, 10);
    Use(chart);
    const CwkMapContextV1 map = View(0);
    wkChartCursor cursor;
    int32_t end = 0;
    int32_t list[129] = {};
    const struct {
        const char* name;
        CwkMapContextV1 map;
        int32_t kind;
        int32_t capacity;
        wkResult result;
    } cases[] = {
        {"kind 2 served", map, 2, 128, kWkSuccess},
        {"kind 3 served, none stored", map, 3, 128, kWkViewNoData},
        {"kind 13", map, 13, 128, kWkViewNoData},
        {"kind 31", map, 31, 128, kWkViewNoData},
        {"kind 110", map, 110, 128, kWkViewNoData},
        {"kind 1 is lines", map, 1, 128, kWkViewDataKind},
        {"kind 4 is seeds", map, 4, 128, kWkViewDataKind},
        {"kind 14", map, 14, 128, kWkViewDataKind},
        {"kind 32", map, 32, 128, kWkViewDataKind},
        {"kind 99", map, 99, 128, kWkViewDataKind},
        {"kind 111", map, 111, 128, kWkViewDataKind},
        {"capacity 0", map, 2, 0, kWkViewCapacity},
        {"255 wide", View(0, 0, 0, 255, 4096), 2, 128, kWkViewTooSmall},
        {"zoom shift 7", View(7), 2, 128, kWkViewZoomRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FetchViewData(&c.map, &cursor, &end, 1, c.kind, list, c.capacity), c.result);
    }
    EXPECT_EQ(FetchViewData(&map, &cursor, &end, 1, 2, nullptr, 128), kWkViewDataNull);
    chart.badSignature = true;
    Use(chart);
    EXPECT_EQ(FetchViewData(&map, &cursor, &end, 1, 2, list, 128), kWkHeaderNotAChart);

    // Through a view context: its first-format map must be set up.
    static wkViewContext view;
    // An empty context, without a map. The three calls that follow show the order of the checks: a
    // null list and a capacity of 0 are reported ahead of the missing map.
    view = wkViewContext{};
    EXPECT_EQ(FetchViewObjects(&view, 1, 2, nullptr, 128), kWkViewDataNull);
    EXPECT_EQ(FetchViewObjects(&view, 1, 2, list, 0), kWkViewCapacity);
    EXPECT_EQ(FetchViewObjects(&view, 1, 2, list, 128), kWkViewNoMap);
    chart.badSignature = false;
    Use(chart);
    view.mapV1 = map;
    // The context takes the place of the map, cursor and end arguments of FetchViewData, and the
    // values handed out are the same.
    ASSERT_EQ(FetchViewObjects(&view, 1, 2, list, 128), kWkSuccess);
    EXPECT_EQ(std::vector<int32_t>(list + 1, list + 1 + list[0]), Entry("T", 10, 10));
}

}  // namespace
