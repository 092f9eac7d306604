#include "plotter/map_options.h"

#include "foundation/streams.h"
#include "userdata/data_storage_client.h"

bool LoadMapOptions(int16_t window, tMapOptions& options)
{
    tDataStorageClient store;
    tMemoryStream stream;
    if (store.ReadRecord(kMapOptionsGroup, window, stream) != 0) return false;
    tMapOptions read;
    stream.ReadI32(read.detail).ReadU8(read.borders).ReadI32(read.mapSource).ReadU8(read.colourVariant);
    stream.ReadU8(read.flag).ReadU16(read.value).ReadString(read.text).ReadU8(read.lastFlag);
    if (stream.Failed() || stream.EndOfData()) return false;
    options = read;
    return true;
}
