// The window dispatcher and the default key behaviour that makes a page of
// controls usable without code of its own: focus moves over the neighbour
// table, the ENTER protocol on the focused control and EXIT.
#include <algorithm>
#include <atomic>

#include "ui/framework/ui_service_calls.h"
#include "ui/framework/window.h"
#include "userdata/data_storage_client.h"

namespace {

// Atomic because the two functions below reach it without a window mutex. Relaxed order is enough,
// as no other data is published through the flag.
std::atomic<uint8_t> gAdjustMode{0};

// The window whose paint runs in this task (AddMovingPartToPaintingWindow).
thread_local tWindow* tPaintingWindow = nullptr;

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
// The row is the event minus kWindowRedrawFirst, so the rows must stay in event order: event 47
// takes row 6, which highlights the title and sets titleSelected to 1.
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
    // A press has an odd number and its release the even number after it (up is 1 and 2), so the
    // low bit tells them apart. HandleEvent relies on the same pairing, and a new key event must
    // keep it.
    const bool press = (event & 1) != 0;
    // The caller passes events 1 to 12 only: 1 to 8 are the arrows, which leaves 9 to 12 for ENTER
    // and EXIT below. An arrow's release only allows the refusal tone again.
    if (event <= kWindowRightRelease) {
        if (!press) {
            refusedToneGiven = 0;
            return;
        }
        const bool towardsStart = event == kWindowUpPress || event == kWindowLeftPress;
        // Axis 0 is the vertical one, for a divider between stacked panes, and 1 the horizontal
        // one. Up and left move the divider towards the start of its span, hence the negative
        // step.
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
    // Held until the handler returns, so the page overrides called from here run under the mutex.
    // As a child shares its opener's mutex, the two never handle events at the same time.
    tMutexGuard guard(*mutex);
    // Tested before the switch, so that in adjust mode no page override sees the arrows, ENTER or
    // EXIT. The other keys and the window events still take their usual way.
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
        // Adjust mode ends before the page's own handler runs, so a page that overrides the key
        // cannot leave the mode switched on by accident.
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
            // Emptied before Redraw, because the drawing code notes its parts while it paints;
            // parts of the previous picture would otherwise stay in the list.
            movingPartCount = 0;
            // The previous value is kept and put back, so a paint started within another window's
            // paint in the same task hands the role back to the outer window. Outside a paint the
            // pointer is null again.
            tWindow* const outer = tPaintingWindow;
            tPaintingWindow = this;
            Redraw();
            tPaintingWindow = outer;
            // A full redraw holds for one request only. Rows 43 and 46 set it, and it must not
            // carry over into a later paint.
            fullRedraw = 0;
        }
        // Any other event (29..40, above 51, negative) is ignored.
        break;
    }
}

void tWindow::AddMovingPart(const tClipRect& part)
{
    // The bounds are inclusive, so a part with left equal to right is one pixel wide and valid;
    // only reversed bounds are dropped.
    if (part.right < part.left || part.bottom < part.top) return;
    for (int16_t i = 0; i < movingPartCount; ++i) {
        const tClipRect& m = movingParts[i];
        // Within a part noted before (a data box on a sonar pane).
        if (m.left <= part.left && m.top <= part.top && m.right >= part.right && m.bottom >= part.bottom) return;
    }
    if (movingPartCount < kMaxMovingParts) {
        movingParts[movingPartCount++] = part;
        return;
    }
    // With the list full, the last part grows to the rectangle around both: {10, 10, 50, 50} and
    // {100, 20, 120, 80}, as left, top, right and bottom, give {10, 10, 120, 80}. It may then also
    // cover still pixels between them, but no moving part is lost.
    tClipRect& last = movingParts[kMaxMovingParts - 1];
    last.left = std::min(last.left, part.left);
    last.top = std::min(last.top, part.top);
    last.right = std::max(last.right, part.right);
    last.bottom = std::max(last.bottom, part.bottom);
}

void AddMovingPartToPaintingWindow(const tClipRect& part)
{
    if (tPaintingWindow != nullptr) tPaintingWindow->AddMovingPart(part);
}

// ---- focus -----------------------------------------------------------------------------------

bool tWindow::EditKey(tValueControl& control, int32_t direction, uint8_t pressed)
{
    // True means that the control refused the key; MoveFocus answers it with the tone.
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
    // In edit mode the arrows belong to the focused control and the focus stays where it is. Press
    // and release both go to the control, but only an accepted press is reported to the page and
    // repainted.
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
    // The walk below indexes the neighbour table with focusIndex directly, so a missing table or
    // an index outside the control array has to be refused here.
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
        // The first two tests catch a control that names itself and a chain that returns to the
        // start. The step bound catches a loop that never meets the start: with three controls and
        // the chain 0, 1, 2, 1, 2 where 1 and 2 are invisible, the fourth pass has steps equal to
        // 3 and refuses.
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
    // No null test is needed for this control: the walk is left only on a candidate that exists
    // and is visible.
    if (to->IsSelectable()) to->AsSelectable()->focused = 1;
    // If the focus moves while ENTER is held, the release goes to the new control, so the button
    // left behind has to be let go here.
    if (from != nullptr && from->IsPushButton()) from->SetPressed(0);
    RequestRepaint();
}

// ---- ENTER and EXIT ----------------------------------------------------------------------------

void tWindow::OnEnterKey(uint8_t pressed)
{
    tControl* focused = FocusedControl();
    // The refusal sounds on the release only, which gives one tone for a full press and release of
    // ENTER.
    if (neighbours == nullptr || focused == nullptr || focused->enabled == 0) {
        if (pressed == 0) BeepInvalidKey();
        return;
    }

    if (focused->IsEditable()) {
        tValueControl& value = *focused->AsValue();
        if (pressed == 0) {
            // The order matters: a control already being edited that offers a choice on ENTER gets
            // OnEditChoice and stays in edit mode. The toggle comes second, and a control with
            // neither refuses the key.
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
                    // The control decides whether it changes mode. When inEdit still equals the
                    // window's editMode after the call, it has refused: with editMode 0,
                    // SetEditMode(1) that leaves inEdit at 0 ends in the tone.
                    if (value.inEdit == editMode) {
                        BeepInvalidKey();
                    } else {
                        // The window's flag follows the control's, because MoveFocus and OnExitKey
                        // go by the window's. A change back to 0 means that editing has ended, so
                        // the value is reported, and a window with a single control is left at
                        // once.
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
        // A second pass, so that all members have been released before the first OnControlChanged;
        // a page that looks at the whole group in its handler finds it settled.
        if (pressed == 0) {
            for (int32_t i = 0; i < controlCount; ++i) {
                tControl* c = ControlAt(i);
                if (c != nullptr && c->IsSelectable() && c->AsSelectable()->focusGroup == group) {
                    OnControlChanged(static_cast<int16_t>(i));
                }
            }
        }
    } else if (focused->IsPushButton()) {
        // A click needs press and release on the same button. A release on a button that is not
        // pressed, as when the focus arrived while ENTER was down, is only passed on and clicks
        // nothing.
        if (pressed != 0 || focused->PushButtonPressed() == 0) {
            focused->SetPressed(pressed);
        } else {
            // The button shows unfocused while its click is handled.
            tSelectableControl& button = *focused->AsSelectable();
            button.SetPressed(0);
            button.focused = 0;
            // The reference to the button is used again after this call, so a page's handler must
            // not release the focused control while it handles the click.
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
    // Acting on the release alone keeps one stroke of EXIT from doing two things, such as ending
    // edit mode on the press and leaving the window on the release.
    if (pressed != 0) return;
    tControl* focused = FocusedControl();
    if (neighbours != nullptr && editMode != 0) {
        // Cleared before the page is told, so its OnControlChanged sees editing as finished. The
        // report is the same as after ENTER, and nothing here brings back the value from before
        // the edit.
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
    // What EXIT means depends on the page group: a display page stays and refuses, an alarm page
    // has the first alarm acknowledged and does not close itself here, and the others post their
    // close request through the virtual Close.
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

// ---- the split-screen divider of adjust mode ----------------------------------------------

namespace {

constexpr int16_t kFullWidth = 640;
constexpr int16_t kFullHeight = 480;
constexpr int32_t kMaxSplitItems = 10;

enum ePaneClass { kPaneNone = -1, kPaneMap = 0, kPaneSonar = 1, kPaneGauges = 2 };

// Sorts a page number into a kind of pane. ResizeSplit leaves items of class kPaneNone out of the
// pane count and the edges, yet writes them back with the rest.
ePaneClass PaneClass(int32_t pageNumber)
{
    switch (pageNumber) {
    case 3002:
    case 3003:
    case 3008:
    case 3009: return kPaneMap;
    case 3005: return kPaneSonar;
    case 500: return kPaneGauges;
    default: return pageNumber >= 1000 && pageNumber <= 1006 ? kPaneSonar : kPaneNone;
    }
}

// One stored item of the layout window. In position and size, index 0 is horizontal and 1
// vertical, which lets ResizeSplit use the axis as the index; page[1] is the number that PaneClass
// sorts.
struct tSplitItem {
    int32_t page[2];
    int16_t position[2];
    int16_t size[2];
    tDataItemRef ref;
};

}  // namespace

// Reads the current layout window from the store, moves the divider in a local copy, writes the
// window anew and has it shown. Returns false when the key is to be refused; each such return
// comes before the first write, so a refusal leaves the stored layout as it was.
bool tWindow::ResizeSplit(int16_t step, int16_t minimum, uint8_t axis)
{
    int32_t layout = -1;
    int32_t window = -1;
    GroupManagerCurrentPageLayout(layout, window);
    if (layout < 0 || window < 0) return false;
    tDataStorageClient store;
    int16_t count = 0;
    if (store.GetWindowItemCount(layout, window, count) != kStoreOk) return false;
    // Keeps the loops below within the items array, and fewer than two items cannot form a split.
    if (count > kMaxSplitItems || count < 2) return false;

    // Name, order and flags are fetched now because the window is deleted and built again further
    // down, where they are put back.
    tString name;
    uint16_t order = 0;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
    (void)store.GetPageLayoutWindowName(layout, window, name, order);
    (void)store.GetWindowFlags(layout, window, flag1, flag2);
    tSplitItem items[kMaxSplitItems];
    for (int16_t k = 0; k < count; ++k) {
        tSplitItem& it = items[k];
        if (store.GetWindowItem(layout, window, k, it.page, it.position, it.size, it.ref) != kStoreOk) return false;
    }

    // The edges start at the opposite ends, so that panes replace them. The strict comparisons
    // keep the earlier pane on a tie: with 320 by 480 panes at x 0 and x 320, the top and bottom
    // are equal, and left and right alone make them first and second, in whichever order they are
    // stored.
    int32_t left = kFullWidth;
    int32_t top = kFullHeight;
    int32_t rightEdge = 0;
    int32_t bottomEdge = 0;
    int32_t first = -1;
    int32_t second = -1;
    int32_t counted = 0;
    int32_t sonarPanes = 0;
    for (int16_t k = 0; k < count; ++k) {
        const tSplitItem& it = items[k];
        const ePaneClass paneClass = PaneClass(it.page[1]);
        if (paneClass == kPaneNone) continue;
        ++counted;
        if (paneClass == kPaneSonar) ++sonarPanes;
        if (it.position[0] < left) {
            left = it.position[0];
            first = k;
        }
        if (it.position[1] < top) {
            top = it.position[1];
            first = k;
        }
        if (it.position[0] + it.size[0] - 1 > rightEdge) {
            rightEdge = it.position[0] + it.size[0] - 1;
            second = k;
        }
        if (it.position[1] + it.size[1] - 1 > bottomEdge) {
            bottomEdge = it.position[1] + it.size[1] - 1;
            second = k;
        }
    }
    // Two panes, and two different ones: a pane that holds both the first
    // and the last edges leaves no divider to move.
    if (counted != 2 || first < 0 || second < 0 || first == second) return false;
    // The edges are inclusive, hence the 1: from 0 to 639 is a width of 640. Both spans must be
    // positive, as they are divisors below.
    const int32_t spanWidth = rightEdge - left + 1;
    const int32_t spanHeight = bottomEdge - top + 1;
    if (spanWidth <= 0 || spanHeight <= 0) return false;
    tSplitItem& a = items[first];
    tSplitItem& b = items[second];

    // The panes lie side by side when the first ends before the right edge: 0 + 320 is below 639,
    // while a stacked pane of full width gives 640 and is not.
    bool sideBySide = a.position[0] + a.size[0] < rightEdge;
    if (sideBySide != (axis != 0)) {
        // A split across the keys' axis: turned when it holds no sonar pane,
        // else the keys of the other axis are refused.
        if (sonarPanes != 0) return false;
        // The first pane keeps its share of the span on the other axis. Side by side at 320 by 480
        // in a span of 640 by 480, it turns into 480 * 640 / 480 = 640 wide and 320 * 480 / 640 =
        // 240 high, and the second pane takes the 240 rows below it.
        const int32_t turnedWidth = a.size[1] * spanWidth / spanHeight;
        const int32_t turnedHeight = a.size[0] * spanHeight / spanWidth;
        a.size[0] = static_cast<int16_t>(turnedWidth);
        a.size[1] = static_cast<int16_t>(turnedHeight);
        if (axis != 0) {
            b.position[0] = static_cast<int16_t>(turnedWidth);
            b.position[1] = 0;
            b.size[0] = static_cast<int16_t>(spanWidth - turnedWidth);
            b.size[1] = static_cast<int16_t>(turnedHeight);
        } else {
            b.position[0] = 0;
            b.position[1] = static_cast<int16_t>(turnedHeight);
            b.size[0] = static_cast<int16_t>(turnedWidth);
            b.size[1] = static_cast<int16_t>(spanHeight - turnedHeight);
        }
        // Worked out again from the turned sizes, since the same key press goes on to move the
        // divider along the new axis.
        sideBySide = a.position[0] + a.size[0] < rightEdge;
    }

    int16_t page = 0;
    (void)store.GetWindowSelectedItem(layout, window, page);

    const int32_t along = sideBySide ? 0 : 1;
    const int32_t start = sideBySide ? left : top;
    const int32_t end = sideBySide ? rightEdge : bottomEdge;
    const int32_t divider = a.position[along] + a.size[along];
    // The limit is tested before the step. For a span of 0 to 639 and a minimum of 160, a divider
    // at 165 may still go to 160 and is then refused; at the other end 475 goes to 480, and 480 is
    // refused because it is not below 479.
    if (step < 0 && divider <= start + minimum) return false;
    if (step > 0 && divider >= end - minimum) return false;
    // The second pane's start, the first one's size and the second one's size change together, so
    // the panes stay adjacent and their total is unchanged: 320 and 320 become 325 and 315 for a
    // step of 5.
    b.position[along] = static_cast<int16_t>(b.position[along] + step);
    a.size[along] = static_cast<int16_t>(a.size[along] + step);
    b.size[along] = static_cast<int16_t>(b.size[along] - step);

    (void)store.DeleteLayoutWindow(layout, window);
    // The items go back in the order they were read, so the selected item's number, saved above,
    // still points to the same item.
    for (int16_t k = 0; k < count; ++k) {
        int16_t index = 0;
        (void)store.AddWindowItem(layout, window, items[k].page, items[k].position, items[k].size, items[k].ref,
                                  index);
    }
    (void)store.SetWindowSelectedItem(layout, window, page);
    (void)store.SetWindowName(layout, window, name, order);
    (void)store.SetWindowFlags(layout, window, flag1, flag2);
    (void)store.SaveWindow(layout, window);
    tGroupManagerClient().ShowPage(layout, window);
    return true;
}

bool tWindow::IsSplitLayoutWindow()
{
    // A window that covers the whole screen cannot be a pane of a split, so this answer comes
    // without asking the GroupManager or the store.
    if (width >= kFullWidth && height >= kFullHeight) return false;
    int32_t layout = -1;
    int32_t layoutWindow = -1;
    GroupManagerCurrentPageLayout(layout, layoutWindow);
    if (layout < 0 || layoutWindow < 0) return false;
    if (layout == 3 && layoutWindow == 3) return true;
    int16_t items = 0;
    // A failed read counts as not split. Apart from the pair accepted above, exactly two items are
    // required, a narrower test than that of ResizeSplit, which accepts further items as long as
    // two of them are panes.
    return tDataStorageClient().GetWindowItemCount(layout, layoutWindow, items) == kStoreOk && items == 2;
}
