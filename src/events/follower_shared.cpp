/*
 * Hands the follower's published time, route distance and receiver parameters to code outside it,
 * and posts the waypoint event through a client.
 */
#include "position/navigation/follower_shared.h"

#include "faces/event_generator_client.h"
#include "position/navigation/navigation_follower.h"

tDateTime FollowerDateTime()
{
    tDateTime now;
    // The atomic holds plain seconds, so the date is rebuilt on each call.
    now.FromSeconds(tNavigationFollower::The().localSecondsPublished.load(std::memory_order_acquire));
    return now;
}

double FollowerRouteDistance()
{
    return tNavigationFollower::PublishedRouteDistance();
}

void FollowerSetWaasParams(const int32_t values[6])
{
    tNavigationFollower::The().SetReceiverParams(values);
}

void FollowerGetWaasParams(int32_t values[6])
{
    tNavigationFollower::The().GetReceiverParams(values);
}

void BroadcastWaypointsChanged()
{
    tEventGeneratorClient().EventGeneratorPostEvent(kEventWaypointsChanged);
}
