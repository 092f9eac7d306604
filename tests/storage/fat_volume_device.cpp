// tFatVolumeDevice over volumes made with mkfs.fat and filled with mtools:
// which folders a mount lists on each kind of device, file names and kinds,
// creating, writing, renaming and deleting files (checked back with mtools),
// the FAT handle limit, labels and volume states.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "foundation/date_time.h"
#include "kernel/debug_log.h"
#include "storage/drive_devices.h"
#include "storage/fat.h"
#include "storage/map_file_kinds.h"
#include "storage/support/device_test_support.h"
#include "support/oracle.h"

namespace {

using tNames = std::vector<std::string>;

// Each test builds a FAT image with the host tools, mounts its bytes from memory with
// MountMemoryVolume and then works through the device. Volume, Export and the mtools checks share
// the single path Image(), so each one overwrites what the last left there. The mounted device
// works on its own `image` member, and mtools sees its changes only after Export has written them
// out.
class FatVolumeDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy")) ORACLE_MISSING() << "dosfstools and mtools needed";
        SetDriveMapSource(0);
    }
    void TearDown() override
    {
        // The drives are registered outside the fixture, so a device left in one would still be
        // there for the next test.
        for (int16_t d = 0; d < 4; ++d) EmptyDrive(d);
        SetDriveMapSource(0);
    }

    // A FAT16 volume of 16 MB labelled "MY CARD", then the mtools commands
    // (each an argument list; "IMG" stands for the image).
    std::vector<uint8_t> Volume(const std::vector<std::vector<std::string>>& commands, uint32_t sectors = 32768)
    {
        // The default 32768 sectors of 512 bytes give the 16 MB. The label is stored in capitals;
        // a mounted card shows it as "My Card".
        std::vector<uint8_t> image = MakeFatImage(dir, sectors, {"-F", "16", "-n", "MY CARD"});
        WriteFileBytes(Image(), image);
        // The source of every Copy() command, written before the commands run. Its 1500 bytes and
        // seed 9 are what the tests expect when they measure or read a copied file.
        WriteFileBytes(dir.File("data.bin"), Pattern(1500, 9));
        // Taken by value because the placeholder is replaced in place while `commands` is const.
        // The commands run in list order, so a folder must come before the files copied into it.
        for (std::vector<std::string> argv : commands) {
            for (std::string& a : argv)
                if (a == "IMG") a = Image();
            std::string out;
            // EXPECT and not ASSERT: a fatal gtest assertion can only be used in a function that
            // returns void.
            EXPECT_EQ(RunTool(argv, &out), 0) << argv[0] << ": " << out;
        }
        // mtools changed the file and not the vector, so the bytes have to be read again.
        return ReadFileBytes(Image());
    }
    // Only builds the argument list; nothing runs until Volume() replaces "IMG" and executes it.
    std::vector<std::string> Copy(const std::string& to) { return {"mcopy", "-i", "IMG", dir.File("data.bin"), to}; }
    std::vector<std::string> Folder(const std::string& to) { return {"mmd", "-i", "IMG", to}; }
    std::string Image() const { return dir.File("vol.img"); }
    // Writes the device's image out for mtools.
    void Export(const tMemoryVolumeDevice& device) { WriteFileBytes(Image(), device.image); }

    tTempDir dir;
};

TEST_F(FatVolumeDeviceTest, MemoryCardListsTheWholeVolumeButSpecialFolders)
{
    // The hidden attribute is set by the last command, after the copy that creates Hidden.txt.
    std::vector<uint8_t> image = Volume({
        Folder("::/Data"), Folder("::/Skins"), Folder("::/GPSData"), Folder("::/VECCHART"),
        Folder("::/VECCHART/CHARTS"), Folder("::/Deep"), Folder("::/Deep/Er"),
        Copy("::/Root.mv7"), Copy("::/Data/MY FILE.USR"), Copy("::/Skins/Skin.png"), Copy("::/GPSData/Rec.gpx"),
        Copy("::/VECCHART/CHARTS/Chart.dat"), Copy("::/Data/a.nav"), Copy("::/Deep/Er/Log.slg"),
        Copy("::/Hidden.txt"), {"mattrib", "-i", "IMG", "+h", "::/Hidden.txt"},
    });
    tSharedRef<tMemoryVolumeDevice> card = MountMemoryVolume(image, kDeviceMemoryCard, 0);
    ASSERT_EQ(card->volumeReady, 1);
    // Skin.png, Rec.gpx and Hidden.txt are missing from the list, while files in nested folders
    // such as Deep\Er are found. Case is adjusted for display: "MY FILE.USR" becomes "My File.usr"
    // and "a.nav" becomes "A.nav".
    EXPECT_EQ(ListedNames(*card), (tNames{"A.nav", "Chart.dat", "Log.slg", "My File.usr", "Root.mv7"}));

    struct tKindCase {
        const char* name;
        int32_t kind;
    } const kinds[] = {{"Root.mv7", 10}, {"My File.usr", 3}, {"Chart.dat", 12}, {"A.nav", 12}, {"Log.slg", 2}};
    for (const tKindCase& k : kinds) {
        const int16_t file = FindListed(*card, k.name);
        ASSERT_GE(file, 0) << k.name;
        EXPECT_EQ(card->GetFileKind(file), k.kind) << k.name;
        EXPECT_EQ(card->GetFileLength(file), 1500) << k.name;
    }
    tString name;
    card->GetDeviceName(name);
    EXPECT_EQ(Text(name), "My Card");
    int16_t found = -1;
    // The path is all lower case while the volume holds Data/MY FILE.USR, so the lookup has to
    // ignore case. It must give the same index as the listed name.
    EXPECT_TRUE(card->FindFile(tString("a:\\data\\my file.usr"), found));
    EXPECT_EQ(found, FindListed(*card, "My File.usr"));

    // Chart files are never renamed, deleted, written or formatted over.
    const int16_t chart = FindListed(*card, "Chart.dat");
    EXPECT_EQ(card->RenameFile(chart, tString("Other.dat")), 3);
    EXPECT_EQ(card->DeleteFile(chart), 3);
    EXPECT_FALSE(card->OpenForWrite(chart));
    EXPECT_EQ(card->Format(tString("WIPED")), 3);
    // Read after the refused rename, delete, open and format, to show that none of them touched
    // the contents before returning its status.
    EXPECT_EQ(ReadWholeFile(*card, chart), Pattern(1500, 9));
}

TEST_F(FatVolumeDeviceTest, DriveImagesListTheirOwnFolders)
{
    const std::vector<uint8_t> image = Volume({
        Folder("::/maps"), Folder("::/maps/topo"), Folder("::/Other"), Copy("::/R1.txt"), Copy("::/maps/topo/M.mv7"),
        Copy("::/Other/O.txt"),
    });
    struct tCase {
        int16_t drive;
        int32_t mapSource;  // -1: all five map folders empty
        tNames names;
    } const cases[] = {
        {1, 0, {"R1.txt"}},             // root and the new, empty Sonar folder
        {0, 0, {"M.mv7", "R1.txt"}},    // maps\topo\ and the root, once each
        {0, 3, {"R1.txt"}},             // the map folder is the root: listed once
        {0, -1, {}},                    // no map folders: nothing is listed
    };
    // `image` is const, so each case mounts the same starting volume; a Sonar folder made for
    // drive 1 does not carry over to the cases after it.
    for (const tCase& c : cases) {
        // The value -1 is only a marker in this table and is not passed on: source 0 is selected
        // first and then the five folders are blanked. The folders are set before the mount,
        // because the mount builds the list.
        SetDriveMapSource(c.mapSource < 0 ? 0 : c.mapSource);
        if (c.mapSource < 0)
            for (int i = 0; i < kMapFolderCount; ++i) SetDriveMapFolder(i, tString());
        tSharedRef<tMemoryVolumeDevice> drive = MountMemoryVolume(image, kDeviceRawDrive, c.drive);
        EXPECT_EQ(ListedNames(*drive), c.names) << "drive " << c.drive << " source " << c.mapSource;
        if (c.drive == 1) {
            Export(*drive);
            EXPECT_NE(MtoolsNames(Image(), 0, "::/").size(), 0u);
            // The volume was built without a Sonar folder, so mdir succeeds only if the mount
            // created one.
            std::string out;
            EXPECT_EQ(RunTool({"mdir", "-i", Image(), "::/Sonar"}, &out), 0) << out;
        }
        // The last three cases all use drive 0, so it is emptied before the next mount.
        EmptyDrive(c.drive);
    }
}

TEST_F(FatVolumeDeviceTest, SonarFolderFilesAreListedOnLaterDrives)
{
    const std::vector<uint8_t> image =
        Volume({Folder("::/Sonar"), Copy("::/Sonar/Trip.slg"), Copy("::/Top.usr"), Folder("::/Deep"),
                Copy("::/Deep/Not.txt")});
    tSharedRef<tMemoryVolumeDevice> drive = MountMemoryVolume(image, kDeviceRawDrive, 1);
    // Drive 1 lists the root and Sonar only: Deep/Not.txt stays out, although a memory card would
    // list files in such a folder.
    EXPECT_EQ(ListedNames(*drive), (tNames{"Top.usr", "Trip.slg"}));
}

// A later drive whose Sonar folder cannot be made (its root directory is
// full) says so in one line of the debug log, with no empty line after it.
TEST_F(FatVolumeDeviceTest, AFailedSonarFolderIsOneLogLine)
{
    std::vector<std::string> fill = {"mmd", "-i", "IMG"};
    // F0 to F15 take all 16 entries of the root directory created below. On FAT12 the root has a
    // fixed size and cannot grow, so there is no entry left for Sonar.
    for (int k = 0; k < 16; ++k) fill.push_back("::/F" + std::to_string(k));
    std::vector<uint8_t> image = MakeFatImage(dir, 4096, {"-F", "12", "-r", "16"});
    WriteFileBytes(Image(), image);
    std::string out;
    // This image does not go through Volume(), so the placeholder has to be replaced here.
    for (std::string& a : fill)
        if (a == "IMG") a = Image();
    ASSERT_EQ(RunTool(fill, &out), 0) << out;

    const std::string log = dir.File("debug.txt");
    // The log path is set for the mount alone, so the lines read below come from the mount.
    LogSetFilePath(log.c_str());
    tSharedRef<tMemoryVolumeDevice> drive = MountMemoryVolume(ReadFileBytes(Image()), kDeviceRawDrive, 1);
    LogSetFilePath(nullptr);
    // Failing to make the folder does not fail the mount; the volume is still usable.
    ASSERT_EQ(drive->volumeReady, 1);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "pc_mkdir(\"B:\\Sonar\") failed"), lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), 0);
}

// A folder or file whose path is longer than the file system's limit (511
// characters) cannot be opened: the mount says so in the log, once each,
// instead of leaving it out without a word; what fits is listed.
TEST_F(FatVolumeDeviceTest, PathsBeyondTheLimitAreNamedInTheLog)
{
    // Lengths as the device sees them: "A:\" plus 200, a backslash and 200 more make 404
    // characters for `b`. Near.txt brings that to 413 and fits. The name of 110 letters plus
    // ".txt" brings it to 519, and folder `c` to 605, so both are too long.
    const std::string a = "::/" + std::string(200, 'a'), b = a + "/" + std::string(200, 'b');
    const std::string c = b + "/" + std::string(200, 'c');
    std::vector<uint8_t> image = Volume({Folder(a), Folder(b), Folder(c), Copy(b + "/Near.txt"),
                                         Copy(b + "/" + std::string(110, 'f') + ".txt"), Copy(c + "/Deep.txt")});
    const std::string log = dir.File("debug.txt");
    LogSetFilePath(log.c_str());
    tSharedRef<tMemoryVolumeDevice> card = MountMemoryVolume(image, kDeviceMemoryCard, 0);
    LogSetFilePath(nullptr);
    ASSERT_EQ(card->volumeReady, 1);
    EXPECT_EQ(ListedNames(*card), (tNames{"Near.txt"}));
    std::ifstream in(log);
    std::vector<std::string> notes;
    for (std::string line; std::getline(in, line);)
        if (line.find("not listed: its path is longer than 511 characters") != std::string::npos) notes.push_back(line);
    // One note for the long file name and one for folder `c`. Deep.txt gets none of its own, since
    // the folder holding it is never opened.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("..."), std::string::npos);
}

TEST_F(FatVolumeDeviceTest, FileNamesAndTheirValidation)
{
    tSharedRef<tMemoryVolumeDevice> card = MountMemoryVolume(Volume({}), kDeviceMemoryCard, 0);
    struct tCase {
        const char* name;
        int32_t status;
    } const cases[] = {
        {"Track 1.slg", 0}, {"a[1](2)@`_^$~!#%&-{}'.x", 0}, {"\xE9t\xE9.txt", 0}, {"", 2},   {"a/b", 2},
        {"a\\b", 2},        {"a:b", 2},                      {"a*b", 2},            {"a?b", 2}, {"a\"b", 2},
        {"a<b>", 2},        {"a|b", 2},                      {"a+b", 2},            {"a,b", 2}, {"tab\tx", 2},
    };
    // Status 0 accepts a name and 2 refuses it. Besides separators and wildcards, the refused ones
    // include the empty name, "+", "," and a control character, while single bytes above 0x7F
    // pass.
    for (const tCase& c : cases) EXPECT_EQ(card->ValidateFileName(tString(c.name)), c.status) << c.name;
}

TEST_F(FatVolumeDeviceTest, CreatedFilesAreWrittenCutAndReadBack)
{
    tSharedRef<tMemoryVolumeDevice> drive = MountMemoryVolume(Volume({}), kDeviceRawDrive, 1);
    const int32_t cluster = drive->GetBlockSize();
    ASSERT_EQ(cluster, int32_t(pc_cluster_size(1)));
    // Two whole clusters and 700 bytes, so that the file ends inside a cluster and also inside a
    // 512-byte unit (700 = 512 + 188).
    const std::vector<uint8_t> bytes = Pattern(size_t(cluster) * 2 + 700, 4);

    tDateTime when;
    when.year = 2009;
    when.month = 5;
    when.day = 6;
    when.hour = 7;
    when.minute = 8;
    // FAT keeps modification times in steps of two seconds; an even value survives the round trip
    // exactly.
    when.second = 10;
    int16_t file = -1;
    ASSERT_EQ(drive->CreateFile(42, tString("B:\\Sonar\\Trip.slg"), int32_t(when.ToSeconds()), 0x20, 2, 0, file), 0);
    EXPECT_EQ(drive->GetCatalogueId(file), 42);
    int32_t room = 0;
    std::vector<uint8_t> padded(bytes);
    // Rounds up to whole 512-byte units and adds two more. With 2048-byte clusters, for example,
    // 4796 bytes round up to 5120 and become 6144.
    padded.resize((bytes.size() + 511) / 512 * 512 + 1024);  // two units past the end
    for (size_t at = 0; at < padded.size(); at += 512) {
        // WriteBlock needs space that is already allocated, so clusters are appended until the
        // whole unit at `at` fits. The sum is done in 64 bits so that it cannot overflow.
        while (int64_t(at) + 512 > room) {
            ASSERT_TRUE(drive->AppendBlock(file));
            room += cluster;
        }
        drive->WriteBlock(file, int32_t(at), padded.data() + at);
    }
    // Passes the real length, which must cut off the padding written above; the length, the
    // read-back and the later mtools read would all show any left-over bytes.
    drive->CloseWrite(file, int32_t(bytes.size()));
    EXPECT_EQ(drive->GetFileLength(file), int32_t(bytes.size()));
    EXPECT_EQ(drive->GetFileTime(file), int32_t(when.ToSeconds()));
    EXPECT_EQ(ReadWholeFile(*drive, file), bytes);
    // Measures the file again on the volume; the result must agree with the length recorded at
    // closing.
    EXPECT_TRUE(drive->RefreshFileLength(file));
    EXPECT_EQ(drive->GetFileLength(file), int32_t(bytes.size()));

    // A chart goes into VecChart\Charts; names already present, refused names
    // and another drive's letter are turned away.
    int16_t chart = -1;
    EXPECT_EQ(WriteWholeFile(*drive, "Harbour.nv2", 12, Pattern(600, 5), &chart), 0);
    // Trip.slg already exists in Sonar, so this is a duplicate even though the folder and the case
    // differ: status 8. A refused name or drive letter gives 5.
    EXPECT_EQ(drive->CreateFile(1, tString("Other\\trip.SLG"), 0, 0, 2, 0, file), 8);
    EXPECT_EQ(drive->CreateFile(1, tString("Bad?.txt"), 0, 0, 4, 0, file), 5);
    EXPECT_EQ(drive->CreateFile(1, tString("A:\\Elsewhere.txt"), 0, 0, 4, 0, file), 5);
    // `file` held a valid index from the first CreateFile, so -1 shows that a refused call resets
    // it.
    EXPECT_EQ(file, -1);
    // Comes before Export, because mtools and fsck look only at the bytes in drive->image.
    drive->Flush();

    Export(*drive);
    EXPECT_EQ(MtoolsRead(dir, Image(), 0, "::/Sonar/Trip.slg"), bytes);
    EXPECT_EQ(MtoolsRead(dir, Image(), 0, "::/VecChart/Charts/Harbour.nv2"), Pattern(600, 5));
    std::string report;
    EXPECT_TRUE(FsckClean(dir, drive->image, &report)) << report;
}

TEST_F(FatVolumeDeviceTest, RenameAndDeleteStatuses)
{
    tSharedRef<tMemoryVolumeDevice> card =
        MountMemoryVolume(Volume({Copy("::/One.txt"), Copy("::/Two.txt")}), kDeviceMemoryCard, 0);
    const int16_t one = FindListed(*card, "One.txt");
    const int16_t two = FindListed(*card, "Two.txt");
    ASSERT_GE(one, 0);
    EXPECT_FALSE(ReadWholeFile(*card, one).empty());  // leaves an idle read handle
    EXPECT_EQ(card->RenameFile(-1, tString("X.txt")), 1);
    EXPECT_EQ(card->RenameFile(one, tString("bad/name")), 4);
    // Two.txt is another file on the card, and the clash is found although the case differs.
    EXPECT_EQ(card->RenameFile(one, tString("TWO.TXT")), 6);
    EXPECT_EQ(card->RenameFile(one, tString("Three.txt")), 0);
    // A rename keeps the file's index, so callers can go on using the one they hold.
    EXPECT_EQ(FindListed(*card, "Three.txt"), one);
    EXPECT_EQ(card->DeleteFile(two), 0);
    EXPECT_FALSE(card->IsFileValid(two));
    // A deleted file and an index that never existed give the same status.
    EXPECT_EQ(card->DeleteFile(two), 2);
    EXPECT_EQ(card->DeleteFile(1000), 2);
    Export(*card);
    tNames onVolume = MtoolsNames(Image(), 0, "::/");
    // Only the names matter here, so differences in case between what was written and what mtools
    // prints are removed.
    for (std::string& n : onVolume) std::transform(n.begin(), n.end(), n.begin(), ::toupper);
    EXPECT_EQ(onVolume, (tNames{"THREE.TXT"}));
}

TEST_F(FatVolumeDeviceTest, ReadingManyFilesKeepsWithinTheHandleLimit)
{
    std::vector<std::vector<std::string>> commands;
    // One mcopy call with 110 sources is enough, more files than the file system has handles.
    std::vector<std::string> many = {"mcopy", "-i", "IMG"};
    for (int i = 0; i < 110; ++i) {
        const std::string local = dir.File("f" + std::to_string(i) + ".txt");
        WriteFileBytes(local, Pattern(600, uint32_t(i)));
        many.push_back(local);
    }
    many.push_back("::/");
    commands.push_back(many);
    tSharedRef<tMemoryVolumeDevice> card = MountMemoryVolume(Volume(commands), kDeviceMemoryCard, 0);
    ASSERT_EQ(ListedNames(*card).size(), 110u);
    for (int i = 0; i < 110; ++i) {
        const int16_t file = FindListed(*card, "F" + std::to_string(i) + ".txt");
        ASSERT_GE(file, 0) << i;
        // The contents depend on `i`, so a handle reused for the wrong file would return different
        // bytes.
        EXPECT_EQ(ReadWholeFile(*card, file), Pattern(600, uint32_t(i))) << i;
        EXPECT_LE(tFatVolumeDevice::OpenFatHandleCount(), tFatVolumeDevice::kHandleLimit);
    }
    // This card is the only device mounted, so its own count must match the count shared by all
    // devices.
    EXPECT_EQ(card->openHandleCount, tFatVolumeDevice::OpenFatHandleCount());

    // Measuring a file again reuses its handle: the file system's 100
    // handles would run out otherwise.
    const int16_t file = FindListed(*card, "F0.txt");
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(card->RefreshFileLength(file)) << i;
    EXPECT_EQ(card->GetFileLength(file), 600);
    EXPECT_EQ(card->openHandleCount, tFatVolumeDevice::OpenFatHandleCount());
}

// A file the list has no record for is not left behind on the volume.
TEST_F(FatVolumeDeviceTest, CreateWithTheListFullLeavesNothing)
{
    tSharedRef<tMemoryVolumeDevice> card =
        MountMemoryVolume(Volume({Copy("::/One.txt"), Copy("::/Two.txt")}), kDeviceMemoryCard, 0);
    // Both records are in use after the mount; setting the count to 2 leaves no free one for a
    // third file.
    card->fileCount = 2;
    const int32_t handles = tFatVolumeDevice::OpenFatHandleCount();
    // Starts at a value other than -1, so the check below proves that the failing call sets it.
    int16_t file = 5;
    EXPECT_EQ(card->CreateFile(1, tString("Three.txt"), 0, 0, 4, 0, file), 2);
    EXPECT_EQ(file, -1);
    // The failed create must also close any handle it opened, or repeated failures would use up
    // the limited supply.
    EXPECT_EQ(tFatVolumeDevice::OpenFatHandleCount(), handles);
    Export(*card);
    EXPECT_EQ(MtoolsNames(Image(), 0, "::/").size(), 2u);
}

TEST_F(FatVolumeDeviceTest, VolumeStatesAndLabels)
{
    // No medium, a medium without a volume, a mounted volume.
    tSharedRef<tMemoryVolumeDevice> card =
        tSharedRef<tMemoryVolumeDevice>::New(std::vector<uint8_t>(4096 * 512), kDeviceMemoryCard, int16_t(0));
    SetDriveDevice(0, card);
    card->present = false;
    card->Mount();
    int32_t state = -1;
    card->GetVolumeState(state);
    EXPECT_EQ(state, kVolumeNoMedia);
    card->present = true;
    // The device is mounted again after `present` changes, so the state read next belongs to the
    // new medium.
    card->Mount();
    card->GetVolumeState(state);
    EXPECT_EQ(state, kVolumeUnusable);
    int16_t file = 0;
    EXPECT_EQ(card->CreateFile(1, tString("A.txt"), 0, 0, 4, 0, file), 4);
    // The labelled card below uses drive 0 too.
    EmptyDrive(0);

    tSharedRef<tMemoryVolumeDevice> labelled = MountMemoryVolume(Volume({}), kDeviceMemoryCard, 0);
    labelled->GetVolumeState(state);
    EXPECT_EQ(state, kVolumeMounted);
    EXPECT_EQ(labelled->GetTransferUnit(), 512);
    EXPECT_EQ(labelled->SetVolumeLabel(tString("bad*")), 3);
    EXPECT_EQ(labelled->SetVolumeLabel(tString("NEW LABEL")), 0);
    tString name;
    labelled->GetDeviceName(name);
    EXPECT_EQ(Text(name), "New Label");
    Export(*labelled);
    std::string out;
    // mlabel reads the label from the exported image, which shows that it reached the volume and
    // not just the name the device displays.
    RunTool({"mlabel", "-s", "-i", Image()}, &out);
    EXPECT_NE(out.find("NEW LABEL"), std::string::npos) << out;
}

TEST_F(FatVolumeDeviceTest, ForeignNamesListApartAndOpenTheirOwnFiles)
{
    // Names beyond the unit's fonts, written by mtools in a UTF-8 locale, and
    // a Cyrillic one the unit can show (font page 1: Д is "E", о "p", м "n").
    const char* const names[] = {"日本.txt", "中国.txt", "Дом.txt"};
    std::vector<std::vector<std::string>> commands;
    for (int i = 0; i < 3; ++i) {
        WriteFileBytes(dir.File("in" + std::to_string(i)), Pattern(700, uint32_t(20 + i)));
        // Without a UTF-8 locale mcopy could not interpret the names in its arguments.
        commands.push_back(
            {"env", "LC_ALL=C.UTF-8", "mcopy", "-i", "IMG", dir.File("in" + std::to_string(i)), std::string("::/") + names[i]});
    }
    tSharedRef<tMemoryVolumeDevice> card = MountMemoryVolume(Volume(commands), kDeviceMemoryCard, 0);
    ASSERT_EQ(card->volumeReady, 1);
    EXPECT_EQ(ListedNames(*card), (tNames{"??.txt", "??.txt", "Epn.txt"}));
    tString shown;
    card->GetFileName(shown, FindListed(*card, "Epn.txt"));
    // In the text form, |1| switches to font page 1 and |0| switches back for the extension.
    EXPECT_EQ(std::string(shown.ToText().Get()), "|1|Epn|0|.txt");
    // Every listed file opens its own bytes.
    std::vector<std::vector<uint8_t>> contents;
    for (int16_t i = 0; i < card->fileCount; ++i)
        if (card->IsFileValid(i)) contents.push_back(ReadWholeFile(*card, i));
    // Both sides are sorted since the order in the list does not matter; the seeds 20 to 22 make
    // each file's bytes distinct.
    std::sort(contents.begin(), contents.end());
    std::vector<std::vector<uint8_t>> expected{Pattern(700, 20), Pattern(700, 21), Pattern(700, 22)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contents, expected);

    // A Cyrillic name given to the device reaches the volume as written.
    int16_t file = -1;
    // The reverse direction: on font page 1, "M", "f" and "s" stand for Л, е and с, and the volume
    // must receive the Cyrillic letters.
    EXPECT_EQ(WriteWholeFile(*card, "|1|Mfs|0|.txt", 4, Pattern(100, 30), &file), 0);  // Лес.txt
    Export(*card);
    std::string out;
    EXPECT_EQ(RunTool({"env", "LC_ALL=C.UTF-8", "mdir", "-b", "-i", Image(), "::/"}, &out), 0);
    EXPECT_NE(out.find("::/Лес.txt"), std::string::npos) << out;
}

}  // namespace
