// Damaged map libraries: copies of the demo card's regional map that the
// test truncates, flips bits in, zeroes or loops, on a card beside the world
// map. Each either draws exactly as the undamaged map draws, or is named to
// the user in a notice; and a damaged world map beside the flash image is
// named and gives way to the copy beside the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "kernel/mail.h"
#include "maps/database/database.h"
#include "maps/database/map_drawing_task.h"
#include "maps/database/map_sets.h"
#include "plotter/plotter.h"
#include "plotter/plotter_layers.h"
#include "foundation/map_coordinates.h"
#include "position/viewport/map_viewport.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/host_file_devices.h"
#include "storage/map_file_kinds.h"
#include "storage/support/device_test_support.h"
#include "storage/support/fat_test_support.h"
#include "ui/services/alarm_state.h"
#include "ui/services/alarms_service.h"
#include "support/database_fixture.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

using tBytes = std::vector<uint8_t>;

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;
constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr int16_t kCardDrive = 2;
constexpr int16_t kWorldDrive = 3;

const std::string kWorldMapFile = UNITSIM_SOURCE_DIR "/tools/maps/demo/BackGroundMap16.sp0";

tBytes FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += char(s.CharAt(i)->code);
    return out;
}

std::vector<std::string> gNotices;
void CollectNotice(const tString& text)
{
    gNotices.push_back(Narrow(text));
}

// The notice lines that name a map file as unreadable.
std::vector<std::string> UnreadableLines()
{
    std::vector<std::string> lines;
    for (const std::string& notice : gNotices) {
        size_t at = 0;
        while (at <= notice.size()) {
            const size_t end = std::min(notice.find('\n', at), notice.size());
            const std::string line = notice.substr(at, end - at);
            if (line.find("could not be read") != std::string::npos) lines.push_back(line);
            at = end + 1;
        }
    }
    return lines;
}

// A card holding files in memory, each of the kind its name gives.
class tListedCard final : public tMemoryFatDevice {
public:
    tListedCard(int16_t drive, std::string name, tBytes bytes)
        : tMemoryFatDevice({}, drive), mName(std::move(name)), mBytes(std::move(bytes))
    {
        kind = kDeviceMemoryCard;
        transferUnit = 512;
        blockBuffer = tSharedRef<uint8_t>::NewArray(512);
        fileCount = 1;
        volumeReady = 1;
    }
    // Cases reuse the drive and file numbers with new bytes: no block cache.
    bool IsCacheable() override { return false; }
    bool IsFileValid(int16_t file) override { return file == 0; }
    int32_t GetFileLength(int16_t file) override { return file == 0 ? int32_t(mBytes.size()) : 0; }
    int32_t GetFileKind(int16_t file) override { return file == 0 ? MapFileKindOfName(mName.c_str()) : 0; }
    void GetFileName(tString& name, int16_t file) override { name = file == 0 ? tString(mName.c_str()) : tString(); }
    bool HasCatalogueId(int16_t file, int32_t id) override { return file == 0 && mId == id; }
    void SetCatalogueId(int16_t file, int32_t id) override
    {
        if (file == 0) mId = id;
    }
    int32_t GetCatalogueId(int16_t file) override { return file == 0 ? mId : -1; }
    const uint8_t* ReadBlock(int16_t file, int32_t offset) override
    {
        if (file != 0 || offset < 0) return nullptr;
        std::memset(blockBuffer.Get(), 0, 512);
        if (size_t(offset) < mBytes.size())
            std::memcpy(blockBuffer.Get(), mBytes.data() + offset, std::min<size_t>(512, mBytes.size() - size_t(offset)));
        return blockBuffer.Get();
    }

private:
    std::string mName;
    tBytes mBytes;
    int32_t mId = -1;
};

// A view of kW x kH pixels centred on a position at a ground scale.
tMapViewport ViewAt(double latitude, double longitude, double metresPerPixel)
{
    const tMercatorPoint c = LatLonToMercator({latitude * kDegree, longitude * kDegree});
    const double stretch = 1.0 / std::cos(latitude * kDegree);
    const auto w = static_cast<int32_t>(std::lround(metresPerPixel * kW * stretch));
    const auto h = static_cast<int32_t>(std::lround(metresPerPixel * kH * stretch));
    tMapViewport v;
    v.Setup(c.y - h / 2, c.x - w / 2, c.y - h / 2 + h, c.x - w / 2 + w, kW + 1, kH + 1, 0, c.y, c.x, 1.0f, false, 0, 0);
    return v;
}

// Zealand and the Sound at 400 and 200 miles across, and closer in.
const double kScales[] = {1000.0, 500.0, 150.0, 40.0};

class DamagedMaps : public MapDatabaseTest {
protected:
    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        if (IsSkipped()) return;
        saved = TheDatabase().mailbox;
        TheDatabase().mailbox = inbox.Handle();
        gNotices.clear();
        ResetMapNoticesShown();
        SetMapNoticeSink(CollectNotice);
        std::filesystem::copy_file(kWorldMapFile, dir.File("BackGroundMap16.sp0"),
                                   std::filesystem::copy_options::overwrite_existing);
        // As the program starts: the built-in storage checks the world maps
        // it finds.
        SetBackgroundMapCheck(BackgroundMapUsable);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            (void)InTask([] {
                tDatabase& db = TheDatabase();
                for (int32_t i = 0; i < db.layers.count; ++i)
                    UnregisterMapLayer(int16_t(db.layers[i].layer), db.mailbox);
                for (int16_t key : kFixedMapLayers) UnregisterMapLayer(key, db.mailbox);
            });
            TheDatabase().mailbox = saved;
        }
        SetMapNoticeSink(nullptr);
        ResetMapNoticesShown();
        SetBackgroundMapCheck(nullptr);
        MapDatabaseTest::TearDown();
    }

    // The card holds the map file (these bytes); the maps are reloaded as
    // the unit reloads them.
    void LoadCard(const std::string& name, const tBytes& bytes)
    {
        gNotices.clear();
        ResetMapNoticesShown();
        TheDriveManager().Reset();
        EmptyDrive(kCardDrive);
        EmptyDrive(kWorldDrive);
        // The built-in storage with the world map (it finds its file anew).
        SetDriveDevice(kWorldDrive, tSharedRef<tBackgroundMapDevice>::New(0, kWorldDrive));
        SetDriveDevice(kCardDrive, tSharedRef<tListedCard>::New(kCardDrive, name, bytes));
        TheDriveManager().CheckMediaChange();
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
    }

    std::vector<int16_t> RegisteredKeys() const
    {
        std::set<int16_t> keys;
        const tLayerDrawerList list = Plotter().Drawers();
        for (int32_t i = 0; i < list.Count(); ++i) {
            if (MailboxHandleEquals(list[i].mailbox, inbox.Handle()) && list[i].layer != -1) keys.insert(list[i].layer);
        }
        return {keys.begin(), keys.end()};
    }

    // Plays the Plotter: drawing requests for -1 and then every registered
    // key, each answered before the next.
    tBytes Draw(const tMapViewport& view)
    {
        std::vector<int16_t> keys = RegisteredKeys();
        keys.insert(keys.begin(), int16_t{-1});
        if (surface.Object() == nullptr) {
            EXPECT_EQ(CreateSurface(PackSize(kW, kH), false, 2, surface), 0);
        }
        auto* context = dynamic_cast<tGraphicsContext*>(surface.Object().Get());
        std::fill(context->Pixels(), context->Pixels() + kW * kH, uint8_t{0});
        tMailbox replies;
        uint16_t number = 0;
        EXPECT_TRUE(InTask([&] {
            for (int16_t key : keys) {
                tDrawLayerMail request;
                request.jobNumber = ++number;
                request.layer = uint16_t(key);
                request.mapWindow = 0;
                request.surfaceA = surface;
                request.viewport = view;
                request.replyMailbox = replies.Handle();
                QueueDrawJob(request);
                for (tSharedRef<tMapDrawJob> job = TakeDrawJob(); job != nullptr; job = TakeDrawJob()) RunDrawJob(*job);
            }
        }));
        (void)Drain(replies);
        return {context->Pixels(), context->Pixels() + kW * kH};
    }

    std::vector<tBytes> DrawAll()
    {
        std::vector<tBytes> out;
        for (const double s : kScales) out.push_back(Draw(ViewAt(55.7, 12.2, s)));
        return out;
    }

    tMailbox inbox;
    tMailboxHandle saved;
    tCountedHandle surface;
};

tBytes Cut(tBytes b, size_t n)
{
    b.resize(n);
    return b;
}
tBytes Flip(tBytes b, size_t at, uint8_t bits)
{
    b.at(at) ^= bits;
    return b;
}
tBytes Zero(tBytes b, size_t at, size_t n)
{
    std::fill(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(std::min(at + n, b.size())), uint8_t{0});
    return b;
}

// n bytes from `at` replaced by random ones (a fixed sequence).
tBytes Scramble(tBytes b, size_t at, size_t n)
{
    uint32_t r = 0x2545F491u;
    for (size_t i = at; i < std::min(at + n, b.size()); ++i) {
        r = r * 1664525u + 1013904223u;
        b[i] = uint8_t(r >> 24);
    }
    return b;
}

struct tDamage {
    std::string what;
    tBytes bytes;
    bool named = true;  // the damage must be named (else either outcome holds)
};

// Damage of a library whose first block array's grid lies at `grid`.
std::vector<tDamage> LibraryDamage(const tBytes& good, size_t grid)
{
    return {
        {"truncated to its fixed header", Cut(good, 26)},
        {"truncated to 4 KB", Cut(good, 4096)},
        {"truncated to half", Cut(good, good.size() / 2)},
        {"the last byte cut off", Cut(good, good.size() - 1)},
        {"flipped: the signature", Flip(good, 0, 0x01)},
        {"flipped: the header sum", Flip(good, 24, 0x10)},
        {"flipped: the header block", Flip(good, 60, 0x40)},
        {"zeroed: the first kilobyte", Zero(good, 0, 1024)},
        {"flipped: a block grid's column count", Flip(good, grid + 16, 0x01)},
        {"zeroed: a block grid's cell table", Zero(good, grid + 20, 64)},
        {"zeroed: 4 KB in the middle", Zero(good, good.size() / 2, 4096)},
        {"random bytes: 64 in the middle", Scramble(good, good.size() / 2, 64)},
    };
}

constexpr uint8_t kLandColour = 20;  // the demo maps' land fill

// GSHHG's low-resolution land (the world map's data at these scales) over a
// view, rasterised from the gmt dump independently of the map files: 1
// land, 0 water, 2 within 1.5 pixels of a shore.
tBytes WorldLandOracle(const tMapViewport& view)
{
    const std::string out = PictureOutputPath("maps", "world_land.bin");
    const std::string command = "/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/maps/oracles/gshhg_land_raster.py l " +
                                std::to_string(view.origin.x) + " " + std::to_string(view.origin.y) + " " +
                                std::to_string(view.width) + " " + std::to_string(view.height) + " " +
                                std::to_string(kW) + " " + std::to_string(kH) + " '" + out + "'";
    if (std::system(command.c_str()) != 0) return {};
    return FileBytes(out);
}

// The damaged regional map on the card beside the world map: drawn at
// 400 and 200 miles across and closer in as the undamaged one draws, or
// named in the notice; a reload names it no more.
TEST_F(DamagedMaps, RegionalMapDrawsAsTheGoodMapOrIsNamed)
{
    const tBytes good = FileBytes(kDemoMapFile);
    // The first drawing after the first load sets the windows up: the
    // pictures compared are those of a later load.
    LoadCard("DEMO.MV7", good);
    (void)DrawAll();
    LoadCard("DEMO.MV7", good);
    const std::vector<tBytes> reference = DrawAll();
    ASSERT_TRUE(UnreadableLines().empty());
    size_t grid = 0;
    for (int32_t l = 0; l < TheDatabase().libraries.count; ++l) {
        const tMV7Library& lib = *TheDatabase().libraries[l];
        if (lib.mBackgroundMap == 0 && lib.mBlockArrayCount > 0) grid = lib.mBlockArrays[0].blockGrid;
    }
    ASSERT_GT(grid, 0u);
    for (const tDamage& d : LibraryDamage(good, grid)) {
        SCOPED_TRACE(d.what);
        LoadCard("DEMO.MV7", d.bytes);
        const std::vector<tBytes> pictures = DrawAll();
        const std::vector<std::string> lines = UnreadableLines();
        if (lines.empty()) {
            EXPECT_FALSE(d.named) << "not named";
            for (size_t k = 0; k < pictures.size(); ++k) EXPECT_TRUE(pictures[k] == reference[k]) << "scale " << k;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "Map file DEMO.MV7 could not be read");
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
        (void)DrawAll();
        EXPECT_EQ(UnreadableLines().size(), 1u);
    }
}

// The regional map refused, when it is loaded or once the drawing finds it
// damaged (the maps are then loaded again, as the drawing asks): the world
// map's land shows in its box instead of open sea. At 400 and 200 miles
// across Zealand and the Sound, the pixels that GSHHG's low-resolution land
// covers are land, but for the few under the capital's mark and name and
// the borders.
TEST_F(DamagedMaps, ARefusedRegionalMapLeavesTheWorldsLandInItsBox)
{
    const tBytes good = FileBytes(kDemoMapFile);
    LoadCard("DEMO.MV7", good);
    (void)DrawAll();
    size_t grid = 0;
    for (int32_t l = 0; l < TheDatabase().libraries.count; ++l) {
        const tMV7Library& lib = *TheDatabase().libraries[l];
        if (lib.mBackgroundMap == 0 && lib.mBlockArrayCount > 0) grid = lib.mBlockArrays[0].blockGrid;
    }
    ASSERT_GT(grid, 0u);
    tBytes oracles[2];
    for (int k = 0; k < 2; ++k) {
        oracles[k] = WorldLandOracle(ViewAt(55.7, 12.2, kScales[k]));
        ASSERT_EQ(oracles[k].size(), size_t(kW * kH));
        EXPECT_GT(std::count(oracles[k].begin(), oracles[k].end(), uint8_t{1}), kW * kH / 5);
    }
    int32_t foundWhileDrawn = 0;
    for (const tDamage& d : LibraryDamage(good, grid)) {
        SCOPED_TRACE(d.what);
        LoadCard("DEMO.MV7", d.bytes);
        const bool atLoad = !UnreadableLines().empty();
        (void)DrawAll();
        if (UnreadableLines().empty()) continue;  // drawn as the good map
        foundWhileDrawn += atLoad ? 0 : 1;
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
        const tDatabase& db = TheDatabase();
        for (int32_t l = 0; l < db.libraries.count; ++l)
            EXPECT_NE(db.libraries[l]->mBackgroundMap, 0) << "the damaged map is still loaded";
        const std::vector<tBytes> pictures = DrawAll();
        for (int k = 0; k < 2; ++k) {
            int32_t water = 0;
            for (size_t i = 0; i < oracles[k].size(); ++i) water += oracles[k][i] == 1 && pictures[size_t(k)][i] != kLandColour;
            EXPECT_LT(water, kW * kH / 200) << "scale " << kScales[k] << ": " << water << " land pixels not land";
        }
    }
    // The table holds damage that only the drawing finds.
    EXPECT_GT(foundWhileDrawn, 0);
}

// A library found damaged while it is drawn, with the map notice of the
// load still up: the line joins that notice instead of replacing it.
TEST_F(DamagedMaps, ALibraryFoundDamagedWhileDrawnJoinsTheNoticeStillUp)
{
    SetMapNoticeSink(nullptr);
    ASSERT_TRUE(InTask([] { tAlarmState::The().ClearAll(); }));
    const bool wasEnabled = tAlarmState::The().Enabled();
    tAlarmState::The().SetEnabled(true);
    LoadCard("DEMO.MV7", FileBytes(kDemoMapFile));
    std::string notice;
    ASSERT_TRUE(InTask([&] { notice = Narrow(RaisedAlarmText(kMapNoticeAlarm)); }));
    ASSERT_FALSE(notice.empty());  // the demo maps' data notices
    std::string joined;
    ASSERT_TRUE(InTask([&] {
        const tDatabase& db = TheDatabase();
        for (int32_t l = 0; l < db.libraries.count; ++l)
            if (db.libraries[l]->mBackgroundMap == 0) ReportUnreadableLibrary(*db.libraries[l]);
        joined = Narrow(RaisedAlarmText(kMapNoticeAlarm));
        tAlarmState::The().ClearAll();
    }));
    tAlarmState::The().SetEnabled(wasEnabled);
    EXPECT_EQ(joined, notice + "\nMap file DEMO.MV7 could not be read");
}

// A damaged world map beside the flash image (where the built-in storage
// looks first) is named and gives way to the copy beside the program: the
// world draws as it does from that copy.
TEST_F(DamagedMaps, DamagedWorldMapIsNamedAndGivesWayToTheProgramsCopy)
{
    const tBytes good = FileBytes(kWorldMapFile);
    LoadCard("DEMO.MV7", FileBytes(kDemoMapFile));
    (void)DrawAll();
    LoadCard("DEMO.MV7", FileBytes(kDemoMapFile));
    const std::vector<tBytes> reference = DrawAll();
    // The world map's library follows the file's directory (512 bytes).
    constexpr size_t kLibrary = 512;
    size_t grid = 0;
    for (int32_t l = 0; l < TheDatabase().libraries.count; ++l) {
        const tMV7Library& lib = *TheDatabase().libraries[l];
        if (lib.mBackgroundMap != 0 && lib.mBlockArrayCount > 0) grid = kLibrary + lib.mBlockArrays[0].blockGrid;
    }
    ASSERT_GT(grid, kLibrary);
    const std::string place = dir.File("BackGroundMap16.sp0");
    struct tCase {
        const char* what;
        tBytes bytes;
    };
    const tCase cases[] = {
        {"truncated", Cut(good, good.size() / 3)},
        {"flipped: the library's header sum", Flip(good, kLibrary + 24, 0x10)},
        {"flipped: a block grid's column count", Flip(good, grid + 16, 0x01)},
        {"zeroed: a block grid's cell table", Zero(good, grid + 20, 256)},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(place, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        LoadCard("DEMO.MV7", FileBytes(kDemoMapFile));
        const std::vector<tBytes> pictures = DrawAll();
        for (size_t k = 0; k < pictures.size(); ++k) EXPECT_TRUE(pictures[k] == reference[k]) << "scale " << k;
        EXPECT_EQ(UnreadableLines(), std::vector<std::string>{"Map file " + place + " could not be read"});
    }
}

// The world map beside the flash image found damaged while it is drawn: the
// reload that follows names its file (not the storage's name for it) and
// passes it over for the copy beside the program, which draws the world as
// before.
TEST_F(DamagedMaps, AWorldMapFoundDamagedWhileDrawnGivesWayToTheProgramsCopy)
{
    LoadCard("DEMO.MV7", FileBytes(kDemoMapFile));
    (void)DrawAll();
    LoadCard("DEMO.MV7", FileBytes(kDemoMapFile));
    const std::vector<tBytes> reference = DrawAll();
    ASSERT_TRUE(UnreadableLines().empty());
    ASSERT_TRUE(InTask([] {
        const tDatabase& db = TheDatabase();
        for (int32_t l = 0; l < db.libraries.count; ++l)
            if (db.libraries[l]->mBackgroundMap != 0) ReportUnreadableLibrary(*db.libraries[l]);
    }));
    ASSERT_TRUE(InTask([] { ReloadMaps(); }));
    const std::string place = dir.File("BackGroundMap16.sp0");
    EXPECT_EQ(UnreadableLines(), std::vector<std::string>{"Map file " + place + " could not be read"});
    const std::vector<tBytes> pictures = DrawAll();
    for (size_t k = 0; k < pictures.size(); ++k) EXPECT_TRUE(pictures[k] == reference[k]) << "scale " << k;
}

}  // namespace
