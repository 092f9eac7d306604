// The tree view: keeping the current row in view, acceleration, single and
// multiple selection, expanding and collapsing by keys and ENTER, counts
// after removal and unknown parents, queries by id, and drawing flat and as
// a tree.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/text_measure.h"
#include "support/list_surface.h"
#include "ui/controls/tree_view.h"

using listtest::tSurface;

namespace {

// Works out the row height again from the font metrics, so the tests hold no fixed pixel count: a
// height of 14 with a descent of 3 would give 17. The fixture sizes the control with it and the
// drawing test finds row 1 with it, so it has to agree with the control's own row height.
int32_t RowHeightOfFont12()
{
    int32_t h = 0, descent = 0, size = 0, outline = 0;
    (void)FontGetMetrics(12, h, descent, size, outline);
    return h - descent + 6;
}

// A view without a label showing exactly `rows` rows.
struct tTreeFixture {
    // The 4 pixels on top of the rows allow for the border; the first row starts 2 pixels below
    // the control's top edge.
    explicit tTreeFixture(int32_t rows, int16_t width = 300)
        : tree(tPlacement{20, 20, width, static_cast<int16_t>(rows * RowHeightOfFont12() + 4)}, s.view, 0, 8)
    {
    }
    // Top-level leaves only, all unchecked, so row i holds "Leaf i" and row numbers can be used
    // directly.
    void Flat(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) tree.AddItem(tString("Leaf ").Concat(tString(i)), 0);
    }
    // Members are constructed in the order they are declared, and the tree's initializer uses
    // s.view. The surface must therefore stay above the tree.
    tSurface s;
    tTreeView tree;
};

}  // namespace

TEST(TreeView, TheCurrentRowStaysInViewWithARowOfContext)
{
    tTreeFixture f(5);
    f.Flat(10);
    ASSERT_EQ(f.tree.RowsThatFit(), 5);
    // visibleRows counts the rows reachable without expanding anything, not those on the screen:
    // 10 here while 5 fit, which is why the vertical bar shows.
    ASSERT_EQ(f.tree.visibleRows, 10);
    EXPECT_EQ(f.tree.verticalBar.visible, 1);
    f.tree.SetCurrentRow(4, 0);
    // Entering edit mode remembers row 4, the row LeaveEditMode returns to at the end of the test.
    f.tree.SetEditMode(1);
    EXPECT_EQ(f.tree.topRow, 0);
    EXPECT_FALSE(f.tree.EditKeyDown(1));
    EXPECT_EQ(f.tree.currentRow, 5);
    // Rows 0 to 4 were showing, so moving to row 5 scrolls by just one row, to 1 to 5.
    EXPECT_EQ(f.tree.topRow, 1);
    EXPECT_FALSE(f.tree.EditKeyDown(0));
    f.tree.SetCurrentRow(1, 0);
    // Row 1 is already the top row showing, so a second argument of 0 leaves the scroll position
    // alone.
    EXPECT_EQ(f.tree.topRow, 1);
    EXPECT_FALSE(f.tree.EditKeyUp(1));
    EXPECT_EQ(f.tree.currentRow, 0);
    EXPECT_EQ(f.tree.topRow, 0);
    f.tree.SetCurrentRow(9, 1);
    // A second argument of 1 centres the row. Row 9 would want top row 9 - 2 = 7, but the last
    // full page of ten rows starts at 10 - 5 = 5.
    EXPECT_EQ(f.tree.topRow, 5);
    f.tree.SetCurrentRow(5, 1);
    // Centred without clamping: 5 - 2 = 3, with two rows above and two below.
    EXPECT_EQ(f.tree.topRow, 3);
    f.tree.LeaveEditMode();  // back to the row of the edit's start, centred
    EXPECT_EQ(f.tree.currentRow, 4);
    EXPECT_EQ(f.tree.topRow, 2);
}

// The key is pressed twelve times with no release between, as auto-repeat does. The edit keys
// return true when they refuse, so a refused press counts as a refusal and not as a move of 0.
TEST(TreeView, HeldDownAcceleratesAndIsRefusedOnceAtTheLastRow)
{
    tTreeFixture f(5);
    f.Flat(30);
    std::vector<int32_t> moves;
    int refusals = 0;
    for (int i = 0; i < 12; ++i) {
        const int32_t before = f.tree.currentRow;
        if (f.tree.EditKeyDown(1)) {
            ++refusals;
        } else {
            moves.push_back(f.tree.currentRow - before);
        }
    }
    // Five single steps, then one row more per press up to 5. The sum is 5 + 2 + 3 + 4 + 15 = 29,
    // exactly the last row, so the final 5 is not a shortened step and the twelfth press is the
    // one refused.
    EXPECT_EQ(moves, (std::vector<int32_t>{1, 1, 1, 1, 1, 2, 3, 4, 5, 5, 5}));
    EXPECT_EQ(f.tree.currentRow, 29);
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(f.tree.topRow, 25);
    // An argument of 0 is the release. It is accepted even at the last row and puts the step back
    // to 1 for the next hold.
    EXPECT_FALSE(f.tree.EditKeyDown(0));
    EXPECT_EQ(f.tree.acceleration, 1);
}

TEST(TreeView, SingleSelectionKeepsOneLeafChecked)
{
    tTreeFixture f(5);
    f.tree.AddItem(tString("Alpha"), 1);
    f.tree.AddItem(tString("Bravo"), 0);
    EXPECT_EQ(f.tree.GetSelectionText(), tString("Alpha"));
    f.tree.SetCurrentRow(1, 0);
    // A press acts on the current row, so SetCurrentRow has to come first. Checking Bravo also
    // unchecks Alpha.
    f.tree.SetPressed(1);
    f.tree.SetPressed(0);  // a release does nothing
    EXPECT_EQ(f.tree.NodeAtRow(0)->checked, 0);
    EXPECT_EQ(f.tree.NodeAtRow(1)->checked, 1);
    EXPECT_EQ(f.tree.GetSelectionText(), tString("Bravo"));
    f.tree.SetCurrentRow(0, 0);
    f.tree.SetPressed(1);
    EXPECT_EQ(f.tree.NodeAtRow(0)->checked, 1);
    EXPECT_EQ(f.tree.NodeAtRow(1)->checked, 0);
}

TEST(TreeView, MultipleSelectionStopsAtTheLimit)
{
    tTreeFixture f(5);
    f.tree.SetSelectionMode(1);
    f.tree.SetMaxChecked(2);
    f.Flat(4);
    struct tPress {
        int16_t row;
        uint8_t checked;
        int16_t count;
        bool emptyText;
    };
    // The presses build on each other. With a limit of 2, row 2 is refused while rows 0 and 1 are
    // checked; unchecking row 0 drops the count to 1, and the same press on row 2 then succeeds.
    // The selection text is empty after a press that leaves its row unchecked.
    const tPress presses[] = {{0, 1, 1, false}, {1, 1, 2, false}, {2, 0, 2, true}, {0, 0, 1, true}, {2, 1, 2, false}};
    for (const tPress& p : presses) {
        f.tree.SetCurrentRow(p.row, 0);
        f.tree.SetPressed(1);
        EXPECT_EQ(f.tree.NodeAtRow(p.row)->checked, p.checked) << p.row;
        EXPECT_EQ(f.tree.checkedCount, p.count) << p.row;
        EXPECT_EQ(f.tree.selectionText.IsEmpty(), p.emptyText) << p.row;
    }
    EXPECT_EQ(f.tree.GetSelectionText(), tString("Leaf 2"));  // the current node's text
}

TEST(TreeView, KeysAndEnterExpandAndCollapse)
{
    tTreeFixture f(8);
    const int16_t a = f.tree.AddNode(tString("Engine"), 0, 1, 0, 0, 0, 0);
    const int16_t b = f.tree.AddNode(tString("Navigation"), 0, 1, 0, 0, 0, 0);
    // Ids rise by one per node added: Navigation is a + 1, RPM a + 2 and Oil pressure a + 3.
    // Neither parent starts expanded, so only two of the six nodes have a row.
    for (const char* t : {"RPM", "Oil pressure", "Coolant"}) f.tree.AddNode(tString(t), a, 0, 1, 0, 0, 0);
    f.tree.AddNode(tString("Speed"), b, 0, 0, 0, 0, 0);
    EXPECT_EQ(f.tree.visibleRows, 2);
    EXPECT_EQ(f.tree.nodeCount, 6);
    f.tree.SetEditMode(1);
    EXPECT_TRUE(f.tree.HandlesEnter());
    EXPECT_FALSE(f.tree.EditKeyRight(1));  // expands Engine
    EXPECT_EQ(f.tree.visibleRows, 5);
    EXPECT_FALSE(f.tree.EditKeyDown(1));
    EXPECT_FALSE(f.tree.EditKeyDown(1));
    EXPECT_EQ(f.tree.GetCurrentId(), a + 3);  // "Oil pressure"
    // The answer depends on the current node: true on the parent Engine, false on this leaf.
    EXPECT_FALSE(f.tree.HandlesEnter());
    EXPECT_TRUE(f.tree.EditKeyRight(1));  // a leaf does not expand
    EXPECT_FALSE(f.tree.EditKeyLeft(1));  // collapses the parent and moves to it
    EXPECT_EQ(f.tree.currentRow, 0);
    EXPECT_EQ(f.tree.visibleRows, 2);
    EXPECT_TRUE(f.tree.EditKeyLeft(1));  // a collapsed top-level node
    f.tree.SetCurrentRow(1, 0);
    f.tree.SetPressed(1);  // ENTER toggles a parent
    EXPECT_TRUE(f.tree.IsCurrentExpanded());
    EXPECT_EQ(f.tree.visibleRows, 3);
    // On an expanded parent LEFT collapses the node itself, while on a leaf it collapsed the
    // parent and moved there.
    EXPECT_FALSE(f.tree.EditKeyLeft(1));
    EXPECT_FALSE(f.tree.IsCurrentExpanded());
}

TEST(TreeView, CountsStayRightAfterRemovalAndUnknownParents)
{
    tTreeFixture f(5);
    const int16_t a = f.tree.AddNode(tString("A"), 0, 1, 0, 0, 1, 0);
    const int16_t a1 = f.tree.AddNode(tString("A1"), a, 0, 0, 0, 1, 0);
    f.tree.AddNode(tString("A1x"), a1, 0, 0, 0, 0, 0);
    f.tree.AddNode(tString("A2"), a, 0, 0, 0, 0, 0);
    const int16_t b = f.tree.AddNode(tString("B"), 0, 1, 0, 0, 0, 0);
    EXPECT_EQ(f.tree.visibleRows, 5);
    // No node has id 99, so nothing is added: the result is -1 and the node count stays at 5.
    EXPECT_EQ(f.tree.AddNode(tString("orphan"), 99, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(f.tree.nodeCount, 5);
    EXPECT_EQ(f.tree.nextId, 6);  // the id is used up all the same
    f.tree.SetCurrentRow(4, 0);
    // Removal takes the whole subtree: A, A1, A1x and A2 go, 5 - 4 = 1 row is left, and the
    // current row has to move from 4 to 0 to stay on a node.
    EXPECT_TRUE(f.tree.RemoveNode(a));
    EXPECT_EQ(f.tree.visibleRows, 1);
    EXPECT_EQ(f.tree.nodeCount, 1);
    EXPECT_EQ(f.tree.currentRow, 0);
    EXPECT_EQ(f.tree.GetCurrentId(), b);
    EXPECT_EQ(f.tree.NodeAtRow(1), nullptr);
    // A1 already went with its parent, so its id is no longer found.
    EXPECT_FALSE(f.tree.RemoveNode(a1));
    EXPECT_TRUE(f.tree.RemoveNode(b));
    EXPECT_EQ(f.tree.visibleRows, 0);
    EXPECT_EQ(f.tree.GetCurrentId(), 0);
    // With no rows left, the keys, ENTER and drawing must all cope without a current node.
    EXPECT_TRUE(f.tree.EditKeyDown(1));
    f.tree.SetPressed(1);  // nothing to act on
    f.s.Clip(f.tree.GetBounds());
    f.tree.Draw(1);
}

TEST(TreeView, QueriesByIdAndSortedChildren)
{
    tTreeFixture f(8);
    const int16_t src = f.tree.AddNode(tString("Sources"), 0, 1, 0, 0, 0, 0);
    // The last argument asks for sorted insertion, and only Depth has its flag clear. Ids follow
    // the order of adding, not of sorting, so Depth is src + 2 although it ends up as the first
    // child.
    for (const char* t : {"Wind", "Depth", "Heading"}) f.tree.AddNode(tString(t), src, 0, t[0] != 'D', 0, 0, 1);
    int16_t parent = -1;
    EXPECT_TRUE(f.tree.GetParentId(src + 2, parent));
    EXPECT_EQ(parent, src);
    // A top-level node has no parent to report, so the call fails just as it does for an unknown
    // id.
    EXPECT_FALSE(f.tree.GetParentId(src, parent));
    EXPECT_FALSE(f.tree.GetParentId(77, parent));
    EXPECT_EQ(f.tree.GetChildCount(src, 1), 3);
    EXPECT_EQ(f.tree.GetChildCount(src, 0), 2);  // children with their flag set
    EXPECT_EQ(f.tree.GetChildCount(77, 1), 0);
    EXPECT_EQ(f.tree.GetNodeFlag(src + 2), 0);
    f.tree.AppendNodeText(src + 2, tString(" (m)"));
    // Sources is still collapsed here; ExpandTo opens it, giving 1 + 3 rows, and makes Depth the
    // current row.
    f.tree.ExpandTo(src + 2, 0);
    EXPECT_EQ(f.tree.visibleRows, 4);
    EXPECT_EQ(f.tree.currentRow, 1);  // Depth sorts first
    EXPECT_EQ(f.tree.NodeAtRow(1)->text, tString("Depth (m)"));
    EXPECT_EQ(f.tree.NodeAtRow(2)->text, tString("Heading"));
    EXPECT_EQ(f.tree.NodeAtRow(3)->text, tString("Wind"));
}

TEST(TreeView, FlatRowsPutTheCheckBoxAndTextAtTheLeftEdge)
{
    tTreeFixture f(5);
    f.tree.AddItem(tString("Alpha"), 1);
    f.tree.AddItem(tString("Bravo"), 0);
    f.s.Clip(f.tree.GetBounds());
    f.tree.Draw(1);
    const int32_t rh = RowHeightOfFont12();
    const int32_t rowTop = 20 + 2 + rh;  // row 1, not current
    // The background is sampled inside the row itself, left of the check box, so the test does not
    // depend on the colour scheme.
    const uint8_t back = f.s.At(20 + 5, rowTop + 1);
    const int32_t mid = rowTop + rh / 2;
    // Offsets from the control's left edge: 3 to 9 blank, 10 to 30 the check box, 31 to 33 a gap,
    // text from 34. Bravo is unchecked, so the box must be drawn even without a mark.
    EXPECT_EQ(f.s.CountNot(20 + 3, rowTop, 20 + 9, rowTop + rh - 1, back), 0);
    EXPECT_GT(f.s.CountNot(20 + 10, mid - 10, 20 + 30, mid + 10, back), 0);
    EXPECT_EQ(f.s.CountNot(20 + 31, rowTop, 20 + 33, rowTop + rh - 1, back), 0);
    EXPECT_GT(f.s.CountNot(20 + 34, rowTop, 20 + 60, rowTop + rh - 1, back), 0);
}

TEST(TreeView, DrawsATreeInsideItsRectangle)
{
    tSurface s(640, 300);
    tTreeView tree(tPlacement{20, 20, 300, 260}, s.view, 1, 8);
    tree.SetLabel(tString("Data sources"));
    const int16_t e = tree.AddNode(tString("Engine"), 0, 1, 0, 0, 1, 0);
    for (const char* t : {"RPM", "Oil pressure", "Coolant temperature of the port engine"})
        tree.AddNode(tString(t), e, 0, 0, t[0] == 'R', 0, 0);
    const int16_t n = tree.AddNode(tString("Navigation"), 0, 1, 0, 0, 1, 0);
    const int16_t g = tree.AddNode(tString("GPS"), n, 0, 0, 0, 1, 0);
    tree.AddNode(tString("Speed"), g, 0, 0, 0, 0, 0);
    tree.AddNode(tString("Course"), g, 0, 0, 1, 0, 0);
    tree.AddNode(tString("Depth"), n, 0, 0, 0, 0, 0);
    tree.AddNode(tString("Wind"), 0, 1, 0, 0, 0, 0);
    tree.AddNode(tString("Apparent"), static_cast<int16_t>(tree.nextId - 1), 0, 0, 0, 0, 0);
    tree.focused = 1;
    tree.SetEditMode(1);
    tree.SetCurrentRow(2, 0);
    s.Clip(tree.GetBounds());
    tree.Draw(1);
    EXPECT_EQ(tree.horizontalBar.visible, 1);
    // The control covers columns 20 to 319 and rows 20 to 279. Column 320 and row 280 are left out
    // of the counts, and 200 is the surface's backdrop.
    EXPECT_EQ(s.CountNot(0, 0, 639, 19, 200), 0);
    EXPECT_EQ(s.CountNot(321, 0, 639, 299, 200), 0);
    EXPECT_EQ(s.CountNot(0, 281, 639, 299, 200), 0);
    EXPECT_TRUE(s.WritePng("tree_view.png"));
}
