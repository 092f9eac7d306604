// The Position page (display pages 0:3000 and 0:3001): the boat's position
// as text in the primary (0:3000) or the secondary (0:3001) position format
// of the coordinate settings. Without a fix the values blink with the event
// generator's blink phase; labels and frames stay.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/unit_settings.h"
#include "position/geodesy/coordinate_settings.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tPositionPage : public tWindow {
public:
    explicit tPositionPage(const tPageArgs& args);
    ~tPositionPage() override;

    void Update() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    // The format shown (primary or secondary of the settings).
    int32_t format = -1;
    tString labels[3];
    tString values[3];
    tPositionFormatContext context;
    tUnitSettings units{};

private:
    void FormatValues();
    int32_t mEvents[1] = {10};
};
