// A drawing surface for the list and button tests: a view over its own
// pixels with the screen's colour registers, built-in icons registered, and
// PNG output for review into <build>/test-output/ui/controls.
#pragma once

#include "support/png_io.h"


#include <filesystem>
#include <string>

#include "graphics/builtin_bitmaps.h"
#include "graphics/lcd_port.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"

namespace listtest {

struct tSurface {
    explicit tSurface(int32_t w = 640, int32_t h = 480, uint8_t backdrop = 200) : width(w), height(h)
    {
        static const bool registered = [] {
            RegisterBuiltinBitmaps();
            return true;
        }();
        (void)registered;
        pixels = tSharedRef<uint8_t>::NewArray(w * h);
        for (int32_t i = 0; i < w * h; ++i) pixels[i] = backdrop;
        context = tSharedRef<tGraphicsContext>::New(pixels.Get(), w, h, &ResourceManager());
        (void)handle.Bind(tSharedRef<tCountedObject>(context));
        view = tSharedRef<tView>::New();
        view->SetSurface(handle);
        StandardColours();
        view->SetBitmapSet(0);
    }
    // Register -> scheme entry, as the screen is prepared before windows paint.
    void StandardColours()
    {
        static constexpr int32_t kEntries[kColorRegisterCount] = {2, 7, 8, 15, 16, 6, 4, 1, 2, 3, 9, 10, 13, 14, 17, 18, 1, 0};
        for (int32_t r = 0; r < kColorRegisterCount; ++r) view->SetColorFromScheme(r, kEntries[r]);
    }
    void Clip(const tClipRect& r) { view->SetClipRect(r); }
    void ClipAll() { view->SetClipRect(tClipRect{0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)}); }
    uint8_t At(int32_t x, int32_t y) const { return pixels[y * width + x]; }
    // Pixels of rectangle (inclusive) that differ from value.
    int32_t CountNot(int32_t l, int32_t t, int32_t r, int32_t b, uint8_t value) const
    {
        int32_t n = 0;
        for (int32_t y = t; y <= b; ++y)
            for (int32_t x = l; x <= r; ++x) n += At(x, y) != value ? 1 : 0;
        return n;
    }
    bool WritePng(const std::string& name) const
    {
        const std::filesystem::path dir = std::filesystem::path(UNITSIM_BINARY_DIR) / "test-output" / "ui" / "controls";
        std::filesystem::create_directories(dir);
        return ::WritePng((dir / name).string(), width, height, pixels.Get());
    }

    int32_t width, height;
    tSharedRef<uint8_t> pixels;
    tSharedRef<tGraphicsContext> context;
    tCountedHandle handle;
    tSharedRef<tView> view;
};

}  // namespace listtest
