/*
 * Presents host files as storage devices: a background-map image, a folder or removable drive of
 * maps, a listed set of files, and one chosen file. File numbers index a device's own table, and
 * ReadBlock fills the device's single blockBuffer and returns it, so a block holds only until the
 * next read. The map directory and the registry report media changes through GetMediaSerial, which
 * in the map directory also picks the drive that Mount then lists. Host file work runs under the
 * kernel lock, which is let go before a device is remounted or the drive manager checks for
 * changed media.
 */
#include "storage/host_file_devices.h"

#include <algorithm>
#include <climits>
#include <string>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/debug_log.h"
#include "kernel/kernel_lock.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager_mutex.h"
#include "storage/file_stream.h"
#include "storage/map_file_kinds.h"
#include "storage/storage_paths.h"

namespace {

// Holds the kernel lock around host file calls.
class tHostCall {
public:
    // The lock lasts from construction to the end of the scope, so early returns let it go too.
    // Several methods open an inner block just to end it before they call Mount or the media
    // check.
    tHostCall() { KernelLock(); }
    ~tHostCall() { KernelUnlock(); }
    // A copy would unlock a second time in its destructor for a lock taken once.
    tHostCall(const tHostCall&) = delete;
    tHostCall& operator=(const tHostCall&) = delete;
};

uint32_t Load32(const uint8_t* p)
{
    // Lowest byte first: the bytes 10 02 00 00 (hex) give 0x210, or 528. Reading byte by byte also
    // works at odd addresses, which the 10-byte directory entries need.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A 31-bit number from a 64-bit identity; never -1.
int32_t FoldSerial(uint64_t value)
{
    // Both halves count, so a change in either one shows. For 0x8000000100000003 the XOR gives
    // 0x80000002, and clearing the top bit leaves 2. With that bit clear the result can't be
    // negative, which keeps -1 free to mean "no medium".
    const uint32_t folded = uint32_t(value ^ (value >> 32));
    return int32_t(folded & 0x7FFFFFFF);
}

// Reads up to n bytes at offset into a cleared buffer; the rest stays zero.
bool ReadInto(const tHostMedium& file, int64_t offset, uint8_t* buffer, int32_t n)
{
    std::memset(buffer, 0, size_t(n));
    // A short read still counts as success, and a read past the end gives a block of zeros. Only a
    // negative answer from ReadAt is a failure.
    return file.ReadAt(offset, buffer, n) >= 0;
}

tBackgroundMapCheck gBackgroundMapCheck = nullptr;

// The background map's library in a background-map file: the entry of its
// code in the file's directory, or the whole file when it starts with the
// library itself. False when the file holds neither.
bool FindBackgroundLibrary(const tHostMedium& file, int64_t& offset, int64_t& length)
{
    uint8_t directory[512];
    const int64_t size = file.Size();
    if (size <= 0 || !ReadInto(file, 0, directory, 512)) return false;
    // These two bytes mark a file that is the library itself, so the library spans the whole file.
    if (directory[0] == 0x55 && directory[1] == 0xAA) {
        offset = 0;
        length = size;
        return true;
    }
    if (directory[0] != 0xA5 || directory[1] != 0x5A) return false;
    // The count is the 16-bit number at bytes 10 and 11. It is capped at the table size, which
    // also bounds how far the loop walks into the 512 bytes read.
    const uint32_t count = std::min<uint32_t>(Load32(directory + 10) & 0xFFFF, tBackgroundMapDevice::kMaxFiles);
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are 10 bytes long and start at byte 14: a 4-byte offset, a 4-byte length and a
        // 2-byte code. Entry 2 thus starts at byte 34, with its length at 38 and its code at 42.
        const uint8_t* entry = directory + 14 + 10 * i;
        if (int16_t(entry[8] | (entry[9] << 8)) != tBackgroundMapDevice::kCodeBackgroundMap) continue;
        offset = Load32(entry);
        length = Load32(entry + 4);
        // The sum is done in 64 bits, so two large 32-bit values can't wrap and seem to fit. The
        // first entry with the map's code decides; later ones are not tried.
        return length > 0 && offset + length <= size;
    }
    return false;
}

// True when the file starts with a directory or a library and, with a check
// installed, holds a background map that passes it (its first bytes read as
// a file of the library's length).
bool MapFileUsable(const tHostMedium& file)
{
    uint8_t mark[2] = {};
    if (file.ReadAt(0, mark, 2) != 2 || !((mark[0] == 0xA5 && mark[1] == 0x5A) || (mark[0] == 0x55 && mark[1] == 0xAA))) {
        return false;
    }
    if (gBackgroundMapCheck == nullptr) return true;
    int64_t offset = 0;
    int64_t length = 0;
    if (!FindBackgroundLibrary(file, offset, length)) return false;
    // Only the head of the library is read into memory. The check gets the full length as a
    // separate argument, so it can still judge sizes beyond the bytes it was given.
    const int32_t head = int32_t(std::min<int64_t>(length, kBackgroundMapCheckBytes));
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(head);
    if (bytes == nullptr || file.ReadAt(offset, bytes.Get(), head) != head) return false;
    tFileStream s;
    s.OpenMemory(bytes, head);
    return gBackgroundMapCheck(s, length);
}

}  // namespace

void SetBackgroundMapCheck(tBackgroundMapCheck check)
{
    gBackgroundMapCheck = check;
}

// ======================================================================
// Background-map file device
// ======================================================================

tBackgroundMapDevice::tBackgroundMapDevice(int16_t instanceNumber, int16_t drive)
    : tFixedFileDevice(instanceNumber, drive)
{
    kind = kDeviceBackgroundMap;
    transferUnit = 512;
    blockBuffer = tSharedRef<uint8_t>::NewArray(512);
    fileCount = 1;
    volumeReady = 1;
    mounted = 0;
    freeBytes = 0;
    // -1 stands for "no catalogue entry", the same answer GetCatalogueId gives for an invalid file
    // number.
    for (int32_t& id : mCatalogueIds) id = -1;
}

// Chooses the map file first, under the kernel lock, then reads its first block through ReadBlock
// to fill the file table. It sets mounted on success but doesn't clear it on failure, so a caller
// that wants a real remount clears it beforehand.
void tBackgroundMapDevice::Mount()
{
    {
        tHostCall call;
        // The read of the directory below depends on these zeros: offset 0 makes it start at the
        // top of the file, and code 0 keeps ReadBlock's map source test from refusing it.
        std::memset(mCodes, 0, sizeof mCodes);
        std::memset(mOffsets, 0, sizeof mOffsets);
        // Stops ReadBlock from calling Mount again while mounted is still 0; without it the two
        // would call each other without end.
        mMounting = 1;
        char folder[PATH_MAX];
        FlashImageFolder(folder, sizeof folder);
        char name[2 * PATH_MAX + 32];
        char program[PATH_MAX];
        ProgramFolder(program, sizeof program);
        // Beside the flash image, one folder up, or else the copy the build
        // put beside the program.
        // A file that is empty or whose map fails its check is passed over
        // for the next place (and named to the user), as is one whose map
        // was found damaged before.
        const char* const places[][2] = {{folder, ""}, {folder, "../"}, {program, ""}};
        mMapFile.Close();
        mMapPath.clear();
        for (const auto& place : places) {
            // Nothing is put between folder and file name, so the folder strings have to end in a
            // slash.
            std::snprintf(name, sizeof name, "%s%sBackGroundMap16.sp0", place[0], place[1]);
            // The last character becomes the instance's final digit: instance 3 looks for
            // BackGroundMap16.sp3, and instance 12 for BackGroundMap16.sp2.
            name[std::strlen(name) - 1] = char('0' + instance % 10);
            // A refused path stays refused for the life of the device, so a later Mount neither
            // checks nor reports it again.
            if (std::find(mRefused.begin(), mRefused.end(), std::string(name)) != mRefused.end()) continue;
            if (!mMapFile.Open(name, false)) continue;
            if (MapFileUsable(mMapFile)) {
                mMapPath = name;
                break;
            }
            LogMessage("ROM: %s cannot be read, not used", name);
            mMapFile.Close();
            // An empty file stands for no map: only one with bytes is named.
            if (mMapFile.Open(name, false) && mMapFile.Size() > 0) {
                mRefused.emplace_back(name);
                mPassedOver.emplace_back(name);
            }
            mMapFile.Close();
        }
    }
    fileCount = 1;
    // File 0 is readable here because fileCount was just set to 1. A null block, as when no place
    // had a usable file, falls through to the single-file table with mounted left as it was.
    const uint8_t* directory = ReadBlock(0, 0);
    bool single = true;
    if (directory != nullptr && directory[0] == 0xA5 && directory[1] == 0x5A) {
        // The directory's count is trusted only as far as the device's table
        // reaches.
        uint32_t count = Load32(directory + 10) & 0xFFFF;
        if (count > uint32_t(kMaxFiles)) count = kMaxFiles;
        fileCount = int16_t(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = directory + 14 + 10 * i;
            mOffsets[i] = int32_t(Load32(entry));
            mLengths[i] = int32_t(Load32(entry + 4));
            mCodes[i] = int16_t(entry[8] | (entry[9] << 8));
        }
        mounted = 1;
        single = false;
    } else if (directory != nullptr && directory[0] == 0x55 && directory[1] == 0xAA) {
        mounted = 1;
    }
    // Without a directory the whole image counts as one background map. The table is filled even
    // when no file was opened, but with mounted still 0 the next ReadBlock tries Mount again.
    if (single) {
        fileCount = 1;
        mOffsets[0] = 0;
        mLengths[0] = kBackgroundMapBytes;
        mCodes[0] = kCodeBackgroundMap;
    }
    mMounting = 0;
}

// Called when the map in use turns out damaged after it passed the check in Mount. It refuses the
// path, then mounts again to take the next place in the search order; true means another file is
// now open.
bool tBackgroundMapDevice::PassOverMapFile()
{
    {
        tHostCall call;
        if (mMapPath.empty()) return false;
        LogMessage("ROM: %s is damaged, not used", mMapPath.c_str());
        mRefused.push_back(mMapPath);
        mPassedOver.push_back(mMapPath);
        mMapFile.Close();
        mMapPath.clear();
    }
    // Cleared so that a search that finds nothing leaves the device unmounted instead of keeping
    // the state of the file just dropped.
    mounted = 0;
    Mount();
    tHostCall call;
    return mMapFile.IsOpen();
}

// Swapping hands over the names and empties the list in one step under the lock, so each report
// goes to one caller only.
std::vector<std::string> tBackgroundMapDevice::TakePassedOver()
{
    tHostCall call;
    std::vector<std::string> out;
    out.swap(mPassedOver);
    return out;
}

bool PassOverBackgroundMapFile(int16_t drive)
{
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    auto* map = dynamic_cast<tBackgroundMapDevice*>(device.Get());
    if (map == nullptr) return false;
    // The remount changes the file table and the open file, so it runs under the drive manager's
    // lock. The kernel lock is taken inside it; keep that order.
    const tDriveManagerLock lock;
    return map->PassOverMapFile();
}

std::vector<std::string> TakePassedOverMapFiles(int16_t drive)
{
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    auto* map = dynamic_cast<tBackgroundMapDevice*>(device.Get());
    return map != nullptr ? map->TakePassedOver() : std::vector<std::string>{};
}

int32_t tBackgroundMapDevice::GetFileLength(int16_t file) { return IsFileValid(file) ? mLengths[file] : 0; }

int32_t tBackgroundMapDevice::GetFileKind(int16_t file)
{
    if (!IsFileValid(file)) return 0;
    switch (mCodes[file]) {
        case kCodeBackgroundMap: return kFileKindBackgroundMap;
        case kCodeDemoChart: return kFileKindChart;
        case kCodeDemoSonarChart: return kFileKindDemoSonarChart;
        default: return 0;
    }
}

void tBackgroundMapDevice::GetFileName(tString& name, int16_t file)
{
    if (!IsFileValid(file)) {
        name.Clear();
        return;
    }
    switch (mCodes[file]) {
        case kCodeBackgroundMap: name = tString("Background Map.mb7"); break;
        case kCodeDemoChart: name = tString("Demo Vector Chart Map.001"); break;
        case kCodeDemoSonarChart: name = tString("Demo Sonar Chart.blg"); break;
        default: name = tString("Unknown"); break;
    }
}

void tBackgroundMapDevice::GetDeviceName(tString& name) { name = tString("ROM"); }

// This device can't be written: file is set to -1 so that the caller has no usable number, and the
// answer is 7, as in the registry device.
int32_t tBackgroundMapDevice::CreateFile(int32_t, const tString&, int32_t, int32_t, int32_t, int32_t, int16_t& file)
{
    file = -1;
    return 7;
}

bool tBackgroundMapDevice::HasCatalogueId(int16_t file, int32_t catalogueId)
{
    return IsFileValid(file) && mCatalogueIds[file] == catalogueId;
}

void tBackgroundMapDevice::SetCatalogueId(int16_t file, int32_t catalogueId)
{
    if (IsFileValid(file)) mCatalogueIds[file] = catalogueId;
}

int32_t tBackgroundMapDevice::GetCatalogueId(int16_t file) { return IsFileValid(file) ? mCatalogueIds[file] : -1; }

const uint8_t* tBackgroundMapDevice::ReadBlock(int16_t file, int32_t offset)
{
    // Mounts on first use. The second test lets Mount's own read of the directory through.
    if (!mounted && !mMounting) Mount();
    if (!IsFileValid(file) || !blockBuffer) return nullptr;
    int64_t at = int64_t(offset) + mOffsets[file];
    // The position is the offset within the file plus the file's start in the image. One outside
    // the image reads block 0 instead.
    if (at < 0 || at >= kBackgroundMapBytes) at = 0;
    // With the skin flag set, the background map is readable only while the drive's map source is
    // 3 or 4. Demo charts in the same image are not held back.
    if (StorageSkinFlag() && GetFileKind(file) == kFileKindBackgroundMap) {
        const int32_t source = DriveMapSource();
        if (source != 3 && source != 4) return nullptr;
    }
    tHostCall call;
    if (!mMapFile.IsOpen()) return nullptr;
    ReadInto(mMapFile, at, blockBuffer.Get(), 512);
    return blockBuffer.Get();
}

// ======================================================================
// Host map directory
// ======================================================================

struct tMapDirectoryDevice::tEntry {
    tString path;         // the full host path, as listed
    int32_t catalogueId = -1;
    int32_t length = 0;
    int32_t kind = 0;
    // Number of open writes. CreateFile starts it at 1, and the writer is closed when CloseWrite
    // brings it to 0.
    int32_t writeOpen = 0;
    tHostMedium writer;   // open while the file is written
    uint8_t folder = 0;   // 0 the folder itself, 1 its VecChart/Charts folder
    char name[256] = {};  // the host name within that folder
};

namespace {

// Shared by all map directory devices and kept between searches, so a drive that opened is tried
// first the next time.
int gRemovableStart;  // where the search for a removable drive starts

}  // namespace

tMapDirectoryDevice::tMapDirectoryDevice(int16_t instanceNumber, int16_t drive)
    : tFixedFileDevice(instanceNumber, drive)
{
    kind = kDeviceMapDirectory;
    fileCount = kMaxEntries;
    transferUnit = 16384;
    blockBuffer = tSharedRef<uint8_t>::NewArray(16384);
    blockCount = 0;
    volumeReady = 1;
    mounted = 0;
    mEntries = tSharedRef<tEntry>::NewArray(kMaxEntries);
}

tMapDirectoryDevice::~tMapDirectoryDevice() { ForgetReadFile(); }

// One read descriptor is kept for the file read last. mReadFd and mReadEntry change together, so
// an entry number other than -1 means the descriptor belongs to that entry.
void tMapDirectoryDevice::ForgetReadFile()
{
    if (mReadFd >= 0) ::close(mReadFd);
    mReadFd = -1;
    mReadEntry = -1;
}

// A configured folder is the sole choice: if it can't be opened there is no drive, and the host's
// mounts are not searched. Otherwise up to three tries go round the mounts.
bool tMapDirectoryDevice::FindRemovableDrive(char* folder, int32_t size)
{
    const char* configured = RemovableMapFolder();
    if (configured[0] != '\0') {
        tHostDir probe;
        if (!probe.Open(configured)) return false;
        std::snprintf(folder, size_t(size), "%s", configured);
        return true;
    }
    const std::vector<std::string> mounts = HostRemovableMounts();
    if (mounts.empty()) return false;
    for (int tries = 0; tries < 3; ++tries) {
        // The remainder keeps the index in range when fewer drives are mounted than last time.
        const int index = gRemovableStart % int(mounts.size());
        tHostDir probe;
        if (probe.Open(mounts[size_t(index)].c_str())) {
            std::snprintf(folder, size_t(size), "%s", mounts[size_t(index)].c_str());
            return true;
        }
        // Moves on only after a failure. With two mounts and a start of 0, a first mount that
        // won't open sets the start to 1, where it stays while the second one opens.
        gRemovableStart = (index + 1) % int(mounts.size());
    }
    return false;
}

// Besides answering, this sets mRemovable and mRemovableFolder, which Mount, CreateFile and
// GetDeviceName rely on. It has to run before Mount, or Mount lists the wrong place or nothing.
int32_t tMapDirectoryDevice::GetMediaSerial()
{
    tHostCall call;
    mRemovable = 0;
    mRemovableFolder[0] = '\0';
    // Instance 0 is the maps folder beside the flash image, whose serial is just 1 when present
    // and -1 when not. The other instances stand for removable drives.
    if (instance == 0) {
        tHostDir folder;
        return OpenFolderBeside(folder) ? 1 : -1;
    }
    mRemovable = 1;
    int32_t answer = -1;
    if (FindRemovableDrive(mRemovableFolder, sizeof mRemovableFolder)) {
        tHostDir drive;
        if (drive.Open(mRemovableFolder)) answer = FoldSerial(drive.VolumeId());
    }
    // No drive stays "no drive": only a present medium is announced twice.
    if (answer == -1) return -1;
    if (mRememberedSerial == -1) mRememberedSerial = answer;
    // A new medium gives two different answers in a row. With 100 remembered and a drive of serial
    // 250 found, this call returns 251 and the next one 250. A drive that is pulled and put back
    // keeps its remembered serial.
    if (answer != mRememberedSerial) {
        mRememberedSerial = answer;
        return answer + 1;
    }
    return answer;
}

bool tMapDirectoryDevice::OpenFolderBeside(tHostDir& root) const
{
    char folder[PATH_MAX];
    FlashImageFolder(folder, sizeof folder);
    tHostDir beside;
    char maps[8];
    std::snprintf(maps, sizeof maps, "Maps%d", instance % 10);
    return beside.Open(folder) && root.OpenChild(beside, maps);
}

// Appends an entry at index mEntryCount, which becomes its file number. A full table drops the
// file silently, so callers that need to know test for room first.
void tMapDirectoryDevice::AddDirectoryFile(uint8_t folder, const char* name, int64_t size)
{
    if (mEntryCount >= kMaxEntries || !mEntries) return;
    tEntry& entry = mEntries[mEntryCount];
    // Entries are reused from mount to mount, so a writer left from an earlier file is closed
    // before the fields are replaced.
    entry.writer.Close();
    const tHostDir& dir = FolderOf(folder);
    std::string path = dir.Path() + "/" + name;
    entry.path = tString(path.c_str());
    entry.catalogueId = -1;
    entry.kind = MapFileKindOfName(name);
    entry.writeOpen = 0;
    entry.folder = folder;
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    // Lengths are 32-bit in this interface; a larger file is reported as 2147483647 bytes.
    entry.length = size > INT32_MAX ? INT32_MAX : int32_t(size);
    ++mEntryCount;
}

// Callback for ListFiles, with the device passed as context. mListingFolder tells it which of the
// two folders is being listed, so Mount has to set that before each listing.
bool tMapDirectoryDevice::AddListed(void* context, const char* name, int64_t size)
{
    auto* self = static_cast<tMapDirectoryDevice*>(context);
    if (self->mEntryCount >= kMaxEntries) return false;
    self->AddDirectoryFile(self->mListingFolder, name, size);
    return true;
}

// Lists the folder chosen by GetMediaSerial anew, first the folder itself and then VecChart/Charts
// if both levels exist. Old file numbers and catalogue ids don't survive it.
void tMapDirectoryDevice::Mount()
{
    tHostCall call;
    ForgetReadFile();
    for (int32_t i = 0; i < mEntryCount; ++i) mEntries[i].writer.Close();
    mEntryCount = 0;
    mRoot.Close();
    mCharts.Close();
    if (mRemovable) {
        // With no drive the table is left empty, and the ready and mounted flags are not touched.
        if (mRemovableFolder[0] == '\0') return;
        mRoot.Open(mRemovableFolder);
    } else {
        (void)OpenFolderBeside(mRoot);
    }
    if (mRoot.IsOpen()) {
        mListingFolder = 0;
        mRoot.ListFiles(&AddListed, this);
        tHostDir vecChart;
        if (vecChart.OpenChild(mRoot, "VecChart") && mCharts.OpenChild(vecChart, "Charts")) {
            mListingFolder = 1;
            mCharts.ListFiles(&AddListed, this);
        }
    }
    volumeReady = 1;
    mounted = 1;
    freeBytes = 0;
    // ReadBlock and WriteBlock handle 512 bytes a call, so the constructor's larger unit is
    // replaced here.
    transferUnit = 512;
    if (mRemovable) UpdateFreeSpace();
}

void tMapDirectoryDevice::UpdateFreeSpace()
{
    uint64_t bytes = 0;
    // A failed query keeps the last known value. The fixed maps folder never gets past the first
    // test, so its free space stays 0.
    if (mRemovable && mRoot.IsOpen() && mRoot.FreeSpace(bytes)) freeBytes = bytes;
}

// Returns 0 for a usable name and 2 otherwise. A drive letter and leading backslashes are skipped
// first, so "A:\MAP.IMG" is judged as "MAP.IMG"; a colon further on is refused. CreateFile strips
// the same prefix, and the two must stay alike.
int32_t tMapDirectoryDevice::ValidateFileName(const tString& name)
{
    tSharedRef<char> text = name.ToText();
    if (!text) return 2;
    const char* p = text.Get();
    if (p[0] != '\0' && p[1] == ':') p += 2;
    while (*p == '\\') ++p;
    return HostNameIsPlain(p) && std::strchr(p, ':') == nullptr ? 0 : 2;
}

int32_t tMapDirectoryDevice::GetFileLength(int16_t file) { return IsFileValid(file) ? mEntries[file].length : 0; }

int32_t tMapDirectoryDevice::GetFileKind(int16_t file) { return IsFileValid(file) ? mEntries[file].kind : 0; }

void tMapDirectoryDevice::GetFileName(tString& name, int16_t file)
{
    if (!IsFileValid(file)) {
        name.Clear();
        return;
    }
    name = mEntries[file].path;
}

void tMapDirectoryDevice::GetDeviceName(tString& name)
{
    if (mRemovable && mRemovableFolder[0] != '\0') {
        const char* last = std::strrchr(mRemovableFolder, '/');
        // The last part of the path serves as the volume name: "/media/STICK" shows as "STICK". A
        // path ending in a slash has no last part and is used whole. Either way it is cut to 20
        // bytes.
        const char* volume = last != nullptr && last[1] != '\0' ? last + 1 : mRemovableFolder;
        char cut[21];
        std::snprintf(cut, sizeof cut, "%.20s", volume);
        name = tString(cut);
        return;
    }
    name = tString("Map directory");
}

// Works only on a mounted removable drive. The answers are 0 for done, 2 for a full table, 3 when
// the host refuses a folder or file, 4 when the drive can't be written and 5 for a bad name. Free
// space is read again on each path that has reached the host.
int32_t tMapDirectoryDevice::CreateFile(int32_t catalogueId, const tString& name, int32_t, int32_t,
                                        int32_t fileKind, int32_t, int16_t& file)
{
    file = -1;
    if (!volumeReady || !mRemovable || !mRoot.IsOpen()) return 4;
    if (ValidateFileName(name) != 0) return 5;
    tSharedRef<char> text = name.ToText();
    if (!text) return 5;
    const char* plain = text.Get();
    if (plain[0] != '\0' && plain[1] == ':') plain += 2;
    while (*plain == '\\') ++plain;

    tHostCall call;
    const tHostDir* folder = &mRoot;
    uint8_t folderIndex = 0;
    // Files of kind 12 go into VecChart/Charts, made here if needed. Each level is opened under
    // the name MakeChild hands back, which may differ from the one asked for.
    if (fileKind == 12) {
        std::string vecChartName, chartsName;
        tHostDir vecChart;
        if (!mRoot.MakeChild("VecChart", vecChartName) || !vecChart.OpenChild(mRoot, vecChartName.c_str()) ||
            !vecChart.MakeChild("Charts", chartsName) || !mCharts.OpenChild(vecChart, chartsName.c_str())) {
            UpdateFreeSpace();
            return 3;
        }
        folder = &mCharts;
        folderIndex = 1;
    }
    // A file of the same name in another case is the same file here, as on
    // the unit's own drives.
    std::string actual;
    if (!folder->FindName(plain, false, actual)) actual = plain;
    const int fd = folder->OpenFile(actual.c_str(), tHostDir::kReadWrite | tHostDir::kCreate | tHostDir::kTruncate);
    if (fd < 0) {
        UpdateFreeSpace();
        return 3;
    }
    if (mEntryCount >= kMaxEntries) {
        ::close(fd);
        UpdateFreeSpace();
        return 2;
    }
    // The number is taken before AddDirectoryFile raises the count, so it is the index of the new
    // entry.
    file = int16_t(mEntryCount);
    AddDirectoryFile(folderIndex, actual.c_str(), 0);
    tEntry& entry = mEntries[file];
    // The entry's writer holds the descriptor from here on, and CloseWrite ends it. It is attached
    // after AddDirectoryFile, which closes the writer and resets writeOpen and catalogueId.
    entry.writer.Adopt(fd, true);
    entry.writeOpen = 1;
    entry.catalogueId = catalogueId;
    UpdateFreeSpace();
    return 0;
}

void tMapDirectoryDevice::CloseWrite(int16_t file, int32_t)
{
    if (!IsFileValid(file)) return;
    tEntry& entry = mEntries[file];
    if (entry.writeOpen <= 0) return;
    tHostCall call;
    if (--entry.writeOpen == 0) entry.writer.Close();
    UpdateFreeSpace();
}

bool tMapDirectoryDevice::HasCatalogueId(int16_t file, int32_t catalogueId)
{
    return IsFileValid(file) && mEntries[file].catalogueId == catalogueId;
}

void tMapDirectoryDevice::SetCatalogueId(int16_t file, int32_t catalogueId)
{
    if (IsFileValid(file)) mEntries[file].catalogueId = catalogueId;
}

int32_t tMapDirectoryDevice::GetCatalogueId(int16_t file) { return IsFileValid(file) ? mEntries[file].catalogueId : -1; }

// Reads 512 bytes whatever the file's length. Bytes past the end come back as zeros, so callers
// need GetFileLength to know where the data stops.
const uint8_t* tMapDirectoryDevice::ReadBlock(int16_t file, int32_t offset)
{
    if (!IsFileValid(file) || offset < 0 || !blockBuffer) return nullptr;
    tEntry& entry = mEntries[file];
    if (entry.path.IsEmpty()) return nullptr;
    tHostCall call;
    if (mReadEntry != file) {
        ForgetReadFile();
        const int fd = FolderOf(entry.folder).OpenFile(entry.name, tHostDir::kRead);
        if (fd < 0) {
            // Gone from the host: later reads of the entry answer at once.
            entry.path.Clear();
            return nullptr;
        }
        mReadFd = fd;
        mReadEntry = file;
    }
    uint8_t* buffer = blockBuffer.Get();
    std::memset(buffer, 0, 512);
    int32_t done = 0;
    while (done < 512) {
        // pread may deliver less than asked, so the loop goes on until the block is full, the file
        // ends or an error comes; what is missing stays zero.
        const ssize_t got = ::pread(mReadFd, buffer + done, size_t(512 - done), int64_t(offset) + done);
        if (got <= 0) break;
        done += int32_t(got);
    }
    return buffer;
}

// Writes exactly 512 bytes, so data must hold that many. Only an entry whose writer is still open,
// from CreateFile to the last CloseWrite, takes them; other calls do nothing.
void tMapDirectoryDevice::WriteBlock(int16_t file, int32_t offset, const uint8_t* data)
{
    if (!IsFileValid(file) || offset < 0 || data == nullptr) return;
    tEntry& entry = mEntries[file];
    tHostCall call;
    if (!entry.writer.IsOpen() || !entry.writer.WriteAt(offset, data, 512)) return;
    if (mReadEntry == file) ForgetReadFile();
    // The length only grows: a block at offset 1024 makes it 1536, while rewriting block 0 later
    // leaves it alone. It therefore advances in whole blocks, even if the last one is partly
    // filler.
    if (int64_t(offset) + 512 > entry.length) entry.length = offset + 512;
    UpdateFreeSpace();
}

// ======================================================================
// Registry Device
// ======================================================================

struct tRegistryDevice::tEntry {
    tString path;
    int32_t catalogueId = -1;
    int32_t kind = 0;
    int32_t openCount = 0;
    tHostMedium file;
};

namespace {

char gRegistryPath[PATH_MAX];
// One folder per host file system the listed files lie on.
char gRegistryRoots[tRegistryDevice::kMaxRoots][PATH_MAX];
// The host's device number for each folder in gRegistryRoots, at the same index; it shows whether
// a file system is already noted.
uint64_t gRegistryRootDevices[tRegistryDevice::kMaxRoots];
int32_t gRegistryRootCount;
// The serial last reported, or -1 before the first report. Other methods raise it by one so that
// the next GetMediaSerial sees a difference.
int32_t gRegistrySerial = -1;

void NoteRegistryRoot(const char* path)
{
    char folder[PATH_MAX];
    std::snprintf(folder, sizeof folder, "%s", path);
    char* slash = std::strrchr(folder, '/');
    if (slash == nullptr) return;
    // Cuts the file name off: "/maps/a.img" becomes "/maps". For "/a.img" the slash is the whole
    // folder, so the cut falls one character later and leaves "/".
    slash[slash == folder ? 1 : 0] = '\0';
    struct stat st {};
    if (::stat(folder, &st) != 0) return;
    for (int32_t i = 0; i < gRegistryRootCount; ++i)
        if (gRegistryRootDevices[i] == uint64_t(st.st_dev)) return;
    // Once the table is full, files on further file systems are still listed, but their media are
    // not watched.
    if (gRegistryRootCount >= tRegistryDevice::kMaxRoots) return;
    gRegistryRootDevices[gRegistryRootCount] = uint64_t(st.st_dev);
    std::snprintf(gRegistryRoots[gRegistryRootCount], PATH_MAX, "%s", folder);
    ++gRegistryRootCount;
}

}  // namespace

tRegistryDevice::tRegistryDevice(int16_t instanceNumber, int16_t drive)
    : tFixedFileDevice(instanceNumber, drive)
{
    kind = kDeviceRegistry;
    fileCount = 0;
    transferUnit = 8192;
    blockBuffer = tSharedRef<uint8_t>::NewArray(8192);
    volumeReady = 1;
    mounted = 0;
}

tRegistryDevice::~tRegistryDevice() = default;

void tRegistryDevice::SetRegistryFile(const char* path)
{
    {
        tDriveManagerLock lock;
        std::snprintf(gRegistryPath, sizeof gRegistryPath, "%s", path != nullptr ? path : "");
        // Makes the serial differ from the one GetMediaSerial works out, so the new list counts as
        // a media change. At -1 nothing has been reported yet, and raising it would turn "none
        // yet" into a real value.
        if (gRegistrySerial != -1) ++gRegistrySerial;
    }
    // Called after the inner block has released the drive manager's lock.
    DriveManagerCheckMediaChange();
}

// Reads the list file, one path a line, into a new table. Files are not opened here, so a missing
// one keeps its entry and shows up later as length 0 or a failed OpenFile.
void tRegistryDevice::Mount()
{
    if (gRegistryPath[0] == '\0') {
        mounted = 0;
        return;
    }
    tHostCall call;
    fileCount = 0;
    gRegistryRootCount = 0;
    mEntries = tSharedRef<tEntry>::NewArray(kMaxEntries);
    // The "e" makes the descriptor close on exec, so programs started by this one don't inherit
    // it.
    FILE* list = std::fopen(gRegistryPath, "re");
    if (list != nullptr && mEntries) {
        char line[262];
        while (std::fgets(line, sizeof line, list) != nullptr) {
            size_t n = std::strlen(line);
            // A line without its newline is either too long for the buffer or the last one in a
            // file that doesn't end in a newline. The end-of-file test tells them apart, so that
            // last line is still used.
            const bool whole = n > 0 && line[n - 1] == '\n';
            if (!whole && !std::feof(list)) {
                // Longer than a line may be: skip the rest of it.
                int c;
                while ((c = std::fgetc(list)) != EOF && c != '\n') {
                }
                continue;
            }
            while (n > 0 && (static_cast<unsigned char>(line[n - 1]) < 0x20 || line[n - 1] == 0x7F)) line[--n] = '\0';
            // Only absolute host paths are listed; they are opened for
            // reading only, and only when they name regular files.
            if (n < 1 || n > 259 || line[0] != '/' || fileCount >= kMaxEntries) continue;
            tEntry& entry = mEntries[fileCount];
            entry.path = tString(line);
            entry.openCount = 0;
            entry.kind = MapFileKindOfName(line);
            NoteRegistryRoot(line);
            ++fileCount;
        }
    }
    if (list != nullptr) std::fclose(list);
    freeBytes = 0;
    volumeReady = 1;
    mounted = 1;
}

int32_t tRegistryDevice::GetMediaSerial()
{
    tHostCall call;
    uint64_t answer = 0;
    for (int32_t i = 0; i < gRegistryRootCount; ++i) {
        tHostDir root;
        // Each root that opens adds its volume id by XOR, so the order doesn't matter, and a root
        // that no longer opens changes the result.
        if (root.Open(gRegistryRoots[i])) answer ^= root.VolumeId();
    }
    const int32_t serial = FoldSerial(answer);
    if (gRegistrySerial == -1) gRegistrySerial = serial;
    // If 500 was reported and a failed read raised the stored value to 501, the serial worked out
    // is still 500. This call stores 500 and returns 501, and the next returns 500, so the caller
    // sees a change although the medium is the same.
    if (serial != gRegistrySerial) {
        gRegistrySerial = serial;
        return serial + 1;
    }
    return gRegistrySerial;
}

// Opens the file for itself each time, so the length is current and needs no OpenFile first.
// Missing files and block devices give 0.
int32_t tRegistryDevice::GetFileLength(int16_t file)
{
    if (!IsFileValid(file) || !mEntries) return 0;
    tSharedRef<char> path = mEntries[file].path.ToText();
    tHostCall call;
    tHostMedium probe;
    if (!path || !probe.Open(path.Get(), false) || probe.IsBlockDevice()) return 0;
    const int64_t size = probe.Size();
    return size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : int32_t(size);
}

int32_t tRegistryDevice::GetFileKind(int16_t file) { return IsFileValid(file) && mEntries ? mEntries[file].kind : 0; }

void tRegistryDevice::GetFileName(tString& name, int16_t file)
{
    if (!IsFileValid(file) || !mEntries) {
        name.Clear();
        return;
    }
    name = mEntries[file].path;
}

void tRegistryDevice::GetDeviceName(tString& name) { name = tString("Registry Device"); }

int32_t tRegistryDevice::CreateFile(int32_t, const tString&, int32_t, int32_t, int32_t, int32_t, int16_t& file)
{
    file = -1;
    return 7;
}

// Opens are counted: the first opens the host file, later ones only raise the count, and each
// successful call needs its own CloseFile.
bool tRegistryDevice::OpenFile(int16_t file)
{
    if (!IsFileValid(file) || !mEntries) return false;
    tEntry& entry = mEntries[file];
    if (entry.openCount > 0) {
        ++entry.openCount;
        return true;
    }
    tSharedRef<char> path = entry.path.ToText();
    tHostCall call;
    if (!path || !entry.file.Open(path.Get(), false) || entry.file.IsBlockDevice()) {
        // Also reached when the file did open but is a block device, so it must be closed again
        // here.
        entry.file.Close();
        return false;
    }
    entry.openCount = 1;
    return true;
}

void tRegistryDevice::CloseFile(int16_t file)
{
    if (!IsFileValid(file) || !mEntries) return;
    tEntry& entry = mEntries[file];
    if (entry.openCount <= 0) return;
    tHostCall call;
    if (--entry.openCount == 0) entry.file.Close();
}

bool tRegistryDevice::HasCatalogueId(int16_t file, int32_t catalogueId)
{
    return IsFileValid(file) && mEntries && mEntries[file].catalogueId == catalogueId;
}

void tRegistryDevice::SetCatalogueId(int16_t file, int32_t catalogueId)
{
    if (IsFileValid(file) && mEntries) mEntries[file].catalogueId = catalogueId;
}

int32_t tRegistryDevice::GetCatalogueId(int16_t file)
{
    return IsFileValid(file) && mEntries ? mEntries[file].catalogueId : -1;
}

// Reads 8192 bytes, zero-filled past the end of the file. The file must have been opened with
// OpenFile; a call without that counts as a failed read.
const uint8_t* tRegistryDevice::ReadBlock(int16_t file, int32_t offset)
{
    tHostCall call;
    if (IsFileValid(file) && mEntries && mEntries[file].openCount > 0 && offset >= 0 && blockBuffer &&
        ReadInto(mEntries[file].file, offset, blockBuffer.Get(), 8192))
        return blockBuffer.Get();
    // A failed read has the registry read again at the next media check.
    ++gRegistrySerial;
    return nullptr;
}

// ======================================================================
// Single File Device
// ======================================================================

tSingleFileDevice::tSingleFileDevice(int16_t instanceNumber, int16_t drive)
    : tFixedFileDevice(instanceNumber, drive)
{
    kind = kDeviceSingleFile;
    transferUnit = 8192;
    blockBuffer = tSharedRef<uint8_t>::NewArray(8192);
    fileCount = 0;
    volumeReady = 0;
    mounted = 0;
}

// Does no host work, since SetFile is what opens the file; this only marks the volume as ready.
void tSingleFileDevice::Mount()
{
    fileCount = 1;
    mKind = 0;
    freeBytes = 0;
    volumeReady = 1;
    mounted = 1;
}

// Switches the device to another host file; null or an empty path just closes the current one. The
// drive manager is told even when the path is the same.
void tSingleFileDevice::SetFile(const char* path)
{
    const char* wanted = path != nullptr ? path : "";
    {
        tHostCall call;
        // The same path again keeps the open file as it is, so setting it twice doesn't disturb
        // reads or writes in progress.
        if (std::strcmp(wanted, mPath) != 0) {
            std::snprintf(mPath, sizeof mPath, "%s", wanted);
            mFile.Close();
            if (mPath[0] != '\0') {
                // Open what is there, or make a new file; never empty one.
                if ((mFile.Open(mPath, true, true) && !mFile.IsBlockDevice()) || mFile.Create(mPath, 0)) {
                    fileCount = 1;
                    mKind = MapFileKindOfName(mPath);
                } else {
                    mFile.Close();
                    fileCount = 0;
                }
            }
        }
    }
    DriveManagerCheckMediaChange();
}

int32_t tSingleFileDevice::GetFileLength(int16_t file)
{
    if (file != 0 || !mFile.IsOpen()) return 0;
    tHostCall call;
    const int64_t size = mFile.Size();
    return size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : int32_t(size);
}

int32_t tSingleFileDevice::GetFileKind(int16_t file) { return file == 0 && mFile.IsOpen() ? mKind : 0; }

void tSingleFileDevice::GetFileName(tString& name, int16_t file)
{
    if (file == 0 && mFile.IsOpen())
        name = tString(mPath);
    else
        name.Clear();
}

void tSingleFileDevice::GetDeviceName(tString& name) { name = tString("Single File Device"); }

// Makes no new host file: the one chosen by SetFile takes the given catalogue id and kind, as file
// 0, and the given name is ignored.
int32_t tSingleFileDevice::CreateFile(int32_t catalogueId, const tString&, int32_t, int32_t, int32_t fileKind,
                                      int32_t, int16_t& file)
{
    file = 0;
    mCatalogueId = catalogueId;
    mKind = fileKind;
    char current[sizeof mPath];
    std::memcpy(current, mPath, sizeof current);
    // The path equals the one already set, so SetFile opens nothing and goes straight to the media
    // check.
    SetFile(current);
    return 0;
}

bool tSingleFileDevice::HasCatalogueId(int16_t file, int32_t catalogueId)
{
    return file == 0 && mCatalogueId == catalogueId;
}

void tSingleFileDevice::SetCatalogueId(int16_t file, int32_t catalogueId)
{
    if (file == 0) mCatalogueId = catalogueId;
}

int32_t tSingleFileDevice::GetCatalogueId(int16_t file) { return file == 0 && mFile.IsOpen() ? mCatalogueId : -1; }

const uint8_t* tSingleFileDevice::ReadBlock(int16_t file, int32_t offset)
{
    if (file != 0 || offset < 0 || !blockBuffer) return nullptr;
    tHostCall call;
    if (!mFile.IsOpen()) return nullptr;
    // The result isn't tested: after a failed read the buffer may hold zeros, and the caller still
    // gets a block. Null means a bad argument, no buffer or no open file.
    ReadInto(mFile, offset, blockBuffer.Get(), 8192);
    return blockBuffer.Get();
}

// Writes a full 8192 bytes, so data must hold that many, even for the last part of a file.
void tSingleFileDevice::WriteBlock(int16_t file, int32_t offset, const uint8_t* data)
{
    if (file != 0 || offset < 0 || data == nullptr) return;
    tHostCall call;
    if (mFile.IsOpen()) mFile.WriteAt(offset, data, 8192);
}
