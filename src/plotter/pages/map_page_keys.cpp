// The map page's keys: the arrows bring up and move the cursor, the zoom
// keys step the range, ENTER, EXIT, MENU, PAGES and WAYPOINT act by map mode.
#include <cmath>

#include "events/event_generator.h"
#include "faces/event_generator_client.h"
#include "events/map_view_registry.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "foundation/date_time.h"
#include "foundation/group_manager_requests.h"
#include "host/product_model.h"
#include "maps/query/map_features.h"
#include "plotter/pages/chart_detail_pages.h"
#include "plotter/pages/map_page.h"
#include "plotter/pages/waypoint_info_page.h"
#include "plotter/pages/map_page_texts.h"
#include "plotter/route_numbering.h"
#include "position/gps/gps_client.h"
#include "search/map_search.h"
#include "search/pages/find_pages.h"
#include "search/pages/highway_exit_pages.h"
#include "ui/framework/message_window.h"
#include "userdata/data_storage_client.h"

namespace {

// Five minutes on the page's millisecond clock. The deadline starts afresh when the cursor comes
// up, when it is restored, and when ExitRelease brings back a saved view.
constexpr uint32_t kCursorUpMs = 300000;
constexpr int32_t kHighwayExitKind = 8;
constexpr uint32_t kZoomHoldMs = 1000;
constexpr uint32_t kAutoZoomPauseMs = 5000;
// Counts refused zoom-out steps. The count falls back to 0 on an arrow, zoom-in, ENTER, EXIT, MENU
// or PAGES key and on a successful step.
constexpr int32_t kRefusalsBeforeRearm = 7;
constexpr int32_t kRouteSymbol = 10043;
constexpr int32_t kFeatureWaypointSymbol = 10042;
constexpr int32_t kNoAltitude = -10000;
// The symbol the chooser offers first for a new map icon.
constexpr int32_t kFirstSymbol = 10000;

void Message(tMapPage& page, const tLanguageText& title, const tLanguageText& text, int32_t icon, int32_t timeout)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&page), LanguageText(&title, page.language),
                               LanguageText(&text, page.language), icon, timeout, 1, 0, tString(), tString(),
                               tString(), tString(), 0);
}

}  // namespace

// ---- range ---------------------------------------------------------------------

bool tMapPage::SetRange(int32_t step)
{
    // Step 1 zooms in, 2 zooms out and 0 recomputes the scale for the present range. The centre
    // goes into the computation, so a caller that moves the map must set mapView.centre first. The
    // results are stored even when the range did not change, which keeps tooFar and the range text
    // current.
    const tRangeResult r = ComputeRange(step, mapView.centre, mapView.range, unit, mapWidth, mapHeight, scaleWidth,
                                        scaleHeight);
    tooFar = r.tooFar;
    mapView.range = r.range;
    scaleWidth = r.scaleWidth;
    scaleHeight = r.scaleHeight;
    rangeText = r.text;
    return r.changed;
}

// Makes at most one range step per call towards keeping the destination in view. Returns false
// when it changed the range and true when there was nothing to do. It stands still while the
// cursor is up or while autoZoomPause is not zero; the pause is not compared with the clock here.
bool tMapPage::AutoZoomStep()
{
    if (!settings.autoZoom || mapView.cursorShown || autoZoomPause != 0) return true;
    tMercatorPoint destination;
    {
        // The target is copied under the event generator's mutex, and the guard ends with this
        // block, so the projection below runs without holding the lock.
        tNavigationFollower& f = tNavigationFollower::The();
        tMutexGuard guard(tEventGenerator::The().Mutex());
        if (f.current.navigationActive == 0) return true;
        destination = LatLonToMercator(f.current.target);
    }
    if (!pictureDrawing.viewport) return true;
    tScreenPoint s;
    const bool projected = pictureDrawing.viewport->WorldToScreenIfNear(destination, s);
    const int32_t px = s.x - surfaceOffsets.x;
    const int32_t py = s.y - surfaceOffsets.y;
    // A destination that cannot be projected counts as near the edge, so the range steps out until
    // it comes into view; px and py are ignored in that case.
    const eAutoZoomPlace place = projected ? ClassifyAutoZoomPoint(px, py, mapWidth, mapHeight) : kAutoZoomNearEdge;
    // A step out leaves the direction at 1, which blocks stepping in for as long as it stays so.
    // Without this the range could swing between two neighbouring steps.
    if (place == kAutoZoomInside && autoZoomDirection != 1) {
        // ComputeRange is called directly, not through SetRange, so that the result can be turned
        // down before any field changes. The new range must be at least 0.1 in the display unit:
        // with a factor of 1 per nautical mile, 200 m gives 0.108 and passes, while 150 m gives
        // 0.081 and is refused.
        const tRangeResult r = ComputeRange(1, mapView.centre, mapView.range, unit, mapWidth, mapHeight, scaleWidth,
                                            scaleHeight);
        if (r.changed && r.range * kUnitsPerNm[unit] / 1851.9999999942988 >= 0.1) {
            mapView.range = r.range;
            scaleWidth = r.scaleWidth;
            scaleHeight = r.scaleHeight;
            rangeText = r.text;
            autoZoomDirection = -1;
            return false;
        }
    }
    if (place == kAutoZoomNearEdge && SetRange(2)) {
        autoZoomDirection = 1;
        return false;
    }
    return true;
}

// ---- cursor ----------------------------------------------------------------------

void tMapPage::EnterCursorMode()
{
    // The flag must be set before UpdateCursorPosition below, which returns at once while the
    // cursor is hidden.
    mapView.cursorShown = true;
    cursorUpDeadline = clock() + kCursorUpMs;
    tScreenPoint s;
    bool placed = false;
    if (pictureShownDesc.viewport) {
        // The cursor starts on the vessel, or on the drawn origin when the view follows the
        // destination, so that it appears where the user is already looking.
        const tMercatorPoint& at = settings.viewDestination ? drawnOrigin : vessel;
        if (pictureShownDesc.viewport->WorldToScreenIfNear(at, s)) {
            // The pan offset turns picture coordinates into window coordinates, and
            // UpdateCursorPosition adds it back. With panDx 20, picture x 200 becomes cursor x
            // 180, and 180 + 20 gives 200 again.
            cursorX = static_cast<int16_t>(s.x - panDx);
            cursorY = static_cast<int16_t>(s.y - panDy);
            placed = cursorX >= 0 && cursorY >= 0 && cursorX < mapWidth && cursorY < mapHeight;
        }
    }
    // Used when there is no picture yet, the point does not project, or it falls outside the map
    // area. The height is multiplied first and then shifted: 400 with placement values 3 and 2
    // gives 1200 >> 2 = 300, three quarters of the way down.
    if (!placed) {
        cursorX = static_cast<int16_t>(refWidth / 2);
        cursorY = static_cast<int16_t>(refHeight * placementFirst >> placementSecond);
    }
    mapStillAtVessel = true;
    UpdateCursorPosition();
    LayoutMapArea();
    ResetCursorTexts();
}

void tMapPage::UpdateCursorPosition()
{
    // Callers may call this without checking for the cursor; while it is hidden, the remembered
    // position stays untouched for RestoreCursor.
    if (!mapView.cursorShown) return;
    // Without a shown picture the last world position is kept, but the calculation and the search
    // for items under the cursor are still started again.
    if (pictureShownDesc.viewport) {
        const tScreenPoint s{static_cast<int16_t>(cursorX + panDx), static_cast<int16_t>(cursorY + panDy)};
        mapView.cursorPosition = pictureShownDesc.viewport->ScreenToWorld(s);
        WrapMercatorX(mapView.cursorPosition);
    }
    QueueCursorCalculation();
    ResetCursorSearch();
}

// Moves the map under the cursor and puts the cursor in the middle of the reference area. It
// neither rescales nor redraws, so the caller must do both; mapView.cursorPosition has to be
// current before the call.
void tMapPage::CentreOnCursor()
{
    mapView.centre = mapView.cursorPosition;
    drawnOrigin = mapView.cursorPosition;
    cursorX = static_cast<int16_t>(refWidth / 2);
    cursorY = static_cast<int16_t>(refHeight / 2);
    // Mercator y grows without limit towards the poles, so both the centre and the cursor are held
    // within the cap on either side of the equator.
    for (tMercatorPoint* p : {&mapView.centre, &mapView.cursorPosition}) {
        if (p->y > kLatitudeCap) p->y = kLatitudeCap;
        if (p->y < -kLatitudeCap) p->y = -kLatitudeCap;
    }
}

// Brings back a cursor that ExitRelease has hidden, at the world position it had. The map is
// centred on it first, and SetRange(0) then recomputes the scale for the new centre before the
// redraw is requested.
void tMapPage::RestoreCursor()
{
    mapView.cursorShown = true;
    cursorUpDeadline = clock() + kCursorUpMs;
    CentreOnCursor();
    mapStillAtVessel = false;
    LayoutMapArea();
    ResetCursorTexts();
    UpdateFromGps();
    ResetCursorSearch();
    (void)SetRange(0);
    ForceFullRedraw();
    RequestMapRedraw();
}

namespace {

void ArrowKey(tMapPage& page, int32_t arrow, uint8_t pressed)
{
    page.doubleExit.Clear();
    page.zoomRefusals = 0;
    page.callout.Restart();
    if (pressed == 0) {
        page.held[arrow] = false;
        page.keyFlag = false;
        // The step counter starts over only when no key of the other axis is held. Letting go of
        // Up while Left is still down therefore keeps the counter, and a diagonal move carries on
        // at its pace.
        const bool vertical = arrow == kArrowUp || arrow == kArrowDown;
        const bool otherHeld = vertical ? (page.held[kArrowLeft] || page.held[kArrowRight])
                                        : (page.held[kArrowUp] || page.held[kArrowDown]);
        if (!otherHeld) page.stepCounter = kCursorStepFirst;
        return;
    }
    page.held[arrow] = true;
    if (page.tooFar) {
        (void)page.BeepInvalidKeyOnce();
        return;
    }
    // The first press both brings up the cursor and moves it, since the code goes on to the move
    // below.
    if (!page.mapView.cursorShown) page.EnterCursorMode();
    const int16_t move = CursorMove(page.stepCounter);
    switch (arrow) {
    case kArrowUp: page.cursorY = static_cast<int16_t>(page.cursorY - move); break;
    case kArrowDown: page.cursorY = static_cast<int16_t>(page.cursorY + move); break;
    case kArrowLeft: page.cursorX = static_cast<int16_t>(page.cursorX - move); break;
    default: page.cursorX = static_cast<int16_t>(page.cursorX + move); break;
    }
    page.UpdateCursorPosition();
    // Near the edge the map is recentred on the cursor so that it can travel on.
    // UpdateCursorPosition has to come first, because CentreOnCursor takes the world position and
    // not the screen position.
    if (CursorNearEdge(arrow, page.cursorX, page.cursorY, page.mapWidth, page.mapHeight, page.titleBand)) {
        page.CentreOnCursor();
        (void)page.SetRange(0);
        page.ForceFullRedraw();
        page.mapStillAtVessel = false;
        page.RequestMapRedraw();
    }
    SaveMapView(page.windowIndex, page.mapView, page.settings.autoZoom);
    page.RequestRepaint();
}

}  // namespace

void tMapPage::OnUpKey(uint8_t pressed) { ArrowKey(*this, kArrowUp, pressed); }
void tMapPage::OnDownKey(uint8_t pressed) { ArrowKey(*this, kArrowDown, pressed); }
void tMapPage::OnLeftKey(uint8_t pressed) { ArrowKey(*this, kArrowLeft, pressed); }
void tMapPage::OnRightKey(uint8_t pressed) { ArrowKey(*this, kArrowRight, pressed); }

// ---- zoom ---------------------------------------------------------------------------

namespace {

void ZoomStep(tMapPage& page, bool in)
{
    // The range is worked out for the cursor position when the cursor is up, otherwise for the map
    // centre. That point stands in as the centre just for the SetRange call, and the real centre
    // is put back, so a refused step leaves the map where it was.
    tMercatorPoint at = page.mapView.cursorShown ? page.mapView.cursorPosition : page.mapView.centre;
    if (at.y > kLatitudeCap) at.y = kLatitudeCap;
    if (at.y < -kLatitudeCap) at.y = -kLatitudeCap;
    const tMercatorPoint centre = page.mapView.centre;
    page.mapView.centre = at;
    const bool changed = page.SetRange(in ? 1 : 2);
    page.mapView.centre = centre;
    if (!changed) {
        (void)page.BeepInvalidKeyOnce();
        // The seventh refused zoom-out clears the flag behind FatalErrorShown and starts the count
        // again. Refused zoom-in steps are not counted.
        if (!in && ++page.zoomRefusals >= kRefusalsBeforeRearm) {
            page.zoomRefusals = 0;
            FatalErrorShown() = false;
        }
    } else {
        // With the cursor up a successful step recentres the map on it, using the capped position;
        // without it the centre stays as it was.
        if (page.mapView.cursorShown) {
            page.mapView.cursorPosition = at;
            page.CentreOnCursor();
        }
        page.mapStillAtVessel = false;
        page.UpdateRotation();
        page.RestartMapRedraw();
        page.UpdateCursorPosition();
        page.RequestRepaint();
        page.zoomRefusals = 0;
    }
    SaveMapView(page.windowIndex, page.mapView, page.settings.autoZoom);
}

// Handles press, repeat and release of a zoom key. While the speed gauge is on, the keys change
// the gauge scale and leave the map range alone.
void ZoomKey(tMapPage& page, bool in, uint8_t pressed)
{
    page.doubleExit.Clear();
    if (in) page.zoomRefusals = 0;
    if (page.speedGaugeOn) {
        if (pressed != 0) page.SpeedGaugeZoom(in);
        return;
    }
    page.callout.Restart();
    // Each of the two keys has its own deadline; 0 means the key is not held.
    uint32_t& deadline = page.zoomDeadline[in ? 1 : 0];
    if (pressed == 0) {
        deadline = 0;
        page.keyFlag = false;
        return;
    }
    if (page.tooFar) {
        (void)page.BeepInvalidKeyOnce();
        return;
    }
    const uint32_t now = tMapPage::clock();
    // Each accepted press moves the pause on to five seconds from now, which keeps AutoZoomStep
    // from undoing the user's choice straight away.
    if (page.settings.autoZoom) page.autoZoomPause = now + kAutoZoomPauseMs;
    // The first press steps at once; later calls step only after the hold time. Pressed at 5000,
    // the deadline is 6000: a call at 5800 does nothing, one at 6001 steps, and so does every
    // later one, as the deadline is not moved. The signed difference keeps the comparison right
    // when the clock wraps.
    if (deadline == 0) {
        deadline = now + kZoomHoldMs;
        ZoomStep(page, in);
    } else if (static_cast<int32_t>(now - deadline) > 0) {
        ZoomStep(page, in);
    }
}

}  // namespace

void tMapPage::ZoomIn() { ZoomStep(*this, true); }
void tMapPage::ZoomOut() { ZoomStep(*this, false); }
void tMapPage::OnZoomInKey(uint8_t pressed) { ZoomKey(*this, true, pressed); }
void tMapPage::OnZoomOutKey(uint8_t pressed) { ZoomKey(*this, false, pressed); }

void tMapPage::SpeedGaugeZoom(bool in)
{
    // The helpers return the present scale when there is no further step, which is how a limit is
    // noticed. The way out also depends on the product model.
    const int32_t next = in ? SpeedGaugeZoomIn(speedGaugeScale) : SpeedGaugeZoomOut(speedGaugeScale, ModelIsFamily4());
    if (next == speedGaugeScale) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    speedGaugeScale = next;
    tEventGeneratorClient().StoreSpeedGaugeScale(next);
    RequestRepaint();
}

// ---- ENTER ----------------------------------------------------------------------------

namespace {

// The comment of a route point: the whole number nearest 5 % of the range.
tString RangeComment(double range)
{
    tString t;
    // A range of 1234 gives 61.7, so the text is 62, with no unit.
    t.AppendInt(static_cast<int32_t>(std::lround(range * 0.05)));
    return t;
}

}  // namespace

// Status 2 means the store is full and gets a message; other failures just beep. Success posts
// event 37, the same event as after a deletion in OnEnterKey.
void AddMapIcon(tMapPage& page, const tIconRecord& icon)
{
    int16_t slot = -1;
    const int32_t status = tDataStorageClient().AddIcon(icon, slot);
    if (status == 2) {
        Message(page, kErrorTitleText, kStoreFullText, kIconError, 0);
        return;
    }
    if (status != kStoreOk) {
        (void)page.BeepInvalidKeyOnce();
        return;
    }
    tEventGeneratorClient().EventGeneratorPostEvent(37);
}

namespace {

// Adds one point to the route being planned: first it finds or creates a stored waypoint, then it
// inserts that waypoint's slot into the route.
void AddRoutePoint(tMapPage& page)
{
    tDataStorageClient store;
    const tCursorItems& it = page.items;
    int16_t slot = -1;
    int32_t status = kStoreOk;
    tWaypointRecord w;
    // A stored waypoint of kind 0 is used as it is, by its slot. One of another kind is stored
    // again as a new record, and the route takes the new slot.
    if (it.waypointFound && it.waypoint.kind == 0) {
        slot = it.waypointSlot;
    } else if (it.waypointFound) {
        w = it.waypoint;
        status = store.AddWaypoint(w, slot);
    } else {
        w.altitude = kNoAltitude;
        tDateTime now;
        // Without a GPS time the creation time keeps the record's default.
        if (tGpsClient().GetDateTime(now) == 0) w.created = static_cast<int32_t>(now.ToSeconds());
        const bool feature = it.featureFound && !it.featureName.IsEmpty() &&
                             (it.featureKind == 9 || it.featureKind == 1 || it.featureKind == 8);
        if (feature) {
            w.name = it.featureName;
            // Line breaks in a map name become spaces, so that the waypoint name is a single line.
            w.name.ReplaceChar(tWideChar{0, '\r'}, tWideChar{0, ' '});
            w.name.ReplaceChar(tWideChar{0, '\n'}, tWideChar{0, ' '});
            w.position = it.featurePosition;
            w.symbol = kFeatureWaypointSymbol;
            w.kind = 2;
        } else {
            w.position = it.trailFound ? it.trailPoint : page.mapView.cursorPosition;
            w.symbol = kRouteSymbol;
            w.kind = 1;
            (void)store.NextWaypointName(w.name);
            // A point off the track gets the range comment; a point on it does so only with
            // feature kind 2 and a range above 5000. On the track at range 6000 with that kind the
            // comment is 300, at range 4000 there is none.
            if (!it.trailFound || (it.featureKind == 2 && page.mapView.range > 5000.0)) {
                w.comment = RangeComment(page.mapView.range);
            }
        }
        status = store.AddWaypoint(w, slot);
    }
    if (status == 2) {
        Message(page, kErrorTitleText, kStoreFullText, kIconError, 0);
        return;
    }
    if (status == 3) {
        Message(page, kErrorTitleText, kNoMoreWaypointsText, kIconError, 0);
        return;
    }
    // The present count serves as the insert index, so with 3 points the new one goes in at index
    // 3 and the count becomes 4. The count is raised and saved before the neighbours are looked
    // up.
    const int16_t route = static_cast<int16_t>(page.mapView.routeIndex);
    const int32_t inserted = store.InsertRoutePoint(route, static_cast<int16_t>(page.mapView.routePointCount), slot);
    if (inserted == kStoreOk) {
        RenumberRoutePoints(route, page.ownerMailbox);
        page.mapView.routePointCount = static_cast<uint16_t>(page.mapView.routePointCount + 1);
        SaveMapView(page.windowIndex, page.mapView, page.settings.autoZoom);
        page.LookUpRouteNeighbours();
        page.mapFullRedraw = true;
        page.ForceFullRedraw();
        page.RequestMapRedraw();
        Message(page, kNoticeTitleText, kWaypointAddedText, kIconNotice, 3000);
        return;
    }
    // Any failed insertion ends the planning mode and is reported as a full route. A waypoint
    // created above stays in the store.
    page.ExitRelease();
    Message(page, kErrorTitleText, kRouteFullText, kIconError, 0);
}

}  // namespace

// Called back by the symbol chooser. The position was fixed in newIconPosition when the chooser
// opened, so later cursor or vessel movement does not shift the icon. A requester that is not a
// map page is ignored.
void AddChosenMapIcon(tWindow& requester, int32_t symbol)
{
    auto* page = dynamic_cast<tMapPage*>(&requester);
    if (page == nullptr) return;
    tIconRecord icon;
    icon.position = page->newIconPosition;
    icon.symbol = symbol;
    AddMapIcon(*page, icon);
}

// The actions run on release. A press goes to the base window in mode 0 and in waypoint find mode,
// and is swallowed in the other modes.
void tMapPage::OnEnterKey(uint8_t pressed)
{
    callout.Restart();
    doubleExit.Clear();
    zoomRefusals = 0;
    if (pressed != 0) {
        if (mapView.mode == 0 || mapView.mode == kMapModeWaypointFind) tWindow::OnEnterKey(pressed);
        return;
    }
    switch (mapView.mode) {
    case kMapModeInitGps: {
        const tLatLon at = MercatorToLatLon(mapView.cursorPosition);
        tDateTime start;  // 00:00:00 on 1 January 2000
        start.FromSeconds(0);
        tGpsClient().InitializeReceiver(at, 0.0, 0, start);
        ExitRelease();
        break;
    }
    // The mode stays on after a deletion, so several icons can be removed one after another until
    // EXIT.
    case kMapModeDeleteIcons:
        if (items.iconFound) {
            (void)tDataStorageClient().DeleteIcon(items.iconSlot);
            tEventGeneratorClient().EventGeneratorPostEvent(37);
        } else {
            Message(*this, kNoticeTitleText, kNoIconText, kIconNotice, 0);
        }
        break;
    case kMapModeDistance:
        // The mark snaps to the nearest kind of item found, in this order: stored waypoint, named
        // feature, track point, bare cursor position.
        if (items.waypointFound) mapView.markPosition = items.waypoint.position;
        else if (items.featureFound && (items.featureKind == 9 || items.featureKind == 1 || items.featureKind == 8))
            mapView.markPosition = items.featurePosition;
        else if (items.trailFound) mapView.markPosition = items.trailPoint;
        else mapView.markPosition = mapView.cursorPosition;
        mapView.markSet = true;
        QueueCursorCalculation();
        RequestRepaint();
        break;
    case kMapModeRoutePlanning: AddRoutePoint(*this); break;
    case kMapModeRouteView: (void)BeepInvalidKeyOnce(); break;
    case kMapModeSelectPosition: {
        // The chosen position is handed over through the saved view of window 0. That view is
        // loaded first so that its other fields survive the save, and event 44 is posted once the
        // position is stored.
        tMapView zero;
        LoadMapView(0, zero);
        zero.mode = 0;
        zero.selectedPosition = mapView.cursorPosition;
        SaveMapView(0, zero, false);
        tEventGeneratorClient().EventGeneratorPostEvent(44);
        ExitRelease();
        break;
    }
    default: {
        // A new map icon at the cursor (cursor up) or at the vessel, with
        // the symbol the user picks.
        newIconPosition = mapView.cursorShown ? mapView.cursorPosition : vessel;
        OpenSelectSymbol(*this, kFirstSymbol, &AddChosenMapIcon);
        break;
    }
    }
}

// ---- EXIT -----------------------------------------------------------------------------

void tMapPage::ExitRelease()
{
    // Kept in a local because mapView.mode is cleared further down while the last test still needs
    // the old value. Modes 0, 2, 9 and 10 toggle the cursor; 1, 4, 5, 7, 8 and 11 bring back the
    // saved view and the return page; 6 brings back the page alone.
    const int32_t mode = mapView.mode;
    if (mode != 0 && mode != 2 && mode != 9 && mode != 10) doubleExit.Clear();
    tGroupManagerClient gm;
    const bool restore = mode == 1 || mode == 11 || mode == 4 || mode == 5 || mode == 7 || mode == 8;
    if (mode == 4 || mode == 5 || mode == 7 || mode == 8 || mode == 6) {
        gm.SetAllPopupsValue(1);
        gm.ApplyDisplaySettings();
    }
    if (restore || mode == 6) gm.ShowPage(mapView.returnPageGroup, mapView.returnPageId);
    if (restore) {
        mapView.range = mapView.savedRange;
        mapView.cursorShown = mapView.savedCursorShown;
        mapView.cursorPosition = mapView.savedCursorPosition;
        cursorUpDeadline = clock() + kCursorUpMs;
        // The centre must be back before SetRange(0), which computes the scales from it.
        mapView.centre = mapView.savedCentre;
        (void)SetRange(0);
    }
    if (mode == 0 || mode == 2 || mode == 9 || mode == 10) {
        if (mapView.cursorShown) {
            // Hiding the cursor leaves its world position in place, so the next EXIT can restore
            // it. The drawn origin is taken from the centre after UpdateFromGps has run.
            mapView.cursorShown = false;
            LayoutMapArea();
            ResetCursorTexts();
            DropSearches();
            UpdateFromGps();
            ResetCursorSearch();
            (void)SetRange(0);
            ForceFullRedraw();
            drawnOrigin = mapView.centre;
            RequestMapRedraw();
        } else {
            // A position of exactly 0, 0 stands for a cursor that was never placed, and then there
            // is nothing to restore.
            if (mapView.cursorPosition.y != 0 || mapView.cursorPosition.x != 0) {
                RestoreCursor();
                SaveMapView(windowIndex, mapView, settings.autoZoom);
            } else {
                (void)BeepInvalidKeyOnce();
            }
            // One EXIT turns the gauge off. Turning it on takes a window of at least 640 by 480
            // and a press that doubleExit accepts as the second of a pair.
            if (speedGaugeOn) {
                speedGaugeOn = false;
            } else if (width >= 640 && height >= 480 && doubleExit.Press(clock())) {
                speedGaugeOn = true;
            }
        }
    }
    // The mode is cleared before the prompt, the saved view and the title are brought up to date,
    // so that they all reflect the normal map.
    mapView.mode = 0;
    SetMenuPrompt();
    StoreMapSettings(windowIndex, settings);
    SaveMapView(windowIndex, mapView, settings.autoZoom);
    (void)ReloadViewState();
    BuildTitle();
    if (mode == 4 || mode == 5 || mode == 6 || mode == 7 || mode == 8) tSearchFrontEnd::The().NavigationChanged();
    RequestRepaint();
}

void tMapPage::OnExitKey(uint8_t pressed)
{
    callout.Restart();
    zoomRefusals = 0;
    if (pressed != 0) {
        keyFlag = false;
        return;
    }
    // Cleared before ExitRelease, which may itself have to refuse the key with a beep.
    refusedToneGiven = 0;
    ExitRelease();
}

// ---- MENU, PAGES, WAYPOINT -------------------------------------------------------------

void tMapPage::OnMenuKey(uint8_t pressed)
{
    callout.Restart();
    doubleExit.Clear();
    zoomRefusals = 0;
    if (pressed != 0) return;
    // With a mode prompt set the MenuServer shows the prompt under the page
    // menu and keeps the main menu closed.
    OpenMenu(0);
}

void tMapPage::OnPagesKey(uint8_t pressed)
{
    callout.Restart();
    doubleExit.Clear();
    zoomRefusals = 0;
    if (pressed != 0) {
        keyFlag = false;
        return;
    }
    // While a mode prompt is set the page cannot be left with PAGES; the mode has to be ended
    // first.
    if (promptSet) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    tWindow::OnPagesKey(pressed);
}

void tMapPage::OnWaypointKey(uint8_t pressed)
{
    callout.Restart();
    if (pressed != 0) return;
    if (promptSet) {
        // While a mode asks for a place the pop-up only shows the item under
        // the cursor: a stored waypoint, or a place found again by its
        // position and name.
        if (items.waypointFound) {
            OpenPoiInfo(*this, true, static_cast<uint16_t>(items.waypointSlot), tCountedHandle(), false,
                        tPageOpenArgs{}, false);
            return;
        }
        // Highway exits are not looked up here, so over one of them the key beeps. A result of 0
        // from the lookup means that the place was found.
        tCountedHandle found;
        if (items.featureFound && (items.featureKind == 9 || items.featureKind == 1) &&
            FindFeatureCached(items.featurePosition, OneLineName(items.featureName), found) == 0) {
            OpenPoiInfo(*this, false, 0xFFFF, found, false, tPageOpenArgs{}, false);
            return;
        }
        (void)BeepInvalidKeyOnce();
        return;
    }
    // A stored waypoint or a map feature under the cursor: its information
    // pop-up; with nothing under the cursor the base window's new-waypoint
    // menu opens.
    if (items.waypointFound) {
        // A stored waypoint wins over a map feature at the same place. The kinds with a page of
        // their own are tested next, before the general feature case, which would otherwise take
        // them.
        OpenWaypointInfo(*this, true, static_cast<uint16_t>(items.waypointSlot), tCountedHandle(), false, false);
        return;
    }
    if (items.featureFound && items.featureKind == kHighwayExitKind) {
        OpenHighwayExitPage(*this, items.exitHighway, items.exit);
        return;
    }
    if (items.featureFound && items.featureKind == 5) {
        OpenPortInfoPage(*this, items.feature);
        return;
    }
    if (items.featureFound && items.featureKind == 6) {
        OpenObjectInfoPage(*this, items.feature);
        return;
    }
    if (items.featureFound) {
        // A tide or current station opens its station page (the opener
        // chooses it, as for a station the find pages found).
        OpenWaypointInfo(*this, false, 0xFFFF, items.feature, false, false);
        return;
    }
    // A bare track point is refused with a beep, so the new-waypoint menu below does not open on
    // top of it.
    if (items.trailFound) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    tWindow::OnWaypointKey(pressed);
}
