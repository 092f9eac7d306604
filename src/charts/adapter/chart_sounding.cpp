/*
 * Draws a sounding's figures and its dot by moving the bitmap's pen and drawing text or points.
 */
#include "charts/adapter/chart_sounding.h"

#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"

wkResult DrawSounding(wkBitmap* bitmap, int32_t x, int32_t y, int32_t negative, int32_t whole, int32_t tenths)
{
    if (bitmap == nullptr) return kWkRasterNull;
    char digits[16];
    FormatInteger(whole, digits, 10);
    SelectFont(bitmap, 1);
    MoveTo(bitmap, x, y);
    wkResult r = DrawText(bitmap, digits);
    if (negative != 0) {
        // The pen returns to the first digit, as drawing the digits moved it.
        MoveTo(bitmap, x, y - 1);
        r = DrawText(bitmap, "_");
    }
    // Whole 12 at x 100 puts the tenth at 112, past two digits; font 0 stays selected afterwards.
    if (tenths >= 0) {
        char tenth[2] = {char('0' + tenths % 10), 0};
        MoveTo(bitmap, x + kSoundingDigitWidth * TextLength(digits), y - 2);
        SelectFont(bitmap, 0);
        r = DrawText(bitmap, tenth);
    }
    return r;
}

void DrawSoundingMark(wkBitmap* bitmap, int32_t x, int32_t y)
{
    if (bitmap == nullptr) return;
    // y grows upwards here.
    for (int32_t dy = 0; dy < 2; ++dy)
        for (int32_t dx = 0; dx < 2; ++dx) (void)PlotPoint(bitmap, x + dx, y + dy);
    (void)MoveTo(bitmap, x, y);
}
