/*
 * Runs the pop-up of five buttons for one row of a route and makes the store changes behind them.
 * OpenRouteWaypoints passes the row's numbers in, Fill uses them to disable what cannot apply, and
 * OnControlClicked carries out the press. Adding goes either to the map page, through a changed
 * map view, or to the waypoint chooser, whose answer comes back through AddChosenWaypoint to
 * InsertChosenWaypoint. Inserting and removing change the route in the store first; only when that
 * succeeds are the points renumbered, the follower told and the display settings applied.
 */
#include "plotter/pages/route_waypoints_page.h"

#include <optional>

#include "position/navigation/navigation_follower.h"
#include "foundation/group_manager_requests.h"
#include "graphics/view.h"
#include "userdata/map_settings.h"
#include "plotter/pages/map_page_texts.h"
#include "plotter/pages/route_pages_shared.h"
#include "plotter/pages/waypoint_info_page.h"
#include "plotter/route_numbering.h"
#include "search/pages/find_pages.h"
#include "search/route_legs.h"
#include "ui/framework/page_definition.h"
#include "ui/framework/page_manager.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageSize kPageSize{337, 241};
constexpr int32_t kAddingToRouteMode = 4;

constexpr tLanguageText kTitle = {{"Edit Route Waypoints"}};
constexpr tLanguageText kDirectTo = {{"Direct To Waypoint"}};
constexpr tLanguageText kDirectToHelp = {{"Begin navigating this route by navigating directly to this waypoint."}};
constexpr tLanguageText kAddFromMap = {{"Add From Map"}};
constexpr tLanguageText kAddFromMapHelp = {{"Add waypoints to the route using the map."}};
constexpr tLanguageText kAddWaypoint = {{"Add Waypoint"}};
constexpr tLanguageText kAddWaypointHelp = {{"Add a waypoint to the route at this location."}};
constexpr tLanguageText kRemove = {{"Remove Waypoint"}};
constexpr tLanguageText kRemoveHelp = {{"Remove this waypoint from the route."}};
constexpr tLanguageText kView = {{"View Waypoint"}};
constexpr tLanguageText kViewHelp = {{"View the data for this waypoint."}};
constexpr tLanguageText kAddToRoute = {{"Add To Route"}};
constexpr tLanguageText kAddToRouteHelp = {{"Adds the selected waypoint to the route."}};
// The chooser may offer new waypoints, projected ones too.
constexpr uint8_t kChooserNewWaypoints = 1;

using P = tRouteWaypointsPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlPushButton, P::kDirectTo, -1, P::kAddFromMap, -1, -1, 0, 12, 0, 16, 32, 305, 33, &kDirectTo, &kDirectToHelp},
    {kControlPushButton, P::kAddFromMap, P::kDirectTo, P::kAddWaypoint, -1, -1, 0, 12, 0, 16, 72, 305, 33, &kAddFromMap, &kAddFromMapHelp},
    {kControlPushButton, P::kAddWaypoint, P::kAddFromMap, P::kRemove, -1, -1, 0, 12, 0, 16, 112, 305, 33, &kAddWaypoint, &kAddWaypointHelp},
    {kControlPushButton, P::kRemove, P::kAddWaypoint, P::kView, -1, -1, 0, 12, 0, 16, 152, 305, 33, &kRemove, &kRemoveHelp},
    {kControlPushButton, P::kView, P::kRemove, -1, -1, -1, 0, 12, 0, 16, 192, 305, 33, &kView, &kViewHelp},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

void Disable(tControl* c)
{
    if (c != nullptr) c->enabled = 0;
}

// The callback gets a plain window, so the page id is tested before the downcast; an answer that
// arrives for another kind of page is dropped.
void AddChosenWaypoint(tWindow& page, uint16_t slot)
{
    if (page.pageId == kRouteWaypointsPageId) static_cast<tRouteWaypointsPage&>(page).InsertChosenWaypoint(slot);
}

}  // namespace

void OpenRouteWaypoints(const tSharedRef<tWindow>& editor, uint16_t route, uint16_t point, uint16_t waypointSlot,
                        bool mapItem, const tCountedHandle& item)
{
    // The casts turn 0xFFFF into -1, which the page tests as below 0 to mean that the row has no
    // point or no waypoint.
    auto page = tSharedRef<tRouteWaypointsPage>::New(editor, route, static_cast<int16_t>(point),
                                                     static_cast<int16_t>(waypointSlot), mapItem, item);
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}

int32_t InsertRouteWaypoint(int16_t route, int16_t point, int16_t waypoint)
{
    tDataStorageClient store;
    int16_t at = point;
    // A negative point means append: with 5 points stored, at becomes 5, the index after the last
    // one. The follower is later told this resolved index, not -1.
    if (at < 0) (void)store.GetRoutePointCount(route, at);
    const int32_t status = store.InsertRoutePoint(route, at, waypoint);
    // A refused insertion leaves before the numbering and the follower are touched, so both still
    // match the unchanged route.
    if (status != kStoreOk) return status;
    RenumberRoutePoints(route, kMailboxNone);
    NotifyRoutePointInserted(route, at);
    tGroupManagerClient().ApplyDisplaySettings();
    return status;
}

void RemoveRoutePointAndWaypoint(int16_t route, int16_t point)
{
    tDataStorageClient store;
    int16_t slot = -1;
    tWaypointRecord waypoint;
    // The slot and the waypoint's kind are read while the point still exists; after the removal
    // the same index would name the next point or none.
    const bool known = store.GetRoutePoint(route, point, slot) == kStoreOk && store.GetWaypoint(slot, waypoint) == kStoreOk;
    if (store.RemoveRoutePoint(route, point) != kStoreOk) return;
    NotifyRoutePointRemoved(route, point);
    if (known && waypoint.kind != 0) {
        // The count comes after the removal, so that the point just taken out is not counted as a
        // use of its own waypoint.
        int16_t users = 0;
        (void)CountStoredItemsWithKey(slot, users);
        if (users == 0) {
            // The follower hears of the deletion while the slot still holds the waypoint.
            NotifyWaypointDeleted(slot);
            (void)store.DeleteWaypoint(slot);
        }
    }
    RenumberRoutePoints(route, kMailboxNone);
    tGroupManagerClient().ApplyDisplaySettings();
}

tRouteWaypointsPage::tRouteWaypointsPage(const tSharedRef<tWindow>& openerPage, uint16_t route, int16_t point,
                                         int16_t waypointSlot, bool mapItem, const tCountedHandle& item)
    : tWindow(openerPage, kRouteWaypointsPageId, tScreenPoint{0, 0}, kPageSize, 1),
      mRoute(route),
      mPoint(point),
      mWaypoint(waypointSlot),
      mMapItem(mapItem),
      mItem(item)
{
}

void tRouteWaypointsPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

void tRouteWaypointsPage::Fill()
{
    int16_t count = 0;
    (void)tDataStorageClient().GetRoutePointCount(static_cast<int16_t>(mRoute), count);
    // This is a snapshot taken when the page is filled. The buttons and OnControlClicked go by it,
    // while a route that fills up later is caught by the store's status in InsertChosenWaypoint.
    mFull = count >= tDataStorageClient::GetMaxRoutePoints();
    if (mFull) {
        Disable(ControlAt(kAddFromMap));
        Disable(ControlAt(kAddWaypoint));
    }
    if (mPoint < 0) {
        Disable(ControlAt(kRemove));
        Disable(ControlAt(kDirectTo));
    }
    if (mWaypoint < 0) Disable(ControlAt(kView));
    // The focus starts on the first button that can be pressed.
    for (int16_t i = kDirectTo; i <= kView; ++i) {
        const tControl* c = ControlAt(i);
        // On the closing row of a route with room, the first button is disabled and the focus
        // lands on "Add From Map". If all five are disabled, focusIndex keeps the value it had.
        if (c != nullptr && c->enabled != 0) {
            focusIndex = i;
            break;
        }
    }
}

void tRouteWaypointsPage::StartAddFromMap()
{
    tDataStorageClient store;
    const auto route = static_cast<int16_t>(mRoute);
    int16_t count = 0;
    (void)store.GetRoutePointCount(route, count);
    // The index the new points go in at: the row's own point, or the count for the closing row,
    // which appends.
    const int16_t at = mPoint < 0 ? count : mPoint;
    tMapView mapView;
    LoadMapView(0, mapView);
    SaveViewForMode(mapView);
    mapView.mode = kAddingToRouteMode;
    mapView.routeIndex = mRoute;
    // Despite its name, the field is given the insertion index here, which equals the count only
    // when appending.
    mapView.routePointCount = static_cast<uint16_t>(at);
    if (count > 0) {
        int16_t slot = -1;
        tWaypointRecord waypoint;
        // The map is centred on the point before the insertion place: inserting at 3 shows point
        // 2, appending to 5 points shows point 4, and inserting at 0 shows point 0. An empty route
        // or a failed read keeps the centre that was loaded.
        if (store.GetRoutePoint(route, static_cast<int16_t>(at > 0 ? at - 1 : 0), slot) == kStoreOk &&
            store.GetWaypoint(slot, waypoint) == kStoreOk) {
            mapView.centre = waypoint.position;
        }
    }
    ShowMapInMode(mapView);
}

tPageOpenArgs tRouteWaypointsPage::ChooserArgs()
{
    tPageOpenArgs args;
    args.customAction = 1;
    args.actionLabel = LanguageText(&kAddToRoute, language);
    args.actionHelp = LanguageText(&kAddToRouteHelp, language);
    args.onWaypointChosen = AddChosenWaypoint;
    args.opener = tSharedRef<tWindow>(this);
    return args;
}

void tRouteWaypointsPage::InsertChosenWaypoint(uint16_t slot)
{
    std::optional<tMutexGuard> guard;
    // The lock is taken only when the page has a mutex. It is held to the end of the function, so
    // the message for a full route is shown under it too.
    if (mutex != nullptr) guard.emplace(*mutex);
    // mPoint does not move on after an insertion, so a second answer would land in front of the
    // first; with -1 each one goes to the end.
    const int32_t status = InsertRouteWaypoint(static_cast<int16_t>(mRoute), mPoint, static_cast<int16_t>(slot));
    if (status == kRouteFullStatus) {
        ShowPageError(opener ? opener : tSharedRef<tWindow>(this), LanguageText(&kRouteFullText, language));
    }
}

void tRouteWaypointsPage::OnControlClicked(int16_t index)
{
    switch (index) {
    case kDirectTo:
        // Unlike the other buttons, this one tests the row before closing anything, so after the
        // beep the page stays open.
        if (mPoint < 0) {
            (void)BeepInvalidKeyOnce();
            return;
        }
        tNavigationFollower::The().StartNavigation(mRoute, static_cast<uint16_t>(mPoint), 0, 1, 0);
        CloseChain(0);
        tGroupManagerClient().ApplyDisplaySettings();
        break;
    case kAddFromMap:
        // The page closes even when the press is then refused. The code after Close still reads
        // the page's members, so the object has to outlive that call; the cases below use the same
        // order.
        Close();
        if (mFull) {
            (void)BeepInvalidKeyOnce();
            return;
        }
        StartAddFromMap();
        break;
    case kAddWaypoint: {
        Close();
        if (mFull) {
            (void)BeepInvalidKeyOnce();
            return;
        }
        // The chooser opens over the route editor and answers this page.
        OpenFindChooser(opener ? *opener : *this, ChooserArgs(), kChooserNewWaypoints);
        break;
    }
    case kRemove:
        Close();
        if (mPoint < 0) {
            (void)BeepInvalidKeyOnce();
            return;
        }
        RemoveRoutePointAndWaypoint(static_cast<int16_t>(mRoute), mPoint);
        break;
    case kView:
        Close();
        if (mWaypoint < 0) {
            (void)BeepInvalidKeyOnce();
            return;
        }
        if (opener) {
            tPageOpenArgs args;
            args.enableNavigation = 0;
            // The flag and the handle go together: a stored waypoint passes true with an empty
            // handle, a map item false with its own handle.
            OpenPoiInfo(*opener, !mMapItem, static_cast<uint16_t>(mWaypoint), mMapItem ? mItem : tCountedHandle(),
                        false, args, false);
        }
        break;
    default: break;
    }
}
