// Settings records of the map windows kept by the user-data store: the
// "Change Both Maps" flag (group 28), the map categories drawn (group 31, one
// entry per map window) and the map data options (group 32, one entry per
// map window). Map window 0 is the full-screen map page, 1 the split-screen
// map window, 2 the steering page's small map.
//
// Every load fills its output with the defaults and reads the stored entry
// over them in stream order; when the entry is missing or ends early, what
// was read plus the defaults of the rest is written back and committed, so a
// record always exists in full once it has been read. Every store writes and
// commits. Each operation makes its own tDataStorageClient, in the caller's
// task.
//
// Names used by the map database for the same record (one body):
//   tMapOptions = tMapDataOptions; its "map data source" = datasetChoice,
//   "colour variant" = fillWaterWhite.
#pragma once

#include <cstdint>

#include "foundation/streams.h"
#include "foundation/string.h"

inline constexpr int32_t kChangeBothMapsGroup = 28;
inline constexpr int32_t kMapCategoriesGroup = 31;
inline constexpr int32_t kMapOptionsGroup = 32;

// ---- group 28: "Change Both Maps" -------------------------------------------
// Stream: one bool. Default 0.
void LoadPlotterItem28(uint8_t& changeBoth);
void StorePlotterItem28(uint8_t changeBoth);

// ---- group 31: map categories drawn ------------------------------------------
enum eMapCategory : int32_t {
    kCategoryWaypoints = 0,        // layer 1200
    kCategoryIcons = 1,            // layer 1100
    kCategoryRoutes = 2,           // layer 1300 (routes and the navigation line)
    kCategoryGrid = 3,             // layer 1000, menu "Lat/Lon Grid Lines"
    kCategoryTrails = 4,           // layer 2100
    kCategoryTrailsSecond = 5,     // trails go to the second picture instead of the first
    kCategoryWaypointNames = 6,
    kCategoryWaypointSymbols = 7,
    kCategoryWaypointDistances = 8,
    kMapCategoryCount = 9,
};

// Stream: nine bool bytes. Defaults 1, 1, 1, 0, 1, 0, 1, 1, 0.
struct tMapCategories {
    uint8_t flag[kMapCategoryCount] = {1, 1, 1, 0, 1, 0, 1, 1, 0};
    [[nodiscard]] bool On(eMapCategory c) const { return flag[c] != 0; }
};

void LoadMapCategories(int32_t window, tMapCategories& out);
void StoreMapCategories(int32_t window, const tMapCategories& categories);

// ---- group 32: map data options ----------------------------------------------
// Map dataset choices (0 to 4).
enum : int32_t {
    kMapSourceStandard = 0,
    kMapSourceShoaline = 1,
    kMapSourceLureline = 2,
    kMapSourceCardMaps = 3,  // limits card maps
    kMapSourceCharts = 4,    // charts drawn by the vector chart engine
};

// Fields in memory order. Stream order (i16 for the s32/u16 fields, widened
// with sign on reading): mapDetail, drawBoundaries, datasetChoice,
// fillWaterWhite, chartName, presentationMode, safetyContour, lastFlag.
struct tMapDataOptions {
    int32_t mapDetail = 2;        // "Earth Map Detail": 0 none, 1 low, 2 normal, 3 high
    uint8_t drawBoundaries = 1;   // "Draw Map Boundaries"
    int32_t datasetChoice = 0;    // "Map Dataset Choice"; default by model (DefaultMapOptions)
    uint8_t fillWaterWhite = 0;   // "Fill Water With White"
    uint8_t presentationMode = 0; // "Presentation Mode": 0 international, 1 US chart symbols
    uint16_t safetyContour = 0;   // "Safety Contour": 0 "5 Meters", 1 "10 Meters", 2 "Zero Depth"
    tString chartName;            // marine chart chosen (empty: none)
    uint8_t lastFlag = 0;
};
using tMapOptions = tMapDataOptions;

// The defaults: dataset choice 3 when the emulated model has the
// alternate-bezel (skin) flag, else 0.
[[nodiscard]] tMapDataOptions DefaultMapOptions();

// True when the entry was read to its last field; false when it was missing
// or short (and has been completed and stored).
bool LoadMapOptions(int32_t window, tMapDataOptions& out);
void StoreMapOptions(int32_t window, const tMapDataOptions& options);
// The map source of window 0's record; a missing record gives (and stores)
// the model's default. The drive manager's map folders follow it.
[[nodiscard]] int32_t ChosenMapSource();

// Stream forms (shared by load and store; exposed for tests).
void WriteMapOptions(tBufferedStream& out, const tMapDataOptions& options);
// Reads over out; true when every field was read.
bool ReadMapOptions(tBufferedStream& in, tMapDataOptions& out);
