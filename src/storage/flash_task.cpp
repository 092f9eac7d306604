/*
 * Runs the Flash task, which receives storage requests by mail and decides where each is carried
 * out. Media checks and file creation are done here; the slower work is queued for the worker,
 * which sends those replies itself. Write pieces fall between: they are queued, but acknowledged
 * here while the queue is short. FlashTask sets up the drives and its mailbox first, then handles
 * one mail at a time.
 */
#include "storage/flash_task.h"

#include "kernel/service_registry.h"
#include "kernel/tick.h"
#include "storage/drive_manager.h"
#include "storage/drive_manager_mutex.h"
#include "storage/fat.h"
#include "storage/file_stream.h"
#include "storage/flash_client.h"
#include "storage/flash_programmer_task.h"

namespace {

constexpr uint8_t kFlashPriority = 145;

// Checks the drive under the lock, then creates the file and lists its writer, so that later
// pieces can find it by file id.
void CreateWriteFile(const tCreateWriteRequest& request)
{
    tDriveManager& manager = TheDriveManager();
    int32_t status = kDriveOk;
    {
        tDriveManagerLock lock;
        tSharedRef<tStorageDevice> device = DriveDevice(request.drive);
        if (device == nullptr || device->mounted == 0) status = kDriveNotMounted;
        else if (request.expectedLength < 0 || static_cast<uint64_t>(request.expectedLength) > device->freeBytes)
            status = kDriveBadDrive;
    }
    int32_t fileId = -1;
    if (status == kDriveOk) {
        tSharedRef<tFileWriter> writer = tSharedRef<tFileWriter>::New();
        int16_t item = -1;
        status = writer == nullptr ? kDriveBadDrive
                                   : writer->Create(request.drive, request.path, request.time, request.attributes,
                                                    request.kind, request.expectedLength, item);
        if (status == kDriveOk) {
            fileId = writer->FileId();
            // The list takes its own reference, which keeps the writer open after this function
            // returns.
            if (!AddOpenWriter(writer, request.replyHandle)) {
                // No room for another writer: the empty file goes again and
                // the requester learns it cannot write.
                writer->Close();
                manager.EraseFile(fileId);
                status = kDriveBadDrive;
                fileId = -1;
            }
        }
    }
    tSharedRef<tFlashFileReply> reply = tSharedRef<tFlashFileReply>::New(kFlashCreateReply, fileId, status);
    if (reply != nullptr) (void)MailboxSend(request.replyHandle, reply, kMailCallTimeoutMs);
}

// Takes the shared mail, not just the request, because the same mail becomes the job and must live
// until the worker has written its bytes.
void WriteFileData(const tSharedRef<tMail>& mail)
{
    const auto& request = static_cast<const tWriteDataRequest&>(*mail);
    // Refuses pieces for a file that was never opened, was closed, or lost its writer through a
    // failed write, without using a place in the queue.
    if (!HasOpenWriter(request.fileId)) {
        tSharedRef<tFlashFileReply> reply = tSharedRef<tFlashFileReply>::New(kFlashWriteReply, request.fileId, 1);
        if (reply != nullptr) (void)MailboxSend(request.replyHandle, reply, kMailCallTimeoutMs);
        return;
    }
    // Below the throttle the piece is acknowledged at once; from then on the
    // sender waits for the worker to catch up.
    const bool hold = FlashJobCount() >= kJobThrottle;
    const tMailboxHandle replyTo = request.replyHandle;
    const int32_t fileId = request.fileId;
    // Must come before the job is queued. Otherwise the worker could finish the piece before the
    // waiter is listed, and with no further job nothing would release the sender.
    if (hold) HoldWriteAcknowledgement(replyTo, fileId);
    QueueFlashJob(mail);
    if (!hold) {
        tSharedRef<tFlashFileReply> reply = tSharedRef<tFlashFileReply>::New(kFlashWriteReply, fileId, 0);
        if (reply != nullptr) (void)MailboxSend(replyTo, reply, kMailCallTimeoutMs);
    }
}

}  // namespace

void FlashStartUpScan()
{
    for (int drive = 0; drive < 4; ++drive) pc_init(drive);
    TheDriveManager().CheckMediaChange();
}

void FlashHandleRequest(const tSharedRef<tMail>& mail)
{
    if (mail == nullptr || mail->service != kServiceFlash) return;
    switch (mail->id) {
        case kFlashCheckMedia: TheDriveManager().CheckMediaChange(); break;
        case kFlashCreateWriteFile: CreateWriteFile(static_cast<const tCreateWriteRequest&>(*mail)); break;
        case kFlashWriteFileData: WriteFileData(mail); break;
        // No reply is sent from here for these; the worker answers after running the job, except
        // for a flush, which has no answer.
        case kFlashFlushWriteFile:
        case kFlashFormatDrive:
        case kFlashEraseFile:
        case kFlashCloseWriteFile:
        case kFlashRenameFile:
        case kFlashSetDriveLabel:
        case kFlashVolumeCommand: QueueFlashJob(mail); break;
        default: break;  // 38, 39 and unknown ids: released unhandled
    }
}

void FlashTask(int32_t /*arg*/)
{
    // Kept for the run: tasks never end.
    auto* mailbox = new tMailbox;
    tDriveManager& manager = TheDriveManager();
    int16_t drives = 0;
    manager.GetDriveCount(drives);
    // Builds the list only when there is none, so drives set up earlier are kept.
    if (drives == 0) manager.BuildDeviceList();
    // FlushWriteFile finds the mailbox through the manager, not through the service registry, so
    // it has to be set here as well.
    manager.SetFlashMailbox(mailbox->Handle());
    TickSetHandler(eTickSlot::kMediaPoll, &DriveManagerMediaPollTick);
    // The scan finishes before the service is registered, so requests addressed by service number
    // meet drives that have been looked at.
    FlashStartUpScan();
    (void)RegisterService(kServiceFlash, kFlashPriority, mailbox->Handle());
    for (;;) {
        if (MailboxWait(*mailbox, -1) != eMailStatus::kOk) continue;
        // Declared inside the loop so that the task's reference is gone before the next wait; a
        // queued job keeps its own.
        tSharedRef<tMail> mail;
        if (MailboxGet(*mailbox, mail) != eMailStatus::kOk) continue;
        FlashHandleRequest(mail);
    }
}
