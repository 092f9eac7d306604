// Fuzz target: sonar chart log playback on arbitrary bytes. The log is
// opened as the sonar opens one and played forward past its end (wrapping),
// then backward, each column placed into a display window taken from the
// input's first bytes. A damaged log must stop the source or skip records,
// never crash, hang or read outside the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "sonar/sonar_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 400000) return 0;
    // The display window: upper 0..63 ft, lower upper + 1..256 ft.
    const float upper = static_cast<float>(data[0] % 64);
    const float lower = upper + 1.0f + static_cast<float>(data[1]);
    data += 2;
    size -= 2;
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(size) + 1);
    if (!bytes) return 0;
    std::memcpy(bytes.Get(), data, size);
    auto source = std::make_unique<tSonarSource>();
    source->Reader().OpenMemory(bytes, static_cast<int32_t>(size));
    if (!source->OpenLog()) return 0;
    auto display = std::make_unique<uint8_t[]>(kSonarDisplayRows);
    tSourceStep step;
    const int64_t steps = source->Header().recordCount + 3;
    for (int64_t i = 0; i < steps && i < 400; ++i) {
        if (source->Step(upper, lower, display.get(), step) != eSourceStatus::kColumn) return 0;
    }
    source->SetDirection(false, 7);
    for (int64_t i = 0; i < steps && i < 400; ++i) {
        if (source->Step(upper, lower, display.get(), step) != eSourceStatus::kColumn) return 0;
    }
    return 0;
}
