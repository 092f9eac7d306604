// Overlay boxes and layouts: the record of group 84 and its limits, the
// built-in defaults, the layout number of a screen arrangement and the gauge
// style a box gets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "dataitems/overlay_item.h"
#include "dataitems/overlay_sources.h"
#include "foundation/streams.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// The instance defaults to 0, so tests name it only where it matters, as the stored-fields test
// does with 1 to prove that it survives the round trip.
tDataItemRef Ref(int32_t sourceId, uint8_t address, int32_t id, uint8_t instance = 0)
{
    tDataItemRef ref;
    ref.source = tDataSourceId{sourceId, address};
    ref.dataId = id;
    ref.instance = instance;
    return ref;
}

// Ids come out in box order, so comparing the result with a literal vector checks the count, the
// contents and the order at once.
std::vector<int32_t> Ids(const tOverlayLayout& layout)
{
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < layout.items.Count(); ++i) ids.push_back(layout.items.At(i).ref.dataId);
    return ids;
}

// A stream holding exactly the first n bytes written to another, as the
// store hands a record over.
void Exactly(const tMemoryStream& written, int32_t n, tMemoryStream& in)
{
    // SetSize takes an int16_t, so n must not exceed 32767. A failed ASSERT leaves only this
    // helper: the failure is recorded, but the caller carries on with whatever the stream then
    // holds. ASSERT also needs a void function, which is why the stream comes back through a
    // parameter.
    ASSERT_TRUE(in.SetSize(static_cast<int16_t>(n)));
    // An empty record has nothing to copy, and the guard keeps memcpy from being handed a pointer
    // that may be null, which is undefined even for length 0.
    if (n > 0) std::memcpy(in.Data(), written.Data(), static_cast<size_t>(n));
}

// Reads a layout from the bytes written so far.
tOverlayLayout ReadBack(tMemoryStream& written)
{
    // Reading goes through a second stream cut to the write position, so a reader that asks for
    // too much meets the end of the record and not spare room in the writer's buffer.
    tMemoryStream in;
    Exactly(written, written.WritePosition(), in);
    tOverlayLayout layout;
    ReadOverlayLayout(in, layout);
    return layout;
}

// A layout of n position boxes (which carry no gauge style, so 99 of them fit
// one record) with a few flags set.
tOverlayLayout PositionBoxes(int32_t n)
{
    tOverlayLayout layout;
    for (int32_t i = 0; i < n; ++i) {
        tOverlayItem box(Ref(0, 0, 2), 1, kOverlayDigital, false, true, false, 0);
        // x carries the box's index, so a test that reads the boxes back can tell a lost or
        // swapped box from a correct one, although they are otherwise identical.
        box.x = static_cast<int16_t>(i);
        EXPECT_TRUE(layout.items.Push(box));
    }
    // Two flags far apart are set and the rest stay 0, which shows whether each flag returns at
    // its own index.
    layout.waterBoxAdded[9] = 1;
    layout.waterBoxAdded[23] = 1;
    return layout;
}

}  // namespace

TEST(OverlayRecords, ABoxKeepsItsStoredFieldsAndLosesItsDrawingState)
{
    // Stored and unstored fields alike get values other than their defaults. A stored field that
    // is skipped then shows up as a default, and a drawing field that leaks into the record shows
    // up as a non-zero.
    tOverlayItem box(Ref(7, 12, 41, 1), 3, kOverlayDial, true, true, true, 1);
    box.x = -20;
    box.y = 300;
    box.width = 250;
    box.height = 251;
    box.moved = 1;
    box.rightAnchored = 1;
    box.bottomAnchored = 1;
    box.centred = 1;
    box.moving = 1;
    box.valueFont = 24;
    box.texts.value.text = tString("2400");

    tMemoryStream out;
    WriteOverlayItem(out, box);
    tMemoryStream in;
    Exactly(out, out.WritePosition(), in);
    tOverlayItem back;
    ReadOverlayItem(in, back);
    // The stream holds exactly what was written, so a reader that consumes more than the writer
    // produced would run past the end here. This keeps the two functions in step on the length of
    // a box.
    EXPECT_FALSE(in.EndOfData());

    EXPECT_EQ(back.ref, box.ref);
    EXPECT_EQ(back.size, 3);
    EXPECT_EQ(back.displayKind, kOverlayDial);
    EXPECT_EQ(back.hideWhenInvalid, 1);
    EXPECT_EQ(back.showLabel, 1);
    EXPECT_EQ(back.frame, 1);
    EXPECT_EQ(back.moved, 1);
    EXPECT_EQ(back.x, -20);
    EXPECT_EQ(back.y, 300);
    EXPECT_EQ(back.width, 250);
    EXPECT_EQ(back.height, 251);
    // The engine-speed style: template 6.
    EXPECT_EQ(back.gaugeStyle.type, 6);
    EXPECT_TRUE(back.gaugeStyle.name.Equals(tString("RPM")));
    EXPECT_EQ(back.gaugeStyle.minimum, 0);
    EXPECT_EQ(back.gaugeStyle.maximum, 6000);
    EXPECT_EQ(back.gaugeStyle.majorStep, 1000);
    // The start of entry 1 and the end of entry 2 are checked, so the marked part of the scale
    // must begin at 4000 and finish at 6000, the maximum.
    EXPECT_EQ(back.gaugeStyle.zones[0][1].start, 4000);
    EXPECT_EQ(back.gaugeStyle.zones[0][2].end, 6000);
    // Not stored.
    EXPECT_EQ(back.rightAnchored, 0);
    EXPECT_EQ(back.bottomAnchored, 0);
    EXPECT_EQ(back.centred, 0);
    EXPECT_EQ(back.moving, 0);
    EXPECT_EQ(back.origin, 0);
    EXPECT_EQ(back.valueFont, 0);
    EXPECT_TRUE(back.texts.value.text.IsEmpty());
    EXPECT_FALSE(back.control);
}

// A count outside the range discards the whole layout and is not clamped: a record of 100 boxes
// reads back as none, not as the first 99.
TEST(OverlayRecords, TheStoredCountMustLieBetween1And99)
{
    struct tCase {
        int32_t boxes;
        int32_t expected;
    };
    for (const tCase& c : {tCase{1, 1}, tCase{98, 98}, tCase{99, 99}, tCase{100, 0}}) {
        SCOPED_TRACE(c.boxes);
        tMemoryStream out;
        WriteOverlayLayout(out, PositionBoxes(c.boxes));
        // Without this check, a stream that ran out of room could leave the 100-box case empty for
        // the wrong reason, and the limit on the count would go untested.
        ASSERT_FALSE(out.Overflowed());
        const tOverlayLayout back = ReadBack(out);
        ASSERT_EQ(back.items.Count(), c.expected);
        for (int32_t i = 0; i < c.expected; ++i) EXPECT_EQ(back.items.At(i).x, i);
        // The flags come back with the boxes and are cleared with a bad count.
        EXPECT_EQ(back.waterBoxAdded[9], c.expected > 0 ? 1 : 0);
        EXPECT_EQ(back.waterBoxAdded[23], c.expected > 0 ? 1 : 0);
        EXPECT_EQ(back.waterBoxAdded[10], 0);
    }
    for (int16_t count : {int16_t{0}, int16_t{-1}, int16_t{-32768}, int16_t{32767}}) {
        SCOPED_TRACE(count);
        tMemoryStream out;
        out.WriteI16(count);
        // The filler bytes are 1 and not 0, so a reader that went on to the flags after a bad
        // count would set some of them and fail the loop below.
        for (int32_t i = 0; i < 40; ++i) out.WriteU8(1);
        const tOverlayLayout back = ReadBack(out);
        EXPECT_EQ(back.items.Count(), 0);
        for (uint8_t flag : back.waterBoxAdded) EXPECT_EQ(flag, 0);
    }
}

TEST(OverlayRecords, ARecordCutShortKeepsTheBoxesReadWhole)
{
    tMemoryStream full;
    WriteOverlayLayout(full, PositionBoxes(3));
    // A record is a 16-bit count, then the boxes, then one flag byte per layout number. Taking the
    // count and the flags off the total leaves three boxes of equal size, since position boxes all
    // store the same fields.
    const int32_t boxBytes = (full.WritePosition() - 2 - kOverlayLayoutCount) / 3;
    // The cuts fall one byte before a box ends or exactly at its end. With 1 + 2 * boxBytes the
    // second box lacks its last byte, so (2 * boxBytes - 1) / boxBytes gives 1 box. The last cut
    // keeps all three boxes and loses only the flags.
    for (int32_t cut : {2, 1 + boxBytes, 2 + boxBytes, 1 + 2 * boxBytes, 2 + 3 * boxBytes}) {
        SCOPED_TRACE(cut);
        tMemoryStream in;
        Exactly(full, cut, in);
        tOverlayLayout layout;
        ReadOverlayLayout(in, layout);
        EXPECT_EQ(layout.items.Count(), (cut - 2) / boxBytes);
    }
}

TEST(OverlayRecords, OutOfRangeSizeKindAndIdReadAsSafeValues)
{
    struct tCase {
        int16_t dataId;
        int16_t size;
        int16_t kind;
        int32_t expectedId;
        int32_t expectedSize;
        int32_t expectedKind;
    };
    // Bad values fall back to a default and are not moved to the nearest limit: size 4 is kept,
    // but 5 and 32767 both read as 0. Kind 2 is still a bar while 3 becomes digital, and a
    // negative id becomes kNoDataItem.
    const tCase cases[] = {
        {34, 4, 2, 34, 4, kOverlayBar},       {34, 5, 3, 34, 0, kOverlayDigital},
        {34, -1, -1, 34, 0, kOverlayDigital}, {34, 32767, -32768, 34, 0, kOverlayDigital},
        {-1, 2, 1, kNoDataItem, 2, kOverlayDial}, {-32768, 0, 0, kNoDataItem, 0, kOverlayDigital},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dataId << "/" << c.size << "/" << c.kind);
        tMemoryStream in;
        // The box is written field by field because WriteOverlayItem takes a tOverlayItem, while
        // this test needs raw values in the record. The order and widths here must follow the
        // stored format, or the reader would take its values from the wrong bytes.
        in.WriteI32(0).WriteI32(0).WriteI16(c.dataId).WriteI8(0);
        in.WriteI16(c.size).WriteI16(c.kind);
        for (int32_t i = 0; i < 12; ++i) in.WriteU8(0);
        in.WriteI16(15);  // no gauge style
        tOverlayItem box;
        ReadOverlayItem(in, box);
        EXPECT_FALSE(in.EndOfData());
        EXPECT_EQ(box.ref.dataId, c.expectedId);
        EXPECT_EQ(box.size, c.expectedSize);
        EXPECT_EQ(box.displayKind, c.expectedKind);
    }
}

// The page settings record read from records of every length: the bytes it
// holds, zeros after them, and how many there were (the navigation words
// count only when all twelve are there).
TEST(PageSettingsRecord, ShortAndLongRecordsReadTheirBytesAndCountThem)
{
    struct tCase {
        int32_t length;
        int32_t stored;
    };
    const tCase cases[] = {{0, 0}, {1, 1}, {8, 8}, {11, 11}, {12, 12}, {16, 12}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.length);
        // As the store hands a record over: a block of exactly its length.
        tMemoryStream stream;
        ASSERT_TRUE(stream.SetSize(static_cast<int16_t>(c.length)));
        // Byte i holds i + 1, so no stored byte is 0 and the zero fill after a short record can be
        // told from real data. The 16-byte case shows that bytes beyond the twelfth are ignored.
        for (int32_t i = 0; i < c.length; ++i) stream.Data()[i] = static_cast<uint8_t>(i + 1);
        const tPageSettingsRecord record = ReadPageSettingsRecord(stream);
        EXPECT_EQ(record.stored, c.stored);
        for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(record.bytes[i], i < c.stored ? i + 1 : 0) << "byte " << i;
    }
}

TEST(OverlayDefaults, LayoutsHoldTheirBuiltInBoxes)
{
    // A default reference names no data item, so no water temperature box is added and the rows
    // list the built-in boxes alone.
    const tDataItemRef none;
    struct tCase {
        int32_t number;
        std::vector<int32_t> ids;
        int32_t size;
        uint8_t label;
    };
    const tCase cases[] = {
        {6, {6, 13, 7, 11}, 1, 1}, {9, {34}, 3, 0}, {10, {34}, 3, 0}, {11, {35, 34}, 3, 0},
        {14, {34}, 2, 0},          {0, {}, 0, 0},   {15, {}, 0, 0},   {23, {}, 0, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.number);
        tOverlayLayout layout;
        FillDefaultOverlayLayout(c.number, none, layout);
        EXPECT_EQ(Ids(layout), c.ids);
        for (int32_t i = 0; i < layout.items.Count(); ++i) {
            const tOverlayItem& box = layout.items.At(i);
            EXPECT_EQ(box.size, c.size);
            EXPECT_EQ(box.showLabel, c.label);
            EXPECT_EQ(box.displayKind, kOverlayDigital);
            EXPECT_EQ(box.hideWhenInvalid, 0);
            EXPECT_EQ(box.frame, 0);
            // Built-in boxes are marked with origin 1, whereas a box read from a record comes back
            // with 0, because the origin is not stored.
            EXPECT_EQ(box.origin, 1);
            EXPECT_EQ(box.ref.source, (tDataSourceId{0, 0}));
        }
        for (uint8_t flag : layout.waterBoxAdded) EXPECT_EQ(flag, 0);
    }
}

TEST(OverlayDefaults, AWaterTemperatureItemAddsAHiddenWhenInvalidBox)
{
    const tDataItemRef water = Ref(7, 12, 83);
    for (int32_t number : {9, 10, 11, 14, 15, 6, 0}) {
        SCOPED_TRACE(number);
        tOverlayLayout layout;
        FillDefaultOverlayLayout(number, water, layout);
        const bool wants = number == 9 || number == 10 || number == 11 || number == 14 || number == 15;
        EXPECT_EQ(layout.waterBoxAdded[number], wants ? 1 : 0);
        // Layouts 6 and 0 take no water box. Going on would examine an unrelated box for 6, and
        // for 0, which is empty, would ask for index -1.
        if (!wants) continue;
        // The water box is appended after the built-in ones, so it is the last. Layout 15 has no
        // built-in boxes, and there it is the only one.
        const tOverlayItem& box = layout.items.At(layout.items.Count() - 1);
        EXPECT_EQ(box.ref, water);
        EXPECT_EQ(box.size, 1);
        EXPECT_EQ(box.hideWhenInvalid, 1);
        EXPECT_EQ(box.showLabel, 0);
    }
    tOverlayLayout eleven;
    FillDefaultOverlayLayout(11, water, eleven);
    EXPECT_EQ(Ids(eleven), (std::vector<int32_t>{35, 34, 83}));
}

TEST(OverlayDefaults, GpsItemsAreDroppedKeepingTheOrderOfTheRest)
{
    tOverlayLayout layout;
    // Ids 0, 30 and 2 are dropped from the front, the middle and near the end, while kNoDataItem
    // must survive as an ordinary entry.
    for (int32_t id : {0, 34, 30, 41, 31, 2, kNoDataItem}) {
        ASSERT_TRUE(layout.items.Push(tOverlayItem(Ref(0, 0, id), 1, kOverlayDigital, false, false, false, 0)));
    }
    RemoveGpsOverlayItems(layout);
    EXPECT_EQ(Ids(layout), (std::vector<int32_t>{34, 41, 31, kNoDataItem}));
}

TEST(OverlayDefaults, LayoutNumbersOfScreenArrangements)
{
    struct tCase {
        int32_t pageLayout, window, page;
        bool variant;
        int32_t expected;
    };
    // Several arrangements share a number: 2/6 with page 3002 and 3/4 with page 1 both give 13. As
    // records are kept by this number, such arrangements also share their saved boxes. For page
    // layout 4 the window makes no difference in these rows: page 3005 gives 7 with window 0 and
    // with window 7.
    const tCase cases[] = {
        {1, 1, 0, false, 19},    {1, 2, 0, false, 0},     {1, 0, 0, false, 0},     {2, 0, 0, false, 9},
        {2, 1, 0, false, 10},    {2, 2, 0, false, 11},    {2, 3, 0, false, 12},    {2, 4, 0, false, 0},
        {2, 5, 1002, false, 16}, {2, 5, 1002, true, 18},  {2, 5, 3002, false, 15}, {2, 5, 3002, true, 17},
        {2, 6, 1005, false, 16}, {2, 6, 3002, false, 13}, {2, 6, 500, false, 0},   {2, 7, 500, false, 20},
        {2, 7, 3002, false, 21}, {2, 8, 0, false, 0},     {3, 0, 0, false, 0},     {3, 1, 0, false, 1},
        {3, 2, 0, false, 2},     {3, 3, 3002, false, 3},  {3, 3, 1, false, 4},     {3, 4, 3002, false, 5},
        {3, 4, 1, false, 13},    {3, 5, 0, false, 0},     {3, 7, 0, false, 0},     {3, 8, 500, false, 22},
        {3, 8, 1, false, 23},    {3, 9, 500, false, 0},   {4, 0, 3005, false, 7},  {4, 7, 3005, true, 7},
        {4, 3, 1, false, 14},    {0, 1, 0, false, 0},     {5, 1, 3005, false, 0},  {-1, 0, 0, false, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pageLayout << "/" << c.window << "/" << c.page << "/" << c.variant);
        EXPECT_EQ(OverlayItemStyle(c.pageLayout, c.window, c.page, c.variant), c.expected);
    }
}

TEST(OverlayGaugeStyles, EachItemGetsItsTemplate)
{
    struct tCase {
        int32_t kind, id, expected;
    };
    // The kind matters as well as the id: item 13 gets template 14 as a dial (1) but 12 as a bar
    // (2), and item 55 gets 0 as a dial but 12 as a bar. Item 41 gets 6 even as a digital box (0).
    const tCase cases[] = {
        {1, 41, 6},  {1, 13, 14}, {2, 88, 11}, {2, 55, 12}, {1, 1, 1},   {1, 29, 2},   {1, 6, 3},
        {1, 33, 4},  {1, 74, 4},  {1, 34, 5},  {1, 44, 8},  {1, 38, 9},  {1, 48, 10},  {1, 87, 11},
        {1, 5, 14},  {1, 0, 0},  {1, 27, 14}, {1, 2, 14},  {1, 103, 14}, {1, 55, 0},  {1, 16, 0},
        {1, 72, 0},  {2, 13, 12}, {0, 41, 6},  {1, -1, 14},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.id);
        EXPECT_EQ(GaugeStyleForItem(c.kind, c.id), c.expected);
    }
}

TEST(OverlayGaugeStyles, TemplatesCarryTheirScalesZonesAndLetters)
{
    const tGaugeStyle voltage = GaugeStyleFromTemplate(4);
    EXPECT_TRUE(voltage.name.Equals(tString("Voltage")));
    EXPECT_EQ(voltage.startAngle, 280);
    EXPECT_EQ(voltage.endAngle, 80);
    EXPECT_EQ(voltage.minimum, 10);
    EXPECT_EQ(voltage.maximum, 20);
    // Lower bands 10..11 and 11..12, upper bands 18..19 and 19..20.
    EXPECT_EQ(voltage.zones[0][1].start, 10);
    EXPECT_EQ(voltage.zones[0][1].end, 11);
    EXPECT_EQ(voltage.zones[0][2].start, 11);
    EXPECT_EQ(voltage.zones[0][2].end, 12);
    EXPECT_EQ(voltage.zones[1][1].start, 18);
    EXPECT_EQ(voltage.zones[1][2].end, 20);
    EXPECT_EQ(voltage.zones[0][0].enabled, 0);
    EXPECT_EQ(GaugeStyleFromTemplate(3).letterLabels, 4);  // compass: N E S W
    EXPECT_EQ(GaugeStyleFromTemplate(7).letterLabels, 1);  // fuel: E and F
    EXPECT_TRUE(GaugeStyleFromTemplate(1).unit.Equals(tString("mph")));
    EXPECT_EQ(GaugeStyleFromTemplate(11).roundFace, 0);
    EXPECT_EQ(GaugeStyleFromTemplate(13).type, tGaugeStyle::kNoGauge);
    EXPECT_EQ(GaugeStyleFromTemplate(-1).type, tGaugeStyle::kNoGauge);
    // A trim-tab box is always a bar.
    EXPECT_EQ(tOverlayItem(Ref(7, 12, 87), 2, kOverlayDigital, false, false, false, 0).displayKind, kOverlayBar);
}

// ---- through the store --------------------------------------------------------------

namespace {

// Each test runs against its own store, started on a fresh file and installed as the current one,
// which the client calls then reach. The fixture puts back the earlier store and the two overlay
// globals, so tests do not affect one another.
class OverlayStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = UNITSIM_BINARY_DIR;
        // One file per process: the shards of the program run side by side.
        path.append("/overlay_records_store_").append(std::to_string(getpid())).append(".dat");
        // A file left by an earlier process with the same id would otherwise supply records to
        // tests that expect none.
        std::remove(path.c_str());
        store = std::make_unique<tDataStore>();
        store->StartStore(path.c_str());
        // The call returns the store that was installed before, which TearDown needs to restore
        // it.
        previous = DataStoreInstall(store.get());
    }
    void TearDown() override
    {
        (void)DataStoreInstall(previous);
        // The store is destroyed only after the previous one is installed again, so the installed
        // pointer never refers to a dead object. The file is removed after that, once the store is
        // gone.
        store.reset();
        std::remove(path.c_str());
        // These globals outlive the fixture and loading a layout changes them, so they are set
        // back here for whichever test runs next.
        OverlayShowInvalid = 1;
        OverlayMoveActive = 0;
    }
    static void StorePageSettings(uint8_t second)
    {
        ASSERT_TRUE(InTask([&] {
            tMemoryStream s;
            // Four bytes and two 32-bit words make the full twelve bytes of a page settings
            // record. Only the second byte varies; 1 there makes loading drop the GPS items.
            s.WriteU8(0).WriteU8(second).WriteU8(0).WriteU8(0).WriteI32(0).WriteI32(0);
            EXPECT_EQ(tDataStorageClient().WriteRecord(26, 0, s), kStoreOk);
        }));
    }
    static tOverlayLayout Load(int32_t number)
    {
        tOverlayLayout layout;
        // The layout is filled inside the task and returned after InTask comes back. If the task
        // fails, the failure is recorded and the caller gets an empty layout.
        EXPECT_TRUE(InTask([&] { layout = LoadOverlayLayout(number); }));
        return layout;
    }

    std::string path;
    std::unique_ptr<tDataStore> store;
    tDataStore* previous = nullptr;
};

}  // namespace

TEST_F(OverlayStore, MissingRecordsGiveTheDefaultsWithoutWritingThem)
{
    // Both globals start at the opposite of the values expected below, so the checks prove that
    // loading itself resets them.
    OverlayMoveActive = 1;
    OverlayShowInvalid = 0;
    const tOverlayLayout six = Load(6);
    EXPECT_EQ(Ids(six), (std::vector<int32_t>{6, 13, 7, 11}));
    EXPECT_EQ(OverlayShowInvalid, 1);
    EXPECT_EQ(OverlayMoveActive, 0);
    EXPECT_EQ(six.drawCount, 0);
    EXPECT_EQ(Ids(Load(11)), (std::vector<int32_t>{35, 34}));
    ASSERT_TRUE(InTask([] {
        tMemoryStream s;
        // After layout 6 has been loaded its record must still be absent, so the defaults are
        // built in memory at each load.
        EXPECT_NE(tDataStorageClient().ReadRecord(kOverlayLayoutGroup, 6, s), kStoreOk);
    }));
}

TEST_F(OverlayStore, SavedLayoutsComeBackAndLoseGpsItemsWhenThePageSettingsSaySo)
{
    tOverlayLayout layout;
    for (int32_t id : {0, 34, 30}) {
        tOverlayItem box(Ref(0, 0, id), 2, kOverlayDigital, false, true, true, 0);
        box.x = static_cast<int16_t>(id);
        ASSERT_TRUE(layout.items.Push(box));
    }
    ASSERT_TRUE(InTask([&] { EXPECT_EQ(SaveOverlayLayout(3, layout), kStoreOk); }));
    const tOverlayLayout back = Load(3);
    EXPECT_EQ(Ids(back), (std::vector<int32_t>{0, 34, 30}));
    EXPECT_EQ(back.items.At(2).x, 30);
    EXPECT_EQ(back.items.At(1).frame, 1);

    StorePageSettings(1);
    EXPECT_EQ(Ids(Load(3)), (std::vector<int32_t>{34}));
    // Built-in defaults are filtered too. All four ids of layout 6 (6, 13, 7, 11) are GPS items
    // standing side by side, so the removal must not skip the box that slides into a freed place.
    EXPECT_EQ(Ids(Load(6)), (std::vector<int32_t>{}));
    StorePageSettings(0);
    // The dropped boxes return once the setting is cleared, because the filter works on the loaded
    // copy and leaves the saved record as it was.
    EXPECT_EQ(Ids(Load(3)), (std::vector<int32_t>{0, 34, 30}));
}
