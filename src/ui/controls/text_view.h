// Text view: a read-only flow of texts and icons, word-wrapped or in long
// lines, with scroll bars that appear only when the content is larger than
// the view. In edit mode the arrow keys scroll it, DOWN and UP with
// acceleration.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "ui/controls/control.h"
#include "ui/controls/scroll_bar.h"

struct tTextRun {
    int32_t font = kControlDefaultFont;
    int16_t x = 0;  // indent in pixels
    uint8_t lineBreakAfter = 0;
    uint8_t isText = 1;
    tString text;
    int32_t bitmapSet = 0;
    int32_t icon = 0;
};

class tTextView : public tValueControl {
public:
    tTextView(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag);
    static constexpr int32_t kKind = kControlTextView;
    [[nodiscard]] int32_t ClassKind() const override { return kKind; }

    void Clear();
    void AddText(const tString& text, uint8_t lineBreakAfter, int16_t indent);
    void AddIcon(int32_t bitmapSet, int32_t icon, int16_t indent, uint8_t lineBreakAfter);
    void SetVerticalScroll(uint8_t on);
    void SetSingleLine(uint8_t on);
    [[nodiscard]] int16_t GetScrollOffset() const { return verticalOffset; }
    void SetScrollOffset(int16_t offset);
    void ScrollToTop();
    [[nodiscard]] tRect TextRect() const;

    void Draw(uint8_t active) override;
    bool EditKeyDown(uint8_t pressed) override;
    bool EditKeyUp(uint8_t pressed) override;
    bool EditKeyLeft(uint8_t pressed) override;
    bool EditKeyRight(uint8_t pressed) override;
    void SetEditMode(uint8_t on) override;
    void LeaveEditMode() override;
    bool HandlesEnter() override { return false; }

    tSharedRef<tScrollBar> verticalBar;
    tSharedRef<tScrollBar> horizontalBar;
    std::vector<tTextRun> runs;
    int16_t verticalOffset = 0;
    int16_t horizontalOffset = 0;
    int16_t contentWidth = 0;
    int16_t contentHeight = 0;
    uint8_t labelFlag = 0;
    int32_t textFont = kControlDefaultFont;  // font of the texts added next
    int16_t lineHeight = 0;
    uint8_t verticalScroll = 1;
    uint8_t singleLine = 1;
    uint16_t downRepeats = 0;
    uint16_t upRepeats = 0;
    int16_t acceleration = 1;
    // Worked out with the bars.
    int16_t viewHeight = 0;
    int16_t viewWidth = 0;

private:
    void UpdateBars();
    void AddRun(tTextRun run);
    [[nodiscard]] int16_t BoxTop() const;
    // Counts a press of a direction and returns the step in pixels.
    int32_t Accelerate(uint16_t& repeats);
};
