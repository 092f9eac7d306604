// The flash-programming screen the unit shows once it holds a complete,
// sound image of its own program received over the bus.
#pragma once

#include <cstdint>

// Draws the screen straight into the LCD's frame buffer (shown without a
// frame flush): a frame over the whole screen with "Flash programming
// status" and "DO NOT disconnect power!", and the empty progress bar; then
// silences the sound. Nothing is written to any program memory. False when
// no surface could be made or the LCD has no frame buffer.
bool N2kShowFlashProgrammingScreen();
