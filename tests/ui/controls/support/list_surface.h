// A drawing surface for the list and button tests: a view over its own
// pixels with the screen's colour registers, built-in icons registered, and
// PNG output for review into <build>/test-output/ui/controls.
#pragma once

#include <png.h>

#include <cstdio>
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
        const std::string path = (dir / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
        if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            std::fclose(f);
            return false;
        }
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color palette[256];
        for (int i = 0; i < 256; ++i) {
            const uint32_t e = LcdStandInPaletteEntry(i);
            palette[i] = {static_cast<png_byte>(e >> 16), static_cast<png_byte>(e >> 8), static_cast<png_byte>(e)};
        }
        png_set_PLTE(png, info, palette, 256);
        png_write_info(png, info);
        for (int32_t y = 0; y < height; ++y) png_write_row(png, pixels.Get() + static_cast<size_t>(y) * width);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return std::fclose(f) == 0;
    }

    int32_t width, height;
    tSharedRef<uint8_t> pixels;
    tSharedRef<tGraphicsContext> context;
    tCountedHandle handle;
    tSharedRef<tView> view;
};

}  // namespace listtest
