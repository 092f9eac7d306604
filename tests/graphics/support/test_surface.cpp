/*
 * Places the pixels in one block between two runs of guard bytes and lets a drawing context write
 * straight into it. Stray writes past either end then show as altered guard bytes, and stray
 * pixels as values other than the backdrop given at construction. The picture functions only pass
 * their arguments on to shared helpers, with "graphics" put in front.
 */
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
    // A manager passed in is not owned and must outlive the surface.
    mManager = manager;
    // The block gets its full size before Pixels() is first used and is not resized later, so the
    // context's pointer stays valid.
    mBlock.assign(static_cast<size_t>(width * height + 2 * kGuard), kGuardByte);
    std::memset(Pixels(), backdrop, static_cast<size_t>(width * height));
    mContext = std::make_unique<tGraphicsContext>(Pixels(), width, height, mManager);
}

void tTestSurface::Fill(uint8_t v)
{
    // mBackdrop keeps its old value, so Changed() and ChangedOutside() still compare with the
    // constructor's backdrop after a fill with another value.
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
    return PictureOutputPath("graphics", name);
}

std::string CompareGolden(const std::string& name, int32_t width, int32_t height, const uint8_t* pixels)
{
    return CompareGoldenPicture("graphics", name, width, height, pixels);
}

}  // namespace gfxtest
