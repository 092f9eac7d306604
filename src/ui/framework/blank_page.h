// The display page (0, 0): a plain framed page with no controls.
#pragma once

#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tBlankPage : public tWindow {
public:
    explicit tBlankPage(const tPageArgs& args);
    // A raised face over the whole window and, two pixels inside it, a
    // sunken panel filled with pattern 1.
    void Paint() override;
};
