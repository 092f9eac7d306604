#include "ui/services/menu_item_window.h"

#include "faces/event_core.h"
#include "events/search_front_end.h"
#include "foundation/group_manager_requests.h"
#include "graphics/text_draw.h"
#include "graphics/view.h"
#include "host/product_model.h"
#include "ui/controls/control.h"
#include "ui/controls/text_callout.h"
#include "ui/services/menu_handlers.h"

namespace {

tBusGpsModuleCounter gBusGpsModules = nullptr;

int32_t ModelFeature2()
{
    const int32_t forced = MenuModelFeatures().feature2;
    return forced >= 0 ? forced : GetModelFeature2();
}

int32_t ModelFeature4()
{
    const int32_t forced = MenuModelFeatures().feature4;
    return forced >= 0 ? forced : GetModelFeature4();
}

// The item window listens to the refresh event; Navigate Trail to the
// search front end's result event instead.
constexpr int32_t kRefreshEvent = 43;

// Text styles of the name.
constexpr int32_t kStyleFocused = kTextAboveDescent | kTextSchemeColour;                     // 0x804
constexpr int32_t kStyleActive = kTextAboveDescent | kTextSchemeColour | kTextHighlighted;  // 0x814
constexpr int32_t kStylePlain = kTextAboveDescent | kTextOutline;                           // 0xC00
constexpr int32_t kStyleGreyedPlain = kTextAboveDescent;                                    // 0x800
constexpr int32_t kItemFont = 12;

tClipRect RectOf(const tWindow& w)
{
    return tClipRect{w.x, w.y, w.right, w.bottom};
}

}  // namespace

tMenuModelFeatures& MenuModelFeatures()
{
    static tMenuModelFeatures features;
    return features;
}

void SetBusGpsModuleCounter(tBusGpsModuleCounter counter)
{
    gBusGpsModules = counter;
}

tMenuItemWindow::tMenuItemWindow(const tPageArgs& args)
    : tWindow(args, args.position, args.size, 0)
{
    mEvents[0] = ItemId() == kItemNavigateTrail ? kTrailRouteReadyEvent : kRefreshEvent;
    eventList = mEvents;
    eventCount = 1;
    // Opening a menu ends a window resize in progress.
    SetWindowAdjustMode(false);
}

tMenuItemWindow::~tMenuItemWindow() = default;

bool tMenuItemWindow::IsAvailable(int32_t id)
{
    switch (id) {
    case kItemChooseViewablePages:
    case kItemPositionPinning:
    case kItemExtPassiveAnt:
    case kItemSatellites:
        return false;
    case kItemNetworkSetup:
    case kItemBusSetup:
    case kItemFuelManagement:
    case kItemN2kAlarms:
    case kItemN2k:
        return ModelFeature4() != 0;
    case kItemGpsAutoSearch:
    case kItemDgpsStatus:
        return ModelFeature4() == 0;
    case kItemTransducerType:
        return ModelFeature2() >= 2;
    case kItemAutoGpsSelection: {
        // Two GPS modules on the bus monitor's list, counted under the event
        // generator's mutex.
        tMutexGuard guard(CoreMutex());
        return gBusGpsModules != nullptr && gBusGpsModules() >= 2;
    }
    case kItemCurrentRoute:
        return FollowingRoute();
    default:
        return true;
    }
}

void tMenuItemWindow::Fill()
{
    const tMenuItem* record = FindMenuItem(ItemId());
    if (record == nullptr || record->text == nullptr) return;
    name = LanguageText(record->text, language);
    help = LanguageText(record->help, language);
    kind = record->kind;
    onSelect = record->onSelect;
    onAnswer = record->onAnswer;
    isGreyed = record->isGreyed;
    isChecked = record->isChecked;
    greyed = isGreyed != nullptr && isGreyed(*this);
    if (isChecked != nullptr) {
        checkControl = tSharedRef<tCheckBox>::New(
            tPlacement{static_cast<int16_t>(x + 3), y, static_cast<int16_t>(width - 6), height}, view);
        if (checkControl) {
            checkControl->SetFont(kItemFont);
            checkControl->SetLabel(name);
            checkControl->checked = isChecked(*this) ? 1 : 0;
        }
    }
    // A page item ends in three dots; a name that ends in an abbreviation's
    // dot ("Chercher adr.") has the first of them already.
    if (kind == kMenuItemPage) {
        const int32_t n = name.Length();
        const bool dotted = n > 0 && name.CharAt(n - 1)->code == '.';
        name.Append(tString(dotted ? ".." : "..."));
    }
}

void tMenuItemWindow::Update()
{
    greyed = isGreyed != nullptr && isGreyed(*this);
    if (checkControl && isChecked != nullptr) checkControl->checked = isChecked(*this) ? 1 : 0;
}

void tMenuItemWindow::OnBroadcast(int32_t event)
{
    if (ItemId() == kItemNavigateTrail) {
        FinishTrailRoute(*this);
        return;
    }
    if (event == kRefreshEvent) Update();
}

void tMenuItemWindow::OnChildResult(int16_t result)
{
    if (onAnswer != nullptr) onAnswer(*this, result);
}

void tMenuItemWindow::Select(int32_t key)
{
    if (greyed) {
        (void)BeepInvalidKeyOnce();
    } else if (onSelect != nullptr) {
        if (checkControl) checkControl->SetPressed(0);
        onSelect(*this, key);
    }
    RequestRepaint();
}

void tMenuItemWindow::OnLeftKey(uint8_t pressed)
{
    if (pressed != 0) {
        Select(kSelectByLeft);
    } else {
        refusedToneGiven = 0;
    }
}

void tMenuItemWindow::OnRightKey(uint8_t pressed)
{
    if (pressed != 0) {
        refusedToneGiven = 0;
    } else {
        Select(kSelectByEnter);
    }
}

void tMenuItemWindow::OnEnterKey(uint8_t pressed)
{
    if (pressed != 0) {
        Select(kSelectByEnter);
    } else {
        refusedToneGiven = 0;
    }
}

void tMenuItemWindow::OpenMenuPage(int32_t page)
{
    tGroupManagerClient().OpenPopup(tPopupId{kPageGroupMenu, page});
}

void tMenuItemWindow::Paint()
{
    if (!view) return;
    tView& v = *view;
    // The redraw event sets these: the menu's current item is drawn focused
    // and active, the current item of a menu under another pop-up active
    // alone, every other item with neither.
    const bool focusedLook = active != 0;
    const bool activeLook = shown != 0;
    v.SetClipRect(RectOf(*this));
    if (focusedLook || activeLook) v.DrawFrame(x, y, right, bottom, focusedLook ? 2 : 3, 0);
    if (checkControl) {
        checkControl->enabled = greyed ? 0 : 1;
        checkControl->focused = activeLook ? 1 : 0;
        checkControl->Draw(focusedLook ? 1 : 0);
    } else {
        int32_t style = kStyleGreyedPlain;
        if (focusedLook && activeLook) {
            style = kStyleFocused;
        } else if (activeLook) {
            style = kStyleActive;
        } else if (!greyed) {
            v.SetColorFromScheme(kColorTextOutline, 6);
            style = kStylePlain;
        }
        if (greyed) style |= kTextAlternate;
        // A name too long for the item (left of the submenu mark) is drawn
        // in a smaller font rather than cut at the menu's edge.
        const int32_t textRight = kind == kMenuItemSubmenu ? right - 12 : right - 2;
        v.SetFont(FontToFitLine(kItemFont, name, textRight - (x + 22) + 1));
        v.DrawText(x + 22, y + 3, name, style, 0);
    }
    if (kind == kMenuItemSubmenu) {
        const int32_t icon = focusedLook && activeLook ? kSubmenuMarkFocused
                             : activeLook              ? kSubmenuMarkActive
                                                       : kSubmenuMarkPlain;
        v.DrawIcon(right - 10, (y + bottom) / 2 - 5, icon, false, false);
    }
    if (greyed) v.SetColorFromScheme(kColorText, 7);
    if (popupHelp != 0 && !help.IsEmpty()) (void)DrawTextCallout(v, help, RectOf(*this), kItemFont);
}

tSharedRef<tWindow> MakeMenuItemWindow(const tPageArgs& args)
{
    // An id without a record makes an item without text or handlers (no
    // menu lists one); an unavailable item makes nothing.
    if (!tMenuItemWindow::IsAvailable(args.pageId.number)) return {};
    return tSharedRef<tWindow>(tSharedRef<tMenuItemWindow>::New(args));
}
