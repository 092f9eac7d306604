/*
 * Fetches single values for the overlay code: the water-temperature item and local-clock flag
 * under the data-item mutex, the blink phase without it, and the page settings anew from the store
 * on each call, so a caller with many items should fetch them once.
 */
#include "dataitems/overlay_sources.h"

#include "dataitems/data_item_state.h"
#include "faces/event_core.h"
#include "foundation/streams.h"
#include "kernel/sync.h"
#include "userdata/data_storage_client.h"

namespace {

// The page settings record: three i32; its second byte hides the GPS items.
constexpr int32_t kPageSettingsGroup = 26;

}  // namespace

tDataItemRef OverlayWaterTemperatureRef()
{
    tMutexGuard lock(DataItemMutex());
    return CoreWaterTemperatureRef();
}

uint8_t OverlayBlinkPhase()
{
    return CoreBlinkPhase();
}

bool OverlayGpsItemsHidden()
{
    return OverlayPageSettings().bytes[1] != 0;
}

tPageSettingsRecord OverlayPageSettings()
{
    tMemoryStream stream;
    // Any status but kStoreOk gives the default record, whose zero second byte leaves the GPS
    // items shown.
    if (tDataStorageClient().ReadRecord(kPageSettingsGroup, 0, stream) != kStoreOk) return tPageSettingsRecord{};
    return ReadPageSettingsRecord(stream);
}

tPageSettingsRecord ReadPageSettingsRecord(tBufferedStream& stream)
{
    tPageSettingsRecord record;
    for (uint8_t& byte : record.bytes) {
        uint8_t v = 0;
        stream.ReadU8(v);
        if (!stream.LastReadOk()) break;
        byte = v;
        ++record.stored;
    }
    return record;
}

uint8_t OverlayLocalClockFlag()
{
    tMutexGuard lock(DataItemMutex());
    return DataItemCore().state.localClockFlag;
}
