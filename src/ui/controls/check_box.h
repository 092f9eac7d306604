// The check box: an ENTER press-and-release toggles it.
#pragma once

#include "ui/controls/control.h"

class tCheckBox : public tSelectableControl {
public:
    tCheckBox(tPlacement placement, const tSharedRef<tView>& view);

    [[nodiscard]] int32_t ClassKind() const override { return kControlCheckBox; }
    void Draw(uint8_t active) override;
    // A release toggles checked; a press changes nothing.
    void SetPressed(uint8_t pressed) override;
    // The callout points at the box and its label.
    void ShowHelp() override;

    uint8_t checked = 0;

protected:
    // The box-and-label look shared with the radio button.
    void DrawMarked(uint8_t active, int32_t iconOn, int32_t iconOff);
};
