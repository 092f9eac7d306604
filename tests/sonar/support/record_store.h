// Raw records of the user-data store for the sonar record tests: what an
// entry holds, and an entry replaced by given bytes (its group emptied
// first; no bytes leaves the group empty). Both run inside a task.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/streams.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

inline std::vector<uint8_t> Stored(int32_t group, int32_t entry)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(InTask([&] {
        tMemoryStream s;
        if (tDataStorageClient().ReadRecord(group, entry, s) == kStoreOk) bytes.assign(s.Data(), s.Data() + s.Capacity());
    }));
    return bytes;
}

inline void Put(int32_t group, int32_t entry, const std::vector<uint8_t>& bytes)
{
    EXPECT_TRUE(InTask([&] {
        tDataStorageClient store;
        (void)store.DeleteRecordGroup(group);
        if (bytes.empty()) return;
        tMemoryStream s;
        for (uint8_t b : bytes) s.WriteU8(b);
        EXPECT_EQ(store.WriteRecord(group, entry, s), kStoreOk);
    }));
}
