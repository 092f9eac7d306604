// The Flash task's request handling and the FlashProgrammer's jobs, driven
// directly (no tasks): streamed writing with its acknowledgements held back
// once five jobs wait, closing, erasing a file being written, copying with
// progress, job order and unknown job ids.
#include <gtest/gtest.h>

#include "storage/drive_devices.h"
#include "storage/file_stream.h"
#include "storage/flash_client.h"
#include "storage/flash_programmer_task.h"
#include "storage/flash_task.h"
#include "storage/support/drive_test_support.h"

namespace {

class FlashJobsTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        if (IsSkipped()) return;
        static const std::vector<uint8_t> a = Volume({{"Source.bin", Pattern(100000, 5)}});
        static const std::vector<uint8_t> empty = Volume({});
        card0 = Insert(0, a);
        card1 = Insert(1, empty);
        TheDriveManager().CheckMediaChange();
        ASSERT_EQ(card1->mounted, 1);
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
