// The window dispatcher and the default key behaviour that makes a page of
// controls usable without code of its own: focus moves over the neighbour
// table, the ENTER protocol on the focused control and EXIT.
#include <atomic>

#include "ui/framework/ui_service_calls.h"
#include "ui/framework/window.h"

namespace {

std::atomic<uint8_t> gAdjustMode{0};

// Adjust mode: what an arrow press moves the divider by, and how close to
// the span's edges it may come.
constexpr int16_t kAdjustStep = 5;
constexpr int16_t kAdjustMinimum = 160;

// The paint flags of the redraw requests 41..48: active, shown, pop-up
// help, title highlight, title selected (-1 kept), full redraw.
struct tRedrawFlags {
    uint8_t active;
    uint8_t shown;
    uint8_t popupHelp;
    uint8_t titleHighlight;
    int8_t titleSelected;
    uint8_t fullRedraw;
};
constexpr tRedrawFlags kRedrawFlags[8] = {
    {0, 0, 0, 0, -1, 0},  // 41
    {1, 1, 0, 0, -1, 0},  // 42
    {1, 1, 0, 0, -1, 1},  // 43
    {0, 1, 0, 0, -1, 0},  // 44
    {1, 1, 1, 0, -1, 0},  // 45
    {1, 1, 1, 0, -1, 1},  // 46
    {1, 1, 0, 1, 1, 0},   // 47
    {1, 1, 0, 1, 0, 0},   // 48
};

// The menu-server event a split-screen window queues on event 50.
constexpr int32_t kSplitMenuEventFirst = 4;
constexpr int32_t kSplitMenuEventSecond = 12;
constexpr int16_t kSplitMenuEventValue = 210;

}  // namespace

bool WindowAdjustMode()
{
    return gAdjustMode.load(std::memory_order_relaxed) != 0;
}

void SetWindowAdjustMode(bool on)
{
    gAdjustMode.store(on ? 1 : 0, std::memory_order_relaxed);
}

// ---- dispatch ----------------------------------------------------------------------------

void tWindow::HandleAdjustModeKey(int32_t event)
{
    const bool press = (event & 1) != 0;
    if (event <= kWindowRightRelease) {
        if (!press) {
            refusedToneGiven = 0;
            return;
        }
        const bool towardsStart = event == kWindowUpPress || event == kWindowLeftPress;
        const uint8_t axis = (event == kWindowUpPress || event == kWindowDownPress) ? 0 : 1;
        if (!ResizeSplit(towardsStart ? -kAdjustStep : kAdjustStep, kAdjustMinimum, axis)) {
            (void)BeepInvalidKeyOnce();
        }
        return;
    }
    // ENTER and EXIT: the release ends adjust mode; the press does nothing.
    if (!press) SetWindowAdjustMode(false);
}

void tWindow::HandleEvent(int32_t event, int32_t /*word1*/, int32_t /*word2*/)
{
    tMutexGuard guard(*mutex);
    if (event >= kWindowUpPress && event <= kWindowExitRelease && WindowAdjustMode()) {
        HandleAdjustModeKey(event);
        return;
    }
    const uint8_t pressed = (event & 1) != 0 ? 1 : 0;
    switch (event) {
    case kWindowOpen:
        hidden = 0;
        Open();
        break;
    case kWindowUpPress:
    case kWindowUpRelease:
        OnUpKey(pressed);
        break;
    case kWindowDownPress:
    case kWindowDownRelease:
        OnDownKey(pressed);
        break;
    case kWindowLeftPress:
    case kWindowLeftRelease:
        OnLeftKey(pressed);
        break;
    case kWindowRightPress:
    case kWindowRightRelease:
        OnRightKey(pressed);
        break;
    case kWindowEnterPress:
    case kWindowEnterRelease:
        OnEnterKey(pressed);
        break;
    case kWindowExitPress:
    case kWindowExitRelease:
        OnExitKey(pressed);
        break;
    case kWindowWaypointPress:
    case kWindowWaypointRelease:
        OnWaypointKey(pressed);
        break;
    case kWindowPagesPress:
    case kWindowPagesRelease:
        SetWindowAdjustMode(false);
        OnPagesKey(pressed);
        break;
    case kWindowMenuPress:
    case kWindowMenuRelease:
        SetWindowAdjustMode(false);
        OnMenuKey(pressed);
        break;
    case kWindowSecondWaypointPress:
    case kWindowSecondWaypointRelease:
        OnSecondWaypointEvent(pressed);
        break;
    case kWindowZoomInPress:
    case kWindowZoomInRelease:
        OnZoomInKey(pressed);
        break;
    case kWindowZoomOutPress:
    case kWindowZoomOutRelease:
        OnZoomOutKey(pressed);
        break;
    case kWindowManOverboardPress:
    case kWindowManOverboardRelease:
        OnManOverboard(pressed);
        break;
    case kWindowPowerPress:
    case kWindowPowerRelease:
        OnPowerKey(pressed);
        break;
    case kWindowHide:
        hidden = 1;
        break;
    case kWindowEvent50:
        OnEvent50();
        if (IsSplitLayoutWindow()) {
            MenuServerQueueMenuEvent(ownerMailbox, kSplitMenuEventFirst, kSplitMenuEventSecond,
                                     kSplitMenuEventValue);
        }
        break;
    case kWindowUpdate:
        Update();
        break;
    default:
        if (event >= kWindowRedrawFirst && event <= kWindowRedrawLast) {
            const tRedrawFlags& f = kRedrawFlags[event - kWindowRedrawFirst];
            active = f.active;
            shown = f.shown;
            popupHelp = f.popupHelp;
            titleHighlight = f.titleHighlight;
            if (f.titleSelected >= 0) titleSelected = static_cast<uint8_t>(f.titleSelected);
            fullRedraw = f.fullRedraw;
            hidden = 0;
            Redraw();
            fullRedraw = 0;
        }
        // Any other event (29..40, above 51, negative) is ignored.
        break;
    }
}

// ---- focus -----------------------------------------------------------------------------------

bool tWindow::EditKey(tValueControl& control, int32_t direction, uint8_t pressed)
{
    switch (direction) {
    case kFocusUp:
        return control.EditKeyUp(pressed);
    case kFocusDown:
        return control.EditKeyDown(pressed);
    case kFocusLeft:
        return control.EditKeyLeft(pressed);
    default:
        return control.EditKeyRight(pressed);
    }
}

void tWindow::MoveFocus(uint8_t pressed, int32_t direction)
{
    if (editMode != 0) {
        tControl* focused = FocusedControl();
        // Edit mode on a control that has none (the page changed its
        // controls): the key is refused like an edit key that refuses.
        const bool refused = focused == nullptr || !focused->IsEditable() ||
                             EditKey(*focused->AsValue(), direction, pressed);
        if (refused) {
            (void)BeepInvalidKeyOnce();
            return;
        }
        refusedToneGiven = 0;
        if (pressed != 0) {
            OnControlChanged(focusIndex);
            RequestRepaint();
        }
        return;
    }
    if (pressed == 0) {
        refusedToneGiven = 0;
        return;
    }
    if (neighbours == nullptr || focusIndex < 0 || focusIndex >= controlCount) {
        (void)BeepInvalidKeyOnce();
        return;
    }

    // The walk passes over controls that are not visible. It is bounded by
    // the number of controls, and it refuses (focus unchanged, one tone) a
    // chain that comes back to where it started or loops among invisible
    // controls; a chain that passes invisible controls and then meets an
    // edge leaves the focus on the start control before the edge operation
    // runs, so the focus index and the focused flags always agree.
    const int16_t start = focusIndex;
    int16_t current = start;
    for (int32_t steps = 0;; ++steps) {
        int16_t n = neighbours[current][direction];
        if (n < 0 || n >= controlCount) n = kNoNeighbour;  // also an entry outside the control array
        if (n == kNoNeighbour) {
            focusIndex = start;
            switch (direction) {
            case kFocusUp:
                OnTopEdge();
                break;
            case kFocusDown:
                OnBottomEdge();
                break;
            case kFocusLeft:
                OnLeftEdge();
                break;
            default:
                OnRightEdge();
                break;
            }
            return;
        }
        if (n == current || n == start || steps >= controlCount) {
            focusIndex = start;
            (void)BeepInvalidKeyOnce();
            return;
        }
        current = n;
        refusedToneGiven = 0;
        const tControl* candidate = ControlAt(current);
        if (candidate != nullptr && candidate->visible != 0) break;
    }

    tControl* from = ControlAt(start);
    tControl* to = ControlAt(current);
    focusIndex = current;
    if (from != nullptr && from->IsSelectable()) from->AsSelectable()->focused = 0;
    if (to->IsSelectable()) to->AsSelectable()->focused = 1;
    if (from != nullptr && from->IsPushButton()) from->SetPressed(0);
    RequestRepaint();
}

// ---- ENTER and EXIT ----------------------------------------------------------------------------

void tWindow::OnEnterKey(uint8_t pressed)
{
    tControl* focused = FocusedControl();
    if (neighbours == nullptr || focused == nullptr || focused->enabled == 0) {
        if (pressed == 0) BeepInvalidKey();
        return;
    }

    if (focused->IsEditable()) {
        tValueControl& value = *focused->AsValue();
        if (pressed == 0) {
            if (editMode != 0 && value.choiceOnEnter != 0) {
                OnEditChoice(focusIndex);
            } else if (value.enterTogglesEdit != 0) {
                if (value.HandlesEnter()) {
                    // A control that takes ENTER itself (a tree view on a
                    // node with children) acts on the press: hand it the
                    // whole press and release.
                    value.SetPressed(1);
                    value.SetPressed(0);
                } else {
                    value.SetEditMode(editMode == 0 ? 1 : 0);
                    if (value.inEdit == editMode) {
                        BeepInvalidKey();
                    } else {
                        editMode = value.inEdit;
                        if (editMode == 0) {
                            OnControlChanged(focusIndex);
                            if (singleControl != 0) {
                                LeaveWindow();
                            } else {
                                RequestScreenUpdate();
                            }
                        }
                    }
                }
            } else {
                BeepInvalidKey();
            }
        }
    } else if (focused->IsSelectable() && focused->AsSelectable()->focusGroup >= 0) {
        // A focus group (radio buttons): every member is pressed and released
        // together, and each reports its change on the release.
        const int16_t group = focused->AsSelectable()->focusGroup;
        for (int32_t i = 0; i < controlCount; ++i) {
            tControl* c = ControlAt(i);
            if (c != nullptr && c->IsSelectable() && c->AsSelectable()->focusGroup == group) c->SetPressed(pressed);
        }
        if (pressed == 0) {
            for (int32_t i = 0; i < controlCount; ++i) {
                tControl* c = ControlAt(i);
                if (c != nullptr && c->IsSelectable() && c->AsSelectable()->focusGroup == group) {
                    OnControlChanged(static_cast<int16_t>(i));
                }
            }
        }
    } else if (focused->IsPushButton()) {
        if (pressed != 0 || focused->PushButtonPressed() == 0) {
            focused->SetPressed(pressed);
        } else {
            // The button shows unfocused while its click is handled.
            tSelectableControl& button = *focused->AsSelectable();
            button.SetPressed(0);
            button.focused = 0;
            OnControlClicked(focusIndex);
            button.focused = 1;
        }
    } else {
        focused->SetPressed(pressed);
        if (pressed == 0) OnControlChanged(focusIndex);
    }
    RequestRepaint();
}

void tWindow::OnExitKey(uint8_t pressed)
{
    if (pressed != 0) return;
    tControl* focused = FocusedControl();
    if (neighbours != nullptr && editMode != 0) {
        editMode = 0;
        if (focused != nullptr && focused->IsEditable()) focused->AsValue()->SetEditMode(0);
        OnControlChanged(focusIndex);
        if (singleControl != 0) {
            LeaveWindow();
        } else {
            RequestScreenUpdate();
        }
        return;
    }
    LeaveWindow();
}

void tWindow::LeaveWindow()
{
    switch (pageId.group) {
    case kPageGroupDisplay:
        BeepInvalidKey();
        break;
    case kPageGroupAlarm:
        AlarmsAcknowledgeFirstAlarm(ownerMailbox);
        break;
    default:
        Close();
        break;
    }
}
