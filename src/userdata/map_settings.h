// The map view record (group 29) and the map display settings (group 30) of
// each map window; the entry number is the map window (0 full-screen map
// page, 1 split-screen map window, 2 the steering page's small map; the store
// keeps entries 0 to 39).
//
// Both travel through tDataStorageClient as tMemoryStream contents in the
// stream forms below, which differ from the field order: the formats are
// fixed by the records already in data files.
#pragma once

#include <cstdint>

#include "foundation/streams.h"
#include "foundation/map_coordinates.h"

inline constexpr int32_t kMapViewGroup = 29;
inline constexpr int32_t kMapSettingsGroup = 30;

// The default ranges: 4000 statute miles, 2000 on product family 3.
inline constexpr double kDefaultMapRange = 6437376.0;
inline constexpr double kDefaultMapRangeFamily3 = 3218688.0;

// Where a map window looks and what it is doing. Stream form (89 bytes):
// i16 0; bool cursorShown; point cursorPosition; point selectedPosition;
// point centre; i16 mode; bool markSet; point markPosition; u16 routeIndex;
// u16 routePointCount; i16 returnPageGroup; i16 returnPageId; i16 0; bool
// savedCursorShown; point savedCursorPosition; point savedCentre; bool
// showCursorInfo; double range; double savedRange; u16 reservedA; u16
// reservedB; i16 reservedC; bool reservedD. Points are i32 northing, i32
// easting. The i32 fields stored as i16 are truncated on writing and
// sign-extended on reading.
struct tMapView {
    double range = kDefaultMapRange;  // metres across the map area at the centre's latitude
    bool cursorShown = false;
    tMercatorPoint cursorPosition;
    tMercatorPoint selectedPosition;  // the position picked in mode 11
    tMercatorPoint centre;
    int32_t mode = 0;  // map mode 0..11
    bool markSet = false;
    tMercatorPoint markPosition;
    uint16_t routeIndex = 0;
    uint16_t routePointCount = 0;
    int32_t returnPageGroup = 0;
    int32_t returnPageId = 0;
    double savedRange = kDefaultMapRange;
    bool savedCursorShown = false;
    tMercatorPoint savedCursorPosition;
    tMercatorPoint savedCentre;
    bool showCursorInfo = true;
    uint16_t reservedA = 0;
    uint16_t reservedB = 0;
    int32_t reservedC = 1;
    bool reservedD = false;
};

// Map modes the Plotter's layers look at.
inline constexpr int32_t kMapModeRoutePlanning = 4;
inline constexpr int32_t kMapModeRouteView = 5;
inline constexpr int32_t kMapModeWaypointFind = 6;

// The user's display choices of a map window. Stream form (16 bytes): i16
// orientation; bool rangeRings; bool autoZoom; bool viewDestination; bool
// optionC; bool compassOverlay; bool headingLineMarks; bool
// headingLineTimeMarks; u32 headingLineLength (the float's bits); bool
// optionD; bool optionE; bool optionF.
struct tMapSettings {
    int32_t orientation = 0;  // 0 north up, 1 track up, 2 course up, 3 keep, 4 track up in perspective
    bool rangeRings = false;  // true by default for entry 4
    bool autoZoom = false;
    bool viewDestination = false;  // true by default for entry 1
    float headingLineLength = 0.0f;
    bool headingLineMarks = true;
    bool headingLineTimeMarks = true;
    bool optionC = false;
    bool compassOverlay = false;
    bool optionD = true;
    bool optionE = true;
    bool optionF = true;
};

// The defaults of a fresh record of the entry.
[[nodiscard]] tMapView DefaultMapView();
[[nodiscard]] tMapSettings DefaultMapSettings(int32_t entry);

tBufferedStream& WriteMapView(tBufferedStream& out, const tMapView& view);
// Reads over view; a field past the end of the data keeps its value.
tBufferedStream& ReadMapView(tBufferedStream& in, tMapView& view);
tBufferedStream& WriteMapSettings(tBufferedStream& out, const tMapSettings& settings);
tBufferedStream& ReadMapSettings(tBufferedStream& in, tMapSettings& settings);

// The defaults, read over by the stored entry. A missing or short entry is
// written back completed (not committed).
void LoadMapView(int32_t entry, tMapView& out);
// Writes view as the entry (not committed). With autoZoomOn and the cursor
// down, the range already stored for the entry is kept: ranges chosen by
// auto zoom are never stored.
void SaveMapView(int32_t entry, const tMapView& view, bool autoZoomOn);

// The defaults of the entry, read over by the stored entry. A missing or
// short entry is written back completed and committed.
void LoadMapSettings(int32_t entry, tMapSettings& out);
// Writes and commits.
void StoreMapSettings(int32_t entry, const tMapSettings& settings);
