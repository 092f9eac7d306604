// Small settings records of the user-data store as the subsystems keep them:
// fixed byte records and one-byte flags, each read with a default that is
// written back when the record is missing or too short, so a setting always
// exists once it has been read.
#pragma once

#include <cstdint>

#include "foundation/streams.h"
#include "userdata/data_storage_client.h"

// Reads n bytes of (group, entry); a missing or short record becomes the n
// bytes of fallback, which are also stored.
void LoadRecordBytes(int32_t group, int32_t entry, uint8_t* bytes, int32_t n, const uint8_t* fallback);
// Stores n bytes as (group, entry) (not committed; the status is not looked
// at).
void StoreRecordBytes(int32_t group, int32_t entry, const uint8_t* bytes, int32_t n);

// A one-byte flag record (entry 0); a missing or short record is stored with
// fallback first.
[[nodiscard]] bool LoadBoolRecord(int32_t group, bool fallback);
void StoreBoolRecord(int32_t group, bool value);

// Commits (group, entry) to the data file; its status is not looked at.
void CommitSettingsRecord(int32_t group, int32_t entry);

// Reads (group, entry) through read(tMemoryStream&); when the record is
// missing, cannot be read or runs out, write(tMemoryStream&) produces the
// defaults (and resets what read filled), which are stored.
template <class Read, class Write>
void LoadStreamedRecord(int32_t group, int32_t entry, Read read, Write write)
{
    tDataStorageClient store;
    tMemoryStream in;
    if (store.ReadRecord(group, entry, in) == kStoreOk) {
        read(in);
        if (!in.Failed() && !in.EndOfData()) return;
    }
    tMemoryStream out;
    write(out);
    (void)store.WriteRecord(group, entry, out);
}

// Stores what write(tMemoryStream&) produces as (group, entry).
template <class Write>
void StoreStreamedRecord(int32_t group, int32_t entry, Write write)
{
    tMemoryStream out;
    write(out);
    (void)tDataStorageClient().WriteRecord(group, entry, out);
}
