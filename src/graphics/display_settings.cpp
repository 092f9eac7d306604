/*
 * Carries the screen settings and the user's colour scheme between memory and the user-data store
 * by way of a byte stream. Loading begins with defaults or an empty record, reads over it and may
 * write the result back; saving stores first and then hands the values to the resource manager.
 * The streams carry no field names, so the reader and writer of a record must keep the same order
 * and widths.
 */
#include "graphics/display_settings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "foundation/math_util.h"
#include "foundation/streams.h"
#include "graphics/resource_manager.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr int16_t kStoredConstant = 5;

// The block's bytes the record may use: count, cut to 0 without a block.
int32_t UsableCount(const tCustomSchemeRecord& record)
{
    // A negative count also becomes 0, so neither the write loop nor SetUserScheme is given one.
    return record.bytes ? std::max<int32_t>(record.count, 0) : 0;
}

// Writes entry 0 of group as write(stream) forms it; the store's status.
template <class F>
int32_t StoreRecord(int32_t group, F write)
{
    tMemoryStream stream;
    write(stream);
    tDataStorageClient store;
    return store.WriteRecord(group, 0, stream);
}

}  // namespace

tBufferedStream& WriteDisplaySettings(tBufferedStream& stream, const tDisplaySettings& s)
{
    // The contrast step is stored as an offset from the middle: step 5 becomes 0.0, step 8 becomes
    // 0.6 and step 0 becomes -1.0.
    const float contrast = static_cast<float>(s.contrast - 5) * 0.2f;
    stream.WriteI16(kStoredConstant).WriteI16(s.brightness).WriteI16(s.transparency);
    stream.WriteI16(static_cast<int16_t>(s.displayMode));
    stream.WriteU32(std::bit_cast<uint32_t>(contrast));
    return stream.WriteI16(s.reserve);
}

tBufferedStream& ReadDisplaySettings(tBufferedStream& stream, tDisplaySettings& s)
{
    // Read only to move past the field; its value is not compared with kStoredConstant.
    int16_t constant = 0;
    stream.ReadI16(constant).ReadI16(s.brightness).ReadI16(s.transparency);
    // The field is 16 bits in the stream but 32 in the struct, so it goes through a local and is
    // assigned only after a good read.
    int16_t mode = 0;
    if (ReadChecked(stream, mode)) s.displayMode = mode;
    uint32_t bits = 0;
    if (ReadChecked(stream, bits)) {
        const float stored = std::bit_cast<float>(bits);
        // A damaged record can hold any bits; only a finite value in the
        // range of the field becomes the contrast.
        if (std::isfinite(stored)) {
            // Undoes the stored form: 0.6 gives (0.6 + 1) * 5 = 8. Rounding takes up the small
            // float error that truncation could turn into 7.
            const float steps = (stored + 1.0f) * 5.0f;
            if (steps > -32768.0f && steps < 32767.0f) s.contrast = static_cast<int16_t>(RoundFloat(steps));
        }
    }
    return stream.ReadI16(s.reserve);
}

tBufferedStream& WriteCustomScheme(tBufferedStream& stream, const tCustomSchemeRecord& record)
{
    const int32_t count = UsableCount(record);
    stream.WriteI16(static_cast<int16_t>(count));
    for (int32_t i = 0; i < count; ++i) stream.WriteU8(record.bytes[i]);
    return stream;
}

tBufferedStream& ReadCustomScheme(tBufferedStream& stream, tCustomSchemeRecord& record)
{
    int16_t count = 0;
    stream.ReadI16(count);
    // Returns without touching the record, so it is empty afterwards only if it was empty before.
    // CustomSchemeLoad sees to that by releasing it first.
    if (count <= 0) return stream;
    tSharedRef<uint8_t> block(static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(count))));
    if (!block) {
        stream.MarkFailed();
        return stream;
    }
    // Has to come before the read: if 100 bytes are announced and only 60 are present, the rest
    // must already be 0.
    std::memset(block.Get(), 0, static_cast<size_t>(count));
    (void)stream.ReadBytes(block.Get(), count);
    // The block and its count change together, and only once the allocation has succeeded, so the
    // count always fits the block.
    record.bytes = std::move(block);
    record.count = count;
    return stream;
}

void DisplaySettingsLoad(tDisplaySettings& out)
{
    out = tDisplaySettings{};
    tDataStorageClient store;
    tMemoryStream stream;
    const bool found = store.ReadRecord(kDisplaySettingsGroup, 0, stream) == kStoreOk;
    if (found) ReadDisplaySettings(stream, out);
    if (!found || stream.EndOfData()) {
        (void)StoreRecord(kDisplaySettingsGroup, [&](tBufferedStream& s) { WriteDisplaySettings(s, out); });
    }
}

int32_t DisplaySettingsSave(const tDisplaySettings& settings)
{
    const int32_t status =
        StoreRecord(kDisplaySettingsGroup, [&](tBufferedStream& s) { WriteDisplaySettings(s, settings); });
    ResourceManager().ApplyDisplaySettings(settings.contrast, settings.brightness, settings.transparency,
                                           settings.displayMode);
    return status;
}

void CustomSchemeLoad(tCustomSchemeRecord& record)
{
    CustomSchemeRelease(record);
    tDataStorageClient store;
    tMemoryStream stream;
    const bool found = store.ReadRecord(kCustomSchemeGroup, 0, stream) == kStoreOk;
    if (found) ReadCustomScheme(stream, record);
    // A record the memory could not hold is still intact in the store.
    if (found && stream.Failed()) return;
    if (!found || stream.EndOfData()) {
        (void)StoreRecord(kCustomSchemeGroup, [&](tBufferedStream& s) { WriteCustomScheme(s, record); });
    }
}

uint16_t ScreenImageLoad()
{
    tMemoryStream stream;
    if (tDataStorageClient().ReadRecord(kCustomSchemeGroup, 0, stream) != kStoreOk) return 0;
    // These two bytes are the count that WriteCustomScheme puts in front, so a stored scheme of
    // 100 bytes gives 100 and an empty one gives 0.
    uint16_t first = 0;
    if (!stream.ReadU16(first).LastReadOk()) return 0;
    return first;
}

int32_t CustomSchemeSave(const tCustomSchemeRecord& record)
{
    const int32_t status =
        StoreRecord(kCustomSchemeGroup, [&](tBufferedStream& s) { WriteCustomScheme(s, record); });
    const tSharedRef<uint8_t> bytes = record.bytes;   // held while the manager copies
    // UsableCount gives 0 when there is no block, so a null pointer is never passed with a
    // positive count.
    ResourceManager().SetUserScheme(bytes.Get(), UsableCount(record));
    return status;
}

void CustomSchemeRelease(tCustomSchemeRecord& record)
{
    record.bytes = nullptr;
    record.count = 0;
}
