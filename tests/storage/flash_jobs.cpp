// The Flash task's request handling and the FlashProgrammer's jobs, driven
// directly (no tasks): streamed writing with its acknowledgements held back
// once five jobs wait, closing, erasing a file being written, copying with
// progress, failed copies, job order and unknown job ids, and a card swap
// while the FlashProgrammer task is inside a streamed write.
#include <gtest/gtest.h>

#include "kernel/service_registry.h"
#include "storage/block_cache.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager_mutex.h"
#include "storage/file_stream.h"
#include "storage/flash_client.h"
#include "storage/flash_programmer_task.h"
#include "storage/flash_task.h"
#include "storage/support/drive_test_support.h"
#include "support/task_harness.h"

namespace {

class FlashJobsTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        if (IsSkipped()) return;
        static const std::vector<uint8_t> empty = Volume({});
        emptyImage = empty;
        InsertCards(emptyImage);
        ASSERT_EQ(card1->mounted, 1);
    }

    // Starts afresh: the source card as drive 0, a card with the image as
    // drive 1, both mounted and catalogued, no jobs, nothing cached.
    void InsertCards(const std::vector<uint8_t>& destination)
    {
        static const std::vector<uint8_t> a = Volume({{"Source.bin", Pattern(100000, 5)}});
        TheDriveManager().Reset();
        ResetFlashJobs();
        DriveBlockCache().ClearCache();
        card0 = Insert(0, a);
        card1 = Insert(1, destination);
        TheDriveManager().CheckMediaChange();
    }

    // Sends request 10010 and answers the reply's {file id, status}.
    tSeenMail CreateFile(int16_t drive, const char* name, int32_t expected = 0)
    {
        tSharedRef<tCreateWriteRequest> request = tSharedRef<tCreateWriteRequest>::New();
        request->replyHandle = inbox.Handle();
        request->drive = drive;
        request->path = tString(name);
        request->attributes = 0x20;
        request->expectedLength = expected;
        FlashHandleRequest(request);
        std::vector<tSeenMail> replies = TakeMails(inbox);
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? tSeenMail{} : replies[0];
    }
    void SendPiece(int32_t fileId, const std::vector<uint8_t>& bytes)
    {
        tSizedByteBuffer data;
        data.length = int32_t(bytes.size());
        data.bytes = tSharedRef<uint8_t>::NewArray(data.length);
        std::memcpy(data.bytes.Get(), bytes.data(), bytes.size());
        tSharedRef<tWriteDataRequest> request = tSharedRef<tWriteDataRequest>::New(fileId, data);
        request->replyHandle = inbox.Handle();
        FlashHandleRequest(request);
    }
    void SendFileRequest(int16_t id, int32_t fileId)
    {
        tSharedRef<tFileIdRequest> request = tSharedRef<tFileIdRequest>::New(id, fileId);
        request->replyHandle = inbox.Handle();
        FlashHandleRequest(request);
    }

    tSharedRef<tSwappableCard> card0;
    tSharedRef<tSwappableCard> card1;
    std::vector<uint8_t> emptyImage;
};

TEST_F(FlashJobsTest, StreamedWritesAreThrottledAtFiveJobs)
{
    TheDriveManager().SubscribeDriveEvents(0, inbox.Handle());
    TakeMails(inbox);
    const tSeenMail created = CreateFile(1, "Stream.bin");
    ASSERT_EQ(created.id, 11);
    ASSERT_EQ(created.status, 0);
    const int32_t id = created.fileId;
    ASSERT_GE(id, 0);
    // While the file is written it cannot be erased.
    EXPECT_EQ(TheDriveManager().EraseFile(id), 1);

    std::vector<uint8_t> all;
    for (int piece = 0; piece < 8; ++piece) {
        std::vector<uint8_t> bytes = Pattern(3000, uint32_t(40 + piece));
        all.insert(all.end(), bytes.begin(), bytes.end());
        SendPiece(id, bytes);
    }
    // Five pieces were answered at once; the other three wait for the worker.
    const tSeenMail ack{12, -1, id, 0, -1};
    EXPECT_EQ(TakeMails(inbox), std::vector<tSeenMail>(5, ack));
    EXPECT_EQ(FlashJobCount(), 8);
    EXPECT_EQ(RunFlashJobs(), 8);
    EXPECT_EQ(TakeMails(inbox), std::vector<tSeenMail>(3, ack));

    SendFileRequest(kFlashCloseWriteFile, id);
    EXPECT_EQ(RunFlashJobs(), 1);
    EXPECT_EQ(TakeMails(inbox), (std::vector<tSeenMail>{{13, -1, id, 0, -1}, {14, -1, -1, -1, -1}}));
    EXPECT_EQ(ReadBack(*card1, "Stream.bin"), all);
    // Pieces for a closed file are refused at once.
    SendPiece(id, {1, 2, 3});
    EXPECT_EQ(TakeMails(inbox), (std::vector<tSeenMail>{{12, -1, id, 1, -1}}));
    EXPECT_EQ(FlashJobCount(), 0);
}

TEST_F(FlashJobsTest, CreateRefusesMissingDrivesAndTooLargeFiles)
{
    EXPECT_EQ(CreateFile(3, "A.bin"), (tSeenMail{11, -1, -1, 4, -1}));
    EXPECT_EQ(CreateFile(1, "A.bin", 0x7FFFFFFF), (tSeenMail{11, -1, -1, 1, -1}));
}

TEST_F(FlashJobsTest, EveryOpenWriterBeyondTenIsRefused)
{
    for (int i = 0; i < kOpenWriterCapacity; ++i) {
        const std::string name = "W" + std::to_string(i) + ".bin";
        EXPECT_EQ(CreateFile(1, name.c_str()).status, 0) << name;
    }
    const tSeenMail refused = CreateFile(1, "Extra.bin");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.fileId, -1);
    EXPECT_EQ(IdOf(1, "Extra.bin"), -1);
    EXPECT_EQ(ReadBack(*card1, "Extra.bin"), std::vector<uint8_t>{});
}

TEST_F(FlashJobsTest, CopyPostsProgressAtEachStepAndAtTheEnd)
{
    TheDriveManager().SubscribeDriveEvents(0, inbox.Handle());
    TakeMails(inbox);
    const int32_t source = IdOf(0, "Source.bin");
    int32_t copy = -1;
    tDriveManagerClient client;
    ASSERT_EQ(client.CopyFile(source, 1, inbox.Handle(), copy), 0);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(RunFlashJobs(), 1);
    std::vector<tSeenMail> expected;
    for (int32_t at : {32768, 65536, 98304, 100000}) expected.push_back({30, -1, copy, 100000, at});
    expected.push_back({14, -1, -1, -1, -1});
    EXPECT_EQ(TakeMails(inbox), expected);
    EXPECT_EQ(ReadBack(*card1, "Source.bin"), Pattern(100000, 5));
    tCatalogFile file;
    ASSERT_EQ(TheDriveManager().FindCatalogFile(copy, file), 0);
    EXPECT_EQ(file.length, 100000);
    EXPECT_EQ(file.drive, 1);
}

// Writes `length` bytes to a new file of drive 1, as another writer would
// while a copy waits in the queue.
void FillDriveOne(int32_t length)
{
    tFileWriter filler;
    int16_t item = -1;
    ASSERT_EQ(filler.Create(1, tString("Filler2.bin"), 0, 0x20, 0, 0, item), 0);
    for (int32_t i = 0; i < length; ++i) filler.WriteU8(uint8_t(i));
    filler.Close();
}

TEST_F(FlashJobsTest, AFailedCopyIsReportedAfterItsTargetIsDeleted)
{
    // Drive 1 with 400 KB free: room for the 100000-byte copy when it is
    // asked for; the cases take the room away before the job runs.
    const uint64_t emptyFree = card1->freeBytes;
    const int32_t block = LockedGetBlockSize(card1.Get());
    ASSERT_GT(block, 0);
    const std::vector<uint8_t> roomy = Volume({{"Filler.bin", Pattern(uint32_t(emptyFree - 400 * 1024), 3)}});
    struct tCase {
        const char* name;
        int32_t sourceReads;  // sector reads the source card still serves, -1 all
        int32_t roomLeft;     // bytes left free on drive 1 when the job runs, -1 all
        int32_t status;       // of the last report
    };
    const tCase cases[] = {
        {"source unreadable part way", 20, -1, 3},
        {"card full part way", -1, 20 * block, 5},
        {"card full at the last partial block", -1, 100000 / block * block, 5},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        InsertCards(roomy);
        ASSERT_EQ(card1->mounted, 1);
        TheDriveManager().SubscribeDriveEvents(0, inbox.Handle());
        TakeMails(inbox);
        int32_t copy = -1;
        tDriveManagerClient client;
        ASSERT_EQ(client.CopyFile(IdOf(0, "Source.bin"), 1, inbox.Handle(), copy), 0);
        if (c.roomLeft >= 0) FillDriveOne(int32_t(card1->freeBytes) - c.roomLeft);
        card0->readsLeft = c.sourceReads;
        TakeMails(inbox);
        EXPECT_EQ(RunFlashJobs(), 1);
        card0->readsLeft = -1;

        std::vector<tSeenMail> mails = TakeMails(inbox);
        ASSERT_GE(mails.size(), 2u);
        // The partial target is gone before the last report goes out, and
        // the report says why.
        const tSeenMail last = mails[mails.size() - 2];
        EXPECT_EQ(last.id, 30);
        EXPECT_EQ(last.fileId, copy);
        EXPECT_EQ(last.copyStatus, c.status);
        EXPECT_EQ(mails.back().id, 14);
        for (size_t i = 0; i + 2 < mails.size(); ++i) {
            if (mails[i].id == 30) {
                EXPECT_EQ(mails[i].copyStatus, 0);
            }
        }
        EXPECT_EQ(IdOf(1, "Source.bin"), -1);
        EXPECT_TRUE(ReadBack(*card1, "Source.bin").empty());
        tCatalogFile file;
        EXPECT_EQ(TheDriveManager().FindCatalogFile(copy, file), 1);
    }
}

// The Flash task's media check preempts the FlashProgrammer task between two
// device calls of a piece it is writing; the card of drive 1 is replaced or
// pulled at that moment.
TEST_F(FlashJobsTest, ACardSwapDuringAStreamedWriteLeavesTheJobItsWriter)
{
    static const std::vector<uint8_t> other = Volume({{"Other.bin", Pattern(5000, 9)}});
    for (const bool pulled : {false, true}) {
        SCOPED_TRACE(pulled ? "card pulled" : "card replaced");
        InsertCards(emptyImage);
        const tSeenMail created = CreateFile(1, "Stream.bin");
        ASSERT_EQ(created.status, 0);
        const int32_t id = created.fileId;
        SendPiece(id, Pattern(40000, 7));
        EXPECT_EQ(TakeMails(inbox), (std::vector<tSeenMail>{{12, -1, id, 0, -1}}));

        tMailbox checks;
        bool asked = false;
        card1->afterWrite = [&] {
            if (asked) return;
            asked = true;
            (void)MailboxSend(checks.Handle(), tSharedRef<tMail>::New(kServiceFlash, int16_t{0}), kMailCallTimeoutMs);
        };
        tTestTask* flash = SpawnTask("Flash", 145, [&] {
            tSharedRef<tMail> request;
            if (MailboxWait(checks, -1) != eMailStatus::kOk || MailboxGet(checks, request) != eMailStatus::kOk)
                return;
            // The card changes while no device call is under way.
            tDriveManagerLock lock;
            if (pulled) {
                card1->present = false;
            } else {
                card1->image = other;
                card1->serial = 2;
            }
            FlashHandleRequest(request);
        });
        tTestTask* programmer = SpawnTask("FlashProgrammer", 90, [] { RunFlashJobs(); });
        ASSERT_NE(flash, nullptr);
        ASSERT_NE(programmer, nullptr);
        EXPECT_TRUE(WaitForExit({programmer}));
        if (!asked) (void)MailboxSend(checks.Handle(), tSharedRef<tMail>::New(kServiceFlash, int16_t{0}), 0);
        EXPECT_TRUE(WaitForExit({flash}));
        card1->afterWrite = nullptr;
        EXPECT_TRUE(asked);

        // The file went with its card: later pieces and the close are refused.
        SendPiece(id, {1, 2, 3});
        EXPECT_EQ(TakeMails(inbox), (std::vector<tSeenMail>{{12, -1, id, 1, -1}}));
        SendFileRequest(kFlashCloseWriteFile, id);
        EXPECT_EQ(RunFlashJobs(), 1);
        EXPECT_EQ(TakeMails(inbox), (std::vector<tSeenMail>{{13, -1, id, 1, -1}}));
        // Nothing of it reached the card that took its place.
        if (!pulled) {
            EXPECT_TRUE(card1->image == other);
        }
    }
}

TEST_F(FlashJobsTest, CopyFailuresCreateNothing)
{
    tDriveManagerClient client;
    int32_t copy = 5;
    EXPECT_EQ(client.CopyFile(4242, 1, inbox.Handle(), copy), 3);
    EXPECT_EQ(copy, -1);
    EXPECT_EQ(client.CopyFile(IdOf(0, "Source.bin"), 3, inbox.Handle(), copy), 1);
    // A destination with less room than the source.
    card1->freeBytes = 99999;
    EXPECT_EQ(client.CopyFile(IdOf(0, "Source.bin"), 1, inbox.Handle(), copy), 4);
    EXPECT_EQ(IdOf(1, "Source.bin"), -1);
    EXPECT_EQ(FlashJobCount(), 0);
}

TEST_F(FlashJobsTest, JobsRunInQueueOrderAndUnknownIdsAreDropped)
{
    tSharedRef<tDriveTextRequest> label = tSharedRef<tDriveTextRequest>::New(kFlashSetDriveLabel, 1, tString("LOGS"));
    label->replyHandle = inbox.Handle();
    QueueFlashJob(tSharedRef<tMail>::New(8, int16_t(10019)));
    FlashHandleRequest(label);
    SendFileRequest(kFlashEraseFile, IdOf(0, "Source.bin"));
    SendFileRequest(kFlashEraseFile, 9999);
    EXPECT_EQ(RunFlashJobs(), 4);
    std::vector<int16_t> ids;
    std::vector<int32_t> statuses;
    for (const tSeenMail& m : TakeMails(inbox)) {
        ids.push_back(m.id);
        statuses.push_back(m.status);
    }
    EXPECT_EQ(ids, (std::vector<int16_t>{27, 10, 10}));
    EXPECT_EQ(statuses, (std::vector<int32_t>{0, 0, 2}));
    EXPECT_EQ(IdOf(0, "Source.bin"), -1);
}

}  // namespace
