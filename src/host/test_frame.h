// The test frame: what the LCD shows until the firmware draws. A title, the
// whole palette as a grid of swatches, a line grid and one box per key that
// lights while the key is held, so that screenshots show the palette, the
// colour transform and the keys reaching the key server.
#pragma once

#include "host/host_canvas.h"
#include "faces/key_server.h"

#include <cstdint>

// The palette the test frame sets: indexes 0..215 a 6 x 6 x 6 colour cube
// (component steps of 51, red slowest), 216..255 a grey ramp from black to
// white. Returns the 0x00RRGGBB colour of an index.
std::uint32_t TestFramePaletteColour(int index);

// Palette index of the swatch, the lit and the unlit key box colours.
constexpr int kTestFrameKeyLit = 210;    // yellow
constexpr int kTestFrameKeyUnlit = 43;   // dark grey
constexpr int kTestFrameBackground = 1;  // dark blue

// Where the test frame puts the swatch of a palette index, and the box of a key.
tHostRect TestFrameSwatch(int index);
tHostRect TestFrameKeyBox(int key);

// Draws the test frame (640 x 480 indexes) with the keys held as given.
void TestFrameDraw(std::uint8_t* frame, const bool held[kKeyCount]);

// Loads the palette into the LCD and sets the display's default brightness.
void TestFrameLoadPalette();

// Starts showing the test frame: loads the palette, presents a frame now and
// every 200 ms, lights the key boxes as key events arrive and redraws on a
// refresh request. TestFrameStop ends it. The palette is the LCD's only
// copy, so the program starts the test frame before the firmware, which
// then writes its own palette over this one.
void TestFrameStart();
void TestFrameStop();
// True once the test frame has stopped and the firmware has presented a
// frame of its own after it (a key script's wait must not take the test
// frame for the unit's picture). Safe from any thread.
bool TestFrameGivenWay();
