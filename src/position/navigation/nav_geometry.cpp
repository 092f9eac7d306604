/*
 * Works out where a boat stands relative to a target and a leg on a spherical earth, and finds
 * nearest points and crossings of segments on the flat Mercator grid. For the first part,
 * SetTarget or SetLeg stores the target's sines and cosines, PrepareTrig adds those of the
 * position, and the Compute steps read this cache and each other's results, so their order
 * matters. The leg bearing and the reverse bearing both start at the target, and their difference
 * gives cross-track and along-track. The segment functions share one chain: foot of the
 * perpendicular, clamp to the segment, then distance.
 */
#include "position/navigation/nav_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "foundation/math_util.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kNmPerMetre = 0.0005399568034573858;
// Below this the arc cosine of the distance has too few digits.
constexpr double kFlatBelowNm = 0.1;

// The distance from point 1 to point 2 given the sines and cosines of both
// latitudes and of dlon = lon2 - lon1, with the flat form for short ones.
double DistanceFromTrig(double lat1, double lon1, double lat2, double lon2, double sinLat1, double cosLat1,
                        double sinLat2, double cosLat2, double cosDlon)
{
    double d = std::acos(cosDlon * cosLat2 * cosLat1 + sinLat2 * sinLat1) * kNmPerRadian;
    // For coincident points rounding can push the cosine just past 1, where acos gives NaN. Zero
    // then leads into the flat form below.
    if (std::isnan(d)) d = 0.0;
    if (d < kFlatBelowNm) {
        const double dlat = lat1 - lat2;
        double dlon = lon1 - lon2;
        // Two points either side of the 180 degree meridian differ by nearly a full turn.
        // Longitudes 179.9999 and -179.9999 give 359.9998 degrees, which becomes -0.0002, or 0.012
        // nm at the equator.
        if (dlon > kPi) {
            dlon -= kTwoPi;
        } else if (dlon < -kPi) {
            dlon += kTwoPi;
        }
        const double east = dlon * cosLat1;
        d = std::sqrt(dlat * dlat + east * east) * kNmPerRadian;
    }
    return d;
}

// x difference taken the short way round, as a 64-bit value.
int64_t WrappedDx(int32_t to, int32_t from)
{
    // Two x values in range differ by at most 39940650, so the cast loses nothing. From 19970000
    // to -19970000 is -39940000, wrapped to 650.
    return WrapMercatorX(static_cast<int32_t>(int64_t{to} - from));
}

}  // namespace

double BearingFromTrig(double sinLat1, double cosLat1, double sinLat2, double cosLat2, double sinDlon, double cosDlon)
{
    const double y = cosLat2 * sinDlon;
    const double x = cosLat1 * sinLat2 - sinLat1 * cosLat2 * cosDlon;
    if (x == 0.0 && y == 0.0) return 0.0;
    // y is the east part and x the north part, so the angle runs clockwise from north. Due west
    // along the equator gives -pi/2, returned as 3 pi/2.
    double b = std::atan2(y, x);
    if (b < 0.0) b += kTwoPi;
    return b;
}

double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2)
{
    return DistanceFromTrig(lat1, lon1, lat2, lon2, std::sin(lat1), std::cos(lat1), std::sin(lat2), std::cos(lat2),
                            std::cos(lon2 - lon1));
}

void tNavSolution::SetTarget(const tLatLon& newTarget)
{
    target = newTarget;
    sinTargetLatitude = std::sin(target.latitude);
    cosTargetLatitude = std::cos(target.latitude);
}

void tNavSolution::SetLeg(const tLatLon& start, const tLatLon& newTarget)
{
    legStart = start;
    // Must come before the leg bearing, which reads the target's sine and cosine.
    SetTarget(newTarget);
    const double dlon = legStart.longitude - target.longitude;
    legBearing = BearingFromTrig(sinTargetLatitude, cosTargetLatitude, std::sin(legStart.latitude),
                                 std::cos(legStart.latitude), std::sin(dlon), std::cos(dlon));
    LegBearingTrig();
}

void tNavSolution::LegBearingTrig()
{
    // Exact comparison is enough, since the stored bearing is only a cache key. The initial values
    // (bearing 0, sine 0, cosine 1) already agree with each other.
    if (legBearing == legBearingTrigFor) return;
    legBearingTrigFor = legBearing;
    sinLegBearing = std::sin(legBearing);
    cosLegBearing = std::cos(legBearing);
}

void tNavSolution::ReverseBearingTrig()
{
    if (reverseBearing == reverseBearingTrigFor) return;
    reverseBearingTrigFor = reverseBearing;
    sinReverseBearing = std::sin(reverseBearing);
    cosReverseBearing = std::cos(reverseBearing);
}

// Must run again after position or target changes: SetTarget does not refresh the longitude
// difference.
void tNavSolution::PrepareTrig()
{
    sinLatitude = std::sin(position.latitude);
    cosLatitude = std::cos(position.latitude);
    const double dlon = target.longitude - position.longitude;
    cosDeltaLongitude = std::cos(dlon);
    sinDeltaLongitude = std::sin(dlon);
    valid = 1;
}

void tNavSolution::ComputeDistance()
{
    distance = DistanceFromTrig(position.latitude, position.longitude, target.latitude, target.longitude, sinLatitude,
                                cosLatitude, sinTargetLatitude, cosTargetLatitude, cosDeltaLongitude);
}

void tNavSolution::ComputeBearing()
{
    bearing = BearingFromTrig(sinLatitude, cosLatitude, sinTargetLatitude, cosTargetLatitude, sinDeltaLongitude,
                              cosDeltaLongitude);
}

void tNavSolution::ComputeReverseBearing()
{
    // BearingFromTrig's own sum, keeping its sine and cosine for the leg
    // steps.
    const double y = cosLatitude * -sinDeltaLongitude;
    const double x = cosTargetLatitude * sinLatitude - sinTargetLatitude * cosLatitude * cosDeltaLongitude;
    reverseBearing = BearingFromTrig(sinTargetLatitude, cosTargetLatitude, sinLatitude, cosLatitude,
                                     -sinDeltaLongitude, cosDeltaLongitude);
    const double h = std::sqrt(x * x + y * y);
    // Marks the pair as current, so ReverseBearingTrig returns early. With h zero the values match
    // the bearing of 0 that BearingFromTrig returns.
    reverseBearingTrigFor = reverseBearing;
    sinReverseBearing = h == 0.0 ? 0.0 : y / h;
    cosReverseBearing = h == 0.0 ? 1.0 : x / h;
}

void tNavSolution::ComputeTrackBearing()
{
    // The point abeam lies on the leg, max(along-track, 1) nm from the
    // target along the leg bearing; the bearing from it to the target is
    // the direction of that great circle there, turned round. Taken from
    // the cached sines and cosines of the target latitude and the leg
    // bearing, it needs no position of the point itself.
    LegBearingTrig();
    // The floor of 1 nm also holds when the boat is past the target and alongTrack is negative.
    const double delta = std::max(alongTrack, 1.0) * kRadiansPerNm;
    const double y = cosTargetLatitude * sinLegBearing;
    const double x = cosTargetLatitude * std::cos(delta) * cosLegBearing - sinTargetLatitude * std::sin(delta);
    // atan2 gives -pi to pi, so the sum lies in 0 to 2 pi and one subtraction is enough. For a
    // target on the equator with the leg start due north, atan2 is 0 and the result is pi, due
    // south.
    double b = std::atan2(y, x) + kPi;
    if (b >= kTwoPi) b -= kTwoPi;
    trackBearing = b;
}

// sin and cos of (leg bearing - reverse bearing) by the difference formulas.
void tNavSolution::ComputeCrossTrack()
{
    LegBearingTrig();
    ReverseBearingTrig();
    const double sinDifference = sinLegBearing * cosReverseBearing - cosLegBearing * sinReverseBearing;
    // Right-angled spherical triangle with the distance as hypotenuse. With leg bearing 180,
    // reverse bearing 210 degrees and 10 nm to go, the sine is -0.5 and the result about -5 nm,
    // left of a northbound course.
    crossTrack = std::asin(std::sin(distance * kRadiansPerNm) * sinDifference) * kNmPerRadian;
}

void tNavSolution::ComputeAlongTrack()
{
    LegBearingTrig();
    ReverseBearingTrig();
    // A flat projection, unlike the cross-track: 10 nm at 30 degrees off the leg gives 8.66 nm. It
    // turns negative once the two bearings are more than 90 degrees apart.
    alongTrack = (cosLegBearing * cosReverseBearing + sinLegBearing * sinReverseBearing) * distance;
}

void tNavSolution::ComputeVmg()
{
    // At 6 knots, 60 degrees off the bearing, this is 3 knots; moving away makes it negative.
    vmg = std::cos(bearing - course) * speed;
}

void tNavSolution::ComputeTimeToGo()
{
    if (vmg == 0.0) {
        timeToGo = kNoTimeToGo;
        return;
    }
    const int32_t t = RoundDouble(distance / vmg * 3600.0);
    // A negative time means the boat is moving away. Closing 5 nm at 10 knots gives 1800 s.
    timeToGo = t < 0 ? kNoTimeToGo : t;
}

void tNavSolution::Update()
{
    PrepareTrig();
    ComputeDistance();
    ComputeBearing();
    ComputeReverseBearing();
    // Runs before ComputeAlongTrack, so it works with the alongTrack left by the previous update.
    ComputeTrackBearing();
    ComputeCrossTrack();
    ComputeAlongTrack();
    ComputeVmg();
    ComputeTimeToGo();
}

double MercatorDeltaNm(const tLatLon& a, const tLatLon& b)
{
    const tMercatorPoint pa = LatLonToMercator(a);
    const tMercatorPoint pb = LatLonToMercator(b);
    const double dy = static_cast<double>(int64_t{pb.y} - pa.y);
    const double dx = static_cast<double>(WrappedDx(pb.x, pa.x));
    // Mercator stretches lengths by 1/cos(latitude), and the cosine undoes it: at 60 degrees, 3704
    // projected metres are 1 nm. Swapping a and b can change the result slightly.
    return std::sqrt(dy * dy + dx * dx) * std::cos(a.latitude) * kNmPerMetre;
}

bool SegmentsIntersect(const tMercatorPoint& p1, const tMercatorPoint& p2, const tMercatorPoint& q1,
                       const tMercatorPoint& q2)
{
    // Both ends of q beyond both ends of p on one side, in y or in x.
    const auto beyond = [](int32_t a1, int32_t a2, int32_t b1, int32_t b2) {
        const int32_t lo = std::min(a1, a2), hi = std::max(a1, a2);
        return (b1 > hi && b2 > hi) || (b1 < lo && b2 < lo);
    };
    // The comparisons are strict, so boxes that only touch go on to the full test.
    if (beyond(p1.y, p2.y, q1.y, q2.y) || beyond(p1.x, p2.x, q1.x, q2.x)) return false;

    const auto diff = [](int32_t a, int32_t b) { return static_cast<float>(int64_t{a} - b); };
    const float dpy = diff(p2.y, p1.y), dpx = diff(p2.x, p1.x);
    const float dqy = diff(q2.y, q1.y), dqx = diff(q2.x, q1.x);
    const float ry = diff(p1.y, q1.y), rx = diff(p1.x, q1.x);
    // The crossing lies at n1/den along p and n2/den along q. For p (0,0)-(4,4) and q (0,4)-(4,0),
    // den is 32 and both numerators are 16, so they cross halfway.
    float den = dpx * dqy - dpy * dqx;
    float n1 = ry * dqx - rx * dqy;
    // Segments on one line give zero for both, and the box test above has already shown that they
    // overlap.
    if (n1 == 0.0f && den == 0.0f) return true;
    if (den == 0.0f) return false;
    float n2 = dpx * ry - rx * dpy;
    // With den made positive, both fractions can be checked against 0 to 1 without dividing.
    if (den < 0.0f) {
        den = -den;
        n1 = -n1;
        n2 = -n2;
    }
    return n1 >= 0.0f && n1 <= den && n2 >= 0.0f && n2 <= den;
}

tMercatorPoint PerpendicularFoot(const tMercatorPoint& a, const tMercatorPoint& b, const tMercatorPoint& p)
{
    // The slope below would divide by zero here.
    if (a.x == b.x) return {p.y, b.x};
    // Doubles rather than single precision: a float carries 24 bits, which
    // would put the foot metres off a line at world coordinates.
    const double m = static_cast<double>(int64_t{b.y} - a.y) / static_cast<double>(WrappedDx(b.x, a.x));
    const double px = static_cast<double>(WrappedDx(p.x, b.x));
    const double footY = (p.y * m * m + px * m + b.y) / (m * m + 1.0);
    // Measured from p.x, so near the 180 degree meridian the foot's x can fall outside the normal
    // range.
    const double footX = p.x - (footY - p.y) * m;
    return {RoundDouble(footY), RoundDouble(footX)};
}

tMercatorPoint ClampToSegment(const tMercatorPoint& a, const tMercatorPoint& b, const tMercatorPoint& foot)
{
    const int64_t fay = int64_t{foot.y} - a.y, fax = WrappedDx(foot.x, a.x);
    const int64_t fby = int64_t{foot.y} - b.y, fbx = WrappedDx(foot.x, b.x);
    const int64_t dy = std::llabs(int64_t{b.y} - a.y), dx = std::llabs(WrappedDx(b.x, a.x));
    // A product of zero or less means the foot lies between the ends on that axis. Offsets of 4
    // from a and -6 from b give -24, so the foot stays.
    if (dy > dx && fay * fby <= 0) return foot;
    if (dx > dy && fax * fbx <= 0) return foot;
    // With equal y both ends are equally far from the foot in y, so x has to decide.
    if (a.y == b.y) return std::llabs(fbx) < std::llabs(fax) ? b : a;
    return std::llabs(fby) < std::llabs(fay) ? b : a;
}

void SegmentDistanceSquared(int32_t shift, const tMercatorPoint& a, const tMercatorPoint& b, const tMercatorPoint& p,
                            int32_t& distanceSquared, tMercatorPoint& nearest)
{
    // nearest is written before p is read again below, so the two must not be the same object.
    nearest = ClampToSegment(a, b, PerpendicularFoot(a, b, p));
    const int s = shift & 31;
    const int64_t dy = std::llabs(int64_t{nearest.y} - p.y) >> s;
    const int64_t dx = std::llabs(WrappedDx(nearest.x, p.x)) >> s;
    // The limit keeps the sum within 32 bits: twice 32767 squared is 2147352578. An offset of
    // 100000 m is too large unshifted, but a shift of 2 makes it 25000.
    distanceSquared = dy < 0x8000 && dx < 0x8000 ? static_cast<int32_t>(dy * dy + dx * dx) : 0x7FFFFFFF;
}

void SegmentNearestDistance(const tMercatorPoint& a, const tMercatorPoint& b, const tMercatorPoint& p,
                            int32_t& distance, bool& nearestIsA)
{
    const tMercatorPoint nearest = ClampToSegment(a, b, PerpendicularFoot(a, b, p));
    // Compares coordinates, so it is also true when the foot itself rounds to a.
    nearestIsA = nearest == a;
    const double dy = static_cast<double>(int64_t{nearest.y} - p.y);
    const double dx = static_cast<double>(int64_t{nearest.x} - p.x);
    distance = RoundDouble(std::sqrt(dy * dy + dx * dx));
}
