// The map page: the unit's chart-plotter screen, page 0/3002 (the full-screen
// map, map window 0) and 0/3003 (the map window of the split-screen layout,
// map window 1).
//
// The page draws no map data itself. It works out what should be shown
// (centre, range, rotation, the world rectangle of an off-screen picture
// somewhat larger than its map area), has the Plotter draw that picture
// through the event generator's map view registry, copies the picture onto
// the screen shifted by how far the map moved since, and draws its own
// symbols over it: the own vessel with its projected course, range rings, the
// cursor with its crosshair and callout, the range box and the info bar.
//
// Its state lives in the map view and map settings records of its map window
// (map_settings.h), so that other pages send it into a mode (find a
// waypoint, plan a route, pick a position ...) by editing the record and
// showing the page.
//
// Tasks and locks. Every handler runs in the GroupManager's task under the
// window mutex. The cursor information (position text, distance and
// bearing) is worked out by the WindowCalculation task: the page hands it a
// calculation (tMapCursorCalculation) that copies its inputs under the
// window mutex, computes without it and publishes under it again, and drops
// a result that a reset made meanwhile has made stale.
//
// Files: map_page.cpp (life cycle, update, events), map_page_keys.cpp
// (cursor, zoom and the command keys), map_page_drawing.cpp (the Plotter
// hand-off and the cursor information), map_page_paint.cpp (painting).
#pragma once

#include <cstdint>

#include "faces/event_settings.h"
#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "foundation/unit_settings.h"
#include "dataitems/overlay_draw.h"
#include "dataitems/overlay_item.h"
#include "maps/database/map_options.h"
#include "userdata/map_settings.h"
#include "plotter/pages/map_page_logic.h"
#include "position/geodesy/coordinate_settings.h"
#include "position/viewport/map_viewport.h"
#include "search/search_records.h"
#include "sonar/sonar_client.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"
#include "ui/framework/window_calculation_task.h"
#include "userdata/user_records.h"

// Map modes (the mode field of tMapView).
enum eMapMode : int32_t {
    kMapModeNormal = 0,
    kMapModeInitGps = 1,
    kMapModeDeleteIcons = 2,
    kMapModeDistance = 3,
    // 4, 5 and 6: kMapModeRoutePlanning, kMapModeRouteView, kMapModeWaypointFind (map_settings.h)
    kMapModeScoutView = 7,
    kMapModeScoutPlan = 8,
    kMapModeSelectPosition = 11,
};

// Colours of the map screen (colour-scheme entries).
inline constexpr int32_t kMapBackgroundColour = 38;
// Window events the page takes from the event generator.
inline constexpr int32_t kMapPageEventCount = 13;
extern const int32_t kMapPageEvents[kMapPageEventCount];

// The published cursor, the per-window pending calculations and the page's
// time source live beside the page (map_page.cpp).
class tMapPage;
struct tBlockArrayRef;

// What one picture was made for.
struct tMapPicture {
    tMercatorPoint vessel;
    int32_t courseDegrees = 0;
    double course = 0.0;
    float range = 0.0f;
    tMercatorPoint origin;
    tSharedRef<tMapViewport> viewport;
    tScreenPoint reference;
};

// The item under the cursor.
struct tCursorItems {
    bool waypointFound = false;
    int16_t waypointSlot = -1;
    tWaypointRecord waypoint;
    bool trailFound = false;
    int16_t trailSlot = -1;
    tString trailName;
    tMercatorPoint trailPoint;
    bool featureFound = false;
    int32_t featureKind = 0;
    tMercatorPoint featurePosition;
    tCountedHandle feature;
    tString featureName;
    tString featureDetail;
    bool iconFound = false;
    int16_t iconSlot = -1;
    tIconRecord icon;
    // Kind 8: the exit's search result (its name, exit and mile texts and
    // its services).
    tSearchResult exit;
    // and the highway it lies on.
    tNameEntry exitHighway;
    int32_t nearestDistance = 0x7FFFFFFF;
};

// The north arrow of a rotated map.
struct tNorthArrow {
    bool shown = false;
    bool topHalf = false;
    int32_t index = -1;  // 0..15: bitmaps 139..154, one per 22.5 degrees
    tScreenPoint text;
    tScreenPoint arrow;
};

// The inputs and results of the cursor calculation.
struct tCursorInfoInput {
    bool cursorUp = false;
    tMercatorPoint cursor;
    tMercatorPoint vessel;
    tMercatorPoint from;
    tMercatorPoint target;
    int32_t unit = 0;
    bool magnetic = false;
    int32_t distanceStyle = 0;  // the display context's third value
    tPositionFormatContext format;
    int32_t timeSeconds = 0;  // since 2000, for the magnetic variation
    uint32_t generation = 0;
};
struct tCursorInfoResult {
    tString positionText;
    int32_t positionWidth = 0;
    tString distanceText;
    tString distanceLabel;
    tString bearingText;
};
// The calculation itself (no page state): position text, distance and
// bearing of the cursor solution.
[[nodiscard]] tCursorInfoResult ComputeCursorInfo(const tCursorInfoInput& in);

class tMapPage : public tWindow {
public:
    explicit tMapPage(const tPageArgs& args);
    ~tMapPage() override;

    // ---- tWindow ------------------------------------------------------------
    void OnChildResult(int16_t result) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnPagesKey(uint8_t pressed) override;
    void OnMenuKey(uint8_t pressed) override;
    void OnZoomInKey(uint8_t pressed) override;
    void OnZoomOutKey(uint8_t pressed) override;
    void OnWaypointKey(uint8_t pressed) override;
    void OnEvent50() override;
    void Update() override;
    void AfterOpen() override;
    void SetUp() override {}
    void Fill() override;
    void OnDeactivate() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    // ---- life cycle and state (map_page.cpp) -----------------------------------
    // Reloads the view record (keeping the working copy while the cursor is
    // up in an unchanged mode), the settings, options and categories; true
    // when the view was taken from the store.
    bool ReloadViewState();
    void LayoutMapArea();
    void BuildTitle();
    void UpdateFromGps();
    void CentreOnVessel();
    void UpdateRotation();

    // ---- cursor, zoom, range (map_page_keys.cpp) ----------------------------------
    // SetRange on the working view; true when the range changed.
    bool SetRange(int32_t step);
    void ZoomIn();
    void ZoomOut();
    void EnterCursorMode();
    void CentreOnCursor();
    void UpdateCursorPosition();
    void RestoreCursor();
    // The EXIT key's release operation.
    void ExitRelease();

    // ---- drawing hand-off (map_page_drawing.cpp) ----------------------------------
    void RequestMapRedraw();
    void RestartMapRedraw();
    // The viewport of the picture to draw next (centre with look-ahead,
    // world rectangle of the surface, rotation).
    [[nodiscard]] tSharedRef<tMapViewport> BuildPictureViewport() const;
    // The last point of the trail being recorded (lastTrailPoint), read when
    // a picture is complete.
    void ReadLastTrailPoint();
    bool ComputePanOffset();
    void HoldShownPicture();
    void OnPictureProgress();
    void OnPictureDrawn();
    void OnSurfaceReady();
    void ResetCursorSearch();
    void OnSearchResult(int32_t event);
    // Drops this window's search requests and results at the event generator.
    void DropSearches();
    // Asks for a full redraw, cancelling the Plotter's drawing first when the
    // surface is still in use.
    void ForceFullRedraw();
    // Puts the page's calculation into the WindowCalculation table and wakes it.
    void QueueCursorCalculation();
    // Marks the cursor texts stale (a running calculation's result is dropped).
    void ResetCursorTexts();
    // The WindowCalculation side (F22: inputs copied and results published
    // under the window mutex).
    void CalculateCursorInfo();

    // ---- painting (map_page_paint.cpp) ----------------------------------------------
    void PaintSpeedGauge();
    void PaintOwnVessel();
    void PaintCourseLine(tScreenPoint vessel);
    void PaintRangeRings();
    void PaintSonarMark();
    // A window point of the flat map as the picture shows it: unchanged on a
    // flat picture, mapped into the perspective view on a perspective one
    // (false when it cannot be projected there).
    bool ShownPoint(tScreenPoint& p) const;
    // Lines, circles and texts placed on the flat map, drawn where the
    // picture shows them.
    void DrawShownLine(tScreenPoint a, tScreenPoint b, int32_t style);
    void DrawShownCircle(tScreenPoint centre, int32_t radius);
    void DrawShownText(tScreenPoint p, const tString& text, int32_t alignment);
    void PaintCursor();
    void PaintInfoBar();
    void PaintRangeText();
    void PaintNorthArrow();
    void PaintOverZoomed();
    void PaintDataBoxes();
    void PaintPicture();
    void PaintRubberBand();
    void PaintHighlight();
    void PaintCallout(uint32_t now);
    void PaintExitCallout(const tClipRect& box, const tString& distance);
    void ExtendActiveTrail();
    void SpeedGaugeZoom(bool in);
    // One step of auto zoom (keeps the navigation destination in view);
    // true when done (nothing changed).
    bool AutoZoomStep();
    // Copies the map database's drawn items of this window when its slot is
    // free (never waits for the drawing).
    void RefreshDrawnItems();
    // The route neighbours of the insertion point of a route being planned.
    void LookUpRouteNeighbours();
    // The mode's MenuServer prompt (none outside modes 1, 4, 5, 6 and 11).
    void SetMenuPrompt();

    // Where the cursor points: the item under it, else the cursor itself
    // (screen coordinates).
    [[nodiscard]] tScreenPoint CursorTarget() const;
    // The vessel's screen point in the shown picture (map area coordinates);
    // false when there is none.
    bool VesselScreenPoint(tScreenPoint& out) const;
    // A world point in the shown picture, in map area coordinates.
    bool ProjectShown(const tMercatorPoint& p, tScreenPoint& out) const;

    // The page's clock in ms (the event generator's millisecond clock; tests
    // replace it).
    static uint32_t (*clock)();

    // ---- state -------------------------------------------------------------------------
    uint16_t windowIndex = 0;
    tMapView mapView;
    tMapSettings settings;
    int32_t orientation = 0;  // in effect
    tMapDataOptions options;
    tMapCategories categories;
    tUnitSettings units{};
    tTrailSettings trailSettings;
    tPositionFormatContext format;
    tSonarSourceRecord sonarSource;
    int32_t unit = 0;  // distance unit 0..2

    // Vessel.
    tMercatorPoint vessel;
    double course = 0.0;
    int32_t courseDegrees = 0;
    float speedMs = 0.0f;
    double mercatorSpeed = 0.0;
    double speedKnots = 0.0;
    int32_t desiredTrack = 0;
    bool fix = false;
    int32_t fixCount = 0;
    bool simulated = false;
    bool differential = false;

    // Map area.
    int16_t areaLeft = 0, areaTop = 0, areaRight = 0, areaBottom = 0;
    int16_t mapWidth = 0, mapHeight = 0;
    int16_t refWidth = 0, refHeight = 0;

    // Cursor.
    int16_t cursorX = 0, cursorY = 0;
    int16_t stepCounter = kCursorStepFirst;
    bool held[4] = {};
    bool mapStillAtVessel = false;
    bool keyFlag = false;

    // Range.
    tString rangeText;
    int32_t scaleWidth = 0, scaleHeight = 0;
    bool tooFar = false;
    int32_t zoomRefusals = 0;
    uint32_t zoomDeadline[2] = {};
    uint32_t autoZoomPause = 0;
    int32_t autoZoomDirection = 0;

    // Drawing.
    tCountedHandle surface;
    // The last complete picture, kept on screen (at the pan offset it was
    // last shown with) while the next one is drawn into surface: a zoom or a
    // new picture never shows the half-drawn one over a blank map.
    tCountedHandle heldSurface;
    tScreenPoint heldPan;
    bool heldShown = false;      // the paint shows heldSurface
    bool surfaceComplete = false;  // surface holds a finished picture
    int16_t surfaceWidth = 0, surfaceHeight = 0;
    int32_t marginX = 0, marginY = 0;
    uint16_t viewId = 0;
    tMercatorPoint drawnOrigin;
    float pictureRange = 0.0f;
    tScreenPoint reference;
    tScreenPoint surfaceOffsets;
    int32_t placementFirst = 1, placementSecond = 1;
    int16_t panDx = 0, panDy = 0;
    int16_t rotation = 0;
    bool surfaceReady = false;
    bool pictureShown = false;
    bool pictureAvailable = false;
    bool redrawWanted = false;
    bool drawing = false;
    bool pictureComplete = false;
    bool mapFullRedraw = false;
    int32_t redrawInterval = kRedrawIntervalStart;
    uint32_t drawStart = 0;
    uint32_t lastRedrawStart = 0;
    tMapPicture pictureDrawing;
    tMapPicture pictureShownDesc;

    // Cursor search and information.
    tCursorItems items;
    bool searchRunning = false;
    bool searchIdle = true;
    tCursorInfoResult info;
    uint32_t infoGeneration = 0;
    tSharedRef<tCalculation> calculation;

    // Title and frame.
    bool titleShown = false;
    bool framed = false;
    bool largeWindow = false;
    bool showRangeBox = true;
    int16_t frameOffset = 0;
    int16_t titleBand = 0;
    int32_t windowsShown = 1;
    int16_t layoutItemX = -1;  // x of this window's item in the page layout (-1: none)

    // Data boxes.
    tOverlayLayout boxes;
    tDataItemView boxView;
    // The map view registry's over-zoom flag of this window.
    bool overZoomed = false;
    // The elapsed time of the GPS data recording's best run at the cursor.
    int32_t recordingTimeMark = 0x7FFFFFFF;

    // Painting extras.
    tNorthArrow north;
    tMercatorPoint lastTrailPoint;
    bool lastTrailValid = false;
    tCountedHandle previousNeighbour;
    tCountedHandle nextNeighbour;
    tSharedRef<tBlockArrayRef> drawnItems;
    int16_t drawnItemCount = 0;

    // Timers and flags.
    uint32_t cursorUpDeadline = 0;
    bool questionAsked = false;
    bool redrawPending = false;
    bool promptSet = false;
    tDoubleExit doubleExit;
    tCalloutTimer callout;
    bool speedGaugeOn = false;
    int32_t speedGaugeScale = kSpeedGaugeDefaultScale;
    uint8_t blink = 1;
    int32_t distanceStyle = 0;  // the display context's third value
    int32_t timeSeconds = 0;    // the clock at the last update (seconds since 2000)
    void (*pendingQuestion)(tMapPage&, int16_t) = nullptr;
    // Where the icon whose symbol the Select Symbol page is asking for goes.
    tMercatorPoint newIconPosition;
};

// Stores a new map icon and has the maps redraw (event 37); a full store
// gives the store's error message.
void AddMapIcon(tMapPage& page, const tIconRecord& icon);
// The Select Symbol page's answer to the map page (the requester): a new
// icon of that symbol where ENTER asked for it.
void AddChosenMapIcon(tWindow& requester, int32_t symbol);

// The page factory's maker.
tSharedRef<tWindow> MakeMapPage(const tPageArgs& args);
