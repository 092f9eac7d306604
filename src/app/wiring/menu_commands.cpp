// The menu commands that do more than open a page or flip a setting: checks
// before a page opens, information about the selection or the destination,
// the trail route, switching the selected window, resetting every option
// and the software information message. All run in the GroupManager task.
#include "faces/event_core.h"
#include "faces/event_generator_client.h"
#include "faces/event_settings.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "events/selected_map_item.h"
#include "foundation/group_manager_requests.h"
#include "graphics/view.h"
#include "host/build_text.h"
#include "kernel/debug_log.h"
#include "maps/database/database_client.h"
#include "userdata/map_settings.h"
#include "plotter/pages/chart_detail_pages.h"
#include "plotter/pages/trail_edit_page.h"
#include "plotter/pages/waypoint_info_page.h"
#include "plotter/pages/route_pages_shared.h"
#include "plotter/route_numbering.h"
#include "position/gps/gps_client.h"
#include "foundation/map_coordinates.h"
#include "search/map_search.h"
#include "search/pages/find_pages.h"
#include "search/pages/highway_exit_pages.h"
#include "faces/tests_client.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/page_manager_client.h"
#include "ui/services/menu_handlers.h"
#include "ui/services/menu_item_window.h"
#include "ui/services/menu_server.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr int32_t kSetLocalTimePage = 2013;
constexpr int32_t kRoutePlanningPage = 2010;
constexpr int32_t kNoticeTimeoutMs = 5000;
// The altitude SelectDestination passes on for a new waypoint, as it has no altitude of its own to
// give.
constexpr int32_t kNoAltitude = -10000;
constexpr int32_t kDestinationSymbol = 10000;
constexpr int32_t kFullMapLayout = 3;
constexpr int32_t kPositionEntryMode = 1;
// The store status of a full waypoint table.
constexpr int32_t kStoreNoSlot = 3;

constexpr tLanguageText kSoftwareInformationTitle = {{"Software Information"}};
constexpr tLanguageText kVersionWord = {{"Version"}};
constexpr tLanguageText kMapDataNotice = {
    {"Map data is for planning use only.\nCheck it against official charts."}};
constexpr tLanguageText kNoFixForTime = {{"You must first acquire your position before you set your local time."}};
constexpr tLanguageText kDemoRoutes = {{"Cannot plan routes in Demo Mode."}};
constexpr tLanguageText kDemoExit = {{"To exit Demo Mode, connect a transducer or GPS module to the unit."}};
constexpr tLanguageText kSimulatorRuns = {{"Cannot initialize the GPS while simulating."}};
constexpr tLanguageText kInstructionsTitle = {{"Instructions"}};
constexpr tLanguageText kInstructionsText = {{"Move the cursor near your location and press the ENT key."}};
constexpr tLanguageText kWorkingTitle = {{"Working..."}};
constexpr tLanguageText kWorkingText = {{"Creating a route from the trail. Please wait."}};
constexpr tLanguageText kHomeRouteName = {{"(Home)"}};
constexpr tLanguageText kOutOfSpace = {
    {"Out of data storage space. Delete waypoints, routes, icons, or trails to free storage."}};
constexpr tLanguageText kNoMoreWaypoints = {
    {"No more waypoints are allowed. You must delete an existing waypoint before another can be added."}};
// Not translated.
constexpr char kNoticeTitle[] = "Notice";
constexpr char kLowerSelected[] = "The lower window is now the selected window.";
constexpr char kUpperSelected[] = "The upper window is now the selected window.";
constexpr char kAnchorName[] = "Anchor";

tString Text(const tLanguageText& text, const tMenuItemWindow& item)
{
    return LanguageText(&text, item.language);
}

void ShowError(tMenuItemWindow& item, const tLanguageText& text)
{
    ShowMenuError(item, Text(text, item));
}


// The map feature kinds the selected item is shown by.
enum : int32_t {
    kMapFeaturePlace = 1,
    kMapFeaturePort = 5,
    kMapFeatureChartObject = 6,
    kMapFeatureExit = 8,
    kMapFeaturePoint = 9,
    kMapFeatureTideStation = 10,
    kMapFeatureCurrentStation = 11,
};

}  // namespace

// Puts the product name, the version, the build text and the map notice into one message. The
// result of the version call is ignored: version starts as zeros, so if nothing is stored the
// message still appears, showing 0.0.0.
void SelectSoftwareInformation(tMenuItemWindow& item, int32_t /*key*/)
{
    tString product;
    tString second;
    int32_t first = 0;
    int32_t number = 0;
    int16_t version[3] = {};
    (void)tTestsClient().TestsGetVersionInfo(product, first, number, version, second);
    tString text(product);
    text.Append(tString("\n"));
    text.Append(Text(kVersionWord, item));
    text.Append(tString(" "));
    // Dots go between the numbers only: {1, 2, 3} becomes "1.2.3".
    for (int32_t i = 0; i < 3; ++i) {
        if (i > 0) text.AppendChar('.');
        text.AppendInt(version[i]);
    }
    text.Append(tString("\n"));
    text.Append(tString(kBuildText));
    text.Append(tString("\n\n"));
    text.Append(Text(kMapDataNotice, item));
    ShowMenuNotice(item, Text(kSoftwareInformationTitle, item), text, 0, true);
}

// Deletes the stored record groups first and only then has the event generator reload, so that it
// does not pick up the old settings again. Negative entries in kResetGroups are skipped.
void FactoryResetSettings()
{
    tDataStorageClient store;
    for (int16_t group : kResetGroups) {
        if (group >= 0) (void)store.DeleteRecordGroup(group);
    }
    tMenuServerClient().CloseAllMenus();
    tEventGeneratorClient().EventGeneratorReloadSettings();
}

// Goes further than FactoryResetSettings, which it runs first: the named attributes are cleared as
// well, and the language goes back to 0. The display settings, the layouts and the start-up
// sequence come last because they should work from the cleared store.
void ResetAllOptions(tMenuItemWindow& /*item*/)
{
    FactoryResetSettings();
    tDataStorageClient store;
    (void)store.ClearNamedAttributes();
    DatabasePostRequest12();
    tGroupManagerClient gm;
    gm.SetLanguage(0);
    gm.ApplyDisplaySettings();
    tPageManagerClient().RebuildLayouts(true);
    gm.RunStartupSequence();
}

void SelectSetLocalTime(tMenuItemWindow& item, int32_t /*key*/)
{
    bool fix = false;
    {
        // The core mutex is held only while the flag is copied, so neither the page nor the error
        // message is opened under it.
        tMutexGuard guard(CoreMutex());
        fix = tNavigationFollower::The().current.valid != 0;
    }
    if (fix) {
        item.OpenMenuPage(kSetLocalTimePage);
        return;
    }
    LogMessage("NotLocked");
    ShowError(item, kNoFixForTime);
}

void SelectRoutePlanning(tMenuItemWindow& item, int32_t /*key*/)
{
    if (!CoreDemoMode()) {
        item.OpenMenuPage(kRoutePlanningPage);
        return;
    }
    tString text = Text(kDemoRoutes, item);
    text.Append(tString("\n\n"));
    text.Append(Text(kDemoExit, item));
    ShowMenuError(item, text);
}

void SelectRecentFinds(tMenuItemWindow& item, int32_t /*key*/)
{
    // The recent-finds list of the search pages; the menus stay open below.
    tFindByNearestArgs args;
    args.fromPresentPosition = 1;
    args.userData = 1;
    args.recent = 1;
    args.open = tPageOpenArgs{};
    args.closeOpener = 1;
    OpenFindByNearestPage(item, args);
}

// Refuses while the GPS simulator is on. Otherwise it switches map view 0 to position entry, keeps
// in that view what is needed to go back, and shows the full map with a short instruction.
void SelectInitializeGps(tMenuItemWindow& item, int32_t /*key*/)
{
    tGpsSimulatorSettings simulator;
    tGpsClient().LoadSimulatorSettings(simulator);
    if (simulator.on) {
        ShowError(item, kSimulatorRuns);
        return;
    }
    tMenuServerClient().CloseAllMenus();
    tMapView view;
    LoadMapView(0, view);
    view.mode = kPositionEntryMode;
    tDataStorageClient store;
    // Both start at 0 and the results of the reads are ignored, so a read that stores nothing
    // leaves 0 as the place to return to. They have to be read before ShowPage below changes the
    // current page.
    int32_t layout = 0;
    int32_t page = 0;
    (void)store.GetCurrentPageLayout(layout);
    (void)store.GetLayoutActiveWindow(layout, page);
    view.returnPageGroup = layout;
    view.returnPageId = page;
    // Range, cursor and centre are copied while they still hold the user's values; up to here only
    // the mode and the return page of the view have been changed.
    view.savedRange = view.range;
    view.savedCursorShown = view.cursorShown;
    view.savedCursorPosition = view.cursorPosition;
    view.savedCentre = view.centre;
    // Saved before the page is shown, so that the view is already in position entry mode when the
    // full map comes up.
    SaveMapView(0, view, false);
    tGroupManagerClient().ShowPage(kFullMapLayout, 0);
    ShowMenuNotice(item, Text(kInstructionsTitle, item), Text(kInstructionsText, item), kNoticeTimeoutMs, true);
}

// Opens the page that fits the selection, by precedence: a user waypoint first, then a trail, then
// a map feature by its type. The menus are closed in every case, even when no page follows.
void SelectSelectedItem(tMenuItemWindow& item, int32_t /*key*/)
{
    tMenuServerClient().CloseAllMenus();
    const tSelectedMapItem selected = SelectedMapItem(CoreActiveMapWindow());
    if (selected.userWaypoint != 0) {
        // A stored waypoint is passed by its slot with an empty map handle. The map features below
        // do the reverse: their handle, with 0xFFFF in place of a slot.
        OpenWaypointInfo(item, true, static_cast<uint16_t>(selected.waypointIndex), tCountedHandle(), false, false);
        return;
    }
    const int32_t type = selected.featureType;
    tPlaceRecord place;
    // This read supplies the position by which the kMapFeaturePlace case looks up its feature.
    if (selected.hasData != 0 && (type == kMapFeatureExit || type == kMapFeaturePoint || type == kMapFeaturePlace)) {
        (void)DatabaseGetPlaceRecord(selected.mapObject, place);
    }
    if (selected.trail != 0) {
        OpenWaypointPage<tEditTrailPage>(item, static_cast<uint16_t>(selected.trailIndex));
        return;
    }
    if (selected.hasData == 0) return;
    switch (type) {
    case kMapFeaturePoint:
        OpenWaypointInfo(item, false, 0xFFFF, selected.mapObject, false, false);
        break;
    case kMapFeaturePlace: {
        tCountedHandle feature;
        // A result of 0 means the feature was found. With any other result no page opens.
        if (FindFeatureCached(place.position, OneLineName(selected.name), feature) == 0) {
            OpenWaypointInfo(item, false, 0xFFFF, feature, false, false);
        }
        break;
    }
    case kMapFeatureCurrentStation:
    case kMapFeatureTideStation:
        (void)OpenStationPageOfKind(item, selected.featureType, selected.mapObject);
        break;
    case kMapFeaturePort:
        OpenPortInfoPage(item, selected.mapObject);
        break;
    case kMapFeatureChartObject:
        OpenObjectInfoPage(item, selected.mapObject);
        break;
    case kMapFeatureExit:
        OpenHighwayExitPage(item, selected.highway, selected.exit);
        break;
    // Types without a page of their own, for example 2 or 7, are only logged.
    default: LogMessage("MapFeatureType: %d", type); break;
    }
}

// Moves the selection between the first two windows of the current page. It finds which of them is
// the upper one, stores the other choice, shows the page again and tells the user which window is
// now selected. If the layout cannot be read or there is no such pair, it ends without a message.
void SelectToggleActiveMap(tMenuItemWindow& item, int32_t /*key*/)
{
    tMenuServerClient().CloseAllMenus();
    tDataStorageClient store;
    int32_t layout = 0;
    int32_t page = 0;
    if (store.GetCurrentPageLayout(layout) != kStoreOk) return;
    (void)store.GetLayoutActiveWindow(layout, page);
    // The upper window is the one of the first two at (0, 0); a page without
    // a second window has nothing to switch to.
    int16_t upper = -1;
    int16_t readable = 0;
    for (int16_t k = 0; k < 2; ++k) {
        int32_t key[2] = {};
        int16_t position[2] = {};
        int16_t size[2] = {};
        tDataItemRef data;
        // A window that cannot be read is not counted, which is how a page with a single window is
        // recognised after the loop.
        if (store.GetWindowItem(layout, page, k, key, position, size, data) != kStoreOk) continue;
        ++readable;
        if (upper < 0 && position[0] == 0 && position[1] == 0) upper = k;
    }
    // One readable window at (0, 0) would have set upper, so it is taken back here and the command
    // ends on the next line.
    if (readable < 2) upper = -1;
    if (upper < 0) return;
    int16_t current = 0;
    (void)store.GetWindowSelectedItem(layout, page, current);
    int16_t focus = upper;
    const char* text = kUpperSelected;
    if (current == upper) {
        // Picks the other index of the pair. With upper 0 and current 0 the focus becomes 1; with
        // upper 1 and current 1 it becomes 0. If the upper window was not the current one, the
        // focus stays at upper, as set above.
        focus = current == 0 ? 1 : 0;
        text = kLowerSelected;
    }
    (void)store.SetWindowSelectedItem(layout, page, focus);
    // Shows the same layout and page again, after the new selection has been stored, so that the
    // display follows it.
    tGroupManagerClient().ShowPage(layout, page);
    ShowMenuNotice(item, tString(kNoticeTitle), tString(text), kNoticeTimeoutMs, true);
}

void SelectCurrentRoute(tMenuItemWindow& item, int32_t /*key*/)
{
    const int16_t route = FollowedRoute();
    // A negative index means there is no route to edit; the check also keeps it from turning into
    // a large number in the cast below.
    if (route < 0) return;
    OpenEditRoute(tSharedRef<tWindow>(&item), static_cast<uint16_t>(route));
}

// Stores a new waypoint and opens its page, or shows why it could not be stored. The store's
// status is returned in either case. With anchor set, the given name is replaced by the fixed
// anchor name.
int32_t MakeDestinationWaypoint(tMenuItemWindow& item, const tMercatorPoint& position, bool anchor,
                                const tString& name, int32_t created, int32_t altitude)
{
    tWaypointRecord waypoint;
    waypoint.position = position;
    waypoint.altitude = altitude;
    waypoint.name = anchor ? tString(kAnchorName) : name;
    waypoint.created = created;
    waypoint.symbol = kDestinationSymbol;
    // Any kind other than 0 makes the waypoint removable: SelectNavigateTrail deletes such points
    // together with a home route that uses them.
    waypoint.kind = 1;
    int16_t slot = -1;
    const int32_t status = tDataStorageClient().AddWaypoint(waypoint, slot);
    if (status == kStoreOk) {
        OpenWaypointInfo(item, true, static_cast<uint16_t>(slot), tCountedHandle(), false, false);
    } else if (status == kStoreNoSlot) {
        ShowError(item, kNoMoreWaypoints);
    } else {
        ShowError(item, kOutOfSpace);
    }
    return status;
}

// Opens information about the point being navigated to. A stored waypoint is preferred, then a map
// feature with the same name and position; if neither is there, the destination is stored as a new
// waypoint. Does nothing when no navigation is running.
void SelectDestination(tMenuItemWindow& item, int32_t /*key*/)
{
    if (!tNavigationFollower::The().IsNavigating()) return;
    tNavigationState state;
    LoadNavigationState(state);
    tDataStorageClient store;
    tWaypointRecord r;
    int16_t slot = -1;
    const tMercatorPoint destination = LatLonToMercator(state.target);
    if (state.onRoute != 0) {
        // On a route the destination is the point of the current leg, so its slot comes from the
        // route and its record from that slot.
        const bool read = store.GetRoutePoint(state.route, state.leg, slot) == kStoreOk &&
                          store.GetWaypoint(slot, r) == kStoreOk;
        if (!read) {
            // If either read fails, name and position come from the navigation state. Kind 2 then
            // keeps the test below from opening a waypoint page with a slot that could not be
            // read.
            r.name = state.targetName;
            r.position = destination;
            r.kind = 2;
        }
    } else {
        r.kind = state.targetKind;
        // Off a route, the slot in the state is used only if the target is of kind 0 or 1 and
        // toWaypoint is set; otherwise slot stays at -1.
        if ((state.targetKind == 0 || state.targetKind == 1) && state.toWaypoint != 0) {
            slot = state.targetWaypoint;
            (void)store.GetWaypoint(slot, r);
        } else {
            r.name = state.targetName;
            r.position = destination;
        }
    }
    // The kind alone is not enough: a target of kind 0 or 1 with neither toWaypoint nor a route
    // still has slot -1, which the cast would turn into 0xFFFF.
    if ((r.kind == 0 || r.kind == 1) && (state.toWaypoint != 0 || state.onRoute != 0)) {
        OpenWaypointInfo(item, true, static_cast<uint16_t>(slot), tCountedHandle(), false, false);
        return;
    }
    // The search comes before storing, so that a destination already on the map does not get a
    // duplicate waypoint. A destination whose state has keepPosition set is stored under the
    // anchor name.
    tCountedHandle feature;
    if (FindFeatureCached(r.position, OneLineName(r.name), feature) == 0) {
        OpenWaypointInfo(item, false, 0xFFFF, feature, false, false);
        return;
    }
    (void)MakeDestinationWaypoint(item, r.position, state.keepPosition != 0, r.name, 0, kNoAltitude);
}

// First half of turning a trail into a route: removes the home routes left from before, then
// requests the points of the active trail. FinishTrailRoute does the second half, building the new
// route and starting navigation on it.
void SelectNavigateTrail(tMenuItemWindow& item, int32_t /*key*/)
{
    ShowMenuNotice(item, Text(kWorkingTitle, item), Text(kWorkingText, item), 0, false);
    const tString home = Text(kHomeRouteName, item);
    tDataStorageClient store;
    bool removed = true;
    // Each deletion ends the inner loop and starts again with a fresh count, because the positions
    // given to GetRouteIndexAt may shift when a route goes. With home routes at positions 1 and 2,
    // the first pass deletes one, the second finds the other, and a third finds none and ends the
    // loop.
    while (removed) {
        removed = false;
        int16_t count = 0;
        (void)store.GetRouteCount(count);
        for (int16_t n = 0; n < count && !removed; ++n) {
            int16_t route = -1;
            tString name;
            // A route whose index or name cannot be read is passed over and left in the store.
            if (store.GetRouteIndexAt(n, route) != kStoreOk || store.GetRouteName(route, name) != kStoreOk) continue;
            if (name.NotEquals(home)) continue;
            // The event generator is told before the route is deleted, and likewise before each
            // waypoint below, so that it hears of the deletion while the data still exists.
            tEventGeneratorClient().EventGeneratorNavRouteDeleted(route);
            int16_t points = 0;
            (void)store.GetRoutePointCount(route, points);
            for (int16_t k = 0; k < points; ++k) {
                int16_t slot = -1;
                tWaypointRecord waypoint;
                if (store.GetRoutePoint(route, k, slot) != kStoreOk || store.GetWaypoint(slot, waypoint) != kStoreOk) {
                    continue;
                }
                // Points of kind 0 are kept even though their route goes; only the other kinds are
                // deleted with it.
                if (waypoint.kind == 0) continue;
                tEventGeneratorClient().EventGeneratorNavWaypointDeleted(slot);
                (void)store.DeleteWaypoint(slot);
            }
            (void)store.DeleteRoute(route);
            removed = true;
        }
    }
    // Requested only after the clean-up, so the old home routes and their points no longer take up
    // room when the new route is built.
    tSearchFrontEnd::The().RequestTrailPoints(static_cast<int16_t>(LoadActiveTrail()));
}

// Second half of SelectNavigateTrail: builds the home route from the trail result and starts
// navigation on it. A negative route means none was built; the menus are then closed, but
// navigation and display settings stay as they were.
void FinishTrailRoute(tMenuItemWindow& item)
{
    tMenuServerClient().CloseAllMenus();
    const int16_t route = BuildRouteFromTrailResult(tSharedRef<tWindow>(&item), Text(kHomeRouteName, item), true);
    if (route < 0) return;
    tNavigationFollower::The().StartNavigation(static_cast<uint16_t>(route), 0, 1, 1, 0);
    tGroupManagerClient().ApplyDisplaySettings();
}
