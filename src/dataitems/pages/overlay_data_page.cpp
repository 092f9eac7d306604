/*
 * Runs an editor over the boxes of one overlay layout and writes the results to the store and the
 * display. Fill points mLayout either at ActiveOverlayLayout or at the page's own loaded copy, and
 * the handlers that use it call KeepLayout first, since the active layout can change between
 * events. mSelection ties the list to the layout: row i is box i, and the row after the last box
 * adds a new one. Child pages edit through the static entry functions, which lock the page mutex
 * and run the same operations. While OverlayMoveActive is set, arrow keys go to MoveKey until
 * ENTER or Close ends the move.
 */
#include "dataitems/pages/overlay_data_page.h"

#include <algorithm>

#include "dataitems/data_item_store.h"
#include "dataitems/overlay_draw.h"
#include "dataitems/overlay_sources.h"
#include "dataitems/pages/data_viewer_page.h"
#include "dataitems/pages/overlay_setup_page.h"
#include "foundation/group_manager_requests.h"
#include "graphics/view.h"
#include "kernel/sync.h"
#include "ui/controls/table_list.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageSize kPageSize{408, 420};
constexpr int32_t kDisplaySettingsGroup = 1;

constexpr tLanguageText kTitle = {{"Overlay Data Shown"}};
constexpr tLanguageText kEmpty = {{""}};
constexpr tLanguageText kSizeLabel = {{"Overlay Size"}};
constexpr tLanguageText kDataType = {{"Data Type"}};
constexpr tLanguageText kSize = {{"Size"}};
constexpr tLanguageText kAddRow = {{"(Press ENT to add...)"}};

// Control ids for ControlAt. They are not positions in kRecords, which lists the size selector
// before the title; only the list has to stay at kRecords[0], because Fill takes its bounds from
// there.
enum : int8_t { kList = 0, kTitleRecord = 1, kSizeSelector = 2 };

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlTableList, kList, 0, 0, 0, 0, 0, 12, 0, 12, 29, 383, 379, &kEmpty, nullptr},
    {kControlChoiceBox, kSizeSelector, 1, 1, 1, 1, 0, 12, 0, 12, 348, 381, 57, &kSizeLabel, nullptr},
    {kControlTitleRecord, kTitleRecord, -1, -1, -1, -1, 0, 12, 0, 0, 0, 0, 0, &kTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

void ApplyDisplaySettings()
{
    tGroupManagerClient().ApplyDisplaySettings();
}

// The cast is unchecked, so the reference must hold a tOverlayDataPage. The callbacks meet this
// because MakeCallbacks puts this page in opener.
tOverlayDataPage* PageOf(const tSharedRef<tWindow>& page)
{
    return static_cast<tOverlayDataPage*>(page.Get());
}

}  // namespace

tOverlayDataPage::tOverlayDataPage(const tPageArgs& args)
    : tWindow(args, args.position, kPageSize, 1)
{
}

tOverlayDataPage::~tOverlayDataPage()
{
    // This has to come before mLayout is used: the display page may have gone, and mLayout would
    // then still point at its layout.
    KeepLayout();
    // A page closed in the middle of a move leaves no box marked moving.
    if (mMoving != 0) {
        if (SelectionIsBox()) mLayout->items.At(mSelection).moving = 0;
        OverlayMoveActive = 0;
    }
}

// Checks the control's kind before the cast and returns null on a mismatch, so each caller tests
// the result.
tTableList* tOverlayDataPage::List() const
{
    tControl* c = ControlAt(kList);
    return c != nullptr && c->ClassKind() == kControlTableList ? static_cast<tTableList*>(c) : nullptr;
}

void tOverlayDataPage::SetUp()
{
    // kControlCount also sizes mControls and equals the three records in kRecords; a new record
    // needs the count raised with it.
    mControls.Build(*this, kControlCount, kDefinition);
}

void tOverlayDataPage::Fill()
{
    mPlace = ReadOverlayWindowPlace();
    mLayoutNumber = mPlace.layoutNumber;
    // Editing the active layout in place lets the display show a box while it moves, before
    // anything is stored. The loaded copy is used only when there is no active layout.
    if (ActiveOverlayLayout != nullptr) {
        mLayout = ActiveOverlayLayout;
    } else {
        mOwnLayout = LoadOverlayLayout(mLayoutNumber);
        mLayout = &mOwnLayout;
    }
    if (tControl* size = ControlAt(kSizeSelector)) size->visible = 0;
    if (tTableList* list = List()) {
        // Corners are inclusive, hence the - 1: with x 12 and width 383 the list runs from page x
        // + 12 to x + 394.
        list->SetBounds(tScreenPoint{static_cast<int16_t>(x + kRecords[0].x), static_cast<int16_t>(y + kRecords[0].y)},
                        tScreenPoint{static_cast<int16_t>(x + kRecords[0].x + kRecords[0].width - 1),
                                     static_cast<int16_t>(y + kRecords[0].y + kRecords[0].height - 1)});
        list->SetHorizontalBarAllowed(0);
    }
    RebuildList();
    // The list goes into its edit mode, so that the arrow keys and ENTER act
    // on its rows; ENTER then reports the chosen row.
    tWindow::OnEnterKey(1);
    tWindow::OnEnterKey(0);
    if (tTableList* list = List()) list->choiceOnEnter = 1;
}

// Makes mLayout usable again before an operation touches it. It only compares the old pointer and
// does not read through it, so it works after the old layout is gone. Take references to boxes
// after this call, not before, because it may switch to another layout.
void tOverlayDataPage::KeepLayout()
{
    // The display page whose layout this page edits went away (another page
    // is on screen now): edit that layout as stored instead.
    if (mLayout == nullptr || mLayout == &mOwnLayout || mLayout == ActiveOverlayLayout) return;
    mOwnLayout = LoadOverlayLayout(mLayoutNumber);
    mLayout = &mOwnLayout;
    mMoving = 0;
}

// False for the add row as well as for a missing layout: with 3 boxes, selections 0 to 2 are boxes
// and 3 is the add row. Code that indexes items with mSelection relies on this test.
bool tOverlayDataPage::SelectionIsBox() const
{
    return mLayout != nullptr && mSelection >= 0 && mSelection < mLayout->items.Count();
}

void tOverlayDataPage::SaveLayout()
{
    if (mLayout != nullptr) (void)SaveOverlayLayout(mLayoutNumber, *mLayout);
}

// Clears and refills the whole list, columns included, then restores the selection from
// mSelection. Rows are added in layout order, which keeps row numbers equal to box indexes.
void tOverlayDataPage::RebuildList()
{
    tTableList* list = List();
    if (list == nullptr || mLayout == nullptr) return;
    list->Clear();
    (void)list->AddColumn(0, 0, 250, 12, nullptr, nullptr, 0);
    (void)list->AddColumn(0, 250, static_cast<int16_t>(250 + width), 12, nullptr, nullptr, 0);
    list->SetColumnHeader(0, LanguageText(&kDataType, language));
    list->SetColumnHeader(1, LanguageText(&kSize, language));
    for (int32_t i = 0; i < mLayout->items.Count(); ++i) {
        const tOverlayItem& box = mLayout->items.At(i);
        const tDataItemValue value = DataItemGetValue(box.ref);
        // Passing true for the frequency lets the two depth items be told apart in the list.
        list->AddTextCell(0, OverlayValueName(value, box.ref, language, true), 1);
        list->AddTextCell(1, OverlaySizeName(box.size, language), 1);
    }
    // This row comes last so that its number equals items.Count(), which is how OnEditChoice
    // recognises it.
    list->AddTextCell(0, LanguageText(&kAddRow, language), 1);
    list->SetSelection(mSelection, 0);
}

// ---- the edit operations --------------------------------------------------------------------------

void tOverlayDataPage::AddItem(const tOverlayItem& box)
{
    // The new box goes to the end, so mSelection needs no change: with 3 boxes and the add row 3
    // selected, the push makes row 3 the new box.
    KeepLayout();
    if (mLayout == nullptr) return;
    (void)mLayout->items.Push(box);
    SaveLayout();
    ApplyDisplaySettings();
    RebuildList();
}

// Removes the first box whose ref equals the given one; the rest of the box is not compared, so a
// copy with an older size or position still matches.
void tOverlayDataPage::RemoveItem(const tOverlayItem& box)
{
    KeepLayout();
    if (mLayout == nullptr) return;
    for (int32_t i = 0; i < mLayout->items.Count(); ++i) {
        if (!(mLayout->items.At(i).ref == box.ref)) continue;
        mLayout->items.RemoveAt(i);
        // Keeps the selection on the same box when an earlier one goes, or on the previous box
        // when the selected one goes: removing box 1 with selection 2 gives 1. Selection 0 stays
        // 0.
        if (mSelection >= i && mSelection > 0) --mSelection;
        // Leaving at once matters, because the removal has changed the indexes and the count that
        // the loop runs on.
        break;
    }
    SaveLayout();
    ApplyDisplaySettings();
    RebuildList();
}

// Only marks the move as running; the position changes later, in MoveKey. The global
// OverlayMoveActive redirects the keys, while mMoving records that this page started the move and
// stops its normal painting.
void tOverlayDataPage::StartMove()
{
    KeepLayout();
    if (SelectionIsBox()) mLayout->items.At(mSelection).moving = 1;
    OverlayMoveActive = 1;
    mMoving = 1;
    mMoveStep = 0;
}

// Overwrites the selected box by position, not by ref, so mSelection must still be at the box the
// caller copied. Unlike AddItem and RemoveItem, it leaves ApplyDisplaySettings to the caller.
void tOverlayDataPage::ReplaceItem(const tOverlayItem& box)
{
    KeepLayout();
    if (SelectionIsBox()) mLayout->items.At(mSelection) = box;
    DataChanged();
}

void tOverlayDataPage::DataChanged()
{
    if (SelectionIsBox()) {
        tOverlayItem& box = mLayout->items.At(mSelection);
        // A gauge's diameter comes from its size index, so a box with a new size needs a new
        // control. This runs before SaveLayout and works on the box inside the layout, not on a
        // copy.
        if (box.IsGauge()) {
            const int32_t diameter = OverlayFontTable[box.size].gaugeDiameter;
            CreateOverlayControl(view, box, 11, diameter, diameter);
        }
    }
    SaveLayout();
    RebuildList();
}

void tOverlayDataPage::EndMove()
{
    if (SelectionIsBox()) mLayout->items.At(mSelection).moving = 0;
    OverlayMoveActive = 0;
    mMoving = 0;
    mMoveStep = 0;
}

// The entries take the page mutex because the edit operations expect their caller to hold it. An
// empty page reference makes the call do nothing.
void tOverlayDataPage::AddEntry(const tSharedRef<tWindow>& page, const tOverlayItem& box)
{
    if (!page) return;
    tMutexGuard lock(*page->mutex);
    PageOf(page)->AddItem(box);
}

void tOverlayDataPage::RemoveEntry(const tSharedRef<tWindow>& page, const tOverlayItem& box)
{
    if (!page) return;
    tMutexGuard lock(*page->mutex);
    PageOf(page)->RemoveItem(box);
}

// The box argument is ignored: the move applies to the row selected on the page.
void tOverlayDataPage::StartMoveEntry(const tSharedRef<tWindow>& page, const tOverlayItem& /*box*/)
{
    if (!page) return;
    tMutexGuard lock(*page->mutex);
    PageOf(page)->StartMove();
}

void tOverlayDataPage::ReplaceEntry(const tSharedRef<tWindow>& page, const tOverlayItem& box)
{
    if (!page) return;
    tMutexGuard lock(*page->mutex);
    PageOf(page)->ReplaceItem(box);
}

// Bundles the locked entries with copies of the layout and the box. Changes a child page makes to
// its copies do not reach this page until it calls an entry.
tOverlayEditCallbacks tOverlayDataPage::MakeCallbacks(const tOverlayItem& box)
{
    tOverlayEditCallbacks callbacks;
    callbacks.opener = tSharedRef<tWindow>(this);
    callbacks.add = AddEntry;
    callbacks.remove = RemoveEntry;
    callbacks.startMove = StartMoveEntry;
    callbacks.replace = ReplaceEntry;
    if (mLayout != nullptr) callbacks.layout = CopyOverlayLayout(*mLayout);
    callbacks.box = box;
    return callbacks;
}

// ---- keys ---------------------------------------------------------------------------------------------

void tOverlayDataPage::MoveKey(int32_t direction, uint8_t pressed)
{
    // Releasing the key resets the step, so the next press starts again at one pixel.
    if (pressed == 0) {
        mMoveStep = 0;
        return;
    }
    // Each further press call without a release moves one pixel more, up to kOverlayMaxMoveStep.
    // Starting at x 100, three calls to the right give 101, 103 and 106.
    if (mMoveStep < kOverlayMaxMoveStep) ++mMoveStep;
    if (!SelectionIsBox()) return;
    tOverlayItem& box = mLayout->items.At(mSelection);
    const int32_t step = mMoveStep;
    const tOverlayBoxEdges edges = OverlayBoxEdges(box);
    const bool horizontal = direction == kFocusLeft || direction == kFocusRight;
    int32_t edge = 0;
    if (box.IsGauge()) {
        // Gauges are placed by their centre.
        edge = horizontal ? box.x + box.width / 2 : box.y + box.height / 2;
    } else {
        switch (direction) {
        case kFocusUp: edge = edges.top; break;
        case kFocusDown: edge = edges.bottom; break;
        case kFocusLeft: edge = edges.left; break;
        default: edge = edges.right; break;
        }
    }
    // Only the edge facing the direction is tested, and touching the bound is allowed. With the
    // bound at 639 and the edge at 630, a step of 9 fits and a step of 10 does not; the box then
    // stays where it is rather than being cut to the bound.
    bool fits = false;
    switch (direction) {
    case kFocusUp: fits = edge - step >= mLayout->top; break;
    case kFocusDown: fits = edge + step <= mLayout->bottom; break;
    case kFocusLeft: fits = edge - step >= mLayout->left; break;
    default: fits = edge + step <= mLayout->right; break;
    }
    if (!fits) {
        // Larger steps that do not fit are dropped without a tone.
        if (step == 1) BeepInvalidKey();
        return;
    }
    switch (direction) {
    case kFocusUp: box.y = static_cast<int16_t>(box.y - step); break;
    case kFocusDown: box.y = static_cast<int16_t>(box.y + step); break;
    case kFocusLeft: box.x = static_cast<int16_t>(box.x - step); break;
    default: box.x = static_cast<int16_t>(box.x + step); break;
    }
    box.moved = 1;
}

// During a move both press and release go to MoveKey, which needs the release to reset its step.
// Otherwise the press is ignored and the release plays a full press and release to the base class,
// after which mSelection is read back from the list.
void tOverlayDataPage::OnUpKey(uint8_t pressed)
{
    KeepLayout();
    if (OverlayMoveActive != 0) {
        MoveKey(kFocusUp, pressed);
        return;
    }
    if (pressed != 0) return;
    tWindow::OnUpKey(1);
    tWindow::OnUpKey(0);
    if (tTableList* list = List()) mSelection = static_cast<int16_t>(list->selected);
    RequestRepaint();
}

void tOverlayDataPage::OnDownKey(uint8_t pressed)
{
    KeepLayout();
    if (OverlayMoveActive != 0) {
        MoveKey(kFocusDown, pressed);
        return;
    }
    if (pressed != 0) return;
    tWindow::OnDownKey(1);
    tWindow::OnDownKey(0);
    if (tTableList* list = List()) mSelection = static_cast<int16_t>(list->selected);
    RequestRepaint();
}

void tOverlayDataPage::OnLeftKey(uint8_t pressed)
{
    KeepLayout();
    if (OverlayMoveActive != 0) {
        MoveKey(kFocusLeft, pressed);
        return;
    }
    if (pressed != 0) return;
    if (SelectionIsBox()) {
        // Works on a copy so that the layout changes only through ReplaceItem, which also remakes
        // a gauge, stores the layout and rebuilds the list. Size 0 is the lowest; there the key
        // only beeps.
        tOverlayItem box = mLayout->items.At(mSelection);
        if (box.size <= 0) {
            BeepInvalidKey();
        } else {
            --box.size;
            ReplaceItem(box);
            ApplyDisplaySettings();
        }
    }
    RequestRepaint();
    RebuildList();
}

void tOverlayDataPage::OnRightKey(uint8_t pressed)
{
    KeepLayout();
    if (OverlayMoveActive != 0) {
        MoveKey(kFocusRight, pressed);
        return;
    }
    if (pressed != 0) return;
    if (SelectionIsBox()) {
        tOverlayItem box = mLayout->items.At(mSelection);
        // The last valid index is kOverlaySizeCount - 1. Going past it would index beyond the size
        // names and read as "Off".
        if (box.size >= kOverlaySizeCount - 1) {
            BeepInvalidKey();
        } else {
            ++box.size;
            ReplaceItem(box);
            ApplyDisplaySettings();
        }
    }
    RequestRepaint();
    RebuildList();
}

void tOverlayDataPage::OnEnterKey(uint8_t pressed)
{
    KeepLayout();
    if (OverlayMoveActive == 0) {
        tWindow::OnEnterKey(pressed);
        return;
    }
    // Only the release ends the move. The box's moving mark is cleared before the layout is stored
    // and the display refreshed.
    if (pressed != 0) return;
    EndMove();
    SaveLayout();
    ApplyDisplaySettings();
    RequestRepaint();
}

void tOverlayDataPage::OnExitKey(uint8_t pressed)
{
    if (pressed == 0) Close();
}

// The row comes from the list itself, not from the argument. A box row opens the setup page with
// that box, and the add row opens the data viewer with a default box.
void tOverlayDataPage::OnEditChoice(int16_t /*index*/)
{
    KeepLayout();
    tTableList* list = List();
    if (list == nullptr || mLayout == nullptr) return;
    mSelection = static_cast<int16_t>(list->selected);
    // The count itself is allowed because it is the add row: with 3 boxes, 3 passes and 4 is
    // rejected.
    if (mSelection < 0 || mSelection > mLayout->items.Count()) return;
    const tSharedRef<tWindow> self(this);
    tSharedRef<tWindow> child;
    if (SelectionIsBox()) {
        child = tSharedRef<tWindow>(
            tSharedRef<tOverlaySetupPage>::New(self, MakeCallbacks(mLayout->items.At(mSelection))));
    } else {
        child = tSharedRef<tWindow>(tSharedRef<tDataViewerPage>::New(self, MakeCallbacks(tOverlayItem())));
    }
    if (child) (void)tWindow::OpenChildWindow(child);
}

// Stores and commits the layout in every case, but leaves the window open when a move is running.
// The first exit then ends the move, keeping the box at its new position, and a second one closes
// the page.
void tOverlayDataPage::Close()
{
    KeepLayout();
    SaveLayout();
    tDataStorageClient store;
    (void)store.CommitRecord(kOverlayLayoutGroup, mLayoutNumber);
    (void)store.CommitRecord(kDisplaySettingsGroup, 0);
    ApplyDisplaySettings();
    if (OverlayMoveActive != 0) {
        EndMove();
        RequestRepaint();
        return;
    }
    tWindow::Close();
}

// ---- painting -------------------------------------------------------------------------------------------

void tOverlayDataPage::Paint()
{
    KeepLayout();
    if (OverlayMoveActive != 0 && OverlayBlinkPhase() != 0 && SelectionIsBox() && view) {
        const tOverlayBoxEdges edges = OverlayBoxEdges(mLayout->items.At(mSelection));
        // The frame stands 5 pixels off the sides and 2 off the top and bottom, limited to 640 by
        // 480. A left edge of 3 gives -2, which becomes 0.
        const int32_t l = std::clamp(edges.left - 5, 0, 640);
        const int32_t r = std::clamp(edges.right + 5, 0, 640);
        const int32_t t = std::clamp(edges.top - 2, 0, 480);
        const int32_t b = std::clamp(edges.bottom + 2, 0, 480);
        tView& v = *view;
        v.PushState();
        // The clip is one pixel wider than the frame on each side so that the lines themselves are
        // not cut. The push and pop around it keep the clip and colour from affecting later
        // drawing.
        v.SetClipRect(ClampedRect(l - 1, t - 1, r + 1, b + 1));
        v.SetColorFromScheme(0, 10);
        v.DrawHLine(l, t, r);
        v.DrawHLine(l, b, r);
        v.DrawVLine(l, t, b);
        v.DrawVLine(r, t, b);
        v.PopState();
    }
    // While this page moves a box its own window is not drawn; only the blinking frame above is.
    if (mMoving != 0) return;
    tWindow::Paint();
}

tSharedRef<tWindow> MakeOverlayDataPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tOverlayDataPage>::New(args));
}
