#include "foundation/unit_settings.h"

#include "foundation/streams.h"
#include "userdata/data_storage_client.h"

tUnitSettings DefaultUnitSettings()
{
    return tUnitSettings{{0, 0, 0, 0, 0, 1, 2, 1}};
}

tUnitSettings LoadUnitSettings()
{
    tUnitSettings settings = DefaultUnitSettings();
    tDataStorageClient store;
    tMemoryStream stream;
    const bool found = store.ReadRecord(kUnitSettingsGroup, 0, stream) == kStoreOk;
    if (found) {
        for (int32_t& unit : settings.units) {
            int16_t v = static_cast<int16_t>(unit);
            stream.ReadI16(v);
            unit = v;
        }
    }
    if (!found || stream.EndOfData() || stream.Failed()) SaveUnitSettings(settings);
    return settings;
}

int32_t SaveUnitSettings(const tUnitSettings& settings)
{
    tMemoryStream stream;
    for (int32_t unit : settings.units) stream.WriteI16(static_cast<int16_t>(unit));
    tDataStorageClient store;
    return store.WriteRecord(kUnitSettingsGroup, 0, stream);
}
