// The three date selectors of the day pages (sun and moon, tide station,
// current station): month names of the page's language, days 1 to 31 and
// years 2000 to 2064.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/date_time.h"
#include "ui/framework/window.h"

struct tDateSelectors {
    int16_t month;
    int16_t day;
    int16_t year;
};

// The Year selector's position of a year: year - 2000, 0 outside 2000..2064.
[[nodiscard]] int32_t CurrentYearPosition(int32_t year);

// Fills the selectors and selects the date.
void FillDateSelectors(tWindow& page, const tDateSelectors& selectors, const tDateTime& date);
// Day, month and year of the selections into date (the time is kept).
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
