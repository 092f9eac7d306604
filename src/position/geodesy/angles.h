// Angle constants and conversions of the geodesy code (radians throughout).
#pragma once

#include <numbers>

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kHalfPi = std::numbers::pi / 2.0;
inline constexpr double kQuarterPi = std::numbers::pi / 4.0;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

constexpr double DegreesToRadians(double degrees)
{
    return degrees * kPi / 180.0;
}

constexpr double RadiansToDegrees(double radians)
{
    return radians * 180.0 / kPi;
}

// One 2 pi step into -pi..pi: above pi loses 2 pi, then below -pi gains it.
constexpr double WrapAngle(double angle)
{
    if (angle > kPi) angle -= kTwoPi;
    if (angle < -kPi) angle += kTwoPi;
    return angle;
}
