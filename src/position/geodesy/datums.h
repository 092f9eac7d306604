// Map datums and their ellipsoids, and the three-parameter Molodensky shift
// between WGS 84 and a datum.
//
// Positions are kept in WGS 84; a position on another datum exists only
// while it is shown, entered or projected onto a grid. The datum index
// (0..191) is what the coordinate settings and the grid table store; row 0
// is WGS 84 itself.
#pragma once

#include <cstdint>

#include "foundation/map_coordinates.h"

// An ellipsoid: semi-major axis a in metres and the inverse flattening 1/f.
// The flattening used everywhere is 1 / inverseFlattening and the squared
// eccentricity 2f - f^2.
struct tEllipsoid {
    double semiMajorAxis;
    double inverseFlattening;
};

// A local datum: its ellipsoid row and the shifts (metres) of the datum
// towards WGS 84, which are added when a position on the datum is converted
// to WGS 84. The name is shown by the datum set-up page as it stands.
struct tDatum {
    int32_t ellipsoid;
    int16_t dX;
    int16_t dY;
    int16_t dZ;
    const char* name;
};

inline constexpr int32_t kEllipsoidCount = 26;
inline constexpr int32_t kDatumCount = 192;
inline constexpr int32_t kDatumWgs84 = 0;

extern const tEllipsoid kEllipsoids[kEllipsoidCount];
extern const tDatum kDatums[kDatumCount];

// The WGS 84 side of every shift: a and a rounded flattening (not the
// 1/298.257223563 of the WGS 84 ellipsoid row).
inline constexpr double kShiftWgs84SemiMajorAxis = 6378137.0;
inline constexpr double kShiftWgs84Flattening = 0.0033528107;

// The row of a datum index; an index outside 0..191 (a damaged settings
// record) is taken as WGS 84.
[[nodiscard]] const tDatum& DatumRow(int32_t datum);
// The ellipsoid of a datum index (WGS 84's for an index outside 0..191).
[[nodiscard]] const tEllipsoid& DatumEllipsoid(int32_t datum);

// The standard Molodensky transformation at ellipsoidal height 0, followed
// by NormaliseLatLon. a and inverseFlattening are those of the datum's
// ellipsoid and dX, dY, dZ the datum's shifts, whichever the direction:
// toWgs84 true converts a position on the datum to WGS 84, false converts a
// WGS 84 position to the datum. On a pole (cos latitude 0) only the latitude
// changes.
void MolodenskyShift(double a, double inverseFlattening, double dX, double dY, double dZ, tLatLon& position,
                     bool toWgs84);

// WGS 84 to the datum and back. Datum 0 (and an index outside 0..191) leaves
// the position exactly as it is, not even normalised. The two directions are
// separate first-order transformations: a round trip lands close to, not
// exactly on, the start.
void DatumFromWgs84(int32_t datum, tLatLon& position);
void DatumToWgs84(int32_t datum, tLatLon& position);
