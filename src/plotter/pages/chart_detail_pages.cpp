/*
 * Shows the chart objects or port services of one chart item as a master list and a detail list.
 * The kind given at construction selects the page id, the control layout, the database query and
 * the texts; everything else is shared. Fill queries once into list and builds the upper rows, and
 * ShowDetails then derives the lower rows from that copy whenever the highlight moves, without
 * asking the database again.
 */
#include "plotter/pages/chart_detail_pages.h"

#include "maps/database/database_client.h"
#include "plotter/pages/waypoint_info_page.h"
#include "ui/controls/scroll_list.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageSize kDetailsSize{640, 480};
constexpr tLanguageText kObjectsTitle = {{"Object Information"}};
constexpr tLanguageText kObjectsText = {{"Objects"}};
constexpr tLanguageText kPropertiesText = {{"Properties"}};
constexpr tLanguageText kNoObjects = {{"No Objects Available"}};
constexpr tLanguageText kPortTitle = {{"Port Information"}};
constexpr tLanguageText kCategoriesText = {{"Service Categories"}};
constexpr tLanguageText kServicesText = {{"Detailed Services"}};
constexpr tLanguageText kNoServices = {{"No Services Available"}};

constexpr tPageId kObjectInfoPageId{1, 2093};
constexpr tPageId kPortInfoPageId{1, 2094};

using D = tChartDetailsPage;
// The lower list is a scroll list of its own: a row per text.
// clang-format off
constexpr tControlRecord kObjectRecords[] = {
    {kControlScrollList, D::kUpper, 0, 1, 0, 0, 0, 12, 0, 16, 24, 608, 209, &kObjectsText, nullptr},
    {kControlScrollList, D::kLower, 0, 1, 1, 1, 0, 12, 0, 16, 240, 608, 216, &kPropertiesText, nullptr},
    {kControlTitleRecord, D::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kObjectsTitle, nullptr},
};
constexpr tControlRecord kPortRecords[] = {
    {kControlScrollList, D::kUpper, 0, 1, 0, 0, 0, 12, 0, 16, 32, 608, 177, &kCategoriesText, nullptr},
    {kControlScrollList, D::kLower, 0, 1, 1, 1, 0, 12, 0, 16, 232, 608, 232, &kServicesText, nullptr},
    {kControlTitleRecord, D::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kPortTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kObjectDefinition = MakePageDefinition(kObjectRecords);
constexpr tPageDefinition kPortDefinition = MakePageDefinition(kPortRecords);

// Gives null both for a missing control and for one of another class, so the downcast is reached
// only after the class kind has been checked. Callers must test the result.
tScrollList* ScrollListAt(const tWindow& page, int16_t index)
{
    tControl* c = page.ControlAt(index);
    return c != nullptr && c->ClassKind() == kControlScrollList ? static_cast<tScrollList*>(c) : nullptr;
}

}  // namespace

tChartDetailsPage::tChartDetailsPage(const tSharedRef<tWindow>& opener, const tCountedHandle& item, eDetails details)
    : tWindow(opener, details == kObjects ? kObjectInfoPageId : kPortInfoPageId, tScreenPoint{0, 0}, kDetailsSize, 0),
      mItem(item),
      mDetails(details)
{
}

void tChartDetailsPage::SetUp()
{
    // Both layouts use the same control indices, which lets Fill, ShowDetails and OnControlChanged
    // work on either page without knowing which one is open.
    mControls.Build(*this, kControlCount, mDetails == kObjects ? kObjectDefinition : kPortDefinition);
}

int32_t tChartDetailsPage::EntryCount() const
{
    return list.entries ? list.entries.Count() : 0;
}

void tChartDetailsPage::Fill()
{
    tDatabaseClient database;
    list = tChartDetailRecord{};
    const int32_t status =
        mDetails == kObjects ? database.GetChartObjects(mItem, list) : database.GetPortServices(mItem, list);
    // A failed query is treated like an empty answer: whatever it left in list is dropped, so
    // EntryCount gives 0 and the placeholder row appears.
    if (status != 0) list = tChartDetailRecord{};
    tScrollList* upper = ScrollListAt(*this, kUpper);
    if (upper == nullptr) return;
    upper->Clear();
    if (EntryCount() == 0) {
        (void)upper->AddItem(LanguageText(mDetails == kObjects ? &kNoObjects : &kNoServices, language), 1, 0);
        // The placeholder is a message and not an entry, so the list is disabled to keep it from
        // being chosen.
        upper->enabled = 0;
    } else {
        for (int32_t n = 0; n < EntryCount(); ++n) (void)upper->AddItem(list.entries.Get()[n].title, 1, 0);
    }
    // The lower list has to be filled here as well, after the upper rows exist, because
    // OnControlChanged runs only for later changes.
    ShowDetails();
}

void tChartDetailsPage::ShowDetails()
{
    tScrollList* lower = ScrollListAt(*this, kLower);
    const tScrollList* upper = ScrollListAt(*this, kUpper);
    if (lower == nullptr || upper == nullptr) return;
    lower->Clear();
    lower->SetRowHeight(25);
    lower->SetRowFont(12);
    const int32_t row = upper->selected;
    // The row is checked against the entries and not against the rows on screen. With no entries
    // the upper list still holds its placeholder at row 0, but 0 < 0 fails, so entry stays null
    // and the lower list gets one blank, disabled row.
    const tChartDetailEntry* entry = row >= 0 && row < EntryCount() ? &list.entries.Get()[row] : nullptr;
    if (entry != nullptr && entry->lineCount > 0 && entry->lines) {
        lower->enabled = 1;
        for (int32_t n = 0; n < entry->lineCount; ++n) (void)lower->AddItem(entry->lines.Get()[n], 1, 0);
    } else {
        (void)lower->AddItem(tString(), 1, 0);
        lower->enabled = 0;
    }
}

void tChartDetailsPage::OnControlChanged(int16_t index)
{
    // Moving within the lower list changes nothing else, so only the upper list leads to a refill
    // and a repaint.
    if (index != kUpper) return;
    ShowDetails();
    RequestRepaint();
}

void OpenObjectInfoPage(tWindow& opener, const tCountedHandle& item)
{
    OpenWaypointPage<tObjectInfoPage>(opener, item);
}

void OpenPortInfoPage(tWindow& opener, const tCountedHandle& item)
{
    OpenWaypointPage<tPortInfoPage>(opener, item);
}
