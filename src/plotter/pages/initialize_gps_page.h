// "Initialize GPS" (menu page 1/2032, also three UP presses on the
// Satellites page): a rough position in the user's position format and the
// local date and time, handed to the receiver so that it finds satellites
// sooner. Leaving the page after a change checks the entries; a bad entry
// raises an error window over the page, a good one initialises the receiver
// and sets the unit's clock. Leaving it untouched applies nothing.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"
#include "foundation/map_coordinates.h"
#include "foundation/time_settings.h"
#include "position/geodesy/coordinate_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

inline constexpr tPageId kInitializeGpsPageId{1, 2032};

// The local mean time's lead on UTC at a longitude (radians, east positive),
// whole seconds: one day per turn, rounded half away from zero.
[[nodiscard]] int64_t LocalMeanTimeOffset(double longitudeRadians);

class tInitializeGpsPage : public tWindow {
public:
    enum : int16_t {
        kZone = 0,
        kEasting = 1,
        kNorthing = 2,
        kHemisphere = 3,
        kLocalTime = 4,
        kMonth = 5,
        kDay = 6,
        kYear = 7,
        kTitle = 8,
        kControlCount = 9,
    };
    static constexpr int32_t kFirstYear = 2000;
    static constexpr int32_t kLastYear = 2064;

    explicit tInitializeGpsPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnChildResult(int16_t result) override;
    void Close() override;

    // Seconds since 1 January 2000 that the receiver gets for a local time
    // entered at a longitude: the local mean time moved to UTC.
    [[nodiscard]] static int64_t ReceiverSeconds(int64_t localSeconds, double longitudeRadians);

    bool changed = false;
    tPositionFormatContext positionFormat{};
    tDateTimeFormat dateTimeFormat{};

private:
    tPageControls<kControlCount> mControls;
};
