// The map options record of a map window: read from the store, and the
// defaults (with the model's map source) written back when the record is
// missing or too short to read.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/streams.h"
#include "host/product_model.h"
#include "plotter/map_options.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

namespace {

std::vector<uint8_t> StoredRecord(int16_t window)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(InTask([&] {
        tDataStorageClient store;
        tMemoryStream s;
        if (store.ReadRecord(kMapOptionsGroup, window, s) == kStoreOk) bytes.assign(s.Data(), s.Data() + s.Capacity());
    }));
    return bytes;
}

void Store(int16_t window, const std::vector<uint8_t>& bytes)
{
    EXPECT_TRUE(InTask([&] {
        tDataStorageClient store;
        (void)store.DeleteRecordGroup(kMapOptionsGroup);
        if (bytes.empty()) return;
        tMemoryStream s;
        for (uint8_t b : bytes) s.WriteU8(b);
        EXPECT_EQ(store.WriteRecord(kMapOptionsGroup, window, s), kStoreOk);
    }));
}

bool Load(int16_t window, tMapOptions& options)
{
    bool read = false;
    EXPECT_TRUE(InTask([&] { read = LoadMapOptions(window, options); }));
    return read;
}

// detail 1, borders 0, map source 2, colour 1, flag 1, value 0x0304, text
// "ab", last flag 1.
const std::vector<uint8_t> kComplete = {1, 0, 0, 0, 0, 2, 0, 0, 0, 1, 1, 4, 3, 2, 0, 0, 0, 'a', 'b', 1};

TEST(MapOptions, TheDefaultMapSourceFollowsTheModelsSkinFlag)
{
    EXPECT_EQ(DefaultMapOptions().mapSource, GetModelSkinFlag() ? kMapSourceCardMaps : kMapSourceStandard);
    EXPECT_EQ(DefaultMapOptions().detail, 2);
    EXPECT_EQ(DefaultMapOptions().borders, 1);
}

TEST(MapOptions, AMissingOrShortRecordGivesTheDefaultsAndIsWrittenBack)
{
    const int32_t defaultSource = DefaultMapOptions().mapSource;
    struct tCase {
        const char* what;
        std::vector<uint8_t> stored;
    } const cases[] = {
        {"missing", {}},
        {"cut inside the map source", {1, 0, 0, 0, 0, 2, 0}},
        {"cut before the last flag", std::vector<uint8_t>(kComplete.begin(), kComplete.end() - 1)},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        Store(1, c.stored);
        tMapOptions options;
        options.mapSource = 99;
        EXPECT_FALSE(Load(1, options));
        EXPECT_EQ(options.mapSource, defaultSource);
        EXPECT_EQ(options.detail, 2);

        // The defaults are in the store now, and read back as a record.
        const std::vector<uint8_t> written = StoredRecord(1);
        ASSERT_GE(written.size(), 9u);
        EXPECT_EQ(written[5], uint8_t(defaultSource));
        tMapOptions again;
        EXPECT_TRUE(Load(1, again));
        EXPECT_EQ(again.mapSource, defaultSource);
        EXPECT_EQ(StoredRecord(1), written);
        // Another window's record is not touched.
        EXPECT_TRUE(StoredRecord(0).empty());
    }
}

TEST(MapOptions, AStoredRecordIsReadAsItStands)
{
    Store(0, kComplete);
    tMapOptions options;
    EXPECT_TRUE(Load(0, options));
    EXPECT_EQ(options.detail, 1);
    EXPECT_EQ(options.borders, 0);
    EXPECT_EQ(options.mapSource, kMapSourceLureline);
    EXPECT_EQ(options.colourVariant, 1);
    EXPECT_EQ(options.flag, 1);
    EXPECT_EQ(options.value, 0x0304);
    EXPECT_EQ(options.lastFlag, 1);
    EXPECT_EQ(StoredRecord(0), kComplete);
}

}  // namespace
