// The POWER key's backlight steps and the screen colours every page starts
// from.
//
// The steps are {16, 10, 5, 0, -1}: 16, 10, 5 and 0 are backlight levels
// kept in the display settings (record group 1), which reach the LCD's
// brightness when the record is saved; -1 turns the LCD palette mode off and
// is used only in page layout 6. A short POWER press walks 16, 10, 5, 0, 16
// ... in every page layout but 6, and 16, off, 16 ... in page layout 6.
//
// Everything here runs in the GroupManager task.
#pragma once

#include <cstdint>

class tView;

inline constexpr int32_t kBacklightStepCount = 5;
extern const int16_t kBacklightLevels[kBacklightStepCount];
// The page layout whose steps are only "full" and "palette off".
inline constexpr int32_t kNightLayout = 6;

// The step the display is at: 4 with the palette mode off; else 0 for a
// level above 10, else the first step s from 1 whose next step's level is
// below level (10 gives 1, 5 gives 2, 0 gives 3; a level below 0 gives 3).
[[nodiscard]] int32_t BacklightCurrentStep(uint8_t paletteMode, int16_t level);

// The step that a POWER release moves to from step current in page layout
// layout (the "palette off" step is skipped outside page layout 6).
[[nodiscard]] int32_t BacklightNextStep(int32_t current, int32_t layout);

// Steps the backlight once (POWER released, the view exists, no power-off
// pending): reads the palette mode and the display settings and moves to
// the next step. Palette off (page layout 6 only): palette mode 0 and
// *savedPaletteMode (the GroupManager's saved copy) 0. Any other step:
// palette mode 1 and the step's level stored and applied through the
// display settings. Returns the new step. The caller then marks the screen
// dirty and asks for a full refresh.
int32_t StepBacklight(int32_t pageLayout, uint8_t* savedPaletteMode);

// Sets the view's colour registers from the current colour scheme (the
// fixed register-from-entry map of the pages) and selects bitmap set 0.
// Run at the start of ShowPage and when the settings changed; the caller
// makes the view first when there is none.
void SetUpScreenColours(tView& view);
