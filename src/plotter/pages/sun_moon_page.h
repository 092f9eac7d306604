// "Sun/Moon Calculations" (menu page 1:2029): for a chosen date and a
// position (the boat, the map cursor or a chosen waypoint) the day's
// sunrise and sunset, moonrise and moonset, the moon's illuminated fraction
// and its phase picture. The page asks the event generator's sun and moon
// relay and shows the answers when event 22 arrives.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"
#include "foundation/time_settings.h"
#include "foundation/map_coordinates.h"
#include "position/geodesy/coordinate_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tView;

inline constexpr int32_t kNoMoonPicture = 20000;
inline constexpr int32_t kSunPicture = 166;
inline constexpr int32_t kNewMoonPicture = 167;

// The picture of an illuminated fraction: 167 (new) to 174, 167 + 4 full;
// waxing runs 168..170, waning 172..174.
[[nodiscard]] int32_t MoonPictureFor(double illumination, bool waxing);
// "--:--" for a time the flags mark missing, else the time without seconds.
[[nodiscard]] tString SunMoonTimeText(const tDateTime& time, bool missing, int32_t timeFormat);
// The sun's special-day text of a flag word: below (35) or above (19) the
// horizon all day, else empty.
[[nodiscard]] tString SunSpecialDayText(int32_t flags, int32_t language);
// The moon's phase line: the illuminated fraction (0..1) in whole percent and
// "Waxing" or "Waning" in the language ("42% Waxing").
[[nodiscard]] tString MoonPhaseText(double illuminated, bool waxing, int32_t language);
// Draws a sun (kSunPicture) or moon picture centred at (x, y) with its
// drop shadow.
void DrawSkyPicture(tView& view, int32_t x, int32_t y, int32_t picture);

class tSunMoonPage : public tWindow {
public:
    enum ePositionMode : int32_t { kCurrentPosition = 0, kCursorPosition = 1, kChosenWaypoint = 2 };

    explicit tSunMoonPage(const tPageArgs& args);

    void Update() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    // A waypoint picked with "Choose Position" (under the page's mutex).
    void TakeWaypoint(const tMercatorPoint& point, const tString& name);
    // Shows the relay's results (event 22).
    void TakeResults();

    tMercatorPoint position;
    int32_t mode = kCurrentPosition;
    tDateTime date;
    int32_t zoneOffset = 0;  // local time minus UTC on the date asked
    tDateTimeFormat format;
    tPositionFormatContext coordinates;
    tString lines[3];
    int32_t moonPicture = kNoMoonPicture;

private:
    void Ask();
    void ShowPosition();
    void SetText(int16_t index, const tString& text);
    tPageControls<23> mControls;
    int32_t mEvents[3] = {10, 12, 22};
};
