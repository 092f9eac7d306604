/*
 * Turns calls on a client object into either a plain call on the shared drive manager or a mail to
 * the Flash task. The request methods build a mail, pass it to CallForStatus or CallForFile and
 * unpack the reply, so the helper chosen must agree with the reply class sent under that reply id.
 * A streamed write runs CreateWriteFile, then WriteFileData for each piece, then CloseWriteFile,
 * with the file id from the first call carried through. Drive statuses and mail statuses share one
 * int32_t result, and callers tell them apart by range.
 */
#include "storage/flash_client.h"

#include "kernel/service_registry.h"
#include "storage/drive_self_tests.h"
#include "storage/file_stream.h"
#include "storage/flash_programmer_task.h"

// The receiver picks the class to cast to from the id alone, so this mail may carry only ids whose
// handler expects a tFileIdRequest.
tFileIdRequest::tFileIdRequest(int16_t id, int32_t fileId) : tMail(kServiceFlash, id), fileId(fileId) {}

// Format, label and volume command share this layout; the id decides whether the worker takes the
// text as a label or as a command.
tDriveTextRequest::tDriveTextRequest(int16_t id, int16_t drive, const tString& text)
    : tMail(kServiceFlash, id), drive(drive), text(text)
{
}

tRenameRequest::tRenameRequest(int32_t fileId, const tString& name)
    : tMail(kServiceFlash, kFlashRenameFile), fileId(fileId), name(name)
{
}

// The fields keep their defaults from the class, drive -1 among them, until CreateWriteFile fills
// them in.
tCreateWriteRequest::tCreateWriteRequest() : tMail(kServiceFlash, kFlashCreateWriteFile) {}

// The buffer is moved into the mail because the bytes are read later, in the worker, when the
// sender's call may already have returned.
tWriteDataRequest::tWriteDataRequest(int32_t fileId, tSizedByteBuffer data)
    : tMail(kServiceFlash, kFlashWriteFileData), fileId(fileId), data(std::move(data))
{
}

tFlashStatusReply::tFlashStatusReply(int16_t id, int32_t status) : tMail(kServiceFlash, id), status(status) {}

tFlashFileReply::tFlashFileReply(int16_t id, int32_t fileId, int32_t status)
    : tMail(kServiceFlash, id), fileId(fileId), status(status)
{
}

tFlashClient::tFlashClient() : tServiceClient(kServiceFlash) {}

// ---- direct queries ----

int32_t tDriveManagerClient::GetDriveCount(int16_t& count)
{
    return TheDriveManager().GetDriveCount(count);
}

int32_t tDriveManagerClient::GetDriveInfo(int16_t drive, tDriveInfo& info)
{
    return TheDriveManager().GetDriveInfo(drive, info);
}

int32_t tDriveManagerClient::GetDriveDetails(int16_t drive, tDriveInfo& info)
{
    return TheDriveManager().GetDriveDetails(drive, info);
}

int32_t tDriveManagerClient::GetDriveKind(int16_t drive, int32_t& kind)
{
    return TheDriveManager().GetDriveKind(drive, kind);
}

int32_t tDriveManagerClient::GetDriveName(int16_t drive, tString& name)
{
    return TheDriveManager().GetDriveName(drive, name);
}

int32_t tDriveManagerClient::GetDriveVolumeState(int16_t drive, int32_t& state)
{
    return TheDriveManager().GetDriveVolumeState(drive, state);
}

int32_t tDriveManagerClient::ValidateDriveFileName(int16_t drive, const tString& name)
{
    return TheDriveManager().ValidateDriveFileName(drive, name);
}

int32_t tDriveManagerClient::UnlockDriveWrites(int16_t drive, int32_t code)
{
    return TheDriveManager().UnlockDriveWrites(drive, code);
}

void tDriveManagerClient::SetMediaChecksSuspended(uint8_t suspended)
{
    TheDriveManager().SetMediaChecksSuspended(suspended);
}

int32_t tDriveManagerClient::GetCatalogFileCount(int16_t& count)
{
    return TheDriveManager().GetCatalogFileCount(count);
}

int32_t tDriveManagerClient::GetCatalogFile(int16_t n, tCatalogFile& file)
{
    return TheDriveManager().GetCatalogFile(n, file);
}

int32_t tDriveManagerClient::FindCatalogFile(int32_t fileId, tCatalogFile& file)
{
    return TheDriveManager().FindCatalogFile(fileId, file);
}

int32_t tDriveManagerClient::ReadFileBytes(int32_t fileId, int32_t offset, int32_t length, tSizedByteBuffer& out)
{
    return TheDriveManager().ReadFileBytes(fileId, offset, length, out);
}

// Returns once the copy is queued, not once it is done. The source is opened and the destination
// file created in the caller's task, so kDriveOk means that both succeeded; the outcome of the
// copy itself arrives as a progress mail. newFileId is -1 whenever the copy could not be queued.
int32_t tDriveManagerClient::CopyFile(int32_t sourceFileId, int16_t destinationDrive, tMailboxHandle progress,
                                      int32_t& newFileId)
{
    return DriveManagerCopyFile(sourceFileId, destinationDrive, progress, newFileId);
}

void tDriveManagerClient::RemountDrives()
{
    TheDriveManager().RemountDrives();
}

// The array parameter is really a pointer, so the compiler does not check its size; the caller
// must supply kMapFolderCount strings.
void tDriveManagerClient::RebuildMapFolders(tString folders[kMapFolderCount])
{
    TheDriveManager().RebuildMapFolders(folders);
}

void tDriveManagerClient::SubscribeDriveEvents(uint16_t tag, tMailboxHandle subscriber)
{
    TheDriveManager().SubscribeDriveEvents(tag, subscriber);
}

void tDriveManagerClient::UnsubscribeDriveEvents(uint16_t tag, tMailboxHandle subscriber)
{
    TheDriveManager().UnsubscribeDriveEvents(tag, subscriber);
}

void tDriveManagerClient::SubscribeDriveMounts(uint16_t tag, tMailboxHandle subscriber)
{
    TheDriveManager().SubscribeDriveMounts(tag, subscriber);
}

void tDriveManagerClient::UnsubscribeDriveMounts(uint16_t tag, tMailboxHandle subscriber)
{
    TheDriveManager().UnsubscribeDriveMounts(tag, subscriber);
}

void tDriveManagerClient::SubscribeDriveRemovals(uint16_t tag, tMailboxHandle subscriber)
{
    TheDriveManager().SubscribeDriveRemovals(tag, subscriber);
}

void tDriveManagerClient::UnsubscribeDriveRemovals(uint16_t tag, tMailboxHandle subscriber)
{
    TheDriveManager().UnsubscribeDriveRemovals(tag, subscriber);
}

int32_t tDriveManagerClient::DriveReadWriteSelfTest()
{
    return ::DriveReadWriteSelfTest(0);
}

int32_t tDriveManagerClient::HdvFileSelfTest(tGrowList<tString>& failures)
{
    // The leading :: selects the free function; without it this method would call itself without
    // end.
    return ::HdvFileSelfTest(failures);
}

// ---- requests ----

int32_t tDriveManagerClient::CallForStatus(tSharedRef<tMail> request, int16_t replyId, int32_t timeoutMs)
{
    // New can yield null. That case is reported as a full queue, so callers see a mail status and
    // need no check of their own.
    if (request == nullptr) return static_cast<int32_t>(eMailStatus::kQueueFull);
    tSharedRef<tMail> reply;
    eMailStatus result = Call(std::move(request), replyId, reply, timeoutMs);
    if (result != eMailStatus::kOk) return static_cast<int32_t>(result);
    // The cast is unchecked and rests on the reply id: the worker sends the format, erase, rename,
    // label and volume replies as tFlashStatusReply. Waiting here for a create, write or close
    // reply would read a file id as the status.
    return static_cast<const tFlashStatusReply&>(*reply).status;
}

int32_t tDriveManagerClient::CallForFile(tSharedRef<tMail> request, int16_t replyId, int32_t timeoutMs,
                                         int32_t& fileId)
{
    // Set first, so that fileId is -1 on each path that returns without a reply.
    fileId = -1;
    if (request == nullptr) return static_cast<int32_t>(eMailStatus::kQueueFull);
    tSharedRef<tMail> reply;
    eMailStatus result = Call(std::move(request), replyId, reply, timeoutMs);
    if (result != eMailStatus::kOk) return static_cast<int32_t>(result);
    // Create, write and close replies are sent as tFlashFileReply, which is what makes this cast
    // valid.
    const auto& answer = static_cast<const tFlashFileReply&>(*reply);
    fileId = answer.fileId;
    return answer.status;
}

// Posts the request straight to the Flash mailbox and does not wait, as the worker sends no reply
// to a flush. A failed send is not reported. The flush takes its place in the job queue, so it
// acts after the pieces queued before it.
void tDriveManagerClient::FlushWriteFile(int32_t fileId)
{
    tSharedRef<tFileIdRequest> request = tSharedRef<tFileIdRequest>::New(kFlashFlushWriteFile, fileId);
    if (request != nullptr) (void)MailboxSend(TheDriveManager().FlashMailbox(), request, kMailCallTimeoutMs);
}

int32_t tDriveManagerClient::FormatDrive(int16_t drive, const tString& label)
{
    // The reply is sent only after the worker has run the format behind the jobs already queued,
    // which can take long, so the call passes -1 instead of kMailCallTimeoutMs.
    return CallForStatus(tSharedRef<tDriveTextRequest>::New(kFlashFormatDrive, drive, label), kFlashFormatReply, -1);
}

int32_t tDriveManagerClient::EraseFile(int32_t fileId)
{
    return CallForStatus(tSharedRef<tFileIdRequest>::New(kFlashEraseFile, fileId), kFlashEraseReply, -1);
}

int32_t tDriveManagerClient::CreateWriteFile(int16_t drive, int32_t expectedLength, const tString& path,
                                             int32_t time, uint16_t attributes, int32_t kind, int32_t& fileId)
{
    tSharedRef<tCreateWriteRequest> request = tSharedRef<tCreateWriteRequest>::New();
    // A null request is still handed to CallForFile below, which turns it into a mail status.
    if (request != nullptr) {
        request->drive = drive;
        request->expectedLength = expectedLength;
        request->path = path;
        request->time = time;
        request->attributes = attributes;
        request->kind = kind;
    }
    // The Flash task handles creation itself instead of queueing it, so the reply does not wait
    // for earlier jobs and the normal call timeout is used.
    int32_t status = CallForFile(request, kFlashCreateReply, kMailCallTimeoutMs, fileId);
    // A reply with a failure status must not leave a usable id with the caller.
    if (status != kDriveOk) fileId = -1;
    return status;
}

// Status 0 can mean just that the piece was queued: while few jobs wait, the Flash task
// acknowledges before anything is written. A write that fails later makes the worker drop the
// writer, so the error shows up on a following piece or on CloseWriteFile.
int32_t tDriveManagerClient::WriteFileData(int32_t fileId, tSizedByteBuffer data)
{
    int32_t answeredId = -1;
    int32_t status = CallForFile(tSharedRef<tWriteDataRequest>::New(fileId, std::move(data)), kFlashWriteReply, -1,
                                 answeredId);
    // Mail failures leave here first, because answeredId is then still -1 and the comparison below
    // would hide a timeout behind kDriveNoSource.
    if (status >= static_cast<int32_t>(eMailStatus::kBadHandle)) return status;
    // The reply must name the file that was written to. For file 7, an answer of id 7 and status 0
    // gives 0, while id 9 and status 0 gives kDriveNoSource.
    return answeredId == fileId ? status : kDriveNoSource;
}

// The close is queued behind the pieces sent before it, so its status covers them and the last
// block, which is written by the close. Callers need this result to know that the whole file was
// stored. If the writer is already gone, after a failed piece or a dropped drive, the answer is
// kDriveBadDrive.
int32_t tDriveManagerClient::CloseWriteFile(int32_t fileId)
{
    int32_t answeredId = -1;
    int32_t status =
        CallForFile(tSharedRef<tFileIdRequest>::New(kFlashCloseWriteFile, fileId), kFlashCloseReply, -1, answeredId);
    if (status >= static_cast<int32_t>(eMailStatus::kBadHandle)) return status;
    // Same check as for a written piece: an answer for another file does not count as this file's
    // close.
    return answeredId == fileId ? status : kDriveNoSource;
}

int32_t tDriveManagerClient::RenameCatalogFile(int32_t fileId, const tString& newName)
{
    // The rename runs as a queued job too, so it takes effect after writes queued earlier.
    return CallForStatus(tSharedRef<tRenameRequest>::New(fileId, newName), kFlashRenameReply, -1);
}

int32_t tDriveManagerClient::SetDriveLabel(int16_t drive, const tString& label)
{
    return CallForStatus(tSharedRef<tDriveTextRequest>::New(kFlashSetDriveLabel, drive, label), kFlashLabelReply,
                         -1);
}

// Returns the status the drive manager gave for the command, once the worker has reached it in the
// queue.
int32_t tDriveManagerClient::DriveVolumeCommand(int16_t drive, const tString& text)
{
    return CallForStatus(tSharedRef<tDriveTextRequest>::New(kFlashVolumeCommand, drive, text), kFlashVolumeReply,
                         -1);
}
