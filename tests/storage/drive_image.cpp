// Drive images over card media made with sfdisk, mkfs.fat and mtools, and
// card images the devices make themselves: the two partitions as drives 0
// and 1, writing and reading back across a restart, read-only views, media
// serials when an image is swapped on the host, the look-ahead cache, and the
// 8 MB disk image.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "storage/card_image.h"
#include "storage/drive_devices.h"
#include "storage/fat.h"
#include "storage/raw_drive_device.h"
#include "storage/storage_paths.h"
#include "storage/support/device_test_support.h"
#include "support/oracle.h"

namespace {

using tNames = std::vector<std::string>;
// The partition layout in 512-byte sectors, matching the sfdisk script below. Partition 0 covers
// 2048 to 65535 and partition 1 covers 65536 to 131071, the last sector of a 64 MB image, so the
// two never overlap.
constexpr uint64_t kFirst0 = 2048, kCount0 = 63488, kFirst1 = 65536, kCount1 = 65536;

// A drive image that counts its medium reads and can act between them.
class tCountingDriveImage final : public tDriveImageDevice {
public:
    using tDriveImageDevice::tDriveImageDevice;
    bool RawReadSectors(uint32_t first, int32_t count, uint8_t* destination) override
    {
        ++rawReads;
        sectorsRead += count;
        // The hook works once: it is cleared before it runs, so a medium read that it causes
        // itself does not start it again. It runs before the base class reads, and is given the
        // first sector of that read.
        if (beforeRead) {
            auto hook = beforeRead;
            beforeRead = nullptr;
            hook(*this, first);
        }
        return tDriveImageDevice::RawReadSectors(first, count, destination);
    }
    int64_t rawReads = 0;
    int64_t sectorsRead = 0;
    void (*beforeRead)(tCountingDriveImage&, uint32_t) = nullptr;
};

// Image paths, drive slots, instance counts and the look-ahead switch are global. SetUp points
// them at files in the test's own temporary folder, and TearDown empties the drives and clears the
// paths so that nothing refers to that folder later. A test puts a card at Card(), or leaves it to
// be made, and then calls MountBothDrives.
class DriveImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("sfdisk") || !ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            ORACLE_MISSING() << "fdisk, dosfstools and mtools needed";
        SetFlashImageName(dir.File("unit.fl0").c_str());
        SetCardImagePath(Card().c_str());
        SetCardRawDevice("");
        SetDriveMapSource(0);
        ResetStorageDeviceInstances();
        SetLookAheadEnabled(true);
    }
    void TearDown() override
    {
        for (int16_t d = 0; d < 4; ++d) EmptyDrive(d);
        SetCardImagePath("");
        SetCardRawDevice("");
        SetFlashImageName(nullptr);
        ResetStorageDeviceInstances();
    }

    std::string Card() const { return dir.File("DriveImage.bin"); }

    // 64 MB: partition 0 with maps\topo\A.mv7, R.txt and Other\X.txt;
    // partition 1 with Data.usr. Made once with the tools, then copied.
    void MakePartitionedCard(const std::string& path)
    {
        // Partitioning and formatting are slow, so the first test that needs the card pays for
        // them. The tests write to copies, which leaves the template as it was built.
        if (sTemplate == nullptr) {
            sTemplate = new tTempDir();
            BuildPartitionedCard(*sTemplate, sTemplate->File("card.bin"));
        }
        ASSERT_TRUE(std::filesystem::exists(sTemplate->File("card.bin")));
        std::filesystem::copy_file(sTemplate->File("card.bin"), path, std::filesystem::copy_options::overwrite_existing);
    }
    // LookAheadTest inherits this, so it runs after each of the two suites. The null pointer makes
    // a second delete harmless and lets a later suite build the template anew.
    static void TearDownTestSuite()
    {
        delete sTemplate;
        sTemplate = nullptr;
    }
    static void BuildPartitionedCard(const tTempDir& work, const std::string& path)
    {
        std::ofstream(path, std::ios::binary).close();
        // Extends the empty file to 67108864 bytes, which is 131072 sectors, without writing them.
        std::filesystem::resize_file(path, 64u << 20);
        const std::string script = work.File("layout.sfdisk");
        std::ofstream(script) << "label: dos\nstart=2048, size=63488, type=6\nstart=65536, size=65536, type=e\n";
        std::string out;
        // The shell is there for the input redirection. The paths go in as $0 and $1, so they need
        // no quoting of their own.
        ASSERT_EQ(RunTool({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", path, script}, &out), 0) << out;
        // mkfs.fat takes its offset in sectors but its size in blocks of 1024 bytes, so 63488
        // sectors are given as 31744, and the 65536 of partition 1 as 32768. A larger size here
        // would let the first volume run into the second.
        ASSERT_EQ(RunTool({"mkfs.fat", "-F", "16", "--offset", "2048", path, "31744"}, &out), 0) << out;
        ASSERT_EQ(RunTool({"mkfs.fat", "-F", "16", "--offset", "65536", path, "32768"}, &out), 0) << out;
        WriteFileBytes(work.File("data.bin"), Pattern(5000, 7));
        // MtoolsImage is given the offset in bytes: 2048 * 512 = 1048576 for partition 0.
        const std::string p0 = MtoolsImage(path, kFirst0 * 512), p1 = MtoolsImage(path, kFirst1 * 512);
        for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
                 {"mmd", "-i", p0, "::/maps", "::/maps/topo", "::/Other"},
                 {"mcopy", "-i", p0, work.File("data.bin"), "::/maps/topo/A.mv7"},
                 {"mcopy", "-i", p0, work.File("data.bin"), "::/R.txt"},
                 {"mcopy", "-i", p0, work.File("data.bin"), "::/Other/X.txt"},
                 {"mcopy", "-i", p1, work.File("data.bin"), "::/Data.usr"},
             })
            ASSERT_EQ(RunTool(argv, &out), 0) << argv[0] << out;
    }
    static tTempDir* sTemplate;

    // Drives 0 and 1 made by their rows of the device table and mounted.
    void MountBothDrives(tSharedRef<tStorageDevice>& drive0, tSharedRef<tStorageDevice>& drive1)
    {
        // Instances are counted per kind, and rows 0 and 1 are the same kind. Without the reset, a
        // second mount in one test would get instances 2 and 3 in place of 0 and 1.
        ResetStorageDeviceInstances();
        drive0 = CreateStorageDevice(0, 0);
        drive1 = CreateStorageDevice(1, 1);
        ASSERT_TRUE(drive0 && drive1);
        SetDriveDevice(0, drive0);
        SetDriveDevice(1, drive1);
        ASSERT_TRUE(drive0->IsMediaPresent());
        drive0->Mount();
        drive1->Mount();
    }

    // A digest of a whole file.
    static size_t FileDigest(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        size_t digest = 0;
        while (in) {
            in.read(chunk.data(), std::streamsize(chunk.size()));
            // Each chunk is mixed into the digest of those before it, so order counts. The last
            // chunk is usually short, and gcount keeps stale bytes of the buffer out. std::hash is
            // only steady within one run, so digests may be compared inside a test but not stored.
            digest = digest * 1000003u ^ std::hash<std::string_view>{}(std::string_view(chunk.data(), size_t(in.gcount())));
        }
        return digest;
    }

    // fsck.fat -n on one partition of an image, copied out to a file.
    bool FsckPartition(const std::string& path, uint64_t first, uint64_t count, std::string* report)
    {
        const std::string part = dir.File("part.img");
        {
            // The inner block closes both streams before fsck.fat opens the copy; otherwise its
            // tail could still be in the output buffer.
            std::ifstream in(path, std::ios::binary);
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            in.seekg(std::streamoff(first * 512));
            std::vector<char> chunk(1 << 20);
            // Ends at the partition's length or at the end of the image, whichever comes first.
            for (uint64_t left = count * 512; left > 0 && in;) {
                const size_t n = size_t(std::min<uint64_t>(left, chunk.size()));
                in.read(chunk.data(), std::streamsize(n));
                out.write(chunk.data(), in.gcount());
                left -= uint64_t(in.gcount());
            }
        }
        // With -n fsck.fat changes nothing, and exit code 0 means it found no errors.
        return RunTool({"fsck.fat", "-n", part}, report) == 0;
    }

    tTempDir dir;
};

tTempDir* DriveImageTest::sTemplate = nullptr;

TEST_F(DriveImageTest, PartitionedCardMountsAsTwoDrives)
{
    MakePartitionedCard(Card());
    tSharedRef<tStorageDevice> drive0, drive1;
    MountBothDrives(drive0, drive1);
    auto* image0 = dynamic_cast<tDriveImageDevice*>(drive0.Get());
    auto* image1 = dynamic_cast<tDriveImageDevice*>(drive1.Get());
    ASSERT_TRUE(image0 && image1);
    EXPECT_EQ(image0->kind, kDeviceRawDrive);
    EXPECT_EQ(image0->sectorOffset, kFirst0);
    EXPECT_EQ(image0->sectorCount, kCount0);
    EXPECT_EQ(image1->sectorOffset, kFirst1);
    EXPECT_EQ(image1->sectorCount, kCount1);
    // Both drives may write because their partitions do not overlap; WholeMediumFallbackIsReadOnly
    // has the case where they do.
    EXPECT_TRUE(image0->IsWritable() && image1->IsWritable());

    // Drive 0 shows its map folder and root; drive 1 its root and Sonar.
    EXPECT_EQ(ListedNames(*drive0), (tNames{"A.mv7", "R.txt"}));
    EXPECT_EQ(ListedNames(*drive1), (tNames{"Data.usr"}));
    EXPECT_EQ(drive0->GetFileKind(FindListed(*drive0, "A.mv7")), 10);
    EXPECT_EQ(drive1->GetFileKind(FindListed(*drive1, "Data.usr")), 3);
    EXPECT_EQ(ReadWholeFile(*drive0, FindListed(*drive0, "A.mv7")), Pattern(5000, 7));
    std::string out;
    // The template has no Sonar folder, so finding one on partition 1 shows that mounting the
    // drive made it, and that it has reached the image file.
    EXPECT_EQ(RunTool({"mdir", "-i", MtoolsImage(Card(), kFirst1 * 512), "::/Sonar"}, &out), 0) << out;

    tCardIdentification card;
    drive1->GetCardInfo(card);
    EXPECT_EQ(card.cardInfoValid, 1);
    EXPECT_EQ(card.manufactureYear, 2004);
}

// The restart is played by flushing, emptying both drives and letting the references go at the end
// of the inner block. The second pair of devices can then know only what is in the image file.
// Mtools and fsck.fat read the same file afterwards, so an error that the writing and reading code
// share would still show.
TEST_F(DriveImageTest, WrittenFilesSurviveARestart)
{
    MakePartitionedCard(Card());
    const std::vector<uint8_t> bytes = Pattern(100000, 11);
    {
        tSharedRef<tStorageDevice> drive0, drive1;
        MountBothDrives(drive0, drive1);
        ASSERT_EQ(WriteWholeFile(*drive1, "Sonar\\Trip.slg", 2, bytes), 0);
        ASSERT_EQ(WriteWholeFile(*drive0, "Route.gpx", 29, Pattern(777, 12)), 0);
        drive0->Flush();
        drive1->Flush();
        EmptyDrive(0);
        EmptyDrive(1);
    }
    tSharedRef<tStorageDevice> drive0, drive1;
    MountBothDrives(drive0, drive1);
    // The file was created as Sonar\Trip.slg but is listed by its bare name, next to a file from
    // the root.
    EXPECT_EQ(ListedNames(*drive1), (tNames{"Data.usr", "Trip.slg"}));
    EXPECT_EQ(ReadWholeFile(*drive1, FindListed(*drive1, "Trip.slg")), bytes);
    EXPECT_EQ(ReadWholeFile(*drive0, FindListed(*drive0, "Route.gpx")), Pattern(777, 12));

    EXPECT_EQ(MtoolsRead(dir, Card(), kFirst1 * 512, "::/Sonar/Trip.slg"), bytes);
    std::string report;
    EXPECT_TRUE(FsckPartition(Card(), kFirst0, kCount0, &report)) << report;
    EXPECT_TRUE(FsckPartition(Card(), kFirst1, kCount1, &report)) << report;
}

TEST_F(DriveImageTest, CardImageIsMadeOnFirstUse)
{
    ASSERT_FALSE(std::filesystem::exists(Card()));
    // 131072 sectors of 512 bytes make a 64 MB card.
    SetCardImageSectors(131072);
    tSharedRef<tStorageDevice> drive0, drive1;
    MountBothDrives(drive0, drive1);
    ASSERT_TRUE(std::filesystem::exists(Card()));
    // Only the owner may read and write the new image: the mask compares all nine permission bits,
    // so a bit for group or others would fail here.
    EXPECT_EQ(std::filesystem::file_size(Card()), 131072u * 512);
    EXPECT_EQ(std::filesystem::status(Card()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    int32_t state = -1;
    drive0->GetVolumeState(state);
    EXPECT_EQ(state, kVolumeMounted);
    drive1->GetVolumeState(state);
    EXPECT_EQ(state, kVolumeMounted);
    ASSERT_EQ(WriteWholeFile(*drive1, "Data.usr", 3, Pattern(4000, 3)), 0);
    drive1->Flush();

    const std::vector<tPartitionLine> parts = SfdiskPartitions(Card());
    ASSERT_EQ(parts.size(), 2u);
    const auto* image1 = dynamic_cast<tDriveImageDevice*>(drive1.Get());
    EXPECT_EQ(parts[1].start, image1->sectorOffset);
    // The partitions leave no gap: the first ends where the second starts, and the second ends
    // with the medium.
    EXPECT_EQ(parts[0].start + parts[0].size, parts[1].start);
    EXPECT_EQ(parts[1].start + parts[1].size, 131072u);
    for (const tPartitionLine& p : parts) {
        std::string report;
        EXPECT_TRUE(FsckPartition(Card(), p.start, p.size, &report)) << report;
    }
    EXPECT_EQ(MtoolsRead(dir, Card(), parts[1].start * 512, "::/Data.usr"), Pattern(4000, 3));
    // The two volumes carry labels of their own, so the drives they show as
    // are told apart: the map volume and the unit's own.
    tString name0, name1;
    drive0->GetDeviceName(name0);
    drive1->GetDeviceName(name1);
    EXPECT_EQ(Text(name0), "Vendrask");
    EXPECT_EQ(Text(name1), "Zuderi");
    // The labels are stored in capitals, while GetDeviceName gives them with only the first letter
    // large.
    const char* const labels[2] = {"VENDRASK", "ZUDERI"};
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string said;
        EXPECT_EQ(RunTool({"mlabel", "-s", "-i", MtoolsImage(Card(), parts[i].start * 512), "::"}, &said), 0);
        EXPECT_NE(said.find(std::string("Volume label is ") + labels[i]), std::string::npos) << said;
    }

    // A card image taken away is not made again: the card is out.
    std::filesystem::remove(Card());
    // A serial of -1 means that there is no medium. Asking for it must not bring the file back,
    // which the check for the file below confirms.
    EXPECT_EQ(drive1->GetMediaSerial(), -1);
    EXPECT_FALSE(drive1->IsMediaPresent());
    EXPECT_FALSE(std::filesystem::exists(Card()));
    // One sector under the minimum is refused.
    EXPECT_FALSE(CreateCardImage(Card().c_str(), kCardImageMinimumSectors - 1));
}

// The serial has to change when the host swaps the image, yet stay the same through the unit's own
// writes, or the unit would take its own log files for a new card. The test goes through its own
// write and label, then a copy over the file, then a rename.
TEST_F(DriveImageTest, SwappedImageGivesANewMediaSerial)
{
    MakePartitionedCard(Card());
    tSharedRef<tStorageDevice> drive0, drive1;
    MountBothDrives(drive0, drive1);
    const int32_t serial = drive1->GetMediaSerial();
    ASSERT_NE(serial, -1);

    // The unit's own writes and a new label keep the medium's identity.
    ASSERT_EQ(WriteWholeFile(*drive1, "Log.slg", 2, Pattern(3000, 1)), 0);
    ASSERT_EQ(drive1->SetVolumeLabel(tString("MY DATA")), 0);
    drive1->Flush();
    EXPECT_EQ(drive1->GetMediaSerial(), serial);

    // Replaced by another card copied over it in place.
    const std::string other = dir.File("other.bin");
    ASSERT_TRUE(CreateCardImage(other.c_str(), 131072));
    // The path stays the same and the contents change, so the serial must follow the contents or
    // the state of the file.
    std::filesystem::copy_file(other, Card(), std::filesystem::copy_options::overwrite_existing);
    const int32_t copied = drive1->GetMediaSerial();
    EXPECT_NE(copied, serial);
    EXPECT_NE(copied, -1);

    // Replaced by renaming an identical copy over it.
    const std::string twin = dir.File("twin.bin");
    std::filesystem::copy_file(Card(), twin);
    // The twin has the same bytes as the card it replaces, so a serial drawn from the contents
    // alone would not change here.
    std::filesystem::rename(twin, Card());
    EXPECT_NE(drive1->GetMediaSerial(), copied);

    // Mounting again serves the new card.
    drive1->Mount();
    EXPECT_EQ(drive1->GetMediaSerial(), drive1->GetMediaSerial());
    // The card made by CreateCardImage holds no files, so an empty list shows that the mount
    // dropped the old card's Data.usr.
    EXPECT_EQ(ListedNames(*drive1), tNames{});
}

TEST_F(DriveImageTest, ConfiguredHostDeviceIsOnlyRead)
{
    MakePartitionedCard(Card());
    const size_t before = FileDigest(Card());
    // An ordinary file takes the place of a host device, which lets the test compare it byte for
    // byte afterwards.
    SetCardRawDevice(Card().c_str());
    tSharedRef<tStorageDevice> drive0, drive1;
    MountBothDrives(drive0, drive1);
    auto* image1 = dynamic_cast<tDriveImageDevice*>(drive1.Get());
    EXPECT_FALSE(image1->IsWritable());
    EXPECT_EQ(ListedNames(*drive1), (tNames{"Data.usr"}));  // no Sonar folder could be made
    EXPECT_EQ(ReadWholeFile(*drive1, 0), Pattern(5000, 7));
    int16_t file = -1;
    // Both levels refuse: CreateFile returns an error code other than 0, and WriteSectors reports
    // 0 sectors written.
    EXPECT_NE(drive1->CreateFile(1, tString("New.txt"), 0, 0, 4, 0, file), 0);
    const uint8_t sector[512] = {1, 2, 3};
    EXPECT_EQ(image1->WriteSectors(0, sector, 1, 1), 0);
    EXPECT_EQ(ReadWholeFile(*drive1, 0), Pattern(5000, 7));
    // The digest covers the whole file, so it would also catch a write made by mounting, such as
    // the Sonar folder.
    EXPECT_EQ(FileDigest(Card()), before);
}

// A medium with one partition: drive 1 falls back to the whole medium, which
// drive 0's volume lies in, so only drive 0 may write.
TEST_F(DriveImageTest, WholeMediumFallbackIsReadOnly)
{
    std::filesystem::remove(Card());
    std::ofstream(Card(), std::ios::binary).close();
    std::filesystem::resize_file(Card(), 32u << 20);
    const std::string script = dir.File("one.sfdisk");
    // With no size given, the partition runs from sector 2048 to the end of the 32 MB image: 65536
    // - 2048 = 63488 sectors, or the 31744 blocks given to mkfs.fat.
    std::ofstream(script) << "label: dos\nstart=2048, type=6\n";
    std::string out;
    ASSERT_EQ(RunTool({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", Card(), script}, &out), 0) << out;
    ASSERT_EQ(RunTool({"mkfs.fat", "-F", "16", "--offset", "2048", Card(), "31744"}, &out), 0) << out;
    tSharedRef<tStorageDevice> drive0, drive1;
    MountBothDrives(drive0, drive1);
    auto* image0 = dynamic_cast<tDriveImageDevice*>(drive0.Get());
    auto* image1 = dynamic_cast<tDriveImageDevice*>(drive1.Get());
    EXPECT_TRUE(image0->IsWritable());
    EXPECT_FALSE(image1->IsWritable());
    // Drive 1 covers sectors 0 to 65535, partition table included. A write through it could change
    // drive 0's volume without drive 0 knowing, so it must refuse.
    EXPECT_EQ(image1->sectorOffset, 0u);
    EXPECT_EQ(image1->sectorCount, 65536u);
}

// A card image that holds no volume, an empty file too, is a card in the
// slot that the unit cannot read: both drives are there with an unusable
// volume (which the card status tells with its pop-up), and the file is the
// user's: never made anew.
TEST_F(DriveImageTest, ACardImageWithoutAVolumeIsThereAndUnusable)
{
    const struct {
        const char* legend;
        uintmax_t bytes;
    } cases[] = {
        {"16 MB of zeros", 16u << 20},
        {"an empty file", 0},
        {"less than one sector", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        std::filesystem::remove(Card());
        std::ofstream(Card(), std::ios::binary).close();
        // Growing the empty file fills it with zeros, so none of the three cases has a partition
        // table or a boot sector. The 300-byte file does not even hold one full sector.
        std::filesystem::resize_file(Card(), c.bytes);
        tSharedRef<tStorageDevice> drive0, drive1;
        MountBothDrives(drive0, drive1);
        for (tStorageDevice* drive : {drive0.Get(), drive1.Get()}) {
            int32_t state = -1;
            drive->GetVolumeState(state);
            EXPECT_EQ(state, kVolumeUnusable);
            // Present and unusable are separate answers: a card that cannot be read is not the
            // same as an empty slot.
            EXPECT_TRUE(drive->IsMediaPresent());
        }
        drive1->Mount();
        // The size is checked after a further mount. A card image made in its place would have a
        // different size from each of these files.
        EXPECT_EQ(std::filesystem::file_size(Card()), c.bytes);
        // Takes the devices out before the next case replaces the file under them.
        EmptyDrive(0);
        EmptyDrive(1);
    }
}

class LookAheadTest : public DriveImageTest {
protected:
    void SetUp() override
    {
        DriveImageTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // set-up would go on without its tools.
        if (IsSkipped()) return;
        // The volume has no partition table, so it starts at sector 0 of the medium and drive
        // sectors equal medium sectors. The cache tags in the tests below rely on that.
        const std::vector<uint8_t> volume = MakeFatImage(dir, 8192, {"-F", "12"});
        ASSERT_FALSE(volume.empty());
        WriteFileBytes(Card(), volume);
        device = tSharedRef<tCountingDriveImage>::New(int16_t(0), int16_t(0));
        SetDriveDevice(0, device);
        device->Mount();
        ASSERT_EQ(device->sectorOffset, 0u);
        // Mounting reads sectors too, so the cache and the read count are cleared here to give
        // each test a cold start.
        ClearLookAheadCache();
        device->rawReads = 0;
    }
    tSharedRef<tCountingDriveImage> device;
};

// A miss fills the cache with what it read and sets a request for the sectors that follow: after 0
// to 7, the next is 8 with 1024 to go. The same read again costs no medium read until the cache is
// turned off.
TEST_F(LookAheadTest, ColdReadFillsLinesAndAimsAhead)
{
    ASSERT_NE(device->ReadSectors(0, 8, 1), nullptr);
    EXPECT_EQ(device->rawReads, 1);
    for (int32_t line = 0; line < 8; ++line) EXPECT_EQ(LookAheadLineTag(line), line);
    int32_t next = 0, toGo = 0;
    const tRawHostDrive* aimed = nullptr;
    LookAheadRequest(next, toGo, aimed);
    EXPECT_EQ(next, 8);
    EXPECT_EQ(toGo, 1024);
    EXPECT_EQ(aimed, device.Get());

    ASSERT_NE(device->ReadSectors(0, 8, 1), nullptr);
    EXPECT_EQ(device->rawReads, 1);  // served from the cache
    SetLookAheadEnabled(false);
    ASSERT_NE(device->ReadSectors(0, 8, 1), nullptr);
    EXPECT_EQ(device->rawReads, 2);
    SetLookAheadEnabled(true);

    // Sectors 0 and 2048 share line 0.
    ASSERT_NE(device->ReadSectors(2048, 1, 1), nullptr);
    EXPECT_EQ(LookAheadLineTag(0), 2048);
    const int64_t reads = device->rawReads;
    // Sector 2048 took the line over, so sector 0 must come from the medium again.
    ASSERT_NE(device->ReadSectors(0, 1, 1), nullptr);
    EXPECT_EQ(device->rawReads, reads + 1);
}

// The task reads ten sectors at a time and does not shorten the last step: 1024 / 10 is rounded up
// to 103 reads, which makes 1030 sectors, from 8 to 1037.
TEST_F(LookAheadTest, StepsReadAheadInTens)
{
    ASSERT_NE(device->ReadSectors(0, 8, 1), nullptr);
    device->rawReads = 0;
    device->sectorsRead = 0;
    RunLookAheadSteps();
    EXPECT_EQ(device->rawReads, 103);
    EXPECT_EQ(device->sectorsRead, 1030);
    for (int32_t sector : {8, 500, 1037}) EXPECT_EQ(LookAheadLineTag(sector), sector);
    const int64_t reads = device->rawReads;
    // Sectors 100 to 299 lie within that range, so the count stays as it was.
    ASSERT_NE(device->ReadSectors(100, 200, 1), nullptr);
    EXPECT_EQ(device->rawReads, reads);
}

// A write that lands while the task reads ahead wins over the older sectors
// the task read.
TEST_F(LookAheadTest, WriteDuringReadAheadIsNotUndone)
{
    ASSERT_NE(device->ReadSectors(0, 8, 1), nullptr);
    // The first read-ahead starts at sector 8, where the cold read left off. The hook writes that
    // one sector, and the later read has to return its bytes at both ends.
    device->beforeRead = [](tCountingDriveImage& drive, uint32_t first) {
        uint8_t fresh[512];
        std::memset(fresh, 0xAB, sizeof fresh);
        EXPECT_EQ(drive.WriteSectors(first, fresh, 1, 1), 1);
    };
    RunLookAheadSteps();
    const uint8_t* sector = device->ReadSectors(8, 1, 1);
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(sector[0], 0xAB);
    EXPECT_EQ(sector[511], 0xAB);
}

// A write made while the cache is off leaves no older copy in it.
TEST_F(LookAheadTest, WriteWithTheCacheOffForgetsTheLine)
{
    ASSERT_NE(device->ReadSectors(8, 1, 1), nullptr);
    // Makes sure that the line is in the cache; otherwise the test would pass without having an
    // old copy to forget.
    ASSERT_EQ(LookAheadLineTag(8), 8);
    SetLookAheadEnabled(false);
    uint8_t fresh[512];
    std::memset(fresh, 0x5C, sizeof fresh);
    ASSERT_EQ(device->WriteSectors(8, fresh, 1, 1), 1);
    SetLookAheadEnabled(true);
    const uint8_t* sector = device->ReadSectors(8, 1, 1);
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(sector[100], 0x5C);
}

// Mounting makes the file but no volume in it, so the state is unusable until Format has run. A
// second device on the same file then shows that the format and the data were kept.
TEST_F(DriveImageTest, DiskImageMountsOnceFormatted)
{
    const std::string path = dir.File("unit.fl0");
    tSharedRef<tDiskImageDevice> disk = tSharedRef<tDiskImageDevice>::New(int16_t(0), int16_t(2));
    SetDriveDevice(2, disk);
    EXPECT_TRUE(disk->IsMediaPresent());
    disk->Mount();
    EXPECT_TRUE(std::filesystem::exists(path));
    // 16384 blocks of 512 bytes are the 8 MB of the disk.
    EXPECT_EQ(disk->blockCount, 16384u);
    int32_t state = -1;
    disk->GetVolumeState(state);
    EXPECT_EQ(state, kVolumeUnusable);
    ASSERT_EQ(disk->Format(tString("DISK")), 0);
    ASSERT_EQ(WriteWholeFile(*disk, "Data.usr", 3, Pattern(9000, 2)), 0);
    disk->Flush();
    EmptyDrive(2);

    tSharedRef<tDiskImageDevice> again = tSharedRef<tDiskImageDevice>::New(int16_t(0), int16_t(2));
    SetDriveDevice(2, again);
    again->Mount();
    EXPECT_EQ(ReadWholeFile(*again, FindListed(*again, "Data.usr")), Pattern(9000, 2));
    const std::vector<tPartitionLine> parts = SfdiskPartitions(path);
    ASSERT_EQ(parts.size(), 1u);
    // Type 0x01 is a FAT12 partition, so Format writes a partition table as well as the volume,
    // and mtools has to start at the partition's offset.
    EXPECT_EQ(parts[0].type, 0x01);
    EXPECT_EQ(MtoolsRead(dir, path, parts[0].start * 512, "::/Data.usr"), Pattern(9000, 2));

    EXPECT_FALSE(tDiskImageDevice(3, 3).IsMediaPresent());
}

}  // namespace
