/*
 * Loads, stores and applies the feature modes and starts the rebuilding of the default layouts,
 * with the record's stored byte form defined in WriteFeatureModes.
 */
#include "ui/framework/page_manager_client.h"

#include "foundation/streams.h"
#include "ui/framework/page_manager.h"
#include "userdata/data_storage_client.h"

tPageManagerClient::tPageManagerClient(tPageManager* manager)
    : tServiceClient(kServicePageManager), mManager(manager != nullptr ? manager : &ThePageManager())
{
}

void WriteFeatureModes(tMemoryStream& out, const tFeatureModeRecord& record)
{
    // Order and widths are the stored format: four one-byte flags around a 32-bit value.
    // Reordering them would misread records already stored.
    out.WriteBool(record.firstModeFlag).WriteBool(record.hideGps).WriteI32(record.value);
    out.WriteBool(record.thirdFlag).WriteBool(record.fourthFlag);
}

void tPageManagerClient::LoadFeatureModes(tFeatureModeRecord& out)
{
    ::LoadFeatureModes(out);
}

void tPageManagerClient::SaveFeatureModes(const tFeatureModeRecord& record)
{
    tMemoryStream stream;
    WriteFeatureModes(stream, record);
    (void)tDataStorageClient().WriteRecord(kFeatureModeGroup, 0, stream);
    // Applied whatever the write returned, so the new modes take effect in any case.
    mManager->ApplyFeatureModes(record);
}

void tPageManagerClient::RebuildLayouts(bool full)
{
    mManager->BuildDefaultLayouts(full);
}
