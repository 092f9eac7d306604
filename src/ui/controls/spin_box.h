// Spin box: an up/down pair of arrow buttons beside a number field, for an
// integer value with auto-repeat acceleration, optional wrap-around and an
// angle mode whose range may pass through 0/360.
//
// The spin box never writes its value into the number field: the owning
// page formats the field and writes the value when the control changes.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "ui/controls/control.h"
#include "ui/controls/entry_field.h"

class tSpinBox : public tValueControl {
public:
    tSpinBox(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag);
    static constexpr int32_t kKind = kControlSpinBox;
    [[nodiscard]] int32_t ClassKind() const override { return kKind; }

    [[nodiscard]] int32_t GetValue() const { return value; }
    void SetValue(int32_t v) { value = v; }
    void SetStep(int32_t s) { step = s; }
    void SetAngleMode(bool on) { angleMode = on ? 1 : 0; }
    // minimum > maximum is an angular range through 0/360.
    void SetRange(int32_t minimum, int32_t maximum, bool wrap);

    void Draw(uint8_t active) override;
    bool EditKeyDown(uint8_t pressed) override;
    bool EditKeyUp(uint8_t pressed) override;
    bool EditKeyLeft(uint8_t pressed) override;
    bool EditKeyRight(uint8_t pressed) override;
    void SetEditMode(uint8_t on) override;
    void LeaveEditMode() override;
    bool HandlesEnter() override { return false; }

    tSharedRef<tNumberField> numberField;
    int32_t minimum = 0;
    int32_t maximum = 10;
    int32_t value = 5;
    int32_t savedValue = 5;
    int32_t step = 1;
    uint8_t wrap = 0;
    uint8_t angleMode = 0;
    uint8_t crossesZero = 0;
    uint16_t upRepeats = 0;
    uint16_t downRepeats = 0;
    int16_t acceleration = 0;
    uint8_t upHeld = 0;
    uint8_t downHeld = 0;
    uint8_t labelFlag = 0;

private:
    // Counts a press or repeat and returns the move for it.
    int32_t Accelerate(uint16_t& repeats);
};
