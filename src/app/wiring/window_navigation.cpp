// Actions of the window base class that work through other services: the
// man-overboard key, saving the cursor or boat position as a waypoint,
// go-to requests, child results and the split-screen divider of
// window-size adjust mode.
#include "faces/event_core.h"
#include "faces/event_generator_client.h"
#include "position/navigation/navigation_follower.h"
#include "search/search_records.h"
#include "userdata/map_settings.h"
#include "plotter/waypoint_creation.h"
#include "sonar/sonar_chart_records.h"
#include "userdata/feature_modes.h"
#include "ui/framework/message_window.h"
#include "ui/framework/ui_service_calls.h"
#include "ui/framework/window.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr int16_t kScreenWidth = 640;
constexpr int16_t kScreenHeight = 480;

}  // namespace

namespace {

constexpr tLanguageText kErrorTitle = {{"Error"}};
constexpr tLanguageText kNoticeTitle = {{"Notice"}};
constexpr tLanguageText kNoFixText = {{"The current position has not yet been acquired."}};
constexpr tLanguageText kSlotsFullText = {
    {"No more waypoints are allowed. You must delete an existing waypoint before another can be added."}};
constexpr tLanguageText kStoreFullText = {
    {"Out of data storage space. Delete waypoints, routes, icons, or trails to free storage."}};
constexpr tLanguageText kDemoModeText = {{"Cannot create waypoints in Demo Mode."}};
constexpr tLanguageText kDemoModeHint = {{"To exit Demo Mode, connect a transducer or GPS module to the unit."}};
constexpr tLanguageText kManOverboardText = {{"Man Overboard Activated"}};
constexpr tLanguageText kManOverboardName = {{"Man Overboard"}};
constexpr tLanguageText kCursorSavedText = {{"The cursor position has been saved as "}};
constexpr tLanguageText kPositionSavedText = {{"The current position has been saved as "}};

constexpr int32_t kNoticeTimeoutMs = 3000;
constexpr int32_t kManOverboardSymbol = 10019;
constexpr int32_t kWaypointSavedEvent = 37;
constexpr int32_t kCursorValue = -10000;

void ShowMessage(tWindow& window, const tLanguageText& title, const tString& text, int32_t icon, int32_t timeout)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&window), LanguageText(&title, window.language), text, icon,
                               timeout, 1, 0, tString(), tString(), tString(), tString(), 0);
}

void ShowError(tWindow& window, const tLanguageText& text)
{
    ShowMessage(window, kErrorTitle, LanguageText(&text, window.language), kIconError, 0);
}

// The boat's fix, position and value, read under the event generator's
// mutex and then the follower's.
bool ReadBoatPosition(tMercatorPoint& position, int32_t& value)
{
    tMutexGuard generator(CoreMutex());
    const tNavigationRecord& current = tNavigationFollower::The().current;
    position = LatLonToMercator(current.position);
    value = static_cast<int32_t>(current.altitude);
    return current.valid != 0;
}

}  // namespace

void tWindow::OnManOverboard(uint8_t pressed)
{
    if (pressed == 0) return;
    tFeatureModeRecord modes;
    LoadFeatureModes(modes);
    if (modes.hideGps) {
        BeepInvalidKey();
        return;
    }
    // A zone alarm adjustment in progress on chart window 0 ends; map views 0
    // to 4 are loaded and stored again (completed where short).
    tSonarChartOptions options;
    LoadChartDisplayOptions(0, options);
    options.switches[kChartZoneAdjusting] = 0;
    StoreChartDisplayOptions(0, options);
    for (int32_t entry = 0; entry <= 4; ++entry) {
        tMapView view;
        LoadMapView(entry, view);
        SaveMapView(entry, view, false);
    }
    MenuServerCloseAllMenus(ownerMailbox);
    tGroupManagerClient().CloseAllPopups();

    tMercatorPoint position;
    int32_t value = 0;
    if (!ReadBoatPosition(position, value)) {
        ShowError(*this, kNoFixText);
        return;
    }
    uint16_t number = 0;
    tWaypointRecord record;
    const int32_t status = StoreNewWaypoint(ownerMailbox, position, value, number, record);
    if (status == kCreateWaypointStoreFull) ShowError(*this, kStoreFullText);
    if (status == kCreateWaypointNoSlot) ShowError(*this, kSlotsFullText);
    if (status != kCreateWaypointOk) return;
    record.name = LanguageText(&kManOverboardName, language);
    record.symbol = kManOverboardSymbol;
    (void)tDataStorageClient().ReplaceWaypoint(static_cast<int16_t>(number), record);
    tEventGeneratorClient().EventGeneratorNavManOverboard(number);
    tGroupManagerClient().ShowPage(4, 0);
    ShowMessage(*this, kNoticeTitle, LanguageText(&kManOverboardText, language), kIconNotice, kNoticeTimeoutMs);
}

void tWindow::SaveCurrentPosition()
{
    tMercatorPoint position;
    int32_t value = 0;
    bool present = false;
    bool cursor = false;
    {
        tMutexGuard generator(CoreMutex());
        if (CoreCursorShown()) {
            cursor = true;
            position = CoreCursor();
            value = kCursorValue;
            present = true;
        } else {
            const tNavigationRecord& current = tNavigationFollower::The().current;
            position = LatLonToMercator(current.position);
            value = static_cast<int32_t>(current.altitude);
            present = current.valid != 0;
        }
    }
    if (!present) {
        ShowError(*this, kNoFixText);
        return;
    }
    if (CoreDemoMode()) {
        tString text = LanguageText(&kDemoModeText, language);
        text.Append(tString("\n\n"));
        text.Append(LanguageText(&kDemoModeHint, language));
        ShowMessage(*this, kErrorTitle, text, kIconError, 0);
        return;
    }
    uint16_t number = 0;
    tWaypointRecord record;
    const int32_t status = StoreNewWaypoint(ownerMailbox, position, value, number, record);
    if (status == kCreateWaypointOk) {
        CoreBroadcastEvent(kWaypointSavedEvent);
        tString text = LanguageText(cursor ? &kCursorSavedText : &kPositionSavedText, language);
        text.Append(record.name);
        text.Append(tString("."));
        ShowMessage(*this, kNoticeTitle, text, kIconNotice, kNoticeTimeoutMs);
    } else if (status == kCreateWaypointStoreFull) {
        ShowError(*this, kStoreFullText);
    } else if (status == kCreateWaypointNoSlot) {
        ShowError(*this, kSlotsFullText);
    }
}

void tWindow::GoToWaypoint(uint16_t number)
{
    itemNumber = number;
    attachedObject = tCountedHandle();
    GoToItem();
}

void tWindow::GoToPosition(const tMercatorPoint& position, const tString& name)
{
    itemNumber = 0xFFFF;
    attachedObject = tCountedHandle();
    itemPosition = position;
    itemName = name;
    GoToItem();
}

void tWindow::GoToMapObject(const tCountedHandle& object)
{
    itemNumber = 0xFFFF;
    attachedObject = object;
    GoToItem();
}

void tWindow::GoToItem()
{
    tEventGeneratorClient client;
    if (attachedObject.Object()) {
        // A found place: its feature, with the position and name the window
        // holds for it.
        tSearchResult place;
        place.feature = attachedObject;
        place.texts[0] = itemName;
        place.positionY = itemPosition.y;
        place.positionX = itemPosition.x;
        client.EventGeneratorNavGoToPlace(place);
    } else if (itemNumber == 0xFFFF) {
        tNavigationFollower::The().GoToPosition(MercatorToLatLon(itemPosition), itemName);
    } else {
        client.EventGeneratorNavGoToWaypoint(itemNumber);
    }
}

namespace {

constexpr int32_t kMaxSplitItems = 10;

enum ePaneClass { kPaneNone = -1, kPaneMap = 0, kPaneSonar = 1, kPaneGauges = 2 };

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

struct tSplitItem {
    int32_t page[2];
    int16_t position[2];
    int16_t size[2];
    tDataItemRef ref;
};

}  // namespace

bool tWindow::ResizeSplit(int16_t step, int16_t minimum, uint8_t axis)
{
    int32_t layout = -1;
    int32_t window = -1;
    GroupManagerCurrentPageLayout(layout, window);
    if (layout < 0 || window < 0) return false;
    tDataStorageClient store;
    int16_t count = 0;
    if (store.GetWindowItemCount(layout, window, count) != kStoreOk) return false;
    if (count > kMaxSplitItems || count < 2) return false;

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

    int32_t left = kScreenWidth;
    int32_t top = kScreenHeight;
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
    const int32_t spanWidth = rightEdge - left + 1;
    const int32_t spanHeight = bottomEdge - top + 1;
    if (spanWidth <= 0 || spanHeight <= 0) return false;
    tSplitItem& a = items[first];
    tSplitItem& b = items[second];

    bool sideBySide = a.position[0] + a.size[0] < rightEdge;
    if (sideBySide != (axis != 0)) {
        // A split across the keys' axis: turned when it holds no sonar pane,
        // else the keys of the other axis are refused.
        if (sonarPanes != 0) return false;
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
        sideBySide = a.position[0] + a.size[0] < rightEdge;
    }

    int16_t page = 0;
    (void)store.GetWindowSelectedItem(layout, window, page);

    const int32_t along = sideBySide ? 0 : 1;
    const int32_t start = sideBySide ? left : top;
    const int32_t end = sideBySide ? rightEdge : bottomEdge;
    const int32_t divider = a.position[along] + a.size[along];
    if (step < 0 && divider <= start + minimum) return false;
    if (step > 0 && divider >= end - minimum) return false;
    b.position[along] = static_cast<int16_t>(b.position[along] + step);
    a.size[along] = static_cast<int16_t>(a.size[along] + step);
    b.size[along] = static_cast<int16_t>(b.size[along] - step);

    (void)store.DeleteLayoutWindow(layout, window);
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
    if (width >= kScreenWidth && height >= kScreenHeight) return false;
    int32_t layout = -1;
    int32_t layoutWindow = -1;
    GroupManagerCurrentPageLayout(layout, layoutWindow);
    if (layout < 0 || layoutWindow < 0) return false;
    if (layout == 3 && layoutWindow == 3) return true;
    int16_t items = 0;
    return tDataStorageClient().GetWindowItemCount(layout, layoutWindow, items) == kStoreOk && items == 2;
}

void tWindow::DeliverChildResult(int16_t result)
{
    tMutexGuard guard(*mutex);
    OnChildResult(result);
}
