// Map categories: the enable byte of a feature definition from the user's
// stored choices and the default-off names, with the store's entries for
// the definition's names marked present.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "maps/database/database.h"
#include "maps/database/map_categories.h"
#include "maps/mv7/mv7_library.h"
#include "storage/support/fat_test_support.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

// Gives each test a fresh store, kept in a file in its own temporary folder and installed in place
// of the earlier one until the test ends. The store is started, used and destroyed inside InTask.
class MapCategoriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<tDataStore>();
        ASSERT_TRUE(InTask([this] { ASSERT_TRUE(store->StartStore(dir.File("cats.dat").c_str())); }));
        // The store installed before is kept so that TearDown can put it back.
        previous = DataStoreInstall(store.get());
    }
    void TearDown() override
    {
        (void)DataStoreInstall(previous);
        // Runs after the earlier store is installed again, so the installed pointer does not refer
        // to a destroyed store.
        ASSERT_TRUE(InTask([this] { store.reset(); }));
    }

    // Declared before the store: members are destroyed in reverse order, so the folder outlives
    // the store whose file lies in it.
    tTempDir dir;
    std::unique_ptr<tDataStore> store;
    tDataStore* previous = nullptr;
};

tFeatureDefinition Definition(const char* name, const char* second, uint8_t extra2 = 0, uint16_t kind = 1)
{
    tFeatureDefinition d;
    d.kind = kind;
    d.name = tString(name);
    d.secondName = tString(second);
    d.extra2 = extra2;
    return d;
}

struct tCategoryCase {
    const char* title;
    const char* category;
    const char* subcategory;
    uint8_t extra2;
    bool builtIn;
    bool demo;
    int32_t featureMode;
    int32_t storedCategory;  // -1: nothing stored
    // 3 when shown, 2 when switched off, 0 when the definition's hide bit is set.
    uint8_t expected;
};

TEST_F(MapCategoriesTest, EnableByteByNameAndStoredChoice)
{
    const tCategoryCase cases[] = {
        {"a new category starts shown", "Roads", "Major", 0, false, false, 0, -1, 3},
        {"stored off", "Roads", "Major", 0, false, false, 0, 0, 2},
        {"Aviation starts off", "Aviation", "", 0, false, false, 2, -1, 2},
        {"Aviation kept on with feature mode 2", "Aviation", "", 0, false, false, 2, 1, 3},
        {"Aviation set back off without feature mode 2", "Aviation", "", 0, false, false, 0, 1, 2},
        {"Topo Boundaries West starts off (prefix)", "Topo Boundaries West", "", 0, false, false, 0, -1, 2},
        {"Hunt is not Hunting", "Hunt", "", 0, false, false, 0, -1, 3},
        {"Chart Borders subcategory starts off", "Marine", "Chart Borders", 0, false, false, 0, -1, 2},
        {"Chart Borders 2 starts shown", "Marine", "Chart Borders 2", 0, false, false, 0, -1, 3},
        {"subcategory default-off bit", "Marine", "Buoys", 0x10, false, false, 0, -1, 2},
        {"hide bit gives 0 even when shown", "Roads", "Major", 0x01, false, false, 0, -1, 0},
        {"built-in Airports off in normal mode", "Airports", "", 0, true, false, 0, 1, 2},
        {"built-in Airports: the stored choice in demo mode", "Airports", "", 0, true, true, 0, 1, 3},
        {"card Airports: the stored choice", "Airports", "", 0, false, false, 0, 1, 3},
        {"built-in POI text inside a name", "Marine POI", "", 0, true, false, 0, -1, 2},
    };
    for (const tCategoryCase& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(InTask([&] {
            // First sight of a name stores a choice for it, so without this a name used by several
            // rows, such as Marine, would not be new in the later ones.
            store->ClearNamedAttributes();
            const tFeatureDefinition d = Definition(c.category, c.subcategory, c.extra2);
            // Only the category's choice is stored ahead. The subcategory is always new here, so
            // its default-off name or bit still decides.
            if (c.storedCategory >= 0) (void)store->SetNamedAttribute(d.name, static_cast<uint8_t>(c.storedCategory));
            EXPECT_EQ(CategoryEnableByte(*store, d, c.builtIn, c.demo, c.featureMode), c.expected);
        }));
    }
}

TEST_F(MapCategoriesTest, ContainersAndNamelessDefinitionsAreShownAndNotStored)
{
    ASSERT_TRUE(InTask([&] {
        EXPECT_EQ(CategoryEnableByte(*store, Definition("Sub-blocks", "", 0, 4), false, false, 0), 3);
        // An empty first name is enough to count as nameless; the second name "x" changes nothing.
        EXPECT_EQ(CategoryEnableByte(*store, Definition("", "x", 0, 1), false, false, 0), 3);
        // Starts at -1 so that the expected 0 must have been written by the call.
        int16_t count = -1;
        (void)store->GetNamedEntryCount(count);
        EXPECT_EQ(count, 0);
    }));
}

TEST_F(MapCategoriesTest, FirstSightIsStoredAndMarkedPresent)
{
    ASSERT_TRUE(InTask([&] {
        tFeatureDefinition d = Definition("Hunting", "Stands");
        d.extra1 = 1;
        // Hunting is one of the default-off names, so first sight gives 2 and stores 0 as its
        // choice.
        EXPECT_EQ(CategoryEnableByte(*store, d, false, false, 0), 2);
        uint8_t shown = 9, present = 0, property = 0, missing = 1;
        (void)store->GetNamedAttributes(d.name, shown, present, property, missing);
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(present, 1);
        EXPECT_EQ(property, 1);
        (void)store->GetNamedSubAttributes(d.name, d.secondName, shown, present, property, missing);
        EXPECT_EQ(missing, 0);
        // Stands is stored as shown although its category is off. The category alone held the
        // result at 2.
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(present, 1);
        // The user switches it on: the next scan keeps the choice.
        (void)store->SetNamedAttribute(d.name, 1);
        // Both stored choices are now 1, which gives 3. The default-off name no longer counts once
        // a choice exists, even in feature mode 0.
        EXPECT_EQ(CategoryEnableByte(*store, d, false, false, 0), 3);
    }));
}

// Category names match by prefix and by case: "Aviation Extra" begins with the listed "Aviation",
// while "Avia" is too short. Subcategory names must match whole, so neither "Chart" nor "Chart
// Borders 2" counts.
TEST(MapCategoryNames, DefaultOffTables)
{
    EXPECT_TRUE(CategoryStartsOff(tString("Aviation")));
    EXPECT_TRUE(CategoryStartsOff(tString("Aviation Extra")));
    EXPECT_FALSE(CategoryStartsOff(tString("aviation")));
    EXPECT_FALSE(CategoryStartsOff(tString("Avia")));
    EXPECT_TRUE(SubcategoryStartsOff(tString("Any"), tString("Chart Borders")));
    EXPECT_FALSE(SubcategoryStartsOff(tString("Any"), tString("Chart Borders 2")));
    EXPECT_FALSE(SubcategoryStartsOff(tString("Any"), tString("Chart")));
}

}  // namespace
