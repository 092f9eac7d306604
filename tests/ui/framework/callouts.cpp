// Text callouts: placed beside a rectangle (shifted left at the right edge,
// below it at the top edge) or centred under a point, kept inside the view,
// wrapped at 314 pixels; refused rectangles and empty texts draw nothing.
#include <gtest/gtest.h>

#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "support/frame_harness.h"
#include "ui/controls/text_callout.h"

using namespace frametest;

namespace {

// Inclusive bounds of the changed pixels. The start values lie beyond any screen pixel on the far
// side, so the first hit replaces all four; with no change left stays 9999 and right stays -1.
struct tChange {
    int32_t count = 0;
    int32_t left = 9999, top = 9999, right = -1, bottom = -1;
};

// A pixel counts as changed only if its value differs from the backdrop, so anything drawn in the
// backdrop's own value goes unnoticed.
tChange Changed(const tScreen& screen, uint8_t backdrop)
{
    tChange c;
    for (int32_t y = 0; y < screen.Height(); ++y)
        for (int32_t x = 0; x < screen.Width(); ++x) {
            if (screen.At(x, y) == backdrop) continue;
            ++c.count;
            c.left = std::min(c.left, x);
            c.top = std::min(c.top, y);
            c.right = std::max(c.right, x);
            c.bottom = std::max(c.bottom, y);
        }
    return c;
}

// Expected outer size: the text wrapped in font 12 at the callout's width, plus 6 pixels each way
// for the frame. A text measuring 80 by 14 gives a box of 86 by 20.
tTextSize BoxSize(const char* text)
{
    tString wrapped;
    tTextSize size;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(WrapText(12, tString(text), kCalloutWrapWidth, wrapped, size), 0);
    return tTextSize{size.width + 6, size.height + 6};
}

constexpr uint8_t kBackdrop = 77;

}  // namespace

TEST(Callouts, BesideARectangleTheBoxStaysOnTheScreen)
{
    // An ASSERT that fails inside the lambda leaves only the lambda, not the test function.
    ASSERT_TRUE(InTask([] {
        const char* text = "Depth alarm";
        const tTextSize box = BoxSize(text);
        // {rect, expected corner}
        struct tCase {
            tClipRect rect;
            int32_t x, y;
        };
        // The box normally starts one pixel right of the rectangle (150 + 1) and ends one row
        // above it: from 200 - height its last row is 199. Beside a right edge of 639 there is no
        // room, so it moves left until its last column is 639. Above a top of 0 there is none
        // either, so it starts at 20 + 1.
        const tCase cases[] = {
            {{100, 200, 150, 220}, 151, 200 - box.height},      // right of it, above it
            {{600, 200, 639, 220}, 640 - box.width, 200 - box.height},  // shifted to end at 639
            {{100, 0, 150, 20}, 151, 21},                        // touching the top: below it
        };
        for (const tCase& c : cases) {
            tScreen screen(kBackdrop);
            auto view = tSharedRef<tView>::New();
            view->SetSurface(screen.Handle());
            StandardColours(*view);
            // Starts off the screen, so the comparison below shows that the call really filled the
            // corner in.
            tScreenPoint corner{-1, -1};
            ASSERT_TRUE(DrawTextCalloutAt(*view, tString(text), c.rect, corner));
            EXPECT_EQ(corner.x, c.x);
            EXPECT_EQ(corner.y, c.y);
            const tChange changed = Changed(screen, kBackdrop);
            EXPECT_GE(changed.left, c.x);
            EXPECT_LE(changed.right, c.x + box.width - 1);
            EXPECT_GE(changed.top, c.y);
            EXPECT_LE(changed.bottom, c.y + box.height - 1);
        }
    }));
}

TEST(Callouts, LongTextsWrapAndRefusedCasesDrawNothing)
{
    ASSERT_TRUE(InTask([] {
        tScreen screen(kBackdrop);
        auto view = tSharedRef<tView>::New();
        view->SetSurface(screen.Handle());
        StandardColours(*view);
        const char* longText = "Press ENTER to change the value, then use the arrow keys and EXIT when done.";
        const tTextSize box = BoxSize(longText);
        // The wrap limit applies to the text alone; the frame's 6 pixels come on top.
        EXPECT_LE(box.width, kCalloutWrapWidth + 6);
        tTextSize oneLine;
        ASSERT_EQ(MeasureText(12, tString("Press"), oneLine), 0);
        // Twice the height of a single word proves that the text was broken into at least two
        // lines.
        EXPECT_GE(box.height, 2 * oneLine.height);
        EXPECT_TRUE(DrawTextCallout(*view, tString(longText), {10, 300, 20, 310}, 12));

        tScreen clean(kBackdrop);
        auto cleanView = tSharedRef<tView>::New();
        cleanView->SetSurface(clean.Handle());
        // The result tells refusal from success: a bad rectangle or a view without a surface gives
        // false, an empty text gives true although nothing is drawn. A right edge of 640 is
        // already refused, since the last column is 639.
        EXPECT_FALSE(DrawTextCallout(*cleanView, tString("x"), {50, 10, 40, 20}, 12));   // left > right
        EXPECT_FALSE(DrawTextCallout(*cleanView, tString("x"), {50, 10, 640, 20}, 12));  // off the screen
        EXPECT_TRUE(DrawTextCallout(*cleanView, tString(), {50, 10, 60, 20}, 12));       // empty: nothing to do
        EXPECT_TRUE(DrawCenteredTextCallout(*cleanView, tString(), {50, 10}));
        // One count after all four calls is enough, as they share the screen and none may touch
        // it.
        EXPECT_EQ(Changed(clean, kBackdrop).count, 0);

        auto unbound = tSharedRef<tView>::New();
        EXPECT_FALSE(DrawTextCallout(*unbound, tString("x"), {50, 10, 60, 20}, 12));
        EXPECT_FALSE(DrawCenteredTextCallout(*unbound, tString("x"), {50, 10}));
    }));
}

TEST(Callouts, ACentredBoxIsKeptInsideTheView)
{
    ASSERT_TRUE(InTask([] {
        const char* text = "A hint for the point below the cursor";
        const tTextSize box = BoxSize(text);
        // {point, expected left, top}
        struct tCase {
            tScreenPoint point;
            int32_t left, top;
        };
        // The point gives the middle of the box's top edge. A box 200 wide at x = 320 starts at
        // 220; at x = 5 it would start at -95 and is held at 0, and at x = 635 it is moved back to
        // 440. Near the bottom the top edge is raised until the last row is 479.
        const tCase cases[] = {
            {{320, 100}, 320 - (box.width >> 1), 100},
            {{5, 100}, 0, 100},
            {{635, 100}, 640 - box.width, 100},        // would run past the right edge
            {{320, 475}, 320 - (box.width >> 1), 480 - box.height},
        };
        for (const tCase& c : cases) {
            tScreen screen(kBackdrop);
            auto view = tSharedRef<tView>::New();
            view->SetSurface(screen.Handle());
            StandardColours(*view);
            ASSERT_TRUE(DrawCenteredTextCallout(*view, tString(text), c.point));
            const tChange changed = Changed(screen, kBackdrop);
            // The bounds checks below would also hold on an untouched screen, so the count has to
            // show that something was drawn.
            EXPECT_GT(changed.count, 0);
            EXPECT_GE(changed.left, c.left) << c.point.x;
            EXPECT_LE(changed.right, c.left + box.width - 1) << c.point.x;
            EXPECT_GE(changed.top, c.top) << c.point.y;
            EXPECT_LE(changed.bottom, c.top + box.height - 1) << c.point.y;
        }
    }));
}
