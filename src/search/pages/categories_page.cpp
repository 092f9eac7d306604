/*
 * Shows two side-by-side lists, the categories and the subcategories of the selected category, in
 * one of two modes: picking what to search for, or toggling what the map draws. RefreshLists
 * rebuilds both lists from the stored flags and the data storage after a selection change, a
 * toggle or a switch between the lists. It keeps mCategoryNames and mSubcategoryNames in step with
 * the rows, and ChooseFind and ToggleDrawn turn row numbers back into names through them. The
 * category row and scroll position live in a static per mode, so they outlast the page. Map
 * changes are marked in mChanged and announced only when the page closes.
 */
#include "search/pages/categories_page.h"

#include <algorithm>

#include "faces/event_core.h"
#include "graphics/view.h"
#include "maps/database/database_client.h"
#include "plotter/pages/waypoint_info_page.h"
#include "plotter/pages/waypoint_new_page.h"
#include "search/pages/find_by_page.h"
#include "search/pages/find_pages.h"
#include "search/pages/map_category_names.h"
#include "ui/controls/table_list.h"
#include "userdata/feature_modes.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "ui/controls/text_callout.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageSize kPageSize{640, 480};
// The drawn mark: the checked box of the control bitmaps (the fonts carry
// no check-mark character), or no icon.
constexpr int32_t kControlBitmaps = 0;
constexpr int32_t kCheckedIcon = 41;
constexpr int32_t kNoIcon = 20000;
constexpr int32_t kListFont = 12;
constexpr int32_t kCalloutFont = 12;
// Broadcast when what the map draws changed.
constexpr int32_t kMapContentChangedEvent = 37;
// "Aviation" is listed only with this feature-mode value, as the map
// database keeps its stored choice only then.
constexpr int32_t kAviationFeatureMode = 2;

constexpr tLanguageText kMapTitle = {{"Map Categories Drawn"}};
constexpr tLanguageText kFindTitle = {{"Find..."}};
constexpr tLanguageText kCategory = {{"Category"}};
constexpr tLanguageText kCategoryHelp = {{"Press ENT to change whether the selected category is drawn."}};
constexpr tLanguageText kSubcategory = {{"Subcategory"}};
constexpr tLanguageText kSubcategoryHelp = {{"Press ENT to change whether the selected subcategory is drawn."}};
constexpr tLanguageText kFindCategoryHelp = {{"Press ENT to search for waypoints in this category."}};
constexpr tLanguageText kFindSubcategoryHelp = {{"Press ENT to search for waypoints in this subcategory."}};
constexpr tLanguageText kMyWaypoints = {{"My Waypoints"}};
constexpr tLanguageText kMyIcons = {{"My Icons"}};
constexpr tLanguageText kMyTrails = {{"My Trails"}};
constexpr tLanguageText kNames = {{"Names"}};
constexpr tLanguageText kSymbols = {{"Symbols"}};
constexpr tLanguageText kDistances = {{"Distances"}};
constexpr tLanguageText kSaved = {{"Saved"}};
constexpr tLanguageText kNew = {{"New"}};
constexpr tLanguageText kUnknownName = {{"<Unknown name>"}};
constexpr tLanguageText kErrorTitle = {{"Error"}};
constexpr tLanguageText kNoUserWaypoints = {{"There are no user waypoints saved."}};
constexpr tLanguageText kDemoMode = {{"Cannot create waypoints in Demo Mode."}};
constexpr tLanguageText kDemoModeHint = {{"To exit Demo Mode, connect a transducer or GPS module to the unit."}};
constexpr tLanguageText kQuickSaveHint = {{"Press the WPT key again to quickly save a waypoint."}};

constexpr const char* kAviation = "Aviation";
constexpr const char* kRunwayExtensions = "Runway Extensions";

using P = tCategoriesPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlTableList, P::kCategoryList, 0, 0, 0, 1, 0, 12, 0, 16, 32, 301, 433, &kCategory, &kCategoryHelp},
    {kControlTableList, P::kSubcategoryList, 1, 1, 0, 1, 0, 12, 0, 324, 32, 301, 433, &kSubcategory, &kSubcategoryHelp},
    {kControlTitleRecord, 0, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kMapTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);
// Stops the build when a row is added to kRecords or removed from it without changing the header's
// record count to match.
static_assert(kDefinition.count == P::kRecordCount);

// The rows of "My Waypoints" on the map page's list: the flag each toggles.
constexpr eMapCategory kWaypointRows[] = {kCategoryWaypointNames, kCategoryWaypointSymbols,
                                          kCategoryWaypointDistances};
// Runs parallel to kWaypointRows: one index picks both the text shown and the flag toggled, so the
// two arrays must keep the same order and length.
constexpr const tLanguageText* kWaypointRowTexts[] = {&kNames, &kSymbols, &kDistances};
// The fixed rows of the map page's Category list and their flags.
constexpr eMapCategory kFixedRowFlags[] = {kCategoryWaypoints, kCategoryIcons, kCategoryTrails};
// The index here is also the row number in the map page's Category list, and ToggleDrawn looks up
// kFixedRowFlags by that row. Reordering one array alone would make a row toggle another row's
// flag.
constexpr const tLanguageText* kFixedRowTexts[] = {&kMyWaypoints, &kMyIcons, &kMyTrails};

// The 2036 Subcategory rows of "My Waypoints".
enum : int32_t { kSavedRow = 0, kNewRow = 1 };

// The class kind is tested before the cast, so a control of another kind gives null just as a
// missing one does. Callers need only the one null check.
tTableList* ListAt(tControl* c)
{
    return c != nullptr && c->ClassKind() == kControlTableList ? static_cast<tTableList*>(c) : nullptr;
}

// The order of the calls sets the cell numbers AddRow uses: with checks, cell 0 is the icon and
// cell 1 the text; without them the text is cell 0. Both functions must be given the same checks
// value for a list.
void AddColumns(tTableList& list, bool checks)
{
    if (checks) {
        (void)list.AddColumn(1, 4, 34, kListFont, nullptr, nullptr, 0);
        (void)list.AddColumn(0, 35, 277, kListFont, nullptr, nullptr, 0);
    } else {
        (void)list.AddColumn(0, 4, 277, kListFont, nullptr, nullptr, 0);
    }
}

// One row: the check (map page) and the text.
void AddRow(tTableList& list, bool checks, bool on, const tString& text, bool enabled)
{
    const uint8_t e = enabled ? 1 : 0;
    if (checks) {
        list.AddIconCell(0, kControlBitmaps, on ? kCheckedIcon : kNoIcon);
        list.AddTextCell(1, text, e);
    } else {
        list.AddTextCell(0, text, e);
    }
}

// Set 0 is overwritten whole with the caller's flags, while set 1 is loaded, given just the four
// waypoint flags and written back. Storing flags directly into set 1 would overwrite its other
// choices, which may differ from those of set 0.
void StoreWaypointFlags(const tMapCategories& flags)
{
    StoreMapCategories(0, flags);
    tMapCategories copy;
    LoadMapCategories(1, copy);
    for (eMapCategory c : {kCategoryWaypoints, kCategoryWaypointNames, kCategoryWaypointSymbols,
                           kCategoryWaypointDistances}) {
        copy.flag[c] = flags.flag[c];
    }
    StoreMapCategories(1, copy);
}

// Works like StoreWaypointFlags but carries a single flag over to set 1, leaving the rest of that
// set as it was loaded.
void StoreOneFlag(const tMapCategories& flags, eMapCategory c)
{
    StoreMapCategories(0, flags);
    tMapCategories copy;
    LoadMapCategories(1, copy);
    copy.flag[c] = flags.flag[c];
    StoreMapCategories(1, copy);
}

}  // namespace

// Mode 0 has its own slot and every other mode shares the second. The reference points into static
// storage, so what RefreshLists writes through it is still there when the next page of that mode
// opens.
tRememberedCategoryRows& RememberedCategoryRows(int32_t mode)
{
    static tRememberedCategoryRows rows[2];
    return rows[mode == 0 ? 0 : 1];
}

void OpenFindChooser(tWindow& requester, const tPageOpenArgs& args, uint8_t newWaypointFlag)
{
    auto page = tSharedRef<tCategoriesPage>::New(tSharedRef<tWindow>(&requester), args, newWaypointFlag);
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}

tSharedRef<tWindow> MakeCategoriesPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tCategoriesPage>::New(args));
}

// The page id decides the mode: 0 for the find page, 1 for the map page. Only the find page opened
// this way turns on the quick save by the WPT key and the hint that announces it.
tCategoriesPage::tCategoriesPage(const tPageArgs& args)
    : tWindow(args, tScreenPoint{0, 0}, kPageSize, 0)
{
    mMode = args.pageId == kFindPageId ? 0 : 1;
    mQuickSave = mCallout = mMode == 0 ? 1 : 0;
}

// Always the find page, opened from another window whose open arguments are kept to be handed on
// to the find-by or new-waypoint page. Unlike the other constructor it does not turn on the quick
// save or its hint.
tCategoriesPage::tCategoriesPage(const tSharedRef<tWindow>& requester, const tPageOpenArgs& args,
                                 uint8_t newWaypointFlag)
    : tWindow(requester, kFindPageId, tScreenPoint{0, 0}, kPageSize, 0),
      mMode(0),
      mOpenArgs(args),
      mNewWaypointFlag(newWaypointFlag)
{
}

tTableList* tCategoriesPage::CategoryList() const
{
    return ListAt(ControlAt(kCategoryList));
}

tTableList* tCategoriesPage::SubcategoryList() const
{
    return ListAt(ControlAt(kSubcategoryList));
}

void tCategoriesPage::SetUp()
{
    mControls.Build(*this, kDefinition.count, kDefinition);
}

void tCategoriesPage::Fill()
{
    // The control records carry the map page's title and help texts, so the find page replaces
    // them here, once the controls exist.
    if (IsFindPage()) {
        title = LanguageText(&kFindTitle, language);
        if (tControl* c = ControlAt(kCategoryList)) c->AsSelectable()->SetHelpText(LanguageText(&kFindCategoryHelp, language));
        if (tControl* c = ControlAt(kSubcategoryList)) {
            c->AsSelectable()->SetHelpText(LanguageText(&kFindSubcategoryHelp, language));
        }
    }
    for (int16_t i = 0; i < kControlCount; ++i) {
        if (tTableList* list = ListAt(ControlAt(i))) {
            list->choiceOnEnter = 1;
            list->SetHorizontalBarAllowed(0);
        }
    }
    // The Category list opens in its selection mode.
    tWindow::OnEnterKey(1);
    tWindow::OnEnterKey(0);
}

void tCategoriesPage::Update()
{
    RefreshLists();
}

void tCategoriesPage::OnControlChanged(int16_t index)
{
    // A new Category row brings its subcategories at once.
    if (index == kCategoryList) RefreshLists();
}

// The find page has a single fixed row, and its Saved and New rows are added only while that row
// is selected. The map page gets its three checked rows here, but the subcategories of its first
// row are added later by RefreshLists.
void tCategoriesPage::AddFixedRows(tTableList& categories, tTableList& subcategories, int32_t row,
                                   const tMapCategories& flags)
{
    if (IsFindPage()) {
        AddRow(categories, false, false, LanguageText(&kMyWaypoints, language), true);
        if (row == 0) {
            // Kept for ChooseFind, which refuses the Saved row by this value, so the row's greyed
            // state and the refusal agree.
            mUserWaypoint = UserWaypointSaved() ? 1 : 0;
            AddRow(subcategories, false, false, LanguageText(&kSaved, language), mUserWaypoint != 0);
            AddRow(subcategories, false, false, LanguageText(&kNew, language), true);
        }
        return;
    }
    for (size_t i = 0; i < std::size(kFixedRowFlags); ++i) {
        AddRow(categories, true, flags.On(kFixedRowFlags[i]), LanguageText(kFixedRowTexts[i], language), true);
    }
}

// Adds a row for each listed entry of the category and records its stored name, not the translated
// one, since the store is asked by stored name. Skipped entries get neither row nor name, so row
// numbers differ from store indexes: if entry 1 of 0, 1, 2 is unlisted, row 1 is entry 2.
void tCategoriesPage::AddSubcategories(tTableList& subcategories, const tString& category)
{
    tDataStorageClient store;
    uint8_t drawn = 0, listed = 0, searchable = 0, missing = 0;
    (void)store.GetNamedAttributes(category, drawn, listed, searchable, missing);
    int16_t count = 0;
    (void)store.GetNamedSubCount(category, count);
    const tString runway(kRunwayExtensions);
    for (int16_t k = 0; k < count; ++k) {
        tString name;
        uint8_t subDrawn = 0, subListed = 0, subSearchable = 0;
        if (store.GetNamedSubEntryAt(category, k, name, subDrawn, subListed, subSearchable) != kStoreOk) continue;
        if (name == runway || subListed == 0) continue;
        const tString shown = ShownCategoryName(name, language);
        if (IsFindPage()) {
            if (subSearchable == 0) continue;
            AddRow(subcategories, false, false, shown, true);
        } else {
            // On the map page a subcategory keeps its own check but is disabled while its category
            // is not drawn.
            AddRow(subcategories, true, subDrawn != 0, shown, drawn != 0);
        }
        mSubcategoryNames.push_back(name);
    }
}

void tCategoriesPage::RefreshLists()
{
    tTableList* categories = CategoryList();
    tTableList* subcategories = SubcategoryList();
    if (categories == nullptr || subcategories == nullptr) return;
    tMapCategories flags;
    LoadMapCategories(0, flags);
    const int32_t fixed = FixedRows();
    tRememberedCategoryRows& remembered = RememberedCategoryRows(mMode);

    // On the first refresh the new lists have no selection worth keeping, so the remembered row
    // and scroll position are used. Later refreshes take both from the list before it is cleared
    // below.
    if (mFirstRefresh == 0) {
        remembered.selected = categories->selected;
        remembered.top = categories->firstVisible;
    }
    mFirstRefresh = 0;
    int32_t subSelected = subcategories->selected;
    int32_t subTop = subcategories->firstVisible;

    int32_t row = remembered.selected;
    tString current;
    if (row >= fixed && row - fixed < static_cast<int32_t>(mCategoryNames.size())) {
        current = mCategoryNames[static_cast<size_t>(row - fixed)];
    } else if (row < fixed && row != mLastCategory) {
        // Fixed rows all leave the selected name empty, so the name comparison further down cannot
        // notice a move from one fixed row to another. Comparing row numbers here resets the
        // subcategory selection in that case.
        subSelected = 0;
    }
    mLastCategory = row;

    const bool checks = !IsFindPage();
    categories->Clear();
    subcategories->Clear();
    AddColumns(*categories, checks);
    AddColumns(*subcategories, checks);
    // The name vectors are emptied together with the lists, because row numbers index them. A name
    // left from the previous fill would shift every later row onto the wrong category.
    mCategoryNames.clear();
    mSubcategoryNames.clear();

    AddFixedRows(*categories, *subcategories, row, flags);

    // The map categories in the table's order.
    tFeatureModeRecord modes;
    LoadFeatureModes(modes);
    tDataStorageClient store;
    int16_t entries = 0;
    (void)store.GetNamedEntryCount(entries);
    const tString aviation(kAviation);
    for (int16_t n = 0; n < entries; ++n) {
        tString name;
        uint8_t drawn = 0, listed = 0, searchable = 0;
        if (store.GetNamedEntryAt(n, name, drawn, listed, searchable) != kStoreOk) continue;
        if (name == aviation && modes.value != kAviationFeatureMode) continue;
        if (listed == 0) continue;
        if (IsFindPage() && searchable == 0) continue;
        AddRow(*categories, checks, drawn != 0,
               name.IsEmpty() ? LanguageText(&kUnknownName, language) : ShownCategoryName(name, language), true);
        // Pushed only for entries that got a row, so the name for list row r is mCategoryNames[r -
        // fixed]. An unnamed entry keeps its empty name here although the list shows a
        // placeholder.
        mCategoryNames.push_back(name);
    }
    const int32_t count = static_cast<int32_t>(mCategoryNames.size());

    // With no categories left, the selection falls back to the last fixed row, which keeps the
    // index into mCategoryNames below from reaching an empty vector.
    if (row >= fixed && count == 0) row = fixed - 1;
    if (row < fixed) {
        current = tString();
        categories->SetSelection(row, 0);
        if (IsFindPage()) subcategories->SetSelection(subSelected, 0);
    }
    if (row - fixed > count - 1) {
        remembered.top = std::max(0, remembered.top + row - fixed - count + 1);
        // The list may have shrunk since the row was remembered, so the selection moves to the
        // last row. With 3 fixed rows and 5 categories, a remembered row 9 becomes 5 + 3 - 1 = 7.
        row = count + fixed - 1;
    }
    if (row >= fixed) {
        current = mCategoryNames[static_cast<size_t>(row - fixed)];
        categories->SetSelection(row, 0);
    }
    const int32_t visible = categories->VisibleRows();
    // Keeps the last page of rows full where possible. With 8 rows in all, 6 visible and a top of
    // 4, 4 + 6 exceeds 8, so the top becomes 2; a list shorter than the window starts at 0.
    if (remembered.top + visible > fixed + count) remembered.top = std::max(0, fixed + count - visible);
    categories->ScrollTo(remembered.top);
    remembered.selected = row;
    mLastCategory = row;
    // A different category starts its subcategory list at the top, while a refresh of the same
    // one, as after a toggle, keeps the selection and scroll position read earlier.
    if (!(current == mSelectedName)) {
        mSelectedName = current;
        subSelected = 0;
        subTop = 0;
    }

    if (row >= fixed) {
        AddSubcategories(*subcategories, current);
    } else if (row == 0 && !IsFindPage()) {
        for (size_t i = 0; i < std::size(kWaypointRows); ++i) {
            AddRow(*subcategories, true, flags.On(kWaypointRows[i]), LanguageText(kWaypointRowTexts[i], language),
                   flags.On(kCategoryWaypoints));
            // These are display texts, not stored names. They mark the list as filled for the test
            // below, while ToggleDrawn finds the flag by row number in kWaypointRows.
            mSubcategoryNames.push_back(LanguageText(kWaypointRowTexts[i], language));
        }
    }
    // The find page's Saved and New rows are not recorded in mSubcategoryNames, so that case needs
    // its own test. In the other cases an empty vector means there is no row to select.
    if (!mSubcategoryNames.empty() || (IsFindPage() && row == 0)) {
        subcategories->SetSelection(subSelected, 0);
        subcategories->ScrollTo(subTop);
    }
    RequestRepaint();
}

// ---- choices -------------------------------------------------------------------------------------------

void tCategoriesPage::OnEditChoice(int16_t index)
{
    const tTableList* categories = CategoryList();
    const tTableList* subcategories = SubcategoryList();
    if ((index != kCategoryList && index != kSubcategoryList) || categories == nullptr || subcategories == nullptr)
        return;
    const bool fromSubcategories = index == kSubcategoryList;
    if (IsFindPage()) {
        ChooseFind(fromSubcategories, categories->selected, subcategories->selected);
    } else {
        ToggleDrawn(fromSubcategories, categories->selected, subcategories->selected);
    }
}

// Inverts the drawn state behind the chosen row: a flag for the fixed rows, an attribute in the
// data storage for the named categories. The flags are loaded afresh first, because they are
// stored back as a whole set. RefreshLists then redraws the checks and the enabled state of the
// subcategories.
void tCategoriesPage::ToggleDrawn(bool fromSubcategories, int32_t row, int32_t sub)
{
    tMapCategories flags;
    LoadMapCategories(0, flags);
    auto toggle = [&flags](eMapCategory c) { flags.flag[c] = flags.flag[c] != 0 ? 0 : 1; };
    if (row == 0) {
        if (!fromSubcategories) {
            toggle(kCategoryWaypoints);
        } else if (sub >= 0 && sub < static_cast<int32_t>(std::size(kWaypointRows))) {
            toggle(kWaypointRows[sub]);
        }
        StoreWaypointFlags(flags);
    } else if (row < FixedRows()) {
        // Rows 1 and 2 have no subcategories, so the list the choice came from does not matter
        // here.
        const eMapCategory c = kFixedRowFlags[row];
        toggle(c);
        StoreOneFlag(flags, c);
    } else if (row - FixedRows() < static_cast<int32_t>(mCategoryNames.size())) {
        const tString& name = mCategoryNames[static_cast<size_t>(row - FixedRows())];
        tDataStorageClient store;
        uint8_t drawn = 0, listed = 0, searchable = 0, missing = 0;
        if (!fromSubcategories) {
            (void)store.GetNamedAttributes(name, drawn, listed, searchable, missing);
            (void)store.SetNamedAttribute(name, drawn != 0 ? 0 : 1);
        } else if (sub >= 0 && sub < static_cast<int32_t>(mSubcategoryNames.size())) {
            const tString& subName = mSubcategoryNames[static_cast<size_t>(sub)];
            (void)store.GetNamedSubAttributes(name, subName, drawn, listed, searchable, missing);
            (void)store.SetNamedSubAttribute(name, subName, drawn != 0 ? 0 : 1);
        }
    }
    // Leaves the save of the named attributes and the notice to the map to Close, so several
    // toggles in one visit cost one update.
    mChanged = 1;
    RefreshLists();
}

// Rows above 0 are named categories, offset by the find page's one fixed row: row 3 is
// mCategoryNames[2]. An empty subcategory name goes along when the choice came from the Category
// list. On row 0 the selected subcategory row alone decides between New and Saved, whichever list
// the choice came from.
void tCategoriesPage::ChooseFind(bool fromSubcategories, int32_t row, int32_t sub)
{
    if (row > 0) {
        if (row - 1 >= static_cast<int32_t>(mCategoryNames.size())) return;
        tString subName;
        if (fromSubcategories) {
            if (sub < 0 || sub >= static_cast<int32_t>(mSubcategoryNames.size())) return;
            subName = mSubcategoryNames[static_cast<size_t>(sub)];
        }
        OpenFindByPage(*this, false, mCategoryNames[static_cast<size_t>(row - 1)], subName, fromSubcategories,
                       mOpenArgs);
    } else if (sub == kNewRow) {
        // In demo mode New is answered with an error message that explains how to leave the mode,
        // and no new-waypoint page is opened.
        if (CoreDemoMode()) {
            tString text = LanguageText(&kDemoMode, language);
            text.Append(tString("\n\n"));
            text.Append(LanguageText(&kDemoModeHint, language));
            (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kErrorTitle, language), text,
                                       kIconError, 0, 1, 0, tString(), tString(), tString(), tString(), 0);
        } else {
            OpenNewWaypoint(*this, mOpenArgs, mNewWaypointFlag != 0);
        }
    } else if (sub == kSavedRow && mUserWaypoint == 0) {
        ShowWaypointError(*this, kNoUserWaypoints);
    } else {
        OpenFindByPage(*this, true, tString(), tString(), false, mOpenArgs);
    }
}

// ---- keys --------------------------------------------------------------------------------------------------

void tCategoriesPage::SwitchToList(int16_t list)
{
    // EXIT, the arrow towards the list and ENTER, without the tone a move
    // onto the focused list itself would give.
    if (editMode != 0) {
        // A press followed by a release, as the key itself would send. The base class is called by
        // name because this class's own OnExitKey closes the page on release.
        tWindow::OnExitKey(1);
        tWindow::OnExitKey(0);
    }
    // Moving towards a list that already has the focus is skipped, and the focus only has to
    // travel left or right as the two lists lie side by side.
    if (focusIndex != list) {
        const int32_t direction = list == kCategoryList ? kFocusLeft : kFocusRight;
        MoveFocus(1, direction);
        MoveFocus(0, direction);
    }
    tWindow::OnEnterKey(1);
    tWindow::OnEnterKey(0);
    ListActivated();
}

// Using a list retires the quick-save hint, and the refresh brings the subcategories in line with
// the selected category.
void tCategoriesPage::ListActivated()
{
    mCallout = 0;
    RefreshLists();
}

void tCategoriesPage::OnLeftKey(uint8_t pressed)
{
    if (pressed == 0) return;
    mCallout = 0;
    SwitchToList(kCategoryList);
}

void tCategoriesPage::OnRightKey(uint8_t pressed)
{
    // The release clears the mark that limits the refusal tone to one per key press, so the next
    // refused press can sound again.
    if (pressed == 0) {
        refusedToneGiven = 0;
        return;
    }
    mCallout = 0;
    const tTableList* categories = CategoryList();
    const tTableList* subcategories = SubcategoryList();
    // On the find page, My Waypoints may be entered even when the row count is 0; any other
    // category without subcategories refuses the key.
    const bool waypointsChosen = IsFindPage() && categories != nullptr && categories->selected == 0;
    if ((subcategories == nullptr || subcategories->GetRowCount() == 0) && !waypointsChosen) {
        (void)BeepInvalidKeyOnce();
        RequestRepaint();
        return;
    }
    SwitchToList(kSubcategoryList);
}

void tCategoriesPage::OnExitKey(uint8_t pressed)
{
    // Acts on the release only, so the release does not reach the window that becomes active after
    // this one closes.
    if (pressed == 0) Close();
}

void tCategoriesPage::OnWaypointKey(uint8_t pressed)
{
    if (mQuickSave == 0) {
        tWindow::OnWaypointKey(pressed);
        return;
    }
    // With quick save on, the press is swallowed and the release does the work: the page closes
    // first and the waypoint is saved after it.
    if (pressed != 0) return;
    Close();
    QuickSaveWaypoint();
}

// ---- closing and painting ----------------------------------------------------------------------------------

void tCategoriesPage::Close()
{
    // The map page's flags were stored at each toggle, so only the named attributes still have to
    // be saved. The saving and the database request come before the broadcast, so that listeners
    // reacting to it find the new choices. Clearing mChanged first keeps a second Close from
    // repeating the work.
    if (mChanged != 0 && !IsFindPage()) {
        mChanged = 0;
        (void)tDataStorageClient().SaveNamedAttributes();
        tDatabaseClient().DatabasePostRequest14();
        CoreBroadcastEvent(kMapContentChangedEvent);
    }
    tWindow::Close();
}

void tCategoriesPage::Paint()
{
    tWindow::Paint();
    // The help pop-up replaces the hint.
    if (popupHelp != 0) mCallout = 0;
    // The hint is drawn after the base class has painted, so it lies over the lists, and only when
    // there is a view to draw into.
    if (mCallout == 0 || !view) return;
    // Both corners are the same point, the window's bottom left, so the callout is anchored to a
    // spot rather than to an area.
    const tClipRect corner = ClampedRect(x, bottom, x, bottom);
    (void)DrawTextCallout(*view, LanguageText(&kQuickSaveHint, language), corner, kCalloutFont);
}
