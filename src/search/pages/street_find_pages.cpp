/*
 * Takes street searches from two query pages through result lists to the map or a go-to. A query
 * page loads its stored query in Fill, changes it through choosers and questions, and starts a
 * search on the search front end behind a wait message. The answer arrives as a broadcast: the
 * page takes the result under the core mutex, closes the wait message and opens a list page
 * holding its own matches. Rows are added in the order of those matches, so the selected row is
 * also the index of the match. Close stores the query for the next visit.
 */
#include "search/pages/street_find_pages.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "events/search_front_end.h"
#include "faces/event_core.h"
#include "foundation/group_manager_requests.h"
#include "graphics/text_measure.h"
#include "position/navigation/nav_geometry.h"
#include "position/navigation/navigation_follower.h"
#include "search/pages/find_pages.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/table_list.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"
#include "userdata/map_settings.h"

namespace {

constexpr tLanguageText kFindAddressTitle = {{"Find Address"}};
constexpr tLanguageText kAddressLabel = {{"Address"}};
constexpr tLanguageText kAddressHelp = {{"The address number to find."}};
constexpr tLanguageText kStreetLabel = {{"Street"}};
constexpr tLanguageText kStreetHelp = {{"The street of the address to find."}};
constexpr tLanguageText kCityLabel = {{"City"}};
constexpr tLanguageText kCityHelp = {{"The city of the address to find."}};
constexpr tLanguageText kFindAddressHelp = {{"Find the street address specified."}};
constexpr tLanguageText kAddressesTitle = {{"Addresses"}};
constexpr tLanguageText kAddressesHelp = {{"Find the correct address and press ENT."}};
constexpr tLanguageText kEmptyLabel = {{""}};

constexpr tLanguageText kFindStreetsTitle = {{"Find Streets"}};
constexpr tLanguageText kFirstStreetLabel = {{"First Street"}};
constexpr tLanguageText kFirstStreetHelp = {{"The name of the first street to find."}};
constexpr tLanguageText kSecondStreetLabel = {{"Second Street"}};
constexpr tLanguageText kSecondStreetHelp = {{"The name of the second street to find."}};
constexpr tLanguageText kAreaCityHelp = {{"The city to search in."}};
constexpr tLanguageText kFindFirstStreet = {{"Find First Street"}};
constexpr tLanguageText kFindFirstStreetHelp = {{"Find the first chosen street on the map."}};
constexpr tLanguageText kPostalCodeLabel = {{"Postal Code"}};
constexpr tLanguageText kPostalCodeHelp = {{"The postal code to search in."}};
constexpr tLanguageText kFindIntersection = {{"Find Intersection"}};
constexpr tLanguageText kFindIntersectionHelp = {{"Find the intersection of the two chosen streets on the map."}};
constexpr tLanguageText kStreetsFoundTitle = {{"Streets Found"}};
constexpr tLanguageText kStreetsFoundHelp = {{"Find the correct street and press ENT."}};
constexpr tLanguageText kIntersectionsTitle = {{"Intersections"}};
constexpr tLanguageText kIntersectionsHelp = {{"Find the correct intersection and press ENT."}};

constexpr tLanguageText kNone = {{"None"}};
constexpr tLanguageText kAny = {{"Any"}};
constexpr tLanguageText kErrorTitle = {{"Error"}};
constexpr tLanguageText kGoTo = {{"Go To"}};
constexpr tLanguageText kYes = {{"Yes"}};
constexpr tLanguageText kNo = {{"No"}};
constexpr tLanguageText kWorkingTitle = {{"Working..."}};

// Texts that read the same in every language.
constexpr const char* kQuestionTitle = "Question";
constexpr const char* kAddressCityQuestion = "Do you want to find addresses only within a particular city?";
constexpr const char* kStreetCityQuestion = "Do you want to find streets only within a particular city?";
constexpr const char* kPostalCodeQuestion = "Do you want to find streets only within a particular postal code?";
constexpr const char* kOptionQuestion = "Please choose an option.";
constexpr const char* kFindButton = "Find";
constexpr const char* kNoticeTitle = "Notice";
constexpr const char* kAddressLimitNotice =
    "Address search returned the maximum number of items. Please narrow your search by entering a city if the "
    "desired address is not found.";
constexpr const char* kNoStreetsFound = "No streets found.";
constexpr const char* kNoIntersectionsFound = "No intersections found.";

constexpr tLanguageText kNoStreetChosen = {{"The street has not been chosen."}};
constexpr tLanguageText kAddressNotFound = {{"The address could not be found."}};
constexpr tLanguageText kFindingAddress = {{"Finding street address.  Please wait."}};
constexpr tLanguageText kFindingStreet = {{"Finding street.  Please wait."}};
constexpr tLanguageText kFindingIntersection = {{"Finding street intersection.  Please wait."}};
constexpr tLanguageText kNoFirstStreet = {{"The first street selection has not been set."}};
constexpr tLanguageText kNoSecondStreet = {{"The second street selection has not been set."}};

constexpr int32_t kIconQuestion = 72;
constexpr int32_t kLimitNoticeMs = 3000;
constexpr int32_t kShowFoundMode = kMapModeWaypointFind;
constexpr int32_t kMapPageLayout = 3;
constexpr int32_t kEventShowFound = 37;
// The wait message on the pop-up stack.
constexpr tPopupId kWaitMessage{kPageGroupMenu, 3};
// Used as column width and as wrapping width, so the line breaks made for an intersection row fit
// the column that shows it.
constexpr int16_t kRowWidth = 584;
constexpr int32_t kRowFont = 12;
constexpr int16_t kTwoLineRowHeight = 50;
constexpr int16_t kFirstLineTop = 3;
constexpr int16_t kMaxEntryLength = 100;
// Limits both the number field's input and the value ReadHouseNumber puts into the query.
constexpr int32_t kHouseNumberMax = 999999;
constexpr int32_t kCodeFont = 29;
// The Postal Code field's character ranges: a word for "Any", digits and
// letters for a code.
constexpr tCharacterRange kAnyCodeRange{2, 0, 0, 20};
constexpr tCharacterRange kCodeRange{14, 7, 0, 0};

// The constructors set eventCount by hand, to 1 for this array and 2 for the next one, so an added
// event needs a new count there as well.
constexpr int32_t kFindAddressEvents[] = {kEventAddressesReady};
constexpr int32_t kFindStreetsEvents[] = {kEventIntersectionsReady, kEventStreetsReady};

using A = tFindAddressPage;
using S = tFindStreetsPage;

// clang-format off
constexpr tControlRecord kFindAddressRecords[] = {
    {kControlPushButton, A::kFind, A::kCity, A::kFind, A::kFind, A::kFind, 0, 12, 0, 24, 256, 201, 33, &kFindAddressTitle, &kFindAddressHelp},
    {kControlNameField, A::kCity, A::kStreet, A::kFind, A::kCity, A::kCity, 0, 12, 0, 24, 176, 593, 57, &kCityLabel, &kCityHelp},
    {kControlNameField, A::kStreet, A::kAddress, A::kCity, A::kStreet, A::kStreet, 0, 12, 0, 24, 104, 593, 57, &kStreetLabel, &kStreetHelp},
    {kControlNumberField, A::kAddress, A::kAddress, A::kStreet, A::kAddress, A::kAddress, 0, 12, 0, 24, 32, 145, 57, &kAddressLabel, &kAddressHelp},
    {kControlTitleRecord, A::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kFindAddressTitle, nullptr},
};
// The four ids after a control's own are its neighbours above, below, left and right, with its own
// id where there is none. City, for example, has Second Street above, Find First Street below and
// Postal Code to the right. Moving a control means changing its neighbours' records too.
constexpr tControlRecord kFindStreetsRecords[] = {
    {kControlTextField, S::kPostalCode, S::kSecond, S::kFindIntersection, S::kCity, S::kPostalCode, 0, 12, 0, 464, 176, 153, 57, &kPostalCodeLabel, &kPostalCodeHelp},
    {kControlNameField, S::kCity, S::kSecond, S::kFindStreet, S::kCity, S::kPostalCode, 0, 12, 0, 24, 176, 417, 57, &kCityLabel, &kAreaCityHelp},
    {kControlNameField, S::kFirst, S::kFirst, S::kSecond, S::kFirst, S::kFirst, 0, 12, 0, 24, 32, 593, 57, &kFirstStreetLabel, &kFirstStreetHelp},
    {kControlPushButton, S::kFindIntersection, S::kPostalCode, S::kFindIntersection, S::kFindStreet, S::kFindIntersection, 0, 12, 0, 328, 256, 289, 33, &kFindIntersection, &kFindIntersectionHelp},
    {kControlPushButton, S::kFindStreet, S::kCity, S::kFindStreet, S::kFindStreet, S::kFindIntersection, 0, 12, 0, 24, 256, 281, 33, &kFindFirstStreet, &kFindFirstStreetHelp},
    {kControlNameField, S::kSecond, S::kFirst, S::kCity, S::kSecond, S::kSecond, 0, 12, 0, 24, 104, 593, 57, &kSecondStreetLabel, &kSecondStreetHelp},
    {kControlTitleRecord, S::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kFindStreetsTitle, nullptr},
};
// The list has control id 0 in all three result pages, and FinishList and SelectedRow use that 0
// directly.
constexpr tControlRecord kAddressListRecords[] = {
    {kControlTableList, 0, 0, 0, 0, 0, 1, 12, 0, 16, 32, 608, 432, &kEmptyLabel, &kAddressesHelp},
    {kControlTitleRecord, 1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kAddressesTitle, nullptr},
};
constexpr tControlRecord kStreetListRecords[] = {
    {kControlTableList, 0, 0, 0, 0, 0, 1, 12, 0, 16, 32, 608, 432, &kEmptyLabel, &kStreetsFoundHelp},
    {kControlTitleRecord, 1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kStreetsFoundTitle, nullptr},
};
constexpr tControlRecord kIntersectionRecords[] = {
    {kControlTableList, 0, 0, 0, 0, 0, 1, 12, 0, 16, 32, 608, 432, &kEmptyLabel, &kIntersectionsHelp},
    {kControlTitleRecord, 1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kIntersectionsTitle, nullptr},
};
// clang-format on

void AppendJoined(tString& text, const tString& part, const char* joint)
{
    // The joint goes between two parts, so an empty text takes the part without a leading
    // separator. An empty part would still bring its joint along, so callers test the part first.
    if (!text.IsEmpty()) text.Append(tString(joint));
    text.Append(part);
}

void ShowError(tWindow& page, const tString& text)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&page), LanguageText(&kErrorTitle, page.language), text,
                               kIconError, 0, 1, 0, tString(), tString(), tString(), tString(), 0);
}

// "Working..." without buttons, which EXIT does not close.
void ShowWait(tWindow& page, const tLanguageText& text)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&page), LanguageText(&kWorkingTitle, page.language),
                               LanguageText(&text, page.language), kIconNotice, 0, 0, 0, tString(), tString(),
                               tString(), tString(), 0);
}

void CloseWait()
{
    // ShowWait keeps no reference to its window, so the message is found again by its place on the
    // pop-up stack.
    tGroupManagerClient().ClosePopup(kWaitMessage);
}

// A question with two buttons, the first preselected; EXIT closes it.
void AskQuestion(tWindow& page, const char* text, const tString& first, const tString& second)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&page), tString(kQuestionTitle), tString(text), kIconQuestion, 0,
                               1, 1, first, second, tString(), tString(), 0);
}

// The answer arrives later in the page's OnChildResult, as 1 for Yes and 2 for No.
void AskYesNo(tWindow& page, const char* text)
{
    AskQuestion(page, text, LanguageText(&kYes, page.language), LanguageText(&kNo, page.language));
}

// The page's OnChildResult receives the answer as kFindChoice or kGoToChoice.
void AskFindOrGoTo(tWindow& page)
{
    AskQuestion(page, kOptionQuestion, tString(kFindButton), LanguageText(&kGoTo, page.language));
}

// A street or city field shows what was chosen; its text never comes from
// typing.
void ShowChoice(tWindow& page, int16_t index, const tString& text, int32_t fieldLanguage)
{
    auto* field = dynamic_cast<tNameField*>(page.ControlAt(index));
    // A control that is not a name field leaves the call without effect.
    if (field == nullptr) return;
    field->language = fieldLanguage;
    field->SetLength(0, kMaxEntryLength);
    field->SetText(text);
}

// The flag decides and not the name, so a street entry left in a query with set 0 still reads
// "None".
tString StreetFieldText(uint8_t set, const tNameEntry& street, int32_t language)
{
    return set != 0 ? FormatStreetName(street, language) : LanguageText(&kNone, language);
}

// The flag wins over the city: a city from an earlier choice may still be in the query while the
// field reads "Any".
void ShowCityChoice(tWindow& page, int16_t index, uint8_t anyCity, const tPlaceTexts& city)
{
    if (anyCity != 0) {
        ShowChoice(page, index, LanguageText(&kAny, page.language), page.language);
    } else {
        ShowChoice(page, index, FormatCityField(city), 0);
    }
}

// A result list: cleared, choice on ENTER, one text column.
tTableList* PrepareList(tWindow& page, int16_t index, int16_t rowHeight)
{
    tTableList* list = dynamic_cast<tTableList*>(page.ControlAt(index));
    // Callers must test for null before adding rows.
    if (list == nullptr) return nullptr;
    list->Clear();
    list->choiceOnEnter = 1;
    (void)list->AddColumn(0, 0, kRowWidth, kRowFont, nullptr, nullptr, 0);
    // A height of 0 keeps the list's own row height, as the Streets Found page does with its
    // one-line rows.
    if (rowHeight > 0) {
        // Two-line rows: the text starts at the row's top, the second line
        // beneath the first.
        list->rowHeight = rowHeight;
        list->headerHeight = rowHeight;
        list->Relayout();
        if (const tTableColumn* column = list->Column(0)) {
            // With the row height 50 this is 50 - 3 - 3 = 44 less the column's depth, so a column
            // depth of 4 would give 40.
            list->textDepth = static_cast<int16_t>(rowHeight - 3 - column->depth - kFirstLineTop);
        }
    } else {
        list->Relayout();
    }
    return list;
}

void FinishList(tWindow& page, tTableList& list, int32_t rows)
{
    // An empty list has no row 0 to select.
    if (rows > 0) list.SetSelection(0, 0);
    // The list's edit mode and the page's flag are set together, with the focus on the list, so
    // the user can move through the rows without pressing ENTER first.
    list.SetEditMode(1);
    page.editMode = 1;
    page.focusIndex = 0;
}

// count is the number of matches the page holds. A result other than -1 is thus a valid index into
// them, even if the list and the matches should differ in length.
int32_t SelectedRow(tWindow& page, int32_t count)
{
    const tTableList* list = dynamic_cast<tTableList*>(page.ControlAt(0));
    if (list == nullptr || list->selected < 0 || list->selected >= count) return -1;
    return list->selected;
}

// The map comes forward under the found position.
void ShowMapPage()
{
    // This only switches the page. The position must already be in the stored view, which is why
    // callers run ShowResultOnMap first.
    tGroupManagerClient client;
    client.ShowPage(kMapPageLayout, 0);
}

// Closes page and its chain, then starts a go-to named name.
void CloseChainAndGoTo(tWindow& page, const tMercatorPoint& position, const tString& name)
{
    // Closing the chain may drop the last other reference to the page, yet GoToPosition is still
    // called on it. The reference also keeps position valid, which callers pass straight from the
    // page's matches.
    const tSharedRef<tWindow> keep(&page);
    page.CloseChain(0);
    page.GoToPosition(position, name);
}

// Callbacks receive their opener as a plain tWindow. The result is null when the opener is of
// another type, and the callback then does nothing.
template <class T>
T* PageOf(tWindow& window)
{
    return dynamic_cast<T*>(&window);
}

}  // namespace

// ----- texts ---------------------------------------------------------------------------

tString AddressRowText(const tAddressResult& match, int32_t language)
{
    tString text;
    text.AppendInt(match.houseNumber);
    text.AppendChar(' ');
    text.Append(FormatStreetName(match.street, language));
    // The break makes the two lines for which the list page asks for rows of kTwoLineRowHeight.
    text.AppendChar('\n');
    text.Append(FormatLocality(match.place));
    text.Append(tString("  "));
    text.Append(match.postalCode);
    return text;
}

tString StreetFoundRowText(const tStreetResult& match, int32_t language)
{
    tString text = FormatStreetName(match.street, language);
    const tString place = FormatLocality(match.place);
    // Separators depend on what is there: street text "Main St", place text "Salem" and code 97301
    // give "Main St, Salem 97301", and without a place the row is "Main St 97301".
    if (!place.IsEmpty()) AppendJoined(text, place, ", ");
    if (!text.IsEmpty()) text.AppendChar(' ');
    text.Append(match.postalCode);
    return text;
}

tString IntersectionPlaceText(const tPlaceTexts& place)
{
    tString text = place.city;
    // A place in the USA without a city is named by its county instead: second "Lane" with region
    // "OR" becomes "Lane County, OR". Elsewhere the text stays empty at this point.
    if (text.IsEmpty() && place.fourth.Equals(tString("USA")) && !place.second.IsEmpty()) {
        text = place.second;
        text.Append(tString(" County"));
    }
    // Only a two-character region is added, so a longer region name is left out. With neither city
    // nor county the region stands alone, without a comma.
    if (place.region.Length() == 2) AppendJoined(text, place.region, ", ");
    return text;
}

// Serves as the start of the list row and as the name of the go-to, so it holds the two streets
// without place or postal code.
tString IntersectionLabel(const tIntersectionResult& match, int32_t language)
{
    tString text = FormatStreetName(match.first, language);
    text.Append(tString(" + "));
    text.Append(FormatStreetName(match.second, language));
    return text;
}

// Built as one line, which tIntersectionsPage::Fill then wraps to the column width.
tString IntersectionRowText(const tIntersectionResult& match, int32_t language)
{
    tString text = IntersectionLabel(match, language);
    text.AppendChar(' ');
    text.Append(IntersectionPlaceText(match.place));
    text.Append(tString("  "));
    text.Append(match.postalCode);
    return text;
}

// Computes the distances once and then moves them along with the matches, so distances[i] still
// belongs to matches[i] when the sort is done.
void SortAddressesByDistance(tCountedArray<tAddressResult>& matches, const tLatLon& origin,
                             std::vector<int32_t>& distances)
{
    // A list without elements or with a negative count is treated as empty, and distances then
    // comes back empty too.
    const int32_t count = matches.elements ? std::max<int32_t>(matches.count, 0) : 0;
    distances.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        const tLatLon p = MercatorToLatLon(matches[i].reference);
        const double nm = GreatCircleDistance(origin.latitude, origin.longitude, p.latitude, p.longitude);
        // Whole numbers make near neighbours equal: 2.6 and 3.4 both become 3 and count as the
        // same distance.
        distances[static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(nm));
    }
    // Each pass brings the smallest remaining distance to place i: 7, 3, 5 becomes 3, 7, 5 and
    // then 3, 5, 7. The work grows with the square of the count, and matches at equal distances
    // may change their order among themselves.
    for (int32_t i = 0; i + 1 < count; ++i) {
        for (int32_t j = i + 1; j < count; ++j) {
            if (distances[static_cast<size_t>(j)] < distances[static_cast<size_t>(i)]) {
                std::swap(matches[i], matches[j]);
                std::swap(distances[static_cast<size_t>(i)], distances[static_cast<size_t>(j)]);
            }
        }
    }
}

void ShowResultOnMap(const tMercatorPoint& position)
{
    int32_t number = 0;
    {
        tMutexGuard guard(CoreMutex());
        // Only window 1 selects view 1; any other value falls back to view 0. The mutex covers
        // just this read and is released before the view is loaded and saved.
        number = CoreActiveMapWindow() == 1 ? 1 : 0;
    }
    ShowPositionInView(number, position);
}

void ShowPositionInView(int32_t number, const tMercatorPoint& position)
{
    // The stored view is loaded, changed and saved back, so settings not named here keep their
    // values.
    tMapView view;
    LoadMapView(number, view);
    view.cursorShown = true;
    view.cursorPosition = position;
    view.centre = position;
    view.mode = kShowFoundMode;
    // The range is only ever reduced: one already below the limit stays as it is.
    view.range = std::min(view.range, kShowResultMaxRange);
    tDataStorageClient store;
    // The layout and window in use now are recorded as the place to return to, so this must run
    // before ShowMapPage switches the layout. The window is looked up for the layout that the
    // first call returned.
    int32_t layout = 0;
    int32_t page = 0;
    (void)store.GetCurrentPageLayout(layout);
    (void)store.GetLayoutActiveWindow(layout, page);
    view.returnPageGroup = layout;
    view.returnPageId = page;
    SaveMapView(number, view, false);
}

// ----- Find Address ----------------------------------------------------------------------

tSharedRef<tWindow> MakeFindAddressPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tFindAddressPage>::New(args));
}

tFindAddressPage::tFindAddressPage(const tPageArgs& args)
    : tWindow(args, tScreenPoint{0, 0}, tPageSize{640, 313}, 0)
{
    eventList = kFindAddressEvents;
    eventCount = 1;
}

void tFindAddressPage::SetUp()
{
    mControls.Build(*this, kControlCount, MakePageDefinition(kFindAddressRecords));
}

void tFindAddressPage::Fill()
{
    // The query is loaded before the fields are touched, because they are all filled from it.
    LoadFindAddressQuery(query);
    if (auto* number = dynamic_cast<tNumberField*>(ControlAt(kAddress))) {
        number->SetNumberFormat(0, kHouseNumberMax, 0, false);
        number->SetInt(query.houseNumber);
    }
    RefreshCity();
    RefreshStreet();
}

void tFindAddressPage::RefreshStreet()
{
    ShowChoice(*this, kStreet, StreetFieldText(query.streetSet, query.street, language), 0);
    RequestRepaint();
}

void tFindAddressPage::RefreshCity()
{
    ShowCityChoice(*this, kCity, query.anyCity, query.city);
    RequestRepaint();
}

// Typing in the number field does not reach the query by itself, so this runs before a search and
// before the query is stored. The value is clamped: -5 becomes 0 and 1000000 becomes 999999.
// Without the field the query keeps its old number.
void tFindAddressPage::ReadHouseNumber()
{
    if (auto* number = dynamic_cast<tNumberField*>(ControlAt(kAddress))) {
        query.houseNumber = std::clamp(number->GetInt(), 0, kHouseNumberMax);
    }
}

void tFindAddressPage::SetStreet(const tNameEntry& street)
{
    query.streetSet = 1;
    query.street = street;
    RefreshStreet();
}

// Choosing a city also ends the any-city state; otherwise the field would go on reading "Any" and
// the search would ignore the city.
void tFindAddressPage::SetCity(const tPlaceTexts& city)
{
    query.anyCity = 0;
    query.city = city;
    RefreshCity();
}

// Street and City are not edited in place: releasing ENTER on them opens the street chooser or
// asks about the city. Presses and the other controls go to the base class.
void tFindAddressPage::OnEnterKey(uint8_t pressed)
{
    if (pressed == 0 && focusIndex == kStreet) {
        tFindByNameArgs args;
        args.source = FindStreetNames;
        args.streetKey = query.street;
        args.streetStart = query.streetSet;
        // The callback captures nothing and reaches the page through the opener it is given, so no
        // pointer to this page is stored in it.
        args.onStreet = [](tWindow& opener, const tNameEntry& street) {
            if (auto* page = PageOf<tFindAddressPage>(opener)) page->SetStreet(street);
        };
        OpenFindByNamePage(*this, args);
        return;
    }
    if (pressed == 0 && focusIndex == kCity) {
        AskYesNo(*this, kAddressCityQuestion);
        return;
    }
    tWindow::OnEnterKey(pressed);
}

// Takes the answer to the city question: 1 opens the city chooser, whose choice comes back through
// SetCity, and 2 searches in any city. Other results leave the query unchanged.
void tFindAddressPage::OnChildResult(int16_t result)
{
    if (result == 1) {
        tFindByNameArgs args;
        args.source = FindCityNames;
        args.cityKey = query.city;
        args.cityFromFirst = query.anyCity;
        args.onCity = [](tWindow& opener, const tPlaceTexts& city) {
            if (auto* page = PageOf<tFindAddressPage>(opener)) page->SetCity(city);
        };
        OpenFindByNamePage(*this, args);
    } else if (result == 2) {
        // Only the flag changes. The old city stays in the query but is neither shown nor passed
        // to the search.
        query.anyCity = 1;
        RefreshCity();
    }
}

void tFindAddressPage::OnControlClicked(int16_t index)
{
    if (index != kFind) return;
    // Tested before the wait message goes up, because that message is taken down only when an
    // answer is broadcast.
    if (query.streetSet == 0) {
        ShowError(*this, LanguageText(&kNoStreetChosen, language));
        return;
    }
    ShowWait(*this, kFindingAddress);
    // Must come before the search, which reads the number from the query and not from the field.
    ReadHouseNumber();
    // For any city an empty place is passed instead of the one still held in the query.
    tSearchFrontEnd::The().SearchAddresses(query.houseNumber, query.street,
                                           query.anyCity != 0 ? tPlaceTexts() : query.city);
}

// Finishes a search started by OnControlClicked. The front end's result and overflow flag are
// taken together under the mutex, so they belong to the same answer.
void tFindAddressPage::OnBroadcast(int32_t /*event*/)
{
    tCountedArray<tAddressResult> answer;
    uint8_t limit = 0;
    {
        tMutexGuard guard(CoreMutex());
        tSearchFrontEnd& frontEnd = tSearchFrontEnd::The();
        // Testing and clearing ready under one lock lets an answer be taken once. A broadcast that
        // finds none pending changes nothing, and the wait message stays up.
        if (!frontEnd.addresses.ready) return;
        answer.Assign(frontEnd.addressList);
        limit = frontEnd.addressOverflow;
        frontEnd.addresses.ready = false;
    }
    // Window work starts only after the mutex has been released.
    CloseWait();
    if (answer.count <= 0 || !answer.elements) {
        ShowError(*this, LanguageText(&kAddressNotFound, language));
        return;
    }
    auto page = tSharedRef<tAddressListPage>::New(tSharedRef<tWindow>(this), answer, limit);
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}

void tFindAddressPage::OnDeactivate()
{
    // The front end's address results are dropped when the page stops being active, before the
    // base class completes the change.
    tSearchFrontEnd::The().ClearAddresses();
    tWindow::OnDeactivate();
}

void tFindAddressPage::Close()
{
    // The typed number is fetched first, so it is stored even if no search was started, and both
    // steps come before the base class closes the window.
    ReadHouseNumber();
    StoreFindAddressQuery(query);
    tWindow::Close();
}

// ----- Addresses ---------------------------------------------------------------------------

tAddressListPage::tAddressListPage(const tSharedRef<tWindow>& opener_, const tCountedArray<tAddressResult>& answer,
                                   uint8_t limit)
    : tWindow(opener_, kAddressListPageId, tScreenPoint{0, 0}, tPageSize{640, 480}, 0), limitReached(limit)
{
    matches.Assign(answer);
}

void tAddressListPage::SetUp()
{
    mControls.Build(*this, kControlCount, MakePageDefinition(kAddressListRecords));
}

void tAddressListPage::Fill()
{
    tTableList* list = PrepareList(*this, kList, kTwoLineRowHeight);
    if (list == nullptr) return;
    tLatLon origin;
    {
        tMutexGuard guard(CoreMutex());
        // Only the position is read under the mutex; the sort, which may take long, runs without
        // it.
        origin = tNavigationFollower::The().current.position;
    }
    // Must come before the rows are added, since a selected row is later used as an index into
    // matches.
    SortAddressesByDistance(matches, origin, distances);
    for (int32_t i = 0; i < matches.count; ++i) list->AddTextCell(0, AddressRowText(matches[i], language), 1);
    FinishList(*this, *list, matches.count);
    // The notice goes up after the list is complete, so the matches that did arrive are already
    // there behind it.
    if (limitReached != 0) {
        (void)tMessageWindow::Show(tSharedRef<tWindow>(this), tString(kNoticeTitle), tString(kAddressLimitNotice),
                                   kIconNotice, kLimitNoticeMs, 1, 0, tString(), tString(), tString(), tString(), 0);
    }
}

void tAddressListPage::OnEditChoice(int16_t index)
{
    // The chosen row is not remembered here; OnChildResult reads the selection again once the
    // question is answered.
    if (index == kList && SelectedRow(*this, matches.count) >= 0) AskFindOrGoTo(*this);
}

void tAddressListPage::OnChildResult(int16_t result)
{
    const int32_t row = SelectedRow(*this, matches.count);
    // Without a valid row there is no match to act on, so the result is ignored.
    if (row < 0) return;
    const tAddressResult& match = matches[row];
    tString name;
    name.AppendInt(match.houseNumber);
    name.AppendChar(' ');
    name.Append(FormatStreetName(match.street, language));
    if (result == kFindChoice) {
        // The view is stored first, then the map page is brought up, and only then is the event
        // sent, so its receivers find the new position in place.
        ShowResultOnMap(match.position);
        ShowMapPage();
        CoreBroadcastEvent(kEventShowFound);
        tGroupManagerClient().SetAllPopupsValue(0);
    } else if (result == kGoToChoice) {
        // The go-to heads for reference, the point the distances were measured to, while the map
        // is centred on position.
        CloseChainAndGoTo(*this, match.reference, name);
    }
}

// ----- Find Streets ----------------------------------------------------------------------

tSharedRef<tWindow> MakeFindStreetsPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tFindStreetsPage>::New(args));
}

tFindStreetsPage::tFindStreetsPage(const tPageArgs& args)
    : tWindow(args, tScreenPoint{0, 0}, tPageSize{640, 312}, 0)
{
    eventList = kFindStreetsEvents;
    eventCount = 2;
}

void tFindStreetsPage::SetUp()
{
    mControls.Build(*this, kControlCount, MakePageDefinition(kFindStreetsRecords));
}

void tFindStreetsPage::Fill()
{
    // Both refreshes below read the query, so it has to be loaded first.
    LoadFindStreetsQuery(query);
    RefreshStreets();
    RefreshArea();
}

void tFindStreetsPage::RefreshStreets()
{
    ShowChoice(*this, kFirst, StreetFieldText(query.firstSet, query.first, language), 0);
    ShowChoice(*this, kSecond, StreetFieldText(query.secondSet, query.second, language), 0);
    RequestRepaint();
}

void tFindStreetsPage::RefreshArea()
{
    ShowCityChoice(*this, kCity, query.area.anyPlace, query.area.place);
    if (auto* code = dynamic_cast<tTextField*>(ControlAt(kPostalCode))) {
        // One field shows either a translated word or a code, so language, character ranges, font
        // and text are switched as a set. OnChildResult repeats the code settings when editing
        // starts from "Any", so the two places must stay alike.
        if (query.area.anyPostalCode != 0) {
            code->language = language;
            code->SetCharacterRanges(&kAnyCodeRange, 1);
            code->fieldFont = kRowFont;
            code->SetText(LanguageText(&kAny, language));
        } else {
            code->language = 0;
            code->SetCharacterRanges(&kCodeRange, 1);
            code->fieldFont = kCodeFont;
            code->SetText(query.area.postalCode);
        }
    }
    RequestRepaint();
}

void tFindStreetsPage::SetFirstStreet(const tNameEntry& street)
{
    query.firstSet = 1;
    query.first = street;
    RefreshStreets();
}

void tFindStreetsPage::SetSecondStreet(const tNameEntry& street)
{
    query.secondSet = 1;
    query.second = street;
    RefreshStreets();
}

// Ends the any-place state along with storing the city, so that the field and the search use it.
void tFindStreetsPage::SetCity(const tPlaceTexts& city)
{
    query.area.anyPlace = 0;
    query.area.place = city;
    RefreshArea();
}

// Serves both street fields. They differ in the street the chooser starts from and in the callback
// that stores the choice.
void tFindStreetsPage::OpenStreetChooser(bool first)
{
    tFindByNameArgs args;
    args.source = FindStreetNames;
    args.streetKey = first ? query.first : query.second;
    args.streetStart = first ? query.firstSet : query.secondSet;
    // There are two callbacks because neither captures first: which street gets set is fixed in
    // the body of each.
    if (first) {
        args.onStreet = [](tWindow& opener, const tNameEntry& street) {
            if (auto* page = PageOf<tFindStreetsPage>(opener)) page->SetFirstStreet(street);
        };
    } else {
        args.onStreet = [](tWindow& opener, const tNameEntry& street) {
            if (auto* page = PageOf<tFindStreetsPage>(opener)) page->SetSecondStreet(street);
        };
    }
    OpenFindByNamePage(*this, args);
}

// Acts on the release of ENTER: the street fields open a chooser, while City and Postal Code first
// ask a question. Whatever does not return here goes on to the base class.
void tFindStreetsPage::OnEnterKey(uint8_t pressed)
{
    if (pressed == 0) {
        switch (focusIndex) {
        case kFirst: OpenStreetChooser(true); return;
        case kSecond: OpenStreetChooser(false); return;
        case kCity:
            // Both questions are answered through the same OnChildResult, so the page notes which
            // one is open.
            question = eQuestion::kCity;
            AskYesNo(*this, kStreetCityQuestion);
            return;
        case kPostalCode:
            // During editing ENTER belongs to the text field and goes to the base class. The
            // question is asked only when the field is not being edited.
            if (editMode == 0) {
                question = eQuestion::kPostalCode;
                AskYesNo(*this, kPostalCodeQuestion);
                return;
            }
            break;
        default: break;
        }
    }
    tWindow::OnEnterKey(pressed);
}

// Treats a choice made in a control like the release of ENTER, so the focused control decides what
// happens and not the index passed in.
void tFindStreetsPage::OnEditChoice(int16_t /*index*/)
{
    OnEnterKey(0);
}

void tFindStreetsPage::OnChildResult(int16_t result)
{
    // Taking and resetting the question in one step keeps a later result from another child window
    // from being read as an answer to it.
    const eQuestion asked = std::exchange(question, eQuestion::kNone);
    if (asked == eQuestion::kCity) {
        if (result == 1) {
            tFindByNameArgs args;
            args.source = FindCityNames;
            args.cityKey = query.area.place;
            args.cityFromFirst = query.area.anyPlace;
            args.onCity = [](tWindow& opener, const tPlaceTexts& city) {
                if (auto* page = PageOf<tFindStreetsPage>(opener)) page->SetCity(city);
            };
            OpenFindByNamePage(*this, args);
        } else if (result == 2) {
            // The stored city remains in the query; the flag alone makes the field read "Any".
            query.area.anyPlace = 1;
            RefreshArea();
        }
    } else if (asked == eQuestion::kPostalCode) {
        if (result == 1) {
            // A field reading "Any" is first changed to code form with the stored code, so the
            // user does not edit the word itself. The query still says any code until
            // OnControlChanged takes over the edited text.
            if (query.area.anyPostalCode != 0) {
                if (auto* code = dynamic_cast<tTextField*>(ControlAt(kPostalCode))) {
                    code->language = 0;
                    code->SetCharacterRanges(&kCodeRange, 1);
                    code->fieldFont = kCodeFont;
                    code->SetText(query.area.postalCode);
                }
            }
            // ENTER pressed and released puts the field into editing.
            tWindow::OnEnterKey(1);
            // The base class is called directly, because this page's own handler would ask the
            // question again while editing is still off.
            tWindow::OnEnterKey(0);
        } else if (result == 2) {
            query.area.anyPostalCode = 1;
            RefreshArea();
        }
    }
}

// Takes the postal code into the query once editing is over; changes reported while editMode is
// set are passed over.
void tFindStreetsPage::OnControlChanged(int16_t index)
{
    if (index != kPostalCode || editMode != 0) return;
    if (auto* code = dynamic_cast<tTextField*>(ControlAt(kPostalCode))) {
        // Cleared before RefreshArea, which would otherwise put "Any" over the code just entered.
        query.area.anyPostalCode = 0;
        query.area.postalCode = code->GetText();
        RefreshArea();
    }
}

void tFindStreetsPage::OnControlClicked(int16_t index)
{
    if (index != kFindStreet && index != kFindIntersection) return;
    // Both searches need the first street, so it is tested before they part.
    if (query.firstSet == 0) {
        ShowError(*this, LanguageText(&kNoFirstStreet, language));
        return;
    }
    tSearchFrontEnd& frontEnd = tSearchFrontEnd::The();
    if (index == kFindStreet) {
        ShowWait(*this, kFindingStreet);
        frontEnd.SearchStreets(query.first, query.area);
        return;
    }
    // Only the intersection search needs the second street. The test stands before the wait
    // message, which would otherwise stay up with no search running to end it.
    if (query.secondSet == 0) {
        ShowError(*this, LanguageText(&kNoSecondStreet, language));
        return;
    }
    ShowWait(*this, kFindingIntersection);
    // Intersections are searched by the two street names alone, while the street search above
    // takes the whole entry.
    frontEnd.SearchIntersections(query.first.name, query.second.name, query.area);
}

// Handles the answers of both searches; the event tells which result to take, and the other one is
// left alone. In either case the result is taken under the mutex, and the windows are handled
// after its release.
void tFindStreetsPage::OnBroadcast(int32_t event)
{
    tSearchFrontEnd& frontEnd = tSearchFrontEnd::The();
    if (event == kEventStreetsReady) {
        tCountedArray<tStreetResult> answer;
        {
            tMutexGuard guard(CoreMutex());
            // A broadcast with no street answer pending ends here and leaves the wait message up.
            if (!frontEnd.streets.ready) return;
            answer.Assign(frontEnd.streetList);
            frontEnd.streets.ready = false;
        }
        CloseWait();
        // An answer without matches opens no list page; the error appears over the query page,
        // where the query can be changed.
        if (answer.count <= 0 || !answer.elements) {
            ShowError(*this, tString(kNoStreetsFound));
            return;
        }
        auto page = tSharedRef<tStreetListPage>::New(tSharedRef<tWindow>(this), answer);
        if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
    } else if (event == kEventIntersectionsReady) {
        tCountedArray<tIntersectionResult> answer;
        {
            tMutexGuard guard(CoreMutex());
            if (!frontEnd.intersections.ready) return;
            answer.Assign(frontEnd.intersectionList);
            frontEnd.intersections.ready = false;
        }
        CloseWait();
        if (answer.count <= 0 || !answer.elements) {
            ShowError(*this, tString(kNoIntersectionsFound));
            return;
        }
        auto page = tSharedRef<tIntersectionsPage>::New(tSharedRef<tWindow>(this), answer);
        if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
    }
}

void tFindStreetsPage::OnDeactivate()
{
    tSearchFrontEnd& frontEnd = tSearchFrontEnd::The();
    // Both results are dropped, whichever search was run.
    frontEnd.ClearStreets();
    frontEnd.ClearIntersections();
    tWindow::OnDeactivate();
}

void tFindStreetsPage::Close()
{
    // No field has to be read first, unlike in Find Address: choosers, questions and
    // OnControlChanged have already put their values into the query.
    StoreFindStreetsQuery(query);
    tWindow::Close();
}

// ----- Streets Found -----------------------------------------------------------------------

tStreetListPage::tStreetListPage(const tSharedRef<tWindow>& opener_, const tCountedArray<tStreetResult>& answer)
    : tWindow(opener_, kStreetListPageId, tScreenPoint{0, 0}, tPageSize{640, 480}, 0)
{
    matches.Assign(answer);
}

void tStreetListPage::SetUp()
{
    mControls.Build(*this, kControlCount, MakePageDefinition(kStreetListRecords));
}

void tStreetListPage::Fill()
{
    tTableList* list = PrepareList(*this, kList, 0);
    if (list == nullptr) return;
    // Streets stay in the order of the answer; no sort by distance takes place here.
    for (int32_t i = 0; i < matches.count; ++i) list->AddTextCell(0, StreetFoundRowText(matches[i], language), 1);
    FinishList(*this, *list, matches.count);
}

// A chosen street goes straight to the map, without the Find or Go To question of the other two
// lists.
void tStreetListPage::OnEditChoice(int16_t index)
{
    const int32_t row = SelectedRow(*this, matches.count);
    if (index != kList || row < 0) return;
    // The view is stored while the page and its match are still in place, and before the layout is
    // switched.
    ShowResultOnMap(matches[row].position);
    // CloseChain may drop the last other reference to this page while its own method is still
    // running.
    const tSharedRef<tWindow> keep(this);
    CloseChain(0);
    ShowMapPage();
    tGroupManagerClient().ApplyDisplaySettings();
}

// ----- Intersections -----------------------------------------------------------------------

tIntersectionsPage::tIntersectionsPage(const tSharedRef<tWindow>& opener_,
                                       const tCountedArray<tIntersectionResult>& answer)
    : tWindow(opener_, kIntersectionsPageId, tScreenPoint{0, 0}, tPageSize{640, 480}, 0)
{
    matches.Assign(answer);
}

void tIntersectionsPage::SetUp()
{
    mControls.Build(*this, kControlCount, MakePageDefinition(kIntersectionRecords));
}

void tIntersectionsPage::Fill()
{
    tTableList* list = PrepareList(*this, kList, kTwoLineRowHeight);
    if (list == nullptr) return;
    for (int32_t i = 0; i < matches.count; ++i) {
        const tString row = IntersectionRowText(matches[i], language);
        tString wrapped;
        tTextSize size{};
        // A nonzero result means there is no usable wrapped text, so the row is shown as one line.
        // Font and width are those PrepareList gave the column.
        if (WrapText(kRowFont, row, kRowWidth, wrapped, size) != 0) wrapped = row;
        list->AddTextCell(0, wrapped, 1);
    }
    FinishList(*this, *list, matches.count);
}

void tIntersectionsPage::OnEditChoice(int16_t index)
{
    // The selected match is looked up again when the answer arrives.
    if (index == kList && SelectedRow(*this, matches.count) >= 0) AskFindOrGoTo(*this);
}

void tIntersectionsPage::OnChildResult(int16_t result)
{
    const int32_t row = SelectedRow(*this, matches.count);
    if (row < 0) return;
    const tIntersectionResult& match = matches[row];
    if (result == kFindChoice) {
        ShowResultOnMap(match.position);
        // Keeps the page, and with it the matches that match refers to, until this method has
        // ended.
        const tSharedRef<tWindow> keep(this);
        CloseChain(0);
        ShowMapPage();
        tGroupManagerClient().ApplyDisplaySettings();
    } else if (result == kGoToChoice) {
        // An intersection uses the same position for the map and the go-to. The label is built
        // before the call, so it does not depend on the page once the chain closes.
        CloseChainAndGoTo(*this, match.position, IntersectionLabel(match, language));
    }
}
