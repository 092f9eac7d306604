// Feature attributes by type letter, the number formatter and text helpers,
// the chart information record, layer headers and depth levels, the chart
// choice of a view, and the first format's cell objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/chart_bytes.h"
#include "charts/chart_memory.h"
#include "charts/engine/catalogue.h"
#include "charts/engine/chart_attributes.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_headers.h"
#include "charts/engine/chart_geometry.h"
#include "charts/engine/chart_layers.h"
#include "charts/engine/chart_texts.h"

namespace {

// Builds chart files byte by byte in memory, hands them to the chart engine and checks what its
// readers return, down to result codes, cursor positions and untouched outputs. Tests on this
// fixture pass their bytes to UseMemoryCharts and read them back as chart file 0. The demo classes
// derive from it, load a chart set from disk and run view choices against it. After each test,
// channel 0 is closed and the chart file table emptied, so one test's bytes are not left for the
// next.
class MemoryChart : public ::testing::Test {
protected:
    void TearDown() override
    {
        CloseChartChannel(0);
        SetChartFileTable({});
    }
};

// ----- attribute values -----------------------------------------------------------

struct tValueCase {
    // One stored value and what decoding it must give. The value field is compared only for
    // successes and for text and byte kinds, and the unit field only for code 82, so other entries
    // in those columns do not affect the test.
    const char* name;
    int32_t code;
    std::vector<uint8_t> stored;
    wkResult result;
    uint8_t kind;
    double value;  // the value as a double (count for texts, lists and bands)
    uint8_t unit = 0;
    // Goes into the feature context before decoding. With 0 the depth cases expect unit 2, with 4
    // they expect the feature's own unit 4, and the number itself stays 12.5 in both.
    uint8_t featureUnit = 0;
};

// Reads the value member that belongs to the kind, so one table column can hold them all. Kinds
// without their own case, such as texts, lists and bands, keep a number or a count in the integer
// member.
double ValueOf(const swkAttributeInfo& a)
{
    switch (a.kind) {
        case kAttrByte: return a.value.byte;
        case kAttrReal: return a.value.real;
        case kAttrUnsigned: return a.value.unsignedValue;
        default: return a.value.integer;
    }
}

// A length byte n and n bytes 1, 2, 3, ...
std::vector<uint8_t> Counted(int32_t n)
{
    // Counted(3) gives 3, 1, 2, 3. Keep n at 253 or below: as a text's length byte, 254 and 255
    // are the unknown and not available markers.
    std::vector<uint8_t> out{uint8_t(n)};
    for (int32_t i = 1; i <= n; ++i) out.push_back(uint8_t(i));
    return out;
}

TEST_F(MemoryChart, ValuesDecodeByTypeLetter)
{
    // Multi-byte values are stored low byte first. For H, {125, 0} is 125 and reads as 12.5, in
    // tenths; for J, {0x10, 0x27} is 10000 and reads as 100, in hundredths. The M bytes F6 FF FF
    // FF are -10 and give -1.0. Markers differ by letter: H and N use 0x7FFF and 0x7FFE, E uses
    // 255 and 254, T uses 1 and 2.
    const tValueCase cases[] = {
        {"H scaled", 140, {125, 0}, kWkSuccess, kAttrReal, 12.5},
        {"H not available", 140, {0xFF, 0x7F}, kWkValueNotAvailable, kAttrReal, 0},
        {"H unknown", 140, {0xFE, 0x7F}, kWkValueUnknown, kAttrReal, 0},
        {"N", 104, {5, 0}, kWkSuccess, kAttrInteger, 5},
        {"N not available", 104, {0xFF, 0x7F}, kWkValueNotAvailable, kAttrInteger, 0},
        {"N unknown", 104, {0xFE, 0x7F}, kWkValueUnknown, kAttrInteger, 0},
        {"M depth in metres", 82, {125, 0, 0, 0}, kWkSuccess, kAttrReal, 12.5, 2, 0},
        {"M depth in the layer's fathoms", 82, {125, 0, 0, 0}, kWkSuccess, kAttrReal, 12.5, 4, 4},
        {"M negative", 82, {0xF6, 0xFF, 0xFF, 0xFF}, kWkSuccess, kAttrReal, -1.0, 2, 0},
        {"M not available", 82, {0xFF, 0xFF, 0xFF, 0x7F}, kWkValueNotAvailable, kAttrReal, 0, 2, 0},
        {"A", 188, {3, 'a', 'b', 'c'}, kWkSuccess, kAttrText, 3},
        {"A unknown", 188, {254}, kWkValueUnknown, kAttrText, 254},
        {"A not available", 188, {255}, kWkValueNotAvailable, kAttrText, 255},
        {"A of 253 bytes, the most kept", 188, Counted(253), kWkSuccess, kAttrText, 253},
        {"L of 253 bytes", 72, Counted(253), kWkSuccess, kAttrList, 253},
        {"L", 72, {2, 1, 3}, kWkSuccess, kAttrList, 2},
        {"E", 2, {3}, kWkSuccess, kAttrByte, 3},
        {"E not available", 2, {255}, kWkValueNotAvailable, kAttrByte, 255},
        {"E unknown", 2, {254}, kWkValueUnknown, kAttrByte, 254},
        {"T", 109, {9, 0}, kWkSuccess, kAttrWord, 9},
        {"T not available", 109, {1, 0}, kWkValueNotAvailable, kAttrWord, 1},
        {"T unknown", 109, {2, 0}, kWkValueUnknown, kAttrWord, 2},
        {"K", 191, {0x40, 0x42, 0x0F, 0}, kWkSuccess, kAttrReal, 1000000},
        {"K not available", 191, {0xFF, 0xFF, 0xFF, 0xFF}, kWkValueNotAvailable, kAttrReal, 4294967295.0},
        {"P", 80, {0x10, 0x27, 0, 0}, kWkSuccess, kAttrUnsigned, 10000},
        {"O", 183, {7, 0}, kWkSuccess, kAttrUnsigned, 7},
        {"O unknown", 183, {0xFE, 0xFF}, kWkValueUnknown, kAttrUnsigned, 0xFFFE},
        {"S", 175, {2, 'x', 'y'}, kWkSuccess, kAttrText, 2},
        {"G", 200, {0xD0, 0x07}, kWkSuccess, kAttrInteger16, 2000},
        {"G not available", 200, {1, 0}, kWkValueNotAvailable, kAttrInteger16, 1},
        {"J", 122, {0x10, 0x27}, kWkSuccess, kAttrReal, 100},
        {"J unknown", 122, {0xFE, 0xFF}, kWkValueUnknown, kAttrReal, 655.34},
        {"F cannot be read", 182, {1, 2, 3, 4}, kWkAttributeUnreadable, kAttrNone, 0},
        {"code 0", 0, {}, kWkAttributeUnreadable, kAttrNone, 0},
        {"not catalogued", 250, {}, kWkAttributeNotCatalogued, kAttrNone, 0},
    };
    for (const tValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.stored;
        // Gives a decoder that takes one byte too many something to consume, so that the offset
        // check below shows it. The cases with no stored bytes still get a chart of one byte.
        bytes.push_back(0xAB);  // the next value
        UseMemoryCharts({bytes});
        CwkRecordContext reader;
        OpenRecordContext(&reader, 0, 0);
        FCwkFeatureContext f;
        f.unitCode = c.featureUnit;
        swkAttributeInfo a;
        EXPECT_EQ(DecodeAttributeValue(&reader, &f, 71, c.code, &a), c.result);
        EXPECT_EQ(a.kind, c.kind);
        // The code asked for is reported back even when its value cannot be read or is not
        // catalogued.
        EXPECT_EQ(a.code, c.code == 250 ? 250 : c.code);
        // A marker in a text or byte value is still handed out, such as 254 for an unknown E, so
        // it is compared. For the other kinds a failed value is not looked at.
        if (c.result == kWkSuccess || c.kind == kAttrText || c.kind == kAttrByte) {
            EXPECT_NEAR(ValueOf(a), c.value, 1e-9);
        }
        if (c.code == 82) {
            EXPECT_EQ(a.unit, c.unit);
        }
        // Values marked unknown or not available still use up their bytes, otherwise the next
        // value in a blob would be read from the wrong place. The two results excluded here come
        // with no stated cursor position.
        if (c.result != kWkAttributeUnreadable && c.result != kWkAttributeNotCatalogued) {
            EXPECT_EQ(reader.cursor.offset, int32_t(c.stored.size())) << "the value's bytes, no more";
        }
        if (c.kind == kAttrText && c.result == kWkSuccess) {
            // The text is taken by its count and not up to a zero byte. It must equal the stored
            // bytes after the length byte.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data.text), size_t(a.value.integer)),
                      std::string(c.stored.begin() + 1, c.stored.end()));
        }
    }
}

// Scale bands: one per range code from the feature's min to max; 0xFF
// repeats the band before.
TEST_F(MemoryChart, ScaleBandsRepeatAndUnpack)
{
    // Bands for range codes 2, 3 and 4. The first takes five bytes: b 0x21, p 0x0205 low byte
    // first, x 4 and y 250. The second is the single byte 0xFF, the third is again five bytes, so
    // 5 + 1 + 5 leaves the cursor at 11.
    UseMemoryCharts({{0x21, 0x05, 0x02, 4, 250, 0xFF, 0xA3, 0xFF, 0x3F, 0, 12}});
    CwkRecordContext reader;
    OpenRecordContext(&reader, 0, 0);
    FCwkFeatureContext f;
    f.minScale = 2;
    f.maxScale = 4;
    swkAttributeInfo a;
    ASSERT_EQ(DecodeAttributeValue(&reader, &f, 71, 164, &a), kWkSuccess);
    ASSERT_EQ(a.kind, kAttrBands);
    ASSERT_EQ(a.value.integer, 3);
    EXPECT_EQ(reader.cursor.offset, 11);
    EXPECT_EQ(a.data.bands[1].p, a.data.bands[0].p);
    EXPECT_EQ(a.data.bands[1].b, 0x21);
    int32_t v[8];
    ASSERT_EQ(UnpackLevelPlacement(&a.data.bands[2], &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]),
              kWkSuccess);
    // b 0xA3: bits 5-6 = 1, bits 0-3 = 3, bit 4 = 0, bit 7 = 1; p 0x3FFF:
    // S = 31, R = 511.
    EXPECT_EQ(std::vector<int32_t>(v, v + 8), (std::vector<int32_t>{1, 3, 0, 1, 31, 511, 0, 12}));
    // A single null output is enough for the call to be refused, here the first one.
    EXPECT_EQ(UnpackLevelPlacement(&a.data.bands[0], nullptr, &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]),
              kWkMapNull);
    // A feature whose max lies below its min has no bands.
    OpenRecordContext(&reader, 0, 0);
    f.minScale = 5;
    f.maxScale = 4;
    ASSERT_EQ(DecodeAttributeValue(&reader, &f, 71, 164, &a), kWkSuccess);
    EXPECT_EQ(a.value.integer, 0);
    // The context was opened again at offset 0, so this shows that an empty range reads no byte at
    // all, not even the 0x21 waiting there.
    EXPECT_EQ(reader.cursor.offset, 0);
}

// One band per range code of the feature, at most the record's room of 16
// (a feature set up past the scale byte's 0..15 still reads 16).
TEST_F(MemoryChart, ScaleBandsFollowTheFeaturesRangeUpToTheRoom)
{
    std::vector<uint8_t> stored;
    // Twenty bands of five bytes. The first byte of each is its number from 1 to 20, so none is
    // 0xFF and no band is taken for a repeat.
    for (int32_t i = 0; i < 20; ++i) stored.insert(stored.end(), {uint8_t(i + 1), uint8_t(i), 0, 4, 9});
    UseMemoryCharts({stored});
    const struct {
        uint8_t min, max;
        // The count is max - min + 1, held between 0 and 16: 2 to 4 gives 3, 5 to 4 gives 0, and 0
        // to 20 would give 21 but stops at 16.
        int32_t bands;
    } cases[] = {{2, 4, 3}, {6, 6, 1}, {5, 4, 0}, {0, 15, 16}, {0, 20, 16}, {15, 15, 1}};
    for (const auto& c : cases) {
        CwkRecordContext reader;
        OpenRecordContext(&reader, 0, 0);
        FCwkFeatureContext f;
        f.minScale = c.min;
        f.maxScale = c.max;
        swkAttributeInfo a;
        ASSERT_EQ(DecodeAttributeValue(&reader, &f, 71, 164, &a), kWkSuccess);
        EXPECT_EQ(a.value.integer, c.bands) << int(c.min) << "-" << int(c.max);
        // With the 16-band limit reached the cursor stands at 80. The bands beyond the room are
        // left unread, not skipped over.
        EXPECT_EQ(reader.cursor.offset, 5 * c.bands);
        if (c.bands > 0) {
            // Bands are numbered from 1 in the data, so the last band's b equals the count. This
            // catches a band dropped or read twice in between.
            EXPECT_EQ(a.data.bands[c.bands - 1].b, c.bands);
        }
    }
}

// A blob of a light: uniqid, a text marked unknown, the bands; read in turn
// and by code.
TEST_F(MemoryChart, BlobsAreWalkedInTheClassOrder)
{
    const int32_t light = 71;
    std::vector<int32_t> codes = {191, 188, 164};
    // A blob carries no codes, only values in the order of the class's attribute list. Sorting by
    // that index keeps the test right without writing the order down here.
    std::sort(codes.begin(), codes.end(),
              [&](int32_t a, int32_t b) { return AttributeIndexInClass(light, a) < AttributeIndexInClass(light, b); });
    std::vector<uint8_t> blob;
    for (int32_t c : codes) {
        // Values are 4 bytes for code 191, one marker byte for 188 and 5 bytes for the single band
        // of 164, a blob of 10 bytes in whatever order the sort gave.
        if (c == 191) blob.insert(blob.end(), {7, 0, 0, 0});
        if (c == 188) blob.push_back(254);
        if (c == 164) blob.insert(blob.end(), {0x21, 0x05, 0x02, 4, 250});
    }
    UseMemoryCharts({blob});
    FCwkFeatureContext f;
    f.subType = uint8_t(light);
    // Equal scales make the band list exactly one band long. A wider range would make the decoder
    // look for more bands than the blob holds and shift the values after them.
    f.minScale = f.maxScale = 6;
    f.blobLength = uint16_t(blob.size());
    f.blobPosition = 0;
    // Index 0 sets the top bit of the word. This works only for attributes whose index in the
    // class is below 32; a higher one would belong in presenceB.
    for (int32_t c : codes) f.presenceA |= 1u << (31 - AttributeIndexInClass(light, c));
    CwkMapContext map;
    map.header.chartFile = 0;
    swkAttributeInfo a;
    std::vector<std::pair<int32_t, wkResult>> walked;
    // The first call passes restart 1 to begin at the blob's start, the later ones 0 to go on from
    // the value before.
    for (int32_t restart = 1;; restart = 0) {
        const wkResult r = NextAttribute(&map, &f, &a, restart);
        if (r == kWkNoMoreAttributes) break;
        // A result other than the end code is recorded and the walk goes on, because a value
        // marked unknown does not end it.
        walked.emplace_back(a.code, r);
    }
    ASSERT_EQ(walked.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(walked[i].first, codes[i]);
        EXPECT_EQ(walked[i].second, codes[i] == 188 ? kWkValueUnknown : kWkSuccess);
    }
    // Lookups by code do not depend on where the walk stopped: they come after its end, and codes
    // 164 and 191 are both found.
    EXPECT_EQ(GetFeatureAttribute(&map, &f, &a, 164), kWkSuccess);
    EXPECT_EQ(a.data.bands[0].x, 4);
    EXPECT_EQ(GetFeatureAttribute(&map, &f, &a, 191), kWkSuccess);
    EXPECT_EQ(a.value.real, 7);
    // Code 72 has no presence bit, so it is absent, and the attribute's code is cleared to 0
    // instead of keeping 191 from the call before.
    EXPECT_EQ(GetFeatureAttribute(&map, &f, &a, 72), kWkAttributeAbsent);
    EXPECT_EQ(a.code, 0);
    // A code above 255 gets the same result as a null argument.
    EXPECT_EQ(GetFeatureAttribute(&map, &f, &a, 256), kWkMapNull);
    f.blobLength = 0;
    // The presence bit for 191 is still set, but an empty blob is reported before any value is
    // looked for.
    EXPECT_EQ(GetFeatureAttribute(&map, &f, &a, 191), kWkNoBlob);
}

// Presence words: index i is bit 31 - i of A, index 32 + j bit 31 - j of B;
// the three lookups share the rule.
TEST(FeatureAttributes, PresenceWordsShareOneBitOrder)
{
    // Each search starts at the given index, that index included, and 64 means nothing was found.
    // In the fifth case index 0 is set but the search starts at 1; 0x00800000 is bit 23 of B, so j
    // is 8 and the answer is 40.
    const struct {
        uint32_t a, b;
        int32_t start;
        int32_t next;
    } cases[] = {
        {0x80000000u, 0, 0, 0}, {0x00000001u, 0, 0, 31},  {0, 0x80000000u, 0, 32},
        {0, 0x00000001u, 0, 63}, {0x80000000u, 0x00800000u, 1, 40}, {0, 0, 0, 64}, {0xFFFFFFFFu, 0, 32, 64},
    };
    for (const auto& c : cases) {
        FCwkFeatureContext f;
        f.presenceA = c.a;
        f.presenceB = c.b;
        // This search looks at the bits alone. It returns indexes such as 63 although the class
        // list is shorter, unlike the code lookup below, which gives 0 there.
        EXPECT_EQ(NextPresentAttributeIndex(&f, 71, c.start), c.next) << std::hex << c.a << " " << c.b;
    }
    FCwkFeatureContext f;
    f.presenceA = 1u << (31 - AttributeIndexInClass(71, 191));
    EXPECT_EQ(HasAttribute(&f, 71, 191), 1);
    EXPECT_EQ(AttributeCodeIfPresent(&f, 71, AttributeIndexInClass(71, 191)), 191);
    EXPECT_EQ(HasAttribute(&f, 71, 72), 0);
    f.presenceB = 0xFFFFFFFFu;  // no class list reaches index 32
    EXPECT_EQ(AttributeCodeIfPresent(&f, 71, 40), 0);
}

// ----- text helpers -----------------------------------------------------------------

TEST(ChartTextHelpers, FormatNumber)
{
    // Text before the number is kept and text after it is dropped, so " m" is missing from the
    // first result. Halves round away from zero, -2.25 to -2.3. A format without a precision, or a
    // value that is infinite or not a number, gives an empty text and length 0.
    const struct {
        const char* format;
        double value;
        const char* text;
        int32_t length;
    } cases[] = {
        {"Depth % 4.2f m", 3.14159, "Depth 3.14", 10},
        {"%02.0f", 5, "05", 2},
        {"% 5.1f", -2.25, " -2.3", 5},
        {"% 1.0f", 9999.5, "10000", 5},
        {"% 1.2f", -0.001, "-0.00", 5},
        {"% 1.2f", 0.05, "0.05", 4},
        {"% 1.1f", 0.95, "1.0", 3},
        {"no number", 1, "", 0},
        {"%4f", 1, "", 0},
        {"% 4.xf", 1, "", 0},
        {"% 4.2f", INFINITY, "", 0},
        {"% 4.2f", NAN, "", 0},
    };
    for (const auto& c : cases) {
        char out[64];
        // Filling with Z first means an empty result passes only if the function itself wrote the
        // terminating zero.
        std::memset(out, 'Z', sizeof out);
        EXPECT_EQ(FormatNumber(out, sizeof out, c.format, c.value), c.length) << c.format << " " << c.value;
        EXPECT_STREQ(out, c.text) << c.format << " " << c.value;
    }
    // The output's capacity holds: a text that does not fit is not written.
    char small[12];
    std::memset(small, 'Z', sizeof small);
    // The text needs 10 characters and a terminating zero, so a capacity of 10 is one short and 11
    // just fits. The Z after each capacity shows that nothing is written past it.
    EXPECT_EQ(FormatNumber(small, 10, "Depth % 4.2f", 3.14159), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(small[10], 'Z');
    EXPECT_EQ(FormatNumber(small, 11, "Depth % 4.2f", 3.14159), 10);
    EXPECT_STREQ(small, "Depth 3.14");
    EXPECT_EQ(small[11], 'Z');
    // With capacity 0 there is no room even for the terminating zero, so the D of the text before
    // must still be there.
    EXPECT_EQ(FormatNumber(small, 0, "% 1.0f", 1), 0);
    EXPECT_EQ(small[0], 'D');
}

TEST(ChartTextHelpers, CopyAppendAndCompare)
{
    char text[32];
    // Both helpers return a text pointer that can be used at once, which lets the copy be nested
    // inside the append.
    EXPECT_STREQ(AppendText(CopyText(text, "Depth"), " area"), "Depth area");
    EXPECT_EQ(CompareText("abc", "abc"), 0);
    EXPECT_LT(CompareText("abc", "abd"), 0);
    EXPECT_GT(CompareText("abc", "ab"), 0);
    EXPECT_NE(CompareText("COVERAGE", "Coverage"), 0);
    EXPECT_EQ(CompareTextNoCase("COVERAGE", "Coverage"), 0);
    EXPECT_LT(CompareText("\x80", "a"), 0) << "bytes compare signed";
}

// Callback that hands the collector one name. The user pointer must be a vector of strings that
// outlives the call, as the returned pointer refers to its memory. An index outside the vector
// throws.
const char* NameAt(void* user, int32_t index, void*)
{
    return static_cast<const std::vector<std::string>*>(user)->at(size_t(index)).c_str();
}

TEST(ChartTextHelpers, ObjectNamesAreCollectedForDisplay)
{
    // Kept names stay in the order of the entries. A repeat is dropped even when it is not
    // adjacent or differs in case, and the first spelling wins: "coastline" stays and the later
    // "COASTLINE" goes. Entries with a leading blank do not appear in the result.
    const struct {
        std::vector<std::string> entries;
        std::vector<std::string> kept;
    } cases[] = {
        {{"Line", "Depth area", "Coastline", "Coastline", "Buoy", "Annotation", " Text 1", " Text 2", "Light"},
         {"Depth area", "Coastline", "Light"}},
        {{"Coverage", "Hidden", "Wreck", "ANNOTATION", " a", " b"}, {"Wreck"}},
        {{"coastline", "Rock", "COASTLINE"}, {"coastline", "Rock"}},
    };
    for (const auto& c : cases) {
        static swkObjectNameList list;
        // The list is static and keeps its contents between cases, so it has to be cleared before
        // each one.
        list = swkObjectNameList{};
        std::vector<std::string> entries = c.entries;
        ASSERT_EQ(ChartCollectObjectNames(nullptr, &list, 0, 77, int32_t(entries.size()), NameAt, &entries), kWkSuccess);
        EXPECT_EQ(list.state, 2);
        // This field returns the 77 passed in the call. The number of names collected is in the
        // count field.
        EXPECT_EQ(list.kept, 77);
        std::vector<std::string> kept(list.names, list.names + list.count);
        EXPECT_EQ(kept, c.kept);
    }
    // Forty names fill the list; a long name is cut to 127 characters.
    std::vector<std::string> many(45, std::string(200, 'n'));
    static swkObjectNameList list;
    list = swkObjectNameList{};
    ChartCollectObjectNames(nullptr, &list, 0, 0, int32_t(many.size()), NameAt, &many);
    EXPECT_EQ(list.count, 40);
    EXPECT_EQ(std::strlen(list.names[39]), 127u);
}

// A text block whose length claims far more than the chart holds: a text
// it lacks is not found at once, instead of after searching the zeros past
// the chart four bytes at a time.
TEST_F(MemoryChart, TextBlockRunningPastTheChartEndsTheSearch)
{
    tChartBytes c;
    c.FileRecord();
    // A language entry: two letters, a zero byte and a four-byte position, still 0 here because
    // the text block's place is not known yet.
    const size_t table = c.Record(5, {'e', 'n', 0, 0, 0, 0, 0});
    // Skips the record's 3-byte header and the entry's first 3 bytes to reach the position. The
    // chart's present end is where the text block is added next.
    c.Patch32(table + 3 + 3, uint32_t(c.Size()));
    // The tag word is 48 with the mark in bit 15. The 2 in bits 6 and 7 goes with a four-byte
    // length, which follows as the next value.
    c.U16(48 | 0x8000 | 2 << 6);
    c.U32(0x7FFFFF00u);
    // The block opens with 9 and 20, then comes text 9 with its length 3 and its letters. The
    // number 12, asked for below, lies between 9 and 20 but has no entry, so only a search through
    // the block can tell that it is missing.
    c.U16(9), c.U16(20), c.U16(9), c.U16(3), c.U8('a'), c.U8('b'), c.U8('c');
    UseMemoryCharts({c.bytes});
    static swkTextContext texts;
    texts = swkTextContext{};
    int32_t languages = 0;
    // The language table is read first because it fills the context from which the text blocks are
    // then indexed.
    ASSERT_EQ(ReadLanguageTable(0, &texts, &languages), kWkSuccess);
    ASSERT_EQ(IndexTextBlocks(&texts), kWkSuccess);
    uint8_t buffer[16];
    // Carries the buffer's size in and the text's length out. It must be set again before each
    // call; after the first one it holds 3.
    uint16_t length = sizeof buffer;
    ASSERT_EQ(GetChartText(9, &texts, buffer, &length), kWkSuccess);
    EXPECT_EQ(length, 3);
    length = sizeof buffer;
    EXPECT_EQ(GetChartText(12, &texts, buffer, &length), kWkTextNotFound);
}

// ----- chart information and layer headers ------------------------------------------

std::vector<uint8_t> InfoData(size_t length)
{
    // Four zero bytes, then the ten numbers 1 to 10 as a byte, a word, a long and seven words.
    // With the names and corners the fields take 57 bytes, and the rest is zero.
    tChartBytes d;
    for (int i = 0; i < 4; ++i) d.U8(0);
    d.U8(1), d.U16(2), d.U32(3), d.U16(4), d.U16(5), d.U16(6), d.U16(7), d.U16(8), d.U16(9), d.U16(10);
    // Two names of eight characters each, stored without a gap or terminating zero. The reader
    // must split them into CHARTONE and EDITION2 and end each itself.
    for (char ch : std::string("CHARTONEEDITION2")) d.U8(uint32_t(ch));
    d.U32(uint32_t(-183684)), d.U32(6509176), d.U32(uint32_t(-105758)), d.U32(6579365);
    // Pads or cuts to the length wanted. The tests use 130 as a length that is accepted and 129 as
    // one that is too short.
    d.bytes.resize(length, 0);
    return d.bytes;
}

TEST_F(MemoryChart, ChartInformationRecord)
{
    enum class tShape { Good, NotMarkedFirst, WrongTagMarked, Short, BadSignature };
    for (const tShape s : {tShape::Good, tShape::NotMarkedFirst, tShape::WrongTagMarked, tShape::Short,
                           tShape::BadSignature}) {
        SCOPED_TRACE(int(s));
        tChartBytes c;
        c.FileRecord(s == tShape::BadSignature ? 0x12345678u : 0x081273ABu);
        if (s == tShape::WrongTagMarked) {
            // Throws the normal file record away and writes its replacement by hand. The 1 in bits
            // 6 and 7 of the tag word goes with a two-byte length, 12 for the three longs that
            // follow. The signature is correct, so only the tag can cause the failure.
            c.bytes.resize(0);
            c.U16(0x8000 | 17 | 1 << 6), c.U16(12);  // a marked tag 17 first
            c.U32(0x081273ABu), c.U32(2), c.U32(0);
        }
        if (s == tShape::NotMarkedFirst) {
            c.Record(9, {1, 2, 3}, false);
            // The link's target is not known yet, so 0 is stored and its place remembered.
            const size_t link = c.Link(0);
            c.Record(16, InfoData(40), false);  // unmarked: passed over
            // Points the link at the chart's present end, where the marked information record is
            // added next. The short record of 40 bytes lies between the two and must not be the
            // one read.
            c.Patch32(link, uint32_t(c.Size()));
        }
        c.Record(16, InfoData(s == tShape::Short ? 129 : 130));
        UseMemoryCharts({c.bytes});
        swkChartInfo info;
        // A value the good record does not contain. It shows whether a failing read has written to
        // the caller's record.
        info.value1 = 99;
        const wkResult r = ReadChartInfo(0, &info);
        switch (s) {
            case tShape::Good:
            case tShape::NotMarkedFirst:
                EXPECT_EQ(r, kWkSuccess);
                EXPECT_EQ(info.value1, 1);
                EXPECT_EQ(info.value3, 3);
                EXPECT_EQ(info.value10, 10);
                EXPECT_STREQ(info.name1, "CHARTONE");
                EXPECT_STREQ(info.name2, "EDITION2");
                EXPECT_EQ(info.lowerLeft.x, -183684);
                EXPECT_EQ(info.upperRight.y, 6579365);
                break;
            case tShape::WrongTagMarked: EXPECT_EQ(r, kWkChartNoInfo); break;
            case tShape::Short: EXPECT_EQ(r, kWkChartInfoShort); break;
            case tShape::BadSignature:
                EXPECT_EQ(r, kWkChartBadSignature);
                EXPECT_EQ(info.value1, 99) << "left untouched";
                break;
        }
    }
    EXPECT_EQ(ReadChartInfo(0, nullptr), kWkMapNull);
}

// What the layer tests vary in a layer header: its class, the unit bits placed in the tag word,
// and the two depths of its range.
struct tLayerSpec {
    uint8_t classByte;
    int32_t unitBits;
    int32_t shallow, deep;
};

// A layer section of the layers given, optionally opened by a box around
// some of them: {box, index of the first layer after it}.
// Where a box's continue position points: past the layers it holds, or
// (broken) back to the chart's start, at the box itself, past the data.
enum class tBoxNext { AfterBoxed, Back, Itself, PastData };

// A negative boxX0 means no box. Otherwise boxedUntil must lie between 1 and the number of layers,
// because the box's continue position is filled in only when that layer has been written; it stays
// 0 if the index is never reached.
std::vector<uint8_t> LayerSection(const std::vector<tLayerSpec>& layers, int32_t boxX0 = -1, size_t boxedUntil = 0,
                                  tBoxNext boxNext = tBoxNext::AfterBoxed)
{
    tChartBytes c;
    c.FileRecord();
    size_t boxAt = 0;
    if (boxX0 >= 0) {
        tChartBytes b;
        // The box is ten units wide and high, from (boxX0, 0), and ends in a continue position
        // that is patched later.
        b.U32(uint32_t(boxX0)), b.U32(0), b.U32(uint32_t(boxX0 + 10)), b.U32(10), b.U32(0);
        boxAt = c.Record(19, b.bytes);
    }
    for (size_t i = 0; i < layers.size(); ++i) {
        const tLayerSpec& l = layers[i];
        tChartBytes h;
        // After the two depths come a presence entry's class 7 and its two words, which the header
        // test looks up as presence[7].
        h.U8(l.classByte), h.U16(0), h.U32(0), h.U32(0), h.U32(uint32_t(l.shallow)), h.U32(uint32_t(l.deep));
        h.U8(7), h.U32(0x12345678u), h.U32(9);
        const size_t at = c.Record(18, h.bytes);
        // Puts the unit bits into the high byte of the tag word. For class 38 the bits 0, 1 and 2
        // come back as unit codes 2, 3 and 4.
        c.bytes[at + 1] |= uint8_t(l.unitBits);
        if (boxX0 >= 0 && i + 1 == boxedUntil) {
            const uint32_t next = boxNext == tBoxNext::Back       ? 4
                                  : boxNext == tBoxNext::Itself   ? uint32_t(boxAt)
                                  : boxNext == tBoxNext::PastData ? 0x00FFFFFFu
                                                                  : uint32_t(c.Size());
            // Skips the 3-byte record header and the four corner values of 16 bytes to reach the
            // continue position.
            c.Patch32(boxAt + 3 + 16, next);
        }
    }
    // A link to 0xFFFFFFFF closes the section, and the walk then reports that there are no more
    // layers.
    c.Link(0xFFFFFFFFu);
    // The chart's length can be stored only now that the last record has been added.
    c.Patch32(12, uint32_t(c.Size()));
    return c.bytes;
}

// A view of 100 by 100 pixels. The box cases depend on this size: a box from 95 to 105 crosses its
// edge, while one from 500 to 510 misses it.
CwkMapContext LayerView()
{
    tHandView v;
    v.layers = 16;
    v.widthPx = 100;
    v.heightPx = 100;
    return v.Make();
}

TEST_F(MemoryChart, LayerHeadersAndBoxes)
{
    const std::vector<tLayerSpec> layers = {{38, 0, 0, 50}, {38, 1, 20, 50}, {38, 2, 20, 50}, {37, 0, 0, 0}, {90, 0, 0, 0}};
    // The run counts depth areas of class 38 as they are met and is 0 for other classes. When the
    // box is skipped, the two layers in it do not count: the third depth area becomes run 1 and
    // keeps its own unit 4.
    const struct {
        int32_t boxX0;
        size_t boxedUntil;
        std::vector<int32_t> classes;
        std::vector<int32_t> runs;
        std::vector<int32_t> units;
    } cases[] = {
        {-1, 0, {38, 38, 38, 37, 90}, {1, 2, 3, 0, 0}, {2, 3, 4, 2, 0}},
        {500, 2, {38, 37, 90}, {1, 0, 0}, {4, 2, 0}},  // box outside: two layers skipped
        {95, 2, {38, 38, 38, 37, 90}, {1, 2, 3, 0, 0}, {2, 3, 4, 2, 0}},  // partly inside: entered
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boxX0);
        UseMemoryCharts({LayerSection(layers, c.boxX0, c.boxedUntil)});
        CwkMapContext map = LayerView();
        swkLayerContext layer;
        std::vector<int32_t> classes, runs, units;
        wkResult r;
        // The first call starts the walk, later ones continue it from what the map and layer
        // contexts hold, so both must stay the same objects throughout.
        for (int32_t first = 1; (r = ReadNextLayerHeader(&map, &layer, first)) == kWkSuccess; first = 0) {
            classes.push_back(layer.classByte);
            runs.push_back(layer.depthAreaRun);
            units.push_back(layer.unitCode);
            EXPECT_EQ(layer.presence[7].a, 0x12345678u);
            EXPECT_EQ(layer.state, kLayerOpened);
        }
        // The loop stops at whatever is not a success, so this check tells the normal end from a
        // damaged chart.
        EXPECT_EQ(r, kWkNoMoreLayers);
        EXPECT_EQ(classes, c.classes);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(units, c.units);
    }
    // A box that continues backwards, at itself or past the data ends the
    // walk.
    for (const tBoxNext next : {tBoxNext::Back, tBoxNext::Itself, tBoxNext::PastData}) {
        // The box lies outside the view, so the reader has to follow its continue position. Going
        // back to the start or to the box itself would meet the same box again and never finish.
        UseMemoryCharts({LayerSection(layers, 500, 2, next)});
        CwkMapContext map = LayerView();
        swkLayerContext layer;
        EXPECT_EQ(ReadNextLayerHeader(&map, &layer, 1), kWkChartCorrupt) << int(next);
    }
    swkLayerContext layer;
    EXPECT_EQ(ReadNextLayerHeader(nullptr, &layer, 1), kWkMapNull);
}

TEST_F(MemoryChart, DepthLevelsOfTheDepthAreas)
{
    const int32_t E = kDepthLevelEmpty;
    // Levels are the shallow ends of class 38, newest first, each kept once: 0, 20, 20, 50 gives
    // 50, 20, 0. They are cut to whole metres: 328 feet is 99.97 m and gives 99, 55 fathoms is
    // 100.58 m and gives 100. With room for four, the oldest goes first. A shallow end of 0 counts
    // unless the deep end is 0 too.
    const struct {
        const char* name;
        std::vector<tLayerSpec> layers;
        std::vector<int32_t> levels;
    } cases[] = {
        {"metres", {{38, 0, 0, 50}, {38, 0, 20, 50}, {38, 0, 20, 50}, {38, 0, 50, 90}}, {50, 20, 0, E}},
        {"feet and fathoms", {{38, 1, 328, 500}, {38, 2, 55, 90}, {37, 0, 10, 20}}, {100, 99, E, E}},
        {"both ends 0 pass", {{38, 0, 0, 0}, {90, 0, 5, 6}}, {E, E, E, E}},
        {"oldest drops out", {{38, 0, 1, 9}, {38, 0, 2, 9}, {38, 0, 3, 9}, {38, 0, 4, 9}, {38, 0, 5, 9}}, {5, 4, 3, 2}},
        // Markers are tested on the stored value, before a unit converts it.
        {"marker in feet", {{38, 1, 0x7FFFFFFF, 10}, {38, 2, 0x7FFFFFFE, 10}}, {0, E, E, E}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseMemoryCharts({LayerSection(c.layers)});
        CwkMapContext map = LayerView();
        EXPECT_EQ(CollectDepthLevels(&map), kWkSuccess);
        EXPECT_EQ(std::vector<int32_t>(map.depthLevels, map.depthLevels + 4), c.levels);
        // The layer count covers the whole section, including layers that supply no depth level.
        EXPECT_EQ(map.layerCount, c.layers.size());
    }
}

TEST(ChartLayers, ClassSet)
{
    CwkMapContext map;
    // Cleared by hand so that the first check does not depend on what a new map context enables.
    std::fill(std::begin(map.enabledClasses), std::end(map.enabledClasses), 0u);
    EXPECT_EQ(IsClassEnabled(&map, 38), 0);
    EXPECT_EQ(EnableAllClasses(&map), kWkSuccess);
    for (int32_t c = 1; c <= 255; ++c) EXPECT_EQ(IsClassEnabled(&map, c), 1) << c;
    // Valid classes are 1 to 255. Outside them the answer is an error code in the same integer
    // that otherwise holds 0 or 1, so a caller should compare with 1.
    EXPECT_EQ(IsClassEnabled(&map, 0), int32_t(kWkClassRange));
    EXPECT_EQ(IsClassEnabled(&map, 256), int32_t(kWkClassRange));
    EXPECT_EQ(EnableAllClasses(nullptr), kWkMapNull);
}

// ----- chart choice ------------------------------------------------------------------

std::vector<uint8_t> DemoSetBytes()
{
    // If the file cannot be opened the result is simply empty, and the failure shows up in the
    // fixture's own checks. Binary mode and the stream buffer iterator keep each byte as it is
    // stored.
    std::ifstream in(UNITSIM_SOURCE_DIR "/tools/charts/demo/DEMOSET.NV2", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DemoChoice : public MemoryChart {
protected:
    // The set is opened first because its reference is needed to load the list, and the view is
    // initialised before the list goes into it. The two maps added are index 0, the general map,
    // and index 1, the harbour map.
    void SetUp() override
    {
        UseMemoryCharts({DemoSetBytes()});
        ASSERT_TRUE(OpenChartSetFile(0, &ref));
        view = new wkViewContext;
        ASSERT_EQ(InitMapContext(view, 1024, 768), kWkSuccess);
        int32_t added = 0;
        ASSERT_EQ(LoadChartList(view, &ref, 1, &added), kWkSuccess);
        ASSERT_EQ(added, 2);
    }
    void TearDown() override
    {
        // Also runs when the setup stopped early. The pointer is then possibly still null, which
        // delete accepts. The view goes before the base class closes the chart channel.
        delete view;
        MemoryChart::TearDown();
    }
    swkChartFileRef ref;
    wkViewContext* view = nullptr;
};

// Points of the demo maps: the general map spans 3.07 W-0.47 E,
// 49.65-51.85 N, the harbour map 1.75-0.85 W, 50.49-51.01 N.
constexpr PwkMeter kOpenSea{-278000, 6465000};   // general map only
// About 1.36 W, within the harbour map's 1.75 to 0.85 W. The open sea point, at about 2.50 W, lies
// west of it.
constexpr PwkMeter kHarbour{-151000, 6560000};   // both maps
constexpr PwkMeter kFarAway{2000000, -3000000};  // none

TEST_F(DemoChoice, ChoiceByTable)
{
    // Which map is chosen depends on the range: at the harbour, 1 gives map 1 and 4 gives map 0.
    // Where only the general map covers the point, range 1 over-zooms it: mode 0 still shows it
    // but reports a fallback, modes 1 and 2 report success. A range above 300 finds no map,
    // whereas 0.1 is refused as an argument.
    const struct {
        const char* name;
        PwkMeter centre;
        double range;
        int32_t type, mode;
        wkResult result;
        int32_t map;  // the map shown after (-1 none)
        int32_t changed;
    } cases[] = {
        {"open sea, 5", kOpenSea, 5, 0, 0, kWkSuccess, 0, 1},
        {"open sea over-zoomed, kept", kOpenSea, 1, 0, 0, kWkMapChoiceFallback, 0, 1},
        {"open sea over-zoomed, wanted", kOpenSea, 1, 0, 1, kWkSuccess, 0, 1},
        {"open sea over-zoomed, width", kOpenSea, 1, 0, 2, kWkSuccess, 0, 1},
        {"harbour, 1", kHarbour, 1, 0, 0, kWkSuccess, 1, 1},
        {"harbour, 4", kHarbour, 4, 0, 0, kWkSuccess, 0, 1},
        {"nowhere", kFarAway, 5, 0, 0, kWkMapChoiceNone, -1, 0},
        {"above 300", kOpenSea, 300.5, 0, 0, kWkMapChoiceNone, -1, 0},
        {"0.1 refused", kOpenSea, 0.1, 0, 0, kWkChoiceRange, -1, 9},
        {"type 3", kOpenSea, 1, 3, 0, kWkChoiceType, -1, 9},
        {"mode 3", kOpenSea, 1, 0, 3, kWkChoiceRangeMode, -1, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty view. Otherwise a case could find the map of the one
        // before and be answered as unchanged.
        ASSERT_EQ(InitMapContext(view, 1024, 768), kWkSuccess);
        // 9 is neither of the answers 0 and 1. It survives when an argument is refused, while a
        // search that finds no map writes 0.
        int32_t changed = 9;
        EXPECT_EQ(ChooseChartsForView(view, &c.centre, 1, c.range, c.type, c.mode, &changed), c.result);
        EXPECT_EQ(changed, c.changed);
        if (c.map >= 0) {
            EXPECT_EQ(view->map.header.mapIndex, c.map);
            EXPECT_EQ(view->map.header.chartFile, 0);
            // The centre lies in the view chosen.
            EXPECT_GE(c.centre.x, view->map.innerLowerLeftMetres.x);
            EXPECT_LE(c.centre.x, view->map.innerUpperRightMetres.x);
            EXPECT_GE(c.centre.y, view->map.innerLowerLeftMetres.y);
            EXPECT_LE(c.centre.y, view->map.innerUpperRightMetres.y);
        }
    }
    int32_t changed = 0;
    EXPECT_EQ(ChooseChartsForView(view, &kOpenSea, 0, 1, 0, 0, &changed), kWkMapNoPoints);
    EXPECT_EQ(ChooseChartsForView(nullptr, &kOpenSea, 1, 1, 0, 0, &changed), kWkMapNull);
}

// The same choice again leaves the view as it is and says so.
TEST_F(DemoChoice, RepeatedChoiceChangesNothing)
{
    int32_t changed = 0;
    ASSERT_EQ(ChooseChartsForView(view, &kHarbour, 1, 2, 0, 0, &changed), kWkSuccess);
    EXPECT_EQ(changed, 1);
    // A copy, not a reference, since the second choice works on the same view.
    const CwkMapContext before = view->map;
    EXPECT_EQ(ChooseChartsForView(view, &kHarbour, 1, 2, 0, 0, &changed), kWkChoiceUnchanged);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(view->map.origin.x, before.origin.x);
    EXPECT_EQ(view->map.level, before.level);
    double range = 0;
    EXPECT_EQ(GetViewRange(view, &range), kWkSuccess);
    // The view reports its range rounded to three decimals, so the expected value is rounded in
    // the same way before comparing.
    EXPECT_EQ(range, std::floor(before.range * 1000 + 0.5) / 1000);
    // The depth levels came from the chosen map's depth areas.
    EXPECT_NE(view->map.depthLevels[0], kDepthLevelEmpty);
}

// Two corners far apart on the general map: the range doubles until both
// lie in the view.
TEST_F(DemoChoice, RangeDoublesUntilBothCornersFit)
{
    // The corners are 25 km apart in x and 20 km in y, too far for the starting range of 0.5.
    const PwkMeter corners[2] = {{-300000, 6450000}, {-275000, 6470000}};
    int32_t changed = 0;
    ASSERT_EQ(ChooseChartsForView(view, corners, 2, 0.5, 0, 1, &changed), kWkSuccess);
    EXPECT_EQ(view->map.header.mapIndex, 0);
    // The range ends above 2, more than four times the 0.5 asked for.
    EXPECT_GT(view->map.range, 0.5 * 4);
    for (const PwkMeter& p : corners) {
        EXPECT_GE(p.x, view->map.innerLowerLeftMetres.x);
        EXPECT_LE(p.x, view->map.innerUpperRightMetres.x);
        EXPECT_GE(p.y, view->map.innerLowerLeftMetres.y);
        EXPECT_LE(p.y, view->map.innerUpperRightMetres.y);
    }
}

// Points of the first-format demo charts: the general and the harbour chart
// both squared from 1.65 W, 50.55 N (20 and 2.5 m a pixel).
constexpr PwkMeter kOpenSeaV1{-122000, 6535000};  // both charts
constexpr PwkMeter kFarAwayV1{2000000, 6535000};  // neither

// The first-format demo set holds the same two charts: its headers become
// the first-format chart list, from which the same choices are made with
// the first format's codes.
class DemoChoiceV1 : public MemoryChart {
protected:
    // Fills the view's first-format chart list but does not prepare its map context. Each test
    // must call InitMapContextV1 before it makes a choice.
    void SetUp() override
    {
        std::ifstream in(UNITSIM_SOURCE_DIR "/tools/charts/demo/DEMOSET.NAV", std::ios::binary);
        UseMemoryCharts({{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}}, 0);
        view = new wkViewContext;
        const int32_t sets[] = {0};
        int32_t headers = 0;
        ASSERT_EQ(OpenChartSets(&view->chartsV1, sets, 1, &headers), kWkSuccess);
        ASSERT_EQ(headers, 2);
    }
    void TearDown() override
    {
        delete view;
        MemoryChart::TearDown();
    }
    wkViewContext* view = nullptr;
};

TEST_F(DemoChoiceV1, ChoiceByTable)
{
    // Unlike the second format, both charts cover the open sea point, so range 1 gives the harbour
    // chart. Over-zooming that was asked for still shows the chart but has its own result instead
    // of success.
    const struct {
        const char* name;
        PwkMeter centre;
        double range;
        int32_t type, mode;
        wkResult result;
        int32_t map;  // the map shown after (-1 none)
        int32_t changed;
    } cases[] = {
        {"open sea, 5", kOpenSeaV1, 5, 0, 0, kWkSuccess, 0, 1},
        {"open sea, 1: the harbour chart", kOpenSeaV1, 1, 0, 0, kWkSuccess, 1, 1},
        {"open sea over-zoomed, wanted", kOpenSeaV1, 0.125, 0, 1, kWkMapChoiceOverZoomV1, 1, 1},
        {"harbour, 1", kHarbour, 1, 0, 0, kWkSuccess, 1, 1},
        {"harbour, 4", kHarbour, 4, 0, 0, kWkSuccess, 0, 1},
        {"nowhere", kFarAwayV1, 5, 0, 0, kWkMapChoiceNoneV1, -1, 0},
        {"0.1 refused", kOpenSeaV1, 0.1, 0, 0, kWkChoiceRangeV1, -1, 9},
        {"type 3", kOpenSeaV1, 1, 3, 0, kWkChoiceTypeV1, -1, 9},
        {"mode 3", kOpenSeaV1, 1, 0, 3, kWkChoiceRangeModeV1, -1, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(InitMapContextV1(view, 768, 768), kWkSuccess);
        CwkMapContextV1* map = nullptr;
        // After initialising, the view holds no map until a choice has been made, and asking for
        // it is answered as empty.
        EXPECT_EQ(GetMapContextV1(view, &map), kWkMapEmptyV1);
        int32_t changed = 9;
        EXPECT_EQ(ChooseChartsForViewV1(view, &c.centre, 1, c.range, c.type, c.mode, &changed), c.result);
        EXPECT_EQ(changed, c.changed);
        if (c.map >= 0) {
            ASSERT_EQ(GetMapContextV1(view, &map), kWkSuccess);
            EXPECT_EQ(map->header.mapIndex, c.map);
            EXPECT_EQ(map->header.chartFile, 0);
            // The centre lies in the view chosen.
            PwkMeter low, high;
            // This map context keeps its inner corners in its own units, so they are turned into
            // metres before they can be compared with the centre.
            ASSERT_FALSE(WkIsError(AbsToMercatorV1(map, map->innerLowerLeft, &low)));
            ASSERT_FALSE(WkIsError(AbsToMercatorV1(map, map->innerUpperRight, &high)));
            EXPECT_GE(c.centre.x, low.x);
            EXPECT_LE(c.centre.x, high.x);
            EXPECT_GE(c.centre.y, low.y);
            EXPECT_LE(c.centre.y, high.y);
            double range = 0;
            EXPECT_EQ(GetViewRangeV1(view, &range), kWkSuccess);
            // The first format reports the range exactly as the map holds it; the second format
            // rounds it to three decimals.
            EXPECT_EQ(range, map->range);
        }
    }
    int32_t changed = 0;
    EXPECT_EQ(ChooseChartsForViewV1(view, &kOpenSeaV1, 0, 1, 0, 0, &changed), kWkMapNoPointsV1);
    EXPECT_EQ(ChooseChartsForViewV1(nullptr, &kOpenSeaV1, 1, 1, 0, 0, &changed), kWkMapNullV1);
    EXPECT_EQ(InitMapContextV1(view, 0, 768), kWkViewSizeV1);
}

TEST_F(DemoChoiceV1, RepeatedChoiceChangesNothingAndRangesDouble)
{
    // Initialised once for the whole test: the repeated choice can be recognised only while the
    // view still holds the earlier one.
    ASSERT_EQ(InitMapContextV1(view, 768, 768), kWkSuccess);
    int32_t changed = 0;
    ASSERT_EQ(ChooseChartsForViewV1(view, &kHarbour, 1, 2, 0, 0, &changed), kWkSuccess);
    const CwkMapContextV1 before = view->mapV1;
    EXPECT_EQ(ChooseChartsForViewV1(view, &kHarbour, 1, 2, 0, 0, &changed), kWkChoiceUnchangedV1);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(view->mapV1.origin.x, before.origin.x);
    EXPECT_EQ(view->mapV1.level, before.level);
    // Two corners far apart on the general map.
    const PwkMeter corners[2] = {{-150000, 6530000}, {-125000, 6550000}};
    // Made on a view that already shows a chart, so this also covers replacing one choice by
    // another.
    ASSERT_EQ(ChooseChartsForViewV1(view, corners, 2, 0.5, 0, 1, &changed), kWkSuccess);
    EXPECT_EQ(view->mapV1.header.mapIndex, 0);
    EXPECT_GT(view->mapV1.range, 0.5 * 4);
}

// The first-format header derivation and its codes, beside the second's.
TEST(MapHeaderV1, BuiltFromTheChartInformation)
{
    struct {
        const char* name;
        // In order: lower left x and y, upper right x and y, width, height, object directory and
        // two level numbers. A last number of -12 shifts the size left by 12, so 2048 becomes
        // 8388608, while 3 leaves it at 2048. The level count grows by one for each doubling: 2
        // for 2048, 13 for 1024 << 12, 14 for 2048 << 12.
        int32_t info[9];
        wkResult result;
        int32_t size, levelCount;
    } const cases[] = {
        {"square", {-183684, 6509176, -105758, 6579365, 2048, 2048, 99, 6, -12}, kWkSuccess, 2048 << 12, 14},
        {"wide: the height decides", {-183684, 6509176, -105758, 6579365, 4096, 1024, 99, 6, -12}, kWkSuccess,
         1024 << 12, 13},
        {"no over-zoom", {-183684, 6509176, -105758, 6579365, 2048, 2048, 99, 4, 3}, kWkSuccess, 2048, 2},
        {"easting beyond", {-20038301, 6509176, -105758, 6579365, 2048, 2048, 99, 6, -12},
         kWkMapLongitudeRangeV1, 2048 << 12, 0},
        {"northing beyond", {-183684, -15433200, -105758, 6579365, 2048, 2048, 99, 6, -12},
         kWkMapLatitudeRangeV1, 2048 << 12, 0},
        {"empty", {-183684, 6509176, -105758, 6579365, 0, 2048, 99, 6, -12}, kWkMapBadSizeV1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        swkMapHeaderV1 h;
        EXPECT_EQ(BuildMapHeaderV1(&h, 3, 7, c.info), c.result);
        // Checked for failures as well: a corner out of range still leaves the size filled in but
        // the level count at 0, whereas an empty map has size 0.
        EXPECT_EQ(h.size, c.size);
        EXPECT_EQ(h.levelCount, c.levelCount);
        // The map index, file and directory are set whatever the result is.
        EXPECT_EQ(h.mapIndex, 3);
        EXPECT_EQ(h.chartFile, 7);
        EXPECT_EQ(h.objectDirectory, 99);
        if (c.result == kWkSuccess) {
            // The spans are the second format's for the same square map.
            swkMapHeader second;
            second.lowerLeft = h.lowerLeft;
            second.upperRight = h.upperRight;
            second.width = second.height = h.size;
            ASSERT_EQ(DeriveMapHeader(&second), kWkSuccess);
            // The second header is built as a square, so its spans can match only where the chart
            // itself is square. For the wide chart just the derivation is checked.
            if (c.info[4] == c.info[5]) {
                EXPECT_DOUBLE_EQ(h.coarsestSpan, second.coarsestSpan);
                EXPECT_DOUBLE_EQ(h.baseSpan, second.baseSpan);
            }
        }
    }
    // Starts at 1 so that the 0 below proves the failing call wrote its output.
    double metres = 1;
    EXPECT_EQ(GroundSpanV1(0, 15433199, 0, 0, &metres), kWkMapLatitudeRangeV1);
    EXPECT_EQ(metres, 0);
    EXPECT_EQ(BuildMapHeaderV1(nullptr, 0, 0, cases[0].info), kWkMapNullV1);
}

// The data record of the demo chart read value by value: past its end only
// a restart reads again.
TEST_F(DemoChoice, DataRecordValues)
{
    wkRecordSpan* span = nullptr;
    ASSERT_EQ(GetRecordContext(view, &span), kWkMapEmpty);
    ASSERT_EQ(SelectChartRecord(view, 0, &span), kWkSuccess);
    // Eight bytes are two longs, which is why the third read below meets the end.
    EXPECT_EQ(span->end - span->first, 8);
    int32_t v = 5;
    EXPECT_EQ(ReadRecordLong(span, &v, 0), kWkSuccess);
    EXPECT_GT(v, 0) << "the first long places the service area";
    EXPECT_EQ(ReadRecordLong(span, &v, 0), kWkSuccess);
    EXPECT_EQ(ReadRecordLong(span, &v, 0), kWkSpanAtEnd);
    // At the end the output becomes -1 and does not keep the last value. Further reads give the
    // same answer until one asks for a restart.
    EXPECT_EQ(v, -1);
    EXPECT_EQ(ReadRecordLong(span, &v, 0), kWkSpanAtEnd);
    EXPECT_EQ(ReadRecordLong(span, &v, 1), kWkSuccess);
    EXPECT_EQ(SelectChartRecord(view, -1, &span), kWkBadChartIndex);
    EXPECT_EQ(ResetChartRecord(view), kWkSuccess);
    // After a reset even a restart cannot read, because no record is selected. The view's own span
    // is passed, as the selection before it failed.
    EXPECT_EQ(ReadRecordLong(&view->span, &v, 1), kWkSpanNotOpened);
    // The range a view reports, to three decimals.
    view->map.range = 1.23456;
    // A range and a chart file set by hand are enough for the view to report a range. 1.23456
    // becomes 1235.06 after scaling and adding a half, which is cut to 1235 and gives 1.235.
    view->map.header.chartFile = 0;
    double range = 0;
    EXPECT_EQ(GetViewRange(view, &range), kWkSuccess);
    EXPECT_DOUBLE_EQ(range, 1.235);
}

// ----- first-format cell objects ------------------------------------------------------

struct tCellObject {
    // Six bytes in the order they are stored, followed by the text. Bit z of the mask shows the
    // object at zoom z: 0x01 only at zoom 0, 0x04 only at 2, 0x05 at both.
    uint8_t a, mask, dx, dy, g, o;
    std::string text;  // the last byte gets bit 7
};

void AddCell(tChartBytes& c, uint8_t x, uint8_t y, const std::vector<tCellObject>& objects, int32_t sizeOverride = -1)
{
    tChartBytes body;
    for (const tCellObject& o : objects) {
        body.U8(o.a), body.U8(o.mask), body.U8(o.dx), body.U8(o.dy), body.U8(o.g), body.U8(o.o);
        // Bit 7 on the last letter is what closes a text. An empty text therefore gets no closing
        // byte at all.
        for (size_t i = 0; i < o.text.size(); ++i) body.U8(uint8_t(o.text[i]) | (i + 1 == o.text.size() ? 0x80 : 0));
    }
    // The size counts the cell's own four header bytes as well as its objects. The first cell of
    // the next test has 4 + 10 + 12 = 26.
    c.U16(sizeOverride >= 0 ? uint32_t(sizeOverride) : uint32_t(4 + body.Size()));
    c.U8(x), c.U8(y);
    c.bytes.insert(c.bytes.end(), body.bytes.begin(), body.bytes.end());
}

TEST_F(MemoryChart, FirstFormatObjectBlocks)
{
    tChartBytes c;
    c.bytes.resize(0x100, 0);
    // Directory at 0x100 (+4): kinds 2, then 3 at 0x11234's stand-in 0x200.
    c.U32(0);
    // A directory entry is a three-byte position, low byte first, and a kind: 34 12 01 is 0x011234
    // for kind 2. The entry of kind 255 ends the list.
    c.U8(0x34), c.U8(0x12), c.U8(0x01), c.U8(2);
    c.U8(0x00), c.U8(0x02), c.U8(0x00), c.U8(3);
    c.U8(0), c.U8(0), c.U8(0), c.U8(255);
    c.bytes.resize(0x200, 0);
    AddCell(c, 0, 0, {{0x80, 0x01, 10, 20, 0x83, 0x9A, "BUOY"}, {0, 0x04, 1, 1, 0, 0, "HIDDEN"}});
    AddCell(c, 5, 5, {{0, 0x01, 1, 1, 0, 0, "FAR"}});          // outside the view: skipped whole
    AddCell(c, 1, 0, {{0, 0x05, 3, 4, 0x01, 0x21, "NAMED"}});  // a five-byte text
    c.U16(2);                                                  // a size of 2 ends the block
    AddCell(c, 0, 1, {{0, 0x01, 0, 0, 0, 0, "AFTER"}});
    UseMemoryCharts({c.bytes});
    CwkMapContextV1 m;
    m.header.chartFile = 0;
    m.header.objectDirectory = 0x100;
    wkChartCursor cursor;
    EXPECT_EQ(FindObjectBlockV1(&cursor, &m, 2), kWkSuccess);
    // The position is only put into the cursor and nothing is read there, so it may lie beyond
    // this small chart.
    EXPECT_EQ(cursor.offset, 0x11234);
    EXPECT_EQ(FindObjectBlockV1(&cursor, &m, 9), kWkNoObjectBlockV1);
    // A kind that is not found leaves offset 0, not the position from the search before.
    EXPECT_EQ(cursor.offset, 0);
    ASSERT_EQ(FindObjectBlockV1(&cursor, &m, 3), kWkSuccess);
    // At zoom 0 a cell is 256 units wide, so cell (5, 5) starts at 1280 in both directions, well
    // outside 600 by 300.
    swkChartView view{0, 0, 0, 600, 300};
    swkCellState cell;
    int32_t out[64] = {};
    // The 1 starts a new reading and 0 continues one. The first output value is the number of
    // values that follow it.
    ASSERT_EQ(ReadCellObjectsV1(&view, &cursor, &cell, 1, out, 60), kWkSuccess);
    // BUOY: 1 text value + 5; NAMED: 2 + 5.
    ASSERT_EQ(out[0], 13);
    // Letters are packed four to a value, the first in the lowest byte. The closing bit on the Y
    // is kept.
    EXPECT_EQ(out[1], int32_t(uint32_t('B') | 'U' << 8 | 'O' << 16 | uint32_t('Y' | 0x80) << 24));
    // The last two values fit the halves of the byte 0x9A, low half first: bit 3 is the sign and
    // the other three bits count fours, so A gives -8 and 9 gives -4. For NAMED, 0x21 gives 4 and
    // 8.
    EXPECT_EQ(std::vector<int32_t>(out + 2, out + 7), (std::vector<int32_t>{10, 20, 0x80 | 1 | 6, -8, -4}));
    EXPECT_EQ(std::vector<int32_t>(out + 9, out + 14), (std::vector<int32_t>{256 + 3, 4, 2, 4, 8}));
    // Zoom 2 shows only masks with bit 2; positions shift right by 2.
    FindObjectBlockV1(&cursor, &m, 3);
    view.zoom = 2;
    ASSERT_EQ(ReadCellObjectsV1(&view, &cursor, &cell, 1, out, 60), kWkSuccess);
    ASSERT_EQ(out[0], 14);  // HIDDEN (6 bytes) and NAMED
    EXPECT_EQ(out[3], 0);
    // NAMED lies at 256 + 3 = 259, and 259 >> 2 is 64. HIDDEN comes first with seven values, two
    // of text and five more, which puts this x at index 10.
    EXPECT_EQ(out[10], (256 + 3) >> 2);
    // A small output fills and the next call continues; nothing is written
    // past the capacity.
    FindObjectBlockV1(&cursor, &m, 3);
    view.zoom = 0;
    std::fill(std::begin(out), std::end(out), 0x5A5A5A5A);
    // BUOY's 6 values fit into 8, but NAMED's 7 more do not, so the object is held back whole. The
    // cursor and cell state carry the place to the next call and must not be changed in between.
    ASSERT_EQ(ReadCellObjectsV1(&view, &cursor, &cell, 1, out, 8), kWkObjectsFullV1);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[9], 0x5A5A5A5A);
    // The last object fits and the result is still full. A caller has to go on until it gets a
    // success, which may come with no values, as it does next.
    ASSERT_EQ(ReadCellObjectsV1(&view, &cursor, &cell, 0, out, 8), kWkObjectsFullV1);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[9], 0x5A5A5A5A);
    EXPECT_EQ(ReadCellObjectsV1(&view, &cursor, &cell, 0, out, 8), kWkSuccess);
    EXPECT_EQ(out[0], 0);
}

// How a block of cells ends: a size of 0 to 3 (too small for the cell's
// own header) ends it, and a text without its closing byte stops at its
// cell's end, so the next cell is read from its header.
TEST_F(MemoryChart, FirstFormatCellEnds)
{
    const struct {
        const char* name;
        int32_t endSize;  // a cell size that ends the block, -1 none
        bool openText;    // the first cell's text lacks its closing byte
        int32_t count;    // output values
        int32_t lastX;    // x of the last object read
    } cases[] = {
        {"size 0", 0, false, 6, 7},  {"size 1", 1, false, 6, 7},          {"size 2", 2, false, 6, 7},
        {"size 3", 3, false, 6, 7},  {"open text, next cell", -1, true, 12, 256 + 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tChartBytes b;
        if (c.openText) {
            // The size 14 covers the header, six object bytes and four letters. None of the
            // letters has bit 7, so only the cell's end can stop the text.
            b.U16(4 + 6 + 4), b.U8(0), b.U8(0);
            b.U8(0), b.U8(0x01), b.U8(7), b.U8(8), b.U8(0), b.U8(0);
            for (const char ch : {'O', 'P', 'E', 'N'}) b.U8(uint8_t(ch));
        } else {
            AddCell(b, 0, 0, {{0, 0x01, 7, 8, 0, 0, "ONE"}});
        }
        // A cell that is read on from a too-small size would end where
        // the next one begins.
        if (c.endSize >= 0) b.U16(uint32_t(c.endSize));
        // Pads the too-small cell to its stated size, the size word itself being two bytes. Only
        // size 3 needs a byte here.
        for (int32_t k = 2; k < c.endSize; ++k) b.U8(0xEE);
        AddCell(b, 1, 0, {{0, 0x01, 9, 10, 0, 0, "NEXT"}});
        b.U16(0);
        UseMemoryCharts({b.bytes});
        // Points straight at file 0, offset 0, where the first cell begins, so no directory is
        // needed.
        wkChartCursor cursor{0, 0};
        swkChartView view{0, 0, 0, 1024, 1024};
        swkCellState cell;
        int32_t out[64] = {};
        ASSERT_EQ(ReadCellObjectsV1(&view, &cursor, &cell, 1, out, 60), kWkSuccess);
        EXPECT_EQ(out[0], c.count);
        // An object's five values after its text start with x, so the last x stands four places
        // before the final value: index 2 of 6, or 8 of 12.
        EXPECT_EQ(out[c.count - 4], c.lastX);
    }
}

TEST(FirstFormatView, ChartViewFromTheMapContext)
{
    CwkMapContextV1 m;
    // The zoom is the level less the zoom-in levels, 10 - 12 = -2. Origin and size come out
    // divided by 4096, which is 2 to the power of the 12 set here, and the negative origin keeps
    // its sign: -4096 gives -1.
    m.level = 10;
    m.header.zoomInLevels = 12;
    m.origin = {4096 * 3, -4096};
    m.viewWidth = 4096 * 512;
    m.viewHeight = 4096 * 256;
    swkChartView v;
    ASSERT_EQ(GetChartViewV1(&m, &v), kWkSuccess);
    EXPECT_EQ(v.zoom, -2);
    EXPECT_EQ(v.originX, 3);
    EXPECT_EQ(v.originY, -1);
    EXPECT_EQ(v.width, 512);
    EXPECT_EQ(v.height, 256);
    EXPECT_EQ(GetChartViewV1(nullptr, &v), kWkMapNullV1);
}

}  // namespace
