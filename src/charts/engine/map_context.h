// The map context of a second-format chart: which map of the chart set is
// looked at (its georeferenced header), at which level, the view rectangle
// in chart units, its centre, range and grid; the scoring of a chart set's
// maps for a wanted range; and the map headers read from the chart's map
// directory.
//
// Coordinates: PwkMeter are engine metres (sphere of 6378388 m, easting
// first); PwkAbsPix chart units from the map's lower-left corner, 1/4096 of
// a native pixel; PwkRelPix view pixels, (abs - origin) >> level. Level 12
// is native resolution; a level step doubles the range.
//
// First-format charts have a twin of every operation, with the suffix V1:
// the same body over a square map (one size for both axes), zoom-out levels
// from the chart's information record, a list of 400, no display values,
// and the 0x80xx family of codes.
//
// ChooseMapForRange is also known as SearchChartList; BuildMapHeaderV1 is
// the chart headers' HeaderToMapContext.
#pragma once

#include <cstdint>

#include "charts/engine/card_records.h"
#include "charts/engine/wk_engine.h"
#include "charts/engine/wk_result.h"

struct swkMapHeader {
    int32_t chartFile = -1;
    int32_t mapIndex = -1;
    int32_t levelCount = 0;
    uint16_t reserved1 = 0, reserved2 = 0;
    PwkMeter lowerLeft;
    PwkMeter upperRight;
    uint16_t reserved3 = 0, reserved4 = 0;
    int32_t width = 0;   // chart units (native pixels << 12)
    int32_t height = 0;
    uint16_t reserved5 = 0, reserved6 = 0;
    int32_t sections[4] = {};  // the fourth: the map's layer section
    double coarsestSpan = 6.0;
    double baseSpan = -12.0;
    int32_t zoomOutLevels = 6;
    int32_t zoomInLevels = 12;
};

inline constexpr int32_t kMapListCapacity = 500;

struct swkMapList {
    int32_t count = 0;
    swkMapHeader entries[kMapListCapacity];
};

struct CwkMapContext {
    CwkRecordContext record;
    swkMapHeader header;
    int32_t level = 12;
    int32_t snapStep = 0;
    int32_t viewWidth = 0, viewHeight = 0;  // chart units
    double metresPerUnitX = 0, metresPerUnitY = 0;
    double scale = 1.0;
    double minXDegrees = 0, degreesPerUnitX = 0, maxXDegrees = 0;
    PwkAbsPix origin;
    PwkAbsPix innerLowerLeft, innerUpperRight;
    PwkAbsPix centre;
    PwkMeter innerLowerLeftMetres, innerUpperRightMetres;
    double range = 0;
    double gridLatitude = 0, gridLongitude = 0;
    double gridStep = 0;
    double minuteOfLongitude = 0;
    int32_t rangeCode = 0, relativeZoom = 0;
    int32_t nativeOriginX = 0, nativeOriginY = 0;
    int32_t nativeViewWidth = 0, nativeViewHeight = 0;
    uint16_t layerCounter = 0, layerCount = 0;
    int32_t nextLayerPosition = 0;
    uint32_t enabledClasses[8] = {};
    int32_t depthLevels[4] = {};  // shallow ends of the depth areas, newest first
    int32_t viewPixelWidth = 0, viewPixelHeight = 0;
};

// First format.
struct swkMapHeaderV1 {
    int32_t chartFile = -1;
    int32_t mapIndex = -1;
    int32_t levelCount = 0;
    int32_t size = 0;  // chart units, both axes (the smaller of width and height)
    PwkMeter lowerLeft;
    PwkMeter upperRight;
    int32_t objectDirectory = 0;  // its entries start four bytes further on
    int32_t dataDirectory = 0;    // where the chart's view data lie, by kind
    int32_t reserved = 0;
    double coarsestSpan = 6.0;
    double baseSpan = -12.0;
    int32_t zoomOutLevels = 6;
    int32_t zoomInLevels = 12;
};

inline constexpr int32_t kMapListV1Capacity = 400;

struct swkMapListV1 {
    int32_t count = 0;
    swkMapHeaderV1 entries[kMapListV1Capacity];
};

// The view's pixel size is kept by the owner beside the context.
struct CwkMapContextV1 {
    swkMapHeaderV1 header;
    int32_t level = 12;
    int32_t snapStep = 0;
    int32_t viewWidth = 0, viewHeight = 0;  // chart units
    double metresPerUnitX = 0, metresPerUnitY = 0;
    double scale = 1.0;
    double minXDegrees = 0, degreesPerUnitX = 0, maxXDegrees = 0;
    PwkAbsPix origin;
    PwkAbsPix innerLowerLeft, innerUpperRight;
    PwkAbsPix centre;
    double range = 0;
    double gridLatitude = 0, gridLongitude = 0;
    double gridStep = 0;
    double minuteOfLongitude = 0;
};

// The part of a chart file the caller holds in memory: a map header whose
// position lies within [windowStart, windowEnd] is read from the in-memory
// block (source 1, position - windowStart).
struct swkChartFileRef {
    int32_t file = 0;
    uint32_t windowStart = 0;
    uint32_t windowEnd = 0;
};

void ClearMapHeaderFields(CwkMapContext* context);
void ClearMapLevelFields(CwkMapContext* context);
void ClearMapViewFields(CwkMapContext* context);
void ClearMapDisplayFields(CwkMapContext* context);
// The chart choice's set-up of an empty context: all cleared, every class
// enabled, the view pixel size, map index -1, level 12, view size.
wkResult InitEmptyMapContext(CwkMapContext* context, int32_t widthPx, int32_t heightPx);
wkResult LoadMapHeader(CwkMapContext* context, const swkMapHeader* header);
wkResult SetMapViewSize(CwkMapContext* context, int32_t widthPx, int32_t heightPx);
wkResult SetMapLevel(CwkMapContext* context, int32_t level, int32_t widthPx, int32_t heightPx);
wkResult RangeToMapLevel(const CwkMapContext* context, double range, int32_t* level);
// One axis of the view origin; true when it had to be clamped.
bool SnapMapOrigin(const CwkMapContext* context, int32_t centre, int32_t largest, int32_t size, int32_t* origin);
wkResult CentreMapView(CwkMapContext* context, PwkAbsPix centre, int32_t marginPx, int32_t* fits);
wkResult IsInsideMapView(const CwkMapContext* context, const PwkAbsPix* point, int32_t margin, int32_t* inside);
wkResult UpdateMapGrid(CwkMapContext* context);
[[nodiscard]] double GridStepForRange(double range);
wkResult UpdateMapDisplayParams(CwkMapContext* context);
wkResult GroundSpan(int32_t y0, int32_t y1, int32_t levelA, int32_t levelB, double* metres);
[[nodiscard]] bool IsPointInMapBounds(const swkMapHeader* header, int32_t x, int32_t y);
wkResult DistanceToMapEdges(const swkMapHeader* header, PwkMeter point, double* nm);
wkResult MinDistanceToMapEdges(const swkMapHeader* header, const PwkMeter* points, int32_t count, double* nm);
wkResult CentreOfPoints(const PwkMeter* points, int32_t count, PwkMeter* lowerLeft, PwkMeter* upperRight,
                        PwkMeter* centre);
wkResult ChooseMapForRange(const swkMapList* list, const PwkMeter* points, int32_t count, double range,
                           int32_t mode, int32_t currentLevel, int32_t* index, double* chosenRange);
void ClearMapList(swkMapList* list);
// The context's georeference, origin and level as the chart geodesy's
// transform: the conversions below are PixelToMercator, MercatorToPixel,
// PixelToScreen and ScreenToPixel (first format: PixelToMercatorV1,
// MercatorToPixelV1; its view pixels, as the second format's, by
// PixelToScreen's level shift) over it.
[[nodiscard]] wkMapTransform MapTransformOf(const CwkMapContext& context);
[[nodiscard]] wkMapTransformV1 MapTransformOfV1(const CwkMapContextV1& context);
wkResult AbsToMercator(const CwkMapContext* context, PwkAbsPix in, PwkMeter* out);
// Engine metres to chart units, rounded to the nearest unit (across the seam
// for a map that crosses it): kWkMapOutside for a point off the map (the
// value still given), kWkMapSaturated when a unit does not fit 32 bits.
wkResult MercatorToAbs(const CwkMapContext* context, PwkMeter in, PwkAbsPix* out);
// Chart units to view pixels and back at the context's level and origin
// ((abs - origin) >> level).
wkResult AbsToRel(const CwkMapContext* context, PwkAbsPix in, PwkRelPix* out);
wkResult RelToAbs(const CwkMapContext* context, PwkRelPix in, PwkAbsPix* out);

void ClearMapHeaderFieldsV1(CwkMapContextV1* context);
void ClearMapLevelFieldsV1(CwkMapContextV1* context);
void ClearMapViewFieldsV1(CwkMapContextV1* context);
wkResult LoadMapHeaderV1(CwkMapContextV1* context, const swkMapHeaderV1* header);
wkResult CopyMapHeaderV1(const swkMapHeaderV1* source, swkMapHeaderV1* destination);
wkResult SetMapViewSizeV1(CwkMapContextV1* context, int32_t widthPx, int32_t heightPx);
wkResult SetMapLevelV1(CwkMapContextV1* context, int32_t level, int32_t widthPx, int32_t heightPx);
wkResult RangeToMapLevelV1(const CwkMapContextV1* context, double range, int32_t* level);
bool SnapMapOriginV1(const CwkMapContextV1* context, int32_t centre, int32_t largest, int32_t size, int32_t* origin);
void MaxMapOriginV1(const CwkMapContextV1* context, int32_t* x, int32_t* y);
wkResult CentreMapViewV1(CwkMapContextV1* context, PwkAbsPix centre, int32_t marginPx, int32_t* fits);
wkResult IsInsideMapViewV1(const CwkMapContextV1* context, const PwkAbsPix* point, int32_t margin, int32_t* inside);
wkResult UpdateMapGridV1(CwkMapContextV1* context);
wkResult GroundSpanV1(int32_t y0, int32_t y1, int32_t levelA, int32_t levelB, double* metres);
// Fills a header from a chart's information record: min x, min y, max x,
// max y (engine metres), width and height in native pixels, object
// directory position, zoom-out levels, negated zoom-in levels.
wkResult BuildMapHeaderV1(swkMapHeaderV1* header, int32_t mapIndex, int32_t chartFile, const int32_t info[9]);
[[nodiscard]] bool IsPointInMapBoundsV1(const swkMapHeaderV1* header, int32_t x, int32_t y);
wkResult DistanceToMapEdgesV1(const swkMapHeaderV1* header, PwkMeter point, double* nm);
wkResult MinDistanceToMapEdgesV1(const swkMapHeaderV1* header, const PwkMeter* points, int32_t count, double* nm);
wkResult ChooseMapForRangeV1(const swkMapListV1* list, const PwkMeter* points, int32_t count, double range,
                             int32_t mode, int32_t currentLevel, int32_t* index, double* chosenRange);
void ClearMapListV1(swkMapListV1* list);
wkResult AbsToMercatorV1(const CwkMapContextV1* context, PwkAbsPix in, PwkMeter* out);
wkResult MercatorToAbsV1(const CwkMapContextV1* context, PwkMeter in, PwkAbsPix* out);
wkResult AbsToRelV1(const CwkMapContextV1* context, PwkAbsPix in, PwkRelPix* out);

// Header derivation: bounds check, level count, coarsest and base span.
wkResult DeriveMapHeader(swkMapHeader* header);
// Reads the map header record at the context's position.
wkResult ReadMapHeaderRecord(CwkRecordContext* context, int32_t mapIndex, const swkChartFileRef* window,
                             swkMapHeader* header);
// Appends the maps of one chart file to the list.
wkResult ReadMapDirectory(const swkChartFileRef* file, swkMapList* list, int32_t* count);
