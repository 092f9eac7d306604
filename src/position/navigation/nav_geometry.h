// Navigation geometry: distance and bearings to a target, cross-track and
// along-track from the active leg, velocity made good and time to go, all
// on the sphere of one nautical mile per arc-minute; and the integer
// geometry of segments in Mercator metres (nearest point, intersection)
// used by the trail, map-picking and search code.
//
// Angles are radians, bearings 0..2 pi clockwise from true north, distances
// nautical miles, speeds knots.
#pragma once

#include <cstdint>

#include "foundation/map_coordinates.h"

inline constexpr double kNmPerRadian = 3437.746770784939;
// Time to go when there is none (not closing on the target).
inline constexpr int32_t kNoTimeToGo = 2147483647;

// The navigation numbers of one boat and one target. The owner writes
// position, speed and course and calls Update (or PrepareTrig and the
// Compute steps it needs); the sines and cosines of the target latitude are
// kept from SetTarget or SetLeg, those of the position from PrepareTrig.
struct tNavSolution {
    tLatLon position;
    double speed = 0.0;
    double course = 0.0;

    double distance = 0.0;        // great circle, position -> target
    double bearing = 0.0;         // initial bearing position -> target
    double reverseBearing = 0.0;  // initial bearing target -> position
    double trackBearing = 0.0;    // from the leg abeam the boat (at least 1 nm out) to the target
    double crossTrack = 0.0;      // signed distance from the leg; negative left of the course line
    double alongTrack = 0.0;      // from the target back along the leg to the point abeam
    double vmg = 0.0;             // velocity made good toward the target
    int32_t timeToGo = kNoTimeToGo;  // seconds at the current VMG

    tLatLon legStart;
    tLatLon target;

    double sinLatitude = 0.0, cosLatitude = 1.0;
    double sinTargetLatitude = 0.0, cosTargetLatitude = 1.0;
    double cosDeltaLongitude = 1.0, sinDeltaLongitude = 0.0;  // of target - position longitude
    double legBearing = 0.0;  // initial bearing from the target back to the leg start
    // Sines and cosines of the leg and reverse bearings, good while the
    // bearing still has the value they were taken for.
    double legBearingTrigFor = 0.0, sinLegBearing = 0.0, cosLegBearing = 1.0;
    double reverseBearingTrigFor = 0.0, sinReverseBearing = 0.0, cosReverseBearing = 1.0;
    uint8_t valid = 0;        // the position's sines and cosines are filled

    tNavSolution() = default;

    void SetTarget(const tLatLon& newTarget);
    void SetLeg(const tLatLon& start, const tLatLon& newTarget);
    void PrepareTrig();

    // Each fills its field from the cache and the fields it names.
    void ComputeDistance();
    void ComputeBearing();
    void ComputeReverseBearing();
    void ComputeTrackBearing();  // uses alongTrack of the previous update
    void ComputeCrossTrack();    // distance, legBearing, reverseBearing
    void ComputeAlongTrack();    // distance, legBearing, reverseBearing
    void ComputeVmg();           // bearing, course, speed
    void ComputeTimeToGo();      // distance, vmg

    // PrepareTrig, then every Compute step in the order above.
    void Update();

private:
    // Refreshes the leg or reverse bearing's sine and cosine when the
    // bearing changed since they were taken.
    void LegBearingTrig();
    void ReverseBearingTrig();
};

// Initial great-circle bearing from point 1 to point 2 (dlon = lon2 - lon1);
// 0 when the points coincide.
[[nodiscard]] double BearingFromTrig(double sinLat1, double cosLat1, double sinLat2, double cosLat2, double sinDlon,
                                     double cosDlon);

// Great-circle distance in nm. Below 0.1 nm the flat form
// sqrt(dlat^2 + (dlon cos lat1)^2) replaces the arc cosine, which has too
// few digits there.
[[nodiscard]] double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2);

// The distance in nm of the straight Mercator line from a to b, scaled by
// the cosine of a's latitude (dx taken the short way round).
[[nodiscard]] double MercatorDeltaNm(const tLatLon& a, const tLatLon& b);

// Whether segment p1-p2 meets q1-q2 (ends included; collinear segments meet
// when their boxes overlap). Single-precision arithmetic.
[[nodiscard]] bool SegmentsIntersect(const tMercatorPoint& p1, const tMercatorPoint& p2, const tMercatorPoint& q1,
                                     const tMercatorPoint& q2);
// The foot of the perpendicular from p on the line through a and b.
[[nodiscard]] tMercatorPoint PerpendicularFoot(const tMercatorPoint& a, const tMercatorPoint& b,
                                               const tMercatorPoint& p);
// The foot kept when it lies within the segment on its longer axis, else the
// nearer end (a on a tie). A segment at exactly 45 degrees, or of no length,
// always gives an end.
[[nodiscard]] tMercatorPoint ClampToSegment(const tMercatorPoint& a, const tMercatorPoint& b,
                                            const tMercatorPoint& foot);
// The nearest point of segment a-b to p, and the squared distance to it
// after shifting both differences right by shift (mod 32); 0x7FFFFFFF when a
// shifted difference reaches 32768. x differences are taken the short way
// round.
void SegmentDistanceSquared(int32_t shift, const tMercatorPoint& a, const tMercatorPoint& b, const tMercatorPoint& p,
                            int32_t& distanceSquared, tMercatorPoint& nearest);
// The rounded distance from p to the nearest point of segment a-b (x not
// wrapped), and whether that point is a.
void SegmentNearestDistance(const tMercatorPoint& a, const tMercatorPoint& b, const tMercatorPoint& p,
                            int32_t& distance, bool& nearestIsA);
