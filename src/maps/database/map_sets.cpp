#include "maps/database/map_sets.h"

#include <algorithm>

#include "foundation/date_time.h"
#include "maps/mv7/mv7_fields.h"

int32_t TakeLeadingNumber(tString& text)
{
    const int32_t value = text.ToInt();
    int32_t tilde = -1;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const tWideChar* c = text.CharAt(i);
        if (c->page == 0 && c->code == '~') {
            tilde = i;
            break;
        }
    }
    if (tilde <= 0 || tilde + 1 >= text.Length()) text = tString();
    else text = text.Mid(tilde + 1, text.Length() - 1);
    return value;
}

void ReadBackgroundMark(tString text, int32_t& serial, int32_t& date)
{
    serial = TakeLeadingNumber(text);
    int32_t month = TakeLeadingNumber(text);
    int32_t day = TakeLeadingNumber(text);
    int32_t year = TakeLeadingNumber(text);
    if (month < 1 || month > 12) month = 1;
    if (year < 2000 || year > 2065) year = 2000;
    if (day < 1 || day > 31) day = 1;
    tDateTime when;
    when.day = static_cast<int16_t>(day);
    when.month = static_cast<int16_t>(month);
    when.year = static_cast<int16_t>(year);
    date = static_cast<int32_t>(when.ToSeconds());
}

void OrderLibraries(tGrowList<tSharedRef<tMV7Library>>& libraries)
{
    tSharedRef<tMV7Library>* first = libraries.elements.Get();
    if (first == nullptr) return;
    std::stable_sort(first, first + libraries.count, [](const tSharedRef<tMV7Library>& a, const tSharedRef<tMV7Library>& b) {
        return a->mSortRank > b->mSortRank;
    });
    for (int32_t i = 0; i < libraries.count; ++i) libraries[i]->mLibraryNumber = static_cast<int16_t>(i);
}

void ReadMapNotices(tBufferedStream& s, tMapNotice* notices, int32_t& count, int32_t room)
{
    int32_t n = 0;
    s.ReadPackedU32(n);
    for (int32_t i = 0; i < n && count < room; ++i) {
        tMapNotice& notice = notices[count];
        s.ReadU16(notice.key);
        ReadCountedText(s, notice.text);
        if (s.EndOfData()) return;
        ++count;
    }
}

tString JoinMapNotices(tMapNotice* notices, int32_t count)
{
    std::stable_sort(notices, notices + count, [](const tMapNotice& a, const tMapNotice& b) { return a.key < b.key; });
    tString joined;
    for (int32_t i = 0; i < count; ++i) {
        if (i == 0) {
            joined = notices[0].text;
        } else if (notices[i].text != notices[i - 1].text) {
            joined = joined.Concat(tString("\n")).Concat(notices[i].text);
        }
    }
    return joined;
}
