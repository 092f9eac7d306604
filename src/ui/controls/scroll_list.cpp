/*
 * Keeps text rows in a store that only grows until it is cleared, with a separate order of indices
 * for their place in the list, and builds selection, scrolling, layout and painting on top. New
 * rows go through InsertRow into both; Row goes through the order back to the store. Changes to
 * rows, scroll position or grid mode set layoutDirty, and Draw or the sideways keys then run
 * Relayout, which decides on the bars and, through NeedsVertical, sets cellsPerLine for the row
 * arithmetic. Selection moves go through SetSelection, which leaves line rounding and end limits
 * to ScrollTo when not all rows fit.
 */
#include "ui/controls/scroll_list.h"

#include <algorithm>

#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "ui/controls/text_callout.h"

namespace {

constexpr int32_t kBar = 19;
constexpr int32_t kSchemeBox = 5;
constexpr int32_t kSchemeTextOutline = 6;
constexpr int32_t kSchemeCellCaption = 8;
constexpr int32_t kSchemeCellSelected = 7;
constexpr int32_t kSchemeCaptionBox = 9;
constexpr int32_t kBigIcon = 9999;
constexpr int32_t kMaxAcceleration = 5;
constexpr int32_t kSingleSteps = 5;

// Scheme colours of row texts: normal, shadow, alternate pair.
void RowTextColours(tView& v)
{
    v.SetColorFromScheme(kColorShadowedText, 19);
    v.SetColorFromScheme(kColorShadow, 0);
    v.SetColorFromScheme(kColorSchemeTextAlternate, 20);
    v.SetColorFromScheme(kColorSchemeTextHighlightedAlternate, 21);
}

// Sets fixed scheme numbers for the four colours that RowTextColours changes; nothing is saved and
// put back. Draw uses the two as a pair, so a return added between them would leave the row
// colours set on the view.
void RestoreTextColours(tView& v)
{
    v.SetColorFromScheme(kColorShadowedText, 15);
    v.SetColorFromScheme(kColorShadow, 16);
    v.SetColorFromScheme(kColorSchemeTextAlternate, 17);
    v.SetColorFromScheme(kColorSchemeTextHighlightedAlternate, 18);
}

}  // namespace

// ---- tRowOrder ------------------------------------------------------------------

int32_t* tRowOrder::At(int32_t n)
{
    if (n < 0 || n >= mCount) return nullptr;
    int32_t b = 0;
    int32_t start = 0;
    // The search can start at the cached block only when n is not before it; for an earlier n it
    // starts again from the first block.
    if (n >= mCacheStart && mCacheBlock < mBlocks.Count()) {
        b = mCacheBlock;
        start = mCacheStart;
    }
    for (tBlock* block = mBlocks.Get(b); block != nullptr; block = mBlocks.Get(++b)) {
        if (n < start + block->count) {
            mCacheBlock = b;
            mCacheStart = start;
            return &block->rows[n - start];
        }
        start += block->count;
    }
    return nullptr;
}

bool tRowOrder::Insert(int32_t p, int32_t value)
{
    p = std::clamp(p, 0, mCount);
    if (mBlocks.Count() == 0 && !mBlocks.Append(tBlock{})) return false;
    // The block that takes position p: the last one for the end.
    int32_t b = 0;
    int32_t start = 0;
    for (; b < mBlocks.Count() - 1; ++b) {
        const int32_t c = mBlocks.Get(b)->count;
        // A position on the border of two blocks goes to the start of the later one, and the end
        // of the list goes to the last block, where the loop stops by itself.
        if (p < start + c) break;
        start += c;
    }
    tBlock* block = mBlocks.Get(b);
    if (block->count == kChunkSize) {
        // Split: the upper half moves to a new block after this one.
        tBlock upper;
        upper.count = kChunkSize / 2;
        std::copy(block->rows + kChunkSize / 2, block->rows + kChunkSize, upper.rows);
        // The lower block's count is halved only after the new block is in, so a failed split
        // leaves the order as it was. The block pointer is fetched again because the array has
        // changed in between.
        if (!mBlocks.Insert(b + 1, upper)) return false;
        block = mBlocks.Get(b);
        block->count = kChunkSize / 2;
        // With blocks of 128, an offset of 64 is appended to the lower half, while 100 becomes
        // offset 36 in the upper one. Neither half is ever left empty, which UpperBound needs
        // because it reads the first entry of a block.
        if (p - start > block->count) {
            start += block->count;
            ++b;
            block = mBlocks.Get(b);
        }
    }
    const int32_t o = p - start;
    std::copy_backward(block->rows + o, block->rows + block->count, block->rows + block->count + 1);
    block->rows[o] = value;
    ++block->count;
    ++mCount;
    // Blocks after the insertion now start one position later, so a cached start could be wrong;
    // the next lookup begins at the first block.
    mCacheBlock = 0;
    mCacheStart = 0;
    return true;
}

void tRowOrder::Clear()
{
    mBlocks.Clear();
    mCount = 0;
    mCacheBlock = 0;
    mCacheStart = 0;
}

// ---- tScrollList ----------------------------------------------------------------

tScrollList::tScrollList(tPlacement placement, const tSharedRef<tView>& view, uint8_t title, int32_t style)
    : tValueControl(placement, view),
      verticalBar(tPlacement{ClampCoordinate(placement.x + placement.width - 3), ClampCoordinate(placement.y + 2),
                             0, ClampCoordinate(placement.height - 4)},
                  view, 1),
      horizontalBar(tPlacement{ClampCoordinate(placement.x + 2), ClampCoordinate(placement.y + placement.height - 3),
                               ClampCoordinate(placement.width - 2), 0},
                    view, 0),
      titleShown(title),
      frameStyle(style)
{
    rowFont = -1;
    // Clear leaves the font and row height alone, so they are set here once. The bars start with
    // no thickness and get their real bounds from the layout methods.
    SetRowFont(kControlDefaultFont);
    cellsPerLine = 1;
    Clear();
}

void tScrollList::SetRowFont(int32_t newFont)
{
    rowFont = newFont;
    int32_t h = 0, descent = 0, size = 0, outline = 0;
    (void)FontGetMetrics(newFont, h, descent, size, outline);
    // largeRows is read only at this point, so SetLargeRows has to come before SetRowFont to
    // affect the height. A font height of 20 with descent 4 gives rows of 22, or 34 when large.
    rowHeight = ClampCoordinate(h - descent + (largeRows != 0 ? 18 : 6));
}

void tScrollList::SetGridMode(uint8_t on)
{
    gridMode = on;
    layoutDirty = 1;
}

void tScrollList::SetVerticalBarAllowed(uint8_t on)
{
    verticalBarAllowed = on;
    if (on == 0) verticalBar.visible = 0;
    Relayout();
}

void tScrollList::SetHorizontalBarAllowed(uint8_t on)
{
    horizontalBarAllowed = on;
    if (on == 0) horizontalBar.visible = 0;
    Relayout();
}

void tScrollList::Clear()
{
    mRows.Clear();
    mOrder.Clear();
    mRowsSorted = true;
    rowCount = 0;
    selected = 0;
    firstVisible = 0;
    horizontalOffset = 0;
    widestRow = 0;
    downRepeat = upRepeat = 0;
    acceleration = 1;
    // The bars are emptied and hidden directly, so no layout is pending afterwards. Font, row
    // height, grid mode and the bar permissions survive a Clear.
    for (tScrollBar* bar : {&verticalBar, &horizontalBar}) {
        bar->SetRange(0, 0);
        bar->SetVisible(0, 0);
        bar->visible = 0;
    }
    layoutDirty = 0;
}

const tListRow* tScrollList::Row(int32_t n) const
{
    // The lookup goes through the non-const version because At updates its cache even when it only
    // reads.
    return const_cast<tScrollList*>(this)->Row(n);
}

tListRow* tScrollList::Row(int32_t n)
{
    const int32_t* slot = mOrder.At(n);
    return slot != nullptr ? mRows.Get(*slot) : nullptr;
}

void tScrollList::NoteWidth(const tString& text)
{
    tTextSize size;
    (void)MeasureText(rowFont, text, size);
    // This is a high-water mark: replacing or shortening a row's text does not lower it, and only
    // Clear sets it back to 0. The 6 matches the left inset at which Draw places plain rows.
    widestRow = ClampCoordinate(std::max<int32_t>(widestRow, size.width + 6));
}

int32_t tScrollList::InsertRow(int32_t position, const tListRow& row)
{
    // A list position is an int32 but the bars and pixel offsets are kept
    // in 16 bits per row height; very long lists are still fine since
    // rows are addressed by 32-bit indices throughout.
    if (!mRows.Append(row)) return -1;
    // The new row is last in the store, so its index is Count - 1. If the order cannot take it,
    // the stored row stays behind with its text emptied and no position leads to it, so the store
    // can hold more rows than rowCount.
    if (!mOrder.Insert(position, mRows.Count() - 1)) {
        mRows.Get(mRows.Count() - 1)->text.Clear();
        return -1;
    }
    ++rowCount;
    layoutDirty = 1;
    return std::min(position, rowCount - 1);
}

int32_t tScrollList::AddItem(const tString& text, uint8_t enabled, uint8_t sorted)
{
    int32_t position = rowCount;
    if (sorted != 0) {
        if (mRowsSorted) {
            // The rows are in order: the first row after text by bisection.
            position = mOrder.UpperBound(
                [&](int32_t index) { return tString::CompareNatural(mRows.Get(index)->text, text) > 0; });
        } else {
            // Bisection needs ordered rows, so after an out-of-order change each row is tried in
            // turn. With A, C, B in the list, a second B goes to position 1, before C. Equal texts
            // are passed over both here and in the bisection, so a new row follows its equals.
            for (position = 0; position < rowCount; ++position)
                if (tString::CompareNatural(Row(position)->text, text) > 0) break;
        }
    } else if (rowCount > 0 && tString::CompareNatural(Row(rowCount - 1)->text, text) > 0) {
        // An unsorted append keeps the flag as long as the new text does not belong before the
        // last row. Once cleared, the flag stays so until Clear.
        mRowsSorted = false;
    }
    tListRow row;
    row.text = text;
    row.enabled = enabled;
    const int32_t index = InsertRow(position, row);
    if (index >= 0) NoteWidth(text);
    return index;
}

int32_t tScrollList::AddIconItem(const tString& text, int32_t bitmapSet, int32_t icon, uint8_t enabled)
{
    if (rowCount > 0 && tString::CompareNatural(Row(rowCount - 1)->text, text) > 0) mRowsSorted = false;
    tListRow row;
    row.text = text;
    row.enabled = enabled;
    row.bitmapSet = bitmapSet;
    row.icon = icon;
    const int32_t index = InsertRow(rowCount, row);
    if (index >= 0 && horizontalBarAllowed != 0) NoteWidth(text);
    return index;
}

void tScrollList::SetRowText(int32_t n, const tString& text)
{
    if (n < 0) return;
    if (n < rowCount) {
        Row(n)->text = text;
        // The new text is not compared with its neighbours, so the order counts as lost even if it
        // still holds.
        mRowsSorted = false;
        NoteWidth(text);
        layoutDirty = 1;
    } else {
        (void)AddItem(text, 1, 0);
    }
}

void tScrollList::SetRowEnabled(int32_t n, uint8_t on)
{
    if (tListRow* row = Row(n)) row->enabled = on;
}

tString tScrollList::GetSelectedText() const
{
    return GetRowText(selected);
}

tString tScrollList::GetRowText(int32_t n) const
{
    const tListRow* row = Row(n);
    return row != nullptr ? row->text : tString();
}

int32_t tScrollList::VisibleRows() const
{
    int32_t h = height - 4 - TitleDepth() - (horizontalBar.visible != 0 ? kBar : 0);
    if (h < 0) h = 0;
    if (gridMode == 0) return h / RowHeight();
    const int32_t cw = cellWidth > 0 ? cellWidth : 1;
    const int32_t cells = std::max<int32_t>(1, (right - 2 - (verticalBar.visible != 0 ? kBar : 0) - (left + 2)) / cw);
    // A part line counts once more than half of it shows: with rows 40 high, 100 pixels give 2
    // lines and 101 give 3. Plain lists count whole rows only.
    const int32_t lines = (h + RowHeight() / 2 - 1) / RowHeight();
    return cells * lines;
}

// Estimates whether the rows overflow the height and, as a side effect, sets cellsPerLine, so it
// has to run before LayoutVertical and DrawGrid use that value. The products are 64-bit because
// rowCount times the row height can exceed 32 bits.
bool tScrollList::NeedsVertical(bool withHorizontal)
{
    const int32_t h = height - 4 - TitleDepth() - (withHorizontal ? kBar : 0);
    if (gridMode == 0) {
        cellsPerLine = 1;
        return int64_t{h} < int64_t{rowCount} * RowHeight();
    }
    const int32_t cw = cellWidth > 0 ? cellWidth : 1;
    cellsPerLine = ClampCoordinate(std::max<int32_t>(1, (right - left - 4) / cw));
    return int64_t{h} * cellsPerLine < int64_t{rowCount} * RowHeight();
}

void tScrollList::LayoutHorizontal(bool withVertical)
{
    const int32_t b = width - 4 - (withVertical ? kBar : 0);
    if (b >= widestRow) {
        horizontalBar.visible = 0;
        return;
    }
    horizontalBar.visible = horizontalBarAllowed;
    if (horizontalBarAllowed == 0) return;
    // Bounds come before range and window, because the bar computes its thumb from its current
    // width. The width b is also what StepHorizontalScroll later takes as the visible part.
    horizontalBar.SetBounds(tScreenPoint{ClampCoordinate(left + 2), ClampCoordinate(bottom - 20)},
                            tScreenPoint{ClampCoordinate(left + 2 + b - 1), ClampCoordinate(bottom - 20 + kBar - 1)});
    horizontalBar.SetRange(0, widestRow);
    horizontalBar.SetVisible(horizontalOffset, horizontalOffset + b);
}

void tScrollList::LayoutVertical(bool withHorizontal)
{
    if (verticalBarAllowed == 0) {
        verticalBar.visible = 0;
        return;
    }
    int32_t c = titleShown != 0 ? height - labelHeight - 10 : height - 4;
    const int32_t areaTop = top + TitleDepth();
    if (withHorizontal) c -= kBar;
    const int32_t rh = RowHeight();
    // With 10 rows of 20 and c = 110, the part line makes 11 lines and a range of 220, while the
    // bar is shown because 110 is below the 200 that the rows take.
    const int64_t lines = (int64_t{rowCount} + (c % rh != 0 ? 1 : 0)) / CellsPerLine();
    const int64_t range = int64_t{rh} * lines;
    // The range counts one line more when the view ends in a part line (so
    // the last row can be scrolled fully into view); the bar itself shows
    // only when the rows do not all fit.
    const int64_t rowLines = (int64_t{rowCount} + CellsPerLine() - 1) / CellsPerLine();
    if (c > 0 && c < range && c < int64_t{rh} * rowLines) {
        verticalBar.visible = 1;
        verticalBar.SetBounds(
            tScreenPoint{ClampCoordinate(right - 20), ClampCoordinate(areaTop + 2)},
            tScreenPoint{ClampCoordinate(right - 20 + kBar - 1), ClampCoordinate(areaTop + 2 + c - 1)});
        verticalBar.SetMinThumb(25);
        verticalBar.SetRange(0, static_cast<int32_t>(std::min<int64_t>(range, INT32_MAX)));
        // The bar works in pixels but the list scrolls by lines, so the window starts at the top
        // of the first visible line.
        const int32_t y = firstVisible / CellsPerLine() * rh;
        verticalBar.SetVisible(y, y + c);
    } else {
        verticalBar.visible = 0;
    }
}

// Each bar takes room from the other, so the need for them is settled in steps: vertical need
// alone, then horizontal need with that bar's width taken off, then vertical again with the
// horizontal bar's height taken off. In a list 200 wide, a widest row of 190 fits into 196 pixels
// but not into the 177 left beside a vertical bar, so it then needs the horizontal one.
void tScrollList::Relayout()
{
    layoutDirty = 0;
    const bool vertical = NeedsVertical(false);
    const bool needsHorizontal = horizontalBarAllowed != 0 && widestRow > width - (vertical ? 23 : 4);
    LayoutHorizontal(NeedsVertical(needsHorizontal));
    LayoutVertical(needsHorizontal && horizontalBar.visible != 0);
}

void tScrollList::ScrollTo(int32_t row)
{
    const int32_t cpl = CellsPerLine();
    if (gridMode != 0) {
        // The first visible cell has to start a line, and the rounding follows the direction of
        // travel. With 4 cells per line, row 6 becomes 4 when coming from 8, and 8 when coming
        // from 0.
        if (firstVisible >= row) {
            row = row / cpl * cpl;
        } else {
            row = (row + cpl - 1) / cpl * cpl;
        }
    }
    row = std::clamp(row, 0, std::max(0, rowCount - 1));
    const int32_t v = VisibleRows();
    // Near the end the view stops with the last row in it. In a grid the start is rounded up to a
    // whole line: 10 cells, 4 per line and 8 in view give 2, then 4.
    if (row + v > rowCount) {
        int32_t first = std::max(0, rowCount - v);
        if (gridMode != 0) first = (first + cpl - 1) / cpl * cpl;
        firstVisible = first;
    } else {
        firstVisible = row;
    }
    layoutDirty = 1;
}

void tScrollList::ScrollToPixel(int32_t y)
{
    // The exact pixel is kept in scrollPixel, while the list moves by whole rows: with rows of 20,
    // y = 130 leads to row 6.
    scrollPixel = y;
    ScrollTo(y / RowHeight() * CellsPerLine());
}

void tScrollList::SetSelection(int32_t row, uint8_t centred)
{
    row = rowCount == 0 ? 0 : std::clamp(row, 0, rowCount - 1);
    const int32_t v = VisibleRows();
    // When everything fits, the view goes back to the first row and ScrollTo is not needed. An
    // empty list also ends here, with row 0 selected.
    if (v >= rowCount) {
        selected = row;
        firstVisible = 0;
    } else {
        // g is the distance by which the first visible row has to move.
        const int32_t f = firstVisible;
        int32_t g = 0;
        if (centred != 0) {
            // Centring gives way at both ends of the list. With 20 rows and 5 in view, row 10 puts
            // row 8 first, row 1 puts row 0 first and row 18 puts row 15 first.
            if (row < v / 2) {
                g = -f;
            } else if (row <= rowCount - (v + 1) / 2) {
                g = row - v / 2 - f;
            } else {
                g = rowCount - f - v;
            }
        } else if (row < f) {
            // Without centring the view moves only as far as needed: with rows 0 to 4 in view, row
            // 7 gives g = 3 and shows rows 3 to 7.
            g = row - f;
        } else if (row <= f + v - 2) {
            g = 0;
        } else {
            g = std::min(row + 1, rowCount) - v - f;
        }
        const int32_t cpl = CellsPerLine();
        // A move down is rounded up to whole lines so that the selected cell's line comes fully
        // into the count; a move up is rounded by ScrollTo.
        if (g > 0) g = (g + cpl - 1) / cpl * cpl;
        selected = row;
        ScrollTo(f + g);
    }
    layoutDirty = 1;
}

// Moves the selection one row, or one line in a grid, times the acceleration. Returns true when
// the list is empty or the selection is already at that end, and false after a move or a release.
bool tScrollList::Step(int32_t direction, uint8_t pressed)
{
    int16_t& repeat = direction > 0 ? downRepeat : upRepeat;
    if (pressed == 0) {
        repeat = 0;
        acceleration = 1;
        return false;
    }
    // The first five presses move by 1, the sixth by 2, and so on up to 5 from the ninth. A
    // release of either key resets the acceleration, which both directions share.
    if (repeat < kSingleSteps) {
        ++repeat;
    } else if (acceleration < kMaxAcceleration) {
        ++acceleration;
    }
    if (rowCount == 0) return true;
    if (direction > 0 ? selected >= rowCount - 1 : selected <= 0) return true;
    const int32_t target = selected + direction * CellsPerLine() * acceleration;
    // A long step stops at the end of the list: from row 17 of 20, a step of 5 lands on row 19.
    SetSelection(std::clamp(target, 0, rowCount - 1), 0);
    return false;
}

bool tScrollList::EditKeyDown(uint8_t pressed)
{
    return Step(1, pressed);
}

bool tScrollList::EditKeyUp(uint8_t pressed)
{
    return Step(-1, pressed);
}

bool tScrollList::EditKeyRight(uint8_t pressed)
{
    if (pressed == 0) return false;
    // Whether the key scrolls pixels or moves between cells depends on the bar being shown, which
    // is out of date while the layout is dirty.
    if (layoutDirty != 0) Relayout();
    if (horizontalBar.visible != 0) return StepHorizontalScroll(horizontalBar, horizontalOffset, widestRow, 1);
    if (gridMode == 0 || selected >= rowCount - 1) return true;
    SetSelection(selected + 1, 0);
    return false;
}

bool tScrollList::EditKeyLeft(uint8_t pressed)
{
    if (pressed == 0) return false;
    if (layoutDirty != 0) Relayout();
    if (horizontalBar.visible != 0) return StepHorizontalScroll(horizontalBar, horizontalOffset, widestRow, -1);
    if (gridMode == 0 || selected <= 0) return true;
    SetSelection(selected - 1, 0);
    return false;
}

void tScrollList::SetEditMode(uint8_t on)
{
    inEdit = on;
    // The row is saved whichever value on has, so SetEditMode(0) keeps the current selection,
    // while LeaveEditMode goes back to the saved one.
    savedSelection = selected;
}

void tScrollList::LeaveEditMode()
{
    inEdit = 0;
    SetSelection(savedSelection, 1);
}

void tScrollList::ShowHelp()
{
    if (helpText.IsEmpty() || !view) return;
    int32_t y = top + TitleDepth();
    const int32_t offset = selected - firstVisible;
    y += gridMode != 0 ? offset * RowHeight() / CellsPerLine() : offset * RowHeight();
    const int32_t r = verticalBar.visible != 0 ? right - 21 : right - 2;
    // The rectangle is cut at the list's inner edge, or just short of a bar that is shown, since
    // 21 is the border of 2 plus a bar of 19.
    const int32_t b = std::min(horizontalBar.visible != 0 ? bottom - 21 : bottom - 2, y + RowHeight() + 1);
    (void)DrawTextCallout(*view, helpText, ClampedRect(left + 2, y + 2, r, b), kControlDefaultFont);
}

void tScrollList::Draw(uint8_t active)
{
    // Layout comes first because the drawing area below depends on which bars are shown.
    if (layoutDirty != 0) Relayout();
    if (!view) return;
    tView& v = *view;
    if (visible == 0) {
        // A hidden list still sets the two colours that a full draw sets last, so both ways out
        // leave them the same.
        v.SetColorFromScheme(kColorTextOutline, kSchemeCellCaption);
        v.SetColorFromScheme(kColorSchemeText, kSchemeCaptionBox);
        return;
    }
    const tRect bounds = GetBounds();
    const int32_t y0 = top + TitleDepth();
    const bool sharp = active != 0 && focused != 0 && inEdit != 0;
    if (titleShown != 0) {
        const int32_t flags = PrepareLabel(v, left, top, right, y0 - 1, active);
        v.SetFont(font);
        v.DrawText(left + 3, top + 3, label, flags | kTextAboveDescent, 0);
    }
    int32_t frameSel = largeRows != 0 ? 4 : 2;
    int32_t flagsSel = largeRows != 0 ? 0 : kTextSchemeColour;
    if (!sharp) {
        frameSel = largeRows != 0 ? 1 : 3;
        flagsSel |= kTextHighlighted;
    }
    v.SetColorFromScheme(kColorBackground, largeRows != 0 ? kSchemeTextOutline : kSchemeBox);
    v.DrawFrame(left, y0, right, bottom, frameStyle, 0);
    v.SetColorFromScheme(kColorBackground, kSchemeTextOutline);

    const int32_t areaLeft = left + 2;
    const int32_t areaRight = right - 2 - (verticalBar.visible != 0 ? kBar : 0);
    const int32_t areaBottom = bottom - 2 - (horizontalBar.visible != 0 ? kBar : 0);
    v.SetFont(rowFont);
    RowTextColours(v);
    if (gridMode != 0) {
        DrawGrid(v, y0, areaLeft, areaRight, areaBottom, frameSel, flagsSel);
    } else {
        const int32_t areaWidth = areaRight - areaLeft + 1;
        int32_t y = y0 + 5;
        // The loop also draws a last row that fits only in part; its box is cut at areaBottom.
        for (int32_t n = std::max(0, firstVisible); n < rowCount && y < areaBottom; ++n, y += RowHeight()) {
            const tListRow* row = Row(n);
            if (row == nullptr) break;
            const tClipRect box = ClampedRect(areaLeft, std::max(y - 3, y0 + 2), areaRight,
                                       std::min(y - 3 + RowHeight() - 1, areaBottom));
            v.SetClipRect(box);
            int32_t flags = kTextAboveDescent | (row->enabled != 0 ? 0 : kTextAlternate);
            if (n == selected) {
                flags |= flagsSel;
                if (largeRows != 0) {
                    // The frame is sized by the widest row, so it keeps its width whichever row is
                    // selected. With an area of 212 and a widest row of 100, k is 50 and the frame
                    // starts 44 pixels in.
                    const int32_t k = (areaWidth - widestRow - 12) / 2;
                    v.DrawFrame(areaLeft + k - 6 - horizontalOffset, box.top, areaRight - k + 6 - horizontalOffset,
                                box.bottom, frameSel, 0);
                } else {
                    v.DrawFrame(box.left, box.top, box.right, box.bottom, frameSel, 0);
                }
            }
            if (largeRows != 0) {
                tTextSize size;
                (void)MeasureText(rowFont, row->text, size);
                v.DrawText(areaLeft + (areaWidth - size.width - 12) / 2 - horizontalOffset + 6, y + 6, row->text,
                           flags, 0);
            } else {
                v.DrawText(areaLeft - horizontalOffset + 6, y, row->text, flags, 0);
            }
        }
    }
    // DrawGrid may leave a row's own bitmap set selected, and the bars draw their arrows as icons
    // by number, so set 0 has to be chosen first.
    v.SetBitmapSet(0);
    const bool both = verticalBar.visible != 0 && horizontalBar.visible != 0;
    for (tScrollBar* bar : {&verticalBar, &horizontalBar}) {
        if (bar->visible == 0) continue;
        v.SetClipRect(bar->GetBounds());
        bar->Draw(active);
    }
    // Where both bars are shown, neither covers the corner between them, so it is filled
    // separately.
    if (both) {
        v.SetClipRect(bounds);
        v.DrawFrame(verticalBar.left, horizontalBar.top, verticalBar.right, horizontalBar.bottom, 0, 0);
    }
    v.SetClipRect(bounds);
    RestoreTextColours(v);
    v.SetColorFromScheme(kColorTextOutline, kSchemeCellCaption);
    v.SetColorFromScheme(kColorSchemeText, kSchemeCaptionBox);
}

void tScrollList::DrawGrid(tView& v, int32_t y0, int32_t areaLeft, int32_t areaRight, int32_t areaBottom,
                           int32_t frameSel, int32_t flagsSel)
{
    const int32_t cpl = CellsPerLine();
    // The cell width comes from dividing the area, not from cellWidth, so the cells narrow when a
    // vertical bar takes room. An area of 203 with 4 cells gives cells of 50, and the 3 pixels
    // left over fall outside the grid.
    const int32_t C = std::max(1, (areaRight - areaLeft + 1) / cpl);
    areaRight = areaLeft + C * cpl;
    const int32_t rh = RowHeight();
    const tClipRect area = ClampedRect(areaLeft, y0 + 2, areaRight, areaBottom);
    bool icons = false;
    int32_t y = y0 + 5;
    int32_t n = std::max(0, firstVisible);
    int32_t lastLineBottom = y0 + 2;
    for (bool firstLine = true; n < rowCount && y < areaBottom; y += rh, firstLine = false) {
        int32_t boxBottom = y0 + 2;
        for (int32_t k = 0; k < cpl && n < rowCount; ++k, ++n) {
            const tListRow* row = Row(n);
            if (row == nullptr) return;
            const int32_t cellLeft = areaLeft + k * C;
            const tClipRect box = ClampedRect(cellLeft + 3, std::max(y - 3, y0 + 5), cellLeft + C - 3,
                                       std::min(y + rh - 10, areaBottom));
            boxBottom = box.bottom;
            v.SetClipRect(box);
            const bool isSelected = n == selected;
            if (isSelected) v.DrawFrame(box.left, box.top, box.right, box.bottom, frameSel, 0);
            if (row->icon > kBigIcon) {
                icons = true;
                v.SetBitmapSet(row->bitmapSet);
                v.DrawIcon(box.left + C / 2 - 1, box.top + rh / 2 - 1, row->icon, true, false);
                // The separators run the full height of the area, so the clip is widened for them
                // and they are drawn only once, with the first line. The cell's own clip has to
                // return before its caption is drawn.
                v.SetClipRect(area);
                if (firstLine) {
                    if (k == 0) v.DrawVLine(cellLeft - 1, area.top, area.bottom);
                    v.DrawVLine(cellLeft + C, area.top, area.bottom);
                }
                v.SetClipRect(box);
            }
            if (!row->text.IsEmpty()) {
                tString wrapped;
                tTextSize size;
                (void)WrapText(rowFont, row->text, C - 19, wrapped, size);
                int32_t p = rh / 3;
                // A caption too tall for the upper third is placed from the bottom instead: with
                // rows of 90, a caption 20 high starts at 30 and one 40 high at 44. One taller
                // than the row starts at 0.
                if (rh / 3 - 6 < size.height) p = std::max(0, rh - size.height - 6);
                int32_t flags = kTextOutline | (row->enabled != 0 ? 0 : kTextAlternate);
                if (isSelected) {
                    v.SetColorFromScheme(kColorTextOutline, kSchemeCellSelected);
                    v.SetColorFromScheme(kColorSchemeText, kSchemeCellCaption);
                    // The selected cell takes its own outline and text colours, so the highlight
                    // flag that an unfocused list adds is dropped here.
                    flags |= flagsSel & ~kTextHighlighted;
                } else {
                    v.SetColorFromScheme(kColorTextOutline, kSchemeCellCaption);
                }
                v.DrawText(box.left + 6, box.top + p + 3, wrapped, flags, 0);
            }
        }
        if (icons) {
            v.SetClipRect(area);
            v.DrawHLine(areaLeft, boxBottom + 1, areaRight);
            lastLineBottom = boxBottom + 1;
        }
    }
    // In an icon grid the space below the last line is filled in the box colour, and the
    // background colour then returns to what Draw had set before the call.
    if (icons && lastLineBottom + 1 <= areaBottom) {
        v.SetClipRect(area);
        v.SetColorFromScheme(kColorBackground, kSchemeBox);
        v.DrawFrame(areaLeft, lastLineBottom + 1, areaRight, areaBottom, 0, 0);
        v.SetColorFromScheme(kColorBackground, kSchemeTextOutline);
    }
}
