/*
 * Lets the user pick a map symbol from an icon grid and passes its id to the opener through a
 * callback. The row of the symbol table ties the steps together: the constructor turns the initial
 * id into a row, Fill adds the icons in table order, a changed selection moves the row, and Close
 * turns the row back into an id. The row must stay inside the table, because the name display and
 * the report index with it unchecked.
 */
#include "search/pages/select_symbol_page.h"

#include "search/pages/find_pages.h"
#include "ui/controls/scroll_list.h"
#include "ui/framework/page_definition.h"

// clang-format off
const tMapSymbolRow MapSymbolTable[kMapSymbolRows] = {
    {10000, {{"Waypoint Symbol Type 1"}}}, {10001, {{"Waypoint Symbol Type 2"}}},
    {10002, {{"Waypoint Symbol Type 3"}}}, {10003, {{"X Mark Type 1"}}},
    {10004, {{"X Mark Type 2"}}},          {10005, {{"X Mark Type 3"}}},
    {10006, {{"Cross"}}},                  {10007, {{"House"}}},
    {10008, {{"Car"}}},                    {10009, {{"Store"}}},
    {10010, {{"Gas"}}},                    {10011, {{"Fork and Spoon"}}},
    {10012, {{"Phone"}}},                  {10013, {{"Plane"}}},
    {10014, {{"Exit Sign"}}},              {10015, {{"Stop Sign"}}},
    {10016, {{"Exclamation"}}},            {10017, {{"Traffic Light"}}},
    {10018, {{"Flag"}}},                   {10019, {{"Man"}}},
    {10020, {{"Restrooms"}}},              {10021, {{"Tree"}}},
    {10022, {{"Mountains"}}},              {10023, {{"Campsite"}}},
    {10024, {{"Picnic Table"}}},           {10025, {{"Deer"}}},
    {10026, {{"Deer Tracks"}}},            {10027, {{"Turkey Tracks"}}},
    {10028, {{"Tree Stand"}}},             {10029, {{"Bridge"}}},
    {10030, {{"Skull and Crossbones"}}},   {10031, {{"Fish"}}},
    {10032, {{"Two Fish"}}},               {10033, {{"Dive Flag"}}},
    {10034, {{"Wreck"}}},                  {10035, {{"Anchor"}}},
    {10036, {{"Boat"}}},                   {10037, {{"Boat Ramp"}}},
    {10038, {{"Flag Buoy"}}},              {10039, {{"Dam"}}},
    {10040, {{"Swimmer"}}},                {10041, {{"Pier"}}},
    // 10042..10061 are kept for the system's own marks.
    {10062, {{"Interesting land feature"}}}, {10063, {{"Global location"}}},
    {10064, {{"Note"}}},                   {10065, {{"Ghost"}}},
    {10066, {{"Letter"}}},                 {10067, {{"Multi-treasure"}}},
    {10068, {{"Mystery or Puzzle"}}},      {10069, {{"Treasure"}}},
    {10070, {{"Webcam"}}},                 {10071, {{"Sun"}}},
    {10072, {{"Musical note"}}},           {10073, {{"Camera/Movie theater"}}},
    {10074, {{"Star"}}},                   {10075, {{"Coffee Mug"}}},
    {10076, {{"Books"}}},                  {10077, {{"Historical marker"}}},
    {10078, {{"Tools/Repair"}}},           {10079, {{"Favorite"}}},
    {10080, {{"Arena"}}},                  {10081, {{"Golf course"}}},
    {10082, {{"Money/ATM"}}},
};
// clang-format on

namespace {

constexpr tPageSize kSelectSymbolSize{310, 290};
// Serves as both row height and cell width, so the grid cells are square.
constexpr int16_t kCellSize = 32;
// The map symbols are icons of the built-in bitmap set.
constexpr int32_t kSymbolBitmapSet = 0;

// Shown no longer than until Fill, which puts the current symbol's name in its place.
constexpr tLanguageText kIconsText = {{"Icons"}};
constexpr tLanguageText kRecordTitle = {{"Icon Window"}};
constexpr tLanguageText kTitleText = {{"Select Symbol"}};

using P = tSelectSymbolPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlScrollList, P::kIcons, 0, 0, 0, 0, 0, 12, 0, 8, 28, 295, 254, &kIconsText, nullptr},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kRecordTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

}  // namespace

// The ids have a gap, so a row cannot be computed as id - 10000: 10041 is row 41, but 10062 is row
// 42.
int16_t MapSymbolRowOf(int32_t symbol)
{
    for (int16_t row = 0; row < kMapSymbolRows; ++row) {
        if (MapSymbolTable[row].id == symbol) return row;
    }
    // Falling back to a real row keeps the result usable as a table index.
    return 0;
}

void OpenSelectSymbol(tWindow& requester, int32_t initialSymbol, void (*chosen)(tWindow& requester, int32_t symbol))
{
    auto page = tSharedRef<tSelectSymbolPage>::New(tSharedRef<tWindow>(&requester), initialSymbol, chosen);
    // If the page cannot be made, nothing opens and chosen is not called.
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}

tSelectSymbolPage::tSelectSymbolPage(const tSharedRef<tWindow>& requester, int32_t initialSymbol, tChosen chosen)
    : tWindow(requester, kSelectSymbolPageId, tScreenPoint{0, 0}, kSelectSymbolSize, 1),
      currentIndex(MapSymbolRowOf(initialSymbol)), mChosen(chosen)
{
}

void tSelectSymbolPage::SetUp()
{
    mControls.Build(*this, 2, kDefinition);  // the title record is the second
    // Set after Build, so the window is titled with this text and not with the record's "Icon
    // Window".
    title = LanguageText(&kTitleText, language);
}

void tSelectSymbolPage::Fill()
{
    auto* list = dynamic_cast<tScrollList*>(ControlAt(kIcons));
    if (list == nullptr) return;
    list->Clear();
    list->SetHorizontalBarAllowed(0);
    list->SetGridMode(1);
    list->SetRowHeight(kCellSize);
    list->SetCellWidth(kCellSize);
    // Adding in table order makes the list's index equal to the table row, which OnControlChanged
    // relies on. The item text is empty because the name appears in the label.
    for (const tMapSymbolRow& row : MapSymbolTable) (void)list->AddIconItem(tString(), kSymbolBitmapSet, row.id, 1);
    list->SetSelection(currentIndex, 0);
    // The grid is the page: arrows move the selection at once, ENTER
    // chooses and leaves.
    singleControl = 1;
    focusIndex = kIcons;
    list->focused = 1;
    list->SetEditMode(1);
    // Takes over the list's own flag, so page and list agree on whether editing is on.
    editMode = list->inEdit;
    ShowCurrentName();
}

// Reads currentIndex and not the list's selection, so a caller must update currentIndex first.
void tSelectSymbolPage::ShowCurrentName()
{
    if (tControl* list = ControlAt(kIcons)) list->SetLabel(LanguageText(&MapSymbolTable[currentIndex].name, language));
}

void tSelectSymbolPage::OnControlChanged(int16_t index)
{
    const auto* list = dynamic_cast<tScrollList*>(ControlAt(kIcons));
    if (index != kIcons || list == nullptr) return;
    // A selection outside the table leaves the last valid row in place.
    if (list->selected >= 0 && list->selected < kMapSymbolRows) currentIndex = static_cast<int16_t>(list->selected);
    ShowCurrentName();
}

void tSelectSymbolPage::OnExitKey(uint8_t pressed)
{
    // Acts when the key is released and ignores the press.
    if (pressed == 0) Close();
}

void tSelectSymbolPage::Close()
{
    // The requester learns the symbol once, however the page closes.
    if (!mReported) {
        // Set before the callback runs, so a callback that closes this page again causes no second
        // report.
        mReported = true;
        if (mChosen != nullptr && opener) mChosen(*opener, MapSymbolTable[currentIndex].id);
    }
    tWindow::Close();
}
