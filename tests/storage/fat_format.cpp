// The FAT volume formatter: planned geometry for the worked sizes, FAT types
// that agree with the real cluster count across the type boundaries, and
// volumes written onto real devices that fsck.fat, mtools and sfdisk accept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "storage/drive_devices.h"
#include "storage/fat.h"
#include "storage/fat_format.h"
#include "storage/fat_internal.h"
#include "storage/raw_drive_device.h"
#include "storage/storage_paths.h"
#include "storage/support/device_test_support.h"
#include "support/oracle.h"

namespace {

// Derives the type from the cluster count alone, by the FAT rule, so it can check the planner
// independently: 4084 clusters give 12, 4085 and 65524 give 16, and 65525 gives 32.
int32_t TypeOfCount(uint32_t clusters) { return clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32; }

void MakeSparseFile(const std::string& path, uint64_t bytes)
{
    // The old file goes first, so no earlier bytes survive. resize_file needs an existing file,
    // hence the stream that is opened and closed at once. The added range reads as zeros, which
    // stands for a blank medium.
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, bytes);
}

std::vector<uint8_t> ReadSectorOf(const std::string& path, uint64_t sector)
{
    // The buffer starts as zeros, so a sector past the end of the file comes back as zeros instead
    // of raising an error.
    std::vector<uint8_t> bytes(512);
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(sector * 512));
    in.read(reinterpret_cast<char*>(bytes.data()), 512);
    return bytes;
}

TEST(FatFormatPlan, WorkedSizes)
{
    // The space is the medium less one cylinder and one track: 40960 - 4096 - 256 = 36608 for the
    // drive image and 32832 - 64 - 32 = 32736 for the card. On the card, one reserved sector, two
    // FATs of 12 and a 32-sector root leave 32679 sectors, which is 4084 clusters of 8 and so just
    // FAT12.
    struct tCase {
        int32_t kind;
        uint32_t blocks;
        bool partitioned;
        uint32_t cylinders, total, space, sectorsPerCluster;
        int32_t type;
        uint32_t fatSectors;
    } const cases[] = {
        {7, 40960, false, 10, 40960, 36608, 8, 16, 18},
        {3, 32832, true, 513, 32832, 32736, 8, 12, 12},
        {7, 16777216, false, 4096, 16777216, 16772864, 64, 32, 2048},
    };
    for (const tCase& c : cases) {
        tFatFormatPlan plan;
        // The third argument permits FAT32; a partitioned medium is planned without it.
        ASSERT_TRUE(FatPlanFormat(c.kind, c.blocks, !c.partitioned, plan)) << c.blocks;
        EXPECT_EQ(plan.cylinders, c.cylinders);
        EXPECT_EQ(plan.totalSectors, c.total);
        EXPECT_EQ(plan.spaceSectors, c.space);
        EXPECT_EQ(plan.volumeSectors, c.space);
        EXPECT_EQ(plan.sectorsPerCluster, c.sectorsPerCluster);
        EXPECT_EQ(plan.fatType, c.type) << c.blocks;
        EXPECT_EQ(plan.sectorsPerFat, c.fatSectors) << c.blocks;
        EXPECT_EQ(plan.reservedSectors, c.type == 32 ? 32u : 1u);
    }
}

// Around both type boundaries every planned volume's type is the one its
// cluster count gives, its FAT describes every cluster and it fits its room.
TEST(FatFormatPlan, TypeAgreesWithClusterCountAcrossBoundaries)
{
    // In the last range, 66000 cylinders of 64 blocks make 4224000 sectors, close to 66000
    // clusters of 64 sectors. FAT16 ends at 65524, so with FAT32 ruled out the plan has to reach a
    // lower count some other way.
    struct tRange {
        int32_t kind;
        bool allowFat32;
        uint32_t firstCylinder, lastCylinder, blocksPerCylinder;
    } const ranges[] = {
        {3, false, 500, 530, 64},    // FAT12/16 on cards (the 4085 band at 514-516)
        {7, true, 8, 12, 4096},      // FAT12/16 on drive images
        {7, true, 1018, 1040, 4096}, // FAT16/32 above 2 GB
        {3, false, 65000, 66000, 64},
    };
    // Counts sizes whose volume was made smaller than its space, not failed comparisons. The check
    // after the loops needs at least one, or the ranges would no longer reach the case they were
    // chosen for.
    int mismatchesSeen = 0;
    for (const tRange& r : ranges) {
        for (uint32_t c = r.firstCylinder; c <= r.lastCylinder; ++c) {
            tFatFormatPlan plan;
            ASSERT_TRUE(FatPlanFormat(r.kind, c * r.blocksPerCylinder, r.allowFat32, plan)) << c;
            EXPECT_EQ(plan.fatType, TypeOfCount(plan.clusters)) << "kind " << r.kind << " cylinders " << c;
            const uint64_t bits = plan.fatType == 12 ? 12 : plan.fatType == 16 ? 16 : 32;
            // Entries 0 and 1 describe no cluster, so the FAT needs two entries more than there
            // are clusters. Twelve sectors of FAT12 hold 12 * 4096 / 12 = 4096 entries, enough for
            // 4084 + 2.
            EXPECT_GE(uint64_t(plan.sectorsPerFat) * 512 * 8 / bits, uint64_t(plan.clusters) + 2) << c;
            const uint32_t root = plan.fatType == 32 ? 0 : 32;
            // The 64-bit terms keep the sum from wrapping. For the worked card it is 1 + 24 + 32 +
            // 4084 * 8 = 32729, which fits in 32736.
            const uint64_t used = plan.reservedSectors + 2ull * plan.sectorsPerFat + root +
                                  uint64_t(plan.clusters) * plan.sectorsPerCluster;
            EXPECT_LE(used, plan.volumeSectors) << c;
            EXPECT_LE(plan.volumeSectors, plan.spaceSectors) << c;
            if (!r.allowFat32) {
                EXPECT_NE(plan.fatType, 32);
            }
            if (plan.volumeSectors < plan.spaceSectors) ++mismatchesSeen;
        }
    }
    // The 4085 band exists: some sizes needed the smaller volume.
    EXPECT_GT(mismatchesSeen, 0);
}

TEST(FatFormatPlan, RefusesMediaWithoutGeometryOrRoom)
{
    // The 128-block card loses a cylinder of 64 and a track of 32, and the 32 sectors left cannot
    // hold a reserved sector plus a 32-sector root. A single 4096-block cylinder is used up before
    // the track is taken off.
    tFatFormatPlan plan;
    EXPECT_FALSE(FatPlanFormat(kDeviceMapDirectory, 100000, true, plan));  // no geometry
    EXPECT_FALSE(FatPlanFormat(kDeviceMemoryCard, 63, false, plan));      // no whole cylinder
    EXPECT_FALSE(FatPlanFormat(kDeviceMemoryCard, 128, false, plan));     // two cylinders, no room
    EXPECT_FALSE(FatPlanFormat(kDeviceRawDrive, 4096, true, plan));       // one cylinder
}

// Runs the formatter through the device classes. The card path, the map source and the drive table
// are reached through free functions and outlive the fixture, so TearDown puts them back for the
// next test.
class FatFormatDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("fsck.fat") || !ToolAvailable("mdir")) ORACLE_MISSING() << "dosfstools and mtools needed";
        SetCardImagePath(dir.File("card.img").c_str());
        SetCardRawDevice("");
        SetDriveMapSource(3);  // drive 0 lists the root
    }
    void TearDown() override
    {
        EmptyDrive(0);
        SetCardImagePath("");
        SetDriveMapSource(0);
    }

    // A drive image over an all-zero image file, formatted by the device.
    tSharedRef<tDriveImageDevice> FormatImage(uint64_t sectors, const char* label)
    {
        // The image must exist before the device mounts it. An all-zero medium has no boot
        // signature, so Mount leaves the volume unusable; Format then brings it to the mounted
        // state without a second Mount call.
        MakeSparseFile(dir.File("card.img"), sectors * 512);
        tSharedRef<tDriveImageDevice> device = tSharedRef<tDriveImageDevice>::New(int16_t(0), int16_t(0));
        SetDriveDevice(0, device);
        device->Mount();
        int32_t state = -1;
        device->GetVolumeState(state);
        EXPECT_EQ(state, kVolumeUnusable);
        EXPECT_EQ(device->Format(tString(label)), 0);
        device->GetVolumeState(state);
        EXPECT_EQ(state, kVolumeMounted);
        return device;
    }

    tTempDir dir;
};

TEST_F(FatFormatDevices, DriveImageOf40960BlocksBecomesFat16)
{
    tSharedRef<tDriveImageDevice> device = FormatImage(40960, "MAPS");
    const std::string image = dir.File("card.img");
    const std::vector<uint8_t> boot = ReadSectorOf(image, 0);
    EXPECT_EQ(FatLoad16(&boot[22]), 18);            // sectors per FAT
    EXPECT_EQ(FatLoad16(&boot[14]), 1);             // reserved
    EXPECT_EQ(FatLoad16(&boot[19]), 36608);         // volume sectors
    EXPECT_EQ(FatLoad32(&boot[28]), 256u);          // hidden: the sectors per track
    EXPECT_EQ(std::string(boot.begin() + 54, boot.begin() + 62), "FAT16   ");
    // The FATs follow the one reserved sector, at 1 and 1 + 18 = 19, and the root follows at 19 +
    // 18 = 37. Entries 0 and 1 are 0xFFF8 and 0xFFFF, which read together as a little-endian word
    // give 0xFFFFFFF8.
    for (uint64_t fat : {1, 19}) {
        const std::vector<uint8_t> first = ReadSectorOf(image, fat);
        EXPECT_EQ(FatLoad32(first.data()), 0xFFFFFFF8u) << fat;
    }
    // The root directory at sector 37 holds the label.
    const std::vector<uint8_t> root = ReadSectorOf(image, 37);
    EXPECT_EQ(std::string(root.begin(), root.begin() + 11), "MAPS       ");
    EXPECT_EQ(root[11] & 0x08, 0x08);

    ASSERT_EQ(WriteWholeFile(*device, "Notes.txt", 4, Pattern(3000, 1)), 0);
    device->Flush();
    std::string report;
    EXPECT_TRUE(FsckClean(dir, ReadFileBytes(image), &report)) << report;
    EXPECT_EQ(MtoolsRead(dir, image, 0, "::/Notes.txt"), Pattern(3000, 1));
}

TEST_F(FatFormatDevices, DriveImageOf8GBBecomesFat32WithFsInfo)
{
    tSharedRef<tDriveImageDevice> device = FormatImage(16777216, "BIG");
    const std::string image = dir.File("card.img");
    const std::vector<uint8_t> boot = ReadSectorOf(image, 0);
    EXPECT_EQ(FatLoad16(&boot[14]), 32);
    EXPECT_EQ(FatLoad32(&boot[36]), 2048u);
    EXPECT_EQ(boot[13], 64);
    EXPECT_EQ(FatLoad32(&boot[32]), 16772864u);
    EXPECT_EQ(ReadSectorOf(image, 6), boot);  // the backup boot sector
    // Sector 7 is the copy of sector 1 that belongs to the backup boot sector at 6. A count and
    // hint of 0xFFFFFFFF mean unknown; they are read before the file below is written, since a
    // write may bring them up to date.
    for (uint64_t info : {1, 7}) {
        const std::vector<uint8_t> s = ReadSectorOf(image, info);
        EXPECT_EQ(FatLoad32(&s[0]), 0x41615252u);
        EXPECT_EQ(FatLoad32(&s[484]), 0x61417272u);
        EXPECT_EQ(FatLoad32(&s[488]), 0xFFFFFFFFu);
        EXPECT_EQ(FatLoad32(&s[492]), 0xFFFFFFFFu);
    }
    const std::vector<uint8_t> fat = ReadSectorOf(image, 32);
    EXPECT_EQ(FatLoad32(&fat[0]), 0x0FFFFFF8u);
    EXPECT_EQ(FatLoad32(&fat[8]), 0x0FFFFFFFu);  // the root directory's one cluster

    // A cluster is 64 * 512 = 32768 bytes, so 70000 bytes take three clusters and the reader has
    // to follow a chain.
    ASSERT_EQ(WriteWholeFile(*device, "Track.gpx", 29, Pattern(70000, 2)), 0);
    device->Flush();
    std::string report;
    EXPECT_EQ(RunTool({"fsck.fat", "-n", image}, &report), 0) << report;
    EXPECT_EQ(MtoolsRead(dir, image, 0, "::/Track.gpx"), Pattern(70000, 2));
    std::string label;
    RunTool({"mlabel", "-s", "-i", image}, &label);
    EXPECT_NE(label.find("BIG"), std::string::npos) << label;
}

TEST_F(FatFormatDevices, CardPartitionedAsFat12ReadsBackWithSfdisk)
{
    if (!ToolAvailable("sfdisk")) ORACLE_MISSING() << "sfdisk needed";
    tSharedRef<tMemoryVolumeDevice> card =
        MountMemoryVolume(std::vector<uint8_t>(32832 * 512), kDeviceMemoryCard, 0);
    int32_t state = -1;
    card->GetVolumeState(state);
    EXPECT_EQ(state, kVolumeUnusable);
    ASSERT_EQ(card->Format(tString("CARD")), 0);
    ASSERT_EQ(WriteWholeFile(*card, "Data.usr", 3, Pattern(1234, 3)), 0);
    card->Flush();

    const std::string image = dir.File("card12.img");
    WriteFileBytes(image, card->image);
    const std::vector<tPartitionLine> parts = SfdiskPartitions(image);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].start, 32u);
    EXPECT_EQ(parts[0].size, 32736u);
    EXPECT_EQ(parts[0].type, 0x01);
    EXPECT_TRUE(parts[0].bootable);

    const std::vector<uint8_t> boot(card->image.begin() + 32 * 512, card->image.begin() + 33 * 512);
    EXPECT_EQ(FatLoad16(&boot[22]), 12);
    EXPECT_EQ(FatLoad32(&boot[28]), 32u);
    EXPECT_EQ(std::string(boot.begin() + 54, boot.begin() + 62), "FAT12   ");
    // fsck.fat expects a volume at the start of its file, so it gets the bytes from sector 32 on,
    // while sfdisk and mtools get the whole card with its partition table.
    const std::vector<uint8_t> volume(card->image.begin() + 32 * 512, card->image.end());
    std::string report;
    EXPECT_TRUE(FsckClean(dir, volume, &report)) << report;
    EXPECT_EQ(MtoolsRead(dir, image, 32 * 512, "::/Data.usr"), Pattern(1234, 3));
}

// Cards whose first estimate lands in the 4085 band: the volume written and
// the volume every reader sees have the same FAT type.
TEST_F(FatFormatDevices, CardsInTheFat12BandPassFsck)
{
    for (uint32_t cylinders : {514u, 515u, 516u}) {
        tSharedRef<tMemoryVolumeDevice> card =
            MountMemoryVolume(std::vector<uint8_t>(size_t(cylinders) * 64 * 512), kDeviceMemoryCard, 0);
        ASSERT_EQ(card->Format(tString("BAND")), 0) << cylinders;
        ASSERT_EQ(WriteWholeFile(*card, "Log.slg", 2, Pattern(20000, cylinders)), 0);
        card->Flush();
        const std::vector<uint8_t> volume(card->image.begin() + 32 * 512, card->image.end());
        std::string report;
        EXPECT_TRUE(FsckClean(dir, volume, &report)) << cylinders << "\n" << report;
        const std::string image = dir.File("band.img");
        WriteFileBytes(image, card->image);
        EXPECT_EQ(MtoolsRead(dir, image, 32 * 512, "::/Log.slg"), Pattern(20000, cylinders)) << cylinders;
        // The next card goes into drive 0 as well, so this one has to leave it first.
        EmptyDrive(0);
    }
}

TEST_F(FatFormatDevices, FailuresAnswerZero)
{
    // No device, a drive number out of range, an unmounted device.
    EXPECT_EQ(pc_format(3, 0), 0);
    EXPECT_EQ(pc_format_partitioned(4), 0);
    EXPECT_EQ(pc_get_error(), kFatBadDrive);
    // Made directly rather than with MountMemoryVolume, so the card is in the drive table but not
    // yet mounted.
    tSharedRef<tMemoryVolumeDevice> card =
        tSharedRef<tMemoryVolumeDevice>::New(std::vector<uint8_t>(32832 * 512), kDeviceMemoryCard, int16_t(0));
    SetDriveDevice(0, card);
    EXPECT_EQ(pc_format_partitioned(0), 0);  // not mounted
    // A device whose writes fail leaves the format failed.
    card->Mount();
    // Cleared after Mount, so the refusal comes from the failing medium and not from the missing
    // mount tested above.
    card->present = false;
    EXPECT_EQ(pc_format_partitioned(0), 0);
    EXPECT_EQ(card->Format(tString("X")), 6);
}

}  // namespace
