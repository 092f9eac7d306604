// Directories: stepping through directory sectors, searching with long-name
// assembly, nodes and cursors, writing and creating entries, short-name
// tails, and walking paths.
#include <cstring>

#include "storage/fat_internal.h"

namespace {

// Byte offsets of the 13 characters of a long-name entry.
constexpr int kLfnOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A first byte of 0 ends a directory and kDirDeleted marks a freed slot, so neither counts as a
// live long-name entry, whatever the attribute byte still says.
bool IsLiveLfn(const uint8_t* e) { return e[kDirAttr] == kFatAttrLongName && e[0] != kDirDeleted && e[0] != 0; }

// Long-name assembly over consecutive entries. Only a complete set with
// ordinals n..1 (n at most 20), one checksum and at most 255 characters is
// accepted; anything else is dropped.
struct tLfnAssembly {
    // One unit more than the slots can fill: with 20 slots the highest index Put writes is 19 * 13
    // + 12 = 259, and index 260 stays zero to end the text.
    uint16_t text[kFatLongNameSlots * 13 + 1];  // UTF-16
    int expect = 0;       // ordinal of the next entry, 0 when no set is open
    bool complete = false;
    uint8_t checksum = 0;
    uint16_t count = 0;
    // Place of the set's first entry, the one flagged kLfnLast. It travels through the search hit
    // into the node, so that a deletion can find the set again.
    uint32_t startSector = 0;
    uint16_t startIndex = 0;

    void Reset()
    {
        expect = 0;
        complete = false;
        count = 0;
    }

    // Stores the 13 units of one entry where its ordinal puts them: ordinal 2 fills text[13] to
    // text[25]. Feed has checked the ordinal by then; 0 would give a negative base.
    bool Put(const uint8_t* e)
    {
        const int ordinal = e[0] & 0x3F;
        const int base = (ordinal - 1) * 13;
        for (int k = 0; k < 13; ++k) {
            uint16_t c = FatLoad16(e + kLfnOffsets[k]);
            // 0xFFFF pads the space behind the terminator, so it is read as the end of the text.
            if (c == 0xFFFF) c = 0;
            // Ordinal 20 covers indices 247 to 259, so from index 255 on nothing but terminator or
            // padding may stand. A real character there makes the name too long, and the set is
            // dropped.
            if (base + k >= kFatLongNameMax && c != 0) return false;
            text[base + k] = c;
        }
        return true;
    }

    // Entries stand on disk in falling order, so the one flagged kLfnLast opens a set and the rest
    // must count down to 1. A 15-character name takes two entries: ordinal 2 sets expect to 1,
    // ordinal 1 brings it to 0 and completes the set. A gap, a repeat or a different checksum
    // drops what was gathered.
    void Feed(const uint8_t* e, const tFatDirPos& pos)
    {
        const int ordinal = e[0] & 0x3F;
        if (e[0] & kLfnLast) {
            Reset();
            if (ordinal < 1 || ordinal > kFatLongNameSlots) return;
            // A name that fills its last entry exactly, such as one of 13 characters, carries no
            // terminator on disk; the zeros set here end it.
            std::memset(text, 0, sizeof text);
            checksum = e[13];
            count = uint16_t(ordinal);
            startSector = pos.sector;
            startIndex = pos.index;
            if (!Put(e)) return Reset();
            expect = ordinal - 1;
            complete = expect == 0;
            return;
        }
        if (expect == 0 || ordinal != expect || e[13] != checksum) return Reset();
        if (!Put(e)) return Reset();
        --expect;
        complete = expect == 0;
    }

    // The long name of the short entry that follows, or null.
    const uint16_t* For(const uint8_t* shortEntry) const
    {
        // The checksum ties the set to the short name it was written for. If the short entry was
        // since replaced without its set, the sums normally differ and the short name stands
        // alone.
        if (!complete || FatShortChecksum(shortEntry) != checksum) return nullptr;
        return text[0] != 0 ? text : nullptr;
    }
};

// Where the last plain-name search of a drive found its entry: the
// directory (its first sector) and the first entry of the hit's set (its
// long-name entries, or the short entry alone).
struct tSearchHint {
    const tFatDrive* drive = nullptr;
    uint32_t directorySector = 0;
    tFatDirPos at{};
};
// One slot per drive. A null drive pointer marks a free slot, which is why KeepHint can look one
// up with nullptr.
tSearchHint gSearchHints[kFatDriveCount];

tSearchHint* HintOf(const tFatDrive* d)
{
    for (tSearchHint& h : gSearchHints)
        if (h.drive == d) return &h;
    return nullptr;
}

// Reuses the drive's slot, else takes a free one. With neither, the hint is dropped, which costs
// speed but does not change what a search finds.
void KeepHint(const tFatDrive* d, uint32_t directorySector, const tFatDirPos& at)
{
    tSearchHint* h = HintOf(d);
    if (h == nullptr) h = HintOf(nullptr);
    if (h == nullptr) return;
    h->drive = d;
    h->directorySector = directorySector;
    h->at = at;
}

// Looks at the first character of both fields. FatSearch then returns live entries without
// comparing names, volume labels included.
bool EveryEntry(const tFatName& n)
{
    return n.name[0] == '*' && n.ext[0] == '*' && !n.isLong;
}

// Short names with a numeric tail: base prefix cut so that "~n" fits.
void TailName(const char* base8, int baseLength, uint32_t number, uint8_t* out8)
{
    char digits[12];
    int k = 0;
    do {
        digits[k++] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    // The tail is the digits plus the tilde, and the base gives way to it. Base "LONGFI" with 1
    // gives "LONGFI~1"; with 12, keep is 8 - 3 = 5 and the result is "LONGF~12". Seven digits are
    // the most that fit, with nothing of the base left.
    const int tail = k + 1;
    const int keep = baseLength < 8 - tail ? baseLength : 8 - tail;
    std::memset(out8, ' ', 8);
    std::memcpy(out8, base8, size_t(keep));
    out8[keep] = '~';
    // The digits were produced lowest first, so they are copied back to front.
    for (int i = 0; i < k; ++i) out8[keep + 1 + i] = uint8_t(digits[k - 1 - i]);
}

}  // namespace

uint32_t FatEntryCluster(const uint8_t* entry)
{
    return (uint32_t(FatLoad16(entry + kDirClusterHigh)) << 16) | FatLoad16(entry + kDirClusterLow);
}

void FatSetEntryCluster(uint8_t* entry, uint32_t cluster)
{
    FatStore16(entry + kDirClusterHigh, cluster >> 16);
    FatStore16(entry + kDirClusterLow, cluster & 0xFFFF);
}

// Cluster 0 names the root. With fatType 8 (FAT32) the root is an ordinary chain starting at
// rootCluster; otherwise it is a fixed run of sectors, which fixedRoot records for FatDirStep. A
// number that FatValidCluster rejects fails with kFatNoSpace.
bool FatDirStart(tFatDrive* d, uint32_t firstCluster, tFatDirPos* pos)
{
    *pos = tFatDirPos{};
    if (firstCluster == 0 && d->fatType != 8) {
        pos->fixedRoot = true;
        pos->sector = d->rootFirstSector;
        return true;
    }
    if (firstCluster == 0) firstCluster = d->rootCluster;
    if (!FatValidCluster(d, firstCluster)) {
        gFatError = kFatNoSpace;
        return false;
    }
    pos->cluster = firstCluster;
    pos->sector = FatClusterSector(d, firstCluster);
    return true;
}

// Moves to the next 32-byte slot: 1 moved, 0 at the end of the directory, -1 for a broken chain.
// On 0 the position goes back to the last slot with its cluster unchanged, so FatCreateEntry can
// link a new cluster behind it. After -1 the index lies past the sector and the position must not
// be used.
int FatDirStep(tFatDrive* d, tFatDirPos* pos)
{
    if (++pos->index < kFatSectorSize / 32) return 1;
    if (pos->fixedRoot) {
        if (pos->sector + 1 >= d->rootFirstSector + d->rootSectors) {
            pos->index = kFatSectorSize / 32 - 1;
            return 0;
        }
        ++pos->sector;
        pos->index = 0;
        return 1;
    }
    if (pos->sector + 1 - FatClusterSector(d, pos->cluster) < d->sectorsPerCluster) {
        ++pos->sector;
        pos->index = 0;
        return 1;
    }
    // A directory holds at most 65536 entries; a chain that runs on past
    // that is damaged (or loops).
    uint32_t next;
    // The limit counts calls that leave a cluster: with 4096-byte clusters it is 65536 * 32 / 4096
    // = 512, and the 512th such call fails. The count is part of the position, so a saved position
    // carries it on.
    if (FatNextCluster(d, pos->cluster, &next) < 0 || ++pos->steps >= 65536u * 32 / d->bytesPerCluster) {
        gFatError = kFatNoSpace;
        return -1;
    }
    if (next == 0) {
        pos->index = kFatSectorSize / 32 - 1;
        return 0;
    }
    pos->cluster = next;
    pos->sector = FatClusterSector(d, next);
    pos->index = 0;
    return 1;
}

// A hint is a raw position that FatSearch jumps to directly. It has to be dropped once the sectors
// it names no longer belong to that directory.
void FatForgetSearchHint(const tFatDrive* d)
{
    tSearchHint* h = HintOf(d);
    if (h != nullptr) *h = tSearchHint{};
}

// Finds the first live short entry from *pos on that matches, gathering the long-name entries in
// front of it on the way. Returns 1 with *pos on the short entry, 0 when there is none, or -1 for
// a failed read or a broken chain. The hit is not stepped over: a caller that wants the next one
// must call FatDirStep first.
int FatSearch(tFatDrive* d, tFatDirPos* pos, const tFatName& name, bool anyEntry, tFatSearchHit* hit)
{
    const bool every = anyEntry || EveryEntry(name);
    char pattern11[11];
    std::memcpy(pattern11, name.name, 8);
    std::memcpy(pattern11 + 8, name.ext, 3);
    const tFatShortPattern shortPattern(pattern11);
    uint16_t shortRequest[13];
    // Thirteen units hold eight characters, a dot, three more and the terminator. In this form a
    // short request can be compared with an entry's long name too.
    FatShortUnits(reinterpret_cast<const uint8_t*>(pattern11), 0, shortRequest);
    const uint16_t* requested = name.isLong ? name.units : shortRequest;

    // A plain name searched from the start of the directory of the last hit
    // starts at that hit; at the directory's end the walk goes on from the
    // start up to the hit.
    const bool fromStart = pos->index == 0 && !every && !name.wildcard;
    // Saved before *pos may jump to the hint, since the hint is filed under this sector.
    const uint32_t directorySector = pos->sector;
    const tFatDirPos start = *pos;
    const tSearchHint* hint = fromStart ? HintOf(d) : nullptr;
    // A hint on the directory's very first slot needs no second lap, because the walk begins there
    // anyway.
    const bool wrap = hint != nullptr && hint->directorySector == directorySector &&
                      (hint->at.sector != directorySector || hint->at.index != 0);
    bool wrapped = false;
    tFatDirPos end{};
    if (wrap) *pos = hint->at;

    tLfnAssembly lfn;
    // First slot of the long-name set being read. The hint is put here and not on the short entry,
    // because a search begun on the short entry would miss its long name.
    tFatDirPos setStart = *pos;
    tFatSectorBuffer* buffer = nullptr;
    int result = 0;
    for (;;) {
        // On the second lap, reaching the hint means the whole directory has been covered.
        if (wrapped && pos->sector == hint->at.sector && pos->index == hint->at.index) break;
        if (buffer == nullptr || buffer->sector != pos->sector) {
            FatReleaseSector(buffer, false);
            buffer = FatGetSector(d, pos->sector, false);
            if (buffer == nullptr) {
                gFatError = kFatNoSpace;
                return -1;
            }
        }
        const uint8_t* e = buffer->data + pos->index * 32;
        if (e[0] == 0) {
            if (!wrap || wrapped) break;
            // The end of the directory: the rest lies before the hint.
            end = *pos;
            wrapped = true;
            *pos = start;
            // A set left open at the end of the directory must not be continued by entries from
            // its start.
            lfn.Reset();
            continue;
        }
        if (e[kDirAttr] == kFatAttrLongName) {
            if (e[0] == kDirDeleted) {
                lfn.Reset();
            } else {
                if ((e[0] & kLfnLast) != 0) setStart = *pos;
                lfn.Feed(e, *pos);
            }
        } else {
            if (e[0] != kDirDeleted) {
                const uint16_t* longName = lfn.For(e);
                bool match;
                if (every) {
                    match = true;
                } else if ((e[kDirAttr] & kFatAttrVolume) != 0 && !name.wildcard) {
                    match = false;  // a label never stands for a file or folder name
                } else if (name.isLong) {
                    // An entry without a long name answers to its short one.
                    uint16_t shortText[13];
                    if (longName == nullptr) FatShortUnits(e, 0, shortText);
                    match = FatLongMatch(requested, longName != nullptr ? longName : shortText);
                } else {
                    // A short request also finds an entry by its long name, even where the entry's
                    // short name differs.
                    match = shortPattern.Matches(e) || (longName != nullptr && FatLongMatch(requested, longName));
                }
                if (match) {
                    if (fromStart) KeepHint(d, directorySector, longName != nullptr ? setStart : *pos);
                    hit->pos = *pos;
                    std::memcpy(hit->entry, e, 32);
                    hit->longName[0] = 0;
                    hit->lfnCount = 0;
                    if (longName != nullptr) {
                        int k = 0;
                        for (; k < kFatLongNameMax && longName[k] != 0; ++k) hit->longName[k] = longName[k];
                        hit->longName[k] = 0;
                        hit->lfnCount = lfn.count;
                        hit->lfnSector = lfn.startSector;
                        hit->lfnIndex = lfn.startIndex;
                    }
                    result = 1;
                    break;
                }
            }
            // A short entry, live or deleted, closes the set in front of it, so the name cannot
            // pass on to a later entry.
            lfn.Reset();
        }
        const int step = FatDirStep(d, pos);
        if (step == 0) {
            if (!wrap || wrapped) break;
            end = *pos;
            wrapped = true;
            *pos = start;
            lfn.Reset();
            continue;
        }
        if (step < 0) {
            result = -1;
            break;
        }
    }
    FatReleaseSector(buffer, false);
    // Not found: where the walk from the start would have stopped.
    if (result == 0 && wrapped) *pos = end;
    return result;
}

// Hands out one shared node per directory entry, so its holders see the same bytes and useCount
// shows whether somebody else has it. The whole table is searched for a match before a free node
// is taken, or one entry could get two nodes. On a match the entry argument is ignored, as the
// node may hold changes not yet written.
tFatNode* FatNewNode(tFatDrive* d, uint32_t sector, uint16_t index, const uint8_t* entry)
{
    for (tFatNode& n : gFatNodes) {
        if (n.useCount != 0 && n.drive == d && n.sector == sector && n.index == index) {
            ++n.useCount;
            return &n;
        }
    }
    for (tFatNode& n : gFatNodes) {
        if (n.useCount == 0) {
            n = tFatNode{};
            std::memcpy(n.entry, entry, 32);
            n.sector = sector;
            n.index = index;
            n.drive = d;
            n.useCount = 1;
            return &n;
        }
    }
    gFatError = kFatNoSpace;
    return nullptr;
}

// lfnSector and lfnIndex have a meaning only while lfnCount is not 0.
tFatNode* FatGetNode(tFatDrive* d, const tFatSearchHit& hit)
{
    tFatNode* n = FatNewNode(d, hit.pos.sector, hit.pos.index, hit.entry);
    if (n != nullptr) {
        n->lfnCount = hit.lfnCount;
        n->lfnSector = hit.lfnSector;
        n->lfnIndex = hit.lfnIndex;
    }
    return n;
}

// Gives back one reference. The last one clears the node, so changes to its entry that
// FatWriteEntry has not stored are lost: write before releasing.
void FatReleaseNode(tFatNode* n)
{
    if (n == nullptr || n->useCount == 0) return;
    if (--n->useCount == 0) *n = tFatNode{};
}

tFatDirCursor* FatNewCursor(tFatDrive* d)
{
    for (tFatDirCursor& c : gFatCursors) {
        if (!c.inUse) {
            c = tFatDirCursor{};
            c.inUse = true;
            c.drive = d;
            return &c;
        }
    }
    gFatError = kFatNoSpace;
    return nullptr;
}

// A cursor holds one reference on its node, given back here. Code that copies a node pointer into
// a cursor has to raise useCount, as FatWalk does.
void FatReleaseCursor(tFatDirCursor* c)
{
    if (c == nullptr || !c->inUse) return;
    FatReleaseNode(c->node);
    *c = tFatDirCursor{};
}

namespace {

// Marks the long-name set in front of a deleted entry as deleted too.
bool DeleteLongName(tFatNode* n)
{
    tFatDrive* d = n->drive;
    tFatDirPos pos{};
    pos.sector = n->lfnSector;
    pos.index = n->lfnIndex;
    // Sectors below firstDataSector belong to the fixed root and have no cluster, so FatDirStep
    // must go through them by sector number.
    if (pos.sector < d->firstDataSector) {
        pos.fixedRoot = true;
    } else {
        pos.cluster = FatSectorCluster(d, pos.sector);
    }
    tFatSectorBuffer* buffer = nullptr;
    bool ok = true;
    // The walk ends after lfnCount entries, at the short entry itself, or at a slot that is no
    // live long-name entry. The last test keeps unrelated entries from being marked if the
    // directory no longer looks as recorded.
    for (int i = 0; i < n->lfnCount && !(pos.sector == n->sector && pos.index == n->index); ++i) {
        if (buffer == nullptr || buffer->sector != pos.sector) {
            if (buffer != nullptr) {
                // A set can cross sectors, so a changed sector is written before the next is
                // fetched. A failed write is remembered in ok while the rest is still marked.
                ok = FatWriteSector(d, buffer) && ok;
                FatReleaseSector(buffer, false);
            }
            buffer = FatGetSector(d, pos.sector, false);
            if (buffer == nullptr) return false;
        }
        uint8_t* e = buffer->data + pos.index * 32;
        if (!IsLiveLfn(e)) break;
        e[0] = kDirDeleted;
        if (FatDirStep(d, &pos) <= 0) break;
    }
    if (buffer != nullptr) {
        ok = FatWriteSector(d, buffer) && ok;
        FatReleaseSector(buffer, false);
    }
    n->lfnCount = 0;
    return ok;
}

}  // namespace

// Copies the node's 32 bytes to their slot; with stamp it first sets the archive bit and the
// current time. A deleted entry takes its long-name set with it. The short entry goes first, so a
// failure in between leaves stray long-name entries and not a live file robbed of its long name.
bool FatWriteEntry(tFatNode* n, bool stamp)
{
    tFatDrive* d = n->drive;
    if (stamp) {
        n->entry[kDirAttr] |= kFatAttrArchive;
        FatStore16(n->entry + kDirTime, FatStampTime());
        FatStore16(n->entry + kDirDate, FatStampDate());
    }
    tFatSectorBuffer* buffer = FatGetSector(d, n->sector, false);
    if (buffer == nullptr) return false;
    std::memcpy(buffer->data + n->index * 32, n->entry, 32);
    const bool ok = FatWriteSector(d, buffer);
    FatReleaseSector(buffer, false);
    if (!ok) return false;
    if (n->entry[0] == kDirDeleted && n->lfnCount != 0) return DeleteLongName(n);
    return true;
}

// Works in two passes: the first finds enough adjacent slots, the second writes the long-name set
// and then the short entry. It does not check whether the name exists, so callers search first.
// The node returned must be released by the caller; null means failure with gFatError set.
tFatNode* FatCreateEntry(tFatDrive* d, uint32_t dirCluster, const uint8_t* short11, const uint16_t* longName,
                         uint8_t attribute, uint32_t firstCluster)
{
    int longLength = 0;
    while (longName != nullptr && longLength <= kFatLongNameMax && longName[longLength] != 0) ++longLength;
    // Rounded up: 13 characters need one long-name entry, 14 need two and so three slots in a row.
    // Without a long name one slot is enough.
    const int lfnEntries = (longLength + 12) / 13;
    const int need = lfnEntries + 1;
    if (longLength > kFatLongNameMax) {
        gFatError = kFatNotFound;
        return nullptr;
    }
    auto fail = [](int16_t) -> tFatNode* {
        gFatError = kFatNoSpace;
        return nullptr;
    };

    // Find the first run of `need` free slots, growing the directory at its end.
    tFatDirPos pos;
    if (!FatDirStart(d, dirCluster, &pos)) return fail(kFatNoSpace);
    tFatDirPos start = pos;
    int run = 0;
    bool previousLiveLfn = false;
    tFatSectorBuffer* buffer = nullptr;
    for (;;) {
        if (buffer == nullptr || buffer->sector != pos.sector) {
            FatReleaseSector(buffer, false);
            buffer = FatGetSector(d, pos.sector, false);
            if (buffer == nullptr) return fail(kFatNoSpace);
        }
        const uint8_t* e = buffer->data + pos.index * 32;
        // A deleted slot right behind a live long-name entry counts as taken, since a new entry
        // there would directly follow a set that is not its own.
        const bool free = e[0] == 0 || (e[0] == kDirDeleted && !previousLiveLfn);
        previousLiveLfn = IsLiveLfn(e);
        if (free) {
            if (run == 0) start = pos;
            if (++run == need) break;
        } else {
            run = 0;
        }
        const int step = FatDirStep(d, &pos);
        if (step < 0) {
            FatReleaseSector(buffer, false);
            return fail(kFatNoSpace);
        }
        if (step == 0) {
            FatReleaseSector(buffer, false);
            buffer = nullptr;
            // The fixed root cannot grow. A chained directory gets another cluster, and run is
            // kept, so the slots may begin in the old cluster and end in the new one.
            if (pos.fixedRoot) return fail(kFatNoSpace);
            const uint32_t grown = FatAllocateDirCluster(d, pos.cluster);
            if (grown == 0) return fail(kFatNoSpace);
            pos.cluster = grown;
            pos.sector = FatClusterSector(d, grown);
            pos.index = 0;
        }
    }
    FatReleaseSector(buffer, false);
    buffer = nullptr;

    uint8_t entry[32] = {};
    std::memcpy(entry, short11, 11);
    entry[kDirAttr] = attribute;
    FatSetEntryCluster(entry, firstCluster);
    FatStore16(entry + kDirTime, FatStampTime());
    FatStore16(entry + kDirDate, FatStampDate());
    const uint8_t checksum = FatShortChecksum(short11);

    pos = start;
    bool ok = true;
    for (int i = 0; i < need && ok; ++i) {
        if (buffer == nullptr || buffer->sector != pos.sector) {
            if (buffer != nullptr) {
                ok = FatWriteSector(d, buffer);
                FatReleaseSector(buffer, false);
                buffer = nullptr;
                if (!ok) break;
            }
            buffer = FatGetSector(d, pos.sector, false);
            if (buffer == nullptr) {
                ok = false;
                break;
            }
        }
        uint8_t* slot = buffer->data + pos.index * 32;
        if (i < lfnEntries) {
            // The highest ordinal is written first: for 15 characters, i = 0 gives ordinal 2 with
            // kLfnLast and i = 1 gives ordinal 1.
            const int ordinal = lfnEntries - i;
            std::memset(slot, 0, 32);
            slot[0] = uint8_t(ordinal | (i == 0 ? kLfnLast : 0));
            slot[kDirAttr] = kFatAttrLongName;
            slot[13] = checksum;
            for (int k = 0; k < 13; ++k) {
                // In that example ordinal 2 holds characters 13 and 14, a zero at 15 and 0xFFFF in
                // the other ten places. A name of exactly 13 or 26 characters gets no zero.
                const int at = (ordinal - 1) * 13 + k;
                uint16_t unit;
                if (at < longLength)
                    unit = longName[at];
                else if (at == longLength)
                    unit = 0x0000;
                else
                    unit = 0xFFFF;
                FatStore16(slot + kLfnOffsets[k], unit);
            }
        } else {
            std::memcpy(slot, entry, 32);
            // Leaving before the step keeps pos on the short entry, the place the node has to
            // record.
            break;
        }
        if (FatDirStep(d, &pos) <= 0) ok = false;
    }
    if (buffer != nullptr) {
        ok = ok && FatWriteSector(d, buffer);
        FatReleaseSector(buffer, false);
    }
    if (!ok) return fail(kFatNoSpace);

    tFatNode* node = FatNewNode(d, pos.sector, pos.index, entry);
    if (node == nullptr) return fail(kFatNoSpace);
    if (lfnEntries != 0) {
        node->lfnCount = uint16_t(lfnEntries);
        node->lfnSector = start.sector;
        node->lfnIndex = start.index;
    }
    return node;
}

// Finds the lowest free tail number in one pass over the directory, marking numbers in use in a
// bit map. A name without a tilde is returned as it stands, with no look at the directory.
bool FatUniqueShortName(tFatDrive* d, uint32_t dirCluster, const tFatName& name, uint8_t* short11)
{
    // The base is the name field in front of the "~1" that FatMakeName put in.
    int baseLength = 0;
    while (baseLength < 8 && name.name[baseLength] != '~') ++baseLength;
    if (baseLength == 8) {
        std::memcpy(short11, name.name, 8);
        std::memcpy(short11 + 8, name.ext, 3);
        return true;
    }
    constexpr uint32_t kSmall = 4096;
    uint8_t used[kSmall / 8] = {};
    uint32_t highest = 0;

    tFatDirPos pos;
    if (!FatDirStart(d, dirCluster, &pos)) return false;
    tFatSectorBuffer* buffer = nullptr;
    bool ok = true;
    for (;;) {
        if (buffer == nullptr || buffer->sector != pos.sector) {
            FatReleaseSector(buffer, false);
            buffer = FatGetSector(d, pos.sector, false);
            if (buffer == nullptr) return false;
        }
        const uint8_t* e = buffer->data + pos.index * 32;
        if (e[0] == 0) break;
        if (e[0] != kDirDeleted && e[kDirAttr] != kFatAttrLongName && std::memcmp(e + 8, name.ext, 3) == 0) {
            int tilde = -1;
            for (int i = 0; i < 8; ++i)
                if (e[i] == '~') tilde = i;
            uint32_t number = 0;
            int digits = 0;
            for (int i = tilde + 1; tilde >= 0 && i < 8 && e[i] >= '0' && e[i] <= '9' && digits < 7; ++i, ++digits)
                number = number * 10 + (e[i] - '0');
            if (digits > 0 && number > 0) {
                uint8_t candidate[8];
                // Rebuilding the name from its number shows whether it came from the same base.
                // For "LONGFI" the entry "LONGF~12" is rebuilt exactly and counts, while "LONG~1"
                // comes back as "LONGFI~1" and does not.
                TailName(name.name, baseLength, number, candidate);
                if (std::memcmp(candidate, e, 8) == 0) {
                    if (number < kSmall) used[number / 8] |= uint8_t(1u << (number % 8));
                    if (number > highest) highest = number;
                }
            }
        }
        const int step = FatDirStep(d, &pos);
        if (step == 0) break;
        if (step < 0) {
            ok = false;
            break;
        }
    }
    FatReleaseSector(buffer, false);
    if (!ok) return false;

    uint32_t pick = 0;
    for (uint32_t n = 1; n < kSmall && pick == 0; ++n)
        if ((used[n / 8] & (1u << (n % 8))) == 0) pick = n;
    // With 1 to 4095 all taken, the number after the highest one seen is free.
    if (pick == 0) pick = highest + 1;
    if (pick > 999999) return false;
    TailName(name.name, baseLength, pick, short11);
    std::memcpy(short11 + 8, name.ext, 3);
    return true;
}

int FatPathDrive(const char* path)
{
    if (path == nullptr) return -1;
    if (path[0] != 0 && path[1] == ':') {
        const char letter = path[0] >= 'a' && path[0] <= 'z' ? char(path[0] - 'a' + 'A') : path[0];
        if (letter < 'A' || letter >= 'A' + kFatDriveCount) return -1;
        return letter - 'A';
    }
    return gFatDefaultDrive;
}

// "A:\DIR\F.TXT" gives directory "A:\DIR" and last name "F.TXT". "A:\F.TXT" keeps its separator,
// because "A:" alone would mean the current directory. A trailing separator leaves an empty last
// name. lastName points into out->buffer, so a copied tFatPath would still refer to the first one.
bool FatSplitPath(const char* path, tFatPath* out)
{
    out->drive = FatPathDrive(path);
    if (out->drive < 0) {
        gFatError = kFatBadDrive;
        return false;
    }
    const size_t length = std::strlen(path);
    if (length >= size_t(kFatPathMax)) {
        gFatError = kFatNotFound;
        return false;
    }
    std::memcpy(out->buffer, path, length + 1);
    const int prefix = (path[0] != 0 && path[1] == ':') ? 2 : 0;
    int lastSeparator = -1;
    for (int i = prefix; i < int(length); ++i)
        if (IsSeparator(path[i])) lastSeparator = i;
    if (lastSeparator < 0) {
        std::memcpy(out->directory, path, size_t(prefix));
        out->directory[prefix] = 0;
        out->lastName = out->buffer + prefix;
    } else {
        const int keep = lastSeparator == prefix ? lastSeparator + 1 : lastSeparator;
        std::memcpy(out->directory, path, size_t(keep));
        out->directory[keep] = 0;
        out->lastName = out->buffer + lastSeparator + 1;
    }
    out->lastLength = int(std::strlen(out->lastName));
    return true;
}

// A cursor without a node is the root or a directory reached through "..", so it counts as a
// directory.
bool FatCursorIsDirectory(const tFatDirCursor* c)
{
    if (c->root || c->node == nullptr) return true;
    return (c->node->entry[kDirAttr] & kFatAttrDirectory) != 0 && (c->node->entry[kDirAttr] & kFatAttrVolume) == 0;
}

uint8_t FatCursorAttribute(const tFatDirCursor* c)
{
    if (c->root || c->node == nullptr) return kFatAttrDirectory;
    return c->node->entry[kDirAttr];
}

// Resolves a path one component at a time, from the root after a leading separator, else from the
// drive's current directory. The result is a new cursor that the caller must release.
tFatDirCursor* FatWalk(tFatDrive* d, const char* directory)
{
    const int number = int(d - gFatDrives);
    const char* p = directory;
    if (p[0] != 0 && p[1] == ':') p += 2;
    tFatDirCursor* current = FatNewCursor(d);
    if (current == nullptr) {
        gFatError = kFatNotFound;
        return nullptr;
    }
    const tFatDirCursor* base = gFatCurrentDir[number];
    if (IsSeparator(*p) || base == nullptr) {
        current->root = 1;
    } else {
        current->root = base->root;
        current->firstCluster = base->firstCluster;
        current->node = base->node;
        current->sector = base->sector;
        current->index = base->index;
        // The node is now held by the current directory and by this cursor, so each can release it
        // on its own.
        if (current->node != nullptr) ++current->node->useCount;
    }
    auto fail = [&]() -> tFatDirCursor* {
        FatReleaseCursor(current);
        if (gFatError != kFatDeviceError) gFatError = kFatNotFound;
        return nullptr;
    };
    while (*p != 0) {
        while (IsSeparator(*p)) ++p;
        if (*p == 0) break;
        const char* component = p;
        while (*p != 0 && !IsSeparator(*p)) ++p;
        tFatName name;
        if (!FatMakeName(component, int(p - component), &name) || name.wildcard) return fail();
        if (name.name[0] == '.' && name.name[1] == ' ') continue;
        if (!FatCursorIsDirectory(current)) return fail();
        tFatDirPos pos;
        // Passing a cluster of 0 on for a directory that is not the root would search the root
        // instead; 1 makes FatDirStart refuse it.
        if (!FatDirStart(d, current->root ? 0 : (current->firstCluster != 0 ? current->firstCluster : 1), &pos))
            return fail();
        tFatSearchHit hit;
        if (FatSearch(d, &pos, name, false, &hit) != 1) return fail();
        FatReleaseNode(current->node);
        current->node = nullptr;
        const uint32_t cluster = FatEntryCluster(hit.entry);
        if (name.name[0] == '.' && name.name[1] == '.') {
            // ".." stands for the directory it names.
            current->root = cluster == 0 || (d->fatType == 8 && cluster == d->rootCluster);
            // Cluster 0 and, on FAT32, the root's own number both mean the root and are brought to
            // one form here. The node stays null, because the ".." entry is not the directory's
            // own entry.
            current->firstCluster = current->root ? 0 : cluster;
            continue;
        }
        current->node = FatGetNode(d, hit);
        if (current->node == nullptr) return fail();
        current->root = 0;
        current->firstCluster = cluster;
        current->sector = hit.pos.sector;
        current->index = hit.pos.index;
    }
    if (!FatCursorIsDirectory(current)) return fail();
    return current;
}
