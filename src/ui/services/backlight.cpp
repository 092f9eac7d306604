/*
 * Works out which backlight step is in force, moves to the next one, and loads the page colours
 * into a view. The current step is not stored here: each call derives it from the palette mode and
 * the saved brightness, so a level changed elsewhere is picked up.
 */
#include "ui/services/backlight.h"

#include "graphics/display_settings.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"

const int16_t kBacklightLevels[kBacklightStepCount] = {16, 10, 5, 0, -1};

namespace {

constexpr int32_t kPaletteOffStep = 4;

// Colour register <- colour scheme entry, for every page.
struct tColourRegisterRow {
    int32_t colourRegister;
    int32_t schemeEntry;
};
constexpr tColourRegisterRow kScreenColours[] = {
    {7, 1},  {6, 2},  {9, 3},   {8, 4},   {5, 6},   {11, 10}, {10, 9}, {1, 7},
    {2, 5},  {3, 15}, {4, 16},  {12, 13}, {13, 14}, {14, 17}, {15, 18},
};

}  // namespace

int32_t BacklightCurrentStep(uint8_t paletteMode, int16_t level)
{
    if (paletteMode == 0) return kPaletteOffStep;
    if (level > kBacklightLevels[1]) return 0;
    // A level between two steps counts as the higher one: 7 gives step 1 because 5 is below 7, so
    // the next press goes to 5.
    for (int32_t s = 1; s < kPaletteOffStep - 1; ++s) {
        if (kBacklightLevels[s + 1] < level) return s;
    }
    return kPaletteOffStep - 1;
}

int32_t BacklightNextStep(int32_t current, int32_t layout)
{
    int32_t step = current;
    for (;;) {
        step = (step + 1) % kBacklightStepCount;
        if (layout == kNightLayout && step != 0) step = kPaletteOffStep;
        // Outside the night layout the palette-off step is passed over.
        if (kBacklightLevels[step] >= 0 || layout == kNightLayout) return step;
    }
}

int32_t StepBacklight(int32_t pageLayout, uint8_t* savedPaletteMode)
{
    tResourceManager& resources = ResourceManager();
    tDisplaySettings settings;
    DisplaySettingsLoad(settings);
    const int32_t step = BacklightNextStep(BacklightCurrentStep(resources.GetPaletteMode(), settings.brightness), pageLayout);
    // Leaves the saved brightness alone; with palette mode 0 the next call starts from step 4 and
    // so returns to 16.
    if (kBacklightLevels[step] < 0) {
        resources.SetPaletteMode(0);
        if (savedPaletteMode != nullptr) *savedPaletteMode = 0;
        return step;
    }
    resources.SetPaletteMode(1);
    settings.brightness = kBacklightLevels[step];
    (void)DisplaySettingsSave(settings);
    return step;
}

void SetUpScreenColours(tView& view)
{
    for (const tColourRegisterRow& row : kScreenColours) view.SetColorFromScheme(row.colourRegister, row.schemeEntry);
    view.SetBitmapSet(0);
}
