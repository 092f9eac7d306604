// Fuzzes the user-data archive reader and the packed-buffer reader with the
// same bytes: each must answer 0, 2 or 3, never read outside its input, and
// store nothing when it answers 2. The store lives on a data file in a
// scratch folder and is started afresh when it fills up.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "kernel/debug_log.h"
#include "storage/file_stream.h"
#include "userdata/data_store.h"
#include "userdata/transfer.h"

namespace {

std::string gFolder;
std::unique_ptr<tDataStore> gStore;
int gRuns = 0;

void FreshStore()
{
    (void)DataStoreInstall(nullptr);
    gStore.reset();
    const std::string path = gFolder + "/fuzz.dat";
    std::remove(path.c_str());
    gStore = std::make_unique<tDataStore>();
    gStore->StartStore(path.c_str());
    (void)DataStoreInstall(gStore.get());
}

// A cheap fingerprint of what the store holds.
int64_t Holdings()
{
    int16_t w = 0, r = 0, i = 0, t = 0;
    gStore->GetWaypointCount(w);
    gStore->GetRouteCount(r);
    gStore->GetIconCount(i);
    gStore->GetTrackCount(t);
    return int64_t(w) << 48 | int64_t(r) << 32 | int64_t(i) << 16 | t;
}

void Check(int32_t result, int64_t before)
{
    if (result < 0 || result > kTransferRefused) std::abort();
    if (result == kTransferMalformed && Holdings() != before) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/unitsim-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    gFolder = pattern;
    LogSetFilePath((gFolder + "/fuzz.log").c_str());
    FreshStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    if (++gRuns % 2000 == 0) FreshStore();
    const int32_t n = static_cast<int32_t>(size);
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(n > 0 ? n : 1);
    if (n > 0) std::memcpy(bytes.Get(), data, size);

    int64_t before = Holdings();
    tFileStream stream;
    stream.OpenMemory(bytes, n);
    Check(ReadUserDataArchive(kTransferAll, stream, kMailboxNone), before);

    // The packed reader gets exactly the input's bytes.
    tSharedRef<uint8_t> exact = tSharedRef<uint8_t>::NewArray(n > 0 ? n : 1);
    if (n > 0) std::memcpy(exact.Get(), data, size);
    tTransferBuffer buffer;
    buffer.bytes = exact;
    buffer.length = n;
    before = Holdings();
    Check(UnpackUserData(buffer, kTransferAll, kMailboxNone), before);
    return 0;
}
