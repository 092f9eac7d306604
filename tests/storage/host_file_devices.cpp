// Devices over host files: the background-map file and its directory, host
// map folders (listing, reading, names that must not leave the folder, files
// created on a removable drive), the Registry Device, the Single File Device,
// the internal flash and its image file, the file kinds and the device rows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "storage/drive_devices.h"
#include "storage/host_file_devices.h"
#include "storage/internal_flash_device.h"
#include "storage/map_file_kinds.h"
#include "storage/raw_drive_device.h"
#include "storage/storage_paths.h"
#include "storage/support/device_test_support.h"

namespace {

using tNames = std::vector<std::string>;
namespace fs = std::filesystem;

// Fixture for devices that take their host paths from process-wide settings. SetUp points those at
// a temporary folder and TearDown puts them back, so that no later test finds a path into a folder
// that is gone.
class HostDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This name also decides where other devices look: the tests put the background map file
        // and the maps0 folder beside it.
        SetFlashImageName(dir.File("unit.fl0").c_str());
        SetRemovableMapFolder("");
        SetStorageSkinFlag(false);
        SetDriveMapSource(0);
    }
    void TearDown() override
    {
        SetFlashImageName(nullptr);
        SetRemovableMapFolder("");
        SetStorageSkinFlag(false);
        SetDriveMapSource(0);
        // The handlers are functions of this file that write its globals, so they are taken out
        // before another test can set them off.
        SetDriveManagerHandlers(nullptr, nullptr);
        tRegistryDevice::SetRegistryFile("");
    }
    std::string Path(const std::string& name) const { return dir.File(name); }

    tTempDir dir;
};

// ----- file kinds ---------------------------------------------------------

TEST(MapFileKinds, EveryExtensionOfTheTable)
{
    // The last rows hold the edge cases. Upper and mixed case match, while an unknown or empty
    // extension gives 0. "mv" and "mv77" show that the whole extension has to match, not a part of
    // it.
    struct tCase {
        const char* extension;
        int32_t kind;
    } const cases[] = {
        {"mp3", 23}, {"ogg", 21}, {"m3u", 28}, {"mv7", 10}, {"lcm", 10}, {"lrm", 14}, {"slg", 2},  {"mlb", 17},
        {"mdr", 16}, {"usr", 3},  {"loc", 29}, {"gpx", 29}, {"txt", 4},  {"laf", 5},  {"bt1", 8},  {"bt2", 7},
        {"ldr", 9},  {"lop", 11}, {"nav", 12}, {"001", 12}, {"nv2", 12}, {"lcf", 13}, {"mb7", 1},  {"blg", 15},
        {"png", 18}, {"jpg", 19}, {"wav", 20}, {"wma", 22}, {"aac", 24}, {"luf", 25}, {"spx", 26}, {"csv", 30},
        {"MV7", 10}, {"Mv7", 10}, {"dat", 0},  {"mv", 0},   {"", 0},     {"mv77", 0},
    };
    for (const tCase& c : cases) EXPECT_EQ(DetectMapFileKind(tString(c.extension)), c.kind) << c.extension;
    // Here the argument is a file name, not an extension. "slg" has no dot and so gives 0,
    // although the extension slg is kind 2.
    EXPECT_EQ(MapFileKindOfName("Chart.NV2"), 12);
    EXPECT_EQ(MapFileKindOfName("slg"), 0);
    EXPECT_EQ(MapFileKindOfName(tString("a.gpx")), 29);
}

// ----- background map -----------------------------------------------------

void WriteMapFile(const std::string& path, const std::vector<uint8_t>& head, size_t size)
{
    // The pattern fills the whole file and the head then replaces its first bytes, so head must
    // not be longer than size.
    std::vector<uint8_t> bytes = Pattern(size, 21);
    std::copy(head.begin(), head.end(), bytes.begin());
    WriteFileBytes(path, bytes);
}

// Builds the first 512 bytes of a map file with a directory: two mark bytes, the count at offset
// 10, then ten-byte entries of offset, length and a 16-bit number, low bytes first. The count is
// passed apart from the entries so that a test can claim more than it supplies. 49 entries fit.
std::vector<uint8_t> Directory(const std::vector<std::array<uint32_t, 3>>& entries, uint32_t count)
{
    std::vector<uint8_t> head(512, 0);
    head[0] = 0xA5;
    head[1] = 0x5A;
    for (int i = 0; i < 4; ++i) head[size_t(10 + i)] = uint8_t(count >> (8 * i));
    for (size_t e = 0; e < entries.size(); ++e) {
        // Entry 2, for example, starts at 14 + 20 = 34, with its length at 38 and its last number
        // at 42.
        uint8_t* p = head.data() + 14 + 10 * e;
        for (int i = 0; i < 4; ++i) {
            p[i] = uint8_t(entries[e][0] >> (8 * i));
            p[4 + i] = uint8_t(entries[e][1] >> (8 * i));
        }
        p[8] = uint8_t(entries[e][2]);
        p[9] = uint8_t(entries[e][2] >> 8);
    }
    return head;
}

TEST_F(HostDevicesTest, BackgroundMapDirectoryListsItsFiles)
{
    WriteMapFile(Path("BackGroundMap16.sp0"),
                 Directory({{{1024, 4096, 5}}, {{8192, 700, 1000}}, {{10240, 1500, 2000}}}, 3), 16384);
    tBackgroundMapDevice rom(0, 3);
    rom.Mount();
    EXPECT_EQ(rom.mounted, 1);
    ASSERT_EQ(rom.fileCount, 3);
    // Names and kinds are not stored in the map file. They follow from the third number of each
    // entry: 5 gives the .mb7 name and kind 1, 1000 the .001 name and kind 12, 2000 the .blg name
    // and kind 15.
    struct tCase {
        const char* name;
        int32_t kind, length;
    } const cases[] = {
        {"Background Map.mb7", 1, 4096}, {"Demo Vector Chart Map.001", 12, 700}, {"Demo Sonar Chart.blg", 15, 1500}};
    for (int16_t i = 0; i < 3; ++i) {
        tString name;
        rom.GetFileName(name, i);
        EXPECT_EQ(Text(name), cases[i].name);
        EXPECT_EQ(rom.GetFileKind(i), cases[i].kind);
        EXPECT_EQ(rom.GetFileLength(i), cases[i].length);
    }
    // A file's bytes start at its offset in the map file.
    const std::vector<uint8_t> file = ReadFileBytes(Path("BackGroundMap16.sp0"));
    // File 1 starts at 8192, so this reads from 8704. A whole unit comes back although just 188 of
    // the file's 700 bytes remain; the other 324 are whatever follows in the map file.
    const uint8_t* block = rom.ReadBlock(1, 512);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(std::equal(block, block + 512, file.begin() + 8192 + 512));
    tString device;
    rom.GetDeviceName(device);
    EXPECT_EQ(Text(device), "ROM");
    // Starts at 0, a valid index, so the -1 below must come from the refused call.
    int16_t created = 0;
    EXPECT_EQ(rom.CreateFile(1, tString("x"), 0, 0, 0, 0, created), 7);
    EXPECT_EQ(created, -1);

    // With the skin flag the background map reads only for map sources 3, 4.
    SetStorageSkinFlag(true);
    // Map source is still 0 from SetUp, which shuts off file 0 but leaves file 1 readable.
    EXPECT_EQ(rom.ReadBlock(0, 0), nullptr);
    EXPECT_NE(rom.ReadBlock(1, 0), nullptr);
    SetDriveMapSource(3);
    EXPECT_NE(rom.ReadBlock(0, 0), nullptr);
}

TEST_F(HostDevicesTest, BackgroundMapOtherForms)
{
    // A directory claiming more entries than the device holds keeps ten.
    WriteMapFile(Path("BackGroundMap16.sp0"), Directory({{{0, 10, 5}}}, 0xFFFF), 4096);
    tBackgroundMapDevice many(0, 3);
    many.Mount();
    EXPECT_EQ(many.fileCount, tBackgroundMapDevice::kMaxFiles);

    // 0x55 0xAA: one 16 MB file; reads past 16 MB start at the file's start.
    std::vector<uint8_t> head = {0x55, 0xAA};
    WriteMapFile(Path("BackGroundMap16.sp0"), head, 4096);
    tBackgroundMapDevice single(0, 3);
    single.Mount();
    EXPECT_EQ(single.mounted, 1);
    EXPECT_EQ(single.fileCount, 1);
    // The length is the fixed constant, not the 4096 bytes the host file really has.
    EXPECT_EQ(single.GetFileLength(0), kBackgroundMapBytes);
    EXPECT_EQ(single.GetFileKind(0), kFileKindBackgroundMap);
    // The 512 beyond the limit is not carried over: the read is expected to begin with 0x55, the
    // file's first byte, not with the byte at offset 512.
    const uint8_t* wrapped = single.ReadBlock(0, kBackgroundMapBytes + 512);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped[0], 0x55);

    // Anything else: not mounted, but the one file is still shown.
    WriteMapFile(Path("BackGroundMap16.sp0"), {0x12, 0x34}, 4096);
    tBackgroundMapDevice other(0, 3);
    other.Mount();
    EXPECT_EQ(other.mounted, 0);
    EXPECT_EQ(other.fileCount, 1);

    // The map file may lie one folder up.
    fs::remove(Path("BackGroundMap16.sp0"));
    fs::create_directory(Path("bin"));
    // The image name now points into bin while the map file is written to its parent, so the
    // device has to look there as well.
    SetFlashImageName(Path("bin/unit.fl0").c_str());
    WriteMapFile(Path("BackGroundMap16.sp0"), head, 4096);
    tBackgroundMapDevice above(0, 3);
    above.Mount();
    EXPECT_EQ(above.mounted, 1);
}

// ----- host map directory -------------------------------------------------

void MakeFile(const std::string& path, size_t size, uint32_t seed) { WriteFileBytes(path, Pattern(size, seed)); }

TEST_F(HostDevicesTest, MapFolderListsItsFilesAndChartsOnly)
{
    // Without the folder beside the program there is no medium to list.
    {
        // Made and dropped in its own scope, before maps0 exists.
        tMapDirectoryDevice none(0, 2);
        EXPECT_EQ(none.GetMediaSerial(), -1);
        EXPECT_FALSE(none.IsMediaPresent());
    }
    // The chart folder is spelled in other letter cases than the VecChart/Charts that the
    // removable drive creates, so finding its files shows that case does not matter.
    fs::create_directories(Path("maps0/VECCHART/charts"));
    fs::create_directories(Path("maps0/Other"));
    for (const char* name : {"A.mv7", "B.mv7", "c.txt", "D.lcm", "E.gpx"}) MakeFile(Path(std::string("maps0/") + name), 1000, 1);
    MakeFile(Path("maps0/VECCHART/charts/One.nv2"), 2000, 2);
    MakeFile(Path("maps0/VECCHART/charts/Two.001"), 100, 3);
    // Neither a file in some other subfolder nor a link to a file outside maps0 may show up in the
    // list below.
    MakeFile(Path("maps0/Other/Hidden.mv7"), 100, 4);
    MakeFile(Path("outside.mv7"), 100, 5);
    ASSERT_EQ(::symlink(Path("outside.mv7").c_str(), Path("maps0/Link.mv7").c_str()), 0);

    tMapDirectoryDevice maps(0, 2);
    EXPECT_EQ(maps.GetMediaSerial(), 1);
    EXPECT_TRUE(maps.IsMediaPresent());
    maps.Mount();
    EXPECT_EQ(maps.mounted, 1);
    EXPECT_EQ(maps.transferUnit, 512);
    tNames names;
    for (int16_t i = 0; i < maps.fileCount && maps.IsFileValid(i); ++i) {
        tString name;
        maps.GetFileName(name, i);
        const std::string full = Text(name);
        // Searching backwards from position 0 can match just at the start, so this checks that the
        // full name begins with the folder.
        EXPECT_EQ(full.rfind(dir.File("maps0"), 0), 0u) << full;
        names.push_back(full.substr(full.find_last_of('/') + 1));
    }
    // A host folder has no fixed listing order. Sorting puts capitals before small letters, hence
    // c.txt at the end.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (tNames{"A.mv7", "B.mv7", "D.lcm", "E.gpx", "One.nv2", "Two.001", "c.txt"}));

    // Looks the index up by name because the listing order is not known.
    const int16_t chart = [&] {
        for (int16_t i = 0; maps.IsFileValid(i); ++i) {
            tString name;
            maps.GetFileName(name, i);
            if (Text(name).find("One.nv2") != std::string::npos) return i;
        }
        // The cast is needed: the lambda's return type is deduced, and both returns have to be
        // int16_t.
        return int16_t(-1);
    }();
    ASSERT_GE(chart, 0);
    EXPECT_EQ(maps.GetFileKind(chart), 12);
    EXPECT_EQ(ReadWholeFile(maps, chart), Pattern(2000, 2));

    // The first map folder is read-only, and says so to whoever looks for
    // a drive to write on; a file gone from the host is forgotten at its
    // first failed read.
    int16_t file = 0;
    EXPECT_FALSE(maps.IsWritable());
    EXPECT_EQ(maps.CreateFile(1, tString("New.txt"), 0, 0, 4, 0, file), 4);
    fs::remove(Path("maps0/VECCHART/charts/One.nv2"));
    maps.Mount();  // the listing no longer has it; remove another behind its back
    const int16_t first = 0;
    tString firstName;
    // Asked for after the second Mount, since the new listing may have given index 0 to another
    // file.
    maps.GetFileName(firstName, first);
    fs::remove(Text(firstName));
    EXPECT_EQ(maps.ReadBlock(first, 0), nullptr);
    // The file is back under the same name, yet the read still fails: the failed read above
    // dropped the entry, and no Mount has listed the folder again.
    MakeFile(Text(firstName), 10, 9);
    EXPECT_EQ(maps.ReadBlock(first, 0), nullptr);
}

TEST_F(HostDevicesTest, RemovableFolderTakesOnlyPlainNames)
{
    fs::create_directories(Path("stick"));
    MakeFile(Path("stick/Existing.TXT"), 50, 1);
    SetRemovableMapFolder(Path("stick").c_str());
    tMapDirectoryDevice stick(1, 2);
    const int32_t first = stick.GetMediaSerial();
    EXPECT_NE(first, -1);
    EXPECT_EQ(stick.GetMediaSerial(), first - 1);  // announced twice, then steady
    EXPECT_EQ(stick.GetMediaSerial(), first - 1);
    stick.Mount();
    EXPECT_EQ(stick.mounted, 1);
    EXPECT_TRUE(stick.IsWritable());
    EXPECT_GT(stick.freeBytes, 0u);
    tString device;
    stick.GetDeviceName(device);
    EXPECT_EQ(Text(device), "stick");

    // A drive letter with its backslash may lead the name, but what follows still has to be a
    // plain name: E:\Route.gpx is taken, while C:\..\x gets 5 like the names with separators or
    // parent steps.
    struct tCase {
        const char* name;
        int32_t status;
    } const cases[] = {
        {"../escape.txt", 5}, {"a/b.txt", 5}, {"..", 5}, {"sub\\x.txt", 5}, {"", 5}, {"C:\\..\\x", 5},
        {"Log.slg", 0},       {"E:\\Route.gpx", 0},
    };
    for (const tCase& c : cases) {
        // -2 is neither an index nor the usual -1, so a valid index afterwards can only have been
        // stored by the call.
        int16_t file = -2;
        EXPECT_EQ(stick.CreateFile(7, tString(c.name), 0, 0, 2, 0, file), c.status) << c.name;
        EXPECT_EQ(file >= 0, c.status == 0) << c.name;
    }
    // These are the places where ../escape.txt and C:\..\x would have ended up, one level above
    // the stick folder.
    EXPECT_FALSE(fs::exists(Path("escape.txt")));
    EXPECT_FALSE(fs::exists(Path("x")));

    // A created file keeps every unit written; a chart goes to VecChart/Charts.
    int16_t file = -1;
    ASSERT_EQ(stick.CreateFile(8, tString("Track.gpx"), 0, 0, 29, 0, file), 0);
    const std::vector<uint8_t> bytes = Pattern(1024, 6);
    stick.WriteBlock(file, 0, bytes.data());
    stick.WriteBlock(file, 512, bytes.data() + 512);
    // The length given here does not cut the file: two units of 512 were written, so 1024 bytes
    // stay and 1024 is the length reported, not 700.
    stick.CloseWrite(file, 700);
    EXPECT_EQ(ReadFileBytes(Path("stick/Track.gpx")), bytes);
    EXPECT_EQ(stick.GetFileLength(file), 1024);
    EXPECT_EQ(stick.GetCatalogueId(file), 8);
    // Kind 12 selects the chart folder. The test made nothing but stick itself, so the device has
    // to create both folder levels.
    ASSERT_EQ(stick.CreateFile(9, tString("Sea.nv2"), 0, 0, 12, 0, file), 0);
    EXPECT_TRUE(fs::exists(Path("stick/VecChart/Charts/Sea.nv2")));
    // Another case of an existing name is that file.
    ASSERT_EQ(stick.CreateFile(10, tString("existing.txt"), 0, 0, 4, 0, file), 0);
    EXPECT_TRUE(fs::exists(Path("stick/Existing.TXT")));
    EXPECT_FALSE(fs::exists(Path("stick/existing.txt")));

    // A symlinked name in the folder is not written through.
    ASSERT_EQ(::symlink(Path("target.txt").c_str(), Path("stick/Link.txt").c_str()), 0);
    // The link's target does not exist, so opening through the link would create it; the next
    // check shows that it did not.
    EXPECT_EQ(stick.CreateFile(11, tString("Link.txt"), 0, 0, 4, 0, file), 3);
    EXPECT_FALSE(fs::exists(Path("target.txt")));

    // Without the removable drive there is no medium.
    SetRemovableMapFolder(Path("missing").c_str());
    // The same device object follows the new setting at its next query, without another Mount.
    EXPECT_EQ(stick.GetMediaSerial(), -1);
    EXPECT_FALSE(stick.IsMediaPresent());
}

// ----- Registry Device ----------------------------------------------------

int gChecks;
// A plain function with a global count, because the handler is passed as a function pointer.
void CountCheck() { ++gChecks; }

TEST_F(HostDevicesTest, RegistryListsAbsoluteHostFiles)
{
    MakeFile(Path("one.mv7"), 9000, 1);
    MakeFile(Path("two.txt"), 10, 2);
    std::string longLine(300, 'x');
    // Two of the lines name files to list. The first ends in a carriage return that must not
    // become part of the name; the relative path, the 300-character line and the empty line are
    // passed over. The temporary stream closes at the end of the statement, so the file is
    // complete before it is used.
    std::ofstream(Path("registry.txt")) << Path("one.mv7") << "\r\n"
                                        << "relative/path.mv7\n"
                                        << longLine << "\n\n"
                                        << Path("two.txt") << "\n";
    gChecks = 0;
    SetDriveManagerHandlers(nullptr, &CountCheck);
    tRegistryDevice registry(0, 4);
    registry.Mount();
    EXPECT_EQ(registry.mounted, 0);  // no registry file yet
    tRegistryDevice::SetRegistryFile(Path("registry.txt").c_str());
    // Setting the registry file calls the second handler once, without waiting for a Mount.
    EXPECT_EQ(gChecks, 1);
    registry.Mount();
    EXPECT_EQ(registry.mounted, 1);
    ASSERT_EQ(registry.fileCount, 2);
    EXPECT_EQ(registry.GetFileKind(0), 10);
    EXPECT_EQ(registry.GetFileLength(0), 9000);
    EXPECT_EQ(registry.ReadBlock(0, 0), nullptr);  // not open
    ASSERT_TRUE(registry.OpenFile(0));
    // 808 bytes remain from offset 8192 of 9000; the byte after them must be zero, not left over
    // from an earlier read.
    const uint8_t* block = registry.ReadBlock(0, 8192);
    ASSERT_NE(block, nullptr);
    const std::vector<uint8_t> bytes = Pattern(9000, 1);
    EXPECT_TRUE(std::equal(bytes.begin() + 8192, bytes.end(), block));
    EXPECT_EQ(block[9000 - 8192], 0);
    registry.CloseFile(0);
    // The answer is dropped on purpose: this call takes up the change made by setting the registry
    // file, so that the next two can be compared.
    registry.GetMediaSerial();
    const int32_t serial = registry.GetMediaSerial();
    EXPECT_EQ(registry.GetMediaSerial(), serial);  // steady while nothing changes
    EXPECT_EQ(registry.ReadBlock(0, 0), nullptr);  // closed again: read again next time
    // The failed read on the closed file is what changes the serial here.
    EXPECT_NE(registry.GetMediaSerial(), serial);
}

// ----- Single File Device -------------------------------------------------

TEST_F(HostDevicesTest, SingleFileNeverEmptiesAnExistingFile)
{
    MakeFile(Path("log.slg"), 10000, 3);
    tSingleFileDevice single(0, 4);
    single.Mount();
    EXPECT_EQ(single.fileCount, 1);
    // Without a file set the device still shows one entry, but it cannot be opened.
    EXPECT_EQ(single.OpenFile(0), false);
    // Takes effect at once: length, kind and reads below follow the new file with no Mount or
    // OpenFile in between.
    single.SetFile(Path("log.slg").c_str());
    EXPECT_EQ(single.GetFileLength(0), 10000);
    EXPECT_EQ(single.GetFileKind(0), 2);
    const uint8_t* block = single.ReadBlock(0, 8192);
    ASSERT_NE(block, nullptr);
    const std::vector<uint8_t> bytes = Pattern(10000, 3);
    EXPECT_TRUE(std::equal(bytes.begin() + 8192, bytes.end(), block));

    // Naming a file that does not exist creates it empty, while the one set before keeps its
    // content.
    single.SetFile(Path("new.slg").c_str());
    EXPECT_TRUE(fs::exists(Path("new.slg")));
    EXPECT_EQ(single.GetFileLength(0), 0);
    EXPECT_EQ(ReadFileBytes(Path("log.slg")), bytes);
    // The mask leaves just the nine permission bits. Group and others must get none of them.
    EXPECT_EQ(fs::status(Path("new.slg")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    int16_t file = -1;
    // The name is ignored: the file already set becomes index 0 with catalogue id 5.
    EXPECT_EQ(single.CreateFile(5, tString("ignored"), 0, 0, 2, 0, file), 0);
    EXPECT_EQ(file, 0);
    EXPECT_EQ(single.GetCatalogueId(0), 5);
    // One WriteBlock carries 8192 bytes on this device, against the 512 used for the map folders.
    const std::vector<uint8_t> piece = Pattern(8192, 4);
    single.WriteBlock(0, 0, piece.data());
    EXPECT_EQ(ReadFileBytes(Path("new.slg")), piece);

    // A symlink is not followed, and a folder is not a file.
    ASSERT_EQ(::symlink(Path("log.slg").c_str(), Path("link.slg").c_str()), 0);
    // A refused path leaves no file at all, so the count drops to 0 rather than staying with the
    // previous file.
    single.SetFile(Path("link.slg").c_str());
    EXPECT_EQ(single.fileCount, 0);
    single.SetFile(dir.File("").c_str());
    EXPECT_EQ(single.fileCount, 0);
}

// ----- internal flash -----------------------------------------------------

int32_t gRemovedId;
void NoteRemoved(int32_t id) { gRemovedId = id; }

TEST_F(HostDevicesTest, FlashRefusesWritesUntilUnlocked)
{
    tInternalFlashDevice flash(0, 4);
    flash.Mount();
    // Mount creates the image file, named after the set image name with "am0" added.
    EXPECT_TRUE(fs::exists(Path("unit.fl0am0")));
    // While locked, CreateFile leaves this index untouched, so 3 survives. Once unlocked, a
    // refused call sets it to -1, as the kind 2 case shows.
    int16_t file = 3;
    EXPECT_EQ(flash.CreateFile(1, tString(""), 0, 0, 5, 100, file), 7);
    EXPECT_EQ(file, 3);
    EXPECT_FALSE(flash.AppendBlock(2));
    // A code wrong in a single bit is answered with 2 and leaves the flash locked, which the next
    // CreateFile confirms.
    EXPECT_EQ(flash.UnlockWrites(kFlashUnlockCode ^ 1), 2);
    EXPECT_EQ(flash.CreateFile(1, tString(""), 0, 0, 5, 100, file), 7);
    EXPECT_EQ(flash.UnlockWrites(kFlashUnlockCode), 0);

    EXPECT_EQ(flash.CreateFile(1, tString(""), 0, 0, 2, 100, file), 7);  // kind 2 is never taken
    EXPECT_EQ(file, -1);
    EXPECT_EQ(flash.CreateFile(1, tString(""), 0, 0, 8, 70000, file), 7);  // longer than Boot 1
    ASSERT_EQ(flash.CreateFile(1, tString(""), 0, 0, 8, 1000, file), 0);
    EXPECT_EQ(file, 0);
    // AppendBlock answers false when the file can grow no further, which ends this loop after 15
    // blocks.
    int appended = 0;
    while (flash.AppendBlock(0)) ++appended;
    EXPECT_EQ(appended, 15);

    // Replacing a file drops the catalogue entry of its previous id.
    gRemovedId = -1;
    SetDriveManagerHandlers(&NoteRemoved, nullptr);
    ASSERT_EQ(flash.CreateFile(2, tString(""), 0, 0, 8, 1000, file), 0);
    // Id 1 was given by the first successful CreateFile on this index. The handler is set after
    // that call, so the replacement alone can report it.
    EXPECT_EQ(gRemovedId, 1);
    EXPECT_EQ(flash.GetCatalogueId(0), 2);
}

TEST_F(HostDevicesTest, FlashFileClosedAtItsLengthSurvivesARestart)
{
    const std::vector<uint8_t> program = Pattern(3000, 8);
    {
        // This instance ends with the scope, so the second one can get the data from nowhere but
        // the image file.
        tInternalFlashDevice flash(0, 4);
        flash.Mount();
        ASSERT_EQ(flash.UnlockWrites(kFlashUnlockCode), 0);
        ASSERT_EQ(WriteWholeFile(flash, "Main Program.laf", kFileKindMainProgram, program), 0);
        // A second file closed short of its declared length is thrown away.
        int16_t file = -1;
        ASSERT_EQ(flash.CreateFile(3, tString(""), 0, 0, 8, 1024, file), 0);
        const std::vector<uint8_t> boot = Pattern(1024, 9);
        flash.WriteBlock(file, 0, boot.data());
        flash.WriteBlock(file, 512, boot.data() + 512);
        // Both units were written, but 512 is not the declared 1024, so the content is discarded;
        // index 0 reads as zeros after the restart.
        flash.CloseWrite(file, 512);
    }
    tInternalFlashDevice again(0, 4);
    again.Mount();
    const uint8_t* block = again.ReadBlock(2, 1024);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(std::equal(block, block + 512, program.begin() + 1024));
    std::vector<uint8_t> whole;
    // Six units of 512 cover the 3000 bytes. The 72 bytes beyond the end are cut off before
    // comparing.
    for (int32_t at = 0; at < 3072; at += 512) {
        const uint8_t* b = again.ReadBlock(2, at);
        whole.insert(whole.end(), b, b + 512);
    }
    whole.resize(program.size());
    EXPECT_EQ(whole, program);
    const uint8_t* boot = again.ReadBlock(0, 0);
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(std::count(boot, boot + 512, 0), 512);
    EXPECT_EQ(again.ReadBlock(2, 4063232), nullptr);  // past the file's capacity
    // The test wrote nothing to this file, so its length is its fixed size of 16 MB.
    EXPECT_EQ(again.GetFileLength(5), 16777216);
    tString name;
    again.GetFileName(name, 3);
    EXPECT_EQ(Text(name), "User Data.dat");
}

// ----- device rows --------------------------------------------------------

TEST_F(HostDevicesTest, DeviceRowsMakeTheShippedDrives)
{
    // Instance numbers are counted across calls, so the count has to start afresh here and is
    // reset again at the end for later tests.
    ResetStorageDeviceInstances();
    const int32_t kinds[] = {kDeviceRawDrive, kDeviceRawDrive, kDeviceMapDirectory, kDeviceBackgroundMap};
    // Instances are numbered per kind: the two raw drives get 0 and 1, and the other two kinds
    // start again at 0.
    const int16_t instances[] = {0, 1, 0, 0};
    for (int16_t row = 0; row < 4; ++row) {
        tSharedRef<tStorageDevice> device = CreateStorageDevice(row, row);
        ASSERT_TRUE(device);
        EXPECT_EQ(device->kind, kinds[row]);
        EXPECT_EQ(device->instance, instances[row]);
    }
    ResetStorageDeviceInstances();
}

}  // namespace
