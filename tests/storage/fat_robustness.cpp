// Damaged volumes and failing devices: every case must end in an error code,
// never in a crash, a hang or a write outside a buffer (run these under the
// sanitizers too).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/fat.h"
#include "storage/fat_internal.h"
#include "support/fat_test_support.h"
#include "support/oracle.h"

namespace {

class FatDamage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy")) ORACLE_MISSING() << "dosfstools and mtools needed";
        // FAT16, one sector per cluster: data.bin has 5 clusters.
        image = MakeFatImage(dir, 12000, {"-F", "16", "-s", "1"});
        WriteFileBytes(dir.File("data.bin"), Pattern(2560, 1));
        WriteFileBytes(dir.File("vol.img"), image);
        ASSERT_EQ(RunTool({"mcopy", "-i", dir.File("vol.img"), dir.File("data.bin"), "::/DATA.BIN"}), 0);
        ASSERT_EQ(RunTool({"mmd", "-i", dir.File("vol.img"), "::/SUB"}), 0);
        ASSERT_EQ(RunTool({"mcopy", "-i", dir.File("vol.img"), dir.File("data.bin"), "::/SUB/INNER.BIN"}), 0);
        image = ReadFileBytes(dir.File("vol.img"));
        reserved = FatLoad16(image.data() + 14);
        perFat = FatLoad16(image.data() + 22);
        rootSector = reserved + 2 * perFat;
        dataSector = rootSector + FatLoad16(image.data() + 17) * 32 / 512;
    }
    void TearDown() override
    {
        for (int h = 0; h < 100; ++h) pc_close(h);
        DetachDrive(0);
    }
    // The root entry with this 11-byte short name.
    uint8_t* RootEntry(const char* name11)
    {
        for (uint32_t i = 0; i < 512; ++i) {
            uint8_t* e = image.data() + size_t(rootSector) * 512 + i * 32;
            if (std::memcmp(e, name11, 11) == 0) return e;
        }
        ADD_FAILURE() << name11;
        return image.data();
    }
    void SetFat(uint32_t cluster, uint32_t value)
    {
        for (int copy = 0; copy < 2; ++copy)
            FatStore16(image.data() + size_t(reserved + copy * perFat) * 512 + cluster * 2, value);
    }
    uint8_t* ClusterData(uint32_t cluster) { return image.data() + size_t(dataSector + cluster - 2) * 512; }
    // Bytes read, -1 when a read failed, -2 when the open failed; the error
    // of the failing call is kept in `error`.
    int32_t ReadAll(const char* path)
    {
        const int h = pc_open(path, kFatOpenRead, 0);
        error = pc_get_error();
        if (h < 0) return -2;
        std::vector<uint8_t> buffer(1 << 16);
        int32_t total = 0;
        for (;;) {
            const int32_t n = pc_read(h, buffer.data(), 700);
            if (n < 0) {
                error = pc_get_error();
                total = -1;
                break;
            }
            if (n == 0) break;
            total += n;
        }
        pc_close(h);
        return total;
    }

    tTempDir dir;
    std::vector<uint8_t> image;
    uint32_t reserved = 0, perFat = 0, rootSector = 0, dataSector = 0;
    int16_t error = 0;
};

TEST_F(FatDamage, BrokenChainsGiveErrors)
{
    const uint32_t first = FatEntryCluster(RootEntry("DATA    BIN"));
    struct tCase {
        const char* legend;
        uint32_t cluster;  // FAT entry to change, relative to the first cluster
        uint32_t value;    // 0: points back at the first cluster
        uint32_t size;     // new size of the entry, 0 keeps it
    };
    const tCase cases[] = {
        {"loop back to the start, size beyond the chain", 4, 0, 100000},
        {"next cluster beyond the FAT", 2, 0xFFF0, 0},
        {"next cluster 1", 2, 1, 0},
        {"free entry inside the chain", 2, 0x0000, 0},
        {"chain shorter than the size", 4, 0xFFFF, 9000},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        const std::vector<uint8_t> saved = image;
        SetFat(first + c.cluster, c.value == 0 && c.cluster == 4 ? first : c.value);
        if (c.size != 0) FatStore32(RootEntry("DATA    BIN") + kDirSize, c.size);
        AttachImage(image);
        const int32_t read = ReadAll("A:\\DATA.BIN");
        EXPECT_TRUE(read == -1 || read == -2) << read;
        EXPECT_EQ(error, kFatNoSpace);
        const int h = pc_open("A:\\DATA.BIN", kFatOpenReadWrite, 0);
        int16_t failure = 0;
        pc_seek(h, 0, 2, &failure);
        uint8_t byte = 1;
        pc_seek(h, 0, 0, &failure);
        pc_write(h, &byte, 1);
        pc_close(h);
        pc_delete("A:\\DATA.BIN");  // frees what it can, and ends
        DetachDrive(0);
        image = saved;
    }
}

TEST_F(FatDamage, EntriesPointingOutsideTheVolume)
{
    FatSetEntryCluster(RootEntry("DATA    BIN"), 0xFFF0);
    FatSetEntryCluster(RootEntry("SUB        "), 0x7FFF0);
    AttachImage(image);
    EXPECT_LT(ReadAll("A:\\DATA.BIN"), 0);
    EXPECT_EQ(error, kFatNoSpace);
    EXPECT_EQ(ReadAll("A:\\SUB\\INNER.BIN"), -2);
    EXPECT_EQ(error, kFatNoSpace);
    EXPECT_EQ(pc_open("A:\\SUB\\new.txt", kFatOpenWrite | kFatOpenCreate, 0), -1);
    tFatFindRecord r;
    EXPECT_EQ(pc_findfirst(&r, "A:\\SUB\\*.*"), 0);
    EXPECT_EQ(pc_remove_dir("A:\\SUB"), 0);
}

// A card shorter than its boot sector claims (a cut image, a damaged sector
// count): reads and writes of the missing part fail with a device error and
// are never asked of the card.
TEST_F(FatDamage, VolumeLargerThanTheCard)
{
    image.resize(size_t(dataSector + 2) * 512);
    tSharedRef<tMemoryFatDevice> card = AttachImage(image);
    card->blockCount = uint32_t(image.size() / 512);
    EXPECT_EQ(ReadAll("A:\\DATA.BIN"), -1);
    EXPECT_EQ(error, kFatNoSpace);
    const int h = pc_open("A:\\NEW.BIN", kFatOpenWrite | kFatOpenCreate, 0);
    ASSERT_GE(h, 0);
    const std::vector<uint8_t> bytes = Pattern(4096, 3);
    EXPECT_LT(pc_write(h, bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    pc_close(h);
    EXPECT_EQ(card->outsideCalls, 0);
}

TEST_F(FatDamage, DirectoryChainLoopEnds)
{
    const uint32_t sub = FatEntryCluster(RootEntry("SUB        "));
    SetFat(sub, sub);
    // Fill the directory's cluster with live entries so no end mark stops a scan.
    for (int i = 2; i < 16; ++i) {
        uint8_t* e = ClusterData(sub) + i * 32;
        std::memset(e, 0, 32);
        std::memcpy(e, "FILLER     ", 11);
        e[6] = uint8_t('A' + i);
    }
    AttachImage(image);
    tFatFindRecord r;
    int found = pc_findfirst(&r, "A:\\SUB\\*.*");
    int count = 0;
    while (found == 1 && count < 100000) {
        ++count;
        found = pc_findnext(&r);
    }
    pc_finddone(&r);
    EXPECT_LT(count, 100000);
    EXPECT_EQ(pc_open("A:\\SUB\\missing.txt", kFatOpenRead, 0), -1);
    EXPECT_EQ(pc_open("A:\\SUB\\new.txt", kFatOpenWrite | kFatOpenCreate, 0), -1);
    EXPECT_EQ(pc_get_error(), kFatNoSpace);
}

TEST_F(FatDamage, MalformedLongNameSetsAreDropped)
{
    // Crafted long-name sets in front of short names, from the root's first
    // free slot on.
    uint8_t* root = image.data() + size_t(rootSector) * 512;
    while (root[0] != 0) root += 32;
    root -= 10 * 32;
    auto shortEntry = [&](int slot, const char* name11) {
        uint8_t* e = root + slot * 32;
        std::memset(e, 0, 32);
        std::memcpy(e, name11, 11);
        e[kDirAttr] = kFatAttrArchive;
        return e;
    };
    auto lfnEntry = [&](int slot, uint8_t ordinal, uint8_t checksum, char fill) {
        uint8_t* e = root + slot * 32;
        std::memset(e, 0, 32);
        e[0] = ordinal;
        e[kDirAttr] = kFatAttrLongName;
        e[13] = checksum;
        for (int offset : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) e[offset] = uint8_t(fill);
    };
    // Ordinal 63: far past the 20 that a 255-character name needs.
    uint8_t name1[11];
    std::memcpy(name1, "ORDINAL TXT", 11);
    lfnEntry(10, 0x40 | 63, FatShortChecksum(name1), 'q');
    shortEntry(11, "ORDINAL TXT");
    // A full 20-entry set without a terminator: 260 characters.
    uint8_t name2[11];
    std::memcpy(name2, "TOOLONG TXT", 11);
    for (int i = 0; i < 20; ++i) lfnEntry(12 + i, uint8_t((20 - i) | (i == 0 ? 0x40 : 0)), FatShortChecksum(name2), 'z');
    shortEntry(32, "TOOLONG TXT");
    // Ordinals out of order, and a checksum that does not match.
    lfnEntry(33, 0x40 | 2, 0x11, 'a');
    lfnEntry(34, 3, 0x11, 'b');
    shortEntry(35, "ORDER   TXT");
    lfnEntry(36, 0x40 | 1, 0x99, 'c');
    shortEntry(37, "CHECKSUMTXT");
    AttachImage(image);
    tFatFindRecord r;
    ASSERT_EQ(pc_findfirst(&r, "A:\\*.TXT"), 1);
    int seen = 0;
    do {
        ++seen;
        EXPECT_EQ(r.longName[0], 0) << std::string(r.name, 8);
    } while (pc_findnext(&r) == 1);
    pc_finddone(&r);
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(pc_open("A:\\ORDINAL.TXT", kFatOpenRead, 0) >= 0, true);
}

TEST_F(FatDamage, DeviceFailuresAreReported)
{
    tSharedRef<tMemoryFatDevice> device = AttachImage(image);
    ASSERT_EQ(ReadAll("A:\\DATA.BIN"), 2560);
    const uint32_t first = FatEntryCluster(RootEntry("DATA    BIN"));
    device->failReadsFrom = dataSector + first - 2 + 3;
    EXPECT_EQ(ReadAll("A:\\DATA.BIN"), -1);
    EXPECT_EQ(error, kFatNoSpace);
    device->failReadsFrom = -1;

    // A medium that refuses writes: nothing reports success, and nothing
    // written stays visible through cached sectors.
    device->readOnly = true;
    EXPECT_EQ(pc_mkdir("A:\\Sonar"), 0);
    EXPECT_EQ(pc_get_error(), kFatNoSpace);
    EXPECT_EQ(pc_is_dir("A:\\Sonar"), 0);
    EXPECT_EQ(pc_open("A:\\new.txt", kFatOpenWrite | kFatOpenCreate, 0), -1);
    const int h = pc_open("A:\\DATA.BIN", kFatOpenWrite, 0);
    ASSERT_GE(h, 0);
    const std::vector<uint8_t> data = Pattern(3000, 9);
    EXPECT_EQ(pc_write(h, data.data(), 3000), -1);
    EXPECT_EQ(pc_write(h, data.data(), 100), -1);
    EXPECT_EQ(pc_close(h), -1);
    EXPECT_EQ(pc_set_volume_label(0, "NOPE"), 0);
    EXPECT_EQ(pc_rename("A:\\DATA.BIN", "A:\\OTHER.BIN"), 0);
    EXPECT_EQ(pc_delete("A:\\DATA.BIN"), 0);
    // The FAT changes of the failed write cannot be stored: the drive stays.
    EXPECT_EQ(pc_release_drive(0), 0);
    device->readOnly = false;
    EXPECT_EQ(ReadAll("A:\\DATA.BIN"), 2560);
    EXPECT_EQ(pc_release_drive(0), 1);
    std::string report;
    EXPECT_TRUE(FsckClean(dir, device->image, &report)) << report;
}

// A change the medium refuses (a read-only view of a card) stays in the FAT
// cache; files whose chains run over other FAT sectors still read whole.
TEST_F(FatDamage, ARefusedFatChangeLeavesLongChainsReadable)
{
    // 1000 clusters: the chain runs over four FAT sectors.
    WriteFileBytes(dir.File("big.bin"), Pattern(1000 * 512, 3));
    ASSERT_EQ(RunTool({"mcopy", "-i", dir.File("vol.img"), dir.File("big.bin"), "::/BIG.BIN"}), 0);
    tSharedRef<tMemoryFatDevice> device = AttachImage(ReadFileBytes(dir.File("vol.img")));
    device->readOnly = true;
    EXPECT_EQ(pc_mkdir("A:\\Sonar"), 0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ReadAll("A:\\BIG.BIN"), 1000 * 512) << round;
        EXPECT_EQ(ReadAll("A:\\DATA.BIN"), 2560) << round;
    }
}

TEST_F(FatDamage, MangledImagesNeverCrash)
{
    // A fixed corpus: deterministic byte changes in the boot sector, the
    // FATs, the root directory and the first data clusters.
    const std::vector<uint8_t> clean = image;
    const uint32_t hotEnd = (dataSector + 40) * 512;
    uint32_t x = 12345;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int round = 0; round < 150; ++round) {
        image = clean;
        const int changes = 1 + int(next() % 24);
        for (int i = 0; i < changes; ++i) {
            const uint32_t at = next() % hotEnd;
            image[at] = (next() & 1) ? uint8_t(next()) : uint8_t(image[at] ^ (1u << (next() % 8)));
        }
        AttachImage(image);
        tFatFindRecord r;
        for (const char* pattern : {"A:\\*.*", "A:\\SUB\\*.*"}) {
            if (pc_findfirst(&r, pattern) == 1) {
                int guard = 0;
                while (pc_findnext(&r) == 1 && ++guard < 5000) {
                }
                pc_finddone(&r);
            }
        }
        ReadAll("A:\\DATA.BIN");
        ReadAll("A:\\SUB\\INNER.BIN");
        const int h = pc_open("A:\\SUB\\written.bin", kFatOpenWrite | kFatOpenCreate, 0);
        if (h >= 0) {
            const std::vector<uint8_t> data = Pattern(5000, uint32_t(round));
            pc_write(h, data.data(), 5000);
            pc_close(h);
        }
        pc_mkdir("A:\\New Folder");
        pc_rename("A:\\DATA.BIN", "A:\\SUB\\Moved data.bin");
        pc_delete("A:\\SUB\\INNER.BIN");
        pc_free_bytes(0);
        DetachDrive(0);
    }
    SUCCEED();
}

}  // namespace
