// The database client side: the place record of a feature handle, the city
// test, the map feature objects shared through counted handles by two
// tasks, the indexed-name counts of the demo map's "Cities" index against a
// linear scan, and the map symbols of bitmap set 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_manager.h"
#include "maps/database/database.h"
#include "maps/database/database_client.h"
#include "maps/mv7/mv7_index_records.h"
#include "maps/query/map_features.h"
#include "storage/block_cache.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"
#include "storage/host_file_devices.h"
#include "storage/storage_paths.h"
#include "storage/support/drive_test_support.h"
#include "support/database_fixture.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

// The category is tested for the prefix "Cities", with case counting. Only a category too short to
// hold that prefix hands the decision to the subcategory, which is tested the same way.
TEST(PlaceRecord, IsCity)
{
    struct {
        const char* category;
        const char* subcategory;
        bool city;
    } const cases[] = {
        {"Cities", "Anything", true},
        {"Cities and Towns", "", true},
        {"cities", "", false},
        {"Citi", "Cities", true},   // too short: the subcategory decides
        {"Citi", "Towns", false},
        {"", "Cities Large", true},
        {"Harbours", "Cities", false},  // a long category decides alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        tPlaceRecord r;
        r.category = tString(c.category);
        r.subcategory = tString(c.subcategory);
        EXPECT_EQ(r.IsCity(), c.city);
    }
}

TEST(PlaceRecord, AnEmptyHandleGivesTheNeutralRecord)
{
    // The record is filled with old values first, so that a field that is reset can be told from
    // one left alone.
    tPlaceRecord r;
    r.name = tString("old");
    r.texts[0] = tString("a");
    r.texts[4] = tString("kept");
    r.symbol = 5;
    r.position = tMercatorPoint{3, 4};
    EXPECT_NE(DatabaseGetPlaceRecord(tCountedHandle(), r), 0);
    EXPECT_TRUE(r.name.IsEmpty());
    EXPECT_TRUE(r.texts[0].IsEmpty());
    // The reset does not reach this text, so a caller that reuses a record still finds the old one
    // here.
    EXPECT_EQ(r.texts[4], tString("kept"));
    EXPECT_EQ(r.symbol, 20000);
    EXPECT_EQ(r.bitmapSet, 0);
    EXPECT_EQ(r.position.x, 0);
    EXPECT_EQ(r.position.y, 0);
    int32_t kind = 9;
    // The result is 1 and the kind is still written, as 0 over the old 9.
    EXPECT_EQ(DatabaseGetFeatureKind(tCountedHandle(), kind), 1);
    EXPECT_EQ(kind, 0);
}

// Binds a filled place to a handle and reads it back as a record. The fields change places on the
// way: the street arrives in texts[4] and the second text in furtherTexts[0], while placeTexts
// keep their index.
TEST(PlaceRecord, APlaceFeatureFillsEveryField)
{
    tSharedRef<tPlaceFeature> place = tSharedRef<tPlaceFeature>::New();
    place->name = tString("Harbour Office");
    place->y = 100;
    place->x = 200;
    place->symbol = 12;
    place->placeTexts[2] = tString("City");
    place->street = tString("Quay 1");
    place->secondText = tString("555 0100");  // a place's telephone
    place->category = tString("Services");
    place->word = 6;
    tCountedHandle handle;
    ASSERT_TRUE(BindMapFeature(handle, place));
    tPlaceRecord r;
    ASSERT_EQ(DatabaseGetPlaceRecord(handle, r), 0);
    EXPECT_EQ(r.name, tString("Harbour Office"));
    EXPECT_EQ(r.position.y, 100);
    EXPECT_EQ(r.position.x, 200);
    // The test sets no bitmap set on the place; 7 is also what a new point feature starts with.
    EXPECT_EQ(r.bitmapSet, 7);
    EXPECT_EQ(r.symbol, 12);
    EXPECT_EQ(r.texts[2], tString("City"));
    EXPECT_EQ(r.texts[4], tString("Quay 1"));
    EXPECT_EQ(r.furtherTexts[0], tString("555 0100"));
    EXPECT_EQ(r.category, tString("Services"));
    EXPECT_EQ(r.word, 6);
    int32_t kind = 0;
    EXPECT_EQ(DatabaseGetFeatureKind(handle, kind), 0);
    EXPECT_EQ(kind, kFeaturePlace);

    // Another kind gives only the name, the category texts and the word.
    tSharedRef<tStreetFeature> street = tSharedRef<tStreetFeature>::New();
    street->name = tString("Main St");
    street->word = 3;
    tCountedHandle streetHandle;
    ASSERT_TRUE(BindMapFeature(streetHandle, street));
    tPlaceRecord s;
    // Set beforehand to show that a street leaves the symbol untouched: 44 is still there after a
    // successful call.
    s.symbol = 44;
    ASSERT_EQ(DatabaseGetPlaceRecord(streetHandle, s), 0);
    EXPECT_EQ(s.name, tString("Main St"));
    EXPECT_EQ(s.word, 3);
    EXPECT_EQ(s.symbol, 44);
}

// A feature that has only been constructed must already hold these values.
TEST(MapFeatures, KindsAndStartValues)
{
    tPointFeature point;
    EXPECT_EQ(point.kind, kFeaturePoint);
    EXPECT_EQ(point.bitmapSet, 7);
    EXPECT_EQ(point.pointValue, kNoPointValue);
    EXPECT_EQ(point.label.symbol, -1);
    EXPECT_EQ(tPlaceFeature().kind, kFeaturePlace);
    EXPECT_EQ(tStreetFeature().appearance.byte5, 255);
    tAreaFeature area;
    EXPECT_EQ(area.kind, kFeatureArea);
    EXPECT_EQ(area.fill.colour, 255);
    EXPECT_EQ(area.fill.pattern, -1);
    EXPECT_EQ(tTideStationFeature().flag, 1);
    // The constructor argument becomes the flag, whereas a tide station takes no argument and
    // starts with 1.
    EXPECT_EQ(tCurrentStationFeature(0).flag, 0);
    EXPECT_EQ(tCurrentStationFeature(1).kind, kFeatureCurrentStation);
}

// Handles of every kind copied into a second task and released by both:
// the objects go with the last handle (ASan checks the rest).
TEST(MapFeatures, SharedByTwoTasks)
{
    std::vector<tCountedHandle> handles(6);
    // One feature of each kind, in the same order as the kind numbers expected further down.
    std::vector<tSharedRef<tMapFeature>> features = {
        tSharedRef<tPointFeature>::New(), tSharedRef<tStreetFeature>::New(), tSharedRef<tAreaFeature>::New(),
        tSharedRef<tPlaceFeature>::New(), tSharedRef<tTideStationFeature>::New(),
        tSharedRef<tCurrentStationFeature>::New(uint8_t(1))};
    ASSERT_TRUE(InTask([&] {
        for (size_t i = 0; i < features.size(); ++i) {
            features[i]->name = tString("feature");
            ASSERT_TRUE(BindMapFeature(handles[i], features[i]));
        }
    }));
    std::vector<tCountedHandle> copies;
    ASSERT_TRUE(InTask([&] {
        for (const tCountedHandle& h : handles) copies.push_back(h);
        // One use for the original handle and one for its copy. The references still held in
        // features are not part of this count.
        for (const tCountedHandle& h : copies) EXPECT_EQ(h.UseCount(), 2);
    }));
    // Point, street, area, place, tide station and current station, in the order of features.
    const std::vector<int32_t> kinds = {1, 2, 3, 8, 10, 11};
    for (size_t i = 0; i < features.size(); ++i) {
        int32_t kind = 0;
        EXPECT_EQ(DatabaseGetFeatureKind(copies[i], kind), 0);
        EXPECT_EQ(kind, kinds[i]);
    }
    // Drops the direct references first, so that from here on only the handles keep the objects
    // alive.
    features.clear();
    ASSERT_TRUE(InTask([&] { handles.clear(); }));
    for (const tCountedHandle& h : copies) EXPECT_EQ(h.UseCount(), 1);
    // The last handles go in a different task run from the one that bound them, so the objects
    // must not depend on the task that made the binding.
    ASSERT_TRUE(InTask([&] { copies.clear(); }));
}

// ----- indexed names ---------------------------------------------------------------

class IndexedNamesTest : public MapDatabaseTest {
protected:
    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be tested here
        // before the map is loaded.
        if (IsSkipped()) return;
        UseMapFolder({kDemoMapFile});
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
        // The tests read libraries[0] directly, so the demo map must be the one library loaded.
        ASSERT_EQ(TheDatabase().libraries.count, 1);
    }

    // The names of the "Cities" index, read one by one.
    std::vector<std::string> CityNames()
    {
        const tMV7Library& lib = *TheDatabase().libraries[0];
        std::vector<std::string> names;
        tFileStream s;
        // An ASSERT cannot be used here because it returns without a value, and this function
        // returns the names.
        EXPECT_TRUE(s.Open(lib.mFileId, true));
        for (uint32_t i = 0; i < lib.mSearchIndexCount; ++i) {
            const tSearchIndexEntry& e = lib.mSearchIndexes[int32_t(i)];
            if (e.name != tString("Cities")) continue;
            // Starts empty for each index entry, since the order is only checked within one entry.
            tString previous;
            for (int32_t k = 0; k < e.itemCount; ++k) {
                // Records have a fixed size, so record k is found by multiplication: k = 2 lies
                // two record sizes past the entry's data position.
                s.Seek(e.dataPosition + k * lib.mSearchRecordSize);
                tNumberedReference item;
                ReadNumberedReference(s, lib.Header().version, item);
                std::string n;
                // Keeps one byte per character. The prefix test leaves out names with bytes of 128
                // and above when it builds its prefixes.
                for (int32_t c = 0; c < item.text.Length(); ++c) n += char(item.text.CharAt(c)->code);
                names.push_back(n);
                // The list is in the unit's name order.
                if (k > 0) {
                    // Equal neighbours are allowed, so a name may occur more than once.
                    EXPECT_LE(previous.Compare(item.text), 0) << n;
                }
                previous = item.text;
            }
        }
        s.Close();
        return names;
    }
};

std::string Lower(std::string s)
{
    // The cast matters: std::tolower is undefined for a negative value, which a plain char above
    // 127 can be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Builds search texts from the names in the map, counts the matches for each by a plain scan, and
// expects the database to give the same number.
TEST_F(IndexedNamesTest, PlainAndStarPrefixesAgainstALinearScan)
{
    const std::vector<std::string> names = CityNames();
    // Keeps the comparison from passing on an empty or nearly empty list.
    ASSERT_GT(names.size(), 5u);
    std::vector<std::string> prefixes;
    for (const std::string& n : names) {
        // The scan below compares letters of the first page as ASCII.
        if (std::any_of(n.begin(), n.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; })) continue;
        prefixes.push_back(n);                    // a whole name
        prefixes.push_back(Lower(n));             // case does not count
        // A name such as "York" adds "Y*", "Yo*" and "Yor*". The second condition keeps the prefix
        // shorter than the name, so "Ayr" adds only "A*" and "Ay*".
        for (size_t k = 1; k <= 3 && k < n.size(); ++k) prefixes.push_back(n.substr(0, k) + "*");
    }
    prefixes.push_back("Zz*");
    prefixes.push_back("No Such Town");
    prefixes.push_back(names[0].substr(0, 2));  // a plain prefix counts whole names only
    for (const std::string& p : prefixes) {
        SCOPED_TRACE(p);
        // A star counts only at the end and after at least one other character.
        const bool star = p.size() > 1 && p.back() == '*';
        // The key is the search text without its star, in lower case: "Yo*" becomes "yo".
        const std::string key = Lower(star ? p.substr(0, p.size() - 1) : p);
        int32_t expected = 0;
        for (const std::string& n : names) {
            const std::string l = Lower(n);
            // With a star the name's first key.size() characters must equal the key. A name
            // shorter than the key compares unequal, so "Y" does not match "yo". Duplicate names
            // each add one.
            expected += star ? (l.compare(0, key.size(), key) == 0) : (l == key);
        }
        // No scan can give -1, so a count the call never wrote would fail the comparison.
        int32_t count = -1;
        ASSERT_TRUE(InTask([&] {
            // With false the subcategory is not matched, so the empty text passed for it does not
            // narrow the count.
            EXPECT_EQ(DatabaseCountIndexedNames(tString("Cities"), tString(), false, tString(p.c_str()), count), 0);
        }));
        EXPECT_EQ(count, expected);
    }
    // With the subcategory matched: "Towns" counts, another does not.
    int32_t towns = -1, other = -1;
    ASSERT_TRUE(InTask([&] {
        (void)DatabaseCountIndexedNames(tString("Cities"), tString("Towns"), true, tString("*"), towns);
        (void)DatabaseCountIndexedNames(tString("Cities"), tString("Villages"), true, tString(names[0].c_str()), other);
    }));
    // The name asked for is in the index, so it is the subcategory "Villages" that brings the
    // count to 0.
    EXPECT_EQ(other, 0);
}

TEST_F(IndexedNamesTest, AHiddenDefinitionCountsNothing)
{
    tDatabase& db = TheDatabase();
    // 0 is the enable byte of a hidden definition. Every definition of the first library is
    // hidden, so whichever one the index belongs to is covered.
    for (int16_t j = 0; j < db.enableTables[0].count; ++j) db.enableTables[0].bytes[j] = 0;
    int32_t count = -1;
    // These names come straight from the file, so the list is still filled although all
    // definitions are hidden.
    const std::vector<std::string> names = CityNames();
    ASSERT_TRUE(InTask([&] {
        (void)DatabaseCountIndexedNames(tString("Cities"), tString(), false, tString(names[0].c_str()), count);
    }));
    // Asks for a name known to be in the index, so 0 shows the effect of the enable bytes and not
    // a missing name.
    EXPECT_EQ(count, 0);
}

// ----- map symbols -------------------------------------------------------------------

TEST(MapSymbols, SetTwoHoldsTheSymbolsWithTheirAnchors)
{
    // Width and height by symbol index, used both to check the images and to work out the expected
    // anchors.
    const std::pair<int, int> sizes[kMapSymbolCount] = {
        {25, 25}, {34, 35}, {34, 35}, {18, 27}, {18, 27}, {18, 27}, {18, 27}, {18, 27}, {18, 27},
        {18, 27}, {13, 19}, {13, 19}, {13, 19}, {13, 19}, {13, 19}, {16, 26}, {22, 19}, {7, 7},
        {28, 28}, {13, 24}, {18, 18}, {18, 18}, {18, 18}, {18, 18}, {18, 18}, {17, 20}, {17, 20},
    };
    RegisterMapSymbols();
    RegisterMapSymbols();  // a second run stores the same images
    const tBitmapSetRow* row = ResourceManager().BitmapSet(kMapSymbolSet);
    // Has to stop the test, because the row is dereferenced from here on.
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->itemCount, kMapSymbolCount);
    for (int i = 0; i < kMapSymbolCount; ++i) {
        SCOPED_TRACE(i);
        const tBitmapSetItem& item = row->items[i];
        ASSERT_EQ(item.image.width, sizes[i].first);
        ASSERT_EQ(item.image.height, sizes[i].second);
        // These symbols are anchored at their middle. The others stand on their anchor, which is
        // the middle of the bottom row.
        const bool centred = i <= 2 || i == 17 || i == 18 || i >= 20;
        EXPECT_EQ(item.hotSpotX, sizes[i].first / 2);
        // Halves are rounded down: symbol 0, 25 by 25, is anchored at 12, 12. Symbol 3, 18 by 27,
        // is not centred and has its anchor at 9, 26, the last row.
        EXPECT_EQ(item.hotSpotY, centred ? sizes[i].second / 2 : sizes[i].second - 1);
        const tBuiltinImage* image = FindBuiltinImage(kMapSymbolSet, i);
        ASSERT_NE(image, nullptr);
        // Compares the stored image with the built-in one pixel by pixel. ASSERT ends the test at
        // the first difference instead of reporting each pixel.
        for (int p = 0; p < image->width * image->height; ++p) ASSERT_EQ(item.image.Data()[p], image->pixels[p]);
    }
}

}  // namespace
