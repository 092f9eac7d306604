// Fuzz target: the GPX/LOC import (the streaming XML reader and the import's
// callbacks) on arbitrary file content, into a store on a scratch data file.
// Each input starts from an empty store.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "userdata/data_store.h"
#include "userdata/gpx_import.h"

namespace {

tDataStore& FuzzStore()
{
    static tDataStore* store = [] {
        const char* tmp = std::getenv("TMPDIR");
        static const std::string path = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                                        "/unitsim-fuzz-gpx-" + std::to_string(::getpid()) + ".dat";
        auto* s = new tDataStore();
        s->StartStore(path.c_str());
        // Durability is not under test: no disk sync per write.
        s->Objects().SetSyncWrites(false);
        (void)DataStoreInstall(s);
        std::atexit([] { std::remove(path.c_str()); });
        return s;
    }();
    return *store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tDataStore& store = FuzzStore();
    if (size > (1u << 20)) return 0;
    (void)GpxImportMemory(data, static_cast<int32_t>(size), kMailboxNone);
    store.DeleteAllRoutes();
    store.DeleteAllTracks();
    store.DeleteAllWaypoints();
    // Compaction runs in a task of its own in the unit; here it runs now and
    // then so that the data file never fills up.
    static uint32_t runs = 0;
    if (++runs % 64 == 0) store.CompactNow();
    return 0;
}
