/*
 * Runs the screen from one task: GroupManagerTask hands each mail to Dispatch, then calls Idle
 * until no input is left. Requests act during dispatch, while keys and timer expiries are queued
 * and taken one per Idle call. A change normally only marks windows or the screen dirty and asks
 * for a redraw at level 0 (delayed), 1 (once input is drained) or 2 (next Idle), and RedrawScreen
 * serves all that was asked in one pass. The window and pop-up state takes no lock, so other tasks
 * must reach it by mail; the status box has its own mutex.
 */
#include "ui/services/group_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "faces/event_core.h"
#include "faces/event_generator_client.h"
#include "faces/event_generator_messages.h"
#include "foundation/group_manager_requests.h"
#include "graphics/display_settings.h"
#include "graphics/resource_facade.h"
#include "host/emulator_control.h"
#include "host/test_frame.h"
#include "host/unit_idle.h"
#include "graphics/view.h"
#include "kernel/debug_log.h"
#include "kernel/service_registry.h"
#include "platform/host_clock.h"
#include "position/serial/serial_run_mode.h"
#include "storage/drive_manager.h"
#include "storage/flash_client.h"
#include "faces/tests_client.h"
#include "userdata/feature_modes.h"
#include "ui/framework/language_text.h"
#include "ui/framework/window.h"
#include "ui/services/audio_client.h"
#include "ui/services/backlight.h"
#include "ui/services/battery_state.h"
#include "ui/services/debug_overlay.h"
#include "faces/key_server.h"
#include "ui/services/menu_server.h"
#include "userdata/data_storage_client.h"

namespace {

// ---- default hooks ---------------------------------------------------------------------

int32_t DefaultMakePage(const tCountedHandle& surface, tPageId key, int16_t x, int16_t y, int16_t width,
                        int16_t height, int32_t language, tMailboxHandle owner, const tDataItemRef& item,
                        tPageHandle& out, uint8_t& focusable, uint8_t& showsData, uint8_t& opaque)
{
    return ThePageManager().PageFactory(surface, key, x, y, width, height, language, &owner, &item, out, focusable,
                                        showsData, opaque);
}

void DefaultDeliver(const tPageHandle& page, int32_t event)
{
    PageHandleEvent(page, event, 0, 0);
}

void DefaultStartTimer(int32_t ms, uint16_t timerId, tMailboxHandle target)
{
    tEventGeneratorClient().EventGeneratorStartTimer(ms, static_cast<int16_t>(timerId), target);
}

void DefaultStopTimer(uint16_t timerId, tMailboxHandle target)
{
    tEventGeneratorClient().EventGeneratorStopTimer(static_cast<int16_t>(timerId), target);
}

// A silenced tone is still sent to the Audio service, as the single element (0, 1), instead of
// being dropped. The key click is two elements, (0, 10) then (2048, 50); any other tone is (384,
// 200). When no sound can be allocated nothing plays.
void DefaultPlayTone(int32_t tone, bool audible)
{
    const tSharedRef<tSound> sound = tSharedRef<tSound>::New();
    if (!sound) return;
    if (!audible) {
        (void)sound->AppendTone(0, 1);
    } else if (tone == kToneKeyClick) {
        (void)sound->AppendTone(0, 10);
        (void)sound->AppendTone(2048, 50);
    } else {
        (void)sound->AppendTone(384, 200);
    }
    tAudioClient().PlaySound(sound, kSoundInterrupt, nullptr);
}

// Loads the display settings and the screen record and saves them again,
// which applies them to the display.
void ReapplyScreenRecords()
{
    tDisplaySettings settings;
    DisplaySettingsLoad(settings);
    (void)DisplaySettingsSave(settings);
    tCustomSchemeRecord scheme;
    CustomSchemeLoad(scheme);
    (void)CustomSchemeSave(scheme);
    CustomSchemeRelease(scheme);
}

int64_t DefaultNow()
{
    return HostMonotonicMs();
}

// Fills each null hook with the real implementation, so the rest of the class calls hooks without
// testing them and a caller may replace just the ones it needs.
tGroupManagerHooks WithDefaults(const tGroupManagerHooks& given)
{
    tGroupManagerHooks h = given;
    if (h.makePage == nullptr) h.makePage = DefaultMakePage;
    if (h.deliver == nullptr) h.deliver = DefaultDeliver;
    if (h.startTimer == nullptr) h.startTimer = DefaultStartTimer;
    if (h.stopTimer == nullptr) h.stopTimer = DefaultStopTimer;
    if (h.playTone == nullptr) h.playTone = DefaultPlayTone;
    if (h.powerOff == nullptr) h.powerOff = TestsPowerOff;
    if (h.now == nullptr) h.now = DefaultNow;
    if (h.bounds == nullptr) h.bounds = PageHandleBounds;
    if (h.movingParts == nullptr) h.movingParts = PageHandleMovingParts;
    return h;
}

tPageId KeyOf(const tPopupId& popup)
{
    return tPageId{popup.type, popup.id};
}

// The four option words stand for source id, address, data id and instance, in that order.
tDataItemRef ItemOf(const tPopupOptions& options)
{
    tDataItemRef item;
    item.source.sourceId = options.first;
    item.source.address = options.second;
    item.dataId = options.third;
    item.instance = options.fourth;
    return item;
}

// The data-viewer pop-up a data-window selection ends in.
constexpr tPageId kDataViewerPopup{kPageGroupMenu, 30};
// The page-menu item added for pages that show data.
constexpr int32_t kDataMenuItemGroup = 4;
constexpr int32_t kDataMenuItemNumber = 17;
// The largest int16_t, so no other item can have a higher order value.
constexpr int16_t kDataMenuItemOrder = 32767;

// The cast is unchecked: the caller must have matched the mail's service and id to T first.
template <class T>
const T* As(const tSharedRef<tMail>& mail)
{
    return static_cast<const T*>(mail.Get());
}

// Requests of service 11, in id order.
void HandleRequest(tGroupManager& gm, const tSharedRef<tMail>& mail)
{
    // Go by the call, not the request name: kGmClearTransientPopups starts window selection,
    // kGmFocusWindow starts data-window selection, kGmSetDisplayValues carries the audio words,
    // kGmSetPopupOptions sets a key repeat and kGmSetPopupParameter the multi-key flag.
    switch (mail->id) {
    case kGmRunStartupSequence: gm.RequestStartup(); break;
    case kGmShowPage: {
        const auto* m = As<tGmShowPageMail>(mail);
        gm.ShowPage(m->first, m->second);
        break;
    }
    case kGmOpenPopup: gm.OpenPopup(KeyOf(As<tGmOpenPopupMail>(mail)->popup), UnitDataItem()); break;
    case kGmOpenPopupWithOptions: {
        const auto* m = As<tGmPopupWithOptionsMail>(mail);
        gm.OpenPopup(KeyOf(m->popup), ItemOf(m->options));
        break;
    }
    case kGmOpenPopupWindow: {
        const auto* m = As<tGmPopupWindowMail>(mail);
        // The page handle crosses the mailbox as plain numbers and is put together again here: the
        // window, its manager's mailbox (slot and generation) and the serial.
        tPageHandle page;
        page.window = m->window.window;
        page.managerMailbox = tMailboxHandle{m->window.slot, m->window.generation};
        page.serial = static_cast<uint32_t>(m->window.value);
        gm.OpenPopupWindow(KeyOf(m->popup), page, m->flag);
        break;
    }
    case kGmClosePopup: {
        const auto* m = As<tGmClosePopupMail>(mail);
        // A slot of 0 or more names one particular window, matched by mailbox and serial as well
        // as key; a negative slot closes by key alone.
        if (m->window.slot >= 0) {
            gm.ClosePopupWindow(KeyOf(m->popup), tMailboxHandle{m->window.slot, m->window.generation},
                                m->window.value);
        } else {
            gm.ClosePopup(KeyOf(m->popup));
        }
        break;
    }
    case kGmCloseAllPopups: gm.CloseAllPopups(); break;
    case kGmSetPopupValue: {
        const auto* m = As<tGmSetPopupValueMail>(mail);
        gm.SetPopupValue(KeyOf(m->popup), m->value);
        break;
    }
    case kGmSetAllPopupsValue: gm.SetAllPopupsValue(As<tGmSetAllPopupsValueMail>(mail)->value); break;
    case kGmClearTransientPopups: gm.StartWindowSelection(); break;
    case kGmFocusWindow: {
        const auto* m = As<tGmFocusWindowMail>(mail);
        gm.StartDataWindowSelection(m->first, m->second);
        break;
    }
    case kGmRequestRefresh: gm.RequestRefresh(As<tGmRequestRefreshMail>(mail)->value); break;
    case kGmSetDisplayValues: gm.AudioSettingsChanged(As<tGmDisplayValuesMail>(mail)->values); break;
    case kGmPlayTone: gm.PlayRefusedTone(); break;
    case kGmApplyDisplaySettings: gm.ApplyDisplaySettings(); break;
    case kGmSetPopupOptions: {
        const auto* m = As<tGmPopupOptionsMail>(mail);
        gm.SetKeyRepeat(KeyOf(m->popup), m->first, m->second, m->third);
        break;
    }
    case kGmSetPopupParameter: {
        const auto* m = As<tGmSetPopupParameterMail>(mail);
        gm.SetMultiKey(KeyOf(m->popup), m->value);
        break;
    }
    case kGmSetFlag: gm.SetPopupHelp(As<tGmSetFlagMail>(mail)->value); break;
    case kGmWindowKeyEvent: gm.DeliverWindowEvent(As<tGmWindowKeyEventMail>(mail)->value); break;
    case kGmShutdown: gm.PowerOff(); break;
    case kGmSetLanguage: gm.SetLanguage(As<tGmSetLanguageMail>(mail)->value); break;
    case kGmPlayKeyClick: gm.PlayKeyClick(); break;
    case kGmNextPage: gm.FocusNextWindow(); break;
    case kGmRepaint: {
        const auto* m = As<tGmRepaintMail>(mail);
        gm.RepaintWindow(tMailboxHandle{m->window.slot, m->window.generation}, m->window.value, m->value);
        break;
    }
    case kGmDrawingStep: gm.NotifyFocusedWindow(); break;
    default: break;  // ids 25 and above do nothing
    }
}

// The emulator's refresh request (inside an emulated interrupt): a full
// redraw by the GroupManager.
void OnEmulatorRefresh()
{
    const tMailboxHandle own = tGroupManager::The().OwnMailbox();
    // Until the task has called Reset with its mailbox there is nobody to redraw, so the request
    // is dropped.
    if (own.slot < 0) return;
    (void)MailboxSend(own, tSharedRef<tMail>(tSharedRef<tGmRequestRefreshMail>::New(2)), kMailCallTimeoutMs);
}

}  // namespace

tDataItemRef UnitDataItem()
{
    tDataItemRef item;
    item.source.sourceId = 0;
    item.source.address = 0;
    item.dataId = kNoDataItem;
    item.instance = 0;
    return item;
}

// ---- entries ------------------------------------------------------------------------------

const tKeyRepeat* tWindowEntry::RepeatOf(int32_t keyCode) const
{
    // Relies on the entries in use being packed at the front, which SetKeyRepeat keeps up when it
    // removes one. The pointer refers to the table itself, so a later SetKeyRepeat can change what
    // it points to.
    for (int16_t i = 0; i < repeatCount; ++i) {
        if (repeats[i].key == keyCode) return &repeats[i];
    }
    return nullptr;
}

void tWindowEntry::Clear()
{
    *this = tWindowEntry();
}

// ---- state ----------------------------------------------------------------------------------

tGroupManager& tGroupManager::The()
{
    static auto* instance = new tGroupManager;  // lives for the run, never destroyed under the tasks
    return *instance;
}

tGroupManager::tGroupManager() : mHooks(WithDefaults({}))
{
    // 0 is a valid timer id, the first one Arm gives out, so unused slots must hold kNoTimer or
    // Cancel would stop a timer that was never started.
    for (uint16_t& t : timers) t = kNoTimer;
}

void tGroupManager::Reset(const tGroupManagerHooks& hooks, tMailboxHandle own)
{
    // Pop-ups and windows go first, while the hooks they were made with are still in place; only
    // then are the hooks and the mailbox replaced.
    CloseAllPopups();
    ReleaseWindows();
    mHooks = WithDefaults(hooks);
    mOwn = own;
    language = currentPage = currentLayout = 0;
    normalStartDone = 0;
    view = tSharedRef<tView>();
    surface = tCountedHandle();
    startupRequested = firstDriveEventSeen = storeReady = modeServerReady = menuServerReady = 0;
    pageManagerTold = 0;
    settingsChanged = 0;
    focus = savedFocus = -1;
    selectionActive = selectionHighlight = selectByData = 0;
    timerCounter = 0;
    for (uint16_t& t : timers) t = kNoTimer;
    for (uint8_t& k : keyState) k = 0;
    heldKey = -1;
    repeatArmed = 0;
    repeatInterval = kRepeatFirstMs;
    zoomChord = popupHelpOn = helpShowing = 0;
    // The low byte switches the key click on and the next byte the refused tone, so 0x101 starts
    // with both audible.
    audioWords[0] = 1 | 0x100;
    audioWords[1] = 0;
    audioWords[2] = 1024;
    pendingLevel = 0;
    redrawPending = redrawTimerArmed = screenDirty = opaqueSeen = 0;
    savedPaletteMode = 1;
    powerOffPending = 0;
    lastRedrawMs = Now();
    redrawCount = 0;
    mInputFirst = mInputCount = 0;
    SetPoweredUp(false);
}

int16_t tGroupManager::CountFocusableWindows() const
{
    int16_t n = 0;
    for (int16_t i = 0; i < windowCount; ++i) n = static_cast<int16_t>(n + (windows[i].focusable != 0 ? 1 : 0));
    return n;
}

int16_t tGroupManager::CountDataWindows() const
{
    int16_t n = 0;
    for (int16_t i = 0; i < windowCount; ++i) n = static_cast<int16_t>(n + (windows[i].showsData != 0 ? 1 : 0));
    return n;
}

void tGroupManager::ShowStatusBox(const tString& text)
{
    tMutexGuard lock(mStatusMutex);
    // The first text shown wins: a second caller's text is ignored, not queued, until the first is
    // hidden.
    if (mStatusShown) return;
    mStatusShown = true;
    mStatusText = text;
}

void tGroupManager::HideStatusBox(const tString& text)
{
    tMutexGuard lock(mStatusMutex);
    // Only the text that is showing can hide the box. If A is shown and B was refused, hiding B
    // leaves A up, so callers need not know whether their own text was taken.
    if (mStatusShown && mStatusText == text) {
        mStatusShown = false;
        mStatusText = tString();
    }
}

bool tGroupManager::StatusBoxShown(tString* text)
{
    tMutexGuard lock(mStatusMutex);
    if (text != nullptr) *text = mStatusText;
    return mStatusShown;
}

void tGroupManager::AttachScreen(const tSharedRef<tView>& newView, const tCountedHandle& newSurface)
{
    // Once a view is attached this way, MakeView returns at once and creates no surface of its
    // own.
    view = newView;
    surface = newSurface;
}

bool tGroupManager::QueueInput(eInputKind kind, int32_t value)
{
    // A full queue refuses the new input and keeps the older ones, so events already waiting stay
    // in order. With first at kInputCapacity - 1 and one input waiting, the next goes into slot 0.
    if (mInputCount >= kInputCapacity) return false;
    mInput[(mInputFirst + mInputCount) % kInputCapacity] = tInput{kind, value};
    ++mInputCount;
    return true;
}

// ---- mail dispatch ----------------------------------------------------------------------------

void tGroupManager::Dispatch(tSharedRef<tMail>& mail)
{
    if (!mail) return;
    switch (mail->service) {
    case kServiceGroupManager:
        HandleRequest(*this, mail);
        break;
    case kServiceKeyServer:
        // Keys before the first page are dropped.
        if (windowCount == 0) break;
        if (mail->id == kKeyDownMailId) {
            (void)QueueInput(kInputKeyDown, As<tKeyDownMail>(mail)->key);
        } else if (mail->id == kKeyUpMailId) {
            (void)QueueInput(kInputKeyUp, As<tKeyUpMail>(mail)->key);
        }
        break;
    case kServiceEventGenerator:
        // Timer ids travel as int16_t, so those above 32767 arrive negative; the cast brings them
        // back. Id 40000 is sent as -25536 and becomes 40000 again, which is what timers[] holds.
        if (mail->id == kEgTimerExpired) {
            (void)QueueInput(kInputTimer, static_cast<uint16_t>(As<tEgTimerExpiredMail>(mail)->timerId));
        } else if (mail->id == kEgPeriodicTick && PoweredUp()) {
            // Level 0 leaves a stronger pending request as it is, so the periodic tick cannot
            // delay a redraw that is due sooner.
            RequestRefresh(0);
            mRefreshTicks.fetch_add(1, std::memory_order_relaxed);
        }
        break;
    case kServiceComponentServer:
        if (mail->id == kServiceAvailableId) {
            const auto* notice = As<tServiceNoticeMail>(mail);
            // A negative slot means the notice carries no usable mailbox, so the service is not
            // taken as available.
            if (notice->handle.slot >= 0) OnServiceAvailable(notice->number);
        }
        break;
    case kServiceFlash:
        if (mail->id == kDriveNotifyChanged) {
            // Only the first event matters for start-up, but TryPowerUp runs on each one, since
            // the other conditions may have been met in the meantime.
            firstDriveEventSeen = 1;
            TryPowerUp();
        }
        break;
    default:
        break;
    }
}

void tGroupManager::OnServiceAvailable(int32_t service)
{
    switch (service) {
    case kServiceDataStorage:
        // The settings come from the store, so they are applied as soon as it can answer.
        ApplyDisplaySettings();
        storeReady = 1;
        break;
    case kServiceModeServer: modeServerReady = 1; break;
    case kServiceFlash: tDriveManagerClient().SubscribeDriveEvents(0, mOwn); break;
    case kServiceKeyServer:
        // Unsubscribing first keeps a repeated notice from leaving two subscriptions, which would
        // deliver each key twice.
        KeyServer::Unsubscribe(0, mOwn);
        KeyServer::Subscribe(0, mOwn);
        break;
    case kServiceMenuServer: menuServerReady = 1; break;
    case kServiceEventGenerator: tEventGeneratorClient().EventGeneratorStartPeriodicTimer(kPeriodicTickMs, mOwn); break;
    default: return;
    }
    // The two services may appear in either order; whichever comes second passes this test, and
    // pageManagerTold keeps later notices from doing it again.
    if (storeReady != 0 && modeServerReady != 0 && pageManagerTold == 0) {
        // Once: the page manager builds its page lists and asks for the
        // start-up sequence.
        pageManagerTold = 1;
        for (int32_t ready : {kServiceGraphics, kServiceDataStorage, kServiceGroupManager}) {
            ThePageManager().OnServiceRegistered(ready, 0, 0);
        }
    }
    TryPowerUp();
}

// ---- idle step and redraws ----------------------------------------------------------------------

bool tGroupManager::Idle()
{
    // Level 2 is drawn before the next input is handled. Level 1 waits until the queue is empty,
    // so a burst of keys costs one redraw. Level 0 is not drawn here but when its timer expires.
    if (redrawPending != 0 && (pendingLevel == 2 || (pendingLevel == 1 && mInputCount == 0))) RedrawScreen();
    bool took = false;
    if (mInputCount > 0) {
        // The input is copied out and removed before it is handled, so its slot is already free if
        // handling queues another one.
        const tInput input = mInput[mInputFirst];
        mInputFirst = (mInputFirst + 1) % kInputCapacity;
        --mInputCount;
        took = true;
        switch (input.kind) {
        case kInputKeyDown: KeyDown(input.value); break;
        case kInputKeyUp: KeyUp(input.value); break;
        case kInputTimer: TimerExpired(static_cast<uint16_t>(input.value)); break;
        }
    }
    // Redraws the screen when nothing else has for kIdleRedrawMs. It is skipped while input was
    // taken or a level 1 or 2 redraw is pending, since that one is about to run anyway.
    if (!took && !(redrawPending != 0 && pendingLevel > 0) && Now() - lastRedrawMs >= kIdleRedrawMs) RedrawScreen();
    if (powerOffPending != 0) RunPowerOff();
    // False means an input was taken and more may wait; the task then drains its mailbox and calls
    // again, so requests are served between two inputs.
    return !took;
}

void tGroupManager::MarkDirty()
{
    // With one focused window and no pop-ups, marking just that window lets DrawWindowsAndPopups
    // send the variant for a window that changed alone. In every other case the whole screen is
    // marked.
    if (windowCount == 1 && focus == 0 && popupCount == 0) {
        windows[0].needsRedraw = 1;
    } else {
        screenDirty = 1;
    }
}

void tGroupManager::RequestRefresh(int32_t level)
{
    // RedrawScreen copies this count when it starts, so comparing the two counts tells whether a
    // request has been drawn yet.
    mRedrawsAsked.fetch_add(1, std::memory_order_relaxed);
    MarkDirty();
    // A pending request is raised but never lowered: level 0 after level 2 stays 2.
    if (level == 2 || (redrawPending != 0 && pendingLevel == 2)) {
        pendingLevel = 2;
        redrawPending = 1;
    } else if ((level == 1 && popupCount < 4) || (redrawPending != 0 && pendingLevel == 1)) {
        pendingLevel = 1;
        redrawPending = 1;
    } else {
        pendingLevel = 0;
        redrawPending = 1;
        // Later level 0 requests share the timer already running instead of restarting it, so a
        // steady stream of them cannot put the redraw off for ever.
        if (redrawTimerArmed == 0) {
            Arm(kTimerRedraw, kRedrawDelayMs);
            redrawTimerArmed = 1;
        }
    }
}

void tGroupManager::RedrawScreen()
{
    // Every redraw asked for until now is drawn by this one.
    mRedrawsDone.store(mRedrawsAsked.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // Set even when there is no view, so the idle check in Idle does not come back here on every
    // pass.
    lastRedrawMs = Now();
    if (!view) return;
    // Changed settings take effect here, not when they are reported, so several changes before one
    // redraw cost one reload. Colours and windows are updated before anything is drawn with them.
    if (settingsChanged != 0) {
        ReloadSettings();
        SetUpScreenColours(*view);
        for (int16_t i = 0; i < windowCount; ++i) SendToWindow(i, kWindowUpdate);
        for (int16_t p = 0; p < popupCount; ++p) Deliver(popups[p], kWindowUpdate);
        NotifyFocusedWindow();
        settingsChanged = 0;
    }
    // The battery text and the debug overlay follow the windows and pop-ups so that they lie on
    // top; Present comes after all drawing.
    PublishMovingParts(DrawWindowsAndPopups());
    DrawBatteryText(*view);
    DrawDebugOverlay(*view);
    // The drive activity icon may be drawn again once per overlay refresh.
    TheDriveManager().ClearActivityIndicator();
    (void)view->Present();
    ++redrawCount;
    pendingLevel = 0;
    redrawPending = 0;
    redrawTimerArmed = 0;
    // This redraw has covered the delayed one, so its timer is stopped; without that an extra
    // redraw would follow.
    Cancel(kTimerRedraw);
}

namespace {
std::atomic<uint32_t> gScreenPasses{0};
}  // namespace

uint32_t GroupManagerScreenPasses()
{
    return gScreenPasses.load(std::memory_order_relaxed);
}

int32_t tGroupManager::DrawWindowsAndPopups()
{
    // Counts only passes that draw the whole screen, not those that touch single marked windows.
    if (screenDirty != 0) gScreenPasses.fetch_add(1, std::memory_order_relaxed);
    int32_t topActive = -1;
    int32_t topOpaque = -1;
    bool otherActive = false;  // an active pop-up that is not the steering overlay
    // Walks from the top down, so the first opaque pop-up found is the highest one, and nothing
    // beneath it needs drawing.
    for (int32_t p = popupCount - 1; p >= 0; --p) {
        if (popups[p].active == 0) continue;
        if (topActive < 0) topActive = p;
        if (popups[p].opaque != 0 && topOpaque < 0) topOpaque = p;
        if (popups[p].key.group != kPageGroupSteering) otherActive = true;
    }
    // The focused window gets 44 under an active pop-up other than the steering overlay, else 47
    // or 48 by blink phase during a selection, else 43 when it alone changed, else 42. While help
    // shows, 45 and 46 take the place of 42 and 43.
    const int32_t focusedEvent = helpShowing != 0 ? 45 : 42;

    if (topOpaque < 0) {
        // This page is drawn after the focused window, which itself comes after the others. When
        // it is the focused window it is drawn as such and not held back.
        constexpr tPageId kDrawnLast{kPageGroupDisplay, 2074};
        bool drewOther = false;
        int32_t heldBack = -1;
        for (int16_t i = 0; i < windowCount; ++i) {
            if (i == focus || (windows[i].needsRedraw == 0 && screenDirty == 0)) continue;
            if (windows[i].key == kDrawnLast) {
                heldBack = i;
                continue;
            }
            windows[i].needsRedraw = 0;
            SendToWindow(i, 41);
            drewOther = true;
        }
        if (focus >= 0 && focus < windowCount && (windows[focus].needsRedraw != 0 || screenDirty != 0)) {
            int32_t event = focusedEvent;
            // Only the focused window changed: its full-redraw variant (the
            // help variant while pop-up help shows, so help still appears
            // on a page of one window).
            if (popupCount == 0 && !drewOther && screenDirty == 0 && opaqueSeen == 0) {
                event = helpShowing != 0 ? 46 : 43;
            }
            windows[focus].needsRedraw = 0;
            if (otherActive) {
                event = 44;
            } else if (selectionActive != 0) {
                event = selectionHighlight != 0 ? 47 : 48;
            }
            SendToWindow(focus, event);
        }
        if (heldBack >= 0) {
            windows[heldBack].needsRedraw = 0;
            SendToWindow(heldBack, 41);
        }
        opaqueSeen = 0;
        DrawPopupsFrom(0, focusedEvent);
    } else {
        // The windows are hidden, not drawn, and their needsRedraw marks stay set for when the
        // opaque pop-up goes. opaqueSeen then rules out the single-window variant on the first
        // redraw after it.
        for (int16_t i = 0; i < windowCount; ++i) SendToWindow(i, kWindowHide);
        opaqueSeen = 1;
        DrawPopupsFrom(topOpaque, focusedEvent);
    }
    if (view) levelBar.Draw(*view);
    // Cleared only after the pop-ups are drawn, because DrawPopupsFrom tests it too.
    screenDirty = 0;
    return topOpaque;
}

void tGroupManager::PublishMovingParts(int32_t topOpaque)
{
    tMovingPart parts[kMaxMovingParts];
    int count = 0;
    auto add = [&](const tWindowEntry& entry) {
        if (!entry.HasWindow()) return;
        tClipRect found[tWindow::kMaxMovingParts];
        const int32_t n = mHooks.movingParts(entry.page, found, tWindow::kMaxMovingParts);
        // Rectangles beyond kMaxMovingParts are dropped. Page windows are added first, so with a
        // full list it is the pop-ups' parts that are left out.
        for (int32_t i = 0; i < n && count < kMaxMovingParts; ++i)
            parts[count++] = tMovingPart{found[i].left, found[i].top, found[i].right, found[i].bottom};
    };
    if (topOpaque < 0)
        for (int16_t i = 0; i < windowCount; ++i) add(windows[i]);
    // Under an opaque pop-up only that one and those above it are on screen. Without one topOpaque
    // is -1, and the maximum makes the walk start at 0.
    for (int32_t p = std::max(topOpaque, 0); p < popupCount; ++p)
        if (popups[p].active != 0) add(popups[p]);
    EmulatorSetMovingParts(parts, count);
}

void tGroupManager::DrawPopupsFrom(int32_t first, int32_t focusedEvent)
{
    for (int32_t p = first; p < popupCount; ++p) {
        tWindowEntry& entry = popups[p];
        // Removing the entry moves the next one into this index, so p steps back to visit it
        // instead of skipping it.
        if (!entry.HasWindow()) {
            RemovePopupAt(p);
            --p;
            continue;
        }
        if (entry.active == 0 || (entry.needsRedraw == 0 && screenDirty == 0)) continue;
        entry.needsRedraw = 0;
        // The fill must come before the pop-up draws itself, or it would wipe out the pop-up's own
        // content.
        CoverPopupsBeneath(p, first);
        // Only the topmost pop-up gets the focused event; those beneath get 44, like a window with
        // a pop-up above it.
        Deliver(entry, p == popupCount - 1 ? focusedEvent : 44);
    }
}

// A pop-up's background shades what lies beneath it, which leaves the page
// faintly in view but the text of a pop-up beneath almost as strong as its
// own. Where it lies over another pop-up, that part is first filled with
// the colour the shading tends to (scheme entry 6): the pop-up beneath keeps
// only what sticks out. The steering overlay, drawn over the whole screen
// but showing only its marks, neither covers nor is covered.
void tGroupManager::CoverPopupsBeneath(int32_t index, int32_t first)
{
    if (!view || index <= first || popups[index].key.group == kPageGroupSteering) return;
    tClipRect over;
    if (!mHooks.bounds(popups[index].page, over)) return;
    bool drawing = false;
    for (int32_t p = first; p < index; ++p) {
        const tWindowEntry& beneath = popups[p];
        if (beneath.active == 0 || beneath.key.group == kPageGroupSteering || !beneath.HasWindow()) continue;
        tClipRect under;
        if (!mHooks.bounds(beneath.page, under)) continue;
        // The overlap runs from the larger left and top to the smaller right and bottom. With over
        // at 100 to 300 and under at 200 to 400, columns 200 to 300 are filled; left above right
        // means they do not meet.
        const int16_t left = std::max(over.left, under.left);
        const int16_t top = std::max(over.top, under.top);
        const int16_t right = std::min(over.right, under.right);
        const int16_t bottom = std::min(over.bottom, under.bottom);
        if (left > right || top > bottom) continue;
        // The view's state is saved only at the first overlap, so a pop-up that covers nothing
        // costs no state change, and PopState below runs only if PushState did.
        if (!drawing) {
            view->PushState();
            view->SetClipRect(tClipRect{0, 0, 640, 480});
            view->SetColorFromScheme(5, 6);
            drawing = true;
        }
        view->DrawFrame(left, top, right, bottom, 0, 0);
    }
    if (drawing) view->PopState();
}

// ---- windows ------------------------------------------------------------------------------------

void tGroupManager::MakeEntryPage(tWindowEntry& entry, tPageId key, int16_t x, int16_t y, int16_t width,
                                  int16_t height, const tDataItemRef& item)
{
    // Without a surface no page can be made and the entry is left as it was; SendToWindow tries
    // again with the fallback page on the next event.
    if (!surface.Object()) return;
    entry.x = x;
    entry.y = y;
    entry.width = width;
    entry.height = height;
    const tPageId fallbackKey{0, 0};
    // Key {0, 0} asks for the fallback page. The entry then keeps its own key and item, so
    // requests that name the wanted page still find this entry.
    if (!(key == fallbackKey)) {
        entry.key = key;
        entry.item = item;
        entry.active = 1;
    }
    entry.fallback = key == fallbackKey ? 1 : 0;
    entry.multiKey = 0;
    tPageHandle made;
    uint8_t focusable = 0;
    uint8_t showsData = 0;
    uint8_t opaque = 0;
    const int32_t status =
        mHooks.makePage(surface, key, x, y, width, height, language, mOwn, item, made, focusable, showsData, opaque);
    entry.focusable = focusable;
    entry.showsData = showsData;
    entry.opaque = opaque;
    entry.failed = status != 0 ? 1 : 0;
    entry.page = made;  // the previous page is let go
    entry.hasHolder = 1;
}

void tGroupManager::ReleaseWindows()
{
    for (int16_t i = 0; i < windowCount; ++i) windows[i].Clear();
    windowCount = 0;
}

void tGroupManager::Deliver(tWindowEntry& entry, int32_t event)
{
    if (entry.HasWindow()) mHooks.deliver(entry.page, event);
}

void tGroupManager::SendToWindow(int32_t i, int32_t event)
{
    if (i < 0 || i >= windowCount) return;
    tWindowEntry& entry = windows[i];
    // An entry whose window is missing gets the fallback page in the same place, opened first and
    // then given the event that was due.
    if (!entry.HasWindow()) {
        MakeEntryPage(entry, tPageId{0, 0}, entry.x, entry.y, entry.width, entry.height, entry.item);
        Deliver(entry, kWindowOpen);
        // A fallback page must not hold the focus, so it moves to the first focusable window with
        // a real page. If there is none, focus stays -1 and the stored selection is left alone.
        if (i == focus) {
            focus = -1;
            for (int16_t k = 0; k < windowCount; ++k) {
                if (windows[k].focusable != 0 && windows[k].fallback == 0) {
                    focus = k;
                    break;
                }
            }
            if (focus >= 0) StoreFocus();
        }
    }
    Deliver(entry, event);
}

void tGroupManager::ShowPage(int32_t layout, int32_t page)
{
    if (!view) MakeView();
    if (view) SetUpScreenColours(*view);
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetWindowItemCount(layout, page, count);
    // A layout with no windows is given one chance: the default layouts are built and the count is
    // read again. If it is still empty the page on screen stays, since nothing has been released
    // or recorded yet.
    if (count <= 0) {
        ThePageManager().BuildDefaultLayouts(false);
        (void)store.GetWindowItemCount(layout, page, count);
        if (count <= 0) return;
    }
    currentLayout = layout;
    currentPage = page;
    (void)store.SetCurrentPageLayout(layout);
    (void)store.SetLayoutActiveWindow(layout, page);

    ReleaseWindows();
    const int16_t n = count < kMaxDisplayWindows ? count : kMaxDisplayWindows;
    for (int16_t k = 0; k < n; ++k) {
        int32_t key[2] = {0, 0};
        int16_t position[2] = {0, 0};
        int16_t size[2] = {0, 0};
        tDataItemRef item;
        // A window that cannot be read is left out and takes no entry, so windowCount may end
        // below n.
        if (store.GetWindowItem(layout, page, k, key, position, size, item) != kStoreOk) continue;
        tWindowEntry& entry = windows[windowCount];
        entry.Clear();
        MakeEntryPage(entry, tPageId{key[0], key[1]}, position[0], position[1], size[0], size[1], item);
        ++windowCount;
    }

    int16_t stored = -1;
    (void)store.GetWindowSelectedItem(layout, page, stored);
    // The stored selection counts only if it still names a focusable window; otherwise the first
    // focusable one is taken and stored in its place.
    if (stored >= 0 && stored < windowCount && windows[stored].focusable != 0) {
        focus = stored;
    } else {
        focus = -1;
        for (int16_t i = 0; i < windowCount; ++i) {
            if (windows[i].focusable != 0) {
                focus = i;
                break;
            }
        }
        if (focus >= 0) StoreFocus();
    }
    // Windows are opened only once all are made and the focus is chosen, because SendToWindow may
    // move the focus and then looks through all of them.
    for (int16_t i = 0; i < windowCount; ++i) SendToWindow(i, kWindowOpen);
    NotifyFocusedWindow();
    MarkDirty();
    RequestRefresh(2);
}

void tGroupManager::StoreFocus()
{
    (void)tDataStorageClient().SetWindowSelectedItem(currentLayout, currentPage, focus);
}

void tGroupManager::NotifyFocusedWindow()
{
    TryPowerUp();
    if (windowCount == 0) return;
    // The old items are cleared before the window is told, so whatever is added from here on
    // stays, and calling this twice does not list the data item twice.
    if (menuServerReady != 0) tMenuServerClient().ClearPageMenuItems();
    // With no focus the first window gets the event instead.
    SendToWindow(focus >= 0 ? focus : 0, kWindowEvent50);
    tFeatureModeRecord modes;
    LoadFeatureModes(modes);
    if (!modes.firstModeFlag && menuServerReady != 0 && CountDataWindows() > 0) {
        tMenuServerClient().AddPageMenuItem(kDataMenuItemGroup, kDataMenuItemNumber, kDataMenuItemOrder);
    }
}

void tGroupManager::FocusNextWindow()
{
    if (windowCount == 0) return;
    int32_t next = focus;
    for (int32_t step = 1; step <= windowCount; ++step) {
        // Adding windowCount keeps the sum positive: focus 2 of 3 gives (2 + 1 + 3) % 3 = 0, and
        // focus -1 starts at window 0. The last step comes back to the focused window itself, so a
        // page with nowhere else to go ends in the refused tone.
        const int32_t i = (focus + step + windowCount) % windowCount;
        if (windows[i].focusable != 0) {
            next = i;
            break;
        }
    }
    if (next == focus) {
        PlayRefusedTone();
        return;
    }
    focus = static_cast<int16_t>(next);
    NotifyFocusedWindow();
    StoreFocus();
    // Makes the next redraw reload the settings and send kWindowUpdate to every window, not just
    // the two whose focus changed.
    settingsChanged = 1;
    MarkDirty();
    RequestRefresh(2);
}

void tGroupManager::RepaintWindow(tMailboxHandle owner, int32_t tag, int32_t level)
{
    // A weaker request, or one arriving while a stronger redraw is pending, joins the normal path;
    // drawing at once would gain nothing.
    if (level != 2 || (redrawPending != 0 && pendingLevel >= 1)) {
        RequestRefresh(level);
        return;
    }
    if (popupCount > 0) {
        tWindowEntry& top = popups[popupCount - 1];
        // Both mailbox and serial must match, so a request from a window that no longer tops the
        // stack does not draw the one that does.
        if (MailboxHandleEquals(top.page.managerMailbox, owner) && static_cast<int32_t>(top.page.serial) == tag &&
            top.HasWindow()) {
            top.needsRedraw = 1;
            // Draws right away with just this pop-up marked. The level 0 request after it marks
            // the whole screen, so a complete redraw follows once the timer runs out.
            RedrawScreen();
            RequestRefresh(0);
            return;
        }
    }
    RequestRefresh(2);
}

// ---- window selection ------------------------------------------------------------------------------

bool tGroupManager::Selectable(const tWindowEntry& entry) const
{
    return selectByData != 0 ? entry.showsData != 0 : entry.focusable != 0;
}

void tGroupManager::StartWindowSelection()
{
    selectByData = 0;
    BeginSelection();
}

void tGroupManager::StartDataWindowSelection(int16_t x, int16_t y)
{
    selectByData = 1;
    // Kept so that leaving the selection with EXIT or PAGES can return the focus to where it was.
    savedFocus = focus;
    focus = -1;
    for (int16_t i = 0; i < windowCount; ++i) {
        if (windows[i].showsData != 0 && windows[i].x == x && windows[i].y == y) {
            focus = i;
            break;
        }
    }
    BeginSelection();
}

void tGroupManager::BeginSelection()
{
    // Going from the top down keeps the indices still to be visited valid as entries are removed.
    // Steering pop-ups stay open.
    for (int32_t p = popupCount - 1; p >= 0; --p) {
        if (popups[p].key.group != kPageGroupSteering) RemovePopupAt(p);
    }
    int16_t selectable = 0;
    for (int16_t i = 0; i < windowCount; ++i) {
        if (!Selectable(windows[i])) continue;
        // Only a missing focus is filled in, with the first selectable window; a focus already set
        // is where the selection starts.
        if (focus < 0) focus = i;
        ++selectable;
    }
    if (selectable >= 2) {
        selectionActive = 1;
        selectionHighlight = 1;
        Arm(kTimerSelectionBlink, kSelectionBlinkMs);
    } else {
        // With fewer than two candidates there is nothing to choose, so it ends as if ENTER had
        // been released; in data mode that opens the viewer at once.
        SelectionFinish(kWindowEnterRelease);
    }
    MarkDirty();
    RequestRefresh(2);
}

void tGroupManager::SelectionEvent(int32_t event)
{
    switch (event) {
    case kWindowUpPress: SelectionMove(0, -1); break;
    case kWindowDownPress: SelectionMove(0, 1); break;
    case kWindowLeftPress: SelectionMove(-1, 0); break;
    case kWindowRightPress: SelectionMove(1, 0); break;
    case kWindowEnterRelease:
    case kWindowExitRelease:
    case kWindowPagesRelease: SelectionFinish(event); return;
    case kWindowWaypointPress:
    case kWindowMenuPress:
    case kWindowZoomInPress:
    case kWindowZoomOutPress:
    case 29:
    case kWindowSecondWaypointPress: PlayRefusedTone(); return;
    default: return;
    }
    // Arrow keys reach this point even when the move was refused; the selection stays active and
    // the redraw shows where it stands.
    SelectionFinish(event);
    RequestRefresh(2);
}

void tGroupManager::SelectionMove(int32_t dx, int32_t dy)
{
    if (focus < 0 || focus >= windowCount) {
        PlayRefusedTone();
        return;
    }
    const int32_t fx = windows[focus].x;
    const int32_t fy = windows[focus].y;
    // Starts at the width or height of the screen, so any window further along in the wanted
    // direction is nearer than this limit.
    int32_t best = std::abs(dx) * 640 + std::abs(dy) * 480;
    int32_t chosen = focus;
    for (int16_t i = 0; i < windowCount; ++i) {
        if (!Selectable(windows[i])) continue;
        const int32_t x = windows[i].x;
        const int32_t y = windows[i].y;
        int32_t d = 0;
        if (dx != 0) {
            d = (x - fx) * dx;
        } else {
            // On a vertical move a window in another column starts at -480, more than any distance
            // on the screen can make up, so only windows with the same x can be chosen. From y 0,
            // one at y 240 scores 240 in the same column and -240 in another.
            d = x == fx ? 0 : -480;
        }
        if (dy != 0) {
            d += (y - fy) * dy;
        } else if (y != fy) {
            // A horizontal move takes only windows whose top is at the same y.
            continue;
        }
        if (d > 0 && d < best) {
            best = d;
            chosen = i;
        }
    }
    if (chosen == focus) {
        PlayRefusedTone();
    } else {
        focus = static_cast<int16_t>(chosen);
    }
}

void tGroupManager::SelectionFinish(int32_t event)
{
    const bool arrow = event == kWindowUpPress || event == kWindowDownPress || event == kWindowLeftPress ||
                       event == kWindowRightPress;
    if (selectByData == 0) {
        // An arrow leaves the selection running and tells the newly focused window, but the focus
        // is not stored until ENTER, EXIT or PAGES ends it.
        if (arrow) {
            NotifyFocusedWindow();
        } else if (event == kWindowEnterRelease || event == kWindowExitRelease || event == kWindowPagesRelease) {
            selectionActive = 0;
            Cancel(kTimerSelectionBlink);
            StoreFocus();
        }
        return;
    }
    if (event == kWindowEnterRelease) {
        selectionActive = 0;
        Cancel(kTimerSelectionBlink);
        StoreFocus();
        tDataItemRef none = UnitDataItem();
        OpenPopup(kDataViewerPopup, none);
    } else if (event == kWindowExitRelease || event == kWindowPagesRelease) {
        // The old focus must be stored before ShowPage, which reads the stored selection back to
        // choose the focus.
        focus = savedFocus;
        selectionActive = 0;
        Cancel(kTimerSelectionBlink);
        StoreFocus();
        ShowPage(currentLayout, currentPage);
    }
}

void tGroupManager::DeliverWindowEvent(int32_t event)
{
    // While a selection is running and no pop-up is open, the event steers the selection and no
    // window sees it.
    if (selectionActive != 0 && popupCount == 0) {
        SelectionEvent(event);
        return;
    }
    const tTarget target = TargetForEvent(event);
    if (target.index < 0) return;
    if (!target.popup) {
        SendToWindow(target.index, event);
    } else {
        Deliver(popups[target.index], event);
    }
}

// ---- settings, tones, language, power-off ---------------------------------------------------------------

void tGroupManager::ReloadSettings()
{
    tAudioSettings settings;
    tAudioClient().GetAudioSettings(settings);
    AudioSettingsToWords(settings, audioWords);
    popupHelpOn = LoadGroupManagerOption() ? 1 : 0;
    const int32_t stored = LoadLanguage();
    // A stored number outside the text slots falls back to language 0, so it can be used as an
    // index.
    language = stored >= 0 && stored < kLanguageTextSlots ? stored : 0;
}

void tGroupManager::AudioSettingsChanged(const int32_t words[3])
{
    for (int32_t i = 0; i < 3; ++i) audioWords[i] = words[i];
}

void tGroupManager::Tone(int32_t tone, bool audible)
{
    mHooks.playTone(tone, audible);
}

void tGroupManager::PlayRefusedTone()
{
    Tone(kToneRefused, (audioWords[0] & 0xFF00) != 0);
}

void tGroupManager::PlayKeyClick()
{
    Tone(kToneKeyClick, (audioWords[0] & 0xFF) != 0);
}

void tGroupManager::ApplyDisplaySettings()
{
    if (view) RequestRefresh(2);
    // Setting this after the request is fine: RequestRefresh only marks, and the redraw that reads
    // the flag runs later, from Idle.
    settingsChanged = 1;
    ReapplyScreenRecords();
}

void tGroupManager::SetKeyRepeat(tPageId key, int32_t keyCode, uint8_t on, int32_t interval)
{
    tWindowEntry* entry = nullptr;
    // Windows are searched before pop-ups, so if both have the key the window's table is the one
    // changed.
    for (int16_t i = 0; i < windowCount && entry == nullptr; ++i) {
        if (windows[i].key == key) entry = &windows[i];
    }
    if (entry == nullptr) {
        const int32_t p = FindPopup(key);
        if (p >= 0) entry = &popups[p];
    }
    if (entry == nullptr) return;
    for (int16_t i = 0; i < entry->repeatCount; ++i) {
        if (entry->repeats[i].key != keyCode) continue;
        if (on != 0) {
            entry->repeats[i].interval = interval;
        } else {
            // Closes the gap so the entries in use stay at the front, as RepeatOf expects.
            for (int16_t k = i; k + 1 < entry->repeatCount; ++k) entry->repeats[k] = entry->repeats[k + 1];
            --entry->repeatCount;
        }
        return;
    }
    // Switching off a key that has no entry does nothing, and a new key is ignored when the table
    // is full.
    if (on != 0 && entry->repeatCount < kMaxKeyRepeats) {
        entry->repeats[entry->repeatCount++] = tKeyRepeat{keyCode, interval};
    }
}

void tGroupManager::SetMultiKey(tPageId key, uint8_t on)
{
    for (int16_t i = 0; i < windowCount; ++i) {
        if (windows[i].key == key) {
            windows[i].multiKey = on;
            return;
        }
    }
    const int32_t p = FindPopup(key);
    if (p >= 0) popups[p].multiKey = on;
}

void tGroupManager::SetLanguage(int32_t newLanguage)
{
    if (newLanguage == language) return;
    language = newLanguage;
    tDataStorageClient store;
    (void)store.CommitRecord(kLanguageGroup, 0);
    // Menus are closed and the default layouts rebuilt before the start-up request is posted. That
    // request goes through the mailbox, so it runs in a later dispatch and not inside this call.
    if (menuServerReady != 0) tMenuServerClient().CloseAllMenus();
    ThePageManager().BuildDefaultLayouts(false);
    (void)MailboxSend(mOwn, tSharedRef<tMail>(tSharedRef<tGmRunStartupSequenceMail>::New()), kMailCallTimeoutMs);
}

void tGroupManager::PowerOff()
{
    RunPowerOff();
}

void tGroupManager::RunPowerOff()
{
    // Cleared first, so Idle does not run the shutdown a second time.
    powerOffPending = 0;
    LogMessage("GM: shutdown");
    if (menuServerReady != 0) tMenuServerClient().CloseAllMenus();
    CloseAllPopups();
    CoreStopAll();
    (void)tDataStorageClient().CommitAll();
    mHooks.powerOff();
    // For a hook that returns: keys held before the shutdown must not count as still held, nor go
    // on repeating.
    for (uint8_t& k : keyState) k = 0;
    heldKey = -1;
    repeatArmed = 0;
    zoomChord = 0;
}

void tGroupManager::Arm(int32_t slot, int32_t ms)
{
    Cancel(slot);
    // Each arming takes a new id, so an expiry already queued for an earlier arming does not match
    // timers[slot]. The counter skips kNoTimer, which marks a free slot.
    const uint16_t id = timerCounter;
    timerCounter = static_cast<uint16_t>(timerCounter + 1);
    if (timerCounter == kNoTimer) timerCounter = 0;
    timers[slot] = id;
    mHooks.startTimer(ms, id, mOwn);
}

void tGroupManager::Cancel(int32_t slot)
{
    if (timers[slot] == kNoTimer) return;
    mHooks.stopTimer(timers[slot], mOwn);
    // Forgetting the id makes a second Cancel harmless and leaves an expiry that is already on its
    // way without a slot to match.
    timers[slot] = kNoTimer;
}

void tGroupManager::MakeView()
{
    if (view) return;
    tSharedRef<tView> made = tSharedRef<tView>::New();
    if (!made) return;
    ReapplyScreenRecords();
    SetPaletteMode(1);
    tCountedHandle madeSurface;
    // A surface that is already attached is kept. If creating one fails, view stays null, so
    // redraws do nothing and the next ShowPage tries again.
    if (!surface.Object()) {
        if (CreateSurface(PackSize(640, 480), false, kSurfaceOwn, madeSurface) != 0) {
            LogMessage("GM: no display surface");
            return;
        }
        surface = madeSurface;
    }
    made->SetSurface(surface);
    // Set only once the surface is in place, because the rest of the class takes a non-null view
    // to mean it can draw.
    view = made;
    // From now on the firmware draws the screen.
    TestFrameStop();
    EmulatorSetRefreshHandler(OnEmulatorRefresh);
}

// ---- the task ---------------------------------------------------------------------------------------------

void SetTestMode(int32_t mode)
{
    tGroupManager::The().SetRunMode(mode);
    SerialServerSetRunMode(mode);
}

void GroupManagerTask(int32_t /*arg*/)
{
    auto* mailbox = new tMailbox;  // kept for the run
    tGroupManager& gm = tGroupManager::The();
    // Must come before WatchService and RegisterService: Reset clears the readiness flags and
    // records the mailbox that the notices' handlers use.
    gm.Reset(tGroupManagerHooks{}, mailbox->Handle());
    InitDebugSwitches(kBuildText);
    for (int32_t service : {kServiceKeyServer, kServiceDataStorage, kServiceMenuServer, kServiceModeServer,
                            kServiceEventGenerator, kServiceFlash}) {
        WatchService(service, mailbox->Handle());
    }
    (void)RegisterService(kServiceGroupManager, kServicePriority, mailbox->Handle());
    LogMessage("GM: started");
    for (;;) {
        if (MailboxWait(*mailbox, -1) != eMailStatus::kOk) continue;
        for (;;) {
            tSharedRef<tMail> mail;
            while (MailboxGet(*mailbox, mail) == eMailStatus::kOk) {
                gm.Dispatch(mail);
                // Lets go of the mail before the next one is fetched, so nothing is held while
                // Idle draws or the task waits.
                mail = nullptr;
            }
            // An input may have caused new mail, so the mailbox is drained again before the next
            // input; the task waits only when Idle finds the queue empty.
            if (gm.Idle()) break;
        }
    }
}

void ShowStatusBox(const tString& text)
{
    tGroupManager::The().ShowStatusBox(text);
}

void HideStatusBox(const tString& text)
{
    tGroupManager::The().HideStatusBox(text);
}
