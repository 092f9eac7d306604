/*
 * Gives every page its common behaviour: geometry, registration with the GroupManager, event
 * subscription, closing and default key handling. A constructor sets the members and calls Reset;
 * Open then runs the SetUp and Fill hooks, settles the focus and joins the event generator's list,
 * which Deactivate leaves again. Opening and closing pop-ups are requests sent through
 * tGroupManagerClient. The window mutex guards the entry points that other tasks use, such as
 * CountWantedEvent and BroadcastLocked.
 */
#include "ui/framework/window.h"

#include "faces/event_core.h"
#include "graphics/view.h"
#include "userdata/feature_modes.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/ui_service_calls.h"

namespace {

// Pop-ups the default key operations open.
constexpr tPopupId kPagesPopup{kPageGroupMenu, 1};
constexpr tPopupId kWaypointPopup{kPageGroupMenu, 2036};
constexpr tPopupId kSecondWaypointPopup{kPageGroupMenu, 1010};
constexpr int32_t kMainMenu = 0;

tPopupId AsPopup(tPageId id)
{
    return tPopupId{id.group, id.number};
}

}  // namespace

// The rows are not sorted by their first value (10 is followed by 8, 7 and 11, and 12 is absent),
// so that value must not be used as an index.
const tKeyEventRow kKeyEventTable[kKeyEventRowCount] = {
    {0, kWindowUpPress, kWindowUpRelease},
    {1, kWindowDownPress, kWindowDownRelease},
    {2, kWindowLeftPress, kWindowLeftRelease},
    {3, kWindowRightPress, kWindowRightRelease},
    {4, kWindowMenuPress, kWindowMenuRelease},
    {5, kWindowExitPress, kWindowExitRelease},
    {6, kWindowEnterPress, kWindowEnterRelease},
    {9, kWindowZoomOutPress, kWindowZoomOutRelease},
    {10, kWindowZoomInPress, kWindowZoomInRelease},
    {8, kWindowPagesPress, kWindowPagesRelease},
    {7, kWindowWaypointPress, kWindowWaypointRelease},
    {11, kWindowPowerPress, kWindowPowerRelease},
    {13, 29, 30},
};

// ---- construction -----------------------------------------------------------------

tWindow::tWindow(tPageId pageId, tScreenPoint position, tPageSize size, uint8_t centred,
                 tMailboxHandle ownerMailbox, tMutex* mutex, const tSharedRef<tView>& view, tPageManager* pageManager,
                 int32_t language)
    : pageId(pageId),
      ownerMailbox(ownerMailbox),
      language(language),
      pageManager(pageManager),
      view(view),
      mutex(mutex),
      x(position.x),
      y(position.y),
      width(size.width),
      height(size.height),
      centred(centred)
{
    Reset();
}

tWindow::tWindow(const tPageArgs& args, tScreenPoint position, tPageSize size, uint8_t centred)
    : tWindow(args.pageId, position, size, centred, args.owner, args.windowMutex, args.view, args.pageManager,
              args.language)
{
}

tWindow::tWindow(tPageId pageId, const tPageArgs& args, tPageSize size)
    : tWindow(pageId, args.position, size, 0, args.owner, args.windowMutex, args.view, args.pageManager, args.language)
{
}

// A child takes over the opener's owner mailbox, language, page manager, view and mutex. The
// opener must not be null, since the initialisers read through it.
tWindow::tWindow(const tSharedRef<tWindow>& opener, tPageId pageId, tScreenPoint position, tPageSize size,
                 uint8_t centred)
    : pageId(pageId),
      ownerMailbox(opener->ownerMailbox),
      opener(opener),
      language(opener->language),
      pageManager(opener->pageManager),
      view(opener->view),
      mutex(opener->mutex),
      x(position.x),
      y(position.y),
      width(size.width),
      height(size.height),
      centred(centred)
{
    Reset();
}

// Works out the geometry and clears the state. It reads the page id, view, size and centred flag,
// so the constructors call it after those are set. Without a view the view size counts as 0 by 0.
void tWindow::Reset()
{
    registrable = 1;
    tScreenPoint viewSize{0, 0};
    if (view) (void)view->GetSize(viewSize);
    viewWidth = viewSize.x;
    viewHeight = viewSize.y;
    if (centred != 0) {
        // A 360 by 160 window in a 640 by 480 view gets x 140 and y 160, and thus right 499 and
        // bottom 319.
        x = static_cast<int16_t>((viewWidth - width) >> 1);
        y = static_cast<int16_t>((viewHeight - height) >> 1);
    }
    right = static_cast<int16_t>(x + width - 1);
    bottom = static_cast<int16_t>(y + height - 1);
    // Judged by size alone; the position is not looked at.
    fullScreen = (width == viewWidth && height == viewHeight) ? 1 : 0;
    controls = nullptr;
    neighbours = nullptr;
    controlCount = 0;
    focusIndex = 0;
    eventCount = 0;
    eventList = nullptr;
    controlsBuilt = spareFlag = owned = 0;
    // Every display page except number 0 starts with takesFocus set.
    takesFocus = pageId.group == kPageGroupDisplay && pageId.number != 0 ? 1 : 0;
    editMode = fullRedraw = active = shown = popupHelp = titleHighlight = titleSelected = 0;
    verticalTitle = refusedToneGiven = subscribed = closeRequested = hidden = paintSuppressed = singleControl = 0;
    titleFont = 10;
}

tWindow::~tWindow()
{
    // A window that is still listed must not stay on the event generator's
    // list once it is gone. (A window that was never listed takes no lock
    // here, so windows that were never opened can go from any thread.)
    if (eventCount > 0 && subscribed != 0) {
        eventCount = 0;
        CoreRemoveWindow(this);
    }
}

int32_t tWindow::OpenChildWindow(const tSharedRef<tWindow>& window)
{
    if (!window) return kPageStatusUnknown;
    tPageManager* manager = window->pageManager != nullptr ? window->pageManager : &ThePageManager();
    tPageHandle handle;
    const int32_t status = manager->RegisterPage(window, handle);
    if (status != kPageStatusOk) return status;
    // Carries the same slot, generation and serial that RegisterPage stored in the window's
    // registration key, so the pop-up entry and a later Close name the same window.
    tPopupWindow popup;
    popup.window = handle.window;
    popup.slot = handle.managerMailbox.slot;
    popup.generation = handle.managerMailbox.generation;
    popup.value = static_cast<int32_t>(handle.serial);
    tGroupManagerClient().OpenPopupWindow(AsPopup(window->pageId), popup, window->fullScreen);
    return status;
}

void DeleteWindow(void* block)
{
    RefDeleteObjects<tWindow>(block);
}

// ---- requests ------------------------------------------------------------------------

void tWindow::RequestScreenUpdate()
{
    tGroupManagerClient().RequestRefresh(2);
}

void tWindow::RequestRepaint()
{
    // Names this window by its registration key, whereas RequestScreenUpdate names none.
    tGroupManagerClient().SendRequest23(registrationKey, 2);
}

void tWindow::BeepInvalidKey()
{
    tGroupManagerClient().PlayTone();
}

bool tWindow::BeepInvalidKeyOnce()
{
    // Returns whether the tone had already been given. The first call sounds it and returns false;
    // further calls are silent and return true until something clears the flag, as OnZoomInKey
    // does on release.
    const bool given = refusedToneGiven != 0;
    if (!given) BeepInvalidKey();
    refusedToneGiven = 1;
    return given;
}

void tWindow::CloseLocked()
{
    tMutexGuard guard(*mutex);
    Close();
}

void tWindow::DeliverChildResult(int16_t result)
{
    tMutexGuard guard(*mutex);
    OnChildResult(result);
}

// Closes this window, then its chain of openers up to the first one outside the menu group, then
// the open menus. For a set-up page opened from another set-up page above a display page, both
// set-up pages close and the display page stays. A non-zero useBaseClose skips the class's own
// Close for this window only; openers still run theirs.
void tWindow::CloseChain(uint8_t useBaseClose)
{
    if (useBaseClose != 0) {
        tWindow::Close();
    } else {
        Close();
    }
    for (tWindow* up = opener.Get(); up != nullptr && up->pageId.group == kPageGroupMenu; up = up->opener.Get()) {
        tMutexGuard guard(*up->mutex);
        up->Close();
    }
    MenuServerCloseAllMenus(ownerMailbox);
}

void tWindow::OpenMenu(int32_t menu)
{
    MenuServerOpenMenu(ownerMailbox, menu);
}

void tWindow::SetNeighbours(int16_t index, int16_t up, int16_t down, int16_t left, int16_t right)
{
    // Quietly ignores a window without a neighbour table or an index outside 0 to controlCount -
    // 1.
    if (neighbours == nullptr || index < 0 || index >= controlCount) return;
    neighbours[index][kFocusUp] = up;
    neighbours[index][kFocusDown] = down;
    neighbours[index][kFocusLeft] = left;
    neighbours[index][kFocusRight] = right;
}

tControl* tWindow::ControlAt(int32_t index) const
{
    // Null stands for a missing control array, an index out of range or an empty slot, so callers
    // must test the result.
    if (controls == nullptr || index < 0 || index >= controlCount) return nullptr;
    return controls[index].Get();
}

// ---- event generator -----------------------------------------------------------------

int16_t tWindow::CountWantedEvent(int32_t event)
{
    // Counts entries, not just presence: an event listed twice gives 2. A window that is not
    // subscribed wants nothing.
    tMutexGuard guard(*mutex);
    if (subscribed == 0 || eventList == nullptr) return 0;
    int16_t n = 0;
    for (int16_t i = 0; i < eventCount; ++i) {
        if (eventList[i] == event) ++n;
    }
    return n;
}

void tWindow::BroadcastLocked(int32_t event)
{
    tMutexGuard guard(*mutex);
    // Tested under the mutex that Deactivate holds while clearing the flag, so a broadcast that
    // arrives later is dropped.
    if (subscribed != 0) OnBroadcast(event);
}

// ---- life ------------------------------------------------------------------------------------

void tWindow::Open()
{
    // Both hooks must run before the focus code below, which relies on the controls and focus
    // index they leave behind.
    SetUp();
    Fill();
    tControl* focused = FocusedControl();
    if (controlCount > 0 && focusIndex >= 0 && focused != nullptr && focused->IsSelectable()) {
        focused->AsSelectable()->focused = 1;
    }
    int32_t selectableCount = 0;
    // Stops at two, because it only matters whether there is exactly one selectable control.
    for (int32_t i = 0; i < controlCount && selectableCount < 2; ++i) {
        const tControl* c = ControlAt(i);
        if (c != nullptr && c->IsSelectable()) ++selectableCount;
    }
    singleControl = selectableCount == 1 ? 1 : 0;
    // With a single selectable control there is nowhere to move the focus, so an editable one
    // starts in edit mode at once.
    if (singleControl != 0 && focusIndex >= 0 && focused != nullptr && focused->IsEditable()) {
        editMode = 1;
        focused->AsValue()->SetEditMode(1);
    }
    AfterOpen();
    if (eventCount > 0) {
        // Window mutex, then the event generator's: the order every window
        // takes them in. Subscribed first: listing asks the window which
        // events it wants.
        subscribed = 1;
        CoreAddWindow(this);
    }
    AfterFill();
}

// Takes the window off the event generator's list while it may still exist for others. Clearing
// subscribed also keeps the destructor from removing it a second time.
void tWindow::Deactivate()
{
    tMutexGuard guard(*mutex);
    if (eventCount > 0) {
        // Cleared before leaving the list, so CountWantedEvent finds no match from here on.
        eventCount = 0;
        CoreRemoveWindow(this);
    }
    subscribed = 0;
    // The hook runs with the window mutex held and the subscription already gone.
    OnDeactivate();
}

void tWindow::Close()
{
    // Makes repeated calls harmless: only the first sends a request. The object itself lives on
    // until its last reference is dropped.
    if (closeRequested != 0) return;
    // By the window's registration: a pop-up of the same id opened from this
    // one (Average Waypoint hands over to Edit Waypoint) stays.
    tGroupManagerClient().ClosePopup(AsPopup(pageId), registrationKey);
    closeRequested = 1;
}

void tWindow::AfterOpen()
{
    // A window without a neighbour table has no focus to move and keeps the options it has.
    if (neighbours == nullptr) return;
    tGroupManagerClient client;
    // Keys 0 to 3 are the up, down, left and right rows of kKeyEventTable.
    for (int32_t key = 0; key < 4; ++key) client.SetPopupOptions(AsPopup(pageId), key, 1, 200);
}

void tWindow::AfterFill()
{
    // Runs last in Open, after subscribing, so the first Update sees a window that is fully set
    // up.
    Update();
}

// ---- key defaults ------------------------------------------------------------------------------

void tWindow::OnUpKey(uint8_t pressed)
{
    MoveFocus(pressed, kFocusUp);
}

void tWindow::OnDownKey(uint8_t pressed)
{
    MoveFocus(pressed, kFocusDown);
}

void tWindow::OnLeftKey(uint8_t pressed)
{
    MoveFocus(pressed, kFocusLeft);
}

void tWindow::OnRightKey(uint8_t pressed)
{
    MoveFocus(pressed, kFocusRight);
}

void tWindow::OnPagesKey(uint8_t pressed)
{
    // Acts on release; the press passes without a tone.
    if (pressed != 0) return;
    if (pageId.group == kPageGroupDisplay) {
        tGroupManagerClient().OpenPopup(kPagesPopup);
    } else {
        BeepInvalidKey();
    }
}

void tWindow::OnMenuKey(uint8_t pressed)
{
    if (pressed != 0) return;
    // The pages pop-up is the one window outside the display group from which this key works.
    const bool pagesPopup = pageId.group == kPagesPopup.type && pageId.number == kPagesPopup.id;
    if (pageId.group != kPageGroupDisplay && !pagesPopup) {
        BeepInvalidKey();
        return;
    }
    // Closed before the menu is opened, so the main menu does not come up over it.
    if (pagesPopup) tGroupManagerClient().ClosePopup(kPagesPopup);
    OpenMenu(kMainMenu);
}

void tWindow::OnZoomInKey(uint8_t pressed)
{
    // A held key that repeats its press sounds one tone; the release arms it again.
    if (pressed != 0) {
        (void)BeepInvalidKeyOnce();
    } else {
        refusedToneGiven = 0;
    }
}

void tWindow::OnZoomOutKey(uint8_t pressed)
{
    // Shares the zoom-in handling and with it the same tone flag.
    OnZoomInKey(pressed);
}

void tWindow::OnWaypointKey(uint8_t pressed)
{
    if (pressed != 0) return;
    if (pageId.group != kPageGroupDisplay) {
        BeepInvalidKey();
        return;
    }
    tFeatureModeRecord modes;
    // Read afresh on every release, so a changed setting counts from the next key stroke.
    LoadFeatureModes(modes);
    if (modes.hideGps) {
        // Passes 0 because the handler ignores anything but a release.
        OnSecondWaypointEvent(0);
    } else {
        tGroupManagerClient().OpenPopup(kWaypointPopup);
    }
}

void tWindow::OnSecondWaypointEvent(uint8_t pressed)
{
    if (pressed != 0) return;
    if (pageId.group == kPageGroupDisplay) {
        tGroupManagerClient().OpenPopup(kSecondWaypointPopup);
    } else {
        BeepInvalidKey();
    }
}

void tWindow::OnPowerKey(uint8_t /*pressed*/) {}

// The four edge hooks and the zoom keys share one flag: after a tone at one edge, the others stay
// silent until it is cleared.
void tWindow::OnLeftEdge()
{
    (void)BeepInvalidKeyOnce();
}

void tWindow::OnRightEdge()
{
    (void)BeepInvalidKeyOnce();
}

void tWindow::OnTopEdge()
{
    (void)BeepInvalidKeyOnce();
}

void tWindow::OnBottomEdge()
{
    (void)BeepInvalidKeyOnce();
}

// ---- hooks without default behaviour ------------------------------------------------------------

void tWindow::OnChildResult(int16_t /*result*/) {}
void tWindow::OnEvent50() {}
// Open calls SetUp, Fill and Update without a test, so these empty bodies let a page override just
// what it needs.
void tWindow::Update() {}
void tWindow::OnControlChanged(int16_t /*index*/) {}
void tWindow::OnControlClicked(int16_t /*index*/) {}
void tWindow::OnEditChoice(int16_t /*index*/) {}
void tWindow::SetUp() {}
void tWindow::Fill() {}
void tWindow::OnDeactivate() {}
// Reached through BroadcastLocked with the window mutex held, but through PageHandleNotify without
// any lock, so this base body must not touch window state.
void tWindow::OnBroadcast(int32_t /*event*/) {}
void tWindow::OnReserved(int32_t /*value*/) {}

void tWindow::SetPaintSuppressed(uint8_t on)
{
    // Only stores the flag and asks for no repaint. While it is set, PageHandleBounds returns
    // false and PageHandleMovingParts returns 0.
    paintSuppressed = on;
}
