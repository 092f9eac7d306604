#include "plotter/waypoint_creation.h"

#include "userdata/data_storage_client.h"

int32_t CreateWaypointAt(tMailboxHandle /*owner*/, int32_t /*language*/, const tMercatorPoint& position,
                         int32_t value, uint16_t& number, tWaypointRecord& record)
{
    tDataStorageClient store;
    record = tWaypointRecord{};
    (void)store.NextWaypointName(record.name);
    record.position = position;
    record.altitude = value;
    // A user waypoint: routes that go leave it stored (unlike their own
    // generated points).
    record.kind = 0;
    int16_t slot = 0;
    const int32_t status = store.AddWaypoint(record, slot);
    if (status == 3) return kCreateWaypointNoSlot;
    if (status != 0) return kCreateWaypointStoreFull;
    number = static_cast<uint16_t>(slot);
    return kCreateWaypointOk;
}
