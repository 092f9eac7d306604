// The push button: looks pressed while ENTER is held on it; its window
// reports the click when ENTER is released.
#pragma once

#include "ui/controls/control.h"

class tPushButton : public tSelectableControl {
public:
    tPushButton(tPlacement placement, const tSharedRef<tView>& view);

    [[nodiscard]] int32_t ClassKind() const override { return kControlPushButton; }
    void Draw(uint8_t active) override;
    void SetPressed(uint8_t pressed) override;

    [[nodiscard]] uint8_t Pressed() const { return pressedByte; }
};
