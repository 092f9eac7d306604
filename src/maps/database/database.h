// The map database: everything the unit knows about its loaded vector maps,
// in one object built before the tasks start.
//
//  - the library list (LoadMapSets, map_sets.h), the feature enable tables
//    (ScanCategories, map_categories.h) and the layer table (ScanLayers,
//    map_drawing_task.h): replaced only as a whole, by the Database task,
//    while it holds the library list for writing (maps/database/library_list_lock.h)
//    and all five view-slot mutexes; readers see the old or the new set,
//    never a mix;
//  - per view slot (a map window's drawing state): its mutex, the drawing
//    flags and the view-ready flag;
//  - the queue of map drawing jobs, the task mailbox and the current feature
//    list, under the Database mutex (taken alone, never held while waiting).
//
// Lock order: the view-slot mutexes in slot order 0..4, then the library
// list lock.
#pragma once

#include <cstdint>

#include "foundation/containers.h"
#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "graphics/text_draw.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "maps/database/map_drawing_task.h"
#include "maps/mv7/mv7_library.h"
#include "maps/database/map_options.h"

inline constexpr int32_t kViewSlots = 5;
inline constexpr int32_t kMaxMapLayers = 60;

// One row of the layer table: a layer number the loaded maps draw and its
// largest pass count.
struct tMapLayer {
    uint16_t layer = 0;
    uint8_t passes = 0;
};

// One byte per feature definition of a library: bit 0 shown, bit 1
// present, bit 2 tested by the search code (never set here).
struct tFeatureEnableTable {
    int16_t count = 0;
    tSharedRef<uint8_t> bytes;

    [[nodiscard]] uint8_t At(int32_t definition) const
    {
        return definition >= 0 && definition < count ? bytes[definition] : 0;
    }
};

inline constexpr uint8_t kFeatureShown = 1;
inline constexpr uint8_t kFeaturePresent = 2;
inline constexpr uint8_t kFeatureSearchTested = 4;

struct tDatabase {
    tDatabase() = default;
    tDatabase(const tDatabase&) = delete;
    // Tests start afresh by assigning a new database: the content moves,
    // the mutexes, wake flags and the task mailbox stay.
    tDatabase& operator=(tDatabase&& other) noexcept;

    // ----- the library list and what is built from it (list lock) ----------
    // Opened libraries in display order; a library's number is its position.
    tGrowList<tSharedRef<tMV7Library>> libraries;
    // Serial number of the newest background map, and its date in seconds
    // since 1 January 2000 (-1 when none).
    int32_t backgroundSerial = 0;
    int32_t backgroundDate = -1;
    // A loaded library offers the detailed search.
    uint8_t detailedSearch = 0;
    // Layer numbers the loaded maps draw, ascending.
    tGrowList<tMapLayer> layers;
    // One table per library, in list order.
    tGrowList<tFeatureEnableTable> enableTables;
    // Demo mode as the last category scan read it.
    uint8_t demoMode = 0;

    // ----- view slots ------------------------------------------------------
    tMutex slotMutex[kViewSlots];
    int16_t blockArrayRefCount[kViewSlots] = {};
    // The block arrays chosen by the slot's last redraw start, and the map
    // options it read (maps/drawing/map_draw_walk.h).
    tSharedRef<tBlockArrayRef> blockArrayRefs[kViewSlots];
    tMapOptions slotOptions[kViewSlots];
    uint8_t drawingFlags[kViewSlots][3] = {};
    uint8_t viewReady[kViewSlots] = {};
    uint8_t chartOptions[kViewSlots][8] = {};

    // ----- under the Database mutex ----------------------------------------
    tMutex mutex;
    int16_t queueCount = 0;
    tSharedRef<tMapDrawJob> queueHead;
    tSharedRef<tMapDrawJob> queueTail;
    int16_t jobsPending = 0;  // queued and not yet answered
    tMailboxHandle mailbox;   // the Database task's own
    int16_t featureCount = 0;
    tSharedRef<tCountedHandle> features;
    // The drawing task's wake-up mailbox: a mail there for every job queued.
    // A mail waits until it is taken, so a job queued while the task is
    // still busy with the one before is never missed (a set of event flags
    // nobody waits for is lost).
    tMailboxHandle drawMailbox;

    // ----- the deferred symbols of the last redraw (drawing task) ------------
    // Filled by the point drawing, read by the map page (CopyDeferredSymbols)
    // while no job of the slot runs.
    tGrowList<tDeferredMapSymbol> deferredSymbols;
    // The label boxes each slot's redraw has placed so far: a label whose
    // box meets one of them is left out, so that names never print over
    // each other (emptied by the slot's layer -1).
    tGrowList<tTextBox> placedLabels[kViewSlots];
    int32_t lastFont = 9;
    uint8_t lastTextColour = 0;
    uint8_t lastSecondColour = 0;
};

[[nodiscard]] tDatabase& TheDatabase();

// ----- operations in the caller's task (status 0: success) ----------------

// 0; flagged is 1 when a loaded library carries the flagged-line flag.
int32_t HasFlaggedLibrary(uint8_t& flagged);
// 0 with the feature's kind; 1 with kind 0 when the handle holds no feature.
int32_t GetFeatureKind(const tCountedHandle& feature, int32_t& kind);
struct tPlaceRecord;
// 0 with the record filled from the feature (every field for kinds 1, 8 and
// 9; else the name, category, subcategory and word); 1 when the handle
// holds no feature.
int32_t GetPlaceRecord(const tCountedHandle& feature, tPlaceRecord& record);
// Replaces the current feature list (the features the map cursor pages
// selected; drawing highlights them).
void SetCurrentFeatureList(int16_t count, tSharedRef<tCountedHandle> features);
// 0; count is the number of indexed names that begin with prefix among the
// search indexes of category (and subcategory when matchSubcategory) whose
// features are present and shown to searches. A '*' after the prefix's first
// character makes it a range: the names from the text before the '*' up to
// the end of that text's page-0 continuations. Without one the prefix
// counts the names equal to it.
// True when a library's search-index entry holds names (an enable table
// given) of category, and of subcategory when matchSubcategory, whose
// features are present and shown to that kind of search.
[[nodiscard]] bool SearchIndexEntryListed(const tSearchIndexEntry& entry, const tFeatureEnableTable* table,
                                          const tString& category, const tString& subcategory,
                                          bool matchSubcategory);

int32_t CountIndexedNames(const tString& category, const tString& subcategory, bool matchSubcategory,
                          const tString& prefix, int32_t& count);

// ----- the Database task's work --------------------------------------------

// Request 12 and every drive change: cancels the queued drawing, aborts the
// searches, and with the list held for writing loads the map sets, builds
// the layer table and the enable tables; then tells the pages.
void ReloadMaps();
// Without a mutex, for host threads (the key script's idle wait): the
// reloads asked for so far (requests 12 posted and drive changes notified,
// each counted before its mail goes), and whether a reload asked for among
// the first `mark` of them is still to be done. A reload takes in all that
// was asked for before it began.
[[nodiscard]] uint64_t MapReloadsAsked();
[[nodiscard]] bool MapReloadPendingUpTo(uint64_t mark);
// Counts a request 12 about to be posted (the database client).
void NoteMapReloadRequest();
// For tests: every reload first waits this long (ms), its task blocked, as
// on a card slow to answer; 0 (the default) does not wait.
void SetMapReloadDelay(int32_t ms);
// Request 14: the enable tables again from the stored category choices.
void RescanCategories();
// Stores the 27 map symbols in bitmap set 2 (when Graphics is available).
void RegisterMapSymbols();

// Handles one mail of the Database task's mailbox (its own requests, the
// service-available notices, the Plotter's layer requests and the drive
// changes); the caller releases it.
void DatabaseHandleMail(tSharedRef<tMail>& mail);

// Task entry (from the task table): registers service 4 and serves its
// mailbox for ever.
void DatabaseTask(int32_t arg);

// ----- what the searches over the libraries are told ------------------------

// The search subsystem installs these at start-up; until then (and for a
// null entry) nothing is told.
struct tMapSearchHooks {
    // Before the libraries are replaced or their categories scanned again:
    // every search is cancelled and the feature cache emptied.
    void (*cancelSearches)() = nullptr;
    // The categories were scanned again: the name searches are cancelled.
    void (*categoriesRescanned)() = nullptr;
};
void SetMapSearchHooks(const tMapSearchHooks& hooks);
// The installed hooks, called by the database's own code.
void MapSearchCancel();
void MapSearchCategoriesRescanned();

// The tide section of library `library`, the current list's (its extra
// section): the stream opened on the library's file and the section's
// position; false when the library has none.
bool OpenTideSection(int32_t library, tFileStream& s, int32_t& position);
