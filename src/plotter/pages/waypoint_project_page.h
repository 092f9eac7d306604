// The Project Waypoint page (1/2021): a new waypoint at a distance and
// bearing from a reference position (the map cursor, else the boat), shown
// live and handed to the Edit Waypoint page by "Project".
#pragma once

#include <cstdint>

#include "foundation/unit_settings.h"
#include "plotter/pages/waypoint_info_page.h"
#include "position/geodesy/coordinate_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

// The point distance (in the distance unit, eDistanceUnit) away from
// reference along bearingDegrees (0..399, magnetic when magnetic: the
// variation, radians east positive, is added), on the great circle.
[[nodiscard]] tMercatorPoint ProjectWaypointPosition(const tMercatorPoint& reference, double distance,
                                                     int32_t distanceUnit, int32_t bearingDegrees, bool magnetic,
                                                     double variation);

void OpenProjectWaypoint(tWindow& opener, const tPageOpenArgs& args);

class tProjectWaypointPage : public tWindow {
public:
    tProjectWaypointPage(const tSharedRef<tWindow>& opener, const tPageOpenArgs& args);
    ~tProjectWaypointPage() override;

    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;

    enum eControl : int16_t {
        kProject = 0,
        kDistance = 1,
        kBearing = 2,
        kChooseReference = 3,
        kTitle = 4,
        kBearingUnit = 5,
        kDistanceUnit = 6,
        kProjected3 = 7,
        kProjected2 = 8,
        kProjected1 = 9,
        kProjectedFrame = 10,
        kReference3 = 11,
        kReference2 = 12,
        kReference1 = 13,
        kReferenceFrame = 14,
    };
    static constexpr int16_t kControlCount = 15;

    // Sets the reference and recomputes.
    void SetReference(const tMercatorPoint& position);
    void Recompute();
    // What "Choose Reference" hands to the waypoint chooser: the action
    // "Set Reference", whose chosen position becomes the reference.
    [[nodiscard]] tPageOpenArgs ReferenceChooserArgs();

    tPageOpenArgs openArgs;
    tPositionFormatContext positionFormat;
    tUnitSettings units{};
    tMercatorPoint reference;
    bool hasReference = false;
    tMercatorPoint projected;

private:
    void WriteLines(int16_t first, int16_t second, int16_t third, const tString lines[3]);

    tPageControls<kControlCount> mControls;
};
