// "Satellite List" (menu page 1:2031): the receiver's twelve channels in a
// table (number, elevation, azimuth, used in the fix, signal) with the
// estimated position error and the kind of fix, refilled on every
// satellites-updated event.
//
// WAYPOINT released toggles a flag kept for the page class (off at
// start-up) that switches the NMEA 0183 output state of the serial server
// and the GPS-input bytes of the port settings; it is one of the unit's
// service sequences and touches only those port fields.
#pragma once

#include <cstdint>

#include "foundation/unit_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

// The page class's WAYPOINT flag (tests reset it).
extern uint8_t SatelliteListSerialFlag;

class tSatelliteListPage : public tWindow {
public:
    explicit tSatelliteListPage(const tPageArgs& args);

    void OnLeftKey(uint8_t /*pressed*/) override {}
    void OnRightKey(uint8_t /*pressed*/) override {}
    void OnZoomInKey(uint8_t /*pressed*/) override {}
    void OnZoomOutKey(uint8_t /*pressed*/) override {}
    void OnWaypointKey(uint8_t pressed) override;
    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    // Refills the table and the two texts from one satellite report.
    void Refill();

    tUnitSettings units{};
    tString errorText;
    tString fixText;

private:
    tPageControls<7> mControls;
    int32_t mEvents[2] = {11, 12};
};
