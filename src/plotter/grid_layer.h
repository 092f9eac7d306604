// The latitude/longitude grid layer (layer 1000 of the Plotter's own
// drawer): grid lines over the map at a spacing that suits the view, in the
// user's map datum, each line labelled in the user's position format.
//
// Spacing tables (angles, largest first), chosen by position format:
//   | table | formats              | spacings                              |
//   | 0     | 0 degrees            | 60..1 deg, then 0.5 .. 0.001 deg      |
//   | 1     | 1 deg/min            | 60..1 deg, 30'..1', 0.5'..0.1'        |
//   | 2     | 2 deg/min/sec, >= 4  | 60..1 deg, 30'..1', 30".. 5"          |
//   | 3     | 3 UTM                | 60, 30, 12, 6, 3, 1 deg, 30'..1', 30"..5" |
// Labels are written in format 0, 1 or 2 as the user's format is, format 2
// for UTM and every other format, with the trailing zeros and the
// hemisphere letter trimmed (TrimGridLabel).
//
// The lines run between grid values on the user's datum; each line's ends
// are shifted to WGS 84 before they are projected, so on a datum other than
// WGS 84 the lines move on the map as the datum shift moves them. Labels
// show the grid values themselves (formatted on WGS 84 settings from the
// datum position, so a round trip through the datum shift cannot turn
// 10.00000 into 9.99999).
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "position/geodesy/coordinate_settings.h"

struct tMapViewport;
class tView;

// Views wider than this (map units) get no grid.
inline constexpr int32_t kGridMaxMapWidth = 4992581;

// Draws the grid with the coordinate settings of the store, the job's
// language for the direction letters. The caller tests the map window's
// "Lat/Lon Grid Lines" category flag.
void DrawGridLayer(tView& view, const tMapViewport& viewport, int32_t language);
// The same with the coordinate settings given (format and datum are used).
void DrawGrid(tView& view, const tMapViewport& viewport, const tCoordinateSettings& settings, int32_t language);

// The spacing table of a position format, its entries ending with -1.
[[nodiscard]] const double* GridSpacingTable(int32_t format);
// The largest entry not above target; the smallest entry when all are.
[[nodiscard]] double GridSpacing(int32_t format, double target);
// The label format of a position format: 0, 1 or 2.
[[nodiscard]] int32_t GridLabelFormat(int32_t format);
// Trims the text FormatPosition gives for one axis in label format 0..2:
// trailing zeros of the fraction (and a fraction of zeros) go, then the
// hemisphere letter with the blanks after it.
void TrimGridLabel(tString& text, int32_t labelFormat);
// The text angle for a view rotated by rotation degrees: labels are never
// upside down.
[[nodiscard]] int32_t GridTextAngle(int32_t rotation);
