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
