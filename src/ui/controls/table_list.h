// The table list: a scrolling table with a row of column headers and one
// selected row. A column holds text cells or icon cells, stored in the
// column, filled once by a per-cell callback, or supplied row by row by a
// column callback so that pages can show thousands of rows without building
// them. Only the rows in view are drawn or asked for.
#pragma once

#include <cstdint>

#include "ui/controls/chunked_array.h"
#include "ui/controls/control.h"
#include "ui/controls/scroll_bar.h"

// Column callbacks supply every cell of their column.
using tColumnTextCallback = void (*)(int32_t userData, int32_t row, tString& text, uint8_t& enabled);
using tColumnIconCallback = void (*)(int32_t userData, int32_t row, int32_t& bitmapSet, int32_t& icon);
// Cell fill callbacks: true keeps what they wrote in the cell and are not
// asked again; false shows the values for this paint only.
using tTextCellCallback = bool (*)(int32_t userData, int32_t row, tString& text, uint8_t& enabled);
using tIconCellCallback = bool (*)(int32_t userData, int32_t row, int32_t& bitmapSet, int32_t& icon);

struct tTextCell {
    tString text;
    tTextCellCallback fill = nullptr;
    int32_t userData = 0;
    uint8_t enabled = 1;
};

struct tIconCell {
    int32_t icon = 0;
    int32_t bitmapSet = 0;
    tIconCellCallback fill = nullptr;
    int32_t userData = 0;
};

struct tTableColumn {
    tString header;
    int16_t left = 0;   // content coordinates before the horizontal offset
    int16_t right = 0;
    int32_t iconColumn = 0;
    // Cells by row: constant-time access for the rows in view.
    tChunkedArray<tTextCell> textCells;
    int32_t font = 12;
    int16_t depth = 0;  // descent + size of the font
    tChunkedArray<tIconCell> iconCells;
    int32_t userData = 0;
    tColumnTextCallback textCallback = nullptr;
    tColumnIconCallback iconCallback = nullptr;
    tSharedRef<tTableColumn> next;
};

class tTableList : public tValueControl {
public:
    tTableList(tPlacement placement, const tSharedRef<tView>& view, uint8_t titleShown);

    [[nodiscard]] int32_t ClassKind() const override { return kControlTableList; }
    void Draw(uint8_t active) override;
    void ShowHelp() override;
    bool EditKeyDown(uint8_t pressed) override;
    bool EditKeyUp(uint8_t pressed) override;
    bool EditKeyLeft(uint8_t pressed) override;
    bool EditKeyRight(uint8_t pressed) override;
    void SetEditMode(uint8_t on) override;
    void LeaveEditMode() override;

    void Clear();
    // False when the heap is exhausted.
    bool AddColumn(int32_t iconColumn, int16_t left, int16_t right, int32_t font, tColumnTextCallback textCallback,
                   tColumnIconCallback iconCallback, int32_t userData);
    void SetColumnFont(int32_t n, int32_t font);
    void SetColumnHeader(int32_t n, const tString& text);
    // Cells of column 0 add a row. A column that does not exist takes no cell.
    void AddTextCell(int32_t n, const tString& text, uint8_t enabled);
    void AddTextCellCallback(int32_t n, tTextCellCallback callback, int32_t userData, uint8_t enabled);
    void AddIconCell(int32_t n, int32_t bitmapSet, int32_t icon);
    void AddIconCellCallback(int32_t n, tIconCellCallback callback, int32_t userData);
    // For tables fed by column callbacks; negative counts as 0.
    void SetRowCount(int32_t n);
    [[nodiscard]] int32_t GetRowCount() const { return rowCount; }
    void SetSelection(int32_t row, uint8_t centred);
    void ScrollTo(int32_t row);
    void SetBlinkingArrows(uint8_t on) { blinkingArrows = on; }
    void SetVerticalBarAllowed(uint8_t on);
    void SetHorizontalBarAllowed(uint8_t on);
    [[nodiscard]] int32_t VisibleRows() const;
    void Relayout();
    [[nodiscard]] tTableColumn* Column(int32_t n) const;

    tScrollBar verticalBar;
    tScrollBar horizontalBar;
    int16_t downPresses = 0;
    int16_t upPresses = 0;
    int32_t step = 1;
    tSharedRef<tTableColumn> firstColumn;
    tSharedRef<tTableColumn> lastColumn;
    int32_t firstVisible = 0;
    int32_t selected = 0;
    int32_t savedSelection = 0;
    int16_t horizontalOffset = 0;
    int32_t rowCount = 0;
    int16_t widest = 0;
    int16_t rowHeight = 0;
    int16_t headerHeight = 0;
    int16_t textDepth = 0;
    uint8_t titleShown = 0;
    uint8_t headerShown = 0;
    uint8_t selectionShown = 1;
    uint8_t accelerate = 1;
    uint8_t blinkingArrows = 0;
    uint8_t blinkPhase = 1;
    int32_t blinkCounter = 1;
    uint8_t verticalBarAllowed = 1;
    uint8_t horizontalBarAllowed = 1;

private:
    [[nodiscard]] int32_t RowHeight() const { return rowHeight > 0 ? rowHeight : 1; }
    [[nodiscard]] int32_t TitleDepth() const { return titleShown != 0 ? labelHeight + 6 : 0; }
    [[nodiscard]] int32_t HeaderDepth() const { return headerShown != 0 ? headerHeight + 1 : 0; }
    [[nodiscard]] int32_t RowsTop() const { return top + 2 + TitleDepth() + HeaderDepth(); }
    void NoteFont(int32_t font, int16_t& depth);
    bool Move(int32_t direction, uint8_t pressed);
    void CellText(tTableColumn& column, int32_t row, tString& text, uint8_t& enabled);
    bool CellIcon(tTableColumn& column, int32_t row, int32_t& bitmapSet, int32_t& icon);
};
