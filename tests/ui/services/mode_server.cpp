// The mode list (modes and their pages in sort order, and the widths the
// page chooser lays itself out with), building it from the store's page
// layouts, and the page chooser's keys as tables of key events to the
// GroupManager requests they post.
#include "ui/services/mode_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/counted_handle.h"
#include "foundation/group_manager_requests.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "kernel/service_registry.h"
#include "support/menu_support.h"
#include "support/task_harness.h"
#include "ui/services/backlight.h"
#include "ui/services/mode_server_window.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

constexpr uint8_t kBackdrop = 0xEE;

// Expected widths are measured with MeasureText instead of being written as numbers, so they
// follow a changed font. A tab is its text plus 22 pixels, a page row its text plus 24. A failed
// measurement is reported here and not as a puzzling width further on.
int16_t TabWidth(const char* name)
{
    tTextSize size;
    EXPECT_EQ(MeasureText(12, tString(name), size), 0);
    return static_cast<int16_t>(size.width + 22);
}

int16_t RowWidth(const char* name)
{
    tTextSize size;
    EXPECT_EQ(MeasureText(12, tString(name), size), 0);
    return static_cast<int16_t>(size.width + 24);
}

// The list as "layout:name[page,page...]" entries in list order.
std::string Describe()
{
    std::string out;
    // Follows the next links of the modes and, inside each, those of its pages, which gives text
    // such as "6:Sonar[3,0] 3:Map[0,2]". A mode without pages ends in "[]", and an empty list
    // gives an empty string. Page names are left out.
    for (tSharedRef<ModeNode> m = tModeServer::The().FirstMode(); m; m = m->next) {
        if (!out.empty()) out += ' ';
        out += std::to_string(m->layout) + ":" + menutest::Text(m->name) + "[";
        for (tSharedRef<PageNode> p = m->firstPage; p; p = p->next) {
            out += std::to_string(p->page);
            if (p->next) out += ',';
        }
        out += "]";
    }
    return out;
}

// The same walked backwards through the previous links.
std::string DescribeBackwards()
{
    std::string out;
    // A list that reads "7:Nav[] 4:Chart[] 3:Map[]" forwards must read "3 4 7" here. An insertion
    // that sets next but not previous shows up in this string and not in the other.
    for (tSharedRef<ModeNode> m = tModeServer::The().LastMode(); m; m = m->previous) {
        if (!out.empty()) out += ' ';
        out += std::to_string(m->layout);
    }
    return out;
}

// One call to the mode server's client. For 'm' the page is not used and stands at 0; a kind other
// than 'm' is run as a page.
struct tListOp {
    char kind;  // 'm' AddMode, 'p' AddPage
    int32_t layout;
    int32_t page;
    const char* name;
    int16_t sortValue;
};

struct tListCase {
    const char* title;
    std::vector<tListOp> ops;
    const char* list;
    const char* backwards;
};

TEST(ModeList, ModesAndPagesKeepTheirSortOrder)
{
    // In the mode rename case Plotter arrives with sort value 9 and still stays ahead of Chart at
    // 2: a layout added again keeps its place. In the pages case 4 and 7 both have sort value 3
    // and 7 was added later, so the order is 1, 7, 4.
    const tListCase cases[] = {
        {"ascending sort values, whatever the order added",
         {{'m', 3, 0, "Map", 20}, {'m', 1, 0, "Sonar", 10}, {'m', 5, 0, "Split", 30}},
         "1:Sonar[] 3:Map[] 5:Split[]", "5 3 1"},
        {"equal sort values: the newest first",
         {{'m', 3, 0, "Map", 5}, {'m', 4, 0, "Chart", 5}, {'m', 7, 0, "Nav", 5}},
         "7:Nav[] 4:Chart[] 3:Map[]", "3 4 7"},
        {"a mode added again is renamed in place",
         {{'m', 3, 0, "Map", 1}, {'m', 4, 0, "Chart", 2}, {'m', 3, 0, "Plotter", 9}},
         "3:Plotter[] 4:Chart[]", "4 3"},
        {"pages by sort value, newest first among equals, renamed in place",
         {{'m', 2, 0, "Sonar", 0},
          {'p', 2, 4, "Full", 3},
          {'p', 2, 1, "Split", 1},
          {'p', 2, 7, "Flasher", 3},
          {'p', 2, 1, "Split zoom", 1}},
         "2:Sonar[1,7,4]", "2"},
        {"a page of a layout without a mode is dropped",
         {{'m', 2, 0, "Sonar", 0}, {'p', 9, 0, "Lost", 0}, {'p', 2, 0, "Kept", 0}},
         "2:Sonar[0]", "2"},
    };
    for (const tListCase& c : cases) {
        ASSERT_TRUE(InTask([&c] {
            tModeServerClient client;
            // The mode list is one shared object that outlives a case, so each case empties it
            // first; leftovers would turn up in the described text.
            client.ClearModes();
            for (const tListOp& op : c.ops) {
                if (op.kind == 'm') {
                    client.AddMode(op.layout, tString(op.name), op.sortValue);
                } else {
                    client.AddPage(op.layout, op.page, tString(op.name), op.sortValue);
                }
            }
        }));
        EXPECT_EQ(Describe(), c.list) << c.title;
        EXPECT_EQ(DescribeBackwards(), c.backwards) << c.title;
    }
    ASSERT_TRUE(InTask([] { tModeServerClient().ClearModes(); }));
}

TEST(ModeList, WidthsFollowTabsAndTheWidestPageRowOfModesWithSeveralPages)
{
    ASSERT_TRUE(InTask([] {
        tModeServerClient client;
        client.ClearModes();
        client.AddMode(1, tString("Map"), 0);
        client.AddMode(2, tString("Sonar"), 1);
        // A single page, however wide, does not count.
        client.AddPage(1, 0, tString("A very very long page name of a single page"), 0);
    }));
    tModeServer& modes = tModeServer::The();
    const int16_t tabs = static_cast<int16_t>(TabWidth("Map") + TabWidth("Sonar"));
    EXPECT_EQ(modes.ModeCount(), 2);
    EXPECT_EQ(modes.TotalTabWidth(), tabs);
    // The wide row belongs to a mode with one page, so the server's figure ignores it, while the
    // mode's own widestPageRow below still records it. Sonar's two pages, added next, do count.
    EXPECT_EQ(modes.WidestPageRow(), 0);
    EXPECT_EQ(modes.PanelWidth(), tabs);
    EXPECT_EQ(modes.FirstMode()->widestPageRow, RowWidth("A very very long page name of a single page"));
    EXPECT_EQ(modes.FirstMode()->pageListHeight, 25);

    ASSERT_TRUE(InTask([] {
        tModeServerClient client;
        client.AddPage(2, 0, tString("Full Screen Sonar With Depth And Temperature"), 0);
        client.AddPage(2, 1, tString("Split"), 1);
    }));
    // Naming a page again keeps one row for it.
    ASSERT_TRUE(InTask([] { tModeServerClient().AddPage(2, 1, tString("Split"), 1); }));
    EXPECT_EQ(modes.FirstMode()->next->pageCount, 2);
    EXPECT_EQ(modes.FirstMode()->next->pageListHeight, 2 * 25);
    const int16_t widest = RowWidth("Full Screen Sonar With Depth And Temperature");
    EXPECT_EQ(modes.WidestPageRow(), widest);
    EXPECT_EQ(modes.PanelWidth(), std::max(widest, tabs));

    // Renaming a mode moves the total by the difference of its tab widths.
    ASSERT_TRUE(InTask([] { tModeServerClient().AddMode(1, tString("Navigation"), 0); }));
    EXPECT_EQ(modes.TotalTabWidth(), TabWidth("Navigation") + TabWidth("Sonar"));

    // The panel is never wider than the screen.
    ASSERT_TRUE(InTask([] {
        // Layouts 3 to 14 add twelve long tabs, which takes the tab total past 640. The total
        // itself is not capped; the limit applies to PanelWidth.
        for (int32_t layout = 3; layout < 15; ++layout) {
            tModeServerClient().AddMode(layout, tString("Another rather long layout name"), 50);
        }
    }));
    EXPECT_GT(modes.TotalTabWidth(), 640);
    EXPECT_EQ(modes.PanelWidth(), 640);

    ASSERT_TRUE(InTask([] { tModeServerClient().ClearModes(); }));
    EXPECT_EQ(modes.ModeCount(), 0);
    EXPECT_EQ(modes.TotalTabWidth(), 0);
    EXPECT_EQ(modes.WidestPageRow(), 0);
    EXPECT_EQ(modes.PanelWidth(), 0);
    EXPECT_FALSE(modes.FirstMode());
}

// ---- the store's layouts -----------------------------------------------------

struct tLayoutRow {
    int32_t layout;
    const char* name;
    // Sort value of the layout in the mode list. A negative one, such as -1, hides the layout, and
    // the same holds for the value of a window in the pairs below.
    int16_t value;
    std::vector<std::pair<int32_t, int16_t>> windows;  // window, value
};

// The store runs on a data file of the test's own (layouts are written
// through to it).
void UseOwnStore()
{
    // The static's initialiser runs on the first call, and later calls find the store already
    // installed. The old data file is removed before StartStore, or layouts of an earlier run
    // could be read back. The store is left allocated, because it stays installed for the tests
    // that follow.
    static tDataStore* store = [] {
        const std::string path = std::string(UNITSIM_BINARY_DIR) + "/mode_server_store.dat";
        std::remove(path.c_str());
        auto* own = new tDataStore;
        own->StartStore(path.c_str());
        (void)DataStoreInstall(own);
        return own;
    }();
    (void)store;
}

// Replaces the stored layouts with the rows, so a test sees none from the one before. Windows get
// names made of row name and window number, such as "Map 2". The active window is stored for the
// current layout alone; a test that needs one for another layout sets it afterwards, as ThreeModes
// does.
void StoreLayouts(const std::vector<tLayoutRow>& rows, int32_t current, int32_t activeWindow)
{
    UseOwnStore();
    ASSERT_TRUE(InTask([&] {
        tDataStorageClient store;
        (void)store.DeleteAllPageLayouts();
        for (const tLayoutRow& row : rows) {
            ASSERT_EQ(store.SetPageLayoutName(row.layout, tString(row.name), row.value), 0);
            for (const auto& [window, value] : row.windows) {
                const std::string name = std::string(row.name) + " " + std::to_string(window);
                // The cast turns a window value of -1 into 65535, which has to count as negative
                // again when it is read for the window to stay hidden.
                ASSERT_EQ(store.SetWindowName(row.layout, window, tString(name.c_str()), static_cast<uint16_t>(value)),
                          0);
            }
        }
        (void)store.SetCurrentPageLayout(current);
        (void)store.SetLayoutActiveWindow(current, activeWindow);
    }));
}

void LoadModes()
{
    ASSERT_TRUE(InTask([] {
        tDataStorageClient store;
        LoadModesFromStore(store);
    }));
}

TEST(ModeList, BuiltFromTheStoreLeavesOutHiddenLayoutsWindowsAndTheMenus)
{
    // Layout 0 stays out although its value 7 is not negative; layout 4 and window 1 of layout 3
    // drop out because of their -1. Layout 8 has no windows and is still listed, with no pages.
    // Sonar's windows 0 and 3 have values 5 and 2, so 3 comes first.
    StoreLayouts({{0, "", 7, {{0, 0}, {1, 0}}},  // the menus
                  {3, "Map", 2, {{0, 0}, {1, -1}, {2, 1}}},
                  {4, "Hidden", -1, {{0, 0}}},
                  {6, "Sonar", 1, {{0, 5}, {3, 2}}},
                  {8, "Empty", 3, {}}},
                 3, 0);
    LoadModes();
    EXPECT_EQ(Describe(), "6:Sonar[3,0] 3:Map[0,2] 8:Empty[]");

    // A second build (a language change) gives the same list and widths.
    const int16_t panel = tModeServer::The().PanelWidth();
    const int16_t tabs = tModeServer::The().TotalTabWidth();
    LoadModes();
    EXPECT_EQ(Describe(), "6:Sonar[3,0] 3:Map[0,2] 8:Empty[]");
    EXPECT_EQ(tModeServer::The().PanelWidth(), panel);
    EXPECT_EQ(tModeServer::The().TotalTabWidth(), tabs);
}

// ---- the page chooser ---------------------------------------------------------

// The requests the chooser posted, as short words.
std::vector<std::string> Requests()
{
    std::vector<std::string> out;
    // Taking the requests also removes them, so tests call this once beforehand to throw away what
    // the setup or the opening has posted. The mail's id decides which type each cast may assume.
    for (const tSharedRef<tMail>& mail : menutest::TakeRequests()) {
        switch (mail->id) {
        case kGmShowPage: {
            const auto* m = static_cast<const tGmShowPageMail*>(mail.Get());
            out.push_back("show " + std::to_string(m->first) + ":" + std::to_string(m->second));
            break;
        }
        case kGmOpenPopup: {
            const auto* m = static_cast<const tGmOpenPopupMail*>(mail.Get());
            out.push_back("open " + std::to_string(m->popup.type) + ":" + std::to_string(m->popup.id));
            break;
        }
        case kGmClosePopup: {
            const auto* m = static_cast<const tGmClosePopupMail*>(mail.Get());
            out.push_back("close " + std::to_string(m->popup.type) + ":" + std::to_string(m->popup.id));
            break;
        }
        case kGmSetPopupOptions: {
            const auto* m = static_cast<const tGmPopupOptionsMail*>(mail.Get());
            out.push_back("repeat " + std::to_string(m->first) + " " + std::to_string(m->third));
            break;
        }
        case kGmPlayTone:
            out.emplace_back("tone");
            break;
        case kGmNextPage:
            out.emplace_back("next window");
            break;
        default:
            // A request of another kind still gets a word, so it makes the comparison fail instead
            // of going unseen.
            out.push_back("request " + std::to_string(mail->id));
            break;
        }
    }
    return out;
}

// The counter is installed as a plain function without a context argument, so the number it
// reports sits in a global. SetUp puts it back to 1, because tests change it.
int16_t gFocusableWindows = 1;
int16_t CountFocusable()
{
    return gFocusableWindows;
}

class PageChooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        menutest::InstallGroupManager();
        gFocusableWindows = 1;
        SetFocusableWindowCounter(CountFocusable);
        // One byte per pixel, with pixel (x, y) at y * 640 + x. The context gets the bare pointer,
        // so this array has to live as long as the context draws into it.
        pixels = tSharedRef<uint8_t>::NewArray(640 * 480);
        std::memset(pixels.Get(), kBackdrop, 640 * 480);
        context = tSharedRef<tGraphicsContext>::New(pixels.Get(), 640, 480, &ResourceManager());
        ASSERT_EQ(surface.Bind(tSharedRef<tCountedObject>(context)), 0);
        view = tSharedRef<tView>::New();
        view->SetSurface(surface);
        // The colours every redraw starts from.
        ASSERT_TRUE(InTask([this] { SetUpScreenColours(*view); }));
    }

    void TearDown() override
    {
        // The window goes first, since it refers to a mode and a page of the list that is cleared
        // below and belongs to the time when the counter was installed.
        window = nullptr;
        SetFocusableWindowCounter(nullptr);
        ASSERT_TRUE(InTask([] { tModeServerClient().ClearModes(); }));
    }

    // Three modes: Sonar (layout 6: pages 3, 0), Map (3: pages 0, 2, 5),
    // Chart (9: page 1); shown now: layout 3, page 2.
    void ThreeModes()
    {
        StoreLayouts({{3, "Map", 2, {{0, 0}, {2, 1}, {5, 2}}}, {6, "Sonar", 1, {{0, 5}, {3, 2}}}, {9, "Chart", 4, {{1, 0}}}},
                     3, 2);
        // The stored window of a mode decides where LEFT and RIGHT land in it. Page 0 is the
        // second of Sonar's pages 3 and 0, so a chooser that took the first page would show 6:3
        // instead of 6:0.
        ASSERT_TRUE(InTask([] {
            tDataStorageClient store;
            (void)store.SetLayoutActiveWindow(6, 0);
            (void)store.SetLayoutActiveWindow(9, 1);
        }));
        LoadModes();
    }

    void Open()
    {
        tPageArgs args;
        args.pageId = kModeWindowId;
        args.size = tPageSize{640, 480};
        args.windowMutex = &mutex;
        args.view = view;
        ASSERT_TRUE(InTask([&] {
            tSharedRef<tWindow> made = MakeModeWindow(args);
            // MakeModeWindow returns the base type, and the cast gives the tests the chooser's own
            // fields. kWindowOpen has to follow, as the tests expect the current mode and page to
            // be chosen once Open returns.
            window.Assign(static_cast<tModeWindow*>(made.Get()));
            window->HandleEvent(kWindowOpen, 0, 0);
        }));
    }

    // Sends the events just as listed. No release is added after a press, so a list can leave a
    // key held down.
    void Events(std::initializer_list<int32_t> events)
    {
        ASSERT_TRUE(InTask([&] {
            for (int32_t e : events) window->HandleEvent(e, 0, 0);
        }));
    }

    // Members are destroyed last to first, so the window goes before the view, the surface and the
    // pixels it draws on, and before the mutex whose address it was given.
    tMutex mutex;
    tSharedRef<uint8_t> pixels;
    tSharedRef<tGraphicsContext> context;
    tCountedHandle surface;
    tSharedRef<tView> view;
    tSharedRef<tModeWindow> window;
};

TEST_F(PageChooser, OpensOnTheShownPageAndRegistersArrowRepeat)
{
    ThreeModes();
    (void)Requests();
    Open();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->currentMode->layout, 3);
    EXPECT_EQ(window->currentPage->page, 2);
    const std::vector<std::string> repeat = {"repeat 0 200", "repeat 1 200", "repeat 2 200", "repeat 3 200"};
    EXPECT_EQ(Requests(), repeat);

    // Laid out for the current mode: centred, at y 119, 25 pixels per page.
    const int16_t panel = tModeServer::The().PanelWidth();
    EXPECT_EQ(window->width, panel);
    EXPECT_EQ(window->height, 3 * 25 + 46);
    EXPECT_EQ(window->x, (640 - panel) / 2);
    EXPECT_EQ(window->y, 119);
    EXPECT_EQ(window->right, window->x + panel - 1);
    EXPECT_EQ(window->bottom, 119 + 3 * 25 + 46 - 1);
}

struct tKeyCase {
    const char* title;
    std::vector<int32_t> events;
    std::vector<std::string> requests;
    int32_t layout;  // current mode and page afterwards
    int32_t page;
};

TEST_F(PageChooser, KeysStepThroughModesAndPagesAndShowEachStep)
{
    // The modes stand in the order 6, 3, 9. Three LEFT presses from Map therefore go to 6:0, wrap
    // to 9:1 and come back to Map at its stored page 2. Map's pages run 0, 2, 5, so DOWN from 2
    // gives 5 and then wraps to 0.
    const tKeyCase cases[] = {
        {"DOWN: the next page", {kWindowDownPress, kWindowDownRelease}, {"show 3:5"}, 3, 5},
        {"DOWN wraps to the first page", {kWindowDownPress, kWindowDownPress}, {"show 3:5", "show 3:0"}, 3, 0},
        {"UP: the previous page", {kWindowUpPress, kWindowUpRelease}, {"show 3:0"}, 3, 0},
        {"UP wraps to the last page", {kWindowUpPress, kWindowUpPress}, {"show 3:0", "show 3:5"}, 3, 5},
        {"RIGHT: the next mode at its stored page", {kWindowRightPress, kWindowRightRelease}, {"show 9:1"}, 9, 1},
        {"RIGHT on the last mode wraps to the first",
         {kWindowRightPress, kWindowRightPress},
         {"show 9:1", "show 6:0"},
         6,
         0},
        {"LEFT on the first mode wraps to the last",
         {kWindowLeftPress, kWindowLeftPress, kWindowLeftPress},
         {"show 6:0", "show 9:1", "show 3:2"},
         3,
         2},
        {"UP in a mode with one page is refused", {kWindowRightPress, kWindowUpPress, kWindowDownPress},
         {"show 9:1", "tone", "tone"}, 9, 1},
        {"ENTER and EXIT close on release", {kWindowEnterPress, kWindowEnterRelease}, {"close 1:1"}, 3, 2},
        {"PAGES with one focusable window is refused", {kWindowPagesPress, kWindowPagesRelease}, {"tone"}, 3, 2},
        {"POWER does nothing", {kWindowPowerPress, kWindowPowerRelease}, {}, 3, 2},
        {"MENU closes the chooser before the menu", {kWindowMenuPress, kWindowMenuRelease}, {"close 1:1"}, 3, 2},
    };
    ThreeModes();
    for (const tKeyCase& c : cases) {
        // A step posts a request and leaves the stored current page alone, so each case opens on
        // 3:2 again. The four arrow-repeat requests of the opening are thrown away before the keys
        // are sent.
        Open();
        ASSERT_TRUE(window);
        (void)Requests();
        ASSERT_TRUE(InTask([&] {
            for (int32_t e : c.events) window->HandleEvent(e, 0, 0);
        }));
        std::vector<std::string> got = Requests();
        // The menu opening that follows MENU is the menu server's business.
        if (!c.events.empty() && c.events.front() == kWindowMenuPress && got.size() > 1) got.resize(1);
        EXPECT_EQ(got, c.requests) << c.title;
        ASSERT_TRUE(window->currentMode && window->currentPage) << c.title;
        EXPECT_EQ(window->currentMode->layout, c.layout) << c.title;
        EXPECT_EQ(window->currentPage->page, c.page) << c.title;
        window = nullptr;
    }
}

TEST_F(PageChooser, ANewModeLaysTheWindowOutAgain)
{
    ThreeModes();
    Open();
    Events({kWindowLeftPress});
    EXPECT_EQ(window->currentMode->layout, 6);
    // Sonar has two pages, so the window shrinks from Map's 3 * 25 + 46 = 121 to 96. The width is
    // worked out over the whole list and does not change with the mode.
    EXPECT_EQ(window->height, 2 * 25 + 46);
    EXPECT_EQ(window->width, tModeServer::The().PanelWidth());
    EXPECT_EQ(window->y, 119);
}

TEST_F(PageChooser, PagesMovesTheFocusWhenThePageHasSeveralFocusableWindows)
{
    ThreeModes();
    gFocusableWindows = 2;
    Open();
    // The number of focusable windows is picked up while painting, so one redraw has to come
    // before the PAGES key. The chooser's close request then goes out ahead of the focus move.
    ASSERT_TRUE(InTask([&] { window->HandleEvent(kWindowRedrawFirst + 2, 0, 0); }));  // painted once
    EXPECT_EQ(window->severalFocusableWindows, 1);
    (void)Requests();
    Events({kWindowPagesPress, kWindowPagesRelease});
    const std::vector<std::string> expected = {"close 1:1", "next window"};
    EXPECT_EQ(Requests(), expected);
}

struct tSequenceCase {
    const char* title;
    std::vector<int32_t> events;
    std::vector<std::string> requests;
    int32_t progress;
};

TEST_F(PageChooser, TheHiddenSequenceOpensTheDiagnosticPage)
{
    // The table holds press events; the matching release is the number one higher, which is why
    // the cases pair a with a + 1.
    const int32_t a = kModeWindowAccessKeys[0];
    const int32_t b = kModeWindowAccessKeys[1];
    const int32_t c3 = kModeWindowAccessKeys[2];
    // Each refused key: press, release (the release arms the tone again).
    const tSequenceCase cases[] = {
        {"the whole sequence", {a, a + 1, b, b + 1, c3, c3 + 1}, {"tone", "tone", "tone", "close 1:1", "open 1:1014"}, 0},
        {"two of three", {a, a + 1, b, b + 1}, {"tone", "tone"}, 2},
        {"a wrong key restarts it", {a, a + 1, a, a + 1, b, b + 1, c3, c3 + 1}, {"tone", "tone", "tone", "tone"}, 0},
        {"arrows between the presses do not",
         {a, a + 1, kWindowDownPress, kWindowDownRelease, b, b + 1, c3, c3 + 1},
         {"tone", "show 3:5", "tone", "tone", "close 1:1", "open 1:1014"},
         0},
        {"a key pressed again while held beeps once and starts over", {a, a, a}, {"tone"}, 1},
    };
    ThreeModes();
    for (const tSequenceCase& c : cases) {
        Open();
        (void)Requests();
        ASSERT_TRUE(InTask([&] {
            for (int32_t e : c.events) window->HandleEvent(e, 0, 0);
        }));
        EXPECT_EQ(Requests(), c.requests) << c.title;
        // Presses move the progress on, releases just arm the tone again. A wrong key sets it to
        // 0, even if it is the sequence's own first key: a, a, b, c3 goes 1, 0, 0, 0 and opens
        // nothing, while a, a, a goes 1, 0, 1. Arrow keys leave it as it is.
        EXPECT_EQ(window->accessProgress, c.progress) << c.title;
        window = nullptr;
    }
}

TEST_F(PageChooser, AnEmptyListShowsNothingAndRefusesTheArrows)
{
    // Without modes there is no current mode or page, so the steps and the redraw must cope with
    // null: the four arrows each answer with a tone, and painting leaves the filled buffer
    // untouched.
    ASSERT_TRUE(InTask([] { tModeServerClient().ClearModes(); }));
    Open();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->currentMode);
    (void)Requests();
    Events({kWindowLeftPress, kWindowRightPress, kWindowUpPress, kWindowDownPress, kWindowRedrawFirst + 2});
    const std::vector<std::string> tones = {"tone", "tone", "tone", "tone"};
    EXPECT_EQ(Requests(), tones);
    int32_t changed = 0;
    for (int32_t i = 0; i < 640 * 480; ++i) changed += pixels[i] != kBackdrop ? 1 : 0;
    EXPECT_EQ(changed, 0);
}

TEST_F(PageChooser, PaintStaysInsideTheWindowAndShowsTheHintBelowIt)
{
    ThreeModes();
    Open();
    // Counts the pixels that differ from the backdrop. The rectangle includes its edges and is
    // clipped to 640 x 480, so one that lies wholly off the screen gives 0.
    auto count = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        int32_t n = 0;
        for (int32_t y = std::max(t, 0); y <= std::min(b, 479); ++y) {
            for (int32_t x = std::max(l, 0); x <= std::min(r, 639); ++x) n += pixels[y * 640 + x] != kBackdrop ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(InTask([&] { window->HandleEvent(kWindowRedrawFirst + 2, 0, 0); }));
    const int32_t inside = count(window->x, window->y, window->right, window->bottom);
    EXPECT_GT(inside, 1000);
    // Equal counts for the whole screen and for the window's rectangle mean that no pixel outside
    // it has changed.
    EXPECT_EQ(count(0, 0, 639, 479), inside);

    gFocusableWindows = 3;
    ASSERT_TRUE(InTask([&] { window->HandleEvent(kWindowRedrawFirst + 2, 0, 0); }));
    // The buffer is not cleared between the two paintings. The first left nothing outside the
    // window, so what is counted below it now comes from the second.
    EXPECT_GT(count(0, window->bottom + 1, 639, 479), 200);  // the PAGES hint
    EXPECT_EQ(count(0, 0, 639, window->y - 1), 0);
}

}  // namespace
