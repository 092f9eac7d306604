// The argument record a menu command or a page hands to a find, list or
// waypoint page it opens to choose something: whether navigation is offered,
// the opener's own first action with its label and help, and where a chosen
// waypoint or position goes. Copies share the opener.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "foundation/map_coordinates.h"
#include "ui/framework/window.h"

struct tPageOpenArgs {
    uint8_t enableNavigation = 1;
    uint8_t customAction = 0;
    tString actionLabel;
    tString actionHelp;
    void (*onWaypointChosen)(tWindow& opener, uint16_t slot) = nullptr;
    void (*onPositionChosen)(tWindow& opener, const tMercatorPoint& position, const tString& name) = nullptr;
    tSharedRef<tWindow> opener;
};
