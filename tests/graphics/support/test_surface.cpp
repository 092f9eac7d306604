#include "graphics/support/test_surface.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "graphics/lcd_port.h"

namespace gfxtest {

tTestSurface::tTestSurface(int32_t width, int32_t height, tResourceManager* manager, uint8_t backdrop)
    : mWidth(width), mHeight(height), mBackdrop(backdrop)
{
    if (manager == nullptr) {
        mOwnManager = std::make_unique<tResourceManager>();
        manager = mOwnManager.get();
    }
    mManager = manager;
    mBlock.assign(static_cast<size_t>(width * height + 2 * kGuard), kGuardByte);
    std::memset(Pixels(), backdrop, static_cast<size_t>(width * height));
    mContext = std::make_unique<tGraphicsContext>(Pixels(), width, height, mManager);
}

void tTestSurface::Fill(uint8_t v)
{
    std::memset(Pixels(), v, static_cast<size_t>(mWidth * mHeight));
}

bool tTestSurface::GuardsIntact() const
{
    for (int32_t i = 0; i < kGuard; ++i) {
        if (mBlock[static_cast<size_t>(i)] != kGuardByte) return false;
        if (mBlock[mBlock.size() - 1 - static_cast<size_t>(i)] != kGuardByte) return false;
    }
    return true;
}

int32_t tTestSurface::ChangedOutside(int32_t left, int32_t top, int32_t right, int32_t bottom) const
{
    int32_t n = 0;
    for (int32_t y = 0; y < mHeight; ++y) {
        for (int32_t x = 0; x < mWidth; ++x) {
            const bool inside = x >= left && x <= right && y >= top && y <= bottom;
            if (!inside && At(x, y) != mBackdrop) ++n;
        }
    }
    return n;
}

int32_t tTestSurface::Count(uint8_t v) const
{
    int32_t n = 0;
    for (int32_t i = 0; i < mWidth * mHeight; ++i) n += Pixels()[i] == v;
    return n;
}

int32_t tTestSurface::Changed() const
{
    return mWidth * mHeight - Count(mBackdrop);
}

bool WritePng(const std::string& path, int32_t width, int32_t height, const uint8_t* pixels)
{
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
    for (int32_t y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(y) * width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

bool ReadPng(const std::string& path, int32_t& width, int32_t& height, std::vector<uint8_t>& pixels)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    const bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
    if (!indexed) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    width = static_cast<int32_t>(png_get_image_width(png, info));
    height = static_cast<int32_t>(png_get_image_height(png, info));
    pixels.assign(static_cast<size_t>(width) * height, 0);
    for (int32_t y = 0; y < height; ++y) png_read_row(png, pixels.data() + static_cast<size_t>(y) * width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

std::string OutputPath(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(UNITSIM_BINARY_DIR) / "test-output" / "graphics";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

std::string CompareGolden(const std::string& name, int32_t width, int32_t height, const uint8_t* pixels)
{
    const std::string golden = std::string(UNITSIM_SOURCE_DIR) + "/tests/graphics/golden/" + name + ".png";
    const char* update = std::getenv("UNITSIM_UPDATE_GOLDEN");
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        return WritePng(golden, width, height, pixels) ? std::string() : "cannot write " + golden;
    }
    int32_t gw = 0;
    int32_t gh = 0;
    std::vector<uint8_t> expected;
    if (!ReadPng(golden, gw, gh, expected)) return "no golden image " + golden;
    const std::string actual = OutputPath(name + ".actual.png");
    if (gw != width || gh != height) {
        (void)WritePng(actual, width, height, pixels);
        return "golden is " + std::to_string(gw) + "x" + std::to_string(gh) + ", drawn " + std::to_string(width) + "x" +
               std::to_string(height) + "; see " + actual;
    }
    int32_t differ = 0;
    int32_t firstX = -1;
    int32_t firstY = -1;
    for (int32_t i = 0; i < width * height; ++i) {
        if (expected[static_cast<size_t>(i)] != pixels[i]) {
            if (differ++ == 0) {
                firstX = i % width;
                firstY = i / width;
            }
        }
    }
    if (differ == 0) return {};
    (void)WritePng(actual, width, height, pixels);
    return std::to_string(differ) + " pixels differ from " + golden + ", first at (" + std::to_string(firstX) + ", " +
           std::to_string(firstY) + "); see " + actual;
}

}  // namespace gfxtest
