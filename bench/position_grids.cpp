// Position text costs: formatting and reading back a position in the
// formats the pages use most (degrees and minutes, UTM, MGRS, a national
// grid on its own datum, Loran TDs), and one datum shift each way.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "foundation/string.h"
#include "position/geodesy/coordinate_settings.h"
#include "position/geodesy/datums.h"
#include "position/geodesy/grids.h"
#include "position/geodesy/position_text.h"

namespace {

constexpr double kDegree = 3.141592653589793 / 180.0;

tPositionFormatContext Context(int32_t format)
{
    tPositionFormatContext context;
    context.format = format;
    (void)GridIndexFromFormat(format, context.gridRow);
    context.datum = format >= kFormatFirstGrid ? kGridDefinitions[context.gridRow].datum : 0;
    context.loranGri = 9960;
    context.loranSecondary1 = 'W';
    context.loranSecondary2 = 'X';
    return context;
}

// A place each format can show: the British grid near London, the Loran
// chain off New England, the rest anywhere.
tLatLon PlaceFor(int32_t format)
{
    if (format == kFormatBritishGrid) return tLatLon{51.5 * kDegree, -0.12 * kDegree};
    return tLatLon{41.0 * kDegree, -70.5 * kDegree};
}

void MainFormats(benchmark::internal::Benchmark* b)
{
    b->ArgName("format");
    for (int32_t format : {kFormatDegreesMinutes, kFormatUtm, kFormatMgrs, kFormatLoranTd, kFormatBritishGrid,
                           kFormatMercatorMetres}) {
        b->Arg(format);
    }
}

void BM_FormatPosition(benchmark::State& state)
{
    const int32_t format = static_cast<int32_t>(state.range(0));
    const tPositionFormatContext context = Context(format);
    tLatLon p = PlaceFor(format);
    tString l1, l2, l3;
    bool north = false;
    int32_t i = 0;
    for (auto _ : state) {
        // A slowly moving position, so that no memo holds the answer.
        p.latitude += (++i & 1) ? 1e-7 : -1e-7;
        benchmark::DoNotOptimize(FormatPosition(context, p, l1, l2, l3, north, '0', format));
    }
}
BENCHMARK(BM_FormatPosition)->Apply(MainFormats);

void BM_ParsePosition(benchmark::State& state)
{
    const int32_t format = static_cast<int32_t>(state.range(0));
    const tPositionFormatContext context = Context(format);
    tString l1, l2, l3;
    bool north = false;
    (void)FormatPosition(context, PlaceFor(format), l1, l2, l3, north, '0', format);
    tLatLon p;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParsePosition(context, p, l1, l2, l3, north ? 1 : 0));
    }
}
BENCHMARK(BM_ParsePosition)->Apply(MainFormats);

void BM_DatumShift(benchmark::State& state)
{
    tLatLon p{51.5 * kDegree, -0.12 * kDegree};
    for (auto _ : state) {
        DatumFromWgs84(132, p);
        DatumToWgs84(132, p);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_DatumShift);

}  // namespace

BENCHMARK_MAIN();
