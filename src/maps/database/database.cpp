/*
 * Holds the one map database and does the work that fills it and answers from it. Small queries
 * run in the caller's task, those on the library list under its read lock, while reloads and
 * category rescans replace the shared lists under the write locks. DatabaseTask passes each mail
 * to DatabaseHandleMail, which sorts it by service: requests go through the handler tables, layer
 * mails go to the drawing queue and a drive change leads straight to ReloadMaps. Two counters,
 * requests asked and reloads done, let other threads see without a lock whether a reload is still
 * outstanding.
 */
#include "maps/database/database.h"

#include <atomic>
#include <utility>
#include <vector>

#include "charts/chart_engine.h"
#include "maps/database/chart_host_hooks.h"
#include "faces/event_generator_client.h"
#include "position/navigation/navigation_follower.h"
#include "foundation/group_manager_requests.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "kernel/server_dispatch.h"
#include "kernel/service_registry.h"
#include "kernel/task.h"
#include "maps/database/database_client.h"
#include "maps/database/map_categories.h"
#include "maps/database/map_drawing_task.h"
#include "maps/database/map_sets.h"
#include "maps/mv7/mv7_index_records.h"
#include "maps/query/map_features.h"
#include "maps/query/map_query.h"
#include "maps/database/map_options.h"
#include "plotter/plotter_layers.h"
#include "maps/database/library_list_lock.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"

// Takes no lock, so neither database may be in use by a running task meanwhile. Each member is
// named by hand: a field added to tDatabase keeps its old value here until a line is added for it.
tDatabase& tDatabase::operator=(tDatabase&& other) noexcept
{
    libraries = std::move(other.libraries);
    backgroundSerial = other.backgroundSerial;
    backgroundDate = other.backgroundDate;
    detailedSearch = other.detailedSearch;
    layers = std::move(other.layers);
    enableTables = std::move(other.enableTables);
    demoMode = other.demoMode;
    for (int32_t s = 0; s < kViewSlots; ++s) {
        blockArrayRefCount[s] = other.blockArrayRefCount[s];
        blockArrayRefs[s] = std::move(other.blockArrayRefs[s]);
        slotOptions[s] = other.slotOptions[s];
        viewReady[s] = other.viewReady[s];
        placedLabels[s] = std::move(other.placedLabels[s]);
        for (int32_t f = 0; f < 3; ++f) drawingFlags[s][f] = other.drawingFlags[s][f];
        for (int32_t o = 0; o < 8; ++o) chartOptions[s][o] = other.chartOptions[s][o];
    }
    queueCount = other.queueCount;
    queueHead = std::move(other.queueHead);
    queueTail = std::move(other.queueTail);
    jobsPending = other.jobsPending;
    featureCount = other.featureCount;
    // The task mailboxes stay: they belong to the running tasks.
    features = std::move(other.features);
    deferredSymbols = std::move(other.deferredSymbols);
    lastFont = other.lastFont;
    lastTextColour = other.lastTextColour;
    lastSecondColour = other.lastSecondColour;
    return *this;
}

tDatabase& TheDatabase()
{
    // Built on the first call and then shared, so each caller gets the same object.
    static tDatabase database;
    return database;
}

// ----- operations in the caller's task ----------------------------------------

int32_t HasFlaggedLibrary(uint8_t& flagged)
{
    const tLibraryListReadGuard read;
    const tDatabase& db = TheDatabase();
    flagged = 0;
    for (int32_t i = 0; i < db.libraries.count; ++i) {
        if (db.libraries[i]->mFlaggedLine != 0) flagged = 1;
    }
    return 0;
}

int32_t GetFeatureKind(const tCountedHandle& feature, int32_t& kind)
{
    const tMapFeature* f = HeldMapFeature(feature);
    kind = f != nullptr ? f->kind : 0;
    return f != nullptr ? 0 : 1;
}

// A null from HeldMapFeature returns 1 before the record is touched. For a feature that is not a
// tPointFeature, position and bitmapSet are reset but the symbol, texts, angle, unit and elevation
// stay as the caller passed them.
int32_t GetPlaceRecord(const tCountedHandle& feature, tPlaceRecord& record)
{
    const tMapFeature* f = HeldMapFeature(feature);
    if (f == nullptr) return 1;
    record.position = tMercatorPoint{};
    record.bitmapSet = 0;
    record.name = f->name;
    record.category = f->category;
    record.subcategory = f->subcategory;
    record.word = f->word;
    if (const auto* point = dynamic_cast<const tPointFeature*>(f)) {
        record.position = tMercatorPoint{point->y, point->x};
        record.bitmapSet = point->bitmapSet;
        record.symbol = point->symbol;
        for (int32_t i = 0; i < 4; ++i) record.texts[i] = point->placeTexts[i];
        record.texts[4] = point->street;
        record.angle = point->angle;
        record.furtherTexts[0] = point->secondText;
        record.furtherTexts[1] = point->description;
        record.furtherTexts[2] = point->extraText;
        record.unit = point->unit;
        record.elevation = point->pointValue;
    }
    return 0;
}

void SetCurrentFeatureList(int16_t count, tSharedRef<tCountedHandle> features)
{
    tDatabase& db = TheDatabase();
    // Declared outside the guarded block, so it is destroyed only after the guard has let go of
    // the mutex.
    tSharedRef<tCountedHandle> old;
    {
        const tMutexGuard guard(db.mutex);
        old = std::move(db.features);
        db.features = std::move(features);
        // A null list forces the count to 0, so readers never find a count without handles behind
        // it.
        db.featureCount = db.features != nullptr ? count : 0;
    }
    // The old handles let go outside the mutex: a page's release may post.
}

namespace {

// The names behind one search index, read through an open stream. A name
// once read is kept for the rest of the count: the searches for both ends
// of the range pass the same positions until they part, and before version
// 8 a name is read from its feature's record.
struct tIndexNames {
    tFileStream* stream;
    const tMV7Library* library;
    const tSearchIndexEntry* entry;
    std::vector<std::pair<int32_t, tString>> read;

    // The returned reference points into the vector, which the next unread name may reallocate:
    // use it before calling At again.
    const tString& At(int32_t i)
    {
        for (const auto& [at, name] : read) {
            if (at == i) return name;
        }
        // Search records have a fixed size per library, so position i lies at dataPosition + i *
        // mSearchRecordSize. With records of 12 bytes, item 5 starts 60 bytes into the index.
        stream->Seek(entry->dataPosition + i * library->mSearchRecordSize);
        tNumberedReference item;
        ReadNumberedReference(*stream, library->Header().version, item);
        read.emplace_back(i, IndexItemName(*library, *stream, item));
        return read.back().second;
    }

    // The first position whose name does not sort before key.
    int32_t LowerBound(const tString& key)
    {
        // Halves the range low..high and relies on the index being sorted the way Compare sorts.
        // With five names of which the first three sort before key, mid goes 2, 4, 3 and the
        // result is 3. When all names sort before key the result is itemCount, which is not a
        // readable position.
        int32_t low = 0;
        int32_t high = entry->itemCount;
        while (low < high) {
            const int32_t mid = low + (high - low) / 2;
            if (At(mid).Compare(key) < 0) low = mid + 1;
            else high = mid;
        }
        return low;
    }
};

// Counts the names from low up to but not including high, as the distance between two lower
// bounds. If the bounds are 4 and 9, five names match.
int32_t CountInIndex(tIndexNames names, const tString& low, const tString& high, bool range)
{
    const int32_t n = names.entry->itemCount;
    const int32_t start = names.LowerBound(low);
    // Checked before At, since start equal to the item count has no record to read.
    if (start >= n) return 0;
    // This reference may dangle once the second LowerBound reads more names, so both compares on
    // it must come first.
    const tString& first = names.At(start);
    const bool exact = first.Compare(low) == 0;
    // Without a range the first name has to equal low. With one it is enough that it sorts before
    // high. Giving up here saves the second search and its reads from the file.
    if (!exact && !(range && first.Compare(high) < 0)) return 0;
    const int32_t end = names.LowerBound(high);
    return end > start ? end - start : 0;
}

}  // namespace

// The search-tested bit shuts an entry out of category-only searches but not of those that also
// match a subcategory: an enable byte of 6 (present 2 plus tested 4) passes with matchSubcategory
// and fails without. A definition number past the end of the table reads as 0 and so counts as not
// present.
bool SearchIndexEntryListed(const tSearchIndexEntry& entry, const tFeatureEnableTable* table, const tString& category,
                            const tString& subcategory, bool matchSubcategory)
{
    if (entry.itemCount <= 0 || entry.firstDefinition < 0 || table == nullptr) return false;
    const uint8_t enable = table->At(entry.firstDefinition);
    if ((enable & kFeaturePresent) == 0) return false;
    if (!matchSubcategory && (enable & kFeatureSearchTested) != 0) return false;
    return entry.name == category && (!matchSubcategory || entry.secondName == subcategory);
}

int32_t CountIndexedNames(const tString& category, const tString& subcategory, bool matchSubcategory,
                          const tString& prefix, int32_t& count)
{
    count = 0;
    // The search starts at index 1, so a '*' as the very first character is taken as ordinary
    // text.
    const int32_t star = prefix.Find(tWideChar{0, '*'}, 1);
    const bool range = star > 0;
    // Mid takes the index of the last character, not a length: for "Ab*" the star is at 2 and
    // Mid(0, 1) gives "Ab".
    const tString low = range ? prefix.Mid(0, star - 1) : prefix;
    tString high = low;
    // The upper bound is low plus one character. For "Ab*" it is "Ab" followed by the first
    // character of page 1, above any page-0 letter; for a plain "Ab" it is "Ab" and a space, which
    // closes the range just behind the equal names.
    high.AppendWideChar(range ? tWideChar{1, 0} : tWideChar{0, ' '});

    // The library list is read: a reload waits until the count is done.
    const tLibraryListReadGuard read;
    const tDatabase& db = TheDatabase();
    for (int32_t l = 0; l < db.libraries.count; ++l) {
        const tMV7Library& lib = *db.libraries[l];
        if (lib.mSearchRecordSize <= 0) continue;
        // A library without an enable table gets null, and SearchIndexEntryListed then refuses all
        // its entries.
        const tFeatureEnableTable* table = l < db.enableTables.count ? &db.enableTables[l] : nullptr;
        tFileStream s;
        bool open = false;
        for (uint32_t i = 0; i < lib.mSearchIndexCount; ++i) {
            const tSearchIndexEntry& entry = lib.mSearchIndexes[static_cast<int32_t>(i)];
            if (!SearchIndexEntryListed(entry, table, category, subcategory, matchSubcategory)) continue;
            // The file is opened at the first entry that qualifies and stays open for the
            // library's others. If it can't be opened, this library's entries are given up and the
            // count goes on with the next library; the status stays 0.
            if (!open && !(open = s.Open(lib.mFileId, true))) break;
            // The cache of read names starts empty for each index, because its positions mean
            // nothing in another one.
            count += CountInIndex({&s, &lib, &entry, {}}, low, high, range);
        }
        if (open) s.Close();
    }
    return 0;
}

// ----- the Database task's work ----------------------------------------------------

namespace {

// The five view-slot mutexes in slot order, then the library list.
void WriteBegin()
{
    // Anyone who needs both kinds of lock must take them in this same order, or two tasks could
    // each wait for the other.
    tDatabase& db = TheDatabase();
    for (tMutex& m : db.slotMutex) MutexLock(m);
    LibraryListWriteBegin();
}

void WriteEnd()
{
    // The list is released first, so a task woken by a slot mutex does not run straight into the
    // list's write lock.
    LibraryListWriteEnd();
    for (tMutex& m : TheDatabase().slotMutex) MutexUnlock(m);
}

}  // namespace

namespace {

// Reload requests counted by NoteMapReloadRequest; drive changes are counted by the drive manager
// and added in MapReloadsAsked.
std::atomic<uint64_t> gReloadRequests{0};
// What MapReloadsAsked said when the last reload began.
std::atomic<uint64_t> gReloadsDone{0};
std::atomic<int32_t> gReloadDelayMs{0};

}  // namespace

uint64_t MapReloadsAsked()
{
    // The sum serves as a mark: 3 change notices and 2 requests give 5, and a reload that began at
    // 5 covers them all.
    return TheDriveManager().ChangeNotices() + gReloadRequests.load(std::memory_order_acquire);
}

bool MapReloadPendingUpTo(uint64_t mark)
{
    // The acquire pairs with the release at the end of ReloadMaps: a thread that sees the reload
    // as done also sees what it wrote.
    return gReloadsDone.load(std::memory_order_acquire) < mark;
}

void SetMapReloadDelay(int32_t ms)
{
    gReloadDelayMs.store(ms > 0 ? ms : 0);
}

void NoteMapReloadRequest()
{
    gReloadRequests.fetch_add(1, std::memory_order_release);
}

// The order matters: note the mark, stop drawing and searches, lock, rebuild, unlock, tell the
// others, and only then publish the mark as done.
void ReloadMaps()
{
    if (const int32_t delay = gReloadDelayMs.load(); delay > 0) TaskSleep(delay);
    // Read after the delay and before any loading. Requests made during the delay are covered by
    // this reload, while one that arrives during the scan stays above the mark and remains
    // pending.
    const uint64_t asked = MapReloadsAsked();
    CancelDrawJobs();
    MapSearchCancel();
    WriteBegin();
    tDatabase& db = TheDatabase();
    for (int32_t s = 0; s < kViewSlots; ++s) {
        // The slots' block arrays were chosen from the libraries about to be replaced, so they are
        // dropped and the views marked not ready. The slot mutexes taken in WriteBegin cover these
        // fields.
        db.blockArrayRefCount[s] = 0;
        db.blockArrayRefs[s] = nullptr;
        db.viewReady[s] = 0;
    }
    // What the chart set scan finds joins the map sets' notice.
    HoldMapNotices();
    LoadMapSets();
    ScanLayers();
    ScanCategories();
    // Reading the map options and the navigation state writes their
    // defaults when they are missing (the values are not used here).
    tMapOptions options;
    (void)LoadMapOptions(0, options);
    tNavigationState navigation;
    LoadNavigationState(navigation);
    InstallMapsChartHost();
    if (!ChartSetUpForMaps()) ReleaseChartWorkspace();
    ShowHeldMapNotices();
    WriteEnd();
    // Sent after WriteEnd, so that whoever reacts by reading the library list does not wait for
    // this task's write lock.
    tGroupManagerClient().SendRequest24();
    tEventGeneratorClient().EventGeneratorPostEvent(38);
    // Stores the mark taken at the start, not a fresh count: if 5 were asked then and a sixth came
    // meanwhile, MapReloadPendingUpTo(6) still answers true.
    gReloadsDone.store(asked, std::memory_order_release);
}

// Rebuilds only what ScanCategories covers; the slots' block arrays and the reload counters are
// left alone.
void RescanCategories()
{
    CancelDrawJobs();
    MapSearchCancel();
    WriteBegin();
    ScanCategories();
    WriteEnd();
    tGroupManagerClient().ApplyDisplaySettings();
}

void RegisterMapSymbols()
{
    // Anchors: the round symbols at their centre, the standing ones (posts,
    // floats, towers) at the foot of their pictures.
    (void)BitmapSetReserve(kMapSymbolSet, kMapSymbolCount, 0);
    for (int32_t column = 0; column < kMapSymbolCount; ++column) {
        const tBuiltinImage* image = FindBuiltinImage(kMapSymbolSet, column);
        // A column without a built-in picture is passed over, and the others keep their numbers.
        if (image == nullptr) continue;
        const tPaletteBitmap bitmap = BuiltinBitmap(*image);
        const bool standing = (column >= 3 && column <= 16) || column == 19;
        // The foot is the middle of the bottom row: a standing picture 16 wide and 24 high gets
        // the anchor (8, 23).
        const uint32_t anchor = standing ? PackSize(bitmap.width >> 1, bitmap.height - 1) : BuiltinHotSpot(bitmap);
        (void)BitmapSetStore(kMapSymbolSet, column, bitmap, anchor);
    }
}

namespace {

void HandleReload(tSharedRef<tMail>& /*mail*/)
{
    ReloadMaps();
}

void HandleRescan(tSharedRef<tMail>& /*mail*/)
{
    RescanCategories();
}

void Reply(const tMail& request, const tSharedRef<tMail>& reply)
{
    if (reply != nullptr) (void)MailboxSend(request.replyHandle, reply, kMailCallTimeoutMs);
}

// Status 0 says only that the query ran; whether there was a value is told by found.
void HandleChartValue(tSharedRef<tMail>& mail)
{
    const auto* request = dynamic_cast<const tChartValueRequest*>(mail.Get());
    if (request == nullptr) return;
    tSharedRef<tChartValueReply> reply = tSharedRef<tChartValueReply>::New();
    if (reply == nullptr) return;
    {
        // The read lock ends with this block, before Reply, because sending may wait on a full
        // mailbox and would hold up a reload.
        const tLibraryListReadGuard read;
        ChartQueryValue(request->position, request->a, request->b, request->c, reply->found, reply->value);
    }
    reply->status = 0;
    Reply(*request, reply);
}

// One body for both detail requests. ReplyId must be the number the client names in its Call for
// the same request.
template <int16_t ReplyId, int32_t (*Query)(const tCountedHandle&, tChartDetailRecord&)>
void HandleChartDetails(tSharedRef<tMail>& mail)
{
    const auto* request = dynamic_cast<const tChartObjectRequest*>(mail.Get());
    if (request == nullptr) return;
    tSharedRef<tChartDetailReply> reply = tSharedRef<tChartDetailReply>::New(ReplyId);
    if (reply == nullptr) return;
    reply->status = Query(request->object, reply->record);
    Reply(*request, reply);
}

// A handler's place in the array is its request number: HandleReload stands at index 12 and
// HandleRescan at 14. Adding or dropping a null moves every handler behind it to another number.
const tServerTables& DatabaseTables()
{
    static const tMailHandler requests[kDatabaseRequestIds] = {
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        &HandleReload, nullptr, &HandleRescan,
    };
    static const tMailHandler notifications[kDatabaseNotificationIds] = {
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        &HandleChartValue,
        &HandleChartDetails<kDatabasePortServicesReply, &ChartReadObjectDetails>,
        &HandleChartDetails<kDatabaseChartObjectsReply, &ChartListPointObjects>,
    };
    static const tServerTables tables{kServiceDatabase, {requests, kDatabaseRequestIds},
                                      {notifications, kDatabaseNotificationIds}};
    return tables;
}

void OnServiceAvailable(const tServiceNoticeMail& notice)
{
    // The mailbox is already set here, since DatabaseTask stores it before it starts watching the
    // services.
    if (notice.number == kServiceFlash) TheDriveManager().SubscribeDriveEvents(0, TheDatabase().mailbox);
    else if (notice.number == kServiceGraphics) RegisterMapSymbols();
}

}  // namespace

bool OpenTideSection(int32_t library, tFileStream& s, int32_t& position)
{
    // Keeps its own reference to the library, so the file can be opened after the list lock is
    // released, even if a reload drops the library from the list.
    tSharedRef<tMV7Library> lib;
    {
        const tLibraryListReadGuard read;
        const tDatabase& db = TheDatabase();
        if (library < 0 || library >= db.libraries.count) return false;
        lib = db.libraries[library];
    }
    // Offset 0 stands for no section, and one above INT32_MAX would not fit the signed position.
    if (lib == nullptr || lib->mExtraSectionOffset == 0 || lib->mExtraSectionOffset > INT32_MAX) return false;
    if (!s.Open(lib->mFileId, true)) return false;
    // Only handed out: the stream is left open but not moved there, so the caller has to seek.
    position = static_cast<int32_t>(lib->mExtraSectionOffset);
    return true;
}

namespace {

std::atomic<void (*)()> gCancelSearches{nullptr};
std::atomic<void (*)()> gCategoriesRescanned{nullptr};

}  // namespace

void SetMapSearchHooks(const tMapSearchHooks& hooks)
{
    gCancelSearches.store(hooks.cancelSearches, std::memory_order_release);
    gCategoriesRescanned.store(hooks.categoriesRescanned, std::memory_order_release);
}

void MapSearchCancel()
{
    // The pointer is loaded once and that copy is both tested and called, so a hook cleared in
    // between can't lead to a null call.
    if (auto* hook = gCancelSearches.load(std::memory_order_acquire)) hook();
}

void MapSearchCategoriesRescanned()
{
    if (auto* hook = gCategoriesRescanned.load(std::memory_order_acquire)) hook();
}

// Runs in the task that reads the mailbox, so a reload started here delays the mails behind it
// until it is finished.
void DatabaseHandleMail(tSharedRef<tMail>& mail)
{
    if (mail == nullptr) return;
    switch (mail->service) {
    case kServiceDatabase:
        (void)ServerDispatch(DatabaseTables(), mail);
        break;
    case kServiceComponentServer:
        if (const auto* notice = dynamic_cast<const tServiceNoticeMail*>(mail.Get());
            notice != nullptr && mail->id == kServiceAvailableId) {
            OnServiceAvailable(*notice);
        }
        break;
    case kServicePlotter:
        // Plotter mails are told apart by their type, not their id; one that is neither a draw nor
        // a cancel mail is ignored.
        if (const auto* draw = dynamic_cast<const tDrawLayerMail*>(mail.Get())) QueueDrawJob(*draw);
        else if (const auto* cancel = dynamic_cast<const tCancelLayerMail*>(mail.Get())) {
            CancelDrawJob(cancel->jobNumber, cancel->layer);
        }
        break;
    case kServiceFlash:
        if (mail->id == kDriveNotifyChanged) ReloadMaps();
        break;
    default:
        break;
    }
}

void DatabaseTask(int32_t /*arg*/)
{
    // Kept for the run: tasks never end.
    auto* mailbox = new tMailbox;
    const tMailboxHandle box = mailbox->Handle();
    tDatabase& db = TheDatabase();
    {
        // Other tasks read the handle, so it is written under the mutex, and before the watches
        // below can bring in a notice that needs it.
        const tMutexGuard guard(db.mutex);
        db.mailbox = box;
    }
    WatchService(kServicePlotter, box);
    WatchService(kServiceFlash, box);
    WatchService(kServiceGraphics, box);
    (void)RegisterService(kServiceDatabase, kServicePriority, box);
    for (;;) {
        if (MailboxWait(*mailbox, -1) != eMailStatus::kOk) continue;
        // Declared inside the loop so that each mail is let go before the next wait.
        tSharedRef<tMail> mail;
        if (MailboxGet(*mailbox, mail) != eMailStatus::kOk || mail == nullptr) continue;
        DatabaseHandleMail(mail);
    }
}
