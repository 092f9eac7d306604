// The chart engine's projection and geodesy: degrees to whole metres of its
// own Mercator grid and back, midpoints and bearings, the table trigonometry,
// the decimal-number reader, the view rotation and the conversions between
// metres, chart pixels and screen pixels.
//
// The engine's Mercator is not the program's: another ellipsoid radius, a
// latitude correction and the order {easting, northing}.
#pragma once

#include <cstdint>
#include <span>

#include "charts/engine/wk_types.h"

// Valid engine metres. One range serves both directions: a latitude whose
// northing lies beyond it (from 79.899999 degrees on) is refused as a
// latitude beyond 80 degrees is, so every northing handed out converts back.
inline constexpr int32_t kWkMaxNorthing = 15433198;
inline constexpr int32_t kWkMaxEasting = 20038300;
// Entries of the sine table: sin(i * 0.0001) for i = 0 .. 15708.
inline constexpr int32_t kWkSineCount = 15709;

// ----- projection and geodesy ------------------------------------------------
// Out-parameters are set even on range errors (the field in error to 0).

wkResult DegreesToMercator(const wkDegreePoint* in, wkMetrePoint* out);
wkResult MercatorToDegrees(const wkMetrePoint* in, wkDegreePoint* out);
wkResult MercatorToDegMin(const wkMetrePoint* in, wkDegMinPoint* out);
wkResult MidpointDegrees(const wkDegreePoint* a, const wkDegreePoint* b, wkDegreePoint* out);
wkResult MidpointMercator(const wkMetrePoint* a, const wkMetrePoint* b, wkMetrePoint* out);
// Rhumb-line course in degrees 0..360 from one metre point to another, across
// the seam the short way.
wkResult MercatorBearing(const wkMetrePoint* from, const wkMetrePoint* to, double* degrees);

// ----- table trigonometry ----------------------------------------------------

// Hands the engine the sine table the adapter allocated (kWkSineCount
// entries) and marks it not yet built; an empty span withdraws it. Under the
// engine lock.
void InstallSineTable(std::span<double> table);
// Fills the installed table unless it is marked built, then marks it built.
void BuildSineTable();
// Whether a built table is installed (the table functions compute directly
// while none is).
[[nodiscard]] bool SineTableReady();

[[nodiscard]] double TableSin(double radians);
[[nodiscard]] double TableCos(double radians);
[[nodiscard]] double TableArcSin(double value);
// The angle whose sine is y / r, in the half-plane of x.
[[nodiscard]] double TableAngle(double y, double x, double r);

// The value of a decimal number text ("12.5", "-3", "1.5E-02").
[[nodiscard]] double ParseNumber(const char* text);
[[nodiscard]] double SignOf(double value);

// ----- view rotation ---------------------------------------------------------

wkResult InitRotation(wkRotation* rotation);
wkResult SetRotationAngle(wkRotation* rotation, double degrees);
wkResult SetRotationPivot(wkRotation* rotation, int32_t x, int32_t y);
// Points are scaled about the pivot by these factors before they are
// rotated: a view drawn at another scale than its level's.
wkResult SetRotationScale(wkRotation* rotation, double scaleX, double scaleY);
// The rotation moves points: an angle of a whole degree or more, or a scale.
[[nodiscard]] bool RotationMovesPoints(const wkRotation& rotation);
// (x, y) about the origin by the sine and cosine factors, rounded half away
// from zero.
wkResult RotateByFactors(const wkRotation* rotation, int32_t x, int32_t y, int32_t* xOut, int32_t* yOut);
// (x, y) about the pivot, plus the offset.
wkResult RotatePoint(const wkRotation* rotation, int32_t x, int32_t y, int32_t* xOut, int32_t* yOut);
// The three list forms rotate in place. Each list starts with its count
// (values, or for view objects the 32-bit words of its entries after the
// count) and never reaches past the span it is given.
wkResult RotateSeedPoints(std::span<int32_t> list, const wkRotation* rotation);
wkResult RotateViewObjects(std::span<int32_t> list, const wkRotation* rotation);
wkResult RotateCodedPoints(std::span<int32_t> list, wkRotation* rotation);
// With a non-zero flag the point rotated about the pivot, else unchanged.
wkResult ProjectPoints(const wkRotation* rotation, wkPixel point, int32_t flag, wkPixel* out);
// The x, y pairs of a geometry chunk rotated in place (through
// ProjectPoints) unless the angle is under a whole degree and unscaled.
wkResult DecodeChunkPoints(const wkRotation* rotation, std::span<int32_t> values, int32_t pointCount, int32_t flag);

// ----- map-context conversions -----------------------------------------------

wkResult PixelToMercatorV1(const wkMapTransformV1* map, wkPixel in, wkMetrePoint* out);
wkResult MercatorToPixelV1(const wkMapTransformV1* map, wkMetrePoint in, wkPixel* out);
wkResult ChartPixelToScreenV1(const wkMapTransformV1* map, wkPixel in, wkPixel* out);
wkResult PixelToMercator(const wkMapTransform* map, wkPixel in, wkMetrePoint* out);
wkResult MercatorToPixel(const wkMapTransform* map, wkMetrePoint in, wkPixel* out);
wkResult PixelToScreen(const wkMapTransform* map, wkPixel in, wkPixel* out);
wkResult ScreenToPixel(const wkMapTransform* map, wkPixel in, wkPixel* out);

