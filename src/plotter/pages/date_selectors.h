// The three date selectors of the day pages (sun and moon, tide station,
// current station) and of the time and date page: month names of the
// page's language, the days of the chosen month and years 2000 to 2064.
// On the day pages the day list follows the month and year chosen (29
// February only in leap years) and a day past the month's end moves back to
// its last day; the time and date page lists days 1 to 31 and judges the
// date when it is set.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/date_time.h"
#include "ui/framework/window.h"

struct tDateSelectors {
    int16_t month;
    int16_t day;
    int16_t year;
    bool daysFollowMonth = true;  // false: days 1 to 31 whatever the month
};

// The Year selector's position of a year: year - 2000, 0 outside 2000..2064.
[[nodiscard]] int32_t CurrentYearPosition(int32_t year);

// Fills the selectors and selects the date.
void FillDateSelectors(tWindow& page, const tDateSelectors& selectors, const tDateTime& date);
// Day, month and year of the selections into date (the time is kept); on a
// day page the day list is first made to follow the month and year chosen.
void ReadDateSelectors(tWindow& page, const tDateSelectors& selectors, tDateTime& date);

// Clears a station's day table (tTideDay, tCurrentDay) for a new request:
// sample count -1 ("Working") while an answer is awaited, 0 ("No Data") for
// a page without a station. True when the request is to be sent.
template <class tDay>
bool BeginDayRequest(tDay& day, const tCountedHandle& station)
{
    day = tDay();
    day.eventCount = 0;
    day.sampleCount = station.Object().Get() == nullptr ? 0 : -1;
    return day.sampleCount != 0;
}
