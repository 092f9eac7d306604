#include "userdata/data_storage_client.h"

#include <cstring>
#include <map>
#include <vector>

#include "foundation/streams.h"
#include "kernel/kernel_lock.h"

namespace {

struct tRecordEntry {
    std::vector<uint8_t> bytes;
    bool saved = false;
};

// group -> entries (index = entry; an empty slot has no bytes). Guarded by
// the kernel lock: the operations are short and never wait.
std::map<int32_t, std::vector<tRecordEntry>>& Groups()
{
    static std::map<int32_t, std::vector<tRecordEntry>> groups;
    return groups;
}

bool GroupInRange(int32_t group)
{
    return group >= 0 && group < kMaxRecordGroups;
}

bool EntryInRange(int32_t entry)
{
    return entry >= 0 && entry < kMaxRecordEntries;
}

// The stored entry, or null when the group or entry is absent or empty.
tRecordEntry* FindEntry(int32_t group, int32_t entry)
{
    auto it = Groups().find(group);
    if (it == Groups().end() || entry < 0 || entry >= static_cast<int32_t>(it->second.size())) return nullptr;
    tRecordEntry& e = it->second[static_cast<size_t>(entry)];
    return e.bytes.empty() ? nullptr : &e;
}

}  // namespace

int32_t tDataStorageClient::ReadRecord(int32_t group, int32_t entry, tMemoryStream& stream)
{
    // Capacity 0 first, so that the next size makes a fresh block with both
    // positions at 0.
    (void)stream.SetSize(0);
    tKernelLockGuard lock;
    if (!GroupInRange(group) || Groups().find(group) == Groups().end()) return kStoreMissingGroup;
    const tRecordEntry* e = EntryInRange(entry) ? FindEntry(group, entry) : nullptr;
    if (e == nullptr) return kStoreMissingEntry;
    const int32_t n = static_cast<int32_t>(e->bytes.size());
    if (!stream.SetSize(static_cast<int16_t>(n))) return kStoreMissingEntry;
    std::memcpy(stream.Data(), e->bytes.data(), static_cast<size_t>(n));
    return kStoreOk;
}

int32_t tDataStorageClient::WriteRecord(int32_t group, int32_t entry, const tMemoryStream& stream)
{
    if (!GroupInRange(group)) return kStoreBadGroup;
    if (!EntryInRange(entry)) return kStoreBadEntry;
    if (stream.Overflowed()) return kStoreIncomplete;
    const uint8_t* data = stream.Data();
    const std::vector<uint8_t> bytes(data, data + (data ? stream.WritePosition() : 0));

    tKernelLockGuard lock;
    std::vector<tRecordEntry>& entries = Groups()[group];
    if (static_cast<int32_t>(entries.size()) <= entry) entries.resize(static_cast<size_t>(entry) + 1);
    tRecordEntry& e = entries[static_cast<size_t>(entry)];
    if (e.bytes != bytes) {
        e.bytes = bytes;
        e.saved = false;
    }
    return kStoreOk;
}

int32_t tDataStorageClient::CommitRecord(int32_t group, int32_t entry)
{
    tKernelLockGuard lock;
    if (!GroupInRange(group) || Groups().find(group) == Groups().end()) return kCommitMissingGroup;
    tRecordEntry* e = EntryInRange(entry) ? FindEntry(group, entry) : nullptr;
    if (e == nullptr) return kCommitMissingEntry;
    e->saved = true;
    return kStoreOk;
}

int32_t tDataStorageClient::DeleteRecordGroup(int32_t group)
{
    tKernelLockGuard lock;
    return Groups().erase(group) != 0 ? kStoreOk : kStoreMissingGroup;
}

int32_t tDataStorageClient::DeleteAllRecordGroups()
{
    tKernelLockGuard lock;
    for (auto it = Groups().begin(); it != Groups().end();) {
        it = (it->first == 85 || it->first == 86) ? std::next(it) : Groups().erase(it);
    }
    return kStoreOk;
}
