/*
 * Takes over the focus as the checked state on release, ignores the press itself, and draws with
 * its own icon pair.
 */
#include "ui/controls/radio_button.h"

namespace {

constexpr int32_t kIconOff = 38;
constexpr int32_t kIconOn = 39;

}  // namespace

tRadioButton::tRadioButton(tPlacement placement, const tSharedRef<tView>& view) : tCheckBox(placement, view) {}

void tRadioButton::SetPressed(uint8_t pressed)
{
    if (pressed == 0) checked = focused;
}

void tRadioButton::Draw(uint8_t active)
{
    DrawMarked(active, kIconOn, kIconOff);
}
