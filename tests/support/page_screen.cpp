/*
 * Gives page tests a screen in memory, one byte per pixel, that windows paint through a shared
 * view. The constructor links pixels, graphics context, surface and view in that order; afterwards
 * a test paints through the view and calls CompareGolden on the result.
 */
#include "support/page_screen.h"

#include <cstring>
#include <filesystem>
#include <utility>

#include "graphics/resource_manager.h"
#include "support/png_io.h"

tPageScreen::tPageScreen(uint8_t backdrop, std::string folder) : mBackdrop(backdrop), mFolder(std::move(folder))
{
    // The pixels come first: Clear fills them, and the context is given only their raw address, so
    // mPixels must keep them alive.
    mPixels = tSharedRef<uint8_t>::NewArray(640 * 480);
    Clear();
    mContext = tSharedRef<tGraphicsContext>::New(mPixels.Get(), 640, 480, &ResourceManager());
    (void)mSurface.Bind(tSharedRef<tCountedObject>(mContext));
    view = tSharedRef<tView>::New();
    view->SetSurface(mSurface);
    StandardColours();
}

void tPageScreen::Clear()
{
    std::memset(mPixels.Get(), mBackdrop, 640 * 480);
}

void tPageScreen::StandardColours()
{
    // Register -> scheme entry: pen and text black, light bevels, silver
    // faces, the scheme's title colours.
    static constexpr int32_t kEntries[kColorRegisterCount] = {2, 7, 8, 15, 16, 6, 4, 1, 2, 3, 9, 10, 13, 14, 17, 18, 1, 0};
    // The index is the register and the value its scheme entry: register 3 gets entry 15.
    for (int32_t r = 0; r < kColorRegisterCount; ++r) view->SetColorFromScheme(r, kEntries[r]);
}

std::string tPageScreen::OutputPath(const std::string& name) const
{
    const std::filesystem::path dir = std::filesystem::path(UNITSIM_BINARY_DIR) / "test-output" / mFolder;
    // Does nothing when the folder already exists.
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

std::string tPageScreen::CompareGolden(const std::string& name) const
{
    // Golden pictures come from the source tree, while the actual picture's path lies in the build
    // tree.
    const std::filesystem::path golden =
        std::filesystem::path(UNITSIM_SOURCE_DIR) / "tests" / mFolder / "golden" / (name + ".png");
    return CompareGoldenImage(golden.string(), OutputPath(name + ".actual.png"), 640, 480, mPixels.Get());
}
