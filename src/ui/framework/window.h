// The window base class: every page, menu page, pop-up and dialog derives
// from tWindow. It holds what they share (page id, rectangle, controls and
// focus, title, opener) and the default behaviour of every key, window event
// and stage of a window's life; pages override what they need.
//
// A window never draws or closes itself on its own initiative: it asks the
// GroupManager through request mails (screen update, repaint, tone, close,
// pop-ups), and the GroupManager calls back into the window's dispatcher
// (HandleEvent) to open, paint and deliver keys.
//
// Life: made by the page factory (page_manager.h) or, for child windows, by
// an opener and handed to the GroupManager with OpenChildWindow -> opened by
// event 0 -> keys and redraw events -> Close posts the close request -> the
// GroupManager drops its handle; the last release of the window's counted
// handle calls Deactivate -> the last reference destroys the window.
//
// Locks. The window's mutex (the page manager's window mutex, one for all
// pages; a child shares its opener's) guards every field. The order is
// always: page manager's mutex, then window mutex, then the event
// generator's mutex (taken by AddWindow and RemoveWindow inside the window
// mutex). The event generator hands events over without its own mutex
// (BroadcastLocked), so the orders never cross.
#pragma once

#include <cstdint>

#include "faces/event_window.h"
#include "foundation/counted_handle.h"
#include "foundation/group_manager_requests.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "graphics/graphics_context.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "foundation/map_coordinates.h"
#include "ui/controls/control.h"
#include "ui/framework/page_id.h"

class tView;
class tPageManager;
struct tPageDefinition;
struct tPageArgs;

// Window events as the GroupManager hands them to HandleEvent.
enum eWindowEvent : int32_t {
    kWindowOpen = 0,
    kWindowUpPress = 1,
    kWindowUpRelease = 2,
    kWindowDownPress = 3,
    kWindowDownRelease = 4,
    kWindowLeftPress = 5,
    kWindowLeftRelease = 6,
    kWindowRightPress = 7,
    kWindowRightRelease = 8,
    kWindowEnterPress = 9,
    kWindowEnterRelease = 10,
    kWindowExitPress = 11,
    kWindowExitRelease = 12,
    kWindowWaypointPress = 13,
    kWindowWaypointRelease = 14,
    kWindowPagesPress = 15,
    kWindowPagesRelease = 16,
    kWindowMenuPress = 17,
    kWindowMenuRelease = 18,
    kWindowSecondWaypointPress = 19,
    kWindowSecondWaypointRelease = 20,
    kWindowZoomInPress = 21,
    kWindowZoomInRelease = 22,
    kWindowZoomOutPress = 23,
    kWindowZoomOutRelease = 24,
    kWindowManOverboardPress = 25,
    kWindowManOverboardRelease = 26,
    kWindowPowerPress = 27,
    kWindowPowerRelease = 28,
    kWindowRedrawFirst = 41,  // 41..48: redraw requests (paint flags below)
    kWindowRedrawLast = 48,
    kWindowHide = 49,
    kWindowEvent50 = 50,
    kWindowUpdate = 51,
};

// The GroupManager's table from a key to the window events of its press and
// release.
struct tKeyEventRow {
    int32_t key;
    int32_t pressEvent;
    int32_t releaseEvent;
};
inline constexpr int32_t kKeyEventRowCount = 13;
extern const tKeyEventRow kKeyEventTable[kKeyEventRowCount];

// Focus directions, the index into a control's neighbour row.
enum eFocusDirection : int32_t { kFocusUp = 0, kFocusDown = 1, kFocusLeft = 2, kFocusRight = 3 };
// A neighbour entry that means "no neighbour": the edge operation runs.
inline constexpr int16_t kNoNeighbour = -1;

// Window-size adjust mode: one byte for all windows, switched on by a menu
// command and off by the dispatcher (ENTER or EXIT released, PAGES, MENU).
[[nodiscard]] bool WindowAdjustMode();
void SetWindowAdjustMode(bool on);

class tWindow : public tEventWindow {
public:
    // A top window. Takes a reference to view, reads the view's size and
    // places the window (centred when asked).
    tWindow(tPageId pageId, tScreenPoint position, tPageSize size, uint8_t centred, tMailboxHandle ownerMailbox,
            tMutex* mutex, const tSharedRef<tView>& view, tPageManager* pageManager, int32_t language);
    // A top window made by the page manager: page id, owner mailbox, mutex,
    // view, page manager and language come from args; the page chooses its
    // place, size and centring.
    tWindow(const tPageArgs& args, tScreenPoint position, tPageSize size, uint8_t centred);
    // The same for a page that keeps a page id of its own, whichever id it
    // was opened under; placed where args say, not centred.
    tWindow(tPageId pageId, const tPageArgs& args, tPageSize size);
    // A child window: owner mailbox, mutex, view, page manager and language
    // are the opener's; the opener is kept. Hand the finished window to the
    // GroupManager with OpenChildWindow.
    tWindow(const tSharedRef<tWindow>& opener, tPageId pageId, tScreenPoint position, tPageSize size,
            uint8_t centred);
    // Leaves the event generator's list when still on it; releases the
    // opener, view, title and attached object.
    ~tWindow() override;
    tWindow(const tWindow&) = delete;
    tWindow& operator=(const tWindow&) = delete;

    // Registers a made child window with its page manager and, on success,
    // posts GroupManager request 4 so that the window is stacked. Returns the
    // registration status (0; 4 not registrable; 5 no handle could be bound);
    // nothing is posted unless it is 0. Done after construction, so that the
    // window is complete and held by its maker before anyone else can reach
    // it.
    static int32_t OpenChildWindow(const tSharedRef<tWindow>& window);

    // ---- dispatcher (window_dispatch.cpp) -----------------------------------
    // Handles one window event under the window's mutex; the two further
    // words are not used.
    void HandleEvent(int32_t event, int32_t word1, int32_t word2);

    // ---- virtual operations, with their defaults ------------------------------
    // Called by the last release of the window's counted handle: leaves the
    // event generator's list for good (event count 0), then OnDeactivate.
    virtual void Deactivate();
    // Posts the close request (request 5) once.
    virtual void Close();
    virtual void OnChildResult(int16_t result);
    // Arrow keys: focus move, or the focused control's edit key in edit mode.
    virtual void OnUpKey(uint8_t pressed);
    virtual void OnDownKey(uint8_t pressed);
    virtual void OnLeftKey(uint8_t pressed);
    virtual void OnRightKey(uint8_t pressed);
    // ENTER on the focused control; EXIT leaves edit mode or the window.
    virtual void OnEnterKey(uint8_t pressed);
    virtual void OnExitKey(uint8_t pressed);
    virtual void OnPagesKey(uint8_t pressed);
    virtual void OnMenuKey(uint8_t pressed);
    virtual void OnZoomInKey(uint8_t pressed);
    virtual void OnZoomOutKey(uint8_t pressed);
    virtual void OnManOverboard(uint8_t pressed);
    virtual void OnWaypointKey(uint8_t pressed);
    virtual void OnSecondWaypointEvent(uint8_t pressed);
    virtual void OnPowerKey(uint8_t pressed);
    virtual void OnEvent50();
    // Refreshes the values the page shows.
    virtual void Update();
    virtual void AfterOpen();
    virtual void OnControlChanged(int16_t index);
    virtual void OnControlClicked(int16_t index);
    virtual void OnEditChoice(int16_t index);
    // Subclasses point the window at their controls and neighbour table here.
    virtual void SetUp();
    // Subclasses load their values into the controls here.
    virtual void Fill();
    virtual void AfterFill();
    virtual void OnDeactivate();
    // Painting (window_paint.cpp).
    virtual void Paint();
    virtual void Redraw();
    virtual void SetPaintSuppressed(uint8_t on);
    // An event of the window's event list, while subscribed.
    virtual void OnBroadcast(int32_t event);
    virtual void OnLeftEdge();
    virtual void OnRightEdge();
    virtual void OnTopEdge();
    virtual void OnBottomEdge();
    virtual void OnReserved(int32_t value);

    // ---- tEventWindow / tCountedObject ------------------------------------------
    [[nodiscard]] tMailboxHandle OwnerMailbox() const override { return ownerMailbox; }
    [[nodiscard]] int16_t CountWantedEvent(int32_t event) override;
    // Under the mutex: OnBroadcast(event) while subscribed.
    void BroadcastLocked(int32_t event) override;
    void Release() override { Deactivate(); }

    // ---- operations -----------------------------------------------------------------
    void RequestScreenUpdate();  // request 11, level 2
    void RequestRepaint();       // request 23 with the registration key and 2
    void BeepInvalidKey();       // request 13
    // The refused-key tone unless it was given for the current key already;
    // returns whether it had been given.
    bool BeepInvalidKeyOnce();
    // Notes a part of the picture being painted (screen pixels, inclusive
    // bounds) that keeps moving by itself: a sonar picture scrolling with
    // every ping, a readout of the sonar's live values. The list is the
    // last paint's (each paint starts it again); the GroupManager hands the
    // parts of the windows on the screen to the idle wait of a key script,
    // whose screen compare leaves them out. A part within one noted before
    // adds nothing; beyond kMaxMovingParts a part widens the last one.
    void AddMovingPart(const tClipRect& part);
    static constexpr int16_t kMaxMovingParts = 6;
    tClipRect movingParts[kMaxMovingParts];
    int16_t movingPartCount = 0;
    // Close under the mutex (for other tasks).
    void CloseLocked();
    // Closes this window (the base Close when useBaseClose is set, else the
    // virtual one), then every opener up the chain while it is a menu page
    // (group 1), then all menus.
    void CloseChain(uint8_t useBaseClose);
    void SetTitleFont(int32_t font) { titleFont = font; }
    // Asks the menu server to open menu for this window.
    void OpenMenu(int32_t menu);
    // Writes one control's neighbours (nothing without a neighbour table or
    // for an index outside the control array).
    void SetNeighbours(int16_t index, int16_t up, int16_t down, int16_t left, int16_t right);

    // Focus and keys (window_dispatch.cpp).
    void MoveFocus(uint8_t pressed, int32_t direction);
    void LeaveWindow();

    // Painting (window_paint.cpp).
    void DrawBorder(uint8_t plain, uint8_t useSettingsValue, int16_t bottomEdge);
    void DrawControls();
    void DrawAdjustArrows(uint8_t phase);

    // Controls from a page definition (page_definition.cpp): one control per
    // record of the first controlCount records, placed relative to the
    // window, with neighbours, font, label and help text in the window's
    // language; the title record gives the title. A record whose control
    // cannot be made leaves its slot empty; the rest are still built.
    void BuildControls(const tPageDefinition& definition);
    // Stores control in a slot of the control array (slots outside
    // 0..controlCount-1 are ignored), releasing the control it replaces.
    void AssignControl(int16_t slot, const tSharedRef<tControl>& control);

    // Navigation actions (window_navigation.cpp).
    // Calls OnChildResult(result) under this window's mutex (a child window
    // delivers its result to its opener this way).
    void DeliverChildResult(int16_t result);
    // Stores the map cursor's position, or the boat's, as a new waypoint and
    // tells the user what happened in a message.
    void SaveCurrentPosition();
    // The same operation under the name the find pages use for it.
    void QuickSaveWaypoint() { SaveCurrentPosition(); }
    // Go-to requests: the item becomes the window's navigation item, then
    // GoToItem hands it to the navigation follower (the attached object when
    // there is one, else the waypoint unless its number is 0xFFFF, else the
    // position with its name).
    void GoToWaypoint(uint16_t number);
    void GoToPosition(const tMercatorPoint& position, const tString& name);
    void GoToMapObject(const tCountedHandle& object);
    void GoToItem();

    // Split-screen adjustment (window_navigation.cpp).
    bool ResizeSplit(int16_t step, int16_t minimum, uint8_t axis);
    [[nodiscard]] bool IsSplitLayoutWindow();

    // The control at index, or null (outside the array, or an empty entry).
    [[nodiscard]] tControl* ControlAt(int32_t index) const;
    [[nodiscard]] tControl* FocusedControl() const { return ControlAt(focusIndex); }

    // ---- fields -------------------------------------------------------------------------
    tPageId pageId;
    tMailboxHandle ownerMailbox;
    uint8_t controlsBuilt = 0;
    // A display page that reacts to the keys (the map, the sonar chart, the
    // steering page...): the GroupManager can give it the focus. Pages that
    // only show values clear it, so the keys go to a pane that uses them.
    uint8_t takesFocus = 0;
    uint8_t spareFlag = 0;
    uint8_t fullScreen = 0;
    uint8_t owned = 0;
    int16_t eventCount = 0;             // subscribed events (0 = none)
    const int32_t* eventList = nullptr; // owned by the subclass
    tSharedRef<tWindow> opener;
    int32_t language = 0;
    tWindowRef registrationKey;         // (-1, 0, 0) until registered
    int32_t titleFont = 10;
    uint8_t registrable = 0;
    tPageManager* pageManager = nullptr;
    tSharedRef<tView> view;
    tMutex* mutex = nullptr;
    tSharedRef<tControl>* controls = nullptr;  // owned by the subclass
    int16_t (*neighbours)[4] = nullptr;         // {up, down, left, right} per control; owned by the subclass
    int16_t focusIndex = 0;
    int16_t controlCount = 0;
    uint8_t editMode = 0;
    uint8_t fullRedraw = 0;
    uint8_t active = 0;
    uint8_t shown = 0;
    uint8_t popupHelp = 0;
    uint8_t titleHighlight = 0;
    uint8_t titleSelected = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    int16_t right = 0;
    int16_t bottom = 0;
    int16_t viewWidth = 0;
    int16_t viewHeight = 0;
    uint8_t centred = 0;
    tString title;                       // empty: no title bar
    uint8_t verticalTitle = 0;
    uint8_t refusedToneGiven = 0;
    uint8_t subscribed = 0;
    uint8_t closeRequested = 0;
    uint8_t hidden = 0;
    uint8_t paintSuppressed = 0;
    uint8_t singleControl = 0;
    uint16_t itemNumber = 0xFFFF;
    tMercatorPoint itemPosition;
    tString itemName;
    tCountedHandle attachedObject;

protected:
    // The open sequence (event 0).
    void Open();

private:
    void Reset();
    // The four arrow keys outside adjust mode: the edit key of direction.
    bool EditKey(tValueControl& control, int32_t direction, uint8_t pressed);
    void HandleAdjustModeKey(int32_t event);
};

// AddMovingPart on the window whose paint runs now in this task, for
// drawing code that does not know its window (an overlay box); nothing
// outside a paint.
void AddMovingPartToPaintingWindow(const tClipRect& part);

// Deleter of counted window references (virtual destruction).
void DeleteWindow(void* block);
