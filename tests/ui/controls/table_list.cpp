// The table list: cells from column callbacks asked only for the rows in
// view, fill-once cells, selection and scrolling, acceleration, the hidden
// selection mode, row counting by column 0, headers and blinking arrows.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "graphics/text_measure.h"
#include "support/list_surface.h"
#include "ui/controls/table_list.h"

using listtest::tSurface;

namespace {

// Tests the table list with cells that are stored, filled by a callback, or supplied by a column
// callback while drawing. The callbacks record their calls in file-level variables, which a test
// resets right before it draws and inspects afterwards. The fixture sizes a table in whole rows of
// font 12, using the row height computed here, so that expected scroll positions are plain
// arithmetic. As with the other controls, keys take 1 for a press and 0 for a release, and a
// refused press returns true.
int32_t RowHeightOfFont(int32_t font)
{
    int32_t h = 0, descent = 0, size = 0, outline = 0;
    (void)FontGetMetrics(font, h, descent, size, outline);
    return h - descent + 6;
}

// Rows requested from RowNumberText, in order and with repeats, so its size also shows whether a
// row was asked for twice.
std::vector<int32_t> gAskedRows;

// Column callback that builds the text from the row number, so nothing has to be stored. Rows with
// remainder 3 modulo 7, such as 3, 10 and 17, are disabled.
void RowNumberText(int32_t /*userData*/, int32_t row, tString& text, uint8_t& enabled)
{
    gAskedRows.push_back(row);
    text = tString("Item ").Concat(tString(row));
    enabled = row % 7 != 3 ? 1 : 0;
}

// Shared by both fill callbacks, so a test that uses the two together checks the sum of their
// calls.
int gFillCalls = 0;

// Returning true tells the table that the cell is now filled: the text is kept and the callback is
// not asked again.
bool FillOnce(int32_t userData, int32_t /*row*/, tString& text, uint8_t& enabled)
{
    ++gFillCalls;
    text = tString("Filled ").Concat(tString(userData));
    enabled = 1;
    return true;
}

// Returning false leaves the cell unfilled, so the text serves one paint and is requested again at
// the next.
bool FillEveryPaint(int32_t /*userData*/, int32_t /*row*/, tString& text, uint8_t& /*enabled*/)
{
    ++gFillCalls;
    text = tString("Live");
    return false;
}

// A table without title or headers showing exactly `rows` rows of font 12.
struct tTableFixture {
    explicit tTableFixture(int32_t rows, int32_t count)
        : table(tPlacement{10, 10, 300, static_cast<int16_t>(rows * RowHeightOfFont(12) + 5)}, s.view, 0)
    {
        table.AddColumn(0, 0, 120, 12, nullptr, nullptr, 0);
        table.AddColumn(0, 120, 250, 12, nullptr, nullptr, 0);
        for (int32_t i = 0; i < count; ++i) {
            // The cell in column 0 is the one that adds a row; the cell in column 1 joins it.
            table.AddTextCell(0, tString(i), 1);
            table.AddTextCell(1, tString("x"), 1);
        }
    }
    // Has to stay ahead of the table, whose initializer uses the view of this surface.
    tSurface s;
    tTableList table;
};

}  // namespace

TEST(TableList, AColumnCallbackIsAskedOnlyForTheRowsInView)
{
    tSurface s;
    tTableList table(tPlacement{10, 10, 400, 300}, s.view, 1);
    table.SetLabel(tString("Data items"));
    ASSERT_TRUE(table.AddColumn(0, 0, 200, 12, RowNumberText, nullptr, 0));
    table.SetColumnHeader(0, tString("Name"));
    // With a column callback there are no stored cells to count, so the number of rows has to be
    // given.
    table.SetRowCount(10000);
    table.SetSelection(5000, 1);
    // Cleared after the setup, so that just the requests made by the Draw below are judged.
    gAskedRows.clear();
    s.Clip(table.GetBounds());
    table.Draw(1);
    const int32_t v = table.VisibleRows();
    ASSERT_GT(v, 0);
    ASSERT_FALSE(gAskedRows.empty());
    // One more than the full rows, for a part row at the bottom. As repeats are recorded too, this
    // also limits how often the rows are asked for.
    EXPECT_LE(static_cast<int32_t>(gAskedRows.size()), v + 1);
    for (int32_t row : gAskedRows) {
        EXPECT_GE(row, table.firstVisible);
        EXPECT_LE(row, table.firstVisible + v);
    }
    EXPECT_EQ(table.verticalBar.visible, 1);
}

TEST(TableList, AFillCallbackThatSucceedsIsAskedOnce)
{
    tSurface s;
    tTableList table(tPlacement{10, 10, 300, 200}, s.view, 0);
    table.AddColumn(0, 0, 140, 12, nullptr, nullptr, 0);
    table.AddColumn(0, 140, 280, 12, nullptr, nullptr, 0);
    table.AddTextCellCallback(0, FillOnce, 7, 1);
    table.AddTextCellCallback(1, FillEveryPaint, 0, 0);
    EXPECT_EQ(table.GetRowCount(), 1);  // column 1's cell adds no row
    gFillCalls = 0;
    for (int i = 0; i < 3; ++i) {
        s.Clip(table.GetBounds());
        table.Draw(1);
    }
    // Over three paints FillOnce runs once and FillEveryPaint three times.
    EXPECT_EQ(gFillCalls, 1 + 3);
    EXPECT_EQ(table.Column(0)->textCells.Get(0)->text, tString("Filled 7"));
    // Text from a callback that returned false is not stored in the cell.
    EXPECT_TRUE(table.Column(1)->textCells.Get(0)->text.IsEmpty());
}

TEST(TableList, RowsAreCountedByColumnZeroAndMissingColumnsTakeNothing)
{
    tTableFixture f(5, 0);
    f.table.AddTextCell(1, tString("a"), 1);
    f.table.AddIconCell(1, 0, 5);
    EXPECT_EQ(f.table.GetRowCount(), 0);
    // Columns 7 and -1 do not exist, so these cells are dropped and the count stays 0.
    f.table.AddTextCell(7, tString("a"), 1);
    f.table.AddTextCell(-1, tString("a"), 1);
    EXPECT_EQ(f.table.GetRowCount(), 0);
    f.table.AddTextCell(0, tString("a"), 1);
    EXPECT_EQ(f.table.GetRowCount(), 1);
    // A negative count is taken as 0, even though column 0 holds a cell by now.
    f.table.SetRowCount(-4);
    EXPECT_EQ(f.table.GetRowCount(), 0);
    EXPECT_TRUE(f.table.EditKeyDown(1));
    EXPECT_TRUE(f.table.EditKeyUp(1));
}

TEST(TableList, SelectionKeepsARowOfContextAboveAndMovesTheLastRowIntoView)
{
    tTableFixture f(10, 100);
    ASSERT_EQ(f.table.VisibleRows(), 10);
    struct tStep {
        int32_t row;
        uint8_t centred;
        int32_t first;
    };
    // The steps build on each other, with 10 of 100 rows in view. Centring takes row - 5, so 30
    // gives 25. Going up leaves one row above the selection, so 23 gives 22. Going down puts the
    // row last, so 32 gives 32 - 9 = 23. Row 500 is clamped to 99, and the view to its last
    // position, 90.
    const tStep steps[] = {
        {30, 1, 25},  // centred
        {25, 0, 24},  // the first visible row: one row of context above
        {23, 0, 22},  // moving UP from f to f - 1 shows from f - 2
        {31, 0, 22},  // the last visible row: unchanged
        {32, 0, 23},  // one past: becomes the last visible row
        {0, 0, 0},   {99, 0, 90}, {500, 1, 90},
    };
    for (const tStep& s : steps) {
        f.table.SetSelection(s.row, s.centred);
        EXPECT_EQ(f.table.firstVisible, s.first) << s.row;
    }
    EXPECT_EQ(f.table.selected, 99);
    // ScrollTo obeys the same limits, 0 and 100 - 10 = 90.
    f.table.ScrollTo(95);
    EXPECT_EQ(f.table.firstVisible, 90);
    f.table.ScrollTo(-5);
    EXPECT_EQ(f.table.firstVisible, 0);
}

TEST(TableList, HeldKeysAccelerateAndHiddenSelectionScrollsFromTheEdge)
{
    tTableFixture f(10, 200);
    f.table.SetEditMode(1);
    std::vector<int32_t> moves;
    for (int i = 0; i < 10; ++i) {
        const int32_t before = f.table.selected;
        EXPECT_FALSE(f.table.EditKeyDown(1));
        moves.push_back(f.table.selected - before);
    }
    // Five single steps, then one more row per press up to the limit of 5.
    EXPECT_EQ(moves, (std::vector<int32_t>{1, 1, 1, 1, 1, 2, 3, 4, 5, 5}));
    EXPECT_FALSE(f.table.EditKeyDown(0));
    EXPECT_EQ(f.table.step, 1);

    // With the selection hidden, keys start from the edge of the view instead of the old
    // selection. Down from a view of 20 to 29 selects 30 and shows from 21. Up then selects the
    // row above 21, which is 20, and the row of context puts the first visible row at 19.
    f.table.selectionShown = 0;
    f.table.ScrollTo(20);
    ASSERT_EQ(f.table.firstVisible, 20);
    EXPECT_FALSE(f.table.EditKeyDown(1));
    EXPECT_EQ(f.table.firstVisible, 21);
    EXPECT_EQ(f.table.selected, 30);
    EXPECT_FALSE(f.table.EditKeyUp(1));
    EXPECT_EQ(f.table.selected, 20);
    EXPECT_EQ(f.table.firstVisible, 19);
    // The columns end at 250 within a table 300 wide, so there is nowhere to scroll.
    EXPECT_TRUE(f.table.EditKeyRight(1));  // nothing wider than the view
}

TEST(TableList, LeavingEditModeRestoresTheSelection)
{
    tTableFixture f(10, 50);
    f.table.SetSelection(12, 1);
    f.table.SetEditMode(1);
    // These presses go from 12 to 22: five steps of 1, then 2 and 3.
    for (int i = 0; i < 7; ++i) (void)f.table.EditKeyDown(1);
    f.table.LeaveEditMode();
    EXPECT_EQ(f.table.selected, 12);
    // The restored row is centred again, 12 - 5 = 7.
    EXPECT_EQ(f.table.firstVisible, 7);
}

TEST(TableList, DrawsHeadersCellsAndBlinkingArrowsInsideItsRectangle)
{
    tSurface s(640, 300);
    tTableList table(tPlacement{20, 20, 420, 240}, s.view, 1);
    table.SetLabel(tString("Files"));
    table.AddColumn(1, 0, 30, 12, nullptr, nullptr, 0);
    table.AddColumn(0, 30, 250, 12, nullptr, nullptr, 0);
    // This column ends at 500, beyond the table's width of 420, which is what brings the
    // horizontal bar.
    table.AddColumn(0, 250, 500, 10, nullptr, nullptr, 0);
    table.SetColumnHeader(1, tString("Name"));
    table.SetColumnHeader(2, tString("Size"));
    const char* names[] = {"Harbour.gpx", "Track 12.trk", "Routes.rte", "Sonar log.sl", "Waypoints.wpt",
                           "Backup.bin", "Notes.txt", "Chart.map"};
    int32_t i = 0;
    for (const char* n : names) {
        table.AddIconCell(0, 0, 40 + (i & 1));
        table.AddTextCell(1, tString(n), i != 5 ? 1 : 0);
        table.AddTextCell(2, tString(1024 * (i + 1), true).Concat(tString(" bytes")), 1);
        ++i;
    }
    // Column 0 holds icons here, and its cells count the rows just as text cells do.
    EXPECT_EQ(table.GetRowCount(), 8);
    EXPECT_EQ(table.horizontalBar.visible, 1);
    table.focused = 1;
    table.SetEditMode(1);
    table.SetSelection(2, 0);
    table.SetBlinkingArrows(1);
    std::vector<uint8_t> phases;
    for (int k = 0; k < 4; ++k) {
        // Read before each Draw, so the first entry is the phase set by SetBlinkingArrows. The
        // phase then flips after every second paint.
        phases.push_back(table.blinkPhase);
        s.Clip(table.GetBounds());
        table.Draw(1);
    }
    EXPECT_EQ(phases, (std::vector<uint8_t>{1, 1, 0, 0}));
    EXPECT_EQ(s.CountNot(0, 0, 639, 19, 200), 0);
    EXPECT_EQ(s.CountNot(441, 0, 639, 299, 200), 0);
    EXPECT_EQ(s.CountNot(0, 261, 639, 299, 200), 0);
    EXPECT_FALSE(table.EditKeyRight(1));
    EXPECT_EQ(table.horizontalOffset, 20);
    s.Clip(table.GetBounds());
    // Paints once more so that the saved image shows the table scrolled sideways by 20 pixels.
    table.Draw(1);
    EXPECT_TRUE(s.WritePng("table_list.png"));
}

TEST(TableList, AHeadingTooWideForItsColumnIsDrawnWholeInASmallerFont)
{
    // Headings wider than the room from their start (left + 6) to their
    // column's right edge, beside one that fits; a clipped heading leaves
    // ink on its column's last pixel.
    struct tCase {
        const char* heading;
        int16_t columnWidth;
    };
    const tCase cases[] = {{"Distance", 100}, {"Name", 60}, {"Waypoint Name", 110}};
    for (const tCase& c : cases) {
        tSurface s(640, 120);
        tTableList table(tPlacement{0, 0, 600, 110}, s.view, 0);
        table.AddColumn(0, 0, c.columnWidth, 12, nullptr, nullptr, 0);
        table.AddColumn(0, static_cast<int16_t>(c.columnWidth + 1), 590, 12, nullptr, nullptr, 0);
        table.SetColumnHeader(0, tString(c.heading));
        table.SetColumnHeader(1, tString("Next"));
        table.AddTextCell(0, tString("1.0"), 1);
        table.AddTextCell(1, tString("2.0"), 1);
        // The height is fixed by hand, and Relayout has to follow for it to take effect before the
        // drawing.
        table.headerHeight = 18;
        table.Relayout();
        // The clip covers the whole surface, so a heading that ran past its column would not be
        // hidden by the clip rectangle.
        s.ClipAll();
        table.Draw(0);
        const int32_t areaLeft = 2;
        // For a column 100 wide this is x = 102, counted from the 2-pixel inset of the area.
        const int32_t edge = areaLeft + c.columnWidth;  // the column's last pixel
        const int32_t rowTop = 3;
        const int32_t rowBottom = 2 + table.headerHeight - 1;
        // Background sample from the bottom header row, 2 pixels into the column and so left of
        // the heading, which starts at 6.
        const uint8_t paper = s.At(areaLeft + 2, rowBottom);
        EXPECT_EQ(s.CountNot(edge, rowTop, edge, rowBottom, paper), 0) << c.heading;
        // And the heading is there at all.
        EXPECT_GT(s.CountNot(areaLeft + 6, rowTop, edge, rowBottom, paper), 0) << c.heading;
    }
}
