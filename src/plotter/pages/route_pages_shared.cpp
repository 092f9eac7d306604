/*
 * Joins the pages to the store, the navigation follower and the message window through free
 * functions that keep no state between calls. Refusals by the store become error windows, with the
 * text picked by status and object. Deleting a route informs the follower first, then removes the
 * route and those of its points that nothing else uses. A trail search result is copied into a new
 * route under the event generator's mutex and taken back if a point is refused. The rest covers
 * list keys and placement, checked control casts and the switch to the full-screen map.
 */
#include "plotter/pages/route_pages_shared.h"

#include "plotter/pages/map_page_texts.h"

#include <algorithm>
#include <vector>

#include "events/event_generator.h"
#include "graphics/view.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "foundation/group_manager_requests.h"
#include "userdata/map_settings.h"
#include "plotter/pages/route_edit_page.h"
#include "plotter/route_numbering.h"
#include "position/gps/gps_time.h"
#include "search/route_legs.h"
#include "ui/controls/check_box.h"
#include "ui/controls/list_box.h"
#include "ui/controls/table_list.h"
#include "ui/framework/page_manager.h"
#include "userdata/data_storage_client.h"
#include "ui/framework/message_window.h"
#include "ui/framework/window.h"

const tLanguageText kOutOfStorageText = {
    {"Out of data storage space. Delete waypoints, routes, icons, or trails to free storage."}};
const tLanguageText kNoMoreRoutesText = {
    {"No more routes are allowed. You must delete an existing route before another can be added."}};
const tLanguageText kNoMoreTrailsText = {
    {"No more trails are allowed. You must delete an existing trail before another can be added."}};

namespace {

constexpr tLanguageText kErrorTitle = {{"Error"}};
constexpr tLanguageText kWarningTitle = {{"Warning"}};
constexpr tLanguageText kYes = {{"Yes"}};
constexpr tLanguageText kNo = {{"No"}};
// The "Working..." message of the trail-to-route conversion.
constexpr tPopupId kWorkingMessagePopup{kPageGroupMenu, 3};
constexpr int32_t kNoAltitude = -10000;
constexpr int32_t kTrailRouteSymbol = 10043;
// The page layout of the full-screen map.
constexpr int32_t kMapPageLayout = 3;

}  // namespace

// Lack of space reads the same for each object, so it is tested first. A status that is neither of
// the two refusals gives an empty text, which ShowStoreRefusal takes as nothing to show.
tString StoreRefusalText(int32_t status, eStoreObject object, int32_t language)
{
    if (status == kRefusedOutOfSpace) return LanguageText(&kOutOfStorageText, language);
    if (status != kRefusedNoMore) return tString();
    switch (object) {
    case eStoreObject::kRoute: return LanguageText(&kNoMoreRoutesText, language);
    case eStoreObject::kTrail: return LanguageText(&kNoMoreTrailsText, language);
    case eStoreObject::kWaypoint: return LanguageText(&kNoMoreWaypointsText, language);
    }
    return tString();
}

// False means that no window was shown, either for want of an opener or because the status has no
// text; the caller can then choose another message.
bool ShowStoreRefusal(const tSharedRef<tWindow>& opener, int32_t status, eStoreObject object)
{
    if (!opener) return false;
    const tString text = StoreRefusalText(status, object, opener->language);
    if (text.Length() == 0) return false;
    ShowPageError(opener, text);
    return true;
}

void ShowPageError(const tSharedRef<tWindow>& opener, const tString& text)
{
    if (!opener) return;
    (void)tMessageWindow::Show(opener, LanguageText(&kErrorTitle, opener->language), text, kIconError, 0, 0, 0,
                               tString(), tString(), tString(), tString(), 0);
}

void ShowEntryError(tWindow& page, const tString& text)
{
    static constexpr tLanguageText kChangeText = {{"Change"}};
    static constexpr tLanguageText kCancelText = {{"Cancel"}};
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&page), LanguageText(&kErrorTitle, page.language), text,
                               kIconError, 0, 1, 1, LanguageText(&kChangeText, page.language),
                               LanguageText(&kCancelText, page.language), tString(), tString(), 0);
}

// The answer is not returned here. It reaches the opener later through OnChildResult, as in
// tRouteListPage.
void AskPageQuestion(const tSharedRef<tWindow>& opener, const tLanguageText& text)
{
    if (!opener) return;
    const int32_t language = opener->language;
    (void)tMessageWindow::Show(opener, LanguageText(&kWarningTitle, language), LanguageText(&text, language),
                               kNoMessageIcon, 0, 1, 2, LanguageText(&kYes, language), LanguageText(&kNo, language),
                               tString(), tString(), 0);
}

void ShowPageNotice(const tSharedRef<tWindow>& opener, const tString& title, const tString& text)
{
    if (!opener) return;
    (void)tMessageWindow::Show(opener, title, text, kIconNotice, 0, 1, 0, tString(), tString(), tString(),
                               tString(), 0);
}

// Sends a press and a release to make a whole key stroke. The tWindow:: qualifier calls the base
// handler directly, so an override of OnEnterKey in the page's own class does not run.
void PressEnter(tWindow& page)
{
    page.tWindow::OnEnterKey(1);
    page.tWindow::OnEnterKey(0);
}

// Up on the first row leaves the list, by way of an EXIT stroke, and returns true. On row 3,
// outside edit mode, with the focus elsewhere or on a key release it returns false, and the caller
// hands the key to tWindow.
bool ListPageUpKey(tWindow& page, int16_t list, uint8_t pressed)
{
    if (pressed == 0 || page.focusIndex != list || page.editMode == 0) return false;
    const tControl* c = page.ControlAt(list);
    if (c == nullptr || c->ClassKind() != kControlTableList || static_cast<const tTableList*>(c)->selected != 0)
        return false;
    page.tWindow::OnExitKey(1);
    page.tWindow::OnExitKey(0);
    return true;
}

// Down steps into a focused list that is not yet in edit mode. Once inside, it returns false and
// the base class moves the selection.
bool ListPageDownKey(tWindow& page, int16_t list, uint8_t pressed)
{
    if (pressed == 0 || page.focusIndex != list || page.editMode != 0) return false;
    PressEnter(page);
    return true;
}

int64_t RouteClockNow()
{
    // The unit's local time, as the follower keeps it from the GPS clock
    // (the Steering page's Local Time); the computer's only until the
    // follower has its first second.
    const int64_t local = tNavigationFollower::The().localSecondsPublished.load(std::memory_order_acquire);
    return local != 0 ? local : ReadHostLocalTime(::time(nullptr)).local.ToSeconds();
}

// Local seconds from RouteClockNow narrowed to 32 bits. A route built from a trail reads this
// once, so its points all carry the same stamp.
int32_t RouteCreationTime()
{
    return static_cast<int32_t>(RouteClockNow());
}

void DeleteRouteWithItsPoints(int16_t route)
{
    tDataStorageClient store;
    // The follower is told while the route and its points are still stored; the same order is kept
    // for each waypoint below.
    NotifyRouteDeleted(route);
    int16_t points = 0;
    (void)store.GetRoutePointCount(route, points);
    // The slots have to be gathered before DeleteRoute, since they are reached through the route.
    std::vector<int16_t> owned;
    for (int16_t k = 0; k < points; ++k) {
        int16_t slot = -1;
        tWaypointRecord waypoint;
        if (store.GetRoutePoint(route, k, slot) != kStoreOk || store.GetWaypoint(slot, waypoint) != kStoreOk) continue;
        // A route may pass one waypoint twice, but it must be deleted once: points in slots 5, 8,
        // 5 leave 5 and 8 here. Waypoints of kind 0 are the user's own and stay.
        if (waypoint.kind != 0 && std::find(owned.begin(), owned.end(), slot) == owned.end()) owned.push_back(slot);
    }
    (void)store.DeleteRoute(route);
    for (int16_t slot : owned) {
        // Counted after the route is gone, so that its own use of the point does not keep the
        // point alive.
        int16_t users = 0;
        (void)CountStoredItemsWithKey(slot, users);
        if (users > 0) continue;
        NotifyWaypointDeleted(slot);
        (void)store.DeleteWaypoint(slot);
    }
}

// Returns the new route's slot or -1. After a refusal by the store the error is shown on the
// opener before -1 comes back; a result that is not ready gives -1 without a message.
int16_t BuildRouteFromTrailResult(const tSharedRef<tWindow>& opener, const tString& name, bool reversed)
{
    tSearchFrontEnd& search = tSearchFrontEnd::The();
    const int32_t created = RouteCreationTime();
    int32_t refused = kStoreOk;
    eStoreObject what = eStoreObject::kRoute;
    int16_t route = -1;
    {
        // Held from the ready test to the end of the copy, so the point list stays the same
        // throughout. The block ends before the refusal window is opened, which therefore happens
        // without the lock.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        // Nothing has been changed at this point, and the "Working..." message stays up.
        if (!search.trailPoints.ready) return -1;
        tGroupManagerClient().ClosePopup(kWorkingMessagePopup);
        tDataStorageClient store;
        refused = store.NewRoute(route);
        if (refused == kStoreOk) {
            (void)store.SetRouteName(route, name);
            const tCountedArray<tMercatorPoint>& points = search.trailPointList;
            const int32_t count = points.elements ? points.count : 0;
            // Waypoints added so far, which are the ones to take back if a later step is refused.
            std::vector<int16_t> made;
            for (int32_t k = 0; k < count && refused == kStoreOk; ++k) {
                tWaypointRecord waypoint;
                // Only the source index is turned round. With 5 points reversed, k = 0 takes point
                // 4 and k = 4 takes point 0, while the place in the route remains k.
                waypoint.position = points[reversed ? count - 1 - k : k];
                waypoint.altitude = kNoAltitude;
                waypoint.created = created;
                waypoint.symbol = kTrailRouteSymbol;
                // A kind other than 0 lets the point be deleted together with its route.
                waypoint.kind = 1;
                int16_t slot = -1;
                refused = store.AddWaypoint(waypoint, slot);
                if (refused != kStoreOk) {
                    what = eStoreObject::kWaypoint;
                    break;
                }
                // Noted before the insertion, so that a waypoint the store accepted but the route
                // refused is removed as well.
                made.push_back(slot);
                refused = store.InsertRoutePoint(route, static_cast<int16_t>(k), slot);
                if (refused != kStoreOk) what = eStoreObject::kRoute;
            }
            // All or nothing: a route with only part of the trail is not kept.
            if (refused != kStoreOk) {
                for (int16_t slot : made) (void)store.DeleteWaypoint(slot);
                (void)store.DeleteRoute(route);
                route = -1;
            } else {
                RenumberRoutePoints(route, kMailboxNone);
                (void)store.SaveRoute(route);
            }
        }
    }
    if (refused != kStoreOk) {
        // A status without a text of its own is reported as lack of space, so that the opener
        // still gets a message.
        if (!ShowStoreRefusal(opener, refused, what)) ShowStoreRefusal(opener, kRefusedOutOfSpace, what);
        return -1;
    }
    return route;
}

void OpenEditRoute(const tSharedRef<tWindow>& opener, uint16_t route)
{
    if (!opener) return;
    auto page = tSharedRef<tEditRoutePage>::New(opener, route);
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}

// Gives -1 both when nothing is navigated and when navigation runs without a route, so callers
// need to test only for a negative value.
int16_t FollowedRoute()
{
    if (!tNavigationFollower::The().IsNavigating()) return -1;
    tNavigationState state;
    LoadNavigationState(state);
    return state.onRoute != 0 ? state.route : static_cast<int16_t>(-1);
}

// Brings both numbers into 0 to count - 1: with 3 rows, top 7 becomes 2 and row -1 becomes 0. An
// empty list returns early, because std::clamp is undefined when the upper bound is below the
// lower.
void PlaceListRows(tTableList& list, int32_t top, int32_t row, int32_t count)
{
    if (count <= 0) return;
    list.ScrollTo(std::clamp(top, 0, count - 1));
    list.SetSelection(std::clamp(row, 0, count - 1), 0);
}

// Expects a list that has already been cleared, since it adds its own single column and cell.
void ShowEmptyList(tWindow& page, tTableList& list, int16_t listIndex, int16_t right, const tString& text)
{
    (void)list.AddColumn(0, 0, right, 12, nullptr, nullptr, 0);
    list.AddTextCell(0, text, 1);
    list.enabled = 0;
    // A disabled list must not keep the keys. The list and the page each hold an edit state, so
    // both are ended.
    if (page.focusIndex == listIndex && page.editMode != 0) {
        list.LeaveEditMode();
        page.editMode = 0;
    }
}

// The navigation follower keeps its leg across route edits.
void NotifyRoutePointInserted(int16_t route, int16_t index)
{
    tNavigationFollower::The().RoutePointInserted(route, index);
}

void NotifyRoutePointRemoved(int16_t route, int16_t index)
{
    tNavigationFollower::The().RoutePointRemoved(route, index);
}

void NotifyRouteReversed(int16_t route)
{
    tNavigationFollower::The().RouteReversed(route);
}

void NotifyRouteDeleted(int16_t route)
{
    tNavigationFollower::The().RouteDeleted(route);
}

void NotifyWaypointDeleted(int16_t slot)
{
    tNavigationFollower::The().WaypointDeleted(slot);
}

// The noun form depends on the language as well as the count; the entries of kLegs show a separate
// form for 2 to 4.
tString CountText(int32_t count, const tCountedNoun& noun, int32_t language)
{
    tString text;
    text.AppendInt(count);
    text.AppendChar(' ');
    text.Append(tString(CountedNounText(noun, count, language)));
    return text;
}

// Overwrites the previous saved copy, so it belongs before a mode changes the view, not after.
void SaveViewForMode(tMapView& view)
{
    view.savedRange = view.range;
    view.savedCursorShown = view.cursorShown;
    view.savedCursorPosition = view.cursorPosition;
    view.savedCentre = view.centre;
}

void ShowMapInMode(tMapView& view)
{
    tDataStorageClient store;
    int32_t layout = 0;
    int32_t page = 0;
    (void)store.GetCurrentPageLayout(layout);
    (void)store.GetLayoutActiveWindow(layout, page);
    // The layout and page on display are the way back, so they are read before ShowPage changes
    // them and put into the view before it is saved.
    view.returnPageGroup = layout;
    view.returnPageId = page;
    SaveMapView(0, view, false);
    tGroupManagerClient client;
    client.ShowPage(kMapPageLayout, 0);
    client.SetAllPopupsValue(0);
}

// The ClassKind test is what makes the static_cast valid; null or a control of another class gives
// null. Radio buttons pass too, as they are handled through the same class. The two functions
// below work alike.
tCheckBox* CheckBoxAt(tControl* c)
{
    return c != nullptr && (c->ClassKind() == kControlCheckBox || c->ClassKind() == kControlRadioButton)
               ? static_cast<tCheckBox*>(c)
               : nullptr;
}

tListBox* ListBoxAt(tControl* c)
{
    return c != nullptr && c->ClassKind() == kControlListBox ? static_cast<tListBox*>(c) : nullptr;
}

tTableList* TableListAt(tControl* c)
{
    return c != nullptr && c->ClassKind() == kControlTableList ? static_cast<tTableList*>(c) : nullptr;
}
