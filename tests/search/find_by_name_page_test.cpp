// The Find By Name page on a screen of its own, with the DataSearch and
// EventGenerator tasks running: the waypoint source lists only the user's
// waypoints in collation order, keeps the selection by slot when the data
// changes and closes when there is none; the spelled name steps through the
// sorted names; the map-name source shows "Working..." until its search
// answers and then maps the 200 virtual rows onto the window of names;
// the index sources place their fetched windows at both ends of the index,
// show their rows and hand the chosen entry to the opener.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "events/event_generator.h"
#include "events/search_front_end.h"
#include "foundation/number_text.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "kernel/service_registry.h"
#include "search/data_search_task.h"
#include "search/map_search.h"
#include "search/name_index_queries.h"
#include "search/pages/find_by_name_page.h"
#include "search/place_detail_suffix.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "search/support/page_requests.h"
#include "support/page_driver.h"
#include "support/page_test_screen.h"
#include "search/support/search_tasks.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/table_list.h"
#include "ui/framework/blank_page.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

std::string Str(const tString& s)
{
    int32_t n = 0;
    tSharedRef<char> t = s.ToText(&n);
    return t ? std::string(t.Get(), static_cast<size_t>(n)) : std::string();
}

// ----- a scripted name list over a sorted list of names -----------------------------

struct tScriptedName {
    const char* name;
    int32_t occurrences;
};

// The category's names in collation order: "Aton", "Aville" ... "Zville";
// "Springfield" stands for three places apart.
const std::vector<tScriptedName>& CategoryNames()
{
    static const std::vector<tScriptedName> names = [] {
        std::vector<tScriptedName> v;
        static std::vector<std::string> storage;
        for (char a = 'A'; a <= 'Z'; ++a) {
            storage.push_back(std::string(1, a) + "ton");
            storage.push_back(std::string(1, a) + "ville");
        }
        storage.push_back("Springfield");
        std::sort(storage.begin(), storage.end(),
                  [](const std::string& x, const std::string& y) {
                      return tString(x.c_str()).Compare(tString(y.c_str())) < 0;
                  });
        for (const std::string& s : storage) v.push_back({s.c_str(), s == "Springfield" ? 3 : 1});
        return v;
    }();
    return names;
}

// Request 64 as the name list answers it: pageSize names with the first one
// not before the text at rowsBefore (fewer at the start, the window moved
// back at the end).
void ScriptedNameList(const tNameListRequest& r, tMailboxHandle reply)
{
    const auto& names = CategoryNames();
    const auto n = static_cast<int32_t>(names.size());
    int32_t at = 0;
    while (at < n && tString(names[static_cast<size_t>(at)].name).Compare(r.query.text) < 0) ++at;
    int32_t size = std::min<int32_t>(r.query.pageSize, n);
    int32_t start = std::clamp(at - r.query.rowsBefore, 0, n - size);
    tSharedRef<tNameListReply> m = tSharedRef<tNameListReply>::New();
    (void)m->entries.Allocate(static_cast<int16_t>(size));
    for (int32_t i = 0; i < size; ++i) {
        const tScriptedName& s = names[static_cast<size_t>(start + i)];
        m->entries[i].name = tString(s.name);
        m->entries[i].occurrences = s.occurrences;
        m->entries[i].samePlace = s.occurrences == 1 ? 1 : 0;
    }
    m->count = static_cast<int16_t>(size);
    m->selectedRow = static_cast<int16_t>(std::min(at, n - 1) - start);
    (void)MailboxSend(reply, tSharedRef<tMail>(m), kMailCallTimeoutMs);
}

// The name list's scroll over the same names: the window moved by n names
// (fewer at either end), moved set to how far it went.
int32_t ScriptedShift(const tNameListQuery&, tCountedArray<tNameListEntry>& page, int32_t n, int32_t& moved)
{
    const auto& names = CategoryNames();
    const auto total = static_cast<int32_t>(names.size());
    moved = 0;
    if (page.count <= 0) return 1;
    int32_t first = 0;
    while (first < total && tString(names[static_cast<size_t>(first)].name).Compare(page[0].name) != 0) ++first;
    if (first == total) return 1;
    const int32_t size = page.count;
    const int32_t start = std::clamp(first + n, 0, total - size);
    moved = start - first;
    for (int32_t i = 0; i < size; ++i) {
        const tScriptedName& s = names[static_cast<size_t>(start + i)];
        page[i].name = tString(s.name);
        page[i].occurrences = s.occurrences;
        page[i].samePlace = s.occurrences == 1 ? 1 : 0;
    }
    return 0;
}

// A category without names.
void EmptyNameList(const tNameListRequest&, tMailboxHandle reply)
{
    (void)MailboxSend(reply, tSharedRef<tMail>(tSharedRef<tNameListReply>::New()), kMailCallTimeoutMs);
}

// ----- a street index of one library --------------------------------------------------

std::vector<tNameEntry>& Streets()
{
    static std::vector<tNameEntry> streets;
    return streets;
}

int32_t StreetCount(int32_t& n)
{
    n = static_cast<int32_t>(Streets().size());
    return 0;
}
int32_t StreetFirst(tIndexPosition& key)
{
    key = {};
    return Streets().empty() ? 1 : 0;
}
int32_t StreetRank(const tIndexPosition& key, int32_t& p)
{
    p = key.entry;
    return 0;
}
void ReadStreetName(void*, int32_t i, tString& out)
{
    if (i >= 0 && i < static_cast<int32_t>(Streets().size())) out = Streets()[static_cast<size_t>(i)].name;
}
int32_t StreetStep(bool up, const tIndexPosition& key, int32_t cursor, tIndexPosition& out)
{
    const auto n = static_cast<int32_t>(Streets().size());
    out.entry = NameEntryStep(up, n, key.entry, Streets()[static_cast<size_t>(key.entry)].name, cursor, nullptr,
                              &ReadStreetName);
    return 0;
}
// The window of one library (every row stands for one entry).
int32_t StreetWindow(const tIndexPosition& key, int16_t c, int16_t d, tCountedArray<tNameListRow>& page,
                     int16_t& count, int16_t& referenceRow)
{
    const auto n = static_cast<int32_t>(Streets().size());
    const int32_t b = key.entry;
    int32_t f = n - key.entry - 1;
    int32_t before = std::max<int32_t>(d, c - f - 2);
    before = std::min(before, b);
    f = std::min(f, c - before - 1);
    const int32_t rows = std::min<int32_t>(c, f + before + 1);
    (void)page.Allocate(static_cast<int16_t>(rows));
    for (int32_t i = 0; i < rows; ++i) {
        page[i].entry = Streets()[static_cast<size_t>(key.entry - before + i)];
        page[i].position = {0, key.entry - before + i};
        page[i].value = 1;
    }
    count = static_cast<int16_t>(rows);
    referenceRow = static_cast<int16_t>(before);
    return 0;
}
int32_t StreetFind(const tNameEntry& key, tIndexPosition& out)
{
    for (size_t i = 0; i < Streets().size(); ++i) {
        if (Streets()[i].name.Compare(key.name) >= 0) {
            out = {0, static_cast<int32_t>(i)};
            return 0;
        }
    }
    return 1;
}

// What the opener's street callback was given.
std::vector<std::string> gChosenStreets;
void StreetChosen(tWindow&, const tNameEntry& street)
{
    gChosenStreets.push_back(Str(street.name));
}

class FindByNamePageTest : public StoreScreenTest {
public:
    static void SetUpTestSuite()
    {
        StoreScreenTest::SetUpTestSuite();
        StartDataSearchTask();
        StartEventGeneratorTask();
    }

    void SetUp() override
    {
        StoreScreenTest::SetUp();
        view->SetBitmapSet(0);
        tPageArgs args;
        args.pageId = {0, 0};
        args.size = {640, 480};
        args.windowMutex = &mutex;
        args.view = view;
        opener = tSharedRef<tWindow>(tSharedRef<tBlankPage>::New(args));
        savedWorkers = DataSearchWorkers();
        savedQueries = NameIndexQueries();
        DataSearchWorkers().getNameListPage = &ScriptedNameList;
        gChosenStreets.clear();
        Streets().clear();
    }

    void TearDown() override
    {
        ASSERT_TRUE(WaitUntil(SearchTasksIdle));
        // What the pages asked of the GroupManager holds their windows.
        tPageDriver::DropLeftRequests();
        ASSERT_TRUE(InTask([this] {
            if (page) page->Deactivate();
            page.Reset();
            opener.Reset();
        }));
        DataSearchWorkers() = savedWorkers;
        NameIndexQueries() = savedQueries;
        {
            tSearchFrontEnd& fe = tSearchFrontEnd::The();
            tMutexGuard guard(tEventGenerator::The().Mutex());
            fe.running = 0;
            fe.newerWaiting = 0;
            fe.nameList.Clear();
            fe.nameCount = 0;
            fe.nameSelectedRow = 0;
        }
        MapSearchState() = {};
        StoreScreenTest::TearDown();
    }

    int16_t AddWaypoint(const char* name, int32_t kind, int32_t symbol = 10)
    {
        tWaypointRecord w;
        w.name = tString(name);
        w.kind = kind;
        w.symbol = symbol;
        int16_t slot = -1;
        EXPECT_EQ(tDataStorageClient().AddWaypoint(w, slot), kStoreOk);
        return slot;
    }

    // Opens the page as the GroupManager does (set-up, fill, subscriptions,
    // after fill). Call in a task.
    void Open(const tFindByNameArgs& args)
    {
        page = tSharedRef<tFindByNamePage>::New(opener, args);
        ASSERT_TRUE(page);
        page->HandleEvent(kWindowOpen, 0, 0);
    }
    void Key(int32_t pressEvent)
    {
        page->HandleEvent(pressEvent, 0, 0);
        page->HandleEvent(pressEvent + 1, 0, 0);
    }
    [[nodiscard]] tTableList& List() const { return *page->List(); }
    [[nodiscard]] std::string Field() const { return Str(page->NameField()->GetText()); }
    [[nodiscard]] std::string Row(int32_t r) const
    {
        switch (page->args.source) {
        case FindCityNames:
            return Str(page->CityRowText(r));
        case FindStreetNames:
        case FindHighwayNames:
            return Str(page->IndexRowText(r));
        default:
            return Str(page->RowText(r, true));
        }
    }
    [[nodiscard]] std::vector<std::string> WaypointNames() const
    {
        std::vector<std::string> out;
        for (const auto& w : page->waypoints) out.push_back(Str(w.name));
        return out;
    }
    // The answer has been taken once both tasks are idle.
    static void WaitForMatches() { ASSERT_TRUE(WaitUntil(SearchTasksIdle)); }
    void Picture(const std::string& name)
    {
        tSharedRef<tCountedObject> object;
        ASSERT_EQ(CountedHandleGetObject(screen, object), 0);
        auto* context = static_cast<tGraphicsContext*>(object.Get());
        EXPECT_TRUE(WritePng(PictureOutputPath("search", name + ".png"), 640, 480, context->Pixels()));
    }

    tSharedRef<tWindow> opener;
    tSharedRef<tFindByNamePage> page;
    tDataSearchWorkers savedWorkers;
    tNameIndexQueries savedQueries;
};

// ----- waypoint source ----------------------------------------------------------------------

TEST_F(FindByNamePageTest, WaypointSourceListsOnlyUserWaypointsInCollationOrder)
{
    ASSERT_TRUE(InTask([this] {
        AddWaypoint("charlie", 0);
        AddWaypoint("Route Point", 1);
        AddWaypoint("Found Place", 2);
        AddWaypoint("Bravo", 0);
        AddWaypoint("\xc4ngel", 0);  // A with diaeresis: just after plain A
        AddWaypoint("alpha", 0);
        AddWaypoint("Zulu", 0);
        Open(tFindByNameArgs{});
        EXPECT_EQ(WaypointNames(), (std::vector<std::string>{"alpha", "\xc4ngel", "Bravo", "charlie", "Zulu"}));
        EXPECT_EQ(List().GetRowCount(), 5);
        EXPECT_EQ(List().selected, 0);
        EXPECT_EQ(Field(), "alpha");
        // The name field starts in edit mode.
        EXPECT_EQ(page->focusIndex, tFindByNamePage::kName);
        EXPECT_NE(page->editMode, 0);
        EXPECT_EQ(page->closeRequested, 0);
    }));
}

// The page over five waypoints in the start colours, compared by pixel.
TEST_F(FindByNamePageTest, WaypointListMatchesTheGoldenPixels)
{
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(InTask([&] {
        for (const char* name : {"Harbour", "Anchorage", "buoy 12", "Reef", "Fuel Dock"}) AddWaypoint(name, 0);
        Open(tFindByNameArgs{});
        Key(kWindowUpPress);  // the next initial: the second name
        ASSERT_EQ(Field(), "buoy 12");
        // Register -> scheme entry as the unit starts: pen and text black,
        // light bevels, silver faces, the scheme's title colours.
        static constexpr int32_t kEntries[kColorRegisterCount] = {2, 7, 8, 15, 16, 6, 4, 1, 2,
                                                                  3, 9, 10, 13, 14, 17, 18, 1, 0};
        for (int32_t r = 0; r < kColorRegisterCount; ++r) view->SetColorFromScheme(r, kEntries[r]);
        tSharedRef<tCountedObject> object;
        ASSERT_EQ(CountedHandleGetObject(screen, object), 0);
        auto* context = static_cast<tGraphicsContext*>(object.Get());
        std::memset(context->Pixels(), 0, size_t{640} * 480);
        page->Paint();
        pixels.assign(context->Pixels(), context->Pixels() + 640 * 480);
    }));
    EXPECT_EQ(CompareGoldenPicture("search", "find_by_name_waypoints", 640, 480, pixels.data()), "");
}

TEST_F(FindByNamePageTest, WaypointSelectionFollowsItsSlotWhenTheDataChanges)
{
    ASSERT_TRUE(InTask([this] {
        AddWaypoint("Bravo", 0);
        const int16_t charlie = AddWaypoint("Charlie", 0);
        AddWaypoint("Delta", 0);
        Open(tFindByNameArgs{});
        // Choose "Charlie" in the list.
        Key(kWindowEnterPress);
        ASSERT_EQ(page->focusIndex, tFindByNamePage::kList);
        Key(kWindowDownPress);
        ASSERT_EQ(List().selected, 1);
        EXPECT_EQ(Field(), "Charlie");
        // Two names before it arrive; the selection stays on its slot.
        AddWaypoint("Alpha", 0);
        AddWaypoint("Able", 0);
        page->OnBroadcast(37);
        EXPECT_EQ(List().selected, 3);
        EXPECT_EQ(page->waypoints[3].slot, static_cast<uint16_t>(charlie));
        // Its slot gone, the remembered row (clamped) is kept.
        ASSERT_EQ(tDataStorageClient().DeleteWaypoint(charlie), kStoreOk);
        page->OnBroadcast(37);
        EXPECT_EQ(List().selected, 3);
        EXPECT_EQ(Str(page->waypoints[3].name), "Delta");
        EXPECT_EQ(page->closeRequested, 0);
    }));
}

TEST_F(FindByNamePageTest, WaypointSourceClosesWithoutUserWaypoints)
{
    ASSERT_TRUE(InTask([this] {
        AddWaypoint("Route Point", 1);
        Open(tFindByNameArgs{});
        EXPECT_TRUE(page->waypoints.empty());
        EXPECT_NE(page->closeRequested, 0);
        // ENTER without data gives the refused-key tone and opens nothing.
        page->closeRequested = 0;
        page->HandleEvent(kWindowEnterRelease, 0, 0);
        EXPECT_EQ(page->focusIndex, tFindByNamePage::kName);
    }));
}

// UP and DOWN step the character under the cursor through the names, RIGHT
// extends the name when the selected one ends, LEFT at the first character
// starts over and EXIT from the list comes back to the first character.
TEST_F(FindByNamePageTest, SpellingStepsThroughTheSortedWaypointNames)
{
    ASSERT_TRUE(InTask([this] {
        for (const char* name : {"Cab", "Cabin", "Cat", "Cod", "Dog", "Eel"}) AddWaypoint(name, 0);
        Open(tFindByNameArgs{});
        ASSERT_EQ(Field(), "Cab");
        struct tStep {
            int32_t pressEvent;
            const char* field;
            int32_t cursor;
            bool refused;
        };
        const tStep steps[] = {
            {kWindowUpPress, "Dog", 0, false},     // next first letter
            {kWindowUpPress, "Eel", 0, false},
            {kWindowDownPress, "Dog", 0, false},   // previous first letter
            {kWindowDownPress, "Cab", 0, false},
            {kWindowRightPress, "Cab", 1, false},  // inside the name: the cursor moves
            {kWindowUpPress, "Cod", 1, false},     // 'a' -> 'o'
            {kWindowDownPress, "Cab", 1, false},   // 'o' -> 'a'
            {kWindowRightPress, "Cab", 2, false},
            {kWindowUpPress, "Cat", 2, false},     // 'b' -> 't'
            {kWindowDownPress, "Cab", 2, false},   // 't' -> 'b'
            {kWindowRightPress, "Cabin", 3, false},  // past the end: the longer name
            {kWindowRightPress, "Cabin", 4, false},
            {kWindowRightPress, "Cabin", 4, true},   // no longer name: refused
            {kWindowLeftPress, "Cabin", 3, false},
        };
        for (const tStep& s : steps) {
            SCOPED_TRACE(std::string("step to ") + s.field);
            page->refusedToneGiven = 0;
            page->HandleEvent(s.pressEvent, 0, 0);
            EXPECT_EQ(page->refusedToneGiven != 0, s.refused);
            page->HandleEvent(s.pressEvent + 1, 0, 0);
            EXPECT_EQ(Field(), s.field);
            EXPECT_EQ(page->cursor, s.cursor);
            EXPECT_EQ(page->NameField()->cursor, s.cursor);
            EXPECT_EQ(Str(page->waypoints[static_cast<size_t>(List().selected)].name), s.field);
        }
        // Into the list and back: the cursor returns to the first character.
        Key(kWindowEnterPress);
        ASSERT_EQ(page->focusIndex, tFindByNamePage::kList);
        Key(kWindowExitPress);
        EXPECT_EQ(page->focusIndex, tFindByNamePage::kName);
        EXPECT_NE(page->editMode, 0);
        EXPECT_EQ(page->cursor, 0);
        EXPECT_EQ(page->NameField()->cursor, 0);
        // LEFT at the first character starts over and keeps the selection.
        Key(kWindowLeftPress);
        EXPECT_EQ(page->cursor, 0);
        EXPECT_EQ(Field(), "Cabin");
        EXPECT_EQ(page->closeRequested, 0);
        // EXIT on the name field closes the page.
        Key(kWindowExitPress);
        EXPECT_NE(page->closeRequested, 0);
    }));
}

// ----- map-name source ---------------------------------------------------------------

TEST_F(FindByNamePageTest, NameResultPlacement)
{
    struct tCase {
        int32_t count, k, rows, virtualRows;
        tNameWindowPlacement want;
    };
    const tCase cases[] = {
        {5, 2, 14, 200, {0, 0, 5, 2}},         // fits: exactly that long
        {13, 0, 14, 200, {0, 0, 13, 0}},       // fits with one to spare
        {14, 2, 14, 200, {100, 0, 200, 102}},  // the window in the middle
        {14, 0, 14, 200, {100, 0, 200, 100}},  // the start of the names
        {14, 5, 14, 200, {187, 1, 200, 191}},  // the window ends with the last name
        {14, 2, 14, 13, {100, 0, 200, 102}},   // after a short result
    };
    for (const tCase& c : cases) {
        const tNameWindowPlacement w = PlaceNameResult(c.count, c.k, c.rows, c.virtualRows);
        SCOPED_TRACE(std::to_string(c.count) + " names, k " + std::to_string(c.k));
        EXPECT_EQ(w.windowBase, c.want.windowBase);
        EXPECT_EQ(w.firstOffset, c.want.firstOffset);
        EXPECT_EQ(w.virtualRows, c.want.virtualRows);
        EXPECT_EQ(w.selection, c.want.selection);
        // The selected row shows name k.
        EXPECT_EQ(w.selection + w.firstOffset - w.windowBase, c.k);
    }
}

TEST_F(FindByNamePageTest, MapNamesShowWorkingThenTheWindowOfNames)
{
    tFindByNameArgs args;
    args.source = FindMapNames;
    args.category = tString("Cities");
    ASSERT_TRUE(InTask([&] {
        SaveLastName(tString("S"));
        Open(args);
        // Before the answer: "Working..." on the row of position 0 only.
        // (The DataSearch task runs below this task: no answer yet.)
        tMutexGuard guard(mutex);
        ASSERT_EQ(page->matches.count, 0);
        EXPECT_EQ(Row(0), "Working...");
        EXPECT_EQ(Row(1), "");
        EXPECT_EQ(Field(), "S");
        EXPECT_EQ(page->visibleRows, List().VisibleRows() + 1);
    }));
    WaitForMatches();
    ASSERT_TRUE(InTask([&] {
        tMutexGuard guard(mutex);
        ASSERT_EQ(page->closeRequested, 0);
        const int32_t rows = page->visibleRows;
        ASSERT_EQ(page->matches.count, rows);
        // 53 names do not fit: 200 rows, the window at row 100 with the
        // first name not before "S" two rows down.
        EXPECT_EQ(List().GetRowCount(), 200);
        EXPECT_EQ(page->windowBase, 100);
        EXPECT_EQ(page->firstOffset, 0);
        EXPECT_EQ(List().selected, 102);
        EXPECT_EQ(List().firstVisible, 100);
        EXPECT_EQ(Row(100), "Rton");
        EXPECT_EQ(Row(101), "Rville");
        EXPECT_EQ(Row(102), "Springfield (3 items)");
        EXPECT_EQ(Row(103), "Ston");
        EXPECT_EQ(Row(99), "");
        EXPECT_EQ(Row(0), "Working...");
        EXPECT_EQ(Row(100 + rows), "");
        EXPECT_EQ(Str(page->RowText(102, false)), "Springfield");
        view->SetColorFromScheme(5, 6);
        page->Paint();
        Picture("find_by_name_map_names");
    }));
    // Spelling "Y": the window ends with the last name on row 199.
    ASSERT_TRUE(InTask([&] {
        page->NameField()->SetText(tString("Y"));
        page->Reload();
    }));
    WaitForMatches();
    ASSERT_TRUE(InTask([&] {
        tMutexGuard guard(mutex);
        const int32_t rows = page->visibleRows;
        EXPECT_EQ(page->firstOffset, 1);
        EXPECT_EQ(page->windowBase, 200 - rows + 1);
        EXPECT_EQ(Row(199), "Zville");
        EXPECT_EQ(Row(198), "Zton");
        // With the offset, the window's first name is on the row before the
        // base.
        EXPECT_EQ(Row(page->windowBase - 1), Str(page->matches[0].name));
        EXPECT_EQ(Row(page->windowBase - 2), "");
        EXPECT_EQ(Str(page->RowText(List().selected, false)), "Yton");
        // The name is kept for the next opening.
        page->Deactivate();
        EXPECT_EQ(Str(LoadLastName()), "Y");
    }));
}

TEST_F(FindByNamePageTest, MapNamesScrollPastTheFetchedWindowBothWays)
{
    // The page moves the name list's window when the selection passes its
    // first or last row: after each key the selected name and every row
    // shown are the sorted names' own, down past the window to the last
    // name (where a further key is refused) and back up past the window's
    // top to the first. Going up from the window that ends with the last
    // name once skipped a name.
    NameIndexQueries().shiftNameList = &ScriptedShift;
    tFindByNameArgs args;
    args.source = FindMapNames;
    args.category = tString("Cities");
    ASSERT_TRUE(InTask([&] {
        SaveLastName(tString("S"));
        Open(args);
    }));
    WaitForMatches();
    const auto& names = CategoryNames();
    const auto total = static_cast<int32_t>(names.size());
    auto indexOf = [&](const std::string& name) {
        for (int32_t i = 0; i < total; ++i) {
            if (name == names[static_cast<size_t>(i)].name) return i;
        }
        return -1;
    };
    int32_t expected = indexOf("Springfield");
    // ENTER takes the spelled name to the list.
    ASSERT_TRUE(InTask([&] { Key(kWindowEnterPress); }));
    WaitForMatches();
    ASSERT_EQ(page->focusIndex, tFindByNamePage::kList);
    auto check = [&](const char* what) {
        SCOPED_TRACE(std::string(what) + " at name " + std::to_string(expected));
        tMutexGuard guard(mutex);
        EXPECT_EQ(Str(page->RowText(List().selected, false)), names[static_cast<size_t>(expected)].name);
        // The shown rows: consecutive names of the sorted list.
        const int32_t top = List().firstVisible;
        const int32_t base = indexOf(Str(page->RowText(top, false)));
        ASSERT_GE(base, 0) << Str(page->RowText(top, false));
        for (int32_t r = 1; r < List().VisibleRows() && base + r < total; ++r) {
            EXPECT_EQ(Str(page->RowText(top + r, false)), names[static_cast<size_t>(base + r)].name) << r;
        }
    };
    // Down to the last name, then once more: one refused tone, nothing moves.
    while (expected < total - 1) {
        ASSERT_TRUE(InTask([&] { Key(kWindowDownPress); }));
        ++expected;
        check("down");
    }
    (void)TakePageRequests();
    ASSERT_TRUE(InTask([&] { Key(kWindowDownPress); }));
    EXPECT_EQ(CountRequests(TakePageRequests(), kGmPlayTone), 1);
    check("past the last");
    // Up to the first name.
    while (expected > 0) {
        ASSERT_TRUE(InTask([&] { Key(kWindowUpPress); }));
        --expected;
        check("up");
    }
}

// "Aviation" puts an icon column before the names, with 25-pixel rows; rows
// without icon data show no icon (0, 20000).
TEST_F(FindByNamePageTest, AviationNamesHaveAnIconColumn)
{
    for (const char* category : {"Aviation", "Cities"}) {
        SCOPED_TRACE(category);
        tFindByNameArgs args;
        args.source = FindMapNames;
        args.category = tString(category);
        const bool aviation = std::string(category) == "Aviation";
        ASSERT_TRUE(InTask([&] { Open(args); }));
        WaitForMatches();
        ASSERT_TRUE(InTask([&] {
            tMutexGuard guard(mutex);
            EXPECT_EQ(page->aviation != 0, aviation);
            const tTableList& list = List();
            const tTableColumn* first = list.Column(0);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->iconColumn != 0, aviation);
            EXPECT_EQ(first->right, aviation ? 29 : 600);
            const tTableColumn* names = list.Column(aviation ? 1 : 0);
            ASSERT_NE(names, nullptr);
            EXPECT_EQ(names->left, aviation ? 30 : 0);
            EXPECT_EQ(Str(names->header), "Name");
            if (aviation) {
                EXPECT_EQ(list.rowHeight, 25);
                EXPECT_EQ(list.headerHeight, 25);
            }
            for (const int32_t row : {0, List().selected}) {
                int32_t set = -1;
                int32_t icon = -1;
                page->RowIcon(row, set, icon);
                EXPECT_EQ(set, 0);
                EXPECT_EQ(icon, 20000);
            }
            page->Deactivate();
            page.Reset();
        }));
    }
}

TEST_F(FindByNamePageTest, MapNamesWithNothingFoundClose)
{
    DataSearchWorkers().getNameListPage = &EmptyNameList;
    tFindByNameArgs args;
    args.source = FindMapNames;
    args.category = tString("Cities");
    ASSERT_TRUE(InTask([&] {
        // Nothing stored: the name is a single blank, stored at once.
        EXPECT_EQ(Str(LoadLastName()), " ");
        Open(args);
    }));
    WaitForMatches();
    ASSERT_TRUE(InTask([&] {
        tMutexGuard guard(mutex);
        EXPECT_NE(page->closeRequested, 0);
        EXPECT_EQ(page->matches.count, 0);
    }));
}

// ----- index sources --------------------------------------------------------------------

TEST_F(FindByNamePageTest, IndexWindowPlacementAtTheEnds)
{
    struct tCase {
        const char* what;
        int32_t p, before, placedBefore, rows, total;
        tIndexWindowPlacement want;
    };
    const tCase cases[] = {
        {"first entry", 0, 0, 0, 14, 100, {0, 0, 0}},
        {"second entry", 1, 1, 1, 14, 100, {0, 0, 1}},
        {"middle", 50, 1, 1, 14, 100, {49, 0, 50}},
        {"window moved back by the fetch", 95, 1, 8, 14, 100, {87, 0, 95}},
        {"last entry, fetch at the end", 99, 1, 12, 14, 100, {87, 0, 99}},
        {"rows passing the end", 95, 1, 1, 14, 100, {87, 7, 88}},
        {"index shorter than the rows", 3, 1, 1, 14, 5, {0, 2, 1}},
        {"single entry", 0, 0, 0, 14, 1, {0, 0, 0}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const tIndexWindowPlacement w = PlaceIndexWindow(c.p, c.before, c.placedBefore, c.rows, c.total);
        EXPECT_EQ(w.first, c.want.first);
        EXPECT_EQ(w.endShift, c.want.endShift);
        EXPECT_EQ(w.selection, c.want.selection);
        EXPECT_GE(w.first, 0);
    }
}

TEST_F(FindByNamePageTest, StreetAndCityRowTexts)
{
    struct tCase {
        const char* name;
        const char* type;
        int32_t prefix, suffix;
        const char* shows;
    };
    const tCase cases[] = {
        {"Main", "St", 1, 0, "N Main St"},
        {"Main", "St", 0, 2, "Main St NE"},
        {"5", "", 9, 0, "I-5"},
        {"Pine", "", 0, 8, "Pine NW"},
        {"Pine", "Ave", 0, 0, "Pine Ave (St, Ave, Pl...)"},
        {"Old Road (closed)", "", 0, 0, "Old Road (closed)"},
        {"Coast", "", 12, 0, "Hwy Coast"},
    };
    for (const tCase& c : cases) {
        tNameEntry e;
        e.name = tString(c.name);
        e.detail = tString(c.type);
        e.highNibble = c.prefix;
        e.lowNibble = c.suffix;
        EXPECT_EQ(Str(StreetRowText(e, 0)), c.shows);
    }
    tPlaceTexts city;
    city.city = tString("Olympia");
    city.region = tString("WA");
    EXPECT_EQ(Str(FormatCityField(city)), "Olympia, WA");
    city.region = tString("Washington");
    EXPECT_EQ(Str(FormatCityField(city)), "Olympia");
    city.region = tString("W");
    EXPECT_EQ(Str(FormatCityField(city)), "Olympia");
}

TEST(FindByNameDetail, SuffixOfASinglePlace)
{
    struct tCase {
        const char* name;
        const char* category;
        const char* city;
        const char* state;
        const char* country;
        const char* suffix;
    };
    const tCase cases[] = {
        {"Olympia", "Cities", "", "WA", "USA", ", WA"},
        {"Bergen", "Cities - Large", "", "Vestland", "Norway", " Norway"},
        {"Bergen", "Cities", "", "", "", ""},
        {"Bergen", "Cities", "", "Vestland", "", ""},  // a long state and no country
        {"Fuel Dock", "Marinas", "Bergen", "", "Norway", " (Bergen)"},
        {"A Very Long Place Name", "Marinas", "Bergen", "", "", ""},  // 22 characters
        {"Nineteen Characters", "Marinas", "Bergen", "", "", " (Bergen)"},
        {"Fuel Dock", "Marinas", "", "WA", "USA", ""},
        {"Town", "City", "Bergen", "", "", " (Bergen)"},  // "City" is not "Cities"
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tPlaceRecord place;
        place.category = tString(c.category);
        place.texts[0] = tString(c.city);
        place.texts[2] = tString(c.state);
        place.texts[3] = tString(c.country);
        EXPECT_EQ(Str(PlaceRecordDetailSuffix(tString(c.name), place)), c.suffix);
    }
}

TEST_F(FindByNamePageTest, IndexSourcesWithoutDataShowTheirMessageAndClose)
{
    for (const int32_t source : {FindStreetNames, FindCityNames, FindHighwayNames}) {
        SCOPED_TRACE(source);
        tFindByNameArgs args;
        args.source = source;
        ASSERT_TRUE(InTask([&] {
            Open(args);
            EXPECT_NE(page->closeRequested, 0);
            EXPECT_EQ(page->WindowCount(), 0);
            page->Deactivate();
            page.Reset();
        }));
    }
}

TEST_F(FindByNamePageTest, StreetIndexOpensAtTheKeyStepsAndHandsTheChoiceToTheOpener)
{
    const char* names[] = {"Alder", "Ash", "Beech", "Birch", "Cedar", "Elm", "Fir", "Hazel", "Larch", "Lime",
                           "Maple", "Oak", "Pine", "Poplar", "Rowan", "Spruce", "Walnut", "Willow", "Yew"};
    for (const char* n : names) {
        tNameEntry e;
        e.name = tString(n);
        e.detail = tString("St");
        Streets().push_back(e);
    }
    tStreetIndexFamily& f = NameIndexQueries().streets;
    f = {&StreetCount, &StreetFirst, &StreetRank, &StreetStep, &StreetWindow, &StreetFind};
    tFindByNameArgs args;
    args.source = FindStreetNames;
    args.onStreet = &StreetChosen;
    args.streetStart = 1;
    args.streetKey.name = tString("Walnut");
    ASSERT_TRUE(InTask([&] {
        Open(args);
        ASSERT_EQ(page->closeRequested, 0);
        const int32_t rows = page->visibleRows;
        ASSERT_LT(rows, 19);
        EXPECT_EQ(List().GetRowCount(), 19);
        EXPECT_EQ(List().selected, 16);
        EXPECT_EQ(Field(), "Walnut");
        EXPECT_EQ(Row(16), "Walnut St (St, Ave, Pl...)");
        // The window reaches the last entry.
        EXPECT_EQ(Row(18), "Yew St (St, Ave, Pl...)");
        EXPECT_EQ(page->windowBase + page->WindowCount(), 19);
        // UP on the first character: the next initial.
        Key(kWindowUpPress);
        EXPECT_EQ(Field(), "Yew");
        EXPECT_EQ(List().selected, 18);
        // LEFT at the first character starts over at "A".
        Key(kWindowLeftPress);
        EXPECT_EQ(Field(), "Alder");
        EXPECT_EQ(List().selected, 0);
        EXPECT_EQ(page->windowBase, 0);
        // Down the list to the end: every row on the way shows its entry.
        Key(kWindowEnterPress);
        ASSERT_EQ(page->focusIndex, tFindByNamePage::kList);
        for (int32_t r = 1; r < 19; ++r) {
            Key(kWindowDownPress);
            ASSERT_EQ(List().selected, r);
            EXPECT_EQ(Field(), names[r]);
            EXPECT_EQ(Row(r), std::string(names[r]) + " St (St, Ave, Pl...)");
        }
        page->refusedToneGiven = 0;
        page->HandleEvent(kWindowDownPress, 0, 0);
        EXPECT_NE(page->refusedToneGiven, 0);
        page->HandleEvent(kWindowDownRelease, 0, 0);
        EXPECT_EQ(List().selected, 18);
        // Back up one and choose.
        Key(kWindowUpPress);
        EXPECT_EQ(Field(), "Willow");
        Key(kWindowEnterPress);
        EXPECT_EQ(gChosenStreets, (std::vector<std::string>{"Willow"}));
        EXPECT_NE(page->closeRequested, 0);
    }));
}

}  // namespace
