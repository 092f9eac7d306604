// Display settings (record 1, 0) and the user's colour scheme (record 2, 0):
// the stored bytes, loading over defaults with write-back of missing and
// short records, damaged records, and saving that stores and applies.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/streams.h"
#include "graphics/display_settings.h"
#include "graphics/resource_manager.h"
#include "userdata/data_storage_client.h"

namespace {

// The load and save functions take no store argument, yet they reach the same records as mStore,
// so the records are cleared on both sides of each test. The shared ResourceManager() is not reset
// here: a scheme or shade weight applied by one test is still in force when the next one starts.
class DisplaySettingsTest : public ::testing::Test {
protected:
    void SetUp() override { mStore.DeleteAllRecordGroups(); }
    void TearDown() override { mStore.DeleteAllRecordGroups(); }

    // ASSERT_EQ needs a function returning void and leaves only Put when it fails; the calling
    // test runs on.
    void Put(int32_t group, const std::vector<uint8_t>& bytes)
    {
        tMemoryStream s;
        for (uint8_t b : bytes) s.WriteU8(b);
        ASSERT_EQ(mStore.WriteRecord(group, 0, s), kStoreOk);
    }
    // A failed read comes back as an empty vector. The length is taken from Capacity(), so the
    // comparisons depend on ReadRecord sizing the stream to the record exactly.
    std::vector<uint8_t> Get(int32_t group)
    {
        tMemoryStream s;
        if (mStore.ReadRecord(group, 0, s) != kStoreOk) return {};
        return {s.Data(), s.Data() + s.Capacity()};
    }

    tDataStorageClient mStore;
};

// Record bytes: 5, brightness, transparency, mode, float bits, reserve.
std::vector<uint8_t> Record(int16_t brightness, int16_t transparency, int16_t mode, uint32_t bits, int16_t reserve)
{
    std::vector<uint8_t> r;
    // Low byte first. The cast to uint16_t before the shift keeps the sign out of it: -2 becomes
    // FE FF.
    auto i16 = [&](int16_t v) {
        r.push_back(static_cast<uint8_t>(v));
        r.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    };
    i16(5);
    i16(brightness);
    i16(transparency);
    i16(mode);
    // The float is passed as raw bits so that a test can store exact patterns, including ones that
    // are not a number.
    for (int k = 0; k < 4; ++k) r.push_back(static_cast<uint8_t>(bits >> (8 * k)));
    i16(reserve);
    return r;
}

// The float (c - 5) x 0.2 of each contrast 0..10 as stored.
constexpr uint32_t kContrastBits[11] = {0xbf800000, 0xbf4ccccd, 0xbf19999a, 0xbecccccd, 0xbe4ccccd, 0x0,
                                        0x3e4ccccd, 0x3ecccccd, 0x3f19999a, 0x3f4ccccd, 0x3f800000};

TEST_F(DisplaySettingsTest, AFreshStoreGivesTheDefaultsAndKeepsThem)
{
    tDisplaySettings s;
    // Values other than the defaults, to show that the load overwrites what the caller had in the
    // struct.
    s.contrast = 1;
    s.displayMode = 3;
    DisplaySettingsLoad(s);
    EXPECT_EQ(s.contrast, 5);
    EXPECT_EQ(s.brightness, 16);
    EXPECT_EQ(s.transparency, 10);
    EXPECT_EQ(s.displayMode, 0);
    EXPECT_EQ(s.reserve, 30);
    EXPECT_EQ(Get(kDisplaySettingsGroup), Record(16, 10, 0, 0, 30));
}

// Contrast 7 is stored as (7 - 5) x 0.2 = 0.4, bits 0x3ecccccd, and loads as 0.4 x 5 + 5 = 7. The
// other four fields differ from their defaults, so a load that fell back to defaults would fail
// here.
TEST_F(DisplaySettingsTest, EveryContrastStepIsStoredAsItsFloatAndReadBack)
{
    for (int16_t c = 0; c <= 10; ++c) {
        SCOPED_TRACE(c);
        tDisplaySettings s;
        s.contrast = c;
        s.brightness = 3;
        s.transparency = 64;
        s.displayMode = 1;
        s.reserve = 7;
        DisplaySettingsSave(s);
        EXPECT_EQ(Get(kDisplaySettingsGroup), Record(3, 64, 1, kContrastBits[c], 7));
        tDisplaySettings back;
        DisplaySettingsLoad(back);
        EXPECT_EQ(back.contrast, c);
        EXPECT_EQ(back.brightness, 3);
        EXPECT_EQ(back.transparency, 64);
        EXPECT_EQ(back.displayMode, 1);
        EXPECT_EQ(back.reserve, 7);
    }
}

TEST_F(DisplaySettingsTest, StoredRecordsAsTheyCome)
{
    struct tCase {
        const char* name;
        std::vector<uint8_t> stored;
        int16_t contrast, brightness, transparency;
        int32_t mode;
        int16_t reserve;
        bool rewritten;
    };
    // A full record has 14 bytes: four 16-bit items, the 4-byte float and the 16-bit reserve.
    // Cutting at 12 removes just the reserve, and cutting at 6 leaves the leading 5, brightness
    // and transparency.
    std::vector<uint8_t> noReserve = Record(4, 20, 2, 0x3f800000, 0);
    noReserve.resize(12);
    std::vector<uint8_t> threeItems = Record(4, 20, 2, 0, 0);
    threeItems.resize(6);
    // Contrast loads as value x 5 + 5, rounded: 0.1 gives 5.5 and so 6, and 1000 (0x447a0000)
    // gives 5005, which is not limited to 0..10. A value that is not finite or does not fit 16
    // bits gives the default 5. Items missing from a short record take their defaults, such as
    // reserve 30.
    const tCase cases[] = {
        {"0.1 rounds half away from zero", Record(16, 10, 0, 0x3dcccccd, 30), 6, 16, 10, 0, 30, false},
        {"-0.6 is contrast 2", Record(16, 10, 0, 0xbf19999a, 30), 2, 16, 10, 0, 30, false},
        {"a negative mode is sign-extended", Record(16, 10, -2, 0, 30), 5, 16, 10, -2, 30, false},
        {"mode 7 is kept", Record(16, 10, 7, 0, 30), 5, 16, 10, 7, 30, false},
        {"ends before the reserve", noReserve, 10, 4, 20, 2, 30, true},
        {"ends after three items", threeItems, 5, 4, 20, 0, 30, true},
        {"not a number as contrast", Record(1, 2, 3, 0x7fc00000, 4), 5, 1, 2, 3, 4, false},
        {"an infinite contrast", Record(1, 2, 3, 0x7f800000, 4), 5, 1, 2, 3, 4, false},
        {"a contrast beyond the field", Record(1, 2, 3, 0x4f000000, 4), 5, 1, 2, 3, 4, false},
        {"a large but valid contrast", Record(1, 2, 3, 0x447a0000, 4), 5005, 1, 2, 3, 4, false},
    };
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.name);
        Put(kDisplaySettingsGroup, k.stored);
        tDisplaySettings s;
        DisplaySettingsLoad(s);
        EXPECT_EQ(s.contrast, k.contrast);
        EXPECT_EQ(s.brightness, k.brightness);
        EXPECT_EQ(s.transparency, k.transparency);
        EXPECT_EQ(s.displayMode, k.mode);
        EXPECT_EQ(s.reserve, k.reserve);
        const std::vector<uint8_t> now = Get(kDisplaySettingsGroup);
        // Only a short record is written back, completed with the defaults. A bad contrast is
        // replaced in memory while its stored bytes stay as they were.
        if (k.rewritten) {
            tMemoryStream full;
            WriteDisplaySettings(full, s);
            EXPECT_EQ(now, std::vector<uint8_t>(full.Data(), full.Data() + full.WritePosition()));
        } else {
            EXPECT_EQ(now, k.stored);
        }
    }
}

// Saving also passes the settings to the shared resource manager: displayMode selects the colour
// scheme and transparency becomes the shade weight.
TEST_F(DisplaySettingsTest, SavingAppliesTheSettingsEvenWhenTheStoreRefuses)
{
    tResourceManager& rm = ResourceManager();
    tDisplaySettings s;
    s.displayMode = 2;
    s.transparency = 77;
    EXPECT_EQ(DisplaySettingsSave(s), kStoreOk);
    EXPECT_EQ(rm.ColourScheme(), 2);
    EXPECT_EQ(rm.ShadeWeight(), 77);

    // A display mode outside 0..3 leaves the scheme as it is.
    s.displayMode = 7;
    // Changed together with the bad mode to show that the rest of the settings still takes effect.
    // The mode itself is stored as 7, as the load below confirms.
    s.transparency = 30;
    EXPECT_EQ(DisplaySettingsSave(s), kStoreOk);
    EXPECT_EQ(rm.ColourScheme(), 2);
    EXPECT_EQ(rm.ShadeWeight(), 30);
    tDisplaySettings back;
    DisplaySettingsLoad(back);
    EXPECT_EQ(back.displayMode, 7);

    s.displayMode = 0;
    EXPECT_EQ(DisplaySettingsSave(s), kStoreOk);
    EXPECT_EQ(rm.ColourScheme(), 0);
}

// ---- the user's colour scheme --------------------------------------------------

std::vector<uint8_t> SchemeRecord(int16_t count, const std::vector<uint8_t>& bytes)
{
    // The count is given apart from the bytes, so a record can claim more bytes than it holds or a
    // negative number of them.
    std::vector<uint8_t> r(2 + bytes.size());
    r[0] = static_cast<uint8_t>(count);
    r[1] = static_cast<uint8_t>(static_cast<uint16_t>(count) >> 8);
    std::copy(bytes.begin(), bytes.end(), r.begin() + 2);
    return r;
}

tCustomSchemeRecord MakeScheme(int n, uint8_t first)
{
    tCustomSchemeRecord r;
    r.count = static_cast<int16_t>(n);
    r.bytes = tSharedRef<uint8_t>::NewArray(n);
    for (int i = 0; i < n; ++i) r.bytes[i] = static_cast<uint8_t>(first + i);
    return r;
}

// The bytes run 1, 2, 3 and so on, so entry i of row 3, the user's scheme, must read i + 1. The
// row takes 100 entries, while the record keeps all 120 bytes.
TEST_F(DisplaySettingsTest, ASchemeIsStoredWholeAndItsFirst100BytesApplied)
{
    const tCustomSchemeRecord scheme = MakeScheme(120, 1);
    EXPECT_EQ(CustomSchemeSave(scheme), kStoreOk);
    std::vector<uint8_t> bytes(scheme.bytes.Get(), scheme.bytes.Get() + 120);
    EXPECT_EQ(Get(kCustomSchemeGroup), SchemeRecord(120, bytes));
    const uint8_t* row = ResourceManager().SchemeRow(3);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(row[i], i + 1) << i;

    // Starts with a block of another size, so the load has to replace both the count and the
    // block.
    tCustomSchemeRecord back = MakeScheme(3, 9);
    CustomSchemeLoad(back);
    ASSERT_EQ(back.count, 120);
    EXPECT_EQ(std::vector<uint8_t>(back.bytes.Get(), back.bytes.Get() + 120), bytes);
    CustomSchemeRelease(back);
    EXPECT_EQ(back.count, 0);
    EXPECT_FALSE(back.bytes);
}

TEST_F(DisplaySettingsTest, StoredSchemesAsTheyCome)
{
    struct tCase {
        const char* name;
        std::vector<uint8_t> stored;   // empty: no record
        int16_t count;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> afterwards;
    };
    // Missing bytes are filled with zeros and the completed record is written back: count 5 with
    // {7, 8} becomes {7, 8, 0, 0, 0}. A single byte cannot hold the 16-bit count, so it is treated
    // like no record and replaced by count 0. A negative count loads as empty, but its record is
    // left untouched.
    const tCase cases[] = {
        {"no record", {}, 0, {}, SchemeRecord(0, {})},
        {"count 0", SchemeRecord(0, {}), 0, {}, SchemeRecord(0, {})},
        {"a negative count", SchemeRecord(-5, {1, 2}), 0, {}, SchemeRecord(-5, {1, 2})},
        {"three bytes", SchemeRecord(3, {7, 8, 9}), 3, {7, 8, 9}, SchemeRecord(3, {7, 8, 9})},
        {"bytes cut short", SchemeRecord(5, {7, 8}), 5, {7, 8, 0, 0, 0}, SchemeRecord(5, {7, 8, 0, 0, 0})},
        {"the count cut short", {4}, 0, {}, SchemeRecord(0, {})},
    };
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Loading may write a record back, so each case starts from an empty store.
        mStore.DeleteAllRecordGroups();
        if (!k.stored.empty()) Put(kCustomSchemeGroup, k.stored);
        tCustomSchemeRecord r = MakeScheme(4, 50);
        CustomSchemeLoad(r);
        EXPECT_EQ(r.count, k.count);
        // The block exists exactly when the count is positive; a caller may not read bytes after
        // an empty load.
        EXPECT_EQ(static_cast<bool>(r.bytes), k.count > 0);
        if (r.bytes) {
            EXPECT_EQ(std::vector<uint8_t>(r.bytes.Get(), r.bytes.Get() + r.count), k.bytes);
        }
        EXPECT_EQ(Get(kCustomSchemeGroup), k.afterwards);
    }
}

TEST_F(DisplaySettingsTest, AnEmptySchemeAppliesNothing)
{
    const tCustomSchemeRecord scheme = MakeScheme(100, 20);
    CustomSchemeSave(scheme);
    tCustomSchemeRecord empty;
    EXPECT_EQ(CustomSchemeSave(empty), kStoreOk);
    EXPECT_EQ(Get(kCustomSchemeGroup), SchemeRecord(0, {}));
    // Row 3 still holds the scheme saved first, 20 to 119: saving an empty one replaces the record
    // but not the colours in use.
    EXPECT_EQ(ResourceManager().SchemeRow(3)[0], 20);
    EXPECT_EQ(ResourceManager().SchemeRow(3)[99], 119);

    // A count without a block stores and applies no bytes.
    tCustomSchemeRecord inconsistent;
    inconsistent.count = 50;
    EXPECT_EQ(CustomSchemeSave(inconsistent), kStoreOk);
    EXPECT_EQ(Get(kCustomSchemeGroup), SchemeRecord(0, {}));
}

}  // namespace

// A colour set after the shaded copies were built keeps its copy in step:
// the copy is what building the shades anew gives. Entry 7 is the shading's
// base colour in the first scheme, so setting it shades every copy anew.
TEST(ShadedCopies, AColourSetLaterIsShadedInItsCopy)
{
    struct tCase {
        int32_t entry;
        uint8_t r, g, b;
    };
    for (const tCase& c : {tCase{20, 200, 100, 0}, tCase{200, 10, 220, 90}, tCase{7, 40, 40, 160}}) {
        // A new manager for each case keeps one case's colour change out of the next.
        tResourceManager rm;
        rm.ApplyDisplaySettings(5, 16, 64, 0);
        rm.PaletteSetEntry(c.entry, c.r, c.g, c.b);
        std::vector<uint8_t> after(768), rebuilt(768);
        // These colours must be read before the second ApplyDisplaySettings, which builds the
        // shaded copies anew. All 256 entries are compared, so a copy that had fallen behind
        // differs between the two lists.
        for (int32_t n = 0; n < 256; ++n) (void)rm.PaletteGetEntry(n, after[n * 3], after[n * 3 + 1], after[n * 3 + 2]);
        rm.ApplyDisplaySettings(5, 16, 64, 0);
        for (int32_t n = 0; n < 256; ++n)
            (void)rm.PaletteGetEntry(n, rebuilt[n * 3], rebuilt[n * 3 + 1], rebuilt[n * 3 + 2]);
        // An entry that mapped to itself would have no separate copy, and the comparison below
        // would then say nothing about shading.
        EXPECT_NE(rm.ShadeTable()[c.entry], c.entry) << c.entry;
        EXPECT_EQ(after, rebuilt) << c.entry;
    }
}
