/*
 * Fills three list boxes with months, days and years and turns their selections back into a date.
 * List positions start at 0, so day and month are offset by one and the year by 2000. The day list
 * depends on the other two, so it is set last when filling and adjusted first when reading.
 */
#include "plotter/pages/date_selectors.h"

#include "ui/controls/list_box.h"

namespace {

constexpr int32_t kFirstYear = 2000;
constexpr int32_t kLastYear = 2064;
constexpr int32_t kLongestMonth = 31;

tListBox* DateListAt(tWindow& page, int16_t index)
{
    return dynamic_cast<tListBox*>(page.ControlAt(index));
}

// A page without the list reads as position 0, which callers turn into the first day, January or
// 2000.
int32_t DateSelectionOf(tWindow& page, int16_t index)
{
    const tListBox* list = DateListAt(page, index);
    return list != nullptr ? list->GetSelection() : 0;
}

// Makes the day list hold `days` days (rebuilt only when its length
// differs) and selects `day`, or the last day when the list is shorter
// (the first for a day before it).
void SetDayListLength(tListBox& list, int32_t days, int32_t day)
{
    if (list.list.GetCount() != days) {
        list.Clear();
        for (int32_t d = 1; d <= days; ++d) list.AddItem(tString(d));
    }
    // With day 31 selected and a change to a 28-day February, the list is rebuilt with 28 rows and
    // position 27, the 28th, is selected.
    list.SetSelection((day < 1 ? 1 : day < days ? day : days) - 1);
}

// The length of the day list for the month and year selected.
int32_t DaysListedFor(tWindow& page, const tDateSelectors& selectors)
{
    if (!selectors.daysFollowMonth) return kLongestMonth;
    return DaysInMonth(DateSelectionOf(page, selectors.month) + 1, DateSelectionOf(page, selectors.year) + kFirstYear);
}

}  // namespace

int32_t CurrentYearPosition(int32_t year)
{
    return (year < kFirstYear || year > kLastYear) ? 0 : year - kFirstYear;
}

void FillDateSelectors(tWindow& page, const tDateSelectors& selectors, const tDateTime& date)
{
    if (tListBox* list = DateListAt(page, selectors.month)) {
        list->Clear();
        for (int32_t m = 1; m <= 12; ++m) list->AddItem(tString(MonthName(page.language, m)));
        list->SetSelection(date.month - 1);
    }
    if (tListBox* list = DateListAt(page, selectors.year)) {
        list->Clear();
        for (int32_t y = kFirstYear; y <= kLastYear; ++y) list->AddItem(tString(y));
        list->SetSelection(CurrentYearPosition(date.year));
    }
    if (tListBox* list = DateListAt(page, selectors.day)) {
        // Month and year must already be selected here, because DaysListedFor reads their lists
        // and not the date.
        list->Clear();
        SetDayListLength(*list, DaysListedFor(page, selectors), date.day);
    }
}

void ReadDateSelectors(tWindow& page, const tDateSelectors& selectors, tDateTime& date)
{
    if (tListBox* list = DateListAt(page, selectors.day)) {
        // The day is brought into range before it is read below, so the date matches what the list
        // shows.
        SetDayListLength(*list, DaysListedFor(page, selectors), list->GetSelection() + 1);
    }
    date.day = static_cast<int16_t>(DateSelectionOf(page, selectors.day) + 1);
    date.month = static_cast<int16_t>(DateSelectionOf(page, selectors.month) + 1);
    date.year = static_cast<int16_t>(DateSelectionOf(page, selectors.year) + kFirstYear);
}
