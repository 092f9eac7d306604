// Loading the map sets from the drives: which catalogued files become
// libraries (drive and file kinds, lengths, the demo background map, files
// being written, damaged files), companion header files, background serials
// and dates, the trimming that a serial-1002 background map brings, the
// display order, the definition cache across reloads and the data notices
// shown once; over a FAT card image made with mtools, a host map folder and
// the background-map file beside the flash image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "maps/database/database.h"
#include "maps/database/map_sets.h"
#include "maps/mv7/mv7_index_records.h"
#include "maps/mv7/mv7_library.h"
#include "maps/mv7/mv7_records.h"
#include "maps/database/map_strings.h"
#include "storage/drive_devices.h"
#include "storage/host_file_devices.h"
#include "storage/file_stream.h"
#include "storage/map_file_kinds.h"
#include "storage/storage_paths.h"
#include "storage/support/drive_test_support.h"
#include "storage/support/fat_test_support.h"

namespace {

using tBytes = std::vector<uint8_t>;

tBytes Fixture(const std::string& name)
{
    return ReadFileBytes(std::string(UNITSIM_SOURCE_DIR "/tests/maps/fixtures/") + name);
}

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i)->code);
    return out;
}

// A drive of any kind holding files in memory, the kind of each taken from
// its name as on every drive.
class tListedDrive final : public tMemoryFatDevice {
public:
    struct tFile {
        std::string name;
        tBytes bytes;
        int32_t catalogueId = -1;
    };

    tListedDrive(int32_t driveKind, int16_t drive, std::vector<tFile> list)
        : tMemoryFatDevice({}, drive), files(std::move(list))
    {
        kind = driveKind;
        transferUnit = 512;
        blockBuffer = tSharedRef<uint8_t>::NewArray(512);
        fileCount = static_cast<int16_t>(files.size());
        volumeReady = 1;
    }

    std::vector<tFile> files;

    // Cases reuse drive numbers with new bytes: no block cache.
    bool IsCacheable() override { return false; }
    bool IsFileValid(int16_t file) override { return file >= 0 && file < fileCount; }
    int32_t GetFileLength(int16_t file) override
    {
        return IsFileValid(file) ? static_cast<int32_t>(files[size_t(file)].bytes.size()) : 0;
    }
    int32_t GetFileKind(int16_t file) override
    {
        return IsFileValid(file) ? MapFileKindOfName(files[size_t(file)].name.c_str()) : 0;
    }
    void GetFileName(tString& name, int16_t file) override
    {
        name = IsFileValid(file) ? tString(files[size_t(file)].name.c_str()) : tString();
    }
    bool HasCatalogueId(int16_t file, int32_t id) override
    {
        return IsFileValid(file) && files[size_t(file)].catalogueId == id;
    }
    void SetCatalogueId(int16_t file, int32_t id) override
    {
        if (IsFileValid(file)) files[size_t(file)].catalogueId = id;
    }
    int32_t GetCatalogueId(int16_t file) override { return IsFileValid(file) ? files[size_t(file)].catalogueId : -1; }
    const uint8_t* ReadBlock(int16_t file, int32_t offset) override
    {
        if (!IsFileValid(file) || offset < 0) return nullptr;
        const tBytes& bytes = files[size_t(file)].bytes;
        std::memset(blockBuffer.Get(), 0, 512);
        if (size_t(offset) < bytes.size()) {
            std::memcpy(blockBuffer.Get(), bytes.data() + offset, std::min<size_t>(512, bytes.size() - size_t(offset)));
        }
        return blockBuffer.Get();
    }
};

std::vector<tString> gNotices;

void CollectNotice(const tString& text)
{
    gNotices.push_back(text);
}

class MapSetsLoadTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        if (IsSkipped()) return;
        SetFlashImageName(dir.File("unit.fl0").c_str());
        gNotices.clear();
        ResetMapNoticesShown();
        SetMapNoticeSink(CollectNotice);
        tEventGenerator::The().ApplyDemoMode(false);
    }
    void TearDown() override
    {
        TheDatabase() = tDatabase();
        SetMapNoticeSink(nullptr);
        ResetMapNoticesShown();
        tEventGenerator::The().ApplyDemoMode(false);
        DriveTest::TearDown();
        SetFlashImageName(nullptr);
    }

    tSharedRef<tListedDrive> Listed(int16_t drive, int32_t kind, std::vector<tListedDrive::tFile> files)
    {
        tSharedRef<tListedDrive> device = tSharedRef<tListedDrive>::New(kind, drive, std::move(files));
        SetDriveDevice(drive, device);
        return device;
    }
    // Mounts and catalogues every drive, then loads the map sets.
    void Load()
    {
        TheDriveManager().CheckMediaChange();
        LoadMapSets();
    }
    // The file names of the libraries in list order; each library's number
    // must be its position.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        const tDatabase& db = TheDatabase();
        for (int32_t i = 0; i < db.libraries.count; ++i) {
            EXPECT_EQ(db.libraries[i]->mLibraryNumber, i);
            EXPECT_TRUE(db.libraries[i]->Usable());
            names.push_back(Narrow(db.libraries[i]->mFileName));
        }
        return names;
    }
};

tBytes Flipped(tBytes bytes, size_t at)
{
    bytes.at(at) ^= 0x40;
    return bytes;
}

tBytes Cut(tBytes bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

tBytes Longer(tBytes bytes)
{
    bytes.push_back(0);
    return bytes;
}

// ----- which files are taken -------------------------------------------------

TEST_F(MapSetsLoadTest, FilesTakenByDriveKindFileKindAndLength)
{
    const tBytes scene = Fixture("scene_v5.mv7");
    const tBytes sizes = Fixture("sizes_do_not_add_up.mv7");
    const tBytes background = Fixture("background_1003.mv7");
    const tBytes demo = Fixture("length_765630.mv7");
    ASSERT_EQ(demo.size(), 765630u);
    tBytes version10 = scene;
    version10[4] = 10;
    tBytes format4 = scene;
    format4[2] = 4;
    struct tCase {
        const char* what;
        int32_t driveKind;
        const char* name;
        tBytes bytes;
        bool demoMode;
        bool taken;
    };
    const tCase cases[] = {
        {"library on a card", kDeviceMemoryCard, "a.mv7", scene, false, true},
        {"library on the flash", kDeviceInternalFlash, "a.mv7", scene, false, true},
        {"library in the host folder", kDeviceMapDirectory, "a.mv7", scene, false, true},
        {"library on the built-in storage", kDeviceBackgroundMap, "a.mv7", scene, false, true},
        {"library of the second extension", kDeviceMemoryCard, "a.lcm", scene, false, true},
        {"other file kind", kDeviceMemoryCard, "a.bin", scene, false, false},
        {"sizes do not add up on a card", kDeviceMemoryCard, "a.mv7", sizes, false, false},
        {"sizes do not add up in the host folder", kDeviceMapDirectory, "a.mv7", sizes, false, true},
        {"sizes do not add up on the flash", kDeviceInternalFlash, "a.mv7", sizes, false, true},
        {"sizes do not add up on a drive image", kDeviceRawDrive, "a.mv7", sizes, false, false},
        {"one byte more on a card", kDeviceMemoryCard, "a.mv7", Longer(scene), false, false},
        {"background map on a card", kDeviceMemoryCard, "b.mb7", background, false, false},
        {"background map in the host folder", kDeviceMapDirectory, "b.mb7", background, false, false},
        {"background map on the flash", kDeviceInternalFlash, "b.mb7", background, false, true},
        {"background map on the built-in storage", kDeviceBackgroundMap, "b.mb7", background, false, true},
        {"765630-byte background map", kDeviceInternalFlash, "b.mb7", demo, false, false},
        {"765630-byte background map in demo mode", kDeviceInternalFlash, "b.mb7", demo, true, true},
        {"765631-byte background map", kDeviceInternalFlash, "b.mb7", Longer(demo), false, true},
        {"765630-byte library", kDeviceInternalFlash, "a.mv7", demo, false, true},
        {"version 10", kDeviceInternalFlash, "a.mv7", version10, false, false},
        {"format word 4", kDeviceInternalFlash, "a.mv7", format4, false, false},
        {"signature flipped", kDeviceInternalFlash, "a.mv7", Flipped(scene, 0), false, false},
        {"empty file", kDeviceInternalFlash, "a.mv7", tBytes(), false, false},
        {"header only", kDeviceMapDirectory, "a.mv7", Cut(scene, 26), false, false},
        // Damaged files pass the catalogue checks where lengths are not
        // compared, and then fail to open.
        {"truncated in the host folder", kDeviceMapDirectory, "a.mv7", Fixture("truncated_v5.mv7"), false, false},
        {"cut at the definitions", kDeviceMapDirectory, "a.mv7", Cut(scene, 9000), false, false},
        {"header sum flipped", kDeviceMapDirectory, "a.mv7", Flipped(scene, 24), false, false},
        {"header block flipped (v6 CRC)", kDeviceMapDirectory, "a.mv7", Flipped(Fixture("scene_v6.mv7"), 60), false,
         false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        TheDriveManager().Reset();
        EmptyDrive(2);
        tEventGenerator::The().ApplyDemoMode(c.demoMode);
        Listed(2, c.driveKind, {{c.name, c.bytes}});
        Load();
        EXPECT_EQ(TheDatabase().libraries.count, c.taken ? 1 : 0);
        EXPECT_EQ(TheDatabase().libraries.count == 0, TheDatabase().libraries.elements == nullptr);
    }
}

TEST_F(MapSetsLoadTest, FileBeingWrittenIsPassedOver)
{
    Listed(2, kDeviceMemoryCard, {{"a.mv7", Fixture("scene_v5.mv7")}, {"b.mv7", Fixture("scene_v4.mv7")}});
    TheDriveManager().CheckMediaChange();
    int32_t id = -1;
    ASSERT_TRUE(LookUpFileByName(2, tString("a.mv7"), id));
    TheDriveManager().SetFileBeingWritten(id, 1);
    LoadMapSets();
    EXPECT_EQ(Names(), (std::vector<std::string>{"b.mv7"}));
}

// ----- background maps --------------------------------------------------------

TEST_F(MapSetsLoadTest, NewestBackgroundSerialStaysWithItsDate)
{
    // The older map first and last: it goes either way; equal serials stay.
    struct tCase {
        std::vector<const char*> files;
        std::vector<std::string> kept;
        int32_t serial;
        int32_t date;
    };
    const int32_t dec31of2020 = 662688000;  // seconds from 1 January 2000
    const int32_t jan15of2019 = 600825600;
    int32_t feb30of2021 = 0;
    {
        int32_t serial = 0;
        ReadBackgroundMark(tString("1005~2~30~2021"), serial, feb30of2021);
    }
    const tCase cases[] = {
        {{"background_1003.mv7", "background_1005.mv7"}, {"b1.mb7"}, 1005, feb30of2021},
        {{"background_1005.mv7", "background_1003.mv7"}, {"b0.mb7"}, 1005, feb30of2021},
        {{"background_1003.mv7"}, {"b0.mb7"}, 1003, dec31of2020},
        {{"background_1003.mv7", "background_1003.mv7"}, {"b0.mb7", "b1.mb7"}, 1003, dec31of2020},
        {{"background_1002.mv7", "scene_v5.mv7"}, {"b0.mb7", "b1.mb7"}, 1002, jan15of2019},
        {{"scene_v5.mv7"}, {"b0.mb7"}, 0, -1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.kept.front());
        TheDriveManager().Reset();
        EmptyDrive(2);
        std::vector<tListedDrive::tFile> files;
        for (const char* f : c.files) {
            files.push_back({"b" + std::to_string(files.size()) + ".mb7", Fixture(f)});
        }
        Listed(2, kDeviceInternalFlash, files);
        Load();
        EXPECT_EQ(Names(), c.kept);
        EXPECT_EQ(TheDatabase().backgroundSerial, c.serial);
        EXPECT_EQ(TheDatabase().backgroundDate, c.date);
    }
}

TEST_F(MapSetsLoadTest, DamagedNewerBackgroundMapLeavesTheOlderOne)
{
    // Cut inside its search indexes: the block arrays (and with them the
    // background mark) are read before the open fails.
    Listed(2, kDeviceInternalFlash,
           {{"b0.mb7", Fixture("background_1003.mv7")}, {"b1.mb7", Cut(Fixture("background_1005.mv7"), 17700)}});
    Load();
    EXPECT_EQ(Names(), (std::vector<std::string>{"b0.mb7"}));
    EXPECT_EQ(TheDatabase().backgroundSerial, 1003);
}

TEST_F(MapSetsLoadTest, Serial1002TrimsAddressTablesOfTheOtherMaps)
{
    // Without the 1002 map the card map keeps its street names and places.
    Listed(2, kDeviceMemoryCard, {{"a.mv7", Fixture("scene_v5.mv7")}});
    Load();
    ASSERT_EQ(Names(), (std::vector<std::string>{"a.mv7"}));
    EXPECT_EQ(TheDatabase().libraries[0]->mStreetNameCount, 4u);
    EXPECT_EQ(TheDatabase().libraries[0]->mPlaceTableCount, 3u);

    TheDriveManager().Reset();
    Listed(3, kDeviceBackgroundMap, {{"b.mb7", Fixture("background_1002.mv7")}});
    Load();
    ASSERT_EQ(Names(), (std::vector<std::string>{"a.mv7", "b.mb7"}));
    const tMV7Library& card = *TheDatabase().libraries[0];
    const tMV7Library& background = *TheDatabase().libraries[1];
    EXPECT_EQ(card.mStreetNameCount, 0u);
    EXPECT_EQ(card.mPlaceTableCount, 0u);
    EXPECT_EQ(background.mStreetNameCount, 4u);
    // The built-in library holds 12 definitions: the dropped numbers lie
    // beyond them, so every definition it has stays readable.
    ASSERT_EQ(background.DefinitionCount(), 12);
    for (int16_t d = 0; d < background.DefinitionCount(); ++d) {
        EXPECT_EQ(background.mDefinitionBytes[d] != nullptr, card.mDefinitionBytes[d] != nullptr) << d;
    }
}

TEST_F(MapSetsLoadTest, Serial1002DropsBuiltInDefinitionsBelowTheCount)
{
    // A built-in library of 54 definitions whose own serial is 1002: its
    // definitions 16, 19, 20, 21, 24, 26, 33, 34, 40 and 51..53 go; on the
    // internal flash (not built-in storage) all stay.
    const std::vector<int16_t> dropped = {16, 19, 20, 21, 24, 26, 33, 34, 40, 51, 52, 53};
    for (const int32_t kind : {int32_t{kDeviceBackgroundMap}, int32_t{kDeviceInternalFlash}}) {
        SCOPED_TRACE(kind);
        TheDriveManager().Reset();
        EmptyDrive(2);
        Listed(2, kind, {{"b.mb7", Fixture("background_54_definitions.mv7")}});
        Load();
        ASSERT_EQ(TheDatabase().libraries.count, 1);
        EXPECT_EQ(TheDatabase().backgroundSerial, 1002);
        const tMV7Library& lib = *TheDatabase().libraries[0];
        ASSERT_EQ(lib.DefinitionCount(), 54);
        for (int16_t d = 0; d < 54; ++d) {
            const bool gone = kind == kDeviceBackgroundMap && std::count(dropped.begin(), dropped.end(), d) == 1;
            EXPECT_EQ(lib.GetFeatureDefinition(d) == nullptr, gone) << d;
        }
        EXPECT_EQ(lib.GetFeatureDefinition(54), nullptr);
    }
}

// ----- order, companions, cache -------------------------------------------------

TEST_F(MapSetsLoadTest, OrderedByRankWithCatalogueOrderKeptForEqualRanks)
{
    // Ranks: v6 500, v5 1000 (card), v5 on the built-in storage 100.
    Listed(2, kDeviceMemoryCard,
           {{"v6.mv7", Fixture("scene_v6.mv7")}, {"v5.mv7", Fixture("scene_v5.mv7")}, {"v4.mv7", Fixture("scene_v4.mv7")}});
    Listed(3, kDeviceBackgroundMap, {{"rom.mv7", Fixture("scene_v5.mv7")}});
    Load();
    EXPECT_EQ(Names(), (std::vector<std::string>{"v5.mv7", "v4.mv7", "v6.mv7", "rom.mv7"}));
    const tMV7Library& rom = *TheDatabase().libraries[3];
    EXPECT_EQ(rom.mSortRank, 100u);
    EXPECT_EQ(rom.mBuiltInStorage, 1);
    // The identification texts are not kept after loading.
    EXPECT_TRUE(rom.mName.IsEmpty());
    EXPECT_TRUE(rom.mThirdText.IsEmpty());
    EXPECT_EQ(TheDatabase().detailedSearch, 1);
}

TEST_F(MapSetsLoadTest, DefinitionOwnersFollowTheirLibraries)
{
    // v6 (rank 500) loads first and v5 (rank 1000) shares its definitions;
    // after ordering v5 is library 0 and its shared definitions still name
    // the v6 library, now number 1. The sixth kind is each library's own.
    Listed(2, kDeviceMemoryCard, {{"v6.mv7", Fixture("scene_v6.mv7")}, {"v5.mv7", Fixture("scene_v5.mv7")}});
    Load();
    ASSERT_EQ(Names(), (std::vector<std::string>{"v5.mv7", "v6.mv7"}));
    const tMV7Library& v5 = *TheDatabase().libraries[0];
    const tMV7Library& v6 = *TheDatabase().libraries[1];
    EXPECT_EQ(v5.GetDefinitionLibraryId(3), 1);
    EXPECT_EQ(v6.GetDefinitionLibraryId(3), 1);
    EXPECT_EQ(v5.GetDefinitionLibraryId(11), 0);

    // A background map that a newer one pushes out leaves the definitions it
    // gave (to both others here) without an owner; the others close up.
    TheDriveManager().Reset();
    EmptyDrive(2);
    Listed(2, kDeviceInternalFlash,
           {{"old.mb7", Fixture("background_1003.mv7")}, {"map.mv7", Fixture("scene_v5.mv7")},
            {"new.mb7", Fixture("background_1005.mv7")}});
    Load();
    ASSERT_EQ(Names(), (std::vector<std::string>{"map.mv7", "new.mb7"}));
    EXPECT_EQ(TheDatabase().libraries[0]->GetDefinitionLibraryId(3), -1);
    EXPECT_EQ(TheDatabase().libraries[0]->GetDefinitionLibraryId(11), 0);
    EXPECT_EQ(TheDatabase().libraries[1]->GetDefinitionLibraryId(3), -1);
    EXPECT_EQ(TheDatabase().libraries[1]->GetDefinitionLibraryId(11), 1);
}

TEST_F(MapSetsLoadTest, DetailedSearchNeedsATableCOutsideTheBuiltInMap)
{
    Listed(3, kDeviceBackgroundMap, {{"b.mb7", Fixture("background_1003.mv7")}});
    Load();
    ASSERT_EQ(TheDatabase().libraries.count, 1);
    EXPECT_EQ(TheDatabase().libraries[0]->mBuiltInMap, 1);
    EXPECT_EQ(TheDatabase().detailedSearch, 0);
    Listed(2, kDeviceMemoryCard, {{"v2.mv7", Fixture("tables_v2.mv7")}});
    TheDriveManager().Reset();
    Load();
    EXPECT_EQ(TheDatabase().libraries.count, 2);
    EXPECT_EQ(TheDatabase().detailedSearch, 0);
    Listed(4, kDeviceMemoryCard, {{"v5.mv7", Fixture("scene_v5.mv7")}});
    TheDriveManager().Reset();
    Load();
    EXPECT_EQ(TheDatabase().detailedSearch, 1);
}

// The first block array's grid position of a file opened alone.
uint32_t FirstBlockGrid(const tBytes& bytes, uint32_t keepOffsets)
{
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.size()));
    std::memcpy(block.Get(), bytes.data(), bytes.size());
    tFileStream s;
    s.OpenMemory(block, static_cast<int32_t>(bytes.size()));
    tMV7Library lib;
    lib.OpenStream(s, tString("alone"), 0, keepOffsets);
    return lib.mBlockArrayCount > 0 ? lib.mBlockArrays[0].blockGrid : 0;
}

TEST_F(MapSetsLoadTest, CompanionHeaderFileOpensFirst)
{
    // The companion keeps its stored block-grid offsets and the map file
    // reuses its block arrays; a companion on another drive is not used.
    const tBytes map = Fixture("companion.mv7");
    const tBytes header = Fixture("companion.hdr");
    const uint32_t stored = FirstBlockGrid(header, 1);
    const uint32_t own = FirstBlockGrid(map, 0);
    ASSERT_NE(stored, own);
    struct tCase {
        int16_t companionDrive;
        uint32_t blockGrid;
    };
    for (const tCase c : {tCase{2, stored}, tCase{3, own}}) {
        TheDriveManager().Reset();
        EmptyDrive(2);
        EmptyDrive(3);
        std::vector<tListedDrive::tFile> files = {{"map.mv7", map}};
        const tListedDrive::tFile companion = {"map.hdr", header};
        if (c.companionDrive == 2) files.push_back(companion);
        Listed(2, kDeviceMemoryCard, files);
        if (c.companionDrive == 3) Listed(3, kDeviceMemoryCard, {companion});
        Load();
        ASSERT_EQ(Names(), (std::vector<std::string>{"map.mv7"}));
        const tMV7Library& lib = *TheDatabase().libraries[0];
        ASSERT_GT(lib.mBlockArrayCount, 0u);
        EXPECT_EQ(lib.mBlockArrays[0].blockGrid, c.blockGrid);
        EXPECT_EQ(Narrow(lib.mFileName), "map.mv7");
    }
}

TEST_F(MapSetsLoadTest, ReloadEmptiesTheDefinitionCacheAndReleasesTheOldList)
{
    Listed(2, kDeviceMemoryCard, {{"a.mv7", Fixture("scene_v5.mv7")}, {"b.mv7", Fixture("scene_v4.mv7")}});
    Load();
    ASSERT_EQ(TheDatabase().libraries.count, 2);
    tSharedRef<tMV7Library> first = TheDatabase().libraries[0];
    const tSharedRef<tFeatureDefinition> before = first->GetFeatureDefinition(3);
    ASSERT_NE(before, nullptr);

    // Library 0 is a different file after the reload; its definition 3 must
    // not come from the cache of the old library 0.
    TheDriveManager().Reset();
    EmptyDrive(2);
    Listed(2, kDeviceMemoryCard, {{"c.mv7", Fixture("scene_v3.mv7")}});
    Load();
    ASSERT_EQ(Names(), (std::vector<std::string>{"c.mv7"}));
    const tSharedRef<tFeatureDefinition> after = TheDatabase().libraries[0]->GetFeatureDefinition(3);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after.Get(), before.Get());
    // A reader that still holds a library of the old list keeps it whole.
    EXPECT_TRUE(first->Usable());
    EXPECT_EQ(first->mLibraryNumber, 0);
}

// ----- notices -----------------------------------------------------------------

TEST_F(MapSetsLoadTest, NoticesJoinedAndShownOncePerRun)
{
    Listed(2, kDeviceMemoryCard, {{"a.mv7", Fixture("notices_a.mv7")}, {"b.mv7", Fixture("notices_b.mv7")}});
    Load();
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(Narrow(gNotices[0]), "Not for navigation\nChart data: Harbour Bay survey");
    TheDriveManager().Reset();
    Load();
    EXPECT_EQ(TheDatabase().libraries.count, 2);
    EXPECT_EQ(gNotices.size(), 1u);
}

TEST_F(MapSetsLoadTest, NoNoticesShowNothing)
{
    Listed(2, kDeviceMemoryCard, {{"a.mv7", Fixture("scene_v6.mv7")}});
    Load();
    EXPECT_EQ(TheDatabase().libraries.count, 1);
    EXPECT_TRUE(gNotices.empty());
    EmptyDrive(2);
    TheDriveManager().Reset();
    Load();
    EXPECT_EQ(TheDatabase().libraries.count, 0);
    EXPECT_TRUE(gNotices.empty());
}

// ----- maps that cannot be read ------------------------------------------------

// A map file the loader skips because it fails its checks is named in the
// notice, once per run however often the maps reload; the notice of a
// sound library comes first.
TEST_F(MapSetsLoadTest, UnreadableMapFilesAreNamedOnce)
{
    const tBytes scene = Fixture("scene_v5.mv7");
    struct tCase {
        const char* what;
        tBytes bytes;
        bool named;
    };
    const tCase cases[] = {
        {"empty", tBytes(), true},
        {"truncated", Cut(scene, scene.size() - 100), true},
        {"zeros appended", Longer(scene), true},
        {"header sum bit flipped", Flipped(scene, 24), true},
        {"header block bit flipped", Flipped(Fixture("scene_v6.mv7"), 60), true},
        {"sound", scene, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        TheDriveManager().Reset();
        EmptyDrive(2);
        gNotices.clear();
        ResetMapNoticesShown();
        Listed(2, kDeviceMemoryCard, {{"a.mv7", Fixture("notices_a.mv7")}, {"BAD.MV7", c.bytes}});
        Load();
        EXPECT_EQ(TheDatabase().libraries.count, c.named ? 1 : 2);
        ASSERT_EQ(gNotices.size(), 1u);
        EXPECT_EQ(Narrow(gNotices[0]),
                  c.named ? "Not for navigation\nChart data: Harbour Bay survey\nMap file BAD.MV7 could not be read"
                          : "Not for navigation\nChart data: Harbour Bay survey");
        TheDriveManager().Reset();
        Load();
        EXPECT_EQ(gNotices.size(), 1u);
    }
}

// A file found unreadable after the notices were shown is raised on its own.
TEST_F(MapSetsLoadTest, UnreadableMapFileFoundLaterIsRaisedAlone)
{
    Listed(2, kDeviceMemoryCard, {{"a.mv7", Fixture("notices_a.mv7")}});
    Load();
    ASSERT_EQ(gNotices.size(), 1u);
    TheDriveManager().Reset();
    Listed(2, kDeviceMemoryCard, {{"a.mv7", Fixture("notices_a.mv7")}, {"C.MV7", Cut(Fixture("scene_v5.mv7"), 40)}});
    Load();
    ASSERT_EQ(gNotices.size(), 2u);
    EXPECT_EQ(Narrow(gNotices[1]), "Map file C.MV7 could not be read");
}

// A world map file that cannot be read is said as a missing world map (not
// as a map file), once; a readable one says nothing.
TEST_F(MapSetsLoadTest, MissingWorldMapIsSaid)
{
    struct tCase {
        const char* what;
        tBytes bytes;
        const char* notice;
    };
    const tCase cases[] = {
        {"no world map", tBytes(), kNoWorldMapText},
        {"damaged world map", Flipped(Fixture("background_1003.mv7"), 24), kNoWorldMapText},
        {"world map", Fixture("background_1003.mv7"), nullptr},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        TheDriveManager().Reset();
        EmptyDrive(2);
        EmptyDrive(3);
        gNotices.clear();
        ResetMapNoticesShown();
        Listed(3, kDeviceBackgroundMap, {{"Background Map.mb7", c.bytes}});
        Listed(2, kDeviceMemoryCard, {{"a.mv7", Fixture("scene_v5.mv7")}});
        Load();
        if (c.notice == nullptr) {
            EXPECT_TRUE(gNotices.empty());
        } else {
            ASSERT_EQ(gNotices.size(), 1u);
            EXPECT_EQ(Narrow(gNotices[0]), c.notice);
        }
        TheDriveManager().Reset();
        Load();
        EXPECT_EQ(gNotices.size(), c.notice == nullptr ? 0u : 1u);
        EmptyDrive(3);
    }
}

// ----- the real devices --------------------------------------------------------

TEST_F(MapSetsLoadTest, FatCardHostFolderAndBackgroundFile)
{
    // Card (FAT16 image written with mtools): a library, one whose sizes do
    // not add up and a background map, which a card may not hold.
    Insert(0, Volume({{"SCENE.MV7", Fixture("scene_v5.mv7")},
                      {"SIZES.MV7", Fixture("sizes_do_not_add_up.mv7")},
                      {"BACK.MB7", Fixture("background_1005.mv7")}}));
    // Host map folder beside the flash image: the same odd-sized library is
    // taken there; a truncated one is not.
    const std::filesystem::path folder = std::filesystem::path(dir.File("Maps0"));
    std::filesystem::create_directories(folder);
    WriteFileBytes((folder / "sizes.mv7").string(), Fixture("sizes_do_not_add_up.mv7"));
    WriteFileBytes((folder / "cut.mv7").string(), Fixture("truncated_v5.mv7"));
    SetDriveDevice(1, tSharedRef<tMapDirectoryDevice>::New(0, 1));
    // The built-in background map, read from its file.
    WriteFileBytes(dir.File("BackGroundMap16.sp0"), Fixture("background_1003.mv7"));
    SetDriveDevice(3, tSharedRef<tBackgroundMapDevice>::New(0, 3));
    Load();

    std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "Scene.mv7");
    EXPECT_EQ(names[1], dir.File("Maps0/sizes.mv7"));
    EXPECT_EQ(names[2], "Background Map.mb7");
    const tMV7Library& rom = *TheDatabase().libraries[2];
    EXPECT_EQ(rom.mBuiltInMap, 1);
    EXPECT_EQ(rom.mBackgroundMap, 1);
    EXPECT_EQ(rom.mSortRank, 100u);
    EXPECT_EQ(TheDatabase().backgroundSerial, 1003);
    EXPECT_EQ(TheDatabase().backgroundDate, 662688000);
}

// ----- string table and feature names --------------------------------------------

// A library's file with a string table appended after its own bytes; the
// loaded library is pointed at it.
class MapStringsTest : public MapSetsLoadTest {
protected:
    void LoadWithStrings(const std::vector<std::string>& texts)
    {
        tBytes bytes = Fixture("scene_v5.mv7");
        const auto table = static_cast<uint32_t>(bytes.size());
        tBytes data;
        for (const std::string& t : texts) {
            const auto offset = static_cast<uint32_t>(data.size());
            for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(offset >> (8 * k)));
            data.push_back(static_cast<uint8_t>(t.size()));
            data.insert(data.end(), t.begin(), t.end());
        }
        bytes.insert(bytes.end(), data.begin(), data.end());
        // The flash compares no lengths, so the longer file is taken.
        Listed(2, kDeviceInternalFlash, {{"a.mv7", bytes}});
        Load();
        ASSERT_EQ(TheDatabase().libraries.count, 1);
        tMV7Library& lib = *TheDatabase().libraries[0];
        lib.mTableBStart = table;
        lib.mTableBEnd = table + 4 * static_cast<uint32_t>(texts.size());
        ClearMapStringCache();
    }
};

TEST_F(MapStringsTest, NameWordsReadByNumberThroughTheCache)
{
    LoadWithStrings({"Harbour", "I- 5", "Road", "I-", "I- ", ""});
    struct tCase {
        int16_t library;
        int32_t number;
        const char* text;
    };
    const tCase cases[] = {
        {0, 0, "Harbour"}, {0, 2, "Road"}, {0, 1, "I-5"}, {0, 3, "I-"}, {0, 4, "I-"}, {0, 5, ""},
        {0, 6, ""},   // past the table
        {0, 32, ""},  // the slot of text 0, another number
        {0, -1, ""},  {-1, 0, ""}, {1, 0, ""},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(Narrow(LookupNameWord(c.library, c.number)), c.text) << c.library << ":" << c.number;
    }
    // Cached: the same number reads the cached text until the cache is
    // emptied, even when the table has moved meanwhile.
    EXPECT_EQ(Narrow(ReadMapString(0, 0)), "Harbour");
    TheDatabase().libraries[0]->mTableBStart += 4;
    EXPECT_EQ(Narrow(ReadMapString(0, 0)), "Harbour");
    ClearNameWordCache();
    EXPECT_EQ(Narrow(ReadMapString(0, 0)), "I-5");
}

TEST_F(MapStringsTest, FeatureNamesFromLabelsPartsAndLineValues)
{
    LoadWithStrings({"Harbour", "I- 5", "Road"});
    tPointStyle point;
    point.libraryPosition = 0;
    point.nameParts.count = 2;
    point.nameParts.items = tSharedRef<uint32_t>::NewArray(2);
    point.nameParts.items[0] = 0;
    point.nameParts.items[1] = 2;
    point.secondNameParts.count = 1;
    point.secondNameParts.items = tSharedRef<uint32_t>::NewArray(1);
    point.secondNameParts.items[0] = 1;
    tString name;
    BuildPointName(point, name);
    EXPECT_EQ(Narrow(name), "Harbour Road");
    BuildSecondName(point, name);
    EXPECT_EQ(Narrow(name), "I-5");
    point.label = tString("Lighthouse");
    BuildPointName(point, name);
    EXPECT_EQ(Narrow(name), "Lighthouse");

    struct tCase {
        const char* label;
        int16_t integer;
        uint8_t fraction;
        uint8_t metric;
        const char* name;
    };
    const tCase cases[] = {
        {"", 10, 200, 1, "11"},             // whole metres, rounded up from half
        {"", 10, 200, 0, "35"},             // 10.78 m = 35.37 ft
        {"", 10, 127, 1, "10"},
        {"", 10, 128, 1, "11"},
        {"", 0, 0, 1, "Harbour Road"},      // the no-value mark: named from its parts
        {"", tFixed16_8::kNoValue, 0, 0, "Harbour Road"},
        {"Quay", 10, 200, 1, "Quay"},
        {"", 1, 0, 0, "3"},                 // 3.28 ft
    };
    for (const tCase& c : cases) {
        tLineStyle line;
        line.libraryPosition = 0;
        line.nameParts = point.nameParts;
        line.label = tString(c.label);
        if (c.integer == 0 && c.fraction == 0) {
            // Read from a file, 0/0 becomes the no-value mark.
            tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(8);
            std::memset(bytes.Get(), 0, 8);
            tFileStream s;
            s.OpenMemory(bytes, 8);
            line.ReadFields(s, 0x0008);
        } else {
            line.lineValue = {c.integer, c.fraction};
        }
        BuildLineName(line, name, c.metric);
        EXPECT_EQ(Narrow(name), c.name) << c.integer << "+" << int(c.fraction) << "/256";
    }
}

TEST_F(MapSetsLoadTest, StreetNameBuiltFromTheStringTableOfTheFile)
{
    // The generator names each street twice: as the feature's label and as
    // numbers of texts in the library's string table. The "Search All"
    // index (named after definition 3, "Streets") leads to the street
    // features in the tail.
    Listed(2, kDeviceMemoryCard, {{"a.mv7", Fixture("scene_v5.mv7")}});
    Load();
    ASSERT_EQ(TheDatabase().libraries.count, 1);
    EXPECT_EQ(Narrow(LookupNameWord(0, 4)), "Harbour");
    EXPECT_EQ(Narrow(LookupNameWord(0, 9)), "Lane");
    EXPECT_EQ(Narrow(LookupNameWord(0, 10)), "");
    // After a reload library 0 is another file (version 2: no string
    // table); its words are not served from the cache.
    TheDriveManager().Reset();
    Listed(3, kDeviceMemoryCard, {{"b.mv7", Fixture("scene_v2.mv7")}});
    Load();
    ASSERT_EQ(TheDatabase().libraries.count, 2);
    EXPECT_EQ(Narrow(LookupNameWord(0, 4)), "Harbour");
    EXPECT_EQ(Narrow(LookupNameWord(1, 4)), "");
    TheDriveManager().Reset();
    EmptyDrive(2);
    Load();
    ASSERT_EQ(TheDatabase().libraries.count, 1);
    EXPECT_EQ(Narrow(LookupNameWord(0, 4)), "");
    TheDriveManager().Reset();
    EmptyDrive(3);
    Listed(2, kDeviceMemoryCard, {{"a.mv7", Fixture("scene_v5.mv7")}});
    Load();
    ASSERT_EQ(TheDatabase().libraries.count, 1);
    const tMV7Library& lib = *TheDatabase().libraries[0];
    ASSERT_GE(lib.mSearchIndexCount, 2u);
    const tSearchIndexEntry& streets = lib.mSearchIndexes[1];
    ASSERT_EQ(Narrow(streets.name), "Streets");
    ASSERT_GT(streets.itemCount, 0);
    tFileStream s;
    ASSERT_TRUE(s.Open(lib.mFileId, true));
    s.Seek(streets.dataPosition);
    tNumberedReference item;
    ReadNumberedReference(s, lib.Header().version, item);
    ASSERT_EQ(item.number, 3);
    // A definition of its own (the shared parse stays as it is), with the
    // feature read over its style.
    tFeatureDefinition definition;
    tFileStream bytes;
    bytes.OpenMemory(lib.mDefinitionBytes[3], lib.mDefinitionSizes[3]);
    ASSERT_TRUE(ReadFeatureDefinition(bytes, lib.Header().version, definition));
    ASSERT_EQ(definition.kind, 2);
    auto& line = static_cast<tLineStyle&>(*definition.style);
    s.Seek(static_cast<int32_t>(lib.mBodyEnd + item.value));
    ReadFramedRecord(s, line);
    ASSERT_FALSE(s.EndOfData());
    line.libraryPosition = 0;
    const std::string label = Narrow(line.label);
    EXPECT_EQ(label, "Harbour Road");
    tString name;
    BuildLineName(line, name, 1);
    EXPECT_EQ(Narrow(name), label);
    line.label = tString();
    ASSERT_EQ(line.nameParts.count, 2);
    BuildLineName(line, name, 0);
    EXPECT_EQ(Narrow(name), label);
}

}  // namespace

// Libraries share a definition by its name with the libraries before them,
// so maps that are loaded together must agree on their shared definitions:
// the demo map is taken beside the search scenes in a host map folder.
TEST_F(MapSetsLoadTest, DemoMapBesideTheSearchScenes)
{
    const std::filesystem::path folder = std::filesystem::path(dir.File("Maps0"));
    std::filesystem::create_directories(folder);
    for (const char* name : {"search_a.mv7", "search_b.mv7", "search_edge.mv7"}) {
        WriteFileBytes((folder / name).string(), ReadFileBytes(UNITSIM_SOURCE_DIR "/tests/search/fixtures/" + std::string(name)));
    }
    WriteFileBytes((folder / "DEMO.MV7").string(), ReadFileBytes(UNITSIM_SOURCE_DIR "/tools/maps/demo/DEMO.MV7"));
    SetDriveDevice(1, tSharedRef<tMapDirectoryDevice>::New(0, 1));
    Load();
    EXPECT_EQ(Names().size(), 4u);
}
