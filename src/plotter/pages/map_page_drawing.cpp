// The map page's hand-off to the Plotter (an off-screen picture larger than
// the map area, reused while the map moves within its margins) and the
// information about what lies under the cursor.
#include <cmath>
#include <cstdlib>
#include <utility>

#include "events/event_generator.h"
#include "events/gps_data_recorder.h"
#include "events/map_view_registry.h"
#include "events/search_front_end.h"
#include "events/selected_map_item.h"
#include "events/trail_recorder.h"
#include "maps/database/database_client.h"
#include "foundation/bearing_text.h"
#include "foundation/number_text.h"
#include "graphics/resource_facade.h"
#include "plotter/pages/map_page.h"
#include "plotter/pages/map_page_texts.h"
#include "position/geodesy/magnetic_model.h"
#include "position/geodesy/position_text.h"
#include "position/navigation/nav_geometry.h"
#include "userdata/data_storage_client.h"

namespace {

// Pixels around the cursor the cursor searches look within.
constexpr int16_t kSearchRadius = 10;
// Metres around the cursor the GPS data recording's best run is looked up in.
constexpr int32_t kRecordingSearchMetres = 10;
// Uncovered pixels (weighed) beyond which the picture being drawn replaces
// the one shown at once.
constexpr int32_t kUncoveredLimit = 230400;
// Auto-zoom steps one redraw request takes at most (the range table's length).
constexpr int32_t kMaxAutoZoomSteps = 64;

// Hands the page's calculation to the other task's table. The counted reference keeps the page
// alive for as long as the table or a running calculation still holds this object.
class tMapCursorCalculation final : public tCalculation {
public:
    explicit tMapCursorCalculation(tMapPage* page) : mPage(page) {}
    void Calculate() override { mPage->CalculateCursorInfo(); }

private:
    tSharedRef<tMapPage> mPage;
};

// What the cursor found, as the window's selected item.
void PublishSelection(int32_t window, const tCursorItems& items)
{
    // Builds a fresh record on each call, so fields without a find carry their cleared values and
    // replace the previous selection. An icon found in the delete-icons mode is not part of this
    // record.
    tSelectedMapItem s;
    s.userWaypoint = items.waypointFound ? 1 : 0;
    s.waypointIndex = items.waypointSlot;
    s.trail = items.trailFound ? 1 : 0;
    s.trailIndex = items.trailSlot;
    s.hasData = items.featureFound ? 1 : 0;
    s.featureType = items.featureKind;
    s.mapObject = items.feature;
    s.name = items.featureName;
    s.exit = items.exit;
    s.highway = items.exitHighway;
    SetSelectedMapItem(window, s);
}

// Rounds symmetrically about zero: 2.5 gives 3 and -2.5 gives -3. A look-ahead to the west or
// south is therefore as long as the same one to the east or north.
int32_t RoundHalfAway(double v)
{
    return static_cast<int32_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

}  // namespace

// ---- the picture --------------------------------------------------------------------

bool tMapPage::ComputePanOffset()
{
    // Projects the wanted map centre with the shown picture's viewport and takes its distance from
    // the reference point. With the reference at (160, 120) and the centre now at (175, 112), the
    // pan is (15, -8). Adding the pan to a map area coordinate gives the picture coordinate. On
    // false the old pan values stay as they were.
    const tMapPicture& shown = pictureShownDesc;
    if (!shown.viewport) return false;
    tScreenPoint s;
    if (!shown.viewport->WorldToScreenIfNear(drawnOrigin, s)) return false;
    panDx = static_cast<int16_t>(s.x - reference.x);
    panDy = static_cast<int16_t>(s.y - reference.y);
    return true;
}

void tMapPage::DropSearches()
{
    // The cursor search is a chain of requests, so any one of these may be the pending one.
    // Clearing all four saves tracking which step the chain has reached.
    tSearchFrontEnd& front = tSearchFrontEnd::The();
    front.ClearMapPoint(windowIndex);
    front.ClearWaypointPick(windowIndex);
    front.ClearTrackPick(windowIndex);
    front.ClearIconPick(windowIndex);
}

void tMapPage::ForceFullRedraw()
{
    if (!surfaceReady) {
        mapFullRedraw = true;
        if (surface.Object().Get() != nullptr) PlotterCancelDrawing(viewId, surface);
    }
}

void tMapPage::RestartMapRedraw()
{
    // Clears the picture state before asking again, so that RequestMapRedraw takes its path for a
    // map without a picture and does not try to reuse the old one. Events of the drawing given up
    // here are ignored while drawing is false.
    mapFullRedraw = true;
    drawing = false;
    pictureShown = false;
    pictureAvailable = false;
    pictureComplete = false;
    DropSearches();
    items.waypointFound = items.trailFound = items.featureFound = items.iconFound = false;
    searchRunning = false;
    RequestMapRedraw();
}

tSharedRef<tMapViewport> tMapPage::BuildPictureViewport() const
{
    // The look-ahead: the picture is centred where the boat will be when it
    // is shown.
    tMercatorPoint centre = drawnOrigin;
    // Applies only while the map follows a vessel with a fix; a map centred on the cursor or a
    // destination must not drift. The interval is in milliseconds, hence the 0.001: 4000 ms at a
    // mercatorSpeed of 12.5 moves the centre by 50 units, all of it in y for course 0, since
    // course is in radians from north.
    if (!mapView.cursorShown && !settings.viewDestination && fix) {
        const double d = redrawInterval * mercatorSpeed * 0.001;
        centre.y += RoundHalfAway(std::cos(course) * d);
        centre.x += RoundHalfAway(std::sin(course) * d);
    }
    // The scale spans the gaps between the first and last pixel, one fewer than the pixels, and
    // the floor of 1 avoids a division by zero. With a map 241 pixels wide, a scaleWidth of 4800
    // and a surface 360 wide, the half width is 180 * 4800 / 240 = 3600.
    const int32_t w1 = mapWidth > 1 ? mapWidth - 1 : 1;
    const int32_t halfWidth = RoundHalfAway(static_cast<double>(surfaceOffsets.x + reference.x) * scaleWidth / w1);
    const int32_t refY = reference.y > 0 ? reference.y : 1;
    // Scales the world height from the reference area up to the surface, then splits it at the
    // reference point. With placement 5/8, a surface height of 320, a refHeight of 240 and a
    // scaleHeight of 6000, h is 200 * 6000 / 150 = 8000, which gives 5000 above and 3000 below.
    const int32_t h = RoundHalfAway(static_cast<double>(surfaceOffsets.y + reference.y) * scaleHeight / refY);
    const int32_t above = static_cast<int32_t>((int64_t{placementFirst} * h) >> placementSecond);
    const int32_t below =
        static_cast<int32_t>((int64_t{(1 << placementSecond) - placementFirst} * h) >> placementSecond);
    tSharedRef<tMapViewport> viewport = tSharedRef<tMapViewport>::New();
    if (viewport) {
        // The x edges are wrapped because adding or subtracting the half width can run past the
        // end of the x range. Code that uses the rectangle must not assume that left is smaller
        // than right. If the viewport could not be allocated, the empty reference is returned and
        // RequestMapRedraw starts no drawing with it.
        viewport->Setup(centre.y - below, WrapMercatorX(centre.x - halfWidth), centre.y + above,
                        WrapMercatorX(centre.x + halfWidth), surfaceWidth, surfaceHeight, rotation, centre.y, centre.x,
                        1.0f, orientation == 4, mapWidth, mapHeight);
    }
    return viewport;
}

void tMapPage::ReadLastTrailPoint()
{
    // The last point the trail recorder drew, and whether it continues the
    // line and exists: the active trail is extended from it between pictures.
    bool continuing = false;
    bool valid = false;
    tTrailRecorder::The().GetDrawState(lastTrailPoint, continuing, valid);
    lastTrailValid = valid && continuing;
}

void tMapPage::RequestMapRedraw()
{
    if (hidden != 0) {
        // Not on the screen: the picture is asked for again when the page
        // paints, and owed from then.
        redrawPending = true;
        tMapViewRegistry::The().ForgivePicture(windowIndex);
        return;
    }
    if (tooFar || mapWidth < 2 || mapHeight < 2) {
        tMapViewRegistry::The().ForgivePicture(windowIndex);
        return;
    }
    // Stays set until a drawing really starts. A request that returns early below is thus taken up
    // again by OnPictureDrawn or OnSurfaceReady.
    redrawWanted = true;
    const bool lookAheadPlacement = (orientation == 1 || orientation == 4) &&
                                    (!mapView.cursorShown || mapStillAtVessel) && !settings.viewDestination;
    // The reference point lies at placementFirst / 2^placementSecond of the height from the top.
    // For a refHeight of 240, 5 and 3 put it at 150, leaving more map ahead of the boat, while 1
    // and 1 put it in the middle at 120.
    placementFirst = lookAheadPlacement ? 5 : 1;
    placementSecond = lookAheadPlacement ? 3 : 1;
    if (lookAheadPlacement && orientation == 4) {
        PerspectivePlacement(mapWidth, mapHeight, placementFirst, placementSecond);
    }
    reference = {static_cast<int16_t>(refWidth / 2), static_cast<int16_t>(refHeight * placementFirst >> placementSecond)};
    pictureRange = static_cast<float>(mapView.range);
    drawnOrigin = mapView.centre;

    bool start = false;
    // Describes the next picture. This must not run during a drawing, because OnPictureDrawn takes
    // pictureDrawing as the description of what was just finished.
    if (!drawing && (surfaceReady || !pictureShown)) {
        pictureDrawing.course = course;
        pictureDrawing.courseDegrees = courseDegrees;
        pictureDrawing.vessel = vessel;
        autoZoomDirection = 0;
        surfaceOffsets = {static_cast<int16_t>(surfaceWidth / 2 - reference.x),
                          static_cast<int16_t>((surfaceHeight * placementFirst >> placementSecond) - reference.y)};
        const int32_t scaleBefore = scaleWidth;
        // Each auto-zoom step can change the range, which makes the viewport just built out of
        // date, so it is built again before the next step. The loop leaves right after a build
        // that no later step has changed, so viewport and range agree. The cap ends a zoom that
        // does not settle.
        for (int32_t steps = 0;; ++steps) {
            pictureDrawing.viewport = BuildPictureViewport();
            if (distanceStyle == 1 || steps >= kMaxAutoZoomSteps || AutoZoomStep()) break;
        }
        pictureRange = static_cast<float>(mapView.range);
        // A picture at another scale cannot be reused by shifting it, however well it covers the
        // map area.
        if (scaleWidth != scaleBefore) mapFullRedraw = true;
        // The origin is the map centre without the look-ahead; only the viewport contains the
        // shifted centre.
        pictureDrawing.origin = drawnOrigin;
        pictureDrawing.range = pictureRange;
        pictureDrawing.reference = reference;
        // With nothing on screen there is nothing to compare with, so the new description counts
        // as the shown one at once and the pan can be worked out from it.
        if (!pictureShown) {
            RefreshDrawnItems();
            pictureShownDesc = pictureDrawing;
            (void)ComputePanOffset();
            start = true;
        }
    }
    if (!start && pictureShown) {
        // The centre is too far from the shown picture to be projected into it. The picture is
        // given up and the map starts afresh.
        if (!ComputePanOffset()) {
            RefreshDrawnItems();
            pictureShownDesc = pictureDrawing;
            drawing = pictureShown = pictureAvailable = pictureComplete = false;
            start = true;
        } else {
            // In these orientations the map turns. A difference of 1 is tolerated and the picture
            // reused, while a difference of 2 asks for a new one, as shifting cannot turn a
            // picture.
            if ((orientation == 1 || orientation == 3 || orientation == 4) && pictureShownDesc.viewport &&
                std::abs(rotation - pictureShownDesc.viewport->rotation) > 1) {
                mapFullRedraw = true;
            }
            const tPanLimits limits = PanLimits(surfaceWidth, surfaceHeight, mapWidth, mapHeight);
            // The normal case while the boat moves: the margins still cover the map area, so the
            // new pan is enough and no drawing is needed unless a full redraw is due.
            if (PictureCovers(panDx, panDy, mapWidth, mapHeight, surfaceWidth, surfaceHeight, limits, true)) {
                if (!mapFullRedraw) return;
            } else {
                // With the cursor up, a running drawing is not waited for. Clearing the flag lets
                // the code go on to the start or cancel step below.
                if (mapView.cursorShown) drawing = false;
                bool nextCovers = false;
                tScreenPoint s;
                if (drawing && pictureDrawing.viewport &&
                    pictureDrawing.viewport->WorldToScreenIfNear(drawnOrigin, s)) {
                    // Tests the picture still being drawn against the present centre, using its
                    // own viewport, to see whether waiting for it is worthwhile.
                    nextCovers = PictureCovers(s.x - reference.x, s.y - reference.y, mapWidth, mapHeight, surfaceWidth,
                                               surfaceHeight, limits, false);
                }
                // A running drawing may finish if no full redraw is due or if its picture will
                // cover the map area. It is overtaken when a redraw is due and its picture would
                // already be out of place.
                if (drawing && (!mapFullRedraw || nextCovers)) return;
                if (UncoveredWeight(panDx, panDy, mapWidth, mapHeight, surfaceWidth, surfaceHeight, limits) >
                    kUncoveredLimit) {
                    RefreshDrawnItems();
                    pictureShownDesc = pictureDrawing;
                    drawing = pictureShown = pictureAvailable = pictureComplete = false;
                }
                mapFullRedraw = true;
            }
            start = mapFullRedraw;
            if (!start) return;
        }
    }
    if (!start && !mapFullRedraw) return;
    // The drawing in progress is left alone here. mapFullRedraw and redrawWanted stay set, so
    // OnPictureDrawn asks again once it is finished.
    if (drawing) return;
    // A picture is due: it is owed until the job registered for it (now, or
    // once the surface is free) is finished.
    tMapViewRegistry::The().OwePicture(windowIndex);
    if (surfaceReady && surface.Object().Get() != nullptr && pictureDrawing.viewport) {
        surfaceReady = false;
        redrawWanted = false;
        mapFullRedraw = false;
        drawStart = clock();
        lastRedrawStart = drawStart;
        // Must come before the registration, since it may swap the surfaces. Registering first
        // would have the Plotter draw into the picture that is to stay on screen.
        HoldShownPicture();
        const uint16_t context[2] = {0, 0};
        viewId = tMapViewRegistry::The().RegisterView(context, windowIndex, surface, tCountedHandle(),
                                                      *pictureDrawing.viewport, kMapBackgroundColour,
                                                      pictureShown ? 0 : 1, orientation == 4 ? 1 : 0,
                                                      mapWidth, mapHeight);
        drawing = true;
        pictureShown = true;
    } else if (!surfaceReady && surface.Object().Get() != nullptr) {
        // The surface is still in use, so the drawing is cancelled and nothing new is registered
        // yet. redrawWanted is still set, and OnSurfaceReady starts the new picture when the
        // surface comes back.
        PlotterCancelDrawing(viewId, surface);
    } else if (surfaceReady) {
        // No surface could be made: no picture comes.
        tMapViewRegistry::The().ForgivePicture(windowIndex);
    }
}

void tMapPage::HoldShownPicture()
{
    // The finished picture in surface moves aside (the surfaces swap) and
    // stays on screen until the new one is finished.
    if (!surfaceComplete) return;
    // From here on the contents of surface are about to be drawn over. Clearing the flag also
    // means that a half-drawn picture is not held at the next call, and the earlier finished one
    // stays in heldSurface.
    surfaceComplete = false;
    // The second surface is made when first needed. If that fails, the map works with one surface
    // and the new picture is drawn over the old one.
    if (heldSurface.Object().Get() == nullptr &&
        CreateSurface(PackSize(surfaceWidth, surfaceHeight), false, kSurfaceOwn, heldSurface) != 0) {
        heldSurface = tCountedHandle();
        return;
    }
    // If surface was A with the finished picture and heldSurface was B, the Plotter now draws into
    // B while A stays on screen.
    std::swap(surface, heldSurface);
    heldShown = true;
}

void tMapPage::OnPictureProgress()
{
    if (!drawing) return;
    if (tMapViewRegistry::The().UnregisterViews(viewId)) {
        pictureAvailable = true;
        (void)ComputePanOffset();
    }
}

void tMapPage::OnPictureDrawn()
{
    // Ignores the end of a drawing that was given up or whose view is no longer registered; its
    // description may not match pictureDrawing any more.
    if (!drawing || !tMapViewRegistry::The().Contains(viewId)) return;
    // The unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFF00 to
    // 0x00000100 gives 512. The result adapts redrawInterval, which sets how far
    // BuildPictureViewport looks ahead.
    const uint32_t took = clock() - drawStart;
    redrawInterval = AdaptRedrawInterval(redrawInterval, static_cast<int32_t>(took));
    // Bit 0 of the window's flag: the map data is zoomed in beyond its detail.
    overZoomed = (tMapViewRegistry::The().WindowFlag(windowIndex) & 1) != 0;
    RefreshDrawnItems();
    pictureShownDesc = pictureDrawing;
    // The map may have moved far during the drawing. If the centre no longer projects into the
    // finished picture, the picture is dropped and the next request starts from nothing.
    if (ComputePanOffset()) {
        pictureAvailable = true;
        pictureComplete = true;
        surfaceComplete = true;
        heldShown = false;
        ReadLastTrailPoint();
    } else {
        pictureShown = pictureAvailable = pictureComplete = false;
    }
    // Must be cleared before the two calls below: ResetCursorSearch starts no search and
    // RequestMapRedraw starts no picture while a drawing runs.
    drawing = false;
    if (mapView.cursorShown) ResetCursorSearch();
    // The flag was cleared when this drawing started, so finding it set means that another request
    // came in meanwhile.
    if (redrawWanted) RequestMapRedraw();
}

void tMapPage::OnSurfaceReady()
{
    if (surface.Object().Get() == nullptr && mapWidth > 1 && mapHeight > 1) {
        if (CreateSurface(PackSize(surfaceWidth, surfaceHeight), false, kSurfaceOwn, surface) != 0) {
            // Without memory for the margins, a surface of just the map area is tried. Pictures
            // then have no spare border to shift within. If this fails too, the handle is left
            // empty and no redraw is requested below.
            marginX = marginY = 0;
            surfaceWidth = mapWidth;
            surfaceHeight = mapHeight;
            if (CreateSurface(PackSize(surfaceWidth, surfaceHeight), false, kSurfaceOwn, surface) != 0) {
                surface = tCountedHandle();
                tGroupManagerClient().ApplyDisplaySettings();
            }
        }
        if (surface.Object().Get() != nullptr) {
            tSharedRef<tCountedObject> object;
            if (CountedHandleGetObject(surface, object) == 0) {
                auto* context = static_cast<tGraphicsContext*>(object.Get());
                uint8_t colour = 0;
                (void)GetSchemeColour(kMapBackgroundColour, colour);
                // Gives the new surface a defined background before the first picture is drawn.
                // The right and bottom edges are inclusive, hence the -1.
                context->FillRect(0, 0, surfaceWidth - 1, surfaceHeight - 1, colour, 0);
            }
        }
    }
    // Set before the request below, which would otherwise take the surface as still in use and
    // cancel instead of drawing.
    surfaceReady = true;
    if (surface.Object().Get() != nullptr && redrawWanted) RequestMapRedraw();
}

// ---- cursor search -----------------------------------------------------------------

void tMapPage::ResetCursorSearch()
{
    items = tCursorItems{};
    tSearchFrontEnd& front = tSearchFrontEnd::The();
    // A running search is dropped and not replaced at once. searchIdle marks this, so that a
    // result event arriving later makes OnSearchResult call here again, this time with no search
    // running.
    if (searchRunning) {
        DropSearches();
        searchRunning = false;
        searchIdle = true;
    } else if (pictureComplete && !drawing && mapView.cursorShown && pictureShownDesc.viewport &&
               !tGpsDataRecorder::The().FindNearestSample(mapView.cursorPosition, kRecordingSearchMetres,
                                                          recordingTimeMark)) {
        recordingTimeMark = kNoBestTime;
        const tPageKey key{static_cast<int16_t>(pageId.group), static_cast<int16_t>(pageId.number)};
        // Deleting icons looks for icons alone. In other modes the search starts with waypoints,
        // and OnSearchResult goes on to trails and then to map features if nothing is found.
        if (mapView.mode == kMapModeDeleteIcons) {
            front.PickIcon(windowIndex, key, static_cast<int16_t>(windowIndex), mapView.cursorPosition,
                           *pictureShownDesc.viewport, kSearchRadius);
        } else {
            front.PickWaypoint(windowIndex, key, static_cast<int16_t>(windowIndex), mapView.cursorPosition,
                               *pictureShownDesc.viewport, kSearchRadius);
        }
        searchRunning = true;
        searchIdle = false;
    } else {
        searchIdle = true;
    }
    if (!mapView.cursorShown) recordingTimeMark = kNoBestTime;
    // Published even when a search has just started, so that the previous item does not stay
    // selected while the new one is looked for.
    PublishSelection(windowIndex, items);
}

void tMapPage::OnSearchResult(int32_t event)
{
    searchRunning = false;
    if (searchIdle) {
        ResetCursorSearch();
        return;
    }
    tSearchFrontEnd& front = tSearchFrontEnd::The();
    const tPageKey key{static_cast<int16_t>(pageId.group), static_cast<int16_t>(pageId.number)};
    bool found = false;
    bool ready = false;
    uint16_t index = 0;
    tMercatorPoint nearest;
    tCountedHandle feature;
    tString name;
    tString detail;
    tSearchResult exit;
    tNameEntry highway;
    int32_t kind = 0;
    {
        // The slots are shared with the event generator, so the result is copied under its mutex
        // and the database and storage calls follow without it. Clearing ready uses the result up,
        // and a second event for it is dropped below.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        const int32_t slot = windowIndex;
        switch (event) {
        case 17: {
            tMapPointSlot& s = front.mapPoints[slot];
            ready = s.state.ready;
            s.state.ready = false;
            found = s.result != 0;
            feature = s.feature;
            name = s.texts[0];
            detail = s.texts[1];
            kind = s.featureKind;
            exit = s.details;
            highway = s.street;
            break;
        }
        case 18:
        case 19:
        case 20: {
            tPickSlot& s = event == 18 ? front.waypointPicks[slot]
                                       : (event == 19 ? front.trackPicks[slot] : front.iconPicks[slot]);
            ready = s.state.ready;
            s.state.ready = false;
            found = s.found != 0;
            index = s.index;
            nearest = s.nearest;
            break;
        }
        default: return;
        }
    }
    if (!ready || !pictureShownDesc.viewport) return;
    tDataStorageClient store;
    switch (event) {
    case 17:
        items.featureFound = found;
        if (found) {
            items.feature = feature;
            items.featureName = name;
            items.featureDetail = detail;
            items.featureKind = kind;
            // The cursor position is the default. Exits and places replace it with their own
            // position, and a place whose record cannot be read keeps the cursor's.
            items.featurePosition = mapView.cursorPosition;
            if (kind == 8) {
                // A highway exit: its search result and position.
                items.exit = exit;
                items.exitHighway = highway;
                // An exit without a feature handle counts as nothing found.
                if (exit.feature.Object().Get() == nullptr) {
                    items.featureFound = false;
                } else {
                    items.featurePosition = {exit.positionY, exit.positionX};
                }
            } else if (kind == 1 || kind == 9) {
                tPlaceRecord place;
                if (DatabaseGetPlaceRecord(feature, place) == 0) items.featurePosition = place.position;
            }
        }
        // Queued whether or not a feature was found, because this is the end of the chain. With no
        // find, distance and bearing are worked out to the cursor itself.
        QueueCursorCalculation();
        break;
    case 18:
        if (found) {
            items.waypointFound = true;
            items.waypointSlot = static_cast<int16_t>(index);
            (void)store.GetWaypoint(items.waypointSlot, items.waypoint);
            QueueCursorCalculation();
        } else {
            // No waypoint here, so the chain goes on with trails. searchRunning was cleared on
            // entry and has to be set again for the new request.
            front.PickTrack(windowIndex, key, static_cast<int16_t>(windowIndex), mapView.cursorPosition,
                            *pictureShownDesc.viewport, kSearchRadius);
            searchRunning = true;
        }
        break;
    case 19:
        if (found) {
            items.trailFound = true;
            items.trailSlot = static_cast<int16_t>(index);
            items.trailPoint = nearest;
            (void)store.GetTrackName(items.trailSlot, items.trailName);
            QueueCursorCalculation();
        } else {
            front.QueryMapPoint(windowIndex, key, static_cast<int16_t>(windowIndex), mapView.cursorPosition,
                                *pictureShownDesc.viewport, static_cast<int16_t>(cursorX + panDx),
                                static_cast<int16_t>(cursorY + panDy), kSearchRadius, kSearchRadius);
            searchRunning = true;
        }
        break;
    case 20:
        items.iconFound = found;
        if (found) {
            items.iconSlot = static_cast<int16_t>(index);
            (void)store.GetIcon(items.iconSlot, items.icon);
        }
        break;
    default: break;
    }
    PublishSelection(windowIndex, items);
}

// ---- cursor information -----------------------------------------------------------------

void tMapPage::ResetCursorTexts()
{
    // A calculation already running carries the old number, so CalculateCursorInfo discards its
    // result and cannot bring back the cleared texts.
    ++infoGeneration;
    info = tCursorInfoResult{};
    info.distanceLabel = LanguageText(&kDistanceLabels[unit], language);
}

void tMapPage::QueueCursorCalculation()
{
    // Made once and reused for later requests of this page.
    if (!calculation) calculation = tSharedRef<tCalculation>(tSharedRef<tMapCursorCalculation>::New(this));
    tWindowCalculation::The().SetMapCalculation(windowIndex, calculation);
}

void tMapPage::CalculateCursorInfo()
{
    // Inputs are copied under the window mutex, the work runs without it, and
    // the result is published under it only when no reset came meanwhile.
    tCursorInfoInput in;
    {
        tMutexGuard guard(*mutex);
        // The slot is emptied in the same locked step that copies the inputs. A request queued
        // after that, with newer inputs, fills the slot again; emptying it after the work would
        // lose that request.
        tWindowCalculation::The().SetMapCalculation(windowIndex, tSharedRef<tCalculation>());
        in.cursorUp = mapView.cursorShown;
        in.cursor = mapView.cursorPosition;
        in.vessel = vessel;
        in.unit = unit;
        in.magnetic = units.units[5] == 1;
        in.distanceStyle = distanceStyle;
        in.format = format;
        in.generation = infoGeneration;
        in.timeSeconds = timeSeconds;
        in.from = vessel;
        if (mapView.mode == kMapModeDistance && mapView.markSet) in.from = mapView.markPosition;
        in.target = in.cursorUp ? in.cursor : vessel;
        if (in.cursorUp) {
            // The order decides which find counts: waypoint, trail, then feature. Of the features,
            // kinds 1, 8 and 9 are aimed at, as OnSearchResult looks up a position for these; for
            // others the target stays the cursor.
            if (items.waypointFound) in.target = items.waypoint.position;
            else if (items.trailFound) in.target = items.trailPoint;
            else if (items.featureFound && (items.featureKind == 9 || items.featureKind == 1 || items.featureKind == 8))
                in.target = items.featurePosition;
        }
    }
    tCursorInfoResult result = ComputeCursorInfo(in);
    {
        tMutexGuard guard(*mutex);
        // If the inputs were copied at generation 7 and a reset has made it 8, the result is
        // dropped and the cleared texts stay until the next calculation.
        if (in.generation != infoGeneration) return;
        info = result;
    }
    RequestRepaint();
}

tCursorInfoResult ComputeCursorInfo(const tCursorInfoInput& in)
{
    tCursorInfoResult r;
    const tMercatorPoint point = in.cursorUp ? in.cursor : in.vessel;
    tString l1, l2, l3;
    bool north = false;
    (void)FormatPosition(in.format, MercatorToLatLon(point), l1, l2, l3, north, ' ', in.format.format);
    r.positionText = l1;
    // The format may leave the second or third line empty. Lines with text are joined by two
    // spaces into the single line whose width is measured below; the width stays 0 if measuring
    // fails.
    for (const tString* line : {&l2, &l3}) {
        if (line->IsEmpty()) continue;
        r.positionText.Append(tString("  "));
        r.positionText.Append(*line);
    }
    tTextSize size;
    if (MeasureText(29, r.positionText, size) == 0) r.positionWidth = size.width;

    const int32_t unit = DistanceUnit(in.unit);
    r.distanceLabel = LanguageText(&kDistanceLabels[unit], in.format.language);
    // Without a cursor there is no target to measure to, so distance and bearing stay empty and
    // the result has just the vessel's position and the unit label.
    if (!in.cursorUp) return r;
    tNavSolution solution;
    solution.position = MercatorToLatLon(in.from);
    solution.SetTarget(MercatorToLatLon(in.target));
    solution.Update();
    double bearing = solution.bearing;
    if (in.magnetic) {
        tMagneticModel model;
        // The model needs time and place before it can convert. The variation is taken at the
        // starting point, where the bearing is measured, not at the target.
        model.SetTime(in.timeSeconds);
        model.SetPosition(solution.position);
        bearing = model.TrueToMagnetic(bearing);
    }
    (void)MarkedBearingText(r.bearingText, bearing, in.magnetic);
    const double d = solution.distance * kUnitsPerNm[unit];
    // Short distances change to the small unit. A d of 0.05 does so in every style but 2, while
    // 0.3 does so in style 3 and otherwise stays in the main unit. The small unit's factor sits
    // three places further on in the table, and its value is shown as a whole number.
    if ((d < 0.1 && in.distanceStyle != 2) || (d < 0.5 && in.distanceStyle == 3)) {
        r.distanceText.AppendInt(RoundHalfAway(solution.distance * kUnitsPerNm[3 + unit]));
        r.distanceLabel = LanguageText(&kSmallDistanceLabels[unit], in.format.language);
    } else {
        r.distanceText = FormatNumberByMagnitude(d, 4, 2);
    }
    return r;
}
