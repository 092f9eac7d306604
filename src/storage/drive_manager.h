// The drive manager: the one owner of every storage device of the unit. It
// keeps the drive list (reached through drive_devices.h), watches the drives for inserted,
// changed and removed media, mounts what it finds, gives every file on every
// mounted drive a program-wide file id in its catalogue, and tells subscribed
// tasks when drives or files change.
//
// Lock order: DriveManagerMutex first, then the object mutex; device calls
// always run under DriveManagerMutex. The activity icon is drawn under the
// graphics resource manager's lock, taken inside DriveManagerMutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/containers.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "storage/drive_devices.h"
#include "storage/map_file_kinds.h"
#include "storage/storage_device.h"

// Class-8 mails the drive manager sends.
enum : int16_t {
    kDriveNotifyChanged = 14,  // drives changed: tag
    kDriveNotifyMounted = 20,  // drive mounted: tag, drive
    kDriveNotifyRemoved = 23,  // drive removed: tag, drive
    kDriveCopyProgress = 30,   // copy progress: file id, bytes copied, total
};

// Notification mail: the subscriber's tag and, for 20 and 23, the drive.
class tDriveNotifyMail final : public tMail {
public:
    tDriveNotifyMail(int16_t id, uint16_t tag, int16_t drive);
    uint16_t tag;
    int16_t drive;
};

// Progress of a copy job. The last report of a failed copy carries the
// cause in status (3 the source could not be read, 5 the copy could not be
// written in full) and the bytes copied before the copy stopped; the partial
// copy is deleted by then. Every other report has status 0.
class tCopyProgressMail final : public tMail {
public:
    tCopyProgressMail(int32_t fileId, int32_t copied, int32_t total, int32_t status = 0);
    int32_t fileId;
    int32_t copied;
    int32_t total;
    int32_t status;
};

// One file of the catalogue.
struct tCatalogFile {
    int32_t fileId = -1;
    int32_t length = 0;
    int16_t drive = -1;
    int16_t attributes = 0;
    int32_t kind = 0;
    tString name;
    int32_t time = 0;  // seconds since 1 January 2000
    uint8_t beingWritten = 0;
};

// The details of a drive.
struct tDriveInfo {
    int32_t kind = -1;
    uint8_t mounted = 0;
    uint8_t volumeReady = 0;
    uint8_t writable = 0;  // files can be written (not a read-only card)
    uint64_t totalBytes = 0;
    uint64_t usedBytes = 0;
    int16_t transferUnit = 0;
    int16_t fileCount = 0;
    tCardIdentification card;
};

// Drive manager statuses (other values come from the devices).
enum : int32_t {
    kDriveOk = 0,
    kDriveBadDrive = 1,     // bad or unmounted drive, file being written, no writer
    kDriveUnknownFile = 2,  // unknown file id (erase, rename)
    kDriveNoSource = 3,     // copy source not readable
    kDriveReadOnly = 3,     // format or erase on a medium that is only read
    kDriveNotMounted = 4,   // not mounted (create), no room (copy), nothing to read
    kDriveNoDestination = 5,
    kDriveNoEntry = 6,      // no catalogue entry to be had
};

class tFileStream;
class tFileWriter;
class tView;

class tDriveManager {
public:
    static constexpr int kSubscriberCapacity = 10;
    static constexpr int32_t kActivityIconX = 540;
    static constexpr int32_t kActivityIconStep = 25;
    static constexpr int32_t kActivityIconY = 447;

    tDriveManager();
    ~tDriveManager();
    tDriveManager(const tDriveManager&) = delete;
    tDriveManager& operator=(const tDriveManager&) = delete;

    // Fills the drive list from the device table (rows until one yields no
    // device). Nothing is mounted.
    void BuildDeviceList();
    // The drive list (DriveDevice and SetDriveDevice of drive_devices.h):
    // the device of a drive, null for an empty slot or a bad number; and
    // putting a device into a slot (null empties it), false for a bad number.
    tSharedRef<tStorageDevice> Device(int drive);
    bool SetDevice(int drive, tSharedRef<tStorageDevice> device);

    // Queries. Statuses 0, or 1 for a drive outside the list (outputs then
    // hold their defaults).
    int32_t GetDriveCount(int16_t& count);
    int32_t GetDriveKind(int16_t drive, int32_t& kind);
    int32_t GetDriveInfo(int16_t drive, tDriveInfo& info);
    int32_t GetDriveDetails(int16_t drive, tDriveInfo& info);
    int32_t GetDriveName(int16_t drive, tString& name);
    int32_t GetDriveVolumeState(int16_t drive, int32_t& state);
    int32_t ValidateDriveFileName(int16_t drive, const tString& name);
    int32_t UnlockDriveWrites(int16_t drive, int32_t code);
    void FlushAllDrives();
    void SetMediaChecksSuspended(uint8_t suspended);

    // The catalogue.
    int32_t GetCatalogFileCount(int16_t& count);
    int32_t GetCatalogFile(int16_t n, tCatalogFile& file);
    int32_t FindCatalogFile(int32_t fileId, tCatalogFile& file);
    // Index of the entry, or -1 (drive and item then -1).
    int32_t LocateFile(int32_t fileId, int16_t& drive, int16_t& item);
    bool IsFileBeingWritten(int32_t fileId);
    void SetFileBeingWritten(int32_t fileId, uint8_t beingWritten);
    // Removes an entry a device dropped itself; notification 14.
    void RemoveCatalogFile(int32_t fileId);
    // Creates a file and its entry (marked being written). Statuses 0, 4 not
    // mounted, 6 no entry, else the device's.
    int32_t CreateCatalogFile(int16_t drive, const tString& path, int32_t time, int32_t attributes, int32_t kind,
                              int32_t expectedLength, int16_t& item);
    // Reads up to length bytes at offset (cut at the file's end). Statuses 0,
    // 1 unknown file, 4 nothing to read.
    int32_t ReadFileBytes(int32_t fileId, int32_t offset, int32_t length, tSizedByteBuffer& out);

    // File and volume work (the bodies of the Flash task's requests).
    int32_t EraseFile(int32_t fileId);
    int32_t RenameFile(int32_t fileId, const tString& newName);
    int32_t FormatDrive(int16_t drive, const tString& label);
    int32_t DriveVolumeCommand(int16_t drive, const tString& text);
    int32_t SetDriveLabel(int16_t drive, const tString& label);

    // Subscriptions (at most 10 per kind; a full list refuses silently).
    void SubscribeDriveEvents(uint16_t tag, tMailboxHandle subscriber);
    void UnsubscribeDriveEvents(uint16_t tag, tMailboxHandle subscriber);
    void SubscribeDriveMounts(uint16_t tag, tMailboxHandle subscriber);
    void UnsubscribeDriveMounts(uint16_t tag, tMailboxHandle subscriber);
    void SubscribeDriveRemovals(uint16_t tag, tMailboxHandle subscriber);
    void UnsubscribeDriveRemovals(uint16_t tag, tMailboxHandle subscriber);

    // Media. CheckMediaChange unmounts drives whose media serial changed
    // (entries dropped with 14, then 23) and mounts drives whose media is
    // present (20 each, then one 14).
    void CheckMediaChange();
    void PollMedia();
    // From the tick every second: posts request 0 to the Flash task once
    // it has a mailbox.
    void RequestMediaCheck();
    void SetFlashMailbox(tMailboxHandle handle);
    [[nodiscard]] tMailboxHandle FlashMailbox();

    // Map folders from the map source, then every FAT card drive catalogued
    // again (with its default folders made); notification 14.
    void RemountDrives();
    void SetMapSource(int32_t mapSource);
    void RebuildMapFolders(tString folders[kMapFolderCount]);

    // The drive activity icon: built-in bitmap `icon` (73 or 74) drawn
    // straight into the screen at x = 540 + 25 x drive, y = 447, and the
    // frame handed to the display. Drawn at most once until the flag is
    // cleared (the status overlay's refresh clears it), and only while the
    // display has a frame buffer to draw into.
    void ShowDriveActivity(int16_t drive, int16_t icon);
    void ClearActivityIndicator();
    [[nodiscard]] bool ActivityIndicatorDrawn();

    void Lock() { MutexLock(mMutex); }
    void Unlock() { MutexUnlock(mMutex); }

    // Sends notification 14 to every drive-event subscriber.
    void NotifyDrivesChanged();
    // Without the mutex, for host threads: the number of notifications 14
    // sent so far, counted before each is posted (a subscriber that loads
    // what the drives hold tells by it which changes it has taken in).
    [[nodiscard]] uint64_t ChangeNotices() const { return mChangeNotices.load(std::memory_order_acquire); }
    void NotifyDrive(int16_t id, int16_t drive);

    // Forgets the catalogue, the serials, the subscribers and the flags
    // (tests; the drive list stays).
    void Reset();

private:
    struct tCatalogEntry {
        int32_t fileId = -1;
        int16_t drive = -1;
        int16_t item = -1;
        uint8_t beingWritten = 0;
    };

    int32_t FreeEntryIndex();
    void CatalogueDrive(int16_t drive, tStorageDevice& device);
    void DropDriveEntries(int16_t drive, bool notify);
    void FillCatalogFile(const tCatalogEntry& entry, tCatalogFile& file);
    void Notify(tSubscriptionList& list, int16_t id, int16_t drive);
    int32_t FindEntry(int32_t fileId);

    void DrawActivityIcon(int16_t drive, int16_t icon);

    tSharedRef<tStorageDevice> mDevices[kDriveSlots];
    int32_t mMediaSerials[kDriveSlots] = {};
    // Set without the object mutex: the card devices ask for every block.
    std::atomic<bool> mIndicatorDrawn{false};
    std::atomic<uint64_t> mChangeNotices{0};
    // The system drawing view: on the display's own frame buffer.
    tSharedRef<tView> mSystemView;
    int32_t mMapSource = 0;
    std::vector<tCatalogEntry> mCatalogue;
    // The entry FindEntry tries first: the last one found or handed out.
    size_t mEntryHint = 0;
    // Counts the changes of the catalogue (entries added, removed or
    // moved), and where GetCatalogFile last counted to (n at entry index)
    // at which count.
    uint32_t mCatalogueChanges = 0;
    struct tWalkPoint {
        int16_t n = -1;
        size_t index = 0;
        uint32_t changes = 0;
    };
    tWalkPoint mWalk;
    int32_t mNextFileId = 0;
    tMailboxHandle mFlashMailbox;
    tMutex mMutex;
    tSubscriptionList mDriveEvents{kSubscriberCapacity};
    tSubscriptionList mMounts{kSubscriberCapacity};
    tSubscriptionList mRemovals{kSubscriberCapacity};
    bool mChecksSuspended = false;
    bool mDrivesReady = false;
};

// The one drive manager (made on first use).
tDriveManager& TheDriveManager();

// The tick's 1000 ms media poll handler.
void DriveManagerMediaPollTick(int32_t elapsedMs);

// Reads the map source the user chose (the map set-up's record). The maps
// install it at start-up; without it the folders follow the standard source.
using tMapSourceReader = int32_t (*)();
void SetMapSourceReader(tMapSourceReader reader);
