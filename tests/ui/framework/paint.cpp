// Window painting: border, title bar (horizontal and vertical, active and
// inactive), controls with the focused one last, paint suppression, the
// settings shade of the background, and the blank page. The sample screens
// are written to <build>/test-output/ui for review and compared with the
// reviewed images in tests/ui/framework/golden.
#include <gtest/gtest.h>

#include "graphics/view.h"
#include "support/frame_harness.h"
#include "ui/framework/blank_page.h"

using namespace frametest;

namespace {

class Paint : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallGroupManager(); }
    void SetUp() override
    {
        (void)TakeRequests();
        // Adjust mode outlives a single window and one test below turns it on, so each test starts
        // by switching it off; otherwise arrows could get into the compared pictures.
        SetWindowAdjustMode(false);
    }
};

// A window with a group frame, three static texts and two selectable
// controls, the second focused.
class tSamplePage : public tWindow {
public:
    tSamplePage(tPageManager& manager, const tSharedRef<tView>& view, tScreenPoint at, tPageSize size,
                const char* titleText, bool vertical)
        : tWindow({1, 500}, at, size, 0, kMailboxNone, &manager.WindowMutex(), view, &manager, 0)
    {
        title = tString(titleText);
        verticalTitle = vertical ? 1 : 0;
    }

    void SetUp() override
    {
        // The title strip takes 30 pixels at the top, or at the left when the title is vertical;
        // the other margins are 8. A 304-pixel window at x = 8 gives left 16 and w 288, or left 38
        // and w 266 when vertical.
        const int16_t left = static_cast<int16_t>(x + (verticalTitle != 0 ? 30 : 8));
        const int16_t top = static_cast<int16_t>(y + (verticalTitle != 0 ? 8 : 30));
        const int16_t w = static_cast<int16_t>(width - (left - x) - 8);
        auto frame = tSharedRef<tGroupFrame>::New(tPlacement{left, top, w, 80}, view);
        frame->SetLabel(tString("Options"));
        mControls[0] = tSharedRef<tControl>(frame);
        for (int i = 0; i < 3; ++i) {
            // The texts start 20, 38 and 56 pixels below the frame's top and are 18 high, so the
            // last one ends at 74, inside the frame's 80. The loop index is also the alignment and
            // must match the label.
            auto text = tSharedRef<tStaticText>::New(
                tPlacement{static_cast<int16_t>(left + 6), static_cast<int16_t>(top + 20 + i * 18),
                           static_cast<int16_t>(w - 12), 18},
                view);
            text->alignment = i;
            text->SetLabel(tString(i == 0 ? "Left" : i == 1 ? "Centre" : "Right"));
            mControls[1 + i] = tSharedRef<tControl>(text);
        }
        for (int i = 0; i < 2; ++i) {
            // Both selectables share one row: with w = 288 each is 140 wide and 4 pixels lie
            // between them. The last argument equals the control's slot and is the number that
            // turns up in drawOrder.
            auto sel = tSharedRef<tTestSelectable>::New(
                tPlacement{static_cast<int16_t>(left + i * (w / 2)), static_cast<int16_t>(top + 90),
                           static_cast<int16_t>(w / 2 - 4), 32},
                view, &drawOrder, 4 + i);
            sel->SetLabel(tString(i == 0 ? "First" : "Second"));
            mControls[4 + i] = tSharedRef<tControl>(sel);
        }
        controls = mControls;
        controlCount = 6;
        focusIndex = 5;
        // Set by hand, because this SetUp fills the slots itself instead of calling BuildControls.
        // The dimming of an inactive title depends on this flag.
        controlsBuilt = 1;
    }

    // The selectables are given this vector's address. It is declared before mControls and
    // therefore destroyed after the page has dropped its references to them.
    std::vector<int32_t> drawOrder;

private:
    tSharedRef<tControl> mControls[6];
};

tSharedRef<tSamplePage> PaintSample(tPageManager& manager, const tSharedRef<tView>& view, tScreenPoint at,
                                   tPageSize size, const char* titleText, bool vertical, int32_t redrawEvent)
{
    auto page = tSharedRef<tSamplePage>::New(manager, view, at, size, titleText, vertical);
    // Opening comes first so that SetUp has provided the controls before anything is painted. The
    // second event then decides the look: callers pass 42 for an active window and 44 for an
    // inactive one.
    page->HandleEvent(kWindowOpen, 0, 0);
    page->HandleEvent(redrawEvent, 0, 0);
    return page;
}

// The colours are set through the view but stay with the screen, so a caller may drop the returned
// view and still have a prepared screen, as the blank page test does.
tSharedRef<tView> ViewOn(const tScreen& screen)
{
    auto view = tSharedRef<tView>::New();
    view->SetSurface(screen.Handle());
    StandardColours(*view);
    return view;
}

// Counts differing pixels with the right and bottom edges included, which is why Differs passes
// width - 1 and height - 1. Both screens must have the same size, since Differs takes its bounds
// from the first.
int32_t DiffersInside(const tScreen& a, const tScreen& b, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    int32_t n = 0;
    for (int32_t yy = top; yy <= bottom; ++yy)
        for (int32_t xx = left; xx <= right; ++xx) n += a.At(xx, yy) != b.At(xx, yy) ? 1 : 0;
    return n;
}

int32_t Differs(const tScreen& a, const tScreen& b)
{
    return DiffersInside(a, b, 0, 0, a.Width() - 1, a.Height() - 1);
}

}  // namespace

TEST_F(Paint, TitledWindowsHorizontalAndVerticalActiveAndInactive)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        tScreen screen(0);
        auto view = ViewOn(screen);
        auto a = PaintSample(manager, view, {8, 8}, {304, 224}, "Active Title", false, 42);
        auto b = PaintSample(manager, view, {328, 8}, {304, 224}, "Inactive Title", false, 44);
        auto c = PaintSample(manager, view, {8, 248}, {304, 224}, "Vertical", true, 42);
        auto d = PaintSample(manager, view, {328, 248}, {304, 224}, "Vertical Inactive", true, 44);
        (void)WritePng(OutputPath("titled_windows.png"), 640, 480, screen.Pixels());
        const std::string difference = CompareGolden("titled_windows", 640, 480, screen.Pixels());
        EXPECT_TRUE(difference.empty()) << difference;
        // The focused control is drawn after every other one.
        EXPECT_EQ(a->drawOrder, (std::vector<int32_t>{4, 5}));
    }));
}

TEST_F(Paint, TheTitleBarIsDrawnOnlyForATitleAndOnlyInItsStrip)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        tScreen titled(0);
        tScreen untitled(0);
        auto t = PaintSample(manager, ViewOn(titled), {40, 40}, {300, 200}, "Title", false, 42);
        auto u = PaintSample(manager, ViewOn(untitled), {40, 40}, {300, 200}, "", false, 42);
        // Controls start below the strip, so only the strip may differ.
        EXPECT_GT(DiffersInside(titled, untitled, 44, 44, 335, 62), 0);
        // The window spans columns 40 to 339 and the strip leaves four pixels at each side, hence
        // 44 to 335. Equal counts for the screen and the strip mean that no pixel outside the
        // strip differs.
        EXPECT_EQ(Differs(titled, untitled), DiffersInside(titled, untitled, 44, 44, 335, 62));
        // Nothing is drawn outside the window.
        tScreen blank(0);
        EXPECT_EQ(Differs(titled, blank), DiffersInside(titled, blank, 40, 40, 339, 239));
    }));
}

TEST_F(Paint, ATitleTooWideForItsBarIsFittedNotCut)
{
    // A 120-pixel data box titled "Ground Speed": the title is drawn whole,
    // so the last columns of its bar hold no part of a letter (a blank
    // title draws the same bar without text).
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        for (const char* text : {"Ground Speed", "Position Error", "Closing Speed (VMG)"}) {
            SCOPED_TRACE(text);
            tScreen titled(0);
            tScreen blank(0);
            auto t = PaintSample(manager, ViewOn(titled), {40, 40}, {120, 60}, text, false, 42);
            auto b = PaintSample(manager, ViewOn(blank), {40, 40}, {120, 60}, " ", false, 42);
            // Without this check, a title that was not drawn at all would pass the next one. The
            // bar ends at column 40 + 120 - 1 - 4 = 155, so 153 to 155 are its last three columns.
            EXPECT_GT(DiffersInside(titled, blank, 44, 44, 155, 62), 0);
            EXPECT_EQ(DiffersInside(titled, blank, 153, 44, 155, 62), 0);
        }
    }));
}

TEST_F(Paint, AnInactiveWindowDimsItsTitleOnlyOnceItsControlsAreBuilt)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        struct tWin : tWindow {
            tWin(tPageManager& m, const tSharedRef<tView>& v, uint8_t built)
                : tWindow({1, 500}, {20, 20}, {300, 120}, 0, kMailboxNone, &m.WindowMutex(), v, &m, 0)
            {
                title = tString("Settings");
                // No open event is sent in this test, so the flag keeps the value given here and
                // both states can be compared on otherwise equal windows.
                controlsBuilt = built;
            }
        };
        for (uint8_t built : {0, 1}) {
            tScreen activeScreen(0);
            tScreen inactiveScreen(0);
            auto a = tSharedRef<tWin>::New(manager, ViewOn(activeScreen), built);
            auto i = tSharedRef<tWin>::New(manager, ViewOn(inactiveScreen), built);
            a->HandleEvent(42, 0, 0);
            i->HandleEvent(44, 0, 0);
            if (built != 0) {
                EXPECT_GT(Differs(activeScreen, inactiveScreen), 0);
            } else {
                EXPECT_EQ(Differs(activeScreen, inactiveScreen), 0);
            }
        }
    }));
}

TEST_F(Paint, SuppressedPaintDrawsNothingButRedrawStillDrawsTheAdjustArrows)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        struct tDisplay : tWindow {
            tDisplay(tPageManager& m, const tSharedRef<tView>& v)
                : tWindow({0, 3002}, {0, 0}, {320, 480}, 0, kMailboxNone, &m.WindowMutex(), v, &m, 0)
            {
            }
        };
        tScreen screen(0);
        auto page = tSharedRef<tDisplay>::New(manager, ViewOn(screen));
        // Suppression stays on for both halves of the test. Only adjust mode changes before the
        // second redraw, so the pixels that appear then belong to the arrows.
        page->SetPaintSuppressed(1);
        page->HandleEvent(42, 0, 0);
        tScreen untouched(0);
        EXPECT_EQ(Differs(screen, untouched), 0);
        // The blink phase starts set; with adjust mode the arrows appear at the
        // window's left edge (x = 0), so at its right edge.
        SetWindowAdjustMode(true);
        page->HandleEvent(42, 0, 0);
        SetWindowAdjustMode(false);
        EXPECT_GT(Differs(screen, untouched), 0);
        // The right edge is column 319 and half of the height of 480 is row 240. Equal counts mean
        // that everything drawn lies within 30 columns and 20 rows of that point.
        EXPECT_EQ(Differs(screen, untouched), DiffersInside(screen, untouched, 319 - 30, 240 - 20, 319 + 30, 240 + 20));
    }));
}

TEST_F(Paint, ABackgroundOfExactlyTheScreenSizeIsNeverShaded)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        struct tPlain : tWindow {
            tPlain(tPageManager& m, const tSharedRef<tView>& v, tPageSize s)
                : tWindow({1, 500}, {0, 0}, s, 0, kMailboxNone, &m.WindowMutex(), v, &m, 0)
            {
            }
        };
        // The sizes differ only in width, so matching the full screen is what decides. Each is
        // painted over a dark and a light screen, and a remaining difference shows that the old
        // pixels still count.
        for (tPageSize size : {tPageSize{640, 480}, tPageSize{600, 480}}) {
            tScreen dark(0);
            tScreen light(200);
            auto d = tSharedRef<tPlain>::New(manager, ViewOn(dark), size);
            auto l = tSharedRef<tPlain>::New(manager, ViewOn(light), size);
            d->HandleEvent(42, 0, 0);
            l->HandleEvent(42, 0, 0);
            // The compared area stays ten pixels inside the window to leave its border out:
            // columns 10 to 629 for the width of 640, and 10 to 589 for 600.
            const int32_t differ = DiffersInside(dark, light, 10, 10, size.width - 11, size.height - 11);
            if (size.width == 640) {
                EXPECT_EQ(differ, 0);  // painted over, whatever lay below
            } else {
                EXPECT_GT(differ, 0);  // shaded: what lay below shows through
            }
        }
    }));
}

TEST_F(Paint, TheBlankPageAndASamplePageForReview)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        tScreen screen(0);
        (void)ViewOn(screen);  // the shared view below gets the same registers: they live in the context
        uint8_t a = 0, b = 0, c = 0;
        tPageHandle handle;
        ASSERT_EQ(manager.PageFactory(screen.Handle(), {0, 0}, 0, 0, 640, 480, 0, nullptr, nullptr, handle, a, b, c),
                  kPageStatusOk);
        PageHandleEvent(handle, kWindowOpen, 0, 0);
        PageHandleEvent(handle, 42, 0, 0);
        tScreen untouched(0);
        // A loose bound: more than 240000 of the 307200 pixels must have changed, so a border or a
        // title bar alone would not be enough.
        EXPECT_GT(Differs(screen, untouched), 600 * 400);
        (void)WritePng(OutputPath("blank_page.png"), 640, 480, screen.Pixels());

        tScreen sample(0);
        (void)ViewOn(sample);
        uint8_t x = 0, y = 0, z = 0;
        tPageHandle page;
        ASSERT_EQ(manager.PageFactory(sample.Handle(), {1, 2029}, 0, 0, 640, 480, 0, nullptr, nullptr, page, x, y, z),
                  kPageStatusOk);
        PageHandleEvent(page, kWindowOpen, 0, 0);
        PageHandleEvent(page, 42, 0, 0);
        (void)WritePng(OutputPath("sample_page.png"), 640, 480, sample.Pixels());
    }));
}

// The pages share the screen's drawing state: a colour that one page's
// painting sets (white figures on the steering ring) is gone when the next
// page paints, which finds the screen's colours.
TEST_F(Paint, APageLeavesTheScreenColoursAsItFoundThem)
{
    // Static, so that the lambda and the local class inside it can use the value without a
    // capture.
    static constexpr uint8_t kForeign = 0xAB;
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        struct tColourPage : tWindow {
            tColourPage(tPageManager& m, const tSharedRef<tView>& v, int16_t left, bool setsColour)
                : tWindow({0, 3002}, {left, 0}, {100, 100}, 0, kMailboxNone, &m.WindowMutex(), v, &m, 0),
                  setsColour(setsColour)
            {
            }
            void Paint() override
            {
                // Paint does not put the colour back, so the second page can find the standard one
                // only if the handling around Paint restores it.
                if (setsColour) view->SetColor(kColorBackground, kForeign);
                view->SetClipRect(tClipRect{x, y, right, bottom});
                view->DrawFrame(x, y, right, bottom, 0, 0);  // filled in the background register
            }
            bool setsColour;
        };
        tScreen screen(0);
        const tSharedRef<tView> view = ViewOn(screen);
        // Both pages share one view, and the one that sets the colour must paint first. They cover
        // columns 0 to 99 and 200 to 299, so the points read below, at x = 50 and x = 250, lie
        // well inside them.
        auto first = tSharedRef<tColourPage>::New(manager, view, 0, true);
        auto second = tSharedRef<tColourPage>::New(manager, view, 200, false);
        first->HandleEvent(41, 0, 0);
        second->HandleEvent(41, 0, 0);
        uint8_t standard = 0;
        ASSERT_EQ(ResourceManager().GetSchemeColour(6, standard), 0);
        // If the scheme's colour were also 0xAB, the checks below could not tell the two apart.
        // The first of them proves that the foreign colour was really painted, without which the
        // second would show nothing.
        ASSERT_NE(standard, kForeign);
        EXPECT_EQ(screen.At(50, 50), kForeign);
        EXPECT_EQ(screen.At(250, 50), standard);
    }));
}
