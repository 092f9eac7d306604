// Tick slider: a horizontal track with a thumb and tick marks for a small
// integer value. In edit mode LEFT and RIGHT move by the step, UP and DOWN
// jump to the minimum and the maximum.
#pragma once

#include <cstdint>

#include "ui/controls/control.h"

class tTickSlider : public tValueControl {
public:
    tTickSlider(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag);
    static constexpr int32_t kKind = kControlTickSlider;
    [[nodiscard]] int32_t ClassKind() const override { return kKind; }

    // Icons of the thumb (normal, active) and of a tick.
    static constexpr int32_t kThumbIcon = 66;
    static constexpr int32_t kActiveThumbIcon = 67;
    static constexpr int32_t kTickIcon = 68;

    [[nodiscard]] int16_t GetValue() const { return value; }
    // Stored as given (no clamping).
    void SetValue(int16_t v);
    void SetStep(int16_t s);
    void SetRange(int16_t minimum, int16_t maximum);

    void Draw(uint8_t active) override;
    void OnBoundsChanged() override;
    bool EditKeyDown(uint8_t pressed) override;
    bool EditKeyUp(uint8_t pressed) override;
    bool EditKeyLeft(uint8_t pressed) override;
    bool EditKeyRight(uint8_t pressed) override;
    void SetEditMode(uint8_t on) override;
    void LeaveEditMode() override;
    bool HandlesEnter() override { return false; }

    uint8_t labelFlag = 0;
    int16_t thumbWidth = 11;
    int16_t thumbHeight = 19;
    int16_t minimum = 0;
    int16_t maximum = 10;
    int16_t value = 5;
    int16_t step = 1;
    int16_t savedValue = 5;
    int16_t thumbX = 0;
    int16_t firstTickX = 0;
    int16_t lastTickX = 0;
    int16_t tickSpacing = 0;
    int16_t pixelsPerStep = 0;

private:
    void Layout();
    void PlaceThumb();
};
