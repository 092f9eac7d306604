#include "plotter/pages/date_selectors.h"

#include "ui/controls/list_box.h"

int32_t CurrentYearPosition(int32_t year)
{
    return (year < 2000 || year > 2064) ? 0 : year - 2000;
}

void FillDateSelectors(tWindow& page, const tDateSelectors& selectors, const tDateTime& date)
{
    if (auto* list = dynamic_cast<tListBox*>(page.ControlAt(selectors.month))) {
        list->Clear();
        for (int32_t m = 1; m <= 12; ++m) list->AddItem(tString(MonthName(page.language, m)));
        list->SetSelection(date.month - 1);
    }
    if (auto* list = dynamic_cast<tListBox*>(page.ControlAt(selectors.day))) {
        list->Clear();
        for (int32_t d = 1; d <= 31; ++d) list->AddItem(tString(d));
        list->SetSelection(date.day - 1);
    }
    if (auto* list = dynamic_cast<tListBox*>(page.ControlAt(selectors.year))) {
        list->Clear();
        for (int32_t y = 2000; y <= 2064; ++y) list->AddItem(tString(y));
        list->SetSelection(CurrentYearPosition(date.year));
    }
}

void ReadDateSelectors(tWindow& page, const tDateSelectors& selectors, tDateTime& date)
{
    auto position = [&page](int16_t i) {
        auto* list = dynamic_cast<tListBox*>(page.ControlAt(i));
        return list != nullptr ? list->GetSelection() : 0;
    };
    date.day = static_cast<int16_t>(position(selectors.day) + 1);
    date.month = static_cast<int16_t>(position(selectors.month) + 1);
    date.year = static_cast<int16_t>(position(selectors.year) + 2000);
}
