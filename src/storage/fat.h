// The FAT file system: FAT12, FAT16 and FAT32 volumes on the sector devices
// of the drive list, reached through small C-style `pc_` calls.
//
// Drives are numbered 0 to 3 and named "A:" to "D:" in paths; drive n is the
// device in slot n of the drive list (storage/drive_devices.h) and must be a
// tFatVolumeDevice whose `mounted` flag is set. Paths are narrow texts: an
// optional drive prefix, then names separated by '\' or '/'. A path that
// starts with a separator starts at the root, otherwise at the drive's current
// directory. Without a drive prefix the default drive applies (0 at start).
//
// Every call takes the drive manager mutex for its whole run, so calls from
// different tasks run one at a time. Nothing here allocates: all tables are
// fixed static pools. The cause of the last failure is kept and read with
// pc_get_error (codes below). Nothing throws.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"

// Error codes kept by the file system (pc_get_error).
enum : int16_t {
    kFatOk = 0,
    kFatNotFound = 2,       // path, directory or entry not found; bad name
    kFatBadHandle = 9,      // not an open file, or not open for writing
    kFatAccess = 13,        // directory, label, read-only, in use, not empty
    kFatExists = 17,        // the target name exists already
    kFatInvalid = 22,       // bad seek origin or position, bad truncation length
    kFatNoHandles = 24,     // no free open-file entry
    kFatNoSpace = 28,       // device failure, no free cluster, no room, corrupt chain
    kFatShared = 30,        // the file is open more than once (truncation)
    kFatBadDrive = 31,      // bad drive letter or number, or no mountable volume
    kFatNoMedia = 301,      // medium missing or volume unreadable
    kFatDeviceError = 500,  // a device transfer failed (until the call sets its own)
};

// pc_open flags.
enum : uint16_t {
    kFatOpenRead = 0x0000,
    kFatOpenWrite = 0x0001,
    kFatOpenReadWrite = 0x0002,
    kFatOpenAccessMask = 0x0003,  // any non-zero access value allows writing
    kFatOpenAppend = 0x0008,      // every write starts at the end of the file
    kFatOpenCreate = 0x0100,      // create the file when it is missing
    kFatOpenTruncate = 0x0200,    // truncate to length 0
    kFatOpenExclusive = 0x0400,   // with create: fail when the file exists
};

// pc_open mode: a newly created file gets the read-only attribute.
constexpr int kFatModeReadOnly = 0x80;

// Directory entry attribute bits.
enum : uint8_t {
    kFatAttrReadOnly = 0x01,
    kFatAttrHidden = 0x02,
    kFatAttrSystem = 0x04,
    kFatAttrVolume = 0x08,
    kFatAttrDirectory = 0x10,
    kFatAttrArchive = 0x20,
    kFatAttrLongName = 0x0F,
};

struct tFatDirCursor;

// The record of a directory search; owned by the caller of pc_findfirst.
struct tFatFindRecord {
    char name[8];              // short name found, space padded
    char nameEnd;              // 0
    char pad0;
    char extension[3];         // extension found, space padded
    char extensionEnd;         // 0
    uint16_t attribute;
    uint16_t time;             // FAT time written
    uint16_t date;             // FAT date written
    uint32_t size;
    int16_t drive;             // -1 before a successful start
    char namePattern[8];       // 8.3 form of the pattern
    char pad1[2];
    char extensionPattern[4];
    char directory[256];       // directory part of the pattern
    // The entry's name as the unit shows it, in the unit's narrow text ("|1|"
    // before Cyrillic and Czech letters, "|0|" back): its long name, or the
    // short name in the case its lower-case flags give; empty for a short
    // name shown as stored. A character the unit cannot show is '?'.
    char longName[1024];
    // 1 when longName spells the entry's name exactly, so that a path with it
    // opens this entry; 0 when it holds a '?' in place of a character the unit
    // cannot show: open the entry by its short name.
    uint8_t longNameExact;
    tFatFindRecord* self;
    tFatDirCursor* found;      // cursor of the entry found
    tFatDirCursor* searched;   // cursor of the directory searched
    int16_t starPosition;      // position of '*' in a long pattern, -1 none
    int32_t patternHasDot;     // a long pattern holds a '.'
    int16_t patternLength;     // length of a long pattern
    char pattern[256];         // the name pattern as given, for pc_findnext
};

// File information filled by pc_stat.
struct tFatStat {
    uint32_t mode;          // 0x80, +0x100 writable, +0x4000 directory, +0x8000 regular
    uint32_t size;
    uint32_t blockSize;     // bytes per cluster
    uint32_t blocks;        // size in 512-byte blocks, rounded up
    uint16_t date;
    uint16_t time;
    uint32_t modified;      // date << 16 | time
    uint32_t accessed;      // the same stamp
    uint32_t created;       // the same stamp
    uint16_t device;        // drive number
    uint16_t inode;         // 0
    uint16_t links;         // 1
    uint16_t rdev;          // drive number
    uint16_t attribute;
};

struct tFatOpenFile;

// Tables and drives. pc_init may be called at any time; every call also
// initialises the tables on first use. Result 0.
int pc_init(int unused);

// Free bytes of a drive (counted once from the FAT and then kept current);
// 0 when the drive cannot be mounted.
uint64_t pc_free_bytes(int drive);

// Bytes per cluster, 0 when the drive cannot be mounted.
uint32_t pc_cluster_size(int drive);

// Stores the date and time that later stamps use (the file system has no
// running clock; 1 January 2000 00:00:00 until the first call).
void pc_set_clock(tDateTime when);

// The cause of the last failure (codes above), 0 after a success.
int16_t pc_get_error();

// Writes the drive's FAT changes and forgets the drive: open files of the
// drive are dropped without being flushed. 1, or 0 when the FAT could not be
// written (the drive then stays mounted) or the drive number is bad.
int pc_release_drive(int drive);

// Forgets the drive at once without writing anything.
void pc_abort_drive(int drive);

// Releases the drive, clears its device's `mounted` flag when it is a raw
// drive (kind 7), and resets all tables when no drive is in use any more.
void pc_close_drive(int drive);

// Counts the free clusters of a FAT32 drive again (FAT12/16: no change).
// 1, or 0 with 31 for a bad or unmountable drive.
int pc_recount_free(int drive);

// Files. A handle (0 to 99) stays valid until pc_close or until its drive is
// released.

// Opens (and with kFatOpenCreate creates) a file. Result the handle, or -1
// with 31, 24, 2, 13, 17 or 28.
int pc_open(const char* path, uint16_t flags, int mode);

// Reads up to count bytes at the file position. Result the bytes read (0 at
// the end, for a count of 0 or no buffer), or -1 with 9 or 28.
int32_t pc_read(int handle, void* buffer, int32_t count);

// Writes count bytes at the file position (at the end with the append flag),
// growing the file as needed. Result count, 0 for a count of 0 or no buffer,
// or -1 with 9 or 28.
int32_t pc_write(int handle, const void* buffer, int32_t count);

// Moves the position (origin 0 start, 1 current, 2 end); positions past the
// end are cut to the file size. Result the new position, or -1 with 22
// (*failure 1) or 9 (*failure -1); failure may be null.
int32_t pc_seek(int handle, int32_t offset, int origin, int16_t* failure);

// Writes the size and first cluster of a file open for writing to its entry,
// then the drive's FAT. 1, or 0 with 9 or 28.
int pc_flush(int handle);

// Flushes a file open for writing and frees its handle (even when the flush
// fails). 0, or -1 with 9 or 28.
int pc_close(int handle);

// Cuts a file open for writing (by this handle only) to a shorter length.
// 1, or 0 with 9, 30, 22 or 28.
int pc_truncate(int handle, uint32_t length);

// Directories and entries. Each answers 1 or 0 with the codes listed.
int pc_mkdir(const char* path);                          // 31, 2, 17, 28
int pc_rename(const char* oldPath, const char* newPath);  // 31, 2, 13, 17, 28
int pc_delete(const char* path);                         // 31, 13, 2, 28
int pc_remove_dir(const char* path);                     // 31, 13, 2, 28

// Searches a directory for entries matching the pattern ('*' and '?' allowed
// in the last name). pc_findfirst answers 1 and fills the record on a match,
// else 0; pc_findnext goes on with the same record until it answers 0;
// pc_finddone must follow every pc_findfirst that answered 1.
int pc_findfirst(tFatFindRecord* record, const char* pattern);
int pc_findnext(tFatFindRecord* record);
void pc_finddone(tFatFindRecord* record);

// Entry information. pc_stat answers 0 or -1 (31, 2); the others 1 or 0.
int pc_stat(const char* path, tFatStat* stat);
int pc_stat_handle(int handle, tFatStat* stat);
int pc_get_attributes(const char* path, uint16_t* attribute);
// Replaces the attribute byte; the directory and volume-label bits must stay
// as they are (else 2). The entry's time is not changed.
int pc_set_attributes(const char* path, uint8_t attribute);

// Sets the volume label (first 11 characters, space padded; letters, digits,
// space and ! # $ % & ' ( ) - ^ _ { } ~ @ `). 1, or 0 with 2, 28 or 31.
int pc_set_volume_label(int drive, const char* label);

// The open-file entry of a handle, or null; access 3 asks for write access.
tFatOpenFile* pc_handle_entry(int handle, int access);

// Formatting (the medium of the drive's device, through its sector
// operations, without going through a mounted drive). The geometry comes from
// the device's kind and blockCount: drive images and raw host drives (kind 7)
// 16 heads of 256 sectors, memory cards (kind 3) and disk images (kind 2) 2
// heads of 32 sectors; other kinds cannot be formatted.
//
// pc_format makes the whole medium one FAT12, FAT16 or FAT32 volume from
// sector 0, with no partition table; the boot sector's hidden-sectors field
// gets the larger of minimumHidden and the sectors per track. The drive's
// mount state is not touched: release it before and mount it again after.
// 1, or 0 when there is no geometry or a write failed.
int pc_format(int drive, uint32_t minimumHidden);
// pc_format_partitioned writes a partition table with one partition holding
// a FAT12 or FAT16 volume. The drive is released first; its device must be
// mounted. 1, or 0 (31 for a bad drive number).
int pc_format_partitioned(int drive);

// Flushes every file of the drive open for writing, then its FAT. 1 or 0.
int pc_flush_drive(int drive);
// Sets the drive used by paths without a drive prefix. 1 or 0.
int pc_set_default_drive(int drive);
// Makes a directory the current directory of its drive. 1, or 0 with 2.
int pc_set_dir(const char* path);
// 1 when the path names a directory (pc_is_dir) or the volume-label entry.
int pc_is_dir(const char* path);
int pc_is_volume(const char* path);
