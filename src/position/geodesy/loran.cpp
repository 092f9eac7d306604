/*
 * Converts a position to the two time differences of the context's Loran-C chain and back.
 * LoranChainStations supplies the three stations on the context's datum with the coding delays,
 * and LoranTravelTime turns the geodesic between two points into microseconds and an azimuth. The
 * forward direction adds up those times directly. The reverse is iterative: it guesses a point
 * near the master and lets LoranSolvePosition move it until the computed differences match, using
 * times and azimuths from the same travel-time function. No state is kept between calls.
 */
#include "position/geodesy/loran.h"

#include <cmath>

#include "position/geodesy/angles.h"
#include "position/geodesy/datums.h"

namespace {

constexpr double kMicrosecondsPerMetre = 0.0033367683986232906;
constexpr double kMetresPerMicrosecond = 299.69116238711314;
// kMetresPerMicrosecond divided by the 1852 m of a nautical mile.
constexpr double kNmPerMicrosecond = 0.16182028206697394;
constexpr double kConvergedMetres = 2.0;
constexpr int32_t kSolveSteps = 25;
// Below this the two lines of position are taken as parallel.
constexpr double kSingularDeterminant = 1e-9;

const tLoranSecondary* FindSecondary(const tLoranChain& chain, uint8_t letter)
{
    for (int32_t i = 0; i < chain.secondaryCount; ++i) {
        if (static_cast<uint8_t>(chain.secondaries[i].letter) == letter) return &chain.secondaries[i];
    }
    return nullptr;
}

// Sodano's inverse to second order in the flattening: the distance on the
// ellipsoid (a, f) and the azimuth at the first point.
double SodanoDistance(double a, double f, const tLatLon& from, const tLatLon& to, double& azimuth)
{
    const double beta1 = std::atan((1.0 - f) * std::tan(from.latitude));
    const double beta2 = std::atan((1.0 - f) * std::tan(to.latitude));
    const double signedDifference = WrapAngle(to.longitude - from.longitude);
    // The unsigned difference is folded into 0..pi for the series, while signedDifference keeps
    // the direction for the azimuth: from 179 E to 179 W, 358 degrees becomes 2.
    double l = std::fabs(to.longitude - from.longitude);
    if (l >= kPi) l = kTwoPi - l;

    const double sinB1 = std::sin(beta1);
    const double cosB1 = std::cos(beta1);
    const double sinB2 = std::sin(beta2);
    const double cosB2 = std::cos(beta2);
    const double sinL = std::sin(l);
    const double cosL = std::cos(l);

    const double sa = sinB1 * sinB2;
    const double sb = cosB1 * cosB2;
    const double cosPhi = sa + sb * cosL;
    const double north = cosB1 * sinB2 - sinB1 * cosB2 * cosL;
    const double east = cosB2 * sinL;
    const double sinPhi = std::sqrt(north * north + east * east);
    // Rounding can push sinPhi just above 1, where asin would return NaN. asin gives at most a
    // quarter turn here, so a negative cosPhi selects the far half.
    double phi = std::asin(std::fmin(sinPhi, 1.0));
    if (cosPhi < 0.0) phi = kPi - phi;

    const double f2 = f * f;
    const double ff = f + f2;
    const double phi2 = phi * phi;
    double s = (1.0 + ff) * phi;
    double lambda = l;
    // For coincident points sinPhi is 0 and these terms would divide by it; s then stays (1 + ff)
    // * phi.
    if (sinPhi > 0.0) {
        const double c = sb * sinL / sinPhi;
        const double m = 1.0 - c * c;
        const double cotPhi = cosPhi / sinPhi;
        const double cscPhi = 1.0 / sinPhi;
        s += sa * (ff * sinPhi - (f2 / 2.0) * phi2 * cscPhi) +
             m * (-(ff / 2.0) * (phi + sinPhi * cosPhi) + (f2 / 2.0) * phi2 * cotPhi) -
             sa * sa * (f2 / 2.0) * sinPhi * cosPhi +
             m * m * (f2 / 16.0) *
                 (phi + sinPhi * cosPhi - 2.0 * sinPhi * cosPhi * cosPhi * cosPhi - 8.0 * phi2 * cotPhi) +
             sa * m * (f2 / 2.0) * (sinPhi * cosPhi * cosPhi + phi2 * cscPhi);
        lambda = l + c * (ff * phi - sa * (f2 / 2.0) * (sinPhi + 2.0 * phi2 * cscPhi) +
                          m * (f2 / 4.0) * (sinPhi * cosPhi - 5.0 * phi + 4.0 * phi2 * cotPhi));
    }

    // Azimuth from its cotangent on the auxiliary sphere, put into the
    // quadrant by the sign of the longitude difference.
    double cotangent = (sinB2 * cosB1 - std::cos(lambda) * sinB1 * cosB2);
    const double sine = std::sin(lambda) * cosB2;
    if (cotangent == 0.0 && sine == 0.0) cotangent = 5e-8;
    double az = std::atan2(sine, cotangent);
    // The azimuth was worked out as if the target lay to the east; a westward one is mirrored, so
    // 30 degrees becomes -30 and then 330.
    if (signedDifference < 0.0) az = -az;
    if (az < 0.0) az += kTwoPi;
    azimuth = az;
    // s is in units of the semi-minor axis, a * (1 - f).
    return s * a * (1.0 - f);
}

// The meridian and prime-vertical radii at a latitude.
void Radii(const tEllipsoid& ellipsoid, double latitude, double& meridian, double& primeVertical)
{
    const double f = 1.0 / ellipsoid.inverseFlattening;
    const double e2 = 2.0 * f - f * f;
    const double sinPhi = std::sin(latitude);
    const double w = 1.0 - e2 * sinPhi * sinPhi;
    primeVertical = ellipsoid.semiMajorAxis / std::sqrt(w);
    meridian = ellipsoid.semiMajorAxis * (1.0 - e2) / (w * std::sqrt(w));
}

}  // namespace

bool LoranChainStations(const tPositionFormatContext& context, tLatLon& master, tLatLon& secondary1,
                        tLatLon& secondary2, double& codingDelay1, double& codingDelay2)
{
    for (const tLoranChain& chain : kLoranChains) {
        if (chain.gri != context.loranGri) continue;
        const tLoranSecondary* s1 = FindSecondary(chain, context.loranSecondary1);
        const tLoranSecondary* s2 = FindSecondary(chain, context.loranSecondary2);
        // A known chain without the requested letter ends the search, with the outputs untouched.
        if (s1 == nullptr || s2 == nullptr) return false;
        master = tLatLon{chain.masterLatitude, chain.masterLongitude};
        secondary1 = tLatLon{s1->latitude, s1->longitude};
        secondary2 = tLatLon{s2->latitude, s2->longitude};
        // The stations must be on the same datum as the position, since LoranTravelTime measures
        // on that datum's ellipsoid.
        DatumFromWgs84(context.datum, master);
        DatumFromWgs84(context.datum, secondary1);
        DatumFromWgs84(context.datum, secondary2);
        codingDelay1 = s1->codingDelay;
        codingDelay2 = s2->codingDelay;
        return true;
    }
    return false;
}

double LoranTravelTime(const tPositionFormatContext& context, const tLatLon& from, const tLatLon& to, double& azimuth)
{
    const tEllipsoid& ellipsoid = DatumEllipsoid(context.datum);
    const double d = SodanoDistance(ellipsoid.semiMajorAxis, 1.0 / ellipsoid.inverseFlattening, from, to, azimuth);
    double t = d * kMicrosecondsPerMetre;
    // Secondary phase correction of a ground wave over sea water.
    if (t > 537.0) {
        // A plain time of 1000 becomes about 1000.37; at 11 or below no correction is applied,
        // which also keeps the divisions away from t = 0.
        t = 129.04398 / t + t * 1.00064576438 - 0.40758;
    } else if (t > 11.0) {
        t = t * 1.00032774624 + 2.7412979 / t - 0.011402;
    }
    return t;
}

bool LoranTdFromPosition(const tPositionFormatContext& context, const tLatLon& position, double& td1, double& td2)
{
    tLatLon master, s1, s2;
    double cd1 = 0.0, cd2 = 0.0, azimuth = 0.0;
    if (!LoranChainStations(context, master, s1, s2, cd1, cd2)) return false;
    const double toPosition = LoranTravelTime(context, master, position, azimuth);
    // The secondary transmits once the master's signal has crossed the baseline and the coding
    // delay has passed. With a delay of 11000, a baseline of 4000, 2000 from the secondary and
    // 3000 from the master, the TD is 14000.
    td1 = cd1 + LoranTravelTime(context, master, s1, azimuth) + LoranTravelTime(context, s1, position, azimuth) -
          toPosition;
    td2 = cd2 + LoranTravelTime(context, master, s2, azimuth) + LoranTravelTime(context, s2, position, azimuth) -
          toPosition;
    return true;
}

bool LoranPositionFromTds(const tPositionFormatContext& context, tLatLon& position, double td1, double td2)
{
    tLatLon master, s1, s2;
    double cd1 = 0.0, cd2 = 0.0, az1 = 0.0, az2 = 0.0;
    if (!LoranChainStations(context, master, s1, s2, cd1, cd2)) return false;
    const double b1 = LoranTravelTime(context, master, s1, az1);
    const double b2 = LoranTravelTime(context, master, s2, az2);
    double bearing = (az1 + az2) / 2.0;
    // The mean of two azimuths on either side of north points backwards: 350 and 30 average to
    // 190, and the added half turn makes it 10.
    if (std::fabs(az1 - az2) > kPi) bearing += kPi;
    position = master;
    ProjectLatLon(position, std::fmin(b1, b2) * kNmPerMicrosecond, bearing);
    return LoranSolvePosition(context, position, master, s1, s2, cd1 + b1, cd2 + b2, td1, td2);
}

bool LoranSolvePosition(const tPositionFormatContext& context, tLatLon& position, const tLatLon& master,
                        const tLatLon& secondary1, const tLatLon& secondary2, double totalDelay1, double totalDelay2,
                        double td1, double td2)
{
    const tEllipsoid& ellipsoid = DatumEllipsoid(context.datum);
    for (int32_t step = 1; step <= kSolveSteps; ++step) {
        double thetaM = 0.0, theta1 = 0.0, theta2 = 0.0;
        const double tM = LoranTravelTime(context, position, master, thetaM);
        const double t1 = LoranTravelTime(context, position, secondary1, theta1);
        const double t2 = LoranTravelTime(context, position, secondary2, theta2);
        // Computed minus wanted time difference, in metres.
        const double r1 = (t1 - tM + totalDelay1 - td1) * kMetresPerMicrosecond;
        const double r2 = (t2 - tM + totalDelay2 - td2) * kMetresPerMicrosecond;
        // Moving towards a station at azimuth theta shortens its distance by cos(theta) per metre
        // north and sin(theta) per metre east. These are therefore the negated derivatives of the
        // residuals, which is why the corrections below are added without a minus sign.
        const double a11 = std::cos(theta1) - std::cos(thetaM);
        const double a12 = std::sin(theta1) - std::sin(thetaM);
        const double a21 = std::cos(theta2) - std::cos(thetaM);
        const double a22 = std::sin(theta2) - std::sin(thetaM);
        const double determinant = a11 * a22 - a12 * a21;
        // The negated test also stops on NaN.
        if (!(std::fabs(determinant) > kSingularDeterminant)) return false;
        const double dn = (r1 * a22 - r2 * a12) / determinant;
        const double de = (a11 * r2 - a21 * r1) / determinant;
        double meridian = 0.0, primeVertical = 0.0;
        // The old latitude is kept because the longitude step needs the cosine at the point where
        // the radii were taken.
        const double latitude = position.latitude;
        Radii(ellipsoid, latitude, meridian, primeVertical);
        position.latitude = latitude + dn / meridian;
        position.longitude += de / (primeVertical * std::cos(latitude));
        position.longitude = WrapAngle(position.longitude);
        // The correction is already applied here, so the returned position includes it.
        if (std::fabs(de) <= kConvergedMetres && std::fabs(dn) <= kConvergedMetres) return step < kSolveSteps;
    }
    return false;
}
