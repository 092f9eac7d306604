// The radio button: releasing ENTER checks the focused button of a focus
// group and unchecks the others (the window presses every button of the
// group).
#pragma once

#include "ui/controls/check_box.h"

class tRadioButton : public tCheckBox {
public:
    tRadioButton(tPlacement placement, const tSharedRef<tView>& view);

    [[nodiscard]] int32_t ClassKind() const override { return kControlRadioButton; }
    void Draw(uint8_t active) override;
    // On a release: checked = focused.
    void SetPressed(uint8_t pressed) override;
};
