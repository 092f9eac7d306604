// Map projections behind the grids: the Transverse Mercator series, its
// 3-degree zoned form, the oblique conformal projection of the Swiss grid and
// the New Zealand Map Grid.
//
// Every projection works on the ellipsoid of the context's datum, on
// positions already shifted to that datum. Forward gives the easting and
// northing offsets x, y in metres from the origin, at scale 1 and without a
// false origin; inverse takes them back to a position.
#pragma once

#include <complex>

#include "position/geodesy/coordinate_settings.h"
#include "foundation/map_coordinates.h"

struct tProjectedPoint {
    double x = 0.0;  // easting offset, metres
    double y = 0.0;  // northing offset, metres
};

using tProjectionForward = tProjectedPoint (*)(const tPositionFormatContext& context, const tLatLon& origin,
                                               const tLatLon& position);
using tProjectionInverse = tLatLon (*)(const tPositionFormatContext& context, const tLatLon& origin, double x,
                                       double y);

// The ellipsoidal Transverse Mercator series (USGS Professional Paper 1395,
// equations 8-9 to 8-25) with k0 = 1; the longitude difference, and the
// inverse's longitude, are wrapped into -pi..pi by one step.
tProjectedPoint TransverseMercatorForward(const tPositionFormatContext& context, const tLatLon& origin,
                                          const tLatLon& position);
tLatLon TransverseMercatorInverse(const tPositionFormatContext& context, const tLatLon& origin, double x, double y);

// Transverse Mercator in 3-degree zones east of the origin's meridian: zone
// z (0..9) has its meridian 3z degrees east and adds z x 1000000 to x. A
// longitude joins the next zone at 1.5 degrees past the current meridian;
// everything west of 1.5 degrees E stays in zone 0. The inverse takes x
// already reduced by the false easting 500000.
tProjectedPoint ZonedTmForward(const tPositionFormatContext& context, const tLatLon& origin, const tLatLon& position);
tLatLon ZonedTmInverse(const tPositionFormatContext& context, const tLatLon& origin, double x, double y);

// The oblique conformal double projection of the Swiss federal survey; the
// inverse latitude takes at most 6 Newton steps.
tProjectedPoint SwissObliqueForward(const tPositionFormatContext& context, const tLatLon& origin,
                                    const tLatLon& position);
tLatLon SwissObliqueInverse(const tPositionFormatContext& context, const tLatLon& origin, double x, double y);

// The New Zealand Map Grid's complex polynomial. Forward serves latitudes
// south of 10 S only; elsewhere both outputs are -2147483648, which no grid
// bounds admit.
tProjectedPoint NzmgForward(const tPositionFormatContext& context, const tLatLon& origin, const tLatLon& position);
tLatLon NzmgInverse(const tPositionFormatContext& context, const tLatLon& origin, double x, double y);

// sum of coefficients[n-1] z^n for n = 1..degree by Horner's rule, and the
// same with its derivative.
std::complex<double> ComplexPolynomial(std::complex<double> z, const std::complex<double>* coefficients,
                                       int32_t degree);
std::complex<double> ComplexPolynomialWithDerivative(std::complex<double> z, const std::complex<double>* coefficients,
                                                     int32_t degree, std::complex<double>& derivative);
