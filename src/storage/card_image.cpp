#include "storage/card_image.h"

#include <cstring>
#include <unistd.h>

#include "platform/host_clock.h"
#include "platform/host_dir.h"
#include "storage/fat_format.h"
#include "storage/fat_internal.h"
#include "storage/storage_device.h"

namespace {

class tMediumSink final : public tFatSectorSink {
public:
    explicit tMediumSink(tHostMedium& medium) : mMedium(medium) {}
    bool WriteSectors(uint32_t first, const uint8_t* data, uint32_t count) override
    {
        return mMedium.WriteAt(int64_t(first) * kFatSectorSize, data, int32_t(count * kFatSectorSize));
    }

private:
    tHostMedium& mMedium;
};

uint8_t PartitionType(const tFatFormatPlan& plan, uint32_t count)
{
    if (plan.fatType == 32) return 0x0C;
    if (plan.fatType == 12) return 0x01;
    return count > 65535 ? 0x06 : 0x04;
}

void StoreEntry(uint8_t* entry, uint8_t type, uint32_t first, uint32_t count)
{
    // Addressed by sector number only: the cylinder fields say "beyond".
    const uint8_t beyond[3] = {0xFE, 0xFF, 0xFF};
    entry[0] = 0x00;
    std::memcpy(entry + 1, beyond, 3);
    entry[4] = type;
    std::memcpy(entry + 5, beyond, 3);
    FatStore32(entry + 8, first);
    FatStore32(entry + 12, count);
}

// The volume-label entry that goes with the label in a new volume's boot
// sector, as the first entry of its root directory.
bool WriteLabelEntry(tFatSectorSink& sink, const tFatFormatPlan& plan, uint32_t volume)
{
    uint8_t sector[kFatSectorSize] = {};
    std::memcpy(sector, "ZUDERI     ", 11);
    sector[kDirAttr] = kFatAttrVolume;
    FatStore16(sector + kDirDate, (2000 - 1980) * 512 + 1 * 32 + 1);
    const uint32_t root = volume + plan.reservedSectors + 2 * plan.sectorsPerFat;
    return sink.WriteSectors(root, sector, 1);
}

}  // namespace

bool CreateCardImage(const char* path, uint32_t sectors)
{
    if (path == nullptr || sectors < kCardImageMinimumSectors) return false;
    // Two partitions on 1 MB boundaries: the first from 1 MB to the middle,
    // the second from there to the end.
    const uint32_t first0 = 2048;
    const uint32_t first1 = (sectors / 2) & ~uint32_t(2047);
    const uint32_t count0 = first1 - first0;
    const uint32_t count1 = sectors - first1;
    tFatFormatPlan plan0, plan1;
    if (!FatPlanFormat(kDeviceRawDrive, count0, true, plan0) || !FatPlanFormat(kDeviceRawDrive, count1, true, plan1))
        return false;

    tHostMedium medium;
    if (!medium.Create(path, int64_t(sectors) * kFatSectorSize)) return false;
    tMediumSink sink(medium);

    uint8_t table[kFatSectorSize] = {};
    const uint32_t signature = uint32_t(HostMonotonicNs()) ^ uint32_t(::getpid()) * 2654435761u;
    FatStore32(table + 440, signature);
    StoreEntry(table + 446, PartitionType(plan0, count0), first0, count0);
    StoreEntry(table + 462, PartitionType(plan1, count1), first1, count1);
    FatStore16(table + 510, 0xAA55);

    const bool ok = sink.WriteSectors(0, table, 1) && FatWritePlan(sink, plan0, false, first0, first0) == 1 &&
                    WriteLabelEntry(sink, plan0, first0) && FatWritePlan(sink, plan1, false, first1, first1) == 1 &&
                    WriteLabelEntry(sink, plan1, first1) && medium.Sync();
    medium.Close();
    if (!ok) ::unlink(path);
    return ok;
}
