// Fuzz target: reading typed position text in every format, with settings
// values as a damaged record could hold them (any format, datum, language,
// map fix and Loran chain), and formatting what was read.
//
// Input: 16 bytes of settings, then up to three lines separated by '\n'.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "position/geodesy/coordinate_settings.h"
#include "position/geodesy/position_text.h"

namespace {

int32_t Take32(const uint8_t* data)
{
    uint32_t v = 0;
    std::memcpy(&v, data, 4);
    return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kHeader = 16;
    if (size < kHeader) return 0;
    tCoordinateSettings settings;
    settings.format = static_cast<int8_t>(data[0]) % 20;
    settings.datum = static_cast<int16_t>(data[1] | (data[2] << 8));
    settings.mapFixReferenceY = Take32(data + 3);
    settings.mapFixReferenceX = Take32(data + 7);
    settings.mapFixScale = static_cast<int16_t>(data[11] | (data[12] << 8)) * 7;
    static const uint16_t kChains[] = {9960, 7980, 7499, 9007, 1234};
    settings.loranGri = kChains[data[13] % 5];
    settings.loranSecondary1 = static_cast<uint8_t>('V' + data[14] % 5);
    settings.loranSecondary2 = static_cast<uint8_t>('V' + data[15] % 5);
    const tPositionFormatContext context =
        MakePositionFormatContext(settings, data[0] >> 7, static_cast<int8_t>(data[13]) / 5);

    tString lines[3];
    size_t start = kHeader;
    for (int32_t i = 0; i < 3 && start <= size; ++i) {
        size_t end = start;
        while (end < size && data[end] != '\n') ++end;
        lines[i] = tString(reinterpret_cast<const char*>(data + start), static_cast<int32_t>(end - start));
        start = end + 1;
    }

    tLatLon position;
    if (ParsePosition(context, position, lines[0], lines[1], lines[2], data[14] & 1) == 0) {
        tString a, b, c;
        bool north = false;
        (void)FormatPosition(context, position, a, b, c, north, '0', 18);
        (void)FormatPositionTwoLines(context, position, a, b);
    }
    return 0;
}
