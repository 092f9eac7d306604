// Client of the user-data store: the one interface through which the program
// reads and writes its settings records, addressed by record group (0..199)
// and entry (0..39). A caller makes a client on its stack, calls operations
// and drops it; each operation acts on the store directly in the caller's
// task and returns the store's status (0 = success).
//
// This client keeps the records in memory only, in one table for the whole
// program; the persistent store and the rest of the client's operations
// (waypoints, routes, tracks, page layouts, named attributes) replace it.
#pragma once

#include <cstdint>

class tMemoryStream;

// Record addressing limits.
inline constexpr int32_t kMaxRecordGroups = 200;
inline constexpr int32_t kMaxRecordEntries = 40;

// Record statuses.
inline constexpr int32_t kStoreOk = 0;
inline constexpr int32_t kStoreMissingGroup = 2;    // ReadRecord: group out of range or absent
inline constexpr int32_t kStoreMissingEntry = 3;    // ReadRecord: entry out of range, beyond the group or empty
inline constexpr int32_t kStoreBadGroup = 3;        // WriteRecord: group out of range
inline constexpr int32_t kStoreBadEntry = 4;        // WriteRecord: entry out of range
inline constexpr int32_t kStoreIncomplete = 5;      // WriteRecord: the stream overflowed; nothing stored
inline constexpr int32_t kCommitMissingGroup = 1;   // CommitRecord: group out of range or absent
inline constexpr int32_t kCommitMissingEntry = 2;   // CommitRecord: entry out of range, beyond the group or empty

class tDataStorageClient {
public:
    tDataStorageClient() = default;
    tDataStorageClient(const tDataStorageClient&) = delete;
    tDataStorageClient& operator=(const tDataStorageClient&) = delete;

    // Copies the stored record into the stream, which then holds exactly the
    // record (capacity = its length, read position 0). On a non-zero status
    // the stream is left empty: kStoreMissingGroup or kStoreMissingEntry.
    int32_t ReadRecord(int32_t group, int32_t entry, tMemoryStream& stream);

    // Stores the bytes written to the stream (0 up to its write position) as
    // the record. Content equal to the stored record changes nothing.
    // kStoreBadGroup, kStoreBadEntry, or kStoreIncomplete when the stream
    // overflowed while it was written (a truncated record is never stored).
    int32_t WriteRecord(int32_t group, int32_t entry, const tMemoryStream& stream);

    // Marks the record as written to the data file (nothing to do when it
    // was already). kCommitMissingGroup, kCommitMissingEntry.
    int32_t CommitRecord(int32_t group, int32_t entry);

    // Deletes a record group with all its entries; 0, or kStoreMissingGroup.
    int32_t DeleteRecordGroup(int32_t group);

    // Deletes every record group except 85 and 86.
    int32_t DeleteAllRecordGroups();
};
