// The drop-down list box: where its pop-up opens, the edit protocol with
// keep and undo, and drawing closed and open.
#include <gtest/gtest.h>

#include <vector>


#include "graphics/text_measure.h"
#include "support/list_surface.h"
#include "ui/controls/list_box.h"

using listtest::tSurface;

namespace {

int32_t RowHeightOfFont12()
{
    int32_t h = 0, descent = 0, size = 0, outline = 0;
    (void)FontGetMetrics(12, h, descent, size, outline);
    return h - descent + 6;
}

}  // namespace

TEST(ListBox, ThePopupOpensBelowAboveOrInTheLargerRoom)
{
    const int32_t rh = RowHeightOfFont12();
    const int32_t five = 5 * rh + 4;
    struct tCase {
        const char* name;
        int32_t top;      // box top; the box is 40 high
        int32_t items;
        int32_t wantY;
        int32_t wantHeight;
    };
    const tCase cases[] = {
        {"room below", 20, 7, 59, five},
        {"two rows only", 20, 2, 59, 2 * rh + 4},
        {"near the bottom: above", 480 - 60, 7, 420 - five, five},
        // exactly e pixels below is not enough (the test is strict)
        {"exactly e below", 480 - 40 - five, 7, 480 - 40 - five - five, five},
    };
    for (const tCase& c : cases) {
        tSurface s;
        tListBox box(tPlacement{100, static_cast<int16_t>(c.top), 160, 40}, s.view);
        for (int32_t i = 0; i < c.items; ++i) box.AddItem(tString("Entry ").Concat(tString(i)));
        EXPECT_EQ(box.popupY, c.wantY) << c.name;
        EXPECT_EQ(box.popupHeight, c.wantHeight) << c.name;
        EXPECT_EQ(box.list.top, c.wantY) << c.name;
        EXPECT_EQ(box.list.bottom, c.wantY + c.wantHeight - 1) << c.name;
    }
    // A screen too short for five rows on either side: the larger room.
    tSurface small(300, 120);
    tListBox box(tPlacement{10, 30, 160, 40}, small.view);
    for (int32_t i = 0; i < 9; ++i) box.AddItem(tString("Entry"));
    EXPECT_EQ(box.popupY, 69);
    EXPECT_EQ(box.popupHeight, 120 - 70);
    box.SetBounds(tScreenPoint{10, 70}, tScreenPoint{169, 109});  // now more room above
    EXPECT_EQ(box.popupY, 0);
    EXPECT_EQ(box.popupHeight, 69);
}

TEST(ListBox, KeysMoveThePopupSelectionAndLeaveEditModeUndoes)
{
    tSurface s;
    tListBox box(tPlacement{100, 20, 160, 40}, s.view);
    for (int32_t i = 0; i < 12; ++i) box.AddItem(tString("Entry ").Concat(tString(i)));
    box.SetSelection(3);
    // ENTER, DOWN, DOWN, EXIT: the window sets and clears the edit mode.
    box.SetEditMode(1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(box.EditKeyDown(1));
        EXPECT_FALSE(box.EditKeyDown(0));
    }
    box.SetEditMode(0);
    EXPECT_EQ(box.GetSelection(), 5);
    EXPECT_EQ(box.GetSelectedText(), tString("Entry 5"));
    // Moving again and undoing restores the selection of the moment it opened.
    box.SetEditMode(1);
    (void)box.EditKeyUp(1);
    (void)box.EditKeyUp(1);
    EXPECT_EQ(box.GetSelection(), 3);
    box.LeaveEditMode();
    EXPECT_EQ(box.GetSelection(), 5);
    EXPECT_EQ(box.list.firstVisible, 3);  // centred in the five-row pop-up
    EXPECT_TRUE(box.EditKeyLeft(1));       // nothing to scroll sideways
    EXPECT_EQ(box.ClassKind(), kControlListBox);
}

TEST(ListBox, DrawsClosedInItsRectangleAndOpenWithItsPopup)
{
    tSurface s(400, 300);
    tListBox closed(tPlacement{20, 20, 160, 50}, s.view);
    closed.SetLabel(tString("Units"));
    for (const char* t : {"Metres", "Feet", "Fathoms"}) closed.AddItem(tString(t));
    closed.SetSelection(1);
    s.Clip(closed.GetBounds());
    closed.Draw(1);
    EXPECT_EQ(s.CountNot(0, 71, 399, 299, 200), 0);  // nothing below the box
    EXPECT_EQ(s.CountNot(181, 0, 399, 299, 200), 0);

    tListBox open(tPlacement{200, 20, 160, 50}, s.view);
    open.SetLabel(tString("Depth alarm"));
    for (const char* t : {"Off", "2 m", "5 m", "10 m", "20 m", "50 m", "100 m"}) open.AddItem(tString(t));
    open.focused = 1;
    open.SetEditMode(1);
    (void)open.EditKeyDown(1);
    s.Clip(open.GetBounds());
    open.Draw(1);
    EXPECT_GT(s.CountNot(200, 71, 359, open.popupY + open.popupHeight - 1, 200), 0);
    EXPECT_EQ(s.CountNot(200, open.popupY + open.popupHeight, 399, 299, 200), 0);
    EXPECT_TRUE(s.WritePng("list_box.png"));
}

// The opened list shows every entry whole: entries wider than the list are
// drawn in a smaller font (no sideways scrolling, no entry cut at the
// list's edge); a list whose entries fit keeps the entry font.
TEST(ListBox, TheOpenListFitsItsWidestEntry)
{
    struct tCase {
        std::vector<const char*> entries;
        int16_t width;
        bool smaller;
    };
    const tCase cases[] = {
        {{"Solent Demo Classic", "Solent Demo Charts"}, 216, true},
        {{"Off", "2 m", "5 m", "10 m", "20 m", "50 m", "A rather long entry name"}, 216, true},
        {{"Off", "On"}, 216, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.entries.back());
        tSurface s(400, 300);
        tListBox box(tPlacement{20, 20, c.width, 57}, s.view);
        box.SetLabel(tString("Chart"));
        box.SetHorizontalBarAllowed(1);
        for (const char* t : c.entries) box.AddItem(tString(t));
        box.focused = 1;
        box.SetEditMode(1);
        s.Clip(box.GetBounds());
        box.Draw(1);
        EXPECT_EQ(box.list.horizontalBar.visible, 0);
        EXPECT_EQ(box.list.rowFont != kControlDefaultFont, c.smaller);
        // Every entry fits the room of a row in the font the list uses.
        const int32_t bar = box.list.verticalBar.visible != 0 ? ScrollBarWidth() : 0;
        for (const char* t : c.entries) {
            tTextSize size;
            ASSERT_EQ(MeasureText(box.list.rowFont, tString(t), size), 0);
            EXPECT_LE(size.width + 6, c.width - 4 - bar) << t;
        }
        box.LeaveEditMode();
    }
}

TEST(ListBox, ALongEntryEndsLeftOfTheDropDownButton)
{
    // The closed box's entry must not run under the button; a short one
    // keeps the value font.
    struct tCase {
        const char* entry;
        int16_t width;
    };
    const tCase cases[] = {{"Bottom Color Tracking", 254}, {"User Defined Regions", 200}, {"Off", 254}};
    for (const tCase& c : cases) {
        tSurface s(400, 100);
        tListBox box(tPlacement{10, 10, c.width, 50}, s.view);
        box.SetLabel(tString("Sonar Chart Mode"));
        box.AddItem(tString(c.entry));
        box.SetSelection(0);
        s.Clip(box.GetBounds());
        box.Draw(0);
        const int32_t boxTop = 10 + box.labelHeight + 8;
        const int32_t gap = box.right - 21;  // the column just left of the button
        const uint8_t paper = s.At(gap, box.bottom - 3);
        EXPECT_EQ(s.CountNot(gap, boxTop, gap, box.bottom - 3, paper), 0) << c.entry;
        EXPECT_GT(s.CountNot(box.left + 5, boxTop, gap, box.bottom - 3, paper), 0) << c.entry;
    }
}
