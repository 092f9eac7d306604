// Position texts: a WGS 84 position shown in one of eighteen fixed-width
// layouts (degrees, UTM, MGRS, map fix, Loran TDs, nine national grids,
// Mercator metres) on the context's datum, and the same layouts read back.
// Parsing reads characters at fixed places of the layouts that formatting
// writes, so entry pages edit the formatted text.
//
// | format | lines | layout (pad '0'; letters of the UI language)           |
// |--------|-------|--------------------------------------------------------|
// | 0      | 2     | "N  DD.ddddd°" / "E DDD.ddddd°"                         |
// | 1      | 2     | "N  DD°MM.mmm'" / "E DDD°MM.mmm'"                       |
// | 2      | 2     | "N  DD°MM'SS.s\"" / "E DDD°MM'SS.s\""                   |
// | 3      | 3     | zone "ZZ" / " EEEEEE E" / "NNNNNNN N"                   |
// | 4, 5   | 3     | "ZZBCR" (zone, band, column, row) / "EEEEE" / "NNNNN"   |
// | 6      | 2     | "U: nnn.nn" / "R: eee.ee", each + '"' or " cm"          |
// | 7      | 3     | GRI and the two secondary letters / "TTTTT.tt" twice   |
// | 8      | 3     | two square letters / "EEEEE E" / "NNNNN N"              |
// | 9      | 3     | one square letter / "EEEEE E" / "NNNNN N"               |
// | 10..16 | 2     | "EEEEEEE E" / "NNNNNNN N"                               |
// | 17     | 2     | Mercator y / x, right-aligned in 9 characters          |
//
// Format 17 shows and reads the WGS 84 Mercator metres on every datum.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "position/geodesy/coordinate_settings.h"
#include "foundation/map_coordinates.h"

// Formats a WGS 84 position. format 18 means the context's format. pad fills
// the leading places of the degree fields and of the map-fix values (blank on
// display pages, '0' on entry pages). Returns 0 when formatted; 1 when the
// format cannot show the position (the placeholder of that format is then
// written) or the format code is not 0..18 (the three lines are left empty).
// north is written by UTM only: whether the datum position lies north of the
// equator.
int32_t FormatPosition(const tPositionFormatContext& context, const tLatLon& position, tString& line1, tString& line2,
                       tString& line3, bool& north, char pad, int32_t format);

// The context's format with blank padding, joined into two lines.
int32_t FormatPositionTwoLines(const tPositionFormatContext& context, const tLatLon& position, tString& line1,
                               tString& line2);

// The layout of the context's format with a dash for every digit.
void FormatPositionPlaceholder(const tPositionFormatContext& context, tString& line1, tString& line2, tString& line3);

// Reads the context's format back into a WGS 84 position; hemisphere (UTM
// only) is 1 for north. Returns 0 on success, 1 when the text is no valid
// position (the output must then not be used).
int32_t ParsePosition(const tPositionFormatContext& context, tLatLon& position, const tString& line1,
                      const tString& line2, const tString& line3, uint8_t hemisphere);

// Metres on the paper chart east and north of the map-fix reference for the
// Mercator point (y, x); false (and 0, 0) without a map-fix scale.
bool MapFixOffsets(const tPositionFormatContext& context, int32_t y, int32_t x, double& east, double& north);
// The inverse: the Mercator point of the chart offsets; false (and 0, 0)
// without a map-fix scale.
bool MapFixToMercator(const tPositionFormatContext& context, tMercatorPoint& point, double east, double north);
