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

// Chart records, map headers, texts and map contexts (second format 0x081xx,
// first format 0x080xx).
inline constexpr wkResult kWkMapNoDirectory = 0x00008101u;       // no map directory record
inline constexpr wkResult kWkMapNull = 0x00008103u;              // a required pointer is null
inline constexpr wkResult kWkMapLatitudeRange = 0x00008105u;     // a northing out of range
inline constexpr wkResult kWkMapLongitudeRange = 0x00008106u;    // an easting out of range
inline constexpr wkResult kWkMapBadSize = 0x0000810Bu;           // map size outside 1..2^19-1 native pixels
inline constexpr wkResult kWkMapNoPoints = 0x0000810Cu;          // no points given
inline constexpr wkResult kWkMapNotAHeader = 0x00008118u;        // a directory entry is no map header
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
