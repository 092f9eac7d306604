// The records every part of the chart engine shares. The caller owns each of
// them; the engine never allocates or frees one.
#pragma once

#include <cstdint>

#include "charts/engine/card_reader.h"
#include "charts/engine/wk_result.h"

// A point of the engine's Mercator projection, whole metres, easting first.
struct wkMetrePoint {
    int32_t x = 0;  // easting
    int32_t y = 0;  // northing
};

// Degrees, north and east positive.
struct wkDegreePoint {
    double latitude = 0.0;
    double longitude = 0.0;
};

// Whole degrees and minutes with their fraction; the seconds stay 0.
struct wkDegMinPoint {
    double latDegrees = 0.0;
    double latMinutes = 0.0;
    double latSeconds = 0.0;
    double lonDegrees = 0.0;
    double lonMinutes = 0.0;
    double lonSeconds = 0.0;
};

// A chart, view or screen pixel.
struct wkPixel {
    int32_t x = 0;
    int32_t y = 0;
};

// The rotation of one view: the angle and its factors for point rotation,
// the quadrant, residual and shear factors for bitmap rotation, the pivot and
// offset, and the running points a coded list carries from chunk to chunk.
// A view drawn at another scale than its level's also scales its points
// about the pivot (x and y apart, before the rotation); the point factors
// then hold the whole map, in 1/65536.
struct wkRotation {
    double angle = 0.0;     // radians
    double residual = 0.0;  // radians, within a quarter turn of the quadrant's axis
    int32_t quadrant = 1;   // 1 to 4
    int32_t pivotX = 0;
    int32_t pivotY = 0;
    int32_t runX = 0;   // running unrotated point of a coded list (less the pivot)
    int32_t runY = 0;
    int32_t prevX = 0;  // previous rotated point of a coded list
    int32_t prevY = 0;
    int32_t offsetX = 0;  // added after rotation
    int32_t offsetY = 0;
    int32_t sin1024 = 0;
    int32_t cos1024 = 1024;
    int32_t shearTan1024 = 0;  // minus the tangent of half the residual
    int32_t shearSin1024 = 0;  // sine of the residual
    double scaleX = 1.0;
    double scaleY = 1.0;
    bool scaled = false;
    int64_t map65536[4] = {65536, 0, 0, 65536};  // x' = (a x + b y), y' = (c x + d y)
};

// What the map contexts hold for turning chart pixels into metres and screen
// pixels and back (second format). The map context keeps one.
struct wkMapTransform {
    int32_t originEasting = 0;
    int32_t originNorthing = 0;
    int32_t eastEdgeEasting = 0;  // below the origin when the map crosses the seam
    int32_t extentX = 0;          // chart pixels
    int32_t extentY = 0;
    double metresPerPixelX = 0.0;
    double metresPerPixelY = 0.0;
    int32_t screenOffsetX = 0;  // chart pixel of the screen's origin
    int32_t screenOffsetY = 0;
    int32_t zoomShift = 0;  // screen pixel = chart pixel >> shift
};

// The same for a first-format map context: a square extent and a screen
// scale in place of the zoom shift.
struct wkMapTransformV1 {
    int32_t originEasting = 0;
    int32_t originNorthing = 0;
    int32_t eastEdgeEasting = 0;
    int32_t pixelExtent = 0;
    double metresPerPixelX = 0.0;
    double metresPerPixelY = 0.0;
    int32_t screenOriginX = 0;
    int32_t screenOriginY = 0;
    double screenScale = 0.0;  // chart pixels per screen pixel
};

// A rectangle of the engine bitmap for the display: rows counted from the
// bottom of each bitmap.
struct wkBlitRequest {
    int32_t sourceLeft = 0;
    int32_t sourceFirstRow = 0;
    int32_t sourceRight = 0;
    int32_t sourceLastRow = 0;
    int32_t destLeft = 0;
    int32_t destFirstRow = 0;
    const uint32_t* sourceWords = nullptr;
    int32_t sourceWordsPerRow = 0;
    uint32_t* destWords = nullptr;
    int32_t destWordsPerRow = 0;
    int32_t destRasterOp = 0;
};

// Records the other engine parts define.
struct wkBitmap;
struct wkViewContext;
struct wkMapContext;
struct wkMapContextV1;
struct wkRecordContext;
struct wkRecordSpan;
