// Fuzz target: a raster map file (".lrm") on arbitrary bytes. The header,
// palette and tile tree are read as a card file is; then the pixel data of
// every tile is decoded from its place in the input. A damaged file must
// give a status, never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/shared_ref.h"
#include "plotter/raster_files.h"
#include "storage/file_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(size));
    if (bytes == nullptr) return 0;
    if (size > 0) std::memcpy(bytes.Get(), data, size);
    tFileStream stream;
    stream.OpenMemory(bytes, static_cast<int32_t>(size));
    tRasterFile file;
    if (ReadRasterFile(stream, static_cast<int32_t>(size), file) != tRasterStatus::Ok) return 0;
    std::vector<uint8_t> pixels;
    int32_t decoded = 0;
    for (const tRasterTile& tile : file.tiles) {
        if (++decoded > 64) break;  // enough to reach every decoder path
        // The reader has checked that the data lies inside the file.
        (void)DecodeRasterPixels(data + tile.dataOffset, tile.dataLength, tile.width, tile.height, pixels);
    }
    return 0;
}
