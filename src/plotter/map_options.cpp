/*
 * Reads a map window's options from the user-data store and falls back to defaults, which it
 * writes back so that the window has a record. StoreMapOptions and LoadMapOptions must handle the
 * same fields in the same order and widths.
 */
#include "plotter/map_options.h"

#include "foundation/streams.h"
#include "host/product_model.h"
#include "userdata/data_storage_client.h"

namespace {

// Stores the options as the window's record (not committed).
void StoreMapOptions(int16_t window, const tMapOptions& options)
{
    tMemoryStream stream;
    stream.WriteI32(options.detail).WriteU8(options.borders).WriteI32(options.mapSource).WriteU8(options.colourVariant);
    stream.WriteU8(options.flag).WriteU16(options.value).WriteString(options.text).WriteU8(options.lastFlag);
    tDataStorageClient store;
    (void)store.WriteRecord(kMapOptionsGroup, window, stream);
}

}  // namespace

tMapOptions DefaultMapOptions()
{
    tMapOptions options;
    options.mapSource = GetModelSkinFlag() ? kMapSourceCardMaps : kMapSourceStandard;
    return options;
}

bool LoadMapOptions(int16_t window, tMapOptions& options)
{
    tDataStorageClient store;
    tMemoryStream stream;
    if (store.ReadRecord(kMapOptionsGroup, window, stream) == kStoreOk) {
        // Read into a local first, so a record that breaks off half way leaves nothing in options.
        tMapOptions read;
        stream.ReadI32(read.detail).ReadU8(read.borders).ReadI32(read.mapSource).ReadU8(read.colourVariant);
        stream.ReadU8(read.flag).ReadU16(read.value).ReadString(read.text).ReadU8(read.lastFlag);
        if (!stream.Failed() && !stream.EndOfData()) {
            options = read;
            return true;
        }
    }
    // Any status other than kStoreOk leads here too, not just an unreadable record.
    options = DefaultMapOptions();
    StoreMapOptions(window, options);
    return false;
}
