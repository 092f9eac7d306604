// The alarm pop-up (pop-up group 2): shows the message of the first raised
// alarm in a framed box with the alarm icon, titled "Alarm" in the window's
// language. The page factory makes it with MakeAlarmPopup; the GroupManager
// opens it when the alarm state asks for pop-up {2, 0} and closes it when the
// list has emptied.
//
// EXIT (released) clears the shown alarm; the refresh that follows shows the
// next alarm or closes the pop-up. ENTER does nothing; other keys behave as
// in the window base.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tAlarmPopup : public tWindow {
public:
    explicit tAlarmPopup(const tPageArgs& args);

    // Takes the first alarm and lays its message out: word-wrapped to 277
    // pixels in font 13 (fitted into 277 x 461 when taller, which may take a
    // smaller font or shorten it); the box is the text plus 79 pixels wide
    // and at least 43 plus 43 pixels high, centred on the screen and held to
    // 640 x 480. With no alarm the window has no size and draws nothing. A
    // message that cannot be laid out clears its alarm.
    void Fill() override;
    void Paint() override;
    void OnExitKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;

    tString message;     // as laid out
    int32_t font = 13;
    uint32_t rowShown = 0;
};

// The page factory's maker for pop-up group 2.
[[nodiscard]] tSharedRef<tWindow> MakeAlarmPopup(const tPageArgs& args);
