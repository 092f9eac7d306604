/*
 * Converts between packed decimal dates and times, seconds counted from a caller's base, and
 * Julian days, and builds the moon phase search and the spring-age level lookup on top. Dates pass
 * through BrokenTime and tDateTime, and MakeTime checks a conversion by reversing it. A phase
 * search turns a date and time pair into a Julian day, finds the neighbouring event and writes it
 * back into the same pair, so repeated calls walk from phase to phase. Failures come back as
 * codes, or as 0 from the packed-time and digit helpers.
 */
#include "charts/tides/tide_calendar.h"

#include <cmath>
#include <cstring>

#include "charts/engine/geodesy.h"
#include "foundation/date_time.h"

namespace chart_tides {

namespace {

constexpr int32_t kDaysTable[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// The two limits are the same moment, 9999 h 59 min 59 s, once packed and once in seconds (9999 *
// 3600 + 3599), so a value inside one converts to a value inside the other.
constexpr int64_t kPackedLimit = 99995959;
constexpr int64_t kSecondsLimit = 35999999;
constexpr double kUnixEpochJd = 2440587.5;
constexpr double kCalendarDegree = 0.017453292519943295;

// The phase angles reach hundreds of thousands of degrees for present-day lunations, so whole
// turns are removed before the conversion to radians. fmod keeps the sign, so a negative angle
// stays negative.
double SinDeg(double degrees)
{
    return TableSin(std::fmod(degrees, 360.0) * kCalendarDegree);
}

double CosDeg(double degrees)
{
    return TableCos(std::fmod(degrees, 360.0) * kCalendarDegree);
}

// The lunation's new moon when type 0, else the phase `type` quarters on.
double NewMoon(double k)
{
    return MoonPhaseJulianDay(k, kPhaseNew);
}

}  // namespace

// The all-ones pattern is a NaN, which compares unequal even to itself. IsNoValue therefore
// compares the bits, and another NaN does not count as a missing value.
double NoValue()
{
    double v;
    std::memset(&v, 0xFF, sizeof v);
    return v;
}

bool IsNoValue(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == ~uint64_t{0};
}

bool IsValidDate(int32_t ddmmyy)
{
    // 311299 is the largest packed date, 31 December of year 99.
    if (ddmmyy < 0 || ddmmyy >= 311300) return false;
    const int32_t d = DayOf(ddmmyy), m = MonthOf(ddmmyy), y = YearDigitsOf(ddmmyy);
    // The month must be checked before it indexes the table of days.
    if (m < 1 || m > 12 || d < 1 || y >= 100) return false;
    // Two year digits are enough for the leap rule: with 00 read as 2000, every fourth year from
    // 1970 to 2069 is a leap year.
    const int32_t days = kDaysTable[m] + ((m == 2 && y % 4 == 0) ? 1 : 0);
    return d <= days;
}

bool IsValidTime(int32_t hhmmss)
{
    if (hhmmss < 0 || hhmmss > 235959) return false;
    return MinutesOf(hhmmss) < 60 && SecondsOf(hhmmss) < 60 && HoursOf(hhmmss) <= 23;
}

// The pair is written only when both fields are valid, so a failed call leaves the old date and
// time in place.
int32_t SetDateTimePair(DateTimePair* pair, int32_t date, int32_t time)
{
    if (pair == nullptr) return kCalNoOutput;
    if (!IsValidDate(date) || !IsValidTime(time)) return kCalBadField;
    pair->date = date;
    pair->time = time;
    return kCalOk;
}

// Works on the absolute value and restores the sign, so -13000 gives -5400. Minutes or seconds
// above 59 are not rejected but carried by the arithmetic. Out of range gives 0, which a caller
// cannot tell from a true zero.
int64_t HhmmssToSeconds(int64_t value)
{
    if (value < -kPackedLimit || value > kPackedLimit) return 0;
    const int64_t a = value < 0 ? -value : value;
    const int64_t s = a % 100 + a / 100 % 100 * 60 + a / 10000 * 3600;
    return value < 0 ? -s : s;
}

int32_t SecondsToHhmmss(int64_t seconds)
{
    if (seconds < -kSecondsLimit || seconds > kSecondsLimit) return 0;
    // Division and remainder both truncate toward zero, so the parts of a negative duration share
    // its sign and add up correctly: -3661 gives -10000 - 100 - 1 = -10101.
    return static_cast<int32_t>(seconds / 3600 * 10000 + seconds % 3600 / 60 * 100 + seconds % 60);
}

// Adds through seconds because packed values do not carry at 60. The sum is a duration and does
// not wrap at midnight: 233000 + 4500 gives 241500, which DateTimeToSeconds accepts as a quarter
// past midnight on the next day.
int32_t AddHhmmss(int32_t a, int32_t b)
{
    if (a < -kPackedLimit || a > kPackedLimit || b < -kPackedLimit || b > kPackedLimit) return 0;
    const int64_t sum = HhmmssToSeconds(a) + HhmmssToSeconds(b);
    const int32_t packed = SecondsToHhmmss(sum);
    if (packed < -kPackedLimit || packed > kPackedLimit) return 0;
    return packed;
}

int32_t BreakTime(int64_t seconds, BrokenTime* out)
{
    if (out == nullptr) return kCalNoOutput;
    if (seconds < 0) return kCalNegative;
    tDateTime t;
    // tDateTime counts from 2000 while this interface counts from 1970, hence the shift here and
    // its reverse in MakeTime.
    t.SetCalendarSeconds(seconds - kSecondsFrom1970To2000);
    out->second = t.second;
    out->minute = t.minute;
    out->hour = t.hour;
    out->day = t.day;
    out->month = t.month - 1;
    out->year = t.year - 1900;
    out->yearDay = t.DayOfYear();
    return kCalOk;
}

int32_t MakeTime(const BrokenTime& time, int64_t* out)
{
    if (out == nullptr) return kCalNoOutput;
    // Fields are checked by converting back: a day 0, a 31 April or a
    // second 60 does not come back as given.
    if (time.month < 0 || time.month > 11 || time.year < 70 || time.year > 199) return kCalNoMatch;
    tDateTime t;
    // The narrowing casts can change an oversized field, but the comparison below uses the
    // caller's full values and so refuses it.
    t.second = static_cast<int16_t>(time.second);
    t.minute = static_cast<int16_t>(time.minute);
    t.hour = static_cast<int16_t>(time.hour);
    t.day = static_cast<int16_t>(time.day);
    t.month = static_cast<int16_t>(time.month + 1);
    t.year = static_cast<int16_t>(time.year + 1900);
    const int64_t s = t.ToSeconds() + kSecondsFrom1970To2000;
    BrokenTime back;
    if (BreakTime(s, &back) != kCalOk || back.second != time.second || back.minute != time.minute ||
        back.hour != time.hour || back.day != time.day || back.month != time.month || back.year != time.year ||
        s == -1) {
        return kCalNoMatch;
    }
    *out = s;
    return kCalOk;
}

// The two digits cover 1970 to 2069: 70 gives 1970 and 69 gives 2069.
int32_t YearOfDate(int32_t date)
{
    const int32_t yy = YearDigitsOf(date);
    return yy >= 70 ? yy + 1900 : yy + 2000;
}

int32_t DateTimeToSeconds(int64_t base, int32_t date, int32_t time, int64_t* out)
{
    if (out == nullptr) return kCalNoOutput;
    BrokenTime b;
    b.day = DayOf(date);
    b.month = MonthOf(date) - 1;
    b.year = YearOfDate(date) - 1900;
    // The hours stay out of MakeTime, which would refuse 24 or more, and are added afterwards as
    // seconds. Hour 25 thus becomes 01 on the next day, while minutes and seconds must still be
    // below 60.
    b.hour = 0;
    b.minute = MinutesOf(time);
    b.second = SecondsOf(time);
    int64_t s = 0;
    if (MakeTime(b, &s) != kCalOk) return kCalNoMatch;
    s += int64_t{HoursOf(time)} * 3600 - base;
    // A moment before the base is refused, so a result is never negative.
    if (s < 0) return kCalNoMatch;
    *out = s;
    return kCalOk;
}

int32_t SecondsToDateTime(int64_t base, int64_t seconds, DateTimePair* out)
{
    if (out == nullptr) return kCalNoOutput;
    BrokenTime b;
    const int32_t r = BreakTime(base + seconds, &b);
    if (r != kCalOk) return r;
    out->date = b.day * 10000 + (b.month + 1) * 100 + b.year % 100;
    out->time = b.hour * 10000 + b.minute * 100 + b.second;
    return kCalOk;
}

double SecondsToJulianDay(int64_t seconds)
{
    return static_cast<double>(seconds) / 86400.0 + kUnixEpochJd;
}

// The fraction of a second is dropped, so an event after 1970 comes back up to a second early.
// NextPhaseEvent's one-second shift allows for this.
int64_t JulianDayToSeconds(double jd)
{
    return static_cast<int64_t>((jd - kUnixEpochJd) * 86400.0);
}

// Counts from the second moment to the first and rounds up: 1.25 days gives 2, and -1.25 gives -1.
// Both moments must lie at or after the base, and the error code tells which one failed.
int32_t DaysBetween(int64_t base, int32_t date1, int32_t time1, int32_t date2, int32_t time2, int32_t* out)
{
    if (out == nullptr) return kCalNoOutput;
    int64_t a = 0, b = 0;
    if (DateTimeToSeconds(base, date1, time1, &a) != kCalOk) return kCalBadField;
    if (DateTimeToSeconds(base, date2, time2, &b) != kCalOk) return kCalNoMatch;
    *out = static_cast<int32_t>(std::ceil(static_cast<double>(a - b) / 86400.0));
    return kCalOk;
}

// A positive count moves the pair back in time, a negative one forward. The pair changes only when
// the whole conversion succeeds.
int32_t ShiftDays(int64_t base, DateTimePair* pair, int32_t days)
{
    if (pair == nullptr) return kCalNoOutput;
    int64_t s = 0;
    if (DateTimeToSeconds(base, pair->date, pair->time, &s) != kCalOk) return kCalBadField;
    DateTimePair moved;
    if (SecondsToDateTime(base, s - int64_t{days} * 86400, &moved) != kCalOk) return kCalNoMatch;
    return SetDateTimePair(pair, moved.date, moved.time);
}

int32_t ParseDigits(const char* text)
{
    if (text == nullptr) return 0;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    if (*text == '+') ++text;
    int64_t value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return 0;
        value = value * 10 + (*text - '0');
        // Checking after each digit keeps the 64-bit value from overflowing however long the text
        // is. Too large a number gives 0, as do empty text and any character that is not a digit.
        if (value > INT32_MAX) return 0;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// Takes the mean time of the phase and adds periodic corrections for the positions of sun and
// moon. The lunation must be a whole number, because the type adds the quarters: lunation 1 with
// type 2 gives k = 1.5, the full moon after new moon 1.
double MoonPhaseJulianDay(double lunation, int32_t type)
{
    const double k = lunation + type / 4.0;
    const double t = k / 1236.85;
    const double t2 = t * t, t3 = t2 * t;
    double jd = 2415020.75933 + 29.53058868 * k + 0.0001178 * t2 - 0.000000155 * t3 +
                0.00033 * SinDeg(166.56 + 132.87 * t - 0.009173 * t2);
    const double m = 359.2242 + 29.10535608 * k - 0.0000333 * t2 - 0.00000347 * t3;
    const double mp = 306.0253 + 385.81691806 * k + 0.0107306 * t2 + 0.00001236 * t3;
    const double f = 21.2964 + 390.67050646 * k - 0.0016528 * t2 - 0.00000239 * t3;
    if (type == kPhaseNew || type == kPhaseFull) {
        jd += (0.1734 - 0.000393 * t) * SinDeg(m) + 0.0021 * SinDeg(2 * m) - 0.4068 * SinDeg(mp) +
              0.0161 * SinDeg(2 * mp) - 0.0004 * SinDeg(3 * mp) + 0.0104 * SinDeg(2 * f) -
              0.0051 * SinDeg(m + mp) - 0.0074 * SinDeg(m - mp) + 0.0004 * SinDeg(2 * f + m) -
              0.0004 * SinDeg(2 * f - m) - 0.0006 * SinDeg(2 * f + mp) + 0.0010 * SinDeg(2 * f - mp) +
              0.0005 * SinDeg(m + 2 * mp);
    } else {
        jd += (0.1721 - 0.0004 * t) * SinDeg(m) + 0.0021 * SinDeg(2 * m) - 0.6280 * SinDeg(mp) +
              0.0089 * SinDeg(2 * mp) - 0.0004 * SinDeg(3 * mp) + 0.0079 * SinDeg(2 * f) -
              0.0119 * SinDeg(m + mp) - 0.0047 * SinDeg(m - mp) + 0.0003 * SinDeg(2 * f + m) -
              0.0004 * SinDeg(2 * f - m) - 0.0006 * SinDeg(2 * f + mp) + 0.0021 * SinDeg(2 * f - mp) +
              0.0003 * SinDeg(m + 2 * mp) + 0.0004 * SinDeg(m - 2 * mp) - 0.0003 * SinDeg(2 * m + mp);
        // The quarters are shifted by the same small amount in opposite directions, later for the
        // first and earlier for the last.
        const double w = 0.0028 - 0.0004 * CosDeg(m) + 0.0003 * CosDeg(mp);
        jd += type == kPhaseFirstQuarter ? w : -w;
    }
    return jd;
}

wkResult NextPhaseEvent(int32_t direction, double jd, int32_t* type, double* eventJd)
{
    if (type == nullptr || eventJd == nullptr || (direction != 1 && direction != -1)) return kTideBadArgument;
    // Starting one second further on keeps a search that begins at an event from finding that
    // event again, which would stop a walk from phase to phase.
    const double x = jd + direction / 86400.0;
    // The estimate starts about two lunations short of x, and the loop steps toward x until two
    // neighbouring new moons enclose it. Searching forward, a quotient of 100.3 starts at k = 98
    // and two steps reach new moons 100 and 101. More than six steps count as failure.
    double k = std::trunc((x - 2415020.5) / 29.5307 - 2 * direction);
    double first = NewMoon(k);
    double second = NewMoon(k + direction);
    int32_t steps = 0;
    while (direction > 0 ? second <= x : second >= x) {
        if (++steps > 6) return kTideNotPossible;
        k += direction;
        first = second;
        second = NewMoon(k + direction);
    }
    const double lo = direction > 0 ? first : second;
    const double hi = direction > 0 ? second : first;
    if (!(lo <= x && x <= hi)) return kTideNotPossible;
    // The lunation whose new moon precedes x.
    const double lunation = direction > 0 ? k : k - 1;
    // The three phases inside the lunation are tried in time order and the first one after x wins.
    // If x lies past the last quarter, the answer is the new moon that closes the lunation.
    if (direction > 0) {
        for (int32_t q = kPhaseFirstQuarter; q <= kPhaseLastQuarter; ++q) {
            const double j = MoonPhaseJulianDay(lunation, q);
            if (j > x) {
                *type = q;
                *eventJd = j;
                return kWkSuccess;
            }
        }
        *type = kPhaseNew;
        *eventJd = hi;
        return kWkSuccess;
    }
    for (int32_t q = kPhaseLastQuarter; q >= kPhaseFirstQuarter; --q) {
        const double j = MoonPhaseJulianDay(lunation, q);
        if (j < x) {
            *type = q;
            *eventJd = j;
            return kWkSuccess;
        }
    }
    *type = kPhaseNew;
    *eventJd = lo;
    return kWkSuccess;
}

namespace {

wkResult MoonPhaseStep(int64_t base, DateTimePair* pair, int32_t* type, int32_t direction)
{
    if (pair == nullptr || type == nullptr) return kTideBadArgument;
    int64_t s = 0;
    if (DateTimeToSeconds(base, pair->date, pair->time, &s) != kCalOk) return kTideBadDateTime;
    double jd = 0.0;
    const wkResult r = NextPhaseEvent(direction, SecondsToJulianDay(s), type, &jd);
    if (r != kWkSuccess) return r;
    DateTimePair out;
    if (SecondsToDateTime(base, JulianDayToSeconds(jd), &out) != kCalOk) return kTideBadDateTime;
    if (SetDateTimePair(pair, out.date, out.time) != kCalOk) return kTideBadDateTime;
    return kWkSuccess;
}

// The previous (direction -1) or next (+1) new or full moon.
wkResult SpringTide(int64_t base, DateTimePair* pair, int32_t direction)
{
    // Starting with a quarter type makes the loop run at least once. Quarters alternate with new
    // and full moons, so a second pass normally succeeds when the first lands on a quarter.
    int32_t type = kPhaseFirstQuarter;
    for (int32_t pass = 0; pass < 3 && (type == kPhaseFirstQuarter || type == kPhaseLastQuarter); ++pass) {
        const wkResult r = MoonPhaseStep(base, pair, &type, direction);
        if (r != kWkSuccess) return r;
    }
    return (type == kPhaseNew || type == kPhaseFull) ? kWkSuccess : kTideNotPossible;
}

}  // namespace

wkResult NextMoonPhase(int64_t base, DateTimePair* pair, int32_t* type)
{
    return MoonPhaseStep(base, pair, type, 1);
}

wkResult PreviousMoonPhase(int64_t base, DateTimePair* pair, int32_t* type)
{
    return MoonPhaseStep(base, pair, type, -1);
}

// Finds how many days the query lies from the nearest spring tide, taking springs to follow the
// new or full moon by the age of the tide. With the last such moon 5 days ago, the next in 10 days
// and an age of 2, the distances are 3 and 12, so u is 3 and values[5] is returned.
wkResult MeanLevelBySpringAge(int64_t base, int32_t date, int32_t time, const double values[10], double* level)
{
    if (values == nullptr || level == nullptr) return kTideBadArgument;
    DateTimePair query;
    if (SetDateTimePair(&query, date, time) != kCalOk) return kTideBadDateTime;
    DateTimePair previous = query, next = query;
    wkResult r = SpringTide(base, &previous, -1);
    if (r != kWkSuccess) return r;
    r = SpringTide(base, &next, 1);
    if (r != kWkSuccess) return r;
    if (IsNoValue(values[0])) return kTideNoData;
    const int32_t age = static_cast<int32_t>(std::trunc(values[0]));
    int32_t p = 0, n = 0;
    if (DaysBetween(base, date, time, previous.date, previous.time, &p) != kCalOk ||
        DaysBetween(base, next.date, next.time, date, time, &n) != kCalOk) {
        return kTideBadDateTime;
    }
    p -= age;
    n += age;
    int32_t u = std::abs(p) < n ? std::abs(p) : n;
    // An age of the tide larger than the lunation's half makes n negative:
    // the index stays within the eight levels stored.
    if (u < 0) u = 0;
    // u = 7 reads values[9], the last element, so anything larger must take the common level in
    // values[1].
    const double v = u > 7 ? values[1] : values[u + 2];
    if (IsNoValue(v)) return kTideNoData;
    *level = v;
    return kWkSuccess;
}

}  // namespace chart_tides
