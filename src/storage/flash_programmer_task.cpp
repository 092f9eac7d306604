#include "storage/flash_programmer_task.h"

#include <array>
#include <deque>

#include "kernel/service_registry.h"
#include "kernel/sync.h"
#include "storage/drive_manager.h"
#include "storage/drive_manager_mutex.h"
#include "storage/file_stream.h"
#include "storage/flash_client.h"

namespace {

struct tOpenWriter {
    tSharedRef<tFileWriter> writer;
    int32_t fileId = -1;
    int16_t item = -1;
    int16_t drive = -1;
    tMailboxHandle requester;
};

struct tWriteWaiter {
    tMailboxHandle reply;
    int32_t fileId = -1;
};

// Guarded by the drive manager's object mutex (the queues) and by
// DriveManagerMutex (the open writers).
std::deque<tSharedRef<tMail>>* gJobs;
std::deque<tWriteWaiter>* gWaiters;
std::array<tOpenWriter, kOpenWriterCapacity>* gWriters;
tEventFlags gJobFlags(1);

std::deque<tSharedRef<tMail>>& Jobs()
{
    if (gJobs == nullptr) gJobs = new std::deque<tSharedRef<tMail>>();
    return *gJobs;
}

std::deque<tWriteWaiter>& Waiters()
{
    if (gWaiters == nullptr) gWaiters = new std::deque<tWriteWaiter>();
    return *gWaiters;
}

// Kept for the run, like the queues: writers still listed at exit are not
// released after the kernel has gone.
std::array<tOpenWriter, kOpenWriterCapacity>& Writers()
{
    if (gWriters == nullptr) gWriters = new std::array<tOpenWriter, kOpenWriterCapacity>();
    return *gWriters;
}

void Reply(tMailboxHandle to, const tSharedRef<tMail>& reply)
{
    if (reply != nullptr) (void)MailboxSend(to, reply, kMailCallTimeoutMs);
}

void ReplyStatus(const tMail& request, int16_t id, int32_t status)
{
    Reply(request.replyHandle, tSharedRef<tFlashStatusReply>::New(id, status));
}

void ReplyFile(tMailboxHandle to, int16_t id, int32_t fileId, int32_t status)
{
    Reply(to, tSharedRef<tFlashFileReply>::New(id, fileId, status));
}

// The open writer of the file; null when there is none. Under
// DriveManagerMutex.
tOpenWriter* FindWriter(int32_t fileId)
{
    if (fileId < 0) return nullptr;
    for (tOpenWriter& entry : Writers()) {
        if (entry.writer != nullptr && entry.fileId == fileId) return &entry;
    }
    return nullptr;
}

// Takes the writer out of the list. The list's reference goes; a job still
// writing through the writer keeps its own, and the last holder closes it.
void DropWriter(tOpenWriter& entry)
{
    entry = tOpenWriter();
}

int32_t WriteDataJob(const tWriteDataRequest& request)
{
    // The job holds the writer until it is done with it: the Flash task's
    // media check may take it out of the list meanwhile.
    tSharedRef<tFileWriter> writer;
    {
        tDriveManagerLock lock;
        tOpenWriter* entry = FindWriter(request.fileId);
        if (entry == nullptr) return kDriveBadDrive;
        writer = entry->writer;
    }
    // The bytes go in without DriveManagerMutex; the writer takes it for each
    // device call.
    const uint8_t* bytes = request.data.bytes.Get();
    for (int32_t i = 0; bytes != nullptr && i < request.data.length; ++i) writer->WriteU8(bytes[i]);
    const int32_t state = writer->State();
    tDriveManagerLock lock;
    tOpenWriter* entry = FindWriter(request.fileId);
    // Gone from the list: the file's drive was dropped while the piece was
    // written, and the piece with it.
    if (entry == nullptr || entry->writer != writer.Get()) return kDriveBadDrive;
    if (state != 0) DropWriter(*entry);
    return state;
}

void CloseWriteJob(const tFileIdRequest& request)
{
    int16_t drive = -1;
    int16_t item = -1;
    if (TheDriveManager().LocateFile(request.fileId, drive, item) < 0) {
        ReplyFile(request.replyHandle, kFlashCloseReply, request.fileId, kDriveBadDrive);
        return;
    }
    int32_t status = kDriveBadDrive;
    {
        tDriveManagerLock lock;
        tOpenWriter* entry = FindWriter(request.fileId);
        if (entry != nullptr) {
            tSharedRef<tFileWriter> writer = entry->writer;
            DropWriter(*entry);
            // 0 when everything written reached the file, 1 when a block was
            // refused on the way or by the close.
            status = writer->Close() ? kDriveOk : kDriveBadDrive;
        }
    }
    ReplyFile(request.replyHandle, kFlashCloseReply, request.fileId, status);
    TheDriveManager().NotifyDrivesChanged();
}

void FlushWriteJob(const tFileIdRequest& request)
{
    tSharedRef<tFileWriter> writer;
    {
        tDriveManagerLock lock;
        tOpenWriter* entry = FindWriter(request.fileId);
        if (entry != nullptr) writer = entry->writer;
    }
    if (writer != nullptr) writer->Reopen();
}

// Whether the file, as its device now reads it, holds at least `length`
// bytes: a last block the device could not store leaves it shorter.
bool FileHolds(int32_t fileId, int32_t length)
{
    int16_t drive = -1;
    int16_t item = -1;
    if (TheDriveManager().LocateFile(fileId, drive, item) < 0) return false;
    tDriveManagerLock lock;
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    return device != nullptr && device->HasCatalogueId(item, fileId) && device->RefreshFileLength(item) &&
           device->GetFileLength(item) >= length;
}

// Copies one value of type T; false when the source could not deliver it.
template <class T>
bool CopyValue(tFileStream& source, tFileWriter& destination)
{
    T value = 0;
    if (!ReadChecked(source, value)) return false;
    if constexpr (sizeof(T) == 4) destination.WriteU32(value);
    else destination.WriteU8(value);
    return true;
}

void CopyJob(tCopyJobMail& job)
{
    tFileStream& source = *job.source;
    tFileWriter& destination = *job.destination;
    const int32_t total = source.FileLength();
    const int32_t fileId = destination.FileId();
    int32_t copied = 0;
    int32_t status = kDriveOk;
    auto progress = [&]() {
        Reply(job.progress, tSharedRef<tCopyProgressMail>::New(fileId, copied, total, status));
    };
    // A failed read, or a block the destination refused, ends the copy.
    while (copied < total) {
        const int32_t before = copied;
        const int32_t step = total - copied > 4 ? 4 : 1;
        if (!(step == 4 ? CopyValue<uint32_t>(source, destination) : CopyValue<uint8_t>(source, destination))) {
            status = kDriveNoSource;
            break;
        }
        if (destination.State() != 0) {
            status = kDriveNoDestination;
            break;
        }
        copied += step;
        if (copied / kCopyProgressStep != before / kCopyProgressStep && copied < total) progress();
    }
    source.Close();
    // The close writes the last block; only then is it known whether the
    // whole copy reached the destination.
    const bool closed = destination.Close();
    if (status == kDriveOk && (!closed || !FileHolds(fileId, total))) status = kDriveNoDestination;
    // A partial copy is not left behind looking like the file.
    if (status != kDriveOk) (void)TheDriveManager().EraseFile(fileId);
    progress();
    TheDriveManager().NotifyDrivesChanged();
}

// Runs one job; the result the waiter release passes on.
int32_t RunJob(const tSharedRef<tMail>& job)
{
    tDriveManager& manager = TheDriveManager();
    switch (job->id) {
        case kFlashFlushWriteFile:
            FlushWriteJob(static_cast<const tFileIdRequest&>(*job));
            return 0;
        case kFlashFormatDrive: {
            const auto& request = static_cast<const tDriveTextRequest&>(*job);
            ReplyStatus(request, kFlashFormatReply, manager.FormatDrive(request.drive, request.text));
            return 0;
        }
        case kFlashEraseFile: {
            const auto& request = static_cast<const tFileIdRequest&>(*job);
            ReplyStatus(request, kFlashEraseReply, manager.EraseFile(request.fileId));
            return 0;
        }
        case kFlashWriteFileData: return WriteDataJob(static_cast<const tWriteDataRequest&>(*job));
        case kFlashCloseWriteFile: CloseWriteJob(static_cast<const tFileIdRequest&>(*job)); return 0;
        case kFlashRenameFile: {
            const auto& request = static_cast<const tRenameRequest&>(*job);
            ReplyStatus(request, kFlashRenameReply, manager.RenameFile(request.fileId, request.name));
            return 0;
        }
        case kFlashSetDriveLabel: {
            const auto& request = static_cast<const tDriveTextRequest&>(*job);
            ReplyStatus(request, kFlashLabelReply, manager.SetDriveLabel(request.drive, request.text));
            return 0;
        }
        case kFlashCopyFile: CopyJob(static_cast<tCopyJobMail&>(*job)); return 0;
        case kFlashVolumeCommand: {
            const auto& request = static_cast<const tDriveTextRequest&>(*job);
            ReplyStatus(request, kFlashVolumeReply, manager.DriveVolumeCommand(request.drive, request.text));
            return 0;
        }
        default: return 0;
    }
}

// Under the object mutex: once the queue is down to the throttle, every held
// acknowledgement goes out with the result of the job just finished.
void ReleaseWaiters(int32_t result)
{
    if (static_cast<int32_t>(Jobs().size()) > kJobThrottle) return;
    while (!Waiters().empty()) {
        tWriteWaiter waiter = Waiters().front();
        Waiters().pop_front();
        ReplyFile(waiter.reply, kFlashWriteReply, waiter.fileId, result);
    }
}

tSharedRef<tMail> TakeJob()
{
    if (Jobs().empty()) return {};
    tSharedRef<tMail> job = Jobs().front();
    Jobs().pop_front();
    return job;
}

}  // namespace

tCopyJobMail::tCopyJobMail() : tMail(kServiceFlash, kFlashCopyFile) {}

tCopyJobMail::~tCopyJobMail()
{
    delete destination;
    delete source;
}

void QueueFlashJob(tSharedRef<tMail> job)
{
    if (job == nullptr) return;
    tDriveManager& manager = TheDriveManager();
    manager.Lock();
    Jobs().push_back(std::move(job));
    manager.Unlock();
    EventFlagsSet(gJobFlags, 1);
}

int16_t FlashJobCount()
{
    tDriveManager& manager = TheDriveManager();
    manager.Lock();
    const auto count = static_cast<int16_t>(Jobs().size());
    manager.Unlock();
    return count;
}

int32_t RunFlashJobs()
{
    tDriveManager& manager = TheDriveManager();
    int32_t ran = 0;
    manager.Lock();
    tSharedRef<tMail> job = TakeJob();
    manager.Unlock();
    while (job != nullptr) {
        const int32_t result = RunJob(job);
        job = {};
        ++ran;
        manager.Lock();
        ReleaseWaiters(result);
        job = TakeJob();
        manager.Unlock();
    }
    return ran;
}

void FlashProgrammerTask(int32_t /*arg*/)
{
    for (;;) {
        EventFlagsWait(gJobFlags);
        RunFlashJobs();
    }
}

bool AddOpenWriter(tSharedRef<tFileWriter> writer, tMailboxHandle requester)
{
    tDriveManagerLock lock;
    int16_t drive = -1;
    int16_t item = -1;
    TheDriveManager().LocateFile(writer->FileId(), drive, item);
    for (tOpenWriter& entry : Writers()) {
        if (entry.writer != nullptr) continue;
        entry = tOpenWriter{writer, writer->FileId(), writer->Item(), drive, requester};
        return true;
    }
    return false;
}

bool HasOpenWriter(int32_t fileId)
{
    tDriveManagerLock lock;
    return FindWriter(fileId) != nullptr;
}

void ForgetOpenWriters(int16_t drive)
{
    tDriveManagerLock lock;
    for (tOpenWriter& entry : Writers()) {
        if (entry.writer != nullptr && entry.drive == drive) DropWriter(entry);
    }
}

void HoldWriteAcknowledgement(tMailboxHandle reply, int32_t fileId)
{
    tDriveManager& manager = TheDriveManager();
    manager.Lock();
    Waiters().push_back(tWriteWaiter{reply, fileId});
    manager.Unlock();
}

int32_t DriveManagerCopyFile(int32_t sourceFileId, int16_t destinationDrive, tMailboxHandle progress,
                             int32_t& newFileId)
{
    newFileId = -1;
    tDriveManager& manager = TheDriveManager();
    tCatalogFile file;
    if (manager.FindCatalogFile(sourceFileId, file) != kDriveOk) return kDriveNoSource;
    tSharedRef<tCopyJobMail> job = tSharedRef<tCopyJobMail>::New();
    if (job == nullptr) return kDriveNoSource;
    job->source = new tFileStream();
    if (!job->source->Open(sourceFileId, true)) return kDriveNoSource;
    tDriveInfo info;
    if (manager.GetDriveInfo(destinationDrive, info) != kDriveOk || info.mounted == 0) return kDriveBadDrive;
    if (info.volumeReady == 0) return kDriveUnknownFile;
    if (info.totalBytes - info.usedBytes < static_cast<uint64_t>(file.length)) return kDriveNotMounted;
    job->destination = new tFileWriter();
    int16_t item = -1;
    if (job->destination->Create(destinationDrive, file.name, file.time, static_cast<uint16_t>(file.attributes),
                                 file.kind, file.length, item) != kDriveOk)
        return kDriveNoDestination;
    newFileId = job->destination->FileId();
    job->progress = progress;
    QueueFlashJob(job);
    return kDriveOk;
}

void ResetFlashJobs()
{
    tDriveManager& manager = TheDriveManager();
    manager.Lock();
    Jobs().clear();
    Waiters().clear();
    manager.Unlock();
    tDriveManagerLock lock;
    for (tOpenWriter& entry : Writers()) {
        if (entry.writer != nullptr) DropWriter(entry);
    }
}
