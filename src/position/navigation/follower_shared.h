// What the navigation follower shares with the positioning services, read
// without the event generator's mutex: the GPS service and the Navigation
// service call these while holding their own locks, and the follower calls
// into both while holding the event generator's mutex, so a read under that
// mutex could deadlock. Each value is one atomic the follower publishes.
//   - its local date and time (the creation time of waypoints received as
//     sentences),
//   - its route distance (copied into every navigation mail),
//   - the receiver parameters of record group 81.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"

// The event generator's event after a waypoint was stored from a sentence.
inline constexpr int32_t kEventWaypointsChanged = 37;

[[nodiscard]] tDateTime FollowerDateTime();
[[nodiscard]] double FollowerRouteDistance();
void FollowerSetWaasParams(const int32_t values[6]);
void FollowerGetWaasParams(int32_t values[6]);

// Broadcasts kEventWaypointsChanged through the EventGenerator.
void BroadcastWaypointsChanged();
