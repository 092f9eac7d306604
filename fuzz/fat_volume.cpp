// Fuzzes the FAT file system's reading of a medium: the input is the first
// sectors of a memory card (zeros follow up to 256 sectors). The card is
// mounted and listed, every listed file's name is taken and its blocks are
// read, then a file is made, written, renamed and deleted and a folder made
// on what may be a damaged volume. Nothing may crash, hang or touch memory
// outside the medium.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "kernel/debug_log.h"
#include "storage/drive_devices.h"
#include "storage/fat.h"
#include "storage/fat_volume_device.h"

namespace {

constexpr uint32_t kSectors = 256;
constexpr int32_t kMaxSectors = 16;

class tFuzzCard final : public tFatVolumeDevice {
public:
    tFuzzCard(const uint8_t* data, size_t size) : tFatVolumeDevice(0, 0), mImage(size_t(kSectors) * 512, 0)
    {
        kind = kDeviceMemoryCard;
        if (size > 0) std::memcpy(mImage.data(), data, size);
    }
    bool IsMediaPresent() override { return true; }
    int32_t GetMediaSerial() override { return 1; }
    void GetSectorCount(uint32_t& count) override
    {
        transferUnit = 512;
        count = kSectors;
        if (!blockBuffer) blockBuffer = tSharedRef<uint8_t>::NewArray(kMaxSectors * 512);
    }
    int32_t GetMaxReadSectors() override { return kMaxSectors; }
    int32_t GetMaxWriteSectors() override { return kMaxSectors; }
    const uint8_t* ReadSectors(uint32_t first, int32_t count, int32_t) override
    {
        if (!Inside(first, count)) std::abort();
        std::memcpy(blockBuffer.Get(), mImage.data() + size_t(first) * 512, size_t(count) * 512);
        return blockBuffer.Get();
    }
    int32_t WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t) override
    {
        if (!Inside(first, count)) std::abort();
        std::memmove(mImage.data() + size_t(first) * 512, data, size_t(count) * 512);
        return count;
    }

private:
    // The file system keeps its transfers inside the medium and the limits.
    static bool Inside(uint32_t first, int32_t count)
    {
        return count > 0 && count <= kMaxSectors && uint64_t(first) + uint64_t(count) <= kSectors;
    }

    std::vector<uint8_t> mImage;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/unitsim-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    LogSetFilePath((std::string(pattern) + "/fuzz.log").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(kSectors) * 512) return 0;
    tSharedRef<tFuzzCard> card = tSharedRef<tFuzzCard>::New(data, size);
    SetDriveDevice(0, card);
    card->Mount();
    for (int16_t i = 0; i < card->fileCount; ++i) {
        if (!card->IsFileValid(i)) continue;
        tString name;
        card->GetFileName(name, i);
        card->GetFileTime(i);
        if (!card->OpenFile(i)) continue;
        const int32_t length = card->GetFileLength(i);
        for (int32_t at = 0; at < length && at < 64 * 512; at += 512)
            if (card->ReadBlock(i, at) == nullptr) break;
        card->CloseFile(i);
    }
    const int handle = pc_open("A:\\|1|Mfs|0| new.txt", kFatOpenCreate | kFatOpenReadWrite, 0);
    if (handle >= 0) {
        pc_write(handle, data, int32_t(size < 3000 ? size : 3000));
        pc_close(handle);
    }
    pc_rename("A:\\|1|Mfs|0| new.txt", "A:\\renamed.TXT");
    pc_mkdir("A:\\Sonar");
    pc_delete("A:\\renamed.TXT");
    SetDriveDevice(0, nullptr);
    return 0;
}
