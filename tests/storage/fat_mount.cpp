// Mounting: partition tables, boot-sector checks, FAT type by cluster count,
// FSInfo, extra FAT copies and releasing drives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/fat.h"
#include "storage/fat_internal.h"
#include "support/fat_test_support.h"
#include "support/oracle.h"

namespace {

// Both helpers write through a raw pointer, so the offset must leave room for the whole value
// inside the vector.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) { FatStore16(b.data() + at, v); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { FatStore32(b.data() + at, v); }

class FatMount : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy")) ORACLE_MISSING() << "dosfstools and mtools needed";
    }
    void TearDown() override { DetachDrive(0); }
    int Mtools(std::vector<uint8_t>& image, std::vector<std::string> argv)
    {
        // mtools works on files, so the image makes a round trip through vol.img, and the caller's
        // vector is replaced even when the tool fails. The -i option goes in behind the tool name,
        // so argv must not be empty.
        WriteFileBytes(dir.File("vol.img"), image);
        argv.insert(argv.begin() + 1, {"-i", dir.File("vol.img")});
        const int status = RunTool(argv);
        image = ReadFileBytes(dir.File("vol.img"));
        return status;
    }
    std::vector<uint8_t> ReadWhole(const char* path)
    {
        // Reads at most 65536 bytes. A file that does not open, a failed read and an empty file
        // all give an empty vector, so callers that must tell them apart look at pc_get_error.
        std::vector<uint8_t> data(1 << 16);
        const int h = pc_open(path, kFatOpenRead, 0);
        if (h < 0) return {};
        const int32_t n = pc_read(h, data.data(), int32_t(data.size()));
        pc_close(h);
        data.resize(n > 0 ? size_t(n) : 0);
        return data;
    }

    tTempDir dir;
};

// A volume with a chosen cluster count: one FAT, one sector per cluster.
std::vector<uint8_t> SyntheticVolume(uint32_t clusters, bool fat32)
{
    // The total is built up from the parts, so the data area has exactly the requested number of
    // clusters. For 4084 clusters the FAT takes 16 sectors and the total is 1 + 16 + 1 + 4084 =
    // 4102; for 65525 on FAT32 it is 1 + 512 + 0 + 65525 = 66038.
    const uint32_t reserved = 1;
    const uint32_t rootEntries = fat32 ? 0 : 16;
    const uint32_t rootSectors = rootEntries * 32 / 512;
    const uint32_t entryBytes = fat32 ? 4 : clusters < 4085 ? 2 : 2;  // room enough for FAT12 too
    const uint32_t perFat = ((clusters + 2) * entryBytes + 511) / 512;
    const uint32_t total = reserved + perFat + rootSectors + clusters;
    std::vector<uint8_t> image(size_t(total) * 512);
    image[0] = 0xEB;
    Put16(image, 11, 512);
    image[13] = 1;
    Put16(image, 14, reserved);
    image[16] = 1;
    Put16(image, 17, rootEntries);
    Put32(image, 32, total);
    image[21] = 0xF8;
    if (fat32) {
        Put32(image, 36, perFat);
        Put32(image, 44, 2);
        Put16(image, 48, 0);
        // Entry 2 sits at byte 8 of the FAT and is marked as the end of a chain, so the root
        // directory owns one cluster. The other entries stay zero, which means free.
        Put32(image, reserved * 512 + 8, 0x0FFFFFFF);
    } else {
        Put16(image, 22, perFat);
    }
    Put16(image, 510, 0xAA55);
    return image;
}

TEST_F(FatMount, TypeFollowsClusterCount)
{
    struct tCase {
        uint32_t clusters;
        bool fat32;
        int16_t type;
    };
    for (const tCase& c : {tCase{4084, false, 3}, tCase{4085, false, 4}, tCase{65524, false, 4},
                           tCase{65525, true, 8}}) {
        SCOPED_TRACE(c.clusters);
        AttachImage(SyntheticVolume(c.clusters, c.fat32));
        // A refused volume reports cluster size 0, so this confirms the mount before the drive
        // table is read.
        ASSERT_EQ(pc_cluster_size(0), 512u);
        EXPECT_EQ(gFatDrives[0].fatType, c.type);
        // Cluster numbers start at 2, so 4084 clusters run from 2 to 4085. On FAT32 the root
        // directory takes one of them, which leaves 65524 free out of 65525.
        EXPECT_EQ(gFatDrives[0].highestCluster, c.clusters + 1);
        EXPECT_EQ(pc_free_bytes(0), uint64_t(c.clusters - (c.fat32 ? 1 : 0)) * 512);
        DetachDrive(0);
    }
}

TEST_F(FatMount, PartitionTypes)
{
    std::vector<uint8_t> volume = MakeFatImage(dir, 8192, {"-F", "16", "-s", "1"});
    ASSERT_EQ(Mtools(volume, {"mmd", "::/In Partition"}), 0);
    WriteFileBytes(dir.File("f.bin"), Pattern(1234, 5));
    ASSERT_EQ(Mtools(volume, {"mcopy", dir.File("f.bin"), "::/In Partition/file.bin"}), 0);
    const uint32_t start = 2048;
    struct tCase {
        uint8_t type;
        bool mounts;
    };
    for (const tCase& c : {tCase{0x01, true}, tCase{0x04, true}, tCase{0x06, true}, tCase{0x0B, true},
                           tCase{0x0C, true}, tCase{0x0E, true}, tCase{0x83, false}, tCase{0x00, false}}) {
        SCOPED_TRACE(int(c.type));
        std::vector<uint8_t> disk(size_t(start) * 512 + volume.size());
        std::memcpy(disk.data() + size_t(start) * 512, volume.data(), volume.size());
        // Entries are 16 bytes long from byte 446, so the second starts at 462. Its type is at
        // offset 4, the first sector at 8 and the sector count at 12. The first entry stays zero
        // and has to be passed over.
        disk[446 + 16 + 4] = c.type;  // second entry, to check all four are looked at
        Put32(disk, 446 + 16 + 8, start);
        Put32(disk, 446 + 16 + 12, uint32_t(volume.size() / 512));
        Put16(disk, 510, 0xAA55);
        AttachImage(disk);
        EXPECT_EQ(ReadWhole("A:\\In Partition\\file.bin"), c.mounts ? Pattern(1234, 5) : std::vector<uint8_t>{});
        if (!c.mounts) {
            EXPECT_EQ(pc_get_error(), kFatBadDrive);
        }
        DetachDrive(0);
    }
}

TEST_F(FatMount, DamagedBootSectorsAreRefused)
{
    const std::vector<uint8_t> good = MakeFatImage(dir, 8192, {"-F", "16", "-s", "1"});
    struct tCase {
        const char* legend;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // Each case spoils one field of an otherwise good FAT16 boot sector, so a refusal can be
    // traced to that field. Values are little-endian: {0, 4} is 1024 and {40, 0} is 40.
    const tCase cases[] = {
        {"no signature", 510, {0, 0}},
        {"0 bytes per sector", 11, {0, 0}},
        {"1024 bytes per sector", 11, {0, 4}},
        {"0 sectors per cluster", 13, {0}},
        {"3 sectors per cluster", 13, {3}},
        {"0 reserved sectors", 14, {0, 0}},
        {"no FAT", 16, {0}},
        {"five FATs", 16, {5}},
        {"no root entries", 17, {0, 0}},
        {"fewer sectors than the FATs", 19, {40, 0}},
        {"FAT size 0", 22, {0, 0}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        std::vector<uint8_t> image = good;
        std::memcpy(image.data() + c.offset, c.bytes.data(), c.bytes.size());
        AttachImage(image);
        // A refused volume shows up as no free space, -1 from open and 0 from mkdir. The error
        // code is read straight after the open, before mkdir can replace it.
        EXPECT_EQ(pc_free_bytes(0), 0u);
        EXPECT_EQ(pc_open("A:\\x.txt", kFatOpenWrite | kFatOpenCreate, 0), -1);
        EXPECT_EQ(pc_get_error(), kFatBadDrive);
        EXPECT_EQ(pc_mkdir("A:\\x"), 0);
        DetachDrive(0);
    }
    // A FAT32 root cluster beyond the volume.
    std::vector<uint8_t> fat32 = MakeFatImage(dir, 68000, {"-F", "32", "-s", "1"});
    Put32(fat32, 44, 0x0FFFFFF0);
    AttachImage(fat32);
    EXPECT_EQ(pc_cluster_size(0), 0u);
}

TEST_F(FatMount, FsInfoAndFatCopies)
{
    std::vector<uint8_t> image = MakeFatImage(dir, 68000, {"-F", "32", "-s", "1"});
    AttachImage(image);
    // The forced recount gives the true free space from the FAT itself, as the reference for the
    // mount below that has no usable FSInfo values.
    const uint64_t counted = [&] {
        pc_recount_free(0);
        return pc_free_bytes(0);
    }();
    DetachDrive(0);
    // An unknown free count and hint are counted again.
    Put32(image, 512 + 488, 0xFFFFFFFF);
    Put32(image, 512 + 492, 0xFFFFFFFF);
    tSharedRef<tMemoryFatDevice> device = AttachImage(image);
    EXPECT_EQ(pc_free_bytes(0), counted);
    EXPECT_EQ(gFatDrives[0].nextFree, 2u);
    const int h = pc_open("A:\\three fats.bin", kFatOpenWrite | kFatOpenCreate, 0);
    const std::vector<uint8_t> data = Pattern(100000, 3);
    ASSERT_EQ(pc_write(h, data.data(), int32_t(data.size())), int32_t(data.size()));
    ASSERT_EQ(pc_close(h), 0);
    // The drive is released before the image is examined, so that whatever it still held has been
    // written out.
    ASSERT_EQ(pc_release_drive(0), 1);
    // Every FAT copy and the FSInfo free count are kept current.
    std::string report;
    EXPECT_TRUE(FsckClean(dir, device->image, &report)) << report;
    // 100000 bytes fill 196 clusters of 512, or 100352 bytes. FSInfo counts clusters, hence the
    // division.
    EXPECT_EQ(FatLoad32(device->image.data() + 512 + 488), (counted - 100352) / 512);
    DetachDrive(0);

    // fsck.fat reads two FATs at most: a third copy is compared by hand.
    std::vector<uint8_t> three = MakeFatImage(dir, 8192, {"-F", "16", "-s", "1", "-f", "3"});
    const uint32_t reserved = FatLoad16(three.data() + 14);
    const uint32_t perFat = FatLoad16(three.data() + 22);
    device = AttachImage(three);
    const int g = pc_open("A:\\copies.bin", kFatOpenWrite | kFatOpenCreate, 0);
    ASSERT_EQ(pc_write(g, data.data(), int32_t(data.size())), int32_t(data.size()));
    ASSERT_EQ(pc_close(g), 0);
    // There is no release here: closing the file alone must leave the second and third FAT equal
    // to the first.
    const uint8_t* fat = device->image.data() + size_t(reserved) * 512;
    for (uint32_t copy = 1; copy < 3; ++copy)
        EXPECT_EQ(std::memcmp(fat, fat + size_t(copy) * perFat * 512, size_t(perFat) * 512), 0) << copy;
}

TEST_F(FatMount, ReleasingDrivesAndTheClock)
{
    tSharedRef<tMemoryFatDevice> device = AttachImage(MakeFatImage(dir, 4096, {"-F", "12", "-s", "1"}));
    tDateTime when;
    when.year = 2024;
    when.month = 5;
    when.day = 6;
    when.hour = 7;
    when.minute = 8;
    when.second = 10;
    pc_set_clock(when);
    const int h = pc_open("A:\\stamp.txt", kFatOpenWrite | kFatOpenCreate, 0);
    ASSERT_GE(h, 0);
    pc_close_drive(0);
    // A raw drive is marked unmounted; the handle went with the drive and the
    // tables start afresh.
    EXPECT_EQ(device->mounted, 0);
    // Setting the flag makes the same image usable again without attaching it anew, so the entry
    // found below was read back after the drive was closed.
    device->mounted = 1;
    EXPECT_EQ(pc_write(h, "x", 1), -1);
    EXPECT_EQ(pc_get_error(), kFatBadHandle);
    tFatFindRecord r;
    ASSERT_EQ(pc_findfirst(&r, "A:\\stamp.txt"), 1);
    // Seconds are stored in steps of two, so 10 becomes 5, and years count from 1980, so 2024
    // becomes 44. The stamp comes from the clock set before the file was created.
    EXPECT_EQ(r.time, 7 * 2048 + 8 * 32 + 5);
    EXPECT_EQ(r.date, 44 * 512 + 5 * 32 + 6);
    pc_finddone(&r);
    EXPECT_EQ(pc_release_drive(0), 1);
    // The search record was finished and its drive released, so continuing the search finds
    // nothing.
    EXPECT_EQ(pc_findnext(&r), 0);
}

}  // namespace
