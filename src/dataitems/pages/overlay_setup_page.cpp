/*
 * Shows one data item and lets its caption and, when opened from the overlay page, its overlay box
 * be edited. Fill lays out the controls for either case. OnControlChanged updates the working copy
 * in mCallbacks.box and sends it to the opener through the replace entry, while captions go to the
 * value store instead. The gauge setup page reports back through ChangeEntry, which keeps the
 * working copy in step with the opener's box.
 */
#include "dataitems/pages/overlay_setup_page.h"

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "dataitems/data_item_text.h"
#include "dataitems/overlay_draw.h"
#include "dataitems/pages/gauge_setup_page.h"
#include "foundation/group_manager_requests.h"
#include "kernel/sync.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageSize kPageSize{397, 393};
constexpr int32_t kDataWindowPage = 2000;
constexpr int32_t kMaxCaptionLength = 20;

constexpr tLanguageText kTitleText = {{"Data Information"}};
constexpr tLanguageText kGaugeSetupText = {{"Gauge Setup"}};
constexpr tLanguageText kStyleText = {{"Overlay Style"}};
constexpr tLanguageText kSizeText = {{"Overlay Size"}};
constexpr tLanguageText kMoveText = {{"Move"}};
constexpr tLanguageText kRemoveText = {{"Remove"}};
constexpr tLanguageText kSetupText = {{"Overlay Setup"}};
constexpr tLanguageText kCaptionText = {{"Caption"}};
constexpr tLanguageText kLabelText = {{"Label"}};
constexpr tLanguageText kShowCaptionText = {{"Show Caption"}};
constexpr tLanguageText kDescriptionText = {{"Data Description: "}};
constexpr tLanguageText kChangeSizeText = {{"Change Size"}};
// The row number is used directly as the box's displayKind, so the order must match those values.
constexpr tLanguageText kStyleRows[3] = {{{"Digital"}}, {{"Analog Gauge"}}, {{"Analog Slider"}}};

using P = tOverlaySetupPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlPushButton, P::kGaugeSetup, 3, 7, 4, 5, 0, 12, 0, 204, 280, 173, 33, &kGaugeSetupText, nullptr},
    {kControlListBox, P::kStyle, 3, 6, 4, 5, 0, 12, 0, 20, 260, 177, 53, &kStyleText, nullptr},
    {kControlListBox, P::kSize, 0, 3, 2, 2, 0, 12, 0, 20, 204, 177, 53, &kSizeText, nullptr},
    {kControlPushButton, P::kMove, 1, 2, 0, 1, 0, 12, 0, 204, 168, 173, 33, &kMoveText, nullptr},
    {kControlPushButton, P::kRemove, 0, 2, 0, 1, 0, 12, 0, 20, 168, 177, 33, &kRemoveText, nullptr},
    {kControlGroupFrame, P::kSetupFrame, -1, -1, -1, -1, 0, 12, 0, 8, 140, 377, 185, &kSetupText, nullptr},
    {kControlNameField, P::kCaption, 4, 6, 6, 7, 0, 12, 0, 12, 328, 181, 53, &kCaptionText, nullptr},
    {kControlStaticText, P::kLabel, -1, -1, -1, -1, 0, 11, 0, 16, 56, 361, 69, &kLabelText, nullptr},
    {kControlCheckBox, P::kShowCaption, 5, 7, 6, 7, 0, 12, 0, 204, 360, 189, 21, &kShowCaptionText, nullptr},
    {kControlGroupFrame, P::kDescriptionFrame, -1, -1, -1, -1, 0, 12, 0, 8, 32, 377, 105, &kDescriptionText, nullptr},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 12, 0, 0, 0, 0, 0, &kTitleText, nullptr},
    {kControlPushButton, P::kChangeSize, 2, 4, 3, 3, 0, 12, 0, 20, 220, 177, 37, &kChangeSizeText, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

// Both helpers accept null, so a control that is not there is skipped.
void SetShown(tControl* c, bool shown)
{
    if (c != nullptr) c->visible = shown ? 1 : 0;
}

void SetEnabled(tControl* c, bool on)
{
    if (c != nullptr) c->enabled = on ? 1 : 0;
}

}  // namespace

tOverlaySetupPage::tOverlaySetupPage(const tSharedRef<tWindow>& openerPage, const tOverlayEditCallbacks& callbacks)
    : tWindow(openerPage, kOverlaySetupPageId, tScreenPoint{0, 0}, kPageSize, 1),
      mOpenerPage(openerPage ? openerPage->pageId.number : 0), mRef(callbacks.box.ref), mCallbacks(callbacks)
{
    // Copying the bundle alone could leave its layout sharing a buffer with the caller's; this
    // gives the page a buffer of its own.
    mCallbacks.layout = CopyOverlayLayout(callbacks.layout);
}

// Opens the page for a data item without a box. The callbacks stay at their defaults, so there is
// no entry to call.
tOverlaySetupPage::tOverlaySetupPage(const tSharedRef<tWindow>& openerPage, const tDataItemRef& ref)
    : tWindow(openerPage, kOverlaySetupPageId, tScreenPoint{0, 0}, kPageSize, 1), mRef(ref)
{
}

tOverlaySetupPage::~tOverlaySetupPage() = default;

void tOverlaySetupPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

void tOverlaySetupPage::Fill()
{
    int32_t layoutNumber = 0;
    if (FromOverlayPage()) {
        // The layout number is worked out for kDataWindowPage, not for the page number stored with
        // the window's item. It is needed below to decide whether Move is enabled.
        layoutNumber = ReadOverlayWindowPlace(kDataWindowPage).layoutNumber;
    } else {
        // Without an overlay box the page shrinks to the description, the caption and its check
        // box. The overlay controls are hidden, not removed, so their bounds can still be read.
        for (int16_t i : {kSetupFrame, kRemove, kMove, kSize, kStyle, kGaugeSetup}) SetShown(ControlAt(i), false);
        tControl* frame = ControlAt(kSetupFrame);
        tControl* caption = ControlAt(kCaption);
        tControl* show = ControlAt(kShowCaption);
        if (frame != nullptr && caption != nullptr) {
            const int16_t h = caption->height;
            // The caption takes the place of the hidden frame. It moves first because the check
            // box and the window's end are both measured from its new bottom: frame top 140 and
            // height 53 put that at 192, and a check box 21 high then starts at 172.
            caption->SetBounds(tScreenPoint{caption->left, frame->top},
                               tScreenPoint{caption->right, static_cast<int16_t>(frame->top + h - 1)});
            if (show != nullptr) {
                const int16_t sh = show->height;
                show->SetBounds(tScreenPoint{show->left, static_cast<int16_t>(caption->bottom - sh + 1)},
                                tScreenPoint{show->right, caption->bottom});
            }
            // The window ends below "Caption" at its left margin.
            const int16_t margin = static_cast<int16_t>(caption->left - x);
            // With the caption's left margin of 12 and its bottom at 192, the window ends at 204
            // below y, which makes it 205 high.
            bottom = static_cast<int16_t>(caption->bottom + margin);
            height = static_cast<int16_t>(bottom - y + 1);
            // The focus has to move here because the overlay buttons and lists are hidden.
            focusIndex = kCaption;
            if (caption->IsSelectable()) caption->AsSelectable()->focused = 1;
        }
    }
    SetShown(ControlAt(kChangeSize), false);

    mCategory = DataItemCategory(mRef);
    mValue = DataItemGetValue(mRef);
    // The name goes into the caption field as well as the title, so it is taken without the
    // frequency suffix.
    const tString name = OverlayValueName(mValue, mRef, language, false);
    title = LanguageText(&kTitleText, language);
    title.Append(tString(": "));
    title.Append(name);

    if (tControl* label = ControlAt(kLabel)) {
        mDescription = DataItemDescriptionText(mRef.dataId, language);
        // Insets the text within the label's original area, with more room at the top. A label
        // from 16,56 to 376,124 becomes 26,76 to 366,114.
        mInner[0] = static_cast<int16_t>(label->left + 10);
        mInner[1] = static_cast<int16_t>(label->top + 20);
        mInner[2] = static_cast<int16_t>(label->right - 10);
        mInner[3] = static_cast<int16_t>(label->bottom - 10);
        label->SetBounds(tScreenPoint{mInner[0], mInner[1]}, tScreenPoint{mInner[2], mInner[3]});
        label->SetFont(12);
        label->SetLabel(mDescription);
    }

    if (auto* caption = ControlAs<tNameField>(ControlAt(kCaption), kControlNameField)) {
        caption->SetLength(1, kMaxCaptionLength);
        caption->SetText(name);
        // A caption is stored under the ref's source, so it cannot be edited when the ref carries
        // the default source.
        const bool anySource = mRef.source == tDataSourceId{};
        if (anySource) caption->enabled = 0;
    }
    if (auto* show = ControlAs<tCheckBox>(ControlAt(kShowCaption), kControlCheckBox)) {
        show->checked = mCallbacks.box.showLabel;
        const uint32_t unit = DataItemUnitKind(mRef.dataId);
        if (unit == kUnitVoltage || unit == kUnitDate || unit == kUnitSpecial) show->visible = 0;
    }

    // The rest fills controls that exist only for an overlay box; for a plain data item they are
    // already hidden.
    if (!FromOverlayPage()) return;
    const tOverlayItem& box = mCallbacks.box;
    if (auto* size = ControlAs<tListBox>(ControlAt(kSize), kControlListBox)) {
        size->enabled = 1;
        size->Clear();
        for (int32_t i = 0; i < kOverlaySizeCount; ++i) size->AddItem(OverlaySizeName(i, language));
        size->SetSelection(box.size);
    }
    if (auto* style = ControlAs<tListBox>(ControlAt(kStyle), kControlListBox)) {
        // Trim tabs keep the style list visible but locked, whereas an item with no dial template
        // loses the list altogether below.
        style->enabled = mRef.dataId != kItemTrimTabs ? 1 : 0;
        style->Clear();
        for (const tLanguageText& row : kStyleRows) style->AddItem(LanguageText(&row, language));
        // A negative displayKind has no row, so it shows as the first one, "Digital".
        style->SetSelection(box.displayKind < 0 ? 0 : box.displayKind);
        if (GaugeStyleForItem(kOverlayDial, mRef.dataId) == kNoGaugeTemplate) style->visible = 0;
    }
    if (box.displayKind == kOverlayDigital) SetShown(ControlAt(kGaugeSetup), false);
    if (layoutNumber == 11) SetEnabled(ControlAt(kMove), false);
}

// Each case changes the working copy or the value store, then leaves the switch so that the code
// after it can send the box to the opener. An unknown index changes nothing in the switch.
void tOverlaySetupPage::OnControlChanged(int16_t index)
{
    tOverlayItem& box = mCallbacks.box;
    switch (index) {
    case kSize:
        if (auto* size = ControlAs<tListBox>(ControlAt(kSize), kControlListBox)) {
            const int32_t row = size->GetSelection();
            // A list with no valid selection gives size 0, which keeps box.size usable as an index
            // into OverlayFontTable. A gauge is not remade here for a new size; the opener's
            // DataChanged does that.
            box.size = row >= 0 && row < kOverlaySizeCount ? row : 0;
        }
        break;
    case kStyle:
        if (auto* style = ControlAs<tListBox>(ControlAt(kStyle), kControlListBox)) {
            const int32_t row = style->GetSelection();
            if (row > 0 && row <= kOverlayBar) {
                box.displayKind = row;
                // The template depends on both the chosen kind and the data item, so changing the
                // style replaces the earlier gauge settings. The new control then takes its
                // diameter from the current size.
                box.gaugeStyle = GaugeStyleFromTemplate(GaugeStyleForItem(row, box.ref.dataId));
                const int32_t diameter = OverlayFontTable[box.size].gaugeDiameter;
                CreateOverlayControl(view, box, 11, diameter, diameter);
                SetShown(ControlAt(kGaugeSetup), true);
            } else {
                SetShown(ControlAt(kGaugeSetup), false);
                box.displayKind = kOverlayDigital;
            }
        }
        break;
    case kCaption:
        if (auto* caption = ControlAs<tNameField>(ControlAt(kCaption), kControlNameField)) {
            mValue.text = caption->GetText();
            // The flag makes OverlayValueName use this text in place of the item's label. It
            // belongs to the value, not to the box, so it is also stored when the page was opened
            // without a box.
            mValue.flag = 1;
            mValue.dataId = mRef.dataId;
            mValue.instance = mRef.instance;
            SetDataItemValueText(mCategory, mRef.source, mValue);
        }
        break;
    case kShowCaption:
        if (auto* show = ControlAs<tCheckBox>(ControlAt(kShowCaption), kControlCheckBox)) box.showLabel = show->checked;
        break;
    default: break;
    }
    // Remove and Move have entries of their own in OnControlClicked, and without an overlay page
    // there is no box to replace.
    if (index == kRemove || index == kMove || !FromOverlayPage()) return;
    // The replace entry comes first because it updates and stores the layout but does not refresh
    // the display itself.
    mCallbacks.Call(mCallbacks.replace, box);
    tGroupManagerClient().ApplyDisplaySettings();
}

// Remove and Move close this page and hand over to the opener. RemoveItem finds the box by its
// ref, while StartMove uses the opener's selected row.
void tOverlaySetupPage::OnControlClicked(int16_t index)
{
    switch (index) {
    case kRemove:
        Close();
        mCallbacks.Call(mCallbacks.remove, mCallbacks.box);
        break;
    case kMove:
        Close();
        mCallbacks.Call(mCallbacks.startMove, mCallbacks.box);
        break;
    case kGaugeSetup: {
        const tSharedRef<tWindow> self(this);
        // The gauge page gets this page and ChangeEntry, not the opener's replace entry, so that
        // its changes pass through here.
        tSharedRef<tWindow> child(tSharedRef<tGaugeSetupPage>::New(self, mCallbacks.box, ChangeEntry));
        if (child) (void)tWindow::OpenChildWindow(child);
        break;
    }
    default: break;
    }
}

// Passes a gauge change on to the opener under this page's mutex; ReplaceEntry then locks the
// opener's mutex while this one is held.
void tOverlaySetupPage::ChangeEntry(const tSharedRef<tWindow>& page, const tOverlayItem& box)
{
    if (!page) return;
    tMutexGuard lock(*page->mutex);
    auto* setup = static_cast<tOverlaySetupPage*>(page.Get());
    setup->mCallbacks.Call(setup->mCallbacks.replace, box);
    // Without this, the next size or style change here would send the old gauge settings back and
    // undo the change.
    setup->mCallbacks.box = box;
}

// Shared by ENTER and exit, so leaving the caption by either key stores the edit. Other releases,
// and all presses, only get the default handling.
void tOverlaySetupPage::ConfirmKey(uint8_t pressed, bool enter)
{
    // This is read before the default handling, which may end the edit and change focusIndex or
    // editMode.
    const bool captionEdited = pressed == 0 && focusIndex == kCaption && editMode != 0;
    if (enter) {
        tWindow::OnEnterKey(pressed);
    } else {
        tWindow::OnExitKey(pressed);
    }
    // After the default handling, which hands the new caption to the value
    // store, so that the stored list holds it.
    if (captionEdited) SaveDeviceList(tMailboxHandle{}, kCategoryBus);
}

void tOverlaySetupPage::OnEnterKey(uint8_t pressed)
{
    ConfirmKey(pressed, true);
}

void tOverlaySetupPage::OnExitKey(uint8_t pressed)
{
    ConfirmKey(pressed, false);
}
