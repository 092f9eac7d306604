// "Configure Map Fix": the origin and the 1:N scale of the paper map that
// the "Map Fix" position format measures on, stored in the coordinate
// settings when the page closes with a valid origin. A child page of the
// coordinate system page. The origin is typed in degrees and minutes while
// the stored format is "Map Fix" (a format of this page alone: the stored
// format is left as it is), or taken from a waypoint.
#pragma once

#include <cstdint>

#include "foundation/map_coordinates.h"
#include "position/geodesy/coordinate_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

class tMapFixPage : public tWindow {
public:
    enum : int16_t {
        kScale = 0,
        kOriginWaypoint = 1,
        kZone = 2,
        kEasting = 3,
        kNorthing = 4,
        kHemisphere = 5,
        kTitle = 6,
        kScalePrefix = 7,
        kOriginFrame = 8,
        kControlCount = 9,
    };

    explicit tMapFixPage(const tSharedRef<tWindow>& opener);

    void SetUp() override;
    void Fill() override;
    void OnControlClicked(int16_t index) override;
    void OnChildResult(int16_t result) override;
    void Close() override;

    // The origin fields show position (a waypoint taken as the origin);
    // stored only when the page closes.
    void ShowOrigin(const tLatLon& position);

    tCoordinateSettings settings{};
    // The format the origin is typed in.
    tPositionFormatContext context{};

private:
    tPageControls<kControlCount> mControls;
};

// Opens "Configure Map Fix" over the opener (the coordinate system page).
void OpenMapFixPage(const tSharedRef<tWindow>& opener);
