#include "charts/engine/angle_units.h"

#include <cmath>
#include <cstdlib>

namespace {

// Sea miles of one minute of longitude by whole degrees of latitude: a smooth
// curve (the cosine of the latitude times a slowly falling ellipsoid factor)
// through the values at 0, 1, 10, 45, 60 and 80 degrees.
constexpr double kMinuteLength[81] = {
    1.0015, 1.0013, 1.0008, 1.0001, 0.9989, 0.9975, 0.9958, 0.9937, 0.9914, 0.9887,  //
    0.9857, 0.9824, 0.9788, 0.9749, 0.9707, 0.9662, 0.9614, 0.9563, 0.9509, 0.9452,  //
    0.9392, 0.9329, 0.9264, 0.9196, 0.9125, 0.9051, 0.8975, 0.8896, 0.8814, 0.8730,  //
    0.8643, 0.8554, 0.8462, 0.8368, 0.8271, 0.8172, 0.8070, 0.7966, 0.7860, 0.7751,  //
    0.7640, 0.7527, 0.7411, 0.7293, 0.7173, 0.7051, 0.6927, 0.6800, 0.6671, 0.6540,  //
    0.6407, 0.6272, 0.6135, 0.5996, 0.5855, 0.5713, 0.5568, 0.5421, 0.5273, 0.5123,  //
    0.4972, 0.4819, 0.4664, 0.4509, 0.4351, 0.4193, 0.4033, 0.3872, 0.3710, 0.3547,  //
    0.3383, 0.3218, 0.3053, 0.2886, 0.2719, 0.2552, 0.2384, 0.2215, 0.2046, 0.1877,  //
    0.1707,
};

}  // namespace

double NormaliseAngle360(double degrees)
{
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0) r += 360.0;
    // A remainder just below 0 lands on 360 itself once 360 is added.
    if (r >= 360.0) r -= 360.0;
    return r;
}

double NormaliseAngle180(double degrees)
{
    double r = std::fmod(degrees, 360.0);
    if (r > 180.0) {
        r -= 360.0;
    } else if (r < -180.0) {
        r += 360.0;
    }
    return r;
}

int64_t WrapEasting(int64_t easting)
{
    const int64_t r = (easting < 0 ? -easting : easting) % kWkEquatorMetres;
    return easting >= 0 ? r : kWkEquatorMetres - r;
}

wkResult RhumbDistance(const wkDegreePoint* from, const wkDegreePoint* to, double course, double* distance)
{
    if (distance == nullptr) return kWkGeodesyNull;
    *distance = 0.0;
    if (from == nullptr || to == nullptr) return kWkGeodesyNull;
    if (!(std::fabs(from->latitude) <= 80.0) || !(std::fabs(to->latitude) <= 80.0)) return kWkLatitudeRange;
    if (!(std::fabs(from->longitude) <= 180.0) || !(std::fabs(to->longitude) <= 180.0)) return kWkLongitudeRange;
    if (!(std::fabs(course) <= 360.0)) return kWkCourseRange;
    const double c = course / kWkDegreesPerRadian;
    // The test for east or west reads the course on 0..360: a negative course
    // (as -90, west) is as good as its positive twin.
    const double heading = NormaliseAngle360(course);
    if (std::fabs(std::fabs(heading - 180.0) - 90.0) <= 5.0) {
        const double dLon =
            NormaliseAngle180(NormaliseAngle360(to->longitude) - NormaliseAngle360(from->longitude));
        const double meanLat = (from->latitude + to->latitude) / 2.0 / kWkDegreesPerRadian;
        *distance = std::fabs(dLon * 60.0 / std::sin(c) * std::cos(meanLat));
    } else {
        *distance = std::fabs((to->latitude - from->latitude) * 60.0 / std::cos(c));
    }
    return kWkSuccess;
}

wkResult LongitudeMinuteLength(double latitude, double* length)
{
    if (length == nullptr) return kWkGeodesyNull;
    const double a = std::fabs(latitude);
    if (!(a <= 80.0)) {
        *length = 0.0;
        return kWkLatitudeRange;
    }
    int index = static_cast<int>(a + 0.5);
    if (index > 80) index = 80;
    *length = kMinuteLength[index];
    return kWkSuccess;
}

double MetresFeet(double value, int32_t toMetres)
{
    constexpr double kFeetPerMetre = 3.280839895;
    return toMetres != 0 ? value / kFeetPerMetre : value * kFeetPerMetre;
}

double MetresFathoms(double value, int32_t toMetres)
{
    constexpr double kFathomsPerMetre = 0.54701999;
    return toMetres != 0 ? value / kFathomsPerMetre : value * kFathomsPerMetre;
}
