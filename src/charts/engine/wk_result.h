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
