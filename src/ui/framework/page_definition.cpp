/*
 * Turns a page's table of control records into controls and hooks them into a window.
 * tWindow::BuildControls walks the records, has MakeRecordControl create a control by its kind,
 * stores it through AssignControl and then gives it neighbours, font, label and help text. The
 * window's controls array and controlCount must be set before the build, as tPageControls::Build
 * does, because they decide what can be stored. Its position, view and language are read during
 * the build too.
 */
#include "ui/framework/page_definition.h"

#include "ui/controls/bar_control.h"
#include "ui/controls/check_box.h"
#include "ui/controls/choice_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/level_slider.h"
#include "ui/controls/list_box.h"
#include "ui/controls/push_button.h"
#include "ui/controls/radio_button.h"
#include "ui/controls/scroll_bar.h"
#include "ui/controls/scroll_list.h"
#include "ui/controls/spin_box.h"
#include "ui/controls/table_list.h"
#include "ui/controls/text_view.h"
#include "ui/controls/tick_slider.h"
#include "ui/controls/tree_view.h"
#include "ui/framework/window.h"

namespace {

// Frame style handed to the scroll list and the tree view.
constexpr int32_t kListFrameStyle = 8;

// Serves the kinds that need nothing set after construction; the others keep their own typed
// reference until their extra field is filled in.
template <class T, class... Args>
tSharedRef<tControl> Make(Args&&... args)
{
    return tSharedRef<tControl>(tSharedRef<T>::New(args...));
}

}  // namespace

tSharedRef<tControl> MakeRecordControl(const tControlRecord& record, tPlacement rect, const tSharedRef<tView>& view)
{
    // The meaning of initialValue depends on the kind: some constructors take it as a flag, some
    // as the opposite flag, and other kinds use the number itself. A value of 3 gives a scroll bar
    // 1, a table list 0 and a radio button focus group 3.
    const uint8_t v = record.initialValue != 0 ? 1 : 0;
    const uint8_t vIsZero = record.initialValue == 0 ? 1 : 0;
    switch (record.kind) {
    case kControlGroupFrame: return Make<tGroupFrame>(rect, view);
    case kControlStaticText: {
        auto text = tSharedRef<tStaticText>::New(rect, view);
        if (text) text->alignment = record.initialValue;
        return tSharedRef<tControl>(text);
    }
    case kControlBar: return Make<tBarControl>(rect, view);
    case kControlScrollBar: return Make<tScrollBar>(rect, view, v);
    case kControlPushButton: return Make<tPushButton>(rect, view);
    case kControlCheckBox: return Make<tCheckBox>(rect, view);
    case kControlRadioButton: {
        auto radio = tSharedRef<tRadioButton>::New(rect, view);
        if (radio) radio->focusGroup = record.initialValue;
        return tSharedRef<tControl>(radio);
    }
    case kControlListBox: return Make<tListBox>(rect, view);
    case kControlScrollList: return Make<tScrollList>(rect, view, vIsZero, kListFrameStyle);
    case kControlTableList: return Make<tTableList>(rect, view, vIsZero);
    case kControlTickSlider: return Make<tTickSlider>(rect, view, uint8_t{1});
    case kControlChoiceBox: return Make<tChoiceBox>(rect, view, vIsZero);
    case kControlTextView: return Make<tTextView>(rect, view, vIsZero);
    case kControlSlider: return Make<tSlider>(rect, view);
    case kControlSpinBox: return Make<tSpinBox>(rect, view, vIsZero);
    case kControlTextField: return Make<tTextField>(rect, view, vIsZero);
    case kControlNumberField: return Make<tNumberField>(rect, view, vIsZero);
    case kControlPositionField: {
        auto field = tSharedRef<tPositionField>::New(rect, view, uint8_t{1});
        if (field) field->SetComponent(record.initialValue);
        return tSharedRef<tControl>(field);
    }
    case kControlTimeField: return Make<tTimeField>(rect, view, vIsZero);
    case kControlNameField: return Make<tNameField>(rect, view, vIsZero);
    case kControlTreeView: return Make<tTreeView>(rect, view, vIsZero, kListFrameStyle);
    // A kind without a case gives an empty reference, which BuildControls checks for before it
    // uses the control.
    default: return {};
    }
}

void tWindow::AssignControl(int16_t slot, const tSharedRef<tControl>& control)
{
    // A slot outside the window's count, or a window without an array, is ignored without any
    // report to the caller.
    if (controls == nullptr || slot < 0 || slot >= controlCount) return;
    // Take the new reference before the old one goes, so that assigning a
    // control to its own slot keeps it.
    tSharedRef<tControl> keep = control;
    controls[slot] = keep;
}

void tWindow::BuildControls(const tPageDefinition& definition)
{
    // Set even when there is nothing to build, so a page without records also counts as built.
    focusIndex = 0;
    controlsBuilt = 1;
    if (controlCount < 1 || definition.records == nullptr) return;
    // The smaller count limits the records read, and a title record uses up one of them: 6 slots
    // and 8 records mean that only the first 6 records are looked at.
    const int16_t count = controlCount < definition.count ? controlCount : definition.count;
    for (int16_t i = 0; i < count; ++i) {
        const tControlRecord& record = definition.records[i];
        if (record.kind == kControlTitleRecord) {
            title = LanguageText(record.label, language);
            verticalTitle = record.initialValue != 0 ? 1 : 0;
            continue;
        }
        if (record.kind < 0 || record.kind == kControlGauge || record.kind > kControlTreeView) continue;
        // Record positions are relative to the window: a record at x 10 in a window at x 170 is
        // placed at 180.
        const tPlacement rect{static_cast<int16_t>(record.x + x), static_cast<int16_t>(record.y + y), record.width,
                              record.height};
        tSharedRef<tControl> control = MakeRecordControl(record, rect, view);
        // The record's own index picks the slot, not its place in the table. An empty control is
        // stored as well, which clears the slot, and the rest of the record is then skipped.
        AssignControl(record.index, control);
        if (!control) continue;
        SetNeighbours(record.index, record.up, record.down, record.left, record.right);
        // Only value controls have a label width; 0 percent marks it as not set.
        if (tValueControl* value = control->AsValue()) {
            value->labelWidthPercent = record.labelWidthPercent;
            value->labelWidthSet = record.labelWidthPercent != 0 ? 1 : 0;
        }
        control->SetFont(record.font);
        control->SetLabel(LanguageText(record.label, language));
        if (record.help != nullptr) {
            if (tSelectableControl* selectable = control->AsSelectable()) {
                selectable->SetHelpText(LanguageText(record.help, language));
            }
        }
    }
}
