// Dates and times of the firmware: whole seconds since 00:00:00 on
// 1 January 2000, calendar fields, daylight-saving rules and the texts of
// dates and times in the user's style and language.
//
// The calendar counts every year divisible by 4 as a leap year (2100
// included), so it agrees with the Gregorian calendar from 2000 to 2099.
// Second counts are 64-bit: 32 signed bits would end in January 2068.
#pragma once

#include <cstdint>

#include "foundation/string.h"

class tBufferedStream;

// Seconds from 00:00:00 on 1 January 1970 to the same on 1 January 2000.
inline constexpr int64_t kSecondsFrom1970To2000 = 946684800;

// Number of UI language slots whose month names the date texts carry.
inline constexpr int32_t kMonthNameSlots = 11;

// The name of month 1..12 in a UI language slot, as narrow text (slot 7 in
// the Cyrillic font page); a month outside 1..12 names January, a slot
// outside 0..10 reads as English.
[[nodiscard]] const char* MonthName(int32_t languageSlot, int32_t month);

// A daylight-saving rule. Occurrence 0..3 names the first to fourth given
// weekday (0 = Sunday) on or after the given day of the month, 5 the last
// given weekday from the given day to the end of the month, any other value
// the given day itself. The hour applies to both ends.
// Stream form (26 bytes): i32, i32, i16, i16, i32, i32, i16, i16, u16.
struct tDstRule {
    int32_t startOccurrence = 0;
    int32_t startWeekday = 0;
    int16_t startDay = 1;
    int16_t startMonth = 1;
    int32_t endOccurrence = 0;
    int32_t endWeekday = 0;
    int16_t endDay = 1;
    int16_t endMonth = 1;
    uint16_t hour = 0;

    void Write(tBufferedStream& stream) const;
    // Fields the stream cannot supply keep their values.
    void Read(tBufferedStream& stream);

    friend bool operator==(const tDstRule&, const tDstRule&) = default;
};

// The rule of the first daylight-saving region, as in force since 2007: the
// second Sunday of March to the first Sunday of November, at 2:00.
inline constexpr tDstRule kDefaultDstRule{1, 0, 1, 3, 0, 0, 1, 11, 2};

// Calendar fields of a second count. Out-of-range fields (from a damaged
// record) never index a table outside its bounds: a month outside 1..12 is
// taken as the nearest valid month wherever a table is consulted.
class tDateTime {
public:
    int16_t second = 0;   // 0..59
    int16_t minute = 0;   // 0..59
    int16_t hour = 0;     // 0..23
    int16_t day = 1;      // day of month from 1
    int16_t month = 1;    // 1..12
    int16_t year = 2000;  // full year
    // Numeric (1) or text (0) choice of the last FormatDate call.
    uint8_t styleFlag = 0;

    // 00:00:00 on 1 January 2000, flag 0.
    tDateTime() = default;

    // Flag 0, then SetSeconds(seconds).
    void FromSeconds(int64_t seconds);

    // Seconds since 1 January 2000 (negative for earlier dates).
    int64_t ToSeconds() const;

    // Fields from a second count; a negative count is taken as 0.
    void SetSeconds(int64_t seconds);

    // Fields from any second count, also before 2000 (the leap rule holds
    // from 1901 to 2099). Second counts from 1970 convert with
    // kSecondsFrom1970To2000.
    void SetCalendarSeconds(int64_t seconds);

    // Day of the year, 0 for 1 January.
    int32_t DayOfYear() const;

    // Parses "hh:mm:ss" (characters 0-1, 3-4 and 6-7). In 12-hour mode the
    // hour must be 1..12 and character 9 says "P" for the afternoon
    // ("hh:mm:ss AM" / "hh:mm:ss PM"); 12 AM is hour 0. On success the time
    // is set, the date becomes 1 January 2000 and true is returned. A text
    // too short for the format (8 characters, 10 in 12-hour mode), or a
    // field out of range, gives false and leaves the value unchanged.
    bool ParseTime(const tString& text, bool twelveHour);

    // The date in the given language slot (0..10; others use slot 0) and
    // style: 0 month first, 1 day first, 2 year first. Numeric texts are
    // "m/d/yy", "d/m/yy" or "yy/m/d"; text dates are "January 5, 2009",
    // "5 January 2009" or "2009 January 5". Stores numeric in styleFlag.
    tString FormatDate(int32_t languageSlot, int32_t style, bool numeric);

    // The time "h:mm" or "h:mm:ss". Kind 0: 24-hour clock; kind 1: 12-hour
    // clock with " AM" / " PM"; kind 2: a duration held as a date, counting
    // hours since 1 January 2000 without leap days (all fields show 99 when
    // the hours pass 99 or the value is not a valid duration). A fill
    // character other than 0 right-aligns the hour in 2 characters.
    tString FormatTime(int32_t kind, char fill, bool withSeconds) const;

    // Stream form: six 16-bit values (second, minute, hour, day, month,
    // year). Read leaves fields the stream cannot supply unchanged.
    void Write(tBufferedStream& stream) const;
    void Read(tBufferedStream& stream);
};

// Days in a month (1..12) of a year; February has 29 when (year - 2000) is
// divisible by 4. 0 for a month outside 1..12.
int32_t DaysInMonth(int32_t month, int32_t year);

// Weekday of a second count, 0 = Sunday (1 January 2000 is a Saturday, 6).
int32_t WeekdayOfSeconds(int64_t seconds);

// Seconds of the date a rule end names in a year, at the given hour: from
// the given day of the month, step to the occurrence-th matching weekday
// (0..3), or take the last matching weekday up to the month's end (5), or the
// day itself (other occurrences, or a weekday outside 0..6).
int64_t ResolveRuleDate(int32_t occurrence, int32_t weekday, int32_t month, int32_t year, int32_t hour,
                        int32_t day);

// 3600 when the date lies in the rule's daylight-saving period of its year,
// else 0. The period runs from the resolved start (included) to the resolved
// end (excluded); when the end comes before the start within the year (a
// southern-hemisphere rule) it runs from the start to the year's end and
// from the year's start to the end.
int32_t DaylightSavingSeconds(const tDateTime& date, const tDstRule& rule);

double CelsiusToFahrenheit(double celsius);
double FahrenheitToCelsius(double fahrenheit);

// The program-wide request counter (tags of search requests): returns it
// and increments it. Safe from any task or host thread.
int32_t NextSequenceNumber();
