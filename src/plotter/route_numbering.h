// The numbering of a route's unnamed points.
#pragma once

#include <cstdint>

// Gives every waypoint of route of kind 1 whose name is empty or of the form
// "(n)" the name "(" position ")", counting from 1, and stores it.
void NumberRouteWaypoints(int16_t route);
