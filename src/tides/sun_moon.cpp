/*
 * Computes sun rise and set, moon rise and set, the moon's lit fraction and its next phase.
 * SunRiseSet works in degrees and gets the sun's place from SunEquatorial, which rotates the
 * result of SunPosition. MoonRiseSetPhase works in radians: it turns the date into day counts,
 * then runs MoonEventTime once for rise and once for set. That search repeats MoonPosition,
 * HourAngle and EventTimeAngle until the time settles, carrying the sun's mean longitude between
 * calls by reference. NextMoonPhase needs only the day counts and the zone.
 */
#include "tides/sun_moon.h"

#include <cmath>

#include "foundation/math_util.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kDegrees = 57.29577951308232;  // degrees per radian
// Cosine and sine of one fixed obliquity, about 23.44 degrees, so the two must change together.
// SunEquatorial derives its own from the date.
constexpr double kCosObliquity = 0.917481188636773;
constexpr double kSinObliquity = 0.39777917051758;

double Sind(double x) { return std::sin(x / kDegrees); }
double Cosd(double x) { return std::cos(x / kDegrees); }
double Atan2d(double y, double x) { return (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(y, x) * kDegrees; }
double Revolution(double x) { return x - 360.0 * std::floor(x / 360.0); }
// Reduces to -180 up to but not including 180, so 350 becomes -10 and 180 becomes -180.
double Rev180(double x) { return x - 360.0 * std::floor(x / 360.0 + 0.5); }

}  // namespace

double AngleOfVector(double y, double x)
{
    if (x == 0.0) return y < 0.0 ? 1.5 * kPi : 0.5 * kPi;
    // The arctangent alone covers only the right half plane. Adding pi serves negative x, and a
    // full turn lifts the fourth quadrant: y = -1, x = 1 gives -pi/4, then 7 pi/4.
    double a = std::atan(y / x);
    if (x < 0.0) a += kPi;
    if (a < 0.0) a += kTwoPi;
    return a;
}

tSunPlace SunPosition(double d)
{
    double m = 356.047 + 0.9856002585 * d;
    m -= 360.0 * std::floor(m / 360.0);
    const double e = 0.016709 - 1.151e-9 * d;
    // One correction step takes the mean anomaly to the eccentric anomaly. It is enough without
    // iteration because the eccentricity is only about 0.0167.
    const double big = m + e * (180.0 / kPi) * Sind(m) * (1.0 + e * Cosd(m));
    const double x = Cosd(big) - e;
    const double y = std::sqrt(1.0 - e * e) * Sind(big);
    tSunPlace p;
    p.distance = std::sqrt(x * x + y * y);
    p.longitude = Atan2d(y, x) + 282.9404 + 4.70935e-5 * d;
    if (p.longitude >= 360.0) p.longitude -= 360.0;
    return p;
}

tSunPlace SunEquatorial(double d)
{
    const tSunPlace ecliptic = SunPosition(d);
    const double x = ecliptic.distance * Cosd(ecliptic.longitude);
    double y = ecliptic.distance * Sind(ecliptic.longitude);
    const double obliquity = 23.4393 - 3.563e-7 * d;
    // z needs the ecliptic y, so it must be taken before the next line overwrites y.
    const double z = y * Sind(obliquity);
    y *= Cosd(obliquity);
    tSunPlace p;
    p.longitude = Atan2d(y, x);
    p.latitude = Atan2d(z, std::sqrt(x * x + y * y));
    p.distance = ecliptic.distance;
    return p;
}

tSunRiseSet SunRiseSet(int32_t year, int32_t month, int32_t day, double latitude, double longitude, double altitude,
                       bool upperLimb)
{
    const double lonDeg = longitude * kDegrees;
    const double latDeg = latitude * kDegrees;
    // The divisions must stay in integers, since their truncation does the calendar work. 1
    // January 2000 gives 734000 - 3500 + 30 + 1 - 730530 = 1.
    const int32_t whole = 367 * year - 7 * (year + (month + 9) / 12) / 4 + 275 * month / 9 + day - 730530;
    const double d = whole + 0.5 - lonDeg / 360.0;
    double sidtime = Revolution(0.985647352 * d + 818.9874);
    // Local sidereal time at 12:00 universal time. Less the right ascension it is the sun's hour
    // angle then: about 90 degrees at 90 degrees east, which puts the transit near 12 - 6 = 6
    // hours.
    sidtime = Revolution(sidtime + 180.0 + lonDeg);
    const tSunPlace sun = SunEquatorial(d);
    const double tsouth = 12.0 - Rev180(sidtime - sun.longitude) / 15.0;
    double alt = altitude;
    // The centre is lower than the upper limb by the sun's apparent radius, which shrinks with
    // distance.
    if (upperLimb) alt -= 0.2666 / sun.distance;
    const double cost = (Sind(alt) - Sind(latDeg) * Sind(sun.latitude)) / (Cosd(latDeg) * Cosd(sun.latitude));
    tSunRiseSet r;
    // t is half the time the sun spends above the altitude, in hours. It stays 0 when the sun
    // never reaches it and becomes 12 when it never sinks to it, so rise and set are filled even
    // when the flags deny them.
    double t = 0.0;
    if (cost >= 1.0) {
        r.flags = kSunBelowAllDay | kNoRise | kNoSet;
    } else if (cost <= -1.0) {
        r.flags = kSunAboveAllDay | kNoRise | kNoSet;
        t = 12.0;
    } else {
        t = std::acos(cost) * kDegrees / 15.0;
    }
    // Hours may fall outside the date: a transit at 2 with t = 6 gives a rise at -4, which is
    // 20:00 on the day before.
    r.rise = tsouth - t;
    r.set = tsouth + t;
    if (r.rise < -24.0 || r.rise > 48.0) r.flags |= kNoRise;
    if (r.set < -24.0 || r.set > 48.0) r.flags |= kNoSet;
    return r;
}

tDayNumber DayNumber(int32_t month, int32_t day, int32_t year)
{
    tDayNumber n;
    // Truncation toward zero makes (month - 9) / 7 equal -1 in January and February, which counts
    // them to the previous year in the century term. 1 January 1980 gives -3449.5, the amount
    // MoonRiseSetPhase adds back.
    n.d = 367 * (year - 1980) - 7 * (year + (month + 9) / 12) / 4 - 3 * ((year + (month - 9) / 7) / 100 + 1) / 4 +
          275 * month / 9 + day - 0.5;
    n.jd = n.d + 2447689.0;
    const double w = std::trunc(n.jd + 1.5);
    n.weekday = RoundDouble((w / 7.0 - std::trunc(w / 7.0)) * 7.0);
    return n;
}

tSunMean SunLongitude(double t)
{
    const double m = 0.01720197 * t + 6.23471229;
    const double l0 = 0.017202791 * t + 4.88376619;
    tSunMean s;
    s.meanLongitude = AngleOfVector(CachedSin(l0), CachedCos(l0));
    s.trueLongitude = s.meanLongitude + 0.033456 * CachedSin(m) + 0.00034978248 * CachedSin(2.0 * m);
    s.rightAscension = AngleOfVector(kCosObliquity * CachedSin(s.trueLongitude), CachedCos(s.trueLongitude));
    return s;
}

tMoonPlace MoonPosition(double t)
{
    tMoonPlace p;
    const double mm = 0.228027146 * t + 1.5473615;
    const double d = 0.212768711 * t + 2.7634272;
    const double f = 0.230895721 * t + 4.9960811;
    const double m = 0.01720197 * t + 6.23471229;
    p.anomaly = mm;
    p.elongation = d;
    p.longitude = 0.229971502 * t + 1.3640104 +
                  1e-6 * (109760.0 * CachedSin(mm) - 22236.0 * CachedSin(mm - 2.0 * d) + 11490.0 * CachedSin(2.0 * d) +
                          3728.0 * CachedSin(2.0 * mm) - 3232.0 * CachedSin(m) - 1996.0 * CachedSin(2.0 * f));
    const double beta = 1e-6 * (89503.0 * CachedSin(f) + 4897.0 * CachedSin(mm + f) + 4847.0 * CachedSin(mm - f) -
                                3023.0 * CachedSin(f - 2.0 * d));
    const double cb = CachedCos(beta);
    const double sb = CachedSin(beta);
    const double sl = CachedSin(p.longitude);
    const double cl = CachedCos(p.longitude);
    p.rightAscension = AngleOfVector(kCosObliquity * cb * sl - kSinObliquity * sb, cb * cl);
    // Dividing by the cosine of the right ascension restores the length of the equatorial
    // projection, which is not negative. A southern declination therefore comes out near a full
    // turn, 340 degrees for -20, and the next step brings it back.
    p.declination = AngleOfVector(kCosObliquity * sb + kSinObliquity * cb * sl, cb * cl / CachedCos(p.rightAscension));
    if (p.declination > kPi) p.declination -= kTwoPi;
    return p;
}

tHourAngle HourAngle(double h0, double latitude, double declination)
{
    tHourAngle a;
    a.cosH = (h0 - CachedSin(latitude) * CachedSin(declination)) / (CachedCos(latitude) * CachedCos(declination));
    // Beyond 1 the body never crosses the altitude, and h and sinH stay 0; callers must test cosH
    // first.
    if (std::fabs(a.cosH) <= 1.0) {
        a.sinH = std::sqrt(1.0 - a.cosH * a.cosH);
        a.h = AngleOfVector(a.sinH, a.cosH);
    }
    return a;
}

double EventTimeAngle(double hourAngle, double rightAscension, double west, double zone, double& sunMean, double m,
                      double noon)
{
    const double g = hourAngle + rightAscension + west - zone;
    double x = 0.0;
    // The time depends on the sun's mean longitude and that longitude on the time, so both are
    // solved by repetition. The sun moves about 0.0172 radians a day, so each pass cuts the error
    // to roughly 0.3 percent.
    for (int32_t pass = 0; pass < 5; ++pass) {
        const double a = g - sunMean - kPi;
        x = AngleOfVector(CachedSin(a), CachedCos(a));
        sunMean = ((zone + x) / kTwoPi + m - noon) * 0.017202791 + 4.88376619;
    }
    return x;
}

int32_t MoonEventTime(double& tau, double m, double noon, double zone, double latitude, double west, int32_t direction,
                      double& sunMean)
{
    for (int32_t pass = 0; pass < 5; ++pass) {
        const double previous = tau;
        const double t = (zone + tau) / kTwoPi + m - noon;
        const tMoonPlace moon = MoonPosition(t);
        if (std::fabs(latitude - moon.declination) > kPi / 2.0) return kMoonEventFailed;
        // Sine of the altitude of the moon's centre at the event: a parallax term that varies with
        // the moon's distance, less 34 arc minutes in radians. With the cosines at zero it is
        // about 0.0019, or 0.11 degrees.
        const double h0 = (3423.0 + 187.0 * CachedCos(moon.anomaly) + 28.0 * CachedCos(2.0 * moon.elongation) +
                           34.0 * CachedCos(moon.anomaly - 2.0 * moon.elongation)) *
                              3.4472684779433244e-6 -
                          0.009890001;
        const tHourAngle h = HourAngle(h0, latitude, moon.declination);
        if (std::fabs(h.cosH) > 1.0) return kMoonEventFailed;
        tau = EventTimeAngle(direction * h.h, moon.rightAscension, west, zone, sunMean, m, noon);
        // The tolerance is about 1.4 seconds of time. Success returns the time just computed,
        // before any stretching of the step.
        if (std::fabs(tau - previous) < 0.0001) return direction;
        // The moon gains about 0.034 of a turn on the sun per day, so each correction shifts the
        // target slightly; lengthening the step by 3.5 percent anticipates that.
        tau = previous + 1.035 * (tau - previous);
        while (tau < 0.0) tau += kTwoPi;
    }
    return kMoonEventFailed;
}

tMoonDay MoonRiseSetPhase(int32_t zoneOffsetSeconds, int32_t year, int32_t month, int32_t day, double latitude,
                          double longitude)
{
    const double west = -longitude;
    // Integer division keeps only whole hours: an offset of 19800 seconds counts as 5 hours, or
    // -75 degrees. The sign is positive to the west, like west.
    const double zone = -15.0 * (zoneOffsetSeconds / 3600) / kDegrees;
    const double noon = west / kTwoPi + 0.5;
    const tDayNumber first = DayNumber(1, 1, year);
    const tDayNumber date = DayNumber(month, day, year);
    const double dayOfYear = date.d - first.d + 1.0;
    double m = date.d + noon + 3449.5;
    m = m + 2.2e-8 * m + 0.00059;
    const tSunMean sun = SunLongitude(m);
    // The call below is made for its effect on sunMean alone, which it refines for the sun's
    // transit before the moon searches use it.
    double sunMean = sun.meanLongitude;
    (void)EventTimeAngle(0.0, sun.rightAscension, west, zone, sunMean, m, noon);

    tMoonDay r;
    double tau = kPi;
    if (MoonEventTime(tau, m, noon, zone, latitude, west, -1, sunMean) != kMoonEventFailed) r.rise = tau + zone + 0.00218;
    // The set search needs a fresh midday start, because tau still holds the outcome of the rise
    // search.
    tau = kPi;
    if (MoonEventTime(tau, m, noon, zone, latitude, west, 1, sunMean) != kMoonEventFailed) r.set = tau + zone + 0.00218;
    const tMoonPlace moon = MoonPosition(m);
    // Gives 0 when moon and sun share a longitude, 0.5 a quarter turn apart and 1 when opposite.
    r.illumination = (1.0 + std::cos(kPi - (moon.longitude - sun.trueLongitude))) / 2.0;
    r.nextPhase = NextMoonPhase(month, day, year, dayOfYear, date.jd, zone);
    return r;
}

int32_t NextMoonPhase(int32_t /*month*/, int32_t /*day*/, int32_t year, double dayOfYear, double jd, double zone)
{
    const double z = zone / kTwoPi;
    // Lunations counted from 1900, started 2.5 days early so that a phase close to the date is not
    // stepped over. 1 January 2000 in zone 0 gives about 1236.80, which rounds up to new moon
    // 1237.
    double k = ((dayOfYear - z - 2.5) * 0.0027378507871321013 + year - 1900) * 12.3685;
    // Each pass moves on by a quarter lunation; a date's next phase is at
    // most a lunation away, so a few passes always reach it.
    for (int32_t pass = 0; pass < 16; ++pass) {
        double g = std::trunc(k);
        // Rounds up to the next quarter but leaves an exact quarter in place, which the step of
        // 0.25 at the loop's end relies on.
        int32_t q = static_cast<int32_t>(std::trunc((k - g) * 4.0 + 0.99999));
        if (q == 4) {
            // A fraction above three quarters: the next lunation's new moon.
            q = 0;
            g += 1.0;
        }
        const double h = g + q / 4.0;
        double t = 2415020.75911 + 29.53058868 * h;
        const double ms = 6.2696444 + 0.507984294 * h;
        const double mm = 5.3413366 + 6.73377553 * h;
        const double f = 0.3716634 + 6.818486628 * h;
        if (q == 1 || q == 3) {
            const double c = 0.00317 - 0.0004 * CachedCos(ms) + 0.0003 * CachedCos(mm);
            t += q == 1 ? c : -c;
            t += 0.1717 * CachedSin(ms) + 0.0021 * CachedSin(2.0 * ms) - 0.628 * CachedSin(mm) +
                 0.0089 * CachedSin(2.0 * mm) + 0.0079 * CachedSin(2.0 * f) - 0.0119 * CachedSin(mm + ms) -
                 0.0047 * CachedSin(ms - mm);
        } else {
            t += 0.1734 * CachedSin(ms) + 0.0021 * CachedSin(2.0 * ms) - 0.4068 * CachedSin(mm) +
                 0.0161 * CachedSin(2.0 * mm) + 0.0104 * CachedSin(2.0 * f) - 0.0051 * CachedSin(mm + ms) -
                 0.0074 * CachedSin(ms - mm);
        }
        // Compares local dates, not instants. For a jd of 2451544.5, a phase at that very midnight
        // gives 2451545 and is accepted, while one just before gives 2451544 and is passed over.
        const double n = std::trunc(t - 0.5 - z + 1.0);
        if (n >= jd) return q;
        k = h + 0.25;
    }
    return kNewMoon;
}
