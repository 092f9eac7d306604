// "Map Orientation" (menu page 1/2017): north up, track up or course up for
// the focused map window, or for both map windows when "Change Both Maps"
// is set. Each choice is stored when it is made; UP and DOWN choose at once.
#pragma once

#include <cstdint>

#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"
#include "userdata/map_settings.h"

class tMapOrientationPage : public tWindow {
public:
    enum : int16_t {
        kNorthUp = 0,
        kTrackUp = 1,
        kCourseUp = 2,
        kTitle = 3,
        kControlCount = 4,
    };

    explicit tMapOrientationPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnControlChanged(int16_t index) override;

    int32_t window = 0;
    tMapSettings settings;

private:
    tPageControls<kControlCount> mControls;
};
