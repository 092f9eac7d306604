// A 640 x 480 screen of the benchmarks that paint pages and data boxes: the
// pixels, their graphics context on the program's resource manager, the
// surface handle and a view drawing into it.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"

struct tBenchScreen {
    static constexpr int32_t kWidth = 640;
    static constexpr int32_t kHeight = 480;

    tSharedRef<uint8_t> pixels = tSharedRef<uint8_t>::NewArray(kWidth * kHeight);
    tSharedRef<tGraphicsContext> context =
        tSharedRef<tGraphicsContext>::New(pixels.Get(), kWidth, kHeight, &ResourceManager());
    tCountedHandle surface;
    tSharedRef<tView> view = tSharedRef<tView>::New();

    tBenchScreen()
    {
        (void)surface.Bind(tSharedRef<tCountedObject>(context));
        view->SetSurface(surface);
    }
};
