/*
 * Looks up datums and moves positions between a datum and WGS 84. The two public conversions go
 * through ShiftDatum, which picks the table rows and calls MolodenskyShift with a direction flag.
 * The position is changed in place and carries no note of its datum, so callers must keep track of
 * it: converting twice in the same direction shifts twice. The lookups and the shifts share one
 * index check, so a bad index counts as WGS 84 in both.
 */
#include "position/geodesy/datums.h"

#include <cmath>

#include "foundation/math_util.h"
#include "position/geodesy/angles.h"

namespace {

// True for 1..191, the datums that need a shift. Index 0 is refused too, although it is a real
// row, because WGS 84 needs no conversion.
bool ValidDatum(int32_t datum)
{
    return datum > kDatumWgs84 && datum < kDatumCount;
}

void ShiftDatum(int32_t datum, tLatLon& position, bool toWgs84)
{
    // Leaving here for WGS 84 matters: the shift uses a rounded flattening, so running it with row
    // 0 would still change the position slightly and normalise it.
    if (!ValidDatum(datum)) return;
    const tDatum& row = kDatums[datum];
    const tEllipsoid& ellipsoid = kEllipsoids[row.ellipsoid];
    MolodenskyShift(ellipsoid.semiMajorAxis, ellipsoid.inverseFlattening, row.dX, row.dY, row.dZ, position, toWgs84);
}

}  // namespace

const tDatum& DatumRow(int32_t datum)
{
    // Index 0 fails the check as well, but the fallback is row 0, so it still gets its own row.
    return kDatums[ValidDatum(datum) ? datum : kDatumWgs84];
}

const tEllipsoid& DatumEllipsoid(int32_t datum)
{
    return kEllipsoids[DatumRow(datum).ellipsoid];
}

// Works out small changes of latitude and longitude from the shifts and the differences in axis
// and flattening, all taken at the starting position. The ellipsoid passed in is the datum's in
// both directions; the flag decides whether it is the source or the target.
void MolodenskyShift(double a, double inverseFlattening, double dX, double dY, double dZ, tLatLon& position,
                     bool toWgs84)
{
    // Both angles are copied first, because the latitude is overwritten before the longitude is
    // worked out and both changes must come from the same starting point.
    const double phi = position.latitude;
    const double lambda = position.longitude;
    const double sinPhi = CachedSin(phi);
    const double cosPhi = CachedCos(phi);
    const double sinLambda = CachedSin(lambda);
    const double cosLambda = CachedCos(lambda);
    const double datumFlattening = 1.0 / inverseFlattening;

    // The source ellipsoid is the one the position is on; da and df lead to
    // the target's.
    double sourceA = a;
    double sourceF = datumFlattening;
    // Target minus source, for the direction towards WGS 84. For datum 142 da is 6378137 -
    // 6377397.155 = 739.845 m.
    double da = kShiftWgs84SemiMajorAxis - a;
    double df = kShiftWgs84Flattening - datumFlattening;
    // From WGS 84 to the datum the roles swap: the source becomes WGS 84, and all five differences
    // change sign together. Reversing only some of them would mix the two directions.
    if (!toWgs84) {
        sourceA = kShiftWgs84SemiMajorAxis;
        sourceF = kShiftWgs84Flattening;
        da = -da;
        df = -df;
        dX = -dX;
        dY = -dY;
        dZ = -dZ;
    }

    // The squared eccentricity of the source ellipsoid; for the WGS 84 side about 0.00669438.
    const double e2 = 2.0 * sourceF - sourceF * sourceF;
    const double w = 1.0 - e2 * sinPhi * sinPhi;
    // The radius of curvature across the meridian, used below to turn an east-west distance into
    // an angle. On the equator it equals the semi-major axis.
    const double n = sourceA / std::sqrt(w);
    // The radius of curvature along the meridian, used for the latitude. For the WGS 84 side it is
    // about 6335439 m on the equator and grows towards the poles, where it equals n.
    const double m = sourceA * (1.0 - e2) / (w * std::sqrt(w));

    // The bracket is a northward distance in metres, and dividing by m gives radians. On the
    // equator sinPhi is 0, so just dZ remains: datum 142 towards WGS 84 gives 393 / 6334832, about
    // 0.000062 radians or 12.8 arc seconds.
    const double dPhi =
        (-dX * sinPhi * cosLambda - dY * sinPhi * sinLambda + dZ * cosPhi + da * n * e2 * sinPhi * cosPhi / sourceA +
         df * (m / (1.0 - sourceF) + n * (1.0 - sourceF)) * sinPhi * cosPhi) /
        m;
    position.latitude = phi + dPhi;
    // Meridians meet at the poles, so the east-west distance has no usable angle there and the
    // division would be by 0.
    if (n != 0.0 && cosPhi != 0.0) {
        const double dLambda = (-dX * sinLambda + dY * cosLambda) / (n * cosPhi);
        // Very near a pole cosPhi can be tiny without being 0, which makes the quotient huge. A
        // change of a full turn or more is dropped and the longitude stays as it was.
        if (dLambda > -kTwoPi && dLambda < kTwoPi) position.longitude = lambda + dLambda;
    }
    // Normalising comes last because the added changes can carry a position across the 180 degree
    // meridian, or past a pole.
    NormaliseLatLon(position);
}

// The table's shifts point towards WGS 84, so passing false makes MolodenskyShift apply them with
// the opposite sign.
void DatumFromWgs84(int32_t datum, tLatLon& position)
{
    ShiftDatum(datum, position, false);
}

// Passing true uses the table's shifts as they stand, with the datum's ellipsoid as the source;
// the position must already be on that datum.
void DatumToWgs84(int32_t datum, tLatLon& position)
{
    ShiftDatum(datum, position, true);
}
