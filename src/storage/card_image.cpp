#include "storage/card_image.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/host_clock.h"
#include "platform/host_dir.h"
#include "storage/drive_self_tests.h"
#include "storage/fat_format.h"
#include "storage/fat_internal.h"
#include "storage/storage_device.h"
#include "storage/storage_paths.h"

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

// The labels of the two volumes (eleven characters, blank padded): the map
// volume carries the name the map pages give maps on a card, the unit's own
// volume the label the unit's formatter gives; so the two are told apart
// wherever drives are named.
constexpr char kMapVolumeLabel[] = "VENDRASK   ";
constexpr char kDataVolumeLabel[] = "ZUDERI     ";

// When the card is made, as a FAT date and time (UTC): the stamp of its
// label and of the demo files put on it. A date of 0 would read as "no date"
// on the unit's file pages.
struct tFatStamp {
    uint16_t date = 0;
    uint16_t time = 0;
};

tFatStamp StampNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (now == std::time_t(-1) || gmtime_r(&now, &utc) == nullptr || utc.tm_year < 80 || utc.tm_year > 207)
        return tFatStamp{uint16_t((2000 - 1980) * 512 + 1 * 32 + 1), 0};
    return tFatStamp{uint16_t((utc.tm_year - 80) * 512 + (utc.tm_mon + 1) * 32 + utc.tm_mday),
                     uint16_t(utc.tm_hour * 2048 + utc.tm_min * 32 + utc.tm_sec / 2)};
}

void StoreStamp(uint8_t* entry, tFatStamp stamp)
{
    FatStore16(entry + kDirDate, stamp.date);
    FatStore16(entry + kDirTime, stamp.time);
}

// The label of a new volume: the first entry of its root directory, and the
// same label in its boot sector (and the FAT32 backup boot sector), as the
// unit writes a label it is given.
bool WriteLabel(tHostMedium& medium, const tFatFormatPlan& plan, uint32_t volume, const char* label, tFatStamp stamp)
{
    uint8_t sector[kFatSectorSize] = {};
    std::memcpy(sector, label, 11);
    sector[kDirAttr] = kFatAttrVolume;
    StoreStamp(sector, stamp);
    const uint32_t root = volume + plan.reservedSectors + 2 * plan.sectorsPerFat;
    if (!medium.WriteAt(int64_t(root) * kFatSectorSize, sector, kFatSectorSize)) return false;
    const bool fat32 = plan.fatType == 32;
    for (const uint32_t boot : {volume, volume + 6}) {
        if (boot != volume && !fat32) break;
        if (medium.ReadAt(int64_t(boot) * kFatSectorSize, sector, kFatSectorSize) != int32_t(kFatSectorSize))
            return false;
        std::memcpy(sector + (fat32 ? 71 : 43), label, 11);
        if (!medium.WriteAt(int64_t(boot) * kFatSectorSize, sector, kFatSectorSize)) return false;
    }
    return true;
}

// The files a new card gets in the root of its map volume: the build
// copies them into the "DemoCard" folder beside the program. Host name and
// 8.3 directory name: the regional map and the two demo chart sets.
struct tDemoFile {
    const char* name;
    const char* shortName;
};
constexpr tDemoFile kDemoFiles[] = {
    {"DEMO.MV7", "DEMO    MV7"},
    {"DEMOSET.NV2", "DEMOSET NV2"},
    {"DEMOSET.NAV", "DEMOSET NAV"},
};

// Largest demo file taken; anything longer is left off the card.
constexpr int64_t kDemoFileLimit = 64 << 20;

bool ReadDemoFile(const char* name, std::vector<uint8_t>& data)
{
    char folder[PATH_MAX];
    ProgramFolder(folder, sizeof folder);
    char path[PATH_MAX + 64];
    std::snprintf(path, sizeof path, "%sDemoCard/%s", folder, name);
    tHostMedium file;
    if (!file.Open(path, false, true)) return false;
    const int64_t size = file.Size();
    if (size <= 0 || size > kDemoFileLimit) return false;
    data.resize(size_t(size));
    return file.ReadAt(0, data.data(), int32_t(size)) == int32_t(size);
}

void SetFatEntry(uint8_t* fat, int32_t fatType, uint32_t cluster, uint32_t value)
{
    if (fatType == 32) {
        FatStore32(fat + 4 * cluster, (FatLoad32(fat + 4 * cluster) & 0xF0000000u) | (value & 0x0FFFFFFFu));
    } else if (fatType == 16) {
        FatStore16(fat + 2 * cluster, value);
    } else {
        uint8_t* p = fat + cluster + cluster / 2;
        if (cluster & 1) {
            p[0] = uint8_t((p[0] & 0x0F) | ((value << 4) & 0xF0));
            p[1] = uint8_t(value >> 4);
        } else {
            p[0] = uint8_t(value);
            p[1] = uint8_t((p[1] & 0xF0) | ((value >> 8) & 0x0F));
        }
    }
}

// Where the next file goes on a volume just formatted: its first cluster
// and its entry in the root folder's first sector (entry 0 is the label).
struct tNewVolumeFill {
    uint32_t nextCluster = 0;
    uint32_t nextEntry = 1;
    tFatStamp stamp;
};

// Puts a file into the root folder of a volume just formatted, after the
// files put there before: its clusters follow one another from the first
// free one (after the root folder's own on FAT32). A file that does not fit
// is left out; false only when the host refused a read or write.
bool AddFileToNewVolume(tHostMedium& medium, const tFatFormatPlan& plan, uint32_t volume, const char* shortName,
                        const std::vector<uint8_t>& data, tNewVolumeFill& fill)
{
    const uint32_t clusterBytes = plan.sectorsPerCluster * kFatSectorSize;
    const auto count = uint32_t((data.size() + clusterBytes - 1) / clusterBytes);
    if (fill.nextCluster == 0) fill.nextCluster = plan.fatType == 32 ? 3 : 2;
    const uint32_t first = fill.nextCluster;
    if (count == 0 || clusterBytes == 0 || first + count > plan.clusters + 2) return true;
    if (fill.nextEntry >= kFatSectorSize / 32) return true;
    const uint32_t last = first + count - 1;
    const uint32_t fatStart = volume + plan.reservedSectors;
    const uint32_t root = fatStart + 2 * plan.sectorsPerFat;
    const uint32_t rootSectors = plan.rootEntries * 32 / kFatSectorSize;
    const uint32_t dataStart = root + rootSectors;

    // The clusters' bytes, then the chain in both tables, then the entry.
    std::vector<uint8_t> padded(data);
    padded.resize(size_t(count) * clusterBytes, 0);
    if (!medium.WriteAt(int64_t(dataStart + (first - 2) * plan.sectorsPerCluster) * kFatSectorSize, padded.data(),
                        int32_t(padded.size())))
        return false;
    const uint32_t fatBytes = plan.fatType == 32 ? 4 * last + 4 : plan.fatType == 16 ? 2 * last + 2 : last * 3 / 2 + 2;
    const uint32_t fatSectors = (fatBytes + kFatSectorSize - 1) / kFatSectorSize;
    if (fatSectors > plan.sectorsPerFat) return true;
    std::vector<uint8_t> fat(size_t(fatSectors) * kFatSectorSize);
    const int32_t fatSize = int32_t(fat.size());
    if (medium.ReadAt(int64_t(fatStart) * kFatSectorSize, fat.data(), fatSize) != fatSize) return false;
    const uint32_t end = plan.fatType == 32 ? 0x0FFFFFFFu : plan.fatType == 16 ? 0xFFFFu : 0xFFFu;
    for (uint32_t c = first; c <= last; ++c) SetFatEntry(fat.data(), plan.fatType, c, c == last ? end : c + 1);
    for (uint32_t copy = 0; copy < 2; ++copy)
        if (!medium.WriteAt(int64_t(fatStart + copy * plan.sectorsPerFat) * kFatSectorSize, fat.data(), fatSize))
            return false;

    uint8_t sector[kFatSectorSize];
    // A new FAT32 volume leaves its free count unknown: nothing to update.
    if (medium.ReadAt(int64_t(root) * kFatSectorSize, sector, kFatSectorSize) != int32_t(kFatSectorSize)) return false;
    uint8_t* entry = sector + 32 * fill.nextEntry;
    std::memset(entry, 0, 32);
    std::memcpy(entry + kDirName, shortName, 11);
    entry[kDirAttr] = kFatAttrArchive;
    StoreStamp(entry, fill.stamp);
    FatStore16(entry + kDirClusterHigh, first >> 16);
    FatStore16(entry + kDirClusterLow, first & 0xFFFF);
    FatStore32(entry + kDirSize, uint32_t(data.size()));
    fill.nextCluster = last + 1;
    ++fill.nextEntry;
    return medium.WriteAt(int64_t(root) * kFatSectorSize, sector, kFatSectorSize);
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(value >> (8 * k)));
}

// The demo files onto the map volume, those the build shipped, after the
// list of them with their CRCs that the factory's hard drive test checks
// ("HDVInfo0.hdv", first in the root folder). A demo file that does not fit
// is left off and then fails that test by name.
bool AddDemoMap(tHostMedium& medium, const tFatFormatPlan& plan, uint32_t volume, tFatStamp stamp)
{
    tNewVolumeFill fill;
    fill.stamp = stamp;
    std::vector<uint8_t> installed;
    AppendU32(installed, kHdvProductClass);
    std::vector<std::vector<uint8_t>> contents;
    for (const tDemoFile& file : kDemoFiles) {
        contents.emplace_back();
        if (!ReadDemoFile(file.name, contents.back())) continue;
        const std::string path = std::string("A:\\") + file.name;
        AppendU32(installed, uint32_t(path.size()));
        installed.insert(installed.end(), path.begin(), path.end());
        AppendU32(installed, HdvFileCrc(contents.back().data(), int64_t(contents.back().size())));
    }
    if (!AddFileToNewVolume(medium, plan, volume, "HDVINFO0HDV", installed, fill)) return false;
    for (size_t i = 0; i < contents.size(); ++i) {
        if (contents[i].empty()) continue;
        if (!AddFileToNewVolume(medium, plan, volume, kDemoFiles[i].shortName, contents[i], fill)) return false;
    }
    return true;
}

// The demo tide and current stations, a second small library, onto the
// card's second volume (freshly formatted like the first), when the build
// shipped them.
constexpr const char* kDemoStationsFile = "STATIONS.MV7";
constexpr const char* kDemoStationsShortName = "STATIONSMV7";

bool AddDemoStations(tHostMedium& medium, const tFatFormatPlan& plan, uint32_t volume, tFatStamp stamp)
{
    std::vector<uint8_t> data;
    if (!ReadDemoFile(kDemoStationsFile, data)) return true;
    tNewVolumeFill fill;
    fill.stamp = stamp;
    return AddFileToNewVolume(medium, plan, volume, kDemoStationsShortName, data, fill);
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

    const tFatStamp stamp = StampNow();
    const bool ok = sink.WriteSectors(0, table, 1) && FatWritePlan(sink, plan0, false, first0, first0) == 1 &&
                    WriteLabel(medium, plan0, first0, kMapVolumeLabel, stamp) &&
                    FatWritePlan(sink, plan1, false, first1, first1) == 1 &&
                    WriteLabel(medium, plan1, first1, kDataVolumeLabel, stamp) &&
                    AddDemoMap(medium, plan0, first0, stamp) && AddDemoStations(medium, plan1, first1, stamp) &&
                    medium.Sync();
    medium.Close();
    if (!ok) ::unlink(path);
    return ok;
}
