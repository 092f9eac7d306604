/*
 * Converts between second counts from 2000 and calendar fields with integer arithmetic on
 * four-year cycles of 1461 days, and builds the date rules and texts on those fields. ToSeconds
 * and SetCalendarSeconds undo each other for valid fields and share the two tables of cumulative
 * days, so a change to the leap rule has to reach both. ResolveRuleDate turns one end of a
 * daylight-saving rule into a second count through ToSeconds, and DaylightSavingSeconds compares a
 * date with two such counts. The stream methods carry the fields in a fixed order that writer and
 * reader must share.
 */
#include "foundation/date_time.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "foundation/streams.h"
#include "foundation/ui_texts.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDaysPerCycle = 1461;  // four years, the first a leap year

// Days before each month in a common year (and the year's length).
constexpr int32_t kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// Days before each year of a four-year cycle.
constexpr int32_t kDaysBeforeCycleYear[4] = {0, 366, 731, 1096};

// Month clamped into 1..12 for table look-ups.
int32_t ValidMonth(int32_t month)
{
    return std::clamp(month, 1, 12);
}

// Rounds towards minus infinity, where the built-in division rounds towards zero: FloorDiv(-1, 4)
// is -1, not 0. This puts years and days before 2000 in the cycle before it. The divisor must not
// be 0.
int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// For a positive b the result lies in 0..b-1 even when a is negative: FloorMod(-1, 1461) is 1460,
// the last day of the previous cycle.
int64_t FloorMod(int64_t a, int64_t b)
{
    return a - FloorDiv(a, b) * b;
}

}  // namespace

namespace {

// Month names; the other language slots come from the translation catalogue.
constexpr tLanguageText kMonthNames[12] = {
    {{"January"}},
    {{"February"}},
    {{"March"}},
    {{"April"}},
    {{"May"}},
    {{"June"}},
    {{"July"}},
    {{"August"}},
    {{"September"}},
    {{"October"}},
    {{"November"}},
    {{"December"}},
};

}  // namespace

const char* MonthName(int32_t languageSlot, int32_t month)
{
    return SlotText(kMonthNames[ValidMonth(month) - 1], languageSlot);
}

void tDstRule::Write(tBufferedStream& stream) const
{
    // Order and widths are the stream format, so any change here needs the same change in Read.
    stream.WriteI32(startOccurrence)
        .WriteI32(startWeekday)
        .WriteI16(startDay)
        .WriteI16(startMonth)
        .WriteI32(endOccurrence)
        .WriteI32(endWeekday)
        .WriteI16(endDay)
        .WriteI16(endMonth)
        .WriteU16(hour);
}

void tDstRule::Read(tBufferedStream& stream)
{
    stream.ReadI32(startOccurrence)
        .ReadI32(startWeekday)
        .ReadI16(startDay)
        .ReadI16(startMonth)
        .ReadI32(endOccurrence)
        .ReadI32(endWeekday)
        .ReadI16(endDay)
        .ReadI16(endMonth)
        .ReadU16(hour);
}

void tDateTime::FromSeconds(int64_t seconds)
{
    styleFlag = 0;
    SetSeconds(seconds);
}

int64_t tDateTime::ToSeconds() const
{
    const int64_t y = int64_t{year} - 2000;
    const int64_t cycles = FloorDiv(y, 4);
    const int32_t r = static_cast<int32_t>(y - cycles * 4);
    const int32_t m = ValidMonth(month);
    // The day counts from 1, so one day has to come off, except where the leap day makes up for
    // it. 1 March 2001 gives 59 + 366 + 0 + 1 - 1 = 425; 31 December 1999 has cycles -1 and r 3
    // and gives 334 + 1096 - 1461 + 31 - 1 = -1.
    int64_t days = kDaysBeforeMonth[m - 1] + kDaysBeforeCycleYear[r] + cycles * kDaysPerCycle + day;
    // The month table counts common years; only the cycle's first year has
    // the leap day, which lies before March.
    if (!(r == 0 && m >= 3)) days -= 1;
    // The fields are summed without a range check, so an excess carries over: 31 April counts as 1
    // May.
    return second + int64_t{minute} * 60 + int64_t{hour} * 3600 + days * kSecondsPerDay;
}

void tDateTime::SetSeconds(int64_t seconds)
{
    SetCalendarSeconds(seconds < 0 ? 0 : seconds);
}

void tDateTime::SetCalendarSeconds(int64_t seconds)
{
    // Floor arithmetic keeps the time of day in 0..86399 for negative counts too: -1 becomes
    // 23:59:59 on day -1.
    const int64_t secondOfDay = FloorMod(seconds, kSecondsPerDay);
    second = static_cast<int16_t>(secondOfDay % 60);
    minute = static_cast<int16_t>(secondOfDay / 60 % 60);
    hour = static_cast<int16_t>(secondOfDay / 3600);
    const int64_t days = FloorDiv(seconds, kSecondsPerDay);
    int64_t fullYear = 2000 + 4 * FloorDiv(days, kDaysPerCycle);
    int32_t d = static_cast<int32_t>(FloorMod(days, kDaysPerCycle));
    bool leap = true;
    // Searches from the latest year down, so the first start not after d is the right one. When
    // none fits, d is below 366 and the year is the cycle's leap year. Day -1 starts as 1996 with
    // d 1460, then becomes 1999 with d 364.
    for (int32_t r = 3; r >= 1; --r) {
        if (d >= kDaysBeforeCycleYear[r]) {
            d -= kDaysBeforeCycleYear[r];
            fullYear += r;
            leap = false;
            break;
        }
    }
    // Steps back from December to the last month that starts no later than d. With d 59, a leap
    // year stops at February and gives the 29th, while a common year stops at March and gives the
    // 1st.
    int32_t m = 12;
    while (m > 1 && kDaysBeforeMonth[m - 1] + ((leap && m >= 3) ? 1 : 0) > d) --m;
    const int32_t start = kDaysBeforeMonth[m - 1] + ((leap && m >= 3) ? 1 : 0);
    month = static_cast<int16_t>(m);
    day = static_cast<int16_t>(d - start + 1);
    year = static_cast<int16_t>(fullYear);
}

bool tDateTime::ParseTime(const tString& text, bool twelveHour)
{
    // Characters 0-1, 3-4, 6-7, and the "P" of "PM" at 9 in 12-hour mode.
    if (text.Length() < (twelveHour ? 10 : 8)) return false;
    int32_t h = text.Mid(0, 1).ToLong();
    const int32_t m = text.Mid(3, 4).ToLong();
    const int32_t s = text.Mid(6, 7).ToLong();
    // Turning 12 into 0 before adding 12 for the afternoon handles noon and midnight alike: 12 PM
    // becomes 12, 12 AM stays 0 and 1 PM becomes 13. The length test above guarantees that
    // character 9 exists.
    if (twelveHour) {
        if (h < 1 || h > 12) return false;
        if (h == 12) h = 0;
        if (text.CharAt(9)->code == 'P') h += 12;
    }
    // The last check comes before the object is first changed, which is how a rejected text leaves
    // it as it was.
    if (h < 0 || h >= 24 || m < 0 || m >= 60 || s < 0 || s >= 60) return false;
    *this = tDateTime{};
    hour = static_cast<int16_t>(h);
    minute = static_cast<int16_t>(m);
    second = static_cast<int16_t>(s);
    return true;
}

tString tDateTime::FormatDate(int32_t languageSlot, int32_t style, bool numeric)
{
    styleFlag = numeric ? 1 : 0;
    char buffer[48];
    if (numeric) {
        const int32_t yy = static_cast<int32_t>(FloorMod(year, 100));
        switch (style) {
        case 1:
            std::snprintf(buffer, sizeof buffer, "%d/%d/%02d", day, month, yy);
            break;
        case 2:
            std::snprintf(buffer, sizeof buffer, "%02d/%d/%d", yy, month, day);
            break;
        default:
            std::snprintf(buffer, sizeof buffer, "%d/%d/%02d", month, day, yy);
            break;
        }
        return tString(buffer);
    }

    // MonthName clamps the month but the numeric styles print it as stored, so month 13 reads as
    // December here and as 13 there.
    const tString name(MonthName(languageSlot, month));
    tString text;
    switch (style) {
    case 1:
        std::snprintf(buffer, sizeof buffer, "%d ", day);
        text = tString(buffer);
        text.Append(name);
        std::snprintf(buffer, sizeof buffer, " %d", year);
        text.Append(tString(buffer));
        break;
    case 2:
        std::snprintf(buffer, sizeof buffer, "%d ", year);
        text = tString(buffer);
        text.Append(name);
        std::snprintf(buffer, sizeof buffer, " %d", day);
        text.Append(tString(buffer));
        break;
    default:
        text = name;
        std::snprintf(buffer, sizeof buffer, " %d, %d", day, year);
        text.Append(tString(buffer));
        break;
    }
    return text;
}

tString tDateTime::FormatTime(int32_t kind, char fill, bool withSeconds) const
{
    int64_t h = hour;
    int32_t m = minute;
    int32_t s = second;
    if (kind == 1) {
        if (h >= 13 && h <= 23) h -= 12;
        if (h == 0) h = 12;
    } else if (kind == 2) {
        // 730001 is 365 * 2000 + 1, which makes 1 January 2000 day 0. 3 January 2000 at 05:00 is
        // two days and five hours, so 53; the last value that still fits is 5 January at 03:59:59,
        // shown as 99:59:59.
        h = hour + 24 * (kDaysBeforeMonth[ValidMonth(month) - 1] + int64_t{365} * year + day - 730001);
        if (h < 0 || h > 99 || m < 0 || m > 59 || s < 0 || s > 59) {
            h = 99;
            m = 99;
            s = 99;
        }
    }

    char buffer[48];
    int used;
    // Only a single-digit hour is padded: 7:05 becomes 07:05 with fill '0' and stays 7:05 with
    // fill 0.
    if (fill != 0 && h >= 0 && h <= 9) {
        used = std::snprintf(buffer, sizeof buffer, "%c%d", fill, static_cast<int>(h));
    } else {
        used = std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(h));
    }
    used += std::snprintf(buffer + used, sizeof buffer - static_cast<size_t>(used), ":%02d", m);
    if (withSeconds) used += std::snprintf(buffer + used, sizeof buffer - static_cast<size_t>(used), ":%02d", s);
    // Tests the stored hour because h no longer tells the halves of the day apart: 13 has become
    // 1.
    if (kind == 1) std::snprintf(buffer + used, sizeof buffer - static_cast<size_t>(used), hour < 12 ? " AM" : " PM");
    return tString(buffer);
}

void tDateTime::Write(tBufferedStream& stream) const
{
    // styleFlag is not part of the stream form, so Read leaves it alone.
    stream.WriteI16(second).WriteI16(minute).WriteI16(hour).WriteI16(day).WriteI16(month).WriteI16(year);
}

void tDateTime::Read(tBufferedStream& stream)
{
    stream.ReadI16(second).ReadI16(minute).ReadI16(hour).ReadI16(day).ReadI16(month).ReadI16(year);
}

int32_t tDateTime::DayOfYear() const
{
    const int32_t m = ValidMonth(month);
    const bool leap = FloorMod(int64_t{year} - 2000, 4) == 0;
    return kDaysBeforeMonth[m - 1] + ((leap && m >= 3) ? 1 : 0) + day - 1;
}

int32_t DaysInMonth(int32_t month, int32_t year)
{
    // The table has 13 entries so that December can subtract too: 365 - 334 = 31. This check keeps
    // both indexes inside it.
    if (month < 1 || month > 12) return 0;
    int32_t days = kDaysBeforeMonth[month] - kDaysBeforeMonth[month - 1];
    if (month == 2 && (int64_t{year} - 2000) % 4 == 0) ++days;
    return days;
}

int32_t WeekdayOfSeconds(int64_t seconds)
{
    // Day 0 is a Saturday, hence the 6: day 1 gives 7 mod 7 = 0, Sunday, and day -1 gives 5,
    // Friday.
    return static_cast<int32_t>(FloorMod(FloorDiv(seconds, kSecondsPerDay) + 6, 7));
}

int64_t ResolveRuleDate(int32_t occurrence, int32_t weekday, int32_t month, int32_t year, int32_t hour,
                        int32_t day)
{
    tDateTime start;
    start.year = static_cast<int16_t>(year);
    start.month = static_cast<int16_t>(ValidMonth(month));
    start.day = static_cast<int16_t>(day);
    // Days are matched at midnight; the hour is added at the end.
    const int64_t midnight = start.ToSeconds();
    const int64_t at = int64_t{hour} * 3600;
    // A weekday that can never match would make the scan endless; such a
    // rule end names its day itself.
    if (weekday < 0 || weekday > 6) return midnight + at;

    if (occurrence >= 0 && occurrence <= 3) {
        // Takes at most six steps to the first match, then whole weeks are added. For the second
        // Sunday of March 2024 the scan goes from Friday the 1st to the 3rd, and occurrence 1 adds
        // seven days to reach the 10th.
        int64_t s = midnight;
        while (WeekdayOfSeconds(s) != weekday) s += kSecondsPerDay;
        return s + occurrence * 7 * kSecondsPerDay + at;
    }
    if (occurrence == 5) {
        const int32_t last = DaysInMonth(start.month, year);
        // Each match replaces the one before, so the last one wins; with no match up to the
        // month's end the given day stands.
        int64_t found = midnight;
        int64_t s = midnight;
        for (int32_t d = day; d <= last; ++d, s += kSecondsPerDay) {
            if (WeekdayOfSeconds(s) == weekday) found = s;
        }
        return found + at;
    }
    return midnight + at;
}

int32_t DaylightSavingSeconds(const tDateTime& date, const tDstRule& rule)
{
    // Both ends are resolved in the date's own year, so the comparison below never leaves that
    // year.
    const int64_t start = ResolveRuleDate(rule.startOccurrence, rule.startWeekday, rule.startMonth, date.year,
                                          rule.hour, rule.startDay);
    const int64_t end =
        ResolveRuleDate(rule.endOccurrence, rule.endWeekday, rule.endMonth, date.year, rule.hour, rule.endDay);
    const int64_t t = date.ToSeconds();
    bool daylight;
    if (start <= end) {
        // Equal ends make an empty period, so a default-constructed rule gives 0 for every date.
        daylight = start <= t && t < end;
    } else {
        // The period wraps over the new year (southern hemisphere).
        daylight = t >= start || t < end;
    }
    return daylight ? 3600 : 0;
}

double CelsiusToFahrenheit(double celsius)
{
    return celsius * 1.8 + 32;
}

double FahrenheitToCelsius(double fahrenheit)
{
    return (fahrenheit - 32) * 5 / 9;
}

int32_t NextSequenceNumber()
{
    static std::atomic<int32_t> counter{0};
    // Returns the value before the increment, so the first caller gets 0. Relaxed order is enough
    // because the number itself is all that callers share; after the largest value the atomic
    // wraps to the smallest negative one.
    return counter.fetch_add(1, std::memory_order_relaxed);
}
