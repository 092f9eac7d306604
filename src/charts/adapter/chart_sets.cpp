#include "charts/adapter/chart_sets.h"

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_stations.h"
#include "charts/engine/card_records.h"
#include "charts/engine/catalogue.h"
#include "charts/engine/chart_headers.h"
#include "charts/engine/wk_engine.h"
#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "kernel/debug_log.h"
#include "charts/adapter/chart_host.h"
#include "storage/drive_manager.h"

namespace {

// The storage catalogue's kind of a chart set file (names ending in "nav",
// "001" or "nv2").
constexpr int32_t kChartSetKind = 12;
constexpr int32_t kChartsMapSource = 4;
// The first-format view size while the chart sets are scanned.
constexpr int32_t kScanViewSizeV1 = 768;
constexpr size_t kSineCount = 15709;
constexpr size_t kWorkAreaA = 163840;
constexpr size_t kWorkAreaB = 160068;

constexpr uint32_t kChartPalettes[kChartPaletteSets][kChartPaletteColours] = {
    {0x000000, 0x800000, 0xBED1AD, 0xE9DDB6, 0x5589DB, 0x800080, 0xC8D4E6, 0xB8B8B8, 0x808080, 0xF00000, 0x79BD7F,
     0xF0F000, 0x0000F0, 0xD237A0, 0xD0EAF9, 0xFFFFFF},
    {0x000000, 0x800000, 0xB4C86D, 0xFEDC69, 0x0000FF, 0xCC00CC, 0x82E7EE, 0xEAEAEA, 0x969696, 0xFF3300, 0x22B422,
     0xFFFF00, 0x00FFFF, 0x9651C7, 0xDEF7FC, 0xFFFFFF},
    {0xFFFFFF, 0x800000, 0xC8C864, 0x808032, 0x0000FF, 0xCC00CC, 0x2482FE, 0xEAEAEA, 0x969696, 0xFF3300, 0x00FF00,
     0xFFFF00, 0x00FFFF, 0xFF00FF, 0x3333CC, 0x000000},
    {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x808000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF,
     0xFFFF00, 0xFFFFFF, 0x8CC8FF, 0xFFFFC0, 0x000000},
};

// The engine's line pattern 0: the mark drawn under a first-format text.
constexpr uint8_t kMarkPattern[6] = {0x00, 0x00, 0x0C, 0x00, 0x00, 0x00};

struct tChartSetsState {
    std::unique_ptr<tChartContext[]> contexts;
    int32_t paletteSet = -1;
    int32_t paletteWrites = 0;
    int32_t scannedFile = -1;
    wkFont fonts[9];
    wkBitmap engineBitmap;
    std::vector<uint32_t> enginePixels;
};

tChartSetsState& SetScanState()
{
    static tChartSetsState state;
    return state;
}

// The file's own name, lower-cased: a map folder's catalogue lists whole
// host paths, whose folders say nothing of the format.
std::string LowerFileName(const tString& name)
{
    std::string out;
    for (int32_t i = 0; i < name.Length(); ++i) {
        const char c = char(name.CharAt(i)->code & 0xFF);
        if (c == '/' || c == '\\' || c == ':')
            out.clear();
        else
            out += char(std::tolower(uint8_t(c)));
    }
    return out;
}

// Copies context 0 into contexts 1 and 2, each reading through its own
// reader channel (the high 16 bits of every chart file handle it holds).
void CopyContextToChannels(tChartContext* contexts)
{
    for (int32_t n = 1; n < kChartContextCount; ++n) {
        tChartContext& c = contexts[n];
        c = contexts[0];
        auto channel = [n](int32_t handle) {
            return handle < 0 ? handle : int32_t((uint32_t(handle) & 0xFFFFu) | (uint32_t(n) << 16));
        };
        for (int32_t i = 0; i < c.view.charts.count && i < kMapListCapacity; ++i)
            c.view.charts.entries[i].chartFile = channel(c.view.charts.entries[i].chartFile);
        c.view.map.header.chartFile = channel(c.view.map.header.chartFile);
        // The first-format list reads through the context's channel too.
        for (int32_t i = 0; i < c.view.chartsV1.count && i < kMapListV1Capacity; ++i)
            c.view.chartsV1.entries[i].chartFile = channel(c.view.chartsV1.entries[i].chartFile);
        c.view.mapV1.header.chartFile = channel(c.view.mapV1.header.chartFile);
        c.view.span.handle = channel(c.view.span.handle);
        c.view.map.record.cursor.handle = uint32_t(channel(int32_t(c.view.map.record.cursor.handle)));
    }
}

}  // namespace

wkBitmap* AdapterEngineBitmap()
{
    tChartSetsState& s = SetScanState();
    if (s.enginePixels.empty()) {
        s.enginePixels.assign(size_t(kEngineBitmapWidth / 8) * kEngineBitmapHeight, 0xFFFFFFFFu);
        InitBitmap(&s.engineBitmap, kEngineBitmapWidth, kEngineBitmapHeight, s.enginePixels.data());
    }
    return &s.engineBitmap;
}

tChartContext* ChartContextAt(int32_t n)
{
    if (n < 0 || n >= kChartContextCount) return nullptr;
    tChartSetsState& s = SetScanState();
    const tChartHost& host = ChartHost();
    if (s.contexts == nullptr || (host.workspaceHeld != nullptr && !host.workspaceHeld())) {
        // The maps make the workspace; the engine takes over its sine table
        // and work areas.
        if (host.makeWorkspace == nullptr || !host.makeWorkspace() || host.workspaceBlocks == nullptr) return nullptr;
        double* sines = nullptr;
        uint8_t* areaA = nullptr;
        uint8_t* areaB = nullptr;
        host.workspaceBlocks(sines, areaA, areaB);
        if (sines == nullptr || areaA == nullptr || areaB == nullptr) return nullptr;
        InstallWorkingStorage({std::span<double>(sines, kSineCount), std::span<uint8_t>(areaA, kWorkAreaA),
                               std::span<uint8_t>(areaB, kWorkAreaB)});
        if (s.contexts == nullptr) {
            s.contexts = std::make_unique<tChartContext[]>(kChartContextCount);
            for (int32_t c = 0; c < kChartContextCount; ++c) (void)SetControlDefault(&s.contexts[size_t(c)].view);
        }
    }
    return &s.contexts[size_t(n)];
}

void ReleaseChartContexts()
{
    tChartSetsState& s = SetScanState();
    s.contexts.reset();
    InstallWorkingStorage({});
    if (ChartHost().releaseWorkspace != nullptr) ChartHost().releaseWorkspace();
}

bool InitChartSupport()
{
    if (ChartWindowOptions(0).mapSource != kChartsMapSource) {
        ReleaseChartContexts();
        SetScanState().scannedFile = -1;
        return false;
    }
    const bool entered = ScanChartSets();
    InstallChartFonts();
    LoadChartPalette();
    return entered;
}

namespace {

// Enters the catalogue file as the chart set; false when it cannot be read
// whole (the contexts are then left without charts).
bool EnterCatalogueFile(const tCatalogFile& file)
{
    // What the engine notes from here on belongs to this file.
    (void)TakeChartDamage();
    tChartFileEntry entry;
    entry.fileNumber = file.fileId;
    const std::string lower = LowerFileName(file.name);
    entry.formatFlag = IsSecondFormatName(lower.c_str()) ? 1 : 0;
    // A set that opens but whose reading met damage on the way is refused
    // as well.
    if (file.length > kSmallestChartSetBytes && EnterChartSet(entry) && !TakeChartDamage()) {
        SetScanState().scannedFile = file.fileId;
        return true;
    }
    (void)EnterChartSet(std::nullopt);
    (void)TakeChartDamage();
    return false;
}

void ReportDamaged(const tCatalogFile& file)
{
    if (ChartHost().damagedChartSet != nullptr) ChartHost().damagedChartSet(file.name);
}

// A set found damaged in use earlier in the run: named then, never entered
// again.
bool LeftOut(const tCatalogFile& file)
{
    return ChartHost().chartSetLeftOut != nullptr && ChartHost().chartSetLeftOut(file.fileId, file.name);
}

}  // namespace

bool ScanChartSets()
{
    for (int32_t n = 0; n < kChartChannelCount; ++n) CloseChartChannel(n);
    const tString chosen = ChartWindowOptions(0).chartName;

    int16_t count = 0;
    TheDriveManager().GetCatalogFileCount(count);
    std::vector<tCatalogFile> candidates;
    candidates.reserve(size_t(count > 0 ? count : 0));
    for (int16_t i = 0; i < count; ++i) {
        tCatalogFile file;
        if (TheDriveManager().GetCatalogFile(i, file) != 0) continue;
        if (file.beingWritten != 0 || file.kind != kChartSetKind) continue;
        candidates.push_back(file);
    }
    const tCatalogFile* named = nullptr;
    for (const tCatalogFile& file : candidates) {
        if (chosen.Length() != 0 && chosen.Equals(file.name)) {
            named = &file;
            break;
        }
    }
    bool opened = false;
    if (named != nullptr) {
        // The chosen set is on a card: it alone is shown. One that cannot be
        // read whole, or was found damaged in use, is named to the user,
        // never replaced by another set.
        if (!LeftOut(*named)) {
            opened = EnterCatalogueFile(*named);
            if (!opened) ReportDamaged(*named);
        }
    } else {
        // No choice on the cards: the first set that reads whole; the
        // damaged ones passed over are named. Files of 512 bytes or less are
        // never chart sets.
        for (const tCatalogFile& file : candidates) {
            if (file.length <= kSmallestChartSetBytes || LeftOut(file)) continue;
            opened = EnterCatalogueFile(file);
            if (opened) break;
            ReportDamaged(file);
        }
    }
    if (!opened) (void)EnterChartSet(std::nullopt);
    for (int32_t n = 0; n < kChartChannelCount; ++n) CloseChartChannel(n);
    return opened;
}

bool EnterChartSet(const std::optional<tChartFileEntry>& entry)
{
    tChartSetsState& s = SetScanState();
    s.scannedFile = -1;
    tChartContext* contexts = ChartContextAt(0) != nullptr ? s.contexts.get() : nullptr;
    if (contexts == nullptr) return false;
    const auto none = [&] {
        for (int32_t n = 0; n < kChartContextCount; ++n) contexts[n] = tChartContext{};
        SetChartFileTable({});
        return false;
    };
    none();
    if (!entry.has_value()) return false;
    SetChartFileTable({*entry});
    swkChartFileRef listEntry;
    tChartContext& c = contexts[0];
    if (!OpenChartSetFile(0, &listEntry)) return none();
    c.formatFlag = entry->formatFlag;
    // Every engine step of the set-up must succeed and find at least one
    // chart: a set that fails one is not shown at all.
    wkResult result = kWkSuccess;
    int32_t charts = 0;
    if (c.formatFlag != 0) {
        wkRecordSpan* span = nullptr;
        result = InitMapContext(&c.view, kEngineBitmapWidth, kEngineBitmapHeight);
        if (!WkIsError(result)) result = LoadChartList(&c.view, &listEntry, 1, &charts);
        if (!WkIsError(result)) result = ResetChartRecord(&c.view);
        if (!WkIsError(result)) result = SelectChartRecord(&c.view, 0, &span);
    } else {
        // A first-format set: its chart headers make the first-format list.
        const int32_t sets[1] = {0};
        result = InitMapContextV1(&c.view, kScanViewSizeV1, kScanViewSizeV1);
        if (!WkIsError(result)) result = OpenChartSets(&c.view.chartsV1, sets, 1, &charts);
        // Each chart as the format lays it out: one that is not was damaged.
        for (int32_t k = 0; !WkIsError(result) && k < charts; ++k) {
            swkChartHeaderV1 header;
            if (ReadChartHeaderV1(0, k, &header) != kWkSuccess || CheckChartLayoutV1(0, header) != kWkSuccess) {
                NoteChartDamage();
                result = kWkHeaderDamaged;
            }
        }
    }
    // A file that fails its format's signature test reports it as a warning.
    const bool notAChart = result == kWkChartBadSignature || result == kWkHeaderNotAChart;
    if (WkIsError(result) || notAChart || charts <= 0) {
        LogMessage("chart set: the engine refused the set (0x%08X, %d charts)", unsigned(result), int(charts));
        return none();
    }
    // Its tide and current stations are read whole now: damage that their
    // queries meet only on some dates or in some windows refuses the set at
    // every start alike.
    if (!ChartStationsWhole(0)) return none();
    CopyContextToChannels(contexts);
    return true;
}

uint32_t ChartPaletteColour(int32_t set, int32_t c)
{
    if (set < 0 || set >= kChartPaletteSets || c < 0 || c >= kChartPaletteColours) return 0;
    return kChartPalettes[set][c];
}

void LoadChartPalette()
{
    tChartSetsState& s = SetScanState();
    int32_t set = kChartPaletteFirstFormat;
    if (s.contexts != nullptr && s.contexts[0].formatFlag != 0) {
        if (ResourceManager().ColourScheme() == 2)
            set = 2;
        else
            set = ChartWindowOptions(0).presentationMode == 0 ? 1 : 0;
    }
    if (set == s.paletteSet) return;
    for (int32_t c = 0; c < kChartPaletteColours; ++c) {
        const uint32_t rgb = kChartPalettes[set][c];
        PaletteSetEntry(uint8_t(kChartPaletteFirst + c), uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
    }
    s.paletteSet = set;
    ++s.paletteWrites;
}

int32_t LoadedChartPaletteSet()
{
    return SetScanState().paletteSet;
}

void InstallChartFonts()
{
    tChartSetsState& s = SetScanState();
    for (int32_t slot = 0; slot < 9; ++slot) {
        if (InitChartFont(&s.fonts[slot], slot) == 0) (void)RegisterFont(&s.fonts[slot], slot);
    }
    (void)DefineLinePattern(AdapterEngineBitmap(), kMarkPattern, 0, 3, 3, 6);
}

int32_t ScannedChartSetFile()
{
    return SetScanState().scannedFile;
}

int32_t ChartPaletteWrites()
{
    return SetScanState().paletteWrites;
}
