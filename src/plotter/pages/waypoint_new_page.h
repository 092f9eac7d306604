// The New Waypoint page (1/2003): where a new waypoint comes from (the
// boat's position, the map cursor, a typed position, an average of fixes or
// a projection), handed on to the page that makes it. The choice made last
// is offered first at the next visit while the unit runs.
#pragma once

#include <cstdint>

#include "plotter/pages/waypoint_info_page.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

// Waypoint sources, in the order of the page's choices.
enum eWaypointSource : int32_t {
    kSourceCurrent = 0,
    kSourceCursor = 1,
    kSourceEntered = 2,
    kSourceAverage = 3,
    kSourceProjected = 4,
};

// The source the next visit starts with (memory only).
[[nodiscard]] int32_t& LastWaypointSource();

// The record a current-position or cursor waypoint starts from: the
// position, the altitude (whole feet, truncated; kNoWaypointAltitude for the
// cursor) and the time now.
[[nodiscard]] tWaypointRecord PreparedWaypoint(const tMercatorPoint& position, int32_t altitude);

// Opens the page over opener.
void OpenNewWaypoint(tWindow& opener, const tPageOpenArgs& args, bool projectingAllowed);

class tNewWaypointPage : public tWindow {
public:
    tNewWaypointPage(const tSharedRef<tWindow>& opener, const tPageOpenArgs& args, bool projectingAllowed);
    ~tNewWaypointPage() override;

    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;

    enum eControl : int16_t {
        kCreate = 0,
        kFirstChoice = 1,  // the sources 0..4 are the choices 1..5
        kTitle = 6,
        kFrame = 7,
    };
    static constexpr int16_t kControlCount = 8;

    tPageOpenArgs openArgs;
    bool projectingAllowed = true;

    // The source whose choice is marked.
    [[nodiscard]] int32_t MarkedSource();

private:
    void Mark(int32_t source);
    void Create(int32_t source);

    tPageControls<kControlCount> mControls;
};
