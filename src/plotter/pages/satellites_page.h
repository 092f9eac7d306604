// The Satellites page (menu page 1:2071 and the GPS status display page
// 0:3004): a sky plot of the satellites in view, a signal bar per
// satellite, the "2D", "3D" and "WAAS" fix boxes, the kind of differential
// corrections and a status text when the receiver is off, silent or
// simulated. UP pressed three times opens "Initialize GPS" (1:2032); DOWN
// and RIGHT released three times between them open "Satellite List"
// (1:2031) and "GPS Simulator" (1:2014).
#pragma once

#include <cstdint>

#include "foundation/unit_settings.h"
#include "plotter/pages/nav_page_readings.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

// Where satellite number prn at azimuth and elevation (radians) stands in
// the sky plot, clipped to its box.
[[nodiscard]] tScreenPoint SkyPlotPoint(double azimuth, double elevation);

class tSatellitesPage : public tWindow {
public:
    explicit tSatellitesPage(const tPageArgs& args);
    ~tSatellitesPage() override;

    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnEvent50() override;
    void Update() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    uint16_t upPresses = 0;
    uint16_t downRightReleases = 0;
    uint8_t useIndoors = 0;
    tUnitSettings units{};
    // The bars drawn by the last paint.
    int32_t barsDrawn = 0;
    // The pop-up the last third key press asked for (tests read it).
    int32_t lastOpened = 0;

private:
    void OpenMenuPage(int32_t number);
    void DrawSignalBar(const tNavPageReadings& r, int32_t prn, int32_t index);
    int32_t mEvents[3] = {10, 11, 12};
};
