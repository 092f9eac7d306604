// The scroll bar: shows a range and the part of it in view, with an arrow
// button at each end and a thumb on the track between them. It never takes
// the focus; lists and views embed two and switch them on and off through
// the visible byte.
#pragma once

#include <cstdint>

#include "ui/controls/control.h"

class tScrollBar : public tControl {
public:
    // vertical 0 builds a horizontal bar.
    tScrollBar(tPlacement placement, const tSharedRef<tView>& view, uint8_t vertical);

    [[nodiscard]] int32_t ClassKind() const override { return kControlScrollBar; }
    void Draw(uint8_t active) override;

    // minimum = the smaller, maximum = the larger.
    void SetRange(int32_t a, int32_t b);
    // n when n > 0, else 1.
    void SetMinThumb(int16_t n);
    // Moves the window (first, last) inside the range without changing its
    // length where the range allows.
    void SetVisible(int32_t first, int32_t last);
    // Thumb edges from the range, the visible part and the track length.
    void UpdateThumb();

    int16_t arrowSize = 19;
    uint8_t vertical = 0;
    uint8_t thumbHighlighted = 0;
    int32_t minimum = 0;
    int32_t maximum = 100;
    int32_t firstVisible = 0;
    int32_t lastVisible = 0;
    int16_t minThumb = 20;
    uint8_t thumbHidden = 0;
    int16_t thumbStart = 0;
    int16_t thumbEnd = 0;
    uint8_t drawWhenHidden = 0;
};

// A horizontal key step of a list whose rows are widest pixels wide: moves
// offset by one step to the right (direction > 0, at most to widest less the
// bar's width) or to the left (at least to 0) and the bar's window with it.
// Returns true, with nothing moved, when offset is at that end already.
bool StepHorizontalScroll(tScrollBar& bar, int16_t& offset, int32_t widest, int32_t direction);
