// Private tables and helpers shared by the FAT volume, directory and file
// code. Everything here runs under the drive manager mutex.
#pragma once

#include <cstdint>
#include <cstring>

#include "storage/fat.h"

constexpr int kFatDriveCount = 4;
constexpr int kFatOpenFileCount = 100;
constexpr int kFatCursorCount = 105;
constexpr int kFatNodeCount = 105;
constexpr int kFatSectorBufferCount = 64;
constexpr int kFatRunCacheSize = 999;
constexpr uint32_t kFatSectorSize = 512;
constexpr int kFatPathMax = 512;     // characters of a path, NUL included
constexpr int kFatLongNameMax = 255; // characters of a long name
constexpr int kFatLongNameSlots = 20;

// Widened FAT values: FAT12/16 end marks are widened to these.
constexpr uint32_t kFatBadCluster = 0x0FFFFFF7;
constexpr uint32_t kFatEndOfChain = 0x0FFFFFF8;
constexpr uint32_t kFatEndMark = 0x0FFFFFFF;

inline uint16_t FatLoad16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t FatLoad32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void FatStore16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void FatStore32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Offsets in a 32-byte directory entry.
enum : int {
    kDirName = 0,
    kDirExt = 8,
    kDirAttr = 11,
    kDirCase = 12,          // lower-case flags of a short name without long name
    kDirClusterHigh = 20,
    kDirTime = 22,
    kDirDate = 24,
    kDirClusterLow = 26,
    kDirSize = 28,
};
constexpr uint8_t kDirDeleted = 0xE5;
constexpr uint8_t kLfnLast = 0x40;
// Lower-case flags (byte 12): the name part, the extension shown in lower case.
constexpr uint8_t kCaseLowerBase = 0x08;
constexpr uint8_t kCaseLowerExt = 0x10;

struct tFatRun {
    uint32_t first;
    uint32_t length;
    uint32_t next;  // cluster after the run, 0 at the end of the chain
};

struct tFatDrive {
    // Volume placement on the device (absolute sectors).
    uint32_t volumeFirstSector;
    uint32_t volumeLastSector;
    uint32_t serial;
    uint32_t clusterMask;       // bytes per cluster - 1
    uint32_t rootFirstSector;   // FAT12/16 root directory
    uint32_t rootCluster;       // FAT32 root directory
    uint32_t firstDataSector;
    uint32_t totalSectors;
    uint32_t hiddenSectors;
    uint32_t nextFree;          // allocation hint
    uint32_t freeCount;
    bool freeKnown;             // a count of 0 is a valid (full) count
    uint32_t highestCluster;    // cluster count + 1
    int16_t fatType;            // 3 FAT12, 4 FAT16, 8 FAT32
    int16_t driveNumber;
    uint32_t bytesPerCluster;
    uint32_t rootSectors;
    uint32_t rootEntries;
    uint32_t sectorsPerCluster;
    uint32_t log2SectorsPerCluster;
    uint32_t reservedSectors;
    uint32_t sectorsPerFat;
    uint32_t numberOfFats;
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint8_t media;
    uint16_t useWord;           // bit 15 mounted, bits 0-14 use count
    int16_t partitioned;
    uint32_t fsInfoSector;      // 0 when the volume has no usable FSInfo
    bool fsInfoDirty;
    // FAT sector cache: two sectors of the first FAT.
    bool fatDirty;
    int currentSlot;
    uint8_t slotData[2][kFatSectorSize];
    uint32_t slotSector[2];
    bool slotLoaded[2];
    bool slotDirty[2];
    // Contiguous-run cache, newest first (ring).
    tFatRun runs[kFatRunCacheSize];
    int runHead;
    int runCount;
};

struct tFatSectorBuffer {
    uint8_t data[kFatSectorSize];
    const void* owner;  // the tFatDrive (or the mount's private owner), null when free
    uint32_t sector;
    uint32_t stamp;
    uint16_t useCount;
};

struct tFatNode {
    uint8_t entry[32];
    uint32_t sector;
    tFatDrive* drive;
    uint32_t useCount;
    uint16_t index;
    // The long-name set in front of the entry, as the search that found it
    // saw it; deleting the entry deletes the set too.
    uint16_t lfnCount;
    uint32_t lfnSector;
    uint16_t lfnIndex;
};

// A directory object: the root, or a directory whose entry is `node`.
struct tFatDirCursor {
    tFatDrive* drive;
    tFatNode* node;            // the entry stood on; null for the root
    int32_t root;              // 1 for the root directory itself
    uint32_t firstCluster;     // of the directory the cursor names (0 root)
    uint32_t sector;           // position of the entry stood on / search position
    uint16_t index;
    uint32_t steps;            // clusters a search has stepped (bounds loops)
    const void* owner;         // the search record holding it, if any
    bool inUse;
};

struct tFatOpenFile {
    tFatNode* node;
    tFatDrive* drive;
    uint32_t position;
    uint32_t currentCluster;   // 0 when the file has none
    uint32_t currentIndex;     // cluster index of currentCluster within the file
    bool modified;
    bool free;
    bool updateTime;
    uint16_t flags;
};

// A position inside a directory.
struct tFatDirPos {
    uint32_t sector;
    uint16_t index;
    bool fixedRoot;            // FAT12/16 root: contiguous sectors
    uint32_t cluster;          // current cluster of a cluster directory
    uint32_t steps;            // clusters stepped, bounds chain loops
};

// An 8.3 name made from one path component. Path components are narrow
// texts in the unit's form: a "|1|" marker puts the following characters on
// font page 1 (Cyrillic and Czech letters), "|0|" back on page 0 (ISO
// 8859-1); each component starts on page 0. `units` holds the component as
// written in UTF-16, the form long names take on the volume.
struct tFatName {
    char name[8];
    char ext[3];
    bool isLong;
    bool wildcard;
    uint16_t units[kFatLongNameMax + 1];  // NUL-terminated
    int unitCount;
};

// Shared state (fat_volume.cpp).
extern tFatDrive gFatDrives[kFatDriveCount];
extern tFatOpenFile gFatFiles[kFatOpenFileCount];
extern tFatNode gFatNodes[kFatNodeCount];
extern tFatDirCursor gFatCursors[kFatCursorCount];
extern tFatDirCursor* gFatCurrentDir[kFatDriveCount];
extern int16_t gFatError;
extern int16_t gFatDefaultDrive;

// Takes the drive manager mutex and initialises the tables on first use.
class tFatCall {
public:
    tFatCall();
    ~tFatCall();
    tFatCall(const tFatCall&) = delete;
    tFatCall& operator=(const tFatCall&) = delete;
};

// Drive check: the mounted drive, mounting it now if needed; null with 301
// (or 31 for a bad number) in gFatError.
tFatDrive* FatCheckDrive(int drive);
bool FatDriveMounted(const tFatDrive* d);
void FatForgetDrive(tFatDrive* d);

// Sector transfers, volume-relative. False with 500 on failure.
bool FatReadSectors(tFatDrive* d, uint32_t sector, uint32_t count, uint8_t* dest);
bool FatWriteSectors(tFatDrive* d, uint32_t sector, uint32_t count, const uint8_t* src);

// Shared sector buffers. Get: null when both are in use or the read failed.
tFatSectorBuffer* FatGetSector(tFatDrive* d, uint32_t sector, bool fresh);
void FatReleaseSector(tFatSectorBuffer* b, bool forget);
bool FatWriteSector(tFatDrive* d, tFatSectorBuffer* b);

// FAT entries. Get answers the widened value; false on a failed read or an
// entry outside the FAT.
bool FatGetEntry(tFatDrive* d, uint32_t cluster, uint32_t* value);
bool FatSetEntry(tFatDrive* d, uint32_t cluster, uint32_t value);
bool FatFlushFat(tFatDrive* d);

// Next cluster of a chain: 1 with *next (0 at the end of the chain), -1 when
// the chain is broken (a read failed or the value is not a cluster).
int FatNextCluster(tFatDrive* d, uint32_t cluster, uint32_t* next);
bool FatValidCluster(const tFatDrive* d, uint32_t cluster);
// Contiguous clusters from `cluster`, at most `wanted` (>= 1): 1 with *count
// and *after (0 = end of chain), -1 on a broken chain.
int FatContiguous(tFatDrive* d, uint32_t cluster, uint32_t wanted, uint32_t* count, uint32_t* after);

// 1 when the chain from `first` comes back on itself within its first
// `clusters` clusters, 0 when it does not, -1 when it is broken.
int FatChainLoops(tFatDrive* d, uint32_t first, uint32_t clusters);

// Allocation: a run of up to `wanted` clusters for file data after `last`
// (0 for an empty file). 0 when none is free.
uint32_t FatAllocateRun(tFatDrive* d, uint32_t last, uint32_t wanted, uint32_t* got);
// A zeroed directory cluster linked after `last` (0 none); 0 on failure.
uint32_t FatAllocateDirCluster(tFatDrive* d, uint32_t last);
bool FatFreeChain(tFatDrive* d, uint32_t first);
uint32_t FatClusterSector(const tFatDrive* d, uint32_t cluster);
uint32_t FatSectorCluster(const tFatDrive* d, uint32_t sector);

// Time stamps from the stored clock.
uint16_t FatStampTime();
uint16_t FatStampDate();

// Names (fat_names.cpp). FatMakeName fails for a component that is not a
// name (a bad dot form, or more than 255 characters).
bool FatMakeName(const char* component, int length, tFatName* out);
bool FatNameUsable(const tFatName& n);
uint8_t FatShortChecksum(const uint8_t* name11);
bool FatShortMatch(const char* pattern11, const uint8_t* entry11);
// A short-name pattern made ready once for matching the entries of a whole
// directory: its characters upper-cased, and whether it holds a wildcard
// (without one an entry matches byte for byte).
struct tFatShortPattern {
    explicit tFatShortPattern(const char* pattern11);
    bool Matches(const uint8_t* entry11) const;
    char upper[11];
    bool plain = true;
};
// Long names (UTF-16, NUL-terminated) compared ignoring case, with '?' and '*'.
bool FatLongMatch(const uint16_t* pattern, const uint16_t* name);
// "NAME.EXT" of a short name as UTF-16 (13 units with the NUL), in lower
// case where the lower-case flags ask for it.
void FatShortUnits(const uint8_t* name11, uint8_t caseFlags, uint16_t* out);
// The lower-case flags that spell the component with an 8.3 name, or -1 when
// its name part or extension mixes cases (it then needs a long name).
int FatCaseFlags(const tFatName& n);
// A UTF-16 name in the unit's narrow text ("|1|" before page-1 letters),
// with '?' for characters the unit cannot show. True when the text spells
// the name exactly.
bool FatUnitsToText(const uint16_t* units, char* out, int size);

// Directories (fat_dir.cpp).
uint32_t FatEntryCluster(const uint8_t* entry);
void FatSetEntryCluster(uint8_t* entry, uint32_t cluster);
// Start of the directory whose first cluster is given (0 = the root); false
// when the cluster is not valid.
bool FatDirStart(tFatDrive* d, uint32_t firstCluster, tFatDirPos* pos);
// 1 moved, 0 end of the directory, -1 broken chain.
int FatDirStep(tFatDrive* d, tFatDirPos* pos);

struct tFatSearchHit {
    tFatDirPos pos;
    uint8_t entry[32];
    uint16_t longName[kFatLongNameMax + 1];  // UTF-16, NUL-terminated; empty when none
    uint16_t lfnCount;
    uint32_t lfnSector;
    uint16_t lfnIndex;
};
// Searches from *pos (inclusive). 1 found (hit filled, *pos at the entry),
// 0 not found, -1 on a device failure or broken chain. A search for a
// plain name from the start of the directory of the previous hit begins at
// that hit and wraps around to it (names in a directory are unique, so the
// same entry is found); *pos then ends where a walk from the start would.
int FatSearch(tFatDrive* d, tFatDirPos* pos, const tFatName& name, bool anyEntry, tFatSearchHit* hit);
// Forgets where the last search of the drive found its entry; every write
// to the volume and the unmount call it.
void FatForgetSearchHint(const tFatDrive* d);

tFatNode* FatGetNode(tFatDrive* d, const tFatSearchHit& hit);
tFatNode* FatNewNode(tFatDrive* d, uint32_t sector, uint16_t index, const uint8_t* entry);
void FatReleaseNode(tFatNode* n);
tFatDirCursor* FatNewCursor(tFatDrive* d);
void FatReleaseCursor(tFatDirCursor* c);
// Writes a node's entry into its slot; with `stamp` adds the archive bit and a
// new time first. A deleted entry (0xE5) also deletes its long-name set.
bool FatWriteEntry(tFatNode* n, bool stamp);
// Creates an entry (with long-name entries when `longName` is set) in the
// directory; the node is registered with use count 1. Null with 28.
tFatNode* FatCreateEntry(tFatDrive* d, uint32_t dirCluster, const uint8_t* short11, const uint16_t* longName,
                         uint8_t attribute, uint32_t firstCluster);
// Picks a short name with a ~N tail that no entry of the directory uses.
bool FatUniqueShortName(tFatDrive* d, uint32_t dirCluster, const tFatName& name, uint8_t* short11);

// Paths (fat_dir.cpp).
struct tFatPath {
    int drive;
    char directory[kFatPathMax];  // directory part, with drive prefix as given
    const char* lastName;         // points into `directory`'s copy (after the cut)
    char buffer[kFatPathMax];
    int lastLength;
};
// Splits a path into drive, directory part and last name. False with 2 for a
// path that is too long; 31 for a bad drive letter.
bool FatSplitPath(const char* path, tFatPath* out);
int FatPathDrive(const char* path);
// Walks a directory path; the cursor stands on the directory (root or entry).
// Null with 2 when it does not resolve to a directory.
tFatDirCursor* FatWalk(tFatDrive* d, const char* directory);
bool FatCursorIsDirectory(const tFatDirCursor* c);
uint8_t FatCursorAttribute(const tFatDirCursor* c);
