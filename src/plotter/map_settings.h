// The map pages' settings records, one entry per map window (0 or 1), and
// the route numbering the route pages do.
#pragma once

#include <cstdint>

#include "position/geodesy/map_coordinates.h"

inline constexpr int32_t kChangeBothMapsGroup = 28;
inline constexpr int32_t kMapViewGroup = 29;
inline constexpr int32_t kMapSettingsGroup = 30;
inline constexpr int32_t kMapCategoriesGroup = 31;

// The map settings record (group 30): i32 first field, then bytes 4..15
// (4 range rings, 5 auto zoom, 6 view destination, 15 compass overlay).
inline constexpr int32_t kMapSettingsBytes = 16;
// The category flags (group 31); flag 3 is the lat/lon grid.
inline constexpr int32_t kMapCategoryBytes = 9;

void LoadMapSettings(int32_t window, uint8_t bytes[kMapSettingsBytes]);
void StoreMapSettings(int32_t window, const uint8_t bytes[kMapSettingsBytes]);
// Defaults 1,1,1,0,1,0,1,1,0.
void LoadMapCategories(int32_t window, uint8_t flags[kMapCategoryBytes]);
// Stores and commits.
void StoreMapCategories(int32_t window, const uint8_t flags[kMapCategoryBytes]);
// The change-both-maps flag (group 28, default off); the store commits.
[[nodiscard]] bool LoadPlotterItem28();
void StorePlotterItem28(bool on);

// A map window's view (group 29; absent: the defaults, stored).
struct tMapView {
    double range = 0.0;
    uint8_t rangeFlag = 0;
    tMercatorPoint positions[3];
    int32_t mode = 0;  // 1 position entry, 3 find distance, 4..8 other cursor tasks
    uint8_t modeFlag = 0;
    int32_t returnLayout = 0;
    int32_t returnPage = 0;
    double savedRange = 0.0;
    uint8_t savedFlag = 0;
    tMercatorPoint savedPositions[2];
    uint8_t infoBox = 1;
};
void LoadMapView(int32_t window, tMapView& view);
void SaveMapView(int32_t window, const tMapView& view);

// Gives every waypoint of route of kind 1 whose name is empty or of the form
// "(n)" the name "(" position ")", counting from 1, and stores it.
void NumberRouteWaypoints(int16_t route);
