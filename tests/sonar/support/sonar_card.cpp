/*
 * Moves files on and off a FAT card image in two ways: through the mounted file system (pc_open
 * and its kin), or with mtools working on the image itself. The mtools routes call Unmount first,
 * so the tool sees what the file system has written, and Remount afterwards, so later calls find a
 * mounted card with its size fields set again. SetUp makes the image and mounts it; TearDown drops
 * it.
 */
#include "sonar/support/sonar_card.h"

#include <algorithm>
#include <cstdio>

#include "storage/drive_devices.h"
#include "storage/fat.h"
#include "support/oracle.h"

namespace {

std::string ToolPath(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    // The drive letter goes because mtools names the image by "::" instead: "A:\Sonar\x.slg"
    // becomes "::/Sonar/x.slg".
    if (path.size() >= 2 && path[1] == ':') path = path.substr(2);
    return "::" + path;
}

}  // namespace

void SonarCardTest::SetUp()
{
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy")) {
        ORACLE_MISSING() << "dosfstools and mtools are needed (scripts/install-deps)";
    }
    image = MakeFatImage(dir, 8192, {});
    ASSERT_FALSE(image.empty());
    Remount();
}

void SonarCardTest::Remount()
{
    Mount();
    device->volumeReady = 1;
    device->transferUnit = 512;
    device->blockCount = static_cast<uint32_t>(device->image.size() / 512);
    device->freeBytes = pc_free_bytes(0);
}

void SonarCardTest::TearDown()
{
    Drop();
}

std::vector<uint8_t> SonarCardTest::CardFile(const std::string& path)
{
    Unmount();
    const std::string out = dir.File("card-file.bin");
    std::remove(out.c_str());
    std::vector<uint8_t> bytes;
    if (Mtools({"mcopy", "-n", ToolPath(path), out}) == 0) bytes = ReadFileBytes(out);
    Remount();
    return bytes;
}

void SonarCardTest::PutCardFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const int h = pc_open(path.c_str(), kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0);
    ASSERT_GE(h, 0) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(pc_write(h, bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
    }
    pc_close(h);
}

std::string SonarCardTest::CardListing(const std::string& folder)
{
    Unmount();
    std::string out;
    Mtools({"mdir", "-b", ToolPath(folder)}, &out);
    Remount();
    return out;
}

std::vector<uint8_t> SonarCardTest::FatFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    const int h = pc_open(path.c_str(), kFatOpenRead, 0);
    // A file that cannot be opened gives the same empty result as one with no bytes.
    if (h < 0) return bytes;
    uint8_t block[4096];
    int32_t n = 0;
    while ((n = pc_read(h, block, sizeof block)) > 0) bytes.insert(bytes.end(), block, block + n);
    pc_close(h);
    return bytes;
}
