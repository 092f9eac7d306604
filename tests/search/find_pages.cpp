// The map categories page (1/2035), the "Find..." page (1/2036) and "Find
// By" (1/2037) worked by their keys over a store of the test's own: which
// rows each lists from the named attributes and the user-data flags, what
// a toggle writes, the remembered rows, the refused keys, the errors, the
// pages each choice opens, and quick save. The pages are painted once each
// for the pixel goldens.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "events/event_generator.h"
#include "foundation/streams.h"
#include "foundation/group_manager_requests.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/display_settings.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "maps/database/map_options.h"
#include "plotter/pages/waypoint_new_page.h"
#include "search/pages/categories_page.h"
#include "search/pages/find_by_name_page.h"
#include "search/pages/find_by_page.h"
#include "search/pages/find_pages.h"
#include "support/page_requests.h"
#include "support/png_io.h"
#include "support/search_tasks.h"
#include "support/task_harness.h"
#include "ui/controls/table_list.h"
#include "userdata/feature_modes.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_manager_client.h"
#include "ui/services/backlight.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// A null buffer from ToText comes back as an empty string, so a text that was not set and one set
// to nothing compare alike in the tests.
std::string Text(const tString& s)
{
    const tSharedRef<char> t = s.ToText();
    return t ? std::string(t.Get()) : std::string();
}

using tRows = std::vector<std::string>;

// The texts of a list's name column (the last column).
tRows Rows(const tTableList& list)
{
    tRows rows;
    // A list without columns gives an empty vector, so a comparison with the expected rows fails
    // with a readable message instead of following a null pointer.
    tTableColumn* column = list.lastColumn.Get();
    if (column == nullptr) return rows;
    for (int32_t r = 0; r < column->textCells.Count(); ++r) rows.push_back(Text(column->textCells.Get(r)->text));
    return rows;
}

// The enabled flags of the same cells Rows() reads, so index n here belongs to row n there. A
// greyed row shows as 0.
std::vector<int> Enabled(const tTableList& list)
{
    std::vector<int> enabled;
    tTableColumn* column = list.lastColumn.Get();
    if (column == nullptr) return enabled;
    for (int32_t r = 0; r < column->textCells.Count(); ++r) enabled.push_back(column->textCells.Get(r)->enabled);
    return enabled;
}

// The drawn marks of the map page's check column (1 checked).
std::vector<int> Checks(const tTableList& list)
{
    std::vector<int> checks;
    tTableColumn* column = list.firstColumn.Get();
    // A list whose first column holds no icons gives an empty vector. Callers that index the
    // result, as in Checks(list)[4], must therefore use it only on a list that has the check
    // column and enough rows.
    if (column == nullptr || column->iconColumn == 0) return checks;
    for (int32_t r = 0; r < column->iconCells.Count(); ++r) checks.push_back(column->iconCells.Get(r)->icon == 41);
    return checks;
}

// One map category as Categories() writes it. The drawn value becomes the named attribute, while
// listed and searchable become the presence flags. Subcategories are all written as drawn.
struct tCategory {
    const char* name;
    bool listed;
    bool searchable;
    bool drawn;
    std::vector<const char*> subs;  // listed; searchable like the category
};

// Every test gets a store file, a view and a 640 by 480 picture of its own. Window code runs
// inside InTask, and what the windows ask of the GroupManager is gathered by Take() into mOpened
// and mTones, which the tests then read.
class FindPages : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        InstallPageRequests();
        ASSERT_TRUE(InTask([] { RegisterBuiltinBitmaps(); }));
    }

    // Requests left by earlier work are dropped first, then the store is started and installed
    // before any page or client uses it. The drawing chain is built from the bottom up: pixels,
    // context, surface, view.
    void SetUp() override
    {
        (void)TakePageRequests();
        // The process id keeps test processes running side by side off each other's file. A file
        // left under the same name is removed so that the store starts empty.
        mPath = std::string("/tmp/find-pages-") + std::to_string(::getpid()) + ".dat";
        std::remove(mPath.c_str());
        mStore = std::make_unique<tDataStore>();
        ASSERT_TRUE(mStore->StartStore(mPath.c_str()));
        mPrevious = DataStoreInstall(mStore.get());
        ResetShared();
        // One byte for each pixel, 307200 in all. Golden() clears the same number, so the two
        // sizes must change together.
        mPixels = tSharedRef<uint8_t>::NewArray(640 * 480);
        mContext = tSharedRef<tGraphicsContext>::New(mPixels.Get(), 640, 480, &ResourceManager());
        ASSERT_EQ(mSurface.Bind(tSharedRef<tCountedObject>(mContext)), 0);
        mView = tSharedRef<tView>::New();
        mView->SetSurface(mSurface);
    }

    // The order matters: the pages go while the test's store is still installed, then the previous
    // store is put back, and only then is the test's store destroyed and its file removed. The
    // installed pointer thus does not outlive its store.
    void TearDown() override
    {
        // The windows are released in a task, as they were made and driven in one. mOpened goes
        // too because it holds counts of its own on windows.
        ASSERT_TRUE(InTask([this] {
            mOpened.clear();
            mPage.Reset();
            mRequester.Reset();
        }));
        (void)TakePageRequests();
        ResetShared();
        (void)DataStoreInstall(mPrevious);
        mStore.reset();
        std::remove(mPath.c_str());
    }

    // Puts back the state that lives outside the fixture: the remembered rows of both page modes,
    // demo mode and the cursor. Loops over cases call it as well, so that each case counts its
    // DOWN presses from row 0.
    static void ResetShared()
    {
        RememberedCategoryRows(0) = {};
        RememberedCategoryRows(1) = {};
        tEventGenerator::The().ApplyDemoMode(false);
        tEventGenerator::The().cursorShown = false;
        tEventGenerator::The().cursor = tMercatorPoint{};
    }

    // The named attributes as the map database leaves them.
    void Categories(const std::vector<tCategory>& categories)
    {
        // Both kinds of record are cleared before being written, so a test may call this again to
        // shorten the lists under a remembered row.
        ASSERT_TRUE(InTask([&categories] {
            tDataStorageClient store;
            (void)store.ClearNamedAttributes();
            // The first pass writes an attribute for every entry, including those that are not
            // listed. "Unlisted" thus has an attribute saying drawn but gets no presence below.
            for (const tCategory& c : categories) {
                const tString name(c.name);
                (void)store.SetNamedAttribute(name, c.drawn ? 1 : 0);
                for (const char* sub : c.subs) (void)store.SetNamedSubAttribute(name, tString(sub), 1);
            }
            (void)store.ClearNamedPresence();
            // The second pass marks what the map data holds. "Wrecks" gets presence true with
            // searchable false, which puts it on the map categories page but keeps it off
            // "Find...".
            for (const tCategory& c : categories) {
                if (!c.listed) continue;
                const tString name(c.name);
                (void)store.SetNamedPresence(name, true, c.searchable);
                for (const char* sub : c.subs) (void)store.SetNamedSubPresence(name, tString(sub), 1, c.searchable);
            }
        }));
    }

    // Adds a waypoint with nothing set but its name and kind. The slot is filled by the store and
    // not needed here; the kind decides whether the pages count it as a user waypoint.
    static void AddWaypoint(int32_t kind)
    {
        ASSERT_TRUE(InTask([kind] {
            tWaypointRecord w;
            w.name = tString("W");
            w.kind = kind;
            int16_t slot = -1;
            EXPECT_EQ(tDataStorageClient().AddWaypoint(w, slot), kStoreOk);
        }));
    }

    // A page made by the page factory, opened.
    tCategoriesPage* Open(tPageId id)
    {
        // The page is made and opened in one task and held by mPage. The returned pointer is only
        // borrowed: the next Open() or OpenChooser() replaces mPage, so a pointer from an earlier
        // call must not be used after it.
        EXPECT_TRUE(InTask([this, id] {
            tPageArgs args;
            args.pageId = id;
            args.size = tPageSize{640, 480};
            args.windowMutex = &mMutex;
            args.view = mView;
            mPage = MakeCategoriesPage(args);
            mPage->HandleEvent(kWindowOpen, 0, 0);
        }));
        // Gathers whatever the page asked for while opening, so that it is not counted with the
        // first key press.
        Take();
        // The cast is unchecked and relies on the factory giving a tCategoriesPage for the id,
        // which holds for the two ids the tests pass.
        return static_cast<tCategoriesPage*>(mPage.Get());
    }

    // "Find..." opened by a page that wants a place picked.
    tCategoriesPage* OpenChooser(const tPageOpenArgs& args, uint8_t newWaypointFlag)
    {
        // The requester is made only to have a page to open the chooser from; it gets no open
        // event itself. The chooser arrives as a request, which Take() turns into an opened
        // window.
        EXPECT_TRUE(InTask([this, &args, newWaypointFlag] {
            tPageArgs pageArgs;
            pageArgs.pageId = kMapCategoriesPageId;
            pageArgs.windowMutex = &mMutex;
            pageArgs.view = mView;
            mRequester = MakeCategoriesPage(pageArgs);
            OpenFindChooser(*mRequester, args, newWaypointFlag);
        }));
        Take();
        // Exactly one window is expected, so a test that has opened others must clear mOpened
        // before it calls this.
        EXPECT_EQ(mOpened.size(), 1u);
        if (mOpened.empty()) return nullptr;
        // mPage takes its count before the vector is cleared, or the chooser could lose its last
        // one. With mOpened empty, Opened() later finds only what the chooser itself opens.
        mPage = mOpened.front();
        mOpened.clear();
        return dynamic_cast<tCategoriesPage*>(mPage.Get());
    }

    // The pages under test and the messages they show are opened in turn
    // as they are handed to the GroupManager; the search pages Find By
    // opens are only kept (opening them would start searches).
    static bool Opens(const tWindow& w)
    {
        // A window type missing from this list is still recorded in mOpened but gets no open
        // event, so a new page that must run its opening code has to be added here.
        return dynamic_cast<const tCategoriesPage*>(&w) != nullptr || dynamic_cast<const tFindByPage*>(&w) != nullptr ||
               dynamic_cast<const tMessageWindow*>(&w) != nullptr || dynamic_cast<const tNewWaypointPage*>(&w) != nullptr;
    }
    // Moves the waiting requests into the fixture: tones are added to mTones and windows appended
    // to mOpened in the order they were asked for. Code that sends events without Press() must
    // call this itself before looking at either.
    void Take()
    {
        const auto requests = TakePageRequests();
        mTones += CountRequests(requests, kGmPlayTone);
        for (const tSharedRef<tWindow>& w : OpenedWindows(requests)) {
            mOpened.push_back(w);
            if (!Opens(*w)) continue;
            // The task keeps its body for good: it is given the window, not
            // a count of it, or the window (and what it holds) would never go.
            tWindow* window = w.Get();
            EXPECT_TRUE(InTask([window] { window->HandleEvent(kWindowOpen, 0, 0); }));
            // What the opened window asks for counts too.
            const auto more = TakePageRequests();
            mTones += CountRequests(more, kGmPlayTone);
            // Windows asked for during an opening are recorded but not opened in their turn. This
            // is how the message of a Find By page that refuses to open is found: its text can be
            // read without opening it.
            for (const tSharedRef<tWindow>& m : OpenedWindows(more)) mOpened.push_back(m);
        }
    }

    // Relies on each key's release event being numbered one above its press. Both go in one task,
    // so a test that needs the state between them sends the events by hand.
    void Press(tWindow* window, int32_t pressEvent)
    {
        ASSERT_TRUE(InTask([window, pressEvent] {
            window->HandleEvent(pressEvent, 0, 0);
            window->HandleEvent(pressEvent + 1, 0, 0);
        }));
        Take();
    }

    // Each step is a full press and release, not a held key, and a count of 0 leaves the row where
    // it is.
    void Down(tWindow* window, int n)
    {
        for (int i = 0; i < n; ++i) Press(window, kWindowDownPress);
    }

    // Searches from the newest window back and gives null if there is none of the type. Nothing is
    // taken out, so a test clears mOpened before it asks whether a later key opened a window.
    template <class T>
    T* Opened()
    {
        for (auto it = mOpened.rbegin(); it != mOpened.rend(); ++it) {
            if (auto* p = dynamic_cast<T*>(it->Get())) return p;
        }
        return nullptr;
    }

    // Gives the newest message as "title: text", or an empty string when no message was opened.
    std::string MessageText()
    {
        // The message's own line breaks as blanks, a paragraph's as "|".
        const tMessageWindow* m = Opened<tMessageWindow>();
        if (m == nullptr) return std::string();
        std::string text = Text(m->text);
        // For "a\n\nb" the break is found at 1, the two characters become "|" and the search goes
        // on at 2, giving "a|b". A single break is replaced by a blank in the same way. At the end
        // of the text the comparison sees one character and is simply unequal.
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) {
            const bool paragraph = text.compare(at, 2, "\n\n") == 0;
            text.replace(at, paragraph ? 2 : 1, paragraph ? "|" : " ");
        }
        return Text(m->title) + ": " + text;
    }

    // Paints the window into the fixture's pixels and compares them with the stored picture. The
    // result is empty on a match, so the tests compare it with "".
    std::string Golden(tWindow* window, const std::string& name)
    {
        // Pages painted earlier in the same test share this buffer, so it is cleared to keep their
        // pixels out of the picture.
        std::memset(mPixels.Get(), 0, 640 * 480);
        EXPECT_TRUE(InTask([this, window] {
            // Default display settings are applied, and the screen colours set up from them,
            // before the redraw. The picture then does not depend on settings left by another
            // test.
            const tDisplaySettings unit;
            ResourceManager().ApplyDisplaySettings(unit.contrast, unit.brightness, unit.transparency,
                                                   unit.displayMode);
            SetUpScreenColours(*mView);
            window->HandleEvent(kWindowRedrawFirst + 2, 0, 0);
        }));
        return CompareGoldenPicture("search", name, 640, 480, mPixels.Get());
    }

    std::string mPath;
    std::unique_ptr<tDataStore> mStore;
    // The store installed before this test, put back by TearDown().
    tDataStore* mPrevious = nullptr;
    // The pages are given its address, so it must outlive every window the fixture holds.
    tMutex mMutex;
    // The context works on a plain pointer into this array, so the array has to stay as long as
    // the context is drawn to.
    tSharedRef<uint8_t> mPixels;
    tSharedRef<tGraphicsContext> mContext;
    tCountedHandle mSurface;
    tSharedRef<tView> mView;
    tSharedRef<tWindow> mPage;
    // Kept beside mPage so that the page that opened a chooser still exists while the chooser is
    // worked.
    tSharedRef<tWindow> mRequester;
    std::vector<tSharedRef<tWindow>> mOpened;
    // A running total; tests set it to 0 just before the key whose tones they count.
    int32_t mTones = 0;
};

// Each entry stands for one listing rule: an ordinary category with one subcategory that is held
// back, one that is drawn off and not searchable, one that depends on the feature mode, and one
// the map data does not hold. "Aviation" comes after "Marinas" here but is listed before it.
const std::vector<tCategory> kMapData = {
    {"Marinas", true, true, true, {"Fuel", "Runway Extensions", "Repairs"}},
    {"Wrecks", true, false, false, {"Deep", "Shallow"}},
    {"Aviation", true, true, true, {"Airports"}},
    {"Unlisted", false, true, true, {}},
};

}  // namespace

TEST_F(FindPages, WithoutMapDataOnlyTheUserRowsAreListed)
{
    Categories({});
    const tCategoriesPage* map = Open(kMapCategoriesPageId);
    EXPECT_EQ(Text(map->title), "Map Categories Drawn");
    // The three user rows come first on this page, so the first map category in the later tests is
    // row 3. On "Find..." there is one user row and the first map category is row 1.
    EXPECT_EQ(Rows(*map->CategoryList()), (tRows{"My Waypoints", "My Icons", "My Trails"}));
    EXPECT_EQ(Checks(*map->CategoryList()), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(Rows(*map->SubcategoryList()), (tRows{"Names", "Symbols", "Distances"}));
    EXPECT_EQ(Checks(*map->SubcategoryList()), (std::vector<int>{1, 1, 0}));

    tCategoriesPage* find = Open(kFindPageId);
    EXPECT_EQ(Text(find->title), "Find...");
    EXPECT_EQ(Rows(*find->CategoryList()), (tRows{"My Waypoints"}));
    EXPECT_EQ(Rows(*find->SubcategoryList()), (tRows{"Saved", "New"}));
    EXPECT_EQ(Text(find->CategoryList()->helpText), "Press ENT to search for waypoints in this category.");
    EXPECT_TRUE(find->QuickSave());
    EXPECT_TRUE(find->CalloutShown());
    // A plain repaint keeps the quick-save hint; one with the help pop-up
    // (window event 45) ends it.
    ASSERT_TRUE(InTask([find] {
        find->HandleEvent(kWindowRedrawFirst + 2, 0, 0);
    }));
    EXPECT_TRUE(find->CalloutShown());
    ASSERT_TRUE(InTask([find] {
        find->HandleEvent(kWindowRedrawFirst + 4, 0, 0);
    }));
    EXPECT_FALSE(find->CalloutShown());
}

TEST_F(FindPages, ListedCategoriesByPageAndFeatureMode)
{
    struct tCase {
        tPageId page;
        int32_t featureMode;
        tRows categories;
        int down;  // to the category whose subcategories are checked
        tRows subcategories;
    };
    const tCase cases[] = {
        // In the attribute table's order. Unlisted entries never show; "Aviation" only with feature mode 2;
        // "Runway Extensions" never.
        {kMapCategoriesPageId, 0, {"My Waypoints", "My Icons", "My Trails", "Marinas", "Wrecks"}, 3,
         {"Fuel", "Repairs"}},
        {kMapCategoriesPageId, 2, {"My Waypoints", "My Icons", "My Trails", "Aviation", "Marinas", "Wrecks"}, 3,
         {"Airports"}},
        // "Find..." lists only what can be searched.
        {kFindPageId, 0, {"My Waypoints", "Marinas"}, 1, {"Fuel", "Repairs"}},
        {kFindPageId, 2, {"My Waypoints", "Aviation", "Marinas"}, 1, {"Airports"}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page.number << " mode " << c.featureMode);
        ResetShared();
        // The mode is stored before the page is opened, so that the page finds it when it fills
        // its lists.
        ASSERT_TRUE(InTask([&c] {
            tFeatureModeRecord modes;
            modes.value = c.featureMode;
            tMemoryStream out;
            WriteFeatureModes(out, modes);
            EXPECT_EQ(tDataStorageClient().WriteRecord(kFeatureModeGroup, 0, out), kStoreOk);
        }));
        Categories(kMapData);
        tCategoriesPage* page = Open(c.page);
        EXPECT_EQ(Rows(*page->CategoryList()), c.categories);
        // Row 3 of the map page is "Marinas" in mode 0 but "Aviation" in mode 2, because the extra
        // category moves the others down. The same holds for row 1 of "Find...".
        Down(page, c.down);
        EXPECT_EQ(Rows(*page->SubcategoryList()), c.subcategories);
    }
}

TEST_F(FindPages, TogglesWriteTheMapCategoryFlagsAndTheirCopy)
{
    struct tCase {
        int down;          // Category row
        bool subcategory;  // chosen on the Subcategory list
        int subDown;
        eMapCategory flag;
    };
    const tCase cases[] = {
        {0, false, 0, kCategoryWaypoints},     {0, true, 0, kCategoryWaypointNames},
        {0, true, 1, kCategoryWaypointSymbols}, {0, true, 2, kCategoryWaypointDistances},
        {1, false, 0, kCategoryIcons},          {2, false, 0, kCategoryTrails},
    };
    Categories({});
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag);
        ResetShared();
        tMapCategories before0, before1;
        ASSERT_TRUE(InTask([&before0, &before1] {
            // Entry 1 differs from entry 0 in a byte no toggle copies.
            LoadMapCategories(0, before0);
            LoadMapCategories(1, before1);
            // With the grid byte made different, a toggle that copied the whole of entry 0 over
            // entry 1 would show up below. Only the toggled flag may be carried across.
            before1.flag[kCategoryGrid] = before0.flag[kCategoryGrid] != 0 ? 0 : 1;
            StoreMapCategories(1, before1);
        }));
        tCategoriesPage* page = Open(kMapCategoriesPageId);
        Down(page, c.down);
        if (c.subcategory) {
            Press(page, kWindowRightPress);
            // Checked before moving on, since with the focus still on the Category list the DOWN
            // presses would change the category instead.
            ASSERT_EQ(page->focusIndex, tCategoriesPage::kSubcategoryList);
            Down(page, c.subDown);
        }
        Press(page, kWindowEnterPress);
        tMapCategories after0, after1;
        ASSERT_TRUE(InTask([&after0, &after1] {
            LoadMapCategories(0, after0);
            LoadMapCategories(1, after1);
        }));
        // All bytes of entry 0 are compared, so a toggle that also touches a neighbouring flag
        // fails here.
        for (int32_t b = 0; b < kMapCategoryCount; ++b) {
            const int expected0 = b == c.flag ? !before0.flag[b] : before0.flag[b];
            EXPECT_EQ(after0.flag[b], expected0) << "entry 0 byte " << b;
        }
        EXPECT_EQ(after1.flag[c.flag], after0.flag[c.flag]);
        EXPECT_EQ(after1.flag[kCategoryGrid], before1.flag[kCategoryGrid]);
        // The list shows the new state at once.
        const tTableList* list = c.subcategory ? page->SubcategoryList() : page->CategoryList();
        const int row = c.subcategory ? c.subDown : c.down;
        EXPECT_EQ(Checks(*list)[static_cast<size_t>(row)], after0.flag[c.flag]);
        // Toggled back for the next case.
        Press(page, kWindowEnterPress);
    }
}

TEST_F(FindPages, ACategoryDrawnOffGreysItsSubcategoriesAndIsStoredOnClose)
{
    Categories(kMapData);
    tCategoriesPage* page = Open(kMapCategoriesPageId);
    // Rows 0 to 2 are the user's and row 3 is "Marinas". "Aviation" is absent because no feature
    // mode has been stored.
    Down(page, 4);  // "Wrecks", drawn off
    EXPECT_EQ(Rows(*page->SubcategoryList()), (tRows{"Deep", "Shallow"}));
    EXPECT_EQ(Enabled(*page->SubcategoryList()), (std::vector<int>{0, 0}));
    EXPECT_EQ(Checks(*page->CategoryList())[4], 0);

    Press(page, kWindowEnterPress);
    EXPECT_EQ(Enabled(*page->SubcategoryList()), (std::vector<int>{1, 1}));
    EXPECT_EQ(Checks(*page->CategoryList())[4], 1);

    // A subcategory toggles its own attribute.
    Press(page, kWindowRightPress);
    Down(page, 1);
    Press(page, kWindowEnterPress);
    // Starts at 9 so that a call that leaves it unwritten cannot pass for drawn off.
    uint8_t drawn = 9, listed = 0, searchable = 0, missing = 0;
    ASSERT_TRUE(InTask([&] {
        (void)tDataStorageClient().GetNamedSubAttributes(tString("Wrecks"), tString("Shallow"), drawn, listed,
                                                         searchable, missing);
    }));
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(Checks(*page->SubcategoryList()), (std::vector<int>{1, 0}));

    // EXIT closes on its release; with a change the map is told to draw
    // again (event 37), without one it is not.
    tCountingWindow listener;
    // The press goes alone to show that it does not close the page yet. The Press() that follows
    // sends another press and then the release.
    ASSERT_TRUE(InTask([page] { page->HandleEvent(kWindowExitPress, 0, 0); }));
    EXPECT_EQ(page->closeRequested, 0);
    Press(page, kWindowExitPress);
    EXPECT_EQ(page->closeRequested, 1);
    EXPECT_EQ(listener.Count(37), 1);
    // The count is cleared so that the second visit, which changes nothing, must leave it at 0.
    listener.Reset();
    page = Open(kMapCategoriesPageId);
    Press(page, kWindowExitPress);
    EXPECT_EQ(page->closeRequested, 1);
    EXPECT_EQ(listener.Count(37), 0);
}

TEST_F(FindPages, EachModeReopensWhereItWasLeftAndClampsToShorterLists)
{
    Categories(kMapData);
    tCategoriesPage* map = Open(kMapCategoriesPageId);
    Down(map, 4);
    Press(map, kWindowExitPress);
    tCategoriesPage* find = Open(kFindPageId);
    EXPECT_EQ(find->CategoryList()->selected, 0);
    Down(find, 1);
    Press(find, kWindowExitPress);

    // The map page comes back at 4 and "Find..." at 1, so neither visit has overwritten the
    // other's row. The subcategories must belong to the restored row, not to row 0.
    map = Open(kMapCategoriesPageId);
    EXPECT_EQ(map->CategoryList()->selected, 4);
    EXPECT_EQ(Rows(*map->SubcategoryList()), (tRows{"Deep", "Shallow"}));
    find = Open(kFindPageId);
    EXPECT_EQ(find->CategoryList()->selected, 1);
    EXPECT_EQ(Rows(*find->SubcategoryList()), (tRows{"Fuel", "Repairs"}));

    // One map category left: the remembered row moves to the last row.
    Categories({{"Marinas", true, true, true, {"Fuel"}}});
    // The remembered row is 4 but the list now has four rows, 0 to 3, so the page opens on 3.
    map = Open(kMapCategoriesPageId);
    EXPECT_EQ(map->CategoryList()->selected, 3);
    EXPECT_EQ(Rows(*map->SubcategoryList()), (tRows{"Fuel"}));
    // None left: the last user row.
    Categories({});
    map = Open(kMapCategoriesPageId);
    EXPECT_EQ(map->CategoryList()->selected, 2);
    // Row 2 is "My Trails", which has no subcategories, so the list must be empty and not still
    // hold those of another category.
    EXPECT_TRUE(Rows(*map->SubcategoryList()).empty());
}

TEST_F(FindPages, RightIsRefusedWhereThereIsNoSubcategory)
{
    Categories({{"Marinas", true, true, true, {}}});
    struct tCase {
        tPageId page;
        int down;
        bool refused;
    };
    const tCase cases[] = {
        {kMapCategoriesPageId, 0, false},  // My Waypoints
        {kMapCategoriesPageId, 1, true},   // My Icons
        {kMapCategoriesPageId, 2, true},   // My Trails
        {kMapCategoriesPageId, 3, true},   // a category without subcategories
        {kFindPageId, 0, false},           // My Waypoints: Saved and New
        {kFindPageId, 1, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page.number << " row " << c.down);
        ResetShared();
        tCategoriesPage* page = Open(c.page);
        Down(page, c.down);
        // Cleared after the DOWN presses so that only the tones of the RIGHT key are counted.
        mTones = 0;
        // One tone per press however long the key is held.
        ASSERT_TRUE(InTask([page] {
            page->HandleEvent(kWindowRightPress, 0, 0);
            page->HandleEvent(kWindowRightPress, 0, 0);
            page->HandleEvent(kWindowRightRelease, 0, 0);
        }));
        Take();
        EXPECT_EQ(mTones, c.refused ? 1 : 0);
        EXPECT_EQ(page->focusIndex, c.refused ? tCategoriesPage::kCategoryList : tCategoriesPage::kSubcategoryList);
        // The list with the focus stays in edit mode whether or not the key was refused, so UP and
        // DOWN can go on working in it.
        EXPECT_EQ(page->editMode, 1);
        // LEFT goes back to the Category list without a tone.
        mTones = 0;
        Press(page, kWindowLeftPress);
        EXPECT_EQ(page->focusIndex, tCategoriesPage::kCategoryList);
        EXPECT_EQ(page->editMode, 1);
        EXPECT_EQ(mTones, 0);
        // "Find..." opens with the hint shown, so for its rows this also checks that the keys have
        // ended it.
        EXPECT_FALSE(page->CalloutShown());
    }
}

TEST_F(FindPages, SavedIsGreyedAndRefusedWithOnlyFeatureWaypoints)
{
    Categories({});
    AddWaypoint(2);  // made from a found map feature
    AddWaypoint(1);  // a generated route point
    tCategoriesPage* page = Open(kFindPageId);
    EXPECT_FALSE(page->UserWaypointExists());
    // Kinds 2 and 1 do not count as user waypoints, so two stored waypoints still leave "Saved"
    // greyed. One of kind 0 is enough to enable it.
    EXPECT_EQ(Enabled(*page->SubcategoryList()), (std::vector<int>{0, 1}));
    Press(page, kWindowRightPress);
    Press(page, kWindowEnterPress);
    EXPECT_EQ(MessageText(), "Error: There are no user waypoints saved.");
    EXPECT_EQ(Opened<tMessageWindow>()->icon, kIconError);
    EXPECT_EQ(Opened<tFindByPage>(), nullptr);

    // With a user waypoint "Saved" opens Find By for the waypoints.
    AddWaypoint(0);
    // The earlier error message would otherwise still be found by the last check of this test.
    mOpened.clear();
    page = Open(kFindPageId);
    EXPECT_EQ(Enabled(*page->SubcategoryList()), (std::vector<int>{1, 1}));
    Press(page, kWindowRightPress);
    Press(page, kWindowEnterPress);
    const tFindByPage* findBy = Opened<tFindByPage>();
    ASSERT_NE(findBy, nullptr);
    EXPECT_TRUE(findBy->WaypointsMode());
    EXPECT_EQ(findBy->closeRequested, 0);
    EXPECT_EQ(Opened<tMessageWindow>(), nullptr);
}

TEST_F(FindPages, NewOpensTheNewWaypointPageOutsideDemoMode)
{
    Categories({});
    tCategoriesPage* page = Open(kFindPageId);
    Press(page, kWindowRightPress);
    Down(page, 1);
    // Switched on after the page is open: the refusal must come from the state at the ENT press,
    // not from the one at opening.
    tEventGenerator::The().ApplyDemoMode(true);
    Press(page, kWindowEnterPress);
    EXPECT_EQ(MessageText(),
              "Error: Cannot create waypoints in Demo Mode.|To exit Demo Mode, connect a transducer or GPS module "
              "to the unit.");
    EXPECT_EQ(Opened<tNewWaypointPage>(), nullptr);

    tEventGenerator::The().ApplyDemoMode(false);
    mOpened.clear();
    // The refused press left the page open with the focus on "New", so the same key now goes
    // through without moving again.
    Press(page, kWindowEnterPress);
    const tNewWaypointPage* created = Opened<tNewWaypointPage>();
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->projectingAllowed);
    EXPECT_EQ(created->opener.Get(), page);

    // A chooser hands its own flag and open arguments on.
    tPageOpenArgs args;
    args.customAction = 1;
    args.actionLabel = tString("Set As Start");
    mOpened.clear();
    // The flag 0 given here is expected to arrive as projectingAllowed false on the new waypoint
    // page, where the page from the factory gave true.
    tCategoriesPage* chooser = OpenChooser(args, 0);
    ASSERT_NE(chooser, nullptr);
    EXPECT_FALSE(chooser->QuickSave());
    EXPECT_FALSE(chooser->CalloutShown());
    EXPECT_EQ(chooser->pageId, kFindPageId);
    Press(chooser, kWindowRightPress);
    Down(chooser, 1);
    Press(chooser, kWindowEnterPress);
    created = Opened<tNewWaypointPage>();
    ASSERT_NE(created, nullptr);
    EXPECT_FALSE(created->projectingAllowed);
    EXPECT_EQ(Text(created->openArgs.actionLabel), "Set As Start");
}

TEST_F(FindPages, ACategoryOrSubcategoryOpensFindByWithItsNames)
{
    Categories(kMapData);
    tPageOpenArgs args;
    args.actionLabel = tString("Set As Origin");
    tCategoriesPage* page = OpenChooser(args, 1);
    ASSERT_NE(page, nullptr);
    Down(page, 1);
    Press(page, kWindowEnterPress);
    const tFindByPage* byCategory = Opened<tFindByPage>();
    ASSERT_NE(byCategory, nullptr);
    EXPECT_FALSE(byCategory->WaypointsMode());
    EXPECT_EQ(Text(byCategory->Category()), "Marinas");
    EXPECT_EQ(Text(byCategory->Subcategory()), "");
    // An empty subcategory name alone does not say that none was chosen, so the page's own flag is
    // checked as well.
    EXPECT_FALSE(byCategory->HasSubcategory());

    mOpened.clear();
    Press(page, kWindowRightPress);
    // "Repairs" is the third entry in kMapData but row 1 in the list, because "Runway Extensions"
    // is left out.
    Down(page, 1);
    Press(page, kWindowEnterPress);
    const tFindByPage* bySubcategory = Opened<tFindByPage>();
    ASSERT_NE(bySubcategory, nullptr);
    EXPECT_EQ(Text(bySubcategory->Category()), "Marinas");
    EXPECT_EQ(Text(bySubcategory->Subcategory()), "Repairs");
    EXPECT_TRUE(bySubcategory->HasSubcategory());
    // A map category is searched without looking at the waypoints.
    EXPECT_EQ(bySubcategory->closeRequested, 0);
    EXPECT_EQ(Opened<tMessageWindow>(), nullptr);
}

TEST_F(FindPages, FindByClosesWithItsOpenerOrReportsNoUserWaypoints)
{
    Categories(kMapData);
    // Waypoints mode without a user waypoint: the message, and the page goes.
    AddWaypoint(2);
    tCategoriesPage* find = Open(kFindPageId);
    // Called directly because the keys cannot get here: with no user waypoint the greyed "Saved"
    // row refuses ENT before Find By is made.
    ASSERT_TRUE(InTask([find] { OpenFindByPage(*find, true, tString(), tString(), false, tPageOpenArgs{}); }));
    Take();
    const tFindByPage* refused = Opened<tFindByPage>();
    ASSERT_NE(refused, nullptr);
    // The page was opened by Take(), found no user waypoint, asked for the message and for its own
    // closing. The "Find..." page behind it stays open.
    EXPECT_EQ(refused->closeRequested, 1);
    EXPECT_EQ(MessageText(), "Error: There are no user waypoints saved.");
    EXPECT_EQ(find->closeRequested, 0);

    for (int32_t button : {tFindByPage::kName, tFindByPage::kNearest}) {
        SCOPED_TRACE(button);
        mOpened.clear();
        find = Open(kFindPageId);
        Down(find, 1);
        Press(find, kWindowEnterPress);
        tFindByPage* findBy = Opened<tFindByPage>();
        ASSERT_NE(findBy, nullptr);
        EXPECT_EQ(Text(findBy->title), "Find By");
        // The focus starts on the name button, so only the nearest button needs a DOWN press
        // first.
        if (button == tFindByPage::kNearest) Press(findBy, kWindowDownPress);
        ASSERT_EQ(findBy->focusIndex, button);
        Press(findBy, kWindowEnterPress);
        EXPECT_EQ(findBy->closeRequested, 1);
        EXPECT_EQ(find->closeRequested, 1);
        if (button == tFindByPage::kName) {
            // The names of the chosen category are searched.
            const tFindByNamePage* byName = Opened<tFindByNamePage>();
            ASSERT_NE(byName, nullptr);
            // The source is a function, so comparing it shows that the page will search map names
            // and not the waypoints.
            EXPECT_EQ(byName->args.source, FindMapNames);
            EXPECT_EQ(Text(byName->args.category), "Marinas");
            EXPECT_EQ(byName->args.useSubcategory, 0);
        }
    }
}

TEST_F(FindPages, WaypointOnTheFactoryFindPageSavesAtTheCursorAtOnce)
{
    Categories({});
    // A chooser refuses the key like any menu page.
    tCategoriesPage* chooser = OpenChooser(tPageOpenArgs{}, 1);
    ASSERT_NE(chooser, nullptr);
    mTones = 0;
    Press(chooser, kWindowWaypointPress);
    EXPECT_EQ(mTones, 1);
    EXPECT_EQ(chooser->closeRequested, 0);

    tEventGenerator::The().cursorShown = true;
    // The two coordinates differ in size and sign, so a mix-up of the axes or a lost sign shows in
    // the stored position.
    tEventGenerator::The().cursor = tMercatorPoint{123456, -654321};
    tCategoriesPage* page = Open(kFindPageId);
    // Press and release are sent in separate tasks so that the page can be seen still open between
    // them.
    ASSERT_TRUE(InTask([page] { page->HandleEvent(kWindowWaypointPress, 0, 0); }));
    EXPECT_EQ(page->closeRequested, 0);
    ASSERT_TRUE(InTask([page] { page->HandleEvent(kWindowWaypointRelease, 0, 0); }));
    Take();
    EXPECT_EQ(page->closeRequested, 1);
    int16_t count = 0;
    tWaypointRecord stored;
    ASSERT_TRUE(InTask([&count, &stored] {
        tDataStorageClient store;
        (void)store.GetWaypointCount(count);
        // The waypoint is looked up through its place in the index, since the slot the store chose
        // is not known to the test.
        int16_t slot = -1;
        (void)store.GetWaypointIndexAt(0, slot);
        (void)store.GetWaypoint(slot, stored);
    }));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(stored.position, (tMercatorPoint{123456, -654321}));
    EXPECT_EQ(stored.kind, 0);
    // Finding the text at position 0 makes this a test of how the message begins. The rest, after
    // "saved as", is left open and printed on a failure.
    EXPECT_EQ(MessageText().rfind("Notice: The cursor position has been saved as ", 0), 0u) << MessageText();
}

TEST_F(FindPages, PagesAsDrawn)
{
    Categories(kMapData);
    tCategoriesPage* map = Open(kMapCategoriesPageId);
    // Row 4 is the category that is drawn off, so the picture also holds greyed subcategories and
    // an empty check mark.
    Down(map, 4);
    EXPECT_EQ(Golden(map, "map_categories_drawn"), "");

    tCategoriesPage* find = Open(kFindPageId);
    EXPECT_EQ(Golden(find, "find_page"), "");
    Down(find, 1);
    Press(find, kWindowEnterPress);
    tFindByPage* findBy = Opened<tFindByPage>();
    ASSERT_NE(findBy, nullptr);
    EXPECT_EQ(Golden(findBy, "find_by_page"), "");
}
