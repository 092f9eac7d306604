// Fuzz target: the sonar chart log sample header reader on card bytes, and
// the writer on what it read (the written form must read back the same).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sonar/sonar_log_sample_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    tMemoryStream in;
    for (size_t i = 0; i < size; ++i) in.WriteU8(data[i]);
    (void)in.SetSize(static_cast<int16_t>(size));
    tSonarLogSampleHeader h;
    if (!ReadSonarLogSampleHeader(in, h)) return 0;
    tMemoryStream out;
    tSonarLogSampleHeader copy = h;
    WriteSonarLogSampleHeader(out, copy);
    (void)out.SetSize(static_cast<int16_t>(out.WritePosition()));
    tSonarLogSampleHeader back;
    if (!ReadSonarLogSampleHeader(out, back)) std::abort();
    if (back.extraCount != h.extraCount || back.value6 != h.value6) std::abort();
    return 0;
}
