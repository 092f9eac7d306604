// Fuzzes the start-up load of the data file: the object store's scan and the
// store model's readers of every object type, over a file as it may be found
// (cut short, damaged, foreign). The first input byte chooses the file: bit 0
// clear, a short file of the other bytes; set, a 2 MB erased file with the
// other bytes at an offset taken from bits 1 to 6. Bit 7 makes the keeper of
// a damaged file refuse.
//
// Checked: the keeper is asked exactly when the store reports damage, and
// before anything of the file changed; a refused keeper leaves the file byte
// for byte as it was; otherwise a second start on what the first left finds
// nothing unreadable. The file lives in memory and the keeper keeps nothing,
// so no run writes a file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/debug_log.h"
#include "userdata/data_store.h"

namespace {

// A data file in memory.
class tMemoryFile final : public tHostFile {
public:
    std::vector<uint8_t> bytes;

    bool Open(const char* /*path*/, bool /*create*/) override { return true; }
    void Close() override {}
    [[nodiscard]] bool IsOpen() const override { return true; }
    [[nodiscard]] int64_t Size() const override { return static_cast<int64_t>(bytes.size()); }
    bool ReadAt(int64_t offset, void* buffer, int32_t n) override
    {
        if (offset < 0 || n < 0 || offset + n > Size()) return false;
        std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(n));
        return true;
    }
    bool WriteAt(int64_t offset, const void* buffer, int32_t n) override
    {
        if (offset < 0 || n < 0 || offset + n > 2 * kDataFileSize) return false;
        if (offset + n > Size()) bytes.resize(static_cast<size_t>(offset + n), 0);
        std::memcpy(bytes.data() + offset, buffer, static_cast<size_t>(n));
        return true;
    }
    bool Sync() override { return true; }
    bool Truncate(int64_t size) override
    {
        if (size < 0 || size > 2 * kDataFileSize) return false;
        bytes.resize(static_cast<size_t>(size), 0);
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Not a regular file: the log lines stay in the ring.
    LogSetFilePath("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kDataFileSize) return 0;
    const uint8_t mode = data[0];
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    tMemoryFile file;
    if ((mode & 1) == 0) {
        file.bytes.assign(body, body + length);
    } else {
        file.bytes.assign(kDataFileSize, 0xFF);
        const size_t room = kDataFileSize - length;
        const size_t at = room == 0 ? 0 : (static_cast<size_t>(mode >> 1 & 0x3F) * 33331) % room;
        std::memcpy(file.bytes.data() + at, body, length);
    }
    const std::vector<uint8_t> found = file.bytes;
    const bool refuse = (mode & 0x80) != 0;

    int asked = 0;
    tDataStore store;
    store.Objects().SetSyncWrites(false);
    store.StartStoreOn(file, [&](tHostFile&, const tDataFileDamage& damage) {
        ++asked;
        if (!damage.Any() || file.bytes != found) std::abort();
        return !refuse;
    });
    const bool damaged = store.Objects().Damage().Any();
    if (asked != (damaged ? 1 : 0)) std::abort();
    if (damaged && refuse) {
        if (file.bytes != found || store.Objects().IsWritable()) std::abort();
        return 0;
    }

    tDataStore again;
    again.Objects().SetSyncWrites(false);
    again.StartStoreOn(file, [](tHostFile&, const tDataFileDamage&) -> bool { std::abort(); });
    return 0;
}
