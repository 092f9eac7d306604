// The drive manager over swappable memory cards holding mkfs.fat volumes:
// mounting and cataloguing with program-wide file ids, the notifications a
// card swap produces and their order, the media poll through the tick and
// the Flash task, suspended checks, late subscribers, remounting with map
// folders from the map options record, and the query failure defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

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

TEST_F(DriveManagerTest, WalksAndLookupsByIdAfterRemovals)
{
    // A walk goes on from the entry handed out last, and a lookup by id
    // tries that entry first: every n still names one file and every id
    // finds its own file, in any order of asking, also after entries moved
    // (a removal puts the last entry in the removed one's place).
    Insert(0, Volume({{"A.bin", Pattern(10, 1)}, {"B.bin", Pattern(20, 2)}, {"C.bin", Pattern(30, 3)},
                      {"D.bin", Pattern(40, 4)}}));
    TheDriveManager().CheckMediaChange();
    const std::vector<std::string> names = {"A.bin", "B.bin", "C.bin", "D.bin"};
    std::vector<int32_t> ids;
    for (const std::string& name : names) ids.push_back(IdOf(0, name));
    tDriveManager& m = TheDriveManager();
    // The n-th file, asked for in the order given.
    auto walk = [&](const std::vector<int16_t>& order) {
        std::map<int16_t, std::string> named;
        for (int16_t n : order) {
            tCatalogFile file;
            named[n] = m.GetCatalogFile(n, file) == kDriveOk ? Text(file.name) : "-";
        }
        return named;
    };
    auto expectAll = [&](const std::vector<bool>& present, const char* when) {
        // The same file for each n whatever order they are asked in, every
        // present file once, and none past the count.
        const std::map<int16_t, std::string> forward = walk({0, 1, 2, 3, 4});
        EXPECT_EQ(walk({4, 3, 2, 1, 0}), forward) << when;
        EXPECT_EQ(walk({1, 3, 0, 2, 4}), forward) << when;
        EXPECT_EQ(walk({0, 2, 4, 1, 3}), forward) << when;
        std::vector<std::string> listed;
        for (const auto& [n, name] : forward) listed.push_back(name);
        std::vector<std::string> wanted;
        for (size_t k = 0; k < names.size(); ++k) {
            if (present[k]) wanted.push_back(names[k]);
        }
        wanted.resize(5, "-");
        std::sort(listed.begin(), listed.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(listed, wanted) << when;
        for (size_t handed = 0; handed < names.size(); ++handed) {
            for (size_t k = 0; k < names.size(); ++k) {
                // Hand out entry `handed` (or try to), then look up file k.
                tCatalogFile any;
                (void)m.GetCatalogFile(static_cast<int16_t>(handed), any);
                tCatalogFile file;
                const int32_t status = m.FindCatalogFile(ids[k], file);
                int16_t drive = -1;
                int16_t item = -1;
                const int32_t index = m.LocateFile(ids[k], drive, item);
                if (present[k]) {
                    EXPECT_EQ(status, kDriveOk) << when << " " << names[k];
                    EXPECT_EQ(Text(file.name), names[k]) << when;
                    EXPECT_EQ(file.fileId, ids[k]) << when;
                    EXPECT_GE(index, 0) << when << " " << names[k];
                    EXPECT_EQ(drive, 0) << when;
                } else {
                    EXPECT_EQ(status, kDriveBadDrive) << when << " " << names[k];
                    EXPECT_EQ(index, -1) << when << " " << names[k];
                    EXPECT_EQ(drive, -1) << when;
                }
            }
        }
    };
    for (int32_t id : ids) ASSERT_GE(id, 0);
    expectAll({true, true, true, true}, "all catalogued");
    // The entry just looked up goes away.
    tCatalogFile file;
    ASSERT_EQ(m.FindCatalogFile(ids[1], file), kDriveOk);
    RemoveCatalogFile(ids[1]);
    expectAll({true, false, true, true}, "B removed");
    ASSERT_EQ(m.FindCatalogFile(ids[3], file), kDriveOk);
    RemoveCatalogFile(ids[0]);
    expectAll({false, false, true, true}, "A removed");
}

}  // namespace
