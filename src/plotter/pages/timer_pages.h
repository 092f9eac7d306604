// The two timer set-up pages beside the up timer: "Alarm Clock" (menu page
// 1:2026) switches the daily alarm clock on or off, sets its time and shows
// the local time; "Down Timer" (1:2025) switches the countdown and its alarm
// on or off, sets the countdown and its initial value and resets it. The
// timers run in the navigation follower, which raises "Alarm Clock" and
// "Down Timer Expired"; the pages store the settings (records 40 and 39),
// which hands them to the running timers at once.
#pragma once

#include <cstdint>

#include "faces/event_settings.h"
#include "foundation/string.h"
#include "foundation/time_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

// A duration "hh:mm:ss" with hours up to 99 (99:99:99 beyond).
[[nodiscard]] tString DurationText(int32_t seconds);
// The alarm time text as the Alarm Time field keeps it: a leading "0"
// becomes a blank.
[[nodiscard]] tString AlarmTimeText(const tString& text);

class tAlarmClockPage : public tWindow {
public:
    explicit tAlarmClockPage(const tPageArgs& args);

    void Close() override;
    void OnChildResult(int16_t result) override;
    void OnControlChanged(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    tDateTimeFormat format;
    tAlarmClockSettings settings;

private:
    tPageControls<4> mControls;
    int32_t mEvents[1] = {12};
};

class tDownTimerPage : public tWindow {
public:
    explicit tDownTimerPage(const tPageArgs& args);

    void Close() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    tTimerSettings settings;

private:
    tPageControls<6> mControls;
    int32_t mEvents[1] = {12};
};
