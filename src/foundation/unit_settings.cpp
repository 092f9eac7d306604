/*
 * Loads and saves the unit choices as a run of 16-bit values, with one writer shared by both
 * paths. The record holds no count or tags, so a value is known only by its position in the units
 * array.
 */
#include "foundation/unit_settings.h"

#include "foundation/streams.h"
#include "userdata/data_storage_client.h"
#include "userdata/settings_records.h"

namespace {

void WriteUnitSettings(tMemoryStream& out, const tUnitSettings& settings)
{
    for (int32_t unit : settings.units) out.WriteI16(static_cast<int16_t>(unit));
}

}  // namespace

tUnitSettings DefaultUnitSettings()
{
    return tUnitSettings{{0, 0, 0, 0, 0, 1, 2, 1}};
}

tUnitSettings LoadUnitSettings()
{
    tUnitSettings settings = DefaultUnitSettings();
    LoadStreamedRecord(
        kUnitSettingsGroup, 0,
        [&](tMemoryStream& in) {
            for (int32_t& unit : settings.units) {
                // Starts from the default already in place, so a record with fewer values leaves
                // the remaining units at their defaults.
                int16_t v = static_cast<int16_t>(unit);
                in.ReadI16(v);
                unit = v;
            }
        },
        [&](tMemoryStream& out) { WriteUnitSettings(out, settings); });
    return settings;
}

int32_t SaveUnitSettings(const tUnitSettings& settings)
{
    tMemoryStream stream;
    WriteUnitSettings(stream, settings);
    tDataStorageClient store;
    return store.WriteRecord(kUnitSettingsGroup, 0, stream);
}
