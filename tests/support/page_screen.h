// A 640 x 480 screen for page tests: its own pixels under a shared view, the
// colour registers as the screen is prepared before windows paint, and
// comparison with the golden pictures of the test folder it is made for
// (tests/<folder>/golden; UNITSIM_UPDATE_GOLDEN=1 rewrites them; differing
// pictures are written to <build>/test-output/<folder>/<name>.actual.png).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "graphics/graphics_context.h"
#include "graphics/view.h"

class tPageScreen {
public:
    tPageScreen(uint8_t backdrop, std::string folder);
    // Fills every pixel with the backdrop.
    void Clear();
    // Loads the colour registers from the colour scheme.
    void StandardColours();
    [[nodiscard]] uint8_t* Pixels() const { return mPixels.Get(); }
    // <build>/test-output/<folder>/<name> (the folder is made).
    [[nodiscard]] std::string OutputPath(const std::string& name) const;
    // Empty when the screen equals golden picture name, else what differs.
    [[nodiscard]] std::string CompareGolden(const std::string& name) const;

    tSharedRef<tView> view;

private:
    uint8_t mBackdrop;
    std::string mFolder;
    tSharedRef<uint8_t> mPixels;
    tSharedRef<tGraphicsContext> mContext;
    tCountedHandle mSurface;
};
