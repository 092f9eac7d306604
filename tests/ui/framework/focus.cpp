// Focus moves over a page's neighbour table: invisible controls are passed
// over, edges call the edge operations, loops and chains back to the start
// are refused with one tone and leave the focus where it was, and a held
// key sounds the refused-key tone once.
#include <gtest/gtest.h>

#include "graphics/view.h"
#include "support/frame_harness.h"

using namespace frametest;

namespace {

using tRow = std::array<int16_t, 4>;  // up, down, left, right
constexpr int16_t N = kNoNeighbour;

// SetUp clears leftover requests, since the tests below count tones and repaints.
class Focus : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallGroupManager(); }
    void SetUp() override { (void)TakeRequests(); }
};

// One key press on a page. Row i of the table belongs to control i, and the direction picks the
// column. In these cases a move gives one repaint and no tone, while a refusal gives one tone, no
// repaint and expectFocus equal to start.
struct tFocusCase {
    const char* name;
    std::vector<tControlSpec> specs;
    std::vector<tRow> table;
    int16_t start;
    int32_t direction;
    int16_t expectFocus;
    int32_t tones;
    int32_t repaints;
    // Empty means that SetPressed is not called at all; {0} means one call that releases the
    // control.
    std::vector<int> pressedOfStart;  // SetPressed calls on the start control
};

const tControlSpec kVis{kSel, true};
const tControlSpec kInv{kSel, false};
const tControlSpec kBtn{kButton, true};

// The loops differ in how they must end. In the chain 0, 1, 2, 0 the walk meets its start again.
// In 0, 1, 2, 1 it circles between two invisible controls and never returns to 0, so comparing
// with the start alone would not stop it: the search needs a bound of its own. Entries such as 7
// or -3 must be caught before they index the controls.
const tFocusCase kCases[] = {
    {"right to the neighbour", {kVis, kVis, kVis}, {{N, N, N, 1}, {N, N, 0, 2}, {N, N, 1, N}}, 0, kFocusRight, 1, 0, 1, {}},
    {"left to the neighbour", {kVis, kVis, kVis}, {{N, N, N, 1}, {N, N, 0, 2}, {N, N, 1, N}}, 2, kFocusLeft, 1, 0, 1, {}},
    {"down and up use their own columns", {kVis, kVis}, {{N, 1, N, N}, {0, N, N, N}}, 0, kFocusDown, 1, 0, 1, {}},
    {"passes an invisible control", {kVis, kInv, kVis}, {{N, N, N, 1}, {N, N, 0, 2}, {N, N, 1, N}}, 0, kFocusRight, 2, 0, 1, {}},
    {"passes two invisible controls", {kVis, kInv, kInv, kVis}, {{N, N, N, 1}, {N, N, N, 2}, {N, N, N, 3}, {N, N, N, N}},
     0, kFocusRight, 3, 0, 1, {}},
    {"edge sounds one tone", {kVis, kVis}, {{N, N, N, 1}, {N, N, 0, N}}, 1, kFocusRight, 1, 1, 0, {}},
    {"top edge", {kVis, kVis}, {{N, 1, N, N}, {0, N, N, N}}, 0, kFocusUp, 0, 1, 0, {}},
    {"self loop is refused", {kVis}, {{N, N, N, 0}}, 0, kFocusRight, 0, 1, 0, {}},
    {"chain back to the start is refused", {kVis, kInv, kInv}, {{N, N, N, 1}, {N, N, N, 2}, {N, N, N, 0}}, 0,
     kFocusRight, 0, 1, 0, {}},
    {"loop among invisible controls ends", {kVis, kInv, kInv}, {{N, N, N, 1}, {N, N, N, 2}, {N, N, N, 1}}, 0,
     kFocusRight, 0, 1, 0, {}},
    {"invisible self loop ends", {kVis, kInv}, {{N, N, N, 1}, {N, N, N, 1}}, 0, kFocusRight, 0, 1, 0, {}},
    {"invisible then edge keeps the start", {kVis, kInv}, {{N, N, N, 1}, {N, N, N, N}}, 0, kFocusRight, 0, 1, 0, {}},
    {"entry beyond the controls is an edge", {kVis, kVis}, {{N, N, N, 7}, {N, N, N, N}}, 0, kFocusRight, 0, 1, 0, {}},
    {"negative entry other than -1 is an edge", {kVis, kVis}, {{N, N, N, -3}, {N, N, N, N}}, 0, kFocusRight, 0, 1, 0,
     {}},
    {"leaving a push button releases it", {kBtn, kVis}, {{N, N, N, 1}, {N, N, 0, N}}, 0, kFocusRight, 1, 0, 1, {0}},
};

}  // namespace

TEST_F(Focus, MovesOverTheNeighbourTable)
{
    for (const tFocusCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InTask([&] {
            tPageManager manager(false);
            auto page = MakeTestPage(manager, tSharedRef<tView>::New(), {1, 500}, c.specs, c.table);
            // Set before the page opens, so that opening gives the focus to the start control. The
            // mails of opening are then dropped, which leaves those of the key to be counted.
            page->focusIndex = c.start;
            page->HandleEvent(kWindowOpen, 0, 0);
            (void)TakeRequests();
            // Depends on the order of the event numbers: the directions follow each other as pairs
            // of press and release. Direction value 1, for example, gives kWindowUpPress + 2 for
            // the press and + 3 for the release.
            const int32_t press = kWindowUpPress + 2 * c.direction;
            page->HandleEvent(press, 0, 0);
            page->HandleEvent(press + 1, 0, 0);
            const auto mails = TakeRequests();
            EXPECT_EQ(page->focusIndex, c.expectFocus);
            // The list must hold exactly one index. A control that kept its focus after the move
            // would appear as a second entry.
            EXPECT_EQ(page->FocusedFlags(), std::vector<int>{c.expectFocus});
            EXPECT_EQ(CountId(mails, kGmPlayTone), c.tones);
            EXPECT_EQ(CountId(mails, kGmRepaint), c.repaints);
            EXPECT_EQ(page->Sel(c.start)->log.pressed, c.pressedOfStart);
        }));
    }
}

TEST_F(Focus, AHeldKeySoundsOneToneUntilItIsReleased)
{
    struct tHeld {
        const char* name;
        bool withTable;
    };
    // Both ways for a key to lead nowhere: the last control has no right neighbour, or the page
    // has no table to look in.
    for (const tHeld& h : {tHeld{"at an edge", true}, tHeld{"without a neighbour table", false}}) {
        SCOPED_TRACE(h.name);
        ASSERT_TRUE(InTask([&] {
            tPageManager manager(false);
            auto page = MakeTestPage(manager, tSharedRef<tView>::New(), {1, 500}, {kVis, kVis},
                                     {{N, N, N, 1}, {N, N, 0, N}}, h.withTable);
            page->focusIndex = 1;
            page->HandleEvent(kWindowOpen, 0, 0);
            (void)TakeRequests();
            // Five presses without a release in between act as a key held down. The first one
            // sounds the tone and the other four stay silent.
            for (int repeat = 0; repeat < 5; ++repeat) page->HandleEvent(kWindowRightPress, 0, 0);
            EXPECT_EQ(CountId(TakeRequests(), kGmPlayTone), 1);
            // The release arms the tone again, so the next press counts as a new refusal.
            page->HandleEvent(kWindowRightRelease, 0, 0);
            page->HandleEvent(kWindowRightPress, 0, 0);
            EXPECT_EQ(CountId(TakeRequests(), kGmPlayTone), 1);
        }));
    }
}

TEST_F(Focus, AfterOpenSetsTheArrowOptionsOnlyForPagesWithANeighbourTable)
{
    for (bool withTable : {true, false}) {
        ASSERT_TRUE(InTask([&] {
            tPageManager manager(false);
            auto page = MakeTestPage(manager, tSharedRef<tView>::New(), {1, 77}, {kVis}, {{N, N, N, N}}, withTable);
            page->HandleEvent(kWindowOpen, 0, 0);
            const auto mails = TakeRequests();
            // One options mail per arrow key with a table, none without.
            ASSERT_EQ(CountId(mails, kGmSetPopupOptions), withTable ? 4 : 0);
            int32_t key = 0;
            for (const auto& m : mails) {
                // The cast takes each mail as an options mail, so the loop depends on opening this
                // page sending no other kind.
                const auto* o = static_cast<const tGmPopupOptionsMail*>(m.Get());
                EXPECT_EQ(o->popup.type, 1);
                EXPECT_EQ(o->popup.id, 77);
                // The key number runs 0, 1, 2, 3 in the order of sending, so a missing, repeated
                // or swapped key fails here.
                EXPECT_EQ(o->first, key++);
                EXPECT_EQ(o->second, 1);
                EXPECT_EQ(o->third, 200);
            }
        }));
    }
}
