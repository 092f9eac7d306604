// "Trip Calculator" (menu page 1:2027): the trip values the event generator
// accumulates (present, average and maximum speed, trip time and distance),
// trip recording on or off with its speed threshold, and resets of all trip
// values or of one at a time. Events 1, 10 and 12 repaint it.
#pragma once

#include <cstdint>

#include "faces/event_settings.h"
#include "foundation/string.h"
#include "foundation/unit_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

// The largest trip distance shown.
inline constexpr double kTripDistanceCap = 999999999.9;

// The reset mask (eTripReset) of a reset button (indexes 2..6); 0 for others.
[[nodiscard]] uint32_t TripResetMask(int16_t button);
// The threshold entry's whole number for a threshold in knots, and back.
[[nodiscard]] int32_t ThresholdShown(double knots, const tUnitSettings& units);
[[nodiscard]] double ThresholdKnots(int32_t shown, const tUnitSettings& units);

class tTripCalculatorPage : public tWindow {
public:
    explicit tTripCalculatorPage(const tPageArgs& args);

    void Close() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    tUnitSettings units{};
    tTripComputerSettings settings;
    // The texts of the last paint: current, average, maximum speed, time,
    // distance.
    tString shown[5];

private:
    tPageControls<18> mControls;
    int32_t mEvents[3] = {1, 10, 12};
};
