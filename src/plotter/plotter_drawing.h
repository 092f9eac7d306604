// The Plotter's own layers of user data: icons (1100), waypoints (1200),
// routes and the navigation line (1300), highlighted waypoints (1500) and
// trails (2100), drawn by the PlotterDrawing task onto a picture's work
// surface; and the waypoint mark and route leg that the map page draws too.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/unit_settings.h"
#include "graphics/view.h"
#include "maps/database/map_options.h"
#include "plotter/plotter.h"
#include "position/viewport/map_viewport.h"
#include "userdata/user_records.h"

// Below this many map units per pixel the icon, waypoint and highlighted
// waypoint layers draw; at it and above they are skipped.
inline constexpr int32_t kPointLayersUnitsPerPixel = 1000;
// Route legs this long (nm) and longer follow the great circle in pieces.
inline constexpr double kGreatCircleLegNm = 25.0;
// Trail points are fetched this many at a time.
inline constexpr int16_t kTrailChunk = 1000;
// The most pieces a route leg is drawn in (half the world's circumference in
// 100 nm steps, odd).
inline constexpr int32_t kMaxLegPieces = 219;

// The boat's position and the unit choices, read once per job on the first
// distance label.
struct tOwnPositionCache {
    uint8_t read = 0;
    tLatLon position;
    tUnitSettings units{};
};

// Draws one waypoint's mark: symbol (category 7), name (6) and distance from
// the boat (8), at the waypoint's screen point plus offset.
void DrawWaypointMark(const tMapViewport& viewport, const tMapCategories& categories, int32_t language, tView& view,
                      tScreenPoint offset, const tWaypointRecord& waypoint, bool shadow, tOwnPositionCache& own);

// The points of a route leg as it is drawn: 2 points (one straight piece)
// below 25 nm, else k + 1 points of k great-circle pieces (k = 1 + 2 x
// trunc(d / 100), at least 3), projected from each end along its initial
// bearing. Returns the number of points written (at most room).
int32_t RouteLegPoints(const tLatLon& from, const tLatLon& to, tLatLon* out, int32_t room);
// Draws the leg, each piece a clipped straight segment in the line style.
void DrawRouteLeg(tView& view, const tMapViewport& viewport, const tMercatorPoint& from, const tMercatorPoint& to,
                  int32_t lineStyle);

// Everything a layer job draws with.
struct tLayerContext {
    tLayerJob* job = nullptr;
    tView* view = nullptr;
    tMapCategories categories;
    int32_t language = 0;
    tOwnPositionCache own;
};

void DrawIconLayer(tLayerContext& c);
void DrawWaypointLayer(tLayerContext& c);
void DrawRouteLayer(tLayerContext& c);
void DrawHighlightedLayer(tLayerContext& c);
void DrawTrailLayer(tLayerContext& c);

// The short unit name of the distance unit choice (0 statute, 1 nautical,
// 2 metric; others as nautical). Its factor is DistanceFactor
// (dataitems/data_item_units.h).
[[nodiscard]] const char* DistanceUnitSymbol(int32_t choice);
