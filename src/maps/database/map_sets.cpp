#include "maps/database/map_sets.h"

#include <algorithm>
#include <string>
#include <vector>

#include "faces/event_core.h"
#include "foundation/date_time.h"
#include "kernel/debug_log.h"
#include "graphics/resource_facade.h"
#include "host/product_model.h"
#include "maps/database/database.h"
#include "maps/mv7/mv7_fields.h"
#include "maps/database/map_options.h"
#include "maps/database/map_strings.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"
#include "storage/storage_paths.h"
#include "ui/services/alarms_service.h"

namespace {

constexpr int32_t kMapBitmapRow = 7;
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

// Remembers a map file the loader skipped because it cannot be read; true
// when it was not reported before (it is logged then).
bool NoteUnreadable(const tString& name)
{
    tSharedRef<char> narrow = name.ToText(nullptr);
    const std::string text = narrow ? narrow.Get() : "";
    if (std::find(gReportedUnread.begin(), gReportedUnread.end(), text) != gReportedUnread.end()) return false;
    gReportedUnread.push_back(text);
    LogMessage("Maps: map file %s could not be read", text.c_str());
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

void Raise(const tString& text)
{
    if (gNoticeSink != nullptr) gNoticeSink(text);
    else RaiseAlarm(kMapNoticeAlarm, text);
}

// Shows the data notices of the libraries once per run, with the lines
// about map files that cannot be read or a missing world map below them;
// such lines found after the notices were shown are raised on their own.
void ShowNotices(const tGrowList<tSharedRef<tMV7Library>>& list, const tString& problems)
{
    if (gNoticesShown) {
        if (!problems.IsEmpty()) Raise(problems);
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
    tString joined = count > 0 ? JoinMapNotices(notices, count) : tString();
    if (!problems.IsEmpty()) joined = joined.IsEmpty() ? problems : joined.Concat(tString("\n")).Concat(problems);
    if (joined.IsEmpty()) return;
    gNoticesShown = true;
    Raise(joined);
}

// Appends a line to the notice lines.
void AddLine(tString& lines, const tString& line)
{
    lines = lines.IsEmpty() ? line : lines.Concat(tString("\n")).Concat(line);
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

tString JoinMapNotices(tMapNotice* notices, int32_t count)
{
    std::stable_sort(notices, notices + count, [](const tMapNotice& a, const tMapNotice& b) { return a.key < b.key; });
    tString joined;
    for (int32_t i = 0; i < count; ++i) {
        if (i == 0) {
            joined = notices[0].text;
        } else if (notices[i].text != notices[i - 1].text) {
            joined = joined.Concat(tString("\n")).Concat(notices[i].text);
        }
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
}

bool BackgroundMapUsable(tFileStream& s, int64_t length)
{
    const int64_t stated = StatedLength(s);
    if (stated < 0 || stated > length) return false;
    s.Seek(0);
    return MV7HeadersIntact(s);
}

void LoadMapSets()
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
    // Lines of the notice about map files that cannot be read.
    tString problems;
    // The unit has a world map to find: it has the built-in storage, or a
    // world map file is catalogued elsewhere (unless the model's map source
    // leaves the built-in map out).
    bool worldExpected = false;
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
        // A map file that fails to open or its checks is named once; the
        // world map of the built-in storage is reported as missing instead.
        const auto unreadable = [&] {
            if (drive.kind != kDeviceBackgroundMap && NoteUnreadable(file.name)) {
                AddLine(problems, tString("Map file ").Concat(file.name).Concat(tString(" could not be read")));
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
    MV7ResetBitmapRegistry();
    const bool world = std::any_of(list.elements.Get(), list.elements.Get() + list.count,
                                   [](const tSharedRef<tMV7Library>& lib) { return lib->mBackgroundMap != 0; });
    const bool builtInLeftOut = StorageSkinFlag() && DriveMapSource() != 3 && DriveMapSource() != 4;
    if (worldExpected && !builtInLeftOut && !world && !gMissingWorldReported) {
        gMissingWorldReported = true;
        LogMessage("Maps: no world map could be read");
        AddLine(problems, tString(kNoWorldMapText));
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
