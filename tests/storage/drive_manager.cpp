// The drive manager over swappable memory cards holding mkfs.fat volumes:
// mounting and cataloguing with program-wide file ids, the notifications a
// card swap produces and their order, the media poll through the tick and
// the Flash task, suspended checks, late subscribers, remounting with map
// folders from the map options record, and the query failure defaults.
#include <gtest/gtest.h>

#include "foundation/streams.h"
#include "host/product_model.h"
#include "maps/database/map_options.h"
#include "storage/drive_devices.h"
#include "storage/file_stream.h"
#include "storage/flash_client.h"
#include "storage/flash_programmer_task.h"
#include "storage/flash_task.h"
#include "storage/support/drive_test_support.h"
#include "userdata/data_storage_client.h"

namespace {

class DriveManagerTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        if (IsSkipped()) return;
        SetMapSourceReader(&ChosenMapSource);
        static const std::vector<uint8_t> a = Volume({{"One.bin", Pattern(100, 1)}, {"Two.bin", Pattern(700, 2)}});
        static const std::vector<uint8_t> b = Volume({{"Three.bin", Pattern(300, 3)}});
        imageA = a;
        imageB = b;
    }
    void SubscribeAll()
    {
        tDriveManager& m = TheDriveManager();
        m.SubscribeDriveEvents(0, inbox.Handle());
        m.SubscribeDriveMounts(0, inbox.Handle());
        m.SubscribeDriveRemovals(0, inbox.Handle());
    }
    std::vector<std::string> CatalogNames()
    {
        std::vector<std::string> names;
        int16_t count = 0;
        TheDriveManager().GetCatalogFileCount(count);
        for (int16_t n = 0; n < count; ++n) {
            tCatalogFile file;
            EXPECT_EQ(TheDriveManager().GetCatalogFile(n, file), 0);
            names.push_back(std::to_string(file.drive) + ":" + Text(file.name));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<uint8_t> imageA;
    std::vector<uint8_t> imageB;
};

TEST_F(DriveManagerTest, MountsAndCataloguesEveryDriveWithMedia)
{
    SubscribeAll();
    auto card0 = Insert(0, imageA);
    auto card1 = Insert(1, imageB);
    TheDriveManager().CheckMediaChange();
    // One 20 per mounted drive, then a single 14 once both are catalogued.
    EXPECT_EQ(TakeMails(inbox), (std::vector<tSeenMail>{{20, 0}, {20, 1}, {14, -1}}));
    EXPECT_EQ(CatalogNames(), (std::vector<std::string>{"0:One.bin", "0:Two.bin", "1:Three.bin"}));

    const int32_t one = IdOf(0, "One.bin");
    const int32_t two = IdOf(0, "Two.bin");
    const int32_t three = IdOf(1, "Three.bin");
    EXPECT_NE(one, two);
    EXPECT_NE(two, three);
    tCatalogFile file;
    ASSERT_EQ(TheDriveManager().FindCatalogFile(two, file), 0);
    EXPECT_EQ(file.length, 700);
    EXPECT_EQ(file.drive, 0);

    // A second check with nothing changed says nothing.
    TheDriveManager().CheckMediaChange();
    EXPECT_TRUE(TakeIds(inbox).empty());
}

TEST_F(DriveManagerTest, ACardSwapNotifiesInOrderAndRetiresOldIds)
{
    auto card0 = Insert(0, imageA);
    auto card1 = Insert(1, imageA);
    TheDriveManager().CheckMediaChange();
    SubscribeAll();
    // A late subscriber hears of the state at once: 14, then 20 per drive.
    EXPECT_EQ(TakeMails(inbox), (std::vector<tSeenMail>{{14, -1}, {20, 0}, {20, 1}}));
    const int32_t oldId = IdOf(1, "Two.bin");
    const int32_t keptId = IdOf(0, "Two.bin");
    ASSERT_GE(oldId, 0);

    // The card of drive 1 is replaced on the host.
    card1->image = imageB;
    card1->serial = 2;
    TheDriveManager().CheckMediaChange();
    EXPECT_EQ(TakeMails(inbox), (std::vector<tSeenMail>{{14, -1}, {23, 1}, {20, 1}, {14, -1}}));

    tCatalogFile file;
    EXPECT_EQ(TheDriveManager().FindCatalogFile(oldId, file), 1);
    EXPECT_EQ(file.fileId, -1);
    EXPECT_EQ(TheDriveManager().EraseFile(oldId), 2);
    EXPECT_EQ(TheDriveManager().RenameFile(oldId, tString("X.bin")), 2);
    EXPECT_EQ(IdOf(0, "Two.bin"), keptId);
    EXPECT_GT(IdOf(1, "Three.bin"), oldId);

    // Taken out: removal only.
    card1->present = false;
    TheDriveManager().CheckMediaChange();
    EXPECT_EQ(TakeMails(inbox), (std::vector<tSeenMail>{{14, -1}, {23, 1}}));
    EXPECT_EQ(CatalogNames(), (std::vector<std::string>{"0:One.bin", "0:Two.bin"}));
}

TEST_F(DriveManagerTest, TheTickPollReachesTheFlashTaskWithinASecond)
{
    auto card0 = Insert(0, imageA);
    tMailbox flash;
    // Before the Flash task has a mailbox the poll does nothing.
    DriveManagerMediaPollTick(1000);
    TheDriveManager().SetFlashMailbox(flash.Handle());
    DriveManagerMediaPollTick(1000);
    tSharedRef<tMail> request;
    ASSERT_EQ(MailboxGet(flash, request), eMailStatus::kOk);
    EXPECT_EQ(request->service, 8);
    EXPECT_EQ(request->id, 0);
    SubscribeAll();
    FlashHandleRequest(request);
    EXPECT_EQ(TakeIds(inbox), (std::vector<int16_t>{20, 14}));
    EXPECT_EQ(card0->mounted, 1);
}

TEST_F(DriveManagerTest, SuspendedChecksSeeNothingUntilResumed)
{
    auto card0 = Insert(0, imageA);
    SubscribeAll();
    TheDriveManager().SetMediaChecksSuspended(1);
    TheDriveManager().CheckMediaChange();
    EXPECT_TRUE(TakeIds(inbox).empty());
    EXPECT_EQ(card0->mounted, 0);
    TheDriveManager().SetMediaChecksSuspended(0);
    TheDriveManager().CheckMediaChange();
    EXPECT_EQ(TakeIds(inbox), (std::vector<int16_t>{20, 14}));
}

TEST_F(DriveManagerTest, QueriesOfMissingDrivesAndEntriesAnswerDefaults)
{
    auto card0 = Insert(0, imageA);
    TheDriveManager().CheckMediaChange();
    tDriveManager& m = TheDriveManager();
    tString name("x");
    EXPECT_EQ(m.GetDriveName(3, name), 1);
    EXPECT_EQ(name.Length(), 0);
    int32_t kind = 0;
    EXPECT_EQ(m.GetDriveKind(-1, kind), 1);
    EXPECT_EQ(kind, -1);
    tDriveInfo info;
    EXPECT_EQ(m.GetDriveInfo(4, info), 1);
    EXPECT_EQ(info.kind, -1);
    EXPECT_EQ(m.ValidateDriveFileName(7, tString("a")), 1);

    int16_t count = 0;
    m.GetCatalogFileCount(count);
    EXPECT_EQ(count, 2);
    tCatalogFile file;
    EXPECT_EQ(m.GetCatalogFile(count, file), 1);
    EXPECT_EQ(file.fileId, -1);
    EXPECT_EQ(file.drive, -1);

    ASSERT_EQ(m.GetDriveDetails(0, info), 0);
    EXPECT_EQ(info.kind, kDeviceMemoryCard);
    EXPECT_EQ(info.mounted, 1);
    EXPECT_EQ(info.totalBytes, uint64_t(card0->transferUnit) * card0->blockCount);
    EXPECT_GT(info.usedBytes, 0u);
}

TEST_F(DriveManagerTest, ReadFileBytesCutsAtTheEnd)
{
    Insert(0, imageA);
    TheDriveManager().CheckMediaChange();
    const std::vector<uint8_t> two = Pattern(700, 2);
    tSizedByteBuffer out;
    ASSERT_EQ(TheDriveManager().ReadFileBytes(IdOf(0, "Two.bin"), 600, 500, out), 0);
    ASSERT_EQ(out.length, 100);
    EXPECT_TRUE(std::equal(out.bytes.Get(), out.bytes.Get() + 100, two.begin() + 600));
    EXPECT_EQ(TheDriveManager().ReadFileBytes(IdOf(0, "Two.bin"), 700, 5, out), 4);
    EXPECT_EQ(TheDriveManager().ReadFileBytes(999, 0, 5, out), 1);
}

// The map options record of window 0 with the given map source, or none.
void StoreMapSource(int32_t source)
{
    tDataStorageClient store;
    (void)store.DeleteRecordGroup(kMapOptionsGroup);
    if (source < 0) return;
    tMapDataOptions options;
    options.datasetChoice = source;
    tMemoryStream record;
    WriteMapOptions(record, options);
    ASSERT_EQ(store.WriteRecord(kMapOptionsGroup, 0, record), kStoreOk);
}

TEST_F(DriveManagerTest, RemountRebuildsFoldersFromTheMapOptionsAndGivesNewIds)
{
    auto card0 = Insert(0, imageA);
    TheDriveManager().CheckMediaChange();
    const int32_t before = IdOf(0, "One.bin");
    TheDriveManager().SubscribeDriveEvents(0, inbox.Handle());
    TakeIds(inbox);
    StoreMapSource(2);
    TheDriveManager().RemountDrives();
    EXPECT_EQ(Text(DriveMapFolder(0)), "maps\\lureline\\");
    EXPECT_EQ(TakeIds(inbox), (std::vector<int16_t>{14}));
    EXPECT_GT(IdOf(0, "One.bin"), before);
    EXPECT_EQ(TheDriveManager().EraseFile(before), 2);

    // Without a record the model's default source is used, and stored.
    StoreMapSource(-1);
    TheDriveManager().RemountDrives();
    const bool cardMaps = GetModelSkinFlag();
    EXPECT_EQ(Text(DriveMapFolder(0)), cardMaps ? "\\" : "maps\\topo\\");
    tMemoryStream stored;
    EXPECT_EQ(tDataStorageClient().ReadRecord(kMapOptionsGroup, 0, stored), kStoreOk);
    StoreMapSource(-1);
}

TEST_F(DriveManagerTest, RemoveCatalogFileFromADeviceDropsTheEntry)
{
    Insert(0, imageA);
    TheDriveManager().CheckMediaChange();
    TheDriveManager().SubscribeDriveEvents(0, inbox.Handle());
    TakeIds(inbox);
    const int32_t id = IdOf(0, "One.bin");
    RemoveCatalogFile(id);
    EXPECT_EQ(TakeIds(inbox), (std::vector<int16_t>{14}));
    EXPECT_EQ(IdOf(0, "One.bin"), -1);
}

}  // namespace
