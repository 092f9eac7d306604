// Small numeric helpers of the chart engine: angle normalisation, easting
// wrap round the earth, rhumb-line distance, the length of a minute of
// longitude and the depth unit conversions.
#pragma once

#include <cstdint>

#include "charts/engine/wk_types.h"

// The engine's degrees per radian: it divides and multiplies by this.
inline constexpr double kWkDegreesPerRadian = 57.29577951308;
// Length of the equator on the engine's Mercator grid, whole metres.
inline constexpr int64_t kWkEquatorMetres = 40076600;

// The angle brought into [0, 360).
[[nodiscard]] double NormaliseAngle360(double degrees);
// The angle brought into [-180, 180].
[[nodiscard]] double NormaliseAngle180(double degrees);
// The easting brought into 0..40076600 (a negative one counts back from the
// equator's length, so -40076600 gives 40076600).
[[nodiscard]] int64_t WrapEasting(int64_t easting);

// Sea miles along the rhumb line of a course between two positions: over the
// latitude difference, or, within 5 degrees of east or west, over the
// longitude difference at the mean latitude. The distance is 0 after an error.
wkResult RhumbDistance(const wkDegreePoint* from, const wkDegreePoint* to, double course, double* distance);

// Sea miles of one minute of longitude at a latitude (degrees), by whole
// degrees 0 to 80.
wkResult LongitudeMinuteLength(double latitude, double* length);

// Feet to metres (toMetres not 0) or metres to feet.
[[nodiscard]] double MetresFeet(double value, int32_t toMetres);
// Fathoms to metres (toMetres not 0) or metres to fathoms.
[[nodiscard]] double MetresFathoms(double value, int32_t toMetres);
