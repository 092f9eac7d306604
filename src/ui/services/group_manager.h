// The GroupManager (service 11): owns the screen.
//
// It keeps the display windows of the current page (up to 30 split-screen
// windows, made from the page layout in the user-data store) and the stack
// of pop-ups above them (up to 15, index 0 the bottom), makes their pages
// through the page factory, decides which window or pop-up receives each
// key, composes and presents the screen, plays the key click and the
// refused-key tone, runs the power-up sequence and powers the unit off.
// Pages talk to it through the request mails of
// foundation/group_manager_requests.h; the queries below are direct calls.
//
// The task (GroupManagerTask) is the only one that changes the state, except
// SetTestMode before the tasks start. Its rules live in four files:
//   group_manager.cpp  the task, its mail dispatch, the requests, refresh
//                      scheduling, redraws, window selection and power-off;
//   power_up.cpp       the power-up sequence;
//   popup_stack.cpp    pushing, closing and routing events to pop-ups;
//   key_state.cpp      key presses and releases, hold timers, auto-repeat,
//                      the zoom chord and pop-up help.
//
// Timers are one-shot timers of the event generator addressed to the
// GroupManager's mailbox; each slot holds the 16-bit id of its running
// timer (kNoTimer when idle) and an expiry whose id matches no slot is
// ignored, which is how a timer is cancelled.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/data_item_ref.h"
#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "kernel/mail.h"
#include "kernel/server_dispatch.h"
#include "kernel/sync.h"
#include "ui/framework/page_id.h"
#include "ui/framework/page_manager.h"
#include "ui/services/level_bar.h"

class tView;

// Factory test run modes (from the command line).
enum eRunMode : int32_t {
    kRunModeNormal = 0,
    kRunModeTest = 1,     // "TEST"
    kRunModeLcdTest = 2,  // "LCDTEST"
    kRunModeTuning = 3,   // "TUNINGTEST"
};

inline constexpr int16_t kMaxDisplayWindows = 30;
inline constexpr int16_t kMaxPopups = 15;
inline constexpr uint16_t kNoTimer = 0xFFFF;
// One byte of key state per row of the key table (rows 13..18 are empty).
inline constexpr int32_t kKeyStateRows = 19;
// Keys an entry can auto-repeat (one per key with a row).
inline constexpr int16_t kMaxKeyRepeats = 13;

// Times (ms).
inline constexpr int32_t kRepeatFirstMs = 500;
inline constexpr int32_t kPowerHoldMs = 1000;
inline constexpr int32_t kZoomHoldMs = 300;
inline constexpr int32_t kIdleHelpMs = 3000;
inline constexpr int32_t kRedrawDelayMs = 200;
inline constexpr int32_t kIdleRedrawMs = 2000;
inline constexpr int32_t kSelectionBlinkMs = 500;
inline constexpr int32_t kPeriodicTickMs = 1000;

// Page layouts with rules of their own.
inline constexpr int32_t kStartLayout = 3;   // a normal start without the marker file
inline constexpr int32_t kTestLayout = 6;    // the "TEST" run mode's layout

// Auto-repeat of one key for one window or pop-up.
struct tKeyRepeat {
    int32_t key = 0;
    int32_t interval = 0;
};

// One display window or pop-up.
struct tWindowEntry {
    tPageHandle page;     // the page's window, the page manager's mailbox and the page's serial (its tag)
    uint8_t hasHolder = 0;  // a page was asked of the factory for this entry
    uint8_t failed = 0;     // the factory answered a status other than 0
    tPageId key;
    int16_t width = 0;
    int16_t height = 0;
    int16_t x = 0;
    int16_t y = 0;
    tDataItemRef item;
    uint8_t focusable = 0;
    uint8_t showsData = 0;
    uint8_t opaque = 0;
    uint8_t fallback = 0;
    uint8_t active = 0;
    uint8_t needsRedraw = 0;
    uint8_t multiKey = 0;
    tKeyRepeat repeats[kMaxKeyRepeats];
    int16_t repeatCount = 0;

    [[nodiscard]] bool HasWindow() const { return page.window.Object().Get() != nullptr; }
    // The repeat registration of key, or null.
    [[nodiscard]] const tKeyRepeat* RepeatOf(int32_t key) const;
    // Releases the page and empties every field.
    void Clear();
};

// Timer slots.
enum eGroupManagerTimer : int32_t {
    kTimerSelectionBlink = 0,
    kTimerKeyRepeat,
    kTimerIdleHelp,
    kTimerPowerHold,
    kTimerZoomInHold,
    kTimerZoomOutHold,
    kTimerRedraw,
    kTimerSlotCount,
};

enum eGroupManagerTone : int32_t {
    kToneKeyClick = 0,
    kToneRefused = 1,
};

// What the GroupManager does outside its own state, replaceable by tests.
struct tGroupManagerHooks {
    // The page factory (default: the system page manager's PageFactory).
    int32_t (*makePage)(const tCountedHandle& surface, tPageId key, int16_t x, int16_t y, int16_t width,
                        int16_t height, int32_t language, tMailboxHandle owner, const tDataItemRef& item,
                        tPageHandle& out, uint8_t& focusable, uint8_t& showsData, uint8_t& opaque) = nullptr;
    // Hands a window event to a page (default: PageHandleEvent).
    void (*deliver)(const tPageHandle& page, int32_t event) = nullptr;
    // Asks for a one-shot timer (default: the event generator's client).
    void (*startTimer)(int32_t ms, uint16_t timerId, tMailboxHandle target) = nullptr;
    // Stops a one-shot timer asked for and not yet expired (default: the
    // event generator's client).
    void (*stopTimer)(uint16_t timerId, tMailboxHandle target) = nullptr;
    // Plays a tone; audible tells whether the audio settings switch it on
    // (default: the sound through the Audio client).
    void (*playTone)(int32_t tone, bool audible) = nullptr;
    // The last step of the power-off (default: TestsPowerOff).
    void (*powerOff)() = nullptr;
    // Milliseconds of a monotonic clock (default: the host's).
    int64_t (*now)() = nullptr;
    // The screen rectangle a page covers; false when it covers none
    // (default: PageHandleBounds).
    bool (*bounds)(const tPageHandle& page, tClipRect& rect) = nullptr;
    // The parts of a page that its last paint noted as moving by themselves,
    // up to max; their number (default: PageHandleMovingParts).
    int32_t (*movingParts)(const tPageHandle& page, tClipRect* parts, int32_t max) = nullptr;
};

class tGroupManager {
public:
    [[nodiscard]] static tGroupManager& The();

    tGroupManager();
    tGroupManager(const tGroupManager&) = delete;
    tGroupManager& operator=(const tGroupManager&) = delete;

    // ---- direct calls ---------------------------------------------------------
    void SetRunMode(int32_t mode) { mRunMode.store(mode); }
    [[nodiscard]] int32_t RunMode() const { return mRunMode.load(); }
    // Set by the power-up sequence; until then alarms are neither sounded
    // nor shown.
    void SetPoweredUp(bool on) { mPoweredUp.store(on); }
    [[nodiscard]] bool PoweredUp() const { return mPoweredUp.load(); }
    // For host threads (the key script's waits), without a lock: the screen
    // redraws asked for so far, whether one of the first `mark` of them is
    // not drawn yet, and the periodic refresh ticks taken so far.
    [[nodiscard]] uint64_t RedrawsAsked() const { return mRedrawsAsked.load(std::memory_order_relaxed); }
    [[nodiscard]] bool RedrawPendingUpTo(uint64_t mark) const
    {
        return mRedrawsDone.load(std::memory_order_relaxed) < mark;
    }
    [[nodiscard]] uint64_t RefreshTicks() const { return mRefreshTicks.load(std::memory_order_relaxed); }
    [[nodiscard]] int16_t CountFocusableWindows() const;
    [[nodiscard]] int16_t CountDataWindows() const;
    [[nodiscard]] int16_t GetFocusedWindow() const { return focus; }
    // The level bar over the lower right corner (any task).
    void ShowLevelBar(const tString& label, int32_t value) { levelBar.Show(view, label, value); }
    void HideLevelBar(const tString& label) { levelBar.Hide(label); }

    // The status box at the lower right of the screen: shown unless one is
    // shown; hidden when its text is the one given. Tasks only.
    void ShowStatusBox(const tString& text);
    void HideStatusBox(const tString& text);
    [[nodiscard]] bool StatusBoxShown(tString* text = nullptr);

    // ---- the task's work (GroupManager task; tests call these in a task) -----
    // Back to the state at start, with the given hooks (null members take
    // the defaults) and own mailbox. Releases every page.
    void Reset(const tGroupManagerHooks& hooks, tMailboxHandle own);
    [[nodiscard]] tMailboxHandle OwnMailbox() const { return mOwn; }
    // Handles one mail of the task's mailbox.
    void Dispatch(tSharedRef<tMail>& mail);
    // The idle step; true when the internal input queue was empty.
    bool Idle();
    // The screen view and surface (made by the power-up, or given by a test).
    void AttachScreen(const tSharedRef<tView>& view, const tCountedHandle& surface);

    // Power-up (power_up.cpp).
    void TryPowerUp();

    // Requests.
    void RequestStartup();
    void ShowPage(int32_t layout, int32_t page);
    void OpenPopup(tPageId key, const tDataItemRef& item);
    void OpenPopupWindow(tPageId key, const tPageHandle& window, uint8_t multiKey);
    void ClosePopup(tPageId key);
    // Closes the pop-up of key whose page is the one the page manager at
    // owner registered under tag; nothing when that page is not stacked.
    void ClosePopupWindow(tPageId key, tMailboxHandle owner, int32_t tag);
    void CloseAllPopups();
    void SetPopupValue(tPageId key, uint8_t on);
    void SetAllPopupsValue(uint8_t on);
    void StartWindowSelection();
    void StartDataWindowSelection(int16_t x, int16_t y);
    void RequestRefresh(int32_t level);
    void AudioSettingsChanged(const int32_t words[3]);
    void PlayRefusedTone();
    void ApplyDisplaySettings();
    void SetKeyRepeat(tPageId key, int32_t keyCode, uint8_t on, int32_t interval);
    void SetMultiKey(tPageId key, uint8_t on);
    void SetPopupHelp(uint8_t on) { popupHelpOn = on; }
    void DeliverWindowEvent(int32_t event);
    void PowerOff();
    void SetLanguage(int32_t language);
    void PlayKeyClick();
    void FocusNextWindow();
    void RepaintWindow(tMailboxHandle owner, int32_t tag, int32_t level);
    void NotifyFocusedWindow();

    // Keys and timers (key_state.cpp).
    void KeyDown(int32_t key);
    void KeyUp(int32_t key);
    void TimerExpired(uint16_t timerId);

    // Redrawing.
    void MarkDirty();
    void RedrawScreen();

    // ---- state (read by tests) -------------------------------------------------
    int32_t language = 0;
    int32_t currentPage = 0;
    int32_t currentLayout = 0;
    uint8_t normalStartDone = 0;
    tWindowEntry windows[kMaxDisplayWindows];
    int16_t windowCount = 0;
    tWindowEntry popups[kMaxPopups];
    int16_t popupCount = 0;
    tSharedRef<tView> view;
    tCountedHandle surface;
    uint8_t startupRequested = 0;
    uint8_t firstDriveEventSeen = 0;
    uint8_t storeReady = 0;
    uint8_t modeServerReady = 0;
    uint8_t menuServerReady = 0;
    uint8_t pageManagerTold = 0;
    uint8_t settingsChanged = 0;
    int16_t focus = -1;
    int16_t savedFocus = -1;
    uint8_t selectionActive = 0;
    uint8_t selectionHighlight = 0;
    uint8_t selectByData = 0;  // 0: focusable windows (finish A); 1: data windows (finish B)
    uint16_t timerCounter = 0;
    uint16_t timers[kTimerSlotCount];
    uint8_t keyState[kKeyStateRows] = {};
    int32_t heldKey = -1;
    uint8_t repeatArmed = 0;
    int32_t repeatInterval = kRepeatFirstMs;
    uint8_t zoomChord = 0;
    uint8_t popupHelpOn = 0;
    uint8_t helpShowing = 0;
    int32_t audioWords[3] = {1 | 0x100, 0, 1024};
    int32_t pendingLevel = 0;
    uint8_t redrawPending = 0;
    uint8_t redrawTimerArmed = 0;
    uint8_t screenDirty = 0;
    uint8_t opaqueSeen = 0;
    uint8_t savedPaletteMode = 1;
    uint8_t powerOffPending = 0;
    int64_t lastRedrawMs = 0;
    int32_t redrawCount = 0;  // redraws that reached the view
    tLevelBar levelBar;

    // The internal input queue: key presses, releases and timer expiries in
    // arrival order, handled one per idle step.
    enum eInputKind : uint8_t { kInputKeyDown, kInputKeyUp, kInputTimer };
    struct tInput {
        eInputKind kind;
        int32_t value;
    };
    static constexpr int32_t kInputCapacity = 512;
    [[nodiscard]] int32_t InputCount() const { return mInputCount; }
    bool QueueInput(eInputKind kind, int32_t value);

    // ---- shared by the rule files ------------------------------------------------
    // Which entry an event goes to: a pop-up (index), a display window
    // (index), or none.
    struct tTarget {
        bool popup = false;
        int32_t index = -1;
    };
    [[nodiscard]] tTarget TargetForEvent(int32_t event) const;
    [[nodiscard]] tWindowEntry* EntryOf(const tTarget& target);
    // Sends event e to display window i (a missing page is replaced by the
    // fallback page first).
    void SendToWindow(int32_t i, int32_t event);
    // Hands event to the entry's page when it has a window.
    void Deliver(tWindowEntry& entry, int32_t event);
    // Makes the page of an entry (nothing without a surface).
    void MakeEntryPage(tWindowEntry& entry, tPageId key, int16_t x, int16_t y, int16_t width, int16_t height,
                       const tDataItemRef& item);
    void ReleaseWindows();
    void RemovePopupAt(int32_t index);
    // Takes the pop-up at index off the stack and redraws.
    void ClosePopupAt(int32_t index);
    // The index of the topmost pop-up with key, or -1.
    [[nodiscard]] int32_t FindPopup(tPageId key) const;
    // Arms slot's timer with a new id; Cancel makes the slot idle. A timer
    // a slot lets go of is stopped at the event generator: its table is
    // shared by every timer of the unit, and keys a script presses faster
    // than a hand would otherwise fill it with timers nobody waits for.
    void Arm(int32_t slot, int32_t ms);
    void Cancel(int32_t slot);
    void Tone(int32_t tone, bool audible);
    void ReloadSettings();
    void MakeView();
    [[nodiscard]] int64_t Now() const { return mHooks.now(); }
    [[nodiscard]] const tGroupManagerHooks& Hooks() const { return mHooks; }

private:
    // Where a pop-up of group g goes (the alarm pop-up stays on top); the
    // index of its entry, which is empty. With palette set, an alarm pop-up
    // pushed on top in the test layout saves the palette mode and sets 1.
    int32_t PlacePopup(int32_t group, bool palette);
    void RestorePaletteFor(int32_t group);
    void OnServiceAvailable(int32_t service);
    // Draws what needs it; returns the topmost opaque pop-up, under which
    // the windows and the pop-ups beneath are hidden (-1: none).
    int32_t DrawWindowsAndPopups();
    // Hands the moving parts of what is on the screen to the idle wait.
    void PublishMovingParts(int32_t topOpaque);
    void DrawPopupsFrom(int32_t first, int32_t focusedEvent);
    void CoverPopupsBeneath(int32_t index, int32_t first);
    void BeginSelection();
    void SelectionEvent(int32_t event);
    void SelectionMove(int32_t dx, int32_t dy);
    void SelectionFinish(int32_t event);
    [[nodiscard]] bool Selectable(const tWindowEntry& entry) const;
    void StoreFocus();
    void PressKey(int32_t key);
    void RunPowerOff();
    void PowerUpRunMode();

    std::atomic<int32_t> mRunMode{kRunModeNormal};
    std::atomic<bool> mPoweredUp{false};
    std::atomic<uint64_t> mRedrawsAsked{0};
    std::atomic<uint64_t> mRedrawsDone{0};  // the asked count when the last redraw began
    std::atomic<uint64_t> mRefreshTicks{0};
    tMutex mStatusMutex;
    bool mStatusShown = false;
    tString mStatusText;
    tGroupManagerHooks mHooks;
    tMailboxHandle mOwn;
    tInput mInput[kInputCapacity];
    int32_t mInputFirst = 0;
    int32_t mInputCount = 0;

};

// The data item of a pop-up opened without one: the unit itself, nothing
// shown (source 0, address 0, data id 103, instance 0).
[[nodiscard]] tDataItemRef UnitDataItem();

// The key table row of key (the first row that holds it), or -1.
[[nodiscard]] int32_t KeyRow(int32_t key);

// Counts the redraw passes that repainted the whole screen beneath the
// pop-ups. A pop-up that repaints only what changed since its last paint
// must paint in full when this has moved on since then.
[[nodiscard]] uint32_t GroupManagerScreenPasses();

// Task entry (from the task table): registers service 11, watches the
// services it needs and serves its mailbox for ever.
void GroupManagerTask(int32_t arg);
