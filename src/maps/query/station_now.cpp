/*
 * Forwards tide and current queries to two function pointers held as atomics, so that they can be
 * installed while other threads ask.
 */
#include "maps/query/station_now.h"

#include <atomic>

namespace {

std::atomic<tTideNowPredictor> gTide{nullptr};
std::atomic<tCurrentNowPredictor> gCurrent{nullptr};

}  // namespace

void SetStationNowHooks(tTideNowPredictor tide, tCurrentNowPredictor current)
{
    gTide.store(tide, std::memory_order_release);
    gCurrent.store(current, std::memory_order_release);
}

bool PredictTideNow(const tMV7Library& library, uint32_t station, tTideValue& now, tTideValue& high, tTideValue& low)
{
    // One load into a local keeps the null test and the call on the same pointer, even if
    // SetStationNowHooks runs in between.
    const tTideNowPredictor tide = gTide.load(std::memory_order_acquire);
    return tide != nullptr && tide(library, station, now, high, low);
}

bool PredictCurrentNow(const tMV7Library& library, uint32_t station, tCurrentValue& now)
{
    const tCurrentNowPredictor current = gCurrent.load(std::memory_order_acquire);
    return current != nullptr && current(library, station, now);
}
