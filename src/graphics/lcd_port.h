// The graphics code's way to the emulated LCD: a table of the LCD calls it
// makes, installed by the host at start-up. Until a table is installed (and
// in the graphics tests) a built-in stand-in answers: it keeps a 256-entry
// palette with the ramp rule of the LCD, stores contrast, brightness and the
// palette mode, and has no frame buffer. Installing a table replays the
// palette entries and steps written so far, so that writes made before the
// window existed reach it.
#pragma once

#include <cstdint>

struct tLcdPort {
    // Linear ramp of palette entries first..last (taken as bytes) from
    // start to end colour (0x00RRGGBB), then the LCD's colour table rebuild.
    void (*fillPaletteRamp)(uint32_t startColour, uint32_t endColour, int32_t first, int32_t last);
    // Entry index 0..255 of the master palette.
    void (*getPaletteEntry)(int32_t index, uint8_t* r, uint8_t* g, uint8_t* b);
    void (*setContrast)(int16_t step);
    void (*setBrightness)(int16_t step);
    void (*setPaletteMode)(uint8_t flag);
    void (*paletteCommit)();
    // The LCD bitmap's own pixel area (640 x 480 frame, 640 x 483 bytes), or
    // null while the window has none.
    uint8_t* (*getFrameBuffer)();
    // Hands a finished 640 x 480 frame to the LCD (the frame flush).
    void (*present)(uint8_t** frame);
};

// Bytes of the LCD's pixel area: a frame of 640 x 480 fills the first
// 307200 of its 640 x 483.
inline constexpr int32_t kLcdWidth = 640;
inline constexpr int32_t kLcdHeight = 480;
inline constexpr int32_t kLcdPixelAreaBytes = 640 * 483;

// Installs the host's table (every member must be set) and replays the
// palette and steps the stand-in has recorded into it.
void LcdPortInstall(const tLcdPort& port);
// Returns to the built-in stand-in (tests; program end).
void LcdPortReset();
// The table in use.
[[nodiscard]] const tLcdPort& LcdPort();

// The built-in stand-in's view of a palette entry, as the ramp rule leaves
// it (tests compare against it).
[[nodiscard]] uint32_t LcdStandInPaletteEntry(int32_t index);
