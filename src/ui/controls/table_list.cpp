/*
 * Keeps a linked chain of columns and paints the rows that fall inside a scrolling window, with a
 * header strip, a selection box and two scroll bars. Adding cells, setting the row count,
 * selecting or scrolling ends in Relayout, which decides which bars show and what they span.
 * VisibleRows and Draw then rely on those bar flags, so a change to the geometry has to pass
 * through Relayout first. Key presses go through Move to SetSelection, which shifts the window as
 * needed. Draw takes cell contents from column callbacks, per-cell fills or stored values.
 */
#include "ui/controls/table_list.h"

#include <algorithm>

#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "ui/controls/text_callout.h"

namespace {

// Thickness of a scroll bar in pixels. It matches the inclusive bounds set in Relayout, right - 20
// to right - 2, so both must change together.
constexpr int32_t kBar = 19;
constexpr int32_t kSchemeBox = 5;
constexpr int32_t kSchemeTextOutline = 6;
constexpr int32_t kSchemeHeaderLine = 4;
// Upper limit on the rows one key repeat can move.
constexpr int32_t kMaxStep = 5;
constexpr int32_t kIconArrowAbove = 57;
constexpr int32_t kIconArrowBelow = 58;

}  // namespace

tTableList::tTableList(tPlacement placement, const tSharedRef<tView>& view, uint8_t title)
    : tValueControl(placement, view),
      verticalBar(tPlacement{ClampCoordinate(placement.x + placement.width - 3), ClampCoordinate(placement.y + 2),
                             0, ClampCoordinate(placement.height - 4)},
                  view, 1),
      horizontalBar(tPlacement{ClampCoordinate(placement.x + 2), ClampCoordinate(placement.y + placement.height - 3),
                               ClampCoordinate(placement.width - 4), 0},
                    view, 0),
      titleShown(title)
{
    // The bars are built above with zero thickness. Clear hides them, and they get real bounds
    // when Relayout finds that they are needed.
    Clear();
}

// Returns the table to having no columns, with row and header heights at zero so that the next
// first column sets them afresh. The selected index, the title flag and the bar permissions keep
// their values.
void tTableList::Clear()
{
    // Unlink node by node so that a long column chain is not released
    // recursively.
    tSharedRef<tTableColumn> node = std::move(firstColumn);
    while (node) node = std::move(node->next);
    lastColumn.Reset();
    rowCount = 0;
    firstVisible = 0;
    downPresses = upPresses = 0;
    widest = 0;
    horizontalOffset = 0;
    rowHeight = headerHeight = textDepth = 0;
    headerShown = 0;
    step = 1;
    for (tScrollBar* bar : {&verticalBar, &horizontalBar}) {
        bar->SetRange(0, 0);
        bar->SetVisible(0, 0);
        bar->visible = 0;
    }
}

// Walks the chain from the front, so the cost grows with n. A negative n or one past the last
// column gives null, which the callers here treat as nothing to do.
tTableColumn* tTableList::Column(int32_t n) const
{
    if (n < 0) return nullptr;
    tTableColumn* c = firstColumn.Get();
    for (; c != nullptr && n > 0; --n) c = c->next.Get();
    return c;
}

// Raises the shared row metrics to fit one more font and stores that font's own depth. With h 16,
// descent 3 and size 11, the row needs 16 - 3 + 6 = 19, textDepth is 2 and depth is 14. The shared
// values only grow here, so changing to a smaller font does not shrink the rows.
void tTableList::NoteFont(int32_t columnFont, int16_t& depth)
{
    int32_t h = 0, descent = 0, size = 0, outline = 0;
    (void)FontGetMetrics(columnFont, h, descent, size, outline);
    rowHeight = ClampCoordinate(std::max<int32_t>(rowHeight, h - descent + 6));
    textDepth = ClampCoordinate(std::max<int32_t>(textDepth, h - descent - size));
    depth = ClampCoordinate(descent + size);
}

bool tTableList::AddColumn(int32_t iconColumn, int16_t columnLeft, int16_t columnRight, int32_t columnFont,
                           tColumnTextCallback textCallback, tColumnIconCallback iconCallback, int32_t userData)
{
    tSharedRef<tTableColumn> column = tSharedRef<tTableColumn>::New();
    if (!column) return false;
    column->iconColumn = iconColumn;
    column->left = columnLeft;
    column->right = columnRight;
    column->font = columnFont;
    column->textCallback = textCallback;
    column->iconCallback = iconCallback;
    column->userData = userData;
    // Must be read before the new column is linked. It tells whether this column sets the header
    // height and starts the chain.
    const bool first = !firstColumn;
    NoteFont(columnFont, column->depth);
    // The header takes its height from the first column's font. A later column with a taller font
    // raises rowHeight but not this.
    if (first) headerHeight = rowHeight;
    // The furthest right edge among the columns serves as the content width for horizontal
    // scrolling.
    widest = std::max(widest, columnRight);
    if (first) {
        firstColumn = column;
    } else {
        lastColumn->next = column;
    }
    lastColumn = column;
    return true;
}

void tTableList::SetColumnFont(int32_t n, int32_t columnFont)
{
    tTableColumn* column = Column(n);
    if (column == nullptr) return;
    NoteFont(columnFont, column->depth);
    column->font = columnFont;
    Relayout();
}

void tTableList::SetColumnHeader(int32_t n, const tString& text)
{
    tTableColumn* column = Column(n);
    if (column == nullptr) return;
    // The first heading switches on the header strip for the whole table. That takes room from the
    // rows, so the layout is redone once; later headings fit the space already there.
    if (headerShown == 0) {
        headerShown = 1;
        Relayout();
    }
    column->header = text;
}

void tTableList::AddTextCell(int32_t n, const tString& text, uint8_t enabled)
{
    tTableColumn* column = Column(n);
    if (column == nullptr) return;
    tTextCell cell;
    cell.text = text;
    cell.enabled = enabled;
    // A cell that could not be stored must not count as a row, so a failed append leaves before
    // rowCount changes.
    if (!column->textCells.Append(cell)) return;
    // Column 0 alone drives the row count. Three cells there and two in column 1 make three rows,
    // the last with an empty text in column 1.
    if (n == 0) ++rowCount;
    Relayout();
}

void tTableList::AddTextCellCallback(int32_t n, tTextCellCallback callback, int32_t userData, uint8_t enabled)
{
    tTableColumn* column = Column(n);
    if (column == nullptr) return;
    tTextCell cell;
    cell.fill = callback;
    cell.userData = userData;
    // This is the flag the fill callback starts from, and it may overwrite it.
    cell.enabled = enabled;
    if (!column->textCells.Append(cell)) return;
    if (n == 0) ++rowCount;
    Relayout();
}

void tTableList::AddIconCell(int32_t n, int32_t bitmapSet, int32_t icon)
{
    tTableColumn* column = Column(n);
    if (column == nullptr) return;
    tIconCell cell;
    cell.bitmapSet = bitmapSet;
    cell.icon = icon;
    if (!column->iconCells.Append(cell)) return;
    if (n == 0) ++rowCount;
    Relayout();
}

void tTableList::AddIconCellCallback(int32_t n, tIconCellCallback callback, int32_t userData)
{
    tTableColumn* column = Column(n);
    if (column == nullptr) return;
    tIconCell cell;
    cell.fill = callback;
    cell.userData = userData;
    if (!column->iconCells.Append(cell)) return;
    if (n == 0) ++rowCount;
    Relayout();
}

void tTableList::SetRowCount(int32_t n)
{
    // Replaces the count instead of adding to it, because column callbacks store no cells that
    // could be counted.
    rowCount = std::max(0, n);
    Relayout();
}

void tTableList::SetVerticalBarAllowed(uint8_t on)
{
    verticalBarAllowed = on;
    // Switching the bar off hides it at once. Switching it on has no visible effect until the next
    // Relayout finds it necessary.
    if (on == 0) verticalBar.visible = 0;
}

void tTableList::SetHorizontalBarAllowed(uint8_t on)
{
    horizontalBarAllowed = on;
    if (on == 0) horizontalBar.visible = 0;
}

// Counts whole rows only. A height of 105 without title, header or bottom bar leaves 100 pixels,
// or five rows of 20; a horizontal bar leaves 81, or four. RowHeight is at least 1, so the
// division holds even before a column exists.
int32_t tTableList::VisibleRows() const
{
    int32_t h = titleShown != 0 ? height - labelHeight - 11 : height - 5;
    h -= HeaderDepth();
    if (horizontalBar.visible != 0) h -= kBar;
    return std::max(0, h) / RowHeight();
}

// Each bar takes room that can make the other one necessary, so the vertical need is tested again
// after the horizontal. With width 100, widest 90 and too many rows, the vertical bar cuts 96
// pixels to 77, and the horizontal bar is then needed as well.
void tTableList::Relayout()
{
    const int32_t rh = RowHeight();
    // Computed in 64 bits, since a large row count times the row height can exceed 32 bits.
    const int64_t content = int64_t{rh} * rowCount;
    const int32_t vertical = height - 4 - (headerShown != 0 ? headerHeight : 0);
    const bool needsVertical = verticalBarAllowed != 0 && vertical < content;
    const bool needsHorizontal = width - 4 - (needsVertical ? kBar : 0) < widest;
    const bool verticalWithHorizontal =
        verticalBarAllowed != 0 && vertical - (needsHorizontal ? kBar : 0) < content;

    const int32_t b = width - 4 - (verticalWithHorizontal ? kBar : 0);
    if (b >= widest) {
        horizontalBar.visible = 0;
    } else {
        horizontalBar.visible = horizontalBarAllowed;
        if (horizontalBarAllowed != 0) {
            horizontalBar.SetBounds(tScreenPoint{ClampCoordinate(left + 2), ClampCoordinate(bottom - 20)},
                                    tScreenPoint{ClampCoordinate(left + 2 + b - 1), ClampCoordinate(bottom - 2)});
            horizontalBar.SetRange(0, widest);
            horizontalBar.SetVisible(horizontalOffset, horizontalOffset + b);
        }
    }

    if (verticalBarAllowed == 0) {
        verticalBar.visible = 0;
        return;
    }
    int32_t c = (titleShown != 0 ? height - labelHeight - 10 : height - 4) - HeaderDepth();
    if (needsHorizontal && horizontalBarAllowed != 0) c -= kBar;
    // When the area ends in a partial row, one extra row is added to the range. With c 105, rows
    // of 20 and 10 rows, the range is 220; scrolled to row 5 the window spans 100 to 205, which
    // would run past a range of 200.
    const int64_t d = int64_t{rh} * (int64_t{rowCount} + (c % rh != 0 ? 1 : 0));
    if (c > 0 && c < d) {
        verticalBar.visible = 1;
        verticalBar.SetBounds(tScreenPoint{ClampCoordinate(right - 20), ClampCoordinate(RowsTop())},
                              tScreenPoint{ClampCoordinate(right - 2), ClampCoordinate(RowsTop() + c - 1)});
        verticalBar.SetMinThumb(ClampCoordinate(rh));
        verticalBar.SetRange(0, static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX)));
        const int64_t y = int64_t{rh} * firstVisible;
        // The start is capped at INT32_MAX - c so that the window keeps its length c when the end
        // is capped too.
        verticalBar.SetVisible(static_cast<int32_t>(std::min<int64_t>(y, INT32_MAX - c)),
                               static_cast<int32_t>(std::min<int64_t>(y + c, INT32_MAX)));
    } else {
        verticalBar.visible = 0;
    }
}

// Clamps the row, moves the window so that the row shows, and lets Relayout update the bar. An
// empty table selects row 0, and a table that fits entirely starts at its first row.
void tTableList::SetSelection(int32_t row, uint8_t centred)
{
    row = rowCount == 0 ? 0 : std::clamp(row, 0, rowCount - 1);
    const int32_t v = VisibleRows();
    if (v >= rowCount) {
        firstVisible = 0;
    } else {
        const int32_t f = firstVisible;
        // With 100 rows and 10 visible, row 3 starts the window at 0, row 50 at 45 and row 97 at
        // 90, so the window does not run past the end.
        if (centred != 0) {
            if (row < v / 2) {
                firstVisible = 0;
            } else if (row <= rowCount - (v + 1) / 2) {
                firstVisible = row - v / 2;
            } else {
                firstVisible = rowCount - v;
            }
        } else if (row > f && row < f + v - 1) {
            // in view: unchanged
        } else if (row > f) {
            // Going down, the row becomes the last whole one in view: row 30 with 10 visible
            // starts the window at 21. Going up, the branch below keeps one row of context above
            // it.
            firstVisible = std::min(row + 1, rowCount) - v;
        } else {
            firstVisible = row > 0 ? row - 1 : 0;
        }
    }
    selected = row;
    Relayout();
}

// Moves the window without touching the selection. Near the end it backs up to fill the view: row
// 95 of 100 with 10 visible starts at 90.
void tTableList::ScrollTo(int32_t row)
{
    row = rowCount == 0 ? 0 : std::clamp(row, 0, rowCount - 1);
    const int32_t v = VisibleRows();
    firstVisible = row + v > rowCount ? std::max(0, rowCount - v) : row;
    Relayout();
}

// Handles both directions; true means that the selection could not move. The first five calls step
// one row, the sixth two, and the ninth reaches kMaxStep. A release resets the direction's counter
// and the step.
bool tTableList::Move(int32_t direction, uint8_t pressed)
{
    int16_t& presses = direction > 0 ? downPresses : upPresses;
    if (pressed == 0) {
        presses = 0;
        step = 1;
        return false;
    }
    if (accelerate != 0 && presses > 4) {
        step = std::min(step + 1, kMaxStep);
    } else {
        ++presses;
        step = 1;
    }
    if (rowCount == 0) return true;
    // With no selection shown, the keys scroll. Starting from the edge row of the window makes the
    // very next step shift the view.
    if (selectionShown == 0) {
        selected = direction > 0 ? std::min(firstVisible + VisibleRows() - 1, rowCount - 1) : firstVisible;
    }
    if (direction > 0 ? selected >= rowCount - 1 : selected <= 0) return true;
    // The clamp lets a long step land exactly on the first or last row; the press after that
    // returns true.
    SetSelection(std::clamp(selected + direction * step, 0, rowCount - 1), 0);
    return false;
}

bool tTableList::EditKeyDown(uint8_t pressed)
{
    return Move(1, pressed);
}

bool tTableList::EditKeyUp(uint8_t pressed)
{
    return Move(-1, pressed);
}

bool tTableList::EditKeyRight(uint8_t pressed)
{
    if (pressed == 0) return false;
    // With no bar there is nothing to scroll, which is reported as true, just as Move does at the
    // ends.
    if (horizontalBar.visible == 0) return true;
    return StepHorizontalScroll(horizontalBar, horizontalOffset, widest, 1);
}

bool tTableList::EditKeyLeft(uint8_t pressed)
{
    if (pressed == 0) return false;
    if (horizontalBar.visible == 0) return true;
    return StepHorizontalScroll(horizontalBar, horizontalOffset, widest, -1);
}

void tTableList::SetEditMode(uint8_t on)
{
    inEdit = on;
    // Saved on leaving as well as on entering, so SetEditMode(0) keeps the new row, while
    // LeaveEditMode returns to the earlier one and centres it.
    savedSelection = selected;
}

void tTableList::LeaveEditMode()
{
    inEdit = 0;
    SetSelection(savedSelection, 1);
}

void tTableList::ShowHelp()
{
    if (helpText.IsEmpty() || !view) return;
    const int32_t areaRight = right - 2 - (verticalBar.visible != 0 ? kBar : 0);
    const int32_t areaBottom = bottom - 2 - (horizontalBar.visible != 0 ? kBar : 0);
    // The distance from the window's first row is scaled in 64 bits, because the selection may lie
    // far outside the view after ScrollTo. A row below the area gets no callout.
    const int64_t rowTop = RowsTop() + int64_t{selected - firstVisible} * RowHeight();
    if (rowTop > areaBottom) return;
    const int32_t t = static_cast<int32_t>(std::max<int64_t>(rowTop, INT16_MIN));
    // The column headings stay readable: a callout that would reach them
    // goes below the row.
    (void)DrawTextCallout(*view, helpText,
                          ClampedRect(left + 2, t, areaRight, std::min(t + RowHeight() - 1, areaBottom)),
                          kControlDefaultFont, headerShown != 0 ? RowsTop() : 0);
}

// Looks for the text in a fixed order: the column callback, then the cell's own fill, then the
// stored text. A row without a cell comes out empty and enabled.
void tTableList::CellText(tTableColumn& column, int32_t row, tString& text, uint8_t& enabled)
{
    enabled = 1;
    text.Clear();
    if (column.textCallback != nullptr) {
        column.textCallback(column.userData, row, text, enabled);
        return;
    }
    tTextCell* cell = column.textCells.Get(row);
    if (cell == nullptr) return;
    if (cell->fill != nullptr) {
        uint8_t filledEnabled = cell->enabled;
        if (cell->fill(cell->userData, row, text, filledEnabled)) {
            cell->text = text;
            cell->enabled = filledEnabled;
            // Dropping the callback is what makes the stored result final; later paints take the
            // plain path below.
            cell->fill = nullptr;
        }
        enabled = cell->enabled;
        return;
    }
    text = cell->text;
    enabled = cell->enabled;
}

bool tTableList::CellIcon(tTableColumn& column, int32_t row, int32_t& bitmapSet, int32_t& icon)
{
    bitmapSet = 0;
    icon = 0;
    if (column.iconCallback != nullptr) {
        column.iconCallback(column.userData, row, bitmapSet, icon);
        return true;
    }
    tIconCell* cell = column.iconCells.Get(row);
    // False tells Draw that there is no icon to paint for this row.
    if (cell == nullptr) return false;
    if (cell->fill != nullptr) {
        if (cell->fill(cell->userData, row, bitmapSet, icon)) {
            cell->bitmapSet = bitmapSet;
            cell->icon = icon;
            cell->fill = nullptr;
        }
        return true;
    }
    bitmapSet = cell->bitmapSet;
    icon = cell->icon;
    return true;
}

void tTableList::Draw(uint8_t active)
{
    if (visible == 0 || !view) return;
    tView& v = *view;
    const tRect bounds = GetBounds();
    const int32_t areaTop = top + TitleDepth();
    const bool sharp = active != 0 && focused != 0 && inEdit != 0;
    const int32_t frameSel = sharp ? 2 : 3;
    const int32_t flagsSel = sharp ? kTextSchemeColour : kTextSchemeColour | kTextHighlighted;
    if (titleShown != 0) {
        const int32_t flags = PrepareLabel(v, left, top, right, areaTop - 1, active);
        v.SetFont(font);
        v.DrawText(left + 3, top + 3, label, flags | kTextAboveDescent, 0);
    }
    v.SetColorFromScheme(kColorBackground, kSchemeBox);
    v.DrawFrame(left, areaTop, right, bottom, 8, 0);
    v.SetColorFromScheme(kColorBackground, kSchemeTextOutline);
    if (headerShown != 0) {
        v.DrawFrame(left + 2, areaTop + 2, right - 2, areaTop + headerHeight + 1, 0, 0);
        v.SetColorFromScheme(kColorPen, kSchemeHeaderLine);
        v.DrawHLine(left + 2, areaTop + 2 + headerHeight, right - 2);
    }

    const int32_t rh = RowHeight();
    const int32_t rowsTop = RowsTop();
    const int32_t areaLeft = left + 2;
    const int32_t areaRight = right - 2 - (verticalBar.visible != 0 ? kBar : 0);
    const int32_t areaBottom = bottom - 2 - (horizontalBar.visible != 0 ? kBar : 0);
    const int64_t selectedTop =
        std::clamp<int64_t>(rowsTop + int64_t{selected - firstVisible} * rh, -100, 10000);
    if (selectionShown != 0 && rowCount > 0) {
        tRect box = ClampedRect(areaLeft, static_cast<int32_t>(selectedTop), areaRight,
                         static_cast<int32_t>(selectedTop) + rh - 1);
        if (RectIntersect(box, tScreenPoint{ClampCoordinate(areaLeft), ClampCoordinate(rowsTop)},
                          tScreenPoint{ClampCoordinate(areaRight), ClampCoordinate(areaBottom)})) {
            v.SetClipRect(box);
            v.DrawFrame(box.left, box.top, box.right, box.bottom, frameSel, 0);
        }
    }
    // These four registers hold for the headings and cells. They are set again after the arrows,
    // before the scroll bars are drawn.
    v.SetColorFromScheme(kColorShadowedText, 19);
    v.SetColorFromScheme(kColorShadow, 0);
    v.SetColorFromScheme(kColorSchemeTextAlternate, 20);
    v.SetColorFromScheme(kColorSchemeTextHighlightedAlternate, 21);

    bool selectedDrawnAsText = false;
    for (tTableColumn* column = firstColumn.Get(); column != nullptr; column = column->next.Get()) {
        const int32_t x = areaLeft + column->left - horizontalOffset;
        // The last column runs to the edge of the row area whatever its own right edge says, so
        // spare width belongs to it.
        const int32_t columnRight = column->next ? areaLeft + column->right - horizontalOffset : areaRight;
        if (headerShown != 0) {
            // A heading may spread to the table's right edge when no column follows or the next
            // one has no heading.
            const bool open = !column->next || column->next->header.IsEmpty();
            tRect clip = ClampedRect(x, areaTop + 2, open ? right - 2 : columnRight, areaTop + headerHeight + 1);
            if (RectIntersect(clip, tScreenPoint{ClampCoordinate(left + 2), bounds.top},
                              tScreenPoint{ClampCoordinate(right - 2), bounds.bottom})) {
                v.SetClipRect(clip);
                // A heading too wide for the room to its column's edge gets a smaller
                // font rather than losing its last letters to the clip.
                v.SetFont(FontToFitLine(font, column->header, (open ? right - 2 : columnRight) - (x + 6) + 1));
                v.DrawText(x + 6, rowsTop - 4, column->header, kTextBottomEdge, 0);
            }
        }
        int32_t rowTop = rowsTop;
        // Starts at the window's first row and stops at the area's bottom, so callbacks are not
        // asked about rows out of view. A partial last row is still drawn, cut by its clip.
        for (int32_t row = std::max(0, firstVisible); row < rowCount && rowTop < areaBottom; ++row, rowTop += rh) {
            tRect cellBox = ClampedRect(x, rowTop, columnRight, rowTop + rh - 1);
            if (!RectIntersect(cellBox, tScreenPoint{ClampCoordinate(areaLeft), ClampCoordinate(rowsTop)},
                               tScreenPoint{ClampCoordinate(areaRight), ClampCoordinate(areaBottom)}))
                continue;
            v.SetClipRect(cellBox);
            if (column->iconColumn != 0) {
                int32_t bitmapSet = 0;
                int32_t icon = 0;
                if (!CellIcon(*column, row, bitmapSet, icon)) continue;
                v.SetBitmapSet(bitmapSet);
                v.DrawIcon((x + columnRight) / 2, rowTop + rh / 2 - 3, icon, true, false);
            } else {
                tString text;
                uint8_t cellEnabled = 1;
                CellText(*column, row, text, cellEnabled);
                int32_t flags = (selectionShown != 0 && row == selected) ? flagsSel : 0;
                if (cellEnabled == 0) flags |= kTextAlternate;
                // With a row of 19, depth 14 and textDepth 2 this gives rowTop, so the line below
                // moves the text to rowTop + 2. A row of 25 gives rowTop + 6, which stands.
                int32_t y = rowTop + rh - column->depth - textDepth - 3;
                if (y < rowTop + 3) y = rowTop + 2;
                // A text wider than its cell is fitted to it (smaller font, then cut
                // short) instead of being clipped mid-letter at the cell's edge.
                const tFittedLine fitted = FitLine(column->font, text, columnRight - (x + 6));
                v.SetFont(fitted.font);
                v.DrawText(x + 6, y, fitted.text, flags, 0);
                if (row == selected) selectedDrawnAsText = true;
            }
        }
    }
    // The clip still belongs to the last cell or heading drawn, and the arrows reach outside the
    // selected row.
    v.SetClipRect(bounds);
    if (blinkingArrows != 0) {
        if (blinkPhase != 0 && selectionShown != 0 && selectedDrawnAsText) {
            const int32_t cx = (left + right) / 2 - 8;
            const int32_t y = static_cast<int32_t>(selectedTop);
            v.DrawIcon(cx, y - 11, kIconArrowAbove, false, false);
            v.DrawIcon(cx, y + rh + 2, kIconArrowBelow, false, false);
        }
        // The counter advances once per paint, so the phase flips on every second Draw and the
        // blink rate follows the repaint rate.
        if (blinkCounter > 0) {
            --blinkCounter;
        } else {
            blinkPhase = blinkPhase != 0 ? 0 : 1;
            blinkCounter = 1;
        }
    }
    v.SetColorFromScheme(kColorShadowedText, 15);
    v.SetColorFromScheme(kColorShadow, 16);
    v.SetColorFromScheme(kColorSchemeTextAlternate, 17);
    v.SetColorFromScheme(kColorSchemeTextHighlightedAlternate, 18);
    v.SetBitmapSet(0);
    for (tScrollBar* bar : {&verticalBar, &horizontalBar}) {
        if (bar->visible == 0) continue;
        v.SetClipRect(bar->GetBounds());
        bar->Draw(active);
    }
    v.SetClipRect(bounds);
    // With both bars showing, neither covers the corner where they meet, so it gets a frame of its
    // own.
    if (verticalBar.visible != 0 && horizontalBar.visible != 0)
        v.DrawFrame(verticalBar.left, horizontalBar.top, verticalBar.right, horizontalBar.bottom, 0, 0);
}
