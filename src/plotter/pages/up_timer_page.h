// "Up Timer" (menu page 1:2024): switches the event generator's count-up
// timer and its alarm on and off, shows and sets the running value, resets
// it and sets the alarm time. Event 12 repaints it, so the value is seen
// counting.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

// Seconds of an "hh:mm:ss" text (characters 0-1, 3-4 and 6-7, decimal).
[[nodiscard]] int32_t TimerTextSeconds(const tString& text);
// The time of day of a second count as "h:mm:ss" (whole days drop out).
[[nodiscard]] tString TimerText(uint32_t seconds);

class tUpTimerPage : public tWindow {
public:
    explicit tUpTimerPage(const tPageArgs& args);

    void Close() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

private:
    tPageControls<6> mControls;
    int32_t mEvents[1] = {12};
};
