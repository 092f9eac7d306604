// Fuzz target: the GPS recording files as LoadRecording reads them. The
// first byte picks the reader (even: config.bin, odd: a run file); the rest
// is the file. Whatever is accepted is written again and must read back the
// same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "events/gps_data_recorder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20) return 0;
    const uint8_t* file = data + 1;
    const size_t length = size - 1;
    if ((data[0] & 1) == 0) {
        tGpsConfig config;
        if (!DecodeConfig(file, length, config)) return 0;
        if (config.gates.size() < 2) std::abort();
        const auto bytes = EncodeConfig(config);
        tGpsConfig back;
        if (!DecodeConfig(bytes.data(), bytes.size(), back) || back.gates.size() != config.gates.size() ||
            back.laps != config.laps) {
            std::abort();
        }
        return 0;
    }
    tGpsDataRun run;
    if (!DecodeRunFile(file, length, run)) return 0;
    if (run.samples.empty() || run.samples.size() > length / kGpsRunMinimumRecord) std::abort();
    const auto bytes = EncodeRunFile(run, run.colour);
    tGpsDataRun back;
    if (!DecodeRunFile(bytes.data(), bytes.size(), back) || back.samples.size() != run.samples.size()) std::abort();
    for (size_t i = 0; i < run.samples.size(); ++i) {
        if (back.samples[i].elapsed != run.samples[i].elapsed || !(back.samples[i].position == run.samples[i].position)) {
            std::abort();
        }
    }
    return 0;
}
