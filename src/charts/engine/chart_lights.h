// Buoys, beacons, topmarks, fog signals, reflectors and lights that stand at
// one position arrive as several point objects of the navigation-aid layer.
// Two small groups collect them while the objects of one position arrive, so
// that a light's flare matches the mark it stands on; when the last object
// of the position has arrived the sectors of its lights are drawn (coloured
// arcs with dashed limit legs, or a circle for an all-round light) and both
// groups are emptied.
#pragma once

#include <cstdint>

#include "charts/engine/chart_symbols.h"
#include "charts/engine/wk_result.h"

struct wkBitmap;

inline constexpr int32_t kWkNavAidGroupSize = 30;

struct swkLightGroup {
    swkLightEntry entries[kWkNavAidGroupSize];
    int32_t last = -1;
};

struct swkMarkGroup {
    uint8_t classes[kWkNavAidGroupSize] = {};
    swkSymbolRequest entries[kWkNavAidGroupSize];
    int32_t last = -1;
};

// The engine's two groups.
[[nodiscard]] swkLightGroup& LightGroup();
[[nodiscard]] swkMarkGroup& MarkGroup();
void ClearLightList();
void ClearMarkList();

// Sector geometry.
inline constexpr double kWkSectorPi = 3.141592654;
inline constexpr int32_t kWkAllRoundRadius = 30;
inline constexpr int32_t kWkSectorRadius = 60;
inline constexpr int32_t kWkWiderSectorRadius = 90;
inline constexpr int32_t kWkLegOuter = 140;
inline constexpr int32_t kWkLegInner = 5;
inline constexpr int32_t kWkLegColour = 8;

// a < x < b, or across 360 when a > b.
[[nodiscard]] bool AngleWithin(double x, double a, double b);
// b - a, with 360 added to b first when b < a.
[[nodiscard]] double AngleSpan(double a, double b);
// The radius the sector of light `index` of the group is drawn with: 30 for
// an all-round light, 90 when an overlapping sector of the group is wider,
// else 60.
[[nodiscard]] int32_t SectorRadius(const swkLightGroup& group, int32_t index);
// The arc's start and end angles in radians for the view's rotation.
void SectorAngles(const swkLightEntry& light, double rotation, double* start, double* end);
// The arc colour of a first COLOUR value (3 red 9, 4 green 10, 6 yellow 11, else 13).
[[nodiscard]] int32_t SectorColour(int32_t colour);

wkResult DrawSectorLeg(wkBitmap* bm, int32_t x, int32_t y, int32_t colour, int32_t outer, int32_t inner,
                       double angle, int32_t dashed, int32_t phase);
// Draws the sectors of every light of the group with a sector, in order.
void DrawLightSectors(wkBitmap* bm, int32_t px, int32_t py, double rotation);

// The navigation-aid branch of the symbol choice for one feature at pixel
// (px, py): records it in its group, chooses its symbol into `out`, and when
// it is the last object of its position draws the sectors and empties the
// groups. A 31st light or mark of one position is left out of its group
// (no symbol), but the group is still drawn and emptied when the position's
// last object arrives.
wkResult CollectNavigationAid(wkBitmap* bm, wkViewContext* view, CwkMapContext* map, FCwkFeatureContext* feature,
                              int32_t px, int32_t py, PointLayerData* out);
