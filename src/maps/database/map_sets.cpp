#include "maps/database/map_sets.h"

#include <algorithm>
#include <string>
#include <vector>

#include "faces/event_core.h"
#include "foundation/date_time.h"
#include "foundation/group_manager_requests.h"
#include "foundation/ui_texts.h"
#include "kernel/debug_log.h"
#include "kernel/kernel_lock.h"
#include "graphics/resource_facade.h"
#include "host/product_model.h"
#include "maps/database/database.h"
#include "maps/database/database_client.h"
#include "maps/mv7/mv7_fields.h"
#include "maps/database/map_options.h"
#include "maps/database/map_strings.h"
#include "maps/drawing/map_draw_walk.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"
#include "storage/host_file_devices.h"
#include "storage/storage_paths.h"
#include "ui/services/alarms_service.h"

namespace {

constexpr int32_t kMapBitmapRow = 7;
// The places the built-in storage looks for its world map file.
constexpr int32_t kWorldMapPlaces = 3;
// The feature definition kind of a sub-block grid.
constexpr uint16_t kSubBlockDefinition = 4;
// Definitions of built-in libraries no longer used once a background map of
// the trimming serial is loaded.
constexpr int16_t kTrimmedDefinitions[] = {16, 19, 20, 21, 24, 26, 33, 34, 40, 51, 52, 53};

tMapNoticeSink gNoticeSink = nullptr;
// The notices are shown at most once per run.
bool gNoticesShown = false;
// The map files found unreadable and reported in this run: each is named
// once, however often the maps are reloaded.
std::vector<std::string> gReportedUnread;
bool gMissingWorldReported = false;
// Libraries and chart sets found damaged while drawn, by catalogue id and
// name: left out of every later load, so that the maps beneath them (the
// world map's land) show where they lie. A world map of the built-in
// storage found damaged is passed over at the next load instead.
std::vector<std::pair<int32_t, std::string>> gRefusedWhileDrawn;
bool gWorldDamagedWhileDrawn = false;
// While a reload holds its notices: the libraries' data notices to show
// (empty when shown before) and the lines about files that cannot be read.
bool gHeld = false;
tString gHeldNotices;
tString gHeldProblems;

std::string NarrowName(const tString& name)
{
    tSharedRef<char> narrow = name.ToText(nullptr);
    return narrow ? narrow.Get() : "";
}

// Remembers a file skipped because it cannot be read; true when it was not
// reported before (it is logged then).
bool NoteUnreadable(const tString& name, bool chartSet = false)
{
    const std::string text = NarrowName(name);
    // The drawing task reports chart sets found damaged while it draws, as
    // the Database task reloads.
    KernelLock();
    const bool known = std::find(gReportedUnread.begin(), gReportedUnread.end(), text) != gReportedUnread.end();
    if (!known) gReportedUnread.push_back(text);
    KernelUnlock();
    if (known) return false;
    if (chartSet) {
        LogMessage("Maps: chart set %s is damaged", text.c_str());
    } else {
        LogMessage("Maps: map file %s could not be read", text.c_str());
    }
    return true;
}

// The library length its fixed header states (P + E + F), or -1 when the
// file does not start with an MV7 fixed header of an accepted version.
int64_t StatedLength(tFileStream& s)
{
    tMV7FileHeader h;
    if (!ReadMV7FileHeader(s, h) || s.IsClosed()) return -1;
    if (h.signature != kMV7Signature || h.formatWord != kMV7FormatWord || h.version < 2 || h.version > 9) return -1;
    return int64_t{tMV7FileHeader::SizeFor(h.version)} + h.bodySize + h.tailSize;
}

// The walk of a library's block structure at load (BlockStructureIntact).
struct tStructureWalk {
    const tMV7Library& lib;
    tFileStream& s;
    int64_t bodyEnd;  // blocks and their records lie in the body
    std::vector<int64_t> visited;  // grids read

    // A block grid at the position, with the blocks of its cells.
    bool Grid(int64_t at, int32_t depth)
    {
        if (depth >= kMaxBlockDepth || at < 0 || at >= bodyEnd) return false;
        if (std::find(visited.begin(), visited.end(), at) != visited.end()) return false;
        visited.push_back(at);
        s.Seek(static_cast<int32_t>(at));
        tBlockGridHead head;
        ReadBlockGridHead(s, head);
        auto& [origin, cell, columns, rows, cells] = head;
        if (s.EndOfData()) return false;
        // A grid without cells (an array without blocks stores a head of
        // zeros, and what follows is not the grid's) gives the drawing no
        // block either.
        if (cell.x <= 0 || cell.y <= 0 || columns <= 0 || rows <= 0) return true;
        // The grid lists every cell of its columns and rows.
        if (int64_t{cells} != int64_t{columns} * rows) return false;
        std::vector<std::pair<int32_t, int32_t>> blocks;
        for (int32_t c = 0; c < cells; ++c) {
            int32_t offset = 0;
            int32_t size = 0;
            s.ReadPackedU32(offset).ReadPackedU32(size);
            if (s.EndOfData() || offset < 0 || size < 0) return false;
            if (size > 0) blocks.emplace_back(offset, size);
        }
        const int64_t dataStart = s.Position();
        for (const auto& [offset, size] : blocks) {
            if (!Block(dataStart + offset, dataStart + offset + size, depth)) return false;
        }
        return true;
    }

    // A block's index from start to end: its count of entries, then the
    // entries, each naming a definition of the library and records inside
    // the body (a sub-block grid, first, for a definition of that kind; the
    // others by rising top layer).
    bool Block(int64_t start, int64_t end, int32_t depth)
    {
        if (end > bodyEnd) return false;
        s.Seek(static_cast<int32_t>(start));
        int32_t count = 0;
        s.ReadPackedU32(count);
        int32_t entries = 0;
        int32_t topLayer = -1;
        std::vector<int64_t> grids;
        while (!s.EndOfData() && s.Position() < end) {
            int32_t number = 0;
            int32_t offset = 0;
            int32_t size = 0;
            s.ReadPackedU32(number).ReadPackedU32(offset).ReadPackedU32(size);
            if (s.EndOfData() || s.Position() > end || number < 0 || number >= lib.DefinitionCount() || offset < 0 ||
                size < 0 || end + offset + size > bodyEnd) {
                return false;
            }
            const int32_t next = s.Position();
            const tSharedRef<tFeatureDefinition> d = lib.GetFeatureDefinition(static_cast<int16_t>(number));
            if (d != nullptr && d->kind == kSubBlockDefinition) {
                if (entries != 0) return false;
                grids.push_back(end + offset);
            } else if (d != nullptr) {
                if (int32_t{d->topLayer} < topLayer) return false;
                topLayer = d->topLayer;
            }
            ++entries;
            // The reading of the definition may have used the stream.
            s.Seek(next);
        }
        if (s.EndOfData() || s.Position() != end || entries != count) return false;
        for (const int64_t grid : grids) {
            if (!Grid(grid, depth + 1)) return false;
        }
        return true;
    }
};

// The companion header file of a map file: the name with its last three
// characters replaced by "hdr".
tString CompanionName(const tString& name)
{
    if (name.Length() < 3) return tString();
    tString companion = name.Length() > 3 ? name.Mid(0, name.Length() - 4) : tString();
    companion.Append(tString("hdr"));
    return companion;
}

// Definition owners are kept as library numbers: when the libraries get new
// numbers, each owner number follows its library (-1 once it has left).
void RenumberOwners(tMV7Library& lib, const std::vector<int16_t>& newNumbers)
{
    if (lib.mDefinitionOwners == nullptr) return;
    for (int16_t d = 0; d < lib.DefinitionCount(); ++d) {
        int16_t& owner = lib.mDefinitionOwners[d];
        if (owner >= 0 && static_cast<size_t>(owner) < newNumbers.size()) owner = newNumbers[static_cast<size_t>(owner)];
    }
}

// Removes the background maps from the list; the others close up. The
// library being added (numbered after the list) follows the new numbers too.
void RemoveBackgroundMaps(tGrowList<tSharedRef<tMV7Library>>& list, tMV7Library& adding)
{
    std::vector<int16_t> newNumbers(static_cast<size_t>(list.count) + 1, -1);
    int32_t kept = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        if (list[i]->mBackgroundMap != 0) continue;
        if (kept != i) list[kept] = std::move(list[i]);
        list[kept]->mLibraryNumber = static_cast<int16_t>(kept);
        newNumbers[static_cast<size_t>(i)] = static_cast<int16_t>(kept);
        ++kept;
    }
    for (int32_t i = kept; i < list.count; ++i) list[i] = nullptr;
    newNumbers[static_cast<size_t>(list.count)] = static_cast<int16_t>(kept);
    list.count = kept;
    adding.mLibraryNumber = static_cast<int16_t>(kept);
    for (int32_t i = 0; i < list.count; ++i) RenumberOwners(*list[i], newNumbers);
    RenumberOwners(adding, newNumbers);
}

void TrimForNewBackground(tMV7Library& lib)
{
    if (lib.mBackgroundMap == 0) {
        lib.mStreetNameCount = 0;
        lib.mPlaceTableCount = 0;
        lib.mPlaceTableFirst = 0;
    }
    if (lib.mBuiltInStorage == 0 || lib.mDefinitionBytes == nullptr) return;
    for (int16_t d : kTrimmedDefinitions) {
        if (d < lib.DefinitionCount()) lib.mDefinitionBytes[d] = nullptr;
    }
}

// The data notices of the maps that come with the program (the world map
// beside it and the demo card's regional map), in each language slot; a
// notice that is none of these shows as its map file carries it.
constexpr tLanguageText kShippedNotices[] = {
    {{"Coast and borders: GSHHG (LGPL-3.0); cities: libgweather (GPL-2.0+)"}, "map data notice"},
    {{"Coast, rivers and borders: GSHHG (LGPL-3.0); cities: libgweather (GPL-2.0+)"}, "map data notice"},
};

void Raise(const tString& text)
{
    if (gNoticeSink != nullptr) {
        gNoticeSink(text);
        return;
    }
    // A notice of the maps still up is not replaced: the new lines follow
    // its own.
    const tString up = RaisedAlarmText(kMapNoticeAlarm);
    RaiseAlarm(kMapNoticeAlarm, WithLine(up, text));
}

// The notice line of a map file that cannot be read.
tString UnreadableLine(const tString& name)
{
    return tString("Map file ").Concat(name).Concat(tString(" could not be read"));
}

// A line found outside LoadMapSets: it joins the notices a reload holds, or
// is raised on its own.
void AddOrRaise(const tString& line)
{
    KernelLock();
    const bool held = gHeld;
    if (held) gHeldProblems = WithLine(gHeldProblems, line);
    KernelUnlock();
    if (!held) Raise(line);
}

// Shows the libraries' data notices (empty when there are none or they were
// shown before) with the problem lines below them; lines alone when the
// notices were shown before.
void ShowJoined(const tString& notices, const tString& problems)
{
    if (gNoticesShown) {
        if (!problems.IsEmpty()) Raise(problems);
        return;
    }
    tString joined = notices;
    if (!problems.IsEmpty()) joined = WithLine(joined, problems);
    if (joined.IsEmpty()) return;
    gNoticesShown = true;
    Raise(joined);
}

// Shows the data notices of the libraries once per run, with the lines
// about map files that cannot be read or a missing world map below them;
// such lines found after the notices were shown are raised on their own.
// While the notices are held they wait for ShowHeldMapNotices.
void ShowNotices(const tGrowList<tSharedRef<tMV7Library>>& list, const tString& problems)
{
    if (gNoticesShown) {
        if (gHeld) {
            if (!problems.IsEmpty()) gHeldProblems = WithLine(gHeldProblems, problems);
        } else if (!problems.IsEmpty()) {
            Raise(problems);
        }
        return;
    }
    tMapNotice notices[kMaxMapNotices];
    int32_t count = 0;
    for (int32_t i = 0; i < list.count && count < kMaxMapNotices; ++i) {
        const tMV7Library& lib = *list[i];
        if (lib.mNoticeListOffset == 0) continue;
        tFileStream s;
        if (!s.Open(lib.mFileId, true)) continue;
        s.Seek(static_cast<int32_t>(std::min<uint32_t>(lib.mNoticeListOffset, INT32_MAX)));
        if (!s.IsClosed()) ReadMapNotices(s, notices, count, kMaxMapNotices);
        s.Close();
    }
    if (count > 0) {
        const int32_t language = LoadLanguage();
        for (int32_t i = 0; i < count; ++i) notices[i].text = MapNoticeText(notices[i].text, language);
    }
    const tString joined = count > 0 ? JoinMapNotices(notices, count) : tString();
    if (gHeld) {
        gHeldNotices = joined;
        if (!problems.IsEmpty()) gHeldProblems = WithLine(gHeldProblems, problems);
        return;
    }
    ShowJoined(joined, problems);
}

}  // namespace

int32_t TakeLeadingNumber(tString& text)
{
    const int32_t value = text.ToInt();
    int32_t tilde = -1;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const tWideChar* c = text.CharAt(i);
        if (c->page == 0 && c->code == '~') {
            tilde = i;
            break;
        }
    }
    if (tilde <= 0 || tilde + 1 >= text.Length()) text = tString();
    else text = text.Mid(tilde + 1, text.Length() - 1);
    return value;
}

void ReadBackgroundMark(tString text, int32_t& serial, int32_t& date)
{
    serial = TakeLeadingNumber(text);
    int32_t month = TakeLeadingNumber(text);
    int32_t day = TakeLeadingNumber(text);
    int32_t year = TakeLeadingNumber(text);
    if (month < 1 || month > 12) month = 1;
    if (year < 2000 || year > 2065) year = 2000;
    if (day < 1 || day > 31) day = 1;
    tDateTime when;
    when.day = static_cast<int16_t>(day);
    when.month = static_cast<int16_t>(month);
    when.year = static_cast<int16_t>(year);
    date = static_cast<int32_t>(when.ToSeconds());
}

void OrderLibraries(tGrowList<tSharedRef<tMV7Library>>& libraries)
{
    tSharedRef<tMV7Library>* first = libraries.elements.Get();
    if (first == nullptr) return;
    std::stable_sort(first, first + libraries.count, [](const tSharedRef<tMV7Library>& a, const tSharedRef<tMV7Library>& b) {
        return a->mSortRank > b->mSortRank;
    });
    std::vector<int16_t> newNumbers(static_cast<size_t>(libraries.count), -1);
    for (int32_t i = 0; i < libraries.count; ++i) {
        const int16_t old = libraries[i]->mLibraryNumber;
        if (old >= 0 && old < libraries.count) newNumbers[static_cast<size_t>(old)] = static_cast<int16_t>(i);
        libraries[i]->mLibraryNumber = static_cast<int16_t>(i);
    }
    for (int32_t i = 0; i < libraries.count; ++i) RenumberOwners(*libraries[i], newNumbers);
}

void ReadMapNotices(tBufferedStream& s, tMapNotice* notices, int32_t& count, int32_t room)
{
    int32_t n = 0;
    s.ReadPackedU32(n);
    for (int32_t i = 0; i < n && count < room; ++i) {
        tMapNotice& notice = notices[count];
        s.ReadU16(notice.key);
        ReadCountedText(s, notice.text);
        if (s.EndOfData()) return;
        ++count;
    }
}

tString MapNoticeText(const tString& text, int32_t language)
{
    for (const tLanguageText& known : kShippedNotices) {
        if (text == tString(known.text[0])) return tString(SlotText(known, language));
    }
    return text;
}

tString JoinMapNotices(tMapNotice* notices, int32_t count)
{
    std::stable_sort(notices, notices + count, [](const tMapNotice& a, const tMapNotice& b) { return a.key < b.key; });
    tString joined;
    for (int32_t i = 0; i < count; ++i) {
        if (i == 0 || notices[i].text != notices[i - 1].text) joined = WithLine(joined, notices[i].text);
    }
    return joined;
}

void SetMapNoticeSink(tMapNoticeSink sink)
{
    gNoticeSink = sink;
}

void ResetMapNoticesShown()
{
    gNoticesShown = false;
    gReportedUnread.clear();
    gMissingWorldReported = false;
    gRefusedWhileDrawn.clear();
    gWorldDamagedWhileDrawn = false;
    gHeld = false;
    gHeldNotices = tString();
    gHeldProblems = tString();
}

namespace {

// Leaves a file found damaged while drawn out of every later load; true
// the first time (the caller names it and asks for the reload).
bool LeaveOutWhileDrawn(int32_t fileId, const tString& name)
{
    const std::pair<int32_t, std::string> key{fileId, NarrowName(name)};
    KernelLock();
    const bool first = std::find(gRefusedWhileDrawn.begin(), gRefusedWhileDrawn.end(), key) == gRefusedWhileDrawn.end();
    if (first) gRefusedWhileDrawn.push_back(key);
    KernelUnlock();
    return first;
}

bool RefusedWhileDrawn(int32_t fileId, const tString& name)
{
    const std::pair<int32_t, std::string> key{fileId, NarrowName(name)};
    KernelLock();
    const bool refused = std::find(gRefusedWhileDrawn.begin(), gRefusedWhileDrawn.end(), key) !=
                         gRefusedWhileDrawn.end();
    KernelUnlock();
    return refused;
}

}  // namespace

void ReportDamagedChartSet(const tString& name)
{
    if (NoteUnreadable(name, true)) AddOrRaise(tString("Chart set ").Concat(name).Concat(tString(kDamagedChartSetText)));
}

void ReportDamagedChartSetInUse(int32_t fileId, const tString& name)
{
    // The maps are loaded again, and their chart set scan passes the set
    // over: the map shows what lies beneath it, as the notice says.
    if (!LeaveOutWhileDrawn(fileId, name)) return;
    ReportDamagedChartSet(name);
    tDatabaseClient().DatabasePostRequest12();
}

bool ChartSetLeftOut(int32_t fileId, const tString& name)
{
    return RefusedWhileDrawn(fileId, name);
}

void ReportUnreadableLibrary(const tMV7Library& library)
{
    // The maps are loaded again without the library (the world map of the
    // built-in storage: from the next place the storage looks, its file
    // named then by its host path), so that no sea stands where its land
    // was.
    bool first = false;
    if (library.mBuiltInStorage != 0) {
        KernelLock();
        first = !gWorldDamagedWhileDrawn;
        gWorldDamagedWhileDrawn = true;
        KernelUnlock();
    } else {
        first = LeaveOutWhileDrawn(library.mFileId, library.mFileName);
    }
    if (!first) return;
    if (library.mBuiltInStorage == 0 && NoteUnreadable(library.mFileName)) {
        AddOrRaise(UnreadableLine(library.mFileName));
    }
    tDatabaseClient().DatabasePostRequest12();
}

void HoldMapNotices()
{
    gHeld = true;
    gHeldNotices = tString();
    gHeldProblems = tString();
}

void ShowHeldMapNotices()
{
    if (!gHeld) return;
    gHeld = false;
    const tString notices = gHeldNotices;
    const tString problems = gHeldProblems;
    gHeldNotices = tString();
    gHeldProblems = tString();
    ShowJoined(notices, problems);
}

bool BlockStructureIntact(const tMV7Library& lib, tFileStream& s)
{
    tStructureWalk walk{lib, s, std::min<int64_t>(lib.RecordBase(), s.FileLength()), {}};
    for (uint32_t a = 0; a < lib.mBlockArrayCount; ++a) {
        const tBlockArray& array = lib.mBlockArrays[static_cast<int32_t>(a)];
        if (!walk.Grid(array.blockGrid, 0)) return false;
    }
    return true;
}

bool BackgroundMapUsable(tFileStream& s, int64_t length)
{
    const int64_t stated = StatedLength(s);
    if (stated < 0 || stated > length) return false;
    s.Seek(0);
    return MV7HeadersIntact(s);
}

namespace {

// Passes over the world map file of the built-in storage when the drawing
// found it damaged since the last load.
void PassOverWorldDamagedWhileDrawn()
{
    KernelLock();
    const bool damaged = gWorldDamagedWhileDrawn;
    gWorldDamagedWhileDrawn = false;
    KernelUnlock();
    if (!damaged) return;
    tDriveManager& drives = TheDriveManager();
    int16_t driveCount = 0;
    drives.GetDriveCount(driveCount);
    for (int16_t d = 0; d < driveCount; ++d) {
        tDriveInfo info;
        if (drives.GetDriveInfo(d, info) == kDriveOk && info.kind == kDeviceBackgroundMap) {
            (void)PassOverBackgroundMapFile(d);
        }
    }
}

// One pass of LoadMapSets over the catalogue: the libraries into the list,
// lines for files that cannot be read into problems, whether a world map is
// to be found, and the drive of the built-in storage whose world map failed
// (-1 none).
void LoadLibraries(tString& problems, bool& worldExpected, int16_t& failedWorldDrive)
{
    tDatabase& db = TheDatabase();
    db.backgroundSerial = 0;
    db.detailedSearch = 0;
    db.backgroundDate = -1;
    // The new list is built in place: a library shares definitions with the
    // libraries before it.
    db.libraries = tGrowList<tSharedRef<tMV7Library>>();
    MV7ResetBitmapRegistry();
    MV7ClearDefinitionCache();

    tDriveManager& drives = TheDriveManager();
    int16_t fileCount = 0;
    drives.GetCatalogFileCount(fileCount);
    // The catalogue is read once: companions are looked up in it.
    std::vector<tCatalogFile> catalogue;
    catalogue.reserve(static_cast<size_t>(std::max<int16_t>(fileCount, 0)));
    for (int16_t i = 0; i < fileCount; ++i) {
        tCatalogFile file;
        if (drives.GetCatalogFile(i, file) == 0 && file.fileId >= 0) catalogue.push_back(std::move(file));
    }
    tMapOptions options;
    LoadMapOptions(0, options);
    const bool demo = CoreDemoMode();
    const bool alternateBezel = GetModelSkinFlag();
    ClearBitmapSet(kMapBitmapRow);

    tGrowList<tSharedRef<tMV7Library>>& list = db.libraries;
    // The unit has a world map to find: it has the built-in storage, or a
    // world map file is catalogued elsewhere (unless the model's map source
    // leaves the built-in map out).
    worldExpected = false;
    failedWorldDrive = -1;
    int16_t driveCount = 0;
    drives.GetDriveCount(driveCount);
    for (int16_t d = 0; d < driveCount && !worldExpected; ++d) {
        tDriveInfo info;
        worldExpected = drives.GetDriveInfo(d, info) == kDriveOk && info.kind == kDeviceBackgroundMap;
    }
    for (const tCatalogFile& file : catalogue) {
        tDriveInfo drive;
        drives.GetDriveInfo(file.drive, drive);
        if (file.beingWritten != 0) continue;
        if (file.kind != kFileKindMapLibrary && file.kind != kFileKindBackgroundMap) continue;
        if (file.kind == kFileKindBackgroundMap && drive.kind != kDeviceInternalFlash &&
            drive.kind != kDeviceBackgroundMap) {
            continue;
        }
        if (drive.kind == kDeviceMemoryCard && alternateBezel && options.datasetChoice != kMapSourceCardMaps) continue;
        if (file.kind == kFileKindBackgroundMap && file.length == kDemoBackgroundMapLength && !demo) continue;
        if (file.kind == kFileKindBackgroundMap) worldExpected = true;
        if (RefusedWhileDrawn(file.fileId, file.name)) continue;  // named when it was found
        // A map file that fails to open or its checks is named once; the
        // world map of the built-in storage is passed over for the next
        // place the storage looks (LoadMapSets), and named by its host path.
        const auto unreadable = [&] {
            if (drive.kind == kDeviceBackgroundMap) {
                if (file.kind == kFileKindBackgroundMap) failedWorldDrive = file.drive;
            } else if (NoteUnreadable(file.name)) {
                problems = WithLine(problems, UnreadableLine(file.name));
            }
        };
        tFileStream s;
        if (!s.Open(file.fileId, true)) {
            unreadable();
            continue;
        }
        const bool checkLength = drive.kind != kDeviceInternalFlash && drive.kind != kDeviceMapDirectory &&
                                 drive.kind != kDeviceBackgroundMap;
        const int64_t stated = StatedLength(s);
        if (stated < 0 || (checkLength && stated != file.length)) {
            unreadable();
            continue;
        }

        tSharedRef<tMV7Library> lib = tSharedRef<tMV7Library>::New();
        if (lib == nullptr) continue;
        lib->mLibraryNumber = static_cast<int16_t>(list.count);
        const tString companionName = CompanionName(file.name);
        const auto companion = std::find_if(catalogue.begin(), catalogue.end(), [&](const tCatalogFile& c) {
            return c.drive == file.drive && !companionName.IsEmpty() && c.name == companionName;
        });
        // The map file is read on the stream that checked its header.
        if (companion != catalogue.end()) {
            lib->Open(companion->fileId, companion->name, 0, 1);
            lib->OpenStream(s, file.name, lib->Usable() ? 1 : 0, 0);
        } else {
            lib->OpenStream(s, file.name, 0, 0);
        }

        // A library whose block structure breaks its counts or leaves the
        // file is not drawn from at all. (One opened through a companion
        // header file is left to the drawing's own checks.)
        tFileStream walk;
        if (lib->Usable() && companion == catalogue.end() &&
            (!walk.Open(file.fileId, true) || !BlockStructureIntact(*lib, walk))) {
            LogMessage("Maps: the block structure of %s is damaged", NarrowName(file.name).c_str());
            lib->mDefinitionCount = 0;
        }
        if (!lib->Usable()) unreadable();
        // Only a background map that opened takes part in the serial rule: a
        // damaged newer one must not push out the one in use.
        if (lib->mBackgroundMap != 0 && lib->Usable()) {
            int32_t serial = 0;
            int32_t date = -1;
            ReadBackgroundMark(lib->mThirdText, serial, date);
            if (serial > db.backgroundSerial) {
                db.backgroundSerial = serial;
                db.backgroundDate = date;
                RemoveBackgroundMaps(list, *lib);
            } else if (serial < db.backgroundSerial) {
                lib->mDefinitionCount = 0;
            }
        }
        lib->mThirdText = tString();
        if (!lib->Usable()) continue;
        if (!list.Append(lib)) continue;
        if (lib->mBuiltInMap == 0 && lib->mTableCSize > 1) db.detailedSearch = 1;
    }
}

}  // namespace

void LoadMapSets()
{
    tDatabase& db = TheDatabase();
    tGrowList<tSharedRef<tMV7Library>>& list = db.libraries;
    // Lines of the notice about map files that cannot be read.
    tString problems;
    bool worldExpected = false;
    // A world map of the built-in storage that fails is passed over for the
    // next place the storage looks (the copy beside the program last), and
    // the maps are loaded again.
    int16_t failedWorldDrive = -1;
    PassOverWorldDamagedWhileDrawn();
    for (int32_t attempt = 0; attempt < kWorldMapPlaces; ++attempt) {
        LoadLibraries(problems, worldExpected, failedWorldDrive);
        if (failedWorldDrive < 0 || !PassOverBackgroundMapFile(failedWorldDrive)) break;
    }
    // The world map files passed over are named.
    int16_t driveCount = 0;
    TheDriveManager().GetDriveCount(driveCount);
    for (int16_t d = 0; d < driveCount; ++d) {
        for (const std::string& path : TakePassedOverMapFiles(d)) {
            const tString name(path.c_str());
            if (NoteUnreadable(name)) problems = WithLine(problems, UnreadableLine(name));
        }
    }
    MV7ResetBitmapRegistry();
    const bool world = std::any_of(list.elements.Get(), list.elements.Get() + list.count,
                                   [](const tSharedRef<tMV7Library>& lib) { return lib->mBackgroundMap != 0; });
    const bool builtInLeftOut = StorageSkinFlag() && DriveMapSource() != 3 && DriveMapSource() != 4;
    if (worldExpected && !builtInLeftOut && !world && !gMissingWorldReported) {
        gMissingWorldReported = true;
        LogMessage("Maps: no world map could be read");
        problems = WithLine(problems, tString(kNoWorldMapText));
    }

    if (db.backgroundSerial >= kTrimmingSerial) {
        for (int32_t i = 0; i < list.count; ++i) TrimForNewBackground(*list[i]);
    }
    if (list.count == 0) {
        db.libraries = tGrowList<tSharedRef<tMV7Library>>();
        ClearBitmapSet(kMapBitmapRow);
    }
    for (int32_t i = 0; i < list.count; ++i) {
        list[i]->mName = tString();
        list[i]->mSecondText = tString();
    }
    if (list.count > 0 && list.count < list.capacity) {
        tSharedRef<tSharedRef<tMV7Library>> exact = tSharedRef<tSharedRef<tMV7Library>>::NewArray(list.count);
        if (exact != nullptr) {
            for (int32_t i = 0; i < list.count; ++i) exact[i] = std::move(list[i]);
            list.elements = exact;
            list.capacity = list.count;
        }
    }
    OrderLibraries(list);
    // Cached definitions and name words are keyed by library number, which
    // the order changed.
    MV7ClearDefinitionCache();
    ClearMapStringCache();
    ShowNotices(list, problems);
}
