// The pc_ operations on files and directories.
#include <cstring>

#include "storage/fat_internal.h"

namespace {

// Size and first cluster are read from the shared node, not from the handle, so growth through one
// handle is seen at once by others on the same file.
uint32_t FileSize(const tFatOpenFile* f) { return FatLoad32(f->node->entry + kDirSize); }
uint32_t FileFirst(const tFatOpenFile* f) { return FatEntryCluster(f->node->entry); }
// Write access is decided by the flags given at open. The read-only attribute is not looked at
// again afterwards.
bool Writable(const tFatOpenFile* f) { return (f->flags & kFatOpenAccessMask) != 0; }

// First cluster of the directory a cursor names: 0 for the root, and a value
// that FatDirStart refuses for a directory entry without a cluster.
uint32_t DirClusterOf(const tFatDirCursor* c)
{
    if (c->root) return 0;
    return c->firstCluster != 0 ? c->firstCluster : 1;
}

// Turns a handle number into its record, or returns null with kFatBadHandle when the number is out
// of range, the slot is free, or writing is wanted on a handle opened without it.
tFatOpenFile* Handle(int handle, bool needWrite)
{
    if (handle < 0 || handle >= kFatOpenFileCount || gFatFiles[handle].free ||
        (needWrite && !Writable(&gFatFiles[handle]))) {
        gFatError = kFatBadHandle;
        return nullptr;
    }
    return &gFatFiles[handle];
}

// Moves the file's current cluster to cluster `index` of its chain.
// 1 done; 0 the chain ends first (current = its last cluster); -1 broken.
int SeekCluster(tFatOpenFile* f, uint32_t index)
{
    tFatDrive* d = f->drive;
    const uint32_t first = FileFirst(f);
    if (first == 0) {
        f->currentCluster = 0;
        f->currentIndex = 0;
        return 0;
    }
    uint32_t c;
    uint32_t ci;
    // A chain can be followed forwards but not back, so the remembered cluster helps only if it
    // does not lie beyond the target. Otherwise the walk starts again at the first cluster.
    if (f->currentCluster != 0 && f->currentIndex <= index) {
        c = f->currentCluster;
        ci = f->currentIndex;
    } else {
        c = first;
        ci = 0;
    }
    uint32_t steps = 0;
    while (ci < index) {
        uint32_t count;
        uint32_t after;
        // Goes run by run instead of cluster by cluster. To reach index 5 from cluster 10 at index
        // 0, it asks for 6 clusters. If 10 to 12 are adjacent and 20 follows, count is 3 and the
        // walk goes on at cluster 20, index 3; a run of 3 there ends it at cluster 22.
        if (FatContiguous(d, c, index - ci + 1, &count, &after) < 0) return -1;
        if (index - ci < count) {
            c += index - ci;
            ci = index;
            break;
        }
        if (after == 0) {
            // The last cluster of the chain is remembered, because pc_write links new clusters
            // behind it and checks its index.
            f->currentCluster = c + count - 1;
            f->currentIndex = ci + count - 1;
            return 0;
        }
        c = after;
        ci += count;
        // No chain has more runs than the drive has clusters, so a longer walk means the chain
        // loops.
        if (++steps > d->highestCluster) return -1;
    }
    // Catches a damaged first cluster as well, which reaches this point unchecked when index is 0.
    if (!FatValidCluster(d, c)) return -1;
    f->currentCluster = c;
    f->currentIndex = ci;
    return 1;
}

// Stores what a handle has changed: the directory entry if it was modified, then the FAT. The
// entry is stamped here and not by FatWriteEntry, so that updateTime can leave the file's time
// alone.
bool FlushFile(tFatOpenFile* f)
{
    bool ok = true;
    if (f->modified) {
        tFatNode* n = f->node;
        n->entry[kDirAttr] |= kFatAttrArchive;
        if (f->updateTime) {
            FatStore16(n->entry + kDirTime, FatStampTime());
            FatStore16(n->entry + kDirDate, FatStampDate());
        }
        ok = FatWriteEntry(n, false);
        // Kept set after a failed write, so that a later flush tries the entry again.
        if (ok) f->modified = false;
    }
    // The FAT is flushed even if the entry was unchanged or failed to write. The call stands in
    // front of && ok so that an earlier failure cannot skip it.
    ok = FatFlushFat(f->drive) && ok;
    if (!ok) gFatError = kFatNoSpace;
    return ok;
}

// Releasing the node may clear it, so changes to the entry have to be flushed before this call.
void FreeHandle(tFatOpenFile* f)
{
    FatReleaseNode(f->node);
    *f = tFatOpenFile{};
    // A freshly constructed record counts as taken, which pc_open relies on, so a slot has to be
    // marked free by hand.
    f->free = true;
}

// True for "." as well as "..", told apart from longer names by the second character alone.
bool IsDotName(const tFatName& n) { return n.name[0] == '.' && (n.name[1] == ' ' || n.name[1] == '.'); }

// The last name of a path made into a name that may be created or looked up.
bool UsableLastName(const tFatPath& p, tFatName* name)
{
    if (!FatMakeName(p.lastName, p.lastLength, name) || name->wildcard || !FatNameUsable(*name)) {
        gFatError = kFatNotFound;
        return false;
    }
    return true;
}

// A path resolved to one entry of a directory, or to a directory object.
struct tLookup {
    // The struct owns the cursor in `directory` and releases it when it goes out of scope, on
    // early returns too. A copy would release the cursor twice. Code that wants to keep the cursor
    // has to set the member to null, as pc_set_dir does.
    tFatDrive* drive = nullptr;
    tFatDirCursor* directory = nullptr;  // the directory searched, or the object itself
    bool isObject = false;               // the path names `directory` itself
    tFatSearchHit hit;
    tFatPath path;

    ~tLookup() { FatReleaseCursor(directory); }
};

// Resolves a whole path. False with 31 or 2.
bool Lookup(const char* path, tLookup* out)
{
    // A null path is turned away before FatSplitPath. Of the errors FatSplitPath can set,
    // kFatBadDrive is kept and the rest become kFatNotFound.
    if (path == nullptr || !FatSplitPath(path, &out->path)) {
        if (path == nullptr || gFatError != kFatBadDrive) gFatError = kFatNotFound;
        return false;
    }
    out->drive = FatCheckDrive(out->path.drive);
    if (out->drive == nullptr) {
        gFatError = kFatBadDrive;
        return false;
    }
    out->directory = FatWalk(out->drive, out->path.directory);
    if (out->directory == nullptr) return false;
    // An empty last name means that the path ended in a separator or gave just a drive, as in
    // "A:\DIR\" or "A:". There is nothing left to search for, so the directory itself is the
    // result and `hit` is not filled in.
    if (out->path.lastLength == 0) {
        out->isObject = true;
        return true;
    }
    tFatName name;
    if (!FatMakeName(out->path.lastName, out->path.lastLength, &name) || name.wildcard) {
        gFatError = kFatNotFound;
        return false;
    }
    tFatDirPos pos;
    // A directory entry without a cluster gives 1 here, which ends as kFatNotFound like a name
    // that is missing.
    if (!FatDirStart(out->drive, DirClusterOf(out->directory), &pos) ||
        FatSearch(out->drive, &pos, name, false, &out->hit) != 1) {
        gFatError = kFatNotFound;
        return false;
    }
    return true;
}

// Marks an entry and its long-name set deleted.
bool DeleteEntry(tFatNode* n, bool stamp)
{
    // FatWriteEntry recognises the mark and goes on to delete the long-name set. The chain of
    // clusters is not touched, so freeing it is up to the caller.
    n->entry[0] = kDirDeleted;
    return FatWriteEntry(n, stamp);
}

// True when directory `cluster` lies inside (or is) directory `ancestor`,
// found by walking ".." entries up to the root.
int IsInside(tFatDrive* d, uint32_t cluster, uint32_t ancestor)
{
    tFatName dotdot;
    FatMakeName("..", 2, &dotdot);
    // Returns 1 for inside, 0 for not, -1 when the disk cannot tell. The step limit stops a set of
    // ".." entries that lead in a circle. The test for the ancestor comes before the test for the
    // root, so the root as ancestor would give 1.
    for (uint32_t steps = 0; steps <= d->highestCluster; ++steps) {
        if (cluster == ancestor) return 1;
        if (cluster == 0 || (d->fatType == 8 && cluster == d->rootCluster)) return 0;
        tFatDirPos pos;
        tFatSearchHit hit;
        if (!FatDirStart(d, cluster, &pos)) return -1;
        const int found = FatSearch(d, &pos, dotdot, false, &hit);
        if (found < 0) return -1;
        // A directory without a ".." entry cannot be followed further up and is taken as the top.
        if (found == 0) return 0;
        cluster = FatEntryCluster(hit.entry);
    }
    return -1;
}

// A short name with bytes above ASCII: those stand for characters of an OEM
// code page.
bool OemShortName(const uint8_t* entry)
{
    for (int i = 0; i < 11; ++i)
        if (entry[i] >= 0x80) return true;
    return false;
}

// The Unicode replacement character, which the unit cannot show.
constexpr uint16_t kUnknownCharacter = 0xFFFD;

void FillFind(tFatFindRecord* r, const tFatSearchHit& hit)
{
    std::memcpy(r->name, hit.entry, 8);
    // A name that really begins with 0xE5 is stored with 0x05 in its place, because 0xE5 there
    // marks a deleted entry. The true character is put back for the caller.
    if (static_cast<uint8_t>(r->name[0]) == 0x05) r->name[0] = char(0xE5);
    r->nameEnd = 0;
    std::memcpy(r->extension, hit.entry + 8, 3);
    r->extensionEnd = 0;
    r->attribute = hit.entry[kDirAttr];
    r->time = FatLoad16(hit.entry + kDirTime);
    r->date = FatLoad16(hit.entry + kDirDate);
    r->size = FatLoad32(hit.entry + kDirSize);
    const uint8_t caseFlags = hit.entry[kDirCase] & (kCaseLowerBase | kCaseLowerExt);
    // Three cases: a stored long name is used as it is; a short name with lower-case flags or
    // bytes above ASCII is spelled out into longName; a plain short name leaves longName empty.
    // longNameExact tells whether FatUnitsToText succeeded and is 1 in the last case.
    if (hit.longName[0] != 0) {
        r->longNameExact = FatUnitsToText(hit.longName, r->longName, sizeof r->longName) ? 1 : 0;
    } else if ((caseFlags != 0 || OemShortName(hit.entry)) && (hit.entry[kDirAttr] & kFatAttrVolume) == 0) {
        // The short name in the case its flags give; bytes of the OEM code
        // page (which one is not known) cannot be shown.
        uint16_t cased[13];
        FatShortUnits(hit.entry, caseFlags, cased);
        for (int i = 0; cased[i] != 0; ++i)
            if (cased[i] >= 0x80) cased[i] = kUnknownCharacter;
        r->longNameExact = FatUnitsToText(cased, r->longName, sizeof r->longName) ? 1 : 0;
    } else {
        r->longName[0] = 0;
        r->longNameExact = 1;
    }
}

// The record lies in the caller's memory, so its cursor pointers are checked before use: they must
// point into gFatCursors, to a cursor in use whose owner is this very record. A copy of a record
// has another address and therefore owns nothing.
bool FindOwned(const tFatFindRecord* r, const tFatDirCursor* c)
{
    if (c == nullptr) return false;
    const tFatDirCursor* first = gFatCursors;
    if (c < first || c >= first + kFatCursorCount) return false;
    return c->inUse && c->owner == r;
}

int FindFrom(tFatFindRecord* r, tFatDirPos pos)
{
    tFatDrive* d = r->searched->drive;
    tFatName name;
    // The pattern is parsed again on each call from the text kept in the record, so nothing but
    // that text and the position carries over between calls.
    if (!FatMakeName(r->pattern, int(std::strlen(r->pattern)), &name)) return 0;
    tFatSearchHit hit;
    if (FatSearch(d, &pos, name, false, &hit) != 1) return 0;
    FillFind(r, hit);
    r->found->sector = hit.pos.sector;
    r->found->index = hit.pos.index;
    // In the `found` cursor this field holds the cluster the search had reached, not the first
    // one. Together with sector, index, root and steps it lets pc_findnext rebuild the position,
    // and steps keeps the chain limit running across calls.
    r->found->firstCluster = hit.pos.cluster;
    r->found->root = hit.pos.fixedRoot ? 1 : 0;
    r->found->steps = hit.pos.steps;
    return 1;
}

// `entry` may be null when `root` is true; the reads below are all skipped in that case, and size,
// date and time come out as 0.
void FillStat(tFatDrive* d, const uint8_t* entry, bool root, tFatStat* st)
{
    std::memset(st, 0, sizeof *st);
    const uint8_t attribute = root ? uint8_t(kFatAttrDirectory) : entry[kDirAttr];
    st->mode = 0x80;
    if ((attribute & kFatAttrReadOnly) == 0) st->mode |= 0x100;
    if (attribute & kFatAttrDirectory) st->mode |= 0x4000;
    if ((attribute & (kFatAttrDirectory | kFatAttrVolume)) == 0) st->mode |= 0x8000;
    st->size = root ? 0 : FatLoad32(entry + kDirSize);
    st->blockSize = d->bytesPerCluster;
    // Counted in units of 512 bytes, rounded up: 1000 bytes give (1000 + 511) / 512 = 2.
    st->blocks = (st->size + 511) / 512;
    st->date = root ? 0 : FatLoad16(entry + kDirDate);
    st->time = root ? 0 : FatLoad16(entry + kDirTime);
    // The entry's one date and time serves for all three stamps. With the date in the upper half,
    // a later moment gives a larger number.
    st->modified = st->accessed = st->created = (uint32_t(st->date) << 16) | st->time;
    st->device = st->rdev = uint16_t(d->driveNumber);
    st->links = 1;
    st->attribute = attribute;
}

// Other systems read the label from the boot sector as well as from the root
// directory and take a difference for damage, so both places get it (and the
// FAT32 backup boot sector too).
bool WriteBootLabel(tFatDrive* d, const uint8_t* name11)
{
    // The extended boot signature lies at 66 on FAT32 and at 38 on the smaller types, and the
    // label follows 5 bytes later, at 71 or 43, behind the signature byte and a 4-byte serial
    // number.
    const uint32_t signatureAt = d->fatType == 8 ? 66 : 38;
    uint8_t boot[kFatSectorSize];
    if (!FatReadSectors(d, 0, 1, boot)) return false;
    // Without the 0x29 mark the boot sector has no label field. There is nothing to update, and
    // that counts as success.
    if (boot[signatureAt] != 0x29) return true;
    std::memcpy(boot + signatureAt + 5, name11, 11);
    if (!FatWriteSectors(d, 0, 1, boot)) return false;
    if (d->fatType == 8) {
        const uint32_t backup = FatLoad16(boot + 50);
        // 0 and 0xFFFF mean that there is no backup. A number outside the reserved sectors could
        // point into the FAT or into file data, so it is ignored.
        if (backup != 0 && backup != 0xFFFF && backup < d->reservedSectors) {
            uint8_t copy[kFatSectorSize];
            if (!FatReadSectors(d, backup, 1, copy)) return false;
            // The backup is read and patched by itself, not overwritten with the main sector, and
            // is changed only if it looks like a boot sector with a label field.
            if (FatLoad16(copy + 510) == 0xAA55 && copy[signatureAt] == 0x29) {
                std::memcpy(copy + signatureAt + 5, name11, 11);
                if (!FatWriteSectors(d, backup, 1, copy)) return false;
            }
        }
    }
    return true;
}

bool LabelCharacterAllowed(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero of the list, so without the first test a zero byte
    // would count as allowed.
    return c != 0 && std::strchr(" !#$%&'()-^_{}~@`", c) != nullptr;
}

}  // namespace

// Gives direct access to the record of an open handle, or null. Access 3 asks for one that may be
// written. Unlike Handle, it leaves gFatError alone.
tFatOpenFile* pc_handle_entry(int handle, int access)
{
    tFatCall call;
    if (handle < 0 || handle >= kFatOpenFileCount || gFatFiles[handle].free) return nullptr;
    if (access == 3 && !Writable(&gFatFiles[handle])) return nullptr;
    return &gFatFiles[handle];
}

// Opens a file, creating or emptying it as the flags ask, and returns its handle or -1. The checks
// run before anything on disk changes. The node got on the way passes to the handle at the end, so
// each failure after that point has to release it.
int pc_open(const char* path, uint16_t flags, int mode)
{
    tFatCall call;
    const int drive = path != nullptr ? FatPathDrive(path) : -1;
    tFatDrive* d = drive >= 0 ? FatCheckDrive(drive) : nullptr;
    if (d == nullptr) {
        gFatError = kFatBadDrive;
        return -1;
    }
    int handle = -1;
    // The slot is looked for before the disk is touched, so running out of handles cannot leave a
    // new or emptied file behind. It is not marked as taken until the very end, which lets the
    // failure paths simply return.
    for (int i = 0; i < kFatOpenFileCount && handle < 0; ++i)
        if (gFatFiles[i].free) handle = i;
    if (handle < 0) {
        gFatError = kFatNoHandles;
        return -1;
    }
    tFatPath p;
    tFatName name;
    if (!FatSplitPath(path, &p)) {
        gFatError = kFatNotFound;
        return -1;
    }
    tFatDirCursor* dir = FatWalk(d, p.directory);
    if (dir == nullptr) return -1;
    // Releases the folder's cursor on every return below, including the successful one: an open
    // file keeps its own node but not its folder.
    struct tRelease {
        tFatDirCursor* c;
        ~tRelease() { FatReleaseCursor(c); }
    } release{dir};
    if (!UsableLastName(p, &name)) return -1;
    // "." and ".." name directories, never files.
    if (IsDotName(name)) {
        gFatError = kFatAccess;
        return -1;
    }
    const bool write = (flags & kFatOpenAccessMask) != 0;

    tFatDirPos pos;
    tFatSearchHit hit;
    const int found = FatDirStart(d, DirClusterOf(dir), &pos) ? FatSearch(d, &pos, name, false, &hit) : -1;
    if (found < 0) {
        gFatError = kFatNoSpace;
        return -1;
    }
    tFatNode* node = nullptr;
    if (found == 1) {
        const uint8_t attribute = hit.entry[kDirAttr];
        if (attribute & (kFatAttrDirectory | kFatAttrVolume)) {
            gFatError = kFatAccess;
            return -1;
        }
        if ((flags & kFatOpenCreate) && (flags & kFatOpenExclusive)) {
            gFatError = kFatExists;
            return -1;
        }
        // Truncation of a read-only file is refused like writing to it.
        if ((write || (flags & kFatOpenTruncate)) && (attribute & kFatAttrReadOnly)) {
            gFatError = kFatAccess;
            return -1;
        }
        // A chain that comes back on itself would hand out the same clusters
        // again and again.
        const uint32_t size = FatLoad32(hit.entry + kDirSize);
        const uint32_t firstCluster = FatEntryCluster(hit.entry);
        // The byte size is rounded up to clusters: 5000 bytes with 4096-byte clusters give (5000 +
        // 4095) / 4096 = 2. The sum is made in 64 bits because a size near 4 GiB would overflow
        // 32. A file with no cluster or no bytes has no chain to test.
        if (firstCluster != 0 && size != 0 &&
            FatChainLoops(d, firstCluster, uint32_t((uint64_t(size) + d->clusterMask) / d->bytesPerCluster)) != 0) {
            gFatError = kFatNoSpace;
            return -1;
        }
        node = FatGetNode(d, hit);
        if (node == nullptr) return -1;
        if (flags & kFatOpenTruncate) {
            // Other handles of the file would go on using the freed clusters.
            if (node->useCount > 1) {
                FatReleaseNode(node);
                gFatError = kFatAccess;
                return -1;
            }
            uint8_t saved[32];
            std::memcpy(saved, node->entry, 32);
            const uint32_t oldChain = FatEntryCluster(node->entry);
            // The entry is written without its chain before the chain is freed. If the work stops
            // in between, some clusters are lost, but no entry points to clusters that may be
            // given out again.
            FatSetEntryCluster(node->entry, 0);
            FatStore32(node->entry + kDirSize, 0);
            FatStore16(node->entry + 18, 0);
            if (!FatWriteEntry(node, true)) {
                std::memcpy(node->entry, saved, 32);
                FatReleaseNode(node);
                gFatError = kFatAccess;
                return -1;
            }
            if ((oldChain != 0 && !FatFreeChain(d, oldChain)) || !FatFlushFat(d)) {
                FatReleaseNode(node);
                gFatError = kFatNoSpace;
                return -1;
            }
        }
    } else {
        if (!(flags & kFatOpenCreate)) {
            gFatError = kFatNotFound;
            return -1;
        }
        // A file can be created only by an open that allows writing; otherwise the new file could
        // not be filled through this handle.
        if (!write) {
            gFatError = kFatAccess;
            return -1;
        }
        uint8_t short11[11];
        // A long name needs a short one beside it that is unique in the folder. A name that fits
        // the short form is used directly, since the search above has just shown that it is not
        // there.
        if (name.isLong) {
            if (!FatUniqueShortName(d, DirClusterOf(dir), name, short11)) {
                gFatError = kFatNoSpace;
                return -1;
            }
        } else {
            std::memcpy(short11, name.name, 8);
            std::memcpy(short11 + 8, name.ext, 3);
        }
        // The file starts with no cluster and size 0; pc_write allocates the first one. The
        // read-only attribute set here stops later opens for writing, not this handle.
        node = FatCreateEntry(d, DirClusterOf(dir), short11, name.units,
                              mode == kFatModeReadOnly ? kFatAttrReadOnly : 0, 0);
        if (node == nullptr) {
            gFatError = kFatNoSpace;
            return -1;
        }
        // Creating the entry may have added a cluster to the folder, so the FAT is flushed before
        // the open counts as done.
        if (!FatFlushFat(d)) {
            FatReleaseNode(node);
            gFatError = kFatNoSpace;
            return -1;
        }
    }
    tFatOpenFile* f = &gFatFiles[handle];
    *f = tFatOpenFile{};
    f->node = node;
    f->drive = d;
    f->flags = flags;
    // currentIndex is 0 after the reset above, so the first cluster and its index agree. An empty
    // file gives 0, which SeekCluster treats as no position.
    f->currentCluster = FatEntryCluster(node->entry);
    f->updateTime = true;
    gFatError = kFatOk;
    return handle;
}

// Reads up to count bytes from the handle's position and returns how many, which is less than
// asked near the end of the file and 0 at the end. Parts of sectors go through a sector buffer,
// whole sectors straight into the caller's memory.
int32_t pc_read(int handle, void* buffer, int32_t count)
{
    tFatCall call;
    tFatOpenFile* f = Handle(handle, false);
    if (f == nullptr) return -1;
    gFatError = kFatOk;
    const uint32_t size = FileSize(f);
    if (buffer == nullptr || count <= 0 || f->position >= size) return 0;
    uint32_t n = uint32_t(count) < size - f->position ? uint32_t(count) : size - f->position;
    tFatDrive* d = f->drive;
    // A copy of the record for the failure path, which puts position and remembered cluster back
    // together; one without the other would read the wrong data later.
    const tFatOpenFile saved = *f;
    uint8_t* dest = static_cast<uint8_t*>(buffer);
    int32_t total = 0;
    while (n > 0) {
        if (SeekCluster(f, f->position / d->bytesPerCluster) != 1) goto fail;
        {
            const uint32_t offset = f->position & d->clusterMask;
            const uint32_t inCluster = offset / kFatSectorSize;
            const uint32_t inSector = offset % kFatSectorSize;
            const uint32_t sector = FatClusterSector(d, f->currentCluster) + inCluster;
            uint32_t k;
            // With 512-byte sectors, reading 2000 bytes from position 100 takes three turns: 412
            // bytes through the buffer up to 512, then 3 whole sectors (1536 bytes) directly, then
            // the last 52 bytes through the buffer.
            if (inSector != 0 || n < kFatSectorSize) {
                tFatSectorBuffer* b = FatGetSector(d, sector, false);
                if (b == nullptr) goto fail;
                k = kFatSectorSize - inSector < n ? kFatSectorSize - inSector : n;
                std::memcpy(dest, b->data + inSector, k);
                FatReleaseSector(b, true);
            } else {
                // The number of clusters the rest of the request touches, counted from the start
                // of the current one. It limits how far FatContiguous has to look.
                const uint64_t clusters = (uint64_t(offset) + n + d->clusterMask) / d->bytesPerCluster;
                uint32_t run;
                uint32_t after;
                if (FatContiguous(d, f->currentCluster, uint32_t(clusters), &run, &after) < 0) goto fail;
                // Sectors from here to the end of the adjacent run. The sectors in front of the
                // position are taken off, because the run is counted from the start of the
                // cluster.
                const uint64_t available = uint64_t(run) * d->sectorsPerCluster - inCluster;
                const uint32_t sectors = uint32_t(available < n / kFatSectorSize ? available : n / kFatSectorSize);
                if (!FatReadSectors(d, sector, sectors, dest)) goto fail;
                k = sectors * kFatSectorSize;
            }
            f->position += k;
            dest += k;
            n -= k;
            total += int32_t(k);
        }
    }
    gFatError = kFatOk;
    return total;
fail:
    // A failed read does not move the handle, though the caller's buffer may already hold part of
    // the data.
    f->position = saved.position;
    f->currentCluster = saved.currentCluster;
    f->currentIndex = saved.currentIndex;
    gFatError = kFatNoSpace;
    return -1;
}

// Writes all count bytes or reports failure. The new size and first cluster are put into the node
// in memory and marked modified; the directory entry reaches the disk with pc_flush, pc_close or
// pc_flush_drive.
int32_t pc_write(int handle, const void* buffer, int32_t count)
{
    tFatCall call;
    tFatOpenFile* f = Handle(handle, true);
    if (f == nullptr) return -1;
    gFatError = kFatOk;
    if (buffer == nullptr || count <= 0) return 0;
    tFatDrive* d = f->drive;
    const uint32_t size = FileSize(f);
    // An empty file may since have got a chain, or lost it, through another handle, so the
    // remembered position is taken anew from the entry.
    if (size == 0) {
        f->currentCluster = FileFirst(f);
        f->currentIndex = 0;
    }
    // Done on each write and with the shared size, so two handles that append to one file add
    // behind each other instead of overwriting.
    if ((f->flags & kFatOpenAppend) && size > 0) f->position = size;
    const tFatOpenFile saved = *f;
    const uint32_t savedFirst = FileFirst(f);
    bool allocated = false;
    const uint8_t* src = static_cast<const uint8_t*>(buffer);
    uint32_t n = uint32_t(count);
    // The size field has 32 bits. The sum is made in 64 bits, since in 32 it would wrap round and
    // pass the test.
    if (uint64_t(f->position) + n > 0xFFFFFFFFull) {
        gFatError = kFatNoSpace;
        return -1;
    }
    while (n > 0) {
        const uint32_t index = f->position / d->bytesPerCluster;
        const int at = SeekCluster(f, index);
        if (at < 0) goto fail;
        if (at == 0) {
            // The position is past the allocated clusters: it must be the
            // start of the cluster after the last one.
            const uint32_t first = FileFirst(f);
            // With 4096-byte clusters and a full file of 8192 bytes, the position gives index 2
            // and SeekCluster stops at index 1: 1 + 1 equals 2 and the offset is 0, so a cluster
            // may be added. Any other position would leave a gap in the chain.
            if ((first != 0 && f->currentIndex + 1 != index) || (first == 0 && index != 0) ||
                (f->position & d->clusterMask) != 0)
                goto fail;
            uint32_t got;
            const uint32_t wanted = uint32_t((uint64_t(n) + d->clusterMask) / d->bytesPerCluster);
            // The run may be shorter than wanted. Nothing more is needed for that: once it is used
            // up, SeekCluster returns 0 again and the next turn allocates more behind it.
            const uint32_t fresh = FatAllocateRun(d, first == 0 ? 0 : f->currentCluster, wanted, &got);
            if (fresh == 0) goto fail;
            allocated = true;
            if (first == 0) {
                // An empty file has no chain yet, so its first cluster goes into the entry; for
                // others the allocator is given the last cluster to link to.
                FatSetEntryCluster(f->node->entry, fresh);
                f->modified = true;
            }
            f->currentCluster = fresh;
            f->currentIndex = index;
        }
        {
            const uint32_t offset = f->position & d->clusterMask;
            const uint32_t inCluster = offset / kFatSectorSize;
            const uint32_t inSector = offset % kFatSectorSize;
            const uint32_t sector = FatClusterSector(d, f->currentCluster) + inCluster;
            uint32_t k;
            if (inSector != 0 || n < kFatSectorSize) {
                // A sector that starts at or past the end holds nothing of
                // the file yet: start it from zeros instead of old contents.
                const bool fresh = f->position - inSector >= FileSize(f);
                tFatSectorBuffer* b = FatGetSector(d, sector, fresh);
                if (b == nullptr) goto fail;
                k = kFatSectorSize - inSector < n ? kFatSectorSize - inSector : n;
                std::memcpy(b->data + inSector, src, k);
                const bool ok = FatWriteSector(d, b);
                FatReleaseSector(b, true);
                if (!ok) goto fail;
            } else {
                const uint64_t clusters = (uint64_t(offset) + n + d->clusterMask) / d->bytesPerCluster;
                uint32_t run;
                uint32_t after;
                if (FatContiguous(d, f->currentCluster, uint32_t(clusters), &run, &after) < 0) goto fail;
                const uint64_t available = uint64_t(run) * d->sectorsPerCluster - inCluster;
                const uint32_t sectors = uint32_t(available < n / kFatSectorSize ? available : n / kFatSectorSize);
                // Whole sectors go straight from the caller's memory, as many as the adjacent
                // clusters and the remaining bytes allow.
                if (!FatWriteSectors(d, sector, sectors, src)) goto fail;
                k = sectors * kFatSectorSize;
            }
            f->position += k;
            src += k;
            n -= k;
            // The size follows the data, after each part is written, so it does not cover bytes
            // that have not been stored. Writing inside the file leaves it alone.
            if (f->position > FileSize(f)) {
                FatStore32(f->node->entry + kDirSize, f->position);
                f->modified = true;
            }
        }
    }
    gFatError = kFatOk;
    return count;
fail:
    // A failed write leaves the file's size as it was and gives back the
    // clusters it linked, so the chain keeps matching the size.
    FatStore32(f->node->entry + kDirSize, size);
    if (allocated) {
        // The file had no chain before, so the whole chain is new and is given back.
        if (savedFirst == 0) {
            FatFreeChain(d, FileFirst(f));
            FatSetEntryCluster(f->node->entry, 0);
        } else if (size > 0) {
            // Clearing the remembered cluster makes SeekCluster start from the first one, since
            // the remembered one may lie in the part about to be freed.
            f->currentCluster = 0;
            uint32_t next = 0;
            // Finds the last cluster the old size needs: 5000 bytes with 4096-byte clusters give
            // 4999 / 4096 = 1, so indices 0 and 1 stay. The chain is ended there first, and what
            // followed is then freed.
            if (SeekCluster(f, (size - 1) / d->bytesPerCluster) == 1 &&
                FatNextCluster(d, f->currentCluster, &next) == 1 && next != 0) {
                FatSetEntry(d, f->currentCluster, kFatEndMark);
                FatFreeChain(d, next);
            }
        }
    }
    // Bytes already overwritten inside the old size stay changed; size, chain and position are
    // what is taken back.
    f->position = saved.position;
    f->currentCluster = saved.currentCluster;
    f->currentIndex = saved.currentIndex;
    gFatError = kFatNoSpace;
    return -1;
}

// Returns the new position, or -1 with *failure set: -1 for a bad handle, 1 for a bad origin, a
// target before the start or a chain that cannot be followed. `failure` may be null.
int32_t pc_seek(int handle, int32_t offset, int origin, int16_t* failure)
{
    tFatCall call;
    int16_t dummy;
    if (failure == nullptr) failure = &dummy;
    tFatOpenFile* f = Handle(handle, false);
    if (f == nullptr) {
        *failure = -1;
        return -1;
    }
    const uint32_t size = FileSize(f);
    int64_t base;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = f->position; break;
        case 2: base = size; break;
        default:
            *failure = 1;
            gFatError = kFatInvalid;
            return -1;
    }
    // Worked out in 64 bits, so that a large offset cannot wrap round before the range is tested.
    int64_t target = base + offset;
    if (target < 0) {
        *failure = 1;
        gFatError = kFatInvalid;
        return -1;
    }
    *failure = 0;
    gFatError = kFatOk;
    // An empty file has no cluster to seek to, and 0 is its sole position.
    if (size == 0) return 0;
    // A position past the end is pulled back to the end, so a seek cannot open a gap that pc_write
    // would have to fill.
    if (target > int64_t(size)) target = size;
    const uint32_t lastIndex = (size - 1) / f->drive->bytesPerCluster;
    uint32_t index = uint32_t(target) / f->drive->bytesPerCluster;
    // A target at the end of a file that fills its clusters has no cluster yet. For 8192 bytes
    // with 4096-byte clusters the index would be 2; it is held at 1, and the next write adds the
    // missing cluster.
    if (index > lastIndex) index = lastIndex;
    if (SeekCluster(f, index) != 1) {
        *failure = 1;
        gFatError = kFatInvalid;
        return -1;
    }
    f->position = uint32_t(target);
    return int32_t(target);
}

// A handle opened without write access fails here with kFatBadHandle, unlike in pc_close, which
// just skips the flush for it.
int pc_flush(int handle)
{
    tFatCall call;
    tFatOpenFile* f = Handle(handle, true);
    if (f == nullptr) return 0;
    if (!FlushFile(f)) return 0;
    gFatError = kFatOk;
    return 1;
}

int pc_close(int handle)
{
    tFatCall call;
    tFatOpenFile* f = Handle(handle, false);
    if (f == nullptr) return -1;
    // Flushing comes first, because the changed entry lives in the node that FreeHandle releases.
    const bool ok = !Writable(f) || FlushFile(f);
    // The slot is given up even if the flush failed. The handle is closed although -1 is returned,
    // and must not be used again.
    FreeHandle(f);
    if (!ok) {
        gFatError = kFatNoSpace;
        return -1;
    }
    gFatError = kFatOk;
    return 0;
}

// Shortens a file and moves the handle to its new end. It cannot lengthen one: a length equal to
// the size or above is refused, so an empty file cannot be truncated at all.
int pc_truncate(int handle, uint32_t length)
{
    tFatCall call;
    tFatOpenFile* f = Handle(handle, true);
    if (f == nullptr) return 0;
    // Another handle could still remember a cluster from the part being freed.
    if (f->node->useCount != 1) {
        gFatError = kFatShared;
        return 0;
    }
    tFatDrive* d = f->drive;
    const uint32_t size = FileSize(f);
    if (length >= size) {
        gFatError = kFatInvalid;
        return 0;
    }
    uint32_t dropped;
    uint32_t lastKept = 0;
    if (length == 0) {
        dropped = FileFirst(f);
        FatSetEntryCluster(f->node->entry, 0);
        FatStore16(f->node->entry + 18, 0);
        f->currentCluster = 0;
        f->currentIndex = 0;
    } else {
        // Finds the last cluster to keep. With 4096-byte clusters a length of 4096 gives 4095 /
        // 4096 = 0, one cluster, while 4097 gives 1, two clusters.
        if (SeekCluster(f, (length - 1) / d->bytesPerCluster) != 1) {
            gFatError = kFatInvalid;
            return 0;
        }
        lastKept = f->currentCluster;
        // The first cluster of the tail is read before the chain is cut, or the way to it would be
        // lost. It is 0 if the shorter file still needs its whole chain.
        if (FatNextCluster(d, lastKept, &dropped) < 0) {
            gFatError = kFatNoSpace;
            return 0;
        }
    }
    f->position = length;
    FatStore32(f->node->entry + kDirSize, length);
    // The shorter size is stored first, so a failure later on cannot leave a size that reaches
    // into freed clusters. The steps are joined by &&, and the first failure ends them.
    const bool ok = FatWriteEntry(f->node, true) && (dropped == 0 || FatFreeChain(d, dropped)) &&
                    (lastKept == 0 || FatSetEntry(d, lastKept, kFatEndMark)) && FatFlushFat(d);
    f->modified = false;
    if (!ok) {
        gFatError = kFatNoSpace;
        return 0;
    }
    gFatError = kFatOk;
    return 1;
}

// Resolves the folder that holds the last name of `path` and checks that name.
// Null on failure with the error set; a missing folder sets `missingFolderError`
// unless it is kFatOk, which keeps the walk's own error.
static tFatDrive* LookupParent(const char* path, tLookup* look, tFatName* name, int missingFolderError)
{
    // Unlike Lookup, this does not search for the last name and leaves look->drive unset; callers
    // work with the drive returned. The folder's cursor stays in look and is released with it, on
    // failure too.
    const int drive = path != nullptr ? FatPathDrive(path) : -1;
    tFatDrive* d = drive >= 0 ? FatCheckDrive(drive) : nullptr;
    if (d == nullptr) {
        gFatError = kFatBadDrive;
        return nullptr;
    }
    if (!FatSplitPath(path, &look->path)) {
        gFatError = kFatNotFound;
        return nullptr;
    }
    look->directory = FatWalk(d, look->path.directory);
    if (look->directory == nullptr) {
        if (missingFolderError != kFatOk) gFatError = missingFolderError;
        return nullptr;
    }
    if (!UsableLastName(look->path, name)) return nullptr;
    return d;
}

// Makes a directory in a fixed order: allocate its cluster, create the entry, write "." and "..",
// then turn the entry into a directory. If a step fails, the entry is marked deleted and the
// cluster freed.
int pc_mkdir(const char* path)
{
    tFatCall call;
    tLookup look;
    tFatName name;
    tFatDrive* d = LookupParent(path, &look, &name, kFatOk);
    if (d == nullptr) return 0;
    // "." and ".." are there in every directory (the root shows them none,
    // but they name it and its parent all the same).
    if (IsDotName(name)) {
        gFatError = kFatExists;
        return 0;
    }
    const uint32_t parent = DirClusterOf(look.directory);
    tFatDirPos pos;
    tFatSearchHit hit;
    const int found = FatDirStart(d, parent, &pos) ? FatSearch(d, &pos, name, false, &hit) : -1;
    if (found != 0) {
        // A found name and a failed search both end the call, told apart by the sign.
        gFatError = found > 0 ? kFatExists : kFatNoSpace;
        return 0;
    }
    uint8_t short11[11];
    if (name.isLong) {
        if (!FatUniqueShortName(d, parent, name, short11)) {
            gFatError = kFatNoSpace;
            return 0;
        }
    } else {
        std::memcpy(short11, name.name, 8);
        std::memcpy(short11 + 8, name.ext, 3);
    }
    const uint32_t cluster = FatAllocateDirCluster(d, 0);
    if (cluster == 0) {
        FatFlushFat(d);
        gFatError = kFatNoSpace;
        return 0;
    }
    // Created with attribute 0, so that until "." and ".." are written the entry does not show as
    // a directory with unfinished contents.
    tFatNode* node = FatCreateEntry(d, parent, short11, name.units, 0, cluster);
    bool ok = node != nullptr;
    if (ok) {
        tFatSectorBuffer* b = FatGetSector(d, FatClusterSector(d, cluster), true);
        ok = b != nullptr;
        if (ok) {
            uint8_t* dot = b->data;
            std::memset(dot, 0, 64);
            std::memset(dot, ' ', 11);
            dot[0] = '.';
            dot[kDirAttr] = kFatAttrDirectory;
            FatSetEntryCluster(dot, cluster);
            FatStore16(dot + kDirTime, FatStampTime());
            FatStore16(dot + kDirDate, FatStampDate());
            uint8_t* dotdot = b->data + 32;
            std::memset(dotdot, ' ', 11);
            dotdot[0] = dotdot[1] = '.';
            dotdot[kDirAttr] = kFatAttrDirectory;
            // A parent in the root is written as 0, on FAT32 too, and FatWalk and IsInside read 0
            // as the root.
            FatSetEntryCluster(dotdot, parent == 0 ? 0 : parent);
            FatStore16(dotdot + kDirTime, FatStampTime());
            FatStore16(dotdot + kDirDate, FatStampDate());
            ok = FatWriteSector(d, b);
            FatReleaseSector(b, false);
        }
        if (ok) {
            // Now that the contents are in place, the second write of the entry makes it a
            // directory.
            node->entry[kDirAttr] = kFatAttrDirectory;
            ok = FatWriteEntry(node, false);
        }
        // The entry is removed before its cluster is freed below, so it does not point to a
        // cluster that may be given out again.
        if (!ok) DeleteEntry(node, false);
        FatReleaseNode(node);
    }
    if (!ok) FatFreeChain(d, cluster);
    ok = FatFlushFat(d) && ok;
    if (!ok) {
        gFatError = kFatNoSpace;
        return 0;
    }
    gFatError = kFatOk;
    return 1;
}

// Deletes a file. Read-only files, directories and labels are refused, and so is a file that is
// open. A folder missing on the way is reported as kFatAccess, a missing file as kFatNotFound.
int pc_delete(const char* path)
{
    tFatCall call;
    tLookup look;
    tFatName name;
    tFatDrive* d = LookupParent(path, &look, &name, kFatAccess);
    if (d == nullptr) return 0;
    tFatDirPos pos;
    if (!FatDirStart(d, DirClusterOf(look.directory), &pos) || FatSearch(d, &pos, name, false, &look.hit) != 1) {
        gFatError = kFatNotFound;
        return 0;
    }
    if (look.hit.entry[kDirAttr] & (kFatAttrReadOnly | kFatAttrVolume | kFatAttrDirectory)) {
        gFatError = kFatAccess;
        return 0;
    }
    tFatNode* node = FatGetNode(d, look.hit);
    if (node == nullptr) return 0;
    // Our own reference makes 1; more means an open handle or a cursor still uses the entry.
    if (node->useCount > 1) {
        FatReleaseNode(node);
        gFatError = kFatAccess;
        return 0;
    }
    const uint32_t chain = FatEntryCluster(node->entry);
    // The entry goes first and the chain after it. Stopping in between loses clusters, while the
    // other order could leave a live entry on clusters given to another file.
    const bool ok = DeleteEntry(node, true) && (chain == 0 || FatFreeChain(d, chain)) && FatFlushFat(d);
    FatReleaseNode(node);
    gFatError = ok ? kFatOk : kFatNoSpace;
    return ok ? 1 : 0;
}

// Removes an empty directory. Its entry must have no other user: the current directory of a drive
// and a running search hold their directory's node, so both prevent the removal.
int pc_remove_dir(const char* path)
{
    tFatCall call;
    tLookup look;
    if (!Lookup(path, &look)) return 0;
    tFatDrive* d = look.drive;
    tFatName name;
    // A path with a trailing separator names a directory object and has no entry in `hit`, so it
    // is refused, as are "." and "..".
    if (look.isObject || !FatMakeName(look.path.lastName, look.path.lastLength, &name) || IsDotName(name)) {
        gFatError = kFatAccess;
        return 0;
    }
    const uint8_t attribute = look.hit.entry[kDirAttr];
    if ((attribute & kFatAttrDirectory) == 0 || (attribute & kFatAttrVolume) != 0) {
        gFatError = kFatAccess;
        return 0;
    }
    tFatNode* node = FatGetNode(d, look.hit);
    if (node == nullptr) return 0;
    struct tRelease {
        tFatNode* n;
        ~tRelease() { FatReleaseNode(n); }
    } release{node};
    if (node->useCount > 1) {
        gFatError = kFatAccess;
        return 0;
    }
    const uint32_t cluster = FatEntryCluster(node->entry);
    tFatName every;
    FatMakeName("*", 1, &every);
    tFatDirPos pos;
    // A cluster of 0 would make this check read the root instead of the directory; 1 is refused by
    // FatDirStart.
    if (!FatDirStart(d, cluster == 0 ? 1 : cluster, &pos)) {
        gFatError = kFatNoSpace;
        return 0;
    }
    for (;;) {
        tFatSearchHit hit;
        // Match-all also returns entries of a kind that a name search skips, so anything live
        // keeps the directory from being removed. Deleted slots and long-name entries without a
        // short one are not returned and do not count.
        const int found = FatSearch(d, &pos, every, true, &hit);
        if (found < 0) {
            gFatError = kFatNoSpace;
            return 0;
        }
        if (found == 0) break;
        // The character behind the dots must be a space, so a name that merely begins with dots
        // still counts as content.
        const bool dot = hit.entry[0] == '.' && (hit.entry[1] == ' ' || (hit.entry[1] == '.' && hit.entry[2] == ' '));
        if (!dot) {
            gFatError = kFatAccess;
            return 0;
        }
        // FatSearch leaves pos on its hit; without this step it would find the same entry for
        // ever.
        const int step = FatDirStep(d, &pos);
        if (step < 0) {
            gFatError = kFatNoSpace;
            return 0;
        }
        if (step == 0) break;
    }
    const bool ok = DeleteEntry(node, true) && FatFreeChain(d, cluster) && FatFlushFat(d);
    gFatError = ok ? kFatOk : kFatNoSpace;
    return ok ? 1 : 0;
}

// Renames or moves an entry within a drive by making a second entry for the same clusters and
// deleting the first; the file's data is not copied. The new name is looked up before the old one,
// so with both wrong the error about the new name comes first.
int pc_rename(const char* oldPath, const char* newPath)
{
    tFatCall call;
    if (oldPath == nullptr || newPath == nullptr) {
        gFatError = kFatNotFound;
        return 0;
    }
    const int drive = FatPathDrive(oldPath);
    tFatDrive* d = drive >= 0 ? FatCheckDrive(drive) : nullptr;
    if (d == nullptr) {
        gFatError = kFatBadDrive;
        return 0;
    }
    // A rename cannot move an entry to another drive.
    if (FatPathDrive(newPath) != drive) {
        gFatError = kFatNotFound;
        return 0;
    }
    tLookup target;
    if (!FatSplitPath(newPath, &target.path)) {
        gFatError = kFatNotFound;
        return 0;
    }
    target.directory = FatWalk(d, target.path.directory);
    if (target.directory == nullptr) return 0;
    tFatName newName;
    if (!UsableLastName(target.path, &newName) || IsDotName(newName)) {
        gFatError = kFatNotFound;
        return 0;
    }
    const uint32_t newParent = DirClusterOf(target.directory);
    tFatDirPos pos;
    const int exists = FatDirStart(d, newParent, &pos) ? FatSearch(d, &pos, newName, false, &target.hit) : -1;
    if (exists < 0) {
        gFatError = kFatNoSpace;
        return 0;
    }

    tLookup source;
    if (!FatSplitPath(oldPath, &source.path)) {
        gFatError = kFatNotFound;
        return 0;
    }
    source.directory = FatWalk(d, source.path.directory);
    if (source.directory == nullptr) return 0;
    tFatName oldName;
    if (!UsableLastName(source.path, &oldName)) return 0;
    if (IsDotName(oldName)) {
        gFatError = kFatAccess;
        return 0;
    }
    if (!FatDirStart(d, DirClusterOf(source.directory), &pos) || FatSearch(d, &pos, oldName, false, &source.hit) != 1) {
        gFatError = exists > 0 ? kFatExists : kFatNotFound;
        return 0;
    }
    // The new name may find the entry itself: a change of case only.
    if (exists > 0 && (target.hit.pos.sector != source.hit.pos.sector || target.hit.pos.index != source.hit.pos.index)) {
        gFatError = kFatExists;
        return 0;
    }
    const uint8_t attribute = source.hit.entry[kDirAttr];
    if (attribute & kFatAttrVolume) {
        gFatError = kFatAccess;
        return 0;
    }
    tFatNode* old = FatGetNode(d, source.hit);
    if (old == nullptr) return 0;
    struct tRelease {
        tFatNode* n;
        ~tRelease() { FatReleaseNode(n); }
    } releaseOld{old};
    // An open file keeps writing its entry back at the old place.
    if (old->useCount > 1) {
        gFatError = kFatAccess;
        return 0;
    }
    const uint32_t cluster = FatEntryCluster(old->entry);
    const uint32_t oldParent = DirClusterOf(source.directory);
    const bool isDirectory = (attribute & kFatAttrDirectory) != 0;
    // Moving A to A\B\C would cut A off from the root in a loop of its own. The walk from the new
    // folder up through ".." meets A and the move is refused. Within one folder this cannot
    // happen.
    if (isDirectory && cluster != 0 && newParent != oldParent) {
        const int inside = IsInside(d, newParent, cluster);
        if (inside != 0) {
            gFatError = inside > 0 ? kFatAccess : kFatNoSpace;
            return 0;
        }
    }

    uint8_t short11[11];
    if (newName.isLong) {
        if (!FatUniqueShortName(d, newParent, newName, short11)) {
            gFatError = kFatNoSpace;
            return 0;
        }
    } else {
        std::memcpy(short11, newName.name, 8);
        std::memcpy(short11 + 8, newName.ext, 3);
    }
    // The spelling given is kept: by the lower-case flags where they can
    // spell it, else by a long-name set.
    const int caseFlags = FatCaseFlags(newName);
    const bool spellLong = newName.isLong || caseFlags < 0;
    // The new entry is made first, so a failure leaves the old one in place.
    tFatNode* fresh = FatCreateEntry(d, newParent, short11, spellLong ? newName.units : nullptr, attribute, 0);
    if (fresh == nullptr) {
        FatFlushFat(d);
        gFatError = kFatNoSpace;
        return 0;
    }
    // Copies everything behind the attribute byte, 12 + 20 = 32: times, first cluster and size.
    // This replaces the fresh time stamp, so a renamed file keeps its old date.
    std::memcpy(fresh->entry + kDirCase, old->entry + kDirCase, 20);
    // The case flags came along with the copy but describe the old spelling, so they are replaced
    // by those of the new name, or cleared if a long-name set spells it.
    fresh->entry[kDirCase] = uint8_t((fresh->entry[kDirCase] & ~(kCaseLowerBase | kCaseLowerExt)) |
                                     (spellLong ? 0 : caseFlags));
    bool ok = FatWriteEntry(fresh, false);
    if (ok) ok = DeleteEntry(old, false);
    // Marks the new entry alone. The clusters still belong to the old one and must not be freed
    // here.
    if (!ok) DeleteEntry(fresh, false);
    FatReleaseNode(fresh);
    if (ok && isDirectory && cluster != 0 && newParent != oldParent) {
        tFatName dotdot;
        FatMakeName("..", 2, &dotdot);
        tFatSearchHit hit;
        // A moved directory's ".." still names the old parent, and FatWalk would go back there. It
        // is set to the new parent, which is 0 for the root.
        if (FatDirStart(d, cluster, &pos) && FatSearch(d, &pos, dotdot, false, &hit) == 1) {
            tFatNode* up = FatGetNode(d, hit);
            if (up != nullptr) {
                FatSetEntryCluster(up->entry, newParent);
                ok = FatWriteEntry(up, false);
                FatReleaseNode(up);
            }
        }
    }
    ok = FatFlushFat(d) && ok;
    gFatError = ok ? kFatOk : kFatNoSpace;
    return ok ? 1 : 0;
}

// Starts a search and fills the record with the first match. Two cursors are tied to the record,
// one for the folder and one for the place reached, and stay taken until pc_finddone. The record
// is cleared at the start, so a search still running in it has to be finished first, or its
// cursors remain in use.
int pc_findfirst(tFatFindRecord* r, const char* pattern)
{
    tFatCall call;
    if (r == nullptr) return 0;
    std::memset(r, 0, sizeof *r);
    // Set to a real drive only on success, so pc_findnext refuses a record whose first search
    // failed.
    r->drive = -1;
    r->starPosition = -1;
    r->self = r;
    tFatPath p;
    if (pattern == nullptr || !FatSplitPath(pattern, &p)) {
        if (pattern == nullptr || gFatError != kFatBadDrive) gFatError = kFatNotFound;
        return 0;
    }
    tFatDrive* d = FatCheckDrive(p.drive);
    if (d == nullptr) {
        gFatError = kFatBadDrive;
        return 0;
    }
    tFatName name;
    if (!FatMakeName(p.lastName, p.lastLength, &name)) return 0;
    tFatDirCursor* dir = FatWalk(d, p.directory);
    if (dir == nullptr) return 0;
    tFatDirCursor* found = FatNewCursor(d);
    if (found == nullptr) {
        FatReleaseCursor(dir);
        return 0;
    }
    // FindOwned compares this address later, so the record must stay where it is while the search
    // runs.
    dir->owner = r;
    found->owner = r;
    r->searched = dir;
    r->found = found;
    std::memcpy(r->namePattern, name.name, 8);
    std::memcpy(r->extensionPattern, name.ext, 3);
    const size_t directoryLength = strnlen(p.directory, sizeof r->directory - 1);
    std::memcpy(r->directory, p.directory, directoryLength);
    r->directory[directoryLength] = 0;
    // The record was zeroed and at most 255 characters are copied, so the text ends in a zero.
    std::memcpy(r->pattern, p.lastName, size_t(p.lastLength < 255 ? p.lastLength : 255));
    if (name.isLong) {
        const char* star = std::strchr(r->pattern, '*');
        r->starPosition = star != nullptr ? int16_t(star - r->pattern) : -1;
        r->patternHasDot = std::strchr(r->pattern, '.') != nullptr;
        r->patternLength = int16_t(std::strlen(r->pattern));
    }
    tFatDirPos pos;
    if (!FatDirStart(d, DirClusterOf(dir), &pos) || FindFrom(r, pos) != 1) {
        // A failed start keeps no cursors, and the caller has nothing to release.
        FatReleaseCursor(found);
        FatReleaseCursor(dir);
        r->found = r->searched = nullptr;
        return 0;
    }
    r->drive = d->driveNumber;
    gFatError = kFatOk;
    return 1;
}

int pc_findnext(tFatFindRecord* r)
{
    tFatCall call;
    // Tests the drive first, then that both cursors still belong to this record, before either is
    // followed.
    if (r == nullptr || r->drive < 0 || !FindOwned(r, r->searched) || !FindOwned(r, r->found)) return 0;
    tFatDrive* d = r->searched->drive;
    if (!FatDriveMounted(d)) return 0;
    tFatDirPos pos{};
    pos.sector = r->found->sector;
    pos.index = r->found->index;
    pos.cluster = r->found->firstCluster;
    pos.fixedRoot = r->found->root != 0;
    pos.steps = r->found->steps;
    // The position rebuilt from the record is that of the last hit, so it is moved on by one
    // before searching. At the end of the folder 0 is returned, and the cursors stay taken until
    // pc_finddone.
    const int step = FatDirStep(d, &pos);
    if (step <= 0) return 0;
    return FindFrom(r, pos);
}

void pc_finddone(tFatFindRecord* r)
{
    tFatCall call;
    if (r == nullptr) return;
    // Cursors that do not belong to this record are left alone. The pointers are cleared
    // afterwards, so a second call does nothing.
    if (FindOwned(r, r->found)) FatReleaseCursor(r->found);
    if (FindOwned(r, r->searched)) FatReleaseCursor(r->searched);
    r->found = r->searched = nullptr;
}

int pc_stat(const char* path, tFatStat* st)
{
    tFatCall call;
    tLookup look;
    if (st == nullptr || !Lookup(path, &look)) return -1;
    if (look.isObject) {
        const tFatDirCursor* c = look.directory;
        // The root has no entry, and neither has a directory reached through ".." here, so both
        // are described as a root with size and date 0.
        if (c->root || c->node == nullptr)
            FillStat(look.drive, nullptr, true, st);
        else
            FillStat(look.drive, c->node->entry, false, st);
    } else {
        FillStat(look.drive, look.hit.entry, false, st);
    }
    gFatError = kFatOk;
    return 0;
}

int pc_stat_handle(int handle, tFatStat* st)
{
    tFatCall call;
    tFatOpenFile* f = Handle(handle, false);
    if (f == nullptr || st == nullptr) return -1;
    // Read from the node in memory, so the size includes writes that have not been flushed.
    FillStat(f->drive, f->node->entry, false, st);
    return 0;
}

int pc_get_attributes(const char* path, uint16_t* attribute)
{
    tFatCall call;
    tLookup look;
    if (attribute == nullptr || !Lookup(path, &look)) return 0;
    *attribute = look.isObject ? FatCursorAttribute(look.directory) : look.hit.entry[kDirAttr];
    gFatError = kFatOk;
    return 1;
}

int pc_set_attributes(const char* path, uint8_t attribute)
{
    tFatCall call;
    tLookup look;
    if (!Lookup(path, &look)) return 0;
    // The exclusive or shows the bits that would change. With 0x20 stored and 0x10 asked for it
    // gives 0x30, which contains the directory bit, so the call is refused: a file cannot be
    // turned into a directory or a label, nor the reverse. The long-name attribute would make the
    // entry part of a long-name set.
    if (look.isObject || ((look.hit.entry[kDirAttr] ^ attribute) & (kFatAttrDirectory | kFatAttrVolume)) != 0 ||
        attribute == kFatAttrLongName) {
        gFatError = kFatNotFound;
        return 0;
    }
    tFatNode* node = FatGetNode(look.drive, look.hit);
    if (node == nullptr) return 0;
    const uint8_t saved = node->entry[kDirAttr];
    node->entry[kDirAttr] = attribute;
    const bool ok = FatWriteEntry(node, false);
    // Other holders may share this node, so the old value is put back to match the disk.
    if (!ok) node->entry[kDirAttr] = saved;
    FatReleaseNode(node);
    gFatError = ok ? kFatOk : kFatNoSpace;
    return ok ? 1 : 0;
}

int pc_set_volume_label(int drive, const char* label)
{
    tFatCall call;
    tFatDrive* d = FatCheckDrive(drive);
    if (d == nullptr) {
        gFatError = kFatBadDrive;
        return 0;
    }
    uint8_t name11[11];
    std::memset(name11, ' ', sizeof name11);
    // Characters beyond the eleventh are ignored without an error. Shorter labels keep the spaces
    // set above, and letters are stored in the case given.
    for (int i = 0; label != nullptr && i < 11 && label[i] != 0; ++i) {
        if (!LabelCharacterAllowed(label[i])) {
            gFatError = kFatNotFound;
            return 0;
        }
        name11[i] = uint8_t(label[i]);
    }
    // A first byte that is still a space means an empty label or one that begins with a space;
    // both are refused.
    if (label == nullptr || name11[0] == ' ') {
        gFatError = kFatNotFound;
        return 0;
    }
    tFatName every;
    FatMakeName("*", 1, &every);
    tFatDirPos pos;
    if (!FatDirStart(d, 0, &pos)) {
        gFatError = kFatNoSpace;
        return 0;
    }
    for (;;) {
        tFatSearchHit hit;
        // Match-all is needed here, because a search for a plain name skips labels.
        const int found = FatSearch(d, &pos, every, true, &hit);
        if (found < 0) {
            gFatError = kFatNoSpace;
            return 0;
        }
        if (found == 0) break;
        // Long-name entries carry the label bit too, but FatSearch takes them in itself and does
        // not return them, so this is a real label. It is renamed in place.
        if (hit.entry[kDirAttr] & kFatAttrVolume) {
            tFatNode* node = FatGetNode(d, hit);
            if (node == nullptr) return 0;
            uint8_t saved[11];
            std::memcpy(saved, node->entry, 11);
            std::memcpy(node->entry, name11, 11);
            bool ok = FatWriteEntry(node, true);
            if (!ok) std::memcpy(node->entry, saved, 11);
            FatReleaseNode(node);
            // The boot sector is changed only after the root directory has taken the new label.
            ok = ok && WriteBootLabel(d, name11);
            gFatError = ok ? kFatOk : kFatNoSpace;
            return ok ? 1 : 0;
        }
        const int step = FatDirStep(d, &pos);
        if (step < 0) {
            gFatError = kFatNoSpace;
            return 0;
        }
        if (step == 0) break;
    }
    // The root holds no label yet, so one is made there, without a long name and without clusters.
    tFatNode* node = FatCreateEntry(d, 0, name11, nullptr, kFatAttrVolume, 0);
    const bool ok = node != nullptr && FatFlushFat(d) && WriteBootLabel(d, name11);
    FatReleaseNode(node);
    gFatError = ok ? kFatOk : kFatNoSpace;
    return ok ? 1 : 0;
}

int pc_flush_drive(int drive)
{
    tFatCall call;
    tFatDrive* d = FatCheckDrive(drive);
    if (d == nullptr) return 0;
    bool ok = true;
    // The flush stands before && ok, so one file that fails does not keep the others from being
    // written. Handles opened for reading have nothing to store.
    for (tFatOpenFile& f : gFatFiles)
        if (!f.free && f.drive == d && Writable(&f)) ok = FlushFile(&f) && ok;
    ok = FatFlushFat(d) && ok;
    return ok ? 1 : 0;
}

// Checks the range of the number and not whether a disk is there; that shows when a path is used.
int pc_set_default_drive(int drive)
{
    tFatCall call;
    if (drive < 0 || drive >= kFatDriveCount) {
        gFatError = kFatBadDrive;
        return 0;
    }
    gFatDefaultDrive = int16_t(drive);
    return 1;
}

// Makes the path the current directory of the drive it names, without changing the default drive.
// The old cursor is released only once the new one stands, so a wrong path leaves the current
// directory as it was.
int pc_set_dir(const char* path)
{
    tFatCall call;
    tLookup look;
    if (!Lookup(path, &look)) return 0;
    tFatDirCursor* dir;
    if (look.isObject) {
        dir = look.directory;
        // Takes the cursor over from the lookup, whose destructor would otherwise release it.
        look.directory = nullptr;
    } else {
        const uint8_t attribute = look.hit.entry[kDirAttr];
        if ((attribute & kFatAttrDirectory) == 0 || (attribute & kFatAttrVolume) != 0) {
            gFatError = kFatNotFound;
            return 0;
        }
        dir = FatNewCursor(look.drive);
        if (dir == nullptr) return 0;
        const uint32_t cluster = FatEntryCluster(look.hit.entry);
        // An entry such as ".." can name the root, as 0 or on FAT32 by its cluster number. Both
        // are stored as root with firstCluster 0 and without a node.
        const bool root = cluster == 0 || (look.drive->fatType == 8 && cluster == look.drive->rootCluster);
        dir->root = root ? 1 : 0;
        dir->firstCluster = root ? 0 : cluster;
        if (!root) {
            dir->node = FatGetNode(look.drive, look.hit);
            dir->sector = look.hit.pos.sector;
            dir->index = look.hit.pos.index;
        }
    }
    const int number = look.drive->driveNumber;
    FatReleaseCursor(gFatCurrentDir[number]);
    gFatCurrentDir[number] = dir;
    gFatError = kFatOk;
    return 1;
}

// Gives 0 for a path that cannot be resolved as well as for one that is not a directory; gFatError
// is not cleared on success.
int pc_is_dir(const char* path)
{
    tFatCall call;
    tLookup look;
    if (!Lookup(path, &look)) return 0;
    if (look.isObject) return FatCursorIsDirectory(look.directory) ? 1 : 0;
    const uint8_t attribute = look.hit.entry[kDirAttr];
    return (attribute & kFatAttrDirectory) != 0 && (attribute & kFatAttrVolume) == 0 ? 1 : 0;
}

// Compares the last name of the path with the drive's label. The folder part is not used, as
// labels are looked for in the root alone.
int pc_is_volume(const char* path)
{
    tFatCall call;
    tFatPath p;
    if (path == nullptr || !FatSplitPath(path, &p)) return 0;
    tFatDrive* d = FatCheckDrive(p.drive);
    // A label has 11 characters at most, so a longer name cannot match and would overrun the array
    // below.
    if (d == nullptr || p.lastLength == 0 || p.lastLength > 11) return 0;
    uint8_t label[11];
    std::memset(label, ' ', sizeof label);
    for (int i = 0; i < p.lastLength; ++i) {
        const char c = p.lastName[i];
        label[i] = uint8_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    tFatName every;
    FatMakeName("*", 1, &every);
    tFatDirPos pos;
    if (!FatDirStart(d, 0, &pos)) return 0;
    for (;;) {
        tFatSearchHit hit;
        if (FatSearch(d, &pos, every, true, &hit) != 1) return 0;
        if (hit.entry[kDirAttr] & kFatAttrVolume) {
            for (int i = 0; i < 11; ++i) {
                const uint8_t c = hit.entry[i];
                // Both sides are raised to upper case and padded with spaces, so "Data" matches a
                // stored "DATA". The first label found decides; no other is tried after a
                // mismatch.
                if (uint8_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) != label[i]) return 0;
            }
            return 1;
        }
        if (FatDirStep(d, &pos) <= 0) return 0;
    }
}
