// The scrolling list of text rows with one selected row: an optional title
// row, a frame, vertical and horizontal scroll bars that appear only when
// needed, key acceleration, and a grid mode in which each row is a cell with
// an icon and a wrapped caption.
//
// Counts, rows and selections are 32-bit and every index a caller passes is
// clamped or checked, so long file lists and stale indices are safe.
#pragma once

#include <cstdint>

#include "ui/controls/chunked_array.h"
#include "ui/controls/control.h"
#include "ui/controls/scroll_bar.h"

// One row of a list.
struct tListRow {
    tString text;
    uint8_t enabled = 1;     // 0: drawn dimmed
    int32_t bitmapSet = 0;
    int32_t icon = 0;        // grid mode: above 9999 an icon of bitmapSet
};

// The order of a list's rows: row store indices in blocks of up to 128
// that split in two when full, so that inserting in the middle moves at
// most one block's entries and an ordered search visits each block's first
// row, then one block.
class tRowOrder {
public:
    [[nodiscard]] int32_t Count() const { return mCount; }
    // The index at position n (0..Count - 1), else null.
    int32_t* At(int32_t n);
    // Inserts value at p (0..Count). False when the heap is exhausted.
    bool Insert(int32_t p, int32_t value);
    void Clear();
    // The first position whose index `after` holds true for, given that
    // the positions are ordered (after is false, then true).
    template <class F>
    int32_t UpperBound(F after)
    {
        if (mCount == 0) return 0;
        const int32_t blocks = mBlocks.Count();
        int32_t lo = 0, hi = blocks;
        while (lo < hi) {  // the first block whose first entry is after
            const int32_t mid = lo + (hi - lo) / 2;
            if (after(mBlocks.Get(mid)->rows[0])) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        if (lo == 0) return 0;
        const int32_t b = lo - 1;
        int32_t start = 0;
        for (int32_t k = 0; k < b; ++k) start += mBlocks.Get(k)->count;
        const tBlock* block = mBlocks.Get(b);
        int32_t l = 1, h = block->count;
        while (l < h) {
            const int32_t mid = l + (h - l) / 2;
            if (after(block->rows[mid])) {
                h = mid;
            } else {
                l = mid + 1;
            }
        }
        return start + l;
    }

private:
    struct tBlock {
        int32_t count = 0;
        int32_t rows[kChunkSize] = {};
    };
    tChunkedArray<tBlock> mBlocks;
    int32_t mCount = 0;
    // Where the last lookup ended, so that walking rows in order is cheap.
    int32_t mCacheBlock = 0;
    int32_t mCacheStart = 0;
};

class tScrollList : public tValueControl {
public:
    tScrollList(tPlacement placement, const tSharedRef<tView>& view, uint8_t titleShown, int32_t frameStyle);

    [[nodiscard]] int32_t ClassKind() const override { return kControlScrollList; }
    void Draw(uint8_t active) override;
    void ShowHelp() override;
    bool EditKeyDown(uint8_t pressed) override;
    bool EditKeyUp(uint8_t pressed) override;
    bool EditKeyLeft(uint8_t pressed) override;
    bool EditKeyRight(uint8_t pressed) override;
    void SetEditMode(uint8_t on) override;
    void LeaveEditMode() override;

    // Row height = font height - descent + 6 (+ 18 with large rows).
    void SetRowFont(int32_t font);
    void SetLargeRows(uint8_t on) { largeRows = on; }
    void SetRowHeight(int16_t n) { rowHeight = n; }
    void SetCellWidth(int16_t n) { cellWidth = n; }
    void SetGridMode(uint8_t on);
    void SetVerticalBarAllowed(uint8_t on);
    void SetHorizontalBarAllowed(uint8_t on);

    void Clear();
    // Appends the row, or with sorted set puts it before the first row that
    // natural order puts after text. The row's index; -1 when the heap is
    // exhausted.
    int32_t AddItem(const tString& text, uint8_t enabled, uint8_t sorted);
    int32_t AddIconItem(const tString& text, int32_t bitmapSet, int32_t icon, uint8_t enabled);
    // Replaces row n's text; n at or past the end appends an enabled row.
    // A negative n changes nothing.
    void SetRowText(int32_t n, const tString& text);
    void SetRowEnabled(int32_t n, uint8_t on);
    // Copies; empty for a row that does not exist.
    [[nodiscard]] tString GetSelectedText() const;
    [[nodiscard]] tString GetRowText(int32_t n) const;
    [[nodiscard]] int32_t GetCount() const { return rowCount; }
    // The row is clamped into the list.
    void SetSelection(int32_t row, uint8_t centred);
    void ScrollTo(int32_t row);
    void ScrollToPixel(int32_t y);
    // Rows in view (cells in grid mode).
    [[nodiscard]] int32_t VisibleRows() const;
    // Lays out the scroll bars (Draw does it when the layout is dirty).
    void Relayout();

    uint8_t gridMode = 0;
    uint8_t layoutDirty = 0;
    tScrollBar verticalBar;
    tScrollBar horizontalBar;
    int16_t downRepeat = 0;
    int16_t upRepeat = 0;
    int16_t acceleration = 1;
    int32_t firstVisible = 0;
    int32_t selected = 0;
    int32_t savedSelection = 0;
    int16_t horizontalOffset = 0;
    int32_t rowCount = 0;
    int16_t widestRow = 0;
    int16_t cellsPerLine = 1;
    uint8_t titleShown = 0;
    int32_t rowFont = 12;
    int16_t rowHeight = 0;
    int16_t cellWidth = 0;
    int32_t frameStyle = 0;
    uint8_t largeRows = 0;
    uint8_t verticalBarAllowed = 1;
    uint8_t horizontalBarAllowed = 1;
    int32_t scrollPixel = 0;

private:
    [[nodiscard]] const tListRow* Row(int32_t n) const;
    tListRow* Row(int32_t n);
    [[nodiscard]] int32_t RowHeight() const { return rowHeight > 0 ? rowHeight : 1; }
    [[nodiscard]] int32_t CellsPerLine() const { return cellsPerLine > 0 ? cellsPerLine : 1; }
    [[nodiscard]] int32_t TitleDepth() const { return titleShown != 0 ? labelHeight + 6 : 0; }
    bool NeedsVertical(bool withHorizontal);
    void LayoutHorizontal(bool withVertical);
    void LayoutVertical(bool withHorizontal);
    void NoteWidth(const tString& text);
    int32_t InsertRow(int32_t position, const tListRow& row);
    bool Step(int32_t direction, uint8_t pressed);
    void DrawGrid(tView& v, int32_t y0, int32_t areaLeft, int32_t areaRight, int32_t areaBottom, int32_t frameSel,
                  int32_t flagsSel);

    // Rows are stored once and never move; the order maps a list position
    // to its row, so a sorted insert moves a few 4-byte indices.
    tChunkedArray<tListRow> mRows;
    tRowOrder mOrder;
    bool mRowsSorted = true;  // every row so far is in natural order
};
