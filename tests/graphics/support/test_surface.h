// Test surfaces for the drawing tests: a context over a plain buffer with
// guard bytes before and after it, helpers to compare and count pixels, and
// PNG output of what was drawn.
#pragma once

#include "support/png_io.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"

namespace gfxtest {

inline constexpr uint8_t kGuardByte = 0xC3;
// Backdrop value: a palette index that the shade table moves (168..255), so
// that shading writes show too.
inline constexpr uint8_t kBackdrop = 200;

// A width x height surface over a plain buffer with guard bytes on both
// sides, filled with a backdrop value. The context belongs to a private
// resource manager unless one is given.
class tTestSurface {
public:
    tTestSurface(int32_t width, int32_t height, tResourceManager* manager = nullptr, uint8_t backdrop = kBackdrop);

    tGraphicsContext& Context() { return *mContext; }
    tResourceManager& Manager() { return *mManager; }
    int32_t Width() const { return mWidth; }
    int32_t Height() const { return mHeight; }
    uint8_t* Pixels() { return mBlock.data() + kGuard; }
    const uint8_t* Pixels() const { return mBlock.data() + kGuard; }
    uint8_t At(int32_t x, int32_t y) const { return Pixels()[y * mWidth + x]; }
    void Set(int32_t x, int32_t y, uint8_t v) { Pixels()[y * mWidth + x] = v; }
    void Fill(uint8_t v);

    // True when no byte before or after the pixel block was written.
    bool GuardsIntact() const;
    // Pixels outside the inclusive rectangle whose value is not the backdrop.
    int32_t ChangedOutside(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
    // Pixels with value v (in the whole surface).
    int32_t Count(uint8_t v) const;
    // Pixels that differ from the backdrop.
    int32_t Changed() const;
    std::vector<uint8_t> Snapshot() const { return {Pixels(), Pixels() + mWidth * mHeight}; }

private:
    static constexpr int32_t kGuard = 4096;
    int32_t mWidth;
    int32_t mHeight;
    uint8_t mBackdrop;
    std::unique_ptr<tResourceManager> mOwnManager;
    tResourceManager* mManager;
    std::vector<uint8_t> mBlock;
    std::unique_ptr<tGraphicsContext> mContext;
};

using ::WritePng;
using ::ReadPng;

// Path in the build tree for pictures a test writes for review.
std::string OutputPath(const std::string& name);

// Compares pixels with the reviewed golden image tests/graphics/golden/<name>.png.
// With UNITSIM_UPDATE_GOLDEN=1 in the environment the golden is written
// instead. On a difference the actual picture goes to the build tree, and
// the returned text says how many pixels differ (empty when equal).
std::string CompareGolden(const std::string& name, int32_t width, int32_t height, const uint8_t* pixels);

}  // namespace gfxtest
