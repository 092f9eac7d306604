// Damaged chart sets on the card: copies of the demo sets that the test
// truncates, flips bits in, zeroes or loops, chosen under the map options.
// Each either draws exactly as the undamaged set draws, or is named to the
// user in a notice and is not shown from then on; no other set of the card
// ever stands in for it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_object_info.h"
#include "charts/adapter/chart_sets.h"
#include "charts/chart_engine.h"
#include "charts/engine/chart_ports.h"
#include "charts/tides/chart_station_source.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "maps/database/chart_host_hooks.h"
#include "maps/database/database.h"
#include "maps/database/map_drawing_task.h"
#include "maps/database/map_options.h"
#include "maps/database/map_sets.h"
#include "maps/support/database_fixture.h"
#include "position/gps/gps_state.h"
#include "storage/drive_devices.h"
#include "storage/map_file_kinds.h"
#include "storage/support/device_test_support.h"
#include "storage/support/fat_test_support.h"
#include "storage/drive_manager.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

using tBytes = std::vector<uint8_t>;

const std::string kDemo = UNITSIM_SOURCE_DIR "/tools/charts/demo/";
constexpr int32_t kW = 640;
constexpr int32_t kH = 480;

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

uint32_t U32(const tBytes& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

void PutU32(tBytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}

// A card holding files in memory, each of the kind its name gives.
class tListedDrive final : public tMemoryFatDevice {
public:
    struct tFile {
        std::string name;
        tBytes bytes;
        int32_t catalogueId = -1;
    };

    tListedDrive(int16_t drive, std::vector<tFile> list) : tMemoryFatDevice({}, drive), files(std::move(list))
    {
        kind = kDeviceMemoryCard;
        transferUnit = 512;
        blockBuffer = tSharedRef<uint8_t>::NewArray(512);
        fileCount = int16_t(files.size());
        volumeReady = 1;
    }

    std::vector<tFile> files;

    // Cases reuse the drive and file numbers with new bytes: no block cache.
    bool IsCacheable() override { return false; }
    bool IsFileValid(int16_t file) override { return file >= 0 && file < fileCount; }
    int32_t GetFileLength(int16_t file) override { return IsFileValid(file) ? int32_t(files[size_t(file)].bytes.size()) : 0; }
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
        if (size_t(offset) < bytes.size())
            std::memcpy(blockBuffer.Get(), bytes.data() + offset, std::min<size_t>(512, bytes.size() - size_t(offset)));
        return blockBuffer.Get();
    }
};

constexpr int16_t kCardDrive = 2;

std::vector<std::string> gNotices;
void CollectNotice(const tString& text)
{
    gNotices.push_back(Narrow(text));
}

// A window of the check: its centre and program units per pixel.
struct tWindow {
    double lat, lon;
    int32_t upp;
};

// Windows over the general and the harbour chart of each demo set, and one
// at a coarse range.
const tWindow kWindows[] = {
    {50.667, -1.2486, 57}, {50.85, -1.36, 60}, {50.843, -1.362, 12}, {50.72, -1.25, 120},
};

struct tPicture {
    bool drawn = false;
    tBytes pixels;
    bool operator==(const tPicture&) const = default;
};

class DamagedChartSets : public MapDatabaseTest {
protected:
    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        if (IsSkipped()) return;
        // Chart channels an earlier test's reads left held by this thread
        // would keep the scan's task waiting.
        for (int32_t n = 0; n < kChartChannelCount; ++n) CloseChartChannel(n);
        InstallMapsChartHost();
        gNotices.clear();
        ResetMapNoticesShown();
        SetMapNoticeSink(CollectNotice);
        ASSERT_EQ(CreateSurface(PackSize(kW, kH), false, kSurfaceOwn, surface), 0);
        context = dynamic_cast<tGraphicsContext*>(surface.Object().Get());
        ASSERT_NE(context, nullptr);
        view = tSharedRef<tView>::New();
        view->SetSurface(surface);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            EXPECT_TRUE(InTask([] { ReleaseChartContexts(); }));
        }
        SetChartFileTable({});
        SetMapNoticeSink(nullptr);
        ResetMapNoticesShown();
        MapDatabaseTest::TearDown();
    }

    // The card holds the chosen set file (these bytes, under this name)
    // and the other demo set; the chosen one is scanned. The catalogue
    // file id of the set entered (-1 none) and of the chosen one.
    std::pair<int32_t, int32_t> ScanChosen(const std::string& name, const tBytes& bytes, const std::string& other)
    {
        gNotices.clear();
        ResetMapNoticesShown();
        TheDriveManager().Reset();
        EmptyDrive(kCardDrive);
        SetDriveDevice(kCardDrive, tSharedRef<tListedDrive>::New(kCardDrive, std::vector<tListedDrive::tFile>{
                                                                                 {other, FileBytes(kDemo + other)},
                                                                                 {name, bytes}}));
        TheDriveManager().CheckMediaChange();
        int32_t entered = -1;
        int32_t chosenId = -1;
        EXPECT_TRUE(InTask([&] {
            int16_t count = 0;
            TheDriveManager().GetCatalogFileCount(count);
            for (int16_t i = 0; i < count; ++i) {
                tCatalogFile file;
                if (TheDriveManager().GetCatalogFile(i, file) == 0 && Narrow(file.name) == name) chosenId = file.fileId;
            }
            tMapDataOptions options;
            (void)LoadMapOptions(0, options);
            options.datasetChoice = kMapSourceCharts;
            options.chartName = tString(name.c_str());
            StoreMapOptions(0, options);
            (void)InitChartSupport();
            entered = ScannedChartSetFile();
        }));
        return {entered, chosenId};
    }

    // A drawing job of the window.
    tMapDrawJob WindowJob(const tWindow& w) const
    {
        tMapDrawJob job;
        job.drawView = view;
        job.viewSlot = 0;
        const tMercatorPoint c = Centre(w);
        job.view.Setup(c.y - kH / 2 * w.upp, c.x - kW / 2 * w.upp, c.y + kH / 2 * w.upp, c.x + kW / 2 * w.upp, kW + 1,
                       kH + 1, 0, c.y, c.x, 1.0f, false, 0, 0);
        return job;
    }
    static tMercatorPoint Centre(const tWindow& w)
    {
        return LatLonToMercator(tLatLon{w.lat * M_PI / 180, w.lon * M_PI / 180});
    }

    // Runs a window's drawing jobs as the drawing task does.
    tPicture Draw(const tWindow& w)
    {
        std::fill(context->Pixels(), context->Pixels() + kW * kH, uint8_t{0});
        tPicture picture;
        EXPECT_TRUE(InTask([&] {
            tMapDrawJob job = WindowJob(w);
            tDatabase& db = TheDatabase();
            const tMutexGuard slot(db.slotMutex[0]);
            db.drawingFlags[0][kSlotOverZoom] = 0;
            picture.drawn = ChartDrawForJob(job);
            if (picture.drawn) {
                if (ChartModeFlag(job)) {
                    ChartDrawLayer278Mode(job);
                } else {
                    ChartDrawLayer278(job);
                    ChartDrawLayer398(job);
                    ChartDrawLayer900(job);
                    ChartDrawLayer902(job);
                }
            }
            ChartDrawLayer901(job);
        }));
        picture.pixels.assign(context->Pixels(), context->Pixels() + kW * kH);
        return picture;
    }

    std::vector<tPicture> DrawAll()
    {
        std::vector<tPicture> out;
        for (const tWindow& w : kWindows) out.push_back(Draw(w));
        return out;
    }

    // The windows in which the cursor at the centre, reaching far, finds a
    // chart object, light, port or station.
    int32_t WindowsAnsweringTheCursor()
    {
        int32_t answering = 0;
        for (const tWindow& w : kWindows) {
            EXPECT_TRUE(InTask([&] {
                tMapDrawJob job = WindowJob(w);
                tChartFeatureData found;
                if (ChartFeatureAtCursor(job, Centre(w), 400, found)) ++answering;
            }));
        }
        return answering;
    }

    tCountedHandle surface;
    tGraphicsContext* context = nullptr;
    tSharedRef<tView> view;
};

// ----- the damage, made from the demo sets' own bytes -----------------------

uint16_t U16(const tBytes& b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
uint32_t U24(const tBytes& b, size_t at) { return uint32_t(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16); }
void PutU16(tBytes& b, size_t at, uint16_t v)
{
    b.at(at) = uint8_t(v);
    b.at(at + 1) = uint8_t(v >> 8);
}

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
tBytes With16(tBytes b, size_t at, uint16_t v)
{
    PutU16(b, at, v);
    return b;
}
tBytes With32(tBytes b, size_t at, uint32_t v)
{
    PutU32(b, at, v);
    return b;
}

// Where the parts of a second-format set lie (file offsets).
struct tSecondLayout {
    size_t base = 0;              // the chart data
    size_t header = 0;            // the set header
    size_t directory = 0;         // the map directory record
    size_t harbourHeader = 0;     // the harbour map's header record
    size_t harbourData = 0;       // its data
    size_t firstLayerBox = 0;     // the general map's first layer box record
    size_t directoryEnd = 0;      // the link that ends the directory chain
    size_t firstTextBlock = 0;    // the first language's first text block
    size_t languageEntry = 0;     // the language table's first entry
};

// A record header at file offset at: {type with mark, data start, data end}.
struct tRecordAt {
    uint16_t word;
    size_t data, end;
};
tRecordAt RecordAt(const tBytes& b, size_t at)
{
    const uint16_t word = U16(b, at);
    const uint32_t width = (word >> 6) & 3u;
    const size_t n = width == 0 ? b.at(at + 2) : (width == 1 ? U16(b, at + 2) : U32(b, at + 2));
    const size_t data = at + 2 + (width == 0 ? 1 : (width == 1 ? 2 : 4));
    return {word, data, data + n};
}

tSecondLayout SecondLayout(const tBytes& b)
{
    tSecondLayout l;
    l.header = U32(b, 0);
    l.base = U32(b, l.header + 6);
    l.directory = l.base + 16;
    const tRecordAt dir = RecordAt(b, l.directory);
    const size_t general = l.base + U32(b, dir.data);
    l.harbourHeader = l.base + U32(b, dir.data + 4);
    l.harbourData = RecordAt(b, l.harbourHeader).data;
    l.firstLayerBox = l.base + U32(b, RecordAt(b, general).data + 36 + 12);
    // The directory chain: directory, map headers, languages, data record,
    // chart information, then the link that ends it.
    size_t at = l.directory;
    while ((U16(b, at) & 0x3F) != 0) at = RecordAt(b, at).end;
    l.directoryEnd = at;
    // The first language's texts.
    for (size_t r = l.directory; r < l.directoryEnd; r = RecordAt(b, r).end) {
        if ((U16(b, r) & 0x3F) == 5) {
            l.languageEntry = RecordAt(b, r).data;
            l.firstTextBlock = l.base + U32(b, l.languageEntry + 3);
        }
    }
    return l;
}

// Where the parts of a first-format set lie.
struct tFirstLayout {
    size_t chart = 0;       // the general chart's header
    size_t directory = 0;   // its data directory
    size_t coastline = 0;   // its coastline's coded records
    size_t seeds = 0;       // its fill seeds
    size_t texts = 0;       // its text objects (a view-object block)
    size_t contours = 0;    // its depth contours (kind 17)
    std::map<int, size_t> entries;  // the directory entry of each kind
};

tFirstLayout FirstLayout(const tBytes& b)
{
    tFirstLayout l;
    l.chart = U24(b, 62);
    l.directory = U24(b, l.chart + 26);
    for (size_t e = l.directory; b.at(e + 3) != 255; e += 4) {
        l.entries[b.at(e + 3)] = e;
        if (b.at(e + 3) == 1) l.coastline = U24(b, e);
        if (b.at(e + 3) == 4) l.seeds = U24(b, e);
        if (b.at(e + 3) == 2) l.texts = U24(b, e);
        if (b.at(e + 3) == 17) l.contours = U24(b, e);
    }
    return l;
}

struct tDamage {
    std::string what;
    tBytes bytes;
    bool named;  // the damage must be named (else either outcome holds)
};

std::vector<tDamage> SecondFormatDamage(const tBytes& good)
{
    const tSecondLayout l = SecondLayout(good);
    const tRecordAt harbourRecord = RecordAt(good, l.harbourHeader);
    const tRecordAt box = RecordAt(good, l.firstLayerBox);
    const tRecordAt text = RecordAt(good, l.firstTextBlock);
    // A text block's entries: {id, length, bytes}; the second entry's id.
    const size_t secondEntry = text.data + 4 + 4 + U16(good, text.data + 6);
    return {
        {"truncated to 512 bytes", Cut(good, 512), true},
        {"truncated to 513 bytes", Cut(good, 513), true},
        {"truncated to 4 KB", Cut(good, 4096), true},
        {"truncated to half", Cut(good, good.size() / 2), true},
        {"the last byte cut off", Cut(good, good.size() - 1), true},
        {"flipped: the set header's position", Flip(good, 0, 0x80), true},
        {"flipped: the container mark", Flip(good, 5, 0x01), true},
        {"the set header's position 0", With32(good, 0, 0), true},
        {"the set header's position negative", With32(good, 0, 0xFFFFFFF0u), true},
        {"the set header's length 0", With16(good, l.header, 0), true},
        // Within the file: the title is read from a longer header alike.
        {"the set header's length 65535", With16(good, l.header, 0xFFFF), false},
        {"flipped: the set header's type", Flip(good, l.header + 2, 0x02), true},
        {"flipped: the base offset", Flip(good, l.header + 6, 0x01), true},
        {"the chart data longer than the file", With32(good, l.header + 10, uint32_t(good.size())), true},
        {"flipped: the chart data's own length", Flip(good, l.base + 12, 0x04), true},
        {"the memory window beyond the data", With32(good, l.header + 18, uint32_t(good.size())), true},
        {"flipped: the chart signature", Flip(good, l.base + 4, 0x10), true},
        {"zeroed: the first kilobyte", Zero(good, 0, 1024), true},
        {"zeroed: the map directory", Zero(good, l.directory, 16), true},
        {"the harbour map's header size 0", Flip(good, l.harbourHeader + 2, good.at(l.harbourHeader + 2)), true},
        {"the harbour map's height 0", With32(good, harbourRecord.data + 28, 0), true},
        {"the harbour map's width beyond its range", With32(good, harbourRecord.data + 24, 1u << 20), true},
        {"the harbour map's bounds off the earth", With32(good, harbourRecord.data + 16, 0x7FFFFFF0u), true},
        {"looped: the directory chain's end links back", With32(good, RecordAt(good, l.directoryEnd).data, 16), false},
        {"looped: a layer box continues backwards", With32(good, box.end - 4, uint32_t(l.firstLayerBox - l.base)), true},
        {"flipped: a text block's first id", With16(good, text.data, uint16_t(U16(good, text.data + 2) + 1)), true},
        // The windows show no text of the block: drawn as the good set, or
        // named.
        {"flipped: a text's id out of order", With16(good, secondEntry, 9), false},
        {"zeroed: a kilobyte of the general map's layer section", Zero(good, l.firstLayerBox, 1024), true},
        // The memory window's map headers: a map whose pixels are no longer
        // square on the plane (a bound or a size moved).
        {"flipped: the harbour map's max x", Flip(good, harbourRecord.data + 12 + 2, 0x10), true},
        {"flipped: the harbour map's min y", Flip(good, harbourRecord.data + 8 + 1, 0x80), true},
        {"flipped: the harbour map's height", Flip(good, harbourRecord.data + 28 + 1, 0x01), true},
        {"flipped: the general map's max y", Flip(good, RecordAt(good, l.base + U32(good, RecordAt(good, l.directory).data)).data + 16 + 1, 0x10), true},
        // A language's texts: its run must begin with a text block.
        {"the first language's texts past the chart data", With32(good, l.languageEntry + 3, uint32_t(good.size())), true},
        {"the first language's texts far beyond the chart data", With32(good, l.languageEntry + 3, 0x7FFFFFF0u), true},
        {"the first language's texts at the map directory", With32(good, l.languageEntry + 3, 16), true},
        {"flipped: the first language's texts' position", Flip(good, l.languageEntry + 3, 0x01), true},
        // Read when the unit speaks the second language only.
        {"flipped: the second language's texts' position", Flip(good, l.languageEntry + 7 + 4, 0x10), false},
    };
}

// A kilobyte zeroed from here in the first-format demo set reaches from its
// general chart's fill seeds over the head of its text objects.
constexpr size_t kSeedsToTexts = 3380;

std::vector<tDamage> FirstFormatDamage(const tBytes& good)
{
    const tFirstLayout l = FirstLayout(good);
    EXPECT_TRUE(l.seeds < kSeedsToTexts && kSeedsToTexts < l.texts && l.texts + 4 < kSeedsToTexts + 1024);
    // The coastline's second record, and a step inside it.
    const size_t second = l.coastline + U16(good, l.coastline);
    return {
        {"truncated to 512 bytes", Cut(good, 512), true},
        {"truncated to 513 bytes", Cut(good, 513), true},
        {"truncated to 4 KB", Cut(good, 4096), true},
        {"truncated to half", Cut(good, good.size() / 2), true},
        {"the last byte cut off", Cut(good, good.size() - 1), true},
        {"flipped: the header area word", Flip(good, 0, 0x01), true},
        {"flipped: the signature", Flip(good, 5, 0x01), true},
        {"flipped: the set header's position", Flip(good, 8, 0x40), true},
        {"flipped: the stated file length", Flip(good, 15, 0x40), true},
        {"flipped: the header marker", Flip(good, 61, 0x01), true},
        {"zeroed: the first kilobyte", Zero(good, 0, 1024), true},
        {"the first chart header slot empty", Flip(good, 65, 0xFF), true},
        {"looped: the first chart header at the header table", With32(good, 62, 62), true},
        {"flipped: a corner of the chart header", Flip(good, l.chart + 8, 0x10), true},
        {"flipped: the zoom levels", With32(good, l.chart + 29 + 28, 40), true},
        {"the chart's width and height halved",
         With32(With32(good, l.chart + 29 + 16, U32(good, l.chart + 29 + 16) / 2), l.chart + 29 + 20,
                U32(good, l.chart + 29 + 20) / 2),
         true},
        {"flipped: a coastline record's length", Flip(good, second + 1, 0x01), true},
        {"a coastline step moved away", Flip(good, second + 3 + 1, 0x40), true},
        {"a seed off the chart", With16(good, l.seeds + 2, 0xFFF0), true},
        // The chart header: a first-format chart is square, and its size
        // at the finest level fits 31 bits.
        {"flipped: the chart's height", Flip(good, l.chart + 29 + 20 + 1, 0x01), true},
        {"flipped: the chart's width", Flip(good, l.chart + 29 + 16 + 2, 0x80), true},
        {"flipped: the chart's zoom-in levels", Flip(good, l.chart + 29 + 32, 0x10), true},
        // The data directory's position and entries.
        {"flipped: the data directory's position", Flip(good, l.chart + 26, 0x01), true},
        {"the data directory past the file", With16(good, l.chart + 27, 0xFFFF), true},
        {"a directory entry of a kind the format does not have", Flip(good, l.entries.at(17) + 3, 0x01), true},
        {"a kind listed twice", Flip(good, l.entries.at(17) + 3, 0x10), true},
        {"a directory entry past the file", Flip(good, l.entries.at(3) + 2, 0x80), true},
        {"flipped: the coastline's position", Flip(good, l.entries.at(1), 0x01), true},
        {"flipped: the depth contours' position", Flip(good, l.entries.at(17), 0x01), true},
        {"flipped: the text objects' position", Flip(good, l.entries.at(2), 0x01), true},
        // The text objects' block: a word 0, then its length in words.
        {"flipped: the text objects' length", Flip(good, l.texts + 3, 0x10), true},
        {"the text objects' length beyond the file", With16(good, l.texts + 2, 0xFFFF), true},
        {"flipped: the text objects' leading word", Flip(good, l.texts, 0x01), true},
        // Zeroed stretches: seeds that read as 0, 0, a length that reads as
        // an empty kind (the texts behind it are no longer read), and both.
        {"zeroed: a stretch of the fill seeds", Zero(good, l.seeds + 2 + 400, 200), true},
        {"zeroed: the text objects' length", With16(good, l.texts + 2, 0), true},
        {"zeroed: a kilobyte from the fill seeds' end into the text objects", Zero(good, kSeedsToTexts, 1024), true},
    };
}

// Every damaged copy, chosen on the card beside the other demo set: it draws
// as the undamaged set draws in every window, or it is named to the user as
// damaged; the other set never stands in, and after a reload the damaged set
// is neither drawn nor asked nor named again.
TEST_F(DamagedChartSets, DrawAsTheGoodSetOrAreNamed)
{
    struct tSet {
        const char* file;
        const char* other;
        std::vector<tDamage> (*damage)(const tBytes&);
    };
    const tSet sets[] = {
        {"DEMOSET.NV2", "DEMOSET.NAV", SecondFormatDamage},
        {"DEMOSET.NAV", "DEMOSET.NV2", FirstFormatDamage},
    };
    for (const tSet& set : sets) {
        const std::string name = std::string("CHOSEN") + (std::string(set.file).find("NV2") != std::string::npos ? ".NV2" : ".NAV");
        const tBytes good = FileBytes(kDemo + set.file);
        ASSERT_GT(good.size(), 4096u);
        const auto [goodEntered, goodId] = ScanChosen(name, good, set.other);
        ASSERT_EQ(goodEntered, goodId) << set.file;
        const std::vector<tPicture> reference = DrawAll();
        ASSERT_TRUE(gNotices.empty()) << set.file;
        ASSERT_TRUE(std::any_of(reference.begin(), reference.end(), [](const tPicture& p) { return p.drawn; }));
        ASSERT_GT(WindowsAnsweringTheCursor(), 0) << set.file;
        for (const tDamage& d : set.damage(good)) {
            SCOPED_TRACE(std::string(set.file) + ": " + d.what);
            const auto [entered, chosenId] = ScanChosen(name, d.bytes, set.other);
            EXPECT_TRUE(entered == chosenId || entered == -1) << "another set stands in";
            const std::vector<tPicture> pictures = DrawAll();
            const std::vector<std::string> notices = gNotices;
            if (notices.empty()) {
                EXPECT_FALSE(d.named) << "not named";
                for (size_t w = 0; w < pictures.size(); ++w) EXPECT_TRUE(pictures[w] == reference[w]) << "window " << w;
                continue;
            }
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].find("Chart set " + name + " is damaged"), std::string::npos) << notices[0];
            // Named once, and not shown from then on, wherever the damage
            // was met: after the reload the notice asks for, the set is left
            // out (no other set stands in), no window draws a chart and the
            // cursor finds nothing of it; nothing more is said.
            ASSERT_TRUE(InTask([] { (void)InitChartSupport(); }));
            EXPECT_EQ(ScannedChartSetFile(), -1);
            for (const tPicture& p : DrawAll()) EXPECT_FALSE(p.drawn);
            EXPECT_EQ(WindowsAnsweringTheCursor(), 0);
            EXPECT_EQ(gNotices.size(), 1u);
        }
    }
}

// The unit's clock set to mid-June of a year (noon), for a start.
void SetClockYear(int32_t year)
{
    tGpsState& gps = tGpsState::The();
    const tMutexGuard guard(gps.lock);
    tDateTime at;
    at.year = int16_t(year);
    at.month = 6;
    at.day = 21;
    at.hour = 12;
    gps.time.local = at;
}

// A set named damaged in use must not come back at the next start. The
// second-format demo set with one constituent's V0+u of one year of its
// constituent table unreadable: only the tide predictions of that year
// (and the year before) read it. The first start runs in that year, so that
// the harbour windows' station marks and the cursor meet the damage and
// name the set; every later start (each one a new run, its clock in
// another year) names it again and shows nothing of it.
TEST_F(DamagedChartSets, ASetNamedDamagedInUseIsNamedAgainAtEveryStart)
{
    const std::string name = "CHOSEN.NV2";
    const tBytes good = FileBytes(kDemo + "DEMOSET.NV2");
    const auto [goodEntered, goodId] = ScanChosen(name, good, "DEMOSET.NAV");
    ASSERT_EQ(goodEntered, goodId);
    // The constituent table: behind its section's header, a 12-byte header
    // {first year, years, constituents}, then per constituent a speed and
    // each year's V0+u and node factor.
    size_t table = 0;
    ASSERT_TRUE(InTask([&] {
        wkPortContext ports;
        ASSERT_EQ(OpenPortContext(&ports, 0), kWkSuccess);
        table = size_t(ChartFileAt(0).baseOffset) + size_t(ports.sections[chart_tides::kSectionConstituents].start) + 12;
        CloseChartChannel(0);
    }));
    ASSERT_GT(table, 12u);
    const uint32_t first = U32(good, table), years = U32(good, table + 4);
    const uint32_t damagedYear = first + years - 6;  // 2060 in the demo set
    ASSERT_GT(damagedYear, 2030u);
    ASSERT_LT(damagedYear, 2070u);
    const tBytes damaged = With32(good, table + 12 + 4 + 8 * (damagedYear - first), 0x7FC00000u);
    const tDateTime clock = tGpsState::The().time.local;
    const int32_t starts[] = {int32_t(damagedYear), 2026, 2027, int32_t(first), 2026};
    for (size_t n = 0; n < std::size(starts); ++n) {
        SCOPED_TRACE("start " + std::to_string(n + 1) + ", the clock in " + std::to_string(starts[n]));
        SetClockYear(starts[n]);
        const auto [entered, chosenId] = ScanChosen(name, damaged, "DEMOSET.NAV");
        EXPECT_TRUE(entered == chosenId || entered == -1) << "another set stands in";
        const std::vector<tPicture> pictures = DrawAll();
        (void)WindowsAnsweringTheCursor();
        ASSERT_EQ(gNotices.size(), 1u);
        EXPECT_NE(gNotices[0].find("Chart set " + name + " is damaged"), std::string::npos) << gNotices[0];
        // Not shown from then on: after the reload the notice asks for, no
        // window draws a chart and nothing more is said.
        ASSERT_TRUE(InTask([] { (void)InitChartSupport(); }));
        EXPECT_EQ(ScannedChartSetFile(), -1);
        for (const tPicture& p : DrawAll()) EXPECT_FALSE(p.drawn);
        EXPECT_EQ(gNotices.size(), 1u);
    }
    const tMutexGuard guard(tGpsState::The().lock);
    tGpsState::The().time.local = clock;
}

}  // namespace
