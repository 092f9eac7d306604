// The tidal current station page (menu page 1:2060): for one current
// station and a chosen day, the times, speeds and directions of the maximum
// floods and ebbs, the slack-water times and a graph of the current over
// the day. The prediction comes from the search front end (event 41); a
// page without a station, or a station without data, shows "No Data".
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/date_time.h"
#include "foundation/time_settings.h"
#include "foundation/unit_settings.h"
#include "plotter/pages/date_selectors.h"
#include "position/geodesy/magnetic_model.h"
#include "tides/harmonics.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

// The speed factor and graph factor of a speed unit choice (0 mph, 1 kn,
// 2 km/h): 1.1508 / 1.0 / 1.852 and 294 / 256 / 474.
[[nodiscard]] double CurrentSpeedFactor(int32_t unit);
[[nodiscard]] int32_t CurrentGraphFactor(int32_t unit);
// The graph's vertical scale M (8-bit fixed point) of a day.
[[nodiscard]] int32_t CurrentScale(const tCurrentDay& day);
// The bar end y of a sample speed for a zero line, amplitude and page
// scale, clamped into top..bottom.
[[nodiscard]] int32_t CurrentBarY(float speed, int32_t unit, int32_t zero, int32_t amplitude, int32_t scale,
                                  int32_t top, int32_t bottom);

class tCurrentStationPage : public tWindow {
public:
    // A page made by the factory for the menu, with the station the menu
    // chose (an empty handle when there is none).
    explicit tCurrentStationPage(const tPageArgs& args);
    // The page of a station, a child window of opener.
    tCurrentStationPage(const tSharedRef<tWindow>& opener, const tCountedHandle& station);

    void Update() override;
    void OnControlChanged(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    // Takes a result (event 41's copy) and fills the texts.
    void TakeResult(const tCurrentDay& result);

    tCountedHandle station;
    tDateTime chosen;
    tCurrentDay day;
    int32_t scale = 0;
    tUnitSettings units{};
    tDateTimeFormat format;
    tMagneticModel magnetic;
    // The texts of the four rows (time, speed, direction, kind) and the
    // four slack slots, as last filled.
    tString rows[4][4];
    tString slack[4];
    tString axisText;

private:
    void Request();
    void ClearTexts();
    void SetText(int16_t index, const tString& text);
    tPageControls<30> mControls;
    int32_t mEvents[1] = {41};
};

// The station of a kind (kFeatureTideStation, kFeatureCurrentStation) a
// menu item opens its page for: the one under the map cursor (the active
// map window's last cursor search), else the one nearest the cursor, or the
// boat when the cursor is off, within the nearest-station limit; empty when
// there is none.
[[nodiscard]] tCountedHandle StationForMenu(int32_t kind);
// The station the "Currents Information" menu item opens the page for.
[[nodiscard]] tCountedHandle CurrentStationForMenu();
