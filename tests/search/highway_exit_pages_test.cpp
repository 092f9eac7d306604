// The highway exit pages over the search scene's libraries (the oracle's
// answers in fixtures/search_answers.txt give the exits of each highway in
// order): the finder's list around the nearest exit in the direction of
// travel, the highway kept when none lies near, only the latest services
// answer opening the information page, and the texts of the information
// and services pages.
#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "events/search_front_end.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "maps/database/database.h"
#include "maps/support/database_fixture.h"
#include "position/navigation/navigation_follower.h"
#include "search/pages/highway_exit_pages.h"
#include "support/page_requests.h"
#include "support/search_tasks.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/table_list.h"
#include "ui/controls/text_view.h"
#include "ui/framework/blank_page.h"
#include "userdata/data_store.h"

namespace {

// The text cases call the formatting functions directly, while the page cases build finder and
// exit pages inside tasks and compare the strings they end up with. The fixture loads two map
// libraries and lets the running search tasks answer over them. Position and cursor reach the
// pages through shared singletons, written under the event generator's mutex, so a test has to
// call Place before it opens a finder. Each page stays referenced by the fixture until teardown
// releases it in a task, which keeps the raw pointers used by the tests valid.
constexpr double kDegree = std::numbers::pi / 180.0;
const std::string kFixtures = UNITSIM_SOURCE_DIR "/tests/search/fixtures/";

// A null text becomes an empty string. The copy runs to the terminating zero, since no length is
// asked for.
std::string Str(const tString& s)
{
    const tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

// With the defaults the type is empty and both affix numbers are 0, so the road label is the bare
// name, as with "Coast Highway".
tNameEntry Road(const char* name, const char* type = "", int32_t prefix = 0, int32_t suffix = 0)
{
    return tNameEntry{tString(name), tString(type), prefix, suffix};
}

TEST(HighwayExitTexts, RowsLabelsAndServiceLines)
{
    struct tRowCase {
        const char* number;
        const char* second;
        const char* mile;
        const char* row;
        const char* label;
    };
    const tRowCase rows[] = {
        {"3B", "Town", "20", "Exit 3B Town", "Exit 3B"},
        {"", "Copenhagen", "45", "Mile 45 Copenhagen", "Mile 45"},  // no number: titled by its mile
    };
    for (const tRowCase& c : rows) {
        tExitEntry e;
        e.name = tString(c.number);
        e.second = tString(c.second);
        e.mile = tString(c.mile);
        EXPECT_EQ(Str(ExitRowText(e, 0)), c.row);
        EXPECT_EQ(Str(ExitLabel(e.name, e.mile, 0)), c.label);
    }

    struct tRoadCase {
        tNameEntry highway;
        const char* label;
    };
    // A bracketed kind after a number becomes a short prefix: "12 (State Highway)" gives "SH 12".
    // "101" has no bracket and gets its "US" from prefix number 10.
    const tRoadCase roads[] = {
        {Road("Coast Highway"), "Coast Highway"},
        {Road("5 (Interstate)", "", 0, 3), "I-5"},  // the suffix " E" goes with the bracket
        {Road("12 (State Highway)"), "SH 12"},
        {Road("(Interstate)"), "(Interstate)"},     // at position 0: kept
        {Road("101", "", 10), "US 101"},
    };
    for (const tRoadCase& c : roads) EXPECT_EQ(Str(ExitRoadLabel(c.highway, 0)), c.label);

    struct tGroupCase {
        uint32_t side;
        const char* lines[3];
    };
    // The low bits hold a compass letter and bit 0x80 picks the layout: 0x80 with 'N' (0xCE) gives
    // the exit's name, then road and exit, then the direction of travel. Without the bit the lines
    // are the service names, the side of the road and the exit. A letter that is no compass point,
    // such as 'X', leaves the road alone on the second line.
    const tGroupCase groups[] = {
        {0x80u | 'N', {"Harbour exit", "I-5 Exit 12", "Travelling North"}},
        {0x80u | 'W', {"Harbour exit", "I-5 Exit 12", "Travelling West"}},
        {'E', {"Food Fuel", "East of I-5", "Exit 12"}},
        {'S', {"Food Fuel", "South of I-5", "Exit 12"}},
        {'X', {"Food Fuel", "I-5", "Exit 12"}},
    };
    for (const tGroupCase& c : groups) {
        tServiceGroup g;
        g.names = tString("Food Fuel");
        g.value = c.side;
        // Fresh strings for each case, so a line that was not written shows up as empty instead of
        // passing on the previous case's text.
        tString lines[3];
        ServiceGroupLines(g, tString("Harbour exit"), tString("I-5"), tString("Exit 12"), 0, lines);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Str(lines[i]), c.lines[i]) << c.side << " line " << i;
    }
}

// The screen, view, mutex and pages belong to one test, but the search tasks and the singletons
// live as long as the process. TearDown therefore has to put back the shared state that a test
// changed.
class HighwayExitPages : public MapDatabaseTest {
protected:
    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        // A skip in the base class only leaves the base SetUp, so it has to be checked here before
        // tasks and maps are touched.
        if (IsSkipped()) return;
        InstallPageRequests();
        RegisterBuiltinBitmaps();
        StartDataSearchTask();
        StartEventGeneratorTask();
        UseMapFolder({kFixtures + "search_a.mv7", kFixtures + "search_b.mv7"});
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
        ASSERT_EQ(CreateSurface(PackSize(640, 480), false, kSurfaceOwn, screen), 0);
        view = tSharedRef<tView>::New();
        view->SetSurface(screen);
        args.pageId = kExitFinderPageId;
        args.size = {640, 480};
        // The pages get the address of the fixture's own mutex, so none of them may outlive the
        // fixture.
        args.windowMutex = &mutex;
        args.view = view;
        (void)TakePageRequests();
    }

    // The order matters: pages go first, then the search tasks run dry, and only then is the
    // shared state reset, so that an answer still under way cannot fill the slot again. The
    // results are ignored because this also runs after a skipped SetUp.
    void TearDown() override
    {
        (void)InTask([this] { pages.clear(); });
        (void)WaitUntil(SearchTasksIdle);
        {
            tMutexGuard guard(tEventGenerator::The().Mutex());
            tEventGenerator::The().cursorShown = false;
            tNavigationFollower::The().current = {};
            // A followUpReady left set here would end the wait of the next services test before
            // its own answer had come.
            tSearchFrontEnd::The().mapPoints[kExitServicesSlot] = {};
        }
        (void)TakePageRequests();
        MapDatabaseTest::TearDown();
    }

    // The boat at a position (degrees) on a course (degrees), or the map
    // cursor there.
    static void Place(double latitude, double longitude, double course, bool cursor)
    {
        // Cursor and boat are both set to the same point, so cases that differ only in the cursor
        // flag show which of the two the finder follows. The lock keeps the event generator's task
        // from seeing a half-written position.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        tEventGenerator& core = tEventGenerator::The();
        core.cursorShown = cursor;
        // The cursor is kept in Mercator units but the boat's position in radians, so only the
        // cursor is converted: latitude 10.4 degrees is about 0.1815 radians before the
        // projection.
        core.cursor = LatLonToMercator({latitude * kDegree, longitude * kDegree});
        tNavigationFollower& f = tNavigationFollower::The();
        f.current.valid = 1;
        f.current.position = {latitude * kDegree, longitude * kDegree};
        f.current.heading = course * kDegree;
    }

    // The returned pointer is borrowed: the reference in pages keeps the page alive until
    // TearDown. It stays null if the task did not get through the search, so callers check it
    // first.
    tExitFinderPage* OpenFinder()
    {
        tExitFinderPage* out = nullptr;
        // EXPECT rather than ASSERT, because a fatal gtest assertion can only stand in a function
        // returning void.
        EXPECT_TRUE(InTask([&] {
            auto page = tSharedRef<tExitFinderPage>::New(args);
            pages.emplace_back(page);
            page->SetUp();
            page->Fill();
            page->Search();
            out = page.Get();
        }));
        return out;
    }

    // The rows as shown, the selected one marked with '>'.
    static std::string Rows(tExitFinderPage& page)
    {
        auto* list = dynamic_cast<tTableList*>(page.ControlAt(tExitFinderPage::kExits));
        // The "?" matches no expected row text, so a missing list fails the comparison instead of
        // crashing.
        if (list == nullptr) return "?";
        std::string out;
        for (int32_t r = 0; r < static_cast<int32_t>(page.exits.size()); ++r) {
            // Exits are stored in highway order and a reversed list shows them from the end. With
            // four exits, row 0 maps to index 3 and row 2 to index 1, which is how the south-west
            // case has mile 12 selected in row 2.
            const auto index = static_cast<size_t>(page.reversed != 0 ? page.exits.size() - 1 - r : r);
            if (!out.empty()) out += "|";
            if (r == list->selected) out += ">";
            // The label and the second text are joined by a space even when the second is empty,
            // hence the trailing space in "Mile 12 " and "Exit 9 ".
            out += Str(ExitRowText(page.exits[index], 0));
        }
        return out;
    }

    tCountedHandle screen;
    tSharedRef<tView> view;
    tMutex mutex;
    tPageArgs args;
    // Declared after the mutex, so pages still held when the fixture is destroyed go before the
    // mutex they point to.
    std::vector<tSharedRef<tWindow>> pages;
};

TEST_F(HighwayExitPages, FinderListsAroundTheNearestExitInTheDirectionOfTravel)
{
    // The oracle's merged Coast Hwy: 1 Shore (mile 5), mile 12, 3B Town
    // (20), 4 Hill (28); Ridge Hwy: 9 (40).
    struct tCase {
        const char* where;
        double latitude, longitude, course;
        bool cursor;
        const char* highway;
        const char* rows;
    };
    const tCase cases[] = {
        // The cursor on the first exit: no rows before it, highway order.
        {"cursor at exit 1", 10.400, 20.400, 225, true, "Coast Hwy",
         ">Exit 1 Shore|Mile 12 |Exit 3B Town|Exit 4 Hill"},
        // Between mile 12 and 3B: the course decides the next exit; the
        // cursor takes the nearest in highway order.
        {"boat heading north-east", 10.428, 20.456, 45, false, "Coast Hwy",
         "Exit 1 Shore|Mile 12 |>Exit 3B Town|Exit 4 Hill"},
        {"boat heading south-west", 10.428, 20.456, 225, false, "Coast Hwy",
         "Exit 4 Hill|Exit 3B Town|>Mile 12 |Exit 1 Shore"},
        {"cursor between", 10.428, 20.456, 45, true, "Coast Hwy",
         "Exit 1 Shore|>Mile 12 |Exit 3B Town|Exit 4 Hill"},
        // The nearest road line names the highway, though another
        // highway's exit lies nearer than its own.
        {"beside Ridge Hwy's road", 10.58, 20.35, 90, false, "Ridge Hwy", ">Exit 9 "},
        // Nothing near, or the nearest road line is no highway's: the
        // alphabetically first highway.
        {"far away", -40.0, -100.0, 0, false, "Coast Hwy", ""},
        {"beside a street", 10.91, 20.93, 0, false, "Coast Hwy", ""},
    };
    for (const tCase& c : cases) {
        Place(c.latitude, c.longitude, c.course, c.cursor);
        tExitFinderPage* page = OpenFinder();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Str(page->highway.name), c.highway) << c.where;
        // An empty expectation means the rows are not compared; those cases check the highway
        // alone.
        if (*c.rows != '\0') {
            EXPECT_EQ(Rows(*page), c.rows) << c.where;
        }
    }
}

TEST_F(HighwayExitPages, AHighwayChosenByNameIsKeptWhenNoneIsNear)
{
    // From this position a finder with no earlier choice takes Coast Hwy, so finding Ridge Hwy at
    // the end proves that the choice was kept.
    Place(-40.0, -100.0, 0, false);
    tExitFinderPage* page = OpenFinder();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(InTask([&] { page->SetHighway(Road("Ridge Hwy")); }));
    EXPECT_EQ(Rows(*page), ">Exit 9 ");
    // Opening again (a new fill) far from every highway keeps it.
    ASSERT_TRUE(InTask([&] {
        page->Fill();
        page->Search();
    }));
    EXPECT_EQ(Str(page->highway.name), "Ridge Hwy");
}

TEST_F(HighwayExitPages, OnlyTheLatestServicesAnswerOpensTheExitPage)
{
    // With the cursor on the first exit the list runs in highway order, so row 0 is exit 1 and row
    // 2 is exit 3B.
    Place(10.400, 20.400, 0, true);
    tExitFinderPage* page = OpenFinder();
    ASSERT_NE(page, nullptr);
    auto* list = dynamic_cast<tTableList*>(page->ControlAt(tExitFinderPage::kExits));
    ASSERT_NE(list, nullptr);
    // Two choices, the second before the first answer.
    ASSERT_TRUE(InTask([&] {
        list->SetSelection(0, 0);
        page->OnEditChoice(tExitFinderPage::kExits);
        list->SetSelection(2, 0);
        page->OnEditChoice(tExitFinderPage::kExits);
    }));
    ASSERT_TRUE(WaitUntil(SearchTasksIdle));
    // Idle tasks alone do not show that the details were filed, so the slot's flag is polled too,
    // under the mutex that guards it.
    ASSERT_TRUE(WaitUntil([] {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        return tSearchFrontEnd::The().mapPoints[kExitServicesSlot].followUpReady;
    }));
    (void)TakePageRequests();
    // The requests were emptied just before, so whatever is taken afterwards comes from these two
    // broadcasts. The first opens the page and the second must add nothing.
    ASSERT_TRUE(InTask([&] {
        page->OnBroadcast(kEventMapPointReady);
        page->OnBroadcast(kEventMapPointReady);  // taken once only
    }));
    const auto opened = OpenedWindows(TakePageRequests());
    std::vector<tHighwayExitPage*> exits;
    for (const auto& w : opened) {
        if (auto* p = dynamic_cast<tHighwayExitPage*>(w.Get())) exits.push_back(p);
    }
    ASSERT_EQ(exits.size(), 1u);
    tHighwayExitPage& exit = *exits[0];
    // Kept with the other pages so that TearDown also lets go of this one in a task.
    pages.emplace_back(&exit);
    ASSERT_TRUE(InTask([&] {
        exit.SetUp();
        exit.Fill();
    }));
    // The oracle: 3B Town, mile 20, one group "Fuel" with "Gas Stop".
    EXPECT_EQ(Str(exit.title), "Coast Hwy Exit 3B");
    EXPECT_EQ(exit.openedFromFinder, 1);
    // Fatal on a mismatch, because the next check reads groups[0].
    ASSERT_EQ(exit.result.groupCount, 1);
    EXPECT_EQ(Str(exit.result.groups[0].names), "Fuel");
    auto* info = dynamic_cast<tTextView*>(exit.ControlAt(tHighwayExitPage::kInfo));
    ASSERT_NE(info, nullptr);
}

TEST_F(HighwayExitPages, AnExitWithoutServicesShowsNoneAndRefusesEnter)
{
    tSearchResult result;
    // The texts are the exit's number, second text and mile, in that order. With the number empty,
    // the title falls back to "Mile 45".
    result.texts[0] = tString();
    result.texts[1] = tString("Copenhagen");
    result.texts[2] = tString("45");
    tHighwayExitPage* exit = nullptr;
    ASSERT_TRUE(InTask([&] {
        // A copy, so that the changed page id does not reach the fixture's own arguments.
        tPageArgs blank = args;
        blank.pageId = {0, 0};
        const auto opener = tSharedRef<tWindow>(tSharedRef<tBlankPage>::New(blank));
        pages.emplace_back(opener);
        auto page = tSharedRef<tHighwayExitPage>::New(opener, tExitReference{}, Road("Coast Highway"),
                                                      result, tPageOpenArgs{}, uint8_t{0});
        pages.emplace_back(page);
        page->SetUp();
        page->Fill();
        exit = page.Get();
    }));
    EXPECT_EQ(Str(exit->title), "Coast Highway Mile 45");
    auto* services = dynamic_cast<tTableList*>(exit->ControlAt(tHighwayExitPage::kServices));
    ASSERT_NE(services, nullptr);
    // No group was given, yet the list has one row, the one that says there are none. Choosing it
    // must not open a page.
    EXPECT_EQ(services->GetRowCount(), 1);
    (void)TakePageRequests();
    ASSERT_TRUE(InTask([&] { exit->OnEditChoice(tHighwayExitPage::kServices); }));
    const auto requests = TakePageRequests();
    EXPECT_EQ(CountRequests(requests, 13), 1);  // the refused-key tone
    EXPECT_TRUE(OpenedWindows(requests).empty());
}

}  // namespace
