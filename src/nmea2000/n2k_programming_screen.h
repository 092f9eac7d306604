// The flash-programming screen the unit shows once it holds a complete,
// sound image of its own program received over the bus.
#pragma once

#include <cstdint>

// Draws the screen straight into the LCD's frame buffer (shown without a
// frame flush): a frame over the whole screen with "Flash programming
// status" and "DO NOT disconnect power!", and the empty progress bar; then
// silences the sound. The frames the pages present from then on are held
// back, so that the screen stays until N2kEndFlashProgrammingScreen. Nothing is written to any program memory. False when
// no surface could be made or the LCD has no frame buffer.
bool N2kShowFlashProgrammingScreen();

// Ends the programming screen: the pages' newest frame shows again. Called
// when a new transfer supersedes the programming (a new request of the bus,
// a new download session or the reopening of the service link); nothing
// happens while no programming screen is up.
void N2kEndFlashProgrammingScreen();
