// The GroupManager's key state: presses and releases from the key server
// become window events, with hold times, auto-repeat, the zoom-key chord,
// the POWER key and pop-up help. Key and timer mails are taken one at a time
// from the internal input queue.
//
// A zoom key is not handed out when it goes down: a short press gives its
// press and release events together at release time; a press held for
// 300 ms gives the press then (with auto-repeat when registered) and the
// press and release again at release time. Both zoom keys down together
// give event 25, and once both are up event 26, and no zoom events.
//
// POWER hands out its press and release events at once (the release also
// steps the backlight); held for 1000 ms it powers the unit off.
#include "faces/event_core.h"
#include "ui/framework/window.h"
#include "ui/services/backlight.h"
#include "ui/services/debug_overlay.h"
#include "ui/services/group_manager.h"
#include "faces/key_server.h"

namespace {

constexpr int32_t kChordPress = 25;
constexpr int32_t kChordRelease = 26;

}  // namespace

int32_t KeyRow(int32_t key)
{
    for (int32_t row = 0; row < kKeyEventRowCount; ++row) {
        if (kKeyEventTable[row].key == key) return row;
    }
    return -1;
}

void tGroupManager::KeyDown(int32_t key)
{
    const int32_t row = KeyRow(key);
    if (row < 0) return;
    CoreNoteKeyPressed();
    if (helpShowing != 0) {
        MarkDirty();
        RequestRefresh(2);
    }
    helpShowing = 0;
    Cancel(kTimerIdleHelp);

    if (key == kKeyPower) {
        Arm(kTimerPowerHold, kPowerHoldMs);
        DeliverWindowEvent(kKeyEventTable[row].pressEvent);
    } else if (key == kKeyPages) {
        ClearOverlayLog();
    }
    if (windowCount == 0) {
        PlayRefusedTone();
        return;
    }
    PlayKeyClick();
    bool anyDown = false;
    for (uint8_t down : keyState) anyDown = anyDown || down != 0;
    if (!anyDown) heldKey = key;

    if (currentLayout != kTestLayout && (key == kKeyZoomIn || key == kKeyZoomOut)) {
        const int32_t other = key == kKeyZoomIn ? kKeyZoomOut : kKeyZoomIn;
        if (keyState[KeyRow(other)] != 0) {
            if (!(selectionActive != 0 && popupCount == 0)) DeliverWindowEvent(kChordPress);
            zoomChord = 1;
            Cancel(other == kKeyZoomOut ? kTimerZoomOutHold : kTimerZoomInHold);
        } else {
            Arm(key == kKeyZoomIn ? kTimerZoomInHold : kTimerZoomOutHold, kZoomHoldMs);
        }
        keyState[row] = 1;
        return;
    }
    PressKey(key);
}

void tGroupManager::PressKey(int32_t key)
{
    const int32_t row = KeyRow(key);
    if (row < 0) return;
    keyState[row] = 1;
    const int32_t press = kKeyEventTable[row].pressEvent;
    const tWindowEntry* target = EntryOf(TargetForEvent(press));
    if (repeatArmed == 0 && target != nullptr) {
        if (const tKeyRepeat* repeat = target->RepeatOf(key)) {
            Arm(kTimerKeyRepeat, kRepeatFirstMs);
            repeatInterval = repeat->interval;
            repeatArmed = 1;
        }
    }
    // POWER's press went out when it went down.
    if (key != kKeyPower && ((target != nullptr && target->multiKey != 0) || key == heldKey)) {
        DeliverWindowEvent(press);
    }
}

void tGroupManager::KeyUp(int32_t key)
{
    const int32_t row = KeyRow(key);
    if (row < 0) return;
    if (key == kKeyPower) {
        if (view && powerOffPending == 0) {
            (void)StepBacklight(currentLayout, &savedPaletteMode);
            MarkDirty();
            RequestRefresh(2);
        }
        Cancel(kTimerPowerHold);
        DeliverWindowEvent(kKeyEventTable[row].releaseEvent);
    }
    if (windowCount == 0) return;
    keyState[row] = 0;

    const bool zoomKey = key == kKeyZoomIn || key == kKeyZoomOut;
    if (zoomChord != 0 && zoomKey) {
        if (keyState[KeyRow(kKeyZoomIn)] == 0 && keyState[KeyRow(kKeyZoomOut)] == 0) {
            if (!(selectionActive != 0 && popupCount == 0)) DeliverWindowEvent(kChordRelease);
            zoomChord = 0;
        }
    } else {
        if (key == kKeyZoomIn) {
            Cancel(kTimerZoomInHold);
            DeliverWindowEvent(kKeyEventTable[row].pressEvent);
        } else if (key == kKeyZoomOut) {
            Cancel(kTimerZoomOutHold);
            DeliverWindowEvent(kKeyEventTable[row].pressEvent);
        }
        // POWER's release went out above.
        if (key != kKeyPower) DeliverWindowEvent(kKeyEventTable[row].releaseEvent);
    }

    int32_t firstDown = -1;
    for (int32_t r = 0; r < kKeyEventRowCount && firstDown < 0; ++r) {
        if (keyState[r] != 0) firstDown = r;
    }
    if (firstDown < 0) {
        repeatArmed = 0;
        Cancel(kTimerKeyRepeat);
        repeatInterval = kRepeatFirstMs;
        if (popupHelpOn != 0) Arm(kTimerIdleHelp, kIdleHelpMs);
        return;
    }
    heldKey = kKeyEventTable[firstDown].key;
    const int32_t press = kKeyEventTable[firstDown].pressEvent;
    const tWindowEntry* target = EntryOf(TargetForEvent(press));
    if (target != nullptr && target->multiKey != 0) DeliverWindowEvent(press);
}

void tGroupManager::TimerExpired(uint16_t timerId)
{
    if (timerId == kNoTimer) return;
    int32_t slot = -1;
    for (int32_t s = 0; s < kTimerSlotCount && slot < 0; ++s) {
        if (timers[s] == timerId) slot = s;
    }
    if (slot < 0) return;  // cancelled or superseded
    timers[slot] = kNoTimer;

    switch (slot) {
    case kTimerIdleHelp:
        if (selectionActive == 0) {
            helpShowing = 1;
            MarkDirty();
            RequestRefresh(2);
        }
        break;
    case kTimerKeyRepeat: {
        Cancel(kTimerIdleHelp);
        const int32_t heldRow = KeyRow(heldKey);
        if (heldRow < 0) break;
        const int32_t heldPress = kKeyEventTable[heldRow].pressEvent;
        const tWindowEntry* target = EntryOf(TargetForEvent(heldPress));
        bool handed = false;
        if (target == nullptr || target->multiKey == 0) {
            const tKeyRepeat* repeat = target != nullptr ? target->RepeatOf(heldKey) : nullptr;
            if (keyState[heldRow] != 0 && repeat != nullptr && repeat->interval == repeatInterval) {
                DeliverWindowEvent(heldPress);
                handed = true;
            }
        } else {
            for (int32_t r = 0; r < kKeyEventRowCount; ++r) {
                if (keyState[r] == 0) continue;
                const int32_t press = kKeyEventTable[r].pressEvent;
                const tWindowEntry* own = EntryOf(TargetForEvent(press));
                const tKeyRepeat* repeat = own != nullptr ? own->RepeatOf(kKeyEventTable[r].key) : nullptr;
                if (repeat != nullptr && repeat->interval == repeatInterval) {
                    DeliverWindowEvent(press);
                    handed = true;
                }
            }
        }
        if (handed) Arm(kTimerKeyRepeat, repeatInterval);
        break;
    }
    case kTimerPowerHold: powerOffPending = 1; break;
    case kTimerZoomInHold: PressKey(kKeyZoomIn); break;
    case kTimerZoomOutHold: PressKey(kKeyZoomOut); break;
    case kTimerSelectionBlink:
        selectionHighlight = selectionHighlight != 0 ? 0 : 1;
        if (selectionActive != 0) Arm(kTimerSelectionBlink, kSelectionBlinkMs);
        screenDirty = 1;
        RequestRefresh(2);
        break;
    case kTimerRedraw: RedrawScreen(); break;
    default: break;
    }
}
