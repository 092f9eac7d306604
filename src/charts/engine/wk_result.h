// Result codes of the chart engine. Every engine operation returns one;
// values come back through out-parameters.
//
// Bits 28-31 are the severity: 8 success, 1 warning (the operation ran and
// reports a condition the caller may act on), 0 error (nothing useful was
// done). Bits 8-27 name the module family, bits 0-7 the number within it.
// The engine ends an operation at a callee's first error and returns that
// code unchanged, so an error's family tells which layer failed.
#pragma once

#include <cstdint>

using wkResult = uint32_t;

inline constexpr wkResult kWkSuccess = 0x80000000u;

// Below 0x10000000: an error, callers stop.
[[nodiscard]] constexpr bool WkIsError(wkResult r) { return r < 0x10000000u; }
// Top nibble 8: success.
[[nodiscard]] constexpr bool WkIsSuccess(wkResult r) { return (r >> 28) == 8u; }
// Anything that is not an error: warnings pass.
[[nodiscard]] constexpr bool WkIsUsable(wkResult r) { return !WkIsError(r); }

// Module families (bits 8-27).
inline constexpr uint32_t kWkFamilyRaster = 0x004;
inline constexpr uint32_t kWkFamilyFonts = 0x010;
inline constexpr uint32_t kWkFamilyGeodesy = 0x020;
inline constexpr uint32_t kWkFamilyChartV1 = 0x080;
inline constexpr uint32_t kWkFamilyChart = 0x081;
inline constexpr uint32_t kWkFamilyPort = 0x100;
inline constexpr uint32_t kWkFamilyRotation = 0x200;
inline constexpr uint32_t kWkFamilyDetail = 0x400;

[[nodiscard]] constexpr uint32_t WkFamily(wkResult r) { return (r >> 8) & 0xFFFFFu; }

// Raster bitmap, fill mask and engine font codes (families 0x004 and 0x010).
inline constexpr wkResult kWkRasterNull = 0x00000401;          // bitmap, mask or pointer is null
inline constexpr wkResult kWkRasterDisplay = 0x00000403;       // drawing into / copying from the display
inline constexpr wkResult kWkRasterFontSlot = 0x00000404;      // font slot above 49 (or no font)
inline constexpr wkResult kWkRasterLinePattern = 0x00000405;   // line pattern 30 or more
inline constexpr wkResult kWkRasterOperation = 0x00000406;     // raster operation not 0, 8, 16, 24
inline constexpr wkResult kWkRasterWidth = 0x00000407;         // width not positive
inline constexpr wkResult kWkRasterHeight = 0x00000408;        // height not positive
inline constexpr wkResult kWkRasterColour = 0x00000409;        // colour above 15
inline constexpr wkResult kWkRasterPatternSet = 0x0000040E;    // fill pattern set above 4
inline constexpr wkResult kWkRasterPatternMode = 0x0000040F;   // pattern mode not 0 or 1
inline constexpr wkResult kWkRasterPatternColour = 0x00000410; // pattern colour above 15
inline constexpr wkResult kWkRasterPatternFill = 0x00000411;   // pattern fill switch not 0 or 1
inline constexpr wkResult kWkRasterThickMode = 0x00000418;     // thick-line mode not 0 or 1
inline constexpr wkResult kWkRasterPenWidth = 0x00000419;      // pen width not positive
inline constexpr wkResult kWkRasterTextAngle = 0x0000041D;     // text angle outside 0..359
inline constexpr wkResult kWkRasterTableFull = 0x0000041E;     // polygon / edge table full
inline constexpr wkResult kWkRasterOddCrossings = 0x0000041F;  // odd number of crossings on a row
inline constexpr wkResult kWkRasterSpansFull = 0x00000420;     // span list full
inline constexpr wkResult kWkRasterCrossingsFull = 0x00000421; // crossing list full
inline constexpr wkResult kWkRasterClipped = 0x10000401;       // outside the clip (partly or wholly)
inline constexpr wkResult kWkRasterFillStackFull = 0x10000403; // boundary fill stack full
inline constexpr wkResult kWkRasterXorThick = 0x10000404;      // XOR chosen while thick lines are on
inline constexpr wkResult kWkRasterThickXor = 0x10000405;      // thick lines on while XOR
inline constexpr wkResult kWkRasterNoCrossing = 0x10000406;    // edge horizontal or off the row
inline constexpr wkResult kWkRasterNothingToDo = 0x10000407;   // fill mask: nothing to scan or paint
inline constexpr wkResult kWkFontCharacterSet = 0x00001005;    // engine font character set not 0 or 1

// ----- geodesy, projection, rotation, angle and unit helpers -----------------
// Family 0x020: positions in degrees and engine metres.
inline constexpr wkResult kWkLatitudeRange = 0x00002001u;   // latitude beyond 80 degrees, or northing beyond 15433198
inline constexpr wkResult kWkLongitudeRange = 0x00002002u;  // longitude beyond 180 degrees, or easting beyond 20038300
inline constexpr wkResult kWkBearingRange = 0x00002003u;    // a point of a bearing lies outside the projection
inline constexpr wkResult kWkCourseRange = 0x00002005u;     // course beyond 360 degrees in magnitude
inline constexpr wkResult kWkGeodesyNull = 0x00002007u;     // a required pointer is null
inline constexpr wkResult kWkSamePoints = 0x10002007u;      // bearing between two equal points (0 returned)
// Family 0x004: the rotation record shares the bitmap's null code.
inline constexpr wkResult kWkRotationNull = 0x00000401u;
// Family 0x200: point-list rotation.
inline constexpr wkResult kWkListNull = 0x00020001u;       // point list or record is null
inline constexpr wkResult kWkListMalformed = 0x00020002u;  // a list entry runs past the list's length
// Map-context conversions. The codes the map contexts raise too carry the
// same names there (one definition of each stays).
inline constexpr wkResult kWkMapScaleZeroV1 = 0x0000800Cu;   // metres per pixel or screen scale of zero
inline constexpr wkResult kWkMapSaturatedV1 = 0x10008012u;   // pixel did not fit 32 bits (clamped)
inline constexpr wkResult kWkMapScaleZero = 0x0000810Du;     // metres per pixel of zero
// Chart records, map headers, texts and map contexts (second format 0x081xx,
// first format 0x080xx).
inline constexpr wkResult kWkMapNoDirectory = 0x00008101u;       // no map directory record
inline constexpr wkResult kWkMapNull = 0x00008103u;              // a required pointer is null
inline constexpr wkResult kWkMapLatitudeRange = 0x00008105u;     // a northing out of range
inline constexpr wkResult kWkMapLongitudeRange = 0x00008106u;    // an easting out of range
inline constexpr wkResult kWkMapBadSize = 0x0000810Bu;           // map size outside 1..2^19-1 native pixels
inline constexpr wkResult kWkMapNoPoints = 0x0000810Cu;          // no points given
inline constexpr wkResult kWkMapNotAHeader = 0x00008118u;        // a directory entry is no map header (or too short for one)
inline constexpr wkResult kWkChartNoLanguages = 0x0000811Cu;     // no language table record
inline constexpr wkResult kWkChartNoSuchLanguage = 0x00008126u;  // language index not below the count
inline constexpr wkResult kWkChartCorrupt = 0x00008129u;         // a record chain loops, goes back or leaves the file
inline constexpr wkResult kWkMapLevelAbove = 0x10008101u;        // level above the allowed coarsest
inline constexpr wkResult kWkMapLevelBelow = 0x10008102u;        // level below 0
inline constexpr wkResult kWkMapOutside = 0x10008104u;           // point outside the map (value still computed)
inline constexpr wkResult kWkMapListFull = 0x10008105u;          // map list full (500 entries)
inline constexpr wkResult kWkMapChoiceFallback = 0x10008106u;    // only a second-tier map fits
inline constexpr wkResult kWkMapChoiceOverZoom = 0x10008107u;    // only an over-zoomed map fits
inline constexpr wkResult kWkMapChoiceNone = 0x10008108u;        // no map contains the points
inline constexpr wkResult kWkChartBadSignature = 0x1000810Du;    // not a second-format chart file
inline constexpr wkResult kWkMapSaturated = 0x1000810Fu;         // a chart unit beyond 32 bits (clamped)
inline constexpr wkResult kWkTextNotFound = 0x10008114u;         // text id not found
inline constexpr wkResult kWkTextBuiltIn = 0x10008115u;          // id below 9: an engine text was returned
inline constexpr wkResult kWkTextIndexFull = 0x10008128u;        // more than 1500 text blocks
inline constexpr wkResult kWkMapNullV1 = 0x00008003u;
inline constexpr wkResult kWkMapLatitudeRangeV1 = 0x00008004u;
inline constexpr wkResult kWkMapLongitudeRangeV1 = 0x00008005u;
inline constexpr wkResult kWkMapBadSizeV1 = 0x0000800Au;
inline constexpr wkResult kWkMapNoPointsV1 = 0x0000800Bu;
inline constexpr wkResult kWkMapLevelAboveV1 = 0x10008001u;
inline constexpr wkResult kWkMapLevelBelowV1 = 0x10008002u;
inline constexpr wkResult kWkMapOutsideV1 = 0x10008005u;
inline constexpr wkResult kWkMapChoiceFallbackV1 = 0x10008009u;
inline constexpr wkResult kWkMapChoiceOverZoomV1 = 0x1000800Au;
inline constexpr wkResult kWkMapChoiceNoneV1 = 0x1000800Bu;
