// tFatVolumeDevice: the file list of a FAT volume and the device operations
// carried out through the pc_ calls.
#include "storage/fat_volume_device.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/date_time.h"
#include "foundation/heap.h"
#include "kernel/debug_log.h"
#include "kernel/task.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager_mutex.h"
#include "storage/fat.h"
#include "storage/fat_format.h"
#include "storage/map_file_kinds.h"

namespace {

constexpr int kPathBytes = 512;  // the file system's path limit, NUL included

// Shared by all FAT volume devices, under the drive manager mutex.
int32_t gOpenFatHandleCount;
// Nesting level of ScanFolder. It is raised just before a search begins and lowered just after it,
// and the early returns lie before the raise, so it is back at zero when the outermost call ends.
int32_t gScanDepth;

// The narrow form of a text for the pc_ calls (page markers before page-1
// characters), short enough for the file system. False otherwise.
bool Narrow(const tString& text, char* out, int size)
{
    const tWideChar* chars = text.Chars();
    bool firstPage = true;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const tWideChar c = chars[i];
        // A zero code would end the C string early and a page above 1 has no narrow form here, so
        // either one refuses the whole text.
        if (c.page > 1 || c.code == 0) return false;
        firstPage = firstPage && c.page == 0;
    }
    if (firstPage) {
        // Page 0 throughout: the narrow text is the codes themselves, with
        // no page marker, and needs no block of its own.
        if (text.Length() >= size) return false;
        for (int32_t i = 0; i < text.Length(); ++i) out[i] = static_cast<char>(chars[i].code);
        out[text.Length()] = '\0';
        return true;
    }
    int32_t n = 0;
    const tSharedRef<char> narrow = text.ToText(&n);
    // n leaves out the NUL, as the copy of n + 1 bytes shows, so n must stay below size: a
    // 512-byte buffer takes at most 511 characters.
    if (narrow == nullptr || n >= size) return false;
    std::memcpy(out, narrow.Get(), size_t(n) + 1);
    return true;
}

// Folds ASCII letters only, so other bytes must match exactly. An empty tail matches any text.
bool EndsWithIgnoringCase(const char* text, const char* tail)
{
    const size_t a = std::strlen(text), b = std::strlen(tail);
    if (b > a) return false;
    for (size_t i = 0; i < b; ++i) {
        char x = text[a - b + i], y = tail[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool ContainsIgnoringCase(const char* text, const char* part)
{
    const size_t n = std::strlen(part);
    // Tries the part at each start position. The comparison ends at the NUL of text, so it does
    // not run past it when fewer than n characters are left.
    for (const char* p = text; *p != '\0'; ++p)
        if (::strncasecmp(p, part, n) == 0) return true;
    return false;
}

bool EqualsIgnoringCase(const char* a, const char* b)
{
    // With equal lengths the tail covers the whole text, so the suffix test becomes a full
    // comparison.
    return std::strlen(a) == std::strlen(b) && EndsWithIgnoringCase(a, b);
}

// A short-name field cut at its first space.
void CutAtSpace(const char* field, int length, char* out)
{
    // The output needs length + 1 bytes: the callers give 9 for a name of 8 and 4 for an extension
    // of 3.
    int i = 0;
    for (; i < length && field[i] != ' ' && field[i] != '\0'; ++i) out[i] = field[i];
    out[i] = '\0';
}

// The name by which a search result is opened: its long name when that
// spells it exactly, else NAME.EXT (no dot for an empty extension).
void EntryName(const tFatFindRecord& r, char* out, int size)
{
    const size_t length = std::strlen(r.longName);
    // A long name that is inexact or does not fit is passed over here, which leaves the short name
    // as one that can still be opened.
    if (length != 0 && r.longNameExact && length < size_t(size)) {
        std::memcpy(out, r.longName, length + 1);
        return;
    }
    char name[9], ext[4];
    CutAtSpace(r.name, 8, name);
    CutAtSpace(r.extension, 3, ext);
    // "ROUTE" with "ADM" gives "ROUTE.ADM". With an empty extension the format is "%s" and printf
    // ignores the extra argument.
    std::snprintf(out, size_t(size), ext[0] != '\0' ? "%s.%s" : "%s", name, ext);
}

// strchr also finds the terminating NUL of the list, so zero has to be excluded first. Backslash,
// slash and colon are not in the list, which makes ValidateFileName refuse anything that looks
// like a path.
bool IsSpecialAllowed(uint8_t c)
{
    static const char kAllowed[] = ".[]()@`_^$~!#%&-{}' ";
    return c != 0 && std::strchr(kAllowed, char(c)) != nullptr;
}

tDateTime DateTimeOfSeconds(int64_t seconds)
{
    tDateTime when;
    when.FromSeconds(seconds);
    return when;
}

}  // namespace

tFatVolumeDevice::tFatVolumeDevice(int16_t instanceNumber, int16_t drive) : tStorageDevice(instanceNumber, drive) {}

tFatVolumeDevice::~tFatVolumeDevice()
{
    tDriveManagerLock lock;
    // The slot of this drive decides the clean-up: when it is empty, the handles are closed and
    // the drive is shut down; when it is taken, only the handle counts are put right.
    const tSharedRef<tStorageDevice> slot = DriveDevice(driveNumber);
    if (!slot) {
        // The records close their handles through pc_close, so this comes before the drive itself
        // is closed and aborted.
        ReleaseRecords();
        pc_close_drive(driveNumber);
        pc_abort_drive(driveNumber);
    } else {
        // Another device serves the drive now: its file system state is not
        // ours to close.
        gOpenFatHandleCount -= openHandleCount;
        openHandleCount = 0;
    }
}

int32_t tFatVolumeDevice::OpenFatHandleCount() { return gOpenFatHandleCount; }

void tFatVolumeDevice::Flush()
{
    // Files open for writing and the FAT reach the medium before power-off.
    if (mounted && volumeReady && fatInUse) pc_flush_drive(driveNumber);
}

// ----- records ------------------------------------------------------------

tFatFileRecord* tFatVolumeDevice::Record(int16_t file)
{
    // fileCount is the limit of the list and mRecordCount the number of slots in use so far, so
    // both bound the index. The slot returned may be a freed one; ValidRecord filters those out.
    if (file < 0 || file >= fileCount || file >= mRecordCount) return nullptr;
    return mRecords.At(file);
}

tFatFileRecord* tFatVolumeDevice::ValidRecord(int16_t file)
{
    // With fatInUse at zero every lookup made through here fails as if the file did not exist.
    if (!fatInUse) return nullptr;
    tFatFileRecord* r = Record(file);
    return r != nullptr && r->valid ? r : nullptr;
}

tFatFileRecord* tFatVolumeDevice::RecordAt(int32_t index)
{
    if (index < 0) return nullptr;
    if (index >= mRecordCapacity) {
        // Grows by half the index plus two, so index 10 gives room for 17 records. Growth moves
        // the records to a new array, so a pointer or reference taken before this call must not be
        // used after it.
        const int32_t capacity = index + index / 2 + 2;
        tSharedRef<tFatFileRecord> grown = tSharedRef<tFatFileRecord>::NewArray(capacity);
        if (!grown) return nullptr;
        for (int32_t i = 0; i < mRecordCount; ++i) grown[i] = std::move(mRecords[i]);
        mRecords = std::move(grown);
        mRecordCapacity = capacity;
    }
    // Raising the count makes the slot visible to Record and FreeRecordIndex; it still counts as
    // free until the caller sets valid.
    if (index >= mRecordCount) mRecordCount = index + 1;
    return mRecords.At(index);
}

int32_t tFatVolumeDevice::FreeRecordIndex()
{
    // Freed slots are reused before the list is extended. The slot is not reserved, so a second
    // call before valid is set gives the same index again. The result is -1 when the list has
    // fileCount entries or the array cannot grow.
    for (int32_t i = 0; i < mRecordCount && i < fileCount; ++i)
        if (!mRecords[i].valid) return i;
    if (mRecordCount >= fileCount) return -1;
    const int32_t index = mRecordCount;
    return RecordAt(index) != nullptr ? index : -1;
}

void tFatVolumeDevice::CloseHandle(tFatFileRecord& record)
{
    // A record without an open handle is left alone, so a repeated call does not lower the counts
    // twice.
    if (record.handle < 0) return;
    pc_close(record.handle);
    record.handle = -1;
    --openHandleCount;
    --gOpenFatHandleCount;
}

void tFatVolumeDevice::ForgetHandles()
{
    // Drops the handles without pc_close, for the moments when the file system state behind them
    // is discarded: a mount, a lost medium or a format. The global count loses just this device's
    // share.
    for (int32_t i = 0; i < mRecordCount; ++i) mRecords[i].handle = -1;
    gOpenFatHandleCount -= openHandleCount;
    openHandleCount = 0;
}

void tFatVolumeDevice::ReleaseRecords()
{
    // The counts are settled here in one step, which is why the loop calls pc_close directly;
    // CloseHandle would subtract each handle a second time. After ForgetHandles the loop finds no
    // handle to close.
    gOpenFatHandleCount -= openHandleCount;
    openHandleCount = 0;
    for (int32_t i = 0; i < mRecordCount; ++i) {
        if (mRecords[i].handle >= 0) pc_close(mRecords[i].handle);
        mRecords[i].handle = -1;
    }
    mRecords.Reset();
    mRecordCount = 0;
    mRecordCapacity = 0;
}

void tFatVolumeDevice::RecordFileName(const tFatFileRecord& record, tString& name)
{
    const int32_t slash = record.path.FindLast('\\');
    name = record.shownName.IsEmpty() ? record.path.Mid(slash + 1, record.path.Length() - 1) : record.shownName;
    // A record for "A:\MAPS\ROUTE.ADM" is shown as "Route.adm": title case first, then the
    // extension in lower case.
    name.ToTitleCase();
    // The extension in lower case, in place.
    const int32_t dot = name.FindLast('.');
    // Without a dot the loop starts at the end of the name and changes nothing.
    for (int32_t i = dot < 0 ? name.Length() : dot; i < name.Length(); ++i) {
        *name.CharAt(i) = ToLowerChar(*name.CharAt(i));
    }
}

// Compares shown names without their folders and without regard to case, so a file of the same
// name in another folder also counts as present. The record at index except is skipped; -1 skips
// none.
bool tFatVolumeDevice::NamePresent(const tString& name, int16_t except)
{
    tString wanted(name);
    wanted.ToUpper();
    for (int32_t i = 0; i < mRecordCount; ++i) {
        if (i == except || !mRecords[i].valid) continue;
        tString other;
        RecordFileName(mRecords[i], other);
        other.ToUpper();
        if (other.Equals(wanted)) return true;
    }
    return false;
}

// ----- mounting and the file list -----------------------------------------

void tFatVolumeDevice::Mount()
{
    fatInUse = 1;
    transferBuffer.Reset();
    // The count starts at zero, so a GetSectorCount that leaves it untouched is taken as no
    // medium.
    uint32_t count = 0;
    GetSectorCount(count);
    blockCount = count;
    if (count == 0) {
        freeBytes = 0;
        mounted = 0;
        volumeReady = 0;
        // Forgetting the handles first keeps ReleaseRecords from calling pc_close for files on a
        // medium that is gone.
        ForgetHandles();
        ReleaseRecords();
        pc_abort_drive(driveNumber);
        return;
    }
    // Set before the file system is tried, so a medium whose volume cannot be read stays mounted
    // with volumeReady at zero, and GetVolumeState reports it as unusable.
    mounted = 1;
    MountVolume();
}

void tFatVolumeDevice::MountVolume()
{
    // The FAT drive is read afresh; the handles it held are gone with it.
    ForgetHandles();
    pc_abort_drive(driveNumber);
    bool ok = false;
    // Tries up to three times and stops at the first success.
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) ok = pc_recount_free(driveNumber) == 1;
    if (!ok) {
        // The medium is there but holds no volume this file system can use.
        volumeReady = 0;
        freeBytes = 0;
        ReleaseRecords();
        return;
    }
    // This is the one buffer ReadBlock fills and hands out. Mount reset it, so after a failed
    // mount it is missing and ReadBlock returns null.
    transferBuffer = tSharedRef<uint8_t>::NewArray(transferUnit > 0 ? transferUnit : 512);
    volumeReady = 1;
    fatInUse = 1;
    CreateDefaultFolders();
}

// Rebuilds the file list from the medium. A device that is not a raw drive is scanned from the
// root with its subfolders; a raw drive other than drive 0 lists its Sonar folder and its root;
// raw drive 0 lists the folders named by DriveMapFolder. The last two do not descend into
// subfolders.
void tFatVolumeDevice::CreateDefaultFolders()
{
    tDriveManagerLock lock;
    tString folders[kMapFolderCount];
    bool anyFolder = false;
    for (int i = 0; i < kMapFolderCount; ++i) {
        folders[i] = DriveMapFolder(i);
        anyFolder = anyFolder || !folders[i].IsEmpty();
    }
    // Leaves before anything is reset, so the existing records, label and free space stay as they
    // were.
    if (kind == kDeviceRawDrive && !anyFolder) return;

    // Must be set before the scan, because FreeRecordIndex hands out no slot at or beyond
    // fileCount.
    fileCount = kListedFiles;
    // ScanFolder writes the label only when it meets a label entry, so an unlabelled volume would
    // otherwise keep the previous name.
    std::memset(volumeLabel, 0, sizeof volumeLabel);
    ReleaseRecords();

    const char letter = char('A' + driveNumber);
    // Drive 0 becomes "A:\" and drive 2 becomes "C:\". The closing backslash is needed because
    // ScanFolder appends names directly.
    char root[4] = {letter, ':', '\\', '\0'};
    if (kind != kDeviceRawDrive) {
        ScanFolder(root, true);
    } else if (driveNumber != 0) {
        char sonar[16];
        std::snprintf(sonar, sizeof sonar, "%sSonar", root);
        auto* find = static_cast<tFatFindRecord*>(MemAlloc(sizeof(tFatFindRecord)));
        bool present = false;
        if (find != nullptr) {
            if (pc_findfirst(find, sonar) == 1) {
                present = true;
                pc_finddone(find);
            }
            MemFree(find);
        }
        // A folder that has just been made is as good as one that was found, and its scan simply
        // lists no files.
        if (!present) present = pc_mkdir(sonar) == 1;
        if (present) {
            char folder[20];
            std::snprintf(folder, sizeof folder, "%s\\", sonar);
            ScanFolder(folder, false);
        } else {
            LogMessage("pc_mkdir(\"%s\") failed", sonar);
        }
        // This scan does not enter subfolders, so the files of Sonar are not listed twice.
        ScanFolder(root, false);
    } else {
        bool rootScanned = false;
        for (const tString& text : folders) {
            char folder[kPathBytes];
            char relative[kPathBytes];
            if (!Narrow(text, relative, sizeof relative)) continue;
            // Leading separators are dropped because root already ends in one: "\Maps" and "Maps"
            // both become "A:\Maps\".
            const char* below = relative;
            while (*below == '\\' || *below == '/') ++below;
            if (*below == '\0') {
                // The root itself: listed once however many texts name it.
                if (rootScanned) continue;
                rootScanned = true;
                ScanFolder(root, false);
                continue;
            }
            const size_t n = std::strlen(below);
            // Keeps a text that already ends in a backslash from getting a second one.
            const bool closed = below[n - 1] == '\\';
            if (std::snprintf(folder, sizeof folder, "%s%s%s", root, below, closed ? "" : "\\") >= int(sizeof folder))
                continue;
            ScanFolder(folder, false);
        }
    }
    // Read last, since making the Sonar folder may have taken space.
    freeBytes = pc_free_bytes(driveNumber);
}

namespace {

// A folder or file whose path the file system cannot open (the path error):
// said in the log instead of being left out without a word.
void NoteTooLongPath(const char* folder, const char* name)
{
    LogMessage("Mount: %.40s...\\%.40s not listed: its path is longer than %d characters", folder, name,
               kPathBytes - 1);
}

}  // namespace

// Lists the files of one folder and, with subFolders, calls itself for each folder below. The
// folder text must end in a backslash, since the search pattern and the paths are built by
// appending to it. Each level has its own find record, so a nested search does not disturb the one
// it interrupts.
void tFatVolumeDevice::ScanFolder(const char* folder, bool subFolders)
{
    // Depth zero means the outermost call, so the log gets one line for each scan and not one for
    // each subfolder.
    if (gScanDepth == 0) LogMessage("Mount: %s %s", folder, subFolders ? "/s" : "");
    if (gScanDepth >= kScanDepthLimit) {
        // Listed no deeper: the user learns of the folder in the log.
        LogMessage("Mount: %.90s not listed: folders nest deeper than %d", folder, int(kScanDepthLimit));
        return;
    }
    char pattern[kPathBytes];
    if (std::snprintf(pattern, sizeof pattern, "%s*.*", folder) >= int(sizeof pattern)) return;
    auto* r = static_cast<tFatFindRecord*>(MemAlloc(sizeof(tFatFindRecord)));
    if (r == nullptr) return;
    // There is no return between here and the matching decrement; one added in between would leave
    // the depth too high for later scans.
    ++gScanDepth;
    // The part of the folder after "X:\", for the chart folder rule.
    const char* inVolume = std::strlen(folder) >= 3 ? folder + 3 : "";
    // The whole remainder must match, so "A:\VecChart\Charts\" qualifies but a folder below it
    // does not.
    const bool chartFolder = EqualsIgnoringCase(inVolume, "VECCHART\\CHARTS\\");

    if (pc_findfirst(r, pattern) == 1) {
        bool more = true;
        do {
            char name[kPathBytes];
            EntryName(*r, name, sizeof name);
            const uint16_t attr = r->attribute;
            // The label is handled before the hidden test, so a label entry is read whatever its
            // hidden bit says.
            if ((attr & kFatAttrVolume) != 0 && (attr & kFatAttrDirectory) == 0) {
                // The label: its long name, else all eleven characters of the
                // entry without the trailing blanks.
                char label[30];
                if (r->longName[0] != '\0') {
                    std::snprintf(label, sizeof label, "%.29s", r->longName);
                } else {
                    // Blanks inside a label belong to it, so the fields are joined uncut: "MY CARD
                    // " and "01 " give "MY CARD 01" once the trailing blank is removed.
                    std::snprintf(label, sizeof label, "%.8s%.3s", r->name, r->extension);
                    for (int i = int(std::strlen(label)) - 1; i >= 0 && label[i] == ' '; --i) label[i] = '\0';
                }
                std::snprintf(volumeLabel, sizeof volumeLabel, "%.29s", label);
            } else if ((attr & kFatAttrDirectory) != 0) {
                char shortName[9];
                CutAtSpace(r->name, 8, shortName);
                // Skipping names that begin with a dot keeps the scan out of "." and "..", which
                // would lead it back into the same folder or its parent. Hidden folders are
                // skipped with everything below them.
                if (subFolders && name[0] != '.' && shortName[0] != '.' && (attr & kFatAttrHidden) == 0) {
                    char sub[kPathBytes];
                    if (std::snprintf(sub, sizeof sub, "%s%s\\", folder, name) >= int(sizeof sub)) {
                        NoteTooLongPath(folder, name);
                    } else if (!ContainsIgnoringCase(sub, "\\Skins\\") && !ContainsIgnoringCase(sub, "\\GPSData\\")) {
                        // Skins and GPSData are left out at any depth. Because sub ends in a
                        // backslash the match covers a whole folder name, so "SkinsOld" is still
                        // scanned.
                        ScanFolder(sub, true);
                    }
                }
            } else if ((attr & kFatAttrHidden) == 0) {
                char ext[4];
                CutAtSpace(r->extension, 3, ext);
                // A file is a chart by its folder or by its extension. The kind has consequences:
                // DeleteFile, RenameFile and OpenForWrite refuse charts, and one listed chart
                // blocks Format.
                const bool chart = chartFolder || EqualsIgnoringCase(ext, "NAV") || EqualsIgnoringCase(ext, "001") ||
                                   EqualsIgnoringCase(ext, "NV2");
                char path[kPathBytes];
                // Fetched before the path is checked. If the path then proves too long, the slot
                // is still free and goes to the next file.
                const int32_t index = FreeRecordIndex();
                if (index < 0) {
                    // Ends the search of this folder only; a calling level goes on until it meets
                    // a file of its own and finds the list full too.
                    more = false;  // the list is full
                } else if (std::snprintf(path, sizeof path, "%s%s", folder, name) < int(sizeof path)) {
                    // Taken after FreeRecordIndex, which may have moved the array.
                    tFatFileRecord& record = mRecords[index];
                    // Clears what an earlier file may have left in a reused slot.
                    record = tFatFileRecord{};
                    record.valid = 1;
                    record.path = tString(path);
                    // A long name the unit cannot spell is shown with '?'
                    // and opened by its short name.
                    if (r->longName[0] != '\0' && std::strcmp(name, r->longName) != 0)
                        record.shownName = tString(r->longName);
                    record.kind = chart ? kFileKindChart : MapFileKindOfName(name);
                    record.length = int32_t(r->size);
                } else {
                    NoteTooLongPath(folder, name);
                }
            }
            KernelPreemptionPoint();
        } while (more && pc_findnext(r) == 1);
        // Also reached when the list is full, so each successful pc_findfirst is matched by one
        // pc_finddone.
        pc_finddone(r);
    }
    --gScanDepth;
    MemFree(r);
}

// ----- file operations ----------------------------------------------------

bool tFatVolumeDevice::IsFileValid(int16_t file)
{
    // Answers from the list alone; unlike ValidRecord it does not look at fatInUse.
    return file >= 0 && file < mRecordCount && mRecords[file].valid != 0;
}

// The name must be the full path as recorded, drive letter included; case is ignored. When there
// is no match, file keeps the value it came with.
bool tFatVolumeDevice::FindFile(const tString& name, int16_t& file)
{
    tDriveManagerLock lock;
    tString wanted(name);
    wanted.ToUpper();
    for (int32_t i = 0; i < mRecordCount && i < fileCount; ++i) {
        if (!mRecords[i].valid) continue;
        tString path(mRecords[i].path);
        path.ToUpper();
        if (path.Equals(wanted)) {
            file = int16_t(i);
            return true;
        }
    }
    return false;
}

bool tFatVolumeDevice::RefreshFileLength(int16_t file)
{
    tDriveManagerLock lock;
    tFatFileRecord* r = ValidRecord(file);
    if (r == nullptr) return false;
    // A handle that is already open is used as it is. One opened here stays with the record, so a
    // later ReadBlock can use it without opening the file again.
    if (r->handle < 0) {
        char path[kPathBytes];
        if (!Narrow(r->path, path, sizeof path)) return false;
        const int handle = pc_open(path, kFatOpenRead, kFatModeReadOnly);
        if (handle < 0) return false;
        r->handle = int16_t(handle);
        ++openHandleCount;
        ++gOpenFatHandleCount;
    }
    // Seeking to offset 0 from the end (origin 2) returns the file size.
    const int32_t end = pc_seek(r->handle, 0, 2, nullptr);
    if (end < 0) return false;
    r->length = end;
    return true;
}

// Returns 0 for a usable bare name and 2 otherwise. Letters with case pass on any page, while
// digits and special characters pass on page 0 only.
int32_t tFatVolumeDevice::ValidateFileName(const tString& name)
{
    if (name.IsEmpty()) return 2;
    for (int32_t i = 0; i < name.Length(); ++i) {
        const tWideChar c = *name.CharAt(i);
        if (CharHasCase(c)) continue;
        if (c.page == 0 && ((c.code >= '0' && c.code <= '9') || IsSpecialAllowed(c.code))) continue;
        return 2;
    }
    return 0;
}

// Gives the recorded length, without asking the medium; RefreshFileLength brings it up to date.
int32_t tFatVolumeDevice::GetFileLength(int16_t file)
{
    const tFatFileRecord* r = ValidRecord(file);
    return r != nullptr ? r->length : 0;
}

int16_t tFatVolumeDevice::GetFileAttributes(int16_t file)
{
    const tFatFileRecord* r = ValidRecord(file);
    char path[kPathBytes];
    uint16_t attribute = 0;
    // The order matters: the record is tested before its path is read, and the path is filled
    // before the call uses it. A failure returns 0, the same as a file with no attributes set.
    if (r == nullptr || !Narrow(r->path, path, sizeof path) || pc_get_attributes(path, &attribute) != 1) return 0;
    return int16_t(attribute);
}

int32_t tFatVolumeDevice::GetFileKind(int16_t file)
{
    const tFatFileRecord* r = ValidRecord(file);
    return r != nullptr ? r->kind : 0;
}

void tFatVolumeDevice::GetFileName(tString& name, int16_t file)
{
    const tFatFileRecord* r = ValidRecord(file);
    if (r == nullptr) {
        name.Clear();
        return;
    }
    RecordFileName(*r, name);
}

int32_t tFatVolumeDevice::GetFileTime(int16_t file)
{
    const tFatFileRecord* r = ValidRecord(file);
    char path[kPathBytes];
    if (r == nullptr || !Narrow(r->path, path, sizeof path)) return 0;
    auto* find = static_cast<tFatFindRecord*>(MemAlloc(sizeof(tFatFindRecord)));
    if (find == nullptr) return 0;
    int32_t seconds = 0;
    if (pc_findfirst(find, path) == 1) {
        tDateTime when;
        // FAT packs the time as hour, minute and two-second steps in 5, 6 and 5 bits: 0x6B2F is
        // hour 13, minute 25 and step 15, which is second 30.
        when.second = int16_t((find->time & 0x1F) * 2);
        when.minute = int16_t((find->time >> 5) & 0x3F);
        when.hour = int16_t(find->time >> 11);
        when.day = int16_t(find->date & 0x1F);
        when.month = int16_t((find->date >> 5) & 0x0F);
        // The top seven bits of the date count years from 1980, so a quotient of 20 means 2000.
        when.year = int16_t(find->date / 512 + 1980);
        seconds = int32_t(when.ToSeconds());
        pc_finddone(find);
    }
    MemFree(find);
    return seconds;
}

void tFatVolumeDevice::GetDeviceName(tString& name)
{
    name.Clear();
    if (!mounted || !volumeReady || !fatInUse) return;
    // One byte longer than volumeLabel, so the text is terminated even if the field is full to its
    // last byte.
    char label[sizeof volumeLabel + 1];
    std::memcpy(label, volumeLabel, sizeof volumeLabel);
    label[sizeof volumeLabel] = '\0';
    for (int i = int(std::strlen(label)) - 1; i >= 0 && label[i] == ' '; --i) label[i] = '\0';
    name = tString(label);
    name.ToTitleCase();
}

// Returns 1 without a medium, 3 while a chart is listed, 6 when formatting fails, and otherwise
// the status of LabelNewVolume. volumeReady is not required, so a medium without a usable volume
// can be formatted too.
int32_t tFatVolumeDevice::Format(const tString& label)
{
    if (!mounted) return 1;
    for (int32_t i = 0; i < mRecordCount; ++i)
        if (mRecords[i].valid && mRecords[i].kind == kFileKindChart) return 3;
    ForgetHandles();
    if (pc_format_partitioned(driveNumber) != 1) return 6;
    return LabelNewVolume(label);
}

int32_t tFatVolumeDevice::LabelNewVolume(const tString& label)
{
    pc_set_clock(tDateTime());
    char text[64];
    int32_t status = 0;
    // Narrow is asked again after a failure to tell the causes apart: 5 when the label text cannot
    // be used or the error is kFatNotFound, 6 for other errors.
    if (!Narrow(label, text, sizeof text) || pc_set_volume_label(driveNumber, text) != 1)
        status = pc_get_error() == kFatNotFound || !Narrow(label, text, sizeof text) ? 5 : 6;
    // Runs even when the label failed, because the volume is new either way and the list must be
    // rebuilt. The status was taken beforehand, so the mount cannot change it.
    Mount();
    return status;
}

int32_t tFatVolumeDevice::SetVolumeLabel(const tString& label)
{
    if (!mounted || !volumeReady) return 1;
    if (!fatInUse) return 0;
    char text[64];
    if (!Narrow(label, text, sizeof text)) return 3;
    if (pc_set_volume_label(driveNumber, text) != 1) return pc_get_error() == kFatNotFound ? 3 : 4;
    // The copy follows only once the medium has taken the label, so GetDeviceName does not show a
    // name that was refused.
    std::snprintf(volumeLabel, sizeof volumeLabel, "%.29s", text);
    return 0;
}

// Returns 0 when deleted, 3 for a chart or when access is refused, and 2 otherwise. After success
// the slot is free, so the same index may later stand for another file.
int32_t tFatVolumeDevice::DeleteFile(int16_t file)
{
    tFatFileRecord* r = ValidRecord(file);
    if (r == nullptr) return 2;
    if (r->kind == kFileKindChart) return 3;
    // A file nobody uses may still hold a handle kept from earlier reads; it is closed here while
    // the record still knows it.
    if (r->useCount == 0) CloseHandle(*r);
    char path[kPathBytes];
    if (!Narrow(r->path, path, sizeof path)) return 2;
    if (pc_delete(path) != 1) return pc_get_error() == kFatAccess ? 3 : 2;
    freeBytes = pc_free_bytes(driveNumber);
    *r = tFatFileRecord{};
    return 0;
}

int32_t tFatVolumeDevice::RenameFile(int16_t file, const tString& newName)
{
    if (file < 0 || file >= fileCount) return 1;
    tFatFileRecord* r = ValidRecord(file);
    if (r == nullptr) return 1;
    if (r->kind == kFileKindChart) return 3;
    if (ValidateFileName(newName) != 0) return 4;
    // The file itself is left out of the comparison, so a rename that changes only the case is
    // accepted.
    if (NamePresent(newName, file)) return 6;
    const int32_t slash = r->path.FindLast('\\');
    // Takes the folder part of the old path, so the file stays in its folder.
    tString newPath = r->path.Mid(0, slash);
    newPath.Append(newName);
    char oldText[kPathBytes], newText[kPathBytes];
    if (!Narrow(r->path, oldText, sizeof oldText) || !Narrow(newPath, newText, sizeof newText)) return 5;
    // An idle read handle would keep the entry busy.
    if (r->useCount == 0) CloseHandle(*r);
    if (pc_rename(oldText, newText) != 1) return 5;
    r->path = newPath;
    // RecordFileName prefers shownName, so without this the old long name would still be shown.
    r->shownName.Clear();
    return 0;
}

int32_t tFatVolumeDevice::CreateFile(int32_t catalogueId, const tString& name, int32_t creationTime,
                                     int32_t attributes, int32_t fileKind, int32_t, int16_t& file)
{
    // Stays -1 on every failure. On success the file is left open for writing with a use count of
    // 1, which CloseWrite later takes back.
    file = -1;
    const int32_t slash = name.FindLast('\\');
    const tString base = name.Mid(slash + 1, name.Length() - 1);
    if (!volumeReady) return 4;
    if (ValidateFileName(base) != 0) return 5;
    if (NamePresent(base, -1)) return 8;
    if (!fatInUse) return 4;

    char given[kPathBytes], baseText[kPathBytes];
    if (!Narrow(name, given, sizeof given) || !Narrow(base, baseText, sizeof baseText)) return 5;
    const char letter = char('A' + driveNumber);
    // A name may carry a drive letter, but only this device's own: the file
    // must land on the volume whose list it joins.
    const char* rest = given;
    if (const char* colon = std::strchr(given, ':')) {
        char named = given[0];
        if (named >= 'a' && named <= 'z') named = char(named - 32);
        // The colon must be the second character and the letter must be this drive's: on drive 0
        // "a:\X" passes, while "B:\X" and "AB:X" return 5.
        if (colon != given + 1 || named != letter) return 5;
        rest = colon + 1;
    }

    pc_set_clock(DateTimeOfSeconds(creationTime));
    char path[kPathBytes];
    int written;
    if (fileKind == kFileKindChart) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "%c:\\VecChart", letter);
        // The results are ignored because the folders may already exist; if one is truly missing,
        // the pc_open below fails. A chart goes into this folder whatever folder its name gave,
        // where a recursive scan recognises it as a chart.
        pc_mkdir(folder);
        std::snprintf(folder, sizeof folder, "%c:\\VecChart\\Charts", letter);
        pc_mkdir(folder);
        written = std::snprintf(path, sizeof path, "%s\\%s", folder, baseText);
    } else {
        // Adds the root backslash when it is missing, so "A:ROUTE.ADM" becomes "A:\ROUTE.ADM".
        written = std::snprintf(path, sizeof path, "%c:%s%s", letter, rest[0] == '\\' ? "" : "\\", rest);
    }
    // A cut path would name a different file, so it is refused before anything is created.
    if (written >= int(sizeof path)) return 5;

    const int handle = pc_open(path, kFatOpenCreate | kFatOpenReadWrite, 0x100);
    if (handle < 0) {
        // Read before pc_free_bytes, so that call cannot replace the error being reported.
        const int16_t error = pc_get_error();
        freeBytes = pc_free_bytes(driveNumber);
        return error == kFatNoHandles ? 6 : error == kFatNoSpace ? 1 : 3;
    }
    ++openHandleCount;
    ++gOpenFatHandleCount;
    // The directory and volume bits are masked out; with either one set, a later scan would take
    // the file for a folder or a label.
    pc_set_attributes(path, uint8_t(attributes & ~(kFatAttrDirectory | kFatAttrVolume)));
    const int32_t index = FreeRecordIndex();
    if (index < 0) {
        // No record to list it: the new empty file goes again rather than
        // stay behind unlisted with its handle open.
        pc_close(handle);
        --openHandleCount;
        --gOpenFatHandleCount;
        pc_delete(path);
        freeBytes = pc_free_bytes(driveNumber);
        return 2;
    }
    tFatFileRecord& record = mRecords[index];
    record = tFatFileRecord{};
    record.valid = 1;
    record.path = tString(path);
    record.kind = fileKind;
    record.useCount = 1;
    record.handle = int16_t(handle);
    record.catalogueId = catalogueId;
    record.length = 0;
    file = int16_t(index);
    freeBytes = pc_free_bytes(driveNumber);
    return 0;
}

// Raises the recorded length by one cluster and writes nothing: with 4096-byte clusters, 8192
// becomes 12288. CloseWrite replaces this figure with the final length. It returns false once a
// write has failed, which is how the caller learns of it.
bool tFatVolumeDevice::AppendBlock(int16_t file)
{
    tFatFileRecord* r = ValidRecord(file);
    if (r == nullptr || r->useCount < 1 || r->writeFailed) return false;
    r->length += int32_t(pc_cluster_size(driveNumber));
    return true;
}

int32_t tFatVolumeDevice::GetBlockSize()
{
    if (!fatInUse) return 8192;
    const uint32_t size = pc_cluster_size(driveNumber);
    // A cluster size of zero is replaced by 8192, so callers can divide by the result.
    return size != 0 ? int32_t(size) : 8192;
}

// Counts a user without opening a handle; ReadBlock opens one at the first read. A negative count
// is treated as zero before it is raised.
bool tFatVolumeDevice::OpenFile(int16_t file)
{
    if (!fatInUse) return true;
    tFatFileRecord* r = ValidRecord(file);
    if (r == nullptr) return false;
    r->useCount = int16_t((r->useCount > 0 ? r->useCount : 0) + 1);
    return true;
}

void tFatVolumeDevice::CloseFile(int16_t file)
{
    tFatFileRecord* r = ValidRecord(file);
    // The handle stays open for the next reader. ReadBlock closes such idle handles when the table
    // runs short.
    if (r != nullptr && r->useCount > 0) --r->useCount;
}

bool tFatVolumeDevice::OpenForWrite(int16_t file)
{
    tFatFileRecord* r = ValidRecord(file);
    if (r == nullptr || r->kind == kFileKindChart) return false;
    // A handle kept from reading is read-only, so it is replaced by a read-write one. Readers that
    // still have the file open go on with the new handle, as ReadBlock uses whatever the record
    // holds.
    CloseHandle(*r);
    char path[kPathBytes];
    if (!Narrow(r->path, path, sizeof path)) return false;
    const int handle = pc_open(path, kFatOpenReadWrite, 0x100);
    if (handle < 0) return false;
    r->handle = int16_t(handle);
    ++openHandleCount;
    ++gOpenFatHandleCount;
    ++r->useCount;
    // Clears the failure of an earlier session, which would otherwise block AppendBlock and
    // WriteBlock.
    r->writeFailed = 0;
    return true;
}

void tFatVolumeDevice::CloseWrite(int16_t file, int32_t finalLength)
{
    tFatFileRecord* r = ValidRecord(file);
    if (r == nullptr || r->useCount <= 0) return;
    // While other users remain, neither the size nor the handle is touched; the last one to leave
    // finishes the file.
    if (--r->useCount != 0) return;
    if (r->handle >= 0) {
        const int32_t size = pc_seek(r->handle, 0, 2, nullptr);
        // Blocks are written whole, so the file can be longer than its content: at size 8192 and
        // final length 5000 it is cut to 5000. A shorter file is not extended, and a negative
        // final length cuts nothing.
        if (finalLength >= 0 && size > finalLength) pc_truncate(r->handle, uint32_t(finalLength));
        CloseHandle(*r);
    }
    freeBytes = pc_free_bytes(driveNumber);
    if (finalLength >= 0) r->length = finalLength;
}

bool tFatVolumeDevice::HasCatalogueId(int16_t file, int32_t catalogueId)
{
    const tFatFileRecord* r = ValidRecord(file);
    return r != nullptr && r->catalogueId == catalogueId;
}

void tFatVolumeDevice::SetCatalogueId(int16_t file, int32_t catalogueId)
{
    tFatFileRecord* r = ValidRecord(file);
    // Kept in the record only and not written to the medium, so a list rebuilt by a scan does not
    // carry it over.
    if (r != nullptr) r->catalogueId = catalogueId;
}

int32_t tFatVolumeDevice::GetCatalogueId(int16_t file)
{
    const tFatFileRecord* r = ValidRecord(file);
    return r != nullptr ? r->catalogueId : -1;
}

// Returns the device's one transfer buffer, so the data holds until the next ReadBlock on this
// device, for whichever file, or the next mount. The file must have been opened first.
const uint8_t* tFatVolumeDevice::ReadBlock(int16_t file, int32_t offset)
{
    tFatFileRecord* r = ValidRecord(file);
    if (r == nullptr || r->useCount <= 0 || !transferBuffer || offset < 0) return nullptr;
    if (r->handle < 0) {
        // Keep room in the file system's handle table: idle files of this
        // device give theirs back first.
        for (int32_t i = 0; i < mRecordCount && i < kListedFiles && gOpenFatHandleCount >= kHandleLimit; ++i) {
            tFatFileRecord& idle = mRecords[i];
            // Files in use keep their handles. The loop stops as soon as the shared count falls
            // below kHandleLimit.
            if (idle.handle >= 0 && idle.useCount == 0) CloseHandle(idle);
        }
        char path[kPathBytes];
        if (!Narrow(r->path, path, sizeof path)) return nullptr;
        const int handle = pc_open(path, kFatOpenRead, kFatModeReadOnly);
        if (handle < 0) return nullptr;
        r->handle = int16_t(handle);
        ++openHandleCount;
        ++gOpenFatHandleCount;
    }
    if (pc_seek(r->handle, offset, 0, nullptr) != offset) return nullptr;
    const int32_t unit = transferUnit;
    uint8_t* buffer = transferBuffer.Get();
    const int32_t got = pc_read(r->handle, buffer, unit);
    if (got < 0) return nullptr;
    // Clears what an earlier read left behind: with a unit of 512 and 100 bytes read, bytes 100 to
    // 511 become zero.
    if (got < unit) std::memset(buffer + got, 0, size_t(unit - got));
    return buffer;
}

// Writes a full transferUnit, so data must hold at least that many bytes. A failure is not
// returned but kept in writeFailed, and later writes are skipped until the file is opened for
// writing again.
void tFatVolumeDevice::WriteBlock(int16_t file, int32_t offset, const uint8_t* data)
{
    tFatFileRecord* r = ValidRecord(file);
    if (r == nullptr || r->useCount <= 0 || r->writeFailed || data == nullptr) return;
    if (r->handle < 0 || offset < 0 || pc_seek(r->handle, offset, 0, nullptr) != offset ||
        pc_write(r->handle, data, transferUnit) < transferUnit)
        r->writeFailed = 1;
    freeBytes = pc_free_bytes(driveNumber);
}

void tFatVolumeDevice::GetVolumeState(int32_t& state)
{
    // Both flags are needed for a mounted state; a medium that is present but lacks either one is
    // reported as unusable, not as missing.
    if (volumeReady && fatInUse)
        state = kVolumeMounted;
    else if (volumeReady || mounted)
        state = kVolumeUnusable;
    else
        state = kVolumeNoMedia;
}
