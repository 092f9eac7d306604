// Actions of the window base class that work through other services: the
// man-overboard key, saving the cursor or boat position as a waypoint and
// go-to requests.
#include "faces/event_core.h"
#include "faces/event_generator_client.h"
#include "maps/database/database_client.h"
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
// Both texts end in a space because SaveCurrentPosition appends the new waypoint's name and a full
// stop: a waypoint named "012" gives "The cursor position has been saved as 012."
constexpr tLanguageText kCursorSavedText = {{"The cursor position has been saved as "}};
constexpr tLanguageText kPositionSavedText = {{"The current position has been saved as "}};

constexpr int32_t kNoticeTimeoutMs = 3000;
constexpr int32_t kManOverboardSymbol = 10019;
constexpr int32_t kWaypointSavedEvent = 37;
// Takes the place of the altitude as the waypoint's value when the cursor, not the boat, gives the
// position.
constexpr int32_t kCursorValue = -10000;

// The title is looked up here in the window's language, but the text comes ready made, since some
// callers join it from several pieces first.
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
    // Position and value are filled in even without a valid fix, so a caller must check the result
    // before using either.
    position = LatLonToMercator(current.position);
    value = static_cast<int32_t>(current.altitude);
    return current.valid != 0;
}

}  // namespace

void tWindow::OnManOverboard(uint8_t pressed)
{
    // Only the press acts; the release of the key changes nothing.
    if (pressed == 0) return;
    tFeatureModeRecord modes;
    LoadFeatureModes(modes);
    // Checked before anything is touched: with the GPS hidden the key leaves chart options, menus
    // and waypoints as they were.
    if (modes.hideGps) {
        BeepInvalidKey();
        return;
    }
    // A zone alarm adjustment in progress on chart window 0 ends; map views 0
    // to 4 are loaded and stored again (completed where short).
    tSonarChartOptions options;
    // The whole record is loaded and stored around the one changed switch, so the other chart
    // options keep their values.
    LoadChartDisplayOptions(0, options);
    options.switches[kChartZoneAdjusting] = 0;
    StoreChartDisplayOptions(0, options);
    for (int32_t entry = 0; entry <= 4; ++entry) {
        tMapView view;
        LoadMapView(entry, view);
        SaveMapView(entry, view, false);
    }
    // Comes before the fix is checked, so menus and popups close even when the key ends in the
    // no-fix error.
    MenuServerCloseAllMenus(ownerMailbox);
    tGroupManagerClient().CloseAllPopups();

    tMercatorPoint position;
    int32_t value = 0;
    // The event generator's mutex is held only inside this call and is free again before the
    // waypoint is stored or a message shown.
    if (!ReadBoatPosition(position, value)) {
        ShowError(*this, kNoFixText);
        return;
    }
    uint16_t number = 0;
    tWaypointRecord record;
    const int32_t status = StoreNewWaypoint(ownerMailbox, position, value, number, record);
    // The two failures with a text of their own are reported; after any other status but success
    // the key ends without a message.
    if (status == kCreateWaypointStoreFull) ShowError(*this, kStoreFullText);
    if (status == kCreateWaypointNoSlot) ShowError(*this, kSlotsFullText);
    if (status != kCreateWaypointOk) return;
    // The waypoint is already stored at this point. Its record gets the man-overboard name and
    // symbol and replaces the stored one under the same number, before navigation to that number
    // is asked for.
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
        // The cursor's state and the position are read under one lock, so they belong together;
        // the block ends the lock before any message or storing.
        tMutexGuard generator(CoreMutex());
        // A shown cursor wins over the boat and counts as present at once, so it can be saved
        // without a GPS fix.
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
    // Tested after the fix: with neither cursor nor fix, the no-fix error appears even in Demo
    // Mode.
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
        // Sent only once the waypoint is stored, so a failed save announces nothing.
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

// The number must not be 0xFFFF, which GoToItem takes to mean that no waypoint is named. The
// handle is emptied because GoToItem looks at it first, and an object left from an earlier request
// would win over the number.
void tWindow::GoToWaypoint(uint16_t number)
{
    itemNumber = number;
    attachedObject = tCountedHandle();
    GoToItem();
}

void tWindow::GoToPosition(const tMercatorPoint& position, const tString& name)
{
    // 0xFFFF together with an empty handle leads GoToItem to the position and name set below.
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

// Picks the target from the members the three callers set: an attached object first, then the
// position if the number is 0xFFFF, otherwise the waypoint. The members outlast the call, so each
// caller must set number and handle anew.
void tWindow::GoToItem()
{
    tEventGeneratorClient client;
    if (attachedObject.Object()) {
        // A found place: the follower steers to the position and name of
        // the feature's place record. A handle that holds no map feature
        // has no position to steer to.
        tPlaceRecord record;
        // Any result but zero means there is no place record; the unit beeps and no new go-to is
        // requested.
        if (DatabaseGetPlaceRecord(attachedObject, record) != 0) {
            BeepInvalidKey();
            return;
        }
        tSearchResult place;
        place.feature = attachedObject;
        place.texts[0] = record.name;
        place.positionY = record.position.y;
        place.positionX = record.position.x;
        client.EventGeneratorNavGoToPlace(place);
    } else if (itemNumber == 0xFFFF) {
        // The member holds a Mercator point while the follower is given latitude and longitude,
        // the reverse of the conversion made when the boat's position is read.
        tNavigationFollower::The().GoToPosition(MercatorToLatLon(itemPosition), itemName);
    } else {
        client.EventGeneratorNavGoToWaypoint(itemNumber);
    }
}
