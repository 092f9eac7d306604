#include "events/follower_shared.h"

#include <atomic>

#include "events/event_generator_client.h"
#include "events/navigation_follower.h"

namespace {

struct tFollowerShared {
    int32_t waasParams[6] = {0, 1000, 400, 30000, 120000, 10};
};

tFollowerShared& Shared()
{
    static tFollowerShared shared;
    return shared;
}

std::atomic<double> gRouteDistance{0.0};
std::atomic<int64_t> gDateSeconds{0};

}  // namespace

tDateTime FollowerDateTime()
{
    tDateTime now;
    now.FromSeconds(gDateSeconds.load(std::memory_order_acquire));
    return now;
}

void SetFollowerDateTime(const tDateTime& now)
{
    gDateSeconds.store(now.ToSeconds(), std::memory_order_release);
}

double FollowerRouteDistance()
{
    return gRouteDistance.load(std::memory_order_acquire);
}

void SetFollowerRouteDistance(double nm)
{
    gRouteDistance.store(nm, std::memory_order_release);
}

void FollowerSetWaasParams(const int32_t values[6])
{
    tNavigationFollower& follower = tNavigationFollower::The();
    tMutexGuard guard(follower.mutex);
    for (int32_t i = 0; i < 6; ++i) Shared().waasParams[i] = values[i];
}

void FollowerGetWaasParams(int32_t values[6])
{
    tNavigationFollower& follower = tNavigationFollower::The();
    tMutexGuard guard(follower.mutex);
    for (int32_t i = 0; i < 6; ++i) values[i] = Shared().waasParams[i];
}

void BroadcastWaypointsChanged()
{
    tEventGeneratorClient().EventGeneratorPostEvent(kEventWaypointsChanged);
}
