/*
 * Runs one map window: it keeps the view, the vessel's state and the picture's geometry, and
 * decides when the map is redrawn. Fill sets the sizes and per-window state, and Update reloads
 * the stored settings, lays out the title and starts a redraw. After that OnBroadcast drives the
 * page, with position updates, drawing progress, search results and timed redraws arriving as
 * numbered events. A shown cursor holds the map still; otherwise the centre follows the vessel or
 * the destination. OnDeactivate cancels drawing and gives back what the page shares with the
 * registry and the overlay.
 */
#include "plotter/pages/map_page.h"

#include <cmath>

#include "events/event_generator.h"
#include "faces/event_generator_client.h"
#include "events/map_view_registry.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "foundation/group_manager_requests.h"
#include "host/product_model.h"
#include "maps/database/database_client.h"
#include "maps/database/database.h"
#include "maps/drawing/map_draw_walk.h"
#include "search/map_search.h"
#include "ui/services/menu_server.h"
#include "userdata/data_storage_client.h"
#include "plotter/pages/map_page_texts.h"
#include "plotter/waypoint_creation.h"
#include "ui/framework/language_text.h"
#include "ui/framework/ui_service_calls.h"
#include "ui/services/group_manager.h"

const int32_t kMapPageEvents[kMapPageEventCount] = {1, 10, 14, 15, 16, 17, 18, 19, 20, 37, 38, 50, 51};

namespace {

uint32_t EventGeneratorClock()
{
    return tEventGenerator::The().MillisecondClock();
}

constexpr uint32_t kCursorUpMs = 300000;
constexpr uint32_t kFullRedrawMs = 300000;
constexpr int32_t kLargeWidth = 415;
constexpr int32_t kLargeHeight = 200;
// Knots to kilometres an hour, then to metres a second: 10 knots give about 5.14.
constexpr double kKnotsToMs = 1.8519999999942989 * 0.2777777777777778;
constexpr double kRotationRangeLimit = 643737.6;

}  // namespace

// The constructor already reads this clock, so a replacement has to be set before a page is made.
uint32_t (*tMapPage::clock)() = EventGeneratorClock;

tSharedRef<tWindow> MakeMapPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tMapPage>::New(args));
}

// The map area starts as the whole window with inclusive edges, so x 0 and width 640 give a right
// edge of 639; LayoutMapArea narrows it later. The registry user added here is removed in
// OnDeactivate, not in the destructor.
tMapPage::tMapPage(const tPageArgs& args)
    : tWindow(args, args.position, args.size, 0)
{
    eventList = kMapPageEvents;
    eventCount = kMapPageEventCount;
    titleFont = 12;
    cursorUpDeadline = clock() + kCursorUpMs;
    areaLeft = x;
    areaTop = y;
    areaRight = static_cast<int16_t>(x + width - 1);
    areaBottom = static_cast<int16_t>(y + height - 1);
    tMapViewRegistry::The().AddUser();
}

tMapPage::~tMapPage()
{
    // The global points at a member of this page, so it must not outlive it. It is cleared only
    // while it is still ours, since another page's layout may have taken its place.
    if (ActiveOverlayLayout == &boxes) ActiveOverlayLayout = nullptr;
}

void tMapPage::OnChildResult(int16_t result)
{
    auto question = pendingQuestion;
    // Cleared before the call, so that a handler which asks a further question does not have it
    // wiped on return.
    pendingQuestion = nullptr;
    if (question != nullptr) question(*this, result);
}

// While the cursor is shown and the stored mode is unchanged, the live view wins, so the cursor
// and centre are not reset under the user. Otherwise the stored view replaces it and the cursor's
// time starts again. True tells Update to work out the rotation anew.
bool tMapPage::ReloadViewState()
{
    tMapView stored;
    LoadMapView(windowIndex, stored);
    bool changed = false;
    if (!(mapView.cursorShown && stored.mode == mapView.mode)) {
        mapView = stored;
        cursorUpDeadline = clock() + kCursorUpMs;
        changed = true;
    }
    LoadMapSettings(windowIndex, settings);
    // The chosen orientation counts only in modes 0 and 3; the others are drawn north up.
    orientation = mapView.mode == 0 || mapView.mode == 3 ? settings.orientation : 0;
    (void)LoadMapOptions(windowIndex, options);
    LoadMapCategories(windowIndex, categories);
    LoadSettingsItem43(trailSettings);
    return changed;
}

// Takes the frame and title state that BuildTitle sets, so it runs again whenever that changes.
// For example, a framed window without a title has a frameOffset of 3, so the map starts 5 below
// the top; with 5 off each side, a window 640 wide leaves a map 630 wide.
void tMapPage::LayoutMapArea()
{
    const int16_t titleLess = framed ? static_cast<int16_t>(frameOffset + 2) : 0;
    const int16_t top = titleShown ? 27 : titleLess;
    const int16_t side = framed ? 5 : 0;
    const int16_t bottomMargin = framed ? (largeWindow ? 3 : 5) : 0;
    areaLeft = static_cast<int16_t>(x + side);
    areaTop = static_cast<int16_t>(y + top);
    areaRight = static_cast<int16_t>(right - side);
    areaBottom = static_cast<int16_t>(bottom - bottomMargin);
    mapWidth = static_cast<int16_t>(areaRight - areaLeft + 1);
    mapHeight = static_cast<int16_t>(areaBottom - areaTop + 1);
    // The reference size is frozen while the cursor is shown, unless it has not been set yet.
    if (!mapView.cursorShown || refWidth == 0 || refHeight == 0) {
        refWidth = mapWidth;
        refHeight = mapHeight;
    }
}

void tMapPage::BuildTitle()
{
    tString t = MapModeTitle(mapView.mode, language);
    if (simulated) {
        if (!t.IsEmpty()) t.Append(tString(" - "));
        t.Append(LanguageText(&kSimulatingText, language));
    }
    // The plain map carries no title unless the position is simulated.
    if (mapView.mode == 0 && !simulated) t.Clear();
    if (t.IsEmpty() && windowsShown == 2 && width == 640 && mapView.mode != 0) {
        t = tString("Active ");
        t.Append(MapModeTitle(mapView.mode, language));
    }
    title = t;
    if (!t.IsEmpty()) {
        titleShown = true;
        titleBand = 22;
        frameOffset = 25;
        framed = true;
    } else {
        titleShown = false;
        titleBand = 0;
        // Without a title, the frame is dropped only for a window of at least 640 by 480 that does
        // not count as large.
        framed = !(width >= 640 && height >= 480 && !largeWindow);
        frameOffset = framed ? 3 : 0;
    }
    LayoutMapArea();
}

void tMapPage::UpdateFromGps()
{
    const bool wasSimulated = simulated;
    {
        // One lock covers the whole copy, so position, heading and speed come from the same
        // record. The block ends before CentreOnVessel takes this mutex again.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        const tNavigationRecord& f = tNavigationFollower::The().current;
        fix = f.valid != 0;
        // The present position, with or without a fix (then the last one
        // known, or the simulator's): the one every page shows.
        vessel = LatLonToMercator(f.position);
        course = f.heading;
        // The remainder is taken after rounding, so 359.8 degrees becomes 360 and then 0.
        courseDegrees = static_cast<int32_t>(std::lround(f.heading * 180.0 / 3.141592653589793)) % 360;
        speedKnots = f.speed;
        simulated = f.simulated != 0;
        differential = f.differential != 0;
        desiredTrack = f.navigationActive != 0
                           ? static_cast<int32_t>(std::lround(f.trackBearing * 180.0 / 3.141592653589793)) % 360
                           : 0;
    }
    // The magnetic variation of the cursor's bearing is taken at the unit's
    // clock, as the waypoint pages take it.
    timeSeconds = WaypointTimeNow();
    speedMs = static_cast<float>(speedKnots * kKnotsToMs);
    const double cosLat = std::cos(MercatorToLatLon(vessel).latitude);
    // Mercator distances stretch by one over the cosine of the latitude, so at 60 degrees the
    // speed on the map is twice that over the ground. Next to a pole the division is avoided and
    // the speed is 0.
    mercatorSpeed = cosLat > 1e-9 ? speedMs / cosLat : 0.0;
    // Counts updates with a fix in a row, stopping at 2; one update without a fix returns it to 0.
    fixCount = fix ? (fixCount < 2 ? fixCount + 1 : 2) : 0;
    if (simulated != wasSimulated) BuildTitle();
    // With the compass overlay on, both picture descriptions keep the course they had, while the
    // vessel's position below is still moved.
    if (!settings.compassOverlay) {
        pictureDrawing.course = course;
        pictureDrawing.courseDegrees = courseDegrees;
        pictureShownDesc.course = course;
        pictureShownDesc.courseDegrees = courseDegrees;
    }
    pictureDrawing.vessel = vessel;
    pictureShownDesc.vessel = vessel;
    // With the cursor shown the map stays put and only the cursor's figures are recalculated.
    if (mapView.cursorShown) {
        QueueCursorCalculation();
    } else {
        CentreOnVessel();
        tooFar = mapView.centre.y > kLatitudeCap || mapView.centre.y < -kLatitudeCap;
        UpdateRotation();
        if (largeWindow) QueueCursorCalculation();
    }
}

// The destination is centred only when that setting is on and navigation is active; otherwise the
// centre falls back to the vessel.
void tMapPage::CentreOnVessel()
{
    tMutexGuard guard(tEventGenerator::The().Mutex());
    const tNavigationRecord& f = tNavigationFollower::The().current;
    if (settings.viewDestination && f.navigationActive != 0) {
        mapView.centre = LatLonToMercator(f.target);
    } else {
        mapView.centre = LatLonToMercator(f.position);
    }
}

// Beyond the range limit the map goes back to north up, unless the compass overlay or auto zoom is
// on. Orientation 2 uses the desired track, which is 0 without active navigation, so the map then
// also points north. An orientation not listed leaves the rotation as it was.
void tMapPage::UpdateRotation()
{
    if (mapView.range <= kRotationRangeLimit || settings.compassOverlay || settings.autoZoom) {
        switch (orientation) {
        case 0: rotation = 0; break;
        case 1:
        case 4: rotation = static_cast<int16_t>(courseDegrees); break;
        case 2: rotation = static_cast<int16_t>(desiredTrack); break;
        default: break;
        }
    } else {
        rotation = 0;
    }
}

void tMapPage::Fill()
{
    windowIndex = pageId.number == 3002 ? 0 : 1;
    LoadMapView(windowIndex, mapView);
    largeWindow = width > kLargeWidth && height > kLargeHeight;
    int32_t layout = -1;
    int32_t layoutWindow = -1;
    GroupManagerCurrentPageLayout(layout, layoutWindow);
    // This one layout window is never treated as large, whatever its size.
    if (layout == 3 && layoutWindow == 2) largeWindow = false;
    showRangeBox = true;
    rotation = 0;
    stepCounter = kCursorStepFirst;
    windowsShown = IsSplitLayoutWindow() ? 2 : 1;
    speedGaugeScale = tEventGeneratorClient().LoadSpeedGaugeScale();
    LoadMapSettings(windowIndex, settings);
    // The surface sizes below are derived from mapWidth and mapHeight, so the layout must come
    // first.
    LayoutMapArea();
    SurfaceMargins(mapWidth, marginX, marginY);
    surfaceWidth = static_cast<int16_t>(SurfaceSide(mapWidth, marginX));
    surfaceHeight = static_cast<int16_t>(SurfaceSide(mapHeight, marginY));
    // Stays -1 when the layout does not list this page; items that cannot be read are skipped.
    layoutItemX = -1;
    if (layout >= 0 && layoutWindow >= 0) {
        tDataStorageClient store;
        int16_t count = 0;
        if (store.GetWindowItemCount(layout, layoutWindow, count) != kStoreOk) count = 0;
        for (int16_t i = 0; i < count; ++i) {
            int32_t key[2] = {};
            int16_t position[2] = {};
            int16_t size[2] = {};
            tDataItemRef data;
            if (store.GetWindowItem(layout, layoutWindow, i, key, position, size, data) != kStoreOk) continue;
            if (key[0] == pageId.group && key[1] == pageId.number) {
                layoutItemX = position[0];
                break;
            }
        }
    }
    if (mapView.mode == kMapModeRoutePlanning || mapView.mode == kMapModeRouteView) {
        tSearchFrontEnd::The().NavigationChanged();
        LookUpRouteNeighbours();
    }
    boxes = LoadOverlayLayout(OverlayItemStyle(layout, layoutWindow, pageId.number, false));
    boxView.Refresh(view, language);
    boxes.drawCount = 0;
}

void tMapPage::SetMenuPrompt()
{
    const tString prompt = MapModePrompt(mapView.mode, language);
    promptSet = !prompt.IsEmpty();
    // Flag 1: MENU reaches the main menu; 0: the prompt is shown instead.
    tMenuServerClient().SetMenuHint(promptSet ? 0 : 1, prompt);
}

// Finds the features on either side of the position routePointCount in the route. With 5 points
// and a count of 2, points 1 and 2 are looked up; a count of 0 has no previous neighbour and a
// count of 5 no next one. Both handles are emptied first, so a failed read leaves no stale
// neighbour.
void tMapPage::LookUpRouteNeighbours()
{
    previousNeighbour = tCountedHandle();
    nextNeighbour = tCountedHandle();
    tDataStorageClient store;
    const int16_t route = static_cast<int16_t>(mapView.routeIndex);
    int16_t points = 0;
    if (store.GetRoutePointCount(route, points) != kStoreOk) return;
    auto lookUp = [&](int32_t position, tCountedHandle& out) {
        int16_t slot = -1;
        if (store.GetRoutePoint(route, static_cast<int16_t>(position), slot) != kStoreOk) return;
        tWaypointRecord w;
        if (store.GetWaypoint(slot, w) != kStoreOk || w.kind != 2) return;
        (void)FindFeatureCached(w.position, w.name, out);
    };
    if (mapView.routePointCount > 0) lookUp(mapView.routePointCount - 1, previousNeighbour);
    if (mapView.routePointCount < points) lookUp(mapView.routePointCount, nextNeighbour);
}

void tMapPage::RefreshDrawnItems()
{
    tDatabase& database = TheDatabase();
    if (windowIndex >= kViewSlots) return;
    tMutex& slot = database.slotMutex[windowIndex];
    // If the drawing side holds the slot, the page keeps its previous list instead of waiting.
    if (!MutexTryLock(slot)) return;
    drawnItems = database.blockArrayRefs[windowIndex];
    drawnItemCount = database.blockArrayRefCount[windowIndex];
    MutexUnlock(slot);
}

void tMapPage::AfterOpen()
{
    tGroupManagerClient client;
    const tPopupId self{pageId.group, pageId.number};
    for (int32_t key = 0; key < 4; ++key) client.SetPopupOptions(self, key, 1, 50);
    client.SetPopupOptions(self, 9, 1, 200);
    client.SetPopupOptions(self, 10, 1, 200);
    client.SetPopupParameter(self, 1);
}

// The order matters: the stored view is reloaded before the title and prompt, which depend on its
// mode, and the title fixes the map area before a redraw is started.
void tMapPage::Update()
{
    {
        tSonarClient sonar;
        sonar.LoadSonarSource(sonarSource);
    }
    units = LoadUnitSettings();
    unit = DistanceUnit(units.units[0]);
    const bool changed = ReloadViewState();
    boxView.Refresh(view, language);
    BuildTitle();
    SetMenuPrompt();
    format = MakePositionFormatContext(LoadCoordinateSettings(), 0, language);
    if (!mapView.cursorShown) CentreOnVessel();
    tooFar = mapView.centre.y > kLatitudeCap || mapView.centre.y < -kLatitudeCap;
    (void)SetRange(0);
    ResetCursorTexts();
    UpdateFromGps();
    if (changed) UpdateRotation();
    // An idle registry means the surface can be taken now, so the handler of event 16 is called
    // directly.
    if (tMapViewRegistry::The().Idle()) OnSurfaceReady();
    RestartMapRedraw();
    // Modes other than 0 work with the cursor, so it is brought up at once unless the centre lies
    // beyond the latitude cap.
    if (!mapView.cursorShown && mapView.mode != 0) {
        if (tooFar) ExitRelease();
        else EnterCursorMode();
    }
    if (mapView.cursorShown && !tooFar) {
        tScreenPoint s;
        const tMapPicture& p = pictureDrawing;
        bool inside = false;
        if (p.viewport && p.viewport->WorldToScreenIfNear(mapView.cursorPosition, s)) {
            cursorX = static_cast<int16_t>(s.x - surfaceOffsets.x);
            cursorY = static_cast<int16_t>(s.y - surfaceOffsets.y);
            inside = true;
        }
        // A cursor outside the picture or within 50 pixels of an edge brings the map to it. On a
        // map 630 wide, columns 50 to 579 are left alone.
        if (!inside || cursorX < 50 || cursorY < 50 || cursorX > mapWidth - 51 || cursorY > mapHeight - 51) {
            CentreOnCursor();
            (void)SetRange(0);
            RestartMapRedraw();
        }
        UpdateCursorPosition();
    }
    // Saved last, so the record includes any centre, range or cursor changed above.
    SaveMapView(windowIndex, mapView, settings.autoZoom);
}

void tMapPage::OnEvent50()
{
    // The page's data boxes are the ones the overlay data page edits.
    SetCurrentOverlayLayout(boxes, x, y, right, bottom);
    // The menu entries of the map page (entry, menu page of group 4).
    static constexpr int16_t kEntries[][2] = {{100, 2022}, {101, 2031}, {109, 2024}, {110, 2027},
                                              {114, 11},   {310, 2039}, {311, 2035}, {312, 2025}};
    const auto queue = [this](int16_t entry, int32_t menuPage) {
        MenuServerQueueMenuEvent(ownerMailbox, kMenuEntryKind, menuPage, entry);
    };
    if (GetModelFlag5() != 0) queue(97, 2068);
    for (const auto& e : kEntries) queue(e[0], e[1]);
    if (windowIndex == 1) queue(112, 2028);
    if (GetModelFeature4() != 0) queue(330, 25);
    int32_t searchable = 0;
    CountSearchableEntries(searchable);
    if (searchable > 0) queue(103, 2038);
    if (DatabaseHasFlaggedLibrary()) queue(104, 2042);
    // Highway exits are offered when a loaded map lists highways.
    int32_t highways = 0;
    CountHighways(highways);
    if (highways > 0) queue(105, 2045);
}

void tMapPage::OnDeactivate()
{
    // The shared calculation slot is emptied before the page drops its own reference.
    tWindowCalculation::The().SetMapCalculation(windowIndex, tSharedRef<tCalculation>());
    calculation.Reset();
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        tEventGenerator::The().cursorShown = false;
    }
    // Drawing is cancelled before the viewports are released.
    if (surface.Object().Get() != nullptr) PlotterCancelDrawing(viewId, surface);
    pictureDrawing.viewport.Reset();
    pictureShownDesc.viewport.Reset();
    tMapViewRegistry::The().ForgivePicture(windowIndex);
    tMapViewRegistry::The().RemoveUser();
    DropSearches();
    if (ActiveOverlayLayout == &boxes) ActiveOverlayLayout = nullptr;
}

void tMapPage::OnBroadcast(int32_t event)
{
    const uint32_t now = clock();
    switch (event) {
    case 1:
        // The signed difference keeps the comparison right when the millisecond clock wraps: a
        // deadline 16 before the wrap and a time 16 after it differ by 32, so the pause is over.
        // Zero means no pause.
        if (autoZoomPause != 0 && static_cast<int32_t>(now - autoZoomPause) >= 0) {
            autoZoomPause = 0;
            OnBroadcast(37);
        } else if (!drawing && now - lastRedrawStart > kFullRedrawMs) {
            if (hidden == 0) {
                mapFullRedraw = true;
                // A hidden page only notes that a redraw is due, here and on position updates.
                RequestMapRedraw();
            } else {
                redrawPending = true;
            }
        }
        break;
    case 10:
        UpdateFromGps();
        if (!mapView.cursorShown) {
            if (hidden == 0) {
                (void)SetRange(0);
                RequestMapRedraw();
            } else {
                redrawPending = true;
            }
        }
        RequestRepaint();
        break;
    case 14: OnPictureProgress(); break;
    case 15: OnPictureDrawn(); break;
    case 16: OnSurfaceReady(); break;
    case 17:
    case 18:
    case 19:
    case 20: OnSearchResult(event); break;
    case 37:
    case 38:
        // Both events drop an unfinished drawing and ask for a full one. Event 38 also discards
        // the picture on show, while 37 leaves it up until the new one is ready.
        mapFullRedraw = true;
        drawing = false;
        if (!surfaceReady && surface.Object().Get() != nullptr) PlotterCancelDrawing(viewId, surface);
        if (event == 38) {
            pictureShown = false;
            pictureAvailable = false;
            pictureComplete = false;
        }
        RequestMapRedraw();
        break;
    default: break;
    }
    // Event 10 has already asked for its repaint in its own case.
    if (event == 14 || event == 15 || event == 17 || event == 18 || event == 19 || event == 20) RequestRepaint();
}
