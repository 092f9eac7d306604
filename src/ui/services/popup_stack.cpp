// The GroupManager's pop-up stack: at most 15 pop-ups above the display
// windows, index 0 the bottom. An alarm pop-up (group 2) stays on top: other
// pop-ups are pushed below it and a new alarm pop-up replaces it. Window
// events go to the topmost active pop-up that takes them, else to the
// focused display window.
#include "graphics/resource_facade.h"
#include "ui/framework/window.h"
#include "ui/services/group_manager.h"

namespace {

// Pop-ups that refuse to open in the test layout.
constexpr tPageId kRefusedInTestLayout[] = {{kPageGroupMenu, 13}, {kPageGroupMenu, 2013}};
// Pop-ups that are never stacked twice.
constexpr tPageId kSingleInstance[] = {{kPageGroupMenu, 6}, {kPageGroupMenu, 5}, {kPageGroupMenu, 2072}};

// Works only while the ENTER and EXIT press and release codes sit next to each other in numeric
// order, because anything between the two bounds passes.
bool IsEnterOrExit(int32_t event)
{
    return event >= kWindowEnterPress && event <= kWindowExitRelease;
}

// What the steering overlay (group 3) takes: the arrows and EXIT.
bool SteeringTakes(int32_t event)
{
    return (event >= kWindowUpPress && event <= kWindowRightRelease) || event == kWindowExitPress ||
           event == kWindowExitRelease;
}

// The array length is deduced, so the lists can grow without changing the callers.
template <size_t N>
bool Listed(const tPageId (&list)[N], tPageId key)
{
    for (const tPageId& k : list) {
        if (k == key) return true;
    }
    return false;
}

}  // namespace

// Picks one pop-up from the top down, then decides between it and the display windows. Inactive
// pop-ups are passed over.
tGroupManager::tTarget tGroupManager::TargetForEvent(int32_t event) const
{
    int32_t candidate = -1;
    for (int32_t p = popupCount - 1; p >= 0; --p) {
        const tWindowEntry& entry = popups[p];
        if (entry.active == 0) continue;
        // An alarm pop-up takes only ENTER and EXIT; an arrow press goes on to the next active
        // pop-up below it.
        if (entry.key.group == kPageGroupAlarm && !IsEnterOrExit(event)) continue;
        candidate = p;
        break;
    }
    // Only the candidate is asked. If the steering overlay declines the event, it goes to the
    // display window and not to a pop-up under the overlay.
    if (candidate >= 0 && (popups[candidate].key.group != kPageGroupSteering || SteeringTakes(event))) {
        return tTarget{true, candidate};
    }
    if (windowCount == 0) return tTarget{};
    // A focus outside the window list falls back to window 0.
    return tTarget{false, focus >= 0 && focus < windowCount ? focus : 0};
}

// The pointer is into the live arrays, so a push or removal can leave it on a different entry.
tWindowEntry* tGroupManager::EntryOf(const tTarget& target)
{
    if (target.index < 0) return nullptr;
    return target.popup ? &popups[target.index] : &windows[target.index];
}

// Searching from the top finds the uppermost of several pop-ups with one key. ClosePopupAt ignores
// the -1 of a miss.
int32_t tGroupManager::FindPopup(tPageId key) const
{
    for (int32_t p = popupCount - 1; p >= 0; --p) {
        if (popups[p].key == key) return p;
    }
    return -1;
}

// Returns the index of a cleared slot for the caller to fill. The caller must have checked that
// popupCount is below kMaxPopups. With a page at 0 and an alarm at 1, a menu pop-up gets slot 1
// and the alarm moves to 2.
int32_t tGroupManager::PlacePopup(int32_t group, bool palette)
{
    const int32_t top = popupCount - 1;
    if (top >= 0 && popups[top].key.group == kPageGroupAlarm) {
        if (group != kPageGroupAlarm) {
            // Under the alarm pop-up: it moves up one place.
            popups[top + 1] = popups[top];
            popups[top].Clear();
            ++popupCount;
        } else {
            popups[top].Clear();  // the new alarm pop-up replaces the old one
        }
        return top;
    }
    // Reached only when no alarm pop-up is on top, so replacing an alarm does not overwrite the
    // saved palette mode with the forced 1.
    if (palette && view && group == kPageGroupAlarm && currentLayout == kTestLayout) {
        uint8_t mode = 1;
        (void)GetPaletteMode(mode);
        savedPaletteMode = mode;
        SetPaletteMode(1);
    }
    popups[popupCount].Clear();
    return popupCount++;
}

void tGroupManager::RestorePaletteFor(int32_t group)
{
    if (view && group == kPageGroupAlarm && currentLayout == kTestLayout) SetPaletteMode(savedPaletteMode);
}

void tGroupManager::RemovePopupAt(int32_t index)
{
    if (index < 0 || index >= popupCount) return;
    // The page is let go after the stack is consistent again.
    tWindowEntry removed = popups[index];
    // Closing index 0 of three moves 1 and 2 down; the leftover copy in slot 2 is then cleared so
    // it holds no page.
    for (int32_t p = index; p + 1 < popupCount; ++p) popups[p] = popups[p + 1];
    --popupCount;
    popups[popupCount].Clear();
    removed.Clear();
}

void tGroupManager::OpenPopup(tPageId key, const tDataItemRef& item)
{
    const bool refused = (currentLayout == kTestLayout && Listed(kRefusedInTestLayout, key)) ||
                         (Listed(kSingleInstance, key) && FindPopup(key) >= 0) || popupCount >= kMaxPopups;
    if (!refused) {
        const int32_t index = PlacePopup(key.group, true);
        MakeEntryPage(popups[index], key, 0, 0, 640, 480, item);
        // The slot was taken before the page was made, so a page without a window has to give it
        // back.
        if (popups[index].HasWindow()) {
            Deliver(popups[index], kWindowOpen);
        } else {
            RemovePopupAt(index);
        }
    }
    RequestRefresh(2);
}

void tGroupManager::OpenPopupWindow(tPageId key, const tPageHandle& window, uint8_t multiKey)
{
    if (popupCount >= kMaxPopups) return;
    const int32_t index = PlacePopup(key.group, false);
    tWindowEntry& entry = popups[index];
    entry.page = window;
    entry.hasHolder = 1;
    entry.key = key;
    entry.x = entry.y = 0;
    entry.width = 640;
    entry.height = 480;
    entry.multiKey = multiKey;
    // TargetForEvent skips entries that are not active.
    entry.active = 1;
    entry.focusable = entry.showsData = entry.opaque = 0;
    if (entry.HasWindow()) {
        Deliver(entry, kWindowOpen);
    } else {
        RemovePopupAt(index);
    }
    MarkDirty();
    RequestRefresh(2);
}

void tGroupManager::ClosePopupAt(int32_t index)
{
    if (index < 0 || index >= popupCount) return;
    // Must come before the removal, which shifts another entry into this index.
    RestorePaletteFor(popups[index].key.group);
    RemovePopupAt(index);
    RequestRefresh(2);
}

void tGroupManager::ClosePopup(tPageId key)
{
    ClosePopupAt(FindPopup(key));
}

// Several pop-ups may share a key, so the mailbox slot, its generation and the serial must match
// too. Only the topmost match is closed.
void tGroupManager::ClosePopupWindow(tPageId key, tMailboxHandle owner, int32_t tag)
{
    for (int32_t p = popupCount - 1; p >= 0; --p) {
        const tPageHandle& page = popups[p].page;
        if (popups[p].key == key && page.managerMailbox.slot == owner.slot &&
            page.managerMailbox.generation == owner.generation && static_cast<int32_t>(page.serial) == tag) {
            ClosePopupAt(p);
            return;
        }
    }
}

void tGroupManager::CloseAllPopups()
{
    while (popupCount > 0) {
        tWindowEntry& top = popups[popupCount - 1];
        RestorePaletteFor(top.key.group);
        // The count drops first, so the entry is already off the stack when its page is let go.
        --popupCount;
        top.Clear();
    }
}

void tGroupManager::SetPopupValue(tPageId key, uint8_t on)
{
    const int32_t index = FindPopup(key);
    // An inactive pop-up gets no events but keeps its place and still counts towards the limit.
    if (index >= 0) popups[index].active = on;
    RequestRefresh(2);
}

void tGroupManager::SetAllPopupsValue(uint8_t on)
{
    for (int16_t p = 0; p < popupCount; ++p) popups[p].active = on;
    RequestRefresh(2);
}
