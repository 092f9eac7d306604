/*
 * Writes the built-in menus and window layouts into the data store at start. The service loop
 * passes on notices of registered services, and once the store, graphics and the group manager
 * have all been reported, the layouts are built and the startup sequence is requested. The build
 * picks one of two table sets by whether GPS is hidden, and keeps menus and layouts that the store
 * already records, apart from renaming windows. The manager mutex guards the readiness flags.
 */
#include "ui/framework/default_layouts.h"

#include "graphics/builtin_bitmaps.h"
#include "foundation/group_manager_requests.h"
#include "host/product_model.h"
#include "kernel/service_registry.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/page_manager_client.h"
#include "userdata/data_storage_client.h"

namespace {

// Takes the array by reference so that its length is deduced; a plain pointer does not compile
// here, which keeps a wrong length out of the menu rows.
template <size_t N>
constexpr int32_t Count(const int16_t (&)[N])
{
    return static_cast<int32_t>(N);
}

// ---- menus (layout 0) ------------------------------------------------------------------
constexpr int16_t kMenu1[] = {2, 3, 15, 2000, 2002, 2026, 2021, 1019, 2004, 5, 2005, 2015, 2016, 9};
constexpr int16_t kMenu2[] = {2036, 2012, 2013, 4, 2037, 6, 27, 2032, 8, 2041, 10, 1};
constexpr int16_t kMenu6[] = {1018, 1001, 1002, 1003, 1000};
constexpr int16_t kMenu3[] = {2006, 2007, 2011, 2008, 2066, 2010, 2049, 2034, 2063, 2058, 2073, 2014};
constexpr int16_t kMenu4[] = {2001, 1017, 24};
constexpr int16_t kMenu5[] = {2017, 2018, 2020};
constexpr int16_t kMenu14[] = {22, 23, 24};
constexpr int16_t kMenu1NoGps[] = {2, 3, 15, 1017, 1016, 1019, 4, 6, 2033, 8, 1};

// Each row gives a window number in the menu layout, its page numbers and their count. The window
// number is the key in the store, so the rows need not be in numeric order.
const tMenuRow kMenus[] = {
    {1, kMenu1, Count(kMenu1)}, {2, kMenu2, Count(kMenu2)}, {6, kMenu6, Count(kMenu6)},
    {3, kMenu3, Count(kMenu3)}, {4, kMenu4, Count(kMenu4)}, {5, kMenu5, Count(kMenu5)},
    {14, kMenu14, Count(kMenu14)},
};
// With GPS hidden, menu 1 has its own page list, menus 6 and 14 are shared with the full table,
// and menus 2 to 5 are left out.
const tMenuRow kMenusNoGps[] = {
    {1, kMenu1NoGps, Count(kMenu1NoGps)},
    {6, kMenu6, Count(kMenu6)},
    {14, kMenu14, Count(kMenu14)},
};

// ---- names (English slot; the others are filled by the translation pass) ----------------
constexpr tLanguageText kStatusName = {{"Status"}};
constexpr tLanguageText kNavigationName = {{"Navigation"}};
constexpr tLanguageText kMapName = {{"Map"}};
constexpr tLanguageText kSonarName = {{"Sonar"}};
constexpr tLanguageText kSatellitesName = {{"Satellites"}};
constexpr tLanguageText kCustomGaugesName = {{"Custom Gauges"}};
constexpr tLanguageText kNavDigitalName = {{"Navigation With Digital Data"}};
constexpr tLanguageText kNavSonarName = {{"Navigation With Sonar"}};
constexpr tLanguageText kFullMapName = {{"Full Map"}};
// Used by window 1 of the map layout and window 3 of the sonar layout, so a change of text shows
// in both.
constexpr tLanguageText kDigitalDataName = {{"Digital Data"}};
constexpr tLanguageText kTwoPositionsName = {{"Two Position Formats"}};
constexpr tLanguageText kTwoMapsName = {{"Two Maps"}};
constexpr tLanguageText kMapSonarName = {{"Map With Sonar"}};
constexpr tLanguageText kMapGaugesName = {{"Map With Custom Gauges"}};
constexpr tLanguageText kFullSonarName = {{"Full Sonar Chart"}};
constexpr tLanguageText kSplitZoomName = {{"Split Zoom Sonar Chart"}};
constexpr tLanguageText kSplitFrequencyName = {{"Split Frequency Sonar Chart"}};
constexpr tLanguageText kPulsedialName = {{"Pulsedial"}};
constexpr tLanguageText kSonarGaugesName = {{"Sonar With Custom Gauges"}};

// Sixth value of an item row whose page is given no data id. A row reads page, x, y, width,
// height, data id, in pixels of a 640 by 480 screen.
constexpr int16_t N = kNoDataId;

// ---- Status ------------------------------------------------------------------------------------
constexpr tLayoutItemDef kSatellites[] = {
    {2000, 0, 0, 120, 60, 5},     {2000, 120, 0, 120, 60, 6},   {2000, 0, 60, 120, 60, 1},
    {2000, 120, 60, 120, 60, 7},  {2000, 0, 120, 120, 60, 13},  {2000, 120, 120, 120, 60, 10},
    {2000, 0, 180, 120, 60, 33},  {2000, 120, 180, 120, 60, 0}, {2000, 0, 240, 120, 60, 29},
    {2000, 120, 240, 120, 60, 30}, {2000, 0, 300, 240, 60, 27}, {3000, 0, 360, 240, 120, 2},
    {3004, 240, 0, 400, 480, N},
};
constexpr tLayoutItemDef kCustomGauges[] = {{500, 0, 0, 640, 480, N}};

// ---- Navigation --------------------------------------------------------------------------------
constexpr tLayoutItemDef kNavDigital[] = {
    {2000, 0, 0, 120, 60, 1},     {2000, 120, 0, 120, 60, 6},    {2000, 0, 60, 120, 60, 9},
    {2000, 120, 60, 120, 60, 7},  {2000, 0, 120, 120, 60, 13},   {2000, 120, 120, 120, 60, 10},
    {2000, 0, 180, 120, 60, 11},  {2000, 120, 180, 120, 60, 16}, {2000, 0, 240, 120, 60, 29},
    {2000, 120, 240, 120, 60, 15}, {2000, 0, 300, 120, 60, 33},  {2000, 120, 300, 120, 60, 19},
    {3000, 0, 360, 240, 120, 2},  {3005, 240, 0, 400, 480, N},
};
constexpr tLayoutItemDef kNavSonar[] = {{1001, 0, 0, 200, 480, N}, {3005, 200, 0, 440, 480, N}};

// ---- Map -----------------------------------------------------------------------------------------
constexpr tLayoutItemDef kFullMap[] = {{3002, 0, 0, 640, 480, N}};
// The items tile the screen without gaps: eight boxes of 60 fill the height of 480, and the 120
// wide column plus the 520 wide page make 640. A change to one size has to be balanced in its
// neighbours.
constexpr tLayoutItemDef kMapDigital[] = {
    {2000, 0, 0, 120, 60, 1},   {2000, 0, 60, 120, 60, 9},  {2000, 0, 120, 120, 60, 13},
    {2000, 0, 180, 120, 60, 11}, {2000, 0, 240, 120, 60, 6}, {2000, 0, 300, 120, 60, 7},
    {2000, 0, 360, 120, 60, 10}, {2000, 0, 420, 120, 60, 16}, {3002, 120, 0, 520, 480, N},
};
constexpr tLayoutItemDef kTwoPositions[] = {
    {2000, 0, 0, 120, 60, 1},    {2000, 120, 0, 120, 60, 6},  {2000, 0, 60, 120, 60, 9},
    {2000, 120, 60, 120, 60, 7}, {2000, 0, 120, 120, 60, 13}, {2000, 120, 120, 120, 60, 10},
    {2000, 0, 180, 120, 60, 11}, {2000, 120, 180, 120, 60, 16}, {3000, 0, 240, 240, 120, 2},
    {3001, 0, 360, 240, 120, 2}, {3002, 240, 0, 400, 480, N},
};
constexpr tLayoutItemDef kTwoMaps[] = {{3003, 0, 0, 320, 480, N}, {3002, 320, 0, 320, 480, N}};
constexpr tLayoutItemDef kMapSonar[] = {{3002, 0, 0, 320, 480, N}, {1001, 320, 0, 320, 480, N}};
constexpr tLayoutItemDef kMapGauges[] = {{500, 0, 0, 320, 480, N}, {3002, 320, 0, 320, 480, N}};

// ---- Sonar -------------------------------------------------------------------------------------
constexpr tLayoutItemDef kFullSonar[] = {{1001, 0, 0, 640, 480, N}};
constexpr tLayoutItemDef kSplitZoom[] = {{1003, 0, 0, 640, 480, N}};
constexpr tLayoutItemDef kSplitFrequency[] = {{1004, 0, 0, 640, 480, N}};
// The left column adds up to the full height: 124 + 3 * 68 + 152 = 480. Its width of 130 plus 510
// for the page beside it gives 640.
constexpr tLayoutItemDef kSonarDigital[] = {
    {2001, 0, 0, 130, 124, 34},  {2000, 0, 124, 130, 68, 37}, {2000, 0, 192, 130, 68, 36},
    {2000, 0, 260, 130, 68, 33}, {1007, 0, 328, 130, 152, 38}, {1000, 130, 0, 510, 480, N},
};
constexpr tLayoutItemDef kPulsedial[] = {{1005, 213, 0, 427, 480, N}, {1002, 0, 0, 213, 480, N}};
constexpr tLayoutItemDef kSonarGauges[] = {{500, 0, 0, 320, 480, N}, {1001, 320, 0, 320, 480, N}};

// Stores the address of the name and of the items, not copies, so both arguments must outlive the
// tables; the constants above do. The item count comes from the array type.
template <size_t K>
constexpr tLayoutWindowDef W(int32_t window, const tLanguageText& name, int16_t order,
                             const tLayoutItemDef (&items)[K])
{
    return tLayoutWindowDef{window, &name, order, items, static_cast<int32_t>(K)};
}

const tLayoutWindowDef kStatusWindows[] = {
    W(0, kSatellitesName, 10, kSatellites),
    W(1, kCustomGaugesName, 20, kCustomGauges),
};
const tLayoutWindowDef kNavigationWindows[] = {
    W(0, kNavDigitalName, 10, kNavDigital),
    W(1, kNavSonarName, 20, kNavSonar),
};
// The first argument is the window's number in the store and the third its order value. Numbers
// may have gaps, as from 4 to 8 here, and changing one would address a different stored window.
const tLayoutWindowDef kMapWindows[] = {
    W(0, kFullMapName, 10, kFullMap),       W(1, kDigitalDataName, 20, kMapDigital),
    W(2, kTwoPositionsName, 30, kTwoPositions), W(3, kTwoMapsName, 40, kTwoMaps),
    W(4, kMapSonarName, 50, kMapSonar),     W(8, kMapGaugesName, 60, kMapGauges),
};
const tLayoutWindowDef kSonarWindows[] = {
    W(0, kFullSonarName, 10, kFullSonar),   W(1, kSplitZoomName, 20, kSplitZoom),
    W(2, kSplitFrequencyName, 30, kSplitFrequency), W(3, kDigitalDataName, 40, kSonarDigital),
    W(5, kPulsedialName, 50, kPulsedial),   W(7, kSonarGaugesName, 60, kSonarGauges),
};

template <size_t K>
constexpr tLayoutDef L(int32_t layout, const tLanguageText& name, int16_t order, const tLayoutWindowDef (&windows)[K])
{
    return tLayoutDef{layout, &name, order, windows, static_cast<int32_t>(K)};
}

// The order value must not be 0: the build reads a stored order of 0 as a layout that has not been
// written yet.
const tLayoutDef kLayouts[] = {
    L(1, kStatusName, 10, kStatusWindows),
    L(4, kNavigationName, 20, kNavigationWindows),
    L(3, kMapName, 30, kMapWindows),
    L(2, kSonarName, 40, kSonarWindows),
};
const tLayoutDef kLayoutsNoGps[] = {
    L(2, kSonarName, 10, kSonarWindows),
};

// The counts 7 and 4 are written by hand and bound the loops of the build, so they must be changed
// together with the rows of kMenus and kLayouts.
const tDefaultLayoutTables kTables{kMenus, 7, kLayouts, 4};
const tDefaultLayoutTables kTablesNoGps{kMenusNoGps, 3, kLayoutsNoGps, 1};

// Indexes into mReady, one for each service that the default layouts wait for.
enum eReady { kStoreReady = 0, kGraphicsReady = 1, kGroupManagerReady = 2 };

constexpr int32_t kServiceWatchedAlways = 23;

// Tells whether a sonar window is stored as hidden on this model. The window is written with its
// items either way; only its two flags differ. Window 6 is tested too, although kSonarWindows has
// no row for it.
bool HiddenWindow(int32_t layout, int32_t window)
{
    if (layout != kSonarLayout) return false;
    if (window == 2) return GetModelFeature2() < 2;
    if (window == 5 || window == 6) return SelectModel() != 0;
    return false;
}

// A window's item: the unit itself is its source ("no source"), so that the
// unit's own GPS and sonar items find their stores.
tDataItemRef ItemRef(int16_t dataId)
{
    tDataItemRef ref;
    ref.source = tDataSourceId{0, 0};
    ref.dataId = dataId;
    ref.instance = 0;
    return ref;
}

// Packs the loose numbers into the pairs that the store takes. Menus pass kMenuPageGroup as the
// group, the other callers 0. The index handed back is not needed, and a failed add is ignored, so
// the build goes on with the next item.
void AddItem(tDataStorageClient& store, int32_t layout, int32_t window, int32_t group, int32_t number, int16_t x,
             int16_t y, int16_t width, int16_t height, int16_t dataId)
{
    const int32_t page[2] = {group, number};
    const int16_t position[2] = {x, y};
    const int16_t size[2] = {width, height};
    int16_t index = 0;
    (void)store.AddWindowItem(layout, window, page, position, size, ItemRef(dataId), index);
}

// A layout kept as stored (its name is the same in the current language)
// still has its windows named in that language: a window whose stored name
// differs is renamed, its items, flags and order left as they are.
void NameWindows(tDataStorageClient& store, const tLayoutDef& row, int32_t language)
{
    for (int32_t w = 0; w < row.count; ++w) {
        const tLayoutWindowDef& window = row.windows[w];
        tString stored;
        uint16_t word = 0;
        // A window that the store cannot return is skipped, not created. The word read here goes
        // back unchanged with the new name, which is how the window keeps its order.
        if (store.GetPageLayoutWindowName(row.layout, window.window, stored, word) != 0) continue;
        const tString name = LanguageText(window.name, language);
        // Saving only on a difference avoids writing to the store at every start.
        if (!stored.NotEquals(name)) continue;
        (void)store.SetWindowName(row.layout, window.window, name, word);
        (void)store.SaveWindow(row.layout, window.window);
    }
}

// Deletes the layout first, so that window 0 ends up with just this one page over the full 640 by
// 480.
void WriteSinglePageLayout(tDataStorageClient& store, int32_t layout, int32_t pageNumber)
{
    (void)store.DeletePageLayout(layout);
    AddItem(store, layout, 0, 0, pageNumber, 0, 0, 640, 480, kNoDataId);
    (void)store.SaveWindow(layout, 0);
}

}  // namespace

const tDefaultLayoutTables& DefaultLayoutTables(bool hideGps)
{
    return hideGps ? kTablesNoGps : kTables;
}

void tPageManager::ApplyFeatureModes(const tFeatureModeRecord& record)
{
    {
        // The inner scope releases the mutex before the commit, so the call to the store is made
        // without this lock held.
        tMutexGuard guard(mManagerMutex);
        featureModes = record;
    }
    (void)tDataStorageClient().CommitRecord(kFeatureModeGroup, 0);
}

// Places the watches on mMailbox, so the mailbox must be set before this is called. The three
// startup services are watched only while mWatchStartup is set.
void tPageManager::WatchStartupServices()
{
    tMutexGuard guard(mManagerMutex);
    WatchService(kServiceWatchedAlways, mMailbox);
    if (!mWatchStartup) return;
    WatchService(kServiceDataStorage, mMailbox);
    WatchService(kServiceGraphics, mMailbox);
    WatchService(kServiceGroupManager, mMailbox);
}

// Counts off the startup services, which may register in any order; the notice that completes the
// set triggers the build. The mutex is held to the end, so two notices cannot build at the same
// time.
void tPageManager::OnServiceRegistered(int32_t service, int32_t /*value1*/, int32_t /*value2*/)
{
    tMutexGuard guard(mManagerMutex);
    if (!mWatchStartup) return;
    switch (service) {
    case kServiceDataStorage: mReady[kStoreReady] = true; break;
    case kServiceGraphics:
        mReady[kGraphicsReady] = true;
        // Runs at each notice from graphics, even when the other services are not there yet.
        RegisterBuiltinBitmaps();
        break;
    case kServiceGroupManager: mReady[kGroupManagerReady] = true; break;
    default: return;
    }
    if (!mReady[kStoreReady] || !mReady[kGraphicsReady] || !mReady[kGroupManagerReady]) return;
    // Only this flag is cleared. A later notice from the store or graphics therefore does not
    // build again, while a new one from the group manager does, since the other two flags are
    // still set.
    mReady[kGroupManagerReady] = false;
    BuildDefaultLayouts(false);
    // Comes after the build, so the default layouts have been written by the time the startup
    // sequence is requested.
    tGroupManagerClient().RunStartupSequence();
}

// Brings the store up to the default tables. With full set, all page layouts are deleted first;
// otherwise what is already recorded decides what gets written. Results of the writes are ignored,
// so one failure does not stop the rest.
void tPageManager::BuildDefaultLayouts(bool full)
{
    tPageManagerClient client(this);
    tFeatureModeRecord modes;
    client.LoadFeatureModes(modes);
    modes.firstModeFlag = false;
    client.SaveFeatureModes(modes);

    tDataStorageClient store;
    if (full) (void)store.DeleteAllPageLayouts();
    int32_t language = LoadLanguage();
    // A language outside the text slots falls back to slot 0, the English one, before it is used
    // to look up names.
    if (language < 0 || language >= kLanguageTextSlots) language = 0;
    const tDefaultLayoutTables& tables = DefaultLayoutTables(modes.hideGps);

    // Menus: written when fewer rows are recorded than the table has. The
    // number of rows written is kept as layout 0's order value, so that a
    // later start leaves the stored menus alone.
    tString menuName;
    // Starts at 0 so that, if the read leaves it untouched, the menus count as not written.
    int16_t menuRows = 0;
    (void)store.GetPageLayoutName(kMenuLayout, menuName, menuRows);
    // With the full table a recorded 7 skips the block, while a 3 left by the reduced table
    // rewrites all seven menus. Only the number of rows is compared: changing the pages inside a
    // row does not replace menus already stored.
    if (menuRows < tables.menuCount) {
        for (int32_t r = 0; r < tables.menuCount; ++r) {
            const tMenuRow& row = tables.menus[r];
            (void)store.DeleteLayoutWindow(kMenuLayout, row.window);
            for (int32_t k = 0; k < row.count; ++k) {
                AddItem(store, kMenuLayout, row.window, kMenuPageGroup, row.items[k], 0, 0, 0, 0, kNoDataId);
            }
            (void)store.SaveWindow(kMenuLayout, row.window);
        }
        (void)store.SetPageLayoutName(kMenuLayout, menuName, static_cast<int16_t>(tables.menuCount));
    }

    for (int32_t l = 0; l < tables.layoutCount; ++l) {
        const tLayoutDef& row = tables.layouts[l];
        tString storedName;
        int16_t storedOrder = 0;
        // The flags are read before the layout is rewritten and stored back as they were, so that
        // a rebuild does not reset them; 0 is the value for a new layout.
        uint8_t flag1 = 0;
        uint8_t flag2 = 0;
        (void)store.GetPageLayoutName(row.layout, storedName, storedOrder);
        (void)store.GetPageLayoutFlags(row.layout, flag1, flag2);
        const tString name = LanguageText(row.name, language);
        // A layout is kept only if it has an order and its name matches the current language.
        // Otherwise, as after a change of language, each window in the table is deleted and
        // written anew; windows not in the table are not touched.
        if (storedOrder != 0 && !storedName.NotEquals(name)) {
            NameWindows(store, row, language);
            continue;
        }
        (void)store.SetPageLayoutName(row.layout, name, row.order);
        (void)store.SetPageLayoutFlags(row.layout, flag1, flag2);
        for (int32_t w = 0; w < row.count; ++w) {
            const tLayoutWindowDef& window = row.windows[w];
            (void)store.DeleteLayoutWindow(row.layout, window.window);
            const uint8_t hidden = HiddenWindow(row.layout, window.window) ? 1 : 0;
            for (int32_t k = 0; k < window.count; ++k) {
                const tLayoutItemDef& item = window.items[k];
                AddItem(store, row.layout, window.window, 0, item.page, item.x, item.y, item.width, item.height,
                        item.dataId);
            }
            (void)store.SetWindowName(row.layout, window.window, LanguageText(window.name, language),
                                      static_cast<uint16_t>(window.order));
            (void)store.SetWindowFlags(row.layout, window.window, hidden, hidden);
            (void)store.SaveWindow(row.layout, window.window);
        }
    }

    // These two layouts are rewritten on every build, with no check of what is stored. They show
    // pages 1 and 2 of group 0.
    WriteSinglePageLayout(store, kFactoryTestLayout, 1);
    WriteSinglePageLayout(store, kSoftwareUpdateLayout, 2);

    int32_t current = 0;
    // A readable choice of layout survives the restart, except the software update layout, which
    // must not come up again by itself. The fallback is the map, or sonar when GPS is hidden,
    // because the reduced table has no map.
    if (store.GetCurrentPageLayout(current) != kStoreOk || current == kSoftwareUpdateLayout) {
        (void)store.SetCurrentPageLayout(modes.hideGps ? kSonarLayout : kMapLayout);
    }
}

// Runs for the life of the service and does not return, so the local mailbox stays valid for the
// manager. The handle is set before the watches that use it, and the page manager registers itself
// only after those are in place.
void PageManagerServiceLoop(tPageManager& manager)
{
    tMailbox mailbox;
    manager.SetMailbox(mailbox.Handle());
    manager.WatchStartupServices();
    (void)RegisterService(kServicePageManager, 128, manager.Mailbox());
    for (;;) {
        // Waits without a time limit; a failed wait or an empty fetch just starts the next round.
        if (MailboxWait(mailbox, -1) != eMailStatus::kOk) continue;
        tSharedRef<tMail> mail;
        if (MailboxGet(mailbox, mail) != eMailStatus::kOk || !mail) continue;
        // Both the sender and the id are checked before the cast, since only this kind of mail has
        // the layout of a service notice.
        if (mail->service == kServiceComponentServer && mail->id == kServiceAvailableId) {
            auto* notice = static_cast<tServiceNoticeMail*>(mail.Get());
            manager.OnServiceRegistered(notice->number, notice->handle.slot, notice->handle.generation);
        }
        // Requests of service 24 have no handlers.
        mail = nullptr;
    }
}
