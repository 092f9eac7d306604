/*
 * Finds a name among the user's waypoints, the map's place names, or the city, street and highway
 * indexes, with a name field and a list kept in step. Waypoints are loaded whole and sorted, so a
 * list row indexes them directly. For the other sources a small window of records is held, and
 * windowBase turns a list row into a place in that window. Map names arrive later through a
 * broadcast, while the rest are read at once. Cells are drawn through callbacks that find the page
 * by number, so whoever replaces the window's records must also set windowBase and, for map names,
 * firstOffset. Choosing a row opens an information page, starts a nearest search, or hands the
 * entry to a callback.
 */
#include "search/pages/find_by_name_page.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "faces/event_core.h"
#include "events/search_front_end.h"
#include "foundation/number_text.h"
#include "maps/database/database_client.h"
#include "plotter/pages/waypoint_info_page.h"
#include "search/name_index_queries.h"
#include "search/place_detail_suffix.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/table_list.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tLanguageText kTitleText = {{"Find By Name"}};
constexpr tLanguageText kListLabel = {{"Find In List"}};
constexpr tLanguageText kListHelp = {{"Find the name in the list and press ENT."}};
constexpr tLanguageText kFieldHelp = {
    {"Find the name by selecting one letter at a time. Press enter to choose a name from the list."}};
constexpr tLanguageText kNameHeading = {{"Name"}};
constexpr tLanguageText kWorking = {{"Working..."}};
constexpr tCountedNoun kItems = {{{" items)"}, "count 1"}, {{" items)"}, "count 2 to 4"}, {{" items)"}}};
constexpr tLanguageText kStreetTypes = {{" (St, Ave, Pl...)"}};
constexpr tLanguageText kNoStreetData = {{"No street data is present."}};
constexpr tLanguageText kNoCityData = {
    {"You must load a map with city streets to search for streets in specific cities."}};
constexpr tLanguageText kNoMapData = {{"No map with the required data."}};

// Direction prefixes (codes 0..12) and suffixes (codes 0..8) of street names.
constexpr int32_t kNoIcon = 20000;
constexpr tPageSize kPageSize{640, 480};
constexpr int32_t kEventDataChanged = 37;

using P = tFindByNamePage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlTableList, P::kList, P::kName, P::kList, P::kList, P::kList, 0, 12, 0, 16, 112, 608, 352, &kListLabel, &kListHelp},
    {kControlNameField, P::kName, P::kName, P::kList, P::kName, P::kName, 0, 12, 0, 16, 32, 608, 57, &kTitleText, &kFieldHelp},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitleText, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

// The list's column callbacks find their page by a number: pages register
// while they live.
std::mutex gPagesLock;
// The map does not own the pages: the constructor enters a plain pointer and the destructor takes
// it out.
std::map<int32_t, tFindByNamePage*> gPages;
// Numbers count up from 1 and are not given out again, so a callback holding the number of a
// destroyed page finds nothing rather than another page.
int32_t gNextPage = 1;

int32_t RegisterPage(tFindByNamePage* page)
{
    const std::lock_guard<std::mutex> lock(gPagesLock);
    const int32_t id = gNextPage++;
    gPages[id] = page;
    return id;
}

void UnregisterPage(int32_t id)
{
    const std::lock_guard<std::mutex> lock(gPagesLock);
    gPages.erase(id);
}

// Runs f with the page of id under its window mutex.
template <class F>
void WithPage(int32_t id, F f)
{
    tFindByNamePage* page = nullptr;
    {
        // The registry lock ends with this block, before the window mutex is taken, so waiting for
        // a busy page does not stop other pages from registering or leaving.
        const std::lock_guard<std::mutex> lock(gPagesLock);
        const auto it = gPages.find(id);
        if (it != gPages.end()) page = it->second;
    }
    // For an unknown number f does not run at all, so callers must have usable output values
    // beforehand.
    if (page == nullptr) return;
    if (page->mutex == nullptr) {
        f(*page);
        return;
    }
    tMutexGuard guard(*page->mutex);
    f(*page);
}

void NameTextCell(int32_t id, int32_t row, tString& text, uint8_t& enabled)
{
    WithPage(id, [&](const tFindByNamePage& page) { text = page.RowText(row, true); });
    enabled = 1;
}

void NameIconCell(int32_t id, int32_t row, int32_t& bitmapSet, int32_t& icon)
{
    // Set first because the page may be gone, in which case the lambda that would fill them is
    // skipped.
    bitmapSet = 0;
    icon = kNoIcon;
    WithPage(id, [&](const tFindByNamePage& page) { page.RowIcon(row, bitmapSet, icon); });
}

void IndexTextCell(int32_t id, int32_t row, tString& text, uint8_t& enabled)
{
    WithPage(id, [&](const tFindByNamePage& page) { text = page.IndexRowText(row); });
    enabled = 1;
}

void CityTextCell(int32_t id, int32_t row, tString& text, uint8_t& enabled)
{
    WithPage(id, [&](const tFindByNamePage& page) { text = page.CityRowText(row); });
    enabled = 1;
}

void ReadWaypointName(void* context, int32_t index, tString& out)
{
    // The context is the waypoint vector that StepWaypoint passes along. An index outside it
    // leaves out as it was.
    const auto& entries = *static_cast<const std::vector<tFindByNamePage::tWaypointEntry>*>(context);
    if (index >= 0 && index < static_cast<int32_t>(entries.size())) out = entries[static_cast<size_t>(index)].name;
}

const tStreetIndexFamily& StreetFamily(int32_t source)
{
    // Every source but highways ends up with the streets, so callers must have dealt with cities
    // before asking.
    return source == FindHighwayNames ? NameIndexQueries().highways : NameIndexQueries().streets;
}

bool InRange(int32_t i, int32_t count)
{
    return i >= 0 && i < count;
}

}  // namespace

// ----- free functions ----------------------------------------------------------------

tIndexWindowPlacement PlaceIndexWindow(int32_t p, int32_t before, int32_t placedBefore, int32_t rows, int32_t total)
{
    // Here p is the rank of the selected entry, before the rows wanted above it, placedBefore the
    // rows the index really put there, and rows one more than a screenful. Whatever first is moved
    // back by goes into endShift and is taken off the selection too, so the selection keeps its
    // distance from first and stays on the record of its key.
    tIndexWindowPlacement w;
    int32_t first = p - before;
    // When more entries than asked for stand ahead of the key, the window starts that much
    // earlier. Without this the selected row would show a different record.
    if (placedBefore > before) first -= placedBefore - before;
    if (first + rows - 1 > total) {
        if (rows - 1 < total) {
            // With p 98, before and placedBefore 1, rows 11 and total 100, first starts as 97. Ten
            // rows from there pass the end, so endShift becomes 7, first 90 and the selection 91,
            // still one row below first.
            w.endShift = rows - total + first - 1;
            first = total - rows + 1;
        } else {
            // The whole index fits on the screen, so the window starts at row 0. With p 3, before
            // 1, rows 11 and total 5, first was 2, endShift becomes 2 and the selection 1.
            w.endShift = first;
            first = 0;
        }
    }
    w.first = first;
    w.selection = p - w.endShift;
    return w;
}

// Places count names, of which number k is to be selected, in a list that pretends to be much
// longer. The result has to satisfy the row formula of RowText: row + firstOffset - windowBase
// gives the match.
tNameWindowPlacement PlaceNameResult(int32_t count, int32_t k, int32_t rows, int32_t virtualRows)
{
    tNameWindowPlacement w;
    // A result that fits on the screen needs no pretended rows: the list shrinks to exactly count
    // rows, and row and match number are the same.
    if (count <= rows - 1) {
        w.windowBase = 0;
        w.virtualRows = count;
        w.selection = k;
        return w;
    }
    // A longer result always goes into the full virtual list, also after a
    // result that fitted had made the list short.
    w.virtualRows = std::max(virtualRows, kFindByNameVirtualRows);
    if (k > 2) {
        // The window ends with the last name.
        w.firstOffset = 1;
        // If there were 1000 virtual rows, 12 names and k 5, the base would be 989 and the
        // selection 993. Row 993 then gives match 993 + 1 - 989 = 5, and the last row, 999, gives
        // match 11, the last name.
        w.windowBase = w.virtualRows - count + 1;
        w.selection = k + w.windowBase - 1;
    } else {
        // Starting at the middle row leaves virtual rows on both sides, so the list can scroll
        // either way before more names are fetched.
        w.windowBase = kFindByNameMiddleRow;
        w.selection = k + kFindByNameMiddleRow;
    }
    return w;
}

tString StreetRowText(const tNameEntry& street, int32_t language)
{
    tString text = FormatStreetName(street, language);
    // The parenthesis is looked for in the stored name, not in the formatted text. A name that
    // already holds one, or an entry with either nibble set, gets no hint of street types.
    if (street.highNibble == 0 && street.lowNibble == 0 && street.name.Find(tWideChar{0, '('}) < 0) {
        text.Append(LanguageText(&kStreetTypes, language));
    }
    return text;
}

void OpenFindByNamePage(tWindow& opener, const tFindByNameArgs& args)
{
    OpenWaypointPage<tFindByNamePage>(opener, args);
}

// ----- the page --------------------------------------------------------------------------

tFindByNamePage::tFindByNamePage(const tSharedRef<tWindow>& opener_, const tFindByNameArgs& args_, int16_t)
    : tWindow(opener_, kFindByNamePageId, tScreenPoint{0, 0}, kPageSize, 0), args(args_)
{
    eventList = mEvents;
    eventCount = 2;
    // SetUpColumns gives this number to the list's columns, so the page must be registered before
    // they are added.
    mCallbackId = RegisterPage(this);
}

tFindByNamePage::~tFindByNamePage()
{
    UnregisterPage(mCallbackId);
}

tTableList* tFindByNamePage::List() const
{
    return dynamic_cast<tTableList*>(ControlAt(kList));
}

tEntryField* tFindByNamePage::NameField() const
{
    return dynamic_cast<tEntryField*>(ControlAt(kName));
}

void tFindByNamePage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

void tFindByNamePage::Fill()
{
    if (tEntryField* field = NameField()) {
        field->language = language;
        if (auto* name = dynamic_cast<tNameField*>(field)) name->SetLength(0, 100);
        field->SetText(tString());
    }
    // Only this exact category name brings the icon column and the taller rows that go with it in
    // SetUpColumns.
    aviation = args.category.Equals(tString("Aviation")) ? 1 : 0;
    focusIndex = kName;
}

void tFindByNamePage::AfterFill()
{
    tWindow::AfterFill();
    windowBase = 0;
    Reload();
    // Reload closes the page when there are no waypoints or the index is empty; the simulated
    // ENTER must not reach a page that is closing.
    if (closeRequested != 0) return;
    // Open with the name field in edit mode.
    tWindow::OnEnterKey(1);
    tWindow::OnEnterKey(0);
}

void tFindByNamePage::OnDeactivate()
{
    // Leaving the page ends a search still under way. The text is kept for map names alone, and
    // ReloadNames picks it up when the field is empty.
    tSearchFrontEnd::The().CancelNameSearch();
    if (args.source == FindMapNames) {
        if (const tEntryField* field = NameField()) SaveLastName(field->GetText());
    }
}

void tFindByNamePage::OnBroadcast(int32_t event)
{
    if (event == kEventDataChanged) {
        Reload();
    } else if (event == kEventNameListReady && args.source == FindMapNames) {
        TakeNameResult();
    }
}

bool tFindByNamePage::IndexSource() const
{
    return args.source == FindStreetNames || args.source == FindCityNames || args.source == FindHighwayNames;
}

int32_t tFindByNamePage::WindowCount() const
{
    return args.source == FindCityNames ? cityWindow.count : window.count;
}

// A place outside the window gives a default position, so callers check the range first where that
// would matter.
tIndexPosition tFindByNamePage::WindowKey(int32_t w) const
{
    if (!InRange(w, WindowCount())) return {};
    return args.source == FindCityNames ? cityWindow[w].position : window[w].position;
}

int32_t tFindByNamePage::WindowRowCount(int32_t w) const
{
    if (!InRange(w, WindowCount())) return 1;
    const int32_t n = args.source == FindCityNames ? cityWindow[w].value : window[w].value;
    // An entry stands for at least one row, so a stored 0 still counts when ListUpDown adds up the
    // rows above the selection.
    return std::max(n, 1);
}

bool tFindByNamePage::HasData() const
{
    // Decides whether ENTER does anything. For map names it stays false until a result has been
    // taken over, so ENTER beeps while the search runs.
    switch (args.source) {
    case FindUserWaypoints:
        return !waypoints.empty();
    case FindMapNames:
        return matches.count > 0;
    default:
        return WindowCount() > 0;
    }
}

tNameListQuery tFindByNamePage::Query(const tString& text) const
{
    tNameListQuery q;
    q.slot = args.kind;
    q.groupName = args.category;
    q.categoryName = args.subcategory;
    q.categoryFlag = args.useSubcategory;
    q.text = text;
    // ReloadNames must have set visibleRows before the first query, since it decides how many
    // names are asked for.
    q.pageSize = visibleRows;
    q.rowsBefore = kFindByNameRowsBefore;
    return q;
}

void tFindByNamePage::StartSearch(const tString& text)
{
    (void)tSearchFrontEnd::The().StartNameSearch(Query(text));
}

// ----- Reload ---------------------------------------------------------------------------

void tFindByNamePage::SetUpColumns()
{
    tTableList* list = List();
    if (list == nullptr) return;
    // Index sources have a single text column without a heading, and the cell function follows
    // from whether cities or streets are shown.
    if (IndexSource()) {
        (void)list->AddColumn(0, 0, 600, 12, args.source == FindCityNames ? &CityTextCell : &IndexTextCell, nullptr,
                              mCallbackId);
        return;
    }
    // The heading belongs to the name column, which is number 0 alone and number 1 once the icon
    // column stands before it.
    int32_t heading = 0;
    if (aviation != 0) {
        (void)list->AddColumn(1, 0, 29, 12, nullptr, &NameIconCell, mCallbackId);
        heading = 1;
    }
    (void)list->AddColumn(0, static_cast<int16_t>(aviation != 0 ? 30 : 0), 600, 12, &NameTextCell, nullptr,
                          mCallbackId);
    list->SetColumnHeader(heading, LanguageText(&kNameHeading, language));
    // Rows grow to make room for icons. This has to happen before ReloadNames asks the list how
    // many rows are visible, as taller rows mean fewer of them.
    if (aviation != 0) {
        list->rowHeight = 25;
        list->headerHeight = 25;
        list->Relayout();
    }
}

void tFindByNamePage::Reload()
{
    switch (args.source) {
    case FindUserWaypoints:
        ReloadWaypoints();
        break;
    case FindMapNames:
        ReloadNames();
        break;
    default:
        ReloadIndex();
        break;
    }
    RequestRepaint();
}

void tFindByNamePage::ReloadWaypoints()
{
    tTableList* list = List();
    if (list == nullptr) return;
    const bool had = !waypoints.empty();
    const int32_t rememberedRow = list->selected;
    const int32_t rememberedTop = list->firstVisible;
    // The selected waypoint is remembered by its storage slot, because sorting, a new name or a
    // deletion can move it to another row. The value 0xFFFF means that none was selected.
    uint16_t rememberedSlot = 0xFFFF;
    if (had && InRange(rememberedRow, static_cast<int32_t>(waypoints.size()))) {
        rememberedSlot = waypoints[static_cast<size_t>(rememberedRow)].slot;
    }
    list->Clear();
    list->enabled = 0;
    SetUpColumns();

    waypoints.clear();
    tDataStorageClient store;
    int16_t n = 0;
    (void)store.GetWaypointCount(n);
    // If the count cannot be read, n stays 0, the list comes out empty and the page closes below.
    waypoints.reserve(static_cast<size_t>(std::max<int16_t>(n, 0)));
    for (int16_t i = 0; i < n; ++i) {
        int16_t slot = 0;
        if (store.GetWaypointIndexAt(i, slot) != kStoreOk) continue;
        tWaypointRecord record;
        if (store.GetWaypoint(slot, record) != kStoreOk) continue;
        // Only the user's own waypoints: route points and places kept from
        // finds carry another kind.
        if (record.kind != 0) continue;
        waypoints.push_back({record.name, static_cast<uint16_t>(slot), record.symbol});
    }
    // Without waypoints the page closes with no message; AfterFill sees the close request and
    // stops.
    if (waypoints.empty()) {
        Close();
        return;
    }
    // StepWaypoint searches the names in this order. Equal names keep the order in which they were
    // stored, so they do not change places between reloads.
    std::stable_sort(waypoints.begin(), waypoints.end(),
                     [](const tWaypointEntry& a, const tWaypointEntry& b) { return a.name.Compare(b.name) < 0; });
    const int32_t count = static_cast<int32_t>(waypoints.size());
    list->enabled = 1;
    list->SetRowCount(count);
    int32_t row = rememberedRow;
    for (int32_t i = 0; i < count; ++i) {
        if (waypoints[static_cast<size_t>(i)].slot == rememberedSlot) row = i;
    }
    // If the remembered slot is gone, the old row number is used, pulled into range: after
    // deleting the last of five waypoints, row 4 becomes row 3.
    row = std::clamp(row, 0, count - 1);
    list->SetSelection(row, 0);
    // The scroll position is restored only if the selection stayed on its row; otherwise the old
    // top could leave the selected waypoint out of sight.
    if (had && row == rememberedRow) list->ScrollTo(std::clamp(rememberedTop, 0, count - 1));
    ShowSelectedName();
}

void tFindByNamePage::ReloadNames()
{
    tTableList* list = List();
    tEntryField* field = NameField();
    if (list == nullptr || field == nullptr) return;
    list->Clear();
    list->enabled = 0;
    SetUpColumns();
    // A reload after a data change keeps what is in the field; the name saved by OnDeactivate is
    // used only when the field is empty.
    if (field->GetText().IsEmpty()) field->SetText(LoadLastName());
    // One more than the list reports as visible. PlaceNameResult and PlaceIndexWindow therefore
    // take rows - 1 as a screenful.
    visibleRows = static_cast<int16_t>(list->VisibleRows() + 1);
    // The rows are virtual, so a scroll bar would show a position unrelated to the place in the
    // real list of names.
    list->SetVerticalBarAllowed(0);
    virtualRows = kFindByNameVirtualRows;
    list->SetRowCount(virtualRows);
    list->enabled = 1;
    // Records, icons and both offsets are emptied together. Until the result arrives each row then
    // maps outside the matches, and RowText shows its waiting text at row 0.
    matches.Clear();
    details.clear();
    matchIcons.clear();
    windowBase = 0;
    firstOffset = 0;
    StartSearch(field->GetText());
}

void tFindByNamePage::ReloadIndex()
{
    tTableList* list = List();
    if (list == nullptr) return;
    list->Clear();
    list->enabled = 0;
    SetUpColumns();
    const bool city = args.source == FindCityNames;
    // A reference, so the count lands in the member that FetchIndexWindow later reads for the same
    // source.
    int32_t& total = city ? cityTotal : indexTotal;
    if (city) {
        (void)IndexCount(NameIndexQueries().cities, total);
    } else {
        (void)IndexCount(StreetFamily(args.source), total);
    }
    if (total <= 0) {
        window.Clear();
        cityWindow.Clear();
        ShowErrorAndClose(city ? kNoCityData : kNoStreetData);
        return;
    }
    visibleRows = static_cast<int16_t>(list->VisibleRows() + 1);
    // Unlike the map names, the index gets one list row per entry, so a rank can serve as a row
    // number.
    list->SetRowCount(total);
    list->enabled = 1;
    tIndexPosition key;
    int32_t p = 0;
    if (city) {
        const tCityIndexFamily& f = NameIndexQueries().cities;
        (void)IndexFirst(f, key);
        tIndexPosition found;
        // The page starts at the requested city if the index has it, and otherwise stays at the
        // first entry. The flag works the other way round from streetStart below: here 0 asks for
        // the lookup, there a value other than 0 does.
        if (args.cityFromFirst == 0 && IndexFind(f, args.cityKey, found) == 0) key = found;
        (void)IndexRank(f, key, p);
    } else {
        const tStreetIndexFamily& f = StreetFamily(args.source);
        (void)IndexFirst(f, key);
        tIndexPosition found;
        if (args.streetStart != 0 && IndexFind(f, args.streetKey, found) == 0) key = found;
        (void)IndexRank(f, key, p);
    }
    // Asks for one row above the selection if there is one: rank 7 gives first 6 and before 1,
    // rank 0 gives 0 for both.
    const int32_t first = std::max(p - 1, 0);
    FetchIndexWindow(key, p, p - first);
}

// Needs p to be the rank of key, before to be no larger than p, and the source's total to be set
// already. It replaces the window and brings base, selection, scroll position and name field in
// line with it.
void tFindByNamePage::FetchIndexWindow(const tIndexPosition& key, int32_t p, int32_t before)
{
    tTableList* list = List();
    if (list == nullptr) return;
    int16_t count = 0;
    int16_t placedBefore = 0;
    const auto b = static_cast<int16_t>(before);
    if (args.source == FindCityNames) {
        (void)IndexWindow(NameIndexQueries().cities, key, visibleRows, b, cityWindow, count, placedBefore);
        // The range checks of the row functions go by this count, so rows past what was really
        // fetched stay blank.
        cityWindow.count = count;
    } else {
        (void)IndexWindow(StreetFamily(args.source), key, visibleRows, b, window, count, placedBefore);
        window.count = count;
    }
    const int32_t total = args.source == FindCityNames ? cityTotal : indexTotal;
    const tIndexWindowPlacement w = PlaceIndexWindow(p, before, placedBefore, visibleRows, total);
    // The base is the same row the list is scrolled to. ShowSelectedName reads both base and
    // selection, so it must come after them.
    windowBase = w.first;
    endShift = w.endShift;
    list->SetSelection(w.selection, 0);
    list->ScrollTo(w.first);
    ShowSelectedName();
}

// ----- name results -----------------------------------------------------------------------

void tFindByNamePage::TakeNameResult()
{
    int16_t count = 0;
    int16_t k = 0;
    {
        tSearchFrontEnd& frontEnd = tSearchFrontEnd::The();
        // Names, count and selected row are copied under one lock so that they belong to the same
        // result. The database lookups in BuildDetailTexts run after it is released.
        tMutexGuard guard(CoreMutex());
        matches.Assign(frontEnd.nameList);
        // The smaller of the two counts is taken, so no row can refer to a name that was not
        // copied.
        count = std::min(frontEnd.nameCount, frontEnd.nameList.count);
        k = frontEnd.nameSelectedRow;
    }
    matches.count = std::max<int16_t>(count, 0);
    firstOffset = 0;
    tTableList* list = List();
    if (count <= 0 || list == nullptr) {
        matches.Clear();
        ShowErrorAndClose(kNoMapData);
        return;
    }
    const tNameWindowPlacement w = PlaceNameResult(count, k, visibleRows, virtualRows);
    windowBase = w.windowBase;
    firstOffset = w.firstOffset;
    // A short result may have cut the list to a few rows. The row count has to be set again before
    // a selection far down the virtual list is made.
    if (w.virtualRows != virtualRows) {
        virtualRows = w.virtualRows;
        list->SetRowCount(virtualRows);
    }
    list->SetSelection(w.selection, 0);
    list->ScrollTo(windowBase);
    BuildDetailTexts();
    RequestRepaint();
}

void tFindByNamePage::BuildDetailTexts()
{
    const int32_t n = matches.count;
    details.assign(static_cast<size_t>(std::max(n, 0)), tString());
    // Two numbers per match: the bitmap set at 2m and the icon at 2m + 1, so match 3 uses entries
    // 6 and 7.
    matchIcons.assign(static_cast<size_t>(std::max(n, 0)) * 2, 0);
    for (int32_t m = 0; m < n; ++m) {
        const tNameListEntry& match = matches[m];
        // Set ahead of the lookup, so a place whose record cannot be read shows no icon and the
        // loop goes on with the next match.
        matchIcons[static_cast<size_t>(m) * 2 + 1] = kNoIcon;
        tPlaceRecord place;
        if (DatabaseGetPlaceRecord(match.feature, place) != 0) continue;
        matchIcons[static_cast<size_t>(m) * 2] = place.bitmapSet;
        matchIcons[static_cast<size_t>(m) * 2 + 1] = place.symbol;
        // A match with this flag set gets details of its place; the others show a number of items
        // instead, added by RowText.
        if (match.samePlace != 0) details[static_cast<size_t>(m)] = PlaceRecordDetailSuffix(match.name, place);
    }
}

// ----- rows -------------------------------------------------------------------------------

tString tFindByNamePage::RowText(int32_t row, bool displayColumn) const
{
    if (args.source == FindUserWaypoints) {
        return InRange(row, static_cast<int32_t>(waypoints.size())) ? waypoints[static_cast<size_t>(row)].name
                                                                       : tString();
    }
    // Turns a list row into a match number. With base 989 and offset 1, row 989 shows match 1, and
    // match 0 lies one row above it.
    const int32_t m = row + firstOffset - windowBase;
    if (!InRange(m, matches.count)) {
        return row + firstOffset == 0 ? LanguageText(&kWorking, language) : tString();
    }
    const tNameListEntry& match = matches[m];
    tString text = match.name;
    if (!displayColumn) return text;
    if (match.samePlace != 0) {
        if (InRange(m, static_cast<int32_t>(details.size()))) text.Append(details[static_cast<size_t>(m)]);
    } else {
        // For 12 occurrences this appends " (12 items)"; the closing bracket is part of the noun's
        // text.
        text.Append(tString(" ("));
        text.AppendInt(match.occurrences);
        text.Append(tString(CountedNounText(kItems, match.occurrences, language)));
    }
    return text;
}

void tFindByNamePage::RowIcon(int32_t row, int32_t& bitmapSet, int32_t& icon) const
{
    bitmapSet = 0;
    icon = kNoIcon;
    if (args.source == FindUserWaypoints) {
        if (InRange(row, static_cast<int32_t>(waypoints.size()))) icon = waypoints[static_cast<size_t>(row)].icon;
        return;
    }
    const int32_t m = row + firstOffset - windowBase;
    // Checked against the icons rather than the matches, because the two arrays are filled at
    // different moments and a cell may be drawn in between.
    if (!InRange(m, static_cast<int32_t>(matchIcons.size() / 2))) return;
    bitmapSet = matchIcons[static_cast<size_t>(m) * 2];
    icon = matchIcons[static_cast<size_t>(m) * 2 + 1];
}

tString tFindByNamePage::IndexRowText(int32_t row) const
{
    const int32_t w = row - windowBase;
    return InRange(w, window.count) ? StreetRowText(window[w].entry, language) : tString();
}

tString tFindByNamePage::CityRowText(int32_t row) const
{
    const int32_t w = row - windowBase;
    return InRange(w, cityWindow.count) ? FormatCityField(cityWindow[w].place) : tString();
}

// The bare name for the name field, without the count, place details or street type hint that the
// list shows.
tString tFindByNamePage::RowName(int32_t row) const
{
    switch (args.source) {
    case FindUserWaypoints:
        return RowText(row, false);
    case FindMapNames: {
        const int32_t m = row + firstOffset - windowBase;
        return InRange(m, matches.count) ? matches[m].name : tString();
    }
    case FindCityNames: {
        const int32_t w = row - windowBase;
        return InRange(w, cityWindow.count) ? cityWindow[w].place.city : tString();
    }
    default: {
        const int32_t w = row - windowBase;
        return InRange(w, window.count) ? window[w].entry.name : tString();
    }
    }
}

void tFindByNamePage::ShowSelectedName()
{
    const tTableList* list = List();
    tEntryField* field = NameField();
    if (list == nullptr || field == nullptr) return;
    field->SetText(RowName(list->selected));
}

// ----- keys ---------------------------------------------------------------------------------

void tFindByNamePage::SelectWaypointRow(int32_t row)
{
    tTableList* list = List();
    if (list == nullptr) return;
    list->SetSelection(row, 0);
    // Leaves the row above in view, so the selection is second from the top, or first for row 0.
    list->ScrollTo(std::max(row - 1, 0));
    ShowSelectedName();
}

// Moves to another waypoint whose name is found by the letter position at. Returns false, with
// nothing changed, if there is no such row, and the caller beeps.
bool tFindByNamePage::StepWaypoint(bool up, int32_t at)
{
    const tTableList* list = List();
    const int32_t count = static_cast<int32_t>(waypoints.size());
    if (list == nullptr || !InRange(list->selected, count)) return false;
    const int32_t current = list->selected;
    const int32_t row = NameEntryStep(up, count, current, waypoints[static_cast<size_t>(current)].name, at,
                                      &waypoints, &ReadWaypointName);
    if (row == current || !InRange(row, count)) return false;
    SelectWaypointRow(row);
    return true;
}

bool tFindByNamePage::StepIndex(bool up, int32_t at)
{
    const tTableList* list = List();
    if (list == nullptr) return false;
    const int32_t w = list->selected - windowBase;
    if (!InRange(w, WindowCount())) return false;
    const tIndexPosition key = WindowKey(w);
    tIndexPosition next;
    int32_t p = 0;
    if (args.source == FindCityNames) {
        (void)IndexStep(NameIndexQueries().cities, up, key, at, next);
        // An unchanged position means the index has no further name in that direction, so the
        // present window is kept.
        if (!IndexPositionsDiffer(key, next)) return false;
        (void)IndexRank(NameIndexQueries().cities, next, p);
    } else {
        (void)IndexStep(StreetFamily(args.source), up, key, at, next);
        if (!IndexPositionsDiffer(key, next)) return false;
        (void)IndexRank(StreetFamily(args.source), next, p);
    }
    // Again one row above the selection where there is one; rank 0 gets none, which keeps the
    // window from starting before row 0.
    FetchIndexWindow(next, p, std::min(p, 1));
    return true;
}

void tFindByNamePage::NameFieldUpDown(bool up, uint8_t pressed)
{
    if (pressed == 0) {
        up ? tWindow::OnUpKey(0) : tWindow::OnDownKey(0);
        return;
    }
    if (args.source == FindMapNames) {
        up ? tWindow::OnUpKey(1) : tWindow::OnDownKey(1);
        // The base class has changed the letter in the field, so the whole text is searched again.
        // The list follows only when the result is broadcast.
        if (const tEntryField* field = NameField()) StartSearch(field->GetText());
        RequestRepaint();
        return;
    }
    // For these sources the field is not edited letter by letter: the selection steps to another
    // stored name and the field then shows it, so its text is a name that exists.
    const bool moved = args.source == FindUserWaypoints ? StepWaypoint(up, cursor) : StepIndex(up, cursor);
    if (!moved) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    RequestRepaint();
}

void tFindByNamePage::ListUpDown(bool up, uint8_t pressed)
{
    tTableList* list = List();
    if (pressed == 0 || list == nullptr) {
        up ? tWindow::OnUpKey(pressed) : tWindow::OnDownKey(pressed);
        return;
    }
    const int32_t selected = list->selected;
    if (args.source == FindUserWaypoints) {
        up ? tWindow::OnUpKey(1) : tWindow::OnDownKey(1);
        ShowSelectedName();
        return;
    }
    if (args.source == FindMapNames) {
        if (up ? selected <= 0 : selected >= virtualRows - 1) {
            (void)BeepInvalidKeyOnce();
            return;
        }
        // Comparing the top row before and after the key shows whether the list scrolled. If it
        // did not, the names already held still cover the screen.
        const int32_t top = list->firstVisible;
        up ? tWindow::OnUpKey(1) : tWindow::OnDownKey(1);
        const int32_t d = list->firstVisible - top;
        if (d != 0) {
            int32_t moved = 0;
            const tEntryField* field = NameField();
            (void)NameListShift(Query(field != nullptr ? field->GetText() : tString()), matches, d, moved);
            const int32_t count = matches.count;
            // A window that ended with the last name showed each match one
            // row lower: the name the selection came to is one further in.
            const int32_t offset = firstOffset;
            // The old offset is kept in a local first, since the row for moving up depends on it.
            // A full shift returns to plain numbering, and only reaching the last name sets the
            // offset again.
            firstOffset = 0;
            int32_t row = 0;
            if (moved == d) {
                // After a full shift the window returns to the middle row, so the virtual rows do
                // not run out while names remain. With 12 names, down selects match 10; up selects
                // match 1, or 2 if the offset was 1.
                windowBase = kFindByNameMiddleRow;
                row = up ? kFindByNameMiddleRow + 1 + offset : count + kFindByNameMiddleRow - 2;
            } else if (up) {
                // The names could not move the whole way up, so the first one is reached.
                // Selecting row 0 makes the next UP fail the test above and beep.
                windowBase = 0;
                row = 0;
            } else {
                firstOffset = 1;
                // The last name is reached and put on the last virtual row: row virtualRows - 1
                // gives match count - 1, and the next DOWN beeps.
                windowBase = virtualRows - count + 1;
                row = virtualRows - 1;
            }
            list->SetSelection(row, 0);
            list->ScrollTo(windowBase);
            // The shift changed which names are held, so their icons and place details must be
            // looked up again.
            BuildDetailTexts();
        }
        ShowSelectedName();
        return;
    }
    // Index sources: the window is fetched again around the new selection.
    const int32_t w = selected - windowBase;
    if (up ? selected <= 0 : w >= WindowCount() - 1) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    up ? tWindow::OnUpKey(1) : tWindow::OnDownKey(1);
    const int32_t now = list->selected - windowBase;
    if (!InRange(now, WindowCount())) return;
    const tIndexPosition key = WindowKey(now);
    // Rows above the selection, counting the index entries each stands for.
    int32_t before = 0;
    // If the two visible rows above the selection stand for 1 and 3 entries, before becomes 4.
    for (int32_t r = list->firstVisible; r < list->selected; ++r) before += WindowRowCount(r - windowBase);
    int32_t p = 0;
    if (args.source == FindCityNames) {
        (void)IndexRank(NameIndexQueries().cities, key, p);
    } else {
        (void)IndexRank(StreetFamily(args.source), key, p);
    }
    // The sum is limited to the rank, since a window cannot start before the first entry.
    FetchIndexWindow(key, p, std::min(before, p));
}

void tFindByNamePage::OnUpKey(uint8_t pressed)
{
    // Outside edit mode the arrows belong to the base window. In edit mode the control in focus
    // decides whether letters or rows are stepped.
    if (editMode == 0) {
        tWindow::OnUpKey(pressed);
    } else if (focusIndex == kName) {
        NameFieldUpDown(true, pressed);
    } else {
        ListUpDown(true, pressed);
    }
}

void tFindByNamePage::OnDownKey(uint8_t pressed)
{
    if (editMode == 0) {
        tWindow::OnDownKey(pressed);
    } else if (focusIndex == kName) {
        NameFieldUpDown(false, pressed);
    } else {
        ListUpDown(false, pressed);
    }
}

void tFindByNamePage::RestartAtA()
{
    if (args.source == FindMapNames) {
        if (tEntryField* field = NameField()) field->SetText(tString(" "));
        StartSearch(tString(" "));
        RequestRepaint();
        return;
    }
    if (args.source == FindCityNames) {
        // Asks ReloadIndex to look up "A" instead of taking the first entry; if the lookup fails
        // it falls back to the first entry anyway.
        args.cityFromFirst = 0;
        args.cityKey = tPlaceTexts{};
        args.cityKey.city = tString("A");
    } else {
        args.streetStart = 1;
        args.streetKey = tNameEntry{};
        args.streetKey.name = tString("A");
    }
    Reload();
}

void tFindByNamePage::OnLeftKey(uint8_t pressed)
{
    tEntryField* field = NameField();
    if (editMode == 0 || focusIndex != kName || field == nullptr) {
        tWindow::OnLeftKey(pressed);
        return;
    }
    // LEFT on the first letter has nowhere to go, so it starts the search over. On release, or
    // further along the name, it is an ordinary cursor move.
    if (pressed != 0 && field->cursor == 0) {
        cursor = 0;
        RestartAtA();
        return;
    }
    tWindow::OnLeftKey(pressed);
    // The page keeps its own copy of the field's cursor, and UP, DOWN and RIGHT use it as the
    // letter position.
    cursor = field->cursor;
}

void tFindByNamePage::OnRightKey(uint8_t pressed)
{
    tEntryField* field = NameField();
    const tTableList* list = List();
    if (editMode == 0 || focusIndex != kName || field == nullptr || list == nullptr || pressed == 0 ||
        args.source == FindMapNames) {
        tWindow::OnRightKey(pressed);
        if (field != nullptr) cursor = field->cursor;
        return;
    }
    const int32_t next = cursor + 1;
    // With "Oak" selected and the cursor at 2, next is 3, the length is not greater, and a longer
    // name must be found first. With the cursor at 1 the name still has a letter there, and the
    // cursor just moves.
    if (RowName(list->selected).Length() <= next) {
        // Extend the name: a longer one that continues the text.
        const bool moved =
            args.source == FindUserWaypoints ? StepWaypoint(true, next) : StepIndex(true, next);
        if (!moved) {
            (void)BeepInvalidKeyOnce();
            return;
        }
    }
    tWindow::OnRightKey(1);
    cursor = field->cursor;
    RequestRepaint();
}

void tFindByNamePage::OnEnterKey(uint8_t pressed)
{
    // ENTER acts on release. The press is swallowed here, and the simulated keys below call the
    // base class, so they do not come back to this method.
    if (pressed != 0) return;
    if (!HasData()) {
        BeepInvalidKey();
        return;
    }
    if (focusIndex == kName) {
        if (editMode != 0) {
            // The order matters: edit mode must be left first, because DOWN would otherwise go to
            // the field instead of moving the focus to the list. The last ENTER puts the list into
            // edit mode. Each key is sent as a press and a release.
            tWindow::OnEnterKey(1);
            tWindow::OnEnterKey(0);
        }
        tWindow::OnDownKey(1);
        tWindow::OnDownKey(0);
        tWindow::OnEnterKey(1);
        tWindow::OnEnterKey(0);
        return;
    }
    Choose();
}

void tFindByNamePage::Choose()
{
    const tTableList* list = List();
    if (list == nullptr) return;
    const int32_t row = list->selected;
    switch (args.source) {
    // In each case a row without a record breaks out to the beep at the end, while a successful
    // choice returns.
    case FindUserWaypoints:
        if (!InRange(row, static_cast<int32_t>(waypoints.size()))) break;
        OpenPoiInfo(*this, true, waypoints[static_cast<size_t>(row)].slot, tCountedHandle(), false, args.open,
                    GoToClosesFind(args.open));
        return;
    case FindMapNames: {
        const int32_t m = row + firstOffset - windowBase;
        if (!InRange(m, matches.count)) break;
        const tNameListEntry& match = matches[m];
        // A match for one place has a feature to show at once. A name shared by several places
        // goes to the nearest search instead, with the same category and open arguments.
        if (match.samePlace != 0) {
            OpenPoiInfo(*this, false, 0xFFFF, match.feature, false, args.open, GoToClosesFind(args.open));
            return;
        }
        tFindByNearestArgs nearest;
        {
            tMutexGuard guard(CoreMutex());
            // The search is centred on the map cursor while it is shown, and on the present
            // position otherwise. The lock covers only this read, not the opening of the page.
            nearest.fromPresentPosition = CoreCursorShown() ? 0 : 1;
        }
        nearest.userData = 0;
        nearest.recent = 0;
        nearest.kind = args.kind;
        nearest.category = args.category;
        nearest.subcategory = args.subcategory;
        nearest.useSubcategory = args.useSubcategory;
        nearest.name = match.name;
        nearest.byName = 1;
        nearest.loadLastName = 1;
        nearest.open = args.open;
        OpenFindByNearestPage(*this, nearest);
        return;
    }
    case FindCityNames: {
        const int32_t w = row - windowBase;
        if (!InRange(w, cityWindow.count)) break;
        // The callback gets the window that opened this page, or this page if there is none, and
        // runs before Close while the window's record is still in use.
        if (args.onCity != nullptr) args.onCity(opener ? *opener : *this, cityWindow[w].place);
        Close();
        return;
    }
    default: {
        const int32_t w = row - windowBase;
        if (!InRange(w, window.count)) break;
        if (args.onStreet != nullptr) args.onStreet(opener ? *opener : *this, window[w].entry);
        Close();
        return;
    }
    }
    BeepInvalidKey();
}

void tFindByNamePage::OnExitKey(uint8_t pressed)
{
    if (pressed != 0) return;
    // The reverse of ENTER on the name field: leave the list's edit mode, move up to the field,
    // and edit it again from the first letter. A second EXIT, now on the field, closes the page.
    if (focusIndex == kList) {
        cursor = 0;
        if (editMode != 0) tWindow::OnExitKey(0);
        tWindow::OnUpKey(1);
        tWindow::OnUpKey(0);
        if (tEntryField* field = NameField()) {
            field->cursor = 0;
            field->currentRange = 0;
            field->rangePosition = 0;
            field->SetText(field->GetText());
        }
        tWindow::OnEnterKey(1);
        tWindow::OnEnterKey(0);
        return;
    }
    Close();
}

void tFindByNamePage::ShowErrorAndClose(const tLanguageText& text)
{
    // The message is opened while this page can still act as its opener. Callers should return
    // right afterwards, since the page is closing.
    ShowWaypointError(*this, text);
    Close();
}
