/*
 * Converts chart positions between degrees, Mercator metres, chart pixels and screen pixels, works
 * out midpoints and bearings, and rotates points and packed point lists for a turned view. Metres
 * sit in the middle: degrees become metres, metres become chart pixels through a map transform,
 * and those are shifted or scaled to the screen. A rotation must have its angle, scale and pivot
 * set before points are passed through it; the list functions then rewrite their lists in place.
 * Sines come from a shared table once it is installed and built, in that order, and from the maths
 * library until then. Results are wkResult codes, and several conversions still deliver a position
 * alongside an out-of-view code.
 */
#include "charts/engine/geodesy.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "charts/engine/angle_units.h"
#include "charts/engine/chart_geometry.h"
#include "charts/engine/wk_engine.h"

namespace {

constexpr double kRadius = 6378388.0;
// The forward conversion divides the latitude's tangent by this and the inverse multiplies by it,
// so both must use the same value for a round trip to come back.
constexpr double kLatitudeFactor = 1.0067642927;
constexpr double kQuarterTurn = 1.570796327;
// Rounded values: kQuarterTurn and kHalfTurn lie slightly above the exact angles, so formulas
// using them may miss an exact zero by a hair.
constexpr double kHalfTurn = 3.141592654;
constexpr double kFullTurn = 6.283185308;
constexpr double kTolerance = 2.220446049250313e-16;
// The table functions' own quarter turn, one digit longer.
constexpr double kTableQuarter = 1.5707963268;
constexpr int32_t kLastSine = kWkSineCount - 1;

// The sine table the adapter handed over, and whether it holds its values.
// Changed only under the engine lock; read by the drawing, which the adapter
// runs under the same lock.
std::atomic<double*> gSines{nullptr};
// Raised after the last entry is written. Until then Sine ignores the installed memory, whose
// contents are still undefined for its purposes.
std::atomic<bool> gSinesBuilt{false};

// Casting a double that does not fit to int32_t is undefined behaviour in C++, so both ends and
// NaN are settled before the cast. Values in range lose their fraction toward zero: -7.9 gives -7.
int32_t ClampToInt32(double v)
{
    if (!(v == v)) return 0;  // NaN
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int32_t ClampToInt32(int64_t v)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Entry i holds the sine of i * 0.0001 radians, and the fallback computes the same quantity, so
// results do not depend on whether the table is ready. The index is not checked here; callers keep
// it within 0 .. kLastSine.
double Sine(int32_t index)
{
    const double* table = gSines.load(std::memory_order_acquire);
    if (table != nullptr && gSinesBuilt.load(std::memory_order_acquire)) return table[index];
    return std::sin(index * 0.0001);
}

// Whole degrees of the rotation angle, truncated: list rotations skip a
// rotation under one degree.
int32_t WholeDegrees(const wkRotation& r)
{
    return static_cast<int32_t>(r.angle * kWkDegreesPerRadian);
}

// Whole metres of a pixel position, rounded half away from zero. (Rounding
// by the pixel's sign alone would put every point west of the origin's
// meridian, or south of the equator, a metre off.)
int64_t RoundMetres(double value)
{
    if (!(value == value)) return 0;
    // The bound of 9.0e18 stays below the int64_t limit of about 9.22e18, so the cast is defined
    // even for infinities.
    return static_cast<int64_t>(std::round(std::clamp(value, -9.0e18, 9.0e18)));
}

// An easting brought back into -20038300 .. 20038300 by one equator length.
int32_t BringBackEasting(int64_t e)
{
    // One length is added or taken off at most, which suffices for a view reaching just over the
    // seam. A value further out stays outside the range.
    if (e > kWkMaxEasting) e -= kWkEquatorMetres;
    if (e < -kWkMaxEasting) e += kWkEquatorMetres;
    return ClampToInt32(e);
}

// Metres to chart pixels along one axis: trunc(difference / scale + 0.5),
// clamped to 32 bits; clamped tells whether it had to be.
int32_t MetresToPixels(double difference, double scale, bool& clamped)
{
    // Truncation goes toward zero after the half is added: 2.6 becomes 3.1 and gives 3, while -1.4
    // becomes -0.9 and gives 0.
    const double v = difference / scale + 0.5;
    // The limits are one whole unit past the int32_t range because truncation brings anything
    // nearer back into it. NaN counts as clamped and yields 0. The flag is raised here but not
    // lowered, so one flag can serve both axes.
    if (!(v == v) || v >= 2147483648.0 || v <= -2147483649.0) {
        clamped = true;
        return ClampToInt32(v);
    }
    return static_cast<int32_t>(v);
}

// The easting difference from a map's origin, taken on the wrapped grid when
// the map crosses the seam (its east edge lies below its origin).
double EastingDifference(int32_t easting, int32_t origin, int32_t eastEdge)
{
    if (eastEdge < origin) return static_cast<double>(WrapEasting(easting) - WrapEasting(origin));
    return static_cast<double>(easting) - static_cast<double>(origin);
}

// Shift by a signed count: right (arithmetic) for a positive one, left for a
// negative one.
int64_t ShiftSigned(int64_t v, int32_t shift)
{
    // A 33-bit difference shifted left by 28 still fits 64 bits. The left shift is written as a
    // multiplication so that negative values are handled arithmetically; the right shift rounds
    // down, so -3 shifted by 1 gives -2.
    shift = std::clamp(shift, -28, 28);  // far beyond any zoom; keeps 64 bits
    return shift >= 0 ? (v >> shift) : v * (int64_t{1} << -shift);
}

// Both pixel fields after a conversion: the code for clamping or leaving the
// view, else success.
wkResult PixelOutcome(wkPixel p, bool clamped, int32_t extentX, int32_t extentY, wkResult clampedCode,
                      wkResult outsideCode)
{
    // Clamping is tested first because a clamped pixel usually lies outside the view too, and the
    // more specific code should win. The extents are inclusive: x equal to extentX is still
    // inside.
    if (clamped) return clampedCode;
    if (p.x < 0 || p.y < 0 || p.x > extentX || p.y > extentY) return outsideCode;
    return kWkSuccess;
}

}  // namespace

// ----- projection and geodesy ------------------------------------------------

wkResult DegreesToMercator(const wkDegreePoint* in, wkMetrePoint* out)
{
    if (in == nullptr || out == nullptr) return kWkGeodesyNull;
    wkResult result = kWkSuccess;
    // Written as a negated comparison so that NaN fails it as well. The two axes are handled
    // independently: a bad latitude zeroes y but x is still converted, and the latitude code takes
    // precedence if both fail.
    if (!(std::fabs(in->latitude) <= 80.0)) {
        out->y = 0;
        result = kWkLatitudeRange;
    } else {
        // The latitude is first corrected by the tangent factor, then put through the spherical
        // Mercator formula, radius * ln(tan((latitude + quarter turn) / 2)). The equator gives
        // ln(tan) of an eighth turn, about zero, and truncation makes it exactly 0.
        const double corrected = std::atan(std::tan(in->latitude / kWkDegreesPerRadian) / kLatitudeFactor);
        const int32_t northing = ClampToInt32(kRadius * std::log(std::tan((corrected + kQuarterTurn) / 2.0)));
        if (northing > kWkMaxNorthing || northing < -kWkMaxNorthing) {
            // Beyond 79.899999 degrees: a northing no other operation takes
            // back, so none is handed out.
            out->y = 0;
            result = kWkLatitudeRange;
        } else {
            out->y = northing;
        }
    }
    if (!(std::fabs(in->longitude) <= 180.0)) {
        out->x = 0;
        if (result == kWkSuccess) result = kWkLongitudeRange;
    } else {
        const int32_t easting = ClampToInt32(in->longitude * kRadius / kWkDegreesPerRadian);
        out->x = std::clamp(easting, -kWkMaxEasting, kWkMaxEasting);
    }
    return result;
}

wkResult MercatorToDegrees(const wkMetrePoint* in, wkDegreePoint* out)
{
    if (in == nullptr || out == nullptr) return kWkGeodesyNull;
    wkResult result = kWkSuccess;
    // Widening to 64 bits first matters: the absolute value of the lowest int32_t does not fit in
    // 32 bits.
    if (std::abs(int64_t{in->y}) > kWkMaxNorthing) {
        out->latitude = 0.0;
        result = kWkLatitudeRange;
    } else if (in->y == 0) {
        // The equator is answered directly because the rounded kQuarterTurn would leave about
        // -2e-10 radians instead of zero.
        out->latitude = 0.0;
    } else {
        // Undoes the steps of DegreesToMercator in reverse: exponential and arctangent give back
        // the corrected latitude, then multiplying its tangent by the factor restores the original
        // one.
        const double conformal = 2.0 * std::atan(std::exp(in->y / kRadius)) - kQuarterTurn;
        out->latitude = std::atan(std::tan(conformal) * kLatitudeFactor) * kWkDegreesPerRadian;
    }
    if (std::abs(int64_t{in->x}) > kWkMaxEasting) {
        out->longitude = 0.0;
        if (result == kWkSuccess) result = kWkLongitudeRange;
    } else {
        // The largest accepted easting, 20038300, works out a trace above 180 degrees, so the
        // clamp keeps the result acceptable to DegreesToMercator.
        out->longitude = std::clamp(in->x * kWkDegreesPerRadian / kRadius, -180.0, 180.0);
    }
    return result;
}

wkResult MercatorToDegMin(const wkMetrePoint* in, wkDegMinPoint* out)
{
    if (in == nullptr || out == nullptr) return kWkGeodesyNull;
    wkDegreePoint degrees;
    // A range error does not stop the split: the failed coordinate arrives as 0 degrees, is
    // written out as zeros, and the code is returned at the end.
    const wkResult result = MercatorToDegrees(in, &degrees);
    const auto split = [](double value, double& whole, double& minutes, double& seconds) {
        whole = std::trunc(value);
        // Degrees and minutes both carry the sign, so -12.5 becomes -12 degrees and -30 minutes.
        // Minutes keep their fraction and seconds stay 0.
        minutes = (value - whole) * 60.0;
        seconds = 0.0;
        // Minutes that reach 60 carry into the degree, which keeps them strictly between -60 and
        // 60.
        if (minutes >= 60.0) {
            minutes = 0.0;
            whole += 1.0;
        } else if (minutes <= -60.0) {
            minutes = 0.0;
            whole -= 1.0;
        }
    };
    split(degrees.latitude, out->latDegrees, out->latMinutes, out->latSeconds);
    split(degrees.longitude, out->lonDegrees, out->lonMinutes, out->lonSeconds);
    return result;
}

wkResult MidpointDegrees(const wkDegreePoint* a, const wkDegreePoint* b, wkDegreePoint* out)
{
    if (a == nullptr || b == nullptr || out == nullptr) return kWkGeodesyNull;
    // The range checks come before any write, so a failing call leaves the output untouched.
    if (!(std::fabs(a->latitude) <= 80.0) || !(std::fabs(b->latitude) <= 80.0)) return kWkLatitudeRange;
    if (!(std::fabs(a->longitude) <= 180.0) || !(std::fabs(b->longitude) <= 180.0)) return kWkLongitudeRange;
    out->latitude = (a->latitude + b->latitude) / 2.0;
    const double la = a->longitude;
    const double lb = b->longitude;
    const bool bothAbove = la > kTolerance && lb > kTolerance;
    const bool bothBelow = la < kTolerance && lb < kTolerance;
    // Needs opposite sides of Greenwich and more than 180 degrees between them. For 170 and -160
    // the plain mean of 5 would be on the wrong side of the globe; on 0..360 the pair is 170 and
    // 200, the mean 185, and the result -175. For 30 and -20 the plain mean of 5 is right.
    if (!bothAbove && !bothBelow && std::fabs(la) + std::fabs(lb) > 180.0) {
        // The pair straddles the 180-degree meridian: average on 0..360.
        out->longitude = NormaliseAngle180((NormaliseAngle360(la) + NormaliseAngle360(lb)) / 2.0);
    } else {
        out->longitude = (la + lb) / 2.0;
    }
    return kWkSuccess;
}

wkResult MidpointMercator(const wkMetrePoint* a, const wkMetrePoint* b, wkMetrePoint* out)
{
    if (a == nullptr || b == nullptr || out == nullptr) return kWkGeodesyNull;
    // The averaging is done in degrees because northing does not grow evenly with latitude: the
    // mean of two northings is not the mean latitude. Errors from the steps before the last return
    // without writing the output.
    wkDegreePoint da;
    wkDegreePoint db;
    wkResult result = MercatorToDegrees(a, &da);
    if (WkIsError(result)) return result;
    result = MercatorToDegrees(b, &db);
    if (WkIsError(result)) return result;
    wkDegreePoint mid;
    result = MidpointDegrees(&da, &db, &mid);
    if (WkIsError(result)) return result;
    return DegreesToMercator(&mid, out);
}

wkResult MercatorBearing(const wkMetrePoint* from, const wkMetrePoint* to, double* degrees)
{
    if (from == nullptr || to == nullptr || degrees == nullptr) return kWkGeodesyNull;
    *degrees = 0.0;
    // Northings may lie one metre beyond the limit the degree conversion accepts.
    constexpr int64_t kBearingNorthing = kWkMaxNorthing + 1;
    if (std::abs(int64_t{from->y}) > kBearingNorthing || std::abs(int64_t{to->y}) > kBearingNorthing ||
        std::abs(int64_t{from->x}) > kWkMaxEasting || std::abs(int64_t{to->x}) > kWkMaxEasting) {
        return kWkBearingRange;
    }
    // The bearing is that of the straight line on the Mercator grid, which is a line of constant
    // heading, counted clockwise from north.
    double dx = static_cast<double>(int64_t{to->x} - from->x);
    // From x = 20000000 to x = -20000000 the raw difference is -40000000, more than half the
    // equator. The shorter way continues east across the seam, so dx becomes the small positive
    // remainder.
    if (std::fabs(dx) > kWkMaxEasting) {
        // The short way round the seam.
        const double around = static_cast<double>(kWkEquatorMetres) - std::fabs(dx);
        dx = dx > 0.0 ? -around : around;
    }
    const double dy = static_cast<double>(int64_t{to->y} - from->y);
    // Handled apart because the division below needs a nonzero dy. Differences of whole metres are
    // either 0 or at least 1, so the tolerance just tests for zero.
    if (std::fabs(dy) < kTolerance) {
        if (std::fabs(dx) < kTolerance) return kWkSamePoints;
        *degrees = dx > kTolerance ? 90.0 : 270.0;
        return kWkSuccess;
    }
    // The arctangent covers only -90 to 90 degrees, so the quadrant is restored from the signs.
    // With dx = 1, dy = -1 it gives -45, and the half turn makes 135; with dx = -1, dy = 1 it
    // gives -45, and the full turn makes 315.
    double angle = std::atan(dx / dy);
    if (dy < 0.0) {
        angle += kHalfTurn;
    } else if (angle < 0.0) {
        angle += kFullTurn;
    }
    *degrees = NormaliseAngle360(angle * kWkDegreesPerRadian);
    return kWkSuccess;
}

// ----- table trigonometry ----------------------------------------------------

void InstallSineTable(std::span<double> table)
{
    // The pointer is kept and the values are not copied, so the memory must outlive its use here.
    // The lock covers pointer and flag together, since they are two separate stores.
    const tMutexGuard guard(EngineStateMutex());
    if (table.size() < static_cast<size_t>(kWkSineCount)) {
        // A table that is too short is refused by storing null; sines are then computed directly
        // instead of read past its end.
        gSines.store(nullptr, std::memory_order_release);
    } else {
        gSines.store(table.data(), std::memory_order_release);
    }
    // Cleared for a new table of either outcome, so BuildSineTable has to run again before the
    // table is read.
    gSinesBuilt.store(false, std::memory_order_release);
}

void BuildSineTable()
{
    const tMutexGuard guard(EngineStateMutex());
    double* table = gSines.load(std::memory_order_acquire);
    // Repeated calls cost nothing, and a call without an installed table does nothing.
    if (table == nullptr || gSinesBuilt.load(std::memory_order_acquire)) return;
    for (int32_t i = 0; i < kWkSineCount; ++i) table[i] = std::sin(i * 0.0001);
    // The release store comes after the loop, so a reader that sees true through an acquire load
    // also sees the filled entries.
    gSinesBuilt.store(true, std::memory_order_release);
}

bool SineTableReady()
{
    // Takes no lock and reports the same condition by which Sine chooses the table over the
    // library.
    return gSines.load(std::memory_order_acquire) != nullptr && gSinesBuilt.load(std::memory_order_acquire);
}

double TableSin(double radians)
{
    // Infinities and NaN have no quadrant and would make the integer cast below undefined.
    if (!std::isfinite(radians)) return 0.0;
    const double a = std::fabs(radians);
    // Whole quarter turns; far beyond any angle the engine meets, reduce by
    // whole turns first so that the count stays exact.
    const double reduced = a > 1.0e6 ? std::fmod(a, 4.0 * kTableQuarter) : a;
    // The angle is folded into the first quarter. For 2.0 radians q is 1, so rest is measured back
    // from the half turn: 3.1415926536 - 2.0 = 1.1415926536.
    const auto q = static_cast<int64_t>(reduced / kTableQuarter);
    double rest = reduced - static_cast<double>(q) * kTableQuarter;
    if ((q & 1) != 0) rest = static_cast<double>(q + 1) * kTableQuarter - reduced;
    // Rounds to the nearest table step: 1.1415926536 gives index 11416. The clamp holds the index
    // inside the table when rounding lands at or past an end.
    const auto index = std::clamp(static_cast<int32_t>((rest + 0.00005) * 10000.0), 0, kLastSine);
    double value = Sine(index);
    // Quarters 2 and 3 lie in the negative half of the wave: for 4.0 radians q is 2, rest 0.8584
    // and the result about -0.7568. A negative input then flips the sign once more, as sine is
    // odd.
    if ((q & 2) != 0) value = -value;
    if (radians < 0.0) value = -value;
    return value;
}

double TableCos(double radians)
{
    // The quarter-turn shift lets the folding and sign rules of TableSin serve the cosine too; a
    // non-finite angle gives 0 here as well.
    return TableSin(radians + kTableQuarter);
}

double TableArcSin(double value)
{
    if (!(value == value)) return 0.0;
    const double a = std::fabs(value);
    int32_t index = 0;
    // Near 1 the sine is so flat that around a hundred entries fall within the bisection's window,
    // and it could stop far from the right angle. Stepping down from the top finds the last entry
    // not above the value, in fewer than 200 steps. Values above 1 stay at the top entry, a
    // quarter turn.
    if (a > 0.99985) {
        index = kLastSine;
        while (index > 0 && a < Sine(index)) --index;
    } else if (a < 0.003) {
        // For small values sine and angle nearly coincide: at 0.003 they differ by about 5e-9, far
        // less than one table step.
        return value;
    } else {
        int32_t low = 0;
        int32_t high = kLastSine;
        // Starts near an eighth turn, whose sine is about 0.7071. For 0.5 the probes run 7854,
        // 3927, 5890, 4908 and close in on 5236.
        index = 7854;
        // Entries lie at most 0.0001 apart, so a window of +-0.00005 is met
        // within the bisection's 14 halvings; the bound only guards.
        for (int step = 0; step < 32; ++step) {
            const double entry = Sine(index);
            if (std::fabs(entry - a) <= 0.00005) break;
            if (a < entry) {
                high = index;
            } else {
                low = index;
            }
            const int32_t next = (low + high) / 2;
            // The halved range no longer moves, so further steps would probe the same entry.
            if (next == index) break;
            index = next;
        }
    }
    // Scaled by the last index rather than by 0.0001, so the top entry maps exactly to the quarter
    // turn.
    const double angle = index * kTableQuarter / kLastSine;
    return value < 0.0 ? -angle : angle;
}

double TableAngle(double y, double x, double r)
{
    // The caller supplies the distance r along with the coordinates; a point at the centre has no
    // direction and gets 0.
    if (r == 0.0) return 0.0;
    const double angle = TableArcSin(y / r);
    // The arcsine knows only the right half-plane, so for negative x the angle is mirrored into
    // -half turn .. half turn. With y = -1, x = -1, r = 1.41421 the arcsine is -0.7854 and the
    // result -2.3562.
    if (x < 0.0) return y >= 0.0 ? 3.1415926536 - angle : -angle - 3.1415926536;
    return angle;
}

double ParseNumber(const char* text)
{
    // Reads sign, whole digits, fraction and exponent in turn, with a full stop as the decimal
    // sign whatever the locale. Null gives 0, and so does an exponent whose final characters are
    // not digits.
    if (text == nullptr) return 0.0;
    const char* p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p == '+') ++p;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    double value = 0.0;
    while (isDigit(*p)) value = value * 10.0 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        const char* first = p;
        while (isDigit(*p)) ++p;
        double fraction = 0.0;
        // Working from the last digit back keeps the fraction below 1 however many digits there
        // are. For .25 the steps are 5 * 0.1 = 0.5, then (0.5 + 2) * 0.1 = 0.25.
        for (const char* d = p; d != first;) fraction = (fraction + (*--d - '0')) * 0.1;
        value += fraction;
    }
    if (*p != '\0') {
        // Any character marks an exponent.
        const bool divide = p[1] == '-';
        const char* digits = p + 1;
        // Steps over one leading character that is not 1 to 9, such as a sign or a leading zero.
        if (!(*digits >= '1' && *digits <= '9') && *digits != '\0') ++digits;
        const size_t count = std::strlen(digits);
        if (count == 0) return 0.0;
        const char units = digits[count - 1];
        const char tens = count >= 2 ? digits[count - 2] : '0';
        if (!isDigit(units) || !isDigit(tens)) return 0.0;
        const double power = std::pow(10.0, (tens - '0') * 10 + (units - '0'));
        value = divide ? value / power : value * power;
    }
    return negative ? -value : value;
}

double SignOf(double value)
{
    // Zero counts as positive, and so does NaN, because the comparison fails; the result is never
    // 0.
    return value < 0.0 ? -1.0 : 1.0;
}

// ----- view rotation ---------------------------------------------------------

wkResult InitRotation(wkRotation* rotation)
{
    if (rotation == nullptr) return kWkRotationNull;
    *rotation = wkRotation{};
    return kWkSuccess;
}

wkResult SetRotationAngle(wkRotation* rotation, double degrees)
{
    if (rotation == nullptr) return kWkRotationNull;
    double d = std::isfinite(degrees) ? degrees : 0.0;
    // The three steps bring the angle into above -180 up to 180, and the last must stay last. 725
    // becomes 5 in the first; -190 becomes 170 in the second; -360 becomes 360 in the second and 0
    // in the third.
    if (d > 360.0) d -= 360.0 * std::trunc(d / 360.0);
    if (d <= -180.0) d += 360.0 * (std::trunc(d / -360.0) + 1.0);
    if (d > 180.0) d -= 360.0;
    constexpr double kRadiansPerDegree = 0.017453292520882225;
    rotation->angle = d * kRadiansPerDegree;
    double residual = 0.0;
    // Splits the angle into a multiple of 90 degrees and a residual from -45 up to but not
    // including 45. 100 gives quadrant 2 and residual 10; 170 gives quadrant 3 and residual -10;
    // -100 gives quadrant 4 and residual -10.
    if (d >= -45.0 && d < 45.0) {
        rotation->quadrant = 1;
        residual = d;
    } else if (d >= 45.0 && d < 135.0) {
        rotation->quadrant = 2;
        residual = d - 90.0;
    } else if (d >= -135.0 && d < -45.0) {
        rotation->quadrant = 4;
        residual = d + 90.0;
    } else {
        rotation->quadrant = 3;
        residual = d > 0.0 ? d - 180.0 : d + 180.0;
    }
    rotation->residual = residual * kRadiansPerDegree;
    // Fixed-point factors in 1/1024, truncated toward zero: at 45 degrees both sine and cosine are
    // 724.
    rotation->sin1024 = static_cast<int32_t>(std::sin(rotation->angle) * 1024.0);
    rotation->cos1024 = static_cast<int32_t>(std::cos(rotation->angle) * 1024.0);
    // The two factors of a rotation done as three shears, taken from the residual because the
    // quadrant accounts for the rest. The small residual keeps this tangent under one half. The
    // call after them rebuilds the scaled map, which depends on the angle too.
    rotation->shearTan1024 = static_cast<int32_t>(-std::tan(rotation->residual / 2.0) * 1024.0);
    rotation->shearSin1024 = static_cast<int32_t>(std::sin(rotation->residual) * 1024.0);
    (void)SetRotationScale(rotation, rotation->scaleX, rotation->scaleY);
    // An unturned view drops its offset, while pivot and scale are kept. Full turns and non-finite
    // angles also end up as exactly 0 here.
    if (d == 0.0) {
        rotation->offsetX = 0;
        rotation->offsetY = 0;
    }
    return kWkSuccess;
}

wkResult SetRotationPivot(wkRotation* rotation, int32_t x, int32_t y)
{
    if (rotation == nullptr) return kWkRotationNull;
    rotation->pivotX = x;
    rotation->pivotY = y;
    return kWkSuccess;
}

wkResult SetRotationScale(wkRotation* rotation, double scaleX, double scaleY)
{
    if (rotation == nullptr) return kWkRotationNull;
    // Within 1/4096 to 4096, so that no product of the point map overflows.
    const auto usable = [](double v) { return std::isfinite(v) && v > 0.0 ? std::clamp(v, 1.0 / 4096, 4096.0) : 1.0; };
    // Zero, negative and non-finite scales fall back to 1, so a bad scale leaves the size
    // unchanged rather than collapsing the view.
    rotation->scaleX = usable(scaleX);
    rotation->scaleY = usable(scaleY);
    rotation->scaled = rotation->scaleX != 1.0 || rotation->scaleY != 1.0;
    // The map scales the axes first and rotates afterwards. At 90 degrees with scales 2 and 1 it
    // holds 0, -65536, 131072, 0, which takes (3, 4) to (-4, 6). It must be rebuilt whenever angle
    // or scale changes.
    const double c = std::cos(rotation->angle) * 65536.0, s = std::sin(rotation->angle) * 65536.0;
    rotation->map65536[0] = std::llround(c * rotation->scaleX);
    rotation->map65536[1] = std::llround(-s * rotation->scaleY);
    rotation->map65536[2] = std::llround(s * rotation->scaleX);
    rotation->map65536[3] = std::llround(c * rotation->scaleY);
    return kWkSuccess;
}

bool RotationMovesPoints(const wkRotation& rotation)
{
    // Gates the list functions, so an unscaled turn under one degree leaves lists as they are.
    // RotatePoint and RotateByFactors do not ask it and turn by whatever factors are set.
    return WholeDegrees(rotation) != 0 || rotation.scaled;
}

namespace {

// x' = (x cos - y sin) / 1024, y' = (x sin + y cos) / 1024, rounded half away
// from zero, in 64 bits; a scaled view takes its whole map in 1/65536.
void Rotate64(const wkRotation& r, int64_t x, int64_t y, int64_t& xo, int64_t& yo)
{
    if (r.scaled) {
        const auto divide = [](int64_t v) { return (v + (v >= 0 ? 32768 : -32768)) / 65536; };
        xo = divide(x * r.map65536[0] + y * r.map65536[1]);
        yo = divide(x * r.map65536[2] + y * r.map65536[3]);
        return;
    }
    // Adding half the divisor with the sign of the value makes the truncating division round. At
    // 45 degrees (100, 0) gives 72400 + 512 over 1024, so 71 on both axes.
    const auto divide = [](int64_t v) { return (v + (v >= 0 ? 512 : -512)) / 1024; };
    xo = divide(x * r.cos1024 - y * r.sin1024);
    yo = divide(x * r.sin1024 + y * r.cos1024);
}

}  // namespace

wkResult RotateByFactors(const wkRotation* rotation, int32_t x, int32_t y, int32_t* xOut, int32_t* yOut)
{
    if (rotation == nullptr || xOut == nullptr || yOut == nullptr) return kWkRotationNull;
    int64_t xo = 0;
    int64_t yo = 0;
    // Applies neither pivot nor offset, which suits sizes and directions rather than positions.
    Rotate64(*rotation, x, y, xo, yo);
    *xOut = ClampToInt32(xo);
    *yOut = ClampToInt32(yo);
    return kWkSuccess;
}

wkResult RotatePoint(const wkRotation* rotation, int32_t x, int32_t y, int32_t* xOut, int32_t* yOut)
{
    if (rotation == nullptr || xOut == nullptr || yOut == nullptr) return kWkRotationNull;
    int64_t xo = 0;
    int64_t yo = 0;
    // The pivot is moved to zero, the rotation applied, and pivot and offset added back, in 64
    // bits until the final clamp. Coordinates arrive by value, so the outputs may be the very
    // variables they came from.
    Rotate64(*rotation, int64_t{x} - rotation->pivotX, int64_t{y} - rotation->pivotY, xo, yo);
    *xOut = ClampToInt32(xo + rotation->pivotX + rotation->offsetX);
    *yOut = ClampToInt32(yo + rotation->pivotY + rotation->offsetY);
    return kWkSuccess;
}

wkResult RotateSeedPoints(std::span<int32_t> list, const wkRotation* rotation)
{
    if (list.empty() || rotation == nullptr) return kWkListNull;
    if (!RotationMovesPoints(*rotation)) return kWkSuccess;
    // The first word counts the values after it. A negative count is read as 0 and one too large
    // is cut to the list, so the loop stays inside; an odd last value is left alone.
    const size_t values = std::min<size_t>(static_cast<size_t>(std::max(list[0], 0)), list.size() - 1);
    // Pairs are stored row first: (y, x).
    for (size_t i = 1; i + 1 <= values; i += 2) {
        int32_t x = 0;
        int32_t y = 0;
        RotatePoint(rotation, list[i + 1], list[i], &x, &y);
        list[i] = y;
        list[i + 1] = x;
    }
    return kWkSuccess;
}

wkResult RotateViewObjects(std::span<int32_t> list, const wkRotation* rotation)
{
    if (list.empty() || rotation == nullptr) return kWkListNull;
    if (!RotationMovesPoints(*rotation)) return kWkSuccess;
    // A wrong count is an error here, unlike in RotateSeedPoints, because the variable-length
    // objects cannot be walked reliably without it.
    if (list[0] < 0 || static_cast<size_t>(list[0]) > list.size() - 1) return kWkListMalformed;
    const size_t end = 1 + static_cast<size_t>(list[0]);
    size_t word = 1;
    while (word < end) {
        // The text: bytes up to the first with its top bit set, padded to
        // whole words. Its scan never leaves the list.
        size_t textWords = 0;
        bool ended = false;
        while (!ended && word + textWords < end) {
            uint8_t bytes[4];
            std::memcpy(bytes, &list[word + textWords], 4);
            ++textWords;
            for (uint8_t b : bytes) {
                if ((b & 0x80) != 0) {
                    ended = true;
                    break;
                }
            }
        }
        // After the text an object needs four more values. A five-byte text takes two words,
        // making six for the object. When the check fails, objects earlier in the list have
        // already been rotated.
        if (!ended || word + textWords + 4 > end) return kWkListMalformed;
        word += textWords;
        int32_t x = 0;
        int32_t y = 0;
        RotatePoint(rotation, list[word], list[word + 1], &x, &y);
        list[word] = x;
        list[word + 1] = y;
        // The second pair is turned about zero, without pivot or offset, since it is relative to
        // the position before it.
        RotateByFactors(rotation, list[word + 2], list[word + 3], &x, &y);
        list[word + 2] = x;
        list[word + 3] = y;
        word += 4;
    }
    return kWkSuccess;
}

// Rewrites a list of pen movements in which pairs are steps from the previous point and a (0, 0)
// pair announces an absolute point. The rotation is not const because it carries the current
// point, unrotated and rotated, from one pair to the next and on into the next call.
wkResult RotateCodedPoints(std::span<int32_t> list, wkRotation* rotation)
{
    if (list.empty() || rotation == nullptr) return kWkListNull;
    if (!RotationMovesPoints(*rotation)) return kWkSuccess;
    const size_t values = std::min<size_t>(static_cast<size_t>(std::max(list[0], 0)), list.size() - 1);
    const size_t end = 1 + values;
    // The write position never passes the read position, as pairs are copied or dropped but not
    // added; this is what allows the work to be done in place.
    size_t read = 1;
    size_t write = 1;
    const auto rotated = [rotation](int64_t x, int64_t y, int64_t& xo, int64_t& yo) {
        Rotate64(*rotation, x, y, xo, yo);
    };
    while (read + 1 < end) {
        const int32_t a = list[read];
        const int32_t b = list[read + 1];
        if (a == 0 && b == 0) {
            // A move: the marker pair and the value after it pass unchanged,
            // then the absolute point.
            if (read + 5 > end) break;
            // Five values are present at this point: marker pair, one value and the point.
            // CopyAbsoluteMarker advances both pointers, which are then turned back into indices.
            const int32_t* from = list.data() + read;
            int32_t* to = list.data() + write;
            (void)CopyAbsoluteMarker(&from, &to, list.data() + end);
            read = size_t(from - list.data());
            write = size_t(to - list.data());
            const int64_t x = int64_t{list[read]} - rotation->pivotX;
            const int64_t y = int64_t{list[read + 1]} - rotation->pivotY;
            int64_t xo = 0;
            int64_t yo = 0;
            rotated(x, y, xo, yo);
            // The running points are stored relative to the pivot, without offset. Both would
            // cancel in a difference, so they appear only in the absolute point written out.
            rotation->runX = ClampToInt32(x);
            rotation->runY = ClampToInt32(y);
            rotation->prevX = ClampToInt32(xo);
            rotation->prevY = ClampToInt32(yo);
            list[write] = ClampToInt32(xo + rotation->pivotX + rotation->offsetX);
            list[write + 1] = ClampToInt32(yo + rotation->pivotY + rotation->offsetY);
            read += 2;
            write += 2;
            continue;
        }
        // Steps are added up unrotated and the sum is rotated, so rounding errors do not build up
        // along a line. At 45 degrees from (0, 0), three steps of (1, 0) rotate to (1, 1), (1, 1)
        // and (2, 2).
        rotation->runX = ClampToInt32(int64_t{rotation->runX} + a);
        rotation->runY = ClampToInt32(int64_t{rotation->runY} + b);
        int64_t xo = 0;
        int64_t yo = 0;
        rotated(rotation->runX, rotation->runY, xo, yo);
        // In that example the written steps are (1, 1), nothing, and (1, 1). The empty step has to
        // go, because a (0, 0) pair in the list would be read as the start of a move.
        const int64_t dx = xo - rotation->prevX;
        const int64_t dy = yo - rotation->prevY;
        rotation->prevX = ClampToInt32(xo);
        rotation->prevY = ClampToInt32(yo);
        read += 2;
        // A delta that rotates to no movement is dropped.
        if (dx == 0 && dy == 0) continue;
        list[write] = ClampToInt32(dx);
        list[write + 1] = ClampToInt32(dy);
        write += 2;
    }
    // A value left over (an odd count, or a cut move) passes unchanged.
    while (read < end) list[write++] = list[read++];
    // The count shrinks with the dropped steps; words beyond it keep stale values.
    list[0] = static_cast<int32_t>(write - 1);
    return kWkSuccess;
}

wkResult ProjectPoints(const wkRotation* rotation, wkPixel point, int32_t flag, wkPixel* out)
{
    if (rotation == nullptr || out == nullptr) return kWkMapNull;
    // Flag 0 passes the point through unrotated; other values apply the full rotation with pivot
    // and offset.
    if (flag == 0) {
        *out = point;
        return kWkSuccess;
    }
    return RotatePoint(rotation, point.x, point.y, &out->x, &out->y);
}

wkResult DecodeChunkPoints(const wkRotation* rotation, std::span<int32_t> values, int32_t pointCount, int32_t flag)
{
    if (rotation == nullptr) return kWkMapNull;
    if (!RotationMovesPoints(*rotation)) return kWkSuccess;
    // The count is in points of two values, x first, and is limited to the whole pairs the span
    // holds.
    const size_t points = std::min<size_t>(static_cast<size_t>(std::max(pointCount, 0)), values.size() / 2);
    for (size_t i = 0; i < points; ++i) {
        wkPixel p{values[2 * i], values[2 * i + 1]};
        const wkResult r = ProjectPoints(rotation, p, flag, &p);
        if (WkIsError(r)) return r;
        values[2 * i] = p.x;
        values[2 * i + 1] = p.y;
    }
    return kWkSuccess;
}

// ----- map-context conversions -----------------------------------------------

namespace {

// Chart pixel to metres: the shared body of both formats.
wkResult PixelToMetres(int32_t originE, int32_t originN, double scaleX, double scaleY, int32_t extentX,
                       int32_t extentY, wkPixel in, wkMetrePoint* out, wkResult outsideCode)
{
    // The position is written even for a pixel outside the view, and the code then tells the
    // caller about it. With 2.5 metres per pixel and origin 1000, pixel -3 gives 992.5, rounded to
    // 993.
    out->y = ClampToInt32(RoundMetres(in.y * scaleY + originN));
    out->x = BringBackEasting(RoundMetres(in.x * scaleX + originE));
    if (in.x < 0 || in.y < 0 || in.x > extentX || in.y > extentY) return outsideCode;
    return kWkSuccess;
}

// The result codes in which the two map formats differ, so one body can serve both. The members
// share a type and are filled by position, so their order must match the initialisers below.
struct tPixelCodes {
    wkResult northing;
    wkResult easting;
    wkResult scaleZero;
    wkResult clamped;
    wkResult outside;
};

// Metres to chart pixel: the shared body of both formats.
wkResult MetresToPixel(int32_t originE, int32_t originN, int32_t eastEdge, double scaleX, double scaleY,
                       int32_t extentX, int32_t extentY, wkMetrePoint in, wkPixel* out, const tPixelCodes& codes)
{
    *out = wkPixel{};
    // Range and scale failures leave the output at its default pixel, set just before. A clamped
    // or outside result still delivers the computed pixel.
    if (std::abs(int64_t{in.y}) > kWkMaxNorthing) return codes.northing;
    if (std::abs(int64_t{in.x}) > kWkMaxEasting) return codes.easting;
    if (scaleX == 0.0 || scaleY == 0.0) return codes.scaleZero;
    bool clamped = false;
    wkPixel p;
    p.y = MetresToPixels(static_cast<double>(in.y) - originN, scaleY, clamped);
    p.x = MetresToPixels(EastingDifference(in.x, originE, eastEdge), scaleX, clamped);
    *out = p;
    return PixelOutcome(p, clamped, extentX, extentY, codes.clamped, codes.outside);
}

}  // namespace

wkResult PixelToMercatorV1(const wkMapTransformV1* map, wkPixel in, wkMetrePoint* out)
{
    if (map == nullptr || out == nullptr) return kWkMapNullV1;
    // This format has one extent, used for both axes.
    return PixelToMetres(map->originEasting, map->originNorthing, map->metresPerPixelX, map->metresPerPixelY,
                         map->pixelExtent, map->pixelExtent, in, out, kWkMapOutsideV1);
}

wkResult MercatorToPixelV1(const wkMapTransformV1* map, wkMetrePoint in, wkPixel* out)
{
    if (map == nullptr || out == nullptr) return kWkMapNullV1;
    static constexpr tPixelCodes kCodes{kWkMapLatitudeRangeV1, kWkMapLongitudeRangeV1, kWkMapScaleZeroV1,
                                        kWkMapSaturatedV1, kWkMapOutsideV1};
    return MetresToPixel(map->originEasting, map->originNorthing, map->eastEdgeEasting, map->metresPerPixelX,
                         map->metresPerPixelY, map->pixelExtent, map->pixelExtent, in, out, kCodes);
}

wkResult ChartPixelToScreenV1(const wkMapTransformV1* map, wkPixel in, wkPixel* out)
{
    if (map == nullptr || out == nullptr) return kWkMapNullV1;
    // Returns before writing, so the output keeps its old value on a zero scale.
    if (map->screenScale == 0.0) return kWkMapScaleZeroV1;
    // Divides by a floating scale, where PixelToScreen shifts by powers of two. Pixel 110 with
    // origin 100 and scale 4 gives 2.5 + 0.5, so 3.
    out->x = ClampToInt32((static_cast<double>(in.x) - map->screenOriginX) / map->screenScale + 0.5);
    out->y = ClampToInt32((static_cast<double>(in.y) - map->screenOriginY) / map->screenScale + 0.5);
    return kWkSuccess;
}

wkResult PixelToMercator(const wkMapTransform* map, wkPixel in, wkMetrePoint* out)
{
    if (map == nullptr || out == nullptr) return kWkMapNull;
    return PixelToMetres(map->originEasting, map->originNorthing, map->metresPerPixelX, map->metresPerPixelY,
                         map->extentX, map->extentY, in, out, kWkMapOutside);
}

wkResult MercatorToPixel(const wkMapTransform* map, wkMetrePoint in, wkPixel* out)
{
    if (map == nullptr || out == nullptr) return kWkMapNull;
    static constexpr tPixelCodes kCodes{kWkMapLatitudeRange, kWkMapLongitudeRange, kWkMapScaleZero,
                                        kWkMapSaturated, kWkMapOutside};
    return MetresToPixel(map->originEasting, map->originNorthing, map->eastEdgeEasting, map->metresPerPixelX,
                         map->metresPerPixelY, map->extentX, map->extentY, in, out, kCodes);
}

wkResult PixelToScreen(const wkMapTransform* map, wkPixel in, wkPixel* out)
{
    if (map == nullptr || out == nullptr) return kWkMapNull;
    // The offset comes off before the shift. Pixel 1003 with offset 200 and shift 2 gives 803 >> 2
    // = 200; a negative shift enlarges instead.
    out->x = ClampToInt32(ShiftSigned(int64_t{in.x} - map->screenOffsetX, map->zoomShift));
    out->y = ClampToInt32(ShiftSigned(int64_t{in.y} - map->screenOffsetY, map->zoomShift));
    return kWkSuccess;
}

wkResult ScreenToPixel(const wkMapTransform* map, wkPixel in, wkPixel* out)
{
    if (map == nullptr || out == nullptr) return kWkMapNull;
    // Reverses PixelToScreen: shift back first, then add the offset. Screen 200 gives 800 + 200 =
    // 1000, so the bits lost in shrinking 1003 do not return.
    out->x = ClampToInt32(ShiftSigned(in.x, -map->zoomShift) + map->screenOffsetX);
    out->y = ClampToInt32(ShiftSigned(in.y, -map->zoomShift) + map->screenOffsetY);
    return kWkSuccess;
}
