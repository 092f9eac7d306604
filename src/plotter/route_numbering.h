// The generated names of a route's own points: "(" the point's number along
// the route ")".
#pragma once

#include <cstdint>

#include "kernel/mail.h"

// Gives every point of the route whose waypoint is a generated route point
// (kind 1) with an empty name or a name "(...)" of at most five characters
// the name "(n)", n its number along the route (counted from the far end
// when the route was reversed, so a point keeps its name), stores the
// renamed waypoints and tells the navigation follower. Other names and other
// waypoints are never touched; the route itself is not written.
void RenumberRoutePoints(int16_t route, tMailboxHandle mailbox);
