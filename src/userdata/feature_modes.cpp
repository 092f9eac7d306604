/*
 * Loads the feature switches over their defaults and repairs the stored copy in the same call, so
 * loading may also write to the store.
 */
#include "userdata/feature_modes.h"

#include "foundation/streams.h"
#include "userdata/data_storage_client.h"

void LoadFeatureModes(tFeatureModeRecord& out)
{
    out = tFeatureModeRecord{};
    tDataStorageClient store;
    tMemoryStream in;
    bool complete = false;
    if (store.ReadRecord(kFeatureModeGroup, 0, in) == kStoreOk) {
        // The stored order puts value third, unlike the struct; the writes below must keep it.
        in.ReadBool(out.firstModeFlag).ReadBool(out.hideGps).ReadI32(out.value);
        in.ReadBool(out.thirdFlag).ReadBool(out.fourthFlag);
        complete = !in.EndOfData() && !in.Failed();
    }
    if (complete) return;
    tMemoryStream record;
    record.WriteBool(out.firstModeFlag).WriteBool(out.hideGps).WriteI32(out.value);
    record.WriteBool(out.thirdFlag).WriteBool(out.fourthFlag);
    (void)store.WriteRecord(kFeatureModeGroup, 0, record);
}
