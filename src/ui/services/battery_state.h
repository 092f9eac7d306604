// The blinking low-battery text at the top right of the screen.
//
// While the Tests service reports a low battery (faces/tests_state.h) the
// text "LOW BATT" ("NO BATT" when it reports no battery) is drawn on every
// redraw whose blink phase is on, so it blinks with the event generator's
// blink phase.
#pragma once

#include <cstdint>

class tView;

inline constexpr const char* kLowBatteryText = "LOW BATT";
inline constexpr const char* kNoBatteryText = "NO BATT";

// The text to show for the flags and blink phase: null when nothing is shown.
[[nodiscard]] const char* BatteryText(uint8_t batteryLow, uint8_t noBattery, uint8_t blinkPhase);

// Draws the text for the Tests service's flags and the event generator's
// blink phase: font 8, outlined, its right edge at x 639, y 2, clipped to
// the whole screen. Run by every redraw after the windows and pop-ups.
void DrawBatteryText(tView& view);
