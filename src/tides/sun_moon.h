// Sun and moon rise, set and phase for a place and a calendar date.
//
// The sun follows a low-precision solar position counted in days from
// 2000 January 0.0; the moon a low-precision lunar theory counted in days
// from 1980 January 1 0h universal time, with an iterative rise and set
// search; the phases the classical series of the mean lunation. Latitude
// and longitude are radians, longitude positive to the east.
#pragma once

#include <cstdint>

// Flag bits of a rise and set answer.
enum : int16_t {
    kNoSet = 1,
    kNoRise = 2,
    kSunAboveAllDay = 16,
    kSunBelowAllDay = 32,
};

// Phases of the moon as NextMoonPhase numbers them.
enum : int32_t { kNewMoon = 0, kFirstQuarter = 1, kFullMoon = 2, kLastQuarter = 3 };

// The altitude of the sun's upper limb at rising and setting (minus 34
// arc minutes), degrees.
inline constexpr double kSunRiseAltitude = -0.5666666666666667;

struct tSunRiseSet {
    int16_t flags = 0;
    double rise = 0.0;  // hours of universal time from 00:00 of the date
    double set = 0.0;
};

struct tSunPlace {
    double longitude = 0.0;  // degrees (ecliptic longitude, or right ascension)
    double latitude = 0.0;   // degrees (declination; 0 from SunPosition)
    double distance = 0.0;   // astronomical units
};

struct tMoonPlace {
    double anomaly = 0.0;         // mean anomaly M'
    double rightAscension = 0.0;  // radians
    double declination = 0.0;     // radians, -pi..pi
    double longitude = 0.0;       // ecliptic longitude
    double elongation = 0.0;      // mean elongation D
};

struct tSunMean {
    double meanLongitude = 0.0;  // reduced to one turn
    double rightAscension = 0.0;
    double trueLongitude = 0.0;
};

struct tDayNumber {
    double d = 0.0;   // days from 1980 January 1 0h (the date's 0h)
    double jd = 0.0;  // Julian date at 0h of the date
    int32_t weekday = 0;  // 0 = Sunday
};

struct tMoonDay {
    double rise = -1.0;  // time angle from 00:00 universal time (2 pi = 24 h), -1 for none
    double set = -1.0;
    double illumination = 0.0;  // 0..1
    int32_t nextPhase = 0;      // 0 new moon .. 3 last quarter
};

// The angle of the vector (x, y) in [0, 2 pi); (0, y) gives pi/2, or 3 pi/2
// for y below 0.
[[nodiscard]] double AngleOfVector(double y, double x);

[[nodiscard]] tSunRiseSet SunRiseSet(int32_t year, int32_t month, int32_t day, double latitude, double longitude,
                                     double altitude, bool upperLimb);
// d in days from 2000 January 0.0: ecliptic longitude (degrees) and distance.
[[nodiscard]] tSunPlace SunPosition(double d);
// Right ascension and declination (degrees) and distance.
[[nodiscard]] tSunPlace SunEquatorial(double d);

[[nodiscard]] tDayNumber DayNumber(int32_t month, int32_t day, int32_t year);
[[nodiscard]] tSunMean SunLongitude(double t);
[[nodiscard]] tMoonPlace MoonPosition(double t);

struct tHourAngle {
    double cosH = 0.0;
    double sinH = 0.0;
    double h = 0.0;
};
// h0 stands for the sine of the altitude.
[[nodiscard]] tHourAngle HourAngle(double h0, double latitude, double declination);

// The time of an event as an angle from midnight of the zone's whole hours;
// refines the sun's mean longitude L in place.
double EventTimeAngle(double hourAngle, double rightAscension, double west, double zone, double& sunMean, double m,
                      double noon);
// The iterative rise (direction -1) or set (+1) search: the direction on
// success with tau the event's time angle, 1000 on failure.
inline constexpr int32_t kMoonEventFailed = 1000;
int32_t MoonEventTime(double& tau, double m, double noon, double zone, double latitude, double west, int32_t direction,
                      double& sunMean);

[[nodiscard]] tMoonDay MoonRiseSetPhase(int32_t zoneOffsetSeconds, int32_t year, int32_t month, int32_t day,
                                        double latitude, double longitude);

// The next principal phase whose local date is on or after the given date
// (0 new moon, 1 first quarter, 2 full moon, 3 last quarter). A quarter
// step that rounds up to a whole lunation is the next lunation's new moon,
// with the new-moon correction.
[[nodiscard]] int32_t NextMoonPhase(int32_t month, int32_t day, int32_t year, double dayOfYear, double jd, double zone);
