// Fuzz target: a chart set file of arbitrary content, read for its title in
// both header layouts as the Map Data page reads the sets on a card. Every
// read must end with a bounded title: no crash, no hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/shared_ref.h"
#include "plotter/pages/map_options_page.h"
#include "storage/file_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(size));
    if (bytes == nullptr) return 0;
    if (size > 0) std::memcpy(bytes.Get(), data, size);
    for (bool newer : {false, true}) {
        tFileStream stream;
        stream.OpenMemory(bytes, static_cast<int32_t>(size));
        tString title("x");
        const bool read = ReadChartSetTitle(stream, title, newer);
        if (title.Length() > kMaxChartTitle || (!read && title.Length() != 0)) std::abort();
    }
    return 0;
}
