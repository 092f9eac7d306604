// Fuzz target: the chart engine's point lists as chart data could make them
// (seed points, view objects with their texts, coded lines) rotated in place,
// and the decimal-number texts of the charts.
//
// Input: 2 bytes of rotation angle (tenths of a degree), 4 of pivot, then the
// list's 32-bit words; the same bytes also serve as a number text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "charts/engine/wk_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kHeader = 6;
    if (size < kHeader) return 0;
    const int16_t tenths = static_cast<int16_t>(data[0] | (data[1] << 8));
    wkRotation rotation;
    InitRotation(&rotation);
    SetRotationAngle(&rotation, tenths / 10.0);
    SetRotationPivot(&rotation, static_cast<int16_t>(data[2] | (data[3] << 8)),
                     static_cast<int16_t>(data[4] | (data[5] << 8)));

    std::vector<int32_t> words((size - kHeader) / 4);
    if (!words.empty()) std::memcpy(words.data(), data + kHeader, words.size() * 4);
    if (!words.empty()) {
        // Exactly as long as the words: a read or write past them is caught.
        auto seeds = std::make_unique<int32_t[]>(words.size());
        std::memcpy(seeds.get(), words.data(), words.size() * 4);
        RotateSeedPoints(std::span<int32_t>(seeds.get(), words.size()), &rotation);

        auto objects = std::make_unique<int32_t[]>(words.size());
        std::memcpy(objects.get(), words.data(), words.size() * 4);
        const wkResult r = RotateViewObjects(std::span<int32_t>(objects.get(), words.size()), &rotation);
        if (r != kWkSuccess && r != kWkListMalformed) std::abort();

        auto coded = std::make_unique<int32_t[]>(words.size());
        std::memcpy(coded.get(), words.data(), words.size() * 4);
        wkRotation running = rotation;
        RotateCodedPoints(std::span<int32_t>(coded.get(), words.size()), &running);
        // Dropped deltas only ever shorten the list.
        if (words[0] >= 0 && coded[0] > words[0]) std::abort();
    }

    const std::string text(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
    (void)ParseNumber(text.c_str());
    return 0;
}
