// The choice box: one item of a list of texts between a left and a right
// arrow button; in its edit mode LEFT and RIGHT step through the items with
// wrap-around. An empty choice box refuses the keys and draws an empty box.
#pragma once

#include <cstdint>

#include "ui/controls/chunked_array.h"
#include "ui/controls/control.h"

struct tChoiceItem {
    tString text;
    uint8_t enabled = 1;  // 0: drawn greyed, still selectable
};

class tChoiceBox : public tValueControl {
public:
    tChoiceBox(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag);

    [[nodiscard]] int32_t ClassKind() const override { return kControlChoiceBox; }
    void Draw(uint8_t active) override;
    bool EditKeyLeft(uint8_t pressed) override;
    bool EditKeyRight(uint8_t pressed) override;
    void SetEditMode(uint8_t on) override;
    void LeaveEditMode() override;

    // Clamped into the items (0 when there are none); the item is fitted.
    void SetIndex(int16_t n);
    // False when the list is full or the heap is exhausted.
    bool AddItem(const tString& text, uint8_t enabled);
    void Clear();

    tChunkedArray<tChoiceItem> items;
    int16_t index = 0;  // the current item, read by the page
    int16_t savedIndex = 0;
    int16_t itemCount = 0;
    int32_t fittingFont = 12;
    int16_t itemWidth = 0;   // width - 1 of the current item in the item font
    int16_t itemHeight = 0;  // height - 1
    uint8_t labelFlag = 0;
    int32_t itemFont = 12;

private:
    void FitItem();
    bool Step(int32_t direction, uint8_t pressed);
};
