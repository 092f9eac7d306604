/*
 * Keeps one device per drive slot and a catalogue that gives the files on mounted drives their
 * ids, and tells subscribers by mail when drives or files change. A tick posts a mail to the flash
 * mailbox; CheckMediaChange unmounts drives whose media serial differs, and PollMedia mounts what
 * is present and catalogues its files. File calls go from an id through the catalogue to a drive
 * and item number, and from there to the device. The drive manager mutex covers the devices, the
 * object mutex the catalogue, subscriptions and flags; where both are needed, the drive manager
 * mutex is taken first.
 */
#include "storage/drive_manager.h"

#include <algorithm>
#include <atomic>

#include "graphics/lcd_port.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "kernel/service_registry.h"
#include "storage/block_cache.h"
#include "storage/drive_manager_mutex.h"
#include "storage/fat.h"
#include "storage/fat_volume_device.h"
#include "storage/file_stream.h"
#include "storage/flash_programmer_task.h"

namespace {

// The object mutex held for a scope.
class tObjectLock {
public:
    explicit tObjectLock(tDriveManager& manager) : mManager(manager) { mManager.Lock(); }
    ~tObjectLock() { mManager.Unlock(); }
    tObjectLock(const tObjectLock&) = delete;
    tObjectLock& operator=(const tObjectLock&) = delete;

private:
    tDriveManager& mManager;
};

// RemountDrives casts a device of these kinds to tFatVolumeDevice without a further check, so a
// kind may be added here only if its device is of that class.
bool IsCardKind(int32_t kind)
{
    return kind == kDeviceRawDrive || kind == kDeviceMemoryCard;
}

}  // namespace

tDriveNotifyMail::tDriveNotifyMail(int16_t id, uint16_t tag, int16_t drive)
    : tMail(kServiceFlash, id), tag(tag), drive(drive)
{
}

tCopyProgressMail::tCopyProgressMail(int32_t fileId, int32_t copied, int32_t total, int32_t status)
    : tMail(kServiceFlash, kDriveCopyProgress), fileId(fileId), copied(copied), total(total), status(status)
{
}

tDriveManager::tDriveManager() = default;

tDriveManager::~tDriveManager() = default;

// Slots are filled from 0 up and the first row that yields no device ends the list, so the drives
// made here have no gaps between them.
void tDriveManager::BuildDeviceList()
{
    tDriveManagerLock lock;
    for (int16_t row = 0; row < kDriveSlots; ++row) {
        tSharedRef<tStorageDevice> device = CreateStorageDevice(row, row);
        if (device == nullptr) break;
        SetDevice(row, device);
    }
}

tSharedRef<tStorageDevice> tDriveManager::Device(int drive)
{
    if (drive < 0 || drive >= kDriveSlots) return {};
    tDriveManagerLock lock;
    return mDevices[drive];
}

bool tDriveManager::SetDevice(int drive, tSharedRef<tStorageDevice> device)
{
    if (drive < 0 || drive >= kDriveSlots) return false;
    tDriveManagerLock lock;
    // The cache names lines by drive number: a new device in the slot must
    // not be answered from the old one's lines.
    if (mDevices[drive] != device) DriveBlockCache().ClearCache();
    mDevices[drive] = std::move(device);
    return true;
}

// Clears the catalogue, subscriptions and flags but keeps the devices and mNextFileId, so an id
// handed out before the reset does not come to name a new file. Raising mCatalogueChanges makes a
// walk remembered by GetCatalogFile start afresh.
void tDriveManager::Reset()
{
    tDriveManagerLock lock;
    tObjectLock object(*this);
    mCatalogue.clear();
    ++mCatalogueChanges;
    // A drive that is still mounted with a nonzero serial now counts as changed, so the next
    // CheckMediaChange unmounts it and PollMedia mounts and catalogues it again.
    for (int32_t& serial : mMediaSerials) serial = 0;
    mDriveEvents.RemoveAll();
    mMounts.RemoveAll();
    mRemovals.RemoveAll();
    mChecksSuspended = false;
    mDrivesReady = false;
    mIndicatorDrawn = false;
    mFlashMailbox = kMailboxNone;
}

// ---- queries ----

int32_t tDriveManager::GetDriveCount(int16_t& count)
{
    tDriveManagerLock lock;
    tObjectLock object(*this);
    count = 0;
    for (int drive = 0; drive < kDriveSlots; ++drive) {
        // The highest filled slot decides, not the number of devices: with slots 0 and 2 filled
        // the count is 3, and a loop up to it may meet an empty slot.
        if (mDevices[drive] != nullptr) count = static_cast<int16_t>(drive + 1);
    }
    return kDriveOk;
}

int32_t tDriveManager::GetDriveKind(int16_t drive, int32_t& kind)
{
    kind = -1;
    tDriveManagerLock lock;
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    if (device == nullptr) return kDriveBadDrive;
    kind = device->kind;
    return kDriveOk;
}

int32_t tDriveManager::GetDriveInfo(int16_t drive, tDriveInfo& info)
{
    info = tDriveInfo();
    tDriveManagerLock lock;
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    if (device == nullptr) return kDriveBadDrive;
    info.kind = device->kind;
    info.mounted = device->mounted;
    info.volumeReady = device->volumeReady;
    info.writable = device->IsWritable() ? 1 : 0;
    info.transferUnit = device->GetTransferUnit();
    // The cast comes first so that the product is formed in 64 bits: 512-byte units times 16777216
    // blocks give 8589934592, which 32 bits cannot hold. A negative transfer unit counts as 0.
    info.totalBytes = static_cast<uint64_t>(std::max<int16_t>(info.transferUnit, 0)) * device->blockCount;
    info.usedBytes = info.totalBytes >= device->freeBytes ? info.totalBytes - device->freeBytes : 0;
    info.fileCount = device->fileCount;
    return kDriveOk;
}

int32_t tDriveManager::GetDriveDetails(int16_t drive, tDriveInfo& info)
{
    tDriveManagerLock lock;
    int32_t status = GetDriveInfo(drive, info);
    if (status != kDriveOk) return status;
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    if (device->mounted != 0) device->GetCardInfo(info.card);
    else info.card.cardInfoValid = 0;
    return kDriveOk;
}

int32_t tDriveManager::GetDriveName(int16_t drive, tString& name)
{
    name = tString();
    tDriveManagerLock lock;
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    if (device == nullptr) return kDriveBadDrive;
    device->GetDeviceName(name);
    return kDriveOk;
}

int32_t tDriveManager::GetDriveVolumeState(int16_t drive, int32_t& state)
{
    state = kVolumeNoMedia;
    tDriveManagerLock lock;
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    if (device == nullptr) return kDriveBadDrive;
    device->GetVolumeState(state);
    return kDriveOk;
}

int32_t tDriveManager::ValidateDriveFileName(int16_t drive, const tString& name)
{
    tDriveManagerLock lock;
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    if (device == nullptr) return kDriveBadDrive;
    return device->ValidateFileName(name);
}

int32_t tDriveManager::UnlockDriveWrites(int16_t drive, int32_t code)
{
    tDriveManagerLock lock;
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    if (device == nullptr) return kDriveBadDrive;
    return device->UnlockWrites(code);
}

void tDriveManager::FlushAllDrives()
{
    tDriveManagerLock lock;
    tObjectLock object(*this);
    for (int drive = 0; drive < kDriveSlots; ++drive) {
        tSharedRef<tStorageDevice> device = DriveDevice(drive);
        if (device != nullptr && device->mounted != 0) device->Flush();
    }
}

void tDriveManager::SetMediaChecksSuspended(uint8_t suspended)
{
    tDriveManagerLock lock;
    tObjectLock object(*this);
    mChecksSuspended = suspended != 0;
}

// ---- catalogue ----

int32_t tDriveManager::FindEntry(int32_t fileId)
{
    // File ids are never reused, so at most one live entry has the id. A
    // walk of the catalogue opens the file it was just handed: that entry
    // is tried first.
    auto matches = [&](size_t i) { return mCatalogue[i].fileId == fileId && mCatalogue[i].drive >= 0; };
    // The hint is only a guess, since entries move when others are removed, so both its range and
    // the id it points at are tested before use.
    if (mEntryHint < mCatalogue.size() && matches(mEntryHint)) return static_cast<int32_t>(mEntryHint);
    for (size_t i = 0; i < mCatalogue.size(); ++i) {
        if (matches(i)) {
            mEntryHint = i;
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// The caller holds the object mutex. An entry with a negative drive is free. Appending may move
// the catalogue's storage, so references to entries must be taken after this call.
int32_t tDriveManager::FreeEntryIndex()
{
    for (size_t i = 0; i < mCatalogue.size(); ++i) {
        if (mCatalogue[i].drive < 0) return static_cast<int32_t>(i);
    }
    mCatalogue.emplace_back();
    ++mCatalogueChanges;
    return static_cast<int32_t>(mCatalogue.size() - 1);
}

// Called with the object mutex held, which it gives up while it asks the device: the drive manager
// mutex must come first, and waiting for it with the object mutex in hand could deadlock against a
// task in FlushAllDrives. The entry has to be a copy, since the catalogue may change in that gap.
// When the slot is empty by then, only the id, drive and beingWritten are filled.
void tDriveManager::FillCatalogFile(const tCatalogEntry& entry, tCatalogFile& file)
{
    file.fileId = entry.fileId;
    file.drive = entry.drive;
    file.beingWritten = entry.beingWritten;
    int16_t item = entry.item;
    Unlock();
    {
        tDriveManagerLock lock;
        tSharedRef<tStorageDevice> device = DriveDevice(entry.drive);
        if (device != nullptr) {
            file.length = device->GetFileLength(item);
            file.attributes = device->GetFileAttributes(item);
            file.kind = device->GetFileKind(item);
            device->GetFileName(file.name, item);
            file.time = device->GetFileTime(item);
        }
    }
    Lock();
}

int32_t tDriveManager::GetCatalogFileCount(int16_t& count)
{
    tObjectLock object(*this);
    count = 0;
    for (const tCatalogEntry& entry : mCatalogue) {
        if (entry.drive >= 0 && entry.item >= 0) ++count;
    }
    return kDriveOk;
}

int32_t tDriveManager::GetCatalogFile(int16_t n, tCatalogFile& file)
{
    file = tCatalogFile();
    tObjectLock object(*this);
    // A walk asks for n, n + 1, ... in turn: while the catalogue has not
    // changed since, the count goes on after the entry handed out last
    // instead of starting again from the first.
    size_t i = 0;
    int16_t seen = 0;
    // After n = 0 was found at index 0, a request for n = 1 starts at index 1 with seen = 1; if
    // that entry is free it is passed over and index 2 can match. The same or a smaller n starts
    // from the first entry.
    if (mWalk.changes == mCatalogueChanges && mWalk.n >= 0 && n > mWalk.n) {
        i = mWalk.index + 1;
        seen = static_cast<int16_t>(mWalk.n + 1);
    }
    for (; i < mCatalogue.size(); ++i) {
        const tCatalogEntry& entry = mCatalogue[i];
        if (entry.drive < 0 || entry.item < 0) continue;
        if (seen++ == n) {
            // Noted before FillCatalogFile, which lets go of the object mutex: afterwards i could
            // belong to a different state of the catalogue.
            mWalk = tWalkPoint{n, i, mCatalogueChanges};
            mEntryHint = i;
            tCatalogEntry copy = entry;
            FillCatalogFile(copy, file);
            return kDriveOk;
        }
    }
    return kDriveBadDrive;
}

int32_t tDriveManager::FindCatalogFile(int32_t fileId, tCatalogFile& file)
{
    file = tCatalogFile();
    tObjectLock object(*this);
    int32_t index = FindEntry(fileId);
    if (index < 0) return kDriveBadDrive;
    tCatalogEntry copy = mCatalogue[static_cast<size_t>(index)];
    FillCatalogFile(copy, file);
    return kDriveOk;
}

// The object mutex is released on return, so the index serves only to tell found from not found;
// another task may have moved the entry since. An unknown id gives -1 for all three results.
int32_t tDriveManager::LocateFile(int32_t fileId, int16_t& drive, int16_t& item)
{
    tObjectLock object(*this);
    int32_t index = FindEntry(fileId);
    drive = index < 0 ? int16_t{-1} : mCatalogue[static_cast<size_t>(index)].drive;
    item = index < 0 ? int16_t{-1} : mCatalogue[static_cast<size_t>(index)].item;
    return index;
}

bool tDriveManager::IsFileBeingWritten(int32_t fileId)
{
    tObjectLock object(*this);
    int32_t index = FindEntry(fileId);
    return index >= 0 && mCatalogue[static_cast<size_t>(index)].beingWritten != 0;
}

void tDriveManager::SetFileBeingWritten(int32_t fileId, uint8_t beingWritten)
{
    tObjectLock object(*this);
    int32_t index = FindEntry(fileId);
    if (index >= 0) mCatalogue[static_cast<size_t>(index)].beingWritten = beingWritten;
}

void tDriveManager::RemoveCatalogFile(int32_t fileId)
{
    {
        tObjectLock object(*this);
        int32_t index = FindEntry(fileId);
        if (index >= 0) {
            // The last entry fills the hole, so the rest need not shift, but the order changes and
            // a position n obtained earlier may now name another file.
            mCatalogue[static_cast<size_t>(index)] = mCatalogue.back();
            mCatalogue.pop_back();
            ++mCatalogueChanges;
        }
    }
    NotifyDrivesChanged();
}

int32_t tDriveManager::CreateCatalogFile(int16_t drive, const tString& path, int32_t time, int32_t attributes,
                                         int32_t kind, int32_t expectedLength, int16_t& item)
{
    item = -1;
    tDriveManagerLock lock;
    tObjectLock object(*this);
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    if (device == nullptr || device->mounted == 0) return kDriveNotMounted;
    int32_t index = -1;
    // A single-file device reuses the entry its drive already has, so on success the new file
    // takes the place of the old one and the old id is no longer found.
    if (device->kind == kDeviceSingleFile) {
        for (size_t i = 0; i < mCatalogue.size(); ++i) {
            if (mCatalogue[i].drive == drive) {
                index = static_cast<int32_t>(i);
                break;
            }
        }
    }
    if (index < 0) index = FreeEntryIndex();
    if (index < 0) return kDriveNoEntry;
    // The id is used up even if CreateFile fails, which keeps ids unique.
    int32_t fileId = mNextFileId++;
    int16_t created = -1;
    int32_t status = device->CreateFile(fileId, path, time, attributes, kind, expectedLength, created);
    tCatalogEntry& entry = mCatalogue[static_cast<size_t>(index)];
    ++mCatalogueChanges;
    if (status != kDriveOk) {
        // Only a fresh entry is taken out again; a reused one still has its drive number and goes
        // on describing the old file.
        if (entry.drive < 0) mCatalogue.erase(mCatalogue.begin() + index);
        return status;
    }
    entry = tCatalogEntry{fileId, drive, created, 1};
    item = created;
    return kDriveOk;
}

int32_t tDriveManager::ReadFileBytes(int32_t fileId, int32_t offset, int32_t length, tSizedByteBuffer& out)
{
    out = tSizedByteBuffer();
    tFileStream stream;
    if (!stream.Open(fileId, true)) return kDriveBadDrive;
    int32_t fileLength = stream.FileLength();
    // Testing the offset against the file length first keeps the subtraction below positive. In a
    // file of 1000 bytes, offset 900 and length 200 are cut to 100 bytes, while offset 1000 is
    // refused. A bad range and a failed allocation share one status.
    if (offset < 0 || length <= 0 || offset >= fileLength) return kDriveNotMounted;
    length = std::min(length, fileLength - offset);
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(length);
    if (bytes == nullptr) return kDriveNotMounted;
    stream.Seek(offset);
    stream.ReadBytes(bytes.Get(), length);
    out.bytes = bytes;
    out.length = length;
    return kDriveOk;
}

// ---- file and volume work ----

int32_t tDriveManager::EraseFile(int32_t fileId)
{
    int32_t status;
    {
        tDriveManagerLock lock;
        tObjectLock object(*this);
        int32_t index = FindEntry(fileId);
        if (index < 0) return kDriveUnknownFile;
        tCatalogEntry entry = mCatalogue[static_cast<size_t>(index)];
        if (entry.beingWritten != 0) return kDriveBadDrive;
        tSharedRef<tStorageDevice> device = DriveDevice(entry.drive);
        if (device == nullptr) return kDriveUnknownFile;
        // A medium that is only ever read (a raw host drive) keeps its files.
        if (!device->IsWritable()) return kDriveReadOnly;
        status = device->DeleteFile(entry.item);
        if (status != kDriveOk) return status;
        // Looked up afresh: if the device changed the catalogue during DeleteFile, for instance by
        // dropping the entry through RemoveCatalogFile, the old index could hit another file.
        index = FindEntry(fileId);
        if (index >= 0) {
            mCatalogue[static_cast<size_t>(index)] = mCatalogue.back();
            mCatalogue.pop_back();
            ++mCatalogueChanges;
        }
    }
    NotifyDrivesChanged();
    return status;
}

int32_t tDriveManager::RenameFile(int32_t fileId, const tString& newName)
{
    int16_t drive = -1;
    int16_t item = -1;
    if (LocateFile(fileId, drive, item) < 0) return kDriveUnknownFile;
    int32_t status;
    {
        tDriveManagerLock lock;
        tSharedRef<tStorageDevice> device = DriveDevice(drive);
        if (device == nullptr || device->mounted == 0) return kDriveUnknownFile;
        status = device->RenameFile(item, newName);
    }
    if (status == kDriveOk) NotifyDrivesChanged();
    return status;
}

int32_t tDriveManager::FormatDrive(int16_t drive, const tString& label)
{
    int32_t status;
    {
        tDriveManagerLock lock;
        tSharedRef<tStorageDevice> device = DriveDevice(drive);
        if (device == nullptr || device->mounted == 0) return kDriveBadDrive;
        // A medium that is only ever read is refused as write-protected.
        if (!device->IsWritable()) return kDriveReadOnly;
        status = device->Format(label);
        if (status == kDriveOk) {
            tObjectLock object(*this);
            // Without a notice, because NotifyDrivesChanged follows below once both mutexes are
            // released. The drive stays mounted with no catalogue entries.
            DropDriveEntries(drive, false);
        }
    }
    NotifyDrivesChanged();
    return status;
}

int32_t tDriveManager::DriveVolumeCommand(int16_t drive, const tString& text)
{
    int32_t status;
    {
        tDriveManagerLock lock;
        tSharedRef<tStorageDevice> device = DriveDevice(drive);
        if (device == nullptr || device->mounted == 0) return kDriveBadDrive;
        status = device->VolumeCommand(text);
        if (status == kDriveOk) {
            tObjectLock object(*this);
            DropDriveEntries(drive, false);
        }
    }
    NotifyDrivesChanged();
    return status;
}

int32_t tDriveManager::SetDriveLabel(int16_t drive, const tString& label)
{
    int32_t status;
    {
        tDriveManagerLock lock;
        tSharedRef<tStorageDevice> device = DriveDevice(drive);
        if (device == nullptr || device->mounted == 0) return kDriveBadDrive;
        status = device->SetVolumeLabel(label);
    }
    // A new label goes out as a mount notice, so the mount subscribers hear of it, while the
    // catalogue and its ids stay as they are.
    if (status == kDriveOk) NotifyDrive(kDriveNotifyMounted, drive);
    return status;
}

// ---- notifications ----

void tDriveManager::Notify(tSubscriptionList& list, int16_t id, int16_t drive)
{
    // Posting happens outside the object mutex: a subscriber may outrank
    // this task and run at once.
    tMailboxHandle targets[kSubscriberCapacity];
    uint16_t tags[kSubscriberCapacity];
    int count = 0;
    {
        tObjectLock object(*this);
        // Done even with no subscribers, so that one who comes later is told at once by
        // SubscribeDriveEvents. The release order lets a reader that loads the counter with
        // acquire order see what was written before the notice.
        if (id == kDriveNotifyChanged) {
            mDrivesReady = true;
            mChangeNotices.fetch_add(1, std::memory_order_release);
        }
        for (int32_t i = 0; i < list.Count() && count < kSubscriberCapacity; ++i) {
            targets[count] = list.At(i).subscriber;
            tags[count] = static_cast<uint16_t>(list.At(i).eventId);
            ++count;
        }
    }
    for (int i = 0; i < count; ++i) {
        tSharedRef<tDriveNotifyMail> mail = tSharedRef<tDriveNotifyMail>::New(id, tags[i], drive);
        if (mail == nullptr) continue;
        (void)MailboxSend(targets[i], mail, kMailCallTimeoutMs);
    }
}

void tDriveManager::NotifyDrivesChanged()
{
    Notify(mDriveEvents, kDriveNotifyChanged, -1);
}

void tDriveManager::NotifyDrive(int16_t id, int16_t drive)
{
    Notify(id == kDriveNotifyRemoved ? mRemovals : mMounts, id, drive);
}

void tDriveManager::SubscribeDriveEvents(uint16_t tag, tMailboxHandle subscriber)
{
    bool ready;
    bool added;
    {
        tObjectLock object(*this);
        added = mDriveEvents.Add(tag, subscriber, {});
        // Read in the same hold as the Add: a first change before it leaves ready true and the
        // mail is posted below, and one after it finds the subscriber in the list. Either way the
        // change is not missed.
        ready = mDrivesReady;
    }
    if (added && ready) {
        tSharedRef<tDriveNotifyMail> mail = tSharedRef<tDriveNotifyMail>::New(kDriveNotifyChanged, tag, int16_t{-1});
        if (mail != nullptr) (void)MailboxSend(subscriber, mail, kMailCallTimeoutMs);
    }
}

// Notify posts from a copy of the list after letting its hold go, so a mail may still arrive
// shortly after this returns.
void tDriveManager::UnsubscribeDriveEvents(uint16_t tag, tMailboxHandle subscriber)
{
    tObjectLock object(*this);
    mDriveEvents.Remove(tag, subscriber);
}

void tDriveManager::SubscribeDriveMounts(uint16_t tag, tMailboxHandle subscriber)
{
    // Held through the walk below, so PollMedia cannot mount a drive between joining the list and
    // the report of drives already mounted, which could double a notice.
    tDriveManagerLock lock;
    bool added;
    {
        tObjectLock object(*this);
        added = mMounts.Add(tag, subscriber, {});
    }
    if (!added) return;
    for (int16_t drive = 0; drive < kDriveSlots; ++drive) {
        tSharedRef<tStorageDevice> device = DriveDevice(drive);
        if (device == nullptr || device->mounted == 0) continue;
        tSharedRef<tDriveNotifyMail> mail = tSharedRef<tDriveNotifyMail>::New(kDriveNotifyMounted, tag, drive);
        if (mail != nullptr) (void)MailboxSend(subscriber, mail, kMailCallTimeoutMs);
    }
}

void tDriveManager::UnsubscribeDriveMounts(uint16_t tag, tMailboxHandle subscriber)
{
    tObjectLock object(*this);
    mMounts.Remove(tag, subscriber);
}

void tDriveManager::SubscribeDriveRemovals(uint16_t tag, tMailboxHandle subscriber)
{
    tObjectLock object(*this);
    mRemovals.Add(tag, subscriber, {});
}

void tDriveManager::UnsubscribeDriveRemovals(uint16_t tag, tMailboxHandle subscriber)
{
    tObjectLock object(*this);
    mRemovals.Remove(tag, subscriber);
}

// ---- media ----

void tDriveManager::CatalogueDrive(int16_t drive, tStorageDevice& device)
{
    // Existing entries are not looked for, so the drive must have none when this runs: PollMedia
    // takes only unmounted drives, and RemountDrives drops the old entries first. The caller holds
    // the object mutex.
    for (int16_t item = 0; item < device.fileCount; ++item) {
        if (!device.IsFileValid(item)) continue;
        int32_t index = FreeEntryIndex();
        device.SetCatalogueId(item, mNextFileId);
        mCatalogue[static_cast<size_t>(index)] = tCatalogEntry{mNextFileId, drive, item, 0};
        ++mCatalogueChanges;
        ++mNextFileId;
    }
}

// The caller holds the object mutex. Only when the drive had entries are its open writers
// forgotten, the block cache cleared and, if asked for, the notice sent.
void tDriveManager::DropDriveEntries(int16_t drive, bool notify)
{
    bool removed = false;
    for (size_t i = 0; i < mCatalogue.size();) {
        if (mCatalogue[i].drive == drive) {
            // The index stays put because the moved entry is still untested. Dropping drive 1 from
            // entries of drives 1, 0, 1: the last one moves to the front, is tested in turn and
            // replaced by the entry of drive 0, which is kept.
            mCatalogue[i] = mCatalogue.back();
            mCatalogue.pop_back();
            ++mCatalogueChanges;
            removed = true;
        } else {
            ++i;
        }
    }
    if (!removed) return;
    ForgetOpenWriters(drive);
    DriveBlockCache().ClearCache();
    if (notify) NotifyDrivesChanged();
}

void tDriveManager::PollMedia()
{
    tDriveManagerLock lock;
    tObjectLock object(*this);
    bool mountedAny = false;
    for (int16_t drive = 0; drive < kDriveSlots; ++drive) {
        tSharedRef<tStorageDevice> device = DriveDevice(drive);
        if (device != nullptr && device->mounted == 0) device->PollMedia();
    }
    for (int16_t drive = 0; drive < kDriveSlots; ++drive) {
        tSharedRef<tStorageDevice> device = DriveDevice(drive);
        if (device == nullptr || device->mounted != 0 || !device->IsMediaPresent()) continue;
        device->Mount();
        if (device->mounted == 0) continue;
        int32_t serial = device->GetMediaSerial();
        // A serial of -1 leaves the drive mounted but without new entries or notices. The stored 0
        // makes the next CheckMediaChange see a difference, whether the serial is still -1 or has
        // become another nonzero value, and so try the mount again.
        if (serial == -1) {
            mMediaSerials[drive] = 0;
            continue;
        }
        mMediaSerials[drive] = serial;
        // Mount subscribers are told before the drive's files are catalogued; the single change
        // notice after the loop follows once the files of all newly mounted drives are listed.
        NotifyDrive(kDriveNotifyMounted, drive);
        CatalogueDrive(drive, *device);
        mountedAny = true;
    }
    if (mountedAny) NotifyDrivesChanged();
}

void tDriveManager::CheckMediaChange()
{
    tDriveManagerLock lock;
    tObjectLock object(*this);
    if (mChecksSuspended) return;
    for (int16_t drive = 0; drive < kDriveSlots; ++drive) {
        tSharedRef<tStorageDevice> device = DriveDevice(drive);
        if (device == nullptr || device->mounted == 0) continue;
        if (device->GetMediaSerial() == mMediaSerials[drive]) continue;
        device->Unmount();
        DropDriveEntries(drive, true);
        // PollMedia below mounts only drives with mounted at 0, so clearing it here lets a swapped
        // card be mounted in the same call. With serial 5 stored and 7 read, the old files go, the
        // removal is announced, and the new card is then mounted and 7 stored.
        device->mounted = 0;
        device->volumeReady = 0;
        device->freeBytes = 0;
        NotifyDrive(kDriveNotifyRemoved, drive);
    }
    PollMedia();
}

void tDriveManager::SetFlashMailbox(tMailboxHandle handle)
{
    tObjectLock object(*this);
    mFlashMailbox = handle;
}

tMailboxHandle tDriveManager::FlashMailbox()
{
    tObjectLock object(*this);
    return mFlashMailbox;
}

void tDriveManager::RequestMediaCheck()
{
    // Runs inside the tick's interrupt: no mutex, only a post.
    tMailboxHandle target = mFlashMailbox;
    if (target.slot < 0) return;
    tSharedRef<tMail> mail = tSharedRef<tMail>::New(kServiceFlash, int16_t{0});
    if (mail != nullptr) (void)MailboxSend(target, mail, kMailCallTimeoutMs);
}

void DriveManagerMediaPollTick(int32_t /*elapsedMs*/)
{
    TheDriveManager().RequestMediaCheck();
}

// ---- remounting and map folders ----

void tDriveManager::SetMapSource(int32_t mapSource)
{
    tObjectLock object(*this);
    mMapSource = mapSource;
}

namespace {
// Atomic because it is set and read without a mutex; RebuildMapFolders loads it once so that the
// null test and the call use the same pointer.
std::atomic<tMapSourceReader> gMapSourceReader{nullptr};
}  // namespace

void SetMapSourceReader(tMapSourceReader reader)
{
    gMapSourceReader.store(reader);
}

// The reader is called before a mutex is taken here. With no reader the source is 0, which gives
// the topo folder in folders[0] and empty texts in the rest.
void tDriveManager::RebuildMapFolders(tString folders[kMapFolderCount])
{
    const tMapSourceReader reader = gMapSourceReader.load();
    SetMapSource(reader != nullptr ? reader() : 0);
    int32_t source;
    {
        tObjectLock object(*this);
        source = mMapSource;
    }
    // This also discards the texts put in with SetDriveMapFolder, so the loop below returns what
    // the source gives.
    SetDriveMapSource(source);
    for (int i = 0; i < kMapFolderCount; ++i) folders[i] = DriveMapFolder(i);
}

void tDriveManager::RemountDrives()
{
    tString folders[kMapFolderCount];
    RebuildMapFolders(folders);
    {
        tDriveManagerLock lock;
        tObjectLock object(*this);
        for (int16_t drive = 0; drive < kDriveSlots; ++drive) {
            tSharedRef<tStorageDevice> device = DriveDevice(drive);
            if (device == nullptr || !IsCardKind(device->kind)) continue;
            // Dropped even if the drive is not mounted. The files of a mounted drive are
            // catalogued anew below with new ids, so ids held from before the remount are no
            // longer found.
            DropDriveEntries(drive, false);
            if (device->mounted == 0) continue;
            static_cast<tFatVolumeDevice&>(*device).CreateDefaultFolders();
            CatalogueDrive(drive, *device);
        }
    }
    NotifyDrivesChanged();
}

// ---- activity icon ----

void tDriveManager::ShowDriveActivity(int16_t drive, int16_t icon)
{
    // Only the first call after the overlay's refresh draws; the rest cost
    // one atomic exchange.
    if (mIndicatorDrawn.exchange(true)) return;
    // The flag is already set, so if nothing can be drawn there is no second try until the flag is
    // cleared.
    DrawActivityIcon(drive, icon);
}

void tDriveManager::DrawActivityIcon(int16_t drive, int16_t icon)
{
    tResourceManager& resources = ResourceManager();
    resources.Lock();
    // The view draws into the display's own frame buffer; it is made again
    // when the display has none yet or has changed it.
    uint8_t* frame = LcdPort().getFrameBuffer();
    tGraphicsContext* context = mSystemView != nullptr ? mSystemView->Context() : nullptr;
    if (frame == nullptr) {
        mSystemView = nullptr;
    } else if (context == nullptr || context->surface.Data() != frame) {
        mSystemView = nullptr;
        tCountedHandle surface;
        // A result of 0 means the surface was made. On failure the view stays null and the icon is
        // left out.
        if (CreateSurface(PackSize(kLcdWidth, kLcdHeight), false, kSurfaceLcd, surface) == 0) {
            mSystemView = tSharedRef<tView>::New();
            if (mSystemView != nullptr) mSystemView->SetSurface(surface);
        }
    }
    const tBitmapSetRow* builtin = resources.BitmapSet(0);
    tResolvedIcon image;
    if (mSystemView != nullptr && builtin != nullptr && icon >= 0 && icon < builtin->itemCount &&
        resources.ResolveIcon(builtin, icon, image)) {
        mSystemView->DrawBitmap(kActivityIconX + kActivityIconStep * drive, kActivityIconY, image.image, true, 0);
        (void)mSystemView->Present();
    }
    resources.Unlock();
}

// Arms the next ShowDriveActivity call to draw; until this or Reset runs, calls after the first
// return at once.
void tDriveManager::ClearActivityIndicator()
{
    mIndicatorDrawn = false;
}

bool tDriveManager::ActivityIndicatorDrawn()
{
    return mIndicatorDrawn;
}

tDriveManager& TheDriveManager()
{
    // Made on first use, once the heap is up; never destroyed while the
    // program runs.
    static tDriveManager* manager = new tDriveManager();
    return *manager;
}
