/*
 * Turns flat byte arrays and flags into stream records and back; the flag functions are one-byte
 * calls of the byte functions.
 */
#include "userdata/settings_records.h"

#include <cstring>

void LoadRecordBytes(int32_t group, int32_t entry, uint8_t* bytes, int32_t n, const uint8_t* fallback)
{
    tDataStorageClient store;
    tMemoryStream in;
    // A record longer than n passes too, its extra bytes left unread.
    if (store.ReadRecord(group, entry, in) == kStoreOk && in.ReadBytes(bytes, n)) return;
    // The two buffers must not overlap, so LoadBoolRecord keeps initial apart from value.
    std::memcpy(bytes, fallback, static_cast<size_t>(n));
    StoreRecordBytes(group, entry, bytes, n);
}

void StoreRecordBytes(int32_t group, int32_t entry, const uint8_t* bytes, int32_t n)
{
    StoreStreamedRecord(group, entry, [&](tMemoryStream& out) {
        for (int32_t i = 0; i < n; ++i) out.WriteU8(bytes[i]);
    });
}

bool LoadBoolRecord(int32_t group, bool fallback)
{
    const uint8_t initial = fallback ? 1 : 0;
    uint8_t value = initial;
    LoadRecordBytes(group, 0, &value, 1, &initial);
    // Any nonzero byte counts as true, so a stored 2 does too.
    return value != 0;
}

void StoreBoolRecord(int32_t group, bool value)
{
    const uint8_t byte = value ? 1 : 0;
    StoreRecordBytes(group, 0, &byte, 1);
}

void CommitSettingsRecord(int32_t group, int32_t entry)
{
    (void)tDataStorageClient().CommitRecord(group, entry);
}
