// The map window records of the user-data store: golden stream bytes and
// defaults of groups 28 to 32, short records completed and written back, and
// ranges chosen by auto zoom never stored.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/streams.h"
#include "host/product_model.h"
#include "maps/database/map_options.h"
#include "userdata/map_settings.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

namespace {

using tBytes = std::vector<uint8_t>;

// Default group 29 record (89 bytes), from python struct.pack of the format.
const tBytes kDefaultView = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x8e,
    0x58, 0x41, 0x00, 0x00, 0x00, 0x00, 0x80, 0x8e, 0x58, 0x41, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
// Offset of showCursorInfo: a record cut after it has no doubles.
constexpr size_t kViewUpToCursorInfo = 66;

// A view with every field set (cursor (100, -200), selected (3, 4), centre
// (-5, 6), mode -2, mark (7, 8), route 9/10, return -3/11, saved cursor
// (12, 13), saved centre (14, 15), info off, ranges 1234.5 and 99.25,
// reserved 0xFFFE, 2, -4, true).
const tBytes kFullView = {
    0x00, 0x00, 0x01, 0x64, 0x00, 0x00, 0x00, 0x38, 0xff, 0xff, 0xff, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00,
    0x00, 0xfb, 0xff, 0xff, 0xff, 0x06, 0x00, 0x00, 0x00, 0xfe, 0xff, 0x01, 0x07, 0x00, 0x00, 0x00, 0x08, 0x00,
    0x00, 0x00, 0x09, 0x00, 0x0a, 0x00, 0xfd, 0xff, 0x0b, 0x00, 0x00, 0x00, 0x01, 0x0c, 0x00, 0x00, 0x00, 0x0d,
    0x00, 0x00, 0x00, 0x0e, 0x00, 0x00, 0x00, 0x0f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4a,
    0x93, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0xd0, 0x58, 0x40, 0xfe, 0xff, 0x02, 0x00, 0xfc, 0xff, 0x01};

// Builds the view that kFullView encodes, so a change to a field here needs the same change in
// those bytes. Neighbouring numbers differ, so two fields written in the wrong order show up in
// the comparison.
tMapView FullView()
{
    tMapView v;
    v.cursorShown = true;
    // The braces fill y before x: the short-record test below reads 100 back as cursorPosition.y
    // and 6 as centre.x.
    v.cursorPosition = {100, -200};
    v.selectedPosition = {3, 4};
    v.centre = {-5, 6};
    v.mode = -2;
    v.markSet = true;
    v.markPosition = {7, 8};
    v.routeIndex = 9;
    v.routePointCount = 10;
    v.returnPageGroup = -3;
    v.returnPageId = 11;
    v.savedCursorShown = true;
    v.savedCursorPosition = {12, 13};
    v.savedCentre = {14, 15};
    v.showCursorInfo = false;
    v.range = 1234.5;
    v.savedRange = 99.25;
    v.reservedA = 0xFFFE;
    v.reservedB = 2;
    v.reservedC = -4;
    v.reservedD = true;
    return v;
}

// Group 30: orientation 3, rings, view destination, compass, time marks,
// length 2.5, option E; the rest clear.
const tBytes kSettings = {0x03, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00,
                          0x01, 0x00, 0x00, 0x20, 0x40, 0x00, 0x01, 0x00};

// Group 32 defaults (dataset choice patched by model) and a full record
// (detail -1, no boundaries, dataset 2, white water, "ab", US symbols,
// contour 2, last flag).
tBytes DefaultOptionBytes()
{
    tBytes b = {0x02, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Byte 3 is the dataset choice, after the two-byte detail and the boundaries flag. It is set
    // at run time because the default depends on the model.
    b[3] = GetModelSkinFlag() ? 3 : 0;
    return b;
}
// The chart name is a four-byte length followed by its characters, so the record is 14 bytes plus
// the name: 16 with "ab", 14 with an empty name.
const tBytes kFullOptions = {0xff, 0xff, 0x00, 0x02, 0x00, 0x01, 0x02, 0x00,
                             0x00, 0x00, 0x61, 0x62, 0x01, 0x02, 0x00, 0x01};

// Cuts at the write position, so the comparison also catches a record that is too long or too
// short.
tBytes Bytes(const tMemoryStream& s)
{
    return tBytes(s.Data(), s.Data() + s.WritePosition());
}

// Gives each test an empty set of groups 28 to 32 and leaves none of its records behind. Store
// access goes through InTask, and the checks after it rely on the task having finished when InTask
// returns.
class MapRecords : public ::testing::Test {
protected:
    void TearDown() override { ClearGroups(); }
    void SetUp() override { ClearGroups(); }

    static void ClearGroups()
    {
        ASSERT_TRUE(InTask([] {
            tDataStorageClient store;
            // The result is dropped, so whatever a deletion reports for a group without records
            // does not fail the test.
            for (int32_t g = 28; g <= 32; ++g) (void)store.DeleteRecordGroup(g);
        }));
    }

    // The stored bytes of (group, entry); empty when absent.
    static tBytes Stored(int32_t group, int32_t entry)
    {
        tBytes bytes;
        // EXPECT and not ASSERT, because the fatal form returns without a value and this function
        // returns the bytes.
        EXPECT_TRUE(InTask([&] {
            tMemoryStream s;
            if (tDataStorageClient().ReadRecord(group, entry, s) == kStoreOk) bytes.assign(s.Data(), s.Data() + s.Capacity());
        }));
        return bytes;
    }

    // Writes the bytes as given, past the record writers, which is how the tests plant records
    // that end in the middle of a field.
    static void Store(int32_t group, int32_t entry, const tBytes& bytes)
    {
        ASSERT_TRUE(InTask([&] {
            tMemoryStream s;
            for (uint8_t b : bytes) s.WriteU8(b);
            ASSERT_EQ(tDataStorageClient().WriteRecord(group, entry, s), kStoreOk);
        }));
    }

    template <class F>
    static void Run(F f)
    {
        ASSERT_TRUE(InTask(f));
    }
};

TEST_F(MapRecords, StreamFormsMatchTheGoldenBytes)
{
    tMemoryStream view;
    WriteMapView(view, FullView());
    EXPECT_EQ(Bytes(view), kFullView);
    tMapView back;
    // Reads from the stream just written without rewinding it, so writing must leave the read
    // position at the start. Writing the result again then compares the whole view at once instead
    // of field by field.
    ReadMapView(view, back);
    tMemoryStream again;
    WriteMapView(again, back);
    EXPECT_EQ(Bytes(again), kFullView);
    EXPECT_EQ(back.mode, -2);
    EXPECT_EQ(back.reservedC, -4);

    tMapSettings s;
    s.orientation = 3;
    s.rangeRings = true;
    s.viewDestination = true;
    s.compassOverlay = true;
    // Time marks and option E are on in kSettings but not set here; they come from a newly made
    // tMapSettings, so a change to its initial values breaks this comparison.
    s.headingLineMarks = false;
    s.headingLineLength = 2.5f;
    s.optionD = false;
    s.optionF = false;
    tMemoryStream settings;
    WriteMapSettings(settings, s);
    EXPECT_EQ(Bytes(settings), kSettings);

    tMapDataOptions o;
    o.mapDetail = -1;
    o.drawBoundaries = 0;
    o.datasetChoice = 2;
    o.fillWaterWhite = 1;
    o.chartName = tString("ab");
    o.presentationMode = 1;
    o.safetyContour = 2;
    o.lastFlag = 1;
    tMemoryStream options;
    WriteMapOptions(options, o);
    EXPECT_EQ(Bytes(options), kFullOptions);
    tMapDataOptions read;
    EXPECT_TRUE(ReadMapOptions(options, read));
    EXPECT_EQ(read.mapDetail, -1);  // widened with sign
    EXPECT_EQ(read.safetyContour, 2);
    EXPECT_EQ(read.chartName, tString("ab"));
}

TEST_F(MapRecords, AFreshStoreGivesTheDefaultsAndKeepsThem)
{
    Run([] {
        tMapView view;
        LoadMapView(0, view);
        EXPECT_EQ(view.range, SelectModel() == 3 ? 3218688.0 : 6437376.0);
        EXPECT_EQ(view.mode, 0);
        EXPECT_FALSE(view.cursorShown);
        EXPECT_TRUE(view.showCursorInfo);

        // 9 is neither the default nor a flag value, so the 0 below proves that the load wrote it.
        // Clearing flag[0], whose default is 1, serves the same purpose for the categories.
        uint8_t both = 9;
        LoadPlotterItem28(both);
        EXPECT_EQ(both, 0);
        tMapCategories categories;
        categories.flag[0] = 0;
        LoadMapCategories(2, categories);
        EXPECT_EQ(tBytes(categories.flag, categories.flag + 9), (tBytes{1, 1, 1, 0, 1, 0, 1, 1, 0}));
        tMapDataOptions options;
        // False tells that no complete record was found, yet the options are filled with defaults
        // and stored all the same, as the check of group 32 shows.
        EXPECT_FALSE(LoadMapOptions(1, options));
        EXPECT_EQ(options.datasetChoice, GetModelSkinFlag() ? 3 : 0);
    });
    // kDefaultView holds 6437376.0 in both range doubles, so it cannot match on model 3, which
    // starts at half that range.
    if (SelectModel() != 3) {
        EXPECT_EQ(Stored(29, 0), kDefaultView);
    }
    EXPECT_EQ(Stored(28, 0), tBytes{0});
    EXPECT_EQ(Stored(31, 2), (tBytes{1, 1, 1, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(Stored(32, 1), DefaultOptionBytes());
    EXPECT_TRUE(Stored(32, 0).empty());  // only the window read
}

TEST_F(MapRecords, SettingsDefaultsDependOnTheEntry)
{
    struct tCase {
        int32_t entry;
        bool rings;
        bool destination;
    } const cases[] = {{0, false, false}, {1, false, true}, {2, false, false}, {4, true, false}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.entry);
        tMapSettings s;
        // SetUp left no record, so this load has to choose the defaults by entry and also write
        // the full 16 bytes checked below.
        Run([&] { LoadMapSettings(c.entry, s); });
        EXPECT_EQ(s.rangeRings, c.rings);
        EXPECT_EQ(s.viewDestination, c.destination);
        EXPECT_TRUE(s.headingLineMarks);
        EXPECT_TRUE(s.optionF);
        EXPECT_EQ(Stored(30, c.entry).size(), 16u);
    }
}

TEST_F(MapRecords, ShortRecordsKeepWhatTheyHoldAndAreStoredInFull)
{
    // Group 29 cut after showCursorInfo: stored cursor, centre and mode,
    // default ranges and reserved fields.
    tBytes cut(kFullView.begin(), kFullView.begin() + kViewUpToCursorInfo);
    // The 66 bytes end with showCursorInfo at index 65. The missing 23 are two doubles, three
    // 16-bit fields and a flag, which brings the stored record to 89.
    Store(29, 1, cut);
    tMapView view;
    Run([&] { LoadMapView(1, view); });
    EXPECT_EQ(view.cursorPosition.y, 100);
    EXPECT_EQ(view.centre.x, 6);
    EXPECT_EQ(view.mode, -2);
    EXPECT_FALSE(view.showCursorInfo);
    EXPECT_EQ(view.range, DefaultMapView().range);
    // The uncut record has -4 here, so 1 can only be the default.
    EXPECT_EQ(view.reservedC, 1);
    EXPECT_EQ(Stored(29, 1).size(), 89u);

    // Group 31 with four flags: those kept, defaults for the rest.
    Store(31, 0, {0, 0, 0, 1});
    tMapCategories categories;
    Run([&] { LoadMapCategories(0, categories); });
    EXPECT_EQ(Stored(31, 0), (tBytes{0, 0, 0, 1, 1, 0, 1, 1, 0}));

    // Group 30 cut inside the float; group 32 cut inside the chart name.
    Store(30, 0, tBytes(kSettings.begin(), kSettings.begin() + 10));
    tMapSettings settings;
    Run([&] { LoadMapSettings(0, settings); });
    EXPECT_EQ(settings.orientation, 3);
    EXPECT_EQ(settings.headingLineLength, 0.0f);
    tBytes expected = kSettings;
    expected[9] = expected[10] = expected[11] = expected[12] = 0;
    expected[13] = expected[15] = 1;
    EXPECT_EQ(Stored(30, 0), expected);

    // The stored length announces two characters but only the "a" is there. The name is dropped
    // whole, not kept in part, so the completed record has 14 bytes, while the fields before the
    // name survive.
    Store(32, 0, tBytes(kFullOptions.begin(), kFullOptions.begin() + 11));
    tMapDataOptions options;
    Run([&] { EXPECT_FALSE(LoadMapOptions(0, options)); });
    EXPECT_EQ(options.mapDetail, -1);
    EXPECT_EQ(options.fillWaterWhite, 1);
    EXPECT_TRUE(options.chartName.IsEmpty());
    EXPECT_EQ(Stored(32, 0).size(), 14u);

    // A complete record is read as it stands and not rewritten.
    Store(32, 0, kFullOptions);
    Run([&] { EXPECT_TRUE(LoadMapOptions(0, options)); });
    EXPECT_EQ(Stored(32, 0), kFullOptions);
}

// The range is held back only when auto zoom is on and the cursor is hidden. With the cursor
// shown, or without auto zoom, 777 replaces the stored 5000.
TEST_F(MapRecords, RangesChosenByAutoZoomAreNeverStored)
{
    struct tCase {
        bool autoZoom;
        bool cursor;
        double stored;
    } const cases[] = {{true, false, 5000.0}, {true, true, 777.0}, {false, false, 777.0}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.autoZoom << c.cursor);
        tMapView view;
        Run([&] {
            LoadMapView(0, view);
            view.range = 5000.0;
            // Saved without auto zoom, this puts 5000 in the store as the value the second save
            // must keep or replace.
            SaveMapView(0, view, false);
            view.range = 777.0;
            view.cursorShown = c.cursor;
            view.mode = 3;
            SaveMapView(0, view, c.autoZoom);
            // The view still holds 777 at this point, so a 5000 afterwards can only have come from
            // the store.
            LoadMapView(0, view);
        });
        EXPECT_EQ(view.range, c.stored);
        EXPECT_EQ(view.mode, 3);  // the other fields are saved all the same
    }
}

TEST_F(MapRecords, TheChangeBothMapsFlagAndCategoriesAreCommitted)
{
    Run([] {
        StorePlotterItem28(1);
        uint8_t both = 0;
        LoadPlotterItem28(both);
        EXPECT_EQ(both, 1);
        tMapCategories c;
        // A new tMapCategories already carries the defaults, so the stored bytes differ from them
        // only in the fourth flag.
        c.flag[kCategoryGrid] = 1;
        StoreMapCategories(1, c);
    });
    // Reads through a new client in a task of its own, after the storing task has ended.
    EXPECT_EQ(Stored(28, 0), tBytes{1});
    EXPECT_EQ(Stored(31, 1), (tBytes{1, 1, 1, 1, 1, 0, 1, 1, 0}));
}

}  // namespace
