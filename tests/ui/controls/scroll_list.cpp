// The row store and the scroll list: chunk growth and inserts across chunk
// edges, selection and scrolling, key acceleration, natural sorting,
// horizontal scrolling, out-of-range callers, edit-mode undo and drawing.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/text_measure.h"
#include "support/list_surface.h"
#include "ui/controls/chunked_array.h"
#include "ui/controls/scroll_list.h"

using listtest::tSurface;

namespace {

// Checks the row store and the list built on rows through their public members: counts, returned
// indices, selection, scroll position and drawn pixels. The fixture computes a control height from
// the font 12 row height found here, fills the list with numbered rows and lays it out, so each
// expected first visible row follows from simple arithmetic. Key calls take 1 for a press and 0
// for a release, and a press returns true when it is refused. Tests that draw set the clip
// rectangle of the surface's view first, then count pixels that differ from the backdrop value
// 200.
int32_t RowHeightOfFont12()
{
    int32_t h = 0, descent = 0, size = 0, outline = 0;
    (void)FontGetMetrics(12, h, descent, size, outline);
    // Must agree with the row height the list itself uses for font 12. If the two drift apart, the
    // fixture no longer shows the requested number of rows and the expected scroll positions are
    // off.
    return h - descent + 6;
}

// A list without a title showing exactly `rows` rows.
struct tListFixture {
    explicit tListFixture(int32_t rows, int32_t count, int16_t width = 200)
        : list(tPlacement{20, 20, width, static_cast<int16_t>(rows * RowHeightOfFont12() + 4)}, s.view, 0, 8)
    {
        for (int32_t i = 0; i < count; ++i) list.AddItem(tString("Row ").Concat(tString(i)), 1, 0);
        // Bars and visible rows are read after a layout pass, so a test that adds further rows
        // calls Relayout again before it looks at a bar.
        list.Relayout();
    }
    // Declared before the list because members are constructed in declaration order and the list's
    // initializer already uses s.view.
    tSurface s;
    tScrollList list;
};

}  // namespace

TEST(ChunkedArray, ChunksAreAddedAsTheArrayGrowsAndInsertsCrossChunkEdges)
{
    tChunkedArray<int32_t> a;
    for (int32_t i = 0; i < 128; ++i) ASSERT_TRUE(a.Append(i));
    // Capacity counts chunks of 128 elements, not elements, so 128 appended values give 1.
    EXPECT_EQ(a.Capacity(), 1);
    ASSERT_TRUE(a.Append(128));  // the 129th element starts a second chunk
    EXPECT_EQ(a.Capacity(), 2);
    for (int32_t i = 129; i < 300; ++i) ASSERT_TRUE(a.Append(i));
    // Three chunks would hold 300 elements, but the slot table grows by half its size plus one: 0
    // to 1, 1 to 2, then 2 to 4.
    EXPECT_EQ(a.Capacity(), 4);  // 2 -> 2 + 1 + 1
    // Inserting at the front shifts everything, so the last element of each full chunk has to move
    // to the start of the next: 127 goes from index 127 to 128, and 255 from index 255 to 256.
    ASSERT_TRUE(a.Insert(0, -1));
    ASSERT_TRUE(a.Insert(200, -2));
    ASSERT_EQ(a.Count(), 302);
    std::vector<int32_t> want;
    for (int32_t i = 0; i < 300; ++i) want.push_back(i);
    want.insert(want.begin(), -1);
    // Index 200 counts the -1 already put in front, so the reference vector has to take both
    // inserts in the same order as the array.
    want.insert(want.begin() + 200, -2);
    for (int32_t i = 0; i < a.Count(); ++i) ASSERT_EQ(*a.Get(i), want[static_cast<size_t>(i)]) << i;
    // Get is bounded by the element count: 302 is refused although the third chunk has room up to
    // index 383.
    EXPECT_EQ(a.Get(302), nullptr);
    EXPECT_EQ(a.Get(-1), nullptr);
    EXPECT_EQ(a.At(4 * 128), nullptr);  // beyond the slot table
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 0);

    tChunkedArray<tString> texts;
    for (int32_t i = 0; i < 130; ++i) ASSERT_TRUE(texts.Append(tString(i)));
    // The same edge with a class type: "127" leaves the last place of the first chunk for the
    // first place of the second, and "129" ends at index 130.
    ASSERT_TRUE(texts.Insert(127, tString("x")));
    EXPECT_EQ(*texts.Get(127), tString("x"));
    EXPECT_EQ(*texts.Get(128), tString(int32_t{127}));
    EXPECT_EQ(*texts.Get(130), tString(int32_t{129}));
}

TEST(ScrollList, SelectionMovesTheViewAsLittleAsNeededOrCentres)
{
    tListFixture f(5, 10);
    ASSERT_EQ(f.list.VisibleRows(), 5);
    // One call of SetSelection and the state expected after it. The steps share one list, so the
    // result of an uncentred step also depends on where the step before left the view.
    struct tStep {
        int32_t row;
        uint8_t centred;
        int32_t first;
        int32_t selected;
    };
    // With 10 rows and 5 in view, the first visible row ranges from 0 to 5. Centring takes row -
    // 2: row 5 gives 3, row 9 gives 7 cut to 5, row 1 gives -1 raised to 0. Uncentred, row 5 just
    // below a view of 0 to 4 moves it by one.
    const tStep steps[] = {
        {9, 1, 5, 9}, {0, 1, 0, 0}, {4, 0, 0, 4}, {5, 0, 1, 5}, {0, 0, 0, 0},
        {5, 1, 3, 5}, {1, 1, 0, 1}, {50, 0, 5, 9},  // out of range: clamped to the last row
        {-3, 0, 0, 0},
    };
    for (const tStep& s : steps) {
        f.list.SetSelection(s.row, s.centred);
        EXPECT_EQ(f.list.firstVisible, s.first) << s.row << "/" << int(s.centred);
        EXPECT_EQ(f.list.selected, s.selected) << s.row << "/" << int(s.centred);
    }
}

TEST(ScrollList, HeldKeysAccelerateAndAReleaseResetsTheStep)
{
    tListFixture f(5, 100);
    f.list.SetEditMode(1);
    std::vector<int32_t> moves;
    // No release is sent between these presses, which is what makes the list treat them as one
    // held key. The step stays 1 for five presses, then grows by one per press up to 5.
    for (int i = 0; i < 11; ++i) {
        const int32_t before = f.list.selected;
        EXPECT_FALSE(f.list.EditKeyDown(1));
        moves.push_back(f.list.selected - before);
    }
    EXPECT_EQ(moves, (std::vector<int32_t>{1, 1, 1, 1, 1, 2, 3, 4, 5, 5, 5}));
    EXPECT_FALSE(f.list.EditKeyDown(0));
    const int32_t before = f.list.selected;
    EXPECT_FALSE(f.list.EditKeyDown(1));
    EXPECT_EQ(f.list.selected - before, 1);
    // The last row is reached by a clamped step; a further press is refused.
    f.list.SetSelection(97, 0);
    // Two rows remain below 97, so six presses are more than enough. The results are ignored
    // because the surplus ones run against the end.
    for (int i = 0; i < 6; ++i) (void)f.list.EditKeyDown(1);
    EXPECT_EQ(f.list.selected, 99);
    EXPECT_TRUE(f.list.EditKeyDown(1));
    // The last row sits at the bottom of the view: 99 - 4 = 95.
    EXPECT_EQ(f.list.firstVisible, 95);
    // UP from row 0 is refused.
    f.list.SetSelection(0, 0);
    EXPECT_TRUE(f.list.EditKeyUp(1));
    // A release is not refused, even at row 0 where the press just was.
    EXPECT_FALSE(f.list.EditKeyUp(0));
}

TEST(ScrollList, AnEmptyListRefusesKeysAndHasNoText)
{
    tListFixture f(5, 0);
    EXPECT_TRUE(f.list.EditKeyDown(1));
    EXPECT_TRUE(f.list.EditKeyUp(1));
    EXPECT_TRUE(f.list.EditKeyRight(1));
    EXPECT_TRUE(f.list.GetSelectedText().IsEmpty());
    f.list.SetSelection(3, 1);
    // Without rows the selection clamps to 0, not to -1 or to the requested 3.
    EXPECT_EQ(f.list.selected, 0);
    f.s.Clip(f.list.GetBounds());
    f.list.Draw(1);
    const tRect b = f.list.GetBounds();
    EXPECT_GT(f.s.CountNot(b.left, b.top, b.right, b.bottom, 200), 0);
    EXPECT_EQ(f.list.verticalBar.visible, 0);
}

TEST(ScrollList, SortedRowsFollowNaturalOrder)
{
    tListFixture f(5, 0);
    // Passing 1 as the last argument of AddItem asks for a sorted insert, where 0 appends. Digits
    // compare as numbers, so "item 9" comes before "item 10", which plain character order would
    // reverse.
    for (const char* t : {"item 11", "item 9", "Anchor", "item 10", "item 100", "item 2"})
        (void)f.list.AddItem(tString(t), 1, 1);
    const char* want[] = {"Anchor", "item 2", "item 9", "item 10", "item 11", "item 100"};
    ASSERT_EQ(f.list.GetCount(), 6);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(f.list.GetRowText(i), tString(want[i])) << i;
    // AddItem returns the index the row received: "item 3" goes behind "Anchor" and "item 2".
    EXPECT_EQ(f.list.AddItem(tString("item 3"), 1, 1), 2);

    // After an unsorted append the insert point is still the first row that
    // sorts after the text, found by walking.
    tListFixture g(5, 0);
    (void)g.list.AddItem(tString("b"), 1, 0);
    (void)g.list.AddItem(tString("a"), 1, 0);
    EXPECT_EQ(g.list.AddItem(tString("c"), 1, 1), 2);
    EXPECT_EQ(g.list.AddItem(tString("a"), 1, 1), 0);  // before "b", the first row after it
}

TEST(ScrollList, RowsOutsideTheListAreEmptyAndNegativeIndicesChangeNothing)
{
    tListFixture f(5, 3);
    EXPECT_TRUE(f.list.GetRowText(-1).IsEmpty());
    EXPECT_TRUE(f.list.GetRowText(3).IsEmpty());
    f.list.SetRowText(-1, tString("x"));
    EXPECT_EQ(f.list.GetCount(), 3);
    f.list.SetRowText(1, tString("Changed"));
    EXPECT_EQ(f.list.GetRowText(1), tString("Changed"));
    // An index past the end appends a single row and does not pad the gap: 7 on a list of three
    // rows becomes row 3.
    f.list.SetRowText(7, tString("Added"));
    EXPECT_EQ(f.list.GetCount(), 4);
    EXPECT_EQ(f.list.GetRowText(3), tString("Added"));
}

TEST(ScrollList, MoreRowsThanA16BitCountHolds)
{
    tListFixture f(5, 0);
    // 40000 is above 32767, the largest signed 16-bit value, so a count or index narrowed to that
    // type would go wrong here.
    for (int32_t i = 0; i < 40000; ++i) ASSERT_EQ(f.list.AddItem(tString("r"), 1, 0), i);
    f.list.SetSelection(39999, 1);
    EXPECT_EQ(f.list.selected, 39999);
    EXPECT_EQ(f.list.firstVisible, 39995);
    f.list.Relayout();
    EXPECT_EQ(f.list.verticalBar.visible, 1);
    // With the view at its last position, 39995, the thumb has to reach the very end of its travel
    // despite the large row count.
    EXPECT_EQ(f.list.verticalBar.thumbEnd, f.list.verticalBar.height - 2 * 19 - 1);
}

TEST(ScrollList, AWideRowBringsTheHorizontalBarAndRightScrollsToItsEnd)
{
    tListFixture f(5, 2, 120);
    (void)f.list.AddItem(tString("A row whose text is far wider than the list"), 1, 0);
    f.list.Relayout();
    ASSERT_EQ(f.list.horizontalBar.visible, 1);
    EXPECT_TRUE(f.list.EditKeyLeft(1));
    // The largest useful offset, at which the right edge of the widest row meets the right edge of
    // the view.
    const int32_t end = f.list.widestRow - f.list.horizontalBar.width;
    std::vector<int32_t> offsets;
    // The bound of 40 presses ends the loop even if the key were never refused.
    for (int i = 0; i < 40 && !f.list.EditKeyRight(1); ++i) offsets.push_back(f.list.horizontalOffset);
    ASSERT_FALSE(offsets.empty());
    EXPECT_EQ(offsets[0], 20);
    EXPECT_EQ(offsets.back(), end);
    // The last difference is left out because the final step is cut at the end and may be shorter
    // than 20.
    for (size_t i = 1; i + 1 < offsets.size(); ++i) EXPECT_EQ(offsets[i] - offsets[i - 1], 20);
    EXPECT_FALSE(f.list.EditKeyLeft(1));
    EXPECT_EQ(f.list.horizontalOffset, end - 20);
    f.list.SetHorizontalBarAllowed(0);
    EXPECT_EQ(f.list.horizontalBar.visible, 0);
    // The offset had been left 20 pixels short of the end, so this refusal comes from the bar
    // being disallowed, not from reaching the limit.
    EXPECT_TRUE(f.list.EditKeyRight(1));
}

TEST(ScrollList, LeavingEditModeRestoresTheSelectionCentred)
{
    tListFixture f(5, 30);
    f.list.SetSelection(12, 1);
    // Entering edit mode records the selection to return to, so row 12 has to be selected before
    // this call.
    f.list.SetEditMode(1);
    // Eight held presses move by 1 five times, then by 2, 3 and 4, which takes the selection from
    // 12 to 26 and scrolls the view along.
    for (int i = 0; i < 8; ++i) (void)f.list.EditKeyDown(1);
    EXPECT_NE(f.list.selected, 12);
    f.list.LeaveEditMode();
    EXPECT_EQ(f.list.inEdit, 0);
    EXPECT_EQ(f.list.selected, 12);
    // Centred among five rows: 12 - 2 = 10.
    EXPECT_EQ(f.list.firstVisible, 10);
}

TEST(ScrollList, DrawingStaysInsideAndFramesTheSelectedRow)
{
    tSurface s(640, 260);
    const int32_t rh = RowHeightOfFont12();
    tScrollList list(tPlacement{20, 20, 200, static_cast<int16_t>(5 * rh + 4 + 40)}, s.view, 1, 8);
    list.SetLabel(tString("Waypoints"));
    for (const char* t : {"Harbour", "Lighthouse", "North buoy", "Reef", "Sandbank", "South mark", "Wreck"})
        (void)list.AddItem(tString(t), 1, 1);
    list.SetRowEnabled(3, 0);
    list.focused = 1;
    list.SetEditMode(1);
    list.SetSelection(2, 0);
    s.Clip(list.GetBounds());
    list.Draw(1);
    EXPECT_EQ(list.verticalBar.visible, 1);
    EXPECT_EQ(s.CountNot(0, 0, 639, 19, 200), 0);
    // Has to be checked before the grid below is drawn, since that goes onto the same surface and
    // covers some of these columns.
    EXPECT_EQ(s.CountNot(221, 0, 639, 259, 200), 0);

    // The same list with another selection differs only where the two rows lie.
    tSurface t(640, 260);
    // Has the same placement, rows and flags as the first list, on a surface of its own, so that
    // the selection is the one setting that differs.
    tScrollList other(tPlacement{20, 20, 200, static_cast<int16_t>(5 * rh + 4 + 40)}, t.view, 1, 8);
    other.SetLabel(tString("Waypoints"));
    for (const char* x : {"Harbour", "Lighthouse", "North buoy", "Reef", "Sandbank", "South mark", "Wreck"})
        (void)other.AddItem(tString(x), 1, 1);
    other.SetRowEnabled(3, 0);
    other.focused = 1;
    other.SetEditMode(1);
    other.SetSelection(0, 0);
    t.Clip(other.GetBounds());
    other.Draw(1);
    int32_t differ = 0;
    for (int32_t y = 0; y < 260; ++y)
        for (int32_t x = 0; x < 640; ++x) differ += s.At(x, y) != t.At(x, y) ? 1 : 0;
    EXPECT_GT(differ, 0);

    // In grid mode, cells 70 pixels wide fit four times into a width of 300, and the seven items
    // take two lines.
    tScrollList grid(tPlacement{260, 20, 300, 200}, s.view, 0, 8);
    grid.SetGridMode(1);
    grid.SetRowHeight(60);
    grid.SetCellWidth(70);
    for (const char* x : {"Anchor", "Fish", "Flag", "Diver", "Buoy", "Wreck", "Marina"})
        (void)grid.AddIconItem(tString(x), 0, 0, 1);
    grid.focused = 1;
    grid.SetEditMode(1);
    grid.Relayout();
    EXPECT_EQ(grid.cellsPerLine, 4);
    EXPECT_FALSE(grid.EditKeyRight(1));
    EXPECT_EQ(grid.selected, 1);
    EXPECT_FALSE(grid.EditKeyDown(1));
    // Down moves by a whole line, so the selection goes from 1 to 1 + 4 = 5.
    EXPECT_EQ(grid.selected, 5);
    // The view still carries the clip rectangle of the first list, which does not overlap the
    // grid.
    s.Clip(grid.GetBounds());
    grid.Draw(1);
    EXPECT_EQ(s.CountNot(561, 0, 639, 259, 200), 0);
    EXPECT_TRUE(s.WritePng("scroll_list.png"));
}

TEST(ScrollList, ManySortedRowsKeepTheirOrderAcrossBlockSplits)
{
    tListFixture f(5, 0);
    // Numbers in a scrambled order (a multiplicative walk modulo a prime).
    const int32_t n = 2003;
    // Since 2003 is prime, i * 1009 modulo 2003 yields each value from 1 to 2002 exactly once:
    // 1009, 15, 1024 and so on. Sorted, row i must therefore hold the number i + 1.
    for (int32_t i = 1; i < n; ++i) {
        const int32_t value = static_cast<int32_t>((int64_t{i} * 1009) % n);
        (void)f.list.AddItem(tString("Mark ").Concat(tString(value)), 1, 1);
    }
    ASSERT_EQ(f.list.GetCount(), n - 1);
    for (int32_t i = 0; i < n - 1; ++i)
        ASSERT_EQ(f.list.GetRowText(i), tString("Mark ").Concat(tString(i + 1))) << i;
    // Reading backwards walks the blocks from the start again.
    for (int32_t i = n - 2; i >= 0; i -= 97)
        ASSERT_EQ(f.list.GetRowText(i), tString("Mark ").Concat(tString(i + 1))) << i;
}

TEST(ScrollList, TheVerticalBarShowsOnlyWhenTheRowsDoNotAllFit)
{
    // Room for `rows` rows plus `spare` pixels (a part row at the bottom).
    struct tCase {
        int32_t rows, spare, count;
        uint8_t bar;
    };
    // Spare pixels do not count as a row: with room for 5 rows and 7 pixels, 5 rows need no bar
    // and a sixth brings it.
    const tCase cases[] = {
        {5, 0, 5, 0}, {5, 0, 6, 1}, {5, 7, 5, 0}, {5, 7, 6, 1}, {18, 6, 18, 0}, {18, 6, 17, 0}, {18, 6, 19, 1},
    };
    const int32_t rh = RowHeightOfFont12();
    for (const tCase& c : cases) {
        tSurface s;
        tScrollList list(tPlacement{20, 20, 200, static_cast<int16_t>(c.rows * rh + 4 + c.spare)}, s.view, 0, 8);
        for (int32_t i = 0; i < c.count; ++i) list.AddItem(tString("Row ").Concat(tString(i)), 1, 0);
        list.Relayout();
        EXPECT_EQ(list.verticalBar.visible, c.bar) << c.rows << " rows + " << c.spare << " px, " << c.count;
    }
}
