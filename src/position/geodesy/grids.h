// The national grids, UTM and MGRS.
//
// Formats 8..16 show a position on one of nine national grids (rows 0..8 of
// kGridDefinitions); format 3 is UTM and formats 4 and 5 the MGRS letters on
// top of it. Every function works on positions already shifted to the
// context's datum, on that datum's ellipsoid.
#pragma once

#include <cstdint>

#include "position/geodesy/coordinate_settings.h"
#include "foundation/map_coordinates.h"
#include "position/geodesy/projections.h"

struct tGridDefinition {
    const char* name;        // the English UI name
    double originLatitude;   // radians
    double centralMeridian;  // radians
    int32_t falseEasting;
    int32_t falseNorthing;
    double scale;  // applied to the projection's x and y
    // Inclusive bounds of valid grid coordinates.
    int32_t minimumEasting;
    int32_t minimumNorthing;
    int32_t maximumEasting;
    int32_t maximumNorthing;
    int32_t datum;  // the datum the grid is defined on
    tProjectionForward forward;
    tProjectionInverse inverse;
};

// UTM serves latitudes from 80 S to 84 N.
inline constexpr double kUtmNorthLimit = 1.4660765716752369;
inline constexpr double kUtmSouthLimit = -1.3962634015954636;

inline constexpr int32_t kGridCount = 9;
inline constexpr int32_t kGridFinnish = 2;
extern const tGridDefinition kGridDefinitions[kGridCount];

// True for the grid formats 8..16, with row = format - 8; any other format
// gives row 0 and false.
bool GridIndexFromFormat(int32_t format, int32_t& row);

// Projects onto the grid row: writes the rounded easting and northing (held
// to the 32-bit range) in every case and returns whether they lie inside
// the row's bounds. The Finnish row adds its similarity transform.
bool GridForward(const tPositionFormatContext& context, int32_t row, const tLatLon& position, int32_t& easting,
                 int32_t& northing);
// The inverse; false, and the position untouched, when the coordinates lie
// outside the row's bounds.
bool GridInverse(const tPositionFormatContext& context, int32_t row, tLatLon& position, int32_t easting,
                 int32_t northing);

struct tUtmPosition {
    int32_t easting = 0;
    int32_t northing = 0;
    int16_t zone = 0;        // 1..60
    uint8_t hemisphere = 0;  // 1 north, 0 south
};

// UTM of a position between 80 S and 84 N (false outside, and for a
// longitude beyond -pi..pi), with the zone exceptions of southern Norway and
// Svalbard. A longitude of exactly +180
// degrees lies in zone 1, as -180 does.
bool UtmForward(const tPositionFormatContext& context, const tLatLon& position, tUtmPosition& utm);
// Always converts; hemisphere 1 is north.
void UtmInverse(const tPositionFormatContext& context, tLatLon& position, int32_t easting, int32_t northing,
                int32_t zone, uint8_t hemisphere);

// The MGRS alphabet (24 letters, no I and O) and the 5 x 5 square letters of
// the British and Irish grids (index = row x 5 + column, row 0 south).
inline constexpr char kMgrsLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr int32_t kMgrsLetterCount = 24;
inline constexpr char kSquareLetters[] = "VWXYZQRSTULMNOPFGHJKABCDE";
inline constexpr int32_t kSquareLetterCount = 25;

// The MGRS latitude band, 100 km column and row letters. format selects the
// row lettering: 4 starts each odd zone at A, 5 shifts every row by ten.
char MgrsBandLetter(double latitude);
char MgrsColumnLetter(const tUtmPosition& utm);
char MgrsRowLetter(const tUtmPosition& utm, int32_t format);

// The 500 km and 100 km square letters of a British grid position and the
// 100 km letter of an Irish one; false, or the letter '\0', for coordinates
// on no lettered square (the Irish grid's upper bound 500000 is one).
bool BritishGridLetters(int32_t easting, int32_t northing, char letters[2]);
char IrishGridLetter(int32_t easting, int32_t northing);
