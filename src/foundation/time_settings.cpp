/*
 * Moves two small settings records between the data store and plain structs. Saving streams the
 * fields in a fixed order and hands the stream to a store client; loading reads them in that same
 * order, so reader and writer must change together. The formats are filled in over defaults, while
 * the time settings are taken whole or not at all.
 */
#include "foundation/time_settings.h"

#include "foundation/streams.h"
#include "host/product_model.h"
#include "userdata/data_storage_client.h"
#include "userdata/settings_records.h"

namespace {

// Product family whose units show dates month first by default.
constexpr int kMonthFirstFamily = 4;

void WriteDateTimeFormat(tMemoryStream& out, const tDateTimeFormat& format)
{
    out.WriteI16(static_cast<int16_t>(format.dateFormat)).WriteI16(static_cast<int16_t>(format.timeFormat));
}

}  // namespace

tDateTimeFormat LoadDateTimeFormat()
{
    tDateTimeFormat format;
    format.dateFormat = SelectModel() == kMonthFirstFamily ? 0 : 1;
    format.timeFormat = 0;
    LoadStreamedRecord(
        kDateTimeFormatGroup, 0,
        [&](tMemoryStream& in) {
            // Seeded with the defaults, so a value that a short record does not supply keeps its
            // default.
            int16_t date = static_cast<int16_t>(format.dateFormat);
            int16_t time = static_cast<int16_t>(format.timeFormat);
            in.ReadI16(date).ReadI16(time);
            format.dateFormat = date;
            format.timeFormat = time;
        },
        [&](tMemoryStream& out) { WriteDateTimeFormat(out, format); });
    return format;
}

int32_t SaveDateTimeFormat(const tDateTimeFormat& format)
{
    tMemoryStream stream;
    WriteDateTimeFormat(stream, format);
    tDataStorageClient store;
    return store.WriteRecord(kDateTimeFormatGroup, 0, stream);
}

bool LoadTimeSettings(tTimeSettings& settings)
{
    // Reset before the store is asked, so every early return below leaves the defaults, even in a
    // struct the caller has used before.
    settings = tTimeSettings{};
    tDataStorageClient store;
    tMemoryStream stream;
    if (store.ReadRecord(kTimeSettingsGroup, 0, stream) != kStoreOk) return false;

    // Read into a separate struct, so a record refused below cannot leave some of its fields in
    // settings.
    tTimeSettings read;
    stream.ReadI32(read.dstRegion);
    read.customRule.Read(stream);
    // A half-read rule or an unknown region would give a wrong local time
    // (and a region outside the table indexes past it): keep the defaults.
    if (stream.EndOfData() || stream.Failed()) return false;
    if (read.dstRegion < 0 || read.dstRegion > kDstRegionCustom) return false;
    settings = read;
    return true;
}

int32_t SaveTimeSettings(const tTimeSettings& settings)
{
    tMemoryStream stream;
    stream.WriteI32(settings.dstRegion);
    settings.customRule.Write(stream);
    tDataStorageClient store;
    return store.WriteRecord(kTimeSettingsGroup, 0, stream);
}
