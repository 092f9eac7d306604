// Date and time arithmetic of the chart tide tables: packed DDMMYY dates and
// HHMMSS times, seconds since 00:00:00 on 1 January 1970 (64 bits, so dates up
// to 2069 convert), Julian days, moon phase events and the mean level of a
// station that varies with the age of the tide. The calendar fields come
// from the program's one calendar, tDateTime.
#pragma once

#include <cstdint>

#include "charts/engine/wk_result.h"

namespace chart_tides {

// Result codes of the tide services (family 0x0001xxxx / 0x1001xxxx).
inline constexpr wkResult kTideNoContext = 0x00010001;
inline constexpr wkResult kTideSectionMissing = 0x0001000D;
inline constexpr wkResult kTideYearOutside = 0x00010016;
inline constexpr wkResult kTideNoEvent = 0x00010018;
inline constexpr wkResult kTideBaseYearOutside = 0x00010019;
inline constexpr wkResult kTideNotPossible = 0x0001001D;
inline constexpr wkResult kTideTooManyConstituents = 0x0001001E;
inline constexpr wkResult kTideUnknownKind = 0x0001001F;
inline constexpr wkResult kTideLayoutNoEvents = 0x00010020;
inline constexpr wkResult kTideBadDateTime = 0x00010021;
inline constexpr wkResult kTideWrongMainPort = 0x00010023;
inline constexpr wkResult kTideBadArgument = 0x00010024;
inline constexpr wkResult kTideNoServiceHeader = 0x10010011;
inline constexpr wkResult kTideNoData = 0x10010017;
inline constexpr wkResult kTideTooEarly = 0x1001001E;
inline constexpr wkResult kTideStreamIndistinct = 0x1001001F;
inline constexpr wkResult kTideStreamEqualRates = 0x10010021;

// Codes of the plain calendar helpers (0 success).
enum : int32_t { kCalOk = 0, kCalNoOutput = 1, kCalBadField = 2, kCalNoMatch = 3, kCalNegative = 4 };

enum : int32_t { kPhaseNew = 0, kPhaseFirstQuarter = 1, kPhaseFull = 2, kPhaseLastQuarter = 3 };

struct DateTimePair {
    int32_t date = 0;  // DDMMYY
    int32_t time = 0;  // HHMMSS
};

// Broken-down time: month 0..11, years since 1900, day of year from 0.
struct BrokenTime {
    int32_t second = 0, minute = 0, hour = 0, day = 1, month = 0, year = 70, yearDay = 0;
};

[[nodiscard]] bool IsValidDate(int32_t ddmmyy);
[[nodiscard]] bool IsValidTime(int32_t hhmmss);
int32_t SetDateTimePair(DateTimePair* pair, int32_t date, int32_t time);

[[nodiscard]] constexpr int32_t DayOf(int32_t date) { return date / 10000; }
[[nodiscard]] constexpr int32_t MonthOf(int32_t date) { return date % 10000 / 100; }
[[nodiscard]] constexpr int32_t YearDigitsOf(int32_t date) { return date % 100; }
[[nodiscard]] constexpr int32_t HoursOf(int32_t time) { return time / 10000; }
[[nodiscard]] constexpr int32_t MinutesOf(int32_t time) { return time % 10000 / 100; }
[[nodiscard]] constexpr int32_t SecondsOf(int32_t time) { return time % 100; }

[[nodiscard]] int64_t HhmmssToSeconds(int64_t value);
[[nodiscard]] int32_t SecondsToHhmmss(int64_t seconds);
[[nodiscard]] int32_t AddHhmmss(int32_t a, int32_t b);

int32_t BreakTime(int64_t seconds, BrokenTime* out);
int32_t MakeTime(const BrokenTime& time, int64_t* out);
int32_t DateTimeToSeconds(int64_t base, int32_t date, int32_t time, int64_t* out);
int32_t SecondsToDateTime(int64_t base, int64_t seconds, DateTimePair* out);
[[nodiscard]] int32_t YearOfDate(int32_t date);

[[nodiscard]] double SecondsToJulianDay(int64_t seconds);
[[nodiscard]] int64_t JulianDayToSeconds(double jd);
int32_t DaysBetween(int64_t base, int32_t date1, int32_t time1, int32_t date2, int32_t time2, int32_t* out);
int32_t ShiftDays(int64_t base, DateTimePair* pair, int32_t days);
[[nodiscard]] int32_t ParseDigits(const char* text);

[[nodiscard]] double MoonPhaseJulianDay(double lunation, int32_t type);
wkResult NextPhaseEvent(int32_t direction, double jd, int32_t* type, double* eventJd);
wkResult NextMoonPhase(int64_t base, DateTimePair* pair, int32_t* type);
wkResult PreviousMoonPhase(int64_t base, DateTimePair* pair, int32_t* type);

// values[0] age of the tide in days, [1] the level more than 7 days from
// springs, [2 + u] the level u days from springs.
wkResult MeanLevelBySpringAge(int64_t base, int32_t date, int32_t time, const double values[10], double* level);

// A stored value that is missing: all eight bytes 0xFF.
[[nodiscard]] double NoValue();
[[nodiscard]] bool IsNoValue(double value);

}  // namespace chart_tides
