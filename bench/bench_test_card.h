// A 640 x 480 surface with a test card, presented through the emulated LCD:
// the screen the frame flush and the screen picture benchmarks work on.
#pragma once

#include "graphics/graphics_context.h"
#include "graphics/graphics_service.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "host/lcd.h"

// A surface with a test card and the LCD with its bitmap.
struct tTestCardScreen {
    tCountedHandle surface;
    tView view;

    tTestCardScreen()
    {
        LcdCreate();
        LcdInstallGraphicsPort();
        ResourceManager().ApplyDisplaySettings(5, 16, 64, 0);
        (void)ResourceManager().CreateSurface(PackSize(640, 480), false, kSurfaceOwn, surface);
        view.SetSurface(surface);
        tGraphicsContext& c = *view.Context();
        for (int i = 0; i < 16; ++i) c.FillRect(i * 40, 0, i * 40 + 39, 239, i, 0);
        for (int x = 0; x < 640; ++x) c.FillRect(x, 240, x, 479, 40 + (x * 128) / 640, 0);
        c.SetColor(kColorPen, 0);
        c.SetColor(kColorBackground, 12);
        c.DrawCircle(320, 240, 120, 3);
        c.DrawFrame(40, 300, 600, 460, 4, 0);
    }
    ~tTestCardScreen()
    {
        ForgetPresentedFrame();
        LcdDestroy();
    }
};
