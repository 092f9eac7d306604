/*
 * Converts latitude and longitude in radians to plane metres and back for four projections:
 * transverse Mercator, transverse Mercator in 3 degree strips, a Swiss oblique conformal
 * projection and the New Zealand Map Grid. The transverse Mercator and Swiss functions first
 * derive the ellipsoid constants from the context's datum, then run a series or closed formulas on
 * them; the New Zealand pair takes just the semi-major axis and evaluates fixed polynomials.
 * Results are measured from the given origin, x east and y north, with no scale factor or false
 * origin applied. Nothing is kept between calls, so a forward and an inverse call match only when
 * given the same datum and origin.
 */
#include "position/geodesy/projections.h"

#include <cmath>

#include "position/geodesy/angles.h"
#include "position/geodesy/datums.h"

namespace {

// The shape of the context datum's ellipsoid.
struct tShape {
    double a;
    double f;
    double e2;   // 2f - f^2
    double ep2;  // e^2 / (1 - e^2)
};

// Derives the eccentricities from the flattening; for an inverse flattening of 298.257, f is about
// 0.0033528 and e2 about 0.0066944. The inverse flattening is a divisor, so it must not be zero.
tShape ShapeOf(const tPositionFormatContext& context)
{
    const tEllipsoid& ellipsoid = DatumEllipsoid(context.datum);
    const double f = 1.0 / ellipsoid.inverseFlattening;
    const double e2 = 2.0 * f - f * f;
    return tShape{ellipsoid.semiMajorAxis, f, e2, e2 / (1.0 - e2)};
}

// The leading factor of the meridian distance series.
double MeridianFactor(const tShape& s)
{
    const double e4 = s.e2 * s.e2;
    const double e6 = e4 * s.e2;
    return 1.0 - s.e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0;
}

// Signed metres along the meridian from the equator to phi, negative in the south, as a series cut
// off after the e^6 terms. TmInverse divides by the same leading factor, so both must keep using
// MeridianFactor.
double MeridianDistance(const tShape& s, double phi)
{
    const double e2 = s.e2;
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    return s.a *
           (MeridianFactor(s) * phi - (3.0 * e2 / 8.0 + 3.0 * e4 / 32.0 + 45.0 * e6 / 1024.0) * std::sin(2.0 * phi) +
            (15.0 * e4 / 256.0 + 45.0 * e6 / 1024.0) * std::sin(4.0 * phi) -
            (35.0 * e6 / 3072.0) * std::sin(6.0 * phi));
}

// Expands the projection in powers of a1, the longitude difference scaled by cos(latitude). The
// series stops at the sixth power, so the error grows with distance from the origin's meridian.
tProjectedPoint TmForward(const tShape& s, const tLatLon& origin, const tLatLon& position)
{
    const double phi = position.latitude;
    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    const double tanPhi = std::tan(phi);
    const double n = s.a / std::sqrt(1.0 - s.e2 * sinPhi * sinPhi);
    const double t = tanPhi * tanPhi;
    const double c = s.ep2 * cosPhi * cosPhi;
    // Wrapping matters when origin and position lie on either side of the 180 degree meridian:
    // from 179 E to 179 W the plain difference is -358 degrees, but the series needs the small
    // step of 2 degrees.
    const double a1 = WrapAngle(position.longitude - origin.longitude) * cosPhi;
    const double a2 = a1 * a1;
    const double a3 = a2 * a1;
    const double a4 = a2 * a2;
    const double a5 = a4 * a1;
    const double a6 = a4 * a2;
    tProjectedPoint p;
    p.x = n * (a1 + (1.0 - t + c) * a3 / 6.0 + (5.0 - 18.0 * t + t * t + 72.0 * c - 58.0 * s.ep2) * a5 / 120.0);
    // Taking off the origin's meridian distance makes y zero at the origin itself.
    p.y = MeridianDistance(s, phi) - MeridianDistance(s, origin.latitude) +
          n * tanPhi *
              (a2 / 2.0 + (5.0 - t + 9.0 * c + 4.0 * c * c) * a4 / 24.0 +
               (61.0 - 58.0 * t + t * t + 600.0 * c - 330.0 * s.ep2) * a6 / 720.0);
    return p;
}

// Undoes TmForward in two stages: it first finds the latitude on the central meridian that has the
// same northing, then corrects latitude and longitude for the distance x from that meridian.
tLatLon TmInverse(const tShape& s, const tLatLon& origin, double x, double y)
{
    const double m = MeridianDistance(s, origin.latitude) + y;
    const double mu = m / (s.a * MeridianFactor(s));
    const double root = std::sqrt(1.0 - s.e2);
    const double e1 = (1.0 - root) / (1.0 + root);
    const double e1_2 = e1 * e1;
    const double e1_3 = e1_2 * e1;
    const double e1_4 = e1_2 * e1_2;
    // phi1 is that central meridian latitude, obtained directly from the series in mu without
    // iteration.
    const double phi1 = mu + (3.0 * e1 / 2.0 - 27.0 * e1_3 / 32.0) * std::sin(2.0 * mu) +
                        (21.0 * e1_2 / 16.0 - 55.0 * e1_4 / 32.0) * std::sin(4.0 * mu) +
                        (151.0 * e1_3 / 96.0) * std::sin(6.0 * mu) + (1097.0 * e1_4 / 512.0) * std::sin(8.0 * mu);
    const double sinPhi1 = std::sin(phi1);
    const double cosPhi1 = std::cos(phi1);
    const double tanPhi1 = std::tan(phi1);
    const double w = 1.0 - s.e2 * sinPhi1 * sinPhi1;
    const double c1 = s.ep2 * cosPhi1 * cosPhi1;
    const double t1 = tanPhi1 * tanPhi1;
    const double n1 = s.a / std::sqrt(w);
    const double r1 = s.a * (1.0 - s.e2) / (w * std::sqrt(w));
    // d is the easting as a fraction of the normal radius n1, the small quantity of the series; r1
    // is the radius of curvature along the meridian.
    const double d = x / n1;
    const double d2 = d * d;
    const double d3 = d2 * d;
    const double d4 = d2 * d2;
    const double d5 = d4 * d;
    const double d6 = d4 * d2;
    tLatLon position;
    position.latitude =
        phi1 - (n1 * tanPhi1 / r1) *
                   (d2 / 2.0 - (5.0 + 3.0 * t1 + 10.0 * c1 - 4.0 * c1 * c1 - 9.0 * s.ep2) * d4 / 24.0 +
                    (61.0 + 90.0 * t1 + 298.0 * c1 + 45.0 * t1 * t1 - 252.0 * s.ep2 - 3.0 * c1 * c1) * d6 / 720.0);
    position.longitude = WrapAngle(
        origin.longitude + (d - (1.0 + 2.0 * t1 + c1) * d3 / 6.0 +
                            (5.0 - 2.0 * c1 + 28.0 * t1 - 3.0 * c1 * c1 + 8.0 * s.ep2 + 24.0 * t1 * t1) * d5 / 120.0) /
                               cosPhi1);
    return position;
}

// ---- Swiss oblique conformal projection ------------------------------------

struct tSwissConstants {
    double e;
    // Ratio of longitude on the sphere to longitude on the ellipsoid.
    double alpha;
    // Latitude of the origin on the sphere.
    double b0;
    double k;
    // Radius of the sphere: the geometric mean of the two principal radii of curvature at the
    // origin.
    double r;
};

// Isometric latitude on a sphere; it grows without bound towards the poles, so phi must stay
// strictly between them.
double LnTanHalf(double phi)
{
    return std::log(std::tan(kQuarterPi + phi / 2.0));
}

double EccentricTerm(double e, double phi)
{
    const double p = e * std::sin(phi);
    return (e / 2.0) * std::log((1.0 + p) / (1.0 - p));
}

// Constants of the conformal mapping from ellipsoid to sphere, which depend on the ellipsoid and
// origin only. k.k is chosen so that the origin's latitude lands exactly on b0, which makes
// SwissObliqueForward return (0, 0) there.
tSwissConstants SwissConstants(const tShape& s, const tLatLon& origin)
{
    tSwissConstants k;
    const double phi0 = origin.latitude;
    const double cos2 = std::cos(phi0) * std::cos(phi0);
    const double sinPhi0 = std::sin(phi0);
    k.e = std::sqrt(s.e2);
    k.alpha = std::sqrt(1.0 + s.ep2 * cos2 * cos2);
    k.b0 = std::asin(sinPhi0 / k.alpha);
    k.k = LnTanHalf(k.b0) - k.alpha * LnTanHalf(phi0) + k.alpha * EccentricTerm(k.e, phi0);
    k.r = s.a * std::sqrt(1.0 - s.e2) / (1.0 - s.e2 * sinPhi0 * sinPhi0);
    return k;
}

// ---- New Zealand Map Grid ---------------------------------------------------

// The published coefficients of the New Zealand Map Grid: A gives the
// isometric latitude difference from the latitude difference (units of 10^5
// arc-seconds), B the complex map series, D the latitude back from the
// isometric latitude.
constexpr double kNzmgA[10] = {0.6399175073, -0.1358797613, 0.063294409, -0.02526853, 0.0117879,
                               -0.0055161,   0.0026906,     -0.001333,   0.00067,     -0.00034};
const std::complex<double> kNzmgB[6] = {
    {0.7557853228, 0.0},       {0.249204646, 0.003371507}, {-0.001541739, 0.041058560},
    {-0.10162907, 0.01727609}, {-0.26623489, -0.36249218}, {-0.6870983, -1.1651967},
};
constexpr double kNzmgD[9] = {1.5627014243, 0.5185406398, -0.03333098, -0.1052906, -0.0368594,
                              0.007317,     0.01220,      0.00394,     -0.0013};

constexpr double kRadiansToSec5 = 2.0626480624709638;  // radians to 10^5 arc-seconds
// Reciprocal of kRadiansToSec5; one degree is 3600 arc-seconds, or 0.036 of these units.
constexpr double kSec5ToRadians = 0.484813681109536;
constexpr double kNzmgNorthLimit = -0.17453292519943295;  // 10 degrees S
constexpr double kNzmgUnusable = -2147483648.0;

// sum of c[n-1] v^n for n = 1..count.
double RealPolynomial(double v, const double* c, int32_t count)
{
    double sum = 0.0;
    for (int32_t n = count - 1; n >= 0; --n) sum = (sum + c[n]) * v;
    return sum;
}

}  // namespace

tProjectedPoint TransverseMercatorForward(const tPositionFormatContext& context, const tLatLon& origin,
                                          const tLatLon& position)
{
    return TmForward(ShapeOf(context), origin, position);
}

tLatLon TransverseMercatorInverse(const tPositionFormatContext& context, const tLatLon& origin, double x, double y)
{
    return TmInverse(ShapeOf(context), origin, x, y);
}

// Moves the central meridian east in 3 degree steps until the position is less than 1.5 degrees
// east of it, adding 1,000,000 m to x per step. A position 4 degrees east of the origin takes one
// step and is projected 1 degree east of the new meridian. Positions west of the origin stay in
// the first strip.
tProjectedPoint ZonedTmForward(const tPositionFormatContext& context, const tLatLon& origin, const tLatLon& position)
{
    constexpr double kHalfZone = 0.02617993877991494;  // 1.5 degrees
    constexpr double kZone = 0.05235987755982988;      // 3 degrees
    tLatLon zoneOrigin = origin;
    double offset = 0.0;
    while (position.longitude - zoneOrigin.longitude >= kHalfZone) {
        // Caps the shift at ten strips; positions further east are projected from the tenth.
        if (offset > 9000000.0) break;
        zoneOrigin.longitude += kZone;
        offset += 1000000.0;
    }
    tProjectedPoint p = TmForward(ShapeOf(context), zoneOrigin, position);
    p.x += offset;
    return p;
}

tLatLon ZonedTmInverse(const tPositionFormatContext& context, const tLatLon& origin, double x, double y)
{
    // Must equal kZone in ZonedTmForward, or the two stop being inverses.
    constexpr double kZone = 0.05235987755982988;
    tLatLon zoneOrigin = origin;
    // Reads the strip back from x. A strip's half width of 1.5 degrees is under 170 km, so 500,000
    // m separates neighbouring strips clearly: x = 1,100,000 becomes 100,000 in the second strip.
    while (x >= 500000.0) {
        x -= 1000000.0;
        zoneOrigin.longitude += kZone;
    }
    return TmInverse(ShapeOf(context), zoneOrigin, x, y);
}

tProjectedPoint SwissObliqueForward(const tPositionFormatContext& context, const tLatLon& origin,
                                    const tLatLon& position)
{
    const tShape s = ShapeOf(context);
    const tSwissConstants k = SwissConstants(s, origin);
    const double phi = position.latitude;
    const double sPhi = k.alpha * LnTanHalf(phi) - k.alpha * EccentricTerm(k.e, phi) + k.k;
    // Inverts LnTanHalf, giving the latitude on the sphere.
    const double b = 2.0 * std::atan(std::exp(sPhi)) - kHalfPi;
    const double l = k.alpha * WrapAngle(position.longitude - origin.longitude);
    // Turns the sphere so that the origin lies on its new equator; an ordinary spherical Mercator
    // then follows from bBar and lBar.
    const double bBar = std::asin(std::cos(k.b0) * std::sin(b) - std::sin(k.b0) * std::cos(b) * std::cos(l));
    const double lBar = std::asin(std::cos(b) * std::sin(l) / std::cos(bBar));
    return tProjectedPoint{k.r * lBar, k.r * LnTanHalf(bBar)};
}

tLatLon SwissObliqueInverse(const tPositionFormatContext& context, const tLatLon& origin, double x, double y)
{
    const tShape s = ShapeOf(context);
    const tSwissConstants k = SwissConstants(s, origin);
    const double lBar = x / k.r;
    const double bBar = 2.0 * (std::atan(std::exp(y / k.r)) - kQuarterPi);
    // The opposite rotation to the one in SwissObliqueForward, hence the plus sign.
    const double b = std::asin(std::cos(k.b0) * std::sin(bBar) + std::sin(k.b0) * std::cos(bBar) * std::cos(lBar));
    const double l = std::asin(std::cos(bBar) * std::sin(lBar) / std::cos(b));
    tLatLon position;
    position.longitude = WrapAngle(origin.longitude + l / k.alpha);
    // Equals (k.k - LnTanHalf(b)) / alpha, so the wanted latitude is the root of LnTanHalf(phi) -
    // EccentricTerm(e, phi) + q.
    const double q = (LnTanHalf(k.b0) - k.alpha * (LnTanHalf(origin.latitude) - EccentricTerm(k.e, origin.latitude)) -
                      LnTanHalf(b)) /
                     k.alpha;
    // Newton's method, started from the sphere latitude, which is already close. It stops below
    // 1e-10 radians, less than a millimetre on the ground, or after six steps.
    double phi = b;
    for (int32_t step = 0; step < 6; ++step) {
        const double p = k.e * std::sin(phi);
        const double delta = std::cos(phi) * (LnTanHalf(phi) + q - (k.e / 2.0) * std::log((1.0 + p) / (1.0 - p))) *
                             (1.0 - p * p) / (1.0 - s.e2);
        phi -= delta;
        if (std::fabs(delta) < 1e-10) break;
    }
    position.latitude = phi;
    return position;
}

tProjectedPoint NzmgForward(const tPositionFormatContext& context, const tLatLon& origin, const tLatLon& position)
{
    // Latitudes from 10 degrees S northwards get the unusable mark in both coordinates, which
    // callers must check for before using the result. The negated comparison also catches a NaN
    // latitude.
    if (!(position.latitude < kNzmgNorthLimit)) return tProjectedPoint{kNzmgUnusable, kNzmgUnusable};
    const double a = ShapeOf(context).a;
    const double dPhi = (position.latitude - origin.latitude) * kRadiansToSec5;
    const double dPsi = RealPolynomial(dPhi, kNzmgA, 10);
    // The real part is the isometric latitude difference and the imaginary part the longitude
    // difference in radians, so the result carries north in its real part and east in its
    // imaginary part.
    const std::complex<double> zeta(dPsi, WrapAngle(position.longitude - origin.longitude));
    const std::complex<double> z = ComplexPolynomial(zeta, kNzmgB, 6);
    return tProjectedPoint{a * z.imag(), a * z.real()};
}

tLatLon NzmgInverse(const tPositionFormatContext& context, const tLatLon& origin, double x, double y)
{
    const double a = ShapeOf(context).a;
    const std::complex<double> z(y / a, x / a);
    // Solves the map series for zeta by Newton's method, starting from z itself; after 20 steps
    // the last value is used as it stands.
    std::complex<double> zeta = z;
    for (int32_t step = 0; step < 20; ++step) {
        std::complex<double> derivative;
        const std::complex<double> value = ComplexPolynomialWithDerivative(zeta, kNzmgB, 6, derivative);
        const std::complex<double> d = (value - z) / derivative;
        zeta -= d;
        if (std::fabs(d.real()) + std::fabs(d.imag()) <= 1e-10) break;
    }
    tLatLon position;
    // kNzmgD yields units of 10^5 arc-seconds, so the sum is converted to radians before the
    // origin is added.
    position.latitude = origin.latitude + RealPolynomial(zeta.real(), kNzmgD, 9) * kSec5ToRadians;
    position.longitude = origin.longitude + zeta.imag();
    return position;
}

std::complex<double> ComplexPolynomial(std::complex<double> z, const std::complex<double>* coefficients, int32_t degree)
{
    std::complex<double> sum(0.0, 0.0);
    for (int32_t n = degree - 1; n >= 0; --n) sum = (sum + coefficients[n]) * z;
    return sum;
}

std::complex<double> ComplexPolynomialWithDerivative(std::complex<double> z, const std::complex<double>* coefficients,
                                                     int32_t degree, std::complex<double>& derivative)
{
    // value = sum c[n-1] z^n, derivative = sum n c[n-1] z^(n-1).
    std::complex<double> sum(0.0, 0.0);
    std::complex<double> slope(0.0, 0.0);
    for (int32_t n = degree - 1; n >= 0; --n) {
        sum = (sum + coefficients[n]) * z;
        // Horner's scheme for the derivative, run alongside the value. With z = 2 and coefficients
        // {1, 3} slope goes 6, then 6*2 + 1 = 13, matching 1 + 6z.
        slope = slope * z + static_cast<double>(n + 1) * coefficients[n];
    }
    derivative = slope;
    return sum;
}
