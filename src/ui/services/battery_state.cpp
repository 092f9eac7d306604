/*
 * Picks the battery warning and draws it. The choice is a plain function of its arguments, while
 * the drawing function reads the service's flags and the blink phase and leaves the view untouched
 * when there is nothing to show.
 */
#include "ui/services/battery_state.h"

#include "faces/event_core.h"
#include "foundation/string.h"
#include "graphics/view.h"
#include "faces/tests_state.h"

namespace {

constexpr int32_t kBatteryFont = 8;
constexpr int32_t kBatteryTextFlags = 0x440;  // outlined, right edge at x
constexpr int32_t kBatteryTextX = 639;
constexpr int32_t kBatteryTextY = 2;

}  // namespace

const char* BatteryText(uint8_t batteryLow, uint8_t noBattery, uint8_t blinkPhase)
{
    // noBattery alone shows nothing; batteryLow must be set too.
    if (batteryLow == 0 || blinkPhase == 0) return nullptr;
    return noBattery != 0 ? kNoBatteryText : kLowBatteryText;
}

void DrawBatteryText(tView& view)
{
    const tTestsService& tests = tTestsService::The();
    const char* text = BatteryText(tests.batteryLow.load(std::memory_order_relaxed),
                                   tests.batteryAbsent.load(std::memory_order_relaxed), CoreBlinkPhase());
    if (text == nullptr) return;
    view.SetFont(kBatteryFont);
    view.SetClipRect(tClipRect{0, 0, 639, 479});
    view.DrawText(kBatteryTextX, kBatteryTextY, tString(text), kBatteryTextFlags, 0);
}
