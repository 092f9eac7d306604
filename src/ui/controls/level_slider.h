// Level slider: a vertical slider over a striped wedge in three colour
// zones, for levels such as gain or sensitivity. UP and DOWN move it with
// acceleration up to five steps.
#pragma once

#include <cstdint>

#include "ui/controls/control.h"

class tSlider : public tValueControl {
public:
    tSlider(tPlacement placement, const tSharedRef<tView>& view);
    static constexpr int32_t kKind = kControlSlider;
    [[nodiscard]] int32_t ClassKind() const override { return kKind; }

    [[nodiscard]] int16_t GetValue() const { return value; }
    // Clamped to the range.
    void SetValue(int16_t v);
    void SetStep(int16_t s);
    void SetRange(int16_t minimum, int16_t maximum);
    void ComputeTrack();
    void ComputeThumb();

    void Draw(uint8_t active) override;
    bool EditKeyDown(uint8_t pressed) override;
    bool EditKeyUp(uint8_t pressed) override;
    void SetEditMode(uint8_t on) override;
    void LeaveEditMode() override;
    bool HandlesEnter() override { return false; }

    int16_t minimum = 0;
    int16_t maximum = 10;
    int16_t value = 5;
    int16_t savedValue = 5;
    int16_t step = 1;
    int16_t thumbTop = 0;
    int16_t trackBottom = 0;
    int16_t trackLength = 0;
    int16_t trackTop = 0;
    int16_t trackX = 0;
    int16_t thumbX = 0;
    int16_t zone1 = 0;  // upper zone boundary (larger y)
    int16_t zone2 = 0;
    int16_t downStep = 1;
    uint16_t downRepeats = 0;
    int16_t upStep = 1;
    uint16_t upRepeats = 0;

private:
    int16_t Accelerate(int16_t& accelerated, uint16_t& repeats) const;
};
