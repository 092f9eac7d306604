#include "events/search_front_end.h"

#include <algorithm>

#include "events/event_generator_client.h"
#include "userdata/data_storage_client.h"

tSearchFrontEnd& tSearchFrontEnd::The()
{
    static tSearchFrontEnd frontEnd;
    return frontEnd;
}

void tSearchFrontEnd::StartSearch(uint16_t slot)
{
    lastSearchedSlot = slot;
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetTrackPointCount(static_cast<int16_t>(slot), count);
    tPointList all;
    if (count > 0) (void)store.GetTrackPoints(static_cast<int16_t>(slot), 0, count, all);
    const int32_t available = all.points ? std::min<int32_t>(all.count, count) : 0;
    const int32_t n = std::min<int32_t>(available, kTrailRoutePoints);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t from = n == 1 ? 0 : static_cast<int32_t>(static_cast<int64_t>(k) * (available - 1) / (n - 1));
        trailRoute[k] = all.points[from];
    }
    trailRouteCount = n;
    trailRouteReady = true;
    tEventGeneratorClient().EventGeneratorPostEvent(kTrailRouteReadyEvent);
}
