// Fuzz target: a station blob of arbitrary content (constituent table, tide
// and current service data, object indexes) under the six station queries:
// every object the indexes name and a few others, on ordinary days, New
// Year's Day and the last day of a century, with a western and an eastern
// user offset. Each call must end with a result code: no crash, no hang, no
// read outside the blob or the record buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "charts/engine/geodesy.h"
#include "charts/tides/station_queries.h"

namespace {

uint32_t U32(const uint8_t* data, size_t size, size_t at)
{
    if (at + 4 > size) return 0;
    return data[at] | (uint32_t{data[at + 1]} << 8) | (uint32_t{data[at + 2]} << 16) | (uint32_t{data[at + 3]} << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace chart_tides;
    if (size > (1u << 18)) return 0;
    static std::vector<double> sines(kWkSineCount, 0.0);
    if (!SineTableReady()) {
        InstallSineTable(sines);
        BuildSineTable();
    }
    // An exact-size copy: a read past the end is a sanitizer report.
    std::vector<uint8_t> blob(data, data + size);
    SpanStationSource source{std::span<const uint8_t>(blob)};
    std::vector<uint32_t> objects = {0, 1, 101, 0xFFFFFFFFu};
    for (size_t index : {28u, 36u}) {
        const uint32_t at = U32(data, size, index), count = U32(data, size, index + 4);
        for (uint32_t k = 0; k < count && k < 6; ++k) objects.push_back(U32(data, size, size_t{at} + 8 * k));
    }
    CwkTideContext context;
    InitTideContext(&context);
    OpenTideStations(&context, &source);
    const int32_t dates[] = {150310, 10105, 311299};
    const int32_t offsets[] = {-50000, 13000};
    TideRecord tide, tides[5];
    CurrentRecord current, currents[11];
    std::vector<TideRecord> tideCurve(125);
    std::vector<CurrentRecord> currentCurve(125);
    for (uint32_t object : objects) {
        for (size_t d = 0; d < std::size(dates); ++d) {
            SetTideTimeOffset(&context, offsets[(object + d) % 2]);
            const int32_t date = dates[d];
            (void)LoadTideStation(&context, object, date, 123000, &tide);
            (void)LoadTideEvents(&context, object, date, tides);
            (void)LoadTideCurve(&context, object, date, 0, 25, 4, tideCurve);
            (void)LoadCurrentStation(&context, object, date, 123000, &current);
            (void)LoadCurrentEvents(&context, object, date, currents);
            (void)LoadCurrentCurve(&context, object, date, 0, 25, 4, currentCurve);
        }
    }
    return 0;
}
