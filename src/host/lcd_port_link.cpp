// The graphics code reaches the LCD through a table of calls; this fills it.
#include "graphics/lcd_port.h"
#include "host/lcd.h"

namespace {

void FillRamp(uint32_t start, uint32_t end, int32_t first, int32_t last)
{
    LcdFillPaletteRamp(start, end, first, last);
}

void PaletteCommit()
{
    LcdPaletteCommit();
}

uint8_t* FrameBuffer()
{
    uint8_t* pixels = nullptr;
    LcdGetFrameBuffer(&pixels);
    return pixels;
}

} // namespace

void LcdInstallGraphicsPort()
{
    tLcdPort port{};
    port.fillPaletteRamp = FillRamp;
    port.getPaletteEntry = LcdGetPaletteEntry;
    port.setContrast = LcdSetContrast;
    port.setBrightness = LcdSetBrightness;
    port.setPaletteMode = LcdSetPaletteMode;
    port.paletteCommit = PaletteCommit;
    port.getFrameBuffer = FrameBuffer;
    port.present = LcdPresent;
    LcdPortInstall(port);
}
