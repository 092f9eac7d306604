// The overlay editing pages driven by their keys, as the GroupManager hands
// them over: the overlay data page (list, sizes, moving a box), the data
// information page (style, remove, move), the gauge setup page (scale,
// needle direction, restore defaults) and the data viewer in both modes. The
// GroupManager is a mailbox that collects the pages' requests (tones, child
// windows, close); the store is a scratch data file, restarted to show that
// layout edits survive a power cycle.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "dataitems/overlay_item.h"
#include "dataitems/overlay_sources.h"
#include "dataitems/pages/data_viewer_page.h"
#include "dataitems/pages/gauge_setup_page.h"
#include "dataitems/pages/overlay_data_page.h"
#include "dataitems/pages/overlay_setup_page.h"
#include "foundation/group_manager_requests.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/display_settings.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "support/page_driver.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/controls/table_list.h"
#include "ui/controls/tree_view.h"
#include "ui/services/backlight.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/page_table.h"
#include "dataitems/data_item_state.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "dataitems/n2k_device_list.h"
#include "nmea2000/n2k_fuel_model.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// Copies the text into a std::string so that tests can compare it with plain literals. A string
// whose text cannot be had as characters comes back empty, which keeps a failing comparison from
// dereferencing null.
std::string Text(const tString& s)
{
    // The reference has to stay alive until the characters are copied, so it is held in a named
    // variable for both uses on the next line.
    const tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

// Compares with tests/dataitems/golden/<name>.png (UNITSIM_UPDATE_GOLDEN=1
// writes it instead); empty when equal, else what differs.
std::string CompareGolden(const std::string& name, const uint8_t* pixels)
{
    return CompareGoldenPicture("dataitems", name, 640, 480, pixels);
}

// A reference with source address 0, 0 and, unless told otherwise, instance 0. The boxes most
// tests store are built on it, so two references made from the same id compare by id and instance
// alone.
tDataItemRef Unit(int32_t id, uint8_t instance = 0)
{
    tDataItemRef ref;
    ref.source = tDataSourceId{0, 0};
    ref.dataId = id;
    ref.instance = instance;
    return ref;
}

// A digital box, with its place set after construction because the constructor takes no
// coordinates. Tests that need a gauge change displayKind on the result, and gaugeStyle too when
// the page under test is to find a style already there. The size is an index from 0 to 4, separate
// from the width and height in pixels.
tOverlayItem Box(int32_t id, int32_t size, int16_t x, int16_t y, int16_t w, int16_t h)
{
    tOverlayItem box(Unit(id), size, kOverlayDigital, false, true, false, 0);
    box.x = x;
    box.y = y;
    box.width = w;
    box.height = h;
    return box;
}

// Each test gets its own data file, pixel buffer and view, while the page driver base delivers
// keys and collects requests. The store, the active layout pointer and the move flag are
// process-wide, so SetUp and TearDown both put them into a known state; without that a test could
// see what the one before it left behind.
class OverlayPages : public ::testing::Test, public tPageDriver {
protected:
    void SetUp() override
    {
        DropRequests();
        // mkdtemp writes the chosen name over the X characters in place, so this must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/unitsim-overlay-pages-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
        StartStore();
        ASSERT_TRUE(InTask([] {
            // SetUp runs once for each test but the bitmaps belong to the process, hence the
            // static flag. The default layouts below it are built every time, because each test
            // starts with a new, empty data file.
            static bool registered = false;
            if (!registered) RegisterBuiltinBitmaps();
            registered = true;
            ThePageManager().BuildDefaultLayouts(false);
        }));
        // One byte for each pixel, row after row, so the pixel at x, y is at index y * 640 + x.
        // Paint and the pixel checks rely on this layout.
        mPixels = tSharedRef<uint8_t>::NewArray(640 * 480);
        std::memset(mPixels.Get(), 0, 640 * 480);
        mContext = tSharedRef<tGraphicsContext>::New(mPixels.Get(), 640, 480, &ResourceManager());
        ASSERT_EQ(mSurface.Bind(tSharedRef<tCountedObject>(mContext)), 0);
        mView = tSharedRef<tView>::New();
        mView->SetSurface(mSurface);
        // With no active layout the overlay data page works on the layout it loads from the store.
        // A pointer left over from another test would make it edit that layout instead.
        ActiveOverlayLayout = nullptr;
        OverlayMoveActive = 0;
        UseStartDisplaySettings();
    }

    // The pages go first, while the store they were opened with is still installed. Then the
    // globals are cleared, the former store is put back, and only then are the scratch store and
    // its folder removed.
    void TearDown() override
    {
        Release();
        DropRequests();
        ActiveOverlayLayout = nullptr;
        OverlayMoveActive = 0;
        (void)DataStoreInstall(mPrevious);
        // Destroyed only after the former store is installed again, so the global store pointer
        // does not refer to a deleted object.
        mStore.reset();
        std::filesystem::remove_all(mDir);
    }

    // Opens unit.dat in the scratch folder and installs it as the process's store. The file name
    // is the same on every call within a test, which is what lets Restart find the data written
    // earlier.
    void StartStore()
    {
        auto store = std::make_unique<tDataStore>();
        ASSERT_TRUE(store->StartStore((mDir + "/unit.dat").c_str()));
        // Installing hands back the store that was in place before. It is kept so that TearDown
        // and Restart can reinstate it.
        mPrevious = DataStoreInstall(store.get());
        // The raw pointer installed above stays valid, since moving the unique_ptr changes the
        // owner and not the address of the store.
        mStore = std::move(store);
    }

    // Power off (everything unsaved is committed) and on again.
    void Restart()
    {
        // Committing comes before the store is destroyed, so what follows reads the edits from the
        // file. The former store is then reinstalled before StartStore runs; otherwise StartStore
        // would record the scratch store being deleted here as mPrevious.
        ASSERT_EQ(mStore->CommitAll(), 0);
        (void)DataStoreInstall(mPrevious);
        mStore.reset();
        StartStore();
    }

    // The number of the layout that the overlay window place names in the store. StoreLayout and
    // StoredLayout both go through it, so they write and read the same layout that the page under
    // test opens. If the task fails the test is marked failed and 0 is returned.
    int32_t LayoutNumber()
    {
        int32_t n = 0;
        EXPECT_TRUE(InTask([&n] { n = ReadOverlayWindowPlace().layoutNumber; }));
        return n;
    }

    // Replaces the whole stored layout by the given boxes in their order; an empty list stores a
    // layout without boxes. It must run before the page is opened, since the page takes its layout
    // from the store.
    void StoreLayout(std::initializer_list<tOverlayItem> boxes)
    {
        const int32_t n = LayoutNumber();
        // Capturing the initializer_list by value copies only its view of the boxes, not the
        // boxes. They live until the caller's statement ends, so the task has to be finished by
        // then and the lambda must not be kept for later.
        ASSERT_TRUE(InTask([n, boxes] {
            tOverlayLayout layout;
            for (const tOverlayItem& b : boxes) (void)layout.items.Push(b);
            (void)SaveOverlayLayout(n, layout);
        }));
    }

    // Loads a fresh copy from the store on each call instead of asking the page for its layout.
    // Comparing the two shows whether an edit reached the store or only the page's memory.
    tOverlayLayout StoredLayout()
    {
        const int32_t n = LayoutNumber();
        tOverlayLayout layout;
        EXPECT_TRUE(InTask([&] { layout = LoadOverlayLayout(n); }));
        return layout;
    }

    // The page stays owned by the driver in drivenPage. The returned pointer is good until that
    // reference is reset, which loops over several cases do at the end of each round.
    tOverlayDataPage* OpenOverlayPage() { return Open<tOverlayDataPage>(kOverlayDataPageId, mView); }

    // Clears the screen and paints the window as the GroupManager does.
    void Paint(tWindow* window)
    {
        // Pixels that the window leaves alone stay 0, so a test can tell unpainted areas from
        // painted ones and a picture holds nothing of an earlier window.
        std::memset(mPixels.Get(), 0, 640 * 480);
        ASSERT_TRUE(InTask([this, window] {
            // The colour registers as the screen has them before windows paint.
            static constexpr int32_t kEntries[kColorRegisterCount] = {2,  7,  8,  15, 16, 6,  4,  1, 2,
                                                                      3,  9,  10, 13, 14, 17, 18, 1, 0};
            // Register r takes the scheme entry at the same index, so register 0 gets entry 2 and
            // register 3 gets entry 15. This has to precede the redraw event, which paints with
            // whatever the registers then hold.
            for (int32_t r = 0; r < kColorRegisterCount; ++r) mView->SetColorFromScheme(r, kEntries[r]);
            // Then the screen colours and icons, as the GroupManager sets them.
            SetUpScreenColours(*mView);
            window->HandleEvent(kWindowRedrawFirst + 2, 0, 0);
        }));
    }

    // A child page T made for an overlay data page that is not open, then
    // opened.
    template <class T, class... A>
    T* OpenChild(const A&... a)
    {
        // The opener is made but gets no open event, so the child can be tested without a list
        // behind it. The child's reference goes into children, which owns it from then on; the
        // plain pointer returned is valid as long as that entry stays there.
        T* page = nullptr;
        EXPECT_TRUE(InTask([&] {
            tPageArgs args;
            args.pageId = kOverlayDataPageId;
            args.windowMutex = &windowMutex;
            args.view = mView;
            tSharedRef<tWindow> opener = MakeOverlayDataPage(args);
            auto made = tSharedRef<T>::New(opener, a...);
            children.push_back(tSharedRef<tWindow>(made));
            page = made.Get();
            page->HandleEvent(kWindowOpen, 0, 0);
        }));
        return page;
    }

    // The overlay data page of a layout of one box and the data information
    // page ENTER on that box opens.
    tOverlaySetupPage* OpenSetupFor(const tOverlayItem& box, tOverlayDataPage*& page)
    {
        // With one box stored, the list starts on that box, so a single ENTER reaches its data
        // information page. The overlay page is handed back through the reference because tests
        // check its layout after acting on the child. The result is null if no such child was
        // opened, so callers check it first.
        StoreLayout({box});
        page = OpenOverlayPage();
        Press(page, kWindowEnterPress);
        return LastChild<tOverlaySetupPage>();
    }

    // The overlay data page of an empty layout and the data viewer its add
    // row opens.
    tDataViewerPage* OpenViewerFromAddRow(tOverlayDataPage*& page)
    {
        // An empty layout leaves the add row as the first and only row, so ENTER acts on it
        // without any arrow keys.
        StoreLayout({});
        page = OpenOverlayPage();
        Press(page, kWindowEnterPress);
        return LastChild<tDataViewerPage>();
    }

    // Rows of the overlay page's list, "name|size".
    std::vector<std::string> Rows(tOverlayDataPage* page)
    {
        // Only the first two columns are read. A missing column or cell counts as empty text but
        // the separator is still written, which is why the add row reads as its prompt followed by
        // a bare bar.
        std::vector<std::string> rows;
        tTableList* list = page->List();
        for (int32_t r = 0; r < list->GetRowCount(); ++r) {
            std::string row;
            for (int32_t c = 0; c < 2; ++c) {
                tTableColumn* column = list->Column(c);
                const tTextCell* cell = column != nullptr ? column->textCells.Get(r) : nullptr;
                if (c > 0) row += "|";
                if (cell != nullptr) row += Text(cell->text);
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Moves the tree's current row to the first data row below it,
    // expanding headings on the way; false when there is none.
    bool ToNextDataRow(tDataViewerPage* viewer)
    {
        // Each round either expands the current heading or steps down one row. From a collapsed
        // heading, round 0 presses RIGHT, round 1 presses DOWN, and round 2 returns true if it
        // stands on a data row. The limit of 80 rounds ends the search in a tree that keeps
        // yielding headings.
        for (int i = 0; i < 80; ++i) {
            tTreeView* tree = viewer->Tree();
            const tTreeNode* node = tree->NodeAtRow(tree->currentRow);
            if (node == nullptr) return false;
            const tDataItemRef* ref = viewer->RowRef(node->id);
            // Rows without a reference, or whose reference holds no data item, count as headings.
            // The test on i keeps the starting row from being returned, so repeated calls advance
            // from one data row to the next.
            if (ref != nullptr && ref->dataId != kNoDataItem && i > 0) return true;
            if (node->HasChildren() && node->expanded == 0) {
                Press(viewer, kWindowRightPress);
            } else {
                const int16_t before = tree->currentRow;
                Press(viewer, kWindowDownPress);
                // DOWN that leaves the row unchanged means the end of the tree has been reached,
                // so there is nothing further to find.
                if (tree->currentRow == before) return false;
            }
        }
        return false;
    }

    // The reference behind the current tree row, copied so that it outlasts a rebuild of the tree.
    // On a row without one it is a default reference, so call it after ToNextDataRow has returned
    // true.
    tDataItemRef CurrentRef(tDataViewerPage* viewer)
    {
        tTreeView* tree = viewer->Tree();
        const tTreeNode* node = tree->NodeAtRow(tree->currentRow);
        const tDataItemRef* ref = node != nullptr ? viewer->RowRef(node->id) : nullptr;
        return ref != nullptr ? *ref : tDataItemRef{};
    }

    std::string mDir;
    std::unique_ptr<tDataStore> mStore;
    // Not owned; it is only held to be installed again.
    tDataStore* mPrevious = nullptr;
    // Declared before the context, which is built on the raw pointer into this buffer. Members are
    // destroyed in reverse order, so the view, surface and context go before the pixels do.
    tSharedRef<uint8_t> mPixels;
    tSharedRef<tGraphicsContext> mContext;
    tCountedHandle mSurface;
    tSharedRef<tView> mView;
};

// ---- the overlay data page ---------------------------------------------------------------------

TEST_F(OverlayPages, ListsTheBoxesWithTheirSizesAndTheAddRow)
{
    // Sizes 1 and 4 cover two different names in the size column. The list keeps the order in
    // which the boxes were stored and puts the add row after them.
    StoreLayout({Box(kItemTrack, 1, 10, 10, 60, 30), Box(kItemDepth, 4, 100, 100, 60, 30)});
    tOverlayDataPage* page = OpenOverlayPage();
    ASSERT_NE(page->Layout(), nullptr);
    EXPECT_EQ(Text(page->title), "Overlay Data Shown");
    const std::vector<std::string> rows = Rows(page);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "Track|Small");
    EXPECT_EQ(rows[1], "Depth|Enormous");  // one frequency: no suffix
    EXPECT_EQ(rows[2], "(Press ENT to add...)|");
    EXPECT_EQ(page->editMode, 1);  // the arrow keys act on the list
}

// Shows where the page gets its layout: from ActiveOverlayLayout while that is set, otherwise from
// a copy of its own loaded from the store. An edit is written to the store in both cases, so the
// size goes 1, 2 with the shared layout and on to 3 after the switch, with nothing lost.
TEST_F(OverlayPages, EditsTheDisplayPagesLayoutWhileThatPageIsOnScreen)
{
    StoreLayout({Box(kItemTrack, 1, 10, 10, 60, 30)});
    auto shown = std::make_unique<tOverlayLayout>();
    *shown = StoredLayout();
    ActiveOverlayLayout = shown.get();
    tOverlayDataPage* page = OpenOverlayPage();
    // Compares addresses and not contents: the page has to work on the very object the display
    // page draws from, or the display would not follow the edits.
    EXPECT_EQ(page->Layout(), shown.get());
    Press(page, kWindowRightPress);
    EXPECT_EQ(shown->items.At(0).size, 2);
    EXPECT_EQ(StoredLayout().items.At(0).size, 2);
    // The display page goes: the page goes on with the stored layout.
    ActiveOverlayLayout = nullptr;
    // The layout is freed only after the global pointer has been cleared. From here on the page
    // must not use the address it returned earlier.
    shown.reset();
    Press(page, kWindowRightPress);
    EXPECT_NE(page->Layout(), nullptr);
    EXPECT_EQ(page->Layout()->items.At(0).size, 3);
    EXPECT_EQ(StoredLayout().items.At(0).size, 3);
}

TEST_F(OverlayPages, EmptyLayoutListsOnlyTheAddRowAndLeftRightOnlyRepaint)
{
    StoreLayout({});
    tOverlayDataPage* page = OpenOverlayPage();
    EXPECT_EQ(Rows(page), std::vector<std::string>{"(Press ENT to add...)|"});
    ClearRequests();
    Press(page, kWindowLeftPress);
    Press(page, kWindowRightPress);
    // No box means no size to change, so the keys do not count as running into an end of the range
    // and give no tone.
    EXPECT_EQ(tones, 0);
    EXPECT_EQ(page->Layout()->items.Count(), 0);
}

// The size runs from 0 to 4 and does not wrap. LEFT at 0 and RIGHT at 4 leave it alone and sound
// one tone; RIGHT at 1 gives 2 and LEFT at 3 gives 2, both silently.
TEST_F(OverlayPages, LeftAndRightChangeTheSizeWithTheToneAtTheEnds)
{
    struct tCase {
        int32_t size;
        int32_t pressEvent;
        int32_t expected;
        int32_t tones;
    };
    const tCase cases[] = {
        {0, kWindowLeftPress, 0, 1},  {4, kWindowRightPress, 4, 1}, {1, kWindowRightPress, 2, 0},
        {3, kWindowLeftPress, 2, 0},  {3, kWindowRightPress, 4, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.size);
        StoreLayout({Box(kItemTrack, c.size, 10, 10, 60, 30)});
        tOverlayDataPage* page = OpenOverlayPage();
        ClearRequests();
        Press(page, c.pressEvent);
        EXPECT_EQ(tones, c.tones);
        EXPECT_EQ(page->Layout()->items.At(0).size, c.expected);
        EXPECT_EQ(StoredLayout().items.At(0).size, c.expected);  // stored at once
        // The page is released inside a task, and before the next round stores its layout, so the
        // next page opens on the new box and not beside an old page.
        ASSERT_TRUE(InTask([this] { drivenPage.Reset(); }));
    }
}

TEST_F(OverlayPages, MovingStepsUpToFifteenAndStopsShortOfTheBound)
{
    StoreLayout({Box(kItemTrack, 1, 500, 100, 60, 30)});
    tOverlayDataPage* page = OpenOverlayPage();
    // StartMove is called directly, without the event handling that otherwise leads to it, so the
    // test takes the page's mutex itself.
    ASSERT_TRUE(InTask([page] {
        tMutexGuard lock(*page->mutex);
        page->StartMove();
    }));
    EXPECT_EQ(OverlayMoveActive, 1);
    // A reference into the page's own layout, so the loop sees each step as it happens. It holds
    // only while the page keeps that layout and the box stays in it.
    tOverlayItem& box = page->Layout()->items.At(0);
    // Held RIGHT: steps 1, 2, 3 ... 15, 15; the right edge starts at 560 and
    // the bound is 639.
    std::vector<int> xs;
    ClearRequests();
    // Twenty presses without a release stand for a held key. The step grows by one with each
    // press, whether or not the box could move by it.
    for (int i = 0; i < 20; ++i) {
        Send(page, kWindowRightPress);
        xs.push_back(box.x);
    }
    // 500+1+2+...+12 = 578 (right edge 638); 13 does not fit, nor anything larger.
    EXPECT_EQ(xs[11], 578);
    EXPECT_EQ(xs.back(), 578);
    EXPECT_EQ(tones, 0);  // refused steps larger than 1 are silent
    // The step kept growing through the refused presses and stopped at its cap. Releasing the key
    // sets it back to 0, so the next press begins with 1 again; that is how the box gets the last
    // pixel it could not reach with larger steps.
    EXPECT_EQ(page->MoveStep(), 15);
    Send(page, kWindowRightRelease);
    EXPECT_EQ(page->MoveStep(), 0);
    Send(page, kWindowRightPress);  // 1 fits: 639
    EXPECT_EQ(box.x, 579);
    Send(page, kWindowRightRelease);
    // The right edge is at 579 + 60 = 639, which is still allowed. One more would be 640, past the
    // bound, and since even the smallest step fails the tone sounds.
    Send(page, kWindowRightPress);  // 1 does not fit: the tone
    EXPECT_EQ(box.x, 579);
    EXPECT_EQ(tones, 1);
    Send(page, kWindowRightRelease);
    EXPECT_EQ(box.moved, 1);

    // EXIT ends the move and keeps the page; a second EXIT closes it.
    ClearRequests();
    Press(page, kWindowExitPress);
    EXPECT_EQ(OverlayMoveActive, 0);
    EXPECT_FALSE(page->Moving());
    EXPECT_EQ(closedPopups.size(), 0u);
    // Ending the move is enough to store the new place; the page does not have to be closed for
    // it.
    EXPECT_EQ(StoredLayout().items.At(0).x, 579);
    Press(page, kWindowExitPress);
    EXPECT_EQ(closedPopups.size(), 1u);
}

TEST_F(OverlayPages, WhileMovingOnlyAFrameAroundTheBoxIsDrawn)
{
    StoreLayout({Box(kItemTrack, 1, 100, 100, 60, 30)});
    tOverlayDataPage* page = OpenOverlayPage();
    ASSERT_TRUE(InTask([page] {
        tMutexGuard lock(*page->mutex);
        page->StartMove();
    }));
    Paint(page);
    uint8_t frame = 0;
    ASSERT_EQ(ResourceManager().GetSchemeColour(10, frame), 0);
    ASSERT_NE(frame, 0);  // not the cleared screen
    // The box spans x 100..160, y 100..130: the frame lies 5 pixels beside
    // it and 2 above and below, shown in the blink phase.
    const bool shown = OverlayBlinkPhase() != 0;
    // One point on each side, at its middle: x 95 is 100 - 5, x 165 is 160 + 5, y 98 is 100 - 2
    // and y 132 is 130 + 2.
    for (const auto& [px, py] : std::vector<std::pair<int, int>>{{95, 115}, {165, 115}, {130, 98}, {130, 132}}) {
        EXPECT_EQ(mPixels[py * 640 + px] == frame, shown) << px << "," << py;
    }
    EXPECT_EQ(mPixels[115 * 640 + 130], 0);  // inside the box: nothing
    EXPECT_EQ(mPixels[300 * 640 + 320], 0);  // the page itself is not painted
}

TEST_F(OverlayPages, GaugeBoxesMoveByTheirCentre)
{
    // The box is 100 wide at x 10, so its centre is at 10 + 50 = 60. Unlike a digital box, which
    // is held by its edges, it may hang over the side of the screen as long as the centre stays on
    // it.
    tOverlayItem gauge = Box(41, 2, 10, 200, 100, 100);
    gauge.displayKind = kOverlayDial;
    StoreLayout({gauge});
    tOverlayDataPage* page = OpenOverlayPage();
    ASSERT_TRUE(InTask([page] {
        tMutexGuard lock(*page->mutex);
        page->StartMove();
    }));
    tOverlayItem& box = page->Layout()->items.At(0);
    // The centre is at x 60: single LEFT steps move it to 0, then each
    // further one gives the tone.
    ClearRequests();
    // The release after each press keeps every step at 1. Sixty of the 70 presses bring the centre
    // from 60 to 0 and the other ten are refused, one tone each.
    for (int i = 0; i < 70; ++i) {
        Send(page, kWindowLeftPress);
        Send(page, kWindowLeftRelease);
    }
    EXPECT_EQ(box.x, -50);  // centre at 0
    EXPECT_EQ(tones, 10);
    Press(page, kWindowEnterPress);  // ENTER ends the move
    EXPECT_EQ(OverlayMoveActive, 0);
    EXPECT_EQ(StoredLayout().items.At(0).x, -50);
}

TEST_F(OverlayPages, RemovingTheOnlyBoxLeavesTheAddRow)
{
    tOverlayDataPage* page = nullptr;
    tOverlaySetupPage* setup = OpenSetupFor(Box(kItemTrack, 1, 10, 10, 60, 30), page);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(Text(setup->title), "Data Information: Track");
    // The removal happens on the release of ENTER and not on the press. The requests are cleared
    // between the two, so the one close counted below must come from the release.
    ASSERT_TRUE(InTask([setup] { setup->HandleEvent(kWindowEnterPress, 0, 0); }));  // focus starts on "Remove"
    ClearRequests();
    Send(setup, kWindowEnterRelease);
    EXPECT_EQ(closedPopups.size(), 1u);
    EXPECT_EQ(page->Layout()->items.Count(), 0);
    // The selection falls back to row 0, which is now the add row, so it does not point past the
    // end of the shortened list.
    EXPECT_EQ(page->Selection(), 0);
    EXPECT_EQ(Rows(page), std::vector<std::string>{"(Press ENT to add...)|"});
    EXPECT_EQ(StoredLayout().items.Count(), 0);
}

TEST_F(OverlayPages, DataInformationMoveStartsTheMove)
{
    tOverlayDataPage* page = nullptr;
    tOverlaySetupPage* setup = OpenSetupFor(Box(kItemTrack, 1, 10, 10, 60, 30), page);
    ASSERT_NE(setup, nullptr);
    Press(setup, kWindowRightPress);  // "Remove" -> "Move"
    EXPECT_EQ(setup->focusIndex, tOverlaySetupPage::kMove);
    Press(setup, kWindowEnterPress);
    EXPECT_TRUE(page->Moving());
    EXPECT_EQ(page->Layout()->items.At(0).moving, 1);
    Press(page, kWindowDownPress);
    // The first press of a move steps by 1, so y goes from 10 to 11. The key went to the overlay
    // page, which has the box in hand once the child has started the move.
    EXPECT_EQ(page->Layout()->items.At(0).y, 11);
}

// ---- data information and gauge setup ------------------------------------------------------------

TEST_F(OverlayPages, AnalogGaugeThenGaugeSetupChangesAreStored)
{
    tOverlayDataPage* page = nullptr;
    // The box starts as a digital one, which is why the gauge setup button is hidden until the
    // style is changed below.
    tOverlaySetupPage* setup = OpenSetupFor(Box(41, 2, 200, 150, 60, 30), page);
    ASSERT_NE(setup, nullptr);
    EXPECT_FALSE(setup->ControlAt(tOverlaySetupPage::kGaugeSetup)->visible);
    EXPECT_FALSE(setup->ControlAt(tOverlaySetupPage::kChangeSize)->visible);

    // "Remove" -> "Overlay Size" -> ("Change Size" is hidden) "Overlay Style".
    Press(setup, kWindowDownPress);
    Press(setup, kWindowDownPress);
    ASSERT_EQ(setup->focusIndex, tOverlaySetupPage::kStyle);
    Press(setup, kWindowEnterPress);
    // The first ENTER begins editing the style, DOWN goes from the digital entry to the next one,
    // and the second ENTER confirms it. Only then does the box take its gauge style from the
    // template.
    Press(setup, kWindowDownPress);  // "Analog Gauge"
    Press(setup, kWindowEnterPress);
    EXPECT_TRUE(setup->ControlAt(tOverlaySetupPage::kGaugeSetup)->visible);
    EXPECT_EQ(page->Layout()->items.At(0).displayKind, kOverlayDial);
    EXPECT_EQ(page->Layout()->items.At(0).gaugeStyle.type, 6);  // the engine speed template
    EXPECT_EQ(StoredLayout().items.At(0).displayKind, kOverlayDial);

    Press(setup, kWindowRightPress);  // "Gauge Setup"
    ASSERT_EQ(setup->focusIndex, tOverlaySetupPage::kGaugeSetup);
    Press(setup, kWindowEnterPress);
    auto* gauge = LastChild<tGaugeSetupPage>();
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->Section(), 0);

    // Min & Max: a minimum equal to the maximum becomes maximum - 1.
    ASSERT_TRUE(InTask([gauge] {
        tMutexGuard lock(*gauge->mutex);
        gauge->OnControlClicked(tGaugeSetupPage::kMinMaxPage);
        // Setting the field only changes the control, so the page is told of the change by the
        // call after it. The maximum is 6000, so entering 6000 as the minimum gives 5999 and the
        // range does not become empty.
        static_cast<tNumberField*>(gauge->ControlAt(tGaugeSetupPage::kMinValue))->SetInt(6000);
        gauge->OnControlChanged(tGaugeSetupPage::kMinValue);
    }));
    EXPECT_EQ(gauge->Box().gaugeStyle.minimum, 5999);
    // Needle direction: a change swaps the angles once.
    const int32_t a0 = gauge->Box().gaugeStyle.startAngle;
    const int32_t a1 = gauge->Box().gaugeStyle.endAngle;
    // The same direction is chosen twice. The first pass swaps the start and end angle; the second
    // finds the direction already set and must leave them, or they would be back where they began.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(InTask([gauge] {
            tMutexGuard lock(*gauge->mutex);
            static_cast<tListBox*>(gauge->ControlAt(tGaugeSetupPage::kNeedleDirection))->SetSelection(1);
            gauge->OnControlChanged(tGaugeSetupPage::kNeedleDirection);
        }));
    }
    EXPECT_EQ(gauge->Box().gaugeStyle.startAngle, a1);
    EXPECT_EQ(gauge->Box().gaugeStyle.endAngle, a0);

    // Read from the store and not from the gauge page, so this covers the whole way of an edit:
    // from the gauge page into the layout and from there into the file's data.
    const tOverlayItem stored = StoredLayout().items.At(0);
    EXPECT_EQ(stored.gaugeStyle.minimum, 5999);
    EXPECT_EQ(stored.gaugeStyle.startAngle, a1);
    EXPECT_EQ(stored.gaugeStyle.reverse, 1);
    // The box keeps its place on the display page.
    EXPECT_EQ(stored.x, 200);
    EXPECT_EQ(stored.y, 150);

    // "Restore Defaults" asks first, the focus on "No".
    for (int i = 0; i < 4; ++i) Press(gauge, kWindowDownPress);
    ASSERT_EQ(gauge->focusIndex, tGaugeSetupPage::kRestoreDefaults);
    Press(gauge, kWindowEnterPress);
    // The question is the newest child, so it is the last entry. The cast gives null if some other
    // kind of window was opened.
    auto* question = dynamic_cast<tMessageWindow*>(children.back().Get());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(Text(question->title), "Warning");
    std::string asked = Text(question->text);  // wrapped to the window
    // The window breaks the text into lines to fit its width. Turning the breaks back into blanks
    // makes the comparison independent of where they fall.
    std::replace(asked.begin(), asked.end(), '\n', ' ');
    EXPECT_EQ(asked, "Are you sure you want to replace the current configuration with the default?");
    EXPECT_EQ(Text(question->buttonLabels[question->focusIndex]), "No");
    // "No" changes nothing, "Yes" resets the style.
    for (int16_t result : {2, 1}) {
        ASSERT_TRUE(InTask([gauge, result] {
            tMutexGuard lock(*gauge->mutex);
            gauge->OnChildResult(result);
        }));
    }
    // The minimum and the start angle are back at the template's values, 0 and a0, while x is
    // still 200: restoring defaults touches the gauge style and leaves the place alone.
    EXPECT_EQ(StoredLayout().items.At(0).gaugeStyle.minimum, 0);
    EXPECT_EQ(StoredLayout().items.At(0).gaugeStyle.startAngle, a0);
    EXPECT_EQ(StoredLayout().items.At(0).x, 200);
}

TEST_F(OverlayPages, GaugeSetupDisablesWhatTheStyleDoesNotUse)
{
    struct tCase {
        int32_t id;
        int32_t kind;
        bool minMax, text, needle;
    };
    const tCase cases[] = {
        {41, kOverlayDial, true, true, true},    // engine speed dial
        {41, kOverlayBar, true, false, false},   // slider
        {kItemTrack, kOverlayDial, false, true, true},  // compass: full circle
    };
    for (const tCase& c : cases) {
        // Joins id and kind into one number, because two of the cases share the id and could not
        // be told apart by it in a failure message.
        SCOPED_TRACE(c.id * 10 + c.kind);
        tOverlayItem box = Box(c.id, 2, 200, 150, 60, 30);
        box.displayKind = c.kind;
        box.gaugeStyle = GaugeStyleFromTemplate(GaugeStyleForItem(c.kind, c.id));
        // The edit entry is null, so no overlay page takes the changes. The checks below therefore
        // read the page's own copy through Box().
        tGaugeSetupPage* gauge = OpenChild<tGaugeSetupPage>(box, tOverlayEditEntry{nullptr});
        ASSERT_NE(gauge, nullptr);
        EXPECT_EQ(gauge->ControlAt(tGaugeSetupPage::kMinMaxPage)->enabled != 0, c.minMax);
        // Thresholds follow the same rule as minimum and maximum, since a full circle such as the
        // compass has no range to place them in.
        EXPECT_EQ(gauge->ControlAt(tGaugeSetupPage::kThresholdsPage)->enabled != 0, c.minMax);
        EXPECT_EQ(gauge->ControlAt(tGaugeSetupPage::kTextPage)->enabled != 0, c.text);
        EXPECT_EQ(gauge->ControlAt(tGaugeSetupPage::kNeedleStyle)->visible != 0, c.needle);
        EXPECT_EQ(gauge->ControlAt(tGaugeSetupPage::kSliderStyle)->visible != 0, c.kind == kOverlayBar);
        EXPECT_FALSE(gauge->ControlAt(tGaugeSetupPage::kTransparency)->visible);
        // "Make Transparent" sets 100 and clears to 0.
        for (uint8_t on : {1, 0}) {
            ASSERT_TRUE(InTask([gauge, on] {
                tMutexGuard lock(*gauge->mutex);
                static_cast<tCheckBox*>(gauge->ControlAt(tGaugeSetupPage::kMakeTransparent))->checked = on;
                gauge->OnControlChanged(tGaugeSetupPage::kMakeTransparent);
            }));
            EXPECT_EQ(gauge->Box().gaugeStyle.darkFace, on != 0 ? 100 : 0);
        }
    }
}

TEST_F(OverlayPages, DataInformationOffersTheStylesTheItemHas)
{
    struct tCase {
        int32_t id;
        // Visible and enabled are independent flags. The distance item expects its style control
        // hidden yet still enabled, while the trim tabs show it but do not let it be changed.
        bool styleShown, styleEnabled, gaugeSetupShown;
    };
    const tCase cases[] = {
        {kItemTrimTabs, true, false, true},  // always a bar
        {kItemDistance, false, true, false},  // no gauge template
        {41, true, true, false},             // a digital engine box
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.id);
        tOverlayDataPage* page = nullptr;
        // Built without a place, because which controls are offered depends on the item and its
        // style and not on where the box lies.
        const tOverlayItem box(Unit(c.id), 2, kOverlayDigital, false, true, false, 0);
        tOverlaySetupPage* setup = OpenSetupFor(box, page);
        ASSERT_NE(setup, nullptr);
        EXPECT_EQ(setup->ControlAt(tOverlaySetupPage::kStyle)->visible != 0, c.styleShown);
        EXPECT_EQ(setup->ControlAt(tOverlaySetupPage::kStyle)->enabled != 0, c.styleEnabled);
        EXPECT_EQ(setup->ControlAt(tOverlaySetupPage::kGaugeSetup)->visible != 0, c.gaugeSetupShown);
        // The child pages are released before the page that opened them, and both before the next
        // case stores its own layout.
        ASSERT_TRUE(InTask([this] {
            children.clear();
            drivenPage.Reset();
        }));
    }
}

TEST_F(OverlayPages, BareReferenceShowsOnlyTheDescriptionAndCaption)
{
    // Only the item is set; the source keeps its default. There is no box behind the reference, so
    // the controls that act on a box have nothing to work on and are hidden.
    tDataItemRef any;
    any.dataId = kItemDepth;
    tOverlaySetupPage* setup = OpenChild<tOverlaySetupPage>(any);
    ASSERT_NE(setup, nullptr);
    for (int16_t i : {tOverlaySetupPage::kSetupFrame, tOverlaySetupPage::kRemove, tOverlaySetupPage::kMove,
                      tOverlaySetupPage::kSize, tOverlaySetupPage::kStyle, tOverlaySetupPage::kGaugeSetup}) {
        EXPECT_FALSE(setup->ControlAt(i)->visible) << i;
    }
    EXPECT_LT(setup->height, 393);
    EXPECT_EQ(setup->focusIndex, tOverlaySetupPage::kCaption);
    // The focus still rests on the caption, the one control left, but it cannot be edited: a
    // caption is kept in the store of one particular device, and this reference names none.
    EXPECT_EQ(setup->ControlAt(tOverlaySetupPage::kCaption)->enabled, 0);  // any source
}

TEST_F(OverlayPages, ACaptionConfirmedWithEnterIsStoredWithTheDeviceList)
{
    // The device list belongs to the process. A copy is kept so that the last line can put it back
    // for the tests that follow.
    const tN2kDeviceList saved = BusDeviceList();
    const tDataSourceId engine{7, 12};
    {
        // The lock ends with this block, before the page is opened in its task, which may need the
        // same mutex.
        tMutexGuard lock(DataItemMutex());
        tDeviceInfo device;
        device.source = engine;
        device.productCode = 1234;
        (void)device.values.Append(tDataItemValue(41, 0, true, 2400.0));
        // Starting from an empty list makes this device the only one in it, so the caption found
        // later can only have come from this test.
        BusDeviceList() = tN2kDeviceList();
        BusDeviceList().SetReady(true);
        BusDeviceList().Update(device);
    }
    tDataItemRef ref;
    ref.source = engine;
    ref.dataId = 41;
    tOverlaySetupPage* setup = OpenChild<tOverlaySetupPage>(ref);
    ASSERT_NE(setup, nullptr);
    ASSERT_EQ(setup->focusIndex, tOverlaySetupPage::kCaption);
    // The reference names a device, so there is a store to hold the caption and it can be edited.
    EXPECT_EQ(setup->ControlAt(tOverlaySetupPage::kCaption)->enabled, 1);
    Press(setup, kWindowEnterPress);  // edit the caption
    ASSERT_EQ(setup->editMode, 1);
    ASSERT_TRUE(InTask([setup] {
        tMutexGuard lock(*setup->mutex);
        // The text is put in while the field is in edit mode, standing in for typing. It does not
        // reach the device list until the second ENTER confirms it.
        static_cast<tNameField*>(setup->ControlAt(tOverlaySetupPage::kCaption))->SetText(tString("Port Engine"));
    }));
    Press(setup, kWindowEnterPress);  // confirmed
    {
        tMutexGuard lock(DataItemMutex());
        const tDataItemStore* live = BusDeviceList().StoreOf(engine);
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(Text(live->Find(41, 0).text), "Port Engine");
    }
    // The caption was just seen in the live list. Restarting the store makes the next check depend
    // on the data file, so it fails if the caption was only kept in memory.
    Restart();
    tN2kDeviceList stored;
    ASSERT_TRUE(InTask([&stored] { stored = LoadDeviceList(tMailboxHandle{}, kCategoryBus); }));
    const tDataItemStore* store = stored.StoreOf(engine);
    ASSERT_NE(store, nullptr);
    const tDataItemValue value = store->Find(41, 0);
    EXPECT_EQ(value.flag, 1);
    EXPECT_EQ(Text(value.text), "Port Engine");
    tMutexGuard lock(DataItemMutex());
    BusDeviceList() = saved;
}

// ---- the data viewer ------------------------------------------------------------------------------

TEST_F(OverlayPages, AddRowOpensTheDataViewerWhichAddsAndRemovesBoxes)
{
    tOverlayDataPage* page = nullptr;
    tDataViewerPage* viewer = OpenViewerFromAddRow(page);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->pageId, kDataViewerOverlayPageId);
    EXPECT_TRUE(viewer->OverlayMode());
    // The viewer's limit comes from the number of the layout being edited, so it follows the
    // display page for which the overlay was opened.
    EXPECT_EQ(viewer->ItemLimit(), OverlayItemLimit(page->LayoutNumber()));
    ASSERT_TRUE(ToNextDataRow(viewer));
    // Taken before ENTER, so that the box created by the press can be compared with the row it was
    // created from.
    const tDataItemRef first = CurrentRef(viewer);
    Press(viewer, kWindowEnterPress);  // check: a box
    ASSERT_EQ(page->Layout()->items.Count(), 1);
    EXPECT_TRUE(page->Layout()->items.At(0).ref == first);
    EXPECT_EQ(page->Layout()->items.At(0).size, 1);
    EXPECT_TRUE(viewer->IsChosen(first));
    ASSERT_TRUE(ToNextDataRow(viewer));
    Press(viewer, kWindowEnterPress);
    EXPECT_EQ(page->Layout()->items.Count(), 2);
    // The current row has not moved since the press before, so ENTER toggles the same item and its
    // box goes again. The first box is left, and the store agrees with the page.
    Press(viewer, kWindowEnterPress);  // uncheck: removed again
    EXPECT_EQ(page->Layout()->items.Count(), 1);
    EXPECT_EQ(StoredLayout().items.Count(), 1);
    ClearRequests();
    Press(viewer, kWindowExitPress);
    EXPECT_EQ(closedPopups.size(), 1u);
    // The list shows the new box.
    EXPECT_EQ(Rows(page).size(), 2u);
}

TEST_F(OverlayPages, FuelItemsOfThreeTanksGiveThreeRows)
{
    // Three tanks, each with a level sender and a capacity: the remaining
    // fuel (item 92) is valid for each and gets a row of its own.
    ASSERT_TRUE(InTask([] {
        tMutexGuard lock(DataItemMutex());
        SetVesselConfiguration(5);  // three engines, three tanks
        tN2kBusMonitor& monitor = tN2kBusMonitor::The();
        monitor.DeviceList().SetReady(true);
        tFuelModel& fuel = monitor.FuelModel();
        fuel.Reset();
        for (uint8_t i = 0; i < 3; ++i) {
            tDeviceInfo sender;
            // The three senders get the addresses 110, 30 then 111, 31 and 112, 32, so each is a
            // device of its own in the list.
            sender.source = {static_cast<uint8_t>(110 + i), static_cast<uint8_t>(30 + i)};
            sender.productCode = 1781;
            monitor.DeviceList().Update(sender);
            // The device must be in the list before its store can be asked for, so this has to
            // follow Update. The level is filed under instance i, which matches the tank number
            // given to the fuel model next.
            monitor.DeviceList().StoreOf(sender.source)->Append(tDataItemValue(55, i, true, 50.0));
            fuel.SetLevelSource(sender, i);
            fuel.SetTankCapacity(FuelPositionForInstance(i, 3), 100.0, false);
        }
        // Called once, after all three tanks have both a level source and a capacity, so the
        // remaining fuel is worked out from complete data.
        fuel.UpdateRemaining();
    }));
    tOverlayDataPage* page = nullptr;
    tDataViewerPage* viewer = OpenViewerFromAddRow(page);
    ASSERT_NE(viewer, nullptr);
    std::vector<int> instances;
    for (tTreeNode* n = viewer->Tree()->topLevel.first.Get(); n != nullptr; n = tTreeView::NextNode(n, true)) {
        const tDataItemRef* ref = viewer->RowRef(n->id);
        // Only rows with the default source count. A row that belongs to one particular device
        // would otherwise add its instance a second time.
        if (ref != nullptr && ref->dataId == 92 && ref->source == tDataSourceId{}) instances.push_back(ref->instance);
    }
    EXPECT_EQ(instances, (std::vector<int>{0, 1, 2}));
    // The fuel model, device list and vessel configuration outlive the test, so they are set back
    // here or the next viewer would still list the three tanks.
    ASSERT_TRUE(InTask([] {
        tMutexGuard lock(DataItemMutex());
        tN2kBusMonitor& monitor = tN2kBusMonitor::The();
        monitor.FuelModel().Reset();
        monitor.DeviceList().Clear();
        SetVesselConfiguration(0);
    }));
}

TEST_F(OverlayPages, TheLimitRefusesWithAMessage)
{
    // Ten boxes already: an eleventh is refused; unchecking one lets another in.
    std::vector<tOverlayItem> boxes;
    tOverlayLayout layout;
    // Ten different ids, 60 to 69, so no box repeats another. The place and extent do not matter
    // for the limit.
    for (int i = 0; i < 10; ++i) (void)layout.items.Push(Box(60 + i, 1, 0, 0, 10, 10));
    const int32_t n = LayoutNumber();
    ASSERT_TRUE(InTask([n, &layout] { (void)SaveOverlayLayout(n, layout); }));
    tOverlayDataPage* page = OpenOverlayPage();
    ASSERT_EQ(page->Layout()->items.Count(), 10);
    ASSERT_EQ(OverlayItemLimit(n), 10);
    Press(page, kWindowDownPress);
    // The add row is the eleventh row, ten steps below the first. With the press above there are
    // eleven in all; the extra one leaves the selection on the last row, as the viewer that ENTER
    // opens shows.
    for (int i = 0; i < 10; ++i) Press(page, kWindowDownPress);
    Press(page, kWindowEnterPress);
    auto* viewer = LastChild<tDataViewerPage>();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(ToNextDataRow(viewer));
    ClearRequests();
    // Counted after the viewer was opened, so the one further child expected below is the message
    // and not the viewer.
    const size_t before = children.size();
    Press(viewer, kWindowEnterPress);
    // The refused item must not reach the layout, not even for a moment that ends with the
    // message: the check on the limit comes before the box is added.
    EXPECT_EQ(page->Layout()->items.Count(), 10);
    EXPECT_EQ(tones, 1);
    ASSERT_EQ(children.size(), before + 1);
    auto* message = dynamic_cast<tMessageWindow*>(children.back().Get());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Text(message->title), "Overlay Limit");
    EXPECT_EQ(Text(message->text), "Overlay Limit Exceeded");
}

TEST_F(OverlayPages, OverlayLimitsByLayoutNumber)
{
    // The limit depends only on the layout number. Layout 8 takes no boxes at all, 19 takes
    // sixteen, and 0 and 14 stand for the usual ten.
    EXPECT_EQ(OverlayItemLimit(8), 0);
    EXPECT_EQ(OverlayItemLimit(19), 16);
    EXPECT_EQ(OverlayItemLimit(0), 10);
    EXPECT_EQ(OverlayItemLimit(14), 10);
}

TEST_F(OverlayPages, WindowModeReplacesTheFocusedWindowsItem)
{
    struct tCase {
        bool choose;
        int32_t id;
        int32_t page;
    };
    // Closed without choosing: a fresh item for what the window showed.
    tOverlayWindowPlace place;
    // Read before the viewer opens, because closing it replaces the window's item. The place also
    // tells which layout and window to look in afterwards and what position and size the new item
    // must keep.
    ASSERT_TRUE(InTask([&place] { place = ReadOverlayWindowPlace(); }));
    tDataViewerPage* viewer = nullptr;
    ASSERT_TRUE(InTask([&] {
        tPageArgs args;
        args.pageId = kDataViewerPageId;
        args.windowMutex = &windowMutex;
        args.view = mView;
        // The page is made straight from the page table under its plain id, which selects the
        // window mode instead of the overlay mode. Since the driver's own opening call is
        // bypassed, the open event and the collecting of requests are done here by hand.
        drivenPage = FindPageClass(kDataViewerPageId)->make(args);
        viewer = static_cast<tDataViewerPage*>(drivenPage.Get());
        viewer->HandleEvent(kWindowOpen, 0, 0);
    }));
    TakeRequests();
    EXPECT_FALSE(viewer->OverlayMode());
    // Until a row is chosen, the viewer's item is the one the window already shows, so leaving
    // without a choice keeps it.
    EXPECT_TRUE(viewer->ChosenItem() == place.ref);
    ASSERT_TRUE(ToNextDataRow(viewer));
    const tDataItemRef chosen = CurrentRef(viewer);
    Press(viewer, kWindowEnterPress);
    EXPECT_TRUE(viewer->ChosenItem() == chosen);
    ClearRequests();
    Press(viewer, kWindowExitPress);
    EXPECT_EQ(closedPopups.size(), 1u);
    EXPECT_EQ(shows, 1);
    // The window's new item is the last one; the old one is gone.
    int16_t count = 0;
    int32_t page[2] = {};
    int16_t position[2] = {};
    int16_t size[2] = {};
    tDataItemRef ref;
    ASSERT_TRUE(InTask([&] {
        tDataStorageClient store;
        (void)store.GetWindowItemCount(place.pageLayout, place.window, count);
        (void)store.GetWindowItem(place.pageLayout, place.window, static_cast<int16_t>(count - 1), page, position,
                                  size, ref);
    }));
    EXPECT_TRUE(ref == chosen);
    EXPECT_EQ(page[0], 0);
    // The first page number is 0 and the second depends on the item: 2002 for the course deviation
    // item, 2000 for the rest. Which one applies varies with the row found above.
    EXPECT_EQ(page[1], chosen.dataId == kItemCdi ? 2002 : 2000);
    EXPECT_EQ(position[0], place.position[0]);
    EXPECT_EQ(size[1], place.size[1]);
}

TEST_F(OverlayPages, EventTwoRebuildKeepsTheExpandedHeadings)
{
    tOverlayDataPage* page = nullptr;
    tDataViewerPage* viewer = OpenViewerFromAddRow(page);
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(ToNextDataRow(viewer));
    const int16_t row = viewer->Tree()->currentRow;
    // Rows under collapsed headings are not counted as visible. A rebuild that forgot the expanded
    // headings would lower this number and shift the current row, and the two checks below would
    // show it.
    const int16_t visible = viewer->Tree()->visibleRows;
    ASSERT_TRUE(InTask([viewer] { viewer->BroadcastLocked(kDataItemsChangedEvent); }));
    EXPECT_EQ(viewer->Tree()->visibleRows, visible);
    EXPECT_EQ(viewer->Tree()->currentRow, row);
}

// ---- persistence ----------------------------------------------------------------------------------

TEST_F(OverlayPages, LayoutEditsSurviveARestart)
{
    StoreLayout({Box(kItemTrack, 1, 10, 10, 60, 30), Box(kItemDepth, 2, 100, 100, 60, 30)});
    tOverlayDataPage* page = OpenOverlayPage();
    Press(page, kWindowRightPress);  // Track: Small -> Medium
    Press(page, kWindowDownPress);
    Press(page, kWindowLeftPress);  // Depth: Medium -> Small
    Press(page, kWindowExitPress);  // closes: stored and committed
    // The page is released before the restart, so it does not outlive the store it was opened on.
    ASSERT_TRUE(InTask([this] { drivenPage.Reset(); }));
    // From here only the file can supply the layout. Each box was changed in a different
    // direction, Track from 1 to 2 and Depth from 2 to 1, so swapped or lost edits would show.
    Restart();
    const tOverlayLayout layout = StoredLayout();
    ASSERT_EQ(layout.items.Count(), 2);
    EXPECT_EQ(layout.items.At(0).ref.dataId, kItemTrack);
    EXPECT_EQ(layout.items.At(0).size, 2);
    EXPECT_EQ(layout.items.At(1).ref.dataId, kItemDepth);
    EXPECT_EQ(layout.items.At(1).size, 1);
}

TEST_F(OverlayPages, OverlayDataPageScreen)
{
    StoreLayout({Box(kItemTrack, 1, 10, 10, 60, 30), Box(kItemDepth, 3, 100, 100, 60, 30)});
    tOverlayDataPage* page = OpenOverlayPage();
    Paint(page);
    EXPECT_EQ(CompareGolden("overlay_data_page", mPixels.Get()), "");
}

TEST_F(OverlayPages, DataInformationAndGaugeSetupScreens)
{
    tOverlayItem dial = Box(41, 2, 200, 150, 60, 30);
    dial.displayKind = kOverlayDial;
    // A box switched to a dial by hand has no gauge style yet. Taking it from the template gives
    // the pages the values they would have after choosing the style by key.
    dial.gaugeStyle = GaugeStyleFromTemplate(GaugeStyleForItem(kOverlayDial, 41));
    tOverlayDataPage* page = nullptr;
    tOverlaySetupPage* setup = OpenSetupFor(dial, page);
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(setup->ControlAt(tOverlaySetupPage::kGaugeSetup)->visible);
    Paint(setup);
    EXPECT_EQ(CompareGolden("data_information", mPixels.Get()), "");
    // The focus starts on "Remove" and these four presses lead to the gauge setup button, which is
    // visible from the start because the box is already a dial. The assertion after them catches a
    // changed control layout before ENTER opens the wrong thing.
    Press(setup, kWindowRightPress);
    Press(setup, kWindowDownPress);
    Press(setup, kWindowDownPress);
    Press(setup, kWindowRightPress);
    ASSERT_EQ(setup->focusIndex, tOverlaySetupPage::kGaugeSetup);
    Press(setup, kWindowEnterPress);
    auto* gauge = LastChild<tGaugeSetupPage>();
    ASSERT_NE(gauge, nullptr);
    // Paint clears the buffer first, so this picture holds the gauge setup page alone. It also
    // means the data information picture had to be compared before this line.
    Paint(gauge);
    EXPECT_EQ(CompareGolden("gauge_setup", mPixels.Get()), "");
}

TEST_F(OverlayPages, DataViewerScreen)
{
    tOverlayDataPage* page = nullptr;
    tDataViewerPage* viewer = OpenViewerFromAddRow(page);
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(ToNextDataRow(viewer));
    // One item is checked, so the picture shows a marked row as well as plain ones.
    Press(viewer, kWindowEnterPress);
    Paint(viewer);
    // The rows depend on what the stores hold; the picture is for review.
    const std::string out = std::string(UNITSIM_BINARY_DIR) + "/test-output/dataitems/data_viewer.png";
    // The folder need not exist in a fresh build, and creating it again does no harm. Only the
    // writing of the file is checked, not its contents.
    std::filesystem::create_directories(std::filesystem::path(out).parent_path());
    EXPECT_TRUE(WritePng(out, 640, 480, mPixels.Get()));
}

}  // namespace
