// A 640 x 480 screen for page tests of this folder: its own pixels under a
// shared view, the colour registers as the screen is prepared before
// windows paint, and comparison with the folder's golden pictures
// (UNITSIM_UPDATE_GOLDEN=1 rewrites them; differing pictures are written to
// <build>/test-output/dataitems/<name>.actual.png).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "graphics/graphics_context.h"
#include "graphics/view.h"

class tPageScreen {
public:
    explicit tPageScreen(uint8_t backdrop);
    // Fills every pixel with the backdrop.
    void Clear();
    // Loads the colour registers from the colour scheme.
    void StandardColours();
    [[nodiscard]] uint8_t* Pixels() const { return mPixels.Get(); }
    // <build>/test-output/dataitems/<name> (the folder is made).
    [[nodiscard]] static std::string OutputPath(const std::string& name);
    // Empty when the screen equals golden picture name, else what differs.
    [[nodiscard]] std::string CompareGolden(const std::string& name) const;

    tSharedRef<tView> view;

private:
    uint8_t mBackdrop;
    tSharedRef<uint8_t> mPixels;
    tSharedRef<tGraphicsContext> mContext;
    tCountedHandle mSurface;
};
