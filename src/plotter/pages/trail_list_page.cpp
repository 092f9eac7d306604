/*
 * Lists the stored trails in a table and opens the pages that make, edit or configure them. Refill
 * is the centre: it reads the store into mEntries, then fills the table in the same order, so a
 * table row is also an index into mEntries. A selection wanted by Fill or by the Edit Trail page
 * is only noted by SelectTrail and takes effect at the next Refill. Fill, Update and a confirmed
 * "Delete All" each end in such a refill or run one.
 */
#include "plotter/pages/trail_list_page.h"

#include <algorithm>

#include "events/event_generator.h"
#include "faces/event_settings.h"
#include "position/navigation/follower_shared.h"
#include "events/trail_recorder.h"
#include "foundation/collation.h"
#include "foundation/group_manager_requests.h"
#include "maps/database/map_options.h"
#include "plotter/pages/trail_edit_page.h"
#include "plotter/pages/route_pages_shared.h"
#include "plotter/pages/trail_options_page.h"
#include "ui/controls/table_list.h"
#include "userdata/feature_modes.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageSize kPageSize{537, 433};
constexpr int32_t kRecordingSymbol = 151;
constexpr int32_t kNoSymbol = 20000;
// Character shown in the first column for trails that are drawn on the map.
constexpr uint16_t kVisibleGlyph = 0x8000;

constexpr tLanguageText kTitle = {{"Trails"}};
constexpr tLanguageText kNewTrail = {{"New Trail"}};
constexpr tLanguageText kNewTrailHelp = {{"Create a new trail."}};
constexpr tLanguageText kOptions = {{"Trail Options"}};
constexpr tLanguageText kOptionsHelp = {{"Set options for collecting trail points."}};
constexpr tLanguageText kDeleteAll = {{"Delete All"}};
constexpr tLanguageText kDeleteAllHelp = {{"Delete all the trails."}};
constexpr tLanguageText kSaved = {{"Saved Trails"}};
constexpr tLanguageText kSavedHelp = {{"Choose a trail by pressing the ENT key."}};
constexpr tLanguageText kNoTrails = {{"(There are no trails saved)"}};
constexpr tCountedNoun kPoints = {{{"Point"}}, {{"Points"}, "count 2 to 4"}, {{"Points"}}};
constexpr tLanguageText kDeleteAllQuestion = {{"Delete all trails?"}};
// The one text without translations.
constexpr const char* kNoticeTitle = "Notice";
constexpr const char* kCategoryOffText =
    "The trail category is turned off on the map. To see any trails on the map, you must turn on the category in "
    "the Map Categories menu.";

using P = tTrailListPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlPushButton, P::kNewTrail, -1, P::kList, -1, P::kTrailOptions, 0, 12, 0, 24, 40, 145, 33, &kNewTrail, &kNewTrailHelp},
    {kControlPushButton, P::kTrailOptions, -1, P::kList, P::kNewTrail, P::kDeleteAll, 0, 12, 0, 192, 40, 145, 33, &kOptions, &kOptionsHelp},
    {kControlPushButton, P::kDeleteAll, -1, P::kList, P::kTrailOptions, -1, 0, 12, 0, 360, 40, 145, 33, &kDeleteAll, &kDeleteAllHelp},
    {kControlTableList, P::kList, P::kNewTrail, P::kList, P::kList, P::kList, 0, 12, 0, 24, 96, 489, 313, &kSaved, &kSavedHelp},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

}  // namespace

// Asks the store for the slot at each position, as slots need not run in step with positions. A
// position that gives no slot is left out, so the result can be shorter than the store's count. If
// a later call fails, the entry stays with whatever defaults it had.
std::vector<tTrailListEntry> ReadTrailList(uint16_t activeTrail)
{
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetTrackCount(count);
    std::vector<tTrailListEntry> entries;
    // A negative count is raised to 0 first; cast straight to size_t it would become an enormous
    // reservation.
    entries.reserve(static_cast<size_t>(std::max<int16_t>(count, 0)));
    for (int16_t n = 0; n < count; ++n) {
        int16_t slot = 0;
        if (store.GetTrackIndexAt(n, slot) != kStoreOk) continue;
        tTrailListEntry e;
        e.slot = static_cast<uint16_t>(slot);
        (void)store.GetTrackName(slot, e.name);
        (void)store.GetTrackPointCount(slot, e.pointCount);
        bool visible = false;
        (void)store.GetTrackVisibility(slot, visible);
        e.visible = visible ? 1 : 0;
        // With 0xFFFF passed for "no active trail", no ordinary slot matches and no row is marked.
        e.recorded = e.slot == activeTrail ? 1 : 0;
        entries.push_back(std::move(e));
    }
    // Natural order puts "Trail 2" before "Trail 10". The stable sort leaves trails of equal name
    // in store order, so their rows don't swap between refills.
    std::stable_sort(entries.begin(), entries.end(), [](const tTrailListEntry& a, const tTrailListEntry& b) {
        return tString::CompareNatural(a.name, b.name) < 0;
    });
    return entries;
}

tString TrailPointsText(int32_t count, int32_t language)
{
    return CountText(count, kPoints, language);
}

tTrailListPage::tTrailListPage(const tPageArgs& args)
    : tWindow(args, args.position, kPageSize, 1)
{
}

tTableList* tTrailListPage::List() const
{
    return TableListAt(ControlAt(kList));
}

// Translates the table row to a slot through mEntries. The range check covers a missing selection
// and an empty list, both of which give kNoActiveTrail.
uint16_t tTrailListPage::SelectedTrail() const
{
    const tTableList* list = List();
    if (list == nullptr || list->selected < 0 || list->selected >= static_cast<int32_t>(mEntries.size()))
        return kNoActiveTrail;
    return mEntries[static_cast<size_t>(list->selected)].slot;
}

// Only notes the wish, without touching the table, so it can be called before the page is filled.
// The next Refill looks the slot up and clears the note.
void tTrailListPage::SelectTrail(uint16_t slot)
{
    mPending = true;
    mPendingSlot = slot;
}

void tTrailListPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

void tTrailListPage::Fill()
{
    tMapCategories categories;
    LoadMapCategories(0, categories);
    // The notice depends on the map category alone, so it also appears when no trails are stored.
    mNoticeShown = !categories.On(kCategoryTrails);
    if (mNoticeShown) ShowPageNotice(tSharedRef<tWindow>(this), tString(kNoticeTitle), tString(kCategoryOffText));

    // The feature-mode record is written back when absent; its value 1 hides
    // the trail options.
    tFeatureModeRecord modes;
    LoadFeatureModes(modes);
    if (modes.value == 1) {
        if (tControl* options = ControlAt(kTrailOptions)) options->visible = 0;
    }
    // Starts on the trail being recorded unless a selection was already asked for. This has to
    // come before Refill, which uses up the pending selection.
    if (!mPending) SelectTrail(tTrailRecorder::The().GetActiveTrail());
    // ENTER on a row of the list in its edit mode reports the choice.
    if (tTableList* list = List()) list->choiceOnEnter = 1;
    Refill();
}

// Reads the store again before the base class updates, so the rows reflect changes made on other
// pages.
void tTrailListPage::Update()
{
    Refill();
    tWindow::Update();
}

// Rebuilds the table from the store while keeping the scroll position and selection, unless a
// pending slot asks for another row. mEntries and the rows have to be replaced together, since
// SelectedTrail relies on their matching order.
void tTrailListPage::Refill()
{
    tTableList* list = List();
    if (list == nullptr) return;
    const uint16_t active = tTrailRecorder::The().GetActiveTrail();
    mEntries = ReadTrailList(active);
    mCount = static_cast<int16_t>(mEntries.size());
    // Taken before Clear, so the old position can be put back once the new rows are in.
    const int32_t top = list->firstVisible;
    const int32_t selected = list->selected;
    list->Clear();
    list->enabled = mCount != 0 ? 1 : 0;
    if (mCount > 0) {
        (void)list->AddColumn(0, 4, 34, 12, nullptr, nullptr, 0);
        (void)list->AddColumn(0, 35, 302, 12, nullptr, nullptr, 0);
        (void)list->AddColumn(0, 303, 434, 12, nullptr, nullptr, 0);
        (void)list->AddColumn(1, 435, 465, 12, nullptr, nullptr, 0);
        tString glyph;
        glyph.AppendWideChar(tWideChar::FromValue(kVisibleGlyph));
        // Every entry adds a cell to all four columns, with an empty text or kNoSymbol where there
        // is nothing to show, so the cells of a trail stay on one row.
        for (const tTrailListEntry& e : mEntries) {
            list->AddTextCell(0, e.visible != 0 ? glyph : tString(), 1);
            list->AddTextCell(1, e.name, 1);
            list->AddTextCell(2, TrailPointsText(e.pointCount, language), 1);
            list->AddIconCell(3, 0, e.recorded != 0 ? kRecordingSymbol : kNoSymbol);
        }
        // The former row is the fallback. With row 2 selected and the pending slot found in entry
        // 4, row becomes 4; if that slot is no longer stored, row stays 2.
        int32_t row = selected;
        if (mPending) {
            for (int32_t i = 0; i < mCount; ++i) {
                if (mEntries[static_cast<size_t>(i)].slot == mPendingSlot) row = i;
            }
        }
        PlaceListRows(*list, top, row, mCount);
    } else {
        ShowEmptyList(*this, *list, kList, 460, LanguageText(&kNoTrails, language));
    }
    // A pending selection counts once. Left set, it would pull the selection back to that trail at
    // each later refill.
    mPending = false;
    RequestRepaint();
}

// The list helper gets the key first; the window handles it only when the helper reports that it
// did not use it. OnDownKey works the same way.
void tTrailListPage::OnUpKey(uint8_t pressed)
{
    if (!ListPageUpKey(*this, kList, pressed)) tWindow::OnUpKey(pressed);
}

void tTrailListPage::OnDownKey(uint8_t pressed)
{
    if (!ListPageDownKey(*this, kList, pressed)) tWindow::OnDownKey(pressed);
}

// Passes this page as the opener, through which the Edit Trail page later returns the slot to
// select. kNoActiveTrail as the slot opens the page for a new trail.
void tTrailListPage::OpenEditTrail(uint16_t slot)
{
    auto page = tSharedRef<tEditTrailPage>::New(tSharedRef<tWindow>(this), slot);
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}

void tTrailListPage::OnControlClicked(int16_t index)
{
    switch (index) {
    case kNewTrail: OpenEditTrail(kNoActiveTrail); break;
    case kTrailOptions: {
        auto page = tSharedRef<tTrailOptionsPage>::New(tSharedRef<tWindow>(this));
        if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
        break;
    }
    case kDeleteAll: AskPageQuestion(tSharedRef<tWindow>(this), kDeleteAllQuestion); break;
    default: break;
    }
}

// Runs when ENTER picks a row, as Fill set choiceOnEnter. An invalid selection has to be stopped
// here, because OpenEditTrail would take kNoActiveTrail as a request for a new trail.
void tTrailListPage::OnEditChoice(int16_t index)
{
    if (index != kList || mCount == 0) return;
    const uint16_t slot = SelectedTrail();
    if (slot != kNoActiveTrail) OpenEditTrail(slot);
}

// Result 1 deletes every trail. The active trail is cleared as well, since its slot is gone, and
// any pending selection is dropped. The broadcast goes out last, when store and table already show
// the new state.
void tTrailListPage::OnChildResult(int16_t result)
{
    if (result != 1) return;
    (void)tDataStorageClient().DeleteAllTracks();
    StoreActiveTrail(kNoActiveTrail);
    mPending = false;
    Refill();
    tEventGenerator::The().BroadcastEvent(kEventWaypointsChanged);
}

// Applies the display settings after the window has closed, as the Edit Trail page does after
// saving.
void tTrailListPage::Close()
{
    tWindow::Close();
    tGroupManagerClient().ApplyDisplaySettings();
}

tSharedRef<tWindow> MakeTrailListPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tTrailListPage>::New(args));
}
