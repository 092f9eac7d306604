// The street finders and their result lists: row texts, the Addresses
// order by whole sea miles (distances against geod on the unit's sphere),
// the searches each finder sends (recorded where the DataSearch task
// receives them), the answers it opens, the pages it leaves open or
// closes, and the map view a found result is shown in.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

#include "events/event_generator.h"
#include "events/search_front_end.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "position/navigation/navigation_follower.h"
#include "search/data_search_task.h"
#include "search/pages/street_find_pages.h"
#include "support/geod_oracle.h"
#include "support/page_requests.h"
#include "support/page_test_screen.h"
#include "support/png_io.h"
#include "support/search_tasks.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/table_list.h"
#include "ui/framework/blank_page.h"
#include "ui/framework/message_window.h"
#include "userdata/data_store.h"
#include "userdata/map_settings.h"

namespace {

// Drives the find-address and find-streets pages and the lists they open, with the three search
// workers swapped for recorders. A case opens a page through Make, sets fields or clicks buttons,
// then compares the request texts from Requests() and the windows from Opened(). No recorder
// replies, so a case plays the answer itself: it fills tSearchFrontEnd under the event generator's
// mutex, sets the ready flag, and then calls the page's OnBroadcast. The first two tests need none
// of this and call the text and sorting functions directly.
constexpr double kDegree = std::numbers::pi / 180.0;

// ToText can give an empty reference, which becomes an empty string here, so a missing text and an
// empty one compare equal. The local reference keeps the characters alive while they are copied.
std::string Str(const tString& s)
{
    const tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

// The two numbers select direction texts, 0 meaning none. In the rows below prefix 1 gives "N", 4
// gives "SE" and 9 gives "I-", while suffix 3 gives "E" after the name.
tNameEntry Street(const char* name, const char* type = "", int32_t prefix = 0, int32_t suffix = 0)
{
    return tNameEntry{tString(name), tString(type), prefix, suffix};
}

// An empty string stands for a part that is not known; the row texts then fall back on another
// part, such as the county for a missing city.
tPlaceTexts Place(const char* city, const char* county, const char* state, const char* country)
{
    return tPlaceTexts{tString(city), tString(county), tString(state), tString(country)};
}

// ----- row texts -----------------------------------------------------------------------

TEST(StreetFindTexts, RowsOfTheThreeResultLists)
{
    struct tAddressCase {
        int32_t number;
        tNameEntry street;
        tPlaceTexts place;
        const char* code;
        const char* row;
    };
    // Each row has two lines, with two blanks before the postal code. Without a city the county
    // steps in with the word "County" added, so "Marion" becomes "Marion County"; without a state
    // the country takes its place, as in "Koge, Denmark".
    const tAddressCase addresses[] = {
        {12, Street("Harbour", "St"), Place("Ashby", "Ash County", "NL", "Northland"), "2134",
         "12 Harbour St\nAshby, NL  2134"},
        // No street type: no doubled blank around the directions.
        {7, Street("Main", "", 1, 3), Place("", "Marion", "OR", "USA"), "97301", "7 N Main E\nMarion County, OR  97301"},
        {1, Street("Kongevej"), Place("Koge", "", "", "Denmark"), "4600", "1 Kongevej\nKoge, Denmark  4600"},
    };
    for (const tAddressCase& c : addresses) {
        tAddressResult r;
        r.houseNumber = c.number;
        r.street = c.street;
        r.place = c.place;
        r.postalCode = tString(c.code);
        EXPECT_EQ(Str(AddressRowText(r, 0)), c.row);
    }

    struct tStreetCase {
        tNameEntry street;
        tPlaceTexts place;
        const char* code;
        const char* row;
    };
    // One line, with a single blank before the code. A two-letter state drops the country ("Ashby,
    // NL"), while a longer one is followed by it ("Southern Region, Northland").
    const tStreetCase streets[] = {
        {Street("Harbour", "Rd"), Place("Ashby", "", "NL", "Northland"), "2134", "Harbour Rd, Ashby, NL 2134"},
        // An empty postal code still leaves one blank at the end.
        {Street("Mill", "Ln"), Place("Bexley", "", "Southern Region", "Northland"), "",
         "Mill Ln, Bexley, Southern Region, Northland "},
        {Street("Oak", "Ave", 4), Place("", "Marion", "OR", "USA"), "97301", "SE Oak Ave, Marion County, OR 97301"},
    };
    for (const tStreetCase& c : streets) {
        tStreetResult r;
        r.street = c.street;
        r.place = c.place;
        r.postalCode = tString(c.code);
        EXPECT_EQ(Str(StreetFoundRowText(r, 0)), c.row);
    }

    struct tCrossCase {
        tNameEntry first;
        tNameEntry second;
        tPlaceTexts place;
        const char* code;
        const char* row;
    };
    // Prefix 9 joins its number without a blank, so name "5" reads "I-5", whereas the suffix
    // direction 1 is set off by one: "Main N".
    const tCrossCase crossings[] = {
        {Street("Harbour", "Rd"), Street("Mill", "Ln"), Place("Ashby", "", "NL", "Northland"), "2134",
         "Harbour Rd + Mill Ln Ashby, NL  2134"},
        // A USA county without a city; a long state name is never shown.
        {Street("5", "", 9), Street("Main", "", 0, 1), Place("", "Marion", "Oregon", "USA"), "97301",
         "I-5 + Main N Marion County  97301"},
    };
    for (const tCrossCase& c : crossings) {
        tIntersectionResult r;
        r.first = c.first;
        r.second = c.second;
        r.place = c.place;
        r.postalCode = tString(c.code);
        EXPECT_EQ(Str(IntersectionRowText(r, 0)), c.row);
    }
}

// ----- the Addresses order ---------------------------------------------------------------

TEST(StreetFindTexts, AddressesNearestFirstByWholeSeaMiles)
{
    // Matches due north of the origin at the given sea miles (1 nm = 1
    // minute of arc on the unit's sphere); the letters tell equal distances
    // apart.
    struct tCase {
        // The miles and names run in parallel and must be equally long. Names have to be single
        // letters from "a" on in input order, because the geod check below turns a letter back
        // into an index.
        std::vector<double> miles;
        std::vector<std::string> names;
        std::string order;
    };
    // The sort is not stable, and the first case pins that down: b and c are both 2 miles away but
    // end as c, b. A stable sort would give "dbca" and fail here. In the third case 1.6, 0.6 and
    // 1.2 round to 2, 1 and 1, so b stays ahead of c although both count as one mile.
    const tCase cases[] = {
        {{3, 2, 2, 1}, {"a", "b", "c", "d"}, "dcba"},  // a nearer match passes b and c
        {{2, 2, 2}, {"a", "b", "c"}, "abc"},             // equal distances keep their order
        {{1.6, 0.6, 1.2}, {"a", "b", "c"}, "bca"},       // whole miles 2, 1, 1: c passes a
        {{5.5, 4.4}, {"a", "b"}, "ba"},
        {{}, {}, ""},
    };
    // Origin and matches share the meridian, so the distance depends on the latitude difference
    // alone. The angles are in radians here, while the geod pairs below take degrees.
    const tLatLon origin{50.0 * kDegree, -4.0 * kDegree};
    for (const tCase& c : cases) {
        tCountedArray<tAddressResult> matches;
        // The last case asks for zero elements, which has to succeed as well.
        ASSERT_TRUE(matches.Allocate(static_cast<int16_t>(c.miles.size())));
        std::vector<std::array<double, 4>> pairs;
        for (size_t i = 0; i < c.miles.size(); ++i) {
            // Sixty sea miles make a degree, so 3 miles puts the match at latitude 50.05.
            const double latitude = 50.0 + c.miles[i] / 60.0;
            matches[static_cast<int32_t>(i)].reference = LatLonToMercator({latitude * kDegree, -4.0 * kDegree});
            // The postal code serves as a label that travels with its match through the sort.
            matches[static_cast<int32_t>(i)].postalCode = tString(c.names[i].c_str());
            pairs.push_back({50.0, -4.0, latitude, -4.0});
        }
        // Filled by the sort in step with the reordered matches: entry i belongs to matches[i]
        // afterwards.
        std::vector<int32_t> distances;
        SortAddressesByDistance(matches, origin, distances);
        std::string order;
        for (int32_t i = 0; i < matches.count; ++i) order += Str(matches[i].postalCode);
        EXPECT_EQ(order, c.order);
        // With no matches there is nothing to hand to geod.
        if (pairs.empty()) continue;
        // The whole sea miles against geod, in the sorted order.
        const std::vector<tGeodLine> geod = GeodInverse(pairs);
        ASSERT_EQ(geod.size(), pairs.size()) << "geod (proj-bin) is missing";
        for (int32_t i = 0; i < matches.count; ++i) {
            // geod's answers are in input order, so the letter leads back to the right one: in
            // "dcba" the first row is "d", index 3, the match at 1 mile.
            const size_t original = c.order.empty() ? 0 : static_cast<size_t>(c.order[static_cast<size_t>(i)] - 'a');
            EXPECT_EQ(distances[static_cast<size_t>(i)], std::lround(geod[original].nm)) << c.order << " " << i;
        }
    }
}

// ----- the pages ---------------------------------------------------------------------------

std::mutex gRequestsLock;
// Written from the search task and read by the test, so every access holds gRequestsLock. Entries
// stand in the order in which the requests arrived.
std::vector<std::string> gRequests;

// Takes the lock itself; a caller already holding it would deadlock, as std::mutex is not
// recursive.
void Record(const std::string& text)
{
    std::lock_guard<std::mutex> lock(gRequestsLock);
    gRequests.push_back(text);
}

// The text is request number, house number, street name and city. The street type is left out, so
// "Harbour Rd" is recorded as "Harbour", and an empty city leaves a trailing colon, as in
// "45:42:Harbour:".
void RecordAddress(const tAddressSearchRequest& r, tMailboxHandle)
{
    Record("45:" + std::to_string(r.houseNumber) + ":" + Str(r.street.name) + ":" + Str(r.place.city));
}

// Both filter flags print as digits, and the postal code is recorded even when the flag says any
// code will do.
void RecordStreet(const tStreetSearchRequest& r, tMailboxHandle)
{
    Record("37:" + Str(r.street.name) + ":" + std::to_string(r.filter.anyPlace) + ":" +
           std::to_string(r.filter.anyPostalCode) + ":" + Str(r.filter.postalCode));
}

void RecordIntersection(const tIntersectionSearchRequest& r, tMailboxHandle)
{
    Record("35:" + Str(r.firstStreet) + ":" + Str(r.secondStreet));
}

// The search and event tasks are started once and shared by the cases, so whatever a case leaves
// in the worker table, the front end or the request list would leak into the next. SetUp and
// TearDown exist to prevent that.
class StreetFindPages : public StoreScreenTest {
public:
    static void SetUpTestSuite()
    {
        InstallPageRequests();
        StoreScreenTest::SetUpTestSuite();
        StartDataSearchTask();
        StartEventGeneratorTask();
    }

    void SetUp() override
    {
        tDataSearchWorkers& w = DataSearchWorkers();
        // A copy of the whole table, taken before the three entries are replaced, so that TearDown
        // can put it back.
        saved = w;
        w.findAddresses = RecordAddress;
        w.findFeaturesByName = RecordStreet;
        w.findIntersections = RecordIntersection;
        {
            std::lock_guard<std::mutex> lock(gRequestsLock);
            // Cases compare the complete list, so a leftover entry would fail the next one.
            gRequests.clear();
        }
        StoreScreenTest::SetUp();
        args.pageId = kFindAddressPageId;
        args.size = {640, 480};
        args.windowMutex = &mutex;
        args.view = view;
        (void)TakePageRequests();
    }

    void TearDown() override
    {
        // The pages are released inside a task, before the front end they work with is reset.
        // Waiting for idle comes next: a request still queued would otherwise run against the
        // restored workers or reach the front end after its reset.
        ASSERT_TRUE(InTask([this] { pages.clear(); }));
        ASSERT_TRUE(WaitUntil(SearchTasksIdle));
        {
            tMutexGuard guard(tEventGenerator::The().Mutex());
            tSearchFrontEnd& fe = tSearchFrontEnd::The();
            fe.addresses = {};
            fe.addressList.Clear();
            fe.streets = {};
            fe.streetList.Clear();
            fe.intersections = {};
            fe.intersectionList.Clear();
            tNavigationFollower::The().current.position = {};
        }
        (void)TakePageRequests();
        DataSearchWorkers() = saved;
        StoreScreenTest::TearDown();
    }

    // Builds a page and brings it up in the order SetUp, Fill. The returned pointer is borrowed:
    // pages owns the window until TearDown, so it stays valid even after Close(). When creation
    // fails the expectation is recorded and null comes back.
    template <class T, class... A>
    T* Make(A&&... a)
    {
        auto page = tSharedRef<T>::New(std::forward<A>(a)...);
        EXPECT_TRUE(page);
        if (!page) return nullptr;
        pages.emplace_back(page);
        page->SetUp();
        page->Fill();
        return page.Get();
    }

    tFindAddressPage* OpenFindAddress()
    {
        args.pageId = kFindAddressPageId;
        return Make<tFindAddressPage>(args);
    }

    // args is shared by the openers, so the page id has to be set anew before each use.
    tFindStreetsPage* OpenFindStreets()
    {
        args.pageId = kFindStreetsPageId;
        return Make<tFindStreetsPage>(args);
    }

    // Waits for the search tasks first, so an empty list means that nothing was sent, not that it
    // has yet to arrive. The list is copied and not cleared: requests add up over a case.
    static std::vector<std::string> Requests()
    {
        EXPECT_TRUE(WaitUntil(SearchTasksIdle));
        std::lock_guard<std::mutex> lock(gRequestsLock);
        return gRequests;
    }

    // The message windows and pages opened since the last call.
    static std::vector<tSharedRef<tWindow>> Opened() { return OpenedWindows(TakePageRequests()); }

    // Gives the first window of the type, or null. The pointer is borrowed from the vector, so a
    // caller that goes on using it must keep the result of Opened() in a variable.
    template <class T>
    static T* Find(const std::vector<tSharedRef<tWindow>>& windows)
    {
        for (const auto& w : windows) {
            if (auto* p = dynamic_cast<T*>(w.Get())) return p;
        }
        return nullptr;
    }

    // An absent message window and an empty text both give "".
    static std::string MessageText(const std::vector<tSharedRef<tWindow>>& windows)
    {
        const auto* m = Find<tMessageWindow>(windows);
        return m != nullptr ? Str(m->text) : std::string();
    }

    // The "?" makes a wrong index, or a control of another type, stand out in the failed
    // comparison.
    static std::string FieldText(tWindow& page, int16_t index)
    {
        auto* field = dynamic_cast<tEntryField*>(page.ControlAt(index));
        return field != nullptr ? Str(field->GetText()) : std::string("?");
    }

    // Puts an answer where the front end would keep it, all under one lock, and marks it ready;
    // the caller still has to broadcast the event. A count of 0 leaves the list unallocated and
    // stands for "nothing found". The first coordinates differ, 0, 1000, 2000 and so on, so a
    // position identifies its match.
    static void DeliverAddresses(int32_t count, uint8_t overflow)
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        tSearchFrontEnd& fe = tSearchFrontEnd::The();
        tCountedArray<tAddressResult> list;
        if (count > 0) {
            ASSERT_TRUE(list.Allocate(static_cast<int16_t>(count)));
        }
        for (int32_t i = 0; i < count; ++i) {
            list[i].houseNumber = i + 1;
            list[i].street = Street("Harbour", "Rd");
            list[i].place = Place("Ashby", "", "NL", "Northland");
            list[i].postalCode = tString("2134");
            list[i].position = {1000 * i, 2000};
            list[i].reference = list[i].position;
        }
        fe.addressList.Assign(list);
        fe.addressOverflow = overflow;
        fe.addresses.ready = true;
    }

    tDataSearchWorkers saved;
    tPageArgs args;
    std::vector<tSharedRef<tWindow>> pages;
};

TEST_F(StreetFindPages, FindAddressSendsWhatWasChosenAndOpensTheAnswer)
{
    tFindAddressPage* page = OpenFindAddress();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(FieldText(*page, tFindAddressPage::kStreet), "None");
    EXPECT_EQ(FieldText(*page, tFindAddressPage::kCity), "Any");

    // Without a street: the error, no search.
    page->OnControlClicked(tFindAddressPage::kFind);
    EXPECT_EQ(MessageText(Opened()), "The street has not been chosen.");
    EXPECT_TRUE(Requests().empty());

    // A street and a city with a two-letter state, then "No" to the city
    // question: "Any" and an empty locality in the search.
    page->SetStreet(Street("Harbour", "Rd"));
    page->SetCity(Place("Ashby", "", "NL", "Northland"));
    EXPECT_EQ(FieldText(*page, tFindAddressPage::kStreet), "Harbour Rd");
    EXPECT_EQ(FieldText(*page, tFindAddressPage::kCity), "Ashby, NL");
    page->OnChildResult(2);
    EXPECT_EQ(FieldText(*page, tFindAddressPage::kCity), "Any");
    // If the control were not a number field the 42 would stay unset, and the expected request
    // text below would not match.
    if (auto* number = dynamic_cast<tNumberField*>(page->ControlAt(tFindAddressPage::kAddress))) number->SetInt(42);
    page->OnControlClicked(tFindAddressPage::kFind);
    EXPECT_EQ(MessageText(Opened()), "Finding street address.  Please wait.");
    EXPECT_EQ(Requests(), std::vector<std::string>{"45:42:Harbour:"});

    // An empty answer: the error; matches: the Addresses page.
    DeliverAddresses(0, 0);
    page->OnBroadcast(kEventAddressesReady);
    EXPECT_EQ(MessageText(Opened()), "The address could not be found.");
    DeliverAddresses(3, 0);
    page->OnBroadcast(kEventAddressesReady);
    // Held in a variable because the list page found in it is used after the call.
    const auto opened = Opened();
    auto* list = Find<tAddressListPage>(opened);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->matches.count, 3);

    // The entries are kept for the next use.
    page->Close();
    tFindAddressPage* again = OpenFindAddress();
    EXPECT_EQ(FieldText(*again, tFindAddressPage::kStreet), "Harbour Rd");
    auto* number = dynamic_cast<tNumberField*>(again->ControlAt(tFindAddressPage::kAddress));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->GetInt(), 42);
}

TEST_F(StreetFindPages, ALateAddressAnswerOpensNothing)
{
    tFindAddressPage* page = OpenFindAddress();
    page->SetStreet(Street("Harbour", "Rd"));
    page->OnControlClicked(tFindAddressPage::kFind);
    (void)Opened();
    // Leaving the page cancels its search, which shows as pending turning false.
    page->OnDeactivate();
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        EXPECT_FALSE(tSearchFrontEnd::The().addresses.pending);
    }
    // The reply of the cancelled request is stale: the front end drops it.
    int16_t number = 0;
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        // Read after the cancel, so the reply below carries the number the front end holds now; a
        // differing number is not what keeps the list from opening.
        number = tSearchFrontEnd::The().addresses.number;
    }
    auto reply = tSharedRef<tAddressesReply>::New(number);
    ASSERT_TRUE(reply);
    // Two matches, so that an accepted reply would open the list page and not just the error
    // message.
    ASSERT_TRUE(reply->results.Allocate(2));
    tSearchFrontEnd::The().OnReply(tSharedRef<tMail>(reply));
    page->OnBroadcast(kEventAddressesReady);
    EXPECT_EQ(Find<tAddressListPage>(Opened()), nullptr);
}

TEST_F(StreetFindPages, AddressesFindLeavesTheChainGoToClosesIt)
{
    tFindAddressPage* finder = OpenFindAddress();
    finder->SetStreet(Street("Harbour", "Rd"));
    // 1001 matches come as 1000 and the limit flag: the notice closes by
    // itself after 3 s.
    DeliverAddresses(1000, 1);
    finder->OnBroadcast(kEventAddressesReady);
    tSharedRef<tWindow> listRef;
    // Opened() hands out its windows once and its vector ends with the loop, so the list page
    // needs a reference of its own, here and in pages.
    for (const auto& w : Opened()) {
        if (dynamic_cast<tAddressListPage*>(w.Get()) != nullptr) listRef = w;
    }
    ASSERT_TRUE(listRef);
    pages.push_back(listRef);
    auto* list = static_cast<tAddressListPage*>(listRef.Get());
    // The page was made by the finder, not by Make, so it is brought up by hand. The notice comes
    // from these two calls, since the windows opened before them have already been taken.
    list->SetUp();
    list->Fill();
    const auto notices = Opened();
    const auto* notice = Find<tMessageWindow>(notices);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->timeoutMs, 3000);
    EXPECT_EQ(Str(notice->title), "Notice");
    auto* table = dynamic_cast<tTableList*>(list->ControlAt(tAddressListPage::kList));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetRowCount(), 1000);
    // The list as painted, for a look (build/test-output/addresses.png).
    ASSERT_TRUE(InTask([&] { list->Paint(); }));
    {
        tSharedRef<tCountedObject> object;
        ASSERT_EQ(CountedHandleGetObject(screen, object), 0);
        auto* context = static_cast<tGraphicsContext*>(object.Get());
        (void)WritePng(std::string(UNITSIM_BINARY_DIR) + "/test-output/addresses.png", 640, 480, context->Pixels());
    }

    struct tRangeCase {
        double stored;
        double shown;
    };
    for (const tRangeCase c : {tRangeCase{10000, 2000}, tRangeCase{5000, 2000}, tRangeCase{800, 800},
                               tRangeCase{500, 500}}) {
        // Hides the fixture's view inside the loop. It is loaded before it is changed, so the
        // fields not set here are saved back as they were.
        tMapView view;
        LoadMapView(0, view);
        view.range = c.stored;
        // Mode and cursor are reset in each round; otherwise the values left by the round before
        // would satisfy the checks. Stored ranges of 10000 and 5000 come down to 2000, while 800
        // and 500 are kept.
        view.mode = 0;
        view.cursorShown = false;
        SaveMapView(0, view, false);
        // Row 3 of the table stands for matches[3], whose position the map cursor must take.
        table->SetSelection(3, 0);
        list->OnChildResult(tAddressListPage::kFindChoice);
        LoadMapView(0, view);
        EXPECT_EQ(view.range, c.shown) << c.stored;
        EXPECT_EQ(view.mode, kMapModeWaypointFind);
        EXPECT_TRUE(view.cursorShown);
        EXPECT_TRUE(view.cursorPosition.Equals(list->matches[3].position));
    }
    // Find left both pages open.
    EXPECT_EQ(list->closeRequested, 0);
    EXPECT_EQ(finder->closeRequested, 0);
    // Go To closes the list and the finder behind it.
    list->OnChildResult(tAddressListPage::kGoToChoice);
    EXPECT_EQ(list->closeRequested, 1);
    EXPECT_EQ(finder->closeRequested, 1);
}

TEST_F(StreetFindPages, FindStreetsFirstUseQuestionsAndMissingStreets)
{
    tFindStreetsPage* page = OpenFindStreets();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(FieldText(*page, tFindStreetsPage::kFirst), "None");
    EXPECT_EQ(FieldText(*page, tFindStreetsPage::kSecond), "None");
    EXPECT_EQ(FieldText(*page, tFindStreetsPage::kCity), "Any");
    EXPECT_EQ(FieldText(*page, tFindStreetsPage::kPostalCode), "Any");

    struct tMissingCase {
        bool first;
        bool second;
        int16_t button;
        const char* message;
    };
    // With both streets missing, either button names the first one; the second is named when an
    // intersection is asked for and the first is set.
    const tMissingCase missing[] = {
        {false, false, tFindStreetsPage::kFindStreet, "The first street selection has not been set."},
        {false, false, tFindStreetsPage::kFindIntersection, "The first street selection has not been set."},
        {true, false, tFindStreetsPage::kFindIntersection, "The second street selection has not been set."},
    };
    for (const tMissingCase& c : missing) {
        // The flags are set directly in the query, without street names, since the click is
        // refused before a search is built.
        page->query.firstSet = c.first ? 1 : 0;
        page->query.secondSet = c.second ? 1 : 0;
        page->OnControlClicked(c.button);
        EXPECT_EQ(MessageText(Opened()), c.message);
    }
    EXPECT_TRUE(Requests().empty());

    // "Yes" to the postal-code question puts the remembered code in the
    // field for editing.
    page->focusIndex = tFindStreetsPage::kPostalCode;
    page->OnEnterKey(1);
    page->OnEnterKey(0);
    // The answer passed to OnChildResult is a bare number, so the page has to remember which field
    // the question was about.
    EXPECT_EQ(page->question, tFindStreetsPage::eQuestion::kPostalCode);
    page->OnChildResult(1);
    EXPECT_EQ(FieldText(*page, tFindStreetsPage::kPostalCode), "00000");
    EXPECT_NE(page->editMode, 0);

    page->SetFirstStreet(Street("Harbour", "Rd"));
    page->SetSecondStreet(Street("Mill", "Ln"));
    page->OnControlClicked(tFindStreetsPage::kFindStreet);
    page->OnControlClicked(tFindStreetsPage::kFindIntersection);
    // Both requests are in one list, in click order. The postal flag is still 1 although the field
    // now shows "00000": having the code open for editing has not turned it into a filter.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"37:Harbour:1:1:00000", "35:Harbour:Mill"}));
    (void)Opened();

    // The answers open their lists; empty ones name what was not found.
    struct tAnswerCase {
        int32_t event;
        int32_t count;
        const char* error;
    };
    // The empty answers come first, then two results each on the same page. The results keep their
    // default contents, as the count alone decides between message and list.
    for (const tAnswerCase c : {tAnswerCase{kEventStreetsReady, 0, "No streets found."},
                                tAnswerCase{kEventIntersectionsReady, 0, "No intersections found."},
                                tAnswerCase{kEventStreetsReady, 2, ""},
                                tAnswerCase{kEventIntersectionsReady, 2, ""}}) {
        {
            tMutexGuard guard(tEventGenerator::The().Mutex());
            tSearchFrontEnd& fe = tSearchFrontEnd::The();
            if (c.event == kEventStreetsReady) {
                tCountedArray<tStreetResult> list;
                if (c.count > 0) {
                    ASSERT_TRUE(list.Allocate(static_cast<int16_t>(c.count)));
                }
                fe.streetList.Assign(list);
                fe.streets.ready = true;
            } else {
                tCountedArray<tIntersectionResult> list;
                if (c.count > 0) {
                    ASSERT_TRUE(list.Allocate(static_cast<int16_t>(c.count)));
                }
                fe.intersectionList.Assign(list);
                fe.intersections.ready = true;
            }
        }
        page->OnBroadcast(c.event);
        // Taken once and kept, because a second call would find nothing left to check.
        const auto opened = Opened();
        if (c.count == 0) {
            EXPECT_EQ(MessageText(opened), c.error);
        } else if (c.event == kEventStreetsReady) {
            EXPECT_NE(Find<tStreetListPage>(opened), nullptr);
        } else {
            EXPECT_NE(Find<tIntersectionsPage>(opened), nullptr);
        }
    }
}

}  // namespace
