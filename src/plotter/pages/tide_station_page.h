// The tide station page (menu page 1:2059): one tide station's day chosen
// with three date selectors: a bar graph of the height over the 24 hours
// (rising and falling in their colours, the time of day marked), up to four
// high and low waters with time and height in the user's depth unit, the
// graph's height scale, and the day's moonrise and moonset at the station.
// The day comes from the search front end (event 40), the moon times from
// the sun and moon relay (event 22).
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/date_time.h"
#include "foundation/time_settings.h"
#include "foundation/unit_settings.h"
#include "tides/harmonics.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

// The factor of a depth unit choice (0 feet, 1 fathoms, else metres) on the
// day's metres: 3.2808, 0.5468, 1; and in 256ths for the graph: 839, 139,
// 256.
[[nodiscard]] double TideTextFactor(int32_t depthUnit);
[[nodiscard]] int32_t TideGraphFactor(int32_t depthUnit);

// The graph's vertical range of a day in 256ths of the depth unit: low and
// high (high = low + 1 for a flat day), from the events of a kind and the
// first and last samples.
struct tTideGraphRange {
    int32_t low = 0;
    int32_t high = 0;
    [[nodiscard]] int32_t Span() const { return high - low; }
};
[[nodiscard]] tTideGraphRange TideGraphRange(const tTideDay& day, int32_t depthUnit);
// The bar height (0..75 pixels) of a sample height (metres).
[[nodiscard]] int32_t TideBarHeight(float height, int32_t depthUnit, const tTideGraphRange& range);
// The scheme colour of each sample's bar: 97 while rising, 98 while falling.
// The first high or low water of the day sets the start (97 before a high,
// 98 before a low), and each later one switches the colour when the samples
// pass it.
[[nodiscard]] int32_t TideBarColour(const tTideDay& day, int32_t sample);

class tTideStationPage : public tWindow {
public:
    // A page of a station, a child window of opener.
    tTideStationPage(const tSharedRef<tWindow>& opener, const tCountedHandle& station);
    // A page made by the factory for the menu, for the station given.
    tTideStationPage(const tPageArgs& args, const tCountedHandle& station);

    void Update() override;
    void OnControlChanged(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    // Takes a day (event 40's copy) and fills the texts.
    void TakeDay(const tTideDay& result);
    // Shows the moon times of the relay (event 22).
    void TakeMoon();

    tCountedHandle station;
    tDateTime chosen;
    tTideDay day;
    tUnitSettings units{};
    tDateTimeFormat format;
    // The texts of the four rows (caption, time, height) as last filled,
    // and the scale's two ends.
    tString rows[4][3];
    tString scaleHigh;
    tString scaleLow;

private:
    void Request();
    void SetText(int16_t index, const tString& text);
    tPageControls<25> mControls;
    int32_t mEvents[2] = {40, 22};
};

// The tide station the "Tides Information" menu item opens the page for:
// the station under the map cursor, else the one nearest the cursor (the
// boat when the cursor is off) within the nearest-station limit; empty when
// there is none.
[[nodiscard]] tCountedHandle TideStationForMenu();
// The page factory's maker for the menu: the page of TideStationForMenu's
// station; with none the refused-key tone sounds and no page is made.
[[nodiscard]] tSharedRef<tWindow> MakeTideStationPage(const tPageArgs& args);
