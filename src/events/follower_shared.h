// What the navigation follower shares with the positioning services: its
// current date and time (the creation time of waypoints received as
// sentences), its remaining route distance (copied into every navigation
// mail) and the receiver parameters of record group 81.
//
// The date and the route distance are single atomic values, read without
// the follower's mutex: the follower calls Navigation while holding its
// mutex, and Navigation calls the GPS state while holding its own, so a
// read under the follower's mutex from inside either could deadlock.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"

// The event generator's event after a waypoint was stored from a sentence.
inline constexpr int32_t kEventWaypointsChanged = 37;

// The follower's date and time (no lock: one atomic second count).
[[nodiscard]] tDateTime FollowerDateTime();
void SetFollowerDateTime(const tDateTime& now);

// Remaining route distance, nm (no lock: one atomic value).
[[nodiscard]] double FollowerRouteDistance();
void SetFollowerRouteDistance(double nm);

// The six receiver parameters, copied under the follower's mutex.
void FollowerSetWaasParams(const int32_t values[6]);
void FollowerGetWaasParams(int32_t values[6]);

// Broadcasts kEventWaypointsChanged through the EventGenerator.
void BroadcastWaypointsChanged();
