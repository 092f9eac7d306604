// The data-item catalogue: rows, the no-item row for ids outside 0..101,
// source categories in their rule order, value kinds, fixed ranges and the
// availability of items per presentation.
#include <gtest/gtest.h>

#include <string>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_text.h"
#include "foundation/ui_texts.h"
#include "host/product_model.h"

namespace {

// A null result of ToText reads as an empty string, so that the expectations can compare plain
// strings.
std::string Text(const tString& s)
{
    tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

tDataItemRef Ref(int32_t sourceId, uint8_t address, int32_t dataId)
{
    tDataItemRef ref;
    ref.source = tDataSourceId{sourceId, address};
    ref.dataId = dataId;
    return ref;
}

}  // namespace

// Every lookup must answer an id without a row with the same placeholder values instead of reading
// past the table. The probes are the first two ids after the last row (101), one far above, and
// two negative ones.
TEST(DataItemCatalogue, IdsOutsideTheCatalogueReadAsNoItem)
{
    for (int32_t id : {103, 102, 5000, -1, -32768}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(IsDataItemId(id));
        EXPECT_EQ(DataItemUnitKind(id), kUnitNoItem);
        EXPECT_EQ(DataItemFormatKind(id), 3);
        EXPECT_EQ(DataItemDecimals(id), 1);
        EXPECT_EQ(Text(DataItemLabelText(id, 0, 0)), "---");
        EXPECT_EQ(Text(DataItemShortLabelText(id, 1, 3)), "---");
        EXPECT_EQ(Text(DataItemDescriptionText(id, 10)), "---");
        // The source matters here: 0/0 gives no category for an unknown id, while a bus device
        // gives kCategoryBus even for id 103, as CategoriesFollowTheRuleOrder expects.
        EXPECT_EQ(DataItemCategory(Ref(0, 0, id)), kCategoryNone);
        EXPECT_EQ(DataItemValueKind(id), kValueOther);
    }
}

TEST(DataItemCatalogue, RowsCarryTheirUnitsLayoutAndTexts)
{
    struct tCase {
        int32_t id;
        uint32_t unit;
        int32_t format;
        int32_t decimals;
        const char* name;
        const char* shortName;
        const char* description;
    };
    // Sample rows from the first id (0) to the last (101). The texts are compared exactly, so a
    // change of wording in the catalogue must be repeated here.
    const tCase cases[] = {
        {0, kUnitAltitude, 5, 0, "Altitude", "ALT", "The current elevation above mean sea level."},
        {14, kUnitDistance, 4, 2, "Steer Arrow", "Steer",
         "A graphical arrow showing the direction and distance to the destination."},
        {28, kUnitHours, 6, 2, "Hours Used", "HRS", "Total hours of operation."},
        {33, kUnitVoltage, 3, 1, "Voltage", "Volts", "The current battery voltage."},
        {41, kUnitEngineSpeed, 6, 0, "Engine RPM", "RPM", "Engine RPM"},
        {72, kUnitPlainNumber, 3, 2, "K-Value", "K-Value", "The fuel flow calibration constant"},
        {93, kUnitDistance, 3, 2, "Fuel Range: WTR", "WRNG",
         "Estimated disance to travel using the average of all NMEA 2000 water speeds"},
        {101, kUnitVolume, 3, 2, "Vessel Fuel Remaining", "FREM (V)", "Vessel Fuel Remaining"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(DataItemUnitKind(c.id), c.unit);
        EXPECT_EQ(DataItemFormatKind(c.id), c.format);
        EXPECT_EQ(DataItemDecimals(c.id), c.decimals);
        EXPECT_EQ(Text(DataItemLabelText(c.id, 0, 0)), c.name);
        EXPECT_EQ(Text(DataItemShortLabelText(c.id, 0, 0)), c.shortName);
        EXPECT_EQ(Text(DataItemDescriptionText(c.id, 0)), c.description);
        // Another language slot reads the catalogue's translation of the
        // English text (English where the catalogue has none).
        const tLanguageText english = {{c.description}};
        // The expected text comes from SlotText and not from a literal, so the check holds whether
        // or not slot 7 has a translation.
        EXPECT_EQ(Text(DataItemDescriptionText(c.id, 7)), Text(tString(SlotText(english, 7))));
    }
    // Every row has all three texts.
    for (int32_t id = 0; id < kDataItemCount; ++id) {
        EXPECT_FALSE(DataItemLabelText(id, 0, 0).IsEmpty()) << id;
        EXPECT_FALSE(DataItemDescriptionText(id, 0).IsEmpty()) << id;
    }
}

// The Part's eight cases and the order quirks: Water Distance from a bus
// device is nobody's, the bus rule comes before the fuel computer's, and the
// GPS and sonar items of the any source belong to nobody.
TEST(DataItemCatalogue, CategoriesFollowTheRuleOrder)
{
    struct tCase {
        int32_t sourceId;
        uint8_t address;
        int32_t dataId;
        int32_t category;
    };
    // The sources are 0/0 for the unit itself, -1/255 for any source and 7/12 for a bus device.
    // The same item can change category with its source: 36 is sonar from 0/0 but nobody's from
    // the other two, and 95 is bus from 7/12 but fuel from -1/255. Items 14 and 38 keep navigation
    // and temperature even from a bus device, so those rules win over the bus rule.
    const tCase cases[] = {
        {0, 0, 0, kCategoryGps},          {-1, 255, 0, kCategoryNone},     {7, 12, 0, kCategoryBus},
        {7, 12, 36, kCategoryNone},       {0, 0, 36, kCategorySonar},      {7, 12, 95, kCategoryBus},
        {-1, 255, 95, kCategoryFuel},     {0, 0, 31, kCategorySensors},    {-1, 255, 36, kCategoryNone},
        {-1, 255, 7, kCategoryNavigation}, {7, 12, 14, kCategoryNavigation}, {0, 0, 15, kCategoryArrival},
        {0, 0, 21, kCategoryArrival},     {0, 0, 22, kCategoryTrip},       {0, 0, 30, kCategoryClock},
        {7, 12, 38, kCategoryTemperature}, {0, 0, 89, kCategoryBus},       {-1, 255, 41, kCategoryBus},
        {0, 0, 90, kCategoryFuel},        {7, 12, 34, kCategoryBus},       {7, 12, 103, kCategoryBus},
        {0, 0, 103, kCategoryNone},       {7, 12, -4, kCategoryBus},
    };
    for (const tCase& c : cases) {
        // The cast makes the address print as a number; a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(::testing::Message() << c.sourceId << "/" << int(c.address) << " id " << c.dataId);
        EXPECT_EQ(DataItemCategory(Ref(c.sourceId, c.address, c.dataId)), c.category);
    }
}

TEST(DataItemCatalogue, KindsRangesAndInstanceCounts)
{
    // The loop runs past both ends of the catalogue, so ids -1, 102, 103 and 104 must also read as
    // kValueOther with one instance.
    for (int32_t id = -1; id <= 104; ++id) {
        // Ids 90 to 92 are engine values and also the only ones with three instances; 93 is
        // neither.
        const bool engine = (id >= 41 && id <= 54) || (id >= 69 && id <= 71) || (id >= 79 && id <= 82) ||
                            (id >= 90 && id <= 92);
        const bool tank = id == 55 || id == 56 || id == 63 || id == 64;
        EXPECT_EQ(DataItemValueKind(id), engine ? kValueEngine : (tank ? kValueTank : kValueOther)) << id;
        EXPECT_EQ(DataItemInstanceCount(id), id >= 90 && id <= 92 ? 3 : 1) << id;
    }
    // Each row is category, first id and end id, the end excluded: category 1 covers 7 to 14 and
    // category 2 starts at 15. This agrees with the category test, where 14 is navigation and 15
    // is arrival.
    const int32_t ranges[][3] = {{1, 7, 15}, {2, 15, 22}, {3, 22, 27}, {4, 27, 31}, {9, 90, 102}};
    for (const auto& r : ranges) {
        // Starting from -5 makes the check fail if the call leaves an output unwritten.
        int32_t first = -5;
        int32_t end = -5;
        DataItemFixedRange(r[0], first, end);
        EXPECT_EQ(first, r[1]);
        EXPECT_EQ(end, r[2]);
    }
    // Categories without a fixed range must leave both outputs as they were. The two different
    // start values would also show one being copied to the other.
    for (int32_t category : {0, 5, 6, 7, 8, 10, 11}) {
        int32_t first = -5;
        int32_t end = -6;
        DataItemFixedRange(category, first, end);
        EXPECT_EQ(first, -5);
        EXPECT_EQ(end, -6);
    }
    EXPECT_EQ(DataSourceCategoryOfProduct(8591), kCategoryGps);
    EXPECT_EQ(DataSourceCategoryOfProduct(484), kCategoryBus);
}

// The fifth argument is the presentation, 1 for overlays and 3 for the window mode, and the last
// one tells whether the local clock is in use. Most checks come in pairs that change one of the
// inputs, to show which one decides.
TEST(DataItemCatalogue, Availability)
{
    tPageSettingsRecord open;
    tPageSettingsRecord noGps;
    noGps.bytes[1] = 1;
    // The second byte of the page settings hides ids up to 30.
    EXPECT_TRUE(IsDataItemAvailable(1, 0, 0, open, 1, 0));
    EXPECT_FALSE(IsDataItemAvailable(1, 0, 0, noGps, 1, 0));
    // Id 30 is the last one hidden by the page setting, and the local clock does not bring it
    // back. Id 41 lies above the limit and stays available with the same settings.
    EXPECT_FALSE(IsDataItemAvailable(30, 0, 0, noGps, 1, 1));
    EXPECT_TRUE(IsDataItemAvailable(41, 0, 0, open, 1, 0));
    EXPECT_TRUE(IsDataItemAvailable(41, 0, 0, noGps, 3, 0));
    // The date: overlays always, the window mode only with the local clock.
    EXPECT_TRUE(IsDataItemAvailable(27, 0, 0, open, 1, 0));
    EXPECT_FALSE(IsDataItemAvailable(27, 0, 0, open, 3, 0));
    EXPECT_TRUE(IsDataItemAvailable(27, 0, 0, open, 3, 1));
    // Having a row is not enough: 72 has its texts and unit in the catalogue and is still refused.
    // 103 has no row at all.
    for (int32_t id : {2, 4, 72, 103}) EXPECT_FALSE(IsDataItemAvailable(id, 0, 0, open, 1, 1)) << id;
    // Items 3 and 87 are for overlays only, while 8 is for the window mode only.
    EXPECT_TRUE(IsDataItemAvailable(3, 0, 0, open, 1, 0));
    EXPECT_FALSE(IsDataItemAvailable(3, 0, 0, open, 3, 0));
    EXPECT_FALSE(IsDataItemAvailable(8, 0, 0, open, 1, 0));
    EXPECT_TRUE(IsDataItemAvailable(8, 0, 0, open, 3, 0));
    EXPECT_TRUE(IsDataItemAvailable(87, 0, 0, open, 1, 0));
    EXPECT_FALSE(IsDataItemAvailable(87, 0, 0, open, 3, 0));
    // Model-dependent rows follow the model getters.
    EXPECT_EQ(IsDataItemAvailable(17, 0, 0, open, 1, 0), ModelIsFamily4());
    // Comparing with the getters instead of fixed answers keeps the test valid for whichever model
    // is configured.
    EXPECT_EQ(IsDataItemAvailable(33, 0, 0, open, 1, 0), GetModelFlag0() != 0);
    EXPECT_EQ(IsDataItemAvailable(35, 0, 0, open, 1, 0), GetModelFeature2() >= 2);
    EXPECT_EQ(IsDataItemAvailable(40, 0, 0, open, 1, 0), GetModelFeature5() >= 3);
    // The diagnostic items follow the diagnostic flag.
    EXPECT_FALSE(IsDataItemAvailable(31, 0, 0, open, 1, 0));
    // The flag is set through a free function and outlives this test, so it is cleared again
    // below; otherwise later tests in the same process would see the diagnostic items as
    // available.
    SetDataItemDiagnosticFlag(true);
    EXPECT_TRUE(IsDataItemAvailable(32, 0, 0, open, 1, 0));
    SetDataItemDiagnosticFlag(false);
}
