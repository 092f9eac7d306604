/*
 * Lets the user pick a live data item from a tree of category headings, devices and items. In
 * window mode the pick is only remembered, and Close stores it as the window's item; in overlay
 * mode each pick goes to the opener's callbacks at once and is mirrored in the page's own layout
 * copy. Fill reads the window place and limits and then runs BuildTree, which a data-items-changed
 * broadcast runs again by itself. The tree's node ids index mRowRefs, so the tree and that table
 * must be cleared and filled together.
 */
#include "dataitems/pages/data_viewer_page.h"

#include <algorithm>

#include "dataitems/data_item_store.h"
#include "dataitems/overlay_sources.h"
#include "dataitems/data_item_state.h"
#include "foundation/group_manager_requests.h"
#include "kernel/sync.h"
#include "dataitems/n2k_device_list.h"
#include "ui/controls/tree_view.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageSize kPageSize{480, 480};
constexpr int32_t kWindowMode = 30;
constexpr int32_t kPresentationOverlayBox = 1;
constexpr int32_t kPresentationWindow = 3;
constexpr int32_t kWindowItemLimit = 2;
constexpr int32_t kTreeFont = 13;
constexpr int32_t kDataPage = 2000;
constexpr int32_t kCdiPage = 2002;

constexpr tLanguageText kTitle = {{"Data Viewer"}};
constexpr tLanguageText kEmpty = {{""}};
constexpr tLanguageText kHelp = {{"Select the data you want shown."}};
constexpr tLanguageText kLimitTitle = {{"Overlay Limit"}};
constexpr tLanguageText kLimitText = {{"Overlay Limit Exceeded"}};

enum : int8_t { kTree = 0, kTitleRecord = 1 };

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlTreeView, kTree, -1, -1, -1, -1, 0, 12, 0, 8, 28, 465, 445, &kEmpty, &kHelp},
    {kControlTitleRecord, kTitleRecord, -1, -1, -1, -1, 0, 12, 0, 0, 0, 0, 0, &kTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

// The category headings: row i heads data-source category i; a row whose
// group is its own row number is a top-level heading, the others go under
// the last top-level heading.
struct tHeadingRow {
    int32_t group;
    tLanguageText name;
    // The value the following row's group is compared with in BuildTree; equal makes that row a
    // top-level heading.
    int32_t next;
};
// clang-format off
constexpr tHeadingRow kHeadings[kDataViewerCategoryCount] = {
    {0, {{"GPS Data"}}, 1},
    {1, {{"Navigation"}}, 2},
    {1, {{"Route Data"}}, 3},
    {3, {{"Trip Calculator"}}, 4},
    {4, {{"Time"}}, 5},
    {5, {{"Sonar Data"}}, 6},
    {5, {{"Temperature"}}, 7},
    {7, {{"Sensor Data"}}, 8},
    {8, {{"NMEA 2000"}}, 9},
    {9, {{"Fuel Management"}}, 10},
};
// clang-format on

constexpr tDataItemRef NoItem()
{
    return tDataItemRef{};
}

// The key a heading's expanded state is kept under across rebuilds.
tDataItemRef CategoryKey(int32_t category)
{
    // The data id stays at its default, which is how AddRow and RemoveEmptyHeadings tell a heading
    // from an item. Sources run from -100 for category 0 to -109 for category 9, clear of the
    // default source -1.
    tDataItemRef key;
    key.source = tDataSourceId{-100 - category, 255};
    return key;
}

tDataItemRef SourceKey(const tDataSourceId& source)
{
    tDataItemRef key;
    key.source = source;
    return key;
}

bool IsRealSource(const tDataSourceId& source)
{
    // Two sources get no device row of their own: the default one, which AddDataRows treats as
    // computed items, and {0, 0}. Their items go straight under the category heading.
    return !(source == tDataSourceId{}) && !(source == tDataSourceId{0, 0});
}

}  // namespace

tDataViewerPage::tDataViewerPage(const tPageArgs& args)
    : tWindow(args, args.position, kPageSize, 1),
      mMode(kWindowMode)
{
    eventList = mEvents;
    eventCount = 1;
    // INT32_MAX marks a category without a heading; AddDataRows skips sources that would go there.
    std::fill(std::begin(mHeadingRows), std::end(mHeadingRows), INT32_MAX);
}

tDataViewerPage::tDataViewerPage(const tSharedRef<tWindow>& openerPage, const tOverlayEditCallbacks& callbacks)
    : tWindow(openerPage, kDataViewerOverlayPageId, tScreenPoint{0, 0}, kPageSize, 1),
      mMode(openerPage ? openerPage->pageId.number : 0), mCallbacks(callbacks)
{
    // Plain copies of a box array share its buffer, so the layout is taken through
    // CopyOverlayLayout. OnEditChoice pushes to and removes from this copy besides calling the
    // opener's callbacks, and IsChosen reads it.
    mCallbacks.layout = CopyOverlayLayout(callbacks.layout);
    eventList = mEvents;
    eventCount = 1;
    std::fill(std::begin(mHeadingRows), std::end(mHeadingRows), INT32_MAX);
}

tDataViewerPage::~tDataViewerPage() = default;

tTreeView* tDataViewerPage::Tree() const
{
    tControl* c = ControlAt(kTree);
    // The class kind is checked before the cast, so callers get null both for a missing control
    // and for one of another kind, and must test for it.
    return c != nullptr && c->ClassKind() == kControlTreeView ? static_cast<tTreeView*>(c) : nullptr;
}

const tDataItemRef* tDataViewerPage::RowRef(int32_t nodeId) const
{
    // The result points into mRowRefs and goes stale when AddRow resizes the table or BuildTree
    // clears it; copy the reference if it must outlive either.
    if (nodeId < 0 || nodeId >= static_cast<int32_t>(mRowRefs.size())) return nullptr;
    return &mRowRefs[static_cast<size_t>(nodeId)];
}

void tDataViewerPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

void tDataViewerPage::Fill()
{
    // Must be set before BuildTree: it makes ExpandedState start every heading closed and lets
    // AddDataRows open the path to the window's present item. BuildTree clears it at its end.
    mFirstBuild = 1;
    mCurrentRow = 0;
    mCheckedRows = 0;
    mRememberedSelection = 0;
    mRestoreSelection = 0;
    std::fill(std::begin(mHeadingRows), std::end(mHeadingRows), INT32_MAX);
    // Taken once here; the rebuilds after a broadcast go on using this value.
    mAvailabilityFlag = OverlayLocalClockFlag();

    mPlace = ReadOverlayWindowPlace();
    mCurrent = mPlace.ref;
    tTreeView* tree = Tree();
    if (OverlayMode()) {
        mAvailabilityMode = kPresentationOverlayBox;
        mLayoutNumber = mPlace.layoutNumber;
        mItemLimit = OverlayItemLimit(mLayoutNumber);
        if (tree != nullptr) tree->SetSelectionMode(1);
    } else {
        mChosen = mCurrent;
        mAvailabilityMode = kPresentationWindow;
        mItemLimit = kWindowItemLimit;
        if (tree != nullptr) tree->SetSelectionMode(0);
    }
    mItemLimitCopy = mItemLimit;
    if (tree != nullptr) {
        tree->SetMaxChecked(static_cast<int16_t>(mItemLimit));
        tree->SetFont(kTreeFont);
    }
    BuildTree();
    // The tree goes into its edit mode so that the arrow keys and ENTER act
    // on its rows; ENTER then reports the chosen row. (An ENTER handed to the
    // tree would open the heading under it instead.)
    if (tree != nullptr) {
        tree->SetEditMode(1);
        editMode = tree->inEdit;
        tree->choiceOnEnter = 1;
    }
}

bool tDataViewerPage::IsChosen(const tDataItemRef& ref) const
{
    // Window mode has one chosen item; overlay mode counts every box in the layout copy as chosen.
    if (!OverlayMode()) return ref == mChosen;
    const tOverlayItemArray& items = mCallbacks.layout.items;
    for (int32_t i = 0; i < items.Count(); ++i) {
        if (items.At(i).ref == ref) return true;
    }
    return false;
}

uint8_t tDataViewerPage::ExpandedState(int32_t nodeId) const
{
    if (mFirstBuild != 0) return 0;
    const tDataItemRef* ref = RowRef(nodeId);
    if (ref == nullptr) return 0;
    for (const auto& kept : mKeptExpanded) {
        if (kept.first == *ref) return kept.second;
    }
    return 0;
}

int16_t tDataViewerPage::AddRow(const tString& text, int16_t parent, bool topLevel, const tDataItemRef& ref,
                                bool checked)
{
    tTreeView* tree = Tree();
    if (tree == nullptr) return -1;
    const int32_t id = tree->nextId;
    mRowRefs.resize(static_cast<size_t>(std::max<int32_t>(id + 1, 0)), NoItem());
    // The reference is entered under the id the tree will hand out next, before AddNode runs,
    // because ExpandedState looks it up through RowRef. With nextId 12 the table grows to 13
    // entries and entry 12 is filled.
    if (id >= 0) mRowRefs[static_cast<size_t>(id)] = ref;
    const uint8_t expanded = ref.dataId == kNoDataItem ? ExpandedState(id) : 0;
    return tree->AddNode(text, parent, topLevel ? 1 : 0, 0, checked ? 1 : 0, expanded, 0);
}

void tDataViewerPage::BuildTree()
{
    tTreeView* tree = Tree();
    if (tree == nullptr) return;
    // Keep the headings' expanded states by what they head.
    if (mFirstBuild == 0) {
        // The states must be gathered before the clearing below, since they are read from the old
        // nodes and matched through the old mRowRefs. Node ids may differ after a rebuild, so the
        // references serve as keys.
        mKeptExpanded.clear();
        for (tTreeNode* n = tree->topLevel.first.Get(); n != nullptr; n = tTreeView::NextNode(n, true)) {
            if (const tDataItemRef* ref = RowRef(n->id)) mKeptExpanded.emplace_back(*ref, n->expanded);
        }
    }
    tree->Clear();
    mRowRefs.clear();

    int16_t lastTop = -1;
    int32_t follower = 0;
    for (int32_t c = 0; c < kDataViewerCategoryCount; ++c) {
        const tHeadingRow& row = kHeadings[c];
        // follower equals the row number as the table stands. Row 1 (group 1) is top-level; row 2
        // (group 1, follower 2) is not and goes under row 1. Likewise row 6 (group 5) goes under
        // row 5.
        const bool top = row.group == follower;
        follower = row.next;
        const int16_t id = AddRow(LanguageText(&row.name, language), top ? int16_t{-1} : lastTop, top || lastTop < 0,
                                  CategoryKey(c), false);
        mHeadingRows[c] = id >= 0 ? id : INT32_MAX;
        if (top) lastTop = id;
    }
    // All headings must exist by now, because a device can be filed under another category than
    // the one being scanned. Empty ones can be removed only once the data rows are in.
    AddDataRows();
    RemoveEmptyHeadings();

    // Done after the pruning, as the remembered selection is a row position. Until
    // OnControlChanged has run once there is nothing to restore.
    if (mRestoreSelection != 0) tree->SetCurrentRow(mRememberedSelection, 0);
    // Boxes whose items are not listed count against the limit too.
    if (OverlayMode()) tree->SetCheckedCount(static_cast<int16_t>(mCallbacks.layout.items.Count()));
    mCheckedRows = tree->checkedCount;
    mFirstBuild = 0;
}

void tDataViewerPage::AddDataRows()
{
    tTreeView* tree = Tree();
    if (tree == nullptr) return;
    const tPageSettingsRecord settings = OverlayPageSettings();
    for (int32_t c = 0; c < kDataViewerCategoryCount; ++c) {
        const int32_t sources = DataSourceCount(c);
        for (int32_t n = 0; n < sources; ++n) {
            int32_t first = 0;
            int32_t end = 0;
            DataSourceItemRange(c, n, first, end);
            tDataSourceId source;
            uint16_t product = 0;
            tString label;
            {
                // Source, product code and label are copied out while the mutex is held; the
                // device itself must not be used past this block.
                tMutexGuard lock(DataItemMutex());
                const tDeviceInfo& device = DataSourceAt(c, n);
                source = device.source;
                product = device.productCode;
                if (IsRealSource(source)) label = DeviceLabel(device, false, language);
            }
            // A real source with an empty item range gets no device row, and its item loop below
            // does not run.
            const bool real = IsRealSource(source) && end > first;
            // Devices are filed by their product code, other sources under the category they were
            // found in.
            const int32_t headingCategory = real ? DataSourceCategoryOfProduct(product) : c;
            const int32_t heading = mHeadingRows[headingCategory];
            if (heading == INT32_MAX) continue;
            int16_t parent = static_cast<int16_t>(heading);
            if (real) {
                parent = AddRow(label, parent, false, SourceKey(source), false);
                if (parent < 0) continue;
            }
            // For computed items the loop index is itself the data id, with one row per instance:
            // item 7 with two instances gives references (7, 0) and (7, 1). For other sources the
            // index is only a slot, and the value read from it supplies the id and instance.
            const bool computed = source == tDataSourceId{};
            for (int32_t item = first; item < end; ++item) {
                const int32_t instances = computed ? DataItemInstanceCount(item) : 1;
                for (int32_t inst = 0; inst < instances; ++inst) {
                    const tDataItemValue value = DataSourceItemValue(c, n, item, static_cast<uint8_t>(inst));
                    tDataItemRef ref;
                    ref.source = source;
                    ref.dataId = computed ? item : value.dataId;
                    ref.instance = computed ? static_cast<uint8_t>(inst) : value.instance;
                    if (!IsDataItemId(ref.dataId)) continue;
                    // Fuel items are listed only while their value is valid; the other categories
                    // go by the availability rules for this window and mode. The test uses the
                    // scanned category c, not the heading the row goes under.
                    const bool listed = c == kCategoryFuel
                                            ? value.valid != 0
                                            : IsDataItemAvailable(ref.dataId, mPlace.window, mPlace.pageLayout,
                                                                  settings, mAvailabilityMode, mAvailabilityFlag);
                    if (!listed) continue;
                    const bool chosen = IsChosen(ref);
                    const int16_t id = AddRow(OverlayValueName(value, ref, language, true), parent, false,
                                              ref, chosen);
                    // Only the first build opens the path to the chosen item; later builds rely on
                    // the kept states, so a heading the user has closed is not forced open again.
                    if (id >= 0 && chosen && !OverlayMode() && mFirstBuild != 0) tree->ExpandTo(id, 1);
                }
            }
        }
    }
}

void tDataViewerPage::RemoveEmptyHeadings()
{
    tTreeView* tree = Tree();
    if (tree == nullptr) return;
    // The walk starts over after each removal, since the removed node cannot be stepped on from
    // and its parent may now be empty. If Route Data is the only child of Navigation and has no
    // rows, one pass removes it and a later one removes Navigation.
    for (bool removed = true; removed;) {
        removed = false;
        for (tTreeNode* n = tree->topLevel.first.Get(); n != nullptr; n = tTreeView::NextNode(n, true)) {
            const tDataItemRef* ref = RowRef(n->id);
            if (ref == nullptr || ref->dataId != kNoDataItem || n->HasChildren()) continue;
            (void)tree->RemoveNode(static_cast<int16_t>(n->id));
            removed = true;
            break;
        }
    }
}

void tDataViewerPage::NoteExpanded()
{
    tTreeView* tree = Tree();
    if (tree == nullptr) return;
    const tTreeNode* node = tree->NodeAtRow(tree->currentRow);
    if (node == nullptr) return;
    const tDataItemRef* ref = RowRef(node->id);
    if (ref == nullptr) return;
    for (auto& kept : mKeptExpanded) {
        if (kept.first == *ref) {
            // Overwritten in place because ExpandedState takes the first match; a second entry for
            // the same reference would never be read.
            kept.second = node->expanded;
            return;
        }
    }
    mKeptExpanded.emplace_back(*ref, node->expanded);
}

void tDataViewerPage::OnLeftKey(uint8_t pressed)
{
    tWindow::OnLeftKey(pressed);
    // Noted on release and after the base class has handled the key, so that the state recorded is
    // the one the key led to.
    if (pressed == 0) NoteExpanded();
}

void tDataViewerPage::OnRightKey(uint8_t pressed)
{
    tWindow::OnRightKey(pressed);
    if (pressed == 0) NoteExpanded();
}

void tDataViewerPage::OnEditChoice(int16_t /*index*/)
{
    tTreeView* tree = Tree();
    if (tree == nullptr) return;
    const tTreeNode* node = tree->NodeAtRow(tree->currentRow);
    const tDataItemRef* ref = node != nullptr ? RowRef(node->id) : nullptr;
    if (ref == nullptr) return;
    // Copied because the callbacks and calls below could outlive the table entry that ref points
    // to.
    const tDataItemRef chosen = *ref;
    // Headings and device rows land here too; Close recognises them by their missing data id and
    // falls back to mCurrent.
    mChosen = chosen;
    if (OverlayMode() && chosen.dataId != kNoDataItem) {
        // Size 1, as 0 would hide the box; it has a label, no frame, and is not hidden when its
        // value is invalid.
        const tOverlayItem box(chosen, 1, kOverlayDigital, false, true, false, 0);
        tOverlayItemArray& copy = mCallbacks.layout.items;
        if (tree->IsCurrentChecked()) {
            mCallbacks.Call(mCallbacks.remove, box);
            // Counting down lets RemoveAt shift later boxes without one being skipped, and takes
            // out every box of this item, not just the first.
            for (int32_t i = copy.Count() - 1; i >= 0; --i) {
                if (copy.At(i).ref == chosen) copy.RemoveAt(i);
            }
        } else if (tree->checkedCount < mItemLimit) {
            // Reached only while the checked count, which includes boxes without a row, is below
            // the limit: with a limit of 4, a count of 3 still admits a box and 4 does not.
            mCallbacks.Call(mCallbacks.add, box);
            (void)copy.Push(box);
        } else {
            (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kLimitTitle, language),
                                       LanguageText(&kLimitText, language), kNoMessageIcon, 0, 1, 0, tString(),
                                       tString(), tString(), tString(), 0);
            BeepInvalidKey();
        }
    }
    // The press and release reach the tree only after its checked state was used above to choose
    // between adding and removing; mCheckedRows is read afterwards to pick up the resulting count.
    tree->SetPressed(1);
    tree->SetPressed(0);
    mCheckedRows = tree->checkedCount;
    NoteExpanded();
    RequestRepaint();
}

void tDataViewerPage::OnControlChanged(int16_t /*index*/)
{
    tTreeView* tree = Tree();
    if (tree == nullptr) return;
    mCurrentRow = tree->currentRow;
    // Remembered so that the next BuildTree can put the cursor back on this row.
    mRememberedSelection = tree->currentRow;
    mRestoreSelection = 1;
}

void tDataViewerPage::OnBroadcast(int32_t event)
{
    if (event != kDataItemsChangedEvent) return;
    // BuildTree rather than Fill, which would reset the chosen item, the selection and the
    // first-build flag.
    BuildTree();
    RequestRepaint();
}

void tDataViewerPage::Close()
{
    // Without this check a second call would add and remove the window item again.
    if (closeRequested != 0) return;
    tWindow::Close();
    // Overlay picks have already gone out through the callbacks, so nothing is left to store.
    if (OverlayMode()) return;
    // When nothing but a heading or device row was picked last, the window keeps the item it had
    // on opening.
    const tDataItemRef ref = mChosen.dataId == kNoDataItem ? mCurrent : mChosen;
    const int32_t page[2] = {kPageGroupDisplay, ref.dataId == kItemCdi ? kCdiPage : kDataPage};
    tDataStorageClient store;
    int16_t index = 0;
    (void)store.AddWindowItem(mPlace.pageLayout, mPlace.window, page, mPlace.position, mPlace.size, ref, index);
    (void)store.RemoveWindowItem(mPlace.pageLayout, mPlace.window, mPlace.item);
    (void)store.SaveWindow(mPlace.pageLayout, mPlace.window);
    // Asked for last, once the new item has been added, the old one removed and the window saved,
    // so that the page is shown from the updated window.
    tGroupManagerClient groupManager;
    groupManager.ShowPage(mPlace.pageLayout, mPlace.window);
    groupManager.FocusWindow(mPlace.position[0], mPlace.position[1]);
}

tSharedRef<tWindow> MakeDataViewerPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tDataViewerPage>::New(args));
}
